// The journal's file, as the run that writes it and the listings that read
// it find it.
#pragma once

#include <string>
#include <string_view>

#include "xbase/status.h"
#include "xbase/table.h"

namespace shell {
class Session;
}

namespace data::journal {

std::string TrimRight(std::string_view s);
xb::Status Error(xb::GenCode gen, int sub_code, std::string what, std::string file = {});
// The journal's name as the installation writes it, and its host path.
xb::Status Path(shell::Session& session, std::string* full, std::string* host);
// A journal of another layout would take the values cut or in the wrong
// columns.
xb::Status CheckLayout(const xb::Table& t);

}  // namespace data::journal

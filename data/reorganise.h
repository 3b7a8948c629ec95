// Indexing and reorganisation of the warehouse files from the menu: one
// list of the tables, each opened exclusively by the open procedure with the
// mode that rebuilds its indexes ("IC") or rewrites it whole ("RC").
#pragma once

#include <string_view>

#include "session/session.h"

namespace data {

// INDZB(mode): mode "IC" (index) or "RC" (reorganise).
void INDZB(shell::Session& session, std::string_view mode);

// Registers INDZB under its name for the menus.
void ConnectReorganisation(shell::Session& session);

}  // namespace data

// Everything the module finds by name, registered in one place: the shell's
// procedures, the data layer's, the report output's and the checks'.
#pragma once

namespace shell {
class Session;
}

namespace checks {

void ConnectModule(shell::Session& session);

}  // namespace checks

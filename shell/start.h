// The start of work as far as the module itself sets it up: the
// environment variables the screens read, the colours and the global hot
// keys.  Login and the rest of the start of work plug in through
// Hooks::starter.
#pragma once

#include "shell/environment.h"
#include "session/session.h"

namespace shell {

// The minimal start of work: the configuration parts connected, the
// environment defaults, "COLOR.CFG", hot keys, the start hook of the
// system (GCFGNS() + "START") when one is registered, a clear screen with
// the frame and the parameter definitions.  True on the first call only.
// The entry in the register of running modules names the operator, so the
// login makes it once the operator is known (STARTER).
bool StartOfWork(Session& session);

// The notice of an item whose function is not in this build.
void NotReady(Session& session);

}  // namespace shell

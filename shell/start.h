// The start of work as far as the module itself sets it up: the
// environment variables the screens read, the colours and the global hot
// keys.  Login and the rest of the start of work plug in through
// Hooks::starter.
#pragma once

#include "shell/session.h"

namespace shell {

// The environment defaults the frame and menus need: the supplier name S
// and MEMMEMO (false).
void SetEnvironmentDefaults(Session& session);

// Ctrl+F10 toggles MEMMEMO and, inside a menu, redraws the menu instead of
// running its item; Ctrl+P, Ctrl+Q, Ctrl+O and Alt+S have their places.
void SetHotKeys(Session& session);

// The minimal start of work: environment, "COLOR.CFG", hot keys, cursor
// off, a clear screen with the frame.  True on the first call only.
bool StartOfWork(Session& session);

// The notice of an item whose function is not in this build.
void NotReady(Session& session);

}  // namespace shell

// The configuration namespace: the module's identity strings and versions.
// Each accessor is getter and setter at once: given a value of the type of
// the current one it replaces it; given nothing, or a value of another
// type, it changes nothing.  It returns the current value, after any
// change.  The values live in the session's ModuleIdentity.
//
//   GCFGNS      system code "MZ"
//   GCFGNSS     module code "MZKTL"
//   GCFGNSSS    module title "SKLAD-PRZEGLAD"
//   GCFGNSSSS   month field of the frame, "M-C 94.01"
//   GCFGINTERNAL, GCFGDATETIME       module version and build stamp
//   GCFGLIBINTERNAL, GCFGLIBDATETIME framework version and stamp (read only)
#pragma once

#include "session/session.h"
#include "xbase/value.h"

namespace shell {

xb::Value GCFGNS(Session& session, const xb::Value& value = {});
xb::Value GCFGNSS(Session& session, const xb::Value& value = {});
xb::Value GCFGNSSS(Session& session, const xb::Value& value = {});
xb::Value GCFGNSSSS(Session& session, const xb::Value& value = {});
xb::Value GCFGINTERNAL(Session& session, const xb::Value& value = {});
xb::Value GCFGDATETIME(Session& session, const xb::Value& value = {});
xb::Value GCFGLIBINTERNAL(Session& session);
xb::Value GCFGLIBDATETIME(Session& session);

// Makes the accessors, GCFGINFO and INFOPROGRAMU callable by name, except
// where another part has registered its own under the name.
void RegisterConfigProcedures(Session& session);

}  // namespace shell

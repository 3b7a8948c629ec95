// WYBZEST: the change of branch and data set from the main menu.  Unlike
// the start of work it leaves the work and report tables of the previous
// set alone: they belong to checks the operator may still want to see.
#include "shell/datasets.h"
#include "shell/frame.h"
#include "shell/memfile.h"

namespace shell {

bool WYBZEST(Session& session) {
  if (!SETDRVRGET(session, "00_MAG", false)) return false;
  RestoreWarehouseParameters(session);
  RestoreClientParameters(session);
  const std::string month = session.vars().Text("MKCMC");
  session.identity().month_field = "M-C " + month.substr(0, 2) + "." + (month.size() > 2 ? month.substr(2) : "");
  return true;
}

void RegisterWybzest(Session& session) {
  for (const char* name : {"WYBZEST", "WYBZEST1"}) {
    session.callbacks().Register(name, [](Session& s, std::vector<xb::Value>&) {
      return xb::Value::Logical(WYBZEST(s));
    });
  }
}

}  // namespace shell

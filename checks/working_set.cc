/*
 * Prepares the working set for the stock and price checks. It draws the frame, opens five tables
 * by id, and builds a new work table whose character widths follow the open tables. Any failed
 * open, or a failed build of the work table, closes every table and returns false. On success the
 * table kKm is left selected.
 */
#include "checks/working_set.h"

#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "session/session.h"
#include "shell/frame.h"

namespace checks {

using data::Areas;
using data::DBCLOSEANY;
using data::FieldSpec;
using data::MakeWorkTable;
using data::OpenFieldWidth;
using data::VELTOPEN;
using data::WorkAreas;
using data::WorkField;

namespace {

using data::ids::kKc, data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;

}  // namespace

bool OTW_ZBIORY(shell::Session& session) {
  WorkAreas& areas = Areas(session);
  // Cleared before the opens so the tables are opened shared; the test expects table 77 in kShared
  // mode.
  areas.exclusive = false;
  console::Screen& scr = session.screen();
  const console::Attr attr = session.Std(shell::C_S);
  shell::RAMA0(session, session.vars().Text("NSSS"));
  scr.Clear(3, 0, 24, scr.last_col(), attr);
  scr.Box(3, 0, 23, 79, console::kFrameSingle, attr);

  // The first failure closes whatever is already open, so nothing stays open. The test checks this
  // by leaving one table missing.
  for (int id : {kObp, kOb, kKc, kKm, kKmp}) {
    if (!VELTOPEN(session, id)) {
      DBCLOSEANY(session);
      return false;
    }
  }

  scr.Write(24, 5, console::Text("Proszę czekać-tworzenie zbioru roboczego"), attr);
  // MAGAZYN, SWW and DODAT take their widths from the tables opened above, so the opens must come
  // first. In the test this gives SWW 10 and DODAT 7.
  std::vector<FieldSpec> fields = {
      WorkField("MAGAZYN", 'C', OpenFieldWidth(session, kKm, "MAGAZYN")),
      WorkField("SWW", 'C', OpenFieldWidth(session, kKm, "SWW")),
      WorkField("CENAAKT", 'N', 17, 4),
      WorkField("CENA", 'N', 17, 4),
      WorkField("CENA1", 'N', 17, 4),
      WorkField("DODAT", 'C', OpenFieldWidth(session, kObp, "DODAT")),
      WorkField("OPIS", 'C', 10),
      WorkField("NREK", 'N', 10),
  };
  if (!MakeWorkTable(session, kFindingsArea, "ROB", "ROBSPR.DBF", std::move(fields))) {
    DBCLOSEANY(session);
    return false;
  }
  // Row 24 held the wait message written above; it is blanked once the work table exists.
  scr.Clear(24, 0, 24, scr.last_col(), attr);
  areas.Select(kKm);
  return true;
}

}  // namespace checks

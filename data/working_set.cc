// The working set of the stock and price checks (OTW_ZBIORY).
#include <unistd.h>

#include "console/text.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "shell/frame.h"
#include "shell/session.h"
#include "xbase/os_file.h"

namespace data {

namespace {

// These are the dictionary ids opened before the work table is made; kKm and kObp also give widths
// for its fields.
constexpr int kObp = 77, kOb = 76, kKc = 71, kKm = 72, kKmp = 73;
// This is the area that holds the ROB work table.
constexpr int kWorkArea = 251;

// The width of a field of an open table; 0 when the field is missing.
int WidthOf(WorkAreas& areas, int area, std::string_view field) {
  const xb::Table* t = areas.table(area);
  if (!t) return 0;
  const int i = t->FieldIndex(field);
  return i < 0 ? 0 : t->fields()[static_cast<size_t>(i)].len;
}

FieldSpec Field(const char* name, char type, int width, int dec = 0) {
  FieldSpec f;
  f.name = name;
  f.type = type;
  f.width = width;
  f.dec = dec;
  return f;
}

}  // namespace

bool OTW_ZBIORY(shell::Session& session) {
  WorkAreas& areas = Areas(session);
  // SET EXCLUSIVE is switched off, so the tables opened below without X or H are not opened
  // exclusively.
  areas.exclusive = false;
  console::Screen& scr = session.screen();
  const console::Attr attr = session.Std(shell::C_S);
  shell::RAMA0(session, session.vars().Text("NSSS"));
  scr.Clear(3, 0, 24, scr.last_col(), attr);
  scr.Box(3, 0, 23, 79, console::kFrameSingle, attr);

  // If any one table fails to open, every table is closed and the whole set fails, so no check
  // runs on part of the set.
  for (int id : {kObp, kOb, kKc, kKm, kKmp}) {
    if (!VELTOPEN(session, id)) {
      DBCLOSEANY(session);
      return false;
    }
  }

  const std::string dir = DrivePath(session, "05_BA2");
  // An old ROBSPR is closed under ROB and unlinked, so the open below makes the table anew from
  // the field list.
  if (const auto old = HostPath(session, dir + "robspr.dbf"); old && xb::FileExistsCi(*old)) {
    VELTCLOSE(session, "ROB");
    (void)::unlink(xb::ResolvePathCi(*old).c_str());
  }

  scr.Write(24, 5, console::Text("Proszę czekać-tworzenie zbioru roboczego"), attr);
  BuiltEntry work;
  work.alias = "ROB";
  work.directory = dir;
  work.file = "ROBSPR.DBF";
  // MAGAZYN and SWW take their widths from the kKm table and DODAT from kObp, so values copy
  // across at full width. A field missing from its table gives width 0.
  work.fields = {
      Field("MAGAZYN", 'C', WidthOf(areas, kKm, "MAGAZYN")),
      Field("SWW", 'C', WidthOf(areas, kKm, "SWW")),
      Field("CENAAKT", 'N', 17, 4),
      Field("CENA", 'N', 17, 4),
      Field("CENA1", 'N', 17, 4),
      Field("DODAT", 'C', WidthOf(areas, kObp, "DODAT")),
      Field("OPIS", 'C', 10),
      Field("NREK", 'N', 10),
  };
  // A failed open of the work table also closes every table, as a failed dictionary open does
  // above.
  if (!DBFOPEN(session, VELTFILE(session, kWorkArea, work), "AXE")) {
    DBCLOSEANY(session);
    return false;
  }
  scr.Clear(24, 0, 24, scr.last_col(), attr);
  // After the status line is cleared, area kKm is selected, and the ROB work table stays open in
  // area 251.
  areas.Select(kKm);
  return true;
}

}  // namespace data

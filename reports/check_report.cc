#include "reports/check_report.h"

#include <unistd.h>

#include <string>

#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "shell/alert.h"
#include "shell/session.h"
#include "xbase/os_file.h"

namespace reports {

namespace {

constexpr int kReportArea = 255;
constexpr int kKmKmpArea = 100;
constexpr size_t kLineWidth = 80;
// The preview's rows leave the frame's title rows and the message row alone.
constexpr int kPreviewTop = 4, kPreviewBottom = 23, kPreviewPage = 19;
constexpr size_t kPreviewWidth = 78;

xb::Table* Report(shell::Session& session) {
  data::WorkAreas& areas = data::Areas(session);
  return areas.alias(kReportArea) == "RAPORT" ? areas.table(kReportArea) : nullptr;
}

std::string ReportLine(shell::Session& session) {
  xb::Table* t = Report(session);
  if (!t || t->Eof()) return {};
  const xb::Value v = t->Get("POLE");
  return v.is_char() ? v.str() : std::string();
}

// Appends a blank record to the table open in `area` and fills it; the
// area selected before is selected again.  Nothing when the record cannot
// be had within the wait.
template <typename Fill>
void AppendTo(shell::Session& session, int area, Fill fill) {
  data::WorkAreas& areas = data::Areas(session);
  xb::Table* t = areas.table(area);
  if (!t) return;
  const int previous = areas.selected();
  areas.Select(area);
  if (data::ADDREC(session)) fill(*t);
  areas.Select(previous);
}

xb::Value Nil() { return {}; }

}  // namespace

bool OTW_RAPORT(shell::Session& session, bool clear) {
  (void)data::Areas(session).Close(kReportArea);
  if (!data::OpenWorkTable(session, kReportArea, "RAPORT", "RAPMZKTL.DBF", {data::WorkField("POLE", 'C', 80)}))
    return false;
  if (clear) {
    xb::Table* t = data::Areas(session).table(kReportArea);
    if (!t->Zap().ok()) return false;
  }
  return true;
}

void DOPISZRAP(shell::Session& session, std::string_view text) {
  if (!Report(session)) return;
  const std::string line(text.substr(0, std::min(text.size(), kLineWidth)));
  AppendTo(session, kReportArea, [&](xb::Table& t) { (void)t.Put("POLE", xb::Value::Char(line)); });
}

void WYDRAP1(shell::Session& session) {
  shell::Procedure proc(session, "WYDRAP1", __LINE__);
  // A report another station holds cannot be shown; printing whatever table
  // happens to be selected instead would be worse than nothing.
  if (!OTW_RAPORT(session)) return;
  (void)Report(session)->GoTop();
  session.vars().Private("ZBS", xb::Value::Char("RAP"));
  WYDRUK(session, {}, "WYDRAP");
}

void WYDRAP(shell::Session& session) {
  shell::Procedure proc(session, "WYDRAP", __LINE__);
  WYDRAP1(session);
  const int answer = shell::MYALERT(session, "",
                                    {console::Text("SKASOWAĆ ZBIÓR RAPORTÓW"), console::Text("NIE KASOWAĆ")});
  if (answer != 1) return;
  (void)data::Areas(session).Close(kReportArea);
  data::EraseWorkTable(session, "RAPORT", "rapmzktl.dbf");
}

bool OTW_ZBRAP(shell::Session& session, bool clear) {
  (void)data::Areas(session).Close(kKmKmpArea);
  if (clear) data::EraseWorkTable(session, "RAPKMKMP", "RAPKMKMP.DBF");
  return data::OpenWorkTable(session, kKmKmpArea, "RAPKMKMP", "RAPKMKMP.DBF",
                             {
                                 data::WorkField("NREKKM", 'N', 7),
                                 data::WorkField("MAGAZYN", 'C', 3),
                                 data::WorkField("SWW", 'C', 20),
                                 data::WorkField("STANKM", 'N', 17, 4),
                                 data::WorkField("CENAKM", 'N', 17, 4),
                                 data::WorkField("WARTKM", 'N', 17, 4),
                                 data::WorkField("STANKMP", 'N', 17, 4),
                                 data::WorkField("CENAKMP", 'N', 17, 4),
                                 data::WorkField("WARTKMP", 'N', 17, 4),
                             });
}

void DOPZBRAP(shell::Session& session, double record_no, std::string_view warehouse, std::string_view item,
              double stock, double price, double value, double spec_stock, double spec_price, double spec_value) {
  if (data::Areas(session).alias(kKmKmpArea) != "RAPKMKMP") return;
  AppendTo(session, kKmKmpArea, [&](xb::Table& t) {
    (void)t.Put("NREKKM", xb::Value::Num(record_no));
    (void)t.Put("MAGAZYN", xb::Value::Char(std::string(warehouse)));
    (void)t.Put("SWW", xb::Value::Char(std::string(item)));
    (void)t.Put("STANKM", xb::Value::Num(stock));
    (void)t.Put("CENAKM", xb::Value::Num(price));
    (void)t.Put("WARTKM", xb::Value::Num(value));
    (void)t.Put("STANKMP", xb::Value::Num(spec_stock));
    (void)t.Put("CENAKMP", xb::Value::Num(spec_price));
    (void)t.Put("WARTKMP", xb::Value::Num(spec_value));
  });
}

void ConnectCheckReport(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  cb.Register("WYDRAP", [](shell::Session& s, std::vector<xb::Value>&) {
    WYDRAP(s);
    return Nil();
  });
  cb.Register("WYDRAP1", [](shell::Session& s, std::vector<xb::Value>&) {
    WYDRAP1(s);
    return Nil();
  });
  cb.Register("WGLORAP", [](shell::Session&, std::vector<xb::Value>&) { return Nil(); });
  cb.Register("WKONRAP", [](shell::Session&, std::vector<xb::Value>&) { return Nil(); });
  cb.Register("WNAGRAP", [](shell::Session& s, std::vector<xb::Value>&) {
    N_POCZ(s, 80, "Raport kontrolny");
    return Nil();
  });
  cb.Register("WLINRAP", [](shell::Session& s, std::vector<xb::Value>&) {
    const xb::Value lw = s.vars().Get("LW");
    const int row = lw.is_num() ? static_cast<int>(lw.num()) : 1;
    WINDEVPOS(s, row, 0);
    WINDEVOUT(s, ReportLine(s));
    s.vars().Set("LW", xb::Value::Num(row + 1));
    return Nil();
  });
  cb.Register("ENAGRAP", [](shell::Session& s, std::vector<xb::Value>&) {
    PreviewLayout& layout = Output(s).preview;
    layout.item_on[PreviewLayout::kSearch] = false;
    layout.item_on[PreviewLayout::kGroup] = false;
    layout.first_row = kPreviewTop;
    layout.last_row = kPreviewBottom;
    layout.lines_per_page = kPreviewPage;
    s.screen().Clear(3, 0, 24, s.screen().last_col(), s.Std(shell::C_S));
    return Nil();
  });
  cb.Register("ELINRAP", [](shell::Session& s, std::vector<xb::Value>& args) {
    const int row = !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : kPreviewTop;
    std::string line = ReportLine(s);
    if (line.size() > kPreviewWidth) line.resize(kPreviewWidth);
    WINDEVPOS(s, row, 1);
    WINDEVOUT(s, line);
    return Nil();
  });
}

}  // namespace reports

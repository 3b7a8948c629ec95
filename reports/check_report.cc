#include "reports/check_report.h"

#include <cerrno>
#include <optional>
#include <string>

#include "console/text.h"
#include "data/file_ops.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "shell/alert.h"
#include "session/session.h"
#include "xbase/cp852.h"
#include "xbase/os_file.h"

namespace reports {

namespace {

using console::Text;

constexpr int kReportArea = 255;
constexpr int kKmKmpArea = 100;
constexpr size_t kLineWidth = 80;
// The preview's rows leave the frame's title rows and the message row alone.
constexpr int kPreviewTop = 4, kPreviewBottom = 23, kPreviewPage = 19;
constexpr size_t kPreviewWidth = 78;

// What the operator is told when the report cannot be had.
constexpr std::string_view kCannotWrite = "Nie można zapisać raportu kontrolnego ";
constexpr std::string_view kCannotRead = "Nie można odczytać raportu kontrolnego ";
constexpr std::string_view kCannotErase = "Nie można skasować raportu kontrolnego ";
constexpr std::string_view kCannotEmpty = "Nie można opróżnić raportu kontrolnego ";
constexpr std::string_view kLinesLost = "Dalsze wiersze tej kontroli nie trafią do raportu.";
constexpr std::string_view kLinesAfter = "Wiersze tej kontroli zostaną dopisane za dotychczasowymi.";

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

// The report of the data set: the name messages show, and its host path
// (none when the directory lies outside the installation).
struct ReportFile {
  std::string shown;
  std::optional<std::string> host;
};

ReportFile Locate(shell::Session& session) {
  ReportFile f;
  f.shown = xb::cp852::Upper(data::DrivePath(session, "05_BA2")) + "RAPMZKTL.DBF";
  f.host = data::HostPath(session, f.shown);
  return f;
}

xb::Status Outside(const ReportFile& f) {
  return xb::Status::Error(xb::GenCode::kOpen, xb::sub::kOpenTable, "Path outside the installation", f.shown);
}

// Opens the report in its area, made first when missing: shared to add
// lines or to print, exclusively to empty it.  A station that holds it the
// other way (one emptying or erasing it, an older program keeping it
// exclusively) is waited for, PRNTF seconds at most.
xb::Status OpenReport(shell::Session& session, const ReportFile& f, xb::ShareMode mode, bool read_only) {
  if (!f.host) return Outside(f);
  xb::OpenOptions opts;
  opts.mode = mode;
  opts.read_only = read_only;
  opts.alias = "RAPORT";
  const std::vector<xb::FieldDef> fields = {{"POLE", 'C', static_cast<uint16_t>(kLineWidth), 0, 0}};
  for (int attempt = 0;; ++attempt) {
    XB_RETURN_IF_ERROR(data::MakeTableUnlessThere(*f.host, fields));
    auto t = data::OpenWaiting(session, *f.host, f.shown, opts);
    if (t.ok()) {
      data::Areas(session).Put(kReportArea, std::move(*t));
      return xb::Status::Ok();
    }
    // Erased by another station between the making and the open: made again.
    if (attempt > 0 || t.status().os_code() != ENOENT) return t.status();
  }
}

// Tells the operator what could not be done with the report, and why: the
// words for another station holding it, else the system's own reason.
void Tell(shell::Session& session, std::string_view what, const ReportFile& f, const xb::Status& why,
          std::string_view then = {}) {
  std::string text = Text(what) + f.shown + ";";
  // A record another station has just taken for its own line is as much
  // its hold as a share lock.
  const bool held = data::HeldElsewhere(why) || why.gen_code() == xb::GenCode::kAppendLock;
  text += held ? Text("Zbiór w użyciu z innego stanowiska.") : why.info().description + data::OsPart(why.info());
  if (!then.empty()) text += ";" + Text(then);
  session.io().Tell(text, Text("   Naciśnij ENTER lub ESC   "), true);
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
  data::WorkAreas& areas = data::Areas(session);
  OutputState& out = Output(session);
  out.report_lines = false;
  const ReportFile f = Locate(session);
  // Emptied only with nobody else holding it; this station's own hold goes
  // first.
  xb::Status emptied;
  if (clear) {
    (void)areas.Close(kReportArea);
    emptied = OpenReport(session, f, xb::ShareMode::kExclusive, false);
    if (emptied.ok()) emptied = areas.table(kReportArea)->Zap();
    const xb::Status closed = areas.Close(kReportArea);
    if (emptied.ok()) emptied = closed;
  }
  // Already held for adding lines: kept, so that no moment without a holder
  // lets another station erase the lines written so far.
  const xb::Table* held = Report(session);
  if (!held || held->read_only()) {
    (void)areas.Close(kReportArea);
    if (const xb::Status st = OpenReport(session, f, xb::ShareMode::kShared, false); !st.ok()) {
      Tell(session, kCannotWrite, f, st, kLinesLost);
      return false;
    }
  }
  // Not emptied (another station holds it, or the system's reason): the
  // check's lines go after those already there, and the operator knows the
  // report is not the check's alone.
  if (!emptied.ok()) Tell(session, kCannotEmpty, f, emptied, kLinesAfter);
  areas.Select(kReportArea);
  out.report_lines = true;
  return true;
}

void DOPISZRAP(shell::Session& session, std::string_view text) {
  OutputState& out = Output(session);
  xb::Table* t = Report(session);
  if (!out.report_lines || !t) return;
  const std::string line(text.substr(0, std::min(text.size(), kLineWidth)));
  data::WorkAreas& areas = data::Areas(session);
  const int previous = areas.selected();
  areas.Select(kReportArea);
  xb::Status st;
  if (data::ADDREC(session, false, false, &st)) {
    st = t->Put("POLE", xb::Value::Char(line));
    // The record's count went into the header with the append; the line
    // itself reaches the file with the release of its lock, before the
    // check goes on.
    const xb::Status released = t->UnlockRecord(t->RecNo());
    if (st.ok()) st = released;
  }
  areas.Select(previous);
  if (st.ok()) return;
  // Told once; a wait for every further line would hold the check up.
  out.report_lines = false;
  Tell(session, kCannotWrite, Locate(session), st, kLinesLost);
}

bool WYDRAP1(shell::Session& session) {
  shell::Procedure proc(session, "WYDRAP1", __LINE__);
  data::WorkAreas& areas = data::Areas(session);
  const int previous = areas.selected();
  // A report this station does not hold is held only while it is printed.
  const bool opened_here = !Report(session);
  if (opened_here) {
    const ReportFile f = Locate(session);
    // A report that cannot be read is not shown; printing whatever table
    // happens to be selected instead would be worse than nothing.
    if (const xb::Status st = OpenReport(session, f, xb::ShareMode::kShared, true); !st.ok()) {
      Tell(session, kCannotRead, f, st);
      return false;
    }
  }
  areas.Select(kReportArea);
  (void)Report(session)->GoTop();
  session.vars().Private("ZBS", xb::Value::Char("RAP"));
  WYDRUK(session, {}, "WYDRAP");
  if (opened_here) (void)areas.Close(kReportArea);
  areas.Select(previous);
  return true;
}

void WYDRAP(shell::Session& session) {
  shell::Procedure proc(session, "WYDRAP", __LINE__);
  // Lines nobody could see are not offered for erasing.
  if (!WYDRAP1(session)) return;
  const int answer = shell::MYALERT(session, "", {Text("SKASOWAĆ ZBIÓR RAPORTÓW"), Text("NIE KASOWAĆ")});
  if (answer != 1) return;
  // This station's hold ends here, whether or not the file can go.
  (void)data::Areas(session).Close(kReportArea);
  Output(session).report_lines = false;
  const ReportFile f = Locate(session);
  // Not while another station holds it: its lines would vanish under it.
  xb::Status st = Outside(f);
  if (f.host) {
    st = data::WaitWhileHeld(session, f.shown,
                             [&] { return data::EraseWhenFree(*f.host, false, xb::sub::kOpenTable); });
  }
  if (!st.ok()) Tell(session, kCannotErase, f, st);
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

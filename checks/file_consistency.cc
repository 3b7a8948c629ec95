/*
 * Runs the file consistency check into a newly opened check report. Three width functions compare
 * the item-index field width: the warehouse tables as a chain, and the sales and production tables
 * against a reference width. Each table is opened only for the look and closed again, while its
 * name is painted as progress. Each function's text is shown to the operator and cut into report
 * lines. Then the orphan delivery-lot repair and the document files pass for both document files
 * run, and their results merge into one Outcome. The spec is built once and shared by the check
 * list, the menu entry and the "SPOJ" callback.
 */
#include "checks/file_consistency.h"

#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "checks/document_files.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/dict_other_modules.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/datasets.h"
#include "shell/frame.h"
#include "specs/orphan_lots.h"

namespace checks {

namespace file_consistency {
namespace {

using console::Text;

// The number that the data set's parameter 22 must list for DL_SWWPROD to examine the production
// tables.
constexpr int kProductionSystem = 13;
// The report's lines hold this much; a longer result goes on in the next.
constexpr size_t kReportWidth = 80;

// Pads the width to at least two characters, so 6 gives " 6" and 20 gives "20".
std::string Width2(int w) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d", w);
  return buf;
}

void Screen(shell::Session& s, CheckIo& io, const std::string& table) {
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Write(16, 6, table, attr);
  });
}

void Begin(shell::Session& s, CheckIo& io) {
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(15, 1, 23, 78, attr);
    scr.Write(15, 5, Text("Trwa kontrola długości pola indeksu"), attr);
  });
}

// Returns the text it was given, so a caller can both show the result and pass it on to Report.
std::string End(shell::Session& s, CheckIo& io, const std::string& result) {
  io.Tell(result, {}, false);
  io.Paint([&](console::Screen& scr) { scr.Clear(15, 1, 23, 78, s.Std(shell::C_S)); });
  return result;
}

// The width of `field` in the table of `id`, opened for the look and
// closed again; nothing when it cannot be opened (the open told why).
std::optional<int> WidthIn(shell::Session& s, int id, const char* field) {
  // When the open fails there is nothing to close, so the function returns at once.
  if (!data::VELTOPEN(s, id)) return std::nullopt;
  const int width = data::OpenFieldWidth(s, id, field);
  data::VELTCLOSE(s, id);
  return width;
}

// The tables of a list against `reference` (set from the first table when
// it has none yet): the texts of those opened, and whether all agree.
bool CompareList(shell::Session& s, CheckIo& io, std::span<const data::NamedTable> tables, const char* field,
                 const std::string& label, std::optional<int>* reference, std::string* texts) {
  bool same = true;
  for (const data::NamedTable& t : tables) {
    Screen(s, io, std::string(" w zbiorze ") + t.name + "      ");
    const std::optional<int> width = WidthIn(s, t.id, field);
    // The reference comes from the first table even when that table could not be opened, and then
    // it is 0. For example, if the first sales table is missing and the rest are 20, every later
    // table differs from 0.
    if (!reference->has_value()) *reference = width.value_or(0);
    // A table that cannot be opened adds no text and does not affect the comparison.
    if (!width) continue;
    *texts += label + t.name + ".dbf=" + Width2(*width);
    // The texts pile up for every opened table, but callers use them only when the widths differ.
    same = same && *width == **reference;
  }
  return same;
}

void Report(CheckIo& io, const std::string& text) {
  // An empty result, such as DL_SWWPROD without production, still takes one report line.
  if (text.empty()) {
    io.Report("");
    return;
  }
  // A 170-character text becomes report lines of 80, 80 and 10 characters.
  for (size_t at = 0; at < text.size(); at += kReportWidth) io.Report(text.substr(at, kReportWidth));
}

}  // namespace
}  // namespace file_consistency

std::string DL_SWW(shell::Session& s, CheckIo& io, bool* differ) {
  using namespace file_consistency;
  shell::Procedure proc(s, "DL_SWW", __LINE__);
  struct Table {
    const char* shown;
    int id;
    const char* text;
  };
  const Table tables[] = {{" w zbiorze DOKP", data::ids::kDop, "Dł.sww w DOKP.dbf="},
                          {" w zbiorze OBRP", data::ids::kObp, ";Dł.sww w OBRP.dbf="},
                          {" w zbiorze KM  ", data::ids::kKm, ";Dł.sww w KM.dbf="},
                          {" w zbiorze KMP ", data::ids::kKmp, ";Dł.sww w KMP.dbf="},
                          {" w zbiorze KC  ", data::ids::kKc, ";Dł.sww w KC.dbf="}};
  Begin(s, io);
  std::string result;
  // A chain: each table against the one examined before it; one that
  // cannot be opened breaks it.
  bool same = true;
  // With widths 6,6,6,8,6, the KMP table differs from KM, and KC then differs from KMP. A table
  // that cannot be opened marks the result as differing and resets this, so the next table is not
  // compared with it.
  int before = -1;  // the width of the table examined before, -1 after one that could not be opened
  for (const Table& t : tables) {
    Screen(s, io, t.shown);
    const std::optional<int> width = WidthIn(s, t.id, "SWW");
    if (!width) {
      same = false;
      before = -1;
      continue;
    }
    result += Text(t.text) + Width2(*width);
    if (before >= 0 && before != *width) same = false;
    before = *width;
  }
  // Only when all widths agree are the per-table texts replaced by this one summary line.
  if (same) result = Text("Dł.sww w zbiorach: dokp,obrp,km,kc,kmp taka sama");
  if (differ) *differ = !same;
  return End(s, io, result);
}

std::string DL_SWWHDL(shell::Session& s, CheckIo& io, bool* differ) {
  using namespace file_consistency;
  shell::Procedure proc(s, "DL_SWWHDL", __LINE__);
  Begin(s, io);
  std::string texts;
  std::optional<int> reference;
  const bool same = CompareList(s, io, data::SalesItemTables(), "INDEKS", Text(" Dł.indeks w "), &reference, &texts);
  if (differ) *differ = !same;
  return End(s, io, same ? Text("Dł.indeksu w zbiorach: HDL  taka sama")
                         : Text("Dł.indeksu w zbiorach: HDL  NIE jest taka sama;") + texts);
}

std::string DL_SWWPROD(shell::Session& s, CheckIo& io, bool* differ) {
  using namespace file_consistency;
  shell::Procedure proc(s, "DL_SWWPROD", __LINE__);
  // Cleared first so that the early return below reports no difference.
  if (differ) *differ = false;
  const xb::Value systems = shell::SETDRVRPAR(s, 22);
  // Returns before painting anything unless parameter 22 is text that lists system 13.
  if (!systems.is_char() || !shell::InNumberList(systems.str(), kProductionSystem)) return {};
  Begin(s, io);
  std::string texts;
  std::optional<int> reference;
  const bool symbols =
      CompareList(s, io, data::ProductionSymbolTables(), "SYMBOL", Text(" Dł.symbol w "), &reference, &texts);
  // The same reference is shared with the symbol tables, so the item widths are measured against
  // the width of the first production symbol table.
  const bool items = CompareList(s, io, data::ProductionItemTables(), "SWW", Text(" Dł.sww w "), &reference, &texts);
  if (differ) *differ = !(symbols && items);
  return End(s, io, symbols && items ? Text("Dł.sww w zbiorach: Produkcji taka sama")
                                     : Text("Dł.sww w zbiorach: Produkcji NIE jest taka sama;") + texts);
}

namespace file_consistency {
namespace {

const CheckSpec& Spec();

Outcome RunFileConsistency(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "SPOJ", __LINE__);
  io.Paint([&](console::Screen&) { shell::RAMA0(s, Text("Kontrola spójności zbiorów")); });
  reports::OTW_RAPORT(s, true);
  io.Report(Text("*Kontrola spójności zbiorów"));
  // One `differ` flag is reused: each call overwrites it, so it is folded into `found` after every
  // call.
  bool differ = false, found = false, failed = false, stopped = false;
  Report(io, DL_SWW(s, io, &differ));
  found = found || differ;
  Report(io, DL_SWWHDL(s, io, &differ));
  found = found || differ;
  Report(io, DL_SWWPROD(s, io, &differ));
  found = found || differ;

  const Outcome lots = specs::OrphanLotsRepair().run(s, io);
  found = found || lots == Outcome::kFound;
  failed = failed || lots == Outcome::kFailed;
  for (const DocumentFile kind : {DocumentFile::kWorking, DocumentFile::kTurnover}) {
    const DocumentFilePass pass = OBROTKI(s, io, Spec(), kind, false);
    found = found || pass.found > 0;
    failed = failed || pass.failed;
    stopped = stopped || pass.interrupted;
  }
  io.Report(Text("*Koniec kontroli spójności zbiorów"));
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) { scr.Clear(3, 0, 24, scr.last_col(), attr); });
  io.Tell("Koniec kontroli", {}, false);
  if (io.interactive()) reports::WYDRAP1(s);
  // A failure outranks a finding, and a finding outranks an interruption; only a run with none of
  // these gives kNothingFound.
  if (failed) return Outcome::kFailed;
  if (found) return Outcome::kFound;
  return stopped ? Outcome::kStopped : Outcome::kNothingFound;
}

const CheckSpec& Spec() {
  // The lambda runs once, on the first call, and every later call returns the same spec.
  static const CheckSpec spec = [] {
    CheckSpec c;
    c.name = "spojnosc";
    c.menu_path = {"1 Funkcje kontrolne", Text("1 Kontrola spójności zbiorów")};
    c.procedure = "SPOJ";
    c.repair = true;
    c.summary =
        "item-index widths of the warehouse, sales and production tables, delivery lots without stock cards "
        "(skasowac=tak deletes them) and the document files check (skasowac-pozycje=tak deletes lines without "
        "headers)";
    c.questions = {specs::OrphanLotsRepair().question("skasowac"), DeleteHeaderlessQuestion()};
    c.run = RunFileConsistency;
    return c;
  }();
  return spec;
}

}  // namespace
}  // namespace file_consistency

CheckSpec FileConsistencyCheck() { return file_consistency::Spec(); }

void SPOJ(shell::Session& session) { (void)RunFromMenu(session, file_consistency::Spec()); }

void ConnectFileConsistency(shell::Session& session) {
  // The callback ignores its arguments and returns an empty value.
  session.callbacks().Register("SPOJ", [](shell::Session& s, std::vector<xb::Value>&) {
    SPOJ(s);
    return xb::Value();
  });
}

}  // namespace checks

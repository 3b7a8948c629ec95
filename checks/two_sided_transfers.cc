/*
 * Compares each two-sided inter-warehouse transfer with its counterpart half and writes what
 * differs to the check report. Run opens the three tables, asks for a warehouse through
 * AskWarehouse, then walks the register's warehouse codes and hands each one to
 * TransferPass::Warehouse, which visits that warehouse's MM headers in index order. For every
 * header that names a counterpart, Header builds two line-index keys, collects both halves with
 * Lines and passes them to POROWTAB. The pass adds up three counts, which Run prints and turns
 * into the outcome. Every return path of Run closes the three tables again.
 */
#include "checks/two_sided_transfers.h"

#include <cstdio>
#include <memory>
#include <string>

#include "console/screen.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/warehouse_list.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "util/numeric.h"
#include "xbase/cp852.h"
#include "xbase/table.h"

namespace checks {

// Helpers of this file only (the checks are built in unity batches).
namespace two_sided_transfers {

using data::ids::kJorg, data::ids::kOb, data::ids::kObp;
using console::Text;

// Warehouse + document number + direction.
constexpr size_t kWarehouseWidth = 3, kNumberWidth = 10;

// Strips only blanks from both ends; other whitespace is kept. An all-blank field gives an empty
// string, which is how Header recognizes a header that names no counterpart.
std::string TrimmedMm(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// `s` cut or padded with blanks to `width`, as a key part of that width.
std::string FitMm(std::string_view s, size_t width) {
  // Example: FitMm("25/0001", 10) is the number plus three blanks, and a 14-character text loses
  // its last four, so keys and identities built from fields of different widths line up character
  // for character.
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// For the 14-character identity of warehouse 001, number 25/0001 and direction -, Right(..., 11)
// drops the three-character warehouse and keeps the number and the direction.
std::string Right(std::string_view s, size_t n) { return std::string(s.size() > n ? s.substr(s.size() - n) : s); }

// STR(n, 4): right-aligned in four characters, stars when it does not fit.
std::string Str4(long long n) {
  char b[24];
  // snprintf pads to at least four characters but never truncates, so a wider result such as 12345
  // or -1000 becomes four stars, while -1 becomes two blanks followed by -1.
  std::snprintf(b, sizeof b, "%4lld", n);
  return std::string(b).size() > 4 ? "****" : b;
}

// The fields the check reads, looked up once.
struct MmFields {
  // Each name is looked up once; a name the table lacks leaves a negative index, which ok()
  // reports.
  explicit MmFields(xb::Table& headers, xb::Table& lines) {
    // The first seven names are the key fields shared with the lines; the eighth exists only in
    // the header.
    for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1", "NRFAKTURY"})
      header.push_back(headers.FieldIndex(f));
    // The lines repeat the seven key fields and add the item and the quantity at places 7 and 8.
    for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1", "SWW", "ILOSC"})
      line.push_back(lines.FieldIndex(f));
  }
  // True only when every field of both lists was found; Run tests this before any record is read.
  bool ok() const {
    for (int i : header)
      if (i < 0) return false;
    for (int i : line)
      if (i < 0) return false;
    return true;
  }
  // In the order of the lists above.
  enum { kWyr, kMagazyn, kRodzdok, kPrzyroz, kNrdok, kWyr1, kMag1, kNrfaktury, kSww = 7, kIlosc = 8 };
  std::vector<int> header, line;
};

// The pass over the transfer headers, with what it has found so far.
class TransferPass {
 public:
  // Binds the three tables already open in the session's work areas and dereferences them, so it
  // may only be built after VELTOPENALL succeeded, as Run does.
  TransferPass(shell::Session& s, CheckIo& io)
      : s_(s),
        io_(io),
        jorg_(*data::Areas(s).table(kJorg)),
        ob_(*data::Areas(s).table(kOb)),
        obp_(*data::Areas(s).table(kObp)),
        f_(ob_, obp_) {}

  // Besides the MM fields, the register's KOD field is needed by Run and AskWarehouse.
  bool fields_ok() const { return f_.ok() && jorg_.FieldIndex("KOD") >= 0; }

  // The transfers of warehouse `w` (its three-character code).  False when
  // the tables could not be read (status()) or the operator stopped.
  bool Warehouse(const std::string& w);

  const xb::Status& status() const { return status_; }
  bool stopped() const { return stopped_; }
  // Counts of reported quantity differences, missing counterparts and halves of different lengths,
  // summed over every warehouse passed.
  int differences = 0, missing = 0, lengths = 0;

 private:
  // The raw bytes of a field of the current OBP record, blanks included.
  std::string LineField(int which) const { return std::string(obp_.FieldBytes(f_.line[static_cast<size_t>(which)])); }
  // Width of that line field in OBP's own definition, used to pad each key part the way the line
  // index holds it.
  size_t LineWidth(int which) const { return obp_.fields()[static_cast<size_t>(f_.line[static_cast<size_t>(which)])].len; }
  // The lines from the first whose key begins with `key` while their
  // warehouse + number + direction is `identity`.
  bool Lines(const std::string& key, const std::string& identity, std::vector<TransferLine>* out);
  bool Header();

  shell::Session& s_;
  CheckIo& io_;
  xb::Table &jorg_, &ob_, &obp_;
  MmFields f_;
  // Last result of a seek or skip; when Warehouse returns false without stopped_, the failure
  // stays here for Run to print.
  xb::Status status_;
  bool stopped_ = false;
  // Headers visited so far across all warehouses, the progress count handed to io_.Step against
  // OB's record count.
  uint64_t done_ = 0;
};

bool TransferPass::Lines(const std::string& key, const std::string& identity, std::vector<TransferLine>* out) {
  // The seek lands on the first line matching key; the identity test then stops the walk at the
  // first line of another document.
  out->clear();
  status_ = obp_.SeekRaw(key);
  if (!status_.ok()) return false;
  // No line with that key gives an empty half, which Header reports as a missing counterpart.
  if (!obp_.Found()) return true;
  // Skip's status is checked at the top of the next turn; at Eof the loop ends and the final
  // return carries that status.
  for (; !obp_.Eof(); status_ = obp_.Skip(1)) {
    if (!status_.ok()) return false;
    const std::string id = FitMm(LineField(MmFields::kMagazyn), kWarehouseWidth) +
                           FitMm(LineField(MmFields::kNrdok), kNumberWidth) + FitMm(LineField(MmFields::kPrzyroz), 1);
    // Only warehouse, number and direction end a half; lines that differ from it just in WYR,
    // RODZDOK, WYR1 or MAG1 are still gathered.
    if (id != identity) break;
    TransferLine l;
    l.item = LineField(MmFields::kSww);
    // The quantity text is kept trimmed so that the fallback comparison in POROWTAB ignores only
    // padding.
    l.quantity_text = TrimmedMm(obp_.FieldBytes(f_.line[MmFields::kIlosc]));
    double q = 0;
    // quantity stays empty when the field holds no readable number; POROWTAB then compares the
    // texts instead.
    if (obp_.ReadNumber(f_.line[MmFields::kIlosc], &q) == xb::NumberText::kNumber) l.quantity = q;
    out->push_back(std::move(l));
  }
  return status_.ok();
}

// One transfer header, the current record of OB: its counterpart's lines
// against its own.
bool TransferPass::Header() {
  // Reads a header field of the current OB record by its MmFields place.
  auto hf = [&](int which) { return std::string(ob_.FieldBytes(f_.header[static_cast<size_t>(which)])); };
  const std::string number_b = hf(MmFields::kNrfaktury);
  // A header with a blank NRFAKTURY names no counterpart and is neither compared nor counted.
  if (TrimmedMm(number_b).empty()) return true;
  const std::string warehouse_a = FitMm(hf(MmFields::kMagazyn), kWarehouseWidth);
  const std::string direction = FitMm(hf(MmFields::kPrzyroz), 1);
  const std::string identity_a = warehouse_a + FitMm(hf(MmFields::kNrdok), kNumberWidth) + direction;
  const std::string warehouse_b = FitMm(hf(MmFields::kMag1), kWarehouseWidth);
  // Only "+" turns into "-"; any other direction, blank included, gives "+" for the counterpart.
  const std::string direction_b = direction == "+" ? "-" : "+";
  // NRFAKTURY is wider than the number, so FitMm keeps its first ten characters; for 001, 25/0001
  // and - naming 002 and 25/0007, the identities are 00125/0001   - and 00225/0007   +.
  const std::string identity_b = warehouse_b + FitMm(number_b, kNumberWidth) + direction_b;

  // The keys of the line index, each part in the lines' own width.
  const std::string key_a = FitMm(hf(MmFields::kWyr), LineWidth(MmFields::kWyr)) +
                            FitMm(hf(MmFields::kMagazyn), LineWidth(MmFields::kMagazyn)) +
                            FitMm(hf(MmFields::kRodzdok), LineWidth(MmFields::kRodzdok)) +
                            FitMm(direction, LineWidth(MmFields::kPrzyroz)) +
                            FitMm(hf(MmFields::kNrdok), LineWidth(MmFields::kNrdok)) +
                            FitMm(hf(MmFields::kWyr1), LineWidth(MmFields::kWyr1)) +
                            FitMm(hf(MmFields::kMag1), LineWidth(MmFields::kMag1));
  // The counterpart's key comes from constants and the swapped warehouses: its MAG1 must be this
  // header's warehouse, and its WYR, RODZDOK and WYR1 are taken as M, MM and M rather than read
  // from the header.
  const std::string key_b = FitMm("M", LineWidth(MmFields::kWyr)) + FitMm(warehouse_b, LineWidth(MmFields::kMagazyn)) +
                            FitMm("MM", LineWidth(MmFields::kRodzdok)) + FitMm(direction_b, LineWidth(MmFields::kPrzyroz)) +
                            FitMm(number_b.substr(0, kNumberWidth), LineWidth(MmFields::kNrdok)) +
                            FitMm("M", LineWidth(MmFields::kWyr1)) + FitMm(warehouse_a, LineWidth(MmFields::kMag1));
  std::vector<TransferLine> lines_a, lines_b;
  // A read failure in either half ends the whole pass, with status_ holding the failing status.
  if (!Lines(key_a, identity_a, &lines_a) || !Lines(key_b, identity_b, &lines_b)) return false;

  // Both identities lose their warehouse through Right and get it back in front, giving 001
  // 25/0001   - and 002 25/0007   + eight blanks apart, under the columns of the report's heading.
  const std::string pair = warehouse_a + " " + Right(identity_a, 11) + std::string(8, ' ') + warehouse_b + " " +
                           Right(identity_b, 11);
  // Only the counterpart's half is tested for emptiness: an empty own half against a non-empty
  // counterpart reaches POROWTAB and is reported as a length difference.
  if (lines_b.empty()) {
    // The missing line quotes MAG1 and NRFAKTURY raw, padding included, for example (00225/0007
    // ) for a 14-character NRFAKTURY.
    io_.Report(pair + " brak dok.B: (" + hf(MmFields::kMag1) + number_b + ")");
    ++missing;
  } else if (!POROWTAB(io_, lines_a, lines_b, identity_a, identity_b, &differences)) {
    // Halves of different lengths cannot be compared line by line, and
    // are what the check is for: they get a line and a count of their own.
    io_.Report(pair + Text(" różna liczba pozycji: (") + std::to_string(lines_a.size()) + "/" +
               std::to_string(lines_b.size()) + ")");
    ++lengths;
  }
  return true;
}

bool TransferPass::Warehouse(const std::string& w) {
  // The progress total is all of OB, and done_ runs on across warehouses, so the bar shows the
  // share of the whole file.
  const uint64_t total = ob_.RecCount();
  const console::Attr attr = s_.Std(shell::C_S);
  // The start key is WYR "M" padded to its width, the three-character warehouse, then RODZDOK
  // "MM"; the loop below relies on that warehouse's MM headers following the seek position one
  // after another.
  const std::string start = FitMm("M", ob_.fields()[static_cast<size_t>(f_.header[MmFields::kWyr])].len) + w + "MM";
  status_ = ob_.SeekRaw(start, true);
  while (status_.ok() && !ob_.Eof()) {
    // The first header of another warehouse, document kind or WYR ends this warehouse; FitMm on
    // MAGAZYN makes the field comparable with the three-character w.
    if (FitMm(ob_.FieldBytes(f_.header[MmFields::kMagazyn]), kWarehouseWidth) != w ||
        std::string(ob_.FieldBytes(f_.header[MmFields::kRodzdok])) != "MM" ||
        std::string(ob_.FieldBytes(f_.header[MmFields::kWyr])) != "M") {
      break;
    }
    // Header runs before the progress step, so the document shown on screen is the one just
    // compared.
    if (!Header()) return false;
    const std::string number(ob_.FieldBytes(f_.header[MmFields::kNrdok]));
    // A true Step means the operator asked to stop; the pass ends without reading further headers
    // and Run prints the stop line.
    if (io_.Step(++done_, total, [&](console::Screen& scr) {
          scr.Write(24, 1, Text("Kontrolowany dokument: ") + w + " MM " + number, attr);
        })) {
      stopped_ = true;
      return false;
    }
    // A failing Skip ends the loop and becomes the result; reaching Eof ends it with success.
    status_ = ob_.Skip(1);
  }
  return status_.ok();
}

// The pick list of the warehouse field: the warehouses of the register.
std::optional<xb::Value> PickWarehouse(shell::Session& s, xb::Table& jorg) {
  // codes keeps the padded code of each entry so that the 1-based choice maps back to it.
  std::vector<std::string> entries, codes;
  for (const data::Warehouse& w : data::WarehousesOf(jorg)) {
    codes.push_back(FitMm(w.code, kWarehouseWidth));
    entries.push_back(codes.back() + " " + w.name);
  }
  shell::PickList pick;
  const int chosen =
      shell::MYALERT(s, Text("Podpowiedź dla pola Magazyn;Mag.Nazwa "), entries, pick);
  // A choice of 0 or one beyond the list gives no value.
  if (chosen < 1 || static_cast<size_t>(chosen) > codes.size()) return std::nullopt;
  return xb::Value::Char(codes[static_cast<size_t>(chosen - 1)]);
}

const CheckSpec& Spec();

// The check's only question, shared by Spec and AskWarehouse so that batch answers and the dialog
// use the same id; buttons and values start with the all-warehouses entry, and AskWarehouse
// appends one per warehouse.
shell::Question WarehouseQuestionMm() {
  shell::Question q;
  q.id = "magazyn";
  q.text = Text("Podaj magazyn (puste pole oznacza wszystkie):");
  q.buttons = {"Wszystkie"};
  q.values = {"wszystkie"};
  q.open_values = "KOD";
  q.unattended = 1;
  q.as_list = true;
  return q;
}

// The warehouse asked for: its code, blank for all of them; nothing when
// the operator did not confirm.  At the console a field with the pick list
// of the register; a batch run answers with "wszystkie" or a code of the
// register.
std::optional<std::string> AskWarehouse(shell::Session& s, CheckIo& io) {
  xb::Table& jorg = *data::Areas(s).table(kJorg);
  const int code = jorg.FieldIndex("KOD");
  shell::Question q = WarehouseQuestionMm();
  // codes[0] is the blank code meaning all warehouses and pairs with the first button and value;
  // each later code pairs with the button and value pushed with it, so answer n maps to codes[n -
  // 1].
  std::vector<std::string> codes = {std::string(kWarehouseWidth, ' ')};
  for (xb::Status st = jorg.GoTop(); st.ok() && !jorg.Eof(); st = jorg.Skip(1)) {
    const std::string_view kod = jorg.FieldBytes(code);
    // Register entries whose KOD does not begin with M are other kinds of unit and are not
    // offered.
    if (kod.empty() || kod[0] != 'M') continue;
    codes.push_back(FitMm(kod.substr(1), kWarehouseWidth));
    q.buttons.push_back(codes.back());
    // Batch values are the trimmed code converted from the table's code page to UTF-8, so an
    // answer such as 001 matches its entry.
    q.values.push_back(xb::cp852::ToUtf8(TrimmedMm(codes.back())));
  }
  std::optional<std::string> chosen;
  // Batch answers arrive as a 1-based place among the buttons; an out-of-range one leaves chosen
  // empty, which Run treats as not confirmed.
  const auto take = [&](size_t, int answer) {
    if (answer >= 1 && static_cast<size_t>(answer) <= codes.size()) chosen = codes[static_cast<size_t>(answer - 1)];
  };
  // At the console, a single three-character field with the register's pick list; anything other
  // than confirming the dialog returns false.
  const auto menu = [&] {
    std::string typed(kWarehouseWidth, ' ');
    std::vector<shell::Field> form = {shell::ALERTGET(
        shell::Bind(typed), "MAG", "@!", {}, {},
        {.value_list = [&](shell::Session& session, shell::Field&) { return PickWarehouse(session, jorg); }})};
    if (shell::MYALERT(s, q.text, form) != 1) return false;
    // The typed text is padded back to three characters; left blank, it means all warehouses.
    chosen = FitMm(typed, kWarehouseWidth);
    return true;
  };
  // A false Options means nothing was confirmed, and Run then stops without opening a report.
  if (!io.Options({&q}, take, menu)) return std::nullopt;
  return chosen;
}

void CloseMm(shell::Session& s) {
  // Run calls this on every way out, including after a failed open.
  for (int id : {kJorg, kOb, kObp}) data::VELTCLOSE(s, id);
}

Outcome Run(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "KONTR_MM", __LINE__);
  if (!data::VELTOPENALL(s, {kJorg, kOb, kObp})) {
    CloseMm(s);
    return Outcome::kFailed;
  }
  data::WorkAreas& areas = data::Areas(s);
  TransferPass pass(s, io);
  // Checked before anything is asked, so tables without the needed fields fail with no dialog and
  // no report.
  if (!pass.fields_ok()) {
    io.Tell(Text("Kontrola nie została zakończona.;;Brak pól dokumentów MM w zbiorach OB, OBP lub JORG."));
    CloseMm(s);
    return Outcome::kFailed;
  }
  const std::optional<std::string> warehouse = AskWarehouse(s, io);
  if (!warehouse) {
    CloseMm(s);
    return Outcome::kStopped;
  }
  // A blank answer, from the all-warehouses button or an empty field, selects every warehouse.
  const bool all = TrimmedMm(*warehouse).empty();

  // The report is opened only once the warehouse is confirmed, so Esc at the dialog leaves no
  // report file.
  reports::OTW_RAPORT(s);
  io.Report("Kontrola MM dwustronnych");
  io.Report("Mg  Nr dok A     Poz.   Mg  Nr dok B");

  // The register's warehouses in code order, or the one chosen; one that
  // is not there is not compared at all.
  xb::Table& jorg = *areas.table(kJorg);
  const int code = jorg.FieldIndex("KOD");
  // For one warehouse the register is sought by M plus the padded code; a code that is not there
  // compares nothing and ends with counts of zero.
  xb::Status st = all ? jorg.GoTop() : jorg.SeekRaw("M" + *warehouse);
  bool ended = st.ok();
  if (st.ok() && (all || jorg.Found())) {
    for (; st.ok() && !jorg.Eof(); st = jorg.Skip(1)) {
      const std::string_view kod = jorg.FieldBytes(code);
      // Other kinds of unit share the codes of warehouses.
      if (!kod.empty() && kod[0] == 'M' && !pass.Warehouse(FitMm(kod.substr(1), kWarehouseWidth))) {
        ended = false;
        break;
      }
      // With one warehouse, only the record found is used.
      if (!all) break;
    }
    // A failing Skip of the register also counts as not ended.
    ended = ended && st.ok();
  }
  // The error is reported only when the run neither ended nor was stopped; the reason comes from
  // the register's status when that read failed, and from the pass otherwise.
  if (!st.ok() || (!ended && !pass.stopped())) {
    const xb::Status& why = st.ok() ? pass.status() : st;
    const std::string not_finished = Text("Kontrola nie została zakończona");
    io.Report(not_finished + Text(": błąd odczytu zbiorów dokumentów"));
    io.Report("  " + data::ReasonText(why));
    io.Tell(not_finished + Text(".;;Błąd odczytu zbiorów dokumentów:;") + data::ReasonText(why), {}, true);
    CloseMm(s);
    return Outcome::kFailed;
  }
  if (pass.stopped()) io.Report(Text("Kontrola przerwana klawiszem ESC"));
  // Str4 keeps the report's counts in four columns, as in Znaleziono    1, while the closing
  // message below uses plain numbers.
  if (pass.lengths > 0) io.Report(Text("Różna liczba pozycji w ") + Str4(pass.lengths) + Text(" dokumentach MM"));
  io.Report("Koniec; Znaleziono " + Str4(pass.differences) + Text(" różnic; brak ") + Str4(pass.missing) +
            " przeciwstawnych MM ");
  // Semicolons separate the message's rows; when all warehouses were checked, the first row is a
  // single blank.
  std::string message = (all ? std::string() : "W magazynie " + *warehouse) + " ;Znaleziono " +
                        std::to_string(pass.differences) + Text(" różnic; brak ") + std::to_string(pass.missing) +
                        " przeciwstawnych MM";
  if (pass.lengths > 0) message += Text(";Różna liczba pozycji w ") + std::to_string(pass.lengths) + " dokumentach MM";
  io.Tell(message, {}, false);
  CloseMm(s);
  // Findings win over a stop: a stopped run that found something still returns kFound.
  if (pass.differences + pass.missing + pass.lengths > 0) return Outcome::kFound;
  return pass.stopped() ? Outcome::kStopped : Outcome::kNothingFound;
}

const CheckSpec& Spec() {
  // Built once on first use; the name is what a batch run selects, and the question lets that run
  // answer magazyn.
  static const CheckSpec spec = [] {
    CheckSpec c;
    c.name = "mm-dwustronne";
    c.menu_path = {"1 Funkcje kontrolne", Text("C Kontrola dokumentów MM dwustronnych")};
    c.procedure = "KONTR_MM";
    c.summary = "two-sided inter-warehouse transfers (MM): missing counterparts and differing lines, to the report";
    c.questions = {WarehouseQuestionMm()};
    c.run = Run;
    return c;
  }();
  return spec;
}

}  // namespace two_sided_transfers

bool POROWTAB(CheckIo& io, const std::vector<TransferLine>& a, const std::vector<TransferLine>& b,
              std::string_view identity_a, std::string_view identity_b, int* differences) {
  using two_sided_transfers::Right;
  // Lengths are compared first, so unequal halves return false before any line is reported.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // B is searched from its start for each line of A, so one line of B can stand against several
    // lines of A, and items found only in B are never looked at.
    const TransferLine* same = nullptr;
    for (const TransferLine& l : b) {
      if (l.item == a[i].item) {
        same = &l;
        break;
      }
    }
    if (!same) continue;
    // A number that cannot be read is compared as it is written.
    const bool differ = a[i].quantity && same->quantity ? !util::EQ(*a[i].quantity, *same->quantity, 4)
                                                        : a[i].quantity_text != same->quantity_text;
    if (!differ) continue;
    // The line shows A's warehouse, number and direction, the 1-based place in A, then B's
    // warehouse and the last ten characters of its identity, for example 001 25/0001   -    1
    // 002 5/0007   +.
    io.Report(std::string(identity_a.substr(0, 3)) + " " + Right(identity_a, 11) + " " +
              two_sided_transfers::Str4(static_cast<long long>(i + 1)) + "   " +
              std::string(identity_b.substr(0, 3)) + " " + Right(identity_b, 10));
    // The count is only added to, never reset, so one counter serves the whole pass.
    ++*differences;
  }
  return true;
}

CheckSpec TwoSidedTransfersCheck() { return two_sided_transfers::Spec(); }

// The outcome of the menu run is discarded.
void KONTR_MM(shell::Session& s) { (void)RunFromMenu(s, two_sided_transfers::Spec()); }

void ConnectTwoSidedTransfers(shell::Session& session) {
  // The callback ignores its arguments and returns an empty value.
  session.callbacks().Register("KONTR_MM", [](shell::Session& s, std::vector<xb::Value>&) {
    KONTR_MM(s);
    return xb::Value();
  });
}

}  // namespace checks

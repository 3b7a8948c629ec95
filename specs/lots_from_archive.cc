/*
 * Rebuilds the delivery-lots table KMP from the archived copy of the previous year plus the
 * current year's receipts and issues from OBP. RunLotsFromArchive asks for confirmation, checks
 * that the archive exists and that no KMPZAP.DBF is left from an earlier run, and then opens KMP
 * exclusively along with KM, OBP and OB. Replace writes the new table under a replace journal.
 * WriteNewTable copies the archive rows and indexes them, then walks each KM card twice: AddLot
 * adds a lot for each receipt, and ConsumeLots uses up lots first in, first out. A Build value
 * carries the new table and the counts through that walk. Finally the old table is kept as
 * KMPZAP.DBF, the swap is journalled, and the files are replaced.
 */
#include "specs/lots_from_archive.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/text.h"
#include "checks/repair_run.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "specs/lot_keys.h"
#include "specs/lot_lines.h"
#include "util/numeric.h"
#include "xbase/dates.h"
#include "xbase/env.h"
#include "xbase/os_file.h"
#include "xbase/table.h"
#include "xbase/table_replace.h"

namespace specs {

namespace {

using checks::CheckIo;
using checks::Outcome;
using console::Text;
using xb::Value;

using data::ids::kKm, data::ids::kKmp, data::ids::kOb, data::ids::kObp;
// The old table is kept under this name, and RunLotsFromArchive refuses to start while a file of
// this name exists.
constexpr const char* kSavedName = "KMPZAP.DBF";

// Declared ahead because RunLotsFromArchive reads its question from the spec, and the spec in turn
// names RunLotsFromArchive.
const checks::CheckSpec& LotsFromArchiveSpec();

// The new table under construction, with what the pass counts.
struct Build {
  // Not owned: it is set only while WriteNewTable walks the cards and is cleared before the table
  // is committed.
  xb::Table* lots = nullptr;  // the new KMP, in its order
  LotKeys keys;
  // refused counts receipts skipped because their day had no lot number left; only a dry run
  // counts it towards a finding.
  uint64_t added = 0, consumed = 0, refused = 0;
};

// The raw bytes keep their padding, so a key built by joining them keeps the fixed widths of an
// index key.
std::string Text2(xb::Table& t, int field) { return std::string(t.FieldBytes(field)); }

// Copies the fields `to` shares with `from` by name: the bytes where the
// two agree in type and width, the value otherwise.
xb::Status CopyFields(xb::Table& from, xb::Table& to) {
  // Only fields of `to` are visited. A field that `from` lacks, or that has a different type
  // there, keeps whatever Append left in it.
  for (size_t i = 0; i < to.fields().size(); ++i) {
    const xb::FieldDef& f = to.fields()[i];
    const int at = from.FieldIndex(f.name);
    if (at < 0) continue;
    const xb::FieldDef& g = from.fields()[static_cast<size_t>(at)];
    // Identical layouts copy the bytes unchanged. Same type with a different width or number of
    // decimals goes through a Value, so it is reformatted to the new width.
    if (g.type == f.type && g.len == f.len && g.dec == f.dec) {
      XB_RETURN_IF_ERROR(to.PutRaw(static_cast<int>(i), from.FieldBytes(at)));
    } else if (g.type == f.type) {
      XB_RETURN_IF_ERROR(to.Put(static_cast<int>(i), from.Get(at)));
    }
  }
  return xb::Status::Ok();
}

// KMPPLUS: a lot of the receipt on the current line of OBP.
xb::Status AddLot(shell::Session& s, CheckIo& io, Build& b, const std::string& warehouse, const std::string& item) {
  // The supplier comes from OPIS of the receipt's header in OB. That header is found by joining
  // whichever of these OBP fields exist, in this order, and seeking OB in order 1, which
  // RunLotsFromArchive sets. If no header is found, the supplier stays empty.
  data::WorkAreas& areas = data::Areas(s);
  xb::Table& lines = *areas.table(kObp);
  xb::Table& headers = *areas.table(kOb);
  xb::Table& kmp = *b.lots;
  std::string header_key;
  for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1"}) {
    const int at = lines.FieldIndex(f);
    if (at >= 0) header_key += Text2(lines, at);
  }
  std::string supplier;
  if (headers.SeekRaw(header_key).ok() && headers.Found()) {
    const Value opis = headers.Get("OPIS");
    if (opis.is_char()) supplier = opis.str();
  }
  // A line without a date gives date 0 to the lot number.
  const int32_t date = lines.Get("DATAD").is_date() ? lines.Get("DATAD").date() : 0;
  xb::Result<std::string> nrkol = b.keys.Next(kmp, LotPrefix(kmp, warehouse, item), date);
  // kLimit means the card already holds 999 lots for that day; the receipt is reported and skipped
  // rather than failing the run. Any other error ends the run.
  if (!nrkol.ok() && nrkol.status().gen_code() == xb::GenCode::kLimit) {
    ++b.refused;
    io.Report(Text("Pominięto przychód (już 999 dostaw z dnia ") + xb::Dtoc(date, xb::GetSettings()) + "): " +
              warehouse + " " + TrimRight(item) + " " + TrimRight(lines.Get("RODZDOK").str()) + " " +
              TrimRight(lines.Get("NRDOK").str()));
    return xb::Status::Ok();
  }
  if (!nrkol.ok()) return nrkol.status();
  XB_RETURN_IF_ERROR(kmp.Append());
  // STANAKT takes the absolute quantity, so a '-' line with a negative quantity, which WalkLines
  // counts as a receipt, still gives positive stock.
  const std::vector<std::pair<const char*, Value>> values = {
      {"WYR", Value::Char("M")},           {"SWW", Value::Char(item)},
      {"MAGAZYN", Value::Char(warehouse)}, {"DOSTAWCA", Value::Char(supplier)},
      {"RODZDOK", lines.Get("RODZDOK")},   {"NRDOK", lines.Get("NRDOK")},
      {"POZYCJA", lines.Get("POZYCJA")},   {"JEDNW", lines.Get("JEDNW")},
      {"PRZEL_JM", lines.Get("PRZEL_JM")}, {"STANAKT", Value::Num(std::fabs(lines.Get("ILOSC").num()))},
      {"CENAZA", lines.Get("CENA")},       {"CENAD", lines.Get("CENA1")},
      {"NRKOL", Value::Char(*nrkol)}};
  for (const auto& [field, value] : values) {
    // Fields that KMP lacks and nil values are skipped, leaving those fields as Append left them.
    if (kmp.FieldIndex(field) < 0 || value.is_nil()) continue;
    XB_RETURN_IF_ERROR(kmp.Put(field, value));
  }
  ++b.added;
  return xb::Status::Ok();
}

}  // namespace

// KMPMINUS, first in first out: `quantity` taken from the item's oldest
// lots; a lot used up is deleted, what exceeds the last lot dropped.
xb::Status ConsumeLots(xb::Table& kmp, const std::string& prefix, double quantity) {
  // Example: lots holding 5 and 10, and an issue of -7. The first lot is deleted and 2 remain; the
  // second then drops to 8 and the loop ends. If no key starts with `prefix`, nothing is consumed.
  double remaining = std::fabs(quantity);
  const int stanakt = kmp.FieldIndex("STANAKT");
  XB_RETURN_IF_ERROR(kmp.SeekRaw(prefix));
  if (!kmp.Found()) return xb::Status::Ok();
  while (!kmp.Eof() && !util::EQ(0, remaining, 4)) {
    // The loop stops at the first key outside the card's prefix, so it relies on the table's order
    // grouping a card's lots together, oldest first.
    const xb::Result<std::string> key = kmp.CurrentKey(kmp.Order());
    if (!key.ok()) return key.status();
    if (key->compare(0, prefix.size(), prefix) != 0) break;
    // The next record is found before the current one is changed, and the walk then returns to the
    // current one. The walk moves on to that saved record rather than skipping from the changed
    // one.
    const uint32_t line = kmp.RecNo();
    XB_RETURN_IF_ERROR(kmp.Skip(1));
    const uint32_t next = kmp.RecNo();
    XB_RETURN_IF_ERROR(kmp.GoTo(line));
    if (!kmp.Deleted()) {
      const double held = kmp.GetNumber(stanakt);
      // Quantities are compared at 2 decimals. A lot equal to the remainder is deleted and sets
      // the remainder to 0.
      if (util::GT(held, remaining, 2)) {
        XB_RETURN_IF_ERROR(kmp.Put(stanakt, Value::Num(held - remaining)));
        remaining = 0;
      } else {
        remaining = util::GT(remaining, held, 2) ? remaining - held : 0;
        XB_RETURN_IF_ERROR(kmp.Delete());
      }
    }
    // A next position past the last record means the skip ran off the end of the table.
    if (next > kmp.RecCount()) break;
    XB_RETURN_IF_ERROR(kmp.GoTo(next));
  }
  return xb::Status::Ok();
}

namespace {

// The receipts (adding) or the issues (consuming) of this year's lines of
// the card.
xb::Status WalkLines(shell::Session& s, CheckIo& io, Build& b, const std::string& warehouse, const std::string& item,
                     const std::string& year, bool receipts) {
  // OBP must already be in order 3, keyed so that a card's lines follow SWW, 'M', MAGAZYN and
  // date. The soft seek lands on the first line of 1 January of `year`, and the walk stops at the
  // first line of another card or year.
  xb::Table& lines = *data::Areas(s).table(kObp);
  const int sww = lines.FieldIndex("SWW"), wh = lines.FieldIndex("MAGAZYN"), datad = lines.FieldIndex("DATAD"),
            sign = lines.FieldIndex("PRZYROZ"), ilosc = lines.FieldIndex("ILOSC");
  if (sww < 0 || wh < 0 || datad < 0 || sign < 0 || ilosc < 0) {
    return xb::Status::Error(xb::GenCode::kNoVar, 0, "OBP: SWW, MAGAZYN, DATAD, PRZYROZ, ILOSC");
  }
  // Fit brings the text to the field's width, so that the byte comparisons below match the padded
  // field.
  const std::string line_item = Fit(item, lines.fields()[static_cast<size_t>(sww)].len);
  const std::string line_wh = Fit(warehouse, lines.fields()[static_cast<size_t>(wh)].len);
  XB_RETURN_IF_ERROR(lines.SeekRaw(line_item + "M" + line_wh + year + "0101", true));
  const std::string prefix = LotPrefix(*b.lots, warehouse, item);
  for (xb::Status moved; !lines.Eof(); moved = lines.Skip(1)) {
    XB_RETURN_IF_ERROR(moved);
    if (lines.FieldBytes(sww) != line_item || lines.FieldBytes(wh) != line_wh ||
        lines.FieldBytes(datad).substr(0, 4) != year) {
      break;
    }
    if (lines.Deleted()) continue;
    const double quantity = lines.GetNumber(ilosc);
    const char how = lines.FieldBytes(sign).empty() ? ' ' : lines.FieldBytes(sign)[0];
    // Direction comes from the sign and the quantity together: '+' with a positive quantity or '-'
    // with a negative one is a receipt, and the reverse is an issue. A zero quantity (at 4
    // decimals), or any other sign, is neither.
    const bool in = (how == '+' && util::GT(quantity, 0, 4)) || (how == '-' && util::GT(0, quantity, 4));
    const bool out = (how == '-' && util::GT(quantity, 0, 4)) || (how == '+' && util::GT(0, quantity, 4));
    if (receipts && in) XB_RETURN_IF_ERROR(AddLot(s, io, b, warehouse, item));
    if (!receipts && out) {
      XB_RETURN_IF_ERROR(ConsumeLots(*b.lots, prefix, quantity));
      // Each issue line is counted, even when it found no lot to take from.
      ++b.consumed;
    }
  }
  return xb::Status::Ok();
}

// The new table: the archive's lots, then every card's receipts and issues
// of the current year.  `path` is the new file, `index` its order.
xb::Status WriteNewTable(shell::Session& s, CheckIo& io, xb::Table& old, const std::string& archive,
                         const std::string& path, const std::string& index, int year, Build* b) {
  // The new table has the old one's fields. Deleted archive rows are left out, and fields are
  // matched by name, since the archive's layout may differ.
  XB_RETURN_IF_ERROR(xb::Table::Create(path, old.fields()));
  xb::OpenOptions exclusive;
  exclusive.mode = xb::ShareMode::kExclusive;
  auto opened = xb::Table::Open(path, exclusive);
  if (!opened.ok()) return opened.status();
  xb::Table& fresh = **opened;
  {
    xb::OpenOptions ro;
    ro.mode = xb::ShareMode::kShared;
    ro.read_only = true;
    auto from = xb::Table::Open(archive, ro);
    if (!from.ok()) return from.status();
    for (uint32_t r = 1; r <= (*from)->RecCount(); ++r) {
      XB_RETURN_IF_ERROR((*from)->GoTo(r));
      if ((*from)->Deleted()) continue;
      XB_RETURN_IF_ERROR(fresh.Append());
      XB_RETURN_IF_ERROR(CopyFields(**from, fresh));
    }
    XB_RETURN_IF_ERROR((*from)->Close());
  }
  // The index is built only after the archive rows are in, using the old table's first order key,
  // so that LotPrefix and ConsumeLots see the same ordering.
  xb::IndexOptions order;
  order.key_expr = old.OrderKey(1);
  XB_RETURN_IF_ERROR(fresh.CreateIndex(index, order));
  XB_RETURN_IF_ERROR(fresh.SetOrder(1));
  b->lots = &fresh;

  xb::Table& km = *data::Areas(s).table(kKm);
  XB_RETURN_IF_ERROR(km.SetOrder(1));
  // Four-digit year text, compared against the first four bytes of DATAD.
  char current[12];
  std::snprintf(current, sizeof current, "%04d", year);
  const uint64_t total = km.RecCount();
  uint64_t done = 0;
  for (xb::Status st = km.GoTop(); !km.Eof(); st = km.Skip(1)) {
    XB_RETURN_IF_ERROR(st);
    if (km.Deleted()) continue;
    const std::string warehouse = km.Get("MAGAZYN").str(), item = km.Get("SWW").str();
    // Each card's receipts are added before its issues are taken, so issues use up this year's new
    // lots as well as the archived ones.
    XB_RETURN_IF_ERROR(WalkLines(s, io, *b, warehouse, item, current, true));
    XB_RETURN_IF_ERROR(WalkLines(s, io, *b, warehouse, item, current, false));
    // A true result from Step means ESC was pressed. The error makes Replace discard the
    // half-written table.
    if (io.Step(++done, total, [](console::Screen&) {})) {
      return xb::Status::Error(xb::GenCode::kNone, 0, Text("przerwano klawiszem ESC"));
    }
  }
  b->lots = nullptr;
  XB_RETURN_IF_ERROR(fresh.Commit());
  return fresh.Close();
}

// The run on KMP open exclusively in its area.  The step that failed is
// told, and then nothing has changed.  The journal gets the row of the
// replacement (`source` is the archive as the installation names it)
// before the old table gives up its name.
Outcome Replace(shell::Session& s, CheckIo& io, checks::RepairRun& run, const std::string& archive,
                const std::string& source, int year) {
  xb::Table& old = *data::Areas(s).table(kKmp);
  const std::string table_path = old.path();
  const std::string dir = xb::DirectoryOf(table_path);
  const auto failed = [&](std::string_view step, const xb::Status& why) {
    io.Tell(Text("Naliczanie KMP nie wykonane, zbiór KMP.dbf bez zmian.;") + std::string(step) + ";" +
            data::ReasonText(why));
    io.Report(Text("Naliczanie KMP nie wykonane: ") + std::string(step));
    return Outcome::kFailed;
  };
  // The journal's stem names the temporary table and index; Discard removes them on every early
  // return.
  auto journal = xb::ReplaceJournal::Claim(dir, xb::FileNameOf(table_path), "");
  if (!journal.ok()) return failed(Text("Nie można założyć zbioru tymczasowego."), journal.status());
  const std::string fresh = journal->stem() + ".DBF", index = journal->stem() + ".NTX";
  Build b;
  xb::Status st = WriteNewTable(s, io, old, archive, fresh, index, year, &b);
  // The directory is synced so the new files are durable before the old table is touched.
  if (st.ok()) st = xb::SyncDirectory(dir);
  if (!st.ok()) {
    (void)journal->Discard();
    return failed(Text("Błąd zapisu nowego zbioru KMP."), st);
  }
  io.Report(Text("Dopisano dostaw: ") + std::to_string(b.added) + Text(", rozchodów: ") + std::to_string(b.consumed));
  // A dry run discards the new table but still records the intended replacement. Its finding also
  // counts refused receipts.
  if (io.dry_run()) {
    (void)journal->Discard();
    if (xb::Status listed = run.journal().Replacing("KMP", kSavedName, source); !listed.ok()) {
      return failed(Text("Błąd zapisu dziennika napraw."), listed);
    }
    return b.added + b.consumed + b.refused > 0 ? Outcome::kFound : Outcome::kNothingFound;
  }
  const std::string saved = dir + "/" + kSavedName;
  // Every failure after the copy is made removes KMPZAP.DBF again, so that RunLotsFromArchive's
  // guard does not block a retry.
  if (xb::Status kept = xb::KeepCopy(table_path, saved); !kept.ok()) {
    (void)journal->Discard();
    return failed(Text("Nie można zachować zbioru kmpzap.dbf."), kept);
  }
  if (xb::Status synced = xb::SyncDirectory(dir); !synced.ok()) {
    (void)xb::env::Unlink(saved.c_str());
    (void)journal->Discard();
    return failed(Text("Nie można zachować zbioru kmpzap.dbf."), synced);
  }
  // The journal row is written before the swap, so a swap interrupted midway is already recorded.
  if (xb::Status journalled = run.journal().Replacing("KMP", kSavedName, source); !journalled.ok()) {
    (void)xb::env::Unlink(saved.c_str());
    (void)journal->Discard();
    return failed(Text("Błąd zapisu dziennika napraw."), journalled);
  }
  xb::Replacement r;
  r.table_path = table_path;
  // All old index files become stale; only the first order is rebuilt, from the new index.
  for (int i = 1; i <= old.OrderCount(); ++i) r.stale.push_back(old.OrderPath(i));
  if (old.OrderCount() >= 1) r.rebuilt.push_back({index, old.OrderPath(1)});
  bool replaced = false;
  st = xb::ReplaceTableFiles(*journal, r, &replaced);
  // If nothing was swapped, the run is undone and marked not replaced. If the swap happened but
  // tidying up failed, the run still counts as done, with a report.
  if (!replaced) {
    (void)xb::env::Unlink(saved.c_str());
    (void)xb::SyncDirectory(dir);
    (void)run.journal().NotReplaced();
    return failed(Text("Błąd zamiany zbioru KMP.dbf na nowy."), st);
  }
  if (!st.ok()) io.Report(Text("Zbiór KMP zamieniony, porządkowanie nie powiodło się: ") + data::ReasonText(st));
  return b.added + b.consumed > 0 ? Outcome::kFound : Outcome::kNothingFound;
}

Outcome RunLotsFromArchive(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "NALKMPZPAM", __LINE__);
  // The year of the day 365 days ago. Replace walks the lines of the year after it, which is the
  // current year unless today falls on 31 December of a leap year.
  const int archive_year = ArchiveYear(xb::Today());
  const std::string archive_dir =
      data::DrivePath(s, "05_BA2") + "pamietaj\\" + std::to_string(archive_year) + "\\";
  std::optional<data::Entry> entry = data::VELTFILE(s, kKmp);
  if (!entry) return Outcome::kFailed;
  data::VELTPREPARE(s, *entry);
  const std::string table_dir = entry->directory;

  shell::Question confirm = LotsFromArchiveSpec().question("potwierdzenie");
  confirm.text += archive_dir + Text("kmp.dbf i obrotów bieżącego roku");
  // Only answer 1 (Wykonać) continues.
  if (io.Ask(confirm) != 1) return Outcome::kStopped;
  const std::optional<std::string> archive_host = data::HostPath(s, archive_dir + "kmp.dbf");
  if (!archive_host || !xb::FileExistsCi(*archive_host)) {
    io.Tell("Brak zbioru " + archive_dir + "kmp.dbf");
    return Outcome::kFailed;
  }
  const std::optional<std::string> saved_host = data::HostPath(s, table_dir + "kmpzap.dbf");
  if (saved_host && xb::FileExistsCi(*saved_host)) {
    io.Tell(Text("Jest zbiór ") + table_dir + Text("kmpzap.dbf!; Wykonywano już naliczanie kmp; Jeśli chcesz powtórnie ") +
            Text("wykonać skasuj zbiór ") + table_dir + "kmpzap.dbf");
    return Outcome::kFailed;
  }
  // Held exclusively from here to the end: nobody else may have it open.
  if (!data::VELTOPEN(s, kKmp, {}, "X")) return Outcome::kFailed;
  // The outcome stays failed if the tables, OBP's indexes or the repair run cannot be opened.
  Outcome outcome = Outcome::kFailed;
  reports::OTW_RAPORT(s);
  io.Report(Text("Naliczenie KMP wg ") + archive_dir + "kmp.dbf");
  if (data::VELTOPENALL(s, {kKm, kObp, kOb})) {
    xb::Table& lines = *data::Areas(s).table(kObp);
    // WalkLines needs OBP order 3 and AddLot needs OB order 1, so both are set here before any
    // walk starts.
    if (lines.OrderCount() < 3 || !lines.SetOrder(3).ok() || !data::Areas(s).table(kOb)->SetOrder(1).ok()) {
      io.Tell(Text("Brak indeksów zbioru obrotów OBP"));
    } else if (std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "NALKMPZPAM")) {
      outcome = Replace(s, io, *run, xb::ResolvePathCi(*archive_host), archive_dir + "kmp.dbf", archive_year + 1);
      // A failure to finish the run overrides whatever Replace returned.
      if (const xb::Status finished = run->Finish(Text("Naliczenie KMP wg \\PAMIETAJ\\KMP")); !finished.ok()) {
        run->Failed(finished);
        outcome = Outcome::kFailed;
      }
    }
  }
  // All four tables are closed whatever the outcome.
  data::VELTCLOSE(s, kKm);
  data::VELTCLOSE(s, kObp);
  data::VELTCLOSE(s, kOb);
  data::VELTCLOSE(s, kKmp);
  if (outcome != Outcome::kFailed) {
    io.Tell(Text("Zakończono naliczanie KMP.dbf na bazie ;") + archive_dir + Text("kmp.dbf i obrotów bieżącego roku"),
            {}, false);
  }
  return outcome;
}

const checks::CheckSpec& LotsFromArchiveSpec() {
  // Built once, on first use, and shared by all callers after that.
  static const checks::CheckSpec spec = [] {
    checks::CheckSpec c;
    c.name = "kmp-z-pamietaj";
    c.menu_path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek"),
                   "B Naliczenie KMP wg \\PAMIETAJ\\KMP"};
    c.procedure = "NALKMPZPAM";
    c.repair = true;
    c.summary = "the delivery lots (KMP) rebuilt from last year's archived copy and this year's receipts and issues "
                "(first in, first out); the old table kept as KMPZAP.DBF";
    // The question's unattended value is 1, the index of Wykonać.
    c.questions = {{.id = "potwierdzenie",
                    .text = "Funkcja naliczy KMP.dbf na bazie ;",
                    .buttons = {Text("Wykonać"), "Rezygnacja"},
                    .values = {"wykonac", "rezygnacja"},
                    .unattended = 1}};
    c.run = RunLotsFromArchive;
    return c;
  }();
  return spec;
}

}  // namespace

// Subtracting 365 from the day number and taking that day's year gives the archive year.
int ArchiveYear(int32_t today) {
  int year = 0, month = 0, day = 0;
  (void)xb::YmdFromJulian(today - 365, &year, &month, &day);
  return year;
}

checks::CheckSpec LotsFromArchiveRepair() { return LotsFromArchiveSpec(); }

void NALKMPZPAM(shell::Session& s) { (void)checks::RunFromMenu(s, LotsFromArchiveSpec()); }

void ConnectLotsFromArchive(shell::Session& session) {
  // Arguments from the caller are ignored and a nil value is returned.
  session.callbacks().Register("NALKMPZPAM", [](shell::Session& s, std::vector<xb::Value>&) {
    NALKMPZPAM(s);
    return xb::Value();
  });
}

}  // namespace specs

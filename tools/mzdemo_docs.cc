// The working documents of the demo data set and the sales module's tables
// the width check reads.  The working documents hold a few documents of
// the warehouse's items and one document whose header is missing; their
// item index is two characters wider than in every other table.
#include <cstdio>
#include <filesystem>
#include <string>

#include "data/dict_other_modules.h"
#include "data/dictionary.h"
#include "tools/mzdemo.h"
#include "xbase/dates.h"

namespace mzdemo {

namespace {

// Only the SWW field of the working document lines uses this width; the fault line written below
// reports it beside kSwwWidth, so changing either constant changes that line too.
constexpr int kWorkingSwwWidth = kSwwWidth + 2;

// A character field with no decimals.
xb::FieldDef DocC(const char* name, int len) { return {name, 'C', static_cast<uint16_t>(len), 0, 0}; }

// Every document table begins with these seven fields. The id lambda below fills five of them and
// leaves WYR1 and MAG1 blank.
std::vector<xb::FieldDef> DocIdentity() {
  return {DocC("WYR", 1), DocC("MAGAZYN", 3), DocC("RODZDOK", 2), DocC("PRZYROZ", 1),
          DocC("NRDOK", 10), DocC("WYR1", 1), DocC("MAG1", 3)};
}

// A table of the dictionary row with `leading` fields in front.
bool MakeDocTable(const std::string& dir, const data::TableRow& row, std::vector<xb::FieldDef> fields,
                  std::unique_ptr<xb::Table>* out, std::string* error) {
  // A dictionary field whose name is already in `fields` is skipped, so a definition passed in
  // wins. This is how the working lines' wider SWW replaces the dictionary's. A width or decimal
  // count marked `as` becomes 10 or 0.
  for (const data::FieldRow& f : row.fields) {
    bool there = false;
    for (const xb::FieldDef& d : fields) there = there || d.name == f.name;
    if (there) continue;
    xb::FieldDef d{f.name, f.type, static_cast<uint16_t>(f.width.as ? 10 : f.width.n),
                   static_cast<uint8_t>(f.dec.as ? 0 : f.dec.n), 0};
    fields.push_back(d);
  }
  // `dir` is joined without a separator, so it must already end with one.
  const std::string path = dir + row.file;
  std::error_code ec;
  // Any old table and its index files are removed first. Errors go to `ec` and are ignored, so a
  // missing file is not a failure.
  std::filesystem::remove(path, ec);
  for (const data::IndexRow& ix : row.indexes) std::filesystem::remove(dir + ix.file, ec);
  if (!xb::Table::Create(path, fields).ok()) return *error = "cannot create " + path, false;
  auto t = xb::Table::Open(path, {.mode = xb::ShareMode::kExclusive});
  if (!t.ok()) return *error = "cannot open " + path, false;
  *out = std::move(t.value());
  return true;
}

}  // namespace

bool GenerateWorkingDocuments(const Options& opt, const std::string& dir, std::vector<std::string>* faults,
                              std::string* error) {
  const data::TableRow *rdo = FindRow("DO"), *rdop = FindRow("DOP");
  std::vector<xb::FieldDef> header = DocIdentity(), line = DocIdentity();
  header.insert(header.end(), {{"DATAD", 'D', 8, 0, 0}, DocC("DATAKS", 4), DocC("OPIS", 40)});
  line.insert(line.end(), {DocC("POZYCJA", 4), DocC("SWW", kWorkingSwwWidth), {"DATAD", 'D', 8, 0, 0},
                           DocC("DATAKS", 4), {"ILOSC", 'N', kQtyWidth, kQtyDec, 0}, DocC("DODAT", 10)});
  std::unique_ptr<xb::Table> h, l;
  if (!MakeDocTable(dir, *rdo, header, &h, error) || !MakeDocTable(dir, *rdop, line, &l, error)) return false;
  // At least 1, so the modulo below never divides by zero when cards is 0 or negative.
  const int items = std::max(1, opt.cards);
  // A fixed date, not today's, so the documents are the same on every run day.
  const int32_t date = xb::JulianFromYmd(2025, 3, 28);
  bool ok = true;
  // Issues from the first warehouse, where every item has its card; the
  // last document's header is missing.
  const int documents = 3;
  for (int d = 1; d <= documents; ++d) {
    char number[16];
    // NRDOK is 10 characters wide, and "25/R" plus six digits fills it exactly, for example
    // "25/R000001".
    std::snprintf(number, sizeof number, "25/R%06d", d);
    const bool headerless = d == documents;
    // Each Put writes the table's current record, so Append must come first. Once `ok` is false,
    // every later Put is skipped.
    auto id = [&](xb::Table& t) {
      ok = ok && t.Put("WYR", xb::Value::Char("M")).ok() && t.Put("MAGAZYN", xb::Value::Char("001")).ok() &&
           t.Put("RODZDOK", xb::Value::Char("WZ")).ok() && t.Put("PRZYROZ", xb::Value::Char("-")).ok() &&
           t.Put("NRDOK", xb::Value::Char(number)).ok() && t.Put("DATAD", xb::Value::Date(date)).ok() &&
           t.Put("DATAKS", xb::Value::Char("2503")).ok();
    };
    if (!headerless) {
      ok = ok && h->Append().ok();
      id(*h);
      ok = ok && h->Put("OPIS", xb::Value::Char("Dokument roboczy")).ok();
    }
    for (int p = 1; p <= 3; ++p) {
      char pos[8], item[16];
      // Right-aligned to four characters: 1 becomes "   1".
      std::snprintf(pos, sizeof pos, "%4d", p);
      std::snprintf(item, sizeof item, "T%06d", (d * 3 + p) % items + 1);
      ok = ok && l->Append().ok();
      id(*l);
      ok = ok && l->Put("POZYCJA", xb::Value::Char(pos)).ok() && l->Put("SWW", xb::Value::Char(item)).ok() &&
           l->Put("ILOSC", xb::Value::Num(p)).ok() && l->Put("CENA", xb::Value::Num(1.5)).ok();
    }
    if (headerless) {
      faults->push_back(std::string("BEZ_NAGLOWKA_ROB\theader-dokp=001/WZ-/") + number +
                        "\t# three lines of a working document without its header");
    }
  }
  // Recorded once, whatever the number of documents.
  faults->push_back("SZEROKOSC_INDEKSU\twidth=DOKP\t# item index of the working document lines " +
                    std::to_string(kWorkingSwwWidth) + " characters wide, " + std::to_string(kSwwWidth) +
                    " in every other table");
  // `ok` is checked only after all the writes, so a failed Put stops nothing before this point.
  if (!ok) return *error = "cannot write the working documents", false;
  if (!BuildIndexes(*h, dir, *rdo, error) || !BuildIndexes(*l, dir, *rdop, error)) return false;

  // The sales module's tables, each with the item index of the others.
  for (const data::TableRow& row : data::SalesTables()) {
    std::unique_ptr<xb::Table> t;
    // Each sales table is created empty, with INDEKS at the common width, and is closed at once.
    if (!MakeDocTable(dir, row, {DocC("INDEKS", kSwwWidth), DocC("NAZWA", 40)}, &t, error)) return false;
    if (!t->Close().ok()) return *error = "cannot close " + dir + row.file, false;
  }
  return true;
}

}  // namespace mzdemo

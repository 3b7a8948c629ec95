/*
 * Checks the document files of one kind, working (DOKP) or turnover (OBRP). Every line must have a
 * header, and lines of the current year must have a stock card; turnover lines can also be checked
 * for a posting month that differs from the document date. Pass opens the line, header and card
 * tables and builds three work tables in fixed areas. It then walks the lines once in index order,
 * collecting findings into those tables and the report, lists each kind of finding and, when the
 * operator agrees, deletes headerless lines through a RepairRun. RunDocumentFiles runs the working
 * pass, asks whether to check months, runs the turnover pass and folds both results into one
 * Outcome. ConnectDocumentFiles registers the menu entries and the row painters of the browsed
 * lists.
 */
#include "checks/document_files.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "checks/table_pass.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/check_report.h"
#include "reports/output.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "util/record_list.h"
#include "xbase/dates.h"
#include "xbase/table.h"

namespace checks {

namespace document_files {
namespace {

using console::Text;
using data::ids::kKm;

// Work areas held by the three finding tables for the length of a pass; Close frees all three.
constexpr int kHeaderlessArea = 251, kNoCardArea = 252, kMonthArea = 253;
// Pictures of the quantity and price columns in the browsed rows.
constexpr const char* kBrowseQuantity = "99,999,999.9999";
constexpr const char* kBrowsePrice = "999,999,999.999";

// Table ids and labels of one document kind, as KindOf gives them.
struct Kind {
  int lines, headers;
  const char* shown;  // "roboczych" / "obrotowych"
  const char* title;  // "DOKP" / "OBRP"
  const char* list;   // the name of its lists in a batch run
};

// Any value other than kWorking yields the turnover set.
Kind KindOf(DocumentFile kind) {
  if (kind == DocumentFile::kWorking) return {data::ids::kDop, data::ids::kDo, "roboczych", "DOKP", "dokp"};
  return {data::ids::kObp, data::ids::kOb, "obrotowych", "OBRP", "obrp"};
}

// `text` cut or padded with blanks to `width`, added to `out`.
void AppendFitted(std::string* out, std::string_view text, size_t width) {
  // The result is always exactly `width` bytes: "AB" at width 4 becomes "AB  ", and "ABCDE" at
  // width 3 becomes "ABC".
  const size_t n = std::min(text.size(), width);
  out->append(text.data(), n);
  out->append(width - n, ' ');
}


// True when nothing but blanks follows `from`, including when `from` is at or past the end; ("ABC
// ", 3) is true, ("ABCD", 3) is false.
bool BlankFrom(std::string_view text, size_t from) {
  return from >= text.size() || text.find_first_not_of(' ', from) == std::string_view::npos;
}

// Right-aligned in at least `width` columns, and a wider number is not cut: Number(7, 3) is "  7",
// Number(12345, 3) is "12345".
std::string Number(uint64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*llu", width, static_cast<unsigned long long>(n));
  return buf;
}

// Number(n, width) added to `out`, without a format to parse: it is
// written for every line of a pass of millions.
void AppendNumber(std::string* out, uint64_t n, size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const size_t len = static_cast<size_t>(end - digits);
  // Pads only when the digits are shorter than `width`, so, as with Number, a longer value keeps
  // all its digits.
  if (len < width) out->append(width - len, ' ');
  out->append(digits, len);
}

// A missing field (index below zero) counts as width 0, which DocumentKey::ok reads as a missing
// key field.
size_t Width(const xb::Table& t, int field) { return field < 0 ? 0 : t.fields()[static_cast<size_t>(field)].len; }

// The fields of the line, header and card tables the pass reads.
struct LineFields {
  // An index is below zero when the table lacks that field, so ok() must be checked before any
  // index is used.
  explicit LineFields(xb::Table& t)
      : wyr(t.FieldIndex("WYR")), magazyn(t.FieldIndex("MAGAZYN")), rodzdok(t.FieldIndex("RODZDOK")),
        przyroz(t.FieldIndex("PRZYROZ")), nrdok(t.FieldIndex("NRDOK")), wyr1(t.FieldIndex("WYR1")),
        mag1(t.FieldIndex("MAG1")), pozycja(t.FieldIndex("POZYCJA")), sww(t.FieldIndex("SWW")),
        datad(t.FieldIndex("DATAD")), dataks(t.FieldIndex("DATAKS")), ilosc(t.FieldIndex("ILOSC")),
        cena(t.FieldIndex("CENA")) {}
  bool ok() const {
    for (int f : {wyr, magazyn, rodzdok, przyroz, nrdok, wyr1, mag1, pozycja, sww, datad, dataks, ilosc, cena}) {
      if (f < 0) return false;
    }
    return true;
  }
  // Field indexes valid only for the table this object was built from.
  int wyr, magazyn, rodzdok, przyroz, nrdok, wyr1, mag1, pozycja, sww, datad, dataks, ilosc, cena;
};

// The identity of a document as a table's key over those fields has it:
// each field fitted to `t`'s width of it.
class DocumentKey {
 public:
  // The widths follow the seven names in this order; Into and both Of overloads rely on the same
  // order.
  explicit DocumentKey(xb::Table& t) {
    for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1"})
      widths_.push_back(Width(t, t.FieldIndex(f)));
  }
  // False when any of the seven fields is absent from the table.
  bool ok() const {
    for (size_t w : widths_) {
      if (w == 0) return false;
    }
    return true;
  }
  // The key of the line's document; `wyr` stands for the line's own kind
  // of unit when given.
  std::string Of(xb::Table& lines, const LineFields& f, std::string_view wyr = {}) const {
    std::string key;
    Into(&key, lines, f, wyr);
    return key;
  }
  // The same into `key`, whose buffer a walk keeps from line to line.
  void Into(std::string* key, xb::Table& lines, const LineFields& f, std::string_view wyr = {}) const {
    // Same order as the widths; the line's own WYR bytes are used unless `wyr` is non-empty.
    const int from[] = {f.wyr, f.magazyn, f.rodzdok, f.przyroz, f.nrdok, f.wyr1, f.mag1};
    // Clearing keeps the capacity, so a walk reusing one string does not reallocate per line.
    key->clear();
    for (size_t i = 0; i < widths_.size(); ++i)
      AppendFitted(key, i == 0 && !wyr.empty() ? wyr : lines.FieldBytes(from[i]), widths_[i]);
  }
  // The same from a record of the lines without headers.
  std::string Of(xb::Table& found, std::string_view wyr) const {
    // The headerless work table has no WYR field, so this overload always takes the first key
    // field from `wyr` and looks the rest up by name.
    const char* names[] = {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1"};
    std::string key;
    for (size_t i = 0; i < widths_.size(); ++i) {
      AppendFitted(&key, i == 0 ? wyr : found.FieldBytes(found.FieldIndex(names[i])), widths_[i]);
    }
    return key;
  }

 private:
  std::vector<size_t> widths_;
};

// Null when no table is open in the area; callers check before use.
xb::Table* Area(shell::Session& s, int area) { return data::Areas(s).table(area); }

// Clears rows `from` to `to`, columns 1 to 78, through the check's Paint.
void ClearRows(shell::Session& s, CheckIo& io, int from, int to) {
  io.Paint([&](console::Screen& scr) { scr.Clear(from, 1, to, 78, s.Std(shell::C_S)); });
}

// --- the lists' rows on the screen

void ShowHeaderless(shell::Session& s, int row) {
  // Paints one row of the headerless list at screen row `row` from the current record; draws
  // nothing when the table is closed or at its end.
  xb::Table* t = Area(s, kHeaderlessArea);
  if (!t || t->Eof()) return;
  reports::WINDEVPOS(s, row, 1);
  reports::WINDEVOUT(s, t->Get("MAGAZYN").str());
  reports::WINDEVPOS(s, row, 5);
  // The document is shown as kind, direction, number and position run together.
  reports::WINDEVOUT(s, t->Get("RODZDOK").str() + t->Get("PRZYROZ").str() + t->Get("NRDOK").str() +
                            t->Get("POZYCJA").str());
  reports::WINDEVPOS(s, row, 23);
  reports::WINDEVOUT(s, t->Get("MAG1").str());
  reports::WINDEVPOS(s, row, 27);
  reports::WINDEVOUT(s, t->Get("SWW").str());
  reports::WINDEVPOS(s, row, 48);
  reports::WINDEVOUTPICT(s, t->Get("ILOSC"), kBrowseQuantity);
  reports::WINDEVPOS(s, row, 63);
  reports::WINDEVOUTPICT(s, t->Get("CENA"), kBrowsePrice);
}

// Same for the list of lines without a card; KOMENT holds the kind, direction and number the walk
// joined.
void ShowWithoutCard(shell::Session& s, int row) {
  xb::Table* t = Area(s, kNoCardArea);
  if (!t || t->Eof()) return;
  reports::WINDEVPOS(s, row, 1);
  reports::WINDEVOUT(s, t->Get("MAGAZYN").str());
  reports::WINDEVPOS(s, row, 7);
  reports::WINDEVOUT(s, t->Get("KOMENT").str());
  reports::WINDEVPOS(s, row, 18);
  reports::WINDEVOUT(s, t->Get("SWW").str());
  reports::WINDEVPOS(s, row, 39);
  reports::WINDEVOUTPICT(s, t->Get("ILOSC"), kBrowseQuantity);
  reports::WINDEVPOS(s, row, 55);
  reports::WINDEVOUTPICT(s, t->Get("CENA"), kBrowsePrice);
  reports::WINDEVPOS(s, row, 71);
  // NREK is the line's record number in the line table.
  reports::WINDEVOUT(s, Number(static_cast<uint64_t>(t->Get("NREK").num()), 8));
}

// Selects the area and goes to its first record, so the list window opens at the top; `name` is
// the work table's name.
void Browse(shell::Session& s, int area, const std::string& name, const std::string& heading) {
  data::Areas(s).Select(area);
  (void)Area(s, area)->GoTop();
  util::ListWindow window;
  window.top = 5;
  window.left = 1;
  window.bottom = 22;
  window.right = 78;
  window.name = name;
  window.frame = false;
  window.heading = heading;
  util::EWIDTAB(s, window);
}

// --- the pass

class Pass {
 public:
  // The month check is kept only for the turnover kind, whatever the caller asks.
  Pass(shell::Session& s, CheckIo& io, const CheckSpec& spec, DocumentFile kind, bool check_month)
      : s_(s), io_(io), spec_(spec), kind_(kind), k_(KindOf(kind)), check_month_(check_month && kind == DocumentFile::kTurnover) {}

  DocumentFilePass Run();

 private:
  bool Open();
  bool MakeWorkTables();
  // The walk; false when it was interrupted (every table closed).
  bool Walk();
  void Headerless(const LineFields& f, uint32_t recno);
  void Add(int area, const std::vector<std::pair<const char*, xb::Value>>& values);
  void ListHeaderless();
  void DeleteHeaderless();
  void ListWithoutCards();
  void ListOtherMonth();
  void Close(bool erase);

  shell::Session& s_;
  CheckIo& io_;
  const CheckSpec& spec_;
  DocumentFile kind_;
  Kind k_;
  bool check_month_;
  // Tables of the line, header and card areas, set by Open and not owned by the pass.
  xb::Table* lines_ = nullptr;
  xb::Table* headers_ = nullptr;
  xb::Table* cards_ = nullptr;
  // Width of SWW in the line table, used for the work tables and the report headings.
  int item_width_ = 0;
  // Counts of each kind of finding; they also decide whether each list is shown and make up the
  // result's total.
  uint64_t headerless_ = 0, without_card_ = 0, other_month_ = 0;
  DocumentFilePass result_;
};

// Opens the three tables; on any failure it closes those already opened, so nothing is left open.
bool Pass::Open() {
  if (!data::VELTOPEN(s_, k_.lines)) return false;
  if (!data::VELTOPEN(s_, k_.headers)) {
    data::VELTCLOSE(s_, k_.lines);
    return false;
  }
  if (!data::VELTOPEN(s_, kKm)) {
    data::VELTCLOSE(s_, k_.lines);
    data::VELTCLOSE(s_, k_.headers);
    return false;
  }
  lines_ = Area(s_, k_.lines);
  headers_ = Area(s_, k_.headers);
  cards_ = Area(s_, kKm);
  return true;
}

bool Pass::MakeWorkTables() {
  // The work tables take MAGAZYN's and SWW's widths from the line table, so copied bytes fit
  // unchanged.
  const int mag = data::OpenFieldWidth(s_, k_.lines, "MAGAZYN");
  item_width_ = data::OpenFieldWidth(s_, k_.lines, "SWW");
  const std::vector<data::FieldSpec> identity = {
      data::WorkField("MAGAZYN", 'C', mag), data::WorkField("RODZDOK", 'C', 2), data::WorkField("NRDOK", 'C', 10),
      data::WorkField("PRZYROZ", 'C', 1),   data::WorkField("WYR1", 'C', 1),    data::WorkField("MAG1", 'C', mag),
      data::WorkField("POZYCJA", 'C', 4),   data::WorkField("SWW", 'C', item_width_)};
  // The headerless and other-month tables share the identity fields and differ only in the values
  // appended after them.
  std::vector<data::FieldSpec> headerless = identity, other_month = identity;
  for (const data::FieldSpec& f : {data::WorkField("CENA", 'N', 17, 2), data::WorkField("ILOSC", 'N', 13, 3),
                                   data::WorkField("NREK", 'N', 10)})
    headerless.push_back(f);
  for (const data::FieldSpec& f : {data::WorkField("DATAD", 'D', 8), data::WorkField("DATAKS", 'C', 4),
                                   data::WorkField("NREK", 'N', 10)})
    other_month.push_back(f);
  const std::vector<data::FieldSpec> no_card = {
      data::WorkField("MAGAZYN", 'C', mag),      data::WorkField("SWW", 'C', item_width_),
      data::WorkField("KOMENT", 'C', 13),        data::WorkField("ILOSC", 'N', 14, 3),
      data::WorkField("CENA", 'N', 17, 2),       data::WorkField("PRZY_IL", 'N', 17, 2),
      data::WorkField("ROZ_IL", 'N', 17, 2),     data::WorkField("NREK", 'N', 10)};
  // Stops at the first table that cannot be made; Run then closes every open table.
  return data::MakeWorkTable(s_, kHeaderlessArea, "ROBOBR", "ROBOBR.DBF", headerless) &&
         data::MakeWorkTable(s_, kNoCardArea, "ROBKM", "ROBKM.DBF", no_card) &&
         data::MakeWorkTable(s_, kMonthArea, "ROBOBR1", "ROBOBR1.DBF", other_month);
}

// Appends a record to the work table in `area`, ignoring any Put that fails, then reselects the
// line area, which the walk relies on.
void Pass::Add(int area, const std::vector<std::pair<const char*, xb::Value>>& values) {
  data::WorkAreas& areas = data::Areas(s_);
  areas.Select(area);
  xb::Table* t = areas.table(area);
  // Nothing is added when the area has no table or the append fails.
  if (t && data::ADDRECALL(s_)) {
    for (const auto& [name, value] : values) (void)t->Put(name, value);
  }
  areas.Select(k_.lines);
}

// Raw field bytes, padding included, so copied identity fields keep their stored form.
xb::Value Bytes(xb::Table& t, int field) { return xb::Value::Char(std::string(t.FieldBytes(field))); }

// Records one headerless line in its work table and in the report; the first call also writes the
// section heading.
void Pass::Headerless(const LineFields& f, uint32_t recno) {
  xb::Table& l = *lines_;
  Add(kHeaderlessArea, {{"MAGAZYN", Bytes(l, f.magazyn)}, {"RODZDOK", Bytes(l, f.rodzdok)},
                        {"NRDOK", Bytes(l, f.nrdok)},     {"PRZYROZ", Bytes(l, f.przyroz)},
                        {"WYR1", Bytes(l, f.wyr1)},       {"MAG1", Bytes(l, f.mag1)},
                        {"POZYCJA", Bytes(l, f.pozycja)}, {"SWW", Bytes(l, f.sww)},
                        {"CENA", xb::Value::Num(l.GetNumber(f.cena))},
                        {"ILOSC", xb::Value::Num(l.GetNumber(f.ilosc))}, {"NREK", xb::Value::Num(recno)}});
  if (headerless_++ == 0) {
    io_.Report(Text("Pozycje bez nagłówków w zbiorze dokumentów ") + k_.shown);
    // "Sww" is padded so "Nr Rek" follows the item column: an SWW width of 20 puts 17 blanks after
    // it, and a width under 3 adds none.
    io_.Report(Text("Mag.Dokument       Poz. Sww") + std::string(static_cast<size_t>(std::max(0, item_width_ - 3)), ' ') +
               "Nr Rek");
  }
  io_.Report(std::string(l.FieldBytes(f.magazyn)) + " " + std::string(l.FieldBytes(f.rodzdok)) +
             std::string(l.FieldBytes(f.przyroz)) + " " + std::string(l.FieldBytes(f.nrdok)) + " " +
             std::string(l.FieldBytes(f.pozycja)) + " " + std::string(l.FieldBytes(f.sww)) + " " + Number(recno, 10));
}

bool Pass::Walk() {
  // The frame is painted once; per line only row 17 is rewritten.
  const console::Attr attr = s_.Std(shell::C_S);
  io_.Paint([&](console::Screen& scr) {
    scr.Clear(15, 1, 23, 78, attr);
    scr.Write(15, 5, Text("Sprawdzenie, czy wszystkie pozycje mają swoje nagłówki"), attr);
    scr.Write(16, 1, "Kontrolowana pozycja dokumentu:", attr);
  });
  xb::Table& l = *lines_;
  const LineFields f(l);
  const DocumentKey header_key(*headers_);
  const int card_mag = cards_->FieldIndex("MAGAZYN"), card_sww = cards_->FieldIndex("SWW");
  // Missing fields or indexes end the check before the walk. It still returns true, marked failed,
  // because the tables are open and Run must close them.
  if (!f.ok() || !header_key.ok() || card_mag < 0 || card_sww < 0 || !l.SetOrder(1).ok() ||
      !headers_->SetOrder(1).ok() || !cards_->SetOrder(1).ok()) {
    io_.Tell(Text("Kontrola nie została rozpoczęta.;;Brak pól lub indeksów zbiorów ") + k_.title + ", KM.");
    result_.failed = true;
    return true;
  }
  const size_t mag_w = Width(*cards_, card_mag), sww_w = Width(*cards_, card_sww);
  // First two characters of MKCMC, compared with the first two of DATAKS to find current-year
  // lines; when MKCMC is unset this is empty and no line gets the card check.
  const std::string year = s_.vars().Text("MKCMC", "").substr(0, 2);
  // In a batch run the stop key alone ends the walk; this question is asked only at the console.
  const shell::Question stop = {.id = "przerwac", .text = Text("Przerwać?"), .buttons = {"TAK", "NIE"},
                                .values = {"tak", "nie"}, .unattended = 1};

  data::Areas(s_).Select(k_.lines);
  TablePass pass(io_, l, k_.title);
  // Total for the progress display, taken before the walk.
  const uint64_t total = l.RecCount();
  uint64_t done = 0;
  // The lines of one document follow each other: its header is looked up
  // once, and so is the card of a run of lines of one item.
  // Their buffers are kept from line to line, as is the row shown.
  std::string document, card, key, shown;
  bool has_header = false, has_card = false;
  xb::Status failure;
  // TablePass drives the walk; its Finish result is combined with any seek failure below.
  for (bool more = pass.First(); more; more = pass.Next()) {
    const uint32_t recno = l.RecNo();
    if (check_month_) {
      const std::string_view dataks = l.FieldBytes(f.dataks), datad = l.FieldBytes(f.datad);
      // DATAD's stored bytes are YYYYMMDD, so characters 2 to 5 give YYMM. A line dated 20250314
      // with DATAKS 2503 passes, while 2504 is listed; a date shorter than 6 bytes is always
      // listed.
      if (datad.size() < 6 || dataks != datad.substr(2, 4)) {
        ++other_month_;
        Add(kMonthArea, {{"MAGAZYN", Bytes(l, f.magazyn)}, {"RODZDOK", Bytes(l, f.rodzdok)},
                         {"NRDOK", Bytes(l, f.nrdok)},     {"PRZYROZ", Bytes(l, f.przyroz)},
                         {"WYR1", Bytes(l, f.wyr1)},       {"MAG1", Bytes(l, f.mag1)},
                         {"POZYCJA", Bytes(l, f.pozycja)}, {"SWW", Bytes(l, f.sww)},
                         {"DATAD", l.Get(f.datad)},        {"DATAKS", Bytes(l, f.dataks)},
                         {"NREK", xb::Value::Num(recno)}});
      }
    }
    // The header key is rebuilt per line into a reused buffer; only a change of document leads to
    // a seek.
    header_key.Into(&key, l, f);
    if (key != document) {
      // A failing seek ends the walk; the failure is reported after Finish.
      if (failure = headers_->SeekRaw(key); !failure.ok()) break;
      has_header = headers_->Found();
      // Swapping keeps the key just sought as the current document without a copy.
      document.swap(key);
    }
    if (!has_header) Headerless(f, recno);
    // Only lines whose posting year matches are checked against cards.
    if (l.FieldBytes(f.dataks).substr(0, 2) == year) {
      const std::string_view item = l.FieldBytes(f.sww);
      // The card key is MAGAZYN and SWW fitted to the card table's widths: with widths 2 and 20,
      // store 01 and item X give "01X" followed by 19 blanks.
      key.clear();
      AppendFitted(&key, l.FieldBytes(f.magazyn), mag_w);
      AppendFitted(&key, item, sww_w);
      if (key != card) {
        // An item index longer than the cards' can have no card.
        has_card = false;
        // When the item's bytes beyond the card's SWW width are not all blank, no seek is made and
        // the line counts as without a card.
        if (BlankFrom(item, sww_w)) {
          if (failure = cards_->SeekRaw(key); !failure.ok()) break;
          has_card = cards_->Found();
        }
        // The key is remembered even without a seek, so a run of such lines is judged once.
        card.swap(key);
      }
      if (!has_card) {
        ++without_card_;
        Add(kNoCardArea, {{"MAGAZYN", Bytes(l, f.magazyn)}, {"SWW", Bytes(l, f.sww)},
                          {"KOMENT", xb::Value::Char(std::string(l.FieldBytes(f.rodzdok)) +
                                                     std::string(l.FieldBytes(f.przyroz)) +
                                                     std::string(l.FieldBytes(f.nrdok)))},
                          {"ILOSC", xb::Value::Num(l.GetNumber(f.ilosc))},
                          {"CENA", xb::Value::Num(l.GetNumber(f.cena))}, {"NREK", xb::Value::Num(recno)}});
      }
    }
    // The row is painted only through Step; its buffer is kept between lines.
    const bool esc = io_.Step(++done, total, [&](console::Screen& scr) {
      shown.assign("mag:").append(l.FieldBytes(f.magazyn)).append(" dok:").append(l.FieldBytes(f.rodzdok));
      shown.append(l.FieldBytes(f.przyroz)).append(l.FieldBytes(f.nrdok)).append(" poz:");
      shown.append(l.FieldBytes(f.pozycja)).append(" sww:").append(l.FieldBytes(f.sww)).append(" rek.");
      AppendNumber(&shown, recno, 10);
      scr.Write(17, 5, shown, attr);
    });
    // An answer of 1 stops the walk; any other answer continues it.
    if (esc && (!io_.interactive() || io_.Ask(stop) == 1)) {
      io_.Report("Przerwano!");
      // Every table and work area is closed here, so Run must not close them again after a false
      // return.
      data::DBCLOSEANY(s_);
      result_.interrupted = true;
      // Lines without a card count toward the total only for the turnover kind.
      result_.found = headerless_ + other_month_ + (kind_ == DocumentFile::kTurnover ? without_card_ : 0);
      return false;
    }
    // The line area is selected again after each step, as Add does, before the next line is read.
    data::Areas(s_).Select(k_.lines);
  }
  const PassEnd end = pass.Finish();
  if (!failure.ok()) {
    io_.Report(Text("Kontrola nie została zakończona: ") + data::ReasonText(failure));
    io_.Tell(Text("Kontrola nie została zakończona.;;") + data::ReasonText(failure));
  }
  // A failure from a seek or from the pass marks the result failed, which keeps Run from listing
  // findings.
  result_.failed = !failure.ok() || end == PassEnd::kFailed;
  return true;
}

// With no findings, the operator is told every line has a header, and the empty list is still
// handed to BrowseList with nothing to draw.
void Pass::ListHeaderless() {
  xb::Table* t = Area(s_, kHeaderlessArea);
  const std::string where = Text("Pozycje bez nagłówków w zbiorze dokumentów ") + k_.shown;
  if (headerless_ == 0) {
    const std::string all = Text("Wszystkie pozycje mają nagłówki w zbiorze dokumentów ") + k_.shown;
    io_.Tell(all, {}, false);
    io_.Report(all);
    io_.BrowseList(std::string("bez-naglowka-") + k_.list, *t, [] {});
    return;
  }
  const console::Attr attr = s_.Std(shell::C_S);
  data::Areas(s_).Select(kHeaderlessArea);
  (void)t->GoTop();
  io_.BrowseList(std::string("bez-naglowka-") + k_.list, *t, [&] {
    // Row 3 carries the list's title and the Esc hint while the window is open.
    s_.screen().Clear(3, 0, 3, s_.screen().last_col(), attr);
    s_.screen().Write(3, 0, where + " Dalej->Esc", attr);
    Browse(s_, kHeaderlessArea, "ROBOBR",
           "MAG.DOKUMENT     POZ.MAG1 INDEKS                         ILOSC           CENA");
  });
  // The question keeps the spec's id, buttons and unattended answer; only its text is replaced
  // with the count and what deleting means.
  shell::Question ask = spec_.question("skasowac-pozycje");
  ask.text = Text("Ilość pozycji bez nagłówków w zbiorze dokumentów ") + k_.shown + ":" + Number(headerless_, 3) +
             Text(";Po dopisaniu nagłówka pozycje te będą widoczne w systemie MZ") +
             (kind_ == DocumentFile::kWorking
                  ? std::string(";")
                  : Text(";ale będą traktowane jak dokumenty, które wpłynęły na stan kartoteki")) +
             Text(";Można je teraz skasować bez zmian na kartotekach,") + Text("; czyli tak jakby ich nigdy nie było") +
             Text(";Skasować teraz?");
  // Lines are deleted only on an answer of 1; any other answer leaves them.
  if (io_.Ask(ask) == 1) DeleteHeaderless();
}

// Every line of a document without header, found again by its document:
// the first line left of the document is deleted for each line listed.
// A document that got its header since the walk keeps its lines.
void Pass::DeleteHeaderless() {
  // Without a repair run nothing is deleted.
  std::unique_ptr<RepairRun> run = RepairRun::Open(s_, io_, "OBROTKI");
  if (!run) return;
  xb::Table& l = *lines_;
  xb::Table& found = *Area(s_, kHeaderlessArea);
  const LineFields f(l);
  const DocumentKey line_key(l), header_key(*headers_);
  // Counts down for each deleted line; whatever is left is reported as not deleted.
  uint64_t left = headerless_;
  // A dry run deletes nothing: what it would have deleted is passed over.
  std::set<uint32_t> gone;
  xb::Status st;
  for (st = found.GoTop(); st.ok() && !found.Eof(); st = found.Skip(1)) {
    if (found.Deleted()) continue;
    // Keys built from the headerless table take "M" in the first field, since that table stores no
    // WYR.
    const std::string prefix = line_key.Of(found, "M");
    // A seek failure ends the loop and is passed to run->Failed.
    if (st = headers_->SeekRaw(header_key.Of(found, "M")); !st.ok()) break;
    // A header found now means the document got one after the walk, so its lines stay.
    if (headers_->Found()) continue;
    data::Areas(s_).Select(k_.lines);
    if (st = l.SeekRaw(prefix); !st.ok()) break;
    // Skips lines of the same document already in `gone`, so each listed line matches a different
    // record.
    while (l.Found() && !l.Eof() && gone.count(l.RecNo()) && line_key.Of(l, f) == prefix) {
      if (st = l.Skip(1); !st.ok()) break;
    }
    if (!st.ok()) break;
    // No line of this document is left to delete.
    if (!l.Found() || l.Eof() || line_key.Of(l, f) != prefix) continue;
    const uint32_t recno = l.RecNo();
    // The line counts as deleted only when the repair run returns true.
    xb::Result<bool> deleted = run->Delete(l, recno);
    if (!deleted.ok()) {
      st = deleted.status();
      break;
    }
    if (*deleted) {
      gone.insert(recno);
      --left;
    }
  }
  // A loop failure is recorded before Finish; a Finish failure is recorded only when the loop had
  // none.
  if (!st.ok()) run->Failed(st);
  const xb::Status finished = run->Finish(Text("Kasowanie pozycji bez nagłówków"));
  if (!finished.ok() && st.ok()) run->Failed(finished);
  // A dry run reports no counts.
  if (run->dry_run()) return;
  if (left == 0) {
    const std::string all = "Skasowano wszystkie rekordy";
    io_.Report(all);
    io_.Tell(all, {}, false);
  } else {
    // For example, 3 lines listed and 2 deleted shows "  1".
    io_.Tell(Text("Nie skasowano :") + Number(left, 3) + Text("rekordów"), {}, false);
  }
}

// Only the turnover kind lists lines without cards.
void Pass::ListWithoutCards() {
  if (kind_ != DocumentFile::kTurnover) return;
  xb::Table* t = Area(s_, kNoCardArea);
  const std::string list = std::string("bez-kartoteki-") + k_.list;
  // An empty list is still handed to BrowseList.
  if (without_card_ == 0) {
    io_.BrowseList(list, *t, [] {});
    return;
  }
  io_.Tell(Text("Są pozycje z bieżącego roku, które nie mają swoich kartotek;jest ich:") + Number(without_card_, 6), {},
           false);
  io_.Report(Text("Pozycje z bieżącego roku, które nie mają swoich kartotek"));
  std::string sww = "Sww";
  // The item heading is padded to the item width, at least 3 columns.
  sww.resize(static_cast<size_t>(std::max(3, item_width_)), ' ');
  char amounts[32];
  // Quantity and price headings are right-aligned in 12 and 11 columns.
  std::snprintf(amounts, sizeof amounts, "%12s%11s", Text("Ilość").c_str(), "Cena");
  io_.Report(Text("Mag.") + sww + " Dokument     " + amounts + "   Nr rek.");
  // Every record goes to the report before the browse; a failing Skip ends the listing.
  for (xb::Status st = t->GoTop(); st.ok() && !t->Eof(); st = t->Skip(1)) {
    io_.Report(t->Get("MAGAZYN").str() + " " + t->Get("SWW").str() + " " + t->Get("KOMENT").str() + " " +
               shell::Transform(t->Get("ILOSC"), "99,999.9999") + " " + shell::Transform(t->Get("CENA"), "999,999.99") +
               Number(static_cast<uint64_t>(t->Get("NREK").num()), 10));
  }
  const console::Attr attr = s_.Std(shell::C_S);
  data::Areas(s_).Select(kNoCardArea);
  (void)t->GoTop();
  io_.BrowseList(list, *t, [&] {
    s_.screen().Clear(3, 0, 3, s_.screen().last_col(), attr);
    s_.screen().Write(3, 0, Text("Pozycje bez Kartoteki w zbiorze obrotów"), attr);
    Browse(s_, kNoCardArea, "ROBKM",
           Text("MAG.  DOKUMENT  INDEKS                        ILOŚĆ            CENA    REK.") + "OBRP");
  });
}

// Lists lines whose posting month differs from the document date, only when the month check ran.
void Pass::ListOtherMonth() {
  if (!check_month_) return;
  xb::Table* t = Area(s_, kMonthArea);
  const std::string list = std::string("miesiac-") + k_.list;
  if (other_month_ > 0) {
    io_.Tell(Text("M-c blokowania inny niż data dokumentu;jest w ") + Number(other_month_, 6) + Text(" pozycjach"), {},
             false);
    io_.Report(Text("Pozycje z bieżącego roku, które mają m-c blokowania inny niż data dokumentu"));
    std::string item = "Indeks";
    item.resize(static_cast<size_t>(std::max(6, item_width_)), ' ');
    io_.Report(Text("Mag.Dokument     Data     Mks  ") + item + Text(" Poz.   Nr rek."));
    for (xb::Status st = t->GoTop(); st.ok() && !t->Eof(); st = t->Skip(1)) {
      io_.Report(t->Get("MAGAZYN").str() + " " + t->Get("RODZDOK").str() + t->Get("NRDOK").str() +
                 t->Get("PRZYROZ").str() + xb::Dtoc(t->Get("DATAD").date(), xb::GetSettings()) + " " +
                 t->Get("DATAKS").str() + " " + t->Get("SWW").str() + " " + t->Get("POZYCJA").str() + " " +
                 Number(static_cast<uint64_t>(t->Get("NREK").num()), 10));
    }
  }
  // The list is handed to BrowseList even when empty.
  io_.BrowseList(list, *t, [] {});
}

// Closes the three tables and the three work areas. With `erase`, the work tables' files are
// removed too, then rows 15 to 23 are cleared.
void Pass::Close(bool erase) {
  data::VELTCLOSE(s_, k_.lines);
  data::VELTCLOSE(s_, k_.headers);
  data::VELTCLOSE(s_, kKm);
  data::WorkAreas& areas = data::Areas(s_);
  for (int area : {kHeaderlessArea, kNoCardArea, kMonthArea}) (void)areas.Close(area);
  if (erase) {
    for (const char* name : {"ROBOBR", "ROBKM", "ROBOBR1"})
      (void)data::EraseWorkTable(s_, name, std::string(name) + ".DBF");
  }
  ClearRows(s_, io_, 15, 23);
}

DocumentFilePass Pass::Run() {
  shell::Procedure proc(s_, "OBROTKI", __LINE__);
  io_.Paint([&](console::Screen&) { shell::RAMA0(s_, std::string("Kontrola ") + k_.title); });
  io_.Tell(Text("Funkcja sprawdza, czy wszystkie pozycje mają swoje nagłówki;oraz czy pozycje z bieżącego roku mają "
                "kartoteki magazynowe"),
           {}, false);
  // When Open fails, `ran` stays false and nothing is left open.
  if (!Open()) return result_;
  if (!MakeWorkTables()) {
    data::DBCLOSEANY(s_);
    result_.failed = true;
    return result_;
  }
  result_.ran = true;
  // A false Walk means the pass was interrupted, with every table already closed.
  if (!Walk()) return result_;
  if (result_.failed) {
    // The findings of a pass cut short are not listed: a short list would
    // read as the whole one.
    Close(true);
    return result_;
  }
  ListHeaderless();
  ListWithoutCards();
  ListOtherMonth();
  // The without-card count is added only for the turnover kind, the only kind whose list is shown.
  result_.found = headerless_ + other_month_ + (kind_ == DocumentFile::kTurnover ? without_card_ : 0);
  Close(true);
  return result_;
}

}  // namespace
}  // namespace document_files

// `unattended` is 2, the second button, so an unattended run keeps the lines unless answered
// otherwise.
shell::Question DeleteHeaderlessQuestion() {
  return {.id = "skasowac-pozycje",
          .text = console::Text("Ilość pozycji bez nagłówków w zbiorze dokumentów;Skasować teraz?"),
          .buttons = {"Tak", "Nie"},
          .values = {"tak", "nie"},
          .unattended = 2};
}

// Runs one pass of the given kind; `check_month` has effect only for kTurnover.
DocumentFilePass OBROTKI(shell::Session& session, CheckIo& io, const CheckSpec& spec, DocumentFile kind,
                         bool check_month) {
  document_files::Pass pass(session, io, spec, kind, check_month);
  return pass.Run();
}

namespace document_files {
namespace {

// Declared ahead because RunDocumentFiles uses the spec, and the spec names RunDocumentFiles as
// its run.
const CheckSpec& Spec();

// Failure outranks findings, and findings outrank an interruption: 4 found with `stopped` true
// gives kFound.
Outcome Finish(uint64_t found, bool stopped, bool failed) {
  if (failed) return Outcome::kFailed;
  if (found > 0) return Outcome::kFound;
  return stopped ? Outcome::kStopped : Outcome::kNothingFound;
}

Outcome RunDocumentFiles(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "SPOJOBROT", __LINE__);
  reports::OTW_RAPORT(s, true);
  io.Report(Text("*Kontrola spójności zbiorów dokumentów"));
  // The working pass never checks months.
  const DocumentFilePass working = OBROTKI(s, io, Spec(), DocumentFile::kWorking, false);

  bool check_month = false;
  const std::vector<const shell::Question*> questions = {&Spec().question("miesiac")};
  // Options either applies answers to the listed questions through the callback, where answer 1
  // sets check_month, or runs the form; at the console it only calls the menu.
  const bool go_on = io.Options(
      questions, [&](size_t, int answer) { check_month = answer == 1; },
      [&] {
        std::vector<shell::Field> form = {
            shell::CHECKBOX(shell::Bind(check_month), Text(" kontrolować datę dokumentu z m-cem blokowania ")),
            shell::BUTTONOK(), shell::BUTTONCANCEL()};
        // MYALERT returning 0 counts as cancel.
        return shell::MYALERT(s, "", form) != 0;
      });
  // A cancel skips the turnover pass; the working findings still decide the outcome.
  if (!go_on) return Finish(working.found, true, working.failed);

  const DocumentFilePass turnover = OBROTKI(s, io, Spec(), DocumentFile::kTurnover, check_month);
  io.Report(Text("*Koniec kontroli zbiorów dokumentów"));
  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) { scr.Clear(3, 0, 24, scr.last_col(), attr); });
  io.Tell("Koniec kontroli", {}, false);
  // The report is shown only at the console.
  if (io.interactive()) reports::WYDRAP1(s);
  return Finish(working.found + turnover.found, working.interrupted || turnover.interrupted,
                working.failed || turnover.failed);
}

const CheckSpec& Spec() {
  // Built once, on first use.
  static const CheckSpec spec = [] {
    CheckSpec c;
    c.name = "dokumenty";
    c.menu_path = {"1 Funkcje kontrolne", console::Text("B Kontrola zbiorów obrotów")};
    c.procedure = "OBR_KONTR";
    c.repair = true;
    c.summary =
        "document lines (DOKP, OBRP) without headers or stock cards, or of another posting month; "
        "lines without headers deleted when answered skasowac-pozycje=tak";
    // The ids "miesiac" and "skasowac-pozycje" are the ones RunDocumentFiles and ListHeaderless
    // look up with question().
    c.questions = {{.id = "miesiac",
                    .text = console::Text("kontrolować datę dokumentu z m-cem blokowania"),
                    .buttons = {"Tak", "Nie"},
                    .values = {"tak", "nie"},
                    .unattended = 2},
                   DeleteHeaderlessQuestion()};
    c.run = RunDocumentFiles;
    return c;
  }();
  return spec;
}

}  // namespace
}  // namespace document_files

CheckSpec DocumentFilesCheck() { return document_files::Spec(); }

// The outcome is ignored when the check is run from the menu.
void OBR_KONTR(shell::Session& session) { (void)RunFromMenu(session, document_files::Spec()); }

void ConnectDocumentFiles(shell::Session& session) {
  shell::Callbacks& cb = session.callbacks();
  // Both names start the check the same way the menu item does.
  for (const char* name : {"OBR_KONTR", "SPOJOBROT"}) {
    cb.Register(name, [](shell::Session& s, std::vector<xb::Value>&) {
      OBR_KONTR(s);
      return xb::Value();
    });
  }
  // Row painters for the two browsed lists, named DS_ plus the work table name given to Browse;
  // the first argument must be a number, the screen row, or nothing is drawn.
  cb.Register("DS_ROBOBR", [](shell::Session& s, std::vector<xb::Value>& args) {
    if (!args.empty() && args[0].is_num()) document_files::ShowHeaderless(s, static_cast<int>(args[0].num()));
    return xb::Value();
  });
  cb.Register("DS_ROBKM", [](shell::Session& s, std::vector<xb::Value>& args) {
    if (!args.empty() && args[0].is_num()) document_files::ShowWithoutCard(s, static_cast<int>(args[0].num()));
    return xb::Value();
  });
}

}  // namespace checks

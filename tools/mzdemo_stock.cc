// The warehouse data set of the demo: items in three warehouses, a quarter
// of documents (receipts, issues and two-sided transfers) booked into the
// stock cards, delivery specifications kept lot by lot (and archived at the
// year's end under "pamietaj"), last year's archive, and then the planted
// faults.
//
// Quantities are whole numbers and every price of an item is the item's one
// price, so a line's value ILOSC x CENA is exact in cents and every total
// can be held in integers: the consistent part is consistent to the cent.
#include <cstdio>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "tools/mzdemo.h"
#include "xbase/cp852.h"
#include "xbase/dates.h"

namespace mzdemo {

namespace {

// The demo's year: the quarter's documents fall in kYear, last year's archive in kYear - 1, and
// the opening lots are dated its first day.
constexpr int kYear = 2025;
// Receive and Issue index rec and iss by the single month digit of a posting month, so kMonths
// must stay between 1 and 9; the arrays hold kMonths + 1 slots with slot 0 unused.
constexpr int kMonths = 3;              // the warehouse month is the last one
// Must be what MonthCode gives for a date in month kMonths of kYear: the planted lines are posted
// under it, and DUPLIKAT names its ilm rule only when a line's DATAKS equals it.
constexpr const char* kMonth = "2503";  // MKCMC of the data set
// A warehouse is an index 0..2 into this array everywhere. Its code opens every numbering key, so
// each code must stay three characters for WriteRegisters to cut the keys apart.
const char* const kWarehouses[] = {"001", "002", "003"};
// Names for the JORG register, in the same order as kWarehouses.
const char* const kWarehouseNames[] = {"Magazyn główny", "Magazyn Kraków", "Magazyn hurtowy"};

// Ch stores the bytes as given, Pl converts UTF-8 text to code page 852, Money turns integer cents
// into an amount (12345 gives 123.45), and Qty stores a whole quantity.
xb::Value Ch(std::string_view s) { return xb::Value::Char(std::string(s)); }
xb::Value Pl(std::string_view utf8) { return xb::Value::Char(xb::cp852::FromUtf8(utf8)); }
xb::Value Num(double n) { return xb::Value::Num(n); }
xb::Value Money(int64_t cents) { return xb::Value::Num(static_cast<double>(cents) / 100.0); }
xb::Value Qty(int64_t q) { return xb::Value::Num(static_cast<double>(q)); }

// Two-digit year, then the running number in seven digits: yy 25 and n 42 give "25/0000042".
std::string DocNumber(int yy, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%07d", yy, n);
  return b;
}
// A line position right-aligned in four characters, so 3 becomes "   3". The same text goes into
// POZYCJA, into the lots' POZYCJA and into the fault keys.
std::string Pos(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%4d", n);
  return b;
}
// A delivery lot's order key: the date of the delivery in three characters
// (the year as the character 1942 places on, the month "1".."9", "A".."C",
// the day "A".."O", "a".."p") and the card's running number of its lots.
std::string Lot(int32_t julian, int n) {
  int y, m, d;
  xb::YmdFromJulian(julian, &y, &m, &d);
  char b[16];
  // Traced: the 5th of month 3 of 2025 with n 7 gives the character 2025 - 1942 = 83 ('S'), then
  // '3', 'E' and "007", so "S3E007". Past 999, n % 1000 wraps to the same three digits.
  std::snprintf(b, sizeof b, "%c%c%c%03d", static_cast<char>(y - 1942), "123456789ABC"[m - 1],
                "ABCDEFGHIJKLMNOabcdefghijklmnop"[d - 1], n % 1000);
  return b;
}
// YYMM: a date in month 3 of 2025 gives "2503". Receive and Issue read its fourth character as the
// month slot.
std::string MonthCode(int32_t julian) {
  int y, m, d;
  xb::YmdFromJulian(julian, &y, &m, &d);
  char b[8];
  std::snprintf(b, sizeof b, "%02d%02d", y % 100, m);
  return b;
}

// sww is "T" plus six digits from MakeItems. card[w] is the index into cards_ of the item's card
// in warehouse w, or -1 when it has none there.
struct Item {
  std::string sww;
  std::string name;  // UTF-8
  int64_t price = 0;  // cents
  int card[3] = {-1, -1, -1};
};

// One delivery lot of a card. nrkol is its Lot key, qty what is left of it, and rodzdok, nrdok and
// pozycja name the receipt that brought it ("BO" for the opening balance).
struct LotRec {
  std::string nrkol;
  int64_t qty = 0;
  std::string rodzdok, nrdok, pozycja;
  // Added to the card's price in the lot's purchase price (a fault).
  int64_t price_delta = 0;
};

struct Card {
  int item = 0;
  int wh = 0;
  int64_t start = 0;  // stock at the start of the year
  // The running balance. Every issue in Document and the transfer issues stop at what the card
  // holds, so only the STAN_UJEMNY issue takes it below zero.
  int64_t stock = 0;
  int64_t rec[kMonths + 1] = {}, iss[kMonths + 1] = {};  // quantities by posting month
  // The latest receipt and issue dates. When a date is 0, WriteCards leaves DATAPRZY or DATAROZ
  // unset.
  int32_t last_in = 0, last_out = 0;
  // Oldest first: Receive appends at the back and Issue uses up from the front.
  std::deque<LotRec> lots;
  // The next number handed to Lot. The opening lot takes 1.
  int next_lot = 1;
  // The last lot the issues used up.
  std::optional<LotRec> spent;
  // Stored fields the faults change.
  int64_t stock_delta = 0, value_delta = 0, price_delta = 0;
  // The card's lots are left out of the specification (a fault).
  bool no_lots = false;
  // Receipts and issues of the month and of the year, in that order.
  int64_t turnover_delta[4] = {};
};

// qty is in pieces and price in cents. nrkol is the lot the line names; it is empty when the line
// was not booked or the card had no lot to start from.
struct Line {
  int wh = 0;
  std::string rodzdok, przyroz, nrdok, mag1;
  int poz = 0;
  int item = 0;
  int32_t datad = 0;
  std::string dataks;
  int64_t qty = 0, price = 0;
  std::string nrkol;
};

// value is the sum of qty × price over the document's lines in cents, written as WARTFAKT. mag1 is
// the other warehouse of a transfer and is empty otherwise.
struct Header {
  int wh = 0;
  std::string rodzdok, przyroz, nrdok, mag1;
  int32_t datad = 0;
  std::string dataks, opis, nrfaktury;
  int64_t value = 0;
};

// Writes turnover headers and lines, with the line fields looked up once.
class DocWriter {
 public:
  // ix_ is filled in this field order, and Write(Line) builds its values in the same order, so the
  // two lists must change together. A field the lines table lacks gets -1 and is skipped.
  DocWriter(xb::Table* headers, xb::Table* lines) : h_(headers), l_(lines) {
    for (const char* f : {"WYR", "MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1", "POZYCJA", "SWW",
                          "DATAD", "DATAKS", "ILOSC", "CENA", "CENA1", "NRKOL", "JEDNW", "PRZEL_JM", "RODZOP"}) {
      ix_.push_back(l_->FieldIndex(f));
    }
  }
  // Counts lines only, never headers, across every document this writer writes. Run and Document
  // measure progress and the room left against opt_.lines with it.
  int64_t written = 0;

  // Appends a record and fills it. When a Put fails it returns false at once, leaving the appended
  // record partly filled and uncounted.
  bool Write(const Line& x, const std::vector<Item>& items) {
    if (!l_->Append().ok()) return false;
    // WYR1 is "M" only for a transfer line that names MAG1. CENA and CENA1 both carry the item
    // price, and RODZOP joins the kind and the sign, e.g. "PZ+".
    const xb::Value v[] = {Ch("M"),         Ch(kWarehouses[x.wh]), Ch(x.rodzdok),  Ch(x.przyroz),
                           Ch(x.nrdok),     Ch(x.mag1.empty() ? "" : "M"), Ch(x.mag1), Ch(Pos(x.poz)),
                           Ch(items[x.item].sww), xb::Value::Date(x.datad), Ch(x.dataks), Qty(x.qty),
                           Money(x.price),  Money(x.price),       Ch(x.nrkol),    Ch("szt"),
                           Num(1),          Ch(x.rodzdok + x.przyroz)};
    for (size_t i = 0; i < ix_.size(); ++i) {
      if (ix_[i] >= 0 && !l_->Put(ix_[i], v[i]).ok()) return false;
    }
    ++written;
    return true;
  }

  bool Write(const Header& x) {
    if (!h_->Append().ok()) return false;
    // The chain stops at the first Put that fails.
    bool ok = h_->Put("WYR", Ch("M")).ok() && h_->Put("MAGAZYN", Ch(kWarehouses[x.wh])).ok() &&
              h_->Put("RODZDOK", Ch(x.rodzdok)).ok() && h_->Put("PRZYROZ", Ch(x.przyroz)).ok() &&
              h_->Put("NRDOK", Ch(x.nrdok)).ok() && h_->Put("WYR1", Ch(x.mag1.empty() ? "" : "M")).ok() &&
              h_->Put("MAG1", Ch(x.mag1)).ok() && h_->Put("DATAD", xb::Value::Date(x.datad)).ok() &&
              h_->Put("DATAKS", Ch(x.dataks)).ok() && h_->Put("OPIS", Pl(x.opis)).ok() &&
              h_->Put("NRFAKTURY", Ch(x.nrfaktury)).ok() && h_->Put("WARTFAKT", Money(x.value)).ok();
    // Only issues (WZ) name a recipient: the first 15 bytes of the UTF-8 description, taken before
    // conversion.
    if (ok && x.rodzdok == "WZ") ok = h_->Put("ODBIORCA", Pl(x.opis.substr(0, 15))).ok();
    return ok;
  }

 private:
  xb::Table* h_;
  xb::Table* l_;
  std::vector<int> ix_;
};

const char* const kNouns[] = {"Śruba", "Nakrętka", "Podkładka", "Wkręt", "Kołek", "Zawias", "Uszczelka",
                              "Łożysko", "Sprężyna", "Zaślepka", "Klej", "Farba", "Taśma", "Rękawice"};
const char* const kKinds[] = {"stalowa", "ocynkowana", "mosiężna", "nierdzewna", "żółta", "czarna", "biała"};
const char* const kCustomers[] = {"Budmex Łódź", "Żuraw Sp. j.", "Hurt-Pol Gdańsk", "Kowalski i syn",
                                  "Świętokrzyska Spółdzielnia", "Zakład Ślusarski"};
const char* const kSuppliers[] = {"Metalex", "Stalprodukt", "Śrubex", "Polchem"};

// Lines count per document and the planted faults need the state of the
// whole quarter; the generator keeps it here.
class Generator {
 public:
  // Every draw comes from rng_, seeded with o.seed, so the same options give the same data set as
  // long as the calls run in the same order. opt_ is a reference, so the Options must outlive the
  // Generator.
  Generator(const Options& o, const std::string& dir, const std::string& arch)
      : opt_(o), rng_(o.seed), dir_(dir), arch_(arch) {}

  bool Run(std::vector<std::string>* faults, std::string* error);

 private:
  void MakeItems();
  // A series key is the three-character warehouse code, the two-letter kind and the sign, e.g.
  // "001PZ+". Each call returns the series' next number, starting at 1.
  int NextNumber(int wh, const std::string& rodz, const std::string& sign) {
    return ++numbers_[std::string(kWarehouses[wh]) + rodz + sign];
  }
  // Books a receipt or an issue into the card and returns the lot the line names.
  std::string Receive(Card& c, int64_t qty, int32_t date, const std::string& month, const Line& l);
  std::string Issue(Card& c, int64_t qty, int32_t date, const std::string& month);
  // Every warehouse has at least item 0's card, because MakeItems gives index 0 a card in all
  // three, so by_wh_[wh] is never empty here.
  int RandomCard(int wh) { return by_wh_[wh][rng_.Range(0, by_wh_[wh].size() - 1)]; }
  bool Document(int32_t date, std::string* error);
  bool Fault(std::vector<std::string>* faults, std::string* error);
  bool WriteCards(std::string* error);
  bool WriteLotArchive(std::string* error);
  bool WriteArchive(std::string* error);
  bool WriteRegisters(std::string* error);
  std::string CardKey(const Card& c) const {
    return std::string(kWarehouses[c.wh]) + "/" + items_[c.item].sww;
  }
  // A document's key in the notes, e.g. "001/PZ+/25/0000042".
  static std::string DocKey(const Header& h) { return std::string(kWarehouses[h.wh]) + "/" + h.rodzdok + h.przyroz + "/" + h.nrdok; }

  const Options& opt_;
  Rng rng_;
  std::string dir_, arch_;
  std::vector<Item> items_;
  std::vector<Card> cards_;
  std::vector<int> by_wh_[3];
  std::map<std::string, int> numbers_;
  // The quarter's document headers and lines. out_ writes into them, and Fault adds to them
  // through the same writer.
  std::unique_ptr<xb::Table> ob_, obp_;
  std::unique_ptr<DocWriter> out_;
  // Built from opt_.lines. This works only because opt_ is declared above it and so is initialized
  // first.
  TransferFaults transfers_{opt_.lines};
  // Once the line count reaches this, the first non-transfer line written is copied into dup_ and
  // have_dup_ turns true. Fault then writes it a second time.
  int64_t dup_at_ = -1;
  Line dup_;
  // Per item, the amount added to the product card's STANAKT (KP_SUMA). Run sizes it before Fault
  // fills it.
  std::vector<int64_t> kc_delta_;
  bool have_dup_ = false;
  // Lots of an item in a warehouse where it has no card: warehouse, item.
  std::vector<std::pair<int, int>> orphan_lots_;
};

void Generator::MakeItems() {
  // At least one item, even when opt_.cards is 0 or negative.
  const int n = std::max(1, opt_.cards);
  items_.resize(n);
  for (int i = 0; i < n; ++i) {
    Item& it = items_[i];
    char b[16];
    std::snprintf(b, sizeof b, "T%06d", i + 1);
    it.sww = b;
    it.name = std::string(kNouns[rng_.Range(0, std::size(kNouns) - 1)]) + " " +
              kKinds[rng_.Range(0, std::size(kKinds) - 1)] + " " + std::to_string(rng_.Range(1, 99));
    it.price = rng_.Range(50, 50000);
    // Warehouse 0 gets every item, warehouse 1 the even indexes and warehouse 2 the multiples of
    // 3. So index 0 has three cards, 1 has one, 2 has two and 3 has two.
    for (int w = 0; w < 3; ++w) {
      if (w == 1 && i % 2 != 0) continue;
      if (w == 2 && i % 3 != 0) continue;
      Card c;
      c.item = i;
      c.wh = w;
      // About one card in five (Range(0, 4) == 0) starts empty. The rest start with 1..300 pieces,
      // held in one "BO" lot dated the year's first day.
      c.start = rng_.Range(0, 4) == 0 ? 0 : rng_.Range(1, 300);
      c.stock = c.start;
      if (c.start > 0) c.lots.push_back({Lot(xb::JulianFromYmd(kYear, 1, 1), c.next_lot++), c.start, "BO", "", ""});
      it.card[w] = static_cast<int>(cards_.size());
      // by_wh_ lists each warehouse's card indexes for RandomCard.
      by_wh_[w].push_back(it.card[w]);
      cards_.push_back(std::move(c));
    }
  }
}

std::string Generator::Receive(Card& c, int64_t qty, int32_t date, const std::string& month, const Line& l) {
  // month must come from MonthCode for a month of kYear up to kMonths; its last digit picks the
  // slot of rec.
  const int m = month[3] - '0';
  c.rec[m] += qty;
  c.stock += qty;
  c.last_in = std::max(c.last_in, date);
  // The new lot carries the line's kind, number and position, so a specification line points back
  // at the receipt that brought it.
  c.lots.push_back({Lot(date, c.next_lot++), qty, l.rodzdok, l.nrdok, Pos(l.poz)});
  return c.lots.back().nrkol;
}

std::string Generator::Issue(Card& c, int64_t qty, int32_t date, const std::string& month) {
  const int m = month[3] - '0';
  c.iss[m] += qty;
  c.stock -= qty;
  c.last_out = std::max(c.last_out, date);
  // The lot named is the one the issue starts from, read before any lot is used up. It is empty
  // when the card has no lots.
  const std::string first = c.lots.empty() ? std::string() : c.lots.front().nrkol;
  int64_t left = qty;
  // First in, first out: each lot that reaches zero is copied into spent and removed. If qty
  // exceeds all the lots, the loop ends with the lots gone, and the rest only lowers stock.
  while (left > 0 && !c.lots.empty()) {
    LotRec& lot = c.lots.front();
    const int64_t take = std::min(left, lot.qty);
    lot.qty -= take;
    left -= take;
    if (lot.qty == 0) {
      c.spent = lot;
      c.lots.pop_front();
    }
  }
  return first;
}

bool Generator::Document(int32_t date, std::string* error) {
  const std::string month = MonthCode(date);
  // 0..44 gives a receipt (PZ), 45..89 an issue (WZ) and 90..99 a transfer (MM).
  const int kind = static_cast<int>(rng_.Range(0, 99));
  const int64_t room = opt_.lines - out_->written;
  // 1 to 8 lines, capped by the lines still to write. For a transfer this caps n, and half of n
  // sets the size of each half.
  const int n = static_cast<int>(std::min<int64_t>(rng_.Range(1, 8), room));
  Header h;
  h.datad = date;
  h.dataks = month;
  std::vector<Line> lines;
  // The lambda reads h by reference, so call it only after h's kind, sign, number and mag1 are
  // set. poz counts the lines already kept, plus one.
  auto line = [&](int wh, int item, int64_t qty) {
    Line l;
    l.wh = wh;
    l.rodzdok = h.rodzdok;
    l.przyroz = h.przyroz;
    l.nrdok = h.nrdok;
    l.mag1 = h.mag1;
    l.poz = static_cast<int>(lines.size()) + 1;
    l.item = item;
    l.datad = date;
    l.dataks = month;
    l.qty = qty;
    l.price = items_[item].price;
    return l;
  };
  if (kind < 90) {
    const bool receipt = kind < 45;
    h.wh = static_cast<int>(rng_.Range(0, 2));
    h.rodzdok = receipt ? "PZ" : "WZ";
    h.przyroz = receipt ? "+" : "-";
    h.nrdok = DocNumber(kYear % 100, NextNumber(h.wh, h.rodzdok, h.przyroz));
    h.opis = receipt ? std::string("Dostawa ") + kSuppliers[rng_.Range(0, std::size(kSuppliers) - 1)]
                     : kCustomers[rng_.Range(0, std::size(kCustomers) - 1)];
    for (int i = 0; i < n; ++i) {
      int ci = RandomCard(h.wh);
      // An issue redraws up to four more times for a card with stock and drops the line if none
      // turns up. A document may therefore end with fewer than n lines, or none.
      for (int t = 0; !receipt && cards_[ci].stock <= 0 && t < 4; ++t) ci = RandomCard(h.wh);
      Card& c = cards_[ci];
      if (!receipt && c.stock <= 0) continue;
      // An issue takes at most what the card holds, so ordinary issues keep the stock at zero or
      // above.
      Line l = line(h.wh, c.item, receipt ? rng_.Range(1, 60) : std::min<int64_t>(rng_.Range(1, 30), c.stock));
      l.nrkol = receipt ? Receive(c, l.qty, date, month, l) : Issue(c, l.qty, date, month);
      lines.push_back(l);
    }
  } else {
    // A transfer between the two first warehouses: the issuing document and
    // its counterpart name each other.
    const int from = static_cast<int>(rng_.Range(0, 1)), to = 1 - from;
    Header back;
    h.wh = from;
    h.rodzdok = back.rodzdok = "MM";
    h.przyroz = "-";
    back.przyroz = "+";
    back.wh = to;
    h.mag1 = kWarehouses[to];
    back.mag1 = kWarehouses[from];
    h.nrdok = DocNumber(kYear % 100, NextNumber(from, "MM", "-"));
    back.nrdok = DocNumber(kYear % 100, NextNumber(to, "MM", "+"));
    h.nrfaktury = back.nrdok;
    back.nrfaktury = h.nrdok;
    h.opis = std::string("Przesunięcie do ") + kWarehouses[to];
    back.opis = std::string("Przesunięcie z ") + kWarehouses[from];
    back.datad = date;
    back.dataks = month;
    std::vector<Line> back_lines;
    const int m = std::max(1, n / 2);
    for (int i = 0; i < m; ++i) {
      // Only even item indexes are drawn, because only those items have a card in warehouse 1 as
      // well as in warehouse 0. With 5 items, Range(0, 2) × 2 gives 0, 2 or 4.
      const int item = static_cast<int>(rng_.Range(0, (items_.size() - 1) / 2)) * 2;
      Card& a = cards_[items_[item].card[from]];
      // An item without stock in the issuing warehouse is skipped, so the transfer may come out
      // shorter than m lines or empty.
      if (a.stock <= 0) continue;
      // An item once a transfer: the halves are compared by an item's first line.
      if (std::any_of(lines.begin(), lines.end(), [&](const Line& x) { return x.item == item; })) continue;
      Line l = line(from, item, std::min<int64_t>(rng_.Range(1, 20), a.stock));
      l.nrkol = Issue(a, l.qty, date, month);
      Line r = l;
      r.wh = to;
      r.przyroz = "+";
      r.nrdok = back.nrdok;
      r.mag1 = kWarehouses[from];
      lines.push_back(l);
      back_lines.push_back(r);
    }
    // The receiving half as written, a planted fault among them; the cards
    // follow what each warehouse's half books.
    std::vector<int64_t> received;
    for (const Line& r : back_lines) received.push_back(r.qty);
    // TransferFaults gets the line count so far and both document keys, and may change the
    // received quantities. The receiving half then takes as many lines as quantities come back.
    transfers_.Receive(out_->written, DocKey(h), DocKey(back), &received);
    back_lines.resize(received.size());
    for (size_t i = 0; i < back_lines.size(); ++i) {
      Line& r = back_lines[i];
      r.qty = received[i];
      // Each receiving line books into the target warehouse's card with the quantity as written,
      // so that card follows the planted quantity, not the issued one.
      r.nrkol = Receive(cards_[items_[r.item].card[to]], r.qty, date, month, r);
      back.value += r.qty * r.price;
    }
    // The receiving half is written before the issuing half. A transfer with no lines writes
    // neither half.
    if (!back_lines.empty()) {
      if (!out_->Write(back)) return *error = "cannot write a header", false;
      for (const Line& l : back_lines) {
        if (!out_->Write(l, items_)) return *error = "cannot write a line", false;
      }
    }
  }
  // A document that kept no lines writes nothing, but the number it took stays used in its series.
  if (lines.empty()) return true;
  for (const Line& l : lines) h.value += l.qty * l.price;
  if (!out_->Write(h)) return *error = "cannot write a header", false;
  for (const Line& l : lines) {
    // The first non-transfer line written once the count reaches dup_at_ is kept for DUPLIKAT.
    if (!have_dup_ && h.rodzdok != "MM" && out_->written >= dup_at_) {
      dup_ = l;
      have_dup_ = true;
    }
    if (!out_->Write(l, items_)) return *error = "cannot write a line", false;
  }
  return true;
}


// Every fault is one line of FAULTS.txt: its kind, then each rule it breaks
// as rule=key, then a description.  Targets are distinct cards taken from a
// shuffled pool, so one fault never hides another.
bool Generator::Fault(std::vector<std::string>* faults, std::string* error) {
  std::vector<int> pool(cards_.size());
  for (size_t i = 0; i < pool.size(); ++i) pool[i] = static_cast<int>(i);
  // Fisher-Yates shuffle of the card indexes, drawn from rng_.
  for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[rng_.Range(0, i - 1)]);
  // take returns the first card in shuffled order that fits and removes it from the pool, or -1
  // when none fits. A later fault can therefore never pick the same card.
  auto take = [&](auto&& fits) {
    for (size_t i = 0; i < pool.size(); ++i) {
      if (fits(cards_[pool[i]])) {
        const int c = pool[i];
        pool.erase(pool.begin() + i);
        return c;
      }
    }
    return -1;
  };
  auto any = [](const Card&) { return true; };
  auto note = [&](const std::string& kind, const std::vector<std::string>& broken, const std::string& text) {
    std::string l = kind;
    for (const std::string& b : broken) l += "\t" + b;
    faults->push_back(l + "\t# " + text);
  };
  // The 28th of month kMonths, a day after the last ordinary document: the date of most planted
  // documents.
  const int32_t last = xb::JulianFromYmd(kYear, kMonths, 28);
  // Writes a one-line document for card c. book decides whether Receive or Issue changes the card,
  // and header whether the header is written. out gets the header so the caller can name it or
  // write it later.
  auto single = [&](Card& c, const std::string& rodz, const std::string& sign, int32_t date, const std::string& month,
                    int64_t qty, bool book, bool header, Header* out, const std::string& mag1 = {}) -> bool {
    Header h;
    h.wh = c.wh;
    h.mag1 = mag1;
    h.rodzdok = rodz;
    h.przyroz = sign;
    h.nrdok = DocNumber(kYear % 100, NextNumber(c.wh, rodz, sign));
    h.datad = date;
    h.dataks = month;
    h.opis = sign == "+" ? "Dostawa Metalex" : kCustomers[0];
    Line l;
    l.wh = c.wh;
    l.rodzdok = rodz;
    l.przyroz = sign;
    l.nrdok = h.nrdok;
    l.mag1 = mag1;
    l.poz = 1;
    l.item = c.item;
    l.datad = date;
    l.dataks = month;
    l.qty = qty;
    l.price = items_[c.item].price;
    if (book) l.nrkol = sign == "+" ? Receive(c, qty, date, month, l) : Issue(c, qty, date, month);
    h.value = qty * l.price;
    *out = h;
    if (header && !out_->Write(h)) return *error = "cannot write a header", false;
    if (!out_->Write(l, items_)) return *error = "cannot write a line", false;
    return true;
  };
  // One or two rounds of the faults below; each round takes new targets from the pool.
  const int count = 1 + static_cast<int>(rng_.Range(0, 1));
  Header h;
  for (int k = 0; k < count; ++k) {
    if (int ci = take(any); ci >= 0) {
      Card& c = cards_[ci];
      // Issues the whole stock plus 1 to 9 pieces, so the card ends 1 to 9 below zero with all its
      // lots used up.
      if (!single(c, "WZ", "-", last, kMonth, c.stock + rng_.Range(1, 9), true, true, &h)) return false;
      note("STAN_UJEMNY", {"negative=" + CardKey(c), "kmp=" + CardKey(c)},
           "stock card below zero after issue " + h.nrdok + "; its deliveries cannot follow it");
    }
    if (int ci = take(any); ci >= 0) {
      Card& c = cards_[ci];
      // WriteCards adds stock_delta to STANAKT only; WARTAKT still follows the booked stock.
      c.stock_delta = rng_.Range(1, 9);
      note("STAN_NIEZGODNY", {"balance=" + CardKey(c), "kmp=" + CardKey(c), "ilm=" + CardKey(c), "ilr=" + CardKey(c)},
           "STANAKT larger by " + std::to_string(c.stock_delta) + " than its turnovers give");
    }
    if (int ci = take([](const Card& c) { return c.stock > 0; }); ci >= 0) {
      Card& c = cards_[ci];
      c.value_delta = 1;
      note("ZAOKRAGLENIE", {"value=" + CardKey(c), "ilm=" + CardKey(c), "ilr=" + CardKey(c), "kmp=" + CardKey(c)}, "WARTAKT one grosz above the sum of its line values");
    }
    if (int ci = take([](const Card& c) { return !c.lots.empty(); }); ci >= 0) {
      Card& c = cards_[ci];
      // The last lot grows by 1..5 pieces while the card's stock stays as it was.
      c.lots.back().qty += rng_.Range(1, 5);
      note("KMP_SUMA", {"kmp=" + CardKey(c)}, "delivery " + c.lots.back().nrkol + " holds more than the card");
    }
    if (int ci = take(any); ci >= 0) {
      Card& c = cards_[ci];
      // 100 cents, so CENAAKT becomes the item price plus 1.00.
      c.price_delta = 100;
      // Every line of the card is at the item's price, so its replayed
      // average is that price: unless there is nothing to average (no
      // stock at the start, no receipt), which no check of the averages
      // reports.
      std::vector<std::string> broken = {"price=" + CardKey(c)};
      if (c.start > 0 || std::any_of(std::begin(c.rec), std::end(c.rec), [](int64_t q) { return q > 0; }))
        broken.push_back("srednia=" + CardKey(c));
      note("CENA_EWID", broken, "CENAAKT of the card 1.00 above the product card's");
    }
    if (int ci = take(any); ci >= 0) {
      Card& c = cards_[ci];
      // A line without its header was never booked into a card.
      if (!single(c, "PZ", "+", last, kMonth, rng_.Range(1, 9), false, false, &h)) return false;
      note("BEZ_NAGLOWKA", {"header=" + DocKey(h), "turnover=" + CardKey(c), "ilm=" + CardKey(c), "ilr=" + CardKey(c)}, "line of document " + h.nrdok + " without its header");
    }
    // The item must be even so that warehouse 1 has a card for the missing receiving half. The
    // card must be in warehouse 0 with stock, so the 1-piece issue is an ordinary one.
    if (int ci = take([](const Card& c) { return c.wh == 0 && c.stock > 0 && c.item % 2 == 0; }); ci >= 0) {
      Card& c = cards_[ci];
      // The issuing line is booked and written without its header. The header is written just
      // below, once it names its counterpart.
      if (!single(c, "MM", "-", last, kMonth, 1, true, false, &h, kWarehouses[1])) return false;
      // Reserves a number in warehouse 1's receiving series, but no document under that number is
      // ever written.
      h.nrfaktury = DocNumber(kYear % 100, NextNumber(1, "MM", "+"));
      h.opis = std::string("Przesunięcie do ") + kWarehouses[1];
      if (!out_->Write(h)) return *error = "cannot write a header", false;
      note("MM_JEDNOSTRONNE", {"mm=" + DocKey(h)}, "transfer " + h.nrdok + " without its receiving document " + h.nrfaktury);
    }
    if (int ci = take(any); ci >= 0) {
      Card& c = cards_[ci];
      // Dated the 20th of month kMonths - 1, yet posted and booked under kMonth.
      if (!single(c, "PZ", "+", xb::JulianFromYmd(kYear, kMonths - 1, 20), kMonth, rng_.Range(1, 9), true, true, &h)) return false;
      note("MIESIAC_KSIEG", {"month=" + DocKey(h) + "/" + Pos(1)}, "posting month " + std::string(kMonth) + " of a line dated in the month before");
    }
  }
  // A receipt or issue figure of the month or of the year that its lines
  // do not give.  The deltas are fixed: the generator's sequence of random
  // numbers, and so everything else it makes, stays as it was.
  const char* const turnover_kinds[4][3] = {{"PRZYCHOD_MIES", "ilm", "PRZYM_IL and PRZYM_WAR"},
                                           {"ROZCHOD_MIES", "ilm", "ROZM_IL and ROZM_WAR"},
                                           {"PRZYCHOD_ROK", "ilr", "PRZYR_IL and PRZYR_WAR"},
                                           {"ROZCHOD_ROK", "ilr", "ROZR_IL and ROZR_WAR"}};
  for (int f = 0; f < 4; ++f) {
    if (int ci = take(any); ci >= 0) {
      Card& c = cards_[ci];
      // The four figures get 2, 3, 4 and 5 pieces. WriteCards adds them to PRZYM_IL, ROZM_IL,
      // PRZYR_IL and ROZR_IL, and so to their values as well.
      c.turnover_delta[f] = 2 + f;
      note(turnover_kinds[f][0],
           {"balance=" + CardKey(c), "value=" + CardKey(c), "turnover=" + CardKey(c),
            std::string(turnover_kinds[f][1]) + "=" + CardKey(c)},
           std::string(turnover_kinds[f][2]) + " of the card larger by " + std::to_string(2 + f) +
               " pieces than its lines give");
    }
  }
  for (int k = 0; k < count; ++k) {
    // An item drawn a second time is skipped, so this may plant fewer than count product card
    // faults.
    const size_t i = static_cast<size_t>(rng_.Range(0, items_.size() - 1));
    if (kc_delta_[i]) continue;
    kc_delta_[i] = rng_.Range(1, 9);
    note("KP_SUMA", {"kc=" + items_[i].sww}, "product card's STANAKT larger by " + std::to_string(kc_delta_[i]) +
                                              " than the sum of its stock cards");
  }
  // Items of odd number have no card in the second warehouse.
  if (items_.size() > 1) {
    // stray stands outside cards_: it is item 1, which has an odd index and so no card in
    // warehouse 1. With book false nothing is booked; only the document is written.
    Card stray;
    stray.item = 1;
    stray.wh = 1;
    if (!single(stray, "PZ", "+", last, kMonth, 3, false, true, &h)) return false;
    note("BRAK_KARTY", {"nocard=" + DocKey(h) + "/" + Pos(1)}, "receipt of " + items_[1].sww + " into a warehouse without its stock card");
  }
  // The cards against their delivery lots.  The targets come from the pool
  // without drawing random numbers, so that all planted before stays.
  if (int ci = take([](const Card& c) { return c.stock > 0 && !c.lots.empty() && c.lots.front().qty > 0; }); ci >= 0) {
    Card& c = cards_[ci];
    // WriteCards writes this lot's CENAZA as the item price plus one cent.
    c.lots.front().price_delta = 1;
    note("KMP_WARTOSC", {"kmp=" + CardKey(c)},
         "delivery " + c.lots.front().nrkol + " one grosz dearer than the card's price: the lots' value is not WARTAKT");
  }
  if (int ci = take([](const Card& c) { return c.stock > 0; }); ci >= 0) {
    Card& c = cards_[ci];
    // WriteCards writes no specification line for this card, not even the zero line it keeps for
    // cards whose lots are used up.
    c.no_lots = true;
    note("KM_BEZ_KMP", {"kmp=" + CardKey(c)}, "stock card without any delivery lot");
  }
  // The last item without a card in a warehouse gets two lots there.
  for (size_t i = items_.size(); i-- > 0 && orphan_lots_.empty();) {
    for (int w = 0; w < 3 && orphan_lots_.empty(); ++w) {
      if (items_[i].card[w] >= 0) continue;
      orphan_lots_.push_back({w, static_cast<int>(i)});
      note("KMP_BEZ_KM", {"orphan=" + std::string(kWarehouses[w]) + "/" + items_[i].sww},
           "two delivery lots of a warehouse where the item has no stock card");
    }
  }
  // The kept line is written again after the quarter's documents, with the same number and
  // position. The copy books nothing into the card.
  if (have_dup_) {
    const Card& c = cards_[items_[dup_.item].card[dup_.wh]];
    if (!out_->Write(dup_, items_)) return *error = "cannot write a line", false;
    std::vector<std::string> broken = {"duplicate=" + std::string(kWarehouses[dup_.wh]) + "/" + dup_.rodzdok +
                                           dup_.przyroz + "/" + dup_.nrdok + "/" + Pos(dup_.poz),
                                       "turnover=" + CardKey(c), "ilr=" + CardKey(c)};
    // ilm is named only when the line was posted in the warehouse month.
    if (dup_.dataks == kMonth) broken.push_back("ilm=" + CardKey(c));
    note("DUPLIKAT", broken,
         "line " + Pos(dup_.poz) + " of document " + dup_.nrdok + " written twice");
  }
  return true;
}

bool Generator::WriteCards(std::string* error) {
  std::unique_ptr<xb::Table> km, kmp, kc;
  const data::TableRow *rkm = FindRow("KM"), *rkmp = FindRow("KMP"), *rkc = FindRow("KC");
  if (!CreateTable(dir_, *rkm, &km, error) || !CreateTable(dir_, *rkmp, &kmp, error) ||
      !CreateTable(dir_, *rkc, &kc, error)) {
    return false;
  }
  const int32_t start = xb::JulianFromYmd(kYear, 1, 1);
  bool ok = true;
  auto put = [&](xb::Table& t, const char* f, const xb::Value& v) { ok = ok && t.Put(f, v).ok(); };
  for (const Item& it : items_) {
    int64_t tot[7] = {};  // STANAKT STANM PRZYM ROZM STANR PRZYR ROZR
    for (int w = 0; w < 3; ++w) {
      if (it.card[w] < 0) continue;
      const Card& c = cards_[it.card[w]];
      int64_t rec = 0, iss = 0;
      for (int m = 1; m <= kMonths; ++m) rec += c.rec[m], iss += c.iss[m];
      // The stock at the start of the warehouse month. Example: start 10, receipts 5, 0, 7 and
      // issues 2, 1, 4 by month give 10 + 12 - 7 - 7 + 4 = 12, which is 10 + 5 - 2 - 1.
      const int64_t stanm = c.start + rec - c.rec[kMonths] - iss + c.iss[kMonths];
      const int64_t stanakt = c.stock + c.stock_delta;
      const int64_t q[7] = {stanakt,
                            stanm,
                            c.rec[kMonths] + c.turnover_delta[0],
                            c.iss[kMonths] + c.turnover_delta[1],
                            c.start,
                            rec + c.turnover_delta[2],
                            iss + c.turnover_delta[3]};
      // The product card's figures are sums of the stock cards' planted figures, so stock and
      // turnover faults carry into KC, while KP_SUMA adds its own delta.
      for (int i = 0; i < 7; ++i) tot[i] += q[i];
      const int64_t p = it.price;
      ok = ok && km->Append().ok();
      put(*km, "WYR", Ch("M"));
      put(*km, "MAGAZYN", Ch(kWarehouses[w]));
      put(*km, "SWW", Ch(it.sww));
      const char* qf[7] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};
      const char* vf[7] = {"WARTAKT", "STANM_WAR", "PRZYM_WAR", "ROZM_WAR", "STANR_WAR", "PRZYR_WAR", "ROZR_WAR"};
      for (int i = 0; i < 7; ++i) {
        put(*km, qf[i], Qty(q[i]));
        // The value of the current stock follows the books, not the planted quantity.
        put(*km, vf[i], Money((i == 0 ? c.stock : q[i]) * p + (i == 0 ? c.value_delta : 0)));
      }
      put(*km, "STANPOCZ", Qty(c.start));
      put(*km, "WARTPOCZ", Money(c.start * p));
      put(*km, "DATAPOCZ", xb::Value::Date(start));
      // CENAAKT carries the CENA_EWID price_delta; the product card keeps the plain price.
      put(*km, "CENAAKT", Money(p + c.price_delta));
      if (c.last_in) put(*km, "DATAPRZY", xb::Value::Date(c.last_in));
      if (c.last_out) put(*km, "DATAROZ", xb::Value::Date(c.last_out));
      put(*km, "JEDNMIARY", Ch("szt"));
      put(*km, "STANMIN", Qty(5));
      // A card whose deliveries are used up keeps its last specification
      // line at nothing, as the warehouse programs leave it; a card that
      // had none this year keeps the spent lot of its opening balance.
      std::deque<LotRec> lots = c.lots;
      // no_lots writes no lots at all. Otherwise an empty deque gets the spent lot at quantity 0,
      // or, when no lot was ever used up, a zero "BO" lot numbered next_lot.
      if (c.no_lots) lots.clear();
      else if (lots.empty()) lots.push_back(c.spent ? *c.spent : LotRec{Lot(start, c.next_lot), 0, "BO", "", ""});
      for (const LotRec& l : lots) {
        ok = ok && kmp->Append().ok();
        put(*kmp, "WYR", Ch("M"));
        put(*kmp, "MAGAZYN", Ch(kWarehouses[w]));
        put(*kmp, "SWW", Ch(it.sww));
        put(*kmp, "NRKOL", Ch(l.nrkol));
        put(*kmp, "STANAKT", Qty(l.qty));
        // CENAZA carries the KMP_WARTOSC price_delta; CENAD stays the plain price.
        put(*kmp, "CENAZA", Money(p + l.price_delta));
        put(*kmp, "CENAD", Money(p));
        put(*kmp, "DOSTAWCA", Ch("Metalex"));
        put(*kmp, "RODZDOK", Ch(l.rodzdok));
        put(*kmp, "NRDOK", Ch(l.nrdok));
        put(*kmp, "POZYCJA", Ch(l.pozycja));
        put(*kmp, "JEDNW", Ch("szt"));
        put(*kmp, "PRZEL_JM", Num(1));
      }
    }
    ok = ok && kc->Append().ok();
    put(*kc, "SWW", Ch(it.sww));
    put(*kc, "NAZWA", Pl(it.name));
    put(*kc, "TOWAR", Ch("T"));
    put(*kc, "AKTYWNY", xb::Value::Logical(true));
    put(*kc, "JEDNMIARY", Ch("szt"));
    put(*kc, "CENAAKT", Money(it.price));
    put(*kc, "CENAZA", Money(it.price));
    put(*kc, "K_VAT", Ch("23"));
    put(*kc, "P_TONA", Num(1));
    const char* kf[7] = {"STANAKT", "STANM_IL", "PRZYM_IL", "ROZM_IL", "STANR_IL", "PRZYR_IL", "ROZR_IL"};
    // &it - &items_[0] is it's index in items_, the index kc_delta_ is sized to.
    for (int i = 0; i < 7; ++i) put(*kc, kf[i], Qty(tot[i] + (i == 0 ? kc_delta_[&it - &items_[0]] : 0)));
  }
  // Two lots of 1 and 2 pieces, numbered 1 and 2 from the year's first day, in a warehouse where
  // the item has no stock card.
  for (const auto& [w, i] : orphan_lots_) {
    for (int n = 1; n <= 2; ++n) {
      ok = ok && kmp->Append().ok();
      put(*kmp, "WYR", Ch("M"));
      put(*kmp, "MAGAZYN", Ch(kWarehouses[w]));
      put(*kmp, "SWW", Ch(items_[static_cast<size_t>(i)].sww));
      put(*kmp, "NRKOL", Ch(Lot(start, n)));
      put(*kmp, "STANAKT", Qty(n));
      put(*kmp, "CENAZA", Money(items_[static_cast<size_t>(i)].price));
      put(*kmp, "CENAD", Money(items_[static_cast<size_t>(i)].price));
      put(*kmp, "DOSTAWCA", Ch("Metalex"));
      put(*kmp, "RODZDOK", Ch("BO"));
      put(*kmp, "JEDNW", Ch("szt"));
      put(*kmp, "PRZEL_JM", Num(1));
    }
  }
  // ok turns false at the first Append or Put that fails, and put skips every Put after it, so a
  // failure only shows here.
  if (!ok) return *error = "cannot write the cards", false;
  // The indexes are built only after every record has been appended.
  return BuildIndexes(*km, dir_, *rkm, error) && BuildIndexes(*kmp, dir_, *rkmp, error) &&
         BuildIndexes(*kc, dir_, *rkc, error);
}

// The delivery lots as archived at a year's end ("pamietaj"), where the
// rebuild of the lots from the archive looks for them: under the year
// before today's less a year's days.  The demo's turnovers end with its
// year, so the lots at the end of any later year are the lots written.
bool Generator::WriteLotArchive(std::string* error) {
  int year = 0, month = 0, day = 0;
  (void)xb::YmdFromJulian(xb::Today() - 365, &year, &month, &day);
  // When today less 365 days falls in a year after kYear, that year names the directory; otherwise
  // kYear does.
  const std::string archive = dir_ + "PAMIETAJ/" + std::to_string(std::max(year, kYear)) + "/";
  std::error_code ec;
  std::filesystem::create_directories(archive, ec);
  // Copies the KMP.DBF that WriteCards has just written, so WriteCards must run first.
  std::filesystem::copy_file(dir_ + "KMP.DBF", archive + "KMP.DBF", std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) return *error = "cannot write the archived delivery lots: " + ec.message(), false;
  return true;
}

// Last year's documents: only read by the yearly check with the archive,
// where their posting months lie before the year and count for nothing.
bool Generator::WriteArchive(std::string* error) {
  std::unique_ptr<xb::Table> ar, arp;
  const data::TableRow *rar = FindRow("AR"), *rarp = FindRow("ARP");
  if (!CreateTable(arch_, *rar, &ar, error) || !CreateTable(arch_, *rarp, &arp, error)) return false;
  DocWriter w(ar.get(), arp.get());
  // A tenth of the quarter's lines, at most 200000. Under 10 lines the archive gets no documents,
  // but its tables are still created and indexed.
  const int64_t target = std::min<int64_t>(opt_.lines / 10, 200000);
  std::map<std::string, int> numbers;
  // Header dates spread evenly over kYear - 1 by progress: j0 + (j1 - j0) × written / target.
  const int32_t j0 = xb::JulianFromYmd(kYear - 1, 1, 2), j1 = xb::JulianFromYmd(kYear - 1, 12, 30);
  while (w.written < target) {
    Header h;
    h.wh = static_cast<int>(rng_.Range(0, 2));
    const bool receipt = rng_.Range(0, 1) == 0;
    h.rodzdok = receipt ? "PZ" : "WZ";
    h.przyroz = receipt ? "+" : "-";
    // Numbered apart from numbers_, keyed without the sign, so these documents add nothing to the
    // NR register.
    h.nrdok = DocNumber((kYear - 1) % 100, ++numbers[std::string(kWarehouses[h.wh]) + h.rodzdok]);
    h.datad = j0 + static_cast<int32_t>((j1 - j0) * w.written / std::max<int64_t>(1, target));
    h.dataks = MonthCode(h.datad);
    h.opis = receipt ? "Dostawa Stalprodukt" : kCustomers[1];
    std::vector<Line> lines;
    // Lines are capped by the room left, so the archive stops at exactly target lines.
    const int n = static_cast<int>(std::min<int64_t>(rng_.Range(1, 6), target - w.written));
    for (int i = 0; i < n; ++i) {
      // A card is drawn only to name an item the warehouse has. Nothing is booked, so the cards
      // stay as the quarter left them.
      const Card& c = cards_[RandomCard(h.wh)];
      Line l;
      l.wh = h.wh;
      l.rodzdok = h.rodzdok;
      l.przyroz = h.przyroz;
      l.nrdok = h.nrdok;
      l.poz = i + 1;
      l.item = c.item;
      l.datad = h.datad;
      l.dataks = h.dataks;
      l.qty = rng_.Range(1, 40);
      l.price = items_[c.item].price;
      h.value += l.qty * l.price;
      lines.push_back(l);
    }
    if (!w.Write(h)) return *error = "cannot write the archive", false;
    for (const Line& l : lines) {
      if (!w.Write(l, items_)) return *error = "cannot write the archive", false;
    }
  }
  return BuildIndexes(*ar, arch_, *rar, error) && BuildIndexes(*arp, arch_, *rarp, error);
}

bool Generator::WriteRegisters(std::string* error) {
  std::unique_ptr<xb::Table> nr, jorg, op;
  const data::TableRow *rnr = FindRow("NR"), *rjorg = FindRow("JORG"), *rop = FindRow("OP");
  if (!CreateTable(dir_, *rnr, &nr, error) || !CreateTable(dir_, *rjorg, &jorg, error) ||
      !CreateTable(dir_, *rop, &op, error)) {
    return false;
  }
  bool ok = true;
  // One NR record per series, holding its last number. The key is cut back into the code (3), the
  // kind (2) and the sign (1).
  for (const auto& [series, last] : numbers_) {
    ok = ok && nr->Append().ok() && nr->Put("WYR", Ch("M")).ok() && nr->Put("MAGAZYN", Ch(series.substr(0, 3))).ok() &&
         nr->Put("RODZDOK", Ch(series.substr(3, 2))).ok() && nr->Put("PRZYROZ", Ch(series.substr(5, 1))).ok() &&
         nr->Put("WSK", Ch("N")).ok() && nr->Put("NUMER", Ch(DocNumber(kYear % 100, last))).ok();
  }
  for (int w = 0; w < 3; ++w) {
    // One unit per warehouse, coded "M" plus the warehouse code; only the first is the default.
    ok = ok && jorg->Append().ok() && jorg->Put("KOD", Ch(std::string("M") + kWarehouses[w])).ok() &&
         jorg->Put("NAZWA", Pl(kWarehouseNames[w])).ok() && jorg->Put("SPRZEDAZ", xb::Value::Logical(true)).ok() &&
         jorg->Put("ZWROTOPAK", xb::Value::Logical(true)).ok() && jorg->Put("DOMYSLNY", xb::Value::Logical(w == 0)).ok();
  }
  // The four kinds the documents use. Their RODZOP joins kind and sign, as DocWriter writes it
  // into the lines.
  const char* const kinds[][3] = {{"PZ", "+", "Przyjęcie zewnętrzne"}, {"WZ", "-", "Wydanie zewnętrzne"},
                                  {"MM", "+", "Przesunięcie - przyjęcie"}, {"MM", "-", "Przesunięcie - wydanie"}};
  for (const auto& k : kinds) {
    ok = ok && op->Append().ok() && op->Put("RODZDOK", Ch(k[0])).ok() && op->Put("PRZYROZ", Ch(k[1])).ok() &&
         op->Put("RODZOP", Ch(std::string(k[0]) + k[1])).ok() && op->Put("NAZWA", Pl(k[2])).ok();
  }
  if (!ok) return *error = "cannot write the registers", false;
  return BuildIndexes(*nr, dir_, *rnr, error) && BuildIndexes(*jorg, dir_, *rjorg, error) &&
         BuildIndexes(*op, dir_, *rop, error);
}

bool Generator::Run(std::vector<std::string>* faults, std::string* error) {
  // Items and cards come first, because documents draw cards. kc_delta_ must be sized before Fault
  // writes into it.
  MakeItems();
  kc_delta_.assign(items_.size(), 0);
  const data::TableRow *rob = FindRow("OB"), *robp = FindRow("OBP");
  if (!CreateTable(dir_, *rob, &ob_, error) || !CreateTable(dir_, *robp, &obp_, error)) return false;
  out_ = std::make_unique<DocWriter>(ob_.get(), obp_.get());
  // Drawn before any document. With lines at 0 or less, the loop below writes no documents and
  // never divides.
  dup_at_ = opt_.lines > 0 ? rng_.Range(0, opt_.lines - 1) : 0;
  const int32_t j0 = xb::JulianFromYmd(kYear, 1, 2), j1 = xb::JulianFromYmd(kYear, kMonths, 27);
  while (out_->written < opt_.lines) {
    // Dates advance with progress: with 1000 lines and 500 written, the date lies halfway between
    // j0 and j1. The last ordinary date is the 27th of month kMonths, a day before the planted
    // documents.
    const int32_t date = j0 + static_cast<int32_t>((j1 - j0) * out_->written / opt_.lines);
    if (!Document(date, error)) return false;
  }
  // Faults run after the quarter because they read the final stocks and lots and add lines to OB
  // and OBP. The transfer notes follow theirs.
  if (!Fault(faults, error)) return false;
  faults->insert(faults->end(), transfers_.notes().begin(), transfers_.notes().end());
  // The indexes are built after the faults' extra lines are in.
  if (!BuildIndexes(*ob_, dir_, *rob, error) || !BuildIndexes(*obp_, dir_, *robp, error)) return false;
  // WriteCards reads the deltas Fault set, WriteLotArchive copies the KMP.DBF that WriteCards
  // writes, and WriteArchive draws its numbers after all of the quarter's draws.
  return WriteCards(error) && WriteLotArchive(error) && WriteArchive(error) && WriteRegisters(error) &&
         CreateMissingTables(dir_, arch_, error);
}

}  // namespace

// One generator per call. faults gets one note line per planted fault, and error gets the first
// failure.
bool GenerateWarehouse(const Options& opts, const std::string& dir, const std::string& archive_dir,
                       std::vector<std::string>* faults, std::string* error) {
  Generator g(opts, dir, archive_dir);
  return g.Run(faults, error);
}

}  // namespace mzdemo

// Faults of the card values and prices planted into a generated warehouse
// data set: a card that ends the year with no stock but a value, a second
// warehouse's card of an item priced apart from the first, and a product
// card holding stock at a price none of its stock cards has.  The book
// price rules the stock generator's own price fault breaks are added to
// its lines here, as the tables then stand: which of them it breaks
// depends on which warehouse's card it took.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/mzdemo.h"
#include "xbase/table.h"

namespace mzdemo {

namespace planted_prices {
namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Field(xb::Table& t, const char* name) { return Trim(t.FieldBytes(t.FieldIndex(name))); }
double Number(xb::Table& t, const char* name) { return t.Get(name).num(); }
constexpr const char* kThirdWarehouse = "003";

int64_t Cents(double v) { return static_cast<int64_t>(v * 100 + (v < 0 ? -0.5 : 0.5)); }

// Whether a fault already listed names the card or item `key`.
bool Named(const std::vector<std::string>& faults, const std::string& key) {
  for (const std::string& f : faults) {
    if (f.find("=" + key + "\t") != std::string::npos || f.find("/" + key + "\t") != std::string::npos) return true;
  }
  return false;
}

struct StockCard {
  uint32_t recno;
  std::string warehouse;
  int64_t price;  // cents
};

class Planter {
 public:
  Planter(const std::string& dir, std::vector<std::string>* faults, std::string* error)
      : dir_(dir), faults_(faults), error_(error) {}

  bool Run() {
    if (!Open("KC", &kc_) || !Open("KM", &km_)) return false;
    Read();
    std::vector<std::string> lines;
    if (!YearEnd(&lines) || !SecondWarehouse(&lines) || !ProductPrice(&lines)) return false;
    BookPriceOfPlantedPrices();
    for (const char* alias : {"KC", "KM"}) {
      if (!BuildIndexes(alias[1] == 'C' ? *kc_ : *km_, dir_, *FindRow(alias), error_)) return false;
    }
    faults_->insert(faults_->end(), lines.begin(), lines.end());
    return true;
  }

 private:
  bool Open(const char* alias, std::unique_ptr<xb::Table>* out) {
    auto t = xb::Table::Open(dir_ + FindRow(alias)->file, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return *error_ = t.status().ToString(), false;
    *out = std::move(*t);
    return true;
  }

  // The stock cards of each item in warehouse order (a warehouse's cards in
  // record order), and the product cards by item.
  void Read() {
    for (uint32_t r = 1; r <= km_->RecCount(); ++r) {
      if (!km_->GoTo(r).ok()) continue;
      std::vector<StockCard>& cards = items_[Field(*km_, "SWW")];
      StockCard c{r, Field(*km_, "MAGAZYN"), Cents(Number(*km_, "CENAAKT"))};
      auto at = cards.begin();
      while (at != cards.end() && at->warehouse <= c.warehouse) ++at;
      cards.insert(at, c);
    }
    for (uint32_t r = 1; r <= kc_->RecCount(); ++r) {
      if (kc_->GoTo(r).ok()) products_[Field(*kc_, "SWW")] = r;
    }
  }

  bool Put(xb::Table& t, uint32_t recno, const char* field, double value) {
    xb::Status st = t.GoTo(recno);
    if (st.ok()) st = t.Put(field, xb::Value::Num(value));
    if (st.ok()) st = t.Flush();
    if (!st.ok()) return *error_ = st.ToString(), false;
    return true;
  }

  // A card with no stock at the year's end whose receipts of the year are
  // booked a grosz dear: its year-end value is a grosz.  When every card
  // holds stock, the card is a new one of an item in the third warehouse,
  // where only the items' own cards have turnovers.
  bool YearEnd(std::vector<std::string>* lines) {
    uint32_t target = 0;
    for (uint32_t r = 1; r <= km_->RecCount() && target == 0; ++r) {
      if (!km_->GoTo(r).ok()) continue;
      const double q = Number(*km_, "STANR_IL") + Number(*km_, "PRZYR_IL") - Number(*km_, "ROZR_IL");
      if (q == 0 && Number(*km_, "STANAKT") == 0 && !Named(*faults_, Field(*km_, "MAGAZYN") + "/" + Field(*km_, "SWW"))) {
        target = r;
      }
    }
    if (target == 0 && !NewCard(kThirdWarehouse, &target)) return false;
    if (target == 0 || !km_->GoTo(target).ok()) return true;
    const std::string card = Field(*km_, "MAGAZYN") + "/" + Field(*km_, "SWW");
    if (!Put(*km_, target, "PRZYR_WAR", Number(*km_, "PRZYR_WAR") + 0.01)) return false;
    lines->push_back("KONIEC_ROKU\tkoniecroku=" + card + "\tvalue=" + card + "\tturnover=" + card + "\tilr=" +
                     card + "\t# PRZYR_WAR one grosz above its lines: no stock at the year's end but a value");
    taken_.push_back(card);
    return true;
  }

  // A stock card of an item in `warehouse`, where it has none, with no
  // stock and no turnovers at the item's price; 0 in `recno` when every
  // item has a card there.
  bool NewCard(const std::string& warehouse, uint32_t* recno) {
    *recno = 0;
    for (const auto& [item, cards] : items_) {
      const std::string card = warehouse + "/" + item;
      bool there = false;
      for (const StockCard& c : cards) there = there || c.warehouse == warehouse;
      if (there || cards.empty() || Named(*faults_, item) || Named(*faults_, card)) continue;
      if (!km_->GoTo(cards[0].recno).ok()) return *error_ = "cannot read the stock cards", false;
      std::string image(km_->RawRecord());
      for (const xb::FieldDef& f : km_->fields()) {
        if (f.type != 'N' || f.name == "CENAAKT") continue;
        char b[64];
        std::snprintf(b, sizeof b, "%*.*f", static_cast<int>(f.len % 40), static_cast<int>(f.dec % 20), 0.0);
        image.replace(f.offset, f.len, b);
      }
      const xb::FieldDef& wh = km_->fields()[static_cast<size_t>(km_->FieldIndex("MAGAZYN"))];
      image.replace(wh.offset, wh.len, warehouse);
      auto appended = km_->AppendRecords(image);
      if (!appended.ok()) return *error_ = appended.status().ToString(), false;
      *recno = km_->RecCount();
      items_[item].push_back({*recno, warehouse, cards[0].price});
      taken_.push_back(item);
      return true;
    }
    return true;
  }

  // The second warehouse's card of an item 0.50 dearer than the first.
  bool SecondWarehouse(std::vector<std::string>* lines) {
    for (const auto& [item, cards] : items_) {
      if (cards.size() < 2 || Named(*faults_, item) || Touched(item, cards)) continue;
      const StockCard& c = cards[1];
      if (!Put(*km_, c.recno, "CENAAKT", (c.price + 50) / 100.0)) return false;
      const std::string card = c.warehouse + "/" + item;
      lines->push_back("CENA_MAGAZYNU\tcenae=" + card + "\tprice=" + card + "\tsrednia=" + card +
                       "\t# CENAAKT of the second warehouse's card 0.50 above the first's");
      taken_.push_back(item);
      return true;
    }
    return true;
  }

  // A product card holding stock 0.30 dearer than its item's stock cards.
  bool ProductPrice(std::vector<std::string>* lines) {
    for (const auto& [item, cards] : items_) {
      const auto product = products_.find(item);
      if (cards.empty() || product == products_.end() || Named(*faults_, item) || Touched(item, cards)) continue;
      if (!kc_->GoTo(product->second).ok() || Number(*kc_, "STANAKT") == 0) continue;
      if (!Put(*kc_, product->second, "CENAAKT", Number(*kc_, "CENAAKT") + 0.30)) return false;
      std::string l = "CENA_KP\tcenaekc=" + item;
      for (const StockCard& c : cards) l += "\tprice=" + c.warehouse + "/" + item;
      lines->push_back(l + "\t# product card's CENAAKT 0.30 above its stock cards', with stock");
      taken_.push_back(item);
      return true;
    }
    return true;
  }

  // Whether a fault of this file or another already names the item or one
  // of its cards.
  bool Touched(const std::string& item, const std::vector<StockCard>& cards) const {
    for (const std::string& t : taken_) {
      if (t == item) return true;
      for (const StockCard& c : cards) {
        if (t == c.warehouse + "/" + item) return true;
      }
    }
    for (const StockCard& c : cards) {
      if (Named(*faults_, c.warehouse + "/" + item)) return true;
    }
    return false;
  }

  // The stock generator's card priced above its product card: the other
  // cards of its item against the first in warehouse order, and the
  // product card when it holds stock.
  void BookPriceOfPlantedPrices() {
    for (std::string& f : *faults_) {
      if (f.rfind("CENA_EWID\t", 0) != 0) continue;
      const size_t at = f.find("\tprice=");
      if (at == std::string::npos) continue;
      const size_t from = at + 7, slash = f.find('/', from);
      const std::string item = f.substr(slash + 1, f.find('\t', slash) - slash - 1);
      const std::vector<StockCard>& cards = items_[item];
      if (cards.empty()) continue;
      std::string rules;
      for (const StockCard& c : cards) {
        if (c.price != cards[0].price) rules += "\tcenae=" + c.warehouse + "/" + item;
      }
      const auto product = products_.find(item);
      if (product != products_.end() && kc_->GoTo(product->second).ok() && Number(*kc_, "STANAKT") != 0 &&
          Cents(Number(*kc_, "CENAAKT")) != cards[0].price) {
        rules += "\tcenaekc=" + item;
      }
      const size_t note = f.find("\t# ");
      f.insert(note == std::string::npos ? f.size() : note, rules);
    }
  }

  std::string dir_;
  std::vector<std::string>* faults_;
  std::string* error_;
  std::unique_ptr<xb::Table> kc_, km_;
  std::map<std::string, std::vector<StockCard>> items_;
  std::map<std::string, uint32_t> products_;
  // The cards and items planted here.
  std::vector<std::string> taken_;
};

}  // namespace
}  // namespace planted_prices

bool PlantPriceFaults(const std::string& dir, std::vector<std::string>* faults, std::string* error) {
  return planted_prices::Planter(dir, faults, error).Run();
}

}  // namespace mzdemo

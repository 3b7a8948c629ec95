// Faults of the units of measure of turnover lines and of the dates of the
// last movement, planted into a generated warehouse data set after every
// other fault.
//
// Units: a line without a unit, one with a unit and the factor 0 (rule
// jmbrak=LINE: the unit is to be filled from the product card), a line in
// a unit its product card lacks, and a line in the card's second unit with
// another factor than the card's (jmkc=LINE: the unit differs from the
// card's).  The item of the last one gets a second unit, and another of its
// lines uses that unit rightly.
//
// Dates: the product cards carry the latest dates of their stock cards, as
// the warehouse programs keep them.  Planted: a stock card without its last
// receipt date, one whose last issue date lies a day before its last WZ
// (ruchkm=CARD: a PZ or WZ line is later than the card's date), and a
// product card without its dates (ruchkc=ITEM: a stock card of the item,
// its dates moved forward by its lines, is later).  A line that the other
// faults leave unbooked (a line without its header) is later than its card
// as well: its fault gets the rules that follow from it.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/mzdemo.h"
#include "xbase/table.h"

namespace mzdemo {

namespace planted_units_dates {
namespace {

std::string TrimmedField(xb::Table& t, const char* name) {
  std::string_view s = t.FieldBytes(t.FieldIndex(name));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

struct LineOf {
  uint32_t recno = 0;
  std::string key, doc, card, item;
};

struct CardDates {
  std::vector<uint32_t> recnos;
  int32_t received = 0, issued = 0;    // as stored
  int32_t last_pz = 0, last_wz = 0;    // of its lines
};

class Planter {
 public:
  Planter(const Options& opt, const std::string& dir, std::vector<std::string>* faults, std::string* error)
      : dir_(dir), faults_(faults), error_(error), rng_(opt.seed * 53 + 29) {}

  bool Run() {
    if (!Open("KC", &kc_) || !Open("KM", &km_) || !Open("OBP", &obp_)) return false;
    if (!Read()) return false;
    UnbookedLines();
    if (!ProductCardDates() || !Units() || !StockCardDates() || !ProductCardWithoutDates()) return false;
    for (xb::Table* t : {kc_.get(), km_.get(), obp_.get()}) {
      if (xb::Status s = t->Close(); !s.ok()) return *error_ = s.ToString(), false;
    }
    faults_->insert(faults_->end(), notes_.begin(), notes_.end());
    return true;
  }

 private:
  bool Open(const char* alias, std::unique_ptr<xb::Table>* out) {
    auto t = xb::Table::Open(dir_ + FindRow(alias)->file, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return *error_ = t.status().ToString(), false;
    *out = std::move(*t);
    return true;
  }

  bool Put(xb::Table& t, uint32_t recno, const char* field, const xb::Value& v) {
    if (t.GoTo(recno).ok() && t.Put(field, v).ok()) return true;
    *error_ = std::string("cannot write ") + field + " of " + t.path();
    return false;
  }

  // Whether a fault listed names `key` whole.
  bool Mentioned(const std::string& key) const {
    for (const std::vector<std::string>* list : {static_cast<const std::vector<std::string>*>(faults_), &notes_}) {
      for (const std::string& f : *list) {
        for (const char* end : {"\t", "/"}) {
          if (f.find("=" + key + end) != std::string::npos || f.find("/" + key + end) != std::string::npos) return true;
        }
      }
    }
    return false;
  }

  bool Read() {
    for (uint32_t r = 1; r <= km_->RecCount(); ++r) {
      if (!km_->GoTo(r).ok()) return *error_ = "cannot read the stock cards", false;
      if (km_->Deleted()) continue;
      CardDates& c = cards_[TrimmedField(*km_, "MAGAZYN") + "/" + TrimmedField(*km_, "SWW")];
      c.recnos.push_back(r);
      c.received = km_->Get("DATAPRZY").date();
      c.issued = km_->Get("DATAROZ").date();
    }
    for (uint32_t r = 1; r <= obp_->RecCount(); ++r) {
      if (!obp_->GoTo(r).ok()) return *error_ = "cannot read the turnover lines", false;
      if (obp_->Deleted()) continue;
      LineOf l;
      l.recno = r;
      l.doc = TrimmedField(*obp_, "MAGAZYN") + "/" + TrimmedField(*obp_, "RODZDOK") + TrimmedField(*obp_, "PRZYROZ") +
              "/" + TrimmedField(*obp_, "NRDOK");
      l.key = l.doc + "/" + std::string(obp_->FieldBytes(obp_->FieldIndex("POZYCJA")));
      l.item = TrimmedField(*obp_, "SWW");
      l.card = TrimmedField(*obp_, "MAGAZYN") + "/" + l.item;
      const std::string kind = TrimmedField(*obp_, "RODZDOK");
      const int32_t date = obp_->Get("DATAD").date();
      const auto card = cards_.find(l.card);
      if (card != cards_.end() && kind == "PZ") card->second.last_pz = std::max(card->second.last_pz, date);
      if (card != cards_.end() && kind == "WZ") card->second.last_wz = std::max(card->second.last_wz, date);
      lines_.push_back(std::move(l));
    }
    return true;
  }

  // The fault line naming `card`, to which the rules it brings are added;
  // a line of its own when none does.
  void Consequence(const std::string& card, const std::string& rule) {
    for (std::vector<std::string>* list : {faults_, &notes_}) {
      for (std::string& f : *list) {
        const size_t comment = f.find("\t# ");
        if (comment == std::string::npos || f.find("=" + card + "\t") == std::string::npos) continue;
        if (f.find("\t" + rule + "\t") == std::string::npos) f.insert(comment, "\t" + rule);
        return;
      }
    }
    notes_.push_back("RUCH_NIEZAKSIEGOWANY\t" + rule + "\t# a line of card " + card + " later than its dates");
  }

  // Lines of the other faults that their cards do not know of.
  void UnbookedLines() {
    for (const auto& [key, c] : cards_) {
      if (c.last_pz > c.received || c.last_wz > c.issued) Consequence(key, "ruchkm=" + key);
    }
  }

  // The product cards' dates: the latest of their stock cards' as stored;
  // where a stock card's lines move it further, the product card follows.
  bool ProductCardDates() {
    std::map<std::string, std::pair<int32_t, int32_t>> stored, moved;
    std::map<std::string, std::vector<std::string>> moved_cards;
    for (const auto& [key, c] : cards_) {
      const std::string item = key.substr(key.find('/') + 1);
      auto& s = stored[item];
      s = {std::max(s.first, c.received), std::max(s.second, c.issued)};
      auto& m = moved[item];
      m = {std::max({m.first, c.received, c.last_pz}), std::max({m.second, c.issued, c.last_wz})};
      if (c.last_pz > c.received || c.last_wz > c.issued) moved_cards[item].push_back(key);
    }
    for (uint32_t r = 1; r <= kc_->RecCount(); ++r) {
      if (!kc_->GoTo(r).ok()) return *error_ = "cannot read the product cards", false;
      if (kc_->Deleted()) continue;
      const std::string item = TrimmedField(*kc_, "SWW");
      const auto s = stored.find(item);
      if (s == stored.end()) continue;
      if (s->second.first && !Put(*kc_, r, "DATAPRZY", xb::Value::Date(s->second.first))) return false;
      if (s->second.second && !Put(*kc_, r, "DATAROZ", xb::Value::Date(s->second.second))) return false;
      product_cards_[item].push_back(r);
      if (moved[item] != s->second) {
        for (const std::string& card : moved_cards[item]) Consequence(card, "ruchkc=" + item);
      }
    }
    return true;
  }

  // A line of no fault yet, from a random start, not among `taken`; null
  // when none is left.
  const LineOf* FreeLine(const std::set<uint32_t>& taken, const std::string& item = {}) {
    if (lines_.empty()) return nullptr;
    const size_t start = static_cast<size_t>(rng_.Range(0, static_cast<int64_t>(lines_.size()) - 1));
    for (size_t k = 0; k < lines_.size(); ++k) {
      const LineOf& l = lines_[(start + k) % lines_.size()];
      if (taken.count(l.recno) || (!item.empty() && l.item != item) || !product_cards_.count(l.item)) continue;
      if (Mentioned(l.key) || Mentioned(l.doc) || Mentioned(l.card) || Mentioned(l.item)) continue;
      return &l;
    }
    return nullptr;
  }

  bool Units() {
    std::set<uint32_t> taken;
    struct Planted {
      const char* kind;
      const char* rule;
      const char* unit;
      double factor;
      const char* what;
    };
    const Planted planted[] = {
        {"JM_BRAK", "jmbrak", "", 1, "without a unit"},
        {"JM_PRZELICZNIK", "jmbrak", "szt", 0, "with the factor 0"},
        {"JM_OBCA", "jmkc", "kg", 1, "in kg, a unit its product card lacks"},
    };
    for (const Planted& p : planted) {
      const LineOf* l = FreeLine(taken);
      if (!l) return true;
      taken.insert(l->recno);
      if (!Put(*obp_, l->recno, "JEDNW", xb::Value::Char(p.unit)) ||
          !Put(*obp_, l->recno, "PRZEL_JM", xb::Value::Num(p.factor))) {
        return false;
      }
      notes_.push_back(std::string(p.kind) + "\t" + p.rule + "=" + l->key + "\t# line " + l->key + " " + p.what);
    }
    // An item with a second unit: one line in it rightly, one with another
    // factor.
    const LineOf* right = FreeLine(taken);
    if (!right) return true;
    taken.insert(right->recno);
    const LineOf* wrong = FreeLine(taken, right->item);
    if (!wrong) return true;
    for (uint32_t r : product_cards_[right->item]) {
      if (!Put(*kc_, r, "JEDNMIARY2", xb::Value::Char("opk")) || !Put(*kc_, r, "PRZEL_JM2", xb::Value::Num(10))) {
        return false;
      }
    }
    if (!Put(*obp_, right->recno, "JEDNW", xb::Value::Char("opk")) ||
        !Put(*obp_, right->recno, "PRZEL_JM", xb::Value::Num(10)) ||
        !Put(*obp_, wrong->recno, "JEDNW", xb::Value::Char("opk")) ||
        !Put(*obp_, wrong->recno, "PRZEL_JM", xb::Value::Num(12))) {
      return false;
    }
    notes_.push_back("JM_PRZELICZNIK_KC\tjmkc=" + wrong->key + "\t# line " + wrong->key + " in opk by 12, its item " +
                     right->item + " has opk by 10 (as line " + right->key + ")");
    return true;
  }

  // A stock card of no fault yet with lines of `kind` ("PZ" or "WZ").
  CardDates* FreeCard(bool receipts, std::string* key) {
    std::vector<std::pair<const std::string, CardDates>*> fit;
    for (auto& entry : cards_) {
      const CardDates& c = entry.second;
      if (c.recnos.size() != 1 || (receipts ? c.last_pz : c.last_wz) == 0 || Mentioned(entry.first)) continue;
      if (Mentioned(entry.first.substr(entry.first.find('/') + 1))) continue;
      fit.push_back(&entry);
    }
    if (fit.empty()) return nullptr;
    auto* chosen = fit[static_cast<size_t>(rng_.Range(0, static_cast<int64_t>(fit.size()) - 1))];
    *key = chosen->first;
    return &chosen->second;
  }

  bool StockCardDates() {
    std::string key;
    if (CardDates* c = FreeCard(true, &key)) {
      if (!Put(*km_, c->recnos[0], "DATAPRZY", xb::Value::Date(0))) return false;
      notes_.push_back("RUCH_PRZYJECIE\truchkm=" + key + "\t# stock card " + key +
                       " without the date of its last receipt");
    }
    if (CardDates* c = FreeCard(false, &key)) {
      if (!Put(*km_, c->recnos[0], "DATAROZ", xb::Value::Date(c->last_wz - 1))) return false;
      notes_.push_back("RUCH_WYDANIE\truchkm=" + key + "\t# stock card " + key +
                       " with its last issue a day before its last WZ");
    }
    return true;
  }

  bool ProductCardWithoutDates() {
    std::vector<std::string> fit;
    for (const auto& [item, recnos] : product_cards_) {
      if (recnos.size() != 1 || Mentioned(item)) continue;
      if (!kc_->GoTo(recnos[0]).ok()) return *error_ = "cannot read the product cards", false;
      if (kc_->Get("DATAPRZY").date() == 0 && kc_->Get("DATAROZ").date() == 0) continue;
      bool mentioned = false;
      for (const auto& [key, c] : cards_) {
        mentioned = mentioned || (key.substr(key.find('/') + 1) == item && Mentioned(key));
      }
      if (!mentioned) fit.push_back(item);
    }
    if (fit.empty()) return true;
    const std::string item = fit[static_cast<size_t>(rng_.Range(0, static_cast<int64_t>(fit.size()) - 1))];
    const uint32_t r = product_cards_[item][0];
    if (!Put(*kc_, r, "DATAPRZY", xb::Value::Date(0)) || !Put(*kc_, r, "DATAROZ", xb::Value::Date(0))) return false;
    notes_.push_back("RUCH_KP\truchkc=" + item + "\t# product card " + item + " without its dates of movement");
    return true;
  }

  std::string dir_;
  std::vector<std::string>* faults_;
  std::string* error_;
  Rng rng_;
  std::unique_ptr<xb::Table> kc_, km_, obp_;
  std::map<std::string, CardDates> cards_;
  std::map<std::string, std::vector<uint32_t>> product_cards_;
  std::vector<LineOf> lines_;
  std::vector<std::string> notes_;
};

}  // namespace
}  // namespace planted_units_dates

bool PlantUnitAndDateFaults(const Options& opts, const std::string& dir, std::vector<std::string>* faults,
                            std::string* error) {
  return planted_units_dates::Planter(opts, dir, faults, error).Run();
}

}  // namespace mzdemo

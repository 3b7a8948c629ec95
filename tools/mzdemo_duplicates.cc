// Duplicates planted into a generated warehouse data set: a product card, a
// stock card and a document header written twice, and a "PC" document whose
// two lines carry the same key with quantities that cancel out (a
// correction, not a duplicate).  The line written twice is the stock
// generator's own fault.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/mzdemo.h"
#include "xbase/table.h"

namespace mzdemo {

namespace planted_duplicates {
namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Field(xb::Table& t, const char* name) { return Trim(t.FieldBytes(t.FieldIndex(name))); }

// Whether a fault already listed names `key` (a card, an item, a document):
// a planted duplicate stays clear of the other faults.
bool Mentioned(const std::vector<std::string>& faults, const std::string& key) {
  for (const std::string& f : faults) {
    for (const char* end : {"\t", "/"}) {
      if (f.find("=" + key + end) != std::string::npos || f.find("/" + key + end) != std::string::npos) return true;
    }
  }
  return false;
}

// An item index no generated item has.
constexpr const char* kNewItem = "T999999";

class Planter {
 public:
  Planter(const Options& opt, const std::string& dir, std::vector<std::string>* faults, std::string* error)
      : dir_(dir), faults_(faults), error_(error), rng_(opt.seed * 31 + 17) {}

  bool Run() {
    std::vector<std::string> lines;
    if (!Open("KC", &kc_) || !Open("KM", &km_) || !Open("OB", &ob_) || !Open("OBP", &obp_)) return false;
    if (!Cards(&lines) || !Header(&lines) || !CorrectionPair(&lines)) return false;
    for (const char* alias : {"KC", "KM", "OB", "OBP"}) {
      xb::Table& t = Table(alias);
      if (!BuildIndexes(t, dir_, *FindRow(alias), error_)) return false;
    }
    faults_->insert(faults_->end(), lines.begin(), lines.end());
    return true;
  }

 private:
  xb::Table& Table(std::string_view alias) {
    return alias == "KC" ? *kc_ : alias == "KM" ? *km_ : alias == "OB" ? *ob_ : *obp_;
  }

  bool Open(const char* alias, std::unique_ptr<xb::Table>* out) {
    auto t = xb::Table::Open(dir_ + FindRow(alias)->file, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return *error_ = t.status().ToString(), false;
    *out = std::move(*t);
    return true;
  }

  // The first record from a random start that `fits`; 0 when none does.
  template <typename Fits>
  uint32_t Pick(xb::Table& t, Fits&& fits) {
    const uint32_t n = t.RecCount();
    if (n == 0) return 0;
    const uint32_t start = static_cast<uint32_t>(rng_.Range(1, n));
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t r = (start - 1 + k) % n + 1;
      if (t.GoTo(r).ok() && fits()) return r;
    }
    return 0;
  }

  // A number as an N field of `f` holds it.
  static std::string NumberText(const xb::FieldDef& f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", static_cast<int>(f.len % 40), static_cast<int>(f.dec % 20), v);
    return b;
  }

  // A copy of the current record, appended.
  bool Copy(xb::Table& t, const std::function<void(std::string*)>& change = {}) {
    std::string image(t.RawRecord());
    if (change) change(&image);
    return Append(t, image);
  }

  // The bytes of field `name` in a record image.
  static void PutBytes(xb::Table& t, std::string* image, const char* name, std::string bytes) {
    const xb::FieldDef& f = t.fields()[static_cast<size_t>(t.FieldIndex(name))];
    bytes.resize(f.len, ' ');
    image->replace(f.offset, f.len, bytes);
  }

  // A copy of the current record for the new item, every number zero but
  // the price.
  static std::string NewItem(xb::Table& t, const std::string& price) {
    std::string image(t.RawRecord());
    for (const xb::FieldDef& f : t.fields()) {
      if (f.type == 'N' && f.name != "CENAAKT") image.replace(f.offset, f.len, NumberText(f, 0));
    }
    PutBytes(t, &image, "SWW", kNewItem);
    if (!price.empty()) PutBytes(t, &image, "CENAAKT", price);
    return image;
  }

  bool Append(xb::Table& t, const std::string& image) {
    auto appended = t.AppendRecords(image);
    if (!appended.ok()) return *error_ = appended.status().ToString(), false;
    return true;
  }

  // A copy of a card with movements would be a fault of the stocks as well
  // (the copy has none of the movements in a pass that books each one
  // once): the cards written twice are those of an item that has not moved
  // yet, a product card and one stock card, every quantity and value zero.
  bool Cards(std::vector<std::string>* lines) {
    if (kc_->RecCount() == 0 || km_->RecCount() == 0) return true;
    if (!kc_->GoTo(1).ok() || !km_->GoTo(1).ok()) return *error_ = "cannot read the cards", false;
    const std::string price(kc_->FieldBytes(kc_->FieldIndex("CENAAKT")));
    const std::string product = NewItem(*kc_, {}), stock = NewItem(*km_, price);
    for (int copy = 0; copy < 2; ++copy) {
      if (!Append(*kc_, product) || !Append(*km_, stock)) return false;
    }
    const std::string card = Field(*km_, "MAGAZYN") + "/" + kNewItem;
    lines->push_back(std::string("DUPLIKAT_KP\tdupkc=") + kNewItem + "\t# product card " + kNewItem +
                     ", an item not moved yet, written twice");
    lines->push_back("DUPLIKAT_KM\tdupkm=" + card + "\t# stock card " + card + ", not moved yet, written twice");
    return true;
  }

  static std::string DocKey(xb::Table& t) {
    return Field(t, "MAGAZYN") + "/" + Field(t, "RODZDOK") + Field(t, "PRZYROZ") + "/" + Field(t, "NRDOK");
  }

  bool Header(std::vector<std::string>* lines) {
    xb::Table& t = *ob_;
    const auto fits = [&] {
      return Field(t, "WYR") == "M" && Field(t, "RODZDOK") != "MM" && !Mentioned(*faults_, DocKey(t));
    };
    if (!Pick(t, fits)) return true;
    const std::string doc = DocKey(t);
    lines->push_back("DUPLIKAT_NAGL\tdupob=" + doc + "\t# header of document " + doc + " written twice");
    return Copy(t);
  }

  // A "PC" document of one warehouse: a line of 5 and the same line of -5,
  // made from a line of a sound document and given that document's header.
  bool CorrectionPair(std::vector<std::string>* lines) {
    xb::Table& l = *obp_;
    const auto fits = [&] {
      return Field(l, "WYR") == "M" && Field(l, "RODZDOK") != "MM" && !Mentioned(*faults_, DocKey(l)) &&
             !Mentioned(*lines, DocKey(l));
    };
    if (!Pick(l, fits)) return true;
    const std::string template_doc = DocKey(l);
    const std::string warehouse = Field(l, "MAGAZYN");
    const std::string number = "PC/0000001";
    const auto as_correction = [&](xb::Table& t, std::string* image, double quantity) {
      PutBytes(t, image, "RODZDOK", "PC");
      PutBytes(t, image, "PRZYROZ", "+");
      PutBytes(t, image, "NRDOK", number);
      if (quantity != 0) {
        PutBytes(t, image, "ILOSC", NumberText(t.fields()[static_cast<size_t>(t.FieldIndex("ILOSC"))], quantity));
        PutBytes(t, image, "POZYCJA", "   1");
      }
    };
    const uint32_t line = l.RecNo();
    for (double q : {5.0, -5.0}) {
      if (!l.GoTo(line).ok() || !Copy(l, [&](std::string* image) { as_correction(l, image, q); })) return false;
    }
    // Its header: the template document's, when it has one.
    xb::Table& h = *ob_;
    if (!Pick(h, [&] { return DocKey(h) == template_doc && Field(h, "WYR") == "M"; })) {
      return *error_ = "no header for the correction pair", false;
    }
    const int value = h.FieldIndex("WARTOSC");
    const auto as_header = [&](std::string* image) {
      as_correction(h, image, 0);
      if (value >= 0) PutBytes(h, image, "WARTOSC", NumberText(h.fields()[static_cast<size_t>(value)], 0));
    };
    if (!Copy(h, as_header)) return false;
    lines->push_back("PC_KOREKTA\t# document " + warehouse + "/PC+/" + number +
                     ": line    1 written with 5 and with -5, a correction, not a duplicate");
    return true;
  }

  std::string dir_;
  std::vector<std::string>* faults_;
  std::string* error_;
  Rng rng_;
  std::unique_ptr<xb::Table> kc_, km_, ob_, obp_;
};

}  // namespace
}  // namespace planted_duplicates

bool PlantDuplicates(const Options& opt, const std::string& dir, std::vector<std::string>* faults, std::string* error) {
  return planted_duplicates::Planter(opt, dir, faults, error).Run();
}

}  // namespace mzdemo

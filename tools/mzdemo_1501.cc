// Lines of the booking month 1501 written more than once, planted into a
// generated warehouse data set: a receipt document of January 2015 whose
// line 1 is there three times, line 4 twice alike with a price of five
// digits, and lines 2 and 3 twice each with one stored value differing (the
// lot; a price of five digits by a grosz).  The lines carry no quantity: the
// stock and the prices of the cards stay as the generator made them (month
// 1501 is outside the year, and a receipt of nothing moves no average).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/mzdemo.h"
#include "xbase/table.h"

namespace mzdemo {

namespace planted_1501 {
namespace {

constexpr const char* kNumber = "15/0000001";
constexpr const char* kMonth = "1501";
constexpr const char* kDate = "20150115";

std::string Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

class Planter {
 public:
  Planter(const std::string& dir, std::vector<std::string>* faults, std::string* error)
      : dir_(dir), faults_(faults), error_(error) {}

  bool Run() {
    if (!Open("OB", &ob_) || !Open("OBP", &obp_)) return false;
    // A receipt line of a sound document: its card exists, and its header.
    uint32_t line = 0;
    for (uint32_t r = 1; r <= obp_->RecCount() && line == 0; ++r) {
      if (!obp_->GoTo(r).ok()) return *error_ = "cannot read OBRP.DBF", false;
      if (Field(*obp_, "WYR") == "M" && Field(*obp_, "RODZDOK") == "PZ" && Field(*obp_, "PRZYROZ") == "+" &&
          !Mentioned(DocKey(*obp_))) {
        line = r;
      }
    }
    if (line == 0) return true;
    const std::string warehouse = Field(*obp_, "MAGAZYN");
    uint32_t header = 0;
    for (uint32_t r = 1; r <= ob_->RecCount() && header == 0; ++r) {
      if (!ob_->GoTo(r).ok()) return *error_ = "cannot read OBRN.DBF", false;
      if (Field(*ob_, "WYR") == "M" && Field(*ob_, "MAGAZYN") == warehouse && Field(*ob_, "RODZDOK") == "PZ" &&
          Field(*ob_, "PRZYROZ") == "+") {
        header = r;
      }
      if (Field(*ob_, "MAGAZYN") == warehouse && Field(*ob_, "RODZDOK") == "PZ" && Field(*ob_, "NRDOK") == kNumber) {
        return *error_ = std::string("document PZ ") + kNumber + " exists already", false;
      }
    }
    if (header == 0) return true;
    std::string image(ob_->RawRecord());
    if (!obp_->GoTo(line).ok()) return *error_ = "cannot read OBRP.DBF", false;
    Put(*ob_, &image, "WYR1", Field(*obp_, "WYR1"));
    Put(*ob_, &image, "MAG1", std::string(obp_->FieldBytes(obp_->FieldIndex("MAG1"))));
    Put(*ob_, &image, "NRDOK", kNumber);
    Put(*ob_, &image, "DATAD", kDate);
    Put(*ob_, &image, "DATAKS", kMonth);
    if (!ob_->AppendRecords(image).ok()) return *error_ = "cannot append to OBRN.DBF", false;

    if (!obp_->GoTo(line).ok()) return *error_ = "cannot read OBRP.DBF", false;
    const std::string model(obp_->RawRecord());
    const struct {
      const char* pos;
      double price;
      const char* lot;
    } lines[] = {
        {"   1", 12.5, "150101"},     {"   1", 12.5, "150101"},     {"   1", 12.5, "150101"},
        {"   2", 7.25, "150101"},     {"   2", 7.25, "150102"},     {"   3", 12345.67, "150101"},
        {"   3", 12345.68, "150101"}, {"   4", 23456.78, "150101"}, {"   4", 23456.78, "150101"},
    };
    for (const auto& l : lines) {
      std::string copy = model;
      Put(*obp_, &copy, "NRDOK", kNumber);
      Put(*obp_, &copy, "POZYCJA", l.pos);
      Put(*obp_, &copy, "DATAD", kDate);
      Put(*obp_, &copy, "DATA_AKT", kDate);
      Put(*obp_, &copy, "DATAKS", kMonth);
      Put(*obp_, &copy, "NRKOL", l.lot);
      Number(*obp_, &copy, "ILOSC", 0);
      Number(*obp_, &copy, "WARTOSC", 0);
      Number(*obp_, &copy, "CENA", l.price);
      if (!obp_->AppendRecords(copy).ok()) return *error_ = "cannot append to OBRP.DBF", false;
    }
    for (const char* alias : {"OB", "OBP"}) {
      if (!BuildIndexes(alias == std::string("OB") ? *ob_ : *obp_, dir_, *FindRow(alias), error_)) return false;
    }
    const std::string doc = warehouse + "/PZ+/" + kNumber;
    std::string rules;
    for (const char* pos : {"   1", "   2", "   3", "   4"}) rules += "\tduplicate=" + doc + "/" + pos;
    faults_->push_back("POWTORZONE_1501" + rules + "\t# document " + doc +
                       " of month 1501: line 1 three times, line 4 twice alike (price 23456.78), lines 2 and 3 "
                       "twice with another lot and with prices 12345.67 and 12345.68");
    return true;
  }

 private:
  bool Open(const char* alias, std::unique_ptr<xb::Table>* out) {
    auto t = xb::Table::Open(dir_ + FindRow(alias)->file, {.mode = xb::ShareMode::kExclusive});
    if (!t.ok()) return *error_ = t.status().ToString(), false;
    *out = std::move(*t);
    return true;
  }

  static std::string Field(xb::Table& t, const char* name) {
    const int i = t.FieldIndex(name);
    return i < 0 ? std::string() : Trim(t.FieldBytes(i));
  }

  static std::string DocKey(xb::Table& t) {
    return Field(t, "MAGAZYN") + "/" + Field(t, "RODZDOK") + Field(t, "PRZYROZ") + "/" + Field(t, "NRDOK");
  }

  // Whether a fault already listed names the document: the lines copied
  // stay clear of the other faults.
  bool Mentioned(const std::string& doc) const {
    for (const std::string& f : *faults_) {
      if (f.find(doc) != std::string::npos) return true;
    }
    return false;
  }

  // The bytes of field `name` (when the table has it) in a record image.
  static void Put(xb::Table& t, std::string* image, const char* name, std::string bytes) {
    const int i = t.FieldIndex(name);
    if (i < 0) return;
    const xb::FieldDef& f = t.fields()[static_cast<size_t>(i)];
    bytes.resize(f.len, ' ');
    image->replace(f.offset, f.len, bytes);
  }

  static void Number(xb::Table& t, std::string* image, const char* name, double v) {
    const int i = t.FieldIndex(name);
    if (i < 0) return;
    const xb::FieldDef& f = t.fields()[static_cast<size_t>(i)];
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", static_cast<int>(f.len % 40), static_cast<int>(f.dec % 20), v);
    Put(t, image, name, b);
  }

  std::string dir_;
  std::vector<std::string>* faults_;
  std::string* error_;
  std::unique_ptr<xb::Table> ob_, obp_;
};

}  // namespace
}  // namespace planted_1501

bool PlantRepeatedLines1501(const std::string& dir, std::vector<std::string>* faults, std::string* error) {
  return planted_1501::Planter(dir, faults, error).Run();
}

}  // namespace mzdemo

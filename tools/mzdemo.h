// The demo generator: an installation root with data sets and a warehouse
// data set whose tables agree with each other except for a few planted
// faults, listed in FAULTS.txt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/dictionary.h"
#include "xbase/table.h"

namespace mzdemo {

struct Options {
  std::string root;
  uint64_t seed = 1;
  int cards = 200;       // product cards (items)
  int64_t lines = 5000;  // turnover lines of the current period
  // Items of the warehouse data set whose records the other data sets hold
  // too (0: the other data sets are empty).
  int shared_items = 0;
  // A document of month 1501 with repeated lines (mzdemo_1501.cc): asked
  // for, since every check of duplicates would find its lines too.
  bool repeated_1501 = false;
};

// Width of the item index and the quantity format of the demo installation.
constexpr int kSwwWidth = 20;
constexpr int kQtyWidth = 15;
constexpr int kQtyDec = 3;
// The directory key of last year's archive, a directory of its own.
constexpr const char* kArchiveKey = "09_MAG";

// The dictionary row of an alias in the warehouse, document or client group.
const data::TableRow* FindRow(std::string_view alias);

// A table of the dictionary created empty in `dir` (host path ending in
// '/') with the fields every such file has besides the dictionary's list,
// and opened exclusively.
bool CreateTable(const std::string& dir, const data::TableRow& row, std::unique_ptr<xb::Table>* out,
                 std::string* error);
// Builds every index of the row, once, after the records are written.
bool BuildIndexes(xb::Table& table, const std::string& dir, const data::TableRow& row, std::string* error);
// Creates the table and its indexes with no records.
bool CreateEmpty(const std::string& dir, const data::TableRow& row, std::string* error);
// Creates empty, with its indexes, every table of the data set that is not
// in `dir` (or, for the archive's, in `archive_dir`) yet: the module opens
// each table of its dictionary, data or none.
bool CreateMissingTables(const std::string& dir, const std::string& archive_dir, std::string* error);

// Writes the warehouse data set: current tables into `dir`, the archive into
// `archive_dir`; the planted faults are appended to `faults` (UTF-8 lines).
bool GenerateWarehouse(const Options& opts, const std::string& dir, const std::string& archive_dir,
                       std::vector<std::string>* faults, std::string* error);

// The working documents (one of them without its header, and all with an
// item index wider than the other tables') and the sales module's tables;
// their faults are appended to `faults`.
bool GenerateWorkingDocuments(const Options& opts, const std::string& dir, std::vector<std::string>* faults,
                              std::string* error);

// The faults of the two-sided transfers (mzdemo_transfers.cc): the
// generator hands over the receiving half of each transfer before it books
// it, so that the cards follow the documents of each warehouse and only the
// two halves disagree.  No random numbers are drawn: the rest of the data
// set stays as the seed makes it.
class TransferFaults {
 public:
  explicit TransferFaults(int64_t lines) : lines_(lines) {}
  // The quantities of the receiving half, one per line of the issuing half
  // `issue` (as a key of FAULTS.txt), whose counterpart is `receipt`; called
  // with `written` lines of the period behind.  Left as they are, or with
  // one fault planted.
  void Receive(int64_t written, const std::string& issue, const std::string& receipt,
               std::vector<int64_t>* quantities);
  // The lines of FAULTS.txt of what was planted.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  int64_t lines_;
  bool quantity_planted_ = false, length_planted_ = false;
  std::vector<std::string> notes_;
};

// Plants duplicate records of each kind the duplicate check looks for into
// the warehouse data set in `dir` (after GenerateWarehouse), listed in
// `faults`.
bool PlantDuplicates(const Options& opts, const std::string& dir, std::vector<std::string>* faults, std::string* error);

// Plants a product card with quantities and no stock card into the
// warehouse data set in `dir` (after GenerateWarehouse), listed in
// `faults`.
bool PlantProductCards(const Options& opts, const std::string& dir, std::vector<std::string>* faults,
                       std::string* error);
// Plants the faults of card values and prices (mzdemo_prices.cc) into the
// warehouse data set in `dir` (after the product cards), listed in `faults`,
// and adds the book price rules that the faults listed before break.
bool PlantPriceFaults(const std::string& dir, std::vector<std::string>* faults, std::string* error);
// Plants the faults of the units of turnover lines and of the dates of the
// last movement (mzdemo_units_dates.cc) into the warehouse data set in
// `dir`, after every other fault, and gives the product cards the dates of
// their stock cards.
bool PlantUnitAndDateFaults(const Options& opts, const std::string& dir, std::vector<std::string>* faults,
                            std::string* error);

// The current and the archive directory of a data set (host paths ending
// in '/').
struct SharedDirs {
  std::string data, archive;
};
// Copies the records of the first opts.shared_items items of the
// warehouse data set (after it is generated) from each of its tables into
// the same tables of the `others` data sets: all of them into the first,
// every second one into the rest.
bool ShareItems(const Options& opts, const SharedDirs& warehouse, const std::vector<SharedDirs>& others,
                std::string* error);

// Plants a document of month 1501 with lines written more than once
// (mzdemo_1501.cc) into the warehouse data set in `dir`, listed in `faults`
// (Options::repeated_1501).
bool PlantRepeatedLines1501(const std::string& dir, std::vector<std::string>* faults, std::string* error);

// The store of installations made (mzdemo_cache.cc), when MZ_DEMO_CACHE
// names one: CopyFromStore copies the installation of these options into
// opts.root and gives the line the generator printed for it; KeepInStore
// keeps the installation just made in opts.root.
bool CopyFromStore(const Options& opts, std::string* line);
void KeepInStore(const Options& opts, const std::string& line);

// Deterministic pseudo-random numbers (splitmix64), the same on every
// platform, unlike the standard distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // [lo, hi]
  int64_t Range(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

 private:
  uint64_t s_;
};

}  // namespace mzdemo

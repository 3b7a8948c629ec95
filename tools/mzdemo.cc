// build/mzdemo --root DIR [--seed N] [--cards N] [--lines N] [--shared-items N]
//
// Makes a demo installation under DIR: the installation tables in
// DIR/QX/INSTAL with their help texts, two branches with three data sets,
// and in the second data set a warehouse with a quarter of turnovers that
// agree with the cards except for the faults listed in DIR/FAULTS.txt.
// Every table of the dictionary is made, with its indexes, in the
// installation and in each data set: empty where the demo has no data.
// With --shared-items N the other two data sets, one in each branch, hold
// the records of some of the warehouse's first N items too
// (mzdemo_shared.cc); FAULTS.txt stays that of the warehouse data set.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "shell/install_fixture.h"
#include "shell/memfile.h"
#include "tools/mzdemo.h"
#include "xbase/cp852.h"

namespace {

namespace fs = std::filesystem;

const data::TableRow* InstallationRow(int id) {
  for (const data::TableRow& r : data::InstallationTables()) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::vector<xb::FieldDef> RowFields(const data::TableRow& row) {
  std::vector<xb::FieldDef> f;
  for (const data::FieldRow& r : row.fields) {
    f.push_back({r.name, r.type, static_cast<uint16_t>(r.width.n), static_cast<uint8_t>(r.dec.n), 0});
  }
  return f;
}

bool Reindex(xb::Table& t, const std::string& dir, const data::TableRow& row, std::string* error) {
  return mzdemo::BuildIndexes(t, dir, row, error);
}

xb::Result<std::unique_ptr<xb::Table>> OpenExclusive(const std::string& path) {
  xb::OpenOptions o;
  o.mode = xb::ShareMode::kExclusive;
  return xb::Table::Open(path, o);
}

// The archive lies apart from the current turnovers (its files have the same
// names), so its key gets a directory of its own in every data set.
bool AddArchiveKey(const std::string& inst, const shell::FixtureInstallation& f, std::string* error) {
  const data::TableRow *items = InstallationRow(21), *classes = InstallationRow(22);
  auto ti = OpenExclusive(inst + items->file);
  auto tc = OpenExclusive(inst + classes->file);
  if (!ti.ok() || !tc.ok()) return *error = "cannot open the data-set tables", false;
  xb::Table& it = *ti.value();
  xb::Table& cl = *tc.value();
  int cls = static_cast<int>(cl.RecCount()) + 100;
  for (const shell::FixtureDataSet& s : f.sets) {
    ++cls;
    const std::string path = s.dir + "ARCH\\";
    bool ok = it.Append().ok() && it.Put("SET", xb::Value::Num(s.number)).ok() &&
              it.Put("CLASS", xb::Value::Num(cls)).ok() && it.Put("TYPE", xb::Value::Char(mzdemo::kArchiveKey)).ok() &&
              cl.Append().ok() && cl.Put("CLASS", xb::Value::Num(cls)).ok() &&
              cl.Put("NAME", xb::Value::Char(xb::cp852::FromUtf8(s.name + " archiwum"))).ok() &&
              cl.Put("TYPE", xb::Value::Char(mzdemo::kArchiveKey)).ok() && cl.Put("PATH", xb::Value::Char(path)).ok();
    if (!ok) return *error = "cannot add the archive key", false;
  }
  return Reindex(it, inst, *items, error) && Reindex(cl, inst, *classes, error);
}

bool WriteHelp(const std::string& inst, std::string* error) {
  const data::TableRow* row = InstallationRow(1);
  const std::string path = inst + row->file;
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(inst + row->memo, ec);
  if (!xb::Table::Create(path, RowFields(*row)).ok()) return *error = "cannot create " + path, false;
  auto t = OpenExclusive(path);
  if (!t.ok()) return *error = "cannot open " + path, false;
  struct Help {
    const char* key;
    const char* line;
    const char* text;
  };
  const Help helps[] = {
      {"__KONIEC", "Koniec pracy programu", "Zamyka wszystkie zbiory i kończy pracę modułu."},
      {"__INFO", "Informacja o programie", "Wersja modułu, zbiór danych i operator."},
      {"_A_DRUKAR", "Parametry drukarki", "Wybór drukarki i sposobu wydruku raportów kontroli."},
      {"__POWRÓT", "Powrót do poprzedniego menu", "Esc wraca do menu nadrzędnego."},
      {"__POMOC", "Pomoc", "F1 pokazuje pomoc do podświetlonej pozycji."},
  };
  for (const Help& h : helps) {
    xb::Table& x = *t.value();
    const bool ok = x.Append().ok() && x.Put("POLE", xb::Value::Char(xb::cp852::FromUtf8(h.key))).ok() &&
                    x.Put("SYSTEM", xb::Value::Num(0)).ok() &&
                    x.Put("LINIA", xb::Value::Char(xb::cp852::FromUtf8(h.line))).ok() &&
                    x.Put("TEKST", xb::Value::Memo(xb::cp852::FromUtf8(h.text))).ok();
    if (!ok) return *error = "cannot write " + path, false;
  }
  return Reindex(*t.value(), inst, *row, error);
}

// The installation's own tables (data sets, operators, help, the error
// log) as a working installation has them: each there, with its indexes.
bool CompleteInstallation(const std::string& inst, std::string* error) {
  for (const data::TableRow& row : data::InstallationTables()) {
    if (row.dir_key) continue;  // a data set's table
    if (!xb::FileExistsCi(inst + row.file)) {
      if (!mzdemo::CreateEmpty(inst, row, error)) return false;
      continue;
    }
    bool indexed = true;
    for (const data::IndexRow& ix : row.indexes) indexed = indexed && xb::FileExistsCi(inst + ix.file);
    if (indexed) continue;
    auto t = OpenExclusive(inst + row.file);
    if (!t.ok()) return *error = "cannot open " + inst + row.file, false;
    if (!Reindex(*t.value(), inst, row, error)) return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: mzdemo --root DIR [--seed N] [--cards N] [--lines N] [--shared-items N] [--repeated-1501 0|1]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  mzdemo::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--root") opt.root = v;
    else if (a == "--seed") opt.seed = std::strtoull(v, nullptr, 10);
    else if (a == "--cards") opt.cards = std::max(1, std::atoi(v));
    else if (a == "--lines") opt.lines = std::max<long long>(0, std::atoll(v));
    else if (a == "--shared-items") opt.shared_items = std::max(0, std::atoi(v));
    else if (a == "--repeated-1501") opt.repeated_1501 = std::atoi(v) != 0;
    else return Usage();
  }
  if (opt.root.empty()) return Usage();
  std::error_code ec;
  fs::create_directories(opt.root, ec);
  opt.root = fs::absolute(opt.root).lexically_normal().string();
  if (!opt.root.empty() && opt.root.back() == '/') opt.root.pop_back();

  if (std::string kept; mzdemo::CopyFromStore(opt, &kept)) {
    std::printf("%s\n", kept.c_str());
    return 0;
  }

  shell::FixtureInstallation f = shell::FixtureInstallation::Default();
  const char* dirs[] = {"\\QX\\DANE\\ZES1\\", "\\QX\\DANE\\ZES2\\", "\\QX\\DANE\\FIL1\\"};
  for (size_t i = 0; i < f.sets.size(); ++i) {
    f.sets[i].dir = dirs[i % 3];
    f.sets[i].keys = {"00_MAG", "05_BA1", "05_BA2", "05_DO1", "05_WAL", "04_BA0", "04_BA1",
                      "08_KJO", "08_KPR", "08_KOP", "08_KBR", "01_HDL"};
  }
  f.sets[1].month = "2503";  // the warehouse data set's month: the quarter generated
  // The choice lists a branch's sets by symbol before name: the set with the
  // warehouse data comes first, so Enter at every box of the start leads to
  // data the checks find something in.
  f.sets[0].symbol = "2";
  f.sets[1].symbol = "1";
  f.sets[2].symbol = "1";
  // The same seed gives the same files, the users table and its password
  // salt among them; demo data has no secrets to keep.
  f.salt.emplace();
  mzdemo::Rng salt_rng(opt.seed ^ 0x53414C54ULL);
  for (size_t i = 0; i < f.salt->bytes.size(); i += 8) {
    const uint64_t r = salt_rng.Next();
    for (size_t k = 0; k < 8; ++k) f.salt->bytes[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  std::string error;
  const std::string inst = opt.root + "/QX/INSTAL/";
  if (!shell::BuildInstallation(opt.root, f, &error) || !AddArchiveKey(inst, f, &error) ||
      !WriteHelp(inst, &error) || !CompleteInstallation(inst, &error)) {
    std::fprintf(stderr, "mzdemo: %s\n", error.c_str());
    return 1;
  }
  const auto data = platform::MapPath(opt.root, f.sets[1].dir);
  const auto arch = platform::MapPath(opt.root, f.sets[1].dir + "ARCH\\");
  if (!data || !arch) return std::fprintf(stderr, "mzdemo: bad data directory\n"), 1;
  fs::create_directories(*arch, ec);
  for (const shell::FixtureDataSet& s : f.sets) {
    if (auto a = platform::MapPath(opt.root, s.dir + "ARCH\\")) fs::create_directories(*a, ec);
  }
  // The stock checks value stock by deliveries and need the year's month.
  const std::vector<shell::MemVariable> kc = {{"MKCMC", xb::Value::Char(f.sets[1].month)},
                                              {"MKCKMCENA", xb::Value::Char("R")},
                                              {"MKCKSCENA", xb::Value::Char("R")}};
  if (!shell::WriteMemFile(*data + "kcmem.mem", kc).ok()) {
    std::fprintf(stderr, "mzdemo: cannot write kcmem.mem\n");
    return 1;
  }
  std::vector<std::string> faults;
  if (!mzdemo::GenerateWarehouse(opt, *data, *arch, &faults, &error) ||
      !mzdemo::GenerateWorkingDocuments(opt, *data, &faults, &error) ||
      !mzdemo::PlantDuplicates(opt, *data, &faults, &error) || !mzdemo::PlantProductCards(opt, *data, &faults, &error) ||
      !mzdemo::PlantPriceFaults(*data, &faults, &error) ||
      !mzdemo::PlantUnitAndDateFaults(opt, *data, &faults, &error) ||
      (opt.repeated_1501 && !mzdemo::PlantRepeatedLines1501(*data, &faults, &error))) {
    std::fprintf(stderr, "mzdemo: %s\n", error.c_str());
    return 1;
  }
  // The other data sets hold no data but the shared items' records, and
  // every table the module opens.
  if (opt.shared_items > 0) {
    std::vector<mzdemo::SharedDirs> others;
    for (size_t i = 0; i < f.sets.size(); ++i) {
      const auto set_dir = platform::MapPath(opt.root, f.sets[i].dir);
      const auto set_arch = platform::MapPath(opt.root, f.sets[i].dir + "ARCH\\");
      if (i != 1 && set_dir && set_arch) others.push_back({*set_dir, *set_arch});
    }
    if (!mzdemo::ShareItems(opt, {*data, *arch}, others, &error)) {
      std::fprintf(stderr, "mzdemo: %s\n", error.c_str());
      return 1;
    }
  }
  for (size_t i = 0; i < f.sets.size(); ++i) {
    const auto set_dir = platform::MapPath(opt.root, f.sets[i].dir);
    const auto set_arch = platform::MapPath(opt.root, f.sets[i].dir + "ARCH\\");
    if (i == 1 || !set_dir || !set_arch) continue;
    if (!mzdemo::CreateMissingTables(*set_dir, *set_arch, &error)) {
      std::fprintf(stderr, "mzdemo: %s\n", error.c_str());
      return 1;
    }
  }
  std::ofstream out(opt.root + "/FAULTS.txt", std::ios::binary | std::ios::trunc);
  out << "# Planted faults of the demo data set \"" << f.sets[1].name << "\" (" << f.sets[1].dir << ")\n"
      << "# seed " << opt.seed << ", " << opt.cards << " product cards, " << opt.lines << " turnover lines\n"
      << "# kind<TAB>rule=key ...<TAB># description; keys: card MAG/SWW, item SWW, document MAG/KIND+-/NRDOK,\n"
      << "# line document/POZYCJA.  ilm=card and ilr=card: the stock checks against the monthly and the\n"
      << "# yearly turnovers (all six comparisons on) find the card.  Everything not listed here agrees.\n";
  for (const std::string& l : faults) out << l << "\n";
  out.close();
  if (!out) return std::fprintf(stderr, "mzdemo: cannot write FAULTS.txt\n"), 1;
  const std::string line = "mzdemo: installation in " + opt.root + ", warehouse data in " + *data + ", " +
                           std::to_string(faults.size()) + " faults listed in FAULTS.txt";
  std::printf("%s\n", line.c_str());
  mzdemo::KeepInStore(opt, line);
  return 0;
}

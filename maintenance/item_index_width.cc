#include "maintenance/item_index_width.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/text.h"
#include "data/dictionary.h"
#include "data/indexes.h"
#include "data/open.h"
#include "data/restructure.h"
#include "data/table_ids.h"
#include "maintenance/item_index_all.h"
#include "maintenance/item_index_tables.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "xbase/cp852.h"
#include "xbase/ntx.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace maintenance {

namespace item_index_width {
namespace {

using console::Text;
namespace ids = data::ids;

constexpr int kMaxWidth = 25;
constexpr int kDefaultWidth = 20;
constexpr const char* kModuleDir = "\\QX\\MZ\\";
constexpr const char* kSalesDir = "\\QX\\HDL\\";

// A table of the change, the system of the data set that keeps it, and the
// fields that hold an item index in it (each widened where the file has it).
struct WidthTable {
  int id;
  int system;
  std::vector<const char*> fields;
};

const std::vector<WidthTable>& Tables() {
  static const std::vector<WidthTable> tables = [] {
    std::vector<WidthTable> t = {
        {ids::kOpakzle, 1, {"INDEKS"}},      {ids::kKcnazwy, 5, {"SWW"}},
        {ids::kFakturyp, 1, {"INDEKS"}},     {ids::kUmowyp, 2, {"INDEKS"}},
        {ids::kDostawyp, 2, {"INDEKS", "SWW"}}, {ids::kZamowp, 1, {"INDEKS"}},
        {ids::kDokorp, 2, {"INDEKS", "SWW"}}, {ids::kFakorp, 1, {"INDEKS"}},
        {ids::kKcKli, 2, {"SWW"}},
        // The packaging index of a product card is an item index too.
        {ids::kKc, 5, {"SWW", "OPAK"}},      {ids::kKm, 5, {"SWW"}},
        {ids::kKmp, 5, {"SWW"}},             {ids::kObp, 5, {"SWW"}},
        {ids::kDop, 5, {"SWW"}},             {ids::kArp, 5, {"SWW"}},
        {ids::kKmr, 5, {"SWW"}},             {ids::kIm, 5, {"SWW"}},
        {ids::kIwkmp, 5, {"SWW"}},           {ids::kOpakws, 1, {"INDEKS"}},
        {ids::kOpakwz, 1, {"INDEKS"}},       {ids::kOpakzs, 1, {"INDEKS"}},
        {ids::kCennik, 8, {"SWW"}},          {ids::kKlCen, 1, {"INDEKS"}},
        {ids::kKlRab, 1, {"INDEKS", "INDEKS_DO"}}, {ids::kOpakzz, 1, {"INDEKS"}},
    };
    for (const data::TableRow& row : data::ProductionTables()) {
      t.push_back({row.id, 13, {row.id <= ids::kLastProductionBySymbol ? "SYMBOL" : "SWW"}});
    }
    return t;
  }();
  return tables;
}

const WidthTable* FindTable(int id) {
  for (const WidthTable& t : Tables()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// One file of the change.
struct Place {
  int id = 0;  // 0: a template table outside the dictionary
  std::string directory, file;
  std::vector<std::string> fields;
  std::string host;  // empty: the file is not there
  // The dictionary's index files, read before any table is taken: some
  // entries learn a width from the product cards, which would wait for
  // this run's own hold on them.
  std::vector<data::IndexSpec> indexes;
};

std::string Full(const Place& p) { return p.directory + p.file; }

// The host path of a file named as the installation writes it; empty when
// there is no such file.
std::string Existing(shell::Session& s, const std::string& name) {
  const std::optional<std::string> host = data::HostPath(s, name);
  if (!host || !xb::FileExistsCi(*host)) return {};
  return xb::ResolvePathCi(*host);
}

std::vector<Place> Places(shell::Session& s) {
  std::vector<SystemTable> wanted;
  for (const WidthTable& t : Tables()) wanted.push_back({t.id, t.system});
  std::vector<Place> out;
  for (const TableInDirectory& where : DataSetTables(s, wanted)) {
    std::optional<data::Entry> e = data::VELTFILE(s, where.id);
    if (!e) continue;
    data::VELTPREPARE(s, *e, {}, std::nullopt, where.directory);
    Place p{where.id, e->directory, e->file, {}, {}, e->indexes};
    for (const char* f : FindTable(where.id)->fields) p.fields.emplace_back(f);
    p.host = Existing(s, Full(p));
    out.push_back(std::move(p));
  }
  // The templates go last: the width they give is the installation's only
  // once every table has it.
  for (const auto& [dir, file, field] : {std::tuple{kSalesDir, "SEFWZOR.DBF", "INDEKS"},
                                         std::tuple{kModuleDir, "MZWZOR.DBF", "SWW"}}) {
    Place p{0, dir, file, {field}, {}, {}};
    p.host = Existing(s, Full(p));
    out.push_back(std::move(p));
  }
  return out;
}

// --- the index files of a table -----------------------------------------

// The index files a rebuild erases are written down beside the table first
// ("KC.$IW": file, key, FOR, unique), so that a run that dies before it
// has built them again leaves the next run what to build: the tables of the
// suite's other modules name no index files in this module's dictionary.
std::string PendingPath(const std::string& host) {
  const std::filesystem::path p(host);
  return (p.parent_path() / (p.stem().string() + ".$IW")).string();
}

xb::Status WritePending(const std::string& path, const std::vector<data::IndexSpec>& specs) {
  const std::string temp = path + "~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const data::IndexSpec& i : specs) {
      out << i.file << '\t' << i.key << '\t' << i.for_cond << '\t' << (i.unique ? 1 : 0) << '\n';
    }
    out.flush();
    if (!out) return xb::Status::Error(xb::GenCode::kWrite, 0, "Cannot write", temp, "write");
  }
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    return xb::Status::Error(xb::GenCode::kWrite, 0, "Cannot rename", temp, "rename");
  }
  return xb::Status::Ok();
}

std::vector<data::IndexSpec> ReadPending(const std::string& path) {
  std::vector<data::IndexSpec> specs;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> part;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) part.push_back(f);
    // A line cut short by a crash is no index of the table.
    if (part.size() != 4 || part[0].empty() || part[1].empty()) continue;
    specs.push_back({part[0], part[1], part[3] == "1", part[2]});
  }
  return specs;
}

// The index files of the table: the dictionary's, or for a table of
// another module the files beside it under its name that open on it, with
// the keys they were built with.
std::vector<data::IndexSpec> IndexesOf(const Place& p, xb::Table& t) {
  if (!p.indexes.empty()) return p.indexes;
  namespace fs = std::filesystem;
  const fs::path file(t.path());
  const std::string base = xb::cp852::Upper(file.stem().string());
  std::vector<std::string> found;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = xb::cp852::Upper(d.path().filename().string());
    if (name.size() > 4 && name.substr(name.size() - 4) == ".NTX" && name.rfind(base, 0) == 0) {
      found.push_back(d.path().filename().string());
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<data::IndexSpec> specs;
  for (const std::string& name : found) {
    if (!t.CloseIndexes().ok() || !t.OpenIndex((file.parent_path() / name).string()).ok()) continue;
    const xb::NtxInfo& info = t.OrderFile(1)->info();
    specs.push_back({name, info.key_expr, info.unique, info.for_expr});
  }
  (void)t.CloseIndexes();
  return specs;
}

// --- one table ------------------------------------------------------------

// A table taken for the change.
struct Held {
  Place place;
  std::unique_ptr<xb::Table> table;
};

bool Narrower(xb::Table& t, const Place& p, int width) {
  for (const std::string& f : p.fields) {
    const int i = t.FieldIndex(f);
    if (i >= 0 && t.fields()[static_cast<size_t>(i)].len < width) return true;
  }
  return false;
}

// Widens the held table (closed afterwards) and builds its index files
// again, also those a run that died left to build.  True in *changed when
// the file was rebuilt.
xb::Status Widen(shell::Session& s, Held& h, int width, bool* changed) {
  xb::Table& t = *h.table;
  const std::string pending = PendingPath(t.path());
  const bool left = xb::FileExistsCi(pending);
  std::vector<data::IndexSpec> specs = left ? ReadPending(pending) : IndexesOf(h.place, t);
  *changed = Narrower(t, h.place, width);
  if (*changed) {
    if (!specs.empty() && !left) XB_RETURN_IF_ERROR(WritePending(pending, specs));
    data::StructureChange change;
    change.fields = t.fields();
    for (xb::FieldDef& f : change.fields) {
      for (const std::string& name : h.place.fields) {
        if (xb::cp852::Upper(f.name) == name && f.len < width) f.len = static_cast<uint16_t>(width);
      }
    }
    change.needed = true;
    std::vector<std::string> index_files;
    for (const data::IndexSpec& i : specs) index_files.push_back(data::IndexPath(t.path(), i));
    XB_RETURN_IF_ERROR(t.CloseIndexes());
    XB_RETURN_IF_ERROR(data::RebuildTable(s, t, change, index_files, xb::cp852::Upper(Full(h.place))));
  }
  const std::string path = t.path();
  h.table.reset();
  if (!*changed && !left) return xb::Status::Ok();
  if (!specs.empty()) {
    auto reopened = xb::Table::Open(path, {.mode = xb::ShareMode::kExclusive});
    if (!reopened.ok()) return reopened.status();
    data::Entry entry;
    entry.file = h.place.file;
    entry.indexes = specs;
    XB_RETURN_IF_ERROR(data::BuildIndexes(s, **reopened, entry, h.place.directory));
  }
  (void)std::remove(pending.c_str());
  return xb::Status::Ok();
}

// Takes every table that is there exclusively, after putting right what a
// rebuild that died left of it.  False, with the table in *busy, when one
// cannot be had: the others are let go again.
bool TakeAll(shell::Session& s, const std::vector<Place>& places, std::vector<Held>* held, std::string* busy,
             xb::Status* why) {
  for (const Place& p : places) {
    if (p.host.empty()) continue;
    *why = data::RecoverRebuild(p.host);
    if (why->ok() && !data::ISPATHFREE(s, p.directory)) {
      *why = xb::Status::Error(xb::GenCode::kOpen, xb::sub::kOpenTable,
                               Text("Katalog zablokowany przez inne stanowisko"), p.directory, "open");
    }
    if (why->ok()) {
      auto t = xb::Table::Open(p.host, {.mode = xb::ShareMode::kExclusive});
      if (t.ok()) {
        held->push_back({p, std::move(*t)});
        continue;
      }
      *why = t.status();
    }
    *busy = xb::cp852::Upper(Full(p));
    held->clear();
    return false;
  }
  return true;
}

// --- the run --------------------------------------------------------------

shell::Question WidthQuestion() {
  shell::Question q;
  q.id = "dlugosc";
  q.text = Text("Nowa dł. indeksu:");
  q.open_values = "1-25";
  return q;
}

shell::Question StopQuestion() {
  shell::Question q;
  q.id = "przerwac";
  q.text = Text("Przerwać?");
  q.buttons = {"TAK", "NIE"};
  q.values = {"tak", "nie"};
  q.unattended = 1;
  return q;
}

std::optional<int> AskWidth(shell::Session& s, checks::CheckIo& io, int current) {
  const shell::Question question = WidthQuestion();
  if (io.interactive()) {
    double entered = kMaxWidth;
    std::vector<shell::Field> form = {shell::ALERTGET(shell::Bind(entered, 2), "DLUGOSC", "99",
                                                      shell::Range(xb::Value::Num(1), xb::Value::Num(kMaxWidth)),
                                                      {}, {.prompt = question.text})};
    const std::string box = Text("Aktualna dł. indeksu: ") + Counted(static_cast<uint64_t>(current), 2);
    if (shell::MYALERT(s, box, form) != 1) return std::nullopt;
    return static_cast<int>(entered);
  }
  const std::optional<std::string> typed = io.AskText(question, {});
  if (!typed) return std::nullopt;
  if (typed->empty() || typed->size() > 2 || typed->find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(*typed);
}

checks::Outcome RunZmswwdl(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "ZMSWWDL", __LINE__);
  const console::Attr attr = s.Std(shell::C_S);
  const int current = CurrentItemWidth(s);
  const std::optional<int> width = AskWidth(s, io, current);
  if (!width) {
    if (!io.interactive()) io.Tell("dlugosc: the new width of the item index is to be given (--answer dlugosc=N)");
    return io.interactive() ? checks::Outcome::kStopped : checks::Outcome::kFailed;
  }
  if (*width < 1 || *width > kMaxWidth) {
    io.Tell(Text("Długość indeksu od 1 do ") + std::to_string(kMaxWidth));
    return checks::Outcome::kFailed;
  }
  if (*width < current) {
    io.Tell(Text("Za krÓtki!!!"));
    return checks::Outcome::kFailed;
  }
  reports::OTW_RAPORT(s, false);
  io.Report(Text("start zmiany dł. indeksu z ") + Counted(static_cast<uint64_t>(current), 10) + " na " +
            Counted(static_cast<uint64_t>(*width), 10));
  io.Paint([&](console::Screen& scr) {
    scr.Box(5, 5, 15, 75, console::kFrameSingle, attr, true);
    scr.Write(8, 10, Text("Tworzenie tablicy zbiorów"), attr);
  });
  const std::vector<Place> places = Places(s);
  io.Paint([&](console::Screen& scr) {
    scr.Write(8, 10, Text("Sortowanie tablicy zbiorów"), attr);
    scr.Write(13, 10, "Przerwanie funkcji -ESC", attr);
  });
  // A table of the list this station has open in a work area would keep
  // the file the rebuild replaces.
  for (const Place& p : places) {
    if (p.id != 0) data::VELTCLOSE(s, p.id);
  }
  std::vector<Held> held;
  std::string busy;
  xb::Status why;
  if (!TakeAll(s, places, &held, &busy, &why)) {
    io.Report(Text("Nie zmieniono - zbiór zajęty: ") + busy);
    io.Tell(Text("Zbiór ") + busy + Text(" jest używany na innym stanowisku;") + data::ReasonText(why) +
            Text(";Długość indeksu nie zmieniona."));
    return checks::Outcome::kFailed;
  }
  uint64_t done = 0, widened = 0;
  for (Held& h : held) {
    const std::string full = xb::cp852::Upper(Full(h.place));
    if (io.dry_run()) {
      if (Narrower(*h.table, h.place, *width)) {
        io.Report(full + " -> " + std::to_string(*width) + Text(" (próba)"));
        ++widened;
      }
      h.table.reset();
    } else {
      bool changed = false;
      const xb::Status st = Widen(s, h, *width, &changed);
      if (!st.ok()) {
        io.Report(full + Text(" - błąd: ") + data::ReasonText(st));
        io.Tell(Text("Błąd zmiany długości indeksu w zbiorze ") + full + ";" + data::ReasonText(st));
        return checks::Outcome::kFailed;
      }
      if (changed) {
        io.Report(full);
        ++widened;
      }
    }
    if (io.Step(++done, held.size(), [&](console::Screen& scr) {
          scr.Write(7, 10, shell::PadRight(Text("Zmiany w zbiorze: ") + full, 60), attr);
        }) &&
        io.Ask(StopQuestion()) == 1) {
      io.Report("Przerwano!");
      return checks::Outcome::kStopped;
    }
  }
  io.Report(Text("sprawdź sww w MZWZOR i indeks w SEFWZOR "));
  io.Report("koniec");
  if (io.interactive()) (void)reports::WYDRAP1(s);
  return widened > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "dlugosc-indeksu";
  c.menu_path = {"3 Funkcje inne", "3 Zmiana indeksu", Text("5 Zmiana długosci indeksu")};
  c.procedure = "ZMSWWDL";
  c.repair = true;
  c.questions = {WidthQuestion(), StopQuestion()};
  c.summary = "the item-index field made dlugosc (up to 25) characters wide in every table of every data set and in "
              "the templates MZWZOR and SEFWZOR, each file rebuilt with its indexes; refused when narrower than now "
              "or when a table is in use elsewhere";
  c.run = RunZmswwdl;
  return c;
}

}  // namespace
}  // namespace item_index_width

int CurrentItemWidth(shell::Session& s) {
  const std::string host =
      item_index_width::Existing(s, std::string(item_index_width::kModuleDir) + "MZWZOR.DBF");
  if (host.empty()) return item_index_width::kDefaultWidth;
  auto t = xb::Table::Open(host, {.mode = xb::ShareMode::kShared, .read_only = true});
  if (!t.ok()) return item_index_width::kDefaultWidth;
  const int i = (*t)->FieldIndex("SWW");
  return i < 0 ? item_index_width::kDefaultWidth : static_cast<int>((*t)->fields()[static_cast<size_t>(i)].len);
}

checks::CheckSpec ItemIndexWidening() {
  static const checks::CheckSpec spec = item_index_width::MakeSpec();
  return spec;
}

void ConnectItemIndexWidening(shell::Session& session) {
  session.callbacks().Register("ZMSWWDL", [](shell::Session& s, std::vector<xb::Value>&) {
    (void)checks::RunFromMenu(s, ItemIndexWidening());
    return xb::Value::Logical(true);
  });
}

}  // namespace maintenance

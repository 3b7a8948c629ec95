/*
 * Chooses the current data set and loads it into the session. The installation tables of branches,
 * sets, set items and classes are read whole into an Installation, filtered by the operator's
 * permitted lists from the users table, and offered in dialogs (SETDRVRGET, SETDCCHOOSE) or
 * matched against names the run gives (SETDRVRNAMED). ReadInstalled turns a branch and a set into
 * a DataSetRecord of numbered parameters and per-type directories and restores the module
 * parameter file; Adopt then makes the record current in the session's DataSetState. The last
 * choice is kept in a small file in the array text form, and ConnectDataSets wires these functions
 * into the session hooks.
 */
#include "shell/datasets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "console/text.h"
#include "data/dictionary.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "platform/fd_io.h"
#include "platform/paths.h"
#include "shell/alert.h"
#include "shell/arraytext.h"
#include "shell/memfile.h"
#include "xbase/cp852.h"
#include "xbase/os_file.h"

namespace shell {

namespace {

using console::Text;

// Work areas of the users table and of the five installation tables, as given to VELTOPEN,
// VELTCLOSE and Area.
constexpr int kUsers = 3, kHead = 20, kItem = 21, kClass = 22, kGroup = 23, kDepts = 24;

// Only blanks are stripped, from both ends; an all-blank text becomes empty.
std::string TrimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

std::string NumberText(int n) { return std::to_string(n); }

struct Branch {
  int number = 0;
  std::string code, name;
  // Every field of the branch row, by name, kept so that ReadInstalled can fill the numbered
  // parameters from it.
  std::map<std::string, xb::Value> fields;
};
struct SetRow {
  int number = 0;
  std::string name, systems, group;
};
struct ItemRow {
  int set = 0, cls = 0;
  std::string type;
};
struct ClassRow {
  std::string name, type, path;
};

// The installation tables of a choice, read whole in their first order:
// they are small, and the choice walks them again and again.
struct Installation {
  std::vector<Branch> branches;  // in branch code, then name order
  std::vector<SetRow> sets;      // in branch, symbol, name order
  std::vector<ItemRow> items;    // in set, key order
  std::map<int, ClassRow> classes;

  // Linear search; the first row with the number wins.
  const Branch* FindBranch(int n) const {
    for (const Branch& b : branches) {
      if (b.number == n) return &b;
    }
    return nullptr;
  }
  const SetRow* FindSet(int n) const {
    for (const SetRow& s : sets) {
      if (s.number == n) return &s;
    }
    return nullptr;
  }
};

// A null table means the area is not open, which OperatorLists and the users_open checks rely on.
xb::Table* Area(Session& s, int id) { return data::Areas(s).table(id); }

std::string Str(xb::Table& t, std::string_view f) {
  const xb::Value v = t.Get(f);
  // A field of another type reads as empty text here and as 0 in Num, which also drops any
  // decimals.
  return v.is_char() ? TrimBlanks(v.str()) : std::string();
}
int Num(xb::Table& t, std::string_view f) {
  const xb::Value v = t.Get(f);
  return v.is_num() ? static_cast<int>(v.num()) : 0;
}

template <typename Fn>
void Walk(xb::Table& t, Fn&& fn) {
  // Visits rows from the top until end of file or a failed move; a failed GoTop visits nothing.
  for (xb::Status st = t.GoTop(); st.ok() && !t.Eof(); st = t.Skip()) fn(t);
}

// The four tables must already be open, since each Area result is dereferenced. A class number
// listed twice keeps its first row.
Installation ReadInstallation(Session& s) {
  Installation in;
  Walk(*Area(s, kGroup), [&](xb::Table& t) {
    Branch b{Num(t, "GROUP"), Str(t, "SETGROUP"), Str(t, "NAME"), {}};
    for (const xb::FieldDef& f : t.fields()) b.fields[f.name] = t.Get(f.name);
    in.branches.push_back(std::move(b));
  });
  Walk(*Area(s, kHead), [&](xb::Table& t) {
    in.sets.push_back({Num(t, "SET"), Str(t, "NAME"), Str(t, "SYSTEMS"), Str(t, "SETGROUP")});
  });
  Walk(*Area(s, kItem), [&](xb::Table& t) { in.items.push_back({Num(t, "SET"), Num(t, "CLASS"), Str(t, "TYPE")}); });
  Walk(*Area(s, kClass), [&](xb::Table& t) {
    in.classes.emplace(Num(t, "CLASS"), ClassRow{Str(t, "NAME"), Str(t, "TYPE"), Str(t, "PATH")});
  });
  return in;
}

// A branch is offered only when the filter permits it and at least one of its sets passes the set
// filter, so a branch with no usable set never appears.
bool BranchListed(const Installation& in, const Branch& b, const ChoiceFilter& f) {
  if (!f.Branch(b.number)) return false;
  return std::any_of(in.sets.begin(), in.sets.end(),
                     [&](const SetRow& s) { return s.group == b.code && f.Set(s.number, s.systems); });
}

// A choice among `labels`: -1 for none, the only one without asking, else
// the box; 0 after Esc.  Returns a position (1-based).
int ChooseAmong(Session& s, std::string_view title, const std::vector<std::string>& labels, int current) {
  if (labels.empty()) return -1;
  if (labels.size() == 1) return 1;
  PickList pick;
  // A current position below 1 becomes 1, so the first entry is preselected when the previous
  // choice is not listed.
  pick.current = std::max(1, current);
  return MYALERT(s, title, labels, pick);
}

// Moves between the branch box and the set box. Esc on the branch box ends with false; a branch
// with no sets, or Esc on the set box, returns to the branch box when there is more than one
// branch and gives false otherwise. The outputs change only on success, and one_choice is true
// only when each box had a single entry, so neither was shown.
bool ChooseInstalled(Session& s, const Installation& in, const ChoiceFilter& f, int* branch, int* set,
                     bool* one_choice) {
  while (true) {
    // Branch.
    std::vector<const Branch*> branches;
    for (const Branch& b : in.branches) {
      if (BranchListed(in, b, f)) branches.push_back(&b);
    }
    std::vector<std::string> labels;
    int current = 1;
    for (const Branch* b : branches) {
      labels.push_back(b->code);
      // The previous branch, when still listed, is preselected; the set box below does the same
      // with the previous set.
      if (b->number == *branch) current = static_cast<int>(labels.size());
    }
    const int bpos = ChooseAmong(s, Text("Wybierz oddział"), labels, current);
    if (bpos < 0) {
      MYALERT(s, Text("Nie jesteś uprawniony;do pracy w żadnym oddziale!"));
      return false;
    }
    if (bpos == 0) return false;
    const Branch* chosen = branches[static_cast<size_t>(bpos - 1)];

    // Data set of that branch.
    std::vector<const SetRow*> sets;
    labels.clear();
    current = 1;
    for (const SetRow& r : in.sets) {
      if (r.group == chosen->code && f.Set(r.number, r.systems)) {
        sets.push_back(&r);
        labels.push_back(r.name);
        if (r.number == *set) current = static_cast<int>(labels.size());
      }
    }
    const int spos = ChooseAmong(s, Text("Wybierz zestaw danych"), labels, current);
    if (spos < 0) MYALERT(s, Text("Nie jesteś uprawniony;do żadnego zestawu danych!"));
    if (spos > 0) {
      *branch = chosen->number;
      *set = sets[static_cast<size_t>(spos - 1)]->number;
      *one_choice = branches.size() == 1 && sets.size() == 1;
      return true;
    }
    if (branches.size() <= 1) return false;
  }
}

// The branch and the set must exist and belong together by branch code, and a given filter must
// permit both. The record and the departments are written only on success.
bool ReadInstalled(Session& s, const Installation& in, int branch, int set, const ChoiceFilter* f,
                   DataSetRecord* rec, std::map<std::string, std::pair<std::string, std::string>>* depts) {
  const Branch* b = in.FindBranch(branch);
  const SetRow* h = in.FindSet(set);
  if (!b || !h || h->group != b->code) return false;
  if (f && (!f->Branch(b->number) || !f->Set(h->number, h->systems))) return false;

  DataSetRecord r;
  auto field = [&](const char* name) {
    auto it = b->fields.find(name);
    return it == b->fields.end() ? xb::Value::Char("") : it->second;
  };
  r.par[1] = xb::Value::Num(h->number);
  r.par[2] = xb::Value::Char(h->name);
  r.par[3] = xb::Value::Char(b->code);
  r.par[4] = xb::Value::Num(b->number);
  r.par[5] = xb::Value::Char(b->name);
  // Indexed by parameter number: 7 to 26 come from the branch fields of these names, a missing
  // field as empty text. Parameter 22 is filled from the set's systems instead, and 6 is never
  // set.
  const char* named[] = {nullptr,    nullptr,    nullptr,    nullptr,   nullptr,   nullptr,   nullptr,
                         "NAZWA1",   "NAZWA2",   "NAZWA3",   "KOD_POCZ", "MIASTO", "ULICA",   "TELEFON",
                         "FAX",      "NIP",      "NAZWAF1",  "NAZWAF2",  "NAZWAF3", "NAZWAF4", "NAZWAF5",
                         "WALUTA",   nullptr,    "PATH",     "REGON",    "NAZWAF6", "NAZWAF7"};
  for (int n = 7; n <= 26; ++n) {
    if (named[n]) r.par[n] = field(named[n]);
  }
  r.par[22] = xb::Value::Char(h->systems);

  std::map<std::string, std::pair<std::string, std::string>> found;
  // When the departments table cannot be opened, the record is read with no directories and no
  // departments.
  if (data::VELTOPEN(s, kDepts)) {
    xb::Table& d = *Area(s, kDepts);
    for (const ItemRow& it : in.items) {
      if (it.set != set) continue;
      auto c = in.classes.find(it.cls);
      // An item counts only when its class exists and has the same type as the item.
      if (c == in.classes.end() || c->second.type != it.type) continue;
      // A directory the installation names outside its root is refused
      // outright: every table of the set would be looked for there.
      if (!c->second.path.empty() && !platform::MapPath(s.root(), c->second.path)) {
        s.io().Tell(Text("Katalog " + it.type + " zestawu danych: ") + c->second.path +
                    Text(";wychodzi poza katalog instalacji."));
        data::VELTCLOSE(s, kDepts);
        return false;
      }
      r.directories[it.type] = {c->second.path, it.cls, c->second.name, it.type};
      // For these two types the departments table is walked whole; the last row of the item's
      // class supplies the department and the state.
      if (it.type == "03_BA1" || it.type == "03_BA2") {
        Walk(d, [&](xb::Table& t) {
          if (Num(t, "CLASS") == it.cls) found[it.type] = {Str(t, "DEPT"), Str(t, "STATE")};
        });
      }
    }
    data::VELTCLOSE(s, kDepts);
  }

  // The module parameters of the new set; without them the set cannot be
  // worked on, and the previous set's file is read again instead.
  const std::string file = s.identity().system_code + "MEM.MEM";
  // The parameter file lies in the set's 00_MAG directory, or directly under the root when the
  // record names none; a path that maps outside the root gives nothing.
  auto in_dir = [&](const DataSetRecord& of) -> std::optional<std::string> {
    auto it = of.directories.find("00_MAG");
    return platform::MapPath(s.root(), (it == of.directories.end() ? std::string() : it->second.path) + file);
  };
  const std::optional<std::string> mine = in_dir(r);
  // Only here are the outputs replaced; every other return leaves them untouched.
  if (mine && std::filesystem::exists(*mine)) {
    RestoreMem(s, *mine);
    *rec = std::move(r);
    *depts = std::move(found);
    return true;
  }
  s.io().Tell(Text("Brak zbioru parametrów modułu: ") + s.identity().module_code);
  const std::optional<std::string> old = in_dir(DataSets(s).current);
  if (old && std::filesystem::exists(*old)) RestoreMem(s, *old);
  return false;
}

// Today's date of the file's last change, as the operator's clock has it.
bool WrittenToday(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const time_t now = std::time(nullptr);
  struct tm a {}, b {};
  localtime_r(&st.st_mtime, &a);
  localtime_r(&now, &b);
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

// The file must hold an array whose first two elements are numbers: "A2 N1 3N2 12" gives branch 3
// and set 12. A missing or damaged file gives false and leaves the outputs alone.
bool ReadRemembered(const std::string& path, int* branch, int* set) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  const Item a = S2A(ss.str());
  if (!a.is_array || !a.at(0).value.is_num() || !a.at(1).value.is_num()) return false;
  *branch = static_cast<int>(a.at(0).value.num());
  *set = static_cast<int>(a.at(1).value.num());
  return true;
}

void WriteRemembered(const std::string& path, int branch, int set) {
  (void)platform::WriteWholeFile(path, A2S(Item::Array({xb::Value::Num(branch), xb::Value::Num(set)})));
}

// Whether the process can still open `n` more files.
bool FilesAvailable(int n) {
  // Opens up to n descriptors on /dev/null and closes every one that opened; the first failure
  // stops the loop and gives false.
  std::vector<int> fds;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) ok = false;
    else fds.push_back(fd);
  }
  for (int fd : fds) ::close(fd);
  return ok;
}

// The operator's permitted sets and branches from the users table.
bool OperatorLists(Session& s, ChoiceFilter* f) {
  xb::Table* t = Area(s, kUsers);
  if (!t) return false;
  // The first row whose trimmed NR_UZYTK equals the trimmed user number supplies both lists; later
  // rows are ignored, and no matching row gives false.
  const std::string number = s.hooks().user_str();
  bool found = false;
  Walk(*t, [&](xb::Table& u) {
    const xb::Value nr = u.Get("NR_UZYTK");
    if (!found && nr.is_char() && TrimBlanks(nr.str()) == TrimBlanks(number)) {
      f->sets = u.Get("SETS").str();
      f->groups = u.Get("GROUPS").str();
      found = true;
    }
  });
  return found;
}

// The users table (unless open already) and the four tables of the
// choice, with the operator's filter.
bool OpenInstallation(Session& s, bool users_open, ChoiceFilter* filter) {
  filter->system = s.identity().system_number;
  // Opening stops at the first failure and leaves the tables opened so far open; each caller calls
  // CloseInstallation in either case.
  return (users_open || data::VELTOPEN(s, kUsers)) && OperatorLists(s, filter) && data::VELTOPEN(s, kHead) &&
         data::VELTOPEN(s, kItem) && data::VELTOPEN(s, kClass) && data::VELTOPEN(s, kGroup);
}

void CloseInstallation(Session& s, bool users_open) {
  for (int id : {kHead, kItem, kClass, kGroup}) data::VELTCLOSE(s, id);
  // The users table is closed only when it was opened here.
  if (!users_open) data::VELTCLOSE(s, kUsers);
}

// A record read becomes the current data set.
void Adopt(Session& s, DataSetRecord rec, std::map<std::string, std::pair<std::string, std::string>> depts) {
  DataSetState& state = DataSets(s);
  state.current = std::move(rec);
  state.departments = std::move(depts);
  // The session also keeps the set name and the branch code, parameters 2 and 3.
  s.data_set_name = state.current.par[2].str();
  s.branch_code = state.current.par[3].str();
}

// Whether `wanted` (CP852) is `name` in any letter case, blanks around
// ignored.
bool SameName(std::string_view wanted, std::string_view name) {
  // An empty name never matches, not even an empty wanted text.
  return !name.empty() && xb::cp852::Upper(TrimBlanks(name)) == xb::cp852::Upper(TrimBlanks(wanted));
}

}  // namespace

bool InNumberList(std::string_view list, std::string_view value) {
  const std::string v = TrimBlanks(value);
  // An empty value is in no list.
  if (v.empty()) return false;
  const std::string l = TrimBlanks(list);
  // A list beginning with these three bytes holds every non-empty value.
  if (l.starts_with("\x01\xF6\x02")) return true;
  // Entries are compared whole between blanks: in "1 12 5", "12" is found and "2" is not.
  return (" " + l + " ").find(" " + v + " ") != std::string::npos;
}

bool InNumberList(std::string_view list, int value) { return InNumberList(list, NumberText(value)); }

bool ChoiceFilter::Set(int number, std::string_view systems) const {
  // A system of 0 skips the check of the set's system list.
  return InNumberList(sets, number) && (system == 0 || InNumberList(systems, system));
}

int DataSetRecord::set() const {
  auto it = par.find(1);
  // Parameters 1 and 4 hold the set and branch numbers; a missing or non-numeric one reads as 0.
  return it != par.end() && it->second.is_num() ? static_cast<int>(it->second.num()) : 0;
}
int DataSetRecord::branch() const {
  auto it = par.find(4);
  return it != par.end() && it->second.is_num() ? static_cast<int>(it->second.num()) : 0;
}

DataSetState& DataSets(Session& session) {
  // The state is created on first use, so every later call returns the same object.
  if (!session.data_set) session.data_set = std::make_shared<DataSetState>();
  return *session.data_set;
}

std::string RememberedChoiceFile(const Session& session) {
  char buf[16];
  // The system number is kept to its last three digits: 7 gives LAST_007.CFG and 1234 gives
  // LAST_234.CFG. The name carries no directory, so the file is opened relative to the working
  // directory.
  std::snprintf(buf, sizeof buf, "LAST_%03d.CFG", const_cast<Session&>(session).identity().system_number % 1000);
  return buf;
}

bool SETDCCHOOSE(Session& session, const ChoiceFilter& filter, int* branch, int* set, bool* one_choice) {
  const Installation in = ReadInstallation(session);
  // The choice runs on copies, so the outputs change only when a choice was made. The installation
  // tables must already be open.
  int b = *branch, z = *set;
  bool one = false;
  if (!ChooseInstalled(session, in, filter, &b, &z, &one)) return false;
  *branch = b;
  *set = z;
  *one_choice = one;
  return true;
}

bool SETDRVRREAD(Session& session, int branch, int set, const ChoiceFilter* filter, DataSetRecord* record,
                 std::map<std::string, std::pair<std::string, std::string>>* departments) {
  return ReadInstalled(session, ReadInstallation(session), branch, set, filter, record, departments);
}

bool SETDRVRGET(Session& session, std::string_view key, bool automatic) {
  // No frame of its own: the module parameters restored here stay visible
  // to the caller.
  (void)key;  // the module's parameter file names the directory of the choice
  DataSetState& state = DataSets(session);
  // A users table that was open before the call is left open at the end.
  const bool users_open = Area(session, kUsers) != nullptr;
  int branch = state.current.branch(), set = state.current.set();

  bool ok = false;
  // Twenty spare descriptors are required before any table is opened.
  if (!FilesAvailable(20)) {
    MYALERT(session, Text("Wybór zestawu danych nie jest możliwy;z powodu zbyt dużej liczby otwartych zbiorów."));
  } else {
    ChoiceFilter filter;
    if (OpenInstallation(session, users_open, &filter)) {
      const Installation in = ReadInstallation(session);
      const std::string last = RememberedChoiceFile(session);
      DataSetRecord rec;
      std::map<std::string, std::pair<std::string, std::string>> depts;
      int rb = 0, rs = 0;
      const bool remembered = ReadRemembered(last, &rb, &rs);
      // An automatic call takes the remembered choice without asking when the file was written
      // today and the filter still permits that choice.
      if (automatic && remembered && WrittenToday(last)) {
        ok = ReadInstalled(session, in, rb, rs, &filter, &rec, &depts);
      }
      if (!ok) {
        // Before the first choice of the run the remembered one is proposed.
        if (remembered && branch == 0 && set == 0) {
          branch = rb;
          set = rs;
        }
        bool one = false;
        if (ChooseInstalled(session, in, filter, &branch, &set, &one) &&
            ReadInstalled(session, in, branch, set, nullptr, &rec, &depts)) {
          ok = true;
          state.one_choice = one;
          // The operator is told of the only permitted set only when the choice was not automatic.
          if (one && !automatic) {
            MYALERT(session, Text("W module: ") + session.identity().module_code +
                                 Text(";masz dostęp do jednego zestawu danych:;") + rec.par[2].str() + " (" +
                                 rec.par[5].str() + ")");
          }
          // Only a choice made through the dialogs is remembered; an automatic read of the
          // remembered choice does not rewrite the file, so its date stays that of the last
          // dialog.
          WriteRemembered(last, branch, set);
        }
      }
      if (ok) Adopt(session, std::move(rec), std::move(depts));
    }
  }
  // Runs on every path, including a failed descriptor check or a failed opening; the state changes
  // only when ok.
  CloseInstallation(session, users_open);
  return ok;
}

NamedChoice SETDRVRNAMED(Session& session, std::string_view branch, std::string_view set) {
  NamedChoice result;
  const bool users_open = Area(session, kUsers) != nullptr;
  ChoiceFilter filter;
  if (!OpenInstallation(session, users_open, &filter)) {
    CloseInstallation(session, users_open);
    return result;
  }
  const Installation in = ReadInstallation(session);
  struct Row {
    int number;
    std::string label;
  };
  // The one the run names, by number before name, or else the only one
  // there is: a choice the dialog would not have asked either.
  auto pick = [&result](const std::vector<Row>& rows, std::string_view wanted, NamedChoice::Result unknown,
                        NamedChoice::Result needed) -> const Row* {
    // result.offered ends holding the labels of the level where matching stopped, for the caller
    // to show.
    result.offered.clear();
    for (const Row& r : rows) result.offered.push_back(r.label);
    // With nothing wanted a single row is taken; a wanted text is matched against row numbers
    // before any label, so "3" picks branch number 3 even when another branch is coded 3.
    if (wanted.empty() && rows.size() == 1) return &rows.front();
    for (const Row& r : rows) {
      if (!wanted.empty() && TrimBlanks(wanted) == std::to_string(r.number)) return &r;
    }
    for (const Row& r : rows) {
      if (!wanted.empty() && SameName(wanted, r.label)) return &r;
    }
    // Nothing wanted among several rows asks for a choice; a wanted text that matches nothing, or
    // an empty list of rows, counts as unknown.
    result.result = wanted.empty() && !rows.empty() ? needed : unknown;
    return nullptr;
  };
  std::vector<Row> branches, sets;
  for (const Branch& b : in.branches) {
    if (BranchListed(in, b, filter)) branches.push_back({b.number, b.code});
  }
  const Row* chosen = pick(branches, branch, NamedChoice::kBranchUnknown, NamedChoice::kBranchNeeded);
  const Row* picked = nullptr;
  if (chosen) {
    const std::string code = result.branch = chosen->label;
    for (const SetRow& r : in.sets) {
      if (r.group == code && filter.Set(r.number, r.systems)) sets.push_back({r.number, r.name});
    }
    picked = pick(sets, set, NamedChoice::kSetUnknown, NamedChoice::kSetNeeded);
  }
  if (picked) {
    // kFailed remains when the named set exists but cannot be read.
    result.result = NamedChoice::kFailed;
    DataSetRecord rec;
    std::map<std::string, std::pair<std::string, std::string>> depts;
    if (ReadInstalled(session, in, chosen->number, picked->number, &filter, &rec, &depts)) {
      Adopt(session, std::move(rec), std::move(depts));
      result.result = NamedChoice::kChosen;
      result.offered.clear();
    }
  }
  CloseInstallation(session, users_open);
  return result;
}

std::string SETDRVRPATH(Session& session, std::string_view key) {
  // Reads without creating the state; no state or an unknown key gives an empty path.
  if (!session.data_set) return {};
  const auto& dirs = session.data_set->current.directories;
  auto it = dirs.find(std::string(key));
  return it == dirs.end() ? std::string() : it->second.path;
}

std::string GETFILEPATH(Session& session, std::string_view key) { return SETDRVRPATH(session, key); }

xb::Value SETDRVRPAR(Session& session, int n) {
  const DataSetRecord& r = DataSets(session).current;
  auto it = r.par.find(n);
  if (it != r.par.end()) return it->second;
  // Defaults for a parameter never set: 0 for the two numbers, empty text for the others from 2 to
  // 26 except 6, and nil for 6 and anything outside that range.
  if (n == 1 || n == 4) return xb::Value::Num(0);
  if (n >= 1 && n <= 26 && n != 6) return xb::Value::Char("");
  return {};
}

void ConnectDataSets(Session& session) {
  Hooks& h = session.hooks();
  // The hooks keep a pointer to the session, which must outlive them.
  Session* s = &session;
  h.drive_path = [s](std::string_view key) { return SETDRVRPATH(*s, key); };
  h.directory_path = h.drive_path;
  // The hook chooses automatically, so a remembered choice from today is taken without a dialog.
  h.choose_data_set = [](Session& ss) { return SETDRVRGET(ss, "00_MAG", true); };
  h.data_set_ready = [](Session& ss) {
    RestoreWarehouseParameters(ss);
    data::OPUM(ss, true);  // the sales-document groups take part in lookups
    // The previous run's check report and work tables; their indexes stay.
    // One that another station has open is in use there and stays; the
    // check that needs it then says so itself.
    const std::optional<std::string> report = DataSetFile(ss, "05_BA2", "RAPMZKTL.DBF");
    // Without the report, none of the work tables is erased either.
    if (!report || !xb::FileExistsCi(*report)) return;
    for (const char* name : {"RAPMZKTL.DBF", "robspr.DBF", "robkk.DBF", "robkom.DBF", "robkm.DBF", "robobr.DBF"}) {
      if (const std::optional<std::string> p = DataSetFile(ss, "05_BA2", name)) (void)data::EraseUnlessInUse(*p);
    }
  };
  RegisterWybzest(session);
  h.company_lines = [s] {
    std::vector<std::string> out;
    // The company lines are parameters 7 to 9, the branch's NAZWA1 to NAZWA3 fields.
    for (int n : {7, 8, 9}) out.push_back(SETDRVRPAR(*s, n).str());
    return out;
  };
}

}  // namespace shell

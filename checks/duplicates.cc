#include "checks/duplicates.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "checks/check.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/private_files.h"
#include "data/table_ids.h"
#include "data/temp_indexes.h"
#include "data/work_areas.h"
#include "data/work_tables.h"
#include "reports/output.h"
#include "reports/wydruk.h"
#include "session/session.h"
#include "shell/frame.h"
#include "util/pass_keys.h"
#include "util/record_list.h"

namespace checks {
namespace duplicates {
namespace {

constexpr int kWorkArea = 251;
constexpr const char* kAlias = "DUP";
// Which table was checked, for the printed list's head: private to the run.
constexpr const char* kChoiceVar = "DUP_WYBOR";
constexpr const char* kRecordPicture = "99,999,999";
constexpr int kProgressRow = 24, kKeyCol = 22;
// The order of the document lines walked for choice 4: no permanent index
// of OBRP gives it.
constexpr const char* kLineKey = "MAGAZYN+DTOS(DATAD)+PRZYROZ+RODZDOK+NRDOK+SWW+POZYCJA+NRKOL";

struct Choice {
  int id;
  const char* mode;      // the open mode: "I" rebuilds the indexes first
  const char* subtitle;  // of the printed list
};
constexpr Choice kChoices[] = {
    {data::ids::kKc, "I", "w Kartotece Produktów"},
    {data::ids::kKm, "I", "w Kartotece Magazynowej"},
    {data::ids::kOb, "I", "w zbiorze nagłówków dokumentów"},
    {data::ids::kObp, "", "w zbiorze pozycji dokumentów"},
};

using Args = std::vector<xb::Value>;

std::string RightIn(std::string_view text, size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

// "Magazyn " + the key's column padded to 20 + the two record numbers'.
std::string ColumnLine(std::string_view key_column) {
  std::string key(key_column);
  key.resize(20, ' ');
  return "Magazyn " + key + RightIn("Nr rek.1", 11) + RightIn("Nr rek.2", 11);
}

xb::Table* Findings(shell::Session& s) {
  data::WorkAreas& areas = data::Areas(s);
  const int area = areas.Find(kAlias);
  return area ? areas.table(area) : nullptr;
}

// One finding at `row`, on the screen or on the printed page alike.
void ShowFinding(shell::Session& s, int row) {
  xb::Table* t = Findings(s);
  if (!t || t->Eof()) return;
  reports::WINDEVPOS(s, row, 2);
  reports::WINDEVOUT(s, t->Get("MAGAZYN").str());
  reports::WINDEVPOS(s, row, 9);
  reports::WINDEVOUT(s, t->Get("SWW").str());
  reports::WINDEVPOS(s, row, 30);
  reports::WINDEVOUTPICT(s, t->Get("NRREK1"), kRecordPicture);
  reports::WINDEVPOS(s, row, 41);
  reports::WINDEVOUTPICT(s, t->Get("NRREK2"), kRecordPicture);
}

int LineNumber(shell::Session& s) {
  const xb::Value lw = s.vars().Get("LW");
  return lw.is_num() ? static_cast<int>(lw.num()) : 1;
}

int CheckedChoice(shell::Session& s) {
  const xb::Value v = s.vars().Get(kChoiceVar);
  return v.is_num() ? static_cast<int>(v.num()) : 1;
}

void PageHead(shell::Session& s) {
  const int choice = CheckedChoice(s);
  reports::N_POCZ(s, 80, "Duplikaty", console::Text(kChoices[choice - 1].subtitle));
  const int line = LineNumber(s);
  reports::WINDEVPOS(s, line, 1);
  reports::WINDEVOUT(s, ColumnLine(choice == 4 ? "Dokument     Pozycja" : choice == 3 ? "Dokument" : "Indeks"));
  if (reports::Device* d = reports::Output(s).device) d->EndRow();
  s.vars().Set("LW", xb::Value::Num(line + 1));
}

// "W" prints the list and stays; Enter and Esc leave.
int WYDDUP(shell::Session& s) {
  shell::Procedure proc(s, "WYDDUP", __LINE__);
  const int key = s.console().LastKey();
  if (key == console::key::kEsc) return 0;
  if (key == console::key::kEnter) return 1;
  if (key == 'W' || key == 'w') {
    s.vars().Private("ZBS", xb::Value::Char("DUP"));
    s.vars().Private("CZY_EKR", xb::Value::Logical(true));
    reports::WYDRUK(s, {}, "SZUK_DUP");
  }
  return 2;
}

std::string Trimmed(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// The walk over the checked table in its controlling order.  Equal keys
// stand together in that order, the first of them is what a seek of the key
// finds: each later record of a group is paired with it, once per group.
// A header whose WYR is not "M" is sought among the warehouse headers ("M"
// + the rest of its key) and paired with the first of them.
class Walk {
 public:
  Walk(shell::Session& s, CheckIo& io, int checked, int choice)
      : s_(s),
        io_(io),
        checked_(checked),
        choice_(choice),
        t_(*data::Areas(s).table(checked)),
        findings_(*data::Areas(s).table(kWorkArea)) {
    for (const char* name : {"MAGAZYN", "SWW", "RODZDOK", "PRZYROZ", "NRDOK", "POZYCJA", "ILOSC", "WYR"})
      fields_.push_back(t_.FieldIndex(name));
  }

  // The end of the walk: stopped by the operator, or the engine's failure.
  xb::Status Run(bool* stopped) {
    *stopped = false;
    const int order = t_.Order();
    const uint64_t total = t_.RecCount();
    uint64_t done = 0;
    const console::Attr attr = s_.Std(shell::C_S);
    XB_RETURN_IF_ERROR(t_.GoTop());
    while (!t_.Eof()) {
      auto key = t_.CurrentKey(order);
      if (!key.ok()) return key.status();
      const uint32_t record = t_.RecNo();
      if (choice_ == 3 && !key->empty() && (*key)[0] != 'M') {
        XB_RETURN_IF_ERROR(OtherUnit(*key, record));
      } else if (have_group_ && *key == group_key_) {
        if (!group_done_) {
          group_done_ = true;
          if (!NotADuplicate()) XB_RETURN_IF_ERROR(Write(record, group_first_, *key));
        }
      } else {
        Begin(*key, record);
      }
      const bool stop = io_.Step(++done, total, [&](console::Screen& scr) {
        // The screen is shown, and the keyboard looked at, once every
        // stride of records: the record in hand then is the one to show.
        if (done % util::PassKeys::kStride != 0 && done != total) return;
        scr.Clear(kProgressRow, kKeyCol, kProgressRow, scr.last_col(), attr);
        scr.Write(kProgressRow, kKeyCol, choice_ == 3 ? "M" + key->substr(1) : *key, attr);
      });
      if (stop) {
        *stopped = true;
        return xb::Status::Ok();
      }
      XB_RETURN_IF_ERROR(t_.Skip(1));
    }
    return xb::Status::Ok();
  }

 private:
  std::string_view Field(int k) const { return fields_[k] < 0 ? std::string_view() : t_.FieldBytes(fields_[k]); }
  double Quantity() const { return fields_[6] < 0 ? 0 : t_.GetNumber(fields_[6]); }

  void Begin(const std::string& key, uint32_t record) {
    have_group_ = true;
    group_key_ = key;
    group_first_ = record;
    group_done_ = reported_.count(key) > 0;
    first_pc_ = Field(2) == "PC";
    first_quantity_ = Quantity();
  }

  // Two lines of a "PC" document whose quantities cancel out are a
  // correction, not a line written twice.
  bool NotADuplicate() const { return choice_ == 4 && first_pc_ && std::fabs(first_quantity_ + Quantity()) < 0.00005; }

  xb::Status OtherUnit(const std::string& key, uint32_t record) {
    const std::string sought = "M" + key.substr(1);
    if (reported_.count(sought)) return xb::Status::Ok();
    XB_RETURN_IF_ERROR(t_.SeekRaw(sought));
    if (t_.Found() && t_.RecNo() != record) {
      const uint32_t first = t_.RecNo();
      XB_RETURN_IF_ERROR(t_.GoTo(record));
      XB_RETURN_IF_ERROR(Write(record, first, sought));
      if (have_group_ && group_key_ == sought) group_done_ = true;
    }
    return t_.GoTo(record);
  }

  // The finding of the current record (the later one) against the first of
  // its group.
  xb::Status Write(uint32_t later, uint32_t first, const std::string& key) {
    if (choice_ == 3) reported_.insert(key);
    const std::string warehouse = choice_ == 1 ? std::string() : Trimmed(Field(0));
    std::string item;
    if (choice_ <= 2) {
      item = std::string(Field(1));
    } else {
      item = std::string(Field(2)) + std::string(Field(3)) + std::string(Field(4));
      if (choice_ == 4) item += " " + std::string(Field(5));
    }
    data::WorkAreas& areas = data::Areas(s_);
    areas.Select(kWorkArea);
    if (data::ADDRECALL(s_)) {
      (void)findings_.Put("MAGAZYN", xb::Value::Char(warehouse));
      (void)findings_.Put("SWW", xb::Value::Char(item));
      (void)findings_.Put("NRREK1", xb::Value::Num(later));
      (void)findings_.Put("NRREK2", xb::Value::Num(first));
    }
    const xb::Status written = findings_.Flush();
    areas.Select(checked_);
    return written;
  }

  shell::Session& s_;
  CheckIo& io_;
  int checked_, choice_;
  xb::Table& t_;
  xb::Table& findings_;
  std::vector<int> fields_;
  bool have_group_ = false, group_done_ = false, first_pc_ = false;
  std::string group_key_;
  uint32_t group_first_ = 0;
  double first_quantity_ = 0;
  // Headers: the groups already paired, which a header of another unit
  // may reach out of its place in the order.
  std::set<std::string> reported_;
};

// The host directory of the work tables.
std::optional<std::string> WorkDirectory(shell::Session& s) {
  std::optional<std::string> probe = data::HostPath(s, data::DrivePath(s, "05_BA2") + "DUP.DBF");
  if (!probe) return std::nullopt;
  return probe->substr(0, probe->find_last_of('/'));
}

const CheckSpec& Spec();

Outcome Run(shell::Session& s, CheckIo& io) {
  shell::Procedure proc(s, "SZUK_DUP", __LINE__);
  const int choice = io.Ask(Spec().question("tabela"));
  if (choice < 1 || choice > 4) return Outcome::kStopped;
  const Choice& c = kChoices[choice - 1];

  // The findings and the temporary index are this run's own: another
  // station running the same check at once has its own.
  const std::optional<std::string> dir = WorkDirectory(s);
  auto files = dir ? data::PrivateFiles::Claim(*dir, "DUP")
                   : xb::Result<std::unique_ptr<data::PrivateFiles>>(xb::Status::Error(
                         xb::GenCode::kCreate, xb::sub::kCreateTable, "No work directory", "DUP.DBF", "create"));
  if (!files.ok()) {
    io.Tell(console::Text("Nie można utworzyć zbioru roboczego DUP.DBF;") + data::ReasonText(files.status()));
    return Outcome::kFailed;
  }
  std::unique_ptr<data::PrivateFiles> own = std::move(*files);
  const auto end = [&](Outcome outcome) {
    data::DBCLOSEANY(s);
    own.reset();
    return outcome;
  };
  if (!data::MakeWorkTable(s, kWorkArea, kAlias, own->name() + ".DBF",
                           {data::WorkField("MAGAZYN", 'C', 5), data::WorkField("SWW", 'C', 20),
                            data::WorkField("NRREK1", 'N', 10), data::WorkField("NRREK2", 'N', 10)})) {
    return end(Outcome::kFailed);
  }
  if (!data::VELTOPEN(s, c.id, {}, c.mode)) return end(Outcome::kFailed);
  if (choice == 4 && !data::ADDINDEX(s, {.file = own->Path("NTX"), .key = kLineKey})) return end(Outcome::kFailed);
  s.vars().Private(kChoiceVar, xb::Value::Num(choice));

  const console::Attr attr = s.Std(shell::C_S);
  io.Paint([&](console::Screen& scr) {
    scr.Clear(3, 0, 23, scr.last_col(), attr);
    scr.Clear(kProgressRow, 0, kProgressRow, scr.last_col(), attr);
    scr.Write(kProgressRow, 0, "Kontrolowana pozycja:", attr);
  });
  bool stopped = false;
  const xb::Status walked = Walk(s, io, c.id, choice).Run(&stopped);
  if (!walked.ok()) {
    // A list of what the walk reached would read as the whole table.
    io.Tell(console::Text("Kontrola nie została zakończona.;") + data::ReasonText(walked));
    return end(Outcome::kFailed);
  }

  data::WorkAreas& areas = data::Areas(s);
  areas.Select(kWorkArea);
  xb::Table* findings = areas.table(kWorkArea);
  (void)findings->GoTop();
  io.Browse(*findings, [&] {
    console::Screen& scr = s.screen();
    scr.Clear(3, 0, 22, scr.last_col(), attr);
    scr.Clear(kProgressRow, 0, kProgressRow, scr.last_col(), attr);
    scr.Box(3, 0, 22, 79, console::kFrameSingle, attr);
    // An empty list has no window to print from.
    if (findings->RecCount() > 0) scr.Write(23, 60, "W - wydruk", attr);
    util::ListWindow window;
    window.top = 5;
    window.left = 1;
    window.bottom = 22;
    window.right = 78;
    window.name = kAlias;
    window.key_procedure = "WYDDUP";
    window.frame = true;
    window.heading = ColumnLine(choice >= 3 ? "Dokument" : "Indeks");
    window.help_line = true;
    util::EWIDTAB(s, window);
  });
  const uint32_t found = findings->RecCount();
  if (found > 0) return end(Outcome::kFound);
  return end(stopped ? Outcome::kStopped : Outcome::kNothingFound);
}

const CheckSpec& Spec() {
  static const CheckSpec spec = [] {
    CheckSpec c;
    c.name = "duplikaty";
    c.menu_path = {"1 Funkcje kontrolne", console::Text("7 Kontrola duplikatów")};
    c.procedure = "SZUK_DUP";
    c.summary = "records with the same key in KC, KM, the document headers or the document lines";
    c.questions = {
        {.id = "tabela",
         .buttons = {console::Text("1.Kartoteka Produktów"), "2.Kartoteka Magazynowa",
                     console::Text("3.Nagłówki dokumentów"), console::Text("4.Pozycje dokumentów")},
         .values = {"kc", "km", "ob", "obp"},
         // The lines are the one table the check needs no exclusive use of.
         .unattended = 4,
         // Four labels this long do not fit one row of buttons.
         .as_list = true},
    };
    c.run = Run;
    return c;
  }();
  return spec;
}

}  // namespace
}  // namespace duplicates

CheckSpec DuplicatesCheck() { return duplicates::Spec(); }

void SZUK_DUP(shell::Session& s) { (void)RunFromMenu(s, duplicates::Spec()); }

void ConnectDuplicates(shell::Session& session) {
  using duplicates::Args;
  shell::Callbacks& cb = session.callbacks();
  cb.Register("SZUK_DUP", [](shell::Session& s, Args&) {
    SZUK_DUP(s);
    return xb::Value();
  });
  cb.Register("WYDDUP", [](shell::Session& s, Args&) { return xb::Value::Num(duplicates::WYDDUP(s)); });
  cb.Register("DS_DUP", [](shell::Session& s, Args& args) {
    const int row = !args.empty() && args[0].is_num() ? static_cast<int>(args[0].num()) : 5;
    duplicates::ShowFinding(s, row);
    return xb::Value();
  });
  for (const char* name : {"WGLODUP", "ENAGDUP", "ELINDUP"})
    cb.Register(name, [](shell::Session&, Args&) { return xb::Value(); });
  cb.Register("WNAGDUP", [](shell::Session& s, Args&) {
    duplicates::PageHead(s);
    return xb::Value();
  });
  cb.Register("WLINDUP", [](shell::Session& s, Args&) {
    const int line = duplicates::LineNumber(s);
    duplicates::ShowFinding(s, line);
    s.vars().Set("LW", xb::Value::Num(line + 1));
    return xb::Value();
  });
}

}  // namespace checks

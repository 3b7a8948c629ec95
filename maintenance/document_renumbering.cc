#include "maintenance/document_renumbering.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/locking.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "maintenance/document_numbers.h"
#include "reports/check_report.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "shell/frame.h"
#include "shell/picture.h"
#include "xbase/table.h"

namespace maintenance {

namespace document_renumbering {
namespace {

using console::Text;
using data::ids::kNr, data::ids::kOb, data::ids::kObp;

constexpr size_t kNumberWidth = 10;
constexpr size_t kSeriesWidth = 7;  // "M" + warehouse + type + direction

const char* const kIntro =
    "Funkcja przenumeruje dokumenty z podanego zakresu od-do zaczynając od podanego nowego nr; dla MM powstalych z "
    "MM dwustronnej skoryguje informację o nr dok. przeciwstawnego";

std::string TrimRight(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string Bytes(xb::Table& t, const char* field) {
  const int i = t.FieldIndex(field);
  return i < 0 ? std::string() : std::string(t.FieldBytes(i));
}

// "M" + warehouse + type + direction + number: the part of the first key of
// OB and OBP that names a document.
std::string DocumentKey(xb::Table& t) {
  return Bytes(t, "WYR") + Bytes(t, "MAGAZYN") + Bytes(t, "RODZDOK") + Bytes(t, "PRZYROZ") + Bytes(t, "NRDOK");
}

// A document key as the report names it: warehouse/type and direction/number.
std::string Shown(const std::string& key) {
  if (key.size() < kSeriesWidth) return key;
  return shell::Trim(key.substr(1, 3)) + "/" + key.substr(4, 3) + "/" + TrimRight(key.substr(kSeriesWidth));
}

shell::Question IntroQuestion() {
  shell::Question q;
  q.id = "potwierdzenie";
  q.text = Text(kIntro);
  q.buttons = {"OK"};
  q.values = {"tak"};
  q.unattended = 1;
  return q;
}

shell::Question RangeQuestion(const char* id, const char* text, const char* values) {
  shell::Question q;
  q.id = id;
  q.text = text;
  q.open_values = values;
  return q;
}

std::vector<shell::Question> RangeQuestions() {
  return {RangeQuestion("typ", "typ dok.:", "TYP"),          RangeQuestion("znak", "znak:", "+|-"),
          RangeQuestion("magazyn", "magazyn:", "MAG"),       RangeQuestion("od", "od numeru: ", "NUMER"),
          RangeQuestion("do", "do numeru: ", "NUMER"),       RangeQuestion("nowy", "nowy nr:", "NUMER")};
}

// The overflow question of NAST_NUM, which a batch run may answer.
shell::Question OverflowQuestion() {
  shell::Question q;
  q.id = "przepelnienie";
  q.text = Text("UWAGA! Przepełnienie numeracji");
  q.buttons = {"Rezygnacja", "Modyfikacja", "Akceptacja"};
  q.values = {"nie", "zmien", "tak"};
  q.unattended = 1;
  return q;
}

struct Range {
  std::string type, sign, warehouse, from, to, start;
};

std::string Padded(std::string_view s, size_t width) { return shell::PadRight(TrimRight(s), static_cast<int>(width)); }

// The warehouse code right-aligned, as the tables store it.
std::string Warehouse(std::string_view typed) {
  std::string code = shell::Trim(typed);
  if (code.size() < 3) code.insert(0, 3 - code.size(), ' ');
  return code.substr(0, 3);
}

// The range as the operator gives it: the box of six fields at the
// console, the answers of a batch run.  Nothing after Esc or when a batch
// run lacks an answer (told).
std::optional<Range> AskRange(shell::Session& s, checks::CheckIo& io) {
  Range r{"  ", "+", "   ", std::string(kNumberWidth, ' '), std::string(kNumberWidth, ' '),
          std::string(kNumberWidth, ' ')};
  if (io.interactive()) {
    std::vector<shell::Field> form = {
        shell::ALERTGET(shell::Bind(r.type), "TYP", "!!", {}, {}, {.prompt = "typ dok.:"}),
        shell::ALERTGET(shell::Bind(r.sign), "ZNAK", "", {}, {}, {.prompt = "znak:"}),
        shell::ALERTGET(shell::Bind(r.warehouse), "MAGAZYN", "", {}, {}, {.prompt = "magazyn:"}),
        shell::ALERTGET(shell::Bind(r.from), "ODNR", "", {}, {}, {.prompt = "od numeru: "}),
        shell::ALERTGET(shell::Bind(r.to), "DONR", "", {}, {}, {.prompt = "do numeru: "}),
        shell::ALERTGET(shell::Bind(r.start), "NOWYNR", "", {}, {}, {.prompt = "nowy nr:"})};
    if (shell::MYALERT(s, Text("Przenumerowanie dokumentów"), form) != 1) return std::nullopt;
  } else {
    std::string missing;
    std::string* into[] = {&r.type, &r.sign, &r.warehouse, &r.from, &r.to, &r.start};
    const std::vector<shell::Question> questions = RangeQuestions();
    for (size_t i = 0; i < questions.size(); ++i) {
      const std::optional<std::string> given = io.AskText(questions[i], {});
      if (given) *into[i] = *given;
      else if (questions[i].id != "znak") missing += " " + questions[i].id;
    }
    if (!missing.empty()) {
      io.Tell("to be given:" + missing + " (--answer typ=WZ --answer znak=- --answer magazyn=1 --answer od=NR "
                                         "--answer do=NR --answer nowy=NR)");
      return std::nullopt;
    }
  }
  r.type = Padded(r.type, 2);
  for (char& c : r.type) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  r.sign = Padded(r.sign, 1);
  r.warehouse = Warehouse(r.warehouse);
  r.from = Padded(r.from, kNumberWidth);
  r.to = Padded(r.to, kNumberWidth);
  r.start = Padded(r.start, kNumberWidth);
  return r;
}

// One run of the renumbering over the range.
class Renumbering {
 public:
  Renumbering(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, const Range& range)
      : s_(s), io_(io), run_(run), range_(range), series_("M" + range.warehouse + range.type + range.sign) {
    data::WorkAreas& areas = data::Areas(s);
    nr_ = areas.table(kNr);
    ob_ = areas.table(kOb);
    obp_ = areas.table(kObp);
  }

  xb::Status Run() {
    XB_RETURN_IF_ERROR(ob_->SetOrder(1));
    XB_RETURN_IF_ERROR(obp_->SetOrder(1));
    Report(Text("Przenumerowanie dokumentów ") + Shown(series_ + range_.from) + " - " + TrimRight(range_.to) +
           Text(" od nr ") + TrimRight(range_.start));
    std::string old = series_ + range_.from, fresh = series_ + range_.start;
    const std::string last = series_ + range_.to;
    uint64_t done = 0;
    while (old <= last) {
      if (io_.Step(done++, 0, [](console::Screen&) {})) {
        Report(Text("Przerwano: nie przenumerowano dokumentów od nr ") + TrimRight(old.substr(kSeriesWidth)) +
               Text(" do nr ") + TrimRight(range_.to));
        break;
      }
      processed_ = true;
      XB_RETURN_IF_ERROR(Document(old, fresh));
      last_new_ = fresh.substr(kSeriesWidth);
      if (old == last) break;
      // A successor that does not follow (an overflow declined, a number
      // without digits) would leave the loop on one number for ever.
      const std::string next_old = NAST_NUM(s_, old, 1);
      if (next_old <= old) {
        Unfinished(old, old);
        break;
      }
      if (next_old > last) break;
      const std::string next_new = NAST_NUM(s_, fresh, 1);
      if (next_new == fresh) {
        Unfinished(fresh, old);
        break;
      }
      old = next_old;
      fresh = next_new;
    }
    if (processed_) XB_RETURN_IF_ERROR(Registry());
    return xb::Status::Ok();
  }

  uint64_t renumbered() const { return renumbered_; }
  uint64_t left() const { return left_; }

 private:
  void Report(const std::string& line) {
    if (!report_open_) report_open_ = reports::OTW_RAPORT(s_);
    io_.Report(line);
  }

  void Unfinished(const std::string& number, const std::string& old) {
    Report(Text("Nie wyznaczono numeru następnego po ") + TrimRight(number.substr(kSeriesWidth)) +
           Text(": nie przenumerowano dokumentów po nr ") + TrimRight(old.substr(kSeriesWidth)) + Text(" do nr ") +
           TrimRight(range_.to));
  }

  void Left(const std::string& old, const std::string& why) {
    ++left_;
    Report(Text("Dok. ") + Shown(old) + " " + why + Text(" - pozostawiono nr"));
  }

  // The first live record of `t` (in its first order) whose key begins
  // with `key`; 0 when there is none.
  static xb::Result<uint32_t> Find(xb::Table& t, const std::string& key) {
    XB_RETURN_IF_ERROR(t.Seek(xb::Value::Char(key)));
    if (!t.Found()) return 0u;
    while (!t.Eof()) {
      auto at = t.CurrentKey(1);
      if (!at.ok()) return at.status();
      if (at->compare(0, key.size(), key) != 0) break;
      if (!t.Deleted()) return t.RecNo();
      XB_RETURN_IF_ERROR(t.Skip(1));
    }
    return 0u;
  }

  // The header `key` exists as this run sees it: a dry run has not moved
  // the documents it would have moved.
  xb::Result<bool> HeaderAt(const std::string& key) {
    if (taken_.count(key)) return true;
    if (vacated_.count(key)) return false;
    auto at = Find(*ob_, key);
    if (!at.ok()) return at.status();
    return *at != 0;
  }

  // Locks record `recno` of `t` (a dry run locks nothing) and checks that
  // it still is the record read: false when it could not be had.
  bool Hold(xb::Table& t, int area, uint32_t recno, const std::string& key) {
    if (run_.dry_run()) return true;
    data::Areas(s_).Select(area);
    if (!t.GoTo(recno).ok() || !data::LOCKREC(s_, false, true, true)) return false;
    return DocumentKey(t).compare(0, key.size(), key) == 0;
  }

  void ReleaseAll() {
    if (run_.dry_run()) return;
    (void)ob_->UnlockAll();
    (void)obp_->UnlockAll();
  }

  // Renumbers the document `old` to `fresh`: its lines, its counterpart's
  // reference and, last, its header; all of them locked before the first
  // is written, or none written.
  xb::Status Document(const std::string& old, const std::string& fresh) {
    // A document this run has already given its new number is not moved
    // on again.
    if (taken_.count(old)) return xb::Status::Ok();
    auto header = Find(*ob_, old);
    if (!header.ok()) return header.status();
    if (*header == 0) return xb::Status::Ok();
    auto occupied = HeaderAt(fresh);
    if (!occupied.ok()) return occupied.status();
    if (*occupied) {
      Report(Text("Dok. ") + Shown(old) + Text(": nr ") + TrimRight(fresh.substr(kSeriesWidth)) +
             Text(" zajęty - pozostawiono nr"));
      return xb::Status::Ok();
    }
    XB_RETURN_IF_ERROR(ob_->GoTo(*header));
    std::string counterpart;
    const std::string reference = Bytes(*ob_, "NRFAKTURY");
    if (range_.type == "MM") {
      counterpart = "M" + Bytes(*ob_, "MAG1") + "MM" + (range_.sign == "+" ? "-" : "+") +
                    Padded(reference.substr(0, kNumberWidth), kNumberWidth) + "M" + Bytes(*ob_, "MAGAZYN");
    }
    std::vector<uint32_t> lines;
    auto line = Find(*obp_, old);
    if (!line.ok()) return line.status();
    if (*line != 0) {
      for (xb::Status st = xb::Status::Ok(); !obp_->Eof() && DocumentKey(*obp_) == old; st = obp_->Skip(1)) {
        XB_RETURN_IF_ERROR(st);
        if (!obp_->Deleted()) lines.push_back(obp_->RecNo());
      }
    }
    uint32_t other = 0;
    if (!counterpart.empty()) {
      auto found = Find(*ob_, counterpart);
      if (!found.ok()) return found.status();
      other = *found;
    }
    // Every record of the document held, or the document keeps its number.
    std::string refused;
    if (!Hold(*ob_, kOb, *header, old)) refused = Text("zablokowany");
    for (size_t i = 0; refused.empty() && i < lines.size(); ++i) {
      if (!Hold(*obp_, kObp, lines[i], old)) {
        XB_RETURN_IF_ERROR(obp_->GoTo(lines[i]));
        refused = Text("poz.") + shell::Trim(Bytes(*obp_, "POZYCJA")) + Text(" zablokowana");
      }
    }
    if (refused.empty() && other != 0 && !Hold(*ob_, kOb, other, counterpart.substr(0, kSeriesWidth + kNumberWidth))) {
      refused = Text("MM przeciwstawna ") + Shown(counterpart.substr(0, kSeriesWidth + kNumberWidth)) +
                Text(" zablokowana");
    }
    if (!refused.empty()) {
      ReleaseAll();
      Left(old, refused);
      return xb::Status::Ok();
    }
    const std::string number = fresh.substr(kSeriesWidth);
    xb::Status st = xb::Status::Ok();
    for (uint32_t l : lines) {
      st = run_.Change(*obp_, l, {{"NRDOK", xb::Value::Char(number)}});
      if (!st.ok()) break;
    }
    if (st.ok() && other != 0) {
      XB_RETURN_IF_ERROR(ob_->GoTo(other));
      // The reference is the number in the first ten characters; what
      // follows it stays.
      const std::string now = Bytes(*ob_, "NRFAKTURY");
      const std::string rest = now.size() > kNumberWidth ? now.substr(kNumberWidth) : std::string();
      st = run_.Change(*ob_, other, {{"NRFAKTURY", xb::Value::Char(number + rest)}});
    }
    if (st.ok()) st = run_.Change(*ob_, *header, {{"NRDOK", xb::Value::Char(number)}});
    ReleaseAll();
    XB_RETURN_IF_ERROR(st);
    taken_.insert(fresh);
    vacated_.insert(old);
    ++renumbered_;
    return xb::Status::Ok();
  }

  // The series' last number in the registry: the last new number of the
  // range, also when it is lower than the one held.
  xb::Status Registry() {
    auto at = Find(*nr_, series_);
    if (!at.ok()) return at.status();
    const uint32_t recno = *at;
    if (recno == 0) {
      Report(Text("Brak serii ") + Shown(series_) + Text(" w zbiorze numerów: nie ustawiono nr ") +
             TrimRight(last_new_));
      return xb::Status::Ok();
    }
    if (!run_.dry_run()) {
      data::Areas(s_).Select(kNr);
      if (!nr_->GoTo(recno).ok() || !data::LOCKREC(s_, false, true)) {
        Report(Text("Zbiór numerów zablokowany: nie ustawiono nr ") + TrimRight(last_new_));
        return xb::Status::Ok();
      }
    }
    const xb::Status st = run_.Change(*nr_, recno, {{"NUMER", xb::Value::Char(last_new_)}});
    if (!run_.dry_run()) (void)nr_->UnlockRecord(recno);
    XB_RETURN_IF_ERROR(st);
    Report(Text("Ostatni nr serii w zbiorze numerów: ") + TrimRight(last_new_));
    return xb::Status::Ok();
  }

  shell::Session& s_;
  checks::CheckIo& io_;
  checks::RepairRun& run_;
  Range range_;
  std::string series_;
  xb::Table *nr_ = nullptr, *ob_ = nullptr, *obp_ = nullptr;
  bool processed_ = false, report_open_ = false;
  std::string last_new_;
  // The numbers this run gave and the numbers it took the documents from.
  std::set<std::string> taken_, vacated_;
  uint64_t renumbered_ = 0, left_ = 0;
};

void CloseDocuments(shell::Session& s) {
  for (int id : {kObp, kOb, kNr}) data::VELTCLOSE(s, id);
}

checks::Outcome RunNrdokum(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "NRDOKUM", __LINE__);
  if (io.Ask(IntroQuestion()) != 1) return checks::Outcome::kStopped;
  if (!data::VELTOPEN(s, kNr) || !data::VELTOPEN(s, kOb) || !data::VELTOPEN(s, kObp)) {
    CloseDocuments(s);
    return checks::Outcome::kFailed;
  }
  const std::optional<Range> range = AskRange(s, io);
  if (!range) {
    CloseDocuments(s);
    return checks::Outcome::kStopped;
  }
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "NRDOKUM");
  if (!run) {
    CloseDocuments(s);
    return checks::Outcome::kFailed;
  }
  Renumbering renumbering(s, io, *run, *range);
  const xb::Status st = renumbering.Run();
  const xb::Status finished = run->Finish(Text("Przenumerowanie dokumentów"));
  CloseDocuments(s);
  if (!st.ok() || !finished.ok()) {
    run->Failed(st.ok() ? finished : st);
    return checks::Outcome::kFailed;
  }
  // Nothing is shown when every document of the range was renumbered; what
  // was left is worth the operator's attention.
  if (renumbering.left() > 0) {
    char counted[32];
    std::snprintf(counted, sizeof counted, "%llu", static_cast<unsigned long long>(renumbering.left()));
    io.Tell(Text("Nie przenumerowano dokumentów: ") + counted + Text(";(zablokowane przez inne stanowiska - patrz "
                                                                       "raport)"),
            {}, false);
  }
  return renumbering.renumbered() > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

// --- KAS1501

constexpr const char* kDuplicateMonth = "1501";

// A number as its picture shows it; where the picture overflows, the stored
// value at its full precision instead, so that two values the picture
// cannot tell apart never count as equal.
std::string Formatted(xb::Table& t, int field, std::string_view picture) {
  if (field < 0) return {};
  const double v = t.GetNumber(field);
  const std::string shown = shell::Transform(xb::Value::Num(v), picture);
  if (shown.find('*') == std::string::npos) return shown;
  char full[64];
  std::snprintf(full, sizeof full, "|%.*f", static_cast<int>(t.fields()[static_cast<size_t>(field)].dec), v);
  return full;
}

struct LineParts {
  std::string document, content;
  bool operator==(const LineParts& o) const { return document == o.document && content == o.content; }
};

class DuplicatePass {
 public:
  DuplicatePass(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, xb::Table& obp)
      : s_(s), io_(io), run_(run), obp_(obp), month_(obp.FieldIndex("DATAKS")), quantity_(obp.FieldIndex("ILOSC")),
        price_(obp.FieldIndex("CENA")) {}

  xb::Status Run() {
    if (month_ < 0) return xb::Status::Error(xb::GenCode::kDataType, 0, "OBP: DATAKS");
    XB_RETURN_IF_ERROR(obp_.SetOrder(1));
    const uint64_t total = obp_.RecCount();
    uint64_t done = 0;
    // The line the next one is compared with: a line of the month, not
    // deleted here.
    std::optional<LineParts> before;
    const console::Attr attr = s_.Std(shell::C_S);
    for (xb::Status st = obp_.GoTop(); !obp_.Eof(); st = obp_.Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if (io_.Step(done++, total, [](console::Screen&) {})) break;
      if (obp_.Deleted()) continue;
      // A line of another month is never deleted: the lines repeating one
      // of the month are lines of the month themselves.  Nor is it taken
      // apart: most lines are of other months, and the parts cost more
      // than the rest of the pass.
      if (obp_.FieldBytes(month_) != kDuplicateMonth) {
        before.reset();
        continue;
      }
      const LineParts parts = Parts();
      if (before && *before == parts) {
        const uint32_t recno = obp_.RecNo();
        auto deleted = run_.Delete(obp_, recno);
        if (!deleted.ok()) return deleted.status();
        XB_RETURN_IF_ERROR(obp_.GoTo(recno));
        if (*deleted) {
          ++count_;
          io_.Paint([&](console::Screen& scr) { scr.Write(23, 60, parts.document, attr); });
        }
        // The comparison goes on from the line after the one deleted.
        before.reset();
        continue;
      }
      before = parts;
    }
    return xb::Status::Ok();
  }

  uint64_t count() const { return count_; }

 private:
  LineParts Parts() {
    LineParts p;
    for (const char* f : {"MAGAZYN", "RODZDOK", "PRZYROZ", "NRDOK", "WYR1", "MAG1", "POZYCJA"}) p.document += Bytes(obp_, f);
    p.content = Bytes(obp_, "SWW") + Formatted(obp_, quantity_, "999999.999") + Formatted(obp_, price_, "9999.99") +
                Bytes(obp_, "NRKOL");
    return p;
  }

  shell::Session& s_;
  checks::CheckIo& io_;
  checks::RepairRun& run_;
  xb::Table& obp_;
  int month_, quantity_, price_;
  uint64_t count_ = 0;
};

checks::Outcome RunKas1501(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "KAS1501", __LINE__);
  if (!data::VELTOPEN(s, kObp)) return checks::Outcome::kFailed;
  std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "KAS1501");
  if (!run) {
    data::VELTCLOSE(s, kObp);
    return checks::Outcome::kFailed;
  }
  data::Areas(s).Select(kObp);
  DuplicatePass pass(s, io, *run, *data::Areas(s).table(kObp));
  const xb::Status st = pass.Run();
  const xb::Status finished = run->Finish(Text("Kasowanie duplikatow pozycji dokum. w m-cu 1501"));
  data::VELTCLOSE(s, kObp);
  if (!st.ok() || !finished.ok()) {
    run->Failed(st.ok() ? finished : st);
    return checks::Outcome::kFailed;
  }
  char counted[32];
  std::snprintf(counted, sizeof counted, "%10llu", static_cast<unsigned long long>(pass.count()));
  io.Tell(Text("skasowano rek.:") + counted, {}, false);
  return pass.count() > 0 ? checks::Outcome::kFound : checks::Outcome::kNothingFound;
}

const std::vector<std::string>& RebuildMenu() {
  static const std::vector<std::string> path = {"2 Funkcje odbudowy bazy", Text("1 Częściowe odtwarzanie kartotek")};
  return path;
}

checks::CheckSpec MakeNrdokum() {
  checks::CheckSpec c;
  c.name = "przenumerowanie-dokumentow";
  c.menu_path = RebuildMenu();
  c.menu_path.push_back(Text("G Przenumerowanie dokumentów"));
  c.procedure = "NRDOKUM";
  c.repair = true;
  c.questions = {IntroQuestion()};
  for (shell::Question& q : RangeQuestions()) c.questions.push_back(std::move(q));
  c.questions.push_back(OverflowQuestion());
  c.summary = "the posted documents (OB, OBP) of series MAGAZYN/TYP/ZNAK numbered OD to DO given new numbers from "
              "NOWY on (a number taken keeps its document's), the counterpart of a two-sided MM transfer told its "
              "new number, and the series' last number in the registry (NR) set";
  c.run = RunNrdokum;
  return c;
}

checks::CheckSpec MakeKas1501() {
  checks::CheckSpec c;
  c.name = "kasowanie-duplikatow-1501";
  c.menu_path = RebuildMenu();
  c.menu_path.push_back("H Kasowanie duplikatow pozycji dokum. w m-cu 1501");
  c.procedure = "KAS1501";
  c.repair = true;
  c.summary = "turnover lines (OBP) of booking month 1501 that repeat the line before them (document, line, item, "
              "quantity to 3 decimals, price, lot) deleted";
  c.run = RunKas1501;
  return c;
}

const checks::CheckSpec& NrdokumSpec() {
  static const checks::CheckSpec spec = MakeNrdokum();
  return spec;
}

const checks::CheckSpec& Kas1501Spec() {
  static const checks::CheckSpec spec = MakeKas1501();
  return spec;
}

}  // namespace
}  // namespace document_renumbering

checks::CheckSpec DocumentRenumbering() { return document_renumbering::NrdokumSpec(); }
checks::CheckSpec DuplicateLines1501() { return document_renumbering::Kas1501Spec(); }

void NRDOKUM(shell::Session& session) { (void)checks::RunFromMenu(session, document_renumbering::NrdokumSpec()); }
void KAS1501(shell::Session& session) { (void)checks::RunFromMenu(session, document_renumbering::Kas1501Spec()); }

void ConnectDocumentRenumbering(shell::Session& session) {
  session.callbacks().Register("NRDOKUM", [](shell::Session& s, std::vector<xb::Value>&) {
    NRDOKUM(s);
    return xb::Value();
  });
  session.callbacks().Register("KAS1501", [](shell::Session& s, std::vector<xb::Value>&) {
    KAS1501(s);
    return xb::Value();
  });
}

}  // namespace maintenance

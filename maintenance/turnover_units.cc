/*
 * JMAT fills in and checks the unit (JEDNW) and factor (PRZEL_JM) of the turnover lines against
 * the product cards. After the mode is chosen, every card is loaded into a map keyed by its
 * trimmed index, and the lines are walked in the table's first order. A line with no unit or a
 * zero factor is given its card's basic unit and factor 1. In the two checking modes a filled line
 * that matches none of its card's three units is either asked about or set to the basic unit.
 * Every change is only planned in a RepairRun and written when it finishes. The closing counts
 * leave out records the journal left.
 */
#include "maintenance/turnover_units.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checks/repair_run.h"
#include "console/text.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "data/work_areas.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/form.h"
#include "util/numeric.h"
#include "xbase/table.h"

namespace maintenance {

namespace turnover_units {
namespace {

using console::Text;
using data::ids::kKc, data::ids::kObp;

// The choices of the mode and of a differing line, by their numbers.
enum Mode { kAsk = 1, kSilent = 2, kFillOnly = 3 };
// A choice is a 1-based unit number: kBasic to kThird index unit[choice - 1], and kKeep leaves the
// line as it is.
enum Choice { kBasic = 1, kSecond = 2, kThird = 3, kKeep = 4 };

// Their order gives the Mode numbers 1 to 3 that the radio box returns.
const char* const kModeTexts[] = {" Weryfikować obroty z KC komunikatem", " Weryfikować obroty z KC bez komunikatu",
                                  " Nie weryfikować z KC"};

// Only trailing blanks are cut; an all-blank value gives an empty string.
std::string Trimmed(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// A unit as the product card defines it.
struct Unit {
  std::string name;  // as stored
  // The basic unit's factor is never read from the card and stays 1.
  double factor = 1;
};
// The product card's three units, by its item.
struct CardUnits {
  Unit unit[3];
};

shell::Question ModeQuestion() {
  shell::Question q;
  q.id = "tryb";
  q.text = Text("Funkcja wstawi jednostkę miary do dokumentów,; które nie mają wypełnionego pola; Dodatkowo może "
                "kontrolować czy wypełnione jednostki; w dokumentach są zgodne z KC");
  for (const char* t : kModeTexts) q.buttons.push_back(Text(t));
  q.values = {"komunikat", "bez-komunikatu", "uzupelnij"};
  q.as_list = true;
  return q;
}

// The question of a line whose unit the card does not know; its values
// name the choices a batch run gives.
shell::Question LineQuestion() {
  shell::Question q;
  q.id = "jednostka";
  // One value per choice in Choice order. When units 2 and 3 are not offered, Ask cuts this down
  // to kc1 and pozycja.
  q.values = {"kc1", "kc2", "kc3", "pozycja"};
  q.as_list = true;
  return q;
}

// For example, 1 gives "1.000" and 12.5 gives "12.500".
std::string Factor(double f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.3f", f);
  return buf;
}

// A counter of the closing message: 3 positions, "***" beyond them.
std::string Count3(uint64_t n) {
  // For example, 7 gives "  7" and 1000 gives "***".
  if (n > 999) return "***";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3u", static_cast<unsigned>(n));
  return buf;
}

// The radio box of `texts` under `message`, `*choice` preselected: false
// when left otherwise than by confirming, and then *choice stays.
bool RadioBox(shell::Session& s, const std::string& message, const std::vector<std::string>& texts, int* choice) {
  // The buttons carry the values 1 to texts.size(). The bound value starts at *choice, so that
  // button is preselected.
  xb::Value picked = xb::Value::Num(*choice);
  std::vector<shell::Field> form;
  for (size_t i = 0; i < texts.size(); ++i) {
    form.push_back(shell::RADIOBUTTON(shell::Bind(picked), xb::Value::Num(static_cast<double>(i + 1)), texts[i]));
  }
  if (shell::MYALERT(s, message, form) == 0) return false;
  *choice = static_cast<int>(picked.num());
  return true;
}

struct Counts {
  uint64_t filled = 0, corrected = 0, kept = 0;
};

class UnitsPass {
 public:
  UnitsPass(shell::Session& s, checks::CheckIo& io, checks::RepairRun& run, int mode)
      : s_(s), io_(io), run_(run), mode_(mode), second_units_(s.vars().Text("MKC_JM") == "N") {}

  // SWW and JEDNMIARY are required. A missing second or third name column leaves that name empty,
  // and a missing factor column leaves the factor at 1. Names are kept untrimmed because they are
  // written back to JEDNW as they are. The status of ReadNumber is ignored.
  xb::Status LoadCards(xb::Table& kc) {
    const int item = kc.FieldIndex("SWW");
    const int names[3] = {kc.FieldIndex("JEDNMIARY"), kc.FieldIndex("JEDNMIARY2"), kc.FieldIndex("JEDNMIARY3")};
    const int factors[3] = {-1, kc.FieldIndex("PRZEL_JM2"), kc.FieldIndex("PRZEL_JM3")};
    if (item < 0 || names[0] < 0) return xb::Status::Error(xb::GenCode::kDataType, 0, "KC: SWW, JEDNMIARY");
    for (xb::Status st = kc.GoTop(); !kc.Eof(); st = kc.Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if (kc.Deleted()) continue;
      const std::string key = Trimmed(kc.FieldBytes(item));
      if (cards_.count(key)) continue;  // the first card of an item is the one a seek finds
      CardUnits u;
      for (int i = 0; i < 3; ++i) {
        if (names[i] >= 0) u.unit[i].name = std::string(kc.FieldBytes(names[i]));
        if (factors[i] >= 0) (void)kc.ReadNumber(factors[i], &u.unit[i].factor);
      }
      cards_.emplace(key, std::move(u));
    }
    return xb::Status::Ok();
  }

  xb::Status Lines(xb::Table& obp) {
    const int item = obp.FieldIndex("SWW"), unit = obp.FieldIndex("JEDNW"), factor = obp.FieldIndex("PRZEL_JM");
    if (item < 0 || unit < 0 || factor < 0) {
      return xb::Status::Error(xb::GenCode::kDataType, 0, "OBP: SWW, JEDNW, PRZEL_JM");
    }
    // The lines are walked in order 1. io_.Step can end the walk early; plans made before then
    // still go to Finish.
    XB_RETURN_IF_ERROR(obp.SetOrder(1));
    const uint64_t total = obp.RecCount();
    uint64_t done = 0;
    for (xb::Status st = obp.GoTop(); !obp.Eof(); st = obp.Skip(1)) {
      XB_RETURN_IF_ERROR(st);
      if (io_.Step(done++, total, [](console::Screen&) {})) break;
      if (obp.Deleted()) continue;
      const uint32_t recno = obp.RecNo();
      const auto card = cards_.find(Trimmed(obp.FieldBytes(item)));
      const std::string line_unit(obp.FieldBytes(unit));
      double line_factor = 0;
      (void)obp.ReadNumber(factor, &line_factor);
      // The unit is filled in every mode, kFillOnly included. A line whose item has no card gets a
      // blank unit with factor 1.
      if (Trimmed(line_unit).empty() || line_factor == 0) {
        const std::string basic = card == cards_.end() ? std::string() : card->second.unit[0].name;
        XB_RETURN_IF_ERROR(Write(obp, recno, basic, 1, &filled_));
        continue;
      }
      if (mode_ == kFillOnly) continue;
      // A line with a unit but no card compares against empty names, matches nothing and goes on
      // to the choice.
      const CardUnits none;
      const CardUnits& u = card == cards_.end() ? none : card->second;
      bool matches = false;
      // A line matches when its trimmed unit equals one of the card's units and its factor agrees
      // by util::EQ at 4. Example: "op" with factor 10 matches unit 2 "op" when PRZEL_JM2 is 10.
      for (int i = 0; i < 3; ++i) {
        const double f = i == 0 ? 1 : u.unit[i].factor;
        matches = matches || (Trimmed(line_unit) == Trimmed(u.unit[i].name) && util::EQ(line_factor, f, 4));
      }
      if (matches) continue;
      // kSilent always takes the basic unit without asking.
      const int choice = mode_ == kAsk ? Ask(obp, u, line_unit, line_factor) : static_cast<int>(kBasic);
      if (choice == kKeep) {
        ++counts_.kept;
        continue;
      }
      const Unit& to = u.unit[choice - 1];
      XB_RETURN_IF_ERROR(Write(obp, recno, to.name, choice == kBasic ? 1 : to.factor, &corrected_));
    }
    return xb::Status::Ok();
  }

  // The counts, the records the journal left taken out.
  Counts Final() const {
    Counts c = counts_;
    std::set<uint32_t> left;
    for (const data::NotApplied& n : run_.left()) left.insert(n.recno);
    for (uint32_t r : filled_) c.filled += left.count(r) ? 0 : 1;
    for (uint32_t r : corrected_) c.corrected += left.count(r) ? 0 : 1;
    return c;
  }

 private:
  xb::Status Write(xb::Table& obp, uint32_t recno, const std::string& unit, double factor,
                   std::vector<uint32_t>* counted) {
    // The change is only planned here; the table changes when the run is finished.
    XB_RETURN_IF_ERROR(run_.Plan(obp, recno, {{"JEDNW", xb::Value::Char(unit)}, {"PRZEL_JM", xb::Value::Num(factor)}}));
    counted->push_back(recno);
    return xb::Status::Ok();
  }

  // The operator's choice for a differing line; Esc keeps the previous one.
  int Ask(xb::Table& obp, const CardUnits& u, const std::string& unit, double factor) {
    shell::Question q = LineQuestion();
    q.text = "Mag:" + std::string(obp.FieldBytes(obp.FieldIndex("MAGAZYN"))) + " Dokument:" +
             std::string(obp.FieldBytes(obp.FieldIndex("RODZDOK"))) +
             std::string(obp.FieldBytes(obp.FieldIndex("PRZYROZ"))) +
             std::string(obp.FieldBytes(obp.FieldIndex("NRDOK"))) + " Sww:" +
             std::string(obp.FieldBytes(obp.FieldIndex("SWW"))) + Text(";Wybierz jednostkę miary   Jedn Przel");
    std::vector<int> choices = {kBasic};
    q.buttons = {" KC-jedn.miary 1: " + u.unit[0].name + " " + Factor(1)};
    if (second_units_) {
      choices.push_back(kSecond);
      q.buttons.push_back("    jedn.miary 2: " + u.unit[1].name + " " + Factor(u.unit[1].factor));
      choices.push_back(kThird);
      q.buttons.push_back("    jedn.miary 3: " + u.unit[2].name + " " + Factor(u.unit[2].factor));
    } else {
      q.values = {"kc1", "pozycja"};
    }
    choices.push_back(kKeep);
    q.buttons.push_back(" Obroty: pozycja: " + unit + " " + Factor(factor));
    for (size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] == choice_) q.current = static_cast<int>(i + 1);
    }
    int picked = 0;
    const auto take = [&](size_t, int answer) { picked = answer; };
    const auto menu = [&] {
      int at = q.current;
      if (RadioBox(s_, q.text, q.buttons, &at)) picked = at;
      return true;
    };
    (void)io_.Options({&q}, take, menu);
    // An answer out of range, such as 0 from Esc, keeps choice_. That starts as kKeep, so Esc at
    // the first question leaves the line unchanged.
    if (picked >= 1 && static_cast<size_t>(picked) <= choices.size()) choice_ = choices[static_cast<size_t>(picked - 1)];
    return choice_;
  }

  shell::Session& s_;
  checks::CheckIo& io_;
  checks::RepairRun& run_;
  int mode_;
  bool second_units_;
  int choice_ = kKeep;
  std::map<std::string, CardUnits> cards_;
  Counts counts_;
  std::vector<uint32_t> filled_, corrected_;
};

// A mode outside 1 to 3, such as Esc in the box, stops the run before any table is opened.
checks::Outcome RunJmat(shell::Session& s, checks::CheckIo& io) {
  shell::Procedure proc(s, "JMAT", __LINE__);
  const shell::Question mode_q = ModeQuestion();
  int mode = 0;
  const auto take = [&](size_t, int answer) { mode = answer; };
  const auto menu = [&] {
    int chosen = kAsk;
    std::vector<std::string> texts;
    for (const char* t : kModeTexts) texts.push_back(Text(t));
    if (RadioBox(s, mode_q.text, texts, &chosen)) mode = chosen;
    return true;
  };
  (void)io.Options({&mode_q}, take, menu);
  if (mode < kAsk || mode > kFillOnly) return checks::Outcome::kStopped;

  const auto close = [&] {
    data::VELTCLOSE(s, kObp);
    data::VELTCLOSE(s, kKc);
  };
  Counts counts;
  // When either table fails to open, both are closed and the counts stay zero. The run then ends
  // with the message that the unit is filled in and kNothingFound.
  if (data::VELTOPEN(s, kKc) && data::VELTOPEN(s, kObp)) {
    std::unique_ptr<checks::RepairRun> run = checks::RepairRun::Open(s, io, "JMAT");
    // Without a repair run nothing can be planned, so the tables are closed and the run fails.
    if (!run) {
      close();
      return checks::Outcome::kFailed;
    }
    UnitsPass pass(s, io, *run, mode);
    data::WorkAreas& areas = data::Areas(s);
    xb::Status st = pass.LoadCards(*areas.table(kKc));
    if (st.ok()) st = pass.Lines(*areas.table(kObp));
    // Finish is called even after an error in the pass, before the tables are closed. The error of
    // the pass, when there is one, is the one reported.
    const xb::Status finished = run->Finish(Text("Uzupełnienie jedn.mater. w obrotach"));
    close();
    if (!st.ok() || !finished.ok()) {
      run->Failed(st.ok() ? finished : st);
      return checks::Outcome::kFailed;
    }
    // The counts are taken only after a successful finish, so they reflect the journal.
    counts = pass.Final();
  } else {
    close();
  }
  // The three counts are shown whenever any line was filled, corrected or kept.
  if (counts.filled + counts.corrected + counts.kept > 0) {
    io.Tell(Text("Uzupełniono jedn.mat. w dokumentach:       ") + Count3(counts.filled) +
                Text(";Skorygowano jedn.mat. w dokumentach:       ") + Count3(counts.corrected) +
                Text(";Pozostawiono bez zmian pomimo różnicy z KC ") + Count3(counts.kept),
            {}, false);
    return checks::Outcome::kFound;
  }
  io.Tell(Text("Jednostka materiałowa w obrotach uzupełniona"), {}, false);
  return checks::Outcome::kNothingFound;
}

checks::CheckSpec MakeSpec() {
  checks::CheckSpec c;
  c.name = "jednostki-obroty";
  c.menu_path = {"3 Funkcje inne", Text("4 Uzupełnienie jedn.mater. w obrotach")};
  c.procedure = "JMAT";
  c.repair = true;
  c.questions = {ModeQuestion(), LineQuestion()};
  c.summary = "turnover lines (OBP) without a unit or factor given the product card's (KC) basic unit, factor 1; "
              "lines whose unit none of the card's units matches corrected (asked per line or the basic unit)";
  c.run = RunJmat;
  return c;
}

const checks::CheckSpec& Spec() {
  static const checks::CheckSpec spec = MakeSpec();
  return spec;
}

}  // namespace
}  // namespace turnover_units

checks::CheckSpec TurnoverUnitsRepair() { return turnover_units::Spec(); }

// False only when the run was stopped, for example by Esc at the mode question.
bool JMAT(shell::Session& session) {
  return checks::RunFromMenu(session, turnover_units::Spec()) != checks::Outcome::kStopped;
}

void ConnectTurnoverUnits(shell::Session& session) {
  // The arguments are ignored; the callback returns JMAT's result as a logical value.
  session.callbacks().Register("JMAT", [](shell::Session& s, std::vector<xb::Value>&) {
    return xb::Value::Logical(JMAT(s));
  });
}

}  // namespace maintenance

#include "data/locking.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/text.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "shell/alert.h"
#include "shell/errors.h"
#include "shell/frame.h"
#include "shell/session.h"
#include "xbase/expr.h"

namespace data {

namespace {

using console::Text;

constexpr double kStep = 0.5;
constexpr int kStepMs = 500;

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s < 0 ? 0.0 : s);
  return buf;
}

// Takes an Esc waiting in the keyboard; other keys stay for later.
bool EscWaiting(console::Console& con) {
  if (con.NextKey() != console::key::kEsc) return false;
  (void)con.ReadKey(0);
  return true;
}

// Waits one step of the countdown; false when Esc came.  Other keys are the
// operator typing ahead: they are set aside in *typed and the step goes on
// waiting its whole time (given back at once, the next read would return
// them and the countdown would run out without waiting at all).  The wait
// is a read of the keyboard, so this process holds no index read lease
// while it waits for another station.
bool WaitStep(console::Console& con, std::vector<console::Event>* typed) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kStepMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    auto e = con.ReadEvent(static_cast<int>(left));
    if (!e) return true;
    if (e->type == console::EventType::kKey && e->code == console::key::kEsc) return false;
    if (e->type != console::EventType::kResize) typed->push_back(*e);  // the screen already followed a resize
  }
}

xb::Table* Selected(shell::Session& session) { return Areas(session).current(); }

}  // namespace

bool TimedRetry(shell::Session& session, const std::function<bool()>& attempt, std::string_view waiting,
                double seconds, bool ask, std::string_view final_message) {
  console::Console& con = session.console();
  const int last = session.screen().last_row();
  const console::SavedRegion bottom = shell::SSCREEN(session, last, 0, last, -1);
  std::vector<console::Event> typed;
  bool done = attempt();
  while (!done) {
    double left = seconds;
    bool gave_up = false;
    while (!(done = attempt())) {
      if (left <= 0) break;
      if (EscWaiting(con)) {
        gave_up = true;
        break;
      }
      shell::CMT(session, std::string(waiting) + " (" + Seconds(left) + Text(" s., ESC-rezygnacja)"));
      con.Bell();  // the tone of the countdown
      if (!WaitStep(con, &typed)) {
        gave_up = true;
        break;
      }
      left -= kStep;
    }
    if (done || gave_up || !ask) break;
    shell::RSCREEN(session, &bottom);
    if (shell::MYALERT(session, "UWAGA!;" + std::string(final_message), {Text("Ponowić dostęp"), "Rezygnacja"}) != 1)
      break;
  }
  shell::RSCREEN(session, &bottom);
  con.PushEvents(typed);
  return done;
}

bool LOCKREC(shell::Session& session, bool ask, bool skip_deleted, bool keep_others) {
  xb::Table* t = Selected(session);
  if (!t) return false;
  if (skip_deleted && t->Deleted()) {
    if (ask) shell::MYALERT(session, Text("UWAGA !;Rekord skasowany."));
    return false;
  }
  const uint32_t recno = t->RecNo();
  return TimedRetry(
      session,
      [&] {
        // A record that could not be written is no busy lock: the run-time
        // error handler reports it, where waiting would only hide it.
        auto locked = t->LockRecord(recno, keep_others);
        return shell::Check(locked.status()) && *locked;
      },
      Text("Proszę czekać na dostęp do rekordu z ") + t->alias(), WaitSeconds(session, "PRNTR"), ask,
      Text("Rekord chwilowo niedostępny"));
}

bool LOCKFILE(shell::Session& session, bool ask) {
  xb::Table* t = Selected(session);
  if (!t) return false;
  return TimedRetry(
      session,
      [&] {
        auto locked = t->LockFile();
        return shell::Check(locked.status()) && *locked;
      },
      Text("Proszę czekać na dostęp do zbioru"), WaitSeconds(session, "PRNTF"), ask, Text("Zbiór chwilowo niedostępny"));
}

bool ADDREC(shell::Session& session, bool ask, bool keep_others, xb::Status* failure) {
  xb::Table* t = Selected(session);
  if (!t) return false;
  const uint32_t before = t->RecNo();
  xb::Status last;
  const bool ok = TimedRetry(
      session,
      [&] {
        last = t->Append(keep_others);
        return last.ok();
      },
      Text("Proszę czekać na dostęp do rekordu"), WaitSeconds(session, "PRNTR"), ask,
      Text("Zapisanie danych chwilowo niemożliwe"));
  if (!ok) (void)t->GoTo(before);
  if (failure) *failure = last;
  return ok;
}

bool ADDRECALL(shell::Session& session, bool ask, bool keep_others) {
  xb::Table* t = Selected(session);
  if (!t) return false;
  xb::Settings& settings = xb::GetSettings();
  const bool hidden = settings.deleted_hidden;
  settings.deleted_hidden = false;
  bool reused = false;
  if (t->GoTop().ok()) {
    while (!t->Eof() && t->Deleted()) {
      auto locked = t->LockRecord(t->RecNo(), keep_others);
      if (shell::Check(locked.status()) && *locked) {
        reused = t->Recall().ok() && CZYSCREK(session);
        break;
      }
      if (!t->Skip(1).ok()) break;
    }
  }
  settings.deleted_hidden = hidden;
  return reused || ADDREC(session, ask, keep_others);
}

bool REMOVEREC(shell::Session& session, bool ask, bool keep_others) {
  if (!LOCKREC(session, ask, false, keep_others)) return false;
  xb::Table* t = Selected(session);
  return CZYSCREK(session) && t->Delete().ok();
}

bool CZYSCREK(shell::Session& session) {
  xb::Table* t = Selected(session);
  if (!t || t->Eof()) return false;
  const auto& fields = t->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const int f = static_cast<int>(i);
    xb::Status s;
    switch (fields[i].type) {
      case 'N':
      case 'F': s = t->Put(f, xb::Value::Num(0)); break;
      case 'L': s = t->Put(f, xb::Value::Logical(false)); break;
      case 'D': s = t->Put(f, xb::Value::Date(0)); break;
      default: s = t->PutRaw(f, std::string(fields[i].len, ' ')); break;  // texts, and a memo without text
    }
    if (!s.ok()) return false;
  }
  return true;
}

}  // namespace data

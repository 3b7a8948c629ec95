/*
 * Locking, appending and blanking records of the table in the currently selected work area, each
 * step retried under an operator countdown. TimedRetry repeats an attempt every half second for a
 * given number of seconds and, when asked to, offers the operator another round. LOCKREC, LOCKFILE
 * and ADDREC wrap the table's lock and append calls in it. ADDRECALL first tries to reuse a
 * deleted record, and REMOVEREC locks, blanks and deletes. CZYSCREK does the blanking for both: it
 * fills each field with its type's empty value.
 */
#include "data/locking.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/open.h"
#include "data/work_areas.h"
#include "session/runtime_error.h"
#include "session/session.h"
#include "xbase/expr.h"

namespace data {

namespace {

using console::Text;

// kStep and kStepMs must agree: each 500 ms wait takes 0.5 from the seconds left.
constexpr double kStep = 0.5;
constexpr int kStepMs = 500;

std::string Seconds(double s) {
  char buf[32];
  // Negative values show as 0.0; one decimal, so 2.5 shows as "2.5".
  std::snprintf(buf, sizeof buf, "%.1f", s < 0 ? 0.0 : s);
  return buf;
}

xb::Table* Selected(shell::Session& session) { return Areas(session).current(); }

}  // namespace

bool TimedRetry(shell::Session& session, const std::function<bool()>& attempt, std::string_view waiting,
                double seconds, bool ask, std::string_view final_message) {
  shell::OperatorIo& io = session.io();
  io.BeginWait();
  // A first attempt that succeeds skips the countdown and the question.
  bool done = attempt();
  while (!done) {
    double left = seconds;
    bool gave_up = false;
    // With seconds = 1 the loop attempts at 1.0, 0.5 and 0 left, so three attempts after the
    // first, with two waits between them.
    while (!(done = attempt())) {
      if (left <= 0) break;
      // The tone of the countdown goes with every step.
      if (io.GiveUpTypedAhead() ||
          !io.WaitStep(std::string(waiting) + " (" + Seconds(left) + Text(" s., ESC-rezygnacja)"), true, kStepMs)) {
        gave_up = true;
        break;
      }
      left -= kStep;
    }
    // Without ask only one countdown runs; with ask the operator is questioned, and only the first
    // button starts a full countdown again.
    if (done || gave_up || !ask) break;
    const shell::Question again{.id = "ponowic",
                                .text = "UWAGA!;" + std::string(final_message),
                                .buttons = {Text("Ponowić dostęp"), "Rezygnacja"},
                                .values = {"tak", "nie"},
                                .unattended = 2};
    if (io.Ask(again) != 1) break;
  }
  io.EndWait();
  return done;
}

bool LOCKREC(shell::Session& session, bool ask, bool skip_deleted, bool keep_others) {
  xb::Table* t = Selected(session);
  if (!t) return false;
  // Checked before locking, and again after, because the lock reads the record afresh.
  if (skip_deleted && t->Deleted()) {
    if (ask) session.io().Tell(Text("UWAGA !;Rekord skasowany."), {}, false);
    return false;
  }
  const uint32_t recno = t->RecNo();
  const bool locked = TimedRetry(
      session,
      [&] {
        // A record that could not be written is no busy lock: the run-time
        // error handler reports it, where waiting would only hide it.
        auto got = t->LockRecord(recno, keep_others);
        return shell::Check(got.status()) && *got;
      },
      Text("Proszę czekać na dostęp do rekordu z ") + t->alias(), WaitSeconds(session, "PRNTR"), ask,
      Text("Rekord chwilowo niedostępny"));
  // The lock reads the record afresh: another station may have deleted it
  // since this one read it.
  if (locked && skip_deleted && t->Deleted()) {
    (void)t->UnlockRecord(recno);
    if (ask) session.io().Tell(Text("UWAGA !;Rekord skasowany."), {}, false);
    return false;
  }
  return locked;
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
  // Kept so that a failed append can return the pointer to where it was.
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
  // The status of the final attempt, so the caller can see why the append failed.
  if (failure) *failure = last;
  return ok;
}

bool ADDRECALL(shell::Session& session, bool ask, bool keep_others) {
  xb::Table* t = Selected(session);
  if (!t) return false;
  xb::Settings& settings = xb::GetSettings();
  // Deleted records are made visible so that GoTop and Skip reach them; the setting is restored
  // afterwards.
  const bool hidden = settings.deleted_hidden;
  settings.deleted_hidden = false;
  bool reused = false;
  if (t->GoTop().ok()) {
    // Only a run of deleted records at the top is scanned; the first live record ends the search.
    while (!t->Eof() && t->Deleted()) {
      auto locked = t->LockRecord(t->RecNo(), keep_others);
      // A deleted record locked elsewhere is passed over; the first one locked is recalled and
      // blanked.
      if (shell::Check(locked.status()) && *locked) {
        reused = t->Recall().ok() && CZYSCREK(session);
        break;
      }
      if (!t->Skip(1).ok()) break;
    }
  }
  settings.deleted_hidden = hidden;
  // With no record reused, a new one is appended.
  return reused || ADDREC(session, ask, keep_others);
}

bool REMOVEREC(shell::Session& session, bool ask, bool keep_others) {
  if (!LOCKREC(session, ask, false, keep_others)) return false;
  xb::Table* t = Selected(session);
  // Fields are blanked before the delete, and a failed blanking leaves the record undeleted.
  return CZYSCREK(session) && t->Delete().ok();
}

bool CZYSCREK(shell::Session& session) {
  xb::Table* t = Selected(session);
  // With no table, or at end of file, there is no record to blank.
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
      // Every other type is filled with spaces to the field's length.
      default: s = t->PutRaw(f, std::string(fields[i].len, ' ')); break;  // texts, and a memo without text
    }
    if (!s.ok()) return false;
  }
  return true;
}

}  // namespace data

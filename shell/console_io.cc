/*
 * Answers the session's operator requests on the console: questions and messages go through
 * MYALERT, a wait counts down on the bottom row, and progress is drawn as a box over the screen.
 * The wait and the progress each save what they cover and put it back at their end, so BeginWait,
 * WaitStep and EndWait, and Progress then EndProgress, are called in that order. Keys typed during
 * a wait are held in typed_ and given back to the console when it ends.
 */
#include "shell/console_io.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "console/keys.h"
#include "console/text.h"
#include "session/session.h"
#include "shell/alert.h"
#include "shell/frame.h"

namespace shell {

int ConsoleIo::Ask(const Question& question) {
  // A question in the middle of a wait stands on the screen the wait
  // covered.
  if (wait_bottom_) RSCREEN(session_, &*wait_bottom_);
  if (question.as_list) {
    PickList pick;
    pick.current = question.current;
    return MYALERT(session_, question.text, question.buttons, pick);
  }
  return MYALERT(session_, question.text, question.buttons);
}

void ConsoleIo::Tell(std::string_view text, std::string_view button, bool) {
  // The error flag is not used; with no button the one-argument MYALERT is called.
  if (button.empty()) {
    (void)MYALERT(session_, text);
  } else {
    (void)MYALERT(session_, text, {std::string(button)});
  }
}

bool ConsoleIo::GiveUpTypedAhead() {
  console::Console& con = session_.console();
  // Only an Esc at the head of the input is read away; any other key stays for later reading.
  if (con.NextKey() != console::key::kEsc) return false;
  (void)con.ReadKey(0);
  return true;
}

void ConsoleIo::BeginWait() {
  const int last = session_.screen().last_row();
  wait_bottom_ = SSCREEN(session_, last, 0, last, -1);
  typed_.clear();
}

// The wait is a read of the keyboard, so this process holds no index read
// lease while it waits for another station.
bool ConsoleIo::WaitStep(std::string_view line, bool bell, int step_ms) {
  console::Console& con = session_.console();
  CMT(session_, line);
  if (bell) con.Bell();
  using Clock = std::chrono::steady_clock;
  // The end of the step is fixed before reading, so events arriving during it do not lengthen it;
  // a timeout or no event ends the step with true, Esc with false.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(step_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    auto e = con.ReadEvent(static_cast<int>(left));
    if (!e) return true;
    if (e->type == console::EventType::kKey && e->code == console::key::kEsc) return false;
    if (e->type != console::EventType::kResize) typed_.push_back(*e);  // the screen already followed a resize
  }
}

void ConsoleIo::EndWait() {
  if (wait_bottom_) RSCREEN(session_, &*wait_bottom_);
  wait_bottom_.reset();
  // Keys held during the wait go back into the console input only now, after the bottom row is
  // restored.
  session_.console().PushEvents(typed_);
  typed_.clear();
}

void ConsoleIo::Progress(std::string_view title, std::string_view text, uint64_t total, uint64_t done) {
  // The screen is saved on the first call only, so later calls redraw the box without losing what
  // lay under it.
  if (!progress_screen_) progress_screen_ = SSCREEN(session_);
  ODOMETER1(session_, title, text, total, done);
}

void ConsoleIo::EndProgress() {
  if (progress_screen_) RSCREEN(session_, &*progress_screen_);
  progress_screen_.reset();
}

void ConsoleIo::Status(std::string_view line) {
  if (line.empty()) {
    console::Screen& scr = session_.screen();
    scr.Clear(scr.last_row(), 0, scr.last_row(), scr.last_col(), session_.Std(C_S));
  } else {
    CMT(session_, line);
  }
}

void UseConsole(Session& session) { session.set_io(std::make_shared<ConsoleIo>(session)); }

void ODOMETER1(Session& session, std::string_view title, std::string_view text, uint64_t total,
               uint64_t done) {
  constexpr int kRows = 8, kCols = 61, kInner = 53;
  console::Screen& scr = session.screen();
  const int top = (scr.rows() - kRows) / 2;
  const int left = (scr.cols() - kCols) / 2;
  const console::Attr std_attr = session.Std(C_S);
  const console::Attr hi_attr = session.Enh(C_S);
  scr.Clear(top, left, top + kRows - 1, left + kCols - 1, std_attr);
  scr.Box(top + 1, left + 2, top + kRows - 2, left + kCols - 3, console::kFrameDouble, std_attr);
  const int col = left + (kCols - kInner) / 2;
  scr.Write(top + 2, col, PadCenter(title, kInner), std_attr);
  scr.Write(top + 4, col, PadRight(text, kInner), std_attr);

  // A zero total counts as complete, and done beyond total is capped at the whole bar. On a 25x80
  // screen the box starts at row 8, column 9, with its text at column 13; half done puts "50%" at
  // offset 25 and lights 27 cells.
  const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  std::string bar(kInner, '\xB0');  // ░
  const std::string percent = std::to_string(static_cast<int>(fraction * 100)) + "%";
  bar.replace((kInner - percent.size()) / 2, percent.size(), percent);
  const int lit = static_cast<int>(fraction * kInner + 0.5);
  scr.Write(top + 5, col, bar.substr(0, static_cast<size_t>(lit)), hi_attr);
  scr.Write(top + 5, col + lit, bar.substr(static_cast<size_t>(lit)), std_attr);
  session.console().Flush();
}

}  // namespace shell

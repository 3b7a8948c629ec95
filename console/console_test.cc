#include "console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "console/headless_backend.h"
#include "console/text.h"

namespace console {
namespace {

constexpr Attr kWhiteOnBlue = MakeAttr(kBrightWhite, kBlue);

// A console over a headless backend fed with `script`.
struct Fixture {
  HeadlessBackend* term;
  Console con;

  explicit Fixture(std::string_view script = "", Size size = {})
      : Fixture(std::make_unique<HeadlessBackend>(size), script) {}

 private:
  Fixture(std::unique_ptr<HeadlessBackend> b, std::string_view script) : term(b.get()), con(std::move(b)) {
    std::string error;
    EXPECT_TRUE(term->AppendScript(script, &error)) << error;
  }
};

TEST(ConsoleTest, TypeAheadComesBeforeTheBackend) {
  Fixture f("{F2}x");
  f.con.PushKey(key::kEnter);
  f.con.PushEvents({Event::Key(key::kDown)});
  EXPECT_EQ(f.con.NextKey(), key::kEnter);  // a peek takes nothing
  EXPECT_EQ(f.con.ReadKey(), key::kEnter);
  EXPECT_EQ(f.con.ReadKey(), key::kDown);
  EXPECT_EQ(f.con.ReadKey(), key::F(2));
  EXPECT_EQ(f.con.LastKey(), key::F(2));
  // KEYBOARD replaces what is buffered, including keys already peeked.
  EXPECT_EQ(f.con.NextKey(), 'x');
  f.con.Keyboard(Text("tó"));
  EXPECT_EQ(f.con.ReadKey(), 't');
  EXPECT_EQ(f.con.ReadKey(), 0xA2);
  EXPECT_FALSE(f.con.KeyWaiting());
}

TEST(ConsoleTest, ReadingPastTheScriptGivesEscAndNeverHangs) {
  Fixture f("a");
  EXPECT_EQ(f.con.ReadKey(), 'a');
  EXPECT_FALSE(f.term->ran_dry());
  EXPECT_EQ(f.con.NextKey(), 0);  // a poll finds nothing and is no dry read
  EXPECT_EQ(f.con.ReadKey(0), 0);
  EXPECT_FALSE(f.term->ran_dry());
  EXPECT_EQ(f.con.ReadKey(), key::kEsc);
  EXPECT_EQ(f.con.ReadKey(5000), key::kEsc);
  EXPECT_TRUE(f.term->ran_dry());
  EXPECT_EQ(f.term->dry_reads(), 2);
}

TEST(ConsoleTest, WaitInTheScriptTimesOutATimedRead) {
  Fixture f("{Wait}b{Wait}c");
  EXPECT_EQ(f.con.NextKey(), 0);       // a poll sees nothing yet
  EXPECT_EQ(f.con.ReadKey(100), 0);    // the timed read runs out
  EXPECT_EQ(f.con.ReadKey(100), 'b');
  EXPECT_EQ(f.con.ReadKey(), 'c');     // waiting for ever skips the pause
  EXPECT_EQ(f.con.LastKey(), 'c');
}

TEST(ConsoleTest, MouseEventsCarryTheirPosition) {
  Fixture f("{DblClick 3 7}");
  EXPECT_EQ(f.con.ReadKey(), key::kLeftDouble);
  EXPECT_EQ(f.con.last_event().row, 3);
  EXPECT_EQ(f.con.last_event().col, 7);
}

TEST(ConsoleTest, WaitingShowsTheScreenAndFlushSendsOnlyChanges) {
  std::vector<std::string> seen;
  Fixture f("{Enter}{Enter}");
  f.term->set_on_wait([&](const Screen& shown) { seen.push_back(shown.RowText(24).substr(0, 12)); });
  Screen& s = f.con.screen();
  s.Write(24, 0, "Rekord     1", kWhiteOnBlue);
  f.con.ReadKey();
  s.Write(24, 0, "Rekord     2", kWhiteOnBlue);
  f.con.ReadKey();
  EXPECT_EQ(seen, (std::vector<std::string>{"Rekord     1", "Rekord     2"}));
  EXPECT_EQ(f.term->presents(), 2);
  EXPECT_EQ(f.term->cells_sent(), 25 * 80 + 1);  // the first flush paints everything

  f.con.Flush();  // nothing changed: nothing sent
  EXPECT_EQ(f.term->presents(), 2);
  s.Box(2, 2, 6, 20, kFrameDouble, kWhiteOnBlue, true);
  s.SetCursor(4, 4);
  f.con.Flush();
  EXPECT_EQ(f.term->cells_sent(), 25 * 80 + 1 + 5 * 19);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(f.term->shown().RowText(r), s.RowText(r)) << r;
  EXPECT_EQ(f.term->shown().At(2, 2), (Cell{0xC9, kWhiteOnBlue}));
  EXPECT_EQ(f.term->shown().cursor_row(), 4);
}

TEST(ConsoleTest, PollsFlushNowAndThen) {
  Fixture f;
  f.con.Flush();
  const auto flushed = std::chrono::steady_clock::now();
  const long before = f.term->presents();
  f.con.screen().Write(0, 0, "1", kWhiteOnBlue);
  f.con.KeyWaiting();  // just flushed: too soon
  // A machine loaded enough to stall this thread for the whole interval
  // would rightly flush; only a prompt poll must not.
  if (std::chrono::steady_clock::now() - flushed < std::chrono::milliseconds(20))
    EXPECT_EQ(f.term->presents(), before);
  else
    f.con.Flush();
  const long settled = f.term->presents();
  f.con.screen().Write(0, 1, "2", kWhiteOnBlue);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  f.con.KeyWaiting();
  EXPECT_EQ(f.term->presents(), settled + 1);
}

// The layout is 25×80 in any window: a size change shows the same screen
// again, whole, and is not a key.
TEST(ConsoleTest, TheScreenStays25By80AndIsShownWholeAfterASizeChange) {
  Fixture big("", Size{60, 200});
  EXPECT_EQ(big.con.screen().rows(), 25);
  EXPECT_EQ(big.con.screen().cols(), 80);
  Fixture f("a");
  f.term->AppendResize(Size{60, 200});
  f.term->AppendScript("b");
  f.term->AppendResize(Size{20, 60});
  EXPECT_EQ(f.con.ReadKey(), 'a');
  f.con.screen().Write(0, 0, "kept", kWhiteOnBlue);
  f.con.Flush();
  const long sent = f.term->cells_sent();
  EXPECT_EQ(f.con.ReadKey(), 'b');  // the resize was followed on the way
  EXPECT_EQ(f.term->cells_sent() - sent, 25 * 80) << "every cell again";
  EXPECT_EQ(f.con.screen().rows(), 25);
  EXPECT_EQ(f.con.screen().cols(), 80);
  EXPECT_EQ(f.term->shown().RowText(0).substr(0, 4), "kept");
  const std::optional<Event> e = f.con.ReadEvent();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, EventType::kResize);
  EXPECT_EQ(f.con.screen().cols(), 80);
  EXPECT_EQ(f.con.resizes(), 2);
  EXPECT_EQ(f.con.LastKey(), 'b');  // a resize is not a key
}

// Once the system asks the program to end, a poll reads Esc (a pass stops)
// and a wait runs the end handler instead of waiting, even with keys typed
// ahead.
TEST(ConsoleTest, AnEndRequestStopsPollsAndEndsTheNextWait) {
  struct Ended {
    int signal;
  };
  Fixture f("xy");
  f.con.set_end_handler([](int signal) { throw Ended{signal}; });
  EXPECT_EQ(f.con.ReadKey(), 'x');
  f.term->RequestEnd(SIGTERM);
  EXPECT_EQ(f.con.NextKey(), key::kEsc);
  EXPECT_EQ(f.con.ReadKey(0), key::kEsc);
  f.con.PushKey(key::kEnter);
  try {
    f.con.ReadKey();
    ADD_FAILURE() << "the wait went on";
  } catch (const Ended& e) {
    EXPECT_EQ(e.signal, SIGTERM);
  }
  EXPECT_THROW(f.con.ReadEvent(500), Ended) << "every later wait as well";
  // Without a handler a wait reads Esc.
  Fixture bare("z");
  bare.term->RequestEnd(SIGHUP);
  EXPECT_EQ(bare.con.ReadKey(), key::kEsc);
}

TEST(ConsoleTest, BellRings) {
  Fixture f;
  f.con.Bell();
  f.con.Bell();
  EXPECT_EQ(f.con.bells(), 2);
  EXPECT_EQ(f.term->bells(), 2);
}

}  // namespace
}  // namespace console

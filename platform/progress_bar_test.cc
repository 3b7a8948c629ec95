// The progress line of long work on the command line: what it says for given
// counts and times, and that it is drawn only on a terminal and wiped at
// the end.
#include "platform/progress_bar.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(RenderProgress, CountRateAndTimeLeft) {
  const struct {
    const char* label;
    uint64_t done, total;
    double elapsed;
    const char* line;
  } cases[] = {
      {"index", 20000, 100000, 2.0, "index  [####................]  20%  20000/100000  10.0k/s  0:08 left"},
      // Nothing done or no time gone yet: no rate to go by.
      {"index", 0, 100000, 0.0, "index  [....................]   0%  0/100000  --/s  --:-- left"},
      {"index", 50, 100, 0.0, "index  [##########..........]  50%  50/100  --/s  --:-- left"},
      {"index", 100000, 100000, 4.0, "index  [####################] 100%  100000/100000  25.0k/s  0:00 left"},
      // A table that grew while it was read: the bar stays full.
      {"verify: keys", 12, 10, 1.0, "verify: keys  [####################] 100%  12/10  12/s  0:00 left"},
      {"load", 3000000, 6000000, 2.0, "load  [##########..........]  50%  3000000/6000000  1.5M/s  0:02 left"},
      // Slow work: a fraction of a record a second, hours left.
      {"verify: keys", 1, 3, 5.0, "verify: keys  [######..............]  33%  1/3  0.2/s  0:10 left"},
      {"index", 1, 1000, 8.0, "index  [....................]   0%  1/1000  0.1/s  2:13:12 left"},
      // No total known: the count and the rate only.
      {"load: reading", 1234, 0, 2.0, "load: reading  1234  617/s"},
      {"load: reading", 0, 0, 1.0, "load: reading  0  --/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderProgress(c.label, c.done, c.total, c.elapsed), c.line)
        << c.done << "/" << c.total << " in " << c.elapsed;
  }
}

// Everything written to the terminal whose other side is `master`.
std::string Drain(int master) {
  std::string out;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 200) > 0) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(ProgressBar, DrawsOnATerminalAtMostTenTimesASecondAndWipesItsLine) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  {
    ProgressBar bar("index", 1000, tty);
    bar.Update(0);    // the first call draws
    for (uint64_t i = 1; i < 500; ++i) bar.Update(i);  // well within a tenth of a second
    bar.Update(1000);  // the end draws
  }  // and is wiped
  const std::string out = Drain(master);
  ::close(tty);
  ::close(master);
  const std::string start = "\rindex  [....................]   0%  0/1000  --/s  --:-- left\x1b[K";
  ASSERT_EQ(out.rfind(start, 0), 0u) << out;
  const std::string rest = out.substr(start.size());
  EXPECT_EQ(rest.rfind("\rindex  [####################] 100%  1000/1000  ", 0), 0u) << rest;
  EXPECT_TRUE(rest.ends_with(" 0:00 left\x1b[K\r\x1b[K")) << rest;
  EXPECT_EQ(rest.find('\r', 1), rest.size() - 4) << "two draws and the wipe only: " << rest;
}

TEST(ProgressBar, WritesNothingWhenNotATerminal) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  {
    ProgressBar bar("load", 10, p[1]);
    for (uint64_t i = 0; i <= 10; ++i) bar.Update(i);
    bar.Clear();
    ProgressBar::ClearActive();
  }
  ::close(p[1]);
  char c;
  EXPECT_EQ(::read(p[0], &c, 1), 0);
  ::close(p[0]);
}

}  // namespace
}  // namespace platform

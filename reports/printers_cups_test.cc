// A print file through a real print system: a queue that writes its jobs
// to a file is added for the test and removed after it.  Runs only where a
// scheduler is running and will take such a queue; everywhere else it says
// why it did not run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "console/text.h"
#include "platform/print_queue.h"
#include "reports/printers.h"
#include "xbase/table_testing.h"

namespace reports {
namespace {

using xb::testing::ReadAll;
using xb::testing::TempDir;
using xb::testing::WriteAll;

std::string Said(const platform::CommandOutput& out) {
  std::string said = out.err.empty() ? out.out : out.err;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  return said;
}

TEST(PrintersCupsTest, APrintFileComesOutOfAFileQueueAsUtf8Text) {
  // The real commands, whatever a test environment set.
  ::unsetenv("MZ_LP");
  ::unsetenv("MZ_LPSTAT");
  platform::CommandOutput out;
  if (!platform::RunCommand({"lpstat", "-r"}, 10000, &out).ok() || out.exit_code != 0 ||
      out.out.find("scheduler is running") == std::string::npos) {
    GTEST_SKIP() << "no CUPS scheduler on this machine (lpstat -r: " << Said(out) << ")";
  }
  TempDir dir;
  // The scheduler writes the job as its own user.
  ::chmod(dir.path().c_str(), 0777);
  const std::string sink = dir.File("wyjscie");
  const std::string queue = "mztest" + std::to_string(::getpid());
  if (!platform::RunCommand({"lpadmin", "-p", queue, "-v", "file://" + sink, "-E"}, 20000, &out).ok() ||
      out.exit_code != 0) {
    GTEST_SKIP() << "the scheduler takes no file queue here (root and FileDevice Yes in cups-files.conf): "
                 << Said(out);
  }
  struct Remove {
    std::string queue;
    ~Remove() {
      platform::CommandOutput ignored;
      (void)platform::RunCommand({"lpadmin", "-x", queue}, 20000, &ignored);
    }
  } remove{queue};

  const std::string path = dir.File("WYDRUK.PRN");
  WriteAll(path, console::Text("Stan ujemny: żółć\r\n\fDruga strona\r\n"));
  PrinterConfig printer;
  printer.name = queue;
  const xb::Status st = SendToPrinter(printer, path);
  ASSERT_TRUE(st.ok()) << st.ToString();

  const std::string want = "Stan ujemny: żółć\r\n\fDruga strona\r\n";
  std::string got;
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    got = ReadAll(sink);
    if (got.size() >= want.size()) break;
  }
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace reports

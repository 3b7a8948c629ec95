/*
 * Exercises the print layer through FakePrintSystem, whose scripts stand in for lp and lpstat
 * through MZ_LP and MZ_LPSTAT for as long as each test's object lives. The tests cover parsing
 * lpstat's answers, the wording of errors, arguments reaching lp unchanged, queue-name checks, the
 * time limit and RunCommand itself.
 */
#include "platform/print_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/print_queue_testing.h"

namespace platform {
namespace {

using testing::FakePrintSystem;
using ::testing::ElementsAre;

TEST(PrintQueueTest, QueuesAndTheDefaultComeFromLpstatReadInTheCLocale) {
  FakePrintSystem fake;
  // A name lp would take for an option is not offered at all.
  fake.SetPrinters({"biuro", "magazyn_2", "-o"}, "magazyn_2");
  auto queues = ListPrintQueues();
  ASSERT_TRUE(queues.ok()) << queues.status().ToString();
  EXPECT_EQ(*queues, (std::vector<std::string>{"biuro", "magazyn_2"}));
  auto def = DefaultPrintQueue();
  ASSERT_TRUE(def.ok()) << def.status().ToString();
  EXPECT_EQ(def.value(), "magazyn_2");
  // The fake lpstat writes the LC_ALL it saw with echo, hence the trailing newline.
  EXPECT_EQ(fake.LpstatLocale(), "C\n");

  // An empty default file makes the fake print "no system default destination", which must read as
  // no default and not as an error.
  fake.SetPrinters({"biuro"}, std::nullopt);
  def = DefaultPrintQueue();
  ASSERT_TRUE(def.ok());
  EXPECT_FALSE(def.value().has_value());
}

TEST(PrintQueueTest, NoSchedulerOrNoProgramIsAnErrorThatSaysWhy) {
  FakePrintSystem fake;
  // With the fail flag both scripts write an error line and exit 1; Complaint puts that first line
  // into the description.
  fake.SetFailing(true);
  auto queues = ListPrintQueues();
  ASSERT_FALSE(queues.ok());
  EXPECT_NE(queues.status().info().description.find("Scheduler is not running"), std::string::npos)
      << queues.status().ToString();
  xb::Status st = SubmitPrintJob({.queue = "biuro", .path = "/etc/hostname"});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.info().description.find("does not exist"), std::string::npos) << st.ToString();

  ::setenv("MZ_LPSTAT", (fake.dir() + "/no-such-lpstat").c_str(), 1);
  ::setenv("MZ_LP", (fake.dir() + "/no-such-lp").c_str(), 1);
  queues = ListPrintQueues();
  ASSERT_FALSE(queues.ok());
  EXPECT_NE(queues.status().info().description.find("not found"), std::string::npos) << queues.status().ToString();
  EXPECT_FALSE(DefaultPrintQueue().ok());
  st = SubmitPrintJob({.queue = "biuro", .path = "/etc/hostname"});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.info().description.find("not found"), std::string::npos) << st.ToString();
}

TEST(PrintQueueTest, NamesReachLpAsSingleArgumentsUnchanged) {
  FakePrintSystem fake;
  xb::testing::TempDir files;
  // Quotes and $( ) in the file name would be expanded by a shell; here the name must reach lp
  // byte for byte.
  const std::string path = files.File("wydruk \"rap\" 'x' $(id).txt");
  xb::testing::WriteAll(path, "linia\r\n");
  std::string request;
  xb::Status st = SubmitPrintJob({.queue = "a; rm -rf x", .path = path, .title = "-t KONTR_UJ2"}, &request);
  ASSERT_TRUE(st.ok()) << st.ToString();
  // The fake numbers jobs from 0, so the first request is fake-0.
  EXPECT_EQ(request, "request id is fake-0 (1 file(s))");
  // A file name that looks like an option stays a file name.
  (void)SubmitPrintJob({.queue = "drukarka`id`", .path = "-plik", .raw = true});

  const auto jobs = fake.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_THAT(jobs[0].args, ElementsAre("-d", "a; rm -rf x", "-t", "-t KONTR_UJ2", "--", path));
  EXPECT_EQ(jobs[0].data, "linia\r\n");
  // No "-t" because the title is empty, and "-o raw" comes before "--".
  EXPECT_THAT(jobs[1].args, ElementsAre("-d", "drukarka`id`", "-o", "raw", "--", "-plik"));
}

TEST(PrintQueueTest, QueueNamesThatCouldActAsOptionsAreRefusedBeforeLpRuns) {
  FakePrintSystem fake;
  for (const char* queue : {"", "-oraw", "-", "biuro\n-d inna", "bi\turo", "a\x7f"}) {
    EXPECT_FALSE(ValidQueueName(queue)) << queue;
    // Each name is refused before lp runs; the empty job list below shows nothing was spawned.
    EXPECT_FALSE(SubmitPrintJob({.queue = queue, .path = "/etc/hostname"}).ok()) << queue;
  }
  EXPECT_TRUE(fake.Jobs().empty());
  for (const char* queue : {"biuro", "a; rm -rf x", "Drukarka-2", "x-"}) EXPECT_TRUE(ValidQueueName(queue)) << queue;
}

TEST(PrintQueueTest, AHungCommandIsKilledAtItsTimeLimit) {
  FakePrintSystem fake;
  fake.SetHanging(true);
  const auto start = std::chrono::steady_clock::now();
  // The fake lp sleeps 30 s against a 300 ms limit; killing its process group ends the sleep as
  // well, so the call returns well within the 10 s bound.
  xb::Status st = SubmitPrintJob({.queue = "biuro", .path = "/etc/hostname"}, nullptr, 300);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.info().description.find("did not answer"), std::string::npos) << st.ToString();
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(PrintQueueTest, RunCommandReportsExitCodeAndBothStreams) {
  CommandOutput out;
  // A command that exits 3 is still a success of RunCommand, with both streams captured
  // separately.
  ASSERT_TRUE(RunCommand({"sh", "-c", "echo out; echo err >&2; exit 3"}, 5000, &out).ok());
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "out\n");
  EXPECT_EQ(out.err, "err\n");
  EXPECT_FALSE(RunCommand({}, 5000, &out).ok());
}

}  // namespace
}  // namespace platform

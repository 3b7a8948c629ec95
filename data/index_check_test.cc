// The open procedure's check of the index files: one that holds a record
// twice (a change another station did not finish before it died) is stale
// and is built anew, like one of another key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "data/data_testing.h"
#include "data/open.h"
#include "data/table_ids.h"
#include "xbase/env.h"
#include "xbase/ntx.h"

namespace data {
namespace {

using testing::C;
using testing::DataFixture;
using testing::MakeTable;
using xb::testing::ReadAll;

using data::ids::kKlr;

TEST(IndexCheckTest, AStaleIndexIsBuiltAnewOnOpen) {
  const struct {
    const char* what;
    bool same_key;  // a second entry of record 1: under its own key, or another
    bool stale;
  } cases[] = {{"sound", false, false}, {"a pair twice", true, true}, {"a record under two keys", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFixture f;
    MakeTable(f.File("04_BA0", "KLRODZAJ.DBF"), {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}},
              {{{"KLRODZAJ", C("B")}, {"NAZWA", C("Hurt")}}, {{"KLRODZAJ", C("A")}, {"NAZWA", C("Detal")}}});
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "C"));  // builds the indexes
    const std::string ntx = f.File("04_BA0", "KLRNAZWA.NTX");
    if (c.stale) {
      auto file = xb::NtxFile::Open(ntx, xb::ShareMode::kShared, false, false);
      ASSERT_TRUE(file.ok());
      std::vector<std::pair<std::string, uint32_t>> pairs;
      ASSERT_TRUE((*file)->Walk(&pairs, nullptr).ok());
      std::string key = pairs.at(0).first;
      const uint32_t rec = pairs.at(0).second;
      if (!c.same_key) key[0] = 'Z';
      ASSERT_TRUE((*file)->Insert(key, rec).ok());
    }
    const std::string before = ReadAll(ntx);
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
    EXPECT_EQ(ReadAll(ntx) != before, c.stale);
    xb::Table* t = f.areas().table(kKlr);
    ASSERT_NE(t, nullptr);
    for (int n = 1; n <= t->OrderCount(); ++n) {
      std::vector<std::pair<std::string, uint32_t>> pairs;
      uint64_t repeats = 0;
      ASSERT_TRUE(t->OrderFile(n)->Walk(&pairs, nullptr, &repeats).ok());
      EXPECT_EQ(repeats, 0u) << t->OrderPath(n);
      EXPECT_EQ(pairs.size(), 2u) << t->OrderPath(n);
    }
  }
}

// Every pair of the file once, as many as the table has records; false
// (with the reason) when the file cannot be walked.
::testing::AssertionResult WholeIndex(const std::string& ntx, uint32_t records) {
  auto file = xb::NtxFile::Open(ntx, xb::ShareMode::kShared, true, false);
  if (!file.ok()) return ::testing::AssertionFailure() << ntx << ": " << file.status().ToString();
  std::vector<std::pair<std::string, uint32_t>> pairs;
  std::string problems;
  uint64_t repeats = 0;
  const xb::Status walked = (*file)->Walk(&pairs, &problems, &repeats);
  if (!walked.ok() || !problems.empty() || repeats != 0 || pairs.size() != records)
    return ::testing::AssertionFailure() << ntx << ": " << walked.ToString() << " " << problems << ", "
                                         << pairs.size() << " pairs";
  return ::testing::AssertionSuccess();
}

// An index file cut short (what a program that writes its indexes in
// place leaves when it dies building one) is built anew on open, not
// refused.
TEST(IndexCheckTest, AnIndexCutShortIsBuiltAnewOnOpen) {
  const struct {
    const char* what;
    size_t keep;  // bytes of the file left
  } cases[] = {{"empty", 0}, {"half the header", 512}, {"the header without its pages", 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFixture f;
    MakeTable(f.File("04_BA0", "KLRODZAJ.DBF"), {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}},
              {{{"KLRODZAJ", C("B")}, {"NAZWA", C("Hurt")}}, {{"KLRODZAJ", C("A")}, {"NAZWA", C("Detal")}}});
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr, {}, "C"));
    const std::string ntx = f.File("04_BA0", "KLRNAZWA.NTX");
    std::filesystem::resize_file(ntx, c.keep);
    ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
    EXPECT_FALSE(f.shell().EverShown("Błąd"));
    xb::Table* t = f.areas().table(kKlr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->OrderCount(), 2);
    VELTCLOSE(f.session(), kKlr);
    EXPECT_TRUE(WholeIndex(ntx, 2));
  }
}

// The indexes rebuilt on request ("I"), the process killed at each write,
// flush and rename of the build: no index file under its name is half
// written, and the next ordinary open builds what is missing and opens the
// table with every index.
TEST(IndexCheckTest, AnIndexBuildKilledAnywhereLeavesNoHalfWrittenFile) {
  constexpr uint32_t kRecords = 3000;  // pages enough for more than one write a file
  DataFixture f;
  std::vector<testing::Record> records;
  for (uint32_t i = 0; i < kRecords; ++i)
    records.push_back({{"KLRODZAJ", C(std::string(1, static_cast<char>('A' + i % 26)))},
                       {"NAZWA", C("N" + std::to_string(i * 37 % kRecords))}});
  MakeTable(f.File("04_BA0", "KLRODZAJ.DBF"), {{"KLRODZAJ", 'C', 1, 0}, {"NAZWA", 'C', 10, 0}}, records);
  const std::string files[] = {f.File("04_BA0", "KLRRODZA.NTX"), f.File("04_BA0", "KLRNAZWA.NTX")};

  // Runs the rebuild in a child with the fault armed; the calls of that
  // kind it made when the fault never came.
  auto rebuild = [&f](const xb::env::Fault& fault, int* signal) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      xb::env::ArmFault(fault);
      const bool ok = VELTOPEN(f.session(), kKlr, {}, "IC");
      ::_exit(ok ? static_cast<int>(std::min<uint64_t>(xb::env::CallCount(fault.call), 199)) : 200);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (xb::env::Call call : {xb::env::Call::kWrite, xb::env::Call::kSync, xb::env::Call::kRename}) {
    SCOPED_TRACE(xb::env::CallName(call));
    int signal = 0;
    const int calls = rebuild({call, std::numeric_limits<uint64_t>::max(), 0, ".NTX"}, &signal);
    ASSERT_GE(calls, 2) << "calls of this kind for each of the two files";
    ASSERT_LT(calls, 199);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("killed before call " + std::to_string(k) + " of " + std::to_string(calls));
      rebuild({call, static_cast<uint64_t>(k), 0, ".NTX"}, &signal);
      ASSERT_EQ(signal, SIGKILL);
      for (const std::string& ntx : files) {
        if (std::filesystem::exists(ntx)) {
          EXPECT_TRUE(WholeIndex(ntx, kRecords));
        }
      }
      ASSERT_TRUE(VELTOPEN(f.session(), kKlr));
      xb::Table* t = f.areas().table(kKlr);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->OrderCount(), 2);
      VELTCLOSE(f.session(), kKlr);
      for (const std::string& ntx : files) EXPECT_TRUE(WholeIndex(ntx, kRecords));
    }
  }
}

}  // namespace
}  // namespace data

// An index build killed at any of its writes, syncs or its rename: the
// index under its name is the old one, whole (or, after a ZAP, which makes
// the old one wrong, none at all), never a file half written; and the next
// build goes through whatever the killed one left beside it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xbase/env.h"
#include "xbase/ntx.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Enough keys of this width for the build to write its pages in more than
// one piece.
constexpr uint32_t kBuildRecords = 15000;
constexpr uint16_t kKeyWidth = 250;

std::string Key(uint32_t i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "KLUCZ-%08u", (i * 7919u) % 100003u);
  return buf;
}

struct Files {
  TempDir dir;
  std::string dbf = dir.File("TOWARY.DBF");
  std::string ntx = dir.File("KOD.NTX");

  std::set<std::string> Names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.insert(e.path().filename().string());
    return out;
  }
};

IndexOptions ByKod() {
  IndexOptions o;
  o.key_expr = "KOD";
  return o;
}

void MakeIndexedTable(const Files& f) {
  ASSERT_TRUE(Table::Create(f.dbf, {{"KOD", 'C', kKeyWidth, 0}, {"ILOSC", 'N', 10, 2}}).ok());
  auto t = Table::Open(f.dbf, {ShareMode::kExclusive, false, ""});
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  for (uint32_t i = 1; i <= kBuildRecords; ++i) {
    ASSERT_TRUE((*t)->Append().ok());
    ASSERT_TRUE((*t)->Put("KOD", Value::Char(Key(i))).ok());
  }
  ASSERT_TRUE((*t)->CreateIndex(f.ntx, ByKod()).ok());
  ASSERT_TRUE((*t)->Close().ok());
}

// The table opened exclusively with its index as the controlling order.
Result<std::unique_ptr<Table>> OpenIndexed(const Files& f) {
  auto t = Table::Open(f.dbf, {ShareMode::kExclusive, false, ""});
  if (!t.ok()) return t.status();
  XB_RETURN_IF_ERROR((*t)->OpenIndex(f.ntx));
  return t;
}

struct Op {
  const char* name;
  bool empties;  // the table loses its records, so the old index is wrong
  std::function<Status(Table&, const Files&)> run;
};

const Op kOps[] = {
    {"INDEX ON over the old file", false, [](Table& t, const Files& f) { return t.CreateIndex(f.ntx, ByKod()); }},
    {"REINDEX", false, [](Table& t, const Files&) { return t.Reindex(); }},
    {"ZAP", true, [](Table& t, const Files&) { return t.Zap(); }},
};

// Runs the operation in a child process with `fault` armed; the exit code
// tells how it ended (the calls of that kind it made, when fault.nth is
// never reached).
int RunInChild(const Files& f, const Op& op, const env::Fault& fault, int* signal) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto t = OpenIndexed(f);
    if (!t.ok()) ::_exit(200);
    env::ArmFault(fault);
    const Status s = op.run(**t, f);
    const uint64_t calls = env::CallCount(fault.call);
    env::DisarmFault();
    ::_exit(s.ok() ? static_cast<int>(std::min<uint64_t>(calls, 199)) : 201);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every record once under its key, nothing else.
void ExpectIndexMatchesTable(const Files& f) {
  auto t = OpenIndexed(f);
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  std::vector<std::pair<std::string, uint32_t>> pairs;
  std::string problems;
  uint64_t repeats = 0;
  ASSERT_TRUE((*t)->OrderFile(1)->Walk(&pairs, &problems, &repeats).ok());
  EXPECT_EQ(problems, "");
  EXPECT_EQ(repeats, 0u);
  ASSERT_EQ(pairs.size(), (*t)->RecCount());
  for (const auto& [key, rec] : pairs) {
    ASSERT_TRUE((*t)->GoTo(rec).ok());
    EXPECT_EQ(key, (*t)->Get("KOD").str()) << rec;
  }
}

TEST(IndexBuildCrashTest, AKilledBuildLeavesTheOldIndexOrNone) {
  for (const Op& op : kOps) {
    SCOPED_TRACE(op.name);
    Files f;
    MakeIndexedTable(f);
    const std::string table_bytes = ReadAll(f.dbf), index_bytes = ReadAll(f.ntx);
    const std::set<std::string> names = f.Names();
    for (env::Call call : {env::Call::kWrite, env::Call::kSync, env::Call::kRename}) {
      SCOPED_TRACE(env::CallName(call));
      int signal = 0;
      auto restore = [&] {
        WriteAll(f.dbf, table_bytes);
        WriteAll(f.ntx, index_bytes);
      };
      restore();
      const int calls = RunInChild(f, op, {call, std::numeric_limits<uint64_t>::max(), 0, "KOD.NTX"}, &signal);
      ASSERT_GE(calls, 1) << "the build makes calls of this kind on the index";
      ASSERT_LT(calls, 199);
      if (call == env::Call::kWrite && !op.empties) {
        EXPECT_GE(calls, 3) << "the header and two runs of pages";
      }
      for (int k = 1; k <= calls; ++k) {
        SCOPED_TRACE("killed before call " + std::to_string(k) + " of " + std::to_string(calls));
        restore();
        RunInChild(f, op, {call, static_cast<uint64_t>(k), 0, "KOD.NTX"}, &signal);
        ASSERT_EQ(signal, SIGKILL);
        if (op.empties) {
          EXPECT_FALSE(std::filesystem::exists(f.ntx)) << "the old keys name records the table lost";
        } else {
          EXPECT_TRUE(ReadAll(f.ntx) == index_bytes) << "the index under its name changed";
          ExpectIndexMatchesTable(f);
        }
      }
    }
    // What the killed builds left beside the index is no obstacle, and the
    // next build that goes through leaves nothing of them.
    if (!std::filesystem::exists(f.ntx)) {
      auto t = Table::Open(f.dbf, {ShareMode::kExclusive, false, ""});
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE((*t)->CreateIndex(f.ntx, ByKod()).ok());
      ASSERT_TRUE((*t)->Close().ok());
    }
    int signal = 0;
    EXPECT_LT(RunInChild(f, op, {env::Call::kUnlink, std::numeric_limits<uint64_t>::max(), 0, "KOD.NTX"}, &signal),
              199);
    EXPECT_EQ(signal, 0);
    ExpectIndexMatchesTable(f);
    EXPECT_EQ(f.Names(), names);
  }
}

// A build that fails on a full disk reports it and leaves the old index.
TEST(IndexBuildCrashTest, AFailedWriteKeepsTheOldIndex) {
  Files f;
  MakeIndexedTable(f);
  const std::string index_bytes = ReadAll(f.ntx);
  const std::set<std::string> names = f.Names();
  for (uint64_t k : {1, 2}) {
    auto t = OpenIndexed(f);
    ASSERT_TRUE(t.ok());
    env::ArmFault({env::Call::kWrite, k, ENOSPC, "KOD.NTX"});
    const Status s = (*t)->CreateIndex(f.ntx, ByKod());
    env::DisarmFault();
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.info().os_code, ENOSPC) << s.ToString();
    t->reset();
    EXPECT_TRUE(ReadAll(f.ntx) == index_bytes) << "the index under its name changed";
    EXPECT_EQ(f.Names(), names);
  }
}

}  // namespace
}  // namespace xb

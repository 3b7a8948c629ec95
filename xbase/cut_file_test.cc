// A table or an index cut shorter by another program while this process
// reads it through the file view.  Programs that keep to the share locks
// never do that to an open file, but one that ignores them can, and so can
// a station the locks do not reach.  The read must end in an error (or a
// short read), never in SIGBUS.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::Channel;
using testing::ChildProcess;
using testing::TempDir;

constexpr uint32_t kRecords = 2000;
constexpr uint32_t kKept = 10;  // records left after the cut

class CutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Table::Create(table_, {{"NAME", 'C', 20}, {"NOTE", 'C', 180}}).ok());
    auto t = Table::Open(table_, {.mode = ShareMode::kExclusive});
    ASSERT_TRUE(t.ok());
    char name[24];
    for (uint32_t i = 1; i <= kRecords; ++i) {
      ASSERT_TRUE((*t)->Append().ok());
      std::snprintf(name, sizeof name, "N%06u", i);
      ASSERT_TRUE((*t)->Put("NAME", Value::Char(name)).ok());
    }
    IndexOptions o;
    o.key_expr = "NAME";
    ASSERT_TRUE((*t)->CreateIndex(index_, o).ok());
    header_len_ = (*t)->header_length();
    record_len_ = (*t)->record_length();
    ASSERT_TRUE((*t)->Close().ok());
  }

  // As a program that ignores the share locks would: no flock, no lock.
  static void Cut(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }

  TempDir dir_;
  const std::string table_ = dir_.File("cut.dbf");
  const std::string index_ = dir_.File("cut.ntx");
  uint16_t header_len_ = 0, record_len_ = 0;
};

TEST_F(CutFileTest, ReadsOfAFileCutUnderThemFailInsteadOfCrashing) {
  struct Case {
    const char* name;
    ShareMode mode;
    bool indexed;
    bool cut_index;  // else the table
    // Before the cut; then after it, expecting the failure (0: as expected).
    std::function<int(Table&)> before, after;
  };
  const std::vector<Case> cases = {
      {"a shared table, records copied out of the view", ShareMode::kShared, false, false,
       [](Table& t) { return t.GoTo(5).ok() ? 0 : 1; },
       [](Table& t) {
         if (t.GoTo(kRecords - 500).ok()) return 2;
         return t.GoTo(kRecords - 400).ok() ? 3 : 0;
       }},
      {"an exclusive table, a record read in place", ShareMode::kExclusive, false, false,
       [](Table& t) { return t.GoTo(kRecords - 500).ok() ? 0 : 1; },
       [](Table& t) {
         (void)t.Get("NAME");  // the record's bytes are gone: whatever it reads, it goes on
         return t.GoTo(kRecords - 400).ok() ? 2 : 0;
       }},
      {"a shared index in the middle of a pass", ShareMode::kShared, true, true,
       [](Table& t) { return t.GoTop().ok() && t.Skip().ok() ? 0 : 1; },
       [](Table& t) { return t.GoBottom().ok() ? 2 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess reader([&](Channel& ch) {
      auto t = Table::Open(table_, {.mode = c.mode});
      if (!t.ok()) return 10;
      if (c.indexed && !(*t)->OpenIndex(index_).ok()) return 11;
      if (const int rc = c.before(**t)) return 20 + rc;
      ch.Send('r');
      if (ch.Wait() != 'c') return 12;
      if (const int rc = c.after(**t)) return 30 + rc;
      (void)(*t)->Close();
      return 0;
    });
    ASSERT_EQ(reader.channel().Wait(), 'r');
    if (c.cut_index) {
      Cut(index_, 1024);  // the header only
    } else {
      Cut(table_, header_len_ + static_cast<off_t>(kKept) * record_len_);
    }
    reader.channel().Send('c');
    EXPECT_EQ(reader.Join(), 0) << "-1: the reader died (of SIGBUS)";
    SetUp();  // whole files again for the next case
  }
}

}  // namespace
}  // namespace xb

// The index read lease against a writer in another process.  Other xBase
// programs wait for the index lock without a time limit, so however this
// process goes on after an index read, a writer must get the lock soon.
// The bounds here are generous on purpose: they catch a lock held for
// seconds; how soon a writer really gets in is measured by
// bench/lease_wait_bench.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/foreign_index_writer.h"
#include "xbase/table_testing.h"

namespace xb {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kLeaseRecords = 20000;
// A lease lives about 2 ms; this only tells "let in" from "held for seconds".
constexpr auto kGenerousWait = std::chrono::milliseconds(500);
constexpr auto kGiveUp = std::chrono::seconds(5);

// Another xBase program updating the index: it waits for the index write
// lock with a plain fcntl() wait, holds it for a key insert's while, and
// reports how long it waited.
class Writer {
 public:
  explicit Writer(const std::string& ntx) {
    int to_child[2], to_parent[2];
    if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) std::abort();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(to_parent[0]);
      ::_exit(Serve(ntx, to_child[0], to_parent[1]));
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    wr_ = to_child[1];
    rd_ = to_parent[0];
  }
  ~Writer() {
    ::close(wr_);
    ::waitpid(pid_, nullptr, 0);
    ::close(rd_);
  }

  // One wait for the lock, now.
  void Ask() { Send('w'); }
  // n waits, each after a pause of up to 2 ms.
  void AskMany(int n) {
    for (int i = 0; i < n; ++i) Send('p');
  }
  // How long the writer waited, once it has had the lock; nothing while it
  // still waits after timeout_ms.
  std::optional<std::chrono::nanoseconds> Await(int timeout_ms) {
    struct pollfd p = {rd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    int64_t ns = 0;
    if (::read(rd_, &ns, sizeof ns) != static_cast<ssize_t>(sizeof ns)) return std::chrono::hours(1);
    return std::chrono::nanoseconds(ns);
  }

 private:
  void Send(char c) { (void)!::write(wr_, &c, 1); }

  static int Serve(const std::string& ntx, int rd, int wr) {
    const int fd = ::open(ntx.c_str(), O_RDWR);
    if (fd < 0) return 1;
    std::mt19937 rng(5);
    char c;
    while (::read(rd, &c, 1) == 1) {
      if (c == 'p') ::usleep(rng() % 2000);
      const int64_t waited = testing::ForeignIndexWrite(fd);
      if (waited < 0) return 2;
      if (::write(wr, &waited, sizeof waited) != static_cast<ssize_t>(sizeof waited)) return 3;
    }
    return 0;
  }

  pid_t pid_ = -1;
  int rd_ = -1, wr_ = -1;
};

class ReadLeaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.dbf", "b.dbf"}) {
      const std::string path = dir_.File(name);
      ASSERT_TRUE(Table::Create(path, {{"KEY", 'C', 10}, {"VAL", 'N', 8}}).ok());
      auto t = Table::Open(path, {.mode = ShareMode::kExclusive});
      ASSERT_TRUE(t.ok());
      char key[16];
      for (uint32_t i = 0; i < kLeaseRecords; ++i) {
        ASSERT_TRUE((*t)->Append().ok());
        std::snprintf(key, sizeof key, "K%08u", (i * 7919u) % kLeaseRecords);
        ASSERT_TRUE((*t)->Put("KEY", Value::Char(key)).ok());
        ASSERT_TRUE((*t)->Put("VAL", Value::Num(i)).ok());
      }
      IndexOptions o;
      o.key_expr = "KEY";
      if (name == std::string("a.dbf")) {
        ASSERT_TRUE((*t)->CreateIndex(dir_.File("a.ntx"), o).ok());
      }
      ASSERT_TRUE((*t)->Close().ok());
    }
  }

  // Table A in index order, as a check reads it.
  std::unique_ptr<Table> OpenA() {
    auto a = Table::Open(dir_.File("a.dbf"), {.mode = ShareMode::kShared});
    EXPECT_TRUE(a.ok());
    EXPECT_TRUE((*a)->OpenIndex(dir_.File("a.ntx")).ok());
    return std::move(a).value();
  }

  TempDir dir_;
};

// After one index read of table A the process goes on with something else
// for a long time; the writer waiting for A's index must get in meanwhile.
TEST_F(ReadLeaseTest, AWriterGetsInWhateverTheReaderDoesNext) {
  struct Case {
    const char* name;
    // Works until `writer_in` says so (it gives up after kGiveUp itself).
    std::function<void(Table& other, const std::function<bool()>& writer_in)> work;
  };
  const std::vector<Case> cases = {
      {"reads another table",
       [](Table& other, const std::function<bool()>& writer_in) {
         for (uint32_t r = 1; !writer_in(); r = r % kLeaseRecords + 1) ASSERT_TRUE(other.GoTo(r).ok());
       }},
      {"builds an index on another table",
       [this](Table& other, const std::function<bool()>& writer_in) {
         IndexOptions o;
         o.key_expr = "KEY";
         o.progress_every = kLeaseRecords / 4;
         bool waited = false;
         o.progress = [&](uint64_t, uint64_t) {
           // The build is long work: the writer gets in before it ends.
           while (!waited && !writer_in()) {
           }
           waited = true;
           return true;
         };
         ASSERT_TRUE(other.CreateIndex(dir_.File("b.ntx"), o).ok());
       }},
      {"computes without touching a file",
       [](Table&, const std::function<bool()>& writer_in) {
         volatile uint64_t x = 1;
         while (!writer_in()) x = x * 6364136223846793005ull + 1;
       }},
  };
  for (const Case& c : cases) {
    Writer writer(dir_.File("a.ntx"));
    std::unique_ptr<Table> a = OpenA();
    auto b = Table::Open(dir_.File("b.dbf"), {.mode = ShareMode::kShared});
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(a->GoTop().ok());
    writer.Ask();
    std::optional<std::chrono::nanoseconds> waited;
    const auto give_up = Clock::now() + kGiveUp;
    c.work(**b, [&] {
      if (!waited) waited = writer.Await(0);
      return waited.has_value() || Clock::now() > give_up;
    });
    EXPECT_TRUE(waited.has_value()) << c.name << ": the index stayed locked for " << kGiveUp.count() << " s";
    if (waited) {
      EXPECT_LT(*waited, kGenerousWait) << c.name;
    }
    ASSERT_TRUE(a->Close().ok());
    ASSERT_TRUE((*b)->Close().ok());
  }
}

// A long pass in index order, and a writer that comes again and again: it
// gets its turn every time, not only when it wins a race for the lock.
TEST_F(ReadLeaseTest, AWriterGetsInEveryTimeDuringALongIndexPass) {
  constexpr int kWaits = 200;
  Writer writer(dir_.File("a.ntx"));
  std::unique_ptr<Table> a = OpenA();
  writer.AskMany(kWaits);
  std::vector<std::chrono::nanoseconds> waits;
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (waits.size() < kWaits && Clock::now() < give_up) {
    ASSERT_TRUE(a->GoTop().ok());
    while (!a->Eof() && waits.size() < kWaits) {
      ASSERT_TRUE(a->Skip().ok());
      if (auto w = writer.Await(0)) waits.push_back(*w);
    }
  }
  ASSERT_EQ(waits.size(), static_cast<size_t>(kWaits)) << "the writer starved";
  const auto worst = *std::max_element(waits.begin(), waits.end());
  EXPECT_LT(worst, kGenerousWait) << "worst of " << kWaits << " waits: "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
  ASSERT_TRUE(a->Close().ok());
}

}  // namespace
}  // namespace xb

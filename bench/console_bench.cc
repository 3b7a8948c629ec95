// What a progress line costs, and how many bytes the terminal backend sends
// for a small change against a whole new screen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/headless_backend.h"
#include "console/terminal_backend.h"

namespace {

using console::Console;

constexpr console::Attr kProgress = console::MakeAttr(console::kBrightWhite, console::kBlue);

void WriteProgress(Console& con, int record) {
  char line[96];
  std::snprintf(line, sizeof line, "  Sprawdzanie indeksu KARTOTEKA.NTX   rekord %7d z %7d   %-26s", record, 100000,
                "");
  con.screen().Write(con.screen().last_row(), 0, std::string_view(line, 80), kProgress);
}

// 100,000 updates of an 80-character line on the last row, each flushed.
void BM_ProgressLineHeadless(benchmark::State& state) {
  auto backend = std::make_unique<console::HeadlessBackend>();
  console::HeadlessBackend* term = backend.get();
  Console con(std::move(backend));
  con.Flush();
  const long cells_before = term->cells_sent();
  int record = 0;
  for (auto _ : state) {
    WriteProgress(con, ++record);
    con.Flush();
  }
  state.counters["cells_per_update"] =
      benchmark::Counter(static_cast<double>(term->cells_sent() - cells_before) / static_cast<double>(record));
}
BENCHMARK(BM_ProgressLineHeadless)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// A pseudo-terminal whose output is read and counted.
class CountingPty {
 public:
  CountingPty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    openpty(&master_, &slave_, nullptr, nullptr, &ws);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    in_ = fdopen(dup(slave_), "r");
    out_ = fdopen(dup(slave_), "w");
  }
  ~CountingPty() {
    fclose(in_);
    fclose(out_);
    close(slave_);
    close(master_);
  }
  std::unique_ptr<console::TerminalBackend> Open() {
    console::TerminalOptions o;
    o.in = in_;
    o.out = out_;
    o.term = "tmux-256color";
    return console::TerminalBackend::Open(o);
  }
  // Bytes written by the program since the last call.
  long Drain() {
    long total = 0;
    char buf[8192];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) total += n;
    return total;
  }

 private:
  int master_ = -1, slave_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The same progress line through curses to a terminal.
void BM_ProgressLineTerminal(benchmark::State& state) {
  CountingPty pty;
  auto backend = pty.Open();
  if (!backend) {
    state.SkipWithError("terminal backend did not open");
    return;
  }
  Console con(std::move(backend));
  con.Flush();
  pty.Drain();
  long bytes = 0;
  int record = 0;
  for (auto _ : state) {
    WriteProgress(con, ++record);
    con.Flush();
    bytes += pty.Drain();
  }
  state.counters["bytes_per_update"] = benchmark::Counter(static_cast<double>(bytes) / record);
}
BENCHMARK(BM_ProgressLineTerminal)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// One changed cell per flush against every cell changed per flush.
void BM_TerminalChangedCells(benchmark::State& state) {
  const bool whole_screen = state.range(0) != 0;
  CountingPty pty;
  auto backend = pty.Open();
  if (!backend) {
    state.SkipWithError("terminal backend did not open");
    return;
  }
  Console con(std::move(backend));
  console::Screen& s = con.screen();
  con.Flush();
  pty.Drain();
  long bytes = 0, flushes = 0;
  for (auto _ : state) {
    // Text that differs from cell to cell and from the previous screen in
    // every row, so neither repeats nor scrolling make a whole screen cheap.
    const int shift = static_cast<int>(flushes % 2);
    if (whole_screen) {
      for (int r = 0; r <= s.last_row(); ++r) {
        std::string line(80, ' ');
        for (int c = 0; c < 80; ++c) line[c] = static_cast<char>((shift ? 'a' : 'A') + (r + c) % 26);
        s.Write(r, 0, line, kProgress);
      }
    } else {
      s.Write(12, 40, std::string(1, static_cast<char>('a' + shift)), kProgress);
    }
    con.Flush();
    bytes += pty.Drain();
    ++flushes;
  }
  state.counters["bytes_per_flush"] = benchmark::Counter(static_cast<double>(bytes) / flushes);
}
BENCHMARK(BM_TerminalChangedCells)->ArgName("whole_screen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

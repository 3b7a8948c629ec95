// Table files from anywhere: a damaged or hostile .dbf must give a Status,
// never a crash, a hang or a read outside the file.  A valid memo file sits
// beside it so that memo pointers in the fuzzed records get followed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_files.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace {

std::string MemoFile() {
  std::string dbt(512 * 4, '\0');
  xb::fuzz::PutU32(&dbt, 0, 4);  // next free block
  xb::fuzz::PutU32(&dbt, 4, 512);
  dbt.replace(512, 12, "first memo\x1A\x1A");
  dbt.replace(1024, 511, std::string(511, 'x'));
  dbt[1535] = '\x1A';
  dbt.replace(1536, 6, "tail\x1A\x1A");
  dbt.resize(1542);
  return dbt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dbf = xb::fuzz::ScratchDir() + "/F.DBF";
  static const bool memo_written = [] {
    xb::fuzz::WriteFile(xb::fuzz::ScratchDir() + "/F.DBT", MemoFile());
    xb::GetSettings().deleted_hidden = false;
    return true;
  }();
  (void)memo_written;
  xb::fuzz::WriteFile(dbf, data, size);

  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  opts.read_only = true;
  auto table = xb::Table::Open(dbf, opts);
  if (!table.ok()) return 0;
  xb::Table& t = **table;
  const int nfields = static_cast<int>(t.fields().size());
  const uint32_t count = t.RecCount();
  for (uint32_t r = 1; r <= count; ++r) {
    if (!t.GoTo(r).ok()) break;
    (void)t.Deleted();
    (void)t.RawRecord();
    for (int f = 0; f < nfields; ++f) {
      xb::Value v = t.Get(f);
      (void)v;
      if (t.fields()[f].type == 'M') {
        auto memo = t.GetMemo(f);
        (void)memo;
      }
    }
  }
  // Natural-order navigation takes other paths than GoTo.
  if (t.GoTop().ok()) {
    for (int i = 0; i < 64 && !t.Eof(); ++i) {
      if (!t.Skip(1).ok()) break;
    }
  }
  if (t.GoBottom().ok()) (void)t.Skip(-1);
  (void)t.Close();
  return 0;
}

// Memo files from anywhere: a fixed small table points into a fuzzed .dbt,
// covering blocks near the start, a block past a long memo and a pointer far
// beyond any sane file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_files.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace {

// A dBASE III table with one field MEMO M(10) and one record per pointer.
std::string TableFile() {
  const char* pointers[] = {"         1", "         2", "         3", "         5",
                            "        40", "          ", "4000000000", "\0         "};
  const uint32_t nrec = sizeof(pointers) / sizeof(pointers[0]);
  const uint16_t header_len = 32 + 32 + 2;
  const uint16_t record_len = 11;
  std::string f(header_len, '\0');
  f[0] = '\x83';
  f[1] = 126;
  f[2] = 12;
  f[3] = 13;
  xb::fuzz::PutU32(&f, 4, nrec);
  xb::fuzz::PutU16(&f, 8, header_len);
  xb::fuzz::PutU16(&f, 10, record_len);
  f.replace(32, 4, "MEMO");
  f[32 + 11] = 'M';
  f[32 + 16] = 10;
  f[64] = '\x0D';
  for (uint32_t i = 0; i < nrec; ++i) {
    f += ' ';
    f.append(pointers[i], 10);
  }
  f += '\x1A';
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dbf = xb::fuzz::ScratchDir() + "/M.DBF";
  static const std::string dbt = xb::fuzz::ScratchDir() + "/M.DBT";
  static const bool table_written = [] {
    xb::fuzz::WriteFile(dbf, TableFile());
    xb::GetSettings().deleted_hidden = false;
    return true;
  }();
  (void)table_written;
  xb::fuzz::WriteFile(dbt, data, size);

  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  opts.read_only = true;
  auto table = xb::Table::Open(dbf, opts);
  if (!table.ok()) return 0;
  xb::Table& t = **table;
  const uint32_t count = t.RecCount();
  for (uint32_t r = 1; r <= count; ++r) {
    if (!t.GoTo(r).ok()) break;
    auto memo = t.GetMemo(0);
    (void)memo;
    xb::Value v = t.Get(0);
    (void)v;
  }
  (void)t.Close();
  return 0;
}

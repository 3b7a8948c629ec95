// index and keys: building an index and listing what one holds.
#include <cstdio>
#include <iostream>

#include "platform/progress_bar.h"
#include "tools/xbtool.h"
#include "xbase/ntx.h"
#include "xbase/os_file.h"

namespace xbtool {

int CmdIndex(const Args& args) {
  if (args.size() != 3 && args.size() != 4) return Usage("index");
  // Exclusive: the keys must come from one consistent state of the table.
  auto opened = OpenTable(args[0], xb::ShareMode::kExclusive, /*read_only=*/false);
  if (!opened.ok()) return Fail(opened.status());
  xb::Table& t = **opened;
  xb::IndexOptions opts;
  opts.key_expr = args[2];
  if (args.size() == 4) opts.for_expr = args[3];
  platform::ProgressBar bar("index");
  opts.progress = [&bar](uint64_t done, uint64_t total) {
    bar.Update(done, total);
    return true;
  };
  opts.progress_every = 4096;
  xb::Status st = t.CreateIndex(xb::ResolvePathCi(args[1]), opts);
  bar.Clear();
  if (!st.ok()) return Fail(st);
  st = t.Close();
  return st.ok() ? kExitOk : Fail(st);
}

int CmdKeys(const Args& args) {
  if (args.size() != 2) return Usage("keys");
  // The table is opened too: it decides the collation the index is read with.
  auto opened = OpenTable(args[1], xb::ShareMode::kShared, /*read_only=*/true);
  if (!opened.ok()) return Fail(opened.status());
  xb::Table& t = **opened;
  xb::Status st = t.OpenIndex(xb::ResolvePathCi(args[0]));
  if (!st.ok()) return Fail(st);
  xb::NtxFile* ntx = t.OrderFile(t.OrderCount());
  if (ntx == nullptr) return Fail("index not open");

  std::string out;
  uint32_t rec = 0;
  for (st = ntx->GoTop(&rec); st.ok() && rec != 0; st = ntx->Next(&rec)) {
    out += std::to_string(rec);
    out += '\t';
    out += Printable(ntx->CurrentKey());
    out += '\n';
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!st.ok()) return Fail(st);
  st = t.Close();
  return st.ok() ? kExitOk : Fail(st);
}

}  // namespace xbtool

// Index files from anywhere: a damaged .ntx (loops between pages, offsets
// outside the page or the file, absurd key lengths) must give a Status from
// every call, never a crash or an endless walk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "xbase/ntx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = xb::fuzz::ScratchDir() + "/I.NTX";
  xb::fuzz::WriteFile(path, data, size);

  // Both collations, chosen by the input so that a crash reproduces.
  const bool collated = (size & 1) != 0;
  auto opened = xb::NtxFile::Open(path, xb::ShareMode::kExclusive, /*read_only=*/true, collated);
  if (!opened.ok()) return 0;
  xb::NtxFile& ntx = **opened;

  std::vector<std::pair<std::string, uint32_t>> pairs;
  std::string problems;
  (void)ntx.Walk(&pairs, &problems);

  uint32_t rec = 0;
  if (ntx.GoTop(&rec).ok()) {
    for (int i = 0; i < 4000 && rec != 0; ++i) {
      (void)ntx.CurrentKey();
      if (!ntx.Next(&rec).ok()) break;
    }
  }
  if (ntx.GoBottom(&rec).ok()) {
    for (int i = 0; i < 200 && rec != 0; ++i) {
      if (!ntx.Prev(&rec).ok()) break;
    }
  }

  // Seek keys that exist (when the walk found any), a prefix of one, and
  // one longer than any key.
  std::vector<std::string> probes = {std::string(300, 'z'), std::string()};
  if (!pairs.empty()) {
    probes.push_back(pairs.front().first);
    probes.push_back(pairs[pairs.size() / 2].first);
    probes.push_back(pairs.back().first.substr(0, pairs.back().first.size() / 2));
  }
  for (const std::string& key : probes) {
    bool found = false;
    if (ntx.Seek(key, false, &rec, &found).ok() && rec != 0) (void)ntx.Next(&rec);
    if (ntx.Seek(key, true, &rec, &found).ok() && rec != 0) (void)ntx.Prev(&rec);
  }
  if (!pairs.empty()) {
    bool found = false;
    (void)ntx.Locate(pairs.back().first, pairs.back().second, &found);
  }
  (void)ntx.Close();
  return 0;
}

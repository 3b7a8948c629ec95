// A store of installations already made, for test runs that make the same
// installation many times: with MZ_DEMO_CACHE naming a directory, each
// installation made is kept there under a key of its options, the day and
// the generator itself, and the next run with the same key copies it
// instead of making it anew.  The generator is deterministic for a seed,
// and no file it writes names the root it was made in.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/mzdemo.h"
#include "xbase/dates.h"

namespace mzdemo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRootMark = "@ROOT@";

// The directory of the installation's key, or empty without a store.
std::string KeptDirectory(const Options& opts) {
  const char* store = std::getenv("MZ_DEMO_CACHE");
  if (!store || !*store) return {};
  // A generator built anew makes another installation: its size and time
  // are in the key, as the day is (the year's dates follow it).
  struct stat self {};
  if (::stat("/proc/self/exe", &self) != 0) return {};
  std::ostringstream key;
  key << "s" << opts.seed << "-c" << opts.cards << "-l" << opts.lines << "-i" << opts.shared_items
      << (opts.repeated_1501 ? "-r1501" : "") << "-d" << xb::Today() << "-g"
      << self.st_size << "." << self.st_mtim.tv_sec << "." << self.st_mtim.tv_nsec;
  return std::string(store) + "/" + key.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

bool CopyFromStore(const Options& opts, std::string* line) {
  const std::string kept = KeptDirectory(opts);
  if (kept.empty() || !fs::exists(kept + "/line")) return false;
  std::error_code ec;
  fs::copy(kept + "/root", opts.root, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::ifstream in(kept + "/line", std::ios::binary);
  std::getline(in, *line);
  *line = Replaced(*line, kRootMark, opts.root);
  return true;
}

void KeepInStore(const Options& opts, const std::string& line) {
  const std::string kept = KeptDirectory(opts);
  if (kept.empty()) return;
  // Made beside its place and renamed into it whole: a run copying from
  // the store never sees half an installation.
  const std::string making = kept + ".making." + std::to_string(::getpid());
  std::error_code ec;
  fs::create_directories(making, ec);
  fs::copy(opts.root, making + "/root", fs::copy_options::recursive, ec);
  if (!ec) {
    std::ofstream out(making + "/line", std::ios::binary);
    out << Replaced(line, opts.root, kRootMark) << "\n";
    out.close();
    if (out) fs::rename(making, kept, ec);
  }
  fs::remove_all(making, ec);
}

}  // namespace mzdemo

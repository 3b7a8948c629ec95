// What the benchmarks of the functions that write anywhere in an
// installation share: the whole tree kept as made and put back before each
// timed pass, a check run in process as its batch run runs it, and the
// files of a table as a bare pass finds and holds them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/demo_bench.h"
#include "checks/batch_check_io.h"
#include "checks/check.h"
#include "data/indexes.h"
#include "data/open.h"
#include "xbase/cp852.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace bench {

// The installation's tree root/QX with a copy of it as made in root/saved;
// Reset puts back every file a pass changed or removed and removes every
// file it made.
class KeptTree {
 public:
  explicit KeptTree(const std::string& root) : qx_(root + "/QX"), saved_(root + "/saved") {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy(qx_, saved_, fs::copy_options::recursive, ec);
    if (ec) {
      error_ = "cannot keep the installation: " + ec.message();
      return;
    }
    for (auto it = fs::recursive_directory_iterator(qx_); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_regular_file()) stamps_[fs::relative(it->path(), qx_).string()] = fs::last_write_time(it->path());
    }
    ::sync();
  }
  const std::string& error() const { return error_; }

  bool Reset() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> made;
    for (auto it = fs::recursive_directory_iterator(qx_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string rel = fs::relative(it->path(), qx_).string();
      const auto kept = stamps_.find(rel);
      if (kept == stamps_.end()) {
        made.push_back(it->path());
      } else if (fs::last_write_time(it->path()) != kept->second ||
                 fs::file_size(it->path()) != fs::file_size(saved_ / rel)) {
        if (!Restore(rel)) return false;
      }
    }
    if (ec) return false;
    for (const fs::path& p : made) fs::remove(p, ec);
    // A file a pass removed (a rebuild's replaced table) comes back too.
    for (const auto& [rel, stamp] : stamps_) {
      if (!fs::exists(qx_ / rel) && !Restore(rel)) return false;
    }
    ::sync();
    return true;
  }

 private:
  bool Restore(const std::string& rel) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy_file(saved_ / rel, qx_ / rel, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    stamps_[rel] = fs::last_write_time(qx_ / rel);
    return true;
  }

  std::filesystem::path qx_, saved_;
  std::string error_;
  std::map<std::string, std::filesystem::file_time_type> stamps_;
};

// The check run in this process as `mzktl batch <name> --apply` with
// `answers` runs it on the demo's data set under `root`: the rows of the
// data set's repair journal afterwards, or the report's lines of a run that
// writes no journal; 0 when the run failed or was stopped.  What the run
// told goes to `told` when given.
inline uint64_t RunAsBatch(const std::string& root, const checks::CheckSpec& spec,
                           std::map<std::string, std::string> answers, std::string* told = nullptr) {
  Headless h(root);
  checks::BatchSettings settings;
  settings.answers = std::move(answers);
  settings.apply = true;
  settings.wait_seconds = 0;
  std::FILE* err = std::tmpfile();
  auto io = std::make_shared<checks::BatchCheckIo>(h.session, spec, settings, err, nullptr);
  h.session.set_io(io);
  const checks::Outcome outcome = spec.run(h.session, *io);
  if (told) {
    std::rewind(err);
    char buf[1024];
    told->clear();
    while (std::fgets(buf, sizeof buf, err)) *told += buf;
  }
  std::fclose(err);
  if (outcome == checks::Outcome::kFailed || outcome == checks::Outcome::kStopped) return 0;
  auto journal = xb::Table::Open(root + "/QX/DANE/ZES2/DZNAPRAW.DBF",
                                 {.mode = xb::ShareMode::kShared, .read_only = true});
  return journal.ok() ? (*journal)->RecCount() : io->result().report.size();
}

// The host path of a file of the installation named as the data layer
// names it, "" when there is none.
inline std::string HostOf(shell::Session& s, const std::string& name) {
  const std::optional<std::string> host = data::HostPath(s, name);
  if (!host || !xb::FileExistsCi(*host)) return {};
  return xb::ResolvePathCi(*host);
}

// The index files beside a table of another module, under its own name.
inline std::vector<std::string> OwnIndexFiles(const std::string& host) {
  namespace fs = std::filesystem;
  const fs::path file(host);
  const std::string base = xb::cp852::Upper(file.stem().string());
  std::vector<std::string> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = xb::cp852::Upper(e.path().filename().string());
    if (name.size() > 4 && name.substr(name.size() - 4) == ".NTX" && name.rfind(base, 0) == 0) {
      found.push_back(e.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A table opened exclusively with its index files, looked through as every
// open of the module does; nullptr when any of it fails.
inline std::unique_ptr<xb::Table> OpenHeld(const std::string& host, const std::vector<std::string>& indexes) {
  auto t = xb::Table::Open(host, {.mode = xb::ShareMode::kExclusive});
  if (!t.ok()) return nullptr;
  for (const std::string& ix : indexes) {
    if (!(*t)->OpenIndex(ix).ok()) return nullptr;
  }
  if (data::IndexesStale(**t)) return nullptr;
  return std::move(*t);
}

}  // namespace bench

#include "data/private_files.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <vector>

#include "data/file_ops.h"
#include "xbase/cp852.h"
#include "xbase/env.h"
#include "xbase/table_replace.h"

namespace data {

namespace private_files {
namespace {

constexpr const char* kClaim = ".$$L";
constexpr const char* kPending = ".$$N";

// The run's name a file belongs to ("DUP4711" of "DUP4711.NTX.$$B"): the
// stem, digits, perhaps "_" and digits, then the extension.  Empty when the
// file is none of the stem's.
std::string NameOf(const std::string& file, const std::string& stem) {
  const std::string upper = xb::cp852::Upper(file);
  if (upper.rfind(stem, 0) != 0) return {};
  size_t at = stem.size();
  const auto digits = [&] {
    const size_t from = at;
    while (at < upper.size() && std::isdigit(static_cast<unsigned char>(upper[at]))) ++at;
    return at > from;
  };
  if (!digits()) return {};
  if (at < upper.size() && upper[at] == '_') {
    ++at;
    if (!digits()) return {};
  }
  if (at >= upper.size() || upper[at] != '.') return {};
  return upper.substr(0, at);
}

// The files of each of the stem's names in `dir`.
std::map<std::string, std::vector<std::string>> FilesByName(const std::string& dir, const std::string& stem) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& file : xb::ListDirectory(dir)) {
    const std::string name = NameOf(file, stem);
    if (!name.empty()) out[name].push_back(file);
  }
  return out;
}

bool IsClaim(const std::string& file, const std::string& name) { return xb::cp852::Upper(file) == name + kClaim; }

// Erases the name's files, the claim (which the caller holds, if anyone)
// last.
void EraseFiles(const std::string& dir, const std::string& name, const std::vector<std::string>& files) {
  std::string claim;
  for (const std::string& file : files) {
    if (IsClaim(file, name)) {
      claim = file;
      continue;
    }
    (void)xb::env::Unlink(dir + "/" + file);
  }
  if (!claim.empty()) (void)xb::env::Unlink(dir + "/" + claim);
  (void)SyncDirectory(dir);
}

}  // namespace
}  // namespace private_files

using private_files::FilesByName;

void PrivateFiles::EraseLeftovers(const std::string& dir, std::string_view stem) {
  const std::string upper_stem = xb::cp852::Upper(stem);
  for (const auto& [name, files] : FilesByName(dir, upper_stem)) {
    std::string claim;
    for (const std::string& f : files) {
      if (private_files::IsClaim(f, name)) claim = f;
    }
    if (claim.empty()) {
      // A run that is gone, or one that is just taking the name: it holds
      // the only file it has then.
      for (const std::string& f : files) (void)EraseWhenFree(dir + "/" + f, true, xb::sub::kOpenTable);
      continue;
    }
    auto held = xb::OsFile::Open(dir + "/" + claim, xb::ShareMode::kExclusive, false, xb::sub::kOpenTable);
    if (!held.ok()) continue;  // its run lives
    private_files::EraseFiles(dir, name, files);
    (*held)->Close();
  }
}

xb::Result<std::unique_ptr<PrivateFiles>> PrivateFiles::Claim(const std::string& dir, std::string_view stem) {
  const std::string upper_stem = xb::cp852::Upper(stem);
  EraseLeftovers(dir, upper_stem);
  const std::string base = upper_stem + std::to_string(::getpid());
  for (int k = 0;; ++k) {
    const std::string name = k == 0 ? base : base + "_" + std::to_string(k);
    const std::string claim = dir + "/" + name + private_files::kClaim;
    if (xb::FileExistsCi(claim)) continue;
    const std::string pending = dir + "/" + name + private_files::kPending;
    auto made = xb::OsFile::CreateNew(pending, xb::sub::kCreateTable);
    if (!made.ok()) {
      if (made.status().os_code() == EEXIST && k < 1000) continue;
      return made.status();
    }
    const int linked = xb::env::Link(pending, claim);
    const int err = errno;
    (void)xb::env::Unlink(pending);
    if (linked != 0) {
      (*made)->Close();
      if (err == EEXIST && k < 1000) continue;
      return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", claim, "link", err);
    }
    std::unique_ptr<PrivateFiles> files(new PrivateFiles());
    files->dir_ = dir;
    files->name_ = name;
    files->stem_ = upper_stem;
    files->claim_ = std::move(*made);
    // Files of the name that a run gone before left (the name was free).
    for (const auto& [n, list] : FilesByName(dir, upper_stem)) {
      if (n != name) continue;
      for (const std::string& f : list) {
        if (!private_files::IsClaim(f, name)) (void)xb::env::Unlink(dir + "/" + f);
      }
    }
    return files;
  }
}

PrivateFiles::~PrivateFiles() {
  const auto groups = FilesByName(dir_, stem_);
  const auto it = groups.find(name_);
  if (it != groups.end()) private_files::EraseFiles(dir_, name_, it->second);
  if (claim_) claim_->Close();
}

std::string PrivateFiles::Path(std::string_view extension) const {
  return dir_ + "/" + name_ + "." + xb::cp852::Upper(extension);
}

}  // namespace data

/*
 * Path-name helpers and file steps for the data module. Most steps delegate to the xb engine, and
 * AsFileOpError rewraps any failure as the module's single file-operation error. ProveWritable
 * tests a directory by creating and erasing a file named by SecondsName. EraseWhenFree removes a
 * file only while holding its exclusive share lock, and HeldElsewhere picks out the sharing
 * violation that means another holder has it.
 */
#include "data/file_ops.h"

#include <fcntl.h>

#include <cerrno>

#include "console/text.h"
#include "xbase/cp852.h"
#include "xbase/env.h"
#include "xbase/os_file.h"

namespace data {

std::string DirName(const std::string& path) { return xb::DirectoryOf(path); }

std::string BaseName(const std::string& path) { return xb::FileNameOf(path); }

std::string Extension(std::string_view name) {
  // Takes the text after the last dot: "KM.DBF" gives "DBF", and a name without a dot gives an
  // empty string.
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string WithExtension(const std::string& path, std::string_view ext) {
  const std::string base = BaseName(path);
  const size_t dot = base.rfind('.');
  const std::string old_ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
  // Lower case only when the old extension exists and has no ASCII capital: "a.dbf" gets "ntx",
  // while "A.Dbf" or no extension gets "NTX".
  bool lower = !old_ext.empty();
  for (char c : old_ext) lower = lower && !(c >= 'A' && c <= 'Z');
  std::string e(ext);
  e = lower ? xb::cp852::Lower(e) : xb::cp852::Upper(e);
  // Cuts the path at the base name's dot: for "/d/KM.DBF" the base is 6 long with its dot at 2, so
  // 4 characters go and "/d/KM" is left.
  const std::string stem = dot == std::string::npos ? path : path.substr(0, path.size() - (base.size() - dot));
  return stem + "." + e;
}

std::vector<std::string> ListDirectory(const std::string& dir) { return xb::ListDirectory(dir); }

xb::Status SyncDirectory(const std::string& dir) { return AsFileOpError(xb::SyncDirectory(dir)); }

xb::Status EraseStem(const std::string& dir, std::string_view stem, const std::string& keep) {
  return AsFileOpError(xb::EraseStem(dir, stem, keep));
}

xb::Status KeepCopy(const std::string& path, const std::string& copy) {
  return AsFileOpError(xb::KeepCopy(path, copy));
}

xb::Status FileOpError(const std::string& path, int err) {
  // Every failure becomes a write error with sub code 0 and operation "rename", carrying the path
  // and the system error number.
  return xb::Status::Error(xb::GenCode::kWrite, 0, console::Text("Błąd zarządzania zbiorami roboczymi"), path,
                           "rename", err);
}

xb::Status AsFileOpError(const xb::Status& s) {
  // Success passes through unchanged; a failure keeps only its file name and system code.
  return s.ok() ? s : FileOpError(s.info().filename, s.os_code());
}

std::string SecondsName() { return xb::SecondsName(); }

xb::Status ProveWritable(const std::string& dir) {
  const std::string path = dir + "/" + SecondsName();
  // O_EXCL fails rather than reuse an existing name, and O_NOFOLLOW refuses a symbolic link there.
  const int fd = xb::env::OpenFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", path, "create", errno);
  xb::env::CloseFile(fd);
  if (xb::env::Unlink(path) != 0)
    return xb::Status::Error(xb::GenCode::kCreate, xb::sub::kCreateTable, "Create error", path, "erase", errno);
  return xb::Status::Ok();
}

bool HeldElsewhere(const xb::Status& s) {
  return !s.ok() && s.os_code() == xb::kOsSharingViolation && s.info().can_retry;
}

xb::Status EraseWhenFree(const std::string& path, bool writable, int sub_code) {
  if (!xb::FileExistsCi(path)) return xb::Status::Ok();
  const std::string real = xb::ResolvePathCi(path);
  auto held = xb::OsFile::Open(real, xb::ShareMode::kExclusive, !writable, sub_code);
  // If the open fails because the file has meanwhile gone, that counts as success; otherwise the
  // open's own error, such as a sharing violation, is returned.
  if (!held.ok()) return xb::FileExistsCi(real) ? held.status() : xb::Status::Ok();
  const int rc = xb::env::Unlink(real);
  // errno is saved before Close, which may change it.
  const int err = errno;
  (*held)->Close();
  // ENOENT means the name was already removed, which is the wanted result.
  if (rc == 0 || err == ENOENT) return xb::Status::Ok();
  return xb::Status::Error(xb::GenCode::kWrite, sub_code, "Erase error", real, "erase", err);
}

}  // namespace data

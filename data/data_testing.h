// Helpers for the data layer's tests: a scratch installation whose data set
// has a directory for each key the tests use, a session on the headless
// console that resolves those keys, and small table builders.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/open.h"
#include "data/restructure.h"
#include "data/work_areas.h"
#include "shell/shell_testing.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace data::testing {

using Fields = std::vector<xb::FieldDef>;
using Record = std::vector<std::pair<std::string, xb::Value>>;

inline xb::Value C(std::string s) { return xb::Value::Char(std::move(s)); }
inline xb::Value N(double n) { return xb::Value::Num(n); }
inline xb::Value L(bool b) { return xb::Value::Logical(b); }
inline xb::Value M(std::string s) { return xb::Value::Memo(std::move(s)); }

// The data set's directories: directory key → directory under the root.
inline const std::map<std::string, std::string>& DataSetDirs() {
  static const std::map<std::string, std::string> dirs = {
      {"05_BA1", "\\DANE\\BA1\\"}, {"05_BA2", "\\DANE\\BA2\\"}, {"05_DO1", "\\DANE\\DO1\\"},
      {"09_MAG", "\\DANE\\ARCH\\"}, {"04_BA0", "\\DANE\\KL\\"},  {"08_KJO", "\\DANE\\KJO\\"},
  };
  return dirs;
}

// Creates a table at a host path and appends the records.
inline void MakeTable(const std::string& path, const Fields& fields, const std::vector<Record>& records = {},
                      const std::vector<uint32_t>& deleted = {}) {
  ASSERT_TRUE(xb::Table::Create(path, fields).ok()) << path;
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kExclusive;
  auto t = xb::Table::Open(path, opts);
  ASSERT_TRUE(t.ok()) << t.status().ToString();
  for (const Record& r : records) {
    ASSERT_TRUE((*t)->Append().ok());
    for (const auto& [name, value] : r) ASSERT_TRUE((*t)->Put(name, value).ok()) << name;
  }
  for (uint32_t recno : deleted) {
    ASSERT_TRUE((*t)->GoTo(recno).ok());
    ASSERT_TRUE((*t)->Delete().ok());
  }
  ASSERT_TRUE((*t)->Close().ok());
}

// Opens a table at a host path outside the module, for checking it.
inline std::unique_ptr<xb::Table> Inspect(const std::string& path) {
  xb::OpenOptions opts;
  opts.mode = xb::ShareMode::kShared;
  opts.read_only = true;
  auto t = xb::Table::Open(path, opts);
  EXPECT_TRUE(t.ok()) << path << ": " << t.status().ToString();
  return t.ok() ? std::move(*t) : nullptr;
}

inline const xb::FieldDef* FieldOf(const xb::Table& t, std::string_view name) {
  const int i = t.FieldIndex(name);
  return i < 0 ? nullptr : &t.fields()[static_cast<size_t>(i)];
}

// Every record's value of a field, in natural order, deleted ones included.
inline std::vector<std::string> Column(xb::Table& t, std::string_view field) {
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t.RecCount(); ++r) {
    EXPECT_TRUE(t.GoTo(r).ok());
    const xb::Value v = t.Get(field);
    if (v.is_char()) out.push_back(v.str());
    else if (v.is_num()) out.push_back(std::to_string(v.num()));
    else if (v.is_logical()) out.push_back(v.logical() ? "T" : "F");
    else out.push_back("?");
  }
  return out;
}

// A file or directory made read-only for the life of the object, and given
// its mode back at the end (so that the scratch installation can be removed).
class ReadOnly {
 public:
  explicit ReadOnly(std::string path) : path_(std::move(path)) {
    struct stat st {};
    ok_ = ::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), st.st_mode & 07555) == 0;
    mode_ = st.st_mode & 07777;
  }
  ~ReadOnly() {
    if (ok_) ::chmod(path_.c_str(), mode_);
  }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  mode_t mode_ = 0;
  bool ok_ = false;
};

// The file permissions as an operator without special rights meets them.
// Root passes every permission check; for the life of the object this
// thread sets aside root's power to override them (and takes it back at the
// end), so that the cases of read-only files and directories run under root
// too.  ok() is false when that power cannot be set aside.
class WithoutOverride {
 public:
  WithoutOverride() {
    if (::geteuid() != 0) return;
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
      ok_ = false;
      return;
    }
    __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      less[cap / 32].effective &= ~(1u << (cap % 32));
    ok_ = dropped_ = ::syscall(SYS_capset, &header_, less) == 0;
  }
  ~WithoutOverride() {
    if (dropped_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  WithoutOverride(const WithoutOverride&) = delete;
  WithoutOverride& operator=(const WithoutOverride&) = delete;
  bool ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = true, dropped_ = false;
};

// A session on an installation root whose data set resolves the keys of
// DataSetDirs(); each directory exists.
class DataFixture {
 public:
  explicit DataFixture(std::string_view script = "") : shell_(script, root_.path()) {
    for (const auto& [key, dir] : DataSetDirs()) std::filesystem::create_directories(Host(dir));
    std::filesystem::create_directories(root_.path() + "/QX/INSTAL");
    std::filesystem::create_directories(root_.path() + "/QX/MZ");
    session().hooks().drive_path = [](std::string_view key) {
      const auto it = DataSetDirs().find(std::string(key));
      return it == DataSetDirs().end() ? std::string() : it->second;
    };
    // Short waits: the headless console makes every timed read run out at
    // once on {Wait}, so only the number of steps matters.
    session().vars().Public("PRNTF", xb::Value::Num(1));
    session().vars().Public("PRNTR", xb::Value::Num(1));
  }

  shell::testing::ShellFixture& shell() { return shell_; }
  shell::Session& session() { return shell_.session(); }
  WorkAreas& areas() { return Areas(session()); }
  const std::string& root() const { return root_.path(); }

  // The host path of a directory or file as the installation writes it.
  std::string Host(std::string_view windows_path) const {
    std::string p(windows_path);
    for (char& c : p) {
      if (c == '\\') c = '/';
    }
    return root_.path() + p;
  }
  // The host path of a file in the directory of a key.
  std::string File(std::string_view key, std::string_view name) const {
    return Host(DataSetDirs().at(std::string(key)) + std::string(name));
  }

 private:
  xb::testing::TempDir root_;
  shell::testing::ShellFixture shell_;
};

// A table of the entry's current structure where the entry's directory
// lies: the `extra` fields first (keys, and the fields widths refer to), then
// the dictionary's list.
inline void MakeCurrent(DataFixture& f, int id, const Fields& extra, const std::vector<Record>& records = {}) {
  std::optional<Entry> e = VELTFILE(f.session(), id);
  ASSERT_TRUE(e) << id;
  VELTPREPARE(f.session(), *e);
  std::vector<FieldSpec> specs;
  for (const xb::FieldDef& x : extra) specs.push_back(FieldSpec{x.name, x.type, x.len, {}, x.dec});
  for (const FieldSpec& s : e->fields) {
    bool dup = false;
    for (const xb::FieldDef& x : extra) dup = dup || x.name == s.name;
    if (!dup) specs.push_back(s);
  }
  auto fields = CreationStructure(specs);
  ASSERT_TRUE(fields.ok()) << fields.status().ToString();
  MakeTable(f.Host(e->directory + e->file), *fields, records);
}

// The lines of the check report RAPMZKTL.DBF of the "05_BA2" directory, in
// UTF-8 without their trailing blanks; none when there is no report.  The
// report stays open after a check: it is closed first, as the next station
// would find it.
inline std::vector<std::string> CheckReportLines(DataFixture& f) {
  (void)f.areas().Close(255);
  const std::string path = f.File("05_BA2", "RAPMZKTL.DBF");
  if (!std::filesystem::exists(path)) return {};
  auto t = Inspect(path);
  if (!t) return {};
  std::vector<std::string> lines;
  for (std::string l : Column(*t, "POLE")) lines.push_back(shell::testing::Utf8(l.erase(l.find_last_not_of(' ') + 1)));
  return lines;
}

}  // namespace data::testing

// Helpers for the shell's tests: a small installation in a scratch
// directory (help records, the error log), and a session on the headless
// console whose screens can be read as they were shown at every wait for a
// key.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"
#include "console/text.h"
#include "shell/console_io.h"
#include "shell/frame.h"
#include "session/session.h"
#include "shell/start.h"
#include "xbase/cp852.h"
#include "xbase/table.h"
#include "xbase/table_testing.h"

namespace shell::testing {

using xb::testing::ReadAll;
using xb::testing::TempDir;

// ROOT/QX/INSTAL of a scratch root, the directory "\QX\INSTAL\" names.
class Installation {
 public:
  Installation() { std::filesystem::create_directories(dir()); }
  const std::string& root() const { return root_.path(); }
  std::string dir() const { return root_.path() + "/QX/INSTAL"; }
  std::string File(std::string_view name) const { return dir() + "/" + std::string(name); }

  struct Help {
    std::string pole;  // UTF-8
    int system;
    std::string linia;  // UTF-8
    std::string tekst;  // UTF-8, lines separated by "\r\n"
  };
  // VELTHELP.DBF with these records and no index.
  void WriteHelp(const std::vector<Help>& records) const {
    const std::string path = File("VELTHELP.DBF");
    ASSERT_TRUE(xb::Table::Create(path, {{"POLE", 'C', 10, 0}, {"SYSTEM", 'N', 2, 0}, {"LINIA", 'C', 80, 0},
                                         {"TEKST", 'M', 10, 0}})
                    .ok());
    xb::OpenOptions opts;
    opts.mode = xb::ShareMode::kExclusive;
    auto t = xb::Table::Open(path, opts);
    ASSERT_TRUE(t.ok()) << t.status().ToString();
    for (const Help& h : records) {
      ASSERT_TRUE(t.value()->Append().ok());
      ASSERT_TRUE(t.value()->Put("POLE", xb::Value::Char(console::Text(h.pole))).ok());
      ASSERT_TRUE(t.value()->Put("SYSTEM", xb::Value::Num(h.system)).ok());
      ASSERT_TRUE(t.value()->Put("LINIA", xb::Value::Char(console::Text(h.linia))).ok());
      ASSERT_TRUE(t.value()->Put("TEKST", xb::Value::Memo(console::Text(h.tekst))).ok());
    }
    ASSERT_TRUE(t.value()->Close().ok());
  }

 private:
  TempDir root_;
};

// The process's current directory moved into a scratch directory for the
// life of the object ("COLOR.CFG", "ERRORS.TXT" and print files live there).
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

inline std::string Utf8(std::string_view cp852) { return xb::cp852::ToUtf8(cp852); }

// A session over a headless console fed with a key script, with the default
// colours, the environment defaults and the hot keys of the start of work.
class ShellFixture {
 public:
  explicit ShellFixture(std::string_view script = "", std::string root = "/nonexistent")
      : term_(new console::HeadlessBackend()), con_(std::unique_ptr<console::Backend>(term_)),
        session_(con_, std::move(root)) {
    // The end of work stores the window geometry in the user's registry
    // store: a test keeps its own.
    if (const char* r = std::getenv("MZ_REGISTRY")) saved_registry_ = r;
    ::setenv("MZ_REGISTRY", registry_.File("registry").c_str(), 1);
    Keys(script);
    session_.SetColors(ColorStrings(DefaultColorScheme()));
    SetEnvironmentDefaults(session_);
    SetHotKeys(session_);
    UseConsole(session_);
    term_->set_on_wait([this](const console::Screen& shown) {
      waits_.push_back(shown);
      // A script that ran dry answers Esc for ever; a procedure that never
      // takes Esc for an answer would loop.
      if (term_->dry_reads() > 200) {
        ADD_FAILURE() << "the key script ran dry and the program kept asking";
        std::abort();
      }
    });
  }

  ~ShellFixture() {
    if (saved_registry_) ::setenv("MZ_REGISTRY", saved_registry_->c_str(), 1);
    else ::unsetenv("MZ_REGISTRY");
  }

  void Keys(std::string_view script) {
    std::string error;
    EXPECT_TRUE(term_->AppendScript(script, &error)) << error;
  }

  Session& session() { return session_; }
  console::Console& con() { return con_; }
  console::HeadlessBackend& term() { return *term_; }
  console::Screen& screen() { return con_.screen(); }
  // The screens shown while the program waited for a key, in order.  A key
  // already queued is no wait: a script shows the operator pausing with
  // {Wait}, after which the program finds no key waiting and then waits.
  const std::vector<console::Screen>& waits() const { return waits_; }

  // A row of the program's screen now, in UTF-8.
  std::string Row(int r) const { return Utf8(con_.screen().RowText(r)); }
  // A row as it was shown at wait number `w` (negative counts from the end).
  std::string WaitRow(int w, int r) const { return Utf8(WaitScreen(w).RowText(r)); }
  // The same without trailing blanks.
  std::string WaitLine(int w, int r) const {
    std::string s = WaitRow(w, r);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  std::string Line(int r) const {
    std::string s = Row(r);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  const console::Screen& WaitScreen(int w) const {
    return waits_.at(static_cast<size_t>(w < 0 ? static_cast<int>(waits_.size()) + w : w));
  }
  // True when some wait showed `text` anywhere on the screen.
  bool EverShown(std::string_view text) const {
    for (const console::Screen& s : waits_) {
      for (int r = 0; r < s.rows(); ++r) {
        if (Utf8(s.RowText(r)).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }
  std::string ScreenText(const console::Screen& s) const {
    std::string out;
    for (int r = 0; r < s.rows(); ++r) out += Utf8(s.RowText(r)) + "\n";
    return out;
  }

 private:
  TempDir registry_;
  std::optional<std::string> saved_registry_;
  console::HeadlessBackend* term_;
  console::Console con_;
  Session session_;
  std::vector<console::Screen> waits_;
};

}  // namespace shell::testing

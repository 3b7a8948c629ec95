/*
 * Exercises Registry on a store below the fixture's TempDir. The tests cover matching names across
 * letter case, keeping each value's kind, refusing names outside the suite's key, owner-only modes
 * and refusal of a link, a store of another user, a file that is not a store, the choice of path
 * from the environment, and several processes writing at once. Each test builds its own Registry
 * on StorePath(), whose directories exist only after the first change makes them.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "xbase/table_testing.h"

namespace platform {
namespace {

using xb::testing::ReadAll;
using xb::testing::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits, so a plain
  // 0600 file compares equal to 0600u.
  return st.st_mode & 07777;
}

class RegistryTest : public ::testing::Test {
 protected:
  std::string StorePath() const { return dir_.path() + "/cfg/mzktl/registry"; }
  TempDir dir_;
};

TEST_F(RegistryTest, ValuesUnderTheSuiteKeyIgnoreLetterCaseAndKeepTheirType) {
  Registry reg(StorePath());
  std::string error;
  // The store does not exist yet: the value is absent and error is cleared to empty.
  EXPECT_FALSE(reg.ReadText("WINDOWS\\MZKTL", &error).has_value());
  EXPECT_EQ(error, "") << "a missing store is an empty one";

  ASSERT_TRUE(reg.WriteText("HKCU\\SOFTWARE\\WINVELT\\WINDOWS\\MZKTL", "A7 N1 0N1 0C8 Terminal", &error)) << error;
  // Five bytes including a NUL, 0xFF, a newline and '%', given with an explicit length so that the
  // NUL is kept.
  ASSERT_TRUE(reg.WriteOther("PRINTERS\\MZ", std::string("\x01\x00\xFF\n%", 5), &error)) << error;
  // Control bytes, the separator characters and CP852 letters survive.
  const std::string odd = "a\tb\r\nc%41\x1A\xA5\xBE";
  ASSERT_TRUE(reg.WriteText("shell0123\\USERS\\DATA", odd, &error)) << error;

  EXPECT_EQ(reg.ReadText("windows\\mzktl"), "A7 N1 0N1 0C8 Terminal");
  // The long hive prefix in lower case is stripped just like the short one.
  EXPECT_EQ(reg.ReadText("hkey_current_user\\software\\winvelt\\Windows\\Mzktl"), "A7 N1 0N1 0C8 Terminal");
  EXPECT_EQ(reg.ReadText("SHELL0123\\users\\data"), odd);
  // A kOther value is absent to ReadText but whole to Read.
  EXPECT_FALSE(reg.ReadText("PRINTERS\\MZ").has_value()) << "not text";
  ASSERT_TRUE(reg.Read("printers\\mz").has_value());
  EXPECT_EQ(reg.Read("printers\\mz")->data, std::string("\x01\x00\xFF\n%", 5));
  EXPECT_EQ(reg.Read("printers\\mz")->kind, Registry::Kind::kOther);

  // A rewrite in other letters replaces the value and keeps the name.
  ASSERT_TRUE(reg.WriteText("WINDOWS\\mzktl", "A0 "));
  const std::vector<Registry::Entry> all = reg.List();
  ASSERT_EQ(all.size(), 3u);
  // The rewrite kept the first spelling, from which the prefix was removed at the first write, and
  // the value stays in first place.
  EXPECT_EQ(all[0].name, "WINDOWS\\MZKTL");
  EXPECT_EQ(all[0].data, "A0 ");
  // The third entry keeps the lower-case spelling it was first written with.
  EXPECT_EQ(all[2].name, "shell0123\\USERS\\DATA");

  ASSERT_TRUE(reg.Delete("Windows\\MzKtl"));
  // The second delete finds nothing, writes nothing, and still succeeds.
  ASSERT_TRUE(reg.Delete("WINDOWS\\MZKTL")) << "deleting what is not there";
  ASSERT_TRUE(reg.WriteText("SHELL0123\\USERS\\ADAM\\5-12:00:00", "12:00:00"));
  // The trailing separator is stripped, and both values below the key go, the deeper ADAM one
  // included.
  ASSERT_TRUE(reg.DeleteKey("shell0123\\users\\"));
  ASSERT_EQ(reg.List().size(), 1u);
  EXPECT_EQ(reg.List()[0].name, "PRINTERS\\MZ");
}

TEST_F(RegistryTest, NamesOutsideTheSuiteKeyAreRefused) {
  Registry reg(StorePath());
  // Each name is refused before the store is touched: another hive, a key beside WINVELT, a long
  // hive name, an empty name, a key without a value name, and a lone separator.
  for (const char* name : {"HKLM\\SOFTWARE\\WINVELT\\X", "HKCU\\SOFTWARE\\OTHER\\X", "HKEY_LOCAL_MACHINE\\X", "",
                           "WINDOWS\\", "\\"}) {
    std::string error;
    EXPECT_FALSE(reg.WriteText(name, "x", &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  EXPECT_EQ(Registry::RelativeName("\\\\WINDOWS\\\\MZKTL"), "WINDOWS\\MZKTL");
  // Refusal comes before MakeDirs and Replace, so no store file is made.
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

TEST_F(RegistryTest, TheStoreIsTheOwnersAlone) {
  Registry reg(StorePath());
  ASSERT_TRUE(reg.WriteText("WINDOWS\\MZKTL", "x"));
  EXPECT_EQ(ModeOf(StorePath()), 0600u);
  EXPECT_EQ(ModeOf(dir_.path() + "/cfg/mzktl"), 0700u);

  // Made readable by others (a careless copy): narrowed on the next use.
  ASSERT_EQ(::chmod(StorePath().c_str(), 0644), 0);
  EXPECT_EQ(reg.ReadText("WINDOWS\\MZKTL"), "x");
  EXPECT_EQ(ModeOf(StorePath()), 0600u);
  ASSERT_EQ(::chmod(StorePath().c_str(), 0666), 0);
  ASSERT_TRUE(reg.WriteText("WINDOWS\\MZKTL", "y"));
  EXPECT_EQ(ModeOf(StorePath()), 0600u);

  // A link in place of the store is not followed.
  const std::string elsewhere = dir_.File("elsewhere");
  std::ofstream(elsewhere) << "MZKTL registry 1\nT WINDOWS\\MZKTL\tplanted\n";
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
  std::filesystem::remove(StorePath());
  // The link points at a valid store of this user with mode 0600, so only the refusal to follow
  // the link keeps it out.
  std::filesystem::create_symlink(elsewhere, StorePath());
  std::string error;
  EXPECT_FALSE(reg.ReadText("WINDOWS\\MZKTL", &error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(reg.WriteText("WINDOWS\\MZKTL", "z"));
  // The planted file is unchanged, because the write failed while loading the store through the
  // link, before any rename.
  EXPECT_EQ(ReadAll(elsewhere), "MZKTL registry 1\nT WINDOWS\\MZKTL\tplanted\n");
}

TEST_F(RegistryTest, AStoreOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  Registry reg(StorePath());
  ASSERT_TRUE(reg.WriteText("WINDOWS\\MZKTL", "x"));
  // Any uid other than root's 0 makes the owner differ from the effective user.
  ASSERT_EQ(::chown(StorePath().c_str(), 4242, 4242), 0);
  std::string error;
  EXPECT_FALSE(reg.ReadText("WINDOWS\\MZKTL", &error).has_value());
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
  EXPECT_FALSE(reg.WriteText("WINDOWS\\MZKTL", "y", &error));
  // List gives no reason here, only an empty list.
  EXPECT_TRUE(reg.List().empty());
}

TEST_F(RegistryTest, AFileThatIsNotAStoreIsLeftAlone) {
  std::filesystem::create_directories(dir_.path() + "/cfg/mzktl");
  std::ofstream(StorePath()) << "[settings]\nkey=value\n";
  Registry reg(StorePath());
  std::string error;
  EXPECT_FALSE(reg.WriteText("WINDOWS\\MZKTL", "x", &error));
  EXPECT_FALSE(error.empty());
  // Parse refuses the header, so Change returns before Replace and the file keeps its bytes.
  EXPECT_EQ(ReadAll(StorePath()), "[settings]\nkey=value\n");
}

TEST_F(RegistryTest, ThePathComesFromTheEnvironment) {
  struct Env {
    const char* registry;
    const char* xdg;
    const char* home;
    std::string want;
  };
  // Each row gives MZ_REGISTRY, XDG_CONFIG_HOME, HOME and the expected path; nullptr unsets the
  // variable, and the third row has a relative XDG_CONFIG_HOME that is passed over.
  const Env cases[] = {
      {"/t/reg", "/x", "/h", "/t/reg"},
      {nullptr, "/x", "/h", "/x/mzktl/registry"},
      {nullptr, "relative", "/h", "/h/.config/mzktl/registry"},
      {nullptr, nullptr, "/h", "/h/.config/mzktl/registry"},
      {nullptr, nullptr, nullptr, ""},
  };
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto put = [](const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  };
  // The three variables are saved first and put back after the loop, so later tests see the
  // environment unchanged.
  const auto saved_reg = keep("MZ_REGISTRY"), saved_xdg = keep("XDG_CONFIG_HOME"), saved_home = keep("HOME");
  for (const Env& c : cases) {
    put("MZ_REGISTRY", c.registry ? std::optional<std::string>(c.registry) : std::nullopt);
    put("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
    put("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
    EXPECT_EQ(Registry::DefaultPath(), c.want);
  }
  put("MZ_REGISTRY", saved_reg);
  put("XDG_CONFIG_HOME", saved_xdg);
  put("HOME", saved_home);
}

// Four processes write their own values and one shared value at once, and
// a fifth keeps reading: no write is lost and no read sees a broken store.
TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValues = 40;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int w = 0; w <= kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(3);  // released when the pipe closes
      Registry reg(StorePath());
      int status = 0;
      // The child with w == kWriters only reads; the others write.
      if (w == kWriters) {
        for (int i = 0; i < 400; ++i) {
          std::string error;
          reg.List(&error);
          if (!error.empty()) status = 1;
        }
      } else {
        for (int i = 0; i < kValues; ++i) {
          const std::string n = std::to_string(w) + "\\" + std::to_string(i);
          // Each writer also rewrites the shared TEST\LAST every round, so all writers contend for
          // the same entry.
          if (!reg.WriteText("TEST\\W" + n, "value " + n)) status = 2;
          if (!reg.WriteText("TEST\\LAST", n)) status = 2;
        }
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  Registry reg(StorePath());
  std::set<std::string> names;
  for (const Registry::Entry& e : reg.List()) names.insert(e.name);
  // The kWriters * kValues own values (160) plus the single shared one.
  EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kValues + 1));
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      const std::string n = std::to_string(w) + "\\" + std::to_string(i);
      EXPECT_EQ(reg.ReadText("test\\w" + n), "value " + n);
    }
  }
  const std::string last = reg.ReadText("TEST\\LAST").value_or("");
  // Whichever writer wrote last, its final value ends in "\39".
  EXPECT_TRUE(last.ends_with("\\" + std::to_string(kValues - 1))) << last;
  for (const auto& f : std::filesystem::directory_iterator(dir_.path() + "/cfg/mzktl")) {
    // No temporary ".new." file may be left over: only the store and its lock file.
    EXPECT_TRUE(f.path().filename() == "registry" || f.path().filename() == "registry.lock") << f.path();
  }
}

}  // namespace
}  // namespace platform

/*
 * This code keeps this process's entry in the shared register of running modules. The section is
 * built from the program path and the module code. The key is built from the process id and the
 * start time, and the value is the operator's identifier. The register's path is mapped from the
 * session root. Every change goes through UpdateIniFile with a callback whose result says whether
 * anything changed.
 */
#include "shell/running_modules.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "shell/ini.h"

namespace shell {

namespace {

// A fixed path, whatever DIRINST says: every program of the suite looks
// for the register there.
constexpr const char* kRegisterFile = "\\QX\\INSTAL\\RejStart.ini";

// The full path is read from the /proc/self/exe link. If that fails, a fixed name takes its place
// and the section can still be built.
std::string ProgramFile() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("mzktl") : exe.string();
}

}  // namespace

std::string RegisterSection(Session& session) { return ProgramFile() + "*" + session.identity().module_code; }

// For example, pid 4242 started 2024-03-05 07:08:09 gives "4242-24.03.05 07:08:09". The year is
// tm_year % 100, and the part after the dash is always 17 characters.
std::string RegisterKey(long pid, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld-%02d.%02d.%02d %02d:%02d:%02d", pid, tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool RegisterModule(Session& session, std::time_t started) {
  const std::optional<std::string> path = platform::MapPath(session.root(), kRegisterFile);
  if (!path) return false;
  const std::string section = RegisterSection(session);
  const std::string key = RegisterKey(static_cast<long>(::getpid()), started);
  // With no user_ident hook the entry is still written, with an empty value.
  const std::string ident = session.hooks().user_ident ? session.hooks().user_ident() : std::string();
  return UpdateIniFile(*path, [&](IniFile& ini) {
    ini.Set(section, key, ident);
    return true;
  });
}

bool UnregisterModule(Session& session) {
  const std::optional<std::string> path = platform::MapPath(session.root(), kRegisterFile);
  // A missing register is not created just to remove something from it.
  if (!path || !std::filesystem::exists(*path)) return false;
  const std::string section = RegisterSection(session);
  // The dash is part of the prefix, so pid 17 does not match the keys of pid 170.
  const std::string prefix = std::to_string(static_cast<long>(::getpid())) + "-";
  return UpdateIniFile(*path, [&](IniFile& ini) {
    bool changed = false;
    for (const std::string& key : ini.Keys(section)) {
      if (key.starts_with(prefix)) changed |= ini.Remove(section, key);
    }
    // An empty section is left for no one.
    if (changed && ini.Keys(section).empty()) ini.RemoveSection(section);
    return changed;
  });
}

}  // namespace shell

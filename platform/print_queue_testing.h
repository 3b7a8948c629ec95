// A print system for tests: scripts standing in for `lp` and `lpstat`,
// installed through MZ_LP and MZ_LPSTAT for the life of the object.  The
// fake lpstat reports the printers and the default set here; the fake lp
// logs the arguments of each job and keeps a copy of the file it was sent.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xbase/table_testing.h"

namespace platform::testing {

class FakePrintSystem {
 public:
  FakePrintSystem() {
    std::filesystem::create_directories(dir_.File("jobs"));
    Script("lpstat", R"sh(
echo "$LC_ALL" > "$dir/locale"
if [ -f "$dir/fail" ]; then echo "lpstat: Scheduler is not running." >&2; exit 1; fi
case "$1" in
  -e) cat "$dir/printers" 2>/dev/null ;;
  -d) if [ -s "$dir/default" ]; then printf 'system default destination: %s\n' "$(cat "$dir/default")";
      else echo "no system default destination"; fi ;;
esac
)sh");
    Script("lp", R"sh(
if [ -f "$dir/sleep" ]; then sleep 30; fi
if [ -f "$dir/fail" ]; then echo "lp: Error - The printer or class does not exist." >&2; exit 1; fi
n=$(ls "$dir/jobs" | grep -c args)
printf '%s\0' "$@" > "$dir/jobs/$n.args"
for last; do :; done
cat -- "$last" > "$dir/jobs/$n.data"
echo "request id is fake-$n (1 file(s))"
)sh");
    Save("MZ_LP", lp_saved_);
    Save("MZ_LPSTAT", lpstat_saved_);
    ::setenv("MZ_LP", dir_.File("lp").c_str(), 1);
    ::setenv("MZ_LPSTAT", dir_.File("lpstat").c_str(), 1);
  }
  ~FakePrintSystem() {
    Restore("MZ_LP", lp_saved_);
    Restore("MZ_LPSTAT", lpstat_saved_);
  }

  void SetPrinters(const std::vector<std::string>& names, std::optional<std::string> default_name) {
    std::string list;
    for (const std::string& n : names) list += n + "\n";
    xb::testing::WriteAll(dir_.File("printers"), list);
    xb::testing::WriteAll(dir_.File("default"), default_name.value_or(""));
  }
  // Both commands fail as they do when no scheduler runs.
  void SetFailing(bool failing) { Flag("fail", failing); }
  // lp hangs.
  void SetHanging(bool hanging) { Flag("sleep", hanging); }

  // The jobs lp was given: the arguments after the program name, and the
  // bytes of the file as lp found it.
  struct Job {
    std::vector<std::string> args;
    std::string data;
  };
  std::vector<Job> Jobs() const {
    std::vector<Job> jobs;
    for (int n = 0;; ++n) {
      const std::string base = dir_.File("jobs/" + std::to_string(n));
      if (!std::filesystem::exists(base + ".args")) break;
      Job job;
      const std::string raw = xb::testing::ReadAll(base + ".args");
      for (size_t start = 0; start < raw.size();) {
        const size_t end = raw.find('\0', start);
        job.args.push_back(raw.substr(start, end - start));
        start = end + 1;
      }
      job.data = xb::testing::ReadAll(base + ".data");
      jobs.push_back(std::move(job));
    }
    return jobs;
  }
  // LC_ALL as the last lpstat saw it.
  std::string LpstatLocale() const { return xb::testing::ReadAll(dir_.File("locale")); }
  const std::string& dir() const { return dir_.path(); }

 private:
  void Script(const std::string& name, const std::string& body) {
    const std::string path = dir_.File(name);
    xb::testing::WriteAll(path, "#!/bin/sh\ndir='" + dir_.path() + "'\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  void Flag(const std::string& name, bool on) {
    if (on) xb::testing::WriteAll(dir_.File(name), "");
    else std::filesystem::remove(dir_.File(name));
  }
  static void Save(const char* name, std::optional<std::string>& into) {
    if (const char* v = std::getenv(name)) into = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) ::setenv(name, saved->c_str(), 1);
    else ::unsetenv(name);
  }

  xb::testing::TempDir dir_;
  std::optional<std::string> lp_saved_, lpstat_saved_;
};

}  // namespace platform::testing

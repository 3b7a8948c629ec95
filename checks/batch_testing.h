// For tests that run the real program in batch: mzktl of the build started
// in a working directory, its standard input a pipe nobody writes to (a
// run that read it would wait there until the watchdog kills it), both
// outputs collected.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "xbase/table_testing.h"

namespace checks::testing {

inline const std::string& Mzktl() {
  static const std::string path = MZ_BUILD_DIR "/mzktl";
  return path;
}

struct Ran {
  int code = -1;  // the exit status; 128 + the signal that ended it
  std::string out, err;
};

// The program with `args` in `workdir` (where it also keeps its registry
// store), MZ_PASSWORD and MZ_FAULT unset, `env` set.  `meanwhile` runs
// while it does, with its process id and the file of its standard error.
inline Ran RunModule(const std::string& workdir, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::function<void(pid_t, const std::string& err_file)>& meanwhile = {},
                     int watchdog_ms = 60000) {
  const std::string out_file = workdir + "/out.txt", err_file = workdir + "/err.txt";
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(workdir.c_str()) != 0 || out < 0 || err < 0) _exit(120);
    dup2(in[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("MZ_REGISTRY", (workdir + "/registry").c_str(), 1);
    unsetenv("MZ_PASSWORD");
    unsetenv("MZ_FAULT");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(Mzktl().c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Mzktl().c_str(), argv.data());
    _exit(121);
  }
  close(in[0]);
  if (meanwhile) meanwhile(child, err_file);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchdog_ms);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the program did not end; killed";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(in[1]);
  Ran ran;
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  ran.out = xb::testing::ReadAll(out_file);
  ran.err = xb::testing::ReadAll(err_file);
  return ran;
}

}  // namespace checks::testing

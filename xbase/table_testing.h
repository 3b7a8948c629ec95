// Helpers for the table tests: a scratch directory, whole-file reads and
// running a piece of a test in another process (locks only exclude other
// processes, so lock tests need real ones).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "xbase/table.h"

namespace xb::testing {

// Opens a table for this process alone.
inline const OpenOptions kExclusive{.mode = ShareMode::kExclusive};

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/xbtable-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One byte at a time between a test and its child process.
class Channel {
 public:
  Channel(int rd, int wr) : rd_(rd), wr_(wr) {}
  void Send(char c) { (void)!::write(wr_, &c, 1); }
  char Wait() {
    char c = 0;
    return ::read(rd_, &c, 1) == 1 ? c : '\0';
  }

 private:
  int rd_, wr_;
};

// A forked child running fn; its exit code is fn's result.  Fork before the
// parent opens the files the child uses: a child shares the parent's open
// file descriptions, and with them the parent's locks.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(Channel&)>& fn) {
    int to_child[2], to_parent[2];
    if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) std::abort();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(to_parent[0]);
      Channel ch(to_child[0], to_parent[1]);
      ::_exit(fn(ch));
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    rd_ = to_parent[0];
    wr_ = to_child[1];
    channel_ = Channel(rd_, wr_);
  }
  ~ChildProcess() {
    if (pid_ > 0) (void)Join();
  }
  Channel& channel() { return channel_; }
  int Join() {
    if (pid_ <= 0) return -1;
    ::close(wr_);
    int status = 0;
    const bool ok = ::waitpid(pid_, &status, 0) == pid_;
    ::close(rd_);
    pid_ = -1;
    return ok && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int rd_ = -1, wr_ = -1;
  Channel channel_{-1, -1};
};

// Another station holding record `recno` of the table at `path`: a child
// process that has it locked from the constructor on (held() says whether
// it could) until Release or the end of the object.
class HeldRecord {
 public:
  HeldRecord(const std::string& path, uint32_t recno)
      : child_([path, recno](Channel& ch) {
          auto t = Table::Open(path);
          auto locked = t.ok() ? (*t)->LockRecord(recno) : Result<bool>(false);
          ch.Send(locked.ok() && *locked ? 'h' : 'x');
          ch.Wait();
          return 0;
        }),
        held_(child_.channel().Wait() == 'h') {}
  ~HeldRecord() { (void)Release(); }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;

  bool held() const { return held_; }
  // Lets the record go; the child's exit code (0 when all went well).
  int Release() {
    if (!released_) {
      child_.channel().Send('q');
      code_ = child_.Join();
      released_ = true;
    }
    return code_;
  }

 private:
  ChildProcess child_;
  bool held_;
  bool released_ = false;
  int code_ = -1;
};

}  // namespace xb::testing

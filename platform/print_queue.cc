/*
 * Runs the print commands as child processes and turns their text into a queue list, a default
 * queue and submitted jobs. RunCommand is the one path to a child: it spawns with stdout and
 * stderr on pipes, a C-locale environment and a process group of its own, polls both pipes until
 * they close or a deadline passes, kills the group on time-out and then reaps the child.
 * ListPrintQueues, DefaultPrintQueue and SubmitPrintJob each build an argument vector, call
 * RunCommand and turn a nonzero exit into a PRINTER Status through Complaint and PrintError.
 */
#include "platform/print_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// The answers of lpstat are read as text, so a translated message must not
// take the place of the one looked for.
std::vector<std::string> CLocaleEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view v(*e);
    // Every locale setting is dropped so that the LC_ALL=C appended below is the only one the
    // child sees; an entry such as "LANG=..." is simply skipped.
    if (v.starts_with("LC_") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=")) continue;
    env.emplace_back(v);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

// The char pointers point into `strings`, which must stay alive and unchanged until the spawn; the
// final nullptr ends the list as exec-style calls require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Owns one descriptor; Close resets fd to -1, so calling it twice or letting the destructor run
// afterwards closes nothing twice, and every early return below still closes the pipes.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string ProgramFromEnv(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : std::string(fallback);
}

// The first line with trailing CR and spaces removed; with no newline find gives npos and the
// whole text is taken, e.g. "lp: Error\r\nmore" gives "lp: Error".
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// What a failed command said, for the operator: its first line of errors,
// else of output, else the exit code.
std::string Complaint(const std::string& program, const CommandOutput& out) {
  std::string said = FirstLine(out.err);
  if (said.empty()) said = FirstLine(out.out);
  // A command that exits with 1 and prints nothing gives "lpstat: exit code 1".
  if (said.empty()) said = "exit code " + std::to_string(out.exit_code);
  return program + ": " + said;
}

}  // namespace

xb::Status PrintError(xb::GenCode gen, std::string description, std::string operation, std::string filename,
                      int os_errno) {
  xb::ErrorInfo e;
  e.subsystem = "PRINTER";
  e.gen_code = gen;
  e.description = std::move(description);
  e.operation = std::move(operation);
  e.filename = std::move(filename);
  e.os_code = os_errno;
  // The system's message is added only when there is an error number to describe.
  if (os_errno != 0) e.os_description = std::strerror(os_errno);
  return xb::Status::Error(std::move(e));
}

xb::Status RunCommand(const std::vector<std::string>& argv, int timeout_ms, CommandOutput* output) {
  *output = CommandOutput{};
  if (argv.empty() || argv[0].empty()) return PrintError(xb::GenCode::kArg, "no program to run", "spawn");
  const std::string& program = argv[0];

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child; dup2 onto 1 and 2 gives the child copies
  // without that flag, so only those reach it.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return PrintError(xb::GenCode::kOpen, "cannot make a pipe", program, {}, errno);
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return PrintError(xb::GenCode::kOpen, "cannot make a pipe", program, {}, errno);
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input from /dev/null, so a command that asks for input reads end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The tables the module holds open are no business of a print command.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The module ignores or catches signals of its own; the command starts
  // with the defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // A group of its own, so that a command past its time limit is killed
  // together with whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  // Without these flags the signal, mask and group settings above are ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = CLocaleEnvironment();
  std::vector<char*> arg_p = Pointers(args), env_p = Pointers(env);
  pid_t pid = 0;
  // posix_spawnp returns its error number rather than setting errno, so rc is what goes into the
  // Status; ENOENT means the program was not found in PATH.
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, arg_p.data(), env_p.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return PrintError(xb::GenCode::kOpen,
                      rc == ENOENT ? "program " + program + " not found (is the print system installed?)"
                                   : "cannot start " + program,
                      program, {}, rc);
  }
  // The parent must drop its write ends: while it holds them the pipes never reach end of file,
  // and the loop below would run until the time limit.
  out_w.Close();
  err_w.Close();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool timed_out = false;
  // Both pipes are read as data arrives, so a child that fills one of them is not left blocked
  // while the parent waits on the other; the loop ends when both are closed or time runs out.
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline covers the whole run, and each poll waits at most the time still left.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    for (Fd* f : {&out_r, &err_r}) {
      if (f->fd >= 0) fds[n++] = pollfd{f->fd, POLLIN, 0};
    }
    const int ready = ::poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      timed_out = true;  // nothing more can be read: treated as a hung command
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& f = fds[i].fd == out_r.fd ? out_r : err_r;
      std::string& into = &f == &out_r ? output->out : output->err;
      char buf[4096];
      const ssize_t got = ::read(f.fd, buf, sizeof buf);
      if (got > 0) into.append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) f.Close();
    }
  }
  // A negative pid signals the whole group; setpgroup(0) made the group's id equal to the child's
  // pid.
  if (timed_out) ::kill(-pid, SIGKILL);

  int status = 0;
  // The child is reaped even after the kill, retrying if a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    return PrintError(xb::GenCode::kUnsupported,
                      program + " did not answer within " + std::to_string(timeout_ms / 1000) + " s", program);
  }
  if (WIFEXITED(status)) output->exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) output->exit_code = 128 + WTERMSIG(status);
  return xb::Status::Ok();
}

std::string LpProgram() { return ProgramFromEnv("MZ_LP", "lp"); }
std::string LpstatProgram() { return ProgramFromEnv("MZ_LPSTAT", "lpstat"); }

bool ValidQueueName(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  for (unsigned char c : name) {
    // Newline, tab and DEL are refused; bytes of 0x80 and above pass, so names in UTF-8 are
    // accepted. "x-" is valid, "-oraw" is not.
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

xb::Result<std::vector<std::string>> ListPrintQueues(int timeout_ms) {
  const std::string program = LpstatProgram();
  CommandOutput out;
  XB_RETURN_IF_ERROR(RunCommand({program, "-e"}, timeout_ms, &out));
  if (out.exit_code != 0) return PrintError(xb::GenCode::kOpen, Complaint(program, out), "lpstat -e");
  std::vector<std::string> queues;
  size_t start = 0;
  while (start < out.out.size()) {
    size_t end = out.out.find('\n', start);
    // A last line without a newline ends at the text's end; start then passes the end and the loop
    // stops. Empty lines fail ValidQueueName and are skipped.
    if (end == std::string::npos) end = out.out.size();
    std::string name = out.out.substr(start, end - start);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (ValidQueueName(name)) queues.push_back(std::move(name));
    start = end + 1;
  }
  return queues;
}

xb::Result<std::optional<std::string>> DefaultPrintQueue(int timeout_ms) {
  const std::string program = LpstatProgram();
  CommandOutput out;
  XB_RETURN_IF_ERROR(RunCommand({program, "-d"}, timeout_ms, &out));
  if (out.exit_code != 0) return PrintError(xb::GenCode::kOpen, Complaint(program, out), "lpstat -d");
  // "system default destination: NAME", or "no system default destination"
  // when there is none.
  static constexpr std::string_view kMark = "system default destination: ";
  const size_t at = out.out.find(kMark);
  // The mark must start a line; "no system default destination" contains no ": " after the words,
  // so it yields no default rather than an error.
  if (at == std::string::npos || (at > 0 && out.out[at - 1] != '\n')) return std::optional<std::string>();
  std::string name = FirstLine(out.out.substr(at + kMark.size()));
  // A default whose name could not be handed to lp is reported as no default.
  if (!ValidQueueName(name)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(name));
}

xb::Status SubmitPrintJob(const PrintJob& job, std::string* request, int timeout_ms) {
  // Checked before anything is spawned, so a bad name never reaches lp.
  if (!ValidQueueName(job.queue)) {
    return PrintError(xb::GenCode::kArg, "not a print queue name: \"" + job.queue + "\"", "lp");
  }
  if (job.path.empty()) return PrintError(xb::GenCode::kArg, "no file to print", "lp");
  const std::string program = LpProgram();
  std::vector<std::string> argv = {program, "-d", job.queue};
  if (job.raw) argv.insert(argv.end(), {"-o", "raw"});
  if (!job.title.empty()) argv.insert(argv.end(), {"-t", job.title});
  // "--" ends lp's options, so a path starting with "-" is taken as a file; a raw job gives lp -d
  // Q -o raw -- PATH.
  argv.insert(argv.end(), {"--", job.path});
  CommandOutput out;
  XB_RETURN_IF_ERROR(RunCommand(argv, timeout_ms, &out));
  if (out.exit_code != 0) return PrintError(xb::GenCode::kWrite, Complaint(program, out), "lp");
  // The request id is the first line of lp's standard output.
  if (request) *request = FirstLine(out.out);
  return xb::Status::Ok();
}

}  // namespace platform

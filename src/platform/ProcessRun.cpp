#include "platform/ProcessRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

extern char** environ;

namespace {
constexpr size_t kOutputLimit = 64 * 1024;

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The descriptor moved to a number above the standard ones (-1 for none).
int High(Fd& from) {
  if (from.fd < 0) return -1;
  const int fd = ::fcntl(from.fd, F_DUPFD_CLOEXEC, 3);
  from.Close();
  return fd;
}

// The program's file: `name` itself when it holds a "/", else the first
// executable of that name on PATH.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0;;) {
    const size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
    if (dir.empty()) dir = ".";
    const std::string full = dir + "/" + name;
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
      return full;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// Stops the program and whatever it started.
void Stop(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}
}  // namespace

ProcessResult PROCESSRUN(const std::vector<std::string>& args, const std::string& workDir) {
  ProcessOptions options;
  options.workDir = workDir;
  options.outputLimit = kOutputLimit;
  return RUNANDWAIT(args, options);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The program's time limit; no limit when the options give none.
struct Deadline {
  bool limited = false;
  SteadyClock::time_point at;
  explicit Deadline(int seconds)
      : limited(seconds > 0), at(SteadyClock::now() + std::chrono::seconds(seconds)) {}
  // Milliseconds left for poll (-1: wait without limit).
  int MsLeft() const {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - SteadyClock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  }
};

// Our ends and the program's ends of its standard output, error and input.
struct Pipes {
  Fd outRead, outWrite;
  Fd errRead, errWrite;   // with separateError only
  Fd inChild, inParent;   // with input only
};

std::string Failed(const char* what) {
  return std::string(what) + std::strerror(errno);
}

// The pipes the options ask for; "" or why they could not be made.
std::string OpenPipes(const ProcessOptions& options, Pipes& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Failed("Cannot make a pipe: ");
  p.outRead.fd = fds[0];
  p.outWrite.fd = fds[1];
  if (options.separateError) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failed("Cannot make a pipe: ");
    p.errRead.fd = fds[0];
    p.errWrite.fd = fds[1];
  }
  // A socket rather than a pipe for the input: send() with MSG_NOSIGNAL
  // cannot raise SIGPIPE when the program quits without reading it all.
  if (options.input) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      return Failed("Cannot make a socket pair: ");
    p.inChild.fd = fds[0];
    p.inParent.fd = fds[1];
  }
  return "";
}

// The inherited environment with the given variables set, as "NAME=value".
std::vector<std::string> EnvironmentOf(const ProcessOptions& options) {
  std::vector<std::string> envText;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    std::string_view name = kv.substr(0, kv.find('='));
    bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                [&](const auto& v) { return v.first == name; });
    if (!replaced) envText.emplace_back(kv);
  }
  for (const auto& [name, value] : options.environment) envText.push_back(name + "=" + value);
  return envText;
}

// The null-terminated pointer list execve takes, into texts that outlive it.
std::vector<char*> PointersOf(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// Forks and execs the program with its ends of the pipes as its standard
// descriptors. Started with fork and exec rather than posix_spawn, as only
// its own first steps can tie it to us: it is killed when the thread that
// started it ends (this one waits for it, so that is when the program ends,
// however it ends), in a process group of its own so that a stop reaches
// whatever it started. Returns its pid, or -1 with r.error set.
pid_t StartChild(const std::string& program, const std::vector<std::string>& args,
                 const ProcessOptions& options, Pipes& p, ProcessResult& r) {
  const std::vector<std::string> envText = EnvironmentOf(options);
  const std::vector<char*> argv = PointersOf(args), envp = PointersOf(envText);
  // The child's ends above the standard descriptors, so putting one in place
  // never overwrites another; a pipe that tells us why exec failed.
  int fds[2];
  Fd childOut{High(p.outWrite)}, childErr{High(p.errWrite)}, childIn{High(p.inChild)};
  if (childOut.fd < 0 || (options.separateError && childErr.fd < 0) ||
      (options.input && childIn.fd < 0) || ::pipe2(fds, O_CLOEXEC) != 0) {
    r.error = Failed("Cannot make a pipe: ");
    return -1;
  }
  Fd failRead{fds[0]}, failWrite{fds[1]};
  const char* workDir = options.workDir.empty() ? nullptr : options.workDir.c_str();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: only calls that are safe between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // we are gone already
    ::setpgid(0, 0);
    int in = childIn.fd >= 0 ? childIn.fd : ::open("/dev/null", O_RDONLY);
    int err = options.separateError ? childErr.fd : childOut.fd;
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(childOut.fd, STDOUT_FILENO) < 0 ||
        ::dup2(err, STDERR_FILENO) < 0 || (workDir && ::chdir(workDir) != 0)) {
      int e = errno;
      (void)!::write(failWrite.fd, &e, sizeof e);
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!::write(failWrite.fd, &e, sizeof e);
    ::_exit(127);
  }
  const int forkErr = errno;
  childOut.Close();
  childErr.Close();
  childIn.Close();
  failWrite.Close();
  if (pid < 0) {
    r.error = "Cannot run " + args[0] + ": " + std::strerror(forkErr);
    return -1;
  }
  ::setpgid(pid, pid);  // also here, so a stop soon after the start reaches it
  int execErr = 0;
  ssize_t got;
  while ((got = ::read(failRead.fd, &execErr, sizeof execErr)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof execErr)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    r.error = "Cannot run " + args[0] + ": " + std::strerror(execErr);
    return -1;
  }
  r.started = true;
  return pid;
}

// Feeds the program its input and reads its output until both outputs are
// closed or its time is up (then it is stopped).
void Exchange(pid_t pid, const ProcessOptions& options, const Deadline& deadline, Pipes& pipes,
              ProcessResult& r) {
  std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
  Fd& inParent = pipes.inParent;
  if (inParent.fd >= 0) {
    ::fcntl(inParent.fd, F_SETFL, ::fcntl(inParent.fd, F_GETFL) | O_NONBLOCK);
    if (input.empty()) inParent.Close();
  }
  auto keep = [&](std::string& into, const char* data, size_t n) {
    // Read to the end even past the limit, so the program never blocks on a full pipe.
    if (into.size() < options.outputLimit)
      into.append(data, std::min(n, options.outputLimit - into.size()));
  };

  char buf[4096];
  while (pipes.outRead.fd >= 0 || pipes.errRead.fd >= 0) {
    pollfd p[3];
    int n = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (pipes.outRead.fd >= 0) p[outAt = n++] = {pipes.outRead.fd, POLLIN, 0};
    if (pipes.errRead.fd >= 0) p[errAt = n++] = {pipes.errRead.fd, POLLIN, 0};
    if (inParent.fd >= 0) p[inAt = n++] = {inParent.fd, POLLOUT, 0};
    int ready = ::poll(p, static_cast<nfds_t>(n), deadline.MsLeft());
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {  // time is up
      r.timedOut = true;
      Stop(pid);
      break;
    }
    auto drain = [&](int at, Fd& fd, std::string& into) {
      if (at < 0 || !(p[at].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) return;
      if (got <= 0) {
        fd.Close();
        return;
      }
      keep(into, buf, static_cast<size_t>(got));
    };
    drain(outAt, pipes.outRead, r.output);
    drain(errAt, pipes.errRead, options.separateError ? r.errorOutput : r.output);
    if (inAt >= 0 && (p[inAt].revents & (POLLOUT | POLLHUP | POLLERR))) {
      ssize_t sent = ::send(inParent.fd, input.data(), input.size(), MSG_NOSIGNAL);
      if (sent > 0) input.remove_prefix(static_cast<size_t>(sent));
      if ((sent < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) inParent.Close();
    }
  }
  inParent.Close();
}

// Waits for the program to end (stopping it when its time runs out while it
// runs on with its outputs closed); its wait status, or nullopt with r.error
// set when it was lost.
std::optional<int> WaitForEnd(pid_t pid, const Deadline& deadline, ProcessResult& r) {
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, (deadline.limited && !r.timedOut) ? WNOHANG : 0);
    if (w == pid) return status;
    if (w < 0) {
      if (errno == EINTR) continue;
      r.error = Failed("Lost the program: ");
      return std::nullopt;
    }
    if (r.timedOut) continue;
    // Output closed but the program still runs: wait out its time.
    if (deadline.MsLeft() == 0) {
      r.timedOut = true;
      Stop(pid);
      continue;
    }
    ::poll(nullptr, 0, 20);
  }
}

// The exit code, or why the program did not end normally.
void ReportEnd(int status, const std::vector<std::string>& args, const ProcessOptions& options,
               ProcessResult& r) {
  if (r.timedOut && !WIFEXITED(status)) {
    r.error = args[0] + " did not end within " + std::to_string(options.timeoutSeconds) +
              " seconds and was stopped";
    return;
  }
  if (WIFEXITED(status)) {
    r.timedOut = false;  // it ended by itself after all
    r.exitCode = WEXITSTATUS(status);
    if (r.exitCode != 0) r.error = args[0] + " ended with exit code " + std::to_string(r.exitCode);
  } else if (WIFSIGNALED(status)) {
    r.error = args[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
  }
}

}  // namespace

ProcessResult RUNANDWAIT(const std::vector<std::string>& args, const ProcessOptions& options) {
  ProcessResult r;
  if (args.empty() || args[0].empty()) {
    r.error = "No program to run";
    return r;
  }
  Pipes pipes;
  r.error = OpenPipes(options, pipes);
  if (!r.error.empty()) return r;
  const std::string program = FindProgram(args[0]);
  if (program.empty()) {
    r.error = "Cannot run " + args[0] + ": " + std::strerror(ENOENT);
    return r;
  }
  const pid_t pid = StartChild(program, args, options, pipes, r);
  if (pid < 0) return r;
  const Deadline deadline(options.timeoutSeconds);
  Exchange(pid, options, deadline, pipes, r);
  if (const std::optional<int> status = WaitForEnd(pid, deadline, r))
    ReportEnd(*status, args, options, r);
  return r;
}

std::optional<std::vector<std::string>> PROCESSSPLITCOMMAND(const std::string& line) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          cur += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inArg) args.push_back(std::move(cur));
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inArg) args.push_back(std::move(cur));
  return args;
}

#include "platform/ProcessRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
}  // namespace

ProcessResult PROCESSRUN(const std::vector<std::string>& args, const std::string& workDir) {
  ProcessResult r;
  if (args.empty() || args[0].empty()) {
    r.error = "No program to run";
    return r;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.error = std::string("Cannot make a pipe: ") + std::strerror(errno);
    return r;
  }
  Fd readEnd{fds[0]}, writeEnd{fds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = args[0].find('/') == std::string::npos
               ? ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
               : ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.Close();
  if (rc != 0) {
    r.error = "Cannot run " + args[0] + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;

  char buf[4096];
  for (;;) {
    ssize_t n = ::read(readEnd.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Read to the end even past the limit, so the program never blocks on a full pipe.
    if (r.output.size() < kOutputLimit)
      r.output.append(buf, std::min(static_cast<size_t>(n), kOutputLimit - r.output.size()));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      r.error = std::string("Lost the program: ") + std::strerror(errno);
      return r;
    }
  }
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
    // posix_spawn reports a failed exec (or chdir) in the child as exit code 127.
    if (r.exitCode != 0) r.error = args[0] + " ended with exit code " + std::to_string(r.exitCode);
  } else if (WIFSIGNALED(status)) {
    r.error = args[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
  }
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

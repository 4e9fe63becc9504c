/*
 * Swaps the running program's file for a staged build and starts the program again. Process-wide
 * state is guarded by one mutex: the installed swap, the restart hook and a program-file override.
 * Replace checks that all three paths share a folder and gives the staged file the old permission
 * bits. It then keeps the old file as the backup by hard link or copy, renames the staged file
 * over the program and syncs the folder. Restart runs the hook, marks descriptors close-on-exec
 * and calls execv, so it returns only when the exec failed.
 */
#include "platform/ProgramSwap.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::mutex stateMutex;
std::shared_ptr<ProgramSwap> installed;
std::function<void()> restartPrepare;
std::string programFileOverride;

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

void SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A copy under a temporary name, renamed into place (for file systems
// without hard links).
bool CopyFile(const std::string& from, const std::string& to, std::string& error) {
  // The copy is written under "<to>.tmp" and renamed into place, so `to` never holds a partial
  // copy; on any failure the temporary file is removed.
  std::string tmp = to + ".tmp";
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec || ::rename(tmp.c_str(), to.c_str()) != 0) {
    error = "Cannot keep a copy of the old program as " + to +
            (ec ? ": " + ec.message() : ": " + std::string(std::strerror(errno)));
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool ProgramSwap::Replace(const std::string& program, const std::string& staged,
                          const std::string& backup, std::string& error) {
  fs::path p = fs::absolute(program), s = fs::absolute(staged), b = fs::absolute(backup);
  if (p.parent_path() != s.parent_path() || p.parent_path() != b.parent_path()) {
    error = "The new build must be in the program's folder";
    return false;
  }
  struct stat old {};
  if (::stat(p.c_str(), &old) != 0) {
    error = Errno("Cannot find the program " + p.string());
    return false;
  }
  struct stat st {};
  if (::stat(s.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "No new build at " + s.string();
    return false;
  }
  // Only the permission bits (07777, which covers setuid, setgid and sticky as well as rwx) are
  // taken from the old program; the file-type bits of st_mode are masked off.
  if (::chmod(s.c_str(), old.st_mode & 07777) != 0) {
    error = Errno("Cannot set the permissions of " + s.string());
    return false;
  }
  // The backup first: when it cannot be made nothing has changed yet.
  if (::unlink(b.c_str()) != 0 && errno != ENOENT) {
    error = Errno("Cannot remove the old backup " + b.string());
    return false;
  }
  // A hard link makes the backup name share the old program's file, so after the rename below it
  // still holds the old contents; the file is copied only when linking fails, and CopyFile then
  // sets `error`.
  if (::link(p.c_str(), b.c_str()) != 0 && !CopyFile(p, b, error)) return false;
  // A failure here leaves the program as it was, with the backup already made.
  if (::rename(s.c_str(), p.c_str()) != 0) {
    error = Errno("Cannot put the new build in place of " + p.string());
    return false;
  }
  // Syncing the folder makes the rename itself durable; a folder that cannot be opened is ignored,
  // since the swap has already happened.
  SyncFolder(p.parent_path());
  return true;
}

bool ProgramSwap::Restart(const std::string& program, const std::vector<std::string>& args,
                          std::string& error) {
  std::function<void()> prepare;
  {
    std::lock_guard lock(stateMutex);
    // The hook is copied under the lock and run outside it, so the hook may itself call the
    // setters here without locking stateMutex twice.
    prepare = restartPrepare;
  }
  if (prepare) prepare();
  // Nothing this process opened may leak into the new one (database sockets,
  // log files): every descriptor above the standard three closes on exec.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  std::vector<char*> argv;
  // With no arguments the program path becomes argv[0]; the strings are copied because execv takes
  // non-const char pointers, and `copy` lives until the call.
  std::vector<std::string> copy = args.empty() ? std::vector<std::string>{program} : args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  error = Errno("Cannot start " + program);
  return false;
}

ProgramSwap& PROGRAMSWAP() {
  std::lock_guard lock(stateMutex);
  // Created on first use, so after SETPROGRAMSWAP(nullptr) the next call installs a fresh real
  // swap.
  if (!installed) installed = std::make_shared<ProgramSwap>();
  return *installed;
}

void SETPROGRAMSWAP(std::shared_ptr<ProgramSwap> swap) {
  std::lock_guard lock(stateMutex);
  installed = std::move(swap);
}

void SETRESTARTPREPARE(std::function<void()> prepare) {
  std::lock_guard lock(stateMutex);
  restartPrepare = std::move(prepare);
}

std::string PROGRAMFILE() {
  {
    std::lock_guard lock(stateMutex);
    if (!programFileOverride.empty()) return programFileOverride;
  }
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  // An empty string when /proc/self/exe cannot be read.
  return ec ? std::string() : p.string();
}

void SETPROGRAMFILE(std::string path) {
  std::lock_guard lock(stateMutex);
  programFileOverride = std::move(path);
}

std::vector<std::string> PROGRAMARGS() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // /proc/self/cmdline holds each argument followed by a NUL: "prog\0-x\0\0" splits into {"prog",
  // "-x", ""}, and the final NUL adds no empty entry because start then equals the size; an
  // unreadable file gives an empty vector.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

#pragma once
// Files, folders and ports for tests that work outside the database: whole
// files read and written as bytes, sorted folder listings, fresh temporary
// folders, a free loopback port and a curl that writes down its command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/Globals.h"

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// The names in a folder, sorted; none for a folder that is missing.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A new private folder /tmp/<stem>-XXXXXX; empty (errno set) when it cannot
// be made.
inline std::filesystem::path MakeTempFolder(const std::string& stem) {
  std::string tmpl = "/tmp/" + stem + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// A fresh private folder as the program folder (CPROGRAMFOLDER) while the
// object lives; then the former one comes back and the folder is removed.
class ProgramFolderScope {
 public:
  ProgramFolderScope() : saved_(CPROGRAMFOLDER), path_(MakeTempFolder("program")) {
    if (!path_.empty()) CPROGRAMFOLDER = path_.string() + "/";
  }
  ~ProgramFolderScope() {
    CPROGRAMFOLDER = saved_;
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ProgramFolderScope(const ProgramFolderScope&) = delete;
  ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;
  // Empty when the folder could not be made (the program folder is unchanged).
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::string saved_;
  std::filesystem::path path_;
};

// Where tests keep what a person may look at afterwards (a real PDF, a
// screenshot, a page that differed): $CORVANTA_TEST_OUTPUT, else test-output
// in the current folder (the build folder under ctest); made when missing.
inline std::filesystem::path TESTOUTPUTDIR() {
  const char* env = std::getenv("CORVANTA_TEST_OUTPUT");
  std::filesystem::path p =
      env && *env ? std::filesystem::path(env) : std::filesystem::current_path() / "test-output";
  std::filesystem::create_directories(p);
  return p;
}

// A loopback port nothing listens on (until someone takes it).
inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A wrapper that appends its arguments, one a line, to `argvFile` and then
// runs curl with them: what any other user could have seen on the command
// line. Returns the wrapper's path.
inline std::filesystem::path WriteCurlRecorder(const std::filesystem::path& wrapper,
                                               const std::filesystem::path& argvFile) {
  std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << argvFile.string()
                         << "'\nexec curl \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  return wrapper;
}

// The kept data files of a test folder ("funding", "billing", ...), found
// from the source tree the build was configured from (not from __FILE__,
// which a compiler cache may have made relative).
inline std::filesystem::path TestDataDir(const std::string& folder) {
  return std::filesystem::path(CORVANTA_DB_DIR).parent_path() / "tests" / folder / "data";
}

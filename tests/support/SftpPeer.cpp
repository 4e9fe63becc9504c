/*
 * Runs a private sshd on a loopback port as an SFTP server for tests. Start makes a temp folder,
 * three ed25519 keys (host, a second one and client), an authorized_keys file and an sshd_config
 * that lets only the current user in, by key, with internal-sftp forced. It then forks sshd and
 * polls until the port accepts. Shared gives one instance per program, and Configure saves host,
 * fingerprint, user, client key and inbox into the settings. MAKETESTZIP builds zip archives in
 * memory for tests to upload.
 */
#include "support/SftpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <minizip/zip.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/Value.h"
#include "platform/ProcessRun.h"
#include "shell/Settings.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A new key pair; the SHA-256 fingerprint ("SHA256:...") of its public key,
// "" on failure.
std::string MakeKey(const std::string& file, std::string& error) {
  ProcessResult k =
      PROCESSRUN({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", file});
  if (!k.Ok()) {
    error = "ssh-keygen failed: " + k.error + " " + k.output;
    return "";
  }
  ProcessResult l = PROCESSRUN({"ssh-keygen", "-l", "-E", "sha256", "-f", file + ".pub"});
  size_t at = l.output.find("SHA256:");
  if (!l.Ok() || at == std::string::npos) {
    error = "ssh-keygen -l failed: " + l.error + " " + l.output;
    return "";
  }
  // Cuts from "SHA256:" to the next space: "256 SHA256:abc test (ED25519)" gives "SHA256:abc".
  return l.output.substr(at, l.output.find(' ', at) - at);
}

}  // namespace

SftpPeer& SftpPeer::Shared() {
  // Made on first call and kept until the program ends, so every test reuses one sshd.
  static std::unique_ptr<SftpPeer> peer = std::make_unique<SftpPeer>();
  return *peer;
}

SftpPeer::SftpPeer() {
  // A failure that left no message still gets one, so error_ is never empty after a failed start.
  if (!Start() && error_.empty()) error_ = "sshd did not start";
}

SftpPeer::~SftpPeer() {
  // Only a started sshd is signalled; waitpid reaps it and is retried when a signal interrupts the
  // wait.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

bool SftpPeer::Start() {
  if (::access(kSshd, X_OK) != 0) {
    error_ = std::string(kSshd) + " is missing (package openssh-server)";
    return false;
  }
  const fs::path folder = MakeTempFolder("sftp-peer");
  if (folder.empty()) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  folder_ = folder.string() + "/";
  if (const passwd* pw = ::getpwuid(::geteuid())) user_ = pw->pw_name;
  if (user_.empty()) {
    error_ = "the current user has no name";
    return false;
  }
  hostKey_ = MakeKey(folder_ + "host_key", error_);
  otherKey_ = MakeKey(folder_ + "other_key", error_);
  std::string clientFp = MakeKey(folder_ + "client_key", error_);
  // Each MakeKey writes error_ only on failure, so the message kept is that of the last key that
  // failed.
  if (hostKey_.empty() || otherKey_.empty() || clientFp.empty()) return false;
  clientKey_ = folder_ + "client_key";
  // The client's public key becomes the only authorized key, so only that identity can log in.
  WriteFile(folder_ + "authorized_keys", ReadFile(clientKey_ + ".pub"));
  fs::create_directories(Inbox());

  port_ = FreeLoopbackPort();
  const std::string config = folder_ + "sshd_config";
  WriteFile(config, "Port " + std::to_string(port_) +
                        "\n"
                        "ListenAddress 127.0.0.1\n"
                        "HostKey " +
                        folder_ +
                        "host_key\n"
                        "PidFile none\n"
                        "AuthorizedKeysFile " +
                        folder_ +
                        "authorized_keys\n"
                        "StrictModes no\n"
                        "PubkeyAuthentication yes\n"
                        "PasswordAuthentication no\n"
                        "KbdInteractiveAuthentication no\n"
                        "UsePAM no\n"
                        "PermitRootLogin prohibit-password\n"
                        "AllowUsers " +
                        user_ +
                        "\n"
                        "Subsystem sftp internal-sftp\n"
                        "ForceCommand internal-sftp\n"
                        "AllowTcpForwarding no\n"
                        "X11Forwarding no\n"
                        "LogLevel VERBOSE\n");
  // sshd started by root wants its privilege-separation folder, which the
  // system service would make.
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

  const std::string log = folder_ + "sshd.log";
  std::vector<std::string> args{kSshd, "-D", "-e", "-f", config};
  // argv is built before fork, because the child may only make async-signal-safe calls and so must
  // not allocate.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec: sshd ends with this program.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent had already exited before prctl, the death signal would never be sent, so the
    // child quits at once.
    if (::getppid() != parent) ::_exit(1);
    // Output goes to sshd.log, which the failure messages below quote.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execv(kSshd, argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  // Each round first checks whether sshd has exited (pid_ is reset so the destructor signals
  // nothing), then whether the port accepts.
  for (int i = 0; i < 400; ++i) {  // up to about 20 s on a loaded machine
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "sshd ended at once: " + ReadFile(log);
      return false;
    }
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "sshd does not accept connections: " + ReadFile(log);
  return false;
}

std::string SftpPeer::HostSetting() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// Empties the inbox but keeps the folder; removal errors are ignored.
void SftpPeer::ClearInbox() const {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Inbox(), ec)) fs::remove_all(e.path(), ec);
}

bool SftpPeer::Put(const std::string& name, const std::string& bytes) const {
  return WriteFile(Inbox() + name, bytes);
}

std::vector<std::string> SftpPeer::InboxNames() const {
  return Names(Inbox());
}

void SftpPeer::Configure() const {
  SETTSAVE("Elavon SFTP Host", Value(HostSetting()));
  SETTSAVE("Elavon SFTP Host SHA256", Value(hostKey_));
  SETTSAVE("Elavon FTP UserID", Value(user_));
  SETTSAVE("Elavon SFTP Identity File", Value(clientKey_));
  SETTSAVE("Elavon SFTP Inbox", Value(Inbox()));
}

std::string MAKETESTZIP(const std::vector<std::pair<std::string, std::string>>& entries) {
  char tmpl[] = "/tmp/testzip-XXXXXX";
  // mkstemp only reserves a unique name; the file is closed and then recreated by zipOpen64 as the
  // archive.
  int fd = ::mkstemp(tmpl);
  if (fd < 0) return "";
  ::close(fd);
  zipFile z = zipOpen64(tmpl, APPEND_STATUS_CREATE);
  if (!z) return "";
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo info{};
    // Deflate at the default level; the last argument turns on zip64 for an entry over 4 GiB.
    zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, bytes.size() > 0xFFFFFFFFu ? 1 : 0);
    zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  // The archive bytes are returned and the file removed; an empty string means mkstemp or
  // zipOpen64 failed.
  std::string out = ReadFile(tmpl);
  ::unlink(tmpl);
  return out;
}

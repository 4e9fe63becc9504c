#pragma once
// The acquirer's SFTP file gateway for tests: OpenSSH's sshd, run as the
// current user on a free loopback port, serving SFTP only (internal-sftp)
// with a host key and a client key made for the run in a temporary folder.
// The test user is the current user, logging in with the client key. Its
// "Inbox" folder is a local folder, so tests put files in it directly.
//
// One peer serves a whole test program: Shared() starts it on first use and
// it stops (by its process id) when the program ends, or when the test
// program dies, since sshd is told to end with it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SftpPeer {
 public:
  static SftpPeer& Shared();

  SftpPeer();
  ~SftpPeer();
  SftpPeer(const SftpPeer&) = delete;
  SftpPeer& operator=(const SftpPeer&) = delete;

  bool Running() const { return pid_ > 0 && error_.empty(); }
  // Why it is not running ("" when it is), with sshd's log.
  const std::string& Error() const { return error_; }

  int Port() const { return port_; }
  // "127.0.0.1:<port>", the form of the setting "Elavon SFTP Host".
  std::string HostSetting() const;
  // "SHA256:..." of the peer's host key, as ssh-keygen -l shows it.
  const std::string& HostKeySha256() const { return hostKey_; }
  // The fingerprint of a host key the peer does not have.
  const std::string& OtherKeySha256() const { return otherKey_; }
  const std::string& User() const { return user_; }
  const std::string& ClientKeyFile() const { return clientKey_; }
  // The inbox: its path on the peer, which is also its local folder (ends in "/").
  std::string Inbox() const { return folder_ + "root/Inbox/"; }

  // Empties the inbox.
  void ClearInbox() const;
  // Puts a file into the inbox; false when it could not be written.
  bool Put(const std::string& name, const std::string& bytes) const;
  std::vector<std::string> InboxNames() const;

  // Writes the company settings that point the program at this peer: host,
  // host key, user, identity file and inbox folder.
  void Configure() const;

 private:
  bool Start();

  std::string folder_;  // ends in "/"
  std::string hostKey_, otherKey_, user_, clientKey_;
  int port_ = 0;
  int pid_ = -1;
  std::string error_;
};

// The bytes of a ZIP archive holding the entries {name, bytes} in order,
// names written exactly as given (also hostile ones).
std::string MAKETESTZIP(const std::vector<std::pair<std::string, std::string>>& entries);

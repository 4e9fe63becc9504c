#pragma once
// A payment gateway for tests: TLS with certificates from a test authority
// made at start, a primary (127.0.0.1) and a backup (127.0.0.2) listener on
// the same port, as the client uses one port for both hosts (each a thread of
// the test process, one connection at a time), speaking the tag/value
// protocol: one request per connection, one reply, then the connection is
// closed. Each listener records every request it read (to catch a request
// sent twice) and answers by script: approve (CODE 0000 and an AUTH number),
// decline, the reply split across several TLS records with pauses, close
// right after reading the request, or never answer.
//
//   GatewayPeer gw;
//   gw.primary.Script({GatewayPeer::Act::CloseAfterRead});
//   ... GatewayHost=127.0.0.1 (or localhost), GatewayBackupHost=127.0.0.2,
//       GatewayPort=gw.Port(), trusted roots gw.CaFile() ...
//   gw.backup.Requests()  // nothing: no failover after a write
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/TagValueCls.h"

class GatewayPeer {
 public:
  enum class Act {
    Approve,         // CODE=0000&TEXT=APPROVED&AUTH=<n> (batch close: TEXT=SETTLED)
    Decline,         // CODE=0051&TEXT=DECLINED&AUTH=
    Split,           // the approval in `parts` TLS records, `pauseMs` apart
    CloseAfterRead,  // read the request, close without a reply
    NeverAnswer,     // read the request, hold the connection until the client leaves
    Reply,           // send `text` as the reply
  };
  struct Answer {
    Answer(Act a = Act::Approve, std::string t = "", int n = 3, int pause = 150)
        : act(a), text(std::move(t)), parts(n), pauseMs(pause) {}
    Act act;
    std::string text;  // for Reply and Split (Split: the approval when empty)
    int parts;
    int pauseMs;
  };
  enum class Cert {
    Localhost,     // valid for localhost and 127.0.0.1
    WrongName,     // signed by the test CA for another name only
    NoHandshake,   // accepts TCP and closes it at once: the handshake fails
  };

  class Listener {
   public:
    int Port() const { return port_; }
    // Answers for the next requests, in order; then the default.
    void Script(std::vector<Answer> answers);
    void Default(Answer answer);
    // Decides per request (before the script); nullopt falls through.
    void SetHandler(std::function<std::optional<Answer>(const TagValue&)> handler);
    // Request texts read so far, in order.
    std::vector<std::string> Requests() const;
    std::vector<TagValue> Records() const;
    // Connections accepted (also those whose handshake failed).
    int Connections() const;
    ~Listener();
    // Stops the thread and closes the port (also done by the destructor).
    void Stop();

   private:
    friend class GatewayPeer;
    bool Start(void* ctx, Cert cert, const char* address, int port);
    void Run();
    void Handle(int fd);
    Answer Next(const TagValue& request);

    void* ctx_ = nullptr;  // SSL_CTX*
    Cert cert_ = Cert::Localhost;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    Answer default_;
    std::function<std::optional<Answer>(const TagValue&)> handler_;
    std::vector<std::string> requests_;
    int connections_ = 0;
    int authCounter_ = 100000;
  };

  explicit GatewayPeer(Cert primaryCert = Cert::Localhost, Cert backupCert = Cert::Localhost);
  ~GatewayPeer();
  GatewayPeer(const GatewayPeer&) = delete;
  GatewayPeer& operator=(const GatewayPeer&) = delete;

  // The PEM file of the test CA that clients should trust.
  const std::string& CaFile() const { return caFile_; }
  // The port both listeners use.
  int Port() const { return primary.Port(); }
  static constexpr const char* kPrimaryHost = "127.0.0.1";
  static constexpr const char* kBackupHost = "127.0.0.2";
  // A loopback address where nothing listens on the port.
  static constexpr const char* kDeadHost = "127.0.0.3";

  Listener primary;
  Listener backup;

 private:
  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::string folder_;
  std::string caFile_;
};

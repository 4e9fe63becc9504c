/*
 * A TLS test server stands in for a payment gateway with two listeners on the same port at two
 * loopback addresses. Each listener runs a background thread that accepts one connection at a
 * time, reads one request, records it, and answers from a handler, a queued script or a default
 * answer. The constructor creates a temporary folder, a test CA whose certificate is written
 * there, and two server contexts: one named for localhost and one for a wrong host. A wake pipe
 * lets Stop end the thread. mutex_ guards the script, default, handler, requests and counters that
 * the test thread and the listener thread share.
 */
#include "support/GatewayPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/HttpsTestServer.h"

namespace {

// The file is replaced, not appended to, and a failed open or write throws.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("gateway peer: cannot write " + path);
}

// Builds a server context from in-memory PEM text. The parsed certificate and key are freed right
// away because the SSL_CTX_use calls keep their own references. On failure the context is freed
// before throwing, so the caller owns a context only on success.
SSL_CTX* ServerContext(const TestCa::Leaf& leaf) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("gateway peer: SSL_CTX_new");
  BIO* cb = BIO_new_mem_buf(leaf.certPem.data(), static_cast<int>(leaf.certPem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(leaf.keyPem.data(), static_cast<int>(leaf.keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("gateway peer: server certificate");
  }
  return ctx;
}

// Waits for the fd or the wake pipe; false when woken or failed.
bool WaitReadable(int fd, int wake, int ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, 2, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // A wake event wins even when fd is also readable. A timeout (r == 0) also returns false.
    return fds[1].revents == 0;
  }
}

}  // namespace

struct GatewayPeer::Tls {
  SSL_CTX* good = nullptr;
  SSL_CTX* wrong = nullptr;
  ~Tls() {
    if (good) SSL_CTX_free(good);
    if (wrong) SSL_CTX_free(wrong);
  }
};

GatewayPeer::GatewayPeer(Cert primaryCert, Cert backupCert) : tls_(std::make_unique<Tls>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
  char tmpl[] = "/tmp/gwpeer-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;
  TestCa ca("Gateway Test CA");
  caFile_ = folder_ + "/ca.pem";
  WriteText(caFile_, ca.CertPem());
  // The good certificate lists localhost and both loopback addresses, so a client of either
  // listener can verify it. The wrong context carries a name that no client asks for.
  tls_->good = ServerContext(ca.Issue({"localhost"}, {"127.0.0.1", "127.0.0.2"}));
  tls_->wrong = ServerContext(ca.Issue({"wrong-host.invalid"}, {}));
  auto ctxFor = [&](Cert c) -> void* { return c == Cert::WrongName ? tls_->wrong : tls_->good; };
  // Both listeners on one port: the primary takes a free one, the backup
  // the same on its own address (a few tries when another test holds it).
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Port 0 lets the kernel pick a port. The backup then tries that same number on its own
    // address. If it is taken, the primary is stopped and a fresh port is tried, up to 20 times.
    if (!primary.Start(ctxFor(primaryCert), primaryCert, kPrimaryHost, 0))
      throw std::runtime_error("gateway peer: cannot listen on 127.0.0.1");
    if (backup.Start(ctxFor(backupCert), backupCert, kBackupHost, primary.Port())) return;
    primary.Stop();
  }
  throw std::runtime_error("gateway peer: no port free on both addresses");
}

GatewayPeer::~GatewayPeer() {
  // The listeners stop (their destructors) before the contexts go.
  primary.Stop();
  backup.Stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

// The port actually bound is read back with getsockname, which matters when port is 0. On any
// failure the listen socket is closed and listenFd_ is reset, so Stop will not close it again.
bool GatewayPeer::Listener::Start(void* ctx, Cert cert, const char* address, int port) {
  ctx_ = ctx;
  cert_ = cert;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
  return true;
}

GatewayPeer::Listener::~Listener() { Stop(); }

// The byte on the wake pipe makes WaitReadable in Run and Handle return false, so the thread
// finishes before its descriptors are closed. Descriptors are reset to -1 afterwards, so a second
// Stop (the destructor after an explicit Stop) closes nothing twice.
void GatewayPeer::Listener::Stop() {
  if (wake_[1] >= 0) {
    char c = 'x';
    (void)!::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  listenFd_ = wake_[0] = wake_[1] = -1;
}

// Answers are queued in order, and each request consumes the front one.
void GatewayPeer::Listener::Script(std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  for (Answer& a : answers) script_.push_back(std::move(a));
}

void GatewayPeer::Listener::Default(Answer answer) {
  std::lock_guard lock(mutex_);
  default_ = std::move(answer);
}

void GatewayPeer::Listener::SetHandler(
    std::function<std::optional<Answer>(const TagValue&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<std::string> GatewayPeer::Listener::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<TagValue> GatewayPeer::Listener::Records() const {
  std::vector<TagValue> out;
  for (const std::string& r : Requests()) out.emplace_back(r);
  return out;
}

int GatewayPeer::Listener::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// The handler is copied under the lock but called outside it, so it runs without holding mutex_. A
// handler that returns nullopt falls through to the script, then to the default. The default is
// never consumed.
GatewayPeer::Answer GatewayPeer::Listener::Next(const TagValue& request) {
  std::function<std::optional<Answer>(const TagValue&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) {
    if (auto a = handler(request)) return *a;
  }
  std::lock_guard lock(mutex_);
  if (!script_.empty()) {
    Answer a = std::move(script_.front());
    script_.pop_front();
    return a;
  }
  return default_;
}

void GatewayPeer::Listener::Run() {
  for (;;) {
    if (!WaitReadable(listenFd_, wake_[0], -1)) return;
    // A failed accept is skipped and the loop waits again.
    int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // A NoHandshake connection is counted and closed without any TLS.
    if (cert_ != Cert::NoHandshake) Handle(c);
    ::close(c);
  }
}

void GatewayPeer::Listener::Handle(int fd) {
  timeval tv{5, 0};  // a client that goes quiet cannot hold the peer
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(static_cast<SSL_CTX*>(ctx_)), SSL_free);
  if (!ssl) return;
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) <= 0) {  // the client refused our certificate
    ERR_clear_error();
    return;
  }
  // The request: whatever arrives until the client has been quiet a moment
  // (it writes the whole request, then waits for the reply).
  std::string request;
  char buf[16384];
  // The first wait allows 5 s for data. Once some has arrived, the loop stops when no decrypted
  // bytes are buffered and 40 ms pass quietly. It also stops on a wake, a read error, or more than
  // 1048576 bytes.
  for (;;) {
    if (SSL_pending(ssl.get()) == 0 && !request.empty() && !WaitReadable(fd, wake_[0], 40)) break;
    if (request.empty() && !WaitReadable(fd, wake_[0], 5000)) return;
    int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
    if (request.size() > (1u << 20)) break;
  }
  if (request.empty()) return;
  const TagValue record(request);
  int auth = 0;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Numbers each recorded request from 1; the number becomes the AUTH value of an approval.
    auth = ++authCounter_;
  }
  Answer a = Next(record);
  auto send = [&](const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      int n = SSL_write(ssl.get(), text.data() + done, static_cast<int>(text.size() - done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // A request with TYPE=D is answered SETTLED instead of APPROVED.
  const bool settle = record.GetValue("TYPE") == "D";
  const std::string approve = settle ? "CODE=0000&TEXT=SETTLED&AUTH=" + std::to_string(auth)
                                     : "CODE=0000&TEXT=APPROVED&AUTH=" + std::to_string(auth);
  switch (a.act) {
    case Act::Approve:
      send(approve);
      break;
    case Act::Decline:
      send("CODE=0051&TEXT=DECLINED&AUTH=");
      break;
    case Act::Reply:
      send(a.text);
      break;
    case Act::Split: {
      const std::string text = a.text.empty() ? approve : a.text;
      const int parts = std::max(1, a.parts);
      // Ceiling division: for a 10-byte text in 3 parts, step is 4, so the pieces are 4, 4 and 2
      // bytes with pauseMs between them. parts of 0 or less counts as 1.
      const size_t step = (text.size() + parts - 1) / parts;
      for (size_t p = 0; p < text.size(); p += step) {
        if (p > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.pauseMs));
        if (!send(text.substr(p, step))) break;
      }
      break;
    }
    case Act::CloseAfterRead:
      // Returning here skips SSL_shutdown; Run then closes the socket.
      return;  // no close_notify, no reply
    case Act::NeverAnswer:
      // Hold until the client gives up (its read time limit) or the peer stops.
      while (WaitReadable(fd, wake_[0], 60000)) {
        if (SSL_read(ssl.get(), buf, sizeof buf) <= 0) break;
      }
      return;
  }
  // Only Approve, Decline, Reply and Split reach this point and end with close_notify.
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

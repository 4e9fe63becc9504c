/*
 * Builds a throw-away PKI with the OpenSSL API and runs an HTTPS server on it. TestCa makes a
 * self-signed EC P-256 CA and issues leaf certificates, and TestKeyPair writes signing keys to PEM
 * files. The HttpsTestServer constructor writes the CA file to a fresh temp folder, loads a leaf
 * into an SSL_CTX, binds a loopback port and starts a thread in Run. Run accepts connections one
 * by one and hands each to HandleConnection, which parses one request, records it and answers it
 * through Answer (handler, then route map, else 404). One byte on the wake pipe stops both the
 * accept loop and a stalled connection.
 */
#include "support/HttpsTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Turns a failed OpenSSL step into an exception naming the step and the oldest queued OpenSSL
// error, so a broken test PKI fails loudly.
void Check(bool ok, const char* what) {
  if (!ok) {
    char buf[256] = {0};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(std::string("test PKI: ") + what + ": " + buf);
  }
}

PkeyPtr NewEcKey() {
  PkeyPtr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(k != nullptr, "key generation");
  return k;
}

void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // The context names issuer and subject, so extensions such as subjectKeyIdentifier=hash and
  // authorityKeyIdentifier=keyid can be computed from them.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`; self-signed when `issuer` is null.
X509Ptr MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey) {
  X509Ptr x(X509_new());
  Check(x != nullptr, "certificate");
  // Version value 2 means an X.509 v3 certificate, which the extensions need.
  X509_set_version(x.get(), 2);
  uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The random serial is shifted right by one so it fits in 63 bits.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x.get()), serial >> 1);
  // Valid from an hour ago for 30 days, so small clock differences cannot make it not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 30L * 86400);
  X509_set_pubkey(x.get(), key);
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer and gets the CA extensions; callers
  // sign afterwards, so the signature covers every extension added.
  X509* signer = issuer ? issuer : x.get();
  X509_set_issuer_name(x.get(), X509_get_subject_name(signer));
  if (!issuer) {
    AddExt(x.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(x.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExt(x.get(), signer, NID_subject_key_identifier, "hash");
  }
  return x;
}

std::string CertToPem(X509* x) {
  BioPtr b(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b.get(), x);
  char* data = nullptr;
  // The buffer belongs to the BIO, so it is copied into the string before the BIO is freed.
  long n = BIO_get_mem_data(b.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string KeyToPem(EVP_PKEY* k) {
  BioPtr b(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reason phrase for the status line; a status not listed, e.g. 418, gets "Status".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// ---- TestCa ---------------------------------------------------------------

struct TestCa::Impl {
  PkeyPtr key;
  X509Ptr cert;
};

TestCa::TestCa(const std::string& commonName) : impl_(std::make_unique<Impl>()) {
  impl_->key = NewEcKey();
  impl_->cert = MakeCert(impl_->key.get(), commonName, nullptr, nullptr);
  Check(X509_sign(impl_->cert.get(), impl_->key.get(), EVP_sha256()) > 0, "CA signature");
  certPem_ = CertToPem(impl_->cert.get());
}

TestCa::~TestCa() = default;

TestCa::Leaf TestCa::Issue(const std::vector<std::string>& dnsNames,
                           const std::vector<std::string>& ips) const {
  PkeyPtr key = NewEcKey();
  // The subject CN is the first DNS name, else the first IP, else "test".
  std::string cn = dnsNames.empty() ? (ips.empty() ? "test" : ips[0]) : dnsNames[0];
  X509Ptr cert = MakeCert(key.get(), cn, impl_->cert.get(), impl_->key.get());
  std::string san;
  for (const auto& d : dnsNames) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
  AddExt(cert.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExt(cert.get(), impl_->cert.get(), NID_ext_key_usage, "serverAuth");
  // keyid:always copies the CA's subject key identifier, which MakeCert added as a hash for the
  // self-signed CA.
  AddExt(cert.get(), impl_->cert.get(), NID_authority_key_identifier, "keyid:always");
  if (!san.empty()) AddExt(cert.get(), impl_->cert.get(), NID_subject_alt_name, san);
  // Signed last, with the CA key, so the signature covers every extension above.
  Check(X509_sign(cert.get(), impl_->key.get(), EVP_sha256()) > 0, "leaf signature");
  return {CertToPem(cert.get()), KeyToPem(key.get())};
}

// ---- TestKeyPair ----------------------------------------------------------

TestKeyPair TestKeyPair::Make(const std::string& folder, const std::string& name, bool rsa) {
  PkeyPtr key(rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))
                  : EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  Check(key != nullptr, "signing key generation");
  // Files are <folder>/<name>.key and .pub; e.g. ("/tmp/x", "sig") gives /tmp/x/sig.key and
  // /tmp/x/sig.pub.
  TestKeyPair pair{folder + "/" + name + ".key", folder + "/" + name + ".pub"};
  BioPtr priv(BIO_new_file(pair.privateKeyFile.c_str(), "w"));
  BioPtr pub(BIO_new_file(pair.publicKeyFile.c_str(), "w"));
  Check(priv && pub, "key files");
  Check(PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "private key file");
  Check(PEM_write_bio_PUBKEY(pub.get(), key.get()) == 1, "public key file");
  return pair;
}

// ---- HttpsTestServer ------------------------------------------------------

struct HttpsTestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

std::string HttpsTestServer::Request::Header(const std::string& name) const {
  // Names are compared in lower case and the first match wins, so a repeated header yields its
  // first value.
  for (const auto& [n, v] : headers)
    if (Lower(n) == Lower(name)) return v;
  return "";
}

HttpsTestServer::HttpsTestServer(Certificate certificate) : tls_(std::make_unique<Tls>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
  char tmpl[] = "/tmp/httpstest-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;

  TestCa ca;
  caFile_ = folder_ + "/ca.pem";
  WriteFile(caFile_, ca.CertPem());
  TestCa::Leaf leaf;
  if (certificate == Certificate::Localhost) {
    leaf = ca.Issue({"localhost"}, {"127.0.0.1"});
  } else if (certificate == Certificate::WrongName) {
    leaf = ca.Issue({"wrong-host.invalid"}, {});
  } else {
    // OtherCa: the leaf comes from a second CA whose certificate is never written, so ca.pem
    // cannot verify it.
    TestCa other("Untrusted Test CA");
    leaf = other.Issue({"localhost"}, {"127.0.0.1"});
  }

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  Check(tls_->ctx != nullptr, "SSL_CTX_new");
  BioPtr cb(BIO_new_mem_buf(leaf.certPem.data(), static_cast<int>(leaf.certPem.size())));
  X509Ptr cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
  BioPtr kb(BIO_new_mem_buf(leaf.keyPem.data(), static_cast<int>(leaf.keyPem.size())));
  PkeyPtr key(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
  Check(cert && key, "server certificate");
  Check(SSL_CTX_use_certificate(tls_->ctx, cert.get()) == 1, "use certificate");
  Check(SSL_CTX_use_PrivateKey(tls_->ctx, key.get()) == 1, "use key");

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads the chosen one back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because Run uses listenFd_, wakePipe_ and tls_ from its first poll.
  thread_ = std::thread([this] { Run(); });
}

HttpsTestServer::~HttpsTestServer() {
  // The byte is never read, so it stays ready: it ends a stalled HandleConnection and then Run's
  // poll on the same thread, which join waits for before the descriptors are closed.
  if (wakePipe_[1] >= 0) {
    char c = 'x';
    (void)!::write(wakePipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listenFd_, wakePipe_[0], wakePipe_[1]})
    if (fd >= 0) ::close(fd);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void HttpsTestServer::Serve(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

void HttpsTestServer::Serve(const std::string& path, std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  Serve(path, std::move(r));
}

void HttpsTestServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string HttpsTestServer::Url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

std::vector<HttpsTestServer::Request> HttpsTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked first, so stopping wins over a pending connection.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) {
      int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // One connection at a time on this thread; the socket is closed here on every path
        // HandleConnection takes.
        HandleConnection(c);
        ::close(c);
      }
    }
  }
}

std::optional<HttpsTestServer::Response> HttpsTestServer::Answer(const Request& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called without it, so a handler may call Requests
    // or Serve without deadlocking on mutex_.
    handler = handler_;
  }
  if (handler) {
    if (auto r = handler(request)) return r;
  }
  // The query is cut off before matching: "/api?x=1" looks up "/api"; with no '?', find gives npos
  // and the whole target is used.
  std::string path = request.target.substr(0, request.target.find('?'));
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  if (it != routes_.end()) return it->second;
  return std::nullopt;
}

void HttpsTestServer::HandleConnection(int fd) {
  timeval tv{5, 0};  // a client that goes quiet cannot hold the server
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(tls_->ctx), SSL_free);
  if (!ssl) return;
  SSL_set_fd(ssl.get(), fd);
  if (SSL_accept(ssl.get()) <= 0) {  // e.g. the client refused our certificate
    // Clears the error queue so a failed handshake leaves nothing behind for the next connection.
    ERR_clear_error();
    return;
  }
  std::string data;
  char buf[16384];
  size_t headerEnd;
  // Reads until the blank line that ends the headers; a connection that closes first, or sends
  // over 1 MiB without one, is dropped unrecorded.
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > (1u << 20)) return;
  }
  Request req;
  std::string head = data.substr(0, headerEnd);
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  // The method runs to the first space and the target to the last: "GET /a?b HTTP/1.1" gives GET
  // and "/a?b". A line with fewer than two spaces is dropped.
  size_t s1 = first.find(' '), s2 = first.rfind(' ');
  if (s1 == std::string::npos || s2 <= s1) return;
  req.method = first.substr(0, s1);
  req.target = first.substr(s1 + 1, s2 - s1 - 1);
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // Leading spaces and tabs are stripped from values; lines without a colon are skipped.
      value.erase(0, value.find_first_not_of(" \t"));
      req.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = e + 2;
  }
  req.body = data.substr(headerEnd + 4);
  // A missing or unreadable Content-Length reads as 0, so nothing more is read; otherwise reading
  // goes on until that many bytes arrive or the peer stops.
  size_t want = std::strtoul(req.Header("Content-Length").c_str(), nullptr, 10);
  while (req.body.size() < want) {
    int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) break;
    req.body.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before answering, so stalled requests and those that get 404 also appear in
    // Requests.
    requests_.push_back(req);
  }
  Response resp;
  if (auto r = Answer(req)) {
    resp = std::move(*r);
  } else {
    resp.status = 404;
    resp.body = "Not found";
  }
  if (resp.stall) {  // hold the connection until the client gives up or the server stops
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // poll is retried only on EINTR; any readiness or error ends the stall without a reply.
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  // Content-Length and Connection: close come first, then the response's own headers, which are
  // added to these rather than replacing them.
  std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + Reason(resp.status) +
                    "\r\nContent-Length: " + std::to_string(resp.body.size()) +
                    "\r\nConnection: close\r\n";
  for (const auto& [n, v] : resp.headers) out += n + ": " + v + "\r\n";
  out += "\r\n";
  out += resp.body;
  size_t done = 0;
  // SSL_write may take only part of the buffer; the loop sends the rest and stops at the first
  // failure.
  while (done < out.size()) {
    int n = SSL_write(ssl.get(), out.data() + done, static_cast<int>(out.size() - done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Sends close_notify without waiting for the client's, then clears any errors this leaves.
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

#pragma once
// A small HTTPS server for tests: OpenSSL on 127.0.0.1, one thread of the
// test process, one request per connection, one connection at a time. It answers from a map of
// paths (or a handler), records every request it read, and presents a certificate made at start
// from a test certificate authority, so clients verify it the way they verify a real server once
// they trust the test CA's file.
//
//   HttpsTestServer server;                       // certificate for localhost/127.0.0.1
//   server.Serve("/KVAUpdate/x", "bytes");
//   HTTPDOWNLOAD(server.Url("/KVAUpdate/x"), target, {.caFile = server.CaFile()});
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A test certificate authority with its key, made with the OpenSSL API.
class TestCa {
 public:
  explicit TestCa(const std::string& commonName = "Corvanta Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  struct Leaf {
    std::string certPem;
    std::string keyPem;
  };
  // A server certificate signed by this CA for the given DNS names and IP
  // addresses (subject alternative names).
  Leaf Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ips) const;
  const std::string& CertPem() const { return certPem_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string certPem_;
};

// A throw-away key pair in PEM files (Ed25519 by default), for signatures.
struct TestKeyPair {
  std::string privateKeyFile;
  std::string publicKeyFile;
  static TestKeyPair Make(const std::string& folder, const std::string& name, bool rsa = false);
};

class HttpsTestServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (without case); "" when absent.
    std::string Header(const std::string& name) const;
  };
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stall = false;  // read the request, then never answer (until the server stops)
  };
  using Handler = std::function<std::optional<Response>(const Request&)>;

  enum class Certificate {
    Localhost,  // valid for "localhost" and 127.0.0.1, signed by the test CA
    WrongName,  // signed by the test CA, but for "wrong-host.invalid" only
    OtherCa,    // for localhost, but signed by a CA the clients do not trust
  };

  explicit HttpsTestServer(Certificate certificate = Certificate::Localhost);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Answers for a path (query strings are ignored when matching). Paths
  // without an answer get 404.
  void Serve(const std::string& path, Response response);
  void Serve(const std::string& path, std::string body, int status = 200);
  // Asked first for every request; nullopt falls back to the map.
  void SetHandler(Handler handler);

  int Port() const { return port_; }
  // "https://localhost:<port>" + path.
  std::string Url(const std::string& path = "/") const;
  // The PEM file of the test CA that clients should trust.
  const std::string& CaFile() const { return caFile_; }
  // Requests read so far, in order.
  std::vector<Request> Requests() const;

 private:
  void Run();
  void HandleConnection(int fd);
  std::optional<Response> Answer(const Request& request);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::string folder_;
  std::string caFile_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  Handler handler_;
  std::vector<Request> requests_;
};

#pragma once
// The acquirer's boarding service for tests: an HTTPS peer on 127.0.0.1 with
// a certificate from a test authority made at start (HttpsTestServer). It
// checks basic authentication (401 otherwise), serves "/v4/board",
// "/v1/boardstatus" and "/getterminalids", and answers each from a script:
// board calls from one queue, status calls per boarding id, terminal-id calls
// per MID. The last answer of a script repeats. Every request is recorded.
//
//   BoardingPeer peer("papiuser", "s3cret");
//   peer.OnStatus("B1001", {BoardingPeer::Json(R"({"boardingStatus":"INPROGRESS"})"),
//                           BoardingPeer::Complete("0012345678")});
//   ... point "Elavon PAPI URL" at peer.Url() and trust peer.CaFile() ...
//   peer.Calls("/v1/boardstatus")
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/HttpsTestServer.h"

class BoardingPeer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    int delayMs = 0;     // answer only after this long
    bool stall = false;  // never answer
  };
  static Answer Json(std::string body) { return {200, std::move(body)}; }
  static Answer Empty() { return {200, ""}; }
  static Answer NotJson() { return {200, "<html><body>Service Unavailable</body></html>"}; }
  static Answer ServerError() { return {500, "<html><body>Internal Server Error</body></html>"}; }
  static Answer Slow(int ms, std::string body) { return {200, std::move(body), ms}; }
  static Answer Stall() { return {200, "", 0, true}; }
  // Status replies of the service.
  static Answer Complete(const std::string& mid);
  static Answer InProgress(const std::string& applicationId = "1234567");
  static Answer Declined();  // INPROGRESS with an "AWB" application id
  // A terminal-id reply with a VARCE list of these terminal ids.
  static Answer Tids(const std::vector<std::string>& terminalIds);

  BoardingPeer(std::string user, std::string password,
               HttpsTestServer::Certificate certificate = HttpsTestServer::Certificate::Localhost);

  // Board calls: the answers in order (default: accepted with boarding ids
  // "B1001", "B1002", ...).
  void OnBoard(std::vector<Answer> script);
  void OnStatus(const std::string& boardingId, std::vector<Answer> script);
  void OnTids(const std::string& mid, std::vector<Answer> script);
  // Runs on the peer's thread for every authorised request before it is
  // answered (another workstation acting while a call is under way).
  void OnRequest(std::function<void(const HttpsTestServer::Request&)> hook);

  std::string Url() const { return server_->Url(""); }
  const std::string& CaFile() const { return server_->CaFile(); }
  std::vector<HttpsTestServer::Request> Requests() const { return server_->Requests(); }
  // Requests to one path, and their bodies as JSON (null when not JSON).
  std::vector<HttpsTestServer::Request> Requests(const std::string& path) const;
  std::vector<nlohmann::ordered_json> Bodies(const std::string& path) const;
  int Calls(const std::string& path) const { return static_cast<int>(Requests(path).size()); }
  // Requests refused for their credentials.
  int Unauthorized() const;

 private:
  HttpsTestServer::Response Answer_(const HttpsTestServer::Request& r);
  Answer Next(std::vector<Answer>& script);

  std::string user_, password_;
  mutable std::mutex mutex_;
  std::vector<Answer> board_;
  int boarded_ = 0;
  int unauthorized_ = 0;
  std::map<std::string, std::vector<Answer>> status_, tids_;
  std::function<void(const HttpsTestServer::Request&)> hook_;
  std::unique_ptr<HttpsTestServer> server_;
};

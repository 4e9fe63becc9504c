#pragma once
// A partner platform for tests: an HTTPS peer on 127.0.0.1 with a certificate
// from a test authority made at start (HttpsTestServer), which records every
// request and gives every request the answer set last: a success body, a
// refusal in JSON, an HTTP error page, garbage or an empty body. A peer made
// with an untrusted certificate is one a verifying client never reaches.
//
//   HttpsPeer peer;
//   peer.Reply(HttpsPeer::Answer::Failure);
//   ... call peer.Url("/api/quillmont/webhook") trusting peer.CaFile() ...
//   peer.Bodies()  // the JSON bodies received, members in the order sent
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "support/HttpsTestServer.h"

class HttpsPeer {
 public:
  enum class Answer {
    Success,  // 200 with the success body
    Refused,  // 200 {"status":false,...}: the partner read the request and said no
    Failure,  // 500 with an HTML error page (a body that is not empty)
    Garbage,  // 200 with bytes that are no JSON
    Nothing,  // 200 with an empty body
  };
  explicit HttpsPeer(HttpsTestServer::Certificate certificate =
                         HttpsTestServer::Certificate::Localhost);

  void Reply(Answer answer, std::string successBody = R"({"status":true})");
  static std::string FailurePage();

  std::string Url(const std::string& path) const { return server_->Url(path); }
  const std::string& CaFile() const { return server_->CaFile(); }
  std::vector<HttpsTestServer::Request> Requests() const { return server_->Requests(); }
  // The request bodies read as JSON with their member order kept (a body
  // that is no JSON reads as a JSON null).
  std::vector<nlohmann::ordered_json> Bodies() const;

 private:
  std::unique_ptr<HttpsTestServer> server_;
};

/*
 * Wraps HttpsTestServer as a partner platform. The constructor installs the success answer, and
 * each Reply replaces the handler with one fixed response for every request, whatever its path, so
 * the last Reply wins. Bodies rereads the recorded requests as JSON.
 */
#include "support/HttpsPeer.h"

HttpsPeer::HttpsPeer(HttpsTestServer::Certificate certificate)
    : server_(std::make_unique<HttpsTestServer>(certificate)) {
  Reply(Answer::Success);
}

std::string HttpsPeer::FailurePage() {
  return "<html><head><title>500 Internal Server Error</title></head>"
         "<body><h1>Internal Server Error</h1></body></html>";
}

void HttpsPeer::Reply(Answer answer, std::string successBody) {
  HttpsTestServer::Response r;
  r.headers = {{"Content-Type", "application/json"}};
  switch (answer) {
    case Answer::Success: r.body = std::move(successBody); break;
    case Answer::Refused: r.body = R"({"status":false,"error":"organization unknown"})"; break;
    case Answer::Failure:
      r.status = 500;
      r.headers = {{"Content-Type", "text/html"}};
      r.body = FailurePage();
      break;
    case Answer::Garbage: r.body = std::string("\x01\x02<<not json>>", 15); break;
    case Answer::Nothing: r.body.clear(); break;
  }
  // The response is captured by value, so the handler returns the same status, headers and body
  // until the next Reply replaces it.
  server_->SetHandler([r](const HttpsTestServer::Request&) { return r; });
}

std::vector<nlohmann::ordered_json> HttpsPeer::Bodies() const {
  std::vector<nlohmann::ordered_json> out;
  // Each body is first parsed without exceptions; one that is no JSON becomes a null entry, so the
  // output keeps one entry per request, in order.
  for (const auto& req : server_->Requests())
    out.push_back(nlohmann::ordered_json::parse(req.body, nullptr, false).is_discarded()
                      ? nlohmann::ordered_json()
                      : nlohmann::ordered_json::parse(req.body));
  return out;
}

/*
 * Runs a scripted HTTPS boarding service for tests. The constructor routes every request that the
 * HttpsTestServer receives to Answer_, which checks the Basic credentials, then the method and
 * content type, and then picks a reply by path from queues the On... setters fill. Board calls
 * draw from one queue, or make numbered boarding ids when it is empty. Status and terminal-id
 * calls look up a queue keyed by a string field of the JSON body. Setters run on the test's thread
 * and Answer_ on the server's, so all scripts and counters sit under mutex_; the hook and any
 * delay run after the lock is released.
 */
#include "support/BoardingPeer.h"

#include <chrono>
#include <thread>

#include "common/TDecode.h"

using OJ = nlohmann::ordered_json;

// Built with ordered_json, so the keys keep this insertion order in the body, e.g.
// {"responseId":0,"boardingStatus":"COMPLETE","applicationId":"0012345678"} for
// Complete("0012345678").
BoardingPeer::Answer BoardingPeer::Complete(const std::string& mid) {
  OJ j;
  j["responseId"] = 0;
  j["boardingStatus"] = "COMPLETE";
  j["applicationId"] = mid;
  return Json(j.dump());
}

BoardingPeer::Answer BoardingPeer::InProgress(const std::string& applicationId) {
  OJ j;
  j["responseId"] = 0;
  j["boardingStatus"] = "INPROGRESS";
  j["applicationId"] = applicationId;
  return Json(j.dump());
}

// Same shape as InProgress(); only the application id differs.
BoardingPeer::Answer BoardingPeer::Declined() { return InProgress("AWB778899"); }

BoardingPeer::Answer BoardingPeer::Tids(const std::vector<std::string>& terminalIds) {
  OJ list = OJ::array();
  for (const auto& t : terminalIds) list.push_back({{"terminalId", t}, {"status", "ACTIVE"}});
  OJ j;
  // Here responseId is the string "0", while the status replies carry the number 0.
  j["responseId"] = "0";
  j["terminalIdDataMap"]["VARCE"] = list;
  return Json(j.dump());
}

BoardingPeer::BoardingPeer(std::string user, std::string password,
                           HttpsTestServer::Certificate certificate)
    : user_(std::move(user)),
      password_(std::move(password)),
      server_(std::make_unique<HttpsTestServer>(certificate)) {
  // server_ is the last member, so it is destroyed first, before the scripts, hook and mutex this
  // handler reads.
  server_->SetHandler([this](const HttpsTestServer::Request& r) { return Answer_(r); });
}

void BoardingPeer::OnBoard(std::vector<Answer> script) {
  std::lock_guard<std::mutex> g(mutex_);
  board_ = std::move(script);
}

void BoardingPeer::OnStatus(const std::string& boardingId, std::vector<Answer> script) {
  std::lock_guard<std::mutex> g(mutex_);
  status_[boardingId] = std::move(script);
}

void BoardingPeer::OnTids(const std::string& mid, std::vector<Answer> script) {
  std::lock_guard<std::mutex> g(mutex_);
  tids_[mid] = std::move(script);
}

void BoardingPeer::OnRequest(std::function<void(const HttpsTestServer::Request&)> hook) {
  std::lock_guard<std::mutex> g(mutex_);
  hook_ = std::move(hook);
}

// Takes the front answer but keeps the last one in place, so a script [A, B] answers A, then B on
// this and every later call. Answer_ checks that the script is not empty before calling this.
BoardingPeer::Answer BoardingPeer::Next(std::vector<Answer>& script) {
  Answer a = script.front();
  if (script.size() > 1) script.erase(script.begin());
  return a;
}

HttpsTestServer::Response BoardingPeer::Answer_(const HttpsTestServer::Request& r) {
  HttpsTestServer::Response out;
  out.headers = {{"Content-Type", "application/json"}};
  Answer a;
  std::function<void(const HttpsTestServer::Request&)> hook;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Copied under the lock so it can be called after the lock is released without racing a
    // concurrent OnRequest().
    hook = hook_;
    // Credentials are checked before anything else, so a wrong password gets 401 even on an
    // unknown path or a GET, counts in unauthorized_, and consumes no script answer.
    if (r.Header("Authorization") != "Basic " + TDecode::Encode64(user_ + ":" + password_)) {
      ++unauthorized_;
      out.status = 401;
      out.headers = {{"Content-Type", "text/html"}, {"WWW-Authenticate", "Basic"}};
      out.body = "<html><body>401 Unauthorized</body></html>";
      return out;
    }
    // Parsed without exceptions: bad JSON gives a discarded value, which fails is_object() below
    // and leaves the lookup key empty.
    const OJ body = OJ::parse(r.body, nullptr, false);
    // The query string is ignored when routing, e.g. "/v4/board?x=1" is a board call.
    std::string path = r.target.substr(0, r.target.find('?'));
    if (r.method != "POST" || r.Header("Content-Type") != "application/json") {
      out.status = 400;
      out.body = R"({"responseId":400,"message":"POST application/json only"})";
      return out;
    }
    if (path == "/v4/board") {
      if (board_.empty()) {
        OJ j;
        j["responseId"] = 0;
        // Default ids count from 1001 by board calls so far, scripted ones included: the third
        // board call with no script answers "B1003".
        j["boardingId"] = "B" + std::to_string(1001 + boarded_);
        a = Json(j.dump());
      } else {
        a = Next(board_);
      }
      ++boarded_;
    } else if (path == "/v1/boardstatus" || path == "/getterminalids") {
      const bool status = path == "/v1/boardstatus";
      std::string key;
      if (body.is_object()) {
        auto it = body.find(status ? "boardingId" : "mid");
        if (it != body.end() && it->is_string()) key = it->get<std::string>();
      }
      auto& scripts = status ? status_ : tids_;
      auto found = scripts.find(key);
      // An unknown key or an empty script still answers HTTP 200 (Answer's default), with a 404
      // code only in the JSON body.
      if (found == scripts.end() || found->second.empty())
        a = Json(R"({"responseId":404,"message":"unknown"})");
      else
        a = Next(found->second);
    } else {
      out.status = 404;
      out.body = R"({"responseId":404})";
      return out;
    }
  }
  // Hook and delay run outside the lock, so a slow answer or a hook that calls back into the peer
  // does not block other requests or the setters.
  if (hook) hook(r);
  if (a.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
  out.status = a.status;
  out.body = a.body;
  out.stall = a.stall;
  // Any non-200 answer is labelled text/html, matching the HTML bodies of ServerError().
  if (a.status != 200) out.headers = {{"Content-Type", "text/html"}};
  return out;
}

std::vector<HttpsTestServer::Request> BoardingPeer::Requests(const std::string& path) const {
  std::vector<HttpsTestServer::Request> out;
  for (auto& r : server_->Requests())
    if (r.target.substr(0, r.target.find('?')) == path) out.push_back(r);
  return out;
}

std::vector<OJ> BoardingPeer::Bodies(const std::string& path) const {
  std::vector<OJ> out;
  for (auto& r : Requests(path)) {
    OJ j = OJ::parse(r.body, nullptr, false);
    out.push_back(j.is_discarded() ? OJ() : j);
  }
  return out;
}

int BoardingPeer::Unauthorized() const {
  std::lock_guard<std::mutex> g(mutex_);
  return unauthorized_;
}

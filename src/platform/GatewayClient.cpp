/*
 * Runs one TLS request and its reply against a payment gateway, and wraps that in a
 * request/response object. Settings come from a lookup function set with GATEWAYSETSETTINGS and
 * are read fresh by GATEWAYCONFIG. GATEWAYEXCHANGE connects with a time limit, verifies the
 * certificate against the host name or IP address, writes the request and reads until the peer
 * closes. It records in `written` whether the handshake finished, which SendWithFailover and
 * ZedivuvORE use: the backup host is tried, and a failure is reported as a plain failure, only
 * when nothing reached the gateway; otherwise the outcome is marked unknown.
 */
#include "platform/GatewayClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/CardSeal.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The lookup set by GATEWAYSETSETTINGS; while it is empty, every setting takes its default.
GatewaySettingLookup& Lookup() {
  static GatewaySettingLookup lookup;
  return lookup;
}

Value Setting(const std::string& name, const Value& def) {
  const GatewaySettingLookup& f = Lookup();
  return f ? f(name, def) : def;
}

std::string SettingText(const std::string& name) {
  // A number setting is turned into its text, so a port or host entered as a number still reads as
  // text.
  const Value v = Setting(name, Value(""));
  return ALLTRIM(v.IsNumber() ? v.Number().ToString() : v.Text());
}

// A number setting; nullopt when it holds no number.
std::optional<Decimal> SettingNumber(const std::string& name, int def) {
  const Value v = Setting(name, Value(Decimal(def)));
  if (v.IsNumber()) return v.Number();
  // A text value is trimmed and parsed. When it does not parse, the result is empty, and the
  // callers then keep their default.
  return Decimal::Parse(ALLTRIM(v.Text()));
}

// A time limit in seconds (decimals allowed), as milliseconds within 0.1 s
// and 10 minutes; anything unreadable gives the default.
int Seconds(const std::string& name, int defSeconds) {
  // For example, "2.5" gives 2500 ms and "0.04" rounds to 40 ms, raised to 100. "0", "700" and
  // "abc" all give defSeconds × 1000.
  std::optional<Decimal> d = SettingNumber(name, defSeconds);
  if (!d || *d <= Decimal(0) || *d > Decimal(600)) return defSeconds * 1000;
  Decimal ms = (*d * Decimal(1000)).Round(0);
  return std::max(100, static_cast<int>(ms.ToInt64()));
}

// Keeps a write to a peer that hung up from ending the program: OpenSSL's
// socket writes do not pass MSG_NOSIGNAL, so SIGPIPE is ignored once, unless
// the program installed a handler of its own.
void IgnoreSigPipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGPIPE, &ign, nullptr);
    }
  });
}

int Remaining(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  // Returns 0 once the deadline has passed. The value is capped at 600000 ms so it fits the int
  // that poll takes.
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 600000));
}

// Waits until the socket is ready for `events`; false on time-out or error.
bool WaitFd(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const int ms = Remaining(deadline);
    if (ms <= 0) return false;
    pollfd p{fd, events, 0};
    // Any ready event, including error or hang-up, counts as ready; the next connect or SSL call
    // then reports the actual failure. EINTR loops with the time that is left recomputed.
    const int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A non-blocking TCP connection to the first address that answers in time.
int ConnectWithin(const std::string& host, int port, int ms) {
  if (host.empty() || port <= 0 || port > 65535) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) return -1;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(res, freeaddrinfo);
  // One deadline covers every address: a slow first address can use up the whole limit and leave
  // none for the others.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    // A non-blocking connect normally returns EINPROGRESS. The connection counts only when the
    // socket becomes writable and SO_ERROR is 0; a connect that succeeds at once keeps rc 0.
    if (rc != 0 && errno == EINPROGRESS && WaitFd(fd, POLLOUT, deadline)) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
    }
    if (rc == 0) return fd;
    ::close(fd);
    if (Remaining(deadline) <= 0) break;
  }
  return -1;
}

bool IsIpLiteral(const std::string& host) {
  // Large enough for both the IPv4 and the IPv6 form, because only the return value is used.
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};

SSL_CTX* NewClientContext(const std::string& caFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Peer verification with TLS 1.2 as the minimum. With `caFile` set, only the authorities in that
  // file are trusted; otherwise the system defaults are. A file that fails to load gives null,
  // which makes the call fail as an SSL connection failure.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A peer that closes without close_notify has still sent its whole reply
  // (one request per connection); the read loop ends on that close.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  const int ok = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  if (ok != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Runs an SSL call until it completes, waiting on the socket as it asks.
template <typename F>
int Drive(SSL* ssl, int fd, SteadyClock::time_point deadline, F call, int* sslError) {
  for (;;) {
    // Clears the thread's OpenSSL error queue first, so SSL_get_error judges only this call.
    ERR_clear_error();
    const int r = call();
    // Returns the call's positive result, -2 when the deadline passed while waiting, or the call's
    // own result (0 or less) with `*sslError` set.
    if (r > 0) return r;
    const int e = SSL_get_error(ssl, r);
    *sslError = e;
    if (e == SSL_ERROR_WANT_READ) {
      if (!WaitFd(fd, POLLIN, deadline)) return -2;  // time-out
      continue;
    }
    if (e == SSL_ERROR_WANT_WRITE) {
      if (!WaitFd(fd, POLLOUT, deadline)) return -2;
      continue;
    }
    return r;
  }
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return s;
}

}  // namespace

void GATEWAYSETSETTINGS(GatewaySettingLookup lookup) { Lookup() = std::move(lookup); }

GatewayConfig GATEWAYCONFIG() {
  GatewayConfig c;
  c.host = SettingText("GatewayHost");
  c.backupHost = SettingText("GatewayBackupHost");
  c.testHost = SettingText("GatewayTestHost");
  const std::optional<Decimal> port = SettingNumber("GatewayPort", 1443);
  if (port && port->IsWhole() && *port > Decimal(0) && *port <= Decimal(65535))
    c.port = static_cast<int>(port->ToInt64());
  c.caFile = SettingText("GatewayCAFile");
  c.connectMs = Seconds("GatewayConnectTimeout", 10);
  c.handshakeMs = Seconds("GatewayHandshakeTimeout", 10);
  c.readMs = Seconds("GatewayReadTimeout", 30);
  return c;
}

GatewayExchange GATEWAYEXCHANGE(const std::string& host, int port, const std::string& request,
                                const GatewayConfig& limits) {
  IgnoreSigPipe();
  GatewayExchange ex;
  const int fd = ConnectWithin(host, port, limits.connectMs);
  if (fd < 0) {
    ex.failure = kGwCannotConnect;
    return ex;
  }
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(NewClientContext(limits.caFile));
  std::unique_ptr<SSL, SslFree> ssl(ctx ? SSL_new(ctx.get()) : nullptr);
  auto finish = [&](const char* failure) {
    // SSL_set_fd leaves the descriptor open when the SSL object is freed, so it is closed here.
    // The SSL object is freed before the close, and the exchange is returned by value.
    if (ssl && !failure) SSL_shutdown(ssl.get());  // one non-blocking try; the close follows
    ssl.reset();
    ::close(fd);
    if (failure) ex.failure = failure;
    return ex;
  };
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return finish(kGwCannotConnectSsl);
  // The name (or address) the certificate must carry, and SNI for names.
  if (IsIpLiteral(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
      return finish(kGwCannotConnectSsl);
  } else {
    if (SSL_set1_host(ssl.get(), host.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1)
      return finish(kGwCannotConnectSsl);
  }
  int err = 0;
  const auto hsDeadline = SteadyClock::now() + std::chrono::milliseconds(limits.handshakeMs);
  // Both checks are needed: the handshake has to complete within handshakeMs, and the verification
  // result has to be X509_V_OK.
  if (Drive(ssl.get(), fd, hsDeadline, [&] { return SSL_connect(ssl.get()); }, &err) != 1 ||
      SSL_get_verify_result(ssl.get()) != X509_V_OK)
    return finish(kGwCannotConnectSsl);

  // From here on the gateway may act on the request.
  ex.written = true;
  // A single deadline of readMs covers both the write and the whole read, so a reply that trickles
  // in slowly can still run out of time.
  const auto rwDeadline = SteadyClock::now() + std::chrono::milliseconds(limits.readMs);
  if (!request.empty()) {
    const int n = Drive(
        ssl.get(), fd, rwDeadline,
        [&] { return SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())); },
        &err);
    // Without partial-write mode, SSL_write reports either the whole request or a failure, so any
    // other count is a failed write.
    if (n != static_cast<int>(request.size())) return finish(kGwCannotWrite);
  }
  std::string reply;
  char buf[4096];
  for (;;) {
    const int n = Drive(ssl.get(), fd, rwDeadline,
                        [&] { return SSL_read(ssl.get(), buf, sizeof buf); }, &err);
    if (n > 0) {
      reply.append(buf, static_cast<size_t>(n));
      // The reply is checked after each chunk, so reading stops on the first chunk that goes past
      // maxReply.
      if (reply.size() > limits.maxReply) return finish(kGwReplyTooLong);
      continue;
    }
    if (n == -2) return finish(kGwNotResponding);  // no whole reply within the limit
    // A clean close, or a bare TCP close once unexpected EOF is ignored, ends the reply. Any other
    // SSL error is a read failure.
    if (err == SSL_ERROR_ZERO_RETURN) break;
    return finish(kGwReadError);
  }
  // A peer that closed without sending anything is treated as one that did not answer.
  if (reply.empty()) return finish(kGwNotResponding);
  ex.reply = std::move(reply);
  return finish(nullptr);
}

// Returns the reply or the failure text in the same string; only the text tells the two apart.
std::string SSL_SEND3(const std::string& host, int port, const std::string& request) {
  GatewayExchange ex = GATEWAYEXCHANGE(host, port, request, GATEWAYCONFIG());
  return ex.Ok() ? ex.reply : ex.failure;
}

namespace {

// Primary, then the backup only when nothing reached the primary.
GatewayExchange SendWithFailover(const GatewayConfig& c, const std::string& primary,
                                 const std::string& backup, const std::string& text,
                                 std::string* hostUsed) {
  GatewayExchange ex = GATEWAYEXCHANGE(primary, c.port, text, c);
  // The host is reported only when the request may have reached it; it stays "" when nothing was
  // written anywhere.
  if (hostUsed) *hostUsed = ex.written ? primary : "";
  // The backup is tried only when the primary never finished a handshake, so a request the primary
  // may have acted on is never sent a second time.
  if (!ex.Ok() && !ex.written && !backup.empty()) {
    ex = GATEWAYEXCHANGE(backup, c.port, text, c);
    if (hostUsed) *hostUsed = ex.written ? backup : "";
  }
  return ex;
}

}  // namespace

std::string GATEWAYRAWTRAN(const TagValue& request, bool* written) {
  TagValue req = request;
  // DARIZUVIVO is set to "Y" only when absent; a value the caller gave is kept.
  if (!req.Has("DARIZUVIVO")) req.SetValue("DARIZUVIVO", Value("Y"));
  const GatewayConfig c = GATEWAYCONFIG();
  const std::string text = req.GetTVString();
  GatewayExchange ex;
  // Any mode other than NORMAL sends to the test host only, with no failover.
  if (OPMODE != "NORMAL") {
    ex = GATEWAYEXCHANGE(c.testHost, c.port, text, c);
  } else {
    ex = SendWithFailover(c, c.host, c.backupHost, text, nullptr);
  }
  if (written) *written = ex.written;
  return ex.Ok() ? ex.reply : ex.failure;
}

std::string GATEWAYRAWTRAN(const std::string& request, bool* written) {
  return GATEWAYRAWTRAN(TagValue(request), written);
}

std::string GETTEXTFIELD(const std::string& reply) {
  // Takes the value after the first "TEXT=", up to the next '&' or the end:
  // "CODE=0000&TEXT=APPROVED&AUTH=1" gives "APPROVED"; without it, "".
  const size_t p = reply.find("TEXT=");
  if (p == std::string::npos) return "";
  const size_t start = p + 5;
  const size_t end = reply.find('&', start);
  return reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string GATEWAYMASKED(const TagValue& record) {
  TagValue out;
  // Tags are compared trimmed and in upper case, but the output keeps each tag as written. Groups
  // become "GROUP", the card number goes through CARDMASK, the listed secret tags become "****"
  // ("" stays ""), and every other value goes through SCRUBSTRING.
  for (const TagValue::Entry& e : record.Entries()) {
    if (e.isGroup) {
      out.SetValue(e.tag, Value("GROUP"));
      continue;
    }
    const std::string tag = Upper(ALLTRIM(e.tag));
    if (tag == "CARD") {
      out.SetValue(e.tag, Value(CARDMASK(e.text)));
    } else if (tag == "EXP" || tag == "CVV2" || tag == "TOKEN" || tag == "PASSWORD" ||
               tag == "PASSWD" || tag == "PIN") {
      out.SetValue(e.tag, Value(std::string(e.text.empty() ? "" : "****")));
    } else {
      out.SetValue(e.tag, Value(SCRUBSTRING(e.text)));
    }
  }
  return out.GetTVString();
}

// ---- ZedivuvORE ----

ZedivuvORE::ZedivuvORE() { ResetSSL(); }

// Clears the request and the response and reloads the settings. Port, Host and BackupHost can be
// changed after this call, and SSLConnection uses them, whereas the test host and the other limits
// come from the stored settings.
void ZedivuvORE::ResetSSL() {
  oReq = TagValue();
  oResp = TagValue();
  cfg_ = GATEWAYCONFIG();
  Port = cfg_.port;
  Host = cfg_.host;
  BackupHost = cfg_.backupHost;
  testHost_ = cfg_.testHost;
  unknown_ = false;
  hostUsed_.clear();
}

void ZedivuvORE::AddReqField(const std::string& tag, const std::string& value) {
  oReq.SetValue(tag, Value(value));
}

void ZedivuvORE::Amount(const Decimal& amount) {
  // Converts to whole cents: 12.34 gives "1234".
  Decimal cents = (amount * Decimal(100)).Round(0);
  AddReqField("AMT", cents.ToFixed(0));
}

void ZedivuvORE::Amount(const std::string& cents) { AddReqField("AMT", ALLTRIM(cents)); }

void ZedivuvORE::AddToTransaction(const std::string& text) {
  std::string t = text;
  // One leading '&' is dropped and the text is split at the first '=': "&AMT=500" sets AMT to 500,
  // and "A=b=c" sets A to "b=c".
  if (!t.empty() && t[0] == '&') t.erase(0, 1);
  const size_t eq = t.find('=');
  if (eq == std::string::npos) {
    AddReqField("x", "");
  } else {
    AddReqField(t.substr(0, eq), t.substr(eq + 1));
  }
}

void ZedivuvORE::SSLConnection() {
  // Clears the outcome of any earlier call first, so every call starts with an empty response and
  // an empty host.
  unknown_ = false;
  hostUsed_.clear();
  oResp = TagValue();
  if (!oReq.Has("DARIZUVIVO")) oReq.SetValue("DARIZUVIVO", Value("Y"));
  const std::string text = oReq.GetTVString();
  GatewayConfig c = cfg_;
  c.port = Port;
  GatewayExchange ex;
  if (OPMODE != "NORMAL") {
    ex = GATEWAYEXCHANGE(testHost_, Port, text, c);
    if (ex.written) hostUsed_ = testHost_;
    // In test mode the operator sees the reply with its card and secret fields masked, or the
    // failure text when there is none.
    const std::string shown = ex.Ok() ? GATEWAYMASKED(TagValue(ex.reply)) : ex.failure;
    OPERATOR().Message(MsgKind::Info, "Gateway", "Response: " + shown);
  } else {
    ex = SendWithFailover(c, Host, BackupHost, text, &hostUsed_);
  }
  // A reply that begins "ERR" is a failure text, not a record; it came after
  // the request went out, so what the gateway did with it is unknown.
  if (ex.Ok() && ex.reply.rfind("ERR", 0) == 0) ex.failure = ex.reply;
  if (ex.Ok()) {
    oResp = TagValue(ex.reply);
    return;
  }
  // Once the handshake completed, the gateway may have acted, so the response carries the unknown
  // code and `unknown_` is set; before that, the failed code marks a request that never arrived.
  if (ex.written) {
    unknown_ = true;
    oResp.SetValue("CODE", Value(kGwCodeUnknown));
    oResp.SetValue("TEXT", Value("RESULT UNKNOWN - " + ex.failure));
  } else {
    oResp.SetValue("CODE", Value(kGwCodeFailed));
    oResp.SetValue("TEXT", Value(ex.failure));
  }
}

std::string ZedivuvORE::ErrorNumber() const {
  // "NONE" when the response has no CODE at all.
  return oResp.Has("CODE") ? oResp.GetValue("CODE") : std::string("NONE");
}

// Only the code "0000" counts as approved; the unknown and failed codes set by SSLConnection are
// never approvals.
bool ZedivuvORE::IsApproved() const { return oResp.Has("CODE") && oResp.GetValue("CODE") == "0000"; }

std::string ZedivuvORE::ResultText() const {
  // "No response" when the response has no TEXT.
  return oResp.Has("TEXT") ? oResp.GetValue("TEXT") : std::string("No response");
}

std::string ZedivuvORE::GetRespField(const std::string& tag, const std::string& def) const {
  // `def` when the response lacks the tag.
  return oResp.Has(tag) ? oResp.GetValue(tag) : def;
}

#pragma once
// The client of the company's payment gateway: one tag/value request per TLS
// connection, one tag/value reply, read until the gateway closes.
//
// Safety rules this client keeps, whatever the caller does:
// - The server's certificate is verified against the trusted roots (a CA file
//   when configured, else the system store) and must match the host name.
// - Connect, handshake and read each have a time limit.
// - A request is sent to the backup host only when nothing was written to the
//   primary (its connect or handshake failed). Once any byte of a request went
//   out, a failure is "result unknown" (code 9012) and the request is never
//   sent again: the gateway may have charged the card.
// - Requests are built as records, so a value can never add tags ("&" in a
//   value is doubled by the record's writer).
// - Card data (CARD, EXP, CVV2, TOKEN, PASSWORD) is never logged or shown;
//   RequestForLog masks it.
#include <functional>
#include <optional>
#include <string>

#include "common/Decimal.h"
#include "common/TagValueCls.h"
#include "common/Value.h"

// Everything an exchange needs from the settings. Read again by ResetSSL.
struct GatewayConfig {
  std::string host;        // "GatewayHost"
  std::string backupHost;  // "GatewayBackupHost"
  std::string testHost;    // "GatewayTestHost" (operation modes other than NORMAL)
  int port = 1443;         // "GatewayPort", used for every host
  std::string caFile;      // trusted roots (PEM); empty: the system store
  int connectMs = 10000;   // "GatewayConnectTimeout" (seconds in the setting)
  int handshakeMs = 10000; // "GatewayHandshakeTimeout"
  int readMs = 30000;      // "GatewayReadTimeout": the whole reply, from the write on
  size_t maxReply = 64 * 1024;  // a longer reply is a failure, never cut
};

// The settings lookup (name, default) -> the value, typed like the default:
// the hosts and the CA file are texts, "GatewayPort" and the time limits are
// numbers, and the settings store codes and decodes them by that type (a
// number read with a text default would lose its first and last digit). A
// lookup may also answer with a text, which is read as a number where one is
// wanted. The shell's settings store sits above this library, so the module
// that uses the gateway installs it (PAYFILEINSTALL does). Without one,
// defaults apply and no host is set.
using GatewaySettingLookup = std::function<Value(const std::string&, const Value&)>;
void GATEWAYSETSETTINGS(GatewaySettingLookup lookup);
GatewayConfig GATEWAYCONFIG();

// Failure texts of one exchange.
inline constexpr const char* kGwCannotConnect = "ERR Cannot connect";
inline constexpr const char* kGwCannotConnectSsl = "ERR Cannot Connect SSL";
inline constexpr const char* kGwCannotWrite = "ERR Cannot Write";
inline constexpr const char* kGwReadError = "ERR - SSL read error";
inline constexpr const char* kGwNotResponding = "ERR - Host Not Responding";
inline constexpr const char* kGwReplyTooLong = "ERR - Reply too long";
// Result codes the client fills in itself.
inline constexpr const char* kGwCodeFailed = "9011";   // nothing was sent: safe to try again
inline constexpr const char* kGwCodeUnknown = "9012";  // sent, no answer: verify, never resend

// The outcome of one TLS exchange with one host.
struct GatewayExchange {
  std::string reply;    // the gateway's reply text (when failure is empty)
  std::string failure;  // one of the failure texts above, "" on success
  bool written = false; // some of the request was handed to the connection
  bool Ok() const { return failure.empty(); }
};

// One exchange with explicit limits (the building block; tests use it).
GatewayExchange GATEWAYEXCHANGE(const std::string& host, int port, const std::string& request,
                                const GatewayConfig& limits);

// One exchange under the configured limits: the reply text, or a failure text
// beginning "ERR".
std::string SSL_SEND3(const std::string& host, int port, const std::string& request);

// Sends a request built elsewhere (DARIZUVIVO=Y added when absent) to the
// primary host on the configured port, to the backup only when nothing was
// written to the primary. In a test mode the test host is used. The result is
// the reply text or a failure text ("ERR ..."); `written` (when given) tells
// whether any of the request went out, i.e. whether the outcome is unknown
// after a failure.
std::string GATEWAYRAWTRAN(const TagValue& request, bool* written = nullptr);
// The same for a request text, read as a record first (so it goes out in the
// record's own form).
std::string GATEWAYRAWTRAN(const std::string& request, bool* written = nullptr);

// The text after the first "TEXT=" up to the next "&" (or the end); "" when
// the reply holds no "TEXT=".
std::string GETTEXTFIELD(const std::string& reply);

// The record with its card data masked, for logs and boxes.
std::string GATEWAYMASKED(const TagValue& record);

class ZedivuvORE : public Object {
 public:
  ZedivuvORE();
  std::string ClassName() const override { return "ZEDIVUVORE"; }

  TagValue oReq;
  TagValue oResp;
  int Port = 1443;
  std::string Host;
  std::string BackupHost;

  // Setters: one request tag each, replacing a tag of the same name.
  void Terminal_ID(const std::string& v) { AddReqField("TERMID", v); }
  void TermID(const std::string& v) { AddReqField("TERMID", v); }
  void Operator_ID(const std::string& v) { AddReqField("OPERID", v); }
  void OperID(const std::string& v) { AddReqField("OPERID", v); }
  void CC_Number(const std::string& v) { AddReqField("CARD", v); }
  void CardNum(const std::string& v) { AddReqField("CARD", v); }
  void CC_Expiry(const std::string& v) { AddReqField("EXP", v); }
  void CardExp(const std::string& v) { AddReqField("EXP", v); }
  void CardToken(const std::string& v) { AddReqField("TOKEN", v); }
  // A number: whole cents (x 100, rounded half away from zero). A text: the
  // cents text as given, blanks trimmed.
  void Amount(const Decimal& amount);
  void Amount(const std::string& cents);
  void ReferenceNumber(const std::string& v) { AddReqField("REF", v); }
  void RefNum(const std::string& v) { AddReqField("REF", v); }
  void Transaction_Type(const std::string& v) { AddReqField("TYPE", v); }
  void Type(const std::string& v) { AddReqField("TYPE", v); }
  void SubType(const std::string& v) { AddReqField("SUBTYPE", v); }
  void CVV2(const std::string& v) { AddReqField("CVV2", v); }
  void AuthorizationNumber(const std::string& v) { AddReqField("AUTH", v); }
  void AuthNum(const std::string& v) { AddReqField("AUTH", v); }
  // "TAG=value" (a leading "&" dropped) adds one tag; a text without "="
  // names no tag and adds the tag "x" with an empty value.
  void AddToTransaction(const std::string& text);

  void AddReqField(const std::string& tag, const std::string& value);
  // A new request: empty records, the settings read again.
  void ResetSSL();
  // Sends the request and fills the reply record.
  void SSLConnection();

  std::string Transaction_Results() const { return oResp.GetTVString(); }
  std::string ErrorNumber() const;
  bool IsApproved() const;
  int Approved() const { return IsApproved() ? 1 : 0; }
  std::string ReturnedAuthNumber() const { return oResp.GetValue("AUTH"); }
  std::string ResultText() const;
  std::string GetRespField(const std::string& tag, const std::string& def = "") const;

  // The last request went out (in part or whole) and no reply came: the
  // gateway may have acted on it. Never send it again; verify.
  bool ResultUnknown() const { return unknown_; }
  // The host that took the last request ("" when none did).
  const std::string& HostUsed() const { return hostUsed_; }
  // The request with its card data masked.
  std::string RequestForLog() const { return GATEWAYMASKED(oReq); }

 private:
  GatewayConfig cfg_;
  std::string testHost_;
  bool unknown_ = false;
  std::string hostUsed_;
};

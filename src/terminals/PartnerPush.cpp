/*
 * Sends a terminal's gateway credentials to the partner platform named by its PLATFORM setting.
 * GATEPUSHTERMID checks permission and dispatches by platform code. It goes either to WebhookPush,
 * which asks the operator first and posts without a key, or to SpordlePush, which posts with a
 * sealed API key. Both paths need the reporting merchant to be found and an https endpoint from
 * the common settings. After that they build the JSON body, send it through HTTPAPIREQUEST and
 * judge the reply. Every sent attempt is audited on the merchant with secrets masked, and failures
 * also go to the error log.
 */
#include "terminals/PartnerPush.h"

#include <nlohmann/json.hpp>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Value.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchantCls.h"
#include "shell/ErrorSys.h"
#include "shell/Permission.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"
#include "terminals/GatewayTerm.h"
#include "shell/SettingsKnown.h"

namespace {

using OJson = nlohmann::ordered_json;

// ForAudit cuts a reply to this many characters for messages, audits and the error log.
constexpr size_t kReplyInAudit = 1000;  // a partner's error page can be long

bool IsHttps(const std::string& url) {
  return UpperAscii(url.substr(0, 8)) == "HTTPS://";
}

std::string Platform(TerminalInfo& t) {
  // Compared exactly by the callers, so a lowercase platform code matches nothing.
  return t.GetSetting("PLATFORM", "None");
}

void Say(const std::string& title, const std::string& text,
         MsgKind kind = MsgKind::Info) {
  OPERATOR().Message(kind, title, text);
}

// An endpoint the push may call: https only (the call refuses anything else
// as well, but the operator should hear which setting is wrong).
bool UsableEndpoint(const std::string& url, const std::string& setting, const std::string& title) {
  // Two messages: an empty setting asks for an entry, and any other non-https value asks for a
  // correction.
  if (IsHttps(url)) return true;
  Say(title,
      url.empty() ? "The partner's address is not set up (common setting " + setting +
                        "): enter it in " + SETTWINDOW(setting)
                  : "The partner's address must start with https:// (common setting " + setting +
                        "): correct it in " + SETTWINDOW(setting),
      MsgKind::Exclamation);
  return false;
}

// Masked before it is cut: a cut through an echoed password would leave its
// first characters unmasked.
std::string ForAudit(const std::string& reply, const std::vector<std::string>& secrets) {
  return UTF8LEFT(PUSHMASK(reply, secrets), kReplyInAudit);
}

// Why a push failed, for the error log: the HTTP status of a reply, or
// curl's reason when none came. The audit keeps the partner's reply alone.
void LogFailedPush(const std::string& partner, const std::string& url, const HttpApiResult& reply,
                   const std::vector<std::string>& secrets) {
  ErrorInfo e;
  e.severity = ES_WARNING;
  e.subSystem = "PUSH";
  e.operation = url;
  // With a reply only its HTTP status is logged, because the body goes to the audit. Without one,
  // curl's error text (or "no answer") is masked and cut first.
  e.description = "Credential push to " + partner + " failed: " +
                  (reply.ran ? "HTTP " + std::to_string(reply.status)
                             : ForAudit(reply.error.empty() ? "no answer" : reply.error, secrets));
  ERRORLOGWRITE(e);
}

// The reporting merchant the push names; nullptr (and told) when unknown.
MerchantRef Merchant(TerminalInfo& t, const std::string& title) {
  // The ID is trimmed for the lookup, but the message shows it as stored.
  MerchantRef m = MERCHANT(ALLTRIM(t.RepMerchID));
  if (!m)
    Say(title, "The reporting merchant " + t.RepMerchID + " cannot be found", MsgKind::Stop);
  return m;
}

void WebhookPush(TerminalInfo& t, bool sportNinja) {
  const std::string name = sportNinja ? "SportNinja" : "Kreezee";
  const std::string postTitle = "Post to " + name, pushTitle = "Push to " + name;
  MerchantRef m = Merchant(t, postTitle);
  if (!m) return;
  const std::string partner = m->IntPartnerID();
  // A partner ID of only spaces is also refused.
  if (ALLTRIM(partner).empty()) {
    Say(postTitle, "Integrated Partner ID is missing\r\nCannot post");
    return;
  }
  // The operator confirms before the endpoint is checked, so a missing URL is reported only after
  // this question.
  if (!OPERATOR().YesNo(pushTitle, "Are you sure you want to push this terminal to " + name + "?",
                        false))
    return;
  // Every handler other than TESTHOST, compared trimmed and without case, sends livemode true.
  const bool live = UpperAscii(ALLTRIM(t.Handler)) != "TESTHOST";
  const std::string password = t.GetSetting("PASSWORD", "");
  const std::string merchId = ALLTRIM(t.RepMerchID);
  const std::string body =
      sportNinja ? PUSHSPORTNINJABODY(live, merchId, t.TerminalID, password, partner)
                 : PUSHKREEZEEBODY(live, merchId, t.TerminalID, password, partner,
                                   PUSHKREEZEETYPE(CDATABASE));
  // The partner's name followed by DevWebhookURL in DEBUGMODE, otherwise by WebhookURL.
  const std::string setting = std::string(sportNinja ? "SportNinja" : "Kreezee") +
                              (DEBUGMODE ? "DevWebhookURL" : "WebhookURL");
  const std::string url = ALLTRIM(SETTLOADCOMMON(setting, Value("")).Text());
  if (!UsableEndpoint(url, setting, postTitle)) return;

  OPERATOR().Wait(std::string("Sending gateway credentials to ") +
                  (sportNinja ? "SportNinja" : "Kreeze"));
  HttpApiResult reply = HTTPAPIREQUEST(url, body, "application/json");
  OPERATOR().Wait("");
  const bool ok = PUSHWEBHOOKOK(reply);
  // Only the password is masked in this path; there is no API key.
  const std::vector<std::string> secrets = {password};
  const std::string shown = ForAudit(reply.body, secrets);
  std::string audit;
  if (ok) {
    Say("Webhook Success", "Webhook sent RESP:\r\n" + shown);
    audit = sportNinja ? "Webhook sent" : "\r\nWebhook Sent: ";
  } else {
    Say("Webhook Error", "Webhook failed to send", MsgKind::Exclamation);
    audit = sportNinja ? "Webhook failed to send" : "\r\nWebhook Failed: ";
  }
  if (!ok) LogFailedPush(name, url, reply, secrets);
  // The audit shows a fixed mask instead of the password, and the reply is the masked, cut one.
  audit += "\r\nTerminal ID: " + t.TerminalID + "\r\nPassword: xxxxxxxx" +
           "\r\nPartners ID: " + partner + "\r\nWebhook URL: " + url +
           "\r\nWebhook Response: " + shown;
  MERCHADDAUDIT(merchId, audit);
}

void SpordlePush(TerminalInfo& t, const std::string& code, bool testMode) {
  const std::string title = "Push Credentials";
  std::string P = code, url, keySetting, urlSetting;
  const bool testOnly = t.IsTestOnly();
  // A test push, or a test-only terminal, goes to the test endpoint and key whatever the platform
  // code is, and names that fixed code in the body and messages.
  if (testMode || testOnly) {
    P = "SPORDLE";
    urlSetting = "SpordleTestWebhookURL";
    keySetting = "SpordleTestApiKey";
  } else if (P.rfind("HCR", 0) != 0) {
    Say(title, "Pushing to Spordle is not yet supported in production.");
    return;
  } else {
    urlSetting = "HCRWebhookURL";
    keySetting = "HCRApiKey";
  }
  MerchantRef m = Merchant(t, title);
  if (!m) return;
  url = ALLTRIM(SETTLOADCOMMON(urlSetting, Value("")).Text());
  if (!UsableEndpoint(url, urlSetting, title)) return;
  // The key is kept sealed; one this workstation cannot open is not sent.
  const std::optional<std::string> storedKey = SETTLOADSEALED(keySetting, true);
  // Reaching here with nullopt means the sealed key could not be opened here, which is told apart
  // from a key that opens but is blank.
  if (!storedKey) {
    Say(title, "The partner's API key (common setting " + keySetting +
                   ") cannot be read on this workstation",
        MsgKind::Exclamation);
    return;
  }
  const std::string key = ALLTRIM(*storedKey);
  if (key.empty()) {
    Say(title,
        "The partner's API key is not set up (common setting " + keySetting + "): enter it in " +
            SETTWINDOW(keySetting),
        MsgKind::Exclamation);
    return;
  }
  const std::string password = t.GetSetting("PASSWORD", "");
  const std::string body =
      PUSHSPORDLEBODY(m->Name(), ALLTRIM(t.RepMerchID), m->PlatOrgID(), m->PartnerID(),
                      t.TerminalID, password, P, t.Active);
  OPERATOR().Wait("Sending gateway credentials to Spordle");
  // The key travels only in the X-Api-Key header, never in the body.
  HttpApiResult reply = HTTPAPIREQUEST(url, body, "application/json", "", "",
                                       {"X-Api-Key: " + key});
  OPERATOR().Wait("");
  std::string message;
  // The same message is both audited and shown, so its failure text is masked for both the
  // password and the key.
  if (PUSHSPORDLEOK(reply)) {
    message = "Pushed " + std::string(testOnly ? "test " : "live") + " credentials for " +
              t.TerminalID + " to " + P;
  } else {
    message = "Failed credential push to " + P + " " + ForAudit(reply.body, {password, key});
    LogFailedPush(P, url, reply, {password, key});
  }
  MERCHADDAUDIT(ALLTRIM(t.RepMerchID), message);
  Say(title, message);
}

}  // namespace

// ---- Plain pieces -----------------------------------------------------------------------

std::string PUSHKREEZEEBODY(bool live, const std::string& merchId, const std::string& tid,
                            const std::string& password, const std::string& orgId,
                            const std::string& type) {
  // ordered_json keeps keys in insertion order, so the body lists them exactly as assigned.
  OJson j;
  j["livemode"] = live;
  j["quillmontId"] = merchId;
  j["terminalId"] = tid;
  j["password"] = password;
  j["organizationId"] = orgId;
  j["type"] = type;
  return j.dump();
}

std::string PUSHSPORTNINJABODY(bool live, const std::string& merchId, const std::string& tid,
                               const std::string& password, const std::string& accountId) {
  OJson j;
  j["livemode"] = live;
  j["quillmont_merchant_id"] = merchId;
  j["quillmont_term_id"] = tid;
  j["quillmont_term_password"] = password;
  j["account_id"] = accountId;
  j["quillmont_account_status"] = "completed";
  return j.dump();
}

std::string PUSHSPORDLEBODY(const std::string& orgName, const std::string& merchId,
                            const std::string& orgId, const std::string& partnerId,
                            const std::string& tid, const std::string& password,
                            const std::string& platform, bool active) {
  OJson j;
  j["orgName"] = orgName;
  j["merchID"] = merchId;
  j["orgID"] = orgId;
  j["partnerID"] = partnerId;
  j["termID"] = tid;
  j["password"] = password;
  j["platform"] = platform;
  j["status"] = active ? "active" : "disabled";
  // Names typed in another code page must not stop the push: bad bytes are replaced.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A 2xx reply with any non-blank body succeeds unless it is a JSON object with a boolean false
// "status" or "success". Plain text "OK" succeeds, {"status":false} fails, and {"status":"false"}
// succeeds because a string is not checked.
bool PUSHWEBHOOKOK(const HttpApiResult& reply) {
  if (!reply.ran || reply.status < 200 || reply.status > 299) return false;
  if (ALLTRIM(reply.body).empty()) return false;
  // Without exceptions, a body that is not JSON parses to a discarded value, which is not an
  // object.
  OJson j = OJson::parse(reply.body, nullptr, false);
  if (j.is_object()) {
    for (const char* flag : {"status", "success"}) {
      auto it = j.find(flag);
      if (it != j.end() && it->is_boolean() && !it->get<bool>()) return false;
    }
  }
  return true;
}

bool PUSHSPORDLEOK(const HttpApiResult& reply) {
  // Stricter than the webhook check: the body must be a JSON object with "status" exactly true, so
  // {"status":"ok"} or plain text fails even with a 2xx status.
  if (!reply.ran || reply.status < 200 || reply.status > 299) return false;
  OJson j = OJson::parse(reply.body, nullptr, false);
  if (!j.is_object()) return false;
  auto it = j.find("status");
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string PUSHMASK(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    // An empty secret would match at every position, so it is skipped.
    if (s.empty()) continue;
    // The search resumes after the 8-character mask, never inside it. "a=abc;abc" with secret
    // "abc" becomes "a=xxxxxxxx;xxxxxxxx" whatever the secret's length.
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 8))
      text.replace(at, s.size(), "xxxxxxxx");
  }
  return text;
}

std::string PUSHKREEZEETYPE(const std::string& companyDb) {
  const std::string us = ALLTRIM(SETTLOAD("Kreezee US Database", Value("zizodidirira")).Text());
  // Trimmed, case-insensitive equality with the setting picks the first label, and every other
  // database gets the second.
  return UpperAscii(ALLTRIM(companyDb)) == UpperAscii(us) ? "quillmont-us" : "quillmont-ca";
}

// ---- Entry points -----------------------------------------------------------------------

bool GATECANPUSH(TerminalInfo& terminal) {
  const std::string p = Platform(terminal);
  return p == "KREEZEE" || p == "SPORTNINJA" || p == "SPORDEV" || p == "HCR3" || p == "SPORDLE";
}

void GATEPUSHTERMID(TerminalInfo& terminal) {
  // Checked here too: the merchant editor calls this without the menu.
  if (!CHECKPERMISSION("G", true)) return;
  // Dispatch: the two webhook codes go to WebhookPush, SPORDEV pushes in test mode, and the
  // remaining key-based codes push live. Email platforms are told they are unsupported, and
  // anything else is reported with its code.
  const std::string p = Platform(terminal);
  if (p == "KREEZEE") return WebhookPush(terminal, false);
  if (p == "SPORTNINJA") return WebhookPush(terminal, true);
  if (p == "SPORDEV") return SpordlePush(terminal, p, true);
  if (p == "HCR3" || p == "HCR" || p == "SPORDLE") return SpordlePush(terminal, p, false);
  if (p == "POWERUP" || p == "RAMP") {
    Say("Push Credentials", "Email push not yet supported ");
    return;
  }
  Say("Push Credentials", "Platform not supported\r\n" + p);
}

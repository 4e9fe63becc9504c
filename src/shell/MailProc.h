#pragma once
// The e-mail queue. The program never talks to a mail server: every mail is
// one row of the company's `MailOut` table, which a separate mail service
// sends and marks.
#include <functional>
#include <optional>
#include <string>

#include "common/Decimal.h"
#include "common/TagValueCls.h"

// ---- Merchant data ----------------------------------------------------------
// The merchant record lives above this layer; it registers a lookup here so
// that mails, users and tasks can reach a merchant's contact data.
struct MerchantContact {
  std::string email;
  std::string name;        // DBA name
  std::string contact;     // contact person
  std::string dealerName;  // name of the merchant's dealer
  std::string lang;        // "E" or "F"
};
using MerchantContactSource = std::function<std::optional<MerchantContact>(const std::string&)>;
// nullptr removes the source.
void MAILSETMERCHANTSOURCE(MerchantContactSource source);
bool MAILHASMERCHANTSOURCE();
// nullopt when no source is installed or the merchant does not exist.
std::optional<MerchantContact> MAILMERCHANTCONTACT(const std::string& merchId);

// ---- Queueing ------------------------------------------------------------------

struct MailOptions {
  // A mail about a failure (error mails, the activity log's error mails): it
  // never honours an override block and never raises a further error mail.
  bool errorMail = false;
  // The body carries a credential (a password link): when the recipient is
  // refused the administrator is told, but the body is not forwarded.
  bool credential = false;
  // Take recipient and subject as given, whatever the body's override block
  // says (re-sending a stored mail, whose row already holds the final ones).
  bool ignoreOverride = false;
  // Receives the id of the queued row.
  Decimal* queuedId = nullptr;
  // Receives whether a refused recipient was reported to the administrator
  // (whose error mail carries the body, unless it holds a credential).
  bool* refusalReported = nullptr;
};

// Queues one mail. A body that begins with an override block
// "<!--MAIL To=...&Subject=...-->" takes its recipient and subject from it.
// An invalid recipient is shown to the operator, reported to the
// administrator and never reaches the queue. False when nothing was queued.
bool MAILSEND(const std::string& recipient, const std::string& subject,
              const std::string& body = "", const std::string& merchId = "", bool html = false,
              const MailOptions& options = {});
// MAILSEND to the merchant's e-mail address, tagged with the merchant ID.
bool MERCHSENDMAIL(const std::string& merchId, const std::string& subject, const std::string& body,
                   bool html = false);

// True when the trimmed address matches the address rule; otherwise, unless
// quiet, the operator is told.
bool MAILCHECKADRS(const std::string& address, bool quiet = false);

// The TagValue of the override block, which is honoured only at the very
// start of a body (leading white space aside): the template engine puts it
// there, while text that data brings into a body can never take that place.
// Empty when there is none.
TagValue MAILEXTRACTDATA(const std::string& body);

// ---- Viewing a queued mail -----------------------------------------------------

struct MailRecord {
  Decimal id;
  std::string recip, subject, body, merchId;
  std::string dateTime;  // 14-character date-time
  bool html = false;
  bool sent = false;
  int numErrors = 0;
};
std::optional<MailRecord> MAILREAD(const Decimal& id);
// The viewer's first line: "To: [MERCHID] recip   <sent time | queue state>".
std::string MAILVIEWHEADER(const MailRecord& mail, const std::string& merchId);
// "Re-send" of a sent mail: asks whether to change the recipient, queues the
// mail again and tells the operator. True when it was queued.
bool MAILRESEND(const MailRecord& mail, const std::string& merchId);
// "Remove": deletes the row only while it is still unsent, so that a mail
// the service is sending is never deleted. True when a row was deleted.
bool MAILREMOVE(const Decimal& id);

// The window that shows a mail belongs to the window layer; it registers
// here. It gets the mail, the merchant ID to show, and returns true when the
// mail was queued again or removed.
using MailViewer = std::function<bool(const MailRecord&, const std::string& merchId)>;
void MAILSETVIEWER(MailViewer viewer);
// Shows the mail (without a registered viewer: as read-only text). True when
// the mail was queued again or removed.
bool MAILVIEWBYID(const Decimal& id, const std::string& merchId = "");

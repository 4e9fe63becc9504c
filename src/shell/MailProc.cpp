#include "shell/MailProc.h"

#include <cctype>
#include <regex>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLBound.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"

namespace {

MerchantContactSource& MerchantSource() {
  static MerchantContactSource source;
  return source;
}

MailViewer& Viewer() {
  static MailViewer viewer;
  return viewer;
}

// Set while an error mail is being raised: a mail queued meanwhile is itself
// an error mail, so an invalid "Admin Email" cannot start an endless chain.
int g_errorMailDepth = 0;

struct ErrorMailScope {
  ErrorMailScope() { ++g_errorMailDepth; }
  ~ErrorMailScope() { --g_errorMailDepth; }
  ErrorMailScope(const ErrorMailScope&) = delete;
  ErrorMailScope& operator=(const ErrorMailScope&) = delete;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Tells the administrator about a mail that was refused for its recipient;
// true when that error mail was queued.
bool ReportInvalidRecipient(const std::string& recip, const std::string& subject,
                            const std::string& body, const std::string& merchId, bool credential) {
  std::string text = "Error sending email: Invalid Email Address\r\n\r\n";
  text += "Recip: " + recip + "\r\n";
  text += "Subject: " + subject + "\r\n";
  if (!merchId.empty()) {
    auto m = MAILMERCHANTCONTACT(merchId);
    text += "Merchant: " + merchId + " - " + (m ? m->name : std::string()) + "\r\n";
  }
  // A password link must not travel to anybody but its owner.
  text += "Body: \r\n" +
          (credential ? std::string("[not included: the message carries a password link]") : body) +
          "\r\n\r\n";
  ErrorMailScope guard;
  return ERRORSENDMAIL("Error Sending Email", text);
}

}  // namespace

// ---- Merchant data -------------------------------------------------------------

void MAILSETMERCHANTSOURCE(MerchantContactSource source) {
  MerchantSource() = std::move(source);
}

bool MAILHASMERCHANTSOURCE() {
  return static_cast<bool>(MerchantSource());
}

std::optional<MerchantContact> MAILMERCHANTCONTACT(const std::string& merchId) {
  if (!MerchantSource() || ALLTRIM(merchId).empty()) return std::nullopt;
  return MerchantSource()(merchId);
}

// ---- Queueing ----------------------------------------------------------------------

TagValue MAILEXTRACTDATA(const std::string& body) {
  static constexpr std::string_view kOpen = "<!--MAIL";
  size_t p = 0;
  while (p < body.size() && IsSpace(body[p])) ++p;
  if (body.size() - p < kOpen.size() + 1) return {};
  if (UpperAscii(std::string_view(body).substr(p, kOpen.size())) != kOpen) return {};
  p += kOpen.size();
  if (!IsSpace(body[p])) return {};  // "<!--MAILBOX" is no block
  ++p;
  size_t end = body.find("-->", p);
  if (end == std::string::npos) return {};
  std::string content = body.substr(p, end - p);
  size_t a = 0, b = content.size();
  while (a < b && IsSpace(content[a])) ++a;
  while (b > a && IsSpace(content[b - 1])) --b;
  return TagValue(std::string_view(content).substr(a, b - a));
}

bool MAILCHECKADRS(const std::string& address, bool quiet) {
  // regex_match must cover the whole text: unlike PCRE's "$", nothing may
  // follow the top-level domain, not even a line break.
  static const std::regex rule("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}");
  // `Recip` holds 255 characters, so a longer address could never be queued;
  // it is refused before the match, whose recursion grows with the text and
  // overflows the stack on a pasted text of some ten thousand characters.
  constexpr size_t kRecipMax = 255;
  const std::string trimmed = ALLTRIM(address);
  if (trimmed.size() <= kRecipMax && std::regex_match(trimmed, rule)) return true;
  if (!quiet)
    OPERATOR().Message(MsgKind::Stop, "Check Email Address",
                       address + "\r\nis not a valid email address");
  return false;
}

bool MAILSEND(const std::string& recipient, const std::string& subject, const std::string& body,
              const std::string& merchId, bool html, const MailOptions& options) {
  const bool errorMail = options.errorMail || g_errorMailDepth > 0;
  std::string to = recipient;
  std::string subj = subject;
  if (!errorMail && !options.ignoreOverride) {
    TagValue block = MAILEXTRACTDATA(body);
    if (!block.Get("To").empty()) to = block.Get("To");
    if (!block.Get("Subject").empty()) subj = block.Get("Subject");
  }
  if (options.refusalReported) *options.refusalReported = false;
  if (!MAILCHECKADRS(to)) {
    // An error mail that cannot be queued is only shown (the box above):
    // reporting it by mail again could never end.
    if (!errorMail) {
      bool reported = ReportInvalidRecipient(to, subj, body, merchId, options.credential);
      if (options.refusalReported) *options.refusalReported = reported;
    }
    return false;
  }
  to = ALLTRIM(to);
  // Bound, not written into the statement: a body is often a whole HTML
  // report, and a password mail's text stays out of the query log.
  static SQLBound insert(
      "INSERT INTO MailOut (MerchID, Recip, Subject, Body, Html, Sent, NumErrors, DateTime) "
      "VALUES (?, ?, ?, ?, ?, false, 0, ?)");
  bool ok = insert.Execute(
      Array{Value(merchId), Value(to), Value(subj), Value(body), Value(html), Value(DTTOSQL(DTNOW()))});
  if (!ok) {
    OPERATOR().Message(MsgKind::Stop, "MySQL ERROR", OSERVER->Error());
    return false;
  }
  if (options.queuedId) *options.queuedId = SQLLASTAUTOINC();
  return true;
}

bool MERCHSENDMAIL(const std::string& merchId, const std::string& subject, const std::string& body,
                   bool html) {
  if (!MAILHASMERCHANTSOURCE()) {
    OPERATOR().Message(MsgKind::Stop, "Send Email",
                       "Merchant e-mail addresses are not available yet");
    return false;
  }
  auto m = MAILMERCHANTCONTACT(merchId);
  return MAILSEND(m ? m->email : std::string(), subject, body, merchId, html);
}

// ---- Viewing -------------------------------------------------------------------------

std::optional<MailRecord> MAILREAD(const Decimal& id) {
  MapRef row = SQLGETHASH(
      "SELECT id, Recip, Subject, Body, DateTime, MerchID, Html, Sent, NumErrors FROM MailOut "
      "WHERE id = %1",
      id);
  if (!row || row->Empty()) return std::nullopt;
  MailRecord m;
  m.id = row->Get("id").Number();
  m.recip = row->Get("Recip").Text();
  m.subject = row->Get("Subject").Text();
  m.body = row->Get("Body").Text();
  m.dateTime = SQLTODT(row->Get("DateTime").Text());
  m.merchId = ALLTRIM(row->Get("MerchID").Text());
  m.html = row->Get("Html").Logical();
  m.sent = row->Get("Sent").Logical();
  m.numErrors = static_cast<int>(row->Get("NumErrors").Number().ToInt64());
  return m;
}

std::string MAILVIEWHEADER(const MailRecord& mail, const std::string& merchId) {
  std::string line = "To: ";
  if (!merchId.empty()) line += "[" + merchId + "] ";
  line += mail.recip + "   ";
  if (mail.sent) {
    line += DTTOSQL(mail.dateTime);
  } else {
    line += "In email cue ... ";
    if (mail.numErrors > 0) line += std::to_string(mail.numErrors) + " errors";
  }
  return line;
}

bool MAILRESEND(const MailRecord& mail, const std::string& merchId) {
  if (!mail.sent) return false;  // an unsent mail is still in the queue
  std::string to = mail.recip;
  if (OPERATOR().YesNo("Re-send Email",
                       "Would you like to change the recipient?\r\n\r\n" + mail.recip, true)) {
    auto merchant = MAILMERCHANTCONTACT(merchId);
    auto answer = OPERATOR().Input("Re-send Email", "Send a copy of this email to",
                                   merchant ? merchant->email : std::string());
    if (!answer || ALLTRIM(*answer).empty()) return false;
    to = ALLTRIM(*answer);
  }
  // The stored row already holds the final recipient and subject.
  MailOptions options;
  options.ignoreOverride = true;
  if (!MAILSEND(to, mail.subject, mail.body, merchId, mail.html, options)) return false;
  OPERATOR().Message(MsgKind::Info, "Resend email",
                     "This email message has been queued to be sent again");
  return true;
}

bool MAILREMOVE(const Decimal& id) {
  if (!OSERVER->Execute(SQLSUBSTITUTE("DELETE FROM MailOut WHERE id = %1 AND Sent = 0", id))) {
    OPERATOR().Message(MsgKind::Stop, "MySQL ERROR", OSERVER->Error());
    return false;
  }
  return OSERVER->AffectedRows() > 0;
}

void MAILSETVIEWER(MailViewer viewer) {
  Viewer() = std::move(viewer);
}

bool MAILVIEWBYID(const Decimal& id, const std::string& merchId) {
  auto mail = MAILREAD(id);
  if (!mail) {
    OPERATOR().Message(MsgKind::Stop, "View Email Message",
                       "The email was not located in the database");
    return false;
  }
  std::string merch = merchId.empty() ? mail->merchId : merchId;
  if (Viewer()) return Viewer()(*mail, merch);
  OPERATOR().ShowText(
      "View Email", MAILVIEWHEADER(*mail, merch) + "\r\n" + mail->subject + "\r\n\r\n" + mail->body,
      false);
  return false;
}

/*
 * Builds, masks, stores, lists and exports merchant audit descriptions. MERCHADDAUDIT masks the
 * caller's text and heads it with the time and user through MERCHAUDITTEXT. It then inserts the
 * row. On failure it writes the redacted, masked statement and error to "SQLError.txt" and tells
 * the operator. MERCHAUDITLIST reads the descriptions newest first, and MERCHAUDITEXPORT writes
 * them, masked again, to a file.
 */
#include "merchants/MerchAudit.h"

#include <array>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

std::string MERCHAUDITTEXT(const std::string& dt, const std::string& user,
                           const std::string& text) {
  std::string body = text;
  // Only one leading CR LF is removed, then the leading blanks.
  if (body.rfind("\r\n", 0) == 0) body.erase(0, 2);
  size_t i = body.find_first_not_of(' ');
  body = i == std::string::npos ? std::string() : body.substr(i);
  // Fourteen characters in YYYYMMDDhhmmss form become "YYYY-MM-DD hh:mm:ss". A shorter `dt` is
  // used as it stands.
  std::string head = dt.size() >= 14
                         ? dt.substr(0, 4) + "-" + dt.substr(4, 2) + "-" + dt.substr(6, 2) + " " +
                               dt.substr(8, 2) + ":" + dt.substr(10, 2) + ":" + dt.substr(12, 2)
                         : dt;
  return head + " " + user + "\r\n  " + body;
}

namespace {

// "123456789" gives "******789", and a value of 3 characters or fewer becomes all stars. Masking
// "******789" again leaves it unchanged.
std::string MaskValue(const std::string& v) {
  if (v.size() <= 3) return std::string(v.size(), '*');
  return std::string(v.size() - 3, '*') + v.substr(v.size() - 3);
}

bool StartsNoCase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) !=
        std::toupper(static_cast<unsigned char>(p[i])))
      return false;
  return true;
}

// Matches a line whose first non-blank text starts with a field name and " : OLD=", in any case.
// The 7 in `oldAt` is the length of " : OLD=". The value up to " NEW=" and the value after it are
// masked separately; with no " NEW=", the rest of the line is masked.
std::string MaskLine(const std::string& line) {
  static const std::array<std::string_view, 4> names{"BANKACCT", "BANKTRANSIT", "BANKINST",
                                                     "FUNDINGACCT"};
  size_t lead = line.find_first_not_of(' ');
  if (lead == std::string::npos) return line;
  std::string_view rest(line);
  rest.remove_prefix(lead);
  for (auto n : names) {
    if (!StartsNoCase(rest, std::string(n) + " : OLD=")) continue;
    size_t oldAt = lead + n.size() + 7;
    size_t newAt = line.find(" NEW=", oldAt);
    if (newAt == std::string::npos) return line.substr(0, oldAt) + MaskValue(line.substr(oldAt));
    return line.substr(0, oldAt) + MaskValue(line.substr(oldAt, newAt - oldAt)) +
           " NEW=" + MaskValue(line.substr(newAt + 5));
  }
  return line;
}

}  // namespace

std::string MERCHAUDITMASK(const std::string& text) {
  std::string out;
  size_t pos = 0;
  // The `<=` gives an empty text, or the empty tail after a final newline, one pass. The CR is
  // held out of masking and put back, so line ends are kept.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    out += MaskLine(line);
    if (cr) out += '\r';
    if (end == std::string::npos) break;
    out += '\n';
    pos = end + 1;
  }
  // SCRUBSTRING runs over the whole text after the line masking.
  return SCRUBSTRING(out);
}

bool MERCHADDAUDIT(const std::string& merchId, const std::string& text,
                   const std::source_location& caller) {
  // One DTNOW reading feeds both the DateTime column and the description's head.
  std::string dt = DTNOW();
  std::string when = dt.substr(0, 4) + "-" + dt.substr(4, 2) + "-" + dt.substr(6, 2) + " " +
                     dt.substr(8, 2) + ":" + dt.substr(10, 2) + ":" + dt.substr(12, 2);
  // Callers' texts (a one-time charge's description, the boarding service's
  // lines) may hold a card number or an account: stored masked, as the
  // save's own lines are. Masking is idempotent, so those pass unchanged.
  std::string stmt = SQLSUBSTITUTE(
      "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES (%1,%2,%3,%4)", when,
      merchId, CUSER, MERCHAUDITTEXT(dt, CUSER, MERCHAUDITMASK(text)));
  // With no connection the insert is not tried and the failure path runs. `caller` goes to the
  // query logs.
  if (OSERVER && OSERVER->Execute(stmt, std::source_location::current(), caller)) return true;
  std::string err = OSERVER ? OSERVER->Error() : std::string("No connection to server");
  // The statement carries bank details of the change lines: never in clear outside the database.
  std::string shown = MERCHAUDITMASK(SQLREDACT(stmt));
  MEMOWRIT(CPROGRAMFOLDER + "SQLError.txt",
           shown + "\r\n" + MERCHAUDITMASK(SQLREDACTERROR(err, stmt)));
  OPERATOR().Message(MsgKind::Stop, "", "Cannot add audit history\r\n" + shown);
  return false;
}

Array MERCHAUDITLIST(const std::string& merchId, int limit) {
  std::string sql =
      "SELECT Description FROM MerchAudit WHERE MerchID=%1 ORDER BY `DateTime` DESC, id DESC";
  // The limit is an int, so only digits are added to the SQL.
  if (limit > 0) sql += " LIMIT " + std::to_string(limit);
  return SQLGETLIST(sql, merchId);
}

std::string MERCHAUDITEXPORT(const std::string& merchId, const std::string& name) {
  std::string text = merchId + " " + name + " - Audit Trail\r\n\r\n";
  // A non-text description becomes an empty entry.
  for (const Value& d : MERCHAUDITLIST(merchId))
    text += (d.IsText() ? d.Text() : std::string()) + "\r\n\r\n";
  // Only letters and digits of the ID reach the file name.
  std::string safe;
  for (char c : merchId)
    if (std::isalnum(static_cast<unsigned char>(c))) safe += c;
  std::string path = CPROGRAMFOLDER + safe + "_Audit.txt";
  // The text is masked again before writing; a failed write gives "".
  return MEMOWRIT(path, MERCHAUDITMASK(text)) ? path : std::string();
}

/*
 * Checks and allocates merchant IDs, inserts the minimal merchant row, and runs the "New" dialog.
 * MEADDMERCH collects DBA, dealer and status, and takes either a typed ID or the dealer's prefix.
 * After the operator confirms, it calls MERCHADDROW for a typed ID or MERCHADDNEXT for an
 * automatic one. MERCHADDNEXT repeats MERCHNEXTID and MERCHADDROW while the result is Exists.
 * MERCHADDROW checks the ID's form, then the database, then inserts. When the insert is refused,
 * it looks again whether the ID now exists.
 */
#include "merchants/MerchAdd.h"

#include <vector>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerFunc.h"

namespace {

constexpr const char* kAddTitle = "Add Merchant";
// Retries when other workstations keep taking the number just computed.
constexpr int kAllocAttempts = 20;

// An empty string passes, so callers check the length first.
bool UpperAlnum(const std::string& s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string NoNumberText(const std::string& prefix) {
  return "No merchant numbers are left for prefix " + prefix + ": " + prefix +
         "9999 is already used";
}

}  // namespace

// Lower-case letters fail, so typed IDs go through MERCHIDNORMALIZE first.
bool MERCHIDVALID(const std::string& merchId) {
  return merchId.size() == 8 && UpperAlnum(merchId);
}

std::string MERCHIDNORMALIZE(const std::string& typed) {
  return UpperAscii(ALPHANUMONLY(typed));
}

bool MERCHIDUSED(const std::string& merchId) {
  // Counts rows with this ID; any count above 0 means used.
  return SQLGETVALUE("SELECT COUNT(*) FROM merchant WHERE MerchID=%1", Value(0), merchId).Number() >
         Decimal(0);
}

bool MERCHPREFIXVALID(const std::string& prefix) {
  return prefix.size() == 4 && UpperAlnum(prefix);
}

int MERCHNEXTNUMBER(const std::string& prefix) {
  // Only IDs whose characters 5 to 8 are all digits count, so "AB12X123" is ignored. The prefix is
  // LIKE-escaped, so a "%" or "_" in it matches literally.
  Value top = SQLGETVALUE(
      "SELECT MAX(CAST(SUBSTRING(MerchID,5,4) AS UNSIGNED)) FROM merchant "
      "WHERE MerchID LIKE %1 AND SUBSTRING(MerchID,5,4) REGEXP '^[0-9]{4}$'",
      Value(), SQLLIKEESCAPE(prefix) + "%");
  // The maximum can come back as a number or as text; both become an integer.
  int64_t highest = top.IsNumber() ? top.Number().ToInt64()
                                   : Decimal::FromText(top.IsText() ? top.Text() : "").ToInt64();
  // A highest number of 41 gives 42. A highest of 9999 gives 0, which means none is left.
  return highest >= 9999 ? 0 : static_cast<int>(highest) + 1;
}

std::string MERCHNEXTID(const std::string& prefix) {
  if (!MERCHPREFIXVALID(prefix)) return "";
  int next = MERCHNEXTNUMBER(prefix);
  // Prefix "AB12" with next number 7 gives "AB120007".
  return next == 0 ? "" : prefix + STZ(Decimal(next), 4);
}

MerchAddOutcome MERCHADDROW(const std::string& merchId, const std::string& name,
                            const std::string& status, int64_t dealer) {
  MerchAddOutcome out;
  out.merchId = merchId;
  // The format is checked before any database read.
  if (!MERCHIDVALID(merchId)) {
    out.result = MerchAddResult::BadId;
    return out;
  }
  // The pre-check reports an ordinary duplicate as Exists without provoking an insert error.
  if (MERCHIDUSED(merchId)) {
    out.result = MerchAddResult::Exists;
    return out;
  }
  // A plain INSERT: an existing row is never replaced or touched.
  if (OSERVER->Execute(SQLSUBSTITUTE(
          "INSERT INTO merchant (MerchID,Name,Status,Dealer,Cargo) VALUES (%1,%2,%3,%4,'')",
          merchId, name, status, Decimal(dealer)))) {
    out.result = MerchAddResult::Added;
    return out;
  }
  out.error = OSERVER->Error();
  // Refused by the key: another workstation stored the ID since the check.
  out.result = MERCHIDUSED(merchId) ? MerchAddResult::Exists : MerchAddResult::Failed;
  return out;
}

bool MERCHADD(const std::string& merchId, const std::string& name, const std::string& status,
              std::optional<int64_t> dealer) {
  // Without a dealer, DEFAULTDEALERID supplies one.
  return MERCHADDROW(merchId, name, status, dealer ? *dealer : DEFAULTDEALERID()).Ok();
}

MerchAddOutcome MERCHADDNEXT(const std::string& prefix, const std::string& name,
                             const std::string& status, int64_t dealer) {
  MerchAddOutcome out;
  // Each pass recomputes from the current maximum, so a number taken meanwhile leads to a higher
  // one. Only Exists retries; Added, BadId and Failed return at once.
  for (int attempt = 0; attempt < kAllocAttempts; ++attempt) {
    std::string id = MERCHNEXTID(prefix);
    if (id.empty()) {
      // An empty ID means either an unusable prefix or exhausted numbers; `merchId` then holds the
      // prefix.
      out.result = MERCHPREFIXVALID(prefix) ? MerchAddResult::NoNumber : MerchAddResult::BadId;
      out.merchId = prefix;
      return out;
    }
    out = MERCHADDROW(id, name, status, dealer);
    if (out.result != MerchAddResult::Exists) return out;
  }
  // Reached only after kAllocAttempts results of Exists in a row.
  out.result = MerchAddResult::Failed;
  out.error = "No free merchant number found for prefix " + prefix;
  return out;
}

std::string MEADDMERCH(const MerchAddHooks& hooks) {
  // A refused save stops before any question is asked.
  if (hooks.saveShown && !hooks.saveShown()) return "";

  // Captions and letters are parallel: position 2, "Active (PayFac)", stores "A".
  static const std::vector<std::string> kStatusCaptions = {"Application", "Active (PayFac)",
                                                           "Class A"};
  static const std::string kStatusLetters = "NAC";
  // Each dealer entry holds its id at index 0 and its name at index 1, as read below.
  const Array dealers = DEALERLIST();
  std::vector<std::string> dealerNames;
  Array dealerChoices, statusChoices;
  for (const Value& d : dealers) {
    dealerNames.push_back(d.Arr()[1].Text());
    dealerChoices.push_back(d.Arr()[1]);
  }
  for (const auto& c : kStatusCaptions) statusChoices.push_back(Value(c));

  // The answers of the previous round are shown again when the operator comes back.
  std::string dba;
  // Positions are 1-based, matching the form's choice lists.
  int dealerPos = 1, statusPos = 1;
  bool override = false;
  for (;;) {
    FormRequest form;
    form.title = "Create New Merchant";
    form.fields = {{"DBA", Value(dba), "30", {}},
                   {"Dealer", Value(dealerPos), "", dealerChoices},
                   {"Status", Value(statusPos), "", statusChoices},
                   {"Override MerchID", Value(override), "", {}}};
    auto answer = OPERATOR().Form(form);
    if (!answer) return "";
    Array a = *answer;
    // Padding to the field count keeps a short answer from indexing past its end.
    a.resize(form.fields.size());
    dba = UTF8LEFT(ALLTRIM(FORMVALUE(form.fields[0], a[0]).Text()), 30);
    dealerPos = FORMCHOICE(FORMVALUE(form.fields[1], a[1]), dealerNames);
    statusPos = FORMCHOICE(FORMVALUE(form.fields[2], a[2]), kStatusCaptions);
    override = FORMVALUE(form.fields[3], a[3]).Logical();
    // An empty DBA ends the dialog with no merchant created.
    if (dba.empty()) return "";
    // An out-of-range dealer shows a message and reopens the form on the first dealer.
    if (dealerPos < 1 || dealerPos > static_cast<int>(dealers.size())) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, "Select the dealer of the new merchant");
      dealerPos = 1;
      continue;
    }
    // An out-of-range status falls back to the first caption without a message.
    if (statusPos < 1 || statusPos > static_cast<int>(kStatusCaptions.size())) statusPos = 1;
    const int64_t dealerId = dealers[dealerPos - 1].Arr()[0].Number().ToInt64();
    const std::string statusLetter(1, kStatusLetters[statusPos - 1]);

    std::string id, prefix;
    if (override) {
      auto typed = OPERATOR().Input("Add New Merchant", "Enter new Merchant ID (8 chars)", "");
      // Cancelling the input returns to the form with its answers kept.
      if (!typed) continue;
      id = MERCHIDNORMALIZE(*typed);
      // Normalizing drops all but letters and digits: "ab-12 345x" gives "AB12345X", which is 8
      // characters.
      if (id.size() != 8) {
        OPERATOR().Message(MsgKind::Stop, kAddTitle, "Invalid  MerchID");
        continue;
      }
      if (MERCHIDUSED(id)) {
        OPERATOR().Message(MsgKind::Stop, kAddTitle, "MerchID " + id + " is already used");
        continue;
      }
    } else {
      // A missing dealer gives an empty prefix, which fails the check that follows.
      DealerRef dealer = DEALER(dealerId);
      prefix = dealer ? UpperAscii(ALLTRIM(dealer->Prefix())) : std::string();
      if (!MERCHPREFIXVALID(prefix)) {
        OPERATOR().Message(MsgKind::Stop, kAddTitle,
                           "This dealer is not configured for merchant auto-add");
        return "";
      }
      // This ID only feeds the confirmation text; MERCHADDNEXT computes its own.
      id = MERCHNEXTID(prefix);
      if (id.empty()) {
        OPERATOR().Message(MsgKind::Stop, kAddTitle, NoNumberText(prefix));
        return "";
      }
    }

    // Declining returns to the form with its answers kept.
    if (!OPERATOR().YesNo("Add new merchant",
                          "Create new merchant\r\n\r\nMerchID : " + id + "\r\nName: " + dba +
                              "\r\nDealer: " + dealerNames[dealerPos - 1] +
                              "\r\nStatus: " + kStatusCaptions[statusPos - 1],
                          false))
      continue;

    // An automatic number is taken afresh: another workstation may have used it meanwhile.
    MerchAddOutcome out = override ? MERCHADDROW(id, dba, statusLetter, dealerId)
                                   : MERCHADDNEXT(prefix, dba, statusLetter, dealerId);
    // NoNumber can only come from the MERCHADDNEXT branch, so `prefix` is set.
    if (out.result == MerchAddResult::NoNumber) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, NoNumberText(prefix));
      return "";
    }
    // A typed ID another workstation stored since the check is a failed add
    // like any other: the operator is back at the form.
    if (!out.Ok()) {
      OPERATOR().Message(MsgKind::Stop, kAddTitle, "Merchant could not be added");
      continue;
    }
    // showNew is called only after a successful insert, with the ID actually stored.
    if (hooks.showNew) hooks.showNew(out.merchId);
    return out.merchId;
  }
}

#include "merchants/MerchEdSave.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "shell/ErrorSys.h"
#include "shell/Settings.h"

namespace {

const char* const kMM = "Merchant Maintenance";
const char* const kDataError = "Merchant Data Error";
const char* const kDeactivate = "Cannot de-activate merchant";

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

bool AnyOf(const std::string& letter, const char* letters) {
  return letter.size() == 1 && std::string(letters).find(letter[0]) != std::string::npos;
}

std::string UrlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Rules 5 to 11 on the collected record: the first failure's message is
// shown and false returned.
bool RulesPass(MerchantCls& m, const std::string& newStatus, MerchEdFacts& facts) {
  if (m.Dealer() < Decimal(1)) {
    Stop("Dealer Assignment", "The Merchant must be assigned to a Dealer");
    return false;
  }
  const std::string email = ALLTRIM(m.Email());
  if (!email.empty() && !facts.ValidEmail(email)) {
    Stop(kDataError, "Email address entered is invalid");
    return false;
  }
  const int billType = static_cast<int>(m.Plan().ToInt64());
  if (m.IsFunding() && newStatus != "A") {
    Stop(kMM, "Only merchants with Active status can be aggregate funded");
    return false;
  }
  if (m.IsFunding() && (billType == 3 || billType == 4)) {
    Stop(kMM,
         "Merchant cannot be aggregate funded and not billed for card processing\r\n"
         "Change to an appropriate billing type before allowing funding");
    return false;
  }
  if (const std::string why = MERCHEDBANKRULE(m); !why.empty()) {
    Stop(kMM, why);
    return false;
  }
  const std::string mid = ALLTRIM(m.VisaMerch());
  if (!mid.empty() && newStatus == "A" && facts.MidTaken(m.MerchID(), mid)) {
    Stop(kMM, "The Acquirer MID " + mid +
                  " is already assigned to another merchant\r\n"
                  "Active status merchants must have a unique acquirer MID");
    return false;
  }
  // The user-fee rules hold for Active merchants billed for card processing:
  // an applicant, a cancelled or an unbilled merchant (whose "UserFee" box
  // is hidden) on a customer-pay plan can still be saved.
  if (newStatus == "A" && (billType == 2 || billType == 5)) {
    const bool custPay = facts.PlanType(ALLTRIM(m.BillPlan())) == "CUSTPAY";
    if (m.AutoUserFee()) {
      if (!m.IsFunding()) {
        Stop(kMM, "Auto User Fee can only be enabled for aggregate funded merchants");
        return false;
      }
      if (!custPay && (m.CRDisc() < m.DBDisc() || m.CRTxRate() < m.DBTxRate())) {
        Stop(kMM,
             "MerchantPay rate must be equal to or greater than UserFee rate\r\n"
             "if not on a CustomerPay billing plan");
        return false;
      }
    } else if (custPay) {
      Stop(kMM, "Customer Pay bill plans require Auto User Fee to be enabled");
      return false;
    }
  }
  return true;
}

// Rule 3: a changed status. False when the change is refused.
bool StatusChangePasses(const MerchantCls& m, const std::string& oldStatus,
                        const std::string& newStatus, MerchEdFacts& facts) {
  if (oldStatus == "A" && newStatus == "N" &&
      !OPERATOR().OkCancel(kMM, "Are you sure? Changing status from Active to Application"))
    return false;
  if (newStatus == "X") {
    Stop("Cannot export merchant", "Merchant status cannot be set to exported");
    return false;
  }
  if (newStatus != "A" && facts.LiveDevices(m.MerchID())) {
    Stop(kDeactivate, "Merchant cannot be de-activated with live inventory items attached");
    return false;
  }
  if (newStatus != "A" && facts.ScheduledTasks(m.MerchID())) {
    Stop(kDeactivate, "Merchant cannot be de-activated with scheduled tasks attached");
    return false;
  }
  if (newStatus != "A" && newStatus != "C" && facts.RecurringCharges(m.MerchID())) {
    Stop(kDeactivate, "Merchant cannot be de-activated with recurring charges attached");
    return false;
  }
  return true;
}

std::string AccountKey(const MerchantCls& m) {
  return ALLTRIM(m.BankInst()) + ALLTRIM(m.BankTransit()) + ALLTRIM(m.BankAcct());
}

bool Consolidable(const MerchantCls& m) {
  const std::string key = AccountKey(m);
  return key.size() >= 16 && ISALLDIGITS(key);
}

}  // namespace

bool MerchEdSession::Begin(const std::string& merchId) {
  MerchantCls stored(merchId, true);
  if (stored.Error) return false;
  Begin(merchId, stored);
  return true;
}

void MerchEdSession::Begin(const std::string& merchId, const MerchantCls& stored) {
  id_ = merchId;
  edit = stored;
  base = stored;
  shown = {};
}

std::string MERCHEDBANKRULE(MerchantCls& m) {
  if (m.PayType() != Decimal(1)) return "";
  const std::string inst = m.BankInst(), transit = m.BankTransit(), acct = ALLTRIM(m.BankAcct());
  if ((inst + transit + acct).empty()) return "";
  std::string instDigits = NUMONLY(inst);
  const std::string transitDigits = NUMONLY(transit);
  // A Canadian institution is three digits; stored as the bank files read
  // it, "0" and the three ("002" is "0002").
  if (instDigits.size() == 3) instDigits = "0" + instDigits;
  if (instDigits.size() != 4 || instDigits[0] != '0')
    return "Invalid Institution Number on Bank Account";
  if (transitDigits.size() != 5) return "Invalid Transit Number on Bank Account";
  if (!ISALLDIGITS(acct) || acct.size() < 6 || acct.size() > 12)
    return "Invalid Account Number on Bank Account";
  // What was checked is what is stored: the bank files take these fields as digits.
  m.SetBankInst(instDigits);
  m.SetBankTransit(transitDigits);
  m.SetBankAcct(acct);
  return "";
}

std::vector<std::string> MERCHEDMIDLIST(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  auto add = [&] {
    std::string mid = MSLETTERSDIGITS(cur);
    if (!mid.empty()) out.push_back(mid);
    cur.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\r' || c == '\n' || c == '\t')
      add();
    else
      cur += c;
  }
  add();
  return out;
}

std::vector<std::string> MERCHEDSHAREDMIDS() {
  // A list, or (typed in the settings editor) a text of numbers separated
  // by commas, semicolons or blanks.
  const Value list = SETTLOAD("Shared Acquirer MIDs", Value(Array{}));
  if (list.IsArray() && !list.Arr().empty()) {
    std::vector<std::string> out;
    for (const Value& e : list.Arr())
      if (std::string mid = MSLETTERSDIGITS(e.IsText() ? e.Text() : XTOC(e)); !mid.empty())
        out.push_back(mid);
    return out;
  }
  const Value v = SETTLOAD("Shared Acquirer MIDs", Value(std::string()));
  const std::string t = v.IsText() ? v.Text() : std::string();
  if (t.starts_with("{")) return {};  // the stored form of an empty list
  return MERCHEDMIDLIST(t);
}

bool MERCHEDMERGE(MerchantCls& edit, MerchantCls& base, std::vector<std::string>* conflicts) {
  MerchantCls stored(edit.MerchID(), true);
  if (stored.Error) return false;
  MERCHMERGEROW(edit, base, stored, conflicts);
  return true;
}

std::vector<std::string> MERCHEDUNSAVED(const MerchEdSession& s, const MerchEdForm& form) {
  MerchantCls copy = s.edit;
  MSCOLLECTEDITS(copy, form, s.lists, &s.shown);
  return MERCHDIFFERENCES(copy, s.base);
}

MerchEdSaveResult MERCHEDSAVE(MerchEdSession& s, const MerchEdForm& form, MerchEdFacts& facts,
                              bool consolidateChecked) {
  MerchantCls& m = s.edit;
  // The status the merchant was shown with, not that of a refused attempt.
  const std::string oldStatus = ALLTRIM(s.base.Status());
  // A number box that holds no number refuses the save rather than storing 0.
  // It is checked before the controls are copied: a refused save shows the
  // working copy again, which must not come back with a 0 in that box. A
  // cancelled or exported profile stores nothing (below), so there it never
  // keeps the operator.
  const std::string formStatus = MSSTATUSLETTER(form.Pos("co_Status"));
  const bool readOnly = formStatus == oldStatus && (oldStatus == "S" || oldStatus == "X");
  if (const auto bad = MSBADNUMBERS(form); !bad.empty() && !readOnly) {
    Stop(kDataError, bad.front() + " must be a number");
    return MerchEdSaveResult::Refused;
  }
  // Nothing edited: nothing to check or write. A merchant stored against a
  // rule can still be passed over in the list.
  if (consolidateChecked == s.consolidate && MERCHEDUNSAVED(s, form).empty())
    return MerchEdSaveResult::Saved;
  MSCOLLECTEDITS(m, form, s.lists, &s.shown);
  const std::string newStatus = ALLTRIM(m.Status());

  if (newStatus == "U") {
    Stop(kDataError, "Status must be set correctly for this merchant");
    return MerchEdSaveResult::Refused;
  }
  if (newStatus != oldStatus) {
    if (!StatusChangePasses(m, oldStatus, newStatus, facts)) return MerchEdSaveResult::Refused;
  } else if (oldStatus == "S" || oldStatus == "X") {
    // Cancelled and exported profiles are read-only: the operator may leave,
    // and the stored values come back.
    if (!MERCHDIFFERENCES(m, s.base).empty() || consolidateChecked != s.consolidate) {
      OPERATOR().Message(MsgKind::Stop, kMM,
                         "Cancelled and exported merchant profiles cannot be edited");
      MerchantCls stored(m.MerchID(), true);
      if (!stored.Error) m = stored;
      return MerchEdSaveResult::ReadOnly;
    }
    return MerchEdSaveResult::Saved;
  }
  MSTIDYMERCHNUMBERS(m);
  if (!RulesPass(m, newStatus, facts)) return MerchEdSaveResult::Refused;

  std::vector<std::string> conflicts;
  if (!MERCHEDMERGE(m, s.base, &conflicts)) {
    Stop("Merchant Profile Update",
         "Merchant " + m.MerchID() +
             " no longer exists: it was renamed or deleted on another workstation.\r\n"
             "Your changes were not saved.");
    return MerchEdSaveResult::Refused;
  }
  if (!conflicts.empty()) {
    Stop("Merchant Profile Update", MERCHCONFLICTTEXT(m.MerchID(), conflicts));
    return MerchEdSaveResult::Refused;
  }

  if (MERCHDIFFERENCES(m, s.base).empty() && consolidateChecked == s.consolidate)
    return MerchEdSaveResult::Saved;  // nothing to write
  const bool accountChanged = AccountKey(m) != AccountKey(s.base);
  // The change lines are found against the row just merged, and a write
  // since is merged again under the row lock: never this operator's line
  // for another workstation's field.
  if (!MERCHEDSAVERECORD(m, true, &s.base)) return MerchEdSaveResult::Refused;
  if (m.LastSaveReverted) {
    s.base = m;
    return MerchEdSaveResult::Reverted;
  }
  // The box marks the account being saved: ticked, a new account is marked
  // too. Only an untick clears a mark, since another merchant may pay from
  // the same account.
  if (Consolidable(m) &&
      (consolidateChecked != s.consolidate || (accountChanged && consolidateChecked)))
    facts.Consolidate(m, consolidateChecked);
  s.consolidate = consolidateChecked;
  if (m.SavedStatusChange && m.SavedStatusChange->first == "N" &&
      AnyOf(m.SavedStatusChange->second, "ACS") && !ALLTRIM(m.AppID()).empty())
    facts.NotifyStatus(m, m.SavedStatusChange->second);
  CACHEREMOVE("*", ALLTRIM(m.MerchID()));
  MERCHCACHECLEAR(m.MerchID());
  s.base = m;
  return MerchEdSaveResult::Saved;
}

std::string MERCHEDNOTIFYMESSAGE(const std::string& reply) {
  std::string msg = "No response";
  if (auto v = JSONPARSE(reply); v && v->IsMap()) {
    for (const auto& [k, val] : v->Map())
      if (STRSAME(k, "message")) {
        msg = val.IsText() ? val.Text() : XTOC(val);
        break;
      }
  }
  // One line, cut: the text is the peer's, and the audit trail is searched
  // for status lines.
  for (char& c : msg)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return UTF8LEFT(msg, 200);
}

void MERCHEDNOTIFY(const std::string& merchId, const std::string& newStatus,
                   const std::function<std::string(const std::string& url)>& call) {
  const std::string site = ALLTRIM(XTOC(SETTLOAD("Website URL", Value(""))));
  const std::string reply = call ? call(site + "appnotify/" + UrlEncode(ALLTRIM(merchId))) : "";
  const std::string head = "Webhook: App Status Changed to " + newStatus + " : ";
  if (ALLTRIM(reply).empty()) {
    MERCHADDAUDIT(merchId, head + "No response from server");
    ERRORSENDMAIL("Corvanta Admin - Webhook Failure",
                  "No response received from website when calling webhook for merchant " +
                      merchId + " status change to " + newStatus);
  }
  MERCHADDAUDIT(merchId, head + MERCHEDNOTIFYMESSAGE(reply));
}

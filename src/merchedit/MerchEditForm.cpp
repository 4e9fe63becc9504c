// The form over the window's controls and the database's facts for the
// merchant's save.
#include <QLineEdit>

#include <algorithm>

#include "billing/BillPlan.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "funding/BillEFTFile.h"
#include "merchedit/MerchEditPrivate.h"
#include "platform/CurlCall.h"
#include "shell/MailProc.h"
#include "workflow/TaskSchedule.h"

// ---- MEKitForm ------------------------------------------------------------------------------

kit::Control* MEKitForm::Find(const std::string& c) const {
  // Only controls that are found are cached in found_. A name that finds nothing is looked up in
  // the window again on every call.
  auto it = found_.find(c);
  if (it != found_.end()) return it->second;
  kit::Control* ctl = w_.Find(c);
  if (ctl) found_.emplace(c, ctl);
  return ctl;
}

void MEKitForm::FitLength(kit::Control& ctl, const std::string& text) {
  QLineEdit* edit = qobject_cast<QLineEdit*>(ctl.Widget());
  if (!edit) return;
  // try_emplace keeps the limit seen on the first visit, so `own` stays the box's built-in limit
  // after later widenings.
  const int own = ownLimits_.try_emplace(&ctl, edit->maxLength()).first->second;
  // No text has more characters than bytes.
  if (edit->maxLength() == own && static_cast<int>(text.size()) <= own) return;
  // Widens to the text's QString length and never narrows below the box's own limit. For example,
  // with a limit of 40, a 55-character value sets 55. A later 10-character value gives max(40, 10)
  // = 40, which restores the original limit.
  const int want = std::max(own, static_cast<int>(QString::fromStdString(text).size()));
  // Through the control, which cuts what it is given to its own limit.
  if (edit->maxLength() != want) ctl.Set("MaxLength", Value(want));
}

std::string MEKitForm::Text(const std::string& c) const {
  kit::Control* ctl = Find(c);
  if (!ctl) return "";
  // Combo boxes read their DisplayValue, and labels and buttons their Caption. A missing control
  // gives "".
  if (ctl->kind() == kit::Kind::ComboBox) return ctl->Get("DisplayValue").Text();
  if (ctl->kind() == kit::Kind::Label || ctl->kind() == kit::Kind::Button)
    return ctl->Get("Caption").Text();
  const Value v = ctl->GetValue();
  // Non-text values are turned into text through KitDisplayText instead of being returned empty.
  return v.IsText() ? v.Text() : KitDisplayText(v);
}

void MEKitForm::SetText(const std::string& c, const std::string& t) {
  kit::Control* ctl = Find(c);
  if (!ctl) return;
  // A stored value longer than the box allows is shown whole, never cut.
  if (ctl->kind() == kit::Kind::TextBox) FitLength(*ctl, t);
  if (ctl->kind() == kit::Kind::ComboBox)
    ctl->Set("DisplayValue", Value(t));
  else if (ctl->kind() == kit::Kind::Label || ctl->kind() == kit::Kind::Button)
    ctl->Set("Caption", Value(t));
  else
    ctl->SetValue(Value(t));
}

int MEKitForm::Pos(const std::string& c) const {
  kit::Control* ctl = Find(c);
  // A missing control reads as position 0.
  return ctl ? static_cast<int>(ctl->GetValue().Number().ToInt64()) : 0;
}

void MEKitForm::SetPos(const std::string& c, int p) {
  if (kit::Control* ctl = Find(c)) ctl->SetValue(Value(p));
}

bool MEKitForm::Checked(const std::string& c) const {
  kit::Control* ctl = Find(c);
  // A missing control reads as unchecked.
  return ctl && ctl->GetValue().Logical();
}

void MEKitForm::SetChecked(const std::string& c, bool on) {
  if (kit::Control* ctl = Find(c)) ctl->SetValue(Value(on));
}

void MEKitForm::SetItems(const std::string& c, const std::vector<std::string>& items) {
  kit::Control* ctl = Find(c);
  if (!ctl) return;
  Array a;
  for (const auto& s : items) a.push_back(Value(s));
  // Replaces the whole item list with `items`, in the given order.
  ctl->Set("Items", Value(a));
}

bool MEKitForm::Visible(const std::string& c) const {
  kit::Control* ctl = Find(c);
  return ctl && ctl->Visible();
}

void MEKitForm::SetVisible(const std::string& c, bool on) {
  if (kit::Control* ctl = Find(c)) ctl->SetVisible(on);
}

void MEKitForm::SetEnabled(const std::string& c, bool on) {
  if (kit::Control* ctl = Find(c)) ctl->SetEnabled(on);
}

void MEKitForm::SetCaption(const std::string& c, const std::string& t) {
  if (kit::Control* ctl = Find(c)) ctl->Set("Caption", Value(t));
}

// ---- MEDbFacts ---------------------------------------------------------------------------------

bool MEDbFacts::LiveDevices(const std::string& merchId) {
  // Counts devices at the trimmed merchant ID whose status is not DACT, DEST or EXPT. A NULL
  // status becomes '' and so counts as live.
  return SQLGETVALUE("SELECT COUNT(*) FROM Device WHERE Location=%1 AND "
                     "IFNULL(Status,'') NOT IN ('DACT','DEST','EXPT')",
                     Value(0), ALLTRIM(merchId))
             .Number() > Decimal(0);
}

bool MEDbFacts::ScheduledTasks(const std::string& merchId) {
  return TMHASACTIVE(merchId);
}

bool MEDbFacts::RecurringCharges(const std::string& merchId) {
  // Any RecBilling row for the merchant counts as a recurring charge.
  return SQLGETVALUE("SELECT COUNT(*) FROM RecBilling WHERE MerchID=%1", Value(0), ALLTRIM(merchId))
             .Number() > Decimal(0);
}

bool MEDbFacts::MidTaken(const std::string& merchId, const std::string& mid) {
  // Only the letters and digits of the MID are compared. A MID on the shared list is never taken,
  // and the merchant's own row is excluded by the MerchID<>%2 test.
  const std::string m = MSLETTERSDIGITS(mid);
  for (const auto& shared : MERCHEDSHAREDMIDS())
    if (STRSAME(shared, m)) return false;
  return SQLGETVALUE("SELECT COUNT(*) FROM merchant WHERE VisaMerch=%1 AND MerchID<>%2", Value(0),
                     m, ALLTRIM(merchId))
             .Number() > Decimal(0);
}

std::string MEDbFacts::PlanType(const std::string& code) {
  // An empty plan code falls back to BPDEFAULT().
  return BILLPLANTYPE(code.empty() ? BPDEFAULT() : code);
}

bool MEDbFacts::ValidEmail(const std::string& address) {
  return MAILCHECKADRS(address, true);
}

void MEDbFacts::Consolidate(const MerchantCls& m, bool on) {
  // The consolidation key is the trimmed institution, transit and account numbers joined with no
  // separator.
  const std::string key = ALLTRIM(m.BankInst()) + ALLTRIM(m.BankTransit()) + ALLTRIM(m.BankAcct());
  EFTPOSTCONSOLIDATED(key, on);
}

void MEDbFacts::NotifyStatus(const MerchantCls& m, const std::string& newStatus) {
  // MERCHEDNOTIFY is given a fetcher that returns only the body of the HTTP response.
  MERCHEDNOTIFY(m.MerchID(), newStatus, [](const std::string& url) {
    HttpApiResult r = HTTPAPIREQUEST(url);
    return r.body;
  });
}

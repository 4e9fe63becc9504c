// The Billing page of the "Merchant Maintenance" window.
#include "billing/AddOn.h"
#include "billing/BillPlan.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "funding/BillEFTFile.h"
#include "funding/Funding.h"
#include "merchants/MerchEdRules.h"
#include "merchants/PriceTemplate.h"
#include "merchedit/MerchEditPrivate.h"
#include "shell/Settings.h"

namespace {

using kit::Rect;

// Adds a caption label and sets its tooltip only when one is given; returns the control so a
// caller can style it further.
kit::Control& Label(kit::Window& w, const std::string& name, const std::string& caption,
                    const Rect& r, const std::string& tip = "") {
  auto& c = w.AddLabel(name, caption, r);
  if (!tip.empty()) c.SetToolTip(tip);
  return c;
}

// Number boxes take what a stored value needs, whatever their width shows.
kit::Control& Num(kit::Window& w, const std::string& name, const Rect& r,
                  const std::string& tip = "") {
  auto& c = w.AddTextBox(name, r, {.maxLength = 12});
  if (!tip.empty()) c.SetToolTip(tip);
  return c;
}

// Pricing-template tags and the controls they fill: text boxes by text,
// check boxes by "Y"/"N".
struct TagControl {
  const char* tag;
  const char* control;
  bool check;
};
// Each tag is listed once. FormFields reads through this table and FromTemplate writes through it,
// so a tag added here is both saved to templates and set from them.
const std::vector<TagControl>& TagControls() {
  static const std::vector<TagControl> t = {
      {"M_Surpress", "c_Surpress", true},         {"AutoUserFee", "cb_autouser", true},
      {"M_CRTxRate", "t_crtxrate", false},        {"M_CRDisc", "t_crdisc", false},
      {"M_CRNQLevel", "t_crnqlevel", false},      {"M_CRNQFee", "t_crnqfee", false},
      {"M_DBTxRate", "t_dbtxrate", false},        {"M_DBDisc", "t_dbdisc", false},
      {"M_DBNQLevel", "t_dbnqlevel", false},      {"M_DBNQFee", "t_dbnqfee", false},
      {"CRRefFee", "t_crReffee", false},          {"CRRefDisc", "t_crrefdisc", false},
      {"DBRefFee", "t_dbReffee", false},          {"DBRefDisc", "t_dbrefdisc", false},
      {"M_DepositFee", "t_depositfee", false},    {"ExtraAuthFee", "t_extrabalfee", false},
      {"M_StateFee", "t_statefee", false},        {"M_MaintFee", "t_maintfee", false},
      {"M_CashBack", "t_minmonth", false},        {"IsFunding", "c_Funding", true},
      {"FundDepFee", "t_FundDepFee", false},      {"ReserveDays", "t_FundResDays", false},
      {"ReservePercent", "t_FundResPer", false},  {"ReserveMinimum", "t_FundResMin", false},
      {"ReserveMaximum", "t_FundResMax", false},  {"HoldCalcFee", "cb_CalcPrepay", true},
      {"HoldCrPer", "t_FundHoldCRPer", false},    {"HoldCrTxn", "t_FundHoldCRTxn", false},
      {"DelayDays", "t_FundDelayDays", false},
  };
  return t;
}

MEFundingView FundingView(MEContext& c) {
  MEFundingView v;
  // The balance is fetched and shown only while "Aggregate Funded Merchant" is ticked; otherwise
  // v.balance keeps its default.
  if (c.form->Checked("c_Funding")) v.balance = "Balance: " + STRC(FUNDBALANCE(c.Merch()));
  v.fundingAcct = c.session.edit.FundingAcct();
  return v;
}

void FundingRules(MEContext& c) {
  MECHANGEFUNDING(*c.form, FundingView(c));
}

// The payment code comes from the combo position, with the merchant's stored PayType as the second
// input.
int PayCode(MEContext& c) {
  return MSPAYTYPECODE(c.form->Pos("cb_PayType"),
                       static_cast<int>(c.session.edit.PayType().ToInt64()));
}

// "Only with Activity".
void MECHANGESURPRESS(MEContext& c) {
  // Ticking the box is refused when the merchant has recurring charges, and the box is unticked
  // again after the message, so the page never shows both at once.
  if (c.form->Checked("c_Surpress") && c.facts.RecurringCharges(c.Merch())) {
    OPERATOR().Message(MsgKind::Stop, "Billing Rules",
                       "This merchant has recurring billings\r\nCannot suspend billing for inactivity");
    c.form->SetChecked("c_Surpress", false);
  }
}

// "Set Funding Acct": stored with the merchant at the next save.
void MESETFUNDACCT(MEContext& c) {
  // Changes go to the session's edit copy, not to the stored merchant; the save writes them later.
  MerchantCls& m = c.session.edit;
  std::string current = m.FundingAcct();
  // Pads the current account with blanks to at least 21 characters, the length of the
  // IIII+TTTTT+AAAAAAAAAAAA format. For example, 9 stored characters gain 12 blanks, and longer
  // values stay unchanged.
  current.resize(std::max<size_t>(current.size(), 21), ' ');
  const auto answer = OPERATOR().Input("Set Funding Bank Account", "Format IIIITTTTTAAAAAAAAAAAA", current);
  // Cancelling the prompt leaves the account as it was.
  if (!answer) return;
  const std::string typed = ALLTRIM(*answer);
  // A blank answer offers removal only when an account is stored, and the question defaults to No.
  if (typed.empty()) {
    if (!ALLTRIM(m.FundingAcct()).empty() &&
        OPERATOR().YesNo("Set Funding Bank Account", "Remove Funding Bank Account ?", false))
      m.SetFundingAcct("");
  } else {
    std::string why;
    // A parse failure shows the reason it gave and keeps the old account.
    const auto acct = MEFUNDACCTPARSE(typed, &why);
    if (!acct) {
      OPERATOR().Message(MsgKind::Stop, "Set Funding Bank Account", why);
      return;
    }
    m.SetFundingAcct(*acct);
  }
  // Reruns the funding rules so the page reflects the new account.
  FundingRules(c);
}

// "Adjust Balance".
void MEFUNDADJUST(MEContext& c) {
  // Does nothing without a shown merchant, because the adjustment is posted against c.Merch().
  if (!c.shown) return;
  FUNDPOSTADJUST(c.Merch());
  FundingRules(c);
  // Reloads the one-time charges box after the adjustment.
  MEPOSTLOAD(c);
}

// "Post Chargeback".
void MEFUNDCHARGEBACK(MEContext& c) {
  if (!c.shown) return;
  FUNDPOSTCHARGEBACK(c.Merch());
  FundingRules(c);
  MEPOSTLOAD(c);
  // A chargeback also reloads the notes, on top of the funding view and the postings box.
  MENOTELOAD(c);
}

// Collects the page's current values, not the stored ones, into template fields for "Save as
// Template".
PriceFields FormFields(MEContext& c) {
  PriceFields f;
  MerchEdForm& form = *c.form;
  // The bill type is stored as a code computed from the combo position and the stored plan, not as
  // the position itself.
  f["M_BillType"] = std::to_string(
      MSBILLTYPECODE(form.Pos("co_BillType"), static_cast<int>(c.session.edit.Plan().ToInt64())));
  for (const auto& t : TagControls())
    f[t.tag] = t.check ? (form.Checked(t.control) ? "Y" : "N") : ALLTRIM(form.Text(t.control));
  const int planPos = form.Pos("co_BillPlan");
  const auto& codes = c.session.lists.planCodes;
  // Combo positions are 1-based into planCodes; position 0 or one past the list gives "".
  f["BillPlan"] = planPos >= 1 && planPos <= static_cast<int>(codes.size()) ? codes[planPos - 1] : "";
  // The add-on is stored as its combo position; FromTemplate turns it back with atoi.
  f["BillAddOn"] = std::to_string(form.Pos("co_AddOn"));
  const int freq = form.Pos("CB_FundFreq");
  // Positions 1..3 map to the characters of "DWM" (for example 3 gives "M"); no choice or any
  // other position stores "W".
  f["FundingFreq"] = freq >= 1 && freq <= 3 ? std::string(1, "DWM"[freq - 1]) : "W";
  return f;
}

// "Set from Template" (MERCHEDDEFAULT): the page's controls from the
// template, then their rules.
void FromTemplate(MEContext& c) {
  PriceFields f;
  // When MERCHEDDEFAULT returns false, the page is left untouched.
  if (!MERCHEDDEFAULT(f, BPDEFAULT())) return;
  MerchEdForm& form = *c.form;
  for (const auto& t : TagControls()) {
    auto it = f.find(t.tag);
    if (it == f.end()) continue;
    if (t.check)
      form.SetChecked(t.control, !it->second.empty() && std::string("YyTt1").find(it->second[0]) != std::string::npos);
    else
      form.SetText(t.control, it->second);
  }
  if (auto it = f.find("M_BillType"); it != f.end()) {
    // Only a code that MSBILLTYPEPOS places (pos > 0) moves the combo; an unknown code leaves it.
    const int pos = MSBILLTYPEPOS(std::atoi(it->second.c_str()));
    if (pos > 0) form.SetPos("co_BillType", pos);
  }
  if (auto it = f.find("BillPlan"); it != f.end()) {
    const auto& codes = c.session.lists.planCodes;
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == it->second) form.SetPos("co_BillPlan", static_cast<int>(i) + 1);
  }
  if (auto it = f.find("BillAddOn"); it != f.end()) form.SetPos("co_AddOn", std::atoi(it->second.c_str()));
  if (auto it = f.find("FundingFreq"); it != f.end() && !it->second.empty()) {
    // Only a first letter of D, W or M moves the frequency; position p+1 reverses the mapping in
    // FormFields.
    const size_t p = std::string("DWM").find(it->second[0]);
    if (p != std::string::npos) form.SetPos("CB_FundFreq", static_cast<int>(p) + 1);
  }
  // After a template, "Calculate" wins over "Set Amount", so the two prepay choices are never both
  // ticked.
  if (form.Checked("cb_CalcPrepay")) form.SetChecked("cb_SetPrepay", false);
  // Runs the bill-type, payment and funding rules so that the visible controls match the values
  // just set.
  MEBILLINGREFRESH(c);
}

}  // namespace

// Uses the same 1-based lookup into planCodes as FormFields and returns "" when no plan is chosen.
std::string MEPLANTYPE(MEContext& c) {
  const int pos = c.form->Pos("co_BillPlan");
  const auto& codes = c.session.lists.planCodes;
  return pos >= 1 && pos <= static_cast<int>(codes.size()) ? BILLPLANTYPE(codes[pos - 1]) : "";
}

// The order matters: the bill-type rules come first, and the payment rules then adjust what they
// showed.
void MEBILLINGREFRESH(MEContext& c) {
  MERCHEDCHANGEBILLTYPE(*c.form, MEPLANTYPE(c));
  MECHANGEPAYTYPE(*c.form, PayCode(c));
  FundingRules(c);
}

void MEBILLINGAFTERSHOW(MEContext& c) {
  const MerchantCls& m = c.session.edit;
  // The consolidation key is institution, transit and account, each trimmed and joined without
  // separators.
  const std::string key = ALLTRIM(m.BankInst()) + ALLTRIM(m.BankTransit()) + ALLTRIM(m.BankAcct());
  // A card payer is never consolidated. The result is kept in the session and mirrored into
  // cb_BankCons.
  c.session.consolidate =
      !MSISCARDPAYER(static_cast<int>(m.PayType().ToInt64())) && EFTISCONSOLIDATED(key);
  c.form->SetChecked("cb_BankCons", c.session.consolidate);
  // The caption depends on a stored setting that defaults to false.
  c.form->SetCaption("cb_NotDefEmerg", SETTLOAD("Elavon Assume Emerg", Value(false)).Logical()
                                           ? "For Profit Merchant"
                                           : "Check for Emerging Interchange");
  // Shows the page with the chosen plan's type, the payment code and the funding view, all
  // computed from the current controls.
  MEBILLINGSHOW(*c.form, MEPLANTYPE(c), PayCode(c), FundingView(c));
}

namespace {

// Left column: bill type, card billing plan, the rate grid, the per-batch
// fees, the statement options and the template buttons.
void BuildRates(kit::Window& w) {
  Label(w, "l_palntype", "Billing Type", {8, 5, 80, 20});
  w.AddComboBox("co_BillType", {5, 90, 140, 24}, MSBILLTYPENAMES());
  w.AddCheckBox("c_Surpress", "Only with Activity", {31, 90, 140, 24})
      .SetToolTip("Only bill this merchant when they have transactions");
  Label(w, "l_BillPlan", "CARD BILLING PLAN", {58, 5, 225, 20});
  w.AddComboBox("co_BillPlan", {76, 5, 225, 24});
  w.AddCheckBox("cb_autouser", "UserFee", {104, 5, 78, 24})
      .SetToolTip("Add a processing fee when possible");
  Label(w, "l_cr", "FEES", {107, 90, 62, 20});
  Label(w, "l_db", "", {107, 158, 62, 20});
  struct Row {
    const char* label;
    const char* caption;
    const char* cr;
    const char* db;
    const char* tip;
  };
  const Row rows[] = {{"l_txrate", "Tx Rate c", "t_crtxrate", "t_dbtxrate", ""},
                      {"l_mdr", "MDR %", "t_crdisc", "t_dbdisc", ""},
                      {"l_nqlevel", "N/Q Level $", "t_crnqlevel", "t_dbnqlevel",
                       "0 never charge / -1 always charge"},
                      {"l_nqfee", "N/Q Fee c", "t_crnqfee", "t_dbnqfee", ""},
                      {"l_reffee", "Refund c", "t_crReffee", "t_dbReffee", ""},
                      {"l_refdisc", "Refund %", "t_crrefdisc", "t_dbrefdisc", ""}};
  // The six rate rows stack 26 pixels apart from 130, so top ends at 286, and the controls below
  // are placed relative to it.
  int top = 130;
  for (const Row& r : rows) {
    Label(w, r.label, r.caption, {top + 3, 5, 84, 20}, r.tip);
    Num(w, r.cr, {top, 90, 62, 24});
    Num(w, r.db, {top, 158, 62, 24});
    top += 26;
  }
  // With top at 286, this label sits at 295 and its box at 292, a few pixels below the grid.
  Label(w, "l_depfee", "Settle Fee c", {top + 9, 5, 84, 20});
  Num(w, "t_depositfee", {top + 6, 90, 62, 24});
  Label(w, "l_balfee", "Extra Auth c", {top + 35, 5, 84, 20});
  Num(w, "t_extrabalfee", {top + 32, 90, 62, 24});
  Label(w, "l_minmonth", "Min Monthly $", {top + 61, 5, 84, 20});
  Num(w, "t_minmonth", {top + 58, 90, 62, 24}, "Minimum monthly transaction fee");
  w.AddCheckBox("cb_NotDefEmerg", "Check for Emerging Interchange", {top + 86, 5, 228, 24});
  w.AddCheckBox("cb_showemdr", "Effective Rate on Statement", {top + 110, 5, 228, 24})
      .SetToolTip("Add the effective rate section to the merchant statement");
  w.AddButton("but_default", "Set from Template", {top + 138, 5, 110, 26})
      .SetToolTip("Set the pricing based on a template");
  w.AddButton("but_SaveDefault", "Save as Template", {top + 138, 120, 110, 26})
      .SetToolTip("Create or modify a template with this merchant pricing");
}

// Middle column: account fees, the add-on and how the merchant pays.
void BuildAccountAndPayment(kit::Window& w) {
  Label(w, "l_AcctFee", "ACCOUNT FEES", {8, 240, 200, 20});
  Label(w, "l_statefee", "Statement", {32, 240, 74, 20});
  Num(w, "t_statefee", {29, 316, 48, 24});
  w.AddComboBox("co_statetype", {29, 367, 85, 24}, {"Mailed", "Electronic"});
  Label(w, "l_maintfee", "Maint Fee $", {58, 240, 74, 20});
  Num(w, "t_maintfee", {55, 316, 48, 24});
  Label(w, "l_AddOn", "BILLING ADDON", {86, 240, 210, 20});
  w.AddComboBox("co_AddOn", {104, 240, 210, 24}, BILLADDONLIST());
  Label(w, "l_paytype", "Payment Method", {140, 240, 210, 20});
  w.AddComboBox("cb_PayType", {158, 240, 210, 24}, MSPAYTYPEITEMS(1));
  Label(w, "l_billacct", "Billing Account", {190, 240, 210, 20});
  Label(w, "l_bankinst", "Inst", {212, 240, 42, 20});
  w.AddTextBox("t_bankinst", {230, 240, 42, 24}, {.maxLength = 4});
  Label(w, "l_banktransit", "Transit", {212, 286, 56, 20});
  w.AddTextBox("t_banktransit", {230, 286, 56, 24}, {.maxLength = 10});
  Label(w, "l_bankacct", "Account", {212, 346, 106, 20});
  w.AddTextBox("t_bankacct", {230, 346, 106, 24}, {.maxLength = 17});
  w.AddCheckBox("cb_BankCons", "Consolidate this account", {258, 240, 210, 24})
      .SetToolTip("Combine charges/credits to this bank account into one EFT transaction");
}

// Right column: aggregate funding, prepaid withholding, reserve and hold,
// and the funding buttons.
void BuildFunding(kit::Window& w) {
  w.AddCheckBox("c_Funding", "Aggregate Funded Merchant", {5, 458, 205, 24})
      .SetToolTip("This is an aggregate funded merchant");
  Label(w, "l_fundfreq", "Deposit Freq", {32, 458, 80, 20});
  w.AddComboBox("CB_FundFreq", {29, 540, 95, 24}, {"Daily", "Weekly", "Monthly"});
  Label(w, "l_funddepfee", "Fee", {58, 458, 75, 20});
  Num(w, "t_FundDepFee", {55, 533, 52, 24});
  Label(w, "l_funddepeach", "$ each", {58, 590, 60, 20});
  Label(w, "l_prepay", "Prepaid Fees Withholding", {84, 458, 205, 20});
  w.AddCheckBox("cb_SetPrepay", "Set Amount", {104, 458, 98, 24})
      .SetToolTip("Withhold the this amount regardless of final billing amount");
  Num(w, "t_FundHoldCRPer", {104, 558, 45, 24});
  Label(w, "l_holdper", "% +", {107, 606, 30, 20});
  Num(w, "t_FundHoldCRTxn", {130, 558, 58, 24});
  Label(w, "l_holdtxn", "$/txn", {133, 619, 45, 20});
  w.AddCheckBox("cb_CalcPrepay", "Calculate", {156, 458, 90, 24})
      .SetToolTip("Withhold fees based on the merchant billing plan");
  // One row in the 210 pixels of the column: "Reserve [10] % of last [180] days".
  Label(w, "l_reserve", "Reserve", {185, 458, 50, 20});
  Num(w, "t_FundResPer", {182, 509, 34, 24});
  Label(w, "l_resper", "% of last", {185, 546, 55, 20});
  Num(w, "t_FundResDays", {182, 602, 32, 24});
  Label(w, "l_resdays", "days", {185, 636, 30, 20});
  Label(w, "l_resmin", "Reserve Min", {211, 458, 80, 20});
  Num(w, "t_FundResMin", {208, 540, 80, 24});
  Label(w, "l_resmax", "Reserve Max", {237, 458, 80, 20});
  Num(w, "t_FundResMax", {234, 540, 80, 24});
  Label(w, "l_hold", "Hold Funds", {263, 458, 75, 20});
  Num(w, "t_FundDelayDays", {260, 533, 35, 24});
  Label(w, "l_holddays", "days", {263, 571, 35, 20});
  w.AddButton("b_FundAcct", "Set Funding Acct", {290, 458, 120, 26})
      .SetToolTip("Set a different bank account to receive funding");
  Label(w, "l_FundAcct", "", {318, 458, 205, 20});
  w.AddButton("b_FundAdjust", "Adjust Balance", {342, 458, 120, 26})
      .SetToolTip("Add an adjustment to the merchant funding balance");
  Label(w, "l_FundBal", "", {370, 458, 205, 20});
  w.AddButton("b_FundChbk", "Post Chargeback", {394, 458, 120, 26})
      .SetToolTip("Post a chargeback to funding and associated charges to the merchant");
}

// The operator's changes run the page's rules; the buttons their operations.
void BindBilling(MEContext& c) {
  kit::Window& w = c.W();
  // Wraps a no-argument function as a handler that ignores the event, and moves it into the
  // handler.
  auto on = [&](const char* control, kit::Action a, std::function<void()> f) {
    w.On(control, a, [f = std::move(f)](const kit::Event&) { f(); });
  };
  // The bill-type rules show the bank boxes again; the payment rules then
  // hide them for a card payer, whose boxes hold nothing it would save.
  on("co_BillType", kit::Action::Change, [&c] { MEBILLINGREFRESH(c); });
  // The plan combo and the UserFee box both rerun the plan rules with the currently chosen plan's
  // type.
  on("co_BillPlan", kit::Action::Change, [&c] { MERCHEDCHANGEBILLPLAN(*c.form, MEPLANTYPE(c)); });
  on("cb_autouser", kit::Action::Change, [&c] { MERCHEDCHANGEBILLPLAN(*c.form, MEPLANTYPE(c)); });
  on("c_Surpress", kit::Action::Change, [&c] { MECHANGESURPRESS(c); });
  on("c_Funding", kit::Action::Change, [&c] { FundingRules(c); });
  // The two prepay boxes pass "SET" or "CALC" so the rules know which one the operator changed.
  on("cb_SetPrepay", kit::Action::Change, [&c] { MECHANGEPREPAY(*c.form, "SET"); });
  on("cb_CalcPrepay", kit::Action::Change, [&c] { MECHANGEPREPAY(*c.form, "CALC"); });
  on("cb_PayType", kit::Action::Change, [&c] { MECHANGEPAYTYPE(*c.form, PayCode(c)); });
  on("b_FundAcct", kit::Action::Click, [&c] {
    // The buttons that need a merchant are guarded by c.shown here or inside the function they
    // call.
    if (c.shown) MESETFUNDACCT(c);
  });
  on("b_FundAdjust", kit::Action::Click, [&c] { MEFUNDADJUST(c); });
  on("b_FundChbk", kit::Action::Click, [&c] { MEFUNDCHARGEBACK(c); });
  on("but_default", kit::Action::Click, [&c] {
    if (c.shown) FromTemplate(c);
  });
  on("but_SaveDefault", kit::Action::Click, [&c] {
    // Saves the page's current, unsaved values as a template through FormFields.
    if (c.shown) MERCHEDSAVETEMPLATE(FormFields(c));
  });
}

}  // namespace

// Builds the three columns before binding, so every control that BindBilling names already exists.
void MEBUILDBILLING(MEContext& c) {
  BuildRates(c.W());
  BuildAccountAndPayment(c.W());
  BuildFunding(c.W());
  BindBilling(c);
}

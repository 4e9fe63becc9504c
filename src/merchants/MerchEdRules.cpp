/*
 * Lays out the Billing page of the merchant window by showing, hiding, enabling and captioning
 * controls. The layout follows the bill-type combo, the billing plan, the payment method and the
 * funding box. MEBILLINGSHOW resets the page, then applies the bill-type, pay-type and funding
 * rules in that order; the bill-type rule decides whether the funding box is visible, and the
 * funding rule reads that visibility. MERCHEDCHANGEBILLTYPE shows or hides whole groups and then
 * passes to MERCHEDCHANGEBILLPLAN for the per-plan layout. Helpers also mask a funding account for
 * display, parse a typed one, and judge a status change.
 */
#include "merchants/MerchEdRules.h"

#include "common/MiscProc.h"

namespace {

void Show(MerchEdForm& f, const std::vector<std::string>& controls, bool on) {
  for (const auto& c : controls) f.SetVisible(c, on);
}

int BillType(const MerchEdForm& f) {
  // Gives the bill type as laid out: codes 2 to 5 for positions 1 to 4, and 2 for anything else.
  return MSBILLTYPESHOWN(f.Pos("co_BillType"));
}

const std::vector<std::string> kTemplateButtons = {"c_Surpress", "but_default", "but_SaveDefault"};
const std::vector<std::string> kAccountFees = {"l_AcctFee", "l_statefee", "t_statefee",
                                               "co_statetype", "l_maintfee", "t_maintfee"};
const std::vector<std::string> kAddOn = {"l_AddOn", "co_AddOn"};
// Card processing, by the flag that shows them.
const std::vector<std::string> kCardMain = {
    "l_BillPlan", "co_BillPlan",  "l_txrate",  "l_mdr",  "l_reffee", "l_refdisc", "t_crtxrate",
    "t_crdisc",   "t_crReffee",   "t_crrefdisc", "l_cr", "cb_autouser"};
const std::vector<std::string> kCardNQ = {"l_nqlevel", "l_nqfee", "t_crnqlevel", "t_crnqfee"};
const std::vector<std::string> kCardSecond = {"l_db", "t_dbtxrate", "t_dbdisc"};
const std::vector<std::string> kCardSecondNQ = {"t_dbnqlevel", "t_dbnqfee"};
const std::vector<std::string> kCardSecondRefund = {"t_dbReffee", "t_dbrefdisc"};
const std::vector<std::string> kCardFees = {"l_depfee",      "t_depositfee",   "l_balfee",
                                            "t_extrabalfee", "l_minmonth",     "t_minmonth",
                                            "cb_NotDefEmerg", "cb_showemdr"};
// These controls are also part of kCardFees; the plan rules re-hide or re-show them after
// MESHOWCARDPROCCTLS.
const std::vector<std::string> kExtraAuth = {"l_balfee", "t_extrabalfee"};
const std::vector<std::string> kFundButtons = {"b_FundAcct", "b_FundAdjust", "b_FundChbk"};

// The funding controls go with "Aggregate Funded Merchant" checked and in
// view: a merchant stored as funded on a bill type that hides the box
// ("No Billing", "Add-on Only") is shown without them, its value kept.
bool FundingOn(const MerchEdForm& f) {
  return f.Checked("c_Funding") && f.Visible("c_Funding");
}

}  // namespace

const std::vector<std::string>& MEFUNDINGCONTROLS() {
  // The same set MECHANGEFUNDING enables or disables as a whole.
  static const std::vector<std::string> c = {
      "l_fundfreq",    "CB_FundFreq",     "l_funddepfee",    "t_FundDepFee",  "l_funddepeach",
      "l_prepay",      "cb_SetPrepay",    "t_FundHoldCRPer", "l_holdper",     "t_FundHoldCRTxn",
      "l_holdtxn",     "cb_CalcPrepay",   "l_reserve",       "t_FundResPer",  "l_resper",
      "t_FundResDays", "l_resdays",       "l_resmin",        "t_FundResMin",  "l_resmax",
      "t_FundResMax",  "l_hold",          "t_FundDelayDays", "l_holddays",    "b_FundAcct",
      "b_FundAdjust",  "l_FundBal",       "b_FundChbk"};
  return c;
}

const std::vector<std::string>& MEBANKCONTROLS() {
  static const std::vector<std::string> c = {"l_bankinst", "t_bankinst", "l_banktransit",
                                             "t_banktransit", "l_bankacct", "t_bankacct",
                                             "cb_BankCons"};
  return c;
}

void MESHOWFUNDINGCTLS(MerchEdForm& f, bool show) {
  Show(f, MEFUNDINGCONTROLS(), show);
}

void MESHOWADDONCTRLS(MerchEdForm& f, bool show) {
  Show(f, kAddOn, show);
}

void MESHOWCARDPROCCTLS(MerchEdForm& f, bool s, bool d, bool n) {
  // s shows the main card rows and fees, d the second row, and n the N/Q columns. The second row's
  // N/Q needs both, and its refunds hide while the user fee is ticked.
  Show(f, kCardMain, s);
  Show(f, kCardNQ, n);
  Show(f, kCardSecond, d);
  Show(f, kCardSecondNQ, n && d);
  Show(f, kCardSecondRefund, d && !f.Checked("cb_autouser"));
  Show(f, kCardFees, s);
}

void MESHOWBILLINGCTLS(MerchEdForm& f, bool show) {
  Show(f, kTemplateButtons, show);
  MESHOWCARDPROCCTLS(f, show, show, show);
  MESHOWADDONCTRLS(f, show);
  Show(f, kAccountFees, show);
  // The payment method and bank fields show whatever the bill type; MECHANGEPAYTYPE hides the bank
  // fields afterwards for card payers.
  f.SetVisible("l_paytype", true);
  f.SetVisible("cb_PayType", true);
  f.SetVisible("l_billacct", true);
  Show(f, MEBANKCONTROLS(), true);
  // The funding box is hidden for type 4 and whenever billing is hidden. FundingOn reads that
  // visibility, so the funding controls follow it.
  f.SetVisible("c_Funding", show && BillType(f) != 4);
  MESHOWFUNDINGCTLS(f, FundingOn(f));
}

void MERCHEDCHANGEBILLPLAN(MerchEdForm& f, const std::string& planType, bool byOperator) {
  const int type = BillType(f);
  // Types 3 and 4 show no plan-dependent card controls, so none of these rules apply.
  if (type == 3 || type == 4) return;
  f.SetVisible("cb_autouser", true);
  f.SetEnabled("cb_autouser", true);
  f.SetCaption("l_cr", "FEES");
  f.SetCaption("l_db", "");
  const bool userFee = f.Checked("cb_autouser");
  if (planType == "LOWCOST") {
    // LOWCOST and FLATRATE show the second row only with the user fee; they differ only in whether
    // the extra authorization fee shows.
    MESHOWCARDPROCCTLS(f, true, userFee, false);
    Show(f, kExtraAuth, false);
  } else if (planType == "STANDARD") {
    // Only an operator's change clears the user fee; showing a stored merchant keeps it.
    if (byOperator) f.SetChecked("cb_autouser", false);
    MESHOWCARDPROCCTLS(f, true, true, true);
    f.SetVisible("cb_autouser", false);
    Show(f, kCardSecondRefund, true);  // "UserFee" has no say here
    f.SetCaption("l_cr", "CREDIT");
    f.SetCaption("l_db", "DEBIT");
    Show(f, kExtraAuth, true);
  } else if (planType == "FLATRATE") {
    MESHOWCARDPROCCTLS(f, true, userFee, false);
    Show(f, kExtraAuth, true);
  } else if (planType == "CUSTPAY") {
    // Only an operator's change ticks the user fee here.
    if (byOperator) f.SetChecked("cb_autouser", true);
    MESHOWCARDPROCCTLS(f, true, true, false);
    Show(f, kCardSecondRefund, false);  // the user fee stands in for them
    // Locked once on; shown off, the operator can still turn it on.
    f.SetEnabled("cb_autouser", !f.Checked("cb_autouser"));
    Show(f, kExtraAuth, false);
  } else {
    // Any other plan shows N/Q, and shows the second row only with the user fee.
    MESHOWCARDPROCCTLS(f, true, userFee, true);
  }
}

void MERCHEDCHANGEBILLTYPE(MerchEdForm& f, const std::string& planType, bool byOperator) {
  const int type = BillType(f);
  // Only an operator's change clears funding; a stored funded merchant keeps the flag while the
  // box is hidden.
  if ((type == 3 || type == 4) && byOperator) f.SetChecked("c_Funding", false);
  if (type == 3) {
    MESHOWBILLINGCTLS(f, false);
    return;
  }
  MESHOWBILLINGCTLS(f, true);
  // Type 4 keeps the account fees and add-on but hides card processing; the other types show the
  // add-on only for type 5.
  if (type == 4)
    MESHOWCARDPROCCTLS(f, false, false, false);
  else
    MESHOWADDONCTRLS(f, type == 5);
  MERCHEDCHANGEBILLPLAN(f, planType, byOperator);
}

void MECHANGEPAYTYPE(MerchEdForm& f, int payCode) {
  // Codes 1 and 2 show the bank boxes with plain captions and card payers hide them. Any other
  // code, such as 7, leaves them as they are.
  if (payCode == 1 || payCode == 2) {
    Show(f, MEBANKCONTROLS(), true);
    f.SetCaption("l_banktransit", "Transit");
    f.SetCaption("l_bankacct", "Account");
  } else if (MSISCARDPAYER(payCode)) {
    Show(f, MEBANKCONTROLS(), false);
  }
}

void MECHANGEPREPAY(MerchEdForm& f, const std::string& which) {
  // Ticking one method unticks the other. With which empty, only the enabling of the hold boxes is
  // refreshed.
  if (which == "SET" && f.Checked("cb_SetPrepay")) f.SetChecked("cb_CalcPrepay", false);
  if (which == "CALC" && f.Checked("cb_CalcPrepay")) f.SetChecked("cb_SetPrepay", false);
  const bool set = f.Checked("cb_SetPrepay");
  f.SetEnabled("t_FundHoldCRPer", set);
  f.SetEnabled("t_FundHoldCRTxn", set);
}

void MECHANGEFUNDING(MerchEdForm& f, const MEFundingView& view) {
  const bool on = FundingOn(f);
  MESHOWFUNDINGCTLS(f, on);
  // Disabled as well as hidden when off.
  for (const auto& c : MEFUNDINGCONTROLS()) f.SetEnabled(c, on);
  f.SetVisible("l_FundAcct", on);
  for (const auto& b : kFundButtons) f.SetEnabled(b, on);
  if (on) {
    MECHANGEPREPAY(f, "");
    f.SetCaption("l_FundBal", view.balance);
    f.SetCaption("l_FundAcct", MEFUNDACCTLABEL(view.fundingAcct));
  } else {
    f.SetCaption("l_FundBal", "");
    f.SetCaption("l_FundAcct", "");
  }
}

void MEBILLINGSHOW(MerchEdForm& f, const std::string& planType, int payCode,
                   const MEFundingView& view) {
  // The plan rules do not run for bill types 3 and 4: what they set for the
  // merchant shown before starts over as built.
  f.SetEnabled("cb_autouser", true);
  f.SetCaption("l_cr", "FEES");
  f.SetCaption("l_db", "");
  MESHOWBILLINGCTLS(f, true);
  MERCHEDCHANGEBILLTYPE(f, planType, false);
  MECHANGEPAYTYPE(f, payCode);
  MECHANGEFUNDING(f, view);
}

std::string MEFUNDACCTLABEL(const std::string& acct) {
  // Example: "001234567123456" gives "0012 34567 ***456", and a trimmed text shorter than 10
  // characters is fully starred.
  const std::string a = ALLTRIM(acct);
  if (a.empty()) return "Billing Account";
  if (a.size() < 10) return std::string(a.size(), '*');
  const std::string account = a.substr(9);
  std::string masked = account.size() <= 3
                           ? std::string(account.size(), '*')
                           : std::string(account.size() - 3, '*') + account.substr(account.size() - 3);
  return a.substr(0, 4) + " " + a.substr(4, 5) + " " + masked;
}

std::optional<std::string> MEFUNDACCTPARSE(const std::string& typed, std::string* why) {
  // Spaces and dashes pass as separators, and any other character fails. The digits must number 15
  // to 21 and start with 0, e.g. "0012-34567-123456" gives "001234567123456".
  const std::string digits = NUMONLY(typed);
  bool ok = true;
  for (unsigned char c : typed)
    if (!std::isdigit(c) && c != ' ' && c != '-') ok = false;
  if (ok) ok = digits.size() >= 15 && digits.size() <= 21 && digits[0] == '0';
  if (!ok) {
    if (why)
      *why =
          "A funding account is the 4-digit institution (beginning with 0), the 5-digit transit "
          "and an account of 6 to 12 digits.\r\n" +
          typed + " is not one.";
    return std::nullopt;
  }
  return digits;
}

MEStatusRule MECHANGEACTIVE(int entry, int billTypePos, bool liveDevices, bool scheduledTasks) {
  MEStatusRule r;
  r.entry = entry;
  // Positions come from MSSTATUSPOS, so active is 2 and "C" is 3.
  const int active = MSSTATUSPOS("A"), classA = MSSTATUSPOS("C");
  // Staying active or becoming active needs no checks.
  if (entry == active) return r;
  if (liveDevices || scheduledTasks) {
    r.title = "Cannot de-activate merchant";
    r.text = liveDevices ? "Merchant cannot be de-activated with live inventory items attached"
                         : "Merchant cannot be de-activated with scheduled tasks attached";
    // The combo goes back to active. Live devices are reported ahead of scheduled tasks.
    r.entry = active;
    return r;
  }
  // Moving to "C" sets noBilling unless the bill type already lays out as 3.
  if (entry == classA && MSBILLTYPESHOWN(billTypePos) != 3) r.noBilling = true;
  return r;
}

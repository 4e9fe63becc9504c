#pragma once
// The rules the "Merchant Maintenance" window runs on its controls as the
// operator changes them: the Billing page's visibility rules (bill type,
// billing plan, payment method, funding, prepaid withholding), the status
// combo's rules, and the funding account's form. Each works on a
// MerchEdForm, so tests run them on a form in memory.
#include <optional>
#include <string>
#include <vector>

#include "merchants/MerchEdForm.h"

// ---- Control groups of the Billing page ---------------------------------------------

// The card-processing, add-on, account-fee and funding controls by group, as
// the visibility helpers switch them.
const std::vector<std::string>& MEFUNDINGCONTROLS();
const std::vector<std::string>& MEBANKCONTROLS();

// MESHOWBILLINGCTLS: every billing control by the show flag (the payment
// method and bank account stay visible); "Aggregate Funded Merchant" when
// shown and the bill type is not 4; the funding controls when it is checked
// and in view.
void MESHOWBILLINGCTLS(MerchEdForm& f, bool show);
// MESHOWCARDPROCCTLS: show flag s, second-column flag d, N/Q flag n.
void MESHOWCARDPROCCTLS(MerchEdForm& f, bool s, bool d, bool n);
void MESHOWADDONCTRLS(MerchEdForm& f, bool show);
void MESHOWFUNDINGCTLS(MerchEdForm& f, bool show);

// MERCHEDCHANGEBILLTYPE: the bill-type rules, then the plan rules for the
// type of the selected plan ("LOWCOST", "STANDARD", "FLATRATE", "CUSTPAY", ...).
// `byOperator` is false when a merchant is shown: the rules then lay out
// the page and change no value ("Aggregate Funded Merchant", "UserFee"), so
// a merchant stored against them is shown as stored and left unchanged.
void MERCHEDCHANGEBILLTYPE(MerchEdForm& f, const std::string& planType, bool byOperator = true);
// MERCHEDCHANGEBILLPLAN: the plan rules (nothing for bill types 3 and 4).
void MERCHEDCHANGEBILLPLAN(MerchEdForm& f, const std::string& planType, bool byOperator = true);
// MECHANGEPAYTYPE: the bank boxes and "Consolidate this account" for EFT and
// ACH; hidden for card payers (3 to 6, whose bank fields hold card data);
// left as they are for any other code.
void MECHANGEPAYTYPE(MerchEdForm& f, int payCode);
// MECHANGEPREPAY: "Set Amount" ("SET") and "Calculate" ("CALC") exclude each
// other; the hold boxes are enabled only with "Set Amount".
void MECHANGEPREPAY(MerchEdForm& f, const std::string& which);

// What the funding rules show beside the buttons.
struct MEFundingView {
  std::string balance;      // "Balance: " + the funding balance
  std::string fundingAcct;  // the merchant's funding account ("" none)
};
// MECHANGEFUNDING: the funding controls, labels and buttons by "Aggregate
// Funded Merchant".
void MECHANGEFUNDING(MerchEdForm& f, const MEFundingView& view);
// Everything the Billing page runs when a merchant is shown (looks only).
void MEBILLINGSHOW(MerchEdForm& f, const std::string& planType, int payCode,
                   const MEFundingView& view);

// ---- The funding account ----------------------------------------------------------------

// The label beside "Set Funding Acct": "Billing Account" without a funding
// account, else "IIII TTTTT" and the account masked to its last 3 digits.
std::string MEFUNDACCTLABEL(const std::string& fundingAcct);
// A typed funding account as stored: its digits, which must be a 4-digit
// institution beginning with "0", a 5-digit transit and an account of 6 to
// 12 digits. nullopt (with the reason) for anything else.
std::optional<std::string> MEFUNDACCTPARSE(const std::string& typed, std::string* why = nullptr);

// ---- The status combo -------------------------------------------------------------------

// MECHANGEACTIVE on a status entry (position of co_Status: 2 Active, 3 Class
// A, ...), given the merchant's live devices and scheduled tasks: the stop
// box to show (empty title when none), the entry to set, and whether the
// bill type becomes "No Billing".
struct MEStatusRule {
  std::string title, text;
  int entry = 0;
  bool noBilling = false;
};
MEStatusRule MECHANGEACTIVE(int entry, int billTypePos, bool liveDevices, bool scheduledTasks);

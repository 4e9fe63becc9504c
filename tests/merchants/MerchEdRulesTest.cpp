// The merchant window's rules on its controls, run on a form in memory: the
// Billing page's visibility, the status combo, the funding account, and
// the binding's conversions.
#include <gtest/gtest.h>

#include <sstream>

#include "merchants/MerchEdForm.h"
#include "merchants/MerchEdRules.h"

namespace {

// Exercises the merchant window's control rules on a form map held in memory, with no database and
// no window. Each test sets combo positions and check boxes, calls one rule function, then reads
// back visibility, enabled state, captions and checks. Words splits a space-separated list of
// control names, so each table row can name its shown and hidden controls in one string. The
// bill-type tests depend on an order. MEBILLINGSHOW lays out the page for the stored merchant and
// leaves the check values alone, and only MERCHEDCHANGEBILLTYPE, run afterwards as the operator's
// pick, clears or sets cb_autouser and c_Funding. The other tests cover the funding account
// parser, the status combo's de-activation rule, and the conversions between stored codes, combo
// positions and text.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

TEST(MerchEdRules, BillingPageVisibility) {
  struct Case {
    const char* name;
    // MSBILLTYPEPOS turns this into the combo position. In these rows 3 is the no-billing type,
    // and 5 is laid out like 2.
    int billType;  // the code
    const char* planType;
    bool userFee, funding;
    int payCode;
    const char* shown;   // controls that must be visible
    const char* hidden;  // controls that must be hidden
    const char* cr;      // first column's caption ("-" not checked)
    const char* db;
    // The two expected check states after MERCHEDCHANGEBILLTYPE, and whether cb_autouser stays
    // enabled. In these rows only CUSTPAY ticks the user fee and disables it, even when it started
    // unticked.
    bool userFeeAfter, fundingAfter, userFeeEnabled;
  };
  // Traced from the rows: no billing (3) drops a ticked funding box on the change and type 5 keeps
  // it. Pay code 1 shows the bank fields and pay code 5 hides them.
  const Case cases[] = {
      {"no billing", 3, "FLATRATE", false, true, 1,
       "cb_PayType t_bankinst t_banktransit t_bankacct cb_BankCons",
       "c_Surpress but_default co_BillPlan t_crtxrate t_dbtxrate t_statefee co_AddOn c_Funding "
       "t_depositfee cb_showemdr CB_FundFreq b_FundAdjust",
       "-", "-", false, false, true},
      {"custpay", 2, "CUSTPAY", false, false, 1,
       "cb_autouser l_db t_dbtxrate t_dbdisc t_crReffee c_Funding",
       "t_dbReffee t_dbrefdisc t_crnqlevel t_dbnqfee l_balfee t_extrabalfee co_AddOn CB_FundFreq",
       "FEES", "", true, false, false},
      {"standard", 2, "STANDARD", true, false, 1,
       "l_db t_dbtxrate t_dbdisc t_crnqlevel t_dbnqlevel t_crnqfee t_dbnqfee t_crReffee t_dbReffee "
       "t_dbrefdisc t_extrabalfee",
       "cb_autouser", "CREDIT", "DEBIT", false, false, true},
      {"low cost", 2, "LOWCOST", false, false, 1, "cb_autouser t_crtxrate",
       "l_db t_dbtxrate t_crnqlevel t_dbnqlevel t_extrabalfee", "FEES", "", false, false, true},
      {"low cost with user fee", 2, "LOWCOST", true, true, 1,
       "t_dbtxrate t_dbdisc CB_FundFreq t_FundResPer b_FundAcct",
       "t_dbReffee t_crnqfee t_extrabalfee", "FEES", "", true, true, true},
      {"flat rate", 2, "FLATRATE", false, false, 1, "t_extrabalfee t_crReffee",
       "t_dbtxrate t_crnqlevel", "FEES", "", false, false, true},
      {"other plan type", 2, "", false, false, 1, "t_crnqlevel t_crnqfee t_extrabalfee",
       "t_dbtxrate t_dbnqlevel", "FEES", "", false, false, true},
      {"trans and add-on", 5, "FLATRATE", false, true, 1,
       "co_AddOn l_AddOn c_Funding CB_FundFreq l_FundBal", "", "FEES", "", false, true, true},
      {"card payer", 2, "FLATRATE", false, false, 5, "cb_PayType",
       "t_bankinst t_banktransit t_bankacct cb_BankCons", "FEES", "", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MerchEdFormMap f;
    f.SetPos("co_BillType", MSBILLTYPEPOS(c.billType));
    f.SetChecked("cb_autouser", c.userFee);
    f.SetChecked("c_Funding", c.funding);
    // The plan type and pay code are passed in rather than read from the form.
    MEBILLINGSHOW(f, c.planType, c.payCode, {"Balance: 12.00", ""});
    for (const auto& name : Words(c.shown)) EXPECT_TRUE(f.Visible(name)) << name;
    for (const auto& name : Words(c.hidden)) EXPECT_FALSE(f.Visible(name)) << name;
    if (std::string(c.cr) != "-") {
      EXPECT_EQ(f.Find("l_cr").caption, c.cr);
      EXPECT_EQ(f.Find("l_db").caption, c.db);
    }
    // Showing a merchant changes no value; the operator's pick does.
    EXPECT_EQ(f.Checked("cb_autouser"), c.userFee);
    EXPECT_EQ(f.Checked("c_Funding"), c.funding);
    // The same plan type, passed again as the operator's change of bill type. Only this call may
    // move the two check boxes.
    MERCHEDCHANGEBILLTYPE(f, c.planType);
    EXPECT_EQ(f.Checked("cb_autouser"), c.userFeeAfter);
    EXPECT_EQ(f.Checked("c_Funding"), c.fundingAfter);
    EXPECT_EQ(f.Find("cb_autouser").enabled, c.userFeeEnabled);
  }
}

// Bill type "Add-on Only" hides the card controls and funding; it keeps the
// account fees and the add-on.
TEST(MerchEdRules, AddOnOnlyAndTransactions) {
  MerchEdFormMap f;
  f.SetPos("co_BillType", MSBILLTYPEPOS(4));
  f.SetChecked("c_Funding", true);
  MEBILLINGSHOW(f, "FLATRATE", 1, {});
  for (const char* c : {"co_BillPlan", "t_crtxrate", "t_dbtxrate", "cb_autouser", "t_depositfee",
                        "c_Funding", "CB_FundFreq"})
    EXPECT_FALSE(f.Visible(c)) << c;
  for (const char* c : {"co_AddOn", "t_statefee", "t_maintfee", "c_Surpress", "cb_PayType"})
    EXPECT_TRUE(f.Visible(c)) << c;
  EXPECT_TRUE(f.Checked("c_Funding"));  // shown as stored, out of view
  MERCHEDCHANGEBILLTYPE(f, "FLATRATE");  // picked by the operator
  EXPECT_FALSE(f.Checked("c_Funding"));
  // Switching to billed type 2 shows the plan and funding again and hides the add-on, with no new
  // MEBILLINGSHOW.
  f.SetPos("co_BillType", MSBILLTYPEPOS(2));
  MERCHEDCHANGEBILLTYPE(f, "FLATRATE");
  EXPECT_FALSE(f.Visible("co_AddOn"));
  EXPECT_TRUE(f.Visible("co_BillPlan"));
  EXPECT_TRUE(f.Visible("c_Funding"));
}

TEST(MerchEdRules, FundingAndPrepaidBoxes) {
  MerchEdFormMap f;
  f.SetPos("co_BillType", MSBILLTYPEPOS(2));
  f.SetChecked("c_Funding", true);
  f.SetChecked("cb_SetPrepay", true);
  // The account 0012123451234567 is captioned as institution, transit, then four asterisks and
  // only its last three digits. The balance text passes through unchanged.
  MECHANGEFUNDING(f, {"Balance: 1,234.50", "0012123451234567"});
  EXPECT_TRUE(f.Visible("t_FundHoldCRPer"));
  EXPECT_TRUE(f.Find("t_FundHoldCRPer").enabled);
  EXPECT_EQ(f.Find("l_FundBal").caption, "Balance: 1,234.50");
  EXPECT_EQ(f.Find("l_FundAcct").caption, "0012 12345 ****567");
  f.SetChecked("cb_CalcPrepay", true);
  // Calc and Set prepay exclude each other. Ticking Calc clears Set and disables the hold period
  // box, and ticking Set clears Calc.
  MECHANGEPREPAY(f, "CALC");
  EXPECT_FALSE(f.Checked("cb_SetPrepay"));
  EXPECT_FALSE(f.Find("t_FundHoldCRPer").enabled);
  f.SetChecked("cb_SetPrepay", true);
  MECHANGEPREPAY(f, "SET");
  EXPECT_FALSE(f.Checked("cb_CalcPrepay"));
  // With funding off, every control MEFUNDINGCONTROLS lists hides, the account label hides, the
  // balance caption empties and the adjust button is disabled.
  f.SetChecked("c_Funding", false);
  MECHANGEFUNDING(f, {"", ""});
  for (const auto& c : MEFUNDINGCONTROLS()) EXPECT_FALSE(f.Visible(c)) << c;
  EXPECT_FALSE(f.Visible("l_FundAcct"));
  EXPECT_EQ(f.Find("l_FundBal").caption, "");
  EXPECT_FALSE(f.Find("b_FundAdjust").enabled);
  // An empty account gives the fallback label.
  EXPECT_EQ(MEFUNDACCTLABEL(""), "Billing Account");
}

TEST(MerchEdRules, FundingAccountIsDigitsOfTheRightShape) {
  struct Case {
    const char* typed;
    const char* stored;  // "" refused
  };
  // Spaces and dashes are dropped. What remains must be a 4-digit institution starting with 0, a
  // 5-digit transit, then the account: 7 and 12 account digits pass, while 5 and 13 fail, as does
  // a letter.
  const Case cases[] = {
      {"0012123451234567", "0012123451234567"},
      {"0012 12345 1234567", "0012123451234567"},
      {"0012-12345-123456789012", "001212345123456789012"},
      {"1012 12345 1234567", ""},      // institution not beginning with 0
      {"0012 12345 12345", ""},        // account of 5
      {"0012 12345 1234567890123", ""},  // account of 13
      {"0012 12345 12345A7", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string why;
    auto got = MEFUNDACCTPARSE(c.typed, &why);
    // A refusal must also fill why with a reason.
    if (*c.stored) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.stored);
    } else {
      EXPECT_FALSE(got);
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(MerchEdRules, StatusCombo) {
  // Positions come from the status letters, so the table does not depend on the combo's order.
  const int active = MSSTATUSPOS("A"), classA = MSSTATUSPOS("C"), cancelled = MSSTATUSPOS("S");
  const int billed = MSBILLTYPEPOS(2), noBilling = MSBILLTYPEPOS(3);
  struct Case {
    int entry, bill;
    bool devices, tasks;
    const char* text;
    int entryAfter;
    bool noBilling;
  };
  // A move to S is refused with live devices or with scheduled tasks, and the entry goes back to
  // active. A move to C sets noBilling when the merchant is billed and not when it is already
  // unbilled.
  const Case cases[] = {
      {active, billed, true, true, "", active, false},
      {cancelled, billed, true, false,
       "Merchant cannot be de-activated with live inventory items attached", active, false},
      {cancelled, billed, false, true, "Merchant cannot be de-activated with scheduled tasks attached",
       active, false},
      {cancelled, billed, false, false, "", cancelled, false},
      {classA, billed, false, false, "", classA, true},
      {classA, noBilling, false, false, "", classA, false},
  };
  for (const Case& c : cases) {
    const MEStatusRule r = MECHANGEACTIVE(c.entry, c.bill, c.devices, c.tasks);
    EXPECT_EQ(r.text, c.text);
    // A title is given exactly when there is a message.
    EXPECT_EQ(r.title, *c.text ? "Cannot de-activate merchant" : "");
    EXPECT_EQ(r.entry, c.entryAfter);
    EXPECT_EQ(r.noBilling, c.noBilling);
  }
}

TEST(MerchEdRules, BindingConversions) {
  // MSNUMTEXT pads to the given decimals but never cuts. 2.9 with 3 gives 2.900 and 2.9125 keeps
  // its four decimals. With 0, 7 shows bare while 2.5 keeps its fraction.
  EXPECT_EQ(MSNUMTEXT(Decimal::FromText("2.9"), 3), "2.900");
  EXPECT_EQ(MSNUMTEXT(Decimal::FromText("2.9125"), 3), "2.9125");
  EXPECT_EQ(MSNUMTEXT(Decimal::FromText("2.5"), 0), "2.5");
  EXPECT_EQ(MSNUMTEXT(Decimal(7), 0), "7");
  for (const char* l : {"A", "C", "S", "N", "X"})
    EXPECT_EQ(MSSTATUSLETTER(MSSTATUSPOS(l)), l);
  // E has no entry of its own: it maps to position 1, and position 1 reads back as U.
  EXPECT_EQ(MSSTATUSPOS("E"), 1);
  EXPECT_EQ(MSSTATUSLETTER(1), "U");
  // Codes the combos do not list are shown by a fifth entry and kept.
  EXPECT_EQ(MSBILLTYPEPOS(1), 0);
  // A listed code gives four items. Unlisted 1 adds its name as a fifth item, and unlisted 0 adds
  // "Unknown (0)".
  EXPECT_EQ(MSBILLTYPEITEMS(3).size(), 4u);
  EXPECT_EQ(MSBILLTYPEITEMS(1).back(), "Split billing");
  EXPECT_EQ(MSBILLTYPEITEMS(0).back(), "Unknown (0)");
  // With these arguments, (5,1) and (0,6) return the stored second argument, while (2,1) returns
  // 3.
  EXPECT_EQ(MSBILLTYPECODE(5, 1), 1);
  EXPECT_EQ(MSBILLTYPECODE(0, 6), 6);
  EXPECT_EQ(MSBILLTYPECODE(2, 1), 3);
  EXPECT_EQ(MSBILLTYPESHOWN(5), 2);  // laid out as "Transactions"
  EXPECT_EQ(MSBILLTYPESHOWN(3), 4);
  // Position 5 keeps the stored pay code, 7 or 0, and position 2 gives 2.
  EXPECT_EQ(MSPAYTYPECODE(5, 7), 7);
  EXPECT_EQ(MSPAYTYPECODE(2, 7), 2);
  EXPECT_EQ(MSPAYTYPECODE(5, 0), 0);
  EXPECT_EQ(MSPAYTYPEITEMS(1).size(), 4u);
  EXPECT_EQ(MSPAYTYPEITEMS(6).back(), "CC Charge - USA");
  EXPECT_EQ(MSPAYTYPEITEMS(8).back(), "Unknown (8)");
  EXPECT_EQ(MSPAYTYPEPOS(8), 5);
  // Pay codes 3 to 6 count as card payers; 1, 2 and 7 do not.
  for (int p : {3, 4, 5, 6}) EXPECT_TRUE(MSISCARDPAYER(p));
  for (int p : {1, 2, 7}) EXPECT_FALSE(MSISCARDPAYER(p));
  // Spaces and dashes go; digits stay in order.
  EXPECT_EQ(MSLETTERSDIGITS(" 8000-12 34 "), "80001234");
  MerchEdLists l;
  l.acquirerIds = {0, 1, 8};
  // Position 0 gives id 0; position 3, past the three ids, gives 8.
  EXPECT_EQ(MEGETAQU(l, 0), 0);
  EXPECT_EQ(MEGETAQU(l, 3), 8);
}

}  // namespace

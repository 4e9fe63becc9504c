// Sales tax: the GST by date and the HST of the merchant's province, the
// provider's province deciding between them, a month taxed at the rate of
// its end date, and a malformed rate setting reported instead of guessed.
#include <gtest/gtest.h>

#include "billing/SalesTax.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

// D builds a Date from year, month and day, and P reads a Decimal from its text, so the case
// tables can state dates and rates as they are written.
Date D(int y, int m, int d) { return Date::FromYMD(y, m, d); }
Decimal P(const char* t) { return Decimal::FromText(t); }

}  // namespace

// Readable failures: the value, not its bytes.
static void PrintTo(const Decimal& d, std::ostream* os) { *os << d.ToString(); }

namespace {

}  // namespace

// For the one provider and date, each merchant province is checked. A merchant outside Canada gets
// rate 0 and the label "Taxes ", which is "Taxes " then the tax ID then a space, with the ID left
// empty here.
TEST(SalesTaxDecide, EveryProvinceToday) {
  // An Ontario provider, December 2026: HST where the province has it.
  struct Case {
    int prov;
    const char* rate;
    const char* label;
  };
  const std::vector<Case> cases = {
      {kProvBC, "0.05", "GST"},      {kProvAB, "0.05", "GST"},      {kProvSK, "0.05", "GST"},
      {kProvMB, "0.05", "GST"},      {kProvON, "0.13", "HST(ON)"},  {kProvQC, "0.05", "GST"},
      {kProvNB, "0.15", "HST(NB)"},  {kProvNS, "0.14", "HST(NS)"},  {kProvPE, "0.15", "HST(PEI)"},
      {kProvNL, "0.15", "HST(NL)"},  {kProvNU, "0.05", "GST"},      {kProvOutside, "0", "Taxes "},
      {kProvNT, "0.05", "GST"},      {kProvYT, "0.05", "GST"},
  };
  // Pins the table at 14 rows, so losing a row fails the test instead of quietly checking fewer
  // provinces.
  ASSERT_EQ(cases.size(), 14u);
  for (const auto& c : cases) {
    SalesTax t = SALESTAXDECIDE(D(2026, 12, 31), kProvON, c.prov, "");
    ASSERT_TRUE(t.ok) << c.prov << " " << t.error;
    EXPECT_EQ(t.rate, P(c.rate)) << c.prov;
    EXPECT_EQ(t.label, c.label) << c.prov;
    // The province in the result is the merchant's code as passed in, kProvOutside included.
    EXPECT_EQ(t.province, c.prov);
  }
}

// Rates are checked on both sides of each change date. For example, Alberta on 2006-06-30 gives
// 0.07 and on 2006-07-01 gives 0.06, so a change takes effect on its own day.
TEST(SalesTaxDecide, GstIsDatedAndTheHstRatesAreFixed) {
  struct Case {
    int prov;
    Date day;
    const char* rate;
    const char* label;
  };
  const std::vector<Case> cases = {
      // GST: 7 % before July 2006, 6 % until the end of 2007, 5 % from 2008.
      {kProvAB, D(1985, 1, 1), "0.07", "GST"},
      {kProvAB, D(2006, 6, 30), "0.07", "GST"},
      {kProvAB, D(2006, 7, 1), "0.06", "GST"},
      {kProvAB, D(2007, 12, 31), "0.06", "GST"},
      {kProvAB, D(2008, 1, 1), "0.05", "GST"},
      // The HST of each harmonised province is the same on every date.
      {kProvON, D(2009, 6, 30), "0.13", "HST(ON)"},
      {kProvON, D(2026, 6, 30), "0.13", "HST(ON)"},
      {kProvNS, D(2006, 6, 30), "0.14", "HST(NS)"},
      {kProvNS, D(2010, 7, 1), "0.14", "HST(NS)"},
      {kProvNS, D(2025, 3, 31), "0.14", "HST(NS)"},
      {kProvNS, D(2025, 4, 1), "0.14", "HST(NS)"},
      {kProvNB, D(2016, 6, 30), "0.15", "HST(NB)"},
      {kProvNB, D(2016, 7, 1), "0.15", "HST(NB)"},
      {kProvNL, D(2016, 6, 30), "0.15", "HST(NL)"},
      {kProvPE, D(2013, 3, 31), "0.15", "HST(PEI)"},
      {kProvPE, D(2016, 10, 1), "0.15", "HST(PEI)"},
      // British Columbia pays GST, at its rate of the day.
      {kProvBC, D(2007, 6, 30), "0.06", "GST"},
      {kProvBC, D(2011, 7, 1), "0.05", "GST"},
      {kProvBC, D(2013, 4, 1), "0.05", "GST"},
  };
  for (const auto& c : cases) {
    // A Nova Scotia provider charges HST on every date.
    SalesTax t = SALESTAXDECIDE(c.day, kProvNS, c.prov, "");
    ASSERT_TRUE(t.ok) << c.prov << " " << c.day.Sql() << " " << t.error;
    EXPECT_EQ(t.rate, P(c.rate)) << c.prov << " " << c.day.Sql();
    EXPECT_EQ(t.label, c.label) << c.prov << " " << c.day.Sql();
  }
}

TEST(SalesTaxDecide, TheProvidersProvinceDecidesGstOrHst) {
  struct Case {
    const char* what;
    Date day;
    int provider, merchant;
    const char* taxId;
    const char* rate;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"Alberta provider, Ontario merchant", D(2026, 6, 30), kProvAB, kProvON, "", "0.05", "GST"},
      {"Alberta provider, NS merchant", D(2026, 6, 30), kProvAB, kProvNS, "", "0.05", "GST"},
      {"Alberta provider, outside Canada", D(2026, 6, 30), kProvAB, kProvOutside, "", "0.05", "GST"},
      {"Quebec provider, Ontario merchant", D(2026, 6, 30), kProvQC, kProvON, "", "0.05", "GST"},
      {"unknown provider code, Ontario merchant", D(2026, 6, 30), 0, kProvON, "", "0.05", "GST"},
      {"Ontario provider, May 2010", D(2010, 6, 1), kProvON, kProvON, "", "0.05", "GST"},
      {"Ontario provider, June 2010's end date", D(2010, 7, 1), kProvON, kProvON, "", "0.13",
       "HST(ON)"},
      {"Ontario provider, BC merchant 2011", D(2011, 6, 30), kProvON, kProvBC, "", "0.05", "GST"},
      {"Ontario provider, BC merchant 2026", D(2026, 6, 30), kProvON, kProvBC, "", "0.05", "GST"},
      {"BC provider before July 2010", D(2010, 6, 30), kProvBC, kProvNS, "", "0.05", "GST"},
      {"BC provider, NS merchant 2026", D(2026, 6, 30), kProvBC, kProvNS, "", "0.14", "HST(NS)"},
      {"NS provider, outside Canada", D(2026, 6, 30), kProvNS, kProvOutside, "123456789RT0001",
       "0", "Taxes 123456789RT0001 "},
      {"NS provider, Ontario merchant 2009", D(2009, 6, 30), kProvNS, kProvON, "", "0.13",
       "HST(ON)"},
      {"NB provider, PEI merchant 2009", D(2009, 6, 30), kProvNB, kProvPE, "", "0.15", "HST(PEI)"},
      {"NL provider, NL merchant 2007", D(2007, 6, 30), kProvNL, kProvNL, "", "0.15", "HST(NL)"},
      {"PEI provider, Ontario merchant", D(2026, 6, 30), kProvPE, kProvON, "", "0.05", "GST"},
      {"PEI provider, PEI merchant", D(2026, 6, 30), kProvPE, kProvPE, "", "0.05", "GST"},
      {"tax ID before the label", D(2026, 6, 30), kProvON, kProvON, "  R123 ", "0.13",
       "R123 HST(ON)"},
      {"tax ID before GST", D(2026, 6, 30), kProvAB, kProvAB, "R123", "0.05", "R123 GST"},
  };
  for (const auto& c : cases) {
    // The tax ID is trimmed and put in front of the label with one space, so "  R123 " gives "R123
    // HST(ON)".
    SalesTax t = SALESTAXDECIDE(c.day, c.provider, c.merchant, c.taxId);
    ASSERT_TRUE(t.ok) << c.what << ": " << t.error;
    EXPECT_EQ(t.rate, P(c.rate)) << c.what;
    EXPECT_EQ(t.label, c.label) << c.what;
  }
}

// Codes with no HST entry, including 0, negative and large values, fall back to GST for an Ontario
// provider rather than failing.
TEST(SalesTaxDecide, AProvinceCodeWithoutHstIsChargedGst) {
  for (int prov : {0, -1, 15, 99, 1000}) {
    SalesTax t = SALESTAXDECIDE(D(2026, 6, 30), kProvON, prov, "R1");
    ASSERT_TRUE(t.ok) << prov << " " << t.error;
    EXPECT_EQ(t.rate, P("0.05")) << prov;
    EXPECT_EQ(t.label, "R1 GST") << prov;
  }
  // The fallback uses the GST of the day: code 42 on 2006-06-30 gets 0.07, not today's 0.05.
  SalesTax old = SALESTAXDECIDE(D(2006, 6, 30), kProvNS, 42, "");
  ASSERT_TRUE(old.ok);
  EXPECT_EQ(old.rate, P("0.07"));
}

// A month is priced on the first day of the next month. So 2007-12-01 is priced on 2008-01-01 and
// gets 0.05, and 2007-11-01 is priced on 2007-12-01 and gets 0.06. Any day inside the month, such
// as the 17th, gives the same result as the 1st.
TEST(SalesTaxDecide, AMonthIsTaxedAtTheRateOfItsEndDate) {
  // June 2010's end date is July 1st, when Ontario's HST began; May's is
  // June 1st, still GST.
  struct Case {
    Date month;
    int provider, merchant;
    const char* rate;
    const char* label;
  };
  const std::vector<Case> cases = {
      {D(2010, 6, 1), kProvON, kProvON, "0.13", "HST(ON)"},
      {D(2010, 6, 17), kProvON, kProvON, "0.13", "HST(ON)"},
      {D(2010, 5, 1), kProvON, kProvON, "0.05", "GST"},
      {D(2007, 12, 1), kProvAB, kProvAB, "0.05", "GST"},
      {D(2007, 11, 1), kProvAB, kProvAB, "0.06", "GST"},
      {D(2006, 6, 1), kProvAB, kProvAB, "0.06", "GST"},
      {D(2006, 5, 1), kProvAB, kProvAB, "0.07", "GST"},
  };
  for (const auto& c : cases) {
    // The month is passed with the provider, merchant and an empty tax ID, and the month's end
    // date is worked out inside.
    SalesTax t = SALESTAXFORMONTH(c.month, c.provider, c.merchant, "");
    ASSERT_TRUE(t.ok) << c.month.Sql() << " " << t.error;
    EXPECT_EQ(t.rate, P(c.rate)) << c.month.Sql();
    EXPECT_EQ(t.label, c.label) << c.month.Sql();
  }
}

// Fees times rate, rounded to the cent with halves away from zero. 10.50 × 0.13 = 1.365 gives
// 1.37, and -1.365 gives -1.37. 0.10 × 0.05 = 0.005 gives 0.01, while 0.0045 gives 0. 1234567.89 ×
// 0.15 = 185185.1835 gives 185185.18.
TEST(SalesTaxDecide, AmountRoundsHalfAwayFromZeroToTheCent) {
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"10.50", "0.13", "1.37"},   {"-10.50", "0.13", "-1.37"}, {"0.10", "0.05", "0.01"},
      {"-0.10", "0.05", "-0.01"},  {"0.09", "0.05", "0"},       {"33.33", "0.14", "4.67"},
      {"1234567.89", "0.15", "185185.18"},                     {"0", "0.13", "0"},
      {"100", "0", "0"},           {"19.99", "0.12", "2.40"},
  };
  for (auto [fees, rate, tax] : cases) EXPECT_EQ(SALESTAXAMOUNT(P(fees), P(rate)), P(tax)) << fees;
}

// Entries are split on ';' or line breaks, blank entries are skipped and spaces around an entry
// are trimmed. Each entry is a province code or "GST", '=', a YYYYMMDD day, ':', and either a rate
// or "GST".
TEST(SalesTaxParse, EntriesOfTheRateSetting) {
  std::string err;
  auto rows = SALESTAXPARSE(" 5=20270101:0.15 ;GST=20270101:0.06\n\n1=20280101:GST\r\n9=20270601:0.1475",
                            &err);
  // On failure the result is empty and err receives the message.
  ASSERT_TRUE(rows) << err;
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].province, 5);
  EXPECT_EQ((*rows)[0].from, D(2027, 1, 1));
  EXPECT_EQ((*rows)[0].rate, P("0.15"));
  // The "GST" key is stored as province 0.
  EXPECT_EQ((*rows)[1].province, 0);
  // A value of "GST" leaves the rate unset, which ends that province's HST from the entry's day.
  EXPECT_FALSE((*rows)[2].rate.has_value());
  EXPECT_EQ((*rows)[3].rate, P("0.1475"));
  // Empty text is an empty list, not an error, and the error pointer may be left out.
  EXPECT_TRUE(SALESTAXPARSE("")->empty());
  // One bad entry rejects the whole setting. Rejected here: a missing date or rate, impossible
  // dates, rates of 1 or more, negative rates, more than four decimals, a rate that overflows, the
  // codes listed, and ending the GST itself.
  for (const char* bad : {"5", "5=20270101", "x=20270101:0.1", "5=2027011:0.1", "5=20271301:0.1",
                          "5=20270230:0.1", "5=20270101:1", "5=20270101:-0.1", "5=20270101:abc",
                          "5=20270101:0.12345", "12=20270101:0.1", "15=20270101:0.1",
                          "0=20270101:0.1", "GST=20270101:GST", "5=20270101:0.1;7=bad:0.1",
                          "555=20270101:0.1", "5=20270101:1e400"}) {
    std::string e;
    EXPECT_FALSE(SALESTAXPARSE(bad, &e)) << bad;
    // Each failure message carries this fixed phrase, so callers can report it.
    EXPECT_NE(e.find("Invalid sales tax rate entry"), std::string::npos) << bad;
  }
}

TEST(SalesTaxParse, SettingRowsOverrideFromTheirDay) {
  auto extra = SALESTAXPARSE("5=20270101:0.15;GST=20270101:0.06");
  ASSERT_TRUE(extra);
  // The parsed rows are passed as an extra argument and apply only from their own day. 2026-12-31
  // keeps the built-in 0.13, and 2027-01-01 takes 0.15.
  EXPECT_EQ(SALESTAXDECIDE(D(2026, 12, 31), kProvON, kProvON, "", *extra).rate, P("0.13"));
  EXPECT_EQ(SALESTAXDECIDE(D(2027, 1, 1), kProvON, kProvON, "", *extra).rate, P("0.15"));
  // The GST row reaches an Alberta merchant too: 0.06 from 2027.
  EXPECT_EQ(SALESTAXDECIDE(D(2027, 1, 1), kProvON, kProvAB, "", *extra).rate, P("0.06"));
  // A row on the same day as a built-in one replaces it.
  auto same = SALESTAXPARSE("GST=20080101:0.045");
  // The day before, the built-in 0.06 still applies.
  EXPECT_EQ(SALESTAXDECIDE(D(2008, 1, 1), kProvON, kProvAB, "", *same).rate, P("0.045"));
  EXPECT_EQ(SALESTAXDECIDE(D(2007, 12, 31), kProvON, kProvAB, "", *same).rate, P("0.06"));
  // Ending a province's HST falls back to GST.
  auto end = SALESTAXPARSE("5=20300101:GST");
  // After the HST ends, the label becomes a bare "GST" at the GST rate of that day.
  SalesTax t = SALESTAXDECIDE(D(2030, 1, 1), kProvON, kProvON, "", *end);
  EXPECT_EQ(t.rate, P("0.05"));
  EXPECT_EQ(t.label, "GST");
}

// The fixture adds merchants with an active status and a stored HST province for the
// database-backed calls.
class SalesTaxDb : public DbFixture {
 protected:
  void Merchant(const std::string& id, int hstProv) {
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, HstProv) VALUES (%1, %2, 'A', %3)", id,
        "Shop " + id, hstProv)));
    // The cached entry for this ID is cleared after the insert, so later lookups see the row just
    // written.
    MERCHCACHECLEAR(id);
  }
};

// The "ISO Prov" setting gives the provider's province, and "Tax ID Disp" gives the tax ID shown
// before each label.
TEST_F(SalesTaxDb, MerchantProvinceAndSettings) {
  Merchant("M0000001", kProvNS);
  Merchant("M0000002", 0);  // the provider's province
  Merchant("M0000003", 99);
  Merchant("M0000004", kProvOutside);
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal(kProvON))));
  ASSERT_TRUE(SETTSAVE("Tax ID Disp", Value(std::string("R100"))));

  // March 2025 is priced on 2025-04-01, at the NS rate of 0.14.
  SalesTax ns = SALESTAXFORMONTH(D(2025, 3, 1), "M0000001");
  ASSERT_TRUE(ns.ok) << ns.error;
  EXPECT_EQ(ns.rate, P("0.14"));
  EXPECT_EQ(ns.label, "R100 HST(NS)");
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000002"), P("0.13"));
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000002"), "R100 HST(ON)");
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000004"), "Taxes R100 ");
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000004"), P("0"));
  // Without a merchant: the provider's own province.
  EXPECT_EQ(HSTRATE(D(2026, 12, 1)), P("0.13"));

  // A stored province code of no province with HST pays GST.
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000003"), P("0.05"));
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000003"), "R100 GST");

  // Settings loaded once for a run give what each merchant's own call gives.
  SalesTaxSettings once = SALESTAXSETTINGS();
  EXPECT_EQ(once.provider, kProvON);
  for (const char* id : {"M0000001", "M0000002", "M0000003", "M0000004", "NOSUCH"}) {
    SalesTax a = SALESTAXFORMONTH(D(2025, 3, 1), id);
    SalesTax b = SALESTAXFORMONTH(D(2025, 3, 1), once, SALESTAXMERCHPROV(id, once.provider));
    EXPECT_EQ(a.ok, b.ok) << id;
    EXPECT_EQ(a.rate, b.rate) << id;
    EXPECT_EQ(a.label, b.label) << id;
  }
  // An unknown merchant takes the province passed in.
  EXPECT_EQ(SALESTAXMERCHPROV("NOSUCH", kProvON), kProvON);
  // A stored code is returned as it is, even when no province matches it.
  EXPECT_EQ(SALESTAXMERCHPROV("M0000003", kProvON), 99);

  // A provider in Alberta charges GST to the NS merchant.
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal(kProvAB))));
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000001"), P("0.05"));
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000004"), P("0.05"));
}

TEST_F(SalesTaxDb, RateSettingAddsLaterChangesAndABadOneIsReported) {
  Merchant("M0000001", kProvON);
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal(kProvON))));
  ASSERT_TRUE(SETTSAVE("Sales Tax Rates", Value(std::string("5=20270101:0.15"))));
  // November is priced on December 1st, before the entry's day, so the built-in 0.13 holds.
  EXPECT_EQ(SALESTAXFORMONTH(D(2026, 11, 1), "M0000001").rate, P("0.13"));
  // December's end date is January 1st, when the new rate begins.
  EXPECT_EQ(SALESTAXFORMONTH(D(2026, 12, 1), "M0000001").rate, P("0.15"));
  // A mistyped setting taxes nobody at a guessed rate.
  ASSERT_TRUE(SETTSAVE("Sales Tax Rates", Value(std::string("5=2027-01-01:0.15"))));
  // A setting that fails to parse makes the call fail, and the message quotes the bad text.
  SalesTax t = SALESTAXFORMONTH(D(2026, 12, 1), "M0000001");
  EXPECT_FALSE(t.ok);
  EXPECT_NE(t.error.find("2027-01-01"), std::string::npos);
  // The rate call throws instead of returning a value.
  EXPECT_THROW(HSTRATE(D(2026, 12, 1), "M0000001"), SalesTaxError);
  SalesTaxSettings once = SALESTAXSETTINGS();
  EXPECT_FALSE(once.error.empty());
  // Settings read once carry the parse error, so every call made with them fails, whatever the
  // merchant's province.
  EXPECT_FALSE(SALESTAXFORMONTH(D(2026, 12, 1), once, kProvAB).ok);
  // An "ISO Prov" that is no province code: GST for everyone.
  ASSERT_TRUE(SETTSAVE("Sales Tax Rates", Value(std::string())));
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal::FromText("5.5"))));
  // A fractional province setting reads as provider 0, a province without HST.
  EXPECT_EQ(SALESTAXSETTINGS().provider, 0);
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000001"), "GST");
}

// Sales tax: the dated rate of the merchant's province for the billed month,
// the provider's province deciding between GST and HST, and provinces with
// no rate reported instead of taxed at 0.
#include <gtest/gtest.h>

#include "billing/SalesTax.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

Date D(int y, int m, int d) { return Date::FromYMD(y, m, d); }
Decimal P(const char* t) { return Decimal::FromText(t); }

}  // namespace

// Readable failures: the value, not its bytes.
static void PrintTo(const Decimal& d, std::ostream* os) { *os << d.ToString(); }

namespace {

}  // namespace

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
  ASSERT_EQ(cases.size(), 14u);
  for (const auto& c : cases) {
    SalesTax t = SALESTAXDECIDE(D(2026, 12, 31), kProvON, c.prov, "");
    ASSERT_TRUE(t.ok) << c.prov << " " << t.error;
    EXPECT_EQ(t.rate, P(c.rate)) << c.prov;
    EXPECT_EQ(t.label, c.label) << c.prov;
    EXPECT_EQ(t.province, c.prov);
  }
}

TEST(SalesTaxDecide, RatesChangeOnTheirDay) {
  struct Case {
    int prov;
    Date day;
    const char* rate;
    const char* label;
  };
  const std::vector<Case> cases = {
      // GST
      {kProvAB, D(2006, 6, 30), "0.07", "GST"},
      {kProvAB, D(2006, 7, 1), "0.06", "GST"},
      {kProvAB, D(2007, 12, 31), "0.06", "GST"},
      {kProvAB, D(2008, 1, 1), "0.05", "GST"},
      // Ontario's HST from July 2010
      {kProvON, D(2010, 6, 30), "0.05", "GST"},
      {kProvON, D(2010, 7, 1), "0.13", "HST(ON)"},
      // Nova Scotia: 15, 14, 13, 15, and 14 from April 2025
      {kProvNS, D(2006, 6, 30), "0.15", "HST(NS)"},
      {kProvNS, D(2006, 7, 1), "0.14", "HST(NS)"},
      {kProvNS, D(2008, 1, 1), "0.13", "HST(NS)"},
      {kProvNS, D(2010, 7, 1), "0.15", "HST(NS)"},
      {kProvNS, D(2025, 3, 31), "0.15", "HST(NS)"},
      {kProvNS, D(2025, 4, 1), "0.14", "HST(NS)"},
      // New Brunswick and Newfoundland: 13 until June 2016, then 15
      {kProvNB, D(2016, 6, 30), "0.13", "HST(NB)"},
      {kProvNB, D(2016, 7, 1), "0.15", "HST(NB)"},
      {kProvNL, D(2016, 6, 30), "0.13", "HST(NL)"},
      {kProvNL, D(2016, 7, 1), "0.15", "HST(NL)"},
      // Prince Edward Island: GST, then HST 14 from April 2013, 15 from October 2016
      {kProvPE, D(2013, 3, 31), "0.05", "GST"},
      {kProvPE, D(2013, 4, 1), "0.14", "HST(PEI)"},
      {kProvPE, D(2016, 9, 30), "0.14", "HST(PEI)"},
      {kProvPE, D(2016, 10, 1), "0.15", "HST(PEI)"},
      // British Columbia's HST of July 2010 to March 2013
      {kProvBC, D(2010, 6, 30), "0.05", "GST"},
      {kProvBC, D(2010, 7, 1), "0.12", "HST(BC)"},
      {kProvBC, D(2013, 3, 31), "0.12", "HST(BC)"},
      {kProvBC, D(2013, 4, 1), "0.05", "GST"},
  };
  for (const auto& c : cases) {
    // A Nova Scotia provider charged HST through all these years.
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
      {"Ontario provider, May 2010", D(2010, 5, 31), kProvON, kProvON, "", "0.05", "GST"},
      {"BC provider before its HST", D(2010, 6, 30), kProvBC, kProvNS, "", "0.05", "GST"},
      {"BC provider, NS merchant 2026", D(2026, 6, 30), kProvBC, kProvNS, "", "0.14", "HST(NS)"},
      {"NS provider, outside Canada", D(2026, 6, 30), kProvNS, kProvOutside, "123456789RT0001",
       "0", "Taxes 123456789RT0001 "},
      {"NS provider, Ontario merchant 2009 (no Ontario HST yet)", D(2009, 6, 30), kProvNS, kProvON,
       "", "0.05", "GST"},
      {"PEI provider before its HST", D(2013, 3, 31), kProvPE, kProvON, "", "0.05", "GST"},
      {"PEI provider after", D(2013, 4, 1), kProvPE, kProvON, "", "0.13", "HST(ON)"},
      {"tax ID before the label", D(2026, 6, 30), kProvON, kProvON, "  R123 ", "0.13",
       "R123 HST(ON)"},
      {"tax ID before GST", D(2026, 6, 30), kProvAB, kProvAB, "R123", "0.05", "R123 GST"},
  };
  for (const auto& c : cases) {
    SalesTax t = SALESTAXDECIDE(c.day, c.provider, c.merchant, c.taxId);
    ASSERT_TRUE(t.ok) << c.what << ": " << t.error;
    EXPECT_EQ(t.rate, P(c.rate)) << c.what;
    EXPECT_EQ(t.label, c.label) << c.what;
  }
}

TEST(SalesTaxDecide, AProvinceWithNoRateIsReportedNotZero) {
  for (int prov : {0, -1, 15, 99, 1000}) {
    SalesTax t = SALESTAXDECIDE(D(2026, 6, 30), kProvON, prov, "");
    EXPECT_FALSE(t.ok) << prov;
    EXPECT_NE(t.error.find(std::to_string(prov)), std::string::npos) << t.error;
  }
  // Before the GST there is no federal rate either.
  SalesTax old = SALESTAXDECIDE(D(1990, 12, 31), kProvAB, kProvAB, "");
  EXPECT_FALSE(old.ok);
  EXPECT_NE(old.error.find("1990-12-31"), std::string::npos);
}

TEST(SalesTaxDecide, TheBilledMonthsRateNotTheRunDate) {
  // June 2010 is billed at the GST of June, although the month's end date
  // (July 1st) already had Ontario's HST.
  SalesTax june = SALESTAXFORMONTH(D(2010, 6, 1), kProvON, kProvON, "");
  ASSERT_TRUE(june.ok);
  EXPECT_EQ(june.rate, P("0.05"));
  EXPECT_EQ(june.label, "GST");
  SalesTax july = SALESTAXFORMONTH(D(2010, 7, 1), kProvON, kProvON, "");
  EXPECT_EQ(july.rate, P("0.13"));
  // March 2025 in Nova Scotia keeps 15 %; April takes 14 %. Any day of the
  // month names the month.
  EXPECT_EQ(SALESTAXFORMONTH(D(2025, 3, 17), kProvNS, kProvNS, "").rate, P("0.15"));
  EXPECT_EQ(SALESTAXFORMONTH(D(2025, 4, 1), kProvNS, kProvNS, "").rate, P("0.14"));
  // June 2016 in New Brunswick: still 13 % (15 % from July 1st).
  EXPECT_EQ(SALESTAXFORMONTH(D(2016, 6, 1), kProvON, kProvNB, "").rate, P("0.13"));
}

TEST(SalesTaxDecide, AmountRoundsHalfAwayFromZeroToTheCent) {
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"10.50", "0.13", "1.37"},   {"-10.50", "0.13", "-1.37"}, {"0.10", "0.05", "0.01"},
      {"-0.10", "0.05", "-0.01"},  {"0.09", "0.05", "0"},       {"33.33", "0.14", "4.67"},
      {"1234567.89", "0.15", "185185.18"},                     {"0", "0.13", "0"},
      {"100", "0", "0"},           {"19.99", "0.12", "2.40"},
  };
  for (auto [fees, rate, tax] : cases) EXPECT_EQ(SALESTAXAMOUNT(P(fees), P(rate)), P(tax)) << fees;
}

TEST(SalesTaxParse, EntriesOfTheRateSetting) {
  std::string err;
  auto rows = SALESTAXPARSE(" 5=20270101:0.15 ;GST=20270101:0.06\n\n1=20280101:GST\r\n9=20270601:0.1475",
                            &err);
  ASSERT_TRUE(rows) << err;
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].province, 5);
  EXPECT_EQ((*rows)[0].from, D(2027, 1, 1));
  EXPECT_EQ((*rows)[0].rate, P("0.15"));
  EXPECT_EQ((*rows)[1].province, 0);
  EXPECT_FALSE((*rows)[2].rate.has_value());
  EXPECT_EQ((*rows)[3].rate, P("0.1475"));
  EXPECT_TRUE(SALESTAXPARSE("")->empty());
  for (const char* bad : {"5", "5=20270101", "x=20270101:0.1", "5=2027011:0.1", "5=20271301:0.1",
                          "5=20270230:0.1", "5=20270101:1", "5=20270101:-0.1", "5=20270101:abc",
                          "5=20270101:0.12345", "12=20270101:0.1", "15=20270101:0.1",
                          "0=20270101:0.1", "GST=20270101:GST", "5=20270101:0.1;7=bad:0.1",
                          "555=20270101:0.1", "5=20270101:1e400"}) {
    std::string e;
    EXPECT_FALSE(SALESTAXPARSE(bad, &e)) << bad;
    EXPECT_NE(e.find("Invalid sales tax rate entry"), std::string::npos) << bad;
  }
}

TEST(SalesTaxParse, SettingRowsOverrideFromTheirDay) {
  auto extra = SALESTAXPARSE("5=20270101:0.15;GST=20270101:0.06");
  ASSERT_TRUE(extra);
  EXPECT_EQ(SALESTAXDECIDE(D(2026, 12, 31), kProvON, kProvON, "", *extra).rate, P("0.13"));
  EXPECT_EQ(SALESTAXDECIDE(D(2027, 1, 1), kProvON, kProvON, "", *extra).rate, P("0.15"));
  EXPECT_EQ(SALESTAXDECIDE(D(2027, 1, 1), kProvON, kProvAB, "", *extra).rate, P("0.06"));
  // A row on the same day as a built-in one replaces it.
  auto same = SALESTAXPARSE("8=20250401:0.145");
  EXPECT_EQ(SALESTAXDECIDE(D(2025, 4, 1), kProvON, kProvNS, "", *same).rate, P("0.145"));
  // Ending a province's HST falls back to GST.
  auto end = SALESTAXPARSE("5=20300101:GST");
  SalesTax t = SALESTAXDECIDE(D(2030, 1, 1), kProvON, kProvON, "", *end);
  EXPECT_EQ(t.rate, P("0.05"));
  EXPECT_EQ(t.label, "GST");
}

class SalesTaxDb : public DbFixture {
 protected:
  void Merchant(const std::string& id, int hstProv) {
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID, Name, Status, HstProv) VALUES (%1, %2, 'A', %3)", id,
        "Shop " + id, hstProv)));
    MERCHCACHECLEAR(id);
  }
};

TEST_F(SalesTaxDb, MerchantProvinceAndSettings) {
  Merchant("M0000001", kProvNS);
  Merchant("M0000002", 0);  // the provider's province
  Merchant("M0000003", 99);
  Merchant("M0000004", kProvOutside);
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal(kProvON))));
  ASSERT_TRUE(SETTSAVE("Tax ID Disp", Value(std::string("R100"))));

  SalesTax ns = SALESTAXFORMONTH(D(2025, 3, 1), "M0000001");
  ASSERT_TRUE(ns.ok) << ns.error;
  EXPECT_EQ(ns.rate, P("0.15"));
  EXPECT_EQ(ns.label, "R100 HST(NS)");
  EXPECT_EQ(SALESTAXFORMONTH(D(2025, 4, 1), "M0000001").rate, P("0.14"));
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000002"), P("0.13"));
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000002"), "R100 HST(ON)");
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000004"), "Taxes R100 ");
  EXPECT_EQ(HSTRATE(D(2026, 12, 1), "M0000004"), P("0"));
  // Without a merchant: the provider's own province.
  EXPECT_EQ(HSTRATE(D(2026, 12, 1)), P("0.13"));

  // A stored province code with no rate stops the caller.
  SalesTax bad = SALESTAX(D(2026, 12, 1), "M0000003");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("99"), std::string::npos);
  EXPECT_NE(bad.error.find("M0000003"), std::string::npos);
  EXPECT_THROW(HSTRATE(D(2026, 12, 1), "M0000003"), SalesTaxError);
  EXPECT_THROW(HSTTAG(D(2026, 12, 1), "M0000003"), SalesTaxError);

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
  EXPECT_EQ(SALESTAXMERCHPROV("NOSUCH", kProvON), kProvON);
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
  EXPECT_EQ(SALESTAXFORMONTH(D(2026, 12, 1), "M0000001").rate, P("0.13"));
  EXPECT_EQ(SALESTAXFORMONTH(D(2027, 1, 1), "M0000001").rate, P("0.15"));
  // A mistyped setting taxes nobody at a guessed rate.
  ASSERT_TRUE(SETTSAVE("Sales Tax Rates", Value(std::string("5=2027-01-01:0.15"))));
  SalesTax t = SALESTAXFORMONTH(D(2026, 12, 1), "M0000001");
  EXPECT_FALSE(t.ok);
  EXPECT_NE(t.error.find("2027-01-01"), std::string::npos);
  EXPECT_THROW(HSTRATE(D(2026, 12, 1), "M0000001"), SalesTaxError);
  SalesTaxSettings once = SALESTAXSETTINGS();
  EXPECT_FALSE(once.error.empty());
  EXPECT_FALSE(SALESTAXFORMONTH(D(2026, 12, 1), once, kProvAB).ok);
  // An "ISO Prov" that is no province code: GST for everyone.
  ASSERT_TRUE(SETTSAVE("Sales Tax Rates", Value(std::string())));
  ASSERT_TRUE(SETTSAVE("ISO Prov", Value(Decimal::FromText("5.5"))));
  EXPECT_EQ(SALESTAXSETTINGS().provider, 0);
  EXPECT_EQ(HSTTAG(D(2026, 12, 1), "M0000001"), "GST");
}

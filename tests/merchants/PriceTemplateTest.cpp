#include <gtest/gtest.h>

#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "merchants/PriceTemplate.h"
#include "support/DbFixture.h"

TEST(PriceTemplateText, DescriptionLineBreaksAreStoredAsBackslashN) {
  EXPECT_EQ(PRICETEMPLATEESCAPE("line one\nline two"), "line one\\nline two");
  EXPECT_EQ(PRICETEMPLATEESCAPE("a\r\nb"), "a\\nb");
  EXPECT_EQ(PRICETEMPLATEUNESCAPE("line one\\nline two"), "line one\nline two");
  EXPECT_EQ(PRICETEMPLATEUNESCAPE(PRICETEMPLATEESCAPE("x\ny\nz")), "x\ny\nz");
}

TEST(PriceTemplateText, AppliedValuesUseDefaultsAndDecimals) {
  struct Case {
    const char* cargo;
    const char* tag;
    const char* expected;  // nullptr: not present
  };
  const std::string crRate = PRICETEMPLATECARGO({{"M_CRTxRate", "25"}});
  const Case cases[] = {
      {"", "M_BillType", "2"},        {"", "M_CRDisc", "2.900"},
      {"", "ExtraAuthFee", "30"},     {"", "BillPlan", "PLAN9"},
      {"", "FundDepFee", "1.00"},     {"", "ReserveDays", "0"},
      {"", "ReserveMaximum", "0.00"}, {"", "HoldCrPer", "0.000"},
      {"", "HoldCrTxn", "0.00"},      {"", "IsFunding", "N"},
      {"", "FundingFreq", "W"},       {"", "M_StateFee", "5.00"},
      {"", "AutoUserFee", nullptr},   {crRate.c_str(), "ExtraAuthFee", "25"},
  };
  for (const auto& c : cases) {
    PriceFields f = PRICETEMPLATEVALUES(c.cargo, "PLAN9");
    if (!c.expected) {
      EXPECT_EQ(f.count(c.tag), 0u) << c.tag;
    } else {
      EXPECT_EQ(f[c.tag], c.expected) << c.tag << " from '" << c.cargo << "'";
    }
  }
  PriceFields f = PRICETEMPLATEVALUES(PRICETEMPLATECARGO({{"M_CRDisc", "2.500"},
                                                          {"FundDepFee", "2.5"},
                                                          {"AutoUserFee", "Y"},
                                                          {"ExtraAuthFee", "40"},
                                                          {"M_CRTxRate", "25"}}),
                                      "X");
  EXPECT_EQ(f["M_CRDisc"], "2.500");
  EXPECT_EQ(f["FundDepFee"], "2.50");
  EXPECT_EQ(f["AutoUserFee"], "Y");
  EXPECT_EQ(f["ExtraAuthFee"], "40");
}

TEST(PriceTemplateText, CargoFollowsTheTagOrderAndRoundTrips) {
  PriceFields form = PRICETEMPLATEVALUES("", "STD");
  form["IsFunding"] = "Y";
  form["M_DBDisc"] = "1.750";
  form["AutoUserFee"] = "N";
  std::string cargo = PRICETEMPLATECARGO(form);
  EXPECT_LT(cargo.find("M_BillType"), cargo.find("DelayDays"));
  EXPECT_EQ(PRICETEMPLATEVALUES(cargo, "OTHER"), form);
}

class PriceTemplateDb : public DbFixture {};

TEST_F(PriceTemplateDb, InsertLoadListAndReplaceAllTags) {
  PriceTemplateRec rec{Decimal(0), "  O'Brien's Retail ", "two\nlines ",
                       PRICETEMPLATECARGO({{"M_CRTxRate", "25"}, {"IsFunding", "Y"}})};
  auto id = PRICETEMPLATESAVE(rec);
  ASSERT_TRUE(id.has_value());
  auto loaded = PRICETEMPLATELOAD(*id);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->name, "O'Brien's Retail");
  EXPECT_EQ(loaded->descrip, "two\nlines");
  EXPECT_EQ(TagValue(loaded->cargo).Get("IsFunding"), "Y");
  EXPECT_EQ(
      SQLGETVALUE("SELECT Descrip FROM PriceTemplate WHERE id=%1", Value(), Value(*id)).Text(),
      "two\\nlines");

  ASSERT_TRUE(PRICETEMPLATESAVE({Decimal(0), "Another", "", ""}).has_value());
  loaded->cargo = PRICETEMPLATECARGO({{"M_CRTxRate", "28"}});
  loaded->name = "Basic";
  ASSERT_EQ(PRICETEMPLATESAVE(*loaded), id);
  auto list = PRICETEMPLATELIST();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Another");
  EXPECT_EQ(list[1].name, "Basic");
  TagValue tv(list[1].cargo);
  EXPECT_EQ(tv.Get("M_CRTxRate"), "28");
  EXPECT_FALSE(tv.Has("IsFunding"));  // saving over a template replaces all its tags
  EXPECT_FALSE(PRICETEMPLATESAVE({Decimal(0), "   ", "", ""}).has_value());
}

TEST_F(PriceTemplateDb, SetFromTemplateAsksAndFillsTheForm) {
  PriceFields form{{"AutoUserFee", "Y"}, {"IsFunding", "Y"}};
  EXPECT_FALSE(MERCHEDDEFAULT(form, "STD"));
  EXPECT_TRUE(op->Saw("There are no saved pricing templates"));

  ASSERT_TRUE(PRICETEMPLATESAVE({Decimal(0), "No funding", "first\nsecond",
                                 PRICETEMPLATECARGO({{"IsFunding", "N"}, {"M_CRTxRate", "25"}})}));
  op->Answer("No funding");
  op->Answer("no");
  EXPECT_FALSE(MERCHEDDEFAULT(form, "STD"));
  EXPECT_EQ(form["IsFunding"], "Y");

  op->Answer("No funding");
  op->Answer("yes");
  EXPECT_TRUE(MERCHEDDEFAULT(form, "STD"));
  EXPECT_EQ(form["IsFunding"], "N");
  EXPECT_EQ(form["ExtraAuthFee"], "25");
  EXPECT_EQ(form["BillPlan"], "STD");
  EXPECT_EQ(form["AutoUserFee"], "Y");  // not in the template: left as it was
  const auto& box = op->shown.back();
  EXPECT_EQ(box.title, "Set from Template");
  EXPECT_EQ(box.text.rfind("No funding\n\nfirst\nsecond\n", 0), 0u);
  EXPECT_NE(box.text.find("Use this template?"), std::string::npos);
}

TEST_F(PriceTemplateDb, SaveAsTemplateAddsOrReplaces) {
  PriceFields form = PRICETEMPLATEVALUES("", "STD");
  op->Answer("< Add new template >");
  op->Answer("  Retail  |line one");
  auto id = MERCHEDSAVETEMPLATE(form);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(PRICETEMPLATELOAD(*id)->name, "Retail");

  form["M_CRTxRate"] = "22";
  op->Answer("Retail");
  op->Answer("Retail 2|changed");
  ASSERT_EQ(MERCHEDSAVETEMPLATE(form), id);
  auto all = PRICETEMPLATELIST();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Retail 2");
  EXPECT_EQ(TagValue(all[0].cargo).Get("M_CRTxRate"), "22");

  op->Answer("<cancel>");
  EXPECT_FALSE(MERCHEDSAVETEMPLATE(form).has_value());
}

/*
 * Tests pricing templates: escaping of descriptions, turning a template's tag-value cargo into
 * form fields with defaults and fixed decimals and back, storing, listing and replacing rows in
 * the PriceTemplate table, the operator dialogs that pick or save a template, and applying
 * template values to a merchant. The PriceTemplateText and PriceTemplateApply tests need no
 * database; PriceTemplateDb tests run on DbFixture. The scripted operator's answers are queued
 * before the call that asks, in the order its dialogs appear.
 */
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchantCls.h"
#include "merchants/PriceTemplate.h"
#include "support/DbFixture.h"

// Both "\n" and "\r\n" become the two characters backslash and n, so unescaping gives back "\n"
// only; the round trip is exact only for text without carriage returns.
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
    const char* expected;
  };
  // ExtraAuthFee has no value of its own here, yet reads 25 below instead of its default 30: when
  // absent it takes M_CRTxRate.
  const std::string crRate = PRICETEMPLATECARGO({{"M_CRTxRate", "25"}});
  // "UserFee" is read with the flag test: absent clears it, a bare tag sets it.
  const Case cases[] = {
      {"", "M_BillType", "2"},        {"", "M_CRDisc", "2.900"},
      {"", "ExtraAuthFee", "30"},     {"", "BillPlan", "PLAN9"},
      {"", "FundDepFee", "1.00"},     {"", "ReserveDays", "0"},
      {"", "ReserveMaximum", "0.00"}, {"", "HoldCrPer", "0.000"},
      {"", "HoldCrTxn", "0.00"},      {"", "IsFunding", "N"},
      {"", "FundingFreq", "W"},       {"", "M_StateFee", "5.00"},
      {"", "AutoUserFee", "N"},       {crRate.c_str(), "ExtraAuthFee", "25"},
      {"AutoUserFee=&", "AutoUserFee", "Y"},
      {"AutoUserFee=No&", "AutoUserFee", "N"},
  };
  for (const auto& c : cases) {
    // The second argument is the bill plan used when the cargo has none, so every empty-cargo case
    // reads BillPlan as "PLAN9".
    PriceFields f = PRICETEMPLATEVALUES(c.cargo, "PLAN9");
    EXPECT_EQ(f[c.tag], c.expected) << c.tag << " from '" << c.cargo << "'";
  }
  // Values with fewer decimals than their box are padded ("2.5" becomes FundDepFee "2.50"); values
  // with more keep them ("1.2345" stays).
  PriceFields f = PRICETEMPLATEVALUES(PRICETEMPLATECARGO({{"M_CRDisc", "2.500"},
                                                          {"FundDepFee", "2.5"},
                                                          {"AutoUserFee", "Y"},
                                                          {"ExtraAuthFee", "40"},
                                                          {"M_CRTxRate", "25"},
                                                          {"ReservePercent", "2.5"},
                                                          {"ReserveDays", "30"},
                                                          {"HoldCrPer", "1.2345"},
                                                          {"HoldCrTxn", "0.125"}}),
                                      "X");
  EXPECT_EQ(f["M_CRDisc"], "2.500");
  EXPECT_EQ(f["FundDepFee"], "2.50");
  EXPECT_EQ(f["AutoUserFee"], "Y");
  EXPECT_EQ(f["ExtraAuthFee"], "40");
  // A stored value keeps the decimals it has beyond its box's own: applying
  // the template gives the merchant the reserve and holds it was saved with.
  EXPECT_EQ(f["ReservePercent"], "2.5");
  EXPECT_EQ(f["ReserveDays"], "30");
  EXPECT_EQ(f["HoldCrPer"], "1.2345");
  EXPECT_EQ(f["HoldCrTxn"], "0.125");
}

TEST(PriceTemplateText, CargoFollowsTheTagOrderAndRoundTrips) {
  PriceFields form = PRICETEMPLATEVALUES("", "STD");
  form["IsFunding"] = "Y";
  form["M_DBDisc"] = "1.750";
  form["AutoUserFee"] = "N";
  // The round trip below reads back with plan "OTHER" yet still equals the form, so the cargo
  // holds the form's BillPlan "STD" rather than relying on the default.
  std::string cargo = PRICETEMPLATECARGO(form);
  EXPECT_LT(cargo.find("M_BillType"), cargo.find("DelayDays"));
  EXPECT_EQ(PRICETEMPLATEVALUES(cargo, "OTHER"), form);
}

// Adds nothing to DbFixture; each test gets the fixture's database and scripted operator.
class PriceTemplateDb : public DbFixture {};

TEST_F(PriceTemplateDb, InsertLoadListAndReplaceAllTags) {
  // An id of 0 makes the save an insert that returns the new id; the name and the description are
  // trimmed, and the apostrophes in the name must survive the statement.
  PriceTemplateRec rec{Decimal(0), "  O'Brien's Retail ", "two\nlines ",
                       PRICETEMPLATECARGO({{"M_CRTxRate", "25"}, {"IsFunding", "Y"}})};
  auto id = PRICETEMPLATESAVE(rec);
  ASSERT_TRUE(id.has_value());
  auto loaded = PRICETEMPLATELOAD(*id);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->name, "O'Brien's Retail");
  EXPECT_EQ(loaded->descrip, "two\nlines");
  EXPECT_EQ(TagValue(loaded->cargo).Get("IsFunding"), "Y");
  // In the table the description keeps the escaped form, a backslash and n for the newline.
  EXPECT_EQ(
      SQLGETVALUE("SELECT Descrip FROM PriceTemplate WHERE id=%1", Value(), Value(*id)).Text(),
      "two\\nlines");

  ASSERT_TRUE(PRICETEMPLATESAVE({Decimal(0), "Another", "", ""}).has_value());
  loaded->cargo = PRICETEMPLATECARGO({{"M_CRTxRate", "28"}});
  loaded->name = "Basic";
  // Saving a record that carries its id updates that row and returns the same id.
  ASSERT_EQ(PRICETEMPLATESAVE(*loaded), id);
  // The list comes back by name: "Basic" has the lower id yet sorts after "Another".
  auto list = PRICETEMPLATELIST();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Another");
  EXPECT_EQ(list[1].name, "Basic");
  TagValue tv(list[1].cargo);
  EXPECT_EQ(tv.Get("M_CRTxRate"), "28");
  EXPECT_FALSE(tv.Has("IsFunding"));  // saving over a template replaces all its tags
  // A name that is blank after trimming stores nothing and gives no id.
  EXPECT_FALSE(PRICETEMPLATESAVE({Decimal(0), "   ", "", ""}).has_value());
}

TEST_F(PriceTemplateDb, SetFromTemplateAsksAndFillsTheForm) {
  PriceFields form{{"AutoUserFee", "Y"}, {"IsFunding", "Y"}};
  // With no templates saved the operator is told so and the form stays as it was.
  EXPECT_FALSE(MERCHEDDEFAULT(form, "STD"));
  EXPECT_TRUE(op->Saw("There are no saved pricing templates"));

  ASSERT_TRUE(PRICETEMPLATESAVE({Decimal(0), "No funding", "first\nsecond",
                                 PRICETEMPLATECARGO({{"IsFunding", "N"}, {"M_CRTxRate", "25"}})}));
  // The first answer picks the template, the second answers the confirmation; "no" leaves
  // IsFunding at "Y".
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
  EXPECT_EQ(form["AutoUserFee"], "N");  // not in the template: the flag test clears it
  const auto& box = op->shown.back();
  EXPECT_EQ(box.title, "Set from Template");
  // The confirmation shows the name, a blank line, then the description with its line breaks
  // restored.
  EXPECT_EQ(box.text.rfind("No funding\n\nfirst\nsecond\n", 0), 0u);
  EXPECT_NE(box.text.find("Use this template?"), std::string::npos);
}

TEST_F(PriceTemplateDb, SaveAsTemplateAddsOrReplaces) {
  PriceFields form = PRICETEMPLATEVALUES("", "STD");
  // The first answer picks the list entry; the second is "name|description", split at the bar, and
  // the name is trimmed to "Retail".
  op->Answer("< Add new template >");
  op->Answer("  Retail  |line one");
  auto id = MERCHEDSAVETEMPLATE(form);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(PRICETEMPLATELOAD(*id)->name, "Retail");

  form["M_CRTxRate"] = "22";
  // Picking an existing template overwrites it: the id is kept, the new name replaces the old and
  // the list still holds one row.
  op->Answer("Retail");
  op->Answer("Retail 2|changed");
  ASSERT_EQ(MERCHEDSAVETEMPLATE(form), id);
  auto all = PRICETEMPLATELIST();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Retail 2");
  EXPECT_EQ(TagValue(all[0].cargo).Get("M_CRTxRate"), "22");

  // The name box holds 32 characters, accented ones included.
  op->Answer("< Add new template >");
  // The name is cut to 32 characters, not bytes: "Tarifs"(6) + space + "généraux"(8) + space +
  // "détaillants"(11) + space + "étés"(4) is 32, and the accented letters take two bytes each in
  // UTF-8.
  op->Answer("Tarifs généraux détaillants étés 2026|été");
  auto accented = MERCHEDSAVETEMPLATE(form);
  ASSERT_TRUE(accented.has_value());
  EXPECT_EQ(PRICETEMPLATELOAD(*accented)->name, "Tarifs généraux détaillants étés");

  // Cancelling the choice ends the dialog without storing anything.
  op->Answer("<cancel>");
  EXPECT_FALSE(MERCHEDSAVETEMPLATE(form).has_value());
}

// A save that stores nothing says so: a blank name, a refused write.
TEST_F(PriceTemplateDb, SaveAsTemplateThatStoresNothingSaysSo) {
  const PriceFields form = PRICETEMPLATEVALUES("", "STD");
  struct Case {
    const char* what;
    const char* answer;
    bool refuse;
    const char* message;
  };
  const Case cases[] = {
      {"blank name", "   |description", false, "A pricing template needs a name"},
      {"refused write", "Retail|description", true, "The pricing template could not be saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    op->shown.clear();
    // Renaming the table makes the insert fail; it is renamed back before the checks so the next
    // case and the final list see the table again.
    if (c.refuse) db->Exec("RENAME TABLE PriceTemplate TO PriceTemplateAway");
    op->Answer("< Add new template >");
    op->Answer(c.answer);
    EXPECT_FALSE(MERCHEDSAVETEMPLATE(form).has_value());
    if (c.refuse) db->Exec("RENAME TABLE PriceTemplateAway TO PriceTemplate");
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown.back().title, "Save to Pricing Template");
    EXPECT_NE(op->shown.back().text.find(c.message), std::string::npos) << op->shown.back().text;
  }
  // Neither the blank name nor the failed write left a row behind.
  EXPECT_TRUE(PRICETEMPLATELIST().empty());
}

// Applying a template stores what the Billing page's controls would.
TEST(PriceTemplateApply, FollowsTheBillingControls) {
  struct Case {
    const char* what;
    const char* method;  // prepaid method before
    const char* per;     // hold percent before
    PriceFields values;
    const char* wantMethod;
    const char* wantPer;
    const char* wantTxn;
  };
  const Case cases[] = {
      {"set amount kept with the template's holds",
       "SET",
       "2",
       {{"HoldCalcFee", "N"}, {"HoldCrPer", "1.500"}, {"HoldCrTxn", "0.10"}},
       "SET",
       "1.5",
       "0.1"},
      {"older NONE with a hold counts as set",
       "NONE",
       "2",
       {{"HoldCalcFee", "N"}, {"HoldCrPer", "1.500"}, {"HoldCrTxn", "0.10"}},
       "SET",
       "1.5",
       "0.1"},
      {"no method clears the holds",
       "",
       "2",
       {{"HoldCalcFee", "N"}, {"HoldCrPer", "1.500"}, {"HoldCrTxn", "0.10"}},
       "",
       "0",
       "0"},
      {"calculate keeps the holds",
       "SET",
       "2",
       {{"HoldCalcFee", "Y"}, {"HoldCrPer", "1.500"}, {"HoldCrTxn", "0.10"}},
       "CALC",
       "2",
       "0"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh, unloaded merchant with only the prepaid method and hold
    // percent set.
    MerchantCls m;
    m.SetPrepayMethod(c.method);
    m.SetHoldCRPer(Decimal::FromText(c.per));
    // "FC" is the default plan. With HoldCalcFee "N", a method of SET or NONE becomes SET and
    // takes the template's holds (1.500 prints as 1.5); an empty method zeroes both holds;
    // HoldCalcFee "Y" gives CALC, keeps the earlier percent 2 and zeroes the per-item hold.
    EXPECT_TRUE(MERCHAPPLYTEMPLATE(m, c.values, "FC")) << c.what;
    EXPECT_EQ(m.PrepayMethod(), c.wantMethod) << c.what;
    EXPECT_EQ(m.HoldCRPer().ToString(), c.wantPer) << c.what;
    EXPECT_EQ(m.HoldCRTxn().ToString(), c.wantTxn) << c.what;
  }

  struct Plain {
    const char* tag;
    const char* value;
    const char* cargoBefore;
    const char* field;
    const char* want;  // "-": the cargo tag stays absent
  };
  // Template tags map to merchant fields: ExtraAuthFee lands in ExtraBalFee and M_Surpress "Y" in
  // SupressBilling as ".T.". An unoffered bill type falls to "2" and an unknown funding frequency
  // to "W". BillPlan "FC" and BillAddOn "1" are left unwritten on a merchant without those tags
  // but overwrite values it already has.
  const Plain plain[] = {
      {"M_BillType", "5", "", "BillType", "5"},
      {"M_BillType", "1", "", "BillType", "2"},  // not offered: the first entry
      {"BillPlan", "FC", "", "BillPlan", "-"},   // the default plan is not written
      {"BillPlan", "FC", "BillPlan=ST&", "BillPlan", "FC"},
      {"BillPlan", "ST", "", "BillPlan", "ST"},
      {"BillAddOn", "1", "", "BillAddOn", "-"},
      {"BillAddOn", "1", "BillAddOn=3&", "BillAddOn", "1"},
      {"ExtraAuthFee", "40", "", "ExtraBalFee", "40"},
      {"M_Surpress", "Y", "", "SupressBilling", ".T."},
      {"FundingFreq", "x", "", "FundingFreq", "W"},
  };
  for (const auto& p : plain) {
    MerchantCls m;
    m.Cargo = TagValue(p.cargoBefore);
    EXPECT_TRUE(MERCHAPPLYTEMPLATE(m, {{p.tag, p.value}}, "FC")) << p.tag << p.value;
    // The "-" entries check the tag's absence, not an empty value.
    if (std::string(p.want) == "-") {
      EXPECT_FALSE(m.Cargo.Has(p.field)) << p.tag << p.value;
    } else {
      EXPECT_EQ(MERCHVALTEXT(m.GetField(p.field)), p.want) << p.tag << p.value;
    }
  }
}

TEST_F(PriceTemplateDb, TemplatesAppliedAndKept) {
  CUSER = "TESTER";
  MERCHCACHECLEAR();
  // The merchant starts with Plan 2 and CRDisc 1.5, and its cargo holds the prepaid method plus a
  // tag the template never names.
  ASSERT_TRUE(
      OSERVER->Execute("INSERT INTO merchant (MerchID,Name,Status,Plan,CRDisc,Cargo) VALUES "
                       "('TPL00001','Template Shop','A',2,1.5,'PrepayMethod=SET&Other=kept&')"));
  auto id = PRICETEMPLATESAVE({Decimal(0), "Retail", "",
                               PRICETEMPLATECARGO({{"M_BillType", "4"},
                                                   {"M_CRDisc", "2.500"},
                                                   {"M_CRTxRate", "25"},
                                                   {"IsFunding", "Y"},
                                                   {"FundingFreq", "D"},
                                                   {"ReserveDays", "10"},
                                                   {"HoldCalcFee", "N"},
                                                   {"HoldCrPer", "1.5"},
                                                   {"HoldCrTxn", "0.10"},
                                                   {"AutoUserFee", "Y"},
                                                   {"M_Surpress", "Y"},
                                                   {"BillAddOn", "3"}})});
  ASSERT_TRUE(id.has_value());
  auto tpl = PRICETEMPLATELOAD(*id);
  ASSERT_TRUE(tpl.has_value());
  MerchantRef m = MERCHANT("TPL00001");
  ASSERT_TRUE(m);
  // The template is read with the default plan, so BillPlan equals the default and stays out of
  // the cargo.
  ASSERT_TRUE(MERCHAPPLYTEMPLATE(*m, PRICETEMPLATEVALUES(tpl->cargo, MERCHBILLPLANDEFAULT()),
                                 MERCHBILLPLANDEFAULT()));
  ASSERT_TRUE(m->Save());
  // Dropping the cache makes the next lookup read the stored row instead of returning the object
  // just saved.
  MERCHCACHECLEAR();

  MerchantRef back = MERCHANT("TPL00001");
  ASSERT_TRUE(back);
  // Besides the template's own values this expects defaults for what it omits (DBDisc 2.9,
  // DBTxRate 30, StateFee 5, FundDepFee 1) and the untouched "Other" tag.
  struct Want {
    const char* field;
    const char* text;
  } wants[] = {
      {"BillType", "4"},     {"CRDisc", "2.5"},       {"CRTxRate", "25"},
      {"ExtraBalFee", "25"}, {"DBDisc", "2.9"},       {"DBTxRate", "30"},
      {"CRRefFee", "25"},    {"StateFee", "5"},       {"MaintFee", "0"},
      {"IsFunding", ".T."},  {"FundingFreq", "D"},    {"FundDepFee", "1"},
      {"ReserveDays", "10"}, {"AutoUserFee", ".T."},  {"SupressBilling", ".T."},
      {"BillAddOn", "3"},    {"PrepayMethod", "SET"}, {"HoldCRPer", "1.5"},
      {"HoldCRTxn", "0.1"},  {"BillPlan", "FC"},      {"Other", "kept"},
  };
  for (const auto& w : wants) EXPECT_EQ(MERCHVALTEXT(back->GetField(w.field)), w.text) << w.field;
  EXPECT_FALSE(back->Cargo.Has("BillPlan"));  // the default plan is left unwritten
  // The save writes a single audit row; the bill type change shows under the PLAN column name,
  // OLD=2 NEW=4.
  Array audit = MERCHAUDITLIST("TPL00001");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_NE(audit[0].Text().find("PLAN : OLD=2 NEW=4\r\n"), std::string::npos);
  EXPECT_NE(audit[0].Text().find("CRDISC : OLD=1.5 NEW=2.5\r\n"), std::string::npos);
  // Clears the cache again so no object from this test reaches the next one.
  MERCHCACHECLEAR();
}

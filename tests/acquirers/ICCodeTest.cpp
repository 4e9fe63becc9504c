// Interchange cost codes (dated costs, look-ups by code and date, saving,
// the pasted-table import, the editor) and the emerging-rate checks.
#include <gtest/gtest.h>

#include "acquirers/EmergCheck.h"
#include "acquirers/ICCodeCls.h"
#include "acquirers/TransactionCls.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/KitTest.h"

namespace {

// Builds a calendar date from year, month and day so the cost tables and cases below stay short.
Date D(int y, int m, int d) {
  return Date::FromYMD(y, m, d);
}

// Shares one database per test and starts every test with no cached merchants and an empty list of
// emerging-rate failures.
class ICCodeTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // A skipped or already failed base setup leaves no database, so nothing below may run.
    if (IsSkipped() || HasFatalFailure()) return;
    MERCHCACHECLEAR();
    // Reading the report also empties it, so failures left by an earlier test cannot show up in
    // this one.
    ICHNGCHECKEMERGREPORT();  // start with an empty failure list
  }
  // Drops cached merchants before the base teardown so no merchant read here outlives the test.
  void TearDown() override {
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }
  // A stored Elavon code with one cost entry dated 1 January 2026.
  static ICCodeCls Stored(const std::string& code, const std::string& brand,
                          const std::string& flags, const std::string& descrip = "Some rate") {
    // EXPECT rather than ASSERT is used below because a fatal gtest assertion can only sit in a
    // function returning void.
    ICCodeCls c;
    c.Source = "Elavon";
    c.Code = code;
    c.Descrip = descrip;
    // The short name is the code with an S in front, which is what the list lines and import rows
    // below match against.
    c.Short = "S" + code;
    c.Brand = brand;
    // ICFLAGSTEXT turns flag letters into the positional flag string, e.g. "P" becomes
    // "P..........." and "BF" becomes "..BF........" in the list lines.
    c.Flags = ICFLAGSTEXT(flags);
    // 150 basis points and 10 cents, shown by CostLabel as " 1.500% + $0.1000".
    c.CostTable.push_back({D(2026, 1, 1), Decimal(150), Decimal(10)});
    EXPECT_TRUE(c.Save()) << c.ErrorMsg;
    return c;
  }
};

// CostEntry gives the 1-based index of the last entry dated strictly before the asked day, or 0
// when there is none. On the second entry's own day entry 1 still rules (150 and 10), and only the
// day after gives entry 2 (160 and 0).
TEST_F(ICCodeTest, CostInEffectTakesTheLastEntryStrictlyBeforeTheDate) {
  ICCodeCls c;
  c.CostTable = {{D(2026, 1, 1), Decimal(150), Decimal(10)},
                 {D(2026, 3, 1), Decimal(160), Decimal(0)}};
  struct Case {
    Date date;
    int entry;
    int bps;
    int cents;
  } cases[] = {
      {D(2025, 12, 31), 0, 0, 0},  {D(2026, 1, 1), 0, 0, 0},   {D(2026, 1, 2), 1, 150, 10},
      {D(2026, 3, 1), 1, 150, 10}, {D(2026, 3, 2), 2, 160, 0}, {D(2027, 1, 1), 2, 160, 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.CostEntry(k.date), k.entry) << k.date.Text8();
    EXPECT_EQ(c.CostBPS(k.date), Decimal(k.bps)) << k.date.Text8();
    EXPECT_EQ(c.CostCPT(k.date), Decimal(k.cents)) << k.date.Text8();
  }
  // The form without a date asks about the current day, so this holds only while the clock is past
  // the second entry.
  EXPECT_EQ(c.BPS(), Decimal(160));  // today, 14 December 2026
}

// AddCostEntry refuses a date before the last entry, a cost equal to the last entry's, and any
// entry once the code is stopped. Each refusal leaves the table as it was.
TEST_F(ICCodeTest, AddingCostEntries) {
  ICCodeCls c;
  EXPECT_TRUE(c.AddCostEntry(D(2026, 1, 1), Decimal(150), Decimal(10)));
  EXPECT_TRUE(c.AddCostEntry(D(2026, 3, 1), Decimal(160), Decimal(10)));
  EXPECT_FALSE(c.AddCostEntry(D(2026, 2, 1), Decimal(170), Decimal(0)));
  EXPECT_TRUE(op->Saw("Cannot set date earlier than the last date in the table"));
  // Refused because 160 and 10 equal the last entry, even though the date is new.
  EXPECT_FALSE(c.AddCostEntry(D(2026, 6, 1), Decimal(160), Decimal(10)));  // unchanged
  EXPECT_TRUE(c.AddCostEntry(D(2026, 6, 1), Decimal::FromText("160.5"), Decimal(10)));
  // The same day again: the entry just added is the cost compared with, so
  // a repeat adds nothing and going back to the earlier cost is a change.
  EXPECT_FALSE(c.AddCostEntry(D(2026, 6, 1), Decimal::FromText("160.5"), Decimal(10)));
  EXPECT_EQ(c.CostTable.size(), 3u);
  EXPECT_TRUE(c.AddCostEntry(D(2026, 6, 1), Decimal(160), Decimal(10)));
  EXPECT_EQ(c.CostBPS(D(2026, 6, 2)), Decimal(160));
  // Removes the entry just added, so the stop checks below start from three entries.
  c.CostTable.pop_back();
  c.StopDate = "20260701";
  // StopDate is inclusive: the code is still live on that day and stopped from the next one.
  EXPECT_FALSE(c.IsStopped(D(2026, 7, 1)));
  EXPECT_TRUE(c.IsStopped(D(2026, 7, 2)));
  EXPECT_FALSE(c.AddCostEntry(D(2026, 8, 1), Decimal(1), Decimal(1)));
  EXPECT_TRUE(op->Saw("Cannot add a cost entry to a stopped cost code"));
  EXPECT_EQ(c.CostTable.size(), 3u);
}

// The label shows the entry in effect now: basis points over 100 with three decimals, plus the
// cents as dollars with four decimals only when they are not zero. CostList lists the entries
// newest first.
TEST_F(ICCodeTest, LabelAndListTexts) {
  ICCodeCls c;
  c.CostTable = {{D(2026, 1, 1), Decimal(165), Decimal(10)},
                 {D(2026, 3, 1), Decimal(90), Decimal(0)}};
  EXPECT_EQ(c.CostLabel(), " 0.900%");
  c.CostTable.pop_back();
  EXPECT_EQ(c.CostLabel(), " 1.650% + $0.1000");
  // 1212.5 basis points show as 12.125%, and the list drops the cents because they are zero.
  c.CostTable.push_back({D(2026, 3, 1), Decimal::FromText("1212.5"), Decimal(0)});
  const auto list = c.CostList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "12.125% eff 03/01/26");
  EXPECT_EQ(list[1], "1.650% 10.0c eff 01/01/26");
}

// Save checks its fields in a fixed order: a Short of only blanks counts as missing, then an empty
// cost table is refused. A good save pads the code to five digits and sorts the entries by date.
TEST_F(ICCodeTest, SaveValidatesPadsAndRoundTrips) {
  ICCodeCls c;
  c.Source = "Elavon";
  c.Code = "123";
  c.Descrip = "Visa Debit";
  c.Short = "VDB";
  struct Step {
    std::function<void(ICCodeCls&)> change;
    const char* error;
  } steps[] = {
      {[](ICCodeCls& x) { x.Short = " "; }, "Missing a required field Code, Desc or Short"},
      {[](ICCodeCls& x) { x.Short = "VDB"; }, "Cannot save without cost entry"},
  };
  for (const auto& s : steps) {
    s.change(c);
    EXPECT_FALSE(c.Save());
    EXPECT_TRUE(c.Error);
    EXPECT_EQ(c.ErrorMsg, s.error);
  }
  c.CostTable = {{D(2026, 3, 1), Decimal(160), Decimal(0)},
                 {D(2026, 1, 1), Decimal(165), Decimal(10)}};
  c.Flags = ICFLAGSTEXT("D");
  c.AddComment("Created by hand");
  ASSERT_TRUE(c.Save()) << c.ErrorMsg;
  EXPECT_FALSE(c.Error);
  EXPECT_EQ(c.Code, "00123");
  EXPECT_EQ(c.CostTable.front().date, D(2026, 1, 1));  // put in date order
  // The stored label is the one in effect now: the later entry, 160 with no cents, gives "
  // 1.600%".
  EXPECT_EQ(SQLGETVALUE("SELECT CostLabel FROM rizuziz.iccostcodes", Value("")).Text(), " 1.600%");

  ICCodeCls back;
  // Load pads "123" to "00123" before it looks the code up.
  ASSERT_TRUE(back.Load("123"));  // looked up padded as it is stored
  EXPECT_EQ(back.Code, "00123");
  EXPECT_EQ(back.Descrip, "Visa Debit");
  EXPECT_EQ(back.Flags, "....D.......");
  ASSERT_EQ(back.CostTable.size(), 2u);
  EXPECT_EQ(back.CostTable[0].cents, Decimal(10));
  EXPECT_EQ(back.CostTable[1].date, D(2026, 3, 1));
  // AddComment starts the line with the day as MM/DD/YY and ends it with CRLF.
  EXPECT_EQ(back.Comments, "12/14/26 Created by hand\r\n");
  EXPECT_TRUE(back.IsDebit());
  EXPECT_TRUE(back.IsVisa());
  EXPECT_FALSE(back.IsMasterCard());

  // A copy with id 0 is saved as a new row, so the source and padded code clash with the stored
  // one.
  ICCodeCls twin = c;
  twin.id = 0;
  EXPECT_FALSE(twin.Save());
  EXPECT_EQ(twin.ErrorMsg, "Elavon code 00123 already exists");

  struct LoadCase {
    const char* code;
    const char* source;
    const char* error;
  } loads[] = {{"", "Elavon", "Cannot load empty Interchange Code"},
               {"123", "", "Cannot load empty Interchange Code"},
               {"124", "Elavon", "Interchange Code not found"},
               {"123", "Other", "Interchange Code not found"}};
  // An empty code and an empty source give the same message. An unknown code and a known code
  // under another source both give "not found".
  for (const auto& l : loads) {
    ICCodeCls x;
    EXPECT_FALSE(x.Load(l.code, l.source));
    EXPECT_EQ(x.ErrorMsg, l.error) << l.code << "/" << l.source;
  }
}

// Two workstations: a code read here (a cached object stays as read) and
// changed on another workstation meanwhile. A save writes only what this
// object changed, and refuses when that very column was changed there.
TEST_F(ICCodeTest, ASaveNeverPutsBackWhatAnotherWorkstationChanged) {
  Stored("00777", "Visa", "P");
  ICCodeCls mine;
  ASSERT_TRUE(mine.Load("777"));
  // A second connection stands in for another workstation, and its writes bypass this process's
  // caches.
  auto other = Workstation2();
  ICCodeCls theirs;
  ASSERT_TRUE(theirs.Load("777"));
  ASSERT_TRUE(theirs.AddCostEntry(D(2026, 6, 1), Decimal(175), Decimal(12)));
  theirs.AddComment("Their cost");
  // Their save goes over the other connection, as from another workstation.
  const auto cost = SQLGETVALUE("SELECT CostTable FROM rizuziz.iccostcodes WHERE Code='00777'",
                                Value(""));
  // Writes their change straight into the row: the stored cost array with the new entry appended,
  // plus their comments, brand and label.
  ASSERT_TRUE(other->Execute(SQLSUBSTITUTE(
      "UPDATE rizuziz.iccostcodes SET CostTable=%1, Comments=%2, Brand='VISA', "
      "CostLabel=' 1.750% + $0.1200' WHERE Code='00777'",
      Value(ARRTOSTR(Array{
          STRTOARR(cost.Text()).front(),
          Value(Array{Value(D(2026, 6, 1)), Value(Decimal(175)), Value(Decimal(12))})})),
      theirs.Comments)));

  // Untouched columns stay as they stored them.
  mine.Flags = ICFLAGSTEXT("PB");
  // Only Flags differ from what mine read, so the save writes Flags alone. The cost table,
  // comments, brand and label they stored stay as they are.
  ASSERT_TRUE(mine.Save()) << mine.ErrorMsg;
  ICCodeCls back;
  ASSERT_TRUE(back.Load("777"));
  EXPECT_EQ(back.Flags, ICFLAGSTEXT("PB"));
  ASSERT_EQ(back.CostTable.size(), 2u);
  EXPECT_EQ(back.CostTable[1].bps, Decimal(175));
  EXPECT_EQ(back.Comments, theirs.Comments);
  EXPECT_EQ(back.Brand, "VISA");
  EXPECT_EQ(SQLGETVALUE("SELECT CostLabel FROM rizuziz.iccostcodes WHERE Code='00777'", Value(""))
                .Text(),
            " 1.750% + $0.1200");

  // A column both changed: refused, theirs kept.
  ASSERT_TRUE(mine.AddCostEntry(D(2026, 7, 1), Decimal(180), Decimal(10)));
  // The cost table was changed both here and there since mine was read, so the save is refused
  // whole and their two entries remain.
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(mine.ErrorMsg,
            "Elavon code 00777 was changed on another workstation since it was read; nothing "
            "was saved");
  ASSERT_TRUE(back.Load("777"));
  ASSERT_EQ(back.CostTable.size(), 2u);
  EXPECT_EQ(back.CostTable[1].date, D(2026, 6, 1));
  // Read afresh, the same change goes.
  ASSERT_TRUE(back.AddCostEntry(D(2026, 7, 1), Decimal(180), Decimal(10)));
  // back was loaded after their change, so the same added entry now saves.
  ASSERT_TRUE(back.Save()) << back.ErrorMsg;
  ASSERT_TRUE(mine.Load("777"));
  EXPECT_EQ(mine.CostTable.size(), 3u);
}

// ICCODE pads the code before its cache look-up, so "321" and "00321" return the very same object.
TEST_F(ICCodeTest, LookupsAreCachedPerSourceAndCode) {
  Stored("00321", "MasterCard", "BC");
  ICCodeRef a = ICCODE("321");
  ASSERT_FALSE(a->Error);
  EXPECT_TRUE(a->IsBusiness());
  // Changed behind the cache: still the cached object until the cache empties.
  ASSERT_TRUE(OSERVER->Execute("UPDATE rizuziz.iccostcodes SET Flags='..........R.'"));
  EXPECT_EQ(ICCODE("00321").get(), a.get());
  CACHECLEAR();
  // After CACHECLEAR the code is read again and shows the recurring flag written above.
  EXPECT_TRUE(ICCODE("00321")->IsRecurring());
  // Missing: an empty object that answers false to every test.
  ICCodeRef none = ICCODE("55555");
  EXPECT_TRUE(none->Error);
  EXPECT_EQ(none->ErrorMsg, "Invalid ICCode 55555");
  EXPECT_FALSE(none->IsBusiness());
  // The source is part of the key, so the same code under another source is not found.
  EXPECT_TRUE(ICCODE("00321", "Other")->Error);  // another source's code is another code
}

TEST_F(ICCodeTest, CodeListLines) {
  Stored("00001", "Visa", "P", "Visa Premium");
  Stored("00022", "MasterCard", "BF", "MC Business");
  // Each line holds the brand's first letter, the Short, the padded code, the cost label and the
  // flags, in code order.
  const auto lines = ICCODELISTLINES();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "V S00001 00001  1.500% + $0.1000 P...........");
  EXPECT_EQ(lines[1].text, "M S00022 00022  1.500% + $0.1000 ..BF........");
  EXPECT_EQ(lines[1].code, "00022");
}

// Fields split on commas or tabs and are trimmed, and CRLF and LF both end a line. Blank lines and
// lines of empty fields are dropped, so three rows remain.
TEST_F(ICCodeTest, PastedTableParsing) {
  const std::string text =
      "Visa CPS Retail, CPSR,101,1.51%,x,$0.10\r\n"
      "\r\n"
      " , ,\r\n"
      "Caf\xC3\xA9\tTab\t7\tELIMINATED\n"
      "Last \xE2\x82\xAC line,L,8,2%,,0.05";
  const auto rows = ICPARSETABLE(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"Visa CPS Retail", "CPSR", "101", "1.51%", "x", "$0.10"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Caf", "Tab", "7",
                                               "ELIMINATED"}));  // code points above 175 dropped
  // Dropping the multi-byte character whole leaves the two spaces around it.
  EXPECT_EQ(rows[2][0], "Last  line");
  EXPECT_EQ(rows[2][5], "0.05");
}

// ICIMPORTROWS compares each pasted row with the stored code of the given source. It adds a cost
// entry that takes effect the day after the import date, stops eliminated codes on that date, and
// sends new codes and changed descriptions to the editor. It counts every row as added, updated,
// unchanged or an error.
TEST_F(ICCodeTest, ImportRowsNewUpdatedEliminatedAndErrors) {
  Stored("00101", "Visa", "C", "Visa CPS Retail");
  Stored("00102", "Visa", "C", "Visa Old Name");
  Stored("00103", "Visa", "C", "Visa Same");
  Stored("00104", "Visa", "C", "Visa To Stop");
  Stored("00105", "MasterCard", "C", "MC Rate");
  std::vector<ICCodeRef> edited;
  auto editor = [&](ICCodeRef c, bool noCancel) {
    EXPECT_TRUE(noCancel);
    edited.push_back(c);
    c->Flags = ICFLAGSTEXT("E");
    return c->Save();
  };
  const std::vector<std::vector<std::string>> rows = {
      {"Visa CPS Retail", "S00101", "101", "1.75%", "", "$0.10"},  // cost changed -> U
      {"Visa New Name", "NEW", "102", "1.5", "", "0.10"},    // description changed -> editor, U
      {"Visa Same", "S00103", "103", "1.50%", "", "$0.10"},  // nothing to change
      {"Visa To Stop", "S00104", "104", "ELIMINATED"},       // stopped
      {"MC Rate", "S00105", "105", "1.9%", "+x", "$0.10"},   // brand mismatch -> E
      {"Gone", "G", "106", "eliminated"},                    // not stored -> E
      {"Brand New", "BN", "7", "2.05%", "", "$0.25"},        // new -> editor, N
      {"Short", "SH", "8", "2%"},                            // too few fields -> E
  };
  // Eight rows: 101, 102 and 104 count as updated, 103 as unchanged, 7 as added, and 105, 106 and
  // 8 as errors. The "Visa To Stop" row has only four fields yet is accepted because it eliminates
  // a code.
  const ICImportResult r = ICIMPORTROWS(rows, "Visa", D(2026, 12, 15), editor);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.updated, 3);
  EXPECT_EQ(r.unchanged, 1);
  EXPECT_EQ(r.errors, 3);
  // Each error line has the padded code, the short name in brackets, the description, and the cost
  // fields joined with " + " as they were pasted.
  EXPECT_EQ(r.errorList,
            "00105 [S00105] MC Rate (1.9% + +x)\r\n"
            "00106 [G] Gone (eliminated)\r\n"
            "00008 [SH] Short (2%)\r\n");
  EXPECT_TRUE(op->Saw("ERROR - Card brand mismatch.\r\nIC code 00105 will not be updated."));
  EXPECT_TRUE(op->Saw("ERROR - Code 00106 tagged for elimination is not in database."));
  EXPECT_TRUE(
      op->Saw("Description has changed, edit the flags as necessary.\r\n\r\nOld: [S00102] Visa Old "
              "Name\r\nNew: "
              "[NEW] Visa New Name"));
  // The editor is called with noCancel set, once for the changed description (102) and once for
  // the new code (7).
  ASSERT_EQ(edited.size(), 2u);

  ICCodeCls c;
  ASSERT_TRUE(c.Load("101"));
  // The import date still has the old cost: the new entry counts only from the next day.
  EXPECT_EQ(c.CostBPS(D(2026, 12, 15)), Decimal(150));  // in effect from the next day
  EXPECT_EQ(c.CostBPS(D(2026, 12, 16)), Decimal(175));
  ASSERT_TRUE(c.Load("102"));
  EXPECT_EQ(c.Short, "NEW");
  // "1.5" and "0.10" without % or $ read as 150 and 10, the stored cost, so only the description
  // changed and no entry was added.
  EXPECT_EQ(c.CostTable.size(), 1u);
  EXPECT_NE(c.Comments.find("IC table replace desc [S00102]Visa Old Name"), std::string::npos);
  ASSERT_TRUE(c.Load("104"));
  EXPECT_EQ(c.StopDate, "20261215");
  EXPECT_FALSE(c.IsStopped(D(2026, 12, 15)));
  EXPECT_TRUE(c.IsStopped(D(2026, 12, 16)));
  EXPECT_NE(c.Comments.find("Eliminated eff date: 12/15/26"), std::string::npos);
  // A new code takes the brand passed to the import and the cost from its row: 2.05% becomes 205
  // basis points and $0.25 becomes 25 cents.
  ASSERT_TRUE(c.Load("00007"));
  EXPECT_EQ(c.Brand, "Visa");
  EXPECT_EQ(c.CostCPT(D(2026, 12, 16)), Decimal(25));
  EXPECT_EQ(c.CostBPS(D(2026, 12, 16)), Decimal(205));
  EXPECT_NE(c.Comments.find("Created from IC table"), std::string::npos);
  ASSERT_TRUE(c.Load("105"));
  EXPECT_EQ(c.CostTable.size(), 1u);  // the mismatch changed nothing
}

// Repeating an import must not add entries or reopen the editor, and must not cost more statements
// per row.
TEST_F(ICCodeTest, ImportingTheSameTableAgainChangesNothing) {
  Stored("00101", "Visa", "C", "Visa CPS Retail");
  int opened = 0;
  auto editor = [&](ICCodeRef c, bool) {
    ++opened;
    return c->Save();
  };
  const std::vector<std::vector<std::string>> rows = {
      {"Visa CPS Retail", "S00101", "101", "1.75%", "", "$0.10"},
      {"Brand New", "BN", "7", "2.05%", "", "$0.25"},
  };
  // A code twice in one table: the second row finds what the first saved.
  const ICImportResult first =
      ICIMPORTROWS({rows[0], rows[1], rows[1]}, "Visa", D(2026, 12, 15), editor);
  // The code 7 row seen twice in one run: the first adds it, the second finds that save and counts
  // unchanged.
  EXPECT_EQ(first.updated, 1);
  EXPECT_EQ(first.added, 1);
  EXPECT_EQ(first.unchanged, 1);
  EXPECT_EQ(first.errors, 0) << first.errorList;
  // Selects counts the SELECT statements sent. A one-row import is measured, and the two-row
  // re-import must send the same number.
  long long before = Selects();
  ICIMPORTROWS({rows[0]}, "Visa", D(2026, 12, 15), editor);
  const long long one = Selects() - before;
  before = Selects();
  const ICImportResult again = ICIMPORTROWS(rows, "Visa", D(2026, 12, 15), editor);
  EXPECT_EQ(Selects() - before, one) << "the stored codes are read row by row";
  EXPECT_EQ(again.updated, 0);
  EXPECT_EQ(again.unchanged, 2);
  EXPECT_EQ(again.errors, 0) << again.errorList;
  // Only the first run's new code reaches the editor. The re-run finds nothing to edit.
  EXPECT_EQ(opened, 1);
  for (const char* code : {"101", "7"}) {
    ICCodeCls c;
    ASSERT_TRUE(c.Load(code));
    EXPECT_EQ(c.CostList().size(), code == std::string("7") ? 1u : 2u) << code;
  }
}

TEST_F(ICCodeTest, EditorSavesNewCodeWithFlagsAndCost) {
  // Queues the answer for the cost block prompt as date, basis points and cents, split by bars.
  op->Answer("12/01/26|165|10");  // the "Add Interchange Cost Block" form
  std::string firstError;
  // The callback runs once the modal editor is open, and ICCODEEDIT below returns only after it
  // closes.
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(KitModalName(d), "ICCodeEdit");
    KitFill("ICCodeEdit", "t_Code", Value("456"));
    KitClick("ICCodeEdit", "b_Done");  // nothing described yet: refused, stays open
    // Keeps the last message shown, which is the save refusal while the description is still
    // empty.
    firstError = op->shown.empty() ? "" : op->shown.back().text;
    KitFill("ICCodeEdit", "t_Descrip", Value(" Visa Business Foreign "));
    KitFill("ICCodeEdit", "t_Short", Value("VBF"));
    KitFill("ICCodeEdit", "ch_B", Value(true));
    KitFill("ICCodeEdit", "ch_F", Value(true));
    KitClick("ICCodeEdit", "b_Add");
    EXPECT_EQ(KitGet("ICCodeEdit", "co_Cost", "DisplayValue").Text(), "1.650% 10.0c eff 12/01/26");
    KitClick("ICCodeEdit", "b_Done");
    // Closes the box if the second Done left it open, so a failing save cannot stall the test.
    if (KitFindWindow("ICCodeEdit") && KitFindWindow("ICCodeEdit")->IsActive()) KitCloseBox(d);
  });
  EXPECT_TRUE(ICCODEEDIT());
  EXPECT_EQ(firstError, "Missing a required field Code, Desc or Short");
  ICCodeCls c;
  ASSERT_TRUE(c.Load("456"));
  // The blanks around the typed description are gone in the stored value.
  EXPECT_EQ(c.Descrip, "Visa Business Foreign");
  EXPECT_EQ(c.Flags, "..BF........");
  EXPECT_EQ(c.Brand, "Visa");
  EXPECT_EQ(c.CostBPS(), Decimal(165));
  EXPECT_NE(c.Comments.find("Added IC Rate 1.650% 10.0c eff 12/01/26"), std::string::npos);
  // The flag change is recorded from an empty string because a new code starts with no flags.
  EXPECT_NE(c.Comments.find("Flags changed from  to ..BF........"), std::string::npos);
}

// ---- Emerging-rate checks -------------------------------------------------------

class EmergTest : public ICCodeTest {
 protected:
  // EMERG001 has an empty Cargo, and PLAIN001 carries NotDefEmerg=Y, which reverses the assumed
  // default for that merchant. The five codes cover the brand, emerging, debit and description
  // cases of the rules.
  void SetUp() override {
    ICCodeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(OSERVER->Execute(
        "INSERT INTO merchant (MerchID,Name,Status,Cargo) VALUES ('EMERG001','Food Bank','A',''),"
        "('PLAIN001','Corner Shop','A','NotDefEmerg=Y')"));
    Stored("00201", "MasterCard", "B", "MC Business");
    Stored("00202", "Visa", "B", "Visa Business");
    Stored("00203", "MasterCard", "E", "MC Emerging");
    Stored("00204", "MasterCard", "DC", "MC Debit CNP");
    Stored("00205", "MasterCard", "", "MC Purchasing Card");
  }
  // Only the transaction type is set, which is what the refund case turns on.
  static Transaction Tran(const std::string& type) {
    Transaction t;
    t.SetTranType(type);
    return t;
  }
  // An approved sale of the merchant with the interchange code.
  static void Post(const std::string& merch, const std::string& code, const std::string& dt) {
    Transaction t;
    t.SetMerchID(merch);
    t.SetTranType("SALE");
    t.SetApproved(true);
    t.SetDateTime(dt);
    t.SetICCode(code);
    ASSERT_TRUE(t.Save());
  }
};

// The setting picks the default for merchants; a business card of one brand fails, and the other
// brand, emerging codes and "purchasing" descriptions pass. Debit passes unless card-not-present,
// refunds always pass and unknown codes fail.
TEST_F(EmergTest, FourRulesDecide) {
  struct Case {
    bool assume;
    const char* merch;
    const char* code;
    const char* type;
    bool passes;
  } cases[] = {
      {false, "EMERG001", "00201", "SALE", true},  // not emerging by default
      {true, "EMERG001", "00201", "SALE", false},  // business MasterCard
      {true, "EMERG001", "00202", "SALE", true},   // any Visa
      {true, "EMERG001", "00203", "SALE", true},   // emerging code
      {true, "EMERG001", "00204", "SALE", false},  // debit but card-not-present
      {true, "EMERG001", "00205", "SALE", true},   // "purchasing" in the description
      {true, "EMERG001", "00201", "RETU", true},   // a refund passes whatever its code
      {true, "EMERG001", "09999", "SALE", false},  // unknown code
      {true, "PLAIN001", "00201", "SALE", true},   // NotDefEmerg reverses the default
      {false, "PLAIN001", "00201", "SALE", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SETTSAVE("Elavon Assume Emerg", Value(c.assume)));
    // Clears the caches so each case is checked with the setting just saved.
    CACHECLEAR();
    EXPECT_EQ(ICHNGCHECKEMERG(c.merch, c.code, "Elavon", Tran(c.type)), c.passes)
        << c.assume << " " << c.merch << " " << c.code << " " << c.type;
  }
}

// Each failing check is noted per code, with a count per merchant. An unknown code gets its own
// heading, and reading the report empties it.
TEST_F(EmergTest, ReportCountsPerCodeAndMerchantThenEmpties) {
  ASSERT_TRUE(SETTSAVE("Elavon Assume Emerg", Value(true)));
  for (int i = 0; i < 3; ++i) ICHNGCHECKEMERG("EMERG001", "00201", "Elavon", Tran("SALE"));
  ICHNGCHECKEMERG("EMERG001", "09999", "Elavon", Tran("SALE"));
  EXPECT_EQ(ICHNGCHECKEMERGREPORT(),
            "\r\n00201 MC Business ..B.........\r\n    3 EMERG001 Food Bank\r\n"
            "\r\n09999 - ICCode Not Found\r\n    1 EMERG001 Food Bank\r\n");
  EXPECT_EQ(ICHNGCHECKEMERGREPORT(), "");
}

// Only the asked month's sales are reviewed, and sales of emerging codes or of merchants not
// assumed emerging are skipped. A code repeated for a merchant is listed once, with its cost list,
// and unknown codes come first, above the merchants.
TEST_F(EmergTest, MonthlyReviewListsEveryNonEmergingCodeOfTheMonth) {
  ASSERT_TRUE(SETTSAVE("Elavon Assume Emerg", Value(true)));
  Post("EMERG001", "00203", "20261103120000");  // emerging: not listed
  Post("EMERG001", "00201", "20261110120000");
  Post("PLAIN001", "00201", "20261110120000");  // not an emerging merchant
  Post("EMERG001", "00201", "20261120120000");  // the same code on a later sale
  Post("EMERG001", "09998", "20261125120000");
  Post("EMERG001", "00204", "20261201120000");  // next month
  const std::string text = ICHNGREVIEWTEXT(D(2026, 11, 1));
  EXPECT_EQ(text,
            "Merchants with Transactions Assesed non-Emerging/Charity Interchange\r\n"
            "November 2026\r\n"
            "  09998 - Interchange code not found\r\n"
            "\r\nEMERG001 Food Bank\r\n"
            "  00201 MC Business ..B......... 1.500% 10.0c eff 01/01/26\r\n");
}

// The review must read the month's merchants without one statement each: with 13 merchants it must
// send as many SELECTs as with one.
TEST_F(EmergTest, MonthlyReviewReadsTheMonthWithoutAStatementPerMerchant) {
  ASSERT_TRUE(SETTSAVE("Elavon Assume Emerg", Value(true)));
  Post("EMERG001", "00201", "20261110120000");
  // Warm the caches of the setting and the codes; each review below starts
  // with no merchant cached.
  ICHNGREVIEWTEXT(D(2026, 11, 1));
  MERCHCACHECLEAR();
  long long before = Selects();
  ICHNGREVIEWTEXT(D(2026, 11, 1));
  const long long one = Selects() - before;

  for (int i = 1; i <= 12; ++i) {
    // Pads the number so the ids run from EMRG0001 to EMRG0012.
    const std::string id = "EMRG" + std::string(i < 10 ? "000" : "00") + std::to_string(i);
    ASSERT_TRUE(OSERVER->Execute("INSERT INTO merchant (MerchID,Name,Status,Cargo) VALUES ('" + id +
                                 "','Shelter " + std::to_string(i) + "','A','')"));
    Post(id, "00201", "20261112120000");
  }
  MERCHCACHECLEAR();
  before = Selects();
  const std::string text = ICHNGREVIEWTEXT(D(2026, 11, 1));
  const long long thirteen = Selects() - before;

  EXPECT_NE(text.find("\r\nEMRG0012 Shelter 12\r\n  00201 MC Business"), std::string::npos);
  size_t listed = 0;
  // Counts the code lines: EMERG001 plus the twelve shelters gives 13.
  for (size_t at = text.find("  00201 "); at != std::string::npos;
       at = text.find("  00201 ", at + 1))
    ++listed;
  EXPECT_EQ(listed, 13u);
  EXPECT_GT(one, 0);
  EXPECT_EQ(thirteen, one) << "statements per review grow with the merchants";
}

}  // namespace

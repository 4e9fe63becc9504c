// Acquirer and processor lists, their look-ups, and the monthly acquirer
// revenue rows and store.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "dealers/AcqRevenue.h"
#include "shell/MainMenu.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Fixture that fills the common database's Acquirer and Processor tables before each test.
// Acquirer ids are inserted out of name order and one row has id 0, so ordering and skipping can
// both be checked. ACQPROCLEAR runs on both sides, so no test sees lists read during another test.
class AcqProTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // The lists are read once and kept, so they are cleared before rows go in; otherwise a list
    // read in an earlier test would hide these rows.
    ACQPROCLEAR();
    const std::string common = SQLQUOTEIDENT(COMMONDB);
    // One acquirer name is stored with two leading and two trailing spaces, so the tests can see
    // that names come back exactly as stored.
    ASSERT_TRUE(OSERVER->Execute("INSERT INTO " + common +
                                 ".Acquirer (id,Name) VALUES (0,'zero row'),(7,'Zeta Bank'),"
                                 "(3,'Alpha Acquiring'),(5,'  Moneris  ')"));
    ASSERT_TRUE(OSERVER->Execute("INSERT INTO " + common +
                                 ".Processor (id,Name) VALUES (9,'Alpha Proc'),(2,'TSYS'),"
                                 "(4,'First Data')"));
  }
  void TearDown() override {
    // Cleared before DbFixture tears the database down, so cached rows do not outlive the tables
    // they came from.
    ACQPROCLEAR();
    DbFixture::TearDown();
  }

  // Inserts a merchant with its Visa and Mastercard acquirer ids and its Visa merchant number; the
  // name is "Shop " plus the id. Revenue rows are ordered by the Visa merchant number text, so
  // "100" sorts before "300".
  void Merchant(const std::string& id, const std::string& status, int visaAqu, int mcAqu,
                const std::string& visaMerch) {
    ASSERT_TRUE(OSERVER->Execute(
        SQLSUBSTITUTE("INSERT INTO merchant (MerchID,Name,Status,VisaAqu,McrdAqu,VisaMerch) VALUES "
                      "(%1,%2,%3,%4,%5,%6)",
                      id, "Shop " + id, status, visaAqu, mcAqu, visaMerch)));
  }
  // Returns the merchant's revenue row as one "Residual/Sales/Date/id_Acq" string, or "NONE" when
  // no row exists, so a whole stored row is compared with a single string.
  Value Stored(const std::string& merch) {
    return SQLGETVALUE(
        "SELECT CONCAT(Residual,'/',Sales,'/',Date,'/',id_Acq) FROM AcqRevenue "
        "WHERE MerchID=%1",
        Value("NONE"), merch);
  }
};

// Index 0 of each list is a built-in "Not Assigned" entry with id 0, which takes the place of the
// skipped id-0 table row. Acquirers are sorted by name, so the name with leading spaces comes
// before "Alpha Acquiring", because a space sorts before letters. Processors are sorted by id: 2,
// 4, 9.
TEST_F(AcqProTest, ListsStartWithNotAssignedAndKeepTheirOrder) {
  const AcqProList& acq = ACQLIST();
  ASSERT_EQ(acq.size(), 4u);  // the id-0 row is skipped
  EXPECT_EQ(acq[0].id, 0);
  EXPECT_EQ(acq[0].name, "Not Assigned");
  EXPECT_EQ(acq[1].name, "  Moneris  ");  // by name
  EXPECT_EQ(acq[2].id, 3);
  EXPECT_EQ(acq[3].id, 7);
  const AcqProList& pro = PROLIST();
  ASSERT_EQ(pro.size(), 4u);
  EXPECT_EQ(pro[1].id, 2);  // by id
  EXPECT_EQ(pro[2].id, 4);
  EXPECT_EQ(pro[3].id, 9);
}

// With CDATABASE pointing at another company database, PROLIST reads that database's Processor
// table, not COMMONDB's, sorts it by name and reads DlrCost. Bravo, Mike and Zulu therefore give
// ids 8, -3 and 2 in that order.
TEST_F(AcqProTest, DemonstrationCompanyReadsItsOwnLists) {
  const std::string company = CDATABASE;
  ASSERT_TRUE(OSERVER->Execute("CREATE DATABASE IF NOT EXISTS zarezizuvudi"));
  ASSERT_TRUE(OSERVER->Execute("CREATE TABLE zarezizuvudi.Processor LIKE " +
                               SQLQUOTEIDENT(company) + ".Processor"));
  ASSERT_TRUE(
      OSERVER->Execute("INSERT INTO zarezizuvudi.Processor (id,Name,DlrCost) VALUES "
                       "(0,'Zero','0'),(2,'Zulu Proc','1.25'),(8,'Bravo Proc','0.10'),"
                       "(-3,'Mike Proc','0.50')"));
  CDATABASE = "zarezizuvudi";
  // Declared as a value rather than a reference, so the list stays valid after ACQPROCLEAR and the
  // switch back to the real company.
  const AcqProList pro = PROLIST();
  CDATABASE = company;
  // Cleared so that the list read from the scratch database is not served to any later test.
  ACQPROCLEAR();
  ASSERT_TRUE(OSERVER->Execute("DROP DATABASE zarezizuvudi"));
  // By name, only the id-0 row left out (a negative id stays).
  ASSERT_EQ(pro.size(), 4u);
  EXPECT_EQ(pro[0].name, "Not Assigned");
  EXPECT_EQ(pro[1].id, 8);
  EXPECT_EQ(pro[1].dlrCost, Decimal::FromText("0.10"));
  EXPECT_EQ(pro[2].id, -3);
  EXPECT_EQ(pro[2].name, "Mike Proc");
  EXPECT_EQ(pro[3].dlrCost, Decimal::FromText("1.25"));
}

// After the first read, a row inserted into the table is seen neither by ACQLIST nor by
// ACQIDFROMNAME. A miss gives 0. Once ACQPROCLEAR runs, "late" matches the new row by part of its
// name, regardless of case, and returns 8.
TEST_F(AcqProTest, ListsAreReadOncePerRun) {
  ASSERT_EQ(ACQLIST().size(), 4u);
  ASSERT_TRUE(OSERVER->Execute("INSERT INTO " + SQLQUOTEIDENT(COMMONDB) +
                               ".Acquirer (id,Name) VALUES (8,'Late Bank')"));
  EXPECT_EQ(ACQLIST().size(), 4u);
  EXPECT_EQ(ACQIDFROMNAME("late"), 0);
  ACQPROCLEAR();
  EXPECT_EQ(ACQIDFROMNAME("late"), 8);
}

// While the Acquirer table is renamed, the read fails. The list then holds only the built-in entry
// and ACQNAME(7) answers "UNKNOWN". A failed read is not kept, so after the rename back the next
// call reads all four rows without ACQPROCLEAR.
TEST_F(AcqProTest, AListThatCouldNotBeReadIsReadAgain) {
  const std::string common = SQLQUOTEIDENT(COMMONDB);
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE " + common + ".Acquirer TO " + common + ".AcqAway"));
  const size_t whileAway = ACQLIST().size();
  const std::string nameAway = ACQNAME(7);
  // The table is renamed back before any EXPECT, so a failing check cannot leave later tests
  // without it.
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE " + common + ".AcqAway TO " + common + ".Acquirer"));
  EXPECT_EQ(whileAway, 1u);  // "Not Assigned" alone
  EXPECT_EQ(nameAway, "UNKNOWN");
  EXPECT_EQ(ACQLIST().size(), 4u);
  EXPECT_EQ(ACQNAME(7), "Zeta Bank");
}

// An id missing from a list gives "UNKNOWN", and id 0 gives the built-in entry. Each name function
// looks only in its own list, so acquirer id 3 is unknown to PRONAME.
TEST_F(AcqProTest, NamesAndIdsFromNames) {
  EXPECT_EQ(ACQNAME(7), "Zeta Bank");
  EXPECT_EQ(ACQNAME(0), "Not Assigned");
  EXPECT_EQ(ACQNAME(42), "UNKNOWN");
  EXPECT_EQ(PRONAME(4), "First Data");
  EXPECT_EQ(PRONAME(3), "UNKNOWN");  // an acquirer id, not a processor's

  struct Case {
    const char* text;
    int acq;
    int pro;
  };
  // Look-ups match part of a name regardless of case, and the first entry in list order wins.
  // "ALPHA" gives acquirer 3 and processor 9; "data" is found only among processors, giving 4. A
  // miss also returns 0, so "nowhere" and "assigned" give the same result.
  const Case cases[] = {
      {"zeta", 7, 0},    {" moneris ", 5, 0}, {"ALPHA", 3, 9}, {"assigned", 0, 0},
      {"nowhere", 0, 0}, {"data", 0, 4},      {"a", 0, 0},  // "Not Assigned" comes first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ACQIDFROMNAME(c.text), c.acq) << c.text;
    EXPECT_EQ(PROIDFROMNAME(c.text), c.pro) << c.text;
  }
}

// ACQREVROWS takes merchants whose Visa or Mastercard acquirer is the one asked and whose status
// is exactly "A" or "C". M0000001 qualifies through Mastercard alone, while status "N" and
// lower-case "c" are left out. Stored amounts and the row id come only from the row with the same
// month and acquirer. M0000001's other rows are for another month or for acquirer 7, so it gets id
// 0 and zero amounts. Acquirer 5 has no merchants and gets an empty list.
TEST_F(AcqProTest, RevenueRowsTakeVisaOrMastercardAcquirerAndStoredValues) {
  Merchant("M0000001", "A", 7, 3, "300");  // Visa elsewhere, Mastercard ours
  Merchant("M0000002", "C", 3, 0, "100");
  Merchant("M0000003", "N", 3, 3, "050");  // not active
  Merchant("M0000004", "A", 7, 7, "010");  // another bank
  Merchant("M0000005", "c", 3, 3, "020");  // not a status letter the program knows
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO AcqRevenue (Date,MerchID,id_Acq,Residual,Sales) VALUES "
      "('20261201','M0000002',3,12.50,1000.00),('20261101','M0000001',3,9.00,1.00),"
      "('20261201','M0000001',7,8.00,2.00)"));
  const auto rows = ACQREVROWS(3, "20261201");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].merchID, "M0000002");  // by Visa merchant number
  EXPECT_EQ(rows[0].residual, Decimal::FromText("12.50"));
  EXPECT_EQ(rows[0].sales, Decimal::FromText("1000"));
  EXPECT_NE(rows[0].id, 0);
  EXPECT_EQ(rows[1].merchID, "M0000001");
  EXPECT_EQ(rows[1].id, 0);  // other month and other acquirer not taken
  EXPECT_TRUE(rows[1].residual.IsZero());
  EXPECT_TRUE(ACQREVROWS(5, "20261201").empty());
}

TEST_F(AcqProTest, StoreFollowsTheRowTable) {
  // Rows 50 and 51 exist beforehand, so the delete and update rows below carry ids that match real
  // records.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO AcqRevenue (id,Date,MerchID,id_Acq,Residual,Sales) VALUES "
      "(50,'20261201','M0000003',3,1.00,2.00),(51,'20261201','M0000004',3,5.00,6.00)"));
  // ACQREVACTION decides from the row id and the amounts. A new row with sales only gives None,
  // and a new row with a residual gives Insert. A stored row with both amounts zero gives Delete.
  // A stored row with a zero residual but non-zero sales gives Update.
  std::vector<AcqRevRow> rows = {
      {"M0000001", "", "", Decimal(), Decimal::FromText("900"), 0},  // sales only: nothing
      {"M0000002", "", "", Decimal::FromText("12.34"), Decimal::FromText("55"), 0},  // insert
      {"M0000003", "", "", Decimal(), Decimal(), 50},                                // delete
      {"M0000004", "", "", Decimal(), Decimal::FromText("7.25"), 51},                // update
  };
  EXPECT_EQ(ACQREVACTION(rows[0]), AcqRevAction::None);
  EXPECT_EQ(ACQREVACTION(rows[1]), AcqRevAction::Insert);
  EXPECT_EQ(ACQREVACTION(rows[2]), AcqRevAction::Delete);
  EXPECT_EQ(ACQREVACTION(rows[3]), AcqRevAction::Update);
  // The return value is the number of rows that failed to store. Date and id_Acq come from the
  // acquirer and month arguments, not from the rows, whose other text fields are empty here.
  EXPECT_EQ(ACQREVSTORE(rows, 3, "20261201"), 0);
  EXPECT_EQ(Stored("M0000001").Text(), "NONE");
  EXPECT_EQ(Stored("M0000002").Text(), "12.34/55.00/20261201/3");
  EXPECT_EQ(Stored("M0000003").Text(), "NONE");
  EXPECT_EQ(Stored("M0000004").Text(), "0.00/7.25/20261201/3");
  EXPECT_TRUE(op->shown.empty());
}

// Another workstation stored or deleted the month's row while this window
// was open: storing still leaves one row per merchant, acquirer and month,
// holding the values typed here.
TEST_F(AcqProTest, StoreKeepsOneRowWhenAnotherWorkstationChangedIt) {
  // Each case stores one edited row while the table holds a different row, or none, for the same
  // merchant, acquirer and month.
  struct Case {
    const char* what;
    const char* before;  // the row "id,Residual,Sales" stored when "Update" is pressed
    AcqRevRow row;       // as the window read and edited it
    const char* after;   // the merchant's rows of the month afterwards
  };
  // "Inserted elsewhere": the window row has id 0 while row 60 exists, and one row with the typed
  // values remains, not two. "Deleted elsewhere": id 61 is gone, so the values are written as a
  // new row. With only sales typed and the row gone, nothing is stored. An unchanged row stays a
  // single row.
  const Case cases[] = {
      {"inserted elsewhere", "60,1.00,2.00",
       {"M0000001", "", "", Decimal::FromText("4.50"), Decimal::FromText("90"), 0},
       "4.50/90.00"},
      {"deleted elsewhere", "",
       {"M0000001", "", "", Decimal::FromText("3.25"), Decimal::FromText("80"), 61},
       "3.25/80.00"},
      {"deleted elsewhere, only sales left", "",
       {"M0000001", "", "", Decimal(), Decimal::FromText("80"), 62},
       ""},
      {"kept as read", "63,1.00,2.00",  // an update that changes nothing adds nothing
       {"M0000001", "", "", Decimal::FromText("1"), Decimal::FromText("2"), 63},
       "1.00/2.00"},
  };
  for (const Case& c : cases) {
    // Every case starts from an empty table, so rows left by the previous case cannot be counted.
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM AcqRevenue"));
    // An empty "before" means no row was stored for that case.
    if (*c.before) {
      ASSERT_TRUE(OSERVER->Execute(
          std::string("INSERT INTO AcqRevenue (Date,MerchID,id_Acq,id,Residual,Sales) VALUES "
                      "('20261201','M0000001',3,") +
          c.before + ")"));
    }
    EXPECT_EQ(ACQREVSTORE({c.row}, 3, "20261201"), 0) << c.what;
    // GROUP_CONCAT joins all of the merchant's rows for the month with commas, so a duplicate row
    // would show as two values. COALESCE turns no rows into "", which matches the case that should
    // store nothing.
    EXPECT_EQ(SQLGETVALUE("SELECT COALESCE(GROUP_CONCAT(CONCAT(Residual,'/',Sales)),'') "
                          "FROM AcqRevenue WHERE MerchID='M0000001' AND Date='20261201' "
                          "AND id_Acq=3",
                          Value("?"))
                  .Text(),
              c.after)
        << c.what;
  }
  EXPECT_TRUE(op->shown.empty());
}

TEST_F(AcqProTest, StoreFailureIsShownAndTheNextRowsAreStored) {
  // The CHECK rejects any residual of 1000 or more, so the first row, with 5000, fails to store
  // while the second, with 3, is accepted.
  ASSERT_TRUE(
      OSERVER->Execute("ALTER TABLE AcqRevenue MODIFY Residual DECIMAL(10,2) "
                       "CHECK (Residual < 1000)"));
  std::vector<AcqRevRow> rows = {
      {"M0000001", "", "", Decimal::FromText("5000"), Decimal(), 0},
      {"M0000002", "", "", Decimal::FromText("3"), Decimal(), 0},
  };
  // One failure is counted and shown, and storing continues with M0000002 instead of stopping at
  // the first error.
  EXPECT_EQ(ACQREVSTORE(rows, 3, "20261201"), 1);
  ASSERT_EQ(op->shown.size(), 1u);
  // rfind with position 0 tests that the message starts with the merchant id and the INSERT text;
  // the rest of the message is not checked.
  EXPECT_EQ(op->shown[0].text.rfind("Append error M0000001\nINSERT INTO AcqRevenue", 0), 0u)
      << op->shown[0].text;
  EXPECT_EQ(Stored("M0000002").Text(), "3.00/0.00/20261201/3");
}

TEST_F(AcqProTest, TotalText) {
  // The bracket counts rows with a non-zero residual and the dollar amount sums the residuals. A
  // and C count, giving 2; B has sales only. 1200.5 plus -0.25 is 1200.25, shown with a thousands
  // comma. An empty list gives 0 and $0.00.
  std::vector<AcqRevRow> rows = {
      {"A", "", "", Decimal::FromText("1200.5"), Decimal(), 0},
      {"B", "", "", Decimal(), Decimal::FromText("9"), 0},
      {"C", "", "", Decimal::FromText("-0.25"), Decimal(), 0},
  };
  EXPECT_EQ(ACQREVTOTALTEXT(rows), "Total [2] $1,200.25");
  EXPECT_EQ(ACQREVTOTALTEXT({}), "Total [0] $0.00");
}

TEST_F(AcqProTest, InstallRegistersTheMenuAction) {
  ACQPROINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("ACQREVENUE"));
}

// Closes the revenue window when a check gave up before its buttons, so a
// failing test does not hang in the window's loop.
struct CloseRevenueWindow {
  // The window is released only while it is still active, so paths where the test already closed
  // it are left alone.
  ~CloseRevenueWindow() {
    if (kit::Window* w = KitFindWindow("AcqRevenue"); w && w->IsActive()) w->Release();
  }
};

// Builds one "caption:width" string per column, with ":edit " and the mask added for editable
// columns. Columns are numbered from 1.
std::vector<std::string> Captions(const kit::Grid& g) {
  std::vector<std::string> out;
  for (int c = 1; c <= g.ColumnCount(); ++c)
    out.push_back(g.ColumnCaption(c) + ":" + std::to_string(g.ColumnWidth(c)) +
                  (g.ColumnEditable(c) ? ":edit " + g.ColumnMask(c) : ""));
  return out;
}

// The two answers fill the month picker and the acquirer picker, in the order they are asked. The
// grid is sorted by Visa merchant number, 100, 200, 300 and 400, which gives M0000002, M0000003,
// M0000001 and M0000004.
TEST_F(AcqProTest, WindowShowsTheGridAndPostsWhatWasTypedInIt) {
  Merchant("M0000001", "A", 7, 3, "300");  // Mastercard ours only
  Merchant("M0000002", "C", 3, 0, "100");
  Merchant("M0000003", "A", 3, 3, "200");
  Merchant("M0000004", "A", 3, 3, "400");
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO AcqRevenue (Date,MerchID,id_Acq,Residual,Sales) VALUES "
      "('20261101','M0000002',3,1234.50,654321.00),('20261101','M0000003',3,4.00,100.00)"));
  op->Answer("November 2026");
  op->Answer("Alpha Acquiring");
  std::string title, firstTotal;
  std::vector<std::string> columns, ids, shown, totals;
  bool nameEditable = true;
  // The callback runs once the revenue window goes modal inside ACQREVENUE below. It only records
  // values into captured locals, which are checked after ACQREVENUE returns.
  KitWhenModal([&](QWidget* m) {
    // Declared first, so it is destroyed last and closes the window even when an ASSERT inside the
    // callback returns early.
    CloseRevenueWindow closer;
    ASSERT_EQ(KitModalName(m), "AcqRevenue");
    kit::Window& w = *KitFindWindow("AcqRevenue");
    kit::Grid& g = w.GridOf("grid_rev");
    title = w.Title();
    columns = Captions(g);
    for (int r = 1; r <= g.RowCount(); ++r) ids.push_back(g.Cell(r, 1).Text());
    // Stored amounts are shown padded to the mask's width. M0000001 has no row in this month, so
    // its residual shows as zero with the same padding.
    shown = {g.CellText(1, 4), g.CellText(1, 5), g.CellText(3, 4)};
    // The caption at opening reads "TOTAL [0]" even though two rows have stored residuals. Only
    // after an edit does it read "Total" with a count.
    firstTotal = w.Get("l_total", "Caption").Text();
    // Money and IDs show whole in the columns' widths (no "..." cut).
    const QFontMetrics fm(g.Widget()->font());
    for (int r = 1; r <= g.RowCount(); ++r) {
      for (int c : {1, 4, 5}) {
        const QString text = QString::fromStdString(g.CellText(r, c));
        EXPECT_LE(fm.horizontalAdvance(text) + 6, g.ColumnWidth(c)) << text.toStdString();
      }
    }
    nameEditable = KitEditCell("AcqRevenue", "grid_rev", 1, 3, "Renamed");
    // M0000002 keeps its stored values; M0000003 is cleared (deleted);
    // M0000001 gets sales only (nothing stored); M0000004 a residual (added).
    ASSERT_TRUE(KitEditCell("AcqRevenue", "grid_rev", 2, 4, ""));
    // Once M0000003's residual is cleared, only M0000002 counts: [1] and $1,234.50.
    totals.push_back(w.Get("l_total", "Caption").Text());
    ASSERT_TRUE(KitEditCell("AcqRevenue", "grid_rev", 2, 5, "0"));
    ASSERT_TRUE(KitEditCell("AcqRevenue", "grid_rev", 3, 5, "1234567"));  // seventh digit refused
    ASSERT_TRUE(KitEditCell("AcqRevenue", "grid_rev", 4, 4, "10.5"));
    // After the 10.5 residual for M0000004: [2], and 1,234.50 plus 10.50 gives $1,245.00.
    totals.push_back(w.Get("l_total", "Caption").Text());
    ASSERT_TRUE(KitEditCell("AcqRevenue", "grid_rev", 4, 5, "2000"));
    EXPECT_TRUE(KitClick("AcqRevenue", "b_update"));
  });
  // Runs both pickers, then the modal window, and returns after b_update has stored the grid.
  ACQREVENUE();
  EXPECT_EQ(title, "Acquirer Revenue Alpha Acquiring November 2026");
  EXPECT_EQ(columns, (std::vector<std::string>{"MerchID:70", "MID:90", "Merchant:200",
                                               "Residual:75:edit $ 999,999.99",
                                               "Gross Sales:80:edit $ 999,999.99"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"M0000002", "M0000003", "M0000001", "M0000004"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"$   1,234.50", "$ 654,321.00", "$       0.00"}));
  EXPECT_EQ(firstTotal, "TOTAL [0] $0.00");
  EXPECT_FALSE(nameEditable);
  EXPECT_EQ(totals, (std::vector<std::string>{"Total [1] $1,234.50", "Total [2] $1,245.00"}));
  EXPECT_EQ(Stored("M0000002").Text(), "1234.50/654321.00/20261101/3");
  EXPECT_EQ(Stored("M0000003").Text(), "NONE");
  EXPECT_EQ(Stored("M0000001").Text(), "NONE");
  EXPECT_EQ(Stored("M0000004").Text(), "10.50/2000.00/20261101/3");
  // A Stop message would mean one of the stores failed.
  for (const auto& s : op->shown) EXPECT_NE(s.kind, MsgKind::Stop) << s.text;  // no store failed
}

// For acquirer 7, no active merchant uses it, so a message is shown and no window opens. Then an
// edited grid is abandoned by Cancel and by the close box, and neither stores the typed 99.
TEST_F(AcqProTest, WindowStoresNothingOnCancelOrCloseAndStopsWithoutMerchants) {
  op->Answer("November 2026");
  op->Answer("Zeta Bank");
  ACQREVENUE();
  EXPECT_TRUE(op->Saw("There are no active merchants using Zeta Bank"));

  Merchant("M0000002", "C", 3, 0, "100");
  for (const char* how : {"cancel", "close box"}) {
    op->Answer("November 2026");
    op->Answer("Alpha Acquiring");
    const std::string h = how;
    // The mode is copied into the callback, so each pass of the loop checks its own choice.
    KitWhenModal([h](QWidget* m) {
      CloseRevenueWindow closer;
      ASSERT_EQ(KitModalName(m), "AcqRevenue");
      ASSERT_TRUE(KitEditCell("AcqRevenue", "grid_rev", 1, 4, "99"));
      if (h == "cancel")
        EXPECT_TRUE(KitClick("AcqRevenue", "b_cancel"));
      else
        KitCloseBox(m);
    });
    ACQREVENUE();
    EXPECT_EQ(Stored("M0000002").Text(), "NONE") << how;
  }

  // Cancelling the month or the acquirer opens no window.
  op->Answer("<cancel>");
  ACQREVENUE();
  op->Answer("November 2026");
  op->Answer("<cancel>");
  ACQREVENUE();
  // An empty answer queue shows that every queued answer was used. A picker cancelled at the month
  // therefore did not go on to use the next answer for the acquirer.
  EXPECT_TRUE(op->answers.empty());  // both pickers were asked
}

}  // namespace

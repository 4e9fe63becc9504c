// Recurring billing: the row class, the templates window driven as the
// operator would, the fixed templates that rewrite their linked merchant
// rows, pick mode, a second workstation, and the add-on list.
#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>

#include "billing/AddOn.h"
#include "billing/RecBill.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/MainMenu.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestUser.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

constexpr const char* kWin = "RecBill";
// Expected prefix of this window's message boxes, as "<title>: <text>"; the window's own caption
// differs, as the creation test checks.
constexpr const char* kTitle = "Edit Recurring Billing Templates";

// RAII guard whose destructor runs when the modal handler returns or an ASSERT inside it returns
// early, so a failed test never leaves the templates window open for later tests.
struct Closer {
  ~Closer() {
    // Releases only a window that is still active, so an act that already closed it through Done
    // or the close box is not released again.
    if (kit::Window* w = KitFindWindow(kWin); w && w->IsActive()) w->Release();
  }
};

// Runs `act` inside the templates window; the act must close it (or the
// closer releases it).
void InWindow(std::function<void(QWidget*)> act) {
  // Registers the handler before the code under test opens the window; the test then calls
  // RECBILLMAINT or RECBILLPICK, whose modal window runs this callback.
  KitWhenModal([act](QWidget* m) {
    // Declared ahead of the name check so that even a failing ASSERT_EQ releases the window on
    // return.
    Closer c;
    ASSERT_EQ(KitModalName(m), kWin);
    act(m);
  });
}

// Reads a control's Value as text, e.g. "  25.00" for the amount box once it has been formatted.
std::string Field(const char* control) { return KitGet(kWin, control, "Value").Text(); }
void Type(const char* control, const std::string& text) { KitFill(kWin, control, Value(text)); }
// Item texts of the template list in display order, each compared against a RecBill DisplayStr
// line.
std::vector<std::string> ListLines() {
  std::vector<std::string> out;
  const Value items = KitGet(kWin, "list_1", "Items");
  for (const Value& v : items.Arr()) out.push_back(v.Text());
  return out;
}

// Table-driven check of RecBill::DisplayStr, which needs no database.
TEST(RecBillDisplay, OneLinePerRow) {
  struct Case {
    const char* merch;
    const char* desc;
    int cents;
    bool credit, fixed, autoAdd;
    const char* type;
    const char* day;
    int dlrCents;
    const char* next;
    // Expected text. Each case shows a rule: the description is trimmed, cents scale 2 print as
    // "$25.00", credit appends "CR", fixed wraps the amount as "[$30.00 Fixed]", AutoAdd adds
    // "AUTO", type "A" prints Day "0315" as "On 03/15", and a non-empty NextBilling
    // "20270105000000" adds "Next:01/05/27".
    const char* line;
  } cases[] = {
      {"XXXXXXXX", " Terminal Rental ", 2500, false, false, false, "M", "0101", 1000, "",
       "Terminal Rental $25.00 Monthly Dlr $10.00"},
      {"XXXXXXXX", "Annual Fee", 9900, false, false, false, "A", "0315", 0, "",
       "Annual Fee $99.00 On 03/15 Dlr $0.00"},
      {"XXXXXXXX", "Loyalty", 2500, true, false, false, "M", "0101", 0, "",
       "Loyalty $25.00CR Monthly Dlr $0.00"},
      {"XXXXXXXX", "Rental", 3000, true, true, true, "M", "0101", 500, "",
       "Rental [$30.00CR Fixed] Monthly AUTO Dlr $5.00"},
      {"M0000001", "Rental", 3000, false, true, false, "A", "1231", 500, "20270105000000",
       "Rental [$30.00 Fixed] On 12/31 Dlr $5.00 Next:01/05/27"},
      {"M0000001", "Odd day", 100, false, false, false, "A", "3", 0, "",
       "Odd day $1.00 On 3 /   Dlr $0.00 Next:  /  /  "},
  };
  // The last case shows that a one-character Day "3" and an empty NextBilling for a merchant row
  // still print, padded with blanks.
  for (const auto& c : cases) {
    RecBill r;
    r.MerchID = c.merch;
    r.Desc = c.desc;
    // FromParts(2500, 2) is the decimal 25.00; the dealer cost is built the same way.
    r.Amount = Decimal::FromParts(c.cents, 2);
    r.Credit = c.credit;
    r.Fixed = c.fixed;
    r.AutoAdd = c.autoAdd;
    r.Type = c.type;
    r.Day = c.day;
    r.DlrCost = Decimal::FromParts(c.dlrCents, 2);
    r.NextBilling = c.next;
    EXPECT_EQ(r.DisplayStr(), c.line);
  }
  // A default row has an empty description, so its line starts with the space before the amount.
  RecBill fresh;  // the initial values
  EXPECT_EQ(fresh.DisplayStr(), " $0.00 Monthly Dlr $0.00");
  EXPECT_TRUE(fresh.NewRec);
  // This default is what the Rows helper later shows as 20010101 for rows saved without a date.
  EXPECT_EQ(fresh.NextBilling, "20010101000001");
}

TEST(AddOnList, OneProductAndNoBilling) {
  // Expected to yield exactly one entry.
  EXPECT_EQ(BILLADDONLIST(), std::vector<std::string>{"Varar Arorurevad OZAR"});
}

// Fixture on a test database: DbFixture supplies db and op, and each test runs signed in as admin.
class RecBillTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Skips sign-in when the database fixture failed or skipped, since nothing below could run.
    if (HasFatalFailure() || IsSkipped()) return;
    SIGNINTESTUSER("admin", "P");
  }
  void TearDown() override {
    // Dropped in TearDown so that the trigger one test creates is removed even when that test
    // stops at a failed assertion.
    db->Exec("DROP TRIGGER IF EXISTS refuse_linked");
    SIGNOUTTESTUSER();
    DbFixture::TearDown();
  }
  // Inserts a row directly through SQL, bypassing RecBill, with Credit and AutoAdd 'N' and Day
  // '0101'. A templateId of 0 means unlinked; template rows are inserted with 0 too, yet
  // RecBill::Load reports their own id. Returns MAX(id), which is the new row only while no other
  // connection inserts meanwhile.
  int64_t Row(const std::string& merch, const std::string& desc, const std::string& amount,
              bool fixed, int64_t templateId = 0, const std::string& next = "2027-01-05 00:00:00",
              const std::string& type = "M", const std::string& dlr = "0") {
    // SQLSUBSTITUTE fills %1..%8 in argument order; the dealer cost passes through
    // Decimal::FromText and fixed becomes 'Y' or 'N'.
    db->Exec(SQLSUBSTITUTE(
        "INSERT INTO RecBilling (MerchID, NextBilling, Descrip, Amount, Credit, `Type`, AutoAdd, "
        "`Day`, DlrCost, Fixed, TemplateID) VALUES (%1, %2, %3, %4, 'N', %5, 'N', '0101', %6, %7, "
        "%8)",
        merch, next, desc, amount, type, Decimal::FromText(dlr), fixed ? "Y" : "N", templateId));
    return std::stoll(db->Scalar("SELECT MAX(id) FROM RecBilling"));
  }
  // Every row: merchant, description, amount, credit, type, auto, day, dealer cost, fixed, template, next.
  std::vector<std::string> Rows(const std::string& where = "1") {
    std::vector<std::string> out;
    for (const auto& r : db->Rows(
             "SELECT CONCAT_WS('|', MerchID, Descrip, Amount, Credit, `Type`, AutoAdd, `Day`, "
             "DlrCost, Fixed, TemplateID, DATE_FORMAT(NextBilling,'%Y%m%d')) FROM RecBilling "
             "WHERE " +
             where + " ORDER BY id"))
      out.push_back(*r[0]);
    return out;
  }
  // Text of the last stop box shown to the test operator.
  std::string LastStop() { return LASTSTOPBOX(*op); }
};

TEST_F(RecBillTest, RowsLoadSaveAndReadDamagedAmountsAsZero) {
  const int64_t t = Row("XXXXXXXX", "Rental", "25.00", true);
  const int64_t m1 = Row("M0000001", "Rental", "25.00", true, t);
  // Both this amount and "abc" below cannot be read as a number, and the test expects them to load
  // as zero rather than fail.
  const int64_t m2 = Row("M0000001", "Damaged", "1e99999", false);
  Row("M0000001", "Letters", "abc", false);
  Row("M0000002", "Other", "5.00", false);

  RecBill tmpl;
  ASSERT_TRUE(tmpl.Load(t));
  EXPECT_TRUE(tmpl.IsTemplate());
  // The template row was inserted with TemplateID 0, so Load fills in the row's own id.
  EXPECT_EQ(tmpl.TemplateID, t);  // a template links to itself
  EXPECT_TRUE(tmpl.Fixed);
  EXPECT_FALSE(tmpl.NewRec);
  RecBill none;
  EXPECT_FALSE(none.Load(999999));
  EXPECT_TRUE(none.NewRec);

  // Returns only M0000001's three rows, in id order; the template and M0000002's row are left out.
  std::vector<RecBill> rows = RECBILLLOAD("M0000001");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, m1);
  EXPECT_EQ(rows[0].TemplateID, t);
  EXPECT_EQ(rows[0].NextBilling, "20270105000000");
  EXPECT_EQ(rows[1].id, m2);
  for (size_t i = 0; i < rows.size(); ++i) {
    // ItemNum counts from 1 in load order.
    EXPECT_EQ(rows[i].ItemNum, static_cast<int>(i) + 1);
    EXPECT_FALSE(rows[i].NewRec);
  }
  EXPECT_EQ(rows[1].Amount, Decimal(0));
  EXPECT_EQ(rows[2].Amount, Decimal(0));

  // Update keeps the id and NextBilling; a new row takes its id.
  rows[0].Amount = Decimal::FromParts(2750, 2);
  // Saving a loaded row updates it in place; its NextBilling 20270105 is kept.
  ASSERT_TRUE(rows[0].Save());
  RecBill added;
  added.MerchID = "M0000003";
  added.Desc = "Service";
  added.Amount = Decimal(12);
  added.Type = "A";
  added.Day = "0704";
  // A new row gets the default NextBilling, shown as 20010101, and TemplateID 0, as the expected
  // rows below show.
  ASSERT_TRUE(added.Save());
  EXPECT_FALSE(added.NewRec);
  EXPECT_GT(added.id, 0);
  EXPECT_EQ(Rows("MerchID IN ('M0000003') OR id=" + std::to_string(m1)),
            (std::vector<std::string>{"M0000001|Rental|27.50|N|M|N|0101|0.00|Y|" +
                                          std::to_string(t) + "|20270105",
                                      "M0000003|Service|12.00|N|A|N|0704|0.00|N|0|20010101"}));

  // A failure says so, with the server's reason, and leaves the object new.
  RecBill tooLong;
  tooLong.MerchID = "M0000003";
  // A 61-character description is expected to be refused by the server on insert.
  tooLong.Desc = std::string(61, 'x');
  tooLong.Amount = Decimal(1);
  EXPECT_FALSE(tooLong.Save());
  EXPECT_TRUE(tooLong.NewRec);
  EXPECT_EQ(tooLong.id, 0);
  // rfind(..., 0) == 0 checks only the prefix, since the server's reason follows the CRLF.
  EXPECT_EQ(LastStop().rfind(std::string(kTitle) + ": Error appending the new record\r\n", 0), 0u)
      << LastStop();
}

// Drives the editor as an operator would: Add New saves the typed template and clears the fields,
// and Done saves and closes.
TEST_F(RecBillTest, WindowCreatesTemplatesWithAddNewAndDone) {
  std::vector<std::string> afterAdd;
  std::string clearedAmt, formatted, fixedTip;
  bool dayHiddenMonthly = false, dayShownAnnual = false;
  std::string title;
  bool typeIsOptionGroup = false;
  QColor background;
  InWindow([&](QWidget*) {
    title = KitFindWindow(kWin)->Title();
    typeIsOptionGroup = KitFindControl(kWin, "radio_type")->kind() == kit::Kind::RadioGroup;
    background = KitFindWindow(kWin)->Widget()->palette().color(QPalette::Window);
    EXPECT_TRUE(ListLines().empty());
    // Monthly is the starting type, so the day picker and its label are hidden.
    dayHiddenMonthly = !KitFindControl(kWin, "datepicker_1")->Visible() &&
                       !KitFindControl(kWin, "label_3")->Visible();
    Type("text_desc", "Terminal Rental");
    Type("text_amt", "25");
    Type("text_dlrcost", "10");
    // Losing focus on the amount formats both money boxes to 7 characters: "25" becomes "  25.00"
    // and "10" becomes "  10.00".
    KitFire(kWin, "text_amt", kit::Action::LostFocus);  // both boxes take 7 places
    formatted = Field("text_amt") + "|" + Field("text_dlrcost");
    fixedTip = KitGet(kWin, "check_fixed", "ToolTip").Text();
    KitFill(kWin, "check_fixed", Value(true));
    // button_2 is Add New in edit mode; in pick mode the same button is Cancel.
    ASSERT_TRUE(KitClick(kWin, "button_2"));  // Add New saves the typed template
    afterAdd = ListLines();
    clearedAmt = Field("text_amt");
    Type("text_desc", "Annual Fee");
    Type("text_amt", "99");
    // Option 2 of the type group is the annual type, which shows the day picker.
    KitFill(kWin, "radio_type", Value(2));
    dayShownAnnual = KitFindControl(kWin, "datepicker_1")->Visible();
    // Only month and day are kept: 15 March is stored as Day "0315".
    KitFill(kWin, "datepicker_1", Value(Date::FromYMD(2026, 3, 15)));
    KitFill(kWin, "check_credit", Value(true));
    KitFill(kWin, "check_auto", Value(true));
    ASSERT_TRUE(KitClick(kWin, "button_1"));  // Done saves and closes
    EXPECT_FALSE(KitFindWindow(kWin)->IsActive());
  });
  // Opens the window modally; the handler above runs while it is shown.
  RECBILLMAINT();
  EXPECT_EQ(title, "Recurring Billing Templates");
  // "Monthly" / "Annualy" is an option group on the program's dialog colour.
  EXPECT_TRUE(typeIsOptionGroup);
  EXPECT_EQ(background, QColor(212, 253, 255));
  EXPECT_TRUE(dayHiddenMonthly);
  EXPECT_TRUE(dayShownAnnual);
  EXPECT_EQ(afterAdd, (std::vector<std::string>{"Terminal Rental [$25.00 Fixed] Monthly Dlr $10.00"}));
  EXPECT_EQ(clearedAmt, "   0.00");
  EXPECT_EQ(formatted, "  25.00|  10.00");
  EXPECT_EQ(fixedTip,
            "Always the same amount for all merchants, also when amount changes here it is "
            "changed for all merchants.");
  // The Add New template was saved as fixed with Day "1214". The annual one was saved with credit,
  // auto-add, Day "0315" and not fixed. Both keep the default next-billing date.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "XXXXXXXX|Terminal Rental|25.00|N|M|N|1214|10.00|Y|0|20010101",
                        "XXXXXXXX|Annual Fee|99.00|Y|A|Y|0315|0.00|N|0|20010101"}));
  // The whole session must not have shown a single stop box.
  for (const auto& s : op->shown) EXPECT_NE(s.kind, MsgKind::Stop) << s.text;
}

// A fixed template linked to 12 merchant rows; Done must ask once, then update the template and
// exactly those rows.
TEST_F(RecBillTest, FixedTemplateRewritesEveryLinkedRowAfterConfirmation) {
  const int64_t t = Row("XXXXXXXX", "Rental", "25.00", true);
  const int64_t other = Row("XXXXXXXX", "Loose", "5.00", false);
  // Zero-padding gives M0000001..M0000012 with next-billing dates 2027-01-01..2027-01-12, so each
  // row's date can be checked as unchanged.
  for (int i = 1; i <= 12; ++i)
    Row("M00000" + std::string(i < 10 ? "0" : "") + std::to_string(i), "Rental", "25.00", true, t,
        "2027-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " 00:00:00");
  // An unlinked merchant row and a row linked to the non-fixed template; neither may change.
  Row("M0000001", "By hand", "7.00", false);
  Row("M0000002", "Loose", "5.00", false, other);
  // The count 12 covers only rows whose TemplateID is the fixed template.
  const std::string question =
      "There are 12 merchants that have a recurring billing\r\nlinked to this template.\r\n\r\n"
      "The changes will be applied to all of these linked merchants.";

  // Cancel: nothing is written and the window stays; closing asks again.
  for (const char* a : {"cancel", "cancel"}) op->Answer(a);
  bool stayed = false;
  InWindow([&](QWidget* m) {
    KitFill(kWin, "list_1", Value(1));
    EXPECT_EQ(Field("text_amt"), "  25.00");
    Type("text_amt", "30");
    ASSERT_TRUE(KitClick(kWin, "button_1"));
    stayed = KitFindWindow(kWin)->IsActive();
    // The close box raises the second question; the Closer releases the window if it is still
    // open.
    KitCloseBox(m);
  });
  RECBILLMAINT();
  EXPECT_TRUE(stayed);
  // After cancel, not even the template itself may hold the new amount.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM RecBilling WHERE Amount='30.00'"), 0);

  // OK: the template and its 12 linked rows, nothing else; next billing dates stay.
  op->shown.clear();
  op->Answer("ok");
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    Type("text_amt", "30");
    Type("text_desc", "Terminal Rental");
    Type("text_dlrcost", "12.5");
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  // Exactly one box: the confirmation question, titled with kTitle.
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, kTitle);
  EXPECT_EQ(op->shown[0].text, question);
  std::vector<std::string> rows = Rows();
  // 16 rows: the two templates, the 12 linked rows and the two other merchant rows.
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], "XXXXXXXX|Terminal Rental|30.00|N|M|N|0101|12.50|Y|0|20270105");
  // Linked rows start at rows[2], because rows[0] and rows[1] are the two templates in id order.
  for (int i = 1; i <= 12; ++i) {
    const std::string day = (i < 10 ? "0" : "") + std::to_string(i);
    EXPECT_EQ(rows[i + 1], "M00000" + day + "|Terminal Rental|30.00|N|M|N|0101|12.50|Y|" +
                               std::to_string(t) + "|202701" + day);
  }
  EXPECT_EQ(rows[1], "XXXXXXXX|Loose|5.00|N|M|N|0101|0.00|N|0|20270105");
  EXPECT_EQ(rows[14], "M0000001|By hand|7.00|N|M|N|0101|0.00|N|0|20270105");
  EXPECT_EQ(rows[15], "M0000002|Loose|5.00|N|M|N|0101|0.00|N|" + std::to_string(other) +
                          "|20270105");
}

// The trigger refuses updates to merchant rows only. The template's own update would succeed, so
// unchanged rows show that both are written together or not at all.
TEST_F(RecBillTest, LinkedRowsAndTemplateAreSavedTogetherOrNotAtAll) {
  const int64_t t = Row("XXXXXXXX", "Rental", "25.00", true);
  Row("M0000001", "Rental", "25.00", true, t);
  db->Exec(
      "CREATE TRIGGER refuse_linked BEFORE UPDATE ON RecBilling FOR EACH ROW "
      "IF NEW.MerchID <> 'XXXXXXXX' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='linked "
      "refused'; END IF");
  const std::vector<std::string> before = Rows();
  op->Answer("ok");
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    Type("text_amt", "40");
    ASSERT_TRUE(KitClick(kWin, "button_1"));
    EXPECT_TRUE(KitFindWindow(kWin)->IsActive());  // not saved: stays open
  });
  RECBILLMAINT();
  // The stop box carries the server's refusal text after the CRLF.
  EXPECT_EQ(LastStop(), std::string(kTitle) + ": Error updating the record\r\nlinked refused");
  EXPECT_EQ(Rows(), before);
}

// The picker sets Day only when it is moved: the first row keeps its stored "0229" although its
// description changed, and the second gets "0801" from 1 August.
TEST_F(RecBillTest, AStoredDayIsKeptUnlessThePickerMoves) {
  Row("XXXXXXXX", "Leap Fee", "5.00", false, 0, "2027-01-05 00:00:00", "A");
  // Has no WHERE, but only the Leap Fee row exists yet.
  db->Exec("UPDATE RecBilling SET `Day`='0229'");
  Row("XXXXXXXX", "Other", "6.00", false, 0, "2027-01-05 00:00:00", "A");
  db->Exec("UPDATE RecBilling SET `Day`='0704' WHERE Descrip='Other'");
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    Type("text_desc", "Leap Day Fee");
    KitFill(kWin, "list_1", Value(2));
    KitFill(kWin, "datepicker_1", Value(Date::FromYMD(2026, 8, 1)));
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(CONCAT(Descrip,':',`Day`) ORDER BY id) FROM RecBilling"),
            "Leap Day Fee:0229,Other:0801");
}

// Unticking Fixed on a fixed template is refused with a stop box: the box is ticked again and the
// window stays open.
TEST_F(RecBillTest, FixedCannotBecomeNonFixed) {
  Row("XXXXXXXX", "Rental", "25.00", true);
  bool reticked = false, stayed = false;
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    KitFill(kWin, "check_fixed", Value(false));
    ASSERT_TRUE(KitClick(kWin, "button_1"));
    reticked = KitGet(kWin, "check_fixed", "Value").Logical();
    stayed = KitFindWindow(kWin)->IsActive();
    // Once the refused change is undone nothing differs from the stored row, so Done closes.
    ASSERT_TRUE(KitClick(kWin, "button_1"));  // nothing differs now: closes
  });
  RECBILLMAINT();
  EXPECT_EQ(LastStop(), std::string(kTitle) + ": Fixed template cannot be changed to non-fixed");
  EXPECT_TRUE(reticked);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(db->Scalar("SELECT Fixed FROM RecBilling"), "Y");
}

TEST_F(RecBillTest, RefusedValuesKeepTheTemplateBeingEdited) {
  Row("XXXXXXXX", "First", "10.00", false);
  Row("XXXXXXXX", "Second", "20.00", false);
  const std::vector<std::string> before = Rows();
  struct Case {
    const char* desc;
    const char* amt;
    const char* dlr;
    const char* message;
  } cases[] = {
      {"", "10", "0", "The Description must not be blank"},
      {"First", "-1", "0", "The Amount and Dealer Cost cannot be negative"},
      {"First", "1", "-0.01", "The Amount and Dealer Cost cannot be negative"},
      {"First", "0", "0", "The Amount and Dealer Cost cannot both be zero"},
      {"First", "1e99999", "0",
       "The Amount must be a number of at most 9,999,999.99 with no more than 2 decimals: 1e99999"},
      {"First", "10000000", "0",
       "The Amount must be a number of at most 9,999,999.99 with no more than 2 decimals: "
       "10000000"},
      {"First", "1", "0.005",
       "The Dealer Cost must be a number of at most 9,999,999.99 with no more than 2 decimals: "
       "0.005"},
  };
  // The list's current line after each attempt, read back as a number.
  std::vector<int> currentAfter;
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    for (const auto& c : cases) {
      Type("text_desc", c.desc);
      Type("text_amt", c.amt);
      Type("text_dlrcost", c.dlr);
      KitFill(kWin, "list_1", Value(2));  // leaving it saves first
      // Value holds the selected line number.
      currentAfter.push_back(static_cast<int>(KitGet(kWin, "list_1", "Value").Number().ToInt64()));
    }
    // Restores the stored values, so Done has nothing to write and closes.
    Type("text_desc", "First");
    Type("text_amt", "10");
    Type("text_dlrcost", "0");
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  std::vector<std::string> texts;
  for (const auto& s : op->shown) {
    texts.push_back(s.title + ": " + s.text);
    // Every refusal must be a stop box, as the comment says.
    EXPECT_EQ(s.kind, MsgKind::Stop) << s.text;  // an error box, not a question
  }
  std::vector<std::string> want;
  for (const auto& c : cases) want.push_back(std::string(kTitle) + ": " + c.message);
  EXPECT_EQ(texts, want);
  EXPECT_EQ(currentAfter, std::vector<int>(std::size(cases), 1));
  EXPECT_EQ(Rows(), before);
}

// Checks that a new template is inserted once when its line is left, and that later saves of it
// are updates.
TEST_F(RecBillTest, LeavingATemplateSavesItAndANewOneIsAddedOnce) {
  Row("XXXXXXXX", "First", "10.00", false);
  std::vector<std::string> lines;
  // After each change of line: the line selected and the description shown.
  std::vector<std::string> shown;
  // Records "<selected line> <shown description>" after each change of line.
  auto note = [&] {
    shown.push_back(KitGet(kWin, "list_1", "Value").Number().ToString() + " " + Field("text_desc"));
  };
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    Type("text_amt", "11");
    // Saves First with amount 11 and clears the editor for a new template.
    ASSERT_TRUE(KitClick(kWin, "button_2"));  // saves First, clears
    Type("text_desc", "Second");
    Type("text_amt", "2");
    KitFill(kWin, "list_1", Value(1));  // leaving the new one adds it
    note();
    KitFill(kWin, "list_1", Value(2));  // back to it
    note();
    Type("text_amt", "3");
    // A double click on the current line changes nothing, so amount 3 stays unsaved until the next
    // change of line.
    KitFire(kWin, "list_1", kit::Action::DblClick);  // no change of line: nothing
    KitFill(kWin, "list_1", Value(1));               // saves Second again: an update
    note();
    lines = ListLines();
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  EXPECT_EQ(shown, (std::vector<std::string>{"1 First", "2 Second", "1 First"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"First $11.00 Monthly Dlr $0.00",
                                             "Second $3.00 Monthly Dlr $0.00"}));
  // Two rows in total: Second was inserted once and then updated to 3.00.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM RecBilling"), 2);
  EXPECT_EQ(db->Scalar("SELECT Amount FROM RecBilling WHERE Descrip='Second'"), "3.00");
}

// Two connections edit one fixed template; a save over a row changed since it was read fails, and
// the window reloads the stored row.
TEST_F(RecBillTest, AnotherWorkstationsEditIsNeverOverwritten) {
  const int64_t t = Row("XXXXXXXX", "Rental", "25.00", true);
  Row("M0000001", "Rental", "25.00", true, t);
  // A second database connection, standing for another workstation.
  auto ws2 = Workstation2();
  std::string shownAmt, shownDesc;
  // One "ok" for the confirmation on each Done, since the template is fixed and has a linked row.
  for (const char* a : {"ok", "ok"}) op->Answer(a);
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    // The other workstation changes the amount while this window shows the template.
    ASSERT_TRUE(ws2->Execute(SQLSUBSTITUTE(
        "UPDATE RecBilling SET Amount='99.00' WHERE id=%1", t)))
        << ws2->Error();
    // This first Done fails because the other connection changed the amount after the row was
    // read.
    Type("text_desc", "Renamed");
    ASSERT_TRUE(KitClick(kWin, "button_1"));
    EXPECT_TRUE(KitFindWindow(kWin)->IsActive());
    // The reload shows the other workstation's amount and drops the typed rename.
    shownAmt = Field("text_amt");  // the stored template is shown again
    shownDesc = Field("text_desc");
    // Retyped over the reloaded row, so this Done saves and carries 99.00 and the new name to the
    // linked row.
    Type("text_desc", "Renamed");
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  EXPECT_TRUE(op->Saw("Error updating the record\r\nIt was changed on another workstation since "
                      "it was read"));
  EXPECT_EQ(shownAmt, "  99.00");
  EXPECT_EQ(shownDesc, "Rental");
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "XXXXXXXX|Renamed|99.00|N|M|N|0101|0.00|Y|0|20270105",
                        "M0000001|Renamed|99.00|N|M|N|0101|0.00|Y|" + std::to_string(t) +
                            "|20270105"}));

  // A merchant row saved over a NextBilling moved elsewhere (the charging
  // process) is refused, so the due date is never moved back.
  std::vector<RecBill> rows = RECBILLLOAD("M0000001");
  ASSERT_EQ(rows.size(), 1u);
  // Moves the due date after RECBILLLOAD read the row, so the save below is refused.
  ASSERT_TRUE(ws2->Execute("UPDATE RecBilling SET NextBilling='2027-02-05' WHERE MerchID='M0000001'"));
  rows[0].Amount = Decimal(1);
  EXPECT_FALSE(rows[0].Save());
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Amount,' ',DATE_FORMAT(NextBilling,'%Y%m%d')) FROM "
                       "RecBilling WHERE MerchID='M0000001'"),
            "99.00 20270205");
}

// In pick mode only template rows are listed and the editor is hidden. Done or a double click
// returns the selected template, while Cancel or the close box return none.
TEST_F(RecBillTest, PickModeTakesATemplateOrNone) {
  Row("XXXXXXXX", "First", "10.00", false);
  Row("XXXXXXXX", "Second", "20.00", true);
  Row("M0000001", "Mine", "1.00", false);
  struct Case {
    const char* how;
    std::optional<std::string> taken;
  } cases[] = {{"done", "Second"}, {"double", "First"}, {"cancel", std::nullopt},
               {"close", std::nullopt}};
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    bool editorHidden = false;
    std::string cancelCaption;
    const std::string how = c.how;
    // `how` is copied into the handler; the other locals are captured by reference so the results
    // survive it.
    InWindow([&, how](QWidget* m) {
      lines = ListLines();
      editorHidden = !KitFindControl(kWin, "text_desc")->Visible() &&
                     !KitFindControl(kWin, "text_amt")->Visible() &&
                     !KitFindControl(kWin, "radio_type")->Visible();
      cancelCaption = KitGet(kWin, "button_2", "Caption").Text();
      if (how == "done") {
        KitFill(kWin, "list_1", Value(2));
        KitClick(kWin, "button_1");
      } else if (how == "double") {
        KitFill(kWin, "list_1", Value(1));
        KitFire(kWin, "list_1", kit::Action::DblClick);
      } else if (how == "cancel") {
        KitFill(kWin, "list_1", Value(1));
        KitClick(kWin, "button_2");
      } else {
        KitCloseBox(m);
      }
    });
    // Opens the window in pick mode; the handler above runs inside it.
    std::optional<RecBill> r = RECBILLPICK();
    // M0000001's own row is not listed, only the two template rows.
    EXPECT_EQ(lines, (std::vector<std::string>{"First $10.00 Monthly Dlr $0.00",
                                               "Second [$20.00 Fixed] Monthly Dlr $0.00"}));
    EXPECT_TRUE(editorHidden);
    EXPECT_EQ(cancelCaption, "Cancel");
    ASSERT_EQ(r.has_value(), c.taken.has_value()) << c.how;
    if (r) {
      EXPECT_EQ(r->Desc, *c.taken);
      EXPECT_TRUE(r->IsTemplate());
      // A picked template links to itself, as with Load.
      EXPECT_EQ(r->TemplateID, r->id);
    }
  }
  // Picking writes nothing and asks nothing, in any of the four cases.
  EXPECT_TRUE(op->shown.empty());  // nothing saved or asked
}

TEST_F(RecBillTest, APickedTemplateLinksAMerchantRowThatFollowsItsFixedEdits) {
  // Create the template in the window.
  InWindow([&](QWidget*) {
    Type("text_desc", "PINPad Rental");
    Type("text_amt", "19.95");
    Type("text_dlrcost", "5");
    KitFill(kWin, "check_fixed", Value(true));
    // Done saves the new fixed template and closes.
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  // Pick it and link two merchants to it.
  for (const char* merch : {"M0000001", "M0000002"}) {
    InWindow([&](QWidget*) {
      KitFill(kWin, "list_1", Value(1));
      ASSERT_TRUE(KitClick(kWin, "button_1"));
    });
    std::optional<RecBill> t = RECBILLPICK();
    ASSERT_TRUE(t);
    // Builds a merchant row linked to the picked template with the given next-billing date; its
    // display matches the template plus the "Next:" part.
    RecBill row = RECBILLFROMTEMPLATE(*t, merch, "20270101000000");
    EXPECT_EQ(row.DisplayStr(), "PINPad Rental [$19.95 Fixed] Monthly Dlr $5.00 Next:01/01/27");
    ASSERT_TRUE(row.Save());
  }
  // The template's id, as a string, for the TemplateID column of the linked rows.
  const std::string id = db->Scalar("SELECT id FROM RecBilling WHERE MerchID='XXXXXXXX'");
  // Editing the fixed template rewrites both linked rows.
  op->Answer("ok");
  InWindow([&](QWidget*) {
    KitFill(kWin, "list_1", Value(1));
    Type("text_amt", "24.95");
    KitFill(kWin, "check_credit", Value(true));
    ASSERT_TRUE(KitClick(kWin, "button_1"));
  });
  RECBILLMAINT();
  EXPECT_TRUE(op->Saw(
      "There are 2 merchants that have a recurring billing\r\nlinked to this template.\r\n\r\n"
      "The changes will be applied to all of these linked merchants."));
  // Amount and credit reach both linked rows, while their Day and NextBilling stay as they were.
  EXPECT_EQ(Rows("MerchID<>'XXXXXXXX'"),
            (std::vector<std::string>{
                "M0000001|PINPad Rental|24.95|Y|M|N|1214|5.00|Y|" + id + "|20270101",
                "M0000002|PINPad Rental|24.95|Y|M|N|1214|5.00|Y|" + id + "|20270101"}));
  std::vector<RecBill> mine = RECBILLLOAD("M0000002");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].DisplayStr(), "PINPad Rental [$24.95CR Fixed] Monthly Dlr $5.00 Next:01/01/27");
}

TEST_F(RecBillTest, MaintenanceNeedsItsLetterAndInstallRegistersIt) {
  // A permission list without the letter this window needs.
  OCURUSER->PermList = "B";
  RECBILLMAINT();
  ASSERT_EQ(op->shown.size(), 1u);
  // Only the start of the box text is checked, up to "P - ".
  EXPECT_EQ(op->shown[0].text.rfind("You do not have the required permission\r\n\r\nP - ", 0), 0u);
  RECBILLINSTALL();
  // RECBILLINSTALL must register RECBILLMAINT with the menu.
  EXPECT_TRUE(MENUISREGISTERED("RECBILLMAINT"));
}

}  // namespace

/*
 * Checks the letter rules of CHECKPERMISSION, the code labels and letter ranges, saving codes with
 * PESAVECODE and the PERMEDITOR dialog, against a sandbox whose PermCodes table is seeded with
 * five codes. Each test installs an in-memory user as OCURUSER, whose PermList holds its letters.
 * It then reads the messages the scripted operator `op` recorded in `shown`, or queues answers for
 * it to consume in order. The fixture resets the code list and user cache before seeding and again
 * on teardown, so each test loads the list from the table as seeded.
 */
#include <gtest/gtest.h>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"

namespace {

// A logged-in user built in memory: the letter rule needs no row.
TUserRef MakeUser(const std::string& id, int dealer, const std::string& letters) {
  // A dealer of 0 gets a merchant ID, as the merchant-login cases below need; any other dealer
  // value leaves MerchID empty.
  auto u = std::make_shared<TUser>();
  u->UserID = id;
  u->id_Dealer = dealer;
  u->MerchID = dealer == 0 ? "MER00001" : "";
  u->PermList = letters;
  return u;
}

class Permissions : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Stops when the base fixture skipped the test or failed fatally, so nothing is seeded without
    // a working sandbox.
    if (IsSkipped() || HasFatalFailure()) return;
    // Both resets come before the insert so the first lookup in the test loads the rows inserted
    // next, not a list kept from an earlier test.
    PERMCODESRESET();
    USERCACHERESET();
    // The seed spans three ranges that GETPERMCODES separates below: A, B and S fall in the admin
    // range, 'a' in the merchant range and '5' in the dealer range. Only A and B get a
    // description.
    db->Exec(
        "INSERT INTO rizuziz.PermCodes (Code, Label, Descrip) VALUES "
        "('A', 'Adjustments', 'a'), ('B', 'Billing', 'b'), ('S', 'Settings', ''), "
        "('a', 'Statements', ''), ('5', 'Dealer reports', '')");
  }
  void TearDown() override {
    // Clears the logged-in user so the next test does not start with one.
    OCURUSER.reset();
    PERMCODESRESET();
    DbFixture::TearDown();
  }
};

// One row of the permission table below: the user to build, the list asked for, and the expected
// answer and message.
struct CheckCase {
  const char* name;
  int dealer;           // -1 administrator, 7 dealer, 0 merchant
  const char* letters;  // the user's own letters
  const char* asked;
  bool granted;
  const char* message;  // "" when none is shown
};

// The first character of the asked list picks the rule: '&' needs every letter, '|' or no prefix
// needs any one. For "&BA" with only A held, B is the missing letter, so the message names B. An
// empty any-of list is refused and an empty all-of list is granted. An administrator holds the
// merchant and dealer letters without listing them; dealer and merchant logins do not hold admin
// letters.
TEST_F(Permissions, CheckPermissionListsAndMessages) {
  const CheckCase cases[] = {
      {"all-of refuses at the first letter missing", -1, "A", "&AB", false,
       "You do not have the necessary permission\r\n\r\nB - Billing"},
      {"all-of reports the missing letter in list order", -1, "A", "&BA", false,
       "You do not have the necessary permission\r\n\r\nB - Billing"},
      {"all-of granted when every letter is held", -1, "AB", "&AB", true, ""},
      {"any-of without prefix", -1, "B", "AB", true, ""},
      {"any-of behind |", -1, "B", "|AB", true, ""},
      {"any-of, one letter missing", -1, "A", "B", false,
       "You do not have the required permission\r\n\r\nB - Billing"},
      {"any-of, one letter without a label", -1, "A", "Z", false,
       "You do not have the required permission\r\n\r\nZ - <undefined permission>"},
      {"any-of, none of several", -1, "A", "|BZ", false,
       "You do not have any of the permissions that allow this operation"},
      {"empty any-of list refused", -1, "ABS", "", false,
       "You do not have any of the permissions that allow this operation"},
      {"empty all-of list granted", -1, "", "&", true, ""},
      {"administrator holds portal letters", -1, "", "&a5", true, ""},
      {"dealer login does not hold A", 7, "5", "A", false,
       "You do not have the required permission\r\n\r\nA - Adjustments"},
      {"merchant login does not hold A", 0, "a", "A", false,
       "You do not have the required permission\r\n\r\nA - Adjustments"},
      {"merchant login holds its own letter", 0, "a", "a", true, ""},
      {"letters compare exactly", -1, "a", "A", false,
       "You do not have the required permission\r\n\r\nA - Adjustments"},
  };
  // Each case runs twice. With the flag, a refusal shows exactly one Stop message titled "User
  // Access Control". Without it, the result is the same and nothing is shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced on every round, so letters from an earlier case never carry into the next.
    OCURUSER = MakeUser("USER0001", c.dealer, c.letters);
    // Cleared before each call so the size check counts only this call's messages.
    op->shown.clear();
    EXPECT_EQ(CHECKPERMISSION(c.asked, true), c.granted);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(op->shown.empty());
    } else {
      ASSERT_EQ(op->shown.size(), 1u);
      EXPECT_EQ(op->shown[0].text, c.message);
      EXPECT_EQ(op->shown[0].title, "User Access Control");
      EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
    }
    // Without the flag the same answer comes silently.
    op->shown.clear();
    EXPECT_EQ(CHECKPERMISSION(c.asked), c.granted);
    EXPECT_TRUE(op->shown.empty());
  }
}

// With nobody logged in, every letter is refused. A bare "&" still passes, because an empty all-of
// list has no letter to miss.
TEST_F(Permissions, NobodyLoggedInHoldsNothing) {
  OCURUSER.reset();
  EXPECT_FALSE(CHECKPERMISSION("a"));
  EXPECT_FALSE(CHECKPERMISSION("&A"));
  EXPECT_TRUE(CHECKPERMISSION("&"));
}

// An ID listed in the common AllRightsUsers setting is granted letters from every range (Q, X, z,
// 7), even for a merchant login with no letters of its own.
TEST_F(Permissions, AllRightsUsersHoldEveryLetterOfEveryRange) {
  ASSERT_TRUE(SETTSAVECOMMON("AllRightsUsers", Value(Array{Value("BOSS0001")})));
  OCURUSER = MakeUser("BOSS0001", 0, "");  // a merchant login, even
  EXPECT_TRUE(CHECKPERMISSION("&QXz7"));
  OCURUSER = MakeUser("USER0001", -1, "");
  EXPECT_FALSE(CHECKPERMISSION("Q"));
  // The ID must match exactly.
  OCURUSER = MakeUser("boss0001", -1, "");
  EXPECT_FALSE(CHECKPERMISSION("Q"));
}

// PERMLABEL matches the code's case exactly and falls back to "<undefined permission>".
// GETPERMLIST gives the admin range with no argument, and "D" or "M" for the others. An unknown
// type gives an empty range.
TEST_F(Permissions, LabelsAndRanges) {
  EXPECT_EQ(PERMLABEL("B"), "Billing");
  EXPECT_EQ(PERMLABEL("b"), "<undefined permission>");
  EXPECT_EQ(GETPERMLIST(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(GETPERMLIST("D"), "0123456789");
  EXPECT_EQ(GETPERMLIST("M"), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(GETPERMLIST("X"), "");

  // Joins the codes of one range in the order GETPERMCODES returns them, so "ABS" proves both the
  // filter and the table order.
  auto codes = [](const std::string& type) {
    std::string out;
    for (const auto& p : GETPERMCODES(type)) out += p.Code;
    return out;
  };
  EXPECT_EQ(codes("A"), "ABS");
  EXPECT_EQ(codes("D"), "5");
  EXPECT_EQ(codes("M"), "a");
  EXPECT_EQ(GETPERMCODES("A")[0].Descrip, "a");
}

// Saving needs letter S, and a refusal writes no row. Label and description are trimmed before
// they are stored and cached, and the label is served from the list without reloading.
TEST_F(Permissions, SaveCodeInsertsAndUpdates) {
  OCURUSER = MakeUser("USER0001", -1, "A");
  EXPECT_FALSE(PESAVECODE("Q", "Batch close", ""));  // letter "S" needed on this path too
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.PermCodes WHERE Code = 'Q'"), 0);
  OCURUSER = MakeUser("USER0001", -1, "S");
  EXPECT_EQ(PERMLABEL("Q"), "<undefined permission>");
  ASSERT_TRUE(PESAVECODE("Q", "  Batch close  ", " closes "));
  EXPECT_EQ(PERMLABEL("Q"), "Batch close");
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Label, '|', Descrip) FROM rizuziz.PermCodes WHERE Code='Q'"),
            "Batch close|closes");

  // Editing a label empties the description, in the table and the list.
  ASSERT_TRUE(PESAVECODE("A", "Adjust", ""));
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Label, '|', Descrip) FROM rizuziz.PermCodes WHERE Code='A'"),
            "Adjust|");
  // The cached list takes the empty description as well, not only the table.
  EXPECT_EQ(GETPERMCODES("A")[0].Descrip, "");
  // "a" and "A" are two letters.
  EXPECT_EQ(PERMLABEL("a"), "Statements");
  // The list order stays that of the table (new letters at the end).
  std::string order;
  // Q was saved after the seeded rows, so it comes last: "ABSQ".
  for (const auto& p : GETPERMCODES("A")) order += p.Code;
  EXPECT_EQ(order, "ABSQ");
}

// This process read the list before another connection inserted Q. PESAVECODE must then update
// that row rather than insert a second one, leaving one row labelled "Batch close" with an empty
// description and no message shown.
TEST_F(Permissions, LetterStoredMeanwhileOnAnotherWorkstationTakesTheNewLabel) {
  OCURUSER = MakeUser("USER0001", -1, "S");
  EXPECT_EQ(PERMLABEL("Q"), "<undefined permission>");  // the list is read
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute(
      "INSERT INTO rizuziz.PermCodes (Code, Label, Descrip) VALUES ('Q', 'Queue', 'q')"));
  ASSERT_TRUE(PESAVECODE("Q", "Batch close", ""));
  EXPECT_EQ(PERMLABEL("Q"), "Batch close");
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Label, '|', Descrip) FROM rizuziz.PermCodes WHERE Code='Q'"),
            "Batch close|");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.PermCodes WHERE Code = 'Q'"), 1);
  EXPECT_TRUE(op->shown.empty());
}

// With the table dropped, both the update of B and the insert of Q fail. The cached list keeps B's
// old label and gains no Q.
TEST_F(Permissions, FailedSaveLeavesTheListAsStored) {
  OCURUSER = MakeUser("USER0001", -1, "S");
  EXPECT_EQ(PERMLABEL("B"), "Billing");  // loaded
  db->Exec("DROP TABLE rizuziz.PermCodes");
  EXPECT_FALSE(PESAVECODE("B", "Changed", ""));
  EXPECT_EQ(PERMLABEL("B"), "Billing");
  EXPECT_FALSE(PESAVECODE("Q", "New", ""));
  EXPECT_EQ(PERMLABEL("Q"), "<undefined permission>");
  EXPECT_FALSE(op->shown.empty());  // the connection layer showed the failure
}

// Without S the editor shows the refusal naming S - Settings and never opens the list, so the
// queued "2" is left unread.
TEST_F(Permissions, EditorNeedsLetterS) {
  OCURUSER = MakeUser("USER0001", -1, "AB");
  op->Answer("2");
  PERMEDITOR("A");
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "You do not have the required permission\r\n\r\nS - Settings");
  EXPECT_EQ(op->answers.size(), 1u);  // no list was shown
}

// Answers are consumed in order. B is picked by its text and given a new label, which is trimmed.
// "3" and "4" pick C and D by position in the A–Z list. C's form is cancelled, so C stays
// unlabelled. The last cancel closes the list. The table ends with the five seeded rows plus D:
// six.
TEST_F(Permissions, EditorEditsLabelsUntilCancelled) {
  OCURUSER = MakeUser("USER0001", -1, "S");
  op->Answer("B - Billing");  // the list shows letter and label
  op->Answer("  Billing runs ");
  op->Answer("3");         // C, which has no label yet
  op->Answer("<cancel>");  // cancelling the form changes nothing
  op->Answer("4");
  op->Answer("Dealers");
  op->Answer("<cancel>");
  PERMEDITOR("A");
  EXPECT_EQ(op->shown[0].title, "Permissions for Admin users");
  EXPECT_EQ(op->shown[1].title, "Edit Code [B]");
  EXPECT_EQ(PERMLABEL("B"), "Billing runs");
  EXPECT_EQ(PERMLABEL("C"), "<undefined permission>");
  EXPECT_EQ(PERMLABEL("D"), "Dealers");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.PermCodes"), 6);
  EXPECT_TRUE(op->answers.empty());
}

}  // namespace

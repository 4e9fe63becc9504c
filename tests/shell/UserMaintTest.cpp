// User groups (resolution, mails, the editor and its guard) and the user
// maintenance windows driven as the operator would.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <set>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/MailProc.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "shell/UserMaint.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Titles of the boxes that showed a text, in order.
std::vector<std::string> TitlesOf(const ScriptedOperator& op, const std::string& text) {
  // Collects, in order, the titles of the boxes whose text is exactly the given one, so a test can
  // check that a message appeared once and under which title.
  std::vector<std::string> titles;
  for (const auto& s : op.shown)
    if (s.text == text) titles.push_back(s.title);
  return titles;
}

// Each test starts with the user, group and permission caches reset, eight permission codes and
// seven logins stored, name sources for one merchant and one dealer, and ADMIN001 logged in
// holding U and A.
class UserMaint : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The caches are reset before any row is inserted, so nothing read in an earlier test is
    // served.
    USERCACHERESET();
    USERGROUPSRESET();
    PERMCODESRESET();
    db->Exec(
        "INSERT INTO rizuziz.PermCodes (Code, Label) VALUES ('A', 'Accounting'), "
        "('B', 'Billing'), ('C', 'Cards'), ('U', 'Users'), ('X', 'Override'), "
        "('a', 'Statements'), ('b', 'Deposits'), ('1', 'Dealer reports')");
    // Administrators, a disabled one, a dealer login and merchant logins.
    AddUser("ADMIN001", "Ann Operator", "ann@corvanta.test", -1, "UA");
    // Dealer -1 marks an administrator, 7 a dealer and 0 a merchant login; CADAMS is disabled and
    // BJONES has no e-mail, which the group and mail tests rely on.
    AddUser("JSMITH", "John Smith", "john@corvanta.test", -1, "B");
    AddUser("BJONES", "Bob Jones", "", -1, "");
    AddUser("CADAMS", "Carl Adams", "carl@corvanta.test", -1, "", true);
    AddUser("DLR7", "Dealer Seven", "d7@corvanta.test", 7, "1");
    AddUser("MER00001", "", "", 0, "a", false, "MER00001");
    // GHOST names MER00099, which has no merchant row, so the tree must leave it out.
    AddUser("GHOST", "Ghost Login", "", 0, "", false, "MER00099");
    AddMerchant("MER00001", "Corner Shop");
    // Only MER00001 has a contact; any other ID gives none.
    MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
      if (id != "MER00001") return std::nullopt;
      return MerchantContact{"shop@corvanta.test", "Corner Shop", "Owner", "Dealer", "E"};
    });
    // Only dealer 7 has a name; any other ID gives an empty one.
    USERMAINTSETDEALERNAMES([](int id) { return id == 7 ? std::string("Seven Sales") : ""; });
    LogInAs("ADMIN001", "UA");
  }
  void TearDown() override {
    OCURUSER.reset();
    CUSER.clear();
    MAILSETMERCHANTSOURCE(nullptr);
    USERMAINTSETDEALERNAMES(nullptr);
    USERGROUPSRESET();
    USERCACHERESET();
    PERMCODESRESET();
    DbFixture::TearDown();
  }

  void AddUser(const std::string& id, const std::string& name, const std::string& email,
               int dealer, const std::string& perms, bool disabled = false,
               const std::string& merch = "") {
    // Values are pasted into the SQL text, so the test data holds no single quote.
    db->Exec("INSERT INTO webusers (UserID, Password, Name, Email, MerchID, id_Dealer, "
             "Permissions, Disabled, Cargo) VALUES ('" +
             id + "', '@x', '" + name + "', '" + email + "', '" + merch + "', " +
             std::to_string(dealer) + ", '" + perms + "', " + (disabled ? "1" : "0") + ", '')");
  }
  void AddMerchant(const std::string& id, const std::string& name) {
    db->Exec("INSERT INTO merchant (MerchID, Name, Status, Cargo) VALUES ('" + id + "', '" + name +
             "', 'A', '')");
  }
  void AddGroup(const std::string& group, const std::vector<std::string>& members) {
    // A group is a row with an empty UserID plus one row per member; the reload makes the cached
    // lists see the new rows.
    db->Exec("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES ('" + group + "', '', '')");
    for (const auto& m : members)
      db->Exec("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES ('" + group + "', '" + m +
               "', '')");
    USERGROUPSRELOAD();
  }
  // Sets the current user object and CUSER to the same ID; dealer -1 makes the operator an
  // administrator.
  void LogInAs(const std::string& id, const std::string& letters) {
    OCURUSER = std::make_shared<TUser>();
    OCURUSER->UserID = id;
    OCURUSER->id_Dealer = -1;
    OCURUSER->PermList = letters;
    CUSER = id;
  }
  // The letters in their stored order, so an appended grant shows as "BA".
  std::string Perms(const std::string& id) {
    return db->Scalar("SELECT Permissions FROM webusers WHERE UserID = '" + id + "'");
  }
  // Leaves out the group's empty-ID header row and sorts by user ID.
  std::vector<std::string> Members(const std::string& group) {
    std::vector<std::string> out;
    for (auto& r : db->Rows("SELECT UserID FROM usergroups WHERE GpName = '" + group +
                            "' AND UserID <> '' ORDER BY UserID"))
      out.push_back(*r[0]);
    return out;
  }
  // Runs `act` inside the window once it is up, then closes it whatever
  // `act` did, so a failed check never leaves the test waiting.
  void WithWindow(const std::string& name, std::function<void(kit::Window&)> act) {
    // The callback runs when the next modal window comes up; the name check fails the test if
    // another window opened first.
    KitWhenModal([name, act](QWidget* modal) {
      EXPECT_EQ(KitModalName(modal), name);
      kit::Window* w = KitFindWindow(name);
      if (!w) return;
      act(*w);
      // Closes the window only if act left it open and active, since act usually ends it with Done
      // or Cancel.
      if (kit::Window* still = KitFindWindow(name); still && still->IsActive()) still->Release();
    });
  }
  // Captions of the tree under each top node, "parent/child" for deeper ones.
  static std::set<std::string> TreeCaptions(kit::Window& w) {
    std::set<std::string> out;
    // A control that is not a tree gives an empty set, which fails any comparison with expected
    // captions.
    auto* tree = qobject_cast<QTreeWidget*>(w["tv_users"].Widget());
    if (!tree) return out;
    // Held in a std::function so the lambda can call itself for each child; a top node gives
    // "Dealers", its child "Dealers/" plus the child's caption, and so on down.
    std::function<void(QTreeWidgetItem*, const std::string&)> walk =
        [&](QTreeWidgetItem* item, const std::string& path) {
          std::string p = path.empty() ? item->text(0).toStdString()
                                       : path + "/" + item->text(0).toStdString();
          out.insert(p);
          for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), p);
        };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), "");
    return out;
  }
};

// ---------------------------------------------------------------------------
// Resolving groups
// ---------------------------------------------------------------------------

TEST_F(UserMaint, GroupValuesResolveToTheirMembers) {
  // Customer Service has two members; Empty Desk has only its header row.
  AddGroup("Customer Service", {"JSMITH", "BJONES"});
  AddGroup("Empty Desk", {});
  struct Case {
    std::string name;
    std::vector<std::string> ids;
  } cases[] = {
      {"JSMITH", {"JSMITH"}},                                  // a user stands for himself
      {"All Users", {"ADMIN001", "BJONES", "JSMITH"}},         // enabled administrators only
      {"", {"ADMIN001", "BJONES", "JSMITH"}},                  // the default
      {"Customer Service", {"BJONES", "JSMITH"}},              // members in user-ID order
      {"customer service", {"BJONES", "JSMITH"}},              // names compare without case
      {"Empty Desk", {}},
      {"Nobody Here", {}},
  };
  // A plain name: a user ID gives that ID, a group its members, and All Users or empty the enabled
  // administrators, not the disabled CADAMS nor the dealer and merchant logins.
  for (const auto& c : cases) EXPECT_EQ(GROUPUSERIDLIST(c.name), c.ids) << c.name;

  // The value is in its stored form, with angle brackets around group names; an empty value
  // includes any user, and group names and user IDs compare without case.
  struct Member {
    std::string value, user;
    bool in;
  } members[] = {
      {"<Customer Service>", "JSMITH", true},  {"<Customer Service>", "ADMIN001", false},
      {"<customer service>", "bjones", true},  {"", "ANYONE", true},
      {"JSMITH", "JSMITH", true},              {"JSMITH", "BJONES", false},
      {"<All Users>", "ADMIN001", true},       {"<All Users>", "CADAMS", false},
      {"<All Users>", "DLR7", false},          {"<Empty Desk>", "JSMITH", false},
      {"<Customer Service>", "", false},
  };
  for (const auto& m : members)
    EXPECT_EQ(ISUSERINGROUP(m.value, m.user), m.in) << m.value << " / " << m.user;

  // A known user ID gives the login's name; a group value and an unknown ID come back unchanged.
  EXPECT_EQ(USERORGROUPNAME("JSMITH"), "John Smith");
  EXPECT_EQ(USERORGROUPNAME("<Customer Service>"), "<Customer Service>");
  EXPECT_EQ(USERORGROUPNAME("NOSUCH"), "NOSUCH");
}

TEST_F(UserMaint, DropDownListsGroupsThenAdministratorsBySurname) {
  AddGroup("Customer Service", {"JSMITH"});
  AddGroup("Boarding", {});
  // The first argument labels a leading entry whose value is empty; groups follow All Users in
  // name order, shown with spaces inside the brackets and stored without them, then enabled
  // administrators by surname.
  UserGroupChoices c = USERGRPCTRLMGR("(anybody)", "");
  EXPECT_EQ(c.labels, (std::vector<std::string>{"(anybody)", "< All Users >", "< Boarding >",
                                                "< Customer Service >", "Bob Jones",
                                                "Ann Operator", "John Smith"}));
  EXPECT_EQ(c.values, (std::vector<std::string>{"", "<All Users>", "<Boarding>",
                                                "<Customer Service>", "BJONES", "ADMIN001",
                                                "JSMITH"}));
  // Positions count from 1 and values are looked up without case; a disabled or unknown user gives
  // 0.
  EXPECT_EQ(c.PositionOf("<customer service>"), 4);
  EXPECT_EQ(c.PositionOf("JSMITH"), 7);
  EXPECT_EQ(c.PositionOf("CADAMS"), 0) << "disabled users are not offered";
  // ValueAt clamps: 0 gives the first value and 99 the last.
  EXPECT_EQ(c.ValueAt(0), "") << "below the first position gives the first";
  EXPECT_EQ(c.ValueAt(5), "BJONES");
  EXPECT_EQ(c.ValueAt(99), "JSMITH");
  // Without arguments there is no leading entry, so All Users comes first.
  EXPECT_EQ(USERGRPCTRLMGR().labels.front(), "< All Users >");

  // The chosen label returns its value; cancel returns empty.
  op->Answer("< Customer Service >");
  EXPECT_EQ(SELECTGROUPORUSER(), "<Customer Service>");
  op->Answer("John Smith");
  EXPECT_EQ(SELECTGROUPORUSER(), "JSMITH");
  op->Answer("<cancel>");
  EXPECT_EQ(SELECTGROUPORUSER(), "");
}

TEST_F(UserMaint, GroupMailQueuesOneMailPerMemberWithAnAddress) {
  AddGroup("Customer Service", {"JSMITH", "BJONES", "ADMIN001"});
  // Three members, but BJONES has no address, so two mails are queued and 2 is returned.
  EXPECT_EQ(SENDGROUPEMAIL("<Customer Service>", "Task Assigned - Call back", "Body text"), 2);
  auto rows = db->Rows("SELECT Recip, Subject, Body FROM MailOut ORDER BY Recip");
  ASSERT_EQ(rows.size(), 2u) << "BJONES has no address";
  EXPECT_EQ(*rows[0][0], "ann@corvanta.test");
  EXPECT_EQ(*rows[1][0], "john@corvanta.test");
  for (auto& r : rows) {
    EXPECT_EQ(*r[1], "Task Assigned - Call back");
    EXPECT_EQ(*r[2], "Body text");
  }
  // A user value mails that user alone.
  EXPECT_EQ(SENDGROUPEMAIL("JSMITH", "One", "x"), 1);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut WHERE Subject = 'One'"), 1);
}

// ---------------------------------------------------------------------------
// The group editor
// ---------------------------------------------------------------------------

TEST_F(UserMaint, GroupEditorCreatesFillsEmptiesAndDeletesGroups) {
  AddGroup("Boarding", {"ADMIN001"});
  // Registers the editor's menu item.
  USERMAINTINSTALL();
  ASSERT_TRUE(MENUISREGISTERED("USERGROUPSEDIT"));
  // Values read inside the window are checked after it closes, so a failed check cannot leave the
  // window open.
  Value groupsAfterNew, membersAfterAdd, selectedAfterNew;
  // Answers are consumed in the order the boxes appear: the first New creates the group, the
  // second gets three refused names and then cancel, and the third and fourth cancel at once.
  op->Answer("Customer Service");  // New
  // New again: the box refuses each name and asks again with it.
  op->Answer("customer SERVICE");  // taken, whatever the case
  op->Answer("All Users");         // reserved
  op->Answer("A name far too long for it");
  op->Answer("<cancel>");
  op->Answer("<cancel>");      // the third New
  op->Answer("<cancel>");      // the fourth
  // The new group has no members, so the operator, holding U, may add himself first; as a member
  // he may then add others.
  op->Answer("Ann Operator");  // Add: the group's first member, himself
  op->Answer("John Smith");    // Add: now by a member
  WithWindow(USERGROUPSWINDOWNAME, [&](kit::Window& w) {
    EXPECT_EQ(w.Title(), "User Groups Editor");
    EXPECT_TRUE(KitClick(USERGROUPSWINDOWNAME, "b_new"));
    // Boarding and Customer Service.
    groupsAfterNew = w.Get("l_groups", "Items");
    selectedAfterNew = w.Get("l_groups", "DisplayValue");
    KitClick(USERGROUPSWINDOWNAME, "b_new");
    KitClick(USERGROUPSWINDOWNAME, "b_new");
    KitClick(USERGROUPSWINDOWNAME, "b_new");
    KitClick(USERGROUPSWINDOWNAME, "b_add");
    KitClick(USERGROUPSWINDOWNAME, "b_add");
    membersAfterAdd = w.Get("l_members", "Items");
    // Positions count from 1, so 2 is the second member.
    KitFill(USERGROUPSWINDOWNAME, "l_members", Value(2));  // John Smith (JSMITH)
    KitClick(USERGROUPSWINDOWNAME, "b_remove");
    KitClick(USERGROUPSWINDOWNAME, "b_done");
  });
  USERGROUPSEDIT();

  ASSERT_TRUE(groupsAfterNew.IsArray());
  EXPECT_EQ(groupsAfterNew.Arr().size(), 2u);
  EXPECT_EQ(selectedAfterNew.Text(), "Customer Service") << "the last group is selected";
  ASSERT_TRUE(membersAfterAdd.IsArray());
  ASSERT_EQ(membersAfterAdd.Arr().size(), 2u);
  EXPECT_EQ(membersAfterAdd.Arr()[0].Text(), "Ann Operator (ADMIN001)");
  EXPECT_EQ(membersAfterAdd.Arr()[1].Text(), "John Smith (JSMITH)");
  // Each refusal quotes the name as typed and appears once, under the New User Group title; All
  // Users counts as already used.
  EXPECT_EQ(TitlesOf(*op, "Group name customer SERVICE has already been used"),
            std::vector<std::string>{"New User Group"});
  EXPECT_EQ(TitlesOf(*op, "Group name All Users has already been used"),
            std::vector<std::string>{"New User Group"});
  // Header rows for Boarding and Customer Service only; the refused names left no row.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM usergroups WHERE UserID = ''"), 2);
  EXPECT_EQ(Members("Customer Service"), std::vector<std::string>{"ADMIN001"});
  EXPECT_EQ(GROUPUSERIDLIST("Customer Service"), std::vector<std::string>{"ADMIN001"})
      << "the lists are reloaded when the editor closes";

  // Delete asks first; No keeps the group.
  op->Answer("no");
  EXPECT_FALSE(USERGROUPDELETE("Customer Service"));
  op->Answer("yes");
  EXPECT_TRUE(USERGROUPDELETE("Customer Service"));
  EXPECT_TRUE(op->Saw("Delete the User Group Customer Service?"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM usergroups WHERE GpName = 'Customer Service'"), 0);
  EXPECT_EQ(USERGROUPLIST(), std::vector<std::string>{"Boarding"});
}

TEST_F(UserMaint, OnlyMembersGrantAGroup) {
  AddGroup("Funding", {"JSMITH"});
  AddGroup("Fresh", {});
  // Not a member: may neither add (himself or anyone), remove nor delete.
  for (auto act : std::vector<std::function<bool()>>{
           [] { return USERGROUPADDMEMBER("Funding"); },
           [] { return USERGROUPREMOVEMEMBER("Funding", "JSMITH"); },
           [] { return USERGROUPDELETE("Funding"); }}) {
    // Each action starts with no boxes and no answers left from the last one; the queued name and
    // yes feed whichever box the action shows.
    op->shown.clear();
    op->answers.clear();
    op->Answer("Ann Operator");
    op->Answer("yes");
    EXPECT_FALSE(act());
    // Each refusal shows this message, and Funding keeps its single member.
    EXPECT_TRUE(op->Saw("You cannot change a group you do not belong to"));
  }
  EXPECT_EQ(Members("Funding"), std::vector<std::string>{"JSMITH"});

  // A group without members takes its first ones from any holder of "U".
  op->answers.clear();
  // Fresh has no members, so ADMIN001, holding U, may add himself.
  op->Answer("Ann Operator");
  EXPECT_TRUE(USERGROUPADDMEMBER("Fresh"));
  EXPECT_EQ(Members("Fresh"), std::vector<std::string>{"ADMIN001"});

  // A member may add others.
  LogInAs("JSMITH", "U");
  // JSMITH is a member of Funding and holds U, so he may add BJONES.
  op->Answer("Bob Jones");
  EXPECT_TRUE(USERGROUPADDMEMBER("Funding"));
  EXPECT_EQ(Members("Funding"), (std::vector<std::string>{"BJONES", "JSMITH"}));

  // Without "U" nothing at all.
  LogInAs("BJONES", "");
  op->shown.clear();
  op->Answer("Dave");
  // Without U, creating a group and removing a member are both refused and nothing is written.
  EXPECT_FALSE(USERGROUPNEW());
  EXPECT_FALSE(USERGROUPREMOVEMEMBER("Funding", "JSMITH"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM usergroups WHERE GpName = 'Dave'"), 0);
  EXPECT_EQ(Members("Funding"), (std::vector<std::string>{"BJONES", "JSMITH"}));
}

TEST_F(UserMaint, GroupNamesFitTheTaskAssigneeColumn) {
  // "<" + name + ">" is stored in a 20-character column. A name that does
  // not fit is refused in the box, which asks again: nothing is lost.
  op->Answer(std::string(19, 'G'));
  op->Answer("<cancel>");
  EXPECT_FALSE(USERGROUPNEW());
  EXPECT_TRUE(op->Saw("At most 18 characters, please (19 were given)"));
  std::string created;
  // Refused for its angle brackets; then 18 letters are accepted and returned through the pointer.
  op->Answer(" <Sneaky>");
  op->Answer(std::string(18, 'G'));
  EXPECT_TRUE(USERGROUPNEW(&created));
  EXPECT_EQ(created, std::string(18, 'G'));
  EXPECT_TRUE(op->Saw("A group name has at most 18 characters and no angle brackets"));
  op->Answer("");
  EXPECT_FALSE(USERGROUPNEW()) << "an empty name cancels";
  // The one header row is the 18-letter group.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM usergroups"), 1);
}

TEST_F(UserMaint, GroupCreatedOnAnotherWorkstationIsNotCreatedTwice) {
  // The other workstation stores the name after this one's lists were read.
  ASSERT_TRUE(USERGROUPLIST().empty());
  auto other = Workstation2();
  // The row comes from another connection after this one read its lists, yet the new-group check
  // must still find the name and refuse it.
  ASSERT_TRUE(other->Execute("INSERT INTO usergroups (GpName, UserID, Cargo) VALUES "
                             "('Night Shift', '', '')"));
  op->Answer("Night Shift");
  EXPECT_FALSE(USERGROUPNEW());
  EXPECT_EQ(TitlesOf(*op, "Group name Night Shift has already been used"),
            std::vector<std::string>{"New User Group"});
  // Still one row: the name was not stored twice.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM usergroups WHERE GpName = 'Night Shift'"), 1);
}

// ---------------------------------------------------------------------------
// The users window
// ---------------------------------------------------------------------------

TEST_F(UserMaint, TreeShowsLoginsByKindAndHidesAdministratorsWithoutU) {
  std::set<std::string> withU, withDisabled, withoutU;
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    EXPECT_EQ(w.Title(), "User Maintenace");
    // The dialog colour, (212, 253, 255).
    EXPECT_EQ(w.Widget()->palette().color(QPalette::Window).name().toStdString(), "#d4fdff");
    withU = TreeCaptions(w);
    // The user-ID field stays hidden until a leaf is chosen.
    EXPECT_FALSE(w["t_userid"].Visible()) << "no user chosen yet";
    // Ticking cb_disabled adds disabled logins to the tree.
    KitFill(USERSWINDOWNAME, "cb_disabled", Value(true));
    withDisabled = TreeCaptions(w);
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  // Without disabled logins CADAMS is missing; the merchant's primary login, whose own name is
  // empty, shows the merchant's name; GHOST appears nowhere; Other has no children.
  EXPECT_EQ(withU, (std::set<std::string>{
                       "Administrative Users", "Administrative Users/Ann Operator (ADMIN001)",
                       "Administrative Users/John Smith (JSMITH)",
                       "Administrative Users/Bob Jones (BJONES)", "Dealers",
                       "Dealers/Seven Sales", "Dealers/Seven Sales/Dealer Seven (DLR7)",
                       "Merchants", "Merchants/MER00001 Corner Shop",
                       "Merchants/MER00001 Corner Shop/Corner Shop (MER00001)", "Other"}));
  EXPECT_TRUE(withDisabled.count("Administrative Users/Carl Adams (CADAMS)"));
  EXPECT_FALSE(withDisabled.count("Merchants/MER00099")) << "a missing merchant's login stays out";

  // Without U the Administrative Users node is still shown but has no children.
  LogInAs("ADMIN001", "A");
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    withoutU = TreeCaptions(w);
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  EXPECT_EQ(withoutU.count("Administrative Users"), 1u);
  for (const auto& c : withoutU)
    EXPECT_EQ(c.find("Administrative Users/"), std::string::npos) << c;
}

TEST_F(UserMaint, TheTreeReadsItsMerchantsTogetherNotOneByOne) {
  // The merchant's contact as the program reads it: one merchant a statement.
  MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
    // Each call makes one SELECT for a single merchant, so a tree that used this source per
    // merchant would count more SELECTs as merchants are added.
    Value name = SQLGETVALUE("SELECT Name FROM merchant WHERE MerchID = %1", Value(), id);
    if (!name.IsText()) return std::nullopt;
    return MerchantContact{"", name.Text(), "", "", "E"};
  });
  // The SELECTs of opening and closing the window.
  auto opened = [&] {
    std::set<std::string> captions;
    // Selects counts SELECT statements; the difference covers opening and closing the window.
    const long long before = Selects();
    WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
      captions = TreeCaptions(w);
      KitClick(USERSWINDOWNAME, "b_done");
    });
    USERSEDIT();
    return std::make_pair(Selects() - before, captions);
  };
  const auto few = opened();
  for (int i = 2; i <= 40; ++i) {
    // Builds MER00002 to MER00040: below 10 an extra 0 keeps five digits, so 2 gives MER00002 and
    // 40 gives MER00040.
    const std::string id = "MER000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    AddMerchant(id, "Shop " + std::to_string(i));
    // A clerk login prefixed with U, next to the merchant's own login with an empty name.
    AddUser("U" + id, "Clerk " + std::to_string(i), "", 0, "", false, id);
    AddUser(id, "", "", 0, "", false, id);  // the merchant's primary login
  }
  const auto many = opened();
  // 39 more merchants with two logins each add no SELECT: the tree reads them together.
  EXPECT_EQ(many.first, few.first);
  EXPECT_TRUE(many.second.count("Merchants/MER00040 Shop 40/Clerk 40 (UMER00040)"));
  EXPECT_TRUE(many.second.count("Merchants/MER00040 Shop 40/Shop 40 (MER00040)"));
  EXPECT_TRUE(many.second.count("Merchants/MER00001 Corner Shop/Corner Shop (MER00001)"));
  EXPECT_FALSE(many.second.count("Merchants/MER00099")) << "a missing merchant's login stays out";
}

TEST_F(UserMaint, PermissionTicksPassTheGrantingGuard) {
  // JSMITH holds B; the operator holds U and A but not B or C.
  struct Shown {
    Value items, checked, status, access, disable;
    bool webVisible = true;
  } first, afterClicks;
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    // A tree value of "U:" plus a user ID selects that login's leaf.
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:JSMITH"));
    // Read right after the leaf is chosen, before any change.
    first = {w.Get("l_perms", "Items"), w.Get("l_perms", "Checked"), w.Get("l_status", "Value"),
             w.Get("l_access", "Value"), w.Get("b_disable", "Value"), w["b_web"].Visible()};
    // Ticks A (held: allowed), C (not held: refused) and unticks B (not held: refused).
    KitFill(USERSWINDOWNAME, "l_perms", Value(Array{Value(1), Value(3)}));
    afterClicks.checked = w.Get("l_perms", "Checked");
    // Spaces around the name are trimmed when it is saved.
    KitFill(USERSWINDOWNAME, "t_name", Value("  John Q. Smith "));
    // Another leaf saves the shown user first.
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:BJONES"));
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();

  ASSERT_TRUE(first.items.IsArray());
  EXPECT_EQ(first.items.Arr().size(), 5u) << "the administrators' letters with a label";
  EXPECT_EQ(first.items.Arr()[1].Text(), "B-Billing");
  EXPECT_EQ(first.checked.Arr(), Array{Value(2)});
  EXPECT_EQ(first.status.Text(), "");
  EXPECT_EQ(first.access.Text(), "Administrative Access");
  EXPECT_EQ(first.disable.Text(), "Disable User");
  EXPECT_FALSE(first.webVisible) << "reporting is for dealer and merchant logins";

  // A is granted because the operator holds it; adding C and dropping B are refused, each with its
  // own box, hence two refusals.
  EXPECT_EQ(afterClicks.checked.Arr(), (Array{Value(1), Value(2)}));
  int refusals = 0;
  for (const auto& s : op->shown)
    if (s.text == "You cannot assign a permission you do not have" &&
        s.title == "Permission Required")
      ++refusals;
  EXPECT_EQ(refusals, 2);
  // The kept B comes first and the new A is appended.
  EXPECT_EQ(Perms("JSMITH"), "BA");
  EXPECT_EQ(db->Scalar("SELECT Name FROM webusers WHERE UserID = 'JSMITH'"), "John Q. Smith");
}

TEST_F(UserMaint, HolderMayUntickHisOwnLetterButNotAnother) {
  // KLEE holds A and B; the operator holds A but not B.
  AddUser("KLEE", "Kim Lee", "kim@corvanta.test", -1, "AB");
  WithWindow(USERSWINDOWNAME, [&](kit::Window&) {
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:KLEE"));
    KitFill(USERSWINDOWNAME, "l_perms", Value(Array{}));  // untick A and B
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  // Unticking A is allowed, so B alone stays.
  EXPECT_EQ(Perms("KLEE"), "B");
}

TEST_F(UserMaint, SaveKeepsALetterGrantedMeanwhileOnAnotherWorkstation) {
  WithWindow(USERSWINDOWNAME, [&](kit::Window&) {
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:JSMITH"));
    auto other = Workstation2();
    // Another connection sets BC after the window read JSMITH's letters.
    EXPECT_TRUE(other->Execute("UPDATE webusers SET Permissions = 'BC' WHERE UserID = 'JSMITH'"));
    KitFill(USERSWINDOWNAME, "l_perms", Value(Array{Value(1), Value(2)}));  // tick A
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  // The save applies only this window's change, adding A, and keeps the C granted elsewhere.
  EXPECT_EQ(Perms("JSMITH"), "BCA");
}

TEST_F(UserMaint, SaveKeepsANameAndMailChangedMeanwhileOnAnotherWorkstation) {
  WithWindow(USERSWINDOWNAME, [&](kit::Window&) {
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:JSMITH"));
    auto other = Workstation2();
    // Name and e-mail change elsewhere while only the letters change here.
    EXPECT_TRUE(other->Execute("UPDATE webusers SET Name = 'Jo Smith-Lee', Email = "
                               "'jo@elsewhere.example' WHERE UserID = 'JSMITH'"));
    KitFill(USERSWINDOWNAME, "l_perms", Value(Array{Value(1), Value(2)}));  // tick A
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  // Only what changed here is written, so the other workstation's name and e-mail stay.
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Name, '|', Email) FROM webusers WHERE UserID = 'JSMITH'"),
            "Jo Smith-Lee|jo@elsewhere.example");
  EXPECT_EQ(Perms("JSMITH"), "BA");
}

TEST_F(UserMaint, DisableAndRestrictButtonsSwitchAndSave) {
  Value disabledCaption, status, restrictCaption, statusAfter;
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:DLR7"));
    // A dealer login shows DEALER and the dealer name from the name source.
    EXPECT_EQ(w.Get("l_access", "Value").Text(), "DEALER Seven Sales");
    EXPECT_TRUE(w["b_web"].Visible());
    auto* web = qobject_cast<QPushButton*>(w["b_web"].Widget());
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(web->icon().isNull()) << "the reporting button shows its globe";
    // Restrict first, then Disable; the status reads RESTRICTED, then DISABLED once both apply.
    KitClick(USERSWINDOWNAME, "b_restrict");
    restrictCaption = w.Get("b_restrict", "Value");
    status = w.Get("l_status", "Value");
    KitClick(USERSWINDOWNAME, "b_disable");
    disabledCaption = w.Get("b_disable", "Value");
    statusAfter = w.Get("l_status", "Value");
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  EXPECT_EQ(restrictCaption.Text(), "Remove Restrict");
  EXPECT_EQ(status.Text(), "RESTRICTED");
  EXPECT_EQ(disabledCaption.Text(), "Enable User");
  EXPECT_EQ(statusAfter.Text(), "DISABLED");
  // A fresh TUser reads the stored login, so both flags were saved by Done.
  TUser u("DLR7");
  EXPECT_TRUE(u.Disabled);
  EXPECT_TRUE(u.Restricted());
}

// Looking stays open to every operator; changing another login (its
// letters, name, e-mail, or disabling, restricting, resetting it, adding a
// login) needs the user-maintenance letter "U", in the window and in the
// handlers themselves.
TEST_F(UserMaint, WithoutLetterUNoLoginIsChanged) {
  // The operator holds A but not U.
  LogInAs("ADMIN001", "A");
  std::string shownId;
  std::map<std::string, bool> enabled;
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:DLR7"));
    // Looking still works: the chosen login is shown.
    shownId = w.Get("t_userid", "Value").Text();
    for (const char* c : {"t_name", "t_email", "l_perms", "b_reset", "b_restrict", "b_disable",
                          "b_add"})
      enabled[c] = w[c].Enabled();
    // Pressed anyway (a hot key, a script): the handlers refuse.
    for (const char* b : {"b_disable", "b_restrict", "b_reset", "b_add"})
      KitFire(USERSWINDOWNAME, b, kit::Action::Click);
    // Edits typed into the disabled controls, then a leaf switch that would save the shown user.
    KitFill(USERSWINDOWNAME, "t_email", Value("someone@elsewhere.test"));
    KitFill(USERSWINDOWNAME, "l_perms", Value(Array{Value(1)}));
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:MER00001"));  // saves the shown user
    KitClick(USERSWINDOWNAME, "b_done");
  });
  USERSEDIT();
  // The single-user dialog is tried as well; its Cancel saves, so the rename must be refused there
  // too.
  WithWindow(USERSWINDOWNAME, [&](kit::Window&) {
    KitFill(USERSWINDOWNAME, "t_name", Value("Renamed"));
    KitClick(USERSWINDOWNAME, "b_cancel");
  });
  EXPECT_TRUE(USEREDIT("DLR7"));

  EXPECT_EQ(shownId, "DLR7");  // looking is open
  for (const auto& [control, on] : enabled) EXPECT_FALSE(on) << control;
  TUser u("DLR7");
  EXPECT_FALSE(u.Disabled);
  EXPECT_FALSE(u.Restricted());
  EXPECT_FALSE(u.InPasswordReset());
  EXPECT_EQ(u.Email(), "d7@corvanta.test");
  EXPECT_EQ(u.Name(), "Dealer Seven");
  EXPECT_EQ(Perms("DLR7"), "1");
  // Still seven logins, so Add made none, and no mail was queued.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM webusers"), 7);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 0);
  // The refusal names the missing letter and its label.
  EXPECT_TRUE(op->Saw("You do not have the required permission\r\n\r\nU - Users"));
}

TEST_F(UserMaint, MerchantPrimaryLoginKeepsTheMerchantsNameAndMail) {
  Value name, access;
  bool nameEnabled = true;
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    KitFill(USERSWINDOWNAME, "tv_users", Value("U:MER00001"));
    name = w.Get("t_name", "Value");
    access = w.Get("l_access", "Value");
    nameEnabled = w["t_name"].Enabled();
    w.Release();  // the close box saves too
  });
  USERSEDIT();
  // Name and access come from the merchant, and the name field is locked.
  EXPECT_EQ(name.Text(), "Corner Shop");
  EXPECT_EQ(access.Text(), "MER00001");
  EXPECT_FALSE(nameEnabled);
}

TEST_F(UserMaint, SingleUserDialogSavesEvenOnCancel) {
  WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
    // USEREDIT uses the same window name, with its own title, and shows the user-ID field.
    EXPECT_EQ(w.Title(), "Edit User");
    EXPECT_TRUE(w["t_userid"].Visible());
    KitFill(USERSWINDOWNAME, "t_email", Value("new@corvanta.test"));
    KitClick(USERSWINDOWNAME, "b_cancel");
  });
  // Cancel saved the new e-mail.
  EXPECT_TRUE(USEREDIT("BJONES"));
  EXPECT_EQ(db->Scalar("SELECT Email FROM webusers WHERE UserID = 'BJONES'"),
            "new@corvanta.test");

  // An ID with no login gives false and a message.
  EXPECT_FALSE(USEREDIT("NOBODY"));
  EXPECT_TRUE(op->Saw(" The UserID NOBODY is not registered"));
}

// The password reset goes to the stored e-mail, so an operator cannot point
// the e-mail of an administrator holding letters he could not grant at
// himself; holding those letters or "X" he can. The reporting site's logins
// are not ranked by the administrators' letters.
TEST_F(UserMaint, AnOutrankingAdministratorsMailStaysAsStored) {
  struct Case {
    // The operator's letters, the login whose e-mail is typed over, and whether the change may
    // stand.
    const char* operatorLetters;
    const char* user;
    bool changes;
  } cases[] = {
      {"UA", "JSMITH", false},  // holds "B"
      {"UAB", "JSMITH", true},
      {"UX", "JSMITH", true},
      {"UA", "BJONES", true},  // holds nothing
      {"UA", "DLR7", true},    // a dealer's login
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operatorLetters) + " " + c.user);
    LogInAs("ADMIN001", c.operatorLetters);
    const std::string before =
        db->Scalar(std::string("SELECT Email FROM webusers WHERE UserID='") + c.user + "'");
    op->shown.clear();
    // Both the field's enabled state and the stored result are checked, so the window and the save
    // refuse the same cases.
    bool enabled = false;
    WithWindow(USERSWINDOWNAME, [&](kit::Window& w) {
      enabled = w["t_email"].Enabled();
      KitFill(USERSWINDOWNAME, "t_email", Value("operator@elsewhere.test"));
      KitClick(USERSWINDOWNAME, "b_cancel");
    });
    EXPECT_TRUE(USEREDIT(c.user));
    EXPECT_EQ(enabled, c.changes);
    EXPECT_EQ(db->Scalar(std::string("SELECT Email FROM webusers WHERE UserID='") + c.user + "'"),
              c.changes ? std::string("operator@elsewhere.test") : before);
    // The refusal message appears exactly when the e-mail stayed as stored.
    EXPECT_EQ(op->Saw("You cannot change the e-mail of a user who holds a permission you do not "
                      "have"),
              !c.changes);
  }
}

}  // namespace

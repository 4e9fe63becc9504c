// Opening the reporting portal: the session row, the address given to the
// browser, a fresh ID at every opening, the record of acting as another
// login, and the refusals.
#include <gtest/gtest.h>

#include <memory>

#include "common/Globals.h"
#include "common/Operator.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "shell/WebReporting.h"
#include "support/DbFixture.h"

namespace {

class WebReporting : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto u = std::make_shared<TUser>();
    u->UserID = "tester";
    u->xName = "Terry Tester";
    u->id_Dealer = -1;
    OCURUSER = u;
    CUSER = "tester";
    ASSERT_TRUE(SETTSAVE("Website URL", Value("https://portal.corvanta.test/")));
    // The lambda records every address handed to the browser and returns browserStarts, so a test
    // can make the browser fail; the opener it replaces is kept in previous_ and put back in
    // TearDown.
    previous_ = WEBREPORTINGSETOPENER([this](const std::string& url) {
      opened.push_back(url);
      return browserStarts;
    });
  }
  void TearDown() override {
    WEBREPORTINGSETOPENER(previous_);
    OCURUSER.reset();
    CUSER.clear();
    DbFixture::TearDown();
  }
  // SessionID, UserID, UserName, MerchID, id_Dealer, SessionData, seconds left.
  std::vector<DbSandbox::Row> Sessions() {
    // The seventh column is the number of seconds from the server's NOW() until Expires, so it
    // goes negative once a session has expired.
    return db->Rows(
        "SELECT SessionID, UserID, UserName, MerchID, id_Dealer, SessionData, "
        "TIMESTAMPDIFF(SECOND, NOW(), Expires) FROM WebSession ORDER BY UserID");
  }
  // The saved "Website URL" ends in a slash, so the expected address is that setting followed
  // directly by "SESSION/" and the session ID.
  std::string UrlOf(const std::string& id) { return "https://portal.corvanta.test/SESSION/" + id; }

  std::vector<std::string> opened;
  bool browserStarts = true;

 private:
  BrowserOpener previous_;
};

TEST_F(WebReporting, OpensTheSiteWithAFreshSessionEachTime) {
  ASSERT_TRUE(WEBREPORTING("MER00001", 0));
  auto rows = Sessions();
  ASSERT_EQ(rows.size(), 1u);
  const std::string first = *rows[0][0];
  EXPECT_EQ(first.size(), size_t(WEBSESSIONIDLENGTH));
  EXPECT_EQ(*rows[0][1], "tester");
  EXPECT_EQ(*rows[0][2], "Terry Tester");
  EXPECT_EQ(*rows[0][3], "MER00001");
  // The tester login has id_Dealer -1, yet the row holds 0, so for the current login the dealer
  // argument is what gets stored.
  EXPECT_EQ(*rows[0][4], "0");
  EXPECT_EQ(*rows[0][5], "");
  // Server time now + 20 minutes (a slow machine may lose a few seconds).
  const int left = std::stoi(*rows[0][6]);
  EXPECT_LE(left, 20 * 60);
  // With 20 minutes being 1200 seconds, any value from 1170 to 1200 passes.
  EXPECT_GE(left, 20 * 60 - 30);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], UrlOf(first));

  // The next opening replaces the ID: the old address no longer works.
  db->Exec("UPDATE WebSession SET Expires = NOW() + INTERVAL 1 MINUTE");
  ASSERT_TRUE(WEBREPORTING("", 7));
  rows = Sessions();
  // There is still one row, so the user's session row is replaced instead of a second row being
  // added.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(*rows[0][0], first);
  EXPECT_EQ(*rows[0][3], "");
  EXPECT_EQ(*rows[0][4], "7");
  EXPECT_GE(std::stoi(*rows[0][6]), 20 * 60 - 30);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], UrlOf(*rows[0][0]));
  // Opening the site as the current login writes nothing to ActivityLog.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ActivityLog"), 0) << "no masquerade";
}

TEST_F(WebReporting, ActingAsAnotherLoginIsLogged) {
  auto merchant = std::make_shared<TUser>();
  merchant->UserID = "shopuser";
  merchant->xName = "Shop Owner";
  merchant->MerchID = "MER00002";
  merchant->id_Dealer = 0;
  // The login's own merchant wins over the arguments.
  ASSERT_TRUE(WEBREPORTING("MER00009", 5, merchant));
  auto rows = Sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][1], "shopuser");
  EXPECT_EQ(*rows[0][2], "Shop Owner");
  EXPECT_EQ(*rows[0][3], "MER00002");
  EXPECT_EQ(*rows[0][4], "0");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], UrlOf(*rows[0][0]));

  auto log = db->Rows("SELECT Message, UserName, Type, Data FROM ActivityLog");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(*log[0][0], "Opened the reporting web site as shopuser (merchant MER00002)");
  // UserName holds the login that did the opening (CUSER), and Data holds the login being acted
  // as.
  EXPECT_EQ(*log[0][1], "tester");
  EXPECT_EQ(*log[0][2], "WEB ");  // types are 4 characters
  EXPECT_EQ(*log[0][3], "shopuser");
  // The session ID must not appear in the log, since whoever holds the address can use the
  // session.
  EXPECT_EQ(log[0][3]->find(*rows[0][0]), std::string::npos) << "the ID is not logged";
}

TEST_F(WebReporting, RefusesWithoutAUsableAddressOrBrowser) {
  // The cases are an empty address, a blank one, a non-web scheme and text that could pass for a
  // browser option; each case gets exactly one message titled "Reporting".
  struct Case {
    const char* url;
    const char* text;
  } cases[] = {
      {"",
       "The address of the reporting web site is not set.\r\n"
       "Enter it in the company setting \"Website URL\" in Company Setup."},
      {"   ",
       "The address of the reporting web site is not set.\r\n"
       "Enter it in the company setting \"Website URL\" in Company Setup."},
      {"file:///etc/",
       "The company setting \"Website URL\" is not a web address:\r\nfile:///etc/\r\n"
       "Correct it in Company Setup."},
      {"-new-window x",
       "The company setting \"Website URL\" is not a web address:\r\n-new-window x\r\n"
       "Correct it in Company Setup."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(SETTSAVE("Website URL", Value(c.url)));
    op->shown.clear();
    // With no arguments, the call still reaches the address check, which refuses before any
    // session row is written.
    EXPECT_FALSE(WEBREPORTING());
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].title, "Reporting");
    EXPECT_EQ(op->shown[0].text, c.text);
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(Sessions().empty()) << "no session without an opening";

  // A browser that does not start leaves no live session behind.
  ASSERT_TRUE(SETTSAVE("Website URL", Value("http://localhost:8080/")));
  browserStarts = false;
  op->shown.clear();
  EXPECT_FALSE(WEBREPORTING());
  ASSERT_EQ(opened.size(), 1u);
  // rfind with position 0 returning 0 checks that the opened address starts with the prefix.
  EXPECT_EQ(opened[0].rfind("http://localhost:8080/SESSION/", 0), 0u);
  // When the opener returns false, the session row just written is removed.
  EXPECT_TRUE(Sessions().empty());
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "The web browser could not be started");
}

}  // namespace

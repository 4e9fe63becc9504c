// The mail viewer with re-send and removal, the filling of page templates,
// and the page-template editor, each driven headless as the operator would.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <memory>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/TMySQL.h"
#include "shell/MailProc.h"
#include "shell/MailView.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/HtmlView.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Not a real JPEG: the bytes only have to travel into the mail unchanged.
const std::string kLogo = std::string("\xFF\xD8\xFF\xE0logo\x00\x01", 10);

// Besides the mail hooks, TearDown unregisters the MAILTEMPLATE menu entry. SetUp and TearDown
// both reset the remembered test-mail address, which otherwise lasts for the whole process.
class MailView : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
    MAILTEMPLATERESETTESTADDRESS();
  }
  void TearDown() override {
    MAILSETMERCHANTSOURCE(nullptr);
    MAILSETVIEWER(nullptr);
    MENUREGISTER("MAILTEMPLATE", nullptr);
    MAILTEMPLATERESETTESTADDRESS();
    DbFixture::TearDown();
  }
  // The name, contact and dealer fields hold ampersands, angle brackets, quotes and a block-like
  // comment, so any missing escaping shows in a filled page.
  void InstallMerchant() {
    MAILSETMERCHANTSOURCE([](const std::string& id) -> std::optional<MerchantContact> {
      if (id != "MER00001") return std::nullopt;
      return MerchantContact{"shop@corvanta.test", "Tom & Jerry's <Shop>", "Owner <!--MAIL x-->",
                             "Dealer \"A\"", "E"};
    });
  }
  // Writes kLogo to the logo file under the program path, which the logo placeholder reads.
  void WriteLogo() { ASSERT_TRUE(MEMOWRIT(PROGRAMPATH(MAILLOGOFILE), kLogo)); }
  // The columns differ from the other mail tests: 0 Recip, 1 Subject, 2 Body, 3 Html, 4 Sent, 5
  // MerchID.
  std::vector<DbSandbox::Row> Queue() {
    return db->Rows("SELECT Recip, Subject, Body, Html, Sent, MerchID FROM MailOut ORDER BY id");
  }
  // A failed send is recorded with EXPECT rather than ASSERT, so the test carries on and the
  // returned id stays unset.
  Decimal Queued(const std::string& recip, const std::string& subject, const std::string& body,
                 bool html, const std::string& merch = "") {
    Decimal id;
    MailOptions options;
    options.queuedId = &id;
    EXPECT_TRUE(MAILSEND(recip, subject, body, merch, html, options));
    return id;
  }
};

// ---------------------------------------------------------------------------
// Filling a page
// ---------------------------------------------------------------------------

TEST_F(MailView, ApplyTemplateFillsEachPlaceholderOnce) {
  // Each placeholder in the page is filled once. The message keeps its markup, merchant values are
  // HTML-escaped, and unknown placeholders stay as written. With local false the logo is embedded
  // as a base64 data URI; with local true it is referred to by file name.
  InstallMerchant();
  WriteLogo();
  const std::string page =
      "<p><---message---></p><---MerchID--->|<---MerchName--->|<---MerchContact--->|"
      "<---DealerName--->|<---unknown--->|<---logo--->";
  const std::string embedded =
      "<img src=\"data:image/png;base64," + TDecode::Encode64(kLogo) + "\" alt=\"img\" />";
  struct Case {
    const char* name;
    std::string message, merch;
    bool local, sample;
    std::string expected;
  };
  // Placeholders inside the message are not filled again. Without a merchant id the merchant
  // placeholders stay. An unknown merchant fills only its id and leaves the rest empty. The sample
  // case uses fixed sample texts and ignores the message.
  const Case cases[] = {
      {"merchant values are text, not markup", "Hi <b>there</b>", "MER00001", false, false,
       "<p>Hi <b>there</b></p>MER00001|Tom &amp; Jerry's &lt;Shop&gt;|Owner &lt;!--MAIL x--&gt;|"
       "Dealer &quot;A&quot;|<---unknown--->|" +
           embedded},
      {"a message holding placeholders is not filled again", "<---MerchID---> <---logo--->",
       "MER00001", true, false,
       "<p><---MerchID---> <---logo---></p>MER00001|Tom &amp; Jerry's &lt;Shop&gt;|"
       "Owner &lt;!--MAIL x--&gt;|Dealer &quot;A&quot;|<---unknown--->|<img src=\"MailLogo.jpg\">"},
      {"no merchant: its placeholders stay", "M", "", true, false,
       "<p>M</p><---MerchID--->|<---MerchName--->|<---MerchContact--->|<---DealerName--->|"
       "<---unknown--->|<img src=\"MailLogo.jpg\">"},
      {"unknown merchant keeps only its ID", "M", "MER00009", true, false,
       "<p>M</p>MER00009||||<---unknown--->|<img src=\"MailLogo.jpg\">"},
      {"sample", "ignored", "MER00009", false, true,
       "<p>[The text of the message is inserted here]</p>MER00001|Merchant DBA Name|"
       "Mr. Merchant Contact|Your Dealer's Name|<---unknown--->|<img src=\"MailLogo.jpg\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MAILAPPLYTEMPLATE(c.message, page, c.merch, c.local, c.sample), c.expected);
  }
  // With only a message and no page, the message comes back unchanged. Once the logo file is
  // removed, the logo placeholder becomes empty instead of an img tag.
  EXPECT_EQ(MAILAPPLYTEMPLATE("only"), "only");
  // Without a logo file there is no broken picture.
  std::filesystem::remove(PROGRAMPATH(MAILLOGOFILE));
  EXPECT_EQ(MAILAPPLYTEMPLATE("x", "<---message---><---logo--->"), "x");
}

// ---------------------------------------------------------------------------
// The template list and its actions
// ---------------------------------------------------------------------------

TEST_F(MailView, TemplateListDefaultsAndRoundTrips) {
  // With nothing stored, one default template is returned. Quotes and CR LF in a saved template
  // survive the round trip.
  const MailTemplates def = {{"Default Template", "<---message---><br><---logo--->"}};
  EXPECT_EQ(MAILTEMPLATELOAD(), def);

  MailTemplates list = def;
  list.push_back({"Statement", "<html>it's \"<---message--->\"\r\n</html>"});
  ASSERT_TRUE(MAILTEMPLATESAVE(list));
  EXPECT_EQ(MAILTEMPLATELOAD(), list);

  // Read past the cache: another workstation's change is seen on opening.
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute("DELETE FROM Settings WHERE VarName = 'Email Templates'"));
  EXPECT_EQ(MAILTEMPLATELOAD(), def);
}

// The name is trimmed, the new template holds only the message placeholder, and index moves to the
// new entry.
TEST_F(MailView, TemplateActions) {
  MailTemplates list = MAILTEMPLATELOAD();
  int index = 0;

  op->Answer("  Statement  ");
  ASSERT_TRUE(MAILTEMPLATEADD(list, index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list[1], (MailTemplate{"Statement", "<---message--->"}));
  op->Answer("");  // an empty name adds nothing
  EXPECT_FALSE(MAILTEMPLATEADD(list, index));
  EXPECT_EQ(list.size(), 2u);

  // HTML without the message placeholder goes back to the editor with the
  // operator's text; an empty result changes nothing.
  op->shown.clear();
  op->Answer("<b>no placeholder</b>");
  op->Answer("<b><---message---></b>");
  ASSERT_TRUE(MAILTEMPLATEEDIT(list, 1));
  EXPECT_EQ(list[1].html, "<b><---message---></b>");
  ASSERT_EQ(op->shown.size(), 3u);
  EXPECT_EQ(op->shown[0].title, "Email Template - Statement");
  EXPECT_EQ(op->shown[1].title, "Email Template");
  EXPECT_EQ(op->shown[1].text,
            "Template HTML is missing the message placeholder\r\n<---message--->");
  EXPECT_EQ(op->shown[2].text, "<b>no placeholder</b>");
  op->Answer("   ");
  EXPECT_FALSE(MAILTEMPLATEEDIT(list, 1));
  EXPECT_EQ(list[1].html, "<b><---message---></b>");

  // The first template is never deleted, nor even asked about.
  op->shown.clear();
  EXPECT_FALSE(MAILTEMPLATEDELETE(list, 0));
  EXPECT_TRUE(op->shown.empty());
  op->Answer("no");
  EXPECT_FALSE(MAILTEMPLATEDELETE(list, 1));
  op->Answer("yes");
  EXPECT_TRUE(MAILTEMPLATEDELETE(list, 1));
  EXPECT_EQ(list.size(), 1u);
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[1].title, "Email Templates");
  EXPECT_EQ(op->shown[1].text, "Delete the Email Template\r\nStatement");
}

// An invalid address fails and is not remembered. A valid one is trimmed, remembered and followed
// by two notices, and the third call asks nothing. Both queued rows carry the "Template Test - "
// subject, the sample message with the embedded logo, and Html 1.
TEST_F(MailView, SendTestAsksTheAddressOncePerProcess) {
  WriteLogo();
  const MailTemplate tpl{"Plain", "<div><---message---></div><---logo--->"};

  op->Answer("not-an-address");  // refused and not kept
  EXPECT_FALSE(MAILTEMPLATESENDTEST(tpl));
  EXPECT_TRUE(Queue().empty());

  op->shown.clear();
  op->Answer(" tester@corvanta.test ");
  ASSERT_TRUE(MAILTEMPLATESENDTEST(tpl));
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].title, "Email Template Test");
  EXPECT_EQ(op->shown[0].text, "Sent to email");
  EXPECT_EQ(op->shown[1].title, "Email Templates");
  EXPECT_EQ(op->shown[1].text, "Test emails may take up to 10 minutes to arrive");

  op->shown.clear();
  ASSERT_TRUE(MAILTEMPLATESENDTEST(tpl));
  EXPECT_TRUE(op->shown.empty()) << "the address is asked once";

  auto rows = Queue();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_EQ(*r[0], "tester@corvanta.test");
    EXPECT_EQ(*r[1], "Template Test - Plain");
    EXPECT_EQ(*r[2], "<div>This is the message content</div><img src=\"data:image/png;base64," +
                         TDecode::Encode64(kLogo) + "\" alt=\"img\" />");
    EXPECT_EQ(*r[3], "1");
  }
}

// ---------------------------------------------------------------------------
// The editor window
// ---------------------------------------------------------------------------

TEST_F(MailView, EditorWindowAddsPreviewsAndSavesOnClose) {
  // MAILVIEWINSTALL registers the menu entry. KitWhenModal runs the callback once the editor is
  // modal. The queued answer names the template that b_Add creates, and b_Delete is disabled on
  // the first template, so its click returns false.
  MAILVIEWINSTALL();
  ASSERT_TRUE(MENUISREGISTERED("MAILTEMPLATE"));
  struct Seen {
    std::string title, preview;
    Value items;
    bool deleteEnabled = true;
  } first, added;
  auto look = [](Seen& s) {
    kit::Window* w = KitFindWindow(MAILTEMPLWINDOWNAME);
    ASSERT_NE(w, nullptr);
    s.title = w->Title();
    s.items = w->Get("co_Template", "Items");
    s.preview = w->Get("h_Preview", "Value").Text();
    s.deleteEnabled = (*w)["b_Delete"].Enabled();
  };
  op->Answer("Deposit");
  KitWhenModal([&](QWidget* modal) {
    ASSERT_EQ(KitModalName(modal), MAILTEMPLWINDOWNAME);
    look(first);
    EXPECT_FALSE(KitClick(MAILTEMPLWINDOWNAME, "b_Delete")) << "the first template stays";
    ASSERT_TRUE(KitClick(MAILTEMPLWINDOWNAME, "b_Add"));
    look(added);
    KitClick(MAILTEMPLWINDOWNAME, "b_Help");
    KitClick(MAILTEMPLWINDOWNAME, "b_Done");
  });
  // b_Done closes the editor and saves the list, so the window is gone when MAILTEMPLATE returns
  // and the load after it holds both templates.
  MAILTEMPLATE();
  EXPECT_EQ(KitFindWindow(MAILTEMPLWINDOWNAME), nullptr);

  EXPECT_EQ(first.title, "Email Templates");
  EXPECT_EQ(first.preview,
            "[The text of the message is inserted here]<br><img src=\"MailLogo.jpg\">");
  EXPECT_FALSE(first.deleteEnabled);
  ASSERT_TRUE(added.items.IsArray());
  ASSERT_EQ(added.items.Arr().size(), 2u);
  EXPECT_EQ(added.items.Arr()[1].Text(), "Deposit");
  EXPECT_EQ(added.preview, "[The text of the message is inserted here]");
  EXPECT_TRUE(added.deleteEnabled);
  EXPECT_TRUE(op->Saw(MAILTEMPLATEHELPTEXT()));

  const MailTemplates saved = MAILTEMPLATELOAD();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], (MailTemplate{"Deposit", "<---message--->"}));
}

// ---------------------------------------------------------------------------
// The viewer
// ---------------------------------------------------------------------------

TEST_F(MailView, ViewerResendsASentHtmlMail) {
  // The sent HTML mail shows its header, a bold subject and the body in h_Body, with Resend
  // visible and Remove hidden. After one re-send, Resend is disabled. The copy keeps the body and
  // Html 1 and has Sent 0.
  MAILVIEWINSTALL();
  InstallMerchant();
  Decimal id =
      Queued("first@corvanta.test", "Statement", "<p>Dear <b>client</b></p>", true, "MER00001");
  db->Exec("UPDATE MailOut SET Sent = 1, DateTime = '2026-12-13 08:15:00'");

  std::string to, subject, body;
  bool subjectBold = false, resendShown = false, removeShown = true, resendAfter = true;
  op->Answer("no");  // keep the recipient
  KitWhenModal([&](QWidget* modal) {
    ASSERT_EQ(KitModalName(modal), MAILVIEWWINDOWNAME);
    kit::Window* w = KitFindWindow(MAILVIEWWINDOWNAME);
    to = w->Get("l_To", "Caption").Text();
    subject = w->Get("l_Subject", "Caption").Text();
    subjectBold = w->Get("l_Subject", "FontBold").Logical();
    body = w->Get("h_Body", "Value").Text();
    resendShown = (*w)["b_Resend"].Visible();
    removeShown = (*w)["b_Remove"].Visible();
    ASSERT_TRUE(KitClick(MAILVIEWWINDOWNAME, "b_Resend"));
    resendAfter = (*w)["b_Resend"].Enabled();
    KitClick(MAILVIEWWINDOWNAME, "b_Close");
  });
  EXPECT_TRUE(MAILVIEWBYID(id));

  EXPECT_EQ(to, "To: [MER00001] first@corvanta.test   2026-12-13 08:15:00");
  EXPECT_EQ(subject, "Statement");
  EXPECT_TRUE(subjectBold);
  EXPECT_EQ(body, "<p>Dear <b>client</b></p>");
  EXPECT_TRUE(resendShown);
  EXPECT_FALSE(removeShown);
  EXPECT_FALSE(resendAfter) << "one copy per viewing";
  auto rows = Queue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[1][0], "first@corvanta.test");
  EXPECT_EQ(*rows[1][2], *rows[0][2]);
  EXPECT_EQ(*rows[1][3], "1");
  EXPECT_EQ(*rows[1][4], "0");
  EXPECT_TRUE(op->Saw("This email message has been queued to be sent again"));
}

// A plain-text mail shows in e_Body rather than h_Body. Resend fails while the mail is unsent, and
// Remove deletes the row, closes the viewer and makes MAILVIEWBYID return true.
TEST_F(MailView, ViewerRemovesOnlyAnUnsentMail) {
  MAILVIEWINSTALL();
  Decimal keep = Queued("a@corvanta.test", "Kept", "plain <b>text</b>", false);
  Decimal gone = Queued("b@corvanta.test", "Gone", "bye", false);
  db->Exec("UPDATE MailOut SET NumErrors = 2");

  std::string to, body;
  bool htmlView = true;
  KitWhenModal([&](QWidget*) {
    kit::Window* w = KitFindWindow(MAILVIEWWINDOWNAME);
    to = w->Get("l_To", "Caption").Text();
    htmlView = w->Find("h_Body") != nullptr;
    body = w->Get("e_Body", "Value").Text();
    EXPECT_FALSE(KitClick(MAILVIEWWINDOWNAME, "b_Resend")) << "an unsent mail is still queued";
    ASSERT_TRUE(KitClick(MAILVIEWWINDOWNAME, "b_Remove"));  // closes the viewer
  });
  EXPECT_TRUE(MAILVIEWBYID(gone));
  EXPECT_EQ(to, "To: b@corvanta.test   In email cue ... 2 errors");
  EXPECT_FALSE(htmlView);
  EXPECT_EQ(body, "bye");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 1);

  // The mail service sends the mail while the viewer is open: nothing is
  // deleted and the operator is told so.
  KitWhenModal([&](QWidget*) {
    db->Exec("UPDATE MailOut SET Sent = 1");
    ASSERT_TRUE(KitClick(MAILVIEWWINDOWNAME, "b_Remove"));
  });
  EXPECT_FALSE(MAILVIEWBYID(keep));
  EXPECT_EQ(KitFindWindow(MAILVIEWWINDOWNAME), nullptr);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 1);
  EXPECT_TRUE(op->Saw("This email has been sent in the meantime and was not removed"));
}

}  // namespace

// Stored templates: the dealer's version beats the default, actions mapped
// per company, the password mail expanded by the real engine, and the
// maintenance windows worked through the scripted operator.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/DES.h"
#include "common/Globals.h"
#include "common/TDecode.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/TemplateStore.h"
#include "shell/UserCls.h"
#include "shell/UserLogin.h"
#include "support/DbFixture.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Remembers the lists it was shown.
class ListingOperator : public ScriptedOperator {
 public:
  // The items and title of each list are recorded in order before the scripted answer is taken, so
  // tests can check every list shown.
  SelectResult Select(const SelectRequest& request) override {
    lists.push_back(request.items);
    titles.push_back(request.title);
    return ScriptedOperator::Select(request);
  }
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override {
    // The hook runs before the scripted answer is returned, so a setting changed inside it is
    // already changed when the code under test reads its input.
    if (beforeInput) beforeInput();
    return ScriptedOperator::Input(title, prompt, initial);
  }
  // Runs while an input box is open: what another workstation does meanwhile.
  std::function<void()> beforeInput;
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> titles;
};

// A program object read by member name, with a writable French flag.
class Applicant : public TemplateObject {
 public:
  std::string ClassName() const override { return "APPLICANT"; }
  // Members are looked up by name in the map, and a name not found answers false.
  bool TemplateMember(const std::string& name, Value& out) const override {
    const Value* v = members.Find(name);
    if (!v) return false;
    out = *v;
    return true;
  }
  // Every set is accepted. The French test shows the store writing IsFrench into the object this
  // way.
  bool TemplateSetMember(const std::string& name, const Value& v) override {
    members.Set(name, v);
    return true;
  }
  ValueMap members;
};

class TemplateStore : public DbFixture {
 protected:
  // SetUp installs the recording operator and resets every hook, so each test starts from the
  // built-in merchant, dealer and mapping behaviour. It then adds three dealers and two merchants:
  // M0000001 of dealer 7 in French and M0000002 of dealer 8 in English.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lop = std::make_shared<ListingOperator>();
    SETOPERATOR(lop);
    TEMPLATESETMERCHANTSOURCE(nullptr);
    TEMPLATESETDEALERSOURCE(nullptr);
    TEMPLATESETMAPPINGHOOK(nullptr);
    TEMPLATECACHECLEAR();
    db->Exec("INSERT INTO dealer (id, Name) VALUES (7, 'North Dealer'), (8, 'South Dealer'), "
             "(9, 'East Dealer')");
    AddMerchant("M0000001", 7, "F");
    AddMerchant("M0000002", 8, "E");
  }
  // The hooks, expander, current user and DES keys set by some tests are cleared so they do not
  // reach the next test.
  void TearDown() override {
    TEMPLATESETMERCHANTSOURCE(nullptr);
    TEMPLATESETMAPPINGHOOK(nullptr);
    USERSETTEMPLATEEXPANDER(nullptr);
    OCURUSER.reset();
    DESCLEARKEYS();
    DbFixture::TearDown();
  }
  // The merchant's language goes into the Cargo tag Lang, which both MERCH:Lang and the French
  // choice read.
  void AddMerchant(const std::string& id, int dealer, const std::string& lang) {
    TagValue cargo;
    cargo.Set("Lang", Value(lang));
    db->Exec(SQLSUBSTITUTE("INSERT INTO merchant (MerchID, Name, Dealer, Cargo) VALUES (%1, %2, %3, %4)",
                           id, "Shop " + id, dealer, cargo.GetTVString()));
  }
  // Each version's MIME type is kept in its Cargo; text/html unless given.
  void AddTemplate(const std::string& type, const std::string& name, int dealer,
                   const std::string& text, const std::string& mime = "text/html") {
    TagValue cargo;
    cargo.Set("MIMEType", Value(mime));
    db->Exec(SQLSUBSTITUTE("INSERT INTO rizuziz.templates (Type, Name, Dealer, Template, Cargo) "
                           "VALUES (%1, %2, %3, %4, %5)",
                           type, name, dealer, text, cargo.GetTVString()));
  }
  // Rows with an empty company declare the actions; a company's row maps an action, and leaving
  // type and name empty maps it with no template chosen.
  void AddMap(const std::string& company, const std::string& cls, const std::string& action,
              const std::string& type = "", const std::string& name = "") {
    db->Exec(SQLSUBSTITUTE("INSERT INTO rizuziz.templatemap (Company, Class, Action, Type, Name) "
                           "VALUES (%1, %2, %3, %4, %5)",
                           company, cls, action, type, name));
  }
  // Answers are queued on the scripted operator and used in order by the next lists and prompts.
  void Answers(std::initializer_list<std::string> answers) {
    for (const auto& a : answers) lop->Answer(a);
  }
  // Returns one column of the stored version with this name and dealer, by default its template
  // text.
  std::string Stored(const std::string& name, int dealer, const std::string& column = "Template") {
    return db->Scalar("SELECT " + column + " FROM rizuziz.templates WHERE Name = '" + name +
                      "' AND Dealer = " + std::to_string(dealer));
  }
  std::shared_ptr<ListingOperator> lop;
};

TEST_F(TemplateStore, DealerVersionBeatsTheDefault) {
  AddTemplate("MAIL", "Welcome", 0, "default {{Who}}");
  AddTemplate("MAIL", "Welcome", 7, "north {{Who}}");
  // Dealer 1 is listed elsewhere as the Test/Staging version. None of the APPLYTEMPLATE cases here
  // picks it, and only TEMPLATETEXT asked for dealer 1 returns it.
  AddTemplate("MAIL", "Welcome", 1, "staging {{Who}}");
  AddTemplate("MAIL", "Solo", 9, "east only");
  // A version of another type under the same name does not count for MAIL.
  AddTemplate("TEXT", "Welcome", 8, "other type");
  struct {
    const char* tag;
    const char* who;
    const char* out;
  } cases[] = {
      {"MAIL|Welcome", "M0000001", "north Ann"},   // merchant of dealer 7
      {"MAIL|Welcome", "M0000002", "default Ann"},  // dealer 8 has no version of its own
      {"MAIL|Welcome", "DLR7", "north Ann"},
      {"MAIL|Welcome", "dlr9", "default Ann"},
      {"MAIL|Welcome", "", "default Ann"},
      {"MAIL|Welcome", "M9999999", "default Ann"},  // unknown merchant
      {"MAIL|Solo", "DLR9", "east only"},
      {"MAIL|Solo", "DLR7", ""},  // a dealer's version is never another dealer's
      {"MAIL|Solo", "", ""},
  };
  // Traced: M0000001 resolves through its merchant row to dealer 7 and gets north's text. M0000002
  // resolves to dealer 8, which has none, so it falls back to dealer 0. DLR plus a number, in any
  // case, names the dealer directly. Solo has no dealer 0 version, so any other dealer gets empty
  // output.
  for (const auto& c : cases) {
    MapRef d = NewMap();
    d->Set("Who", Value("Ann"));
    EXPECT_EQ(APPLYTEMPLATE(c.tag, Value(d), c.who), c.out) << c.tag << " " << c.who;
  }
  EXPECT_EQ(TEMPLATETEXT("MAIL", "Welcome", 1), std::optional<std::string>("staging {{Who}}"));
  // A name with no stored version gives nullopt rather than empty text.
  EXPECT_EQ(TEMPLATETEXT("MAIL", "Nothing", 0), std::nullopt);
}

TEST_F(TemplateStore, FrenchFromTheDataThenTheCallerThenTheMerchant) {
  AddTemplate("MAIL", "Fee", 0, "{{$ Fee}}|{{if IsFrench}}fr{{else}}en{{endif}}");
  // inData stores the flag under the lowercase key "isfrench"; french is the caller's choice
  // passed to APPLYTEMPLATE.
  auto run = [&](const char* who, std::optional<bool> french, std::optional<bool> inData) {
    MapRef d = NewMap();
    d->Set("Fee", Value(*Decimal::Parse("1234567.5")));
    if (inData) d->Set("isfrench", Value(*inData));
    std::string out = APPLYTEMPLATE("MAIL|Fee", Value(d), who, french);
    // After every call the data holds IsFrench as a logical value, whichever source decided it.
    EXPECT_TRUE(d->Find("IsFrench") && d->Find("IsFrench")->IsLogical()) << who;
    return out;
  };
  // Precedence traced: M0000001's merchant is French, but the caller's false (715) or the data's
  // false (717) wins. M0000002 is English until the caller passes true, and DLR7 takes the data's
  // true.
  EXPECT_EQ(run("M0000001", std::nullopt, std::nullopt), "1234567,50 $|fr");
  EXPECT_EQ(run("M0000002", std::nullopt, std::nullopt), "$ 1,234,567.50|en");
  EXPECT_EQ(run("M0000001", false, std::nullopt), "$ 1,234,567.50|en");
  EXPECT_EQ(run("M0000002", true, std::nullopt), "1234567,50 $|fr");
  EXPECT_EQ(run("M0000001", std::nullopt, false), "$ 1,234,567.50|en");
  EXPECT_EQ(run("DLR7", std::nullopt, true), "1234567,50 $|fr");
}

TEST_F(TemplateStore, ObjectDataDecidesOrReceivesTheFrenchFlag) {
  AddTemplate("APP", "Follow", 0, "{{Name}} {{$ Fee}} {{if IsFrench}}fr{{else}}en{{endif}}");
  auto app = std::make_shared<Applicant>();
  app->members.Set("Name", Value("Zoé"));
  app->members.Set("Fee", Value(Decimal(1500)));
  // The object has no IsFrench member, so the merchant's French language decides and money prints
  // "1500,00 $".
  EXPECT_EQ(APPLYTEMPLATE("APP|Follow", Value(ObjectRef(app)), "M0000001"), "Zoé 1500,00 $ fr");
  // The decided flag is written back into the object through TemplateSetMember.
  EXPECT_EQ(app->members.Get("IsFrench"), Value(true));  // added from the merchant
  // Once the object holds the flag it overrides the merchant, giving English money on the next
  // call.
  app->members.Set("IsFrench", Value(false));           // now the object decides
  EXPECT_EQ(APPLYTEMPLATE("APP|Follow", Value(ObjectRef(app)), "M0000001"), "Zoé $ 1,500.00 en");
}

TEST_F(TemplateStore, MerchantMarkersThroughTheInstalledSourceOrTheRow) {
  AddTemplate("MAIL", "Merch", 0, "{{merch Name}}/{{= MERCH:Lang}}/{{merch Nope}}");
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  // Without the merchants module the row's columns and cargo tags answer.
  EXPECT_EQ(APPLYTEMPLATE("MAIL|Merch", Value(), "M0000001"), "Shop M0000001/F/");
  // The merchant object, installed as the program wiring installs it.
  TEMPLATESETMERCHANTSOURCE([](const std::string& id) -> TemplateMerchantRef {
    MerchantRef m = MERCHANT(id);
    if (!m) return nullptr;
    auto t = std::make_shared<TemplateMerchant>();
    t->merchId = id;
    // The dealer and language come from the merchant object; field answers only names the object
    // reports with HasField.
    t->dealer = int(m->Dealer().ToInt64());
    t->french = m->IsFrench();
    t->field = [m](const std::string& name, Value& out) {
      if (!m->HasField(name)) return false;
      out = m->GetField(name);
      return true;
    };
    return t;
  });
  EXPECT_EQ(APPLYTEMPLATE("MAIL|Merch", Value(), "M0000002"), "Shop M0000002/E/");
  // The unknown field is reported by mail, never by a box that would stop a
  // background action.
  EXPECT_TRUE(lop->shown.empty());
  // One error mail per expansion: the row-based call and the source-based call each report Nope
  // once.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut WHERE Body LIKE "
                      "'%Merchant data not found {{merch Nope}}%'"),
            2);
}

TEST_F(TemplateStore, ActionsMappedPerCompany) {
  AddMap("", "Email", "PasswordResetLink");
  AddMap("", "Email", "AddNewUserPassword");
  AddMap("", "Email", "AppFollowup1");
  AddMap("", "Task", "Escalate");
  AddMap(CDATABASE, "Email", "PasswordResetLink", "USER", "Reset");
  AddMap(CDATABASE, "Email", "AppFollowup1");  // mapped, no template chosen yet
  AddMap("othercompany", "Email", "AddNewUserPassword", "USER", "Other");
  AddTemplate("USER", "Reset", 0, "reset {{Who}}");

  // Traced: the current company maps PasswordResetLink to USER Reset, giving "USER|Reset".
  // AppFollowup1 is mapped with no template, giving "|". AddNewUserPassword is mapped only for
  // another company, giving "".
  EXPECT_EQ(MAPPEDTEMPLATENAME("PasswordResetLink"), "USER|Reset");
  EXPECT_EQ(MAPPEDTEMPLATENAME("AppFollowup1"), "|");
  EXPECT_EQ(MAPPEDTEMPLATENAME("AddNewUserPassword"), "");  // only another company's
  EXPECT_EQ(GETACTIONLIST(), (std::vector<std::string>{"AddNewUserPassword", "AppFollowup1",
                                                        "PasswordResetLink"}));
  // Asked for Email with the second argument true, the list keeps only the actions this company
  // has mapped.
  EXPECT_EQ(GETACTIONLIST("Email", true),
            (std::vector<std::string>{"AppFollowup1", "PasswordResetLink"}));
  EXPECT_EQ(GETACTIONLIST("Task"), std::vector<std::string>{"Escalate"});

  MapRef d = NewMap();
  d->Set("Who", Value("Bo"));
  // Only the action mapped to an existing template expands; the unmapped one and the one mapped
  // without a template give empty text.
  EXPECT_EQ(ACTIONTEMPLATEEXPAND("PasswordResetLink", Value(d)), "reset Bo");
  EXPECT_EQ(ACTIONTEMPLATEEXPAND("AddNewUserPassword", Value(d)), "");
  EXPECT_EQ(ACTIONTEMPLATEEXPAND("AppFollowup1", Value(d)), "");
}

class ResetMail : public TemplateStore {
 protected:
  void SetUp() override {
    TemplateStore::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // DES keys are set because the password reset in these tests needs them.
    DESSETKEYS("TESTKEY1", "SEED0001");
    USERCACHERESET();
    ASSERT_TRUE(SETTSAVE("Website URL", Value("https://portal.corvanta.test/")));
    ASSERT_TRUE(SETTSAVE("Website Name", Value("Corvanta Portal")));
    ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
    // The user is tied to M0000001, whose dealer 7 has its own Reset version, so that version
    // should be the one mailed.
    db->Exec("INSERT INTO webusers (UserID, Password, Name, Email, MerchID, id_Dealer, Permissions, "
             "Disabled, Cargo) VALUES ('SHOP0001', '@x', 'Ann <Owner>', 'ann@shop.test', "
             "'M0000001', 0, '', 0, '')");
    // An administrator user is made current, since the reset runs as the signed-in user.
    OCURUSER = std::make_shared<TUser>();
    OCURUSER->UserID = "ADMIN001";
    OCURUSER->id_Dealer = -1;
    OCURUSER->PermList = "U";
    CUSER = "ADMIN001";
    // The action is only declared here; each test decides whether the company maps it.
    AddMap("", "Email", "PasswordResetLink");
    AddTemplate("USER", "Reset", 0, "<p>Hello {{UserName}}: {{: Link}}</p>");
    AddTemplate("USER", "Reset", 7,
                "<p>North {{UserName}} <a href=\"{{: Link}}\">{{= Link}}</a> "
                "{{if IsFrench}}fr{{else}}en{{endif}}</p>");
    // TEMPLATEINSTALL runs after the templates are stored. The first test then expects its three
    // maintenance menus registered and the reset mail expanded by the template engine.
    TEMPLATEINSTALL();
  }
  // Mails addressed to the reset user only, not to the administrator.
  long long UserMails() {
    return db->Count("SELECT COUNT(*) FROM MailOut WHERE Recip = 'ann@shop.test'");
  }
};

TEST_F(ResetMail, ExpandedThroughTheRealEngine) {
  EXPECT_TRUE(MENUISREGISTERED("TEMPLATEMAINT"));
  EXPECT_TRUE(MENUISREGISTERED("ACTIONMAINT"));
  EXPECT_TRUE(MENUISREGISTERED("TEMPLATEMAPPING"));
  AddMap(CDATABASE, "Email", "PasswordResetLink", "USER", "Reset");
  ASSERT_TRUE(USERRESETPASSWORD("SHOP0001", false, false));
  const std::string link = TUser("SHOP0001").ResetLink();
  // The link must start with the website URL setting followed by the PWRESET path.
  ASSERT_EQ(link.rfind("https://portal.corvanta.test/PWRESET/", 0), 0u);
  // The merchant's dealer (7) has its own version; the user's name is escaped.
  EXPECT_EQ(db->Scalar("SELECT Body FROM MailOut WHERE Recip = 'ann@shop.test'"),
            "<p>North Ann &lt;Owner&gt; <a href=\"" + link + "\">" + link + "</a> en</p>");
  // Exactly one mail: the user's. Any template error would have added a second to the
  // administrator.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 1);  // no template errors
}

TEST_F(ResetMail, RefusedWithoutAMappedTemplate) {
  // With no company mapping the reset is refused with a message box, and nothing is sent.
  EXPECT_FALSE(USERRESETPASSWORD("SHOP0001", false, false));
  EXPECT_EQ(lop->shown.back().text,
            "No message template is mapped to the action PasswordResetLink\r\nThe password "
            "e-mail was not sent");
  // Mapped, but no template chosen yet: still nothing goes to the user, and
  // the administrator hears of the missing template.
  AddMap(CDATABASE, "Email", "PasswordResetLink");
  // Mapped with no template chosen, the reset still fails and the user gets no mail. The
  // administrator gets one reporting the missing template.
  EXPECT_FALSE(USERRESETPASSWORD("SHOP0001", false, false));
  EXPECT_EQ(UserMails(), 0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut WHERE Recip = 'admin@corvanta.test' AND "
                      "Body LIKE '%Template not found%'"),
            1);
}

TEST_F(TemplateStore, MaintenanceAddsATypeATemplateAndItsDefaultVersion) {
  // "1" chooses the add entry, the only item when no types exist; the typed type name "mail x" is
  // saved as "MAILX".
  Answers({"1", "mail x", "<cancel>"});
  TEMPLATEMAINT();
  EXPECT_EQ(SETTLOADCOMMON("Template Types", Value(Array{})), Value(Array{Value("MAILX")}));
  EXPECT_EQ(lop->lists[0], std::vector<std::string>{"< add a template type  >"});

  Answers({"MAILX",                                // the type
           "1", "Welcome",                         // add a template
           "<add the Default version>",            // its first version
           "MAILX|Welcome|All Dealers|Edit Manually|",
           "<p>Hello {{Name}}</p>",                // the editor
           "yes",                                  // save
           "<cancel>", "<cancel>", "<cancel>"});
  // Lists from the first run are dropped, so the indexes below count from this run's first list.
  lop->lists.clear();
  TEMPLATEMAINT();
  EXPECT_EQ(Stored("Welcome", 0), "<p>Hello {{Name}}</p>");
  EXPECT_EQ(Stored("Welcome", 0, "Type"), "MAILX");
  TemplateCls t;
  ASSERT_TRUE(t.Find("MAILX", "Welcome", 0));
  EXPECT_EQ(t.MIMEType(), "text/html");
  EXPECT_EQ(t.Tag(), "MAILX|Welcome");
  EXPECT_EQ(t.VersionName(), "All Dealers");
  // The prompt text is matched exactly as the maintenance screen builds it.
  EXPECT_TRUE(lop->Saw("Save the changes to template Welcome forAll Dealers?"));
  ASSERT_GE(lop->lists.size(), 5u);
  // The lists in order: the template list of the type with only its add entry, the version list
  // offering only the default, then the versions of the new template after saving.
  EXPECT_EQ(lop->lists[1], std::vector<std::string>{"< add a MAILX template >"});
  EXPECT_EQ(lop->lists[2], std::vector<std::string>{"<add the Default version>"});
  EXPECT_EQ(lop->lists[3], (std::vector<std::string>{"<add Test/Staging version>",
                                                     "<add a Dealer version>",
                                                     "Default - All Dealers"}));

  // The same name again is refused.
  Answers({"1", "welcome", "<cancel>"});
  // Names are compared without case, so "welcome" is refused and no second row is stored.
  TMPICKTEMPLATE("MAILX");
  EXPECT_TRUE(lop->Saw("Template welcome already exists"));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 1);
}

TEST_F(TemplateStore, TypeAddedMeanwhileOnAnotherWorkstationIsKept) {
  ASSERT_TRUE(SETTSAVECOMMON("Template Types", Value(Array{Value("MAIL")})));
  // While the type name prompt is open, another save adds USER to the shared list.
  lop->beforeInput = [] {
    SETTSAVECOMMON("Template Types", Value(Array{Value("MAIL"), Value("USER")}));
  };
  Answers({"1", "wrap", "<cancel>"});
  TEMPLATEMAINT();
  // The list shown before the prompt held only MAIL.
  EXPECT_EQ(lop->lists[0], (std::vector<std::string>{"< add a template type  >", "MAIL"}));
  // Saving WRAP keeps the USER written meanwhile instead of overwriting it with the list read
  // earlier.
  EXPECT_EQ(SETTLOADCOMMON("Template Types", Value(Array{})),
            Value(Array{Value("MAIL"), Value("USER"), Value("WRAP")}));
}

TEST_F(TemplateStore, VersionListsReadTheDealersOnce) {
  int reads = 0;
  // Counts every call so each screen can be held to a single dealer read.
  TEMPLATESETDEALERSOURCE([&] {
    ++reads;
    return std::vector<std::pair<int, std::string>>{
        {7, "North Dealer"}, {8, "South Dealer"}, {9, "East Dealer"}};
  });
  AddTemplate("MAIL", "Solo", 0, "default");
  // Versions for staging (1) and dealers 7, 8 and 9 exist beside the default.
  for (int dealer : {1, 7, 8, 9}) AddTemplate("MAIL", "Solo", dealer, "own");
  struct {
    std::function<void()> open;
    std::vector<std::string> answers, listed;
  } cases[] = {
      {[] { TMPICKVERSION("MAIL", "Solo"); },
       {"<cancel>"},
       {"<add a Dealer version>", "Default - All Dealers", "Test/Staging Version", "North Dealer",
        "South Dealer", "East Dealer"}},
      {[] { TMEDITVERSION("MAIL", "Other", 0, true); },
       {"|||Copy from Another|", "<cancel>", "<cancel>"},
       {"MAIL - Solo : All Dealers", "MAIL - Solo : Test/Staging", "MAIL - Solo : North Dealer",
        "MAIL - Solo : South Dealer", "MAIL - Solo : East Dealer"}},
  };
  for (const auto& c : cases) {
    reads = 0;
    lop->lists.clear();
    for (const auto& a : c.answers) lop->Answer(a);
    // Each screen shows one list and reads the dealer source once. Its dealer names appear in the
    // version picker and, for copying, beside every version of the other template.
    c.open();
    ASSERT_EQ(lop->lists.size(), 1u);
    EXPECT_EQ(lop->lists[0], c.listed);
    EXPECT_EQ(reads, 1);
  }
  TEMPLATESETDEALERSOURCE(nullptr);
}

TEST_F(TemplateStore, DealerVersionsAreOfferedForDealersWithoutOne) {
  // Only a dealer version exists, so the picker offers nothing but adding the default.
  AddTemplate("MAIL", "Solo", 7, "north only");
  Answers({"<cancel>"});
  TMPICKVERSION("MAIL", "Solo");
  EXPECT_EQ(lop->lists.back(), std::vector<std::string>{"<add the Default version>"});

  AddTemplate("MAIL", "Solo", 0, "default");
  lop->lists.clear();
  // The answers add a dealer version, choose South, choose copying, take North's text and save it.
  Answers({"<add a Dealer version>", "South Dealer", "|||Copy from Another|",
           "MAIL - Solo : North Dealer", "yes", "<cancel>"});
  TMPICKVERSION("MAIL", "Solo");
  EXPECT_EQ(lop->lists[0], (std::vector<std::string>{"<add Test/Staging version>",
                                                     "<add a Dealer version>",
                                                     "Default - All Dealers", "North Dealer"}));
  // The dealer list offers staging and only the dealers without a version, so North is left out.
  EXPECT_EQ(lop->lists[1], (std::vector<std::string>{"Test/Staging", "East Dealer", "South Dealer"}));
  // The copy source list holds only versions that exist: the default and North.
  EXPECT_EQ(lop->lists[2], (std::vector<std::string>{"MAIL - Solo : All Dealers",
                                                     "MAIL - Solo : North Dealer"}));
  // South's new version (dealer 8) holds the text copied from North.
  EXPECT_EQ(Stored("Solo", 8), "north only");
  EXPECT_EQ(lop->lists[3], (std::vector<std::string>{"<add Test/Staging version>",
                                                     "<add a Dealer version>",
                                                     "Default - All Dealers", "North Dealer",
                                                     "South Dealer"}));
}

TEST_F(TemplateStore, UploadedImageIsBase64AndSavedBackAsItsBytes) {
  fs::path dir = MakeTempFolder("tpl-upload");
  // The explicit length 18 keeps the bytes after the embedded zeros.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00", 18);
  WriteFile(dir / "logo.png", png);
  WriteFile(dir / "note.txt", "plain <text>\r\n");
  Answers({"|||Upload a File|", (dir / "logo.png").string(), "yes"});
  TMEDITVERSION("IMG", "Logo", 0, true);
  TemplateCls t;
  ASSERT_TRUE(t.Find("IMG", "Logo", 0));
  // The uploaded binary is stored as its Base64 text, with the MIME type and file name taken from
  // the uploaded file.
  EXPECT_EQ(t.Template(), TDecode::Encode64(png));
  EXPECT_EQ(t.MIMEType(), "image/png");
  EXPECT_EQ(t.FileName(), "logo.png");
  // The folder of the upload is remembered in the program INI for the next file dialog.
  EXPECT_EQ(SETTLOADINI("Program", "Template Folder", Value("")).Text(), dir.string() + "/");

  // An image offers no text editing; saving to a file writes the bytes.
  Answers({"|||Save to file|", (dir / "out.png").string(), "<cancel>"});
  // Saving the image to a file decodes the Base64 back to the original bytes.
  TMEDITVERSION("IMG", "Logo", 0, false);
  EXPECT_EQ(ReadFile(dir / "out.png"), png);

  Answers({"|||Upload a File|", (dir / "note.txt").string(), "yes"});
  TMEDITVERSION("TXT", "Note", 0, true);
  Answers({"|||Save to file|", (dir / "out.txt").string(), "<cancel>"});
  TMEDITVERSION("TXT", "Note", 0, false);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "plain <text>\r\n");
  // A text upload is stored and saved back verbatim, CRLF included.
  EXPECT_EQ(Stored("Note", 0), "plain <text>\r\n");

  // The second value marks binary types. The extension is matched without case, and an unknown one
  // is binary octet-stream.
  EXPECT_EQ(TEMPLATEMIMETYPE("a.HTM"), (std::pair<std::string, bool>{"text/html", false}));
  EXPECT_EQ(TEMPLATEMIMETYPE("a.jpeg"), (std::pair<std::string, bool>{"image/jpeg", true}));
  EXPECT_EQ(TEMPLATEMIMETYPE("a.gif"), (std::pair<std::string, bool>{"image/gif", true}));
  EXPECT_EQ(TEMPLATEMIMETYPE("a.pdf"), (std::pair<std::string, bool>{"application/octet-stream", true}));
  fs::remove_all(dir);
}

TEST_F(TemplateStore, EditorLeavesAloneDeletesAndShowsTheDataModel) {
  AddTemplate("MAIL", "Note", 0, "{{Name}}{{loop Rows}}{{$ Amt}}{{endloop}}");
  // Nothing changed: no question, the form comes back.
  Answers({"|||Leave alone|text/html", "<cancel>"});
  // The form returns with the MIME type unchanged, and the save question must not be asked.
  TMEDITVERSION("MAIL", "Note", 0, false);
  EXPECT_FALSE(lop->Saw("Save the changes to template Note forAll Dealers?"));
  // A new MIME type typed in the form is asked about and stored.
  Answers({"|||Leave alone|text/plain", "yes"});
  // A changed MIME type leads to the save question; answering yes stores it in Cargo.
  TMEDITVERSION("MAIL", "Note", 0, false);
  EXPECT_EQ(Stored("Note", 0, "Cargo").find("text/plain") != std::string::npos, true);

  Answers({"|||View Data Model|", "<cancel>"});
  TMEDITVERSION("MAIL", "Note", 0, false);
  // The data model of the stored text is shown in the same format TEMPLATEMODEL gives.
  EXPECT_TRUE(lop->Saw("=      =>Name\r\nloop []=>Rows\r\nRows[n]=>$      =>Amt\r\n"));

  Answers({"|||Delete Template|", "no"});
  // Answering no to the delete question keeps the row.
  TMEDITVERSION("MAIL", "Note", 0, false);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 1);
  EXPECT_TRUE(lop->Saw("Delete template Note ?\r\nVersion: All Dealers"));
  Answers({"|||Delete Template|", "yes"});
  TMEDITVERSION("MAIL", "Note", 0, false);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 0);

  // Editing a version that no longer exists shows a message instead of the form.
  TMEDITVERSION("MAIL", "Note", 0, false);
  EXPECT_EQ(lop->shown.back().text, "Template Note for All Dealers not found");
}

TEST_F(TemplateStore, ActionsAddedCheckedAndMapped) {
  // "-1" asks to add an action. "E mail" becomes the class "Email", and "AVeryLongActionName12"
  // has 21 characters, one over the limit.
  Answers({"-1", "PasswordResetLink|< add a class >", "E mail",   // new class "Email"
           "-1", "passwordresetlink|Email",                       // duplicate
           "-1", "|Email",                                        // empty
           "-1", "AVeryLongActionName12|Email",                   // past the column
           "-1", "AppFollowup1|Email",
           "<cancel>"});
  ACTIONMAINT();
  // The duplicate check ignores case, since "passwordresetlink" is refused against
  // "PasswordResetLink".
  EXPECT_TRUE(lop->Saw("Duplicate action"));
  EXPECT_TRUE(lop->Saw("Action name cannot be empty"));
  EXPECT_TRUE(lop->Saw("An action name has at most 20 characters"));
  EXPECT_EQ(GETACTIONLIST(), (std::vector<std::string>{"AppFollowup1", "PasswordResetLink"}));
  // The final action list shows each action as its class, a blank and its name, sorted.
  EXPECT_EQ(lop->lists.back(), (std::vector<std::string>{"Email AppFollowup1",
                                                         "Email PasswordResetLink"}));

  AddTemplate("USER", "Reset", 0, "x");
  AddTemplate("USER", "Reset", 7, "y");
  AddTemplate("MAIL", "Follow", 0, "z");
  int refreshed = 0;
  // The hook counts how often mapping changes are reported.
  TEMPLATESETMAPPINGHOOK([&] { ++refreshed; });
  lop->lists.clear();
  lop->titles.clear();
  // No mapping yet: the add step comes at once.
  Answers({"Email PasswordResetLink", "USER - Reset", "-1", "Email AppFollowup1", "<cancel>",
           "<cancel>"});
  TEMPLATEMAPPING();
  // One mapping run reports once, though it mapped one action and viewed another.
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(MAPPEDTEMPLATENAME("PasswordResetLink"), "USER|Reset");
  EXPECT_EQ(MAPPEDTEMPLATENAME("AppFollowup1"), "|");
  EXPECT_EQ(lop->titles[1], "Map a Template to <PasswordResetLink>");
  // The template choices list each Type and Name once, so Reset's two versions appear as one
  // entry.
  EXPECT_EQ(lop->lists[1], (std::vector<std::string>{"MAIL - Follow", "USER - Reset"}));
  // lists[3] holds the actions not yet mapped, offered after the first mapping.
  EXPECT_EQ(lop->lists[3], std::vector<std::string>{"Email AppFollowup1"});  // not yet mapped

  // Choosing a mapped entry, with no template yet, and then a template sets that action's
  // template.
  Answers({"Email AppFollowup1-><no template mapped>", "MAIL - Follow", "<cancel>"});
  TEMPLATEMAPPING();
  EXPECT_EQ(MAPPEDTEMPLATENAME("AppFollowup1"), "MAIL|Follow");
  EXPECT_EQ(lop->lists[lop->lists.size() - 1],
            (std::vector<std::string>{"Email AppFollowup1->MAIL | Follow",
                                      "Email PasswordResetLink->USER | Reset"}));

  // Renaming an action keeps the company's mapping with it.
  Answers({"Email PasswordResetLink", "ResetLink|Email", "<cancel>"});
  // Renaming moves the company's mapping to the new name, and the old name then maps to nothing.
  ACTIONMAINT();
  EXPECT_EQ(MAPPEDTEMPLATENAME("ResetLink"), "USER|Reset");
  EXPECT_EQ(MAPPEDTEMPLATENAME("PasswordResetLink"), "");
}

TEST_F(TemplateStore, PickTemplateByType) {
  Answers({});
  // With no templates of the type, the picker returns empty and shows a message naming the types
  // in braces.
  EXPECT_EQ(PICKTEMPLATE({"MAIL"}), "");
  EXPECT_EQ(lop->shown.back().text, "No templates found\r\n{MAIL}");
  EXPECT_EQ(lop->shown.back().title, "Select Template");
  AddTemplate("MAIL", "B", 0, "x");
  AddTemplate("MAIL", "A", 0, "x");
  AddTemplate("MAIL", "A", 7, "x");
  AddTemplate("USER", "C", 0, "x");
  Answers({"MAIL - B"});
  EXPECT_EQ(PICKTEMPLATE({"MAIL"}), "MAIL|B");
  EXPECT_EQ(lop->titles.back(), "Select a Template{MAIL}");
  // Names are sorted, and A appears once despite its two versions.
  EXPECT_EQ(lop->lists.back(), (std::vector<std::string>{"MAIL - A", "MAIL - B"}));
  Answers({"USER - C"});
  EXPECT_EQ(PICKTEMPLATE({"MAIL", "USER"}), "USER|C");
  EXPECT_EQ(lop->titles.back(), "Select a Template{MAIL,USER}");
  // With all types, "3" takes the third entry of "MAIL - A", "MAIL - B" and "USER - C", giving
  // "USER|C".
  Answers({"3"});
  EXPECT_EQ(PICKTEMPLATE(), "USER|C");
  EXPECT_EQ(lop->titles.back(), "Select a TemplateAll Types");
}

}  // namespace

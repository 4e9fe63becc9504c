// The demo month as scripts/run loads it into an empty company, and the
// program driven over it the way a newcomer meets it: after the login the
// task grid, the statement viewer, the funding report, the terminal list and
// the device list show the month. The windows are real Qt windows answered
// from their own event loops (a real X server under Xvfb, see
// tests/CMakeLists.txt); their screenshots are kept as the test's output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "DemoFixture.h"
#include "DemoMonth.h"
#include "billing/Statement.h"
#include "common/MiscProc.h"
#include "common/Printer.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "merchants/MerchFunc.h"
#include "merchants/Province.h"
#include "merchedit/MerchEdit.h"
#include "shell/Help.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/MainFixture.h"
#include "shell/MainMenu.h"
#include "shell/Selection.h"
#include "support/TestFiles.h"
#include "ui/HtmlView.h"
#include "ui/KitTest.h"
#include "ui/QtOperator.h"
#include "workflow/SysActions.h"
#include "workflow/TaskList.h"

namespace fs = std::filesystem;

namespace {

// Runs `act` once a modal window that `is` accepts is up (polling the event
// loop, as KitWhenModal does, but waiting past other modal windows).
void WhenModal(std::function<bool(QWidget*)> is, std::function<void(QWidget*)> act,
               int left = 3000) {
  QTimer::singleShot(10, [is = std::move(is), act = std::move(act), left]() mutable {
    QWidget* m = QApplication::activeModalWidget();
    if (m && m->isVisible() && is(m)) {
      act(m);
    } else if (left > 0) {
      WhenModal(std::move(is), std::move(act), left - 1);
    } else {
      ADD_FAILURE() << "the window never came up; the modal one is "
                    << (m ? m->objectName().toStdString() + " " + m->windowTitle().toStdString() +
                                ": " + KitBoxText(m)
                          : std::string("none"));
      if (m) KitCloseBox(m);
    }
  });
}
std::function<bool(QWidget*)> Named(const std::string& name) {
  return [name](QWidget* m) { return m->objectName().toStdString() == name || KitModalName(m) == name; };
}

// A picture of the screen (a real X server) or of the window, kept in the
// test's output folder; false when it is one flat colour.
bool Shot(QWidget* w, const std::string& name) {
  const fs::path dir = TESTOUTPUTDIR() / "demo";
  fs::create_directories(dir);
  const std::string file = (dir / (name + ".png")).string();
  EXPECT_TRUE(KitScreenshot(w, file)) << file;
  const QImage img(QString::fromStdString(file));
  std::set<QRgb> colours;
  for (int y = 0; y < img.height(); y += 5)
    for (int x = 0; x < img.width(); x += 5) colours.insert(img.pixel(x, y));
  return colours.size() > 2;
}

class DemoMonthTest : public DemoFixture {};

TEST_F(DemoMonthTest, TheMonthIsLoadedThroughTheProgramAndOnlyIntoAnEmptyCompany) {
  EXPECT_EQ(result.today, "20261214");
  EXPECT_EQ(result.month, "202611");
  // About forty merchants of the own entity and the payment facilitator
  // (one of them closed), with their master MIDs' catch-all merchants, on
  // every plan and pay type.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE MerchID NOT LIKE '%9999'"), 41);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT SUBSTRING_INDEX(SUBSTRING_INDEX(Cargo, 'BillPlan=', -1), "
                  "'&', 1)) FROM merchant WHERE Cargo LIKE '%BillPlan=%'"),
            13);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT SUBSTRING_INDEX(SUBSTRING_INDEX(Cargo, 'PayType=', -1), "
                  "'&', 1)) FROM merchant WHERE Cargo LIKE '%PayType=%'"),
            6);
  // Four dealers and the provider's own.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dealer"), 5);
  // Card payers' cards are kept sealed, never in clear.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE BankAcct LIKE '4111%' OR BankAcct LIKE "
                  "'5454%'"),
            0);
  // Thirty days of two entities' files, every one stored and posted once.
  EXPECT_EQ(result.dailyFiles, 60);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rizuziz.DailyFiles"), 60);
  EXPECT_GT(Count("SELECT COUNT(*) FROM dailypost"), 3000);
  EXPECT_GT(Count("SELECT COUNT(*) FROM funding WHERE TranType='FUND'"), 30);
  // One payout run, posted, with its bank file; one billing run with its
  // statements, their mails and the collection files.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM FundPayRun WHERE State='D'"), 1);
  EXPECT_GT(Count("SELECT COUNT(*) FROM FundPayItem WHERE State='P'"), 5);
  EXPECT_GT(Count("SELECT COUNT(*) FROM funding WHERE TranType='SETT' AND SettNum=" +
                  result.settlement),
            5);
  EXPECT_GT(result.statements, 25);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements WHERE `Date`='20261101' AND StatePDF<>''"),
            result.statements);
  EXPECT_GT(Count("SELECT COUNT(*) FROM MailOut WHERE Subject='Monthly Statement'"), 10);
  EXPECT_GT(Count("SELECT COUNT(*) FROM BillCollect"), 5);
  bool bankFile = false;
  for (const auto& e : fs::recursive_directory_iterator(PROGRAMPATH("EFTFiles")))
    bankFile = bankFile || e.is_regular_file();
  EXPECT_TRUE(bankFile);
  EXPECT_FALSE(Names(PROGRAMPATH("DemoPrints")).empty());
  // Terminals with profiles, devices in several statuses, templates, a
  // workflow with open tasks and to-dos.
  EXPECT_GT(result.terminals, 35);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM gateway.placeholders"), 3);
  EXPECT_GE(Count("SELECT COUNT(DISTINCT Status) FROM Device"), 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rizuziz.templates"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Type='ONBD' AND Priority < 90"), 5);
  EXPECT_GE(Count("SELECT COUNT(*) FROM Notes WHERE Type='TASK' AND Priority < 90"), 4);
  EXPECT_LT(result.seconds, 60.0) << log.str();
  // The update notes an installed program shows after an update are there.
  HelpTopic notes;
  ASSERT_TRUE(notes.Load("ChangeLog"));
  EXPECT_EQ(notes.GetDisplay().find("This help topic is empty"), std::string::npos);

  // A second time, or into a company in use, nothing is written.
  DemoMonthOptions again;
  again.company = db->Company();
  const DemoMonthResult second = DEMOMONTHSEED(again, log);
  SETOPERATOR(op);
  SETPROGRAMCLOCK(clock);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "the company " + db->Company() + " already holds merchants");
  again.company = "another_company";
  EXPECT_EQ(DEMOMONTHSEED(again, log).error,
            "the connection is not on the demo company another_company");
  SETOPERATOR(op);
  SETPROGRAMCLOCK(clock);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rizuziz.DailyFiles"), 60);
}

// The month is made without a stop or warning box and opens no error task;
// billing the month again as a preview, and previewing the month under
// way, rates every merchant's transactions without stopping the operator or
// opening an error task. A box or an error task in the demo means a fault.
TEST_F(DemoMonthTest, TheMonthAndItsBillingPreviewsStopNobody) {
  EXPECT_EQ(result.notes, std::vector<std::string>{});
  EXPECT_EQ(ErrorTasks(), 0);
  Up();
  std::vector<std::shared_ptr<PrintRecording>> printed;
  SETPRINTERFACTORY([&]() -> std::unique_ptr<Printer> {
    printed.push_back(std::make_shared<PrintRecording>());
    return std::make_unique<RecordingPrinter>(printed.back());
  });
  clock->Set("20261214140000");
  EXPECT_TRUE(Menu("Preview Monthly Billing"));
  // November again, nothing stored: the month in the picker, then "No" to
  // overwriting the stored statements.
  op->Answer("November 2026");
  std::string asked;
  KitWhenModal([&](QWidget* m) {
    asked = KitModalName(m);
    KitClick(asked, "b_no");
  });
  EXPECT_TRUE(Menu("Previous Entire Billing"));
  EXPECT_EQ(asked, "ReRunBill");
  SETPRINTERFACTORY(nullptr);
  EXPECT_EQ(Boxes({MsgKind::Stop, MsgKind::Exclamation}), std::vector<std::string>{});
  EXPECT_EQ(ErrorTasks(), 0);
  // Both ran over every merchant billed: each printed its billing report.
  ASSERT_EQ(printed.size(), 2u);
  for (const auto& rec : printed) {
    SCOPED_TRACE(rec->docName);
    EXPECT_NE(rec->FindText("CV000001"), nullptr);
    EXPECT_NE(rec->FindText("PF000008"), nullptr);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements WHERE `Date`='20261101'"), result.statements);
}

// What the demo holds is what the program's own rules ask of a company in
// use: addresses in the province that taxes them, institutions as the bank
// files write them, the window's bill types, a start date for every merchant
// approved, the acquirer of the merchants it acquires, and a company whose
// statements print its own name, address and telephone, not the settings'
// placeholders.
TEST_F(DemoMonthTest, TheDemoHoldsWhatTheProgramsRulesAsk) {
  const std::map<std::string, Date> started = MERCHSTARTDATEALL();
  int approved = 0;
  for (const Value& v : SQLGETHASHLIST(
           "SELECT m.MerchID, m.Adrs2, m.HstProv, m.Status, m.Plan, m.BankInst, m.VisaAqu, "
           "m.Cargo, MIN(t.DateTime) AS First FROM merchant m LEFT JOIN `transaction` t ON "
           "t.MerchantID=m.MerchID GROUP BY m.MerchID")) {
    const ValueMap& m = v.Map();
    const std::string id = ALLTRIM(m.Get("MerchID").Text());
    SCOPED_TRACE(id);
    const std::string city = m.Get("Adrs2").Text();
    EXPECT_EQ(PROVINCEFROMTEXT(city.substr(city.rfind(',') + 1)),
              static_cast<int>(m.Get("HstProv").Number().ToInt64()))
        << city;
    const int64_t billType = m.Get("Plan").Number().ToInt64();
    EXPECT_TRUE(billType >= 2 && billType <= 5) << billType;
    const TagValue cargo(m.Get("Cargo").Text());
    if (cargo.GetValue("PayType") == "1") {
      const std::string inst = m.Get("BankInst").Text();
      EXPECT_TRUE(inst.size() == 4 && inst[0] == '0') << inst;
    }
    const std::string status = m.Get("Status").Text();
    const auto start = started.find(id);
    if (status == "N") {
      EXPECT_EQ(start, started.end());
      continue;
    }
    ++approved;
    ASSERT_NE(start, started.end());
    // Approved before its first sale.
    const Value first = m.Get("First");
    if (!first.IsNil() && !XTOC(first).empty()) {
      EXPECT_LE(start->second.Text8(), SQLTODATE(first.Text()).Text8());
    }
    EXPECT_EQ(m.Get("VisaAqu").Number(), Decimal(8));
  }
  EXPECT_GT(approved, 35);
  for (const Value& v : SQLGETHASHLIST("SELECT id, Adrs2, HSTProv FROM dealer")) {
    const std::string city = v.Map().Get("Adrs2").Text();
    EXPECT_EQ(PROVINCEFROMTEXT(city.substr(city.rfind(',') + 1)),
              static_cast<int>(v.Map().Get("HSTProv").Number().ToInt64()))
        << city;
  }
  // The company setup's own texts, not its placeholders, on every statement.
  for (const auto& [setting, placeholder] :
       std::vector<std::pair<std::string, std::string>>{
           {"Company Name", "Company Name"},
           {"Statement Address", "Address, City, Prov, Postal"},
           {"Billing Phone", "(123)456-7890"},
           {"Admin Email", "Admin Email"},
           {"eMail Name", "eMail Name"},
           {"eMail Return Address", "eMail Return Address"},
           {"Website Name", "Website Name"}}) {
    const std::string stored = SETTLOAD(setting, Value("")).Text();
    EXPECT_FALSE(stored.empty() || stored == placeholder) << setting << ": " << stored;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Statements WHERE Statement LIKE '%Corvanta Payments "
                  "(Demo) Statement%' AND Statement LIKE '%Billing inquiries : (416) 555-0199%'"),
            result.statements);

  // Two years of past: a calendar year to review and complete quarters to
  // report on, as the period pickers offer them.
  op->Answer("<cancel>");
  op->Answer("<cancel>");
  SELECTYEAR();
  SELECTQUARTER();
  ASSERT_EQ(hop->selects.size(), 2u);
  EXPECT_EQ(hop->selects[0].items, std::vector<std::string>{"2025"});
  EXPECT_GE(hop->selects[1].items.size(), 7u);
  EXPECT_EQ(hop->selects[1].items.back(), "Q3 / 2026 (Jul-Sep)");
}

// What the windows list of the company is there: no alert in the task grid
// (every rented device has its rental charge), a label for every permission
// letter the program asks for (the user editor lists only labelled
// letters), the onboarding workflow as the default of new applications,
// the template types of the stored templates, setting templates for new
// terminals and the last transaction of each terminal in service. The
// acquirer's cost lines are costs, and a merchant's approval shows no
// change of its card.
TEST_F(DemoMonthTest, TheListsTheWindowsShowHoldTheMonth) {
  EXPECT_TRUE(TASKALERTROWS().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM RecBilling WHERE MerchID='XXXXXXXX' AND Descrip LIKE "
                  "'%Rental%'"),
            1);

  PERMCODESRESET();
  for (char c : std::string("BDFGHILPQRSTUVWX")) {
    const std::string letter(1, c);
    EXPECT_NE(PERMLABEL(letter), "<undefined permission>") << letter;
  }
  EXPECT_GE(GETPERMCODES("A").size(), 16u);

  EXPECT_EQ(WORKFLOWDEFAULTLINE(WORKFLOWDEFAULTLIST().front()),
            "New Onboarding App        ONBD Merchant onboarding");

  std::set<std::string> listed;
  const Value types = SETTLOADCOMMON("Template Types", Value(Array{}));
  for (const Value& t : types.Arr()) listed.insert(t.Text());
  const Array stored = SQLGETLIST("SELECT DISTINCT Type FROM rizuziz.templates");
  EXPECT_FALSE(stored.empty());
  for (const Value& t : stored) EXPECT_EQ(listed.count(ALLTRIM(t.Text())), 1u) << t.Text();

  const Value templates = SETTLOAD("GW Setting Templates", Value(Array{}));
  EXPECT_GE(templates.Arr().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM gateway.TermInfo i WHERE i.Active<>0 AND NOT EXISTS "
                  "(SELECT 1 FROM gateway.GatewayLog g WHERE g.TermID=i.TerminalID)"),
            0);

  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchcost WHERE Amount<0"), 0);
  EXPECT_GT(Count("SELECT COUNT(*) FROM merchcost WHERE Source='Elavon' AND Descrip<>"
                  "'Interchange' AND Amount>0"),
            10);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit WHERE Description LIKE '%BANKACCT%'"), 0);
}

// The company's logo, a file of the program folder as the update server
// delivers it, is what the main window shows and what printed reports and
// mails carry once the program has started.
TEST_F(DemoMonthTest, TheLogoIsShownAndKeptForPrintsAndMails) {
  std::error_code ec;
  fs::copy_file(fs::path(CORVANTA_DB_DIR).parent_path() / "scripts" / "demo" / "Logo.jpg",
                PROGRAMPATH("Logo.jpg"), fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << ec.message();
  Up();
  EXPECT_TRUE(fs::exists(PROGRAMPATH("PrintLogo.bmp")));
  EXPECT_TRUE(fs::exists(PROGRAMPATH("MailLogo.jpg")));
}

TEST_F(DemoMonthTest, AfterTheLoginTheWindowsShowTheMonth) {
  kit::Window& main = Up();
  // The first login shows no update notes and no empty help window.
  EXPECT_EQ(KitFindWindow(HELPWINDOWNAME), nullptr);
  kit::Grid& tasks = main.GridOf("G_Task");
  EXPECT_GT(tasks.RowCount(), 5);
  EXPECT_TRUE(Shot(main.Widget(), "main-window-tasks"));
  // From here on the real boxes and pickers, as the operator meets them.
  SETOPERATOR(std::make_shared<QtOperator>());

  // The statement viewer: the billing picked with Enter.
  std::string viewed;
  bool viewerDrawn = false;
  WhenModal(Named("GetSel"), [&](QWidget* pick) {
    WhenModal(Named(STMTVIEWWINDOW), [&](QWidget* m) {
      kit::Window* w = KitFindWindow(STMTVIEWWINDOW);
      auto* view = dynamic_cast<kit::HtmlView*>(KitFindControl(STMTVIEWWINDOW, "h_Page"));
      if (view) viewed = view->PlainText();
      viewerDrawn = Shot(m, "statement-viewer");
      if (w) KitClick(STMTVIEWWINDOW, "b_Close");
    });
    auto* list = pick->findChild<QListWidget*>("list_2");
    KitPressKey(list, "Down");  // the first line, the newest
    KitPressKey(list, "Enter");
  });
  EXPECT_TRUE(Menu("View All Statements for a Billing"));
  EXPECT_TRUE(viewerDrawn);
  EXPECT_NE(viewed.find("November 2026"), std::string::npos);
  EXPECT_NE(viewed.find("CV000001"), std::string::npos);

  // The funding report of a recent deposit file, in the print preview.
  bool previewDrawn = false;
  std::string previewTitle;
  WhenModal(Named("GetSel"), [&](QWidget* pick) {
    WhenModal([](QWidget* m) { return qobject_cast<QPrintPreviewDialog*>(m) != nullptr; },
              [&](QWidget* m) {
                previewTitle = m->windowTitle().toStdString();
                previewDrawn = Shot(m, "funding-report");
                KitCloseBox(m);
              });
    auto* list = pick->findChild<QListWidget*>("list_2");
    KitPressKey(list, "Down");  // the first line, the newest
    KitPressKey(list, "Enter");
  });
  EXPECT_TRUE(Menu("List Recent Files"));
  EXPECT_TRUE(previewDrawn);
  EXPECT_EQ(previewTitle, "Funding Deposit Detail - Print Preview");

  // The terminal list of the company's ISO.
  int terminals = 0;
  bool listDrawn = false;
  WhenModal(Named("GWList"), [&](QWidget* m) {
    terminals = static_cast<int>(KitGet("GWList", "lb_tids", "ItemCount").Number().ToInt64());
    listDrawn = Shot(m, "terminal-list");
    KitClick("GWList", "b_done");
  });
  EXPECT_TRUE(Menu("Terminal ID Maintenance"));
  EXPECT_TRUE(listDrawn);
  EXPECT_GT(terminals, 30);

  // The devices in stock.
  std::vector<std::string> devices;
  bool devicesDrawn = false;
  WhenModal(Named("PickList"), [&](QWidget* m) {
    auto* list = m->findChild<QListWidget*>("list_1");
    for (int i = 0; list && i < list->count(); ++i)
      devices.push_back(list->item(i)->text().toStdString());
    devicesDrawn = Shot(m, "device-list");
    KitPressKey(list, "Escape");
  });
  EXPECT_TRUE(Menu("In Stock"));
  EXPECT_TRUE(devicesDrawn);
  EXPECT_GE(devices.size(), 5u);
  for (const auto& d : devices) EXPECT_NE(d.find("S/N SN"), std::string::npos) << d;

  // The merchant list with the first merchant's information page.
  EXPECT_TRUE(Menu("Merchants"));
  kit::Window* merchants = KitFindWindow(MERCHEDITWINDOW);
  ASSERT_NE(merchants, nullptr);
  const Value listed = KitGet(MERCHEDITWINDOW, "l_merchants", "Items");
  EXPECT_GE(listed.Arr().size(), 30u);
  EXPECT_FALSE(MERCHEDSHOWN().empty());
  EXPECT_TRUE(Shot(merchants->Widget(), "merchant-list"));
  // Leaving it asks nothing: the merchant shown was not changed.
  SETOPERATOR(op);
  op->shown.clear();
  EXPECT_TRUE(MERCHEDEXIT());
  EXPECT_TRUE(op->shown.empty()) << op->shown.front().title << ": " << op->shown.front().text;
}

}  // namespace

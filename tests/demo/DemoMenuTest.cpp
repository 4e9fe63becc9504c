// Every item of the main menu run on the demo month by an operator who
// presses Enter at each question (the first entry, the form as filled, No
// to what would write): none stops the operator or warns him, none leaves
// a window open or ends the program, and nothing is thrown. A box on the
// demo means a fault, so the few an item is meant to show here are listed
// with their reason, and they must come.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DemoFixture.h"
#include "common/Printer.h"
#include "merchedit/MerchEdit.h"
#include "shell/Settings.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Closes every window that comes up while an item runs, as the operator's
// close box does, and notes its name.
struct WindowCloser {
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
  WindowCloser() { Poll(alive, seen); }
  ~WindowCloser() { *alive = false; }
  static void Poll(std::shared_ptr<bool> alive, std::shared_ptr<std::vector<std::string>> seen) {
    QTimer::singleShot(20, [alive, seen] {
      if (!*alive) return;
      if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible()) {
        const std::string name = KitModalName(m);
        if (kit::Window* w = name.empty() ? nullptr : KitFindWindow(name); w && w->IsActive()) {
          seen->push_back(name);
          w->Release();
        } else if (name.empty()) {
          // A dialog of the window layer (the day-of-year window, a picker).
          seen->push_back(m->objectName().toStdString());
          KitCloseBox(m);
        }
      }
      Poll(alive, seen);
    });
  }
};

class DemoMenuTest : public DemoFixture {};

TEST_F(DemoMenuTest, EveryMenuItemRunsOnTheDemoWithoutAStopBox) {
  // This workstation runs tasks, so the "Tasks" popup is there too.
  ASSERT_TRUE(SETTSAVEINI("Program", "RunTasks", Value(true)));
  Up();
  clock->Set("20261214140000");
  auto eop = std::make_shared<EnterOperator>();
  SETOPERATOR(eop);
  SETPRINTERFACTORY([]() -> std::unique_ptr<Printer> {
    return std::make_unique<RecordingPrinter>(std::make_shared<PrintRecording>());
  });

  // Items that end the program or hide it, and the server switch, which
  // lists the alias table the sandbox's connection does not use (scripts/run
  // writes the demo's).
  const std::set<std::string> notRun = {"Exit|Logout of Company", "Exit|Shrink to Notify Area",
                                        "Exit|Close the Program",
                                        "Utilities|Switch Database Server"};
  // Answers instead of Enter: forms whose empty fields Enter would send to
  // the gateway or refuse, and runs Enter would start with a refused date.
  const std::map<std::string, std::vector<std::string>> answers = {
      {"Maintenance|Preset Charges", {"no", "<cancel>"}},
      {"Batch Ops|Batch Balance Request", {"<cancel>"}},
      {"Batch Ops|Batch Close", {"<cancel>"}},
      {"Batch Ops|Pre-Auth Completion", {"<cancel>"}},
      {"Batch Ops|Credit Void", {"<cancel>"}},
      {"Batch Ops|Credit Return Funds", {"<cancel>"}},
      {"Tasks|Post Single Core365 Entry", {"<cancel>"}},
      {"Utilities|Change Password", {"<cancel>"}},
      {"Utilities|Change Merchant ID", {"<cancel>"}},
      // The holiday offered first is the last one registered.
      {"Funding|Add a Holiday", {"<cancel>"}},
      // Today's payouts are posted: a back-dated run is for an earlier day.
      {"Funding|Run Back Dated Payouts", {"<cancel>"}},
  };
  // The boxes an item shows on the demo by design, with their first words.
  const std::map<std::string, std::string> expected = {
      // The demo company's bank files go to Desjardins and U.S. Bank.
      {"Billing|Prepare BMO File for Uplaod", "Not configured for BMO Files"},
      // The acquirer's SFTP server is the outside world.
      {"Tasks|Download Elavon Inbox", "The Elavon inbox cannot be downloaded"},
      // The notice before the entry's form.
      {"Tasks|Post Single Core365 Entry", "Posting a single Core365 entry"},
  };

  std::set<std::string> ran, boxed;
  std::vector<std::string> windows;
  for (const auto& item : MENUITEMS()) {
    const std::string key = item.popup + "|" + item.caption;
    if (notRun.count(key)) continue;
    SCOPED_TRACE(key);
    eop->shown.clear();
    eop->entered.clear();
    eop->answers.clear();
    if (auto a = answers.find(key); a != answers.end())
      eop->answers.assign(a->second.begin(), a->second.end());
    {
      WindowCloser closer;
      EXPECT_NO_THROW(EXPECT_TRUE(MENURUN(item.name)));
      // A switch is switched back, so the items after it meet the demo as
      // it was made.
      if (item.check) {
        EXPECT_NO_THROW(EXPECT_TRUE(MENURUN(item.name)));
      }
      windows.insert(windows.end(), closer.seen->begin(), closer.seen->end());
    }
    // The merchant window stays open beside the main window; leaving it
    // asks nothing.
    if (KitFindWindow(MERCHEDITWINDOW)) {
      EXPECT_TRUE(MERCHEDEXIT());
    }
    for (int i = 0; i < 5; ++i) KitPump();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(eop->answers.empty());
    ran.insert(key);
    for (const auto& s : eop->shown) {
      if (s.kind != MsgKind::Stop && s.kind != MsgKind::Exclamation) continue;
      const auto e = expected.find(key);
      if (e != expected.end() && s.text.rfind(e->second, 0) == 0) {
        boxed.insert(key);
        continue;
      }
      ADD_FAILURE() << s.title << ": " << s.text;
    }
  }
  SETPRINTERFACTORY(nullptr);
  SETOPERATOR(op);
  for (const auto& [key, text] : expected) EXPECT_EQ(boxed.count(key), 1u) << key << ": " << text;
  for (const auto& [key, list] : answers) EXPECT_EQ(ran.count(key), 1u) << key << " is no item";
  // The popups a reviewer walks, the task popup among them.
  for (const char* popup : {"Maintenance", "Reports", "Billing", "Funding", "Tasks", "Inventory",
                            "Batch Ops", "VIDadezir", "Utilities"}) {
    bool any = false;
    for (const std::string& key : ran) any = any || key.rfind(std::string(popup) + "|", 0) == 0;
    EXPECT_TRUE(any) << popup;
  }
  EXPECT_GT(ran.size(), 120u);
  EXPECT_GE(windows.size(), 15u);
}

}  // namespace

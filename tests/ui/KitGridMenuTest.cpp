// Grids, menus, timers, hot keys, help, placement and the status bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <cstring>
#include <new>

#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "ui/QtOperator.h"

using kit::Action;

namespace {

QTableWidget* Table(kit::Grid& g) {
  return static_cast<QTableWidget*>(g.Widget());
}

// The task grid of the main window: hidden "ID" and "Priority" columns, rows
// coloured by priority.
struct TaskGrid : ::testing::Test {
  kit::Window w{"GridWin", "Tasks", 700, 400, kit::WindowType::Child};
  kit::Grid& g =
      w.AddGrid("G_Task", {10, 10, 650, 300},
                {{"Type", 50}, {"Age", 35}, {"Description", 200}, {"ID", 0}, {"Priority", 0}});
  void SetUp() override {
    g.SetColorCallback([](int, int col, const Array& row) {
      kit::CellColors c;
      if (row.size() > 4 && row[4].Number() > Decimal(1)) c.back = kit::Color{255, 200, 200};
      if (col == 2) c.fore = kit::Color{0, 0, 255};
      return c;
    });
    g.AddRow({Value("Task"), Value(3), Value("Call merchant"), Value(101), Value(1)});
    g.AddRow({Value("Note"), Value(0), Value("Urgent: funding"), Value(102), Value(2)});
  }
};

TEST_F(TaskGrid, KeepsTypedValuesAndHidesZeroWidthColumns) {
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_EQ(g.Cell(2, 4), Value(102));  // hidden columns keep their values
  EXPECT_EQ(g.CellText(1, 2), "3");
  EXPECT_TRUE(Table(g)->isColumnHidden(3));
  EXPECT_TRUE(Table(g)->isColumnHidden(4));
  EXPECT_FALSE(Table(g)->isColumnHidden(2));
  EXPECT_EQ(g.ColumnWidths(), (std::vector<int>{50, 35, 200, 0, 0}));
  g.SetColumnWidths({60, 35, 0, 40, 0});
  EXPECT_TRUE(Table(g)->isColumnHidden(2));
  EXPECT_FALSE(Table(g)->isColumnHidden(3));
  EXPECT_EQ(g.ColumnWidth(4), 40);

  Value items = w.Get("g_task", "Items");
  ASSERT_EQ(items.Arr().size(), 2u);
  EXPECT_EQ(items.Arr()[1].Arr()[2], Value("Urgent: funding"));
  EXPECT_THROW(g.Cell(3, 1), std::out_of_range);
  EXPECT_THROW(g.Cell(1, 6), std::out_of_range);
  g.DeleteRow(1);
  EXPECT_EQ(g.Cell(1, 4), Value(102));
  EXPECT_EQ(Table(g)->rowCount(), 1);
}

TEST_F(TaskGrid, ColourCallbackPaintsEachCellAndRepaintsOnChange) {
  auto back = [&](int r, int c) { return Table(g)->item(r - 1, c - 1)->background().color(); };
  auto fore = [&](int r, int c) { return Table(g)->item(r - 1, c - 1)->foreground().color(); };
  EXPECT_EQ(back(2, 1), QColor(255, 200, 200));
  EXPECT_EQ(back(2, 3), QColor(255, 200, 200));
  EXPECT_EQ(Table(g)->item(0, 0)->data(Qt::BackgroundRole), QVariant());  // default look
  EXPECT_EQ(fore(1, 2), QColor(0, 0, 255));
  g.SetCell(2, 5, Value(0));  // priority dropped: the row goes back to normal
  EXPECT_EQ(Table(g)->item(1, 0)->data(Qt::BackgroundRole), QVariant());
  g.SetCell(1, 5, Value(5));
  EXPECT_EQ(back(1, 3), QColor(255, 200, 200));
}

TEST_F(TaskGrid, CurrentRowAndMouseEventsReachHandlers) {
  std::vector<std::string> seen;
  auto log = [&](const kit::Event& e) {
    seen.push_back(std::to_string(static_cast<int>(e.action)) + ":" + std::to_string(e.row) + "," +
                   std::to_string(e.col));
  };
  for (auto a : {Action::Change, Action::DblClick, Action::HeaderClick}) w.On("g_task", a, log);
  EXPECT_EQ(g.CurrentRow(), 0);
  g.SetCurrentRow(2);  // the program's move: no Change
  EXPECT_EQ(w.Get("G_Task", "Value"), Value(2));
  EXPECT_TRUE(seen.empty());
  Table(g)->setCurrentCell(0, 2);  // the operator's click
  emit Table(g)->cellDoubleClicked(0, 2);
  emit Table(g)->horizontalHeader()->sectionClicked(4);
  EXPECT_EQ(seen, (std::vector<std::string>{"1:1,3", "2:1,3", "4:0,5"}));
  EXPECT_EQ(g.CurrentRow(), 1);
  g.SetCurrentRow(0);
  EXPECT_EQ(g.CurrentRow(), 0);
}

TEST_F(TaskGrid, ContextMenuItemsAreNamedAndObeyTheMenuSwitch) {
  int completed = 0;
  g.ContextMenu().Item(
      "Complete", [&] { ++completed; }, "TaskComplete");
  EXPECT_TRUE(w.FireMenu("taskcomplete"));
  g.SetContextMenuEnabled(false);  // the user lacks the letter
  EXPECT_FALSE(w.FireMenu("TaskComplete"));
  EXPECT_EQ(completed, 1);
}

// A money grid: names fixed, amounts edited in place through a picture.
struct MoneyGrid : ::testing::Test {
  kit::Window w{"MoneyWin", "Amounts", 600, 300, kit::WindowType::Child};
  kit::Grid& g = w.AddGrid(
      "grid_money", {10, 10, 560, 250},
      {{"Name", 200}, {"Amount", 90, true, true, "$ 999,999.99"}, {"Note", 120, false, true}});
  std::vector<std::string> edits;
  void SetUp() override {
    g.AddRow({Value("Alpha"), Value(Decimal::FromText("1234.5")), Value("n")});
    g.AddRow({Value("Beta"), Value(Decimal::FromText("7654321")), Value("")});
    w.On("grid_money", Action::Edit, [&](const kit::Event& e) {
      edits.push_back(std::to_string(e.row) + "," + std::to_string(e.col) + "=" +
                      KitDisplayText(e.value));
    });
    w.Activate();
  }
};

TEST_F(MoneyGrid, PictureCellsShowAndTakeNumbersThatFit) {
  EXPECT_EQ(g.CellText(1, 2), "$   1,234.50");
  EXPECT_EQ(g.CellText(2, 2), "$ 7,654,321.00");  // too wide: shown whole, never cut
  EXPECT_EQ(g.Cell(2, 2), Value(Decimal::FromText("7654321")));

  ASSERT_TRUE(KitEditCell("MoneyWin", "grid_money", 1, 2, "250.75"));
  EXPECT_EQ(g.Cell(1, 2), Value(Decimal::FromText("250.75")));
  EXPECT_EQ(g.CellText(1, 2), "$     250.75");
  // The editor refuses a seventh digit and a third decimal as they are typed.
  ASSERT_TRUE(KitEditCell("MoneyWin", "grid_money", 1, 2, "1234567.891"));
  EXPECT_EQ(g.Cell(1, 2), Value(Decimal::FromText("123456.89")));
  ASSERT_TRUE(KitEditCell("MoneyWin", "grid_money", 1, 2, "-12"));
  EXPECT_EQ(g.CellText(1, 2), "$     -12.00");
  ASSERT_TRUE(KitEditCell("MoneyWin", "grid_money", 1, 2, ""));  // cleared: 0
  EXPECT_EQ(g.Cell(1, 2), Value(Decimal()));
  ASSERT_TRUE(KitEditCell("MoneyWin", "grid_money", 2, 3, "call back"));
  EXPECT_EQ(g.Cell(2, 3), Value("call back"));

  EXPECT_FALSE(KitEditCell("MoneyWin", "grid_money", 1, 1, "Gamma"));  // not editable
  EXPECT_EQ(g.Cell(1, 1), Value("Alpha"));
  EXPECT_EQ(edits, (std::vector<std::string>{"1,2=250.75", "1,2=123456.89", "1,2=-12", "1,2=0",
                                             "2,3=call back"}));
}

TEST_F(MoneyGrid, ProgramEditsKeepTheRulesAndNoOtherColumnIsEditable) {
  // What the editor commits goes through the same rule when called directly.
  EXPECT_FALSE(g.CommitEdit(1, 2, "1000000"));
  EXPECT_FALSE(g.CommitEdit(1, 2, "12.345"));
  EXPECT_FALSE(g.CommitEdit(1, 2, "1e3"));
  EXPECT_FALSE(g.CommitEdit(1, 1, "x"));
  EXPECT_EQ(g.Cell(1, 2), Value(Decimal::FromText("1234.5")));
  EXPECT_TRUE(edits.empty());
  EXPECT_TRUE(g.ColumnEditable(2));
  EXPECT_FALSE(g.ColumnEditable(1));
  EXPECT_EQ(g.ColumnMask(2), "$ 999,999.99");
  // A grid without editable columns opens no editor at all.
  kit::Window other{"PlainWin", "Plain", 300, 200, kit::WindowType::Child};
  other.AddGrid("grid_plain", {10, 10, 280, 150}, {{"Name", 100}}).AddRow({Value("a")});
  other.Activate();
  EXPECT_FALSE(KitEditCell("PlainWin", "grid_plain", 1, 1, "b"));
}

TEST(KitMask, NumbersThroughAPicture) {
  struct Case {
    const char* mask;
    const char* number;
    const char* shown;
  };
  const Case cases[] = {
      {"$ 999,999.99", "0", "$       0.00"},
      {"$ 999,999.99", "999999.99", "$ 999,999.99"},
      {"$ 999,999.99", "1000", "$   1,000.00"},
      {"$ 999,999.99", "999.999", "$   1,000.00"},  // rounded to the places
      {"$ 999,999.99", "-0.5", "$      -0.50"},
      {"$ 999,999.99", "-999999", "$ -999,999.00"},  // no free place for the sign
      {"$ 999,999.99", "1000000", "$ 1,000,000.00"},
      {"9999", "12", "  12"},
      {"999.9", "-3.25", " -3.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KitMaskNumber(c.mask, Decimal::FromText(c.number)), c.shown)
        << c.mask << " " << c.number;
  }
  EXPECT_EQ(KitMaskParse("$ 999,999.99", "$ 1,234.5"), Decimal::FromText("1234.5"));
  EXPECT_EQ(KitMaskParse("$ 999,999.99", ""), Decimal());
  EXPECT_EQ(KitMaskParse("$ 999,999.99", "-999999.99"), Decimal::FromText("-999999.99"));
  EXPECT_FALSE(KitMaskParse("$ 999,999.99", "1,000,000").has_value());
  EXPECT_FALSE(KitMaskParse("$ 999,999.99", "0.001").has_value());
  EXPECT_FALSE(KitMaskParse("$ 999,999.99", "1-2").has_value());
}

struct MainMenu : ::testing::Test {
  kit::Window w{"MenuWin", "Main", 800, 600, kit::WindowType::Child};
  std::vector<std::string> ran;
  void SetUp() override {
    auto bar = w.MenuBar();
    auto maint = bar.Popup("&Maintenance");
    maint.Item("Merchants", [&] { ran.push_back("MERCHEDIT"); });
    maint.Item(
        "Dealers", [&] { ran.push_back("DEALEREDIT"); }, "mDealers");
    maint.Separator();
    auto perm = maint.Popup("Permission Codes");
    perm.Item(
        "Admin Users", [&] { ran.push_back("PERMEDITOR A"); }, "mPermA");
    maint.Item(
        "Remote User Mode", [&] { ran.push_back("REMOTE"); }, "RemoteMode", true);
    maint.Item(
        "This Computer Runs Tasks", [&] { ran.push_back("TASKS1"); }, "TaskMenu", true);
    auto tasks = bar.Popup("Tasks");
    tasks.Item(
        "Run Tasks on this Computer", [&] { ran.push_back("TASKS2"); }, "TaskMenu", true);
  }
};

TEST_F(MainMenu, ItemsFireByNameAndDisabledOnesCannot) {
  EXPECT_TRUE(w.FireMenu("MDEALERS"));
  w.SetMenuEnabled("mDealers", false);
  EXPECT_FALSE(w.MenuEnabled("mdealers"));
  EXPECT_FALSE(w.FireMenu("mDealers"));
  EXPECT_FALSE(w.FireMenu("noSuchItem"));
  // A disabled popup shuts every item under it.
  QAction* permPopup = w.MenuAction("mPermA")->parent()
                           ? qobject_cast<QMenu*>(w.MenuAction("mPermA")->parent())->menuAction()
                           : nullptr;
  ASSERT_NE(permPopup, nullptr);
  permPopup->setEnabled(false);
  EXPECT_FALSE(w.FireMenu("mPermA"));
  permPopup->setEnabled(true);
  EXPECT_TRUE(w.FireMenu("mPermA"));
  EXPECT_EQ(ran, (std::vector<std::string>{"DEALEREDIT", "PERMEDITOR A"}));
}

TEST_F(MainMenu, MarksChangeOnlyWhenTheProgramSetsThem) {
  EXPECT_TRUE(w.FireMenu("RemoteMode"));
  EXPECT_FALSE(w.MenuChecked("RemoteMode"));  // a cancelled toggle leaves the mark alone
  w.SetMenuChecked("remotemode", true);
  EXPECT_TRUE(w.FireMenu("RemoteMode"));
  EXPECT_TRUE(w.MenuChecked("RemoteMode"));
  // Two items named "TaskMenu": the later one gets the marks.
  w.SetMenuChecked("TaskMenu", true);
  EXPECT_TRUE(w.FireMenu("TaskMenu"));
  EXPECT_EQ(ran.back(), "TASKS2");
  auto byCaption = w.MenuItemsByCaption("this computer runs tasks");
  ASSERT_EQ(byCaption.size(), 1u);
  EXPECT_EQ(byCaption[0], "TaskMenu");
  EXPECT_EQ(w.MenuItemsByCaption("Maintenance").size(), 0u);  // popups are no items
  auto merchants = w.MenuItemsByCaption("Merchants");
  ASSERT_EQ(merchants.size(), 1u);  // a generated name
  EXPECT_TRUE(w.FireMenu(merchants[0]));
  EXPECT_EQ(ran.back(), "MERCHEDIT");
}

// The two timers of the main window guard each other through their
// enabled state: a handler disables its own timer while it works and
// returns at once while the other one is disabled.
TEST(KitTimer, EnabledMeansRunningAndHandlersSeeEachOther) {
  kit::Window w("TimerWin", "t", 200, 100, kit::WindowType::Child);
  std::vector<std::string> ran;
  kit::Timer* t1 = nullptr;
  kit::Timer* t2 = nullptr;
  t1 = &w.AddTimer("timer_1", 3600000, [&] {
    if (!t2->IsEnabled()) return;
    t1->SetEnabled(false);
    ran.push_back("hour");
    t1->SetEnabled(true);
  });
  t2 = &w.AddTimer("timer_2", 60000, [&] {
    if (!t1->IsEnabled()) return;
    t2->SetEnabled(false);
    ran.push_back("minute");
    t1->Fire();  // a tick of the other arrives while this one works
    t2->SetEnabled(true);
  });
  EXPECT_TRUE(t1->IsEnabled());
  EXPECT_EQ(w.Get("timer_2", "Interval"), Value(60000));
  t2->Fire();
  EXPECT_EQ(ran, std::vector<std::string>{"minute"});
  EXPECT_TRUE(t2->IsEnabled());
  t1->Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"minute", "hour"}));
  w.Set("TIMER_1", "Enabled", Value(false));
  EXPECT_FALSE(t1->IsEnabled());
  t1->SetInterval(600000);  // a stopped timer stays stopped
  EXPECT_FALSE(t1->IsEnabled());
  t2->SetInterval(600000);  // a running one keeps running
  EXPECT_TRUE(t2->IsEnabled());
  EXPECT_EQ(t2->Interval(), 600000);
  EXPECT_THROW(w.AddTimer("Timer_1", 10, [] {}), std::logic_error);
}

TEST(KitTimer, RealTickRunsInsidePumpAndItsFaultComesOutThere) {
  kit::Window w("TickWin", "t", 200, 100, kit::WindowType::Child);
  int ticks = 0;
  w.AddTimer("timer_1", 0, [&] {
    ++ticks;
    throw std::runtime_error("fault in timer");
  });
  bool thrown = false;
  for (int i = 0; i < 100 && !thrown; ++i) {
    try {
      KitPump();
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "fault in timer";
    }
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(ticks, 1);  // no handler runs while a fault is on its way out
}

TEST(KitHelp, FixWindowCentresOverMainAndBindsF1ToCargoOrName) {
  std::vector<std::string> topics;
  KitSetHelpHandler([&](const std::string& t) { topics.push_back(t); });
  kit::Window main("Main", "Main", 900, 600, kit::WindowType::Main);
  main.SetGeometry({90, 138, 900, 600});
  main.Activate(false);
  kit::Window a("GetSel", "Pick", 492, 430, kit::WindowType::Child);
  a.cargo = Value("Select Merchant");
  KitFixWindow(a);
  auto geo = a.Geometry();
  QRect m = main.Widget()->frameGeometry();  // where the screen let it go
  EXPECT_EQ(geo.col, (m.width() - 492) / 2 + m.x());
  EXPECT_EQ(geo.row, (m.height() - 430) / 2 + m.y());
  kit::Window tall("Tall", "Tall", 300, 900, kit::WindowType::Child);
  KitFixWindow(tall);
  EXPECT_EQ(tall.Geometry().row, 0);  // the top is clamped, the column is not
  EXPECT_TRUE(KitPressHotKey("GetSel", "F1"));
  EXPECT_TRUE(KitPressHotKey("tall", "f1"));
  EXPECT_EQ(topics, (std::vector<std::string>{"Select Merchant", "Tall"}));
  KitSetHelpHandler(nullptr);
  main.Release();
}

TEST(KitStatusBar, OperatorStatusWritesTheMainWindowsFirstItem) {
  QtOperator op;
  op.Status("no main window yet");  // nothing to write, nothing fails
  kit::Window main("Main", "Main", 900, 600, kit::WindowType::Main);
  op.Status("before the bar");
  main.SetStatusBar({-1, 100});
  op.Status("Checking for required files");
  main.SetStatus(2, "ADMIN");
  EXPECT_EQ(main.Status(1), "Checking for required files");
  EXPECT_EQ(main.Status(2), "ADMIN");
  EXPECT_THROW(main.SetStatus(3, "x"), std::out_of_range);
}

TEST(KitWindowLife, ReleaseAllClosesModalsFirstAndFiresReleaseOnce) {
  std::vector<std::string> order;
  kit::Window main("Main", "Main", 600, 400, kit::WindowType::Main);
  kit::Window child("Child", "Child", 200, 100, kit::WindowType::Child);
  main.On("", Action::Release, [&](const kit::Event&) { order.push_back("main"); });
  child.On("", Action::Release, [&](const kit::Event&) { order.push_back("child"); });
  kit::Window neverShown("Hidden", "Hidden", 100, 100, kit::WindowType::Child);
  neverShown.On("", Action::Release, [&](const kit::Event&) { order.push_back("hidden"); });
  main.Activate();
  child.Activate();
  EXPECT_TRUE(child.IsActive());
  KitReleaseAll();
  main.Release();
  EXPECT_EQ(order, (std::vector<std::string>{"child", "main"}));
  EXPECT_FALSE(main.IsActive());
}

TEST(KitWindowLife, CloseQueryCanKeepTheWindowOpen) {
  kit::Window w("Editor", "Editor", 200, 100, kit::WindowType::Child);
  bool allow = false;
  int released = 0;
  w.SetCloseQuery([&] { return allow; });
  w.On("", Action::Release, [&](const kit::Event&) { ++released; });
  w.Activate();
  w.Widget()->close();  // the close box
  EXPECT_TRUE(w.IsActive());
  allow = true;
  w.Widget()->close();
  EXPECT_FALSE(w.IsActive());
  EXPECT_EQ(released, 1);
}

// A window's release handler may free another window (the merchant window
// saves, shows a box and lets its owner drop it). The freed window's memory
// is the heap's again: zeroes stand for whatever it is given out for next.
// Releasing everything must never look at it.
TEST(KitWindowLife, ReleaseAllNeverTouchesAWindowAHandlerFreed) {
  std::vector<std::string> order;
  kit::Window main("Main", "Main", 600, 400, kit::WindowType::Main);
  alignas(kit::Window) unsigned char slot[sizeof(kit::Window)];
  auto* older = new (slot) kit::Window("Older", "Older", 200, 100, kit::WindowType::Child);
  bool olderAlive = true;
  kit::Window newer("Newer", "Newer", 200, 100, kit::WindowType::Child);
  older->On("", Action::Release, [&](const kit::Event&) { order.push_back("older"); });
  newer.On("", Action::Release, [&](const kit::Event&) {
    order.push_back("newer");
    older->~Window();
    std::memset(slot, 0, sizeof slot);
    olderAlive = false;
  });
  main.On("", Action::Release, [&](const kit::Event&) { order.push_back("main"); });
  main.Activate();
  older->Activate();
  newer.Activate();
  KitReleaseAll();
  EXPECT_EQ(order, (std::vector<std::string>{"newer", "main"}));
  EXPECT_FALSE(main.IsActive());
  if (olderAlive) older->~Window();
}

// Closing the windows as their close boxes would: newest first, until one
// refuses; that one and the older ones stay open, and nothing is released.
TEST(KitWindowLife, CloseWindowsStopsAtTheFirstWindowThatRefuses) {
  std::vector<std::string> order;
  kit::Window main("Main", "Main", 600, 400, kit::WindowType::Main);
  kit::Window first("First", "First", 200, 100, kit::WindowType::Child);
  kit::Window refusing("Refusing", "Refusing", 200, 100, kit::WindowType::Child);
  auto last = std::make_unique<kit::Window>("Last", "Last", 200, 100, kit::WindowType::Child);
  bool allow = false;
  refusing.SetCloseQuery([&] {
    order.push_back("asked refusing");
    return allow;
  });
  for (kit::Window* w : {&main, &first, &refusing, last.get()}) {
    const std::string name = w->Name();
    w->On("", Action::Release, [&order, name](const kit::Event&) { order.push_back(name); });
    w->Activate();
  }
  // The newest one agrees, and its release lets its owner drop it at once.
  last->On("", Action::Release, [&](const kit::Event&) { QTimer::singleShot(0, [&] { last.reset(); }); });
  EXPECT_FALSE(KitCloseWindows());
  EXPECT_EQ(order, (std::vector<std::string>{"Last", "asked refusing"}));
  EXPECT_TRUE(refusing.IsActive());
  EXPECT_TRUE(first.IsActive());
  EXPECT_TRUE(main.IsActive());

  allow = true;
  for (int i = 0; i < 3; ++i) KitPump();
  EXPECT_EQ(last, nullptr);
  order.clear();
  EXPECT_TRUE(KitCloseWindows());
  EXPECT_EQ(order, (std::vector<std::string>{"asked refusing", "Refusing", "First"}));
  EXPECT_TRUE(main.IsActive());  // the main window is the caller's to release
  main.Release();
}

TEST(KitWindowLife, DialogOutlivesTheMainWindow) {
  auto main = std::make_unique<kit::Window>("Main", "Main", 600, 400, kit::WindowType::Main);
  kit::Window dlg("Dlg", "Dlg", 200, 100, kit::WindowType::Child);
  EXPECT_EQ(dlg.Widget()->parentWidget(), main->Widget());  // kept above the main window
  main.reset();
  EXPECT_EQ(dlg.Widget()->parentWidget(), nullptr);
  dlg.Activate();
  EXPECT_TRUE(dlg.IsActive());
  dlg.Release();
}

TEST(KitWait, WaitWindowShowsItsTextAndHides) {
  KitWait("Posting Transfers ... 3");
  EXPECT_TRUE(KitWaitShown());
  EXPECT_EQ(KitWaitText(), "Posting Transfers ... 3");
  KitWait("");
  EXPECT_FALSE(KitWaitShown());
}

}  // namespace

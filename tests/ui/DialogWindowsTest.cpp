// The pick list, date range and text windows as the operator meets them:
// asked through the shared helpers with the Qt operator installed, and
// driven offscreen by control name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <functional>
#include <memory>
#include <stdexcept>

#include "common/GetSel.h"
#include "common/Operator.h"
#include "ui/Dialogs.h"
#include "ui/KitTest.h"
#include "ui/QtOperator.h"

namespace {

// A missing child is recorded as a failure, but null is still returned so the caller decides
// whether to stop.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
  T* w = dialog ? dialog->findChild<T*>(name) : nullptr;
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// A property of a named child; its default when there is no such child.
template <typename T, typename F>
auto Prop(QWidget* dialog, const char* name, F get) {
  T* w = Find<T>(dialog, name);
  // The getter's return type, default-constructed, is the fallback, e.g. an empty string for a
  // label's text.
  return w ? get(w) : decltype(get(w)){};
}

// Presses a button; without one the dialog is closed, so a failing test
// does not hang in the dialog's loop.
void Click(QWidget* dialog, const char* name) {
  // A hidden button cannot be pressed by the operator, so it counts as missing.
  if (auto* b = dialog ? dialog->findChild<QPushButton*>(name) : nullptr; b && b->isVisible()) {
    b->click();
  } else {
    ADD_FAILURE() << "no button " << name;
    if (dialog) KitCloseBox(dialog);
  }
}

// Closes the dialog at the end of a check that gave up early, so a failing
// test does not hang in the dialog's loop.
struct CloseAtEnd {
  QWidget* d;
  // An ASSERT inside a modal handler returns from the lambda early; this destructor still closes
  // the dialog so the blocked call returns.
  ~CloseAtEnd() {
    if (d && d->isVisible()) KitCloseBox(d);
  }
};

// Two-digit numbers keep the items in order as text: "Item 01" … "Item 12".
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> items;
  for (int i = 1; i <= n; ++i)
    items.push_back("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return items;
}

// The program's own operator for each test; the scripted one comes back after.
class QtWindows : public ::testing::Test {
 protected:
  void SetUp() override { SETOPERATOR(std::make_shared<QtOperator>()); }
  void TearDown() override { SETOPERATOR(nullptr); }
};

// ---- Pick list ------------------------------------------------------------

TEST_F(QtWindows, PickListDoubleClickRunsTheActionAndTheWindowStaysOpen) {
  std::vector<int> actions;
  std::string name, title, caption, listTip, selectTip, cancelTip;
  int firstRow = -1;
  bool openAfterActions = false;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    name = d->objectName().toStdString();
    title = d->windowTitle().toStdString();
    caption = Prop<QLabel>(d, "label_1", [](QLabel* l) { return l->text().toStdString(); });
    auto* list = Find<QListWidget>(d, "list_1");
    ASSERT_NE(list, nullptr);
    firstRow = list->currentRow();
    listTip = list->toolTip().toStdString();
    auto tip = [](QPushButton* b) { return b->toolTip().toStdString(); };
    selectTip = Prop<QPushButton>(d, "b_select", tip);
    cancelTip = Prop<QPushButton>(d, "b_cancel", tip);
    // Rows 2 and 10 are zero-based; the action receives 3 and 11, one-based positions.
    emit list->itemDoubleClicked(list->item(2));
    emit list->itemDoubleClicked(list->item(10));
    // Running the actions must not close the window.
    openAfterActions = d->isVisible();
    // Row 1 chosen and selected gives "Item 02", the line's text.
    list->setCurrentRow(1);
    Click(d, "b_select");
  });
  const Value got = PICKLIST(Numbered(12), "Pick a Merchant", "Merchants of the dealer",
                             [&](int pos) { actions.push_back(pos); });
  EXPECT_EQ(name, "PickList");
  EXPECT_EQ(title, "Pick a Merchant");
  EXPECT_EQ(caption, "Merchants of the dealer");
  EXPECT_EQ(firstRow, 0);  // the first line starts chosen
  EXPECT_EQ(listTip, "Double-click to select or for special action");
  EXPECT_EQ(selectTip, "Choose the highlighted item");
  EXPECT_EQ(cancelTip, "Cancel the selection");
  EXPECT_EQ(actions, (std::vector<int>{3, 11}));
  EXPECT_TRUE(openAfterActions);
  EXPECT_EQ(got, Value("Item 02"));
}

// With the index flag the result is a one-based position: row 6 double-clicked gives 7, and Cancel
// gives 0.
TEST_F(QtWindows, PickListWithoutActionTakesTheDoubleClickedLineOrNothingOnCancel) {
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    auto* list = Find<QListWidget>(d, "list_1");
    ASSERT_NE(list, nullptr);
    emit list->itemDoubleClicked(list->item(6));
  });
  // Nine items with the index flag: the list window, not the drop-down form.
  EXPECT_EQ(PICKLIST(Numbered(9), "Pick", "c", {}, false, true), Value(7));

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    Click(d, "b_cancel");
  });
  EXPECT_EQ(PICKLIST(Numbered(9), "Pick", "c", {}, false, true), Value(0));

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    KitCloseBox(d);
  });
  // Without the index flag, closing by the close box gives an empty string.
  EXPECT_EQ(PICKLIST(Numbered(12), "Pick"), Value(""));

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    // Nothing is moved, so the line chosen at the start is what Select returns.
    Click(d, "b_select");  // the first line as it started
  });
  EXPECT_EQ(PICKLIST(Numbered(12), "Pick", "c", {}, true), Value("Item 01"));
}

TEST_F(QtWindows, PickListActionThatThrowsEndsTheWindowAndReachesTheCaller) {
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    auto* list = Find<QListWidget>(d, "list_1");
    ASSERT_NE(list, nullptr);
    emit list->itemDoubleClicked(list->item(0));
  });
  // The exception from the action leaves PICKLIST and reaches this caller.
  EXPECT_THROW(PICKLIST(Numbered(3), "Pick", "c", [](int) { throw std::runtime_error("gone"); }),
               std::runtime_error);
  // No modal window may be left open after the exception.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(PickListDialog, ControlsFollowTheWindowSize) {
  PickListRequest r;
  r.title = "Pick";
  r.caption = "c";
  r.items = Numbered(3);
  QRect caption, list;
  QPoint select, cancel;
  QSize start;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    start = d->size();
    // After the resize, the controls are read back to check that they follow the bottom-right
    // corner.
    d->resize(500, 600);
    caption = Find<QLabel>(d, "label_1")->geometry();
    list = Find<QListWidget>(d, "list_1")->geometry();
    select = Find<QPushButton>(d, "b_select")->pos();
    cancel = Find<QPushButton>(d, "b_cancel")->pos();
    Click(d, "b_cancel");
  });
  EXPECT_EQ(PickListDialog(r), 0);
  EXPECT_EQ(start, QSize(370, 470));
  // Each size keeps a fixed margin: at 500×600 the list is 465 wide and 465 high, Select sits at
  // (370,530) and Cancel at (260,530).
  EXPECT_EQ(caption.width(), 500 - 45);
  EXPECT_EQ(list.width(), 500 - 35);
  EXPECT_EQ(list.height(), 600 - 135);
  EXPECT_EQ(select, QPoint(500 - 130, 600 - 70));
  EXPECT_EQ(cancel, QPoint(500 - 240, 600 - 70));
}

// ---- Date range -----------------------------------------------------------

TEST(DateRangeDialog, TwoCalendarsAndAnEndBeforeTheStartKeepsTheWindowOpen) {
  // The refusal message goes to this scripted operator, so it is recorded instead of opening a
  // second box.
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  DateRangeRequest r{"Funding Deposit Summary", Date::FromYMD(2026, 11, 13),
                     Date::FromYMD(2026, 12, 13)};
  std::string name, title, caption;
  int captionPoints = 0;
  QDate startShown, endShown;
  QColor back;
  QSize size;
  bool openAfterRefusal = false;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    name = d->objectName().toStdString();
    title = d->windowTitle().toStdString();
    size = d->size();
    back = d->palette().color(QPalette::Window);
    auto* label = Find<QLabel>(d, "label_1");
    caption = label->text().toStdString();
    captionPoints = label->font().pointSize();
    auto* from = Find<QCalendarWidget>(d, "monthcal_1");
    auto* to = Find<QCalendarWidget>(d, "monthcal_2");
    ASSERT_TRUE(from && to);
    startShown = from->selectedDate();
    endShown = to->selectedDate();
    from->setSelectedDate(QDate(2026, 12, 5));
    // An end before the start is refused with a Stop message, and the window stays up.
    to->setSelectedDate(QDate(2026, 12, 1));
    Click(d, "b_done");
    openAfterRefusal = d->isVisible();
    // A range of one day is accepted.
    to->setSelectedDate(QDate(2026, 12, 5));  // one day is a range
    Click(d, "b_done");
  });
  const auto range = DateRangeDialog(r);
  // The operator is uninstalled before the checks, so an ASSERT failing below cannot leave it
  // installed; op keeps it alive for reading.
  SETOPERATOR(nullptr);
  EXPECT_EQ(name, "DateRange");
  EXPECT_EQ(title, "Select Date Range");
  EXPECT_EQ(size, QSize(528, 332));
  EXPECT_EQ(back, QColor(212, 208, 251));
  EXPECT_EQ(caption, "Funding Deposit Summary");
  EXPECT_EQ(captionPoints, 14);
  EXPECT_EQ(startShown, QDate(2026, 11, 13));
  EXPECT_EQ(endShown, QDate(2026, 12, 13));
  EXPECT_TRUE(openAfterRefusal);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  EXPECT_EQ(op->shown[0].text, "End date must be after start date");
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->first, Date::FromYMD(2026, 12, 5));
  EXPECT_EQ(range->second, Date::FromYMD(2026, 12, 5));
}

TEST(DateRangeDialog, CancelAndTheCloseBoxGiveNothing) {
  DateRangeRequest r{"c", Date::FromYMD(2026, 1, 1), Date::FromYMD(2026, 1, 31)};
  // No operator is installed here, which is enough for a cancel; both Cancel and the close box
  // give no range.
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    Click(d, "b_cancel");
  });
  EXPECT_FALSE(DateRangeDialog(r).has_value());
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    CloseAtEnd closer{d};
    KitCloseBox(d);
  });
  EXPECT_FALSE(DateRangeDialog(r).has_value());
}

// ---- Text editor and viewer -----------------------------------------------

TEST_F(QtWindows, EditorClosedOtherwiseThanByItsButtonsGivesTheTextAsGiven) {
  struct Case {
    const char* how;
    std::string want;
  };
  // The close box and Escape give back the text as given, Cancel gives an empty string, and Done
  // gives what was typed.
  const Case cases[] = {
      {"close box", "original"},
      {"escape", "original"},
      {"cancel", ""},
      {"done", "typed"},
  };
  for (const Case& c : cases) {
    const std::string how = c.how;
    KitWhenModal([how](QWidget* d) {
      ASSERT_NE(d, nullptr);
      CloseAtEnd closer{d};
      // Typing before every way of closing shows whether that way keeps or drops the edit.
      Find<QPlainTextEdit>(d, "textbox")->setPlainText("typed");
      if (how == "close box") {
        KitCloseBox(d);
      } else if (how == "escape") {
        // Escape is sent straight to the dialog, as if the key were pressed there.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &esc);
      } else {
        Click(d, how == "cancel" ? "b_cancel" : "b_done");
      }
    });
    EXPECT_EQ(EDITTEXT("original", "Notes"), c.want) << c.how;
  }
}

TEST_F(QtWindows, ViewerOffersSaveAsOnlyWithoutTheNoSaveFlag) {
  auto shown = [](bool& saveShown, bool& readOnly) {
    KitWhenModal([&saveShown, &readOnly](QWidget* d) {
      ASSERT_NE(d, nullptr);
      CloseAtEnd closer{d};
      auto* save = d->findChild<QPushButton*>("b_saveas");
      // A missing save button counts as not shown rather than as a failure.
      saveShown = save && save->isVisible();
      readOnly = Find<QPlainTextEdit>(d, "textbox")->isReadOnly();
      Click(d, "b_done");
    });
  };
  // The starting values are the opposite of the first expectations, so stale values cannot pass.
  bool saveShown = true, readOnly = false;
  shown(saveShown, readOnly);
  // With true as the third argument the save button is hidden and the text is read-only.
  VIEWTEXT("4500 1234 5678 9012", "Card numbers", true);
  EXPECT_FALSE(saveShown);
  EXPECT_TRUE(readOnly);

  shown(saveShown, readOnly);
  VIEWTEXT("a report", "Report");
  EXPECT_TRUE(saveShown);

  shown(saveShown, readOnly);
  VIEWARRAY(Array{Value("line")}, "Log");
  EXPECT_TRUE(saveShown);
}

// ---- F1 and placement -----------------------------------------------------

// F1 opens the window's help topic: the list picker gives its title, every
// other dialog its window's name.
TEST_F(QtWindows, F1OpensTheTopicOfTheListsTitleOrOfTheWindowsName) {
  struct Case {
    const char* helper;
    std::function<void()> ask;
    // Each dialog names its closing button differently, so every case gives its own.
    const char* close;
    std::string topic;
  };
  const Case cases[] = {
      {"GETSEL", [] { GETSEL(std::vector<std::string>{"a", "b"}, "Select the Dealer"); },
       "button_2", "Select the Dealer"},
      {"GETSELMULTI",
       [] {
         SelPairs pairs{{"a", false}};
         GETSELMULTI(pairs, "Import Inventory Devices");
       },
       "button_2", "Import Inventory Devices"},
      {"INPUTWINDOW",
       [] {
         INPUTWINDOW("Add a Bank Holiday", {Value("Holiday")}, {Value(Date::FromYMD(2026, 12, 25))},
                     {Value()});
       },
       "BUTTON_2", "InputWindow"},
      {"PICKLIST", [] { PICKLIST(Numbered(12), "Select Funding File"); }, "b_cancel", "PickList"},
      {"ORDEREDLIST",
       [] { ORDEREDLIST({"one"}, "Checklist items to be completed", "Workflow Editor"); },
       "b_done", "OL"},
      {"GETSELEDIT", [] { GETSELEDIT({"one"}, "Response Triggers"); }, "b_cancel", "ArrEdit"},
      {"VIEWTEXT", [] { VIEWTEXT("text", "Billing Results"); }, "b_done", "ViewText"},
  };
  std::vector<std::string> topics;
  // The handler records each topic requested instead of opening help.
  DialogsSetHelpHandler([&](const std::string& t) { topics.push_back(t); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper);
    // Cleared per case so each case sees only its own F1.
    topics.clear();
    const std::string close = c.close;
    KitWhenModal([close](QWidget* d) {
      ASSERT_NE(d, nullptr);
      CloseAtEnd closer{d};
      auto* f1 = Find<QShortcut>(d, "help_f1");
      ASSERT_NE(f1, nullptr);
      // Emitting the shortcut's signal stands for pressing F1.
      emit f1->activated();
      Click(d, close.c_str());
    });
    c.ask();
    EXPECT_EQ(topics, std::vector<std::string>{c.topic});
  }
  // The handler captures the local topics by reference, so it is removed before the vector goes
  // away.
  DialogsSetHelpHandler(nullptr);
}

// A form given a row or a column is placed there (a missing one counts as
// 0) whatever the centre flag says, moved up to keep its bottom on the
// screen; with neither it is centred.
TEST_F(QtWindows, InputWindowAtARowAndColumnStaysOnTheScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The available area leaves out the screen's reserved strips, so its bottom is the edge the form
  // must stay above.
  const QRect area = screen->availableGeometry();
  const int bottom = area.y() + area.height();
  struct Case {
    const char* name;
    int row, col;
    bool centre;
  };
  const Case cases[] = {
      {"row and column", 100, 40, true},
      {"row alone", 120, -1, true},
      {"column alone", -1, 50, false},
      {"near the bottom", bottom - 20, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRect got;
    KitWhenModal([&got](QWidget* d) {
      ASSERT_NE(d, nullptr);
      CloseAtEnd closer{d};
      // The frame geometry includes the window frame, so the top-left and bottom are what the
      // screen shows.
      got = d->frameGeometry();
      Click(d, "BUTTON_2");
    });
    INPUTWINDOW("Placed", {Value("Name"), Value("Notes")}, {Value("x"), Value("y")},
                {Value(10), Value(60)}, c.row, c.col, c.centre);
    // An invalid rectangle means the handler never ran.
    ASSERT_TRUE(got.isValid());
    // A missing row or column, given as -1, counts as 0.
    EXPECT_EQ(got.x(), std::max(c.col, 0));
    const int want = std::max(c.row, 0);
    if (want + got.height() <= bottom) {
      EXPECT_EQ(got.y(), want);
    } else {
      EXPECT_EQ(got.y(), bottom - got.height());
    }
    EXPECT_LE(got.y() + got.height(), bottom);
  }
}

}  // namespace

// Real message and input boxes and modal windows, answered from inside their
// own event loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <functional>

#include "common/ProgramExit.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "ui/QtOperator.h"

using kit::Action;

namespace {

// What a box looked like when it was answered.
struct Seen {
  std::string title, text, icon, defaultButton;
  bool parentIsMain = false;
};

// Answer must be called before the call that opens the box: that call blocks in the box's own loop
// until the callback set up here presses a button or closes the box.
void Answer(Seen& seen, const std::string& button) {
  KitWhenModal([&seen, button](QWidget* box) {
    ASSERT_NE(box, nullptr) << "no box appeared";
    // The snapshot is taken before answering, while the box still shows its title, text and
    // default button; parentIsMain is true only when the box's parent is the widget KitMainWidget
    // returns.
    seen = {box->windowTitle().toStdString(), KitBoxText(box), KitBoxIcon(box),
            KitDefaultButton(box), box->parentWidget() && box->parentWidget() == KitMainWidget()};
    // "<close>" shuts the box without a button; YesNo and RetryCancel read that as the negative
    // answer.
    if (button == "<close>")
      KitCloseBox(box);
    else
      EXPECT_TRUE(KitClickBoxButton(box, button)) << button;
  });
}

TEST(QtOperator, YesNoDefaultButtonAndAnswers) {
  QtOperator op;
  struct Case {
    bool defaultNo;
    const char* press;
    const char* wantDefault;
    bool want;
  } cases[] = {
      {true, "yes", "No", true},
      {true, "<close>", "No", false},
      {false, "no", "Yes", false},
      {false, "Yes", "Yes", true},
  };
  // Both "yes" and "Yes" are accepted as button names; defaultNo decides only which button is the
  // default, not the answer.
  for (auto& c : cases) {
    Seen seen;
    Answer(seen, c.press);
    bool got = op.YesNo("Turn on task processing?", "Delete\r\nthe file?", c.defaultNo);
    EXPECT_EQ(got, c.want) << c.press;
    EXPECT_EQ(seen.defaultButton, c.wantDefault);
    EXPECT_EQ(seen.title, "Turn on task processing?");
    // The text's \r\n shows in the box as a single \n.
    EXPECT_EQ(seen.text, "Delete\nthe file?");
    EXPECT_EQ(seen.icon, "question");
  }
}

TEST(QtOperator, MessageIconsTitleAndPlacementOverMain) {
  QtOperator op;
  kit::Window main("Main", "Main", 900, 600, kit::WindowType::Main);
  // The main window is activated so each message box can take it as parent, which parentIsMain
  // checks for every kind.
  main.Activate(false);
  struct Case {
    MsgKind kind;
    const char* icon;
  } cases[] = {
      {MsgKind::Info, "info"}, {MsgKind::Exclamation, "exclamation"}, {MsgKind::Stop, "stop"}};
  for (auto& c : cases) {
    Seen seen;
    Answer(seen, "ok");
    op.Message(c.kind, "CorvantaAdm",
               "An necessary file could not be downloaded from FTP\r\nMCC.txt");
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.title, "CorvantaAdm");
    EXPECT_EQ(seen.text, "An necessary file could not be downloaded from FTP\nMCC.txt");
    EXPECT_TRUE(seen.parentIsMain);
  }
  main.Release();
}

TEST(QtOperator, OkCancelAndInput) {
  QtOperator op;
  Seen seen;
  Answer(seen, "cancel");
  // OK is the default even though Cancel is pressed, and Cancel gives false.
  EXPECT_FALSE(op.OkCancel("Turn on task processing?", "This computer will start"));
  EXPECT_EQ(seen.defaultButton, "OK");
  Answer(seen, "ok");
  EXPECT_TRUE(op.OkCancel("t", "x"));

  // The box that asks to press RETRY offers Retry, the default, and Cancel.
  for (const char* press : {"retry", "cancel", "<close>"}) {
    // Only "retry" gives true; Cancel and closing the box both give false.
    Answer(seen, press);
    EXPECT_EQ(op.RetryCancel("CorvantaAdmin Update",
                             "This program is up-to-date\r\nPress RETRY to force update anyway"),
              std::string(press) == "retry")
        << press;
    EXPECT_EQ(seen.defaultButton, "Retry");
    EXPECT_EQ(seen.title, "CorvantaAdmin Update");
  }

  // The input box must be a QInputDialog prefilled with the default "4445"; the edited text is
  // returned, and Cancel gives nullopt.
  KitWhenModal([](QWidget* box) {
    auto* in = qobject_cast<QInputDialog*>(box);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->textValue(), QString("4445"));
    in->setTextValue("4446");
    KitClickBoxButton(box, "ok");
  });
  EXPECT_EQ(op.Input("Merchant", "Merchant ID", "4445"), std::optional<std::string>("4446"));
  Answer(seen, "cancel");
  EXPECT_EQ(op.Input("Merchant", "Merchant ID", "4445"), std::nullopt);
  // The box's text is the prompt label, not the title.
  EXPECT_EQ(seen.text, "Merchant ID");
}

// Runs `act` on the next message box once one is up over the input box.
void OnNextMessageBox(std::function<void(QWidget*)> act, int left = 500) {
  // Each try arms a fresh 10 ms single-shot timer and counts left down, so with the default of 500
  // it gives up after 501 tries without calling act; the box must be the active modal widget and
  // visible.
  QTimer::singleShot(10, [act = std::move(act), left]() mutable {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) {
      act(box);
    } else if (left > 0) {
      OnNextMessageBox(std::move(act), left - 1);
    }
  });
}

// A box with a rule refuses while the operator is still in it: typing stops
// at the column's length, OK with a refused text shows why and keeps the box
// open with the text.
TEST(QtOperator, InputWithARuleRefusesInTheBoxAndKeepsTheText) {
  QtOperator op;
  InputRule rule;
  // Typing 29 characters keeps the first 18: "Customer Service T".
  rule.maxLength = 18;
  // An empty string accepts the text; any other string is the refusal shown to the operator.
  rule.check = [](const std::string& t) {
    return t.find('<') != std::string::npos ? std::string("No angle brackets") : std::string();
  };
  std::string afterTyping, afterRefusal, refusal, refusalIcon;
  bool stayedOpen = false;
  KitWhenModal([&](QWidget* box) {
    auto* line = box->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    KitTypeKeys(line, "Customer Service Team Leaders");  // 29 characters
    afterTyping = line->text().toStdString();
    line->setText("<Team>");
    // The watcher is armed before OK is pressed because the refusal box opens inside that click,
    // and its loop would block the click until something answers it.
    OnNextMessageBox([&](QWidget* m) {
      refusal = KitBoxText(m);
      refusalIcon = KitBoxIcon(m);
      KitClickBoxButton(m, "ok");
    });
    KitClickBoxButton(box, "ok");
    // After the refusal is dismissed, the input box is still open and still holds "<Team>".
    stayedOpen = box->isVisible();
    afterRefusal = line->text().toStdString();
    line->setText("Team Leaders");
    // Enter with an accepted text answers the box, so InputChecked returns "Team Leaders".
    KitPressKey(line, "Enter");
  });
  auto got = op.InputChecked("Create a new User Group", "Group Name", "", rule);
  EXPECT_EQ(afterTyping, "Customer Service T");
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(afterRefusal, "<Team>");
  EXPECT_EQ(refusal, "No angle brackets");
  EXPECT_EQ(refusalIcon, "exclamation");
  EXPECT_EQ(got, std::optional<std::string>("Team Leaders"));
}

// The box after a scanned serial: the next serial typed into it (as the
// scanner types it, Enter included) neither answers it nor is lost; Enter
// with nothing typed and the mouse answer it.
TEST(QtOperator, ScanBoxIsNotAnsweredByTypedLetters) {
  QtOperator op;
  // Each "\n" sends the letters typed so far and then Enter, and each such line is recorded as a
  // scan; Enter or a click with nothing typed answers the box, and letters left without Enter, as
  // in "N" before Escape, are still kept.
  struct Case {
    std::string typed;  // keys typed into the box, "\n" for Enter
    std::string press;  // then: "Enter", "Escape" or a button
    bool defaultNo;
    bool answer;
    std::vector<std::string> scanned;
  } cases[] = {
      {"SN100002\n", "Enter", false, true, {"SN100002"}},
      {"SN100002\nNY\n", "b_no", false, false, {"SN100002", "NY"}},
      {"yes", "b_yes", true, true, {"yes"}},
      {"", "Enter", true, false, {}},
      {"N", "Escape", false, false, {"N"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " then " + c.press);
    bool openAfterTyping = false;
    std::string defaultButton;
    KitWhenModal([&](QWidget* box) {
      defaultButton = KitDefaultButton(box);
      // Keys go to the focused widget, or to the box itself when nothing has focus.
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
      std::string line;
      for (char ch : c.typed) {
        if (ch == '\n') {
          KitTypeKeys(target, line);
          KitPressKey(target, "Enter");
          line.clear();
        } else {
          line += ch;
        }
      }
      KitTypeKeys(target, line);
      // The box must still be open after all typing, so no typed letter, Y or N included, answered
      // it.
      openAfterTyping = box->isVisible();
      if (c.press == "Enter" || c.press == "Escape")
        KitPressKey(target, c.press);
      else
        box->findChild<QPushButton*>(QString::fromStdString(c.press))->click();
    });
    std::vector<std::string> scanned;
    // scanned is filled with every line the scanner typed, in order.
    const bool answer = op.ConfirmScan("Purchase Device", "Add S300", c.defaultNo, scanned);
    EXPECT_TRUE(openAfterTyping);
    EXPECT_EQ(defaultButton, c.defaultNo ? "No" : "Yes");
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(scanned, c.scanned);
  }
}

TEST(QtOperator, PickFileReturnsTheChosenPathOrNothing) {
  QtOperator op;
  QTemporaryDir dir;
  std::string want = dir.path().toStdString() + "/out.csv";
  KitWhenModal([&](QWidget* box) {
    auto* fd = qobject_cast<QFileDialog*>(box);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->windowTitle(), QString("Save Report"));
    // The Qt dialog is required instead of a native one, which the test could not drive.
    EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
    fd->selectFile(QString::fromStdString(want));
    // accept is invoked by name through the meta-object system, with the selected file as the
    // answer.
    QMetaObject::invokeMethod(fd, "accept");  // as the Save button does
  });
  EXPECT_EQ(op.PickFile("Save Report", dir.path().toStdString(), "*.csv", true),
            std::optional<std::string>(want));
  // Closing the folder box gives nullopt.
  KitWhenModal([](QWidget* box) { KitCloseBox(box); });
  EXPECT_EQ(op.PickFolder("Folder", dir.path().toStdString()), std::nullopt);
}

// A modal window of the program, filled and confirmed by control name.
struct AskAmount {
  kit::Window w{"AskAmt", "Amount", 300, 160};
  std::optional<Decimal> result;
  // releases counts Release events on the window itself, registered with an empty control name.
  int releases = 0;
  AskAmount() {
    w.AddTextBox("t_amt", {10, 10, 100, 22}, {.mask = "99999.99"});
    w.AddButton("b_ok", "OK", {60, 10, 80, 26});
    w.AddButton("b_cancel", "Cancel", {60, 100, 80, 26});
    // OK reads the amount and then releases the window, which ends the loop that Activate runs.
    w.On("b_ok", Action::Click, [this](const kit::Event&) {
      result = w.Get("t_amt", "Value").Number();
      w.Release();
    });
    w.On("b_cancel", Action::Click, [this](const kit::Event&) { w.Release(); });
    w.On("", Action::Release, [this](const kit::Event&) { ++releases; });
  }
};

TEST(KitModal, ActivateRunsUntilAHandlerReleasesTheWindow) {
  AskAmount a;
  std::string modalName;
  KitWhenModal([&](QWidget* box) {
    modalName = KitModalName(box);
    // The window and control names are written in other cases here and still found.
    KitFill("askamt", "t_amt", Value(Decimal::FromText("250.75")));
    KitClick("AskAmt", "B_OK");
  });
  a.w.Activate();
  EXPECT_EQ(modalName, "AskAmt");
  EXPECT_EQ(a.result, Decimal::FromText("250.75"));
  EXPECT_EQ(a.releases, 1);
  EXPECT_FALSE(a.w.IsActive());
  // Values stay readable after Release.
  EXPECT_EQ(a.w.Get("t_amt", "Value").Number(), Decimal::FromText("250.75"));  // still readable
}

TEST(KitModal, EscapeOrCloseBoxReleasesWithoutAResult) {
  AskAmount a;
  KitWhenModal([](QWidget* box) { KitCloseBox(box); });
  a.w.Activate();
  EXPECT_FALSE(a.result.has_value());
  EXPECT_EQ(a.releases, 1);
}

TEST(KitModal, InitHandlerMayReleaseAtOnce) {
  AskAmount a;
  // The Init handler releases the window before any loop starts, and the Release event still fires
  // once.
  a.w.On("", Action::Init, [&](const kit::Event&) { a.w.Release(); });
  a.w.Activate();  // returns without running a loop
  EXPECT_EQ(a.releases, 1);
}

// A fault inside a handler that Qt called cannot cross Qt: it comes out of
// the modal window's Activate (and of KitClick) in the program's own code.
TEST(KitModal, ExceptionFromAHandlerComesOutOfActivate) {
  AskAmount a;
  // ProgramExit carries the exit code 3 that the catch checks.
  a.w.On("b_cancel", Action::Click,
         [](const kit::Event&) { throw ProgramExit("operator chose Quit", 3); });
  KitWhenModal([](QWidget*) { KitClick("AskAmt", "b_cancel"); });
  try {
    a.w.Activate();
    ADD_FAILURE() << "no exception";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  // The modal window is gone once the exception leaves Activate, and no event from it is still
  // pending.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NO_THROW(KitPump());  // nothing left pending
}

TEST(KitModal, KitClickRethrowsWhatTheButtonsHandlerThrew) {
  kit::Window w("Plain", "Plain", 200, 100, kit::WindowType::Child);
  w.AddButton("b_go", "Go", {});
  int runs = 0;
  w.On("b_go", Action::Click, [&](const kit::Event&) {
    ++runs;
    throw std::runtime_error("save failed");
  });
  EXPECT_THROW(KitClick("Plain", "b_go"), std::runtime_error);
  EXPECT_NO_THROW(KitPump());  // nothing left pending
  EXPECT_THROW(KitClick("Plain", "b_go"), std::runtime_error);
  // The handler ran on both clicks, so the first exception left the button working.
  EXPECT_EQ(runs, 2);
}

}  // namespace

// Real message and input boxes and modal windows, answered from inside their
// own event loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>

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

void Answer(Seen& seen, const std::string& button) {
  KitWhenModal([&seen, button](QWidget* box) {
    ASSERT_NE(box, nullptr) << "no box appeared";
    seen = {box->windowTitle().toStdString(), KitBoxText(box), KitBoxIcon(box),
            KitDefaultButton(box), box->parentWidget() && box->parentWidget() == KitMainWidget()};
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
  for (auto& c : cases) {
    Seen seen;
    Answer(seen, c.press);
    bool got = op.YesNo("Turn on task processing?", "Delete\r\nthe file?", c.defaultNo);
    EXPECT_EQ(got, c.want) << c.press;
    EXPECT_EQ(seen.defaultButton, c.wantDefault);
    EXPECT_EQ(seen.title, "Turn on task processing?");
    EXPECT_EQ(seen.text, "Delete\nthe file?");
    EXPECT_EQ(seen.icon, "question");
  }
}

TEST(QtOperator, MessageIconsTitleAndPlacementOverMain) {
  QtOperator op;
  kit::Window main("Main", "Main", 900, 600, kit::WindowType::Main);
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
  EXPECT_FALSE(op.OkCancel("Turn on task processing?", "This computer will start"));
  EXPECT_EQ(seen.defaultButton, "OK");
  Answer(seen, "ok");
  EXPECT_TRUE(op.OkCancel("t", "x"));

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
  EXPECT_EQ(seen.text, "Merchant ID");
}

TEST(QtOperator, PickFileReturnsTheChosenPathOrNothing) {
  QtOperator op;
  QTemporaryDir dir;
  std::string want = dir.path().toStdString() + "/out.csv";
  KitWhenModal([&](QWidget* box) {
    auto* fd = qobject_cast<QFileDialog*>(box);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->windowTitle(), QString("Save Report"));
    EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
    fd->selectFile(QString::fromStdString(want));
    QMetaObject::invokeMethod(fd, "accept");  // as the Save button does
  });
  EXPECT_EQ(op.PickFile("Save Report", dir.path().toStdString(), "*.csv", true),
            std::optional<std::string>(want));
  KitWhenModal([](QWidget* box) { KitCloseBox(box); });
  EXPECT_EQ(op.PickFolder("Folder", dir.path().toStdString()), std::nullopt);
}

// A modal window of the program, filled and confirmed by control name.
struct AskAmount {
  kit::Window w{"AskAmt", "Amount", 300, 160};
  std::optional<Decimal> result;
  int releases = 0;
  AskAmount() {
    w.AddTextBox("t_amt", {10, 10, 100, 22}, {.mask = "99999.99"});
    w.AddButton("b_ok", "OK", {60, 10, 80, 26});
    w.AddButton("b_cancel", "Cancel", {60, 100, 80, 26});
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
    KitFill("askamt", "t_amt", Value(Decimal::FromText("250.75")));
    KitClick("AskAmt", "B_OK");
  });
  a.w.Activate();
  EXPECT_EQ(modalName, "AskAmt");
  EXPECT_EQ(a.result, Decimal::FromText("250.75"));
  EXPECT_EQ(a.releases, 1);
  EXPECT_FALSE(a.w.IsActive());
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
  a.w.On("", Action::Init, [&](const kit::Event&) { a.w.Release(); });
  a.w.Activate();  // returns without running a loop
  EXPECT_EQ(a.releases, 1);
}

// A fault inside a handler that Qt called cannot cross Qt: it comes out of
// the modal window's Activate (and of KitClick) in the program's own code.
TEST(KitModal, ExceptionFromAHandlerComesOutOfActivate) {
  AskAmount a;
  a.w.On("b_cancel", Action::Click,
         [](const kit::Event&) { throw ProgramExit("operator chose Quit", 3); });
  KitWhenModal([](QWidget*) { KitClick("AskAmt", "b_cancel"); });
  try {
    a.w.Activate();
    ADD_FAILURE() << "no exception";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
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
  EXPECT_EQ(runs, 2);
}

}  // namespace

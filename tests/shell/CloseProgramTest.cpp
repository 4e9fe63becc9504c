// Closing the program while the merchant window shows a merchant whose
// save the rules refuse: the real main window and the real merchant window,
// offscreen. The merchant window's close saves and shows a box, and its
// owner drops it soon after, while the program is still closing.
#include <QWidget>

#include "MainFixture.h"
#include "merchedit/MerchEdit.h"
#include "ui/KitTest.h"

namespace {

class CloseProgramTest : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db->Exec("INSERT INTO `" + db->Company() + "`.dealer (id, Name) VALUES (42, 'North Sales')");
    db->Exec("INSERT INTO `" + db->Company() +
             "`.merchant (MerchID, Name, Status, Dealer, Tel, BankInst, BankTransit, BankAcct, "
             "Cargo) VALUES ('M0000001', 'Corner Shop', 'A', 42, '416-555-0101', '0012', '12345', "
             "'1234567', 'PayType=1&')");
  }
  void TearDown() override {
    if (kit::Window* w = KitFindWindow(MERCHEDITWINDOW)) w->Release();
    for (int i = 0; i < 5; ++i) KitPump();
    MainFixture::TearDown();
  }

  // The merchant shown with a bank institution the rules refuse.
  kit::Window& RefusedMerchant() {
    MERCHEDIT("M0000001");
    kit::Window* w = KitFindWindow(MERCHEDITWINDOW);
    if (!w) throw std::runtime_error("no merchant window");
    KitFill(MERCHEDITWINDOW, "T_Tel", Value("416-555-0199"));
    KitFill(MERCHEDITWINDOW, "T_BankInst", Value("12"));  // 3 digits are taken now
    op->shown.clear();
    return *w;
  }
  std::string Stored(const std::string& column) {
    return db->Scalar("SELECT " + column + " FROM `" + db->Company() +
                      "`.merchant WHERE MerchID = 'M0000001'");
  }
  static void CloseTheProgram(kit::Window& main) {
    ASSERT_FALSE(main.MenuItemsByCaption("Close the Program").empty());
    EXPECT_TRUE(main.FireMenu(main.MenuItemsByCaption("Close the Program").front()));
    for (int i = 0; i < 5; ++i) KitPump();
  }
};

TEST_F(CloseProgramTest, ARefusedSaveKeepsTheProgramOpenUntilTheMerchantIsCorrected) {
  kit::Window& main = Up();
  kit::Window& merch = RefusedMerchant();
  CloseTheProgram(main);
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Invalid Institution Number on Bank Account"});
  EXPECT_TRUE(main.IsActive());
  EXPECT_FALSE(MAINSHUTTINGDOWN());
  EXPECT_TRUE(merch.IsActive());
  EXPECT_EQ(MERCHEDSHOWN(), "M0000001");
  EXPECT_EQ(Stored("Tel"), "416-555-0101");

  // Corrected, the merchant is saved (after the operator's OK) and the
  // program closes in order.
  KitFill(MERCHEDITWINDOW, "T_BankInst", Value("0012"));
  op->shown.clear();
  op->Answer("ok");
  CloseTheProgram(main);
  EXPECT_TRUE(main.IsReleased());
  EXPECT_TRUE(MAINSHUTTINGDOWN());
  EXPECT_EQ(KitFindWindow(MERCHEDITWINDOW), nullptr);
  EXPECT_EQ(Stored("Tel"), "416-555-0199");
  EXPECT_TRUE(op->answers.empty());
}

// The main window's own close box asks the same.
TEST_F(CloseProgramTest, TheMainWindowsCloseBoxAsksTheMerchantWindowFirst) {
  kit::Window& main = Up();
  RefusedMerchant();
  main.Widget()->close();
  for (int i = 0; i < 5; ++i) KitPump();
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Invalid Institution Number on Bank Account"});
  EXPECT_TRUE(main.IsActive());
  EXPECT_EQ(MERCHEDSHOWN(), "M0000001");
}

// An end that cannot wait for the operator (a fatal fault, a logout) still
// goes through the merchant's save and its box, then ends without a crash;
// the refused merchant is not written.
TEST_F(CloseProgramTest, AnEarlyEndWithARefusedSaveShowsTheBoxAndEnds) {
  Up();
  RefusedMerchant();
  try {
    MAINEXITEARLY(3, "Fatal");
    ADD_FAILURE() << "MAINEXITEARLY returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  for (int i = 0; i < 5; ++i) KitPump();
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Invalid Institution Number on Bank Account"});
  EXPECT_TRUE(MAINWINDOW()->IsReleased());
  EXPECT_EQ(KitFindWindow(MERCHEDITWINDOW), nullptr);
  EXPECT_EQ(Stored("Tel"), "416-555-0101");
}

}  // namespace

// Every caption of the shell's windows shows whole at the window's size:
// labels, buttons, check boxes, the shown entry of a combo box and the grid
// headers (KitCutCaptions). The pictures stay in test-output.
#include <gtest/gtest.h>

#include <QWidget>

#include "MainFixture.h"
#include "shell/CompanySetup.h"
#include "support/TestFiles.h"
#include "support/TestUser.h"
#include "ui/KitTest.h"

namespace {

std::string Picture(const std::string& name) {
  return (TESTOUTPUTDIR() / (name + ".png")).string();
}

class SetupCaptions : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SIGNINTESTUSER("ADMIN", "S");
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
  }
  void TearDown() override {
    SIGNOUTTESTUSER();
    DbFixture::TearDown();
  }
};

// "Company Settings", page by page ("Transit Number" and "Account Number"
// on the Bank Account page were cut).
TEST_F(SetupCaptions, EveryPageOfCompanySettingsShowsItsCaptionsWhole) {
  bool seen = false;
  KitWhenModal([&](QWidget* modal) {
    kit::Window* w = KitFindWindow("Setup");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(modal, nullptr);
    for (int page = 1; page <= 5; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      KitFill("Setup", "tab_1", Value(page));
      EXPECT_EQ(KitCutCaptions(*w), std::vector<std::string>{});
      KitScreenshot(w->Widget(), Picture("company-settings-" + std::to_string(page)));
    }
    seen = true;
    w->Release();
  });
  SETUP();
  EXPECT_TRUE(seen);
}

class MainCaptions : public MainFixture {};

// The main window, and its two grids after a resize ("Assigned to" was cut
// at the task grid's right edge).
TEST_F(MainCaptions, TheMainWindowShowsItsCaptionsAndColumnsWhole) {
  kit::Window& w = Up();
  EXPECT_EQ(KitCutCaptions(w), std::vector<std::string>{});
  KitScreenshot(w.Widget(), Picture("main-window"));
  for (const kit::Rect& g : {kit::Rect{100, 100, 1200, 760}, kit::Rect{100, 100, 700, 604}}) {
    SCOPED_TRACE(g.width);
    w.SetGeometry(g);
    MAINSIZE();
    EXPECT_EQ(KitCutCaptions(w), std::vector<std::string>{});
    EXPECT_EQ(w.GridOf("G_Task").ColumnWidth(5), 100);
    EXPECT_EQ(w.GridOf("grid_1").ColumnWidth(4), 60);
  }
}

}  // namespace

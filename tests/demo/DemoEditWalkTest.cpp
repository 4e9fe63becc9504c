// The edit windows worked as an operator works them on the demo company:
// a merchant or dealer changed, added, searched and left, a terminal and a
// task acted on, the settings changed and opened again. What the operator
// sees is checked (boxes, overlapping controls) and what comes back is what
// was saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DemoFixture.h"
#include "common/Date.h"
#include "data/SQLFunc.h"
#include "dealers/DealerEdit.h"
#include "merchedit/MerchEdit.h"
#include "shell/CompanySetup.h"
#include "terminals/TermList.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "workflow/TaskMgr.h"

namespace {

class DemoEditWalkTest : public DemoFixture {
 protected:
  void TearDown() override {
    if (kit::Window* w = KitFindWindow(MERCHEDITWINDOW)) w->Release();
    for (int i = 0; i < 5; ++i) KitPump();
    DemoFixture::TearDown();
  }
  static std::string Checksum(const std::string& table) {
    const Array rows = SQLGETLIST("CHECKSUM TABLE " + table);
    return rows.empty() ? "" : rows[0].Arr()[1].Number().ToString();
  }
  std::string Told() const {
    std::string text;
    for (const auto& s : op->shown) text += s.title + ": " + s.text + " [" + s.answer + "]\n";
    return text;
  }
  // Where the pictures of the walk are kept (test-output/demo).
  static std::string Shot(const std::string& name) {
    const std::filesystem::path dir = TESTOUTPUTDIR() / "demo";
    std::filesystem::create_directories(dir);
    return (dir / ("walk-" + name + ".png")).string();
  }
};

TEST_F(DemoEditWalkTest, TheMidTidPageOfAnApplicationKeepsItsControlsApart) {
  // An application has no merchant number yet: "Start PAPI App" shows beside
  // the expected volume.
  MERCHEDIT("CV000031");
  ASSERT_EQ(MERCHEDSHOWN(), "CV000031");
  KitFill(MERCHEDITWINDOW, "tab_1", Value(4));
  kit::Window* w = KitFindWindow(MERCHEDITWINDOW);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE((*w)["b_StartPAPI"].Visible());
  KitScreenshot(w->Widget(), Shot("merch-midtid-application"));
  EXPECT_EQ(KitMisplaced(*w), std::vector<std::string>{});
  EXPECT_TRUE(MERCHEDEXIT());
}

}  // namespace

// Pictures of the merchant window with a merchant open on each page, kept
// as test output (drawn by a real X server under Xvfb, see CMakeLists.txt).
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <set>

#include "merchedit/MerchEditFixture.h"
#include "support/TestFiles.h"

namespace {

class MerchEditScreens : public MerchEditFixture {};

TEST_F(MerchEditScreens, EachPageWithAMerchantOpen) {
  MERCHEDIT("ACT00001");
  kit::Window& w = Win();
  const char* names[] = {"info",  "billing", "charges", "midtid",   "misc",   "notes",
                         "inventory", "files", "gateway", "boarding", "history"};
  for (int page = 1; page <= 11; ++page) {
    Page(page);
    if (page == 4) KitClick(MERCHEDITWINDOW, "b_QuickVol");
    for (int i = 0; i < 3; ++i) KitPump();
    const QPixmap shot = w.Widget()->grab();
    const auto file = TESTOUTPUTDIR() / (std::string("merchedit_") + names[page - 1] + ".png");
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()))) << file;
    // The page is drawn: not one flat colour, and the size of the window.
    const QImage img = shot.toImage();
    EXPECT_GE(img.width(), 900);
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 5)
      for (int x = 0; x < img.width(); x += 5) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << names[page - 1];
  }
  EXPECT_EQ(MERCHEDSHOWN(), "ACT00001");
}

}  // namespace

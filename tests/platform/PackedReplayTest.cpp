// The replay of a long document whose finished pages the recording packed
// draws every page exactly as the same document kept unpacked.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "common/Printer.h"
#include "platform/QtPrinter.h"

namespace {

void DrawLongReport(Printer& p) {
  p.DefineFont("MonoFont", "DejaVu Sans Mono", 9);
  p.DefineFont("ItalFont", "Arial", 9, FontStyle::Italic);
  ASSERT_TRUE(p.StartDoc("Long report"));
  for (int page = 1; page <= 12; ++page) {
    p.StartPage();
    p.Text(13, 200, "BILLING REPORT", "ItalFont", PrintAlign::Right);
    for (int row = 0; row < 8; ++row) {
      // Rows step 3.5 from 20, so row 7 is at 44.5. A line is drawn under rows 0, 3 and 6.
      const double r = 20 + 3.5 * row;
      p.Text(r, 22.5, "M" + std::to_string(page * 100 + row), "MonoFont");
      p.Text(r, 122.5, std::to_string(row * 37 + page) + ".50", "MonoFont", PrintAlign::Right);
      if (row % 3 == 0) p.Line(r + 2.25, 174.5, r + 2.25, 182.5, 0.25);
    }
  }
  ASSERT_TRUE(p.EndDoc());
}

QImage Replayed(const PrintRecording& rec, int page) {
  QImage image(850, 1100, QImage::Format_RGB32);  // Letter at 100 dpi
  image.setDotsPerMeterX(3937);
  image.setDotsPerMeterY(3937);
  image.fill(Qt::white);
  QPainter painter(&image);
  PRINTREPLAYPAGE(painter, rec, page);
  painter.end();
  return image;
}

TEST(PackedReplayTest, APackedPageIsDrawnAsTheSamePageUnpacked) {
  auto plain = std::make_shared<PrintRecording>();
  // The threshold is far above anything this report records, so this recording keeps every page
  // unpacked.
  plain->packAfter = 1u << 30;
  auto packed = std::make_shared<PrintRecording>();
  // With a low threshold, finished pages get packed. The assertion below requires at least 10
  // packed entries for the 12 pages.
  packed->packAfter = 30;
  {
    RecordingPrinter a(plain), b(packed);
    DrawLongReport(a);
    DrawLongReport(b);
  }
  ASSERT_GE(packed->packed.size(), 10u);
  for (int page : {1, 6, 11, 12}) {
    const QImage want = Replayed(*plain, page), got = Replayed(*packed, page);
    EXPECT_TRUE(got == want) << "page " << page;
    // This fails if a replay draws nothing, or draws the same image for every page, which would
    // let the equality above pass trivially.
    EXPECT_FALSE(want == Replayed(*plain, page == 1 ? 2 : 1)) << "pages differ";
  }
}

}  // namespace

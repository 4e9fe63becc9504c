// A long document's finished pages are packed in the recording: what a test,
// the replay or the preview reads back is every item exactly as drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/Printer.h"

namespace {

// Every field of an item, so two recordings compare whole.
std::string PackedDescribe(const PrintItem& i) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "%d %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %u %d",
                static_cast<int>(i.kind), i.page, i.row, i.col, i.row2, i.col2, i.height, i.width,
                i.pen, i.font.points, static_cast<unsigned>(i.font.style),
                static_cast<int>(i.align));
  return std::string(numbers) + "|" + i.text + "|" + i.fontName + "|" + i.font.face;
}

std::vector<std::string> PackedAll(const PrintRecording& r) {
  std::vector<std::string> out;
  r.ForEach([&](const PrintItem& i) { out.push_back(PackedDescribe(i)); });
  return out;
}

// A report of `pages` pages: texts in defined and undefined fonts, blank
// and accented texts, negative zero and tiny positions, a line a page.
void PackedDraw(Printer& p, int pages) {
  p.DefineFont("MonoFont", "QuickType Mono", 9);
  p.DefineFont("TitleFont", "Arial", 14, FontStyle::Bold | FontStyle::Underline);
  ASSERT_TRUE(p.StartDoc("Long report"));
  for (int page = 1; page <= pages; ++page) {
    p.StartPage();
    p.Text(15, 110, "Page " + std::to_string(page), "TitleFont", PrintAlign::Center);
    for (int row = 0; row < 5; ++row) {
      const double r = 36 + 3.5 * row;
      p.Text(r, 22.5, "M" + std::to_string(page * 100 + row), "MonoFont");
      p.Text(r, 42.5, row % 2 ? "Café Élan, a name long enough for the heap" : "", "MonoFont");
      p.Text(r, 122.5, "1,234.5" + std::to_string(row), "NoSuchFont", PrintAlign::Right);
      p.Text(-0.0, 1e-300, "edge", "MonoFont");
    }
    p.Line(40.25, 174.5, 40.25, 182.5, 0.3);
    if (page % 3 == 0) p.EndPage();  // an ended page, and pages opened by drawing
  }
  ASSERT_TRUE(p.EndDoc());
}

TEST(PrintRecordingTest, PackedPagesReadBackAsDrawn) {
  auto plain = std::make_shared<PrintRecording>();
  plain->packAfter = 1u << 30;
  auto packed = std::make_shared<PrintRecording>();
  packed->packAfter = 40;  // a few pages at a time
  {
    RecordingPrinter a(plain), b(packed);
    PackedDraw(a, 30);
    PackedDraw(b, 30);
  }
  ASSERT_TRUE(plain->packed.empty());
  ASSERT_GT(packed->packed.size(), 20u);
  EXPECT_LT(packed->items.size(), plain->items.size());
  EXPECT_EQ(packed->pages, 30);

  EXPECT_EQ(PackedAll(*packed), PackedAll(*plain));
  for (int page = 1; page <= 30; ++page) {
    std::vector<std::string> a, b;
    for (const PrintItem& i : plain->OnPage(page)) a.push_back(PackedDescribe(i));
    for (const PrintItem& i : packed->OnPage(page)) b.push_back(PackedDescribe(i));
    EXPECT_EQ(b, a) << "page " << page;
    EXPECT_EQ(packed->Texts(page).size(), plain->Texts(page).size()) << "page " << page;
  }
  EXPECT_EQ(packed->Texts().size(), plain->Texts().size());
  for (const PrintItem& i : packed->OnPage(1)) {  // -0.0 stays negative zero
    if (i.text == "edge") {
      EXPECT_TRUE(std::signbit(i.row));
    }
  }

  // A new document starts empty, packed pages included.
  RecordingPrinter b(packed);
  ASSERT_TRUE(b.StartDoc("Next"));
  EXPECT_TRUE(packed->packed.empty());
  EXPECT_TRUE(packed->items.empty());
}

}  // namespace

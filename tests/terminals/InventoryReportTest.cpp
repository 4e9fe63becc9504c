// The inventory status report through the recording printer.
#include <gtest/gtest.h>

#include <map>

#include "common/Globals.h"
#include "common/Printer.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "terminals/InventoryReport.h"

namespace {

class InventoryReport : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    sink = std::make_shared<PrintRecording>();
    SETPRINTERFACTORY([this] {
      return std::make_unique<RecordingPrinter>(sink, std::vector<std::string>{"Recorder", "Lab"},
                                                defaultPrinter);
    });
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    DbFixture::TearDown();
  }
  void Add(const std::string& serial, const std::string& type, const std::string& status,
           const std::string& location) {
    db->Exec("INSERT INTO Device (Serial, Type, Status, Location) VALUES ('" + serial + "','" +
             type + "','" + status + "','" + location + "')");
  }
  // Text drawn at (row, col) on a page, "" when none.
  std::string At(double row, double col, int page = 1) const {
    for (const auto& t : sink->Texts(page))
      if (std::abs(t.row - row) < 0.01 && std::abs(t.col - col) < 0.01) return t.text;
    return "";
  }
  const PrintItem* Find(const std::string& text) const { return sink->FindText(text); }

  std::shared_ptr<PrintRecording> sink;
  std::string defaultPrinter = "Recorder";
};

// The report of the figures drawn on a recording printer (null when the
// printer would not start), dated March 5, 2026, without a logo.
std::shared_ptr<PrintRecording> Drawn(const InvStatusFigures& f) {
  auto sink = std::make_shared<PrintRecording>();
  RecordingPrinter p(sink);
  if (!p.SelectPrinter("DEFAULT") || !p.StartDoc() || !p.StartPage()) return nullptr;
  INVSTATUSDRAW(p, f, Date::FromYMD(2026, 3, 5), "/nonexistent/PrintLogo.bmp");
  p.EndDoc();
  return sink;
}

}  // namespace

TEST_F(InventoryReport, CountsTotalsAndStockListing) {
  Add("S1", "S300", "STOK", "Stockroom");
  Add("S2", "S300", "STOK", "Stockroom");
  Add("S3", "S300", "DEPR", "M0000001");
  Add("S4", "S300", "DEPS", "M0000002");
  Add("S5", "S300", "EXPT", "M0000002");
  Add("S6", "S300", "ZZZZ", "M0000002");  // an unexpected code
  Add("P1", "SP30", "STOK", "Old Room");  // an area no longer listed
  Add("P2", "SP30", "RDEP", "TASQ");
  Add("P3", "SP30", "dest", "Stockroom");  // codes compare in upper case
  Add("I1", "i3070", "stok", "stockroom");
  SETTSAVEINI("Program", "Report Printer", Value("Lab"));
  INVSTATUSREP();
  ASSERT_TRUE(sink->ended);
  EXPECT_EQ(sink->printerName, "Lab");
  EXPECT_TRUE(sink->preview);
  EXPECT_EQ(sink->setup.paper, PaperSize::Letter);
  EXPECT_EQ(sink->setup.quality, PrintQuality::Draft);
  EXPECT_TRUE(sink->setup.monochrome);
  EXPECT_EQ(At(15, 130), "INVENTORY STATUS REPORT");
  EXPECT_EQ(At(20, 130), "December 14, 2026");
  EXPECT_EQ(Find("INVENTORY STATUS REPORT")->align, PrintAlign::Center);
  const char* heads[] = {"Stock", "Rental", "Sold", "Swap", "RMA", "De-Act", "Destroy", "Other",
                         "Total"};
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(At(30, 40 + 20 * c), heads[c]);
    EXPECT_EQ(Find(heads[c])->align, PrintAlign::Right);
  }
  // One line per type, 4 mm apart from 37; zero counters are blank.
  struct Line {
    double row;
    const char* type;
    std::map<double, std::string> counts;
  };
  const Line lines[] = {
      {37, "i3070", {{40, "1"}, {200, "1"}}},
      {41, "S300", {{40, "2"}, {60, "1"}, {80, "1"}, {180, "2"}, {200, "6"}}},
      {45, "SP30", {{40, "1"}, {120, "1"}, {160, "1"}, {200, "3"}}},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.type);
    EXPECT_EQ(At(l.row, 10), l.type);
    for (int c = 0; c < 9; ++c) {
      double x = 40 + 20 * c;
      auto it = l.counts.find(x);
      EXPECT_EQ(At(l.row, x), it == l.counts.end() ? "" : it->second) << x;
    }
  }
  EXPECT_EQ(At(51, 10), "TOTALS");
  const char* totals[] = {"4", "1", "1", "0", "1", "0", "1", "2", "10"};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(At(51, 40 + 20 * c), totals[c]);
  // The listed areas only, in the setting's order; types in order.
  EXPECT_EQ(At(63, 10), "Location: Stockroom - 3 devices");
  EXPECT_EQ(At(67, 15), "i3070 Qty: 1");
  EXPECT_EQ(At(71, 20), "I1");
  EXPECT_EQ(At(75, 15), "S300 Qty: 2");
  EXPECT_EQ(At(79, 20), "S1");
  EXPECT_EQ(At(79, 50), "S2");
  EXPECT_EQ(At(85, 10), "Location: Ship/Recv - nothing at this location");
  EXPECT_EQ(Find("P1"), nullptr);
  EXPECT_EQ(op->status, (std::vector<std::string>{"Collecting Device Status...",
                                                  "Listing In-Stock devices ...", ""}));
}

// Serials per row by the longest serial, and a new page continuing at 15 mm.
TEST(InventoryReportDraw, SerialColumnsAndPageBreaks) {
  InvStatusFigures f;
  f.lines.push_back({"S300", {}});
  InvStockArea area{"Stockroom", {}};
  InvStockType sixteen{"S300", {}};
  for (int i = 0; i < 7; ++i) sixteen.serials.push_back("SERIAL0000000" + std::to_string(100 + i));
  area.types.push_back(sixteen);
  InvStockType many{"SP30", {}};
  for (int i = 0; i < 400; ++i) many.serials.push_back("N" + std::to_string(1000 + i));
  area.types.push_back(many);
  f.areas.push_back(area);
  const auto sink = Drawn(f);
  ASSERT_NE(sink, nullptr);
  EXPECT_NE(sink->FindText("March 5, 2026"), nullptr);
  // 16 characters: five to a row at 20, 56, 92, 128 and 164.
  std::vector<double> xs;
  double firstRow = sink->FindText("SERIAL0000000100")->row;
  for (const auto& t : sink->Texts())
    if (t.text.rfind("SERIAL", 0) == 0 && t.row == firstRow) xs.push_back(t.col);
  EXPECT_EQ(xs, (std::vector<double>{20, 56, 92, 128, 164}));
  EXPECT_EQ(sink->FindText("SERIAL0000000105")->row, firstRow + 4);
  EXPECT_EQ(sink->FindText("SERIAL0000000105")->col, 20);
  // Short serials: six to a row, 30 mm apart; nothing below 260 mm; the rest
  // goes on from 15 mm on the next page.
  EXPECT_EQ(sink->FindText("N1001")->col, 50);
  EXPECT_EQ(sink->FindText("N1005")->col, 170);
  EXPECT_GE(sink->pages, 2);
  for (const auto& t : sink->Texts()) EXPECT_LE(t.row, 260) << t.text;
  auto page2 = sink->Texts(2);
  ASSERT_FALSE(page2.empty());
  EXPECT_EQ(page2.front().row, 15);
  EXPECT_EQ(page2.front().col, 20);
  EXPECT_NE(sink->FindText("N1399"), nullptr);
}

// The width of a serial is its length in characters: six 14-character serials
// share a row even when one of them has a letter of two bytes.
TEST(InventoryReportDraw, SerialWidthIsCountedInCharacters) {
  InvStatusFigures f;
  f.lines.push_back({"S300", {}});
  InvStockType type{"S300", {}};
  for (int i = 0; i < 5; ++i) type.serials.push_back("SERIAL000000" + std::to_string(10 + i));
  type.serials.push_back("SERIAL\xC3\x89" "0000015");  // "SERIALÉ0000015": 14 characters, 15 bytes
  f.areas.push_back({"Stockroom", {type}});
  const auto sink = Drawn(f);
  ASSERT_NE(sink, nullptr);
  const PrintItem* first = sink->FindText("SERIAL00000010");
  const PrintItem* last = sink->FindText(type.serials.back());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->row, first->row);
  EXPECT_EQ(last->col, 170);
}

TEST_F(InventoryReport, PrinterErrorIsReported) {
  defaultPrinter = "";  // a workstation without a default printer
  INVSTATUSREP();
  EXPECT_TRUE(op->Saw("Print system error"));
  EXPECT_FALSE(sink->started);
}

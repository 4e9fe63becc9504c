/*
 * Tests the MCC code list from parsing through picking. MCCPARSE turns text lines into a tree of
 * division, major-group, group and code items placed after four favourites. LOADMCCS reads
 * MCC.txt, asks the operator about each unrecognised line and writes the kept lines to
 * MCCOutList.txt. MCCSELECTOR opens a modal tree picker, which these tests drive through the Kit
 * helpers, and returns the chosen code or an empty string. The last test checks that MCCINSTALL
 * registers the menu key.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "merchants/MCCSelect.h"
#include "shell/MainMenu.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/KitTest.h"

namespace {

// Division lines get ids by order (D1, D2). A two-digit major group is scaled by 100, so "07"
// becomes M700 and "58" becomes M5800. A three-digit group is scaled by 10, so "074" becomes G740.
// A four-digit code keeps its value, so "0742" becomes C742. "580" shares the number 5800 with its
// major group, and the G and M prefixes keep the two ids apart.
const std::vector<std::string> kSample = {"DIVISION A. Agriculture",
                                          "07 Agricultural Services",
                                          "074 Veterinary",
                                          "0742 Veterinary Services",
                                          "DIVISION G. Retail",
                                          "58 Eating and Drinking",
                                          "580 Odd group",
                                          "581 Eating Places",
                                          "5812 Eating Places, Restaurants",
                                          "599 Miscellaneous Retail",
                                          "5999 Miscellaneous Retail Stores"};

// Returns the first item whose id matches, or nullptr so the caller can assert before
// dereferencing.
const MCCItem* ById(const MCCList& l, const std::string& id) {
  auto it =
      std::find_if(l.items.begin(), l.items.end(), [&](const MCCItem& i) { return i.id == id; });
  return it == l.items.end() ? nullptr : &*it;
}

}  // namespace

TEST(MCCParse, LevelsParentsAndNumbers) {
  MCCList l = MCCPARSE(kSample, nullptr);
  // Each sample line gives exactly one item, and the four favourites come before all of them.
  ASSERT_EQ(l.items.size(), 4u + kSample.size());
  // The favourites are numbered from 10001 in order, so the fourth one, 5411, gets 10004.
  EXPECT_EQ(l.items[0].text, "5812 Restaurant");
  EXPECT_EQ(l.items[3].text, "5411 Grocery");
  EXPECT_EQ(l.items[3].number, 10004);
  struct Case {
    const char* id;
    const char* parent;
    int number;
  };
  const Case cases[] = {
      {"D1", "", 1},
      {"M700", "D1", 700},
      {"G740", "M700", 740},
      {"C742", "G740", 742},
      {"D2", "", 2},
      {"M5800", "D2", 5800},
      {"G5800", "M5800", 5800},
      {"G5810", "M5800", 5810},
      {"C5812", "G5810", 5812},
      {"G5990", "M5800", 5990},
      {"C5999", "G5990", 5999},
  };
  for (const auto& c : cases) {
    const MCCItem* i = ById(l, c.id);
    ASSERT_NE(i, nullptr) << c.id;
    EXPECT_EQ(i->parent, c.parent) << c.id;
    EXPECT_EQ(i->number, c.number) << c.id;
  }
  // No sample line is unrecognised, so every line is kept in its original order.
  EXPECT_EQ(l.accepted, kSample);
}

TEST(MCCParse, RepeatedLinesGetTheirOwnIdsAndLinesAreCutAndTrimmed) {
  std::string longLine = "5812 " + std::string(120, 'x');
  // The blank line yields no item, so five input lines give four items plus the four favourites,
  // eight in all.
  MCCList l = MCCPARSE({"  581 Eating  ", "", "5812 A", "5812 A", longLine}, nullptr);
  ASSERT_EQ(l.items.size(), 8u);
  EXPECT_EQ(l.items[4].text, "581 Eating");
  EXPECT_EQ(l.items[4].parent, "");   // no major group before it: at the root
  EXPECT_EQ(l.items[5].id, "C5812");  // the favourite 5812 is F10001
  // Each repeat of the same code line gets a "#n" suffix counted from 2, so every id stays unique.
  EXPECT_EQ(l.items[6].id, "C5812#2");
  EXPECT_EQ(l.items[7].id, "C5812#3");
  EXPECT_EQ(l.items[7].text.size(), 100u);
  // Only a four-digit code line yields a code. Group and division lines yield an empty string.
  EXPECT_EQ(MCCCODEOF("5812 A"), "5812");
  EXPECT_EQ(MCCCODEOF("581 Eating"), "");
  EXPECT_EQ(MCCCODEOF("DIVISION G"), "");
}

class MCCFileTest : public DbFixture {
 protected:
  void WriteList(const std::string& text) {
    ASSERT_TRUE(MEMOWRIT(CPROGRAMFOLDER + "MCC.txt", text));
  }
  std::string OutList() const { return MEMOREAD(CPROGRAMFOLDER + "MCCOutList.txt"); }
};

TEST_F(MCCFileTest, UnknownLineSkippedOnNoAndStopsOnYes) {
  WriteList(
      "DIVISION A\r\n58 Eating\r\nBOGUS line one\r\n581 Places\r\nWHATEVER now\r\n5812 Food\r\n");
  // Answers are used in order: "no" skips BOGUS and reading goes on, then "yes" at WHATEVER stops
  // the load.
  op->Answer("no");
  op->Answer("yes");
  MCCList l = LOADMCCS();
  EXPECT_TRUE(l.stopped);
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_NE(op->shown[0].text.find("BOGUS line one"), std::string::npos);
  EXPECT_NE(op->shown[1].text.find("WHATEVER now"), std::string::npos);
  EXPECT_EQ(l.items.size(), 7u);  // 4 favourites + 3 lines before the stop
  // The output file holds only the kept lines, each ending in CRLF.
  EXPECT_EQ(OutList(), "DIVISION A\r\n58 Eating\r\n581 Places\r\n");
}

TEST_F(MCCFileTest, MissingFileGivesFavouritesAndEmptyOutList) {
  // A missing MCC.txt still rewrites the output file, which comes out empty.
  ASSERT_TRUE(MEMOWRIT(CPROGRAMFOLDER + "MCCOutList.txt", "old content\r\n"));
  MCCList l = LOADMCCS();
  EXPECT_EQ(l.items.size(), 4u);
  EXPECT_TRUE(l.accepted.empty());
  EXPECT_EQ(OutList(), "");
  EXPECT_TRUE(op->shown.empty());
}

TEST_F(MCCFileTest, PickerReturnsACodeOnlyWhenSelected) {
  std::string text;
  for (const auto& s : kSample) text += s + "\n";
  WriteList(text);
  struct Case {
    const char* name;
    std::vector<std::string>
        clicks;  // "id" sets the tree; "+id" double-clicks it; others press buttons
    const char* expected;
  };
  const Case cases[] = {
      {"select a code", {"C5999", "button_1"}, "5999"},
      {"double-click a code", {"+C742"}, "0742"},
      {"favourite", {"F10004", "button_1"}, "5411"},
      {"group then cancel", {"+G5990", "button_1", "button_2"}, ""},
      {"code then cancel", {"C5812", "button_2"}, ""},
  };
  for (const auto& c : cases) {
    // Stays true unless double-clicking a group closes the dialog or enables OK.
    bool groupKeptOpen = true;
    std::string label;
    KitWhenModal([&](QWidget* d) {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(KitModalName(d), "MCCSelector");
      EXPECT_FALSE(KitGet("MCCSelector", "button_1", "Enabled").Logical());
      EXPECT_EQ(KitGet("MCCSelector", "label_1", "Value").Text(), "");
      for (const auto& step : c.clicks) {
        // A double-click on a code closes the dialog, so the remaining steps are skipped.
        if (!KitFindWindow("MCCSelector") || !KitFindWindow("MCCSelector")->IsActive()) break;
        if (step.rfind("button", 0) == 0) {
          KitClick("MCCSelector", step);
        } else if (step[0] == '+') {
          KitFill("MCCSelector", "tree_1", Value(step.substr(1)));
          KitFire("MCCSelector", "tree_1", kit::Action::DblClick);
          if (step[1] == 'G') {
            groupKeptOpen = KitFindWindow("MCCSelector")->IsActive() &&
                            !KitGet("MCCSelector", "button_1", "Enabled").Logical();
          }
        } else {
          KitFill("MCCSelector", "tree_1", Value(step));
          label = KitGet("MCCSelector", "label_1", "Value").Text();
        }
      }
      // Closes a dialog that is still open so that MCCSELECTOR returns.
      if (KitFindWindow("MCCSelector") && KitFindWindow("MCCSelector")->IsActive()) KitCloseBox(d);
    });
    EXPECT_EQ(MCCSELECTOR(), c.expected) << c.name;
    EXPECT_TRUE(groupKeptOpen) << c.name;
    if (std::string(c.name) == "select a code") {
      EXPECT_EQ(label, "5999 Miscellaneous Retail Stores");
    }
  }
  // MCC.txt uses "\n" and the output uses "\r\n", one byte more per line: 11 lines add 11 bytes.
  EXPECT_EQ(MEMOREAD(CPROGRAMFOLDER + "MCCOutList.txt").size(), text.size() + kSample.size());
}

TEST_F(MCCFileTest, CloseBoxAfterChoosingReturnsNothing) {
  WriteList("DIVISION A\n58 E\n581 P\n5812 Food\n");
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    KitFill("MCCSelector", "tree_1", Value("C5812"));
    EXPECT_TRUE(KitGet("MCCSelector", "button_1", "Enabled").Logical());
    KitCloseBox(d);
  });
  EXPECT_EQ(MCCSELECTOR(), "");
}

TEST(MCCMenu, InstallWiresTheMenuKey) {
  auto keys = MENUACTIONKEYS();
  ASSERT_NE(std::find(keys.begin(), keys.end(), "MCCSELECTOR"), keys.end());
  MCCINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("MCCSELECTOR"));
  // Clears the handler that MCCINSTALL registered.
  MENUREGISTER("MCCSELECTOR", nullptr);
}

/*
 * Tests NEXTUNIQUE, which gives the next number of a named counter held in Settings. The number is
 * zero-padded to a width of 4 unless another is given, stored in tildes, and wraps to 1 once it
 * passes that width.
 */
#include <gtest/gtest.h>

#include <set>

#include "data/DataUtils.h"
#include "data/SQLFunc.h"
#include "support/DbFixture.h"

namespace {

class NextUniqueTest : public DbFixture {};

TEST_F(NextUniqueTest, CountsWrapsAndKeepsTheSettingsCoding) {
  EXPECT_EQ(NEXTUNIQUE("EFT File Number"), "0001");
  EXPECT_EQ(NEXTUNIQUE("EFT File Number"), "0002");
  EXPECT_EQ(db->Scalar("SELECT VarValue FROM Settings WHERE VarName='EFT File Number'"), "~0002~");
  db->Exec("UPDATE Settings SET VarValue='~9999~' WHERE VarName='EFT File Number'");
  EXPECT_EQ(NEXTUNIQUE("EFT File Number"), "0001");
  EXPECT_EQ(NEXTUNIQUE("Six", 6), "000001");
}

TEST_F(NextUniqueTest, AStoredCounterThatIsNotPlainDigitsCountsOnFromItsNumber) {
  // Counters edited by hand or saved in another form: the number read from
  // the text, plus one; nothing readable counts as 0; past the digits, 1.
  struct Case {
    const char* stored;
    int digits;
    const char* next;
  } cases[] = {
      {"~~", 4, "0001"},        {"~5.00~", 4, "0006"},   {"~abc~", 4, "0001"},
      {"~ 12 ~", 4, "0013"},    {"41", 4, "0042"},       {"~12abc~", 4, "0013"},
      {"~9998~", 4, "9999"},    {"~12345~", 4, "0001"},  {"~-3~", 4, "0001"},
      {"~99999~", 5, "00001"},  {"~10000~", 5, "10001"},
  };
  // For example, "~5.00~" counts on to "0006", while "~12345~" and "~-3~" both give "0001" at
  // width four.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    db->Exec(SQLSUBSTITUTE("REPLACE INTO Settings (VarName, VarValue) VALUES ('Counter', %1)",
                           c.stored));
    EXPECT_EQ(NEXTUNIQUE("Counter", c.digits), c.next);
    EXPECT_EQ(db->Scalar("SELECT VarValue FROM Settings WHERE VarName='Counter'"),
              std::string("~") + c.next + "~");
  }
}

// The draws alternate between two connections; twenty distinct, non-empty numbers show that no
// number was handed out twice.
TEST_F(NextUniqueTest, TwoWorkstationsNeverDrawTheSameNumber) {
  auto mine = OSERVER;
  auto other = Workstation2();
  std::set<std::string> drawn;
  for (int i = 0; i < 20; ++i) {
    SQLSETSERVER(i % 2 ? other : mine);
    drawn.insert(NEXTUNIQUE("TD_EFT_FileNum"));
  }
  // This restores the program's own connection for the tests that follow.
  SQLSETSERVER(mine);
  EXPECT_EQ(drawn.size(), 20u);
  EXPECT_FALSE(drawn.count(""));
}

}  // namespace

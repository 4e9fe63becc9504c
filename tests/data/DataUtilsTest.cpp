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

TEST_F(NextUniqueTest, TwoWorkstationsNeverDrawTheSameNumber) {
  auto mine = OSERVER;
  auto other = Workstation2();
  std::set<std::string> drawn;
  for (int i = 0; i < 20; ++i) {
    SQLSETSERVER(i % 2 ? other : mine);
    drawn.insert(NEXTUNIQUE("TD_EFT_FileNum"));
  }
  SQLSETSERVER(mine);
  EXPECT_EQ(drawn.size(), 20u);
  EXPECT_FALSE(drawn.count(""));
}

}  // namespace

#include <gtest/gtest.h>

#include "support/DbFixture.h"
#include "workflow/TaskSchedule.h"

namespace {

class TaskSchedule : public DbFixture {};

TEST_F(TaskSchedule, AMerchantHasActiveCommandsWhenACommandEndsWithItsId) {
  db->Exec("INSERT INTO TaskSchedule (Freq, Time, Day, Command, Email, LastExec) VALUES "
           "('D', '23:00', '', 'SETT T0001 MER00001', '', ''), "
           "('W', '01:00', '2', 'SETT T0009 ABC%1', '', ''), "
           "('M', '02:00', '1', 'SETT T0002 MER00001X', '', '')");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"MER00001", true},
      {" MER00001 ", true},   // trimmed
      {"R00001", true},       // any text before it
      {"MER0000", false},     // must end the command
      {"MER_0001", false},    // "_" is no wildcard
      {"MER0%", false},       // "%" is no wildcard
      {"ABC%1", true},        // but matches itself
      {"MER00002", false},
      {"", false},            // no merchant: nothing, not every command
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(TMHASACTIVE(id), expected) << id;
  db->Exec("DELETE FROM TaskSchedule");
  EXPECT_FALSE(TMHASACTIVE("MER00001"));
}

}  // namespace

#pragma once
// A test fixture with fresh company, common and gateway databases on the
// private server, the program's connection (OSERVER) open on them, a fresh
// program folder, a scripted operator and a fixed clock.
#include <gtest/gtest.h>

#include <memory>

#include "common/Clock.h"
#include "common/Operator.h"
#include "support/DbSandbox.h"

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A second connection of the program's kind, for "another workstation".
  std::shared_ptr<class TMySQLServer> Workstation2();
  // SELECT statements the program's connection has sent so far: a read done
  // per row instead of per set shows as a count that grows with the rows.
  static long long Selects();

  std::unique_ptr<DbSandbox> db;
  std::shared_ptr<ScriptedOperator> op;
  std::shared_ptr<FixedClock> clock;
};

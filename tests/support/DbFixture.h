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

  std::unique_ptr<DbSandbox> db;
  std::shared_ptr<ScriptedOperator> op;
  std::shared_ptr<FixedClock> clock;
};

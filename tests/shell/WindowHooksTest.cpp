// The hooks through which lower modules reach the merchant window and the
// boarding service: with nothing installed each gives its default (a box,
// nothing, " "), never std::bad_function_call; installed, each reaches its
// function; installed again empty, the default comes back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Operator.h"
#include "shell/WindowHooks.h"

namespace {

void ClearHooks() {
  MAINSETOPENMERCHANT(nullptr);
  MAINSETTIDRELOAD(nullptr);
  MAINSETBOARDINGSTART(nullptr);
  MAINSETIMPORTLABEL(nullptr);
}

void CallEach(std::vector<std::string>& results) {
  MAINOPENMERCHANT("M0000001");
  MAINTIDRELOAD("M0000001");
  results.push_back(MAINBOARDINGAVAILABLE() ? "available" : "unavailable");
  results.push_back(MAINBOARDINGSTART("M0000001") ? "started" : "not started");
  results.push_back("label '" + MAINIMPORTLABEL("M0000001") + "'");
}

TEST(WindowHooks, EmptyHooksGiveTheirDefaultsAndInstalledOnesAreCalled) {
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  ClearHooks();
  std::vector<std::string> results;
  ASSERT_NO_THROW(CallEach(results));
  EXPECT_EQ(results, (std::vector<std::string>{"unavailable", "not started", "label ' '"}));
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"The merchant window is not installed.",
                                                   "The boarding service is not installed."}));

  std::vector<std::string> calls;
  MAINSETOPENMERCHANT([&](const std::string& id) { calls.push_back("open " + id); });
  MAINSETTIDRELOAD([&](const std::string& id) { calls.push_back("reload " + id); });
  MAINSETBOARDINGSTART([&](const std::string& id) {
    calls.push_back("board " + id);
    return true;
  });
  MAINSETIMPORTLABEL([](const std::string& id) { return "import of " + id; });
  results.clear();
  op->shown.clear();
  CallEach(results);
  EXPECT_EQ(calls, (std::vector<std::string>{"open M0000001", "reload M0000001", "board M0000001"}));
  EXPECT_EQ(results,
            (std::vector<std::string>{"available", "started", "label 'import of M0000001'"}));
  EXPECT_TRUE(op->shown.empty());

  // A hook that installs another while it runs is called as it was.
  MAINSETOPENMERCHANT([&](const std::string& id) {
    MAINSETOPENMERCHANT(nullptr);
    calls.push_back("once " + id);
  });
  MAINOPENMERCHANT("M0000002");
  EXPECT_EQ(calls.back(), "once M0000002");

  ClearHooks();
  results.clear();
  op->shown.clear();
  ASSERT_NO_THROW(CallEach(results));
  EXPECT_EQ(results, (std::vector<std::string>{"unavailable", "not started", "label ' '"}));
  EXPECT_EQ(op->Texts().size(), 2u);
  SETOPERATOR(nullptr);
}

}  // namespace

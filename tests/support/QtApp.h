#pragma once
// One QApplication (offscreen) for a whole test program that drives windows.
// Including this header is enough: the environment is registered once.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

class TestQtApp : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kTestQtApp =
    ::testing::AddGlobalTestEnvironment(new TestQtApp);

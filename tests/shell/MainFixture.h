#pragma once
// The main window started for real (offscreen) against the sandbox: an
// administrator in `webusers`, the server alias "TEST" of the sandbox, the
// required data files in the program folder and an INI file that points at
// all of it. The login window is answered by `logins` (LoginAnswers.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LoginAnswers.h"
#include "Program.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "platform/ProgramSwap.h"
#include "shell/BackgroundTasks.h"
#include "shell/Main.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/Update.h"
#include "shell/UserCls.h"
#include "shell/UserLogin.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "workflow/ToDoTaskCls.h"

// A scripted operator that lets a test act at the moment a box comes up.
class HookOperator : public ScriptedOperator {
 public:
  std::optional<Array> Form(const FormRequest& request) override {
    if (beforeForm) beforeForm(request);
    return ScriptedOperator::Form(request);
  }
  SelectResult Select(const SelectRequest& request) override {
    selects.push_back(request);
    return ScriptedOperator::Select(request);
  }
  void Wait(const std::string& text) override {
    ScriptedOperator::Wait(text);
    if (onWait) onWait(text);
  }
  std::function<void(const FormRequest&)> beforeForm;
  std::function<void(const std::string&)> onWait;
  std::vector<SelectRequest> selects;  // every list picker, with its items
};

class MainFixture : public DbFixture {
 protected:
  static constexpr const char* kPassword = "Tr1cky&Pass";

  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    logins = std::make_unique<LoginAnswers>();
    hop = std::make_shared<HookOperator>();
    op = hop;
    SETOPERATOR(op);
    CBUILD = "3.2026+5";
    ULRESETDBLIST();
    USERCACHERESET();
    PERMCODESRESET();
    BTRESETJOBS();
    BTRESETSTATE();

    TUser admin;
    admin.UserID = "admin";
    admin.xName = "Ada Admin";
    admin.id_Dealer = -1;
    admin.PermList = "LW";
    admin.UpdatePassword(kPassword);
    ASSERT_TRUE(admin.Save());

    const auto& i = db->Info();
    ASSERT_TRUE(SERVERALIASSAVE("TEST", i.host, i.port, i.user, i.password, false))
        << SERVERALIASERROR();
    for (const auto& name : MAINREQUIREDFILES()) ASSERT_TRUE(MEMOWRIT(PROGRAMPATH(name), "data"));
    Ini("Login", "Server", Value("TEST"));
    Ini("Login", "User", Value("admin"));
    Ini("Login", "Db", Value(db->Company()));
    Ini("Program", "LastUpdate", Value(CBUILD));

    PROGRAMWIREWINDOW();
    // A screen large enough for the default place (the offscreen one is 800 x 600).
    MAINSETDESKTOP({[] {
                      return std::pair<int, int>{1280, 1024};
                    },
                    [] { return QApplication::activeModalWidget() != nullptr; }});
  }

  // The installation's key, under which card payers' cards are sealed, and
  // an administrator holding every permission letter, so no window is
  // refused. Callers check HasFatalFailure().
  void InstallKeyAndEveryLetter() {
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
    TUser admin;
    ASSERT_TRUE(admin.Load("admin"));
    for (char c = 'A'; c <= 'Z'; ++c) admin.SetPerm(std::string(1, c));
    ASSERT_TRUE(admin.Save());
  }

  void TearDown() override {
    MAINDESTROY();
    logins.reset();
    BTRESETJOBS();
    BTRESETSTATE();
    MAINSETDESKTOP({});
    MAINSETTASKGRID({});
    TODOSETREFRESHHOOK(nullptr);
    SETPROGRAMSWAP(nullptr);
    OCURUSER.reset();
    CUSER.clear();
    LLOGGEDIN = false;
    LRUNTASKS = false;
    LREMOTEMODE = false;
    PERMCODESRESET();
    USERCACHERESET();
    ULRESETDBLIST();
    DbFixture::TearDown();
  }

  void Ini(const std::string& section, const std::string& key, const Value& v) {
    ASSERT_TRUE(SETTSAVEINI(section, key, v));
  }
  void AnswerLogin(const std::string& password = kPassword) {
    logins->Queue("admin|" + password + "|" + db->Company());
  }

  // Runs the start-up as the program does, from a closed connection. The
  // exit code when it ended the program; nullopt when the window is up.
  std::optional<int> Start() {
    SQLSETSERVER(nullptr);
    CACHERESET();
    try {
      MAINSTART(op);
      return std::nullopt;
    } catch (const ProgramExit& e) {
      return e.code;
    }
  }
  // Started and logged in, or the test fails.
  kit::Window& Up() {
    AnswerLogin();
    auto code = Start();
    EXPECT_FALSE(code.has_value()) << "start-up ended with " << code.value_or(0) << ": "
                                   << ::testing::PrintToString(op->Texts());
    kit::Window* w = MAINWINDOW();
    if (!w) throw std::runtime_error("no main window");
    return *w;
  }

  std::string Stored(const std::string& name, const std::string& database = "") {
    return db->Scalar("SELECT VarValue FROM `" + (database.empty() ? db->Company() : database) +
                      "`.`Settings` WHERE VarName = '" + name + "'");
  }
  void Activity(const std::string& dt, const std::string& message, const std::string& type) {
    db->Exec("INSERT INTO `" + db->Company() +
             "`.ActivityLog (DateTime, Message, UserName, Type, Data) VALUES ('" + dt + "', '" +
             message + "', 'admin', '" + type + "', '')");
  }

  std::shared_ptr<HookOperator> hop;
  std::unique_ptr<LoginAnswers> logins;
};

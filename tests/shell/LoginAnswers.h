#pragma once
// The login window answered as its operator would: each time it shows, the
// next queued "user|password|company" (company by name) is typed into its
// boxes and "Log In" pressed; "<quit>", or no answer left, presses "Quit".
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/MiscProc.h"
#include "shell/UserLogin.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

class LoginAnswers {
 public:
  struct Shown {
    std::string title, user, password, company;
  };

  LoginAnswers() {
    ULSETLOGINWINDOWHOOK([this](kit::Window& w) { Answer(w); });
  }
  ~LoginAnswers() { ULSETLOGINWINDOWHOOK(nullptr); }
  LoginAnswers(const LoginAnswers&) = delete;
  LoginAnswers& operator=(const LoginAnswers&) = delete;

  void Queue(const std::string& answer) { answers.push_back(answer); }

  std::deque<std::string> answers;
  std::vector<Shown> shown;  // each window as it came up, prefilled
  // Runs first each time the window is up (a test acts "while it is shown").
  std::function<void(kit::Window&)> whileShown;

 private:
  void Answer(kit::Window& w) {
    Value items = w.Get("co_company", "Items");
    int pos = static_cast<int>(w.Get("co_company", "Value").Number().ToInt64());
    std::string company =
        items.IsArray() && pos >= 1 && pos <= static_cast<int>(items.Arr().size())
            ? items.Arr()[pos - 1].Text()
            : std::string();
    shown.push_back({w.Title(), w.Get("t_user", "Value").Text(),
                     w.Get("t_password", "Value").Text(), company});
    if (whileShown) whileShown(w);
    if (w.IsReleased()) return;
    if (answers.empty() || answers.front() == "<quit>") {
      if (!answers.empty()) answers.pop_front();
      KitClick("UserLogin", "B_Quit");
      return;
    }
    std::string a = answers.front();
    answers.pop_front();
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      size_t bar = a.find('|', start);
      parts.push_back(a.substr(start, bar == std::string::npos ? bar : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    parts.resize(3);
    KitFill("UserLogin", "t_user", Value(parts[0]));
    KitFill("UserLogin", "t_password", Value(parts[1]));
    int chosen = 0;
    if (items.IsArray())
      for (size_t i = 0; i < items.Arr().size(); ++i)
        if (items.Arr()[i].Text() == ALLTRIM(parts[2])) chosen = static_cast<int>(i) + 1;
    KitFill("UserLogin", "co_company", Value(chosen));
    KitClick("UserLogin", "B_Login");
  }
};

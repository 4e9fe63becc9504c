#pragma once
// The demo month as scripts/run makes it, loaded into the fixture's empty
// company with the program wired as it starts, an administrator holding
// every permission letter and a desktop for the windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMonth.h"
#include "shell/MainFixture.h"
#include "shell/MainMenu.h"
#include "support/TestFiles.h"

// Takes the queued answers first, then answers every question as Enter
// does: the entry shown selected in a list, a form as it was filled in, a
// line as it was prefilled, No to a question that would write something.
// A list, form or line asked again under the same title is cancelled, so
// an editor that shows its list again after each change ends.
class EnterOperator : public ScriptedOperator {
 public:
  SelectResult Select(const SelectRequest& r) override {
    if (!answers.empty() || r.items.empty() || !Once(r.title)) return ScriptedOperator::Select(r);
    shown.push_back({MsgKind::Question, r.title, "", "1"});
    SelectResult s;
    s.choice = r.initial >= 1 && r.initial <= static_cast<int>(r.items.size()) ? r.initial : 1;
    s.chosen = r.multi && !r.preselected.empty() ? r.preselected : std::vector<int>{s.choice};
    return s;
  }
  std::optional<Array> Form(const FormRequest& r) override {
    if (!answers.empty() || !Once(r.title)) return ScriptedOperator::Form(r);
    shown.push_back({MsgKind::Question, r.title, "", "form"});
    Array values;
    for (const auto& f : r.fields) values.push_back(f.value);
    return values;
  }
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    if (!answers.empty()) return ScriptedOperator::YesNo(title, text, defaultNo);
    shown.push_back({MsgKind::Question, title, text, "no"});
    return false;
  }
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override {
    if (!answers.empty() || !Once(title)) return ScriptedOperator::Input(title, prompt, initial);
    shown.push_back({MsgKind::Question, title, prompt, initial});
    return initial;
  }
  std::set<std::string> entered;  // titles answered with Enter

 private:
  bool Once(const std::string& title) { return entered.insert(title).second; }
};

class DemoFixture : public MainFixture {
 protected:
  void SetUp() override {
    MainFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The installation's key, under which card payers' cards are sealed.
    ASSERT_TRUE(WriteFile(PROGRAMPATH("CorvantaAdm.secrets"),
                          "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
    TUser admin;
    ASSERT_TRUE(admin.Load("admin"));
    for (char c = 'A'; c <= 'Z'; ++c) admin.SetPerm(std::string(1, c));
    ASSERT_TRUE(admin.Save());
    PROGRAMWIRE();
    MAINSETDESKTOP({[] {
                      return std::pair<int, int>{1280, 1024};
                    },
                    [] { return QApplication::activeModalWidget() != nullptr; }});
    DemoMonthOptions o;
    o.company = db->Company();
    o.user = "admin";
    o.today = "20261214";
    result = DEMOMONTHSEED(o, log);
    // The seed installs its own operator and clock for its run.
    SETOPERATOR(op);
    SETPROGRAMCLOCK(clock);
    ASSERT_TRUE(result.ok) << result.error << "\n" << log.str();
  }
  long Count(const std::string& sql) { return static_cast<long>(db->Count(sql)); }
  // Runs a menu item by its caption (and popup path) as a click would.
  bool Menu(const std::string& caption, const std::string& popup = "") {
    for (const auto& item : MENUITEMS())
      if (item.caption == caption && (popup.empty() || item.popup == popup))
        return MENURUN(item.name);
    ADD_FAILURE() << "no menu item " << popup << " " << caption;
    return false;
  }
  // The boxes of a kind the operator was shown, "title: text" each.
  std::vector<std::string> Boxes(std::initializer_list<MsgKind> kinds) const {
    std::vector<std::string> out;
    for (const auto& s : op->shown)
      for (MsgKind k : kinds)
        if (s.kind == k) out.push_back(s.title + ": " + s.text);
    return out;
  }
  long ErrorTasks() { return Count("SELECT COUNT(*) FROM Notes WHERE Description LIKE 'ERROR %'"); }

  std::ostringstream log;
  DemoMonthResult result;
};

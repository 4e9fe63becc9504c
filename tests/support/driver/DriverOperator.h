#pragma once
// The test driver's operator: answers from the answers file (as the scripted
// operator does) and prints one record per question or message, with the
// answer given. Every kind of question the Operator interface can ask has
// its record here (docs/TESTDRIVER.md); the driver's tests hold a table over
// every kind of the interface, so a new kind without a record fails them.
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/MiscProc.h"
#include "common/Operator.h"

namespace driver {

// One line per record; quotes, backslashes and line ends escaped.
inline std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

inline const char* KindName(MsgKind k) {
  switch (k) {
    case MsgKind::Info:
      return "INFO";
    case MsgKind::Exclamation:
      return "EXCLAMATION";
    case MsgKind::Stop:
      return "STOP";
    case MsgKind::Question:
      return "QUESTION";
  }
  return "INFO";
}

inline std::string JoinBar(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
  return out;
}

// Each override answers through the scripted operator's own member (never a
// virtual one that would print a second record) and then prints.
class DriverOperator : public ScriptedOperator {
 public:
  explicit DriverOperator(std::ostream& out) : out_(out) {}

  void Message(MsgKind kind, const std::string& title, const std::string& text) override {
    ScriptedOperator::Message(kind, title, text);
    Shown("MESSAGE", kind, title, text);
  }
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    bool r = ScriptedOperator::YesNo(title, text, defaultNo);
    Asked("YESNO", title, text);
    return r;
  }
  bool OkCancel(const std::string& title, const std::string& text) override {
    bool r = ScriptedOperator::OkCancel(title, text);
    Asked("OKCANCEL", title, text);
    return r;
  }
  bool RetryCancel(const std::string& title, const std::string& text) override {
    bool r = ScriptedOperator::RetryCancel(title, text);
    Asked("RETRYCANCEL", title, text);
    return r;
  }
  std::optional<bool> YesNoCancel(const std::string& title, const std::string& text) override {
    auto r = ScriptedOperator::YesNoCancel(title, text);
    Asked("YESNOCANCEL", title, text);
    return r;
  }
  // A Yes/No box to the operator; the lines scanned while it was up follow
  // the answer ("yes|SN100002").
  bool ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                   std::vector<std::string>& scanned) override {
    bool r = ScriptedOperator::ConfirmScan(title, text, defaultNo, scanned);
    Asked("YESNO", title, text);
    return r;
  }
  // InputChecked asks through here, once per try; a refused text's reason
  // is a MESSAGE between the tries.
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override {
    std::optional<std::string> r;
    if (Enter("INPUT", title)) {
      shown.push_back({MsgKind::Question, title, prompt, initial});
      r = initial;
    } else {
      r = ScriptedOperator::Input(title, prompt, initial);
    }
    Asked("INPUT", title, prompt);
    return r;
  }
  SelectResult Select(const SelectRequest& request) override {
    SelectResult r;
    if (!request.items.empty() && Enter("SELECT", request.title)) {
      const int size = static_cast<int>(request.items.size());
      const int at = request.initial >= 1 && request.initial <= size ? request.initial : 1;
      if (request.multi)
        r.chosen = request.preselected.empty() ? std::vector<int>{at} : request.preselected;
      r.choice = request.multi ? r.chosen.front() : at;
      std::vector<std::string> texts;
      for (int p : request.multi ? r.chosen : std::vector<int>{r.choice})
        if (p >= 1 && p <= size) texts.push_back(request.items[static_cast<size_t>(p - 1)]);
      shown.push_back({MsgKind::Question, request.title, "", JoinBar(texts)});
    } else {
      r = ScriptedOperator::Select(request);
    }
    Asked(request.multi ? "SELECTMULTI" : "SELECT", request.title, JoinBar(request.items));
    return r;
  }
  std::optional<Array> Form(const FormRequest& request) override {
    std::vector<std::string> labels;
    for (const auto& f : request.fields) labels.push_back(f.label);
    std::optional<Array> r;
    if (Enter("FORM", request.title)) {
      Array values;
      std::vector<std::string> texts;
      for (const auto& f : request.fields) {
        values.push_back(f.value);
        texts.push_back(f.value.IsText() ? f.value.Text() : XTOC(f.value));
      }
      shown.push_back({MsgKind::Question, request.title, "", JoinBar(texts)});
      r = std::move(values);
    } else {
      r = ScriptedOperator::Form(request);
    }
    Asked("FORM", request.title, JoinBar(labels));
    return r;
  }
  std::optional<std::string> PickFile(const std::string& title, const std::string& folder,
                                      const std::string&, bool) override {
    auto r = ScriptedOperator::Input(title, "", "");
    Asked("PICKFILE", title, folder);
    return r;
  }
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& folder) override {
    auto r = ScriptedOperator::Input(title, "", "");
    Asked("PICKFOLDER", title, folder);
    return r;
  }
  std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                      bool editable) override {
    auto r = ScriptedOperator::ShowText(title, text, editable);
    if (editable)
      Asked("EDITTEXT", title, text);
    else
      Shown("TEXT", MsgKind::Info, title, text);
    return r;
  }
  std::optional<std::vector<std::string>> EditList(const ListEditRequest& request) override {
    auto r = ScriptedOperator::EditList(request);
    Asked("EDITLIST", request.ordered ? request.title : request.caption, JoinBar(request.items));
    return r;
  }
  void Status(const std::string& text) override {
    if (!text.empty()) out_ << "STATUS " << Quote(text) << "\n";
  }
  void Wait(const std::string& text) override {
    if (!text.empty()) out_ << "WAIT " << Quote(text) << "\n";
  }

  // --enter: a list, form or input line with no answer left is answered as
  // Enter answers it (the entry shown selected, the form as filled, the
  // line as prefilled), once per title, so a list that comes back after
  // its answer is then cancelled and the run ends. Yes/No and OK/Cancel
  // boxes still get No and Cancel: nothing is confirmed unasked.
  bool enter = false;

 private:
  bool Enter(const char* what, const std::string& title) {
    return enter && answers.empty() && entered_.insert(std::string(what) + "\n" + title).second;
  }

  std::set<std::string> entered_;
  void Shown(const char* what, MsgKind kind, const std::string& title, const std::string& text) {
    out_ << what << " " << KindName(kind) << " " << Quote(title) << " " << Quote(text) << "\n";
  }
  void Asked(const char* what, const std::string& title, const std::string& text) {
    out_ << what << " " << Quote(title) << " " << Quote(text) << "\n";
    out_ << "ANSWER " << Quote(shown.back().answer) << "\n";
  }

  std::ostream& out_;
};

}  // namespace driver

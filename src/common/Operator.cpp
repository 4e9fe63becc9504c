#include "common/Operator.h"

std::string ScriptedOperator::Next() {
  if (answers.empty()) return "";
  std::string a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedOperator::Message(MsgKind kind, const std::string& title, const std::string& text) {
  shown.push_back({kind, title, text, ""});
}

bool ScriptedOperator::YesNo(const std::string& title, const std::string& text, bool) {
  std::string a = Next();
  shown.push_back({MsgKind::Question, title, text, a});
  return a == "yes" || a == "y" || a == "Yes";
}

bool ScriptedOperator::OkCancel(const std::string& title, const std::string& text) {
  std::string a = Next();
  shown.push_back({MsgKind::Question, title, text, a});
  return a == "ok" || a == "OK" || a == "yes";
}

std::optional<std::string> ScriptedOperator::Input(const std::string& title,
                                                   const std::string& prompt,
                                                   const std::string& initial) {
  if (answers.empty()) {
    shown.push_back({MsgKind::Question, title, prompt, "<cancel>"});
    return std::nullopt;
  }
  std::string a = Next();
  shown.push_back({MsgKind::Question, title, prompt, a});
  if (a == "<cancel>") return std::nullopt;
  return a;
}

std::vector<std::string> ScriptedOperator::Texts() const {
  std::vector<std::string> r;
  for (const auto& s : shown) r.push_back(s.text);
  return r;
}

bool ScriptedOperator::Saw(const std::string& text) const {
  for (const auto& s : shown)
    if (s.text == text) return true;
  return false;
}

namespace {
std::shared_ptr<Operator>& Slot() {
  static std::shared_ptr<Operator> op = std::make_shared<ScriptedOperator>();
  return op;
}
}  // namespace

Operator& OPERATOR() { return *Slot(); }

void SETOPERATOR(std::shared_ptr<Operator> op) {
  Slot() = op ? std::move(op) : std::make_shared<ScriptedOperator>();
}

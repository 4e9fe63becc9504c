/*
 * Implements the test operator that answers from a queue, the fallbacks the base Operator gives to
 * operators without special boxes, and the program-wide operator slot. ScriptedOperator takes each
 * answer through Next and records every box it is asked to show, with that answer, in `shown`.
 * Select, Form, EditList and ConfirmScan split one answer on "|" to get several values. The base
 * Operator's fallbacks route through its pure methods: InputChecked asks Input until the rule
 * accepts, and EditList edits the list as text through ShowText. OPERATOR serves a
 * ScriptedOperator until SETOPERATOR installs another operator.
 */
#include "common/Operator.h"

#include <algorithm>
#include <cstdlib>

// An empty queue gives "", which none of the yes, ok or retry tests accept, so an empty queue
// answers No or Cancel.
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

bool ScriptedOperator::RetryCancel(const std::string& title, const std::string& text) {
  std::string a = Next();
  shown.push_back({MsgKind::Question, title, text, a});
  return a == "retry" || a == "Retry" || a == "RETRY";
}

std::optional<bool> ScriptedOperator::YesNoCancel(const std::string& title,
                                                  const std::string& text) {
  std::string a = Next();
  shown.push_back({MsgKind::Question, title, text, a});
  if (a == "yes" || a == "y" || a == "Yes") return true;
  if (a == "no" || a == "n" || a == "No") return false;
  return std::nullopt;
}

std::optional<std::string> ScriptedOperator::Input(const std::string& title,
                                                   const std::string& prompt,
                                                   const std::string& initial) {
  // The queue is checked before Next because "" is a valid typed answer; without this check an
  // empty queue would return "" instead of a cancel.
  if (answers.empty()) {
    shown.push_back({MsgKind::Question, title, prompt, "<cancel>"});
    return std::nullopt;
  }
  std::string a = Next();
  shown.push_back({MsgKind::Question, title, prompt, a});
  if (a == "<cancel>") return std::nullopt;
  return a;
}

namespace {
// Counts every byte that is not a continuation byte (10xxxxxx), so "é", two bytes, counts as one
// character.
size_t Utf8Chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

std::string InputRule::Refusal(const std::string& text) const {
  // Length is checked before `check`, so `check` only sees text within maxLength. Example:
  // maxLength 3 and "abcd" gives "At most 3 characters, please (4 were given)".
  if (maxLength > 0 && Utf8Chars(text) > static_cast<size_t>(maxLength))
    return "At most " + std::to_string(maxLength) + " characters, please (" +
           std::to_string(Utf8Chars(text)) + " were given)";
  // No check function and a length within the limit give "", which accepts the text.
  return check ? check(text) : std::string();
}

std::optional<std::string> Operator::InputChecked(const std::string& title,
                                                  const std::string& prompt,
                                                  const std::string& initial,
                                                  const InputRule& rule) {
  std::string text = initial;
  for (;;) {
    auto answer = Input(title, prompt, text);
    if (!answer) return std::nullopt;
    const std::string why = rule.Refusal(*answer);
    if (why.empty()) return answer;
    Message(MsgKind::Exclamation, title, why);
    // The refused text becomes the next initial value, so the box reopens as typed; only a cancel
    // or an accepted answer ends the loop.
    text = *answer;
  }
}

bool Operator::ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                           std::vector<std::string>& scanned) {
  // Cleared first so the caller never gets lines left over from an earlier call.
  scanned.clear();
  return YesNo(title, text, defaultNo);
}

namespace {
// Always returns at least one part: "" gives {""}, and "a||b" gives {"a","","b"}.
std::vector<std::string> SplitBar(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = s.find('|', start);
    out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

// An item's position from its text or its number; 0 when neither.
int Position(const std::vector<std::string>& items, const std::string& answer) {
  // An exact text match wins over a number, so an item named "2" beats position 2. A number counts
  // only if the whole text parses, within -1..items.size(). With items {a,b}: "2" gives 2, "-1"
  // gives the extra button, "3" gives 0.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == answer) return static_cast<int>(i) + 1;
  if (answer.empty()) return 0;
  char* end = nullptr;
  long n = std::strtol(answer.c_str(), &end, 10);
  if (*end != 0 || n < -1 || n > static_cast<long>(items.size())) return 0;
  return static_cast<int>(n);
}
}  // namespace

bool ScriptedOperator::ConfirmScan(const std::string& title, const std::string& text, bool,
                                   std::vector<std::string>& scanned) {
  // SplitBar yields at least one part, so parts[0] exists. "yes|SN100002" records "yes" and
  // returns SN100002 in `scanned`.
  std::vector<std::string> parts = SplitBar(Next());
  shown.push_back({MsgKind::Question, title, text, parts[0]});
  scanned.assign(parts.begin() + 1, parts.end());
  return parts[0] == "yes" || parts[0] == "y" || parts[0] == "Yes";
}

SelectResult ScriptedOperator::Select(const SelectRequest& request) {
  std::string a = answers.empty() ? "<cancel>" : Next();
  shown.push_back({MsgKind::Question, request.title, "", a});
  SelectResult r;
  if (a == "<cancel>") return r;
  if (!request.multi) {
    r.choice = Position(request.items, a);
    return r;
  }
  // Non-positive positions are dropped, so "-1" for the extra button does nothing in a multiple
  // choice. With items {a,b}, "b|1|a" maps to 2,1,1 and becomes {1,2}, with choice 1.
  for (const auto& part : SplitBar(a)) {
    int p = Position(request.items, part);
    if (p > 0) r.chosen.push_back(p);
  }
  std::sort(r.chosen.begin(), r.chosen.end());
  r.chosen.erase(std::unique(r.chosen.begin(), r.chosen.end()), r.chosen.end());
  r.choice = r.chosen.empty() ? 0 : r.chosen.front();
  return r;
}

std::optional<Array> ScriptedOperator::Form(const FormRequest& request) {
  std::string a = answers.empty() ? "<cancel>" : Next();
  shown.push_back({MsgKind::Question, request.title, "", a});
  if (a == "<cancel>") return std::nullopt;
  // Without closeIsEmpty a closed form reads the same as a cancelled one.
  if (a == "<close>") return request.closeIsEmpty ? std::optional<Array>(Array{}) : std::nullopt;
  Array values;
  auto parts = SplitBar(a);
  // One value per field: missing parts become "" and extra parts are ignored.
  for (size_t i = 0; i < request.fields.size(); ++i)
    values.push_back(Value(i < parts.size() ? parts[i] : std::string()));
  return values;
}

std::optional<std::vector<std::string>> ScriptedOperator::EditList(const ListEditRequest& request) {
  std::string a = answers.empty() ? "<cancel>" : Next();
  shown.push_back(
      {MsgKind::Question, request.ordered ? request.title : request.caption, request.caption, a});
  if (a == "<cancel>") return std::nullopt;
  // Needed because SplitBar("") would give a list with one empty entry.
  if (a.empty()) return std::vector<std::string>{};
  return SplitBar(a);
}

std::optional<std::string> ScriptedOperator::PickFile(const std::string& title, const std::string&,
                                                      const std::string&, bool) {
  return Input(title, "", "");
}

std::optional<std::string> ScriptedOperator::PickFolder(const std::string& title,
                                                        const std::string&) {
  return Input(title, "", "");
}

std::optional<std::string> ScriptedOperator::ShowText(const std::string& title,
                                                      const std::string& text, bool editable) {
  // A read-only box takes no answer from the queue and returns the text unchanged.
  if (!editable) {
    shown.push_back({MsgKind::Info, title, text, ""});
    return text;
  }
  std::string a = answers.empty() ? "<cancel>" : Next();
  shown.push_back({MsgKind::Question, title, text, a});
  if (a == "<cancel>") return std::nullopt;
  return a;
}

bool Operator::RetryCancel(const std::string& title, const std::string& text) {
  return OkCancel(title, text);
}

std::optional<bool> Operator::YesNoCancel(const std::string& title, const std::string& text) {
  return YesNo(title, text, false);
}

std::optional<std::vector<std::string>> Operator::EditList(const ListEditRequest& request) {
  std::string text;
  for (size_t i = 0; i < request.items.size(); ++i) {
    if (i) text += "\n";
    text += request.items[i];
  }
  auto edited = ShowText(request.caption, text, true);
  if (!edited) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = edited->find('\n', start);
    std::string line = edited->substr(start, end == std::string::npos ? end : end - start);
    // Drops the CR of a CRLF line end, so each entry comes back without it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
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

int FORMCHOICE(const Value& answer, const std::vector<std::string>& items) {
  // A number is taken as the position as it is. A text is trimmed of spaces, matched against the
  // items, and only then read as a position of at most five digits, which keeps std::stoi in
  // range. " 3 " with no item "3" gives 3.
  if (answer.IsNumber()) return static_cast<int>(answer.Number().ToInt64());
  std::string t = answer.Text();
  size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
  t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == t) return static_cast<int>(i) + 1;
  if (!t.empty() && t.size() < 6 && t.find_first_not_of("0123456789") == std::string::npos)
    return std::stoi(t);
  return 0;
}

namespace {
std::shared_ptr<Operator>& Slot() {
  // A function-local static, so a ScriptedOperator exists on first use, even before any
  // SETOPERATOR call.
  static std::shared_ptr<Operator> op = std::make_shared<ScriptedOperator>();
  return op;
}
}  // namespace

Operator& OPERATOR() {
  return *Slot();
}

void SETOPERATOR(std::shared_ptr<Operator> op) {
  // A null pointer installs a fresh ScriptedOperator, so OPERATOR always has an object to return.
  Slot() = op ? std::move(op) : std::make_shared<ScriptedOperator>();
}

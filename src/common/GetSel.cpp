/*
 * Implements the program's small questions by building a request for OPERATOR(), or for its
 * OperatorWindows when it has them, and turning the answer into the caller's result. GETSEL passes
 * a SelectRequest and maps the answer through GETSELRESULT. INPUTWINDOW runs INPUTWINDOWREQUEST to
 * turn the parallel arrays into form fields, asks the operator with Form and reads each answer
 * back through FORMVALUE. FORMLAYOUT is pure and decides each field's control from the same rules
 * INPUTWINDOWREQUEST encodes into the field. The only shared state is the error mailer, set by
 * SETINPUTWINDOWERRORMAIL and used by INPUTWINDOW when a form cannot be built.
 */
#include "common/GetSel.h"

#include <algorithm>
#include <memory>

#include "common/Globals.h"
#include "common/MiscProc.h"

namespace {

// An empty text is not all digits, so "" never counts as a numeric format.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The width a numeric format gives a text field ("30" -> 30); -1 when the
// format is not a plain count.
int FormatCount(const std::string& format) {
  // At most six digits keeps std::stoi inside int range: "30" gives 30, while "9999.99" and ""
  // give -1.
  if (!AllDigits(format) || format.size() > 6) return -1;
  return std::stoi(format);
}

// A function-local static shared by SETINPUTWINDOWERRORMAIL and INPUTWINDOW; it stays empty until
// set, and an empty mailer means no mail is sent.
std::function<void(const std::string&, const std::string&)>& ErrorMailer() {
  static std::function<void(const std::string&, const std::string&)> mailer;
  return mailer;
}

}  // namespace

OperatorWindows* OPERATORWINDOWS() {
  // Only an operator object that also derives from OperatorWindows qualifies, and Windows() still
  // lets a forwarding operator answer nullptr.
  auto* windows = dynamic_cast<OperatorWindows*>(&OPERATOR());
  return windows ? windows->Windows() : nullptr;
}

// ---- One of many ----------------------------------------------------------

std::vector<int> GETSELFILTER(const std::vector<std::string>& items, const std::string& search) {
  std::vector<int> lines;
  // Trimmed and upper-cased once. For items {"Apple","Grape"}, the search " ap " becomes "AP",
  // which both upper-cased items contain, so the result is {1,2}.
  const std::string needle = UpperAscii(ALLTRIM(search));
  for (size_t i = 0; i < items.size(); ++i) {
    if (needle.empty() || UpperAscii(items[i]).find(needle) != std::string::npos) {
      lines.push_back(static_cast<int>(i) + 1);
    }
  }
  return lines;
}

std::string GETSELITEMTEXT(const Value& item) {
  // Nested arrays are descended through their first elements until a non-array is reached; an
  // empty array shows as "".
  if (item.IsArray()) {
    const Array& a = item.Arr();
    return a.empty() ? std::string() : GETSELITEMTEXT(a.front());
  }
  return item.IsText() ? item.Text() : XTOC(item);
}

int GETSELRESULT(const SelectResult& answer, int count, bool extraButton) {
  // A positive choice beyond the list's length is treated like cancel.
  if (answer.choice > 0) return answer.choice <= count ? answer.choice : 0;
  if (answer.choice < 0 && extraButton) {
    // The extra button names the highlighted line either in `chosen` or as
    // the negative position itself.
    int pos = answer.choice < -1 ? -answer.choice : (answer.chosen.empty() ? 0 : answer.chosen[0]);
    return pos >= 1 && pos <= count ? -pos : -(count + 1);
  }
  // A negative choice without an extra button, and choice 0, both read as cancel.
  return 0;
}

int GETSEL(const std::vector<std::string>& items, const std::string& title,
           std::optional<bool> search, const std::string& extraButton,
           const std::vector<std::string>& buttons) {
  SelectRequest request;
  request.title = title;
  request.items = items;
  request.initial = 0;  // no line is chosen until the operator picks or searches
  request.extraButton = extraButton;
  request.helpTopic = title;
  request.search = search;
  request.buttons = buttons;
  SelectResult answer = OPERATOR().Select(request);
  // The extra-button flag comes from a non-empty caption, so with no caption a negative answer
  // reads as cancel.
  return GETSELRESULT(answer, static_cast<int>(items.size()), !extraButton.empty());
}

int GETSEL(const Value& items, const std::string& title, std::optional<bool> search,
           const std::string& extraButton, const std::vector<std::string>& buttons) {
  std::vector<std::string> texts;
  // A non-array value gives an empty list.
  if (items.IsArray()) {
    for (const Value& item : items.Arr()) texts.push_back(GETSELITEMTEXT(item));
  }
  return GETSEL(texts, title, search, extraButton, buttons);
}

// ---- Several of many ------------------------------------------------------

bool GETSELMULTI(SelPairs& pairs, const std::string& title) {
  SelectRequest request;
  request.title = title;
  request.multi = true;
  request.initial = 0;
  request.helpTopic = title;
  for (size_t i = 0; i < pairs.size(); ++i) {
    request.items.push_back(pairs[i].first);
    // The current flags become preselected positions (from 1) in the window.
    if (pairs[i].second) request.preselected.push_back(static_cast<int>(i) + 1);
  }
  SelectResult answer = OPERATOR().Select(request);
  bool any = false;
  // Every flag is cleared first, so a cancel (nothing chosen) leaves all false; positions outside
  // the list are ignored.
  for (auto& pair : pairs) pair.second = false;
  for (int pos : answer.chosen) {
    if (pos >= 1 && pos <= static_cast<int>(pairs.size())) {
      pairs[pos - 1].second = true;
      any = true;
    }
  }
  return any;
}

// ---- Editable lists -------------------------------------------------------

namespace {
// An entry cannot be empty: blank lines are dropped.
std::vector<std::string> DropBlank(std::vector<std::string> lines) {
  // A line of only blanks counts as empty; other lines are kept untrimmed.
  std::erase_if(lines, [](const std::string& l) { return ALLTRIM(l).empty(); });
  return lines;
}

// Why an edited ordered list breaks its rules; "" when it keeps them.
std::string OrderedListFault(const std::vector<std::string>& given,
                             const std::vector<std::string>& lines, int most, bool fixed) {
  if (fixed) {
    // Sorted copies are compared, so any reordering passes but each line keeps its count: given
    // {"a","b"}, the edit {"b","a"} passes and {"a"} fails.
    std::vector<std::string> a = given, b = lines;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b ? "" : "The lines of this list can only be reordered";
  }
  // Lines are added only below the limit, so a longer given list may stay long.
  const size_t limit = std::max(static_cast<size_t>(std::max(most, 0)), given.size());
  if (lines.size() > limit) return "The list can hold at most " + std::to_string(most) + " lines";
  return "";
}
}  // namespace

std::vector<std::string> GETSELEDIT(const std::vector<std::string>& list,
                                    const std::string& caption) {
  ListEditRequest request;
  request.title = caption;
  request.caption = caption;
  request.items = list;
  request.helpTopic = "ArrEdit";
  auto edited = OPERATOR().EditList(request);
  // Cancel or close returns the list untouched, blank lines included.
  if (!edited) return list;
  return DropBlank(std::move(*edited));
}

std::vector<std::string> ORDEREDLIST(const std::vector<std::string>& items,
                                     const std::string& caption, const std::string& title, int most,
                                     bool fixed) {
  ListEditRequest request;
  request.ordered = true;
  request.title = title;
  request.caption = caption;
  request.items = items;
  request.most = most;
  request.fixed = fixed;
  for (;;) {
    auto edited = OPERATOR().EditList(request);
    // A cancel in any round returns the original items, not the refused edit.
    if (!edited) return items;
    std::vector<std::string> lines = DropBlank(std::move(*edited));
    const std::string fault = OrderedListFault(items, lines, most, fixed);
    if (fault.empty()) return lines;
    // Asked again with the refused edit, so the operator can mend it.
    OPERATOR().Message(MsgKind::Stop, title, fault);
    // The rules are still checked against the original `items`, not against this refused edit.
    request.items = std::move(lines);
  }
}

// ---- Generated input form -------------------------------------------------

FormAction* FORMACTIONOF(const Value& v) {
  // Only an object value holding a FormAction qualifies; a code block gives nullptr here, though
  // FORMISACTION still counts it as a button.
  return v.IsObject() ? dynamic_cast<FormAction*>(v.ObjectPtr().get()) : nullptr;
}

bool FORMISACTION(const Value& v) {
  return v.IsBlock() || FORMACTIONOF(v) != nullptr;
}

bool FORMISMEMO(const Value& v) {
  if (!v.IsText()) return false;
  const std::string& s = v.Text();
  // More than 254 characters or any LF makes a memo; a lone CR does not.
  return s.size() > 254 || s.find('\n') != std::string::npos;
}

FormLayout FORMLAYOUT(const FormRequest& request) {
  FormLayout layout;
  // The first row sits at 15 pixels; `advance` moves down 30 per row, 40 after a button and 94
  // after a multi-line box.
  int top = 15;
  int tallRows = 0;
  for (const FormField& f : request.fields) {
    FormRowLayout row;
    row.top = top;
    row.height = 22;
    int advance = 30;
    const Value& v = f.value;
    // Computed for every field, but only the text branches use it.
    const int count = FormatCount(f.format);
    if (FORMISACTION(v)) {
      row.control = FormControl::Button;
      row.width = 140;
      row.height = 28;
      advance = 40;
    } else if (v.IsLogical()) {
      row.control = FormControl::CheckBox;
      row.width = 140;
    } else if (v.IsDate()) {
      row.control = FormControl::DatePicker;
      row.width = 140;
    } else if (v.IsNumber() && !f.choices.empty()) {
      row.control = FormControl::DropDown;
      row.width = 140;
    } else if (v.IsNumber() && f.format.find('.') != std::string::npos) {
      row.control = FormControl::MaskedNumber;
      row.maxLength = static_cast<int>(f.format.size());
      row.width = 12 * row.maxLength;
    } else if (v.IsNumber()) {
      row.control = FormControl::DigitsOnly;
      row.maxLength = static_cast<int>(f.format.size());
      // With no format, maxLength is 0 (no limit) and the width falls back to 140.
      row.width = row.maxLength > 0 ? 12 * row.maxLength : 140;
    } else if (v.IsText() && FORMISMEMO(v)) {
      row.control = FormControl::MultiLine;
      row.width = 240;
      row.height = 90;
      row.maxLength = count > 0 ? count : 0;
      row.tall = true;
      advance = 94;
    } else if (v.IsText() && !v.Text().empty() && v.Text()[0] == '^') {
      row.control = FormControl::ReadOnly;
      row.width = 240;
      // Read-only rows built by INPUTWINDOWREQUEST carry no format, so their count is -1 and they
      // are never tall.
      row.tall = count > 32;
    } else if (v.IsText() && f.format == "PASSWORD") {
      row.control = FormControl::Password;
      row.width = 240;
    } else if (v.IsText() && count > 40) {
      row.control = FormControl::MultiLine;
      row.width = 240;
      row.height = 90;
      row.maxLength = count;
      row.tall = true;
      advance = 94;
    } else if (v.IsText() && count > 0) {
      row.control = FormControl::TextBox;
      row.maxLength = count;
      // A count of 10 gives a box 120 wide; 30 gives 240 and is not tall; 35 gives 240 and is
      // tall; above 40 the previous branch makes it multi-line.
      row.width = count < 20 ? 12 * count : 240;
      row.tall = count > 32;
    } else if (v.IsText()) {
      row.control = FormControl::TextBox;
      row.width = 240;
    } else {
      // Nothing to edit: shown, and read back as it was.
      row.control = FormControl::ReadOnly;
      row.width = 240;
    }
    if (row.tall) ++tallRows;
    top += advance;
    layout.rows.push_back(row);
  }
  const int n = static_cast<int>(request.fields.size());
  // The height adds 30 per field whatever each row advanced. For three fields with one tall memo:
  // 90 + 90 + 60 = 240.
  layout.height = n * 30 + 90 + tallRows * 60;
  // Keeps the buttons at least 5 pixels below the last row when buttons or memos advanced more
  // than 30. In the example, top is 15+30+94+30 = 169, so buttonTop is max(195, 174) = 195.
  layout.buttonTop = std::max(layout.height - 45, top + 5);
  return layout;
}

namespace {

bool TextIsTrue(std::string s) {
  s = UpperAscii(ALLTRIM(s));
  // Any other text, including "F" and "", is false.
  return s == "T" || s == ".T." || s == "Y" || s == "YES" || s == "TRUE" || s == "1" || s == "ON";
}

Date TextToDate(const std::string& raw) {
  std::string s = ALLTRIM(raw);
  // "20261225" is read directly; "2026-12-25" is rebuilt as "20261225"; a text with "/" goes to
  // FromDisplay; anything else is an empty Date.
  if (s.size() == 8 && AllDigits(s)) return Date::FromText8(s);
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
    return Date::FromText8(s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2));
  }
  if (s.find('/') != std::string::npos) return Date::FromDisplay(s);
  return Date();
}

}  // namespace

Value FORMVALUE(const FormField& field, const Value& answer) {
  const Value& initial = field.value;
  // Button rows always read back as nil.
  if (FORMISACTION(initial)) return Value();
  if (initial.IsText() && !initial.Text().empty() && initial.Text()[0] == '^' &&
      !FORMISMEMO(initial)) {
    // The shown text is returned whatever the answer holds.
    return Value(initial.Text().substr(1));  // read-only: what was shown
  }
  // A nil initial value, or an answer already of the right kind, is returned as is.
  if (initial.IsNil() || answer.kind() == initial.kind()) return answer;
  switch (initial.kind()) {
    case Value::Kind::Logical:
      // A non-text answer to a logical field gives false.
      return Value(answer.IsText() && TextIsTrue(answer.Text()));
    case Value::Kind::Date:
      return Value(answer.IsText() ? TextToDate(answer.Text()) : Date());
    case Value::Kind::Number: {
      if (!answer.IsText()) return Value(Decimal(0));
      // An answer matching a choice's shown text gives its position: with choices {"Red","Blue"},
      // "Blue" gives 2. Otherwise the text is parsed as a decimal.
      for (size_t i = 0; i < field.choices.size(); ++i) {
        if (GETSELITEMTEXT(field.choices[i]) == answer.Text())
          return Value(static_cast<int>(i) + 1);
      }
      return Value(Decimal::FromText(answer.Text()));
    }
    case Value::Kind::Text:
      // A nil answer becomes ""; other kinds are formatted with XTOC.
      return Value(answer.IsNil() ? std::string() : XTOC(answer));
    default:
      return answer;
  }
}

InputWindowBuild INPUTWINDOWREQUEST(const std::string& title, const Array& labels,
                                    const Array& values, const Array& formats) {
  InputWindowBuild build;
  build.request.title = title;
  for (size_t i = 0; i < labels.size(); ++i) {
    FormField f;
    f.label = labels[i].IsText() ? labels[i].Text() : XTOC(labels[i]);
    // Missing values and formats count as nil; extra ones are ignored because the loop runs over
    // the labels.
    const Value value = i < values.size() ? values[i] : Value();
    const Value format = i < formats.size() ? formats[i] : Value();
    // -1 for any non-number format, including a negative count written as a text.
    const int count = format.IsNumber() ? static_cast<int>(format.Number().ToInt64()) : -1;
    f.value = value;
    // An action format is checked first, so it turns a row of any value into a button.
    if (FORMISACTION(format)) {
      f.value = format;  // the row is the action's button
    } else if (value.IsLogical() || value.IsDate()) {
      // the value alone decides
    } else if (value.IsNumber() && format.IsArray()) {
      f.choices = format.Arr();
    } else if (value.IsNumber() && format.IsText()) {
      f.format = format.Text();
    } else if (FORMISMEMO(value)) {
      if (count > 0) f.format = std::to_string(count);
    } else if (value.IsText() && format.IsText() && format.Text() == "PASSWORD") {
      f.format = "PASSWORD";
    } else if (value.IsText() && format.IsNumber() && count >= 0) {
      f.format = std::to_string(count);
    } else if (value.IsText() && format.IsNil()) {
      // Shown read-only from its second character.
      f.value = Value("^" + (value.Text().empty() ? std::string() : value.Text().substr(1)));
    } else {
      // The first row that fits no case stops the build; INPUTWINDOW then discards the fields
      // gathered so far.
      build.errorRow = static_cast<int>(i) + 1;
      return build;
    }
    build.request.fields.push_back(std::move(f));
  }
  return build;
}

void SETINPUTWINDOWERRORMAIL(std::function<void(const std::string&, const std::string&)> mailer) {
  ErrorMailer() = std::move(mailer);
}

Array INPUTWINDOW(const std::string& title, const Array& labels, const Array& values,
                  const Array& formats, int row, int col, bool centre,
                  const std::vector<std::string>& buttons) {
  InputWindowBuild build = INPUTWINDOWREQUEST(title, labels, values, formats);
  if (build.errorRow > 0) {
    // Only the kinds of the values go in the mail: a form may be pre-filled
    // with a password or a card number.
    Array kinds;
    // Each value's kind letter stands in for the value itself.
    for (const Value& v : values) kinds.push_back(Value(std::string(1, v.Letter())));
    const std::string body =
        "InputWindow() - Invalid entry FOR aValues[" + std::to_string(build.errorRow) + "]\r\n" +
        "aLabels  : " + XTOC(Value(labels)) + "\r\n" + "aValues  : " + XTOC(Value(kinds)) + "\r\n" +
        "aFormats : " + XTOC(Value(formats));
    if (ErrorMailer()) ErrorMailer()("InputWindow() Layout Error", body);
    OPERATOR().Message(MsgKind::Stop, "CorvantaAdmin",
                       "Invalid Format, cannot display the input window");
    // One nil per label, which INPUTWINCANCELLED reads as cancelled; with no labels the empty
    // array reads as cancelled too.
    return Array(labels.size(), Value());
  }
  build.request.buttons = buttons;
  // A position given places the form there, whatever the centre flag says.
  if (row >= 0 || col >= 0) {
    // A position of -1 in only one coordinate counts as 0.
    build.request.row = std::max(row, 0);
    build.request.col = std::max(col, 0);
  } else {
    build.request.centre = centre;
  }
  // The close box then comes back as an empty answer, while the second button comes back as
  // nullopt; the two tests below tell them apart.
  build.request.closeIsEmpty = true;
  auto answer = OPERATOR().Form(build.request);
  if (!answer) return Array{Value()};
  // Closed without either button: one empty value per label.
  if (answer->empty() && !build.request.fields.empty()) return Array(labels.size(), Value());
  Array result;
  const auto& fields = build.request.fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Answers shorter than the fields are padded with nil, and each is read back to its field's
    // kind.
    result.push_back(FORMVALUE(fields[i], i < answer->size() ? (*answer)[i] : Value()));
  }
  return result;
}

bool INPUTMULTILINE(const std::string& title, const Array& labels, Array& values,
                    const Array& formats, const std::vector<std::string>& buttons) {
  Array result = INPUTWINDOW(title, labels, values, formats, -1, -1, true, buttons);
  // On cancel the caller's values are left untouched.
  if (INPUTWINCANCELLED(Value(result))) return false;
  values = std::move(result);
  return true;
}

bool INPUTWINCANCELLED(const Value& result) {
  if (!result.IsArray()) return true;
  const Array& a = result.Arr();
  // A non-array, an empty array, or a nil first element all count as cancelled.
  return a.empty() || a.front().IsNil();
}

// ---- Text windows ---------------------------------------------------------

std::string EDITTEXT(const std::string& text, const std::string& caption) {
  auto edited = OPERATOR().ShowText(caption, text, true);
  // Cancel (nullopt) becomes "".
  return edited ? *edited : std::string();
}

void VIEWTEXT(const std::string& text, const std::string& caption, bool noSave) {
  // Only the windows viewer receives `noSave`; the plain operator gets a read-only ShowText.
  if (OperatorWindows* windows = OPERATORWINDOWS()) {
    windows->ViewText(caption, text, noSave);
    return;
  }
  OPERATOR().ShowText(caption, text, false);
}

void VIEWARRAY(const Array& texts, const std::string& caption) {
  std::string text;
  for (const Value& t : texts) text += (t.IsText() ? t.Text() : XTOC(t)) + "\r\n";
  VIEWTEXT(text, caption);
}

std::string VIEWTEXTSAVENAME(const std::string& chosen) {
  const size_t slash = chosen.find_last_of('/');
  const std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  // Only the base name is checked for ".": "dir.v/report" becomes "dir.v/report.txt", while
  // "report.log" stays as it is.
  return base.find('.') == std::string::npos ? chosen + ".txt" : chosen;
}

// ---- Pick list ------------------------------------------------------------

Value PICKLIST(const std::vector<std::string>& items, const std::string& title,
               const std::string& caption, std::function<void(int)> action, bool list, bool index) {
  // An empty list returns "" even when `index` asks for a position.
  if (items.empty()) return Value("");
  const int n = static_cast<int>(items.size());
  if (n < 10 && !action && !list && !index) {
    Array choices;
    for (const auto& item : items) choices.push_back(Value(item));
    // A one-field form: the value 1 preselects the first choice, and the answer comes back as the
    // chosen position.
    Array r = INPUTWINDOW(title, {Value(caption)}, {Value(1)}, {Value(choices)});
    if (INPUTWINCANCELLED(Value(r)) || !r[0].IsNumber()) return Value("");
    const int64_t pos = r[0].Number().ToInt64();
    return pos >= 1 && pos <= n ? Value(items[pos - 1]) : Value("");
  }
  int pos = 0;
  if (OperatorWindows* windows = OPERATORWINDOWS()) {
    pos = windows->PickList(PickListRequest{title, caption, items, action, ""});
  } else {
    SelectRequest request;
    request.title = title;
    request.items = items;
    // The first line starts highlighted.
    request.initial = 1;
    request.helpTopic = title;
    if (action) request.extraButton = "Action";
    for (;;) {
      SelectResult answer = OPERATOR().Select(request);
      if (action && answer.choice < 0) {
        // The special action leaves the list open on the same line.
        const int chosen = GETSELRESULT(answer, n, true);
        if (chosen < 0 && -chosen <= n) {
          action(-chosen);
          // Shows the list again on the line just acted on.
          request.initial = -chosen;
        }
        continue;
      }
      pos = answer.choice;
      break;
    }
  }
  // Cancel and out-of-range answers give 0 or "".
  if (pos < 1 || pos > n) return index ? Value(0) : Value("");
  return index ? Value(pos) : Value(items[pos - 1]);
}

void MSGDEBUG(const Value& v) {
  // Compared upper-cased, so "normal" also silences it.
  if (UpperAscii(OPMODE) == "NORMAL") return;
  OPERATOR().Message(MsgKind::Info, "Debug", XTOC(v));
}

// ---- Placement ------------------------------------------------------------

WindowRect FIXWINDOWRECT(const WindowRect& main, int width, int height) {
  WindowRect r{0, 0, width, height};
  // With main {100, 50, 800, 600} and a 400 x 300 window, x = 300 and y = 200; a window wider than
  // main gets a negative x.
  r.x = (main.width - width) / 2 + main.x;
  r.y = std::max(0, (main.height - height) / 2 + main.y);
  return r;
}

WindowRect INPUTWINDOWRECT(int row, int col, int width, int height, const WindowRect& screen) {
  WindowRect r{std::max(col, 0), std::max(row, 0), width, height};
  const int bottom = screen.y + screen.height;
  // With the screen from y 0 and 768 high, row 600 and height 300: 900 > 768, so y becomes 468.
  if (r.y + height > bottom) r.y = std::max(bottom - height, screen.y);
  return r;
}

std::string FIXWINDOWHELPTOPIC(const std::string& cargo, const std::string& name) {
  // An empty cargo falls back to the window's name.
  return cargo.empty() ? name : cargo;
}

/*
 * Tests the list, edit and input helpers by scripting answers and recording what each helper asks.
 * Fixture tests install a RecordingOperator with SETOPERATOR, queue answers with Answer or
 * selectAnswers, and inspect the recorded requests along with the return values. TearDown resets
 * the operator, the error-mail hook and OPMODE. WindowOperator and PassingOperator show that when
 * Windows() reports window support, the helpers hand over the whole request instead of a plain
 * list or text. Position mapping, placement and naming helpers are tested directly, without an
 * operator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"

namespace {

// A scripted operator that also keeps the last list and form requests, and
// can give list answers that the text script cannot express.
class RecordingOperator : public ScriptedOperator {
 public:
  // Every Select is recorded. Queued SelectResults are answered first, in order, and only then
  // does the text script answer.
  SelectResult Select(const SelectRequest& r) override {
    selects.push_back(r);
    if (!selectAnswers.empty()) {
      SelectResult a = selectAnswers.front();
      selectAnswers.erase(selectAnswers.begin());
      return a;
    }
    return ScriptedOperator::Select(r);
  }
  std::optional<Array> Form(const FormRequest& r) override {
    forms.push_back(r);
    return ScriptedOperator::Form(r);
  }
  std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                      bool editable) override {
    texts.push_back(text);
    return ScriptedOperator::ShowText(title, text, editable);
  }
  std::optional<std::vector<std::string>> EditList(const ListEditRequest& r) override {
    lists.push_back(r);
    return ScriptedOperator::EditList(r);
  }
  std::vector<SelectRequest> selects;
  std::vector<ListEditRequest> lists;
  // A SelectResult carries both the choice and the highlighted positions, which lets a test press
  // the extra button with a line highlighted.
  std::vector<SelectResult> selectAnswers;
  std::vector<FormRequest> forms;
  std::vector<std::string> texts;
};

class GetSelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    op = std::make_shared<RecordingOperator>();
    SETOPERATOR(op);
  }
  // Operator, mail hook and mode are global, so each is reset for the tests that follow.
  void TearDown() override {
    SETOPERATOR(nullptr);
    SETINPUTWINDOWERRORMAIL(nullptr);
    OPMODE = "NORMAL";
  }
  std::shared_ptr<RecordingOperator> op;
};

// Wraps a callback in a FormAction object value, so it can sit in a formats array and become a
// button row.
Value Act(std::function<void()> f) {
  return Value(ObjectRef(std::make_shared<FormAction>(std::move(f))));
}

// ---- One of many ----------------------------------------------------------

TEST(GetSelFilter, ListsMatchingItemsByFullListPosition) {
  // Positions are 1-based in the full list. The search is trimmed and matched case-insensitively
  // anywhere in an item, and a blank search keeps every item.
  const std::vector<std::string> items{"Apple Pie", "banana", "Pineapple", "Cherry"};
  struct Case {
    std::string search;
    std::vector<int> lines;
  } cases[] = {
      {"", {1, 2, 3, 4}}, {"   ", {1, 2, 3, 4}}, {"apple", {1, 3}}, {"  PIE ", {1}},
      {"zzz", {}},        {"an", {2}},           {"Cherry", {4}},
  };
  for (const auto& c : cases) EXPECT_EQ(GETSELFILTER(items, c.search), c.lines) << c.search;
}

// For a five-item list, a valid line returns its position, while cancel or a line outside the list
// gives 0. The extra button gives the negative highlighted position, or -(5 + 1) = -6 when none or
// an outside one is highlighted. Without an offered extra button, the result is 0.
TEST(GetSelResult, MapsAnswersToResultCodes) {
  struct Case {
    int choice;
    std::vector<int> chosen;
    bool extra;
    int expected;
  } cases[] = {
      {2, {}, false, 2},    // a line
      {0, {}, false, 0},    // cancel or no line
      {9, {}, false, 0},    // outside the list
      {-1, {}, true, -6},   // extra button, no line highlighted
      {-1, {3}, true, -3},  // extra button on the third item
      {-3, {}, true, -3},   // extra button as a negative position
      {-1, {7}, true, -6},  // highlighted position outside the list
      {-1, {3}, false, 0},  // no extra button was offered
  };
  for (const auto& c : cases) {
    SelectResult r{c.choice, c.chosen};
    EXPECT_EQ(GETSELRESULT(r, 5, c.extra), c.expected) << c.choice;
  }
}

TEST_F(GetSelTest, GetSelAsksWithNoLineChosenAndReturnsThePosition) {
  // The script answers with the item text, which maps to its position 3.
  op->Answer("Cherry");
  EXPECT_EQ(GETSEL(std::vector<std::string>{"Apple", "Banana", "Cherry"}, "Pick Fruit",
                   std::nullopt, "New"),
            3);
  ASSERT_EQ(op->selects.size(), 1u);
  EXPECT_EQ(op->selects[0].title, "Pick Fruit");
  EXPECT_EQ(op->selects[0].helpTopic, "Pick Fruit");  // F1 opens the topic named by the title
  EXPECT_EQ(op->selects[0].initial, 0);
  EXPECT_EQ(op->selects[0].extraButton, "New");

  // Extra button with nothing highlighted on a 3-item list; cancel.
  op->Answer("-1");
  // Extra button with no highlight on three items gives -(3 + 1) = -4. The following call finds
  // the script empty and returns 0.
  EXPECT_EQ(GETSEL(std::vector<std::string>{"a", "b", "c"}, "T", std::nullopt, "New"), -4);
  EXPECT_EQ(GETSEL(std::vector<std::string>{"a", "b", "c"}, "T"), 0);
}

// Items that are arrays are shown by their first element, and the result is still the row's
// position.
TEST_F(GetSelTest, GetSelShowsTheFirstElementOfArrayItems) {
  Value items(Array{Value(Array{Value("M0000001 Joe's Diner"), Value(17)}),
                    Value(Array{Value("M0000002 Bar"), Value(18)})});
  op->Answer("2");
  EXPECT_EQ(GETSEL(items, "Merchants"), 2);
  EXPECT_EQ(op->selects[0].items,
            (std::vector<std::string>{"M0000001 Joe's Diner", "M0000002 Bar"}));
}

// ---- Several of many ------------------------------------------------------

TEST_F(GetSelTest, GetSelMultiWritesFlagsBackInEveryCase) {
  // Flags become the preselected positions 2 and 4. The answer sets exactly positions 1 and 3 and
  // clears the rest, and a cancel clears every flag.
  SelPairs pairs{{"Visa", false}, {"Amex", true}, {"MC", false}, {"Debit", true}};
  op->Answer("1|3");
  EXPECT_TRUE(GETSELMULTI(pairs, "Cards"));
  EXPECT_EQ(op->selects[0].preselected, (std::vector<int>{2, 4}));
  EXPECT_TRUE(op->selects[0].multi);
  EXPECT_EQ(pairs, (SelPairs{{"Visa", true}, {"Amex", false}, {"MC", true}, {"Debit", false}}));

  op->Answer("<cancel>");
  EXPECT_FALSE(GETSELMULTI(pairs, "Cards"));
  for (const auto& p : pairs) EXPECT_FALSE(p.second) << p.first;
}

// ---- Editable lists -------------------------------------------------------

TEST_F(GetSelTest, GetSelEditTakesTheEditedLinesOrTheListAsGiven) {
  const std::vector<std::string> given{"one", "two"};
  // Answer lines are split on "|", and blank or all-space lines are dropped.
  op->Answer("one| |three||four");
  EXPECT_EQ(GETSELEDIT(given), (std::vector<std::string>{"one", "three", "four"}));
  ASSERT_EQ(op->lists.size(), 1u);
  EXPECT_FALSE(op->lists[0].ordered);
  EXPECT_EQ(op->lists[0].caption, "Create/edit a list of strings");
  EXPECT_EQ(op->lists[0].items, given);

  op->Answer("");  // every line deleted
  EXPECT_TRUE(GETSELEDIT(given).empty());
  op->Answer("<cancel>");
  // Cancel returns the list as given, and so does the next call, which finds no scripted answer
  // left.
  EXPECT_EQ(GETSELEDIT(given), given);
  EXPECT_EQ(GETSELEDIT(given, "Mail to"), given);  // closed: no answer at all
  EXPECT_EQ(op->lists.back().caption, "Mail to");
}

// An operator without list windows edits the list as text.
class TextListOperator : public RecordingOperator {
 public:
  // Calls the base Operator's EditList, which shows the list as text joined with LF and splits the
  // edited text into lines, dropping blank ones.
  std::optional<std::vector<std::string>> EditList(const ListEditRequest& r) override {
    return Operator::EditList(r);
  }
};

TEST_F(GetSelTest, WithoutListWindowsTheListIsEditedAsText) {
  auto textOp = std::make_shared<TextListOperator>();
  SETOPERATOR(textOp);
  textOp->Answer("one\r\n\r\nthree\n   \nfour");
  EXPECT_EQ(GETSELEDIT({"one", "two"}), (std::vector<std::string>{"one", "three", "four"}));
  EXPECT_EQ(textOp->texts[0], "one\ntwo");
  textOp->Answer("<cancel>");
  EXPECT_EQ(GETSELEDIT({"one", "two"}), (std::vector<std::string>{"one", "two"}));
}

// A fixed list may only be reordered. Otherwise the limit is the larger of most and the given
// list's size: five given items with most 3 may shrink to four but not grow to six. A refusal
// shows its message and asks again with the refused lines; with no answer left, the list comes
// back as given.
TEST_F(GetSelTest, OrderedListKeepsItsRules) {
  const std::vector<std::string> abc{"a", "b", "c"};
  const std::vector<std::string> five{"a", "b", "c", "d", "e"};
  struct Case {
    const char* name;
    std::vector<std::string> items;
    int most;
    bool fixed;
    std::vector<std::string> answers;
    std::vector<std::string> want;
    const char* refusal;  // "" when none
  };
  const Case cases[] = {
      {"fixed list reordered", abc, 20, true, {"c|a|b"}, {"c", "a", "b"}, ""},
      {"fixed list changed, then reordered",
       abc,
       20,
       true,
       {"c|b|x", "c|a|b"},
       {"c", "a", "b"},
       "The lines of this list can only be reordered"},
      {"fixed list shortened",
       abc,
       20,
       true,
       {"a|b"},
       abc,
       "The lines of this list can only be reordered"},
      {"more than most, then cancelled",
       abc,
       3,
       false,
       {"a|b|c|d"},
       abc,
       "The list can hold at most 3 lines"},
      {"a longer given list may shrink", five, 3, false, {"a|b|c|d"}, {"a", "b", "c", "d"}, ""},
      {"a longer given list may not grow",
       five,
       3,
       false,
       {"a|b|c|d|e|f"},
       five,
       "The list can hold at most 3 lines"},
      {"blank lines dropped", abc, 20, false, {"b| |d"}, {"b", "d"}, ""},
      {"cancel keeps the list as given", abc, 20, false, {"<cancel>"}, abc, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // op is shared across iterations, so the script and records are cleared for each case.
    op->answers.clear();
    op->shown.clear();
    op->lists.clear();
    for (const auto& a : c.answers) op->Answer(a);
    EXPECT_EQ(ORDEREDLIST(c.items, "Order", "Sort Columns", c.most, c.fixed), c.want);
    ASSERT_FALSE(op->lists.empty());
    EXPECT_TRUE(op->lists[0].ordered);
    EXPECT_EQ(op->lists[0].title, "Sort Columns");
    EXPECT_EQ(op->lists[0].most, c.most);
    EXPECT_EQ(op->lists[0].fixed, c.fixed);
    if (*c.refusal) {
      EXPECT_TRUE(op->Saw(c.refusal));
      // Asked again with the refused edit to mend.
      ASSERT_EQ(op->lists.size(), 2u);
      // The second request holds the refused edit, whose line count is its separators plus one.
      EXPECT_EQ(op->lists[1].items.size(),
                static_cast<size_t>(std::count(c.answers[0].begin(), c.answers[0].end(), '|') + 1));
    } else {
      EXPECT_EQ(op->lists.size(), 1u);
    }
  }
  // The defaults.
  op->lists.clear();
  // With no arguments the defaults apply: this caption and title, at most 20 lines, not fixed.
  op->Answer("x");
  EXPECT_EQ(ORDEREDLIST(), std::vector<std::string>{"x"});
  EXPECT_EQ(op->lists[0].caption, "Add, delete and reorder items");
  EXPECT_EQ(op->lists[0].title, "Ordered List Manager");
  EXPECT_EQ(op->lists[0].most, 20);
  EXPECT_FALSE(op->lists[0].fixed);
}

// ---- Generated input form -------------------------------------------------

TEST_F(GetSelTest, InputWindowChoosesControlsAndSizes) {
  bool ran = false;
  const std::string memo(300, 'm');
  const Array labels{"Active", "Start", "Card",  "Amount", "Count", "Merchant", "Short",
                     "Medium", "Long",  "Notes", "Info",   "Memo",  "Password", "Run"};
  const Array values{Value(true),     Value(Date::FromYMD(2026, 12, 25)),
                     Value(2),        Value(Decimal::FromParts(1250, 2)),
                     Value(7),        Value("^M0000001"),
                     Value("abc"),    Value("def"),
                     Value("ghi"),    Value("jkl"),
                     Value("xShown"), Value(memo),
                     Value("secret"), Value()};
  const Array formats{Value(),
                      Value(),
                      Value(Array{"Visa", "Amex", "MC"}),
                      Value("9999.99"),
                      Value("###"),
                      Value(10),
                      Value(10),
                      Value(30),
                      Value(35),
                      Value(50),
                      Value(),
                      Value(),
                      Value("PASSWORD"),
                      Act([&] { ran = true; })};
  // errorRow 0 means every label, value and format pair was accepted.
  InputWindowBuild build = INPUTWINDOWREQUEST("Edit", labels, values, formats);
  ASSERT_EQ(build.errorRow, 0);
  FormLayout layout = FORMLAYOUT(build.request);
  ASSERT_EQ(layout.rows.size(), 14u);

  // The control follows the value's kind and format. A text starting with ^ is read-only, and a
  // text with a numeric format is a box limited to that many characters: 10 gives width 120, 30
  // gives 240, 35 becomes tall and 50 becomes a multi-line box 90 high. A mask sets maxLength to
  // its length, 7 for "9999.99".
  struct Expect {
    FormControl control;
    int width, height, maxLength;
    bool tall;
  } expect[] = {
      {FormControl::CheckBox, 140, 22, 0, false},  {FormControl::DatePicker, 140, 22, 0, false},
      {FormControl::DropDown, 140, 22, 0, false},  {FormControl::MaskedNumber, 84, 22, 7, false},
      {FormControl::DigitsOnly, 36, 22, 3, false}, {FormControl::ReadOnly, 240, 22, 0, false},
      {FormControl::TextBox, 120, 22, 10, false},  {FormControl::TextBox, 240, 22, 30, false},
      {FormControl::TextBox, 240, 22, 35, true},   {FormControl::MultiLine, 240, 90, 50, true},
      {FormControl::ReadOnly, 240, 22, 0, false},  {FormControl::MultiLine, 240, 90, 0, true},
      {FormControl::Password, 240, 22, 0, false},  {FormControl::Button, 140, 28, 0, false},
  };
  for (size_t i = 0; i < 14; ++i) {
    const FormRowLayout& r = layout.rows[i];
    EXPECT_EQ(r.control, expect[i].control) << "row " << i + 1;
    EXPECT_EQ(r.width, expect[i].width) << "row " << i + 1;
    EXPECT_EQ(r.height, expect[i].height) << "row " << i + 1;
    EXPECT_EQ(r.maxLength, expect[i].maxLength) << "row " << i + 1;
    EXPECT_EQ(r.tall, expect[i].tall) << "row " << i + 1;
  }
  // rows x 30 + 90 + tall rows x 60
  EXPECT_EQ(layout.height, 14 * 30 + 90 + 3 * 60);
  EXPECT_EQ(layout.width, 380);
  // Rows move down 30, 94 after a multi-line box.
  EXPECT_EQ(layout.rows[1].top - layout.rows[0].top, 30);
  EXPECT_EQ(layout.rows[10].top - layout.rows[9].top, 94);
  // A text without format is shown from its second character.
  EXPECT_EQ(build.request.fields[10].value, Value("^Shown"));
  EXPECT_EQ(build.request.fields[2].choices.size(), 3u);

  // The callback comes back out of the form's value, and running it proves the same function
  // reached the button.
  FormAction* action = FORMACTIONOF(build.request.fields[13].value);
  ASSERT_NE(action, nullptr);
  action->run();
  EXPECT_TRUE(ran);
}

// Answers are read back by the value's kind: "T" gives true, 12/25/26 a date and "Amex" its
// position 2. "1234.5" becomes a decimal 12345 with one decimal place. A read-only row ignores its
// answer and returns the shown text without the ^.
TEST_F(GetSelTest, InputWindowReadsAnswersBackToTheValuesKinds) {
  op->Answer("T|12/25/26|Amex|1234.5|42|ignored|hello|");
  Array r = INPUTWINDOW("Edit", {"Active", "Day", "Card", "Amount", "Count", "Id", "Name", "Run"},
                        {Value(false), Value(Date()), Value(1), Value(Decimal(0)), Value(0),
                         Value("^M0000001"), Value(""), Value()},
                        {Value(), Value(), Value(Array{"Visa", "Amex"}), Value("9999.99"),
                         Value("##"), Value(10), Value(20), Act([] {})});
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], Value(true));
  EXPECT_EQ(r[1], Value(Date::FromYMD(2026, 12, 25)));
  EXPECT_EQ(r[2], Value(2));  // the drop-down answers its position
  EXPECT_EQ(r[3], Value(Decimal::FromParts(12345, 1)));
  EXPECT_EQ(r[4], Value(42));
  EXPECT_EQ(r[5], Value("M0000001"));  // read-only: what was shown
  EXPECT_EQ(r[6], Value("hello"));
  EXPECT_TRUE(r[7].IsNil());  // a button row holds no value
  EXPECT_FALSE(INPUTWINCANCELLED(Value(r)));
}

// The second button gives one empty value; closing the window otherwise
// gives one empty value per label.
TEST_F(GetSelTest, InputWindowCancelAndCloseGiveEmptyValues) {
  struct Case {
    const char* answer;
    size_t size;
  } const cases[] = {{"<cancel>", 1}, {"<close>", 3}};
  for (const Case& c : cases) {
    op->Answer(c.answer);
    Array r = INPUTWINDOW("Edit", {"A", "B", "C"}, {Value("x"), Value("y"), Value(true)},
                          {Value(10), Value(10), Value()});
    ASSERT_EQ(r.size(), c.size) << c.answer;
    for (const Value& v : r) EXPECT_TRUE(v.IsNil()) << c.answer;
    EXPECT_TRUE(INPUTWINCANCELLED(Value(r))) << c.answer;
  }
}

// A result counts as cancelled unless it is an array with at least one non-nil element; an empty
// text or false counts as confirmed.
TEST(InputWinCancelled, TellsCancelledResults) {
  struct Case {
    Value result;
    bool cancelled;
  } cases[] = {
      {Value(), true},
      {Value("x"), true},
      {Value(Array{}), true},
      {Value(Array{Value()}), true},
      {Value(Array{Value(), Value()}), true},
      {Value(Array{Value("")}), false},  // confirmed with an empty text
      {Value(Array{Value(false), Value()}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(INPUTWINCANCELLED(c.result), c.cancelled) << XTOC(c.result);
}

// An integer value with a numeric length format is rejected. No form is shown, the operator gets a
// stop message, and one mail describes the call. The body names the row from 1 and lists labels,
// value kinds as letters and formats, but never the values, so the password text stays out of it.
TEST_F(GetSelTest, InputWindowLayoutErrorMailsKindsNotValues) {
  std::string subject, body;
  int mails = 0;
  SETINPUTWINDOWERRORMAIL([&](const std::string& s, const std::string& b) {
    subject = s;
    body = b;
    ++mails;
  });
  // A number with a number format cannot be shown.
  Array r = INPUTWINDOW("Login", {"User", "Password", "Port"},
                        {Value("admin"), Value("hunter2"), Value(3306)},
                        {Value(20), Value("PASSWORD"), Value(4)});
  ASSERT_EQ(r.size(), 3u);
  for (const Value& v : r) EXPECT_TRUE(v.IsNil());
  EXPECT_TRUE(INPUTWINCANCELLED(Value(r)));
  EXPECT_TRUE(op->forms.empty());

  EXPECT_EQ(mails, 1);
  EXPECT_EQ(subject, "InputWindow() Layout Error");
  EXPECT_EQ(body,
            "InputWindow() - Invalid entry FOR aValues[3]\r\n"
            "aLabels  : {User,Password,Port}\r\n"
            "aValues  : {C,C,N}\r\n"
            "aFormats : {20,PASSWORD,4}");
  EXPECT_EQ(body.find("hunter2"), std::string::npos);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  EXPECT_EQ(op->shown[0].title, "CorvantaAdmin");
  EXPECT_EQ(op->shown[0].text, "Invalid Format, cannot display the input window");

  // An array value is no field either.
  INPUTWINDOW("T", {"List"}, {Value(Array{})}, {Value(10)});
  EXPECT_EQ(mails, 2);
}

// The array passed in changes only on a confirmed answer; after a cancel it keeps the last
// confirmed values.
TEST_F(GetSelTest, InputMultiLineReplacesValuesOnlyWhenConfirmed) {
  Array values{Value("old"), Value(false)};
  op->Answer("new|T");
  EXPECT_TRUE(INPUTMULTILINE("T", {"Name", "On"}, values, {Value(20), Value()}));
  EXPECT_EQ(values, (Array{Value("new"), Value(true)}));
  op->Answer("<cancel>");
  EXPECT_FALSE(INPUTMULTILINE("T", {"Name", "On"}, values, {Value(20), Value()}));
  EXPECT_EQ(values, (Array{Value("new"), Value(true)}));
}

// ---- Text windows ---------------------------------------------------------

TEST_F(GetSelTest, TextWindows) {
  op->Answer("edited");
  EXPECT_EQ(EDITTEXT("original"), "edited");
  op->Answer("<cancel>");
  // A cancelled edit returns an empty text, not the original.
  EXPECT_EQ(EDITTEXT("original"), "");

  VIEWARRAY(Array{"line 1", "line 2"}, "Log");
  EXPECT_EQ(op->shown.back().title, "Log");
  // VIEWARRAY puts CR LF after every element, the last included.
  EXPECT_EQ(op->shown.back().text, "line 1\r\nline 2\r\n");
}

// ".txt" is added only when the final name part has no dot; a dot in a folder name does not count.
TEST(ViewTextSaveName, AddsTxtOnlyWhenTheNameHasNoDot) {
  EXPECT_EQ(VIEWTEXTSAVENAME("/tmp/report"), "/tmp/report.txt");
  EXPECT_EQ(VIEWTEXTSAVENAME("/tmp/report.csv"), "/tmp/report.csv");
  EXPECT_EQ(VIEWTEXTSAVENAME("/tmp/v1.2/report"), "/tmp/v1.2/report.txt");
}

// ---- Pick list ------------------------------------------------------------

TEST_F(GetSelTest, PickListShortFormIsADropDown) {
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("Item " + std::to_string(i));
  op->Answer("Item 3");
  EXPECT_EQ(PICKLIST(nine, "Pick"), Value("Item 3"));
  ASSERT_EQ(op->forms.size(), 1u);
  EXPECT_TRUE(op->selects.empty());
  ASSERT_EQ(op->forms[0].fields.size(), 1u);
  EXPECT_EQ(op->forms[0].fields[0].label, "Please select from the list below");
  EXPECT_EQ(op->forms[0].fields[0].value, Value(1));  // starts at the first item
  EXPECT_EQ(op->forms[0].fields[0].choices.size(), 9u);

  op->Answer("<cancel>");
  EXPECT_EQ(PICKLIST(nine, "Pick"), Value(""));
}

TEST_F(GetSelTest, PickListWindowForLongListsAndFlags) {
  // With the sixth flag set and an empty list, nothing is shown and an empty text is returned.
  EXPECT_EQ(PICKLIST({}, "Pick", "c", {}, false, true), Value(""));
  EXPECT_TRUE(op->shown.empty());

  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("Item " + std::to_string(i));
  op->Answer("4");
  // With the sixth flag the answer is the position, and a cancel gives 0.
  EXPECT_EQ(PICKLIST(nine, "Pick", "c", {}, false, true), Value(4));
  ASSERT_EQ(op->selects.size(), 1u);
  EXPECT_EQ(op->selects[0].initial, 1);  // the first line starts chosen
  op->Answer("<cancel>");
  EXPECT_EQ(PICKLIST(nine, "Pick", "c", {}, false, true), Value(0));
  op->Answer("Item 2");
  // With only the fifth flag, the answer is still the item text.
  EXPECT_EQ(PICKLIST(nine, "Pick", "c", {}, true), Value("Item 2"));
}

TEST_F(GetSelTest, PickListActionRunsAndLeavesTheListOpen) {
  std::vector<int> actions;
  op->selectAnswers = {SelectResult{-1, {2}}, SelectResult{5, {}}};
  Value r =
      PICKLIST({"a", "b", "c", "d", "e"}, "Pick", "c", [&](int pos) { actions.push_back(pos); });
  EXPECT_EQ(actions, std::vector<int>{2});
  EXPECT_EQ(r, Value("e"));
  ASSERT_EQ(op->selects.size(), 2u);
  EXPECT_EQ(op->selects[0].extraButton, "Action");
  EXPECT_EQ(op->selects[1].initial, 2);  // shown again on the same line
}

// An operator with windows of its own: the helpers hand it the whole
// request instead of the plain list or text.
class WindowOperator : public RecordingOperator, public OperatorWindows {
 public:
  // Double clicks are simulated by running the request's action for each listed position before
  // answering pickAnswer.
  int PickList(const PickListRequest& r) override {
    pickLists.push_back(r);
    for (int pos : doubleClicks) r.action(pos);
    return pickAnswer;
  }
  std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest&) override {
    return std::nullopt;
  }
  void ViewText(const std::string& caption, const std::string& text, bool noSave) override {
    views.push_back(caption + "|" + text + "|" + (noSave ? "no save" : "save"));
  }
  std::vector<PickListRequest> pickLists;
  std::vector<int> doubleClicks;
  int pickAnswer = 0;
  std::vector<std::string> views;
};

// Passes every question on, as the main window's counting operator does;
// it has windows only when the inner operator has them.
class PassingOperator : public ScriptedOperator, public OperatorWindows {
 public:
  explicit PassingOperator(std::shared_ptr<Operator> inner) : inner_(std::move(inner)) {}
  SelectResult Select(const SelectRequest& r) override { return inner_->Select(r); }
  // Reports windows only when the inner operator implements them. Inner's reference dynamic_cast
  // would throw otherwise, so it is reached only after this answered yes.
  OperatorWindows* Windows() override {
    return dynamic_cast<OperatorWindows*>(inner_.get()) ? this : nullptr;
  }
  int PickList(const PickListRequest& r) override { return Inner().PickList(r); }
  std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest& r) override {
    return Inner().DateRange(r);
  }
  void ViewText(const std::string& caption, const std::string& text, bool noSave) override {
    Inner().ViewText(caption, text, noSave);
  }

 private:
  OperatorWindows& Inner() { return dynamic_cast<OperatorWindows&>(*inner_); }
  std::shared_ptr<Operator> inner_;
};

TEST_F(GetSelTest, PickListWindowGetsTheWholeRequestAndItsAnswerIsChecked) {
  auto windows = std::make_shared<WindowOperator>();
  SETOPERATOR(windows);
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("Item " + std::to_string(i));
  std::vector<int> actions;
  windows->doubleClicks = {4, 9};
  windows->pickAnswer = 2;
  EXPECT_EQ(PICKLIST(twelve, "Pick a Dealer", "Dealers of the region",
                     [&](int pos) { actions.push_back(pos); }),
            Value("Item 2"));
  ASSERT_EQ(windows->pickLists.size(), 1u);
  EXPECT_EQ(windows->pickLists[0].title, "Pick a Dealer");
  EXPECT_EQ(windows->pickLists[0].caption, "Dealers of the region");
  EXPECT_EQ(windows->pickLists[0].items, twelve);
  EXPECT_EQ(actions, (std::vector<int>{4, 9}));
  EXPECT_TRUE(windows->selects.empty());  // no list with an "Action" button

  windows->doubleClicks.clear();
  // Answers of 0, 13 on a 12-item list and -1 are all rejected, giving 0 as a position or an empty
  // text.
  for (int answer : {0, 13, -1}) {  // cancel, or a position outside the list
    windows->pickAnswer = answer;
    EXPECT_EQ(PICKLIST(twelve, "Pick", "c", {}, false, true), Value(0)) << answer;
    EXPECT_EQ(PICKLIST(twelve, "Pick"), Value("")) << answer;
  }
  windows->pickAnswer = 12;
  EXPECT_EQ(PICKLIST(twelve, "Pick", "c", {}, false, true), Value(12));
}

TEST_F(GetSelTest, ViewTextPassesTheNoSaveFlagToTheWindow) {
  auto windows = std::make_shared<WindowOperator>();
  SETOPERATOR(windows);
  // With window support, texts go to ViewText with their no-save flag and none falls back to
  // ShowText.
  VIEWTEXT("4500 1234", "Cards", true);
  VIEWTEXT("report", "Report");
  VIEWARRAY(Array{Value("a")}, "Log");
  EXPECT_EQ(windows->views, (std::vector<std::string>{"Cards|4500 1234|no save",
                                                      "Report|report|save", "Log|a\r\n|save"}));
  EXPECT_TRUE(windows->texts.empty());
}

TEST_F(GetSelTest, AnOperatorPassingQuestionsOnHasWindowsOnlyWhenItsInnerOneHas) {
  auto windows = std::make_shared<WindowOperator>();
  windows->pickAnswer = 3;
  SETOPERATOR(std::make_shared<PassingOperator>(windows));
  std::vector<std::string> twelve(12, "x");
  twelve[2] = "third";
  // Through PassingOperator the window's answer 3 maps to the third item.
  EXPECT_EQ(PICKLIST(twelve, "Pick"), Value("third"));
  EXPECT_EQ(windows->pickLists.size(), 1u);

  // Over a scripted operator the plain list is asked instead.
  SETOPERATOR(std::make_shared<PassingOperator>(op));
  // Over a scripted operator there are no windows, so the plain Select is asked and "5" picks the
  // fifth item, "x".
  EXPECT_EQ(OPERATORWINDOWS(), nullptr);
  op->Answer("5");
  EXPECT_EQ(PICKLIST(twelve, "Pick"), Value("x"));
  EXPECT_EQ(op->selects.size(), 1u);
}

// In NORMAL mode nothing is shown. In other modes the value is shown as XTOC text, so an array
// appears as {1,a}.
TEST_F(GetSelTest, MsgDebugOnlyOutsideNormalMode) {
  OPMODE = "NORMAL";
  MSGDEBUG(Value("x"));
  EXPECT_TRUE(op->shown.empty());
  OPMODE = "DEBUG";
  MSGDEBUG(Value(Array{Value(1), Value("a")}));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "{1,a}");
}

// ---- Placement ------------------------------------------------------------

// A form given a row and column: there, moved up to keep its bottom on the
// screen, never above the screen's top.
TEST(InputWindowRect, PlacedAndMovedUpToFitTheScreen) {
  // x is the column. y is the row, lowered to the screen's bottom minus the height when the form
  // would overrun, and never above the screen's top.
  const WindowRect screen{0, 0, 1024, 768};
  struct Case {
    int row, col, h;
    int x, y;
  } cases[] = {
      {100, 40, 210, 40, 100},  // fits
      {700, 40, 210, 40, 558},  // bottom at 910: moved up to 768 - 210
      {558, 0, 210, 0, 558},    // bottom exactly on the screen's edge
      {300, 10, 900, 10, 0},    // taller than the screen: top at the screen's top
  };
  for (const auto& c : cases) {
    WindowRect r = INPUTWINDOWRECT(c.row, c.col, 380, c.h, screen);
    EXPECT_EQ(r.x, c.x) << c.row;
    EXPECT_EQ(r.y, c.y) << c.row;
    EXPECT_EQ(r.height, c.h);
  }
  // A second screen below the first.
  EXPECT_EQ(INPUTWINDOWRECT(1700, 5, 380, 210, {0, 768, 1024, 1024}).y, 1792 - 210);
}

// The form is centred over the main window: 100 + (800 - 492) / 2 = 254 and 50 + (600 - 430) / 2 =
// 135. A negative top is clamped to 0, so (300 - 523) / 2 becomes 0, while the left stays -126. An
// empty title uses the given default as the help topic; otherwise the title is the topic.
TEST(FixWindow, CentresOverTheMainWindowAndClampsTheTop) {
  struct Case {
    WindowRect main;
    int w, h;
    int x, y;
  } cases[] = {
      {{100, 50, 800, 600}, 492, 430, 254, 135},
      {{0, 0, 1024, 768}, 380, 180, 322, 294},
      {{0, 0, 400, 300}, 653, 523, -126, 0},  // too tall: top 0; left not clamped
      {{-500, 20, 600, 400}, 200, 200, -300, 120},
  };
  for (const auto& c : cases) {
    WindowRect r = FIXWINDOWRECT(c.main, c.w, c.h);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
  }
  EXPECT_EQ(FIXWINDOWHELPTOPIC("", "GetSel"), "GetSel");
  EXPECT_EQ(FIXWINDOWHELPTOPIC("", "InputWindow"), "InputWindow");
  EXPECT_EQ(FIXWINDOWHELPTOPIC("Select Merchant", "GetSel"), "Select Merchant");
}

}  // namespace

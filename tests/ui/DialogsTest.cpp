// The list, form and text dialogs, driven offscreen by control name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QValidator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/Operator.h"
#include "ui/Dialogs.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// Looks a control up by object name among all descendants of the dialog. A null dialog gives null
// without searching. A missing control is recorded as a non-fatal failure that carries the name,
// and the null still reaches the caller.
template <typename T>
T* Find(QWidget* dialog, const char* name) {
  T* w = dialog ? dialog->findChild<T*>(name) : nullptr;
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Presses a button; without one the dialog is closed, so a failing test
// does not hang in the dialog's loop.
void Click(QWidget* dialog, const char* name) {
  if (auto* b = Find<QPushButton>(dialog, name)) {
    b->click();
  } else if (dialog) {
    KitCloseBox(dialog);
  }
}

// Reads only the rows the list holds now, top to bottom, so after a search has filtered the picker
// it gives just the lines left.
std::vector<std::string> Lines(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Pads positions below 10 with a zero ("Item 01" … "Item 25"). Without the padding, "Item 1" would
// also contain "m 1", and the search test would see eleven matches instead of the ten lines Item
// 10 to Item 19.
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> items;
  for (int i = 1; i <= n; ++i)
    items.push_back("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  return items;
}

// Only the title and items are set; every other request field keeps its default.
SelectRequest Req(const std::string& title, std::vector<std::string> items) {
  SelectRequest r;
  r.title = title;
  r.items = std::move(items);
  return r;
}

// Format and choices default to empty, so most fields only name a label and a value.
FormField Field(const std::string& label, Value value, const std::string& format = "",
                Array choices = {}) {
  FormField f;
  f.label = label;
  f.value = std::move(value);
  f.format = format;
  f.choices = std::move(choices);
  return f;
}

// ---- One of many ----------------------------------------------------------

TEST(SelectDialog, SearchFiltersAndThePositionIsInTheFullList) {
  // With 25 items the search box shows; the test below shows that 20 items hide it. Matching
  // ignores case and surrounding blanks. The returned choice is the position in the full list:
  // "item 17" leaves one filtered row at index 0, yet the result is 17.
  SelectRequest r = Req("Pick an Item", Numbered(25));
  // The initial line is 1-based, and 0 means no line is chosen when the picker opens.
  r.initial = 0;
  bool searchShown = false;
  std::vector<std::string> filtered;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "GetSel");
    EXPECT_EQ(Find<QLabel>(d, "label_1")->text(), "Pick an Item");
    // Without an extra button caption, the third button stays hidden.
    EXPECT_FALSE(Find<QPushButton>(d, "button_3")->isVisible());
    auto* search = Find<QLineEdit>(d, "t_search");
    searchShown = search->isVisible();
    EXPECT_EQ(search->maxLength(), 30);
    search->setText("  m 1 ");  // trimmed: "M 1" matches Item 10..19
    filtered = Lines(Find<QListWidget>(d, "list_2"));
    search->setText("item 17");
    EXPECT_EQ(Find<QListWidget>(d, "list_2")->currentRow(), 0);  // the first match is chosen
    Click(d, "button_1");
  });
  SelectResult got = SelectDialog(r);
  EXPECT_TRUE(searchShown);
  ASSERT_EQ(filtered.size(), 10u);
  EXPECT_EQ(filtered.front(), "Item 10");
  EXPECT_EQ(got.choice, 17);
}

// Exactly 20 items is still too few for the search box, so the box appears only above 20.
// Selecting with nothing chosen returns 0.
TEST(SelectDialog, TwentyItemsHaveNoSearchAndNothingChosenSelectsZero) {
  SelectRequest r = Req("T", Numbered(20));
  r.initial = 0;
  bool searchShown = true;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    searchShown = Find<QLineEdit>(d, "t_search")->isVisible();
    Click(d, "button_1");
  });
  EXPECT_EQ(SelectDialog(r).choice, 0);
  EXPECT_FALSE(searchShown);
}

TEST(SelectDialog, CallerSetsTheSearchBoxAndButtonCaptions) {
  SelectRequest r = Req("T", Numbered(3));
  // Setting search forces the box even for three items. The two captions replace those of the
  // select and cancel buttons in that order.
  r.search = true;
  r.buttons = {"Pick", "Back"};
  bool searchShown = false;
  std::string pick, back;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    searchShown = Find<QLineEdit>(d, "t_search")->isVisible();
    pick = Find<QPushButton>(d, "button_1")->text().toStdString();
    back = Find<QPushButton>(d, "button_2")->text().toStdString();
    // The second button cancels, which reports 0 like an empty selection.
    Click(d, "button_2");
  });
  EXPECT_EQ(SelectDialog(r).choice, 0);
  EXPECT_TRUE(searchShown);
  EXPECT_EQ(pick, "Pick");
  EXPECT_EQ(back, "Back");
}

// No initial line is set here. A search that matches nothing leaves an empty list, and selecting
// from it gives 0.
TEST(SelectDialog, NoMatchEmptiesTheListAndSelectGivesZero) {
  SelectRequest r = Req("T", Numbered(30));
  int lines = -1;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    Find<QLineEdit>(d, "t_search")->setText("zzz");
    lines = Find<QListWidget>(d, "list_2")->count();
    Click(d, "button_1");
  });
  EXPECT_EQ(SelectDialog(r).choice, 0);
  EXPECT_EQ(lines, 0);
}

TEST(SelectDialog, ExtraButtonReportsTheHighlightedItem) {
  SelectRequest r = Req("T", Numbered(5));
  r.initial = 0;
  // The extra button reports a negative result instead of a position. With nothing highlighted,
  // the choice is -1 and nothing is chosen. With five items, GETSELRESULT turns that into -6,
  // while the third line highlighted gives -3.
  r.extraButton = "New";
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Find<QPushButton>(d, "button_3")->text(), "New");
    Click(d, "button_3");
  });
  SelectResult none = SelectDialog(r);
  EXPECT_EQ(none.choice, -1);
  EXPECT_TRUE(none.chosen.empty());
  EXPECT_EQ(GETSELRESULT(none, 5, true), -6);

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    Find<QListWidget>(d, "list_2")->setCurrentRow(2);
    Click(d, "button_3");
  });
  EXPECT_EQ(GETSELRESULT(SelectDialog(r), 5, true), -3);
}

TEST(SelectDialog, InitialLineCancelAndEnterInTheSearchBox) {
  SelectRequest r = Req("T", Numbered(25));
  // An initial of 4 lands on row 3, confirming the 1-based numbering. Cancelling still reports 0
  // even though a line was chosen.
  r.initial = 4;
  int row = -1;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    row = Find<QListWidget>(d, "list_2")->currentRow();
    Click(d, "button_2");
  });
  EXPECT_EQ(SelectDialog(r).choice, 0);
  EXPECT_EQ(row, 3);

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    auto* search = Find<QLineEdit>(d, "t_search");
    // "21" occurs only in "Item 21" among 25 padded names. Enter in the search box takes the first
    // match, giving 21.
    search->setText("21");
    KitPressKey(search, "Enter");
  });
  EXPECT_EQ(SelectDialog(r).choice, 21);
}

// Enter chooses the chosen line of a picker and presses a form's first
// button; with nothing chosen it does nothing; Escape cancels everywhere.
TEST(Dialogs, EnterChoosesAndEscapeCancels) {
  // Enter in the list on the line the picker opened with.
  SelectRequest r = Req("T", Numbered(25));
  // Enter in the list takes the line the picker opened on, so the initial 3 comes back unchanged.
  r.initial = 3;
  KitWhenModal([](QWidget* d) { KitPressKey(Find<QListWidget>(d, "list_2"), "Enter"); });
  EXPECT_EQ(SelectDialog(r).choice, 3);

  // Nothing chosen: Enter keeps the picker open; Escape cancels it.
  r.initial = 0;
  bool stayed = false;
  KitWhenModal([&](QWidget* d) {
    // With no line chosen, Enter in either the list or the search box leaves the dialog open.
    // Visibility is sampled before Escape closes it.
    KitPressKey(Find<QListWidget>(d, "list_2"), "Enter");
    KitPressKey(Find<QLineEdit>(d, "t_search"), "Enter");
    stayed = d->isVisible();
    KitPressKey(Find<QListWidget>(d, "list_2"), "Escape");
  });
  EXPECT_EQ(SelectDialog(r).choice, 0);
  EXPECT_TRUE(stayed);

  // The arrow keys move to a line; Enter takes it.
  KitWhenModal([](QWidget* d) {
    auto* list = Find<QListWidget>(d, "list_2");
    KitPressKey(list, "Down");
    KitPressKey(list, "Down");
    KitPressKey(list, "Enter");
  });
  EXPECT_EQ(SelectDialog(r).choice, 2);

  // Typed into the search box, as the operator does, then Enter.
  KitWhenModal([](QWidget* d) {
    auto* search = Find<QLineEdit>(d, "t_search");
    // Keys arrive one at a time, so the list refilters on each keystroke. After "item 17" only one
    // line is left for Enter to take.
    KitTypeKeys(search, "item 17");
    KitPressKey(search, "Enter");
  });
  EXPECT_EQ(SelectDialog(r).choice, 17);

  // Several of many: Enter takes the ticked lines.
  SelectRequest multi = Req("T", Numbered(4));
  // The several-of-many picker uses list_1 rather than list_2. The preselected 1-based positions
  // open ticked. Enter returns them, and Escape returns an empty set even though lines were
  // ticked.
  multi.multi = true;
  multi.preselected = {2, 4};
  KitWhenModal([](QWidget* d) { KitPressKey(Find<QListWidget>(d, "list_1"), "Enter"); });
  EXPECT_EQ(SelectDialog(multi).chosen, (std::vector<int>{2, 4}));
  KitWhenModal([](QWidget* d) { KitPressKey(Find<QListWidget>(d, "list_1"), "Escape"); });
  EXPECT_TRUE(SelectDialog(multi).chosen.empty());

  // A form: Enter in a line presses OK with what was typed; Enter in a
  // memo is a new line of it; Escape cancels.
  FormRequest f;
  f.title = "T";
  // Controls are named Control_ followed by the field's 1-based position, so Name is Control_1 and
  // Note is Control_2.
  f.fields = {Field("Name", Value(""), "20"), Field("Note", Value("a\nb"))};
  bool memoStayed = false;
  KitWhenModal([&](QWidget* d) {
    auto* memo = Find<QPlainTextEdit>(d, "Control_2");
    // The cursor moves to the end first, so Enter starts a new line after "b" instead of splitting
    // a line. Typing "c" then yields "a\nb\nc".
    memo->moveCursor(QTextCursor::End);
    KitPressKey(memo, "Enter");
    KitTypeKeys(memo, "c");
    memoStayed = d->isVisible();
    auto* name = Find<QLineEdit>(d, "Control_1");
    KitTypeKeys(name, "Ann");
    KitPressKey(name, "Enter");
  });
  auto values = FormDialog(f);
  EXPECT_TRUE(memoStayed);
  ASSERT_TRUE(values.has_value());
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ((*values)[0].Text(), "Ann");
  EXPECT_EQ((*values)[1].Text(), "a\nb\nc");
  // Escape in a line edit cancels the form, which returns no value at all.
  KitWhenModal([](QWidget* d) { KitPressKey(Find<QLineEdit>(d, "Control_1"), "Escape"); });
  EXPECT_FALSE(FormDialog(f).has_value());

  // The pick list takes its chosen line.
  PickListRequest pick;
  pick.title = "T";
  pick.items = {"one", "two"};
  KitWhenModal([](QWidget* d) {
    auto* list = Find<QListWidget>(d, "list_1");
    // The pick list answers with a 1-based position, so row 1 gives 2.
    list->setCurrentRow(1);
    KitPressKey(list, "Enter");
  });
  EXPECT_EQ(PickListDialog(pick), 2);
}

TEST(SelectDialog, SeveralOfManyWithTicks) {
  // Ticks and selection are kept in step both ways. Ticking a line selects it, and selecting or
  // deselecting a line ticks or unticks it. The label under the list tells the user how to
  // multi-select.
  SelectRequest r = Req("Cards", {"Visa", "Amex", "MC", "Debit"});
  r.multi = true;
  r.preselected = {2};
  std::string hint;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    auto* list = Find<QListWidget>(d, "list_1");
    hint = Find<QLabel>(d, "label_2")->text().toStdString();
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(list->item(1)->isSelected());
    list->item(3)->setCheckState(Qt::Checked);  // a tick also selects
    EXPECT_TRUE(list->item(3)->isSelected());
    list->item(2)->setSelected(true);  // a selected line shows ticked
    EXPECT_EQ(list->item(2)->checkState(), Qt::Checked);
    list->item(2)->setSelected(false);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    Click(d, "button_1");
  });
  SelectResult got = SelectDialog(r);
  // Positions come back 1-based in ascending order, and choice repeats the first of them.
  EXPECT_EQ(got.chosen, (std::vector<int>{2, 4}));
  EXPECT_EQ(got.choice, 2);
  EXPECT_EQ(hint, "Ctrl-Click to select multiple items");

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    Find<QListWidget>(d, "list_1")->item(0)->setCheckState(Qt::Checked);
    // Cancelling discards ticks made in the dialog: chosen is empty and choice is 0.
    Click(d, "button_2");
  });
  got = SelectDialog(r);
  EXPECT_TRUE(got.chosen.empty());
  EXPECT_EQ(got.choice, 0);
}

// ---- Generated form -------------------------------------------------------

TEST(FormDialog, ControlsByKindAndFormatAndValuesReadBack) {
  // Counts how often the action field's callback runs; the button press below should run it
  // exactly once.
  int runs = 0;
  FormRequest r;
  r.title = "Merchant";
  r.fields = {
      Field("Active", Value(true)),
      Field("Start", Value(Date::FromYMD(2026, 12, 25))),
      Field("Card", Value(2), "", Array{"Visa", "Amex", "MC"}),
      Field("Amount", Value(Decimal::FromParts(1250, 2)), "9999.99"),
      Field("Count", Value(7), "###"),
      Field("Id", Value("^M0000001"), "10"),
      Field("Name", Value("Joe"), "10"),
      Field("Notes", Value("long"), "50"),
      Field("Password", Value("pw"), "PASSWORD"),
      Field("Recalc", Value(ObjectRef(std::make_shared<FormAction>([&] { ++runs; })))),
  };
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "InputWindow");
    EXPECT_EQ(d->windowTitle(), "Merchant");
    // The test expects 10 * 30 + 90 + 1 * 60 = 450 pixels for these ten fields, one of which is
    // the action field.
    EXPECT_EQ(d->height(), 10 * 30 + 90 + 1 * 60);
    EXPECT_EQ(d->width(), 380);
    EXPECT_EQ(Find<QLabel>(d, "Label_1")->text(), "Active");
    // The action field becomes a button named Control_10 with no label beside it, so Label_10 is
    // absent.
    EXPECT_EQ(d->findChild<QLabel*>("Label_10"), nullptr);  // a button row has no label

    Find<QCheckBox>(d, "Control_1")->setChecked(false);
    auto* date = Find<QDateEdit>(d, "Control_2");
    EXPECT_EQ(date->date(), QDate(2026, 12, 25));
    date->setDate(QDate(2027, 1, 4));
    auto* combo = Find<QComboBox>(d, "Control_3");
    EXPECT_EQ(combo->currentText(), "Amex");
    combo->setCurrentIndex(2);
    auto* amount = Find<QLineEdit>(d, "Control_4");
    EXPECT_EQ(amount->text(), "12.50");
    // validate takes the cursor position by reference, so a variable is needed even though its
    // value is not checked.
    int pos = 0;
    // The mask's "9"s take digits and a leading sign.
    for (const auto& [text, state] : std::vector<std::pair<QString, QValidator::State>>{
             {"12345.1", QValidator::Invalid},
             {"1.234", QValidator::Invalid},
             {"12-5", QValidator::Invalid},
             {"--1", QValidator::Invalid},
             {"+1", QValidator::Invalid},
             {"1234.56", QValidator::Acceptable},
             {"-1234.56", QValidator::Acceptable},
             {"-", QValidator::Acceptable}}) {
      // validate may change its text argument, so each case works on a copy.
      QString t = text;
      EXPECT_EQ(amount->validator()->validate(t, pos), state) << text.toStdString();
    }
    // "-99.5" reads back as the decimal -995 with one place, showing that the sign survives the
    // round trip.
    amount->setText("-99.5");  // read back signed
    auto* count = Find<QLineEdit>(d, "Control_5");
    EXPECT_EQ(count->maxLength(), 3);
    QString letters = "1a";
    // The "###" format gives a three-character line that rejects letters, and "123" reads back as
    // the whole number 123.
    EXPECT_EQ(count->validator()->validate(letters, pos), QValidator::Invalid);
    count->setText("123");
    auto* id = Find<QLineEdit>(d, "Control_6");
    EXPECT_TRUE(id->isReadOnly());
    EXPECT_EQ(id->text(), "M0000001");
    auto* name = Find<QLineEdit>(d, "Control_7");
    EXPECT_EQ(name->maxLength(), 10);
    EXPECT_EQ(name->width(), 120);
    // The line limit cuts the text to its first 10 characters, quotes included, giving Joe's "Din.
    name->setText("Joe's \"Diner\"");  // cut to 10 characters
    auto* notes = Find<QPlainTextEdit>(d, "Control_8");
    // The format's 50 caps the memo, so 60 characters come back as 50.
    notes->setPlainText(QString(60, 'n'));  // cut to the format's 50
    EXPECT_EQ(Find<QLineEdit>(d, "Control_9")->echoMode(), QLineEdit::Password);
    Click(d, "Control_10");
    Click(d, "BUTTON_1");
  });
  auto values = FormDialog(r);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(runs, 1);
  // Values come back in field order and keep each field's kind. The action field contributes an
  // empty Value.
  EXPECT_EQ(*values,
            (Array{Value(false), Value(Date::FromYMD(2027, 1, 4)), Value(3),
                   Value(Decimal::FromParts(-995, 1)), Value(123), Value("M0000001"),
                   Value("Joe's \"Din"), Value(std::string(50, 'n')), Value("pw"), Value()}));
}

TEST(FormDialog, SecondButtonOrClosingCancels) {
  FormRequest r;
  r.title = "T";
  r.fields = {Field("Name", Value("x"), "10")};
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    // The buttons sit at fixed columns given by the two shared constants, so their placement does
    // not depend on the form's fields.
    EXPECT_EQ(Find<QPushButton>(d, "BUTTON_2")->x(), FORMBUTTON2COLUMN);
    EXPECT_EQ(Find<QPushButton>(d, "BUTTON_1")->x(), FORMBUTTON1COLUMN);
    Click(d, "BUTTON_2");
  });
  EXPECT_FALSE(FormDialog(r).has_value());
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    KitCloseBox(d);
  });
  EXPECT_FALSE(FormDialog(r).has_value());

  // A caller that asks to tell the two apart gets an empty array for the
  // close box and Escape, still nothing for the second button.
  r.closeIsEmpty = true;
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    KitCloseBox(d);
  });
  auto closed = FormDialog(r);
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->empty());
  KitWhenModal([](QWidget* d) { KitPressKey(Find<QLineEdit>(d, "Control_1"), "Escape"); });
  auto escaped = FormDialog(r);
  ASSERT_TRUE(escaped.has_value());
  EXPECT_TRUE(escaped->empty());
  KitWhenModal([](QWidget* d) { Click(d, "BUTTON_2"); });
  EXPECT_FALSE(FormDialog(r).has_value());
}

TEST(FormDialog, AnEmptyDateStaysEmpty) {
  FormRequest r;
  r.title = "T";
  // A default-constructed Date is returned unchanged when OK is pressed; the date control does not
  // substitute a day of its own.
  r.fields = {Field("Day", Value(Date()))};
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    Click(d, "BUTTON_1");
  });
  auto values = FormDialog(r);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ((*values)[0], Value(Date()));
}

// ---- Text windows ---------------------------------------------------------

TEST(TextDialog, EditorDoneAndCancel) {
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Text Editor");
    EXPECT_EQ(Find<QLabel>(d, "label_1")->text(), "Notes");
    auto* box = Find<QPlainTextEdit>(d, "textbox");
    EXPECT_FALSE(box->isReadOnly());
    box->setPlainText("changed");
    Click(d, "b_done");
  });
  // The editable window returns the box's text on Done and nothing on Cancel, whatever was typed.
  EXPECT_EQ(TextDialog("Notes", "original", true), std::optional<std::string>("changed"));

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    Find<QPlainTextEdit>(d, "textbox")->setPlainText("changed");
    Click(d, "b_cancel");
  });
  EXPECT_FALSE(TextDialog("Notes", "original", true).has_value());
}

TEST(TextDialog, EditorKeepsALongerTextWholeAndLimitsTyping) {
  // A text handed in longer than the typing limit comes back whole if left untouched: 70000
  // characters in, 70000 out.
  const std::string big(70000, 'x');
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    Click(d, "b_done");
  });
  EXPECT_EQ(TextDialog("", big, true)->size(), big.size());

  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    // Text put into the box is held to 64000 characters, so setting 64010 returns 64000.
    Find<QPlainTextEdit>(d, "textbox")->setPlainText(QString(64010, 'y'));
    Click(d, "b_done");
  });
  EXPECT_EQ(TextDialog("", "short", true)->size(), 64000u);
}

TEST(TextDialog, ViewerSavesAsATextFile) {
  QTemporaryDir dir;
  auto op = std::make_shared<ScriptedOperator>();
  // The save path comes from the installed operator; the queued answer is the name it will hand
  // back.
  SETOPERATOR(op);
  const std::string chosen = dir.path().toStdString() + "/report";
  op->Answer(chosen);
  KitWhenModal([](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Text Viewer");
    EXPECT_TRUE(Find<QPlainTextEdit>(d, "textbox")->isReadOnly());
    auto* save = Find<QPushButton>(d, "b_saveas");
    EXPECT_EQ(save->text(), "Save As ..");
    EXPECT_EQ(save->toolTip(), "Save as a text file");
    save->click();
    Click(d, "b_done");
  });
  TextDialog("Report", "line 1\nline 2\n", false);
  // The operator is cleared before any ASSERT can return early, so later tests never inherit the
  // scripted one.
  SETOPERATOR(nullptr);
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Save as a text file");
  // ".txt" is appended to the chosen name. Reading in binary mode checks that the bytes written
  // equal the text exactly, line ends included.
  std::ifstream in(chosen + ".txt", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "line 1\nline 2\n");
}

// ---- Editable and ordered lists --------------------------------------------

// The add and edit boxes and the delete question inside the list windows go
// through the operator; a scripted one answers them.
class ListDialogTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scripted operator. Its queued answers are consumed in the order the
  // dialogs ask.
  void SetUp() override { SETOPERATOR(op); }
  void TearDown() override { SETOPERATOR(nullptr); }
  std::shared_ptr<ScriptedOperator> op = std::make_shared<ScriptedOperator>();
};

// An unordered list; the caption shows in the window's label.
ListEditRequest Editable(std::vector<std::string> items) {
  ListEditRequest r;
  r.caption = "Mail recipients";
  r.items = std::move(items);
  return r;
}

// most caps the number of lines, and fixed hides adding and deleting. Both apply only to the
// ordered list.
ListEditRequest Ordered(std::vector<std::string> items, int most = 20, bool fixed = false) {
  ListEditRequest r;
  r.ordered = true;
  r.title = "Ordered List Manager";
  r.caption = "Add, delete and reorder items";
  r.items = std::move(items);
  r.most = most;
  r.fixed = fixed;
  return r;
}

TEST_F(ListDialogTest, EditableListAddsEditsAndDeletes) {
  op->Answer("delta");  // Add
  // A blank answer still counts as a prompt shown, which is why five prompts are expected below.
  op->Answer("   ");    // Add: a blank answer adds nothing
  op->Answer("BETA");   // Edit of line 2
  op->Answer("no");     // Delete "alpha"? no
  op->Answer("yes");    // Delete "alpha"? yes
  std::vector<bool> editShown;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "ArrEdit");
    EXPECT_EQ(Find<QLabel>(d, "label_1")->text(), "Mail recipients");
    auto* list = Find<QListWidget>(d, "l_arr");
    // Edit and Delete only while a line is chosen.
    editShown.push_back(Find<QPushButton>(d, "b_edit")->isVisible());
    editShown.push_back(Find<QPushButton>(d, "b_delete")->isVisible());
    Click(d, "b_add");
    Click(d, "b_add");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
    list->setCurrentRow(1);
    editShown.push_back(Find<QPushButton>(d, "b_edit")->isVisible());
    editShown.push_back(Find<QPushButton>(d, "b_delete")->isVisible());
    Click(d, "b_edit");
    list->setCurrentRow(0);
    Click(d, "b_delete");
    // The first delete question was answered "no", so the count stays at 4 until the second
    // delete.
    EXPECT_EQ(list->count(), 4);
    Click(d, "b_delete");
    Click(d, "b_done");
  });
  auto got = ListEditDialog(Editable({"alpha", "beta", "gamma"}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<std::string>{"BETA", "gamma", "delta"}));
  EXPECT_EQ(editShown, (std::vector<bool>{false, false, true, true}));
  ASSERT_EQ(op->shown.size(), 5u);
  EXPECT_EQ(op->shown[0].title, "Add");
  EXPECT_EQ(op->shown[2].title, "Edit");
  // The delete question names the line it would remove.
  EXPECT_EQ(op->shown[3].text, "Delete alpha");
}

TEST_F(ListDialogTest, EditableListCancelOrCloseGivesNothing) {
  for (bool close : {false, true}) {
    op->Answer("added");
    KitWhenModal([&](QWidget* d) {
      ASSERT_NE(d, nullptr);
      Click(d, "b_add");
      if (close) {
        // Cancel and the close box both discard the add, unlike the ordered list, where closing
        // keeps the list.
        KitCloseBox(d);
      } else {
        Click(d, "b_cancel");
      }
    });
    EXPECT_FALSE(ListEditDialog(Editable({"a"})).has_value()) << close;
  }
}

TEST_F(ListDialogTest, OrderedListAddsDeletesAndMovesTheChosenLine) {
  op->Answer("d");
  struct Seen {
    bool add, del, up, down;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::vector<std::vector<std::string>> states;
  std::vector<int> rows;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "OL");
    EXPECT_EQ(d->windowTitle(), "Ordered List Manager");
    EXPECT_EQ(Find<QLabel>(d, "l_caption")->text(), "Add, delete and reorder items");
    // The lambda records the four buttons' visibility, the lines and the chosen row after each
    // step. Up hides on the first line and Down on the last. Add hides once the list reaches most.
    auto* list = Find<QListWidget>(d, "l_items");
    auto look = [&] {
      seen.push_back(
          {Find<QPushButton>(d, "b_add")->isVisible(), Find<QPushButton>(d, "b_del")->isVisible(),
           Find<QPushButton>(d, "b_up")->isVisible(), Find<QPushButton>(d, "b_down")->isVisible()});
      states.push_back(Lines(list));
      rows.push_back(list->currentRow());
    };
    look();              // first line chosen
    // Moves swap the chosen line's text with its neighbour while the chosen row index stays put:
    // rows stay 0 after Down and 3 after Up.
    Click(d, "b_down");  // a b c -> b a c, the choice stays on line 1
    look();
    Click(d, "b_add");  // "d" appended and chosen: 4 lines = most
    look();
    Click(d, "b_up");  // b a d c, line 4 chosen
    look();
    // Deleting brings the list back to three lines, below most, so Add shows again.
    Click(d, "b_del");  // line 4 removed: the new last line is chosen
    look();
    KitCloseBox(d);  // closing keeps the list as it stands
  });
  auto got = ListEditDialog(Ordered({"a", "b", "c"}, 4));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<std::string>{"b", "a", "d"}));
  using L = std::vector<std::string>;
  EXPECT_EQ(states, (std::vector<L>{{"a", "b", "c"},
                                    {"b", "a", "c"},
                                    {"b", "a", "c", "d"},
                                    {"b", "a", "d", "c"},
                                    {"b", "a", "d"}}));
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 3, 3, 2}));
  EXPECT_EQ(seen, (std::vector<Seen>{{true, true, false, true},
                                     {true, true, false, true},
                                     {false, true, true, false},
                                     {false, true, true, false},
                                     {true, true, true, false}}));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Ordered List Manager");
  // The add prompt is titled with the window's title.
  EXPECT_EQ(op->shown[0].text, "Add a new line");
}

TEST_F(ListDialogTest, OrderedListLimitsFixedAndEmptyLists) {
  struct Case {
    const char* name;
    ListEditRequest request;
    bool add, del, down;
  };
  const Case cases[] = {
      {"twenty lines hide +", Ordered(Numbered(20)), false, true, true},
      {"fixed hides + and -", Ordered({"a", "b"}, 20, true), false, false, true},
      {"empty list: only +", Ordered({}), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitWhenModal([&](QWidget* d) {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(Find<QPushButton>(d, "b_add")->isVisible(), c.add);
      EXPECT_EQ(Find<QPushButton>(d, "b_del")->isVisible(), c.del);
      EXPECT_FALSE(Find<QPushButton>(d, "b_up")->isVisible());
      EXPECT_EQ(Find<QPushButton>(d, "b_down")->isVisible(), c.down);
      // Each case presses Down on the first line. The expected result is therefore the input with
      // its first two lines swapped, and the empty list is expected back empty.
      Click(d, "b_down");
      Click(d, "b_done");
    });
    auto got = ListEditDialog(c.request);
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> want = c.request.items;
    if (want.size() > 1) std::swap(want[0], want[1]);
    EXPECT_EQ(*got, want);
  }
  // No case adds or deletes, so the operator is never asked anything.
  EXPECT_TRUE(op->shown.empty());
}

// ---- Placement, help and the day of the year ------------------------------

TEST(Dialogs, CentredOverTheMainWindowWithF1Help) {
  QMainWindow main;
  main.setGeometry(100, 60, 900, 700);
  main.show();
  std::vector<std::string> topics;
  // The handler receives the dialog's title when F1 fires. It is cleared afterwards so later
  // dialogs call no handler.
  DialogsSetHelpHandler([&](const std::string& t) { topics.push_back(t); });
  QPoint at;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    at = d->pos();
    auto* f1 = Find<QShortcut>(d, "help_f1");
    EXPECT_EQ(f1->key(), QKeySequence(Qt::Key_F1));
    emit f1->activated();
    Click(d, "button_2");
  });
  SelectDialog(Req("Select Merchant", {"a"}));
  DialogsSetHelpHandler(nullptr);
  // The picker centres over the kit's main widget when it is shown, otherwise over the window
  // opened here. 492 by 430 is the size the expected position is computed for.
  QWidget* over = KitMainWidget() && KitMainWidget()->isVisible() ? KitMainWidget() : &main;
  const QRect g = over->frameGeometry();
  const WindowRect want = FIXWINDOWRECT({g.x(), g.y(), g.width(), g.height()}, 492, 430);
  EXPECT_EQ(at, QPoint(want.x, want.y));
  EXPECT_EQ(topics, std::vector<std::string>{"Select Merchant"});
}

TEST(JulianDateDialog, ShowsTheDayOfTheYear) {
  // The fixed clock sets today to the last day of leap year 2024, so the label opens at 366.
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20241231120000"));
  std::string first, second;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Display Julian Date");
    auto* label = Find<QLabel>(d, "label_1");
    first = label->text().toStdString();
    Find<QCalendarWidget>(d, "monthcal_1")->setSelectedDate(QDate(2024, 1, 1));
    second = label->text().toStdString();
    Click(d, "b_done");
  });
  JulianDateDialog();
  SETPROGRAMCLOCK(nullptr);
  EXPECT_EQ(first, "366");
  // Picking 1 January shows "001", so the day number is zero-padded to three digits.
  EXPECT_EQ(second, "001");
}

}  // namespace

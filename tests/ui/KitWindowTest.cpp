// Windows built from named controls: lookup, values, events, masks, tabs,
// lists, trees and the date picker that can be empty.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>
#include <set>

#include "ui/Kit.h"
#include "ui/KitPrivate.h"
#include "ui/KitTest.h"

using kit::Action;
using kit::Rect;

namespace {

// A small edit window like the program's: a text, an amount, a check box,
// a combo and a save button whose handler reads everything back by name.
struct EditWindow {
  kit::Window w{"MerchEdit", "Edit Merchant", 400, 300, kit::WindowType::Child};
  std::vector<std::string> events;
  Value savedName, savedAmount, savedActive, savedType;
  EditWindow() {
    w.AddLabel("l_name", "Name", {10, 10, 80, 20});
    w.AddTextBox("t_Name", {10, 100, 200, 22}, {.maxLength = 5});
    w.AddTextBox("t_amount", {40, 100, 100, 22}, {.mask = "9999.99"});
    w.AddCheckBox("ck_active", "Active", {70, 100, 100, 22});
    w.AddComboBox("co_type", {100, 100, 120, 22}, {"Retail", "Online", "Moto"});
    w.AddButton("b_save", "Save", {200, 10, 80, 26});
    w.On("t_name", Action::Change,
         [this](const kit::Event& e) { events.push_back(e.control + "=" + e.value.Text()); });
    w.On("co_type", Action::Change, [this](const kit::Event& e) {
      events.push_back(e.control + "=" + e.value.Number().ToString());
    });
    w.On("B_SAVE", Action::Click, [this](const kit::Event& e) {
      events.push_back("click " + e.window + "." + e.control);
      savedName = KitGet("merchedit", "T_NAME", "value");
      savedAmount = KitGet("MerchEdit", "t_amount", "Value");
      savedActive = KitGet("MerchEdit", "ck_active", "Value");
      savedType = KitGet("MerchEdit", "co_type", "Value");
    });
  }
};

TEST(KitWindow, ControlsAreFoundAndDrivenByNameIgnoringCase) {
  EditWindow e;
  EXPECT_EQ(KitFindWindow("MERCHEDIT"), &e.w);
  EXPECT_EQ(KitFindControl("merchedit", "T_name"), e.w.Find("t_name"));
  EXPECT_EQ(KitFindControl("merchedit", "t_none"), nullptr);
  EXPECT_EQ(KitFindControl("NoWindow", "t_name"), nullptr);
  EXPECT_THROW(KitGet("MerchEdit", "t_none", "Value"), std::out_of_range);

  KitFill("MerchEdit", "t_name", Value("Joe's Diner"));  // cut to the box's 5 characters
  KitFill("MerchEdit", "t_amount", Value(Decimal::FromText("12.5")));
  KitFill("MerchEdit", "ck_active", Value(true));
  KitFill("MerchEdit", "co_type", Value(2));
  ASSERT_TRUE(KitClick("MerchEdit", "b_save"));

  EXPECT_EQ(e.savedName, Value("Joe's"));
  ASSERT_TRUE(e.savedAmount.IsNumber());  // a numeric mask gives a Number
  EXPECT_EQ(e.savedAmount.Number(), Decimal::FromText("12.50"));
  EXPECT_EQ(KitFindControl("MerchEdit", "t_amount")->Get("DisplayValue"), Value("12.50"));
  EXPECT_EQ(e.savedActive, Value(true));
  EXPECT_EQ(e.savedType, Value(2));
  EXPECT_EQ(e.w.Get("co_type", "DisplayValue"), Value("Online"));
  EXPECT_EQ(e.events,
            (std::vector<std::string>{"t_Name=Joe's", "co_type=2", "click MerchEdit.b_save"}));
}

TEST(KitWindow, ProgramSetsFireNoChangeAndDisabledButtonsDoNotPress) {
  EditWindow e;
  e.w.Set("t_name", "Value", Value("Ann"));
  e.w.Set("co_type", "Value", Value("moto"));  // a text selects its item
  EXPECT_TRUE(e.events.empty());
  EXPECT_EQ(e.w.Get("co_type", "Value"), Value(3));

  e.w.Set("b_save", "Enabled", Value(false));
  EXPECT_FALSE(KitClick("MerchEdit", "b_save"));
  e.w.Set("b_save", "Enabled", Value(true));
  e.w.Set("b_save", "Visible", Value(false));
  EXPECT_FALSE(KitClick("MerchEdit", "b_save"));
  EXPECT_TRUE(e.events.empty());
}

// A record shown after another sets every box again. A box that already
// holds the text is not laid out anew, yet it must come out as a new text
// leaves it: cursor at the end, nothing selected, no edit of the last
// record left to undo. A combo offered the items it has keeps them and
// selects nothing, as a new list does.
TEST(KitWindow, ShowingTheSameTextAgainLeavesNoEditToUndo) {
  EditWindow e;
  e.w.AddEditBox("e_note", {10, 150, 200, 60});
  auto* line = qobject_cast<QLineEdit*>(e.w["t_name"].Widget());
  auto* box = qobject_cast<QPlainTextEdit*>(e.w["e_note"].Widget());
  ASSERT_TRUE(line && box);

  e.w.Set("t_name", "Value", Value("Ann"));
  e.w.Set("e_note", "Value", Value("first\nnote"));
  line->selectAll();
  line->insert("Bob");  // typed by the operator: an edit Ctrl+Z takes back
  box->selectAll();
  box->insertPlainText("typed");
  ASSERT_TRUE(line->isUndoAvailable());
  ASSERT_TRUE(box->document()->isUndoAvailable());

  // The next record holds what was typed: set anew, nothing left to undo.
  e.w.Set("t_name", "Value", Value("Bob"));
  e.w.Set("e_note", "Value", Value("typed"));
  EXPECT_FALSE(line->isUndoAvailable());
  EXPECT_FALSE(box->document()->isUndoAvailable());

  // The same text once more, the box untouched since: left as it is, with
  // the cursor and selection a new text would have.
  line->setSelection(0, 2);
  e.w.Set("t_name", "Value", Value("Bob"));
  EXPECT_EQ(line->text(), "Bob");
  EXPECT_FALSE(line->hasSelectedText());
  EXPECT_EQ(line->cursorPosition(), 3);
  box->moveCursor(QTextCursor::End);
  e.w.Set("e_note", "Value", Value("typed"));
  EXPECT_EQ(box->toPlainText(), "typed");
  EXPECT_EQ(box->textCursor().position(), 0);
  // A longer value is still cut to the box's five places.
  e.w.Set("t_name", "Value", Value("Bobby Lee"));
  EXPECT_EQ(e.w.Get("t_name", "Value"), Value("Bobby"));

  e.w.Set("co_type", "Value", Value(2));
  e.w.Set("co_type", "Items", Value(Array{Value("Retail"), Value("Online"), Value("Moto")}));
  EXPECT_EQ(e.w.Get("co_type", "Value"), Value(0));
  EXPECT_EQ(e.w.Get("co_type", "ItemCount"), Value(3));
  e.w.Set("co_type", "Items", Value(Array{Value("Retail"), Value("Mail")}));
  EXPECT_EQ(e.w.Get("co_type", "Items"), Value(Array{Value("Retail"), Value("Mail")}));
  // An editable combo offered its own items again drops the text typed in it.
  e.w.AddComboBox("co_city", {100, 130, 120, 22}, {"Laval", "Quebec"}, true);
  e.w.Set("co_city", "DisplayValue", Value("Montreal"));
  ASSERT_EQ(e.w.Get("co_city", "DisplayValue"), Value("Montreal"));
  e.w.Set("co_city", "Items", Value(Array{Value("Laval"), Value("Quebec")}));
  EXPECT_EQ(e.w.Get("co_city", "DisplayValue"), Value(""));
  EXPECT_EQ(e.w.Get("co_city", "Value"), Value(0));
  // Only the typing told the window of a change; the program's sets did not.
  EXPECT_EQ(e.events, std::vector<std::string>{"t_Name=Bob"});
}

// A read-only box only shows text, and gets it in one edit of its document:
// it must read as an editable box given the same text does (line breaks
// included), show its start, and keep nothing to undo however often it is
// set.
TEST(KitWindow, AReadOnlyBoxShowsItsTextAsAnEditableBoxDoes) {
  kit::Window w{"Viewer", "Viewer", 400, 300, kit::WindowType::Child};
  w.AddEditBox("e_shown", {10, 10, 200, 60}, true);
  w.AddEditBox("e_typed", {10, 80, 200, 60});
  auto* shown = qobject_cast<QPlainTextEdit*>(w["e_shown"].Widget());
  ASSERT_TRUE(shown);
  for (const char* text : {"first", "two\r\n\r\nlines\nand more\r\n", "", "last"}) {
    SCOPED_TRACE(text);
    w.Set("e_shown", "Value", Value(text));
    w.Set("e_typed", "Value", Value(text));
    EXPECT_EQ(w.Get("e_shown", "Value"), w.Get("e_typed", "Value"));
    EXPECT_EQ(shown->textCursor().position(), 0);
    EXPECT_FALSE(shown->document()->isUndoAvailable());
  }
  EXPECT_EQ(w.Get("e_shown", "Value"), Value("last"));
}

TEST(KitWindow, NamesMustBeUniqueAndPropertiesKnown) {
  EditWindow e;
  EXPECT_THROW(kit::Window("merchEDIT", "again", 100, 100), std::logic_error);
  EXPECT_THROW(e.w.AddButton("B_Save", "Again", {}), std::logic_error);
  EXPECT_THROW(e.w.Get("b_save", "NoSuchProperty"), std::invalid_argument);
  EXPECT_THROW(e.w.On("b_none", Action::Click, [](const kit::Event&) {}), std::out_of_range);
}

TEST(KitWindow, WindowIsUnregisteredWhenItGoesAway) {
  { EditWindow e; }
  EXPECT_EQ(KitFindWindow("MerchEdit"), nullptr);
  EditWindow again;  // the name is free again
  EXPECT_TRUE(KitIsWindowDefined("merchedit"));
}

TEST(KitWindow, NumericAndPatternMasksCheckWhatIsTyped) {
  kit::Window w("Masks", "Masks", 300, 200);
  w.AddTextBox("t_amt", {}, {.mask = "9999.99"});
  w.AddTextBox("t_neg", {}, {.mask = "999.99", .negative = true});
  w.AddTextBox("t_inst", {}, {.mask = "9999"});
  w.AddTextBox("t_postal", {}, {.mask = "A9A 9A9"});
  struct Case {
    const char* box;
    const char* typed;
    bool ok;
  } cases[] = {
      {"t_amt", "1234.56", true}, {"t_amt", "12345", false},  {"t_amt", "1.234", false},
      {"t_amt", "-5", false},     {"t_amt", "12a", false},    {"t_neg", "-12.5", true},
      {"t_inst", "0012", true},   {"t_inst", "12.", false},   {"t_postal", "K1A 0B1", true},
      {"t_postal", "K1", true},   {"t_postal", "11A", false},
  };
  for (auto& c : cases) {
    auto* e = static_cast<QLineEdit*>(w[c.box].Widget());
    QString text = c.typed;
    int pos = 0;
    bool ok = e->validator()->validate(text, pos) != QValidator::Invalid;
    EXPECT_EQ(ok, c.ok) << c.box << " " << c.typed;
  }
  w.Set("t_amt", "Value", Value(Decimal::FromText("7")));
  EXPECT_EQ(w.Get("t_amt", "DisplayValue"), Value("7.00"));
  w.Set("t_inst", "Value", Value(Decimal::FromText("12")));
  EXPECT_EQ(w.Get("t_inst", "Value"), Value(12));
}

TEST(KitWindow, PasswordBoxHidesAndUpperBoxUpCases) {
  kit::Window w("Login", "Login", 300, 200);
  w.AddTextBox("t_pass", {}, {.password = true});
  w.AddTextBox("t_id", {}, {.upper = true});
  EXPECT_EQ(static_cast<QLineEdit*>(w["t_pass"].Widget())->echoMode(), QLineEdit::Password);
  static_cast<QLineEdit*>(w["t_id"].Widget())->setText("admin");  // as typed
  EXPECT_EQ(w.Get("t_id", "Value"), Value("ADMIN"));
}

TEST(KitWindow, LabelShowsDoubledAmpersandOnceAndKeepsItsCaption) {
  kit::Window w("Main2", "x", 300, 200);
  w.AddLabel("L_Task", "Tasks && Notes", {});
  EXPECT_EQ(static_cast<QLabel*>(w["l_task"].Widget())->text(), QString("Tasks & Notes"));
  EXPECT_EQ(w.Get("L_Task", "Value"), Value("Tasks && Notes"));
  w.Set("L_Task", "FontColor", Value(Array{Value(3), Value(64), Value(92)}));
  EXPECT_EQ(w.Get("L_Task", "FontColor"), Value(Array{Value(3), Value(64), Value(92)}));
}

TEST(KitWindow, ControlsGoOnTabPages) {
  kit::Window w("Tabs", "Tabs", 500, 400);
  w.AddTab("tab_1", {0, 0, 480, 380}, {"General", "Bank"});
  w.SetPage("tab_1", 2);
  w.AddTextBox("t_transit", {10, 10, 100, 22});
  w.SetPage("");
  w.AddButton("b_done", "Done", {350, 10, 80, 24});
  auto* tabs = w["tab_1"].Widget();
  EXPECT_TRUE(tabs->isAncestorOf(w["t_transit"].Widget()));
  EXPECT_FALSE(tabs->isAncestorOf(w["b_done"].Widget()));
  std::vector<Value> pages;
  w.On("tab_1", Action::Change, [&](const kit::Event& e) { pages.push_back(e.value); });
  KitFill("Tabs", "tab_1", Value(2));
  EXPECT_EQ(pages, std::vector<Value>{Value(2)});
  EXPECT_THROW(w.SetPage("tab_1", 3), std::out_of_range);
}

TEST(KitWindow, ListBoxesSingleMultiAndChecked) {
  kit::Window w("Lists", "Lists", 400, 300);
  w.AddListBox("list_1", {}, {"a", "b", "c"});
  w.AddListBox("list_2", {}, {"a", "b", "c"}, true);
  w.AddListBox("list_3", {}, {"A", "B", "C"}, false, true);
  w.Set("list_1", "Value", Value(3));
  EXPECT_EQ(w.Get("list_1", "Value"), Value(3));
  EXPECT_EQ(w.Get("list_1", "DisplayValue"), Value("c"));
  w.Set("list_2", "Value", Value(Array{Value(1), Value(3)}));
  EXPECT_EQ(w.Get("list_2", "Value"), Value(Array{Value(1), Value(3)}));
  int changes = 0;
  w.On("list_3", Action::Change, [&](const kit::Event&) { ++changes; });
  w.Set("list_3", "Checked", Value(Array{Value(2)}));
  EXPECT_EQ(changes, 0);
  KitFill("Lists", "list_3", Value(Array{Value(1), Value(2)}));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(w.Get("list_3", "Checked"), Value(Array{Value(1), Value(2)}));
  w.Set("list_3", "AddItem", Value("D"));  // keeps the ticks
  EXPECT_EQ(w.Get("list_3", "Checked"), Value(Array{Value(1), Value(2)}));
  EXPECT_EQ(w.Get("list_3", "ItemCount"), Value(4));
}

TEST(KitWindow, TreeItemsCarryIdsAndTellTheCurrentOne) {
  kit::Window w("Users", "Users", 400, 300);
  w.AddTreeView("tree_1", {});
  w.TreeAdd("tree_1", Value(), Value("G1"), "Admins");
  w.TreeAdd("tree_1", Value("G1"), Value(17), "Ann");
  EXPECT_THROW(w.TreeAdd("tree_1", Value("nope"), Value(1), "x"), std::out_of_range);
  EXPECT_TRUE(w.Get("tree_1", "Value").IsNil());
  std::vector<Value> seen;
  w.On("tree_1", Action::Change, [&](const kit::Event& e) { seen.push_back(e.value); });
  KitFill("Users", "tree_1", Value(17));
  EXPECT_EQ(w.Get("tree_1", "DisplayValue"), Value("Ann"));
  EXPECT_EQ(seen, std::vector<Value>{Value(17)});
}

TEST(KitDatePicker, EmptyDateShowsBlankAndTypingSetsOrClearsIt) {
  kit::Window w("Dates", "Dates", 300, 200);
  w.AddDatePicker("dt_from", {10, 10, 140, 24});
  auto* picker = static_cast<kitimpl::DateEdit*>(w["dt_from"].Widget());
  std::vector<Value> changes;
  w.On("dt_from", Action::Change, [&](const kit::Event& e) { changes.push_back(e.value); });

  EXPECT_TRUE(w.Get("dt_from", "Value").DateValue().IsEmpty());
  EXPECT_EQ(picker->edit()->text(), QString());

  w.Set("dt_from", "Value", Value(Date::FromYMD(2026, 12, 14)));
  EXPECT_EQ(picker->edit()->text(), QString("12/14/2026"));
  EXPECT_TRUE(changes.empty());

  struct Case {
    const char* typed;
    Date want;  // what the picker holds afterwards
    bool change;
  } cases[] = {
      {"1/2/26", Date::FromYMD(2026, 1, 2), true},
      {"02/30/2026", Date::FromYMD(2026, 1, 2), false},  // no such day: the last one stays
      {"hello", Date::FromYMD(2026, 1, 2), false},
      {"01/02/2026", Date::FromYMD(2026, 1, 2), false},  // same day: no change
      {"", Date(), true},                                // cleared: the empty date
  };
  for (auto& c : cases) {
    size_t before = changes.size();
    picker->edit()->setText(c.typed);
    emit picker->edit()->editingFinished();
    EXPECT_EQ(w.Get("dt_from", "Value").DateValue(), c.want) << c.typed;
    EXPECT_EQ(changes.size() > before, c.change) << c.typed;
    EXPECT_EQ(picker->edit()->text().toStdString(), kitimpl::PickerText(c.want)) << c.typed;
  }
  EXPECT_EQ(picker->edit()->text(), QString());
}

// The check of cut captions: a caption wider than its control is named;
// one that fits, or whose control is hidden, is not; a grid column that
// runs past the grid's view (beside its scroll bar) is named too.
TEST(KitCutCaptions, NamesEveryCaptionThatDoesNotShowWhole) {
  kit::Window w("Cuts", "Cuts", 500, 300, kit::WindowType::Child);
  w.AddLabel("l_fits", "Name", {10, 10, 80, 20});
  w.AddLabel("l_cut", "Transit Number", {40, 10, 40, 20});
  w.AddLabel("l_hidden", "A long caption never shown", {10, 300, 20, 20}).SetVisible(false);
  w.AddButton("b_fits", "Add", {70, 100, 60, 24});
  w.AddButton("b_cut", "Add a Checklist", {70, 10, 40, 24});
  w.AddButton("b_lines", "Jump to\nPrevious\nStep", {10, 400, 90, 60});
  w.AddCheckBox("ck_cut", "require an attachment", {100, 10, 60, 22});
  w.AddComboBox("co_cut", {130, 10, 80, 24}, {"<change priority to Immediate>"});
  auto& g = w.AddGrid("g_tasks", {160, 10, 300, 100},
                      {{"Type", 50}, {"Description", 200}, {"Assigned to", 100}, {"ID", 0}});
  w.Activate();
  std::set<std::string> named;
  for (const auto& line : KitCutCaptions(w)) named.insert(line.substr(0, line.find(':')));
  EXPECT_EQ(named, (std::set<std::string>{"l_cut", "b_cut", "ck_cut", "co_cut",
                                          "g_tasks column 3"}));

  for (const char* c : {"l_cut", "b_cut", "ck_cut", "co_cut"}) {
    kit::Rect r = w[c].Geometry();
    r.width = 240;
    w[c].SetGeometry(r);
  }
  g.FitColumn(2);
  EXPECT_LT(g.ColumnWidth(2), 200);
  EXPECT_EQ(KitCutCaptions(w), std::vector<std::string>{});
  w.Release();
}

}  // namespace

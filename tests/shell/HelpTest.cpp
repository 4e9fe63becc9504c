// F1 help: the stored form of texts, topics loaded and saved with their
// history, the lock rule, and the help window driven as the operator would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QShortcut>
#include <QWidget>
#include <memory>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "shell/Help.h"
#include "shell/Permission.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Dialogs.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

// The text GetDisplay returns for a topic with no stored content, with CR LF line ends; the window
// shows the same text with plain LF ends.
const char* const kEmptyTopic =
    "This help topic is empty\r\n\r\nPlease click the edit button and add some content\r\n"
    "Thanks!";
// The row of 31 dots that GetDisplay puts between an unlocked topic's text and its history lines.
const std::string kDots(31, '.');

// ---------------------------------------------------------------------------
// Stored form
// ---------------------------------------------------------------------------

TEST(HelpText, LineBreaksAndBackslashesSurviveTheStoredForm) {
  // Each case goes one way through HELPENCODE and back through HELPDECODE, so the stored column
  // and the shown text are both pinned.
  struct Case {
    const char* name;
    std::string text;    // as edited
    std::string stored;  // as written to the row
    std::string shown;   // as read back (CR LF line ends)
  };
  // Every line-end form (CR LF, LF from the edit box, lone CR) is stored as one backslash-n and
  // reads back as CR LF. A typed backslash is doubled, so "use \n" is stored as "use \\n" and is
  // not taken for a break.
  const Case cases[] = {
      {"CR LF", "one\r\ntwo", "one\\ntwo", "one\r\ntwo"},
      {"LF from the edit box", "one\ntwo", "one\\ntwo", "one\r\ntwo"},
      {"lone CR", "one\rtwo", "one\\ntwo", "one\r\ntwo"},
      {"empty line kept", "one\n\ntwo", "one\\n\\ntwo", "one\r\n\r\ntwo"},
      {"typed backslash-n stays text", "use \\n for a break", "use \\\\n for a break",
       "use \\n for a break"},
      {"path", "C:\\new\\table", "C:\\\\new\\\\table", "C:\\new\\table"},
      {"trailing backslash", "end\\", "end\\\\", "end\\"},
      {"quotes", "it's \"fine\"", "it's \"fine\"", "it's \"fine\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HELPENCODE(c.text), c.stored);
    EXPECT_EQ(HELPDECODE(c.stored), c.shown);
  }
  // Rows written before backslashes were doubled read as they always did.
  EXPECT_EQ(HELPDECODE("C:\\temp\\ok"), "C:\\temp\\ok");
  // In "a\nb\" the backslash-n becomes CR LF, and the lone trailing backslash stays as it is.
  EXPECT_EQ(HELPDECODE("a\\nb\\"), "a\r\nb\\");
}

// ---------------------------------------------------------------------------
// Topics in the database
// ---------------------------------------------------------------------------

class Help : public DbFixture {
 protected:
  // Window tests need a real QApplication. The permission and user caches are reset so the
  // inserted X code and its label are read fresh. The first login holds no letters, so it cannot
  // touch locked topics.
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));
    PERMCODESRESET();
    USERCACHERESET();
    // The label "Override" is what the permission message lists after the letter, as checked in
    // the lock test.
    db->Exec("INSERT INTO rizuziz.PermCodes (Code, Label) VALUES ('X', 'Override')");
    LogIn("");
  }
  // Clears the global user so the next test does not inherit this one's letters.
  void TearDown() override {
    OCURUSER.reset();
    CUSER.clear();
    PERMCODESRESET();
    DbFixture::TearDown();
  }
  // Replaces the global current user. HELPCANEDIT and Save read it at the time of the call, and
  // xName is the name written into history lines.
  void LogIn(const std::string& letters) {
    auto u = std::make_shared<TUser>();
    u->UserID = "tester";
    u->xName = "Terry Tester";
    u->id_Dealer = -1;
    u->PermList = letters;
    OCURUSER = u;
    CUSER = "tester";
  }
  // Columns come back in the order Title, Locked, Content, History, which the tests read as
  // row[0]..row[3]. When no row matches, a failure is recorded and a four-column blank row is
  // returned, so the indexing stays in range.
  DbSandbox::Row Row(const std::string& context) {
    auto rows = db->Rows(
        "SELECT Title, Locked, Content, History FROM rizuziz.helptopics WHERE Context = '" +
        context + "'");
    EXPECT_EQ(rows.size(), 1u) << context;
    return rows.empty() ? DbSandbox::Row(4) : rows[0];
  }
  long long Topics() { return db->Count("SELECT COUNT(*) FROM rizuziz.helptopics"); }
  // A stored topic, locked or not, written straight into the table.
  void Store(const std::string& context, bool locked, const std::string& content,
             const std::string& history = "") {
    // Writes the row directly, bypassing HelpTopic. Content and history must therefore already be
    // in stored form, with backslash-n for breaks.
    db->Exec("INSERT INTO rizuziz.helptopics (Context, Title, Locked, Content, History) VALUES ('" +
             context + "', 'Stored " + context + "', " + (locked ? "1" : "0") + ", '" + content +
             "', '" + history + "')");
  }
};

// Load returns false for an unknown context but keeps the context. UpdateContent trims both ends,
// so "  First line\r\nSecond line\r\n\r\n" is stored as "First line\nSecond line". The history
// stamp comes from the fixture clock.
TEST_F(Help, NewTopicSavedWithItsTextAndOneHistoryLine) {
  HelpTopic t;
  EXPECT_FALSE(t.Load("MerchEdit"));
  EXPECT_EQ(t.Context, "MerchEdit");
  EXPECT_EQ(t.GetDisplay(), kEmptyTopic);

  t.Title = "Merchant Maintenance";
  EXPECT_TRUE(t.UpdateContent("  First line\r\nSecond line\r\n\r\n"));
  ASSERT_TRUE(t.Save());
  EXPECT_GT(t.id, Decimal(0));
  auto row = Row("MerchEdit");
  EXPECT_EQ(row[0], "Merchant Maintenance");
  EXPECT_EQ(row[1], "0");
  EXPECT_EQ(row[2], "First line\\nSecond line") << "trimmed, one backslash-n per break";
  EXPECT_EQ(row[3], "2026-12-14 09:30:00 Terry Tester edited this topic\\n");

  HelpTopic back;
  ASSERT_TRUE(back.Load("MerchEdit"));
  EXPECT_EQ(back.id, t.id);
  EXPECT_EQ(back.Content(), "First line\r\nSecond line");
  // Display of an unlocked topic is the text, CR LF, the dots, CR LF, then the decoded history.
  EXPECT_EQ(back.GetDisplay(), "First line\r\nSecond line\r\n" + kDots +
                                   "\r\n2026-12-14 09:30:00 Terry Tester edited this topic\r\n");
}

// An hour on the clock moves the stamp from 09:30 to 10:30. UpdateContent returns false when the
// trimmed text is unchanged, and such a save adds no history line. A real change puts the new line
// in front.
TEST_F(Help, OnlyAChangedTextAddsAHistoryLineInFront) {
  HelpTopic t;
  t.Load("Billing");
  t.UpdateContent("Text");
  ASSERT_TRUE(t.Save());

  clock->Advance(3600);
  HelpTopic u;
  ASSERT_TRUE(u.Load("Billing"));
  EXPECT_FALSE(u.UpdateContent("Text\n")) << "the same text after trimming";
  ASSERT_TRUE(u.Save());
  EXPECT_EQ(Row("Billing")[3], "2026-12-14 09:30:00 Terry Tester edited this topic\\n");

  EXPECT_TRUE(u.UpdateContent("Text\nmore"));
  ASSERT_TRUE(u.Save());
  EXPECT_EQ(Row("Billing")[3],
            "2026-12-14 10:30:00 Terry Tester edited this topic\\n"
            "2026-12-14 09:30:00 Terry Tester edited this topic\\n");
  // The second save updates the loaded row instead of inserting another one.
  EXPECT_EQ(Topics(), 1) << "saved again as the same row";
}

// Whitespace-only text trims to empty. That counts as no change, so no history line is written,
// and the reload falls back to the empty-topic text.
TEST_F(Help, EmptyTopicSavedWithoutHistory) {
  HelpTopic t;
  t.Load("Nothing");
  t.Title = "Nothing here";
  EXPECT_FALSE(t.UpdateContent("   \r\n"));
  ASSERT_TRUE(t.Save());
  auto row = Row("Nothing");
  EXPECT_EQ(row[2], "");
  EXPECT_EQ(row[3], "");
  HelpTopic back;
  ASSERT_TRUE(back.Load("Nothing"));
  EXPECT_EQ(back.GetDisplay(), kEmptyTopic);
}

// The backslash is doubled on save and halved on load. The reloaded text therefore compares equal,
// and UpdateContent reports no change.
TEST_F(Help, TypedBackslashNSurvivesSaveAndReload) {
  HelpTopic t;
  t.Load("Templates");
  t.UpdateContent("Write \\n where the template needs a break");
  ASSERT_TRUE(t.Save());
  HelpTopic back;
  ASSERT_TRUE(back.Load("Templates"));
  EXPECT_EQ(back.Content(), "Write \\n where the template needs a break");
  EXPECT_FALSE(back.UpdateContent(back.Content())) << "reads back unchanged";
}

// The context is longer than the 40-character column, yet Load with the full context still finds
// the row. A second Save still hits that row rather than adding one. The 70-character title reads
// back cut to 60.
TEST_F(Help, LongContextIsFoundAgainAfterSaving) {
  // Dialogs give their title as the topic; the column keeps 40 characters.
  std::string context = "Acquirer Revenue Analysis (Class A) for the Year";
  HelpTopic t;
  t.Load(context);
  t.Title = std::string(70, 'T');
  t.UpdateContent("About this report");
  ASSERT_TRUE(t.Save());
  HelpTopic back;
  ASSERT_TRUE(back.Load(context));
  EXPECT_EQ(back.Content(), "About this report");
  EXPECT_EQ(back.Title, std::string(60, 'T'));
  ASSERT_TRUE(back.Save());
  EXPECT_EQ(Topics(), 1);
}

// A locked topic shows only its text, with no dots or history. Without X, Save fails and shows one
// message naming the letter and its label.
TEST_F(Help, LockedTopicChangesOnlyWithLetterX) {
  Store("Funding", true, "Locked text", "2026-01-01 10:00:00 Boss edited this topic\\n");
  HelpTopic t;
  ASSERT_TRUE(t.Load("Funding"));
  EXPECT_TRUE(t.Locked);
  EXPECT_FALSE(HELPCANEDIT(t));
  EXPECT_EQ(t.GetDisplay(), "Locked text\r\n") << "no dots and no history when locked";

  t.UpdateContent("Overwritten");
  EXPECT_FALSE(t.Save());
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].text, "You do not have the required permission\r\n\r\nX - Override");
  EXPECT_EQ(Row("Funding")[2], "Locked text");

  // Unlocking is a change of the lock as well.
  HelpTopic u;
  ASSERT_TRUE(u.Load("Funding"));
  // Clearing only the lock flag is refused too, and the row stays locked.
  u.Locked = false;
  EXPECT_FALSE(u.Save());
  EXPECT_EQ(Row("Funding")[1], "1");

  // The same loaded topic t now saves, because the letters are read from the current user when
  // Save runs.
  LogIn("X");
  EXPECT_TRUE(HELPCANEDIT(t));
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(Row("Funding")[2], "Overwritten");
}

// Setting the lock on an open topic also needs X.
TEST_F(Help, LockingNeedsXAndALockFromAnotherWorkstationCounts) {
  Store("Reports", false, "Open text");
  HelpTopic t;
  ASSERT_TRUE(t.Load("Reports"));
  EXPECT_TRUE(HELPCANEDIT(t));
  t.Locked = true;
  EXPECT_FALSE(t.Save()) << "locking a topic needs X";
  EXPECT_EQ(Row("Reports")[1], "0");

  // Locked on another workstation after this one loaded it.
  HelpTopic mine;
  ASSERT_TRUE(mine.Load("Reports"));
  // The lock is set in the row after Load, so the check must read the row at save time rather than
  // the loaded flag.
  db->Exec("UPDATE rizuziz.helptopics SET Locked = 1 WHERE Context = 'Reports'");
  mine.UpdateContent("Changed here");
  EXPECT_FALSE(mine.Save());
  EXPECT_EQ(Row("Reports")[2], "Open text");
}

// A new topic stored on another workstation while this one edited the same
// context: this save goes to that row, its history line in front of the
// other's, and a text left untouched here keeps the other's text.
TEST_F(Help, NewTopicStoredMeanwhileElsewhereIsSavedToThatRow) {
  // In each case this workstation starts a new topic and the other's row appears before Save.
  // Typed text goes to that row with its history line in front. Untouched text keeps the other's
  // content, and a lock set there refuses the save.
  const struct {
    const char* typed;  // nullptr: the text is left as it was
    bool locked;        // the other workstation locked it
    bool saved;
    const char* content;
    const char* history;
  } cases[] = {
      {"Mine", false, true, "Mine",
       "2026-12-14 09:30:00 Terry Tester edited this topic\\n2026-12-14 09:00:00 Ann edited this "
       "topic"},
      {nullptr, false, true, "Theirs", "2026-12-14 09:00:00 Ann edited this topic"},
      {"Mine", true, false, "Theirs", "2026-12-14 09:00:00 Ann edited this topic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "untouched");
    // Empties the table so each case starts with no topic and Load fails.
    db->Exec("DELETE FROM rizuziz.helptopics");
    HelpTopic mine;
    ASSERT_FALSE(mine.Load("Pricing"));
    mine.Title = "Pricing Templates";
    if (c.typed) mine.UpdateContent(c.typed);
    // (its last history line without its line break, to keep the literal plain)
    Store("Pricing", c.locked, "Theirs", "2026-12-14 09:00:00 Ann edited this topic");
    EXPECT_EQ(mine.Save(), c.saved);
    EXPECT_EQ(Topics(), 1);
    auto row = Row("Pricing");
    EXPECT_EQ(row[2], c.content);
    EXPECT_EQ(row[3], c.history);
    if (c.saved) {
      EXPECT_EQ(row[0], "Pricing Templates");
      HelpTopic back;
      ASSERT_TRUE(back.Load("Pricing"));
      // After saving into the other's row, mine carries that row's id.
      EXPECT_EQ(back.id, mine.id);
    }
  }
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

struct Seen {
  // A snapshot of the help window, taken by Look inside the modal callback.
  std::string title, label, text, doneCaption;
  bool editVisible = false, lockVisible = false, cancelVisible = false, readOnly = false;
};

// Closes the help window when a callback ends, also after a failed
// assertion, so a fault cannot leave the test waiting in the modal loop.
struct CloseHelpWindow {
  // Releases the help window only if it is still open, so a callback that already pressed Exit is
  // left alone.
  ~CloseHelpWindow() {
    if (kit::Window* w = KitFindWindow(HELPWINDOWNAME); w && !w->IsReleased()) w->Release();
  }
};

// With no help window found, the default Seen comes back: empty strings and all flags false.
Seen Look() {
  kit::Window* w = KitFindWindow(HELPWINDOWNAME);
  if (!w) return {};
  Seen s;
  s.title = w->Title();
  s.label = w->Get("l_Title", "Caption").Text();
  s.text = w->Get("e_Text", "Value").Text();
  s.doneCaption = w->Get("b_Done", "Caption").Text();
  s.editVisible = (*w)["b_Edit"].Visible();
  s.lockVisible = (*w)["cb_Lock"].Visible();
  s.cancelVisible = (*w)["b_Cancel"].Visible();
  s.readOnly = w->Get("e_Text", "ReadOnly").Logical();
  return s;
}

TEST_F(Help, WindowEditsAndSavesANewTopicWithTheWindowsTitle) {
  // A new topic takes its title from the window whose name is the context, here "Merchant
  // Maintenance".
  kit::Window merch("MerchEdit", "Merchant Maintenance", 400, 300, kit::WindowType::Child);
  HELPINSTALL();
  Seen view, edit, saved;
  bool nested = false;
  // KitShowHelp blocks in the modal loop, so every step of the operator runs in this callback once
  // the help window is up.
  KitWhenModal([&](QWidget* modal) {
    CloseHelpWindow close;
    ASSERT_EQ(KitModalName(modal), HELPWINDOWNAME);
    view = Look();
    // A further F1 while the window is open is ignored.
    KitShowHelp("Other");
    nested = HELPSCREENOPEN();
    ASSERT_TRUE(KitClick(HELPWINDOWNAME, "b_Edit"));
    edit = Look();
    // The title is trimmed on save, so "  Merchants  " becomes "Merchants".
    KitFill(HELPWINDOWNAME, "t_Title", Value("  Merchants  "));
    KitFill(HELPWINDOWNAME, "e_Text", Value("Line one\nLine two\n"));
    ASSERT_TRUE(KitClick(HELPWINDOWNAME, "b_Done"));  // "Save"
    saved = Look();
    KitClick(HELPWINDOWNAME, "b_Done");  // "Exit"
  });
  KitShowHelp("MerchEdit");  // F1 in that window

  // The window is closed by the time the modal loop returns.
  EXPECT_FALSE(HELPSCREENOPEN());
  EXPECT_TRUE(nested);
  EXPECT_EQ(view.title, "CorvantaAdm Help - MerchEdit");
  EXPECT_EQ(view.label, "Merchant Maintenance");
  EXPECT_EQ(view.text,
            "This help topic is empty\n\nPlease click the edit button and add some "
            "content\nThanks!");
  EXPECT_TRUE(view.editVisible);
  EXPECT_FALSE(view.cancelVisible);
  EXPECT_TRUE(view.readOnly);
  EXPECT_EQ(view.doneCaption, "Exit");

  EXPECT_EQ(edit.doneCaption, "Save");
  EXPECT_TRUE(edit.cancelVisible);
  EXPECT_FALSE(edit.editVisible);
  EXPECT_FALSE(edit.lockVisible) << "the lock box only for holders of X";
  EXPECT_FALSE(edit.readOnly);

  EXPECT_EQ(saved.doneCaption, "Exit");
  EXPECT_EQ(saved.label, "Merchants");
  EXPECT_EQ(saved.text, "Line one\nLine two\n" + kDots +
                            "\n2026-12-14 09:30:00 Terry Tester edited this topic\n");
  auto row = Row("MerchEdit");
  EXPECT_EQ(row[0], "Merchants");
  EXPECT_EQ(row[2], "Line one\\nLine two");
  EXPECT_EQ(Topics(), 1) << "the ignored F1 stored nothing";
}

// Without X, the locked topic hides Edit, and a click on the hidden button reports false.
TEST_F(Help, WindowHidesEditOfALockedTopicAndCancelKeepsTheStoredText) {
  Store("Locked", true, "Read only");
  Seen locked;
  KitWhenModal([&](QWidget*) {
    CloseHelpWindow close;
    locked = Look();
    EXPECT_FALSE(KitClick(HELPWINDOWNAME, "b_Edit")) << "hidden buttons cannot be pressed";
    KitClick(HELPWINDOWNAME, "b_Done");
  });
  HELPSCREEN("Locked");
  EXPECT_FALSE(locked.editVisible);
  EXPECT_EQ(locked.text, "Read only\n");

  // With X, the edit view shows the lock box. Cancel restores the stored text, hides the box again
  // and leaves the row untouched.
  LogIn("X");
  Seen edit, cancelled;
  KitWhenModal([&](QWidget*) {
    CloseHelpWindow close;
    ASSERT_TRUE(KitClick(HELPWINDOWNAME, "b_Edit"));
    edit = Look();
    KitFill(HELPWINDOWNAME, "e_Text", Value("Thrown away"));
    ASSERT_TRUE(KitClick(HELPWINDOWNAME, "b_Cancel"));
    cancelled = Look();
    KitClick(HELPWINDOWNAME, "b_Done");
  });
  HELPSCREEN("Locked");
  EXPECT_TRUE(edit.lockVisible);
  EXPECT_EQ(cancelled.text, "Read only\n");
  EXPECT_EQ(cancelled.doneCaption, "Exit");
  EXPECT_FALSE(cancelled.lockVisible);
  EXPECT_EQ(Row("Locked")[2], "Read only");
}

// F1 in a dialog: the topic is the dialog window's name and a new topic takes
// the title of that window, the one F1 was pressed in.
TEST_F(Help, F1InADialogOpensItsWindowsTopicTitledAsThatWindow) {
  HELPINSTALL();
  Seen help;
  // The outer callback runs for the dialog form and the inner one for the help window opened from
  // it. The Close guard shuts the form so FormDialog can return.
  KitWhenModal([&](QWidget* form) {
    ASSERT_NE(form, nullptr);
    struct Close {
      QWidget* w;
      ~Close() { KitCloseBox(w); }
    } closeForm{form};
    // The form is made active so its F1 shortcut, found by the name "help_f1", applies to it.
    QApplication::setActiveWindow(form);
    auto* f1 = form->findChild<QShortcut*>("help_f1");
    ASSERT_NE(f1, nullptr);
    KitWhenModal([&](QWidget*) {
      CloseHelpWindow close;
      help = Look();
      KitClick(HELPWINDOWNAME, "b_Done");
    });
    emit f1->activated();
  });
  // The topic is the dialog window's name, "InputWindow", and the label is the dialog's title.
  const InputWindowBuild build = INPUTWINDOWREQUEST(
      "Add a Bank Holiday", {Value("Holiday")}, {Value(Date::FromYMD(2026, 12, 25))}, {Value()});
  FormDialog(build.request);
  EXPECT_EQ(help.title, "CorvantaAdm Help - InputWindow");
  EXPECT_EQ(help.label, "Add a Bank Holiday");
}

}  // namespace

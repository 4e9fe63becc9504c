/*
 * Answers the program's Operator requests with modal Qt boxes parented to KitMainWidget. Each box
 * runs its own exec loop, and KitRethrowPending is called after it returns and before the result
 * is read, so anything left pending during the loop is raised first. Texts for message boxes pass
 * through KitBoxTextFrom. CheckedInput overrides done() to keep the box open while an InputRule
 * refuses the text. ScanCatcher filters key events so that a confirmation box gathers typed lines
 * instead of taking Enter as an answer. List, form, text and date requests go to the dialogs of
 * ui/Dialogs.h.
 */
#include "ui/QtOperator.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "ui/Dialogs.h"
#include "ui/Kit.h"
#include "ui/KitPrivate.h"

using namespace kitimpl;

// CR LF and a lone CR each become one LF, so "a\r\nb\rc" gives "a\nb\nc". A bare LF is kept, so
// "\n\r" stays two line breaks.
std::string KitBoxTextFrom(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {
// A box parented to the main window is modal over it and Qt centres it there;
// without a main window it is centred on the screen.
int Run(QMessageBox& box) {
  // Application-modal, so every window of the program is blocked, not only the parent.
  box.setWindowModality(Qt::ApplicationModal);
  int rc = box.exec();
  KitRethrowPending();
  return rc;
}

QMessageBox::Icon IconOf(MsgKind kind) {
  switch (kind) {
    case MsgKind::Info:
      return QMessageBox::Information;
    case MsgKind::Exclamation:
      return QMessageBox::Warning;
    case MsgKind::Stop:
      return QMessageBox::Critical;
    case MsgKind::Question:
      return QMessageBox::Question;
  }
  // Reached only for a value outside the four kinds.
  return QMessageBox::NoIcon;
}

// "*.txt;*.csv" -> "Files (*.txt *.csv)"; Qt's own form passes as is.
QString NameFilter(const std::string& filter) {
  // An empty filter means all files, and any '(' marks Qt's own form, which passes untouched. For
  // "*.txt; *.csv" the ';' becomes a space and simplified() collapses the double space, giving
  // "Files (*.txt *.csv)".
  if (filter.empty()) return "All files (*)";
  if (filter.find('(') != std::string::npos) return Q(filter);
  QString patterns = Q(filter);
  patterns.replace(';', ' ');
  return "Files (" + patterns.simplified() + ")";
}

std::optional<std::string> RunFileDialog(QFileDialog& dlg) {
  // Uses Qt's own dialog, not the platform's, for every file and folder pick.
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setWindowModality(Qt::ApplicationModal);
  int rc = dlg.exec();
  KitRethrowPending();
  // Cancel, or acceptance with nothing selected, gives nullopt; otherwise the first selected path
  // is returned.
  if (rc != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return S(dlg.selectedFiles().first());
}
}  // namespace

void QtOperator::Message(MsgKind kind, const std::string& title, const std::string& text) {
  QMessageBox box(IconOf(kind), Q(title), Q(KitBoxTextFrom(text)), QMessageBox::Ok,
                  KitMainWidget());
  box.setDefaultButton(QMessageBox::Ok);
  // Ok is the only button, so Escape and closing the window both answer Ok.
  box.setEscapeButton(QMessageBox::Ok);
  Run(box);
}

bool QtOperator::YesNo(const std::string& title, const std::string& text, bool defaultNo) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Yes | QMessageBox::No, KitMainWidget());
  box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);  // closing the box answers No
  Run(box);
  // Because Escape maps to No, closing the box returns false.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

bool QtOperator::OkCancel(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Ok | QMessageBox::Cancel, KitMainWidget());
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  Run(box);
  // Escape or closing maps to Cancel and returns false.
  return box.clickedButton() == box.button(QMessageBox::Ok);
}

bool QtOperator::RetryCancel(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Retry | QMessageBox::Cancel, KitMainWidget());
  box.setDefaultButton(QMessageBox::Retry);
  box.setEscapeButton(QMessageBox::Cancel);
  Run(box);
  return box.clickedButton() == box.button(QMessageBox::Retry);
}

std::optional<bool> QtOperator::YesNoCancel(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, KitMainWidget());
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);  // closing the box cancels
  Run(box);
  // Yes gives true, No gives false, and Cancel or closing the box gives nullopt.
  if (box.clickedButton() == box.button(QMessageBox::Yes)) return true;
  if (box.clickedButton() == box.button(QMessageBox::No)) return false;
  return std::nullopt;
}

std::optional<std::string> QtOperator::Input(const std::string& title, const std::string& prompt,
                                             const std::string& initial) {
  QInputDialog dlg(KitMainWidget());
  dlg.setWindowTitle(Q(title));
  dlg.setLabelText(Q(KitBoxTextFrom(prompt)));
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setTextValue(Q(initial));
  dlg.setWindowModality(Qt::ApplicationModal);
  int rc = dlg.exec();
  KitRethrowPending();
  // Cancel gives nullopt; an accepted empty field gives "".
  if (rc != QDialog::Accepted) return std::nullopt;
  return S(dlg.textValue());
}

namespace {

// The input box of InputChecked: OK is refused while the rule refuses the text.
class CheckedInput : public QInputDialog {
 public:
  // rule_ is a reference, so the rule must outlive the dialog; InputChecked keeps it alive for the
  // whole exec.
  CheckedInput(QtOperator& op, std::string title, const InputRule& rule)
      : QInputDialog(KitMainWidget()), op_(op), title_(std::move(title)), rule_(rule) {}
  void done(int r) override {
    // Only acceptance is checked; Cancel and closing go straight to the base done(). An empty
    // Refusal means the text passes.
    if (r == QDialog::Accepted) {
      const std::string why = rule_.Refusal(S(textValue()));
      if (!why.empty()) {
        // The reason shows in a second modal box over this one. Returning without the base call
        // keeps the dialog open with its text, and focus goes back to the line.
        op_.Message(MsgKind::Exclamation, title_, why);
        if (auto* line = findChild<QLineEdit*>()) line->setFocus();
        return;
      }
    }
    QInputDialog::done(r);
  }

 private:
  QtOperator& op_;
  std::string title_;
  const InputRule& rule_;
};

// Catches what is typed into the box that follows a scan: printable keys
// and Backspace build the current line, Enter after typed text closes the
// line; Enter with nothing typed, Escape and the mouse answer as usual.
class ScanCatcher : public QObject {
 public:
  explicit ScanCatcher(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    // One key brings both a ShortcutOverride and a KeyPress. Taking the override stops any
    // shortcut from answering, while the text changes only on KeyPress, so each key counts once.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
      return QObject::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    // Keys pressed with Ctrl, Alt or Meta pass on untouched.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
      return QObject::eventFilter(o, e);
    const bool press = e->type() == QEvent::KeyPress;
    // Taken here: as a shortcut override it keeps the key from any shortcut.
    auto take = [&] {
      e->accept();
      return true;
    };
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // Enter with nothing typed is left to the box, which answers with its default button.
      if (current_.isEmpty()) return QObject::eventFilter(o, e);
      if (press) {
        lines_.push_back(S(current_));
        current_.clear();
      }
      return take();
    }
    if (k->key() == Qt::Key_Backspace) {
      // Backspace is always taken, even with nothing typed; chop on an empty string does nothing.
      if (press) current_.chop(1);
      return take();
    }
    const QString t = k->text();
    // Only printable text is collected; Tab, for instance, passes on, so focus still moves.
    if (!t.isEmpty() && t.at(0).isPrint()) {
      if (press) current_ += t;
      return take();
    }
    return QObject::eventFilter(o, e);
  }
  // The finished lines plus the unfinished one when it isn't blank. Typing "AB12", Enter, "X",
  // then clicking Yes gives {"AB12", "X"}.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out = lines_;
    if (!current_.trimmed().isEmpty()) out.push_back(S(current_));
    return out;
  }

 private:
  std::vector<std::string> lines_;
  QString current_;
};

}  // namespace

std::optional<std::string> QtOperator::InputChecked(const std::string& title,
                                                    const std::string& prompt,
                                                    const std::string& initial,
                                                    const InputRule& rule) {
  CheckedInput dlg(*this, title, rule);
  dlg.setWindowTitle(Q(title));
  dlg.setLabelText(Q(KitBoxTextFrom(prompt)));
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setTextValue(Q(initial));
  // A maxLength of zero or less sets no limit. With maxLength 10 and a 14-character initial text,
  // the limit becomes 14.
  if (rule.maxLength > 0)
    if (auto* line = dlg.findChild<QLineEdit*>()) {
      // A longer text given to start with stays whole; only typing stops.
      line->setMaxLength(std::max(rule.maxLength, static_cast<int>(Q(initial).size())));
    }
  dlg.setWindowModality(Qt::ApplicationModal);
  int rc = dlg.exec();
  KitRethrowPending();
  if (rc != QDialog::Accepted) return std::nullopt;
  return S(dlg.textValue());
}

bool QtOperator::ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                             std::vector<std::string>& scanned) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)), QMessageBox::NoButton,
                  KitMainWidget());
  // Plain captions: a button with a mnemonic would answer to its letter.
  QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
  yes->setObjectName("b_yes");
  no->setObjectName("b_no");
  // Enter answers the default button only when the catcher passes it on; Escape answers No.
  box.setDefaultButton(defaultNo ? no : yes);
  box.setEscapeButton(no);
  // The catcher is a child of the box and goes with it, so its lines are read before box leaves
  // scope.
  auto* catcher = new ScanCatcher(&box);
  box.installEventFilter(catcher);
  // Keys reach the focused widget, so the filter goes on every child that exists now, the buttons
  // included, as well as on the box.
  for (QWidget* w : box.findChildren<QWidget*>()) w->installEventFilter(catcher);
  Run(box);
  // scanned is filled whatever the answer.
  scanned = catcher->Lines();
  return box.clickedButton() == yes;
}

void QtOperator::Status(const std::string& text) {
  auto* main = KitMainWindow();
  if (!main || !main->HasStatusBar()) return;
  main->SetStatus(1, text);
  KitPump();
}

// Like Form, ShowText, EditList, PickList and DateRange below, it runs the dialog and raises
// anything pending before returning the result.
SelectResult QtOperator::Select(const SelectRequest& request) {
  SelectResult r = SelectDialog(request);
  KitRethrowPending();
  return r;
}

std::optional<Array> QtOperator::Form(const FormRequest& request) {
  auto r = FormDialog(request);
  KitRethrowPending();
  return r;
}

std::optional<std::string> QtOperator::PickFile(const std::string& title, const std::string& folder,
                                                const std::string& filter, bool forSaving) {
  QFileDialog dlg(KitMainWidget(), Q(title), Q(folder));
  dlg.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that doesn't exist yet; opening needs an existing file.
  dlg.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setNameFilter(NameFilter(filter));
  return RunFileDialog(dlg);
}

std::optional<std::string> QtOperator::PickFolder(const std::string& title,
                                                  const std::string& folder) {
  QFileDialog dlg(KitMainWidget(), Q(title), Q(folder));
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly);
  return RunFileDialog(dlg);
}

std::optional<std::string> QtOperator::ShowText(const std::string& title, const std::string& text,
                                                bool editable) {
  auto r = TextDialog(title, text, editable);
  KitRethrowPending();
  return r;
}

void QtOperator::Wait(const std::string& text) {
  KitWait(text);
}

std::optional<std::vector<std::string>> QtOperator::EditList(const ListEditRequest& request) {
  auto r = ListEditDialog(request);
  KitRethrowPending();
  return r;
}

int QtOperator::PickList(const PickListRequest& request) {
  const int r = PickListDialog(request);
  KitRethrowPending();
  return r;
}

std::optional<std::pair<Date, Date>> QtOperator::DateRange(const DateRangeRequest& request) {
  auto r = DateRangeDialog(request);
  KitRethrowPending();
  return r;
}

void QtOperator::ViewText(const std::string& caption, const std::string& text, bool noSave) {
  // The text is shown read-only, and whatever the dialog returns is dropped.
  TextDialog(caption, text, false, noSave);
  KitRethrowPending();
}

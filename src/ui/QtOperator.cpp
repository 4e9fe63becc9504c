#include "ui/QtOperator.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "ui/Dialogs.h"
#include "ui/Kit.h"
#include "ui/KitPrivate.h"

using namespace kitimpl;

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
  return QMessageBox::NoIcon;
}

// "*.txt;*.csv" -> "Files (*.txt *.csv)"; Qt's own form passes as is.
QString NameFilter(const std::string& filter) {
  if (filter.empty()) return "All files (*)";
  if (filter.find('(') != std::string::npos) return Q(filter);
  QString patterns = Q(filter);
  patterns.replace(';', ' ');
  return "Files (" + patterns.simplified() + ")";
}

std::optional<std::string> RunFileDialog(QFileDialog& dlg) {
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setWindowModality(Qt::ApplicationModal);
  int rc = dlg.exec();
  KitRethrowPending();
  if (rc != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return S(dlg.selectedFiles().first());
}
}  // namespace

void QtOperator::Message(MsgKind kind, const std::string& title, const std::string& text) {
  QMessageBox box(IconOf(kind), Q(title), Q(KitBoxTextFrom(text)), QMessageBox::Ok,
                  KitMainWidget());
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  Run(box);
}

bool QtOperator::YesNo(const std::string& title, const std::string& text, bool defaultNo) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Yes | QMessageBox::No, KitMainWidget());
  box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);  // closing the box answers No
  Run(box);
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

bool QtOperator::OkCancel(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Ok | QMessageBox::Cancel, KitMainWidget());
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  Run(box);
  return box.clickedButton() == box.button(QMessageBox::Ok);
}

std::optional<bool> QtOperator::YesNoCancel(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(KitBoxTextFrom(text)),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, KitMainWidget());
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);  // closing the box cancels
  Run(box);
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
  if (rc != QDialog::Accepted) return std::nullopt;
  return S(dlg.textValue());
}

void QtOperator::Status(const std::string& text) {
  auto* main = KitMainWindow();
  if (!main || !main->HasStatusBar()) return;
  main->SetStatus(1, text);
  KitPump();
}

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
  TextDialog(caption, text, false, noSave);
  KitRethrowPending();
}

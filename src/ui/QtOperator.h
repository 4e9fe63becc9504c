#pragma once
// The operator of the real program: Qt message, input and picker boxes. Every
// box is modal, centred over the main window (KitCenterOverMain) and carries
// the title given. Select, Form, ShowText and EditList open the dialogs of
// ui/Dialogs.h, and so do the pick list, the date range and the viewer
// without "Save As .." that the plain requests cannot carry.
#include "common/GetSel.h"
#include "common/Operator.h"

class QtOperator : public Operator, public OperatorWindows {
 public:
  void Message(MsgKind kind, const std::string& title, const std::string& text) override;
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override;
  bool OkCancel(const std::string& title, const std::string& text) override;
  // Buttons "Retry" (the default) and "Cancel"; closing the box cancels.
  bool RetryCancel(const std::string& title, const std::string& text) override;
  std::optional<bool> YesNoCancel(const std::string& title, const std::string& text) override;
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override;
  // The input box itself refuses: its line takes at most rule.maxLength
  // characters, and OK with a text the rule refuses shows the reason and
  // leaves the box open with the text.
  std::optional<std::string> InputChecked(const std::string& title, const std::string& prompt,
                                          const std::string& initial,
                                          const InputRule& rule) override;
  // Buttons "Yes" and "No" without mnemonics; typed characters are caught
  // and kept, Enter after them ends a scanned line instead of answering.
  bool ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                   std::vector<std::string>& scanned) override;
  // Item 1 of the main window's status bar (nothing without one), then pumps
  // pending events so progress shows during long runs.
  void Status(const std::string& text) override;
  SelectResult Select(const SelectRequest& request) override;
  std::optional<Array> Form(const FormRequest& request) override;
  // `filter`: Qt's form ("Text files (*.txt)"), or patterns ("*.txt;*.csv"),
  // "" for all files.
  std::optional<std::string> PickFile(const std::string& title, const std::string& folder,
                                      const std::string& filter, bool forSaving) override;
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& folder) override;
  std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                      bool editable) override;
  void Wait(const std::string& text) override;
  std::optional<std::vector<std::string>> EditList(const ListEditRequest& request) override;

  int PickList(const PickListRequest& request) override;
  std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest& request) override;
  void ViewText(const std::string& caption, const std::string& text, bool noSave) override;
};

// Message-box texts use CR LF line ends; Qt shows LF.
std::string KitBoxTextFrom(const std::string& text);

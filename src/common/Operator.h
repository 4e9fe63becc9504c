#pragma once
// Every question or message to the operator goes through one Operator. The
// window layer shows real dialogs; tests use ScriptedOperator, which answers
// from a queue and records every text shown.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

enum class MsgKind { Info, Exclamation, Stop, Question };

// One of many (GETSEL) or several of many (GETSELMULTI).
struct SelectRequest {
  std::string title;
  std::vector<std::string> items;
  int initial = 1;          // position (from 1) shown selected
  std::string extraButton;  // caption of the extra button, "" for none
  bool multi = false;
  std::vector<int> preselected;  // multi: positions ticked at the start
  std::string helpTopic;
  std::optional<bool> search;        // the live search box; unset: more than 20 items
  std::vector<std::string> buttons;  // captions of the choose and cancel buttons
};
struct SelectResult {
  int choice = 0;           // 0 cancelled, -1 the extra button, else the position (from 1)
  std::vector<int> chosen;  // multi: the positions chosen, in list order
};

// A generated form (INPUTWINDOW): one row per field.
struct FormField {
  std::string label;
  Value value;         // initial value; its kind decides the control
  std::string format;  // the field's format text (mask, width or list marker)
  Array choices;       // a drop-down's entries, when it is one
};
struct FormRequest {
  std::string title;
  std::vector<FormField> fields;
  std::string helpTopic;
  std::vector<std::string> buttons;  // captions of the confirm and cancel buttons
  int row = -1, col = -1;            // position on the screen (-1 for both: none)
  bool centre = true;                // without a position: centred over the main window
  // The window closed by its close box or Escape answers an empty array
  // instead of nullopt, so the caller can tell it from the second button.
  bool closeIsEmpty = false;
};

// An editable list of texts: "ArrEdit" (add, edit, delete; "Done" or
// "Cancel") or, with `ordered`, "OL" (add, delete, up, down; "Done" only).
struct ListEditRequest {
  bool ordered = false;
  std::string title;    // window title of the ordered list
  std::string caption;  // the centred caption
  std::vector<std::string> items;
  int most = 0;        // ordered: lines may be added up to this many (0: no limit)
  bool fixed = false;  // ordered: lines may only be reordered
  std::string helpTopic;
};

// The rule of a line of input, checked while the box is still up: a text it
// refuses keeps the box open with the text as typed, after a message box
// with the reason.
struct InputRule {
  int maxLength = 0;  // characters; typing stops there (0: no limit)
  // "" accepts the text (already trimmed of nothing), else why it is refused.
  std::function<std::string(const std::string&)> check;
  // The reason for a text over maxLength (a pasted or scripted one).
  std::string Refusal(const std::string& text) const;
};

class Operator {
 public:
  virtual ~Operator() = default;
  // A box with an OK button.
  virtual void Message(MsgKind kind, const std::string& title, const std::string& text) = 0;
  // Yes/No question; true for Yes. `defaultNo` makes No the default button.
  virtual bool YesNo(const std::string& title, const std::string& text, bool defaultNo) = 0;
  // OK/Cancel question; true for OK.
  virtual bool OkCancel(const std::string& title, const std::string& text) = 0;
  // Retry/Cancel question; true for Retry. An operator without such a box
  // asks OK/Cancel.
  virtual bool RetryCancel(const std::string& title, const std::string& text);
  // Yes/No/Cancel question: true for Yes, false for No, nullopt for Cancel
  // (or closing the box). An operator without such a box asks Yes/No.
  virtual std::optional<bool> YesNoCancel(const std::string& title, const std::string& text);
  // One line of input; nullopt when cancelled.
  virtual std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                           const std::string& initial) = 0;
  // One line of input under a rule (InputRule). Here: asked again, with the
  // refused text as it was, after a box with the reason.
  virtual std::optional<std::string> InputChecked(const std::string& title,
                                                  const std::string& prompt,
                                                  const std::string& initial,
                                                  const InputRule& rule);
  // A Yes/No question put right after scanned input: a barcode scanner may
  // type the next serial number and Enter while it is up. No typed letter
  // answers it (only Enter with nothing typed before it, and the mouse);
  // each line typed while it was up comes back in `scanned`, in order, so
  // the caller can take it as the next input. Here: YesNo, nothing scanned.
  virtual bool ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                           std::vector<std::string>& scanned);
  // Status-bar text of the main window (empty clears it).
  virtual void Status(const std::string& text) {}
  // Pickers and forms.
  virtual SelectResult Select(const SelectRequest& request) = 0;
  // The values in field order; nullopt when cancelled.
  virtual std::optional<Array> Form(const FormRequest& request) = 0;
  virtual std::optional<std::string> PickFile(const std::string& title, const std::string& folder,
                                              const std::string& filter, bool forSaving) = 0;
  virtual std::optional<std::string> PickFolder(const std::string& title,
                                                const std::string& folder) = 0;
  // A text to read (editable = false) or to edit: the edited text, nullopt when cancelled.
  virtual std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                              bool editable) = 0;
  // The wait window with a text; "" hides it.
  virtual void Wait(const std::string& text) {}
  // The edited list; nullopt when cancelled. Without a list window of its
  // own an operator edits the list as text, one entry a line.
  virtual std::optional<std::vector<std::string>> EditList(const ListEditRequest& request);
};

// Answers are taken in order, one text each: "yes"/"no", "ok"/"cancel",
// "retry"/"cancel"; any
// text for Input, PickFile, PickFolder and an edited ShowText; for Select an
// item's text or its position ("-1" the extra button; several positions or
// texts separated by "|" for a multiple choice); for Form the field values
// separated by "|" ("<close>": closed by its close box). "<cancel>"
// cancels. An empty queue answers No/Cancel/cancelled. A ShowText that
// only shows takes no answer. EditList takes the new list as "a|b|c" (""
// an empty list). ConfirmScan takes "yes" or "no",
// optionally followed by the lines scanned while it was up: "yes|SN100002".
class ScriptedOperator : public Operator {
 public:
  struct Shown {
    MsgKind kind;
    std::string title;
    std::string text;
    std::string answer;  // what was answered, "" for a plain message
  };

  void Message(MsgKind kind, const std::string& title, const std::string& text) override;
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override;
  bool OkCancel(const std::string& title, const std::string& text) override;
  // "retry"; anything else (and an empty queue) cancels.
  bool RetryCancel(const std::string& title, const std::string& text) override;
  // "yes", "no"; anything else (and an empty queue) cancels.
  std::optional<bool> YesNoCancel(const std::string& title, const std::string& text) override;
  std::optional<std::string> Input(const std::string& title, const std::string& prompt,
                                   const std::string& initial) override;
  void Status(const std::string& text) override { status.push_back(text); }
  bool ConfirmScan(const std::string& title, const std::string& text, bool defaultNo,
                   std::vector<std::string>& scanned) override;
  SelectResult Select(const SelectRequest& request) override;
  std::optional<Array> Form(const FormRequest& request) override;
  std::optional<std::string> PickFile(const std::string& title, const std::string& folder,
                                      const std::string& filter, bool forSaving) override;
  std::optional<std::string> PickFolder(const std::string& title,
                                        const std::string& folder) override;
  std::optional<std::string> ShowText(const std::string& title, const std::string& text,
                                      bool editable) override;
  void Wait(const std::string& text) override { waits.push_back(text); }
  std::optional<std::vector<std::string>> EditList(const ListEditRequest& request) override;

  void Answer(std::string a) { answers.push_back(std::move(a)); }
  // Texts of every box shown, in order.
  std::vector<std::string> Texts() const;
  bool Saw(const std::string& text) const;

  std::deque<std::string> answers;
  std::vector<Shown> shown;
  std::vector<std::string> status;
  std::vector<std::string> waits;

 private:
  std::string Next();
};

// The position (from 1) of a drop-down's answer in a form: the window gives
// the position as a number, a script may give the entry's text; 0 for none.
int FORMCHOICE(const Value& answer, const std::vector<std::string>& items);

Operator& OPERATOR();
// Installs the program's operator; nullptr installs a ScriptedOperator with no answers.
void SETOPERATOR(std::shared_ptr<Operator> op);

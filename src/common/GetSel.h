#pragma once
// The small questions every part of the program asks: pick one or several
// lines of a list, edit a list, fill a generated form, read or edit a text.
// Each builds a request for the operator (OPERATOR()) and turns the answer
// into the result its callers expect. The pure pieces (search filter, form
// layout, window placement) are here too, so the window layer and the tests
// share one rule.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Date.h"
#include "common/Operator.h"
#include "common/Value.h"

// ---- Windows the plain requests cannot carry -------------------------------

// The pick list window ("PickList"): the caption above the list, the first
// line chosen, and a double-click that runs `action` with the line's
// position (the window stays open) or, without one, takes the line.
struct PickListRequest {
  std::string title;
  std::string caption;
  std::vector<std::string> items;
  std::function<void(int)> action;
  std::string helpTopic;
};

// The date range window ("DateRange"): two month calendars preset to `from`
// and `to`; it refuses an end before the start itself.
struct DateRangeRequest {
  std::string caption;
  Date from;
  Date to;
};

// An operator that shows real windows implements this besides Operator.
// The helpers below use it when the current operator does; any other
// operator gets the nearest plain request (a list, a form, a text).
class OperatorWindows {
 public:
  virtual ~OperatorWindows() = default;
  // The windows to use. An operator that passes every question on to an
  // inner one implements this interface by forwarding, and answers nullptr
  // here when the inner one has no windows.
  virtual OperatorWindows* Windows() { return this; }
  // The taken position (from 1); 0 when cancelled.
  virtual int PickList(const PickListRequest& request) = 0;
  // The first and last day; nullopt when cancelled.
  virtual std::optional<std::pair<Date, Date>> DateRange(const DateRangeRequest& request) = 0;
  // The text viewer; with `noSave` it offers no "Save As ..".
  virtual void ViewText(const std::string& caption, const std::string& text, bool noSave) = 0;
};
// The current operator's windows (see Windows()), nullptr when it has none.
OperatorWindows* OPERATORWINDOWS();

// ---- One of many ----------------------------------------------------------

// Lists with more than this many items get the live search box.
inline constexpr int GETSELSEARCHMIN = 20;

// The lines listed for a search text: item positions (from 1) in list order.
// An empty (or blank) search lists every item; otherwise the items whose
// upper-cased text contains the upper-cased, trimmed search text.
std::vector<int> GETSELFILTER(const std::vector<std::string>& items, const std::string& search);

// The text shown for an item: the text itself, or an array's first element.
std::string GETSELITEMTEXT(const Value& item);

// The chosen item's position in the full list (from 1); 0 for cancel, for a
// closed window or for "Select" with no line; for the extra button the
// negative position of the highlighted item, or -(items + 1) when none.
// `search` defaults to more than 20 items; `buttons` are the captions of the
// choose and cancel buttons.
int GETSEL(const std::vector<std::string>& items, const std::string& title,
           std::optional<bool> search = std::nullopt, const std::string& extraButton = "",
           const std::vector<std::string>& buttons = {"Select", "Cancel"});

// Items held in an array value (texts, or arrays whose first element is the
// text shown).
int GETSEL(const Value& items, const std::string& title, std::optional<bool> search = std::nullopt,
           const std::string& extraButton = "",
           const std::vector<std::string>& buttons = {"Select", "Cancel"});

// The result code of GETSEL for an operator's answer to a list of `count`.
// The extra button answers choice -1 with the highlighted position in
// `chosen` (none: no line was highlighted), or choice -position.
int GETSELRESULT(const SelectResult& answer, int count, bool extraButton);

// ---- Several of many ------------------------------------------------------

// Pairs of {caption, chosen}. The flags are written back in every case (all
// false after cancel); false when cancelled or nothing was marked.
using SelPairs = std::vector<std::pair<std::string, bool>>;
bool GETSELMULTI(SelPairs& pairs, const std::string& title);

// ---- Editable lists -------------------------------------------------------

// The list window "ArrEdit": the lines after "Done" (blank lines dropped, as
// an entry cannot be empty); the list as given after "Cancel" or closing.
std::vector<std::string> GETSELEDIT(const std::vector<std::string>& list = {},
                                    const std::string& caption = "Create/edit a list of strings");

// The ordered list window "OL": lines added below `most` (a longer given
// list may stay long), deleted and moved up and down; a fixed list may only
// be reordered. The lines as they stand when the window closes. An answer
// that breaks these rules (an operator without the window edits the list
// as text) is explained and asked again; cancel keeps the list as given.
std::vector<std::string> ORDEREDLIST(const std::vector<std::string>& items = {},
                                     const std::string& caption = "Add, delete and reorder items",
                                     const std::string& title = "Ordered List Manager",
                                     int most = 20, bool fixed = false);

// ---- Generated input form -------------------------------------------------

// A format that is an action: the row becomes a button that runs it. It is
// carried as an object value: Value(ObjectRef(std::make_shared<FormAction>(f))).
// (A bare code-block value also makes a button, one that does nothing: a
// Value gives no access to its block.)
class FormAction : public Object {
 public:
  explicit FormAction(std::function<void()> f) : run(std::move(f)) {}
  std::string ClassName() const override { return "FORMACTION"; }
  std::function<void()> run;
};
// The action a value holds, or nullptr.
FormAction* FORMACTIONOF(const Value& v);
// True for a value that makes a button row (an action or a code block).
bool FORMISACTION(const Value& v);

enum class FormControl {
  Button,
  CheckBox,
  DatePicker,
  DropDown,
  MaskedNumber,  // numeric box with a "9999.99" mask
  DigitsOnly,    // digits, at most as many as the format's characters
  ReadOnly,      // a text shown but not edited
  TextBox,
  Password,
  MultiLine,
};

// Where one row's control goes (pixels inside the form window).
struct FormRowLayout {
  FormControl control = FormControl::TextBox;
  int top = 0;        // row of the label and control
  int width = 0;      // control width
  int height = 0;     // control height
  int maxLength = 0;  // characters; 0 = no limit
  bool tall = false;  // adds 60 pixels to the window
};
struct FormLayout {
  std::vector<FormRowLayout> rows;
  int width = 380;
  int height = 0;  // rows x 30 + 90 + tall rows x 60
  int buttonTop = 0;
};
inline constexpr int FORMLABELCOLUMN = 10;
inline constexpr int FORMLABELWIDTH = 100;
inline constexpr int FORMCONTROLCOLUMN = 120;
inline constexpr int FORMBUTTON1COLUMN = 240;
inline constexpr int FORMBUTTON2COLUMN = 130;

// The control and place of each field of a request (as FormDialog builds it):
// an action value is a button; logical a check box; date a date picker; a
// number with choices a drop-down (the number is the position), with a "."
// format a masked box, else a digits box; a text starting with "^" read-only
// without the "^"; format "PASSWORD" a password box; a format of N digits a
// box of at most N characters (12 per character when below 20, else 240
// wide; a multi-line box 240 x 90 above 40); a long text a multi-line box.
FormLayout FORMLAYOUT(const FormRequest& request);

// A text is long (a memo) when it spans lines or runs past 254 characters.
bool FORMISMEMO(const Value& v);

// A form answer read back to the kind of the field's initial value: texts
// such as "20261225", "12/25/26", "T", "3" or an item's text become a date, a
// logical or a number; nil stays for a button row.
Value FORMVALUE(const FormField& field, const Value& answer);

// The generated form "InputWindow". labels, values and formats run in
// parallel; a format is a number (a text's length), a text (a number's mask
// such as "9999.99" or "###", "PASSWORD" for a secret), an array of texts (a
// drop-down for a number value), a FormAction, or nil. Result: one value per
// label after the first button; {nil} after the second button; an array of
// nil as long as the labels when the window is closed otherwise (close box,
// Escape) and after a layout error (callers test INPUTWINCANCELLED). With a row or a column (-1: not given; a missing one
// counts as 0) the form is placed there whatever `centre` says; with neither
// it is centred unless `centre` is false. The button captions replace "OK"
// and "Cancel".
Array INPUTWINDOW(const std::string& title, const Array& labels, const Array& values,
                  const Array& formats, int row = -1, int col = -1, bool centre = true,
                  const std::vector<std::string>& buttons = {"OK", "Cancel"});
// Values in and out: true and the values replaced after the first button.
bool INPUTMULTILINE(const std::string& title, const Array& labels, Array& values,
                    const Array& formats,
                    const std::vector<std::string>& buttons = {"Ok", "Cancel"});
bool INPUTWINCANCELLED(const Value& result);

// The form request INPUTWINDOW puts to the operator, or the row (from 1) that
// cannot be laid out.
struct InputWindowBuild {
  FormRequest request;
  int errorRow = 0;
};
InputWindowBuild INPUTWINDOWREQUEST(const std::string& title, const Array& labels,
                                    const Array& values, const Array& formats);

// Who is told about a form that cannot be laid out (the shell sends it to the
// administrator's mail). Gets the subject and the body.
void SETINPUTWINDOWERRORMAIL(std::function<void(const std::string&, const std::string&)> mailer);

// ---- Text windows ---------------------------------------------------------

// The edited text after "Done"; "" after "Cancel"; the text as given when
// the window is closed otherwise.
std::string EDITTEXT(const std::string& text, const std::string& caption = "Text Editor");
// Read-only; "Save As .." writes the text to a file unless `noSave`.
void VIEWTEXT(const std::string& text, const std::string& caption = "", bool noSave = false);
// Each text followed by CR LF.
void VIEWARRAY(const Array& texts, const std::string& caption);
// The file "Save As .." writes: ".txt" added to a chosen name without a ".".
std::string VIEWTEXTSAVENAME(const std::string& chosen);

// ---- Pick list ------------------------------------------------------------

// The chosen item's text ("" when cancelled), or with `index` its position
// (0 when cancelled). Fewer than 10 items with no action and neither flag: a
// drop-down form; otherwise the pick list window, where a double-click runs
// the action (the list stays open). An operator without that window gets a
// list whose extra button "Action" runs it and shows the list again.
Value PICKLIST(const std::vector<std::string>& items, const std::string& title = "Select a value",
               const std::string& caption = "Please select from the list below",
               std::function<void(int)> action = {}, bool list = false, bool index = false);

// Shows the value only outside the "NORMAL" operation mode.
void MSGDEBUG(const Value& v);

// ---- Placement ------------------------------------------------------------

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// A window of the given size centred over the main window; the top is
// clamped to 0, the left is not.
WindowRect FIXWINDOWRECT(const WindowRect& main, int width, int height);
// A form given a row and a column: placed there, then moved up so that its
// bottom stays on the screen (but not above the screen's top).
WindowRect INPUTWINDOWRECT(int row, int col, int width, int height, const WindowRect& screen);
// The help topic of a window: its cargo when set, else its name.
std::string FIXWINDOWHELPTOPIC(const std::string& cargo, const std::string& name);

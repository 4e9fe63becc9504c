#pragma once
// The small modal dialogs behind the operator's list pickers, generated input
// forms, text windows, pick list and date range. QtOperator forwards its
// requests here.
// Every control carries an object name ("t_search", "list_2", "BUTTON_1" ...)
// so tests can drive the dialogs offscreen.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/GetSel.h"
#include "common/Operator.h"

class QWidget;

// One of many ("GetSel": live search when more than 20 items, optional extra
// button) or, with request.multi, several of many (check boxes).
// Single: choice is the item's position in the full list (0 for cancel or no
// line); for the extra button choice is -1 and chosen holds the highlighted
// position when a line was highlighted. Multi: chosen holds the ticked
// positions, choice the first of them (0 when cancelled or none).
SelectResult SelectDialog(const SelectRequest& request);

// The generated form ("InputWindow"): one row per field, the control chosen by
// the value's kind and the format. The values in field order after the first
// button; nullopt after the second button or when the window is closed.
std::optional<Array> FormDialog(const FormRequest& request);

// The text editor (editable) or viewer ("ViewText", at most 64,000
// characters). Editor: the text after "Done" ("b_done"), nullopt after
// "Cancel" ("b_cancel"), the text as given when closed by the close box or
// Escape. Viewer: the text as shown; "Save As .." ("b_saveas") unless
// `noSave`.
std::optional<std::string> TextDialog(const std::string& title, const std::string& text,
                                      bool editable, bool noSave = false);

// The pick list window "PickList" (370 x 470, resizable): caption
// "label_1", list "list_1" (first line chosen), buttons "b_select" and
// "b_cancel". "Select" takes the chosen line; a double-click runs the
// request's action with the line's position and keeps the window open, or
// without an action takes the line. The taken position, 0 for cancel.
int PickListDialog(const PickListRequest& request);

// The date range window "DateRange": caption "label_1", calendars
// "monthcal_1" (start) and "monthcal_2" (end), buttons "b_done" and
// "b_cancel". "Done" with an end before the start shows the stop box "End
// date must be after start date" (through OPERATOR()) and stays open.
std::optional<std::pair<Date, Date>> DateRangeDialog(const DateRangeRequest& request);

// The list windows. "ArrEdit" (request.ordered false): caption "label_1",
// list "l_arr", buttons "b_add", "b_edit", "b_delete" (the last two only
// while a line is chosen), "b_done" and "b_cancel"; the lines after "Done",
// nullopt after "Cancel" or closing. "OL": caption "l_caption", list
// "l_items" (first line chosen), buttons "b_add" ("+", below request.most
// lines and not fixed), "b_del" ("-", lines and not fixed), "b_up" ("^"),
// "b_down" ("v") and "b_done"; the lines as they stand however it closes.
std::optional<std::vector<std::string>> ListEditDialog(const ListEditRequest& request);

// The day-of-year window "GetJulian": a month calendar starting on today and
// the chosen date's day of the year in three digits.
void JulianDateDialog();

// What F1 does in every dialog here: it gets the help topic (the request's
// helpTopic, the window's Cargo, else the window's name: "InputWindow",
// "PickList", "OL", ...; the list picker "GetSel" gives its title). Without
// one, F1 goes to the window layer's help (KitShowHelp).
void DialogsSetHelpHandler(std::function<void(const std::string&)> handler);

// Centres a window over the program's main window (top clamped to 0; the
// screen when there is none) and binds F1 to its help topic. Every dialog
// here is placed through it.
void FixWindow(QWidget* window, const std::string& helpTopic);

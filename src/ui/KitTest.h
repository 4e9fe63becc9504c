#pragma once
// Hooks for driving windows and boxes headless (QT_QPA_PLATFORM=offscreen):
// find a control by name and act on it as the operator would, and answer a
// modal box or window from inside its own event loop.
#include <functional>
#include <string>
#include <vector>

#include "ui/Kit.h"

class QWidget;

// Presses a button (or clicks any control: its Click handlers run).
// Disabled or hidden controls are not pressed; returns whether it was.
bool KitClick(const std::string& window, const std::string& control);
// Sets the value as the operator would: Set("Value") then Change handlers.
void KitFill(const std::string& window, const std::string& control, const Value& v);
// Fires an action on a control with a row/column (grid double-click,
// header click, context menu...).
void KitFire(kit::Control& c, kit::Action a, int row = 0, int col = 0,
             const std::string& item = "");
void KitFire(const std::string& window, const std::string& control, kit::Action a, int row = 0,
             int col = 0);
// Edits a grid cell in place as the operator would: opens the cell's
// editor, types the text key by key (so the editor refuses what its picture
// does not allow) and presses Enter. False when the cell opens no editor.
bool KitEditCell(const std::string& window, const std::string& grid, int row, int col,
                 const std::string& text);
// Types the text into a widget key by key, as a keyboard (or a barcode
// scanner) does: every character is a key press the widget may take or
// refuse.
void KitTypeKeys(QWidget* target, const std::string& text);
// Presses one key on a widget: "Enter", "Escape", "Tab", "Backspace", "Down",
// "Up" or a single character; a key the widget ignores goes on to its parents.
void KitPressKey(QWidget* target, const std::string& key);
// Saves a PNG picture of the screen when a real X server draws it (Xvfb,
// QT_QPA_PLATFORM=xcb), else of `w` as it paints; pending painting is done
// first. False when it could not be saved.
bool KitScreenshot(QWidget* w, const std::string& file);
// Runs the hot key's handler as the key press would; false when unbound.
bool KitPressHotKey(const std::string& window, const std::string& key);

// Runs `act` from the event loop once a modal window (a QMessageBox, a
// QDialog, a modal kit::Window) is up: call it just before the code that
// opens the modal. `act` gets the modal widget; it gives up (with a null
// widget) when no modal appears after many loop turns.
void KitWhenModal(std::function<void(QWidget* modal)> act);
// The modal window's kit name when it is a kit::Window, else "".
std::string KitModalName(QWidget* modal);

// On a message box or dialog: clicks the button given by role ("ok",
// "cancel", "yes", "no", "retry") or by caption ('&' ignored); false when none.
bool KitClickBoxButton(QWidget* box, const std::string& roleOrCaption);
// Caption of the box's default button ('&' removed), "" when none.
std::string KitDefaultButton(QWidget* box);
// The text and the icon of a message box ("info", "exclamation", "stop",
// "question", "" for none).
std::string KitBoxText(QWidget* box);
std::string KitBoxIcon(QWidget* box);
// Presses Escape / the close box on a box or dialog.
void KitCloseBox(QWidget* box);

// Captions that do not show whole at the window's present size: a label,
// button, check box or radio button whose text is wider than the control,
// a combo box whose shown entry is wider than its text field, a grid
// column whose header text is wider than the part of the column in view
// (room kept for the grid's vertical scroll bar), a month calendar's day
// name wider than its column. Controls the window hides are skipped; those
// on tab pages not shown are checked at the width the page will have. One
// line per cut caption: "control: \"text\" needs N pixels, has M".
std::vector<std::string> KitCutCaptions(const kit::Window& w);
// The same over any widget and its children: the dialogs that are not kit
// windows (list pickers, input forms, message and input boxes).
std::vector<std::string> KitCutCaptions(const QWidget* top);
// Controls out of place at the window's present size: one that reaches past
// the window or the tab page that holds it, and two controls other than
// labels and frames that share pixels ("e_text: on top of b_yes"). Hidden controls are
// skipped; those on tab pages not shown are checked at the page's width.
std::vector<std::string> KitMisplaced(const kit::Window& w);
// The same over a dialog's named widgets.
std::vector<std::string> KitMisplaced(const QWidget* top);

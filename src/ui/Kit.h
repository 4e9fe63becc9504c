#pragma once
// The window layer: windows built from named controls over Qt Widgets.
//
// A window and its controls are addressed by name ("Main", "grid_1",
// "t_search"); names keep their prefixes and are compared without case.
// Properties are read and written by name as Values, events are bound by
// control name and action code. Controls sit at absolute positions (row,
// column, width, height in pixels), as the program's windows are laid out.
//
// Ownership: whoever defines a window owns the kit::Window object (RAII); the
// registry only lists live windows. A modal window's Activate() returns once a
// handler (or the close box) has released it; its controls can still be read
// until the object goes away.
//
// A handler may free its own window (a Close button whose owner drops it, a
// release handler that saves, shows a box and is dropped meanwhile): the
// layer then runs no further handler of it, never looks at the kit::Window
// again, and leaves its widgets to Qt's deferred deletion, so the widget
// whose signal ran the handler is deleted only once control is back in the
// event loop that delivered it.
//
// Programmatic Set() never fires Change handlers; Change is the operator's
// edit. Tests simulate the operator with KitFill()/KitClick() (KitTest.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

class QWidget;
class QAction;
class QMenu;
class QObject;
class QPoint;
class QTimer;

namespace kit {

class Window;
class Menu;
class Grid;
class PropertyGrid;
class HtmlView;
class GridEditor;

enum class Action {
  Click,        // button press, label/image click, menu item, tree/list click
  Change,       // the operator changed a value (text, check, selection, date, tab page)
  DblClick,     // double-click on a grid row, list or tree item
  ContextMenu,  // right-click (grid: row/col of the cell under the mouse)
  HeaderClick,  // grid column header (col from 1)
  Enter,        // Return pressed in a text box
  GotFocus,
  LostFocus,
  // Window events (control name ""):
  Init,     // after the window is first shown (modal: before its loop runs)
  Release,  // the window is closing; runs once
  Size,     // the window was resized
  // The operator edited a grid cell in place (row and column from 1; the
  // value is the cell's new value).
  Edit,
};

struct Event {
  Action action = Action::Click;
  std::string window;   // window name as defined
  std::string control;  // control name as defined ("" for window events)
  int row = 0;          // grid: row from 1 (0 none); tree: unused
  int col = 0;          // grid: column from 1 (0 none)
  Value value;          // the control's value after the event
  std::string item;     // property name (property grid), link address (HTML view)
};
using Handler = std::function<void(const Event&)>;

struct Color {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// Position and size in pixels inside the window (or the current tab page).
// A width or height of 0 takes the control's natural size.
struct Rect {
  int row = 0, col = 0, width = 0, height = 0;
};

enum class Kind {
  Label,
  Button,
  TextBox,
  EditBox,
  CheckBox,
  ComboBox,
  ListBox,
  Grid,
  Tab,
  DatePicker,
  MonthCalendar,
  TreeView,
  Image,
  Frame,
  PropertyGrid,
  HtmlView,
  RadioGroup
};

struct Font {
  std::string name{};  // "" keeps the window's font
  int size = 0;        // points, 0 keeps
  bool bold = false;
  bool italic = false;
};

// Options of a text box.
struct TextOptions {
  int maxLength = 0;  // 0 = no limit
  // Input mask: all '9' (digits) with at most one '.' ("9999.99") makes a
  // numeric box whose Value is a Number (an optional leading '-' is allowed
  // when `negative`); otherwise each character: '9' digit, 'A' letter, 'N'
  // letter or digit, 'X' or '!' any ('!' upper-cased), anything else literal.
  std::string mask{};
  bool negative = false;
  bool password = false;
  bool readOnly = false;
  bool upper = false;  // upper-case every character typed
  // The whole text is selected whenever the box takes the focus, so what is
  // typed replaces it (always so for a password box).
  bool selectOnFocus = false;
};

struct GridColumn {
  std::string caption;
  int width = 80;  // 0 = hidden column (its values are still kept)
  bool rightAlign = false;
  // The operator edits the column's cells in place (Action::Edit).
  bool editable = false;
  // A number picture ("$ 999,999.99", see KitMaskNumber): the column's
  // numbers are shown through it, and an edit takes only a number that fits.
  std::string mask{};
};

// Colours of one cell; an empty optional keeps the default.
struct CellColors {
  std::optional<Color> fore;
  std::optional<Color> back;
};

// The base of every control: what all kinds share.
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  Kind kind() const { return kind_; }
  Window& window() const { return *window_; }
  QWidget* Widget() const { return widget_; }

  // Properties by name (case ignored): "Value", "Caption", "Enabled",
  // "Visible", "ReadOnly", "ToolTip", "Row", "Col", "Width", "Height",
  // "FontColor", "BackColor" (arrays {r, g, b}), "FontSize", "FontBold",
  // "Cargo", and per kind: "Items" (combo/list: texts; grid: rows as arrays),
  // "ItemCount", "DisplayValue" (combo text), "Checked" (list with check
  // boxes: ticked positions), "Picture" (image file).
  // Unknown properties throw std::invalid_argument.
  virtual Value Get(const std::string& property) const;
  virtual void Set(const std::string& property, const Value& v);

  // Value (same as Get/Set "Value"): label/button caption; text box text (a
  // Number for a numeric mask); edit box text; check box logical; combo and
  // single list: position from 1 (0 none); multi list: array of positions;
  // grid: current row from 1; tab: page from 1; date picker and calendar: Date
  // (empty allowed in the picker); tree: id of the current item (nil none);
  // image: picture file; HTML view: the HTML text; property grid: a map.
  virtual Value GetValue() const = 0;
  virtual void SetValue(const Value& v) = 0;

  bool Enabled() const;
  void SetEnabled(bool on);
  bool Visible() const;  // the control's own flag (true even while its window is hidden)
  void SetVisible(bool on);
  void SetGeometry(const Rect& r);
  Rect Geometry() const;
  void SetFont(const Font& f);
  void SetColors(std::optional<Color> fore, std::optional<Color> back);
  void SetToolTip(const std::string& tip);
  // The right-click menu (Action::ContextMenu fires first, then the menu
  // shows when enabled and not empty). Its items are named and reached
  // through the window's menu map like menu bar items.
  Menu ContextMenu();
  void SetContextMenuEnabled(bool on);
  bool ContextMenuEnabled() const;
  Value cargo;  // free value the window's code keeps with the control

  // Runs the handlers bound to this control for the action (the event's
  // value is the control's value; FireValue gives another).
  void Fire(Action a, int row = 0, int col = 0, const std::string& item = "") const;
  void FireValue(Action a, const Value& v, const std::string& item) const;
  // The window is being destroyed or already gone (a handler freed it while
  // Qt still delivers this control's signals): no more events.
  bool Dead() const;

 protected:
  Control(Window& w, std::string name, Kind kind, QWidget* widget);
  // True while a Set() runs, so signal relays skip Change.
  bool Quiet() const { return quiet_ > 0; }
  struct QuietScope {
    const Control& c;
    explicit QuietScope(const Control& c) : c(c) { ++c.quiet_; }
    ~QuietScope() { --c.quiet_; }
  };
  friend class Window;

 private:
  void ShowContextMenu(int row, int col, const QPoint& globalPos);
  Window* window_;
  std::string name_;
  Kind kind_;
  QWidget* widget_;  // owned by the window's widget tree
  mutable int quiet_ = 0;
  std::optional<Color> fore_, back_;
  std::unique_ptr<QMenu> menu_;
  bool menuEnabled_ = true;
};

// The grid: columns with captions and widths (0 = hidden), rows of Values.
class Grid : public Control {
 public:
  void SetColumns(const std::vector<GridColumn>& cols);
  int ColumnCount() const;
  int ColumnWidth(int col) const;  // col from 1
  void SetColumnWidth(int col, int width);
  // Gives the column what the other columns leave of the grid's width (at
  // least `least`), room kept for the vertical scroll bar, so every column
  // shows whole without scrolling sideways.
  void FitColumn(int col, int least = 40);
  std::vector<int> ColumnWidths() const;
  void SetColumnWidths(const std::vector<int>& widths);
  std::string ColumnCaption(int col) const;
  void SetColumnCaption(int col, const std::string& caption);

  int AddRow(const Array& row);  // returns the new row number (from 1)
  void SetRow(int row, const Array& values);
  Array Row(int row) const;
  void DeleteRow(int row);
  void DeleteAllItems();
  int RowCount() const;
  Value Cell(int row, int col) const;
  void SetCell(int row, int col, const Value& v);
  int CurrentRow() const;  // 0 none
  void SetCurrentRow(int row);

  // Called for every cell when a row is added or changed, and by Refresh().
  void SetColorCallback(std::function<CellColors(int row, int col, const Array& rowValues)> cb);
  void Refresh();
  // The display text of a cell as shown.
  std::string CellText(int row, int col) const;

  std::string ColumnMask(int col) const;  // col from 1
  bool ColumnEditable(int col) const;
  // The text the in-place editor starts with (a picture cell's plain number).
  std::string EditText(int row, int col) const;
  // The operator's in-place edit of a cell (what the editor commits): the
  // text becomes the cell's value (a number in a picture column or where
  // the cell held a number) and Edit handlers run. False, and the cell
  // kept, when the column is not editable or the text does not fit.
  bool CommitEdit(int row, int col, const std::string& text);

  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& property) const override;
  void Set(const std::string& property, const Value& v) override;

  Grid(Window& w, const std::string& name, QWidget* widget);  // made by Window::AddGrid

 private:
  void Paint(int row);
  std::vector<Array> rows_;
  std::vector<GridColumn> cols_;
  std::function<CellColors(int, int, const Array&)> colors_;
  GridEditor* editor_ = nullptr;  // owned by the table widget
};

// A timer owned by a window: enabled means running. Handlers test
// IsEnabled() of the other timer; SetEnabled(true) starts a fresh interval.
class Timer {
 public:
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  const std::string& Name() const { return name_; }
  bool IsEnabled() const;
  void SetEnabled(bool on);
  int Interval() const;      // milliseconds
  void SetInterval(int ms);  // a running timer restarts with the new interval
  // Runs the handler now, as a tick would (tests call this).
  void Fire();

 private:
  friend class Window;
  Timer(Window& w, std::string name, int ms, std::function<void()> handler, bool enabled);
  std::string name_;
  std::unique_ptr<QTimer> timer_;
  std::function<void()> handler_;
  std::weak_ptr<void> owner_;  // the window's parts, held while the handler runs
};

// A menu bar or popup under construction. Items are named (a name the window
// generates when "" is given) and fire their handler; a disabled item cannot
// fire. Captions use '&' for the mnemonic and "&&" for an ampersand.
class Menu {
 public:
  Menu Popup(const std::string& caption);
  // Defines an item; returns its name.
  std::string Item(const std::string& caption, std::function<void()> handler,
                   const std::string& name = "", bool checkable = false);
  void Separator();
  QMenu* Qt() const { return menu_; }

 private:
  friend class Window;
  friend class Control;
  Menu(Window& w, QWidget* bar, QMenu* menu) : window_(&w), bar_(bar), menu_(menu) {}
  Window* window_;
  QWidget* bar_;  // the QMenuBar when this is the bar itself
  QMenu* menu_;
};

enum class WindowType {
  Main,   // the program's main window: menu bar, status bar, tray; one at a time
  Child,  // a non-modal window
  Modal,  // a modal window: Activate() runs until it is released
};

class Window {
 public:
  // Defines the window; a live window of the same name throws std::logic_error.
  Window(const std::string& name, const std::string& title, int width, int height,
         WindowType type = WindowType::Modal);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& Name() const { return name_; }
  WindowType Type() const { return type_; }
  QWidget* Widget() const;

  // Controls. Each returns the control; names must be unique in the window.
  Control& AddLabel(const std::string& name, const std::string& caption, const Rect& r);
  Control& AddButton(const std::string& name, const std::string& caption, const Rect& r);
  Control& AddTextBox(const std::string& name, const Rect& r, const TextOptions& opt = {});
  Control& AddEditBox(const std::string& name, const Rect& r, bool readOnly = false);
  Control& AddCheckBox(const std::string& name, const std::string& caption, const Rect& r);
  Control& AddComboBox(const std::string& name, const Rect& r,
                       const std::vector<std::string>& items = {}, bool editable = false);
  // Radio buttons of one choice, side by side or one under the other; the
  // value is the chosen position (from 1, 0 none).
  Control& AddRadioGroup(const std::string& name, const Rect& r,
                         const std::vector<std::string>& items, bool horizontal = true);
  Control& AddListBox(const std::string& name, const Rect& r,
                      const std::vector<std::string>& items = {}, bool multi = false,
                      bool checkBoxes = false);
  Grid& AddGrid(const std::string& name, const Rect& r, const std::vector<GridColumn>& cols);
  // Pages get their captions; later controls go on a page after SetPage().
  Control& AddTab(const std::string& name, const Rect& r, const std::vector<std::string>& pages);
  Control& AddDatePicker(const std::string& name, const Rect& r, Date initial = {});
  Control& AddMonthCalendar(const std::string& name, const Rect& r, Date initial = {});
  Control& AddTreeView(const std::string& name, const Rect& r);
  Control& AddImage(const std::string& name, const Rect& r, const std::string& file = "");
  Control& AddFrame(const std::string& name, const std::string& caption, const Rect& r);
  PropertyGrid& AddPropertyGrid(const std::string& name, const Rect& r);
  HtmlView& AddHtmlView(const std::string& name, const Rect& r);
  // Controls added from now on go on that page of that tab (page from 1);
  // SetPage("") goes back to the window itself.
  void SetPage(const std::string& tab, int page = 1);

  // Tree view items (ids are Values compared by equality; parent nil = top).
  void TreeAdd(const std::string& tree, const Value& parentId, const Value& id,
               const std::string& caption);
  void TreeClear(const std::string& tree);
  void TreeExpandAll(const std::string& tree);
  // Image from bytes (JPEG, PNG, BMP ...); false when they are no image.
  bool ImageFromData(const std::string& image, const std::string& bytes);
  // Saves the picture of an image control ("BMP", "JPG", "PNG"); false on failure.
  bool ImageSave(const std::string& image, const std::string& file, const std::string& format);

  // Finding controls; nullptr when there is none of that name.
  Control* Find(const std::string& control) const;
  // The control; throws std::out_of_range when missing.
  Control& operator[](const std::string& control) const;
  Grid& GridOf(const std::string& control) const;  // throws when not a grid
  std::vector<std::string> ControlNames() const;

  Value Get(const std::string& control, const std::string& property) const;
  void Set(const std::string& control, const std::string& property, const Value& v);

  // Handlers by control name ("" for the window's own events) and action;
  // several may be bound, they run in order.
  void On(const std::string& control, Action a, Handler h);
  // Asked before the operator's close box closes the window; false keeps it.
  void SetCloseQuery(std::function<bool()> q);

  // Timers and hot keys.
  Timer& AddTimer(const std::string& name, int intervalMs, std::function<void()> handler,
                  bool enabled = true);
  Timer* FindTimer(const std::string& name) const;
  // Key text as Qt reads it ("F1", "Ctrl+S", "Escape"); replaces an earlier binding.
  void HotKey(const std::string& key, std::function<void()> handler);
  // Stops every timer and drops every hot key of the window.
  void StopTimersAndHotKeys();
  // F1 opens the help handler with this topic (KitSetHelpHandler).
  void SetHelpTopic(const std::string& topic);
  const std::string& HelpTopic() const { return helpTopic_; }
  Value cargo;  // the window's Cargo: FIXWINDOW takes the help topic from it

  // The menu bar (created on first use; main window or any window).
  Menu MenuBar();
  // Menu items by name (case ignored; a later item of the same name wins).
  bool HasMenuItem(const std::string& item) const;
  void SetMenuEnabled(const std::string& item, bool on);
  bool MenuEnabled(const std::string& item) const;
  void SetMenuChecked(const std::string& item, bool on);
  bool MenuChecked(const std::string& item) const;
  std::string MenuCaption(const std::string& item) const;
  // Fires the item as a click would; false (and nothing runs) when it is
  // missing or disabled, or its popup is disabled.
  bool FireMenu(const std::string& item);
  // Names of the items with this caption ('&' ignored), in definition order.
  std::vector<std::string> MenuItemsByCaption(const std::string& caption) const;
  QAction* MenuAction(const std::string& item) const;

  // The status bar: one item per width; width -1 stretches (at most one).
  void SetStatusBar(const std::vector<int>& widths);
  bool HasStatusBar() const;
  void SetStatus(int item, const std::string& text);  // item from 1
  std::string Status(int item) const;

  // Title, geometry, look.
  std::string Title() const;
  void SetTitle(const std::string& title);
  Rect Geometry() const;  // row/col of the window on screen, outer size
  void SetGeometry(const Rect& r);
  void SetBackColor(Color c);
  void SetFont(const Font& f);
  void Minimize();
  void Restore();
  bool IsMinimized() const;

  // Shows the window. Main/Child: shows and fires Init once. Modal: shows,
  // fires Init, runs until released. The window is centred first (FIXWINDOW)
  // unless it was placed with SetGeometry or `center` is false.
  void Activate(bool center = true);
  // Closes the window: fires Release once; a modal Activate() returns.
  void Release();
  bool IsActive() const;    // shown and not released
  bool IsReleased() const;  // released (or never shown)
  // Moves keyboard focus to a control.
  void SetFocus(const std::string& control);

  // Internals for controls and tests.
  void FireEvent(const std::string& control, Action a, int row, int col, const Value& v,
                 const std::string& item = "") const;
  std::string NewItemName();
  void RegisterMenuAction(const std::string& name, QAction* a, QMenu* parent);
  bool PressHotKey(const std::string& key);
  bool Dying() const;  // being destroyed: no more events
  struct Impl;
  // The window's parts for a frame of the layer that runs one of its
  // handlers: they stay valid (flagged dead) if the handler frees the window.
  std::shared_ptr<Impl> Hold() const { return d_; }
  static bool Freed(const std::shared_ptr<Impl>& held);

 private:
  Control& AddControl(std::unique_ptr<Control> c);
  QWidget* Parent() const;

  std::string name_;
  WindowType type_;
  std::string helpTopic_;
  std::shared_ptr<Impl> d_;
};

}  // namespace kit

// ---- The registry: windows by name ---------------------------------------

// The live window of that name (case ignored), nullptr when none.
kit::Window* KitFindWindow(const std::string& name);
bool KitIsWindowDefined(const std::string& name);
// The control of a window, nullptr when either is missing.
kit::Control* KitFindControl(const std::string& window, const std::string& control);
// Properties by window and control name; a missing window or control throws
// std::out_of_range.
Value KitGet(const std::string& window, const std::string& control, const std::string& property);
void KitSet(const std::string& window, const std::string& control, const std::string& property,
            const Value& v);
// The program's main window, nullptr before it is defined.
kit::Window* KitMainWindow();
QWidget* KitMainWidget();
// The top-level window that has the keyboard (a kit window or a dialog):
// its name and its title; "" when no window of the program is active.
std::string KitActiveWindowName();
std::string KitActiveWindowTitle();

// ---- Program-wide helpers ---------------------------------------------------

// Processes every pending window event, timers included ("pump pending
// messages"): long runs call it so the window stays responsive.
void KitPump();
// Runs the program's event loop until the main window is released.
int KitMainLoop();
// Closes every open non-modal window but the main one, newest first, as its
// close box would: its close query may refuse (a save the rules refuse),
// which stops the walk there with false, that window and the older ones
// left open. A handler may free other windows on the way.
bool KitCloseWindows();
// Releases every window, modal ones first, then the main window. Release
// handlers may save, show boxes and free other windows: the walk reads the
// live windows afresh at every step.
void KitReleaseAll();
// Stops the timers and drops the hot keys of every window, so that nothing
// runs behind a last box. Does nothing off the GUI thread.
void KitStopTimersAndHotKeys();

// An exception thrown by a handler that Qt called (a signal, a timer tick, a
// key, a menu item) must not cross Qt's frames: the layer keeps it, ends the
// running event loops and open modal boxes, runs no further handlers, and
// rethrows it where the program's own code regains control: after KitPump(),
// a modal Activate(), a QtOperator box, KitMainLoop(), KitClick()/FireMenu().
// This is how ProgramExit thrown from a menu item reaches main().
void KitRethrowPending();

// What F1 does: the shell's help screen with the topic.
void KitSetHelpHandler(std::function<void(const std::string& topic)> handler);
void KitShowHelp(const std::string& topic);

// FIXWINDOW: centres the window over the main window (column = (main width -
// width) / 2 + main column, row likewise but 0 when negative) and binds F1 to
// its help topic: the window's Cargo when not empty, else its name.
void KitFixWindow(kit::Window& w);
// The same placement for any top-level widget (dialogs and message boxes).
void KitCenterOverMain(QWidget* w);

// The wait window: a small modeless window with a text, over the main window.
// "" hides it. Showing pumps events so it paints at once.
void KitWait(const std::string& text);
bool KitWaitShown();
std::string KitWaitText();

// A number through a picture: '9' a digit place, ',' a thousands separator
// shown only with digits on its left, '.' the point, other characters as
// they are; a minus takes the free place left of the digits. "$ 999,999.99"
// shows 1234.5 as "$   1,234.50". A number too wide for its places is shown
// in full after the picture's leading text, never cut.
std::string KitMaskNumber(const std::string& mask, const Decimal& n);
// The number typed into a picture cell ("$ 1,234.5" and "1234.50" alike; ""
// is 0); nullopt when it is no number or does not fit the picture.
std::optional<Decimal> KitMaskParse(const std::string& mask, const std::string& text);

// Display text of a value in a control: text as is, numbers in full, dates
// as mm/dd/yy (blank when empty), logicals "Yes"/"No", nil "", arrays and
// maps "Array of Values" / "Hash of Values".
std::string KitDisplayText(const Value& v);

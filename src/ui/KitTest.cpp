/*
 * Drives kit windows and plain Qt dialogs from test code with no operator present. Each action
 * looks up a control by window and control name, then presses it, fills it, fires an action on it
 * or sends it synthetic Qt key events, and finally rethrows any exception a handler left pending.
 * KitWhenModal answers modal boxes: it polls on timers that run inside the modal's own event loop
 * and hands the active modal widget to a callback, where the box helpers click, read or close it.
 * The second half measures layout. KitCutCaptions compares the pixels each caption needs with the
 * width its parent shows, and Misplaced compares sibling controls against their parent's room and
 * against each other.
 */
#include "ui/KitTest.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "ui/KitPrivate.h"

using namespace kitimpl;

namespace {
// Throws std::out_of_range naming "window.control" when KitFindControl finds nothing, so every
// caller can work on a reference.
kit::Control& Need(const std::string& window, const std::string& control) {
  auto* c = KitFindControl(window, control);
  if (!c) throw std::out_of_range("No control " + window + "." + control);
  return *c;
}
}  // namespace

// Returns false without acting on a disabled or hidden control. A button goes through click(), so
// its own signals run and a check box toggles, and KitRethrowPending then surfaces what Guard kept
// from its handlers. Any other control gets its Click action fired directly.
bool KitClick(const std::string& window, const std::string& control) {
  auto& c = Need(window, control);
  if (!c.Enabled() || !c.Visible()) return false;
  if (auto* b = qobject_cast<QAbstractButton*>(c.Widget())) {
    b->click();  // the button's own signal path, check boxes toggle
    KitRethrowPending();
    return true;
  }
  c.Fire(kit::Action::Click);
  return true;
}

// A grid's Change action carries the grid's current row and column 1; other controls fire it with
// the default row and column.
void KitFill(const std::string& window, const std::string& control, const Value& v) {
  auto& c = Need(window, control);
  c.Set("Value", v);
  if (auto* g = dynamic_cast<kit::Grid*>(&c))
    c.Fire(kit::Action::Change, g->CurrentRow(), 1);
  else
    c.Fire(kit::Action::Change);
}

void KitFire(kit::Control& c, kit::Action a, int row, int col, const std::string& item) {
  c.Fire(a, row, col, item);
}

// An unknown window or control name throws through Need.
void KitFire(const std::string& window, const std::string& control, kit::Action a, int row,
             int col) {
  Need(window, control).Fire(a, row, col);
}

// Row and col count from 1 and are turned into Qt's 0-based indexes. Returns false when the cell
// has no item, is not editable or the grid is disabled, or when the opened editor is not a
// QLineEdit. Throws invalid_argument when the control is not a kit::Grid.
bool KitEditCell(const std::string& window, const std::string& grid, int row, int col,
                 const std::string& text) {
  auto* g = dynamic_cast<kit::Grid*>(&Need(window, grid));
  if (!g) throw std::invalid_argument(window + "." + grid + " is no grid");
  auto* t = static_cast<QTableWidget*>(g->Widget());
  QTableWidgetItem* item = t->item(row - 1, col - 1);
  if (!item || !(item->flags() & Qt::ItemIsEditable) || !g->Enabled()) return false;
  t->setCurrentItem(item);
  t->editItem(item);
  auto* editor = qobject_cast<QLineEdit*>(t->indexWidget(t->model()->index(row - 1, col - 1)));
  if (!editor) return false;
  // Selecting all and then pressing Delete empties the editor, so the typed text replaces the
  // cell's old text instead of being inserted into it.
  editor->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(editor, &erase);
  // Typing key by key lets the editor's validator or input mask refuse characters, as it would for
  // the operator.
  KitTypeKeys(editor, text);
  KitPressKey(editor, "Enter");
  // The view commits and closes the editor from a queued call.
  QCoreApplication::processEvents();
  // Exceptions kept by Guard while the cell was committed surface here, in the test's own frame.
  KitRethrowPending();
  return true;
}

bool KitScreenshot(QWidget* w, const std::string& file) {
  // Twenty turns of the event loop let queued paint and layout events run before the picture is
  // taken.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // let everything paint
  QPixmap picture;
  // Only on xcb is there a real screen to grab, and grabWindow(0) takes the whole screen, pop-ups
  // included. On other platforms, or when that grab is null, the widget renders itself; with a
  // null widget and no screen picture the result is false.
  if (QGuiApplication::platformName() == "xcb")
    if (QScreen* screen = QGuiApplication::primaryScreen()) picture = screen->grabWindow(0);
  if (picture.isNull() && w) picture = w->grab();
  return !picture.isNull() && picture.save(Q(file), "PNG");
}

// Each character becomes a press and a release whose key code is the character upper-cased and
// whose text is the character itself. For example 'a' sends key code 0x41 (Qt::Key_A) with the
// text "a", as a keyboard without Shift would.
void KitTypeKeys(QWidget* target, const std::string& text) {
  if (!target) return;
  for (QChar ch : Q(text)) {
    // Printable ASCII keys carry their upper-case code.
    QKeyEvent key(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &key);
    QKeyEvent up(QEvent::KeyRelease, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &up);
  }
}

// Enter maps to Qt::Key_Return and carries "\r", and Tab carries "\t", so widgets that read the
// event's text see them. Escape, Backspace, Down and Up send no text. A single character goes
// through KitTypeKeys, and any other name throws invalid_argument.
void KitPressKey(QWidget* target, const std::string& key) {
  if (!target) return;
  int code = 0;
  QString text;
  if (key == "Enter") {
    code = Qt::Key_Return;
    text = "\r";
  } else if (key == "Escape") {
    code = Qt::Key_Escape;
  } else if (key == "Tab") {
    code = Qt::Key_Tab;
    text = "\t";
  } else if (key == "Backspace") {
    code = Qt::Key_Backspace;
  } else if (key == "Down") {
    code = Qt::Key_Down;
  } else if (key == "Up") {
    code = Qt::Key_Up;
  } else if (key.size() == 1) {
    KitTypeKeys(target, key);
    return;
  } else {
    throw std::invalid_argument("No key " + key);
  }
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

bool KitPressHotKey(const std::string& window, const std::string& key) {
  // An unknown window throws out_of_range; only an unbound key gives false.
  auto* w = KitFindWindow(window);
  if (!w) throw std::out_of_range("No window " + window);
  return w->PressHotKey(key);
}

namespace {
// Each turn is a single-shot timer, and timers fire from whatever event loop is running, including
// a modal's nested exec(). Starting from 1000, the turns with left from 1000 down to 990 use no
// delay and the rest wait 10 ms, so act gets nullptr after about ten seconds. act runs at most
// once. It runs through Guard, so an exception from the test's callback is kept and ends the loops
// instead of crossing Qt's frames.
void Poll(std::function<void(QWidget*)> act, int left) {
  QTimer::singleShot(left >= 990 ? 0 : 10, [act = std::move(act), left]() mutable {
    QWidget* m = QApplication::activeModalWidget();
    if (m && m->isVisible()) {
      Guard([&] { act(m); });
      return;
    }
    if (left <= 0) {
      Guard([&] { act(nullptr); });
      return;
    }
    Poll(std::move(act), left - 1);
  });
}
}  // namespace

void KitWhenModal(std::function<void(QWidget* modal)> act) {
  // A modal already up when this is called is found on the first zero-delay turn.
  Poll(std::move(act), 1000);
}

// The modal's object name is looked up as a kit window name. The name is returned only when that
// window's widget is this very modal, so an unrelated dialog that shares the name gives "".
std::string KitModalName(QWidget* modal) {
  if (!modal) return "";
  std::string name = S(modal->objectName());
  auto* w = KitFindWindow(name);
  return w && w->Widget() == modal ? w->Name() : "";
}

namespace {
// Role words match without regard to case through UpperAscii. Any other word gives nullopt, and
// the caller then treats it as a caption.
std::optional<QMessageBox::StandardButton> BoxRole(const std::string& role) {
  std::string r = UpperAscii(role);
  if (r == "OK") return QMessageBox::Ok;
  if (r == "CANCEL") return QMessageBox::Cancel;
  if (r == "YES") return QMessageBox::Yes;
  if (r == "NO") return QMessageBox::No;
  if (r == "RETRY") return QMessageBox::Retry;
  return std::nullopt;
}
}  // namespace

// Tries three ways in order: the message box's standard button for the role, then the same
// standard button in any QDialogButtonBox below the box (the two Qt enums share values), then any
// visible button whose caption matches with mnemonic marks removed. For example "save" matches no
// role, so it is compared as a caption and finds a button captioned "&save".
bool KitClickBoxButton(QWidget* box, const std::string& roleOrCaption) {
  if (!box) return false;
  auto role = BoxRole(roleOrCaption);
  if (auto* mb = qobject_cast<QMessageBox*>(box); mb && role) {
    if (auto* b = mb->button(*role)) {
      b->click();
      return true;
    }
  }
  if (role) {
    for (auto* bb : box->findChildren<QDialogButtonBox*>())
      if (auto* b = bb->button(static_cast<QDialogButtonBox::StandardButton>(*role))) {
        b->click();
        return true;
      }
  }
  std::string want = PlainCaption(Q(roleOrCaption));
  for (auto* b : box->findChildren<QAbstractButton*>())
    if (b->isVisible() && PlainCaption(b->text()) == want) {
      b->click();
      return true;
    }
  return false;
}

// The caption is passed through LabelText, so "&Yes" comes back as "Yes" and "&&" as one '&'. A
// message box reports its own defaultButton; other dialogs report the first QPushButton that
// isDefault.
std::string KitDefaultButton(QWidget* box) {
  if (auto* mb = qobject_cast<QMessageBox*>(box)) {
    auto* b = mb->defaultButton();
    return b ? S(LabelText(S(b->text()))) : "";
  }
  if (!box) return "";
  for (auto* b : box->findChildren<QPushButton*>())
    if (b->isDefault()) return S(LabelText(S(b->text())));
  return "";
}

// Only a message box or an input dialog has text here; every other widget gives "".
std::string KitBoxText(QWidget* box) {
  if (auto* mb = qobject_cast<QMessageBox*>(box)) return S(mb->text());
  if (auto* in = qobject_cast<QInputDialog*>(box)) return S(in->labelText());
  return "";
}

std::string KitBoxIcon(QWidget* box) {
  auto* mb = qobject_cast<QMessageBox*>(box);
  if (!mb) return "";
  // Icons other than these four, NoIcon included, give "".
  switch (mb->icon()) {
    case QMessageBox::Information:
      return "info";
    case QMessageBox::Warning:
      return "exclamation";
    case QMessageBox::Critical:
      return "stop";
    case QMessageBox::Question:
      return "question";
    default:
      return "";
  }
}

void KitCloseBox(QWidget* box) {
  // close() goes through the widget's close event, as the title bar's close box does.
  if (box) box->close();
}

// ---- Cut captions ----------------------------------------------------------------

namespace {
// Hidden by the window (a control or a frame it sits in), not merely on a
// tab page that is not shown.
bool HiddenIn(const QWidget* widget, const QWidget* top) {
  // Walks from the widget up to, but not including, top. A hidden widget whose parent is a
  // QStackedWidget is a tab page hidden only because another page is current, so it does not
  // count.
  for (const QWidget* p = widget; p && p != top; p = p->parentWidget())
    if (p->isHidden() && !qobject_cast<const QStackedWidget*>(p->parentWidget())) return true;
  return false;
}

// The control's name: its own, or that of the control it is part of.
std::string OwnerName(const QWidget* widget, const QWidget* top) {
  // The first ancestor with a name not starting "qt_" names the control. For example, a combo
  // box's inner line edit reports the combo's name. Gives "?" when no such ancestor lies below
  // top.
  for (const QWidget* p = widget; p && p != top; p = p->parentWidget())
    if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_"))
      return S(p->objectName());
  return "?";
}

// The width a parent shows its children in. A tab page not shown yet keeps
// the size it was made with (Qt sizes only the page in view), so a page
// takes the width of the stack that will show it.
int RoomOf(const QWidget* parent) {
  // The stack's contentsRect leaves out the stack's frame.
  if (auto* stack = qobject_cast<const QStackedWidget*>(parent->parentWidget()))
    return stack->contentsRect().width();
  return parent->width();
}

// The part of the widget's width its parent shows.
int ShownWidth(const QWidget* widget) {
  // Clips the widget's span to [0, room]. For example, a widget at x=300 with width 200 in a room
  // of 400 shows min(500, 400) - 300 = 100 pixels. The full width is returned when there is no
  // parent or the parent has no width yet.
  const QWidget* parent = widget->parentWidget();
  if (!parent || RoomOf(parent) <= 0) return widget->width();
  return std::max(
      0, std::min(widget->geometry().right() + 1, RoomOf(parent)) - std::max(widget->x(), 0));
}

// A label inside one of Qt's composite controls (a combo's, a spin box's,
// a calendar's) is not a caption; a message box's own text is.
bool PartOfQtControl(const QWidget* widget, const QWidget* top) {
  // Starts at the parent, so a combo box or calendar that is itself the widget is not excluded; a
  // QMessageBox is not in the list, so its labels are checked.
  for (const QWidget* p = widget->parentWidget(); p && p != top; p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
        qobject_cast<const QCalendarWidget*>(p))
      return true;
  return false;
}

// Text as a button shows it: a single '&' marks the mnemonic.
QString ShownButtonText(const QString& text) {
  return LabelText(S(text));
}

void Cut(std::vector<std::string>& out, const std::string& name, const QString& text, int need,
         int room) {
  // A caption that needs exactly its room fits; only a larger need adds a line.
  if (need <= room) return;
  out.push_back(name + ": \"" + S(text) + "\" needs " + std::to_string(need) + " pixels, has " +
                std::to_string(room));
}

void CheckHeader(std::vector<std::string>& out, const std::string& name, QTableView* table) {
  QHeaderView* h = table->horizontalHeader();
  // Grids with a hidden header or no model are skipped, as are hidden or zero-width sections and
  // sections without a title.
  if (!h || h->isHidden() || !table->model()) return;
  // A grid fills with rows: its columns must fit beside the scroll bar too.
  const int viewport = GridColumnRoom(table);
  for (int i = 0; i < h->count(); ++i) {
    if (h->isSectionHidden(i) || h->sectionSize(i) <= 0) continue;
    const QString text = table->model()->headerData(i, Qt::Horizontal).toString();
    if (text.isEmpty()) continue;
    QStyleOptionHeader opt;
    opt.initFrom(h);
    opt.section = i;
    opt.text = text;
    opt.fontMetrics = QFontMetrics(h->font());
    // The style's size for a header section with this text gives the width needed, padding
    // included.
    const int need = h->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), h).width();
    const int start = h->sectionPosition(i);
    // The section's span is clipped at the viewport. For example, a section at 300 with width 120
    // and a viewport of 380 has min(420, 380) - 300 = 80 pixels of room.
    const int room = std::max(0, std::min(start + h->sectionSize(i), viewport) - start);
    Cut(out, name + " column " + std::to_string(i + 1), text, need, room);
  }
}
// A month calendar's day names head its columns (its first row): Qt
// elides a name its column cannot hold ("W...").
void CheckDayNames(std::vector<std::string>& out, const std::string& name,
                   QCalendarWidget* calendar) {
  // The calendar's day grid is found by Qt's internal object name. A calendar without that view,
  // without a model or without day names is skipped.
  auto* view = calendar->findChild<QTableView*>("qt_calendar_calendarview");
  if (!view || !view->model() || calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader)
    return;
  // The text's margin on either side, as the item view draws it.
  const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  for (int col = 0; col < view->model()->columnCount(); ++col) {
    const QModelIndex cell = view->model()->index(0, col);
    const QString text = cell.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    const QVariant font = cell.data(Qt::FontRole);
    // Fractions of a pixel count: the view elides by the text's exact width.
    const QFontMetricsF metrics(font.isValid() ? font.value<QFont>() : view->font());
    // The exact width is rounded up before the margin is added. For example, 20.3 pixels with a
    // focus margin metric of 2 becomes 21 + 2 * (2 + 1) = 27.
    const int need = static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + margin;
    Cut(out, name + " column " + std::to_string(col + 1), text, need, view->columnWidth(col));
  }
}
}  // namespace

std::vector<std::string> KitCutCaptions(const kit::Window& w) {
  return KitCutCaptions(w.Widget());
}

namespace {
// The controls of a window by the widget that holds them (the window or a
// tab page): out of the room, or sharing pixels with a sibling.
std::vector<std::string> Misplaced(const QWidget* top,
                                   const std::vector<std::pair<std::string, QWidget*>>& all) {
  // Skips null widgets, top itself, hidden controls and tab widgets. Grouping by parent means only
  // siblings are compared with each other, each pair once since j starts after i.
  std::vector<std::string> out;
  std::map<const QWidget*, std::vector<std::pair<std::string, QWidget*>>> byParent;
  for (const auto& [name, c] : all) {
    if (!c || c == top || HiddenIn(c, top) || qobject_cast<QTabWidget*>(c)) continue;
    if (c->parentWidget()) byParent[c->parentWidget()].push_back({name, c});
  }
  // A label may lie over another control's margin, and a frame holds the
  // controls drawn in it; other controls may not share any pixel.
  auto overlay = [](const QWidget* x) {
    return qobject_cast<const QLabel*>(x) || qobject_cast<const QGroupBox*>(x);
  };
  for (auto& [parent, controls] : byParent) {
    // A control must lie inside its parent's shown width, from RoomOf, and height, measured in the
    // parent's coordinates as geometry() is.
    const QRect room(0, 0, RoomOf(parent), parent->height());
    for (size_t i = 0; i < controls.size(); ++i) {
      const auto& [name, c] = controls[i];
      if (!room.contains(c->geometry())) out.push_back(name + ": reaches past its window or page");
      if (overlay(c)) continue;
      for (size_t j = i + 1; j < controls.size(); ++j) {
        const auto& [other, d] = controls[j];
        if (!overlay(d) && c->geometry().intersects(d->geometry()))
          out.push_back(name + ": on top of " + other);
      }
    }
  }
  // The map is keyed by pointers, so its order varies from run to run; sorting keeps the output
  // stable.
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<std::string> KitMisplaced(const kit::Window& w) {
  std::vector<std::pair<std::string, QWidget*>> controls;
  // Names come from the window's ControlNames, so only kit controls are compared.
  for (const std::string& name : w.ControlNames()) controls.push_back({name, w[name].Widget()});
  return Misplaced(w.Widget(), controls);
}

std::vector<std::string> KitMisplaced(const QWidget* top) {
  std::vector<std::pair<std::string, QWidget*>> controls;
  if (!top) return {};
  // Only named widgets count, leaving out Qt's "qt_" internals and the parts of combos, spin boxes
  // and calendars.
  for (QWidget* c : top->findChildren<QWidget*>()) {
    const QString name = c->objectName();
    if (!name.isEmpty() && !name.startsWith("qt_") && !PartOfQtControl(c, top))
      controls.push_back({S(name), c});
  }
  return Misplaced(top, controls);
}

// Each visible widget is measured by its kind. A word-wrapped label compares the height it needs
// at its shown width with its height. Other labels, check boxes and radio buttons compare their
// size hint with their shown width. A push button compares its widest line, plus the icon width
// and 4 pixels, with the style's contents rect. A combo compares its current text with its edit
// field.
std::vector<std::string> KitCutCaptions(const QWidget* top) {
  std::vector<std::string> out;
  if (!top) return out;
  for (QWidget* c : top->findChildren<QWidget*>()) {
    if (HiddenIn(c, top)) continue;
    const std::string name = OwnerName(c, top);
    if (auto* l = qobject_cast<QLabel*>(c)) {
      // Empty labels and labels showing a pixmap have no caption to cut.
      if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
      if (PartOfQtControl(l, top)) continue;
      if (l->wordWrap())
        Cut(out, name, l->text(), l->heightForWidth(ShownWidth(l)), l->height());
      else
        Cut(out, name, l->text(), l->sizeHint().width(), ShownWidth(l));
    } else if (auto* b = qobject_cast<QPushButton*>(c)) {
      if (b->text().isEmpty()) continue;
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.rect = QRect(0, 0, ShownWidth(b), b->height());
      const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
      int need = 0;  // a caption of several lines is as wide as its widest
      for (const QString& line : ShownButtonText(b->text()).split('\n'))
        need = std::max(need, b->fontMetrics().horizontalAdvance(line));
      if (!b->icon().isNull()) need += b->iconSize().width() + 4;
      Cut(out, name, b->text(), need, room);
    } else if (auto* a = qobject_cast<QAbstractButton*>(c); a && (qobject_cast<QCheckBox*>(c) ||
                                                               qobject_cast<QRadioButton*>(c))) {
      if (a->text().isEmpty()) continue;
      Cut(out, name, a->text(), a->sizeHint().width(), ShownWidth(a));
    } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
      if (combo->currentText().isEmpty()) continue;
      QStyleOptionComboBox opt;
      opt.initFrom(combo);
      opt.rect = QRect(0, 0, ShownWidth(combo), combo->height());
      opt.editable = combo->isEditable();
      const int room =
          combo->style()
              ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
              .width();
      Cut(out, name, combo->currentText(), combo->fontMetrics().horizontalAdvance(combo->currentText()),
          room);
    } else if (auto* calendar = qobject_cast<QCalendarWidget*>(c)) {
      CheckDayNames(out, name, calendar);
    } else if (auto* table = qobject_cast<QTableView*>(c)) {
      // A table inside a calendar is its day grid, already measured by CheckDayNames.
      if (!PartOfQtControl(table, top)) CheckHeader(out, name, table);
    }
  }
  return out;
}

// Windows, the registry, menus, timers, hot keys, the status bar, the wait
// window and the exception guard of the window layer.
#include "ui/Kit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>

#include "ui/HtmlView.h"
#include "ui/KitPrivate.h"
#include "ui/PropertyGrid.h"

using namespace kitimpl;

// ---- Guard: exceptions never cross Qt ---------------------------------------

namespace {
// Set only around QApplication::exec in KitMainLoop; EndLoops and Release read it before asking
// the program loop to exit.
bool& MainLoopRunning() {
  static bool running = false;
  return running;
}

// Holds at most one exception caught in a handler: Guard fills it, KitRethrowPending empties it
// and throws it in the program's own code, outside any Qt call.
std::exception_ptr& PendingError() {
  static std::exception_ptr e;
  return e;
}

// Unwinds every loop that may stand on the stack between a fault and the code that rethrows it: an
// open popup menu, then modal dialogs, then the program loop.
void EndLoops() {
  if (auto* popup = QApplication::activePopupWidget()) popup->close();
  // Every modal dialog still running its own loop is ended, innermost first.
  while (QWidget* m = QApplication::activeModalWidget()) {
    auto* d = qobject_cast<QDialog*>(m);
    if (!d) break;
    d->done(0);
    // If the dialog is still the active modal widget after done(), the walk stops rather than spin
    // on it.
    if (QApplication::activeModalWidget() == m) break;
  }
  // Visible modal dialogs that are not on top of the modal stack are ended too.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal()) d->done(0);
  // Only a running program loop may be told to exit: outside it Qt would
  // keep the request and end every later loop (every modal box) at once.
  if (MainLoopRunning()) QCoreApplication::exit(1);
}
}  // namespace

namespace kitimpl {
bool HasPending() {
  return static_cast<bool>(PendingError());
}

// Callbacks from Qt into program code run through here. A throw is stored, not propagated, because
// exceptions must not cross Qt's event dispatch; ending the loops brings control back to KitPump,
// KitMainLoop, Activate or FireMenu, which rethrow it.
void Guard(const std::function<void()>& fn) {
  if (HasPending()) return;  // a fault is on its way out: run nothing more
  try {
    fn();
  } catch (...) {
    PendingError() = std::current_exception();
    EndLoops();
  }
}
}  // namespace kitimpl

// The slot is cleared before the throw, so the fault is thrown once and Guard runs handlers again
// afterwards.
void KitRethrowPending() {
  if (auto e = PendingError()) {
    PendingError() = nullptr;
    std::rethrow_exception(e);
  }
}

// ---- Text helpers -----------------------------------------------------------

namespace kitimpl {
QString Q(const std::string& s) {
  // The explicit size keeps embedded zero bytes and needs no terminator.
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

QDate ToQDate(Date d) {
  // An empty Date maps to a null QDate and back, so "no date" survives the round trip.
  if (d.IsEmpty()) return QDate();
  return QDate(d.Year(), d.Month(), d.Day());
}
Date FromQDate(const QDate& d) {
  if (!d.isValid()) return Date();
  return Date::FromYMD(d.year(), d.month(), d.day());
}

// Two-digit month, two-digit day and four-digit year separated by slashes; an empty date gives
// empty text.
std::string PickerText(Date d) {
  if (d.IsEmpty()) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.Month(), d.Day(), d.Year());
  return buf;
}

// Accepts three numbers in month, day, year order separated by '/', '-' or '.'; spaces are ignored
// anywhere, even inside a number. Any other character, an empty group, a group over four digits or
// a count other than three gives nullopt.
std::optional<Date> ParsePickerText(const std::string& text) {
  std::vector<int> parts;
  std::vector<size_t> lens;
  int cur = -1;
  size_t len = 0;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      cur = (cur < 0 ? 0 : cur * 10) + (ch - '0');
      ++len;
      // len counts the digits of the current group; a fifth digit rejects the text before cur can
      // grow large.
      if (len > 4) return std::nullopt;
    } else if (ch == '/' || ch == '-' || ch == '.') {
      if (cur < 0) return std::nullopt;
      parts.push_back(cur);
      lens.push_back(len);
      cur = -1;
      len = 0;
    } else if (ch != ' ') {
      return std::nullopt;
    }
  }
  if (cur >= 0) {
    parts.push_back(cur);
    lens.push_back(len);
  }
  if (parts.size() != 3) return std::nullopt;
  int y = parts[2];
  // A one- or two-digit year goes through YearWindow1980, a four-digit year is taken as written,
  // and a three-digit year is rejected.
  if (lens[2] <= 2)
    y = YearWindow1980(y);
  else if (lens[2] != 4)
    return std::nullopt;
  // A day the month does not have gives nullopt instead of a Date.
  if (!Date::IsValidYMD(y, parts[0], parts[1])) return std::nullopt;
  return Date::FromYMD(y, parts[0], parts[1]);
}

// Removes mnemonic markers: a single '&' is dropped and "&&" becomes one '&', so "&Save && Close"
// gives "Save & Close".
QString LabelText(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return Q(out);
}

// Markers removed and ASCII upper-cased, so "&Open" and "OPEN" compare equal.
std::string PlainCaption(const QString& caption) {
  return UpperAscii(S(LabelText(S(caption))));
}

EventTap::EventTap(QObject* parent, std::function<void()> click, std::function<void(bool)> focus)
    : QObject(parent), click_(std::move(click)), focus_(std::move(focus)) {}

// Each hook runs inside Guard, so a throwing handler is stored instead of leaving the filter.
bool EventTap::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonRelease:
      if (click_) Guard(click_);
      break;
    case QEvent::FocusIn:
      if (focus_) Guard([&] { focus_(true); });
      break;
    case QEvent::FocusOut:
      if (focus_) Guard([&] { focus_(false); });
      break;
    default:
      break;
  }
  // Returning false lets the widget still receive every event; the tap only observes.
  return false;
}
}  // namespace kitimpl

// Nil and an empty date show as empty text, a logical as Yes or No, and arrays and maps only as a
// fixed description.
std::string KitDisplayText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return "";
    case Value::Kind::Text:
      return v.Text();
    case Value::Kind::Number:
      return v.Number().ToString();
    case Value::Kind::Date:
      return v.DateValue().IsEmpty() ? "" : v.DateValue().Display();
    case Value::Kind::Logical:
      return v.Logical() ? "Yes" : "No";
    case Value::Kind::Array:
      return "Array of Values";
    case Value::Kind::Map:
      return "Hash of Values";
    default:
      return "";
  }
}

// ---- Registry -----------------------------------------------------------------

namespace {
// Every constructed Window in construction order, removed again in ~Window. Names are compared
// upper-cased through Key, so "Main" and "MAIN" are the same window.
std::vector<kit::Window*>& Registry() {
  static std::vector<kit::Window*> r;
  return r;
}
std::function<void(const std::string&)>& HelpHandler() {
  static std::function<void(const std::string&)> h;
  return h;
}
std::string Key(const std::string& name) {
  return UpperAscii(name);
}
}  // namespace

kit::Window* KitFindWindow(const std::string& name) {
  for (auto* w : Registry())
    if (Key(w->Name()) == Key(name)) return w;
  return nullptr;
}

bool KitIsWindowDefined(const std::string& name) {
  return KitFindWindow(name) != nullptr;
}

kit::Control* KitFindControl(const std::string& window, const std::string& control) {
  auto* w = KitFindWindow(window);
  return w ? w->Find(control) : nullptr;
}

// An unknown window or control throws out_of_range here; an unknown property is left to
// Control::Get.
Value KitGet(const std::string& window, const std::string& control, const std::string& property) {
  auto* c = KitFindControl(window, control);
  if (!c) throw std::out_of_range("No control " + window + "." + control);
  return c->Get(property);
}

void KitSet(const std::string& window, const std::string& control, const std::string& property,
            const Value& v) {
  auto* c = KitFindControl(window, control);
  if (!c) throw std::out_of_range("No control " + window + "." + control);
  c->Set(property, v);
}

// The constructor allows only one Main window to be registered, so the first match is the only
// one.
kit::Window* KitMainWindow() {
  for (auto* w : Registry())
    if (w->Type() == kit::WindowType::Main) return w;
  return nullptr;
}

QWidget* KitMainWidget() {
  auto* m = KitMainWindow();
  return m ? m->Widget() : nullptr;
}

std::string KitActiveWindowName() {
  QWidget* a = QApplication::activeWindow();
  return a ? a->objectName().toStdString() : std::string();
}

std::string KitActiveWindowTitle() {
  QWidget* a = QApplication::activeWindow();
  return a ? a->windowTitle().toStdString() : std::string();
}

// Runs pending events, then rethrows any fault a handler stored while they ran.
void KitPump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  KitRethrowPending();
}

int KitMainLoop() {
  // A fault left over from start-up is thrown before exec is ever entered.
  KitRethrowPending();
  // The main window may have been released before the loop ever ran (a
  // start-up step that ended the program).
  auto* main = KitMainWindow();
  if (!main || main->IsReleased()) return 0;
  // The flag brackets exec, so EndLoops and Release call exit only while this loop runs.
  MainLoopRunning() = true;
  int rc = QApplication::exec();
  MainLoopRunning() = false;
  KitRethrowPending();
  return rc;
}

void KitStopTimersAndHotKeys() {
  auto* app = QCoreApplication::instance();
  // Does nothing without an application or off its thread, since Qt timers and shortcuts belong to
  // the thread that made them.
  if (!app || QThread::currentThread() != app->thread()) return;
  for (auto* w : Registry()) w->StopTimersAndHotKeys();
}

void KitSetHelpHandler(std::function<void(const std::string& topic)> handler) {
  HelpHandler() = std::move(handler);
}

void KitShowHelp(const std::string& topic) {
  if (HelpHandler()) HelpHandler()(topic);
}

void KitCenterOverMain(QWidget* w) {
  if (!w) return;
  // The widget's own size counts (a kit window's is set when it is defined);
  // adjustSize() would shrink a window whose controls sit at fixed places.
  QSize size = w->frameGeometry().size();
  QRect over;
  // The main window is used only while it is visible and is not the window being placed; otherwise
  // the primary screen's available area is used.
  if (auto* m = KitMainWidget(); m && m->isVisible() && m != w) {
    over = m->frameGeometry();
  } else if (auto* s = QGuiApplication::primaryScreen()) {
    over = s->availableGeometry();
  } else {
    return;
  }
  // For example, a 300-wide window over a main window at x 100 that is 800 wide gets column (800 -
  // 300) / 2 + 100 = 350.
  int col = (over.width() - size.width()) / 2 + over.x();
  int row = (over.height() - size.height()) / 2 + over.y();
  if (row < 0) row = 0;  // the column is not clamped
  w->move(col, row);
}

void KitFixWindow(kit::Window& w) {
  KitCenterOverMain(w.Widget());
  // The topic is the window's cargo when it holds non-empty text, else the window's name;
  // SetHelpTopic also binds F1 to it.
  std::string topic = w.cargo.IsText() && !w.cargo.Text().empty() ? w.cargo.Text() : w.Name();
  w.SetHelpTopic(topic);
}

// ---- The wait window --------------------------------------------------------------

namespace {
// One shared frameless, always-on-top box, created on first use and then reused; only the label
// text changes between calls.
struct WaitWindow {
  std::unique_ptr<QFrame> frame;
  QLabel* label = nullptr;
};
WaitWindow& Wait() {
  static WaitWindow w;
  return w;
}
}  // namespace

// Empty text hides the box. Any other text shows it centred and raised, then pumps events so it
// paints before the caller's work goes on; the pump also rethrows a pending fault.
void KitWait(const std::string& text) {
  auto& w = Wait();
  if (text.empty()) {
    if (w.frame) w.frame->hide();
    return;
  }
  if (!w.frame) {
    // Gone with the application, never after it.
    qAddPostRoutine([] {
      Wait().label = nullptr;
      Wait().frame.reset();
    });
    w.frame = std::make_unique<QFrame>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w.frame->setObjectName("WaitWindow");
    w.frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    w.frame->setLineWidth(2);
    auto* lay = new QHBoxLayout(w.frame.get());
    lay->setContentsMargins(24, 18, 24, 18);
    w.label = new QLabel(w.frame.get());
    w.label->setObjectName("WaitText");
    w.label->setAlignment(Qt::AlignCenter);
    lay->addWidget(w.label);
    w.frame->setMinimumWidth(320);
  }
  w.label->setText(Q(text));
  // The size is fitted to the new text before centring, so the centring uses it; the minimum width
  // keeps short messages 320 pixels wide.
  w.frame->adjustSize();
  KitCenterOverMain(w.frame.get());
  w.frame->show();
  w.frame->raise();
  KitPump();
}

bool KitWaitShown() {
  return Wait().frame && Wait().frame->isVisible();
}
std::string KitWaitText() {
  // Empty while the box is hidden, even though the label still holds its last text.
  return KitWaitShown() ? S(Wait().label->text()) : "";
}

// ---- Top-level frames ------------------------------------------------------------

namespace kit {

// Callbacks from the Qt frames into their Window.
struct Window::Impl {
  // Declared first so it is destroyed last: every widget below lives in it.
  std::unique_ptr<QWidget> top;
  // Exactly one of main and dialog is set, matching the window type; layout exists only for a
  // dialog.
  QMainWindow* main = nullptr;
  QDialog* dialog = nullptr;
  QVBoxLayout* layout = nullptr;
  QWidget* canvas = nullptr;
  // While SetPage has set it, new controls go onto this tab page instead of the canvas.
  QWidget* page = nullptr;
  std::vector<std::unique_ptr<Control>> controls;
  // Keyed by the upper-cased control name; points into controls, which owns the controls.
  std::map<std::string, Control*> byName;
  // Keyed by the upper-cased control name (empty for the window itself) and the action; handlers
  // under one key run in binding order.
  std::map<std::pair<std::string, int>, std::vector<Handler>> handlers;
  std::vector<std::unique_ptr<Timer>> timers;
  struct Hot {
    std::unique_ptr<QShortcut> shortcut;
    std::function<void()> fn;
  };
  // Keyed by the text HotKeyText returns, so differently spelled names of one key share one entry.
  std::map<std::string, Hot> hot;
  QMenuBar* menuBar = nullptr;
  struct Item {
    QAction* action;
    QMenu* parent;
  };
  std::map<std::string, Item> items;
  // Items in creation order under their names as given, for MenuItemsByCaption; items is the
  // case-insensitive lookup.
  std::vector<std::pair<std::string, QAction*>> itemOrder;
  QStatusBar* statusBar = nullptr;
  std::vector<QLabel*> statusItems;
  std::function<bool()> closeQuery;
  // shown: activated at least once; released: closed since the last Activate; placed: the program
  // set the geometry, so Activate does not centre; closing: AllowClose is releasing it, so Release
  // does not close the frame a second time.
  bool shown = false, initDone = false, released = false, placed = false, closing = false;
  bool dying = false;
  // Freed by one of its own handlers: torn down once Qt is back in its loop.
  bool buried = false;
  // Feeds NewItemName: "_item1", "_item2" and so on for unnamed menu items.
  int counter = 0;
  // Tells windows apart where a freed one's address may be taken again.
  std::uint64_t serial = 0;

  // Widgets emit signals while they are torn down: the controls (told by
  // ~Window that their window is gone) outlive the widgets.
  ~Impl() {
    dying = true;
    timers.clear();
    // The shortcuts are Qt children of top but owned here; deleting them first takes them out of
    // top's children, so top.reset() does not delete them again.
    hot.clear();
    top.reset();
    byName.clear();
    controls.clear();
  }

  // The last holder let go: at once, or, for a window a handler freed, once
  // control is back in the event loop that ran the handler (Qt's widget that
  // sent the signal may still be on the stack now).
  static void Dispose(Impl* d);

  // Used by the close walks to recognise a window they have already seen.
  static std::uint64_t Serial(const Window* w) { return w->d_->serial; }

  // The operator asks to close: the close query may refuse. The query and
  // the release may free the window.
  static bool AllowClose(Window* w) {
    // A null window is a frame whose Window has already gone, so the close goes ahead.
    if (!w) return true;
    // keep holds the parts while the query or Release frees the Window object.
    const std::shared_ptr<Impl> keep = w->d_;
    if (keep->released) return true;
    // With a fault pending nothing is asked: the close proceeds so the loops can end.
    if (HasPending()) return true;
    bool ok = true;
    if (keep->closeQuery) {
      // A copy, because the query may replace or clear closeQuery while it runs.
      const auto query = keep->closeQuery;
      Guard([&] { ok = query(); });
      // A query that threw or freed the window counts as allowing the close.
      if (HasPending() || keep->dying) return true;
    }
    if (!ok) return false;
    keep->closing = true;
    Guard([&] { w->Release(); });
    keep->closing = false;
    return true;
  }
  static void Resized(Window* w) {
    // Size events reach the program only from the first Activate until Release; the constructor's
    // resize() fires none.
    if (w && w->d_->shown && !w->d_->released)
      Guard([&] { w->FireEvent("", Action::Size, 0, 0, Value()); });
  }
};

namespace {
// Keeps a freed window's parts until Qt's deferred deletion takes it, which
// happens only when the loop that delivered the handler's event runs again.
class Grave : public QObject {
 public:
  // The first grave registers a post routine that frees any graves still waiting when the
  // application goes; deleteLater puts this grave on Qt's deferred deletion.
  explicit Grave(Window::Impl* d) : d_(d) {
    if (All().empty())
      qAddPostRoutine([] {  // the program ended first: gone with the application
        while (!All().empty()) delete *All().begin();
      });
    All().insert(this);
    deleteLater();
  }
  // A grave deleted by Qt or by the post routine leaves the set, which lets the post routine's
  // loop end.
  ~Grave() override { All().erase(this); }

 private:
  static std::set<Grave*>& All() {
    static std::set<Grave*> graves;
    return graves;
  }
  std::unique_ptr<Window::Impl> d_;
};
}  // namespace

// The shared pointer's deleter. Without an application no loop would ever run deleteLater, so a
// buried window's parts are deleted at once.
void Window::Impl::Dispose(Impl* d) {
  if (d->buried && QCoreApplication::instance())
    new Grave(d);  // owns itself: Qt deletes it
  else
    delete d;
}

// True when the parts are gone or the Window is being destroyed; callbacks holding a pointer to
// the parts check this before touching them.
bool Window::Freed(const std::shared_ptr<Impl>& held) {
  return !held || held->dying;
}

namespace {
class MainFrame : public QMainWindow {
 public:
  explicit MainFrame(Window* w) : w_(w) {}
  Window* w_;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // A refused close query ignores the event, so the main window stays open.
    if (Window::Impl::AllowClose(w_))
      e->accept();
    else
      e->ignore();
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    Window::Impl::Resized(w_);
  }
};

class DialogFrame : public QDialog {
 public:
  explicit DialogFrame(Window* w, QWidget* parent) : QDialog(parent), w_(w) {}
  Window* w_;
  void reject() override {
    // Escape and the close box: Release() ends the dialog itself.
    if (w_ && !w_->IsReleased()) {
      Window::Impl::AllowClose(w_);
      return;
    }
    // Once the window is released or gone, the plain dialog reject runs.
    QDialog::reject();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    Window::Impl::Resized(w_);
  }
};
}  // namespace

Window::Window(const std::string& name, const std::string& title, int width, int height,
               WindowType type)
    : name_(name), type_(type), d_(std::make_unique<Impl>().release(), &Impl::Dispose) {
  // The checks run before any widget exists; a throw here frees only the empty parts.
  if (name.empty()) throw std::invalid_argument("A window needs a name");
  if (KitFindWindow(name)) throw std::logic_error("Window already defined: " + name);
  if (type == WindowType::Main && KitMainWindow())
    throw std::logic_error("The main window is already defined");
  d_->canvas = new QWidget;
  d_->canvas->setObjectName("canvas");
  if (type == WindowType::Main) {
    // The frame keeps a raw pointer back to this Window, which ~Window clears.
    auto frame = std::make_unique<MainFrame>(this);
    d_->main = frame.get();
    d_->main->setCentralWidget(d_->canvas);
    d_->top = std::move(frame);
  } else {
    // A dialog is parented to the main window so it stays above it.
    auto frame = std::make_unique<DialogFrame>(this, KitMainWidget());
    d_->dialog = frame.get();
    d_->layout = new QVBoxLayout(d_->dialog);
    d_->layout->setContentsMargins(0, 0, 0, 0);
    d_->layout->setSpacing(0);
    d_->layout->addWidget(d_->canvas, 1);
    if (type == WindowType::Modal) d_->dialog->setWindowModality(Qt::ApplicationModal);
    d_->top = std::move(frame);
  }
  d_->top->setObjectName(Q(name));
  d_->top->setWindowTitle(Q(title));
  // A width or height of 0 or less falls back to 400 by 300.
  d_->top->resize(width > 0 ? width : 400, height > 0 ? height : 300);
  // Serials never repeat within the process, unlike the addresses of freed windows.
  static std::uint64_t serials = 0;
  d_->serial = ++serials;
  Registry().push_back(this);
}

Window::~Window() {
  // Widgets emit signals while they are torn down; nothing may reach the
  // program's handlers from here on.
  d_->dying = true;
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
  // Dialogs are Qt children of the main window but owned by their Window
  // objects: they must not go down with it.
  for (auto* other : r)
    if (QWidget* t = other->Widget(); t && t->parentWidget() == d_->top.get())
      t->setParent(nullptr, t->windowFlags());
  // Frames may still get close and resize events; with their back pointers cleared, AllowClose and
  // Resized treat them as windows already gone.
  if (auto* f = dynamic_cast<MainFrame*>(d_->top.get())) f->w_ = nullptr;
  if (auto* f = dynamic_cast<DialogFrame*>(d_->top.get())) f->w_ = nullptr;
  // Controls lose their window too, so their Fire calls do nothing (Dead).
  for (auto& c : d_->controls) c->window_ = nullptr;
  // A use count above one means a FireEvent, AllowClose, timer, hot key or menu callback higher on
  // the stack still holds the parts.
  if (d_.use_count() > 1) {
    // Freed by one of its own handlers, which the layer's frames still run:
    // they hold the parts. Nothing of it runs any more; its widgets go
    // once Qt is back in its loop.
    d_->buried = true;
    for (auto& t : d_->timers) t->SetEnabled(false);
    for (auto& [key, hot] : d_->hot)
      if (hot.shortcut) hot.shortcut->setEnabled(false);
    if (d_->dialog) d_->dialog->done(0);  // ends a modal loop
    d_->top->hide();
    if (d_->top->parentWidget()) d_->top->setParent(nullptr, d_->top->windowFlags());
  }
  // With no other holder, Dispose tears everything down here; otherwise the last holder's release
  // does, through a Grave.
  d_.reset();
}

bool Window::Dying() const {
  return d_->dying;
}

QWidget* Window::Widget() const {
  return d_->top.get();
}

QWidget* Window::Parent() const {
  // New controls go onto the tab page chosen by SetPage, else onto the canvas.
  return d_->page ? d_->page : d_->canvas;
}

Control& Window::AddControl(std::unique_ptr<Control> c) {
  std::string key = Key(c->Name());
  if (c->Name().empty()) throw std::invalid_argument("A control needs a name");
  // Controls and timers share one case-insensitive namespace; a clash throws before anything is
  // registered.
  if (d_->byName.count(key) || FindTimer(c->Name()))
    throw std::logic_error("Control already defined: " + name_ + "." + c->Name());
  // The object name is the control's name as given, which is how tests find the widget.
  c->Widget()->setObjectName(Q(c->Name()));
  c->Widget()->show();
  Control& ref = *c;
  d_->byName[key] = c.get();
  d_->controls.push_back(std::move(c));
  return ref;
}

namespace {
void Place(QWidget* w, const Rect& r) {
  // A width or height of 0 or less takes the widget's size hint. Rect holds row before col, while
  // Qt takes x (the column) first.
  QSize hint = w->sizeHint();
  w->setGeometry(r.col, r.row, r.width > 0 ? r.width : hint.width(),
                 r.height > 0 ? r.height : hint.height());
}
}  // namespace

Control& Window::AddLabel(const std::string& name, const std::string& caption, const Rect& r) {
  auto* l = new QLabel(Parent());
  auto& c = AddControl(std::make_unique<LabelCtl>(*this, name, l, caption));
  Place(l, r);
  return c;
}

Control& Window::AddButton(const std::string& name, const std::string& caption, const Rect& r) {
  auto* b = new QPushButton(Q(caption), Parent());
  // Not auto-default, so Enter in a dialog does not press the button that has focus.
  b->setAutoDefault(false);
  auto& c = AddControl(std::make_unique<ButtonCtl>(*this, name, b));
  Place(b, r);
  return c;
}

Control& Window::AddTextBox(const std::string& name, const Rect& r, const TextOptions& opt) {
  auto* e = new QLineEdit(Parent());
  auto& c = AddControl(std::make_unique<TextCtl>(*this, name, e, opt));
  Place(e, r);
  return c;
}

Control& Window::AddEditBox(const std::string& name, const Rect& r, bool readOnly) {
  auto* e = new QPlainTextEdit(Parent());
  auto& c = AddControl(std::make_unique<EditCtl>(*this, name, e, readOnly));
  Place(e, r);
  return c;
}

Control& Window::AddCheckBox(const std::string& name, const std::string& caption, const Rect& r) {
  auto* b = new QCheckBox(Q(caption), Parent());
  auto& c = AddControl(std::make_unique<CheckCtl>(*this, name, b));
  Place(b, r);
  return c;
}

Control& Window::AddComboBox(const std::string& name, const Rect& r,
                             const std::vector<std::string>& items, bool editable) {
  auto* b = new QComboBox(Parent());
  b->setEditable(editable);
  for (auto& i : items) b->addItem(Q(i));
  auto& c = AddControl(std::make_unique<ComboCtl>(*this, name, b));
  Place(b, r);
  return c;
}

Control& Window::AddRadioGroup(const std::string& name, const Rect& r,
                               const std::vector<std::string>& items, bool horizontal) {
  auto* box = new QWidget(Parent());
  auto& c = AddControl(std::make_unique<RadioCtl>(*this, name, box, items, horizontal));
  Place(box, r);
  return c;
}

Control& Window::AddListBox(const std::string& name, const Rect& r,
                            const std::vector<std::string>& items, bool multi, bool checkBoxes) {
  auto* l = new QListWidget(Parent());
  auto ctl = std::make_unique<ListCtl>(*this, name, l, multi, checkBoxes);
  Array a;
  for (auto& i : items) a.push_back(Value(i));
  ctl->SetItems(a);
  auto& c = AddControl(std::move(ctl));
  Place(l, r);
  return c;
}

Grid& Window::AddGrid(const std::string& name, const Rect& r, const std::vector<GridColumn>& cols) {
  auto* t = new QTableWidget(Parent());
  auto g = std::make_unique<Grid>(*this, name, t);
  Grid& ref = *g;
  AddControl(std::move(g));
  ref.SetColumns(cols);
  Place(t, r);
  return ref;
}

Control& Window::AddTab(const std::string& name, const Rect& r,
                        const std::vector<std::string>& pages) {
  auto* t = new QTabWidget(Parent());
  for (size_t i = 0; i < pages.size(); ++i) {
    auto* p = new QWidget;
    // Pages are named after the tab and counted from 1: a tab "tabs" gets "tabs_page1",
    // "tabs_page2" and so on.
    p->setObjectName(Q(name + "_page" + std::to_string(i + 1)));
    t->addTab(p, Q(pages[i]));
  }
  auto& c = AddControl(std::make_unique<TabCtl>(*this, name, t));
  Place(t, r);
  return c;
}

void Window::SetPage(const std::string& tab, int page) {
  // An empty tab name sends placement back to the canvas; an unknown tab or page throws and leaves
  // the current target as it was.
  if (tab.empty()) {
    d_->page = nullptr;
    return;
  }
  auto* t = dynamic_cast<TabCtl*>(Find(tab));
  if (!t) throw std::out_of_range("No tab " + name_ + "." + tab);
  QWidget* p = t->Page(page);
  if (!p) throw std::out_of_range("No page " + std::to_string(page) + " of " + tab);
  d_->page = p;
}

Control& Window::AddDatePicker(const std::string& name, const Rect& r, Date initial) {
  auto* d = new DateEdit(Parent());
  d->setDate(initial);
  auto& c = AddControl(std::make_unique<DateCtl>(*this, name, d));
  Place(d, r);
  return c;
}

Control& Window::AddMonthCalendar(const std::string& name, const Rect& r, Date initial) {
  auto* cal = new QCalendarWidget(Parent());
  // An empty date leaves the calendar on Qt's default selection.
  if (!initial.IsEmpty()) cal->setSelectedDate(ToQDate(initial));
  auto& c = AddControl(std::make_unique<CalendarCtl>(*this, name, cal));
  Place(cal, r);
  return c;
}

Control& Window::AddTreeView(const std::string& name, const Rect& r) {
  auto* t = new QTreeWidget(Parent());
  auto& c = AddControl(std::make_unique<TreeCtl>(*this, name, t));
  Place(t, r);
  return c;
}

Control& Window::AddImage(const std::string& name, const Rect& r, const std::string& file) {
  auto* l = new QLabel(Parent());
  auto& c = AddControl(std::make_unique<ImageCtl>(*this, name, l));
  // SetValue runs before Place, so a zero width or height takes the label's hint as it stands
  // after loading.
  if (!file.empty()) c.SetValue(Value(file));
  Place(l, r);
  return c;
}

Control& Window::AddFrame(const std::string& name, const std::string& caption, const Rect& r) {
  auto* g = new QGroupBox(Q(caption), Parent());
  auto& c = AddControl(std::make_unique<FrameCtl>(*this, name, g));
  g->lower();  // a frame sits behind the controls drawn over it
  Place(g, r);
  return c;
}

PropertyGrid& Window::AddPropertyGrid(const std::string& name, const Rect& r) {
  auto* t = new QTreeWidget(Parent());
  auto g = std::make_unique<PropertyGrid>(*this, name, t);
  PropertyGrid& ref = *g;
  AddControl(std::move(g));
  Place(t, r);
  return ref;
}

HtmlView& Window::AddHtmlView(const std::string& name, const Rect& r) {
  auto* b = new SafeTextBrowser(Parent());
  auto h = std::make_unique<HtmlView>(*this, name, b);
  HtmlView& ref = *h;
  AddControl(std::move(h));
  Place(b, r);
  return ref;
}

void Window::TreeAdd(const std::string& tree, const Value& parentId, const Value& id,
                     const std::string& caption) {
  // An unknown name throws out_of_range through operator[]; a control of another kind throws
  // invalid_argument. The tree and image calls below work the same way.
  auto* t = dynamic_cast<TreeCtl*>(&(*this)[tree]);
  if (!t) throw std::invalid_argument(tree + " is no tree view");
  t->Add(parentId, id, caption);
}

void Window::TreeClear(const std::string& tree) {
  auto* t = dynamic_cast<TreeCtl*>(&(*this)[tree]);
  if (!t) throw std::invalid_argument(tree + " is no tree view");
  t->Clear();
}

void Window::TreeExpandAll(const std::string& tree) {
  auto* t = dynamic_cast<TreeCtl*>(&(*this)[tree]);
  if (!t) throw std::invalid_argument(tree + " is no tree view");
  t->ExpandAll();
}

bool Window::ImageFromData(const std::string& image, const std::string& bytes) {
  auto* i = dynamic_cast<ImageCtl*>(&(*this)[image]);
  if (!i) throw std::invalid_argument(image + " is no image");
  return i->FromData(bytes);
}

bool Window::ImageSave(const std::string& image, const std::string& file,
                       const std::string& format) {
  auto* i = dynamic_cast<ImageCtl*>(&(*this)[image]);
  if (!i) throw std::invalid_argument(image + " is no image");
  return i->Save(file, format);
}

Control* Window::Find(const std::string& control) const {
  // Case-insensitive; nullptr when there is no such control. Timers are not found here.
  auto it = d_->byName.find(Key(control));
  return it == d_->byName.end() ? nullptr : it->second;
}

Control& Window::operator[](const std::string& control) const {
  if (auto* c = Find(control)) return *c;
  throw std::out_of_range("No control " + name_ + "." + control);
}

Grid& Window::GridOf(const std::string& control) const {
  auto* g = dynamic_cast<Grid*>(&(*this)[control]);
  if (!g) throw std::invalid_argument(control + " is no grid");
  return *g;
}

std::vector<std::string> Window::ControlNames() const {
  std::vector<std::string> r;
  for (auto& c : d_->controls) r.push_back(c->Name());
  return r;
}

Value Window::Get(const std::string& control, const std::string& property) const {
  // Timers are looked up first: VALUE and ENABLED both report whether one runs, INTERVAL gives
  // milliseconds, and anything else throws.
  if (auto* t = FindTimer(control)) {
    std::string p = Key(property);
    if (p == "ENABLED" || p == "VALUE") return Value(t->IsEnabled());
    if (p == "INTERVAL") return Value(t->Interval());
    throw std::invalid_argument("Unknown timer property " + property);
  }
  return (*this)[control].Get(property);
}

void Window::Set(const std::string& control, const std::string& property, const Value& v) {
  // For a timer, VALUE and ENABLED start or stop it and INTERVAL sets the milliseconds.
  if (auto* t = FindTimer(control)) {
    std::string p = Key(property);
    if (p == "ENABLED" || p == "VALUE")
      t->SetEnabled(v.Logical());
    else if (p == "INTERVAL")
      t->SetInterval(static_cast<int>(v.Number().ToInt64()));
    else
      throw std::invalid_argument("Unknown timer property " + property);
    return;
  }
  (*this)[control].Set(property, v);
}

void Window::On(const std::string& control, Action a, Handler h) {
  // An empty control name binds a window-level handler such as Init, Release or Size.
  if (!control.empty() && !Find(control))
    throw std::out_of_range("No control " + name_ + "." + control);
  d_->handlers[{Key(control), static_cast<int>(a)}].push_back(std::move(h));
  // A ContextMenu binding creates the control's menu at once, so a right-click reaches the handler
  // even before any item is added.
  if (a == Action::ContextMenu && !control.empty()) (void)(*this)[control].ContextMenu();
}

void Window::SetCloseQuery(std::function<bool()> q) {
  d_->closeQuery = std::move(q);
}

void Window::FireEvent(const std::string& control, Action a, int row, int col, const Value& v,
                       const std::string& item) const {
  // A handler may free the window: from then on only `keep` is read.
  const std::shared_ptr<Impl> keep = d_;
  if (keep->dying) return;
  auto it = keep->handlers.find({Key(control), static_cast<int>(a)});
  if (it == keep->handlers.end()) return;
  Event e;
  e.action = a;
  e.window = name_;
  // e.control is the name as registered, not as the caller spelled it, and stays empty for window
  // events.
  if (auto* c = Find(control)) e.control = c->Name();
  e.row = row;
  e.col = col;
  e.value = v;
  e.item = item;
  auto handlers = it->second;  // a handler may bind more handlers
  for (auto& h : handlers) {
    h(e);
    if (keep->dying) return;  // it freed the window: nothing more of it runs
  }
}

std::string Window::NewItemName() {
  return "_item" + std::to_string(++d_->counter);
}

// ---- Timers and hot keys --------------------------------------------------------

Timer& Window::AddTimer(const std::string& name, int intervalMs, std::function<void()> handler,
                        bool enabled) {
  if (Find(name) || FindTimer(name))
    throw std::logic_error("Control already defined: " + name_ + "." + name);
  // Timers and controls share names: a clash either way throws.
  d_->timers.push_back(
      std::unique_ptr<Timer>(new Timer(*this, name, intervalMs, std::move(handler), enabled)));
  // A weak reference to the parts, so Fire can hold them while its handler runs.
  d_->timers.back()->owner_ = d_;
  return *d_->timers.back();
}

Timer* Window::FindTimer(const std::string& name) const {
  for (auto& t : d_->timers)
    if (Key(t->Name()) == Key(name)) return t.get();
  return nullptr;
}

Timer::Timer(Window& w, std::string name, int ms, std::function<void()> handler, bool enabled)
    : name_(std::move(name)), timer_(std::make_unique<QTimer>()), handler_(std::move(handler)) {
  timer_->setObjectName(Q(name_));
  timer_->setInterval(ms);
  // The QTimer has no parent and belongs to this Timer; the lambda captures this and goes with its
  // sender when the Timer is destroyed.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Guard([this] { Fire(); }); });
  if (enabled) timer_->start();
}

Timer::~Timer() = default;
bool Timer::IsEnabled() const {
  return timer_->isActive();
}
void Timer::SetEnabled(bool on) {
  if (on)
    timer_->start();  // a fresh interval
  else
    timer_->stop();
}
int Timer::Interval() const {
  return timer_->interval();
}
void Timer::SetInterval(int ms) {
  // Restarting an active timer makes the new interval count from now.
  timer_->setInterval(ms);
  if (timer_->isActive()) timer_->start();
}
void Timer::Fire() {
  // The handler may free the window and with it this timer.
  const std::shared_ptr<void> keep = owner_.lock();
  if (handler_) handler_();
}

namespace {
std::string HotKeyText(const std::string& key) {
  // The key name is normalised through QKeySequence's portable text and upper-cased, so "ctrl+s"
  // and "Ctrl+S" give "CTRL+S"; text QKeySequence cannot read is kept as given, upper-cased.
  std::string k = S(QKeySequence(Q(key)).toString(QKeySequence::PortableText));
  return UpperAscii(k.empty() ? key : k);
}
}  // namespace

void Window::HotKey(const std::string& key, std::function<void()> handler) {
  std::string k = HotKeyText(key);
  // Binding a key again replaces its handler but keeps the one QShortcut, which fires only while
  // its window is active.
  auto& hot = d_->hot[k];
  hot.fn = std::move(handler);
  if (!hot.shortcut) {
    hot.shortcut = std::make_unique<QShortcut>(QKeySequence(Q(key)), d_->top.get());
    hot.shortcut->setContext(Qt::WindowShortcut);
    std::weak_ptr<Impl> owner = d_;
    // The lambda holds a weak pointer and the key text, not this, so it does nothing once the
    // window is freed.
    QObject::connect(hot.shortcut.get(), &QShortcut::activated, [owner, k] {
      const std::shared_ptr<Impl> d = owner.lock();
      if (Freed(d)) return;
      auto it = d->hot.find(k);
      // A copy: the handler may rebind the key or free the window.
      if (it != d->hot.end() && it->second.fn) Guard(std::function<void()>(it->second.fn));
    });
  }
  // This turns back on a shortcut that StopTimersAndHotKeys or a burial switched off.
  hot.shortcut->setEnabled(true);
}

bool Window::PressHotKey(const std::string& key) {
  // Runs the handler directly, outside Guard, so an exception reaches the caller; an unbound or
  // stopped key gives false.
  const std::shared_ptr<Impl> keep = d_;
  auto it = keep->hot.find(HotKeyText(key));
  if (it == keep->hot.end() || !it->second.fn) return false;
  const std::function<void()> fn = it->second.fn;
  fn();
  return true;
}

void Window::StopTimersAndHotKeys() {
  for (auto& t : d_->timers) t->SetEnabled(false);
  for (auto& [key, hot] : d_->hot) {
    if (hot.shortcut) hot.shortcut->setEnabled(false);
    // Handlers are cleared as well as disabled, so a stopped key stays dead until HotKey binds it
    // again.
    hot.fn = nullptr;
  }
}

void Window::SetHelpTopic(const std::string& topic) {
  helpTopic_ = topic;
  // KitShowHelp does nothing while no help handler is set.
  HotKey("F1", [topic] { KitShowHelp(topic); });
}

// ---- Menus ------------------------------------------------------------------------

Menu Window::MenuBar() {
  // Made once: a main window uses its own bar, a dialog gets a new bar set as its layout's menu
  // bar.
  if (!d_->menuBar) {
    if (d_->main) {
      d_->menuBar = d_->main->menuBar();
    } else {
      d_->menuBar = new QMenuBar(d_->dialog);
      d_->layout->setMenuBar(d_->menuBar);
    }
    // Offscreen and under plain X servers the bar stays in the window.
    d_->menuBar->setNativeMenuBar(false);
  }
  return Menu(*this, d_->menuBar, nullptr);
}

Menu Menu::Popup(const std::string& caption) {
  // The returned Menu adds to the new submenu of the bar or of this menu.
  QMenu* m = bar_ ? static_cast<QMenuBar*>(bar_)->addMenu(kitimpl::Q(caption))
                  : menu_->addMenu(kitimpl::Q(caption));
  return Menu(*window_, nullptr, m);
}

std::string Menu::Item(const std::string& caption, std::function<void()> handler,
                       const std::string& name, bool checkable) {
  QAction* a = bar_ ? static_cast<QMenuBar*>(bar_)->addAction(kitimpl::Q(caption))
                    : menu_->addAction(kitimpl::Q(caption));
  // Without a name the item gets "_item<n>" from its window's counter; the returned name is the
  // key for the window's menu calls.
  std::string n = name.empty() ? window_->NewItemName() : name;
  a->setObjectName(kitimpl::Q(n));
  a->setCheckable(checkable);
  auto fn = std::make_shared<std::function<void()>>(std::move(handler));
  std::weak_ptr<Window::Impl> owner = window_->Hold();
  // The action is the connection's context, so the connection ends with the action.
  QObject::connect(a, &QAction::triggered, a, [a, fn, checkable, owner](bool checked) {
    const std::shared_ptr<Window::Impl> keep = owner.lock();  // the item may free its window
    if (Window::Freed(keep)) return;
    // A mark changes only when the item's own code sets it, so a handler
    // that is cancelled leaves the mark as it was.
    if (checkable) a->setChecked(!checked);
    if (*fn) Guard(*fn);
  });
  window_->RegisterMenuAction(n, a, menu_);
  return n;
}

void Menu::Separator() {
  if (bar_)
    static_cast<QMenuBar*>(bar_)->addSeparator();
  else
    menu_->addSeparator();
}

void Window::RegisterMenuAction(const std::string& name, QAction* a, QMenu* parent) {
  // A name used again takes over the lookup entry, while itemOrder keeps both actions.
  d_->items[Key(name)] = {a, parent};
  d_->itemOrder.emplace_back(name, a);
}

QAction* Window::MenuAction(const std::string& item) const {
  auto it = d_->items.find(Key(item));
  return it == d_->items.end() ? nullptr : it->second.action;
}

bool Window::HasMenuItem(const std::string& item) const {
  return MenuAction(item) != nullptr;
}

namespace {
QAction* NeedAction(const Window& w, const std::string& item) {
  // Every menu getter and setter below throws out_of_range for an unknown item.
  QAction* a = w.MenuAction(item);
  if (!a) throw std::out_of_range("No menu item " + w.Name() + "." + item);
  return a;
}
}  // namespace

void Window::SetMenuEnabled(const std::string& item, bool on) {
  NeedAction(*this, item)->setEnabled(on);
}
bool Window::MenuEnabled(const std::string& item) const {
  return NeedAction(*this, item)->isEnabled();
}
void Window::SetMenuChecked(const std::string& item, bool on) {
  NeedAction(*this, item)->setChecked(on);
}
bool Window::MenuChecked(const std::string& item) const {
  return NeedAction(*this, item)->isChecked();
}
std::string Window::MenuCaption(const std::string& item) const {
  return S(NeedAction(*this, item)->text());
}

bool Window::FireMenu(const std::string& item) {
  // Triggers an item as a click would, but only when it and each menu above it are enabled;
  // otherwise false. A fault the handler's Guard stored is rethrown here.
  auto it = d_->items.find(Key(item));
  if (it == d_->items.end()) return false;
  QAction* a = it->second.action;
  if (!a->isEnabled()) return false;
  // The walk goes up through submenus, whose parent widget is the enclosing menu, and stops at a
  // menu whose parent is no QMenu.
  for (QMenu* m = it->second.parent; m; m = qobject_cast<QMenu*>(m->parentWidget()))
    if (!m->isEnabled() || !m->menuAction()->isEnabled()) return false;
  a->trigger();
  KitRethrowPending();
  return true;
}

std::vector<std::string> Window::MenuItemsByCaption(const std::string& caption) const {
  // Compares captions with mnemonics and case ignored, in creation order; several items may share
  // a caption.
  std::vector<std::string> r;
  std::string want = PlainCaption(Q(caption));
  for (auto& [name, a] : d_->itemOrder)
    if (PlainCaption(a->text()) == want) r.push_back(name);
  return r;
}

// ---- Status bar -------------------------------------------------------------------

void Window::SetStatusBar(const std::vector<int>& widths) {
  // The bar is made on the first call; each call replaces all items with new labels.
  if (!d_->statusBar) {
    if (d_->main) {
      d_->statusBar = d_->main->statusBar();
    } else {
      d_->statusBar = new QStatusBar(d_->dialog);
      d_->layout->addWidget(d_->statusBar);
    }
    d_->statusBar->setObjectName("StatusBar");
    d_->statusBar->setSizeGripEnabled(false);
  }
  for (auto* l : d_->statusItems) {
    d_->statusBar->removeWidget(l);
    delete l;
  }
  d_->statusItems.clear();
  int n = 0;
  for (int w : widths) {
    auto* l = new QLabel(" ", d_->statusBar);
    l->setObjectName(Q("StatusItem" + std::to_string(++n)));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A negative width makes an item that stretches on the left, any other width a fixed item on
    // the right; {-1, 80} gives a stretching StatusItem1 and an 80-pixel StatusItem2.
    if (w < 0) {
      d_->statusBar->addWidget(l, 1);
    } else {
      l->setFixedWidth(w);
      d_->statusBar->addPermanentWidget(l);
    }
    d_->statusItems.push_back(l);
  }
}

bool Window::HasStatusBar() const {
  return !d_->statusItems.empty();
}

void Window::SetStatus(int item, const std::string& text) {
  // Items count from 1, as their object names do.
  if (item < 1 || item > static_cast<int>(d_->statusItems.size()))
    throw std::out_of_range("No status bar item " + std::to_string(item));
  d_->statusItems[item - 1]->setText(Q(text));
}

std::string Window::Status(int item) const {
  if (item < 1 || item > static_cast<int>(d_->statusItems.size()))
    throw std::out_of_range("No status bar item " + std::to_string(item));
  return S(d_->statusItems[item - 1]->text());
}

// ---- Title, geometry, activation ----------------------------------------------------

std::string Window::Title() const {
  return S(d_->top->windowTitle());
}
void Window::SetTitle(const std::string& title) {
  d_->top->setWindowTitle(Q(title));
}

Rect Window::Geometry() const {
  QPoint p = d_->top->pos();
  // Rect takes row first, so the frame's y comes before its x.
  return Rect{p.y(), p.x(), d_->top->width(), d_->top->height()};
}

void Window::SetGeometry(const Rect& r) {
  d_->top->move(r.col, r.row);
  // The position always changes, the size only when both width and height are positive; placed
  // keeps Activate from centring.
  if (r.width > 0 && r.height > 0) d_->top->resize(r.width, r.height);
  d_->placed = true;
}

void Window::SetBackColor(Color c) {
  QPalette pal = d_->canvas->palette();
  pal.setColor(QPalette::Window, QColor(c.r, c.g, c.b));
  d_->canvas->setPalette(pal);
  // The canvas must fill its background to show the colour; the frame gets the same palette.
  d_->canvas->setAutoFillBackground(true);
  d_->top->setPalette(pal);
}

void Window::SetFont(const Font& f) {
  QFont font = d_->top->font();
  if (!f.name.empty()) font.setFamily(Q(f.name));
  if (f.size > 0) font.setPointSize(f.size);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  d_->top->setFont(font);
}

void Window::Minimize() {
  d_->top->showMinimized();
}
void Window::Restore() {
  d_->top->showNormal();
  d_->top->raise();
}
bool Window::IsMinimized() const {
  return d_->top->isMinimized();
}

void Window::Activate(bool center) {
  // Init and the modal loop run handlers that may free the window: after
  // them only `keep` is read.
  const std::shared_ptr<Impl> keep = d_;
  const bool modal = type_ == WindowType::Modal;
  // Unless the program placed the window, KitFixWindow centres it and sets its help topic;
  // otherwise the topic is set only if none is set yet.
  if (!d_->placed && center)
    KitFixWindow(*this);
  else if (helpTopic_.empty())
    SetHelpTopic(cargo.IsText() && !cargo.Text().empty() ? cargo.Text() : name_);
  // A released window may be activated again; the flag is cleared before Init, so handlers see the
  // window active.
  d_->released = false;
  d_->shown = true;
  d_->top->show();
  d_->top->raise();
  d_->top->activateWindow();
  if (!keep->initDone) {
    keep->initDone = true;
    // Init fires once per window, on its first activation.
    FireEvent("", Action::Init, 0, 0, Value());
  }
  // A Modal window runs its dialog's own loop here unless Init already released or freed it;
  // Activate returns only when that loop ends.
  if (modal && !keep->released && !keep->dying) {
    keep->dialog->exec();
    if (!keep->released && !HasPending()) keep->released = true;  // ended from outside
    KitRethrowPending();
  }
}

void Window::Release() {
  // A second call before the next Activate returns at once.
  if (d_->released) return;
  d_->released = true;
  // The release handler may save, show a box and free the window meanwhile.
  const std::shared_ptr<Impl> keep = d_;
  const bool main = type_ == WindowType::Main;
  // The Release event fires only for a window that was shown; after it a dialog ends by done(0),
  // which also ends its exec loop, and the main frame closes unless AllowClose is already closing
  // it.
  if (keep->shown) FireEvent("", Action::Release, 0, 0, Value());
  if (keep->dying) {
    // Gone with its frame's loop ended and hidden (~Window).
  } else if (keep->dialog) {
    keep->dialog->done(0);
  } else if (!keep->closing) {
    keep->top->close();
  }
  // Releasing the main window ends the program loop with code 0.
  if (main && MainLoopRunning()) QCoreApplication::exit(0);
}

bool Window::IsActive() const {
  return d_->shown && !d_->released && d_->top->isVisible();
}
bool Window::IsReleased() const {
  // A window never activated counts as released.
  return !d_->shown || d_->released;
}

void Window::SetFocus(const std::string& control) {
  (*this)[control].Widget()->setFocus(Qt::OtherFocusReason);
}

// ---- Control base --------------------------------------------------------------------

Control::Control(Window& w, std::string name, Kind kind, QWidget* widget)
    : window_(&w), name_(std::move(name)), kind_(kind), widget_(widget) {
  // Only labels and images report clicks through the tap; every control reports focus in and out.
  bool clicks = kind == Kind::Label || kind == Kind::Image;
  // Owned by the widget, as Qt's children are.
  auto* tap = new EventTap(
      widget, clicks ? std::function<void()>([this] { Fire(Action::Click); }) : nullptr,
      [this](bool in) { Fire(in ? Action::GotFocus : Action::LostFocus); });
  widget->installEventFilter(tap);
}

Control::~Control() = default;

void Control::Fire(Action a, int row, int col, const std::string& item) const {
  if (Dead()) return;
  // The event carries the control's current value; nothing happens once the window is gone or
  // dying.
  window_->FireEvent(name_, a, row, col, GetValue(), item);
}

void Control::FireValue(Action a, const Value& v, const std::string& item) const {
  if (Dead()) return;
  window_->FireEvent(name_, a, 0, 0, v, item);
}

bool Control::Dead() const {
  return !window_ || window_->Dying();
}

bool Control::Enabled() const {
  return widget_->isEnabled();
}
void Control::SetEnabled(bool on) {
  widget_->setEnabled(on);
}
bool Control::Visible() const {
  // isHidden rather than isVisible: a control in a window not yet shown still reads as visible
  // unless it was hidden itself.
  return !widget_->isHidden();
}
void Control::SetVisible(bool on) {
  widget_->setVisible(on);
}

void Control::SetGeometry(const Rect& r) {
  QRect g = widget_->geometry();
  // A width or height of 0 or less keeps the current size, where Place would take the size hint.
  widget_->setGeometry(r.col, r.row, r.width > 0 ? r.width : g.width(),
                       r.height > 0 ? r.height : g.height());
}

Rect Control::Geometry() const {
  QRect g = widget_->geometry();
  return Rect{g.y(), g.x(), g.width(), g.height()};
}

void Control::SetFont(const Font& f) {
  QFont font = widget_->font();
  if (!f.name.empty()) font.setFamily(Q(f.name));
  // The program's fixed-width faces are Windows fonts: on a desktop without
  // them a fixed-width face stands in, so columns of text still line up.
  if (f.name == "Lucida Console" || f.name == "Consolas" || f.name == "Courier New") {
    font.setFamilies({Q(f.name), "DejaVu Sans Mono", "Liberation Mono"});
    font.setStyleHint(QFont::TypeWriter);
  }
  if (f.size > 0) font.setPointSize(f.size);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  widget_->setFont(font);
}

void Control::SetColors(std::optional<Color> fore, std::optional<Color> back) {
  // Kept as given, so FONTCOLOR and BACKCOLOR read back what was set, or nil; an absent colour
  // leaves that part of the palette unchanged.
  fore_ = fore;
  back_ = back;
  QPalette pal = widget_->palette();
  if (fore) {
    QColor c(fore->r, fore->g, fore->b);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      pal.setColor(role, c);
  }
  if (back) {
    QColor c(back->r, back->g, back->b);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, c);
    widget_->setAutoFillBackground(true);
  }
  widget_->setPalette(pal);
}

void Control::SetToolTip(const std::string& tip) {
  widget_->setToolTip(Q(tip));
}

Menu Control::ContextMenu() {
  // Made once per control, without a Qt parent; later calls return the same menu.
  if (!menu_) {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(Q(name_ + "_menu"));
    widget_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget_, &QWidget::customContextMenuRequested, widget_,
                     [this](const QPoint& pos) {
                       int row = 0, col = 0;
                       // In a table, a right-click on a cell makes it current and passes its
                       // position counted from 1, so the third row, first column gives row 3, col
                       // 1; elsewhere both are 0.
                       if (auto* t = qobject_cast<QTableWidget*>(widget_)) {
                         QModelIndex ix = t->indexAt(pos);
                         if (ix.isValid()) {
                           row = ix.row() + 1;
                           col = ix.column() + 1;
                           t->setCurrentCell(ix.row(), ix.column());
                         }
                         ShowContextMenu(row, col, t->viewport()->mapToGlobal(pos));
                       } else if (auto* a = qobject_cast<QAbstractScrollArea*>(widget_)) {
                         ShowContextMenu(0, 0, a->viewport()->mapToGlobal(pos));
                       } else {
                         ShowContextMenu(0, 0, widget_->mapToGlobal(pos));
                       }
                     });
  }
  return Menu(*window_, nullptr, menu_.get());
}

void Control::ShowContextMenu(int row, int col, const QPoint& globalPos) {
  if (Dead()) return;
  // The handler or a menu item may free the window, and this control with it.
  const std::shared_ptr<Window::Impl> keep = window_->Hold();
  // The handler runs before the menu opens, so it can add, remove or disable items first.
  Guard([&] { Fire(Action::ContextMenu, row, col); });
  if (HasPending() || Window::Freed(keep)) return;
  // No menu opens after a fault, a freed window, a disabled menu or a menu with no items.
  if (!menu_ || !menuEnabled_ || menu_->actions().isEmpty()) return;
  menu_->exec(globalPos);
}

void Control::SetContextMenuEnabled(bool on) {
  menuEnabled_ = on;
  if (menu_) menu_->setEnabled(on);
}

bool Control::ContextMenuEnabled() const {
  return menuEnabled_;
}

namespace {
// Colours travel as arrays of three numbers [r, g, b]; nil means no colour was set.
Value ColorValue(const std::optional<Color>& c) {
  if (!c) return Value();
  return Value(Array{Value(c->r), Value(c->g), Value(c->b)});
}
std::optional<Color> ColorFrom(const Value& v) {
  // A non-array, or one with fewer than three elements, gives no colour.
  if (!v.IsArray() || v.Arr().size() < 3) return std::nullopt;
  auto& a = v.Arr();
  return Color{static_cast<int>(a[0].Number().ToInt64()), static_cast<int>(a[1].Number().ToInt64()),
               static_cast<int>(a[2].Number().ToInt64())};
}
}  // namespace

Value Control::Get(const std::string& property) const {
  // Property names are case-insensitive; an unknown name throws invalid_argument.
  std::string p = Key(property);
  if (p == "VALUE") return GetValue();
  if (p == "ENABLED") return Value(Enabled());
  if (p == "VISIBLE") return Value(Visible());
  if (p == "TOOLTIP") return Value(S(widget_->toolTip()));
  Rect g = Geometry();
  if (p == "ROW") return Value(g.row);
  if (p == "COL") return Value(g.col);
  if (p == "WIDTH") return Value(g.width);
  if (p == "HEIGHT") return Value(g.height);
  if (p == "FONTCOLOR") return ColorValue(fore_);
  if (p == "BACKCOLOR") return ColorValue(back_);
  if (p == "FONTSIZE") return Value(widget_->font().pointSize());
  if (p == "FONTBOLD") return Value(widget_->font().bold());
  if (p == "FONTNAME") return Value(S(widget_->font().family()));
  if (p == "CARGO") return cargo;
  throw std::invalid_argument("Unknown property " + property + " of " + name_);
}

void Control::Set(const std::string& property, const Value& v) {
  std::string p = Key(property);
  if (p == "VALUE") {
    QuietScope q(*this);
    SetValue(v);
    return;
  }
  if (p == "ENABLED") return SetEnabled(v.Logical());
  if (p == "VISIBLE") return SetVisible(v.Logical());
  if (p == "TOOLTIP") return SetToolTip(v.Text());
  Rect g = Geometry();
  auto n = [&] { return static_cast<int>(v.Number().ToInt64()); };
  // Each geometry property changes one field and keeps the rest: WIDTH 120 on a control at row 10,
  // col 20, 80 by 25 gives row 10, col 20, 120 by 25.
  if (p == "ROW") return SetGeometry({n(), g.col, g.width, g.height});
  if (p == "COL") return SetGeometry({g.row, n(), g.width, g.height});
  if (p == "WIDTH") return SetGeometry({g.row, g.col, n(), g.height});
  if (p == "HEIGHT") return SetGeometry({g.row, g.col, g.width, n()});
  if (p == "FONTCOLOR") return SetColors(ColorFrom(v), back_);
  if (p == "BACKCOLOR") return SetColors(fore_, ColorFrom(v));
  // Each font property changes one aspect: an empty name and a size of 0 leave the font's own name
  // and size, and bold and italic pass through as they stand.
  if (p == "FONTSIZE") return SetFont({"", n(), widget_->font().bold(), widget_->font().italic()});
  if (p == "FONTBOLD") return SetFont({"", 0, v.Logical(), widget_->font().italic()});
  if (p == "FONTNAME")
    return SetFont({v.Text(), 0, widget_->font().bold(), widget_->font().italic()});
  if (p == "CARGO") {
    cargo = v;
    return;
  }
  throw std::invalid_argument("Unknown property " + property + " of " + name_);
}

}  // namespace kit

// ---- Closing every window ----------------------------------------------------

namespace {
// The newest live, unreleased window of that type that this walk has not
// visited yet. A handler run for one window (a save with its box, which
// pumps events) may free others, so every step reads the live registry
// again and a walk keeps serial numbers, never pointers, of what it saw.
kit::Window* NextToClose(kit::WindowType type, std::set<std::uint64_t>& seen) {
  const auto& r = Registry();
  for (auto it = r.rbegin(); it != r.rend(); ++it) {
    kit::Window* w = *it;
    if (w->Type() != type || w->IsReleased()) continue;
    // A serial enters the set when its window is first returned, so each window is offered once
    // per walk, even one that refused or stayed open.
    if (seen.insert(kit::Window::Impl::Serial(w)).second) return w;
  }
  return nullptr;
}
}  // namespace

bool KitCloseWindows() {
  // Asks child windows, newest first, to close through their close queries and stops with false at
  // the first refusal, leaving the remaining children open; modal and main windows are not asked.
  std::set<std::uint64_t> seen;
  while (kit::Window* w = NextToClose(kit::WindowType::Child, seen)) {
    const bool closed = kit::Window::Impl::AllowClose(w);
    // A fault from a query or a release surfaces here and ends the walk.
    KitRethrowPending();
    if (!closed) return false;
  }
  return true;
}

void KitReleaseAll() {
  // Releases without asking: modal windows, then children, then the main window, whose release
  // ends the program loop. One seen set serves all three types because serials are unique.
  std::set<std::uint64_t> seen;
  for (auto type : {kit::WindowType::Modal, kit::WindowType::Child, kit::WindowType::Main})
    while (kit::Window* w = NextToClose(type, seen)) w->Release();
}

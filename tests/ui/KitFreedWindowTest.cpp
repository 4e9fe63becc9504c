// A window freed by one of its own handlers: a Close button whose handler
// lets the owner drop the window, a release handler that saves, shows a box
// and is dropped while the box is up, a close query, a double-click on a
// grid. The layer must not look at the window again once the handler
// returns, must run no further handler of it, and must leave its widgets to
// Qt's deferred deletion so that the widget whose signal ran the handler is
// not deleted under Qt's feet.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <functional>
#include <new>

#include "ui/Kit.h"
#include "ui/KitTest.h"

using kit::Action;

namespace {

// A window whose memory is wiped as soon as it is freed, as the heap would
// give it out again: anything that still looks at it reads null parts and
// fails at once instead of by chance.
class Slot {
 public:
  kit::Window& Make(const std::string& name, kit::WindowType type) {
    w_ = new (bytes_) kit::Window(name, name, 320, 240, type);
    top_ = w_->Widget();
    return *w_;
  }
  void Free() {
    if (!w_) return;
    w_->~Window();
    std::memset(bytes_, 0, sizeof bytes_);
    w_ = nullptr;
  }
  bool Freed() const { return w_ == nullptr; }
  // Where the window was, freed or not.
  kit::Window* Memory() { return std::launder(reinterpret_cast<kit::Window*>(bytes_)); }
  // The window's frame: kept by Qt until control is back in an event loop.
  QWidget* Top() const { return top_.data(); }
  ~Slot() { Free(); }

 private:
  alignas(kit::Window) unsigned char bytes_[sizeof(kit::Window)];
  kit::Window* w_ = nullptr;
  QPointer<QWidget> top_;
};

// Frees the window at once, or while a modal box is up (the box is answered
// after the window is gone), as a save that reports its result would.
void FreeWhile(Slot& slot, bool box) {
  if (!box) {
    slot.Free();
    return;
  }
  KitWhenModal([&slot](QWidget* modal) {
    slot.Free();
    KitClickBoxButton(modal, "ok");
  });
  QMessageBox m(QMessageBox::Information, "Saved", "The changes are saved", QMessageBox::Ok);
  m.exec();
}

// What the program's event loop does once the handler has returned.
void BackInTheLoop() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Case {
  const char* name;
  bool box;  // freed while a modal box is up
  // Builds the window in the slot and makes it run the handler that frees
  // it; `later` is bound after that handler on the same event, where there
  // is one.
  std::function<void(Slot&, bool box, std::function<void()> later)> run;
};

void ClickClose(Slot& slot, bool box, std::function<void()> later) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  w.AddButton("b_Close", "Close", {10, 10, 80, 26});
  w.On("b_Close", Action::Click, [&slot, box](const kit::Event&) { FreeWhile(slot, box); });
  w.On("b_Close", Action::Click, [later](const kit::Event&) { later(); });
  w.Activate();
  ASSERT_TRUE(KitClick("Freed", "b_Close"));
}

void ReleaseHandler(Slot& slot, bool box, std::function<void()> later) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  w.On("", Action::Release, [&slot, box](const kit::Event&) { FreeWhile(slot, box); });
  w.On("", Action::Release, [later](const kit::Event&) { later(); });
  w.Activate();
  w.Release();
}

void CloseQuery(Slot& slot, bool box, std::function<void()>) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  w.SetCloseQuery([&slot, box] {
    FreeWhile(slot, box);
    return true;
  });
  w.Activate();
  slot.Top()->close();
}

// A modal window's own button frees it while its loop runs.
void ModalLoop(Slot& slot, bool box, std::function<void()> later) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Modal);
  w.AddButton("b_Close", "Close", {10, 10, 80, 26});
  w.On("b_Close", Action::Click, [&slot, &w, box](const kit::Event&) {
    w.Release();
    FreeWhile(slot, box);
  });
  w.On("b_Close", Action::Click, [later](const kit::Event&) { later(); });
  KitWhenModal([](QWidget*) { KitClick("Freed", "b_Close"); });
  w.Activate();
}

// The operator double-clicks a grid row: Qt's table goes on using itself
// after its signal returns.
void GridDoubleClick(Slot& slot, bool box, std::function<void()> later) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  kit::Grid& g = w.AddGrid("grid_1", {10, 10, 280, 160}, {{"Name", 120}, {"Code", 80}});
  g.AddRow({Value("First"), Value("A")});
  g.AddRow({Value("Second"), Value("B")});
  w.On("grid_1", Action::DblClick, [&slot, box](const kit::Event&) { FreeWhile(slot, box); });
  w.On("grid_1", Action::DblClick, [later](const kit::Event&) { later(); });
  w.Activate();
  auto* t = static_cast<QTableWidget*>(g.Widget());
  QPointer<QWidget> viewport = t->viewport();
  const QPoint at = t->visualItemRect(t->item(0, 0)).center();
  auto mouse = [&](QEvent::Type type, Qt::MouseButtons held) {
    if (!viewport) return;
    QMouseEvent e(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, Qt::NoButton);
}

// A tick as Qt delivers it; the handler stops its timer first, as the
// program's timers do.
void TimerTick(Slot& slot, bool box, std::function<void()>) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  w.AddTimer("timer_1", 1, [&slot, &w, box] {
    w.FindTimer("timer_1")->SetEnabled(false);
    FreeWhile(slot, box);
  });
  w.Activate();
  for (int i = 0; i < 500 && !slot.Freed(); ++i) {
    KitPump();
    QThread::msleep(2);
  }
}

void HotKey(Slot& slot, bool box, std::function<void()>) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  w.HotKey("F5", [&slot, box] { FreeWhile(slot, box); });
  w.Activate();
  ASSERT_TRUE(KitPressHotKey("Freed", "F5"));
}

void MenuItem(Slot& slot, bool box, std::function<void()>) {
  kit::Window& w = slot.Make("Freed", kit::WindowType::Child);
  w.MenuBar().Popup("&File").Item("&Close", [&slot, box] { FreeWhile(slot, box); }, "m_Close");
  w.Activate();
  w.MenuAction("m_Close")->trigger();
  KitRethrowPending();
}

const Case kCases[] = {
    {"close button", false, ClickClose},       {"close button, box up", true, ClickClose},
    {"release handler", false, ReleaseHandler}, {"release handler, box up", true, ReleaseHandler},
    {"close query", false, CloseQuery},        {"close query, box up", true, CloseQuery},
    {"modal loop", false, ModalLoop},          {"modal loop, box up", true, ModalLoop},
    {"grid double-click", false, GridDoubleClick},
    {"grid double-click, box up", true, GridDoubleClick},
    {"timer", false, TimerTick},               {"timer, box up", true, TimerTick},
    {"hot key", false, HotKey},                {"menu item", false, MenuItem},
};

TEST(KitFreedWindow, AHandlerThatFreesItsOwnWindowIsTheLastThingThatTouchesIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Slot slot;
    int laterRan = 0;
    // A further handler of the same event reads its window, as the
    // program's handlers do.
    auto later = [&] {
      ++laterRan;
      if (!slot.Freed()) return;
      (void)slot.Memory()->Get("b_Close", "Caption");
    };
    c.run(slot, c.box, later);
    EXPECT_TRUE(slot.Freed());
    EXPECT_EQ(laterRan, 0);
    EXPECT_EQ(KitFindWindow("Freed"), nullptr);
    // The frame outlives the handler's own Qt frames and goes with the next
    // turn of the loop the handler came from.
    BackInTheLoop();
    EXPECT_EQ(slot.Top(), nullptr);
  }
}

// A window whose handler runs nothing that frees it is released and deleted
// as before: at once, with every handler of the event run.
TEST(KitFreedWindow, AWindowFreedOutsideItsHandlersGoesAtOnce) {
  Slot slot;
  kit::Window& w = slot.Make("Kept", kit::WindowType::Child);
  w.AddButton("b_Ok", "OK", {10, 10, 80, 26});
  int ran = 0;
  for (int i = 0; i < 2; ++i) w.On("b_Ok", Action::Click, [&](const kit::Event&) { ++ran; });
  w.Activate();
  ASSERT_TRUE(KitClick("Kept", "b_Ok"));
  EXPECT_EQ(ran, 2);
  w.Release();
  slot.Free();
  EXPECT_EQ(slot.Top(), nullptr);
}

}  // namespace

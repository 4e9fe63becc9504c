#pragma once
// Helpers the window tests share: run a step inside a modal window, and
// read a box's text or a list's items as the operator would see them.
#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "common/Value.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace kithelp {

// Releases a window the test left open (a refused save keeps it), so a
// failing check never hangs the run.
struct Closer {
  std::string name;
  ~Closer() {
    if (kit::Window* w = KitFindWindow(name); w && w->IsActive()) w->Release();
  }
};

// Runs `act` inside the next modal window, which must be `name`.
inline void InModal(const std::string& name, std::function<void()> act) {
  KitWhenModal([name, act](QWidget* m) {
    Closer c{name};
    ASSERT_EQ(KitModalName(m), name);
    act();
  });
}

// A box's text with its line breaks as CR LF (edit boxes give LF).
inline std::string Text(const std::string& win, const std::string& ctl) {
  const Value v = KitGet(win, ctl, "Value");
  std::string out;
  for (char c : v.Text()) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The texts of a list's items, in order.
inline std::vector<std::string> Items(const std::string& win, const std::string& ctl) {
  std::vector<std::string> out;
  const Value items = KitGet(win, ctl, "Items");
  for (const Value& v : items.Arr()) out.push_back(v.Text());
  return out;
}

}  // namespace kithelp

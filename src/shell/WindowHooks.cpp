#include "shell/WindowHooks.h"

#include "common/Operator.h"

namespace {
using OpenFn = std::function<void(const std::string&)>;
using StartFn = std::function<bool(const std::string&)>;
using LabelFn = std::function<std::string(const std::string&)>;

// One plain member per hook. A call copies its hook first (the call may
// register another), and copies a std::function, never a type derived from
// one: std::function would wrap such a copy as a callable, so an empty hook
// would test as set and throw std::bad_function_call when called.
struct Hooks {
  OpenFn openMerchant;
  OpenFn tidReload;
  StartFn boardingStart;
  LabelFn importLabel;
};

Hooks& H() {
  static Hooks h;
  return h;
}
}  // namespace

void MAINSETOPENMERCHANT(std::function<void(const std::string&)> open) {
  H().openMerchant = std::move(open);
}

void MAINOPENMERCHANT(const std::string& merchId) {
  const OpenFn f = H().openMerchant;
  if (!f) {
    OPERATOR().Message(MsgKind::Stop, "Merchant Maintenance",
                       "The merchant window is not installed.");
    return;
  }
  f(merchId);
}

void MAINSETBOARDINGSTART(std::function<bool(const std::string&)> start) {
  H().boardingStart = std::move(start);
}

bool MAINBOARDINGAVAILABLE() {
  return static_cast<bool>(H().boardingStart);
}

bool MAINBOARDINGSTART(const std::string& merchId) {
  const StartFn f = H().boardingStart;
  if (!f) {
    OPERATOR().Message(MsgKind::Stop, "Boarding", "The boarding service is not installed.");
    return false;
  }
  return f(merchId);
}

void MAINSETTIDRELOAD(std::function<void(const std::string&)> reload) {
  H().tidReload = std::move(reload);
}

void MAINTIDRELOAD(const std::string& merchId) {
  const OpenFn f = H().tidReload;
  if (f) f(merchId);
}

void MAINSETIMPORTLABEL(std::function<std::string(const std::string&)> label) {
  H().importLabel = std::move(label);
}

std::string MAINIMPORTLABEL(const std::string& merchId) {
  const LabelFn f = H().importLabel;
  return f ? f(merchId) : std::string(" ");
}

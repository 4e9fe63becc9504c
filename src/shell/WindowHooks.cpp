#include "shell/WindowHooks.h"

#include "common/Operator.h"

namespace {
template <class F>
F& Slot() {
  static F f;
  return f;
}
using OpenFn = std::function<void(const std::string&)>;
using StartFn = std::function<bool(const std::string&)>;
struct OpenMerchantSlot : OpenFn {};
struct TidReloadSlot : OpenFn {};
using LabelFn = std::function<std::string(const std::string&)>;
}  // namespace

void MAINSETOPENMERCHANT(std::function<void(const std::string&)> open) {
  static_cast<OpenFn&>(Slot<OpenMerchantSlot>()) = std::move(open);
}

void MAINOPENMERCHANT(const std::string& merchId) {
  OpenFn f = Slot<OpenMerchantSlot>();  // a copy: the call may re-register
  if (!f) {
    OPERATOR().Message(MsgKind::Stop, "Merchant Maintenance",
                       "The merchant window is not installed.");
    return;
  }
  f(merchId);
}

void MAINSETBOARDINGSTART(std::function<bool(const std::string&)> start) {
  Slot<StartFn>() = std::move(start);
}

bool MAINBOARDINGAVAILABLE() {
  return static_cast<bool>(Slot<StartFn>());
}

bool MAINBOARDINGSTART(const std::string& merchId) {
  StartFn f = Slot<StartFn>();
  if (!f) {
    OPERATOR().Message(MsgKind::Stop, "Boarding", "The boarding service is not installed.");
    return false;
  }
  return f(merchId);
}

void MAINSETTIDRELOAD(std::function<void(const std::string&)> reload) {
  static_cast<OpenFn&>(Slot<TidReloadSlot>()) = std::move(reload);
}

void MAINTIDRELOAD(const std::string& merchId) {
  OpenFn f = Slot<TidReloadSlot>();
  if (f) f(merchId);
}

void MAINSETIMPORTLABEL(std::function<std::string(const std::string&)> label) {
  Slot<LabelFn>() = std::move(label);
}

std::string MAINIMPORTLABEL(const std::string& merchId) {
  LabelFn f = Slot<LabelFn>();
  return f ? f(merchId) : std::string(" ");
}

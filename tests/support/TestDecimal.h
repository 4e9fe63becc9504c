// A money, rate or count literal of a test, read as the program reads typed
// text ("12.34", "-0.5").
#pragma once

#include "common/Decimal.h"

inline Decimal D(const char* text) {
  return Decimal::FromText(text);
}

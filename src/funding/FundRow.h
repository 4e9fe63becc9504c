#pragma once
// Columns of a funding row as the payout and its reports read them: text
// without trailing blanks (CHAR columns), amounts as exact decimals.
#include <string>
#include <string_view>

#include "common/Decimal.h"
#include "common/MiscProc.h"
#include "common/Value.h"

inline std::string FUNDROWTEXT(const ValueMap& row, std::string_view col) {
  const Value v = row.Get(col);
  if (v.IsText()) return RTRIM(v.Text());
  if (v.IsNil()) return "";
  return XTOC(v);
}

inline Decimal FUNDROWNUMBER(const ValueMap& row, std::string_view col) {
  const Value v = row.Get(col);
  return v.IsNumber() ? v.Number() : Decimal::FromText(v.Text());
}

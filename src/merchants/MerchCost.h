#pragma once
// One acquirer cost line of a merchant (a row of `merchcost`).
#include <cstdint>
#include <string>

#include "common/Decimal.h"
#include "common/TagValueCls.h"

class MerchCost {
 public:
  MerchCost();  // a new, unsaved cost dated today

  int64_t Id = 0;  // 0 = not stored yet
  std::string MerchID;
  std::string Date;  // YYYYMMDD
  std::string Ident;
  Decimal Amount;
  std::string Descrip;
  std::string ICCode;
  std::string CardType;
  std::string Source = "Elavon";
  TagValue Cargo;
  std::string SrcData;

  // Appends (Id 0, then Id is the new row's) or updates the row of Id.
  // False when the statement failed; Id is then left as it was.
  bool Save();
  bool Error = false;
};

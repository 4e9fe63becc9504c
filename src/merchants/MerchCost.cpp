/*
 * Writes one merchant cost line to the merchcost table. The constructor dates a new line today.
 * Save inserts the line while Id is 0 and otherwise updates the row of Id; in both cases it sets
 * Error on failure. Save needs a live SQL connection and OSERVER.
 */
#include "merchants/MerchCost.h"

#include "common/Clock.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

MerchCost::MerchCost() : Date(PROGRAMCLOCK().Now().date.Text8()) {}

bool MerchCost::Save() {
  Error = false;
  if (!SQLCONNECTED() || !OSERVER) {
    Error = true;
    return false;
  }
  const std::string cargo = Cargo.GetTVString();
  std::string stmt;
  if (Id == 0) {
    stmt = SQLSUBSTITUTE(
        "INSERT INTO merchcost (MerchID,Date,Amount,Descrip,ICCode,CardType,Source,Ident,Cargo,"
        "SrcData) VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)",
        MerchID, Date, Amount, Descrip, ICCode, CardType, Source, Ident, cargo, SrcData);
  } else {
    stmt = SQLSUBSTITUTE(
        "UPDATE merchcost SET MerchID=%1,Date=%2,Amount=%3,Descrip=%4,ICCode=%5,CardType=%6,"
        "Source=%7,Ident=%8,Cargo=%9,SrcData=%10 WHERE id=%11",
        MerchID, Date, Amount, Descrip, ICCode, CardType, Source, Ident, cargo, SrcData, Value(Id));
  }
  if (!OSERVER->Execute(stmt)) {
    Error = true;
    return false;
  }
  if (Id == 0) {
    // A non-positive auto-increment value means no row id came back, so Id stays 0.
    const int64_t id = SQLLASTAUTOINC().ToInt64();
    if (id <= 0) {
      Error = true;
      return false;
    }
    Id = id;
  }
  return true;
}

#include "workflow/TaskSchedule.h"

#include "common/MiscProc.h"
#include "data/SQLFunc.h"

bool TMHASACTIVE(const std::string& merchId) {
  const std::string id = ALLTRIM(merchId);
  // No merchant: "any text followed by nothing" would match every command.
  if (id.empty()) return false;
  // The ID matches itself only: "%" and "_" in it are no wildcards.
  Value n = SQLGETVALUE("SELECT COUNT(*) FROM TaskSchedule WHERE Command LIKE %1", Value(0),
                        "%" + SQLLIKEESCAPE(id));
  return n.IsNumber() && n.Number() > Decimal(0);
}

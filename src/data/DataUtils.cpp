#include "data/DataUtils.h"

#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"

std::string NEXTUNIQUE(const std::string& name, int digits) {
  if (digits < 1 || digits > 18) digits = 4;
  std::string now = DTTOSQL(DTNOW());
  // The setting keeps the settings store's text coding ("~0001~"); a missing
  // one starts at "0".
  OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT IGNORE INTO Settings (VarName, VarValue, LastUpdate) VALUES (%1, '~0~', %2)", name,
      now));
  // LAST_INSERT_ID(expr) hands the new number back on this connection alone.
  bool ok = OSERVER->Execute(SQLSUBSTITUTE(
      "UPDATE Settings SET VarValue=CONCAT('~', LPAD(LAST_INSERT_ID(MOD(CAST(TRIM(BOTH '~' FROM "
      "TRIM(VarValue)) AS UNSIGNED), %2) + 1), %3, '0'), '~'), LastUpdate=%4 WHERE VarName=%1",
      name, Decimal(DecimalPow10(digits) - 1), digits, now));
  if (!ok || OSERVER->AffectedRows() != 1) return "";
  CACHEREMOVE("Settings", name);
  return STZ(SQLLASTAUTOINC(), digits);
}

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
  // The stored text counts by its leading digits ("5.00" is 5; blank or no
  // digits is 0), read without a cast the strict server would refuse, so an
  // edited counter never stops a bank file. The next number past the last of
  // its digits is 1. LAST_INSERT_ID(expr) hands it back on this connection
  // alone.
  const std::string stored =
      "CAST(COALESCE(NULLIF(REGEXP_SUBSTR(TRIM(TRIM(BOTH '~' FROM TRIM(VarValue))), "
      "'^[0-9]{1,60}'), ''), '0') AS DECIMAL(65,0))";
  bool ok = OSERVER->Execute(SQLSUBSTITUTE(
      "UPDATE Settings SET VarValue=CONCAT('~', LPAD(LAST_INSERT_ID(IF(" + stored + " + 1 >= %2, 1, " +
          stored + " + 1)), %3, '0'), '~'), LastUpdate=%4 WHERE VarName=%1",
      name, Decimal(DecimalPow10(digits)), digits, now));
  if (!ok || OSERVER->AffectedRows() != 1) return "";
  CACHEREMOVE("Settings", name);
  return STZ(SQLLASTAUTOINC(), digits);
}

// Start-up wiring of the transaction-row writer into the funding library,
// which sits below this one and reaches the writer only through this hook.
#include "acquirers/TFileLoad.h"
#include "funding/FundPayout.h"

void TFILELOADINSTALL() {
  FUNDSETTRANWRITER(TFILELOADWRITE);
  FUNDSETTRANBATCHWRITER(TFILELOADWRITESETTLEMENTS);
}

#pragma once
// Emerging and charity merchants should get the acquirer's reduced
// interchange. Each posted acquirer transaction of such a merchant is checked
// against its interchange code; failures are counted per code and merchant
// until the end of the file being posted takes the report.
#include <any>
#include <string>

#include "common/Date.h"

class Transaction;

// "Elavon Assume Emerg" XOR the merchant's NotDefEmerg.
bool ICHNGISEMERGING(const std::string& merchId);
// True when the transaction passes; false when a failure was counted.
bool ICHNGCHECKEMERG(const std::string& merchId, const std::string& code, const std::string& source,
                     const Transaction& tran);
// The failures as text ("" when none); empties the list.
std::string ICHNGCHECKEMERGREPORT();
// The failures counted so far, to put back when the posting that counted
// later ones is rolled back.
std::any ICHNGCHECKEMERGSAVE();
void ICHNGCHECKEMERGRESTORE(const std::any& saved);
// Reports menu "Emerging/Charity Interchange Review": pick a month, show the text.
void ICHNGREVIEWEMERGING();
// The review's text for the month of `month`.
std::string ICHNGREVIEWTEXT(const Date& month);
// Registers the menu item.
void EMERGCHECKINSTALL();

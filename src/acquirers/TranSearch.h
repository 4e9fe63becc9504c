#pragma once
// "Transaction Search" (Reports menu): transactions of any merchant found by
// amount, reference, authorisation number, the last four card digits or
// invoice, the newest fifty shown as text. Every value is a bound parameter;
// a card number is searched only in its stored masked form ("***" and the
// last four digits) and shown only masked.
#include <optional>
#include <string>

#include "common/Value.h"

struct TranSearchFields {
  std::string amount, refNum, authNumber, cardNum, invoice;
};

// The WHERE clause (without "WHERE") with its values bound, or nullopt when
// no field is filled. `why` is set (and nullopt given) for an amount that is
// not a number.
std::optional<std::string> TRANSEARCHWHERE(const TranSearchFields& f, std::string* why = nullptr);
// One result line of a row {TranCode, MerchantID, DateTime, TranType, Amount,
// CardType, CardNum, RefNum, Invoice, AuthNumber, Approved}.
std::string TRANSEARCHLINE(const Array& row);
// The "Search Results" text of the newest 50 matches; "" when none matched.
std::string TRANSEARCHTEXT(const TranSearchFields& f);

// The input window "Search Transactions", repeated (with the last values)
// until it is cancelled or left empty.
void TRANSEARCH();
// The values typed last (kept for the process).
TranSearchFields& TRANSEARCHLAST();

#pragma once
// The credit-card payment file: written by the billing report for the
// merchants who pay their bill by card, processed later by an operator through
// the provider's payment gateway (charges on the provider's terminals, refunds
// from the merchant's own terminal to a company card, then batch closes).
//
// File: the billing title (no "~") followed by the array text of the entries;
// each entry {merchant id, pay type, amount, institution, expiry, card}. The
// expiry and card are always in the sealed form of common/CardSeal.h (context
// CARDCONTEXT("BankTransit"/"BankAcct", merchant id)); our own program is the
// file's only reader.
//
// Processing is done once per entry: each entry's outcome is recorded in the
// company table `CCPayLog` (file name + entry index), the state "SENT" being
// committed before the request goes out, so a second processing of the same
// file charges nobody again and an entry whose request went out unanswered is
// reported for checking ("UNKNOWN - verify"), never sent again.
#include <functional>
#include <string>
#include <vector>

#include "common/Decimal.h"

// One entry of a credit-card payment file. `expiry` and `card` are the merchant's
// BankTransit/BankAcct as stored (sealed); never clear text in a file.
struct PayFileEntry {
  std::string merchId;
  int payType = 0;
  Decimal amount;
  std::string inst;
  std::string expiry;
  std::string card;
};

// The largest amount an entry may carry (the payment log's DECIMAL(10,2)).
inline const Decimal kPayFileMaxAmount = Decimal::FromParts(9999999999, 2);
// An amount is a payment when it is above 0, in whole cents and fits.
bool PAYFILEAMOUNTOK(const Decimal& amount);
// The amount as messages show it: two decimals, or every decimal it has.
std::string PAYFILEAMOUNTTEXT(const Decimal& amount);

// Writes "<title><array text of entries>" to path (replacing, mode 0600; a
// killed write leaves no file behind). Card fields are written sealed (a
// legacy clear or DES-wrapped value is sealed first). An entry whose amount
// is no payment is refused by its merchant and nothing is written. False +
// *error on failure.
bool PAYFILEWRITE(const std::string& path, const std::string& title,
                  const std::vector<PayFileEntry>& entries, std::string* error);

// Tests: runs once the file's bytes are written and synced, before the file
// takes its name (a kill there must leave nothing behind). nullptr: none.
void PAYFILESETWRITEHOOK(std::function<void()> hook);

// A payment file read back. `complete` is false when the array text was
// malformed (entries read before the fault are kept); `bad` counts elements
// that were not six-element entries (they are left out).
struct PayFileContents {
  std::string title;  // "No Billing Title" when the text holds no "~"
  std::vector<PayFileEntry> entries;
  bool complete = true;
  int bad = 0;
};
// Parses the text of a payment file (any bytes; never throws).
PayFileContents PAYFILEPARSE(std::string_view text);
// Reads and parses a file; false when it cannot be read.
bool PAYFILEREAD(const std::string& path, PayFileContents* out);

// Processing from the menu ("Process CC Payment File"): file dialog,
// confirmation, one gateway request per entry not yet answered, batch closes,
// printed report, log beside the file.
void PROCESSPAYFILE();
// Processes the given file without the file dialog (the menu entry calls this
// after its dialog; tests call it directly). False when nothing was processed
// (no entries, the operator said no, another workstation holds the file).
bool PROCESSPAYFILEPATH(const std::string& path);

// One charge on the provider's terminal of the currency: "APPROVED",
// "NO TERMID SETUP", "UNKNOWN - verify" (sent, no answer) or the gateway's
// result text. `card`/`expiry` are clear (filled into the request only).
// `ref` is the gateway reference; processing uses "BILL" + the entry's row
// id in CCPayLog, which no other run or workstation can repeat.
std::string PFDOCHARGE(const Decimal& amount, const std::string& card, const std::string& expiry,
                       bool canadian, const std::string& ref);
// One refund from the merchant's terminal to the company card of the currency.
std::string PFDOREFUND(const std::string& termId, const Decimal& amount, bool canadian,
                       const std::string& ref);
// Closes a terminal's batch; the gateway's result text.
std::string PFDOSETTLE(const std::string& termId);
// Group heading and total label of a pay type.
std::string PFTYPENAME(int type);
std::string PFTYPETOTAL(int type);

// The database check's step for payment logs of older versions (known by
// file and place): every payment gets the key of what it moved.
void PAYFILEUPGRADE();

// Registers the menu action "PROCESSPAYFILE".
void PAYFILEINSTALL();

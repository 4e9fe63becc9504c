#pragma once
// The "Batch Ops" menu: batch balance and close on the provider's payment
// gateway, pre-authorisation completion, credit void and return, the bulk
// void of a file of transactions, and the deletion of stored transactions.
//
// Requests that move money (completion "C", void "V"/"M", return "R") are
// journalled in the company table `gatewayreq` by what moves the money (type,
// terminal, batch, amount, reference, authorisation and card, hashed), the
// state "SENT" committed before the request goes out. Such a request is never
// sent twice: one already approved, or sent and never answered (the gateway
// may have acted on it), is refused and reported for checking with the
// gateway; only one that was declined, or never reached the gateway, may go
// again. Balance and close requests move no money of their own and are not
// journalled; an unanswered one is reported the same way.
//
// Amounts are exact decimals: a typed or filed amount must be more than 0
// with at most 2 decimals, and goes out as whole cents. A funded transaction
// (one that carries a funding-ledger reference) is never deleted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Decimal.h"
#include "common/TagValueCls.h"

// ---- Rules (no database, no operator) -------------------------------------------

// An amount as the gateway takes it: digits with at most one point, more than
// 0, at most 2 decimals (zeros beyond them are fine), at most `most`. nullopt
// with the reason otherwise.
std::optional<Decimal> BATCHPARSEAMOUNT(std::string_view text, const Decimal& most,
                                        std::string* why = nullptr);
// Whole cents of an amount, half away from zero: 12.5 -> "1250".
std::string BATCHCENTS(const Decimal& amount);
// The default reference of a return: "ADM", the day of the year (3 digits)
// and the seconds since midnight (5 digits) of a 14-character date-time.
std::string BATCHRETURNREF(const std::string& dateTime);

// One line of a bulk void file: TERMID(8) OPER(3) TYPE(2) AMOUNT(12) REF(to
// the end, trimmed).
struct BatchVoidLine {
  int number = 0;        // line number in the file (from 1)
  std::string text;      // the line as read (line end removed)
  std::string termId, oper, acqType, ref;
  Decimal amount;
  std::string voidType;  // "M" for C3, "V" for C1 and C7
  std::string error;     // why the line cannot be sent; "" when it can
  bool badType = false;  // the acquirer type is not C1, C3 or C7
};
// Reads one line; never throws.
BatchVoidLine BATCHVOIDLINE(std::string_view line, int number = 0);
// The lines of a file, empty lines left out; never throws.
std::vector<BatchVoidLine> BATCHVOIDREAD(std::string_view text);
// The request of a line: TERMID, OPERID, TYPE, AMT, REF (DARIZUVIVO follows).
TagValue BATCHVOIDREQUEST(const BatchVoidLine& line);

// ---- Sending through the journal ------------------------------------------------

struct BatchSend {
  bool approved = false;
  bool unknown = false;   // written, no answer: the gateway may have acted on it
  bool refused = false;   // not sent: the journal holds it (see `why`)
  std::string why;        // the refusal, for the operator
  std::string reply;      // the reply record as text, card data masked
  std::string resultText; // the reply's TEXT
};
// Sends a request (journalled when it moves money) and records its outcome.
// `raw`: through GATEWAYRAWTRAN, as the bulk void sends its lines.
BatchSend BATCHSENDREQUEST(const TagValue& request, bool raw = false);
// The journal key of a request (also for requests that are not journalled).
std::string BATCHREQUESTKEY(const TagValue& request);

// ---- The menu's operations ------------------------------------------------------

// "Batch Balance Request" (close false) and "Batch Close" (letter "Q").
void BATCHCLOSE(bool close = true);
// Letter "T" each.
void BATCHCOMPL();
void BATCHVOID();
void BATCHRETURN();
void BATCHVOIDFILE();
// The bulk void of a chosen file, after the notice and the file dialog (tests
// call it directly): false when the operator stopped it before sending.
bool BATCHVOIDFILEPATH(const std::string& path);
void BODELETETRAN();
void BODELETEBATCH();

// The last terminal (merchant) ID and batch typed in a gateway dialog.
struct BatchRemembered {
  std::string termId;
  std::string batch;
};
BatchRemembered& BATCHREMEMBERED();

// Deletes a stored transaction with its references in one database
// transaction, unless it is funded (then `funded` is set and nothing goes).
bool BATCHDELETETRAN(int64_t tranCode, bool* funded = nullptr);

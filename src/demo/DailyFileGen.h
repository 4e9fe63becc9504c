#pragma once
// Generator of realistic acquirer daily files ("Core365": "|"-separated, a
// header row, one record per line) with the merchants and gateway
// transactions they refer to. Tests use it in small sizes, the posting
// benchmark with 100,000 lines. The same options and seed give the same file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/Decimal.h"

// What one generated line is meant to exercise.
enum class GenKind {
  NewTran,          // "D"/"U" without gateway reference: a new transaction
  GatewayMatch,     // gateway reference of a seeded, matching gateway transaction
  GatewayMissing,   // gateway reference that no transaction carries: added with errors
  GatewayDeclined,  // seeded gateway transaction that was declined: added with errors
  GatewayAmount,    // seeded gateway transaction of another amount: added with errors
  EmptyArn,         // new transaction whose TRN_ARN is empty
  DuplicateArn,     // a later copy of an earlier line (same TRN_ARN)
  Cost,             // "B" line with an amount
  CostZero,         // "B" line of $0.00
  Chargeback,       // "C"
  Adjustment,       // "A"
  UnknownMid,       // a MID no merchant of the company holds
  MasterMid,  // a master MID: the catch-all merchant posts it, the transaction has no merchant
  OtherType,  // BATCH_TYPE "X": ignored
  BadDate,    // a new transaction whose TRANSACTION_DATE is not a date
  ShortLine,  // a line cut short after AMOUNT: the rest reads as empty, a new transaction
};
inline constexpr int GENKINDCOUNT = 16;
const char* GENKINDNAME(GenKind k);

struct DailyGenOptions {
  std::string entity = "700123";      // ENT_NUM, six digits
  bool payFac = false;                // every "D" line is funded (payment references, FUND_AMT)
  bool shared = false;                // unknown MIDs belong to another company
  std::string fileDate = "20261213";  // YYYYMMDD; transactions are dated the day before
  long lines = 1000;                  // data lines, header not counted
  int merchants = 40;                 // merchants of the company in this entity
  // Which of the company's merchants the entity serves, by number (merchant
  // ID prefix + number, MID midPrefix + number); empty: 1 to `merchants`.
  std::vector<int> merchantNumbers;
  uint32_t seed = 1;
  // Weights of the kinds, in GenKind order; a zero weight never occurs. The
  // defaults follow a typical day: about one line in fifty is a problem.
  std::vector<int> weights = {600, 250, 3, 2, 2, 10, 3, 80, 5, 3, 2, 3, 10, 2, 1, 1};
  std::string merchPrefix = "EL";  // merchant IDs: prefix + digits, 8 characters
  std::string midPrefix = "80";    // MIDs: prefix + digits, 10 characters
  bool crlf = false;               // CR LF line ends
};

// Weights that make every problem frequent (about one line in twelve), for
// tests that must meet each kind in a small file.
inline const std::vector<int> GENSTRESSWEIGHTS = {560, 200, 15, 10, 10, 10, 10, 70,
                                                  5,   10,  8,  15, 10, 5,  5,  5};

struct GenMerchant {
  std::string merchId;
  std::string name;
  std::string mid;  // Visa (and Mastercard) merchant ID, 10 digits
  std::string status = "A";
  std::vector<std::string> terminals;  // TERM_ID values
};

// A transaction the payment gateway wrote before the file arrived.
struct GenGatewayTran {
  std::string merchId;
  std::string gateRef;
  std::string termId;
  std::string tranType;  // "SALE" or "RETU"
  Decimal amount;        // positive; the type gives the direction
  Decimal userFee;
  bool approved = true;
  std::string dateTime;  // 14 characters
  std::string cardType;
  std::string cardNum;  // masked as stored
};

struct GenLine {
  long lineNo = 0;  // line of the file (the header is line 1)
  GenKind kind = GenKind::NewTran;
  std::string type;     // BATCH_TYPE
  std::string merchId;  // the merchant the line should find ("" none)
  std::string arn;
  std::string amount;  // AMOUNT as written
  std::string payRef;  // PAYMENT_REFERENCE
};

struct DailyGenFile {
  std::string name;  // stored file name: ...<entity>...<fileDate>
  std::string text;  // the whole file
  std::vector<std::string> header;
  std::vector<GenMerchant> merchants;
  std::vector<GenGatewayTran> gateway;
  std::vector<GenLine> lines;
  std::map<std::string, std::string> masterMids;  // MID -> catch-all merchant ID
  long Count(GenKind k) const;
  long CountType(const std::string& batchType) const;
};

// The whole file with its merchants, gateway transactions and line list.
DailyGenFile DAILYFILEGENERATE(const DailyGenOptions& options);

// "MMDDYYYY" of a "YYYYMMDD" text.
std::string GENMMDDYYYY(const std::string& yyyymmdd);

// ---- Seeding a company database (the program's connection, OSERVER) ----

// Inserts the merchants (status, name, Visa and Mastercard MID), the master
// MIDs' catch-all merchants and the gateway transactions with their GATEREF
// reference rows. False when a statement failed.
bool DAILYGENSEED(const DailyGenFile& file);
// Stores the file as a `DailyFiles` row of the common database, as the
// download stores it; its id, 0 on failure.
int64_t DAILYGENSTORE(const DailyGenFile& file, const std::string& source = "ELAVON365");
// The interchange codes the generated files name (CHARGE_TYPE of their
// transaction lines), stored in the common database as the acquirer's code
// list is: brand, description and a cost. Codes already stored stay as they
// are. False when one could not be saved.
bool DAILYGENSEEDICCODES();
// Company settings of the entity list and master MIDs, in the form the load
// options window keeps them.
bool DAILYGENSETTINGS(const std::vector<DailyGenOptions>& entities,
                      const std::map<std::string, std::string>& masterMids = {});

#pragma once
// The funding reports of the Funding menu, looking at the ledger from the
// provider's side: the reserve report (what each merchant has held back and
// not yet been paid), the deposit summary (the acquirer's deposits to the
// provider, one line per funding file, over a period) and the deposit detail
// (one funding file by merchant). A funding file is the set of ledger rows
// of one FileName; its "FUND" row carries the file's code, date and source.
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"

class Printer;

struct FundFileMerch {
  std::string merchId;
  Decimal amount, fees, total;
  int count = 0;
  std::string name;
};

class FundingFile : public Object {
 public:
  std::string ClassName() const override { return "FUNDINGFILE"; }

  std::string FileName;
  std::string PostDate;    // not filled
  std::string FileCode;    // the FUND row's RefNum, else the file name
  std::string FileDate;    // the FUND row's DateTime, else the first row's (SQL text)
  std::string FileSource;  // the FUND row's Source
  Decimal Amount;          // sum of Amount
  Decimal Fees;            // sum of SourceFee
  Decimal HST;             // sum of SourceHST
  Decimal Total;           // Amount - Fees - HST
  int NumTran = 0;
  std::string FirstTran, LastTran;  // earliest and latest DateTime
  std::vector<FundFileMerch> MerchList;
  Decimal MerchAmt, MerchFee, MerchTot;
  int MerchNum = 0;
  bool Error = false;
  std::string ErrorDesc;

  // Loads the file's rows; a name that is not text gives an empty object.
  static FundingFile New(const Value& fileName);
  // The column heads at `row`; the height used (15 detailed, 7 otherwise).
  double PrintHeader(Printer& p, double row, bool detailed) const;
  // The file's line (and, detailed, its merchant lines, starting new pages
  // past 260 mm); the rows advanced.
  double PrintReport(Printer& p, double row, bool detailed) const;
};

// "Last Week" of the deposit summary on `today`: start and end date-times
// (14 characters, compared exclusively with DateTime) and the caption. Weeks
// run Monday to Sunday when `weekEndsSunday`, else Tuesday to Monday.
struct FundRepPeriod {
  std::string start, end, caption;
};
FundRepPeriod FUNDREPWEEK(const Date& today, bool weekEndsSunday);

// One line of the reserve report.
struct FundReserveRow {
  std::string merchId, name;
  Decimal reserve;      // Balance of the last settlement
  Decimal undeposited;  // net (after fees withheld) of the rows not yet settled
  Decimal balance;      // reserve + undeposited: what the merchant is owed
  Decimal unsettled;    // gateway captures of the last two weeks
  std::string lastDeposit;
};
std::vector<FundReserveRow> FUNDRESERVEROWS();

// Menu "Reserve Report".
void FUNDREPRESERVE();
// Menu "Funding Deposit Summary": 0 last week, 4 this week, 1 last month,
// 2 a month from the list, 3 a date range.
void FUNDREPDEPOSITSUMMARY(int mode);
// Menu "Funding Deposit Detail": 0 asks the file name, 1 recent files, 2 a
// month, 3 a date range. A given file name asks nothing and prints without
// preview.
void FUNDREPDEPOSITDETAIL(int mode, const std::string& fileName = "");
// The funding files of a period (texts as the period pickers give them),
// newest first, for the operator to choose from; "" when none or cancelled.
std::string FRGETFILENAME(const std::string& start, const std::string& end);

// Registers the report entries of the Funding menu.
void FUNDREPORTSINSTALL();

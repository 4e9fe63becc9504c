#pragma once
// Sales volume of a period by merchant and card brand, and summed by the
// acquirer and the processor each merchant's brands run through; the two
// printed volume reports; a merchant's volume of the last year or month.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Decimal.h"
#include "common/Printer.h"
#include "common/Selection.h"
#include "common/Value.h"

// The five brands of the volume figures, in report order.
enum class VolBrand { Visa = 0, MC = 1, Amex = 2, Other = 3, Debit = 4 };
inline constexpr int kVolBrands = 5;
// The card type trimmed and upper-cased: VISA, MCRD, AMEX, DEBIT, or Other.
VolBrand VOLBRAND(std::string_view cardType);
// The same rule as a statement expression giving the brand's number.
std::string VOLBRANDSQL(const std::string& column = "CardType");

// One brand's figures of a VolMerch, by reference to its members.
struct VolBrandRef {
  int64_t& Num;         // transactions
  Decimal& Amt;         // amount; refunds (RETU) subtract
  std::string& AcqPro;  // acquirer name + " / " + processor name
  Decimal& Avg;         // Amt / Num, 0 without transactions
};
struct VolBrandCRef {
  const int64_t& Num;
  const Decimal& Amt;
  const std::string& AcqPro;
  const Decimal& Avg;
};

class VolMerch : public Object {
 public:
  std::string MerchID;
  // Per brand: transactions, amount, acquirer / processor, average ticket.
  int64_t VisaNum = 0;
  Decimal VisaAmt;
  std::string VisaAcqPro;
  Decimal VisaAvg;
  int64_t MCNum = 0;
  Decimal MCAmt;
  std::string MCAcqPro;
  Decimal MCAvg;
  int64_t AmexNum = 0;
  Decimal AmexAmt;
  std::string AmexAcqPro;
  Decimal AmexAvg;
  int64_t OtherNum = 0;
  Decimal OtherAmt;
  std::string OtherAcqPro;
  Decimal OtherAvg;
  int64_t DebitNum = 0;
  Decimal DebitAmt;
  std::string DebitAcqPro;
  Decimal DebitAvg;
  int64_t TotalNum = 0;
  Decimal TotalAmt;
  Decimal TotalAvg;

  VolMerch() = default;
  explicit VolMerch(const std::string& merchId);  // New: the trimmed ID
  std::string ClassName() const override { return "VOLMERCH"; }

  VolBrandRef Brand(VolBrand b);
  VolBrandCRef Brand(VolBrand b) const;
  // Each brand's average, the totals of the five brands and their average.
  void Total();
};

// An acquirer's or a processor's share of the volume.
struct VolTally {
  int id = 0;
  int64_t merchants = 0;
  int64_t transactions = 0;
  Decimal value;
  std::string name;
};

class VolData : public Object {
 public:
  std::vector<VolMerch> aMerch;
  std::vector<VolTally> aAcqu;
  std::vector<VolTally> aProc;
  std::string ClassName() const override { return "VOLDATA"; }

  // The index of the merchant's entry (IDs without case), added when missing.
  size_t GetMerch(const std::string& merchId);
  // The index of the id's entry, added with the list's name when missing.
  size_t GetAcquirer(int id);
  size_t GetProcessor(int id);
  // Totals of every merchant; merchants by total amount, acquirers and
  // processors by value, highest first (ties keep their order).
  void FinalCalc();

 private:
  std::unordered_map<std::string, size_t> merchIndex_;
};

// Volume of the period (a ReportPeriod): approved, not voided PURC, SALE,
// RETU, POST and PRCO strictly after the start and before the end. The
// statement is written to "VolQuery.txt" in the program folder. Empty data
// without a connection.
VolData VOLUMECALC(const ReportPeriod& period);
// The grouped statement VOLUMECALC reads the period with ("" for a period
// without both bounds).
std::string VOLUMESQL(const ReportPeriod& period);
// The merchant's approved, not voided sales (PURC, SALE, POST, PRCO) after
// now less one year (one month with `lastMonth`), with its totals.
VolMerch VOLMERCHANNUAL(const std::string& merchId, bool lastMonth = false);
// The same for many merchants, read once per 1,000 (keyed by upper-case ID;
// a merchant without sales has an entry of zeros).
std::map<std::string, VolMerch> VOLMERCHMANY(const std::vector<std::string>& merchIds,
                                             bool lastMonth = false);

// The two printed reports on a started document.
void VOLUMEMERCHDRAW(Printer& p, const VolData& data, const std::string& caption);
void VOLUMEPROCDRAW(Printer& p, const VolData& data, const std::string& caption);
// On the report printer in preview; nothing is printed when the printer
// reports an error.
void VOLUMEMERCHPRINT(const VolData& data, const std::string& caption);
void VOLUMEPROCPRINT(const VolData& data, const std::string& caption);

// Asks the period (1 period, 2 month, 3 quarter, 4 date range), works out
// the volume and prints the merchant report, or with `byProcessor` the
// acquirer and processor report.
void VOLREPORT(int kind = 2, bool byProcessor = false);

#pragma once
// Billing plans: the fixed catalogue of plan codes and the plan base class
// that folds a merchant's month of transactions into the figures every plan
// prices (one row per card type, batches and deposits, daily sales,
// transfers, platform fees, extra charges). Each plan type has a calculator
// class derived from TBillPlan; GETBILLPLAN makes the calculator of a code.
//
// Money is Decimal throughout; the points that round say so and round half
// away from zero to the cent.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"
#include "billing/BillPeriod.h"
#include "billing/BillTran.h"
#include "merchants/MerchantCls.h"
#include "statements/HtmlPage.h"
#include "statements/PdfPage.h"

class ICCodeCls;

// ---- The catalogue -------------------------------------------------------------

struct BillPlanEntry {
  int index = 0;  // 1..13, the catalogue position
  std::string name;
  std::string code;
  std::string type;  // FLATRATE, LOWCOST, CUSTPAY or STANDARD
  std::string descrip;
  std::string flags;  // letters D, C, E, A, L
};

// The thirteen plans in catalogue order (built once, never changed).
const std::vector<BillPlanEntry>& LOADBPLIST();
std::vector<std::string> BILLPLANLIST();
// "Unknown Billing Plan" for a code not in the catalogue or an index outside 1..13.
std::string BILLPLANNAME(const std::string& code);
std::string BILLPLANNAME(int index);
// "FR" for an index outside 1..13.
std::string BILLPLANCODE(int index);
// 1 for an empty code, 0 for an unknown one; an index is returned unchanged.
int BILLPLANINDEX(const std::string& code);
inline int BILLPLANINDEX(int index) { return index; }
// "" for an unknown code or index.
std::string BILLPLANTYPE(const std::string& code);
std::string BILLPLANTYPE(int index);
std::string BILLPLANFLAGS(const std::string& code);
std::string BILLPLANFLAGS(int index);
std::string BILLPLANDESCRIP(const std::string& code);
std::string BILLPLANDESCRIP(int index);
// The plan of new merchants: the company setting "Bill Default Plan" when it
// names a catalogue code, else "ST" for the company database "wexlingham"
// and "FC" for every other.
std::string BPDEFAULT();

// ---- The month's figures ---------------------------------------------------------

// Positions of a card-type row (the statement record stores them in this order).
namespace billrow {
enum : int {
  Type = 1,      // card type text, as the transaction's CardType
  SaleCnt = 2,   // approved PURC, SALE, PRCO, POST
  SaleAmt = 3,   // bill amounts of the sales less voided sales
  RetCnt = 4,    // approved RETU and RETN
  RetAmt = 5,    // negative: minus the returns, plus voided returns
  AuthOnly = 6,  // PREA and AUTH less PRCO and POST
  Declined = 7,  // not approved
  Voids = 8,     // VOID, MRVD, RVOD
  TranFees = 9,  // set by the standard plan
  Split = 10,    // surcharge split share
  DiscFees = 11,
  NQFees = 12,
  Total = 13,
};
}

struct BillCardRow {
  std::string type;
  std::array<Decimal, 14> n{};  // n[2]..n[13] are the positions; n[0], n[1] unused
  Decimal& operator[](int pos) { return n.at(static_cast<size_t>(pos)); }
  const Decimal& operator[](int pos) const { return n.at(static_cast<size_t>(pos)); }
  // Positions 2 to 13 all zero.
  bool IsEmpty() const;
};

// Daily sales: row 1 of TBillPlan::Daily is the totals row ("Totals"), then one
// row per calendar date ("YYYYMMDD") in order of first appearance; the
// statements list them by date (STMTDAILYDAYS).
struct BillDailyRow {
  std::string date;
  Decimal saleCnt, saleAmt, retCnt, retAmt, otherCnt;
};

// Transfers between merchants: row 1 is {"Overall", ...}, the totals.
struct BillXferRow {
  std::string merchId;
  Decimal outCnt, outAmt, inCnt, inAmt;
};

struct BillOthrChg {
  std::string description;
  Decimal amount;
  Decimal dealerCost;
};

struct BillSummaryLine {
  std::string description;
  Decimal amount;
};


// Values read once per month rated (company settings).
struct BillSettings {
  bool usePosted = false;     // "Bill Use Posted": PostDate, not DateTime, picks the month
  bool checkClassA = true;    // "Bill Check Class A": default off only on the test host
  int64_t ownAcquirer = 8;    // "Bill Own Acquirer": acquirer id of our own transactions
  static BillSettings Load();
};

// ---- The plan base class -----------------------------------------------------------

class TBillPlan {
 public:
  explicit TBillPlan(const std::string& code = "ST");
  virtual ~TBillPlan() = default;
  TBillPlan(const TBillPlan&) = delete;
  TBillPlan& operator=(const TBillPlan&) = delete;

  std::string PlanCode;
  std::string PlanType;
  std::string Flags;
  std::string MerchID;
  MerchantRef Merch;
  BillPeriod Dates;
  std::vector<BillCardRow> Trans;
  Decimal Fees;      // the month's fees charged by the plan
  Decimal UserFee;   // processing fees the cardholders paid
  Decimal PlatFee;   // transactions' platform fees
  Decimal PlatChrg;  // transactions' platform charges
  std::vector<std::string> Batches;
  std::array<Decimal, 9> Deposit{};  // Deposit[1]..Deposit[8]; [0] unused
  std::vector<BillOthrChg> OthrChg;
  std::vector<BillSummaryLine> Summary;
  std::vector<BillDailyRow> Daily;
  std::vector<BillXferRow> Transfers;
  Decimal CardFees;
  Decimal TapTran;  // contactless entries (entry method "T")
  bool IsMinimum = false;
  Decimal EMDR;  // effective merchant discount rate, percent
  Decimal ClassA;
  Decimal Unfunded;
  BillSettings Settings;  // loaded by CalcMonthly / BeginMonth

  bool Domestic() const { return Flags.find('D') != std::string::npos; }
  bool Consumer() const { return Flags.find('C') != std::string::npos; }
  bool Emerging() const { return Flags.find('E') != std::string::npos; }
  bool Assessment() const { return Flags.find('A') != std::string::npos; }
  Decimal ExtraBal() const { return Deposit[6]; }
  Decimal Witheld() const { return UserFee + PlatFee + PlatChrg; }
  // Fees already withheld from the merchant's deposits beyond what the
  // cardholders and platforms paid.
  Decimal PrePaid() const { return Deposit[8] - Witheld(); }

  // Runs once the merchant is known (BILLPLANMERCH); reads the plan's rates.
  virtual void Setup() {}

  // The whole month: one read of the merchant's transactions of `Dates`, one
  // of its funding fees, then the plan's pricing. `label` is the progress
  // text (default the merchant ID). False when the transactions or the
  // funding fees could not be read (nothing priced).
  bool CalcMonthly(const std::string& label = "");

  // The same in steps, for callers that read many merchants' months at once
  // (BILLPLANCALCMANY) or hold the transactions already:
  void BeginMonth();                  // empty figures, settings read
  void BeginMonth(const BillSettings& settings);  // the same with the settings read already
  void FoldTran(const BillTran& t);   // dispatch on the type, then PostTran
  // Folds in the funding fees withheld in the period (Deposit[8]), prices
  // the month and rounds the month's fees; shows the unfunded / class A stops.
  void EndMonth(const Decimal& fundingFees);

  void AddTran(const BillTran& t);
  void AddSett(const BillTran& t);
  void AddXfer(const BillTran& t);
  void AddFund(const BillTran&) {}
  void AddOthrChg(const std::string& description = "OTHER CHARGE", const Decimal& amount = 0);
  void AddOthrChg(const std::string& description, const Decimal& amount, const Decimal& dealerCost);
  void AddSummary(const std::string& description = "MISC CHARGE", const Decimal& amount = 0);
  // Index (from 0) into Trans of the card type's row, made when absent.
  size_t GetTypeIndex(std::string_view cardType);
  // `dateTime` is the transaction's date-time text (SQL or 14-character form).
  void AddToDaily(const std::string& dateTime, const Decimal& saleCnt, const Decimal& saleAmt,
                  const Decimal& retCnt, const Decimal& retAmt, const Decimal& otherCnt);

  // The plan's section of the HTML statement, written into `page`.
  virtual void StmtHtml(const Array& stmt, THtml& page);
  // The plan's section of the PDF statement from row `top` (millimetres);
  // the height and width printed.
  virtual SectionSizes StmtPDF(double top, const Array& stmt, PdfCls& pdf);
  // The plan's own accounting of one transaction (every transaction of the month).
  virtual void PostTran(const BillTran& t) {}
  // Prices the month: adds the plan's totals to Fees and UserFee.
  virtual void FinishMonthly() {}
  // Whether PostTran of the transaction would read from the server what
  // many merchants' rating has not met yet (see FoldTran's caller,
  // BILLPLANCALCMANY); interchange codes and entities are checked there.
  virtual bool PostTranAsksServer(const BillTran&) const { return false; }
  // The fee of one sale of `amount` with that interchange code, in dollars,
  // not rounded (the funding ledger withholds it).
  virtual Decimal CalcTxnFee(const Decimal& amount, const std::string& icCode) { return Decimal(); }

  // Card-type rows as the statement record keeps them: {type, positions 2..13}.
  Array TransArray() const;

 protected:
  // The checks the low-cost, flat-rate and customer-pay plans make before
  // pricing a transaction: false when it is not financial or a batch, and
  // false (counted in ClassA or Unfunded) when it is an approved transaction
  // of another acquirer or a payable one not yet funded.
  bool PlanTakes(const BillTran& t);
  // The merchant's number column or numeric cargo value; 0 without merchant.
  Decimal MerchNumber(const std::string& field) const;
  // The merchant's monthly minimum in dollars (0 without merchant).
  Decimal MinMonthly() const;
  // The merchant's billing is suppressed (flag "SupressBilling" or bill type 3).
  bool SuppressBilling() const;
  // The transaction's interchange code when it has one that loads; nullptr
  // otherwise.
  static std::shared_ptr<ICCodeCls> TranICCode(const BillTran& t);
  // Whether the transaction's entity is a payment facilitator.
  static bool TranIsPayFac(const BillTran& t);
  // The merchant is emerging (MerchantCls::IsEmerging); the company's
  // setting behind it read once for many merchants rated together.
  bool MerchEmerging() const;
  // Whether the emerging answer is known without reading the setting.
  static bool EmergingKnown();
  // Shows the operator a box, writes a file or sends a mail for a
  // transaction folded: at once, or, while many merchants' rows stream in
  // (BILLPLANCALCMANY), once the rows are all read, in the same order. The
  // connection is busy while rows stream in, and a box lets the window's
  // timers run statements of their own.
  static void Outside(std::function<void()> effect);

 private:
  // The row of Daily of the date of a transaction's date-time text.
  size_t DayIndex(std::string_view dateTime);
  // The surcharge split of a sale's cardholder fee (0 without merchant).
  Decimal SplitOf(const BillTran& t);

  size_t lastType_ = 0;  // the card-type row found last
  // The dates of Daily made so far (up to eight characters packed in `key`)
  // and their rows; the one found last first.
  struct DayRow {
    uint64_t key;
    uint32_t length;
    uint32_t row;
  };
  std::vector<DayRow> days_;
  size_t lastDay_ = 0;
  bool splitRead_ = false;  // splitRate_ read from the merchant this month
  Decimal splitRate_;
  bool haveSplit_ = false;  // the split of a fee of lastSplitFee_ is lastSplit_
  Decimal lastSplitFee_, lastSplit_;
  std::unordered_map<std::string, size_t> xferIndex_;
  size_t tranCount_ = 0;
};

using BillPlanRef = std::unique_ptr<TBillPlan>;

// ---- Calculators ----------------------------------------------------------------------

// A plan type's calculator maker. The low-cost and standard calculators are
// built in; other types register theirs (at start-up, before any billing).
using BillPlanFactory = std::function<BillPlanRef(const std::string& code)>;
void BILLPLANREGISTER(const std::string& type, BillPlanFactory factory);
// The maker registered for the type; empty when none (the built-in types
// included).
BillPlanFactory BILLPLANFACTORY(const std::string& type);

// A new calculator for the code (Setup not run); nullptr for a code whose
// type has no calculator.
BillPlanRef GETBILLPLAN(const std::string& code);
// The merchant's calculator with MerchID, Merch and Setup done; nullptr when
// the merchant is unknown or its plan code has no calculator.
BillPlanRef BILLPLANMERCH(const std::string& merchId);

// The months of many merchants (same period), each merchant's calculator
// priced as CalcMonthly prices it, reading the transactions and funding fees
// a chunk of merchants per statement. Results in the order of `merchIds`;
// nullptr where BILLPLANMERCH gives none. `progress` (may be empty) sees the
// count of merchants done. The merchants are cached first in a few statements
// (MERCHCACHELOAD), so no merchant is read on its own. When the month's
// transactions or funding fees of a chunk cannot be read, its merchants are
// nullptr too (never priced on what was read) and `error` (may be null)
// gets the server's text.
std::vector<BillPlanRef> BILLPLANCALCMANY(const std::vector<std::string>& merchIds,
                                          const BillPeriod& period,
                                          const std::function<void(size_t done)>& progress = {},
                                          std::string* error = nullptr);

// The fee the funding ledger withholds for one sale of a merchant that
// prepays by calculation: its plan's CalcTxnFee; 0 when it has no plan.
Decimal BILLCALCTXNFEE(const std::string& merchId, const Decimal& amount,
                       const std::string& icCode);

// Plugs billing into the merchant and funding modules: the default plan of
// new merchants and the funding ledger's per-sale fee.
void BILLPLANINSTALL();

// Everything billing plugs in at start-up: the flat-rate and customer-pay
// calculators, then BILLPLANINSTALL.
void BILLINGINSTALL();

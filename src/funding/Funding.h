#pragma once
// The funding ledger: one `funding` row per money movement of an aggregate
// merchant (card activity, adjustments, chargebacks, transfers, funding-file
// summaries, payouts). `TFundLoad` writes and reads a row; its Save withholds
// the provider's fees, keeps the merchant's running balance and refuses a row
// that is already in the ledger. Also the merchant's funding profile, the
// balance, the two operator actions of the merchant editor and the
// "Funding DUE" alert.
//
// Posted once: the table carries the unique key `PostOnce` (MerchID,
// DateTime, FileName, RefNum: the duplicate rule), so the server refuses the
// second of two identical rows; two workstations posting the same row at the
// same moment store it once and the loser gets "D". Save starts no
// transaction of its own, so a caller may wrap it with its own work (the
// transaction's funding link) in one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

class MerchantCls;

// Row kinds whose fees are withheld and whose balance Save keeps.
bool FUNDISBALANCEKIND(const std::string& tranType);

class TFundLoad : public Object {
 public:
  std::string ClassName() const override { return "TFUNDLOAD"; }

  // Stored columns.
  int64_t id = 0;
  std::string MerchID;
  std::string DateTime;  // 14-character text YYYYMMDDhhmmss (also after Load)
  std::string PostDate;  // 14-character text
  std::string FileName;
  std::string TermID;
  std::string TranType;
  std::string CardType;
  std::string CardNum;
  std::string RefNum;
  std::string AuthNum;
  Decimal Amount;
  Decimal Fees;
  Decimal Total;
  Decimal Balance;
  std::string SettNum;
  std::string Source;
  Decimal SourceFee;
  Decimal SourceHST;
  std::string SourceMID;
  std::string SourceTID;
  std::string Cargo;
  std::string FundRef;

  // Inputs of the fee calculation, not stored.
  Decimal UserFee;   // fee the cardholder paid on the transaction
  Decimal Platform;  // platform fee + platform charge of the transaction
  std::string ICCode;
  Decimal StartBal;  // the merchant's balance before this row (set by Save)

  // Server error text of the last failed Save or Update ("" otherwise).
  std::string LastError;

  // A new row object with a fresh FundRef.
  static TFundLoad New();

  // The merchant object of MerchID (nullptr when unknown).
  std::shared_ptr<MerchantCls> Merch() const;

  // "A" stored (id set), "D" already in the ledger (nothing stored), "E" the
  // insert failed. A failure is written to "SQLERROR.txt" and the activity
  // log unless `report` is false (a caller inside its own transaction rolls
  // back first and then calls ReportSaveError).
  std::string Save(bool report = true);
  void ReportSaveError() const;
  // A row with the same MerchID, DateTime, FileName and RefNum exists.
  bool CheckDuplicate() const;
  // id of a row with the same MerchID, FileName and RefNum, or 0.
  int64_t SearchDupFundingId() const;
  // The same search, also giving the found row's FundRef, in the one round
  // trip that readies the merchant's balance: a Save straight after (row
  // unchanged, nothing found) runs no look-up of its own.
  int64_t FindPosted(std::string* fundRef = nullptr);
  // SALE and RETU: sets Fees (rounded to the cent, half away from zero) and
  // Total = Amount - Fees. Other kinds keep the caller's Fees. A fee that
  // cannot be calculated is written to the activity log, or, given
  // `warning`, left there for the caller to write.
  void CalcWitholding(std::string* warning = nullptr);
  // From a query row (map of column -> value, as SQLGETHASH gives) or by id.
  // An id without a row shows "Funding record not found" and gives false.
  bool Load(const ValueMap& row);
  bool Load(int64_t rowId);
  // Rewrites the stored row (by id) with the object's values. A refused
  // update goes to the activity log unless `report` is false.
  bool Update(bool report = true);
  // Draws a 20-character reference that no row carries yet; sets FundRef.
  std::string MakeFundRef();

  // The statement text of the last insert (for the error file).
  const std::string& ActionStatement() const { return action_; }

 private:
  bool PostedOnce() const;  // the PostOnce key of this row is taken
  // The duplicate search (any date-time, or this row's) and the merchant's
  // remembered balance brought up to date, in one statement; the duplicate's
  // id, 0 when none, -1 when the statement failed.
  int64_t Lookup(bool anyTime, std::string* fundRef);
  std::string CheckKey() const;
  // The activity-log line of a balance row whose merchant is not funded
  // ("" when it is).
  std::string UnfundedWarning() const;
  // Fees and total, the running balance from `startBal` (a balance row), and
  // the source amounts to the cent; `warning` as CalcWitholding.
  void Reckon(const std::optional<Decimal>& startBal, std::string* warning = nullptr);
  friend class TFundBatch;
  std::string action_;
  std::string checked_;  // CheckKey() of a FindPosted that found nothing
};

// Balance rows (SALE, RETU, VOID, RVOD, CHBK) of one caller's transaction
// found and stored as a set: the earlier ledger rows of all of them in one
// read, their merchants' balances in another, and the new rows in one write,
// where FindPosted and Save cost a look-up and an insert a row. Rows,
// balances, fees and the remembered balances come out as FindPosted and Save
// one row after another give them, and a row whose merchant, file and
// reference an earlier row of the set has is that row's duplicate.
//
//   TFundBatch b;  b.Add(row) ...;  if (b.Find()) { set Cargo of the new rows;
//   if (b.Store()) { per row in order: b.Report(i), b.Posted(i) ... } }
//
// Where Find or Store gives false, nothing was stored and the caller posts
// the rows one by one: a read or the insert failed (another workstation's row
// in between, a refused row), or a key is not plain ASCII text, which the
// server's collation may match in ways a plain comparison does not.
class TFundBatch {
 public:
  size_t Add(TFundLoad row);  // the row's index
  TFundLoad& Row(size_t i) { return rows_[i].row; }
  bool Find();
  // Valid after Find: the FundRef of the earlier row of row i's merchant,
  // file and reference (stored before, or an earlier row of this set), or
  // nullptr when row i is new.
  const std::string* Posted(size_t i) const;
  // Fees and running balances of the new rows, then one insert. The rows'
  // activity-log lines (an unfunded merchant, a fee that cannot be
  // calculated) wait for Report, so a caller writes them in its own order.
  bool Store();
  void Report(size_t i) const;

 private:
  struct Entry {
    TFundLoad row;
    std::string key;       // merchant, file and reference as the server compares them
    std::string merchKey;  // the merchant alone, compared the same way
    std::optional<std::string> posted;
    std::vector<std::string> warnings;
  };
  std::vector<Entry> rows_;
};

// The merchant's funding profile, from its cargo.
struct FundingProfile {
  bool IsFunded = false;
  bool IsCustPay = false;
  std::string Freq = "W";
  Decimal CRPercent, CRTran, DBPercent, DBTran;
  Decimal ResPercent, ResDays, ResMin, ResMax;
  Decimal DelayDays;
  Decimal SettFee;

  // Defaults for an unknown merchant.
  static FundingProfile New(const std::string& merchId);
  // The profile of a merchant object (one the caller read itself).
  static FundingProfile Of(const MerchantCls& merchant);
};

// What the merchant is owed now: the Balance of its last SETT row posted plus the
// Total (net of withheld fees) of every one of its rows not yet settled.
// A row taken by a payout is never counted again.
Decimal FUNDBALANCE(const std::string& merchId);
// Forgets the running balance this process remembers between rows of one
// merchant; the payout calls it after rewriting balances, and a caller that
// rolls back its own transaction around Save calls it too.
void FUNDBALANCEFORGET();

// Operator actions of the merchant editor's funding page.
void FUNDPOSTADJUST(const std::string& merchId);
void FUNDPOSTCHARGEBACK(const std::string& merchId);

// INI [Program] "AutoDailyFunding": this workstation runs the funding alert,
// the pending-row load and billing's unfunded pre-check.
bool ISFUNDINGACTIVE();
void SETFUNDINGACTIVE(bool on);
// True when today's payout is due and not yet run; shows or hides the main
// window's "Funding DUE" alert and mails "Funding Not Run Yet" once a day
// after 14:00. The minute timer calls it on a workstation where
// ISFUNDINGACTIVE() (MAINSETFUNDINGALERT).
bool FUNDINGCHECKALERT();

// ---- Seams to modules above this library -----------------------------------

// The one-time charge window (POSTTRANSACTIONS) filled for the merchant.
struct FundOneTimeCharge {
  std::string merchId;
  std::string description;
  Decimal amount;
  Decimal dealerCost;
  bool credit = false;
  bool closeAfterPost = false;
};
void FUNDSETONETIMECHARGE(std::function<void(const FundOneTimeCharge&)> open);

// The merchant's billing-plan fee of one sale (CalcTxnFee of BILLPLANMERCH),
// for merchants that prepay by "CALC". Without it such a sale withholds 0
// and the activity log says so.
void FUNDSETCALCTXNFEE(std::function<Decimal(const std::string& merchId, const Decimal& amount,
                                             const std::string& icCode)>
                           calc);

// Installs FUNDINGCHECKALERT as the main window's minute-timer funding alert.
void FUNDINGINSTALL();

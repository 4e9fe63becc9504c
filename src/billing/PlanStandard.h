#pragma once
// The standard plan ("ST"): the older pricing kept per card type. Every
// merchant pays a fee per authorisation and per refund; merchants billed in
// combined mode (bill type above 1) also pay a discount percentage and a
// non-qualified fee on sales below a level, with separate debit and credit
// rates. Works on the card-type rows of the base class and fills their fee
// positions 9, 11, 12 and 13.
#include <string>

#include "billing/BillPlan.h"

class BillPlanST : public TBillPlan {
 public:
  explicit BillPlanST(const std::string& code = "ST") : TBillPlan(code) {}

  bool Combined = false;  // bill type above 1
  Decimal SplitTotal;     // surcharge split of every row, added after the minimum

  void Setup() override;
  void PostTran(const BillTran& t) override;
  void FinishMonthly() override;
  Decimal CalcTxnFee(const Decimal& amount, const std::string& icCode) override;
  void StmtHtml(const Array& stmt, THtml& page) override;
  SectionSizes StmtPDF(double top, const Array& stmt, PdfCls& pdf) override;

  // The rates of one side (debit or credit) as the plan reads them.
  struct Rates {
    Decimal txRate;   // cents per authorisation
    Decimal disc;     // percent
    Decimal nqLevel;  // dollars; negative charges every sale
    Decimal nqFee;    // cents
    Decimal refFee;   // cents per refund (cargo; default the transaction rate)
    Decimal refDisc;  // percent (cargo; default 0)
  };
  Rates CreditRates, DebitRates;

  // The totals row of the card-type rows (every row, shown or not).
  BillCardRow TotalsRow() const;
  // The monthly minimum replaced the fees.
  bool MinimumApplies() const { return IsMinimum; }
};

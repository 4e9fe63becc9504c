#pragma once
// The customer-pay plans (type CUSTPAY: "UP", "PU"): the cardholder pays the
// processing fee as a surcharge on each sale. Sales that carried a cardholder
// fee are checked against the fee of the merchant's customer-pay rates (its
// debit columns); when cardholders paid less than 99% of it the merchant owes
// the balance. Sales without a cardholder fee are charged at the merchant's
// own rates with the business-card and foreign-card uplifts of the plan's
// flags, plus refund fees. The funding ledger withholds nothing (fee 0).
#include <functional>
#include <string>

#include "billing/BillPlan.h"

class BillPlanUserPay : public TBillPlan {
 public:
  explicit BillPlanUserPay(const std::string& code = "UP") : TBillPlan(code) {}

  // Sales the cardholders paid the fee of.
  struct CustomerFigures {
    Decimal SaleCnt, SaleAmt, FeePaid;
    Decimal TranFee, DiscFee, FeeTotal, FeeBal;
  };
  // Sales at the merchant's own rates, and refunds.
  struct MerchantFigures {
    Decimal SaleCnt, SaleAmt, CorpAmt, CorpFee, ForAmt, ForFee, RefundCnt, RefundAmt;
    Decimal TranFee, DiscFee, RefundTran, RefundDisc, FeeTotal;
  };
  CustomerFigures Customer;
  MerchantFigures MerchFee;

  // Rates read by Setup: customer-pay DBTxRate (cents) and DBDisc (percent);
  // merchant-pay CRTxRate and CRDisc; refunds CRRefFee (cents), CRRefDisc.
  Decimal DBTxRate, DBDisc, CRTxRate, CRDisc, CRRefFee, CRRefDisc;

  // Cardholders who paid at least this share of the fee leave no balance.
  static const Decimal kPaidShare;  // 0.99

  void Setup() override;
  void PostTran(const BillTran& t) override;
  void FinishMonthly() override;
  Decimal CalcTxnFee(const Decimal&, const std::string&) override { return Decimal(); }
  void StmtHtml(const Array& stmt, THtml& page) override;
  SectionSizes StmtPDF(double top, const Array& stmt, PdfCls& pdf) override;

 private:
  // The fee lines of the merchant's own sales and refunds, the same on the
  // page and in print: label, value, rate and fee, in order, only those due.
  using FeeLine = std::function<void(const std::string& label, const std::string& value,
                                     const std::string& rate, const Decimal& fee)>;
  void MerchantLines(const FeeLine& line) const;
};

// Registers the calculator of the CUSTPAY plans (GETBILLPLAN).
void PLANCUSTPAYINSTALL();

#pragma once
// The flat-rate plans (type FLATRATE: "FR", "FC", "FA", "FE", "PR", "PC",
// "PA", "PE"): one discount percentage and one per-sale fee for every card, a
// discount and a per-item fee on refunds, a fee for authorisations beyond the
// sales, and three fixed uplifts switched by the plan's flags: 0.50% on
// business-card sales ("C"), 1.00% on foreign-card sales ("D") and the 0.15%
// card-brand assessment on all sales ("A"). No monthly minimum.
#include <string>

#include "billing/BillPlan.h"

class BillPlanFlatRate : public TBillPlan {
 public:
  explicit BillPlanFlatRate(const std::string& code = "FC") : TBillPlan(code) {}

  // The month's figures (dollars, or counts).
  struct Figures {
    Decimal SaleCnt, SaleAmt, RefundCnt, RefundAmt;
    Decimal TranFee, DiscFee, RefundTran, RefundDisc;
    Decimal ForAmt, ForFee, CorpAmt, CorpFee, AsmtFee;
    Decimal ExtraAuth, AuthFee;
    Decimal UserFee;  // cardholder fees of the sales less those of the refunds
    Decimal FeeTotal;
  };
  Figures MerchFee;
  Decimal AuthCnt;  // authorisations: sales, purchases, pre-authorisations, auth-only, reversals

  // The merchant's rates, read by Setup: percent, and cents per item.
  Decimal CRDisc, CRTxRate, CRRefDisc, CRRefFee, ExtraAuthFee;

  // Uplifts in percent.
  static const Decimal kCorpPercent;  // 0.50, business cards on consumer plans
  static const Decimal kForPercent;   // 1.00, foreign cards on domestic plans
  static const Decimal kAsmtPercent;  // 0.15, assessment plans

  void Setup() override;
  void PostTran(const BillTran& t) override;
  void FinishMonthly() override;
  Decimal CalcTxnFee(const Decimal& amount, const std::string& icCode) override;
  void StmtHtml(const Array& stmt, THtml& page) override;
  SectionSizes StmtPDF(double top, const Array& stmt, PdfCls& pdf) override;
};

// Registers the calculator of the FLATRATE plans (GETBILLPLAN).
void PLANFLATINSTALL();

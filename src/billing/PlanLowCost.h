#pragma once
// The low-cost plans ("EM", "LC"): one base rate on all card sales plus small
// uplifts in basis points for sales whose interchange code is debit
// co-branded, premium, ultra premium, business or foreign; a fee per
// authorisation and per return, a discount on returns, the card-brand
// assessment and a monthly minimum.
#include <array>
#include <string>

#include "billing/BillPlan.h"

class BillPlanEmerg : public TBillPlan {
 public:
  explicit BillPlanEmerg(const std::string& code = "EM") : TBillPlan(code) {}

  // Positions 1..13 of Rates, 1..12 of Amounts, 1..15 of Totals (index 0 unused).
  std::array<Decimal, 14> Rates{};
  std::array<Decimal, 15> Amounts{};
  std::array<Decimal, 17> Totals{};
  // Uplifts and the assessment, basis points: debit, premium, ultra,
  // business, foreign, assessment (PlanValues[1..6]).
  static constexpr std::array<int, 7> PlanValues = {0, 0, 50, 100, 125, 150, 15};

  void Setup() override;
  void PostTran(const BillTran& t) override;
  bool PostTranAsksServer(const BillTran& t) const override;
  void FinishMonthly() override;
  Decimal CalcTxnFee(const Decimal& amount, const std::string& icCode) override;
  void StmtHtml(const Array& stmt, THtml& page) override;
  SectionSizes StmtPDF(double top, const Array& stmt, PdfCls& pdf) override;

  // The merchant's "SHOWEMDR" flag: the section shows the effective rate.
  bool ShowsEffectiveRate() const;

  // Where interchange-code problems are logged (default "BillingErrors.txt"
  // in the program folder).
  static std::string ErrorFile();
};

#include "billing/Statement.h"

#include "billing/BillPlan.h"
#include "billing/StmtData.h"

std::optional<std::string> PDFSTATEMENT(const Array&, TBillPlan*, std::string* error) {
  if (error) *error = "not built";
  return std::nullopt;
}

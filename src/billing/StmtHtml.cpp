#include "billing/Statement.h"

#include "billing/BillPlan.h"
#include "billing/StmtData.h"

std::string HTMLSTATEMENT(const Array&, TBillPlan*, bool) { return {}; }

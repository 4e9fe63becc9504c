#include "billing/Statement.h"

#include "billing/StmtData.h"
#include "common/Globals.h"

bool PRINTSTATEMENT(const Array&, bool, bool) { return false; }
void BILLVIEWSTATEMENTS() {}
void STATEMENTINSTALL() {}
std::string STMTWORKFOLDER() { return CPROGRAMFOLDER; }
bool STMTCHARGED(const Array& stmt) { return STMTEL(stmt, stmtel::Total).Number() > Decimal(0); }

#pragma once
// Monthly residual and gross sales that an acquirer reports per merchant,
// typed in by the operator and kept in `AcqRevenue`.
#include <cstdint>
#include <string>
#include <vector>

#include "common/Decimal.h"

struct AcqRevRow {
  std::string merchID;
  std::string mid;  // Visa merchant number
  std::string name;
  Decimal residual;
  Decimal sales;
  int64_t id = 0;  // stored row, 0 when none
};

// Active ("A"/"C") merchants whose Visa or Mastercard acquirer is acqId,
// ordered by Visa merchant number, with the stored values of the month
// (date8 = first day, YYYYMMDD).
std::vector<AcqRevRow> ACQREVROWS(int acqId, const std::string& date8);
// "Total [n] $sum": rows with a residual, and the sum of the residuals.
std::string ACQREVTOTALTEXT(const std::vector<AcqRevRow>& rows);

enum class AcqRevAction { None, Insert, Delete, Update };
// What storing does with a row.
AcqRevAction ACQREVACTION(const AcqRevRow& row);
// Stores every row; a failure is shown and storing goes on. Returns the
// number of failures. Given the rows as the window showed them (`shown`, in
// the same order), a row left as shown is not written, so what another
// workstation stored for that merchant meanwhile stays.
int ACQREVSTORE(const std::vector<AcqRevRow>& rows, int acqId, const std::string& date8,
                const std::vector<AcqRevRow>* shown = nullptr);

// "Post Acquirer Revenue": the month from the month list, the acquirer from
// the list of acquirers, then the window "AcqRevenue": grid "grid_rev" with
// the merchants (residual and gross sales edited in place through the
// picture "$ 999,999.99"), the running total "l_total", and "b_update"
// (stores every row, then closes) or "b_cancel" (stores nothing).
void ACQREVENUE();

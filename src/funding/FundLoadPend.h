#pragma once
// Pending funding rows: rows that reach the ledger from outside with the
// file name "PENDING" are, once a day, put into the day's funding file of
// their source, given their own FundRef and their withheld fees; then the
// "FUND" summary row of every file touched is rebuilt from its rows.
#include <functional>
#include <optional>
#include <string>

#include "common/Decimal.h"
#include "common/Value.h"

class TFundLoad;

// The daily trigger the daily-file scheduler calls on the workstation where
// ISFUNDINGACTIVE(): posts once a day after "AutoDailyFileTime" (unless
// forced, not again on a day "LastFundLoadDaily" already holds). True when
// the posting ran.
bool FUNDAUTOLOADPENDING(bool force = false);
// The posting. Only on the company database "testhost"; elsewhere pending
// rows are reported to the administrator and left alone. Holds a named lock
// on the server, so two workstations never post at once. Returns the number
// of rows posted (-1 when it did not run).
int FUNDLOADPENDING();
// Rebuilds the one "FUND" row of a funding file from its other rows, in one
// transaction. Empty optional arguments come from the file's first row.
// Returns the save code of the new row ("A"), or "" when the file has no rows.
std::string FLPUPDATEFUNDREC(const std::string& fileName,
                             const std::optional<std::string>& source = std::nullopt,
                             const std::optional<std::string>& sourceMid = std::nullopt,
                             const std::optional<std::string>& settDate = std::nullopt);
// The text describing a funding row in mails.
std::string FLPROWDESCRIP(const TFundLoad& row);

// The transaction behind a pending row, found by its gateway reference.
struct FundGatewayTran {
  Decimal userFee;
  Decimal platform;  // platform fee + platform charge
};
struct FundTranLink {
  // The transaction with this gateway reference; nullopt when none.
  std::function<std::optional<FundGatewayTran>(const std::string& gateRef)> find;
  // Links that transaction to the funding row's FundRef (reference index).
  std::function<bool(const std::string& gateRef, const std::string& fundRef)> link;
};
// Installed by the transactions module at program start. Without it every
// pending row takes its fee inputs from its cargo.
void FUNDSETTRANLINK(FundTranLink link);

/*
 * Builds the monthly platform fee report. PLATFORMFEES asks for a month and passes the period to
 * PLATFEESBYPLATFORM. That function reads fee-bearing transactions in one grouped query keyed by
 * PIN pad ID. It loads every gateway terminal once to look up each ID's PLATFORM setting, then
 * folds the groups into per-platform totals. PLATFEESTEXT turns those totals into the text of the
 * message box.
 */
#include "reports/Platform.h"

#include <map>
#include <unordered_map>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "reports/RptCommon.h"
#include "shell/Selection.h"
#include "terminals/GatewayTerm.h"

std::vector<PlatformFees> PLATFEESBYPLATFORM(const ReportPeriod& period) {
  std::vector<PlatformFees> out;
  // A period needs at least a start and an end. Element 2, the caption, is only read by
  // PLATFORMFEES.
  if (period.size() < 2) return out;
  const std::string start = RPTSQLBOUND(period[0]);
  const std::string end = RPTSQLBOUND(period[1]);
  // RPTSQLBOUND returns "" for a bound it cannot read, so an unreadable bound gives an empty
  // result and no query is run.
  if (start.empty() || end.empty()) return out;
  struct TidFees {
    std::string tid;
    int64_t count;
    Decimal iso, haul;
  };
  // Sales and refunds add alike, so one grouped read serves both.
  std::vector<TidFees> groups;
  // The window is half-open, from start inclusive to end exclusive. Rows whose two fees sum to 0
  // are dropped by the query, so every group carries some fee.
  OSERVER->Scan(
      SQLSUBSTITUTE("SELECT PinPadID, COUNT(*), SUM(COALESCE(ISOFee,0)), "
                    "SUM(COALESCE(HaulageFee,0)) FROM `transaction` WHERE Approved<>0 AND "
                    "Voided=0 AND COALESCE(ISOFee,0)+COALESCE(HaulageFee,0)>0 AND TranType IN "
                    "('SALE','PRCO','PURC','POST','RETU','RETN') AND `DateTime`>=%1 AND "
                    "`DateTime`<%2 GROUP BY PinPadID",
                    start, end),
      nullptr, [&](const TMySQLRowView& r) {
        // COUNT(*) arrives as text and is read through Decimal before conversion. The PIN pad ID
        // is trimmed but keeps its case; matching against terminals goes through RPTKEY below.
        groups.push_back({ALLTRIM(r.Text(0)), Decimal::FromText(r.Text(1)).ToInt64(),
                          Decimal::FromText(r.Text(2)), Decimal::FromText(r.Text(3))});
      });
  if (groups.empty()) return out;

  // Every terminal in three statements rather than one look-up per TID.
  std::unordered_map<std::string, TerminalRef> terminals;
  // Keys are trimmed and upper-cased by RPTKEY, so "t01 " and "T01" find the same terminal. If two
  // terminals normalise to the same key, the later one replaces the earlier.
  for (const TerminalRef& t : GATEWAYLOADTERMINALS()) terminals[RPTKEY(t->TerminalID)] = t;
  std::map<std::string, PlatformFees> byName;
  for (const TidFees& g : groups) {
    // An ID with no gateway terminal keeps the ID itself as its platform name, so it is reported
    // as a group of its own.
    std::string platform = g.tid;
    auto t = terminals.find(RPTKEY(g.tid));
    if (t != terminals.end()) {
      platform = ALLTRIM(t->second->GetSetting("PLATFORM", "Unassigned"));
      // A setting of only blanks trims to "", which is reported as "Unassigned" like a missing
      // setting.
      if (platform.empty()) platform = "Unassigned";
    }
    // operator[] creates a zeroed entry the first time a name is seen. Several IDs on one platform
    // then add into that entry: for example, 3 and 2 charges make 5.
    PlatformFees& f = byName[platform];
    f.platform = platform;
    f.count += g.count;
    f.isoFees += g.iso;
    f.haulageFees += g.haul;
  }
  // The std::map iterates in key order, so the output is sorted by platform name.
  for (auto& [name, f] : byName) out.push_back(std::move(f));
  return out;
}

std::string PLATFEESTEXT(const std::vector<PlatformFees>& fees, const std::string& caption) {
  std::string text = "Platform Fees/Charges for " + caption + "\r\n";
  // Each platform line shows its count and the sum of its ISO and haulage fees, formatted by STRC.
  for (const PlatformFees& f : fees)
    text += "\r\n" + f.platform + " - " + std::to_string(f.count) + " charges totalling $" +
            STRC(f.isoFees + f.haulageFees);
  return text;
}

void PLATFORMFEES() {
  const ReportPeriod period = SELECTMONTH("Calculate Platform Fees");
  // A period with fewer than three elements is treated as a cancelled picker. Element 2 becomes
  // the caption.
  if (period.size() < 3) return;
  const std::vector<PlatformFees> fees = PLATFEESBYPLATFORM(period);
  if (fees.empty()) {
    OPERATOR().Message(MsgKind::Info, "Platform Fees/Charges",
                       "No Platform Fees/Charges found for the selected period");
    return;
  }
  OPERATOR().Message(MsgKind::Info, "Platform Fees/Charges",
                     PLATFEESTEXT(fees, RPTTEXT(period[2])));
}

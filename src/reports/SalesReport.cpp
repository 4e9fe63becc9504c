/*
 * Annual sales review per merchant of one status. SALESREVIEWDATA sums a year's approved Visa and
 * MasterCard sales and refunds from a single grouped query. For PayFac merchants it adds
 * chargebacks from funding. SALESREVIEWPRINT prints the rows. For PayFac only, SALESANNUALREVIEW
 * then calls SALESREVIEWPOST, which judges each row with SALESREVIEWJUDGE and saves one task or
 * note per merchant. That posting runs inside a transaction under a named database lock, and the
 * year is recorded in the "Yearly Reviews" setting so that each year is posted once.
 */
#include "reports/SalesReport.h"

#include <algorithm>
#include <unordered_map>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Selection.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "reports/RptCommon.h"
#include "shell/Selection.h"
#include "shell/Settings.h"
#include "workflow/ToDoTaskCls.h"

namespace {

constexpr const char* kTitle = "Annual Sales Review";
const Decimal kHundred(100);

// The year's period and its statement condition on `column`.
SqlCondition YearCondition(const std::string& year, const std::string& column) {
  // std::stoi throws on text that is not a number, so SALESREVIEWDATA checks for four digits
  // before calling this.
  return SELDATESQL(SELYEARPERIOD(std::stoi(year)), column);
}

std::string Verdict(bool review) {
  return review ? "REVIEW" : "PASSED";
}

}  // namespace

std::vector<SalesReviewRow> SALESREVIEWDATA(const std::string& year, bool classA) {
  std::vector<SalesReviewRow> rows;
  if (year.size() != 4 || !ISALLDIGITS(year)) return rows;
  OPERATOR().Status("Collecting sales data for " + year + "...");
  struct Group {
    std::string merchId, card, type;
    Decimal sum;
    int64_t count;
  };
  std::vector<Group> groups;
  const SqlCondition when = YearCondition(year, "DateTime");
  OSERVER->Scan(SQLSUBSTITUTEV("SELECT MerchantID, CardType, TranType, SUM(Amount), COUNT(*) "
                               "FROM `transaction` WHERE Approved<>0 AND TranType IN "
                               "('RETU','SALE','PRCO','PURC') AND " +
                                   when.text + " GROUP BY MerchantID, CardType, TranType",
                               when.values),
                nullptr, [&](const TMySQLRowView& r) {
                  // Merchant, card and transaction type are normalised with RPTKEY, so the map
                  // look-up and the "RETU", "VISA" and "MCRD" tests below match whatever their
                  // stored case.
                  groups.push_back({RPTKEY(r.Text(0)), RPTKEY(r.Text(1)), RPTKEY(r.Text(2)),
                                    Decimal::FromText(r.Text(3)),
                                    Decimal::FromText(r.Text(4)).ToInt64()});
                });

  OPERATOR().Status("Sorting by merchant ...");
  std::unordered_map<std::string, size_t> at;
  for (const Value& v : SQLGETLIST(
           "SELECT MerchID, Name FROM merchant WHERE BINARY Status=%1 ORDER BY MerchID",
           Value(classA ? "C" : "A"))) {
    if (!v.IsArray() || v.Arr().size() < 2) continue;
    SalesReviewRow r;
    r.merchId = RPTTEXT(v.Arr()[0]);
    r.name = RPTTEXT(v.Arr()[1]);
    // Maps the normalised ID to the merchant's row. Groups of merchants outside this status find
    // no entry and are dropped.
    at[RPTKEY(r.merchId)] = rows.size();
    rows.push_back(std::move(r));
  }
  for (const Group& g : groups) {
    auto it = at.find(g.merchId);
    if (it == at.end()) continue;
    SalesReviewRow& r = rows[it->second];
    // Refunds add up whatever the card type and never count toward the ticket count. Sales on card
    // types other than VISA and MCRD are ignored.
    if (g.type == "RETU") {
      r.refunds += g.sum;
    } else if (g.card == "VISA") {
      r.visa += g.sum;
      r.count += g.count;
    } else if (g.card == "MCRD") {
      r.mc += g.sum;
      r.count += g.count;
    }
  }
  // Chargebacks are read only for status "A" (PayFac). Class A rows keep a count and sum of 0.
  if (!classA) {
    const SqlCondition fwhen = YearCondition(year, "DateTime");
    for (const Value& v : SQLGETLISTV("SELECT MerchID, COUNT(*), SUM(Amount) FROM funding WHERE "
                                      "TranType='CHBK' AND " +
                                          fwhen.text + " GROUP BY MerchID",
                                      fwhen.values)) {
      if (!v.IsArray() || v.Arr().size() < 3) continue;
      auto it = at.find(RPTKEY(RPTTEXT(v.Arr()[0])));
      if (it == at.end()) continue;
      rows[it->second].chbkCount = RPTNUM(v.Arr()[1]).ToInt64();
      // The stored sign is kept here. The printout negates the sum and SALESREVIEWJUDGE takes its
      // absolute value.
      rows[it->second].chbkSum = RPTNUM(v.Arr()[2]);
    }
  }
  // Highest Visa sales first. Ties keep the MerchID order of the merchant query.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.visa > b.visa; });
  return rows;
}

void SALESREVIEWPRINT(const std::vector<SalesReviewRow>& rows, const std::string& year,
                      bool classA) {
  OPERATOR().Status("Building report ...");
  // If the report cannot start, the status line is cleared before returning.
  if (PRINTSTARTREPORT(std::string(classA ? "Class A" : "PayFac") + " Annual Sales Review",
                       "Calendar Year " + year) < 0) {
    OPERATOR().Status("");
    return;
  }
  PRINTADDCOLDEF("MerchID", 15, "L", "RegFont");
  PRINTADDCOLDEF("Name", 50, "L", "SmallFont");
  PRINTADDCOLDEF("Visa Sales", 20, "L", "MonoFont", 0);
  PRINTADDCOLDEF("MCard Sales", 20, "R", "MonoFont", 0);
  PRINTADDCOLDEF("Refunds", 15, "R", "MonoFont");
  PRINTADDCOLDEF("Avg Tick", 15, "R", "MonoFont", 2);
  // Only PayFac reports get the seventh column. The values row below gets its seventh element
  // under the same condition.
  if (!classA) PRINTADDCOLDEF("Chrgbks", 15, "R", "MonoFont", 2);
  PRINTHEADERS();
  for (const SalesReviewRow& r : rows) {
    const Decimal sales = r.visa + r.mc;
    // Refunds as a percentage of Visa plus MasterCard sales: 500 on 10,000 gives 5.00%. A share of
    // 0 prints as a blank cell.
    const Decimal share = sales.IsZero() ? Decimal() : r.refunds / sales * kHundred;
    // The average ticket divides by the Visa and MasterCard sale count only.
    const Decimal avg = sales.IsZero() || r.count == 0 ? Decimal() : sales / Decimal(r.count);
    Array values{Value(r.merchId), Value(r.name),
                 Value(r.visa),    Value(r.mc),
                 Value(share.IsZero() ? std::string() : STRT(share, 5, 2) + "%"),
                 Value(avg)};
    if (!classA) {
      std::string chbk;
      if (r.chbkCount != 0)
        chbk = std::to_string(r.chbkCount) +
               (sales.IsZero() ? std::string()
                               : "/" + STRT(-r.chbkSum / sales * Decimal(10000), 7, 0) + "bps");
      values.push_back(Value(chbk));
    }
    PRINTDATAROW(values);
  }
  OPERATOR().Status("");
  PRINTENDREPORT();
}

void SALESANNUALREVIEW(bool classA) {
  const ReportPeriod period = SELECTYEAR("Sales for calendar year");
  // The period start must be a date. Its first four digits become the year.
  if (period.size() < 3 || !period[0].IsDate()) return;
  const std::string year = period[0].DateValue().Text8().substr(0, 4);
  const std::vector<SalesReviewRow> rows = SALESREVIEWDATA(year, classA);
  SALESREVIEWPRINT(rows, year, classA);
  // Only PayFac reviews are posted.
  if (!classA) SALESREVIEWPOST(year, rows);
}

// ---- Posting ----

SalesReviewVerdict SALESREVIEWJUDGE(const SalesReviewRow& row, const std::string& year) {
  SalesReviewVerdict v;
  const Decimal sales = row.visa + row.mc;
  // The absolute value makes the share work whichever sign the funding rows carry.
  const Decimal chbkTotal = row.chbkSum.Abs();
  // With nothing to judge, no text is built, and the poster creates no task for this merchant.
  if (sales.IsZero() && row.refunds.IsZero() && row.chbkCount == 0) {
    v.skipped = true;
    return v;
  }
  std::string& t = v.text;
  t = "Sales review results for " + year + "\r\n\r\n";
  // Visa and MasterCard are each tested on their own against kReviewSalesLimit. Either one over
  // the limit flags the merchant for review.
  for (auto [label, amount] : {std::pair{"Total Visa Sales ", row.visa},
                               std::pair{"Total Mcrd Sales ", row.mc}}) {
    const bool over = amount > kReviewSalesLimit;
    t += label + STRC(amount) + " - " + Verdict(over) + "\r\n";
    v.review = v.review || over;
  }
  if (row.refunds.IsZero()) {
    t += " No refunds processed - PASSED\r\n";
  } else if (sales > Decimal()) {
    const Decimal share = row.refunds / sales * kHundred;
    const bool over = share > kReviewRefundShare;
    t += "Refunds " + STRT(share, 7, 2) + "% of sales - " + Verdict(over) + "\r\n";
    v.review = v.review || over;
  } else {
    t += "Refunds of $" + STRC(row.refunds) + " without sales - REVIEW\r\n";
    v.review = true;
  }
  if (row.chbkCount == 0) {
    t += " No chargebacks - PASSED\r\n";
  } else if (sales > Decimal()) {
    // Percentage example: chargebacks of 250 on sales of 100,000 give 0.25.
    const Decimal share = chbkTotal / sales * kHundred;
    const bool over = share > kReviewChbkShare;
    t += std::to_string(row.chbkCount) + " Chargebacks totalling " + RPTSTR(share, 8, 4) +
         "% of sales - " + Verdict(over) + "\r\n";
    v.review = v.review || over;
  } else {
    t += std::to_string(row.chbkCount) + " Chargebacks totalling $" + STRC(chbkTotal) +
         " without any sales - REVIEW";
    v.review = true;
  }
  return v;
}

namespace {

// The years posted so far, read from the database itself.
bool YearListed(const std::string& year, Array* years) {
  // Cleared first so that a setting that is not an array leaves an empty list and returns false.
  years->clear();
  const Value list = SETTLOAD("Yearly Reviews", Value(Array{}), true);
  if (!list.IsArray()) return false;
  *years = list.Arr();
  return ISINARRAY(Value(year), list);
}

// Every task and note of the review in the caller's transaction; false at
// the first that is not stored.
bool PostRows(const std::string& year, const std::vector<SalesReviewRow>& rows) {
  const std::string reviewer = SETTLOAD("Sales Review User", Value("")).Text();
  int passed = 0, review = 0, skipped = 0;
  // The status line shows the counts reached before the current row.
  for (const SalesReviewRow& row : rows) {
    OPERATOR().Status("Reviewing merchants ... " + std::to_string(passed) + " passed " +
                      std::to_string(review) + " review " + std::to_string(skipped) + " skipped");
    const SalesReviewVerdict v = SALESREVIEWJUDGE(row, year);
    if (v.skipped) {
      ++skipped;
      continue;
    }
    ToDoTask task;
    task.MerchID = row.merchId;
    task.User = reviewer;
    // Every task of a year gets the same date text built from the year.
    task.Date = year + "0115120000";
    if (v.review) {
      task.Type = "TASK";
      task.Descrip = year + " Sales Review - further action required";
      task.AddComment(v.text, reviewer, year + "0115120003");
      ++review;
    } else {
      task.Type = "NOTE";
      task.Descrip = year + " Sales Review - PASSED";
      task.AddComment(v.text, reviewer, year + "0115120003");
      task.AddComment(
          "Parameters required for system pass:\r\n"
          " - Visa and MasterCard sales both less than $1M USD ($1.3M CAD)\r\n"
          " - Refunds total less than 20% of sales\r\n"
          " - No more than 5 chargebacks in the year\r\n"
          " - Chargebacks total less than 0.25% of sales",
          reviewer, year + "0115120001");
      ++passed;
    }
    // The first failed save stops posting the remaining rows. The caller then rolls back the ones
    // already saved.
    if (!task.Save()) return false;
  }
  return true;
}

}  // namespace

void SALESREVIEWPOST(const std::string& year, const std::vector<SalesReviewRow>& rows) {
  Array listed;
  // A quick check without the lock, so a year that is already posted returns without asking.
  if (YearListed(year, &listed)) return;
  if (!OPERATOR().YesNo(kTitle,
                        year + " has not yet been locked and posted\r\n"
                               "Post the results to each merchant profile\r\n"
                               "and create review tasks now?",
                        false))
    return;
  // One workstation posts a year, once: the year is listed in the same
  // transaction as the tasks, and read again under the lock.
  DbNamedLock lock("corvanta.salesreview." + CDATABASE);
  if (!lock.Held()) {
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "The sales review is being posted on another workstation.");
    return;
  }
  // Read again under the lock, because another workstation may have posted between the first check
  // and taking the lock.
  if (YearListed(year, &listed)) {
    OPERATOR().Message(MsgKind::Info, kTitle, year + " has already been posted.");
    return;
  }
  ToDoRefreshHold hold;
  DbTransaction tx;
  // If the transaction cannot open, the && skips PostRows and no rows are posted.
  bool ok = tx.Open() && PostRows(year, rows);
  if (ok) {
    // listed is the copy re-read under the lock, so the year is appended to the current list.
    listed.emplace_back(year);
    // The year list is saved inside the same transaction. A failed save or commit therefore undoes
    // the tasks along with it.
    ok = SETTSAVE("Yearly Reviews", Value(listed)) && tx.Commit();
  }
  if (!ok) {
    // Rolling back removes every task saved before the failure.
    tx.Rollback();
    SETTLOAD("Yearly Reviews", Value(Array{}), true);  // drops what the failed save cached
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "The " + year + " sales review could not be posted; nothing was stored." +
                           (tx.Error().empty() ? "" : "\r\n" + tx.Error()));
  }
}

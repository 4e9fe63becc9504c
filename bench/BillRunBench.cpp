// The monthly billing run over a month of many merchants (every plan,
// province and pay type, a month of transactions each): rating, charges,
// tax, the HTML and PDF statement of each merchant stored in Statements,
// the billing report and the collection files.
// Reference, in the same run: the plainest way to do its reading, drawing
// and writing, each part on warm pages:
//  - the month read set-based and streamed with the raw row view, nothing
//    built: the run's own statements for each chunk of 200 merchants
//    (merchants, first activity, transactions, funding fees, charges,
//    statements stored before);
//  - the same drawn texts and lines of every statement through bare libharu;
//  - the same Statements rows written with one LOAD DATA.
// The peak is the run's own: the high-water mark is set back to the resident
// memory at its start, and every reference runs after it.
//   tests/support/with-mariadb build/bench/bench_billrun [merchants|smoke]
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "billing/BillPlan.h"
#include "billing/BillRun.h"
#include "billing/Statement.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "common/Selection.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "gen/BenchPdf.h"
#include "gen/BenchUtil.h"
#include "gen/BillingGen.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbSandbox.h"

namespace {

constexpr size_t kChunk = 200;

// The run's reads of one chunk of merchants, as statement texts.
std::vector<std::string> ChunkReads(const Array& ids, const BillPeriod& p) {
  const Value in(ids);
  return {
      SQLSUBSTITUTE("SELECT * FROM merchant WHERE MerchID IN %1", in),
      SQLSUBSTITUTE("SELECT MerchantID, MIN(DateTime) FROM `transaction` WHERE MerchantID IN %1 "
                    "AND DateTime>'1900-01-01' GROUP BY MerchantID",
                    in),
      SQLSUBSTITUTE("SELECT MerchantID, MIN(DateTime) FROM posttran WHERE MerchantID IN %1 "
                    "AND DateTime>'1900-01-01' GROUP BY MerchantID",
                    in),
      SQLSUBSTITUTE("SELECT * FROM `transaction` WHERE MerchantID IN %1 AND `DateTime`>=%2 AND "
                    "`DateTime`<%3 ORDER BY MerchantID, TranCode",
                    in, p.start, p.end),
      SQLSUBSTITUTE("SELECT MerchID, SUM(Fees) FROM funding WHERE MerchID IN %1 AND DateTime>%2 "
                    "AND DateTime<%3 AND (TranType IS NULL OR TranType<>'SETT') GROUP BY MerchID",
                    in, p.start, p.end),
      SQLSUBSTITUTE("SELECT PostCode, MerchantID, DateTime, Description, Amount, Credit, DlrCost, "
                    "InStmt FROM posttran WHERE MerchantID IN %1 AND DateTime < %2 AND (InStmt "
                    "IS NULL OR InStmt = '' OR InStmt = %3) ORDER BY MerchantID, DateTime, "
                    "PostCode",
                    in, p.end.Sql(), p.Tag()),
      SQLSUBSTITUTE("SELECT id, MerchID, `Date`, Descrip, Amount, Credit, InStmt FROM DlrCharge "
                    "WHERE MerchID IN %1 AND (InStmt = %2 OR ((InStmt IS NULL OR InStmt = '') "
                    "AND `Date` < %3)) ORDER BY MerchID, Descrip, id",
                    in, p.Tag(), p.end.Text8()),
      SQLSUBSTITUTE("SELECT MerchID, FeesCharges, Taxes, PrePaid, Total FROM Statements WHERE "
                    "Type='MS' AND `Date`=%1 AND MerchID IN %2",
                    p.Tag(), in),
  };
}

// The month's stored statements as LOAD DATA text (tab-separated, \N for
// NULL, backslash, tab and line break escaped); their count.
// The columns the run writes, read and loaded by name.
constexpr const char* kStatementColumns =
    "id, MerchID, Type, `Date`, Title, FeesCharges, Taxes, Total, CardFees, Statement, StatePDF, "
    "DTPosted, StmtData, PrePaid";

long long StatementsText(const std::string& tag, std::string& text) {
  long long rows = 0;
  OSERVER->Scan(
      SQLSUBSTITUTE(std::string("SELECT ") + kStatementColumns + " FROM Statements WHERE `Date`=%1", tag),
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        ++rows;
        for (size_t c = 0; c < r.count; ++c) {
          if (c) text += '\t';
          if (r.IsNull(c)) {
            text += "\\N";
            continue;
          }
          for (char ch : r.Text(c)) {
            if (ch == '\\')
              text += "\\\\";
            else if (ch == '\t')
              text += "\\t";
            else if (ch == '\n')
              text += "\\n";
            else
              text += ch;
          }
        }
        text += '\n';
      },
      true);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 200);
  if (n < 14) n = 14;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  auto op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  SETPRINTERFACTORY([] { return std::make_unique<RecordingPrinter>(); });
  BILLINGINSTALL();
  for (const auto& [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"DJD CustNumCR", "12345"},
           {"DJD CustNumDB", "54321"},
           {"DJD ShortName", "CORVANTA PAY"},
           {"DJD Transit", "30099"},
           {"DJD Account", "7654321"},
           {"Company Name", "Corvanta Inc"}})
    SETTSAVE(k, Value(v));

  BillingGenOptions o;
  o.merchants = static_cast<int>(n);
  o.month = "202611";
  o.dealers = 20;
  BillingGenResult gen;
  const double genSecs = BenchTime([&] {
    if (!BILLINGGENSEED(o, gen)) std::fprintf(stderr, "generator: a statement failed\n");
  });
  long long monthTrans = 0;
  for (const auto& m : gen.merchants) monthTrans += m.month.transactions;
  std::printf("merchants %ld, transaction rows %lld (%lld in the month)\n", n,
              static_cast<long long>(gen.transactions), monthTrans);
  BenchLine("generate and write the month", static_cast<long>(gen.transactions), "rows", genSecs);
  // Statements the generator wrote for other months stay; this month starts empty.
  OSERVER->Execute("DELETE FROM Statements WHERE `Date`='20261101'");

  const BillPeriod period{Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  const std::vector<std::string> list = BILLGETMERCHLIST(true);

  // The run's reads, prepared; read once untimed so the run and the
  // reference both find warm pages.
  std::vector<std::string> reads;
  {
    Array all;
    for (const auto& id : list) all.push_back(Value(id));
    for (const Array& part : SQLINPARTS(all, kChunk))
      for (std::string& sql : ChunkReads(part, period)) reads.push_back(std::move(sql));
  }
  size_t readBytes = 0;
  BenchStreamAll(reads, readBytes);

  // The run: the current month, statements stored, no printing or mail.
  BillRunOptions run;
  run.current = true;
  run.period = SELMONTHPERIOD(period.start, true);
  run.merchIds = list;
  BillRunResult res;
  CACHEFLUSH(true);
  MERCHCACHECLEAR();
  const long rssBefore = BenchPeakReset();
  const double runSecs = BenchTime([&] { res = BILLRUN(run); });
  const long peakKb = BenchPeakKb();
  const int statements = res.statements, storeErrors = res.storeErrors;
  const long long storedByRun = res.stored;
  const bool ran = res.ran;
  res = BillRunResult{};
  const long long stored =
      SQLGETVALUE("SELECT COUNT(*) FROM Statements WHERE `Date`='20261101'", Value(Decimal()))
          .Number()
          .ToInt64();
  // The stored bytes of each statement: HTML, PDF (base64) and record.
  long long htmlStored = 0, pdfStored = 0, dataStored = 0;
  for (const Value& r : SQLGETLIST("SELECT SUM(LENGTH(Statement)), SUM(LENGTH(StatePDF)), "
                                   "SUM(LENGTH(StmtData)) FROM Statements WHERE `Date`='20261101'")) {
    const Array& a = r.Arr();
    htmlStored = a[0].Number().ToInt64();
    pdfStored = a[1].Number().ToInt64();
    dataStored = a[2].Number().ToInt64();
  }

  // Reference 1: the month read, streamed.
  readBytes = 0;
  long long readRows = 0;
  const double readSecs = BenchTime([&] { readRows = BenchStreamAll(reads, readBytes); });

  // Reference 2: each stored statement's drawn texts and lines (found again
  // from its record and its merchant's rating, untimed, a chunk at a time)
  // through bare libharu.
  double pdfSecs = 0;
  size_t pdfs = 0, pdfBytes = 0, drawnItems = 0;
  {
    std::string bytes;
    for (size_t from = 0; from < list.size(); from += kChunk) {
      const std::vector<std::string> chunk(
          list.begin() + static_cast<std::ptrdiff_t>(from),
          list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), from + kChunk)));
      Array in;
      for (const auto& id : chunk) in.push_back(Value(id));
      std::vector<std::string> planIds;
      for (const auto& id : chunk) {
        MerchantRef m = MERCHANT(id);
        const int type = m ? static_cast<int>(m->Plan().ToInt64()) : 0;
        if (m && (type < 3 || type >= 5)) planIds.push_back(id);
      }
      std::vector<BillPlanRef> plans = BILLPLANCALCMANY(planIds, period);
      std::unordered_map<std::string, TBillPlan*> planOf;
      for (size_t i = 0; i < planIds.size(); ++i) planOf[planIds[i]] = plans[i].get();
      std::vector<std::vector<PdfDrawn>> drawn;
      for (const Value& row : SQLGETLIST(
               "SELECT MerchID, StmtData FROM Statements WHERE `Date`='20261101' AND MerchID IN %1",
               Value(in))) {
        const Array& a = row.Arr();
        const Array stmt = STRTOARR(a[1].Text());
        auto p = planOf.find(ALLTRIM(a[0].Text()));
        drawn.emplace_back();
        STMTPDFBASE64(stmt, p == planOf.end() ? nullptr : p->second, STMTFACTS(stmt), nullptr,
                      &drawn.back());
        drawnItems += drawn.back().size();
      }
      pdfSecs += BenchTime([&] {
        for (const auto& d : drawn) pdfBytes += BenchBarePdf(d, bytes);
      });
      pdfs += drawn.size();
    }
  }

  // Reference 3: the same Statements rows written with one LOAD DATA.
  std::string rowsText;
  const long long textRows = StatementsText("20261101", rowsText);
  if (!OSERVER->Execute("CREATE TABLE Statements_ref LIKE Statements")) return 1;
  TMySQLServer::LoadResult loaded = TMySQLServer::LoadResult::Failed;
  const double loadSecs = BenchTime([&] {
    loaded = OSERVER->LoadRows("Statements_ref", kStatementColumns, rowsText,
                               static_cast<uint64_t>(textRows));
  });
  if (loaded != TMySQLServer::LoadResult::Loaded) {
    std::fprintf(stderr, "the reference's LOAD DATA did not load every row\n");
    return 1;
  }
  const double refSecs = readSecs + pdfSecs + loadSecs;

  std::printf("listed %zu, statements %d, stored %lld (store errors %d)\n", list.size(),
              statements, stored, storeErrors);
  const long long each = stored > 0 ? stored : 1;
  std::printf("bare PDFs %zu bytes each on average (%zu items drawn each); stored each: HTML %lld "
              "bytes, PDF %lld base64 bytes, record %lld bytes\n",
              pdfs ? pdfBytes / pdfs : 0, pdfs ? drawnItems / pdfs : 0, htmlStored / each,
              pdfStored / each, dataStored / each);
  BenchLine("reference: the month read, streamed", static_cast<long>(readRows), "rows", readSecs);
  BenchLine("reference: bare libharu, the same drawn items", static_cast<long>(pdfs), "pdfs",
            pdfSecs);
  BenchLine("reference: LOAD DATA of the Statements rows", static_cast<long>(textRows), "rows",
            loadSecs);
  BenchLine("reference: all three", static_cast<long>(list.size()), "merchants", refSecs);
  BenchLine("billing run: merchants", static_cast<long>(list.size()), "merchants", runSecs);
  BenchLine("billing run: transactions", static_cast<long>(monthTrans), "trans", runSecs);
  std::printf("billing run: %.3f ms a merchant; resident before %ld kB, peak of the run %ld kB "
              "(%.0f bytes a merchant over the start)\n",
              runSecs * 1000.0 / static_cast<double>(list.size()), rssBefore, peakKb,
              (peakKb - rssBefore) * 1024.0 / static_cast<double>(list.size()));
  std::printf("ratio billrun: %.3f\n", runSecs / (refSecs > 0 ? refSecs : 1e-9));
  std::printf("peak kB: %ld\n", peakKb);
  return ran && statements > 0 && stored == storedByRun ? 0 : 1;
}

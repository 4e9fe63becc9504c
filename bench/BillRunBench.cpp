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
//  - the same drawn texts and lines of every statement through bare libharu,
//    with the statement's document information, base64-encoded as stored;
//  - the same Statements rows written with one LOAD DATA.
// The peak is the run's own: the generator's plan of the month and the
// reference's statement texts are not held during it, the high-water mark is
// set back to the resident memory at its start, and every reference runs
// after it. Statuses and boxes are counted, not kept, as in the program.
//   tests/support/with-mariadb build/bench/bench_billrun [merchants|smoke]
#include <cstdint>
#include <cstdio>
#include <fstream>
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
#include "demo/BillingGen.h"
#include "gen/BenchPdf.h"
#include "gen/BenchUtil.h"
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

// The operator of a headless run: statuses and boxes are counted, not kept
// (the program's window shows a status and forgets it), so the run's peak
// is the run's own and not a transcript of its 40,000 status lines.
class BenchOperator final : public ScriptedOperator {
 public:
  void Status(const std::string&) override { ++statuses; }
  void Message(MsgKind, const std::string&, const std::string&) override { ++messages; }
  long statuses = 0, messages = 0;
};

// FNV-1a over the bytes of what the run made, to show that a change to the
// run left every output as it was.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;  // the end of one field
  }
  void Add(double d) { Add(std::to_string(d)); }
  // A file's bytes, read a block at a time (the run file holds every
  // statement's HTML).
  void AddFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    while (f) {
      f.read(block.data(), static_cast<std::streamsize>(block.size()));
      for (std::streamsize i = 0; i < f.gcount(); ++i)
        h = (h ^ static_cast<unsigned char>(block[static_cast<size_t>(i)])) * 1099511628211ull;
    }
    Add(std::string_view());
  }
};

// A number as held: its digits and its scale.
std::string Num(const Decimal& d) {
  return d.ToString() + "/" + std::to_string(d.Scale());
}

// The month's stored statements, every column the run writes, in key order.
uint64_t StatementsDigest(const std::string& tag) {
  Digest d;
  OSERVER->Scan(
      SQLSUBSTITUTE(std::string("SELECT ") + kStatementColumns +
                        " FROM Statements WHERE `Date`=%1 ORDER BY MerchID, Type",
                    tag),
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        for (size_t c = 0; c < r.count; ++c)
          d.Add(r.IsNull(c) ? std::string_view("\\N") : r.Text(c));
      },
      true);
  return d.h;
}

// The printed report as drawn: every item with its place and font.
uint64_t RecordingDigest(const PrintRecording& rec) {
  Digest d;
  d.Add(rec.docName);
  d.Add(static_cast<double>(rec.pages));
  rec.ForEach([&](const PrintItem& i) {
    d.Add(static_cast<double>(static_cast<int>(i.kind)));
    d.Add(static_cast<double>(i.page));
    for (double v : {i.row, i.col, i.row2, i.col2, i.height, i.width, i.pen, i.font.points})
      d.Add(v);
    d.Add(i.text);
    d.Add(i.fontName);
    d.Add(i.font.face);
    d.Add(static_cast<double>(static_cast<unsigned>(i.font.style)));
    d.Add(static_cast<double>(static_cast<int>(i.align)));
  });
  return d.h;
}

// The run's reads of every merchant, chunk by chunk, as statement texts.
std::vector<std::string> AllReads(const std::vector<std::string>& list, const BillPeriod& p) {
  std::vector<std::string> reads;
  Array all;
  for (const auto& id : list) all.push_back(Value(id));
  for (const Array& part : SQLINPARTS(all, kChunk))
    for (std::string& sql : ChunkReads(part, p)) reads.push_back(std::move(sql));
  return reads;
}

}  // namespace

int main(int argc, char** argv) {
  long n = BenchSize(argc > 1 ? argv[1] : nullptr, 10000, 200);
  if (n < 14) n = 14;
  if (!BenchHasServer()) return 2;
  DbSandbox db("corvanta_bench");
  if (!BenchOpen(db, "BENCH")) return 1;
  SETPROGRAMCLOCK(std::make_shared<FixedClock>("20261214093000"));
  auto op = std::make_shared<BenchOperator>();
  SETOPERATOR(op);
  // The billing report is drawn into one recording, as the program's printer
  // records a document before it goes to paper; it is digested after the run.
  auto report = std::make_shared<PrintRecording>();
  SETPRINTERFACTORY([report] { return std::make_unique<RecordingPrinter>(report); });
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
  // The generator's plan of the month is not the run's: it goes before the run starts.
  gen = BillingGenResult{};
  // Statements the generator wrote for other months stay; this month starts empty.
  OSERVER->Execute("DELETE FROM Statements WHERE `Date`='20261101'");

  const BillPeriod period{Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  const std::vector<std::string> list = BILLGETMERCHLIST(true);

  // The run's reads, read once untimed so the run and the reference both
  // find warm pages; their texts are made again for the reference.
  size_t readBytes = 0;
  BenchStreamAll(AllReads(list, period), readBytes);

  // The run: the current month, statements stored, no printing or mail.
  BillRunOptions run;
  run.current = true;
  run.period = SELMONTHPERIOD(period.start, true);
  run.merchIds = list;
  run.keepDiffs = false;  // as the menu's run: a current run prints no change report
  BillRunResult res;
  CACHEFLUSH(true);
  MERCHCACHECLEAR();
  const long rssBefore = BenchPeakReset();
  const double runSecs = BenchTime([&] { res = BILLRUN(run); });
  const long peakKb = BenchPeakKb();
  const int statements = res.statements, storeErrors = res.storeErrors;
  const long long storedByRun = res.stored;
  const bool ran = res.ran;
  // Every output of the run, digested: stored rows, run file, report,
  // collection files, totals, report rows and differences, log.
  {
    Digest files, rows;
    files.AddFile(res.runFile);
    for (const std::string& f : res.collect.files) files.AddFile(f);
    for (const auto& [name, amount] : res.totals.List) {
      rows.Add(name);
      rows.Add(Num(amount));
    }
    for (const BillReportRow& r : res.rows)
      for (const std::string& v : {r.merchId, r.name, Num(r.fees), Num(r.tax), Num(r.total),
                                   r.bankInst, r.bankTransit, r.bankAcct, r.chargeDate.Text8(),
                                   r.dealerId, std::to_string(r.payType), Num(r.prepaid)})
        rows.Add(v);
    for (const BillDiffRow& r : res.diffs)
      for (const std::string& v : {r.merchId, Num(r.fees), Num(r.tax), Num(r.prepaid), Num(r.total),
                                   std::string(r.isNew ? "new" : "old")})
        rows.Add(v);
    // The log names the collection files by their path under the program's
    // folder, which differs from run to run.
    std::string log = res.log;
    const std::string home = PROGRAMPATH("");
    for (size_t at; !home.empty() && (at = log.find(home)) != std::string::npos;)
      log.replace(at, home.size(), "<program>/");
    rows.Add(log);
    std::printf(
        "digest: statements %016llx, run and collection files %016llx (%zu), report "
        "%016llx, totals, rows and log %016llx\n",
        static_cast<unsigned long long>(StatementsDigest("20261101")),
        static_cast<unsigned long long>(files.h), res.collect.files.size(),
        static_cast<unsigned long long>(RecordingDigest(*report)),
        static_cast<unsigned long long>(rows.h));
  }
  res = BillRunResult{};
  report->items = {};
  report->packed = {};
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
  const std::vector<std::string> reads = AllReads(list, period);
  readBytes = 0;
  long long readRows = 0;
  const double readSecs = BenchTime([&] { readRows = BenchStreamAll(reads, readBytes); });

  // Reference 2: each stored statement's drawn texts and lines (found again
  // from its record and its merchant's rating, untimed, a chunk at a time)
  // through bare libharu.
  double pdfSecs = 0;
  size_t pdfs = 0, pdfBytes = 0, drawnItems = 0;
  {
    const BenchPdfInfo info{"CORVANTA INC STATEMENT", "Corvanta Inc"};
    std::string bytes;
    for (size_t from = 0; from < list.size(); from += kChunk) {
      const std::vector<std::string> chunk(
          list.begin() + static_cast<std::ptrdiff_t>(from),
          list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), from + kChunk)));
      Array in;
      for (const auto& id : chunk) in.emplace_back(id);
      std::vector<std::string> planIds;
      MERCHCACHELOAD(chunk);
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
        for (const auto& d : drawn) pdfBytes += BenchBarePdf(d, bytes, info);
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

  std::printf(
      "listed %zu, statements %d, stored %lld (store errors %d); %ld statuses, %ld "
      "boxes\n",
      list.size(), statements, stored, storeErrors, op->statuses, op->messages);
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
  std::printf("billing run ms per merchant: %.3f\n",
              runSecs * 1000.0 / static_cast<double>(list.size()));
  return ran && statements > 0 && stored == storedByRun ? 0 : 1;
}

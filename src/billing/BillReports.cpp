#include "billing/BillReports.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/CardSeal.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/DataUtils.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/BillEFTFile.h"
#include "funding/PayFile.h"
#include "shell/Holidays.h"
#include "shell/Settings.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr double kX0 = 22.5;
constexpr double kPageEnd = 260;     // a row past this goes to the next page
constexpr double kSummaryEnd = 250;  // the summary starts on a new page past this
constexpr double kRunningRow = 20;   // first row below a running head
// The merchant rows' pitch: their 9-point fixed-pitch text needs 3.5 mm, or
// an accented capital touches the descender of the name above it.
constexpr double kRowPitch = 3.5;
const Decimal kMinCollect(1);        // totals of 1.00 or less are not collected

// 'YYYY-MM-DD hh:mm:ss' of now.
std::string NowText() {
  const std::string dt = DTNOW();
  return dt.substr(0, 4) + "-" + dt.substr(4, 2) + "-" + dt.substr(6, 2) + " " + dt.substr(8, 2) +
         ":" + dt.substr(10, 2) + ":" + dt.substr(12, 2);
}

std::string& RunLog() {
  static std::string log;
  return log;
}

std::string PayTypeLabel(int payType) {
  switch (payType) {
    case 1:
      return "EFT";
    case 2:
      return "ACH";
    case 3:
      return "CCRC";
    case 4:
      return "CCRU";
    case 5:
      return "CCCC";
    case 6:
      return "CCCU";
    case 7:
      return "GarLin";
    default:
      return "";
  }
}

bool Blank(const std::string& s) {
  return ALLTRIM(s).empty();
}

bool IsBankPayType(int t) {
  return t == EFTPAYTYPE_EFT || t == EFTPAYTYPE_ACH;
}
bool IsCardPayType(int t) {
  return t >= 3 && t <= 6;
}
constexpr int kGarrowline = 7;

// Bank payers need all three bank fields, ACH as EFT: an item without them
// would go out with a blank account.
bool MissingAcct(const BillReportRow& r) {
  return IsBankPayType(r.payType) &&
         (Blank(r.bankInst) || Blank(r.bankTransit) || Blank(r.bankAcct));
}

bool Collectable(const BillReportRow& r) {
  return BILLCOLLECTABLE(r.total, r.payType,
                         !Blank(r.bankInst) && !Blank(r.bankTransit) && !Blank(r.bankAcct));
}

std::string Money(const Decimal& d) {
  return STRC(d);
}
std::string MoneyOrBlank(const Decimal& d) {
  return d.Round(2).IsZero() ? "" : STRC(d);
}

// ---- The printed page ----------------------------------------------------------------

// The page set-up and fonts of the printed statement, with the report's small font.
std::unique_ptr<Printer> StartReportPrinter(const std::string& docName, std::string* error) {
  std::string name = ALLTRIM(SETTLOADINI("Program", "Report Printer", Value("DEFAULT")).Text());
  if (name.empty()) name = "DEFAULT";
  std::unique_ptr<Printer> p = NEWPRINTER();
  if (!p) {
    *error = "No printer is installed";
    return nullptr;
  }
  if (!p->SelectPrinter(name)) {
    *error = p->ErrorText().empty() ? "Printer " + name + " cannot be selected" : p->ErrorText();
    return nullptr;
  }
  p->SetPreview(true);
  PRINTPAGESETUP(*p, {.source = PaperSource::Default,
                      .smallFace = "Arial",
                      .smallPoints = 7,
                      .monoFace = "QuickType Mono",
                      .monoSmall = false});
  if (!p->StartDoc(docName) || !p->StartPage()) {
    *error = p->ErrorText().empty() ? "The report cannot be started" : p->ErrorText();
    return nullptr;
  }
  return p;
}

// Rows on pages with a running head after the first.
class ReportPages {
 public:
  ReportPages(Printer& p, std::string title, std::string subtitle)
      : p_(p), title_(std::move(title)), subtitle_(std::move(subtitle)) {}

  Printer& P() { return p_; }
  double row = 0;

  // The head of a first page: logo, title, subtitle (and the generated line).
  void Head(double subtitleRow, bool generated) {
    p_.Picture(10, 10, 15, 50, PROGRAMPATH("PrintLogo.bmp"));
    p_.Text(15, 110, title_, "TitleFont", PrintAlign::Center);
    p_.Text(subtitleRow, 110, subtitle_, "RegFont", PrintAlign::Center);
    // Half a millimetre lower than the subtitle's 3 mm would put it: clear
    // of its parentheses and descenders.
    if (generated) p_.Text(23.5, 110, "Generated: " + NowText(), "SmallFont", PrintAlign::Center);
  }
  // A fresh page for another part of the report.
  void NewPage(std::string title) {
    p_.EndPage();
    p_.StartPage();
    title_ = std::move(title);
  }
  // Moves down; past the page end the page is continued on the next one.
  void Advance(double mm) {
    row += mm;
    if (row > kPageEnd) Break();
  }
  void Break() {
    p_.Text(270, 200, "continued next page ..", "ItalFont", PrintAlign::Right);
    p_.EndPage();
    p_.StartPage();
    p_.Text(13, 200, title_, "ItalFont", PrintAlign::Right);
    p_.Text(16, 200, subtitle_, "ItalFont", PrintAlign::Right);
    row = kRunningRow;
  }
  void Text(double col, const std::string& text, const std::string& font,
            PrintAlign align = PrintAlign::Left) {
    if (!text.empty()) p_.Text(row, col, text, font, align);  // a blank cell draws nothing
  }

 private:
  Printer& p_;
  std::string title_, subtitle_;
};

// The merchant table of the reports: an id, a name and four amounts set
// right at 100, 120, 140 and 160 mm past the left edge.
void Amounts(ReportPages& pg, const std::array<std::string, 4>& cells, const std::string& font) {
  for (size_t i = 0; i < cells.size(); ++i)
    pg.Text(kX0 + 100 + 20 * static_cast<double>(i), cells[i], font, PrintAlign::Right);
}
void TableRow(ReportPages& pg, const std::string& id, const std::string& name,
              const std::array<std::string, 4>& amounts, const std::string& font) {
  pg.Text(kX0, id, font);
  pg.Text(kX0 + 20, name, font);
  Amounts(pg, amounts, font);
}
// The first page's head and the table's column heads.
void TableHead(ReportPages& pg, const std::array<std::string, 4>& amountHeads) {
  pg.Head(20, true);
  pg.row = 30;
  TableRow(pg, "Merchant ID", "Name", amountHeads, "RegFont");
  pg.row = 36;
}
// The table's total line, set apart from the rows above it.
void TableTotal(ReportPages& pg, const std::string& label, size_t count,
                const std::array<std::string, 4>& amounts) {
  pg.row += 2;
  if (pg.row > kSummaryEnd) pg.Break();
  pg.Text(kX0 + 10, label, "RegFont");
  pg.Text(kX0 + 41, "statements", "RegFont");
  pg.Text(kX0 + 40, std::to_string(count), "RegFont", PrintAlign::Right);
  Amounts(pg, amounts, "RegFont");
}

// One total line of the summary: label, unit, count and amount (and a file).
void SummaryLine(ReportPages& pg, const std::string& label, const std::string& unit, int count,
                 const Decimal& sum, const std::string& file = "") {
  pg.Text(kX0 + 10, label, "RegFont");
  pg.Text(kX0 + 41, unit, "RegFont");
  if (!file.empty()) pg.Text(kX0 + 77, file, "RegFont");
  pg.Text(kX0 + 40, std::to_string(count), "RegFont", PrintAlign::Right);
  pg.Text(kX0 + 160, "$ " + Money(sum), "RegFont", PrintAlign::Right);
  pg.Advance(4);
}

// ---- Collection ------------------------------------------------------------------------

std::string CollectLockName() {
  return UTF8LEFT("corvanta.billcollect." + CDATABASE, 64);
}

// Merchant ids compare as the server compares them: blanks and case ignored.
std::string UpperId(std::string id) {
  id = ALLTRIM(id);
  for (char& c : id)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return id;
}

// A merchant's collection of a period as recorded.
struct Collected {
  Decimal amount;
  std::string fileNum;
  bool interrupted = false;  // recorded, but its files were never confirmed
};

// The merchants of `ids` already collected for the period. nullopt when the
// records cannot be read (then nobody may be collected).
std::optional<std::map<std::string, Collected>> ReadCollected(const std::string& period,
                                                              const Array& ids,
                                                              std::string* error) {
  std::map<std::string, Collected> out;
  for (const Array& part : SQLINPARTS(ids, 500)) {
    OSERVER->Error();
    const Array rows = SQLGETLIST(
        "SELECT MerchID, Amount, FileNum, FileName FROM BillCollect WHERE Period = %1 AND "
        "MerchID IN %2",
        period, Value(part));
    if (OSERVER->NetErr()) {
      *error = SQLERRORTEXT();
      return std::nullopt;
    }
    for (const Value& r : rows) {
      if (!r.IsArray() || r.Arr().size() < 4) continue;
      const Array& a = r.Arr();
      out[UpperId(NOTNIL(a[0]))] = Collected{a[1].IsNumber() ? a[1].Number() : Decimal(),
                                             ALLTRIM(NOTNIL(a[2])), ALLTRIM(NOTNIL(a[3])).empty()};
    }
  }
  return out;
}

// One record: who is collected, how much, in which file and entry.
struct CollectRecord {
  std::string merchId;
  Decimal amount;
  int payType = 0;
  std::string fileName;
  std::string entry;
};

// One statement per few hundred merchants: `values` fill %1.., the ids the
// placeholder after them.
bool ExecForIds(const std::string& tmpl, const Array& values, const std::vector<std::string>& ids,
                std::string* error) {
  Array list;
  for (const std::string& id : ids) list.push_back(Value(id));
  for (const Array& part : SQLINPARTS(list, 500)) {
    Array all = values;
    all.push_back(Value(part));
    if (!SQLEXEC(SQLSUBSTITUTEV(tmpl, all), error)) return false;
  }
  return true;
}

bool WriteRecords(const std::vector<CollectRecord>& recs, const std::string& period,
                  const std::string& fileNum, std::string* error) {
  const std::string now = DTTOSQL(DTNOW());
  for (size_t from = 0; from < recs.size(); from += 500) {
    std::string sql =
        "INSERT INTO BillCollect (MerchID, Period, Amount, PayType, FileNum, FileName, Entry, "
        "UserID, DT) VALUES ";
    const size_t to = std::min(recs.size(), from + 500);
    for (size_t i = from; i < to; ++i) {
      const CollectRecord& r = recs[i];
      if (i > from) sql += ",";
      sql += SQLSUBSTITUTE("(%1,%2,%3,%4,%5,%6,%7,%8,%9)", r.merchId, period, r.amount.Round(2),
                           r.payType, fileNum, UTF8LEFT(r.fileName, 255), UTF8LEFT(r.entry, 20),
                           UTF8LEFT(CUSER, 20), now);
    }
    if (!SQLEXEC(sql, error)) return false;
  }
  return true;
}

void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
}

// The tally of one method on the report.
struct Tally {
  int count = 0;
  Decimal sum;
  void Add(const Decimal& d) {
    ++count;
    sum += d;
  }
};

struct CollectPlan {
  bool collecting = false;  // this run may write collection files
  bool ran = false;         // files were written and recorded
  std::set<std::string> already;
  std::map<std::string, Collected> alreadyInfo;
  std::map<std::string, std::string> refused;  // merchant -> why it is in no file
  Tally eft, ach, card, alreadyTally, refusedTally;
};

// What one collection writes: the bank debit items and the card entries,
// each with its report row.
struct Collection {
  std::string period;   // the period's tag
  std::string fileNum;  // the "EFT File Number" drawn
  std::vector<EftItem> items;
  std::vector<const BillReportRow*> itemRows;
  std::vector<PayFileEntry> cards;
  std::vector<const BillReportRow*> cardRows;
  // What was written: the files, the merchants of each file and entry (an
  // entry of the merchant's own id is ""), the merchants the bank dispatch
  // refused, and what went wrong. By file, not a record a merchant: a run of
  // 100,000 merchants does not hold each file's path 100,000 times.
  std::vector<std::string> written;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> byFile;
  std::vector<std::string> rejected;
  std::vector<std::string> errors;
};

// The bank debit items and card entries of the rows. Money is drawn on a
// business day, and never before the next one: a re-run of an old month, or
// a run after the 5th, would date its items in the past, and a 5th on a
// weekend is no day a bank moves money.
void BuildEntries(const std::vector<const BillReportRow*>& rows, const BillRunInfo& run,
                  CollectPlan& plan, Collection& col) {
  const Date earliest = ADDONEBUSDAY(PROGRAMCLOCK().Now().date);
  auto valueDate = [&](Date d) {
    if (d.IsEmpty() || d < earliest) return earliest;
    return ISBUSINESSDAY(d) ? d : ADDONEBUSDAY(d);
  };
  for (const BillReportRow* r : rows) {
    if (IsBankPayType(r->payType)) {
      EftItem it;
      it.reference = UpperId(r->merchId);
      it.amount = r->total.Round(2);
      it.isCredit = false;
      it.valueDate = valueDate(r->chargeDate.IsEmpty() ? run.chargeDate : r->chargeDate);
      it.name = r->name;
      it.account = EftAccount{ALLTRIM(r->bankTransit), ALLTRIM(r->bankInst), ALLTRIM(r->bankAcct)};
      it.payType = r->payType;
      col.items.push_back(std::move(it));
      col.itemRows.push_back(r);
    } else if (IsCardPayType(r->payType)) {
      const std::string id = UpperId(r->merchId);
      // A card that cannot be sealed stays out of the file (never in clear),
      // and the merchant stays uncollected.
      std::optional<std::string> exp =
          CARDSEALSTORED(r->bankTransit, CARDCONTEXT("BankTransit", id));
      std::optional<std::string> card = CARDSEALSTORED(r->bankAcct, CARDCONTEXT("BankAcct", id));
      if (!exp || !card) {
        plan.refused[id] = "card data cannot be sealed (installation key missing or value damaged)";
        plan.refusedTally.Add(r->total);
        continue;
      }
      col.cards.push_back(PayFileEntry{id, r->payType, r->total.Round(2), r->bankInst, *exp, *card});
      col.cardRows.push_back(r);
    }
  }
}

// The records, without a file: committed before any file exists, so a run
// killed while writing leaves its merchants recorded (and reported as
// interrupted), never uncollected beside files that collect them. The
// server's key refuses a merchant another workstation recorded meanwhile.
bool RecordPending(const Collection& col, BillCollectResult& res) {
  DbTransaction tx;
  std::string err;
  // A statement's worth of records at a time (WriteRecords writes 500 a
  // statement), not a copy of every merchant's at once.
  bool ok = tx.Open();
  std::vector<CollectRecord> pending;
  auto flush = [&] {
    if (ok && !pending.empty()) ok = WriteRecords(pending, col.period, col.fileNum, &err);
    pending.clear();
  };
  for (size_t i = 0; i < col.items.size() && ok; ++i) {
    pending.push_back({col.items[i].reference, col.itemRows[i]->total, col.items[i].payType, "", ""});
    if (pending.size() == 500) flush();
  }
  for (size_t i = 0; i < col.cards.size() && ok; ++i) {
    pending.push_back({col.cards[i].merchId, col.cardRows[i]->total, col.cards[i].payType, "", ""});
    if (pending.size() == 500) flush();
  }
  flush();
  if (!ok || !tx.Commit()) {
    res.error = "The collection records cannot be written: " + (err.empty() ? tx.Error() : err) +
                kCRLF + "No collection file was written.";
    return false;
  }
  return true;
}

// The bank debit files through the dispatch; items it refuses are in no file.
void WriteBankFiles(const BillRunInfo& run, CollectPlan& plan, Collection& col) {
  if (col.items.empty()) return;
  const EftDispatchResult d =
      BILLMAKEEFTFILE(col.fileNum, Value(MONTHLABEL(run.period.start)), col.items);
  for (const EftFileOut& f : d.files)
    if (f.file.written && !f.file.path.empty()) col.written.push_back(f.file.path);
  for (const std::string& e : d.errors) col.errors.push_back(e);
  for (size_t i = 0; i < col.items.size() && i < d.items.size(); ++i) {
    const EftItemOutcome& o = d.items[i];
    const BillReportRow& r = *col.itemRows[i];
    if (o.fate == EftFate::Rejected) {
      plan.refused[col.items[i].reference] = o.reason.empty() ? "in no bank file" : o.reason.str();
      plan.refusedTally.Add(r.total);
      col.rejected.push_back(col.items[i].reference);
      continue;
    }
    // An item netted away by consolidation moves no money and is in no file.
    const std::string& id = col.items[i].reference;
    col.byFile[{o.path.empty() ? std::string("netted") : o.path.str(),
                o.entry == id ? std::string() : o.entry}]
        .push_back(id);
    (r.payType == EFTPAYTYPE_ACH ? plan.ach : plan.eft).Add(r.total);
  }
}

// The card payment file "EFTFiles/CreditCard/CC_nnnn.pmt" (written also
// without entries).
void WriteCardFile(const std::string& subtitle, CollectPlan& plan, Collection& col) {
  const std::string folder = EFTFOLDER("CreditCard");
  if (folder.empty()) {
    col.errors.push_back("The folder EFTFiles/CreditCard cannot be made");
    return;
  }
  const std::string cardPath = folder + "CC_" + col.fileNum + ".pmt";
  std::string err;
  if (!PAYFILEWRITE(cardPath, subtitle, col.cards, &err)) {
    col.errors.push_back("The card payment file " + cardPath + " cannot be written: " + err);
    return;
  }
  col.written.push_back(cardPath);
  for (size_t i = 0; i < col.cards.size(); ++i) {
    col.byFile[{cardPath, ""}].push_back(col.cards[i].merchId);  // each under its own id
    plan.card.Add(col.cardRows[i]->total);
  }
}

// A failed write: nothing of this collection stays, its files and its
// records go.
void UndoCollection(Collection& col, CollectPlan& plan, BillCollectResult& res) {
  RemoveFiles(col.written);
  std::string err;
  if (!SQLEXEC(SQLSUBSTITUTE("DELETE FROM BillCollect WHERE Period = %1 AND FileNum = %2 AND "
                             "FileName = ''",
                             col.period, col.fileNum),
               &err))
    col.errors.push_back(
        "The collection records could not be removed (they stay as interrupted): " + err);
  res.error = col.errors.front();
  for (size_t i = 1; i < col.errors.size(); ++i) res.error += kCRLF + col.errors[i];
  plan.eft = plan.ach = plan.card = Tally{};
}

// Every file is written: the records name their files, and merchants in no
// file are no longer recorded, in one transaction. False (and the server's
// text) when that fails.
bool CompleteRecords(const Collection& col, std::string* err) {
  DbTransaction tx;
  bool done = tx.Open();
  for (const auto& [file, ids] : col.byFile) {
    if (!done) break;
    done = ExecForIds(
        "UPDATE BillCollect SET FileName = %1, Entry = IF(%2 = '', MerchID, %2) WHERE "
        "Period = %3 AND FileNum = %4 AND MerchID IN %5",
        {Value(UTF8LEFT(file.first, 255)), Value(UTF8LEFT(file.second, 20)), Value(col.period),
         Value(col.fileNum)},
        ids, err);
  }
  if (done && !col.rejected.empty())
    done = ExecForIds(
        "DELETE FROM BillCollect WHERE Period = %1 AND FileNum = %2 AND FileName = '' AND "
        "MerchID IN %3",
        {Value(col.period), Value(col.fileNum)}, col.rejected, err);
  if (done) done = tx.Commit();
  if (!done && err->empty()) *err = tx.Error();
  return done;
}

// Writes the bank debit files and the card payment file for `rows` (all
// collectable, none collected before). The merchants are recorded before the
// files are written and the records completed (file, entry) once every file
// is whole; on a failed write the files and the records are removed.
bool CollectRows(const std::vector<const BillReportRow*>& rows, const BillRunInfo& run,
                 const std::string& subtitle, CollectPlan& plan, BillCollectResult& res) {
  Collection col;
  col.period = run.period.Tag();
  col.fileNum = NEXTUNIQUE("EFT File Number", 4);
  if (col.fileNum.empty()) {
    res.error = "The EFT file number cannot be drawn: " + OSERVER->Error();
    return false;
  }
  res.eftFileNum = col.fileNum;

  // The holidays read once for the whole collection.
  const HolidayScope holidays;
  BuildEntries(rows, run, plan, col);
  if (!RecordPending(col, res)) return false;
  WriteBankFiles(run, plan, col);
  WriteCardFile(subtitle, plan, col);
  if (!col.errors.empty()) {
    UndoCollection(col, plan, res);
    return false;
  }
  std::string err;
  res.files = col.written;
  if (!CompleteRecords(col, &err)) {
    // The files are whole and their merchants recorded: they stay, and the
    // records stay as interrupted, so nobody is collected again.
    res.error =
        "The collection files were written but their records could not be completed "
        "(EFT file " +
        col.fileNum + "): " + err;
    return false;
  }
  res.bankItems = plan.eft.count + plan.ach.count;
  res.bankTotal = plan.eft.sum + plan.ach.sum;
  res.cardEntries = plan.card.count;
  res.cardTotal = plan.card.sum;
  plan.ran = true;
  return true;
}

}  // namespace

// ---- The run log -------------------------------------------------------------------------

bool BILLCOLLECTABLE(const Decimal& total, int payType, bool bankAccountComplete) {
  if (total <= kMinCollect) return false;
  if (payType < 1 || payType > kGarrowline) return false;  // no way to collect it
  return !IsBankPayType(payType) || bankAccountComplete;
}

void BILLSTATUSREPORT(const std::string& line) {
  std::string& log = RunLog();
  if (log.empty()) log = "Start billing run " + NowText() + kCRLF;
  log += line;
  log += kCRLF;
}

std::string BILLSTATUSREPORT() {
  std::string text;
  text.swap(RunLog());
  return text;
}

void BILLSTATUSCLEAR() {
  RunLog().clear();
}

size_t BILLSTATUSMARK() {
  return RunLog().size();
}

std::string BILLSTATUSCUT(size_t mark) {
  std::string& log = RunLog();
  if (mark >= log.size()) return {};
  std::string lines = log.substr(mark);
  log.resize(mark);
  return lines;
}

void BILLSTATUSAPPEND(const std::string& lines) {
  RunLog() += lines;
}

// ---- The billing report and the collection files -----------------------------------------
// PRINTBILLING reads as its steps: the printer, the collection (before the
// report, whose totals say what was written), the merchant rows, the
// summary, the categories, the Garrowline page, then the log of what was
// collected and who was not.

namespace {

constexpr const char* kCollectTitle = "Billing Collection";

// No printer: no report, and no collection files either.
BillCollectResult ReportRefused(const BillRunInfo& run, const std::string& why) {
  BillCollectResult res;
  res.ok = false;
  res.error = "The billing report cannot be printed: " + why;
  // A preview never collects: it has no collection files to speak of.
  const bool preview = run.kind == BillRunInfo::Kind::Preview;
  BILLSTATUSREPORT(res.error + (preview ? "" : " - no collection files were written"));
  OPERATOR().Message(MsgKind::Stop, "Billing Report",
                     res.error + (preview ? "" : kCRLF + std::string("No collection files were written.")));
  return res;
}

// The rows some file would collect (bank and card payers).
std::vector<const BillReportRow*> CollectCandidates(const std::vector<BillReportRow>& rows) {
  std::vector<const BillReportRow*> candidates;
  for (const BillReportRow& r : rows)
    if (Collectable(r) && (IsBankPayType(r.payType) || IsCardPayType(r.payType)))
      candidates.push_back(&r);
  return candidates;
}

// Of the candidates, those collected for this period before (noted in the
// plan) and those left to collect; nullopt (and res.error) when the records
// cannot be read.
std::optional<std::vector<const BillReportRow*>> LeftToCollect(
    const std::vector<const BillReportRow*>& candidates, const BillRunInfo& run, CollectPlan& plan,
    BillCollectResult& res) {
  Array ids;
  for (const BillReportRow* r : candidates) ids.push_back(Value(UpperId(r->merchId)));
  std::string err;
  auto already = ReadCollected(run.period.Tag(), ids, &err);
  if (!already) {
    res.error = "No collection files were written: the collection records cannot be read: " + err;
    return std::nullopt;
  }
  plan.alreadyInfo = *already;
  std::vector<const BillReportRow*> todo;
  for (const BillReportRow* r : candidates) {
    const std::string id = UpperId(r->merchId);
    auto it = already->find(id);
    if (it != already->end()) {
      plan.already.insert(id);
      plan.alreadyTally.Add(it->second.amount);
    } else {
      todo.push_back(r);
    }
  }
  return todo;
}

// A re-run of an earlier month collects only when the operator says so.
bool OperatorAgrees(const std::vector<const BillReportRow*>& todo, const BillRunInfo& run,
                    const CollectPlan& plan, BillCollectResult& res) {
  if (run.kind != BillRunInfo::Kind::Previous) return true;
  Decimal sum;
  for (const BillReportRow* r : todo) sum += r->total;
  const bool go =
      OPERATOR().YesNo(kCollectTitle,
                       std::to_string(todo.size()) + " merchants of " + run.caption +
                           " have no collection record ($ " + Money(sum) + ")." + kCRLF +
                           std::to_string(plan.already.size()) +
                           " merchants were collected before and are not collected again." +
                           kCRLF + "Write bank and card collection files for these " +
                           std::to_string(todo.size()) + " merchants?",
                       true);
  if (!go) res.skipped.push_back("collection declined by the operator");
  return go;
}

// Collect: under the collection lock, the candidates not collected before
// go into the bank and card files. A failure is logged and shown.
void Collect(const std::vector<const BillReportRow*>& candidates, const BillRunInfo& run,
             const std::string& subtitle, CollectPlan& plan, BillCollectResult& res) {
  // Two workstations never write collection files at once.
  DbNamedLock lock(CollectLockName(), 3);
  if (!lock.Held()) {
    res.ok = false;
    res.error = "No collection files were written: " +
                (lock.Error().empty()
                     ? std::string("Collection files are being written on another workstation")
                     : lock.Error());
  } else if (auto todo = LeftToCollect(candidates, run, plan, res); !todo) {
    res.ok = false;
  } else if (!todo->empty() && OperatorAgrees(*todo, run, plan, res) &&
             !CollectRows(*todo, run, subtitle, plan, res)) {
    res.ok = false;
  }
  if (res.ok) return;
  BILLSTATUSREPORT(res.error);
  OPERATOR().Message(
      MsgKind::Stop, kCollectTitle,
      res.error + kCRLF +
          (res.files.empty()
               ? std::string("Nothing was recorded as collected.")
               : "Its merchants stay recorded as interrupted and are not collected again."));
}

// The report's figures of its merchant rows.
struct RowTotals {
  Tally all, garrow;
  Decimal fees, prepaid, tax;
  // What would be collected where nothing is written (preview, a re-run that
  // stores nothing, a refused collection).
  Tally wouldEft, wouldAch, wouldCard;
  std::vector<const BillReportRow*> garrowRows;
};

// The merchant rows: one line each, struck through when not collected,
// with its pay type where a file or invoice collects it.
RowTotals DrawRows(ReportPages& pg, const std::vector<BillReportRow>& rows,
                   BillCollectResult& res) {
  RowTotals t;
  const size_t n = rows.size();
  for (size_t i = 0; i < n; ++i) {
    const BillReportRow& r = rows[i];
    OPERATOR().Status("Generating Billing Report " + std::to_string(i + 1) + " of " +
                      std::to_string(n));
    const bool missing = MissingAcct(r);
    if (missing) {
      pg.Text(kX0 + 165, "Missing Acct Info", "SmallFont");
      if (r.total > kMinCollect) res.skipped.push_back(UpperId(r.merchId) + " Missing Acct Info");
    }
    TableRow(pg, r.merchId, UTF8LEFT(r.name, 30),
             {Money(r.fees), MoneyOrBlank(-r.prepaid), MoneyOrBlank(r.tax), Money(r.total)},
             "MonoFont");
    if (r.total <= kMinCollect) pg.P().Line(pg.row + 2.25, kX0 + 152, pg.row + 2.25, kX0 + 160);
    if (Collectable(r)) {
      pg.Text(kX0 + 165, PayTypeLabel(r.payType), "SmallFont");
      if (r.payType == kGarrowline) {
        t.garrow.Add(r.total);
        t.garrowRows.push_back(&r);
      } else if (r.payType == EFTPAYTYPE_EFT) {
        t.wouldEft.Add(r.total);
      } else if (r.payType == EFTPAYTYPE_ACH) {
        t.wouldAch.Add(r.total);
      } else {
        t.wouldCard.Add(r.total);
      }
    } else if (r.total > kMinCollect && !missing) {
      res.skipped.push_back(UpperId(r.merchId) + " unknown pay type " + std::to_string(r.payType));
    }
    t.all.Add(r.total);
    t.fees += r.fees;
    t.prepaid += r.prepaid;
    t.tax += r.tax;
    pg.Advance(kRowPitch);
  }
  return t;
}

// The summary: the statements, then each method as its file holds it (or,
// with nothing written, what is collectable, marked so).
void DrawSummary(ReportPages& pg, const RowTotals& t, const CollectPlan& plan,
                 const std::vector<const BillReportRow*>& candidates, const BillRunInfo& run,
                 const BillCollectResult& res) {
  TableTotal(pg, "Billing Total", static_cast<size_t>(t.all.count),
             {Money(t.fees), "(" + Money(t.prepaid) + ")", Money(t.tax), "$ " + Money(t.all.sum)});
  pg.Advance(4);
  if (plan.ran) {
    const std::string& f = res.eftFileNum;
    if (plan.eft.count > 0)
      SummaryLine(pg, "EFT Total", "charges", plan.eft.count, plan.eft.sum, "EFT_" + f);
    if (plan.ach.count > 0)
      SummaryLine(pg, "ACH Total", "charges", plan.ach.count, plan.ach.sum, "ACH_" + f);
    if (plan.card.count > 0)
      SummaryLine(pg, "Credit Card Total", "charges/refunds", plan.card.count, plan.card.sum,
                  "CC_" + f);
  } else {
    const std::string mark =
        run.kind == BillRunInfo::Kind::Preview ? "PREVIEW - no file" : "no file written";
    Tally eft = t.wouldEft, ach = t.wouldAch, card = t.wouldCard;
    if (plan.collecting) {
      // The merchants collected before are shown on their own line below.
      eft = ach = card = Tally{};
      for (const BillReportRow* r : candidates) {
        if (plan.already.count(UpperId(r->merchId))) continue;
        (r->payType == EFTPAYTYPE_EFT   ? eft
         : r->payType == EFTPAYTYPE_ACH ? ach
                                        : card)
            .Add(r->total);
      }
    }
    if (eft.count > 0) SummaryLine(pg, "EFT Total", "charges", eft.count, eft.sum, mark);
    if (ach.count > 0) SummaryLine(pg, "ACH Total", "charges", ach.count, ach.sum, mark);
    if (card.count > 0)
      SummaryLine(pg, "Credit Card Total", "charges/refunds", card.count, card.sum, mark);
  }
  if (t.garrow.count > 0)
    SummaryLine(pg, "Garrowline Total", "invoices", t.garrow.count, t.garrow.sum);
  if (plan.alreadyTally.count > 0)
    SummaryLine(pg, "Collected Before", "merchants", plan.alreadyTally.count, plan.alreadyTally.sum,
                "not collected again");
  if (plan.refusedTally.count > 0)
    SummaryLine(pg, "Not Collected", "merchants", plan.refusedTally.count, plan.refusedTally.sum,
                "in no file: see the run log");
}

// The charge categories by description, and what no category holds.
void DrawCategories(ReportPages& pg, const BillTotals& totals, const Decimal& fees) {
  pg.row += 2;
  if (pg.row > kPageEnd) pg.Break();
  auto cats = totals.List;
  std::stable_sort(cats.begin(), cats.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Decimal catSum;
  for (const auto& [desc, amount] : cats) {
    pg.Text(kX0 + 33, desc, "RegFont");
    pg.Text(kX0 + 100, amount.Round(2).ToFixed(2), "RegFont", PrintAlign::Right);
    catSum += amount;
    pg.Advance(4);
  }
  const Decimal uncategorized = fees.Round(2) - catSum.Round(2);
  if (!uncategorized.IsZero()) {
    pg.Text(kX0 + 33, "UNCATEGORIZED CHARGES", "RegFont");
    pg.Text(kX0 + 100, uncategorized.ToFixed(2), "RegFont", PrintAlign::Right);
    pg.Advance(4);
  }
}

// The Garrowline page: its invoiced merchants and their total.
void DrawGarrowline(Printer& printer, const std::string& subtitle,
                    const std::vector<const BillReportRow*>& garrowRows) {
  if (garrowRows.empty()) return;
  const std::string gTitle = "Garrowline BILLING SUMMARY";
  ReportPages gp(printer, gTitle, subtitle);
  gp.NewPage(gTitle);
  gp.Head(19, false);
  gp.row = 30;
  gp.Text(kX0 + 10, "Merchant ID", "RegFont");
  gp.Text(kX0 + 33, "Name", "RegFont");
  gp.Text(kX0 + 100, "Fees", "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 120, "GST/HST", "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 140, "Withheld", "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 160, "Billable", "RegFont", PrintAlign::Right);
  gp.row = 36;
  Decimal gf, gt, gpre, gtot;
  for (const BillReportRow* r : garrowRows) {
    gp.Text(kX0 + 10, r->merchId, "MonoFont");
    gp.Text(kX0 + 33, UTF8LEFT(r->name, 30), "MonoFont");
    gp.Text(kX0 + 100, r->fees.Round(2).ToFixed(2), "MonoFont", PrintAlign::Right);
    gp.Text(kX0 + 120, r->tax.Round(2).ToFixed(2), "MonoFont", PrintAlign::Right);
    gp.Text(kX0 + 140, r->prepaid.Round(2).ToFixed(2), "MonoFont", PrintAlign::Right);
    gp.Text(kX0 + 160, r->total.Round(2).ToFixed(2), "MonoFont", PrintAlign::Right);
    gf += r->fees;
    gt += r->tax;
    gpre += r->prepaid;
    gtot += r->total;
    gp.Advance(4);
  }
  gp.row += 2;
  if (gp.row > kPageEnd) gp.Break();
  gp.Text(kX0 + 10, "Garrowline Total", "RegFont");
  gp.Text(kX0 + 41, "statements", "RegFont");
  gp.Text(kX0 + 40, std::to_string(garrowRows.size()), "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 100, Money(gf), "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 120, Money(gt), "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 140, "(" + Money(gpre) + ")", "RegFont", PrintAlign::Right);
  gp.Text(kX0 + 160, "$ " + Money(gtot), "RegFont", PrintAlign::Right);
}

// The merchants collected for the period before, in the log and told the
// operator: those whose files were confirmed, and those of a collection
// that was interrupted.
void TellCollectedBefore(const CollectPlan& plan, const BillRunInfo& run,
                         BillCollectResult& res) {
  if (plan.already.empty()) return;
  std::set<std::string> files, broken;
  int interrupted = 0;
  for (const auto& id : plan.already) {
    auto info = plan.alreadyInfo.find(id);
    const Collected c = info == plan.alreadyInfo.end() ? Collected{} : info->second;
    if (c.interrupted) {
      ++interrupted;
      res.skipped.push_back(id + " collection interrupted (file " + c.fileNum +
                            "): check by hand");
      if (!c.fileNum.empty()) broken.insert(c.fileNum);
    } else {
      res.skipped.push_back(id + " already collected (file " + c.fileNum + ")");
      if (!c.fileNum.empty()) files.insert(c.fileNum);
    }
  }
  auto list = [](const std::set<std::string>& set) {
    std::string out;
    for (const auto& f : set) out += (out.empty() ? "" : ", ") + f;
    return out;
  };
  std::string text;
  const int before = int(plan.already.size()) - interrupted;
  if (before > 0) {
    text = std::to_string(before) + " merchants of " + run.caption +
           " were collected before (EFT file " + list(files) + ") and are not collected again.";
    BILLSTATUSREPORT(text);
  }
  if (interrupted > 0) {
    // A run stopped between recording its merchants and finishing its
    // files: they may or may not be in a file of that number.
    const std::string more =
        std::to_string(interrupted) + " merchants of " + run.caption +
        " are recorded for a collection that was interrupted (EFT file " + list(broken) +
        "); they are not collected again: check that number's bank and card files.";
    BILLSTATUSREPORT(more);
    text += (text.empty() ? "" : kCRLF) + more;
  }
  OPERATOR().Message(MsgKind::Info, kCollectTitle,
                     text + kCRLF +
                         (run.kind == BillRunInfo::Kind::Previous
                              ? "The change report lists the differences to settle by hand."
                              : std::string("Their statements are not collected twice.")));
}

// The run log: what was collected, and who was not.
void LogCollection(const CollectPlan& plan, const BillRunInfo& run, BillCollectResult& res) {
  if (plan.ran) {
    BILLSTATUSREPORT("Collection files, EFT file number " + res.eftFileNum + ": " +
                     std::to_string(res.bankItems) + " bank debit items $" + Money(res.bankTotal) +
                     ", " + std::to_string(res.cardEntries) + " card entries $" +
                     Money(res.cardTotal));
    for (const std::string& f : res.files) BILLSTATUSREPORT("  " + f);
  } else if (run.kind == BillRunInfo::Kind::Preview) {
    BILLSTATUSREPORT("Preview: statements are neither stored nor collected");
  } else if (res.ok && !plan.collecting) {
    BILLSTATUSREPORT("Statements not stored: no collection files written");
  }
  for (const auto& [id, why] : plan.refused) {
    res.skipped.push_back(id + " not collected: " + why);
    BILLSTATUSREPORT(id + " not collected: " + why);
  }
  TellCollectedBefore(plan, run, res);
}

}  // namespace

BillCollectResult PRINTBILLING(const std::vector<BillReportRow>& rows, const BillTotals& totals,
                               const BillRunInfo& run) {
  const std::string subtitle = "MONTHLY SUMMARY - " + run.caption;
  std::string perr;
  std::unique_ptr<Printer> printer = StartReportPrinter("Billing Report " + run.caption, &perr);
  if (!printer) return ReportRefused(run, perr);

  // What is collectable; who of them was collected for this period before.
  BillCollectResult res;
  CollectPlan plan;
  plan.collecting =
      run.update && !run.selected &&
      (run.kind == BillRunInfo::Kind::Current || run.kind == BillRunInfo::Kind::Previous);
  const std::vector<const BillReportRow*> candidates = CollectCandidates(rows);
  if (plan.collecting && !candidates.empty()) Collect(candidates, run, subtitle, plan, res);

  ReportPages pg(*printer, "BILLING REPORT", subtitle);
  TableHead(pg, {"Fees", "PrePaid", "GST/HST", "Billable"});
  const RowTotals t = DrawRows(pg, rows, res);
  DrawSummary(pg, t, plan, candidates, run, res);
  DrawCategories(pg, totals, t.fees);
  DrawGarrowline(*printer, subtitle, t.garrowRows);
  printer->EndPage();
  if (!printer->EndDoc())
    BILLSTATUSREPORT("The billing report could not be printed: " + printer->ErrorText());

  LogCollection(plan, run, res);
  OPERATOR().Status("");
  return res;
}

// ---- The change report -----------------------------------------------------------------

void BILLCHANGEREPORT(const std::vector<BillDiffRow>& diffs, const BillRunInfo& run) {
  const std::string title = "BILLING CHANGE REPORT";
  const std::string subtitle = "MONTHLY SUMMARY - " + run.caption;
  std::string perr;
  std::unique_ptr<Printer> printer = StartReportPrinter("Billing Change Report", &perr);
  if (!printer) {
    BILLSTATUSREPORT("The change report cannot be printed: " + perr);
    OPERATOR().Message(MsgKind::Stop, "Billing Change Report",
                       "The change report cannot be printed: " + perr);
    return;
  }

  // The merchants' names, a few statements for the whole list.
  std::map<std::string, std::string> names;
  Array ids;
  ids.reserve(diffs.size());
  for (const BillDiffRow& d : diffs) ids.emplace_back(UpperId(d.merchId));
  for (const Array& part : SQLINPARTS(ids, 500)) {
    const Array rows =
        SQLGETLIST("SELECT MerchID, Name FROM merchant WHERE MerchID IN %1", Value(part));
    for (const Value& r : rows)
      if (r.IsArray() && r.Arr().size() >= 2)
        names[UpperId(NOTNIL(r.Arr()[0]))] = NOTNIL(r.Arr()[1]);
  }

  ReportPages pg(*printer, title, subtitle);
  TableHead(pg, {"Fees", "GST/HST", "Withheld", "Billable"});
  Decimal f, t, p, tot;
  for (const BillDiffRow& d : diffs) {
    TableRow(
        pg, d.merchId, UTF8LEFT(names[UpperId(d.merchId)], 30),
        {MoneyOrBlank(d.fees), MoneyOrBlank(d.tax), MoneyOrBlank(d.prepaid), MoneyOrBlank(d.total)},
        "MonoFont");
    if (d.isNew) pg.Text(kX0 + 165, "ADDED", "SmallFont");
    f += d.fees;
    t += d.tax;
    p += d.prepaid;
    tot += d.total;
    pg.Advance(kRowPitch);
  }
  TableTotal(pg, "Changed Totals", diffs.size(), {Money(f), Money(t), Money(p), "$ " + Money(tot)});
  printer->EndPage();
  if (!printer->EndDoc())
    BILLSTATUSREPORT("The change report could not be printed: " + printer->ErrorText());
}

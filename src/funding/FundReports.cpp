/*
 * Builds the provider-side funding reports from the funding ledger table and prints them.
 * FundingFile::New reads every row of one FileName, keeps the FUND row's code, date and source,
 * and sums the other merchant rows per merchant and in total. PrintHeader and PrintReport lay that
 * out in millimetre rows and return the height they used, which the caller adds to its row. The
 * deposit summary collects the distinct FUND files of a period and prints one line per file, then
 * a totals line from a FundingFile that only accumulates. The deposit detail prints one file with
 * its merchant lines, and the reserve report joins each active merchant's last settlement,
 * unsettled net and recent gateway captures.
 */
#include "funding/FundReports.h"

#include <map>
#include <memory>
#include <set>

#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/SQLFunc.h"
#include "funding/FundPayout.h"
#include "funding/FundRow.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/MainMenu.h"
#include "shell/Selection.h"
#include "shell/Settings.h"

namespace {

const char* const kCRLF = "\r\n";
// Lowest row, in mm, at which a line may start before a new page begins; both the detail's
// merchant lines and the summary's file lines test against it.
constexpr double kPageEnd = 260;

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// Money as fixed text with two decimals, used for every amount column except the deducted ones
// (STRDEDUCTED) and the merchant sums (STRC).
std::string Amt(const Decimal& d) {
  return d.ToFixed(2);
}

// A period text of the pickers (8 or 14 characters) as an SQL date-time.
std::string SqlPeriod(const Value& v) {
  // Date values become their 8-character text first, so both kinds reach DTTOSQL as text; text
  // periods are trimmed of surrounding blanks.
  if (v.IsDate()) return DTTOSQL(v.DateValue().Text8());
  return DTTOSQL(ALLTRIM(v.Text()));
}

// The funding print on the default printer, set up; nullptr (and the
// operator told) when printing cannot start.
std::unique_ptr<Printer> StartPrint(const std::string& docName, bool preview) {
  // Each failure (no printer object, printer not selected, document not started) falls through to
  // the same stop message, and the unique_ptr releases a half-set-up printer.
  std::unique_ptr<Printer> p = NEWPRINTER();
  if (p && p->SelectPrinter("DEFAULT")) {
    p->SetPreview(preview);
    FUNDPRINTSETUP(*p);
    if (p->StartDoc(docName)) return p;
  }
  OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
  return nullptr;
}

// Columns of the file line: right edges of the numbers, 19 to 20 mm apart so
// that the two-line heads ("Deducted" is 16 mm in bold) keep a gap between
// them and an amount of six figures fits.
constexpr double kColDate = 8, kColSource = 28, kColCode = 46;
constexpr double kColNum = 90, kColValue = 110, kColFees = 129, kColHst = 148, kColDeposit = 168,
                 kColPaid = 188, kColGross = 208;
// Merchant lines of the detailed report; the name ends clear of the count.
constexpr double kColMerch = 12, kColName = 30, kNameWidth = kColNum - 10 - kColName;

}  // namespace

// ---- FundingFile ----------------------------------------------------------------------

FundingFile FundingFile::New(const Value& fileName) {
  FundingFile f;
  // A non-text name returns a default object with Error false and no rows, so a caller that checks
  // only Error sees an empty file.
  if (!fileName.IsText()) return f;
  f.FileName = fileName.Text();
  const Array rows = SQLGETHASHLIST(
      "SELECT TranType, MerchID, DateTime, Amount, Fees, Total, SourceFee, SourceHST, RefNum, "
      "Source FROM funding WHERE FileName=%1 ORDER BY DateTime, id",
      f.FileName);
  // Error is set only here, when the file has no rows at all; a file with only FUND, SETT or FEES
  // rows loads without error and with zero totals.
  if (rows.empty()) {
    f.Error = true;
    f.ErrorDesc = "There is no data for file : " + f.FileName;
    return f;
  }
  // The merchants' names come from the cache, filled for all of them at once.
  std::vector<std::string> merchIds;
  // Non-map rows are skipped here and in the loop below.
  for (const Value& v : rows)
    if (v.IsMap()) merchIds.push_back(ALLTRIM(FUNDROWTEXT(v.Map(), "MerchID")));
  MERCHCACHELOAD(merchIds);
  // Maps a merchant to its slot in MerchList, so merchants keep the order of their first row
  // (DateTime, then id) rather than sorted order.
  std::map<std::string, size_t> index;
  for (const Value& v : rows) {
    if (!v.IsMap()) continue;
    const ValueMap& r = v.Map();
    const std::string type = FUNDROWTEXT(r, "TranType");
    // If several FUND rows share the file name, the last in DateTime order wins; the FUND row
    // itself is never summed.
    if (type == "FUND") {
      f.FileCode = FUNDROWTEXT(r, "RefNum");
      f.FileDate = FUNDROWTEXT(r, "DateTime");
      f.FileSource = FUNDROWTEXT(r, "Source");
    }
    const std::string merch = ALLTRIM(FUNDROWTEXT(r, "MerchID"));
    // SETT, FEES and rows without a merchant count toward no total, not even NumTran or
    // FirstTran/LastTran.
    if (type == "FUND" || type == "SETT" || type == "FEES" || merch.empty()) continue;
    auto it = index.find(merch);
    if (it == index.end()) {
      it = index.emplace(merch, f.MerchList.size()).first;
      f.MerchList.push_back({merch, {}, {}, {}, 0, MERCHNAME(merch)});
    }
    FundFileMerch& m = f.MerchList[it->second];
    const Decimal amount = FUNDROWNUMBER(r, "Amount"), fees = FUNDROWNUMBER(r, "Fees"),
                  total = FUNDROWNUMBER(r, "Total");
    m.amount += amount;
    m.fees += fees;
    m.total += total;
    ++m.count;
    // MerchAmt and Amount sum the same rows, so they are equal here; Fees and HST take the
    // provider's SourceFee and SourceHST, while MerchFee takes the merchant's Fees.
    f.MerchAmt += amount;
    f.MerchFee += fees;
    f.MerchTot += total;
    ++f.MerchNum;
    f.Amount += amount;
    f.Fees += FUNDROWNUMBER(r, "SourceFee");
    f.HST += FUNDROWNUMBER(r, "SourceHST");
    ++f.NumTran;
    const std::string dt = FUNDROWTEXT(r, "DateTime");
    // DateTime is compared as text, which orders correctly for the fixed "YYYY-MM-DD hh:mm:ss"
    // form.
    if (f.FirstTran.empty() || dt < f.FirstTran) f.FirstTran = dt;
    if (f.LastTran.empty() || dt > f.LastTran) f.LastTran = dt;
  }
  // Deposit total: Amount 1000.00, SourceFee 25.00 and SourceHST 3.25 give 971.75.
  f.Total = f.Amount - f.Fees - f.HST;
  // Without a FUND row the file is dated by its earliest merchant row and coded by its name.
  if (f.FileDate.empty()) f.FileDate = f.FirstTran;
  if (f.FileCode.empty()) f.FileCode = f.FileName;
  return f;
}

double FundingFile::PrintHeader(Printer& p, double row, bool detailed) const {
  const char* const heads[2][7] = {
      {"Number", "Total", "Fees", "HST", "Deposit", "Paid to", "Gross"},
      {"Transactions", "Value", "Deducted", "Deducted", "Total", "Merchants", "Revenue"}};
  const double cols[7] = {kColNum, kColValue, kColFees, kColHst, kColDeposit, kColPaid, kColGross};
  // Without the merchant heads below them the heads stand a millimetre
  // higher, clear of the first file line.
  const double top = detailed ? row : row - 1;
  // Date, Source and RefCode sit on the second head line, level with "Transactions", "Value" and
  // the rest.
  p.Text(top + 3.5, kColDate, "Date", "BoldFont");
  p.Text(top + 3.5, kColSource, "Source", "BoldFont");
  p.Text(top + 3.5, kColCode, "RefCode", "BoldFont");
  for (int l = 0; l < 2; ++l)
    for (int c = 0; c < 7; ++c)
      p.Text(top + l * 3.5, cols[c], heads[l][c], "BoldFont", PrintAlign::Right);
  // The caller adds this height to its row, so the file line starts 7 mm below, or 15 mm when the
  // italic merchant heads at row+7.5 and row+11 are printed.
  if (!detailed) return 7;
  p.Text(row + 11, kColMerch, "MerchID", "ItalFont");
  p.Text(row + 11, kColName, "DBA Name", "ItalFont");
  const char* const sub[2][4] = {{"Number", "Total", "Fees", "Net"},
                                 {"Transactions", "Value", "Withheld", "Total"}};
  // The merchant sub-heads reuse the file columns; the fourth, under HST, holds each merchant's
  // net Total.
  const double subCols[4] = {kColNum, kColValue, kColFees, kColHst};
  for (int l = 0; l < 2; ++l)
    for (int c = 0; c < 4; ++c)
      p.Text(row + 7.5 + l * 3.5, subCols[c], sub[l][c], "ItalFont", PrintAlign::Right);
  return 15;
}

double FundingFile::PrintReport(Printer& p, double row, bool detailed) const {
  const double start = row;
  p.Text(row, kColDate, FileDate.substr(0, 10), "RegFont");
  p.Text(row, kColSource, FileSource, "RegFont");
  p.Text(row, kColCode, FileCode, "SmallFont");
  p.Text(row, kColNum, std::to_string(NumTran), "RegFont", PrintAlign::Right);
  p.Text(row, kColValue, Amt(Amount), "RegFont", PrintAlign::Right);
  p.Text(row, kColFees, STRDEDUCTED(Fees), "RegFont", PrintAlign::Right);
  p.Text(row, kColHst, STRDEDUCTED(HST), "RegFont", PrintAlign::Right);
  p.Text(row, kColDeposit, Amt(Total), "RegFont", PrintAlign::Right);
  // Paid to Merchants shows MerchTot negated and Gross is what stays: with Total 971.75 and
  // MerchTot 900.00 these print -900.00 and 71.75.
  p.Text(row, kColPaid, Amt(-MerchTot), "RegFont", PrintAlign::Right);
  p.Text(row, kColGross, Amt(Total - MerchTot), "RegFont", PrintAlign::Right);
  row += 5;
  // In the summary each file line takes 5 mm.
  if (!detailed) return row - start;
  // The detailed summary line of the merchant sums sits 5 mm below the file line; each merchant
  // line then goes 3 mm further, with row advanced before it prints.
  p.Text(row, kColName, std::to_string(MerchNum) + " merchants", "ItalFont");
  p.Text(row, kColValue, STRC(MerchAmt), "ItalFont", PrintAlign::Right);
  p.Text(row, kColFees, STRC(MerchFee), "ItalFont", PrintAlign::Right);
  p.Text(row, kColHst, STRC(MerchTot), "ItalFont", PrintAlign::Right);
  row += 2;
  for (const FundFileMerch& m : MerchList) {
    // A merchant line that would pass kPageEnd goes to a new page headed only by its page number;
    // the column heads are not repeated.
    if (row + 3 > kPageEnd) {
      p.EndPage();
      p.StartPage();
      p.Text(8, 108, "Page " + std::to_string(p.PageNumber()), "SmallFont", PrintAlign::Center);
      row = 15;
    }
    row += 3;
    p.Text(row, kColMerch, m.merchId, "SmallFont");
    p.Text(row, kColName, p.FitText(m.name, "SmallFont", kNameWidth), "SmallFont");
    p.Text(row, kColNum, std::to_string(m.count), "SmallFont", PrintAlign::Right);
    p.Text(row, kColValue, Amt(m.amount), "SmallFont", PrintAlign::Right);
    p.Text(row, kColFees, Amt(m.fees), "SmallFont", PrintAlign::Right);
    p.Text(row, kColHst, Amt(m.total), "SmallFont", PrintAlign::Right);
  }
  return row - start;
}

// ---- Periods ------------------------------------------------------------------------------

FundRepPeriod FUNDREPWEEK(const Date& today, bool weekEndsSunday) {
  // Sunday is 1, so a Wednesday gives 4. For weeks ending Sunday, start = today-10 (the Sunday
  // before last week's Monday) and end = today-2 (this Monday), and the caption runs start+1 to
  // end-1, Monday to Sunday. Otherwise dow is 3, start = today-9 (a Monday), end = today-1
  // (Tuesday), and the caption runs Tuesday to Monday.
  int dow = today.DayOfWeek();  // 1 = Sunday
  if (!weekEndsSunday) dow -= 1;
  const Date start = today.AddDays(-dow - 6);
  const Date end = today.AddDays(-dow + 2);
  FundRepPeriod r;
  // With the exclusive comparisons the window runs from after 00:00:01 on the start day to before
  // 00:00:01 on the end day, so the caption's days lie fully inside.
  r.start = start.Text8() + "000001";
  r.end = end.Text8() + "000001";
  r.caption = std::string(weekEndsSunday ? "Monday " : "Tuesday ") + start.AddDays(1).Display() +
              (weekEndsSunday ? " to Sunday " : " to Monday ") + end.AddDays(-1).Display();
  return r;
}

// ---- Reserve report -------------------------------------------------------------------------

std::vector<FundReserveRow> FUNDRESERVEROWS() {
  // Gateway captures of the last two weeks, by reporting merchant.
  std::map<std::string, Decimal> captured;
  // The gateway database name is quoted as an identifier before it is spliced into the SQL; the
  // date bound goes in as a parameter.
  const std::string gw = SQLQUOTEIDENT(GATEWAYDB);
  for (const Value& v :
       SQLGETLIST("SELECT i.ReportingMerchID, COUNT(*), SUM(c.Amount) FROM " + gw +
                      ".TermCap c JOIN " + gw +
                      ".TermInfo i ON i.TerminalID = c.TerminalID WHERE c.DateTime >= %1 "
                      "GROUP BY i.ReportingMerchID",
                  DTTOSQL(DTADDDAYS(DTNOW(), Decimal(-14))))) {
    // The capture count in column 1 is not kept, only the summed amount, which is parsed from text
    // when it does not come back as a number.
    if (!v.IsArray() || v.Arr().size() < 3) continue;
    const Array& a = v.Arr();
    captured[ALLTRIM(XTOC(a[0]))] =
        a[2].IsNumber() ? a[2].Number() : Decimal::FromText(a[2].Text());
  }
  // The last settlement and the unsettled net of every merchant, two reads.
  // Undeposited is the net (Amount less the fees withheld) of the rows no
  // payout has taken: the reserve it is added to is a settlement's Balance,
  // which is a net balance, and a row adds its net to what the merchant is
  // owed. The gross amount would overstate "Balance" by the fees the
  // provider keeps.
  std::map<std::string, std::pair<Decimal, std::string>> settled;
  // The inner query takes the highest id among each merchant's SETT rows, so "last" means last
  // inserted, not latest DateTime.
  for (const Value& v : SQLGETLIST(
           "SELECT f.MerchID, f.Balance, f.DateTime FROM funding f JOIN (SELECT MerchID, "
           "MAX(id) AS id FROM funding WHERE TranType='SETT' AND MerchID<>'' GROUP BY MerchID) l "
           "ON l.id = f.id")) {
    if (!v.IsArray() || v.Arr().size() < 3) continue;
    const Array& a = v.Arr();
    settled[ALLTRIM(XTOC(a[0]))] = {a[1].Number(), XTOC(a[2])};
  }
  std::map<std::string, Decimal> open;
  for (const Value& v :
       SQLGETLIST("SELECT MerchID, SUM(IFNULL(Amount,0) - IFNULL(Fees,0)) FROM funding WHERE "
                  "MerchID<>'' AND TranType<>'SETT' AND (SettNum='' OR SettNum IS NULL) GROUP BY "
                  "MerchID")) {
    if (!v.IsArray() || v.Arr().size() < 2) continue;
    const Array& a = v.Arr();
    open[ALLTRIM(XTOC(a[0]))] = a[1].IsNumber() ? a[1].Number() : Decimal::FromText(a[1].Text());
  }

  std::vector<std::string> ids;
  for (const Value& v :
       SQLGETLIST("SELECT DISTINCT MerchID FROM funding WHERE MerchID<>'' ORDER BY MerchID"))
    ids.push_back(ALLTRIM(XTOC(v)));
  MERCHCACHELOAD(ids);  // status and name of every merchant, in one read

  std::vector<FundReserveRow> out;
  for (const std::string& id : ids) {
    // Merchants whose cached status is not "A" are dropped; a merchant with gateway captures but
    // no funding row never appears, as ids come only from funding.
    if (id.empty() || MERCHSTATUS(id) != "A") continue;
    FundReserveRow r;
    r.merchId = id;
    r.name = MERCHNAME(id);
    const auto s = settled.find(id);
    r.reserve = s == settled.end() ? Decimal(0) : s->second.first;
    // A merchant never settled gets reserve 0 and this fixed text as its last deposit.
    r.lastDeposit = s == settled.end() ? std::string("2016-01-01 00:00:01") : s->second.second;
    const auto o = open.find(id);
    r.undeposited = o == open.end() ? Decimal(0) : o->second;
    r.balance = r.reserve + r.undeposited;
    const auto c = captured.find(id);
    r.unsettled = c == captured.end() ? Decimal(0) : c->second;
    // Only balance and unsettled decide: reserve 50.00 with undeposited -50.00 and no captures
    // gives balance 0, and the merchant is left out.
    if (r.balance.IsZero() && r.unsettled.IsZero()) continue;
    out.push_back(std::move(r));
  }
  return out;
}

void FUNDREPRESERVE() {
  OPERATOR().Status("Preparing Reserve/Unsettled Report");
  const std::vector<FundReserveRow> rows = FUNDRESERVEROWS();
  // The status line is cleared before any message or print, whether rows were found or not.
  OPERATOR().Status("");
  if (rows.empty()) {
    OPERATOR().Message(MsgKind::Info, "Funding Reserve Report",
                       "There are no merchants with a reserve balance");
    return;
  }
  if (PRINTSTARTREPORT("Reserve and Undeposited Funds Report", "as of " + DTTOSQL(DTNOW())) < 0) {
    OPERATOR().Message(MsgKind::Stop, "Start Print Job", "Print system error");
    return;
  }
  // The column definitions are added after the report starts and before PRINTHEADERS prints them.
  PRINTADDCOLDEF("MerchID", 15, "L");
  PRINTADDCOLDEF("Name", 45, "L", "SmallFont");
  PRINTADDCOLDEF("Reserve", 20, "R", "", 2, false);
  PRINTADDCOLDEF("Undeposited", 20, "R", "", 2, false);
  PRINTADDCOLDEF("Balance", 20, "R", "", 2, false);
  PRINTADDCOLDEF("Unsettled", 20, "R", "", 2, false);
  PRINTADDCOLDEF("Last Deposit", 20, "L");
  PRINTHEADERS();
  // Running sums of the printed rows for the closing totals line, whose count is the number of
  // merchants listed.
  Decimal reserve, undeposited, balance, unsettled;
  for (const FundReserveRow& r : rows) {
    PRINTDATAROW({Value(r.merchId), Value(r.name), Value(r.reserve), Value(r.undeposited),
                  Value(r.balance), Value(r.unsettled), Value(r.lastDeposit)});
    reserve += r.reserve;
    undeposited += r.undeposited;
    balance += r.balance;
    unsettled += r.unsettled;
  }
  PRINTEMPTYROW();
  PRINTDATAROW({Value("Totals for " + std::to_string(rows.size()) + " merchants"), Value(""),
                Value(reserve), Value(undeposited), Value(balance), Value(unsettled), Value("")},
               true);
  PRINTENDREPORT();
}

// ---- Deposit summary and detail
// ------------------------------------------------------------------

void FUNDREPDEPOSITSUMMARY(int mode) {
  Value start, end;
  std::string caption;
  // Modes 0 and 4 compute a week from the FundWeekSunday setting; 4 shifts today a week ahead, so
  // its "last week" is the current week.
  if (mode == 0 || mode == 4) {
    const bool sunday = SETTLOAD("FundWeekSunday", Value(false)).Logical();
    const FundRepPeriod w = FUNDREPWEEK(mode == 4 ? Today().AddDays(7) : Today(), sunday);
    start = Value(w.start);
    end = Value(w.end);
    caption = w.caption;
  } else {
    ReportPeriod period;
    if (mode == 3)
      period = SELECTRANGE("Funding Deposit Summary");
    else if (mode == 1)
      period = SELECTMONTH("Select the Month to Report", true);
    else
      period = SELECTMONTH();
    // A period with fewer than three entries (start, end, caption) ends the report without a
    // message.
    if (period.size() < 3) return;
    start = period[0];
    end = period[1];
    caption = XTOC(period[2]);
  }
  const Array names = SQLGETLIST(
      "SELECT FileName FROM funding WHERE TranType='FUND' AND DateTime > %1 AND DateTime < %2 "
      "ORDER BY DateTime, id",
      SqlPeriod(start), SqlPeriod(end));
  std::vector<std::string> files;
  std::set<std::string> seen;
  // Names are right-trimmed before the duplicate check, and a file with several FUND rows in the
  // period is listed once, at its first.
  for (const Value& v : names) {
    const std::string n = RTRIM(XTOC(v));
    if (seen.insert(n).second) files.push_back(n);
  }
  if (files.empty()) {
    OPERATOR().Message(MsgKind::Info, "Bank Deposit Reconcilation",
                       "There are no deposits in the time period" + std::string(kCRLF) + caption);
    return;
  }
  auto printer = StartPrint("Funding Deposit Summary", true);
  if (!printer) return;
  Printer& p = *printer;
  p.Text(10, 108, "FUNDING DEPOSIT SUMMARY", "TitleFont", PrintAlign::Center);
  p.Text(17, 108, caption, "ItalFont", PrintAlign::Center);
  // Rows are millimetres from the page top: title at 10, caption at 17, heads from 24.
  double row = 24;
  // totals is never loaded; it only accumulates the fields the file line shows, and its FileDate
  // and FileCode stay empty, so those columns print blank.
  FundingFile totals;
  totals.FileSource = "Overall Totals";
  row += totals.PrintHeader(p, row, false);
  for (size_t i = 0; i < files.size(); ++i) {
    OPERATOR().Status("Collecting Deposit Details " + std::to_string(i + 1) + " of " +
                      std::to_string(files.size()));
    const FundingFile f = FundingFile::New(Value(files[i]));
    // Overflow is checked before each file line, and a new page starts at 15 without heads or a
    // page number.
    if (row > kPageEnd) {
      p.EndPage();
      p.StartPage();
      row = 15;
    }
    row += f.PrintReport(p, row, false);
    totals.NumTran += f.NumTran;
    totals.Amount += f.Amount;
    totals.Fees += f.Fees;
    totals.HST += f.HST;
    // Summing each file's Total equals Amount - Fees - HST of the sums, so Deposit and Gross on
    // the totals line agree with the other columns.
    totals.Total += f.Total;
    totals.MerchTot += f.MerchTot;
  }
  OPERATOR().Status("");
  // The rule sits 1 mm above the next row, from Date to Gross, and the totals line follows 1 mm
  // lower.
  p.Line(row - 1, kColDate, row - 1, kColGross);
  row += 1;
  totals.PrintReport(p, row, false);
  p.EndDoc();
}

std::string FRGETFILENAME(const std::string& start, const std::string& end) {
  const Array rows = SQLGETHASHLIST(
      "SELECT FileName, DateTime, Total, RefNum, Source FROM funding WHERE TranType='FUND' AND "
      "DateTime > %1 AND DateTime < %2 ORDER BY DateTime DESC, id DESC",
      SqlPeriod(Value(start)), SqlPeriod(Value(end)));
  if (rows.empty()) {
    OPERATOR().Message(
        MsgKind::Info, "List Funding Files",
        "No funding files for these dates:" + std::string(kCRLF) + start + " - " + end);
    return "";
  }
  std::vector<std::string> lines, names;
  for (const Value& v : rows) {
    const ValueMap& r = v.Map();
    const std::string dt = FUNDROWTEXT(r, "DateTime");  // "YYYY-MM-DD hh:mm:ss"
    // Characters 5 to 9 are the month and day; a shorter text is shown whole.
    const std::string mmdd = dt.size() >= 10 ? dt.substr(5, 5) : dt;
    lines.push_back(mmdd + " $" + Amt(FUNDROWNUMBER(r, "Total")) + " " + FUNDROWTEXT(r, "RefNum") +
                    " " + FUNDROWTEXT(r, "Source"));
    names.push_back(FUNDROWTEXT(r, "FileName"));
  }
  const int choice = GETSEL(lines, "Select Funding File");
  // GETSEL's choice is 1-based; any value outside 1..count gives "".
  if (choice < 1 || choice > int(names.size())) return "";
  return names[size_t(choice - 1)];
}

void FUNDREPDEPOSITDETAIL(int mode, const std::string& fileNameIn) {
  std::string name = ALLTRIM(fileNameIn);
  if (name.empty()) {
    // Only a blank name asks the operator; in mode 0 a cancelled input ends the report.
    if (mode == 0) {
      const auto typed = OPERATOR().Input("Deposit Detail Report", "File Name", "");
      if (!typed) return;
      name = ALLTRIM(*typed);
    } else {
      std::string start, end;
      if (mode == 1) {
        // Mode 1 looks at the last 30 days up to tomorrow, so today's files are included.
        start = Today().AddDays(-30).Text8();
        end = Today().AddDays(1).Text8();
      } else {
        const ReportPeriod period =
            mode == 3 ? SELECTRANGE("Find Deposit Files") : SELECTMONTH("Find Deposit Files");
        if (period.size() < 3) return;
        start = XTOC(period[0]);
        end = XTOC(period[1]);
      }
      name = FRGETFILENAME(start, end);
    }
    if (name.empty()) return;
  }
  const FundingFile f = FundingFile::New(Value(name));
  if (f.Error) {
    OPERATOR().Message(MsgKind::Stop, "Deposit Detail Report", f.ErrorDesc);
    return;
  }
  // Preview is shown only when the name was chosen here; a name given by the caller prints
  // straight away.
  auto printer = StartPrint("Funding Deposit Detail", fileNameIn.empty());
  if (!printer) return;
  Printer& p = *printer;
  p.Text(10, 108, "FUNDING DEPOSIT DETAIL", "TitleFont", PrintAlign::Center);
  p.Text(17, 108, "FileName: " + name, "ItalFont", PrintAlign::Center);
  double row = 24;
  row += f.PrintHeader(p, row, true);
  // Merchant lines may start new pages inside PrintReport; its returned height is not needed, as
  // nothing follows.
  f.PrintReport(p, row, true);
  p.EndDoc();
}

void FUNDREPORTSINSTALL() {
  // Each mode gets its own menu key with the number in the text, such as
  // "FUNDREPDEPOSITSUMMARY(4)", and the lambda captures the mode by value.
  for (int mode : {0, 1, 2, 3, 4}) {
    MENUREGISTER("FUNDREPDEPOSITSUMMARY(" + std::to_string(mode) + ")",
                 [mode] { FUNDREPDEPOSITSUMMARY(mode); });
  }
  for (int mode : {0, 1, 2, 3}) {
    // Detail entries use the default empty file name, so they always ask the operator for a file.
    MENUREGISTER("FUNDREPDEPOSITDETAIL(" + std::to_string(mode) + ")",
                 [mode] { FUNDREPDEPOSITDETAIL(mode); });
  }
  MENUREGISTER("FUNDREPRESERVE", [] { FUNDREPRESERVE(); });
}

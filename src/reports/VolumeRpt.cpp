/*
 * Collects a period's card sales per merchant and brand from the transaction table, attaches each
 * brand's acquirer and processor from the merchant's processing record, sums those into acquirer
 * and processor tallies, and prints one of two reports. VOLUMECALC runs VOLUMESQL, folds the
 * grouped rows into VolData through GetMerch, then reads the processing records and fills the
 * tallies; FinalCalc must come last, since it sorts every list and rebuilds the merchant index.
 * The draw functions only read the finished VolData. VOLMERCHMANY and VOLMERCHANNUAL are a
 * separate path: sales since one year or month ago, refunds left out, keyed by RPTKEY.
 */
#include "reports/VolumeRpt.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "reports/RptCommon.h"
#include "shell/Selection.h"

namespace {

constexpr const char* kVolQueryFile = "VolQuery.txt";

// Brands of the merchant's processing record (MERCHPROCINFO's order) that
// carry an acquirer and a processor, with the volume brand each feeds.
struct ProcBrand {
  // The brand's three entries in the MERCHPROCINFO array start at infoIndex * 3: a value that is
  // blank when the brand is not set up, then the acquirer id, then the processor id. For debit (5)
  // these are entries 15, 16 and 17.
  int infoIndex;  // 0 Visa, 1 Mastercard, 2 Amex, 3 Discover, 4 JCB, 5 debit
  VolBrand brand;
};
// Discover, JCB and Other are not listed, so their volume never reaches the acquirer and processor
// tallies, and Other never gets an acquirer / processor text.
constexpr ProcBrand kProcBrands[] = {
    {0, VolBrand::Visa}, {1, VolBrand::MC}, {2, VolBrand::Amex}, {5, VolBrand::Debit}};

void WriteQuery(const std::string& text) {
  MEMOWRIT(PROGRAMPATH(kVolQueryFile), text);
}

// One grouped row of the period's transactions: a merchant's brand, its
// amount with refunds subtracted and its count.
struct GroupRow {
  std::string merchId;
  int brand = int(VolBrand::Other);
  Decimal amount;
  int64_t count = 0;
};

// Columns as both statements select them: ID, brand number, amount, count. A brand number outside
// 0..4 leaves the default, Other.
GroupRow ReadGroup(const TMySQLRowView& r) {
  GroupRow g;
  g.merchId = ALLTRIM(r.Text(0));
  const int64_t b = Decimal::FromText(r.Text(1)).ToInt64();
  if (b >= 0 && b < kVolBrands) g.brand = int(b);
  g.amount = Decimal::FromText(r.Text(2));
  g.count = Decimal::FromText(r.Text(3)).ToInt64();
  return g;
}

// Adds rather than assigns, so several rows that map to the same merchant entry and brand
// accumulate.
void AddRow(VolMerch& m, const GroupRow& r) {
  VolBrandRef b = m.Brand(VolBrand(r.brand));
  b.Num += r.count;
  b.Amt += r.amount;
}

// Now less one year or one month, as a statement value.
std::string SinceNow(bool lastMonth) {
  // DTNOW is read as 14 digits: the date in the first 8, then hours, minutes and seconds, which
  // are kept as they are on the shifted date.
  const std::string dt = DTNOW();
  const Date since = Date::FromText8(dt.substr(0, 8)).AddMonths(lastMonth ? -1 : -12);
  return since.Sql() + " " + dt.substr(8, 2) + ":" + dt.substr(10, 2) + ":" + dt.substr(12, 2);
}

}  // namespace

// ---- Brands and merchants ----

VolBrand VOLBRAND(std::string_view cardType) {
  // Must match VOLBRANDSQL, which applies the same mapping on the server.
  const std::string t = RPTKEY(cardType);
  if (t == "VISA") return VolBrand::Visa;
  if (t == "MCRD") return VolBrand::MC;
  if (t == "AMEX") return VolBrand::Amex;
  if (t == "DEBIT") return VolBrand::Debit;
  return VolBrand::Other;
}

std::string VOLBRANDSQL(const std::string& column) {
  // Emits the enum numbers themselves, so ReadGroup can cast column 1 straight back; for example
  // 'MCRD' becomes 1 and any unlisted type becomes 3 (Other).
  return "CASE UPPER(TRIM(" + column + ")) WHEN 'VISA' THEN " + std::to_string(int(VolBrand::Visa)) +
         " WHEN 'MCRD' THEN " + std::to_string(int(VolBrand::MC)) + " WHEN 'AMEX' THEN " +
         std::to_string(int(VolBrand::Amex)) + " WHEN 'DEBIT' THEN " +
         std::to_string(int(VolBrand::Debit)) + " ELSE " + std::to_string(int(VolBrand::Other)) +
         " END";
}

VolMerch::VolMerch(const std::string& merchId) : MerchID(ALLTRIM(merchId)) {}

// Other also serves as the fallback for any value outside the listed cases.
VolBrandRef VolMerch::Brand(VolBrand b) {
  switch (b) {
    case VolBrand::Visa:
      return {VisaNum, VisaAmt, VisaAcqPro, VisaAvg};
    case VolBrand::MC:
      return {MCNum, MCAmt, MCAcqPro, MCAvg};
    case VolBrand::Amex:
      return {AmexNum, AmexAmt, AmexAcqPro, AmexAvg};
    case VolBrand::Debit:
      return {DebitNum, DebitAmt, DebitAcqPro, DebitAvg};
    case VolBrand::Other:
      break;
  }
  return {OtherNum, OtherAmt, OtherAcqPro, OtherAvg};
}

VolBrandCRef VolMerch::Brand(VolBrand b) const {
  // Reuses the non-const overload; the references are only read through the const view.
  const VolBrandRef r = const_cast<VolMerch*>(this)->Brand(b);
  return {r.Num, r.Amt, r.AcqPro, r.Avg};
}

// Example: a brand with 3 transactions and 30.00 gets an average of 10.00. With RETU rows
// subtracted, an amount can be zero or negative while the count is not, so an average can be
// negative. A zero count yields 0 instead of a division by zero.
void VolMerch::Total() {
  TotalNum = 0;
  TotalAmt = Decimal();
  for (int i = 0; i < kVolBrands; ++i) {
    VolBrandRef b = Brand(VolBrand(i));
    b.Avg = b.Num == 0 ? Decimal() : b.Amt / Decimal(b.Num);
    TotalNum += b.Num;
    TotalAmt += b.Amt;
  }
  TotalAvg = TotalNum == 0 ? Decimal() : TotalAmt / Decimal(TotalNum);
}

// Merchant IDs that give the same RPTKEY share one entry. The stored index is valid only while
// aMerch keeps its order, which is why FinalCalc rebuilds the map after sorting.
size_t VolData::GetMerch(const std::string& merchId) {
  const std::string key = RPTKEY(merchId);
  auto it = merchIndex_.find(key);
  if (it != merchIndex_.end()) return it->second;
  aMerch.emplace_back(merchId);
  merchIndex_.emplace(key, aMerch.size() - 1);
  return aMerch.size() - 1;
}

namespace {

// Linear search by id. The name is looked up only when an id is first seen, and the returned index
// stays valid until FinalCalc sorts the list.
size_t Tally(std::vector<VolTally>& list, int id, std::string (*name)(int)) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  list.push_back(VolTally{id, 0, 0, Decimal(), name(id)});
  return list.size() - 1;
}

}  // namespace

size_t VolData::GetAcquirer(int id) {
  // A lambda without captures converts to the plain function pointer that Tally takes.
  return Tally(aAcqu, id, [](int i) { return ACQNAME(i); });
}

size_t VolData::GetProcessor(int id) {
  return Tally(aProc, id, [](int i) { return PRONAME(i); });
}

void VolData::FinalCalc() {
  for (VolMerch& m : aMerch) m.Total();
  // Stable, so merchants with equal totals keep the order they were added in, which is MerchantID
  // order in VOLUMECALC.
  std::stable_sort(aMerch.begin(), aMerch.end(),
                   [](const VolMerch& a, const VolMerch& b) { return a.TotalAmt > b.TotalAmt; });
  // Sorting moved every merchant, so the old indexes would point at the wrong entries.
  merchIndex_.clear();
  for (size_t i = 0; i < aMerch.size(); ++i) merchIndex_.emplace(RPTKEY(aMerch[i].MerchID), i);
  auto byValue = [](const VolTally& a, const VolTally& b) { return a.value > b.value; };
  std::stable_sort(aAcqu.begin(), aAcqu.end(), byValue);
  std::stable_sort(aProc.begin(), aProc.end(), byValue);
}

// ---- Calculation ----

std::string VOLUMESQL(const ReportPeriod& period) {
  // period[0] and period[1] are the bounds; period[2], the caption, is used only by VOLREPORT.
  if (period.size() < 2) return "";
  const std::string start = RPTSQLBOUND(period[0]);
  const std::string end = RPTSQLBOUND(period[1]);
  if (start.empty() || end.empty()) return "";
  // Strictly after the start and before the end, as the report has always
  // counted its periods. The server sums each merchant's brands itself:
  // grouping by card and transaction type as well costs several times
  // more on a month of a million rows and gives the same figures.
  return SQLSUBSTITUTE(
      "SELECT MerchantID, " + VOLBRANDSQL() +
          " AS Brand, SUM(IF(TranType='RETU',-Amount,Amount)), COUNT(*) FROM `transaction` "
          "WHERE Approved<>0 AND Voided=0 AND TranType IN ('PURC','SALE','RETU','POST','PRCO') "
          "AND `DateTime`>%1 AND `DateTime`<%2 GROUP BY MerchantID, Brand ORDER BY MerchantID",
      start, end);
}

VolData VOLUMECALC(const ReportPeriod& period) {
  VolData data;
  if (period.size() < 2 || !CONNECTSQL()) return data;
  const std::string sql = VOLUMESQL(period);
  if (sql.empty()) return data;
  WriteQuery(sql);
  OPERATOR().Status("Collecting transactional data");
  std::vector<GroupRow> rows;
  // All rows are read before any processing, so the progress count below can show the total.
  OSERVER->Scan(sql, nullptr, [&](const TMySQLRowView& r) { rows.push_back(ReadGroup(r)); });
  const std::string total = std::to_string(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if ((i + 1) % 10 == 0)
      OPERATOR().Status("Processing records " + std::to_string(i + 1) + " of " + total);
    // Rows arrive ordered by MerchantID, but GetMerch still finds the entry by key, so the order
    // is not relied on.
    AddRow(data.aMerch[data.GetMerch(rows[i].merchId)], rows[i]);
  }

  OPERATOR().Status("Calculating report");
  std::vector<std::string> ids;
  ids.reserve(data.aMerch.size());
  for (const VolMerch& m : data.aMerch) ids.push_back(m.MerchID);
  // Called with every merchant's ID before the per-merchant MERCHPROCINFO reads below.
  MERCHPROCLOAD(ids);
  for (VolMerch& m : data.aMerch) {
    const Array info = MERCHPROCINFO(m.MerchID);
    // Kept per merchant, so a merchant counts once per acquirer or processor. Example: Visa with
    // 10 transactions worth 1000 and Mastercard with 5 worth 500, both through one acquirer, give
    // that acquirer merchants +1, transactions +15 and value +1500.
    std::vector<size_t> acqSeen, procSeen;
    for (const ProcBrand& pb : kProcBrands) {
      const size_t at = size_t(pb.infoIndex) * 3;
      // Short records and brands without the leading entry are skipped. That brand's volume then
      // stays out of the tallies, and its AcqPro text stays empty.
      if (info.size() < at + 3 || ALLTRIM(XTOC(info[at])).empty()) continue;
      VolBrandRef b = m.Brand(pb.brand);
      // Both indexes are fetched before references into the lists are taken, because adding an
      // entry can reallocate the list.
      const size_t a = data.GetAcquirer(int(RPTNUM(info[at + 1]).ToInt64()));
      const size_t p = data.GetProcessor(int(RPTNUM(info[at + 2]).ToInt64()));
      // A merchant counts once for each acquirer and processor it uses.
      auto add = [&b](VolTally& t, size_t index, std::vector<size_t>& seen) {
        if (std::find(seen.begin(), seen.end(), index) == seen.end()) {
          seen.push_back(index);
          ++t.merchants;
        }
        t.transactions += b.Num;
        t.value += b.Amt;
      };
      add(data.aAcqu[a], a, acqSeen);
      add(data.aProc[p], p, procSeen);
      // Printed above the brand's figures by MerchLine.
      b.AcqPro = data.aAcqu[a].name + " / " + data.aProc[p].name;
    }
  }
  // Runs after the tallies are complete, so acquirers and processors are sorted by their final
  // values.
  data.FinalCalc();
  return data;
}

std::map<std::string, VolMerch> VOLMERCHMANY(const std::vector<std::string>& merchIds,
                                             bool lastMonth) {
  // Empty keys and repeated IDs (by RPTKEY) are dropped. Every remaining ID gets a zeroed entry,
  // even if no rows come back for it.
  std::map<std::string, VolMerch> out;
  Array ids;
  for (const std::string& id : merchIds) {
    const std::string key = RPTKEY(id);
    if (key.empty() || out.count(key)) continue;
    out.emplace(key, VolMerch(id));
    ids.push_back(Value(ALLTRIM(id)));
  }
  const std::string since = SinceNow(lastMonth);
  std::string statements;
  // One statement per part of at most 1,000 IDs.
  for (const Array& part : SQLINPARTS(ids, 1000)) {
    // Unlike VOLUMESQL, this has no RETU and no sign flip, and only a lower time bound.
    const std::string sql = SQLSUBSTITUTE(
        "SELECT MerchantID, " + VOLBRANDSQL() +
            " AS Brand, SUM(Amount), COUNT(*) FROM `transaction` "
            "WHERE MerchantID IN %1 AND Approved<>0 AND Voided=0 "
            "AND TranType IN ('PURC','SALE','POST','PRCO') AND `DateTime`>%2 "
            "GROUP BY MerchantID, Brand",
        Value(part), since);
    // Every part's statement is gathered, and all are written to the query file together after the
    // loop.
    statements += sql + "\r\n";
    OSERVER->Scan(sql, nullptr, [&](const TMySQLRowView& r) {
      // Rows whose ID has no entry in the map are ignored.
      auto it = out.find(RPTKEY(r.Text(0)));
      if (it != out.end()) AddRow(it->second, ReadGroup(r));
    });
  }
  if (!statements.empty()) WriteQuery(statements);
  // Covers every entry, so merchants without rows still get zero averages and totals.
  for (auto& [key, m] : out) m.Total();
  return out;
}

VolMerch VOLMERCHANNUAL(const std::string& merchId, bool lastMonth) {
  auto all = VOLMERCHMANY({merchId}, lastMonth);
  auto it = all.find(RPTKEY(merchId));
  // An ID whose key is empty is never added by VOLMERCHMANY; it gets a zeroed merchant here.
  if (it == all.end()) {
    VolMerch m(merchId);
    m.Total();
    return m;
  }
  return it->second;
}

// ---- Merchant Sales Volume ----

namespace {

// Left x of each group's columns, 40 apart: Num ends at +10, Value at +25, % at +30 and Average at
// +40. kGroupHead is base + 20, the centre of each group.
constexpr double kGroupBase[] = {35, 75, 115, 155, 195, 235};
constexpr double kGroupHead[] = {55, 95, 135, 175, 215, 255};
// Same order as kGroupBrand: group 3 is VolBrand::Other and group 4 is Debit. Group 5, the overall
// total, has no brand.
const char* const kGroupName[] = {"VISA Transactions", "MasterCard Transactions",
                                  "AMEX Transactions", "Other Credit",
                                  "Interac Debit",     "Overall Total"};
// Report groups in print order: the five brands then the overall total.
constexpr VolBrand kGroupBrand[] = {VolBrand::Visa, VolBrand::MC, VolBrand::Amex, VolBrand::Other,
                                    VolBrand::Debit};

std::string Money(const Decimal& n) {
  return n.ToFixed(2);
}

// Fonts of the merchant lines besides the report's own: every group's four
// figures in 40 mm need a fixed pitch narrower than 7 points, and the names
// and acquirer / processor texts a narrow face.
constexpr const char* kFigureFont = "MonoTiny";
constexpr const char* kNarrowFont = "NarrowSmall";
// Room of a merchant's name (from x 5, clear of the Visa count) and of a
// brand's acquirer / processor text (right-aligned on its group's last
// column, clear of the group before).
constexpr double kNameWidth = 30, kAcqProWidth = 36;

void MerchHead(Printer& p, const std::string& caption) {
  p.Text(5, 140, "Merchant Sales Volume", "TitleFont", PrintAlign::Center);
  p.Text(11, 140, caption, "SmallFont", PrintAlign::Center);
  for (int g = 0; g < 6; ++g) {
    // The headings a little higher and "Average" above "Ticket" clear of
    // both them and the "%" beside it.
    p.Text(19, kGroupHead[g], kGroupName[g], "RegFont", PrintAlign::Center);
    const double base = kGroupBase[g];
    p.Text(26, base + 10, "Num", "RegFont", PrintAlign::Right);
    p.Text(26, base + 25, "Value", "RegFont", PrintAlign::Right);
    // The share column exists only for the five brands, never for the total.
    if (g < 5) p.Text(26, base + 30, "%", "RegFont", PrintAlign::Right);
    p.Text(23, base + 40, "Average", "SmallFont", PrintAlign::Right);
    p.Text(26, base + 40, "Ticket", "SmallFont", PrintAlign::Right);
  }
  p.Text(26, 5, "Merchant", "RegFont", PrintAlign::Left);
}

// Two lines a merchant: above, the ID and each brand's acquirer / processor;
// on the line `y`, the name and the figures.
void MerchLine(Printer& p, double y, const VolMerch& m) {
  // The ID sits 3.6 above the name line, at the height of the acquirer / processor texts.
  p.Text(y - 3.6, 5, m.MerchID, "RegFont", PrintAlign::Left);
  p.Text(y, 5, p.FitText(MERCHNAME(m.MerchID), kNarrowFont, kNameWidth), kNarrowFont,
         PrintAlign::Left);
  for (int g = 0; g < 5; ++g) {
    const VolBrand brand = kGroupBrand[g];
    const VolBrandCRef b = m.Brand(brand);
    // A brand without transactions stays blank, including its acquirer / processor text.
    if (b.Num == 0) continue;
    const double base = kGroupBase[g];
    // Example: Visa 750.00 of a total of 1000.00 prints 75. Because refunds can shrink the total,
    // a share can exceed 100 or be negative. A zero total prints 0.
    const Decimal share = m.TotalAmt.IsZero() ? Decimal() : b.Amt / m.TotalAmt * Decimal(100);
    p.Text(y, base + 10, STRT(Decimal(b.Num)), kFigureFont, PrintAlign::Right);
    p.Text(y, base + 25, Money(b.Amt), kFigureFont, PrintAlign::Right);
    p.Text(y, base + 30, share.ToFixed(0), kFigureFont, PrintAlign::Right);
    p.Text(y, base + 40, Money(b.Avg), kFigureFont, PrintAlign::Right);
    // Other never gets an AcqPro text, because kProcBrands does not list it.
    if (brand != VolBrand::Other)
      p.Text(y - 3, base + 40, p.FitText(b.AcqPro, kNarrowFont, kAcqProWidth), kNarrowFont,
             PrintAlign::Right);
  }
  const double base = kGroupBase[5];
  p.Text(y, base + 10, STRT(Decimal(m.TotalNum)), kFigureFont, PrintAlign::Right);
  p.Text(y, base + 25, Money(m.TotalAmt), kFigureFont, PrintAlign::Right);
  p.Text(y, base + 40, Money(m.TotalAvg), kFigureFont, PrintAlign::Right);
}

}  // namespace

void VOLUMEMERCHDRAW(Printer& p, const VolData& data, const std::string& caption) {
  std::vector<std::string> ids;
  for (const VolMerch& m : data.aMerch) ids.push_back(m.MerchID);
  // Called with every ID before MerchLine looks up each name with MERCHNAME.
  MERCHCACHELOAD(ids);
  // Both fonts are defined before MerchHead and MerchLine use them.
  p.DefineFont(kFigureFont, "QuickType Mono", 6);
  p.DefineFont(kNarrowFont, "Arial Narrow", 7);
  MerchHead(p, caption);
  int page = 1;
  double y = 35;
  for (const VolMerch& m : data.aMerch) {
    // Rows are 7 apart from 35, so the first page holds 25 rows (35 to 203). Later pages start at
    // 15 and the column headings are not repeated.
    if (y > 205) {
      page = RPTNEXTPAGE(p, page, 5, 10, "Merchant Sales Volume - " + caption, 270);
      y = 15;
    }
    MerchLine(p, y, m);
    y += 7;
  }
}

// ---- Sales Volume by Acquirer and Processor ----

namespace {

// Holds references, so the printer and caption must outlive it. pageNoCol applies to pages started
// after it is set.
struct ProcPages {
  Printer& p;
  const std::string& caption;
  int page = 1;
  double pageNoCol = 200;

  void NewPage() {
    page = RPTNEXTPAGE(p, page, 5, 10, "Sales Volume by Acquirer and Processor - " + caption,
                       pageNoCol);
  }
};

void ProcHeading(Printer& p, double y, const std::string& what) {
  p.Text(y, 35, what, "RegFont", PrintAlign::Left);
  p.Text(y, 90, "Merchants", "RegFont", PrintAlign::Right);
  p.Text(y, 110, "Num Trans", "RegFont", PrintAlign::Right);
  p.Text(y, 145, "Value", "RegFont", PrintAlign::Right);
  p.Text(y, 175, "Avg Ticket", "RegFont", PrintAlign::Right);
}

// The rows from `y`; the row of the last one printed.
double ProcRows(ProcPages& pages, double y, const std::vector<VolTally>& list) {
  // With an empty list, the result is one row step above `y`. For example, y 45 gives 38, and
  // VOLUMEPROCDRAW then puts the processor heading at 53.
  double last = y - 7;
  for (const VolTally& t : list) {
    // Rows below 260 move to a new page starting at 15, without a repeated heading.
    if (y > 260) {
      pages.NewPage();
      y = 15;
    }
    Printer& p = pages.p;
    p.Text(y, 35, t.name, "RegFont", PrintAlign::Left);
    p.Text(y, 90, STRT(Decimal(t.merchants)), "MonoFont", PrintAlign::Right);
    p.Text(y, 110, STRT(Decimal(t.transactions)), "MonoFont", PrintAlign::Right);
    p.Text(y, 145, Money(t.value), "MonoFont", PrintAlign::Right);
    // A tally without transactions leaves its average blank instead of dividing by zero.
    if (t.transactions != 0)
      p.Text(y, 175, Money(t.value / Decimal(t.transactions)), "MonoFont", PrintAlign::Right);
    last = y;
    y += 7;
  }
  return last;
}

}  // namespace

void VOLUMEPROCDRAW(Printer& p, const VolData& data, const std::string& caption) {
  ProcPages pages{p, caption};
  p.Text(15, 105, "Sales Volume by Acquirer and Processor", "TitleFont", PrintAlign::Center);
  p.Text(20, 105, caption, "SmallFont", PrintAlign::Center);
  ProcHeading(p, 35, "Acquirer");
  const double last = ProcRows(pages, 45, data.aAcqu);
  // Affects only the pages started from here on, which are the processor list's pages.
  pages.pageNoCol = 210;
  double head = last + 15;
  // A heading that would fall below 230 moves to a new page. Example: a last acquirer row at 220
  // gives 235, so the heading goes to 15 on a new page and its rows start at 25.
  if (head > 230) {
    pages.NewPage();
    head = 15;
  }
  ProcHeading(p, head, "Processor");
  ProcRows(pages, head + 10, data.aProc);
}

namespace {

void PrintWith(const std::string& doc, PageOrientation orientation,
               const std::function<void(Printer&)>& draw) {
  // A null printer means nothing is drawn or ended.
  std::unique_ptr<Printer> p = RPTPRINTERSTART(doc, orientation, 7);
  if (!p) return;
  draw(*p);
  // Closes the last page that draw left open.
  p->EndPage();
  p->EndDoc();
}

}  // namespace

void VOLUMEMERCHPRINT(const VolData& data, const std::string& caption) {
  PrintWith("Merchant Sales Volume", PageOrientation::Landscape,
            [&](Printer& p) { VOLUMEMERCHDRAW(p, data, caption); });
}

void VOLUMEPROCPRINT(const VolData& data, const std::string& caption) {
  PrintWith("Sales Volume by Acquirer and Processor", PageOrientation::Portrait,
            [&](Printer& p) { VOLUMEPROCDRAW(p, data, caption); });
}

void VOLREPORT(int kind, bool byProcessor) {
  ReportPeriod period;
  switch (kind) {
    case 1:
      // The 14-day picker shows its own title when given a caller's.
      period = SELECTPERIOD(Value("Select the period for Tx Type Report"));
      break;
    case 3:
      period = SELECTQUARTER("Select the quarter for Tx Type Report");
      break;
    case 4:
      period = SELECTRANGE("Select the dates for Tx Type Report");
      break;
    default:
      period = SELECTMONTH("Select the month for Tx Type Report");
      break;
  }
  // Start, end and caption are all needed; anything shorter, such as a cancelled picker, prints
  // nothing.
  if (period.size() < 3) return;
  const VolData data = VOLUMECALC(period);
  OPERATOR().Status("Printing Volume Report");
  const std::string caption = RPTTEXT(period[2]);
  if (byProcessor)
    VOLUMEPROCPRINT(data, caption);
  else
    VOLUMEMERCHPRINT(data, caption);
  // Clears the status line once the printing call returns.
  OPERATOR().Status("");
}

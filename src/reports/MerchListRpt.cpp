/*
 * Builds the merchant-base reports. Each report gathers its figures in bulk before looping over
 * merchants: one merchant query, the MERCHAVGDAILYALL, start-date and last-transaction maps, and a
 * single DealerNames cache. All of these are looked up by the RPTKEY of the ID, and Progress shows
 * the loop. The row builders return plain rows that the draw, text or print functions turn into
 * output, while MERCHLISTBYDEALER reads and prints in one pass. MLCALCTREND and MLTRENDTEXT are
 * shared by the trend and dealer reports.
 */
#include "reports/MerchListRpt.h"

#include <algorithm>
#include <map>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "data/SQLFunc.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "merchants/Province.h"
#include "reports/RptCommon.h"
#include "reports/VolumeRpt.h"

namespace {

Date Today() {
  return Date::FromText8(DTNOW().substr(0, 8));
}

template <typename T>
T Lookup(const std::map<std::string, T>& m, const std::string& id) {
  // The maps are keyed by RPTKEY of the ID. A merchant missing from one gets a default T, such as
  // a zero Decimal or an empty Date.
  auto it = m.find(RPTKEY(id));
  return it == m.end() ? T() : it->second;
}

// Progress of a per-merchant pass; the figures were read beforehand, so the
// bar is refreshed every 25 merchants rather than for each.
void Progress(size_t i, size_t count, const std::string& id) {
  // With 60 merchants the status shows at 1, 26, 51 and 60 of 60; the last merchant always shows.
  if (i % 25 == 0 || i + 1 == count)
    OPERATOR().Status("Calculating " + id + " " + std::to_string(i + 1) + " of " +
                      std::to_string(count));
}

// Dealer names by id, read once for a whole report: every dealer in one
// read, and a merchant's dealer that is not among them asked once only.
class DealerNames {
 public:
  // Entries that are not arrays of at least two values (id, name) are skipped.
  DealerNames() {
    for (const Value& d : DEALERLIST())
      if (d.IsArray() && d.Arr().size() >= 2)
        names_[RPTNUM(d.Arr()[0]).ToInt64()] = RPTTEXT(d.Arr()[1]);
  }
  const std::string& operator()(int64_t id) {
    auto it = names_.find(id);
    // A miss is fetched with DEALERNAME and stored whatever it returns, so the same id is never
    // asked twice. The returned reference stays valid because std::map does not move its elements
    // on insert.
    if (it == names_.end()) it = names_.emplace(id, DEALERNAME(id)).first;
    return it->second;
  }

 private:
  std::map<int64_t, std::string> names_;
};

}  // namespace

Decimal MLCALCTREND(const Decimal& current, const Decimal& earlier) {
  const Decimal a = current.Trunc();
  const Decimal b = earlier.Trunc();
  // For example, 150.7 against 100.2 gives (150 - 100) / 100 = 0.5. 0.9 against 100 truncates to 0
  // and gives -1. 3 against 0.5 has no whole earlier value and gives 1.
  if (b > Decimal()) return a > Decimal() ? (a - b) / b : Decimal(-1);
  return a > Decimal() ? Decimal(1) : Decimal();
}

std::string MLTRENDTEXT(const Decimal& trend, bool plus) {
  if (trend.IsZero()) return "";
  // With `plus`, 0.5 gives "+50%", while -1 gives "-100%"; a fall never gets a "+".
  return (plus && trend > Decimal() ? "+" : "") + (trend * Decimal(100)).ToFixed(0) + "%";
}

// ---- Contact list ----

std::vector<MerchContact> MERCHLISTCONTACTS(int mode) {
  std::string where;
  // BINARY makes the MySQL status comparison case-sensitive, so only the exact upper-case code
  // matches.
  if (mode == 2) where = " WHERE BINARY Status='A'";
  if (mode == 3) where = " WHERE BINARY Status='S'";
  std::vector<MerchContact> rows;
  DealerNames dealerName;
  for (const Value& v :
       SQLGETLIST("SELECT MerchID, Name, Adrs1, Adrs2, Adrs3, Adrs4, Tel, Fax, Email, Contact, "
                  "Dealer FROM merchant" +
                  where + " ORDER BY MerchID")) {
    // Rows with fewer than the eleven selected columns are skipped.
    if (!v.IsArray() || v.Arr().size() < 11) continue;
    const Array& r = v.Arr();
    MerchContact c;
    c.id = RPTTEXT(r[0]);
    c.name = RPTTEXT(r[1]);
    for (int i = 0; i < 4; ++i) c.adrs[i] = RPTTEXT(r[2 + i]);
    c.tel = RPTTEXT(r[6]);
    c.fax = RPTTEXT(r[7]);
    c.email = RPTTEXT(r[8]);
    c.contact = RPTTEXT(r[9]);
    // The Dealer column holds a number, which DealerNames turns into a name.
    c.dealer = dealerName(RPTNUM(r[10]).ToInt64());
    rows.push_back(std::move(c));
  }
  return rows;
}

void MERCHLISTCONTACTDRAW(Printer& p, const std::vector<MerchContact>& rows, const Date& today) {
  p.Text(15, 105, "Merchant Contact List", "TitleFont", PrintAlign::Center);
  p.Text(20, 105, today.Display(), "SmallFont", PrintAlign::Center);
  int page = 1;
  double y = 30;
  for (const MerchContact& c : rows) {
    // A page ends once y passes 260, and the next page continues at 15 after RPTNEXTPAGE.
    if (y > 260) {
      page = RPTNEXTPAGE(p, page, 5, 10, "Merchant Contact List - " + today.Display(), 200);
      y = 15;
    }
    // Each text ends before the next column, so a long name or address
    // never runs into the telephone and e-mail, nor those into the contact.
    auto fit = [&p](const std::string& text, double from, double to) {
      // The width runs from `from` to one unit before `to`, so a name between 35 and 90 fits in
      // 54.
      return p.FitText(text, "RegFont", to - 1 - from);
    };
    // Each contact takes 20 units: the ID and name on the first line, four address lines from y +
    // 5 to y + 14, telephone, fax and e-mail in the middle, and contact and dealer at the right.
    p.Text(y, 10, c.id, "BoldFont", PrintAlign::Left);
    p.Text(y, 35, fit(c.name, 35, 90), "RegFont", PrintAlign::Left);
    for (int i = 0; i < 4; ++i)
      p.Text(y + 5 + 3 * i, 35, fit(c.adrs[i], 35, 90), "RegFont", PrintAlign::Left);
    p.Text(y, 90, "Tel:", "SmallFont", PrintAlign::Left);
    p.Text(y, 95, fit(c.tel, 95, 160), "RegFont", PrintAlign::Left);
    p.Text(y + 5, 90, "Fax:", "SmallFont", PrintAlign::Left);
    p.Text(y + 5, 95, fit(c.fax, 95, 160), "RegFont", PrintAlign::Left);
    p.Text(y + 10, 90, "Email:", "SmallFont", PrintAlign::Left);
    // A blank's room after the label.
    p.Text(y + 10, 98, fit(c.email, 98, 160), "RegFont", PrintAlign::Left);
    p.Text(y - 1, 160, "Contact:", "SmallFont", PrintAlign::Left);
    p.Text(y + 2, 160, fit(c.contact, 160, 211), "RegFont", PrintAlign::Left);
    p.Text(y + 6, 160, "Dealer:", "SmallFont", PrintAlign::Left);
    p.Text(y + 9, 160, fit(c.dealer, 160, 211), "RegFont", PrintAlign::Left);
    y += 20;
  }
}

void MERCHLISTRPT(int mode) {
  const std::vector<MerchContact> rows = MERCHLISTCONTACTS(mode);
  std::unique_ptr<Printer> p =
      RPTPRINTERSTART("Merchant Contact List", PageOrientation::Portrait, 7);
  // If the printer cannot start, nothing is printed, although the rows have already been read.
  if (!p) return;
  MERCHLISTCONTACTDRAW(*p, rows, Today());
  p->EndPage();
  p->EndDoc();
}

// ---- Merchants by class ----

std::vector<MerchClassRow> MERCHLISTCLASSROWS() {
  const std::vector<std::string> ids = MERCHLIST(false, Value("A"));
  MERCHCACHELOAD(ids);
  // Fetches the volumes of every merchant in one call; they are keyed by RPTKEY and found below
  // the same way. A merchant without volume keeps zero debit figures.
  const std::map<std::string, VolMerch> volume = VOLMERCHMANY(ids, true);
  std::vector<MerchClassRow> rows;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    Progress(i, ids.size(), id);
    MerchClassRow r;
    r.id = id;
    r.name = MERCHNAME(id);
    r.klass = ALLTRIM(MERCHCLASS(id));
    // An unknown province code gives a blank province.
    const ProvinceInfo* prov = PROVINCEBYCODE(MERCHHSTPROV(id));
    r.province = prov ? prov->name : "";
    auto v = volume.find(RPTKEY(id));
    if (v != volume.end()) {
      r.debitCount = v->second.DebitNum;
      r.debitAmount = v->second.DebitAmt;
    }
    rows.push_back(std::move(r));
  }
  // The class is padded to 20 before the province is joined, so classes compare as whole fields.
  // Class "A" with "Ontario" then sorts before class "AB" with "Alberta", whereas "AOntario" would
  // sort after "ABAlberta". The sort is stable, so equal rows keep the order MERCHLIST gave.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return RPTPADR(a.klass, 20) + a.province < RPTPADR(b.klass, 20) + b.province;
  });
  return rows;
}

namespace {

// A text field of the comma-separated file: quoted, with its quotes doubled,
// when it holds what would split or break the line.
std::string Field(const std::string& text) {
  // For example, Smith, "Bob" becomes "Smith, ""Bob""", with the outer quotes added.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string MERCHLISTCLASSTEXT(const std::vector<MerchClassRow>& rows) {
  std::string text;
  for (const MerchClassRow& r : rows)
    text += Field(RPTPADR(r.klass, 15)) + "," + Field(r.id) + "," + Field(RPTPADR(r.name, 30)) +
            "," + Field(RPTPADR(r.province, 15)) + "," + RPTSTR(Decimal(r.debitCount), 10) + "," +
            RPTSTR(r.debitAmount, 15, 2) + "\r\n";
  return text;
}

void MERCHLISTBYCLASS() {
  const std::vector<MerchClassRow> rows = MERCHLISTCLASSROWS();
  const std::string file = PROGRAMPATH("MerchByClass.txt");
  const bool written = MEMOWRIT(file, MERCHLISTCLASSTEXT(rows));
  // The progress line is cleared before either message is shown.
  OPERATOR().Status("");
  if (!written) {
    OPERATOR().Message(MsgKind::Stop, "Merch By Class", "Cannot write " + file);
    return;
  }
  OPERATOR().Message(MsgKind::Info, "Merch By Class", "Report done");
}

// ---- Sales trends ----

std::vector<MerchTrendRow> MERCHLISTTRENDROWS() {
  struct Merch {
    std::string id, name;
    int64_t dealer;
  };
  std::vector<Merch> merchants;
  for (const Value& v : SQLGETLIST(
           "SELECT MerchID, Name, Dealer FROM merchant WHERE BINARY Status='A' ORDER BY MerchID")) {
    // Rows with fewer than the three selected columns are skipped.
    if (!v.IsArray() || v.Arr().size() < 3) continue;
    merchants.push_back(
        {RPTTEXT(v.Arr()[0]), RPTTEXT(v.Arr()[1]), RPTNUM(v.Arr()[2]).ToInt64()});
  }
  // The seven days before yesterday, and the same 30 and 365 days earlier.
  const auto now = MERCHAVGDAILYALL(1);
  const auto month = MERCHAVGDAILYALL(31);
  const auto year = MERCHAVGDAILYALL(366);
  const auto last = MERCHLASTTRANALL();
  const auto started = MERCHSTARTDATEALL();
  const Date today = Today();
  DealerNames dealerName;

  std::vector<MerchTrendRow> rows;
  for (size_t i = 0; i < merchants.size(); ++i) {
    const Merch& m = merchants[i];
    Progress(i, merchants.size(), m.id);
    MerchTrendRow r;
    r.id = m.id;
    r.name = m.name;
    const Date start = Lookup(started, m.id);
    if (!start.IsEmpty()) r.start = Value(start);
    // The dealer name is cut by UTF8LEFT to 10.
    r.dealer = UTF8LEFT(dealerName(m.dealer), 10);
    const Decimal d = Lookup(now, m.id);
    r.monthTrend = MLCALCTREND(d, Lookup(month, m.id));
    const Date lastTran = Lookup(last, m.id);
    // Figures show when there is a current average or the month trend moved. With d at 0, a
    // nonzero trend can only be -1, meaning the merchant's sales stopped.
    if (d > Decimal() || !r.monthTrend.IsZero()) {
      r.dailyAvg = Value(d);
      r.month = MLTRENDTEXT(r.monthTrend, true);
      r.year = MLTRENDTEXT(MLCALCTREND(d, Lookup(year, m.id)), true);
      // Days since the last transaction, or 0 when there is none.
      const int idle = lastTran.IsEmpty() ? 0 : today - lastTran;
      // A falling merchant idle for more than two days shows, for example, "-5 days" in place of
      // its yearly trend.
      if (r.monthTrend < Decimal() && idle > 2) r.year = "-" + std::to_string(idle) + " days";
    } else {
      // A merchant that never transacted says so rather than showing no date.
      r.year = "Last Activity " + (lastTran.IsEmpty() ? std::string("never") : lastTran.Display()) +
               "  ";
    }
    rows.push_back(std::move(r));
  }
  OPERATOR().Status("Sorting ..");
  // The sort is ascending and stable, so the largest falls (-1 first) head the report and ties
  // keep the query's ID order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.monthTrend < b.monthTrend; });
  return rows;
}

void MERCHLISTSALESTRENDS() {
  const std::vector<MerchTrendRow> rows = MERCHLISTTRENDROWS();
  OPERATOR().Status("Printing report..");
  // A negative result means the report did not start, and nothing is printed.
  if (PRINTSTARTREPORT("Merchant Sales Trends") >= 0) {
    PRINTSETDEFFONT("MonoFont");
    PRINTADDCOLDEF("MerchID", 20, "L");
    PRINTADDCOLDEF("Name", 40, "L", "SmallFont");
    PRINTADDCOLDEF("Daily Avg", 20, "R", "MonoFont", 2);
    PRINTADDCOLDEF("Month", 15, "R");
    PRINTADDCOLDEF("Year", 15, "R");
    PRINTADDCOLDEF("Boarded", 25, "C");
    PRINTADDCOLDEF("Dealer", 20, "L");
    PRINTHEADERS();
    // Values follow the order of the seven columns defined above; dailyAvg and start may be nil.
    for (const MerchTrendRow& r : rows)
      PRINTDATAROW({Value(r.id), Value(r.name), r.dailyAvg, Value(r.month), Value(r.year), r.start,
                    Value(r.dealer)});
    PRINTENDREPORT();
  }
  OPERATOR().Status("");
}

// ---- Merchant list by dealer ----

void MERCHLISTBYDEALER() {
  struct Merch {
    std::string id, name, status;
  };
  // Every Active and Class A merchant at once, each dealer's in the order of
  // its merchant list (status, then ID).
  std::map<int64_t, std::vector<Merch>> byDealer;
  for (const Value& v : SQLGETLIST("SELECT Dealer, MerchID, Name, Status FROM merchant WHERE "
                                   "BINARY Status IN ('A','C') ORDER BY Dealer, Status, MerchID")) {
    if (!v.IsArray() || v.Arr().size() < 4) continue;
    const Array& r = v.Arr();
    // Dealer numbers key the map, and each dealer's merchants keep the query's status-then-ID
    // order.
    byDealer[RPTNUM(r[0]).ToInt64()].push_back({RPTTEXT(r[1]), RPTTEXT(r[2]), RPTTEXT(r[3])});
  }
  // The seven days before today, and the same 30 days earlier.
  const auto now = MERCHAVGDAILYALL(0);
  const auto before = MERCHAVGDAILYALL(30);
  const auto started = MERCHSTARTDATEALL();

  if (PRINTSTARTREPORT("Merchant List by Dealer") < 0) return;
  PRINTADDCOLDEF("", 10, "L");
  PRINTADDCOLDEF("MerchID", 20, "L");
  PRINTADDCOLDEF("Name", 60, "L");
  PRINTADDCOLDEF("Status", 20, "C");
  PRINTADDCOLDEF("Avg Sales", 20, "R", "MonoFont", 2);
  PRINTADDCOLDEF("Change", 15, "R", "MonoFont", 2);
  PRINTADDCOLDEF("Start Date", 20, "C");
  PRINTHEADERS();
  // Records whether the dealer just printed had merchants, which decides whether a blank row comes
  // before a "no merchants" line.
  bool listedBefore = false;
  for (const Value& d : DEALERLIST()) {
    const int64_t id = RPTNUM(d.Arr()[0]).ToInt64();
    const std::string name = RPTTEXT(d.Arr()[1]);
    auto it = byDealer.find(id);
    if (it == byDealer.end()) {
      // A blank row follows only a dealer that listed merchants, so consecutive dealers without
      // merchants print on adjacent lines.
      if (listedBefore) PRINTEMPTYROW();
      PRINTDATAROW({Value(name + " - no merchants")});
      listedBefore = false;
      continue;
    }
    OPERATOR().Status("Dealer: " + name + " with " + std::to_string(it->second.size()) +
                      " merchants");
    // Each dealer with merchants opens with a blank row and its name in the first column, with its
    // merchants indented below.
    PRINTEMPTYROW();
    PRINTDATAROW({Value(name)});
    for (const Merch& m : it->second) {
      const Decimal avg = Lookup(now, m.id);
      const Date start = Lookup(started, m.id);
      // Status "C" prints as "Class A", the same as STATUSNAME. The change carries no "+", and an
      // unknown start date prints as nil.
      PRINTDATAROW({Value(""), Value(m.id), Value(m.name),
                    Value(m.status == "A" ? "Active" : "Class A"), Value(avg),
                    Value(MLTRENDTEXT(MLCALCTREND(avg, Lookup(before, m.id)), false)),
                    start.IsEmpty() ? Value() : Value(start)});
    }
    listedBefore = true;
  }
  PRINTENDREPORT();
  OPERATOR().Status("");
}

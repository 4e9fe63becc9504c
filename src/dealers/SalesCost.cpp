#include "dealers/SalesCost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "common/Date.h"
#include "common/TagValueCls.h"
#include "common/Value.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

namespace {

// The sale types, as ReadSales sorts a row too.
constexpr const char* kSales = "('SALE','PURC','PRCO','POST')";
// Every type any of the figures looks at, so the read can use the type.
constexpr const char* kAnyType = "('SALE','PURC','PRCO','POST','RETU','RETN','PREA','AUTH')";
constexpr size_t kGroup = 1000;

Decimal Num(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) return Decimal::FromText(v.Text());
  return Decimal();
}

// A number column of a streamed row; NULL as 0.
Decimal Num(const TMySQLRowView& r, size_t i) {
  return r.IsNull(i) ? Decimal() : Decimal::Parse(r.Text(i)).value_or(Decimal());
}

std::string Upper(std::string s) {
  // Merchant IDs compare without case on the server; keys here do the same.
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A valid YYYYMMDD bound as a date, else the empty date.
Date BoundDate(const std::string& text) {
  if (text.size() != 8) return Date();
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return Date();
  return Date::FromText8(text);
}

// The SQL literal of a bound against a DATETIME column: midnight starting it.
std::string AtMidnight(const Date& d) {
  return "'" + d.Sql() + " 00:00:00'";
}

// The IN list of a group of IDs.
Value IdList(const std::vector<std::string>& ids, size_t from, size_t to) {
  Array a;
  a.reserve(to - from);
  for (size_t i = from; i < to; ++i) a.emplace_back(ids[i]);
  return Value(std::move(a));
}

// A transaction type upper-cased, as the server compares it.
std::string_view TypeOf(std::string_view type, char (&buf)[8]) {
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  const size_t n = std::min(type.size(), sizeof buf);
  for (size_t i = 0; i < n; ++i)
    buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[i])));
  return {buf, n};
}

bool OneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Sales figures (and platform fees) of the transactions of `where` (a
// condition on merchants, or none) between two bounds, keyed by the
// upper-cased merchant ID. The rows are added up here as they stream in: the
// server sends a month's rows faster than it groups them. The rules are the
// grouped read's: sales and refunds are the approved, not voided rows (a row
// whose approval or void state is unknown, NULL, is in neither), their amounts
// leave NULL out, authorizations count every row of their types, and the
// platform fees follow the sales and refunds.
void ReadSales(const std::string& where, const Date& start, const Date& end,
               std::unordered_map<std::string, MerchMonthFigures>& out) {
  const std::string sql =
      "SELECT MerchantID,TranType,Approved,Voided,Amount,ISOFee,HaulageFee FROM `transaction` "
      "WHERE " + where + " AND DateTime>=" + AtMidnight(start) + " AND DateTime<" + AtMidnight(end) +
      " AND TranType IN " + kAnyType;
  std::string lastId;
  MerchMonthFigures* f = nullptr;
  OSERVER->Scan(
      sql, nullptr,
      [&](const TMySQLRowView& r) {
        if (r.count < 7) return;
        // A merchant's rows mostly come together.
        if (!f || r.Text(0) != lastId) {
          lastId.assign(r.Text(0));
          f = &out[Upper(lastId)];
        }
        char buf[8];
        const std::string_view type = TypeOf(r.Text(1), buf);
        if (OneOf(type, {"SALE", "PURC", "PREA", "AUTH", "RETN", "RETU"})) ++f->sales.authCnt;
        const bool ok = !r.IsNull(2) && r.Text(2) != "0" && !r.IsNull(3) && r.Text(3) == "0";
        if (!ok) return;
        const bool sale = OneOf(type, {"SALE", "PURC", "PRCO", "POST"});
        if (!sale && !OneOf(type, {"RETU", "RETN"})) return;
        const Decimal fees = Num(r, 5) + Num(r, 6);
        if (sale) {
          ++f->sales.salesCnt;
          if (!r.IsNull(4)) f->sales.salesAmt += Num(r, 4);
          f->platFees += fees;
        } else {
          ++f->sales.refundCnt;
          if (!r.IsNull(4)) f->sales.refundAmt += Num(r, 4);
          f->platFees -= fees;
        }
      },
      true);
}

// A merchant's cargo says the provider funds it.
bool Funded(std::string_view cargoText) {
  const TagValue cargo(cargoText);
  const std::string flag = cargo.Has("IsFunding") ? cargo.GetValue("IsFunding") : std::string();
  return !flag.empty() && std::string("yYTt1").find(flag[0]) != std::string::npos;
}

std::vector<std::string> Unique(const std::vector<std::string>& ids) {
  std::vector<std::string> u;
  u.reserve(ids.size());
  for (const auto& id : ids) u.push_back(Upper(id));
  std::sort(u.begin(), u.end());
  u.erase(std::unique(u.begin(), u.end()), u.end());
  return u;
}

std::string DealerKey(int64_t dealerId, const std::string& ym) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "DLR%05lld", static_cast<long long>(dealerId));
  return buf + ym;
}

}  // namespace

MonthBounds MONTHTOSTRTEND(const std::string& month, bool settle) {
  if (month.size() < 6) return {};
  for (int i = 0; i < 6; ++i)
    if (!std::isdigit(static_cast<unsigned char>(month[i]))) return {};
  const Date first = Date::FromText8(month.substr(0, 6) + "01");
  if (first.IsEmpty()) return {};
  const Date next = first.AddMonths(1);
  if (settle) return {first.AddDays(-1).Text8(), next.AddDays(-1).Text8()};
  return {first.Text8(), next.Text8()};
}

SalesFigures MERCHSALES(const std::string& merchId, const std::string& start,
                        const std::string& end) {
  const Date s = BoundDate(start);
  const Date e = BoundDate(end);
  if (s.IsEmpty() || e.IsEmpty()) return {};
  std::unordered_map<std::string, MerchMonthFigures> got;
  ReadSales(SQLSUBSTITUTE("MerchantID=%1", merchId), s, e, got);
  auto it = got.find(Upper(merchId));
  return it == got.end() ? SalesFigures{} : it->second.sales;
}

std::map<std::string, SalesFigures> MERCHSALESMANY(const std::vector<std::string>& merchIds,
                                                   const std::string& start,
                                                   const std::string& end) {
  std::map<std::string, SalesFigures> out;
  for (const auto& id : merchIds) out[id];
  const Date s = BoundDate(start);
  const Date e = BoundDate(end);
  if (s.IsEmpty() || e.IsEmpty()) return out;
  std::unordered_map<std::string, MerchMonthFigures> got;
  const std::vector<std::string> ids = Unique(merchIds);
  for (size_t from = 0; from < ids.size(); from += kGroup)
    ReadSales("MerchantID IN " + SQLWRAP(IdList(ids, from, std::min(ids.size(), from + kGroup))), s,
              e, got);
  for (auto& [id, f] : out) {
    auto it = got.find(Upper(id));
    if (it != got.end()) f = it->second.sales;
  }
  return out;
}

SalesFigures MERCHMONTHLYSALES(const std::string& merchId, const std::string& month, bool settle) {
  const MonthBounds b = MONTHTOSTRTEND(month, settle);
  return MERCHSALES(merchId, b.start, b.end);
}

namespace {

// Net sales by dealer of the month; `dealers` limits the read to those
// dealers' merchants ("" reads every dealer). False when the read failed.
bool ReadDealerSales(const MonthBounds& b, const std::string& dealers, std::map<int64_t, Decimal>& out) {
  const std::string sql = std::string("SELECT m.Dealer,") +
                          "COALESCE(SUM(CASE WHEN t.TranType IN " + kSales +
                          " THEN t.Amount ELSE -t.Amount END),0) " +
                          "FROM merchant m JOIN `transaction` t ON t.MerchantID=m.MerchID " +
                          "WHERE t.Approved<>0 AND t.Voided=0 AND t.TranType IN "
                          "('SALE','PURC','PRCO','POST','RETU','RETN') " +
                          "AND t.DateTime>=" + AtMidnight(BoundDate(b.start)) + " AND t.DateTime<" +
                          AtMidnight(BoundDate(b.end)) + dealers + " GROUP BY m.Dealer";
  return OSERVER && OSERVER->Scan(sql, nullptr, [&](const TMySQLRowView& r) {
    if (r.count < 2) return;
    out[Decimal::FromText(std::string(r.Text(0))).ToInt64()] =
        Decimal::FromText(std::string(r.Text(1)));
  });
}

void KeepDealerSales(const MonthBounds& b, const std::map<int64_t, Decimal>& sales) {
  const std::string ym = b.start.substr(0, 6);
  for (const auto& [id, amount] : sales) CACHESET("DealerMonthSales", DealerKey(id, ym), Value(amount));
}

}  // namespace

std::map<int64_t, Decimal> DEALERSMONTHLYSALES(const std::string& month) {
  std::map<int64_t, Decimal> out;
  const MonthBounds b = MONTHTOSTRTEND(month);
  if (!b.Valid()) return out;
  // Only what was read is kept: a read that failed gives zeros for now, and
  // the figures are read again when next asked, not held as the month's.
  bool ok = OSERVER && OSERVER->Scan("SELECT id FROM dealer", nullptr, [&](const TMySQLRowView& r) {
    out[Decimal::FromText(std::string(r.Text(0))).ToInt64()] = Decimal();
  });
  ok = ReadDealerSales(b, "", out) && ok;
  if (ok) KeepDealerSales(b, out);
  return out;
}

std::map<int64_t, Decimal> DEALERSMONTHLYSALES(const std::string& month,
                                               const std::vector<int64_t>& dealerIds) {
  std::map<int64_t, Decimal> out;
  const MonthBounds b = MONTHTOSTRTEND(month);
  if (!b.Valid() || dealerIds.empty()) return out;
  Array ids;
  for (int64_t id : dealerIds) {
    out[id] = Decimal();
    ids.push_back(Value(Decimal(id)));
  }
  bool ok = true;
  for (const Array& part : SQLINPARTS(ids, kGroup))
    ok = ReadDealerSales(b, " AND m.Dealer IN " + SQLWRAP(Value(part)), out) && ok;
  if (ok) KeepDealerSales(b, out);
  return out;
}

std::map<int64_t, Decimal> DEALERSMONTHLYSALES(
    const std::string& month, const std::vector<int64_t>& dealerIds,
    const std::unordered_map<std::string, MerchMonthFigures>& figures, bool figuresComplete) {
  std::map<int64_t, Decimal> out;
  const MonthBounds b = MONTHTOSTRTEND(month);
  if (!b.Valid() || dealerIds.empty()) return out;
  for (int64_t id : dealerIds) out[id] = Decimal();
  // Each merchant's sales less its refunds go to its dealer, whatever its
  // status, as the grouped read over merchants joined to their rows has them.
  const bool ok =
      figuresComplete && OSERVER &&
      OSERVER->Scan(
          "SELECT MerchID,Dealer FROM merchant", nullptr,
          [&](const TMySQLRowView& r) {
            if (r.count < 2) return;
            auto f = figures.find(Upper(std::string(r.Text(0))));
            if (f == figures.end()) return;
            auto d = out.find(Decimal::Parse(r.Text(1)).value_or(Decimal()).ToInt64());
            if (d != out.end()) d->second += f->second.sales.salesAmt - f->second.sales.refundAmt;
          },
          true);
  if (ok) KeepDealerSales(b, out);
  return out;
}

Decimal DEALERMONTHLYSALESVOLUME(int64_t dealerId, const std::string& month) {
  const MonthBounds b = MONTHTOSTRTEND(month);
  if (!b.Valid()) return Decimal();
  const std::string key = DealerKey(dealerId, b.start.substr(0, 6));
  Value held;
  if (CACHEHAS("DealerMonthSales", key, &held)) return Num(held);
  const std::string sql = std::string("SELECT COALESCE(SUM(CASE WHEN t.TranType IN ") + kSales +
                          " THEN t.Amount ELSE -t.Amount END),0) " +
                          "FROM merchant m JOIN `transaction` t ON t.MerchantID=m.MerchID " +
                          "WHERE m.Dealer=%1 AND t.Approved<>0 AND t.Voided=0 " +
                          "AND t.TranType IN ('SALE','PURC','PRCO','POST','RETU','RETN') " +
                          "AND t.DateTime>=" + AtMidnight(BoundDate(b.start)) + " AND t.DateTime<" +
                          AtMidnight(BoundDate(b.end));
  Decimal amount;
  const bool read =
      OSERVER && OSERVER->Scan(SQLSUBSTITUTE(sql, Value(Decimal(dealerId))), nullptr,
                               [&](const TMySQLRowView& r) {
                                 amount = Decimal::FromText(std::string(r.Text(0)));
                               });
  // A read that failed answers 0 for now and is not kept as the month's.
  if (read) CACHESET("DealerMonthSales", key, Value(amount));
  return amount;
}

namespace {

// Which tables a read needs.
enum : unsigned {
  kWantSales = 1,
  kWantCost = 2,
  kWantCollected = 4,
  kWantResidual = 8,
  kWantAll = 15
};

// Adds to `got` the figures of the merchants a condition names (`in` gives it
// for a merchant column: an IN list, or TRUE for every merchant), one
// statement a table. False when a read failed.
template <typename In>
bool ReadFigures(const In& in, const MonthBounds& b, unsigned want,
                 std::unordered_map<std::string, MerchMonthFigures>& got) {
  const Date start = BoundDate(b.start);
  const Date end = BoundDate(b.end);
  // The bounds are digits only; the merchant condition goes in after them.
  const std::string days = SQLSUBSTITUTE("`Date`>=%1 AND `Date`<%2", b.start, b.end);
  const std::string times = "DateTime>=" + AtMidnight(start) + " AND DateTime<" + AtMidnight(end);
  bool ok = true;
  // Rows of a grouped read, the merchant and its sums, taken as they stream in.
  auto grouped = [&](const std::string& sql, size_t columns, auto&& add) {
    ok = OSERVER->Scan(
             sql, nullptr,
             [&](const TMySQLRowView& r) {
               if (r.count >= columns) add(got[Upper(std::string(r.Text(0)))], r);
             },
             true) &&
         ok;
  };

  if (want & kWantSales) {
    OSERVER->Error();
    ReadSales(in("MerchantID"), start, end, got);
    if (OSERVER->NetErr()) ok = false;
  }
  // Cost lines: all of them for a merchant the provider funds, else only
  // those that are not the acquirer's own.
  if (want & kWantCost) {
    grouped("SELECT c.MerchID,c.total,c.own,m.Cargo FROM (SELECT MerchID,COALESCE(SUM(Amount),0) "
            "total,COALESCE(SUM(CASE WHEN NOT (Source<=>'Elavon') THEN Amount END),0) own FROM "
            "merchcost WHERE " + in("MerchID") + " AND " + days +
                " GROUP BY MerchID) c LEFT JOIN merchant m ON m.MerchID=c.MerchID",
            4, [](MerchMonthFigures& f, const TMySQLRowView& r) {
              f.isoCost += Funded(r.Text(3)) ? Num(r, 1) : Num(r, 2);
            });
    grouped("SELECT MerchantID,COALESCE(SUM(DlrCost),0) FROM posttran WHERE " + in("MerchantID") +
                " AND " + times + " GROUP BY MerchantID",
            2, [](MerchMonthFigures& f, const TMySQLRowView& r) { f.isoCost += Num(r, 1); });
  }
  if (want & kWantCollected)
    grouped("SELECT MerchID,COALESCE(SUM(FeesCharges),0) FROM Statements WHERE " + in("MerchID") +
                " AND " + days + " GROUP BY MerchID",
            2, [](MerchMonthFigures& f, const TMySQLRowView& r) { f.collected += Num(r, 1); });
  // Residuals: "collected" by the day bounds, the acquirer residual by
  // YYYYMM; one read covers both ranges.
  if (want & (kWantCollected | kWantResidual))
    grouped(SQLSUBSTITUTE("SELECT MerchID,"
                          "COALESCE(SUM(CASE WHEN `Date`>=%1 AND `Date`<%2 THEN Residual END),0),"
                          "COALESCE(SUM(CASE WHEN `Date`>=%3 AND `Date`<%4 THEN Residual END),0) "
                          "FROM AcqRevenue WHERE `Date`>=%3 AND `Date`<%2 AND ",
                          b.start, b.end, b.start.substr(0, 6), b.end.substr(0, 6)) +
                in("MerchID") + " GROUP BY MerchID",
            3, [](MerchMonthFigures& f, const TMySQLRowView& r) {
              f.collected += Num(r, 1);
              f.classACollected += Num(r, 2);
            });
  return ok;
}

std::map<std::string, MerchMonthFigures> Figures(const std::vector<std::string>& merchIds,
                                                 const std::string& month, unsigned want) {
  std::map<std::string, MerchMonthFigures> out;
  for (const auto& id : merchIds) out[id];
  const MonthBounds b = MONTHTOSTRTEND(month);
  if (!b.Valid() || merchIds.empty()) return out;
  std::unordered_map<std::string, MerchMonthFigures> got;
  const std::vector<std::string> ids = Unique(merchIds);
  for (size_t from = 0; from < ids.size(); from += kGroup) {
    const std::string list = SQLWRAP(IdList(ids, from, std::min(ids.size(), from + kGroup)));
    ReadFigures([&](const char* column) { return std::string(column) + " IN " + list; }, b, want,
                got);
  }
  for (auto& [id, f] : out) {
    auto it = got.find(Upper(id));
    if (it != got.end()) f = it->second;
  }
  return out;
}

}  // namespace

std::map<std::string, MerchMonthFigures> MERCHMONTHFIGURES(const std::vector<std::string>& merchIds,
                                                           const std::string& month) {
  return Figures(merchIds, month, kWantAll);
}

std::unordered_map<std::string, MerchMonthFigures> MERCHMONTHFIGURESALL(const std::string& month,
                                                                        bool* complete) {
  std::unordered_map<std::string, MerchMonthFigures> got;
  const MonthBounds b = MONTHTOSTRTEND(month);
  // Text that is no month has no figures, which is no failed read.
  const bool ok =
      !b.Valid() || ReadFigures([](const char*) { return std::string("TRUE"); }, b, kWantAll, got);
  if (complete) *complete = ok;
  return got;
}

Decimal MERCHISOCOST(const std::string& merchId, const std::string& month) {
  return Figures({merchId}, month, kWantCost)[merchId].isoCost;
}

Decimal MERCHCOLLECTED(const std::string& merchId, const std::string& month) {
  return Figures({merchId}, month, kWantCollected)[merchId].collected;
}

Decimal MERCHCLASSACOLLECTED(const std::string& merchId, const std::string& month) {
  return Figures({merchId}, month, kWantResidual)[merchId].classACollected;
}

Decimal MERCHPLATFEES(const std::string& merchId, const std::string& month) {
  return Figures({merchId}, month, kWantSales)[merchId].platFees;
}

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

constexpr const char* kSales = "('SALE','PURC','PRCO','POST')";
constexpr const char* kRefunds = "('RETU','RETN')";
constexpr const char* kAuths = "('SALE','PURC','PREA','AUTH','RETN','RETU')";
// Every type any of the figures looks at, so the read can use the type.
constexpr const char* kAnyType = "('SALE','PURC','PRCO','POST','RETU','RETN','PREA','AUTH')";
constexpr size_t kGroup = 1000;

Decimal Num(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) return Decimal::FromText(v.Text());
  return Decimal();
}

std::string Text(const Value& v) {
  if (v.IsText()) return v.Text();
  if (v.IsNumber()) return v.Number().ToString();
  return {};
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

// Array rows of a list read: each row as its values.
const Array& Row(const Value& v) {
  static const Array empty;
  return v.IsArray() && v.ArrayPtr() ? *v.ArrayPtr() : empty;
}

// The IN list of a group of IDs.
Value IdList(const std::vector<std::string>& ids, size_t from, size_t to) {
  Array a;
  a.reserve(to - from);
  for (size_t i = from; i < to; ++i) a.emplace_back(ids[i]);
  return Value(std::move(a));
}

struct SalesAndPlat {
  SalesFigures sales;
  Decimal plat;
};

// Sales figures (and platform fees) of a group of merchants between two
// bounds, keyed by the upper-cased merchant ID. The platform fees take the
// same approved, not voided rows as the sales: a row whose approval is
// unknown (NULL) is in neither.
void ReadSales(const Value& ids, const Date& start, const Date& end,
               std::unordered_map<std::string, SalesAndPlat>& out) {
  const std::string ok = "(Approved<>0 AND Voided=0)";
  const std::string sql =
      std::string("SELECT MerchantID,") + "SUM(" + ok + " AND TranType IN " + kSales + ")," +
      "COALESCE(SUM(CASE WHEN " + ok + " AND TranType IN " + kSales + " THEN Amount END),0)," +
      "SUM(" + ok + " AND TranType IN " + kRefunds + ")," + "COALESCE(SUM(CASE WHEN " + ok +
      " AND TranType IN " + kRefunds + " THEN Amount END),0)," + "SUM(TranType IN " + kAuths +
      ")," + "COALESCE(SUM(CASE WHEN " + ok + " AND TranType IN " + kSales +
      " THEN COALESCE(ISOFee,0)+COALESCE(HaulageFee,0) WHEN " + ok + " AND TranType IN " + kRefunds +
      " THEN -(COALESCE(ISOFee,0)+COALESCE(HaulageFee,0)) ELSE 0 END),0) " +
      "FROM `transaction` WHERE MerchantID IN %1 AND DateTime>=" + AtMidnight(start) +
      " AND DateTime<" + AtMidnight(end) + " AND TranType IN " + kAnyType + " GROUP BY MerchantID";
  for (const Value& v : SQLGETLIST(sql, ids)) {
    const Array& r = Row(v);
    if (r.size() < 7) continue;
    SalesAndPlat& f = out[Upper(Text(r[0]))];
    f.sales.salesCnt += Num(r[1]).ToInt64();
    f.sales.salesAmt += Num(r[2]);
    f.sales.refundCnt += Num(r[3]).ToInt64();
    f.sales.refundAmt += Num(r[4]);
    f.sales.authCnt += Num(r[5]).ToInt64();
    f.plat += Num(r[6]);
  }
}

// The merchants the provider funds, among a group.
void ReadFunded(const Value& ids, std::unordered_map<std::string, bool>& funded) {
  for (const Value& v : SQLGETLIST("SELECT MerchID,Cargo FROM merchant WHERE MerchID IN %1", ids)) {
    const Array& r = Row(v);
    if (r.size() < 2) continue;
    const TagValue cargo(Text(r[1]));
    const std::string flag = cargo.Has("IsFunding") ? cargo.GetValue("IsFunding") : std::string();
    funded[Upper(Text(r[0]))] =
        !flag.empty() && std::string("yYTt1").find(flag[0]) != std::string::npos;
  }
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
  std::unordered_map<std::string, SalesAndPlat> got;
  ReadSales(Value(Array{Value(merchId)}), s, e, got);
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
  std::unordered_map<std::string, SalesAndPlat> got;
  const std::vector<std::string> ids = Unique(merchIds);
  for (size_t from = 0; from < ids.size(); from += kGroup)
    ReadSales(IdList(ids, from, std::min(ids.size(), from + kGroup)), s, e, got);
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

std::map<std::string, MerchMonthFigures> Figures(const std::vector<std::string>& merchIds,
                                                 const std::string& month, unsigned want) {
  std::map<std::string, MerchMonthFigures> out;
  for (const auto& id : merchIds) out[id];
  const MonthBounds b = MONTHTOSTRTEND(month);
  if (!b.Valid() || merchIds.empty()) return out;
  const Date start = BoundDate(b.start);
  const Date end = BoundDate(b.end);
  const std::string startYm = b.start.substr(0, 6);
  const std::string endYm = b.end.substr(0, 6);

  std::unordered_map<std::string, MerchMonthFigures> got;
  const std::vector<std::string> ids = Unique(merchIds);
  for (size_t from = 0; from < ids.size(); from += kGroup) {
    const size_t to = std::min(ids.size(), from + kGroup);
    const Value list = IdList(ids, from, to);

    if (want & kWantSales) {
      std::unordered_map<std::string, SalesAndPlat> sales;
      ReadSales(list, start, end, sales);
      for (const auto& [id, f] : sales) {
        got[id].sales = f.sales;
        got[id].platFees = f.plat;
      }
    }

    // Cost lines: all of them for a merchant the provider funds, else only
    // those that are not the acquirer's own.
    if (want & kWantCost) {
      std::unordered_map<std::string, bool> funded;
      ReadFunded(list, funded);
      for (const Value& v : SQLGETLIST(
               "SELECT MerchID,COALESCE(SUM(Amount),0),"
               "COALESCE(SUM(CASE WHEN NOT (Source<=>'Elavon') THEN Amount END),0) "
               "FROM merchcost WHERE MerchID IN %1 AND `Date`>=%2 AND `Date`<%3 GROUP BY MerchID",
               list, b.start, b.end)) {
        const Array& r = Row(v);
        if (r.size() < 3) continue;
        const std::string id = Upper(Text(r[0]));
        got[id].isoCost += funded[id] ? Num(r[1]) : Num(r[2]);
      }
      for (const Value& v : SQLGETLIST("SELECT MerchantID,COALESCE(SUM(DlrCost),0) FROM posttran "
                                       "WHERE MerchantID IN %1 AND "
                                       "DateTime>=" +
                                           AtMidnight(start) + " AND DateTime<" + AtMidnight(end) +
                                           " GROUP BY MerchantID",
                                       list)) {
        const Array& r = Row(v);
        if (r.size() < 2) continue;
        got[Upper(Text(r[0]))].isoCost += Num(r[1]);
      }
    }

    if (want & kWantCollected) {
      for (const Value& v : SQLGETLIST("SELECT MerchID,COALESCE(SUM(FeesCharges),0) FROM "
                                       "Statements WHERE MerchID IN %1 AND "
                                       "`Date`>=%2 AND `Date`<%3 GROUP BY MerchID",
                                       list, b.start, b.end)) {
        const Array& r = Row(v);
        if (r.size() < 2) continue;
        got[Upper(Text(r[0]))].collected += Num(r[1]);
      }
    }
    // Residuals: "collected" by the day bounds, the acquirer residual by
    // YYYYMM; one read covers both ranges.
    if (want & (kWantCollected | kWantResidual)) {
      for (const Value& v : SQLGETLIST(
               "SELECT MerchID,"
               "COALESCE(SUM(CASE WHEN `Date`>=%2 AND `Date`<%3 THEN Residual END),0),"
               "COALESCE(SUM(CASE WHEN `Date`>=%4 AND `Date`<%5 THEN Residual END),0) "
               "FROM AcqRevenue WHERE MerchID IN %1 AND `Date`>=%4 AND `Date`<%3 GROUP BY MerchID",
               list, b.start, b.end, startYm, endYm)) {
        const Array& r = Row(v);
        if (r.size() < 3) continue;
        MerchMonthFigures& f = got[Upper(Text(r[0]))];
        f.collected += Num(r[1]);
        f.classACollected += Num(r[2]);
      }
    }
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

/*
 * Keeps a process-wide map of dealer records keyed by id. DEALER fills it one dealer at a time and
 * DEALERCACHELOADALL fills it in one table scan; DEALERCACHECLEAR empties it, either directly or
 * through the global cache hook that is installed once the map first holds a dealer. The other
 * functions list and pick dealers, list a dealer's merchants by status letter, and sum the dealer
 * charges of a statement month. DLRCHRGFEES takes a merchant's totals from the batch reader
 * DLRCHARGEMONTHS and passes them to DLRCHRGFEECALC. The same state holds a replaceable
 * monthly-sales function.
 */
#include "dealers/DealerFunc.h"

#include <map>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/SalesCost.h"
#include "shell/Settings.h"

namespace {

struct DealerCache {
  std::map<int64_t, DealerRef> dealers;
  bool hooked = false;
  // The month's net sales from the transactions; tests put their own.
  DealerSalesSource sales = DEALERMONTHLYSALESVOLUME;
};

DealerCache& DC() {
  static DealerCache cache;
  return cache;
}

// The global cache clear reaches the dealer cache through this hook; it is
// installed with the first cached dealer, as an empty cache needs no clearing.
void Hook() {
  // The flag is never reset, not even by DEALERCACHECLEAR, so the hook is installed at most once
  // per process.
  if (DC().hooked) return;
  CACHESETDEALERHOOK([](const std::string& key) {
    const std::string k = ALLTRIM(key);
    // A blank key clears every dealer. Any other key is read as a number, so " 42" drops only
    // dealer 42.
    if (k.empty())
      DEALERCACHECLEAR();
    else
      DEALERCACHECLEAR(Decimal::FromText(k).ToInt64());
  });
  DC().hooked = true;
}

// The statement month of a month: YYYYMM followed by "01".
std::string StatementMonth(const std::string& month) {
  // Keeps the first six characters and appends "01". A text shorter than six characters is kept
  // whole before the "01".
  return month.substr(0, 6) + "01";
}

}  // namespace

bool ISDEALER(int64_t id) {
  // Loading here has a side effect: a dealer that loads is also cached.
  return DEALER(id) != nullptr;
}

DealerRef DEALER(int64_t id) {
  auto& cache = DC().dealers;
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  auto dealer = std::make_shared<DealerCls>();
  // Failed loads are not cached, so an unknown id goes back to the database on every call.
  if (!dealer->New(Value(Decimal(id))) || dealer->Error) return nullptr;
  Hook();
  // Hook() runs before the insert, so a cached dealer always has the clear hook in place.
  cache[id] = dealer;
  return dealer;
}

void DEALERCACHECLEAR() {
  DC().dealers.clear();
}
void DEALERCACHECLEAR(int64_t id) {
  DC().dealers.erase(id);
}
size_t DEALERCACHESIZE() {
  return DC().dealers.size();
}

int64_t DEFAULTDEALERID() {
  return SQLGETVALUE("SELECT MIN(id) FROM Dealer", Value(Decimal(0))).Number().ToInt64();
}

Array DEALERLIST() {
  Array out;
  for (const Value& row : SQLGETHASHLIST("SELECT id, Name FROM Dealer ORDER BY Name, id")) {
    out.push_back(Value(
        Array{Value(row.Map().Get("id").Number()), Value(ALLTRIM(XTOC(row.Map().Get("Name"))))}));
  }
  return out;
}

int64_t DEALERPICK() {
  const Array list = DEALERLIST();
  std::vector<std::string> names;
  for (const Value& d : list) names.push_back(d.Arr()[1].Text());
  const int pick = GETSEL(names, "Select the Dealer", true);
  // Picks count from 1, as the index pick - 1 shows. Any result outside 1..size gives 0.
  if (pick < 1 || pick > static_cast<int>(list.size())) return 0;
  return list[pick - 1].Arr()[0].Number().ToInt64();
}

std::vector<std::string> DEALERMERCHLIST(int64_t id, const std::string& letters) {
  std::vector<std::string> out;
  const Array rows = SQLGETHASHLIST(
      "SELECT MerchID, Status FROM merchant WHERE Dealer=%1 ORDER BY Status, MerchID", Decimal(id));
  for (const Value& row : rows) {
    const std::string status = ALLTRIM(XTOC(row.Map().Get("Status")));
    // A blank status matches no letter (find("") would match every text).
    if (!letters.empty() &&
        (status.empty() || letters.find(status.substr(0, 1)) == std::string::npos))
      continue;
    out.push_back(ALLTRIM(XTOC(row.Map().Get("MerchID"))));
  }
  return out;
}

std::string DEALERNAME(int64_t id) {
  DealerRef d = DEALER(id);
  return d ? d->Name() : "Unknown Dealer";
}

Decimal DEALERHSTPROV(int64_t id) {
  if (DealerRef d = DEALER(id)) return d->HSTProv();
  // This fallback is used only when the id does not load as a dealer.
  return SETTLOAD("ISO Prov", Value(Decimal(5))).Number();
}

std::vector<Decimal> DRGETARRAY(const std::string& text) {
  std::vector<Decimal> out;
  size_t start = 0;
  while (true) {
    // The text is split at every bar: "" gives one 0, "1||3" gives 1, 0, 3, and a trailing bar
    // adds a final 0.
    const size_t bar = text.find('|', start);
    const std::string piece =
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    out.push_back(Decimal::FromText(piece));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

Decimal DLRCHRGMONTH(const std::string& merchId, const std::string& month) {
  return SQLGETVALUE(
             "SELECT SUM(IF(Credit=1, -Amount, Amount)) FROM DlrCharge WHERE MerchID=%1 AND "
             "InStmt=%2",
             Value(Decimal(0)), merchId, StatementMonth(month))
      .Number();
}

Decimal DLRCHRGFEES(const std::string& merchId, const std::string& month) {
  // Reuses the batch reader with a single merchant.
  const auto charges = DLRCHARGEMONTHS({merchId}, month);
  const int64_t dealerId =
      SQLGETVALUE("SELECT Dealer FROM merchant WHERE MerchID=%1", Value(Decimal(0)), merchId)
          .Number()
          .ToInt64();
  DealerRef dealer = DEALER(dealerId);
  if (!dealer) return Decimal();  // no dealer: plan NONE, no fee
  auto it = charges.find(merchId);
  // A merchant with no charges gets a zeroed month, so its fee becomes the dealer's minimum.
  return DLRCHRGFEECALC(*dealer, it == charges.end() ? DlrChargeMonth{} : it->second);
}

std::map<std::string, DlrChargeMonth> DLRCHARGEMONTHS(const std::vector<std::string>& merchIds,
                                                      const std::string& month) {
  std::map<std::string, DlrChargeMonth> out;
  // A month shorter than six characters cannot form a statement month, so the result is empty.
  if (merchIds.empty() || month.size() < 6) return out;
  // Keys come back as the server stores them; answer under the IDs asked.
  std::map<std::string, std::string> asked;
  Array ids;
  for (const auto& id : merchIds)
    if (asked.emplace(UpperAscii(ALLTRIM(id)), id).second) ids.push_back(Value(id));
  // Each query carries at most 1,000 IDs.
  for (const Array& part : SQLINPARTS(ids, 1000)) {
    for (const Value& v : SQLGETLIST(
             "SELECT MerchID,SUM(IF(Credit=1,-Amount,Amount)),SUM(IF(Credit=1,0,Amount)),COUNT(*) "
             "FROM DlrCharge WHERE InStmt=%1 AND MerchID IN %2 GROUP BY MerchID",
             StatementMonth(month), Value(part))) {
      // Rows without all four columns are skipped.
      if (!v.IsArray() || v.Arr().size() < 4) continue;
      const Array& r = v.Arr();
      auto it = asked.find(UpperAscii(ALLTRIM(XTOC(r[0]))));
      // Rows whose MerchID matches nothing that was asked are dropped.
      if (it == asked.end()) continue;
      DlrChargeMonth& c = out[it->second];
      c.total = r[1].Number();
      c.charged = r[2].Number();
      c.count = r[3].Number().ToInt64();
    }
  }
  return out;
}

Decimal DLRCHRGFEECALC(const DealerCls& dealer, const DlrChargeMonth& charges) {
  // For example, charged 200, ChrgPerc 2.5, count 4 and ChrgItem 0.25 give 5 + 1 = 6; with a
  // ChrgMin of 10 the fee is 10.
  Decimal fee = charges.charged * dealer.ChrgPerc() / Decimal(100) +
                Decimal(charges.count) * dealer.ChrgItem();
  if (fee < dealer.ChrgMin()) fee = dealer.ChrgMin();
  // Not rounded here: the residual rounds the dealer's payout as a whole.
  return fee;
}

void DEALERCACHELOADALL() {
  auto& cache = DC().dealers;
  const DealerCls blank;
  std::vector<int> members;
  TMySQLFieldList fields;
  // Stays -1 when no column is named ID in any case, and then no row is loaded.
  int idColumn = -1;
  OSERVER->Scan(
      "SELECT * FROM dealer",
      [&](const TMySQLFieldList& f) {
        fields = f;
        // The column-to-member mapping is worked out once from the header, then reused for every
        // row.
        members = blank.ColumnMembers(fields);
        for (size_t i = 0; i < fields.size(); ++i)
          if (UpperAscii(fields[i].name) == "ID") idColumn = static_cast<int>(i);
      },
      [&](const TMySQLRowView& row) {
        if (idColumn < 0) return;
        const int64_t id = Decimal::FromText(row.Text(idColumn)).ToInt64();
        // Dealers already cached are not replaced, so the records callers already hold stay the
        // ones in the cache.
        if (cache.count(id)) return;
        // Each record starts as a copy of a default-constructed dealer before the row's columns
        // are loaded.
        auto d = std::make_shared<DealerCls>(blank);
        d->LoadColumns(fields, members, row);
        d->IsNew = false;
        cache[id] = std::move(d);
      },
      true);
  // As in DEALER, the hook is installed only once something has been cached.
  if (!cache.empty()) Hook();
}

void DEALERSETSALESSOURCE(DealerSalesSource source) {
  DC().sales = std::move(source);
}
bool DEALERHASSALESSOURCE() {
  return static_cast<bool>(DC().sales);
}
Decimal DEALERMONTHSALES(int64_t dealerId, const std::string& month) {
  // With no source set, every month's sales are 0.
  return DC().sales ? DC().sales(dealerId, month) : Decimal();
}

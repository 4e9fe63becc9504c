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
  if (DC().hooked) return;
  CACHESETDEALERHOOK([](const std::string& key) {
    const std::string k = ALLTRIM(key);
    if (k.empty())
      DEALERCACHECLEAR();
    else
      DEALERCACHECLEAR(Decimal::FromText(k).ToInt64());
  });
  DC().hooked = true;
}

// The statement month of a month: YYYYMM followed by "01".
std::string StatementMonth(const std::string& month) {
  return month.substr(0, 6) + "01";
}

}  // namespace

bool ISDEALER(int64_t id) {
  return DEALER(id) != nullptr;
}

DealerRef DEALER(int64_t id) {
  auto& cache = DC().dealers;
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  auto dealer = std::make_shared<DealerCls>();
  if (!dealer->New(Value(Decimal(id))) || dealer->Error) return nullptr;
  Hook();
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
  return SETTLOAD("ISO Prov", Value(Decimal(5))).Number();
}

std::vector<Decimal> DRGETARRAY(const std::string& text) {
  std::vector<Decimal> out;
  size_t start = 0;
  while (true) {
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
  MapRef sums = SQLGETHASH(
      "SELECT SUM(IF(Credit=1, 0, Amount)) AS Charges, COUNT(*) AS Items FROM DlrCharge "
      "WHERE MerchID=%1 AND InStmt=%2",
      merchId, StatementMonth(month));
  const Decimal charges = sums ? sums->Get("Charges").Number() : Decimal();
  const Decimal items = sums ? sums->Get("Items").Number() : Decimal();
  const int64_t dealerId =
      SQLGETVALUE("SELECT Dealer FROM merchant WHERE MerchID=%1", Value(Decimal(0)), merchId)
          .Number()
          .ToInt64();
  DealerRef dealer = DEALER(dealerId);
  if (!dealer) return Decimal();  // no dealer: plan NONE, no fee
  Decimal fee = charges * dealer->ChrgPerc() / Decimal(100) + items * dealer->ChrgItem();
  if (fee < dealer->ChrgMin()) fee = dealer->ChrgMin();
  // The fee is paid in money: whole cents, as every money total.
  return fee.Round(2);
}

void DEALERSETSALESSOURCE(DealerSalesSource source) {
  DC().sales = std::move(source);
}
bool DEALERHASSALESSOURCE() {
  return static_cast<bool>(DC().sales);
}
Decimal DEALERMONTHSALES(int64_t dealerId, const std::string& month) {
  return DC().sales ? DC().sales(dealerId, month) : Decimal();
}

/*
 * Supplies the dealers module, at start-up, with the billing-plan catalogue and a reader of the
 * merchant fields a residual needs. The reader queries merchants in batches of 1,000 IDs and
 * matches the rows back to the IDs asked for, ignoring case and surrounding blanks. It also
 * derives each merchant's emerging and flat-rate flags from the row's cargo.
 */
#include "billing/BillDealerSources.h"

#include "billing/BillPlan.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerSources.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"

namespace {

// The fields a residual needs of the merchants asked, read straight from
// their rows (one read per 1,000, nothing cached): the values as a merchant
// object gives them.
std::map<std::string, MrcMerchant> ResidualMerchants(const std::vector<std::string>& merchIds) {
  std::map<std::string, MrcMerchant> out;
  // Keys come back as the server stores them; answer under the IDs asked.
  std::map<std::string, std::vector<std::string>> asked;
  Array ids;
  for (const std::string& id : merchIds) {
    // IDs that differ only in case or blanks are queried once, and every spelling gets the same
    // merchant; " ab1" and "AB1" both map to key "AB1".
    auto& spellings = asked[UpperAscii(ALLTRIM(id))];
    if (spellings.empty()) ids.push_back(Value(id));
    spellings.push_back(id);
  }
  // Read once per call, not once per row.
  const bool assumeEmerging = SETTLOAD("Elavon Assume Emerg", Value(false)).Logical();
  const std::string defaultPlan = MERCHBILLPLANDEFAULT();
  std::map<std::string, bool> flatRate;  // by plan code
  auto number = [](const TMySQLRowView& r, size_t i) {
    return r.IsNull(i) ? Decimal() : Decimal::Parse(r.Text(i)).value_or(Decimal());
  };
  for (const Array& part : SQLINPARTS(ids, 1000)) {
    OSERVER->Scan(
        "SELECT MerchID,Name,Status,Dealer,CRDisc,CRTxRate,StateFee,MaintFee,Cargo FROM merchant "
        "WHERE MerchID IN " + SQLWRAP(Value(part)),
        nullptr,
        [&](const TMySQLRowView& r) {
          auto spellings = asked.find(UpperAscii(ALLTRIM(std::string(r.Text(0)))));
          // A row whose ID matches no key asked for is dropped.
          if (spellings == asked.end()) return;
          MrcMerchant m;
          m.merchId = std::string(r.Text(0));
          m.name = std::string(r.Text(1));
          m.status = std::string(r.Text(2));
          m.dealerId = number(r, 3).ToInt64();
          m.crDisc = number(r, 4);
          m.crTxRate = number(r, 5);
          m.stateFee = number(r, 6);
          m.maintFee = number(r, 7);
          WithCargo cargo;
          cargo.Cargo.LoadFromString(r.Text(8));
          // The merchant's NotDefEmerg flag reverses the company setting: a true setting with a
          // true flag gives not emerging.
          m.emerging = assumeEmerging != cargo.CargoData("NotDefEmerg", Value(false)).Logical();
          const std::string plan = cargo.CargoData("BillPlan", Value(defaultPlan)).Text();
          auto flat = flatRate.find(plan);
          // Plan types are cached by plan code, so BILLPLANTYPE runs once for each distinct plan
          // in the call.
          if (flat == flatRate.end())
            flat = flatRate.emplace(plan, BILLPLANTYPE(plan) == "FLATRATE").first;
          m.flatRate = flat->second;
          for (const std::string& id : spellings->second) out[id] = m;
        },
        true);
  }
  return out;
}

}  // namespace

void BILLDEALERSOURCESINSTALL() {
  DEALERSETBILLPLANS([] {
    std::vector<DealerBillPlan> out;
    for (const BillPlanEntry& e : LOADBPLIST()) out.push_back({e.code, e.name, e.type, e.descrip});
    return out;
  });
  MRCSETMERCHANTSOURCE(ResidualMerchants);
}

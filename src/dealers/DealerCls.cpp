/*
 * Implements the dealer record as a CargoTable bound to the `dealer` table, keyed by `id`, with
 * one default per column. Its methods derive values from the residual-plan Cargo text. The plan
 * code selects the flags, and the "|"-separated plan strings are split by DRGETARRAY into the
 * split percent and the admin fees. CurrentRevshare raises the base rev-share percent through up
 * to three sales tiers and caches the result per dealer and month. Save writes the row and then
 * drops the dealer from the dealer cache, so later readers reload it.
 */
#include "dealers/DealerCls.h"

#include <cstdio>

#include "data/DataCache.h"
#include "dealers/DealerFunc.h"

namespace {

// Column defaults in table order. The constructor and Columns() both read this one list, so a
// member added here becomes a column and a listed name together.
const MemberTable& DealerMembers() {
  static const MemberTable members = {
      {"id", Value(Decimal(0))},
      {"Name", Value("")},
      {"ServiceContact", Value("")},
      {"CrTxBase", Value(Decimal(0))},
      {"DbTxBase", Value(Decimal(0))},
      {"Adrs1", Value("")},
      {"Adrs2", Value("")},
      {"Adrs3", Value("")},
      {"Adrs4", Value("")},
      {"Tel", Value("")},
      {"Fax", Value("")},
      {"Email", Value("")},
      {"Split", Value("")},
      {"HSTProv", Value(Decimal(0))},
      {"CostGrid", Value("")},
      {"DlrGroup", Value("")},
  };
  return members;
}

// Gives a zero Decimal when the vector has fewer than i+1 values. For example, a plan that splits
// into two values answers AdminCPT and AdminMPM with 0.
Decimal Nth(const std::vector<Decimal>& v, size_t i) {
  return i < v.size() ? v[i] : Decimal();
}

}  // namespace

// The position of a plan, counted from 1, is the index that ResidTypeIndex returns and the plan
// combo shows.
const std::vector<DealerCls::ResidPlan>& DealerCls::ResidPlans() {
  static const std::vector<ResidPlan> plans = {
      {NONE, "No Residual", "No residuals paid"},
      {CLAONLY, "Class A Only", "Residuals paid only on Class A merchants"},
      {ACTIVE, "Active Rev Share", "True rev share on all active merchants, Class A"},
      {SPFLAT, "Buy Rate",
       "Rate diffential on flat rate merchants, true rev share on non-flat, Class A"},
  };
  return plans;
}

DealerCls::DealerCls() : CargoTable("dealer", "id", DealerMembers()) {}

const std::vector<std::string>& DealerCls::Columns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& m : DealerMembers()) n.push_back(m.name);
    return n;
  }();
  return names;
}

// Matches the stored code against the plan table. For example, "ACTIVE" gives 3. An empty or
// unknown code gives 1, the same as NONE.
int DealerCls::ResidTypeIndex() const {
  const std::string code = ResidType();
  const auto& plans = ResidPlans();
  for (size_t i = 0; i < plans.size(); ++i)
    if (code == plans[i].code) return static_cast<int>(i) + 1;
  return 1;
}

// True for every code except "NONE", including unknown codes.
bool DealerCls::IsRevShare() const {
  return ResidType() != NONE;
}
// True for ACTIVE, SPFLAT and unknown codes, and false for NONE and CLAONLY.
bool DealerCls::ShareActive() const {
  return IsRevShare() && ResidType() != CLAONLY;
}
bool DealerCls::SpecialFlat() const {
  return ResidType() == SPFLAT;
}

std::vector<Decimal> DealerCls::ClA_Values() const {
  return DRGETARRAY(CA_Rev());
}
std::vector<Decimal> DealerCls::RevS_Values() const {
  return DRGETARRAY(RS_Rev());
}
std::vector<Decimal> DealerCls::BuyR_Values() const {
  return DRGETARRAY(BR_Rev());
}
// Values 2 to 4 of RS_Rev are the admin fees. Value 1 is the dealer's split percent, which
// CurrentRevshare reads.
Decimal DealerCls::AdminBPS() const {
  return Nth(RevS_Values(), 1);
}
Decimal DealerCls::AdminCPT() const {
  return Nth(RevS_Values(), 2);
}
Decimal DealerCls::AdminMPM() const {
  return Nth(RevS_Values(), 3);
}

std::string DealerCls::AsMerch() const {
  char buf[32];
  // For example, id 42 gives "DLR00042". An id of more than five digits is printed whole.
  std::snprintf(buf, sizeof buf, "DLR%05lld", static_cast<long long>(id().ToInt64()));
  return buf;
}

std::vector<std::string> DealerCls::MerchList() const {
  return DEALERMERCHLIST(id().ToInt64());
}

// Starts from value 1 of RS_Rev. Only tiered dealers asked for a month go on to the cache, which
// is keyed by AsMerch() plus the month.
Decimal DealerCls::CurrentRevshare(const std::string& month) const {
  Decimal percent = Nth(RevS_Values(), 0);
  if (!Tiered() || month.empty()) return percent;
  const std::string key = AsMerch() + month;
  Value held;
  if (CACHEHAS("DealerRevShare", key, &held)) return held.Number();
  // Without a sales source the tiers cannot be judged; answer the base
  // percent but do not remember it as the month's figure.
  if (!DEALERHASSALESSOURCE()) return percent;
  // Sales are divided by one million so they compare with the tier amounts, which are in $M per
  // month.
  const Decimal sales = DEALERMONTHSALES(id().ToInt64(), month) / Decimal(1000000);
  const std::pair<Decimal, Decimal> tiers[] = {
      {Tier2Amt(), Tier2Per()}, {Tier3Amt(), Tier3Per()}, {Tier4Amt(), Tier4Per()}};
  // A tier applies when sales exceed its amount and its percent beats the best so far, so the
  // tiers need not be in ascending order. For example, with base 50, tiers 1/55, 3/60 and 5/65,
  // and sales of 3.5M, the result is 60.
  for (const auto& [amount, tierPercent] : tiers)
    if (sales > amount && tierPercent > percent) percent = tierPercent;
  CACHESET("DealerRevShare", key, Value(percent));
  return percent;
}

bool DealerCls::Save() {
  const bool ok = CargoTable::Save();
  // The cache entry is dropped even when the save failed, so the next reader loads the row as
  // stored.
  DEALERCACHECLEAR(id().ToInt64());
  return ok;
}

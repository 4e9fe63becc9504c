// The Dealer Maintenance window's decisions: list lines, what the boxes are
// stored as, what the Residual page shows and the input windows' checks.
#include <algorithm>
#include <cctype>
#include <tuple>

#include "common/MiscProc.h"
#include "common/TagValueCls.h"
#include "dealers/DealerEdit.h"
#include "dealers/DealerFunc.h"

namespace {

// Characters of UTF-8 text (continuation bytes not counted).
size_t Chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Padded with blanks or cut to `width` characters.
std::string PadR(const std::string& s, size_t width) {
  std::string r = UTF8LEFT(s, width);
  r.append(width - Chars(r), ' ');
  return r;
}

std::string PadL(const std::string& s, size_t width) {
  const size_t n = Chars(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

// A number right-aligned in `width` with `decimals` places ("*" when it does
// not fit), as the lists show numbers.
std::string Num(const Decimal& n, int width, int decimals) {
  return PadL(STRT(n, width, decimals), static_cast<size_t>(width));
}

// The month and year a charge was posted: from its date when it has one,
// else from the statement month that billed it.
std::string PostedOn(const DealerChargeRow& c) {
  const std::string d = c.date.size() == 8 && ISALLDIGITS(c.date) ? c.date : c.inStmt;
  if (d.size() < 6) return "  /  ";
  return d.substr(4, 2) + "/" + d.substr(2, 2);
}

std::string PostedKey(const DealerChargeRow& c) {
  return c.date.size() == 8 && ISALLDIGITS(c.date) ? c.date : c.inStmt;
}

// Descrip, amount, credit mark and merchant: the part both lists share.
std::string ChargeTail(const DealerChargeRow& c) {
  return PadR(c.descrip, 24) + Num(c.amount, 8, 2) + (c.credit ? "CR " : "   ") + c.merchId;
}

std::string Trim(const std::string& s) {
  return ALLTRIM(s);
}

// Ten wide, right-aligned: the width the stored Cargo numbers have always had.
std::string CargoNumber(const Decimal& n) {
  return PadL(n.ToString(), 10);
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// ---- Dealer charges -----------------------------------------------------------------

bool DLRCHARGEPENDING(const DealerChargeRow& c) {
  return Trim(c.inStmt).empty() && (c.date.empty() || c.date == "RECUR");
}

std::string DLRCHARGELINE(const DealerChargeRow& c) {
  return PadR(c.date, 6) + ChargeTail(c);
}

std::string DLRHISTORYLINE(const DealerChargeRow& c) {
  return PostedOn(c) + " " + ChargeTail(c);
}

void DLRSPLITCHARGES(const std::vector<DealerChargeRow>& all, std::vector<DealerChargeRow>& pending,
                     std::vector<DealerChargeRow>& history) {
  pending.clear();
  history.clear();
  for (const auto& c : all) (DLRCHARGEPENDING(c) ? pending : history).push_back(c);
  std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
    return std::tie(a.date, a.descrip, a.id) < std::tie(b.date, b.descrip, b.id);
  });
  std::stable_sort(history.begin(), history.end(), [](const auto& a, const auto& b) {
    const std::string ka = PostedKey(a), kb = PostedKey(b);
    if (ka != kb) return ka > kb;
    return std::tie(a.descrip, a.id) < std::tie(b.descrip, b.id);
  });
}

std::string DLRCHARGECHECK(const DealerChargeInput& in) {
  if (Trim(in.descrip).empty()) return "Please enter a description";
  if (in.amount <= Decimal(0)) return "Please enter a value > 0 for amount";
  // The column keeps cents: a fraction of a cent or more than the box holds
  // is refused, never rounded or cut.
  if (in.amount.Round(2) != in.amount || in.amount > Decimal::FromParts(9999999, 2))
    return "Please enter an amount in dollars and cents, at most 99999.99";
  return "";
}

std::string DLRCHARGEDELETEQUESTION(const DealerChargeRow& c) {
  return "Delete this charge ?\r\n" + Trim(c.descrip) + " $" + c.amount.ToFixed(2) +
         (c.credit ? "CR" : "") + (c.date == "RECUR" ? " Recurring" : "");
}

// ---- Pricing models ---------------------------------------------------------------------

std::string DLRMODELLINE(const DealerPricingModel& m, int64_t defaultModel) {
  const std::string mark = m.disabled ? "[Dis]" : (m.id != 0 && m.id == defaultModel ? "[Def]" : "");
  return PadR(mark + Trim(m.name), 20) + (m.nonProOnly ? "NP" : "  ") + PadL(Trim(m.billingPlan), 3) +
         Num(m.minPerTxnPercent, 6, 2) + "%" + Num(m.perTxnPercent, 6, 2) + "%" +
         Num(m.perTxnAmount, 5, 1) + "c" + "$" + Num(m.monthlyFee, 7, 2) + " " + Trim(m.workflow);
}

std::string DLRMODELCHECK(const DealerPricingModel& m) {
  if (Trim(m.name).empty()) return "Please enter a name";
  if (m.minPerTxnPercent > m.perTxnPercent) return "Min Base Rate % cannot be greater than Base Rate %";
  if (Chars(Trim(m.mcc)) != 4) return "Please enter 4 digit MCC code";
  return "";
}

std::string DLRMODELCARGO(const DealerPricingModel& m) {
  TagValue cargo(m.cargo);
  cargo.SetValue("PerRefundTxnAmount", Value(CargoNumber(m.perRefund)));
  cargo.SetValue("Title", Value(m.title));
  cargo.SetValue("Descrip", Value(Replace(Replace(m.descrip, "\r\n", "~"), "\n", "~")));
  cargo.SetValue("BankDepositAmount", Value(CargoNumber(m.bankDeposit)));
  cargo.SetValue("BillOnActivity", Value(std::string(m.billOnActivity ? "Y" : "N")));
  return cargo.GetTVString();
}

void DLRMODELFROMCARGO(DealerPricingModel& m, const std::string& planDescrip) {
  const TagValue cargo(m.cargo);
  m.perRefund = cargo.Has("PerRefundTxnAmount")
                    ? Decimal::FromText(ALLTRIM(cargo.GetValue("PerRefundTxnAmount")))
                    : Decimal();
  m.title = cargo.Has("Title") ? cargo.GetValue("Title") : Trim(m.name);
  m.descrip = cargo.Has("Descrip") ? Replace(cargo.GetValue("Descrip"), "~", "\r\n") : planDescrip;
  m.bankDeposit = cargo.Has("BankDepositAmount")
                      ? Decimal::FromText(ALLTRIM(cargo.GetValue("BankDepositAmount")))
                      : Decimal(1);
  m.billOnActivity = cargo.IsFlagSet("BillOnActivity");
}

DealerModelButtons DLRMODELBUTTONS(const DealerPricingModel* selected, int64_t defaultModel) {
  DealerModelButtons b;
  if (!selected) return b;
  b.edit = true;
  b.disable = true;
  b.disableCaption = selected->disabled ? "Enable" : "Disable";
  b.disableEnabled = selected->id != defaultModel;
  b.makeDefault = b.disableEnabled;
  return b;
}

// ---- Reading the boxes back ---------------------------------------------------------------

std::string DLRCODEFROMBOX(const std::string& box, size_t count) {
  std::string code;
  for (unsigned char c : box)
    if (std::isalnum(c)) code += static_cast<char>(std::toupper(c));
  return code.size() == count ? code : std::string();
}

std::optional<std::string> DLRPLANTEXT(const std::array<std::string, 4>& boxes, int* bad) {
  std::string text;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const std::string piece = Trim(boxes[i]);
    if (!piece.empty() && !Decimal::Parse(piece)) {
      if (bad) *bad = static_cast<int>(i) + 1;
      return std::nullopt;
    }
    if (i > 0) text += "|";
    text += piece;
  }
  return text;
}

std::array<std::string, 4> DLRPLANBOXES(const std::string& planText) {
  const std::vector<Decimal> values = DRGETARRAY(planText);
  std::array<std::string, 4> boxes;
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i] = STRT(i < values.size() ? values[i] : Decimal());
  return boxes;
}

// ---- What the Residual page shows ------------------------------------------------------

DealerResidualView DLRRESIDUALVIEW(int planIndex, bool tiered, bool follow) {
  DealerResidualView v;
  if (planIndex < 2) return v;
  v.inclCancel = v.classA = v.classASplit = true;
  if (planIndex >= 3) {
    v.chargeFees = v.revShare = true;
    if (tiered) {
      v.tiers = v.follow = true;
      if (follow) v.classASplit = false;
    }
  }
  v.flatRate = planIndex >= 4;
  return v;
}

// ---- Lists ----------------------------------------------------------------------------

std::string DLRWORKFLOWCODE(const std::string& entry) {
  return Trim(UTF8LEFT(entry, 4));
}

const std::vector<std::string>& DLRPROVINCES() {
  // Codes 12 to 14 are valid dealer provinces too: a dealer stored with one
  // of them must show it, not be saved back without a province.
  static const std::vector<std::string> names = {
      "British Columbia", "Alberta",       "Saskatchewan",    "Manitoba",
      "Ontario",          "Quebec",        "New Brunswick",   "Nova Scotia",
      "Prince Edward I",  "Newfoundland",  "Nunavuit",        "Outside Canada",
      "NW Territories",   "Yukon"};
  return names;
}

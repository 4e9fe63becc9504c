/*
 * Converts pricing templates between their `PriceTemplate` rows (tag-value cargo, descriptions
 * with escaped line breaks) and the Billing form's tag-to-text map, and applies them to a
 * merchant. Defs is the one table of tags, defaults and shown decimals. PRICETEMPLATETAGS,
 * PRICETEMPLATECARGO and PRICETEMPLATEVALUES all walk it in its order. MERCHEDDEFAULT lets the
 * operator pick a template and fills the form through PRICETEMPLATEVALUES. MERCHEDSAVETEMPLATE
 * builds cargo from the form and writes it through PRICETEMPLATESAVE. MERCHAPPLYTEMPLATE maps form
 * values onto merchant fields without saving.
 */
#include "merchants/PriceTemplate.h"

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchEdForm.h"
#include "merchants/MerchantCls.h"

namespace {

// Tag, default when applying, decimals shown (-1 as stored).
struct TagDef {
  const char* tag;
  // PRICETEMPLATEVALUES handles AutoUserFee before it copies a default into a std::string, which
  // cannot be built from nullptr, so any other nullptr default would need the same branch.
  const char* def;  // nullptr: no default (left unset)
  int decimals;
};

// The order here is the order of tags in saved cargo and of the form map's fill. HoldCalcFee,
// HoldCrPer and HoldCrTxn have no kField entry and are applied separately by MERCHAPPLYTEMPLATE.
const std::vector<TagDef>& Defs() {
  static const std::vector<TagDef> defs = {
      {"M_BillType", "2", -1},    {"M_Surpress", "N", -1},    {"AutoUserFee", nullptr, -1},
      {"M_CRTxRate", "30", -1},   {"M_CRDisc", "2.900", -1},  {"M_CRNQLevel", "0", -1},
      {"M_CRNQFee", "0", -1},     {"M_DBTxRate", "30", -1},   {"M_DBDisc", "2.900", -1},
      {"M_DBNQLevel", "0", -1},   {"M_DBNQFee", "0", -1},     {"CRRefFee", "25", -1},
      {"CRRefDisc", "0", -1},     {"DBRefFee", "25", -1},     {"DBRefDisc", "0", -1},
      {"BillPlan", "", -1},       {"BillAddOn", "1", -1},     {"M_DepositFee", "0", -1},
      {"ExtraAuthFee", "", -1},   {"M_StateFee", "5.00", -1}, {"M_MaintFee", "0.00", -1},
      {"M_CashBack", "0.00", -1}, {"IsFunding", "N", -1},     {"FundingFreq", "W", -1},
      {"FundDepFee", "1", 2},     {"ReserveDays", "0", 0},    {"ReservePercent", "0", 0},
      {"ReserveMinimum", "0", 2}, {"ReserveMaximum", "0", 2}, {"HoldCalcFee", "N", -1},
      {"HoldCrPer", "0", 3},      {"HoldCrTxn", "0", 2},      {"DelayDays", "0", 0},
  };
  return defs;
}

// As the box shows it: at least its decimals, more when the value has them,
// so a stored 2.5 reserve or a 0.125 hold is applied as it was saved.
std::string Shown(const std::string& v, int decimals) {
  // Tags marked -1 are passed through exactly as stored; a value that does not parse as a number
  // is also returned unchanged.
  if (decimals < 0) return v;
  auto d = Decimal::Parse(ALLTRIM(v));
  return d ? MSNUMTEXT(*d, decimals) : v;
}

PriceTemplateRec FromRow(const Value& row) {
  // The description is unescaped here, so records always carry real line breaks.
  const ValueMap& m = row.Map();
  return {m.Get("id").Number(), m.Get("Name").Text(),
          PRICETEMPLATEUNESCAPE(m.Get("Descrip").Text()), m.Get("Cargo").Text()};
}

}  // namespace

const std::vector<std::string>& PRICETEMPLATETAGS() {
  // Built once from Defs, so it always lists the same tags in the same order.
  static const std::vector<std::string> tags = [] {
    std::vector<std::string> t;
    for (const auto& d : Defs()) t.push_back(d.tag);
    return t;
  }();
  return tags;
}

// CRLF, a lone CR and a lone LF each become backslash-n, so "a\r\nb" is stored as "a\nb" (with two
// characters in the middle) and unescapes to a plain LF.
std::string PRICETEMPLATEESCAPE(const std::string& descrip) {
  std::string out;
  for (size_t i = 0; i < descrip.size(); ++i) {
    if (descrip[i] == '\r') {
      if (i + 1 < descrip.size() && descrip[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (descrip[i] == '\n') {
      out += "\\n";
    } else {
      out += descrip[i];
    }
  }
  return out;
}

std::string PRICETEMPLATEUNESCAPE(const std::string& stored) {
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\\' && i + 1 < stored.size() && stored[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += stored[i];
    }
  }
  return out;
}

// Only Defs tags are stored; other form keys are ignored, and a tag the form lacks is left out
// rather than stored empty.
std::string PRICETEMPLATECARGO(const PriceFields& form) {
  TagValue tv;
  for (const auto& tag : PRICETEMPLATETAGS()) {
    auto it = form.find(tag);
    if (it != form.end()) tv.Set(tag, Value(it->second));
  }
  return tv.GetTVString();
}

PriceFields PRICETEMPLATEVALUES(const std::string& cargo, const std::string& billPlanDefault) {
  TagValue tv(cargo);
  PriceFields out;
  for (const auto& d : Defs()) {
    std::string tag = d.tag;
    if (tag == "AutoUserFee") {
      // Read with the flag test: a template without the tag clears the box.
      out[tag] = tv.IsFlagSet(tag) ? "Y" : "N";
      continue;
    }
    std::string def = d.def;
    // The billing plan default comes from the caller, not from the table.
    if (tag == "BillPlan") def = billPlanDefault;
    // A template without ExtraAuthFee takes its own M_CRTxRate, or 30 when that is missing too.
    if (tag == "ExtraAuthFee") def = tv.Has("M_CRTxRate") ? tv.Get("M_CRTxRate") : "30";
    out[tag] = Shown(tv.Has(tag) ? tv.Get(tag) : def, d.decimals);
  }
  return out;
}

// Sorting by id after name keeps templates with the same name in a fixed order for the pick list.
std::vector<PriceTemplateRec> PRICETEMPLATELIST() {
  std::vector<PriceTemplateRec> out;
  for (const auto& row :
       SQLGETHASHLIST("SELECT id, Name, Descrip, Cargo FROM PriceTemplate ORDER BY Name, id"))
    out.push_back(FromRow(row));
  return out;
}

std::optional<PriceTemplateRec> PRICETEMPLATELOAD(const Decimal& id) {
  Array rows =
      SQLGETHASHLIST("SELECT id, Name, Descrip, Cargo FROM PriceTemplate WHERE id=%1", Value(id));
  if (rows.empty()) return std::nullopt;
  return FromRow(rows.front());
}

std::optional<Decimal> PRICETEMPLATESAVE(const PriceTemplateRec& rec) {
  if (!OSERVER) return std::nullopt;
  std::string name = ALLTRIM(rec.name);
  std::string descrip = PRICETEMPLATEESCAPE(ALLTRIM(rec.descrip));
  // An empty name after trimming writes nothing; the caller checks this first so the operator is
  // told.
  if (name.empty()) return std::nullopt;
  // A nonzero id updates that row and returns the same id; id 0 inserts and returns the new
  // auto-increment id.
  if (rec.id != Decimal(0)) {
    if (!OSERVER->Execute(
            SQLSUBSTITUTE("UPDATE PriceTemplate SET Name=%1, Descrip=%2, Cargo=%3 WHERE id=%4",
                          name, descrip, rec.cargo, Value(rec.id))))
      return std::nullopt;
    return rec.id;
  }
  if (!OSERVER->Execute(
          SQLSUBSTITUTE("INSERT INTO PriceTemplate (Name, Descrip, Cargo) VALUES (%1, %2, %3)",
                        name, descrip, rec.cargo)))
    return std::nullopt;
  return SQLLASTAUTOINC();
}

bool MERCHEDDEFAULT(PriceFields& form, const std::string& billPlanDefault) {
  auto all = PRICETEMPLATELIST();
  if (all.empty()) {
    OPERATOR().Message(MsgKind::Info, "Set from Template", "There are no saved pricing templates");
    return false;
  }
  SelectRequest r;
  r.title = "Select Pricing Template";
  for (const auto& t : all) r.items.push_back(t.name);
  int choice = OPERATOR().Select(r).choice;
  // The pick is 1-based; 0 or anything past the list means the operator stopped.
  if (choice < 1 || choice > static_cast<int>(all.size())) return false;
  const auto& t = all[choice - 1];
  std::string text = t.name + "\n\n" + t.descrip + "\n" + TagValue(t.cargo).ListValues() +
                     "\n\nUse this template?";
  if (!OPERATOR().YesNo("Set from Template", text, false)) return false;
  // Every Defs tag is overwritten, each with its stored value or its default; other form entries
  // stay as they were.
  for (auto& [tag, value] : PRICETEMPLATEVALUES(t.cargo, billPlanDefault)) form[tag] = value;
  return true;
}

std::optional<Decimal> MERCHEDSAVETEMPLATE(const PriceFields& form) {
  auto all = PRICETEMPLATELIST();
  SelectRequest r;
  r.title = "Save to Pricing Template";
  r.items.push_back("< Add new template >");
  for (const auto& t : all) r.items.push_back(t.name);
  int choice = OPERATOR().Select(r).choice;
  // Item 1 is "< Add new template >", which keeps `rec` at id 0 so it is inserted; item k above 1
  // edits all[k-2].
  if (choice < 1 || choice > static_cast<int>(r.items.size())) return std::nullopt;
  PriceTemplateRec rec;
  if (choice > 1) rec = all[choice - 2];
  FormRequest f;
  f.title = "Add/Edit Template Info";
  // The lengths 32 and 200 match the character cuts below.
  f.fields = {{"Name", Value(rec.name), "32", {}}, {"Description", Value(rec.descrip), "200", {}}};
  auto answer = OPERATOR().Form(f);
  if (!answer || answer->size() < 2) return std::nullopt;
  // Cut by characters: a byte cut would split an accented letter.
  rec.name = UTF8LEFT(ALLTRIM((*answer)[0].Text()), 32);
  rec.descrip = UTF8LEFT(ALLTRIM((*answer)[1].Text()), 200);
  rec.cargo = PRICETEMPLATECARGO(form);
  // The operator is told when nothing was stored, never left to think it was.
  if (ALLTRIM(rec.name).empty()) {
    OPERATOR().Message(MsgKind::Stop, "Save to Pricing Template",
                       "A pricing template needs a name: nothing was saved");
    return std::nullopt;
  }
  auto id = PRICETEMPLATESAVE(rec);
  if (!id)
    OPERATOR().Message(MsgKind::Stop, "Save to Pricing Template",
                       "The pricing template could not be saved\r\n" +
                           SQLERRORTEXT());
  return id;
}

// Tags without a kField entry are skipped by the loop; of these, only HoldCalcFee and its two hold
// values are applied, after the loop.
bool MERCHAPPLYTEMPLATE(MerchantCls& m, const PriceFields& values,
                        const std::string& billPlanDefault) {
  // Tag -> the merchant field its control stores to.
  static const std::map<std::string, std::string> kField = {
      {"M_BillType", "BillType"},
      {"M_Surpress", "SupressBilling"},
      {"AutoUserFee", "AutoUserFee"},
      {"M_CRTxRate", "CRTxRate"},
      {"M_CRDisc", "CRDisc"},
      {"M_CRNQLevel", "CRNQLevel"},
      {"M_CRNQFee", "CRNQFee"},
      {"M_DBTxRate", "DBTxRate"},
      {"M_DBDisc", "DBDisc"},
      {"M_DBNQLevel", "DBNQLevel"},
      {"M_DBNQFee", "DBNQFee"},
      {"CRRefFee", "CRRefFee"},
      {"CRRefDisc", "CRRefDisc"},
      {"DBRefFee", "DBRefFee"},
      {"DBRefDisc", "DBRefDisc"},
      {"BillPlan", "BillPlan"},
      {"BillAddOn", "BillAddOn"},
      {"M_DepositFee", "DepositFee"},
      {"ExtraAuthFee", "ExtraBalFee"},
      {"M_StateFee", "StateFee"},
      {"M_MaintFee", "MaintFee"},
      {"M_CashBack", "CashBack"},
      {"IsFunding", "IsFunding"},
      {"FundingFreq", "FundingFreq"},
      {"FundDepFee", "FundDepFee"},
      {"ReserveDays", "ReserveDays"},
      {"ReservePercent", "ReservePercent"},
      {"ReserveMinimum", "ReserveMinimum"},
      {"ReserveMaximum", "ReserveMaximum"},
      {"DelayDays", "DelayDays"},
  };
  auto get = [&](const char* tag) -> std::optional<std::string> {
    auto it = values.find(tag);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  bool ok = true;
  // The SetField call is placed before `&& ok` so that one failure does not stop later fields from
  // being set.
  for (const auto& [tag, value] : values) {
    auto f = kField.find(tag);
    if (f == kField.end()) continue;
    std::string v = ALLTRIM(value);
    if (tag == "M_BillType") {
      // The bill-type box offers 2 to 5; any other code shows as its first entry.
      Decimal code = Decimal::FromText(v);
      // Non-whole or out-of-range codes fall back to 2: "7" and "3.5" both store 2.
      if (code < Decimal(2) || code > Decimal(5) || !code.IsWhole()) code = Decimal(2);
      ok = m.SetField(f->second, Value(code)) && ok;
    } else if (tag == "BillAddOn") {
      // Values of 1 or less (including 0) are written only when the cargo already has the tag, so
      // a merchant without it keeps no tag.
      if (Decimal::FromText(v) > Decimal(1) || m.Cargo.Has("BillAddOn"))
        ok = m.SetField(f->second, Value(v)) && ok;
    } else if (tag == "BillPlan") {
      if (v != billPlanDefault || m.Cargo.Has("BillPlan"))
        ok = m.SetField(f->second, Value(v)) && ok;
    } else if (tag == "FundingFreq") {
      std::string letter = UpperAscii(v);
      // Any letter but D or M is stored as W.
      ok = m.SetField(f->second, Value(letter == "D" || letter == "M" ? letter : "W")) && ok;
    } else {
      ok = m.SetField(f->second, Value(v)) && ok;
    }
  }
  if (auto calc = get("HoldCalcFee")) {
    std::string flag = UpperAscii(ALLTRIM(*calc));
    // A hold amount is kept when the method is already "SET", or when it is "NONE" with a nonzero
    // hold percent or per-transaction hold.
    bool setAmount =
        m.PrepayMethod() == "SET" ||
        (m.PrepayMethod() == "NONE" && (!m.HoldCRPer().IsZero() || !m.HoldCRTxn().IsZero()));
    // CALC leaves the merchant's hold values untouched; these setters' results are not folded into
    // `ok`.
    if (!flag.empty() && (flag[0] == 'Y' || flag[0] == 'T')) {
      m.SetPrepayMethod("CALC");
    } else if (setAmount) {
      m.SetPrepayMethod("SET");
      // Missing hold tags default to "0".
      m.SetHoldCRPer(Decimal::FromText(get("HoldCrPer").value_or("0")));
      m.SetHoldCRTxn(Decimal::FromText(get("HoldCrTxn").value_or("0")));
    } else {
      m.SetPrepayMethod("");
      m.SetHoldCRPer(Decimal());
      m.SetHoldCRTxn(Decimal());
    }
  }
  return ok;
}

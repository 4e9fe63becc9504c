#pragma once
// Pricing templates: named sets of the Billing page's values kept in
// `PriceTemplate` as tag-value text, applied to a merchant's form or saved
// from it. The form side is a map of tag -> control text ("Y"/"N" for check
// boxes), so the window only copies between the map and its controls.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"

class MerchantCls;

using PriceFields = std::map<std::string, std::string>;

struct PriceTemplateRec {
  Decimal id;  // 0 for a template not stored yet
  std::string name;
  std::string descrip;  // with real line breaks
  std::string cargo;    // TagValue text
};

// The template tags in their fixed order.
const std::vector<std::string>& PRICETEMPLATETAGS();
// Line breaks <-> the two characters backslash and "n" as stored.
std::string PRICETEMPLATEESCAPE(const std::string& descrip);
std::string PRICETEMPLATEUNESCAPE(const std::string& stored);
// The tag record of a form, in the tags' order (missing fields are left out).
std::string PRICETEMPLATECARGO(const PriceFields& form);
// The form values of a template: each tag's value or its default, numbers
// shown with the decimals the controls use. "AutoUserFee" is read with the
// flag test, so a template without it gives "N". `billPlanDefault` is the
// default billing plan.
PriceFields PRICETEMPLATEVALUES(const std::string& cargo, const std::string& billPlanDefault);
// All templates, by name.
std::vector<PriceTemplateRec> PRICETEMPLATELIST();
std::optional<PriceTemplateRec> PRICETEMPLATELOAD(const Decimal& id);
// Inserts (id 0) or replaces name, description and tags; the stored id, or
// nullopt when the write failed. Name and description are trimmed.
std::optional<Decimal> PRICETEMPLATESAVE(const PriceTemplateRec& rec);
// "Set from Template": picks a template with the operator, confirms it and
// fills `form`; false when there is none or the operator stopped.
bool MERCHEDDEFAULT(PriceFields& form, const std::string& billPlanDefault);
// "Save as Template": picks "< Add new template >" or a template, asks for
// name and description and stores the form's tags; the id, or nullopt when
// the operator stopped or the write failed.
std::optional<Decimal> MERCHEDSAVETEMPLATE(const PriceFields& form);
// Stores a template's form values (PRICETEMPLATEVALUES) in a merchant record
// as the Billing page's controls would: M_ tags to their columns,
// "ExtraAuthFee" to ExtraBalFee, "M_Surpress" to SupressBilling, the other
// tags to the cargo properties of the same name. "BillAddOn" 1 and the
// default plan are not written into a cargo that lacks them; "HoldCalcFee" Y
// makes the prepaid method "CALC", N keeps a "SET" method with the template's
// hold values and otherwise clears the method and both hold values. The
// record is not saved. False when a value could not be stored.
bool MERCHAPPLYTEMPLATE(MerchantCls& merchant, const PriceFields& values,
                        const std::string& billPlanDefault);

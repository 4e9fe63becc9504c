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
// shown with the decimals the controls use. "AutoUserFee" is only present
// when the template has it. `billPlanDefault` is the default billing plan.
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

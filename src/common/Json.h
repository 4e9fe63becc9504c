#pragma once
// Values to and from JSON, keeping member order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/Value.h"

using OJson = nlohmann::ordered_json;

// Text, number, logical, nil, array and map map onto JSON directly; a date
// becomes its 8-character text; an object becomes "OBJECT".
OJson VALUETOJSON(const Value& v);
// JSON to value: objects become maps (keys compared without case), numbers
// become exact decimals (integers of any size are kept whole).
Value JSONTOVALUE(const OJson& j);
// Parse text; nullopt when it is not JSON.
std::optional<Value> JSONPARSE(const std::string& text);
std::string JSONTEXT(const Value& v);

#pragma once
// Values to and from JSON, keeping member order.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/Value.h"

using OJson = nlohmann::ordered_json;

// Text, number, logical, nil, array and map map onto JSON directly; a date
// becomes its 8-character text; an object becomes "OBJECT", a block null.
// Numbers: whole ones within 64 bits as JSON integers; others as a double only
// when the double's shortest text is the same number; a number no double
// holds (over ~15 significant digits) as a string of its exact digits.
OJson VALUETOJSON(const Value& v);
// JSON to value: objects become maps (keys compared without case), numbers
// become decimals (a float too large for Decimal becomes its text).
Value JSONTOVALUE(const OJson& j);
// Parse text; nullopt when it is not JSON. Number texts go straight into
// Decimal (no double on the way), decimals past 18 places rounded; a number
// whose whole part Decimal cannot hold (about 38 digits) stays as its text.
// Duplicate keys: the last one wins.
std::optional<Value> JSONPARSE(const std::string& text);
// Compact JSON text; numbers are written with their exact decimal digits.
// Bytes that are not UTF-8 become U+FFFD.
std::string JSONTEXT(const Value& v);

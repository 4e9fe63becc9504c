#include "common/Json.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// A number token as exact as Decimal holds it. Decimals beyond what Decimal
// keeps are rounded (a JSON fraction is often a double's digits); a whole part
// Decimal cannot hold stays as its text rather than lose digits quietly.
Value NumberFromToken(const std::string& token) {
  if (auto d = Decimal::ParseRounded(token)) return Value(*d);
  return Value(token);
}

// Builds a Value straight from the parser's events, so that number texts are
// read into Decimal exactly instead of going through double.
class ValueBuilder {
 public:
  using number_integer_t = OJson::number_integer_t;
  using number_unsigned_t = OJson::number_unsigned_t;
  using number_float_t = OJson::number_float_t;
  using string_t = OJson::string_t;
  using binary_t = OJson::binary_t;

  bool null() { return Add(Value()); }
  bool boolean(bool b) { return Add(Value(b)); }
  bool number_integer(number_integer_t v) { return Add(Value(Decimal(v))); }
  bool number_unsigned(number_unsigned_t v) { return Add(Value(Decimal(v))); }
  bool number_float(number_float_t, const string_t& text) { return Add(NumberFromToken(text)); }
  bool string(string_t& s) { return Add(Value(std::move(s))); }
  bool binary(binary_t&) { return Add(Value()); }
  bool start_object(std::size_t) {
    MapRef m = NewMap(true);
    Add(Value(m));
    stack_.push_back(Value(m));
    return true;
  }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    ArrayRef a = NewArray();
    Add(Value(a));
    stack_.push_back(Value(a));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Value root;

 private:
  bool Add(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
    } else if (stack_.back().IsArray()) {
      stack_.back().Arr().push_back(std::move(v));
    } else {
      stack_.back().Map().Set(key_, std::move(v));
    }
    return true;
  }

  std::vector<Value> stack_;
  std::string key_;
};

// True when the double's shortest text reads back as exactly this decimal.
bool DoubleHolds(const Decimal& d, double& out) {
  out = d.ToDouble();
  return Decimal::FromDouble(out) == d;
}

std::string QuotedText(const std::string& s) {
  // Bytes that are not UTF-8 become U+FFFD instead of failing the whole text.
  return OJson(s).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

void WriteText(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      out += "null";
      break;
    case Value::Kind::Text:
      out += QuotedText(v.Text());
      break;
    case Value::Kind::Number:
      out += v.Number().ToString();
      break;  // exact digits
    case Value::Kind::Date:
      out += QuotedText(v.DateValue().Text8());
      break;
    case Value::Kind::Logical:
      out += v.Logical() ? "true" : "false";
      break;
    case Value::Kind::Array: {
      out += '[';
      if (const ArrayRef& a = v.ArrayPtr()) {
        for (size_t i = 0; i < a->size(); ++i) {
          if (i) out += ',';
          WriteText(out, (*a)[i]);
        }
      }
      out += ']';
      break;
    }
    case Value::Kind::Map: {
      out += '{';
      bool first = true;
      if (const MapRef& m = v.MapPtr()) {
        for (const auto& [k, item] : *m) {
          if (!first) out += ',';
          first = false;
          out += QuotedText(k);
          out += ':';
          WriteText(out, item);
        }
      }
      out += '}';
      break;
    }
    case Value::Kind::Object:
      out += "\"OBJECT\"";
      break;
    case Value::Kind::Block:
      out += "null";
      break;
  }
}

}  // namespace

OJson VALUETOJSON(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil:
      return nullptr;
    case Value::Kind::Text:
      return v.Text();
    case Value::Kind::Number: {
      // Whole numbers as JSON integers; other numbers as a double only when
      // the double's shortest text gives back the same digits. A number a
      // double cannot hold (more than about 15 significant digits) goes as
      // its exact decimal text in a string rather than be silently changed;
      // JSONTEXT writes it as a plain JSON number.
      const Decimal n = v.Number();
      if (n.IsWhole()) {
        Decimal::i128 w = n.Normalized().Mantissa();  // scale 0 once whole
        if (w >= INT64_MIN && w <= INT64_MAX) return static_cast<int64_t>(w);
        if (w > 0 && w <= static_cast<Decimal::i128>(UINT64_MAX)) return static_cast<uint64_t>(w);
      }
      double d;
      if (DoubleHolds(n, d)) return d;
      return n.ToString();
    }
    case Value::Kind::Date:
      return v.DateValue().Text8();
    case Value::Kind::Logical:
      return v.Logical();
    case Value::Kind::Array: {
      OJson j = OJson::array();
      if (const ArrayRef& a = v.ArrayPtr())
        for (const Value& e : *a) j.push_back(VALUETOJSON(e));
      return j;
    }
    case Value::Kind::Map: {
      OJson j = OJson::object();
      if (const MapRef& m = v.MapPtr())
        for (const auto& [k, e] : *m) j[k] = VALUETOJSON(e);
      return j;
    }
    case Value::Kind::Object:
      return "OBJECT";
    case Value::Kind::Block:
      return nullptr;
  }
  return nullptr;
}

Value JSONTOVALUE(const OJson& j) {
  switch (j.type()) {
    case OJson::value_t::null:
      return Value();
    case OJson::value_t::boolean:
      return Value(j.get<bool>());
    case OJson::value_t::string:
      return Value(j.get<std::string>());
    case OJson::value_t::number_integer:
      return Value(Decimal(j.get<int64_t>()));
    case OJson::value_t::number_unsigned:
      return Value(Decimal(j.get<uint64_t>()));
    case OJson::value_t::number_float:
      try {
        return Value(Decimal::FromDouble(j.get<double>()));
      } catch (const DecimalOverflow&) {
        return Value(j.dump());  // beyond Decimal: kept as its text, as JSONPARSE does
      }
    case OJson::value_t::array: {
      ArrayRef a = NewArray();
      a->reserve(j.size());
      for (const auto& e : j) a->push_back(JSONTOVALUE(e));
      return Value(a);
    }
    case OJson::value_t::object: {
      MapRef m = NewMap(true);
      for (const auto& [k, e] : j.items()) m->Set(k, JSONTOVALUE(e));
      return Value(m);
    }
    default:
      return Value();
  }
}

std::optional<Value> JSONPARSE(const std::string& text) {
  ValueBuilder b;
  if (!OJson::sax_parse(text, &b)) return std::nullopt;
  return b.root;
}

std::string JSONTEXT(const Value& v) {
  std::string out;
  WriteText(out, v);
  return out;
}

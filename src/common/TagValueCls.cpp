/*
 * Keeps a record of tagged entries in insertion order, each a text or a group of nested records,
 * and moves it between the one-line "TAG=value&TAG=[member][member]" form, a one-entry-per-line
 * edit form with JSON-quoted values, JSON objects and value maps. Every setter looks the tag up
 * with Find, trimmed and without ASCII case, and appends only when none matches, so no two entries
 * share a tag and a found entry keeps its place and spelling. Groups are read by handing each
 * bracketed member's text back to the one-line reader.
 */
#include "common/TagValueCls.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/MiscProc.h"

namespace {

// Trims blanks, tabs, CR and LF from both ends; an all-blank text gives an empty view.
std::string_view TrimView(std::string_view s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// These two trim only blanks and tabs, for edit lines already split at CR and LF.
std::string_view TrimLeftView(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  return b == std::string_view::npos ? std::string_view() : s.substr(b);
}

std::string_view TrimRightView(std::string_view s) {
  const size_t e = s.find_last_not_of(" \t");
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

// ASCII only: bytes of UTF-8 sequences pass unchanged, so non-ASCII letters in tags must match
// exactly.
char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Characters of a UTF-8 text; a stray byte counts as one.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if (!IsContinuation(c)) ++n;
  return n;
}

// The text padded with blanks or cut to `width` characters, never inside a
// UTF-8 sequence.
std::string PadOrCut(const std::string& s, size_t width) {
  // Counts characters by their lead bytes and cuts before the lead byte of character width + 1, so
  // a multi-byte character stays whole. "abc" to 5 gives "abc  ", "abcdef" to 3 gives "abc".
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(s[i]))) continue;
    if (chars == width) return s.substr(0, i);
    ++chars;
  }
  return s + std::string(width - chars, ' ');
}

size_t WidthOf(const Value& def) {
  // A numeric default is a width: zero or less gives 0, and it is capped at 1 << 20 characters.
  const int64_t n = def.Number().ToInt64();
  return n <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(n, 1 << 20));
}

bool IsSecretTag(std::string_view tag) {
  static constexpr std::string_view kSecret[] = {"CARD",     "CVV2",   "EXP", "TOKEN",
                                                 "PASSWORD", "PASSWD", "PIN"};
  // Compared trimmed and without case, so " pin" is masked like "PIN".
  const std::string_view t = TrimView(tag);
  return std::any_of(std::begin(kSecret), std::end(kSecret),
                     [&](std::string_view s) { return SameTag(s, t); });
}

// A value in the one-line form: "&" doubled; a leading "[" always, and in a
// group member every bracket, escaped with "&".
void AppendValue(std::string& out, std::string_view v, bool member) {
  // The reader opens a group on a "[" right after "=", and inside a member both brackets move
  // ReadGroup's depth. Examples: "[x]" writes "&[x]" at top level and "&[x&]" in a member; "a&b"
  // writes "a&&b".
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '&') {
      out += "&&";
    } else if (c == '[' && (member || i == 0)) {
      out += "&[";
    } else if (c == ']' && member) {
      out += "&]";
    } else {
      out += c;
    }
  }
}

bool IsValueEscape(char c) {
  // The characters an "&" escapes inside a value; any other character after "&" ends the entry.
  return c == '&' || c == '[' || c == ']';
}

// ---- JSON string literals for the edit form (byte-transparent) ----

std::string JsonQuote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<uint32_t> Hex4(std::string_view s, size_t at) {
  // Exactly four hex digits of either case from `at`; too few characters or any other character
  // gives nullopt.
  if (at + 4 > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= c - '0';
    else if (c >= 'a' && c <= 'f')
      v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v |= c - 'A' + 10;
    else
      return std::nullopt;
  }
  return v;
}

// The string of a complete JSON string literal; nullopt when `s` is not one.
std::optional<std::string> JsonUnquote(std::string_view s) {
  // Needs a quote at both ends and no unescaped quote between, so text after the closing quote
  // makes it no literal; unescaped characters are copied as they are.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;  // a backslash escaping the closing quote
    const char e = s[++i];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hi = Hex4(s, i + 1);
        if (!hi) return std::nullopt;
        i += 4;
        uint32_t cp = *hi;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 6 >= s.size() || s[i + 1] != '\\' || s[i + 2] != 'u') return std::nullopt;
          auto lo = Hex4(s, i + 3);
          if (!lo || *lo < 0xDC00 || *lo > 0xDFFF) return std::nullopt;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          i += 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::nullopt;
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool NeedsQuoting(std::string_view v) {
  // A leading quote would read as a literal, a leading "[" as a group, and CR or LF would split
  // the line, so only these values are quoted in the edit form.
  return !v.empty() && (v.front() == '"' || v.front() == '[' ||
                        v.find_first_of("\r\n") != std::string_view::npos);
}

// ---- JSON objects ----

// A JSON number's exact plain decimal text: an exponent is shifted into the
// digits, so 1.5e3 gives 1500 and 1E-3 gives 0.001.
std::string PlainNumber(const std::string& s) {
  // Without an exponent the text is kept as it is, trailing zeros included.
  const size_t e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  std::string_view ex = std::string_view(s).substr(e + 1);
  if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
  long exp = 0;
  auto [p, ec] = std::from_chars(ex.data(), ex.data() + ex.size(), exp);
  // An exponent that does not parse or lies outside ±1000 leaves the text unchanged, so no result
  // grows past about a thousand zeros.
  if (ec != std::errc() || p != ex.data() + ex.size() || exp > 1000 || exp < -1000) return s;
  std::string mant = s.substr(0, e);
  const bool neg = !mant.empty() && mant.front() == '-';
  if (neg) mant.erase(0, 1);
  const size_t dot = mant.find('.');
  const std::string digits =
      dot == std::string::npos ? mant : mant.substr(0, dot) + mant.substr(dot + 1);
  // `point` is the decimal point's place among the digits. 1.5e3: digits "15", point 1 + 3 = 4,
  // past the digits, so two zeros are added, "1500"; 1E-3: point -2, so "0." + "00" + "1".
  const long point = static_cast<long>(dot == std::string::npos ? mant.size() : dot) + exp;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." +
          digits.substr(static_cast<size_t>(point));
  }
  size_t lead = 0;
  while (lead + 1 < out.size() && out[lead] == '0' && out[lead + 1] != '.') ++lead;
  out.erase(0, lead);
  return neg ? "-" + out : out;
}

// One parsed JSON value; in an object `keys[i]` names `items[i]`, in an array `keys` stays empty.
struct JsonNode {
  enum class Kind { Null, Logical, Number, Text, Object, Array } kind = Kind::Null;
  std::string text;  // text, or a number's exact text
  bool logical = false;
  std::vector<std::string> keys;  // object member names, parallel to items
  std::vector<JsonNode> items;    // object member values or array elements
};

// Builds a JsonNode tree keeping every number's text, so numbers of any size
// stay exact.
class JsonTreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Nesting deeper than this makes Open return false, which stops sax_parse, so LoadFromJSON
  // returns false.
  static constexpr size_t kMaxDepth = 256;
  JsonNode root;

  bool null() override { return Add(JsonNode{}); }
  bool boolean(bool v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Logical;
    n.logical = v;
    return Add(std::move(n));
  }
  // Integers arrive as parsed values and are printed back whole; floats arrive with their source
  // text, passed through PlainNumber.
  bool number_integer(number_integer_t v) override { return Number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& s) override { return Number(PlainNumber(s)); }
  bool string(string_t& v) override {
    JsonNode n;
    n.kind = JsonNode::Kind::Text;
    n.text = std::move(v);
    return Add(std::move(n));
  }
  bool binary(binary_t&) override { return Add(JsonNode{}); }
  bool start_object(std::size_t) override { return Open(JsonNode::Kind::Object); }
  // The name waits here until AddNode files the member's value in the open object.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return Open(JsonNode::Kind::Array); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Number(std::string s) {
    JsonNode n;
    n.kind = JsonNode::Kind::Number;
    n.text = std::move(s);
    return Add(std::move(n));
  }
  JsonNode* AddNode(JsonNode n) {
    // The first value with nothing open becomes the root; later values go into the innermost open
    // object or array.
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    JsonNode* top = stack_.back();
    if (top->kind == JsonNode::Kind::Object) top->keys.push_back(std::move(key_));
    top->items.push_back(std::move(n));
    return &top->items.back();
  }
  bool Add(JsonNode n) {
    AddNode(std::move(n));
    return true;
  }
  bool Open(JsonNode::Kind kind) {
    if (stack_.size() >= kMaxDepth) return false;
    JsonNode n;
    n.kind = kind;
    // The pointer stays valid: a parent gets no new item while a child is open.
    stack_.push_back(AddNode(std::move(n)));
    return true;
  }

  std::vector<JsonNode*> stack_;
  std::string key_;
};

// Member names become tags trimmed and upper-cased, so "name" and " Name " land on one entry and
// the later value replaces the earlier.
std::string MemberTag(std::string_view name) {
  return UpperAscii(TrimView(name));
}

TagValue RecordFromJson(const JsonNode& obj);

// Text and numbers are stored as their text, true and false as "T" and "F", null as "". An object
// becomes a group of one member; an array becomes a group of its object elements only, or an empty
// text when it has none.
void PutJson(TagValue& tv, std::string_view name, const JsonNode& v) {
  const std::string tag = MemberTag(name);
  switch (v.kind) {
    case JsonNode::Kind::Text:
    case JsonNode::Kind::Number:
      tv.SetValue(tag, v.text);
      break;
    case JsonNode::Kind::Logical:
      tv.SetValue(tag, v.logical ? "T" : "F");
      break;
    case JsonNode::Kind::Null:
      tv.SetValue(tag, "");
      break;
    case JsonNode::Kind::Object:
      tv.SetValue(tag, std::vector<TagValue>{RecordFromJson(v)});
      break;
    case JsonNode::Kind::Array: {
      std::vector<TagValue> members;
      for (const auto& el : v.items)
        if (el.kind == JsonNode::Kind::Object) members.push_back(RecordFromJson(el));
      if (members.empty()) {
        tv.SetValue(tag, "");
      } else {
        tv.SetValue(tag, std::move(members));
      }
      break;
    }
  }
}

TagValue RecordFromJson(const JsonNode& obj) {
  TagValue tv;
  for (size_t i = 0; i < obj.items.size(); ++i) PutJson(tv, obj.keys[i], obj.items[i]);
  return tv;
}

TagValue RecordFromMap(const ValueMap& map);

void PutMapValue(TagValue& tv, std::string_view name, const Value& v) {
  // As PutJson for the kinds a Value has: numbers through STRT, dates as "YYYYMMDD", a map as a
  // one-member group (an empty member for a null map), an array as the group of its map elements,
  // a TagValue object as a one-member group holding its copy, anything else through XTOC.
  const std::string tag = MemberTag(name);
  switch (v.kind()) {
    case Value::Kind::Text:
      tv.SetValue(tag, v.Text());
      break;
    case Value::Kind::Number:
      tv.SetValue(tag, STRT(v.Number()));
      break;
    case Value::Kind::Logical:
      tv.SetValue(tag, v.Logical() ? "T" : "F");
      break;
    case Value::Kind::Nil:
      tv.SetValue(tag, "");
      break;
    case Value::Kind::Date:
      tv.SetValue(tag, v.DateValue().Text8());
      break;
    case Value::Kind::Map: {
      const auto& m = v.MapPtr();
      tv.SetValue(tag, std::vector<TagValue>{m ? RecordFromMap(*m) : TagValue()});
      break;
    }
    case Value::Kind::Array: {
      std::vector<TagValue> members;
      if (const auto& a = v.ArrayPtr())
        for (const auto& el : *a)
          if (el.IsMap() && el.MapPtr()) members.push_back(RecordFromMap(*el.MapPtr()));
      if (members.empty()) {
        tv.SetValue(tag, "");
      } else {
        tv.SetValue(tag, std::move(members));
      }
      break;
    }
    case Value::Kind::Object:
      if (auto rec = dynamic_cast<const TagValue*>(v.ObjectPtr().get())) {
        tv.SetValue(tag, std::vector<TagValue>{*rec});
        break;
      }
      [[fallthrough]];
    default:
      tv.SetValue(tag, XTOC(v));
      break;
  }
}

TagValue RecordFromMap(const ValueMap& map) {
  TagValue tv;
  for (const auto& [k, v] : map) PutMapValue(tv, k, v);
  return tv;
}

}  // namespace

// ---------------------------------------------------------------------------

TagValue::TagValue(std::string_view text) {
  LoadFromString(text);
}

const TagValue::Entry* TagValue::Find(std::string_view tag) const {
  // Linear search for the first entry whose tag matches, trimmed and without ASCII case.
  const std::string_view t = TrimView(tag);
  for (const auto& e : items_)
    if (SameTag(e.tag, t)) return &e;
  return nullptr;
}

TagValue::Entry* TagValue::Find(std::string_view tag) {
  return const_cast<Entry*>(static_cast<const TagValue*>(this)->Find(tag));
}

TagValue::Entry* TagValue::ResetGroup(std::string_view tag) {
  // Makes the tag an empty group in place, dropping its text or members; a new tag goes last, a
  // blank tag gives nullptr.
  const std::string_view t = TrimView(tag);
  if (t.empty()) return nullptr;
  Entry* e = Find(t);
  if (!e) {
    items_.push_back(Entry{std::string(t), "", true, {}});
    return &items_.back();
  }
  e->isGroup = true;
  e->text.clear();
  e->group.clear();
  return e;
}

bool TagValue::SetValue(std::string_view tag, const Value& value) {
  const std::string_view t = TrimView(tag);
  if (t.empty()) return false;
  // A text is stored as it is and gives true. An array whose every element is a TagValue object
  // becomes a group, an empty array an empty group. Anything else stores "ERROR" and gives false:
  // a number 5 does, and so does an array holding a map.
  bool ok = value.IsText();
  std::string text = ok ? value.Text() : std::string("ERROR");
  if (value.IsArray() && value.ArrayPtr()) {
    std::vector<TagValue> members;
    ok = true;
    for (const auto& el : *value.ArrayPtr()) {
      auto rec = el.IsObject() ? dynamic_cast<const TagValue*>(el.ObjectPtr().get()) : nullptr;
      if (!rec) {
        ok = false;
        break;
      }
      members.push_back(*rec);
    }
    if (ok) return SetValue(t, std::move(members));
  }
  SetText(t, std::move(text));
  return ok;
}

void TagValue::SetText(std::string_view tag, std::string text) {
  // A tag that held a group loses its members but keeps its place.
  const std::string_view t = TrimView(tag);
  if (t.empty()) return;
  Entry* e = Find(t);
  if (!e) {
    items_.push_back(Entry{std::string(t), std::move(text), false, {}});
  } else {
    e->isGroup = false;
    e->group.clear();
    e->text = std::move(text);
  }
}

bool TagValue::SetValue(std::string_view tag, std::vector<TagValue> group) {
  Entry* e = ResetGroup(tag);
  if (!e) return false;
  e->group = std::move(group);
  return true;
}

void TagValue::LoadFromString(std::string_view text) {
  std::string_view t = text;
  // A leading quote is stripped with the closing one, then a "?", then one "&".
  if (!t.empty() && t.front() == '"') {
    t.remove_prefix(1);
    // Only a quoted text loses its closing quote: a value may end in one.
    if (!t.empty() && t.back() == '"') t.remove_suffix(1);
  }
  if (!t.empty() && t.front() == '?') t.remove_prefix(1);
  if (!t.empty() && t.front() == '&') t.remove_prefix(1);

  // Characters go to `tag` until the first "=", to `value` after it, and each unescaped "&"
  // commits the pair through SetText, overwriting tags already present. Example: "A=1&B=x=y&C"
  // gives A "1", B "x=y" and C "".
  std::string tag, value;
  bool inValue = false;
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '&') {
      // Escapes count only in a value; in a tag an "&" always ends the entry, and SetText ignores
      // an empty tag.
      if (inValue && i + 1 < t.size() && IsValueEscape(t[i + 1])) {
        value += t[i + 1];
        i += 2;
        continue;
      }
      SetText(tag, std::move(value));
      tag.clear();
      value.clear();
      inValue = false;
      ++i;
    } else if (c == '=') {
      if (inValue) value += c;
      inValue = true;
      ++i;
    } else if (c == '[' && inValue && value.empty()) {
      // A group replaces whatever the tag held; its members are read afresh.
      ResetGroup(tag);
      // ReadGroup returns how much it used, including the "&" that ends the group, so reading
      // resumes at the next tag.
      i += ReadGroup(tag, t.substr(i));
      tag.clear();
      value.clear();
      inValue = false;
    } else if (c == '[' || (c == ']' && !inValue)) {
      // Also in tag mode, as the stored texts have always read a "["; a "]"
      // goes the same way, as a tag holding one would close its group member
      // early when written and spill into the entries after the group.
      value += c;
      ++i;
    } else {
      // A run of plain characters in one append.
      size_t j = i + 1;
      while (j < t.size() && t[j] != '&' && t[j] != '=' && t[j] != '[' && (inValue || t[j] != ']'))
        ++j;
      (inValue ? value : tag).append(t.data() + i, j - i);
      i = j;
    }
  }
  // The last entry has no "&" after it; a trailing "&" leaves an empty tag, which is skipped.
  if (!tag.empty()) SetText(tag, std::move(value));
}

size_t TagValue::ReadGroup(std::string_view tag, std::string_view text) {
  // `text` starts at the group's first "[". A member is the text from a "[" at depth 0 to the "]"
  // that returns to 0, nested brackets kept; it is parsed by the TagValue constructor and added
  // with AddToGroup. Example: "[A=1][B=2]&C=3" adds {A=1} and {B=2} and returns 11. Without an
  // ending "&" the whole text is used, and a member still open at the end is added.
  int depth = 0;
  std::string member;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[') {
      if (++depth >= 2) member += c;
    } else if (c == ']') {
      if (depth == 0) {
        // A "]" without its "[" is dropped.
      } else if (--depth == 0) {
        AddToGroup(tag, TagValue(member));
        member.clear();
      } else {
        member += c;
      }
    } else if (c == '&') {
      if (depth == 0) return i + 1;  // the "&" that ends the group is used up
      if (i + 1 < text.size() && IsValueEscape(text[i + 1])) {
        // Kept as it is; the member's own reading undoes it.
        member.append(text.substr(i, 2));
        ++i;
      } else {
        member += c;
      }
    } else {
      member += c;
    }
    ++i;
  }
  if (depth > 0 && !member.empty()) AddToGroup(tag, TagValue(member));
  return i;
}

void TagValue::LoadFromArray(const Array& pairs) {
  // Each element must be an array of the tag text and its value; shorter elements or non-text tags
  // are skipped, and a value that is neither text nor an array of TagValue objects stores "ERROR".
  for (const auto& p : pairs) {
    const auto& a = p.ArrayPtr();
    if (!a || a->size() < 2 || !(*a)[0].IsText()) continue;
    SetValue((*a)[0].Text(), (*a)[1]);
  }
}

bool TagValue::LoadFromJSON(std::string_view json) {
  // The whole text is parsed before any member is stored, so a parse error or a top-level value
  // that is not an object returns false and leaves the record as it was.
  JsonTreeBuilder builder;
  if (!nlohmann::json::sax_parse(json, &builder)) return false;
  if (builder.root.kind != JsonNode::Kind::Object) return false;
  for (size_t i = 0; i < builder.root.items.size(); ++i)
    PutJson(*this, builder.root.keys[i], builder.root.items[i]);
  return true;
}

void TagValue::LoadFromEdit(std::string_view edit) {
  // Lines end at CR LF, CR or LF and lose their leading blanks; blank lines are skipped, and the
  // "<=" lets a last line without a break be read.
  size_t i = 0;
  while (i <= edit.size()) {
    size_t j = edit.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = edit.size();
    const std::string_view line = TrimLeftView(edit.substr(i, j - i));
    // CR LF is one break; LF CR is two, leaving an empty line that is skipped.
    i = j + ((j + 1 < edit.size() && edit[j] == '\r' && edit[j + 1] == '\n') ? 2 : 1);
    if (TrimView(line).empty()) continue;

    // The tag is everything before the first "=", so a value may hold "="; the setters trim the
    // tag's blanks.
    const size_t eq = line.find('=');
    const std::string_view tag = line.substr(0, eq);
    if (tag.find_first_of("&[]") != std::string_view::npos) {
      // No tag can hold these (the one-line form could not write it back):
      // the line reads as that form reads it.
      LoadFromString(line);
      continue;
    }
    if (eq == std::string_view::npos) {
      SetValue(line, "");
      continue;
    }
    const std::string_view rest = line.substr(eq + 1);
    // Only a complete JSON literal, trailing blanks aside, is decoded; a value that merely starts
    // with a quote falls through and is stored as written.
    if (!rest.empty() && rest.front() == '"') {
      if (auto s = JsonUnquote(TrimRightView(rest))) {
        SetValue(tag, *s);
        continue;
      }
    }
    if (!rest.empty() && rest.front() == '[') {
      ResetGroup(tag);
      // What follows the group's ending "&" is read as the one-line form, so "G=[A=1]&H=2" also
      // sets H.
      const size_t used = ReadGroup(tag, rest);
      if (used < rest.size()) LoadFromString(rest.substr(used));
      continue;
    }
    // Trailing blanks stay in a plain value, as only leading ones were trimmed.
    SetValue(tag, std::string(rest));
  }
}

void TagValue::Write(std::string& out, bool member) const {
  // A text writes "TAG=value" escaped by AppendValue, an empty text just "TAG", and a group "TAG="
  // and each member in brackets. `start` marks where this record begins, since members are written
  // into the same string.
  const size_t start = out.size();
  bool first = true;
  for (const auto& e : items_) {
    if (!first) out += '&';
    first = false;
    out += e.tag;
    if (e.isGroup) {
      out += '=';
      for (const auto& m : e.group) {
        out += '[';
        m.Write(out, true);
        out += ']';
      }
    } else if (!e.text.empty()) {
      out += '=';
      AppendValue(out, e.text, member);
    }
  }
  // The reader strips these from quoted texts and query strings; a leading
  // "&" is stripped after them and protects the first tag.
  if (out.size() > start && (out[start] == '"' || out[start] == '?')) out.insert(start, "&");
}

std::string TagValue::GetTVString() const {
  std::string out;
  Write(out, false);
  return out;
}

std::string TagValue::GetEditString() const {
  std::string out;
  // One entry per line, each ended by CR LF; groups keep the one-line member form, and values
  // NeedsQuoting picks are written as JSON literals.
  for (const auto& e : items_) {
    out += e.tag;
    if (e.isGroup) {
      out += '=';
      for (const auto& m : e.group) {
        out += '[';
        m.Write(out, true);
        out += ']';
      }
    } else if (!e.text.empty()) {
      out += '=';
      out += NeedsQuoting(e.text) ? JsonQuote(e.text) : e.text;
    }
    out += "\r\n";
  }
  return out;
}

void TagValue::ListInto(std::string& out, int indent) const {
  // Tags are padded to the longest tag's character count plus one: with "A" and "NAME" the width
  // is 4, so "A" gets four blanks.
  size_t width = 0;
  for (const auto& e : items_) width = std::max(width, CharCount(e.tag));
  const size_t pad = static_cast<size_t>(std::max(indent, 0));
  for (const auto& e : items_) {
    out += "\r\n";
    out.append(pad, ' ');
    out += e.tag;
    out.append(width + 1 - CharCount(e.tag), ' ');
    // A secret tag shows eight asterisks when it holds anything and nothing when empty; neither
    // its text nor its members are listed.
    if (IsSecretTag(e.tag)) {
      if (e.isGroup || !e.text.empty()) out += "********";
    } else if (!e.isGroup) {
      out += SCRUBSTRING(e.text);
    } else {
      for (const auto& m : e.group) {
        out += '[';
        // A member's lines start two columns right of the value column; its "]" goes on a line of
        // its own under that column.
        m.ListInto(out, static_cast<int>(pad + width + 2));
        out += "\r\n";
        out.append(pad + width + 1, ' ');
        out += ']';
      }
    }
  }
}

std::string TagValue::ListValues(int indent) const {
  std::string out;
  ListInto(out, indent);
  return out;
}

std::string TagValue::GetValue(std::string_view tag, const Value& def) const {
  // A numeric default is a width: a missing tag gives that many blanks and a text is padded or cut
  // to it, so 5 turns "abcdefg" into "abcde". A missing tag otherwise gives a text default or "",
  // and a group gives "GROUP".
  const Entry* e = Find(tag);
  if (!e) {
    if (def.IsText()) return def.Text();
    if (def.IsNumber()) return std::string(WidthOf(def), ' ');
    return "";
  }
  if (e->isGroup) return "GROUP";
  return def.IsNumber() ? PadOrCut(e->text, WidthOf(def)) : e->text;
}

bool TagValue::IsValue(std::string_view tag) const {
  const Entry* e = Find(tag);
  return e && !e->isGroup;
}

bool TagValue::IsGroup(std::string_view tag) const {
  const Entry* e = Find(tag);
  return e && e->isGroup;
}

bool TagValue::Has(std::string_view tag) const {
  return Find(tag) != nullptr;
}

void TagValue::Delete(std::string_view tag) {
  if (const Entry* e = Find(tag)) items_.erase(items_.begin() + (e - items_.data()));
}

bool TagValue::IsFlagSet(std::string_view tag, bool def) const {
  // A missing tag gives `def` and a group false; a tag with no text counts as set, so a bare
  // "FLAG" in the one-line form is true. Otherwise only a first character Y or T, either case, is
  // true.
  const Entry* e = Find(tag);
  if (!e) return def;
  if (e->isGroup) return false;
  if (e->text.empty()) return true;
  const char c = e->text.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

const std::vector<TagValue>& TagValue::GetGroup(std::string_view tag) const {
  // A missing tag or a text gives this shared empty vector; a group's reference holds only until
  // the record changes.
  static const std::vector<TagValue> kNone;
  const Entry* e = Find(tag);
  return (e && e->isGroup) ? e->group : kNone;
}

void TagValue::AddToGroup(std::string_view tag, TagValue record) {
  // Unlike ResetGroup this keeps the members already there; a text entry turns into a group and
  // loses its text.
  const std::string_view t = TrimView(tag);
  if (t.empty()) return;
  Entry* e = Find(t);
  if (!e) {
    items_.push_back(Entry{std::string(t), "", true, {}});
    e = &items_.back();
  } else if (!e->isGroup) {
    e->isGroup = true;
    e->text.clear();
  }
  e->group.push_back(std::move(record));
}

bool operator==(const TagValue& a, const TagValue& b) {
  // Entries are compared in order and tags byte for byte, so the same entries in another order, or
  // a tag spelt in another case, make records unequal though Find treats the tags alike.
  if (a.items_.size() != b.items_.size()) return false;
  for (size_t i = 0; i < a.items_.size(); ++i) {
    const auto& x = a.items_[i];
    const auto& y = b.items_[i];
    if (x.tag != y.tag || x.isGroup != y.isGroup || x.text != y.text || x.group != y.group)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

std::string TVTOEDITSTRING(std::string_view text) {
  return TagValue(text).GetEditString();
}

std::string EDITTOTVSTRING(std::string_view edit) {
  TagValue tv;
  tv.LoadFromEdit(edit);
  return tv.GetTVString();
}

std::string HASHTOTVSTR(const ValueMap& map) {
  return RecordFromMap(map).GetTVString();
}

std::string HASHTOTVSTR(const Value& map) {
  // Anything but a non-null map gives "".
  return (map.IsMap() && map.MapPtr()) ? HASHTOTVSTR(*map.MapPtr()) : std::string();
}

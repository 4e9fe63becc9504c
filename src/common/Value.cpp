/*
 * Implements the accessors of Value and the ordered map ValueMap. Each typed accessor returns the
 * alternative the variant holds, or an empty value of the asked type when it holds another.
 * Equality compares first by kind and then by content. ValueMap keeps its pairs in insertion order
 * in items_, and index_ maps each normalized key to that pair's position, so the two must change
 * together.
 */
#include "common/Value.h"

char Value::Letter() const {
  // One letter per alternative, picked by the variant's index, so the letters must follow the
  // order of the variant's alternatives.
  static const char kLetters[] = "UCNDLAHOB";
  return kLetters[v_.index()];
}

const std::string& Value::Text() const {
  // A static empty string lets callers hold the returned reference even when the value is not
  // text.
  static const std::string kEmpty;
  if (auto p = std::get_if<std::string>(&v_)) return *p;
  return kEmpty;
}

Decimal Value::Number() const {
  if (auto p = std::get_if<Decimal>(&v_)) return *p;
  return Decimal();
}

::Date Value::DateValue() const {
  if (auto p = std::get_if<::Date>(&v_)) return *p;
  return ::Date();
}

bool Value::Logical() const {
  if (auto p = std::get_if<bool>(&v_)) return *p;
  return false;
}

const ArrayRef& Value::ArrayPtr() const {
  static const ArrayRef kNone;
  if (auto p = std::get_if<ArrayRef>(&v_)) return *p;
  return kNone;
}

const MapRef& Value::MapPtr() const {
  static const MapRef kNone;
  if (auto p = std::get_if<MapRef>(&v_)) return *p;
  return kNone;
}

const ObjectRef& Value::ObjectPtr() const {
  static const ObjectRef kNone;
  if (auto p = std::get_if<ObjectRef>(&v_)) return *p;
  return kNone;
}

::Array& Value::Arr() const {
  // std::get throws for another kind, and a null reference throws the same exception, so callers
  // never dereference null.
  auto& p = std::get<ArrayRef>(v_);
  if (!p) throw std::bad_variant_access();
  return *p;
}

ValueMap& Value::Map() const {
  auto& p = std::get<MapRef>(v_);
  if (!p) throw std::bad_variant_access();
  return *p;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Nil: return true;
    case Value::Kind::Text: return a.Text() == b.Text();
    case Value::Kind::Number: return a.Number() == b.Number();
    case Value::Kind::Date: return a.DateValue() == b.DateValue();
    case Value::Kind::Logical: return a.Logical() == b.Logical();
    case Value::Kind::Array: {
      const auto& x = a.ArrayPtr();
      const auto& y = b.ArrayPtr();
      // Arrays and maps that share one pointer are equal without a walk, and a null pointer equals
      // only another null.
      if (x == y) return true;
      if (!x || !y) return false;
      return *x == *y;
    }
    case Value::Kind::Map: {
      const auto& x = a.MapPtr();
      const auto& y = b.MapPtr();
      if (x == y) return true;
      if (!x || !y || x->Size() != y->Size()) return false;
      // Maps compare by key lookup, so two maps whose pairs are in different orders are still
      // equal.
      for (const auto& [k, v] : *x) {
        const Value* o = y->Find(k);
        if (!o || !(*o == v)) return false;
      }
      return true;
    }
    case Value::Kind::Object: return a.ObjectPtr() == b.ObjectPtr();
    // A block never equals anything, not even itself.
    case Value::Kind::Block: return false;
  }
  return false;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return r;
}

std::string ValueMap::Norm(std::string_view k) const {
  return ignoreCase_ ? UpperAscii(k) : std::string(k);
}

const Value* ValueMap::Find(std::string_view key) const {
  auto it = index_.find(Norm(key));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

// Takes a key that is already normalized and skips Norm's copy.
const Value* ValueMap::FindNormalized(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

Value* ValueMap::Find(std::string_view key) {
  auto it = index_.find(Norm(key));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

Value ValueMap::Get(std::string_view key, const Value& def) const {
  const Value* v = Find(key);
  return v ? *v : def;
}

void ValueMap::Set(std::string_view key, Value v) {
  std::string n = Norm(key);
  auto it = index_.find(n);
  // With ignoreCase_ set, Set("abc",1) then Set("ABC",2) leaves one pair, still spelled "abc",
  // holding 2, in its first place.
  if (it != index_.end()) {
    items_[it->second].second = std::move(v);
    return;
  }
  index_.emplace(std::move(n), items_.size());
  items_.emplace_back(std::string(key), std::move(v));
}

bool ValueMap::Remove(std::string_view key) {
  auto it = index_.find(Norm(key));
  if (it == index_.end()) return false;
  size_t pos = it->second;
  items_.erase(items_.begin() + pos);
  index_.erase(it);
  // Erasing shifts later pairs down by one, so removing position 1 of three moves the pair at 2 to
  // 1 and its index entry must follow.
  for (auto& [k, i] : index_)
    if (i > pos) --i;
  return true;
}

void ValueMap::Clear() {
  items_.clear();
  index_.clear();
}

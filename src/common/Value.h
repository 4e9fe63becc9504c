#pragma once
// The dynamic value that crosses the data layer, settings, tag/value records
// and dialogs. Nil and empty text are different values. Arrays and maps are
// shared by reference: copying a Value that holds one shares the container.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"

class Value;
class ValueMap;
using Array = std::vector<Value>;
using ArrayRef = std::shared_ptr<Array>;
using MapRef = std::shared_ptr<ValueMap>;

// Base of program objects carried in a Value (records, dialogs' contexts).
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string ClassName() const { return "OBJECT"; }
};
using ObjectRef = std::shared_ptr<Object>;

// A code block / function value; only its kind letter matters to the text forms.
struct Block {
  virtual ~Block() = default;
};
using BlockRef = std::shared_ptr<Block>;

class Value {
 public:
  enum class Kind { Nil, Text, Number, Date, Logical, Array, Map, Object, Block };

  Value() = default;
  Value(const Value&) = default;
  // Moved in through the variant's assignment: GCC 12 cannot follow the
  // index through the inlined variant move constructor and warns that the
  // storage of every other alternative "may be used uninitialized".
  Value(Value&& o) noexcept { v_ = std::move(o.v_); }
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  Value(std::nullptr_t) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Decimal d) : v_(d) {}
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) : v_(Decimal(i)) {}
  Value(::Date d) : v_(d) {}
  template <typename B>
    requires std::is_same_v<B, bool>
  Value(B b) : v_(b) {}
  Value(::Array a) : v_(std::make_shared<::Array>(std::move(a))) {}
  Value(ArrayRef a) : v_(std::move(a)) {}
  Value(MapRef m) : v_(std::move(m)) {}
  Value(ObjectRef o) : v_(std::move(o)) {}
  Value(BlockRef b) : v_(std::move(b)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  // One-letter kind: U C N D L A H O B.
  char Letter() const;

  bool IsNil() const { return kind() == Kind::Nil; }
  bool IsText() const { return kind() == Kind::Text; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsDate() const { return kind() == Kind::Date; }
  bool IsLogical() const { return kind() == Kind::Logical; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsMap() const { return kind() == Kind::Map; }
  bool IsObject() const { return kind() == Kind::Object; }
  bool IsBlock() const { return kind() == Kind::Block; }

  // Typed reads; a value of another kind gives the kind's empty value.
  const std::string& Text() const;
  Decimal Number() const;
  ::Date DateValue() const;
  bool Logical() const;
  // The shared container; an empty one (not shared) when the kind differs.
  const ArrayRef& ArrayPtr() const;
  const MapRef& MapPtr() const;
  const ObjectRef& ObjectPtr() const;
  ::Array& Arr() const;   // throws std::bad_variant_access when not an array
  ValueMap& Map() const;  // throws when not a map

  // Deep equality: same kind and equal contents (objects by identity).
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, std::string, Decimal, ::Date, bool, ArrayRef, MapRef, ObjectRef,
               BlockRef>
      v_;
};

// Ordered map of name to value. Lookups ignore case unless told otherwise;
// a key keeps the spelling it was first stored with.
class ValueMap {
 public:
  using Entry = std::pair<std::string, Value>;
  explicit ValueMap(bool ignoreCase = true) : ignoreCase_(ignoreCase) {}

  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  // Find with a key already as the map keeps its keys (upper case when it
  // ignores case): callers that look the same name up many times.
  const Value* FindNormalized(const std::string& key) const;
  Value Get(std::string_view key, const Value& def = Value()) const;
  void Set(std::string_view key, Value v);
  bool Remove(std::string_view key);
  void Clear();
  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  bool IgnoresCase() const { return ignoreCase_; }
  const std::vector<Entry>& Entries() const { return items_; }
  std::vector<Entry>::const_iterator begin() const { return items_.begin(); }
  std::vector<Entry>::const_iterator end() const { return items_.end(); }

 private:
  std::string Norm(std::string_view k) const;
  std::vector<Entry> items_;
  std::unordered_map<std::string, size_t> index_;
  bool ignoreCase_;
};

inline MapRef NewMap(bool ignoreCase = true) { return std::make_shared<ValueMap>(ignoreCase); }
inline ArrayRef NewArray(::Array a = {}) { return std::make_shared<::Array>(std::move(a)); }

std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);

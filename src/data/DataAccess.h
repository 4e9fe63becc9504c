#pragma once
// Record base classes: `WithCargo` (typed extra attributes kept in a TagValue
// `Cargo` column), `CargoTable` (one object per table row, loaded and saved by
// key) and `DataAccess` (a generic row object for any table).
//
// A `CargoTable` subclass declares its columns once, in a static member table
// (name and initial value, whose kind is the member's kind). That one table
// serves load, save, change detection and lookups by column name; a value of
// another kind than the member's is refused when set, so it can never vanish
// silently on save.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "common/TagValueCls.h"
#include "common/Value.h"
#include "data/TMySQL.h"

class WithCargo : public Object {
 public:
  TagValue Cargo;

  // Writes `value` under `tag` by the coding the kind of `def` decides and
  // returns it.
  Value CargoData(const std::string& tag, const Value& value, const Value& def);
  // Reads `tag` by the coding the kind of `def` decides; `def` when absent.
  Value CargoData(const std::string& tag, const Value& def) const;
};

// Typed accessors of Cargo attributes, e.g. CARGO_NUMBER(PayType, "PAYTYPE", 0).
#define CARGO_TEXT(Name, Tag, Def)                                                       \
  std::string Name() const { return CargoData(Tag, Value(std::string(Def))).Text(); }   \
  void Set##Name(const std::string& v) { CargoData(Tag, Value(v), Value(std::string(Def))); }
#define CARGO_NUMBER(Name, Tag, Def)                                        \
  Decimal Name() const { return CargoData(Tag, Value(Decimal(Def))).Number(); } \
  void Set##Name(const Decimal& v) { CargoData(Tag, Value(v), Value(Decimal(Def))); }
#define CARGO_LOGICAL(Name, Tag, Def)                                \
  bool Name() const { return CargoData(Tag, Value(bool(Def))).Logical(); } \
  void Set##Name(bool v) { CargoData(Tag, Value(v), Value(bool(Def))); }
#define CARGO_DATE(Name, Tag)                                          \
  Date Name() const { return CargoData(Tag, Value(Date())).DateValue(); } \
  void Set##Name(const Date& v) { CargoData(Tag, Value(v), Value(Date())); }
#define CARGO_VALUE(Name, Tag, DefExpr)                          \
  Value Name() const { return CargoData(Tag, DefExpr); }        \
  void Set##Name(const Value& v) { CargoData(Tag, v, DefExpr); }

// One column member of a record class: its name as the column spells it and
// its initial value (whose kind is the member's kind; nil accepts any kind).
struct MemberDef {
  std::string name;
  Value initial;
};
using MemberTable = std::vector<MemberDef>;

class CargoTable : public WithCargo {
 public:
  std::string Table;           // may carry a database prefix: rizuziz.workflows
  std::string Index = "id";    // key column
  bool Error = false;          // set when a load or save fails
  bool IsNew = true;           // until loaded from or saved to a row
  bool AutoInc = false;        // key filled by the server although not named "id"
  std::string ErrorText;       // why the last load or save failed

  // Column members, by name without regard to case.
  bool HasMember(const std::string& name) const;
  Value Get(const std::string& name) const;
  // A text member's text without a Value in between ("" for another kind).
  std::string GetText(std::string_view name) const;
  // A number member's value (0 for another kind).
  Decimal GetNumber(std::string_view name) const;
  // Stores a member value; a value of another kind than the member's is
  // refused (false, ErrorText says which), nil is refused too.
  bool Set(const std::string& name, const Value& v);
  const std::vector<std::string>& MemberNames() const;

  Value IndexValue() const { return Get(Index); }
  // With a key: loads the row (Error when there is no table name).
  // The statements' log lines name the routine that called these.
  bool New(const Value& key = Value(), const std::source_location& caller = std::source_location::current());
  bool Load(const Value& key, const std::source_location& caller = std::source_location::current());
  bool Save(const std::source_location& caller = std::source_location::current());
  bool Delete(const std::source_location& caller = std::source_location::current());
  std::string ListValues() const;
  std::string ClassName() const override { return "CARGOTABLE"; }

  // Bulk reads (one statement for many rows): the member of each column of a
  // result, made once per result (-1 no member, -2 the Cargo column), then
  // each row's values as the server sent them (nullopt for NULL). The values
  // are taken exactly as Load takes them.
  std::vector<int> ColumnMembers(const TMySQLFieldList& fields) const;
  void LoadColumns(const TMySQLFieldList& fields, const std::vector<int>& members,
                   const TMySQLRowView& row);

 protected:
  CargoTable(std::string table, std::string index, const MemberTable& members);

 private:
  // The member names and kinds are shared by every object of a class (one
  // layout per member table); an object holds only its values, each kind in
  // its own compact store, so that 50,000 cached merchants stay small: all
  // texts in one buffer (a table of end offsets, then the characters), a
  // number as a 16-byte mantissa and scale (a mantissa beyond 64 bits goes to
  // bigs_), anything else as a Value.
  struct Layout;
  struct Number {
    int64_t mant = 0;
    int32_t scale = 0;
    int32_t big = 0;  // index + 1 into bigs_, 0 when the mantissa is here
  };
  static std::shared_ptr<const Layout> LayoutOf(const MemberTable& members);
  int Find(std::string_view name) const;  // -1 when no such member
  Value ValueAt(int member) const;
  void StoreAt(int member, const Value& v);  // v already of the member's kind
  void StoreNumber(Number& slot, const Decimal& d);
  std::string_view TextAt(int slot) const;
  void SetTextAt(int slot, std::string_view text);
  std::shared_ptr<const Layout> layout_;
  std::string texts_;
  std::vector<Number> numbers_;
  std::vector<Value> others_;
  std::vector<Decimal> bigs_;
};

// Typed accessors of column members, e.g. CT_TEXT(MerchID).
#define CT_TEXT(Name)                                              \
  std::string Name() const { return GetText(#Name); }             \
  bool Set##Name(const std::string& v) { return Set(#Name, Value(v)); }
#define CT_NUMBER(Name)                                   \
  Decimal Name() const { return GetNumber(#Name); }      \
  bool Set##Name(const Decimal& v) { return Set(#Name, Value(v)); }
#define CT_LOGICAL(Name)                                  \
  bool Name() const { return Get(#Name).Logical(); }     \
  bool Set##Name(bool v) { return Set(#Name, Value(v)); }
#define CT_DATE(Name)                                     \
  Date Name() const { return Get(#Name).DateValue(); }   \
  bool Set##Name(const Date& v) { return Set(#Name, Value(v)); }

// Generic row object for any table.
class DataAccess : public Object {
 public:
  std::string Database;
  std::string Table;
  std::vector<std::string> FieldNames;  // trimmed, upper case, column order
  Array FieldData;                      // the row's values in column order
  std::string IndexName = "id";
  Value IndexValue;
  bool HasCargo = false;
  TagValue Cargo;
  bool IsNew = true;
  bool Error = false;

  // database "" = the database selected on the connection; key "" = "id".
  bool New(const std::string& table, const std::string& database = "",
           const std::string& keyColumn = "id", const std::source_location& caller = std::source_location::current());
  bool GetRow(const Value& key, const std::source_location& caller = std::source_location::current());
  bool SaveRow(const std::source_location& caller = std::source_location::current());
  void NewRow(const std::source_location& caller = std::source_location::current());
  bool DeleteRow(const std::source_location& caller = std::source_location::current());
  Value GetData(const std::string& name) const;
  Value SetData(const std::string& name, const Value& v);
  std::string ListValues() const;
  std::string ClassName() const override { return "DATAACCESS"; }

 private:
  std::string QualifiedTable() const;
  int Column(const std::string& name) const;  // 0-based, -1 when absent
};

// Appends and returns the array (for use inside expressions).
Array& C_AADD(Array& a, const Value& v);

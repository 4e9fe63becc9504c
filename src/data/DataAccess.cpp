#include "data/DataAccess.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "common/Json.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"

namespace {

// Table and column names here come from program code; anything that is not a
// plain (optionally database-qualified) name is refused rather than pasted.
bool PlainName(const std::string& s, bool allowQualified) {
  if (s.empty()) return false;
  int dots = 0;
  for (char c : s) {
    if (c == '.') {
      if (!allowQualified || ++dots > 1) return false;
    } else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      return false;
    }
  }
  return s.front() != '.' && s.back() != '.';
}

bool SameName(const std::string& a, const std::string& b) { return UpperAscii(ALLTRIM(a)) == UpperAscii(ALLTRIM(b)); }

std::string Pad(const std::string& s, size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }

// A value read from a column, in the member's kind where it can be carried over.
Value Coerce(const Value& v, Value::Kind kind) {
  if (v.kind() == kind) return v;
  switch (kind) {
    case Value::Kind::Text:
      if (v.IsNil()) return Value(std::string());
      if (v.IsDate()) return Value(v.DateValue().Text8());
      return Value(XTOC(v));
    case Value::Kind::Number:
      if (v.IsText()) return Value(Decimal::FromText(v.Text()));
      if (v.IsLogical()) return Value(Decimal(v.Logical() ? 1 : 0));
      return Value(Decimal());
    case Value::Kind::Logical:
      if (v.IsNumber()) return Value(!v.Number().IsZero());
      if (v.IsText()) {
        std::string t = ALLTRIM(v.Text());
        return Value(!t.empty() && std::string("YyTt1").find(t[0]) != std::string::npos);
      }
      return Value(false);
    case Value::Kind::Date:
      if (v.IsText()) return Value(SQLTODATE(v.Text()));
      return Value(Date());
    default:
      return v;
  }
}

Value EmptyOfKind(Value::Kind k) { return Coerce(Value(), k); }

}  // namespace

// ---- WithCargo ---------------------------------------------------------------

Value WithCargo::CargoData(const std::string& tag, const Value& value, const Value& def) {
  std::string text;
  switch (def.kind()) {
    case Value::Kind::Number: text = STRT(value.IsNumber() ? value.Number() : Decimal::FromText(XTOC(value))); break;
    case Value::Kind::Logical: text = value.Logical() ? "Y" : "N"; break;
    case Value::Kind::Date: text = value.IsDate() ? value.DateValue().Text8() : XTOC(value); break;
    case Value::Kind::Array:
    case Value::Kind::Map: text = "~" + JSONTEXT(value); break;
    default: text = value.IsText() ? value.Text() : XTOC(value); break;
  }
  Cargo.SetValue(tag, Value(text));
  return value;
}

Value WithCargo::CargoData(const std::string& tag, const Value& def) const {
  if (!Cargo.Has(tag)) return def.IsNil() ? Value(std::string()) : def;
  std::string text = Cargo.GetValue(tag);
  switch (def.kind()) {
    case Value::Kind::Number: return Value(Decimal::FromText(text));
    case Value::Kind::Logical:
      return Value(!text.empty() && std::string("yYTt1").find(text[0]) != std::string::npos);
    case Value::Kind::Date: return Value(Date::FromText8(text));
    case Value::Kind::Array:
    case Value::Kind::Map: {
      auto parsed = JSONPARSE(text.size() > 1 ? text.substr(1) : std::string());
      return parsed ? *parsed : def;
    }
    default: return Value(text);
  }
}

// ---- CargoTable --------------------------------------------------------------

struct CargoTable::Layout {
  struct Member {
    std::string name;
    Value initial;
    Value::Kind kind;
    bool anyKind;
  };
  std::vector<Member> members;
  std::vector<std::string> names;
  std::unordered_map<std::string, int> byName;  // trimmed, upper case
};

std::shared_ptr<const CargoTable::Layout> CargoTable::LayoutOf(const MemberTable& members) {
  // Member tables are the classes' static tables, so their address names the
  // layout; a table built on the fly gets a layout of its own.
  static std::mutex lock;
  static std::unordered_map<const MemberTable*, std::weak_ptr<const Layout>> known;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = known[&members];
  if (auto l = slot.lock(); l && l->members.size() == members.size()) {
    bool same = true;
    for (size_t i = 0; same && i < members.size(); ++i)
      same = l->members[i].name == members[i].name && l->members[i].kind == members[i].initial.kind();
    if (same) return l;
  }
  auto l = std::make_shared<Layout>();
  for (const auto& m : members) {
    l->byName.emplace(UpperAscii(ALLTRIM(m.name)), static_cast<int>(l->members.size()));
    l->members.push_back({m.name, m.initial, m.initial.kind(), m.initial.IsNil()});
    l->names.push_back(m.name);
  }
  slot = l;
  return l;
}

CargoTable::CargoTable(std::string table, std::string index, const MemberTable& members)
    : layout_(LayoutOf(members)) {
  Table = std::move(table);
  Index = index.empty() ? "id" : std::move(index);
  values_.reserve(layout_->members.size());
  for (const auto& m : layout_->members) values_.push_back(m.initial);
}

int CargoTable::Find(const std::string& name) const {
  const auto& by = layout_->byName;
  auto it = by.find(name);  // most callers spell the name as declared
  if (it == by.end()) it = by.find(UpperAscii(ALLTRIM(name)));
  return it == by.end() ? -1 : it->second;
}

bool CargoTable::HasMember(const std::string& name) const { return Find(name) >= 0; }

Value CargoTable::Get(const std::string& name) const {
  int i = Find(name);
  return i >= 0 ? values_[i] : Value();
}

bool CargoTable::Set(const std::string& name, const Value& v) {
  int i = Find(name);
  if (i < 0) {
    ErrorText = "No member " + name + " in " + Table;
    return false;
  }
  const auto& m = layout_->members[i];
  if (!m.anyKind && v.kind() != m.kind) {
    ErrorText = "Member " + m.name + " of " + Table + " takes a value of kind " +
                std::string(1, Value(EmptyOfKind(m.kind)).Letter()) + ", not " +
                std::string(1, v.Letter());
    return false;
  }
  values_[i] = v;
  return true;
}

const std::vector<std::string>& CargoTable::MemberNames() const { return layout_->names; }

bool CargoTable::New(const Value& key) {
  Cargo = TagValue();
  if (key.IsNil()) return true;
  if (Table.empty()) {
    Error = true;
    ErrorText = "No table";
    return false;
  }
  return Load(key);
}

bool CargoTable::Load(const Value& key) {
  if (!PlainName(Table, true) || !PlainName(Index, false)) {
    Error = true;
    ErrorText = "Bad table or key name";
    return false;
  }
  MapRef row = SQLGETHASH("SELECT * FROM " + Table + " WHERE " + Index + "=%1", key);
  if (!row || row->Empty()) {
    Error = true;
    IsNew = true;
    ErrorText = OSERVER->NetErr() ? "Read failed" : "Not found";
    return false;
  }
  IsNew = false;
  Cargo = TagValue();
  for (const auto& [col, val] : *row) {
    if (SameName(col, "Cargo")) {
      Cargo = TagValue(val.IsText() ? val.Text() : std::string());
      continue;
    }
    if (int i = Find(col); i >= 0) {
      const auto& m = layout_->members[i];
      values_[i] = m.anyKind ? val : Coerce(val, m.kind);
    }
  }
  return true;
}

bool CargoTable::Save() {
  if (!PlainName(Table, true) || !PlainName(Index, false)) {
    Error = true;
    ErrorText = "Bad table or key name";
    return false;
  }
  std::shared_ptr<TMySQLQuery> q;
  std::shared_ptr<TMySQLRow> row;
  if (IsNew) {
    q = OSERVER->Query("SELECT * FROM " + Table + " LIMIT 1");
    if (auto* t = q->AsTable()) row = t->GetBlankRow();
  } else {
    q = OSERVER->Query(SQLSUBSTITUTE("SELECT * FROM " + Table + " WHERE " + Index + "=%1", IndexValue()));
    if (q->AsTable() && q->LastRec() >= 1) row = q->GetRow(1);
  }
  TMySQLTable* table = q->AsTable();
  if (!table || !row) {
    Error = true;
    ErrorText = q->NetErr() ? q->Error() : (IsNew ? "Cannot write to " + Table : "Row no longer exists");
    return false;
  }
  const auto& fields = row->Fields();
  for (int i = 1; i <= static_cast<int>(fields.size()); ++i) {
    const std::string& col = fields[i - 1].ColumnName();
    if (SameName(col, "Cargo")) {
      row->FieldPut(i, Value(Cargo.GetTVString()));
    } else if (int k = Find(col); k >= 0) {
      // Members without a value leave the column as it is.
      if (!values_[k].IsNil()) row->FieldPut(i, values_[k]);
    }
  }
  bool ok;
  if (IsNew) {
    ok = table->Append(*row);
    if (ok && (SameName(Index, "id") || AutoInc)) {
      if (int k = Find(Index); k >= 0) {
        Value id(SQLLASTAUTOINC());
        const auto& m = layout_->members[k];
        values_[k] = m.anyKind ? id : Coerce(id, m.kind);
      }
    }
    if (ok) IsNew = false;
  } else {
    ok = table->Update(*row);
  }
  Error = !ok;
  ErrorText = ok ? "" : table->Error();
  return ok;
}

bool CargoTable::Delete() {
  if (IsNew) return true;
  if (!PlainName(Table, true) || !PlainName(Index, false)) return false;
  return OSERVER->Execute(SQLSUBSTITUTE("DELETE FROM " + Table + " WHERE " + Index + "=%1", IndexValue()));
}

std::string CargoTable::ListValues() const {
  std::string out = "FIELDS:\r\n";
  auto line = [&](const std::string& name, const std::string& text) {
    out += " " + Pad(UpperAscii(name), 20) + text + "\r\n";
  };
  line("AutoInc", AutoInc ? ".T." : ".F.");
  for (size_t i = 0; i < values_.size(); ++i) {
    const std::string& name = layout_->members[i].name;
    line(name, SQLISSENSITIVENAME(name) && !values_[i].IsNil() ? "***" : XTOC(values_[i]));
  }
  out += "CARGO:\r\n";
  out += Cargo.ListValues(1);
  return out;
}

// ---- DataAccess ----------------------------------------------------------------

std::string DataAccess::QualifiedTable() const { return Database.empty() ? Table : Database + "." + Table; }

int DataAccess::Column(const std::string& name) const {
  std::string n = UpperAscii(ALLTRIM(name));
  for (size_t i = 0; i < FieldNames.size(); ++i)
    if (FieldNames[i] == n) return static_cast<int>(i);
  return -1;
}

bool DataAccess::New(const std::string& table, const std::string& database, const std::string& keyColumn) {
  Table = table;
  Database = database.empty() ? OSERVER->cDBName() : database;
  IndexName = keyColumn.empty() ? "id" : keyColumn;
  FieldNames.clear();
  FieldData.clear();
  HasCargo = false;
  Cargo = TagValue();
  IsNew = true;
  if (!PlainName(Table, false) || (!Database.empty() && !PlainName(Database, false)) ||
      !PlainName(IndexName, false)) {
    Error = true;
    return false;
  }
  auto q = OSERVER->Query("SELECT * FROM " + QualifiedTable() + " LIMIT 1");
  if (q->NetErr()) {
    Error = true;
    return false;
  }
  for (const auto& f : q->aFieldStruct()) {
    FieldNames.push_back(UpperAscii(ALLTRIM(f.name)));
    if (FieldNames.back() == "CARGO") HasCargo = true;
  }
  Error = false;
  return true;
}

bool DataAccess::GetRow(const Value& key) {
  IndexValue = key;
  FieldData.clear();
  Cargo = TagValue();
  auto q = OSERVER->Query(
      SQLSUBSTITUTE("SELECT * FROM " + QualifiedTable() + " WHERE " + IndexName + "=%1 LIMIT 1", key));
  Error = q->NetErr();
  if (q->LastRec() < 1) {
    IsNew = true;
    return false;
  }
  auto row = q->GetRow(1);
  FieldData = row->aRow();
  if (HasCargo) {
    int c = Column("Cargo");
    if (c >= 0 && FieldData[c].IsText()) Cargo = TagValue(FieldData[c].Text());
  }
  IsNew = false;
  return true;
}

void DataAccess::NewRow() {
  FieldData.clear();
  auto q = OSERVER->Query("SELECT * FROM " + QualifiedTable() + " LIMIT 1");
  if (auto* t = q->AsTable()) {
    if (auto row = t->GetBlankRow()) FieldData = row->aRow();
  }
  if (HasCargo) Cargo = TagValue();
}

bool DataAccess::SaveRow() {
  std::shared_ptr<TMySQLQuery> q;
  std::shared_ptr<TMySQLRow> row;
  if (IsNew) {
    q = OSERVER->Query("SELECT * FROM " + QualifiedTable() + " LIMIT 1");
    if (auto* t = q->AsTable()) row = t->GetBlankRow();
  } else {
    q = OSERVER->Query(SQLSUBSTITUTE(
        "SELECT * FROM " + QualifiedTable() + " WHERE " + IndexName + "=%1 LIMIT 1", IndexValue));
    if (q->AsTable() && q->LastRec() >= 1) row = q->GetRow(1);
  }
  TMySQLTable* table = q->AsTable();
  if (!table || !row) {
    Error = true;
    return false;
  }
  int keyCol = Column(IndexName);
  if (HasCargo) row->FieldPut("Cargo", Value(Cargo.GetTVString()));
  for (size_t i = 0; i < FieldNames.size() && i < FieldData.size(); ++i) {
    if (FieldNames[i] == "CARGO") continue;
    const Value& v = FieldData[i];
    if (static_cast<int>(i) == keyCol && (v.IsNumber() || v.IsNil())) continue;
    row->FieldPut(FieldNames[i], v);
  }
  bool ok = IsNew ? table->Append(*row) : table->Update(*row);
  Error = !ok;
  if (ok && IsNew) {
    // Remember the new row, so that saving again updates it instead of
    // inserting a second one.
    Value key = keyCol >= 0 && keyCol < static_cast<int>(FieldData.size()) ? FieldData[keyCol] : Value();
    if (key.IsNumber() || key.IsNil()) {
      key = Value(SQLLASTAUTOINC());
      if (keyCol >= 0 && keyCol < static_cast<int>(FieldData.size())) FieldData[keyCol] = key;
    }
    IndexValue = key;
    IsNew = false;
  }
  return ok;
}

bool DataAccess::DeleteRow() {
  return OSERVER->Execute(
      SQLSUBSTITUTE("DELETE FROM " + QualifiedTable() + " WHERE " + IndexName + "=%1", IndexValue));
}

Value DataAccess::GetData(const std::string& name) const {
  int c = Column(name);
  if (c >= 0) return c < static_cast<int>(FieldData.size()) ? FieldData[c] : Value();
  std::string tag = UpperAscii(ALLTRIM(name));
  if (HasCargo && Cargo.Has(tag)) return Value(Cargo.GetValue(tag));
  return Value();
}

Value DataAccess::SetData(const std::string& name, const Value& v) {
  int c = Column(name);
  if (c >= 0) {
    if (FieldData.size() < FieldNames.size()) FieldData.resize(FieldNames.size());
    FieldData[c] = v;
    return v;
  }
  if (!HasCargo) return Value();
  Cargo.SetValue(UpperAscii(ALLTRIM(name)), Value(XTOC(v)));
  return v;
}

std::string DataAccess::ListValues() const {
  size_t width = 0;
  for (const auto& n : FieldNames) width = std::max(width, n.size());
  std::string out;
  for (size_t i = 0; i < FieldNames.size(); ++i) {
    if (FieldNames[i] == "CARGO") continue;
    Value v = i < FieldData.size() ? FieldData[i] : Value();
    out += Pad(FieldNames[i], width) + " : " +
           (SQLISSENSITIVENAME(FieldNames[i]) && !v.IsNil() ? "***" : XTOC(v)) + "\r\n";
  }
  if (HasCargo) out += "CARGO \r\n" + Cargo.ListValues(0);
  return out;
}

Array& C_AADD(Array& a, const Value& v) {
  a.push_back(v);
  return a;
}

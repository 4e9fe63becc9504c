/*
 * Implements three record types over the server reached through OSERVER. WithCargo keeps typed
 * attributes as text inside a TagValue. CargoTable keeps one row's columns in per-kind stores
 * described by a Layout that every object built from the same member table shares: its constructor
 * writes each member's initial value through StoreAt, Load and LoadColumns convert server values
 * with Coerce before storing them, and Save reads them back through ValueAt. DataAccess holds any
 * table's row as parallel FieldNames and FieldData arrays; New must run first, since the column
 * list and HasCargo come from it. Table and key names are checked with PlainName before they are
 * pasted into statements, and key values go in through %1 placeholders.
 */
#include "data/DataAccess.h"

#include <algorithm>
#include <cstring>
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
      // Only a qualified name may contain a dot, and only one: "db.table" passes, while "a.b.c"
      // fails at its second dot.
      if (!allowQualified || ++dots > 1) return false;
    } else if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      return false;
    }
  }
  // A leading or trailing dot is also refused, so ".x" and "x." fail.
  return s.front() != '.' && s.back() != '.';
}

// Ignores surrounding blanks and ASCII case, so " cargo" matches "Cargo".
bool SameName(const std::string& a, const std::string& b) { return UpperAscii(ALLTRIM(a)) == UpperAscii(ALLTRIM(b)); }

// Pads on the right and never truncates a longer string.
std::string Pad(const std::string& s, size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }

// A value read from a column, in the member's kind where it can be carried over.
Value Coerce(const Value& v, Value::Kind kind) {
  // Kinds other than Text, Number, Logical and Date fall to the default case and come back
  // unchanged, even when they differ from `kind`.
  if (v.kind() == kind) return v;
  switch (kind) {
    case Value::Kind::Text:
      // Nil becomes empty text here, not XTOC's rendering of nil.
      if (v.IsNil()) return Value(std::string());
      if (v.IsDate()) return Value(v.DateValue().Text8());
      return Value(XTOC(v));
    case Value::Kind::Number:
      if (v.IsText()) return Value(Decimal::FromText(v.Text()));
      // A logical value maps to 1 or 0; dates, nil and other kinds map to zero.
      if (v.IsLogical()) return Value(Decimal(v.Logical() ? 1 : 0));
      return Value(Decimal());
    case Value::Kind::Logical:
      if (v.IsNumber()) return Value(!v.Number().IsZero());
      if (v.IsText()) {
        std::string t = ALLTRIM(v.Text());
        // Only the first non-blank character decides: " yes" and "1" give true, while "no" and ""
        // give false.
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

// Gives "", 0, false or an empty Date for those four kinds, and nil for any other kind.
Value EmptyOfKind(Value::Kind k) { return Coerce(Value(), k); }

}  // namespace

// ---- WithCargo ---------------------------------------------------------------

Value WithCargo::CargoData(const std::string& tag, const Value& value, const Value& def) {
  std::string text;
  // The encoding follows the kind of `def`, not the kind of `value`, so reading back with the same
  // default restores the kind.
  switch (def.kind()) {
    // A non-number is parsed from its XTOC text before STRT formats it.
    case Value::Kind::Number: text = STRT(value.IsNumber() ? value.Number() : Decimal::FromText(XTOC(value))); break;
    // Logical() of a non-logical value reads as false, which is written as "N".
    case Value::Kind::Logical: text = value.Logical() ? "Y" : "N"; break;
    case Value::Kind::Date: text = value.IsDate() ? value.DateValue().Text8() : XTOC(value); break;
    case Value::Kind::Array:
    // The "~" marker is stripped again by the reading overload before the JSON is parsed.
    case Value::Kind::Map: text = "~" + JSONTEXT(value); break;
    default: text = value.IsText() ? value.Text() : XTOC(value); break;
  }
  Cargo.SetValue(tag, Value(text));
  // Returns the value as given, not the encoded text that was stored.
  return value;
}

Value WithCargo::CargoData(const std::string& tag, const Value& def) const {
  // With a nil default, an absent tag reads as empty text, so typed callers still get a string.
  if (!Cargo.Has(tag)) return def.IsNil() ? Value(std::string()) : def;
  std::string text = Cargo.GetValue(tag);
  switch (def.kind()) {
    case Value::Kind::Number: return Value(Decimal::FromText(text));
    case Value::Kind::Logical:
      // The writer stores Y or N, but this reader also accepts y, T, t and 1 as the first
      // character.
      return Value(!text.empty() && std::string("yYTt1").find(text[0]) != std::string::npos);
    case Value::Kind::Date: return Value(Date::FromText8(text));
    case Value::Kind::Array:
    case Value::Kind::Map: {
      // Drops the one-character marker; a text of length one or less is parsed as an empty string.
      auto parsed = JSONPARSE(text.size() > 1 ? text.substr(1) : std::string());
      // If parsing fails, the default comes back instead.
      return parsed ? *parsed : def;
    }
    default: return Value(text);
  }
}

// ---- CargoTable --------------------------------------------------------------

struct CargoTable::Layout {
  enum class Store : uint8_t { Text, Number, Other };
  struct Member {
    std::string name;
    Value initial;
    Value::Kind kind;
    // True when the initial value is nil: Set then takes any kind, and loads skip Coerce.
    bool anyKind;
    Store store;
    // Slots are numbered separately per store. For members Name "", Amt 0, Ok false and Code "",
    // the slots are Text 0, Number 0, Other 0 and Text 1.
    int slot;  // index in the object's store of that kind
  };
  std::vector<Member> members;
  // The declared spellings in declaration order, returned as they are by MemberNames.
  std::vector<std::string> names;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  using Index = std::unordered_map<std::string, int, Hash, std::equal_to<>>;
  Index byName;      // trimmed, upper case
  Index bySpelling;  // as declared
  // Per-store member counts, which also size each object's stores.
  size_t texts = 0, numbers = 0, others = 0;
};

std::shared_ptr<const CargoTable::Layout> CargoTable::LayoutOf(const MemberTable& members) {
  // Member tables are the classes' static tables, so their address names the
  // layout; a table built on the fly gets a layout of its own.
  static std::mutex lock;
  // Weak entries let a layout be freed once the last object using it is gone.
  static std::unordered_map<const MemberTable*, std::weak_ptr<const Layout>> known;
  std::lock_guard<std::mutex> guard(lock);
  // The first call for a table creates an empty entry, which the lock below cannot revive.
  auto& slot = known[&members];
  // A live layout is reused only if the members match in count, name and kind, position by
  // position; otherwise a fresh layout replaces the entry.
  if (auto l = slot.lock(); l && l->members.size() == members.size()) {
    bool same = true;
    for (size_t i = 0; same && i < members.size(); ++i)
      same = l->members[i].name == members[i].name && l->members[i].kind == members[i].initial.kind();
    if (same) return l;
  }
  auto l = std::make_shared<Layout>();
  for (const auto& m : members) {
    int index = static_cast<int>(l->members.size());
    // emplace keeps the first index, so a duplicated name always resolves to its first member.
    l->byName.emplace(UpperAscii(ALLTRIM(m.name)), index);
    l->bySpelling.emplace(m.name, index);
    Value::Kind k = m.initial.kind();
    Layout::Store store = k == Value::Kind::Text     ? Layout::Store::Text
                          : k == Value::Kind::Number ? Layout::Store::Number
                                                     : Layout::Store::Other;
    size_t& count = store == Layout::Store::Text     ? l->texts
                    : store == Layout::Store::Number ? l->numbers
                                                     : l->others;
    l->members.push_back({m.name, m.initial, k, m.initial.IsNil(), store, static_cast<int>(count++)});
    l->names.push_back(m.name);
  }
  // The map holds only a weak reference; the returned shared pointer is what keeps the layout
  // alive.
  slot = l;
  return l;
}

CargoTable::CargoTable(std::string table, std::string index, const MemberTable& members)
    : layout_(LayoutOf(members)) {
  Table = std::move(table);
  // An empty key column name means "id".
  Index = index.empty() ? "id" : std::move(index);
  // Sets up texts+1 zero end offsets with no characters, so every text slot starts out empty.
  texts_.assign((layout_->texts + 1) * sizeof(uint32_t), '\0');
  numbers_.resize(layout_->numbers);
  others_.resize(layout_->others);
  // Stores the declared initial values so that the getters return them before any load.
  for (int i = 0; i < static_cast<int>(layout_->members.size()); ++i)
    StoreAt(i, layout_->members[i].initial);
}

void CargoTable::StoreNumber(Number& slot, const Decimal& d) {
  Decimal::i128 m = d.Mantissa();
  // A mantissa that fits in 64 bits is kept inline with big set to 0.
  if (m >= INT64_MIN && m <= INT64_MAX) {
    slot = {static_cast<int64_t>(m), d.Scale(), 0};
    return;
  }
  // A slot that already owns a bigs_ entry overwrites it, so bigs_ grows at most once per slot.
  // When the slot later returns to an inline value, that entry stays in bigs_.
  if (slot.big) {
    bigs_[slot.big - 1] = d;
  } else {
    bigs_.push_back(d);
    // Stored as index+1 so that 0 can mean inline.
    slot = {0, 0, static_cast<int32_t>(bigs_.size())};
  }
}

namespace {
uint32_t EndAt(const std::string& buf, size_t i) {
  uint32_t e;
  // Copies the bytes with memcpy because the offsets in the string have no uint32_t alignment.
  std::memcpy(&e, buf.data() + i * sizeof e, sizeof e);
  return e;
}
void SetEndAt(std::string& buf, size_t i, uint32_t e) {
  std::memcpy(buf.data() + i * sizeof e, &e, sizeof e);
}
}  // namespace

// texts_: (texts + 1) end offsets (the first is 0), then the characters.
std::string_view CargoTable::TextAt(int slot) const {
  const size_t head = (layout_->texts + 1) * sizeof(uint32_t);
  // A slot's text runs from end offset `slot` to end offset `slot+1`. With offsets 0,3,5 over
  // "abcde", slot 0 is "abc" and slot 1 is "de".
  uint32_t b = EndAt(texts_, slot), e = EndAt(texts_, slot + 1);
  return std::string_view(texts_.data() + head + b, e - b);
}

void CargoTable::SetTextAt(int slot, std::string_view text) {
  const size_t head = (layout_->texts + 1) * sizeof(uint32_t);
  uint32_t b = EndAt(texts_, slot), e = EndAt(texts_, slot + 1);
  // Capping each text at half of UINT32_MAX keeps the offsets within uint32_t.
  if (text.size() > UINT32_MAX / 2) text = text.substr(0, UINT32_MAX / 2);
  texts_.replace(head + b, e - b, text);
  const int64_t delta = static_cast<int64_t>(text.size()) - (e - b);
  // Every later end offset moves by delta, which may be negative. Replacing "abc" with "x" in
  // 0,3,5 gives delta -2 and offsets 0,1,3.
  for (size_t i = slot + 1; i <= layout_->texts; ++i)
    SetEndAt(texts_, i, static_cast<uint32_t>(EndAt(texts_, i) + delta));
}

void CargoTable::StoreAt(int member, const Value& v) {
  const auto& m = layout_->members[member];
  switch (m.store) {
    case Layout::Store::Text:
      // Reads through Text() and Number(), so a value of another kind stores the empty text or
      // zero.
      SetTextAt(m.slot, v.Text());
      break;
    case Layout::Store::Number:
      StoreNumber(numbers_[m.slot], v.Number());
      break;
    case Layout::Store::Other:
      // The Value is kept as it is, so an array or map stays shared with the caller.
      others_[m.slot] = v;
      break;
  }
}

Value CargoTable::ValueAt(int member) const {
  const auto& m = layout_->members[member];
  switch (m.store) {
    case Layout::Store::Text:
      // Copies the text out of the shared buffer into a new string.
      return Value(std::string(TextAt(m.slot)));
    case Layout::Store::Number: {
      const Number& n = numbers_[m.slot];
      return Value(n.big ? bigs_[n.big - 1] : Decimal::FromParts(n.mant, n.scale));
    }
    case Layout::Store::Other:
      break;
  }
  return others_[m.slot];
}

int CargoTable::Find(std::string_view name) const {
  // Most callers spell the name as declared.
  if (auto it = layout_->bySpelling.find(name); it != layout_->bySpelling.end()) return it->second;
  const auto& by = layout_->byName;
  auto it = by.find(name);
  // The name as passed is tried first, because byName keys are already trimmed and upper case.
  if (it == by.end()) it = by.find(UpperAscii(ALLTRIM(std::string(name))));
  return it == by.end() ? -1 : it->second;
}

std::string CargoTable::GetText(std::string_view name) const {
  int i = Find(name);
  if (i < 0) return {};
  const auto& m = layout_->members[i];
  // A text member is read straight from the buffer; any other kind yields "".
  if (m.store == Layout::Store::Text) return std::string(TextAt(m.slot));
  Value v = ValueAt(i);
  return v.IsText() ? v.Text() : std::string();
}

Decimal CargoTable::GetNumber(std::string_view name) const {
  int i = Find(name);
  if (i < 0) return Decimal();
  const auto& m = layout_->members[i];
  if (m.store == Layout::Store::Number) {
    const Number& n = numbers_[m.slot];
    // Same decoding as ValueAt but without building a Value.
    return n.big ? bigs_[n.big - 1] : Decimal::FromParts(n.mant, n.scale);
  }
  Value v = ValueAt(i);
  return v.IsNumber() ? v.Number() : Decimal();
}

bool CargoTable::HasMember(const std::string& name) const { return Find(name) >= 0; }

Value CargoTable::Get(const std::string& name) const {
  int i = Find(name);
  return i >= 0 ? ValueAt(i) : Value();
}

bool CargoTable::Set(const std::string& name, const Value& v) {
  int i = Find(name);
  if (i < 0) {
    ErrorText = "No member " + name + " in " + Table;
    return false;
  }
  const auto& m = layout_->members[i];
  // A typed member takes only its exact kind, so nil is refused as well. A number given to a text
  // member fails with "takes a value of kind C, not N".
  if (!m.anyKind && v.kind() != m.kind) {
    ErrorText = "Member " + m.name + " of " + Table + " takes a value of kind " +
                std::string(1, Value(EmptyOfKind(m.kind)).Letter()) + ", not " +
                std::string(1, v.Letter());
    return false;
  }
  StoreAt(i, v);
  return true;
}

const std::vector<std::string>& CargoTable::MemberNames() const { return layout_->names; }

std::vector<int> CargoTable::ColumnMembers(const TMySQLFieldList& fields) const {
  std::vector<int> out;
  out.reserve(fields.size());
  for (const auto& f : fields)
    out.push_back(SameName(f.name, "Cargo") ? -2 : Find(f.name));
  return out;
}

void CargoTable::LoadColumns(const TMySQLFieldList& fields, const std::vector<int>& members,
                             const TMySQLRowView& row) {
  // Resets the flags and Cargo, so a result without a Cargo column leaves Cargo empty.
  IsNew = false;
  Error = false;
  Cargo = TagValue();
  // The texts of the row go into a new buffer made in one go, exactly as long
  // as it needs to be.
  const size_t nTexts = layout_->texts;
  // Scratch kept between rows: a bulk read calls this once per row.
  thread_local std::vector<std::string_view> texts;
  // The views start on the current texts, so a member with no column keeps its value. They point
  // into texts_, which stays alive until the final move below.
  texts.resize(nTexts);
  for (size_t t = 0; t < nTexts; ++t) texts[t] = TextAt(static_cast<int>(t));
  std::vector<std::string> converted;  // texts that needed a conversion
  // Columns beyond the shortest of fields, members and the row's count are ignored.
  for (size_t c = 0; c < fields.size() && c < members.size() && c < row.count; ++c) {
    int i = members[c];
    if (i == -2) {
      // Read into a record kept between rows (its entry list keeps its room),
      // then copied: one allocation of exactly the entries needed.
      thread_local TagValue scratch;
      while (!scratch.Empty()) scratch.Delete(std::string(scratch.Entries().back().tag));
      scratch.LoadFromString(row.Text(c));
      Cargo = scratch;
      continue;
    }
    // A column with no member is skipped.
    if (i < 0) continue;
    const auto& m = layout_->members[i];
    char kind = MYSQLKIND(fields[c].type);
    // The common cases without a Value in between; the same results as Load.
    if (m.store == Layout::Store::Text && (kind == 'C' || kind == 'M')) {
      // A text or memo column is viewed in place, with no copy until the buffer is rebuilt.
      texts[m.slot] = row.Text(c);
      continue;
    }
    if (m.store == Layout::Store::Number && kind == 'N') {
      std::string_view t = row.Text(c);
      // A NULL number stores zero; text that Parse rejects falls through to the general path
      // below.
      if (row.IsNull(c)) {
        StoreNumber(numbers_[m.slot], Decimal());
        continue;
      }
      if (auto d = Decimal::Parse(t)) {
        StoreNumber(numbers_[m.slot], *d);
        continue;
      }
    }
    Value v = MYSQLCONVERT(fields[c], row.Optional(c));
    // A NULL in a text column becomes empty text rather than nil.
    if (v.IsNil() && kind == 'C') v = Value(std::string());
    v = m.anyKind ? v : Coerce(v, m.kind);
    if (m.store == Layout::Store::Text) {
      // Reserving once keeps push_back from reallocating, which would move the strings and leave
      // the earlier views dangling.
      if (converted.empty()) converted.reserve(nTexts);  // views must not move
      converted.push_back(v.Text());
      texts[m.slot] = converted.back();
    } else {
      StoreAt(i, v);
    }
  }
  const size_t head = (nTexts + 1) * sizeof(uint32_t);
  size_t total = head;
  // Applies the same cap as SetTextAt, so the reserve below is exact.
  for (const auto& t : texts) total += std::min<size_t>(t.size(), UINT32_MAX / 2);
  std::string buf;
  buf.reserve(total);
  buf.assign(head, '\0');
  uint32_t end = 0;
  for (size_t t = 0; t < nTexts; ++t) {
    std::string_view v = texts[t].substr(0, UINT32_MAX / 2);
    buf.append(v);
    end += static_cast<uint32_t>(v.size());
    // End offsets are running totals: the texts "ab", "" and "xyz" give 0,2,2,5.
    SetEndAt(buf, t + 1, end);
  }
  // The old buffer is freed only here, after every view into it has been copied.
  texts_ = std::move(buf);
}

bool CargoTable::New(const Value& key, const std::source_location& caller) {
  Cargo = TagValue();
  // A nil key only clears Cargo; the member values and IsNew stay as they are.
  if (key.IsNil()) return true;
  if (Table.empty()) {
    Error = true;
    ErrorText = "No table";
    return false;
  }
  return Load(key, caller);
}

bool CargoTable::Load(const Value& key, const std::source_location& caller) {
  if (!PlainName(Table, true) || !PlainName(Index, false)) {
    Error = true;
    ErrorText = "Bad table or key name";
    return false;
  }
  // The key is bound through the %1 placeholder; only the checked names are pasted in.
  MapRef row = SQLGETHASH(SqlText("SELECT * FROM " + Table + " WHERE " + Index + "=%1").Via(caller), key);
  if (!row || row->Empty()) {
    Error = true;
    // Marks the object as new, so that a later Save inserts a row.
    IsNew = true;
    // NetErr separates a failed read from a key that has no row.
    ErrorText = OSERVER->NetErr() ? "Read failed" : "Not found";
    return false;
  }
  IsNew = false;
  Cargo = TagValue();
  // Columns without a member are skipped, and members without a column keep their values.
  for (const auto& [col, val] : *row) {
    if (SameName(col, "Cargo")) {
      // A non-text Cargo column parses as an empty record.
      const TagValue parsed(val.IsText() ? val.Text() : std::string());
      Cargo = parsed;  // a copy holds no spare entries
      continue;
    }
    if (int i = Find(col); i >= 0) {
      const auto& m = layout_->members[i];
      StoreAt(i, m.anyKind ? val : Coerce(val, m.kind));
    }
  }
  return true;
}

bool CargoTable::Save(const std::source_location& caller) {
  if (!PlainName(Table, true) || !PlainName(Index, false)) {
    Error = true;
    ErrorText = "Bad table or key name";
    return false;
  }
  std::shared_ptr<TMySQLQuery> q;
  std::shared_ptr<TMySQLRow> row;
  if (IsNew) {
    // On insert the query is read only to get a blank row with the table's columns.
    q = OSERVER->Query("SELECT * FROM " + Table + " LIMIT 1", std::source_location::current(), caller);
    if (auto* t = q->AsTable()) row = t->GetBlankRow();
  } else {
    q = OSERVER->Query(SQLSUBSTITUTE("SELECT * FROM " + Table + " WHERE " + Index + "=%1", IndexValue()),
                       std::source_location::current(), caller);
    // On update the row is re-read by the current key; if it is gone, the save fails below.
    if (q->AsTable() && q->LastRec() >= 1) row = q->GetRow(1);
  }
  TMySQLTable* table = q->AsTable();
  if (!table || !row) {
    Error = true;
    ErrorText = q->NetErr() ? q->Error() : (IsNew ? "Cannot write to " + Table : "Row no longer exists");
    return false;
  }
  const auto& fields = row->Fields();
  // Field positions are 1-based here.
  for (int i = 1; i <= static_cast<int>(fields.size()); ++i) {
    const std::string& col = fields[i - 1].ColumnName();
    if (SameName(col, "Cargo")) {
      row->FieldPut(i, Value(Cargo.GetTVString()));
    } else if (int k = Find(col); k >= 0) {
      // Members without a value leave the column as it is.
      if (Value v = ValueAt(k); !v.IsNil()) row->FieldPut(i, v);
    }
  }
  bool ok;
  if (IsNew) {
    ok = table->Append(*row, std::source_location::current(), caller);
    // After an insert, the key member is refreshed from the server's last auto-increment value
    // when the key is "id" or AutoInc is set.
    if (ok && (SameName(Index, "id") || AutoInc)) {
      if (int k = Find(Index); k >= 0) {
        Value id(SQLLASTAUTOINC());
        const auto& m = layout_->members[k];
        // The new id is converted to the key member's kind before it is stored.
        StoreAt(k, m.anyKind ? id : Coerce(id, m.kind));
      }
    }
    if (ok) IsNew = false;
  } else {
    ok = table->Update(*row, std::source_location::current(), caller);
  }
  Error = !ok;
  ErrorText = ok ? "" : table->Error();
  return ok;
}

bool CargoTable::Delete(const std::source_location& caller) {
  // An object never saved has no row, so there is nothing to delete and the call succeeds.
  if (IsNew) return true;
  if (!PlainName(Table, true) || !PlainName(Index, false)) return false;
  return OSERVER->Execute(SQLSUBSTITUTE("DELETE FROM " + Table + " WHERE " + Index + "=%1", IndexValue()),
                          std::source_location::current(), caller);
}

std::string CargoTable::ListValues() const {
  std::string out = "FIELDS:\r\n";
  auto line = [&](const std::string& name, const std::string& text) {
    out += " " + Pad(UpperAscii(name), 20) + text + "\r\n";
  };
  line("AutoInc", AutoInc ? ".T." : ".F.");
  for (size_t i = 0; i < layout_->members.size(); ++i) {
    const std::string& name = layout_->members[i].name;
    Value v = ValueAt(static_cast<int>(i));
    // Values under sensitive names show as "***" unless they are nil.
    line(name, SQLISSENSITIVENAME(name) && !v.IsNil() ? "***" : XTOC(v));
  }
  out += "CARGO:\r\n";
  out += Cargo.ListValues(1);
  return out;
}

// ---- DataAccess ----------------------------------------------------------------

std::string DataAccess::QualifiedTable() const { return Database.empty() ? Table : Database + "." + Table; }

int DataAccess::Column(const std::string& name) const {
  // Linear scan over the trimmed, upper-case names; -1 when absent.
  std::string n = UpperAscii(ALLTRIM(name));
  for (size_t i = 0; i < FieldNames.size(); ++i)
    if (FieldNames[i] == n) return static_cast<int>(i);
  return -1;
}

bool DataAccess::New(const std::string& table, const std::string& database, const std::string& keyColumn,
                     const std::source_location& caller) {
  Table = table;
  // An empty database means the one selected on the connection.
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
  // The LIMIT 1 query is run only for its field list.
  auto q = OSERVER->Query("SELECT * FROM " + QualifiedTable() + " LIMIT 1", std::source_location::current(), caller);
  if (q->NetErr()) {
    Error = true;
    return false;
  }
  for (const auto& f : q->aFieldStruct()) {
    FieldNames.push_back(UpperAscii(ALLTRIM(f.name)));
    // Cargo handling turns on only when the table has a column named CARGO.
    if (FieldNames.back() == "CARGO") HasCargo = true;
  }
  Error = false;
  return true;
}

bool DataAccess::GetRow(const Value& key, const std::source_location& caller) {
  // IndexValue is set even when no row is found, so a later SaveRow inserts instead.
  IndexValue = key;
  FieldData.clear();
  Cargo = TagValue();
  auto q = OSERVER->Query(
      SQLSUBSTITUTE("SELECT * FROM " + QualifiedTable() + " WHERE " + IndexName + "=%1 LIMIT 1", key),
      std::source_location::current(), caller);
  // Error reflects only network errors; a missing row shows as IsNew and a false return.
  Error = q->NetErr();
  if (q->LastRec() < 1) {
    IsNew = true;
    return false;
  }
  auto row = q->GetRow(1);
  FieldData = row->aRow();
  if (HasCargo) {
    int c = Column("Cargo");
    // The Cargo column is parsed only when its value is text.
    if (c >= 0 && FieldData[c].IsText()) Cargo = TagValue(FieldData[c].Text());
  }
  IsNew = false;
  return true;
}

void DataAccess::NewRow(const std::source_location& caller) {
  FieldData.clear();
  auto q = OSERVER->Query("SELECT * FROM " + QualifiedTable() + " LIMIT 1", std::source_location::current(), caller);
  if (auto* t = q->AsTable()) {
    // FieldData stays empty if the query gives no table or no blank row.
    if (auto row = t->GetBlankRow()) FieldData = row->aRow();
  }
  if (HasCargo) Cargo = TagValue();
}

bool DataAccess::SaveRow(const std::source_location& caller) {
  std::shared_ptr<TMySQLQuery> q;
  std::shared_ptr<TMySQLRow> row;
  if (IsNew) {
    q = OSERVER->Query("SELECT * FROM " + QualifiedTable() + " LIMIT 1", std::source_location::current(), caller);
    if (auto* t = q->AsTable()) row = t->GetBlankRow();
  } else {
    q = OSERVER->Query(SQLSUBSTITUTE(
        "SELECT * FROM " + QualifiedTable() + " WHERE " + IndexName + "=%1 LIMIT 1", IndexValue),
        std::source_location::current(), caller);
    if (q->AsTable() && q->LastRec() >= 1) row = q->GetRow(1);
  }
  TMySQLTable* table = q->AsTable();
  if (!table || !row) {
    Error = true;
    return false;
  }
  int keyCol = Column(IndexName);
  // Cargo is written by column name, and the loop below skips it.
  if (HasCargo) row->FieldPut("Cargo", Value(Cargo.GetTVString()));
  for (size_t i = 0; i < FieldNames.size() && i < FieldData.size(); ++i) {
    if (FieldNames[i] == "CARGO") continue;
    const Value& v = FieldData[i];
    // A number or nil key is not written, which leaves it to the server; a text key is written.
    if (static_cast<int>(i) == keyCol && (v.IsNumber() || v.IsNil())) continue;
    row->FieldPut(FieldNames[i], v);
  }
  bool ok = IsNew ? table->Append(*row, std::source_location::current(), caller)
                  : table->Update(*row, std::source_location::current(), caller);
  Error = !ok;
  if (ok && IsNew) {
    // Remember the new row, so that saving again updates it instead of
    // inserting a second one.
    Value key = keyCol >= 0 && keyCol < static_cast<int>(FieldData.size()) ? FieldData[keyCol] : Value();
    // A number or nil key is taken to be server-assigned and is read back from the last
    // auto-increment value; a text key stays as it was set.
    if (key.IsNumber() || key.IsNil()) {
      key = Value(SQLLASTAUTOINC());
      if (keyCol >= 0 && keyCol < static_cast<int>(FieldData.size())) FieldData[keyCol] = key;
    }
    IndexValue = key;
    IsNew = false;
  }
  return ok;
}

bool DataAccess::DeleteRow(const std::source_location& caller) {
  return OSERVER->Execute(
      SQLSUBSTITUTE("DELETE FROM " + QualifiedTable() + " WHERE " + IndexName + "=%1", IndexValue),
      std::source_location::current(), caller);
}

Value DataAccess::GetData(const std::string& name) const {
  int c = Column(name);
  // A known column that has no data yet reads as nil.
  if (c >= 0) return c < static_cast<int>(FieldData.size()) ? FieldData[c] : Value();
  std::string tag = UpperAscii(ALLTRIM(name));
  // Values from Cargo always come back as text.
  if (HasCargo && Cargo.Has(tag)) return Value(Cargo.GetValue(tag));
  return Value();
}

Value DataAccess::SetData(const std::string& name, const Value& v) {
  int c = Column(name);
  if (c >= 0) {
    // Grows FieldData so that columns can be set even before GetRow or NewRow.
    if (FieldData.size() < FieldNames.size()) FieldData.resize(FieldNames.size());
    FieldData[c] = v;
    return v;
  }
  // Without a Cargo column, an unknown name stores nothing and returns nil.
  if (!HasCargo) return Value();
  // Cargo keeps the value as its XTOC text, so its kind is lost.
  Cargo.SetValue(UpperAscii(ALLTRIM(name)), Value(XTOC(v)));
  return v;
}

std::string DataAccess::ListValues() const {
  size_t width = 0;
  // Names are padded to the widest one so that the values line up.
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
  // Returns the same array, so that calls can be chained inside an expression.
  a.push_back(v);
  return a;
}

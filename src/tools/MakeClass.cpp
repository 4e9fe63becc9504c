/*
 * Generates the C++ header of a data class over a database table. MAKEPRGFROMTABLE lets a
 * developer pick a table from the company, common and gateway databases. It reads the columns from
 * a one-row query, and the tags of one row's Cargo text when that column exists. It then asks for
 * the key column and a class name. MAKECLASSSOURCE turns the collected request into text: a
 * CargoTable subclass with a static member table of initial values, typed accessors where a column
 * name can serve, and CARGO_TEXT lines for the tags. The text is shown, then written to
 * AUTO_<class>.h, with a prompt first if that file exists.
 */
#include "tools/MakeClass.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "tools/DevTools.h"

namespace {

constexpr const char* kTitle = "Build CargoTable Data Class";

// C++ keywords and the names CargoTable and its bases already use, which a
// typed accessor must not take.
const std::set<std::string>& Taken() {
  // Lookups are case-sensitive, so "save" or "VALUE" are not taken.
  static const std::set<std::string> names = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
      "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
      "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
      "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
      "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
      "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
      "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
      "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
      "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
      "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
      // CargoTable, WithCargo and Object
      "Cargo", "CargoData", "Table", "Index", "Error", "IsNew", "AutoInc", "ErrorText", "HasMember",
      "Get", "GetText", "GetNumber", "Set", "MemberNames", "IndexValue", "New", "Load", "Save",
      "Delete", "ListValues", "ClassName", "ColumnMembers", "LoadColumns", "Members", "Value",
      "Decimal", "Date"};
  return names;
}

bool IsIdentifier(const std::string& s) {
  // Must be non-empty, hold only letters, digits or underscore, and not start with a digit. For
  // example, "order_id" passes, while "2nd" and "my-col" fail.
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// A C++ string literal of the text: quotes, backslashes and control
// characters escaped (a tag may hold a line end).
std::string Literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      // A control character becomes a three-digit octal escape: a line feed (10) gives \012, since
      // 10 = 1*8 + 2. Three digits are always written, so a following digit cannot extend the
      // escape.
      const char octal[] = {'\\', static_cast<char>('0' + (u >> 6)),
                            static_cast<char>('0' + ((u >> 3) & 7)), static_cast<char>('0' + (u & 7)),
                            0};
      out += octal;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The kind of a column as the generated member takes it: 'T' for DATETIME
// (text of the date-time, now when new), else the data layer's kind letter.
// A TIMESTAMP is no DATETIME: its kind is U and its member starts with no value.
char Kind(int type) {
  if (type == MySQLType::DateTime) return 'T';
  return MYSQLKIND(type);
}

// The starting value in the member table for each kind. Any kind other than N, L, D, C, M or T
// starts as an empty Value().
std::string Initial(char kind) {
  switch (kind) {
    case 'N':
      return "Value(Decimal(0))";
    case 'L':
      return "Value(false)";
    case 'D':
      return "Value(Date())";
    case 'C':
    case 'M':
    case 'T':
      return "Value(\"\")";
    default:
      return "Value()";
  }
}

// The typed accessor macro for each kind. An empty answer makes MAKECLASSSOURCE leave the column
// to Get and Set.
std::string Accessor(char kind) {
  switch (kind) {
    case 'N':
      return "CT_NUMBER";
    case 'L':
      return "CT_LOGICAL";
    case 'D':
      return "CT_DATE";
    case 'C':
    case 'M':
    case 'T':
      return "CT_TEXT";
    default:
      return "";
  }
}

std::string Pad(std::string s, size_t width) {
  // Pads on the right only. Longer text is kept whole.
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

bool IsCargo(const std::string& column) {
  // Case-insensitive, so "cargo" and "CARGO" are both the cargo column and never get a member.
  return UpperAscii(column) == "CARGO";
}

}  // namespace

bool MAKECLASSNAMEOK(const std::string& name) {
  // A class name must be an identifier and must not be a keyword or a base-class name.
  return IsIdentifier(name) && !Taken().count(name);
}

std::string MAKECLASSFILENAME(const std::string& className) {
  return "AUTO_" + className + ".h";
}

std::string MAKECLASSPROPOSAL(const std::string& table) {
  // Drops any database prefix up to the first dot and capitalizes the first letter: "db.orders"
  // gives "OrdersCls". An empty name gives just "Cls".
  std::string name = table.substr(table.find('.') == std::string::npos ? 0 : table.find('.') + 1);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name + "Cls";
}

std::string MAKECLASSSOURCE(const MakeClassRequest& r) {
  std::vector<const MakeClassColumn*> members;
  for (const auto& c : r.columns)
    if (!IsCargo(c.name)) members.push_back(&c);
  size_t width = 0;
  // The alignment width is the longest quoted column name or the longest cargo tag. A quoted name
  // counts its quotes and escapes.
  for (const auto* c : members) width = std::max(width, Literal(c->name).size());
  for (const auto& t : r.cargoTags) width = std::max(width, t.size());

  // With at least eight characters, r.now is read as year, month and day and shown with dashes.
  // Shorter text is used as it is.
  const std::string day =
      r.now.size() >= 8 ? r.now.substr(0, 4) + "-" + r.now.substr(4, 2) + "-" + r.now.substr(6, 2)
                        : r.now;
  std::string out;
  out += "#pragma once\n";
  out +=
      "// " + r.className + ": data class generated automatically from the table " + r.table + "\n";
  out += "// on " + day + " (" + r.now.substr(0, 4) + ").\n";
  out += "#include <string>\n\n";
  out += "#include \"common/Clock.h\"\n";
  out += "#include \"common/MiscProc.h\"\n";
  out += "#include \"data/DataAccess.h\"\n\n";
  out += "class " + r.className + " : public CargoTable {\n";
  out += " public:\n";
  out += "  " + r.className + "() : CargoTable(" + Literal(r.table) + ", " + Literal(r.key) +
         ", Members()) {\n";
  // DATETIME members start at DTNOW and DATE members at the program clock's date. These are set in
  // the constructor over the member table's empty starts.
  for (const auto* c : members) {
    const char k = Kind(c->type);
    if (k == 'T') out += "    Set(" + Literal(c->name) + ", Value(DTNOW()));\n";
    if (k == 'D') out += "    Set(" + Literal(c->name) + ", Value(PROGRAMCLOCK().Now().date));\n";
  }
  out += "  }\n\n";

  // Names already given an accessor. A column without an accessor kind, with a name that is not an
  // identifier, taken or repeated, gets a comment line instead.
  std::set<std::string> used;
  for (const auto* c : members) {
    const std::string macro = Accessor(Kind(c->type));
    if (!macro.empty() && IsIdentifier(c->name) && !Taken().count(c->name) &&
        used.insert(c->name).second)
      out += "  " + macro + "(" + c->name + ")\n";
    else
      out += "  // " + Literal(c->name) + ": through Get and Set\n";
  }
  if (!r.cargoTags.empty()) {
    out += "\n";
    // Characters other than letters and digits become _. An empty name or a leading digit gets the
    // prefix Tag_. Then _ is appended until the name is neither taken nor used. For example,
    // "Due-Date" gives Due_Date, or Due_Date_ if a column already has that accessor.
    for (const auto& tag : r.cargoTags) {
      std::string name;
      for (unsigned char ch : tag) name += std::isalnum(ch) ? static_cast<char>(ch) : '_';
      if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "Tag_" + name;
      while (Taken().count(name) || !used.insert(name).second) name += "_";
      out += "  CARGO_TEXT(" + Pad(name + ",", width + 1) + " " + Literal(tag) + ", \"\")\n";
    }
  }
  std::string upper = UpperAscii(r.className);
  // ClassName returns the class name in upper case, as a literal.
  out += "\n  std::string ClassName() const override { return " + Literal(upper) + "; }\n\n";
  out += " private:\n";
  out += "  static const MemberTable& Members() {\n";
  out += "    static const MemberTable m = {\n";
  // Only non-Cargo columns enter the member table, in the order of the query's columns.
  for (const auto* c : members)
    out += "        {" + Pad(Literal(c->name) + ",", width + 1) + " " + Initial(Kind(c->type)) +
           "},\n";
  out += "    };\n";
  out += "    return m;\n";
  out += "  }\n";
  out += "};\n";
  return out;
}

void MAKEPRGFROMTABLE() {
  if (!DEVTOOLALLOWED(kTitle)) return;
  std::vector<std::string> items;
  // Every table of the three databases, each listed as db.table.
  for (const std::string& db : {CDATABASE, std::string(COMMONDB), std::string(GATEWAYDB)})
    for (const Value& t : SQLGETLIST("SHOW TABLES FROM " + SQLQUOTEIDENT(db)))
      items.push_back(db + "." + XTOC(t));
  const std::string picked = XTOC(PICKLIST(items, kTitle));
  // Only an entry of the list goes on, so the split on the first dot below always finds one.
  if (picked.empty() || std::find(items.begin(), items.end(), picked) == items.end()) return;
  const std::string db = picked.substr(0, picked.find('.'));
  const std::string table = picked.substr(picked.find('.') + 1);
  const std::string qualified = SQLQUOTEIDENT(db) + "." + SQLQUOTEIDENT(table);

  MakeClassRequest r;
  // A company table is read in whichever company is logged in: no prefix.
  r.table = db == CDATABASE ? table : picked;
  r.now = DTNOW();
  // The query serves only to get the field list. The row callback does nothing.
  OSERVER->Scan(
      "SELECT * FROM " + qualified + " LIMIT 1",
      [&](const TMySQLFieldList& fields) {
        for (const auto& f : fields) r.columns.push_back({f.ColumnName(), f.type});
      },
      [](const TMySQLRowView&) {});
  // With no columns the tool ends without a message.
  if (r.columns.empty()) return;
  if (std::any_of(r.columns.begin(), r.columns.end(),
                  [](const MakeClassColumn& c) { return IsCargo(c.name); })) {
    // The tag sample is the Cargo text of the row with the highest first-column value. Tags
    // missing from that row get no accessor.
    const Value cargo = SQLGETVALUE("SELECT Cargo FROM " + qualified + " ORDER BY " +
                                        SQLQUOTEIDENT(r.columns.front().name) + " DESC LIMIT 1",
                                    Value(""));
    const TagValue tags(XTOC(cargo));
    for (const auto& e : tags.Entries()) r.cargoTags.push_back(e.tag);
  }
  // Cargo is not offered as the index field.
  std::vector<std::string> names;
  for (const auto& c : r.columns)
    if (!IsCargo(c.name)) names.push_back(c.name);
  r.key = XTOC(PICKLIST(names, "Select the Index Field"));
  if (r.key.empty()) return;
  const auto typed = OPERATOR().Input(kTitle, "Class Name", MAKECLASSPROPOSAL(table));
  if (!typed || ALLTRIM(*typed).empty()) return;
  r.className = ALLTRIM(*typed);
  if (!MAKECLASSNAMEOK(r.className)) {
    OPERATOR().Message(MsgKind::Stop, kTitle,
                       "The class name " + r.className +
                           " is not valid: letters, digits and _, not starting with a digit");
    return;
  }
  const std::string text = MAKECLASSSOURCE(r);
  const std::string caption = "Class Definition for " + r.className;
  VIEWTEXT(text, caption);
  const std::string file = MAKECLASSFILENAME(r.className);
  const std::string path = PROGRAMPATH(file);
  // An existing file is overwritten only on Yes. On No the text is shown again and nothing is
  // written.
  if (std::filesystem::exists(path) &&
      !OPERATOR().YesNo(kTitle, file + " already exists." + "\r\n" + "Overwrite it?", true)) {
    VIEWTEXT(text, caption);
    return;
  }
  // The outcome of the write is reported either way: a stop box on failure, status text on
  // success.
  if (!MEMOWRIT(path, text))
    OPERATOR().Message(MsgKind::Stop, kTitle, file + " could not be written");
  else
    OPERATOR().Status(file + " written");
}

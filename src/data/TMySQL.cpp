/*
 * Wraps the MySQL/MariaDB C client. TMySQLServer owns one handle and sends statements through Send
 * (stored rows), Scan (callbacks, optionally streamed), Execute and Query. TMySQLQuery holds the
 * stored rows of one statement and converts the current row into Values with MYSQLCONVERT.
 * TMySQLTable writes a changed TMySQLRow back as UPDATE or INSERT, finding the row by a unique key
 * that TableKeys reads. Statements and errors pass through the Redactor before they reach the logs
 * or Error(). Bulk rows go as LOAD DATA LOCAL, served from memory by the local-infile handlers,
 * either at once or on a thread; the methods that use the handle call Settle first to join that
 * thread. After a reopen inside a transaction, RefusedAfterLoss refuses statements until COMMIT or
 * ROLLBACK.
 */
#include "data/TMySQL.h"

#include <mysql.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"

namespace {

// The error text for every failure without a server message: no handle, no connection behind a
// query, or an empty client error while connecting.
const char* kNoConnection = "No connection to server";

// Byte-by-byte comparison through toupper; views of different lengths never match.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A plain scan at every offset. An empty needle is found in any text.
bool IContains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (IEquals(hay.substr(i, needle.size()), needle)) return true;
  return false;
}

// First `chars` characters of UTF-8 text.
std::string CutUtf8(const std::string& s, unsigned long chars) {
  // Each byte that is not a continuation byte (10xxxxxx) starts a character, and the cut falls
  // just before start number chars+1. "éab" with chars 2 gives "éa", the two bytes of é staying
  // together. chars 0 gives "" for any text that is not empty.
  unsigned long n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// Decided by the field's character-set number alone. Such columns keep their bytes untouched in
// FieldPut and are written as hex literals by ColumnLiteral.
bool IsBinaryField(const TMySQLField& f) {
  return f.charsetnr == 63;
}

}  // namespace

// ---- Column kinds ------------------------------------------------------------

char MYSQLKIND(int type) {
  // The one-letter kinds that conversion, blank values and FieldType switch on. Every TINYINT
  // reads as a logical, DATETIME reads as text, and types not listed (TIMESTAMP among them) give
  // 'U'.
  switch (type) {
    case MySQLType::Decimal:
    case MySQLType::NewDecimal:
    case MySQLType::Short:
    case MySQLType::Long:
    case MySQLType::Int24:
    case MySQLType::LongLong:
    case MySQLType::Float:
    case MySQLType::Double:
      return 'N';
    // TINY and BIT go to the logical kind together. A TINYINT that holds counts still converts to
    // true or false.
    case MySQLType::Tiny:
    case MySQLType::Bit:
      return 'L';
    case MySQLType::Date:
      return 'D';
    case MySQLType::String:
    case MySQLType::VarString:
    case MySQLType::DateTime:
      return 'C';
    case MySQLType::Blob:
    case MySQLType::MediumBlob:
      return 'M';
    default:
      return 'U';
  }
}

// For a NULL (no text), numbers become a zero Decimal, logicals false and dates the empty date;
// the other kinds become nil. Number text goes to Decimal::Parse, with FromText taken when Parse
// gives nothing.
Value MYSQLCONVERT(const TMySQLField& field, const std::optional<std::string>& text) {
  switch (MYSQLKIND(field.type)) {
    case 'N':
      if (!text) return Value(Decimal());
      if (auto d = Decimal::Parse(*text)) return Value(*d);
      return Value(Decimal::FromText(*text));
    case 'L':
      if (!text) return Value(false);
      if (field.type == MySQLType::Bit) {
        // BIT values arrive as raw bytes, not digits.
        return Value(std::any_of(text->begin(), text->end(), [](char c) { return c != 0; }));
      }
      // Any non-zero TINYINT text is true: "0" gives false, and "2" gives true.
      return Value(!Decimal::FromText(*text).IsZero());
    case 'D': {
      // Year, month and day are read at positions 0, 5 and 8 of "YYYY-MM-DD", so a DATETIME-style
      // text also works. Text shorter than 10 characters gives the empty date.
      if (!text || text->size() < 10) return Value(::Date());
      auto num = [&](size_t pos, size_t len) { return std::atoi(text->substr(pos, len).c_str()); };
      return Value(::Date::FromYMD(num(0, 4), num(5, 2), num(8, 2)));
    }
    default:
      if (!text) return Value();
      return Value(*text);
  }
}

// The starting values of a fresh row from GetBlankRow. Types not listed here, such as DECIMAL and
// MEDIUMBLOB, start as nil, while a BLOB starts as empty text.
Value MYSQLBLANK(const TMySQLField& field) {
  switch (field.type) {
    case MySQLType::String:
    case MySQLType::VarString:
    case MySQLType::Blob:
    case MySQLType::DateTime:
      return Value(std::string());
    case MySQLType::Short:
    case MySQLType::Long:
    case MySQLType::LongLong:
    case MySQLType::Int24:
    case MySQLType::NewDecimal:
      return Value(Decimal());
    case MySQLType::Float:
    case MySQLType::Double:
      return Value(Decimal::FromParts(0, 1));
    case MySQLType::Date:
      return Value(::Date());
    case MySQLType::Tiny:
    case MySQLType::Bit:
      return Value(false);
    default:
      return Value();
  }
}

// ---- Names and literals ------------------------------------------------------

std::string SQLROUTINENAME(const std::source_location& where) {
  // Turns a compiler function signature into a bare qualified name. "bool
  // TMySQLServer::Execute(const std::string&, ...)" gives "TMySQLServer::Execute". A location with
  // no function name gives "", which Callers then prints as "(0)".
  std::string_view f = where.function_name();
  if (f.empty()) return {};
  // The parameter list starts at the first "(" outside template brackets.
  int depth = 0;
  // If no '(' is found outside template brackets, the whole text is searched for the name.
  size_t open = f.size();
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '<')
      ++depth;
    else if (c == '>')
      depth = std::max(0, depth - 1);
    else if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  // Blanks inside <...> are ignored, so a return type such as "std::pair<int, int>" cannot be
  // taken for the name.
  std::string_view head = f.substr(0, open);
  // The name is the last blank-separated word outside template brackets.
  depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<')
      ++depth;
    else if (c == '>')
      depth = std::max(0, depth - 1);
    else if (c == ' ' && depth == 0)
      start = i + 1;
  }
  std::string name(head.substr(start));
  const std::string anon = "{anonymous}::";
  // Every "{anonymous}::" is removed, so a helper in an unnamed namespace logs as "Helper" rather
  // than "{anonymous}::Helper".
  for (size_t p; (p = name.find(anon)) != std::string::npos;) name.erase(p, anon.size());
  return name;
}

namespace {
// The bytes that send a text through the client library: those either
// escape mode touches, and any above 127.
constexpr std::array<bool, 256> kEscaped = [] {
  // Built at compile time. Every byte at or above 0x80 is set, so any non-ASCII text goes down the
  // escaping path.
  std::array<bool, 256> a{};
  for (int c = 0x80; c < 256; ++c) a[c] = true;
  for (const unsigned char c : {'\0', '\n', '\r', '\\', '\'', '"', '\x1A'}) a[c] = true;
  return a;
}();
// Plain ASCII without such a byte: the client library gives it back as it
// is, whatever the connection's character set.
bool NeedsNoEscape(std::string_view text) {
  // "ABC-123" returns true and is copied unchanged; "O'Neil" returns false.
  for (const char c : text)
    if (kEscaped[static_cast<unsigned char>(c)]) return false;
  return true;
}
}  // namespace

// Three paths. Plain ASCII is copied unchanged. With a handle not lent to a load thread
// (EscapesAsPlain false), the client library escapes for the connection's character set. Otherwise
// the fixed table below is used. `conn` may be null, which always takes the table.
std::string SQLESCAPE(std::string_view text, const TMySQLServer* conn) {
  // Most texts of a statement (codes, keys, references) are such: no call.
  if (NeedsNoEscape(text)) return std::string(text);
  // A connection sending a load on another thread is that thread's until
  // the load is in; when it escapes as below anyway, nobody waits for it.
  if (conn && !conn->EscapesAsPlain() && conn->Handle()) {
    // The client function needs room for 2n+1 bytes, enough for every byte to double plus a
    // terminating NUL.
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n =
        mysql_real_escape_string(conn->Handle(), out.data(), text.data(), text.size());
    // (unsigned long)-1 is the library's failure result; it falls through to the fixed table.
    if (n != static_cast<unsigned long>(-1)) {
      out.resize(n);
      return out;
    }
  }
  // What the client library does for utf8mb4 without NO_BACKSLASH_ESCAPES
  // (UTF-8 never has these bytes inside a multi-byte character).
  std::string out;
  // The table gives "O'Neil" as O\'Neil and a line feed as the two characters \n.
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\032':
        out += "\\Z";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Inner backquotes are doubled: a`b becomes `a``b`.
std::string SQLQUOTEIDENT(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

// Assumes backslash is the LIKE escape character: "50%_off" becomes 50\%\_off.
std::string SQLLIKEESCAPE(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

namespace {

// Reserved words that a column might be called; such names are quoted when a
// statement is built from field descriptions.
const std::set<std::string>& ReservedWords() {
  // Names are looked up upper-cased. Only words in this set are quoted for being words; any other
  // plain identifier stays bare.
  static const std::set<std::string> words = {
      "ADD",        "ALL",      "ALTER",   "AND",       "AS",        "ASC",     "BETWEEN",
      "BY",         "CALL",     "CASE",    "CHANGE",    "CHECK",     "COLUMN",  "CONDITION",
      "CONSTRAINT", "CREATE",   "CROSS",   "DATABASE",  "DEFAULT",   "DELETE",  "DESC",
      "DESCRIBE",   "DISTINCT", "DIV",     "DROP",      "DUAL",      "ELSE",    "EXISTS",
      "FALSE",      "FOR",      "FOREIGN", "FROM",      "FULLTEXT",  "GRANT",   "GROUP",
      "HAVING",     "IF",       "IGNORE",  "IN",        "INDEX",     "INNER",   "INSERT",
      "INTERVAL",   "INTO",     "IS",      "JOIN",      "KEY",       "KEYS",    "KILL",
      "LEADING",    "LEFT",     "LIKE",    "LIMIT",     "LINES",     "LOAD",    "LOCK",
      "LONG",       "MATCH",    "MOD",     "NOT",       "NULL",      "ON",      "OPTION",
      "OR",         "ORDER",    "OUTER",   "PRIMARY",   "PROCEDURE", "RANGE",   "READ",
      "REFERENCES", "RELEASE",  "RENAME",  "REPEAT",    "REPLACE",   "REQUIRE", "RETURN",
      "RIGHT",      "SCHEMA",   "SELECT",  "SEPARATOR", "SET",       "SHOW",    "SIGNAL",
      "SQL",        "TABLE",    "THEN",    "TO",        "TRAILING",  "TRIGGER", "TRUE",
      "UNDO",       "UNION",    "UNIQUE",  "UNLOCK",    "UPDATE",    "USAGE",   "USE",
      "USING",      "VALUES",   "WHEN",    "WHERE",     "WHILE",     "WITH",    "WRITE",
      "XOR"};
  return words;
}

// A column name as it goes into a statement: bare when it is a plain
// identifier, else in backquotes.
std::string ColumnSql(const std::string& name) {
  // "Amount" stays bare. "Order" (a reserved word), "2nd" (leading digit), "Net Amt" (blank) and
  // "" are quoted.
  bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) plain = false;
  if (plain && !ReservedWords().count(UpperAscii(name))) return name;
  return SQLQUOTEIDENT(name);
}

// Upper-case hex of each byte: the bytes 01 41 give "0141".
std::string HexBytes(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The literal of a value for a column: bytes of a binary column go as a hex
// literal so that no character-set conversion can touch them.
std::string ColumnLiteral(const TMySQLField& f, const Value& v, const TMySQLServer* conn) {
  // The binary test comes first, so binary text is never trimmed, escaped or taken for a blank
  // date. Empty binary text falls through to SQLROWLITERAL and becomes ''.
  if (IsBinaryField(f) && v.IsText() && !v.Text().empty()) return "X'" + HexBytes(v.Text()) + "'";
  // The strict server refuses '' for a date: the empty date and a blank
  // date-time of a row are its stored "never", the zero date.
  const bool blank = (v.IsDate() && v.DateValue().IsEmpty()) ||
                     (v.IsText() && v.Text().find_first_not_of(' ') == std::string::npos);
  // A blank is the empty date or text made only of spaces (including ""). For DATE and
  // DATETIME/TIMESTAMP columns it becomes the zero date; for other columns it reaches
  // SQLROWLITERAL as ''.
  if (blank && f.type == MySQLType::Date) return "'0000-00-00'";
  if (blank && (f.type == MySQLType::DateTime || f.type == MySQLType::Timestamp))
    return "'0000-00-00 00:00:00'";
  return SQLROWLITERAL(v, conn);
}

}  // namespace

// Numbers go through STRT, dates through Sql() in quotes, logicals as 1/0 and nil as NULL. Text
// made only of spaces becomes '', other text is escaped for `conn`, and any other kind becomes ''.
std::string SQLROWLITERAL(const Value& v, const TMySQLServer* conn) {
  switch (v.kind()) {
    case Value::Kind::Number:
      return STRT(v.Number());
    case Value::Kind::Date:
      return v.DateValue().IsEmpty() ? "''" : "'" + v.DateValue().Sql() + "'";
    case Value::Kind::Text: {
      const std::string& t = v.Text();
      if (t.find_first_not_of(' ') == std::string::npos) return "''";
      return "'" + SQLESCAPE(t, conn) + "'";
    }
    case Value::Kind::Logical:
      return v.Logical() ? "1" : "0";
    case Value::Kind::Nil:
      return "NULL";
    default:
      return "''";
  }
}

// ---- Redaction ------------------------------------------------------------------

bool SQLISSENSITIVENAME(std::string_view name) {
  // Parts of a name: a bank account is the institution, transit and account
  // number together (BankInst/BankTransit/BankAcct, the cargo FundingAcct,
  // the acquirer accounts of terminals, "... Account" settings). "Inst" alone
  // would also hit InStmt, so the institution is named in full.
  static const char* const kWords[] = {"Password", "Passwd", "Pswd",        "Hash",    "Acct",
                                       "Account",  "Transit", "BankInst",   "Institution",
                                       "Card",     "CVV",     "PIN",        "Key",     "Secret",
                                       "Token"};
  // A name is matched by substring without case. "CardNo" and "ApiKey" match, but so do "Monkey"
  // (Key) and "ShippingAddr" (PIN), so the errors fall on the side of hiding too much.
  for (const char* w : kWords)
    if (IContains(name, w)) return true;
  return false;
}

namespace {

// QWord is a backquoted name, kept apart from a bare Word so that Name can strip its quotes.
enum class Tok { Space, Word, QWord, String, Number, Punct, Comment };

// Offsets into the original text. Together the tokens cover every byte, so joining them rebuilds
// the statement exactly.
struct Token {
  Tok kind;
  size_t pos, len;
};

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0, n = s.size();
  auto isWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           (static_cast<unsigned char>(c) >= 0x80);
  };
  while (i < n) {
    size_t st = i;
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({Tok::Space, st, i - st});
    } else if (c == '\'' || c == '"') {
      ++i;
      while (i < n) {
        // A backslash skips the next character, so \' does not close the string.
        if (s[i] == '\\' && i + 1 < n) {
          i += 2;
        } else if (s[i] == c) {
          // A doubled quote ('' or "") stays inside the string.
          if (i + 1 < n && s[i + 1] == c) {
            i += 2;
          } else {
            ++i;
            break;
          }
        } else {
          ++i;
        }
      }
      out.push_back({Tok::String, st, i - st});
    } else if (c == '`') {
      ++i;
      while (i < n) {
        if (s[i] == '`') {
          if (i + 1 < n && s[i + 1] == '`') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({Tok::QWord, st, i - st});
    } else if ((c == '-' && i + 1 < n && s[i + 1] == '-') || c == '#') {
      while (i < n && s[i] != '\n') ++i;
      // A -- comment is taken without the blank that MySQL needs after it, so anything from -- to
      // the line end is a comment here.
      out.push_back({Tok::Comment, st, i - st});
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? n : e + 2;
      out.push_back({Tok::Comment, st, i - st});
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (isWord(s[i]) || s[i] == '.')) ++i;
      // A number runs on through letters and dots, so 1.5e3 or 0x1F is one token.
      out.push_back({Tok::Number, st, i - st});
    } else if (isWord(c)) {
      while (i < n && isWord(s[i])) ++i;
      out.push_back({Tok::Word, st, i - st});
    } else {
      // Longer operators are tried first, so "<=>" is one token rather than "<=" and ">".
      static const char* const kOps[] = {"<=>", "<>", "!=", "<=", ">=", ":="};
      size_t len = 1;
      for (const char* op : kOps) {
        size_t l = std::char_traits<char>::length(op);
        if (s.substr(i, l) == op) {
          len = l;
          break;
        }
      }
      i += len;
      out.push_back({Tok::Punct, st, len});
    }
  }
  return out;
}

// Marks the literal tokens of one statement that carry a secret, then rebuilds the text with each
// of them as '***'. A Redactor is made for one statement and run once.
class Redactor {
 public:
  // Holds `s` as a view, so the statement must outlive the Redactor.
  explicit Redactor(std::string_view s) : s_(s), t_(Tokenize(s)), mark_(t_.size(), false) {
    // A row of a Settings table whose VarName names a secret ("FTP Password")
    // carries the secret in VarValue/VarData, which are not secret names.
    bool settings = false, secretName = false;
    for (size_t i = 0; i < t_.size(); ++i) {
      if ((t_[i].kind == Tok::Word || t_[i].kind == Tok::QWord) && UpperAscii(Name(i)) == "SETTINGS")
        settings = true;
      if (t_[i].kind == Tok::String && SQLISSENSITIVENAME(Text(i))) secretName = true;
    }
    // Set when the statement mentions a Settings table anywhere and any string literal looks
    // sensitive. UPDATE Settings SET VarValue='x' WHERE VarName='FTP Password' then hides 'x' as
    // well.
    secretSetting_ = settings && secretName;
  }

  // The first pass marks literals by the names around them, and MarkInsertValues adds INSERT
  // values by column position. Marked tokens, numbers included, become '***', and other strings
  // are checked for tag=value pairs. `secrets` receives each marked literal without its quotes but
  // still escaped.
  std::string Run(std::vector<std::string>* secrets) {
    for (size_t i = 0; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.kind != Tok::Word && k.kind != Tok::QWord) continue;
      std::string name = Name(i);
      std::string up = UpperAscii(name);
      size_t nx = Next(i);
      // IDENTIFIED BY 'pw' and IDENTIFIED VIA x USING 'pw' hide the first string within eight
      // token positions after the next word.
      if (k.kind == Tok::Word && up == "IDENTIFIED") {
        // IDENTIFIED BY 'pw' / IDENTIFIED VIA x USING 'pw'
        for (size_t j = nx; j < t_.size() && j < nx + 8; j = Next(j)) {
          // The bound counts raw token indices, blanks and comments included.
          if (t_[j].kind == Tok::String) {
            mark_[j] = true;
            break;
          }
        }
        continue;
      }
      // Every literal inside a hashing or cipher call is hidden, whatever column it is compared
      // with: AES_ENCRYPT('4111', 'k') hides both literals.
      if (k.kind == Tok::Word && IsCipherFunction(up) && IsPunct(nx, "(")) {
        MarkParens(nx);
        continue;
      }
      if (!Sensitive(name)) continue;
      // A sensitive name right before '(' hides every literal in those parentheses.
      if (IsPunct(nx, "(")) {
        MarkParens(nx);
      } else if (IsComparison(nx)) {
        // After a comparison the literals of the expression that follows are hidden. For CardNo
        // NOT LIKE '4%', the IsComparison(NOT) match moves past LIKE to the literal. A SET
        // assignment such as Password='x', Name='y' stops at the comma.
        size_t v = Next(nx);
        if (v < t_.size() && t_[v].kind == Tok::Word &&
            (UpperAscii(Text(v)) == "LIKE" || UpperAscii(Text(v)) == "IN"))
          v = Next(v);  // NOT LIKE / NOT IN
        MarkExpression(v);
      }
      // 'x' = Password
      size_t pv = Prev(i);
      // The reversed form, 'x' = Password, hides the one literal before the operator.
      if (pv < t_.size() && IsComparison(pv)) {
        size_t lit = Prev(pv);
        if (lit < t_.size() && (t_[lit].kind == Tok::String || t_[lit].kind == Tok::Number))
          mark_[lit] = true;
      }
    }
    // Runs after the name pass, because INSERT values sit far from their column names.
    MarkInsertValues();

    std::string out;
    out.reserve(s_.size());
    for (size_t i = 0; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (mark_[i]) {
        // The quoted '***' replaces the whole token, number or string, so the statement's shape
        // stays readable.
        if (secrets) secrets->push_back(Unquote(i));
        out += "'***'";
      } else if (k.kind == Tok::String) {
        // An unmarked string can still hold pairs such as pin=1234 inside it.
        out += RedactInsideLiteral(std::string(s_.substr(k.pos, k.len)), secrets);
      } else {
        out += s_.substr(k.pos, k.len);
      }
    }
    return out;
  }

 private:
  // VarValue and VarData count only inside a statement that was found to handle a secret setting.
  bool Sensitive(const std::string& name) const {
    if (SQLISSENSITIVENAME(name)) return true;
    std::string up = UpperAscii(name);
    return secretSetting_ && (up == "VARVALUE" || up == "VARDATA");
  }
  std::string Text(size_t i) const { return std::string(s_.substr(t_[i].pos, t_[i].len)); }
  // Only the outer backquotes are removed; a doubled backquote inside stays doubled.
  std::string Name(size_t i) const {
    std::string t = Text(i);
    if (t_[i].kind == Tok::QWord && t.size() >= 2) t = t.substr(1, t.size() - 2);
    return t;
  }
  std::string Unquote(size_t i) const {
    std::string t = Text(i);
    if (t_[i].kind == Tok::String && t.size() >= 2) t = t.substr(1, t.size() - 2);
    return t;
  }
  // Returns t_.size() when no meaningful token follows; callers compare against that.
  // Next(size_t(-1)) wraps to index 0 and so finds the first meaningful token.
  size_t Next(size_t i) const {
    for (++i; i < t_.size(); ++i)
      if (t_[i].kind != Tok::Space && t_[i].kind != Tok::Comment) return i;
    return t_.size();
  }
  // Also returns t_.size(), not -1, when nothing precedes, so the same bounds test works.
  size_t Prev(size_t i) const {
    while (i-- > 0)
      if (t_[i].kind != Tok::Space && t_[i].kind != Tok::Comment) return i;
    return t_.size();
  }
  bool IsPunct(size_t i, std::string_view p) const {
    return i < t_.size() && t_[i].kind == Tok::Punct && s_.substr(t_[i].pos, t_[i].len) == p;
  }
  // NOT counts as a comparison so that NOT LIKE and NOT IN reach the literal. := counts too, for
  // assignments to variables.
  bool IsComparison(size_t i) const {
    if (i >= t_.size()) return false;
    if (t_[i].kind == Tok::Punct) {
      std::string_view p = s_.substr(t_[i].pos, t_[i].len);
      return p == "=" || p == "<=>" || p == "<>" || p == "!=" || p == "<" || p == ">" ||
             p == "<=" || p == ">=" || p == ":=";
    }
    if (t_[i].kind == Tok::Word) {
      std::string u = UpperAscii(Text(i));
      return u == "LIKE" || u == "IN" || u == "NOT" || u == "REGEXP" || u == "RLIKE";
    }
    return false;
  }
  // Compared upper-cased; matched only as a Word followed by '('.
  static bool IsCipherFunction(const std::string& up) {
    static const std::set<std::string> f = {
        "AES_ENCRYPT", "AES_DECRYPT", "DES_ENCRYPT", "DES_DECRYPT", "ENCRYPT",
        "ENCODE",      "DECODE",      "MD5",         "SHA",         "SHA1",
        "SHA2",        "PASSWORD",    "OLD_PASSWORD"};
    return f.count(up) > 0;
  }
  // Keywords where a value expression ends: Password='x' AND Id=5 hides 'x' but not 5.
  static bool EndsExpression(const std::string& up) {
    static const std::set<std::string> k = {
        "WHERE", "AND",   "OR",     "XOR",       "LIMIT", "ORDER", "GROUP", "HAVING", "ON", "SET",
        "FROM",  "UNION", "VALUES", "RETURNING", "INTO",  "WHEN",  "THEN",  "ELSE",   "END"};
    return k.count(up) > 0;
  }
  // Marks the literals of an expression starting at token i.
  void MarkExpression(size_t i) {
    // Stops at an unmatched ')', or at ',' or ';' or an ending keyword at depth 0. Literals inside
    // nested calls are marked too: Key = CONCAT('a', 1), Name='b' hides 'a' and 1 and stops at the
    // comma.
    int depth = 0;
    for (; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.kind == Tok::Punct) {
        std::string_view p = s_.substr(k.pos, k.len);
        if (p == "(")
          ++depth;
        else if (p == ")") {
          if (--depth < 0) return;
        } else if ((p == "," || p == ";") && depth == 0)
          return;
      } else if (k.kind == Tok::Word && depth == 0 && EndsExpression(UpperAscii(Text(i)))) {
        return;
      } else if (k.kind == Tok::String || k.kind == Tok::Number) {
        mark_[i] = true;
      }
    }
  }
  // Marks the literals inside the parentheses opening at token i.
  void MarkParens(size_t i) {
    // `i` must be the '(' token itself: its depth goes to 1, and the function returns when that
    // same pair closes. With no closing bracket it marks to the end.
    int depth = 0;
    for (; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.kind == Tok::Punct) {
        std::string_view p = s_.substr(k.pos, k.len);
        if (p == "(")
          ++depth;
        else if (p == ")" && --depth == 0)
          return;
      } else if (k.kind == Tok::String || k.kind == Tok::Number) {
        mark_[i] = true;
      }
    }
  }
  // INSERT/REPLACE ... (c1,c2,...) VALUES (v1,v2,...),(...): the values of
  // sensitive columns by position.
  void MarkInsertValues() {
    // Only statements whose first word is INSERT or REPLACE.
    size_t first = Next(static_cast<size_t>(-1));
    if (first >= t_.size() || t_[first].kind != Tok::Word) return;
    std::string verb = UpperAscii(Text(first));
    if (verb != "INSERT" && verb != "REPLACE") return;
    // The column list is the last parenthesised group before VALUES.
    int depth = 0;
    // listOpen ends as the last top-level '(' before VALUES, that is the column list. Without a
    // column list, listOpen is not before VALUES and the test below returns. INSERT ... SELECT and
    // INSERT ... SET return here, leaving SET pairs to the name pass.
    size_t listOpen = t_.size(), values = t_.size();
    for (size_t i = first; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.kind == Tok::Punct) {
        std::string_view p = s_.substr(k.pos, k.len);
        if (p == "(") {
          if (depth == 0) listOpen = i;
          ++depth;
        } else if (p == ")") {
          --depth;
        }
      } else if (k.kind == Tok::Word && depth == 0) {
        std::string u = UpperAscii(Text(i));
        if (u == "VALUES" || u == "VALUE") {
          values = i;
          break;
        }
        if (u == "SELECT" || u == "SET") return;
      }
    }
    // Both VALUES and a column list before it are needed.
    if (values >= t_.size() || listOpen >= values) return;
    std::vector<bool> sensitive;
    bool any = false;
    // sensitive[k] says whether the k-th listed column is secret: (Name, Pin) gives false, true.
    for (size_t i = listOpen + 1; i < values; ++i) {
      if (t_[i].kind == Tok::Word || t_[i].kind == Tok::QWord) {
        bool s = Sensitive(Name(i));
        // A qualified name t.col counts as its last part.
        if (!sensitive.empty() && i > 0 && IsPunct(Prev(i), "."))
          sensitive.back() = s;
        else
          sensitive.push_back(s);
        any = any || s;
      }
    }
    if (!any) return;
    depth = 0;
    // Each top-level '(' begins a new row and resets the column to 0. Only commas at depth 1
    // advance it, so commas inside a function call in a value do not shift the columns.
    size_t col = 0;
    for (size_t i = values + 1; i < t_.size(); ++i) {
      const Token& k = t_[i];
      if (k.kind == Tok::Punct) {
        std::string_view p = s_.substr(k.pos, k.len);
        if (p == "(") {
          if (depth == 0) col = 0;
          ++depth;
        } else if (p == ")") {
          if (--depth < 0) return;
        } else if (p == "," && depth == 1) {
          ++col;
        }
      } else if (k.kind == Tok::Word && depth == 0) {
        return;  // ON DUPLICATE KEY UPDATE ... is handled as col=value
      } else if ((k.kind == Tok::String || k.kind == Tok::Number) && depth >= 1) {
        // (Name, Pin) VALUES ('a','1234'),('b','9') hides '1234' and '9'.
        if (col < sensitive.size() && sensitive[col]) mark_[i] = true;
      }
    }
  }
  // Tag=value and "tag":"value" pairs with a sensitive tag inside a literal
  // (Cargo texts, JSON).
  static std::string RedactInsideLiteral(std::string lit, std::vector<std::string>* secrets) {
    // A literal of fewer than two characters has no body and is returned as is. The closing quote
    // is assumed to match the opening one.
    if (lit.size() < 2) return lit;
    char q = lit[0];
    std::string body = lit.substr(1, lit.size() - 2);
    std::string out;
    size_t i = 0, n = body.size();
    auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < n) {
      // A name must start at a word boundary. Text is copied one character at a time until such a
      // start.
      if (!wordChar(body[i]) || (i > 0 && wordChar(body[i - 1]))) {
        out += body[i++];
        continue;
      }
      size_t e = i;
      while (e < n && wordChar(body[e])) ++e;
      std::string name = body.substr(i, e - i);
      out += name;
      i = e;
      if (!SQLISSENSITIVENAME(name)) continue;
      // Optional closing quote of a JSON name (escaped or not), blanks, then = or :
      size_t j = i;
      // After a sensitive word may come an optional JSON closing quote (plain or
      // backslash-escaped), blanks, then '=' or ':'. Anything else leaves the word as plain text.
      if (body.compare(j, 2, "\\\"") == 0)
        j += 2;
      else if (j < n && body[j] == '"')
        ++j;
      while (j < n && body[j] == ' ') ++j;
      if (j >= n || (body[j] != '=' && body[j] != ':')) continue;
      char sep = body[j++];
      while (j < n && body[j] == ' ') ++j;
      size_t vs = j, ve = j;
      std::string closer;
      // A ':' value in quotes runs to the matching quote, past backslash-escaped characters:
      // {"Token":"abc"} becomes {"Token":"***"}.
      if (sep == ':' && body.compare(j, 2, "\\\"") == 0) {
        vs = j + 2;
        closer = "\\\"";
      } else if (sep == ':' && j < n && body[j] == '"') {
        vs = j + 1;
        closer = "\"";
      }
      if (!closer.empty()) {
        ve = vs;
        // Without a closing quote the value runs to the end of the body.
        while (ve < n && body.compare(ve, closer.size(), closer) != 0) {
          if (closer == "\"" && body[ve] == '\\') ++ve;
          ++ve;
        }
        ve = std::min(ve, n);
      } else {
        ve = vs;
        while (ve < n) {
          // An = value ends at a single '&', while a doubled && stays inside the value.
          // user=a&pin=1234&x=2 becomes user=a&pin=***&x=2.
          if (body[ve] == '&' && !(ve + 1 < n && body[ve + 1] == '&')) break;
          if (body[ve] == '&') {
            ve += 2;
            continue;
          }
          // A backslash ends any unquoted value, and ',' or '}' also end a ':' value.
          if (body[ve] == '\\' || (sep == ':' && (body[ve] == ',' || body[ve] == '}'))) break;
          ++ve;
        }
      }
      // An empty value is left as it is.
      if (ve == vs) continue;
      if (secrets) secrets->push_back(body.substr(vs, ve - vs));
      out += body.substr(i, vs - i);
      out += "***";
      i = ve;
    }
    // The literal is wrapped again in its opening quote character.
    return q + out + q;
  }

  std::string_view s_;
  std::vector<Token> t_;
  std::vector<bool> mark_;
  bool secretSetting_ = false;
};

// An empty `from` returns the text unchanged.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  // The search continues after the inserted text, so a replacement that contains `from` cannot
  // loop.
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
  return s;
}

// The escaped form of a literal's body back to the value the server saw.
std::string Unescape(const std::string& s) {
  // Turns \0, \n, \r and \Z back into their bytes. Any other escaped character stands for itself
  // (\' gives ', \% gives %), and '' gives one quote.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      switch (c) {
        case '0':
          out += '\0';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'Z':
          out += '\032';
          break;
        default:
          out += c;
      }
    } else if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// SCRUBSTRING is applied after the token redaction, to the rebuilt text.
std::string SQLREDACT(std::string_view statement) {
  return SCRUBSTRING(Redactor(statement).Run(nullptr));
}

// A server error often quotes the offending value. Every secret that the redactor marked in the
// statement, in its escaped and its unescaped form, is therefore removed from the error text.
std::string SQLREDACTERROR(std::string_view error, std::string_view statement) {
  std::vector<std::string> secrets;
  Redactor(statement).Run(&secrets);
  std::string e(error);
  // Longest first, so that a secret inside another is not half replaced.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // Secrets of three or more characters are replaced wherever they occur. Shorter ones are
  // replaced only in quotes, so a secret "12" does not blank every 12 in the message.
  for (const auto& s : secrets) {
    for (const std::string& form : {s, Unescape(s)}) {
      if (form.size() >= 3)
        e = ReplaceAll(e, form, "***");
      else if (!form.empty())
        e = ReplaceAll(e, "'" + form + "'", "'***'");
    }
  }
  return SCRUBSTRING(e);
}

// ---- Logs -----------------------------------------------------------------------

namespace {

// Appends to a log of the program folder that only this user may read (an
// older file made with looser rights is tightened).
void AppendPrivate(const std::string& name, const std::string& line) {
  // Any group or other permission on the log is removed before each append.
  std::string path = PROGRAMPATH(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077)) ::chmod(path.c_str(), 0600);
  ADDTOFILE(path, line);
}

// Format: "TMySQLServer::Execute(2016) Caller(42)" — the sending routine, then the asking routine,
// each with its line.
std::string Callers(const std::source_location& where, const std::source_location& outer) {
  return SQLROUTINENAME(where) + "(" + std::to_string(where.line()) + ") " + SQLROUTINENAME(outer) +
         "(" + std::to_string(outer.line()) + ")";
}

}  // namespace

// Statements in the logs are cut: a daily file stored whole is megabytes of
// merchant data that has no place in a text log.
static std::string LogText(std::string_view statement) {
  // Only the first 2000 characters are redacted and logged, with the full length noted after them.
  // A literal cut in half is tokenized as a string running to the end, so it is still scanned.
  constexpr size_t kMax = 2000;
  std::string text = SQLREDACT(statement.substr(0, kMax));
  if (statement.size() > kMax) text += " ... (" + std::to_string(statement.size()) + " characters)";
  return text;
}

// Logs only when OPMODE is DEBUG, compared without case. Lines end in CR LF.
void SQLQUERYLOG(std::string_view statement, const std::source_location& where,
                 const std::source_location& outer) {
  if (UpperAscii(OPMODE) != "DEBUG") return;
  AppendPrivate("QueryLog.txt", DTTOSQL(DTNOW()) + " " + LogText(statement) + " " +
                                    Callers(where, outer) + "\r\n");
}

// Written whatever OPMODE is. The error text is redacted against the statement, so a secret quoted
// back by the server is hidden.
void SQLERRORLOG(std::string_view statement, std::string_view error,
                 const std::source_location& where, const std::source_location& outer) {
  AppendPrivate("QueryErrorLog.txt", DTTOSQL(DTNOW()) + " " + LogText(statement) + " - " +
                                         SQLREDACTERROR(error, statement) + " " +
                                         Callers(where, outer) + "\r\n");
}

// ---- TMySQLServer -----------------------------------------------------------------

namespace {

// The two routines a log line names: the data-layer routine that sent the
// statement and the routine that asked for it. A routine of the program that
// calls the connection (or a table) straight is the one that asked, and the
// operation it called sent it.
struct Asked {
  // Two locations for a log line: where names the data-layer routine that sent the statement, and
  // outer names the routine that asked for it.
  std::source_location where, outer;
  // A line of 0 means no outer location was passed. The caller's location `w` then becomes outer,
  // and `here` (where Asked is built, inside the operation) becomes where.
  Asked(const std::source_location& w, const std::source_location& o,
        const std::source_location& here = std::source_location::current())
      : where(o.line() != 0 ? w : here), outer(o.line() != 0 ? o : w) {}
};

}  // namespace

namespace {

// The fields and escapes match SQLLOADROW's text: tab between fields, backslash escapes, LF line
// ends, utf8mb4. The file name 'rows' is never opened, since the local-infile handlers serve the
// armed text whatever name is asked for. Table and columns go in as given.
std::string LoadStatement(const std::string& table, const std::string& columns) {
  return "LOAD DATA LOCAL INFILE 'rows' INTO TABLE " + table +
         " CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY "
         "'\\\\' LINES TERMINATED BY '\\n' (" + columns + ")";
}

// The server's answer to a LOAD DATA statement, read right after it on the
// thread that sent it.
struct LoadReply {
  // Copied off the handle right after the statement, on the thread that sent it, so a later
  // statement cannot overwrite the error text or counts.
  int rc = 0;
  unsigned code = 0;
  std::string error;
  uint64_t affected = 0;
  unsigned warnings = 0;
};

// Takes only the raw handle, so it can run on the load thread.
LoadReply SendLoad(MYSQL* m, const std::string& statement) {
  LoadReply r;
  r.rc = mysql_real_query(m, statement.data(), statement.size());
  if (r.rc != 0) {
    r.code = mysql_errno(m);
    r.error = mysql_error(m);
  } else {
    r.affected = mysql_affected_rows(m);
    r.warnings = mysql_warning_count(m);
  }
  return r;
}

}  // namespace

// One load in flight or finished. settled turns true once Settle has joined the thread and turned
// the reply into result. The text is owned here, so it outlives the caller's string while the
// thread sends it.
struct TMySQLServer::PendingLoad {
  std::string statement, text;
  uint64_t rows = 0;
  std::source_location where, outer;
  std::thread thread;
  LoadReply reply;
  bool settled = false;
  bool plainEscapes = false;  // see EscapesAsPlain
  LoadResult result = LoadResult::Loaded;
};

// A port of 0 becomes 3306. configured_ marks an object that Reopen can connect again. A failed
// Connect still returns the object, with the failure recorded, so callers must check it.
std::shared_ptr<TMySQLServer> TMySQLServer::New(std::string host, std::string user,
                                                std::string password, unsigned port, Tls tls,
                                                Timeouts timeouts) {
  std::shared_ptr<TMySQLServer> s(new TMySQLServer());
  s->cServer_ = std::move(host);
  s->cUser_ = std::move(user);
  s->cPassword_ = std::move(password);
  s->nPort_ = port ? port : 3306;
  s->tls_ = std::move(tls);
  s->timeouts_ = timeouts;
  s->configured_ = true;
  s->Connect();
  return s;
}

// Opens a second, separate connection with the same settings. A connection that was never
// configured gives another unconnected one.
std::shared_ptr<TMySQLServer> TMySQLServer::Twin() const {
  if (!configured_) return Unconnected();
  return New(cServer_, cUser_, cPassword_, nPort_, tls_, timeouts_);
}

// No handle and not configured: every statement fails with the no-connection text, and Reopen
// cannot revive it.
std::shared_ptr<TMySQLServer> TMySQLServer::Unconnected() {
  return std::shared_ptr<TMySQLServer>(new TMySQLServer());
}

TMySQLServer::~TMySQLServer() {
  Destroy();
}

// Settle comes first, so a load thread is not still using the handle when it is closed. The
// database name is cleared because a new handle starts with none selected.
void TMySQLServer::Destroy() {
  Settle();
  if (nSocket_) mysql_close(nSocket_);
  nSocket_ = nullptr;
  cDBName_.clear();
}

// Sets the flag and text only. Statement-level callers also record errorStatement_ for Error's
// redaction.
void TMySQLServer::SetFailure(const std::string& error) {
  lError_ = true;
  errorText_ = error;
}

// Builds a new handle each time. nSocket_ is set only after both the connect and the sql_mode
// succeed, so a failed attempt installs nothing.
bool TMySQLServer::Connect() {
  lError_ = false;
  MYSQL* m = mysql_init(nullptr);
  if (!m) {
    SetFailure("Out of memory");
    return false;
  }
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  my_bool off = 0;
  // The library's own reconnect is off. A silent reconnect would lose sql_mode and any open
  // transaction without Reopen marking it in txnLost_.
  mysql_options(m, MYSQL_OPT_RECONNECT, &off);
  unsigned t = timeouts_.connect;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  t = timeouts_.read;
  mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &t);
  t = timeouts_.write;
  mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &t);
  // Local data for LoadRows: the handlers below serve only the text armed
  // for the statement LoadRows sends, never a file a server asks for.
  unsigned int localInfile = 1;
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  // `this` is the handlers' user data. LocalInit refuses every request unless LoadRows or
  // StartLoadRows has armed a text.
  mysql_set_local_infile_handler(m, &TMySQLServer::LocalInit, &TMySQLServer::LocalRead,
                                 &TMySQLServer::LocalEnd, &TMySQLServer::LocalError, this);
  // With TLS required, the connection fails unless encryption is on and the server certificate
  // checks out. The CA file is set only when one is given.
  if (tls_.required) {
    my_bool on = 1;
    mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (!tls_.caFile.empty()) mysql_options(m, MYSQL_OPT_SSL_CA, tls_.caFile.c_str());
  }
  // Found rows, not changed rows: an UPDATE that finds its row but changes
  // nothing still counts one.
  if (!mysql_real_connect(m, cServer_.c_str(), cUser_.c_str(), cPassword_.c_str(), nullptr, nPort_,
                          nullptr, CLIENT_FOUND_ROWS)) {
    // A failed connect closes the temporary handle. An empty client message is reported as the
    // no-connection text.
    std::string e = mysql_error(m);
    mysql_close(m);
    SetFailure(e.empty() ? kNoConnection : e);
    return false;
  }
  // Strict for values: a text too long or a number out of range is refused,
  // never cut or clamped by the server. Zero dates stay allowed: the stored
  // "never" of a date column is written as the zero date.
  if (mysql_query(m, "SET SESSION sql_mode='STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'")) {
    // The session mode is part of connecting: if it cannot be set, the handle is closed and the
    // connect fails.
    std::string e = mysql_error(m);
    mysql_close(m);
    SetFailure(e);
    return false;
  }
  // Installed only after both steps succeeded.
  nSocket_ = m;
  cDBName_.clear();
  return true;
}

// Pinging first keeps a live connection, with its open transaction and selected database. Only a
// dead or missing handle goes through Reopen, after which no database is selected.
bool TMySQLServer::Reconnect() {
  Settle();
  if (nSocket_ && mysql_ping(nSocket_) == 0) return true;
  return Reopen();
}

// Always makes a new handle, even when the old one still answers.
bool TMySQLServer::Reopen() {
  lError_ = false;
  // A transaction open on the old connection dies with it.
  if (nSocket_ && txnOpen_) txnLost_ = true;
  // txnLost_ (set just above when a transaction was open) makes later statements fail until the
  // program ends the transaction. Without it they would run in autocommit on the fresh connection,
  // apart from the work already lost.
  txnOpen_ = false;
  Destroy();
  if (!configured_) {
    SetFailure(kNoConnection);
    return false;
  }
  return Connect();
}

// Settles any load first, because selecting a database uses the handle.
bool TMySQLServer::SelectDB(const std::string& name) {
  Settle();
  lError_ = false;
  if (!nSocket_) {
    cDBName_.clear();
    SetFailure(kNoConnection);
    return false;
  }
  // On failure cDBName_ is cleared, so TableKeys' cache key no longer names the earlier database.
  if (mysql_select_db(nSocket_, name.c_str()) != 0) {
    cDBName_.clear();
    SetFailure(mysql_error(nSocket_));
    return false;
  }
  cDBName_ = name;
  return true;
}

// The first column of every row of a SHOW statement.
std::vector<std::string> TMySQLServer::ShowList(const char* statement) {
  // Rows whose first column is NULL are skipped. A failure gives an empty list and sets the
  // connection's error.
  std::vector<std::string> out;
  Stored st;
  std::string err;
  if (!Send(statement, &st, &err)) {
    SetFailure(err);
    return out;
  }
  for (auto& r : st.rows)
    if (!r.empty() && r[0]) out.push_back(*r[0]);
  return out;
}

std::vector<std::string> TMySQLServer::ListDBs() { return ShowList("SHOW DATABASES"); }

std::vector<std::string> TMySQLServer::ListTables() { return ShowList("SHOW TABLES"); }

// 0 without a handle.
unsigned long TMySQLServer::ThreadId() const {
  Settle();
  return nSocket_ ? mysql_thread_id(nSocket_) : 0;
}

// The most bytes one character of the charset takes. An unknown charset or a 0 gives 1, so the
// division in FieldsOf is never by zero.
unsigned TMySQLServer::CharsetMaxLen(unsigned charsetnr) {
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(charsetnr);
  return cs && cs->char_maxlen ? cs->char_maxlen : 1;
}

// Reading the error clears the flag. The text is redacted against the statement that failed.
std::string TMySQLServer::Error() {
  lError_ = false;
  if (!nSocket_ && errorText_.empty()) return kNoConnection;
  return SQLREDACTERROR(errorText_, errorStatement_);
}

namespace {

// Copies each field's data out of the result, so the list outlives mysql_free_result.
TMySQLFieldList FieldsOf(MYSQL_RES* res) {
  TMySQLFieldList out;
  unsigned nf = mysql_num_fields(res);
  MYSQL_FIELD* fl = mysql_fetch_fields(res);
  out.reserve(nf);
  for (unsigned i = 0; i < nf; ++i) {
    TMySQLField f;
    const MYSQL_FIELD& m = fl[i];
    f.name = m.name ? std::string(m.name, m.name_length) : "";
    f.orgName = m.org_name ? std::string(m.org_name, m.org_name_length) : "";
    f.table = m.table ? std::string(m.table, m.table_length) : "";
    f.orgTable = m.org_table ? std::string(m.org_table, m.org_table_length) : "";
    f.def = m.def ? std::string(m.def, m.def_length) : "";
    f.type = m.type;
    f.length = m.length;
    f.maxLength = m.max_length;
    f.flags = m.flags;
    f.decimals = m.decimals;
    f.charsetnr = m.charsetnr;
    // Length in characters: a utf8mb4 VARCHAR(10) reports 40 bytes with at most 4 per character,
    // giving 10. FieldPut cuts text to this.
    f.charLength = m.length / TMySQLServer::CharsetMaxLen(m.charsetnr);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

// Each row reaches `row` as a view into the library's buffers, valid only during that call. With
// `stream`, the callbacks must not send statements of their own on this connection.
bool TMySQLServer::Scan(const std::string& statement,
                        const std::function<void(const TMySQLFieldList&)>& head,
                        const std::function<void(const TMySQLRowView&)>& row, bool stream,
                        const std::source_location& askedWhere,
                        const std::source_location& askedOuter) {
  const Asked at(askedWhere, askedOuter);
  Settle();
  SQLQUERYLOG(statement, at.where, at.outer);
  auto fail = [&](const std::string& e) {
    SQLERRORLOG(statement, e, at.where, at.outer);
    SetFailure(e);
    errorStatement_ = statement;
    return false;
  };
  affected_ = 0;
  // Checked before the handle, so a lost transaction gets its own message rather than a later
  // statement running outside it.
  if (std::string lost; RefusedAfterLoss(statement, &lost)) return fail(lost);
  if (!nSocket_) return fail(kNoConnection);
  if (mysql_real_query(nSocket_, statement.data(), statement.size()) != 0)
    return fail(mysql_error(nSocket_));
  // Streamed rows arrive one at a time into the library's one row buffer;
  // stored rows let the callbacks send statements of their own.
  MYSQL_RES* res = stream ? mysql_use_result(nSocket_) : mysql_store_result(nSocket_);
  // No result and a field count of 0 means the statement had no result set (an UPDATE, say):
  // success, with neither callback called.
  if (!res) {
    if (mysql_field_count(nSocket_) != 0) return fail(mysql_error(nSocket_));
    return true;
  }
  // Frees the result on every return below.
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> hold(res, mysql_free_result);
  const TMySQLFieldList fields = FieldsOf(res);
  if (head) head(fields);
  TMySQLRowView view;
  view.count = fields.size();
  // `view` is reused for each row, and its pointers change with every fetch.
  while (MYSQL_ROW r = mysql_fetch_row(res)) {
    view.values = r;
    view.lengths = mysql_fetch_lengths(res);
    row(view);
  }
  // A streamed read that broke off (a lost connection) ends without its rows.
  if (stream && mysql_errno(nSocket_) != 0) return fail(mysql_error(nSocket_));
  // Reached only after every row was read without a client error.
  NoteTransaction();
  return true;
}

// ---- Local data --------------------------------------------------------------------------

int TMySQLServer::LocalInit(void** data, const char*, void* self) {
  // The client calls this when the server asks for local data. A nonzero return refuses, and the
  // server then gets LocalError's text. Each load starts reading at offset 0.
  auto* s = static_cast<TMySQLServer*>(self);
  *data = s;
  if (!s->localText_) return 1;  // nothing armed: refuse whatever was asked
  s->localAt_ = 0;
  return 0;
}

// Returns the bytes copied; 0 at the end of the text tells the library the data is complete.
int TMySQLServer::LocalRead(void* data, char* buf, unsigned int size) {
  auto* s = static_cast<TMySQLServer*>(data);
  if (!s || !s->localText_) return -1;
  const size_t n = std::min<size_t>(size, s->localText_->size() - s->localAt_);
  std::memcpy(buf, s->localText_->data() + s->localAt_, n);
  s->localAt_ += n;
  return static_cast<int>(n);
}

// Nothing to free: the text belongs to the caller or to PendingLoad, and LoadAnswer disarms it.
void TMySQLServer::LocalEnd(void*) {}

// After a lost transaction, every statement except COMMIT and ROLLBACK is refused. COMMIT clears
// the loss but is still refused, because the work it would commit is gone. ROLLBACK clears it and
// is sent. Without a loss, COMMIT or ROLLBACK only mark the transaction closed.
bool TMySQLServer::RefusedAfterLoss(std::string_view statement, std::string* error) {
  // Most statements begin with neither word: no text made for them.
  const size_t first = statement.find_first_not_of(" \t\r\n");
  const char c0 = first == std::string_view::npos ? ' ' : statement[first];
  // Only statements that begin with R or C can end a transaction, so others skip building the head
  // text.
  if (!txnLost_ && c0 != 'R' && c0 != 'r' && c0 != 'C' && c0 != 'c') return false;
  // The first 40 characters, trimmed and upper-cased, are enough to recognise the word.
  std::string head = UpperAscii(ALLTRIM(std::string(statement.substr(0, 40))));
  auto word = [&](std::string_view w) {
    return head.rfind(w, 0) == 0 &&
           (head.size() == w.size() || !std::isalnum(static_cast<unsigned char>(head[w.size()])));
  };
  // ROLLBACK TO SAVEPOINT leaves the transaction open, so a TO after the word disqualifies it. The
  // word must end at a non-alphanumeric: COMMITTED does not match.
  const bool rollback = word("ROLLBACK") && head.find(" TO ") == std::string::npos &&
                        !head.ends_with(" TO");
  // The program ends its transaction here, whatever the server answers (a
  // ROLLBACK sent to a connection already gone fails, and the server has
  // rolled back anyway): a connection opened afresh after it loses nothing.
  if (rollback || word("COMMIT")) {
    // The transaction counts as ended before the server answers; a ROLLBACK to a dead connection
    // fails, but the server has already rolled back.
    txnOpen_ = false;
    if (!txnLost_) return false;
    txnLost_ = false;
    if (rollback) return false;  // nothing to undo on this connection; harmless
  } else if (!txnLost_) {
    return false;
  }
  if (error)
    *error = "The connection to the server was lost inside a transaction; the server rolled it back";
  return true;
}

// Reads the server status flags the client library keeps from the last reply. False without a
// handle or when the lookup fails.
bool TMySQLServer::InTransaction() const {
  Settle();
  if (!nSocket_) return false;
  unsigned int status = 0;
  // Unlike the settled state in pending_, this asks the library on every call.
  if (mariadb_get_infov(nSocket_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

// Copies the text cut to fit, NUL-terminated. A size of 0 writes nothing.
int TMySQLServer::LocalError(void* data, char* buf, unsigned int size) {
  static const char kText[] = "No local data was offered for this statement";
  if (size > 0) {
    const size_t n = std::min<size_t>(size - 1, sizeof kText - 1);
    std::memcpy(buf, kText, n);
    buf[n] = 0;
  }
  return 2000;  // CR_UNKNOWN_ERROR
}

// What the answer makes of the load; a failure is left to the caller to log
// and flag (at once, or when the load is awaited).
TMySQLServer::LoadResult TMySQLServer::LoadAnswer(int rc, unsigned code, uint64_t rows,
                                                  unsigned warnings) {
  // The text is disarmed first, so any later request for local data is refused.
  localText_ = nullptr;
  if (rc != 0) {
    // Local data switched off on the server or refused by the client library:
    // the statement wrote nothing.
    if (code == 1148 || code == 3948 || code == 4166 || code == 2068) {
      // Once refused, localRefused_ stays set for the object's life (Connect and Reopen do not
      // reset it). Later LoadRows and StartLoadRows then return Refused without sending, and
      // callers take their statement path.
      localRefused_ = true;
      return LoadResult::Refused;
    }
    return LoadResult::Failed;
  }
  NoteTransaction();
  // affected_ must already hold the reply's count; both callers set it first. With 100 rows sent
  // and 98 affected, or any warning, the result is Partial, meaning the server did not take the
  // rows exactly as given.
  return affected_ != rows || warnings != 0 ? LoadResult::Partial : LoadResult::Loaded;
}

// const so that const readers such as ThreadId and InTransaction can wait too. It runs once per
// load, guarded by settled. A failure is only recorded in result; AwaitLoad logs and flags it.
void TMySQLServer::Settle() const {
  auto* self = const_cast<TMySQLServer*>(this);
  PendingLoad* p = self->pending_.get();
  if (!p || p->settled) return;
  if (p->thread.joinable()) p->thread.join();
  p->settled = true;
  self->affected_ = p->reply.affected;
  p->result = self->LoadAnswer(p->reply.rc, p->reply.code, p->rows, p->reply.warnings);
}

// Sends at once and returns the outcome. `text` must stay alive during the call, because the
// handlers read it through a pointer.
TMySQLServer::LoadResult TMySQLServer::LoadRows(const std::string& table, const std::string& columns,
                                                const std::string& text, uint64_t rows,
                                                const std::source_location& askedWhere) {
  const Asked at(askedWhere, {});
  Settle();
  lError_ = false;
  // Checked in order: refused or no handle, then no rows (Loaded with no statement sent), then a
  // lost transaction (Failed).
  if (localRefused_ || !nSocket_) return LoadResult::Refused;
  if (rows == 0) return LoadResult::Loaded;
  // Goes through RefusedAfterLoss like any other statement, so a lost transaction fails the load
  // instead of writing rows outside it.
  if (std::string lost; RefusedAfterLoss("LOAD DATA", &lost)) {
    SetFailure(lost);
    return LoadResult::Failed;
  }
  const std::string statement = LoadStatement(table, columns);
  SQLQUERYLOG(statement, at.where, at.outer);
  localText_ = &text;
  localAt_ = 0;
  const LoadReply reply = SendLoad(nSocket_, statement);
  affected_ = reply.affected;
  const LoadResult result = LoadAnswer(reply.rc, reply.code, rows, reply.warnings);
  if (result == LoadResult::Failed) {
    SQLERRORLOG(statement, reply.error, at.where, at.outer);
    SetFailure(reply.error);
    errorStatement_ = statement;
  }
  return result;
}

// The same checks as LoadRows, but the rows are sent from a thread while the caller works on. The
// outcome is kept in pending_ for AwaitLoad, or for the next operation's Settle.
void TMySQLServer::StartLoadRows(const std::string& table, const std::string& columns,
                                 std::string text, uint64_t rows,
                                 const std::source_location& askedWhere) {
  const Asked at(askedWhere, {});
  // One load at a time. A previous load is awaited first, so its failure is flagged before this
  // one starts.
  if (pending_) AwaitLoad();  // one load at a time
  auto p = std::make_unique<PendingLoad>();
  p->rows = rows;
  p->where = at.where;
  p->outer = at.outer;
  // The outcomes decided without sending are final at once, so Settle must not convert them again.
  p->settled = true;  // unless sent below
  lError_ = false;
  if (localRefused_ || !nSocket_) {
    p->result = LoadResult::Refused;
  } else if (rows == 0) {
    p->result = LoadResult::Loaded;
  } else if (std::string lost; RefusedAfterLoss("LOAD DATA", &lost)) {
    p->result = LoadResult::Failed;
    p->reply.error = lost;
  } else {
    p->statement = LoadStatement(table, columns);
    SQLQUERYLOG(p->statement, at.where, at.outer);
    p->text = std::move(text);
    p->settled = false;
    // plainEscapes records that SQLESCAPE's fixed table equals the library's escaping here (no
    // NO_BACKSLASH_ESCAPES, utf8mb4). SQLESCAPE can then avoid the handle while the thread owns
    // it.
    unsigned int status = 0;
    const char* charset = mysql_character_set_name(nSocket_);
    p->plainEscapes =
        mariadb_get_infov(nSocket_, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
        (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0 && charset &&
        std::string_view(charset) == "utf8mb4";
    localText_ = &p->text;
    localAt_ = 0;
    // The sending thread touches nothing of this object but the connection
    // and the text, both left to it until Settle joins it. Without a thread
    // the rows go at once.
    try {
      // The thread gets the raw handle and the PendingLoad, which is owned by pending_ until
      // Settle joins it.
      p->thread = std::thread([m = nSocket_, q = p.get()] { q->reply = SendLoad(m, q->statement); });
    } catch (const std::system_error&) {
      // If the thread cannot be started, the rows are sent here. settled stays false and the
      // thread is not joinable, so Settle still turns the reply into the result.
      p->reply = SendLoad(nSocket_, p->statement);
    }
  }
  pending_ = std::move(p);
}

// True only while a started load has not been settled.
bool TMySQLServer::EscapesAsPlain() const {
  return pending_ && !pending_->settled && pending_->plainEscapes;
}

// Takes the load out of pending_ and drops it. A failure is logged and flagged here; when nothing
// was sent (a lost transaction) it is not logged and "LOAD DATA" stands as the statement. Without
// a pending load the result is Loaded.
TMySQLServer::LoadResult TMySQLServer::AwaitLoad() {
  if (!pending_) return LoadResult::Loaded;
  Settle();
  const std::unique_ptr<PendingLoad> p = std::move(pending_);
  if (p->result == LoadResult::Failed) {
    if (!p->statement.empty()) SQLERRORLOG(p->statement, p->reply.error, p->where, p->outer);
    SetFailure(p->reply.error);
    errorStatement_ = p->statement.empty() ? std::string("LOAD DATA") : p->statement;
  }
  return p->result;
}

// `store` is always replaced: a statement without a result leaves an empty Stored with hasResult
// false. affected_ is set only for such statements. The error goes to `error` alone; the caller
// decides whether to log it and flag the connection.
bool TMySQLServer::Send(const std::string& statement, Stored* store, std::string* error) {
  auto fail = [&](std::string e) {
    if (error) *error = std::move(e);
    return false;
  };
  Settle();
  affected_ = 0;
  if (std::string lost; RefusedAfterLoss(statement, &lost)) return fail(lost);
  if (!nSocket_) return fail(kNoConnection);
  if (mysql_real_query(nSocket_, statement.data(), statement.size()) != 0)
    return fail(mysql_error(nSocket_));
  // Stored rather than used, so every row is read before the next statement can run.
  MYSQL_RES* res = mysql_store_result(nSocket_);
  if (!res) {
    if (mysql_field_count(nSocket_) != 0) return fail(mysql_error(nSocket_));
    // Found rows, not changed rows, because of CLIENT_FOUND_ROWS at connect.
    affected_ = mysql_affected_rows(nSocket_);
    if (store) *store = Stored{};
  } else {
    if (store) {
      store->hasResult = true;
      store->fields.clear();
      store->rows.clear();
      unsigned nf = mysql_num_fields(res);
      store->fields = FieldsOf(res);
      store->rows.reserve(mysql_num_rows(res));
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* lens = mysql_fetch_lengths(res);
        // NULL stays nullopt. The lengths are used so that bytes such as NUL inside a value
        // survive.
        std::vector<std::optional<std::string>> r(nf);
        for (unsigned i = 0; i < nf; ++i)
          if (row[i]) r[i] = std::string(row[i], lens[i]);
        store->rows.push_back(std::move(r));
      }
    }
    mysql_free_result(res);
  }
  // A CALL may leave further results; they must be read before the next statement.
  while (mysql_more_results(nSocket_) && mysql_next_result(nSocket_) == 0) {
    if (MYSQL_RES* more = mysql_store_result(nSocket_)) mysql_free_result(more);
  }
  NoteTransaction();
  return true;
}

namespace {

// The table of a SELECT of exactly one table; "" when the statement is not
// such a SELECT. Statements are split at single blanks.
std::string ClassifyTable(const std::string& statement) {
  // Line breaks and tabs count as one blank each run, so that a statement
  // written over several lines is read like its one-line form.
  std::string s;
  // Upper-cased and trimmed; the table name is lower-cased on return.
  std::string t = UpperAscii(ALLTRIM(statement));
  for (size_t i = 0; i < t.size();) {
    if (t[i] == '\t' || t[i] == '\r' || t[i] == '\n') {
      while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
      // A run of tabs and line breaks becomes one blank, replacing a blank just before it. Two
      // plain blanks in a row still make an empty word, which ends both scans below.
      if (!s.empty() && s.back() == ' ') s.pop_back();
      s += ' ';
    } else {
      s += t[i++];
    }
  }
  // "SELECT * FROM Orders WHERE Id=1" gives "orders". A JOIN, or a comma standing alone as a word,
  // before WHERE gives "".
  std::vector<std::string> words;
  for (size_t p = 0;;) {
    size_t q = s.find(' ', p);
    words.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  // The scan for FROM stops at the first empty word.
  size_t i = 0;
  while (i < words.size() && words[i] != "FROM" && !words[i].empty()) ++i;
  // A FROM with nothing after it gives "".
  if (i >= words.size() || words[i] != "FROM" || i + 1 >= words.size() || words[i + 1].empty())
    return {};
  std::string table = words[i + 1];
  // Every word after the table up to WHERE is checked for a join.
  int count = 1;
  for (size_t j = i + 2; j < words.size() && words[j] != "WHERE" && !words[j].empty(); ++j)
    if (words[j] == "," || words[j] == "JOIN") ++count;
  // A statement that does not begin with SELECT gives "", even with a single FROM.
  if (count != 1 || s.rfind("SELECT", 0) != 0) return {};
  return LowerAscii(table);
}

}  // namespace

// A SELECT of one table gives a TMySQLTable, which can write rows back; anything else gives a
// read-only TMySQLQuery. The statement runs in the constructor, so NetErr is known on return.
std::shared_ptr<TMySQLQuery> TMySQLServer::Query(const std::string& statement,
                                                 const std::source_location& askedWhere,
                                                 const std::source_location& askedOuter) {
  const Asked at(askedWhere, askedOuter);
  SQLQUERYLOG(statement, at.where, at.outer);
  // The table decides the query type only; the statement itself is sent unchanged.
  std::string table = ClassifyTable(statement);
  std::shared_ptr<TMySQLQuery> q;
  if (table.empty())
    q = std::make_shared<TMySQLQuery>(shared_from_this(), statement);
  else
    q = std::make_shared<TMySQLTable>(shared_from_this(), statement, table);
  // A failure is logged once here and copied onto the connection, so ERRORSQL on either object
  // sees it.
  if (q->NetErr()) {
    SQLERRORLOG(q->cQuery(), q->errorText_, at.where, at.outer);
    SetFailure(q->errorText_);
    errorStatement_ = q->cQuery();
  }
  return q;
}

// Clears the error flag, sends the statement and drops any result. On failure the statement is
// logged and kept for Error's redaction.
bool TMySQLServer::Execute(const std::string& statement, const std::source_location& askedWhere,
                           const std::source_location& askedOuter) {
  const Asked at(askedWhere, askedOuter);
  lError_ = false;
  SQLQUERYLOG(statement, at.where, at.outer);
  std::string err;
  if (!Send(statement, nullptr, &err)) {
    SQLERRORLOG(statement, err, at.where, at.outer);
    SetFailure(err);
    errorStatement_ = statement;
    return false;
  }
  return true;
}

// Unique keys of the table as column lists, PRIMARY first, or nullptr when SHOW INDEX fails. A
// failure is not cached, so a later call asks again.
const std::vector<std::vector<std::string>>* TMySQLServer::TableKeys(const std::string& table) {
  // The current database is part of the cache key, so one table name in two databases is cached
  // apart.
  std::string cacheKey = LowerAscii(cDBName_ + "|" + table);
  auto it = keys_.find(cacheKey);
  if (it != keys_.end()) return &it->second;
  std::string name;
  // Each dotted part is quoted on its own: "acc.Orders" becomes `acc`.`Orders`.
  for (size_t p = 0;;) {
    size_t q = table.find('.', p);
    if (!name.empty()) name += '.';
    name += SQLQUOTEIDENT(table.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  Stored st;
  std::vector<std::vector<std::string>> keys;
  // Send is given no error pointer, so a failure here sets no error on the connection.
  if (Send("SHOW INDEX FROM " + name, &st, nullptr)) {
    // Columns: Table, Non_unique, Key_name, Seq_in_index, Column_name, ...
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::pair<int, std::string>>> parts;
    for (auto& r : st.rows) {
      // Only unique indexes (Non_unique "0") with every needed column present. Key names keep the
      // server's order.
      if (r.size() < 5 || !r[1] || !r[2] || !r[3] || !r[4] || *r[1] != "0") continue;
      if (!parts.count(*r[2])) order.push_back(*r[2]);
      parts[*r[2]].emplace_back(std::atoi(r[3]->c_str()), *r[4]);
    }
    // PRIMARY moves to the front, and the other keys keep their order.
    std::stable_partition(order.begin(), order.end(),
                          [](const std::string& k) { return k == "PRIMARY"; });
    for (auto& k : order) {
      auto& p = parts[k];
      std::sort(p.begin(), p.end());
      std::vector<std::string> cols;
      for (auto& [seq, col] : p) cols.push_back(col);
      keys.push_back(std::move(cols));
    }
    return &(keys_[cacheKey] = std::move(keys));
  }
  // Not known: not cached, so a later call asks again.
  return nullptr;
}

// ---- TMySQLQuery ------------------------------------------------------------------

TMySQLQuery::TMySQLQuery(std::shared_ptr<TMySQLServer> conn, std::string statement)
    : conn_(conn), cQuery_(std::move(statement)) {
  // conn_ is held weakly (it is read through lock()), so a query does not keep its connection
  // alive.
  Run();
}

// Flags the query only; the connection's error is set by Query when it builds the object.
void TMySQLQuery::SetError(std::string text) {
  lError_ = true;
  errorText_ = std::move(text);
}

// Every field is reset first, so a failure leaves an empty query at end of rows.
void TMySQLQuery::Run() {
  lError_ = false;
  nNumRows_ = 0;
  nNumFields_ = 0;
  nCurRow_ = 1;
  eof_ = true;
  hasResult_ = false;
  rows_.clear();
  aRow_.clear();
  // A connection already gone gives the no-connection text.
  auto conn = conn_.lock();
  if (!conn) {
    SetError(kNoConnection);
    return;
  }
  TMySQLServer::Stored st;
  std::string err;
  if (!conn->Send(cQuery_, &st, &err)) {
    SetError(err);
    return;
  }
  // A statement without a result set leaves hasResult_ false, and GetRow then returns nullptr.
  if (!st.hasResult) return;
  hasResult_ = true;
  fields_ = std::make_shared<const TMySQLFieldList>(std::move(st.fields));
  rows_ = std::move(st.rows);
  nNumRows_ = static_cast<long>(rows_.size());
  nNumFields_ = static_cast<int>(fields_->size());
  // Positions on row 1 (or at end of rows when there are none), so fields can be read at once.
  GetRow();
}

// Frees the rows but keeps fields_, so FieldName and FieldType still work.
void TMySQLQuery::Destroy() {
  rows_.clear();
  rows_.shrink_to_fit();
  hasResult_ = false;
  nNumRows_ = 0;
  eof_ = true;
}

// Runs the statement again and keeps the cursor, clamped to the new row count: on row 5 with 3
// rows left it moves to row 3. On failure the old rows stay.
bool TMySQLQuery::Refresh() {
  auto conn = conn_.lock();
  TMySQLServer::Stored st;
  std::string err;
  if (!conn || !conn->Send(cQuery_, &st, &err)) {
    SetError(conn ? err : kNoConnection);
    return false;
  }
  lError_ = false;
  hasResult_ = st.hasResult;
  if (st.hasResult) fields_ = std::make_shared<const TMySQLFieldList>(std::move(st.fields));
  rows_ = std::move(st.rows);
  nNumRows_ = static_cast<long>(rows_.size());
  nNumFields_ = static_cast<int>(fields_->size());
  // With 0 rows this gives 0, which GetRow turns into 1 with eof set.
  nCurRow_ = std::min(nCurRow_, nNumRows_);
  if (hasResult_) GetRow(nCurRow_);
  return true;
}

// Rows count from 1. No argument re-reads the current row, discarding values put in aRow_. Any
// number out of range moves to nNumRows_+1, the end of rows, where every column is converted from
// empty text. The row returned shares fields_ with the query.
std::shared_ptr<TMySQLRow> TMySQLQuery::GetRow(std::optional<long> n) {
  if (!hasResult_) return nullptr;
  long want = n.value_or(nCurRow_);
  // Both 0 and a number past the end land on the same end-of-rows position.
  if (want < 1 || want > nNumRows_) want = nNumRows_ + 1;
  nCurRow_ = want;
  eof_ = nCurRow_ > nNumRows_;
  const auto& fields = *fields_;
  aRow_.assign(fields.size(), Value());
  for (size_t i = 0; i < fields.size(); ++i) {
    // At end of rows each value comes from "", not from NULL.
    std::optional<std::string> text =
        eof_ ? std::optional<std::string>(std::string()) : rows_[nCurRow_ - 1][i];
    aRow_[i] = MYSQLCONVERT(fields[i], text);
  }
  return std::make_shared<TMySQLRow>(aRow_, fields_, RowTable());
}

// Clears the flag. The error is redacted against this query's statement.
std::string TMySQLQuery::Error() {
  lError_ = false;
  return SQLREDACTERROR(errorText_, cQuery_);
}

namespace {
// Column name by position (from 1) and position by name, without case.
std::string NameOf(const TMySQLFieldList& fields, int n) {
  // Out of range gives "".
  return n < 1 || n > static_cast<int>(fields.size()) ? std::string() : fields[n - 1].name;
}
// A row's value by position; a NULL character column reads as empty text.
Value ValueOf(const Array& row, const TMySQLFieldList& fields, int n) {
  // Out of range gives nil.
  if (n < 1 || n > static_cast<int>(row.size())) return Value();
  const Value& v = row[n - 1];
  // Only the 'C' kind (CHAR, VARCHAR, DATETIME) turns NULL into "". Number, logical and date NULLs
  // were already converted by MYSQLCONVERT, and the other kinds stay nil.
  if (v.IsNil() && MYSQLKIND(fields[n - 1].type) == 'C') return Value(std::string());
  return v;
}
// The first match without case. 0 when absent, which FieldGet turns into nil and FieldPut ignores.
int PosOf(const TMySQLFieldList& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (IEquals(fields[i].name, name)) return static_cast<int>(i) + 1;
  return 0;
}
}  // namespace

std::string TMySQLQuery::FieldName(int n) const { return NameOf(*fields_, n); }

int TMySQLQuery::FieldPos(std::string_view name) const { return PosOf(*fields_, name); }

Value TMySQLQuery::FieldGet(int n) const { return ValueOf(aRow_, *fields_, n); }

// An unknown name gives nil.
Value TMySQLQuery::FieldGet(std::string_view name) const {
  return FieldGet(FieldPos(name));
}

// Out of range gives "U".
std::string TMySQLQuery::FieldType(int n) const {
  if (n < 1 || n > static_cast<int>(fields_->size())) return "U";
  return std::string(1, MYSQLKIND((*fields_)[n - 1].type));
}

// ---- TMySQLTable ------------------------------------------------------------------

namespace {

// A table name, optionally with its database: letters, digits, _ and $.
bool PlainTableName(const std::string& t) {
  // "acc.orders" passes; "orders o", "a,b", "`x`", ".x" and "x." do not.
  if (t.empty() || t.front() == '.' || t.back() == '.') return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.';
  });
}

}  // namespace

// The table name is lower-cased, and it must equal the row's table for Update and Append.
TMySQLTable::TMySQLTable(std::shared_ptr<TMySQLServer> conn, std::string statement,
                         std::string table)
    : TMySQLQuery(std::move(conn), ALLTRIM(statement)), cTable_(LowerAscii(table)) {}

// No override of its own: the row comes from TMySQLQuery::GetRow and carries this table's name
// through RowTable().
std::shared_ptr<TMySQLRow> TMySQLTable::GetRow(std::optional<long> n) {
  return TMySQLQuery::GetRow(n);
}

// A row for Append, with each column's blank from MYSQLBLANK and tagged with this table.
std::shared_ptr<TMySQLRow> TMySQLTable::GetBlankRow() {
  Array values;
  for (const auto& f : *fields_) values.push_back(MYSQLBLANK(f));
  return std::make_shared<TMySQLRow>(std::move(values), fields_, cTable_);
}

// Flags the query only, not the connection, and logs the statement. It always returns false, so
// callers return its result directly.
bool TMySQLTable::Refuse(const std::string& statement, const std::string& error,
                         const std::source_location& where, const std::source_location& outer) {
  SetError(error);
  SQLERRORLOG(statement, error, where, outer);
  return false;
}

// The SET list holds only dirty columns, and the row is found by the old values of its key
// (MakePrimaryKeyWhere). Exactly one found row is required. With CLIENT_FOUND_ROWS an unchanged
// row still counts one, so 0 means the row or its key is gone, and more than one means the key did
// not single it out.
bool TMySQLTable::Update(TMySQLRow& row, const std::source_location& askedWhere,
                         const std::source_location& askedOuter) {
  const Asked at(askedWhere, askedOuter);
  lError_ = false;
  std::string head = "UPDATE " + cTable_ + " SET ";
  if (row.cTable() != cTable_)
    return Refuse(head,
                  "A row of " + (row.cTable().empty() ? "a query" : row.cTable()) +
                      " cannot be written to " + cTable_,
                  at.where, at.outer);
  auto conn = conn_.lock();
  const auto& fields = row.Fields();
  std::string set;
  for (int i = 1; i <= static_cast<int>(fields.size()); ++i) {
    // Clean columns are not written, so values the row never changed are left as the server has
    // them.
    if (!row.IsDirty(i)) continue;
    if (!set.empty()) set += ",";
    set += ColumnSql(fields[i - 1].ColumnName()) + "=" +
           ColumnLiteral(fields[i - 1], row.aRow()[i - 1], conn.get());
  }
  // A refused FieldPut blocks the whole write, even when its column is clean.
  if (std::string pe = row.PutError(); !pe.empty()) return Refuse(head + set, pe, at.where, at.outer);
  // A row with nothing changed succeeds without a statement, even without a connection.
  if (set.empty()) return true;
  std::string statement = head + set;
  if (!conn) return Refuse(statement, kNoConnection, at.where, at.outer);
  // Only a plain table name: "UPDATE a,b SET ..." would be a multi-table update.
  if (!PlainTableName(cTable_))
    return Refuse(statement, "Rows of " + cTable_ + " cannot be written", at.where, at.outer);
  // A null result from TableKeys is refused here, so MakePrimaryKeyWhere's fallback to field flags
  // is never used from this path.
  const auto* keys = conn->TableKeys(cTable_);
  if (!keys) return Refuse(statement, "The keys of " + cTable_ + " cannot be read", at.where, at.outer);
  // "" when no key of NOT NULL columns is fully in the row.
  std::string cond = row.MakePrimaryKeyWhere(keys, conn.get());
  if (cond.empty())
    return Refuse(statement,
                  "No primary or unique key of NOT NULL columns to find the row of " + cTable_,
                  at.where, at.outer);
  statement += cond;
  actionQuery_ = statement;
  SQLQUERYLOG(statement, at.where, at.outer);
  std::string err;
  if (!conn->Send(statement, nullptr, &err)) return Refuse(statement, err, at.where, at.outer);
  // The statement has already run when the count is checked.
  if (uint64_t found = conn->AffectedRows(); found != 1)
    return Refuse(statement,
                  "The statement found " + std::to_string(found) + " rows instead of one",
                  at.where, at.outer);
  // Dirty flags are cleared only on success, so a retry sends the same changes.
  row.ClearDirty();
  return true;
}

// A null row is refused and logged.
bool TMySQLTable::Update(const std::shared_ptr<TMySQLRow>& row, const std::source_location& where,
                         const std::source_location& outer) {
  if (!row) {
    lError_ = false;
    return Refuse("UPDATE " + cTable_, "No row to write", where, outer);
  }
  return Update(*row, where, outer);
}

// The other columns all go into the INSERT, dirty or not, so the blanks from GetBlankRow are
// written as given.
bool TMySQLTable::Append(TMySQLRow& row, const std::source_location& askedWhere,
                         const std::source_location& askedOuter) {
  const Asked at(askedWhere, askedOuter);
  std::string head = "INSERT INTO " + cTable_;
  if (row.cTable() != cTable_)
    return Refuse(head,
                  "A row of " + (row.cTable().empty() ? "a query" : row.cTable()) +
                      " cannot be written to " + cTable_,
                  at.where, at.outer);
  auto conn = conn_.lock();
  const auto& fields = row.Fields();
  // A blank row of a SELECT the server refused has no columns: sending it
  // would add a row of nothing but defaults in place of the caller's values.
  if (fields.empty())
    return Refuse(head, "The columns of " + cTable_ + " could not be read", at.where, at.outer);
  // names and values are built side by side, so each value sits at its column's position.
  std::string names, values;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].flags == MySQLFlag::AutoIncrement) continue;
    if (!names.empty()) {
      names += ",";
      values += ",";
    }
    names += ColumnSql(fields[i].ColumnName());
    values += ColumnLiteral(fields[i], row.aRow()[i], conn.get());
  }
  // The statement is built even when it will be refused below, so the log shows what would have
  // run.
  std::string statement = head + " (" + names + ") VALUES (" + values + ")";
  if (std::string pe = row.PutError(); !pe.empty()) return Refuse(statement, pe, at.where, at.outer);
  if (!PlainTableName(cTable_))
    return Refuse(statement, "Rows of " + cTable_ + " cannot be written", at.where, at.outer);
  actionQuery_ = statement;
  SQLQUERYLOG(statement, at.where, at.outer);
  std::string err;
  if (!conn) return Refuse(statement, kNoConnection, at.where, at.outer);
  if (!conn->Send(statement, nullptr, &err)) return Refuse(statement, err, at.where, at.outer);
  lError_ = false;
  row.ClearDirty();
  // Runs the SELECT again, keeping the cursor, so rows_ may now include the new row. The result of
  // Refresh is not checked.
  Refresh();
  return true;
}

// A null row is refused and logged.
bool TMySQLTable::Append(const std::shared_ptr<TMySQLRow>& row, const std::source_location& where,
                         const std::source_location& outer) {
  if (!row) return Refuse("INSERT INTO " + cTable_, "No row to write", where, outer);
  return Append(*row, where, outer);
}

// ---- TMySQLRow ----------------------------------------------------------------------

TMySQLRow::TMySQLRow(Array values, std::shared_ptr<const TMySQLFieldList> fields, std::string table)
    : aRow_(std::move(values)),
      dirty_(aRow_.size(), false),
      old_(aRow_.size()),
      putErrors_(aRow_.size()),
      fields_(std::move(fields)),
      cTable_(std::move(table)) {}

// Reads the row's own values, with a NULL text column read as "".
Value TMySQLRow::FieldGet(int n) const { return ValueOf(aRow_, *fields_, n); }

Value TMySQLRow::FieldGet(std::string_view name) const {
  return FieldGet(FieldPos(name));
}

// Returns the value stored, or nil when the put was ignored or refused.
Value TMySQLRow::FieldPut(int n, const Value& value) {
  if (n < 1 || n > static_cast<int>(aRow_.size())) return Value();
  // nil is ignored, so FieldPut cannot set a column to NULL.
  if (value.IsNil()) return Value();
  const TMySQLField& f = (*fields_)[n - 1];
  Value& cur = aRow_[n - 1];
  // A value of another kind than the current non-nil one is refused. The error stays, blocking
  // Update and Append, until a later accepted put to the same column clears it.
  if (!cur.IsNil() && cur.kind() != value.kind()) {
    putErrors_[n - 1] = "Column " + f.name + " cannot take a value of kind " +
                        std::string(1, value.Letter()) + " (it holds kind " +
                        std::string(1, cur.Letter()) + ")";
    return Value();
  }
  Value v = value;
  // Text for a non-binary column loses trailing blanks, and for CHAR/VARCHAR it is cut to
  // charLength characters. For a VARCHAR(3), "añoX  " becomes "año".
  if (v.IsText() && !IsBinaryField(f)) {
    // Bytes of a binary column are kept whole; text loses trailing blanks.
    std::string t = RTRIM(v.Text());
    // charLength 0 means no cut.
    if ((f.type == MySQLType::String || f.type == MySQLType::VarString) && f.charLength > 0)
      t = CutUtf8(t, f.charLength);
    v = Value(std::move(t));
  } else if (v.IsText() && (f.type == MySQLType::String || f.type == MySQLType::VarString) &&
             f.charLength > 0 && v.Text().size() > f.charLength) {
    // Binary text is cut by bytes, never trimmed.
    v = Value(v.Text().substr(0, f.charLength));
  }
  putErrors_[n - 1].clear();
  // The first change remembers the stored value in old_, for the WHERE of Update. A column stays
  // dirty even when set back to its original value, and later puts do not change old_.
  if ((cur.IsNil() || !(cur == v)) && !dirty_[n - 1]) {
    old_[n - 1] = cur;
    dirty_[n - 1] = true;
  }
  cur = v;
  return v;
}

Value TMySQLRow::FieldPut(std::string_view name, const Value& value) {
  return FieldPut(FieldPos(name), value);
}

std::string TMySQLRow::FieldName(int n) const { return NameOf(*fields_, n); }

int TMySQLRow::FieldPos(std::string_view name) const { return PosOf(*fields_, name); }

// Characters, not bytes.
unsigned long TMySQLRow::FieldLen(int n) const {
  if (n < 1 || n > static_cast<int>(fields_->size())) return 0;
  return (*fields_)[n - 1].charLength;
}

std::string TMySQLRow::FieldType(int n) const {
  if (n < 1 || n > static_cast<int>(fields_->size())) return "U";
  return std::string(1, MYSQLKIND((*fields_)[n - 1].type));
}

// Out of range counts as clean.
bool TMySQLRow::IsDirty(int n) const {
  return n >= 1 && n <= static_cast<int>(dirty_.size()) && dirty_[n - 1];
}

bool TMySQLRow::AnyDirty() const {
  return std::find(dirty_.begin(), dirty_.end(), true) != dirty_.end();
}

// The error of the first refused column, in column order.
std::string TMySQLRow::PutError() const {
  for (const auto& e : putErrors_)
    if (!e.empty()) return e;
  return {};
}

// After a successful write the current values become the basis of the next WHERE.
void TMySQLRow::ClearDirty() {
  std::fill(dirty_.begin(), dirty_.end(), false);
  std::fill(old_.begin(), old_.end(), Value());
}

// With `keys` (from TableKeys), the first key whose every column is in the row and NOT NULL is
// used. Without `keys`, the result's own flags decide: every PriKey column, else the first unique
// NOT NULL column. "" when no key qualifies.
std::string TMySQLRow::MakePrimaryKeyWhere(const std::vector<std::vector<std::string>>* keys,
                                           const TMySQLServer* conn) const {
  const auto& fields = *fields_;
  std::vector<size_t> use;
  if (keys) {
    // The first unique key whose columns are all in the row and NOT NULL.
    for (const auto& key : *keys) {
      // A key column that is missing from the row or may be NULL leaves cols short, so that key is
      // skipped.
      std::vector<size_t> cols;
      for (const auto& name : key) {
        for (size_t i = 0; i < fields.size(); ++i) {
          if (IEquals(fields[i].ColumnName(), name) && (fields[i].flags & MySQLFlag::NotNull)) {
            cols.push_back(i);
            break;
          }
        }
      }
      // An empty key never qualifies.
      if (!key.empty() && cols.size() == key.size()) {
        std::sort(cols.begin(), cols.end());
        use = std::move(cols);
        break;
      }
    }
  } else {
    // Only this fallback relies on the flags the server sent with the result.
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].flags & MySQLFlag::PriKey) use.push_back(i);
    if (use.empty()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        unsigned fl = fields[i].flags;
        if ((fl & MySQLFlag::UniqueKey) && (fl & MySQLFlag::NotNull)) {
          use.push_back(i);
          break;
        }
      }
    }
  }
  if (use.empty()) return {};
  std::string out;
  for (size_t i : use) {
    // A key column changed in this row is matched by its old value: with Id changed from 5 to 6
    // the condition is " WHERE Id=5".
    const Value& v = dirty_[i] ? old_[i] : aRow_[i];
    out += out.empty() ? " WHERE " : " AND ";
    std::string col = ColumnSql(fields[i].ColumnName());
    // A nil key value becomes IS NULL, because "=NULL" never matches.
    out += v.IsNil() ? col + " IS NULL" : col + "=" + ColumnLiteral(fields[i], v, conn);
  }
  return out;
}

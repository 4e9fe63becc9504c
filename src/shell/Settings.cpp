#include "shell/Settings.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/DES.h"
#include "common/Globals.h"
#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/IniFile.h"
#include "shell/SealedSettings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCacheBag = "Settings";
// "~" + text + "~" must fit VarValue's 255 characters.
constexpr size_t kMaxShortText = 253;
constexpr std::string_view kLongChar = "LONGCHAR";
constexpr size_t kIniLengthWidth = 4;
constexpr size_t kIniMaxLength = 9999;

// ---- UTF-8 character counting: lengths in the stored forms are characters ----
//
// A character is a lead byte with the continuation bytes its sequence takes;
// any other byte (ASCII, a stray continuation byte, a lead byte cut short) is
// a character of its own. So every byte belongs to exactly one character, and
// a text cut or counted here and read back with the same rule keeps every
// byte (valid UTF-8 counts as the server counts it).

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The byte offset where the character at `pos` ends.
size_t CharEnd(std::string_view s, size_t pos) {
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  size_t end = pos + 1;
  while (more > 0 && end < s.size() && IsContinuation(static_cast<unsigned char>(s[end]))) {
    ++end;
    --more;
  }
  return end;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); pos = CharEnd(s, pos)) ++n;
  return n;
}

// Byte offset `n` characters on from byte offset `pos`; npos when the text
// ends first.
size_t AdvanceChars(std::string_view s, size_t pos, size_t n) {
  for (; n > 0; --n) {
    if (pos >= s.size()) return std::string_view::npos;
    pos = CharEnd(s, pos);
  }
  return pos;
}

// The first `n` characters (all of a shorter text).
std::string LeftChars(std::string_view s, size_t n) {
  const size_t end = AdvanceChars(s, 0, n);
  return std::string(end == std::string_view::npos ? s : s.substr(0, end));
}

// The characters between the first and the last one.
std::string Inner(std::string_view s) {
  if (s.empty()) return {};
  const size_t begin = CharEnd(s, 0);
  size_t last = begin;
  for (size_t pos = begin; pos < s.size(); pos = CharEnd(s, pos)) last = pos;
  return std::string(s.substr(begin, last - begin));
}

bool ContainsNoCase(const std::string& text, std::string_view word) {
  return UpperAscii(text).find(UpperAscii(word)) != std::string::npos;
}

// ---- Tables ----

void ShowIniError(int code) {
  OPERATOR().Message(MsgKind::Info, PROGRAMTITLE,
                     "Error opening a file INI. DOS ERROR: " + std::to_string(code));
}

// ---- INI coding ----

std::string IniLength(size_t n) {
  std::string s = std::to_string(n);
  return std::string(kIniLengthWidth - s.size(), ' ') + s;
}

std::string IniNumber(const Decimal& n) {
  return n.IsWhole() ? n.ToString() : n.ToFixed(2);
}

bool AppendIniItem(std::string& out, const Value& v);

bool AppendIniArray(std::string& out, const Array& a) {
  std::string body;
  for (const Value& item : a) {
    if (!AppendIniItem(body, item)) return false;
  }
  size_t len = CharCount(body);
  if (len > kIniMaxLength) return false;
  out += "A" + IniLength(len) + body;
  return true;
}

bool AppendIniItem(std::string& out, const Value& v) {
  char letter;
  std::string text;
  switch (v.kind()) {
    case Value::Kind::Array:
      return AppendIniArray(out, v.Arr());
    case Value::Kind::Text:
      letter = 'C';
      text = v.Text();
      break;
    case Value::Kind::Number:
      letter = 'N';
      text = IniNumber(v.Number());
      break;
    case Value::Kind::Logical:
      letter = 'L';
      text = v.Logical() ? "T" : "F";
      break;
    case Value::Kind::Date:
      letter = 'D';
      text = v.DateValue().Text8();
      break;
    default:
      return false;  // no letter of its own: would not read back
  }
  size_t len = CharCount(text);
  if (len > kIniMaxLength) return false;
  out += letter;
  out += IniLength(len);
  out += text;
  return true;
}

// One item at `pos` (its type letter); `pos` moves past it.
std::optional<Value> ReadIniItem(std::string_view s, size_t& pos) {
  if (pos + 1 + kIniLengthWidth > s.size()) return std::nullopt;
  char letter = s[pos];
  std::string_view field = s.substr(pos + 1, kIniLengthWidth);
  size_t len = 0;
  bool digits = false;
  for (char c : field) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    len = len * 10 + size_t(c - '0');
  }
  if (!digits) return std::nullopt;
  size_t begin = pos + 1 + kIniLengthWidth;
  size_t end = AdvanceChars(s, begin, len);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view content = s.substr(begin, end - begin);
  pos = end;
  switch (letter) {
    case 'C':
      return Value(std::string(content));
    case 'N':
      return Value(Decimal::FromText(content));
    case 'L':
      return Value(content == "T");
    case 'D':
      return Value(Date::FromText8(content));
    case 'A': {
      Array items;
      size_t p = 0;
      while (p < content.size()) {
        auto item = ReadIniItem(content, p);
        if (!item) return std::nullopt;
        items.push_back(*item);
      }
      return Value(std::move(items));
    }
    default:
      return std::nullopt;
  }
}

// One key of an already loaded INI file (nullptr: the file could not be read).
Value IniValue(const IniFile* ini, const std::string& section, const std::string& key,
               const Value& def) {
  if (!ini) return def;
  auto raw = ini->Get(section, key);
  if (!raw) return def;
  auto v = SETTINIDECODE(*raw, def);
  if (!v || (!def.IsNil() && v->kind() != def.kind())) return def;
  return *v;
}

bool IsHexText(std::string_view s) {
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

// The daily-file folder of an INI value written for Windows (".\DailyFiles\"):
// back slashes become slashes and a relative folder is taken inside the
// program folder.
std::string FileDirOf(std::string dir) {
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  if (dir.empty()) dir = "./DailyFiles/";
  if (dir[0] != '/') {
    while (dir.starts_with("./")) dir.erase(0, 2);
    dir = CPROGRAMFOLDER + dir;
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

// ---- Settings coding ----

std::string SETTTABLE(bool common) {
  return common ? SQLQUOTEIDENT(COMMONDB) + ".`Settings`" : std::string("`Settings`");
}

bool SETTISSECRET(const std::string& name) {
  for (std::string_view word : {"Password", "Passwd", "Pswd", "Key", "Secret", "Token"}) {
    if (ContainsNoCase(name, word)) return true;
  }
  return false;
}

std::optional<SettingsCoded> SETTENCODE(const Value& value) {
  SettingsCoded c;
  switch (value.kind()) {
    case Value::Kind::Nil:
      c.varValue = "~~";
      break;
    case Value::Kind::Text: {
      const std::string& t = value.Text();
      size_t n = CharCount(t);
      if (n <= kMaxShortText) {
        c.varValue = "~" + t + "~";
      } else {
        c.varValue = std::string(kLongChar) + std::to_string(n);
        c.varData = t;
      }
      break;
    }
    case Value::Kind::Number:
      c.varValue = STRT(value.Number());
      break;
    case Value::Kind::Logical:
      c.varValue = value.Logical() ? "T" : "F";
      break;
    case Value::Kind::Date:
      c.varValue = value.DateValue().Text8();
      break;
    case Value::Kind::Array:
      c.varValue = "{Array}";
      c.varData = value.ArrayPtr() ? ARRTOSTR(value.Arr()) : ARRTOSTR({});
      break;
    case Value::Kind::Map:
      c.varValue = "{Hash}";
      c.varData = JSONTEXT(value);
      break;
    case Value::Kind::Object:
      // No caller stores objects; the class name at least tells what it was.
      c.varValue = "{Object}";
      c.varData = value.ObjectPtr() ? value.ObjectPtr()->ClassName() : std::string();
      break;
    case Value::Kind::Block:
      return std::nullopt;
  }
  return c;
}

Value SETTDECODE(const std::string& varValue, const std::string& varData, const Value& def) {
  const std::string v = ALLTRIM(varValue);
  switch (def.kind()) {
    case Value::Kind::Number:
      // Older versions stored some numbers as text ("~1443~"): the number
      // it holds, not 0.
      if (v.size() >= 2 && v.front() == '~' && v.back() == '~')
        return Value(Decimal::FromText(ALLTRIM(Inner(v))));
      return Value(Decimal::FromText(v));
    case Value::Kind::Logical: {
      char first = v.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(v[0])));
      return Value(first == 'T' || first == 'Y');
    }
    case Value::Kind::Date:
      return Value(Date::FromText8(v));
    case Value::Kind::Array:
      // Only an array row holds an array; VarData may still hold an old value.
      return Value(v == "{Array}" ? STRTOARR(varData) : Array{});
    case Value::Kind::Map: {
      if (v == "{Hash}") {
        auto parsed = JSONPARSE(varData);
        if (parsed && parsed->IsMap()) return *parsed;
      }
      return Value(NewMap());
    }
    case Value::Kind::Object:
      return Value(varData);
    default:  // text (and no default at all)
      if (v.starts_with(kLongChar)) {
        Decimal n = Decimal::FromText(std::string_view(v).substr(kLongChar.size()));
        if (n.IsNegative()) n = Decimal();
        return Value(LeftChars(varData, static_cast<size_t>(n.ToInt64())));
      }
      return Value(Inner(v));
  }
}

// ---- Settings tables ----

Value SETTLOAD(const std::string& name, const Value& def, bool noCache, bool common,
               const std::source_location& caller) {
  if (!noCache && !common) {
    Value cached;
    // A cached value of another type than the caller's would not be "typed
    // like the default"; such a call reads the row again.
    if (CACHEHAS(kCacheBag, name, &cached) && (def.IsNil() || cached.kind() == def.kind())) {
      return cached;
    }
  }
  if (!CONNECTSQL()) return def;
  std::string sql = std::string("SELECT ") + (noCache ? "SQL_NO_CACHE " : "") +
                    "VarValue, VarData FROM " + SETTTABLE(common) + " WHERE VarName=%1";
  OSERVER->Error();  // clear the flag, so NetErr below is this read's
  MapRef row = SQLGETHASH(SqlText(sql).Via(caller), name);
  // A failed read is not a missing setting: creating it would overwrite the
  // stored value with the default.
  if (OSERVER->NetErr()) return def;
  if (!row || row->Empty()) {
    SETTSAVE(name, def, common, caller);
    return def;
  }
  Value v = SETTDECODE(row->Get("VarValue").Text(), row->Get("VarData").Text(), def);
  if (!common) CACHEPUT(kCacheBag, name, v);
  return v;
}

bool SETTSAVE(const std::string& name, const Value& value, bool common,
              const std::source_location& caller) {
  if (!CONNECTSQL()) return false;
  // A secret is never stored in clear: its clear text goes sealed.
  Value stored = value;
  if (value.IsText() && SETTISSEALED(name)) {
    std::optional<std::string> form = SETTSEALEDFORM(name, value.Text());
    if (!form) {
      OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE,
                         "The setting \"" + name +
                             "\" holds a secret and is stored sealed, but no settings key is "
                             "installed on this workstation: it was not saved");
      return false;
    }
    stored = Value(*form);
  }
  auto coded = SETTENCODE(stored);
  if (!coded) return false;
  const std::string table = SETTTABLE(common);

  OSERVER->Error();
  bool exists =
      !SQLGETVALUE(SqlText("SELECT 1 FROM " + table + " WHERE VarName=%1").Via(caller), Value(), name)
           .IsNil();

  // One statement, keyed on VarName: two workstations creating the same
  // setting at once end with one row. VarData is only written by the types
  // that use it; for the others the column keeps what it held.
  std::string tmpl = "INSERT INTO " + table +
                     " (VarName, VarValue, VarData, LastUpdate) VALUES (%1, %2, %3, %4)"
                     " ON DUPLICATE KEY UPDATE VarValue=VALUES(VarValue),";
  if (coded->varData) tmpl += " VarData=VALUES(VarData),";
  tmpl += " LastUpdate=VALUES(LastUpdate)";
  const Value data = coded->varData ? Value(*coded->varData) : Value("");
  const std::string now = DTNOW();
  std::string sql = SQLSUBSTITUTE(tmpl, name, coded->varValue, data, now);

  if (!OSERVER->Execute(sql, std::source_location::current(), caller)) {
    std::string error = OSERVER->Error();
    std::string shown = sql;
    if (SETTISSEALED(name)) {
      shown = SQLSUBSTITUTE(tmpl, name, "***", coded->varData ? Value("***") : Value(""), now);
      // The server's text may repeat the value too.
      std::vector<std::string> secrets{coded->varValue};
      if (coded->varData) secrets.push_back(*coded->varData);
      for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (size_t at; (at = error.find(secret)) != std::string::npos;) {
          error.replace(at, secret.size(), "***");
        }
      }
    }
    OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE,
                       std::string("SQL Error on ") + (exists ? "UPDATE" : "APPEND") + "\r\n" +
                           error + "\r\n" + shown);
    // The value was not stored: this process must not go on reading it.
    if (!common) CACHEREMOVE(kCacheBag, name);
    return false;
  }
  if (!common) CACHEPUT(kCacheBag, name, stored);
  return true;
}

Value SETTLOADCOMMON(const std::string& name, const Value& def,
                     const std::source_location& caller) {
  return SETTLOAD(name, def, true, true, caller);
}

bool SETTSAVECOMMON(const std::string& name, const Value& value,
                    const std::source_location& caller) {
  return SETTSAVE(name, value, true, caller);
}

bool SETTDELETE(const std::string& name, bool common, const std::source_location& caller) {
  if (!common) CACHEREMOVE(kCacheBag, name);
  if (!CONNECTSQL()) return false;
  return OSERVER->Execute(
      SQLSUBSTITUTE("DELETE FROM " + SETTTABLE(common) + " WHERE VarName=%1", name),
      std::source_location::current(), caller);
}

// ---- INI file ----

std::string SETTINIPATH() {
  return CPROGRAMFOLDER + SETTINIFILENAME;
}

std::optional<std::string> SETTINIENCODE(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Text:
      return value.Text();
    case Value::Kind::Number:
      return IniNumber(value.Number());
    case Value::Kind::Logical:
      return std::string(value.Logical() ? "T" : "F");
    case Value::Kind::Date:
      return value.DateValue().Text8();
    case Value::Kind::Array: {
      std::string out;
      if (!AppendIniArray(out, value.ArrayPtr() ? value.Arr() : Array{})) return std::nullopt;
      return out;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Value> SETTINIDECODE(const std::string& text, const Value& def) {
  switch (def.kind()) {
    case Value::Kind::Nil:
    case Value::Kind::Text:
      return Value(text);
    case Value::Kind::Number:
      return Value(Decimal::FromText(text));
    case Value::Kind::Logical:
      return Value(text == "T");
    case Value::Kind::Date:
      return Value(Date::FromText8(text));
    case Value::Kind::Array: {
      if (text.empty() || text[0] != 'A') return std::nullopt;
      size_t pos = 0;
      auto v = ReadIniItem(text, pos);
      if (!v || pos != text.size()) return std::nullopt;
      return v;
    }
    default:
      return std::nullopt;
  }
}

Value SETTLOADINI(const std::string& section, const std::string& key, const Value& def) {
  IniFile ini(SETTINIPATH());
  if (!ini.Load()) {
    ShowIniError(ini.Error());
    return def;
  }
  return IniValue(&ini, section, key, def);
}

bool SETTSAVEINI(const std::string& section, const std::string& key, const Value& value) {
  auto coded = SETTINIENCODE(value);
  if (!coded) return false;
  IniFile ini(SETTINIPATH());
  if (!ini.Load()) {
    ShowIniError(ini.Error());
    return false;
  }
  if (!ini.Set(section, key, *coded)) return false;
  if (!ini.Save()) {
    ShowIniError(ini.Error());
    return false;
  }
  return true;
}

std::optional<std::string> SETTINIPASSWORDENCODE(const std::string& password) {
  if (password.empty()) return std::string();
  auto bytes = DESENCRYPT(password);
  if (!bytes) return std::nullopt;
  return BINTOHEX(*bytes);
}

std::string SETTINIPASSWORDDECODE(const std::string& hex) {
  std::string h = ALLTRIM(hex);
  if (h.empty() || h.size() % 16 != 0 || !IsHexText(h)) return {};
  auto plain = DESDECRYPT(HEXTOBIN(h));
  return plain ? *plain : std::string();
}

// ---- Start-up ----

void LOADSETTINGS() {
  CUSER.clear();
  CPASWD.clear();
  LLOGGEDIN = false;
  CSERVER.clear();
  CDATABASE.clear();
  CFILEDIR.clear();
  LRUNTASKS = true;
  LREMOTEMODE = false;
  OPMODE = "NORMAL";
  DEBUGMODE = false;
  if (CPROGRAMFOLDER.empty()) CPROGRAMFOLDER = DEFAULTPROGRAMFOLDER();
  if (CPROGRAMFOLDER.back() != '/') CPROGRAMFOLDER += '/';
  std::error_code ec;
  fs::create_directories(CPROGRAMFOLDER, ec);

  IniFile ini(SETTINIPATH());
  const IniFile* read = &ini;
  if (!ini.CreateIfMissing() || !ini.Load()) {
    ShowIniError(ini.Error());
    read = nullptr;  // every value takes its default
  }

  CUSER = IniValue(read, "Login", "User", "").Text();
  CPASWD = SETTINIPASSWORDDECODE(IniValue(read, "Login", "Password", "").Text());
  CSERVER = IniValue(read, "Login", "Server", "DEFAULT").Text();
  CDATABASE = IniValue(read, "Login", "Db", "quillmont").Text();
  CFILEDIR = FileDirOf(IniValue(read, "Program", "FileDir", ".\\DailyFiles\\").Text());
  LRUNTASKS = IniValue(read, "Program", "RunTasks", false).Logical();
  OPMODE = UpperAscii(ALLTRIM(IniValue(read, "Program", "OpMode", "NORMAL").Text()));
  LREMOTEMODE = IniValue(read, "Program", "RemoteMode", false).Logical();
  DEBUGMODE = OPMODE == "DEBUG";
  fs::create_directories(CFILEDIR, ec);
}

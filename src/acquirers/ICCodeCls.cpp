/*
 * Reads, caches, saves and imports acquirer interchange codes kept in the common table
 * iccostcodes. An ICCodeCls holds one row, with its cost table parsed into dated entries.
 * GETICCODE and ICCODE serve shared objects from the "ICCodeObject" cache, and Save drops that
 * cache entry. ICPARSETABLE splits pasted text into rows, and ICIMPORTROWS applies them to Elavon
 * codes read in one batch. Each row eliminates, updates or adds a code, saving directly or through
 * the supplied editor.
 */
#include "acquirers/ICCodeCls.h"

#include <algorithm>
#include <map>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"

namespace {

constexpr const char* kCacheBag = "ICCodeObject";
constexpr const char* kImportCaption = "Load Interchange Table";

Date Today() {
  return PROGRAMCLOCK().Now().date;
}
// An empty date means today, so every Date() default argument resolves to the program clock's
// current day.
Date OrToday(const Date& d) {
  return d.IsEmpty() ? Today() : d;
}

std::string Table() {
  return std::string(COMMONDB) + ".iccostcodes";
}

std::string PadLeft(const std::string& s, size_t width, char fill = ' ') {
  return s.size() >= width ? s : std::string(width - s.size(), fill) + s;
}

// Source is uppercased and the code normalised, so ("elavon", "123") and ("Elavon", "00123") share
// one cache entry.
std::string CacheKey(const std::string& code, const std::string& source) {
  return UpperAscii(ALLTRIM(source)) + "|" + ICNORMCODE(code, source);
}

// Stored dates arrive as date values or as text; text containing '/' is read in display form,
// anything else as eight-character text.
Date DateOf(const Value& v) {
  if (v.IsDate()) return v.DateValue();
  const std::string t = ALLTRIM(XTOC(v));
  if (t.find('/') != std::string::npos) return Date::FromDisplay(t);
  return Date::FromText8(t);
}

// Malformed entries (not arrays, or fewer than three items) are skipped. The stable sort keeps
// entries of the same date in their stored order, and CostEntry relies on the ascending order.
std::vector<ICCostEntry> ReadCostTable(const std::string& text) {
  std::vector<ICCostEntry> out;
  if (ALLTRIM(text).empty()) return out;
  for (const Value& e : STRTOARR(text)) {
    if (!e.IsArray() || e.Arr().size() < 3) continue;
    const Array& a = e.Arr();
    auto num = [](const Value& v) {
      return v.IsNumber() ? v.Number() : Decimal::FromText(XTOC(v));
    };
    out.push_back({DateOf(a[0]), num(a[1]), num(a[2])});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ICCostEntry& x, const ICCostEntry& y) { return x.date < y.date; });
  return out;
}

std::string WriteCostTable(const std::vector<ICCostEntry>& table) {
  Array a;
  for (const auto& e : table)
    a.push_back(Value(Array{Value(e.date), Value(e.bps), Value(e.cents)}));
  return ARRTOSTR(a);
}

// Text without the characters below 32 and above 175 (code points of UTF-8).
std::string Printable(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The UTF-8 length comes from the lead byte: 110xxxxx gives two bytes, 1110xxxx three,
    // 11110xxx four. Any other high byte counts as a single stray byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is taken as one stray byte and so dropped.
    if (i + len > s.size()) len = 1;
    uint32_t cp = c;
    // Decodes two-byte characters only, since longer ones lie above 175 anyway. C2 A0 gives 0xA0 =
    // 160 and is kept; C3 A9 gives 0xE9 = 233 and is dropped.
    if (len == 2) cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (len == 3) cp = 0x10000;  // beyond 175 either way
    if (len == 4) cp = 0x10000;
    if (len == 1 && c >= 0x80) cp = 0x10000;  // a stray byte
    if (cp >= 32 && cp <= 175) out.append(s, i, len);
    i += len;
  }
  return out;
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------

const std::vector<std::string>& ICBRANDS() {
  // BrandIs tests only the first letter, and these six begin with distinct letters V, M, A, D, I,
  // O.
  static const std::vector<std::string> b = {"Visa",     "MasterCard", "Amex",
                                             "Discover", "Interac",    "Other"};
  return b;
}

std::string ICNORMCODE(const std::string& code, const std::string& source) {
  std::string c = ALLTRIM(code);
  // Only Elavon codes are padded, and only when non-empty and shorter than five: "123" becomes
  // "00123". Empty and longer codes are left as they are.
  if (UpperAscii(ALLTRIM(source)) == "ELAVON" && !c.empty() && c.size() < 5) c = PadLeft(c, 5, '0');
  return c;
}

std::string ICFLAGSTEXT(const std::string& letters) {
  std::string out;
  const std::string up = UpperAscii(letters);
  // One output character per ICFLAGLETTERS position, matched case-insensitively, and letters
  // outside the set are ignored. "fp" gives "P..F........".
  for (const char* p = ICFLAGLETTERS; *p; ++p) out += up.find(*p) != std::string::npos ? *p : '.';
  return out;
}

bool ICSAMECOST(const ICCodeCls& c, const Date& date, const Decimal& bps, const Decimal& cents) {
  // An entry takes effect the day after its date.
  const Date from = date.AddDays(1);
  // An empty table never counts as the same cost, so a code's first entry is always added, even at
  // zero.
  return !c.CostTable.empty() && c.CostBPS(from) == bps && c.CostCPT(from) == cents;
}

// ---- ICCodeCls -----------------------------------------------------------------------

int ICCodeCls::CostEntry(const Date& date) const {
  // Scans the whole ascending table. With entries dated 01/01 and 03/01, a date of 03/01 gives 1
  // and 03/02 gives 2, so an entry applies from the day after its date.
  const Date d = OrToday(date);
  int pos = 0;
  for (size_t i = 0; i < CostTable.size(); ++i)
    if (CostTable[i].date < d) pos = static_cast<int>(i) + 1;
  return pos;
}

Decimal ICCodeCls::CostBPS(const Date& date) const {
  const int i = CostEntry(date);
  // Before the first entry, or with no entries, the cost is a zero Decimal.
  return i == 0 ? Decimal() : CostTable[i - 1].bps;
}

Decimal ICCodeCls::CostCPT(const Date& date) const {
  const int i = CostEntry(date);
  return i == 0 ? Decimal() : CostTable[i - 1].cents;
}

bool ICCodeCls::IsStopped(const Date& date) const {
  const Date stop = Date::FromText8(ALLTRIM(StopDate));
  // The stop day itself is still running; the code counts as stopped only on later days.
  return !stop.IsEmpty() && OrToday(date) > stop;
}

// Checks run in order: a code stopped at the entry's date, then a date before the last entry's,
// then an unchanged cost. The first two show a message; the third refuses silently. A date equal
// to the last entry's date is accepted.
bool ICCodeCls::AddCostEntry(const Date& date, const Decimal& bps, const Decimal& cents) {
  const char* caption = "Add Cost Table Entry";
  if (IsStopped(date)) {
    OPERATOR().Message(MsgKind::Stop, caption, "Cannot add a cost entry to a stopped cost code");
    return false;
  }
  if (!CostTable.empty() && date < CostTable.back().date) {
    OPERATOR().Message(MsgKind::Stop, caption,
                       "Cannot set date earlier than the last date in the table");
    return false;
  }
  if (ICSAMECOST(*this, date, bps, cents)) return false;
  CostTable.push_back({date, bps, cents});
  return true;
}

void ICCodeCls::AddComment(const std::string& text) {
  // Prepending with CRLF keeps the newest line first.
  Comments = Today().Display() + " " + text + "\r\n" + Comments;
}

std::vector<std::string> ICCodeCls::CostList() const {
  std::vector<std::string> out;
  for (auto it = CostTable.rbegin(); it != CostTable.rend(); ++it) {
    // Basis points over 100 give percent: 165 bps and 10 cents print as "  1.650% 10.0c eff ...".
    std::string line = STRT(it->bps / Decimal(100), 7, 3) + "% ";
    if (!it->cents.IsZero()) line += STRT(it->cents, 6, 1) + "c ";
    line += "eff " + it->date.Display();
    out.push_back(line);
  }
  return out;
}

std::string ICCodeCls::CostLabel() const {
  const int i = CostEntry();
  const Decimal bps = i ? CostTable[i - 1].bps : Decimal();
  const Decimal cents = i ? CostTable[i - 1].cents : Decimal();
  std::string label = PadLeft(STRT(bps / Decimal(100), 6, 3), 6) + "%";
  // Cents are shown as dollars to four places, so 10 becomes "$0.1000". A zero or negative
  // per-transaction cost is left out.
  if (cents > Decimal()) label += " + $" + STRT(cents / Decimal(100), -1, 4);
  return label;
}

bool ICCodeCls::HasFlag(char letter) const {
  // Case-sensitive, unlike the letters ICFLAGSTEXT accepts.
  return Flags.find(letter) != std::string::npos;
}

bool ICCodeCls::BrandIs(char c) const {
  const std::string b = ALLTRIM(Brand);
  // Only the trimmed first character is compared, uppercased, so "visa" counts as Visa.
  return !b.empty() && std::toupper(static_cast<unsigned char>(b[0])) == c;
}

void ICCodeCls::ClearError() {
  Error = false;
  ErrorMsg.clear();
}

// Also resets id to 0 and Code and Brand to their defaults, so the next Save inserts a new row.
void ICCodeCls::New() {
  *this = ICCodeCls();
}

bool ICCodeCls::Load(const std::string& code, const std::string& source) {
  ClearError();
  if (ALLTRIM(code).empty() || ALLTRIM(source).empty()) {
    Error = true;
    ErrorMsg = "Cannot load empty Interchange Code";
    return false;
  }
  // The code is normalised to match the stored form; the source is trimmed but not case-folded.
  MapRef row = SQLGETHASH("SELECT * FROM " + Table() + " WHERE Source=%1 AND Code=%2",
                          ALLTRIM(source), ICNORMCODE(code, source));
  if (!row || row->Empty()) {
    Error = true;
    ErrorMsg = "Interchange Code not found";
    return false;
  }
  // Fields change only on success; a failed Load leaves the previous values in place.
  FromRow(*row);
  return true;
}

void ICCodeCls::FromRow(const ValueMap& r) {
  const ValueMap* row = &r;
  // Text columns are right-trimmed, while Comments and Cargo are taken as stored.
  auto text = [&](const char* col) { return RTRIM(row->Get(col).Text()); };
  id = row->Get("id").Number().ToInt64();
  Source = text("Source");
  Code = text("Code");
  Descrip = text("Descrip");
  Short = text("Short");
  Brand = text("Brand");
  Flags = text("Flags");
  StopDate = text("StopDate");
  CostTable = ReadCostTable(row->Get("CostTable").Text());
  Comments = row->Get("Comments").Text();
  Cargo = row->Get("Cargo").Text();
}

bool ICCodeCls::Save() {
  ClearError();
  auto fail = [&](const std::string& msg) {
    Error = true;
    ErrorMsg = msg;
    return false;
  };
  // Validation comes before normalising, so a blank code fails rather than being padded.
  Code = ALLTRIM(Code);
  if (Code.empty() || ALLTRIM(Descrip).empty() || ALLTRIM(Short).empty())
    return fail("Missing a required field Code, Desc or Short");
  Code = ICNORMCODE(Code, Source);
  if (CostTable.empty()) return fail("Cannot save without cost entry");
  std::stable_sort(CostTable.begin(), CostTable.end(),
                   [](const ICCostEntry& x, const ICCostEntry& y) { return x.date < y.date; });
  // The label is built after sorting because CostEntry needs ascending dates.
  const std::string label = CostLabel();
  if (id == 0) {
    // The duplicate check applies only to new rows; an update cannot change Source or Code.
    Value found = SQLGETVALUE("SELECT id FROM " + Table() + " WHERE Source=%1 AND Code=%2",
                              Value(0), Source, Code);
    if (!found.Number().IsZero()) return fail(Source + " code " + Code + " already exists");
  }
  const std::string table = WriteCostTable(CostTable);
  bool ok;
  if (id == 0) {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO " + Table() +
            " (Source,Code,Descrip,Short,Brand,Flags,StopDate,CostLabel,CostTable,Comments,Cargo) "
            "VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11)",
        Source, Code, Descrip, Short, Brand, Flags, StopDate, label, table, Comments, Cargo));
    // Keeping the new id makes any later Save of this object an update.
    if (ok) id = SQLLASTAUTOINC().ToInt64();
  } else {
    // An update succeeds only when exactly one row is affected; a missing id counts as a failure.
    ok = OSERVER->Execute(SQLSUBSTITUTE(
             "UPDATE " + Table() +
                 " SET Descrip=%1,Short=%2,Brand=%3,Flags=%4,StopDate=%5,CostLabel=%6,CostTable=%7,"
                 "Comments=%8,Cargo=%9 WHERE id=%10",
             Descrip, Short, Brand, Flags, StopDate, label, table, Comments, Cargo, Value(id))) &&
         OSERVER->AffectedRows() == 1;
  }
  if (!ok) {
    OSERVER->Error();
    return fail("Cannot append/update record");
  }
  // This workstation sees its own change at once.
  CACHEREMOVE(kCacheBag, CacheKey(Code, Source));
  return true;
}

bool ICCodeCls::Edit(bool noCancel) {
  // The editor works on a shared object; copy back what it saved.
  auto copy = std::make_shared<ICCodeCls>(*this);
  const bool saved = ICCODEEDIT(copy, noCancel);
  // On cancel this object keeps its own values untouched.
  if (saved) *this = *copy;
  return saved;
}

// ---- Look-ups --------------------------------------------------------------------------

bool GETICCODE(const std::string& code, const std::string& source, ICCodeRef& out) {
  const std::string key = CacheKey(code, source);
  Value cached;
  // A hit returns the shared cached object, so changes one caller makes to it are seen by every
  // holder.
  if (CACHEHAS(kCacheBag, key, &cached) && cached.IsObject()) {
    if (auto obj = std::dynamic_pointer_cast<ICCodeCls>(cached.ObjectPtr())) {
      out = obj;
      return true;
    }
  }
  auto obj = std::make_shared<ICCodeCls>();
  // Codes that are not found are not cached, and out is left as it was.
  if (!obj->Load(code, source)) return false;
  CACHESET(kCacheBag, key, Value(ObjectRef(obj)));
  out = obj;
  return true;
}

ICCodeRef ICCODE(const std::string& code, const std::string& source) {
  ICCodeRef out;
  if (GETICCODE(code, source, out)) return out;
  // Never returns null; callers test Error instead.
  out = std::make_shared<ICCodeCls>();
  out->Error = true;
  out->ErrorMsg = "Invalid ICCode " + code;
  return out;
}

// ---- The code list ------------------------------------------------------------------

std::vector<ICCodeListLine> ICCODELISTLINES() {
  Array rows = SQLGETLIST("SELECT Brand,Short,Code,CostLabel,Flags FROM " + Table() +
                          " ORDER BY Brand DESC,Short");
  // The first pass finds column widths so that the second can align every line.
  size_t shortWidth = 0, labelWidth = 0;
  for (const Value& r : rows) {
    if (!r.IsArray() || r.Arr().size() < 5) continue;
    shortWidth = std::max(shortWidth, RTRIM(r.Arr()[1].Text()).size());
    labelWidth = std::max(labelWidth, RTRIM(r.Arr()[3].Text()).size());
  }
  auto padRight = [](std::string s, size_t w) {
    return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
  };
  std::vector<ICCodeListLine> out;
  for (const Value& r : rows) {
    if (!r.IsArray() || r.Arr().size() < 5) continue;
    const Array& a = r.Arr();
    const std::string brand = ALLTRIM(a[0].Text());
    const std::string code = ALLTRIM(a[2].Text());
    // The layout is brand initial, padded short name, code right-aligned to five, padded cost
    // label, then flags, e.g. "V CPS Retail 00123  1.650% PUB".
    std::string line = (brand.empty() ? std::string(" ") : brand.substr(0, 1)) + " " +
                       padRight(RTRIM(a[1].Text()), shortWidth) + " " + PadLeft(code, 5) + " " +
                       padRight(RTRIM(a[3].Text()), labelWidth) + " " + RTRIM(a[4].Text());
    out.push_back({line, code});
  }
  return out;
}

// ---- The import ----------------------------------------------------------------------

std::vector<std::vector<std::string>> ICPARSETABLE(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  // Using <= reads a last line that has no LF. Text ending in LF yields an empty final line, which
  // is then skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    std::vector<std::string> fields;
    std::string field;
    bool any = false;
    for (size_t i = 0; i <= line.size(); ++i) {
      // The end of the line closes the last field, so "a,b," gives three fields, the last one
      // empty. A trailing CR is removed by Printable.
      if (i == line.size() || line[i] == ',' || line[i] == '\t') {
        field = ALLTRIM(Printable(field));
        any = any || !field.empty();
        fields.push_back(field);
        field.clear();
      } else {
        field += line[i];
      }
    }
    // Lines whose fields are all empty are dropped.
    if (any) rows.push_back(std::move(fields));
    start = end + 1;
  }
  return rows;
}

namespace {

// One row of the table: its fields (counted from 1) and its code padded to five digits.
struct ImportRow {
  const std::vector<std::string>& f;
  // Field numbers start at 1; fields past the end of the row read as "".
  std::string Field(size_t n) const { return n <= f.size() ? f[n - 1] : std::string(); }
  // Always padded to five digits, because imported rows are treated as Elavon codes.
  std::string Code() const { return PadLeft(ALLTRIM(Field(3)), 5, '0'); }
  bool Eliminated() const { return UpperAscii(ALLTRIM(Field(4))) == "ELIMINATED"; }
};

// One import: what it was given, the stored codes as the rows before left
// them, and the counts.
struct ImportRun {
  const std::string& brand;
  const Date& effective;
  const std::function<bool(ICCodeRef, bool)>& editor;
  std::map<std::string, ICCodeCls> stored;
  ICImportResult res;

  // A copy of the stored code into c; false when it is not stored.
  bool Load(ICCodeCls& c, const std::string& code) const {
    auto it = stored.find(code);
    if (it == stored.end()) return false;
    c = it->second;
    return true;
  }
  // What a row saved is what a later row of the same code finds.
  void Remember(const ICCodeCls& c) { stored[c.Code] = c; }
  void Error(const ImportRow& r) {
    ++res.errors;
    // An error line reads e.g. "00123 [CPS Retail] Description (1.65% + $0.10)".
    res.errorList += r.Code() + " [" + r.Field(2) + "] " + r.Field(1) + " (" + r.Field(4) +
                     (r.Field(5).empty() ? "" : " + " + r.Field(5)) + ")\r\n";
  }
  // Counts a save as `counter`, or the row as an error.
  void Saved(bool saved, const ICCodeCls& c, int& counter, const ImportRow& r) {
    if (saved) {
      Remember(c);
      ++counter;
    } else {
      Error(r);
    }
  }
};

// The stored codes that the rows name, read together.
std::map<std::string, ICCodeCls> ReadStoredCodes(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, ICCodeCls> stored;
  Array codes;
  // Codes are padded the same way as ImportRow::Code, so the map keys match the lookups.
  for (const auto& f : rows)
    if (f.size() >= 3 && !ALLTRIM(f[2]).empty())
      codes.push_back(Value(PadLeft(ALLTRIM(f[2]), 5, '0')));
  // The IN list is sent in parts of at most 500 codes.
  for (const Array& part : SQLINPARTS(codes, 500))
    for (const Value& v : SQLGETHASHLIST(
             "SELECT * FROM " + Table() + " WHERE Source='Elavon' AND Code IN %1", Value(part))) {
      if (!v.IsMap()) continue;
      ICCodeCls c;
      c.FromRow(*v.MapPtr());
      stored[c.Code] = c;
    }
  return stored;
}

// A number of the table with its unit sign removed.
Decimal TableNumber(std::string s, char strip) {
  // Removes the unit sign before parsing: "1.65%" gives 1.65, which the caller scales to 165 bps;
  // "$0.10" gives 10 cents.
  s.erase(std::remove(s.begin(), s.end(), strip), s.end());
  return Decimal::FromText(ALLTRIM(s));
}

// A row tagged "ELIMINATED": the stored code stops at the effective date.
void EliminateCode(ImportRun& run, const ImportRow& r) {
  const std::string code = r.Code();
  auto c = std::make_shared<ICCodeCls>();
  if (!run.Load(*c, code)) {
    OPERATOR().Message(MsgKind::Stop, kImportCaption,
                       "ERROR - Code " + code + " tagged for elimination is not in database.");
    run.Error(r);
    return;
  }
  // The stopped code stays valid on the effective date and stops from the next day; the row counts
  // as updated.
  c->StopDate = run.effective.Text8();
  c->AddComment("Eliminated eff date: " + run.effective.Display());
  run.Saved(c->Save(), *c, run.res.updated, r);
}

// A stored code: a new description (shown in the editor) and a new cost.
void UpdateCode(ImportRun& run, const ImportRow& r, const ICCodeRef& c, const Decimal& bps,
                const Decimal& cents) {
  // Brands are compared case-insensitively.
  if (UpperAscii(ALLTRIM(c->Brand)) != UpperAscii(ALLTRIM(run.brand))) {
    OPERATOR().Message(MsgKind::Stop, kImportCaption,
                       "ERROR - Card brand mismatch.\r\nIC code " + r.Code() +
                           " will not be updated.");
    run.Error(r);
    return;
  }
  bool openEditor = false, changed = false;
  // Descriptions are compared exactly, so spacing or case changes also open the editor.
  if (c->Descrip != r.Field(1) || c->Short != r.Field(2)) {
    OPERATOR().Message(MsgKind::Info, kImportCaption,
                       "Description has changed, edit the flags as necessary.\r\n\r\nOld: [" +
                           c->Short + "] " + c->Descrip + "\r\nNew: [" + r.Field(2) + "] " +
                           r.Field(1));
    c->AddComment("IC table replace desc [" + c->Short + "]" + c->Descrip);
    c->Descrip = r.Field(1);
    c->Short = r.Field(2);
    openEditor = changed = true;
  }
  // Tested first so that an unchanged cost is not reported as an error, which AddCostEntry's
  // refusal would cause.
  if (!ICSAMECOST(*c, run.effective, bps, cents)) {
    if (!c->AddCostEntry(run.effective, bps, cents)) {
      // The changes made to the copy are discarded, and the stored map keeps the earlier version.
      run.Error(r);
      return;
    }
    changed = true;
  }
  if (!changed) {
    ++run.res.unchanged;
    return;
  }
  // A changed description goes through the editor so the flags can be revised; a cost-only change
  // is saved directly.
  run.Saved(openEditor ? run.editor(c, true) : c->Save(), *c, run.res.updated, r);
}

// A code not stored yet, saved through the editor.
void AddCode(ImportRun& run, const ImportRow& r, const ICCodeRef& c, const Decimal& bps,
             const Decimal& cents) {
  // c is a fresh object, so id is 0 and the editor's save inserts a new row.
  c->ClearError();
  c->Source = "Elavon";
  c->Code = r.Code();
  c->Descrip = r.Field(1);
  c->Short = r.Field(2);
  c->Brand = run.brand;
  c->AddComment("Created from IC table");
  c->AddCostEntry(run.effective, bps, cents);
  run.Saved(run.editor(c, true), *c, run.res.added, r);
}

void ImportOneRow(ImportRun& run, const ImportRow& r) {
  const bool eliminated = r.Eliminated();
  // A row too short to carry what it needs is an error, not a guess.
  if (ALLTRIM(r.Field(3)).empty() || r.f.size() < (eliminated ? 4u : 6u)) {
    run.Error(r);
    return;
  }
  if (eliminated) {
    EliminateCode(run, r);
    return;
  }
  const Decimal bps = TableNumber(r.Field(4), '%') * Decimal(100);
  const Decimal cents = TableNumber(r.Field(6), '$') * Decimal(100);
  auto c = std::make_shared<ICCodeCls>();
  // Finds earlier rows' saves too, so a code repeated in the table is updated rather than added
  // twice.
  if (run.Load(*c, r.Code()))
    UpdateCode(run, r, c, bps, cents);
  else
    AddCode(run, r, c, bps, cents);
}

}  // namespace

ICImportResult ICIMPORTROWS(const std::vector<std::vector<std::string>>& rows,
                            const std::string& brand, const Date& effective,
                            const std::function<bool(ICCodeRef, bool)>& editor) {
  // Each row works on a copy of the stored code.
  ImportRun run{brand, effective, editor, ReadStoredCodes(rows), {}};
  // Rows are applied in table order, and later rows see what earlier ones saved.
  for (const auto& f : rows) ImportOneRow(run, ImportRow{f});
  return run.res;
}

#include "terminals/GatewayTerm.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"

namespace {

// A chain of nested profiles deeper than this is cut and reported as well: a
// stored text must not run the expansion into the stack's limit.
constexpr size_t kMaxProfileDepth = 32;
// A profile may name another many times (no circle, yet doubling at every
// level); an expansion stops adding entries past this many.
constexpr size_t kMaxProfileEntries = 20000;

// Different sequences of profile references whose layers are kept.
constexpr size_t kMaxLayers = 1024;

constexpr const char* kMarkerBag = "GATEWAY";
constexpr const char* kMarkerTag = "CACHES";

std::string Key(std::string_view s) { return UpperAscii(ALLTRIM(s)); }

// The text without its leading and trailing blanks (ALLTRIM's rule), as a
// view of the same characters.
std::string_view SpaceTrimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string_view Trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (!s.empty() && !blank(s.front()) && !blank(s.back())) return s;  // a tag as written
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Texts of one size alike but for the case of ASCII letters.
bool SameAsciiChars(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The size first, here: most tags compared differ in it.
inline bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameAsciiChars(a, b);
}

struct ProfileRow {
  std::vector<std::pair<std::string, std::string>> entries;  // tag as written, value
};

// What the profiles a terminal names add to its own settings, independent of
// the terminal: the profile entries applied in order to an empty record
// (overrides replace, defaults fill a tag still missing, requirements add
// nothing). Each tag once, at its first place, with its last value; whether
// an override set it decides if it also replaces the terminal's own value. A
// READY entry holds "Y" already: appended, it is the first READY of the
// record; met by an own READY, that one becomes "Y" in any case.
struct ProfileLayer {
  std::vector<TagValue::Entry> entries;
  std::vector<char> override;  // per entry
  bool ready = false;          // an entry is READY
  std::vector<std::string> cycles;
  // The references reach the entry cap together: the capped list depends on
  // the order of all of them, so such a terminal is expanded as one list.
  bool capped = false;
};

struct Caches {
  std::unordered_map<std::string, TerminalRef> terminals;
  bool isoLoaded = false;
  std::vector<GatewayIso> isos;
  bool profilesLoaded = false;
  std::unordered_map<std::string, ProfileRow> profiles;  // by upper-case name
  // Each profile expanded once for every terminal that names it, by the name
  // as written (the entries carry that spelling).
  std::unordered_map<std::string, GatewayExpansion> expanded;
  // The profile part of the effective settings, worked out once for each
  // sequence of references a terminal's own settings make (see ProfileLayer).
  std::unordered_map<std::string, ProfileLayer> layers;
  ProfileLayer scratchLayer;  // one past kMaxLayers, valid until the next
  std::string stamp;  // "GW Cache Stamp" they were built under
  bool stampKnown = false;
  // The process cache's generation when CheckFresh last found both its
  // marker and the stamp there (0: look again).
  unsigned long long freshAt = 0;

  void Drop() {
    terminals.clear();
    isoLoaded = false;
    isos.clear();
    profilesLoaded = false;
    profiles.clear();
    expanded.clear();
    layers.clear();
    scratchLayer = ProfileLayer();
  }
};

Caches& C() {
  static Caches c;
  return c;
}

// Drops the caches when the process cache was cleared or flushed since they
// were built, or when another workstation has saved a terminal or profile
// (its stamp dropped from the settings bag by the partial flush and changed).
void CheckFresh() {
  Caches& c = C();
  // Nothing has left the process cache since both were found: they are
  // still there (a terminal's expansion asks this for every terminal).
  if (c.freshAt != 0 && c.freshAt == CACHEGENERATION()) return;
  c.freshAt = 0;
  if (!CACHEHAS(kMarkerBag, kMarkerTag)) {
    c.Drop();
    c.stampKnown = false;
    CACHESET(kMarkerBag, kMarkerTag, Value(true));
  }
  if (!c.stampKnown || !CACHEHAS("Settings", GATEWAYCACHESTAMP)) {
    std::string stamp = SETTLOAD(GATEWAYCACHESTAMP, Value("")).Text();
    if (c.stampKnown && stamp != c.stamp) c.Drop();
    c.stamp = stamp;
    c.stampKnown = true;
  }
  if (CACHEHAS(kMarkerBag, kMarkerTag) && CACHEHAS("Settings", GATEWAYCACHESTAMP))
    c.freshAt = CACHEGENERATION();
}

// A column of the row as text; NULL (a TEXT column another program left
// unset) is empty, as the bulk load reads it, never the text "NIL".
std::string Col(const MapRef& row, std::string_view name) {
  if (!row) return std::string();
  const Value v = row->Get(name);
  return v.IsNil() ? std::string() : XTOC(v);
}

// The columns of TermInfo as this module reads them; date-times as the
// server's text.
constexpr const char* kTermColumns =
    "TerminalID, MerchantName, Active, ISO, ReportingTypes, ReportingMerchID, ReportingDb, "
    "PassThru, OverrideTermID, PTLastBatch, Handler, HandlerData, Password, LastTran, CV, MV, CL, "
    "ML, TL, CAST(Created AS CHAR) AS Created, CreatedBy, CAST(Modified AS CHAR) AS Modified, "
    "ModifiedBy, Settings";

// The column names of kTermColumns, in its order.
constexpr const char* kTermNames[] = {
    "TerminalID", "MerchantName", "Active",   "ISO",      "ReportingTypes", "ReportingMerchID",
    "ReportingDb", "PassThru",    "OverrideTermID", "PTLastBatch", "Handler", "HandlerData",
    "Password",   "LastTran",     "CV",       "MV",       "CL",             "ML",
    "TL",         "Created",      "CreatedBy", "Modified", "ModifiedBy",    "Settings"};

// A flag column as the server sends it ("1") or as a read value writes it
// ("T", ".T.", a number).
bool FlagText(std::string_view v) {
  std::string_view t = SpaceTrimmed(v);
  if (!t.empty() && t.front() == '.') t.remove_prefix(1);
  if (t.empty()) return false;
  const char c = t.front();
  return (c >= '1' && c <= '9') || c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// A terminal's own settings as TagValue reads them, for the bulk load. The
// common text (TAG=value entries joined by single "&", no brackets, each tag
// once) is split here straight into the record; anything else (escapes,
// groups, a leading quote, "?" or "&", a tag given twice) goes to the
// record's own reader.
TagValue ReadOwnSettings(std::string_view text) {
  if (text.empty()) return TagValue();
  const char c0 = text.front();
  if (c0 == '"' || c0 == '?' || c0 == '&') return TagValue(text);
  struct Piece {
    std::string_view tag;
    size_t valueAt, valueEnd;
  };
  constexpr size_t kMax = 32;
  Piece pieces[kMax];
  size_t n = 0;
  const char* d = text.data();
  const size_t size = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t begin = 0, eq = std::string_view::npos;
  for (size_t i = 0; i <= size; ++i) {
    const char c = i < size ? d[i] : '&';
    if (c == '=') {
      if (eq == std::string_view::npos) eq = i;
    } else if (c == '[' || c == ']') {
      return TagValue(text);
    } else if (c == '&') {
      if (i + 1 < size && d[i + 1] == '&') return TagValue(text);
      // The tag trimmed as the record trims it; an entry without one is dropped.
      size_t tb = begin, te = eq == std::string_view::npos ? i : eq;
      while (tb < te && blank(d[tb])) ++tb;
      while (te > tb && blank(d[te - 1])) --te;
      if (te > tb) {
        const std::string_view tag(d + tb, te - tb);
        if (n == kMax) return TagValue(text);
        for (size_t k = 0; k < n; ++k)
          if (SameAscii(pieces[k].tag, tag)) return TagValue(text);  // replaced in place there
        pieces[n++] = {tag, eq == std::string_view::npos ? i : eq + 1, i};
      }
      begin = i + 1;
      eq = std::string_view::npos;
    }
  }
  TagValue tv;
  tv.Reserve(n);
  for (size_t k = 0; k < n; ++k)
    tv.AppendNew(std::string(pieces[k].tag),
                 std::string(d + pieces[k].valueAt, pieces[k].valueEnd - pieces[k].valueAt));
  return tv;
}

// The numbers of a column read in bulk: rows mostly repeat the row before
// (zeros), and the same text reads as the same number.
struct NumberColumn {
  std::string text;
  Decimal value;
  bool read = false;
  const Decimal& Of(std::string_view s) {
    if (!read || s != text) {
      value = Decimal::FromText(s);
      text.assign(s);
      read = true;
    }
    return value;
  }
};

// Fills the members from the columns of kTermColumns; `get(i)` gives the
// text of column i ("" for NULL). A bulk read gives the five number columns'
// memories and reads the settings the quick way (ReadOwnSettings).
template <class Get>
void FromFields(TerminalInfo& t, Get get, NumberColumn* bulk = nullptr) {
  // The record's texts start empty: most columns are appended, empty ones
  // left alone.
  auto trimmed = [&get](std::string& into, int i) {
    const auto raw = get(i);  // a view, or the text itself from a row map
    const std::string_view v = SpaceTrimmed(raw);
    if (!into.empty())
      into.assign(v);
    else if (!v.empty())
      into.append(v);
  };
  trimmed(t.TerminalID, 0);
  trimmed(t.MerchName, 1);
  t.Active = FlagText(get(2));
  trimmed(t.ISO, 3);
  trimmed(t.RepTypes, 4);
  trimmed(t.RepMerchID, 5);
  trimmed(t.RepDb, 6);
  t.PassThru = FlagText(get(7));
  trimmed(t.OverrideTID, 8);
  t.PTLastBatch = std::string(get(9));  // as stored: two blanks mean "all"
  trimmed(t.Handler, 10);
  trimmed(t.HandlerData, 11);
  trimmed(t.AutoSettle, 12);
  trimmed(t.LastSettle, 13);
  Decimal* numbers[] = {&t.CV, &t.MV, &t.CL, &t.ML, &t.TL};
  for (int i = 0; i < 5; ++i)
    *numbers[i] = bulk ? bulk[i].Of(get(14 + i)) : Decimal::FromText(get(14 + i));
  trimmed(t.CreatedOn, 19);
  trimmed(t.CreatedBy, 20);
  trimmed(t.LastModOn, 21);
  trimmed(t.LastModBy, 22);
  t.Settings = bulk ? ReadOwnSettings(get(23)) : TagValue(get(23));
  if (!t.FullSettings.Empty()) t.FullSettings = TagValue();
}

// Rows of a bulk read copied out of the client library's buffer a block at
// a time and made into terminals by `make` on a thread of its own, so that
// the read never waits for the making (the server would wait with it); once
// the read is done, the calling thread makes the blocks still waiting too.
// `make` touches neither the database nor the caches and is given each
// block's own memory of number columns; the terminals come out in the order
// of the rows. Small reads are made here, with no thread.
template <class Maker>
class TerminalsFromRows {
 public:
  explicit TerminalsFromRows(Maker make) : make_(std::move(make)) {}
  TerminalsFromRows(const TerminalsFromRows&) = delete;
  TerminalsFromRows& operator=(const TerminalsFromRows&) = delete;
  ~TerminalsFromRows() { Join(); }

  void Add(const TMySQLRowView& r) {
    if (r.count != kFields) return;
    // The client library hands a row's values out of one packet, one after
    // the other with a few bytes between them: the stretch from the first
    // to the end of the last is copied at once. Values further apart than
    // that are copied one by one.
    const std::less<const char*> before;
    const char* first = nullptr;
    const char* end = nullptr;
    size_t total = 0;
    for (size_t i = 0; i < kFields; ++i) {
      const char* v = r.values[i];
      if (!v) continue;
      if (!first || before(v, first)) first = v;
      if (!end || before(end, v + r.lengths[i])) end = v + r.lengths[i];
      total += r.lengths[i];
    }
    const size_t at = block_.bytes.size();
    const size_t base = block_.fields.size();
    block_.fields.resize(base + kFields);
    auto* f = block_.fields.data() + base;
    if (first && static_cast<size_t>(end - first) <= total + kGapPerValue * kFields) {
      block_.bytes.append(first, static_cast<size_t>(end - first));
      for (size_t i = 0; i < kFields; ++i)
        f[i] = r.values[i] ? std::pair(at + static_cast<size_t>(r.values[i] - first), r.lengths[i])
                           : std::pair(at, size_t(0));
    } else {
      for (size_t i = 0; i < kFields; ++i) {
        const std::string_view v = r.Text(i);
        f[i] = {block_.bytes.size(), v.size()};
        block_.bytes.append(v);
      }
    }
    if (++block_.rows == kRows) Hand();
  }

  // The terminals of every row added; what `make` threw is thrown here.
  std::vector<TerminalRef> Finish() {
    if (!worker_.joinable()) {
      std::vector<TerminalRef> out;
      MakeAll(block_, out);
      return out;
    }
    if (block_.rows) Hand();
    while (MakeNext()) {
    }
    Join();
    if (error_) std::rethrow_exception(error_);
    std::vector<TerminalRef> out;
    out.reserve(rows_);
    for (auto& [seq, made] : made_)
      out.insert(out.end(), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
    return out;
  }

 private:
  static constexpr size_t kFields = std::size(kTermNames), kRows = 512;
  // A value's length is written before it in at most 9 bytes.
  static constexpr size_t kGapPerValue = 9;
  struct Block {
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> fields;  // offset, length
    size_t rows = 0;
    size_t seq = 0;
  };

  void MakeAll(const Block& b, std::vector<TerminalRef>& out) {
    NumberColumn numbers[5];
    out.reserve(out.size() + b.rows);
    for (size_t row = 0; row < b.rows; ++row) {
      const auto* f = b.fields.data() + row * kFields;
      out.push_back(make_(
          [&](int i) { return std::string_view(b.bytes).substr(f[i].first, f[i].second); },
          numbers));
    }
  }
  void Hand() {
    block_.seq = handed_++;
    rows_ += block_.rows;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(block_));
      block_ = Block();
      if (!spare_.empty()) {
        block_ = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    block_.bytes.clear();
    block_.fields.clear();
    block_.rows = 0;
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    ready_.notify_one();
  }
  // Makes the first block waiting, if any; false when none was.
  bool MakeNext() {
    Block b;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return false;
      b = std::move(queue_.front());
      queue_.pop_front();
    }
    std::vector<TerminalRef> made;
    std::exception_ptr error;
    try {
      MakeAll(b, made);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (error && !error_) error_ = error;
    made_.emplace(b.seq, std::move(made));
    spare_.push_back(std::move(b));
    return true;
  }
  void Work() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
      }
      MakeNext();
    }
  }
  void Join() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    worker_.join();
  }

  Maker make_;
  Block block_;  // the block being filled (the reading thread's)
  size_t handed_ = 0, rows_ = 0;
  std::mutex mutex_;  // guards what follows
  std::condition_variable ready_;
  std::deque<Block> queue_;
  std::vector<Block> spare_;
  std::map<size_t, std::vector<TerminalRef>> made_;  // by block
  std::exception_ptr error_;
  bool closed_ = false;
  std::thread worker_;
};

void FromRow(TerminalInfo& t, const MapRef& r) {
  FromFields(t, [&r](int i) { return Col(r, kTermNames[i]); });
}

// The numeric value of a text as the old VAL() read it: leading blanks, then
// digits up to the first other character.
long LeadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long n = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    if (n < 100000000) n = n * 10 + (s[i] - '0');
  }
  return n;
}

using ProfileMap = std::unordered_map<std::string, ProfileRow>;

ProfileRow ReadProfile(const std::string& data) {
  ProfileRow p;
  TagValue tv = GATEWAYPROFILEDATA(data);
  for (const auto& e : tv.Entries()) {
    if (e.isGroup) continue;
    p.entries.emplace_back(e.tag, e.text);
  }
  return p;
}

void LoadProfiles() {
  Caches& c = C();
  if (c.profilesLoaded) return;
  c.profiles.clear();
  Array rows = SQLGETLIST("SELECT Name, Data FROM gateway.placeholders ORDER BY id");
  for (const Value& row : rows) {
    if (!row.IsArray() || row.Arr().size() < 2) continue;
    std::string name = Key(XTOC(row.Arr()[0]));
    if (name.empty() || c.profiles.count(name)) continue;  // the first row of a name counts
    c.profiles.emplace(std::move(name), ReadProfile(XTOC(row.Arr()[1])));
  }
  c.profilesLoaded = true;
}

void Expand(GatewayExpansion& into, const std::string& name, std::vector<std::string>& path,
            const ProfileMap& profiles) {
  const std::string key = Key(name);
  for (const std::string& p : path) {
    if (Key(p) == key) {
      std::string chain;
      for (const std::string& q : path) chain += q + " > ";
      into.cycles.push_back(chain + name);
      return;
    }
  }
  if (path.size() >= kMaxProfileDepth) {
    into.cycles.push_back("nesting deeper than " + std::to_string(kMaxProfileDepth) + " at " +
                          name);
    return;
  }
  auto it = profiles.find(key);
  if (it == profiles.end()) return;
  path.push_back(ALLTRIM(name));
  for (const auto& [tag, value] : it->second.entries) {
    if (into.entries.size() >= kMaxProfileEntries) break;
    if (!tag.empty() && tag.front() == '#') {
      Expand(into, tag, path, profiles);
    } else {
      into.entries.push_back({tag, value, path.back()});
    }
  }
  path.pop_back();
}

// Tags whose values are never listed: the base tag (after "#P:" and a leading
// "!" or "?") names a secret.
bool SecretTag(std::string_view tag) {
  size_t colon = tag.rfind(':');
  std::string_view base = colon == std::string_view::npos ? tag : tag.substr(colon + 1);
  while (!base.empty() && (base.front() == '!' || base.front() == '?')) base.remove_prefix(1);
  return SQLISSENSITIVENAME(base) || UpperAscii(ALLTRIM(base)) == "PIN";
}

std::string Masked(const std::string& tag, const std::string& value) {
  return SecretTag(tag) && !value.empty() ? std::string("********") : value;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) == 0x80 ? 0 : 1;
  return n;
}

std::string Today8() { return DTNOW().substr(0, 8); }

bool DatabaseExists(const std::string& db) {
  if (db.empty()) return false;
  for (const std::string& name : OSERVER->ListDBs()) {
    if (STRSAMEC(name, db)) return true;
  }
  return false;
}

}  // namespace

// ---- Profiles ----

TagValue GATEWAYPROFILEDATA(const std::string& data) {
  std::string_view t = data;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  // The record reader drops a leading "?" (a URL query mark) and then one
  // leading "&": giving it the "&" first keeps a first requirement whole.
  if (!t.empty() && t.front() == '?') return TagValue("&" + std::string(t));
  return TagValue(t);
}

void GATEWAYEXPANDPROFILE(GatewayExpansion& into, const std::string& name) {
  CheckFresh();
  LoadProfiles();
  std::vector<std::string> path;
  Expand(into, name, path, C().profiles);
}

GatewayProfileList& ADDPLACEHOLDER(GatewayProfileList& list, const std::string& name) {
  GatewayExpansion e;
  e.entries = std::move(list);
  GATEWAYEXPANDPROFILE(e, name);
  list = std::move(e.entries);
  return list;
}

// ---- TerminalInfo ----

TerminalInfo::TerminalInfo(const Value& tid) {
  if (tid.IsText()) Load(tid.Text());
}

void TerminalInfo::Load(const std::string& tid) {
  *this = TerminalInfo();
  TerminalID = tid;
  MapRef row = SQLGETHASH(std::string("SELECT ") + kTermColumns +
                              " FROM gateway.TermInfo WHERE TerminalID=%1",
                          tid);
  if (!row || row->Empty()) {
    Error = true;
    ErrorText = "INVALID TERMID";
    return;
  }
  FromRow(*this, row);
  fromRow_ = true;
  stored_ = ColumnLiterals();
  LastTran = ALLTRIM(NOTNIL(SQLGETVALUE(
      "SELECT CAST(MAX(DateTime) AS CHAR) FROM gateway.GatewayLog WHERE TermID=%1", Value(""),
      tid)));
}

namespace {

// The effective settings: own entries (profile references expanded in
// order), then the profile entries: overrides replace, requirements change
// nothing, defaults fill what is still missing; READY=Y marks it built.
// `expansion(name)` gives one profile expanded on its own; `expand` expands
// one into a shared list, for the rare chains so long that the entry cap
// depends on what came before.
using OneExpansion = std::function<const GatewayExpansion&(const std::string&)>;
using IntoExpansion = std::function<void(GatewayExpansion&, const std::string&)>;

// The rule of a profile's entries, for every place that lays them over a
// terminal's: requirements ("?tag") are only reported, "!tag" sets the tag
// whether it is there or not (`force`), a plain tag is added only when absent.
template <typename Apply>
void ApplyProfileEntries(const GatewayExpansion& part, Apply&& apply) {
  for (const auto& p : part.entries) {
    if (p.tag.empty() || p.tag.front() == '?') continue;
    if (p.tag.front() == '!') {
      const std::string_view t = Trimmed(std::string_view(p.tag).substr(1));
      if (!t.empty()) apply(t, p.value, true);
    } else {
      apply(std::string_view(p.tag), p.value, false);
    }
  }
}

TagValue Effective(const TagValue& own, const OneExpansion& expansion,
                   const IntoExpansion& expand, std::vector<std::string>* cycles) {
  std::vector<const GatewayExpansion*> parts;
  size_t total = 0;
  TagValue full;
  full.Reserve(own.Size() + 16);
  // Entries are added without the record's own search, which trims and
  // compares every tag each time; a record holds a few dozen at most.
  auto at = [&full](std::string_view tag) -> int {
    const auto& entries = full.Entries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (SameAscii(entries[i].tag, tag)) return static_cast<int>(i);
    return -1;
  };
  for (const auto& e : own.Entries()) {
    if (!e.tag.empty() && e.tag.front() == '#') {
      parts.push_back(&expansion(e.tag));
      total += parts.back()->entries.size();
    } else if (e.isGroup) {
      full.AppendNew(e.tag, e.group);
    } else {
      full.AppendNew(e.tag, e.text);
    }
  }
  GatewayExpansion joined;
  if (total >= kMaxProfileEntries) {
    for (const auto& e : own.Entries())
      if (!e.tag.empty() && e.tag.front() == '#') expand(joined, e.tag);
    parts.assign(1, &joined);
  }
  for (const GatewayExpansion* part : parts) {
    ApplyProfileEntries(*part, [&](std::string_view tag, const std::string& value, bool force) {
      if (at(tag) < 0)
        full.AppendNew(std::string(tag), value);
      else if (force)
        full.SetValue(tag, Value(value));
    });
  }
  full.SetValue("READY", Value("Y"));
  if (cycles) {
    cycles->clear();
    for (const GatewayExpansion* part : parts)
      cycles->insert(cycles->end(), part->cycles.begin(), part->cycles.end());
  }
  return full;
}

// One profile expanded on its own, from the process's cache.
const GatewayExpansion& CachedExpansion(const std::string& name) {
  Caches& c = C();
  auto it = c.expanded.find(name);
  if (it != c.expanded.end()) return it->second;
  GatewayExpansion e;
  std::vector<std::string> path;
  Expand(e, name, path, c.profiles);
  e.entries.shrink_to_fit();
  return c.expanded.emplace(name, std::move(e)).first->second;
}

// The entry of a tag in a layer being built or read; -1 when absent.
int LayerAt(const std::vector<TagValue::Entry>& entries, std::string_view tag) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (SameAscii(entries[i].tag, tag)) return static_cast<int>(i);
  return -1;
}

// The layer of the profiles named by `own`, in order (each expanded from the
// process's cache). Mirrors Effective's rules for the profile entries, which
// only ever meet the terminal's own tags through those rules (Overlay).
ProfileLayer BuildLayer(const TagValue& own) {
  ProfileLayer layer;
  std::vector<const GatewayExpansion*> parts;
  size_t total = 0;
  for (const auto& e : own.Entries()) {
    if (e.tag.empty() || e.tag.front() != '#') continue;
    parts.push_back(&CachedExpansion(e.tag));
    total += parts.back()->entries.size();
  }
  if (total >= kMaxProfileEntries) {
    layer.capped = true;
    return layer;
  }
  auto& entries = layer.entries;
  entries.reserve(total);
  layer.override.reserve(total);
  for (const GatewayExpansion* part : parts) {
    ApplyProfileEntries(*part, [&](std::string_view tag, const std::string& value, bool force) {
      const int i = LayerAt(entries, tag);
      if (i < 0) {
        entries.push_back(TagValue::Entry{std::string(tag), value, false, {}});
        layer.override.push_back(force);
      } else if (force) {
        entries[static_cast<size_t>(i)].text = value;
        layer.override[static_cast<size_t>(i)] = true;
      }
    });
    layer.cycles.insert(layer.cycles.end(), part->cycles.begin(), part->cycles.end());
  }
  for (auto& e : entries) {
    if (!SameAscii(e.tag, "READY")) continue;
    e.text = "Y";
    layer.ready = true;
  }
  entries.shrink_to_fit();
  return layer;
}

// The layer for the references of `own`, from the process's cache: terminals
// naming the same profiles in the same order share one.
const ProfileLayer& CachedLayer(const TagValue& own) {
  // One buffer for every look-up: a key seldom fits a text's own room.
  thread_local std::string key;
  key.clear();
  for (const auto& e : own.Entries()) {
    if (e.tag.empty() || e.tag.front() != '#') continue;
    const uint32_t size = static_cast<uint32_t>(e.tag.size());  // then the tag: no separator
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key += e.tag;
  }
  Caches& c = C();
  auto it = c.layers.find(key);
  if (it != c.layers.end()) return it->second;
  // Past this many different sequences each further one is worked out for
  // its terminal alone, so that odd data cannot grow the cache without end.
  if (c.layers.size() >= kMaxLayers) {
    c.scratchLayer = BuildLayer(own);
    return c.scratchLayer;
  }
  return c.layers.emplace(key, BuildLayer(own)).first->second;
}

// Effective over a layer: the own entries in order (references left out), an
// own tag taking the value of the layer's override of it, then the layer's
// tags the terminal does not set, then READY=Y (in place when present). The
// same record Effective builds entry by entry.
TagValue Overlay(const TagValue& own, const ProfileLayer& layer) {
  const std::vector<TagValue::Entry>& entries = layer.entries;
  TagValue full;
  full.Reserve(own.Size() + entries.size() + 1);
  // Layer entries an own tag has met; small layers keep the marks on the stack.
  constexpr size_t kInline = 64;
  unsigned char inlineMet[kInline];
  std::vector<unsigned char> heapMet;
  unsigned char* met = inlineMet;
  if (entries.size() > kInline) {
    heapMet.assign(entries.size(), 0);
    met = heapMet.data();
  } else {
    std::fill(inlineMet, inlineMet + entries.size(), 0);
  }
  bool anyMet = false;
  bool ready = false;
  for (const auto& e : own.Entries()) {
    if (!e.tag.empty() && e.tag.front() == '#') continue;
    // Only the first entry of a tag is ever searched for (and set).
    const int i = LayerAt(entries, e.tag);
    const bool first = i >= 0 && !met[i];
    if (first) {
      met[i] = 1;
      anyMet = true;
    }
    if (!ready && SameAscii(e.tag, "READY")) {
      ready = true;
      full.AppendNew(e.tag, std::string("Y"));
    } else if (first && layer.override[static_cast<size_t>(i)]) {
      full.AppendNew(e.tag, entries[static_cast<size_t>(i)].text);
    } else {
      full.AppendNew(e);
    }
  }
  // The entries no own tag met, a run at a time.
  const TagValue::Entry* base = entries.data();
  size_t run = 0;
  if (anyMet) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!met[i]) continue;
      full.AppendNew(base + run, base + i);
      run = i + 1;
    }
  }
  full.AppendNew(base + run, base + entries.size());
  // A layer's READY not met stands as the record's first; met, an own one was.
  static const TagValue::Entry kReady{"READY", "Y", false, {}};
  if (!ready && !layer.ready) full.AppendNew(kReady);
  return full;
}

}  // namespace

TagValue GATEWAYEXPANDSETTINGS(const TagValue& own,
                               const std::vector<std::pair<std::string, std::string>>& profiles,
                               std::vector<std::string>* cycles) {
  ProfileMap map;
  for (const auto& [name, data] : profiles) {
    std::string k = Key(name);
    if (!k.empty() && !map.count(k)) map.emplace(k, ReadProfile(data));
  }
  std::unordered_map<std::string, GatewayExpansion> done;
  auto into = [&map](GatewayExpansion& ex, const std::string& name) {
    std::vector<std::string> path;
    Expand(ex, name, path, map);
  };
  return Effective(
      own,
      [&](const std::string& name) -> const GatewayExpansion& {
        auto it = done.find(name);
        if (it == done.end()) {
          it = done.emplace(name, GatewayExpansion()).first;
          into(it->second, name);
        }
        return it->second;
      },
      into, cycles);
}

void TerminalInfo::BuildFullSettings() {
  CheckFresh();
  LoadProfiles();
  const ProfileLayer& layer = CachedLayer(Settings);
  if (layer.capped) {
    FullSettings = Effective(Settings, CachedExpansion, GATEWAYEXPANDPROFILE, &cycles_);
    return;
  }
  FullSettings = Overlay(Settings, layer);
  cycles_ = layer.cycles;
}

namespace {

// The entry TagValue's look-up finds (the first of the tag, trimmed, compared
// without case), for the two questions GetSetting asks of the expanded
// record every time: without a value made of the default each time.
const TagValue::Entry* EntryOf(const TagValue& record, std::string_view tag) {
  const std::string_view t = Trimmed(tag);
  for (const TagValue::Entry& e : record.Entries())
    if (SameAscii(e.tag, t)) return &e;
  return nullptr;
}

// TagValue::IsFlagSet(tag) with no default.
bool FlagSet(const TagValue& record, std::string_view tag) {
  const TagValue::Entry* e = EntryOf(record, tag);
  if (!e || e->isGroup) return false;
  if (e->text.empty()) return true;
  const char c = e->text.front();
  return c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

}  // namespace

std::string TerminalInfo::GetSetting(const std::string& tag, const std::string& def, bool raw) {
  if (raw) return Settings.GetValue(tag, Value(def));
  if (Error) return def;
  if (!FlagSet(FullSettings, "READY")) BuildFullSettings();
  // TagValue::GetValue with a text default.
  const TagValue::Entry* e = EntryOf(FullSettings, tag);
  if (!e) return def;
  return e->isGroup ? std::string("GROUP") : e->text;
}

bool TerminalInfo::IsTestOnly() const {
  return UpperAscii(ALLTRIM(Handler)) == "TESTHOST" || Settings.IsFlagSet("TESTHOST");
}

bool TerminalInfo::ValidateMID() {
  if (RepDb.empty() && RepMerchID.empty()) return true;
  RepMerchID = ALPHANUMONLY(RepMerchID);
  if (RepMerchID.size() != 8) return false;
  // Read the status in its own database each time: a cached merchant object
  // may be stale or belong to another company.
  std::string status = GATEWAYMERCHSTATUS(RepDb, RepMerchID);
  return status == "A" || status == "C" || status == "N";
}

std::string TerminalInfo::DetailedSettings() const {
  struct Line {
    std::string tag, value;
  };
  // The working copy, with each entry's effective value kept apart from the
  // text shown, so that annotations never make a setting look present.
  std::vector<Line> lines;
  std::unordered_map<std::string, size_t> index;  // upper tag -> line
  std::unordered_map<std::string, std::string> effective;
  auto find = [&](const std::string& tag) -> Line* {
    auto it = index.find(Key(tag));
    return it == index.end() ? nullptr : &lines[it->second];
  };
  auto add = [&](const std::string& tag, const std::string& value) {
    if (Line* l = find(tag)) {
      l->value = value;
      return;
    }
    index[Key(tag)] = lines.size();
    lines.push_back({tag, value});
  };

  GatewayExpansion ex;
  TagValue copy(Settings.GetTVString());
  for (const auto& e : copy.Entries()) {
    std::string v = e.isGroup ? std::string("GROUP") : e.text;
    add(e.tag, Masked(e.tag, v));
    if (!e.tag.empty() && e.tag.front() == '#') {
      GATEWAYEXPANDPROFILE(ex, e.tag);
    } else {
      effective[Key(e.tag)] = v;
    }
  }
  for (const auto& p : ex.entries) {
    if (p.tag.empty()) continue;
    const std::string& P = p.profile;
    if (p.tag.front() == '!') {
      std::string t = p.tag.substr(1);
      if (find(t)) add(t, "[overriden by " + P + "]");
      add(P + ":" + p.tag, Masked(p.tag, p.value));
      if (find(t)) effective[Key(t)] = p.value;
    } else if (p.tag.front() == '?') {
      auto it = effective.find(Key(p.tag.substr(1)));
      if (it == effective.end() || it->second.empty()) {
        add(P + ":" + p.tag, "ERROR - missing this setting in profile");
      }
    } else if (find(p.tag)) {
      add(P + ":" + p.tag, Masked(p.tag, p.value) + " [Skipped - already defined]");
    } else {
      add(p.tag, Masked(p.tag, p.value) + " [added by " + P + "]");
      effective[Key(p.tag)] = p.value;
    }
  }
  for (const std::string& c : ex.cycles) {
    add("ERROR", "profile includes itself: " + c);
  }

  size_t width = 0;
  for (const Line& l : lines) width = std::max(width, CharCount(l.tag));
  std::string out;
  for (const Line& l : lines) {
    out += "\r\n  " + l.tag;
    out.append(width + 1 - CharCount(l.tag), ' ');
    out += SCRUBSTRING(l.value);
  }
  return out;
}

namespace {

// The columns Save writes from the members (besides the four date and user
// columns), in the order of ColumnLiterals.
constexpr const char* kSaveColumns[] = {
    "TerminalID", "MerchantName",   "ISO",     "ReportingTypes", "ReportingMerchID",
    "ReportingDb", "PassThru",      "PTLastBatch", "OverrideTermID", "Handler",
    "HandlerData", "Settings",      "Active",  "Password",       "LastTran",
    "CV",          "MV",            "CL",      "ML",             "TL"};

}  // namespace

std::vector<std::string> TerminalInfo::ColumnLiterals() const {
  const std::string ptLast = LeadingNumber(PTLastBatch) == 0 ? std::string("  ") : PTLastBatch;
  const Value values[] = {Value(TerminalID),  Value(MerchName),  Value(ISO),
                          Value(RepTypes),    Value(RepMerchID), Value(RepDb),
                          Value(PassThru ? 1 : 0), Value(ptLast), Value(OverrideTID),
                          Value(Handler),     Value(HandlerData), Value(Settings.GetTVString()),
                          Value(Active ? 1 : 0), Value(AutoSettle), Value(LastSettle),
                          Value(CV),          Value(MV),         Value(CL),
                          Value(ML),          Value(TL)};
  static_assert(std::size(values) == std::size(kSaveColumns));
  std::vector<std::string> out;
  out.reserve(std::size(values));
  for (const Value& v : values) out.push_back(SQLWRAP(v));
  return out;
}

bool TerminalInfo::Save() {
  const std::string now = SQLWRAP(Value(DTTOSQL(DTNOW())));
  const std::string user = SQLWRAP(Value(CUSER));
  const std::vector<std::string> literals = ColumnLiterals();
  std::string columns, values;
  for (size_t i = 0; i < literals.size(); ++i) {
    columns += std::string(kSaveColumns[i]) + ", ";
    values += literals[i] + ", ";
  }
  std::string stmt = "INSERT INTO gateway.TermInfo (" + columns +
                     "Modified, ModifiedBy, Created, CreatedBy) VALUES (" + values + now + ", " +
                     user + ", " + now + ", " + user + ")";
  if (fromRow_) {
    // The row was there: what this record changed, and the modification. A
    // row removed meanwhile is written anew.
    stmt += " ON DUPLICATE KEY UPDATE ";
    for (size_t i = 1; i < literals.size(); ++i) {
      if (stored_.size() == literals.size() && stored_[i] == literals[i]) continue;
      stmt += std::string(kSaveColumns[i]) + "=VALUES(" + kSaveColumns[i] + "), ";
    }
    stmt += "Modified=VALUES(Modified), ModifiedBy=VALUES(ModifiedBy)";
  }
  const bool ok = OSERVER->Execute(stmt);
  if (ok) {
    fromRow_ = true;
    stored_ = literals;
  }
  GATEWAYCACHECHANGED();
  return ok;
}

std::string TerminalInfo::TermInfoString() const {
  const std::string nl = "\r\n";
  std::string s = "Terminal ID: " + TerminalID;
  if (Error) return s + nl + "ERROR LOADING TERMINAL DATA" + nl + ErrorText;
  if (!Active) s += "  [DISABLED]";
  s += nl;
  s += "Name: " + MerchName + nl;
  s += "ISO : " + ISO + nl + nl;
  s += "AutoSettle: ";
  if (AutoSettle.empty()) {
    s += "OFF";
  } else if (AutoSettle == Today8()) {
    s += "Tonight";
  } else if (AutoSettle.size() >= 8) {
    s += "Last - " + AutoSettle.substr(4, 2) + "/" + AutoSettle.substr(6, 2) + "/" +
         AutoSettle.substr(2, 2);
  } else {
    s += "Last - " + AutoSettle;
  }
  s += nl;
  s += "Reporting : ";
  s += RepMerchID.empty() ? std::string("OFF") : "ON - " + RepMerchID + " [" + RepDb + "]";
  s += nl;
  s += "Last Tran : " + LastTran + nl + nl;
  if (PassThru) {
    s += "PassThru ON ";
    if (!ALLTRIM(PTLastBatch).empty()) s += "  Last Batch: " + PTLastBatch;
    if (!OverrideTID.empty()) s += "  Override: " + OverrideTID;
    s += nl + nl;
  }
  s += "Credit Handler : " + Handler + nl;
  // Handler data is shown through its listing form so that secrets in it
  // (a host password, a key) stay hidden like the settings'.
  std::string hd;
  TagValue handlerData(HandlerData);
  for (const auto& e : handlerData.Entries()) {
    if (!hd.empty()) hd += nl + "  ";
    hd += e.tag;
    if (e.isGroup) {
      hd += "=GROUP";
    } else if (!e.text.empty()) {
      hd += "=" + Masked(e.tag, e.text);
    }
  }
  s += "  " + hd + nl + nl;
  s += "Settings : " + DetailedSettings() + nl + nl;
  s += "Created   : " + CreatedOn + nl;
  s += "Created By: " + CreatedBy + nl;
  s += "Modified  : " + LastModOn + nl;
  s += "ModifiedBy: " + LastModBy + nl;
  return s;
}

// ---- Caches ----

bool ISTERMINAL(const std::string& tid) {
  CheckFresh();
  Caches& c = C();
  if (c.terminals.count(tid)) return true;
  auto t = std::make_shared<TerminalInfo>(Value(tid));
  if (t->Error) return false;
  c.terminals.emplace(tid, std::move(t));
  return true;
}

TerminalRef TERMINAL(const std::string& tid) {
  if (!ISTERMINAL(tid)) return nullptr;
  return C().terminals[tid];
}

void GATEWAYCACHEDROP() { C().Drop(); }

void GATEWAYCACHECHANGED() {
  Caches& c = C();
  c.Drop();
  // A new stamp tells other workstations (through their cache flush) to drop
  // theirs. Known here already, so this process does not drop twice.
  std::string stamp = DTNOW() + "-" + GETRANDSTRING(8);
  if (SETTSAVE(GATEWAYCACHESTAMP, Value(stamp))) {
    c.stamp = stamp;
    c.stampKnown = true;
  }
  if (CACHEHAS(kMarkerBag, kMarkerTag) && CACHEHAS("Settings", GATEWAYCACHESTAMP))
    c.freshAt = CACHEGENERATION();
}

std::vector<TerminalRef> GATEWAYLOADTERMINALS(const std::string& iso, bool activeOnly) {
  CheckFresh();
  LoadProfiles();
  std::string where = " WHERE 1=1";
  if (!iso.empty()) where += SQLSUBSTITUTE(" AND t.ISO=%1", iso);
  if (activeOnly) where += " AND t.Active=1";
  auto make = [](const auto& field, NumberColumn* numbers) {
    auto t = std::make_shared<TerminalInfo>();
    t->fromRow_ = true;  // no column memory: a save writes every column
    FromFields(*t, field, numbers);
    return t;
  };
  // Streamed from the server into the records: no stored result, no row
  // maps (the callback sends no statement). A read that breaks off gives no
  // terminals, as a failed read always has.
  TerminalsFromRows<decltype(make)> rows(make);
  const bool read = OSERVER->Scan(
      std::string("SELECT ") + kTermColumns + " FROM gateway.TermInfo t" + where +
          " ORDER BY TerminalID",
      [](const TMySQLFieldList&) {}, [&rows](const TMySQLRowView& r) { rows.Add(r); }, true);
  std::vector<TerminalRef> out = rows.Finish();
  if (!read) out.clear();
  if (out.empty()) return out;
  // The newest log time of each TID (by its key: trimmed, upper case), the
  // later row of a key winning; then each goes to the last terminal of its
  // key, as a map of every terminal's key would have placed it.
  // A NULL reads as the row values' text of nil, as it always has.
  auto text = [](const TMySQLRowView& r, size_t i) {
    return r.IsNull(i) ? std::string_view("NIL") : r.Text(i);
  };
  std::unordered_map<std::string, std::string> newest;
  OSERVER->Scan(
      "SELECT g.TermID, CAST(MAX(g.DateTime) AS CHAR) FROM gateway.GatewayLog g JOIN "
      "gateway.TermInfo t ON t.TerminalID=g.TermID" +
          where + " GROUP BY g.TermID",
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& r) {
        if (r.count < 2) return;
        newest[Key(text(r, 0))].assign(SpaceTrimmed(text(r, 1)));
      },
      true);
  std::string key;  // the terminal's key: its TerminalID is trimmed already
  for (size_t i = out.size(); i-- > 0 && !newest.empty();) {
    key.assign(out[i]->TerminalID);
    for (char& ch : key)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    auto it = newest.find(key);
    if (it == newest.end()) continue;
    out[i]->LastTran = std::move(it->second);
    newest.erase(it);
  }
  return out;
}

// ---- Look-ups ----

Array GATEGETARRAY(const std::string& statement) {
  Array out;
  if (SQLUSEGATEWAY()) out = SQLGETLIST(SqlText(statement));
  SQLUSECOMPANY();
  return out;
}

bool GATEWAYHASTID(const std::string& tid) {
  auto q = OSERVER->Query(
      SQLSUBSTITUTE("SELECT COUNT(*) FROM gateway.TermInfo WHERE TerminalID=%1", tid));
  if (q->NetErr() || q->LastRec() < 1) {
    OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE, "Could not access Gateway database");
    return false;
  }
  q->GetRow(1);
  return Decimal::FromText(XTOC(q->FieldGet(1))) > Decimal(0);
}

std::vector<std::string> GATEWAYLOOKUPMID(const std::string& merchId, const std::string& db) {
  std::vector<std::string> out;
  Array rows = SQLGETLIST(
      "SELECT TerminalID FROM gateway.TermInfo WHERE ReportingMerchID=%1 AND ReportingDb=%2 "
      "ORDER BY TerminalID",
      merchId, db.empty() ? CDATABASE : db);
  for (const Value& v : rows) out.push_back(ALLTRIM(XTOC(v)));
  return out;
}

const std::vector<GatewayIso>& GATEWAYISOLIST() {
  CheckFresh();
  Caches& c = C();
  if (!c.isoLoaded) {
    c.isos.clear();
    for (const Value& r :
         SQLGETLIST("SELECT ISO, Name, ReportingDb FROM gateway.ISO ORDER BY Name, ISO")) {
      if (!r.IsArray() || r.Arr().size() < 3) continue;
      c.isos.push_back({ALLTRIM(XTOC(r.Arr()[0])), ALLTRIM(XTOC(r.Arr()[1])),
                        ALLTRIM(XTOC(r.Arr()[2]))});
    }
    // An empty table is not cached: the gateway may not have been reachable.
    c.isoLoaded = !c.isos.empty();
  }
  return c.isos;
}

std::string GWISOFROMDB(const std::string& db) {
  const std::string k = Key(db);
  for (const GatewayIso& i : GATEWAYISOLIST()) {
    if (Key(i.reportingDb) == k) return i.iso;
  }
  return "";
}

std::string GWDBFROMISO(const std::string& iso) {
  const std::string k = Key(iso);
  for (const GatewayIso& i : GATEWAYISOLIST()) {
    if (Key(i.iso) == k) return i.reportingDb;
  }
  return "";
}

Array GWTEXTARRAY(const std::vector<std::string>& texts) {
  Array a;
  for (const auto& s : texts) a.emplace_back(s);
  return a;
}

std::string GATEWAYMERCHSTATUS(const std::string& db, const std::string& merchId) {
  if (!DatabaseExists(db)) return "";
  return ALLTRIM(XTOC(SQLGETVALUE(
      SqlText("SELECT Status FROM " + SQLQUOTEIDENT(db) + ".merchant WHERE MerchID=%1"),
      Value(""), merchId)));
}

bool GATEWAYPICKDATABASE(std::string& db) {
  const auto& isos = GATEWAYISOLIST();
  std::vector<std::string> lines;
  for (const GatewayIso& i : isos) lines.push_back(i.iso + " " + i.name);
  int choice = PICKLIST(lines, "Gateway ISO Database", "Select the reporting database", {}, true,
                        true)
                   .Number()
                   .ToInt64();
  if (choice < 1 || choice > static_cast<int>(isos.size())) return false;
  db = isos[static_cast<size_t>(choice - 1)].reportingDb;
  return true;
}

bool GATEWAYPICKREPORTING(std::string& db, std::string& merchId, std::string& merchName) {
  std::string chosen = db;
  if (!GATEWAYPICKDATABASE(chosen)) return false;
  std::vector<std::string> lines;
  if (DatabaseExists(chosen)) {
    for (const Value& r :
         SQLGETLIST(SqlText("SELECT MerchID, Name FROM " + SQLQUOTEIDENT(chosen) +
                            ".merchant WHERE Status IN ('A','C') ORDER BY MerchID"))) {
      if (!r.IsArray() || r.Arr().size() < 2) continue;
      lines.push_back(XTOC(r.Arr()[0]) + " - " + XTOC(r.Arr()[1]));
    }
  }
  int choice = GETSEL(lines, "Select the Merchant");
  if (choice < 1 || choice > static_cast<int>(lines.size())) return false;
  const std::string& line = lines[static_cast<size_t>(choice - 1)];
  db = chosen;
  merchId = line.substr(0, std::min<size_t>(8, line.size()));
  merchName = line.size() > 10 ? ALLTRIM(line.substr(10)) : std::string();
  return true;
}

#include "data/DataCache.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"

namespace {

std::string Key(const std::string& s) { return UpperAscii(ALLTRIM(s)); }

struct Bag {
  std::string name;
  ValueMap entries{true};
};

// Bags in insertion order with a hash index, so lookups stay O(1) while the
// daily-file load asks for thousands of terminals.
struct Cache {
  std::vector<Bag> bags;
  std::unordered_map<std::string, size_t> index;
  Decimal lastAuditId;
  // Audit ids at or below lastAuditId that were missing when their range was
  // read, with the time they were noticed (see ReadAuditRange).
  std::vector<std::pair<int64_t, std::chrono::steady_clock::time_point>> pendingAudit;
  std::string lastFullFlush;
  CacheDropHook merchantHook;
  CacheDropHook dealerHook;
  unsigned long long generation = 1;  // CACHEGENERATION, never 0

  Bag* Find(const std::string& name) {
    auto it = index.find(name);
    return it == index.end() ? nullptr : &bags[it->second];
  }
  void Reindex() {
    index.clear();
    for (size_t i = 0; i < bags.size(); ++i) index[bags[i].name] = i;
  }
  void Clear() {
    bags.clear();
    index.clear();
    ++generation;
  }
};

Cache& C() {
  static Cache cache;
  return cache;
}

void DropMerchant(const std::string& merchId) {
  if (C().merchantHook) C().merchantHook(merchId);
}

// The newest merchant audit id: 0 for an empty journal, nullopt when the read
// failed (judged by this read alone, not by the connection's flag).
std::optional<Decimal> NewestAuditId() {
  auto q = OSERVER->Query("SELECT id FROM MerchAudit ORDER BY id DESC LIMIT 1");
  if (q->NetErr()) return std::nullopt;
  if (q->LastRec() < 1) return Decimal();
  return q->GetRow(1)->FieldGet(1).Number();
}

// An audit row gets its id when it is inserted but is seen by the other
// workstations only when its transaction commits: a merchant saved in a
// transaction that commits after another workstation's quicker save has an id
// below the newest one already read. The ids missing from a range read are
// therefore asked for again by the following flushes, for a while (an id
// given to a statement that was rolled back never turns up).
constexpr auto kPendingKeep = std::chrono::minutes(60);
constexpr int64_t kPendingMax = 1000;

void DropMerchants(const std::vector<std::string>& merchIds) {
  for (const auto& m : merchIds) {
    CACHEREMOVE("*", m);
    DropMerchant(m);
  }
}

// The merchants of the audit rows of a query of id and MerchID, each once, in
// order; `ids` receives the ids read.
std::vector<std::string> AuditMerchants(TMySQLQuery& q, std::vector<int64_t>* ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (long r = 1; r <= q.LastRec(); ++r) {
    auto row = q.GetRow(r);
    if (ids) ids->push_back(row->FieldGet(1).Number().ToInt64());
    std::string merchId = XTOC(row->FieldGet(2));
    if (seen.insert(merchId).second) out.push_back(std::move(merchId));
  }
  return out;
}

// Reads the audit rows with ids in (from, to], drops their merchants when
// asked, and keeps the ids missing in between (the nearest ones to `to`) as
// pending. False when the read failed.
bool ReadAuditRange(Cache& c, int64_t from, int64_t to, bool drop) {
  auto q = OSERVER->Query(SQLSUBSTITUTE(
      "SELECT id, MerchID FROM MerchAudit WHERE id>%1 AND id<=%2 ORDER BY id", from, to));
  if (q->NetErr()) return false;
  std::vector<int64_t> ids;
  const std::vector<std::string> merchIds = AuditMerchants(*q, &ids);
  const auto now = std::chrono::steady_clock::now();
  const int64_t floor = std::max(from, to - kPendingMax);
  int64_t expect = from + 1;
  ids.push_back(to + 1);
  for (int64_t id : ids) {
    for (int64_t gap = std::max(expect, floor + 1); gap < id; ++gap)
      c.pendingAudit.emplace_back(gap, now);
    expect = std::max(expect, id + 1);
  }
  if (c.pendingAudit.size() > static_cast<size_t>(kPendingMax))
    c.pendingAudit.erase(c.pendingAudit.begin(),
                         c.pendingAudit.end() - static_cast<long>(kPendingMax));
  if (drop) DropMerchants(merchIds);
  return true;
}

// Asks for the pending ids again: those now committed drop their merchants
// and are pending no more.
void ReadPendingAudit(Cache& c) {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(c.pendingAudit, [&](const auto& p) { return now - p.second > kPendingKeep; });
  if (c.pendingAudit.empty()) return;
  Array ids;
  for (const auto& p : c.pendingAudit) ids.push_back(Value(Decimal(p.first)));
  for (const Array& part : SQLINPARTS(ids, 500)) {
    auto q = OSERVER->Query(
        SQLSUBSTITUTE("SELECT id, MerchID FROM MerchAudit WHERE id IN %1 ORDER BY id", part));
    if (q->NetErr()) return;
    std::vector<int64_t> found;
    DropMerchants(AuditMerchants(*q, &found));
    std::erase_if(c.pendingAudit, [&](const auto& p) {
      return std::find(found.begin(), found.end(), p.first) != found.end();
    });
  }
}

}  // namespace

Value CACHESET(const std::string& bag, const std::string& tag, Value value) {
  std::string b = Key(bag);
  Bag* p = C().Find(b);
  if (!p) {
    C().bags.push_back(Bag{b, ValueMap(true)});
    C().index[b] = C().bags.size() - 1;
    p = &C().bags.back();
  }
  p->entries.Set(Key(tag), value);
  return value;
}

Value CACHEGET(const std::string& bag, const std::string& tag, const Value& def) {
  Bag* p = C().Find(Key(bag));
  if (!p) return def;
  const Value* v = p->entries.Find(Key(tag));
  return v ? *v : def;
}

bool CACHEHAS(const std::string& bag, const std::string& tag, Value* value) {
  Bag* p = C().Find(Key(bag));
  if (!p) return false;
  const Value* v = p->entries.Find(Key(tag));
  if (!v) return false;
  if (value) *value = *v;
  return true;
}

void CACHEREMOVE(const std::string& bag, const std::string& tag) {
  std::string b = Key(bag), t = Key(tag);
  auto& bags = C().bags;
  bool removedBag = false;
  ++C().generation;
  for (size_t i = 0; i < bags.size();) {
    if (b != "*" && bags[i].name != b) {
      ++i;
      continue;
    }
    if (t == "*") {
      bags.erase(bags.begin() + i);
      removedBag = true;
      continue;
    }
    bags[i].entries.Remove(t);
    ++i;
  }
  if (removedBag) C().Reindex();
}

void CACHECLEAR() {
  C().Clear();
  DropMerchant("");
  if (C().dealerHook) C().dealerHook("");
}

void CACHEFLUSH(bool full) {
  if (LREMOTEMODE) return;
  Cache& c = C();
  if (c.lastFullFlush.empty()) c.lastFullFlush = DTNOW();
  if (full) {
    // Everything goes, the shared dealer objects too: dealers have no change
    // feed, so the full flush is how another workstation's edit reaches us.
    c.Clear();
    DropMerchant("");
    if (c.dealerHook) c.dealerHook("");
    // A failed read is no empty journal: the mark stays where it was, so the
    // next partial flush reads on from there instead of from id 0, which
    // would read every audit row ever written and drop every merchant.
    if (const std::optional<Decimal> newest = NewestAuditId()) {
      c.lastAuditId = *newest;
      // Saves still uncommitted now come below that id: the recent gaps wait.
      c.pendingAudit.clear();
      const int64_t newestId = c.lastAuditId.ToInt64();
      if (newestId > 0)
        ReadAuditRange(c, std::max<int64_t>(0, newestId - kPendingMax), newestId, false);
    }
    c.lastFullFlush = DTNOW();
    return;
  }
  // Read the newest id first and bound the scan by it: an audit row written
  // after this point is left for the next flush instead of being skipped.
  // Success is told by this statement's own query object: the connection's
  // flag may still be set by an earlier failed read of anybody, and a stale
  // flag must not hold back other workstations' changes.
  ReadPendingAudit(c);
  const std::optional<Decimal> newest = NewestAuditId();
  if (newest && *newest > c.lastAuditId &&
      ReadAuditRange(c, c.lastAuditId.ToInt64(), newest->ToInt64(), true))
    c.lastAuditId = *newest;
  Array names = SQLGETLIST("SELECT VarName FROM Settings WHERE LastUpdate>%1", c.lastFullFlush);
  for (const Value& n : names) CACHEREMOVE("Settings", XTOC(n));
}

void CACHESETMERCHANTHOOK(CacheDropHook hook) { C().merchantHook = std::move(hook); }
void CACHESETDEALERHOOK(CacheDropHook hook) { C().dealerHook = std::move(hook); }

CacheFlushState CACHEFLUSHSTATE() { return {C().lastAuditId, C().lastFullFlush}; }

unsigned long long CACHEGENERATION() { return C().generation; }

size_t CACHEBAGCOUNT() { return C().bags.size(); }

size_t CACHEBAGSIZE(const std::string& bag) {
  Bag* p = C().Find(Key(bag));
  return p ? p->entries.Size() : 0;
}

void CACHERESET() {
  C().Clear();
  C().lastAuditId = Decimal();
  C().pendingAudit.clear();
  C().lastFullFlush.clear();
}

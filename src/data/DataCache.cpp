#include "data/DataCache.h"

#include <unordered_map>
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

Decimal NewestAuditId() { return SQLGETVALUE("SELECT id FROM MerchAudit ORDER BY id DESC LIMIT 1", Value(0)).Number(); }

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
    c.lastAuditId = NewestAuditId();
    c.lastFullFlush = DTNOW();
    return;
  }
  // Read the newest id first and bound the scan by it: an audit row written
  // after this point is left for the next flush instead of being skipped.
  // Success is told by this statement's own query object: the connection's
  // flag may still be set by an earlier failed read of anybody, and a stale
  // flag must not hold back other workstations' changes.
  Decimal newest = NewestAuditId();
  if (newest > c.lastAuditId) {
    auto q = OSERVER->Query(SQLSUBSTITUTE(
        "SELECT DISTINCT(MerchID) FROM MerchAudit WHERE id>%1 AND id<=%2", c.lastAuditId, newest));
    if (!q->NetErr()) {
      for (long r = 1; r <= q->LastRec(); ++r) {
        std::string merchId = XTOC(q->GetRow(r)->FieldGet(1));
        CACHEREMOVE("*", merchId);
        DropMerchant(merchId);
      }
      c.lastAuditId = newest;
    }
  }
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
  C().lastFullFlush.clear();
}

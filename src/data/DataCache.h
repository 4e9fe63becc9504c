#pragma once
// The process cache: named bags of tag -> value, names trimmed and upper-cased,
// insertion order kept. Values are handed out shared: an array or object taken
// from the cache and changed changes the cached value.
#include <functional>
#include <string>

#include "common/Value.h"

Value CACHESET(const std::string& bag, const std::string& tag, Value value);
inline Value CACHEPUT(const std::string& bag, const std::string& tag, Value value) {
  return CACHESET(bag, tag, std::move(value));
}
Value CACHEGET(const std::string& bag, const std::string& tag, const Value& def = Value());
bool CACHEHAS(const std::string& bag, const std::string& tag, Value* value = nullptr);
void CACHEREMOVE(const std::string& bag = "*", const std::string& tag = "*");
void CACHECLEAR();
// Full flush: empty the cache and remember the newest merchant audit id.
// Partial flush: drop what other workstations changed since (merchants through
// new MerchAudit rows, settings through Settings.LastUpdate). Audit ids found
// missing below the newest one read (a save still uncommitted) are asked for
// again by the following flushes for up to an hour. Remote mode: nothing.
void CACHEFLUSH(bool full = false);

// The merchant and dealer object caches live above this layer; they hook in
// here so that clearing and flushing reach them. The argument is the merchant
// ID or dealer id to drop, "" for all.
using CacheDropHook = std::function<void(const std::string& key)>;
void CACHESETMERCHANTHOOK(CacheDropHook hook);
void CACHESETDEALERHOOK(CacheDropHook hook);

// For tests and diagnostics: the flush state.
struct CacheFlushState {
  Decimal lastAuditId;
  std::string lastFullFlush;  // 14-character date-time, "" before the first flush
};
CacheFlushState CACHEFLUSHSTATE();
// A number that changes whenever entries may have left the cache (a clear,
// flush, reset or remove): code that found its entries present may skip
// looking again while it stays the same.
unsigned long long CACHEGENERATION();
// Number of bags, and entries in one bag (0 when absent).
size_t CACHEBAGCOUNT();
size_t CACHEBAGSIZE(const std::string& bag);
// Forget everything, including the flush state (test isolation).
void CACHERESET();

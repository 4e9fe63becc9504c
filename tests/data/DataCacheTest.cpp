#include <gtest/gtest.h>

#include <functional>

#include "common/Globals.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "support/DbFixture.h"

namespace {

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { CACHERESET(); }
  void TearDown() override {
    CACHESETMERCHANTHOOK(nullptr);
    CACHESETDEALERHOOK(nullptr);
    CACHERESET();
  }
};

TEST_F(CacheTest, NamesAreTrimmedAndUpperCased) {
  CACHESET("settings", " Fee ", Value(5));
  EXPECT_EQ(CACHEGET("SETTINGS", "FEE"), Value(5));
  Value got;
  EXPECT_TRUE(CACHEHAS(" Settings", "fee", &got));
  EXPECT_EQ(got, Value(5));
  EXPECT_EQ(CACHEGET("Settings", "Other", Value("dflt")), Value("dflt"));
  EXPECT_FALSE(CACHEHAS("NoBag", "Fee"));
}

TEST_F(CacheTest, RemoveByBagTagOrBoth) {
  CACHESET("Settings", "Fee", Value(1));
  CACHESET("Settings", "Rate", Value(2));
  CACHESET("ElavonMIDLookup", "123", Value("M1"));
  CACHESET("MerchProcInfo", "M1", Value("a"));
  CACHESET("MerchFromTermID", "M1", Value("b"));

  CACHEREMOVE("settings", "fee");
  EXPECT_FALSE(CACHEHAS("Settings", "Fee"));
  EXPECT_TRUE(CACHEHAS("Settings", "Rate"));

  CACHEREMOVE("ElavonMIDLookup");
  EXPECT_EQ(CACHEBAGSIZE("ElavonMIDLookup"), 0u);
  EXPECT_TRUE(CACHEHAS("MerchProcInfo", "M1"));

  CACHEREMOVE("*", "m1");
  EXPECT_FALSE(CACHEHAS("MerchProcInfo", "M1"));
  EXPECT_FALSE(CACHEHAS("MerchFromTermID", "M1"));
  EXPECT_EQ(CACHEBAGCOUNT(), 3u);  // bags stay
}

// Readers that found their entries skip looking again while the generation
// stands: every way out of the cache moves it, storing does not.
TEST_F(CacheTest, GenerationMovesWhenEntriesMayLeave) {
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"one entry", [] { CACHEREMOVE("settings", "fee"); }},
      {"a bag", [] { CACHEREMOVE("Settings"); }},
      {"a tag in every bag", [] { CACHEREMOVE("*", "Fee"); }},
      {"an absent tag", [] { CACHEREMOVE("Settings", "Absent"); }},
      {"clear", [] { CACHECLEAR(); }},
      {"reset", [] { CACHERESET(); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    CACHESET("Settings", "Fee", Value(1));
    const auto before = CACHEGENERATION();
    EXPECT_NE(before, 0u);
    CACHESET("Settings", "Rate", Value(2));
    CACHESET("Settings", "Fee", Value(3));
    EXPECT_EQ(CACHEGENERATION(), before);
    leave();
    EXPECT_NE(CACHEGENERATION(), before);
    EXPECT_NE(CACHEGENERATION(), 0u);
  }
}

TEST_F(CacheTest, ValuesAreHandedOutShared) {
  CACHESET("DealerSplit", "7", Value(Array{Value(1)}));
  CACHEGET("DealerSplit", "7").Arr().push_back(Value(2));
  EXPECT_EQ(CACHEGET("DealerSplit", "7").Arr().size(), 2u);
}

TEST_F(CacheTest, ClearReachesObjectCaches) {
  std::vector<std::string> merchants, dealers;
  CACHESETMERCHANTHOOK([&](const std::string& k) { merchants.push_back(k); });
  CACHESETDEALERHOOK([&](const std::string& k) { dealers.push_back(k); });
  CACHESET("Settings", "Fee", Value(1));
  CACHECLEAR();
  EXPECT_EQ(CACHEBAGCOUNT(), 0u);
  EXPECT_EQ(merchants, std::vector<std::string>{""});
  EXPECT_EQ(dealers, std::vector<std::string>{""});
}

class CacheFlushTest : public DbFixture {
 protected:
  void TearDown() override {
    CACHESETMERCHANTHOOK(nullptr);
    CACHESETDEALERHOOK(nullptr);
    DbFixture::TearDown();
  }
};

// Dealers have no change feed: the full flush is how another workstation's
// edit of a dealer reaches this one.
TEST_F(CacheFlushTest, FullFlushDropsSharedDealersToo) {
  std::vector<std::string> dealers;
  CACHESETDEALERHOOK([&](const std::string& k) { dealers.push_back(k); });
  CACHEFLUSH(false);
  EXPECT_TRUE(dealers.empty());
  CACHEFLUSH(true);
  EXPECT_EQ(dealers, std::vector<std::string>{""});
}

TEST_F(CacheFlushTest, PartialFlushDropsWhatAnotherWorkstationChanged) {
  db->Exec("INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('OLD00001','u','x')");
  CACHEFLUSH(true);
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(1));

  std::vector<std::string> dropped;
  CACHESETMERCHANTHOOK([&](const std::string& k) { dropped.push_back(k); });
  for (const char* m : {"M0000001", "M0000002"}) {
    CACHESET("MerchProcInfo", m, Value("info"));
    CACHESET("MerchFromTermID", m, Value("term"));
  }
  // Another workstation saves merchant 1 (twice) after our full flush.
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute(
      "INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('M0000001','u','a'),('M0000001','u','b')"));

  CACHEFLUSH(false);
  EXPECT_FALSE(CACHEHAS("MerchProcInfo", "M0000001"));
  EXPECT_FALSE(CACHEHAS("MerchFromTermID", "M0000001"));
  EXPECT_TRUE(CACHEHAS("MerchProcInfo", "M0000002"));
  EXPECT_EQ(dropped, std::vector<std::string>{"M0000001"});
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(3));

  // Nothing new: nothing dropped.
  dropped.clear();
  CACHESET("MerchProcInfo", "M0000001", Value("again"));
  CACHEFLUSH(false);
  EXPECT_TRUE(CACHEHAS("MerchProcInfo", "M0000001"));
  EXPECT_TRUE(dropped.empty());
}

// The minute timer runs other work before the flush; a read that failed
// there leaves the connection's error flag set, and the flush must still see
// another workstation's merchant change at once.
TEST_F(CacheFlushTest, PartialFlushAfterAFailedReadStillDrops) {
  CACHEFLUSH(true);
  std::vector<std::string> dropped;
  CACHESETMERCHANTHOOK([&](const std::string& k) { dropped.push_back(k); });
  CACHESET("MerchProcInfo", "M0000007", Value("info"));

  SQLGETVALUE("SELECT NoSuchColumn FROM MerchAudit");
  ASSERT_TRUE(OSERVER->NetErr());
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute(
      "INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('M0000007','u','bank')"));

  CACHEFLUSH(false);
  EXPECT_FALSE(CACHEHAS("MerchProcInfo", "M0000007"));
  EXPECT_EQ(dropped, std::vector<std::string>{"M0000007"});
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(1));

  // A flush whose own read fails keeps its place, so the change is not lost.
  ASSERT_TRUE(other->Execute(
      "INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('M0000008','u','x')"));
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MerchAudit TO MerchAuditAway"));
  CACHEFLUSH(false);
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(1));
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MerchAuditAway TO MerchAudit"));
  CACHEFLUSH(false);
  EXPECT_EQ(dropped, (std::vector<std::string>{"M0000007", "M0000008"}));
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(2));
}

// A full flush whose read of the journal fails (the connection lost at the
// start of a payout or billing run) keeps the id it had: the next partial
// flush drops only what changed since, instead of reading the whole journal
// from id 0 and dropping every merchant ever changed.
TEST_F(CacheFlushTest, AFullFlushThatCannotReadTheJournalKeepsItsPlace) {
  db->Exec("INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('OLD00001','u','x'),"
           "('OLD00002','u','y')");
  CACHEFLUSH(true);
  ASSERT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(2));

  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MerchAudit TO MerchAuditAway"));
  CACHESET("Settings", "Fee", Value(1));
  CACHEFLUSH(true);
  EXPECT_EQ(CACHEBAGCOUNT(), 0u);  // emptied all the same
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(2));
  ASSERT_TRUE(OSERVER->Execute("RENAME TABLE MerchAuditAway TO MerchAudit"));

  std::vector<std::string> dropped;
  CACHESETMERCHANTHOOK([&](const std::string& k) { dropped.push_back(k); });
  for (const char* m : {"OLD00001", "M0000003"}) CACHESET("MerchProcInfo", m, Value("info"));
  ASSERT_TRUE(Workstation2()->Execute(
      "INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('M0000003','u','z')"));
  CACHEFLUSH(false);
  EXPECT_EQ(dropped, std::vector<std::string>{"M0000003"});
  EXPECT_TRUE(CACHEHAS("MerchProcInfo", "OLD00001"));
  EXPECT_EQ(CACHEFLUSHSTATE().lastAuditId, Decimal(3));
}

// A merchant saved in a transaction that commits after another
// workstation's quicker save: its audit row has the lower id and is seen only
// once the newer one was read, by a partial or a full flush.
TEST_F(CacheFlushTest, AChangeCommittedBelowTheNewestIdReadIsStillDropped) {
  for (const bool fullFirst : {false, true}) {
    SCOPED_TRACE(fullFirst ? "newer id read by a full flush" : "newer id read by a partial flush");
    CACHERESET();
    CACHEFLUSH(true);
    std::vector<std::string> dropped;
    CACHESETMERCHANTHOOK([&](const std::string& k) {
      if (!k.empty()) dropped.push_back(k);
    });
    auto slow = Workstation2();
    auto quick = Workstation2();
    ASSERT_TRUE(slow->Execute("START TRANSACTION"));
    ASSERT_TRUE(slow->Execute(
        "INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('M0000001','u','slow')"));
    ASSERT_TRUE(quick->Execute(
        "INSERT INTO MerchAudit (MerchID, User, Description) VALUES ('M0000002','u','quick')"));
    CACHEFLUSH(fullFirst);
    for (const char* m : {"M0000001", "M0000002"}) CACHESET("MerchProcInfo", m, Value("info"));
    dropped.clear();

    ASSERT_TRUE(slow->Execute("COMMIT"));
    CACHEFLUSH(false);
    EXPECT_FALSE(CACHEHAS("MerchProcInfo", "M0000001"));
    EXPECT_TRUE(CACHEHAS("MerchProcInfo", "M0000002"));
    EXPECT_EQ(dropped, std::vector<std::string>{"M0000001"});

    // Seen once, asked for no more.
    dropped.clear();
    CACHESET("MerchProcInfo", "M0000001", Value("again"));
    CACHEFLUSH(false);
    EXPECT_TRUE(CACHEHAS("MerchProcInfo", "M0000001"));
    EXPECT_TRUE(dropped.empty());
  }
}

TEST_F(CacheFlushTest, ChangedSettingsDropUntilTheNextFullFlush) {
  CACHEFLUSH(true);  // at 2026-12-14 09:30:00
  CACHESET("Settings", "Fee", Value(1));
  CACHESET("Settings", "Rate", Value(2));
  auto other = Workstation2();
  ASSERT_TRUE(other->Execute(
      "INSERT INTO Settings (VarName, VarValue, LastUpdate) VALUES ('Fee','5','2026-12-14 09:31:00'),"
      "('Rate','2','2026-12-14 09:00:00')"));
  clock->Advance(120);
  CACHEFLUSH(false);
  EXPECT_FALSE(CACHEHAS("Settings", "Fee"));
  EXPECT_TRUE(CACHEHAS("Settings", "Rate"));
  CACHESET("Settings", "Fee", Value(5));
  CACHEFLUSH(false);
  EXPECT_FALSE(CACHEHAS("Settings", "Fee"));  // dropped again: flush time unchanged
  CACHEFLUSH(true);
  CACHESET("Settings", "Fee", Value(5));
  CACHEFLUSH(false);
  EXPECT_TRUE(CACHEHAS("Settings", "Fee"));
}

TEST_F(CacheFlushTest, RemoteModeNeverFlushes) {
  CACHESET("Settings", "Fee", Value(1));
  LREMOTEMODE = true;
  CACHEFLUSH(true);
  CACHEFLUSH(false);
  LREMOTEMODE = false;
  EXPECT_TRUE(CACHEHAS("Settings", "Fee"));
  EXPECT_EQ(CACHEFLUSHSTATE().lastFullFlush, "");
}

}  // namespace

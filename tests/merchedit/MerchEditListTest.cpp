// The merchant list's statement: status entries, the one filter, the sort,
// the search with its "+n", and the searches' result lists.
#include <gtest/gtest.h>

#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchedit/MerchEditList.h"
#include "support/DbFixture.h"

namespace {

class MerchEditList : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Nine merchants: three Active, one each of C, N, S and X, and two of no listed status, E and
    // an empty one; the cargo carries billing plan and partner ID tags.
    ASSERT_TRUE(OSERVER->Execute(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer,VisaAqu,HstProv,VisaMerch,Email,"
        "Contact,Cargo) VALUES "
        "('A0000001','Zed Hardware','A',1,8,5,'8000000001','zed@x.example','Ann','BillPlan=ST'),"
        "('A0000002','Bakery 50% Off','A',2,1,0,'8000000002','','Bob',''),"
        "('A0000003','Alpha_Cafe','A',1,1,9,'','','','BillPlan=FC&IntPartnerID=P-77'),"
        "('C0000001','Class Zed','C',1,8,5,'','','',''),"
        "('N0000001','New Zed','N',1,0,5,'','','',''),"
        "('S0000001','Gone Zed','S',3,3,5,'','','',''),"
        "('X0000001','Exported','X',4,4,5,'','','',''),"
        "('E0000001','Odd Zed','E',1,0,5,'','','',''),"
        "('U0000001','Odd Two','',1,0,5,'','','','BillPlan=')"));
  }
  static std::vector<std::string> Ids(const MEListResult& r) { return r.ids; }
  // Every query uses the default plan FC, so a plan filter of FC also takes merchants whose cargo
  // names no plan.
  static MEListQuery Q(int entry, const std::string& search = "") {
    MEListQuery q;
    q.entry = entry;
    q.search = search;
    q.defaultPlan = "FC";
    return q;
  }
};

TEST_F(MerchEditList, StatusEntriesCountsAndTheSettingsOrder) {
  const auto counts = MESTATUSCOUNTS();
  // Counts are indexed by entry minus one: Active 3, the four single-status entries 1 each,
  // Unknown 2 for E and the empty status.
  EXPECT_EQ(counts, (std::array<int, 6>{3, 1, 1, 1, 1, 2}));
  EXPECT_EQ(MESTATUSCAPTION(6, counts[5]), "Unknown [2]");
  // The Unknown list is sorted by name, Odd Two before Odd Zed.
  EXPECT_EQ(Ids(MELISTREAD(Q(6))), (std::vector<std::string>{"U0000001", "E0000001"}));
  // The settings dialog's order: Active, Class A, Cancelled, Application, Exported, Unknown.
  const int expected[] = {0, 1, 2, 4, 3, 5, 6};
  // Settings positions 3 and 4 swap, Cancelled going to entry 4 and Application to entry 3; the
  // others keep their number.
  for (int p = 1; p <= 6; ++p) EXPECT_EQ(MEDEFAULTENTRY(p), expected[p]) << p;
  // Position 0 falls back to entry 1, the Active list.
  EXPECT_EQ(MEDEFAULTENTRY(0), 1);
  for (auto [l, c] : std::vector<std::pair<const char*, const char*>>{
           {"A", "Act"}, {"C", "ClA"}, {"N", "App"}, {"S", "Can"}, {"X", "Exp"}, {"E", "Unk"}})
    EXPECT_EQ(MESTATUSCODE(l), c);
}

TEST_F(MerchEditList, SortSearchAndOthers) {
  MEListQuery q = Q(1);
  // Lines sort by name by default: Alpha_Cafe, Bakery, Zed Hardware, the reverse of their IDs.
  EXPECT_EQ(Ids(MELISTREAD(q)), (std::vector<std::string>{"A0000003", "A0000002", "A0000001"}));
  q.byName = false;
  const MEListResult byId = MELISTREAD(q);
  EXPECT_EQ(Ids(byId), (std::vector<std::string>{"A0000001", "A0000002", "A0000003"}));
  EXPECT_EQ(byId.lines[0], "A0000001 Zed Hardware");
  // With no search, others stays 0.
  EXPECT_EQ(byId.others, 0);
  // "zed" in the Active list: one line, four more of other statuses.
  const MEListResult zed = MELISTREAD(Q(1, " zed "));
  EXPECT_EQ(Ids(zed), std::vector<std::string>{"A0000001"});
  EXPECT_EQ(zed.others, 4);
  // MEEXTENDEDSEARCH returns all five matches across statuses, the Active one first, each
  // captioned with its three-letter status code.
  EXPECT_EQ(MEEXTENDEDSEARCH(" zed ").size(), 5u);
  EXPECT_EQ(MEEXTENDEDSEARCH("zed")[0].first, "Act A0000001 - Zed Hardware");
  // Wildcards typed are plain characters; the ID and the name are one text.
  EXPECT_EQ(Ids(MELISTREAD(Q(1, "50%"))), std::vector<std::string>{"A0000002"});
  EXPECT_EQ(Ids(MELISTREAD(Q(1, "a_c"))), std::vector<std::string>{"A0000003"});
  EXPECT_TRUE(MELISTREAD(Q(1, "%%")).ids.empty());
  // 0001 zed spans the end of the ID and the start of the name, so it matches only against the
  // joined ID-and-name text.
  EXPECT_EQ(Ids(MELISTREAD(Q(1, "0001 zed"))), std::vector<std::string>{"A0000001"});
  EXPECT_EQ(MELINEID("A0000001 Zed Hardware"), "A0000001");
  // MELINEID takes the text before the first space, so a short ID comes back unchanged.
  EXPECT_EQ(MELINEID(MELISTLINE("AB1", "Short")), "AB1");
}

TEST_F(MerchEditList, OneFilterAtATime) {
  struct Case {
    const char* name;
    int entry;
    MEListFilter filter;
    std::vector<std::string> ids;
  };
  // -1 leaves acquirer, dealer and province unfiltered and an empty plan leaves the plan
  // unfiltered; each case sets just one.
  auto f = [](int acq, int64_t dlr, int prov, const char* plan) {
    MEListFilter x;
    x.acquirer = acq;
    x.dealer = dlr;
    x.province = prov;
    x.plan = plan;
    return x;
  };
  // Province 0 picks the one Active merchant with no province set; the empty BillPlan= tag of
  // U0000001 counts as naming no plan.
  const Case cases[] = {
      {"acquirer", 1, f(8, -1, -1, ""), {"A0000001"}},
      {"dealer", 1, f(-1, 2, -1, ""), {"A0000002"}},
      {"no province set", 1, f(-1, -1, 0, ""), {"A0000002"}},
      {"province", 2, f(-1, -1, 5, ""), {"C0000001"}},
      {"plan", 1, f(-1, -1, -1, "ST"), {"A0000001"}},
      // The default plan also takes merchants whose cargo names no plan.
      {"default plan", 1, f(-1, -1, -1, "FC"), {"A0000003", "A0000002"}},
      {"default plan, empty tag", 6, f(-1, -1, -1, "FC"), {"U0000001", "E0000001"}},
  };
  for (const Case& c : cases) {
    MEListQuery q = Q(c.entry);
    q.filter = c.filter;
    EXPECT_EQ(Ids(MELISTREAD(q)), c.ids) << c.name;
  }
}

TEST_F(MerchEditList, FieldSearchAndFilterMenus) {
  // The first argument chooses the column searched: 2 matches the e-mail case-insensitively, 3 the
  // contact, 4 the partner ID inside the cargo.
  EXPECT_EQ(MEFIELDSEARCH(1, "000002").size(), 1u);
  EXPECT_EQ(MEFIELDSEARCH(2, "ZED@").at(0).second, "A0000001");
  EXPECT_EQ(MEFIELDSEARCH(3, "bob").at(0).first, "Act A0000002 - Bakery 50% Off");
  EXPECT_EQ(MEFIELDSEARCH(4, "P-77").at(0).second, "A0000003");
  // A lone % or a blank search finds nothing, since % is no wildcard and blanks are trimmed away.
  EXPECT_TRUE(MEFIELDSEARCH(4, "%").empty());
  EXPECT_TRUE(MEFIELDSEARCH(2, "  ").empty());
  // Merchants of status "S" or "E" give no filters; exported ones ("X") do.
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO merchant (MerchID,Name,Status,Dealer,VisaAqu,HstProv) VALUES "
      "('E0000002','Odd Three','E',6,7,5)"));
  // Acquirers come from every status but S and E, the empty status included: 8 and 1 from A, 8
  // from C, 0 from N and the empty one, 4 from X, each once and ascending.
  EXPECT_EQ(MEMENUACQUIRERS(), (std::vector<int>{0, 1, 4, 8}));
  // Dealers likewise give 1, 2 and 4, without S's 3 or E0000002's 6.
  EXPECT_EQ(MEMENUDEALERS(), (std::vector<int64_t>{1, 2, 4}));
}

}  // namespace

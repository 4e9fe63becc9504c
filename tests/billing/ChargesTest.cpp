// Charges of a statement: what a period gathers, the dealer lines, and the
// tagging that bills each charge once, inside the statement's transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "billing/BillCharges.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "support/DbFixture.h"

namespace {

Decimal P(const char* t) { return Decimal::FromText(t); }

}  // namespace

static void PrintTo(const Decimal& d, std::ostream* os) { *os << d.ToString(); }

class ChargesTest : public DbFixture {
 protected:
  BillPeriod march = BillPeriod::Month(Date::FromYMD(2026, 3, 1));
  BillPeriod april = BillPeriod::Month(Date::FromYMD(2026, 4, 10));
  BillPeriod may = BillPeriod::Month(Date::FromYMD(2026, 5, 1));

  int64_t Post(const std::string& merch, const std::string& date, const std::string& descrip,
               const char* amount, bool credit, const char* dlrCost = "0",
               const char* inStmt = nullptr) {
    std::string sql = SQLSUBSTITUTE(
        "INSERT INTO posttran (MerchantID, DateTime, Description, Amount, Credit, DlrCost, Type, "
        "InStmt) VALUES (%1, %2, %3, %4, %5, %6, 'POST', ",
        merch, date, descrip, P(amount), credit, P(dlrCost));
    sql += inStmt ? SQLWRAP(Value(std::string(inStmt))) : std::string("NULL");
    sql += ")";
    EXPECT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error();
    return SQLLASTAUTOINC().ToInt64();
  }
  int64_t Dealer(const std::string& merch, const std::string& date, const std::string& descrip,
                 const char* amount, bool credit, const char* inStmt = nullptr) {
    std::string sql = SQLSUBSTITUTE(
        "INSERT INTO DlrCharge (`Date`, id_Dealer, MerchID, Descrip, Amount, Credit, InStmt) "
        "VALUES (%1, 7, %2, %3, %4, %5, ",
        date, merch, descrip, P(amount), credit ? 1 : 0);
    sql += inStmt ? SQLWRAP(Value(std::string(inStmt))) : std::string("NULL");
    sql += ")";
    EXPECT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error();
    return SQLLASTAUTOINC().ToInt64();
  }
  // InStmt of every charge of both tables, in row order, "-" for NULL/blank.
  std::string Tags() {
    std::string s;
    for (const auto& r : db->Rows("SELECT IFNULL(NULLIF(InStmt,''),'-') FROM posttran ORDER BY PostCode"))
      s += *r[0] + " ";
    s += "|";
    for (const auto& r : db->Rows("SELECT IFNULL(NULLIF(InStmt,''),'-') FROM DlrCharge ORDER BY id"))
      s += " " + *r[0];
    return s;
  }
  static std::string Others(const std::vector<OtherCharge>& v) {
    std::string s;
    for (const auto& c : v)
      s += c.description + " " + c.amount.ToFixed(2) + " " + c.dlrCost.ToFixed(2) + ";";
    return s;
  }
  static std::string Lines(const std::vector<DealerChargeLine>& v) {
    std::string s;
    for (const auto& l : v) s += l.description + " " + l.sum.ToFixed(2) + " x" + std::to_string(l.count) + ";";
    return s;
  }
};

TEST_F(ChargesTest, OneTimeChargesOfAPeriod) {
  Post("M1", "2026-02-20", "  old setup fee ", "715", false, "700");        // never billed
  Post("M1", "2026-03-31 23:59:59", "nsf charge", "25", false, "25", "");  // blank tag
  Post("M1", "2026-04-01", "Billing Adjustment", "25", true, "0");         // a credit
  Post("M1", "2026-04-30 18:00:00", "Shipping-Ground", "20", false);
  Post("M1", "2026-05-01", "May charge", "50", false);                      // after the period
  Post("M1", "2026-03-15", "billed in march", "10", false, "0", "20260301");
  Post("M1", "2026-03-16", "already april", "11", false, "5", "20260401");  // re-run finds it
  Post("M2", "2026-04-02", "other merchant", "99", false);
  ASSERT_TRUE(OSERVER->Execute("UPDATE posttran SET DlrCost = NULL WHERE Description = 'Shipping-Ground'"));

  ChargeRead r = BILLCHARGESREAD(april, "M1");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Others(r.charges.other),
            "OLD SETUP FEE 715.00 700.00;ALREADY APRIL 11.00 5.00;NSF CHARGE 25.00 25.00;"
            "BILLING ADJUSTMENT -25.00 0.00;SHIPPING-GROUND 20.00 0.00;");
  EXPECT_EQ(r.charges.OtherTotal(), P("746"));
  int tagged = 0;
  for (const auto& c : r.charges.other) tagged += c.wasTagged;
  EXPECT_EQ(tagged, 1);
  // The function form gives the same rows and tags nothing without asking.
  EXPECT_EQ(Others(GETOTHERCHARGES(april, "M1")), Others(r.charges.other));
  EXPECT_EQ(Tags(), "- - - - - 20260301 20260401 - |");
}

TEST_F(ChargesTest, DealerChargesGroupByDescription) {
  Dealer("M1", "20260405", "Monthly Support", "10", false);
  Dealer("M1", "20260406", "Monthly Support", "10", false);
  Dealer("M1", "20260407", "Monthly Support", "5", true);
  Dealer("M1", "20260301", "monthly support", "1", false);  // same line for the collation
  Dealer("M1", "", "Install", "40", false);                 // undated one-time entry
  Dealer("M1", "RECUR", "Recurring", "9", false);           // never selected by date
  Dealer("M1", "20260501", "Next month", "7", false);
  Dealer("M1", "20260201", "Tagged February", "8", false, "20260201");
  Dealer("M1", "20260601", "Tagged April", "3", true, "20260401");  // tagged: date does not matter
  Dealer("M2", "20260405", "Monthly Support", "10", false);

  ChargeRead r = BILLCHARGESREAD(april, "M1");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(Lines(r.charges.dealer),
            "Install 40.00 x1;Monthly Support 16.00 x4;Tagged April -3.00 x1;");
  EXPECT_EQ(r.charges.DealerTotal(), P("53"));
  EXPECT_EQ(r.charges.dealerItems.size(), 6u);
  EXPECT_EQ(Lines(GETDEALERCHARGES(april, "M1")), Lines(r.charges.dealer));

  // Only the two 10.00 and the 5.00 credit: one line, the sum 15.00, three rows.
  Dealer("M3", "20260405", "Monthly Support", "10", false);
  Dealer("M3", "20260406", "Monthly Support", "10", false);
  Dealer("M3", "20260407", "Monthly Support", "5", true);
  EXPECT_EQ(Lines(BILLCHARGESREAD(april, "M3").charges.dealer), "Monthly Support 15.00 x3;");
}

TEST_F(ChargesTest, AChargeIsBilledOnceAcrossRuns) {
  Post("M1", "2026-03-20", "march charge", "30", false, "30");
  Post("M1", "2026-04-03", "april charge", "40", true, "0");
  Dealer("M1", "20260310", "Support", "12", false);
  Dealer("M1", "20260410", "Support", "12", false);

  // The April run stores its statement and tags what it billed.
  ChargeRead first = BILLCHARGESREAD(april, "M1");
  ASSERT_EQ(first.charges.other.size(), 2u);
  int stored = 0;
  TagOutcome t = BILLSTOREWITHCHARGES(april, {&first.charges}, [&](std::string*) {
    ++stored;
    return true;
  });
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(t.tagged, 4);
  EXPECT_EQ(Tags(), "20260401 20260401 | 20260401 20260401");

  // The May run finds none of them.
  ChargeRead next = BILLCHARGESREAD(may, "M1");
  ASSERT_TRUE(next.ok);
  EXPECT_TRUE(next.charges.Empty());
  EXPECT_TRUE(BILLCHARGESREADSET(may, {}).byMerchant.empty());

  // A re-run of April finds the same charges again, plus one posted since,
  // dated before May; storing it again tags only the new one.
  Post("M1", "2026-04-29", "late april", "5", false);
  ChargeRead rerun = BILLCHARGESREAD(april, "M1");
  EXPECT_EQ(Others(rerun.charges.other),
            "MARCH CHARGE 30.00 30.00;APRIL CHARGE -40.00 0.00;LATE APRIL 5.00 0.00;");
  EXPECT_EQ(Lines(rerun.charges.dealer), "Support 24.00 x2;");
  TagOutcome again = BILLSTOREWITHCHARGES(april, {&rerun.charges}, nullptr);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.tagged, 1);
  EXPECT_EQ(Tags(), "20260401 20260401 20260401 | 20260401 20260401");
  // March, read afterwards, no longer sees the March charge billed in April.
  EXPECT_TRUE(BILLCHARGESREAD(march, "M1").charges.Empty());
}

TEST_F(ChargesTest, AChangedRowFailsTheTaggingAndNothingIsTagged) {
  struct Case {
    const char* what;
    const char* sql;  // run by the second workstation between reading and tagging
  };
  const std::vector<Case> cases = {
      {"amount edited", "UPDATE posttran SET Amount = 26 WHERE Description = 'nsf'"},
      {"turned into a credit", "UPDATE posttran SET Credit = 1 WHERE Description = 'nsf'"},
      {"dealer cost edited", "UPDATE posttran SET DlrCost = 1 WHERE Description = 'nsf'"},
      {"re-dated after the period", "UPDATE posttran SET DateTime = '2026-05-02' WHERE Description = 'nsf'"},
      {"deleted", "DELETE FROM posttran WHERE Description = 'nsf'"},
      {"billed by another run", "UPDATE posttran SET InStmt = '20260301' WHERE Description = 'nsf'"},
      {"tagged by another workstation's April run",
       "UPDATE posttran SET InStmt = '20260401' WHERE Description = 'nsf'"},
      {"tag of an already billed row cleared",
       "UPDATE posttran SET InStmt = NULL WHERE Description = 'billed'"},
      {"dealer charge edited", "UPDATE DlrCharge SET Amount = 11 WHERE Descrip = 'Support'"},
      {"dealer charge moved", "UPDATE DlrCharge SET MerchID = 'M2' WHERE Descrip = 'Support'"},
      {"dealer charge tagged", "UPDATE DlrCharge SET InStmt = '20260401' WHERE Descrip = 'Support'"},
  };
  auto ws2 = Workstation2();
  ASSERT_TRUE(ws2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM posttran"));
    ASSERT_TRUE(OSERVER->Execute("DELETE FROM DlrCharge"));
    Post("M1", "2026-04-02", "setup", "75", false, "75");
    Post("M1", "2026-04-03", "nsf", "25", false, "25");
    Post("M1", "2026-03-03", "billed", "9", false, "9", "20260401");
    Dealer("M1", "20260404", "Support", "10", false);
    Dealer("M1", "20260405", "Other", "3", false);

    ChargeRead r = BILLCHARGESREAD(april, "M1");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(ws2->Execute(c.sql)) << ws2->Error();
    const std::string afterEdit = Tags();
    bool stored = false;
    TagOutcome t = BILLSTOREWITHCHARGES(april, {&r.charges}, [&](std::string* err) {
      // The statement row is written first, in the same transaction.
      stored = OSERVER->Execute(
          "INSERT INTO DlrCharge (`Date`, id_Dealer, MerchID, Descrip, Amount, Credit) "
          "VALUES ('20260401', 0, 'M1', 'statement marker', 0, 0)");
      if (!stored) *err = OSERVER->Error();
      return stored;
    });
    EXPECT_TRUE(stored);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.tagged, 0);
    EXPECT_FALSE(t.error.empty());
    EXPECT_EQ(t.changedPostCodes.size() + t.changedDealerIds.size(), 1u);
    // Nothing of this statement stays: no tag, no statement row.
    EXPECT_EQ(Tags(), afterEdit);
    EXPECT_EQ(db->Count("SELECT COUNT(*) FROM DlrCharge WHERE Descrip = 'statement marker'"), 0);
    // Read again, the statement can be made and tagged.
    ChargeRead fresh = BILLCHARGESREAD(april, "M1");
    TagOutcome ok = BILLSTOREWITHCHARGES(april, {&fresh.charges}, nullptr);
    EXPECT_TRUE(ok.ok) << ok.error;
  }
}

TEST_F(ChargesTest, AFailedStatementOrUpdateTagsNothing) {
  Post("M1", "2026-04-02", "setup", "75", false, "75");
  Dealer("M1", "20260404", "Support", "10", false);
  ChargeRead r = BILLCHARGESREAD(april, "M1");
  // The statement cannot be stored: nothing is tagged, and its error is kept.
  TagOutcome t = BILLSTOREWITHCHARGES(april, {&r.charges}, [](std::string* err) {
    *err = "Duplicate statement";
    return false;
  });
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, "Duplicate statement");
  EXPECT_EQ(Tags(), "- | -");
  // A store that throws rolls back too, and the exception goes on.
  EXPECT_THROW(BILLSTOREWITHCHARGES(april, {&r.charges},
                                    [](std::string*) -> bool { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(Tags(), "- | -");

  // The dealer table refuses the update (after the one-time charge was
  // tagged): the whole tagging is undone.
  ASSERT_TRUE(OSERVER->Execute(
      "CREATE TRIGGER refuse_tag BEFORE UPDATE ON DlrCharge FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
  TagOutcome u = BILLSTOREWITHCHARGES(april, {&r.charges}, nullptr);
  EXPECT_FALSE(u.ok);
  EXPECT_NE(u.error.find("refused"), std::string::npos) << u.error;
  EXPECT_EQ(Tags(), "- | -");

  // The function form with tagging: the operator is told, and no dealer
  // charge is returned to be billed untagged.
  EXPECT_TRUE(GETDEALERCHARGES(april, "M1", true).empty());
  bool told = false;
  for (const auto& shown : op->shown)
    if (shown.kind == MsgKind::Stop && shown.text == "Update error when tagging dealer charge for M1")
      told = true;
  EXPECT_TRUE(told);
  EXPECT_EQ(Tags(), "- | -");
  // One-time charges are tagged on their own.
  EXPECT_EQ(Others(GETOTHERCHARGES(april, "M1", true)), "SETUP 75.00 75.00;");
  EXPECT_EQ(Tags(), "20260401 | -");
  ASSERT_TRUE(OSERVER->Execute("DROP TRIGGER refuse_tag"));
  EXPECT_EQ(Lines(GETDEALERCHARGES(april, "M1", true)), "Support 10.00 x1;");
  EXPECT_EQ(Tags(), "20260401 | 20260401");
}

TEST_F(ChargesTest, SetFormReadsManyMerchantsAsEachAlone) {
  const std::vector<std::string> ids = {"M1", "M2", "M3", "M4"};
  Post("M1", "2026-04-02", "setup", "75", false, "75");
  Post("M1", "2026-04-03", "credit", "5", true, "0");
  Post("M2", "2026-03-02", "old", "15", false, "15");
  Post("M2", "2026-05-02", "later", "15", false, "15");
  Post("M3", "2026-04-02", "billed", "1", false, "1", "20260301");
  Dealer("M1", "20260404", "Support", "10", false);
  Dealer("M3", "20260404", "Support", "10", false);
  Dealer("M3", "20260404", "Paper", "2", false);
  Dealer("M4", "20260404", "Support", "10", true, "20260401");
  Dealer("M9", "20260404", "Not asked", "1", false);

  // A list long enough to go in several pieces.
  std::vector<std::string> asked = ids;
  for (int i = 0; i < 2500; ++i) asked.push_back("X" + std::to_string(i));
  ChargeSet set = BILLCHARGESREADSET(april, asked);
  ASSERT_TRUE(set.ok) << set.error;
  ChargeSet all = BILLCHARGESREADSET(april, {});
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.byMerchant.size(), 5u);  // M9 too, which the list did not ask for
  for (const auto& id : ids) {
    ChargeRead one = BILLCHARGESREAD(april, id);
    EXPECT_EQ(Others(set.For(id).other), Others(one.charges.other)) << id;
    EXPECT_EQ(Lines(set.For(id).dealer), Lines(one.charges.dealer)) << id;
    EXPECT_EQ(Others(all.For(id).other), Others(one.charges.other)) << id;
    EXPECT_EQ(Lines(all.For(id).dealer), Lines(one.charges.dealer)) << id;
  }
  EXPECT_EQ(Others(set.For("M1").other), "SETUP 75.00 75.00;CREDIT -5.00 0.00;");
  EXPECT_EQ(Lines(set.For("M3").dealer), "Paper 2.00 x1;Support 10.00 x1;");
  EXPECT_TRUE(set.For("X7").Empty());
  EXPECT_EQ(set.byMerchant.count("M9"), 0u);
  EXPECT_EQ(all.byMerchant.count("M9"), 1u);

  // Many statements tagged in one transaction: one changed row stops all.
  std::vector<const StmtCharges*> stmts;
  for (const auto& id : ids) stmts.push_back(&set.For(id));
  auto ws2 = Workstation2();
  ASSERT_TRUE(ws2->Execute("UPDATE DlrCharge SET Descrip = 'Paper roll' WHERE Descrip = 'Paper'"));
  TagOutcome t = BILLSTOREWITHCHARGES(april, stmts, nullptr);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM posttran WHERE InStmt = '20260401'"), 0);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM DlrCharge WHERE InStmt = '20260401'"), 1);  // M4's own
  ChargeSet again = BILLCHARGESREADSET(april, ids);
  stmts.clear();
  for (const auto& id : ids) stmts.push_back(&again.For(id));
  TagOutcome ok = BILLSTOREWITHCHARGES(april, stmts, nullptr);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.tagged, 6);
  // May sees only the charge dated in May.
  ChargeSet maySet = BILLCHARGESREADSET(may, ids);
  EXPECT_EQ(maySet.byMerchant.size(), 1u);
  EXPECT_EQ(Others(maySet.For("M2").other), "LATER 15.00 15.00;");
}

TEST_F(ChargesTest, ARunKilledAfterTaggingLeavesNothingTagged) {
  Post("M1", "2026-04-02", "setup", "75", false, "75");
  Post("M1", "2026-04-03", "nsf", "25", false, "25");
  Dealer("M1", "20260404", "Support", "10", false);
  ChargeRead r = BILLCHARGESREAD(april, "M1");
  // The connection dies after the statement and the tags were written but
  // before the commit: the server throws the whole transaction away.
  ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO DlrCharge (`Date`, id_Dealer, MerchID, Descrip, Amount, Credit) "
      "VALUES ('20260401', 0, 'M1', 'statement marker', 0, 0)"));
  TagOutcome t = BILLCHARGESTAG(april, {&r.charges});
  ASSERT_TRUE(t.ok) << t.error;
  EXPECT_EQ(t.tagged, 3);
  db->KillConnection(OSERVER->ThreadId());
  EXPECT_FALSE(OSERVER->Execute("COMMIT"));
  EXPECT_EQ(Tags(), "- - | -");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM DlrCharge WHERE Descrip = 'statement marker'"), 0);

  // The next run, on a new connection, bills them all.
  const auto& i = db->Info();
  auto server = TMySQLServer::New(i.host, i.user, i.password, i.port);
  ASSERT_FALSE(server->NetErr());
  SQLSETSERVER(server);
  ASSERT_TRUE(SQLUSECOMPANY());
  ChargeRead again = BILLCHARGESREAD(april, "M1");
  EXPECT_EQ(Others(again.charges.other), "SETUP 75.00 75.00;NSF 25.00 25.00;");
  TagOutcome ok = BILLSTOREWITHCHARGES(april, {&again.charges}, nullptr);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(Tags(), "20260401 20260401 | 20260401");
}

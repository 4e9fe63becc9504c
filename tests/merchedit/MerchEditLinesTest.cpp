// The lines the merchant window's pages list, and the dates of recurring
// charges.
#include <gtest/gtest.h>

#include "merchedit/MerchEditLines.h"

namespace {

// Each line joins fixed-width columns so the window's lists line up.
TEST(MerchEditLines, PageLines) {
  // The date keeps only the day part of the timestamp, the amount shows two decimals, the dealer
  // cost sits in brackets and the type comes last.
  EXPECT_EQ(MEPOSTLINE("2026-12-01 10:00:00", "Paper rolls", Decimal::FromText("12.5"), false,
                       Decimal::FromText("10"), "POST"),
            "2026-12-01 Paper rolls                     12.50   [10.00] POST");
  // A credit gets CR after its amount, and a description too long for its column is cut rather
  // than pushing the later columns right.
  EXPECT_EQ(MEPOSTLINE("2026-11-30 09:00:00", "Refund of a fee that has a long description",
                       Decimal::FromText("1234.5"), true, Decimal(0), "POST"),
            "2026-11-30 Refund of a fee that has a lo 1234.50CR  [0.00] POST");
  // The terminal ID is trimmed and both columns padded, so the line keeps its trailing spaces.
  EXPECT_EQ(METIDLINE(" T0001 ", "Elavon"), "T0001                Elavon                  ");
  // Every date below is judged against this YYYYMMDDhhmmss moment, 14 December 2026 at 09:30.
  const std::string now = "20261214093000";
  // The same day as now shows the time, 08:05; the same year shows day/month, 07/03; an earlier
  // year shows month-year, 03-25.
  EXPECT_EQ(MEPAPILINE("WAIT", "2026-12-14 08:05:00", "B1", now), "WAIT 08:05 B1");
  EXPECT_EQ(MEPAPILINE("DONE", "2026-03-07 08:05:00", "B2", now), "DONE 07/03 B2");
  EXPECT_EQ(MEPAPILINE("ERRO", "2025-03-07 08:05:00", "B3", now), "ERRO 03-25 B3");
  // The flag puts a star before the ID, otherwise a space.
  EXPECT_EQ(MEUSERLINE(true, "ABC12345", "Corner Shop"), "*ABC12345 Corner Shop");
  EXPECT_EQ(MEUSERLINE(false, "bob", "Bob"), " bob Bob");
  // The two special entries give their own codes; an ordinary line gives the word after its
  // leading mark, up to the next space.
  EXPECT_EQ(MEUSERCODE(MEUSERNONE), "<");
  EXPECT_EQ(MEUSERCODE(MEUSERADD), "<<");
  EXPECT_EQ(MEUSERCODE(" bob Bob"), "bob");
  EXPECT_EQ(MENOTELINE("NOTE", "3", "Called"), "NOTE    3 Called");
  // A sent mail from this year shows day/month and time, an older one its full date; an unsent one
  // shows Mail Errors when its error count is nonzero, else Waiting...; each status takes 11
  // characters.
  EXPECT_EQ(MEMAILLINE(true, 0, "2026-12-01 14:05:00", "Statement", now).substr(0, 22),
            "01/12 14:05 Statement ");
  EXPECT_EQ(MEMAILLINE(true, 0, "2025-01-02 14:05:00", "Old", now).substr(0, 16), "2025-01-02  Old ");
  EXPECT_EQ(MEMAILLINE(false, 2, "", "Failed", now).substr(0, 18), "Mail Errors Failed");
  EXPECT_EQ(MEMAILLINE(false, 0, "", "Queued", now).substr(0, 18), "Waiting...  Queued");
  // The subject is padded to 45 characters after the 11-character status and a space: 57 in all.
  EXPECT_EQ(MEMAILLINE(false, 0, "", "Queued", now).size(), 11u + 1 + 45);
  // DEPR shows as RENT and DEPS as OWN padded to four; other statuses stand as they are, the
  // serial is trimmed, and MEDEVICESERIAL reads it back as the last word.
  EXPECT_EQ(MEDEVICELINE("DEPR", "V400", " SN1 "), "RENT V400 SN1");
  EXPECT_EQ(MEDEVICELINE("DEPS", "V400", "SN2"), "OWN  V400 SN2");
  EXPECT_EQ(MEDEVICELINE("SWAP", "V400", "SN3"), "SWAP V400 SN3");
  EXPECT_EQ(MEDEVICESERIAL("OWN  V400 SN2"), "SN2");
  // The description is trimmed, +Note marks a file with a note, and the file name ends the line in
  // brackets.
  EXPECT_EQ(MEFILELINE(" Contract ", true, "deal.pdf"), "Contract +Note [deal.pdf]");
  EXPECT_EQ(MEFILELINE("Void cheque", false, "c.png"), "Void cheque [c.png]");
}

TEST(MerchEditLines, VolumePanel) {
  MEVolume v;
  v.salesCount = 10;
  v.salesAmount = Decimal(1000);
  v.refundCount = 1;
  v.refundAmount = Decimal(50);
  v.boarded = "2024-02-01 10:00:00";
  v.firstTran = "2024-02-03 11:00:00";
  v.lastTran = "2026-12-10 18:00:00";
  // The average sale is 1000 / 10 = 100.00; refunds show as a share of sales, 50 / 1000 = 5.000%;
  // Last #days counts from 10 December to now, 4.
  const auto lines = MEVOLUMELINES(v, "20261214093000");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "            #Txn      $Vol   Avg$/%");
  EXPECT_EQ(lines[1], "Card Sales    10      1000  100.00");
  EXPECT_EQ(lines[2], "Refunds        1        50  5.000%");
  EXPECT_EQ(lines[3], "Chargebacks    0         0");
  EXPECT_EQ(lines[4], "Boarded    : 2024-02-01");
  EXPECT_EQ(lines[5], "First Tran : 2024-02-03");
  EXPECT_EQ(lines[6], "Last #days : 4");
  // With zero sales the average column is left off, and unset dates read None.
  const auto none = MEVOLUMELINES(MEVolume{}, "20261214093000");
  EXPECT_EQ(none[1], "Card Sales     0         0");
  EXPECT_EQ(none[4], "Boarded    : None");
  EXPECT_EQ(none[5], "First Tran : None");
  EXPECT_EQ(none[6], "Last #days : None");
}

TEST(MerchEditLines, RecurringChargeDates) {
  // 29 February shows as the 28th in a year without it, the 29th in one with it.
  EXPECT_EQ(MERECANNIVERSARY("0229", 2027), Date::FromYMD(2027, 2, 28));
  EXPECT_EQ(MERECANNIVERSARY("0229", 2028), Date::FromYMD(2028, 2, 29));
  // A month of 13 gives an empty date, not a rolled-over one.
  EXPECT_TRUE(MERECANNIVERSARY("1332", 2027).IsEmpty());
  const Date today = Date::FromYMD(2026, 3, 10);
  struct Case {
    const char* type;
    const char* mmdd;
    const char* next;
  };
  // The next billing is YYYYMMDD with time 00:00:01; an annual charge takes the first anniversary
  // strictly after today, clamped as MERECANNIVERSARY clamps it.
  const Case cases[] = {
      {"A", "0601", "20260601000001"},  // later this year: this year's, not next year's
      {"A", "0310", "20270310000001"},  // today: next year
      {"A", "0105", "20270105000001"},  // passed: next year
      {"A", "0229", "20270228000001"},  // no 29 February in 2027
      {"M", "0601", "20260410000001"},  // monthly: the same day next month
  };
  for (const Case& c : cases) EXPECT_EQ(MERECNEXTBILLING(c.type, c.mmdd, today), c.next) << c.mmdd;
  // Monthly ignores the stored day and steps from today: 31 January steps to 28 February, the
  // shorter month's last day.
  EXPECT_EQ(MERECNEXTBILLING("M", "", Date::FromYMD(2026, 1, 31)), "20260228000001");
}

}  // namespace

// Bank EFT files: every layout byte for byte against files worked out by
// hand from the layout tables (tests/funding/data), large generated files
// read back by the independent reader, the dispatch that gives each item to
// the one bank that pays it, consolidation, the saved lists and the
// operator's preparation and renumbering tools with their file numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/BillEFTFile.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/EftReader.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Fixed dates keep every text repeatable: kToday is the creation date handed to the text builders,
// and kValue is the value date every item made here carries.
const Date kToday = Date::FromYMD(2026, 12, 14);
const Date kValue = Date::FromYMD(2026, 12, 15);

// Builds one fully filled item. The arguments take institution before transit, but EftAccount
// takes transit first, so the two are swapped when the account is built. payType defaults to
// EFTPAYTYPE_EFT; the U.S. helpers pass EFTPAYTYPE_ACH.
EftItem Item(const std::string& ref, const char* amount, bool credit, const std::string& name,
             const std::string& inst, const std::string& transit, const std::string& acct,
             int payType = EFTPAYTYPE_EFT) {
  EftItem i;
  i.reference = ref;
  i.amount = Decimal::FromText(amount);
  i.isCredit = credit;
  i.valueDate = kValue;
  i.name = name;
  // EftAccount's order is transit, institution, account, the same order the brace-built accounts
  // later in this file use.
  i.account = EftAccount{transit, inst, acct};
  i.payType = payType;
  return i;
}

// The items the reference files were worked out for.
std::vector<EftItem> RefCredits() {
  // Two credits totalling 128450 cents (123450 + 5000). The first has accented letters the writers
  // must fold and a three-digit institution; the second has a twelve-digit account, the widest the
  // CPA-005 checks below accept.
  return {Item("M0000001", "1234.5", true, "Café Dépanneur", "815", "30012", "1234567"),
          Item("M0000002", "50.00", true, "O'Brien Auto", "0003", "00102", "987654321012")};
}
std::vector<EftItem> RefDebits() {
  // Two debits totalling 10000007 cents (7 + 10000000). The first has a one-digit institution and
  // a two-digit transit that must be zero-padded; the second has a name past thirty characters.
  return {Item("M0000003", "0.07", false, "Zed Shop", "2", "45", "5551234"),
          Item("M0000004", "100000", false, "A Very Long Merchant Name That Exceeds Thirty Chars",
               "004", "12345", "11112222")};
}
// Credits first, then debits: the order the mixed-direction reference files and the dispatch tests
// expect.
std::vector<EftItem> RefAll() {
  auto all = RefCredits();
  for (auto& d : RefDebits()) all.push_back(d);
  return all;
}
// U.S. ACH credits of 250.00 and 1.05 (25105 cents). Institution and transit join into the routing
// numbers 091000019 and 121000248, which feed the entry hash checked later.
std::vector<EftItem> UsCredits() {
  return {Item("U0000001", "250.00", true, "Acme Widgets", "0910", "00019", "12345678901234567",
               EFTPAYTYPE_ACH),
          Item("U0000002", "1.05", true, "Bob's Diner", "1210", "00248", "000123", EFTPAYTYPE_ACH)};
}
// ACH debits of 75.25 and 10 (8525 cents), used for the NACHA debit reference file.
std::vector<EftItem> UsDebits() {
  return {Item("U0000003", "75.25", false, "Debit Co", "0260", "09593", "4444", EFTPAYTYPE_ACH),
          Item("U0000004", "10", false, "Second Debit", "0110", "00015", "5555", EFTPAYTYPE_ACH)};
}

// Reads the whole file as raw bytes. Binary mode keeps CR and LF exactly as written. A missing
// file yields an empty string, which the callers' comparisons then report.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads a hand-worked file from the funding test data folder; the name is the bare file name.
std::string Reference(const std::string& name) {
  return Bytes((TestDataDir("funding") / name).string());
}

// Where two texts first differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // Walks both texts while their bytes agree. It returns an empty string only when both end
  // together. Otherwise it shows up to twenty bytes of each from the first mismatch; when one text
  // is a prefix of the other, that text's excerpt is empty.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  return "first difference at byte " + std::to_string(i) + ": written '" + a.substr(i, 20) +
         "' reference '" + b.substr(i, 20) + "'";
}

// Pseudo-random but repeatable.
struct Lcg {
  // The whole generator state: the same seed always replays the same sequence.
  uint64_t s;
  uint64_t Next(uint64_t n) {
    // A 64-bit multiply-add that wraps modulo 2^64. The top 31 bits (s >> 33) are then reduced
    // modulo n, so n must be nonzero and the result lies in 0..n-1.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 33) % n;
  }
  // n random decimal digits; leading zeros are kept, so "0042" is a possible result.
  std::string Digits(size_t n) {
    std::string d;
    for (size_t i = 0; i < n; ++i) d += char('0' + Next(10));
    return d;
  }
};

// Payee names with an apostrophe, an ampersand, a single letter and a 22-character name with
// punctuation, so the writers' text handling meets each.
const char* const kNames[] = {"Maple Grocers",         "O'Neil & Sons", "Joe's Pizza",
                              "Bay Street Deli",       "Nord Sud Ltee", "A",
                              "Twenty Two Chars Name!"};

// `n` items; `credits` 1 all credits, 0 all debits, -1 both.
std::vector<EftItem> Generate(size_t n, int credits, bool us, uint64_t seed) {
  // One generator per list: the seed alone fixes every field, so a failing case replays exactly.
  Lcg g{seed};
  std::vector<EftItem> items;
  for (size_t i = 0; i < n; ++i) {
    EftItem it;
    const std::string num = std::to_string(i + 1);
    // Zero-pads i + 1 to seven digits after "M": item 1 gives "M0000001", item 100001 gives
    // "M0100001". From eight digits on, no padding is added.
    it.reference = "M" + std::string(7 - std::min<size_t>(7, num.size()), '0') + num;
    // Mostly everyday amounts, now and then the largest a 10-digit field
    // takes (NACHA's 12-digit totals take a tenth of that).
    const uint64_t big = us ? 999999999ULL : 9999999999ULL;
    // About one item in fifty takes the largest amount. The rest take 1 to 5000000 cents, that is
    // 0.01 to 50000.00, because Next(5000000) gives 0..4999999.
    const uint64_t cents = g.Next(50) == 0 ? big : 1 + g.Next(5000000);
    it.amount = Decimal::FromParts(Decimal::i128(cents), 2);
    // credits -1 draws each direction from the generator; otherwise 1 makes every item a credit
    // and 0 every item a debit.
    it.isCredit = credits < 0 ? g.Next(2) == 0 : credits == 1;
    it.valueDate = kValue;
    // std::size(kNames) keeps the pick inside the array.
    it.name = kNames[g.Next(std::size(kNames))];
    // U.S. routing numbers near the top of the range make the entry hash pass
    // ten digits; Canadian institutions have three digits.
    const std::string inst = us ? "9" + g.Digits(3) : "0" + g.Digits(3);
    // Transit is five digits. The account takes 5 plus 0..7 more digits, 5 to 12 in all, so it
    // always fits the twelve-character CPA-005 account field.
    it.account = EftAccount{g.Digits(5), inst, g.Digits(5 + g.Next(8))};
    it.payType = us ? EFTPAYTYPE_ACH : EFTPAYTYPE_EFT;
    items.push_back(it);
  }
  return items;
}

// Each item read back is the item written.
void ExpectSameItems(const EftReadFile& read, const std::vector<EftItem>& items) {
  // ASSERT ends the helper on a count mismatch, so the loop never indexes past read.items. Items
  // are compared by position, so callers must pass them in the order the file holds them.
  ASSERT_EQ(read.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const EftReadItem& r = read.items[i];
    const EftItem& w = items[i];
    SCOPED_TRACE("item " + std::to_string(i + 1));
    EXPECT_EQ(r.credit, w.isCredit);
    // The reader reports whole cents, so the written amount is compared after the same rounding
    // the writers apply.
    EXPECT_EQ(r.cents, EFTCENTS(w.amount));
    EXPECT_EQ(r.account, w.account->account);
    // The transit as written is the zero-padded five-digit form, not the raw text held in the
    // account.
    EXPECT_EQ(r.transit, EFTTRANSIT5(*w.account));
    EXPECT_EQ(r.name, *w.name);
    EXPECT_EQ(r.reference, w.reference);
  }
}

// Tests here use the fixture's database for settings and merchants, its program folder for the
// files written, and the scripted operator op for the dialogs.
class EftFileTest : public DbFixture {
 protected:
  // An ASSERT inside a void helper returns only from the helper; the test goes on, with the
  // failure recorded.
  void Set(const std::string& name, const std::string& value) {
    ASSERT_TRUE(SETTSAVE(name, Value(value)));
  }
  // The banks' values the reference files were worked out with.
  void ConfigureReferenceBanks() {
    Set("DJD CustNumCR", "12345");
    Set("DJD ShortName", "CORVANTA PAY");
    Set("DJD Transit", "30099");
    Set("DJD Account", "7654321");
    Set("CWB DBOrigID", "cwbdb00001");
    Set("CWB ShortName", "CORVANTA PAY");
    Set("CWB Transit", "10001");
    Set("CWB Account", "44443333");
    Set("BMO OrigID", "BMOORIG01");
    Set("BMO ShortName", "CORVANTA");
    Set("BMO Transit", "123");
    Set("BMO Account", "99887766");
    Set("RBCCreditID", "RBC12");
    Set("RBCDebitID", "DB99");
    Set("RBCShortName", "CORVANTA PAYMENTS");
    Set("EFT OrigID", "TDORIG0001");
    Set("EFT Short Name", "CORVANTA");
    Set("Bank Inst", "0004");
    Set("Bank Transit", "12345");
    Set("Bank Account", "55556666");
    Set("ScotiaCustNum", "SCOT000001");
    Set("ScotiaShortName", "CORVANTA");
    Set("ScotiaTransit", "20020");
    Set("ScotiaAccount", "123456789012");
    Set("USB CoID CR", "1234567890");
    Set("USB CoID DB", "9876543210");
    Set("USB ShortName", "CORVANTA");
    Set("Company Name", "Corvanta Inc");
  }
  void Merchant(const std::string& id, const std::string& name, const std::string& inst,
                const std::string& transit, const std::string& acct, const std::string& cargo) {
    // SQLSUBSTITUTE fills %1..%6 with the arguments. Status is always 'A'. Cargo carries
    // per-merchant settings, such as the "PayType=2" used later to make a merchant's items ACH.
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO merchant (MerchID,Name,Status,BankInst,BankTransit,BankAcct,Cargo) VALUES "
        "(%1,%2,'A',%3,%4,%5,%6)",
        id, name, inst, transit, acct, cargo)));
  }
  // Each bank's files sit in its own subfolder of EFTFiles under the program folder. The trailing
  // slash lets a file name be appended directly.
  std::string Folder(const std::string& sub) { return CPROGRAMFOLDER + "EFTFiles/" + sub + "/"; }
};

// ---- Byte for byte against the hand-worked files ----

TEST_F(EftFileTest, EveryLayoutMatchesItsHandWorkedFile) {
  // The reference files were worked out with exactly these originator values, so they must be set
  // before any writer runs.
  ConfigureReferenceBanks();
  // Each case pairs a hand-worked file with the layout the reader needs for it and a lambda that
  // produces the text to compare.
  struct Case {
    const char* reference;
    EftLayout layout;
    std::function<std::string()> write;  // the text written
  };
  // Reports the writer's error but still reads the path, so a failed write also shows up as a byte
  // difference rather than ending the loop.
  auto written = [](const EftFileResult& r) {
    EXPECT_TRUE(r.written) << r.error;
    return Bytes(r.path);
  };
  // File number 0042 (0007 for BMO) and description "10001" are the values the reference headers
  // were worked with. RBC and TD are called with false for their last argument in every case.
  const Case cases[] = {
      {"DJD_0042_CR.dat", EftLayout::Cpa005,
       [&] { return written(BILLMAKEDJD("0042", RefCredits())); }},
      {"CWB_0042_DB.dat", EftLayout::Cpa005,
       [&] { return written(BILLMAKECWB("0042", RefDebits())); }},
      {"BMO_0007.eft", EftLayout::Bmo,
       [&] {
         // The BMO maker returns text, not a file, so its own Ok and error are checked here. BMO
         // also has no entry in the file-name check below.
         EftText t = BILLMAKEBMO("0007", "10001", RefAll());
         EXPECT_TRUE(t.Ok()) << t.error;
         return t.text;
       }},
      {"RBC_0042_CR.eft", EftLayout::Rbc,
       [&] { return written(BILLMAKERBC("0042", "10001", RefCredits(), false)); }},
      {"RBC_0042_DB.eft", EftLayout::Rbc,
       [&] { return written(BILLMAKERBC("0042", "10001", RefDebits(), false)); }},
      {"TD_0042_CR.eft", EftLayout::Td,
       [&] { return written(BILLMAKETD("0042", "10001", RefCredits(), false)); }},
      {"TD_0042_DB.eft", EftLayout::Td,
       [&] { return written(BILLMAKETD("0042", "10001", RefDebits(), false)); }},
      {"Scotia_EFT_0042.eft", EftLayout::Scotia,
       [&] { return written(BILLMAKESCOTIA("0042", "10001", RefAll())); }},
      {"USBank_0042_CR.ach", EftLayout::Nacha,
       [&] { return written(BILLMAKEUSBANK("0042", "10001", UsCredits())); }},
      {"USBank_0042_DB.ach", EftLayout::Nacha,
       [&] { return written(BILLMAKEUSBANK("0042", "10001", UsDebits())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const std::string reference = Reference(c.reference);
    // An empty reference means the data file could not be read; comparing against it would give a
    // misleading byte difference.
    ASSERT_FALSE(reference.empty());
    const std::string text = c.write();
    // On a mismatch the message pinpoints the first differing byte instead of dumping two large
    // texts.
    EXPECT_EQ(text, reference) << FirstDifference(text, reference);
    // The reader agrees with the hand-worked file too.
    const EftReadFile read = EftRead(c.layout, reference);
    // Only the first problem is printed; it is enough to find where the reader and the hand-worked
    // file disagree.
    EXPECT_TRUE(read.Ok()) << (read.problems.empty() ? "" : read.problems.front());
  }
  // The writers name their files as the banks' folders expect them.
  for (const char* path :
       {"DJD/DJD_0042_CR.dat", "CWB/CWB_0042_DB.dat", "RBC/RBC_0042_CR.eft", "RBC/RBC_0042_DB.eft",
        "TDBank/TD_0042_CR.eft", "TDBank/TD_0042_DB.eft", "ScotiaBank/Scotia_EFT_0042.eft",
        "USBank/USBank_0042_CR.ach", "USBank/USBank_0042_DB.ach"}) {
    // These files exist only because the first loop ran each writer; the check relies on that
    // order.
    EXPECT_TRUE(fs::exists(CPROGRAMFOLDER + "EFTFiles/" + path)) << path;
  }
}

// The totals below are those worked by hand and must equal what the reader sums from each
// reference file.
TEST_F(EftFileTest, ReferenceFilesCarryTheirHandWorkedTotals) {
  struct Case {
    const char* file;
    EftLayout layout;
    int credits, debits;
    int64_t creditCents, debitCents;
  };
  // Credit totals are 123450 + 5000 = 128450, debit totals 7 + 10000000 = 10000007. For the U.S.
  // files, 25000 + 105 = 25105 and 7525 + 1000 = 8525.
  const Case cases[] = {
      {"DJD_0042_CR.dat", EftLayout::Cpa005, 2, 0, 128450, 0},
      {"CWB_0042_DB.dat", EftLayout::Cpa005, 0, 2, 0, 10000007},
      {"BMO_0007.eft", EftLayout::Bmo, 2, 2, 128450, 10000007},
      {"RBC_0042_CR.eft", EftLayout::Rbc, 2, 0, 128450, 0},
      {"RBC_0042_DB.eft", EftLayout::Rbc, 0, 2, 0, 10000007},
      {"TD_0042_CR.eft", EftLayout::Td, 2, 0, 128450, 0},
      {"TD_0042_DB.eft", EftLayout::Td, 0, 2, 0, 10000007},
      {"Scotia_EFT_0042.eft", EftLayout::Scotia, 2, 2, 128450, 10000007},
      {"USBank_0042_CR.ach", EftLayout::Nacha, 2, 0, 25105, 0},
      {"USBank_0042_DB.ach", EftLayout::Nacha, 0, 2, 0, 8525},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Reads the reference file directly, so these checks hold even when a writer is broken.
    const EftReadFile r = EftRead(c.layout, Reference(c.file));
    EXPECT_TRUE(r.Ok()) << (r.problems.empty() ? "" : r.problems.front());
    EXPECT_EQ(r.creditCount, c.credits);
    EXPECT_EQ(r.debitCount, c.debits);
    EXPECT_EQ(r.creditCents, c.creditCents);
    EXPECT_EQ(r.debitCents, c.debitCents);
  }
  // The entry hash of the credit file is 09100001 + 12100024.
  EXPECT_EQ(EftRead(EftLayout::Nacha, Reference("USBank_0042_CR.ach")).entryHash, 21200025);
}

// ---- The reader finds what is wrong ----

TEST(EftReaderTest, ReportsDamagedFiles) {
  // Each case damages one reference file in a single way, and the reader must reject the result.
  struct Case {
    const char* file;
    EftLayout layout;
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"DJD_0042_CR.dat", EftLayout::Cpa005, "an amount digit",
       [](std::string& s) { s[1466 + 24 + 3 + 9] = '9'; }},
      {"DJD_0042_CR.dat", EftLayout::Cpa005, "the last line end",
       [](std::string& s) { s.resize(s.size() - 2); }},
      {"CWB_0042_DB.dat", EftLayout::Cpa005, "a record one character short",
       [](std::string& s) { s.erase(1466 + 700, 1); }},
      {"BMO_0007.eft", EftLayout::Bmo, "CR LF line ends",
       [](std::string& s) {
         // BMO records end in a bare CR. Adding an LF after every CR gives CR LF line ends, which
         // the reader must refuse.
         std::string t;
         for (char c : s) {
           t += c;
           if (c == '\r') t += '\n';
         }
         s = t;
       }},
      {"BMO_0007.eft", EftLayout::Bmo, "a batch count",
       [](std::string& s) { s[4 * 81 + 9] = '3'; }},
      {"RBC_0042_DB.eft", EftLayout::Rbc, "the trailer's count in the credit place",
       [](std::string& s) {
         // The RBC trailer starts 154 bytes from the end. The 40 bytes at its offset 20 hold two
         // 20-byte halves; swapping them moves the debit file's count into the credit place.
         const size_t z = s.size() - 154;
         std::string t = s.substr(z + 20, 40);
         s.replace(z + 20, 40, t.substr(20) + t.substr(0, 20));
       }},
      {"TD_0042_CR.eft", EftLayout::Td, "the trailer's total",
       [](std::string& s) { s[3 * 82 + 20] = '7'; }},
      // A debit record with the institution one column to the right.
      {"Scotia_EFT_0042.eft", EftLayout::Scotia, "a shifted debit record",
       [](std::string& s) {
         // Scotiabank records sit 107 bytes apart, so this is the fifth record. A blank inserted
         // at offset 20 and a byte removed at offset 105 leave the record its length, so only
         // field positions betray the damage.
         const size_t d = 4 * 107;
         s.insert(d + 20, " ");
         s.erase(d + 105, 1);
       }},
      {"USBank_0042_CR.ach", EftLayout::Nacha, "the entry hash",
       [](std::string& s) { s[4 * 96 + 1 + 3 + 6 + 9] = '6'; }},
      {"USBank_0042_CR.ach", EftLayout::Nacha, "a filler record after the file control",
       [](std::string& s) { s += "\r\n" + std::string(94, '9'); }},
      {"USBank_0042_DB.ach", EftLayout::Nacha, "a line end after the last record",
       [](std::string& s) { s += "\r\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    std::string bytes = Reference(c.file);
    // The undamaged file must pass first, so the failure afterwards can only come from the damage.
    ASSERT_TRUE(EftRead(c.layout, bytes).Ok());
    c.damage(bytes);
    EXPECT_FALSE(EftRead(c.layout, bytes).Ok());
  }
}

// ---- Large generated files through the independent reader ----

TEST(EftLayoutTest, LargeFilesReadBackWithTheirCountsAndTotals) {
  // The CPA-005 builders take the bank's fields directly; file creation number 42 appears in every
  // record.
  const Cpa005Bank cpa{"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"};
  // 5000 items is large enough that a CPA-005 credit file needs 834 C records (5000 / 6 rounded
  // up) and passes a megabyte.
  const size_t n = 5000;
  struct Case {
    const char* what;
    EftLayout layout;
    int credits;
    bool us;
    std::function<EftText(const std::vector<EftItem>&)> build;
  };
  const Case cases[] = {
      {"CPA-005 credits", EftLayout::Cpa005, 1, false,
       [&](const auto& items) { return CPA005TEXT(cpa, 42, items, kToday); }},
      {"CPA-005 debits", EftLayout::Cpa005, 0, false,
       [&](const auto& items) { return CPA005TEXT(cpa, 42, items, kToday); }},
      {"BMO both", EftLayout::Bmo, -1, false,
       [&](const auto& items) {
         return BMOFILETEXT({"BMOORIG01", "CORVANTA", "123", "99887766"}, "0007", "10001", items,
                            kToday);
       }},
      {"RBC credits", EftLayout::Rbc, 1, false,
       [&](const auto& items) {
         return RBCFILETEXT({"RBC1200000", "CORVANTA"}, "0042", items, kToday);
       }},
      {"RBC debits", EftLayout::Rbc, 0, false,
       [&](const auto& items) {
         return RBCFILETEXT({"RBC1200000", "CORVANTA"}, "0042", items, kToday);
       }},
      {"TD credits", EftLayout::Td, 1, false,
       [&](const auto& items) {
         return TDFILETEXT({"TDORIG0001", "CORVANTA", "000412345", "55556666"}, "0042", items,
                           kToday);
       }},
      {"TD debits", EftLayout::Td, 0, false,
       [&](const auto& items) {
         return TDFILETEXT({"TDORIG0001", "CORVANTA", "000412345", "55556666"}, "0042", items,
                           kToday);
       }},
      {"Scotiabank both", EftLayout::Scotia, -1, false,
       [&](const auto& items) {
         return SCOTIAFILETEXT({"SCOT000001", "CORVANTA", "20020", "123456789012"}, "0042", "10001",
                               items, kToday);
       }},
      {"NACHA credits", EftLayout::Nacha, 1, true,
       [&](const auto& items) {
         return NACHAFILETEXT({"1234567890", "CORVANTA", "Corvanta Inc"}, items, "20261214093000");
       }},
      {"NACHA debits", EftLayout::Nacha, 0, true,
       [&](const auto& items) {
         return NACHAFILETEXT({"1234567890", "CORVANTA", "Corvanta Inc"}, items, "20261214093000");
       }},
  };
  // The seed rises before each case, so every case gets different items yet replays the same items
  // run to run.
  uint64_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The us flag gives ACH pay types and routing numbers starting with 9, which the NACHA cases
    // need.
    auto items = Generate(n, c.credits, c.us, ++seed);
    const EftText text = c.build(items);
    ASSERT_TRUE(text.Ok()) << text.error;
    const EftReadFile read = EftRead(c.layout, text.text);
    EXPECT_TRUE(read.Ok()) << read.problems.size() << " problems, first: "
                           << (read.problems.empty() ? "" : read.problems.front());
    // BMO batches credits first; read it back against the items in that order.
    if (c.layout == EftLayout::Bmo) {
      // stable_partition keeps the generated order within the credits and within the debits,
      // matching how the BMO file lists them.
      std::stable_partition(items.begin(), items.end(),
                            [](const EftItem& i) { return i.isCredit; });
    }
    ExpectSameItems(read, items);
    int64_t credit = 0, debit = 0;
    // The expected totals are summed from the items. Both the reader's totals and the builder's
    // own totals must agree with them.
    for (const auto& i : items) (i.isCredit ? credit : debit) += EFTCENTS(i.amount);
    EXPECT_EQ(read.creditCents, credit);
    EXPECT_EQ(read.debitCents, debit);
    EXPECT_EQ(text.creditCents, credit);
    EXPECT_EQ(text.debitCents, debit);
    if (c.layout == EftLayout::Nacha) {
      // The hash is the sum of the routing numbers' first eight digits, of
      // which the file keeps the last ten.
      int64_t sum = 0;
      // Institution (four characters) and transit (five) join into a nine-digit routing number;
      // the first eight digits are summed.
      for (const auto& i : items)
        sum += std::stoll((EFTINST4(*i.account) + EFTTRANSIT5(*i.account)).substr(0, 8));
      // With every institution starting with 9, 5000 routing numbers sum far past ten digits, so
      // the hash's cut to ten digits is really exercised.
      ASSERT_GT(sum, 9999999999LL);
      EXPECT_EQ(read.entryHash, sum % 10000000000LL);
      // n entries plus four other records, in blocks of ten rounded up: 5000 entries give 5004
      // records, so 501 blocks.
      EXPECT_EQ(read.blockCount, int64_t((n + 4 + 9) / 10));
    }
  }
}

TEST(EftLayoutTest, Cpa005PutsSixSegmentsInARecord) {
  const Cpa005Bank bank{"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"};
  struct Case {
    size_t items;
    std::string types;  // record types in order
  };
  // Six segments fill one C record: 1 or 6 items need one, 7 or 12 need two, 13 need three. The A
  // header and the Z trailer frame them.
  const Case cases[] = {{1, "ACZ"}, {6, "ACZ"}, {7, "ACCZ"}, {12, "ACCZ"}, {13, "ACCCZ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items");
    // Seeding with the item count keeps each case's items fixed.
    const EftText t = CPA005TEXT(bank, 42, Generate(c.items, 1, false, c.items), kToday);
    ASSERT_TRUE(t.Ok()) << t.error;
    std::string types;
    // Records sit every 1466 bytes, and the first byte of each is its type letter.
    for (size_t at = 0; at < t.text.size(); at += 1466) {
      types += t.text[at];
      // Logical record count: the record's position.
      EXPECT_EQ(t.text.substr(at + 1, 9), STZ(Decimal(int64_t(types.size())), 9));
    }
    EXPECT_EQ(types, c.types);
    EXPECT_TRUE(EftRead(EftLayout::Cpa005, t.text).Ok());
  }
}

TEST(EftLayoutTest, Cpa005InstitutionAndTransitArePaddedOrRefusedWhole) {
  // The writer's own check (items that do not come through the dispatch):
  // blanks around the parts are dropped and each is zero-padded to its place;
  // a part too long or not digits refuses the file, never cut or shifted.
  const Cpa005Bank bank{"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"};
  // field is the nine-digit institution-plus-transit text the reader must find. A null field means
  // the writer must refuse the file.
  struct Case {
    const char* inst;
    const char* transit;
    const char* field;  // nullptr: refused
  };
  // "815"/"30012" pads to "0815" and "30012". " 2 "/" 45 " is trimmed and then padded to "0002"
  // and "00045". An empty institution becomes "0000". A five-digit institution, a six-digit
  // transit, a letter or an inner blank each refuse.
  const Case cases[] = {
      {"815", "30012", "081530012"},  {"0815", "30012", "081530012"},
      {" 2 ", " 45 ", "000200045"},   {"", "1", "000000001"},
      {"12345", "1", nullptr},        {"1", "123456", nullptr},
      {"0A1", "30012", nullptr},      {"081", "300 2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inst) + "/" + c.transit);
    const EftItem item = Item("M0000001", "12.34", true, "Shop", c.inst, c.transit, "1234567");
    const EftText t = CPA005TEXT(bank, 42, {item}, kToday);
    if (!c.field) {
      // The refusal names the item's reference, so the operator can find the item that stopped the
      // file.
      EXPECT_EQ(t.error, "M0000001: Institution and transit does not fit 9 digits");
      continue;
    }
    ASSERT_TRUE(t.Ok()) << t.error;
    const EftReadFile r = EftRead(EftLayout::Cpa005, t.text);
    ASSERT_EQ(r.items.size(), 1u);
    // The reader splits the nine-digit field back into institution and transit; joined, they must
    // equal the padded field.
    EXPECT_EQ(r.items[0].institution + r.items[0].transit, c.field);
  }
}

TEST(EftLayoutTest, Cpa005CrossReferencesStayUniquePastItem99999) {
  const Cpa005Bank bank{"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"};
  // 100001 items with seed 5: enough for the sequence part of the cross reference to pass five
  // digits.
  const EftText t = CPA005TEXT(bank, 42, Generate(100001, 1, false, 5), kToday);
  ASSERT_TRUE(t.Ok()) << t.error;
  const EftReadFile r = EftRead(EftLayout::Cpa005, t.text);
  EXPECT_TRUE(r.Ok()) << (r.problems.empty() ? "" : r.problems.front());
  // Every item must come back; a cross reference that repeated past item 99999 would show as a
  // reader problem above.
  ASSERT_EQ(r.items.size(), 100001u);
  EXPECT_EQ(r.items[99998].reference, "M0099999");   // "M0099999" "0042" "99999"
  EXPECT_EQ(r.items[100000].reference, "M0100001");  // "M0100001" "0042" "100001"
}

TEST(EftLayoutTest, NachaEndsWithItsFileControlAndCountsBlocksRoundedUp) {
  struct Case {
    size_t entries;
    size_t records;  // no filler records
    int64_t blocks;
  };
  // 6 entries and 4 others are ten records exactly; a seventh needs a second block.
  const Case cases[] = {{1, 5, 1}, {6, 10, 1}, {7, 11, 2}, {16, 20, 2}, {17, 21, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries");
    // Each entry count seeds its own items. All are U.S. debits, so one batch is written.
    const EftText t = NACHAFILETEXT({"1234567890", "CORVANTA", "Corvanta Inc"},
                                    Generate(c.entries, 0, true, c.entries), "20261214093000");
    ASSERT_TRUE(t.Ok()) << t.error;
    const EftReadFile r = EftRead(EftLayout::Nacha, t.text);
    EXPECT_TRUE(r.Ok()) << (r.problems.empty() ? "" : r.problems.front());
    // records counts data records only, so it equals entries plus the four other records.
    EXPECT_EQ(r.records, c.records);
    EXPECT_EQ(r.blockCount, c.blocks);
    // Each record is 94 characters plus CR LF, except the last, which has no line end: 5 records
    // make 5 * 96 - 2 = 478 bytes.
    EXPECT_EQ(t.text.size(), c.records * 96 - 2);  // no line end after the last record
    // The last record starts with '9'. No record of 94 nines pads the block anywhere in the text.
    EXPECT_EQ(t.text.substr(t.text.size() - 94, 1), "9");  // the file control
    EXPECT_EQ(t.text.find(std::string(94, '9')), std::string::npos);
  }
}

TEST(EftLayoutTest, FieldsThatDoNotFitRefuseTheFileInsteadOfCuttingIt) {
  const Cpa005Bank bank{"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"};
  // 100000000.00 is 10000000000 cents, eleven digits, one more than the CPA-005 amount field
  // takes.
  auto big = Item("M0000001", "100000000.00", true, "Big", "001", "12345", "1234567");
  EXPECT_FALSE(CPA005TEXT(bank, 42, {big}, kToday).Ok());  // 11 digits of cents
  // A thirteen-digit account is past CPA-005's twelve characters, so the file is refused rather
  // than the account cut.
  auto longAcct = Item("M0000001", "1.00", true, "Long", "001", "12345", "1234567890123");
  EXPECT_FALSE(CPA005TEXT(bank, 42, {longAcct}, kToday).Ok());
  EXPECT_TRUE(RBCFILETEXT({"RBC1200000", "X"}, "0042", {longAcct}, kToday).Ok());  // 18 wide
  // Two credits and one debit: a CPA-005 file carries one direction only, and RBC says so in its
  // own error.
  auto mixed = RefCredits();
  mixed.push_back(RefDebits().front());
  EXPECT_FALSE(CPA005TEXT(bank, 42, mixed, kToday).Ok());
  EXPECT_EQ(RBCFILETEXT({"RBC1200000", "X"}, "0042", mixed, kToday).error,
            "RBC does not support mixed CR/DB files");
  // BMO's file trailer counts in five digits.
  EXPECT_FALSE(
      BMOFILETEXT({"BMOORIG01", "X", "1", "2"}, "0001", "", Generate(100000, 1, false, 3), kToday)
          .Ok());
}

// ---- Amounts, texts, accounts ----

TEST(EftTextTest, CentsRoundHalfAwayFromZero) {
  // Half a cent or more rounds away from zero: 2.675 gives 268 and -2.675 gives -268, while 10.004
  // drops to 1000. 99999999.99 is the largest amount whose cents fill ten digits.
  const std::pair<const char*, int64_t> cases[] = {
      {"1234.5", 123450}, {"2.675", 268}, {"-2.675", -268},           {"1.005", 101},
      {"10.004", 1000},   {"0.07", 7},    {"99999999.99", 9999999999}};
  for (const auto& [amount, cents] : cases)
    EXPECT_EQ(EFTCENTS(Decimal::FromText(amount)), cents) << amount;
}

TEST(EftTextTest, BankTextIsPlainAsciiOfOneByteACharacter) {
  // Accents are dropped, Œ becomes OE and ß becomes ss, a tab becomes a blank and ~ a dash.
  // Latin-1 bytes are folded too. The typographic apostrophe becomes '. Each CJK character becomes
  // one blank, not one per UTF-8 byte.
  const std::pair<const char*, const char*> cases[] = {
      {"Café Dépanneur", "Cafe Depanneur"},
      {"ÉCOLE Française", "ECOLE Francaise"},
      {"Œuvre Straße", "OEuvre Strasse"},
      {"tab\there", "tab here"},
      {"a~b", "a-b"},
      {"\xE9t\xE9", "ete"},  // Latin-1 bytes of an old row
      {"L’Épicerie", "L'Epicerie"},
      {"東京", "  "}};
  for (const auto& [in, out] : cases) EXPECT_EQ(EFTBANKTEXT(in), out) << in;
}

// Long texts are folded eight bytes at a time: a byte the banks do not take
// is caught wherever it falls among the eight, and a field's cut and its
// "longer than" check fall where they fall for a short text.
TEST(EftTextTest, EveryByteIsFoldedWhereverItFallsInALongText) {
  // Seventeen characters, so a replaced byte lands at every position of two full eight-byte groups
  // and of a lone byte after them.
  const std::string plain = "ABCDEFGHIJKLMNOPQ";
  // Every ASCII byte except NUL is tried at every position.
  for (int b = 1; b < 0x80; ++b) {
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string in = plain, want = plain;
      in[at] = char(b);
      // The expected fold: ~ becomes a dash, control bytes and 0x7F become blanks, and everything
      // else stays as it is.
      want[at] = b == '~' ? '-' : b < 0x20 || b == 0x7F ? ' ' : char(b);
      ASSERT_EQ(EFTBANKTEXT(in), want) << "byte " << b << " at " << at;
    }
  }
  // Text cuts its value to the width. Whole keeps the width too but records an error, with its
  // label, when the value is longer.
  EftRecord r;
  r.Text("ABCDEFG\u00C6HIJ", 8)
      .Whole("ABCDEFGHIJKLMNOP", 16, "First id")
      .Whole("ABCDEFGHIJKLMNO\u00C6", 16, "Second id");
  EXPECT_EQ(r.Str(), "ABCDEFGA" "ABCDEFGHIJKLMNOP" "ABCDEFGHIJKLMNOA");
  EXPECT_EQ(r.Error(), "Second id is longer than 16 characters");
}

TEST(EftTextTest, AccountsAreMaskedToTheirLastFourCharacters) {
  // Every character but the last four becomes a star, after surrounding blanks are trimmed ("
  // 12345 " gives "*2345"). Four characters or fewer are masked entirely.
  EXPECT_EQ(EFTMASKACCT("987654321012"), "********1012");
  EXPECT_EQ(EFTMASKACCT(" 12345 "), "*2345");
  EXPECT_EQ(EFTMASKACCT("1234"), "****");
}

TEST(EftTextTest, AccountProblems) {
  struct Case {
    EftAccount acct;
    size_t width;
    bool canadian;
    const char* problem;
  };
  // width is the account field's width; canadian refuses a four-digit institution, which the same
  // account passes with false and width 17. Every problem text masks the account.
  const Case cases[] = {
      {{"12345", "001", "1234567"}, 12, true, ""},
      {{"", "001", "1234567"}, 12, true, "Incomplete bank account"},
      {{"12345", "001", "  "}, 12, true, "Incomplete bank account"},
      {{"12345", "1234", "1234567"}, 12, true, "Invalid institution number 1234"},
      {{"12345", "1234", "1234567"}, 17, false, ""},
      {{"12a45", "001", "1234567"}, 12, true, "Invalid transit number 12a45"},
      {{"123456", "001", "1234567"}, 12, true, "Invalid transit number 123456"},
      {{"12345", "001", "1234567890123"},
       12,
       true,
       "Account *********0123 is longer than 12 characters"},
      {{"12345", "001", "1234567890123"}, 18, true, ""},
      {{"12345", "001", "12 34567"}, 12, true, "Invalid account number ****4567"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EFTACCOUNTPROBLEM(c.acct, c.width, c.canadian), c.problem)
        << c.acct.institution << "/" << c.acct.transit << "/" << c.acct.account;
  }
}

TEST(EftTextTest, ItemListsRoundTrip) {
  const auto items = RefAll();
  Array list;
  // Each item becomes an array, the list becomes text, and the text is read back; names come back
  // in their folded form.
  for (const auto& i : items) list.push_back(Value(EFTITEMTOARRAY(i)));
  const Array back = STRTOARR(ARRTOSTR(list));
  ASSERT_EQ(back.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    auto item = EFTITEMFROMARRAY(back[i]);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->reference, items[i].reference);
    EXPECT_EQ(EFTCENTS(item->amount), EFTCENTS(items[i].amount));
    EXPECT_EQ(item->isCredit, items[i].isCredit);
    EXPECT_EQ(item->valueDate, items[i].valueDate);
    EXPECT_EQ(*item->name, EFTBANKTEXT(*items[i].name));
    EXPECT_EQ(item->account->account, items[i].account->account);
  }
  // A two-element array whose amount is not a number yields no item.
  EXPECT_FALSE(EFTITEMFROMARRAY(Value(Array{Value("M1"), Value("ten")})).has_value());
  // "42" pads to "0042", the count pads to five digits, and the total is right-aligned in fifteen
  // characters with two decimals.
  EXPECT_EQ(EFTLISTHEAD("42", "10001", 3, Decimal::FromText("-1234.5")),
            "0042           1000100003       -1234.50");
  EXPECT_EQ(EFTLISTHEAD("42", "10001", 99999, Decimal::FromText("999999999999.99")),
            "0042           1000199999999999999999.99");
  // A count or total that does not fit its field refuses the list.
  std::string why;
  // The optional result is empty when a field overflows, and the reason goes to why.
  EXPECT_FALSE(EFTLISTHEAD("42", "10001", 100000, Decimal(1), &why).has_value());
  EXPECT_EQ(why, "Item count 100000 does not fit 5 digits");
  // -999999999999.99 is sixteen characters, one past the total's fifteen.
  EXPECT_FALSE(EFTLISTHEAD("42", "10001", 1, Decimal::FromText("-999999999999.99"), &why));
  EXPECT_EQ(why, "Total -999999999999.99 does not fit 15 characters");
}

TEST(EftTextTest, ItemListTextIsTheArrayTextOfTheItems) {
  // The reference items, 500 generated items of both directions, and an empty list, which must
  // append nothing.
  std::vector<std::vector<EftItem>> lists = {RefAll(), Generate(500, -1, false, 3), {}};
  // Trailing blanks, an empty name and a missing account, as old rows may hold.
  EftItem odd = RefAll().front();
  odd.name = "Trailing Blanks   ";
  odd.reference = "M0000009 ";
  EftItem bare = odd;
  bare.name.reset();
  bare.account.reset();
  // Three decimals, as an old row may hold; the list text must still match the array text.
  bare.amount = Decimal::FromText("12.345");
  lists.push_back({odd, bare});
  for (const auto& items : lists) {
    SCOPED_TRACE(items.size());
    Array list;
    for (const auto& i : items) list.push_back(Value(EFTITEMTOARRAY(i)));
    std::string text = "head";
    // The items are appended after existing text, which must be left as it was.
    EFTAPPENDITEMLIST(text, items);
    EXPECT_EQ(text, "head" + ARRTOSTR(list));
  }
}

// ---- BMO parts ----

TEST(EftLayoutTest, BmoPartsCloseAfterTheItemThatPassesTheLimit) {
  // Every item shares one reference and account; only direction and amount matter to how the list
  // is split.
  auto debit = [](const char* a) { return Item("M1", a, false, "X", "001", "1", "1"); };
  auto credit = [](const char* a) { return Item("M1", a, true, "X", "001", "1", "1"); };
  struct Case {
    const char* what;
    std::vector<EftItem> items;
    std::vector<size_t> sizes;
  };
  // Seven debits of 100000 reach 400000 on the fourth, so the parts are 4 and 3. 325000 then 0.01
  // passes on the second. 300000 - 100000 + 100000 never passes 300000, so one part. 325000.01
  // passes alone; then -1 + 325000 = 324999 does not.
  const Case cases[] = {
      // The fourth item of a part passes 325,000 and is the part's last.
      {"seven debits of 100,000", std::vector<EftItem>(7, debit("100000")), {4, 3}},
      {"the limit itself is not passed", {debit("325000"), debit("0.01"), debit("1")}, {2, 1}},
      {"an item above the limit ends its part", {debit("10"), debit("400000"), debit("10")}, {2, 1}},
      {"each item alone passes it", {debit("400000"), debit("400000")}, {1, 1}},
      {"credits bring the net down", {debit("300000"), credit("100000"), debit("100000")}, {3}},
      {"a part restarts from 0", {debit("325000.01"), credit("1"), debit("325000")}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // BMOSPLIT keeps the items' order and returns one list per part.
    const auto parts = BMOSPLIT(c.items);
    std::vector<size_t> sizes;
    for (const auto& p : parts) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST_F(EftFileTest, LargeCpa005FilesWrittenAsTheyAreMadeHoldTheWholeText) {
  ConfigureReferenceBanks();
  // Past a megabyte the file is written a piece at a time.
  const auto items = Generate(5000, 1, false, 11);
  const EftFileResult r = BILLMAKEDJD("0042", items);
  ASSERT_TRUE(r.written) << r.error;
  const Cpa005Bank bank{"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"};
  // The text built in memory with the same bank values is the expected file.
  const std::string expected = CPA005TEXT(bank, 42, items, kToday).text;
  ASSERT_GT(expected.size(), size_t(1) << 20);
  const std::string written = Bytes(r.path);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << FirstDifference(written, expected);
  // No work file is left beside it.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(Folder("DJD"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// ---- The dispatch ----

TEST_F(EftFileTest, DispatchWritesTheDjdCreditsAndCwbDebitsOfTheReference) {
  ConfigureReferenceBanks();
  // Desjardins takes only credits and CWB only debits, so each direction has
  // one bank; the others later in the order get nothing.
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), RefAll());
  // Only two banks are configured to receive anything, so exactly two files are written.
  ASSERT_EQ(r.files.size(), 2u);
  // Files are listed debits first even though the credits come first among the items.
  EXPECT_EQ(r.files[0].bank, EftBank::CWB);  // debits first
  EXPECT_EQ(r.files[1].bank, EftBank::Desjardins);
  EXPECT_EQ(Bytes(Folder("DJD") + "DJD_0042_CR.dat"), Reference("DJD_0042_CR.dat"));
  EXPECT_EQ(Bytes(Folder("CWB") + "CWB_0042_DB.dat"), Reference("CWB_0042_DB.dat"));
  EXPECT_FALSE(fs::exists(Folder("ScotiaBank") + "Scotia_EFT_0042.eft"));
  EXPECT_FALSE(fs::exists(Folder("BMO") + "BMO_PARTIAL_0042.dat"));
  EXPECT_FALSE(fs::exists(Folder("RBC")));
  // One outcome per item, in the order the items were given.
  ASSERT_EQ(r.items.size(), 4u);
  EXPECT_TRUE(r.AllWritten());
  EXPECT_EQ(r.items[0].path, Folder("DJD") + "DJD_0042_CR.dat");
  // The outcome holds the amount as written, 1234.50 for the item's 1234.5.
  EXPECT_EQ(r.items[0].amount, Decimal::FromText("1234.50"));
  EXPECT_EQ(r.items[3].bank, "Canadian Western Bank");
  // The first status line shown to the operator is the one announcing the file generation.
  EXPECT_EQ(op->status.front(), "Generating EFT Files");
}

TEST_F(EftFileTest, EachItemGoesToTheOneBankThatPaysIt) {
  Set("DJD CustNumCR", "111");
  Set("DJD CustNumDB", "222");
  Set("EFT OrigID", "TDORIG0001");  // TD also takes both, but comes after Desjardins
  Set("ScotiaCustNum", "SCOT000001");
  Set("USB CoID CR", "1234567890");
  // In order: M0000001, M0000002, U0000001, M0000003, U0000002 — Canadian credits, U.S. credits
  // and one Canadian debit.
  auto items = RefCredits();
  items.push_back(UsCredits()[0]);
  items.push_back(RefDebits()[0]);
  items.push_back(UsCredits()[1]);
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), items);
  EXPECT_TRUE(r.AllWritten());
  // Read every file written and count each reference once.
  std::map<std::string, int> seen;
  for (const auto& f : r.files) {
    // Only the U.S. files are NACHA; every other file written here is CPA-005 from Desjardins.
    const EftLayout layout = f.bank == EftBank::USBank ? EftLayout::Nacha : EftLayout::Cpa005;
    const EftReadFile read = EftRead(layout, Bytes(f.file.path));
    EXPECT_TRUE(read.Ok()) << f.file.path;
    for (const auto& i : read.items) ++seen[i.reference];
  }
  // Each reference appears exactly once across all files: nothing was dropped and nothing was
  // written twice.
  EXPECT_EQ(
      seen,
      (std::map<std::string, int>{
          {"M0000001", 1}, {"M0000002", 1}, {"M0000003", 1}, {"U0000001", 1}, {"U0000002", 1}}));
  // items[2] is U0000001, an ACH credit.
  EXPECT_EQ(r.items[2].bank, "U.S. Bank");
  // items[3] is the Canadian debit, written to the Desjardins debit file because DJD CustNumDB is
  // set.
  EXPECT_EQ(r.items[3].path, Folder("DJD") + "DJD_0042_DB.dat");
  EXPECT_FALSE(fs::exists(Folder("TDBank")));
  EXPECT_FALSE(fs::exists(Folder("ScotiaBank")));
}

TEST_F(EftFileTest, ItemsThatCannotBePaidAreReportedAndWrittenNowhere) {
  Set("DJD CustNumCR", "111");
  Set("USB CoID CR", "1234567890");
  struct Case {
    EftItem item;
    const char* reason;
  };
  auto item = [](const char* amount, bool credit, const std::string& inst, const std::string& acct,
                 int payType) {
    return Item("M0000009", amount, credit, "Shop", inst, "12345", acct, payType);
  };
  // The account is optional, so -> reaches the account inside it; an empty transit leaves it
  // incomplete.
  EftItem noTransit = item("5", true, "001", "1234567", 1);
  noTransit.account->transit = "";
  // Pay type 7 is unknown. A negative amount is shown with two decimals. 0.004 rounds to zero
  // cents. An ACH debit and an EFT debit have no bank. A four-digit institution is refused for a
  // Canadian item.
  const Case cases[] = {
      {noTransit, "Incomplete bank account"},
      {item("5", true, "001", "1234567", 7), "Invalid pay type 7"},
      {item("-5", true, "001", "1234567", 1), "Negative amount -5.00"},
      {item("0.004", true, "001", "1234567", 1), "Zero amount"},
      {item("5", true, "001", "9876543210123", 1),
       "Account *********0123 is longer than 12 characters"},
      {item("5", false, "0910", "1234567", 2), "No bank is set up for ACH debits"},
      {item("5", false, "001", "1234567", 1), "No bank is set up for EFT debits"},
      {item("5", true, "1234", "1234567", 1), "Invalid institution number 1234"},
  };
  std::vector<EftItem> items;
  for (const Case& c : cases) items.push_back(c.item);
  items.push_back(RefCredits()[0]);
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), items);
  EXPECT_FALSE(r.AllWritten());
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.items[i].fate, EftFate::Rejected) << i;
    EXPECT_EQ(r.items[i].reason, cases[i].reason) << i;
    // No reason may carry the raw thirteen-digit account; the account appears only masked.
    EXPECT_EQ(r.items[i].reason.find("9876543210123"), std::string::npos);
  }
  // The valid item after all the rejects is still paid, and it alone reaches the file.
  EXPECT_EQ(r.items.back().fate, EftFate::Written);
  ASSERT_EQ(r.files.size(), 1u);
  const EftReadFile read = EftRead(EftLayout::Cpa005, Bytes(r.files[0].file.path));
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0].reference, "M0000001");
}

TEST_F(EftFileTest, AnAmountBeyondEveryFieldIsRefusedAloneAndOutcomesReadAsTheItems) {
  // An amount whose cents do not fit is refused on its own; the items beside
  // it are still written, and each outcome tells what FundPayout reads: the
  // amount as written and the entry it went out under.
  Set("DJD CustNumCR", "111");
  const EftAccount shared{"12345", "001", "7777777"};
  // The only consolidated key, so its net entry is CONS0001.
  ASSERT_TRUE(EFTPOSTCONSOLIDATED(EFTACCOUNTKEY(shared), true));
  EftItem huge = Item("M0000009", "5", true, "Shop", "001", "12345", "1234567");
  // 10^22 at scale 2 is 10^20. Its cents pass every field and the range of int64_t, and the
  // dispatch must refuse the item without throwing.
  huge.amount = Decimal::FromParts(Decimal::i128(1000000000000LL) * 10000000000LL, 2);  // 1e20
  EftItem owed = RefCredits()[1];
  owed.amount = Decimal::FromText("0.125");  // completed to 0.13
  std::vector<EftItem> items = {
      huge,
      RefCredits()[0],
      owed,
      Item("M0000005", "10.00", true, "Shop 5", shared.institution, shared.transit,
           shared.account),
      Item("M0000006", "2.50", true, "Shop 6", shared.institution, shared.transit,
           shared.account),
  };
  EftDispatchResult r;
  ASSERT_NO_THROW(r = BILLMAKEEFTFILE("0042", Value("10001"), items));
  EXPECT_EQ(r.items[0].fate, EftFate::Rejected);
  EXPECT_EQ(r.items[0].reason, "Amount too large 100000000000000000000.00");
  // A refused item is reported on its own outcome, not among the file errors.
  EXPECT_TRUE(r.errors.empty());
  struct Want {
    const char* entry;
    const char* amount;
  };
  // Consolidated items keep their own amounts in their outcomes but share the entry CONS0001.
  const Want want[] = {{"M0000001", "1234.50"},
                       {"M0000002", "0.13"},
                       {"CONS0001", "10.00"},
                       {"CONS0001", "2.50"}};
  for (size_t i = 0; i < std::size(want); ++i) {
    const EftItemOutcome& o = r.items[i + 1];
    EXPECT_EQ(o.fate, EftFate::Written) << i;
    EXPECT_TRUE(o.reason.empty()) << i;
    EXPECT_EQ(o.entry, want[i].entry) << i;
    EXPECT_EQ(o.amount, Decimal::FromText(want[i].amount)) << i;
    // ToFixed(2) must match the text exactly, so the outcome holds 0.13, not 0.125.
    EXPECT_EQ(Decimal(o.amount).ToFixed(2), want[i].amount) << i;
    EXPECT_EQ(o.path, Folder("DJD") + "DJD_0042_CR.dat") << i;
  }
  const EftReadFile cr = EftRead(EftLayout::Cpa005, Bytes(Folder("DJD") + "DJD_0042_CR.dat"));
  ASSERT_TRUE(cr.Ok());
  // Three entries: M0000001, M0000002 at 13 cents, and CONS0001 at 1000 + 250 = 1250 cents.
  ASSERT_EQ(cr.items.size(), 3u);
  EXPECT_EQ(cr.items[0].reference, "M0000001");
  EXPECT_EQ(cr.items[1].cents, 13);
  EXPECT_EQ(cr.items[2].reference, "CONS0001");
  EXPECT_EQ(cr.items[2].cents, 1250);
}

TEST_F(EftFileTest, ConsolidatedAccountsBecomeOneNetEntry) {
  Set("DJD CustNumCR", "111");
  Set("DJD CustNumDB", "222");
  const EftAccount shared{"12345", "001", "7777777"};
  const EftAccount even{"54321", "002", "8888888"};
  // A key written with dashes names the same account as the one EFTACCOUNTKEY would give.
  ASSERT_TRUE(EFTPOSTCONSOLIDATED("0002-54321-8888888", true));
  // shared is posted second, so its entry takes the number 0002.
  ASSERT_TRUE(EFTPOSTCONSOLIDATED(EFTACCOUNTKEY(shared), true));
  auto on = [](const char* ref, const char* amount, bool credit, const EftAccount& a) {
    return Item(ref, amount, credit, std::string("Shop ") + ref, a.institution, a.transit,
                a.account);
  };
  const std::vector<EftItem> items = {
      on("M0000001", "100.00", true, shared), on("M0000002", "50.00", true, shared),
      on("M0000003", "30.00", false, shared), on("M0000004", "50.00", true, even),
      on("M0000005", "50.00", false, even),   RefCredits()[1]};
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), items);
  EXPECT_TRUE(r.AllWritten());
  // 100 + 50 paid and 30 drawn: one credit of 120.00 under the second key.
  const EftReadFile cr = EftRead(EftLayout::Cpa005, Bytes(Folder("DJD") + "DJD_0042_CR.dat"));
  ASSERT_TRUE(cr.Ok());
  ASSERT_EQ(cr.items.size(), 2u);
  // Unconsolidated items come first in the file, and the net entries after them.
  EXPECT_EQ(cr.items[0].reference, "M0000002");
  EXPECT_EQ(cr.items[1].reference, "CONS0002");
  EXPECT_EQ(cr.items[1].cents, 12000);
  // The net entry's name is "Consolidated_" followed by the key's four-digit position.
  EXPECT_EQ(cr.items[1].name, "Consolidated_0002");
  EXPECT_EQ(cr.items[1].account, "7777777");
  // Institution "001" is written padded to "0001".
  EXPECT_EQ(cr.items[1].institution + cr.items[1].transit, "000112345");
  for (size_t i : {0, 1, 2}) {
    EXPECT_EQ(r.items[i].fate, EftFate::Written);
    EXPECT_EQ(r.items[i].entry, "CONS0002");
  }
  // The other account nets to nothing: no entry, no debit file.
  EXPECT_EQ(r.items[3].fate, EftFate::Netted);
  EXPECT_EQ(r.items[4].fate, EftFate::Netted);
  EXPECT_FALSE(fs::exists(Folder("DJD") + "DJD_0042_DB.dat"));
}

// Only the net entry of a consolidated account goes to a bank: an item
// drawn from the account is netted into a payout even where no bank takes
// debits; an entry that no bank takes refuses the items it nets.
TEST_F(EftFileTest, ConsolidatedItemsNeedNoBankOfTheirOwnDirection) {
  Set("DJD CustNumCR", "111");  // credits only
  const EftAccount shared{"12345", "001", "7777777"};
  const EftAccount even{"54321", "002", "8888888"};
  // shared is first (CONS0001) and even is second (CONS0002).
  ASSERT_TRUE(EFTPOSTCONSOLIDATED(EFTACCOUNTKEY(shared), true));
  ASSERT_TRUE(EFTPOSTCONSOLIDATED(EFTACCOUNTKEY(even), true));
  auto on = [](const char* ref, const char* amount, bool credit, const EftAccount& a) {
    return Item(ref, amount, credit, "Shop", a.institution, a.transit, a.account);
  };
  // shared nets 100 + 50 - 30 = 120.00 credit. even nets -20 - 20 = 40.00 debit, which no bank
  // takes.
  const auto r = BILLMAKEEFTFILE(
      "0042", Value("10001"),
      {on("M0000001", "100.00", true, shared), on("M0000002", "50.00", true, shared),
       on("M0000003", "30.00", false, shared), on("M0000004", "20.00", false, even),
       on("M0000005", "20.00", false, even)});
  // The 30.00 debit M0000003 is written even though no bank takes debits, because it is netted
  // into the credit entry.
  for (size_t i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.items[i].fate, EftFate::Written);
    EXPECT_EQ(r.items[i].entry, "CONS0001");
  }
  const EftReadFile cr = EftRead(EftLayout::Cpa005, Bytes(Folder("DJD") + "DJD_0042_CR.dat"));
  ASSERT_TRUE(cr.Ok());
  ASSERT_EQ(cr.items.size(), 1u);
  EXPECT_EQ(cr.items[0].reference, "CONS0001");
  EXPECT_EQ(cr.items[0].cents, 12000);
  // Two debits of the other account net to a debit no bank takes: refused
  // as the entry they make.
  for (size_t i : {3, 4}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.items[i].fate, EftFate::Rejected);
    EXPECT_EQ(r.items[i].reason, "CONS0002: No bank is set up for EFT debits");
  }
}

TEST_F(EftFileTest, ConsolidationListKeepsItsKeys) {
  // at reports the key's 1-based position and is set to 0 when the key is absent.
  int at = -1;
  EXPECT_FALSE(EFTISCONSOLIDATED("000112345777", &at));
  EXPECT_EQ(at, 0);
  // Keys are normalized: separators are dropped and the institution is padded to four digits, so
  // the first and third posts name the same account and the third adds nothing.
  ASSERT_TRUE(EFTPOSTCONSOLIDATED("0001-12345-777", true));
  ASSERT_TRUE(EFTPOSTCONSOLIDATED("000254321888", true));
  ASSERT_TRUE(EFTPOSTCONSOLIDATED("000112345777", true));  // already there
  // An account with institution "1" matches the key stored as 0001.
  EXPECT_TRUE(EFTISCONSOLIDATED(EftAccount{"12345", "1", "777"}, &at));
  EXPECT_EQ(at, 1);
  EXPECT_TRUE(EFTISCONSOLIDATED("0002 54321 888", &at));
  EXPECT_EQ(at, 2);
  // Removing a key shifts the later ones: 000254321888 moves from position 2 to 1.
  ASSERT_TRUE(EFTPOSTCONSOLIDATED("0001-12345-777", false));
  // CACHECLEAR makes the next lookups read the saved setting, proving the change was saved and not
  // only cached.
  CACHECLEAR();
  EXPECT_FALSE(EFTISCONSOLIDATED("000112345777"));
  EXPECT_TRUE(EFTISCONSOLIDATED("000254321888", &at));
  EXPECT_EQ(at, 1);

  // Another workstation added a key this process has not seen yet (its
  // cached list is the older one): a key posted here joins that list
  // instead of writing the older list back over it.
  ASSERT_TRUE(
      SETTSAVE("BankConsolidate", Value(Array{Value("000254321888"), Value("000399999123456")})));
  // The cache now holds only one key, while the saved setting holds two.
  CACHEPUT("Settings", "BankConsolidate", Value(Array{Value("000254321888")}));
  // The post must merge with the saved list, giving three keys, instead of writing the cached
  // one-key list back.
  ASSERT_TRUE(EFTPOSTCONSOLIDATED("0004-11111-222", true));
  CACHECLEAR();
  EXPECT_TRUE(EFTISCONSOLIDATED("000399999123456", &at));
  EXPECT_EQ(at, 2);
  EXPECT_TRUE(EFTISCONSOLIDATED("000411111222", &at));
  EXPECT_EQ(at, 3);
}

TEST_F(EftFileTest, OneDirectionWritesOnlyItsFiles) {
  Set("DJD CustNumCR", "111");
  Set("DJD CustNumDB", "222");
  auto r = BILLMAKEEFTFILE("0042", Value(Decimal(5)), RefDebits());  // a number is no description
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].file.path, Folder("DJD") + "DJD_0042_DB.dat");
  EXPECT_FALSE(fs::exists(Folder("DJD") + "DJD_0042_CR.dat"));
  // The two RefDebits amounts: 100000 + 0.07.
  EXPECT_EQ(r.files[0].file.debitTotal, Decimal::FromText("100000.07"));
  // An empty list writes no files.
  EXPECT_TRUE(BILLMAKEEFTFILE("0043", Value(""), {}).files.empty());
}

TEST_F(EftFileTest, FourElementItemsAreCompletedFromTheMerchant) {
  Set("DJD CustNumDB", "222");
  Set("USB CoID DB", "9876543210");
  // The first merchant gets the default pay type; "PayType=2" in the second's cargo makes its
  // items go to the U.S. bank.
  Merchant("M0000011", "Lac Café", "815", "30012", "1234567", "");
  Merchant("M0000012", "Texas BBQ", "0260", "09593", "4444", "PayType=2");
  // Bare items carry only reference, amount, direction and date; name and account must come from
  // the merchant row matching the reference.
  auto bare = [](const char* ref) {
    EftItem i;
    i.reference = ref;
    i.amount = Decimal::FromText("12.34");
    i.isCredit = false;
    i.valueDate = kValue;
    return i;
  };
  const auto r = BILLMAKEEFTFILE("0042", Value("MSDec26"),
                                 {bare("M0000011"), bare("M0000012"), bare("M0000099")});
  EXPECT_EQ(r.items[0].bank, "Desjardins");
  EXPECT_EQ(r.items[1].bank, "U.S. Bank");
  // An unknown reference finds no merchant row, so its account stays incomplete.
  EXPECT_EQ(r.items[2].reason, "Incomplete bank account");  // unknown merchant
  const EftReadFile djd = EftRead(EftLayout::Cpa005, Bytes(Folder("DJD") + "DJD_0042_DB.dat"));
  ASSERT_EQ(djd.items.size(), 1u);
  EXPECT_EQ(djd.items[0].name, "Lac Cafe");
  // The merchant's institution "815" is written padded to four digits.
  EXPECT_EQ(djd.items[0].institution, "0815");
  EXPECT_EQ(djd.items[0].account, "1234567");
  const EftReadFile ach = EftRead(EftLayout::Nacha, Bytes(Folder("USBank") + "USBank_0042_DB.ach"));
  ASSERT_EQ(ach.items.size(), 1u);
  EXPECT_EQ(ach.items[0].name, "Texas BBQ");
  EXPECT_EQ(ach.items[0].cents, 1234);
}

TEST_F(EftFileTest, ABankTakingBothDirectionsNumbersEachFileOnItsOwn) {
  Set("RBCCreditID", "RBC12");
  Set("RBCDebitID", "DB99");
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), RefAll());
  ASSERT_EQ(r.files.size(), 2u);
  // The debit file is numbered 0001 and the credit file 0002; each number appears in its file name
  // and in its header.
  EXPECT_EQ(r.files[0].file.path, Folder("RBC") + "RBC_0042_DB_0001.eft");
  EXPECT_EQ(r.files[1].file.path, Folder("RBC") + "RBC_0042_CR_0002.eft");
  EXPECT_EQ(EftRead(EftLayout::Rbc, Bytes(r.files[0].file.path)).fileNumber, "0001");
  EXPECT_EQ(EftRead(EftLayout::Rbc, Bytes(r.files[1].file.path)).fileNumber, "0002");
}

// A payout restarted after it stopped while writing its files writes them
// again under its EFT file number: a bank that takes both directions must
// replace its files then, not add files under new numbers that pay again.
TEST_F(EftFileTest, ARunWrittenAgainKeepsTheOwnNumbersOfItsFiles) {
  struct Case {
    const char* bank;
    const char* folder;
    EftLayout layout;
    std::vector<std::pair<const char*, const char*>> settings;
  };
  // TD is configured by its originator ID alone, yet takes both directions.
  const Case cases[] = {
      {"RBC", "RBC", EftLayout::Rbc, {{"RBCCreditID", "RBC12"}, {"RBCDebitID", "DB99"}}},
      {"TD", "TDBank", EftLayout::Td, {{"EFT OrigID", "TDORIG0001"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bank);
    for (const auto& [name, value] : c.settings) Set(name, value);
    auto written = [&](const char* fileNum, const char* description) {
      const auto r = BILLMAKEEFTFILE(fileNum, Value(description), RefAll());
      EXPECT_TRUE(r.AllWritten());
      std::vector<std::string> paths;
      for (const auto& f : r.files) paths.push_back(f.file.path);
      return paths;
    };
    const auto first = written("0042", "10001");
    ASSERT_EQ(first.size(), 2u);
    // The debit file's bytes are kept, to compare them after the rerun.
    const std::string debitFile = Bytes(first[0]);
    // A rerun under the same EFT file number returns the same paths, so no new numbers are drawn.
    EXPECT_EQ(written("0042", "10001"), first);
    // The folder holds the run's two files, each with the number it had.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(Folder(c.folder))) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
    // The rewritten debit file is byte for byte what it was, its own file number included.
    EXPECT_EQ(Bytes(first[0]), debitFile);
    // Another run draws numbers of its own.
    const auto next = written("0043", "10002");
    ASSERT_EQ(next.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      // A new run's files get numbers different from the first run's, file by file.
      EXPECT_NE(EftRead(c.layout, Bytes(next[i])).fileNumber,
                EftRead(c.layout, Bytes(first[i])).fileNumber);
    }
    // Clearing this bank's settings leaves only the next case's bank configured.
    for (const auto& [name, value] : c.settings) Set(name, "");
  }
}

TEST_F(EftFileTest, AFileThatCannotBeWrittenLeavesItsItemsUnpaid) {
  Set("DJD CustNumCR", "111");
  fs::create_directories(CPROGRAMFOLDER + "EFTFiles");
  // A regular file at the DJD folder path stops the folder from being made, so the write fails.
  std::ofstream(CPROGRAMFOLDER + "EFTFiles/DJD") << "not a folder";
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), RefCredits());
  EXPECT_TRUE(r.files.empty());
  ASSERT_EQ(r.errors.size(), 1u);
  // The file error names the bank whose file failed.
  EXPECT_NE(r.errors[0].find("Desjardins"), std::string::npos);
  // Every item destined for that file is rejected, so none is recorded as paid.
  for (const auto& o : r.items) EXPECT_EQ(o.fate, EftFate::Rejected);

  // A file number containing path parts is refused before anything is written.
  const auto bad = BILLMAKEEFTFILE("../1", Value("10001"), RefCredits());
  EXPECT_TRUE(bad.files.empty());
  EXPECT_EQ(bad.items[0].reason, "Invalid EFT file number ../1");
}

// ---- File numbers the operator chooses ----

TEST_F(EftFileTest, SequenceNumbersAreClaimedOnceAcrossWorkstations) {
  // With nothing stored yet, the default "0001" makes the last number 1.
  EXPECT_EQ(EFTSEQLAST("NBC Seq 1234567890", false, "0001"), 1);
  std::string before2, before3;
  // before2 keeps the stored value from before the claim, so a release can restore it.
  EXPECT_TRUE(EFTSEQCLAIM("NBC Seq 1234567890", 2, false, "0001", &before2));
  auto ws1 = OSERVER;
  // The second workstation's connection reads the same settings, so a number claimed on the first
  // is refused here.
  SQLSETSERVER(Workstation2());
  EXPECT_FALSE(EFTSEQCLAIM("NBC Seq 1234567890", 2, false, "0001"));  // taken on the first
  EXPECT_TRUE(EFTSEQCLAIM("NBC Seq 1234567890", 3, false, "0001", &before3));
  SQLSETSERVER(ws1);
  // A claim below the last number is refused as well.
  EXPECT_FALSE(EFTSEQCLAIM("NBC Seq 1234567890", 1, false, "0001"));  // older than the last
  // The stored number is zero-padded to four digits.
  EXPECT_EQ(SETTLOAD("NBC Seq 1234567890", Value(""), true).Text(), "0003");
  EFTSEQRELEASE("NBC Seq 1234567890", 2, false, before2);  // no longer the last: kept
  EXPECT_EQ(EFTSEQLAST("NBC Seq 1234567890", false, "0001"), 3);
  // Releasing the last number restores the value kept before its claim, so the last number drops
  // back to 2.
  EFTSEQRELEASE("NBC Seq 1234567890", 3, false, before3);
  EXPECT_EQ(EFTSEQLAST("NBC Seq 1234567890", false, "0001"), 2);
  // After 9999 the numbers start again.
  ASSERT_TRUE(SETTSAVECOMMON("BMO SeqNum X", Value("9999")));
  // With the third argument true, 0001 may follow 9999.
  EXPECT_TRUE(EFTSEQCLAIM("BMO SeqNum X", 1, true, "0001"));
  EXPECT_EQ(SETTLOADCOMMON("BMO SeqNum X", Value("")).Text(), "0001");
}

TEST_F(EftFileTest, ANumberUsedMeanwhileIsRefusedAndAskedAgain) {
  // Claims 1, so the operator's first answer below is already taken.
  ASSERT_TRUE(EFTSEQCLAIM("DJD Seq X", 1, false, "0000"));
  // Answers are queued in order: 0001 is refused with a message, then 0002 is accepted.
  op->Answer("0001");
  op->Answer("0002");
  EXPECT_EQ(EFTASKFILENUM("Desjardins File Number to use", "DJD Seq X", false, "0000"), "0002");
  EXPECT_TRUE(
      op->Saw("File number 0001 has already been used.\r\nThe last file number used is 0001."));
  // An empty answer cancels, and the ask returns no number.
  op->Answer("");
  EXPECT_EQ(EFTASKFILENUM("Desjardins File Number to use", "DJD Seq X", false, "0000"),
            std::nullopt);
}

// ---- National Bank ----

TEST_F(EftFileTest, NationalBankListIsPreparedIntoACpa005Upload) {
  Set("NBC CustNumCR", "NBCCUST001");
  Set("NBC ShortName", "CORVANTA PAY");
  Set("NBC Transit", "55555");
  Set("NBC Account", "1212121");
  Set("NBC FilenameCR", "../Push Credits");
  const auto r = BILLMAKEEFTFILE("0042", Value("10001"), RefCredits());
  ASSERT_TRUE(r.AllWritten());
  // The list is named with the EFT file number and its direction.
  const std::string list = Folder("National") + "National_0042_CR.dat";
  ASSERT_EQ(r.items[0].path, list);
  // Head: the file number, the description "10001", the count 00002, the total 1284.50
  // right-aligned in fifteen characters, then CR.
  EXPECT_EQ(Bytes(list).substr(0, 42), "0042           1000100002        1284.50CR");

  const std::string upload = Folder("National") + "push.txt";
  // Answers in order: the list to open, the confirmation, the file number, then the upload path to
  // save.
  op->Answer(list);
  op->Answer("ok");
  op->Answer("0002");
  op->Answer(upload);
  BILLPREPARENBC();
  EXPECT_TRUE(op->Saw("National Bank EFT-OUT File\r\nEFT_0042 2 items total $1,284.50"));
  const Cpa005Bank bank{"NBCCUST001", "00610", "0006", "CORVANTA PAY", "55555", "1212121"};
  std::vector<EftItem> expected = RefCredits();
  // The list keeps names folded, so the expected upload is built from folded names.
  for (auto& i : expected) i.name = EFTBANKTEXT(*i.name);
  // File creation number 2, as answered.
  EXPECT_EQ(Bytes(upload), CPA005TEXT(bank, 2, expected, kToday).text);
  EXPECT_TRUE(EftRead(EftLayout::Cpa005, Bytes(upload)).Ok());
  EXPECT_EQ(SETTLOAD("NBC Seq NBCCUST001", Value(""), true).Text(), "0002");
  // The upload's folder is remembered in the program's ini for the next save.
  EXPECT_EQ(SETTLOADINI("Program", "NBCUploadFolder", Value("")).Text(), Folder("National"));
  ASSERT_GE(op->shown.size(), 4u);
  EXPECT_EQ(op->shown[3].title, "Save National Bank EFT Upload File");

  // A save cancelled gives the number back: the sequence is where it was,
  // whether the number was the one proposed or one typed past it.
  for (const char* typed : {"0003", "0009"}) {
    SCOPED_TRACE(typed);
    op->Answer(list);
    op->Answer("ok");
    // The list was prepared above, so the operator is asked whether to prepare it again.
    op->Answer("yes");  // prepared before: again
    op->Answer(typed);
    // Cancelling the save dialog must release the number just claimed.
    op->Answer("<cancel>");
    // Cleared, so the search below sees only this round's dialogs.
    op->shown.clear();
    BILLPREPARENBC();
    EXPECT_TRUE(std::any_of(op->shown.begin(), op->shown.end(), [&](const auto& s) {
      return s.title == "National Bank CREDIT file number to use" && s.answer == typed;
    }));
    // The sequence is still at 0002, whichever number was typed.
    EXPECT_EQ(SETTLOAD("NBC Seq NBCCUST001", Value(""), true).Text(), "0002");
  }
}

TEST_F(EftFileTest, NationalBankPreparationStopsOnABadCustomerNumberOrList) {
  // A customer number this short is refused when the list is prepared.
  Set("NBC CustNumCR", "SHORT");
  // The list is saved directly, without the dispatch.
  ASSERT_TRUE(BILLSAVENBC("0042", "10001", RefCredits()).written);
  const std::string list = Folder("National") + "National_0042_CR.dat";
  op->Answer(list);
  op->Answer("ok");
  BILLPREPARENBC();
  EXPECT_TRUE(op->Saw("Customer Number for National Bank CR is invalid"));
  // A list cut short is refused rather than uploaded with fewer items.
  const std::string text = Bytes(list);
  // With 60 bytes cut off, the list no longer holds the items its head counts.
  ASSERT_TRUE(MEMOWRIT(list, text.substr(0, text.size() - 60)));
  // Only the path is answered: the list is refused before any confirmation is asked.
  op->Answer(list);
  BILLPREPARENBC();
  EXPECT_TRUE(op->Saw("Not a National Bank item list: National_0042_CR.dat"));
}

// An upload made again from the same payments pays them twice, whatever its
// file number: a list whose bytes or name changed but whose money did not
// asks first (No leaves everything as it was); a list that moves other money
// is prepared as it comes.
TEST_F(EftFileTest, AListPreparedBeforeIsKnownByItsMoneyNotItsBytes) {
  Set("NBC CustNumCR", "NBCCUST001");
  Set("NBC ShortName", "CORVANTA PAY");
  Set("NBC Transit", "55555");
  Set("NBC Account", "1212121");
  const std::string dir = Folder("National");
  ASSERT_TRUE(BILLSAVENBC("0042", "10001", RefCredits()).written);
  const std::string list = dir + "National_0042_CR.dat";
  const std::string original = Bytes(list);
  const std::string seq = "NBC Seq NBCCUST001";
  auto prepare = [&](const std::string& path, const std::string& upload) {
    op->Answer(path);
    op->Answer("ok");
    // The next number is always last + 1, zero-padded to four digits, so it is never refused.
    op->Answer(STZ(Decimal(EFTSEQLAST(seq, false, "0001") + 1), 4));
    op->Answer(upload);
    BILLPREPARENBC();
  };
  // The first preparation takes 0002 and asks nothing.
  prepare(list, dir + "first.txt");
  ASSERT_TRUE(fs::exists(dir + "first.txt"));
  // The question names the file number used and today's date from the program clock.
  const std::string asked = "These payments were already prepared for upload as file 0002 on " +
                            PROGRAMCLOCK().Now().date.Sql() +
                            ".\r\nMake another file of them only if the bank did not take that "
                            "one.\r\n\r\nPrepare them again?";
  ASSERT_FALSE(op->Saw(asked));

  // Saves another list under a new file number and returns its bytes.
  auto saved = [&](const std::string& num, const std::string& desc, std::vector<EftItem> items) {
    EXPECT_TRUE(BILLSAVENBC(num, desc, items).written);
    return Bytes(dir + "National_" + num + "_CR.dat");
  };
  // Changes only the second item of the reference credits.
  auto with = [](auto change) {
    auto items = RefCredits();
    change(items[1]);
    return items;
  };
  struct Case {
    const char* label;
    std::string text;
    bool sameMoney;
  };
  // Same money: an added line end, another file number or description, or a change of case in the
  // payee or reference. Other money: a cent more, another value date, or another account.
  const Case cases[] = {
      {"the same list", original, true},
      {"a line end added", original + "\r\n", true},
      {"another file number, description and payee case",
       saved("0043", "10009", with([](EftItem& i) { i.name = LowerAscii(*i.name); })), true},
      {"the reference in lower case",
       saved("0044", "10001", with([](EftItem& i) { i.reference = "m0000002"; })), true},
      {"one cent more",
       saved("0045", "10001", with([](EftItem& i) { i.amount = Decimal::FromText("50.01"); })),
       false},
      {"another value date",
       saved("0046", "10001", with([](EftItem& i) { i.valueDate = i.valueDate.AddDays(1); })),
       false},
      {"another account",
       saved("0047", "10001", with([](EftItem& i) { i.account->account = "987654321013"; })),
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each under a name of its own: the name never counts.
    const std::string path = dir + "copy" + std::to_string(++n) + ".dat";
    ASSERT_TRUE(MEMOWRIT(path, c.text));
    const std::string upload = dir + "again" + std::to_string(n) + ".txt";
    const int before = EFTSEQLAST(seq, false, "0001");
    op->shown.clear();
    // Same money asks, and "no" leaves no upload and the number unchanged.
    if (c.sameMoney) {
      op->Answer(path);
      op->Answer("ok");
      op->Answer("no");
      BILLPREPARENBC();
      EXPECT_TRUE(op->Saw(asked));
      EXPECT_FALSE(fs::exists(upload));
      EXPECT_EQ(EFTSEQLAST(seq, false, "0001"), before);
    } else {
      // Other money is prepared without asking and takes the next number.
      prepare(path, upload);
      EXPECT_FALSE(op->Saw(asked));
      EXPECT_TRUE(fs::exists(upload));
      EXPECT_EQ(EFTSEQLAST(seq, false, "0001"), before + 1);
    }
  }

  // The bank did not take the first file: the operator makes another.
  op->shown.clear();
  // Answering "yes" prepares the list again despite the question.
  op->Answer(list);
  op->Answer("ok");
  op->Answer("yes");
  op->Answer(STZ(Decimal(EFTSEQLAST(seq, false, "0001") + 1), 4));
  op->Answer(dir + "resent.txt");
  BILLPREPARENBC();
  EXPECT_TRUE(op->Saw(asked));
  EXPECT_TRUE(fs::exists(dir + "resent.txt"));

  // BMO lists are known the same way.
  Set("BMO OrigID", "BMOORIG01");
  Set("BMO ShortName", "CORVANTA");
  Set("BMO Transit", "123");
  Set("BMO Account", "99887766");
  // BMO debits are saved under the partial list name, with no number drawn yet.
  ASSERT_TRUE(BILLSAVEBMO("0042", "MSDec26", RefDebits()).written);
  const std::string bmo = Folder("BMO") + "BMO_PARTIAL_0042.dat";
  ASSERT_TRUE(fs::exists(bmo));
  op->Answer(bmo);
  op->Answer("ok");
  // The first BMO preparation takes number 0002.
  op->Answer("0002");
  op->Answer(Folder("BMO") + "first.eft");
  BILLPREPAREBMO();
  ASSERT_TRUE(fs::exists(Folder("BMO") + "first.eft"));
  // A copy with an extra line end moves the same money.
  ASSERT_TRUE(MEMOWRIT(Folder("BMO") + "copy.dat", Bytes(bmo) + "\r\n"));
  op->shown.clear();
  op->Answer(Folder("BMO") + "copy.dat");
  op->Answer("ok");
  op->Answer("no");
  BILLPREPAREBMO();
  EXPECT_TRUE(op->Saw(
      "These payments were already prepared for upload as file 0002 on " +
      PROGRAMCLOCK().Now().date.Sql() +
      ".\r\nMake another file of them only if the bank did not take that one.\r\n\r\nPrepare "
      "them again?"));
  // Refusing the question leaves the BMO sequence at 0002.
  EXPECT_EQ(SETTLOADCOMMON("BMO SeqNum BMOORIG01", Value("")).Text(), "0002");

  // A renumbered file renumbered again (its own number is no payment), and
  // one whose first amount differs by a cent.
  const std::string djd = EFTFOLDER("DJD") + "DJD_0042_CR.dat";
  const std::string reference = Reference("DJD_0042_CR.dat");
  // The reference is placed in the DJD folder, to be renumbered.
  ASSERT_TRUE(MEMOWRIT(djd, reference));
  op->Answer(djd);
  // Renumbered to 5: first.eft is prepared as file 0005.
  op->Answer("5");
  op->Answer(EFTFOLDER("DJD") + "first.eft");
  BILLRENUMBERDJDFILE();
  ASSERT_TRUE(fs::exists(EFTFOLDER("DJD") + "first.eft"));
  std::string cent = reference;
  // A digit of the first C record's first segment; 9 turns into 8, so it stays a digit.
  char& digit = cent[1466 + 24 + 12];
  digit = digit == '9' ? '8' : char(digit + 1);
  const struct {
    std::string in;
    bool sameMoney;
  } renumbered[] = {{EFTFOLDER("DJD") + "first.eft", true}, {djd, false}};
  // The DJD file now holds the changed amount, so the second case moves other money.
  ASSERT_TRUE(MEMOWRIT(djd, cent));
  for (const auto& r : renumbered) {
    SCOPED_TRACE(r.in);
    op->shown.clear();
    op->Answer(r.in);
    // "no" is queued only where the question is expected.
    if (r.sameMoney) op->Answer("no");
    op->Answer("6");
    op->Answer(EFTFOLDER("DJD") + "again.eft");
    BILLRENUMBERDJDFILE();
    EXPECT_EQ(op->Saw("These payments were already prepared for upload as file 0005 on " +
                      PROGRAMCLOCK().Now().date.Sql() +
                      ".\r\nMake another file of them only if the bank did not take that "
                      "one.\r\n\r\nPrepare them again?"),
              r.sameMoney);
    EXPECT_EQ(fs::exists(EFTFOLDER("DJD") + "again.eft"), !r.sameMoney);
    // Answers left unused when "no" stops the renumbering must not feed the next round.
    op->answers.clear();
  }
  // Only the changed-money file took a number, 0006.
  EXPECT_EQ(SETTLOAD("DJD Seq 0000012345", Value(""), true).Text(), "0006");
}

// ---- BMO ----

// Records the file a save dialog proposes.
class PathRecordingOperator : public ScriptedOperator {
 public:
  // Each path a save dialog proposed, in order.
  std::vector<std::string> proposed;
  std::optional<std::string> PickFile(const std::string& title, const std::string& folder,
                                      const std::string& filter, bool save) override {
    // Only save dialogs are recorded; the folder argument holds the proposed full path, as the BMO
    // test compares it.
    if (save) proposed.push_back(folder);
    // The answer still comes from the scripted queue.
    return ScriptedOperator::PickFile(title, folder, filter, save);
  }
};

TEST_F(EftFileTest, BmoListIsPreparedInPartsThatEachPassTheLimitOnce) {
  auto recorder = std::make_shared<PathRecordingOperator>();
  // The fixture's op and the program's operator must be the same object, so answers and recording
  // meet.
  op = recorder;
  SETOPERATOR(recorder);
  Set("BMO OrigID", "BMOORIG01");
  Set("BMO ShortName", "CORVANTA");
  Set("BMO Transit", "123");
  Set("BMO Account", "99887766");
  std::vector<EftItem> items;
  // Seven debits of 100000, 700000.00 in all.
  for (int i = 1; i <= 7; ++i) {
    items.push_back(
        Item("M000000" + std::to_string(i), "100000", false, "Shop", "001", "12345", "1234567"));
  }
  // With only BMO set up, the dispatch writes the partial list, one file.
  const auto r = BILLMAKEEFTFILE("0042", Value("MSDec26"), items);
  ASSERT_TRUE(r.AllWritten());
  const std::string list = Folder("BMO") + "BMO_PARTIAL_0042.dat";
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].file.path, list);

  op->Answer(list);
  op->Answer("ok");
  // Each part asks its number (0002, then 0003) and where to save it.
  for (int part = 1; part <= 2; ++part) {
    op->Answer(STZ(Decimal(part + 1), 4));
    op->Answer(Folder("BMO") + "part" + std::to_string(part) + ".eft");
  }
  BILLPREPAREBMO();
  EXPECT_TRUE(
      op->Saw("Prepare to Upload this BMO file?\r\n\r\nEFT_0042 - 7 charges total $700000.00"));
  // Parts of 4 and 3 items: 400000.00 and 300000.00.
  const size_t sizes[] = {4, 3};
  const int64_t cents[] = {40000000, 30000000};
  for (int part = 1; part <= 2; ++part) {
    SCOPED_TRACE(part);
    const EftReadFile f =
        EftRead(EftLayout::Bmo, Bytes(Folder("BMO") + "part" + std::to_string(part) + ".eft"));
    EXPECT_TRUE(f.Ok()) << (f.problems.empty() ? "" : f.problems.front());
    EXPECT_EQ(f.items.size(), sizes[part - 1]);
    EXPECT_EQ(f.debitCents, cents[part - 1]);
    EXPECT_EQ(f.fileNumber, STZ(Decimal(part + 1), 4));
  }
  // No third part: the list splits in two.
  EXPECT_FALSE(fs::exists(Folder("BMO") + "part3.eft"));
  EXPECT_EQ(SETTLOADCOMMON("BMO SeqNum BMOORIG01", Value("")).Text(), "0003");
  // The proposed names keep their underscores: sequence, company, part, base name.
  const std::string company = CDATABASE;
  // The company name must contain an underscore, or the check below would not show underscores
  // kept.
  ASSERT_NE(company.find('_'), std::string::npos) << "the fixture's company name has one";
  EXPECT_EQ(recorder->proposed,
            (std::vector<std::string>{
                Folder("BMO") + "BMO_0002_" + company + "_Part_1_EFT_0042.eft",
                Folder("BMO") + "BMO_0003_" + company + "_Part_2_EFT_0042.eft"}));
}

TEST_F(EftFileTest, FileNamePartsFromDataKeepUnderscoresAndDashesOnly) {
  EXPECT_EQ(EFTSAFENAME("EFT_0042"), "EFT_0042");
  EXPECT_EQ(EFTSAFENAME("corvanta_test-2"), "corvanta_test-2");
  // Dots, slashes and blanks are dropped; letters and digits stay.
  EXPECT_EQ(EFTSAFENAME("../Push Credits/x.txt"), "PushCreditsxtxt");
  // The explicit length keeps the NUL byte, which is dropped along with the backslash and the
  // colon.
  EXPECT_EQ(EFTSAFENAME(std::string("a\\b:c\0d", 7)), "abcd");
}

TEST_F(EftFileTest, ItemListsThatWouldOverflowTheirCountAreRefused) {
  Set("BMO OrigID", "BMOORIG01");
  Set("NBC CustNumCR", "NBCCUST001");
  // 100,000 items: the count field holds five digits.
  const std::vector<EftItem> many(100000, Item("M0000001", "1.00", true, "Shop", "001", "12345",
                                               "1234567"));
  // BMO is configured, yet the list is refused.
  const EftFileResult bmo = BILLSAVEBMO("0042", "10001", many);
  EXPECT_TRUE(bmo.configured);
  EXPECT_FALSE(bmo.written);
  EXPECT_EQ(bmo.error, "BMO item list: Item count 100000 does not fit 5 digits");
  const EftFileResult nbc = BILLSAVENBC("0042", "10001", many);
  EXPECT_FALSE(nbc.written);
  EXPECT_EQ(nbc.error, "National Bank item list: Item count 100000 does not fit 5 digits");
  // No partial list is left behind.
  EXPECT_FALSE(fs::exists(Folder("BMO") + "BMO_PARTIAL_0042.dat"));
  EXPECT_FALSE(fs::exists(Folder("National") + "National_0042_CR.dat"));
  // Through the dispatch every item is reported unpaid, none written.
  const auto r = BILLMAKEEFTFILE("0043", Value("10001"), many);
  EXPECT_TRUE(r.files.empty());
  ASSERT_EQ(r.items.size(), many.size());
  EXPECT_EQ(r.items.back().fate, EftFate::Rejected);
  // The credits go to National Bank, and its list refusal is given prefixed with the bank's name.
  EXPECT_EQ(r.items.back().reason,
            "National Bank: National Bank item list: Item count 100000 does not fit 5 digits");
  // One fewer fits, and its preparation takes it whole.
  const std::vector<EftItem> most(many.begin(), many.begin() + 99999);
  const EftFileResult fits = BILLSAVEBMO("0044", "10001", most);
  ASSERT_TRUE(fits.written) << fits.error;
  // The five-digit count sits at offset 20 of the list head.
  EXPECT_EQ(Bytes(fits.path).substr(20, 5), "99999");
}

TEST_F(EftFileTest, BmoPreparationNeedsAnOriginator) {
  // Registers the menu commands checked below.
  EFTFILESINSTALL();
  for (const char* key :
       {"BILLPREPAREBMO", "BILLPREPARENBC", "BILLRENUMBERDJDFILE", "BILLRENUMBERMSCUFILE"}) {
    EXPECT_TRUE(MENUISREGISTERED(key)) << key;
  }
  // Without a BMO originator ID, one message is shown and nothing else.
  BILLPREPAREBMO();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Prepare BMO File");
  EXPECT_EQ(op->shown[0].text,
            "Not configured for BMO Files\r\nEnter the BMO Originator ID in Company Setup.");
}

// ---- Renumbering ----

TEST_F(EftFileTest, RenumberingChangesOnlyTheFileCreationNumber) {
  const std::string in = EFTFOLDER("DJD") + "DJD_0042_CR.dat";
  const std::string reference = Reference("DJD_0042_CR.dat");
  ASSERT_TRUE(MEMOWRIT(in, reference));
  const std::string out = EFTFOLDER("DJD") + "renumbered.eft";
  op->Answer(in);
  // "5" becomes 0005 in the file.
  op->Answer("5");
  op->Answer(out);
  BILLRENUMBERDJDFILE();
  const std::string renumbered = Bytes(out);
  ASSERT_EQ(renumbered.size(), reference.size());
  // In each record, the first 20 bytes and the 1442 after the number stay as they are; bytes 20 to
  // 23 hold the new number.
  for (size_t at = 0; at < reference.size(); at += 1466) {
    EXPECT_EQ(renumbered.substr(at, 20), reference.substr(at, 20));
    EXPECT_EQ(renumbered.substr(at + 20, 4), "0005");
    EXPECT_EQ(renumbered.substr(at + 24, 1442), reference.substr(at + 24, 1442));
  }
  EXPECT_EQ(SETTLOAD("DJD Seq 0000012345", Value(""), true).Text(), "0005");
  // The first proposal follows the default "0000".
  EXPECT_EQ(op->shown[1].title, "Desjardins File Number to use");

  // A partial record after the whole ones is dropped.
  ASSERT_TRUE(MEMOWRIT(in, reference + reference.substr(0, 700)));
  op->Answer(in);
  op->Answer("2");
  op->Answer(out);
  // The MSCU variant keeps its own sequence.
  BILLRENUMBERMSCUFILE();
  std::string expected;
  // Only whole records are expected; the 700-byte tail is dropped.
  for (size_t at = 0; at < reference.size(); at += 1466)
    expected += reference.substr(at, 20) + "0002" + reference.substr(at + 24, 1442);
  EXPECT_EQ(Bytes(out), expected);
  // Default "none" tells an unset sequence apart from one that was saved.
  EXPECT_EQ(SETTLOAD("MSCU Seq 0000012345", Value("none"), true).Text(), "0002");
  // 3000 bytes are two whole records (2932) plus 68 bytes that are dropped.
  EXPECT_EQ(CPA005RENUMBER(reference.substr(0, 3000), "0007"),
            reference.substr(0, 20) + "0007" + reference.substr(24, 1442) +
                reference.substr(1466, 20) + "0007" + reference.substr(1466 + 24, 1442));

  // A copy saved with bare line feeds holds the same records, and pays the
  // same whatever its file number.
  std::string lf;
  // A copy with every CR removed, as saved with bare line feeds.
  for (char c : reference)
    if (c != '\r') lf += c;
  EXPECT_EQ(CPA005RENUMBER(lf, "0007"), CPA005RENUMBER(reference, "0007"));
  // Non-empty, so the key comparison below is not between two empty lists.
  ASSERT_FALSE(CPA005PAYMENTS(reference).empty());
  // The payments key ignores line ends and the file creation number.
  EXPECT_EQ(EFTITEMSKEY(CPA005PAYMENTS(lf)), EFTITEMSKEY(CPA005PAYMENTS(reference)));
  EXPECT_EQ(EFTITEMSKEY(CPA005PAYMENTS(*CPA005RENUMBER(lf, "0007"))),
            EFTITEMSKEY(CPA005PAYMENTS(reference)));

  // Less than one record is no file and uses no number.
  ASSERT_TRUE(MEMOWRIT(in, reference.substr(0, 1400)));
  // 1400 bytes is less than one 1466-byte record.
  op->Answer(in);
  BILLRENUMBERDJDFILE();
  EXPECT_TRUE(op->Saw("Not a whole CPA-005 file: DJD_0042_CR.dat"));
  // The sequence stays at 0005.
  EXPECT_EQ(SETTLOAD("DJD Seq 0000012345", Value(""), true).Text(), "0005");
}

}  // namespace

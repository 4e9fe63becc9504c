// Bank files written as they are made: past the first megabyte each writer's
// file must still be its whole text, byte for byte, and a file that fails on
// an item written after a chunk already reached the disk must leave nothing
// behind (nor touch the file it would have replaced).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "demo/EftItemGen.h"
#include "funding/BillEFTFile.h"
#include "funding/EftItem.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace fs = std::filesystem;

namespace {

// Items whose files pass a megabyte; names with and without accents.
std::vector<EftItem> Many(size_t n, int credits, bool us) {
  EftGenOptions o;
  o.items = n;
  o.credits = credits;
  o.us = us;
  o.seed = 77;
  o.maxCents = 5000000;
  o.accountDigits = 5;
  o.accountSpread = 7;
  o.names = {"Café Dépanneur", "O'Neil & Sons", "Joe~s Pizza", "Maple"};
  return EFTGENITEMS(o);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) +
         " / " + std::to_string(b.size());
}

class EftStreamTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, const char*>>{{"BMO OrigID", "BMOORIG01"},
                                                          {"RBCCreditID", "RBC12"},
                                                          {"RBCShortName", "CORVANTA PAYMENTS"},
                                                          {"EFT OrigID", "TDORIG0001"},
                                                          {"EFT Short Name", "CORVANTA"},
                                                          {"Bank Inst", "0004"},
                                                          {"Bank Transit", "12345"},
                                                          {"Bank Account", "55556666"},
                                                          {"ScotiaCustNum", "SCOT000001"},
                                                          {"ScotiaShortName", "CORVANTA"},
                                                          {"ScotiaTransit", "20020"},
                                                          {"ScotiaAccount", "123456789012"},
                                                          {"USB CoID CR", "1234567890"},
                                                          {"USB ShortName", "CORVANTA"},
                                                          {"Company Name", "Corvanta Inc"}}) {
      ASSERT_TRUE(SETTSAVE(name, Value(value)));
    }
  }
  std::string Folder(const std::string& sub) { return CPROGRAMFOLDER + "EFTFiles/" + sub + "/"; }
  // Every file in the folder (work files start with a dot).
  std::vector<std::string> Files(const std::string& sub) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder(sub), ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  Date Today() { return PROGRAMCLOCK().Now().date; }
};

struct StreamCase {
  const char* name;
  const char* folder;
  std::vector<EftItem> items;
  std::function<EftFileResult(const std::vector<EftItem>&)> write;
  // The same file's text made whole in memory.
  std::function<std::string(const std::vector<EftItem>&)> whole;
  size_t accountWidth;  // 0: the layout takes any account (the saved list)
};

std::vector<StreamCase> Cases(const std::function<Date()>& today) {
  return {
      {"RBC", "RBC", Many(9000, 1, false),
       [](const auto& i) { return BILLMAKERBC("0042", "10001", i, false); },
       [today](const auto& i) {
         return RBCFILETEXT({"RBC1200000", "CORVANTA PAYMENTS"}, "0042", i, today()).text;
       },
       18},
      {"TD", "TDBank", Many(15000, 1, false),
       [](const auto& i) { return BILLMAKETD("0042", "10001", i, false); },
       [today](const auto& i) {
         return TDFILETEXT({"TDORIG0001", "CORVANTA", "000412345", "55556666"}, "0042", i,
                           today())
             .text;
       },
       12},
      {"Scotiabank", "ScotiaBank", Many(12000, -1, false),
       [](const auto& i) { return BILLMAKESCOTIA("0042", "10001", i); },
       [today](const auto& i) {
         return SCOTIAFILETEXT({"SCOT000001", "CORVANTA", "20020", "123456789012"}, "0042",
                               "10001", i, today())
             .text;
       },
       12},
      {"NACHA", "USBank", Many(13000, 1, true),
       [](const auto& i) { return BILLMAKEUSBANK("0042", "10001", i); },
       [](const auto& i) {
         return NACHAFILETEXT({"1234567890", "CORVANTA", "Corvanta Inc"}, i,
                              PROGRAMCLOCK().Now().Text14())
             .text;
       },
       17},
      {"BMO list", "BMO", Many(14000, -1, false),
       [](const auto& i) { return BILLSAVEBMO("0042", "10001", i); },
       [](const std::vector<EftItem>& i) {
         int64_t net = 0;
         for (const EftItem& it : i) net += it.isCredit ? -EFTCENTS(it.amount) : EFTCENTS(it.amount);
         std::string text = *EFTLISTHEAD("0042", "10001", i.size(), EFTDOLLARS(net));
         EFTAPPENDITEMLIST(text, i);
         return text;
       },
       0},
  };
}

}  // namespace

TEST_F(EftStreamTest, FilesPastAMegabyteAreTheirWholeText) {
  for (const StreamCase& c : Cases([this] { return Today(); })) {
    SCOPED_TRACE(c.name);
    const EftFileResult r = c.write(c.items);
    ASSERT_TRUE(r.written) << r.error;
    const std::string expected = c.whole(c.items);
    ASSERT_GT(expected.size(), size_t(1) << 20);
    const std::string written = Bytes(r.path);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << FirstDifference(written, expected);
    // The work file became the file: nothing else is left in the folder.
    EXPECT_EQ(Files(c.folder), std::vector<std::string>{fs::path(r.path).filename().string()});
  }
}

TEST_F(EftStreamTest, AFileFailingAfterItsFirstChunkLeavesNothingAndKeepsTheOldFile) {
  for (StreamCase& c : Cases([this] { return Today(); })) {
    if (c.accountWidth == 0) continue;
    SCOPED_TRACE(c.name);
    // A file of that name from an earlier run stays as it was.
    const EftFileResult first = c.write(c.items);
    ASSERT_TRUE(first.written) << first.error;
    const std::string before = Bytes(first.path);
    // The last item's account does not fit its field: found only after more
    // than a megabyte of the file has been written.
    c.items.back().account->account = std::string(c.accountWidth + 1, '7');
    const EftFileResult r = c.write(c.items);
    EXPECT_FALSE(r.written);
    EXPECT_NE(r.error.find(c.items.back().reference), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find(std::string(c.accountWidth + 1, '7')), std::string::npos)
        << "account shown unmasked: " << r.error;
    EXPECT_EQ(Files(c.folder), std::vector<std::string>{fs::path(first.path).filename().string()});
    EXPECT_TRUE(Bytes(first.path) == before);
  }
}

TEST_F(EftStreamTest, AFileThatCannotBePutInPlaceIsRefusedAndLeavesNoWorkFile) {
  // A folder stands where the file would go: the whole text is written, but
  // the work file cannot take its place. The writer says so, and the work
  // file goes.
  const auto items = Many(12000, 1, false);
  const std::string target = Folder("TDBank") + "TD_0042_CR.eft";
  fs::create_directories(target);
  const EftFileResult r = BILLMAKETD("0042", "10001", items, false);
  EXPECT_FALSE(r.written);
  EXPECT_TRUE(r.path.empty());
  EXPECT_EQ(r.error, "The file " + target + " could not be written");
  EXPECT_EQ(Files("TDBank"), std::vector<std::string>{"TD_0042_CR.eft"});
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(EftStreamTest, TheDispatchPassesEachItemOnceAndSharesTheFilePath) {
  // Credits and debits of two banks interleaved: each file holds exactly its
  // own items, in the order given, and every outcome names its file.
  auto ca = Many(3000, 1, false);
  auto us = Many(3000, 1, true);
  std::vector<EftItem> mixed;
  for (size_t i = 0; i < ca.size(); ++i) {
    mixed.push_back(ca[i]);
    mixed.push_back(us[i]);
  }
  const EftDispatchResult d = BILLMAKEEFTFILE("0042", Value("10001"), mixed);
  ASSERT_TRUE(d.AllWritten());
  ASSERT_EQ(d.files.size(), 2u);
  std::string rbcPath, usPath;
  for (const auto& f : d.files) (f.bank == EftBank::RBC ? rbcPath : usPath) = f.file.path;
  ASSERT_FALSE(rbcPath.empty());
  ASSERT_FALSE(usPath.empty());
  EXPECT_TRUE(Bytes(rbcPath) ==
              RBCFILETEXT({"RBC1200000", "CORVANTA PAYMENTS"}, "0042", ca, Today()).text);
  EXPECT_TRUE(Bytes(usPath) == NACHAFILETEXT({"1234567890", "CORVANTA", "Corvanta Inc"}, us,
                                             PROGRAMCLOCK().Now().Text14())
                                   .text);
  for (size_t i = 0; i < mixed.size(); ++i) {
    const EftItemOutcome& o = d.items[i];
    ASSERT_EQ(o.fate, EftFate::Written);
    EXPECT_EQ(o.path, i % 2 == 0 ? rbcPath : usPath);
    EXPECT_EQ(o.bank, i % 2 == 0 ? "RBC" : "U.S. Bank");
    EXPECT_EQ(o.entry, mixed[i].reference);
  }
}

TEST_F(EftStreamTest, ItemListAmountsAreWrittenAsTheNumberText) {
  // The list's amounts are written without the number text's formatter; they
  // must read back as it writes them.
  for (const char* amount : {"0.01", "0.05", "0.5", "0.50", "1", "1.00", "12.5", "12.34",
                             "100000", "99999999.99", "1234.567", "0.004", "0.005"}) {
    SCOPED_TRACE(amount);
    EftItem it = Many(1, 1, false).front();
    it.amount = Decimal::FromText(amount);
    std::string text;
    EFTAPPENDITEMLIST(text, std::vector<EftItem>{it});
    const std::string expected = "~N" + STRT(EFTDOLLARS(EFTCENTS(it.amount))) + "~L";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    const auto back = EFTITEMFROMARRAY(STRTOARR(text).front());
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(EFTCENTS(back->amount), EFTCENTS(it.amount));
  }
}

// A program killed while it writes a bank file leaves no part of it (account
// numbers) behind; a file that is whole gets the mode the umask gives.
TEST(EftFileWriterTest, AWriterKilledHalfWayLeavesNothingInItsFolder) {
  const fs::path dir = fs::temp_directory_path() / ("eftkill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(fs::create_directories(dir));
  const std::string target = (dir / "DJD_0001_CR.dat").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EftFileWriter file(target);
    std::string text(EftFileWriter::kChunk + 1464, '7');
    const char written = file.Write(text) ? 'y' : 'n';
    (void)!::write(ready[1], &written, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char written = 0;
  EXPECT_EQ(::read(ready[0], &written, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(written, 'y');
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});

  const mode_t saved = ::umask(027);
  {
    EftFileWriter file(target);
    std::string text = "A000000001";
    EXPECT_TRUE(file.Write(text) && file.Commit());
  }
  ::umask(saved);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Bytes(target), "A000000001");
  fs::remove_all(dir);
}

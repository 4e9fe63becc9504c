/*
 * Tests for the file helpers: whole-file writes and reads, appends, memo-style line wrapping, CSV
 * export, write-then-open with its private folders, and the delimited-file reader. Every test runs
 * in its own temporary folder, which SetUp creates and TearDown removes, and OPMODE is saved and
 * restored around each test because the debug-only paths read it. OpenerTest also points TMPDIR at
 * that folder and swaps the file opener for a recorder. The files FILEWRITETHENOPEN makes
 * therefore land inside the test folder, and their paths and contents are captured before
 * FILEOPENCLEANUP deletes them.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/FileProc.h"
#include "common/Globals.h"

namespace {

namespace fs = std::filesystem;

class FileProcTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the writable buffer in place and returns null on failure; the
  // ASSERT stops the test before dir_ would hold an unmade path.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fileproc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // OPMODE is process-wide, so a test that changes it would leak into later tests without this
    // copy.
    savedMode_ = OPMODE;
  }
  void TearDown() override {
    OPMODE = savedMode_;
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the code under test opens it. Binary mode keeps the bytes unchanged.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // Returns the folder's entries sorted, so tests can check by exact comparison that no temporary
  // file is left beside the target.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps only the permission bits. It uses EXPECT rather than ASSERT because a fatal assertion
  // cannot return a value.
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }

  fs::path dir_;
  std::string savedMode_;
};

TEST_F(FileProcTest, MemowritWritesExactlyTheBytes) {
  // The length 9 is given because the embedded NUL would otherwise end the literal after
  // "a\r\nb\n".
  const std::string bytes = std::string("a\r\nb\n\0c\xE9\xFF", 9);
  ASSERT_TRUE(MEMOWRIT(Path("f.txt"), bytes));
  EXPECT_EQ(MEMOREAD(Path("f.txt")), bytes);
  // A shorter text replaces a longer file entirely.
  ASSERT_TRUE(MEMOWRIT(Path("f.txt"), "xy"));
  EXPECT_EQ(MEMOREAD(Path("f.txt")), "xy");
  ASSERT_TRUE(MEMOWRIT(Path("empty.txt"), ""));
  EXPECT_TRUE(fs::exists(Path("empty.txt")));
  EXPECT_EQ(fs::file_size(Path("empty.txt")), 0u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"empty.txt", "f.txt"}));  // no temporary left
}

TEST_F(FileProcTest, MemowritKeepsThePermissionsOfTheFileItReplaces) {
  Put("log.txt", "old");
  // The target is given a mode that a newly created file would not get, so a replaced file that
  // lost its mode shows up here.
  fs::permissions(Path("log.txt"), fs::perms(0640));
  ASSERT_TRUE(MEMOWRIT(Path("log.txt"), "new"));
  EXPECT_EQ(ModeOf(Path("log.txt")), 0640u);
}

TEST_F(FileProcTest, MemowritFailsWithoutTouchingTheTarget) {
  // Parent is a file.
  Put("plain", "p");
  // The parent path is a regular file, so nothing can be created under it.
  EXPECT_FALSE(MEMOWRIT(Path("plain") + "/x.txt", "text"));
  EXPECT_FALSE(MEMOWRIT("", "text"));
  // Target is a folder: the rename fails, the folder stays, no temporary is left.
  fs::create_directory(Path("folder"));
  Put("folder/inside", "i");
  // A folder cannot be replaced by a rename, so the write must fail after its temporary was made;
  // Names then proves the temporary was removed.
  EXPECT_FALSE(MEMOWRIT(Path("folder"), "text"));
  EXPECT_EQ(MEMOREAD(Path("folder/inside")), "i");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "plain"}));
}

TEST_F(FileProcTest, MemowritFailingMidWayLeavesTheOldFile) {
  Put("bank.txt", "old content");
  // A file size limit makes the write fail part of the way (also for root).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = MEMOWRIT(Path("bank.txt"), std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(MEMOREAD(Path("bank.txt")), "old content");
  EXPECT_EQ(Names(), (std::vector<std::string>{"bank.txt"}));
}

TEST_F(FileProcTest, DebugOnlyWritesOnlyInDebugMode) {
  OPMODE = "NORMAL";
  // In NORMAL mode a debug-only call still reports success although nothing is written, as the
  // empty folder shows.
  EXPECT_TRUE(ADDTOFILE(Path("a.log"), "x", true));
  EXPECT_TRUE(MEMOWRIT(Path("m.txt"), "x", true));
  EXPECT_TRUE(Names().empty());
  OPMODE = "DEBUG";
  EXPECT_TRUE(ADDTOFILE(Path("a.log"), "x", true));
  EXPECT_TRUE(MEMOWRIT(Path("m.txt"), "y", true));
  EXPECT_EQ(MEMOREAD(Path("a.log")), "x");
  EXPECT_EQ(MEMOREAD(Path("m.txt")), "y");
}

TEST_F(FileProcTest, AddToFileAppendsAndCreatesPrivateFiles) {
  ASSERT_TRUE(ADDTOFILE(Path("g.log"), "one\r\n"));
  ASSERT_TRUE(ADDTOFILE(Path("g.log"), std::string("two\0\r\n", 6)));
  EXPECT_EQ(MEMOREAD(Path("g.log")), std::string("one\r\ntwo\0\r\n", 11));
  // A file that ADDTOFILE creates is readable and writable by its owner only.
  EXPECT_EQ(ModeOf(Path("g.log")), 0600u);
  Put("plain", "p");
  EXPECT_FALSE(ADDTOFILE(Path("plain") + "/x.log", "x"));
}

// Worked cases: CR LF, LF and a lone CR each end a line, and trailing blanks are trimmed while an
// empty line is kept. A line longer than 80 characters breaks at its last blank, which is dropped,
// or at 80 when it has no blank (100 x gives 80 and 20). The UTF-8 case is 81 bytes but 80
// characters, so only "z" wraps.
TEST_F(FileProcTest, FileIntoArrayWrapsLikeAMemo) {
  const std::string a80(80, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"line ends",
       "one\r\ntwo\nthree\rfour  \r\n\r\nsix\r\n",
       {"one", "two", "three", "four", "", "six"}},
      {"no blanks", std::string(100, 'x'), {std::string(80, 'x'), std::string(20, 'x')}},
      {"wrap at blank",
       std::string(70, 'a') + " " + std::string(30, 'b'),
       {std::string(70, 'a'), std::string(30, 'b')}},
      {"blank after 80", a80 + " b", {a80, "b"}},
      {"exactly 80", a80, {a80}},
      {"utf8 counts characters",
       std::string(79, 'a') + "é" + "z",
       {std::string(79, 'a') + "é", "z"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("t.txt", c.bytes);
    Array got = FILEINTOARRAY(Path("t.txt"));
    std::vector<std::string> texts;
    for (const auto& v : got) texts.push_back(v.Text());
    EXPECT_EQ(texts, c.lines);
  }
  // A file that does not exist gives an empty array rather than an error.
  EXPECT_TRUE(FILEINTOARRAY(Path("missing.txt")).empty());
}

// The header row comes first. A text holding a comma is quoted and inner quotes are doubled, a
// logical prints as .T., and a date prints as MM/DD/YY (2024-03-05 gives 03/05/24). An empty row
// still writes its CR LF.
TEST_F(FileProcTest, CsvKeepsEveryCellInItsColumn) {
  const Array rows{Value(Array{Value(5), Value("a,b"), Value(true)}),
                   Value(Array{Value(*Decimal::Parse("-12.5")), Value("say \"hi\""),
                               Value(Date::FromYMD(2024, 3, 5))}),
                   Value(Array{})};
  ASSERT_TRUE(WRITEARRAYTOCSV(rows, Path("o.csv"), Array{Value("N"), Value("T"), Value("X")}));
  EXPECT_EQ(MEMOREAD(Path("o.csv")),
            "N,T,X\r\n5,\"a,b\",.T.\r\n-12.5,\"say \"\"hi\"\"\",03/05/24\r\n\r\n");
  // Without a header argument no header line is written.
  ASSERT_TRUE(WRITEARRAYTOCSV({Value(Array{Value("x")})}, Path("n.csv")));
  EXPECT_EQ(MEMOREAD(Path("n.csv")), "x\r\n");
}

class OpenerTest : public FileProcTest {
 protected:
  void SetUp() override {
    FileProcTest::SetUp();
    // TMPDIR is saved so TearDown can restore or unset it, since setenv changes the whole process.
    const char* t = std::getenv("TMPDIR");
    savedTmp_ = t ? std::optional<std::string>(t) : std::nullopt;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    // The recorder reads each file when it is opened, because the later clean-up deletes it.
    SETFILEOPENER([this](const std::string& path) {
      opened_.push_back(path);
      contents_.push_back(MEMOREAD(path));
      return true;
    });
  }
  void TearDown() override {
    // Clean-up runs while TMPDIR still points into dir_, and before the opener is reset and the
    // base TearDown removes the folder.
    FILEOPENCLEANUP();
    SETFILEOPENER(nullptr);
    if (savedTmp_) {
      ::setenv("TMPDIR", savedTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    FileProcTest::TearDown();
  }
  std::optional<std::string> savedTmp_;
  std::vector<std::string> opened_, contents_;
};

TEST_F(OpenerTest, WritesIntoAPrivateFolderAndOpens) {
  ASSERT_TRUE(FILEWRITETHENOPEN("report.csv", "a,b\r\n"));
  // A path that climbs out with ".." still lands inside dir_ under its base name, as the loop
  // below checks.
  ASSERT_TRUE(FILEWRITETHENOPEN("../../etc/report.csv", "second"));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(contents_, (std::vector<std::string>{"a,b\r\n", "second"}));
  for (const auto& p : opened_) {
    const fs::path path(p);
    EXPECT_EQ(path.filename(), "report.csv");
    // Each opened file sits in a folder of its own directly under TMPDIR, with the folder at 0700
    // and the file at 0600.
    EXPECT_EQ(path.parent_path().parent_path(), dir_);  // inside the temporary folder
    EXPECT_EQ(ModeOf(path.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(p), 0600u);
  }
  EXPECT_NE(fs::path(opened_[0]).parent_path(), fs::path(opened_[1]).parent_path());
  // The files stay for the viewer until the clean-up.
  EXPECT_TRUE(fs::exists(opened_[0]));
  FILEOPENCLEANUP();
  EXPECT_FALSE(fs::exists(fs::path(opened_[0]).parent_path()));
  EXPECT_FALSE(fs::exists(fs::path(opened_[1]).parent_path()));
}

// A program killed while a document it opened is shown leaves its private
// folder behind; the next start removes it, but not the folder of a copy of
// the program that is still running.
TEST_F(OpenerTest, FoldersOfAKilledProgramGoAtTheNextStart) {
  // The parent opens a file first, so its live folder must survive the stale sweep.
  ASSERT_TRUE(FILEWRITETHENOPEN("ours.pdf", "still shown"));
  // The pipe lets the parent wait until the child's file exists before it kills the child.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes its own file, reports the result, then blocks in pause so it never reaches
    // any clean-up. _exit only follows if pause returns.
    const char done = FILEWRITETHENOPEN("contract.pdf", "account 12345678") ? 'y' : 'n';
    (void)!::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char done = 0;
  // The blocking read orders the kill after the child's folder is made.
  EXPECT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(done, 'y');
  auto folders = [this] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().string());
    return out;
  };
  // Here the folder of the process that holds it no longer runs, since waitpid reaped the child
  // after SIGKILL, and the parent's folder sits beside it.
  ASSERT_EQ(folders().size(), 2u) << "the killed program's folder is left";
  FILEOPENREMOVESTALE();
  // Only the running parent's folder remains, and its file is untouched.
  EXPECT_EQ(folders(), std::vector<std::string>{fs::path(opened_[0]).parent_path().string()});
  EXPECT_EQ(MEMOREAD(opened_[0]), "still shown");
}

TEST_F(OpenerTest, OddNamesBecomeSafeBaseNames) {
  // Each odd name still yields a file inside its own folder under dir_. A backslash counts as a
  // separator ("x\\y.txt" gives "y.txt") and control characters are dropped ("tab\tname" gives
  // "tabname").
  for (const char* name : {"..", "", "a/b/", "x\\y.txt", "tab\tname"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FILEWRITETHENOPEN(name, "t"));
    const fs::path p(opened_.back());
    EXPECT_EQ(p.parent_path().parent_path(), dir_);
    EXPECT_EQ(MEMOREAD(p), "t");
  }
  EXPECT_EQ(fs::path(opened_[3]).filename(), "y.txt");
  EXPECT_EQ(fs::path(opened_[4]).filename(), "tabname");
}

// ---- delimited files ----

TEST_F(FileProcTest, CsvFileReadsTheDocumentedExample) {
  Put("d.txt", "CODE|AMOUNT\r\n0051| 12.50\r\n");
  // Header lookup ignores case and blanks around the asked name, and values are trimmed. An
  // unknown header gives an empty text, and after the last row the reader closes the file.
  TCSVFile f(Path("d.txt"), "|");
  ASSERT_TRUE(f.ReadNextRow());
  EXPECT_EQ(f.Get("code"), "0051");
  EXPECT_EQ(f.Get("AMOUNT"), "12.50");
  EXPECT_EQ(f.Get(" amount "), "12.50");
  EXPECT_EQ(f.Get("missing"), "");
  EXPECT_FALSE(f.ReadNextRow());
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileProcTest, CsvFileReadsAwkwardLines) {
  Put("daily.txt",
      "\xEF\xBB\xBF"
      "CODE|AMOUNT|Name||REF|ref\r\n"      // line 1: mark, empty and repeated headers
      "0051| 12.50 |Café|skip|a|b\r\n"     // 2: UTF-8
      "0052|3.00|Caf\xE9 \x93q\x94|||d\n"  // 3: Windows-1252 bytes, LF only
      "0053\r\n"                           // 4: short line
      "\r\n"                               // 5: empty line
      "0054|1|x\ty\x7f|\x01|e|f");         // 6: controls, no line end
  TCSVFile f(Path("daily.txt"), "|");
  // Headers are kept as written, empty and repeated ones included, with the leading mark removed
  // from the first. No row is counted until ReadNextRow is called.
  EXPECT_EQ(f.aHeaders, (std::vector<std::string>{"CODE", "AMOUNT", "Name", "", "REF", "ref"}));
  EXPECT_EQ(f.nRowNum, 0);

  // Worked rows: fields are trimmed and Windows-1252 bytes come back as UTF-8. Control characters
  // vanish ("x\ty" plus DEL gives "xy"), and short or empty lines give only the fields present.
  // The TV string joins header=value with &, skips the empty header and keeps the first spelling
  // of a repeated header with the later value. A header with no value is written bare, as in
  // "AMOUNT".
  struct Row {
    int line;
    std::vector<std::string> fields;
    std::string code, name, ref, tv;
  } want[] = {
      {2,
       {"0051", "12.50", "Café", "skip", "a", "b"},
       "0051",
       "Café",
       "b",
       "CODE=0051&AMOUNT=12.50&Name=Café&REF=b"},
      {3,
       {"0052", "3.00", "Café “q”", "", "", "d"},
       "0052",
       "Café “q”",
       "d",
       "CODE=0052&AMOUNT=3.00&Name=Café “q”&REF=d"},
      {4, {"0053"}, "0053", "", "", "CODE=0053&AMOUNT&Name&REF"},
      {5, {""}, "", "", "", "CODE&AMOUNT&Name&REF"},
      {6, {"0054", "1", "xy", "", "e", "f"}, "0054", "xy", "f", "CODE=0054&AMOUNT=1&Name=xy&REF=f"},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.line);
    ASSERT_TRUE(f.ReadNextRow());
    EXPECT_EQ(f.nLineNo, w.line);
    EXPECT_EQ(f.aRow, w.fields);
    EXPECT_EQ(f.Get("Code"), w.code);
    EXPECT_EQ(f.Get("NAME"), w.name);
    EXPECT_EQ(f.Get("ref"), w.ref);  // the later of the repeated headers
    EXPECT_EQ(f.GetRowAsTV().GetTVString(), w.tv);
  }
  // Reading past the end keeps returning false.
  EXPECT_FALSE(f.ReadNextRow());
  EXPECT_FALSE(f.ReadNextRow());
  EXPECT_EQ(f.nRowNum, 5);
  // aLineNo keeps the file line of each row, so the data rows are numbered from 2 after the
  // header; aData holds every row read.
  EXPECT_EQ(f.aLineNo, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(f.aData[1][2], "Café “q”");
  // A row added in code gets line number 0, since it came from no line of the file.
  f.AddRow({"x"});
  EXPECT_EQ(f.nRowNum, 6);
  EXPECT_EQ(f.aLineNo.back(), 0);
}

TEST_F(FileProcTest, CsvFileListRowMasksCards) {
  Put("c.csv", "CARD,NOTE,AMT\n4111111111111111,by 4111111111111111,5\n");
  TCSVFile f(Path("c.csv"));
  ASSERT_TRUE(f.ReadNextRow());
  // Each header is padded to the longest header's width. A field that is wholly a card number
  // shows as eight stars, and a card number inside text is starred up to its last four digits.
  EXPECT_EQ(f.ListRow(), "\r\nCARD ********\r\nNOTE by ************1111\r\nAMT  5");
}

TEST_F(FileProcTest, CsvFileOptionsAndMissingFiles) {
  Put("t.tsv", "a\tb c\t c \r\n1\t\t3\r\n\x1a");  // tab separated, DOS end mark
  // The third argument treats the first line as data, so there are no headers. Tab-separated
  // fields are trimmed, an empty middle field is kept and the trailing end mark yields no row.
  TCSVFile tabs(Path("t.tsv"), "\t", true);
  EXPECT_TRUE(tabs.aHeaders.empty());
  ASSERT_TRUE(tabs.ReadNextRow());
  EXPECT_EQ(tabs.aRow, (std::vector<std::string>{"a", "b c", "c"}));
  ASSERT_TRUE(tabs.ReadNextRow());
  EXPECT_EQ(tabs.aRow, (std::vector<std::string>{"1", "", "3"}));
  EXPECT_FALSE(tabs.ReadNextRow());
  EXPECT_EQ(tabs.nRowNum, 2);

  // A missing file still keeps its name, and it reads no rows.
  TCSVFile missing(Path("missing.txt"), "|");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.ReadNextRow());
  EXPECT_EQ(missing.cFileName, Path("missing.txt"));

  Put("e.txt", "");
  TCSVFile empty(Path("e.txt"), "|");
  EXPECT_TRUE(empty.aHeaders.empty());
  EXPECT_FALSE(empty.ReadNextRow());
  // With nothing read there is nothing to write, and no file is created.
  EXPECT_FALSE(empty.WriteFile(Path("w.txt")));
  EXPECT_FALSE(fs::exists(Path("w.txt")));
}

TEST_F(FileProcTest, CsvFileReadsAcrossBlocks) {
  // Rows cross the 64 KiB read blocks, some inside a UTF-8 character.
  std::string text = "N|NAME\n";
  // Each row carries two two-byte characters, so some of the 64 KiB block edges fall inside one;
  // the size check at the end proves the text spans more than four blocks.
  const int kRows = 20000;
  for (int i = 0; i < kRows; ++i) text += std::to_string(i) + "|Ré" + std::to_string(i) + "é\r\n";
  Put("big.txt", text);
  TCSVFile f(Path("big.txt"), "|");
  int n = 0;
  while (f.ReadNextRow()) {
    ASSERT_EQ(f.Get("N"), std::to_string(n));
    ASSERT_EQ(f.Get("NAME"), "Ré" + std::to_string(n) + "é");
    ASSERT_EQ(f.nLineNo, n + 2);
    ++n;
  }
  EXPECT_EQ(n, kRows);
  EXPECT_GT(text.size(), 4u * 65536u);
}

}  // namespace

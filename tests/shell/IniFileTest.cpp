/*
 * Tests an IniFile class that parses profile text, answers lookups without regard to case, edits
 * single keys and writes the text back with every other byte unchanged. The parse tests feed text
 * to Parse and check Get, Sections and Keys. The edit tests compare Text() against the input with
 * one exact change spliced in. The disk tests use the IniFileDisk fixture to check Load, Save and
 * CreateIfMissing, the file modes, and the errno that Error reports. Set returns false and leaves
 * the text alone when a section, key or value would read back as extra lines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/IniFile.h"

namespace fs = std::filesystem;

namespace {

// A private folder per test, removed afterwards.
class IniFileDisk : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so separate test processes and
  // separate tests each get their own folder. remove_all first clears whatever an earlier run with
  // the same name left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("inifile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the folder is created here, not the file, so each test starts with no profile on disk.
    path_ = (dir_ / "CorvantaAdm.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode lets CR LF pairs reach disk unchanged, which the byte-for-byte comparisons rely
  // on.
  void Write(const std::string& text) {
    std::ofstream f(path_, std::ios::binary);
    f << text;
  }
  // Reads the whole file in binary mode so that every CR is seen when the result is compared.
  std::string Read() {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::string path_;
};

// Mixes CR LF endings, a comment, a blank line, a line without an equals sign and a line holding
// non-text bytes, so the tests can check that edits leave all of these untouched.
const std::string kSample =
    "; workstation settings\r\n"
    "[Login]\r\n"
    "User = jsmith \r\n"
    "Server=OFFICE\r\n"
    "\r\n"
    "[program]\r\n"
    "FileDir=.\\DailyFiles\\\r\n"
    "this line has no equals sign\r\n"
    "Run\xff\xfe\x01garbage\r\n"
    "RunTasks=T\r\n"
    "; end of program\r\n"
    "\r\n"
    "[Programmer]\r\n"
    "FMG Folder=C:\\Dev\\\r\n";

}  // namespace

// Section and key names match without regard to case, and spaces around names and values are
// trimmed. " Program " finds [program], and a value stored with a trailing space comes back
// without it.
TEST(IniFileParse, ReadsKeysWithoutCaseAndTrimmed) {
  IniFile ini;
  ini.Parse(kSample);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"Login", "User", "jsmith"},
      {"LOGIN", "user", "jsmith"},
      {" Program ", "RUNTASKS", "T"},
      {"Program", "FileDir", ".\\DailyFiles\\"},
      {"Programmer", "fmg folder", "C:\\Dev\\"},
      {"Login", "RunTasks", std::nullopt},  // keys belong to their own section
      {"Program", "this line has no equals sign", std::nullopt},
      {"Nowhere", "User", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.Get(c.section, c.key), c.want) << c.section << "/" << c.key;
  }
  // The three-argument Get returns its default when the key is absent.
  EXPECT_EQ(ini.Get("Login", "Db", "quillmont"), "quillmont");
  // Sections keeps file order and the spelling written in the file, not the spelling asked for.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Login", "program", "Programmer"}));
  // Only lines with an equals sign count as keys, so the two malformed lines of [program] are
  // absent.
  EXPECT_EQ(ini.Keys("PROGRAM"), (std::vector<std::string>{"FileDir", "RunTasks"}));
}

TEST(IniFileParse, OddLinesAreNeverKeys) {
  IniFile ini;
  ini.Parse(
      "Orphan=1\n"  // before any section
      "[A]\n"
      "=novalue\n"
      ";Commented=1\n"
      "#Hashed=1\n"
      "[Broken\n"  // no closing bracket: not a section header
      "Key=first\n"
      "key=second\n"
      "Empty=\n"
      "Eq=a=b\n");
  // A key above the first header is not found under the empty section name.
  EXPECT_EQ(ini.Get("", "Orphan"), std::nullopt);
  EXPECT_EQ(ini.Get("A", "Commented"), std::nullopt);
  EXPECT_EQ(ini.Get("A", "#Hashed"), std::nullopt);
  // Of two keys that differ only in case, the first gives the value, and Keys lists the name once.
  EXPECT_EQ(ini.Get("A", "Key"), "first");  // the first of duplicate keys wins
  EXPECT_EQ(ini.Get("A", "Empty"), "");
  // Only the first equals sign splits the line, so "Eq=a=b" gives the value "a=b".
  EXPECT_EQ(ini.Get("A", "Eq"), "a=b");
  EXPECT_EQ(ini.Keys("A"), (std::vector<std::string>{"Key", "Empty", "Eq"}));
}

// The mark before the first header is not part of the section name, and Text still begins with it
// after a Set.
TEST(IniFileParse, ByteOrderMarkBeforeFirstSection) {
  IniFile ini;
  ini.Parse("\xEF\xBB\xBF[Login]\nUser=ann\n");
  EXPECT_EQ(ini.Get("Login", "User"), "ann");
  ini.Set("Login", "User", "bob");
  EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[Login]\nUser=bob\n");
}

// The expected text differs from kSample only in the 13 characters of the edited line, so the CR
// LF endings and the malformed lines survive the edit.
TEST(IniFileEdit, ChangesOnlyTheKeyItIsTold) {
  IniFile ini;
  ini.Parse(kSample);
  ASSERT_TRUE(ini.Set("login", "SERVER", "REMOTE"));
  std::string want = kSample;
  want.replace(want.find("Server=OFFICE"), 13, "Server=REMOTE");
  EXPECT_EQ(ini.Text(), want);
}

// The new key goes right after RunTasks, the last key line of [program]. That puts it ahead of the
// comment and blank line that close the section, and it takes the file's CR LF ending.
TEST(IniFileEdit, NewKeyGoesAfterTheSectionsLastKey) {
  IniFile ini;
  ini.Parse(kSample);
  ASSERT_TRUE(ini.Set("Program", "OpMode", "DEBUG"));
  std::string want = kSample;
  want.insert(want.find("; end of program"), "OpMode=DEBUG\r\n");
  EXPECT_EQ(ini.Text(), want);
}

// When the last line has no ending, one like the file's own is added before the new section, here
// CR LF. Empty text gets LF, and the value " ann " is stored trimmed.
TEST(IniFileEdit, NewSectionAppendedWithTheFilesLineEnds) {
  IniFile crlf;
  crlf.Parse("[A]\r\nx=1");  // last line without an end
  ASSERT_TRUE(crlf.Set("B", "y", "2"));
  EXPECT_EQ(crlf.Text(), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");

  IniFile empty;
  empty.Parse("");
  ASSERT_TRUE(empty.Set("Login", "User", " ann "));
  EXPECT_EQ(empty.Text(), "[Login]\nUser=ann\n");

  // With LF in the file, a line end is added after x=1 and the new key follows it with LF.
  IniFile lastKey;
  lastKey.Parse("[A]\nx=1");
  ASSERT_TRUE(lastKey.Set("A", "y", "2"));
  EXPECT_EQ(lastKey.Text(), "[A]\nx=1\ny=2\n");
}

// A file whose last line ends in a CR alone: the CR is that line's end, so a
// key set after it leaves the value as it read (it once became part of a CR
// LF written after it, and the value lost a character on the next read).
TEST(IniFileEdit, LastLineEndingInACarriageReturnKeepsItsValue) {
  // Each case checks three things: Text reproduces the input before any edit, Set gives the exact
  // expected text, and parsing that text again yields the same value for x and the new y.
  struct Case {
    std::string text, section, want;
  } cases[] = {
      {"[A]\nx=1\r", "B", "[A]\nx=1\r\n[B]\ny=2\n"},
      {"[A]\r\nx=1\r", "A", "[A]\r\nx=1\r\ny=2\r\n"},
      {"x=1\r", "A", "x=1\r\n[A]\ny=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini;
    ini.Parse(c.text);
    EXPECT_EQ(ini.Text(), c.text);
    const auto before = ini.Get("A", "x");
    ASSERT_TRUE(ini.Set(c.section, "y", "2"));
    EXPECT_EQ(ini.Text(), c.want);
    IniFile again;
    again.Parse(ini.Text());
    EXPECT_EQ(again.Get("A", "x"), before);
    EXPECT_EQ(again.Get(c.section, "y"), "2");
  }
}

// Each rejected call would make a value, key or section read back as different lines: a line break
// or NUL in a value, an equals sign in a key, a closing bracket in a section name, or a blank
// name. The text and the Server value stay as they were.
TEST(IniFileEdit, RefusesWhatWouldBecomeOtherLines) {
  IniFile ini;
  ini.Parse(kSample);
  const std::string before = ini.Text();
  EXPECT_FALSE(ini.Set("Login", "User", "x\r\n[Login]\r\nPassword=00"));
  EXPECT_FALSE(ini.Set("Login", "User", "x\nServer=EVIL"));
  EXPECT_FALSE(ini.Set("Login", "User", std::string("a\0b", 3)));
  EXPECT_FALSE(ini.Set("Login", "a=b", "1"));
  EXPECT_FALSE(ini.Set("Log]in", "User", "1"));
  EXPECT_FALSE(ini.Set("", "User", "1"));
  EXPECT_FALSE(ini.Set("Login", " ", "1"));
  // A byte order mark is dropped from the start of a line when read.
  EXPECT_FALSE(ini.Set("Login", "\xEF\xBB\xBFUser", "1"));
  EXPECT_EQ(ini.Text(), before);
  EXPECT_EQ(ini.Get("Login", "Server"), "OFFICE");
}

// Remove matches without regard to case, deletes the whole line, and returns false once nothing is
// left to remove.
TEST(IniFileEdit, Remove) {
  IniFile ini;
  ini.Parse("[A]\nx=1\ny=2\n");
  EXPECT_TRUE(ini.Remove("a", "X"));
  EXPECT_FALSE(ini.Remove("a", "X"));
  EXPECT_EQ(ini.Text(), "[A]\ny=2\n");
}

// Load on a missing file succeeds with no sections and does not create the file. CreateIfMissing
// makes a zero-byte file, and it returns true without changing a file that already exists.
TEST_F(IniFileDisk, MissingFileIsAnEmptyProfileAndIsCreatedEmpty) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.Load());
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_FALSE(fs::exists(path_));
  ASSERT_TRUE(ini.CreateIfMissing());
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
  Write("[A]\nx=1\n");
  ASSERT_TRUE(ini.CreateIfMissing());  // leaves an existing file alone
  EXPECT_EQ(Read(), "[A]\nx=1\n");
}

// After Load, Set and Save, the disk file differs from kSample only in the 10 bytes of the edited
// line. The entry count of 1 shows that Save leaves no second file in the folder.
TEST_F(IniFileDisk, RewriteKeepsTheRestOfTheFileByteForByte) {
  Write(kSample);
  IniFile ini(path_);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.Get("Program", "RunTasks"), "T");  // read past the malformed lines
  ASSERT_TRUE(ini.Set("Program", "RunTasks", "F"));
  ASSERT_TRUE(ini.Save());
  std::string want = kSample;
  want.replace(want.find("RunTasks=T"), 10, "RunTasks=F");
  EXPECT_EQ(Read(), want);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The value's first and last characters differ from the rest, so losing either end shows. The
// 200000-byte value and the keys in both neighbouring sections all read back after Save and Load.
TEST_F(IniFileDisk, OverLongValueRoundTrips) {
  Write("[A]\nbefore=1\n[B]\nafter=2\n");
  std::string big(200000, 'v');
  big[0] = 'x';
  big.back() = 'y';
  IniFile ini(path_);
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(ini.Set("A", "Big", big));
  ASSERT_TRUE(ini.Save());
  IniFile again(path_);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Get("A", "Big"), big);
  EXPECT_EQ(again.Get("A", "before"), "1");
  EXPECT_EQ(again.Get("B", "after"), "2");
}

// A file first created by Save has mode owner read and write only. After a chmod to 0640, a later
// Save keeps 0640, which stat checks on all mode bits, special bits included (07777).
TEST_F(IniFileDisk, SaveKeepsPermissionsAndNewFileIsPrivate) {
  IniFile fresh(path_);
  ASSERT_TRUE(fresh.Set("Login", "Password", "ABCDEF"));
  ASSERT_TRUE(fresh.Save());
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ::chmod(path_.c_str(), 0640);
  ASSERT_TRUE(fresh.Set("Login", "User", "ann"));
  ASSERT_TRUE(fresh.Save());
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Set on a path inside a missing folder still succeeds in memory. Save then fails with ENOENT, and
// CreateIfMissing fails too.
TEST_F(IniFileDisk, ErrorsAreReportedNotHidden) {
  // A folder in place of the file cannot be read.
  IniFile dirAsFile(dir_.string());
  EXPECT_FALSE(dirAsFile.Load());
  EXPECT_NE(dirAsFile.Error(), 0);

  // A file in a folder that does not exist cannot be written.
  IniFile nowhere((dir_ / "missing" / "CorvantaAdm.ini").string());
  ASSERT_TRUE(nowhere.Set("A", "x", "1"));
  EXPECT_FALSE(nowhere.Save());
  EXPECT_EQ(nowhere.Error(), ENOENT);
  EXPECT_FALSE(nowhere.CreateIfMissing());
}

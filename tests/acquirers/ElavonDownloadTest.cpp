// The acquirer's daily files from the SFTP gateway to the DailyFiles table:
// a real sshd on loopback serves the inbox, Debian's curl fetches it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "acquirers/ElavonLoad.h"
#include "acquirers/LoadOptions.h"
#include "common/DES.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "platform/CurlCall.h"
#include "shell/Settings.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/SftpPeer.h"
#include "support/TestFiles.h"
#include "workflow/Tasks.h"

namespace fs = std::filesystem;

namespace {

// A daily file as the acquirer sends it: "|"-separated with a header, CR LF
// line ends, and bytes that are not UTF-8 (a Windows-1252 e-acute, 0xE9).
std::string DailyFile(const std::string& entity, int lines) {
  // Header row first, then one detail line per i with the entity in the third column and an amount
  // of 10+i dollars 25 cents. With a six-character entity, lines for i 0 to 9 are 35 bytes and
  // lines for i 10 to 99 are 36 bytes. So DailyFile("123456", 20) is 48 + 350 + 360 = 758 bytes,
  // above the 600 bytes the copy tests rely on.
  std::string s = "BATCH_TYPE|EXTERNAL_MID|ENT_NUM|AMOUNT|MER_REF\r\n";
  for (int i = 0; i < lines; ++i)
    s += "D|8012345678|" + entity + "|$" + std::to_string(10 + i) + ".25|Caf\xE9 " +
         std::to_string(i) + "\r\n";
  return s;
}

// One row as Tasks() reads it from the task tables: the note's description, its user, and the
// content of one of its items.
struct Task {
  std::string description, user, comment;
};

// Each test starts with the shared SFTP peer emptied and configured, the current user TESTER, a
// daily-files user and an admin address set, the error tasks installed and DES keys loaded.
// TearDown undoes the process-wide settings so every test starts from the same state.
class ElavonDownloadTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // A fatal failure in the database fixture ends SetUp here, so the peer and the settings are
    // not touched without a database.
    if (HasFatalFailure()) return;
    // The peer is one process-wide instance reused by every test; emptying its inbox before
    // Configure keeps files put by an earlier test out of this test's listing.
    peer = &SftpPeer::Shared();
    ASSERT_TRUE(peer->Running()) << peer->Error();
    peer->ClearInbox();
    peer->Configure();
    CUSER = "TESTER";
    SETTSAVE("Daily Files User", Value("FILES01"));
    SETTSAVE("Admin Email", Value("admin@example.com"));
    TASKINSTALLERRORTASKS();
    DESSETKEYS("k3y-test", "seed-999");
  }
  void TearDown() override {
    // An empty program name drops any curl wrapper a test installed, such as the argument recorder
    // in the password test.
    CURLSETPROGRAM("");
    DESCLEARKEYS();
    LOADSETPOSTER(nullptr);
    OCURUSER.reset();
    DbFixture::TearDown();
  }

  // The LEFT JOIN gives one row per note item, or one row with an empty comment for a note without
  // items, ordered by note then item, so a note with two items appears twice. ALLTRIM trims the
  // user name so tests can compare it directly with "FILES01" or "OPER7".
  std::vector<Task> Tasks() {
    std::vector<Task> out;
    for (const Value& row :
         SQLGETLIST("SELECT n.Description, n.User, IFNULL(i.Content, '') FROM Notes n "
                    "LEFT JOIN NoteItems i ON i.id_Note=n.id ORDER BY n.id, i.id")) {
      const Array& a = *row.ArrayPtr();
      out.push_back({a[0].Text(), ALLTRIM(a[1].Text()), a[2].Text()});
    }
    return out;
  }
  std::vector<std::string> TaskTitles() {
    std::vector<std::string> out;
    for (const auto& t : Tasks()) out.push_back(t.description);
    return out;
  }
  // Everything the program wrote that a person may read: tasks, mails, the
  // activity log.
  std::string AllReports() {
    // Joined into one string so a test can search every readable output at once, as the password
    // test does for the secret, or print it all when a task turns up unexpectedly.
    std::string s;
    for (const auto& t : Tasks()) s += t.description + "\n" + t.comment + "\n";
    for (const Value& v : SQLGETLIST("SELECT CONCAT(Subject, '\n', Body) FROM MailOut"))
      s += v.Text() + "\n";
    for (const Value& v :
         SQLGETLIST("SELECT CONCAT(Message, '\n', IFNULL(Data, '')) FROM ActivityLog"))
      s += v.Text() + "\n";
    return s;
  }
  // Counts rows for all entities and sources together, which lets a test check that a repeated run
  // added nothing.
  Decimal StoredCount() { return SQLGETVALUE("SELECT COUNT(*) FROM rizuziz.DailyFiles").Number(); }
  // Plain concatenation: rel is appended to CPROGRAMFOLDER as given, so callers pass relative
  // names such as "FTPList.txt".
  std::string Prog(const std::string& rel) const { return CPROGRAMFOLDER + rel; }

  SftpPeer* peer = nullptr;
};

// Each name is checked twice. As a listing entry, any folder part is refused. As an archive entry,
// a plain folder prefix is dropped and the base name kept, as "daily/F.C365_123456_20261213"
// shows. Both refuse traversal, absolute paths, backslashes, drives, dot names, empty names,
// control characters, invalid UTF-8 and a 256-character name, while valid UTF-8 such as an
// accented name passes.
TEST(ElavonNames, OutsideNamesStayInsideTheirFolder) {
  struct Case {
    std::string name;
    std::string listed;    // "" when refused in a listing
    std::string archived;  // "" when refused in an archive
  };
  const Case cases[] = {
      {"EL_123456_20261213.zip", "EL_123456_20261213.zip", "EL_123456_20261213.zip"},
      {"daily/F.C365_123456_20261213", "", "F.C365_123456_20261213"},
      {"../x", "", ""},
      {"a/../b", "", ""},
      {"/etc/passwd", "", ""},
      {"a\\b", "", ""},
      {"..\\..\\win.ini", "", ""},
      {"C:evil.txt", "", ""},
      {"..", "", ""},
      {".", "", ""},
      {".hidden", "", ""},
      {"folder/", "", ""},
      {"", "", ""},
      {"new\nline", "", ""},
      {"bad\xFF"
       "utf8",
       "", ""},
      {std::string(256, 'a'), "", ""},
      {"Caf\xC3\xA9 file.txt", "Caf\xC3\xA9 file.txt", "Caf\xC3\xA9 file.txt"},
  };
  for (const Case& c : cases) {
    // ELSHOWNAME keeps the trace printable, since some cases hold a newline or invalid bytes.
    SCOPED_TRACE(ELSHOWNAME(c.name));
    std::string why;
    EXPECT_EQ(ELSAFENAME(c.name, false, &why).value_or(""), c.listed);
    // A refusal in a listing must come with a reason; the refusal task later shows that reason
    // beside the name.
    if (c.listed.empty()) {
      EXPECT_NE(why, "");
    }
    EXPECT_EQ(ELSAFENAME(c.name, true).value_or(""), c.archived);
  }
  // Each control character, here the newline and DEL, becomes one question mark, so the shown name
  // keeps its length of four.
  EXPECT_EQ(ELSHOWNAME("a\nb\x7F"), "a?b?");
}

// The date is the last eight characters of the whole name, or the whole name when shorter:
// "short.txt" gives "hort.txt" and "x" gives "x". The entity is six characters starting at the
// sixth character of the part after the last dot, or of the whole name when there is no dot. So
// "C365_123456_20261213" gives "123456" and "XXXXX654321YYYY20260101" gives "654321". A part too
// short for that, like "txt", gives an empty entity.
TEST(ElavonNames, DateAndEntityComeFromTheNameByPosition) {
  struct Case {
    const char* name;
    const char* date;
    const char* entity;
  };
  const Case cases[] = {
      {"ELAVON.C365_123456_20261213", "20261213", "123456"},
      {"a.b.XXXXX654321YYYY20260101", "20260101", "654321"},
      {"ABCDE12345620261213", "20261213", "123456"},  // no dot: from the sixth character
      {"short.txt", "hort.txt", ""},
      {"x", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ELFILEDATE(c.name), c.date);
    EXPECT_EQ(ELFILEISOCODE(c.name), c.entity);
  }
}

TEST_F(ElavonDownloadTest, StoredFilesKeepEveryByteAndAreNeverStoredTwice) {
  // All byte values, larger than one statement piece (8 MB), so the file is
  // stored in parts within one transaction.
  std::string big;
  // 9 << 20 is 9437184 bytes, beyond the 8388608 of one piece. Because 7 is odd, size * 7 % 256
  // runs through all 256 byte values in every 256 bytes, so zero bytes and high bytes are both
  // stored and read back.
  big.reserve(9 << 20);
  while (big.size() < (9u << 20)) big += static_cast<char>(big.size() * 7 % 256);
  DailyFileStoreResult first = DAILYFILESTORE(ELSOURCE, "F.C365_123456_20261213", big);
  ASSERT_EQ(first.code, DailyFileStore::Stored) << first.error;
  EXPECT_GT(first.id, Decimal());
  EXPECT_EQ(DAILYFILEDATA(first.id).value_or(""), big);

  // The same name with the same bytes is silent: AlreadyStored with the first id, and no new row.
  DailyFileStoreResult again = DAILYFILESTORE(ELSOURCE, "F.C365_123456_20261213", big);
  EXPECT_EQ(again.code, DailyFileStore::AlreadyStored);
  EXPECT_EQ(again.id, first.id);
  std::string changed = big;
  // Flipping the lowest bit of one byte keeps the size but changes the content. That must come
  // back as OtherContent pointing at the stored row, not as a second row.
  changed[5000] ^= 1;
  DailyFileStoreResult other = DAILYFILESTORE(ELSOURCE, "F.C365_123456_20261213", changed);
  EXPECT_EQ(other.code, DailyFileStore::OtherContent);
  EXPECT_EQ(other.id, first.id);
  EXPECT_EQ(StoredCount(), Decimal(1));

  DailyFileStoreResult second = DAILYFILESTORE(ELSOURCE, "F.C365_123456_20261214", "later");
  ASSERT_EQ(second.code, DailyFileStore::Stored);
  DAILYFILESTORE(ELSOURCE, "F.C365_654321_20261214", "another entity");
  // The list is filtered by the entity code taken from the name, so the 654321 file is left out.
  // Passing first.id as the second argument lists only rows with a higher id, which leaves just
  // the later file.
  auto list = DAILYFILELIST("123456", Decimal());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, first.id);
  EXPECT_EQ(list[0].date, "20261213");
  EXPECT_EQ(list[0].isoCode, "123456");
  EXPECT_EQ(list[0].size, static_cast<int64_t>(big.size()));
  EXPECT_EQ(list[1].id, second.id);
  EXPECT_EQ(DAILYFILELIST("123456", first.id).size(), 1u);
  auto info = DAILYFILEINFO(second.id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "F.C365_123456_20261214");
  EXPECT_EQ(info->source, "ELAVON365");
  // An id with no row gives an empty optional rather than empty data.
  EXPECT_FALSE(DAILYFILEDATA(Decimal(999999)));
}

TEST_F(ElavonDownloadTest, CopyStoresLargerFilesMovesAllToDoneAndStopsAtAFailedInsert) {
  // The 600-byte file is moved to Done like the other but is not stored, since only files larger
  // than 600 bytes reach the table. The return value of 1 matches the one file stored.
  fs::create_directories(ELCORE365FOLDER());
  const std::string exact(600, 'x'), larger = DailyFile("123456", 20);
  ASSERT_GT(larger.size(), 600u);
  MEMOWRIT(ELCORE365FOLDER() + "A.C365_123456_20261212", exact);
  MEMOWRIT(ELCORE365FOLDER() + "B.C365_123456_20261213", larger);

  EXPECT_EQ(ELCOPYTODATABASE(), 1);
  // After a clean run the Core365 folder holds only its Done subfolder.
  EXPECT_TRUE(Names(ELCORE365FOLDER()) == std::vector<std::string>{"Done"});
  EXPECT_EQ(Names(ELDONEFOLDER()),
            (std::vector<std::string>{"A.C365_123456_20261212", "B.C365_123456_20261213"}));
  auto stored = DAILYFILELIST("123456", Decimal());
  ASSERT_EQ(stored.size(), 1u);  // 600 bytes exactly is not stored
  EXPECT_EQ(stored[0].name, "B.C365_123456_20261213");
  EXPECT_EQ(DAILYFILEDATA(stored[0].id).value_or(""), larger);
  EXPECT_NE(
      std::find(op->status.begin(), op->status.end(), "Copying to database B.C365_123456_20261213"),
      op->status.end());

  // The same name again (re-delivered): nothing new, nothing reported.
  MEMOWRIT(ELCORE365FOLDER() + "B.C365_123456_20261213", larger);
  // Re-delivered with the same name and bytes: the file is moved on, nothing is stored, and
  // AlreadyStored raises no task.
  EXPECT_EQ(ELCOPYTODATABASE(), 0);
  EXPECT_EQ(StoredCount(), Decimal(1));
  EXPECT_TRUE(Tasks().empty());
  // The same name with other bytes is reported, not stored.
  MEMOWRIT(ELCORE365FOLDER() + "B.C365_123456_20261213", larger + "more");
  // Same name with extra bytes: OtherContent raises an "Already Stored" task instead of adding a
  // second row.
  EXPECT_EQ(ELCOPYTODATABASE(), 0);
  EXPECT_EQ(StoredCount(), Decimal(1));
  EXPECT_EQ(TaskTitles(), std::vector<std::string>{"ERROR Elavon File Already Stored"});

  // A failed insert stops the run; the rest waits for the next one.
  ASSERT_TRUE(OSERVER->Execute("DROP TABLE rizuziz.DailyFiles"));
  MEMOWRIT(ELCORE365FOLDER() + "C.C365_123456_20261214", larger);
  MEMOWRIT(ELCORE365FOLDER() + "D.C365_123456_20261215", larger);
  // The failure on C stops the run before D is handled, so both stay in Core365 for the next run
  // instead of being moved to Done unstored.
  EXPECT_EQ(ELCOPYTODATABASE(), 0);
  EXPECT_EQ(Names(ELCORE365FOLDER()),
            (std::vector<std::string>{"C.C365_123456_20261214", "D.C365_123456_20261215", "Done"}));
  EXPECT_TRUE(op->Saw("Error appending Elavon Core365 file to database\r\nC.C365_123456_20261214"));
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  // tasks[0] is the "Already Stored" task from above. The insert failure goes to the "Daily Files
  // User" set in SetUp, and its comment starts with the file name.
  EXPECT_EQ(tasks[1].description, "ERROR Error appending Elavon Core365 file to database");
  EXPECT_EQ(tasks[1].user, "FILES01");
  EXPECT_EQ(tasks[1].comment.rfind("FileName: C.C365_123456_20261214\r\n", 0), 0u);
}

TEST_F(ElavonDownloadTest, DownloadUnpacksAndStoresThenASecondRunStoresNothingNew) {
  const std::string f1 = DailyFile("123456", 30), f2 = DailyFile("654321", 20);
  ASSERT_GT(f2.size(), 600u);
  // README.txt at 5 bytes is too small to store but is still moved to Done with the two daily
  // files.
  ASSERT_TRUE(peer->Put("EL_20261213.zip", MAKETESTZIP({{"F.C365_123456_20261213", f1},
                                                        {"F.C365_654321_20261213", f2},
                                                        {"README.txt", "small"}})));

  ELAVONDOWNLOAD();

  auto a = DAILYFILELIST("123456", Decimal());
  auto b = DAILYFILELIST("654321", Decimal());
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(DAILYFILEDATA(a[0].id).value_or(""), f1);
  EXPECT_EQ(DAILYFILEDATA(b[0].id).value_or(""), f2);
  EXPECT_EQ(a[0].date, "20261213");
  // Once unpacked, the archive is renamed with ".done", and the fetched listing is kept in
  // FTPList.txt.
  EXPECT_EQ(Names(ELINBOXFOLDER()), std::vector<std::string>{"EL_20261213.zip.done"});
  EXPECT_EQ(
      Names(ELDONEFOLDER()),
      (std::vector<std::string>{"F.C365_123456_20261213", "F.C365_654321_20261213", "README.txt"}));
  EXPECT_NE(MEMOREAD(Prog("FTPList.txt")).find("EL_20261213.zip\n"), std::string::npos);
  for (const char* status :
       {"Downloading Elavon Files", "Downloading file 1 of 1 EL_20261213.zip",
        "Unzipping 1 files retrieved from FTP", "Copying to database F.C365_123456_20261213"})
    EXPECT_NE(std::find(op->status.begin(), op->status.end(), status), op->status.end()) << status;
  // The status line is cleared as the run's last step.
  EXPECT_EQ(op->status.back(), "");
  // The newest activity log entry sums up the run: a count of files in the message and one line
  // per file in its data.
  MapRef log = SQLGETHASH("SELECT Message, Type, Data FROM ActivityLog ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(log && !log->Empty());
  EXPECT_EQ(log->Get("Message").Text(), "Elavon Inbox retrieved 1 files");
  EXPECT_EQ(log->Get("Type").Text(), "FILE");
  EXPECT_NE(log->Get("Data").Text().find("EL_20261213.zip downloaded"), std::string::npos);
  EXPECT_TRUE(Tasks().empty());

  // The archive still lies on the gateway: it is fetched and unpacked again,
  // but nothing is stored twice and nothing is reported.
  ELAVONDOWNLOAD();
  // The second run fetches and unpacks the same archive again, yet the stored count stays at 2 and
  // only one ".done" archive remains in the inbox.
  EXPECT_EQ(StoredCount(), Decimal(2));
  EXPECT_EQ(Names(ELINBOXFOLDER()), std::vector<std::string>{"EL_20261213.zip.done"});
  EXPECT_TRUE(Tasks().empty());
}

TEST_F(ElavonDownloadTest, HostileNamesInTheListingAndInArchivesAreRefused) {
  // A name the gateway can really hold, beside names only a hostile gateway
  // would send.
  ASSERT_TRUE(peer->Put("a\\b", "sneaky"));
  // The entry names inside good.zip cover traversal, an absolute path, backslashes and a drive;
  // only the folder-prefixed daily file may be unpacked, under its base name.
  ASSERT_TRUE(peer->Put("good.zip", MAKETESTZIP({{"../evil.txt", "escaped"},
                                                 {"/tmp/abs-evil.txt", "escaped"},
                                                 {"x\\..\\y.txt", "escaped"},
                                                 {"C:drive.txt", "escaped"},
                                                 {"daily/F.C365_123456_20261213", "kept"}})));
  // The listing text is passed in directly, so names the gateway itself could not hold can be
  // tried. ".." is dropped without a report line, and the CR before the last LF is stripped, so
  // "good.zip" is fetched by its bare name.
  std::vector<std::string> report = ELDOWNLOADLISTED("../x\n/etc/passwd\na\\b\n..\ngood.zip\r\n");

  EXPECT_EQ(report, (std::vector<std::string>{"../x refused", "/etc/passwd refused", "a\\b refused",
                                              "good.zip downloaded"}));
  EXPECT_EQ(Names(ELINBOXFOLDER()), std::vector<std::string>{"good.zip"});
  EXPECT_FALSE(fs::exists(Prog("Elavon/x")));

  std::vector<std::string> lines;
  EXPECT_EQ(ELUNZIPINBOX(&lines), 1);
  EXPECT_EQ(Names(ELCORE365FOLDER()), (std::vector<std::string>{"Done", "F.C365_123456_20261213"}));
  EXPECT_EQ(ReadFile(ELCORE365FOLDER() + "F.C365_123456_20261213"), "kept");
  EXPECT_FALSE(fs::exists(Prog("Elavon/evil.txt")));
  EXPECT_FALSE(fs::exists("/tmp/abs-evil.txt"));

  // One refusal task collects the listing's names and a second one the archive's, each name
  // followed by its reason in parentheses.
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].description, "ERROR Elavon File Name Refused");
  EXPECT_EQ(tasks[0].user, "FILES01");
  for (const char* n : {"../x (", "/etc/passwd (absolute path)", "a\\b (backslash in the name)"})
    EXPECT_NE(tasks[0].comment.find(n), std::string::npos) << n;
  EXPECT_EQ(tasks[1].description, "ERROR Elavon File Name Refused");
  for (const char* n : {"../evil.txt (\"..\" in the name)", "/tmp/abs-evil.txt (absolute path)",
                        "x\\..\\y.txt (backslash in the name)", "C:drive.txt (drive in the name)"})
    EXPECT_NE(tasks[1].comment.find(n), std::string::npos) << n;
}

TEST_F(ElavonDownloadTest, BrokenArchivesAndNonZipFilesAreReportedAndTheOthersGoOn) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  std::string broken = MAKETESTZIP({{"first.txt", text}, {"second.txt", text + "x"}});
  // Damage the second entry's compressed bytes: the first entry alone must
  // not be left behind either.
  size_t second = broken.find("PK\x03\x04", 4);
  ASSERT_NE(second, std::string::npos);
  // Searching from offset 4 skips the first entry's local header at offset 0 and finds the second
  // one. Offsets 60 to 89 past that header lie beyond its 30-byte fixed part and the 10-byte name
  // "second.txt", so the XOR with 0x5A lands in the compressed data, not the header.
  for (size_t i = second + 60; i < second + 90; ++i)
    broken[i] = static_cast<char>(broken[i] ^ 0x5A);
  fs::create_directories(ELINBOXFOLDER());
  MEMOWRIT(ELINBOXFOLDER() + "a-broken.zip", broken);
  MEMOWRIT(ELINBOXFOLDER() + "b-notzip.ZIP", "this is a plain text file, not an archive");
  MEMOWRIT(ELINBOXFOLDER() + "c-good.zip", MAKETESTZIP({{"good.txt", text}}));
  // A zero-byte file counts as a failure, unlike the sound archive with no entries tested below.
  MEMOWRIT(ELINBOXFOLDER() + "d-empty.zip", "");

  std::vector<std::string> lines;
  // Failed archives are renamed with ".done" just like the good one. Each failure gets its own
  // task, in file order. The non-ZIP file is reported as "not a ZIP archive" even though its
  // extension is ".ZIP" in capitals.
  EXPECT_EQ(ELUNZIPINBOX(&lines), 1);
  EXPECT_EQ(Names(ELCORE365FOLDER()), (std::vector<std::string>{"Done", "good.txt"}));
  EXPECT_EQ(Names(ELINBOXFOLDER()),
            (std::vector<std::string>{"a-broken.zip.done", "b-notzip.ZIP.done", "c-good.zip.done",
                                      "d-empty.zip.done"}));
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 3u);
  const char* files[] = {"a-broken.zip", "b-notzip.ZIP", "d-empty.zip"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tasks[i].description, "ERROR Elavon File Unzip Failed");
    EXPECT_NE(tasks[i].comment.find(std::string("File: ") + files[i]), std::string::npos);
  }
  EXPECT_NE(tasks[1].comment.find("not a ZIP archive"), std::string::npos);
}

// An archive with no entries is a sound archive with nothing in it (minizip
// alone refuses it as damaged, which raised an error task for nothing).
TEST_F(ElavonDownloadTest, AnArchiveWithNoEntriesUnpacksToNothing) {
  // The end record's fixed part without its last two bytes: the four-byte signature and sixteen
  // zero bytes. Each case adds the two-byte comment length that completes the record, then the
  // comment: a length of 3 before "abc" fits, while a length of 5 before only "abc" runs past the
  // end of the file.
  const std::string eocd("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"as minizip writes it", MAKETESTZIP({}), true},
      {"with a comment", eocd + std::string("\x03\0abc", 5), true},
      {"a comment longer than the file", eocd + std::string("\x05\0abc", 5), false},
      {"a record that counts an entry", "PK\x05\x06" + std::string(4, '\0') + "\x01" +
                                            std::string(13, '\0'),
       false},
  };
  // One archive path is rewritten for each case, but each case gets its own output folder, so
  // leftovers from one case cannot pass for another's.
  const std::string zipPath = Prog("empty.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Prog("out-empty-" + std::string(c.what) + "/");
    MEMOWRIT(zipPath, c.bytes);
    const ElUnzipResult r = ELUNZIP(zipPath, out);
    // Accepted or refused, no file may appear, and only a refusal carries an error text.
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_EQ(r.error.empty(), c.ok);
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(Names(out).empty());
  }
}

// An archive that unpacks to more than a daily file can be (a ZIP bomb) is
// refused whole: nothing is left behind, however small it is packed.
TEST_F(ElavonDownloadTest, ArchivesBeyondTheLimitsLeaveNothingBehind) {
  // 4 << 20 is 4194304 zero bytes, four times the 1048576-byte limit of the bomb case.
  const std::string zeros(4 << 20, '\0');  // packs to a few kilobytes
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    ElUnzipLimits limits;
    const char* error;  // "" when it unpacks
  };
  // Limits are total unpacked bytes, then entries. "within both limits" has 1000 + 1 = 1001 bytes
  // and 2 entries, both equal to the limits, so equality passes. "bytes of all entries" has 1000 +
  // 2 = 1002, over 1001, though each entry alone fits. With "dir/" there are three entries against
  // a limit of 2.
  const Case cases[] = {
      {"within both limits", {{"a.txt", std::string(1000, 'a')}, {"b.txt", "b"}}, {1001, 2}, ""},
      {"bytes of all entries",
       {{"a.txt", std::string(1000, 'a')}, {"b.txt", "bb"}},
       {1001, 9},
       "the archive unpacks to more than 1001 bytes"},
      {"one compressed bomb",
       {{"bomb.txt", zeros}},
       {1 << 20, 9},
       "the archive unpacks to more than 1048576 bytes"},
      {"entries, folders counted",
       {{"dir/", ""}, {"a.txt", "a"}, {"b.txt", "b"}},
       {100, 2},
       "the archive holds more than 2 entries"},
  };
  const std::string zipPath = Prog("limits.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Prog("out-" + std::string(c.what) + "/");
    MEMOWRIT(zipPath, MAKETESTZIP(c.entries));
    ElUnzipResult r = ELUNZIP(zipPath, out, c.limits);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.ok, std::string(c.error).empty());
    // A refused archive leaves nothing, not even the entries that fit within the limit.
    if (r.ok) {
      EXPECT_EQ(Names(out), (std::vector<std::string>{"a.txt", "b.txt"}));
    } else {
      EXPECT_TRUE(Names(out).empty());
      EXPECT_TRUE(r.files.empty());
    }
  }
}

// The acquirer may deliver a daily file without zipping it: it is stored like
// an unpacked one, and fetching it again stores nothing twice.
TEST_F(ElavonDownloadTest, AFileDeliveredUnzippedIsStoredToo) {
  const std::string plain = DailyFile("123456", 30);
  // The daily file is put on the gateway unzipped, beside an archive holding another entity's
  // file.
  ASSERT_TRUE(peer->Put("F.C365_123456_20261213", plain));
  ASSERT_TRUE(peer->Put("EL_20261213.zip",
                        MAKETESTZIP({{"F.C365_654321_20261213", DailyFile("654321", 30)}})));

  ELAVONDOWNLOAD();

  auto stored = DAILYFILELIST("123456", Decimal());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "F.C365_123456_20261213");
  EXPECT_EQ(DAILYFILEDATA(stored[0].id).value_or(""), plain);
  EXPECT_EQ(DAILYFILELIST("654321", Decimal()).size(), 1u);
  EXPECT_EQ(Names(ELINBOXFOLDER()), std::vector<std::string>{"EL_20261213.zip.done"});
  // The run's log entry names the plain file as "taken as it is".
  MapRef log = SQLGETHASH("SELECT Data FROM ActivityLog WHERE Message LIKE 'Elavon Inbox%'");
  ASSERT_TRUE(log && !log->Empty());
  EXPECT_NE(log->Get("Data").Text().find("F.C365_123456_20261213 taken as it is"),
            std::string::npos);

  ELAVONDOWNLOAD();  // both still lie on the gateway
  EXPECT_EQ(StoredCount(), Decimal(2));
  EXPECT_TRUE(Tasks().empty());
}

TEST_F(ElavonDownloadTest, AnEmptyInboxStillUnpacksAndStoresWhatWaits) {
  // Nothing on the gateway; an archive fetched by an earlier run waits in
  // the inbox and an unpacked file in "Core365".
  fs::create_directories(ELINBOXFOLDER());
  fs::create_directories(ELCORE365FOLDER());
  const std::string zipped = DailyFile("123456", 30), waiting = DailyFile("654321", 30);
  MEMOWRIT(ELINBOXFOLDER() + "EL_20261213.zip", MAKETESTZIP({{"F.C365_123456_20261213", zipped}}));
  MEMOWRIT(ELCORE365FOLDER() + "F.C365_654321_20261212", waiting);

  ELAVONDOWNLOAD();

  // AllReports prints every task, mail and log text if a task turns up, to show what was reported.
  EXPECT_TRUE(Tasks().empty()) << AllReports();
  auto a = DAILYFILELIST("123456", Decimal());
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(DAILYFILEDATA(a[0].id).value_or(""), zipped);
  EXPECT_EQ(DAILYFILELIST("654321", Decimal()).size(), 1u);
  EXPECT_EQ(Names(ELINBOXFOLDER()), std::vector<std::string>{"EL_20261213.zip.done"});
  MapRef log = SQLGETHASH("SELECT Message FROM ActivityLog WHERE Message LIKE 'Elavon Inbox%'");
  ASSERT_TRUE(log && !log->Empty());
  EXPECT_EQ(log->Get("Message").Text(), "Elavon Inbox retrieved 1 files");
}

TEST_F(ElavonDownloadTest, AWrongOrMissingHostKeyIsRefusedBeforeAnythingIsFetched) {
  ASSERT_TRUE(peer->Put("good.zip", MAKETESTZIP({{"F.C365_123456_20261213", DailyFile("1", 30)}})));
  // A fingerprint of another key makes curl refuse the host with error 60 before listing. So no
  // FTPList.txt is written, and the task holds the command and curl's message.
  SETTSAVE("Elavon SFTP Host SHA256", Value(peer->OtherKeySha256()));
  EXPECT_EQ(ELLOADFROMFTP(), 0);
  EXPECT_TRUE(Names(ELINBOXFOLDER()).empty());
  EXPECT_FALSE(fs::exists(Prog("FTPList.txt")));
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "ERROR Elavon File List Not Retrieved");
  EXPECT_EQ(tasks[0].comment.rfind("Cmd: ", 0), 0u);
  EXPECT_NE(tasks[0].comment.find("--hostpubsha256"), std::string::npos);
  EXPECT_NE(tasks[0].comment.find("\r\nErr: curl: (60)"), std::string::npos);
  EXPECT_NE(tasks[0].comment.find("fingerprint"), std::string::npos);

  // No fingerprint at all: no connection is tried.
  SETTSAVE("Elavon SFTP Host SHA256", Value(""));
  // An empty fingerprint stops the load before curl runs; the task names that setting in quotes.
  EXPECT_EQ(ELLOADFROMFTP(), 0);
  tasks = Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_NE(tasks[1].comment.find("\"Elavon SFTP Host SHA256\""), std::string::npos);
  EXPECT_TRUE(Names(ELINBOXFOLDER()).empty());

  // The right one, with the "SHA256:" prefix left off.
  SETTSAVE("Elavon SFTP Host SHA256", Value(peer->HostKeySha256().substr(7)));
  // substr(7) drops the seven characters of "SHA256:", so the prefix is optional; the load then
  // returns 1.
  EXPECT_EQ(ELLOADFROMFTP(), 1);
}

// "Download Elavon Inbox" with no download settings: each one is named in
// one box in the operator's words, the task is the operator's own, nothing
// is tried, and no other box appears (no admin address either).
TEST_F(ElavonDownloadTest, MissingSettingsAreNamedInOneBoxAndTheTaskIsTheOperators) {
  // Every download setting, the daily-files user and the admin address are emptied, so all four
  // setting messages must appear together in the one box.
  for (const char* name : {"Elavon SFTP Host", "Elavon SFTP Host SHA256", "Elavon FTP UserID",
                           "Elavon FTP Pass", "Elavon SFTP Identity File", "Daily Files User",
                           "Admin Email"})
    SETTSAVE(name, Value(""));
  fs::create_directories(ELCORE365FOLDER());
  MEMOWRIT(ELCORE365FOLDER() + "W.C365_123456_20261210", DailyFile("123456", 25));
  // With "Daily Files User" empty, the task goes to the logged-in operator, here OPER7.
  CUSER = "OPER7";
  op->shown.clear();
  ELAVONDOWNLOADMENU();

  // On failure the last box's text is printed, to show which extra box appeared.
  ASSERT_EQ(op->shown.size(), 1u) << op->shown.back().text;
  EXPECT_EQ(op->shown[0].kind, MsgKind::Exclamation);
  EXPECT_EQ(op->shown[0].title, "Download Elavon Inbox");
  EXPECT_EQ(op->shown[0].text,
            "The Elavon inbox cannot be downloaded:\r\n"
            "The setting \"Elavon SFTP Host\" is empty: enter it in All Settings\r\n"
            "The setting \"Elavon SFTP Host SHA256\" is empty: enter it in All Settings (the "
            "SHA-256 fingerprint of the gateway's host key)\r\n"
            "The setting \"Elavon FTP UserID\" is empty: enter it in Company Setup\r\n"
            "The settings \"Elavon FTP Pass\" and \"Elavon SFTP Identity File\" are both empty: "
            "enter the password in Company Setup or the identity file in All Settings");
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "ERROR Elavon File List Not Retrieved");
  EXPECT_EQ(tasks[0].user, "OPER7");
  EXPECT_NE(tasks[0].comment.find("\"Elavon FTP UserID\" is empty"), std::string::npos);
  EXPECT_FALSE(fs::exists(Prog("FTPList.txt")));
  EXPECT_EQ(StoredCount(), Decimal(1));  // the waiting file is stored all the same

  // The daily load's own run (no one to answer) gives its task to the
  // operator logged in when no "Daily Files User" is set, and shows nothing.
  op->shown.clear();
  // The load's own run returns 0 and shows no box; its task lists every missing setting.
  EXPECT_EQ(ELLOADFROMFTP(), 0);
  EXPECT_TRUE(op->shown.empty());
  tasks = Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[1].user, "OPER7");
  // Its task names every setting that is missing, not only the first.
  for (const char* missing :
       {"\"Elavon SFTP Host\" is empty", "\"Elavon SFTP Host SHA256\" is empty",
        "\"Elavon FTP UserID\" is empty", "\"Elavon SFTP Identity File\" are both empty"})
    EXPECT_NE(tasks[1].comment.find(missing), std::string::npos)
        << missing << "\n" << tasks[1].comment;
}

// curl's messages in the error file are taken whole, however long, and
// only theirs: a progress line or a blank one is left out.
TEST_F(ElavonDownloadTest, CurlErrorLinesAreReadWholeWithoutCase) {
  // The line is over 80 characters, to show that lines are not cut at a fixed width.
  const std::string longLine =
      "curl: (7) Failed to connect to sftp.example.com port 2222 after 3001 ms: Couldn't connect "
      "to server";
  ASSERT_GT(longLine.size(), 80u);
  // The input mixes CR LF and LF line ends, leading and trailing spaces, a warning, a blank line,
  // an upper-case "CURL:", and a final "curl" with no line end.
  MEMOWRIT(Prog("FTPErr.txt"), "  " + longLine + "  \r\n" +
                                   "Warning: Permanently added the host key\n\n" +
                                   "   CURL: (67) Login denied\r\n" + "curl");
  // Kept lines are trimmed and each ends in CR LF. They start with "curl" in any case, so the bare
  // "curl" stays while the warning and the blank line are left out.
  EXPECT_EQ(ELREADERR(), longLine + "\r\nCURL: (67) Login denied\r\ncurl\r\n");
}

TEST_F(ElavonDownloadTest, ListingFailureIsReportedAndWaitingFilesAreStillStored) {
  // With the host at port 1 on loopback, the listing fails with curl error 7, as the test expects.
  // The task's command still shows the sftp URL with the peer's inbox path.
  SETTSAVE("Elavon SFTP Host", Value("127.0.0.1:1"));
  fs::create_directories(ELCORE365FOLDER());
  const std::string waiting = DailyFile("123456", 25);
  MEMOWRIT(ELCORE365FOLDER() + "W.C365_123456_20261210", waiting);

  // The file waiting in Core365 is stored even though the listing failed.
  ELAVONDOWNLOAD();

  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].description, "ERROR Elavon File List Not Retrieved");
  EXPECT_NE(tasks[0].comment.find("sftp://127.0.0.1:1" + peer->Inbox()), std::string::npos);
  EXPECT_NE(tasks[0].comment.find("Err: curl: (7)"), std::string::npos);
  auto stored = DAILYFILELIST("123456", Decimal());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(DAILYFILEDATA(stored[0].id).value_or(""), waiting);
}

TEST_F(ElavonDownloadTest, DuplicatesAreSkippedAndFailedDownloadsReportedWithTheirCommand) {
  fs::create_directories(ELINBOXFOLDER());
  // A local dup.zip blocks downloading the gateway's newer dup.zip, while again.zip.done does not
  // block again.zip: only the exact name counts.
  MEMOWRIT(ELINBOXFOLDER() + "dup.zip", "the copy fetched earlier");
  MEMOWRIT(ELINBOXFOLDER() + "again.zip.done", "unpacked earlier");
  ASSERT_TRUE(peer->Put("dup.zip", "newer bytes"));
  ASSERT_TRUE(peer->Put("again.zip", "fetched again"));

  // Each listed name gets one report word: duplicate, downloaded or failed. The failed one leaves
  // no partial file in the inbox.
  std::vector<std::string> report = ELDOWNLOADLISTED("dup.zip\nagain.zip\nmissing.zip\n");

  EXPECT_EQ(report, (std::vector<std::string>{"dup.zip duplicate", "again.zip downloaded",
                                              "missing.zip failed"}));
  EXPECT_EQ(ReadFile(ELINBOXFOLDER() + "dup.zip"), "the copy fetched earlier");
  EXPECT_EQ(ReadFile(ELINBOXFOLDER() + "again.zip"), "fetched again");
  EXPECT_FALSE(fs::exists(ELINBOXFOLDER() + "missing.zip"));
  EXPECT_EQ(Names(ELINBOXFOLDER()),
            (std::vector<std::string>{"again.zip", "again.zip.done", "dup.zip"}));
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].description, "ERROR Elavon File Load Duplicate");
  EXPECT_EQ(tasks[0].comment.rfind(
                "A file exisits in the Elavon FTP that has already been downloaded\r\nFile: "
                "dup.zip\r\nThis file has been skipped\r\ncUrl: ",
                0),
            0u);
  EXPECT_EQ(tasks[1].description, "ERROR Elavon File Load Failed");
  EXPECT_EQ(
      tasks[1].comment.rfind("Attempt to download file failed\r\nFile: missing.zip\r\ncUrl: ", 0),
      0u);
  // curl's error 78 means the remote file was not found; the task carries the command and that
  // error.
  EXPECT_NE(tasks[1].comment.find("missing.zip\r\nErr: curl: (78)"), std::string::npos);
  // These tasks also put at least one mail in MailOut.
  EXPECT_NE(
      SQLGETVALUE("SELECT COUNT(*) FROM MailOut WHERE Subject LIKE '%Elavon File Load%'").Number(),
      Decimal());
}

TEST_F(ElavonDownloadTest, TheSftpPasswordIsStoredEncipheredAndNeverShown) {
  // The password holds a space and double quotes, which must survive storing and reading.
  const std::string password = "S3cret!pw \"quoted\"";
  const std::string secrets = Prog("CorvantaAdm.secrets");
  // DES keys alone are not enough: single DES is no protection for a
  // password kept in a database every user's program reads.
  MEMOWRIT(secrets, "[DES]\nDefaultKey=k3y-test\nSecondKeySeed=seed-999\n");
  EXPECT_FALSE(ELSETFTPPASSWORD("other"));  // never stored in clear, nor DES-wrapped
  EXPECT_EQ(SETTLOAD("Elavon FTP Pass", Value(""), true).Text(), "");
  // A [Settings] Key of 64 characters is what lets the password be stored at all.
  ADDTOFILE(secrets, "[Settings]\nKey=" + std::string(64, 'a') + "\n");

  ASSERT_TRUE(ELSETFTPPASSWORD(password));
  const std::string stored = SETTLOAD("Elavon FTP Pass", Value(""), true).Text();
  // The stored value starts with "gcm1:" and holds the password neither as text nor as hex.
  EXPECT_EQ(stored.rfind("gcm1:", 0), 0u);
  EXPECT_EQ(stored.find("S3cret"), std::string::npos);
  EXPECT_EQ(stored.find(BINTOHEX("S3cret")), std::string::npos);
  EXPECT_EQ(ELFTPPASSWORD(), password);
  std::string damaged = stored;
  // Switching the last character between '0' and '1' changes the value whatever it held, and
  // reading it must then give "" rather than damaged text.
  damaged.back() = damaged.back() == '0' ? '1' : '0';
  SETTSAVE("Elavon FTP Pass", Value(damaged));
  EXPECT_EQ(ELFTPPASSWORD(), "");
  // Another installation's key cannot read it.
  SETTSAVE("Elavon FTP Pass", Value(stored));
  // With a different 64-character key the value cannot be read; putting the first key back reads
  // it again.
  MEMOWRIT(secrets, "[Settings]\nKey=" + std::string(64, 'b') + "\n");
  EXPECT_EQ(ELFTPPASSWORD(), "");
  MEMOWRIT(secrets, "[Settings]\nKey=" + std::string(64, 'a') + "\n");
  EXPECT_EQ(ELFTPPASSWORD(), password);

  // Values of older versions are still read, so they can be stored again.
  SETTSAVE("Elavon FTP Pass", Value(BINTOHEX(DESWRAP("legacy-des").value_or(""))));
  EXPECT_EQ(ELFTPPASSWORD(), "legacy-des");
  SETTSAVE("Elavon FTP Pass", Value("legacy-plain"));
  EXPECT_EQ(ELFTPPASSWORD(), "legacy-plain");
  ASSERT_TRUE(ELSETFTPPASSWORD(password));

  // curl through a wrapper that writes down its command line.
  const std::string dir = MakeTempFolder("curl-argv");
  ASSERT_FALSE(dir.empty());
  // The wrapper writes curl's command line to the argv file before curl runs, so the test can
  // check the arguments.
  CURLSETPROGRAM(WriteCurlRecorder(dir + "/curl", dir + "/argv").string());
  ASSERT_TRUE(peer->Put("p.zip", MAKETESTZIP({{"F.C365_123456_20261213", DailyFile("1", 30)}})));
  // The recorded arguments must include --hostpubsha256 and never the password, and AllReports
  // checks the failure's task, mail and log texts for it too.
  EXPECT_EQ(ELLOADFROMFTP(), 1);      // the key logs in; the password rides along
  ELDOWNLOADLISTED("missing.zip\n");  // a failure, reported with its command

  const std::string argv = ReadFile(dir + "/argv");
  EXPECT_NE(argv.find("--hostpubsha256"), std::string::npos);
  EXPECT_EQ(argv.find("S3cret"), std::string::npos);
  const std::string reports = AllReports();
  EXPECT_NE(reports.find("Elavon File Load Failed"), std::string::npos);
  EXPECT_EQ(reports.find("S3cret"), std::string::npos);
  // The temporary folder holding the wrapper and its argv file is removed.
  fs::remove_all(dir);
}

}  // namespace

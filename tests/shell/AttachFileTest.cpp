// File attachments: bytes kept exactly, the size limits checked before the
// file is read, no row left by a refused save, names from data kept inside
// their folder, and the details dialog driven as the operator would.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "shell/AttachFile.h"
#include "shell/IniFile.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;

namespace {

// Every byte value, then pseudo-random bytes (NULs, CR LF, quotes,
// backslashes and invalid UTF-8 among them).
std::string BinaryBytes(size_t size, unsigned seed = 7) {
  std::string b;
  b.reserve(size);
  // The first 256 bytes hold every byte value once, so any size of 256 or more covers NUL, CR, LF
  // and every high byte.
  for (int i = 0; i < 256 && b.size() < size; ++i) b.push_back(static_cast<char>(i));
  // A fixed seed makes the tail the same on every run, so a failure can be repeated; seeds 7 and
  // 11 give different contents.
  std::mt19937 gen(seed);
  while (b.size() < size) b.push_back(static_cast<char>(gen() & 0xFF));
  return b;
}

class Attach : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Stored rows record this user as AddedBy.
    CUSER = "ADMIN001";
    dir = fs::path(CPROGRAMFOLDER) / "files";
    fs::create_directories(dir);
    // The opener stands in for launching a viewer: it records each path and reads the bytes at
    // once, while the temporary copy still exists.
    SETFILEOPENER([this](const std::string& path) {
      opened.push_back(path);
      openedBytes.push_back(MEMOREAD(path));
      return true;
    });
  }
  void TearDown() override {
    // Detached before the fixture goes, since the opener captures this fixture.
    SETFILEOPENER(nullptr);
    FILEOPENCLEANUP();
    CUSER.clear();
    DbFixture::TearDown();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string p = (dir / name).string();
    // Writes the exact bytes and returns the full path, which is what the file dialog's queued
    // answer must be.
    EXPECT_TRUE(MEMOWRIT(p, bytes));
    return p;
  }
  std::string Sized(const std::string& name, std::uintmax_t size) {
    std::string p = (dir / name).string();
    { std::ofstream(p, std::ios::binary); }
    fs::resize_file(p, size);
    return p;
  }
  long long Rows() { return db->Count("SELECT COUNT(*) FROM AttachFile"); }
  // Answers the details dialog from inside its loop.
  void AnswerDetails(const std::string& descrip, const std::string& note, bool ok,
                     std::string* shownName = nullptr) {
    // Runs when the next modal window opens, inside its loop. It captures by value, so shownName
    // must point to a string that outlives the dialog.
    KitWhenModal([=](QWidget* modal) {
      EXPECT_EQ(KitModalName(modal), AFINFOWINDOWNAME);
      kit::Window* w = KitFindWindow(AFINFOWINDOWNAME);
      if (!w) return;
      if (shownName) *shownName = w->Get("l_filename", "Value").Text();
      KitFill(AFINFOWINDOWNAME, "t_descrip", Value(descrip));
      KitFill(AFINFOWINDOWNAME, "e_notes", Value(note));
      KitClick(AFINFOWINDOWNAME, ok ? "b_ok" : "b_cancel");
      // Released only if the click left it open, so the dialog's loop always ends and ATTACHFILE
      // can return.
      if (w->IsActive()) w->Release();
    });
  }

  fs::path dir;
  std::vector<std::string> opened, openedBytes;
};

TEST_F(Attach, BinaryFileIsStoredReadBackOpenedAndSavedByteForByte) {
  const std::string bytes = BinaryBytes(300000);
  op->Answer(Write("scan.tif", bytes));
  std::string stored;
  // Codes are AF plus eight digits of the row id, so the first row gives AF00000001; the stored
  // name is the file name without its folder.
  const std::string code = QUICKATTACHFILE("Select a file to attach", "MER00001", &stored);
  ASSERT_EQ(code, "AF00000001");
  EXPECT_EQ(stored, "scan.tif");

  auto row = db->Rows("SELECT MerchID, FileName, AddedBy, DTAdded, LEFT(Data, 1) FROM AttachFile");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(*row[0][0], "MER00001");
  EXPECT_EQ(*row[0][1], "scan.tif");
  EXPECT_EQ(*row[0][2], "ADMIN001");
  EXPECT_EQ(*row[0][3], "2026-12-14 09:30:00");
  // A leading '@' marks the encoded form, and the rest of the column is base64 of the file.
  EXPECT_EQ(*row[0][4], "@");
  // What the table holds decodes to the file, as any other reader sees it.
  EXPECT_EQ(TDecode::Decode64(db->Scalar("SELECT SUBSTRING(Data, 2) FROM AttachFile")), bytes);

  // Load accepts the code, the bare number and a lower-case code for the same row.
  for (const std::string key : {"AF00000001", "1", "af00000001"}) {
    TAttachFile af;
    ASSERT_TRUE(af.Load(key)) << key;
    EXPECT_EQ(af.FileCode(), "AF00000001");
    EXPECT_TRUE(af.FileData() == bytes) << key;
  }

  // Opening writes a temporary copy under the stored name, checked here through the recording
  // opener.
  ASSERT_TRUE(AFOPENFILE(code));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "scan.tif");
  EXPECT_TRUE(openedBytes[0] == bytes);

  const std::string target = (dir / "out" / "copy.tif").string();
  fs::create_directories(dir / "out");
  op->Answer(target);
  ASSERT_TRUE(AFSAVEFILE("1"));
  EXPECT_TRUE(MEMOREAD(target) == bytes);
  // The chosen folder is the next default.
  EXPECT_EQ(SETTLOADINI("Program", "AttachSaveDir", Value("")).Text(), (dir / "out").string());
  EXPECT_EQ(SETTLOADINI("Program", "AttachReadDir", Value("")).Text(), dir.string());

  // An existing target is replaced only after the operator agrees.
  ASSERT_TRUE(MEMOWRIT(target, "older"));
  op->Answer(target);
  // The first answer picks the existing path and the second declines the replace box, so the save
  // fails and the old content stays.
  op->Answer("cancel");
  EXPECT_FALSE(AFSAVEFILE(code));
  EXPECT_TRUE(op->Saw("The selected filename already exists.\r\nReplace it with this file?"));
  EXPECT_EQ(MEMOREAD(target), "older");
  op->Answer(target);
  op->Answer("ok");
  EXPECT_TRUE(AFSAVEFILE(code));
  EXPECT_TRUE(MEMOREAD(target) == bytes);
}

TEST_F(Attach, QuickAttachTakesExactlyFiveMegabytes) {
  // A file of exactly the quick limit is accepted; one byte more is refused with a message,
  // leaving a single row.
  op->Answer(Sized("limit.bin", AFQUICKMAXBYTES));
  EXPECT_EQ(QUICKATTACHFILE(), "AF00000001");
  op->Answer(Sized("over.bin", AFQUICKMAXBYTES + 1));
  EXPECT_EQ(QUICKATTACHFILE(), "");
  EXPECT_TRUE(op->Saw("Max file size is 5 Mbytes"));
  EXPECT_EQ(Rows(), 1);
  TAttachFile af;
  ASSERT_TRUE(af.Load("AF00000001"));
  EXPECT_EQ(af.FileData(), std::string(AFQUICKMAXBYTES, '\0'));
}

TEST_F(Attach, AttachWithDetailsKeepsTenMegabytesExactly) {
  // Exactly AFMAXBYTES bytes, from a different seed, must survive the details path unchanged.
  const std::string bytes = BinaryBytes(AFMAXBYTES, 11);
  op->Answer(Write("contract.docx", bytes));
  std::string shown;
  // The dialog shows the chosen name after 'Filename: '; the description and note, line break
  // included, are stored as typed.
  AnswerDetails("Signed contract", "Line one\nLine two", true, &shown);
  ASSERT_TRUE(ATTACHFILE("MER00002"));
  EXPECT_EQ(shown, "Filename: contract.docx");
  EXPECT_TRUE(op->Saw("File has been saved"));
  TAttachFile af;
  ASSERT_TRUE(af.Load("1"));
  EXPECT_EQ(af.Descrip, "Signed contract");
  EXPECT_EQ(af.Note, "Line one\nLine two");
  EXPECT_EQ(af.MerchID, "MER00002");
  EXPECT_EQ(af.AddedBy, "ADMIN001");
  EXPECT_TRUE(af.FileData() == bytes);
}

TEST_F(Attach, OversizedFileIsRefusedBeforeAnyDialogOrRead) {
  op->Answer(Sized("huge.pdf", AFMAXBYTES + 1));
  // A watcher for the next modal window: the details dialog, should it come
  // up, or else the probe opened below, which hands the watcher back.
  std::string firstModal;
  // Releasing the named window ends its modal loop, so neither the details dialog nor the probe
  // blocks the test.
  KitWhenModal([&firstModal](QWidget* modal) {
    firstModal = KitModalName(modal);
    if (kit::Window* w = KitFindWindow(firstModal)) w->Release();
  });
  EXPECT_FALSE(ATTACHFILE());
  {
    // Opened only so the watcher fires even when the refused attach showed no dialog.
    kit::Window probe("Probe", "Probe", 100, 50);
    probe.Activate();
  }
  EXPECT_EQ(firstModal, "Probe") << "no details dialog for a file that is too large";
  EXPECT_TRUE(op->Saw("Max file size is 10 Mbytes"));
  EXPECT_EQ(Rows(), 0);

  // The reader itself never returns more than its limit.
  bool tooLarge = false;
  // With the limit one byte below the size, the reader returns nothing and sets tooLarge; with the
  // limit equal to the size, it returns every byte and clears the flag.
  EXPECT_FALSE(AFREADFILE((dir / "huge.pdf").string(), AFMAXBYTES, &tooLarge));
  EXPECT_TRUE(tooLarge);
  auto whole = AFREADFILE((dir / "huge.pdf").string(), AFMAXBYTES + 1, &tooLarge);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(whole->size(), static_cast<size_t>(AFMAXBYTES + 1));
}

TEST_F(Attach, RefusedSaveLeavesNoRow) {
  // The server refuses every new row, as it would a full disk or a lost table.
  db->Exec(
      "CREATE TRIGGER refuse_attach BEFORE INSERT ON AttachFile FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk full'");
  op->Answer(Write("form.pdf", BinaryBytes(5000)));
  // Quick attach reports failure with an empty code and a fixed message.
  EXPECT_EQ(QUICKATTACHFILE(), "");
  EXPECT_TRUE(op->Saw("Cannot save the file data"));

  op->Answer(Write("form2.pdf", BinaryBytes(5000)));
  AnswerDetails("Form", "", true);
  EXPECT_FALSE(ATTACHFILE());
  bool told = false;
  // The details path shows the server's reason after an 'Error attaching file' line; the check
  // accepts it in any of the shown boxes.
  for (const auto& s : op->shown)
    if (s.text.rfind("Error attaching file\r\n", 0) == 0 &&
        s.text.find("disk full") != std::string::npos)
      told = true;
  EXPECT_TRUE(told);
  EXPECT_FALSE(op->Saw("File has been saved"));
  EXPECT_EQ(Rows(), 0);

  // Cancelling the details stores nothing either.
  db->Exec("DROP TRIGGER refuse_attach");
  op->Answer(Write("form3.pdf", "abc"));
  AnswerDetails("x", "y", false);
  EXPECT_FALSE(ATTACHFILE());
  EXPECT_EQ(Rows(), 0);
}

TEST_F(Attach, StoredNames) {
  auto Repeat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  // Each case queues extension answers. An empty answer gives PDF, a leading dot is dropped, a
  // name ending in a bare dot takes the answer in place of that dot, and a path answer keeps only
  // its last part. Names over 60 characters are cut to 40 plus the extension with a message; 56
  // two-byte letters plus '.pdf' make 60 characters and are kept.
  struct Case {
    std::string path;
    std::vector<std::string> answers;
    std::string stored;
    std::string told;  // a message the operator must see, "" none
  } cases[] = {
      {"/x/report.pdf", {}, "report.pdf", ""},
      {"/x/50%.pdf", {}, "50%.pdf", ""},  // no doubled "%"
      {"/x/README", {"docx"}, "README.docx", ""},
      {"/x/README", {""}, "README.PDF", ""},
      {"/x/README", {".txt"}, "README.txt", ""},
      {"/x/archive.backup", {"zip"}, "archive.backup.zip", ""},
      {"/x/a.b", {}, "a.b", ""},
      {"/x/noext.", {"pdf"}, "noext.pdf", ""},
      {"/x/" + std::string(70, 'n') + ".pdf", {}, std::string(40, 'n') + ".pdf",
       "Filename has been shortened to\r\n" + std::string(40, 'n') + ".pdf"},
      {"/x/name", {"../../etc/passwd"}, "passwd", ""},
      // Lengths in characters: 56 accented letters and ".pdf" are 60 and stay.
      {"/x/" + Repeat("é", 56) + ".pdf", {}, Repeat("é", 56) + ".pdf", ""},
      {"/x/" + Repeat("é", 57) + ".pdf", {}, Repeat("é", 40) + ".pdf",
       "Filename has been shortened to\r\n" + Repeat("é", 40) + ".pdf"},
  };
  for (const auto& c : cases) {
    op->shown.clear();
    for (const auto& a : c.answers) op->Answer(a);
    EXPECT_EQ(AFFIXNAME(c.path), c.stored) << c.path;
    // Every queued answer must be used, and the clear keeps a leftover answer from reaching the
    // next case.
    EXPECT_TRUE(op->answers.empty()) << c.path << ": extension asked when it should not";
    op->answers.clear();
    if (!c.told.empty()) {
      EXPECT_TRUE(op->Saw(c.told)) << c.path;
    } else {
      // Cases with no expected message must not show the too-long box.
      for (const auto& box : op->shown) EXPECT_NE(box.title, "File name too long") << c.path;
    }
  }
}

TEST_F(Attach, NamesFromDataStayInTheirFolderAndRawRowsOpenUnchanged) {
  // Rows as another program or an older version wrote them: a hostile name
  // and the raw file without the "@".
  db->Exec(
      "INSERT INTO AttachFile (id, FileName, Data) VALUES "
      "(5, '../../../outside', X'00FF0D0A40275C'), (6, 'sub/dir/plain.txt', 'hello'), "
      "(7, '', '@aGk=')");
  ASSERT_TRUE(AFOPENFILE("AF00000005"));
  ASSERT_TRUE(AFOPENFILE("6"));
  ASSERT_TRUE(AFOPENFILE("7"));
  ASSERT_EQ(opened.size(), 3u);
  // Names lose any folder part; a name without a dot gets '.pdf', and an empty name becomes the
  // file code plus '.pdf'.
  EXPECT_EQ(fs::path(opened[0]).filename(), "outside.pdf") << "no dot: .pdf added";
  EXPECT_EQ(openedBytes[0], std::string("\x00\xFF\r\n@'\\", 7));
  EXPECT_EQ(fs::path(opened[1]).filename(), "plain.txt");
  EXPECT_EQ(openedBytes[1], "hello");
  EXPECT_EQ(fs::path(opened[2]).filename(), "AF00000007.pdf");
  EXPECT_EQ(openedBytes[2], "hi");
  for (const auto& p : opened) {
    // Each in a private folder of its own, straight under the temporary folder.
    fs::path parent = fs::path(p).parent_path();
    EXPECT_EQ(parent.filename().string().rfind("corvanta-", 0), 0u) << p;
    // Comparing canonical parents shows each file sits directly in its own folder, not above it
    // through '..'.
    EXPECT_EQ(fs::weakly_canonical(p).parent_path(), fs::weakly_canonical(parent)) << p;
  }
  // The hostile name left nothing at the path it points to outside the temporary folder.
  EXPECT_FALSE(fs::exists(fs::path(opened[0]).parent_path() / "../../../outside"));

  // Saved from a raw row: the same bytes; a re-save keeps them.
  TAttachFile raw;
  ASSERT_TRUE(raw.Load("5"));
  EXPECT_EQ(raw.FileData(), std::string("\x00\xFF\r\n@'\\", 7));
  raw.Descrip = "renamed";
  // A raw row re-saved after an edit keeps its bytes, whatever form Save writes them in.
  ASSERT_TRUE(raw.Save());
  TAttachFile again;
  ASSERT_TRUE(again.Load("5"));
  EXPECT_EQ(again.FileData(), std::string("\x00\xFF\r\n@'\\", 7));
  EXPECT_EQ(again.Descrip, "renamed");
}

TEST_F(Attach, FileCodesAndMissingAttachments) {
  struct Case {
    std::string code;
    long long id;
  } cases[] = {{"AF00000042", 42}, {"af00000042", 42}, {"42", 42},  {" AF00000042 ", 42},
               {"AFX", 0},         {"", 0},           {"AF", 0},    {"AF-1", 0},
               {"1e5", 0},         {"AF99999999999999999999", 0}};
  // Parsing trims spaces and ignores the case of the prefix, and a bare number is taken as the id.
  // Anything else gives 0: a bare or malformed prefix, an empty code, a negative, exponent
  // notation, or a number too large.
  for (const auto& c : cases) EXPECT_EQ(AFCODETOID(c.code), Decimal(c.id)) << c.code;

  EXPECT_FALSE(AFOPENFILE("AF00000042"));
  EXPECT_FALSE(AFSAVEFILE("42"));
  // Each missing attachment shows one box titled after its action, and nothing is opened.
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].title, "Open attached file");
  EXPECT_EQ(op->shown[0].text, "Attachment not found");
  EXPECT_EQ(op->shown[1].title, "Save attached file");
  EXPECT_EQ(op->shown[1].text, "Attachment not found");
  EXPECT_TRUE(opened.empty());
}

}  // namespace

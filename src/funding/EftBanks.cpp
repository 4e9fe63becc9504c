/*
 * Builds fixed-width payment files for BMO, RBC, TD and Scotiabank, a NACHA file for U.S. Bank,
 * and BMO's saved item list and its menu-driven preparation. Each layout has a text builder
 * (BMOFILETEXT, RbcText, TdText, ScotiaText, NachaText) that appends EftRecord records to an
 * EftText and counts credits and debits as it goes; it stops at the first record that fails,
 * leaving the message in out.error. The BILLMAKE and BILLSAVE entry points read the bank's
 * settings and return an unconfigured, empty result when the identifying setting is blank. They
 * then check the file number and pick the path. For RBC, TD, Scotiabank and U.S. Bank they pass a
 * writer through WriteAsMade, so the text goes to disk as it is built and the file is committed
 * only when the text is complete. BMO instead saves a list that BILLPREPAREBMO later turns into
 * upload files, split at BMOPARTLIMIT and numbered by a sequence the operator confirms.
 */
#include "funding/EftBanks.h"

#include <filesystem>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataUtils.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "shell/SettingsKnown.h"

namespace fs = std::filesystem;

namespace {

// Reads a setting with a text default. A value that is not text is converted with XTOC, so callers
// always get a string.
std::string Setting(const std::string& name, const std::string& def = "") {
  const Value v = SETTLOAD(name, Value(def));
  return v.IsText() ? v.Text() : XTOC(v);
}

// Trimmed and upper-cased. The entry points treat an empty result as "this bank is not set up".
std::string Upper(const std::string& name) {
  return UpperAscii(ALLTRIM(Setting(name)));
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// Trims, then left-pads with zeros; a value already at or over the width is returned whole, not
// cut. E.g. "123" at width 5 gives "00123".
std::string PadLeft0(const std::string& s, size_t width) {
  const std::string t = ALLTRIM(s);
  return t.size() >= width ? t : std::string(width - t.size(), '0') + t;
}

constexpr const char* kWriteFailed = "The file could not be written";

// Adds a finished record and its line end, and with a file writes the text
// out once it holds a chunk; false (with the error) when the record does not
// come out at its length or cannot be written.
bool Put(EftText& out, const EftRecord& rec, size_t length, std::string_view end,
         EftFileWriter* file = nullptr) {
  // A record that fails Finish leaves its error in out.error and is not added, so the caller
  // returns with only the text built so far.
  if (!rec.Finish(length, out.error)) return false;
  // Records constructed on out.text report External and are already in place; only records built
  // on their own are copied in.
  if (!rec.External()) out.text += rec.Str();
  out.text += end;
  // With no file (the FILETEXT variants) nothing is written here and the whole file stays in
  // out.text.
  if (file && !file->WriteFull(out.text)) {
    out.error = kWriteFailed;
    return false;
  }
  return true;
}

// The text left over written to the file (an empty text when it was).
void Drain(EftText& out, EftFileWriter* file) {
  // Runs only when the build succeeded, so a failed text is never flushed. WriteAsMade then
  // returns before Commit.
  if (file && out.Ok() && !out.text.empty() && !file->Write(out.text)) out.error = kWriteFailed;
}

// A file written as its text is made: `build(file)` makes the text through
// the file; the file is put in place only when the text is whole.
template <typename Build>
EftFileResult WriteAsMade(const std::string& path, Build build) {
  EftFileWriter file(path);
  EftText text = build(&file);
  Drain(text, &file);
  // Counts, totals and the error come from the finished text through EFTRESULTCOUNTS.
  EftFileResult r = EFTRESULTCOUNTS(text);
  if (r.error == kWriteFailed) r.error = "The file " + path + " could not be written";
  if (!r.error.empty()) return r;
  // Commit is reached only when there is no error, so a partly built text is never put in place
  // under the path.
  if (!file.Commit()) {
    r.error = "The file " + path + " could not be written";
    return r;
  }
  // written and path are set only after Commit succeeds, so a result with written true always
  // names a committed file.
  r.written = true;
  r.path = path;
  return r;
}

// Room for the text: the whole file, or a chunk and a record with a file.
void Reserve(EftText& out, EftFileWriter* file, size_t whole, size_t record) {
  // With a file, the text only has to hold one chunk plus the record that crosses it. For 10,000
  // TD items the whole file would be 10,002 × 82 bytes, but with a file the reservation is capped
  // at kChunk + 82.
  out.text.reserve(file ? std::min(whole, EftFileWriter::kChunk + record) : whole);
}

// Adds the item's cents to the credit or the debit side. Trailers and result counts read these
// totals, so each builder calls it once per record, after Put succeeded.
void Count(EftText& out, const EftItem& item) {
  const int64_t cents = EFTCENTS(item.amount);
  if (item.isCredit) {
    ++out.creditCount;
    out.creditCents += cents;
  } else {
    ++out.debitCount;
    out.debitCents += cents;
  }
}

// Compares each item with the first. Callers check for an empty list before calling, since front()
// is read.
bool OneDirection(EftItemRefs items) {
  for (const EftItem& item : items) {
    if (item.isCredit != items.front().isCredit) return false;
  }
  return true;
}

// Builds the path under EFTFOLDER(folderSub). When the folder cannot be had, it sets the error and
// returns "", which every caller treats as failure.
std::string FileName(const std::string& folderSub, const std::string& name, EftFileResult& r) {
  const std::string folder = EFTFOLDER(folderSub);
  if (folder.empty()) r.error = "The folder EFTFiles/" + folderSub + " could not be made";
  return folder.empty() ? "" : folder + name;
}

// False (with the error) for a list a one-direction file cannot hold.
bool OneDirectionFile(EftItemRefs items, const char* mixedError, EftText& out) {
  if (items.empty()) {
    out.error = "No items";
    return false;
  }
  // Used by RBC and TD, whose header states one direction for the whole file.
  if (!OneDirection(items)) {
    out.error = mixedError;
    return false;
  }
  return true;
}

// The message names the number as given, so the operator sees what was rejected.
bool ValidFileNum(const std::string& fileNum, EftFileResult& r) {
  if (EFTVALIDFILENUM(fileNum)) return true;
  r.error = "Invalid EFT file number " + fileNum;
  return false;
}

// Returns the folder of a chosen path with a trailing slash, so WRITEBMOFILE can store it and
// later put a file name after it; returns "" when the path has no folder.
std::string FolderOf(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() + "/" : std::string();
}

}  // namespace

// ---- Bank of Montreal ----

EftText BMOFILETEXT(const BmoBank& bank, const std::string& sequence,
                    const std::string& description, const std::vector<EftItem>& items,
                    const Date& today) {
  EftText out;
  // Room for the items plus six fixed records (the header, up to two batch headers, two batch
  // trailers and the Z record), at 80 characters plus CR each, with one spare.
  out.text.reserve((items.size() + 7) * 81);
  // BMO records end in a lone CR; every other layout here ends its lines with CR LF.
  const std::string_view cr = "\r";
  EftRecord head;
  head.Raw("A")
      .Whole(bank.originator, 10, "Originator id")
      .Digits(sequence, 4, "Sequence")
      .Raw(EFTDATE0YYDDD(today))
      .Raw("00120")
      .Blanks(54);
  if (!Put(out, head, 80, cr)) return out;
  // Credits are written as one batch, then debits. Each pass rescans the whole list and keeps the
  // given order within its batch. A direction with no items gets no batch header or trailer.
  for (const bool credit : {true, false}) {
    std::vector<const EftItem*> batch;
    for (const EftItem& item : items) {
      if (item.isCredit == credit) batch.push_back(&item);
    }
    if (batch.empty()) continue;
    // The batch's payment date: the day its money moves.
    EftRecord bh;
    // Only the batch's first item supplies this date; the dates of later items in the batch are
    // not read.
    bh.Raw(credit ? "XC450" : "XD700")
        .Raw(EFTDATE0YYDDD(batch.front()->valueDate))
        .Text(bank.shortName, 15)
        .Text(bank.shortName + " " + description, 30)
        .Raw("0001")
        .Digits(PadLeft0(bank.transit, 5), 5, "BMO transit")
        .Whole(ALLTRIM(bank.account), 12, "BMO account")
        .Blanks(3);
    if (!Put(out, bh, 80, cr)) return out;
    int64_t total = 0;
    for (const EftItem* item : batch) {
      const EftAccount& acct = EFTACCT(*item);
      const int64_t cents = EFTCENTS(item->amount);
      EftRecord d(out.text);
      d.Raw(credit ? "C" : "D")
          .Number(cents, 10, "Amount")
          .PaddedDigits(acct.institution, 4, "Institution")
          .PaddedDigits(acct.transit, 5, "Transit")
          .Account(acct.account, 12)
          .Text((item->name ? std::string_view(*item->name) : std::string_view()), 29)
          .Text(item->reference, 19);
      if (!Put(out, d, 80, cr)) {
        // The item's reference is put in front of the record's error so the operator can find the
        // bad item.
        out.error = item->reference + ": " + out.error;
        return out;
      }
      // total covers this batch only, while the Z record uses out's totals across both batches.
      // With three credits of 10.00 and one debit of 5.00, YC carries 3 and 3000, YD carries 1 and
      // 500, and Z carries 500/1 and 3000/3.
      total += cents;
      Count(out, *item);
    }
    EftRecord bt;
    bt.Raw(credit ? "YC" : "YD")
        .Number(int64_t(batch.size()), 8, "Batch count")
        .Number(total, 14, "Batch total")
        .Blanks(56);
    if (!Put(out, bt, 80, cr)) return out;
  }
  EftRecord z;
  z.Raw("Z")
      .Number(out.debitCents, 14, "Debit total")
      .Number(out.debitCount, 5, "Debit count")
      .Number(out.creditCents, 14, "Credit total")
      .Number(out.creditCount, 5, "Credit count")
      .Blanks(41);
  // The result of the last Put is not checked here; a failure still stays in out.error for the
  // caller's Ok().
  Put(out, z, 80, cr);
  return out;
}

EftText BILLMAKEBMO(const std::string& sequence, const std::string& description,
                    const std::vector<EftItem>& items) {
  // The originator is trimmed and upper-cased and the transit defaults to "00000". Sequence and
  // description come from the caller.
  const BmoBank bank{Upper("BMO OrigID"), Setting("BMO ShortName"), Setting("BMO Transit", "00000"),
                     Setting("BMO Account")};
  return BMOFILETEXT(bank, sequence, description, items, Today());
}

// Splits into consecutive parts by a running net: debits add their cents and credits subtract
// them. With a limit of 1000.00, debits of 600, 300 and 200 run 600, 900, 1100; the third passes
// the cap and closes the part, and the next item starts again from zero. A last part under the
// limit is still kept.
std::vector<std::vector<EftItem>> BMOSPLIT(const std::vector<EftItem>& items,
                                           const Decimal& limit) {
  std::vector<std::vector<EftItem>> parts;
  std::vector<EftItem> part;
  int64_t running = 0;
  const int64_t cap = EFTCENTS(limit);
  for (const EftItem& item : items) {
    part.push_back(item);
    running += item.isCredit ? -EFTCENTS(item.amount) : EFTCENTS(item.amount);
    // The item that takes the part past the limit is its last.
    if (running > cap) {
      parts.push_back(std::move(part));
      part.clear();
      running = 0;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

EftFileResult BILLSAVEBMO(const std::string& fileNum, const std::string& description,
                          const std::vector<EftItem>& items) {
  return BILLSAVEBMO(fileNum, description, EftItemRefs(items));
}

EftFileResult BILLSAVEBMO(const std::string& fileNum, const std::string& description,
                          EftItemRefs items) {
  EftFileResult r;
  // With no items or no BMO OrigID the result comes back unconfigured (configured false, no
  // error), so callers can tell "not set up" from a failure.
  if (items.empty() || Upper("BMO OrigID").empty()) return r;
  r.configured = true;
  if (!ValidFileNum(fileNum, r)) return r;
  // net is debits minus credits. Debits of 150.00 and a credit of 50.00 give 100.00 in the list
  // head.
  int64_t net = 0;
  EftText counts;
  for (const EftItem& item : items) {
    net += item.isCredit ? -EFTCENTS(item.amount) : EFTCENTS(item.amount);
    Count(counts, item);
  }
  // The name depends only on the file number, so saving under the same number again uses the same
  // path.
  const std::string path = FileName("BMO", "BMO_PARTIAL_" + fileNum + ".dat", r);
  if (path.empty()) return r;
  std::string why;
  const auto head = EFTLISTHEAD(fileNum, description, items.size(), EFTDOLLARS(net), &why);
  if (!head) {
    r.error = "BMO item list: " + why;
    return r;
  }
  // Written as it is made, a chunk at a time.
  EftFileWriter file(path);
  std::string text;
  // Allows about 110 bytes per item plus the head, capped at a chunk plus 4096.
  text.reserve(std::min(items.size() * 110 + 64, EftFileWriter::kChunk + 4096));
  text = *head;
  // Stops at the first failing step (the list, the last write or the commit) and reports the path;
  // in that case nothing is marked written.
  if (!EFTWRITEITEMLIST(file, text, items) || !file.Write(text) || !file.Commit()) {
    r.error = "The file " + path + " could not be written";
    return r;
  }
  r.written = true;
  r.path = path;
  // Counts and totals come from the loop above, not from the written text.
  r.creditCount = counts.creditCount;
  r.debitCount = counts.debitCount;
  r.creditTotal = EFTDOLLARS(counts.creditCents);
  r.debitTotal = EFTDOLLARS(counts.debitCents);
  return r;
}

// Writes one BMO upload file under a sequence number kept per originator id and confirmed by the
// operator. Every failure or cancel after the number is taken hands it back through EFTSEQRELEASE
// with the previous value, so an abandoned file does not use up a number.
bool WRITEBMOFILE(const std::string& baseName, const std::vector<EftItem>& items,
                  const std::string& description, int part, std::string* number) {
  const std::string title = "Prepare BMO File";
  const std::string seqName = "BMO SeqNum " + Upper("BMO OrigID");
  std::string previous;
  // "0001" is the first value offered; previous receives the counter's earlier value for any
  // release below.
  auto seq = EFTASKFILENUM("BMO File Num", seqName, true, "0001", &previous);
  if (!seq) return false;
  const EftText text = BILLMAKEBMO(*seq, description, items);
  if (!text.Ok()) {
    EFTSEQRELEASE(seqName, std::stoi(*seq), true, previous);
    OPERATOR().Message(MsgKind::Stop, title, "The BMO file cannot be made: " + text.error);
    return false;
  }
  const std::string folder =
      SETTLOADINI("Program", "BMOUploadFolder", Value(EFTFOLDER("BMO"))).Text();
  // With sequence 0042 and part 2 the name is "BMO_0042_<database>_Part_2_<base>.eft". Part 0, a
  // file that was not split, has no Part segment.
  const std::string proposed = "BMO_" + *seq + "_" + EFTSAFENAME(CDATABASE) + "_" +
                               (part > 0 ? "Part_" + std::to_string(part) + "_" : "") +
                               EFTSAFENAME(baseName) + ".eft";
  auto path = OPERATOR().PickFile("Save BMO EFT Upload File", folder + proposed,
                                  "EFT Uplaod File (*.eft)", true);
  if (!path || path->empty()) {
    EFTSEQRELEASE(seqName, std::stoi(*seq), true, previous);
    return false;
  }
  if (!EFTWRITEFILE(*path, text.text)) {
    EFTSEQRELEASE(seqName, std::stoi(*seq), true, previous);
    OPERATOR().Message(MsgKind::Stop, title, "The file " + *path + " could not be written");
    return false;
  }
  // The folder is remembered only after a successful write and is offered the next time.
  SETTSAVEINI("Program", "BMOUploadFolder", Value(FolderOf(*path)));
  if (number) *number = *seq;
  return true;
}

// Menu tool that turns a saved BMO .dat list into upload files. It confirms the count and total
// with the operator, asks through EFTPREPAREDASK when the same items were prepared before, writes
// the files, and notes their sequence numbers against the items' key.
void BILLPREPAREBMO() {
  const std::string title = "Prepare BMO File";
  if (Upper("BMO OrigID").empty()) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Not configured for BMO Files\r\nEnter the BMO Originator ID in " +
                           SETTWINDOW("BMO OrigID") + ".");
    return;
  }
  auto file = OPERATOR().PickFile("Select BMO EFT File to Prepare for Upload", EFTFOLDER("BMO"),
                                  "EFT Data File (*.dat)", false);
  if (!file || file->empty()) return;
  const std::string text = MEMOREAD(*file);
  const std::optional<EftItemList> list = EFTREADITEMLIST(text, false);
  if (!list) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Not a BMO item list: " + fs::path(*file).filename().string());
    return;
  }
  const std::vector<EftItem>& items = list->items;
  const std::string base = "EFT_" + list->fileNum;
  const std::string& description = list->description;
  const std::string count = STRT(Decimal(int64_t(items.size())));
  const Decimal& total = list->total;
  if (!OPERATOR().OkCancel(title, "Prepare to Upload this BMO file?\r\n\r\n" + base + " - " +
                                      count + " charges total $" + total.ToFixed(2))) {
    return;
  }
  // The key identifies this set of items for both the earlier-preparation check and the note
  // written at the end.
  const std::string key = EFTITEMSKEY(items);
  if (!EFTPREPAREDASK("BMO", key, title)) return;
  std::string written, number;
  // Under BMOPARTLIMIT the list becomes one file, part 0. Otherwise BMOSPLIT with its default
  // limit cuts it into parts numbered from 1.
  if (total < BMOPARTLIMIT) {
    if (WRITEBMOFILE(base, items, description, 0, &number)) written = number;
  } else {
    const auto parts = BMOSPLIT(items);
    for (size_t i = 0; i < parts.size(); ++i) {
      // A part that fails or is cancelled is skipped and later parts are still offered. Only the
      // numbers of written files are recorded, joined by commas, e.g. "0042,0043".
      if (!WRITEBMOFILE(base, parts[i], description, int(i + 1), &number)) continue;
      written += (written.empty() ? "" : ",") + number;
    }
  }
  // Nothing is noted when no file was written.
  if (!written.empty()) EFTPREPAREDNOTE("BMO", key, written);
}

// ---- Royal Bank ----

namespace {

EftText RbcText(const RbcBank& bank, const std::string& fileNum, EftItemRefs items,
                const Date& today, EftFileWriter* file) {
  EftText out;
  if (!OneDirectionFile(items, "RBC does not support mixed CR/DB files", out)) return out;
  const bool credit = items.front().isCredit;
  // 154 bytes per 152-character record plus CR LF, and 25 for the leading line.
  Reserve(out, file, (items.size() + 3) * 154 + 25, 154);
  // A fixed 23-character line plus CR LF comes before the header. It is not a 152-character record
  // and does not go through EftRecord.
  out.text = "$$AA01STD0152[PROD[NL$$\r\n";
  EftRecord head;
  head.Raw("000001")
      .Raw("A")
      .Raw("HDR")
      .Whole(bank.client, 10, "Client number")
      .Text(bank.shortName, 30)
      .Digits(fileNum, 4, "File number")
      .Raw(EFTDATEYYYYDDD(today))
      .Raw("CAD1")
      .Blanks(87);
  if (!Put(out, head, 152, "\r\n")) return out;
  // The header is record 1, so details start at 2. With three items the details are 2, 3 and 4 and
  // the trailer is 5.
  int64_t recNo = 1;
  for (const EftItem& item : items) {
    const EftAccount& acct = EFTACCT(item);
    EftRecord d(out.text);
    d.Number(++recNo, 6, "Record number")
        .Raw(credit ? "C450" : "D700")
        .Whole(bank.client, 10, "Client number")
        .Blanks(1)
        .Text(item.reference, 19)
        .Raw("01")
        .PaddedDigits(acct.institution, 4, "Institution")
        .PaddedDigits(acct.transit, 5, "Transit")
        .Account(acct.account, 18)
        .Blanks(1)
        .Number(EFTCENTS(item.amount), 10, "Amount")
        .Blanks(6)
        .Raw(EFTDATEYYYYDDD(item.valueDate))
        .Text((item.name ? std::string_view(*item.name) : std::string_view()), 30)
        .Raw("E ")
        .Text(bank.shortName, 15)
        .Raw("CAD CAN    N");
    if (!Put(out, d, 152, "\r\n", file)) {
      // A disk failure keeps its bare text so WriteAsMade can name the path; only record errors
      // get the item's reference.
      if (out.error == kWriteFailed) return out;
      out.error = item.reference + ": " + out.error;
      return out;
    }
    Count(out, item);
  }
  // The list has one direction (checked above), so only that side's count and total are used.
  const int count = credit ? out.creditCount : out.debitCount;
  const int64_t total = credit ? out.creditCents : out.debitCents;
  EftRecord z;
  z.Number(++recNo, 6, "Record number").Raw("Z").Raw("TRL").Whole(bank.client, 10, "Client number");
  // Both trailers have the same width. Credits put count and total before 20 blanks; debits put
  // the 20 blanks first.
  if (credit) {
    z.Number(count, 6, "Count").Number(total, 14, "Total").Blanks(20);
  } else {
    z.Blanks(20).Number(count, 6, "Count").Number(total, 14, "Total");
  }
  z.Raw("  000000").Blanks(84);
  Put(out, z, 152, "\r\n", file);
  return out;
}

}  // namespace

EftText RBCFILETEXT(const RbcBank& bank, const std::string& fileNum,
                    const std::vector<EftItem>& items, const Date& today) {
  // Builds the whole text in memory, with no file and no numbering.
  return RbcText(bank, fileNum, items, today, nullptr);
}

namespace {

// The number kept for one file of a run ("" when none is kept yet).
std::string KeptNumber(const std::string& name) {
  // Reads the stored value by name, strips the tildes OwnNumber stores around it, and accepts only
  // four digits. "~0137~" gives "0137"; anything else counts as no number kept.
  const Value v = SQLGETVALUE("SELECT VarValue FROM Settings WHERE VarName=%1", Value(""), name);
  std::string n = v.IsText() ? ALLTRIM(v.Text()) : "";
  while (!n.empty() && n.front() == '~') n.erase(0, 1);
  while (!n.empty() && n.back() == '~') n.pop_back();
  return n.size() == 4 && ISALLDIGITS(n) ? n : "";
}

// The file number of a bank that takes both directions in one run: each file
// gets a number of its own, drawn atomically from the bank's counter once per
// run (EFT file number and description) and direction, and kept. A run whose
// files are written again (a payout restarted after it stopped while writing
// them) thus replaces each file under its name and number, instead of adding
// a second file, under a new number, that the bank would pay again.
std::string OwnNumber(const std::string& counter, const std::string& run, EftFileResult& r) {
  // The run key is cut to 100 characters, e.g. "RBC_EFT_FileNum 1234 CR <description>".
  const std::string name = UTF8LEFT(counter + " " + run, 100);
  // A number already kept for this run is reused without drawing from the counter.
  if (std::string kept = KeptNumber(name); !kept.empty()) return kept;
  const std::string n = NEXTUNIQUE(counter, 4);
  if (n.empty()) {
    r.error = "No file number could be drawn from " + counter;
    return n;
  }
  // Another workstation writing the same run's file first keeps its number.
  OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT IGNORE INTO Settings (VarName, VarValue, LastUpdate) VALUES (%1, %2, %3)", name,
      "~" + n + "~", DTTOSQL(DTNOW())));
  // The value is read back rather than n returned, because the insert may have been ignored in
  // favour of a row that was already there.
  std::string kept = KeptNumber(name);
  if (kept.empty()) r.error = "The file number drawn from " + counter + " could not be kept";
  return kept;
}

// The number and path of a file of a bank that writes one direction a file
// ("<bank>_<fileNum>_CR.eft"); a mixed run numbers each file on its own and
// adds that number to the name. False (with the error) when either fails.
bool NumberAndPath(const std::string& bank, const std::string& folderSub,
                   const std::string& fileNum, const std::string& description, bool credit,
                   bool mixed, std::string& number, std::string& path, EftFileResult& r) {
  // Without mixed, the run's file number itself, formatted by STZ to four places, goes in the
  // header.
  number = STZ(Decimal::FromText(fileNum), 4);
  std::string name = bank + "_" + fileNum + (credit ? "_CR" : "_DB");
  // In a mixed run each direction draws its own number, which also goes into the name, e.g.
  // RBC_1234_CR_<n>.eft and RBC_1234_DB_<m>.eft.
  if (mixed) {
    number = OwnNumber(bank + "_EFT_FileNum",
                       fileNum + (credit ? " CR " : " DB ") + EFTSAFENAME(description), r);
    if (number.empty()) return false;
    name += "_" + number;
  }
  path = FileName(folderSub, name + ".eft", r);
  return !path.empty();
}

}  // namespace

EftFileResult BILLMAKERBC(const std::string& fileNum, const std::string& description,
                          const std::vector<EftItem>& items, bool mixed) {
  return BILLMAKERBC(fileNum, description, EftItemRefs(items), mixed);
}

EftFileResult BILLMAKERBC(const std::string& fileNum, const std::string& description,
                          EftItemRefs items, bool mixed) {
  EftFileResult r;
  if (items.empty()) return r;
  const bool credit = items.front().isCredit;
  // Credits and debits use separate client ids; when the id for the first item's direction is
  // blank, the result is unconfigured.
  std::string client = Upper(credit ? "RBCCreditID" : "RBCDebitID");
  if (client.empty()) return r;
  r.configured = true;
  // A mixed list is refused with a message to the operator as well as the error, before any file
  // number is drawn.
  if (!OneDirection(items)) {
    OPERATOR().Message(MsgKind::Stop, "Create RBC EFT File",
                       "RBC does not support mixed CR/DB files");
    r.error = "RBC does not support mixed CR/DB files";
    return r;
  }
  if (client.size() > 10) {
    r.error = "RBC client number is longer than 10 characters";
    return r;
  }
  // Shorter ids are padded on the right with zeros: "12345" becomes "1234500000".
  client.append(10 - client.size(), '0');
  if (!ValidFileNum(fileNum, r)) return r;
  std::string number, path;
  if (!NumberAndPath("RBC", "RBC", fileNum, description, credit, mixed, number, path, r)) return r;
  const RbcBank bank{client, Setting("RBCShortName")};
  // The builder gets number (given or drawn), which may differ from fileNum in a mixed run.
  return WriteAsMade(path, [&](EftFileWriter* file) {
    return RbcText(bank, number, items, Today(), file);
  });
}

// ---- TD ----

namespace {

EftText TdText(const TdBank& bank, const std::string& fileNum, EftItemRefs items,
               const Date& today, EftFileWriter* file) {
  EftText out;
  if (!OneDirectionFile(items, "Credits and debits in one TD file", out)) return out;
  const bool credit = items.front().isCredit;
  // 80-character records plus CR LF: the header, one record per item and the trailer.
  Reserve(out, file, (items.size() + 2) * 82, 82);
  EftRecord head;
  head.Raw("H")
      .Whole(bank.originator, 10, "Originator id")
      .Raw(credit ? "C" : "D")
      .Raw("700")
      .Raw(EFTDATEDDMMYY(today))
      .Text(bank.shortName, 15)
      .Text(ALLTRIM(bank.instTransit), 9)
      .Whole(ALLTRIM(bank.account), 12, "Bank Account")
      .Digits(fileNum, 4, "File number")
      .Blanks(19);
  if (!Put(out, head, 80, "\r\n")) return out;
  for (const EftItem& item : items) {
    const EftAccount& acct = EFTACCT(item);
    EftRecord d(out.text);
    d.Raw("D")
        .Text(item.name ? std::string_view(*item.name) : std::string_view(), 23)
        .Raw(EFTDATEDDMMYY(item.valueDate))
        .Text(item.reference, 19)
        .PaddedDigits(acct.institution, 4, "Institution")
        .PaddedDigits(acct.transit, 5, "Transit")
        .Account(acct.account, 12)
        .Number(EFTCENTS(item.amount), 10, "Amount");
    if (!Put(out, d, 80, "\r\n", file)) {
      if (out.error == kWriteFailed) return out;
      out.error = item.reference + ": " + out.error;
      return out;
    }
    Count(out, item);
  }
  EftRecord t;
  t.Raw("T")
      .Number(credit ? out.creditCount : out.debitCount, 8, "Count")
      .Number(credit ? out.creditCents : out.debitCents, 14, "Total")
      .Blanks(57);
  Put(out, t, 80, "\r\n", file);
  return out;
}

}  // namespace

EftText TDFILETEXT(const TdBank& bank, const std::string& fileNum,
                   const std::vector<EftItem>& items, const Date& today) {
  return TdText(bank, fileNum, items, today, nullptr);
}

EftFileResult BILLMAKETD(const std::string& fileNum, const std::string& description,
                         const std::vector<EftItem>& items, bool mixed) {
  return BILLMAKETD(fileNum, description, EftItemRefs(items), mixed);
}

EftFileResult BILLMAKETD(const std::string& fileNum, const std::string& description,
                         EftItemRefs items, bool mixed) {
  EftFileResult r;
  if (items.empty()) return r;
  // One originator id serves both directions, unlike RBC's separate client ids.
  const std::string orig = Upper("EFT OrigID");
  if (orig.empty()) return r;
  r.configured = true;
  if (!ValidFileNum(fileNum, r)) return r;
  const bool credit = items.front().isCredit;
  std::string number, path;
  if (!NumberAndPath("TD", "TDBank", fileNum, description, credit, mixed, number, path, r))
    return r;
  // Institution and transit are trimmed separately and joined into one field; each defaults to
  // "00000".
  const TdBank bank{
      orig, Setting("EFT Short Name"),
      ALLTRIM(Setting("Bank Inst", "00000")) + ALLTRIM(Setting("Bank Transit", "00000")),
      Setting("Bank Account")};
  return WriteAsMade(path, [&](EftFileWriter* file) {
    return TdText(bank, number, items, Today(), file);
  });
}

// ---- Scotiabank ----

namespace {

EftText ScotiaText(const ScotiaBank& bank, const std::string& fileNum,
                   const std::string& description, EftItemRefs items, const Date& today,
                   EftFileWriter* file) {
  EftText out;
  if (items.empty()) {
    out.error = "No items";
    return out;
  }
  // 105-character records plus CR LF. One file can hold both directions, because each detail
  // carries its own C450 or D700 and the Z record totals both sides.
  Reserve(out, file, (items.size() + 3) * 107, 107);
  EftRecord head;
  head.Raw("A000000001")
      .Whole(bank.custNum, 10, "Customer number")
      .Digits(fileNum, 4, "File number")
      .Raw(EFTDATE0YYDDD(today))
      .Raw("00220D")
      .Blanks(69);
  // The header and the Y record are put without the file, so they stay in the text until the first
  // detail record writes it out.
  if (!Put(out, head, 105, "\r\n")) return out;
  EftRecord y;
  y.Raw("Y")
      .Text(bank.shortName, 15)
      .Text(bank.shortName + " " + description, 30)
      .Raw("002")
      .Digits(PadLeft0(bank.transit, 5), 5, "Scotia transit")
      .Whole(ALLTRIM(bank.account), 12, "Scotia account")
      .Blanks(39);
  if (!Put(out, y, 105, "\r\n")) return out;
  // Credit and debit records share one column layout: the institution's
  // three digits at 21-23 right after the due date, the transit at 24-28,
  // the account at 29-40, and the one blank of filler at 105, as in the
  // credit record and as every other record of this file puts its filler
  // last. (The debit record was once written with the blank at 21, which
  // moved every later field of a debit one column to the right.)
  for (const EftItem& item : items) {
    const EftAccount& acct = EFTACCT(item);
    // EFTINST4 gives the institution as four characters, of which only the last three are written.
    const std::string inst4 = EFTINST4(acct);
    EftRecord d(out.text);
    d.Raw(item.isCredit ? "C450" : "D700")
        .Number(EFTCENTS(item.amount), 10, "Amount")
        .Raw(EFTDATE0YYDDD(item.valueDate))
        .Digits(std::string_view(inst4).substr(1), 3, "Institution")
        .PaddedDigits(acct.transit, 5, "Transit")
        .Account(acct.account, 12)
        .Text((item.name ? std::string_view(*item.name) : std::string_view()), 30)
        .Text(item.reference, 19)
        .Text(item.reference, 15)
        .Blanks(1);
    // Only an institution of four characters starting with '0' fits the three-digit field. E.g.
    // "0002" writes "002", while "1234" stops the file with the item's reference.
    if (inst4.size() != 4 || inst4[0] != '0') {
      out.error = item.reference + ": institution of more than three digits";
      return out;
    }
    if (!Put(out, d, 105, "\r\n", file)) {
      if (out.error == kWriteFailed) return out;
      out.error = item.reference + ": " + out.error;
      return out;
    }
    Count(out, item);
  }
  EftRecord z;
  z.Raw("Z")
      .Blanks(9)
      .Whole(bank.custNum, 10, "Customer number")
      .Digits(fileNum, 4, "File number")
      .Number(out.debitCents, 14, "Debit total")
      .Number(out.debitCount, 8, "Debit count")
      .Number(out.creditCents, 14, "Credit total")
      .Number(out.creditCount, 8, "Credit count")
      .Blanks(37);
  Put(out, z, 105, "\r\n", file);
  return out;
}

}  // namespace

EftText SCOTIAFILETEXT(const ScotiaBank& bank, const std::string& fileNum,
                       const std::string& description, const std::vector<EftItem>& items,
                       const Date& today) {
  return ScotiaText(bank, fileNum, description, items, today, nullptr);
}

EftFileResult BILLMAKESCOTIA(const std::string& fileNum, const std::string& description,
                             const std::vector<EftItem>& items) {
  return BILLMAKESCOTIA(fileNum, description, EftItemRefs(items));
}

EftFileResult BILLMAKESCOTIA(const std::string& fileNum, const std::string& description,
                             EftItemRefs items) {
  EftFileResult r;
  if (items.empty()) return r;
  // The header and the trailer carry the same customer number.
  const std::string cust = Upper("ScotiaCustNum");
  if (cust.empty()) return r;
  r.configured = true;
  if (!ValidFileNum(fileNum, r)) return r;
  // One file per run for both directions; the name depends only on the file number.
  const std::string path = FileName("ScotiaBank", "Scotia_EFT_" + fileNum + ".eft", r);
  if (path.empty()) return r;
  const ScotiaBank bank{cust, Setting("ScotiaShortName"), Setting("ScotiaTransit", "00000"),
                        Setting("ScotiaAccount")};
  // The formatted number goes in both the header and the Z record.
  const std::string number = STZ(Decimal::FromText(fileNum), 4);
  return WriteAsMade(path, [&](EftFileWriter* file) {
    return ScotiaText(bank, number, description, items, Today(), file);
  });
}

// ---- U.S. Bank (NACHA) ----

namespace {

// A NACHA file being built: records go straight into the text, CR LF
// between them (none after the last): each record after the first starts
// with the line end of the one before.
struct NachaFile {
  // The text being built, shared with the caller's EftText so errors and counts land there.
  EftText& out;
  // Null when the whole text is kept in memory.
  EftFileWriter* file;
  // Records added so far; Next reads it to decide on a line end, and the block count reads it.
  size_t records = 0;

  // A record built in the text starts after the line end it owes.
  std::string& Next() {
    if (records > 0) out.text += "\r\n";
    return out.text;
  }
  bool Add(EftRecord& rec) {
    if (!rec.Finish(94, out.error)) return false;
    if (!rec.External()) out.text += rec.Str();
    ++records;
    // With a file, the text is handed on after every record.
    if (file && !file->WriteFull(out.text)) {
      out.error = kWriteFailed;
      return false;
    }
    return true;
  }
};

// The batch's service class: credits only, debits only, or mixed.
std::string NachaServiceClass(EftItemRefs items) {
  // Only credits give "220", only debits "225", both give "200".
  bool anyCredit = false, anyDebit = false;
  for (const EftItem& item : items) (item.isCredit ? anyCredit : anyDebit) = true;
  return anyCredit && anyDebit ? "200" : anyCredit ? "220" : "225";
}

// The batch moves money on its items' day, as every other layout dates its
// items (the latest, so no item is taken before its day); items without one
// go today.
std::string NachaEffective(EftItemRefs items, const std::string& today) {
  Date valueDate;
  for (const EftItem& item : items)
    if (valueDate.IsEmpty() || item.valueDate > valueDate) valueDate = item.valueDate;
  // The date of the latest item is used; today is used only when no item has a date.
  return valueDate.IsEmpty() ? today : EFTDATEYYMMDD(valueDate);
}

// The file header and the one batch's header.
bool NachaHeaders(NachaFile& f, const UsBank& bank, EftItemRefs items, const std::string& now,
                  const std::string& serviceClass) {
  // now is the 14-character timestamp from the caller. Its first eight characters give the date,
  // and the four after them go into the file header below.
  const std::string today = EFTDATEYYMMDD(Date::FromText8(now));
  EftRecord fh(f.Next());
  // The fixed fields are written as they stand.
  fh.Raw("101 042000013")
      .Whole(bank.companyId, 10, "Company id")
      .Raw(today)
      .Raw(now.substr(8, 4))
      .Raw("1094101")
      .Text("U.S. Bank", 23)
      .Text(bank.shortName, 23)
      .Blanks(8);
  if (!f.Add(fh)) return false;
  EftRecord bh(f.Next());
  bh.Raw("5")
      .Raw(serviceClass)
      .Text(bank.companyName, 16)
      .Blanks(20)
      .Whole(bank.companyId, 10, "Company id")
      .Raw("PPD")
      .Text("MerchSvcs", 10)
      .Raw(today)
      .Raw(NachaEffective(items, today))
      .Blanks(3)
      .Raw("1")
      .Raw(NACHAODFI)
      .Raw("0000001");
  return f.Add(bh);
}

// One entry detail record per item; `hash` adds the first eight digits of
// each routing number (all digits: the record refused any other).
bool NachaEntries(NachaFile& f, EftItemRefs items, int64_t& entry, int64_t& hash) {
  char buf[9];
  std::string spill;
  for (const EftItem& item : items) {
    const EftAccount& acct = EFTACCT(item);
    // EFTINSTTRANSIT builds the routing number in buf, or in spill when it does not fit.
    const std::string_view routing = EFTINSTTRANSIT(acct, buf, spill);
    EftRecord e(f.Next());
    e.Raw("6")
        .Raw(item.isCredit ? "22" : "27")
        .Digits(routing, 9, "Routing number")
        .Account(acct.account, 17)
        .Number(EFTCENTS(item.amount), 10, "Amount")
        .Text(item.reference, 15)
        .Text((item.name ? std::string_view(*item.name) : std::string_view()), 22)
        .Blanks(2)
        .Raw("0")
        .Raw(NACHAODFI)
        .Number(++entry, 7, "Entry number");
    if (!f.Add(e)) {
      if (f.out.error != kWriteFailed) f.out.error = item.reference + ": " + f.out.error;
      return false;
    }
    // Reached only after Add succeeded, so routing has passed the nine-digit check. E.g. 123456789
    // adds 12345678.
    int64_t first8 = 0;
    for (size_t k = 0; k < 8; ++k) first8 = first8 * 10 + (routing[k] - '0');
    hash += first8;
    Count(f.out, item);
  }
  return true;
}

// The batch control and the file control. The file control is the last
// record: no filler records follow it, and no line end.
void NachaControls(NachaFile& f, const UsBank& bank, const std::string& serviceClass,
                   int64_t entry, int64_t hash) {
  const EftText& out = f.out;
  // Only the low ten digits of the hash fit: a sum of 12,345,678,901 is written as 2345678901.
  const int64_t hash10 = hash % 10000000000LL;
  EftRecord bc(f.Next());
  bc.Raw("8")
      .Raw(serviceClass)
      .Number(entry, 6, "Entry count")
      .Number(hash10, 10, "Entry hash")
      .Number(out.debitCents, 12, "Debit total")
      .Number(out.creditCents, 12, "Credit total")
      .Whole(bank.companyId, 10, "Company id")
      .Blanks(19)
      .Blanks(6)
      .Raw(NACHAODFI)
      .Raw("0000001");
  // If the batch control fails, its error stays in out and no file control is written.
  if (!f.Add(bc)) return;
  // Counts the records so far plus this file control, in blocks of ten rounded up. Two headers, 25
  // entries, a batch control and the file control make 29 records, which is 3 blocks.
  const int64_t recordCount = int64_t(f.records) + 1;
  const int64_t blocks = (recordCount + 9) / 10;
  EftRecord fc(f.Next());
  fc.Raw("9")
      .Raw("000001")
      .Number(blocks, 6, "Block count")
      .Number(entry, 8, "Entry count")
      .Number(hash10, 10, "Entry hash")
      .Number(out.debitCents, 12, "Debit total")
      .Number(out.creditCents, 12, "Credit total")
      .Blanks(39);
  f.Add(fc);
}

EftText NachaText(const UsBank& bank, EftItemRefs items, const std::string& now,
                  EftFileWriter* file) {
  EftText out;
  if (items.empty()) {
    out.error = "No items";
    return out;
  }
  const std::string serviceClass = NachaServiceClass(items);
  Reserve(out, file, (items.size() + 14) * 96, 96);
  NachaFile f{out, file};
  int64_t entry = 0, hash = 0;
  // Controls are written only when the headers and every entry succeeded; otherwise out holds the
  // first error.
  if (NachaHeaders(f, bank, items, now, serviceClass) && NachaEntries(f, items, entry, hash))
    NachaControls(f, bank, serviceClass, entry, hash);
  return out;
}

}  // namespace

EftText NACHAFILETEXT(const UsBank& bank, const std::vector<EftItem>& items,
                      const std::string& now) {
  // Builds the whole NACHA text in memory with no file.
  return NachaText(bank, items, now, nullptr);
}

EftFileResult BILLMAKEUSBANK(const std::string& fileNum, const std::string& description,
                             const std::vector<EftItem>& items) {
  return BILLMAKEUSBANK(fileNum, description, EftItemRefs(items));
}

EftFileResult BILLMAKEUSBANK(const std::string& fileNum, const std::string& description,
                             EftItemRefs items) {
  EftFileResult r;
  if (items.empty()) return r;
  const bool credit = items.front().isCredit;
  // The company id follows the first item's direction. A mixed list still becomes one file, with
  // service class 200, under that id and that direction's _CR or _DB name.
  const std::string companyId = Upper(credit ? "USB CoID CR" : "USB CoID DB");
  if (companyId.empty()) return r;
  r.configured = true;
  if (!ValidFileNum(fileNum, r)) return r;
  // The configured prefix is made safe for a file name; if nothing is left after that, it falls
  // back to "USBank".
  std::string prefix = EFTSAFENAME(Setting("USB FilePrefix", "USBank"));
  if (prefix.empty()) prefix = "USBank";
  const std::string path =
      FileName("USBank", prefix + "_" + fileNum + (credit ? "_CR" : "_DB") + ".ach", r);
  if (path.empty()) return r;
  const UsBank bank{companyId, Setting("USB ShortName"), Setting("Company Name")};
  // The time is taken once, so the file header and batch header carry the same date.
  const std::string now = PROGRAMCLOCK().Now().Text14();
  return WriteAsMade(path, [&](EftFileWriter* file) { return NachaText(bank, items, now, file); });
}

/*
 * Writes CPA-005 files and the tools around them. CpaWrite turns one bank's settings into a
 * Cpa005Bank, then streams Cpa005Build's output through an EftFileWriter and commits only when
 * every record came out whole. Cpa005Build runs the header, the bodies and the trailer in that
 * order over one Cpa005File, which numbers the records and hands its text to the sink about a
 * megabyte at a time. National Bank instead saves an item list; BILLPREPARENBC later reads that
 * list back, draws a sequence number and saves the upload file. The renumber tools rewrite the
 * file creation number of an existing file, and CPA005PAYMENTS reads its items back to key the
 * preparation.
 */
#include "funding/EftCpa005.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace {

// Six segments of 240 make a record's body of 1440; CPA005PAYMENTS reads the segments back at the
// same width.
constexpr size_t kSegment = 240;
constexpr int kSegmentsPerBody = 6;

// A setting that is not text is turned into text with XTOC, so callers always get a string; `def`
// is used when the setting is absent.
std::string Setting(const std::string& name, const std::string& def = "") {
  const Value v = SETTLOAD(name, Value(def));
  return v.IsText() ? v.Text() : XTOC(v);
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// A folder setting of the tools; empty means the bank's folder under the
// program folder (a path of one workstation is not stored as the default).
std::string FolderSetting(const char* key, const std::string& sub) {
  // A folder without a trailing slash gets one, so a file name can be appended directly: "C:/eft"
  // becomes "C:/eft/".
  std::string folder = ALLTRIM(Setting(key));
  if (folder.empty()) return EFTFOLDER(sub);
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Pads to five digits, so 7 gives "00007". From 100000 the number keeps all of its digits and is
// never cut.
std::string ItemNumber(size_t n) {
  const std::string d = std::to_string(n);
  return d.size() >= 5 ? d : std::string(5 - d.size(), '0') + d;
}

}  // namespace

namespace {

// Takes the text built so far (and empties it, keeping its room); false when
// it cannot be written.
using Cpa005Sink = std::function<bool(std::string& text)>;
// 1 << 20 is 1048576 characters. The text is handed to the sink after the first record that brings
// it to this size.
constexpr size_t kSinkAt = size_t(1) << 20;

// A file being built: its text (handed to `sink` a megabyte at a time when
// there is one), the records written so far and what starts each record.
struct Cpa005File {
  // The bank and the sink are held by reference, so both must outlive the file being built.
  const Cpa005Bank& bank;
  const Cpa005Sink& sink;
  std::string fcn;  // file creation number, 4 digits
  // Records are appended to out.text, and any failure is reported in out.error.
  EftText& out;
  // Counts records across the header, the bodies and the trailer. Start increments it before
  // writing, so the header is record 1.
  int64_t recNo = 0;

  // Each record: type, its position, originator, file creation number, then
  // a body of 1440 written straight into the text.
  void Start(char type, EftRecord& rec) {
    // The prefix is 1 + 9 + 10 + 4 = 24 characters with the 10-character originator that
    // Cpa005Check requires. This puts the file creation number at characters 20 to 23, which is
    // where CPA005RENUMBER overwrites it.
    rec.Raw(std::string_view(&type, 1)).Number(++recNo, 9, "Record count").Raw(bank.originator).Raw(fcn);
  }
  bool Finish(EftRecord& rec) {
    // The std::min keeps the subtraction from wrapping around when the record is already longer
    // than CPA005RECLEN.
    rec.Blanks(CPA005RECLEN - std::min(CPA005RECLEN, rec.Length()));
    if (!rec.Finish(CPA005RECLEN, out.error)) return false;
    out.text += "\r\n";
    // The size is checked only between records, so the text handed over always ends on a record
    // boundary. Because the sink empties the text, the buffer stays near a megabyte plus one
    // record.
    if (sink && out.text.size() >= kSinkAt && !sink(out.text)) {
      out.error = "The file could not be written";
      return false;
    }
    return true;
  }
};

// False (with the error) for a list or number no file can be made of.
bool Cpa005Check(const Cpa005Bank& bank, int fileCreation, EftItemRefs items, EftText& out) {
  // The checks run in order, so an empty list is reported even when the number is also bad. The
  // range 0 to 9999 keeps the file creation number within four digits.
  if (items.empty())
    out.error = "No items";
  else if (fileCreation < 0 || fileCreation > 9999)
    out.error = "Invalid file creation number";
  else if (bank.originator.size() != 10)
    out.error = "Originator id must be 10 characters";
  // `out` arrives from Cpa005Build with an empty error, so success means that no check set one.
  return out.error.empty();
}

bool Cpa005Header(Cpa005File& f, const Date& today) {
  EftRecord head(f.out.text);
  // Record 'A' holds the creation date as 0YYDDD, the data centre in 5 characters, 20 blanks and
  // "CAD"; Finish pads the rest with blanks.
  f.Start('A', head);
  head.Raw(EFTDATE0YYDDD(today))
      .Text(f.bank.dataCentre, 5)
      .Blanks(20)
      .Raw("CAD");
  return f.Finish(head);
}

// The provider's part of every segment is the same: made once. The
// segment's own parts are made in the same room each time.
struct Cpa005Segments {
  explicit Cpa005Segments(const Cpa005Bank& bank)
      : shortName15(EFTBANKTEXT(bank.shortName).substr(0, 15)) {
    EftRecord m(middle);
    m.Text(bank.shortName, 30).Raw(bank.originator);
    EftRecord t(tail);
    t.Text(bank.returnPrefix, 4)
        .Whole(ALLTRIM(bank.returnTransit), 5, "Return transit")
        .Whole(ALLTRIM(bank.returnAccount), 12, "Return account")
        .Blanks(15)
        .Blanks(22)
        .Blanks(2)
        .Fill('0', 11);
    // A bad return transit or account is kept here rather than thrown. The first item's segment
    // reports it, so the constructor itself never fails.
    tailError = t.Error();
  }
  const std::string shortName15;
  std::string middle;  // originator long name and id
  std::string tail;    // the returns' institution and account, sundry, filler, codes
  std::string tailError;
  // These scratch fields are reused by every segment of the file instead of being made again for
  // each item.
  std::string xref, spill;
  char instTransit[9];
};

// Item i's segment of 240, its cents added to `total`; false (with the
// error, named by the item's reference) when it does not come out whole.
bool Cpa005Segment(Cpa005File& f, Cpa005Segments& seg, EftRecord& rec, const EftItem& item,
                   size_t i, bool credit, int64_t& total) {
  const EftAccount& acct = EFTACCT(item);
  const int64_t cents = EFTCENTS(item.amount);
  const size_t before = rec.Length();
  // The item number takes a sixth digit past 99999 items rather than
  // repeating an earlier cross reference.
  seg.xref.assign(item.reference);
  // The cross reference is the item's reference, then the file creation number, then the 1-based
  // item number. For example "INV7", "0042" and item 3 give "INV7004200003".
  seg.xref += f.fcn;
  seg.xref += ItemNumber(i + 1);
  // Offsets within the segment are: transaction code at 0, cents at 3, due date at 13, institution
  // and transit at 19, account at 28, cross reference at 150, and the tail at 169 running to 240.
  // CPA005PAYMENTS reads the fields back at these offsets.
  rec.Raw(credit ? "450" : "700")
      .Number(cents, 10, "Amount")
      .Raw(EFTDATE0YYDDD(item.valueDate))
      .Digits(EFTINSTTRANSIT(acct, seg.instTransit, seg.spill), 9, "Institution and transit")
      .Account(acct.account, 12)
      .Fill('0', 22)
      .Raw("000")
      .Text(seg.shortName15, 15)
      .Text(item.name ? std::string_view(*item.name) : std::string_view(), 30)
      .Raw(seg.middle)
      .Text(seg.xref, 19)
      .Raw(seg.tail);
  // An error from this record takes precedence. Otherwise the tail's error from the constructor is
  // used, so a bad return account fails at the first item.
  const std::string& failed = rec.Error().empty() ? seg.tailError : rec.Error();
  // The length check catches fields that came out too long or too short without an error, which
  // would shift every later segment. The cents are added to `total` only when the segment is good.
  if (failed.empty() && rec.Length() - before == kSegment) {
    total += cents;
    return true;
  }
  // The error names the item's reference, for example "INV7: segment of 238 characters instead of
  // 240".
  f.out.error = item.reference + ": " +
                (failed.empty() ? "segment of " + std::to_string(rec.Length() - before) +
                                      " characters instead of " + std::to_string(kSegment)
                                : failed);
  return false;
}

// The items, six segments to a record, all of the first item's direction;
// `total` sums their cents.
bool Cpa005Bodies(Cpa005File& f, EftItemRefs items, bool credit, int64_t& total) {
  // Built once per file, so the originator and return fields are formatted once, not once per
  // item.
  Cpa005Segments seg(f.bank);
  // `i` advances in the inner loop, so each pass writes one record of up to six items. For
  // example, 13 items give records of 6, 6 and 1; Finish pads the last record's unused segments
  // with blanks.
  for (size_t i = 0; i < items.size();) {
    EftRecord rec(f.out.text);
    f.Start(credit ? 'C' : 'D', rec);
    for (int k = 0; k < kSegmentsPerBody && i < items.size(); ++k, ++i) {
      const EftItem& item = items[i];
      // The first item fixes the direction, so a mixed list fails at the first item that goes the
      // other way.
      if (item.isCredit != credit) {
        f.out.error = "Credits and debits in one file";
        return false;
      }
      if (!Cpa005Segment(f, seg, rec, item, i, credit, total)) return false;
    }
    if (!f.Finish(rec)) return false;
  }
  return true;
}

bool Cpa005Trailer(Cpa005File& f, bool credit, int64_t total, int count) {
  EftRecord trailer(f.out.text);
  f.Start('Z', trailer);
  // The credit trailer puts its total of cents and its count after 22 zeros, while the debit
  // trailer puts them before; both then end with 44 zeros.
  if (credit) {
    trailer.Fill('0', 22).Number(total, 14, "Total").Number(count, 8, "Count");
  } else {
    trailer.Number(total, 14, "Total").Number(count, 8, "Count").Fill('0', 22);
  }
  trailer.Fill('0', 44);
  return f.Finish(trailer);
}

// The file text, handed to `sink` a megabyte at a time when there is one
// (so a large file is written through one small buffer), else kept whole.
EftText Cpa005Build(const Cpa005Bank& bank, int fileCreation, EftItemRefs items,
                    const Date& today, const Cpa005Sink& sink) {
  EftText out;
  if (!Cpa005Check(bank, fileCreation, items, out)) return out;
  // Cpa005Check has already rejected an empty list, so front() is safe here.
  const bool credit = items.front().isCredit;
  Cpa005File f{bank, sink, STZ(Decimal(fileCreation), 4), out};
  // This rounds up. For example, 13 items need (13 + 5) / 6 = 3 data records.
  const size_t dataRecords = (items.size() + kSegmentsPerBody - 1) / kSegmentsPerBody;
  // With a sink the buffer holds at most a megabyte plus the record that passes it, each record
  // with its CR LF. Without a sink it holds the whole file: the data records plus the header and
  // the trailer, each with its CR LF.
  out.text.reserve(sink ? kSinkAt + CPA005RECLEN + 2 : (dataRecords + 2) * (CPA005RECLEN + 2));
  int64_t total = 0;
  const int count = int(items.size());
  // On failure the partial text is returned with its error, and the counts and totals stay zero.
  if (!Cpa005Header(f, today) || !Cpa005Bodies(f, items, credit, total) ||
      !Cpa005Trailer(f, credit, total, count))
    return out;
  // Hands over the remainder that was below a megabyte after the trailer.
  if (sink && !out.text.empty() && !sink(out.text)) {
    out.error = "The file could not be written";
    return out;
  }
  (credit ? out.creditCount : out.debitCount) = count;
  (credit ? out.creditCents : out.debitCents) = total;
  return out;
}

}  // namespace

EftText CPA005TEXT(const Cpa005Bank& bank, int fileCreation, const std::vector<EftItem>& items,
                   const Date& today) {
  // With no sink the whole file stays in the returned text.
  return Cpa005Build(bank, fileCreation, items, today, nullptr);
}

// Always marks the result configured and converts the cents to dollars. `written` and `path` are
// left for EFTRESULTFROM to set.
EftFileResult EFTRESULTCOUNTS(const EftText& text) {
  EftFileResult r;
  r.configured = true;
  r.error = text.error;
  r.creditCount = text.creditCount;
  r.debitCount = text.debitCount;
  r.creditTotal = EFTDOLLARS(text.creditCents);
  r.debitTotal = EFTDOLLARS(text.debitCents);
  return r;
}

EftFileResult EFTRESULTFROM(const EftText& text, const std::string& path) {
  EftFileResult r = EFTRESULTCOUNTS(text);
  // A text with an error is never written; the result then carries that error and its zero counts.
  if (!text.Ok()) return r;
  if (!EFTWRITEFILE(path, text.text)) {
    r.error = "The file " + path + " could not be written";
    return r;
  }
  r.written = true;
  r.path = path;
  return r;
}

namespace {

// Names the settings keys of one bank, along with its fixed data centre and return prefix.
struct CpaWriter {
  const char* code;  // folder and file-name prefix
  const char* origCR;
  const char* origDB;
  const char* dataCentre;
  const char* returnPrefix;
  const char* shortName;
  const char* transit;
  const char* account;
};

EftFileResult CpaWrite(const CpaWriter& w, const std::string& fileNum, EftItemRefs items) {
  EftFileResult r;
  // An empty list returns a result that is not configured and writes no file.
  if (items.empty()) return r;
  const bool credit = items.front().isCredit;
  const std::string orig = UpperAscii(ALLTRIM(Setting(credit ? w.origCR : w.origDB)));
  if (orig.empty()) return r;  // this bank takes no files of this direction
  r.configured = true;
  // An originator longer than 10 characters is rejected, and a shorter one is zero-padded on the
  // left: "12345" becomes "0000012345".
  if (orig.size() > 10) {
    r.error = std::string(w.code) + " originator id is longer than 10 characters";
    return r;
  }
  if (!EFTVALIDFILENUM(fileNum)) {
    r.error = "Invalid EFT file number " + fileNum;
    return r;
  }
  const Cpa005Bank bank{std::string(10 - orig.size(), '0') + orig,
                        w.dataCentre,
                        w.returnPrefix,
                        Setting(w.shortName),
                        Setting(w.transit),
                        Setting(w.account)};
  // An empty folder means that EFTFOLDER could not make the bank's folder.
  const std::string folder = EFTFOLDER(w.code);
  if (folder.empty()) {
    r.error = "The folder EFTFiles/" + std::string(w.code) + " could not be made";
    return r;
  }
  const std::string path = folder + w.code + "_" + fileNum + (credit ? "_CR" : "_DB") + ".dat";
  EftFileWriter file(path);
  // std::stoi is safe here only because EFTVALIDFILENUM accepted fileNum; Cpa005Check still
  // rejects a number above 9999.
  const EftText text = Cpa005Build(bank, std::stoi(fileNum), items, Today(),
                                   [&](std::string& t) { return file.Write(t); });
  EftFileResult r2 = EFTRESULTCOUNTS(text);
  // Returns before Commit, so a file that failed to build is never committed.
  if (!text.Ok()) return r2;
  if (!file.Commit()) {
    r2.error = "The file " + path + " could not be written";
    return r2;
  }
  r2.written = true;
  r2.path = path;
  return r2;
}

}  // namespace

EftFileResult BILLMAKEDJD(const std::string& fileNum, const std::vector<EftItem>& items) {
  return BILLMAKEDJD(fileNum, EftItemRefs(items));
}

EftFileResult BILLMAKEDJD(const std::string& fileNum, EftItemRefs items) {
  // The settings keys and fixed values for Desjardins; CWB below differs only in its keys and
  // constants.
  return CpaWrite({"DJD", "DJD CustNumCR", "DJD CustNumDB", "81510", "0829", "DJD ShortName",
                   "DJD Transit", "DJD Account"},
                  fileNum, items);
}

EftFileResult BILLMAKECWB(const std::string& fileNum, const std::vector<EftItem>& items) {
  return BILLMAKECWB(fileNum, EftItemRefs(items));
}

EftFileResult BILLMAKECWB(const std::string& fileNum, EftItemRefs items) {
  return CpaWrite({"CWB", "CWB CROrigID", "CWB DBOrigID", "86990", "0030", "CWB ShortName",
                   "CWB Transit", "CWB Account"},
                  fileNum, items);
}

EftFileResult BILLSAVENBC(const std::string& fileNum, const std::string& description,
                          const std::vector<EftItem>& items) {
  return BILLSAVENBC(fileNum, description, EftItemRefs(items));
}

EftFileResult BILLSAVENBC(const std::string& fileNum, const std::string& description,
                          EftItemRefs items) {
  EftFileResult r;
  if (items.empty()) return r;
  const bool credit = items.front().isCredit;
  // Without a customer number for this direction the bank takes no list, and the result stays
  // unconfigured.
  if (ALLTRIM(Setting(credit ? "NBC CustNumCR" : "NBC CustNumDB")).empty()) return r;
  r.configured = true;
  if (!EFTVALIDFILENUM(fileNum)) {
    r.error = "Invalid EFT file number " + fileNum;
    return r;
  }
  int64_t total = 0;
  // Sums the cents while checking the direction, so a mixed list is refused before any folder or
  // file is touched.
  for (const EftItem& item : items) {
    if (item.isCredit != credit) {
      r.error = "Credits and debits in one National Bank list";
      return r;
    }
    total += EFTCENTS(item.amount);
  }
  const std::string folder = EFTFOLDER("National");
  if (folder.empty()) {
    r.error = "The folder EFTFiles/National could not be made";
    return r;
  }
  std::string why;
  // `why` receives the reason when no head can be made for this number, description, count and
  // total.
  const auto head = EFTLISTHEAD(fileNum, description, items.size(), EFTDOLLARS(total), &why);
  if (!head) {
    r.error = "National Bank item list: " + why;
    return r;
  }
  const std::string path = folder + "National_" + fileNum + (credit ? "_CR" : "_DB") + ".dat";
  // Written as it is made, a chunk at a time.
  EftFileWriter file(path);
  std::string text;
  // Estimated at 110 characters per item plus 64, and capped near one writer chunk because the
  // writer takes the text a chunk at a time. For example, 10 items reserve 1164.
  text.reserve(std::min(items.size() * 110 + 64, EftFileWriter::kChunk + 4096));
  text = *head;
  text += credit ? "CR" : "DB";
  // The item list is written first, then the text that remains, then the commit; a failure at any
  // step reports the path and writes nothing more.
  if (!EFTWRITEITEMLIST(file, text, items) || !file.Write(text) || !file.Commit()) {
    r.error = "The file " + path + " could not be written";
    return r;
  }
  r.written = true;
  r.path = path;
  (credit ? r.creditCount : r.debitCount) = int(items.size());
  (credit ? r.creditTotal : r.debitTotal) = EFTDOLLARS(total);
  return r;
}

namespace {

std::string FolderOf(const std::string& path) {
  const fs::path p(path);
  // "/a/b/x.txt" gives "/a/b/", and a bare file name gives an empty string.
  return p.has_parent_path() ? p.parent_path().string() + "/" : std::string();
}

}  // namespace

void BILLPREPARENBC() {
  const std::string title = "National Bank EFT File";
  auto file = OPERATOR().PickFile("Select an EFT File to Prepare for Upload", EFTFOLDER("National"),
                                  "EFT Data File (*.dat)", false);
  if (!file || file->empty()) return;
  const std::optional<EftItemList> list = EFTREADITEMLIST(MEMOREAD(*file), true);
  if (!list) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Not a National Bank item list: " + fs::path(*file).filename().string());
    return;
  }
  const std::vector<EftItem>& items = list->items;
  // Any direction other than "CR" is treated as debit.
  const bool credit = list->direction == "CR";
  const std::string cr = credit ? "CR" : "DB";
  if (!OPERATOR().OkCancel(title, std::string("National Bank EFT-") + (credit ? "OUT" : "IN") +
                                      " File\r\nEFT_" + list->fileNum + " " +
                                      STRT(Decimal(int64_t(items.size()))) + " items total $" +
                                      STRC(list->total))) {
    return;
  }
  const std::string custNum = ALLTRIM(Setting("NBC CustNum" + cr));
  // Unlike CpaWrite, which pads short originators, this requires exactly 10 characters, because
  // the number is used unchanged as the originator.
  if (custNum.size() != 10) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Customer Number for National Bank " + cr + " is invalid");
    return;
  }
  const std::string key = EFTITEMSKEY(items);
  // A false result stops the preparation, for example when these items were prepared before.
  if (!EFTPREPAREDASK("NBC", key, title)) return;
  // The sequence is kept per customer number, so credit and debit files draw from separate
  // sequences.
  const std::string seqName = "NBC Seq " + custNum;
  std::string previous;
  // `previous` keeps the sequence as it was, so each failure below can hand the number back with
  // EFTSEQRELEASE.
  auto number = EFTASKFILENUM(
      std::string("National Bank ") + (credit ? "CREDIT" : "DEBIT") + " file number to use",
      seqName, false, "0001", &previous);
  if (!number) return;
  const Cpa005Bank bank{
      UpperAscii(custNum),   "00610", "0006", Setting("NBC ShortName"), Setting("NBC Transit"),
      Setting("NBC Account")};
  const EftText cpa = CPA005TEXT(bank, std::stoi(*number), items, Today());
  // The number is released before returning, so a file that was never made uses up no number.
  if (!cpa.Ok()) {
    EFTSEQRELEASE(seqName, std::stoi(*number), false, previous);
    OPERATOR().Message(MsgKind::Stop, title, "The upload file cannot be made: " + cpa.error);
    return;
  }
  const std::string folder =
      SETTLOADINI("Program", "NBCUploadFolder", Value(EFTFOLDER("NBC"))).Text();
  std::string proposed = EFTSAFENAME(Setting("NBC Filename" + cr));
  if (proposed.empty()) proposed = "NBC_" + *number;
  auto path = OPERATOR().PickFile("Save National Bank EFT Upload File", folder + proposed + ".txt",
                                  "EFT Upload File (*.eft)", true);
  if (!path || path->empty()) {
    EFTSEQRELEASE(seqName, std::stoi(*number), false, previous);
    return;
  }
  if (!EFTWRITEFILE(*path, cpa.text)) {
    EFTSEQRELEASE(seqName, std::stoi(*number), false, previous);
    OPERATOR().Message(MsgKind::Stop, title, "The file " + *path + " could not be written");
    return;
  }
  // The upload folder is remembered only after a successful write, and the items are noted as
  // prepared with their number.
  SETTSAVEINI("Program", "NBCUploadFolder", Value(FolderOf(*path)));
  EFTPREPAREDNOTE("NBC", key, *number);
}

namespace {

// The records of a file as one run of text: a record holds no line break, so
// every CR and LF is a line end, whichever a copy of the file was saved with.
std::string Cpa005Flat(std::string_view fileText) {
  std::string flat;
  flat.reserve(fileText.size());
  for (char c : fileText)
    if (c != '\r' && c != '\n') flat += c;
  return flat;
}

}  // namespace

std::optional<std::string> CPA005RENUMBER(std::string_view fileText, const std::string& number) {
  const std::string flat = Cpa005Flat(fileText);
  // The number must be exactly four digits, the width of the file creation number.
  if (number.size() != 4 || !ISALLDIGITS(number)) return std::nullopt;
  // Whole records from the start; a partial record after them is dropped.
  const size_t whole = flat.size() - flat.size() % CPA005RECLEN;
  // The text must start with a header record, type 'A'.
  if (whole == 0 || flat[0] != 'A') return std::nullopt;
  std::string out;
  out.reserve(whole + 2 * (whole / CPA005RECLEN));
  for (size_t at = 0; at < whole; at += CPA005RECLEN) {
    // Keeps characters 0 to 19, replaces 20 to 23 with the number, and keeps the rest of the
    // record, ending each record with CR LF.
    out.append(flat, at, 20);
    out += number;
    out.append(flat, at + 24, CPA005RECLEN - 24);
    out += "\r\n";
  }
  return out;
}

namespace {

struct RenumberTool {
  const char* sub;
  const char* openTitle;
  const char* loadFolderKey;
  const char* seqPrefix;
  const char* seqDefault;
  const char* inputCaption;
  const char* saveTitle;
  const char* saveFolderKey;
  const char* namePrefix;
};

}  // namespace

std::vector<EftItem> CPA005PAYMENTS(std::string_view fileText) {
  const std::string text = Cpa005Flat(fileText);
  const std::string_view flat = text;
  std::vector<EftItem> items;
  auto field = [](std::string_view seg, size_t at, size_t n) {
    return ALLTRIM(std::string(seg.substr(at, n)));
  };
  for (size_t at = 0; at + CPA005RECLEN <= flat.size(); at += CPA005RECLEN) {
    const char type = flat[at];
    // Only 'C' and 'D' body records hold items, so the header and trailer are skipped.
    if (type != 'C' && type != 'D') continue;
    for (int k = 0; k < kSegmentsPerBody; ++k) {
      const std::string_view seg = flat.substr(at + 24 + k * kSegment, kSegment);
      // Blank segments, which pad out a body's last record, have no transaction code and are
      // skipped.
      if (field(seg, 0, 3).empty()) continue;
      EftItem item;
      item.isCredit = type == 'C';
      // std::strtoll gives 0 for an amount that is not digits, and the cents become dollars.
      item.amount = EFTDOLLARS(std::strtoll(field(seg, 3, 10).c_str(), nullptr, 10));
      const std::string due = field(seg, 13, 6);  // "0" + YY + day of year
      // For example, "025032" gives year 2025 and day 32, which is 1 February. A field that is not
      // six digits leaves the date unset.
      if (due.size() == 6 && ISALLDIGITS(due))
        item.valueDate = Date::FromYMD(2000 + std::stoi(due.substr(1, 2)), 1, 1)
                             .AddDays(std::stoi(due.substr(3, 3)) - 1);
      const std::string inst = field(seg, 19, 9);
      // For example, "000112345" splits into "12345" and "0001", in that order.
      item.account =
          EftAccount{inst.size() > 4 ? inst.substr(4) : "", inst.substr(0, 4), field(seg, 28, 12)};
      // The cross reference ends with the file creation number and the item
      // number, which a renumbered copy may not share.
      const std::string xref = field(seg, 150, 19);
      // Dropping the last 9 characters (4 for the file creation number and 5 for the item number)
      // turns "INV7004200003" back into "INV7". A cross reference of 9 characters or fewer is kept
      // whole.
      item.reference = xref.size() > 9 ? xref.substr(0, xref.size() - 9) : xref;
      items.push_back(std::move(item));
    }
  }
  return items;
}

namespace {

void Renumber(const RenumberTool& t) {
  auto file = OPERATOR().PickFile(t.openTitle, FolderSetting(t.loadFolderKey, t.sub),
                                  "EFT Data File (*.dat)", false);
  if (!file || file->empty()) return;
  const std::string text = MEMOREAD(*file);
  // Renumbering to "0000" serves only as the check that the text holds whole records starting with
  // a header.
  auto check = CPA005RENUMBER(text, "0000");
  if (!check) {
    OPERATOR().Message(MsgKind::Stop, t.inputCaption,
                       "Not a whole CPA-005 file: " + fs::path(*file).filename().string());
    return;
  }
  // In the header, characters 10 to 19 are the originator, after the 1-character type and the
  // 9-digit record count.
  const std::string originator = check->substr(10, 10);
  // The key comes from the items, which exclude the file creation number, so a renumbered copy
  // gives the same key as the file it came from.
  const std::string key = EFTITEMSKEY(CPA005PAYMENTS(text));
  if (!EFTPREPAREDASK(t.sub, key, t.inputCaption)) return;
  // Each originator has its own sequence.
  const std::string seqName = std::string(t.seqPrefix) + originator;
  std::string previous;
  auto number = EFTASKFILENUM(t.inputCaption, seqName, false, t.seqDefault, &previous);
  if (!number) return;
  const std::string renumbered = *CPA005RENUMBER(text, *number);
  const std::string proposed =
      std::string(t.namePrefix) + EFTSAFENAME(originator) + "_" + *number + ".eft";
  auto path = OPERATOR().PickFile(t.saveTitle, FolderSetting(t.saveFolderKey, t.sub) + proposed,
                                  "EFT Upload File (*.eft)", true);
  if (!path || path->empty()) {
    // The number is given back when the save is cancelled or fails.
    EFTSEQRELEASE(seqName, std::stoi(*number), false, previous);
    return;
  }
  if (!EFTWRITEFILE(*path, renumbered)) {
    EFTSEQRELEASE(seqName, std::stoi(*number), false, previous);
    OPERATOR().Message(MsgKind::Stop, t.inputCaption,
                       "The file " + *path + " could not be written");
    return;
  }
  EFTPREPAREDNOTE(t.sub, key, *number);
}

}  // namespace

void BILLRENUMBERDJDFILE() {
  // Desjardins' sequence defaults to "0000", while MainstreetCU's below defaults to "0001".
  Renumber({"DJD", "Select a Desjardins File to Renumber", "DJD Load Folder", "DJD Seq ", "0000",
            "Desjardins File Number to use", "Save Renumbered Desjardins File",
            "Desjardins Save Folder", "DJD_"});
}

void BILLRENUMBERMSCUFILE() {
  Renumber({"MSCU", "Select a MainstreetCU File to Renumber", "MSCU Load Folder", "MSCU Seq ",
            "0001", "MainstreetCU File Number to use", "Save Renumbered Mainstreet CU File",
            "MainstreetCU Save Folder", "MSCU_"});
}

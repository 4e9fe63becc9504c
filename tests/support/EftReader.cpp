/*
 * Parses and checks the fixed-width EFT files the program writes, in six layouts, into an
 * EftReadFile of items, counts and totals. EftRead() builds a Reader around the output and calls
 * one layout method. Each method splits the bytes into records of one length, cuts each record
 * into named fields by a Table of widths, checks constant, digit, blank and zero fields, and
 * rebuilds the credit and debit counts and cent totals through AddItem(), which the trailer
 * records must then match. Each mismatch is appended to problems as "where: what" and reading goes
 * on, so one call reports all it finds; only a file too short for its layout stops early.
 */
#include "support/EftReader.h"

#include <algorithm>
#include <map>

namespace {

// ---- The layout tables: field name and width, in record order ----

struct Field {
  // Field key in the Rec map that Read() fills.
  const char* name;
  size_t width;
};
using Table = std::vector<Field>;

// 1+9+10+4+1440 = 1464, the record length Cpa005() splits by. The 1440-wide body is read as a
// header, a trailer or six 240-wide segments, and each of those tables also sums to its width.
const Table kCpaRecord = {
    {"type", 1}, {"count", 9}, {"originator", 10}, {"fcn", 4}, {"body", 1440}};
const Table kCpaHeader = {
    {"created", 6}, {"centre", 5}, {"reserved", 20}, {"currency", 3}, {"filler", 1406}};
const Table kCpaSegment = {
    {"txType", 3},  {"amount", 10},    {"due", 6},        {"instId", 9},      {"account", 12},
    {"trace", 22},  {"storedType", 3}, {"shortName", 15}, {"payee", 30},      {"longName", 30},
    {"userId", 10}, {"crossRef", 19},  {"returnInst", 9}, {"returnAcct", 12}, {"sundry", 15},
    {"filler", 22}, {"settlement", 2}, {"invalid", 11}};
const Table kCpaTrailer = {{"debitValue", 14}, {"debitCount", 8}, {"creditValue", 14},
                           {"creditCount", 8}, {"errors", 44},    {"filler", 1352}};

// Every table of a layout sums to the record length its reader splits by: 80 for BMO and TD, 152
// for RBC, 105 for Scotia, 94 for NACHA. Read() reports any other width instead of cutting.
const Table kBmoHeader = {{"type", 1},    {"originator", 10}, {"sequence", 4},
                          {"created", 6}, {"centre", 5},      {"filler", 54}};
const Table kBmoBatchHeader = {{"type", 1},    {"code", 4},     {"due", 6},
                               {"short", 15},  {"long", 30},    {"inst", 4},
                               {"transit", 5}, {"account", 12}, {"filler", 3}};
const Table kBmoDetail = {{"type", 1},     {"amount", 10}, {"inst", 4}, {"transit", 5},
                          {"account", 12}, {"name", 29},   {"ref", 19}};
const Table kBmoBatchTrailer = {
    {"type", 1}, {"dc", 1}, {"count", 8}, {"total", 14}, {"filler", 56}};
const Table kBmoTrailer = {{"type", 1},         {"debitTotal", 14}, {"debitCount", 5},
                           {"creditTotal", 14}, {"creditCount", 5}, {"filler", 41}};

const Table kRbcHeader = {{"recno", 6},     {"type", 1},    {"code", 3},    {"client", 10},
                          {"name", 30},     {"fileNum", 4}, {"created", 7}, {"currency", 3},
                          {"inputType", 1}, {"filler", 87}};
const Table kRbcDetail = {{"recno", 6},     {"type", 1},      {"code", 3},      {"client", 10},
                          {"filler1", 1},   {"customer", 19}, {"payment", 2},   {"inst", 4},
                          {"transit", 5},   {"account", 18},  {"blank", 1},     {"amount", 10},
                          {"sequence", 6},  {"date", 7},      {"name", 30},     {"language", 1},
                          {"reserved1", 1}, {"short", 15},    {"currency", 3},  {"reserved2", 1},
                          {"country", 3},   {"filler2", 2},   {"reserved3", 2}, {"optional", 1}};
const Table kRbcTrailer = {
    {"recno", 6},        {"type", 1},       {"code", 3},        {"client", 10},  {"creditCount", 6},
    {"creditValue", 14}, {"debitCount", 6}, {"debitValue", 14}, {"reserved", 8}, {"filler", 84}};

const Table kTdHeader = {{"type", 1},    {"originator", 10}, {"dc", 1},          {"code", 3},
                         {"created", 6}, {"short", 15},      {"instTransit", 9}, {"account", 12},
                         {"fileNum", 4}, {"filler", 19}};
const Table kTdDetail = {{"type", 1}, {"name", 23},   {"date", 6},     {"ref", 19},
                         {"inst", 4}, {"transit", 5}, {"account", 12}, {"amount", 10}};
const Table kTdTrailer = {{"type", 1}, {"count", 8}, {"total", 14}, {"filler", 57}};

const Table kScotiaHeader = {{"type", 1},    {"count", 9},  {"customer", 10}, {"fcn", 4},
                             {"created", 6}, {"centre", 5}, {"service", 1},   {"filler", 69}};
const Table kScotiaSettlement = {{"type", 1},    {"short", 15},   {"long", 30},  {"inst", 3},
                                 {"transit", 5}, {"account", 12}, {"filler", 39}};
const Table kScotiaDetail = {{"type", 1},      {"code", 3},    {"amount", 10},  {"due", 6},
                             {"inst", 3},      {"transit", 5}, {"account", 12}, {"name", 30},
                             {"crossRef", 19}, {"sundry", 15}, {"filler", 1}};
const Table kScotiaTrailer = {{"type", 1},         {"blank", 9},       {"customer", 10},
                              {"fcn", 4},          {"debitValue", 14}, {"debitCount", 8},
                              {"creditValue", 14}, {"creditCount", 8}, {"filler", 37}};

const Table kNachaFileHeader = {
    {"type", 1},      {"priority", 2},    {"destination", 10}, {"origin", 10},  {"date", 6},
    {"time", 4},      {"modifier", 1},    {"recordSize", 3},   {"blocking", 2}, {"format", 1},
    {"destName", 23}, {"originName", 23}, {"reference", 8}};
const Table kNachaBatchHeader = {
    {"type", 1},   {"svc", 3},        {"companyName", 16}, {"discretionary", 20}, {"companyId", 10},
    {"sec", 3},    {"entryDesc", 10}, {"descDate", 6},     {"effDate", 6},        {"settlement", 3},
    {"status", 1}, {"odfi", 8},       {"batch", 7}};
const Table kNachaEntry = {{"type", 1},          {"txCode", 2},  {"rdfi", 8},  {"check", 1},
                           {"account", 17},      {"amount", 10}, {"id", 15},   {"name", 22},
                           {"discretionary", 2}, {"addenda", 1}, {"trace", 15}};
const Table kNachaBatchControl = {{"type", 1},     {"svc", 3},     {"count", 6},      {"hash", 10},
                                  {"debit", 12},   {"credit", 12}, {"companyId", 10}, {"auth", 19},
                                  {"reserved", 6}, {"odfi", 8},    {"batch", 7}};
const Table kNachaFileControl = {{"type", 1},  {"batches", 6}, {"blocks", 6},  {"entries", 8},
                                 {"hash", 10}, {"debit", 12},  {"credit", 12}, {"reserved", 39}};

// Sum of the field widths, which Read() compares with the record's length.
size_t Width(const Table& t) {
  size_t n = 0;
  for (const Field& f : t) n += f.width;
  return n;
}

// Strips spaces only, since the fields are space-padded; "  AB " gives "AB", and all spaces give
// "".
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Part of a field; a record the length check refused has empty fields, and
// that problem is already reported.
std::string Cut(const std::string& s, size_t at, size_t n) {
  return at < s.size() ? s.substr(at, n) : std::string();
}

bool AllOf(const std::string& s, char c) {
  return s.find_first_not_of(c) == std::string::npos;
}

// Left-pads with zeros and never truncates: Zero(42, 5) is "00042", Zero(123456, 5) stays
// "123456".
std::string Zero(uint64_t n, size_t width) {
  std::string d = std::to_string(n);
  return d.size() >= width ? d : std::string(width - d.size(), '0') + d;
}

// An empty field is not digits, so Num() reports a field that is missing or was never cut.
bool Digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Holds only a reference to the caller's EftReadFile; the layout methods write originator, file
// number, items, counts and totals there as they read.
class Reader {
 public:
  explicit Reader(EftReadFile& out) : out_(out) {}

  void Problem(const std::string& where, const std::string& what) {
    out_.problems.push_back(where + ": " + what);
  }

  using Rec = std::map<std::string, std::string>;

  // The item of a Canadian detail record: amount, institution and transit
  // must be digits; the value date comes from the record's own field, or from
  // its batch header when `batchDate` is given.
  EftReadItem Detail(Rec& d, bool credit, const char* refField, const char* dateField,
                     const std::string& where, const std::string* batchDate = nullptr) {
    // Only the amount's value is kept; the other Num() calls just check the digits. A non-digit
    // amount gives -1 cents, which AddItem() still adds, so the trailer comparison reports a
    // difference as well.
    EftReadItem item;
    item.credit = credit;
    item.cents = Num(d, "amount", where);
    Num(d, "inst", where);
    Num(d, "transit", where);
    if (!batchDate) Num(d, dateField, where);
    item.institution = d["inst"];
    item.transit = d["transit"];
    item.account = Trim(d["account"]);
    item.name = Trim(d["name"]);
    item.reference = Trim(d[refField]);
    // BMO passes its batch header's due date, as its detail records carry none.
    item.date = batchDate ? *batchDate : d[dateField];
    return item;
  }

  // The record's fields by the table; the table must cover the record exactly.
  Rec Read(const Table& t, const std::string& rec, const std::string& where) {
    Rec r;
    if (Width(t) != rec.size()) {
      Problem(where, "table of " + std::to_string(Width(t)) + " for a record of " +
                         std::to_string(rec.size()));
      return r;
    }
    size_t at = 0;
    for (const Field& f : t) {
      r[f.name] = rec.substr(at, f.width);
      at += f.width;
    }
    return r;
  }

  int64_t Num(const Rec& r, const char* field, const std::string& where) {
    auto it = r.find(field);
    // -1 is the failure value, below any real amount or count. Leading zeros are allowed:
    // "0000012345" gives 12345.
    if (it == r.end() || !Digits(it->second)) {
      Problem(where,
              std::string(field) + " is not digits: '" + (it == r.end() ? "" : it->second) + "'");
      return -1;
    }
    return std::stoll(it->second);
  }

  void Expect(const Rec& r, const char* field, const std::string& want, const std::string& where) {
    auto it = r.find(field);
    const std::string got = it == r.end() ? "<none>" : it->second;
    if (got != want) Problem(where, std::string(field) + " is '" + got + "', not '" + want + "'");
  }

  void Blank(const Rec& r, const char* field, const std::string& where) {
    auto it = r.find(field);
    // Missing fields pass here and in Zeros(), as a failed Read() has already reported the record.
    if (it != r.end() && !AllOf(it->second, ' '))
      Problem(where, std::string(field) + " is not blank");
  }

  void Zeros(const Rec& r, const char* field, const std::string& where) {
    auto it = r.find(field);
    if (it != r.end() && !AllOf(it->second, '0'))
      Problem(where, std::string(field) + " is not zeros");
  }

  // Records of `length` each followed by `end`; with `lastBare` the last
  // one has no line end.
  std::vector<std::string> Split(const std::string& bytes, size_t length, const std::string& end,
                                 bool lastBare) {
    // Traces: with lastBare false, "R1\r\nR2" reports no line end after R2, and "R1\r\nR2\r\n" is
    // clean. With lastBare true it is the other way round: the trailing "\r\n" is reported. Empty
    // input gives no records.
    std::vector<std::string> recs;
    size_t at = 0;
    while (at < bytes.size()) {
      const std::string where = "record " + std::to_string(recs.size() + 1);
      size_t stop = bytes.find(end, at);
      const bool last = stop == std::string::npos;
      if (last) stop = bytes.size();
      std::string rec = bytes.substr(at, stop - at);
      // A lone CR or LF inside a record, e.g. an LF-only line end in a CRLF file, leaves the break
      // in the record.
      if (rec.find_first_of("\r\n") != std::string::npos) Problem(where, "stray line break");
      if (rec.size() != length) {
        Problem(where,
                "length " + std::to_string(rec.size()) + " instead of " + std::to_string(length));
      }
      for (unsigned char c : rec) {
        // Only 0x20 to 0x7E pass; one problem is reported per record however many bytes fail.
        if (c < 0x20 || c > 0x7E) {
          Problem(where, "character outside printable ASCII");
          break;
        }
      }
      if (last && !lastBare) Problem(where, "no line end after the last record");
      recs.push_back(std::move(rec));
      at = last ? bytes.size() : stop + end.size();
      if (!last && lastBare && at == bytes.size()) Problem(where, "line end after the last record");
    }
    // The record count is kept even when the layout method later stops on too few records.
    out_.records = recs.size();
    return recs;
  }

  // The single place where counts and cent totals grow, so the trailer checks compare against
  // exactly the items returned.
  void AddItem(EftReadItem item) {
    if (item.credit) {
      ++out_.creditCount;
      out_.creditCents += item.cents;
    } else {
      ++out_.debitCount;
      out_.debitCents += item.cents;
    }
    out_.items.push_back(std::move(item));
  }

  void Cpa005(const std::string& bytes);
  void Bmo(const std::string& bytes);
  void Rbc(const std::string& bytes);
  void Td(const std::string& bytes);
  void Scotia(const std::string& bytes);
  void Nacha(const std::string& bytes);

 private:
  EftReadFile& out_;
};

void Reader::Cpa005(const std::string& bytes) {
  // 1464-character CRLF records, the last one ended too; at least a header, one detail record and
  // a trailer.
  const auto recs = Split(bytes, 1464, "\r\n", false);
  if (recs.size() < 3) {
    Problem("file", "fewer than three records");
    return;
  }
  char dir = 0;
  int64_t itemNo = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    const std::string where = "record " + std::to_string(i + 1);
    Rec r = Read(kCpaRecord, recs[i], where);
    if (r.empty()) continue;
    // The count field is the 1-based record number: record 3 must carry "000000003".
    if (Num(r, "count", where) != int64_t(i + 1))
      Problem(where, "logical record count out of order");
    if (i == 0) {
      // Originator and file creation number come from the first record; every later record must
      // repeat them.
      out_.originator = r["originator"];
      out_.fileNumber = r["fcn"];
    } else {
      Expect(r, "originator", out_.originator, where);
      Expect(r, "fcn", out_.fileNumber, where);
    }
    if (!Digits(r["fcn"])) Problem(where, "file creation number is not digits");
    const std::string& body = r["body"];
    if (i == 0) {
      Expect(r, "type", "A", where);
      Rec h = Read(kCpaHeader, body, where + " header");
      Num(h, "created", where);
      Num(h, "centre", where);
      Blank(h, "reserved", where);
      Expect(h, "currency", "CAD", where);
      Blank(h, "filler", where);
      continue;
    }
    // The last record is always read as the trailer, whatever its type field says.
    if (i + 1 == recs.size()) {
      Expect(r, "type", "Z", where);
      Rec z = Read(kCpaTrailer, body, where + " trailer");
      const int64_t dv = Num(z, "debitValue", where), dc = Num(z, "debitCount", where);
      const int64_t cv = Num(z, "creditValue", where), cc = Num(z, "creditCount", where);
      // Compared against the totals AddItem() built from the detail segments above, since the
      // trailer is the last record read.
      if (dv != out_.debitCents || dc != out_.debitCount)
        Problem(where, "debit total or count differs");
      if (cv != out_.creditCents || cc != out_.creditCount)
        Problem(where, "credit total or count differs");
      Zeros(z, "errors", where);
      Blank(z, "filler", where);
      continue;
    }
    const std::string type = r["type"];
    if (type != "C" && type != "D") Problem(where, "record type " + type);
    // The first detail record fixes the direction, so a file holds only credits (C) or only debits
    // (D).
    if (dir == 0) dir = type[0];
    if (type[0] != dir) Problem(where, "credit and debit records in one file");
    // The 1440-wide body holds six 240-wide segments, each one item.
    for (size_t s = 0; s < 6; ++s) {
      const std::string seg = body.substr(s * 240, 240);
      const std::string sw = where + " segment " + std::to_string(s + 1);
      // Blank segments may only close the last detail record, the one before the trailer, and
      // everything after the first blank one must be blank too.
      if (AllOf(seg, ' ')) {
        // Empty segments only end the last detail record.
        if (i + 2 != recs.size()) Problem(sw, "empty segment before the last detail record");
        for (size_t t = s + 1; t < 6; ++t) {
          if (!AllOf(body.substr(t * 240, 240), ' ')) Problem(sw, "segment after an empty one");
        }
        break;
      }
      Rec g = Read(kCpaSegment, seg, sw);
      // The transaction type must agree with the record type: 450 for C, 700 for D.
      Expect(g, "txType", dir == 'C' ? "450" : "700", sw);
      Zeros(g, "trace", sw);
      Expect(g, "storedType", "000", sw);
      Expect(g, "userId", out_.originator, sw);
      Blank(g, "sundry", sw);
      Blank(g, "filler", sw);
      Blank(g, "settlement", sw);
      Zeros(g, "invalid", sw);
      ++itemNo;
      // Cross reference: reference + file creation number + item number.
      const std::string xref = Trim(g["crossRef"]);
      // itemNo counts across all detail records. With file number "0042", the third item's tail is
      // "004200003"; a cross reference "INV123004200003" then gives the reference "INV123".
      const std::string tail = out_.fileNumber + Zero(uint64_t(itemNo), 5);
      if (xref.size() < tail.size() || xref.substr(xref.size() - tail.size()) != tail) {
        Problem(sw, "cross reference does not end with the file and item numbers");
      }
      EftReadItem item;
      item.credit = dir == 'C';
      item.cents = Num(g, "amount", sw);
      Num(g, "due", sw);
      Num(g, "instId", sw);
      // The nine-digit instId splits into a four-digit institution and a five-digit transit.
      item.institution = Cut(g["instId"], 0, 4);
      item.transit = Cut(g["instId"], 4, 5);
      item.account = Trim(g["account"]);
      item.name = Trim(g["payee"]);
      item.reference =
          xref.size() >= tail.size() ? xref.substr(0, xref.size() - tail.size()) : xref;
      item.date = g["due"];
      AddItem(item);
    }
  }
}

void Reader::Bmo(const std::string& bytes) {
  // Records end in CR alone, so any LF is reported once for the whole file.
  if (bytes.find('\n') != std::string::npos) Problem("file", "line feed in a CR-only file");
  const auto recs = Split(bytes, 80, "\r", false);
  if (recs.size() < 4) {
    Problem("file", "fewer than four records");
    return;
  }
  Rec h = Read(kBmoHeader, recs.front(), "header");
  Expect(h, "type", "A", "header");
  Expect(h, "centre", "00120", "header");
  Num(h, "sequence", "header");
  Num(h, "created", "header");
  Blank(h, "filler", "header");
  out_.originator = h["originator"];
  out_.fileNumber = h["sequence"];
  size_t i = 1;
  bool sawDebit = false;
  // Each pass reads one batch: an X header, detail records, then a Y trailer; the last record is
  // left for the file trailer.
  while (i + 1 < recs.size()) {
    const std::string where = "record " + std::to_string(i + 1);
    Rec bh = Read(kBmoBatchHeader, recs[i], where);
    Expect(bh, "type", "X", where);
    const std::string code = bh["code"];
    if (code != "C450" && code != "D700") Problem(where, "batch code " + code);
    const bool credit = code == "C450";
    // Credit batches must all come before the first debit batch.
    if (credit && sawDebit) Problem(where, "credit batch after the debit batch");
    if (!credit) sawDebit = true;
    Expect(bh, "inst", "0001", where);
    Num(bh, "transit", where);
    Num(bh, "due", where);
    Blank(bh, "filler", where);
    ++i;
    int64_t count = 0, total = 0;
    // Details run until the first record that does not start with the batch's C or D, normally its
    // Y trailer.
    while (i + 1 < recs.size() && recs[i][0] == (credit ? 'C' : 'D')) {
      const std::string dw = "record " + std::to_string(i + 1);
      Rec d = Read(kBmoDetail, recs[i], dw);
      // The date comes from the batch header's due field, so no date field of the detail is named.
      EftReadItem item = Detail(d, credit, "ref", "", dw, &bh["due"]);
      ++count;
      total += item.cents;
      AddItem(item);
      ++i;
    }
    if (count == 0) Problem(where, "batch without items");
    // Reaching the last record here means the batch ran into the file trailer.
    if (i + 1 >= recs.size()) {
      Problem(where, "batch without its trailer");
      break;
    }
    const std::string tw = "record " + std::to_string(i + 1);
    Rec bt = Read(kBmoBatchTrailer, recs[i], tw);
    Expect(bt, "type", "Y", tw);
    Expect(bt, "dc", credit ? "C" : "D", tw);
    // Batch count and total cover this batch only; the file trailer below checks the sums over all
    // batches.
    if (Num(bt, "count", tw) != count || Num(bt, "total", tw) != total) {
      Problem(tw, "batch count or total differs");
    }
    Blank(bt, "filler", tw);
    ++i;
  }
  Rec z = Read(kBmoTrailer, recs.back(), "trailer");
  Expect(z, "type", "Z", "trailer");
  if (Num(z, "debitTotal", "trailer") != out_.debitCents ||
      Num(z, "debitCount", "trailer") != out_.debitCount ||
      Num(z, "creditTotal", "trailer") != out_.creditCents ||
      Num(z, "creditCount", "trailer") != out_.creditCount) {
    Problem("trailer", "file totals or counts differ");
  }
  Blank(z, "filler", "trailer");
}

void Reader::Rbc(const std::string& bytes) {
  // The file must begin with exactly this routing line; records are split from the text after it.
  const std::string routing = "$$AA01STD0152[PROD[NL$$\r\n";
  if (bytes.compare(0, routing.size(), routing) != 0) {
    Problem("file", "no routing line");
    return;
  }
  const auto recs = Split(bytes.substr(routing.size()), 152, "\r\n", false);
  if (recs.size() < 3) {
    Problem("file", "fewer than three records");
    return;
  }
  for (size_t i = 0; i < recs.size(); ++i) {
    // The first six characters hold the 1-based record number: record 2 must start "000002".
    if (recs[i].substr(0, 6) != Zero(i + 1, 6)) {
      Problem("record " + std::to_string(i + 1), "record number out of order");
    }
  }
  Rec h = Read(kRbcHeader, recs.front(), "header");
  Expect(h, "type", "A", "header");
  Expect(h, "code", "HDR", "header");
  Expect(h, "currency", "CAD", "header");
  Expect(h, "inputType", "1", "header");
  Num(h, "fileNum", "header");
  Num(h, "created", "header");
  Blank(h, "filler", "header");
  out_.originator = h["client"];
  out_.fileNumber = h["fileNum"];
  char dir = 0;
  for (size_t i = 1; i + 1 < recs.size(); ++i) {
    const std::string where = "record " + std::to_string(i + 1);
    Rec d = Read(kRbcDetail, recs[i], where);
    // Type letter and code together, e.g. "C" and "450" give "C450".
    const std::string kind = d["type"] + d["code"];
    if (kind != "C450" && kind != "D700") Problem(where, "transaction " + kind);
    // The first detail record fixes the direction for the whole file.
    if (dir == 0) dir = kind[0];
    if (kind[0] != dir) Problem(where, "credits and debits in one file");
    Expect(d, "client", out_.originator, where);
    Expect(d, "payment", "01", where);
    Blank(d, "filler1", where);
    Blank(d, "blank", where);
    Blank(d, "sequence", where);
    Expect(d, "language", "E", where);
    Expect(d, "currency", "CAD", where);
    Expect(d, "country", "CAN", where);
    Expect(d, "optional", "N", where);
    // The reference comes from the customer field and the date from the record's own date field.
    EftReadItem item = Detail(d, dir == 'C', "customer", "date", where);
    AddItem(item);
  }
  Rec z = Read(kRbcTrailer, recs.back(), "trailer");
  Expect(z, "type", "Z", "trailer");
  Expect(z, "code", "TRL", "trailer");
  Expect(z, "client", out_.originator, "trailer");
  Expect(z, "reserved", "  000000", "trailer");
  Blank(z, "filler", "trailer");
  // A credit file counts in the credit fields and leaves the debit ones
  // blank; a debit file the other way round.
  const bool credit = dir == 'C';
  Blank(z, credit ? "debitCount" : "creditCount", "trailer");
  Blank(z, credit ? "debitValue" : "creditValue", "trailer");
  const int64_t count = Num(z, credit ? "creditCount" : "debitCount", "trailer");
  const int64_t value = Num(z, credit ? "creditValue" : "debitValue", "trailer");
  // All items are compared with one direction's count, which holds because the file may carry only
  // one direction.
  if (count != int64_t(out_.items.size()) ||
      value != (credit ? out_.creditCents : out_.debitCents)) {
    Problem("trailer", "count or total differs");
  }
}

void Reader::Td(const std::string& bytes) {
  // 80-character CRLF records: a header, details, and a trailer as the last record.
  const auto recs = Split(bytes, 80, "\r\n", false);
  if (recs.size() < 3) {
    Problem("file", "fewer than three records");
    return;
  }
  Rec h = Read(kTdHeader, recs.front(), "header");
  Expect(h, "type", "H", "header");
  Expect(h, "code", "700", "header");
  Num(h, "created", "header");
  Num(h, "fileNum", "header");
  Blank(h, "filler", "header");
  out_.originator = h["originator"];
  out_.fileNumber = h["fileNum"];
  // The header's dc field sets the direction for every detail record; a value other than C or D
  // reads the details as debits.
  const bool credit = h["dc"] == "C";
  if (h["dc"] != "C" && h["dc"] != "D") Problem("header", "direction " + h["dc"]);
  for (size_t i = 1; i + 1 < recs.size(); ++i) {
    const std::string where = "record " + std::to_string(i + 1);
    Rec d = Read(kTdDetail, recs[i], where);
    Expect(d, "type", "D", where);
    EftReadItem item = Detail(d, credit, "ref", "date", where);
    AddItem(item);
  }
  Rec t = Read(kTdTrailer, recs.back(), "trailer");
  Expect(t, "type", "T", "trailer");
  // The total is compared with credit plus debit cents, one of which is zero for a one-direction
  // file.
  if (Num(t, "count", "trailer") != int64_t(out_.items.size()) ||
      Num(t, "total", "trailer") != out_.creditCents + out_.debitCents) {
    Problem("trailer", "count or total differs");
  }
  Blank(t, "filler", "trailer");
}

void Reader::Scotia(const std::string& bytes) {
  // 105-character CRLF records: a header, a settlement record, at least one detail and a trailer.
  const auto recs = Split(bytes, 105, "\r\n", false);
  if (recs.size() < 4) {
    Problem("file", "fewer than four records");
    return;
  }
  Rec h = Read(kScotiaHeader, recs[0], "header");
  Expect(h, "type", "A", "header");
  Expect(h, "count", "000000001", "header");
  Expect(h, "centre", "00220", "header");
  Expect(h, "service", "D", "header");
  Num(h, "fcn", "header");
  Num(h, "created", "header");
  Blank(h, "filler", "header");
  out_.originator = h["customer"];
  out_.fileNumber = h["fcn"];
  Rec y = Read(kScotiaSettlement, recs[1], "settlement");
  Expect(y, "type", "Y", "settlement");
  Expect(y, "inst", "002", "settlement");
  Num(y, "transit", "settlement");
  Blank(y, "filler", "settlement");
  // Details are records 3 to the one before last; each picks its own direction from its kind, so
  // credits and debits may mix.
  for (size_t i = 2; i + 1 < recs.size(); ++i) {
    const std::string where = "record " + std::to_string(i + 1);
    Rec d = Read(kScotiaDetail, recs[i], where);
    const std::string kind = d["type"] + d["code"];
    if (kind != "C450" && kind != "D700") Problem(where, "transaction " + kind);
    Blank(d, "filler", where);
    EftReadItem item = Detail(d, kind == "C450", "crossRef", "due", where);
    // The sundry field must hold the first 15 characters of the reference: a reference
    // "ABCDEFGHIJKLMNOPQ" needs sundry "ABCDEFGHIJKLMNO".
    if (Trim(d["sundry"]) != item.reference.substr(0, 15))
      Problem(where, "sundry differs from the reference");
    AddItem(item);
  }
  Rec z = Read(kScotiaTrailer, recs.back(), "trailer");
  Expect(z, "type", "Z", "trailer");
  Blank(z, "blank", "trailer");
  Expect(z, "customer", out_.originator, "trailer");
  Expect(z, "fcn", out_.fileNumber, "trailer");
  if (Num(z, "debitValue", "trailer") != out_.debitCents ||
      Num(z, "debitCount", "trailer") != out_.debitCount ||
      Num(z, "creditValue", "trailer") != out_.creditCents ||
      Num(z, "creditCount", "trailer") != out_.creditCount) {
    Problem("trailer", "totals or counts differ");
  }
  Blank(z, "filler", "trailer");
}

void Reader::Nacha(const std::string& bytes) {
  // 94-character CRLF records, the last one without a line end; at least five records: file
  // header, batch header, one entry, batch control and file control.
  const auto recs = Split(bytes, 94, "\r\n", true);
  if (recs.size() < 5) {
    Problem("file", "fewer than five records");
    return;
  }
  // No filler records: the file control is the last record.
  const size_t end = recs.size();
  // A last record of all 9s is padding, which this reader does not accept, so it stops there.
  if (recs[end - 1] == std::string(94, '9')) {
    Problem("file", "a filler record");
    return;
  }
  Rec fh = Read(kNachaFileHeader, recs[0], "file header");
  Expect(fh, "type", "1", "file header");
  Expect(fh, "priority", "01", "file header");
  Expect(fh, "recordSize", "094", "file header");
  Expect(fh, "blocking", "10", "file header");
  Expect(fh, "format", "1", "file header");
  Num(fh, "date", "file header");
  Num(fh, "time", "file header");
  out_.originator = fh["origin"];
  Rec bh = Read(kNachaBatchHeader, recs[1], "batch header");
  Expect(bh, "type", "5", "batch header");
  Expect(bh, "companyId", out_.originator, "batch header");
  Expect(bh, "sec", "PPD", "batch header");
  Expect(bh, "batch", "0000001", "batch header");
  const std::string svc = bh["svc"];
  const std::string odfi = bh["odfi"];
  int64_t hash = 0;
  // Entries are the records between the batch header and the batch control; they are numbered from
  // 1 in messages and traces.
  for (size_t i = 2; i + 2 < end; ++i) {
    const std::string where = "entry " + std::to_string(i - 1);
    Rec e = Read(kNachaEntry, recs[i], where);
    Expect(e, "type", "6", where);
    const std::string code = e["txCode"];
    if (code != "22" && code != "27") Problem(where, "transaction code " + code);
    Expect(e, "addenda", "0", where);
    // The trace is the 8-digit ODFI plus the 7-digit entry number: ODFI "12345678" and entry 3
    // give "123456780000003".
    Expect(e, "trace", odfi + Zero(i - 1, 7), where);
    const int64_t rdfi = Num(e, "rdfi", where);
    Num(e, "check", where);
    // The hash sums the 8-digit RDFI fields; an RDFI that fails Num() is left out rather than
    // adding -1.
    if (rdfi >= 0) hash += rdfi;
    EftReadItem item;
    // Code 22 is a credit and 27 a debit; any other code is reported and read as a debit.
    item.credit = code == "22";
    item.cents = Num(e, "amount", where);
    // The nine-digit routing number is the RDFI plus its check digit, cut into a four-digit
    // institution and a five-digit transit.
    const std::string routing = e["rdfi"] + e["check"];
    item.institution = Cut(routing, 0, 4);
    item.transit = Cut(routing, 4, 5);
    item.account = Trim(e["account"]);
    item.name = Trim(e["name"]);
    item.reference = Trim(e["id"]);
    item.date = bh["effDate"];  // the batch's entries move money on its effective date
    AddItem(item);
  }
  // Mixed entries need 200, credits only 220, and debits only 225.
  const std::string wantSvc = out_.creditCount && out_.debitCount ? "200"
                              : out_.creditCount                  ? "220"
                                                                  : "225";
  if (svc != wantSvc) Problem("batch header", "service class " + svc + " for these entries");
  // Only the low ten digits of the hash are kept: a sum of 12345678901 gives 2345678901.
  const int64_t hash10 = hash % 10000000000LL;
  Rec bc = Read(kNachaBatchControl, recs[end - 2], "batch control");
  Expect(bc, "type", "8", "batch control");
  Expect(bc, "svc", svc, "batch control");
  Expect(bc, "companyId", out_.originator, "batch control");
  Expect(bc, "odfi", odfi, "batch control");
  Expect(bc, "batch", "0000001", "batch control");
  if (Num(bc, "count", "batch control") != int64_t(out_.items.size()) ||
      Num(bc, "hash", "batch control") != hash10 ||
      Num(bc, "debit", "batch control") != out_.debitCents ||
      Num(bc, "credit", "batch control") != out_.creditCents) {
    Problem("batch control", "count, hash or totals differ");
  }
  Rec fc = Read(kNachaFileControl, recs[end - 1], "file control");
  Expect(fc, "type", "9", "file control");
  Expect(fc, "batches", "000001", "file control");
  out_.entryHash = Num(fc, "hash", "file control");
  out_.blockCount = Num(fc, "blocks", "file control");
  // Blocks are ten records, rounded up: 23 records need 3 blocks.
  if (out_.blockCount != int64_t((recs.size() + 9) / 10)) {
    Problem("file control", "block count " + std::to_string(out_.blockCount));
  }
  if (Num(fc, "entries", "file control") != int64_t(out_.items.size()) ||
      out_.entryHash != hash10 || Num(fc, "debit", "file control") != out_.debitCents ||
      Num(fc, "credit", "file control") != out_.creditCents) {
    Problem("file control", "count, hash or totals differ");
  }
  Blank(fc, "reserved", "file control");
}

}  // namespace

// Each call reads one file into a new EftReadFile; an empty problems list means every check
// passed.
EftReadFile EftRead(EftLayout layout, const std::string& bytes) {
  EftReadFile out;
  Reader r(out);
  switch (layout) {
    case EftLayout::Cpa005:
      r.Cpa005(bytes);
      break;
    case EftLayout::Bmo:
      r.Bmo(bytes);
      break;
    case EftLayout::Rbc:
      r.Rbc(bytes);
      break;
    case EftLayout::Td:
      r.Td(bytes);
      break;
    case EftLayout::Scotia:
      r.Scotia(bytes);
      break;
    case EftLayout::Nacha:
      r.Nacha(bytes);
      break;
  }
  return out;
}

const char* EftLayoutName(EftLayout layout) {
  switch (layout) {
    case EftLayout::Cpa005:
      return "CPA-005";
    case EftLayout::Bmo:
      return "BMO";
    case EftLayout::Rbc:
      return "RBC";
    case EftLayout::Td:
      return "TD";
    case EftLayout::Scotia:
      return "Scotiabank";
    case EftLayout::Nacha:
      return "NACHA";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

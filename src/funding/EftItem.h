#pragma once
// The EFT item that payouts and collections hand to the bank-file writers,
// and what every bank layout shares: cents, the banks' character set,
// fixed-width records, account checks and masking, the saved item lists,
// the file folders and the file-number sequences.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"

// Pay types that move money through bank files (the merchant's pay type).
inline constexpr int EFTPAYTYPE_EFT = 1;  // Canadian EFT
inline constexpr int EFTPAYTYPE_ACH = 2;  // U.S. ACH

// A bank account, transit first as the merchant helpers hand it out. For a
// U.S. account the institution and transit are the routing number's first
// four and last five digits.
struct EftAccount {
  std::string transit;
  std::string institution;
  std::string account;
  bool Complete() const;  // no part blank
};

struct EftItem;
// The item's account (an empty one when the item has none), without a copy.
const EftAccount& EFTACCT(const EftItem& item);

struct EftItem {
  std::string reference;  // merchant id, or "CONS" + 4 digits
  Decimal amount;         // dollars, never negative; rounded to cents when written
  bool isCredit = true;   // true: paid to the account holder; false: drawn from it
  Date valueDate;         // the day the money moves
  // Callers that know only the first four elements leave these empty: the
  // dispatch then takes the merchant's name, billing account and pay type.
  std::optional<std::string> name;
  std::optional<EftAccount> account;
  int payType = 0;  // EFTPAYTYPE_EFT or EFTPAYTYPE_ACH; 0: the merchant's
};

// ---- Amounts and texts ----

// Cents of an amount, rounded half away from zero.
int64_t EFTCENTS(const Decimal& amount);
// Dollars of a number of cents.
Decimal EFTDOLLARS(int64_t cents);
// Text as the banks' fixed-width records take it: plain ASCII, one byte a
// character. Accented letters lose their accents, control characters and
// other characters become blanks, "~" (the array-text mark) becomes "-".
std::string EFTBANKTEXT(std::string_view text);
// An account number as logs, reports and messages show it: all but the last
// four characters masked (all of them for four or fewer).
std::string EFTMASKACCT(std::string_view account);

// Date forms of the layouts.
std::string EFTDATE0YYDDD(const Date& d);  // "0" + YY + day of year
std::string EFTDATEYYYYDDD(const Date& d);
std::string EFTDATEDDMMYY(const Date& d);
std::string EFTDATEYYMMDD(const Date& d);

// ---- Fixed-width records ----

// Builds one record field by field. Numbers that do not fit their width and
// texts that must not be cut (accounts, ids) make the record fail instead of
// being cut: a cut digit pays the wrong amount or the wrong account.
class EftRecord {
 public:
  EftRecord() = default;
  // Builds the record at the end of `target` (the file's text) instead of a
  // text of its own, so a large file is written without copying each record.
  explicit EftRecord(std::string& target) : text_(&target), start_(target.size()) {}
  EftRecord(const EftRecord&) = delete;
  EftRecord& operator=(const EftRecord&) = delete;

  // Text blank-padded on the right, cut to the width.
  EftRecord& Text(std::string_view text, size_t width);
  // Text that must fit whole (account numbers, ids), blank-padded on the right.
  EftRecord& Whole(std::string_view text, size_t width, std::string_view what);
  // An account number trimmed, blank-padded on the right; longer than the
  // width fails with the account masked in the reason.
  EftRecord& Account(std::string_view account, size_t width);
  // Digits zero-padded on the left; more digits than the width fail.
  EftRecord& Number(int64_t n, size_t width, std::string_view what);
  EftRecord& Digits(std::string_view digits, size_t width, std::string_view what);
  // Digits trimmed and zero-padded on the left (institution, transit).
  EftRecord& PaddedDigits(std::string_view digits, size_t width, std::string_view what);
  // Fixed parts, made in the caller (a record has many and they are short).
  EftRecord& Raw(std::string_view text) {
    text_->append(text);
    return *this;
  }
  EftRecord& Blanks(size_t n) { return Fill(' ', n); }
  EftRecord& Fill(char c, size_t n) {
    text_->append(n, c);
    return *this;
  }
  // Room for a record of `length`, so it is built without growing.
  EftRecord& Reserve(size_t length) {
    text_->reserve(start_ + length);
    return *this;
  }
  size_t Length() const { return text_->size() - start_; }
  // The record (only for one built in a text of its own).
  const std::string& Str() const { return own_; }
  bool External() const { return text_ != &own_; }
  // The first field that failed ("" when none).
  const std::string& Error() const { return error_; }
  // The finished record; fails when a field failed or the length is not `length`.
  bool Finish(size_t length, std::string& error) const;

 private:
  bool Field(std::string_view text, size_t width);

  std::string own_;
  std::string* text_ = &own_;
  size_t start_ = 0;
  std::string error_;
};

// Items handed to a writer without copying them: a list of items, or
// pointers to items kept elsewhere (the dispatch routes the caller's items
// by pointer).
class EftItemRefs {
 public:
  EftItemRefs(const std::vector<EftItem>& items) : list_(items.data()), n_(items.size()) {}
  EftItemRefs(const std::vector<const EftItem*>& refs) : refs_(refs.data()), n_(refs.size()) {}
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const EftItem& operator[](size_t i) const { return refs_ ? *refs_[i] : list_[i]; }
  const EftItem& front() const { return (*this)[0]; }

  class iterator {
   public:
    iterator(const EftItemRefs* of, size_t at) : of_(of), at_(at) {}
    const EftItem& operator*() const { return (*of_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return at_ != o.at_; }

   private:
    const EftItemRefs* of_;
    size_t at_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, n_); }

 private:
  const EftItem* list_ = nullptr;
  const EftItem* const* refs_ = nullptr;
  size_t n_ = 0;
};

// What a layout builder produces: the file text, or why there is none.
struct EftText {
  std::string text;
  std::string error;
  int creditCount = 0, debitCount = 0;
  int64_t creditCents = 0, debitCents = 0;
  bool Ok() const { return error.empty(); }
};

// ---- Accounts ----

// Why the item's account cannot go into a bank file ("" when it can): a part
// blank or not digits, an institution or transit too long, an account longer
// than the layout's field (`accountWidth`) or holding blanks or characters
// banks do not take. A Canadian institution has at most three significant
// digits (it is written as "0" + three digits).
std::string EFTACCOUNTPROBLEM(const EftAccount& acct, size_t accountWidth, bool canadian);
// The account key: institution (4 digits) + transit (5 digits) + account.
std::string EFTACCOUNTKEY(const EftAccount& acct);
// A key as stored or typed, with its "-" and blanks removed.
std::string EFTNORMALKEY(std::string_view key);
// Institution left-padded with "0" to 4, transit to 5.
std::string EFTINST4(const EftAccount& acct);
std::string EFTTRANSIT5(const EftAccount& acct);
// The two as one field of nine (EFTINST4 + EFTTRANSIT5), made in `buf` for
// the usual account; a part too long for its place goes through `spill`
// whole, so the field that takes it reports the record's fault.
std::string_view EFTINSTTRANSIT(const EftAccount& acct, char (&buf)[9], std::string& spill);

// ---- Item lists ----

// The six-element array {reference, amount, isCredit, value date, name,
// {transit, institution, account}} and back (nullopt for a malformed entry).
Array EFTITEMTOARRAY(const EftItem& item);
std::optional<EftItem> EFTITEMFROMARRAY(const Value& v);
// Appends the array text of the items' arrays (ARRTOSTR of EFTITEMTOARRAY of
// each), written straight from the items.
void EFTAPPENDITEMLIST(std::string& out, const std::vector<EftItem>& items);
void EFTAPPENDITEMLIST(std::string& out, EftItemRefs items);
// Header of a saved item list: file number (4) + description right-aligned
// in 16 + item count (5) + amount (15 wide, 2 decimals). nullopt (with the
// reason in `error`) when the count or the amount does not fit its field.
std::optional<std::string> EFTLISTHEAD(const std::string& fileNum, const std::string& description,
                                       size_t count, const Decimal& amount,
                                       std::string* error = nullptr);

// A saved item list read back (BILLSAVEBMO, BILLSAVENBC): the head of
// EFTLISTHEAD, for National Bank then "CR" or "DB", then the items.
struct EftItemList {
  std::string fileNum;      // the head's 4 digits
  std::string description;  // blanks trimmed
  std::string direction;    // "CR" or "DB"; "" for a list without one
  Decimal total;
  std::vector<EftItem> items;
};
// nullopt when the head is not one (file number and count digits), the
// direction is asked for and missing, an entry is malformed, or the items
// are not exactly as many as the head says (a list cut short would be
// prepared to pay fewer than it says).
std::optional<EftItemList> EFTREADITEMLIST(std::string_view text, bool withDirection);

// ---- Files ----

// Letters, digits, "_" and "-" only, for the parts of file names that come
// from data (no path separators, dots or blanks).
std::string EFTSAFENAME(std::string_view text);
// A file number as passed: 1 to 4 digits.
bool EFTVALIDFILENUM(std::string_view fileNum);
// The folder "EFTFiles/<sub>/" in the program folder (created; "" when it
// cannot be), ending in "/".
std::string EFTFOLDER(const std::string& sub);
// A bank or list file written whole, through EftFileWriter; false when it
// cannot be.
bool EFTWRITEFILE(const std::string& path, std::string_view text);

// A file written as it is made: into a work file of no name (or a hidden one
// beside `path` where the file system has none), synced and renamed into
// place by Commit() only when whole (a file it replaces keeps its
// permissions). A writer never committed leaves nothing behind. Large files
// go through one small buffer this way instead of a fresh text of their
// whole size, and the disk starts on each chunk as it is written.
class EftFileWriter {
 public:
  // The text in memory is handed over once it holds this much.
  static constexpr size_t kChunk = size_t(1) << 20;

  explicit EftFileWriter(const std::string& path);
  ~EftFileWriter();
  EftFileWriter(const EftFileWriter&) = delete;
  EftFileWriter& operator=(const EftFileWriter&) = delete;

  // Writes the text and empties it (keeping its room); false when it cannot.
  bool Write(std::string& text);
  // Writes text held elsewhere (a file made whole), without a copy.
  bool WriteView(std::string_view text);
  // Writes `text` when it holds a chunk; false when it cannot be written.
  bool WriteFull(std::string& text) { return text.size() < kChunk || Write(text); }
  // Overwrites bytes already written at `offset` (a count known only at the end).
  bool WriteAt(size_t offset, std::string_view text);
  size_t Written() const { return written_; }
  // Syncs the work file and gives it its name; false when it cannot.
  bool Commit();

 private:
  std::string path_, tmp_;
  int fd_ = -1;
  bool replacing_ = false, unnamed_ = false;
  unsigned mode_ = 0;
  bool failed_ = false, done_ = false;
  size_t written_ = 0;
};

// The item list (as EFTAPPENDITEMLIST) appended to `out` and written through
// `file` a chunk at a time; `out` may already hold the list's head. False
// when the file cannot be written. Whatever is left in `out` is the caller's
// to write.
bool EFTWRITEITEMLIST(EftFileWriter& file, std::string& out, EftItemRefs items);

// ---- File-number sequences the operator chooses from ----
// A sequence is a setting holding the last number used as 4-digit text.
// Numbers are claimed by one conditional update on the server, so two
// workstations never write two files under one number.

// The last number used (noCache), `def` when the setting is missing.
int EFTSEQLAST(const std::string& name, bool common, const std::string& def);
// Records `number` as the last used when it is above the stored one (any
// number after 9999). False when it is not: another workstation or an earlier
// file has used it. `previous` gets the stored value it replaced.
bool EFTSEQCLAIM(const std::string& name, int number, bool common, const std::string& def,
                 std::string* previous = nullptr);
// Gives a claimed number back (a file that was not saved after all): the
// sequence holds again `previous`, the value the claim replaced, when the
// claimed number is still the last one used.
void EFTSEQRELEASE(const std::string& name, int number, bool common, const std::string& previous);
// Proposes the next number in an input box (`title`, prompt "FileNum"), takes
// the answer re-padded to 4 digits and claims it; a number already used is
// refused with a message and asked again. nullopt when cancelled or empty.
// `previous` gets what the claim replaced, for EFTSEQRELEASE.
std::optional<std::string> EFTASKFILENUM(const std::string& title, const std::string& seqName,
                                         bool common, const std::string& def,
                                         std::string* previous = nullptr);

// ---- Upload files prepared from a saved item list ----
// A bank pays an upload file whatever its file number, so one made again
// from the same items (the same list, a copy or an edit of it) pays twice.
// Uploads are known by the money they move: the key digests each item's
// reference, cents, direction, value date and account digits, in order; the
// bytes and name of the list do not count.
std::string EFTITEMSKEY(const std::vector<EftItem>& items);
// True to go on: no upload of `bank` was made from these items yet, or the
// operator says they must go again (No preselected), as when the bank
// refused the first file.
bool EFTPREPAREDASK(const std::string& bank, const std::string& key, const std::string& title);
// Records the upload written from the items: its file number and today.
void EFTPREPAREDNOTE(const std::string& bank, const std::string& key, const std::string& number);

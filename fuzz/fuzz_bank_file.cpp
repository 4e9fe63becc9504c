// Bank files as the writers prepare them, read back: items made from the
// input (any names, amounts, accounts) go through a layout's writer; a file
// the writer makes passes every check of the independent reader and carries
// each item as given (names as the banks' character set takes them, cut to
// the layout's field). The saved item lists that National Bank and BMO files
// are prepared from read back to the same items and head.
//
// Input: a first byte picks the layout (six banks, then the two saved
// lists); then per item a flag byte (credit, account made of any bytes),
// five bytes of cents, a reference (up to 8 letters and digits), a name (up
// to 40 bytes of any kind) and the account's digits.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "common/MiscProc.h"
#include "funding/EftBanks.h"
#include "funding/EftCpa005.h"
#include "funding/EftItem.h"
#include "support/EftReader.h"

namespace {

const Date kToday = Date::FromYMD(2026, 12, 14);

struct Input {
  std::string_view s;
  uint8_t Byte() {
    if (s.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(s[0]);
    s.remove_prefix(1);
    return b;
  }
  std::string Bytes(size_t n) {
    n = std::min(n, s.size());
    std::string out(s.substr(0, n));
    s.remove_prefix(n);
    return out;
  }
  std::string Digits(size_t n) {
    std::string d;
    for (size_t i = 0; i < n; ++i) d += char('0' + Byte() % 10);
    return d;
  }
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::vector<EftItem> ReadItems(Input& in, bool us) {
  std::vector<EftItem> items;
  while (!in.s.empty() && items.size() < 40) {
    const uint8_t flags = in.Byte();
    EftItem it;
    it.isCredit = flags & 1;
    int64_t cents = 0;
    for (int i = 0; i < 5; ++i) cents = cents << 8 | in.Byte();
    if (!(flags & 2)) cents %= 100000000;  // mostly amounts that fit every layout
    it.amount = EFTDOLLARS(cents);
    const std::string ref = in.Bytes(in.Byte() % 9);
    for (char c : ref) it.reference += std::isalnum(static_cast<unsigned char>(c)) ? c : 'M';
    if (it.reference.empty()) it.reference = "M0000001";
    it.name = in.Bytes(in.Byte() % 41);
    it.valueDate = kToday.AddDays(in.Byte());
    EftAccount a;
    a.institution = us ? "9" + in.Digits(3) : "0" + in.Digits(3);
    a.transit = in.Digits(5);
    a.account = (flags & 4) ? in.Bytes(in.Byte() % 20) : in.Digits(1 + in.Byte() % 12);
    it.account = a;
    it.payType = us ? EFTPAYTYPE_ACH : EFTPAYTYPE_EFT;
    items.push_back(std::move(it));
  }
  return items;
}

void CheckFile(EftLayout layout, size_t nameWidth, std::vector<EftItem> items,
               const EftText& text) {
  if (!text.Ok()) {
    FUZZ_CHECK(!text.error.empty());
    return;
  }
  const EftReadFile read = EftRead(layout, text.text);
  FUZZ_CHECK(read.Ok());
  // BMO batches its credits first.
  if (layout == EftLayout::Bmo)
    std::stable_partition(items.begin(), items.end(), [](const EftItem& i) { return i.isCredit; });
  FUZZ_CHECK(read.items.size() == items.size());
  int64_t credit = 0, debit = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const EftReadItem& r = read.items[i];
    const EftItem& w = items[i];
    FUZZ_CHECK(r.credit == w.isCredit);
    FUZZ_CHECK(r.cents == EFTCENTS(w.amount));
    FUZZ_CHECK(r.account == ALLTRIM(w.account->account));
    FUZZ_CHECK(r.transit == EFTTRANSIT5(*w.account));
    FUZZ_CHECK(r.name == Trim(EFTBANKTEXT(*w.name).substr(0, nameWidth)));
    FUZZ_CHECK(r.reference == w.reference);
    (w.isCredit ? credit : debit) += EFTCENTS(w.amount);
  }
  FUZZ_CHECK(read.creditCents == credit && text.creditCents == credit);
  FUZZ_CHECK(read.debitCents == debit && text.debitCents == debit);
}

void CheckSavedList(const std::vector<EftItem>& items, bool national) {
  if (items.empty()) return;
  const bool credit = items.front().isCredit;
  int64_t cents = 0;
  for (const EftItem& i : items)
    cents += national || !i.isCredit ? EFTCENTS(i.amount) : -EFTCENTS(i.amount);
  const auto head =
      EFTLISTHEAD("0042", items.front().reference + " list", items.size(), EFTDOLLARS(cents));
  if (!head) return;
  std::string text = *head;
  if (national) text += credit ? "CR" : "DB";
  EFTAPPENDITEMLIST(text, items);
  const auto list = EFTREADITEMLIST(text, national);
  FUZZ_CHECK(list.has_value());
  FUZZ_CHECK(list->fileNum == "0042");
  FUZZ_CHECK(list->description ==
             ALLTRIM(EFTBANKTEXT(items.front().reference + " list").substr(0, 16)));
  FUZZ_CHECK(list->direction == (national ? (credit ? "CR" : "DB") : ""));
  FUZZ_CHECK(list->total == EFTDOLLARS(cents));
  FUZZ_CHECK(list->items.size() == items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const EftItem& r = list->items[i];
    const EftItem& w = items[i];
    FUZZ_CHECK(r.reference == EFTBANKTEXT(w.reference));
    FUZZ_CHECK(EFTCENTS(r.amount) == EFTCENTS(w.amount));
    FUZZ_CHECK(r.isCredit == w.isCredit && r.valueDate == w.valueDate);
    FUZZ_CHECK(r.name == EFTBANKTEXT(*w.name));
    FUZZ_CHECK(r.account->transit == EFTBANKTEXT(w.account->transit));
    FUZZ_CHECK(r.account->institution == EFTBANKTEXT(w.account->institution));
    FUZZ_CHECK(r.account->account == EFTBANKTEXT(w.account->account));
  }
  // Cut short, the list is not one.
  FUZZ_CHECK(!EFTREADITEMLIST(std::string_view(text).substr(0, text.size() / 2), national) ||
             text.size() / 2 <= 42);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{FuzzText(data, size)};
  const int pick = in.Byte() % 8;
  std::vector<EftItem> items = ReadItems(in, pick == 5);
  if (items.empty()) return 0;
  // One direction for the layouts that take one a file.
  if (pick != 1 && pick != 4 && pick != 7)
    for (EftItem& i : items) i.isCredit = items.front().isCredit;
  // The dispatch hands a bank's writer only the accounts its field takes.
  const size_t accountWidth[] = {12, 12, 18, 12, 12, 17};
  if (pick < 6)
    std::erase_if(items, [&](const EftItem& i) {
      return !EFTACCOUNTPROBLEM(*i.account, accountWidth[pick], pick != 5).empty();
    });
  if (items.empty()) return 0;
  switch (pick) {
    case 0:
      CheckFile(EftLayout::Cpa005, 30, items,
                CPA005TEXT({"0000012345", "81510", "0829", "CORVANTA PAY", "30099", "7654321"}, 42,
                           items, kToday));
      break;
    case 1:
      CheckFile(EftLayout::Bmo, 29, items,
                BMOFILETEXT({"BMOORIG01", "CORVANTA", "123", "99887766"}, "0007", "10001", items,
                            kToday));
      break;
    case 2:
      CheckFile(EftLayout::Rbc, 30, items,
                RBCFILETEXT({"RBC1200000", "CORVANTA"}, "0042", items, kToday));
      break;
    case 3:
      CheckFile(
          EftLayout::Td, 23, items,
          TDFILETEXT({"TDORIG0001", "CORVANTA", "000412345", "55556666"}, "0042", items, kToday));
      break;
    case 4:
      CheckFile(EftLayout::Scotia, 30, items,
                SCOTIAFILETEXT({"SCOT000001", "CORVANTA", "20020", "123456789012"}, "0042", "10001",
                               items, kToday));
      break;
    case 5:
      CheckFile(EftLayout::Nacha, 22, items,
                NACHAFILETEXT({"1234567890", "CORVANTA", "Corvanta Inc"}, items, "20261214093000"));
      break;
    default:
      CheckSavedList(items, pick == 6);
      break;
  }
  return 0;
}

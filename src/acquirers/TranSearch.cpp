/*
 * Builds and runs the transaction search behind the Search Transactions window. TRANSEARCH shows
 * the input window filled from TRANSEARCHLAST, stores the trimmed answers there, and asks
 * TRANSEARCHWHERE for a bound WHERE clause. An empty form ends the loop, and a bad amount shows a
 * stop box and asks again. TRANSEARCHTEXT runs the query newest first, capped at kMostRows, and
 * formats each row with TRANSEARCHLINE.
 */
#include "acquirers/TranSearch.h"

#include "acquirers/TransactionCls.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"

namespace {

constexpr const char* kTitle = "Search Transactions";
constexpr const char* kCRLF = "\r\n";
// Used as the LIMIT, so the closing count of matches never exceeds 50.
constexpr int kMostRows = 50;

// A string already at or past the width is returned whole, not cut: "12345.67" at width 7 stays
// eight characters.
std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

TranSearchFields& TRANSEARCHLAST() {
  static TranSearchFields f;
  return f;
}

std::optional<std::string> TRANSEARCHWHERE(const TranSearchFields& f, std::string* why) {
  std::string where;
  // Every filled field adds a condition joined with AND, so a row must match all of them.
  auto add = [&](const std::string& condition, const Value& v) {
    where += (where.empty() ? "" : " AND ") + SQLSUBSTITUTE(condition, v);
  };
  const std::string amount = ALLTRIM(f.amount);
  if (!amount.empty()) {
    const auto d = Decimal::Parse(amount);
    if (!d) {
      if (why) *why = "Amount must be a number";
      return std::nullopt;
    }
    add("Amount=%1", Value(*d));
  }
  if (const std::string v = ALLTRIM(f.refNum); !v.empty()) add("RefNum=%1", Value(v));
  if (const std::string v = ALLTRIM(f.authNumber); !v.empty()) add("AuthNumber=%1", Value(v));
  // Only the stored masked form is ever searched, so a whole card number
  // typed here goes no further than its last four digits.
  if (const std::string v = ALLTRIM(f.cardNum); !v.empty()) add("CardNum=%1", Value(TRANMASKCARD(v)));
  // A table without the optional Invoice column holds no invoice number.
  if (const std::string v = ALLTRIM(f.invoice); !v.empty())
    add(TRANHASINVOICE() ? "Invoice=%1" : "''=%1", Value(v));
  // Returned without setting why, which TRANSEARCH reads as an empty form.
  if (where.empty()) return std::nullopt;
  return where;
}

std::string TRANSEARCHLINE(const Array& row) {
  // Missing columns of a short row read as empty text.
  auto text = [&](size_t i) { return i < row.size() ? ALLTRIM(XTOC(row[i])) : std::string(); };
  const std::string type = text(3);
  // Transfer rows keep CardNum unmasked, as TRANSEARCHLINE does not treat that column as a card
  // there.
  const std::string card = TRANISTRANSFER(type) ? text(6) : TRANMASKCARD(text(6));
  const Decimal amount = row.size() > 4 ? row[4].Number() : Decimal();
  const bool approved = row.size() > 10 && row[10].Logical();
  // Prints DateTime, MerchantID, TranType, CardType joined to the card, and the amount
  // right-aligned in 7 (12.5 gives "  12.50"). Then "DECL " for declined rows, RefNum, Invoice and
  // AuthNumber; TranCode is not printed.
  return text(2) + " " + text(1) + " " + type + " " + text(5) + card + " " +
         PadLeft(amount.ToFixed(2), 7) + " " + (approved ? "" : "DECL ") + text(7) + " " + text(8) +
         " " + text(9) + kCRLF;
}

std::string TRANSEARCHTEXT(const TranSearchFields& f) {
  const auto where = TRANSEARCHWHERE(f);
  if (!where) return "";
  const Array rows = SQLGETLIST(
      std::string("SELECT TranCode, MerchantID, `DateTime`, TranType, Amount, CardType, CardNum, "
                  "RefNum, ") +
      (TRANHASINVOICE() ? "Invoice" : "''") + ", AuthNumber, Approved FROM `transaction` WHERE " +
      *where + " ORDER BY `DateTime` DESC, TranCode DESC LIMIT " + std::to_string(kMostRows));
  if (rows.empty()) return "";
  std::string out = std::string("Matched Transactions") + kCRLF + kCRLF;
  // A row that is not an array prints as an empty line instead of being skipped.
  for (const Value& r : rows) out += TRANSEARCHLINE(r.IsArray() ? r.Arr() : Array{});
  return out + std::to_string(rows.size()) + " matching transactions";
}

void TRANSEARCH() {
  TranSearchFields& f = TRANSEARCHLAST();
  for (;;) {
    const Array r = INPUTWINDOW(
        kTitle,
        {Value("Amount"), Value("RefNum"), Value("AuthNumber"), Value("CardNum"), Value("Invoice")},
        {Value(f.amount), Value(f.refNum), Value(f.authNumber), Value(f.cardNum), Value(f.invoice)},
        {Value(10), Value(32), Value(6), Value(4), Value(20)});
    if (INPUTWINCANCELLED(Value(r)) || r.size() < 5) return;
    // Stored before validation, so a rejected amount is shown again on the next pass for
    // correction.
    f = {ALLTRIM(XTOC(r[0])), ALLTRIM(XTOC(r[1])), ALLTRIM(XTOC(r[2])), ALLTRIM(XTOC(r[3])),
         ALLTRIM(XTOC(r[4]))};
    std::string why;
    if (!TRANSEARCHWHERE(f, &why)) {
      if (why.empty()) return;  // nothing filled in
      OPERATOR().Message(MsgKind::Stop, kTitle, why);
      continue;
    }
    const std::string text = TRANSEARCHTEXT(f);
    if (text.empty())
      OPERATOR().Message(MsgKind::Info, kTitle, "No transactions matched your search");
    else
      VIEWTEXT(text, "Search Results");
  }
}

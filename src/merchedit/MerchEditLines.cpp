/*
 * Builds the fixed-width text lines shown in the merchant window's list boxes, and reads keys back
 * out of some of them: MEUSERCODE undoes MEUSERLINE and MEDEVICESERIAL undoes MEDEVICELINE.
 * Date-times are first reduced to 14 digits, so any punctuation in the stored form is ignored. The
 * file also works out recurring-billing dates from a four-digit MMDD anniversary.
 */
#include "merchedit/MerchEditLines.h"

#include <cstdlib>

#include "common/MiscProc.h"

namespace {

// Pads on the right to `w` characters (UTF-8 characters counted); longer
// texts are cut to `w`.
std::string PadR(const std::string& s, size_t w) {
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For example, "Café" is 5
  // bytes but 4 characters, so padding it to w=6 adds 2 spaces, not 1.
  std::string cut = UTF8LEFT(s, w);
  size_t chars = 0;
  for (unsigned char c : cut)
    if ((c & 0xC0) != 0x80) ++chars;
  return cut + std::string(w > chars ? w - chars : 0, ' ');
}

std::string PadL(const std::string& s, size_t w) {
  // Measures bytes, not characters, and never cuts: text already `w` long or longer comes back
  // unchanged.
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

std::string Num(const Decimal& n, size_t w, int decimals) {
  return PadL(n.ToFixed(decimals), w);
}

// "YYYY-MM-DD hh:mm:ss", "YYYYMMDDhhmmss" and the like: digits only.
std::string Digits14(const std::string& dt) {
  // Keeps the digits, then pads with '0' or cuts to exactly 14. An 8-digit date alone gains six
  // zeros, so the later substr calls on hour and minute positions stay in range.
  std::string d = NUMONLY(dt);
  d.resize(14, '0');
  return d;
}

Date DateOf(const std::string& dt) {
  return Date::FromText8(Digits14(dt).substr(0, 8));
}

}  // namespace

std::string MEPOSTLINE(const std::string& dateTime, const std::string& descrip,
                       const Decimal& amount, bool credit, const Decimal& dlrCost,
                       const std::string& type) {
  // The columns are 10 date, space, 29 description, 8 amount, 2 for the CR flag, 9 for the
  // bracketed cost, and 4 for the type.
  return PadR(dateTime.substr(0, 10), 10) + " " + PadR(descrip, 29) + Num(amount, 8, 2) +
         (credit ? "CR" : "  ") + PadL(" [" + dlrCost.ToFixed(2) + "] ", 9) + PadR(type, 4);
}

std::string METIDLINE(const std::string& tid, const std::string& processor) {
  return PadR(ALLTRIM(tid), 20) + " " + PadR(ALLTRIM(processor), 24);
}

std::string MEPAPILINE(const std::string& status, const std::string& dateTime,
                       const std::string& boardingId, const std::string& now) {
  const std::string d = Digits14(dateTime), n = Digits14(now);
  std::string when;
  // The same day shows hh:mm, the same year shows DD/MM, and any older date shows MM-YY.
  if (d.substr(0, 8) == n.substr(0, 8))
    when = d.substr(8, 2) + ":" + d.substr(10, 2);
  else if (d.substr(0, 4) == n.substr(0, 4))
    when = d.substr(6, 2) + "/" + d.substr(4, 2);
  else
    when = d.substr(4, 2) + "-" + d.substr(2, 2);
  return ALLTRIM(status) + " " + when + " " + ALLTRIM(boardingId);
}

std::string MEUSERLINE(bool disabled, const std::string& userId, const std::string& name) {
  return std::string(disabled ? "*" : " ") + ALLTRIM(userId) + " " + ALLTRIM(name);
}

std::string MEUSERCODE(const std::string& line) {
  // Shorter lines have no code. Otherwise the first character (the '*' or space flag from
  // MEUSERLINE) is dropped, and the rest up to the first space is taken. For example, " bob Name"
  // gives "bob".
  if (line.size() < 2) return "";
  const std::string rest = line.substr(1);
  return rest.substr(0, rest.find(' '));
}

std::string MENOTELINE(const std::string& type, const std::string& age,
                       const std::string& descrip) {
  return ALLTRIM(type) + PadL(ALLTRIM(age), 5) + " " + descrip;
}

std::string MEMAILLINE(bool sent, int errors, const std::string& dateTime,
                       const std::string& subject, const std::string& now) {
  std::string head;
  if (sent) {
    const std::string d = Digits14(dateTime);
    // Mail over 365 days old shows its year as "YYYY-MM-DD ". Newer mail shows "DD/MM hh:mm". Both
    // heads, and "Mail Errors" and "Waiting... ", are 11 characters, so the subjects line up.
    if (DateOf(now) - DateOf(dateTime) > 365)
      head = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " ";
    else
      head = d.substr(6, 2) + "/" + d.substr(4, 2) + " " + d.substr(8, 2) + ":" + d.substr(10, 2);
  } else {
    head = errors > 0 ? "Mail Errors" : "Waiting... ";
  }
  return head + " " + PadR(subject, 45);
}

std::string MEDEVICELINE(const std::string& status, const std::string& type,
                         const std::string& serial) {
  const std::string s = ALLTRIM(status);
  // "OWN " carries a trailing space so it has the same 4-character width as "RENT".
  const std::string shown = s == "DEPR" ? "RENT" : s == "DEPS" ? "OWN " : s;
  return shown + " " + ALLTRIM(type) + " " + ALLTRIM(serial);
}

// Takes the last space-separated word. The round trip with MEDEVICELINE holds only for serials
// without spaces.
std::string MEDEVICESERIAL(const std::string& line) {
  const std::string t = RTRIM(line);
  const size_t b = t.rfind(' ');
  return b == std::string::npos ? t : t.substr(b + 1);
}

std::string MEFILELINE(const std::string& descrip, bool hasNote, const std::string& fileName) {
  return ALLTRIM(descrip) + (hasNote ? " +Note [" : " [") + ALLTRIM(fileName) + "]";
}

std::vector<std::string> MEVOLUMELINES(const MEVolume& v, const std::string& now) {
  std::vector<std::string> out;
  out.push_back(std::string(11, ' ') + " #Txn      $Vol   Avg$/%");
  // Each row is 11 for the label, 5 for the count and 10 for the whole-dollar amount.
  auto row = [](const char* label, long long count, const Decimal& amount) {
    return PadR(label, 11) + PadL(std::to_string(count), 5) + Num(amount, 10, 0);
  };
  auto percent = [&](const Decimal& part) {
    // Shown only when there are sales and the part is positive. For example, sales of 1000 with
    // refunds of 25 gives "  2.500%".
    if (v.salesAmount > Decimal(0) && part > Decimal(0))
      return Num(part / v.salesAmount * Decimal(100), 7, 3) + "%";
    return std::string();
  };
  std::string sales = row("Card Sales", v.salesCount, v.salesAmount);
  // The average is skipped when there are no sales, which keeps it from dividing by zero.
  if (v.salesCount > 0) sales += Num(v.salesAmount / Decimal(v.salesCount), 8, 2);
  out.push_back(sales);
  out.push_back(row("Refunds", v.refundCount, v.refundAmount) + percent(v.refundAmount));
  out.push_back(row("Chargebacks", v.chbkCount, v.chbkAmount) + percent(v.chbkAmount));
  auto date10 = [](const std::string& dt) { return dt.empty() ? std::string("None") : dt.substr(0, 10); };
  out.push_back("Boarded    : " + date10(v.boarded));
  out.push_back("First Tran : " + date10(v.firstTran));
  out.push_back("Last #days : " +
                (v.lastTran.empty() ? std::string("None")
                                    : std::to_string(DateOf(now) - DateOf(v.lastTran))));
  return out;
}

Date MERECANNIVERSARY(const std::string& mmdd, int year) {
  if (mmdd.size() != 4 || !ISALLDIGITS(mmdd)) return {};
  const int m = std::atoi(mmdd.substr(0, 2).c_str()), d = std::atoi(mmdd.substr(2, 2).c_str());
  if (m < 1 || m > 12 || d < 1) return {};
  // A 29 February anniversary falls on the 28th in years without that day. Any other impossible
  // day, such as "0231", returns an empty Date.
  if (m == 2 && d == 29 && !Date::IsValidYMD(year, 2, 29)) return Date::FromYMD(year, 2, 28);
  if (!Date::IsValidYMD(year, m, d)) return {};
  return Date::FromYMD(year, m, d);
}

std::string MERECNEXTBILLING(const std::string& type, const std::string& mmdd, const Date& today) {
  if (type == "A") {
    Date next = MERECANNIVERSARY(mmdd, today.Year());
    // An anniversary on or before today moves to next year. An empty result, from a bad MMDD or a
    // type other than "A", falls through to one month from today.
    if (next.IsEmpty() || next <= today) next = MERECANNIVERSARY(mmdd, today.Year() + 1);
    if (!next.IsEmpty()) return next.Text8() + "000001";
  }
  return today.AddMonths(1).Text8() + "000001";
}

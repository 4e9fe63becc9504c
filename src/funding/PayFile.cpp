#include "funding/PayFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "common/CardSeal.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "common/Value.h"
#include "data/DbTransaction.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundPayout.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "platform/GatewayClient.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace {

std::function<void()>& WriteHook() {
  static std::function<void()> hook;
  return hook;
}

// The hidden name a file is given while it is being put in place.
std::string WorkName(const fs::path& target) {
  return (target.parent_path() / ("." + target.filename().string() + "." + GETRANDSTRING(8, true)))
      .string();
}

// Writes bytes to a file of no name in the target's folder (mode 0600),
// syncs it, then gives it its name: a program killed while writing leaves
// nothing behind. Where the file system has no such files, a hidden work
// file beside the target is used (the start-up removes one a kill left).
bool WritePrivate(const std::string& path, const std::string& bytes, std::string* error) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      if (error) *error = "The folder " + folder.string() + " could not be made";
      return false;
    }
  }
  std::string tmp;
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    tmp = WorkName(target);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    if (error) *error = "Cannot create a file in " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  int writeErr = ok ? 0 : errno;
  if (ok && WriteHook()) WriteHook()();
  if (ok && unnamed) {
    // A link cannot replace a file: the whole file takes a hidden name for
    // the moment of the rename.
    tmp = WorkName(target);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      ok = false;
      writeErr = errno;
      tmp.clear();
    }
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    writeErr = errno;
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    writeErr = errno;
  }
  if (!ok) {
    if (error) *error = "Cannot write " + path + ": " + std::strerror(writeErr ? writeErr : EIO);
    if (!tmp.empty()) ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::string ElementText(const Value& v) {
  if (v.IsText()) return v.Text();
  if (v.IsNumber()) return v.Number().ToString();
  return "";
}

}  // namespace

void PAYFILESETWRITEHOOK(std::function<void()> hook) { WriteHook() = std::move(hook); }

bool PAYFILEAMOUNTOK(const Decimal& amount) {
  return amount > Decimal(0) && amount.Round(2) == amount && amount <= kPayFileMaxAmount;
}

std::string PAYFILEAMOUNTTEXT(const Decimal& amount) {
  return amount.Round(2) == amount ? amount.ToFixed(2) : amount.ToString();
}

bool PAYFILEWRITE(const std::string& path, const std::string& title,
                  const std::vector<PayFileEntry>& entries, std::string* error) {
  if (title.find('~') != std::string::npos) {
    if (error) *error = "The billing title may not hold \"~\"";
    return false;
  }
  // An amount that is no payment is refused with its merchant, never rounded.
  std::string refused;
  for (const PayFileEntry& e : entries)
    if (!PAYFILEAMOUNTOK(e.amount))
      refused += std::string(refused.empty() ? "" : ", ") + e.merchId + " " + PAYFILEAMOUNTTEXT(e.amount);
  if (!refused.empty()) {
    if (error)
      *error = "Amounts that are no payment (a payment is above 0.00 in whole cents, at most " +
               kPayFileMaxAmount.ToFixed(2) + "): " + refused;
    return false;
  }
  Array list;
  list.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const PayFileEntry& e = entries[i];
    if (e.merchId.find('~') != std::string::npos || e.inst.find('~') != std::string::npos) {
      if (error) *error = "Entry " + std::to_string(i + 1) + ": a field holds \"~\"";
      return false;
    }
    std::optional<std::string> exp =
        CARDSEALSTORED(e.expiry, CARDCONTEXT("BankTransit", e.merchId));
    std::optional<std::string> card = CARDSEALSTORED(e.card, CARDCONTEXT("BankAcct", e.merchId));
    if (!exp || !card) {
      // Never fall back to writing the card in clear.
      if (error)
        *error = "Entry " + std::to_string(i + 1) + " (" + e.merchId +
                 "): the card data cannot be sealed (installation key missing or value damaged)";
      return false;
    }
    list.push_back(Value(Array{Value(e.merchId), Value(e.payType), Value(e.amount),
                               Value(e.inst), Value(*exp), Value(*card)}));
  }
  return WritePrivate(path, title + ARRTOSTR(list), error);
}

PayFileContents PAYFILEPARSE(std::string_view text) {
  PayFileContents out;
  const size_t tilde = text.find('~');
  if (tilde == std::string_view::npos) {
    out.title = "No Billing Title";
    return out;
  }
  out.title = std::string(text.substr(0, tilde));
  bool complete = true;
  Array list = STRTOARR(text.substr(tilde), &complete);
  out.complete = complete;
  for (const Value& v : list) {
    if (!v.IsArray() || v.Arr().size() != 6) {
      ++out.bad;
      continue;
    }
    const Array& a = v.Arr();
    PayFileEntry e;
    e.merchId = ElementText(a[0]);
    const Value& t = a[1];
    if (t.IsNumber()) {
      Decimal d = t.Number();
      e.payType = (d.Abs() < Decimal(1000000)) ? static_cast<int>(d.Trunc(0).ToInt64()) : -1;
    } else {
      const std::string tt = ElementText(t);
      long long n = std::strtoll(tt.c_str(), nullptr, 10);
      e.payType = static_cast<int>(std::min<long long>(999999, std::max<long long>(-999999, n)));
    }
    e.amount = a[2].IsNumber() ? a[2].Number() : Decimal::FromText(ElementText(a[2]));
    e.inst = ElementText(a[3]);
    e.expiry = ElementText(a[4]);
    e.card = ElementText(a[5]);
    out.entries.push_back(std::move(e));
  }
  return out;
}

bool PAYFILEREAD(const std::string& path, PayFileContents* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (out) *out = PAYFILEPARSE(ss.str());
  return true;
}

// ---- Processing ------------------------------------------------------------------------------

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kOperId = "987";
constexpr const char* kTitle = "Process Payment File";
constexpr double kPageEnd = 260;
constexpr double kX0 = 10;

std::string Sha256Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  return BINTOHEX(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string SettingText(const std::string& name, const std::string& def) {
  Value v = SETTLOAD(name, Value(def));
  if (v.IsNumber()) return v.Number().ToString();
  return v.Text();
}

// The gateway client reads its hosts, port and time limits from the company
// settings; the trusted roots file is a workstation's ([Program]
// GatewayCAFile in the INI file), else a company setting, else the system's.
void InstallGatewaySettings() {
  GATEWAYSETSETTINGS([](const std::string& name, const Value& def) -> Value {
    if (name == "GatewayCAFile") {
      std::string ini = ALLTRIM(SETTLOADINI("Program", "GatewayCAFile", Value("")).Text());
      if (!ini.empty()) return Value(ini);
    }
    return SETTLOAD(name, def);
  });
}

std::string Money(const Decimal& d) { return d.Round(2).ToFixed(2); }

// Amount right-aligned in 8 with 2 decimals, as the log shows it.
std::string Money82(const Decimal& d) {
  std::string s = Money(d);
  return s.size() >= 8 ? s : std::string(8 - s.size(), ' ') + s;
}

// The result of one request as the run needs it.
struct SendResult {
  std::string text;      // "APPROVED", "NO TERMID SETUP" or the gateway's text
  bool sent = false;     // a request went out (the row must record it)
  bool approved = false;
  bool unknown = false;  // went out, no answer
  std::string auth, reply, log;
};

// Fills and sends one request on a fresh client object. The log line is the
// head, " SEND|", then `recv` and the reply: a charge writes "RECV:" and the
// reply on the next line, indented by 4; a refund the reply alone; a batch
// close "RECV:" and the reply on the same line.
SendResult Send(ZedivuvORE& g, const std::string& logHead, const std::string& recv) {
  SendResult r;
  g.SSLConnection();
  r.sent = g.ErrorNumber() != kGwCodeFailed;
  // A reply without a result code says nothing of what the gateway did: it
  // may have charged the card, so it is never taken for a decline.
  r.unknown = g.ResultUnknown() || (r.sent && ALLTRIM(g.GetRespField("CODE", "")).empty());
  r.approved = g.IsApproved();
  r.auth = g.ReturnedAuthNumber();
  r.reply = GATEWAYMASKED(g.oResp);
  r.text = r.approved ? "APPROVED" : r.unknown ? "UNKNOWN - verify" : GETTEXTFIELD(r.reply);
  if (!r.approved && !r.unknown && r.text.empty()) r.text = g.ResultText();
  r.log = logHead + " SEND|" + recv + r.reply;
  return r;
}

// A card request ("S" a charge, "R" a refund) on a fresh client object.
SendResult CardRequest(const char* type, const std::string& termId, const std::string& card,
                       const std::string& expiry, const Decimal& amount, const std::string& ref,
                       const std::string& logHead, const std::string& recv) {
  ZedivuvORE g;
  g.Type(type);
  g.TermID(termId);
  g.OperID(kOperId);
  g.CardNum(card);
  g.CardExp(expiry);
  g.Amount(amount);
  g.RefNum(ref);
  return Send(g, logHead, recv);
}

SendResult Charge(const Decimal& amount, const std::string& card, const std::string& expiry,
                  bool canadian, const std::string& ref) {
  SendResult r;
  const std::string tid = ALLTRIM(SettingText(canadian ? "CanCCTID" : "AmCCTID", ""));
  if (tid.empty()) {
    r.text = "NO TERMID SETUP";
    r.log = std::string("NO ") + (canadian ? "CDN" : "USD") + " MID AVAILABLE";
    return r;
  }
  return CardRequest("S", tid, card, expiry, amount, ref,
                     "CHARGE " + CARDMASK(card) + (canadian ? " CDN" : " USD") + " [" + tid + "]",
                     std::string("RECV:") + kCRLF + "    ");
}

// The company card of a currency, opened from its setting (DES-wrapped as
// stored, or sealed); nullopt when it cannot be opened.
std::optional<std::pair<std::string, std::string>> CompanyCard(bool canadian) {
  const std::string num = canadian ? "CanCCNum" : "AmCCNum";
  const std::string exp = canadian ? "CanCCExp" : "AmCCExp";
  std::optional<std::string> n = CARDUNSEAL(ALLTRIM(SettingText(num, "")), "setting:" + num);
  std::optional<std::string> e = CARDUNSEAL(ALLTRIM(SettingText(exp, "")), "setting:" + exp);
  if (!n || !e || n->empty()) return std::nullopt;
  return std::make_pair(*n, *e);
}

SendResult Refund(const std::string& termId, const Decimal& amount, bool canadian,
                  const std::string& ref) {
  SendResult r;
  auto card = CompanyCard(canadian);
  if (!card) {
    r.text = "NO COMPANY CARD";
    r.log = std::string("NO ") + (canadian ? "CDN" : "USD") + " COMPANY CARD AVAILABLE";
    return r;
  }
  return CardRequest("R", termId, card->first, card->second, amount, ref,
                     std::string("REFUND ") + (canadian ? " CDN" : " USD") + " [" + termId + "]",
                     "");
}

SendResult Settle(const std::string& termId) {
  ZedivuvORE g;
  g.Type("D");
  g.TermID(termId);
  g.OperID(kOperId);
  SendResult r = Send(g, std::string(kCRLF) + " SETTLE " + termId, "RECV:");
  // A batch close is judged by its text ("SETTLE..."), not by the code.
  const std::string text = GETTEXTFIELD(r.reply);
  r.text = r.unknown ? "UNKNOWN - verify" : (text.empty() ? g.ResultText() : text);
  return r;
}

// The print set-up of the payout reports with this report's own small and
// monospaced fonts.
void PrintSetup(Printer& p) {
  PRINTPAGESETUP(p, {.smallFace = "Arial", .smallPoints = 7, .monoFace = "QuickType Mono"});
}

class Report {
 public:
  Report(Printer* p, std::string title, std::string when, std::string path)
      : p_(p), title_(std::move(title)), when_(std::move(when)), path_(std::move(path)) {}

  void FirstPage() {
    if (!p_) return;
    // The logo is kept in the program folder, which need not be the
    // working folder.
    p_->Picture(10, 10, 15, 50, PROGRAMPATH("PrintLogo.bmp"));
    p_->Text(12, 130, "CREDIT CARD PAYMENT REPORT", "TitleFont", PrintAlign::Center);
    p_->Text(18, 130, title_, "RegFont", PrintAlign::Center);
    p_->Text(22, 130, when_, "SmallFont", PrintAlign::Center);
    p_->Text(25, 130, path_, "SmallFont", PrintAlign::Center);
    Heads();
    row_ = 36;
  }
  // Moves to the next line; a new page past the end.
  void Next(double step, const std::string& head) {
    row_ += step;
    if (row_ <= kPageEnd || !p_) return;
    p_->Text(270, 200, "continued next page ..", "ItalFont", PrintAlign::Right);
    p_->EndPage();
    p_->StartPage();
    ++page_;
    p_->Text(13, 200, head, "ItalFont", PrintAlign::Right);
    row_ = 20;
  }
  // The overall total goes near the top of the page being printed, where the
  // head leaves room: beside the column heads on the first page, left of the
  // italic head on a later one.
  void Overall(const std::string& text) {
    if (!p_) return;
    if (page_ == 1)
      p_->Text(31, 206, text, "BoldFont", PrintAlign::Right);
    else
      p_->Text(13, kX0, text, "BoldFont");
  }
  void Text(double col, const std::string& text, const std::string& font,
            PrintAlign align = PrintAlign::Left) {
    if (p_) p_->Text(row_, col, text, font, align);
  }
  double Row() const { return row_; }

 private:
  void Heads() {
    p_->Text(31, kX0, "Merchant ID", "RegFont");
    p_->Text(31, kX0 + 20, "Name", "RegFont");
    p_->Text(31, kX0 + 100, "Amount", "RegFont", PrintAlign::Right);
    p_->Line(33, kX0, 33, 206);
  }
  Printer* p_;
  std::string title_, when_, path_;
  double row_ = 36;
  int page_ = 1;
};

struct TypeSum {
  int count = 0;
  Decimal total;
  int approved = 0;
  Decimal approvedTotal;
};

std::string Count5(int n) { return std::to_string(n); }

}  // namespace

std::string PFTYPENAME(int type) {
  switch (type) {
    case 3: return "REFUND TO CANADIAN CARD";
    case 4: return "REFUND TO AMERICAN CARD";
    case 5: return "CHARGE USING CAD MID";
    case 6: return "CHARGE USING USD MID";
    default: return "INVALID TYPE - " + std::to_string(type);
  }
}

std::string PFTYPETOTAL(int type) {
  switch (type) {
    case 3: return "CDN CARD REFUND TOTAL";
    case 4: return "US CARD REFUND TOTAL";
    case 5: return "CAD MERCH TOTAL";
    case 6: return "USD MERCH TOTAL";
    default: return "INVALID TYPE - " + std::to_string(type);
  }
}

std::string PFDOCHARGE(const Decimal& amount, const std::string& card, const std::string& expiry,
                       bool canadian, const std::string& ref) {
  return Charge(amount, card, expiry, canadian, ref).text;
}

std::string PFDOREFUND(const std::string& termId, const Decimal& amount, bool canadian,
                       const std::string& ref) {
  return Refund(termId, amount, canadian, ref).text;
}

std::string PFDOSETTLE(const std::string& termId) { return Settle(termId).text; }

namespace {

std::string Upper6(const std::string& s) {
  std::string u = s.substr(0, 6);
  for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return u;
}

std::string Cut(const std::string& s, size_t n) { return UTF8LEFT(s, n); }

bool MoveFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::remove(to, ec);
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Another file system: copy, then remove.
  ec.clear();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::remove(from, ec);
  return true;
}

}  // namespace

namespace {

// ---- An entry's identity -----------------------------------------------------------------------

// What processing makes of an entry before anything is sent.
enum class Fate { Send, Before, BadType, BadAmount, PeriodUnknown, Duplicate };

// A row of the payment log: an entry sent before, or a batch close.
struct LogRow {
  uint64_t id = 0;
  std::string state, ref, termId;
  uint64_t closeRow = 0;  // an entry's batch close
};

struct Item {
  size_t index = 0;  // place in the file, from 0
  const PayFileEntry* e = nullptr;
  std::string merchId;  // as the server compares it
  std::string period;   // the collection's period; "" when none records the entry
  std::string key;      // merchant, period, pay type and amount
  Fate fate = Fate::Send;
  std::optional<LogRow> row;
};

std::string UpperTrim(const std::string& s) {
  std::string u = ALLTRIM(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

Value Id(uint64_t id) { return Value(Decimal(static_cast<int64_t>(id))); }

// A merchant's collection as the billing report recorded it.
struct Collection {
  std::string period;
  int payType = 0;
  Decimal amount;
  std::string fileBase;
};

// Reads one set of rows per 500 values; false when the server could not be
// read (then nothing may be decided from what was read).
bool ReadInParts(const std::string& sql, const Array& values,
                 const std::function<void(const Array&)>& row, std::string* error) {
  for (const Array& part : SQLINPARTS(values, 500)) {
    OSERVER->Error();
    const Array rows = SQLGETLIST(sql, Value(part));
    if (OSERVER->NetErr()) {
      *error = SQLERRORTEXT();
      return false;
    }
    for (const Value& r : rows)
      if (r.IsArray()) row(r.Arr());
  }
  return true;
}

// The billing period an entry collects, from the collection records: the one
// record of its merchant, pay type and amount, or among several the one
// written to a file of this name. Several and none by name: unknown.
bool ResolveKeys(std::vector<Item>& items, const std::string& fileBase, std::string* error) {
  Array ids;
  std::set<std::string> seen;
  for (const Item& it : items)
    if (seen.insert(it.merchId).second) ids.push_back(Value(it.merchId));
  std::map<std::string, std::vector<Collection>> coll;
  if (!ReadInParts("SELECT MerchID, Period, PayType, Amount, FileName FROM BillCollect WHERE "
                   "MerchID IN %1",
                   ids,
                   [&](const Array& a) {
                     if (a.size() < 5) return;
                     coll[UpperTrim(NOTNIL(a[0]))].push_back(
                         {ALLTRIM(NOTNIL(a[1])), static_cast<int>(a[2].Number().ToInt64()),
                          a[3].Number(), fs::path(NOTNIL(a[4])).filename().string()});
                   },
                   error))
    return false;
  std::set<std::string> keys;
  for (Item& it : items) {
    const PayFileEntry& e = *it.e;
    if (e.payType < 3 || e.payType > 6) {
      it.fate = Fate::BadType;
      continue;
    }
    if (!PAYFILEAMOUNTOK(e.amount)) {
      it.fate = Fate::BadAmount;
      continue;
    }
    std::vector<const Collection*> match, named;
    if (auto c = coll.find(it.merchId); c != coll.end())
      for (const Collection& k : c->second)
        if (k.payType == e.payType && k.amount == e.amount) {
          match.push_back(&k);
          if (k.fileBase == fileBase) named.push_back(&k);
        }
    if (match.size() == 1) {
      it.period = match[0]->period;
    } else if (named.size() == 1) {
      it.period = named[0]->period;
    } else if (!match.empty()) {
      it.fate = Fate::PeriodUnknown;
      continue;
    }
    it.key = it.merchId + "|" + it.period + "|" + std::to_string(e.payType) + "|" +
             e.amount.ToFixed(2);
    // A line repeated in one file is one payment.
    if (!keys.insert(it.key).second) it.fate = Fate::Duplicate;
  }
  return true;
}

// An entry that reached nobody (FAILED) or that the gateway declined moved no
// money: a later processing sends it again. Every other state may have.
bool MayGoAgain(const std::string& state) {
  return state == "FAILED" || state == "DECLINED";
}

// The log rows of the entries sent before and of their batch closes. A row
// still SENT was written by a processing that never heard back (killed, or
// its connection died): the gateway may have acted on it, so it becomes
// UNKNOWN and is never sent again.
bool LoadLogRows(std::vector<Item>& items, std::map<uint64_t, LogRow>& closes,
                 std::string* error) {
  Array keys;
  std::map<std::string, Item*> byKey;
  for (Item& it : items)
    if (it.fate == Fate::Send) {
      keys.push_back(Value(it.key));
      byKey[it.key] = &it;
    }
  std::vector<uint64_t> stale;
  Array closeIds;
  if (!ReadInParts("SELECT id, EntryKey, State, RefNum, TermID, IFNULL(CloseRow, 0) FROM CCPayLog "
                   "WHERE EntryKey IN %1",
                   keys,
                   [&](const Array& a) {
                     if (a.size() < 6) return;
                     auto it = byKey.find(NOTNIL(a[1]));
                     if (it == byKey.end()) return;
                     LogRow r{static_cast<uint64_t>(a[0].Number().ToInt64()), NOTNIL(a[2]),
                              NOTNIL(a[3]), NOTNIL(a[4]),
                              static_cast<uint64_t>(a[5].Number().ToInt64())};
                     if (r.state == "SENT") stale.push_back(r.id);
                     if (r.closeRow > 0) closeIds.push_back(Id(r.closeRow));
                     it->second->row = r;
                   },
                   error))
    return false;
  if (!ReadInParts("SELECT id, SettleTerm, State FROM CCPayLog WHERE id IN %1", closeIds,
                   [&](const Array& a) {
                     if (a.size() < 3) return;
                     LogRow r{static_cast<uint64_t>(a[0].Number().ToInt64()), NOTNIL(a[2]), "",
                              NOTNIL(a[1])};
                     if (r.state == "SENT") stale.push_back(r.id);
                     closes[r.id] = r;
                   },
                   error))
    return false;
  if (!stale.empty()) {
    Array ids;
    for (uint64_t id : stale) ids.push_back(Id(id));
    for (const Array& part : SQLINPARTS(ids, 500))
      if (!SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET State='UNKNOWN', Reply=%2 WHERE State='SENT' "
                                 "AND id IN %1",
                                 Value(part), std::string("UNKNOWN - verify: sent, no answer recorded")),
                   error))
        return false;
    for (Item& it : items)
      if (it.row && it.row->state == "SENT") it.row->state = "UNKNOWN";
    for (auto& [id, c] : closes)
      if (c.state == "SENT") c.state = "UNKNOWN";
  }
  for (Item& it : items)
    if (it.row && !MayGoAgain(it.row->state)) it.fate = Fate::Before;
  return true;
}

// Records an entry as SENT (committed) and gives its row; nullopt when the
// row could not be written, in which case nothing may be sent.
std::optional<LogRow> RecordSent(const std::string& fileKey, const std::string& fileName,
                                 const Item& it, const std::string& termId, std::string* error) {
  LogRow row;
  row.termId = termId;
  if (it.row) {
    // Nothing reached the gateway last time, or it declined: the same row
    // (and reference) goes again.
    if (!SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET State='SENT', TermID=%2, UserID=%3, "
                               "`DateTime`=%4 WHERE id=%1 AND State IN ('FAILED','DECLINED')",
                               Id(it.row->id), termId, CUSER, DTTOSQL(DTNOW())),
                 error))
      return std::nullopt;
    if (OSERVER->AffectedRows() != 1) {
      if (error) *error = "The entry's record changed meanwhile";
      return std::nullopt;
    }
    row.id = it.row->id;
  } else {
    const PayFileEntry& e = *it.e;
    if (!SQLEXEC(SQLSUBSTITUTE("INSERT INTO CCPayLog (FileKey, FileName, EntryNo, SettleTerm, "
                               "MerchID, Period, PayType, Amount, EntryKey, TermID, State, UserID, "
                               "`DateTime`) VALUES (%1, %2, %3, '', %4, %5, %6, %7, %8, %9, 'SENT', "
                               "%10, %11)",
                               fileKey, Cut(fileName, 255), static_cast<int>(it.index + 1),
                               it.merchId, it.period, e.payType, e.amount, it.key, termId, CUSER,
                               DTTOSQL(DTNOW())),
                 error))
      return std::nullopt;
    const Decimal last = SQLLASTAUTOINC();
    if (last <= Decimal(0)) {
      if (error) *error = "No row id for the entry";
      return std::nullopt;
    }
    row.id = static_cast<uint64_t>(last.ToInt64());
  }
  row.ref = "BILL" + std::to_string(row.id);
  if (!SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET RefNum=%2 WHERE id=%1", Id(row.id), row.ref),
               error))
    return std::nullopt;
  row.state = "SENT";
  return row;
}

const char* StateOf(const SendResult& r) {
  return r.approved ? "APPROVED" : r.unknown ? "UNKNOWN" : r.sent ? "DECLINED" : "FAILED";
}

void RecordResult(uint64_t id, const SendResult& r) {
  // A failed update leaves the row SENT, which the next processing reports
  // for checking: never a second send.
  SQLEXEC(SQLSUBSTITUTE(
      "UPDATE CCPayLog SET State=%2, AuthNum=%3, Reply=%4, `DateTime`=%5 WHERE id=%1", Id(id),
      std::string(StateOf(r)), Cut(r.auth, 20),
      Cut(r.unknown ? "UNKNOWN - verify: " + r.reply : r.reply, 255), DTTOSQL(DTNOW())));
}

// Closes a terminal's batch for the approved entries of `rows`. The close is
// recorded SENT, and the entries as closed by it, in one transaction before
// it goes out: a close that went out is never sent again, whatever happens
// after. Only a close that reached nobody, or that the gateway refused,
// gives its entries back to the next processing.
SendResult CloseBatch(const std::string& tid, const std::vector<uint64_t>& rows,
                      const std::string& fileKey, const std::string& fileName, bool* settled) {
  *settled = false;
  std::string err;
  uint64_t closeId = 0;
  bool ready = false;
  {
    DbTransaction tx;
    ready = tx.Open() &&
            SQLEXEC(SQLSUBSTITUTE("INSERT INTO CCPayLog (FileKey, FileName, EntryNo, SettleTerm, "
                                  "TermID, State, UserID, `DateTime`) VALUES (%1, %2, 0, %3, %3, "
                                  "'SENT', %4, %5)",
                                  fileKey, Cut(fileName, 255), tid, CUSER, DTTOSQL(DTNOW())),
                    &err);
    if (ready) {
      const Decimal last = SQLLASTAUTOINC();
      closeId = last > Decimal(0) ? static_cast<uint64_t>(last.ToInt64()) : 0;
      ready = closeId > 0;
    }
    Array ids;
    for (uint64_t id : rows) ids.push_back(Id(id));
    uint64_t marked = 0;
    for (const Array& part : SQLINPARTS(ids, 500)) {
      if (!ready) break;
      ready = SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET CloseRow=%1 WHERE id IN %2 AND "
                                    "State='APPROVED' AND CloseRow IS NULL",
                                    Id(closeId), Value(part)),
                      &err);
      marked += OSERVER->AffectedRows();
    }
    if (ready && marked != rows.size()) {
      ready = false;
      err = "The entries' records changed meanwhile";
    }
    if (ready) ready = tx.Commit();
    if (!ready && err.empty()) err = tx.Error();
  }
  SendResult r;
  if (!ready) {
    // Nothing goes out unrecorded; the next processing closes this batch.
    r.text = "NOT SENT - " + err;
    r.log = std::string(kCRLF) + " SETTLE " + tid + " " + r.text;
    return r;
  }
  r = Settle(tid);
  *settled = Upper6(r.text) == "SETTLE";
  const std::string state = *settled ? "APPROVED" : r.unknown ? "UNKNOWN" : r.sent ? "DECLINED" : "FAILED";
  SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET State=%2, Reply=%3, `DateTime`=%4 WHERE id=%1",
                        Id(closeId), state, Cut(r.reply, 255), DTTOSQL(DTNOW())));
  if (state == "DECLINED" || state == "FAILED")
    SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET CloseRow=NULL WHERE CloseRow=%1", Id(closeId)));
  return r;
}

std::string FateText(const Item& it) {
  switch (it.fate) {
    case Fate::BadAmount: return "BAD AMOUNT - " + PAYFILEAMOUNTTEXT(it.e->amount);
    case Fate::PeriodUnknown: return "PERIOD UNKNOWN - not sent";
    case Fate::Duplicate: return "DUPLICATE ENTRY - not sent";
    case Fate::BadType: return "BAD TYPE - " + std::to_string(it.e->payType);
    default: return "";
  }
}

std::string Listed(const std::vector<std::string>& lines) {
  constexpr size_t kMost = 20;
  std::string out;
  for (size_t i = 0; i < lines.size() && i < kMost; ++i) out += std::string(kCRLF) + "  " + lines[i];
  if (lines.size() > kMost)
    out += std::string(kCRLF) + "  ... and " + std::to_string(lines.size() - kMost) + " more";
  return out;
}

// ---- One processing ----------------------------------------------------------------------------

class PayFileRun {
 public:
  PayFileRun(std::string path, PayFileContents pf, std::string fileKey)
      : path_(std::move(path)), pf_(std::move(pf)), fileKey_(std::move(fileKey)),
        fileName_(fs::path(path_).filename().string()) {}

  // Judges every entry against the payment log; false (and told) when the
  // log or the collection records cannot be read.
  bool Prepare() {
    for (size_t i = 0; i < pf_.entries.size(); ++i) {
      Item it;
      it.index = i;
      it.e = &pf_.entries[i];
      it.merchId = UpperTrim(it.e->merchId);
      items_.push_back(std::move(it));
    }
    // The report names every merchant: read them all at once, not one by one
    // between the requests.
    std::vector<std::string> ids;
    for (const PayFileEntry& e : pf_.entries) ids.push_back(e.merchId);
    MERCHCACHELOAD(ids);
    std::string error;
    if (!ResolveKeys(items_, fileName_, &error) || !LoadLogRows(items_, closes_, &error)) {
      OPERATOR().Message(MsgKind::Stop, kTitle,
                         "The payment log cannot be read; nothing was sent." + std::string(kCRLF) +
                             error);
      return false;
    }
    return true;
  }

  bool Confirm() {
    std::map<int, TypeSum> sums;
    TypeSum other, bill;
    std::vector<std::string> before, refused;
    int unknownBefore = 0;
    for (const Item& it : items_) {
      const PayFileEntry& e = *it.e;
      const bool billType = e.payType >= 3 && e.payType <= 6;
      TypeSum& s = billType ? sums[e.payType] : other;
      ++s.count;
      s.total += e.amount;
      if (billType) {
        ++bill.count;
        bill.total += e.amount;
      }
      const std::string head = it.merchId + " " + PAYFILEAMOUNTTEXT(e.amount) + " ";
      if (it.fate == Fate::Before) {
        before.push_back(head + it.row->state + " " + it.row->ref);
        if (it.row->state == "UNKNOWN") ++unknownBefore;
      } else if (it.fate == Fate::BadAmount) {
        refused.push_back(head + "BAD AMOUNT");
      } else if (it.fate == Fate::PeriodUnknown) {
        refused.push_back(head + "PERIOD UNKNOWN");
      } else if (it.fate == Fate::Duplicate) {
        refused.push_back(head + "DUPLICATE ENTRY");
      }
    }
    auto line = [&](const std::string& label, const TypeSum& s) {
      return label + Money(s.total) + " [" + Count5(s.count) + "]";
    };
    std::string ask = "Ready to Process" + std::string(kCRLF) + kCRLF +
                      line("CC Refund USD: $", sums[4]) + kCRLF + line("CC Refund CDN: $", sums[3]) +
                      kCRLF + line("CC Charge USD: $", sums[6]) + kCRLF +
                      line("CC Charge CDN: $", sums[5]) + kCRLF + kCRLF +
                      line("CC Bill Total: $", bill) + kCRLF + kCRLF +
                      line("Cannot Process: $", other);
    if (!before.empty()) {
      ask += std::string(kCRLF) + kCRLF + "Processed before, not sent again: " +
             std::to_string(before.size()) + " of " + std::to_string(items_.size()) +
             Listed(before);
      if (unknownBefore > 0)
        ask += std::string(kCRLF) + "Sent without an answer, to verify: " +
               std::to_string(unknownBefore);
    }
    if (!refused.empty())
      ask += std::string(kCRLF) + kCRLF + "Not sent: " + std::to_string(refused.size()) +
             Listed(refused);
    sums_ = sums;
    other_ = other;
    return OPERATOR().YesNo("Process Billing File", ask, true);
  }

  bool Start() {
    printer_ = NEWPRINTER();
    std::string printerName =
        ALLTRIM(SETTLOADINI("Program", "Report Printer", Value("DEFAULT")).Text());
    if (printerName.empty()) printerName = "DEFAULT";
    if (!printer_ || !printer_->SelectPrinter(printerName)) return false;
    printer_->SetPreview(true);
    PrintSetup(*printer_);
    if (!printer_->StartDoc("Credit Card Payment Report")) return false;
    logPath_ = PROGRAMPATH("PayFileLog.txt");
    std::error_code ec;
    fs::remove(logPath_, ec);
    Log("CREDIT CARD LOG FILE" + std::string(kCRLF) + pf_.title + kCRLF + DTTOSQL(DTNOW()) + kCRLF +
        path_ + kCRLF + kCRLF);
    rep_ = std::make_unique<Report>(printer_.get(), pf_.title, DTTOSQL(DTNOW()), path_);
    rep_->FirstPage();
    return true;
  }

  void Entries() {
    std::vector<Item*> order;
    for (Item& it : items_) order.push_back(&it);
    std::stable_sort(order.begin(), order.end(),
                     [](const Item* a, const Item* b) { return a->e->payType < b->e->payType; });
    bool haveType = false;
    int prevType = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      Item& it = *order[k];
      if (!haveType || it.e->payType != prevType) {
        if (haveType) TotalLine(prevType);
        rep_->Text(kX0, PFTYPENAME(it.e->payType), "BoldFont");
        rep_->Next(4, kHead);
        haveType = true;
        prevType = it.e->payType;
      }
      Entry(it, k, order.size());
    }
    if (haveType) TotalLine(prevType);
    rep_->Overall("OVERALL TOTAL $" + Money(overall_));
    rep_->Next(2, kHead);
  }

  // Batch closes: every terminal that approved an entry of this file, in
  // this processing or an earlier one, whose batch no close has gone out for.
  void Closes() {
    Log(std::string(kCRLF) + kCRLF + "Batch Close");
    std::map<std::string, std::vector<uint64_t>> open;
    std::set<uint64_t> listed;
    for (const Item& it : items_) {
      if (!it.row || it.row->state != "APPROVED") continue;
      if (it.row->closeRow == 0) {
        if (!it.row->termId.empty()) open[it.row->termId].push_back(it.row->id);
      } else if (auto c = closes_.find(it.row->closeRow);
                 c != closes_.end() && c->second.state == "UNKNOWN" && listed.insert(c->first).second) {
        unknown_.push_back("Batch close " + c->second.termId);
      }
    }
    int col = 0;
    size_t t = 0;
    for (const auto& [tid, rows] : open) {
      OPERATOR().Status("Closing batch " + std::to_string(t + 1) + " of " +
                        std::to_string(open.size()) + " - " + tid);
      bool ok = false;
      const SendResult r = CloseBatch(tid, rows, fileKey_, fileName_, &ok);
      Log(r.log);
      if (r.unknown) unknown_.push_back("Batch close " + tid);
      if (!ok) withErrors_ = true;
      if (col == 0 && t > 0) rep_->Next(4, "CREDIT CARD PAYMENT RUN REPORT");
      rep_->Text(kX0 + col * 65, tid + "-" + r.text, ok ? "RegFont" : "BoldFont");
      col = (col + 1) % 3;
      ++t;
    }
  }

  void Finish() {
    printer_->EndDoc();
    Log(std::string(kCRLF) + kCRLF + "File Complete" + (withErrors_ ? " - WITH ERRORS" : ""));
    MoveFile(logPath_, path_ + ".log");
    Operator& op = OPERATOR();
    op.Status("");
    if (!unknown_.empty()) {
      std::string text = std::to_string(unknown_.size()) +
                         " request(s) went to the gateway without an answer." + kCRLF +
                         "They will not be sent again: verify them with the gateway." + kCRLF;
      for (const std::string& l : unknown_) text += kCRLF + l;
      op.Message(MsgKind::Exclamation, kTitle, text);
    }
    if (withErrors_) op.ShowText("Process Payments - Errors during processing", log_, false);
  }

 private:
  static constexpr const char* kHead = "CREDIT CARD PAYMENT REPORT";

  void Log(const std::string& text) {
    log_ += text;
    ADDTOFILE(logPath_, text);
  }

  void TotalLine(int type) {
    const TypeSum& s = (type >= 3 && type <= 6) ? sums_[type] : other_;
    rep_->Next(1, kHead);
    rep_->Text(kX0 + 20, PFTYPETOTAL(type) + " " + std::to_string(s.approved) + " txn", "BoldFont");
    rep_->Text(kX0 + 100, "$ " + Money(s.approvedTotal), "BoldFont", PrintAlign::Right);
    rep_->Next(6, kHead);
  }

  // What an entry processed before shows; never sent again.
  std::string Before(const Item& it) {
    const LogRow& p = *it.row;
    if (p.state == "APPROVED") return "APPROVED (" + p.ref + ", processed before)";
    if (p.state == "UNKNOWN") {
      unknown_.push_back(it.merchId + " " + Money(it.e->amount) + " " + p.ref);
      return "UNKNOWN - verify " + p.ref + " (not sent again)";
    }
    return p.state + " (processed before, not sent again)";
  }

  // Sends one entry; the result text.
  std::string Send(Item& it, size_t k, size_t n, bool* approved) {
    const PayFileEntry& e = *it.e;
    const bool refund = e.payType == 3 || e.payType == 4;
    const bool canadian = e.payType == 3 || e.payType == 5;
    OPERATOR().Status("Payment " + std::to_string(k + 1) + " of " + std::to_string(n) +
                      (refund ? " REFUND-" : " CHARGE-") + e.merchId);
    std::optional<std::string> card, expiry;
    std::string termId, result;
    if (refund) {
      termId = e.merchId;
    } else {
      termId = ALLTRIM(SettingText(canadian ? "CanCCTID" : "AmCCTID", ""));
      card = CARDUNSEAL(e.card, CARDCONTEXT("BankAcct", e.merchId));
      expiry = CARDUNSEAL(e.expiry, CARDCONTEXT("BankTransit", e.merchId));
    }
    if (!refund && termId.empty()) {
      result = "NO TERMID SETUP";
      Log(std::string("NO ") + (canadian ? "CDN" : "USD") + " MID AVAILABLE");
    } else if (!refund && (!card || !expiry || card->empty())) {
      result = "CARD DATA UNREADABLE";
      Log(result);
    } else if (refund && !CompanyCard(canadian)) {
      result = "NO COMPANY CARD";
      Log(std::string("NO ") + (canadian ? "CDN" : "USD") + " COMPANY CARD AVAILABLE");
    } else {
      std::string dbError;
      std::optional<LogRow> row = RecordSent(fileKey_, fileName_, it, termId, &dbError);
      if (!row) {
        result = "NOT SENT - " + dbError;
        Log(result);
      } else {
        SendResult r = refund ? Refund(termId, e.amount, canadian, row->ref)
                              : Charge(e.amount, *card, *expiry, canadian, row->ref);
        RecordResult(row->id, r);
        row->state = StateOf(r);
        it.row = row;
        Log(r.log);
        *approved = r.approved;
        result = r.text;
        if (r.unknown) unknown_.push_back(e.merchId + " " + Money(e.amount) + " " + row->ref);
      }
    }
    if (card) OPENSSL_cleanse(card->data(), card->size());
    if (expiry) OPENSSL_cleanse(expiry->data(), expiry->size());
    return result;
  }

  void Entry(Item& it, size_t k, size_t n) {
    const PayFileEntry& e = *it.e;
    TypeSum& s = (e.payType >= 3 && e.payType <= 6) ? sums_[e.payType] : other_;
    rep_->Text(kX0, e.merchId, "MonoFont");
    rep_->Text(kX0 + 20, UTF8LEFT(MERCHNAME(e.merchId), 30), "MonoFont");
    rep_->Text(kX0 + 100, PAYFILEAMOUNTTEXT(e.amount), "MonoFont", PrintAlign::Right);
    Log(std::string(kCRLF) + " " + e.merchId + Money82(e.amount) + "  ");
    bool approved = false;
    std::string result;
    if (it.fate == Fate::Before) {
      approved = it.row->state == "APPROVED";
      result = Before(it);
      Log(result);
    } else if (it.fate != Fate::Send) {
      result = FateText(it);
      Log(result);
    } else {
      result = Send(it, k, n, &approved);
    }
    if (approved) {
      ++s.approved;
      s.approvedTotal += e.amount;
      overall_ += e.amount;
    } else {
      withErrors_ = true;
    }
    rep_->Text(kX0 + 105, result, approved ? "RegFont" : "BoldFont");
    rep_->Next(4, kHead);
  }

  std::string path_;
  PayFileContents pf_;
  std::string fileKey_, fileName_;
  std::vector<Item> items_;
  std::map<uint64_t, LogRow> closes_;
  std::map<int, TypeSum> sums_;
  TypeSum other_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<Report> rep_;
  std::string logPath_, log_;
  Decimal overall_;
  bool withErrors_ = false;
  std::vector<std::string> unknown_;
};

}  // namespace

bool PROCESSPAYFILEPATH(const std::string& path) {
  InstallGatewaySettings();
  Operator& op = OPERATOR();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    op.Message(MsgKind::Stop, "Process Billing File",
               "Cannot read the payment file" + std::string(kCRLF) + path);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  PayFileContents pf = PAYFILEPARSE(bytes);
  if (!pf.complete || pf.bad > 0) {
    // What a damaged file was meant to hold is unknown: nothing of it is sent.
    op.Message(MsgKind::Stop, "Process Billing File",
               "The payment file is damaged and was not processed" + std::string(kCRLF) + path);
    return false;
  }
  if (pf.entries.empty()) {
    op.Message(MsgKind::Stop, "Process Billing File",
               "No payment records in file" + std::string(kCRLF) + path);
    return false;
  }
  // One processing at a time per company.
  DbNamedLock lock("corvanta.ccpayfile." + OSERVER->cDBName());
  if (!lock.Held()) {
    op.Message(MsgKind::Stop, kTitle,
               "The payment file processing is running on another workstation." +
                   std::string(kCRLF) + "Try again when it has finished.");
    return false;
  }
  PayFileRun run(path, std::move(pf), Sha256Hex(bytes));
  if (!run.Prepare() || !run.Confirm() || !run.Start()) return false;
  run.Entries();
  run.Closes();
  run.Finish();
  return true;
}

// Older payment logs knew a payment by its file's bytes and place in it.
// Each payment gets the key of what it moved, its period found in the
// collection records as processing finds it (the one record of its merchant,
// pay type and amount, else the one written to a file of its name); a key
// held twice (a copy processed by an older version) stays on the row that
// counts. Approved payments are tied to the batch close that went out for
// their file and terminal, so that close is never sent again.
void PAYFILEUPGRADE() {
  if (!DBHASTABLE("CCPayLog") || DBHASINDEX("CCPayLog", "EntryKey")) return;
  // Each step can run again: a check stopped half way is finished by the next.
  std::vector<std::string> steps;
  if (!DBTABLEHASFIELD("CCPayLog", "EntryKey"))
    steps.push_back(
        "ALTER TABLE CCPayLog ADD COLUMN `Period` CHAR(8) NOT NULL DEFAULT '' AFTER `MerchID`, "
        "ADD COLUMN `EntryKey` VARCHAR(64) DEFAULT NULL AFTER `Amount`, "
        "ADD COLUMN `CloseRow` BIGINT UNSIGNED DEFAULT NULL AFTER `EntryKey`, "
        "ADD INDEX `FileKey` (`FileKey`), ADD INDEX `CloseRow` (`CloseRow`)");
  if (DBHASINDEX("CCPayLog", "Entry")) steps.push_back("ALTER TABLE CCPayLog DROP INDEX `Entry`");
  steps.insert(
      steps.end(),
      {"UPDATE CCPayLog l JOIN (SELECT MerchID, PayType, Amount, MIN(Period) AS Period FROM "
       "BillCollect GROUP BY MerchID, PayType, Amount HAVING COUNT(*) = 1) b ON b.MerchID = "
       "l.MerchID AND b.PayType = l.PayType AND b.Amount = l.Amount SET l.Period = b.Period "
       "WHERE l.EntryNo > 0",
       "UPDATE CCPayLog l JOIN BillCollect b ON b.MerchID = l.MerchID AND b.PayType = l.PayType "
       "AND b.Amount = l.Amount AND SUBSTRING_INDEX(b.FileName, '/', -1) = l.FileName SET "
       "l.Period = b.Period WHERE l.EntryNo > 0 AND l.Period = ''",
       "UPDATE CCPayLog SET EntryKey = NULL",
       "UPDATE CCPayLog l JOIN (SELECT id, k FROM (SELECT id, k, ROW_NUMBER() OVER (PARTITION BY "
       "k ORDER BY State = 'FAILED', id) AS n FROM (SELECT id, State, CONCAT(UPPER(TRIM(MerchID)), "
       "'|', Period, '|', PayType, '|', Amount) AS k FROM CCPayLog WHERE EntryNo > 0) x) y WHERE "
       "n = 1) f ON f.id = l.id SET l.EntryKey = f.k",
       "UPDATE CCPayLog p JOIN CCPayLog c ON c.FileKey = p.FileKey AND c.EntryNo = 0 AND "
       "c.SettleTerm = p.TermID SET p.CloseRow = c.id WHERE p.EntryNo > 0 AND p.State = "
       "'APPROVED' AND c.State IN ('APPROVED', 'SENT', 'UNKNOWN')",
       "ALTER TABLE CCPayLog ADD UNIQUE KEY `EntryKey` (`EntryKey`)"});
  for (const std::string& sql : steps) {
    std::string error;
    if (!SQLEXEC(sql, &error)) {
      OPERATOR().Message(MsgKind::Stop, "Update Database",
                         "The card payment log cannot be updated: " + error);
      return;
    }
  }
}

void PROCESSPAYFILE() {
  Operator& op = OPERATOR();
  const std::string logPath = PROGRAMPATH("PayFileLog.txt");
  std::error_code ec;
  if (fs::exists(logPath, ec)) {
    op.Message(MsgKind::Exclamation, kTitle,
               "There is an existing payment log file" + std::string(kCRLF) +
                   "Please review before continuing");
    op.ShowText("Existing Log File", MEMOREAD(logPath), false);
    if (!op.OkCancel("Existing Log File", "Delete the existing log file and continue ?")) return;
    fs::remove(logPath, ec);
  }
  const std::string folder = PROGRAMPATH("EFTFiles/CreditCard/");
  fs::create_directories(folder, ec);
  std::optional<std::string> path =
      op.PickFile("Select a Payment File for Processing", folder, "Payment File (*.pmt)", false);
  if (!path || path->empty()) return;
  PROCESSPAYFILEPATH(*path);
}

void PAYFILEINSTALL() {
  InstallGatewaySettings();
  MENUREGISTER("PROCESSPAYFILE", [] { PROCESSPAYFILE(); });
}

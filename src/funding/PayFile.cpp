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
#include <map>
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
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/FundPayout.h"
#include "merchants/MerchFunc.h"
#include "platform/GatewayClient.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace {

// Writes bytes to a hidden temporary file beside the target (mode 0600),
// syncs it and renames it over the target.
bool WritePrivate(const std::string& path, const std::string& bytes, std::string* error) {
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      if (error) *error = "The folder " + target.parent_path().string() + " could not be made";
      return false;
    }
  }
  const std::string tmp =
      (target.parent_path() / ("." + target.filename().string() + "." + GETRANDSTRING(8, true)))
          .string();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "Cannot create " + tmp + ": " + std::strerror(errno);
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
  const int writeErr = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error) *error = "Cannot write " + path + ": " + std::strerror(writeErr ? writeErr : errno);
    ::unlink(tmp.c_str());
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

bool PAYFILEWRITE(const std::string& path, const std::string& title,
                  const std::vector<PayFileEntry>& entries, std::string* error) {
  if (title.find('~') != std::string::npos) {
    if (error) *error = "The billing title may not hold \"~\"";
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
    list.push_back(Value(Array{Value(e.merchId), Value(e.payType), Value(e.amount.Round(2)),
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
  GATEWAYSETSETTINGS([](const std::string& name, const std::string& def) -> std::string {
    if (name == "GatewayCAFile") {
      std::string ini = ALLTRIM(SETTLOADINI("Program", "GatewayCAFile", Value("")).Text());
      if (!ini.empty()) return ini;
    }
    return SettingText(name, def);
  });
}

std::string Money(const Decimal& d) { return d.Round(2).ToFixed(2); }

// Amount right-aligned in 8 with 2 decimals, as the log shows it.
std::string Money82(const Decimal& d) {
  std::string s = Money(d);
  return s.size() >= 8 ? s : std::string(8 - s.size(), ' ') + s;
}

// One recorded outcome of an entry (or a batch close).
struct Outcome {
  uint64_t id = 0;
  std::string state, ref, auth, reply, termId;
};

std::map<int, Outcome> LoadOutcomes(const std::string& fileKey) {
  std::map<int, Outcome> out;
  for (const Value& row :
       SQLGETLIST("SELECT id, EntryNo, State, RefNum, AuthNum, Reply, TermID FROM CCPayLog "
                  "WHERE FileKey=%1 AND EntryNo>0",
                  fileKey)) {
    if (!row.IsArray() || row.Arr().size() < 7) continue;
    const Array& a = row.Arr();
    Outcome o;
    o.id = static_cast<uint64_t>(a[0].Number().ToInt64());
    o.state = a[2].Text();
    o.ref = a[3].Text();
    o.auth = a[4].Text();
    o.reply = a[5].Text();
    o.termId = a[6].Text();
    out[static_cast<int>(a[1].Number().ToInt64())] = o;
  }
  return out;
}

// The result of one request as the run needs it.
struct SendResult {
  std::string text;      // "APPROVED", "NO TERMID SETUP" or the gateway's text
  bool sent = false;     // a request went out (the row must record it)
  bool approved = false;
  bool unknown = false;  // went out, no answer
  std::string auth, reply, log;
};

// Fills and sends one request on a fresh client object.
SendResult Send(ZedivuvORE& g, const std::string& logHead, bool replyOnNewLine = true) {
  SendResult r;
  g.SSLConnection();
  r.sent = g.ErrorNumber() != kGwCodeFailed;
  r.unknown = g.ResultUnknown();
  r.approved = g.IsApproved();
  r.auth = g.ReturnedAuthNumber();
  r.reply = GATEWAYMASKED(g.oResp);
  r.text = r.approved ? "APPROVED" : r.unknown ? "UNKNOWN - verify" : GETTEXTFIELD(r.reply);
  if (!r.approved && !r.unknown && r.text.empty()) r.text = g.ResultText();
  r.log = logHead + " SEND|RECV:" + (replyOnNewLine ? std::string(kCRLF) + "    " : "") + r.reply;
  return r;
}

// A card request ("S" a charge, "R" a refund) on a fresh client object.
SendResult CardRequest(const char* type, const std::string& termId, const std::string& card,
                       const std::string& expiry, const Decimal& amount, const std::string& ref,
                       const std::string& logHead) {
  ZedivuvORE g;
  g.Type(type);
  g.TermID(termId);
  g.OperID(kOperId);
  g.CardNum(card);
  g.CardExp(expiry);
  g.Amount(amount);
  g.RefNum(ref);
  return Send(g, logHead);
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
                     "CHARGE " + CARDMASK(card) + (canadian ? " CDN" : " USD") + " [" + tid + "]");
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
                     std::string("REFUND ") + (canadian ? " CDN" : " USD") + " [" + termId + "]");
}

SendResult Settle(const std::string& termId) {
  ZedivuvORE g;
  g.Type("D");
  g.TermID(termId);
  g.OperID(kOperId);
  SendResult r = Send(g, std::string(kCRLF) + " SETTLE " + termId, false);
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
    p_->Picture(10, 10, 15, 50, "./PrintLogo.bmp");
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
    p_->Text(13, 200, head, "ItalFont", PrintAlign::Right);
    row_ = 20;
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

// Records an entry as SENT (committed) and gives its reference; nullopt when
// the row could not be written, in which case nothing may be sent.
std::optional<std::pair<uint64_t, std::string>> RecordSent(const std::string& fileKey,
                                                          const std::string& fileName, int entryNo,
                                                          const PayFileEntry& e,
                                                          const std::string& termId,
                                                          const Outcome* failedBefore,
                                                          std::string* error) {
  uint64_t id = 0;
  if (failedBefore) {
    // Nothing reached the gateway last time: the same row (and reference) goes again.
    if (!SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET State='SENT', TermID=%2, UserID=%3, "
                               "`DateTime`=%4 WHERE id=%1 AND State='FAILED'",
                               Decimal(static_cast<int64_t>(failedBefore->id)), termId, CUSER,
                               DTTOSQL(DTNOW())),
                 error))
      return std::nullopt;
    if (OSERVER->AffectedRows() != 1) {
      if (error) *error = "The entry's record changed meanwhile";
      return std::nullopt;
    }
    id = failedBefore->id;
  } else {
    if (!SQLEXEC(
            SQLSUBSTITUTE("INSERT INTO CCPayLog (FileKey, FileName, EntryNo, SettleTerm, MerchID, "
                          "PayType, Amount, TermID, State, UserID, `DateTime`) VALUES "
                          "(%1, %2, %3, '', %4, %5, %6, %7, 'SENT', %8, %9)",
                          fileKey, Cut(fileName, 255), entryNo, e.merchId, e.payType,
                          e.amount.Round(2), termId, CUSER, DTTOSQL(DTNOW())),
            error))
      return std::nullopt;
    const Decimal last = SQLLASTAUTOINC();
    if (last <= Decimal(0)) {
      if (error) *error = "No row id for the entry";
      return std::nullopt;
    }
    id = static_cast<uint64_t>(last.ToInt64());
  }
  const std::string ref = "BILL" + std::to_string(id);
  if (!SQLEXEC(SQLSUBSTITUTE("UPDATE CCPayLog SET RefNum=%2 WHERE id=%1",
                             Decimal(static_cast<int64_t>(id)), ref),
               error))
    return std::nullopt;
  return std::make_pair(id, ref);
}

void RecordResult(uint64_t id, const SendResult& r) {
  const char* state = r.approved ? "APPROVED" : r.unknown ? "UNKNOWN" : r.sent ? "DECLINED" : "FAILED";
  // A failed update leaves the row SENT, which the next processing reports
  // for checking: never a second send.
  SQLEXEC(SQLSUBSTITUTE(
      "UPDATE CCPayLog SET State=%2, AuthNum=%3, Reply=%4, `DateTime`=%5 WHERE id=%1",
      Decimal(static_cast<int64_t>(id)), std::string(state), Cut(r.auth, 20),
      Cut(r.unknown ? "UNKNOWN - verify: " + r.reply : r.reply, 255), DTTOSQL(DTNOW())));
}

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

bool PROCESSPAYFILEPATH(const std::string& path) {
  InstallGatewaySettings();
  Operator& op = OPERATOR();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    op.Message(MsgKind::Stop, "Process Billing File", "Cannot read the payment file" + std::string(kCRLF) + path);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  const PayFileContents pf = PAYFILEPARSE(bytes);
  if (!pf.complete || pf.bad > 0) {
    // Entries are known by their place in the file; a damaged file could
    // shift them, so nothing of it is processed.
    op.Message(MsgKind::Stop, "Process Billing File",
               "The payment file is damaged and was not processed" + std::string(kCRLF) + path);
    return false;
  }
  if (pf.entries.empty()) {
    op.Message(MsgKind::Stop, "Process Billing File",
               "No payment records in file" + std::string(kCRLF) + path);
    return false;
  }
  const std::string fileKey = Sha256Hex(bytes);
  const std::string fileName = fs::path(path).filename().string();
  // One processing at a time per company.
  DbNamedLock lock("corvanta.ccpayfile." + OSERVER->cDBName());
  if (!lock.Held()) {
    op.Message(MsgKind::Stop, kTitle,
               "The payment file processing is running on another workstation." +
                   std::string(kCRLF) + "Try again when it has finished.");
    return false;
  }
  // A row still SENT was written by a processing that never heard back (it
  // was killed, or its connection died): the gateway may have acted on it.
  SQLEXEC(
      SQLSUBSTITUTE("UPDATE CCPayLog SET State='UNKNOWN', Reply=%2 WHERE FileKey=%1 AND "
                    "EntryNo>0 AND State='SENT'",
                    fileKey, std::string("UNKNOWN - verify: sent, no answer recorded")));
  std::map<int, Outcome> known = LoadOutcomes(fileKey);

  const size_t n = pf.entries.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return pf.entries[a].payType < pf.entries[b].payType;
  });
  std::map<int, TypeSum> sums;
  TypeSum other, bill;
  int before = 0, unknownBefore = 0;
  for (size_t i = 0; i < n; ++i) {
    const PayFileEntry& e = pf.entries[i];
    TypeSum& s = (e.payType >= 3 && e.payType <= 6) ? sums[e.payType] : other;
    ++s.count;
    s.total += e.amount;
    if (e.payType >= 3 && e.payType <= 6) {
      ++bill.count;
      bill.total += e.amount;
    }
    auto it = known.find(static_cast<int>(i + 1));
    if (it != known.end() && it->second.state != "FAILED") {
      ++before;
      if (it->second.state == "UNKNOWN") ++unknownBefore;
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
  if (before > 0) {
    ask += std::string(kCRLF) + kCRLF + "Processed before, not sent again: " +
           std::to_string(before) + " of " + std::to_string(n);
    if (unknownBefore > 0)
      ask += std::string(kCRLF) + "Sent without an answer, to verify: " +
             std::to_string(unknownBefore);
  }
  if (!op.YesNo("Process Billing File", ask, true)) return false;

  std::unique_ptr<Printer> printer = NEWPRINTER();
  std::string printerName = ALLTRIM(SETTLOADINI("Program", "Report Printer", Value("DEFAULT")).Text());
  if (printerName.empty()) printerName = "DEFAULT";
  if (!printer || !printer->SelectPrinter(printerName)) return false;
  printer->SetPreview(true);
  PrintSetup(*printer);
  if (!printer->StartDoc("Credit Card Payment Report")) return false;

  const std::string logPath = PROGRAMPATH("PayFileLog.txt");
  std::error_code ec;
  fs::remove(logPath, ec);
  std::string log = "CREDIT CARD LOG FILE" + std::string(kCRLF) + pf.title + kCRLF +
                    DTTOSQL(DTNOW()) + kCRLF + path + kCRLF + kCRLF;
  ADDTOFILE(logPath, log);
  auto addLog = [&](const std::string& text) {
    log += text;
    ADDTOFILE(logPath, text);
  };

  Report rep(printer.get(), pf.title, DTTOSQL(DTNOW()), path);
  rep.FirstPage();
  bool withErrors = false;
  Decimal overall;
  std::set<std::string> approvedTerms;
  std::vector<std::string> unknownLines;
  bool haveType = false;
  int prevType = 0;
  auto totalLine = [&](int type) {
    const TypeSum& s = (type >= 3 && type <= 6) ? sums[type] : other;
    rep.Next(1, "CREDIT CARD PAYMENT REPORT");
    rep.Text(kX0 + 20, PFTYPETOTAL(type) + " " + std::to_string(s.approved) + " txn", "BoldFont");
    rep.Text(kX0 + 100, "$ " + Money(s.approvedTotal), "BoldFont", PrintAlign::Right);
    rep.Next(6, "CREDIT CARD PAYMENT REPORT");
  };
  for (size_t k = 0; k < n; ++k) {
    const size_t idx = order[k];
    const PayFileEntry& e = pf.entries[idx];
    const int entryNo = static_cast<int>(idx + 1);
    TypeSum& s = (e.payType >= 3 && e.payType <= 6) ? sums[e.payType] : other;
    if (!haveType || e.payType != prevType) {
      if (haveType) totalLine(prevType);
      rep.Text(kX0, PFTYPENAME(e.payType), "BoldFont");
      rep.Next(4, "CREDIT CARD PAYMENT REPORT");
      haveType = true;
      prevType = e.payType;
    }
    rep.Text(kX0, e.merchId, "MonoFont");
    rep.Text(kX0 + 20, UTF8LEFT(MERCHNAME(e.merchId), 30), "MonoFont");
    rep.Text(kX0 + 100, Money(e.amount), "MonoFont", PrintAlign::Right);
    addLog(std::string(kCRLF) + " " + e.merchId + Money82(e.amount) + "  ");

    std::string result;
    bool approved = false;
    std::string termId;
    auto it = known.find(entryNo);
    const Outcome* prior = it != known.end() ? &it->second : nullptr;
    if (prior && prior->state != "FAILED") {
      // Answered (or sent unanswered) by an earlier processing: never again.
      if (prior->state == "APPROVED") {
        approved = true;
        termId = prior->termId;
        result = "APPROVED (" + prior->ref + ", processed before)";
      } else if (prior->state == "UNKNOWN") {
        result = "UNKNOWN - verify " + prior->ref + " (not sent again)";
        unknownLines.push_back(e.merchId + " " + Money(e.amount) + " " + prior->ref);
      } else {
        result = prior->state + " (processed before, not sent again)";
      }
      addLog(result);
    } else if (e.payType < 3 || e.payType > 6) {
      result = "BAD TYPE - " + std::to_string(e.payType);
      addLog(result);
    } else {
      const bool refund = e.payType == 3 || e.payType == 4;
      const bool canadian = e.payType == 3 || e.payType == 5;
      op.Status("Payment " + std::to_string(k + 1) + " of " + std::to_string(n) +
                (refund ? " REFUND-" : " CHARGE-") + e.merchId);
      std::optional<std::string> card, expiry;
      if (refund) {
        termId = e.merchId;
      } else {
        termId = ALLTRIM(SettingText(canadian ? "CanCCTID" : "AmCCTID", ""));
        card = CARDUNSEAL(e.card, CARDCONTEXT("BankAcct", e.merchId));
        expiry = CARDUNSEAL(e.expiry, CARDCONTEXT("BankTransit", e.merchId));
      }
      if (!refund && termId.empty()) {
        result = "NO TERMID SETUP";
        addLog(std::string("NO ") + (canadian ? "CDN" : "USD") + " MID AVAILABLE");
      } else if (!refund && (!card || !expiry || card->empty())) {
        result = "CARD DATA UNREADABLE";
        addLog(result);
      } else if (refund && !CompanyCard(canadian)) {
        result = "NO COMPANY CARD";
        addLog(std::string("NO ") + (canadian ? "CDN" : "USD") + " COMPANY CARD AVAILABLE");
      } else {
        std::string dbError;
        auto rec = RecordSent(fileKey, fileName, entryNo, e, termId, prior, &dbError);
        if (!rec) {
          result = "NOT SENT - " + dbError;
          addLog(result);
        } else {
          SendResult r = refund ? Refund(termId, e.amount, canadian, rec->second)
                                : Charge(e.amount, *card, *expiry, canadian, rec->second);
          RecordResult(rec->first, r);
          addLog(r.log);
          approved = r.approved;
          result = r.text;
          if (r.unknown) unknownLines.push_back(e.merchId + " " + Money(e.amount) + " " + rec->second);
        }
      }
      if (card) OPENSSL_cleanse(card->data(), card->size());
      if (expiry) OPENSSL_cleanse(expiry->data(), expiry->size());
    }
    if (approved) {
      ++s.approved;
      s.approvedTotal += e.amount;
      overall += e.amount;
      if (!termId.empty()) approvedTerms.insert(termId);
    } else {
      withErrors = true;
    }
    rep.Text(kX0 + 105, result, approved ? "RegFont" : "BoldFont");
    rep.Next(4, "CREDIT CARD PAYMENT REPORT");
  }
  if (haveType) totalLine(prevType);
  rep.Text(kX0 + 20, "OVERALL TOTAL $" + Money(overall), "BoldFont");
  rep.Next(8, "CREDIT CARD PAYMENT REPORT");

  // Batch closes: every terminal that approved an entry of this file, in
  // this processing or an earlier one, unless its batch was closed already.
  addLog(std::string(kCRLF) + kCRLF + "Batch Close");
  std::set<std::string> settled;
  for (const Value& v : SQLGETLIST("SELECT SettleTerm FROM CCPayLog WHERE FileKey=%1 AND "
                                   "EntryNo=0 AND State='APPROVED'",
                                   fileKey))
    settled.insert(v.Text());
  std::vector<std::string> terms;
  for (const std::string& t : approvedTerms)
    if (!settled.count(t)) terms.push_back(t);
  int col = 0;
  for (size_t t = 0; t < terms.size(); ++t) {
    const std::string& tid = terms[t];
    op.Status("Closing batch " + std::to_string(t + 1) + " of " + std::to_string(terms.size()) +
              " - " + tid);
    std::string dbError;
    SendResult r;
    if (!SQLEXEC(
            SQLSUBSTITUTE("INSERT INTO CCPayLog (FileKey, FileName, EntryNo, SettleTerm, TermID, "
                          "State, UserID, `DateTime`) VALUES (%1, %2, 0, %3, %3, 'SENT', %4, %5) "
                          "ON DUPLICATE KEY UPDATE State='SENT', UserID=VALUES(UserID), "
                          "`DateTime`=VALUES(`DateTime`)",
                          fileKey, Cut(fileName, 255), tid, CUSER, DTTOSQL(DTNOW())),
            &dbError)) {
      // Nothing goes out unrecorded; the next processing closes this batch.
      r.text = "NOT SENT - " + dbError;
      r.log = std::string(kCRLF) + " SETTLE " + tid + " " + r.text;
    } else {
      r = Settle(tid);
    }
    addLog(r.log);
    const bool ok = Upper6(r.text) == "SETTLE";
    SQLEXEC(
        SQLSUBSTITUTE("UPDATE CCPayLog SET State=%3, Reply=%4, `DateTime`=%5 WHERE FileKey=%1 AND "
                      "EntryNo=0 AND SettleTerm=%2",
                      fileKey, tid,
                      std::string(ok          ? "APPROVED"
                                  : r.unknown ? "UNKNOWN"
                                              : "FAILED"),
                      Cut(r.reply, 255), DTTOSQL(DTNOW())));
    if (!ok) withErrors = true;
    if (col == 0 && t > 0) rep.Next(4, "CREDIT CARD PAYMENT RUN REPORT");
    rep.Text(kX0 + col * 65, tid + "-" + r.text, ok ? "RegFont" : "BoldFont");
    col = (col + 1) % 3;
  }
  printer->EndDoc();

  addLog(std::string(kCRLF) + kCRLF + "File Complete" + (withErrors ? " - WITH ERRORS" : ""));
  MoveFile(logPath, path + ".log");
  op.Status("");
  if (!unknownLines.empty()) {
    std::string text = std::to_string(unknownLines.size()) +
                       " payment(s) went to the gateway without an answer." + kCRLF +
                       "They will not be sent again: verify them with the gateway." + kCRLF;
    for (const std::string& l : unknownLines) text += kCRLF + l;
    op.Message(MsgKind::Exclamation, kTitle, text);
  }
  if (withErrors) op.ShowText("Process Payments - Errors during processing", log, false);
  return true;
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

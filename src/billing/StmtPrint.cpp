// The printed statement (mailed statements and office file copies) and the
// statement viewer of the Billing menu.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>

#include "billing/Statement.h"
#include "billing/StmtData.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "common/Printer.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "statements/HtmlPage.h"
#include "ui/HtmlView.h"
#include "ui/Kit.h"

using namespace stmtread;

namespace {

constexpr double kLine = 2.5;  // the small mono lines' pitch, mm

void Right(Printer& p, double row, double col, const std::string& text, const std::string& font) {
  p.Text(row, col, text, font, PrintAlign::Right);
}

// The effective rate of a card type: its fees over its sales, in percent.
std::string EffRate(const Decimal& fees, const Decimal& sales) {
  if (sales.IsZero()) return "0.000%";
  try {
    return (fees / sales * Decimal(100)).ToFixed(3) + "%";
  } catch (const std::exception&) {
    return std::string(14, '*');
  }
}

// Transaction totals per card type; the row of its last line.
double TransactionTotals(Printer& p, const Array& stmt, const StmtFacts& f) {
  p.Text(82, 6, "TRANSACTION TOTALS", "RegFont");
  const Array& rows = List(STMTEL(stmt, stmtel::CardRows));
  if (rows.empty()) {
    p.Text(87, 11, "No Transactions", "ItalFont");
    return 87;
  }
  const std::string mono = "MonoSmall";
  p.Text(87, 30, "PURCHASE", mono, PrintAlign::Center);
  p.Text(87, 52.5, "RETURN", mono, PrintAlign::Center);
  p.Text(87, 109, "TRANS FEES", mono, PrintAlign::Center);
  const std::pair<double, const char*> heads1[] = {
      {69, "AUTH"}, {76, "DECL"}, {83, "VOID"}, {93, "SCHRG"}, {133, "EFF"}};
  for (const auto& [col, text] : heads1) Right(p, 87, col, text, mono);
  const std::pair<double, const char*> heads2[] = {
      {24, "NUM"},  {41, "VALUE"}, {49, "NUM"},  {61, "VALUE"}, {69, "ONLY"},
      {93, "SPLIT"}, {103, "RATE"}, {113, "MDR"}, {123, "N/Q"}, {133, "RATE"}};
  for (const auto& [col, text] : heads2) Right(p, 89.5, col, text, mono);
  // Position of the card-type row -> its column.
  const std::pair<int, double> cols[] = {{2, 24},  {3, 41},  {4, 49},   {5, 61},
                                         {6, 69},  {7, 76},  {8, 83},   {10, 93},
                                         {9, 103}, {11, 113}, {12, 123}};
  std::array<Figure, 14> sum;
  sum.fill(Decimal());
  double row = 90.5;
  for (const Value& r : rows) {
    row += kLine;
    p.Text(row, 6, Item(r, 1).Text(), mono);
    for (const auto& [pos, col] : cols) Right(p, row, col, Fixed(Item(r, pos).Number(), 2), mono);
    Right(p, row, 133, EffRate(Item(r, 13).Number(), Item(r, 3).Number()), mono);
    for (int pos = 2; pos <= 13; ++pos) sum[pos] = Plus(sum[pos], Item(r, pos).Number());
  }
  row += kLine + 1;
  const std::string bold = "MonoSmBold";
  p.Text(row, 6, "Total", bold);
  for (int pos : {2, 3, 4, 5, 6, 7, 8, 10})
    for (const auto& [cpos, col] : cols)
      if (cpos == pos) Right(p, row, col, Fixed(sum[pos], 2), bold);
  if (sum[13] && *sum[13] < f.minMonthly) {
    row += kLine;
    Right(p, row, 113, "Min Billing", bold);
    Right(p, row, 123, Fixed(f.minMonthly, 2), bold);
  } else {
    Right(p, row, 103, Fixed(sum[9], 2), bold);
    Right(p, row, 113, Fixed(sum[11], 2), bold);
    Right(p, row, 123, Fixed(sum[12], 2), bold);
  }
  return row;
}

void DepositTotals(Printer& p, const Array& stmt) {
  p.Text(82, 139, "DEPOSIT TOTALS", "RegFont");
  const std::string mono = "MonoSmall";
  p.Text(87, 149, "CREDIT", mono, PrintAlign::Center);
  p.Text(87, 174, "DEBIT", mono, PrintAlign::Center);
  Right(p, 87, 192, "EXTRA", mono);
  Right(p, 87, 204, "FEES", mono);
  const std::pair<double, const char*> heads[] = {
      {144, "NUM"}, {159, "VALUE"}, {169, "NUM"}, {184, "VALUE"}, {192, "BLNCE"}};
  for (const auto& [col, text] : heads) Right(p, 89.5, col, text, mono);
  const double cols[] = {144, 159, 169, 184, 192, 204};
  for (int i = 0; i < 6; ++i)
    Right(p, 93.5, cols[i], Fixed(Item(STMTEL(stmt, stmtel::Deposits), i + 1).Number(), 2), mono);
}

// Other charges, then the dealer's rows (they are in the fees and charges
// too, so the printed lines add up as the page's do). The row of the last
// line.
double OtherCharges(Printer& p, const Array& stmt) {
  p.Text(99.5, 135, "OTHER CHARGES", "RegFont");
  const Array& other = List(STMTEL(stmt, stmtel::Other));
  const Array& dealer = List(STMTEL(stmt, stmtel::Dealer));
  if (other.empty() && dealer.empty()) {
    p.Text(104.5, 140, "No Other Charges", "ItalFont");
    return 104.5;
  }
  Figure sum = Decimal();
  double row = 101.5;
  for (const Value& r : other) {
    row += kLine;
    const Decimal amount = Item(r, 2).Number();
    if (amount.IsZero()) continue;  // its line stays empty
    p.Text(row, 140, Item(r, 1).Text(), "MonoSmall");
    Right(p, row, 185, Fixed(amount, 2), "MonoSmall");
    sum = Plus(sum, amount);
  }
  for (const Value& r : dealer) {
    row += kLine;
    const Decimal amount = Item(r, 2).Number();
    std::string text = Item(r, 1).Text();
    if (Item(r, 3).Number() > Decimal(1)) text += " (" + Fixed(Item(r, 3).Number(), 0) + ")";
    p.Text(row, 140, text, "MonoSmall");
    Right(p, row, 185, Fixed(amount, 2), "MonoSmall");
    sum = Plus(sum, amount);
  }
  row += kLine + 1;
  p.Text(row, 140, "TOTAL OTHER CHARGES", "MonoSmBold");
  Right(p, row, 185, Fixed(sum, 2), "MonoSmBold");
  return row;
}

// The batch lines, two columns a page: page 1 from `start` down to row
// 271.5, later pages 100 lines a column from row 10 under a footer. The
// fixed form starts at row 124; it starts lower only when the blocks above
// reach it, so no line is printed over another.
void BatchDetail(Printer& p, const Array& stmt, double start) {
  const double heading = start - 4;
  p.Text(heading, 10, "BATCH SETTLEMENT DETAIL", "RegFont");
  const Array& lines = List(STMTEL(stmt, stmtel::Batches));
  if (lines.empty()) {
    p.Text(heading + 7, 15, "No Batch Settlements", "ItalFont");
    return;
  }
  const std::string footer =
      STMTEL(stmt, stmtel::MerchID).Text() + " - " + STMTEL(stmt, stmtel::Title).Text();
  size_t i = 0;
  const size_t firstPage =
      static_cast<size_t>(std::max(1.0, std::floor((271.5 - start) / kLine + 1e-9) + 1));
  auto column = [&](double col, double top, size_t count) {
    for (size_t k = 0; k < count && i < lines.size(); ++k, ++i)
      p.Text(top + kLine * static_cast<double>(k), col, lines[i].Text(), "MonoSmall");
  };
  column(10, start, firstPage);
  column(110, start, firstPage);
  while (i < lines.size()) {
    p.EndPage();
    p.StartPage();
    p.Text(265, 20, footer, "ItalFont");
    column(10, 10, 100);
    column(110, 10, 100);
  }
}

}  // namespace

void STMTPRINTBODY(Printer& p, const Array& stmt, bool fileCopy, const StmtFacts& f) {
  p.Picture(12, 22, 15, 50, f.logoBmp);
  p.Text(25, 24, f.printAddress, "SmallFont");
  p.Text(40, 15, "Your Service Contact : " + STMTEL(stmt, stmtel::Contact).Text(), "ItalFont");
  for (int i = 0; i < 5; ++i) p.Text(51 + 4 * i, 20, AddressLine(stmt, i + 1), "BoldFont");
  p.Line(91, 0, 91, 9);
  p.Line(91, 207, 91, 220);
  if (fileCopy) p.Text(15, 100, "FILE COPY", "TitleFont", PrintAlign::Center);
  Right(p, 20, 200, "MONTHLY SUMMARY", "TitleFont");
  Right(p, 30, 200, STMTEL(stmt, stmtel::Title).Text(), "RegFont");
  Right(p, 35, 200, "Merchant ID : " + STMTEL(stmt, stmtel::MerchID).Text(), "RegFont");
  Right(p, 45, 185, "Fees & Charges", "RegFont");
  Right(p, 49, 185, f.taxLabel, "RegFont");
  Right(p, 53, 185, "Fees Withheld", "RegFont");
  Right(p, 59, 185, "Statement Total", "RegFont");
  p.Line(58, 190, 58, 200);
  const Decimal prepaid = Num(stmt, stmtel::PrePaid);
  Right(p, 45, 200, Fixed(Num(stmt, stmtel::Fees), 2), "MonoFont");
  Right(p, 49, 200, Fixed(Num(stmt, stmtel::Tax), 2), "MonoFont");
  // Withheld fees are taken off; a negative amount (fees given back) is added.
  // The negated amount is formatted (not "-" put before a text), so nothing
  // withheld prints "0.00".
  Right(p, 53, 200, Fixed(Minus(Decimal(), prepaid), 2), "MonoFont");
  Right(p, 59, 200, Fixed(Num(stmt, stmtel::Total), 2), "MonoFont");
  if (f.charged) {
    Right(p, 64, 200, "This amount has been charged", "ItalFont");
    Right(p, 69, 200,
          "to your account on " + STMTEL(stmt, stmtel::ChargeDate).DateValue().Display(),
          "ItalFont");
  }
  Right(p, 74, 200, "Billing Inquiries : " + f.billingPhone, "ItalFont");

  const double transLast = TransactionTotals(p, stmt, f);
  DepositTotals(p, stmt);
  const double otherLast = OtherCharges(p, stmt);
  BatchDetail(p, stmt, std::max({124.0, transLast + 7.5, otherLast + 3.5}));
}

bool PRINTSTATEMENT(const Array& stmt, bool preview, bool fileCopy) {
  std::string name = ALLTRIM(SETTLOADINI("Program", "Statement Printer", Value("DEFAULT")).Text());
  if (name.empty()) name = "DEFAULT";
  std::unique_ptr<Printer> p = NEWPRINTER();
  if (!p || !p->SelectPrinter(name)) return false;
  p->SetPreview(preview);
  PRINTPAGESETUP(*p, {.source = PaperSource::Default,
                      .smallFace = "Arial",
                      .smallPoints = 8,
                      .monoFace = "QuickType Mono"});
  if (!p->StartDoc("Statement " + STMTEL(stmt, stmtel::MerchID).Text())) return false;
  p->StartPage();
  STMTPRINTBODY(*p, stmt, fileCopy, STMTFACTS(stmt));
  p->EndPage();
  return p->EndDoc();
}

// ---- The statement viewer ----------------------------------------------------------

std::string STMTBILLRUNHEAD(const std::string& title) {
  // Stored statements come from earlier versions too, which did not escape
  // merchant text: the page may show them but never run or load anything.
  return "<HTML><HEAD><META http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\"><TITLE>Billing Detail for " +
         HtmlEscape(title) + "</TITLE></HEAD>\r\n<BODY><H2>" + HtmlEscape(title) +
         "</H2><BR>\r\n";
}

std::string STMTBILLRUNTAIL() { return "</BODY></HTML>\r\n"; }

namespace {

// Writes the file owner-only (it holds every merchant's figures), replacing
// an earlier one, in pieces so a month of statements is never one string.
class BillRunFile {
 public:
  explicit BillRunFile(const std::string& path) {
    ::unlink(path.c_str());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~BillRunFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0 && ok_; }
  void Put(std::string_view s) {
    buf_ += s;
    if (buf_.size() >= (1u << 20)) Flush();
  }
  bool Close() {
    Flush();
    if (fd_ >= 0 && ::close(fd_) != 0) ok_ = false;
    fd_ = -1;
    return ok_;
  }

 private:
  void Flush() {
    size_t done = 0;
    while (ok_ && fd_ >= 0 && done < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n <= 0) ok_ = false;
      else done += static_cast<size_t>(n);
    }
    buf_.clear();
  }
  int fd_ = -1;
  bool ok_ = true;
  std::string buf_;
};

// Larger pages go to the desktop's browser; the window shows the rest.
constexpr uintmax_t kWindowLimit = 16u << 20;

// The window's text browser ignores NOWRAP, which lets the statements'
// tables grow in a browser; shown in the window they get the full width
// instead, or every cell would wrap to a word a line. The file is unchanged.
std::string ForTheView(std::string html) {
  static const std::string from = " WIDTH=100>", to = " WIDTH=\"100%\">";
  for (size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + to.size()))
    html.replace(at, from.size(), to);
  return html;
}

void ShowBillRun(const std::string& file, const std::string& title) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kWindowLimit || !QCoreApplication::instance()) {
    if (!XDGOPEN(file))
      OPERATOR().Message(MsgKind::Stop, "View All Statements for a Billing",
                         "Cannot open " + file);
    return;
  }
  kit::Window w(STMTVIEWWINDOW, "Billing Detail for " + title, 900, 700);
  kit::HtmlView& view = w.AddHtmlView("h_Page", {10, 10, 880, 640});
  view.SetHtml(ForTheView(MEMOREAD(file)));
  w.AddButton("b_Close", "Close", {660, 790, 100, 30});
  w.On("b_Close", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.Activate();
}

}  // namespace

void BILLVIEWSTATEMENTS() {
  const std::string caption = "View All Statements for a Billing";
  const Array runs = SQLGETLIST(
      "SELECT Title, `Date` FROM Statements GROUP BY Title, `Date` ORDER BY `Date` DESC, Title");
  if (runs.empty()) {
    OPERATOR().Message(MsgKind::Info, caption, "There are no stored statements.");
    return;
  }
  std::vector<std::string> titles;
  for (const Value& r : runs) titles.push_back(Item(r, 1).Text());
  const int pick = GETSEL(titles, "Select a Billing Run to View");
  if (pick <= 0 || static_cast<size_t>(pick) > runs.size()) return;
  const std::string title = Item(runs[pick - 1], 1).Text();
  const std::string date = Item(runs[pick - 1], 2).Text();
  const std::string file = STMTWORKFOLDER() + "BillRun.html";
  BillRunFile out(file);
  if (!out.Ok()) {
    OPERATOR().Message(MsgKind::Stop, caption, "Cannot write " + file);
    return;
  }
  out.Put(STMTBILLRUNHEAD(title));
  // Rows stream from the server one by one: a month's statements can be
  // larger than is wise to hold at once. The billing picked is a title and
  // its date, so two billings listed under one title are shown apart.
  const bool read = OSERVER->Scan(
      SQLSUBSTITUTE("SELECT MerchID, FeesCharges, Taxes, Total, Statement FROM Statements "
                    "WHERE Title = %1 AND `Date` = %2 ORDER BY MerchID",
                    title, date),
      {},
      [&](const TMySQLRowView& row) {
        if (row.count < 5) return;
        out.Put(row.Text(4));
        out.Put("<HR>");
      },
      true);
  out.Put(STMTBILLRUNTAIL());
  if (!out.Close() || !read) {
    OPERATOR().Message(MsgKind::Stop, caption,
                       read ? "Cannot write " + file : "The statements could not be read.");
    return;
  }
  ShowBillRun(file, title);
}

void STATEMENTINSTALL() { MENUREGISTER("BILLVIEWSTATEMENTS", BILLVIEWSTATEMENTS); }

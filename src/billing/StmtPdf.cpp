// The PDF statement: a head block repeated on every page, the summary, the
// plan's section, then the batches, charges, transfers and daily sales.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "billing/BillPlan.h"
#include "billing/Statement.h"
#include "billing/StmtData.h"
#include "common/Clock.h"
#include "common/MiscProc.h"
#include "statements/PdfPage.h"

using namespace stmtread;

namespace {

// The pitch is also used to place the head rule and to predict charge heights, so it must match
// the spacing PdfCls gives between prints.
constexpr double kPitch = 5;  // every print's line pitch, mm

// Drawn as the head of every page, so the page number is read at draw time. The right column is
// right-aligned at 200 mm, starting level with the company name.
SectionSizes Head(PdfCls& p, const Array& stmt, const StmtFacts& f, double r, double c) {
  p.Print_Image(r, c, f.logoJpg, 45, 14);
  p.Print_Header(r + 7, 200, f.companyName + " Statement", true);
  const PdfRows company = p.Print_Text(r + 20, c, UpperAscii(f.companyName));
  p.Print_Text(company.next, c, f.pdfAddress);
  double row = r + 20;
  for (const std::string& text :
       {"Statement Date: " + STMTEL(stmt, stmtel::Title).Text(),
        "MerchantID: " + STMTEL(stmt, stmtel::MerchID).Text(),
        "DBA Name: " + AddressLine(stmt, 1), "Page: " + std::to_string(p.PageNumber)})
    row = p.Print_Text(row, 200, text, 0, true).next;
  // `row` is the line after "Page:". Going back a pitch lands on that line, so the rule sits 2 mm
  // below it and the body starts one pitch under the rule.
  const double rule = row - kPitch + 2;
  p.Draw_Line(rule, 10, 200);
  return {rule + kPitch, 190};
}

SectionSizes Summary(PdfCls& p, const Array& stmt, const StmtFacts& f, double t) {
  double left = t + 3;
  for (const std::string& text :
       {f.legalName, "ATTN: " + f.authSignor, AddressLine(stmt, 2),
        AddressLine(stmt, 3) + " " + AddressLine(stmt, 4), AddressLine(stmt, 5)})
    left = p.Print_Text(left, 10, text).next;
  double right = p.Print_SubHeader(t + 3, 140, "SUMMARY").next;
  // The amount is printed on the label's own row, right-aligned at 200 mm. `heading` makes the
  // label a subheader and emphasises the number.
  auto figure = [&](const std::string& label, const Figure& value, bool heading) {
    const PdfRows at =
        heading ? p.Print_SubHeader(right, 140, label) : p.Print_Text(right, 140, label);
    p.Print_Number(at.row, 200, Money(value), 0, heading);
    right = at.next;
  };
  // Fees less prepaid, as on the HTML page; a subtraction too large to compute shows stars.
  figure("Fees and Charges:", Minus(Num(stmt, stmtel::Fees), Num(stmt, stmtel::PrePaid)), false);
  figure(f.taxLabel, Num(stmt, stmtel::Tax), false);
  figure("Statement Total", Num(stmt, stmtel::Total), true);
  const std::string message = STMTEL(stmt, stmtel::Message).Text();
  if (!message.empty()) right = p.Print_SubText(right, 140, message).next;
  if (f.charged)
    right = p.Print_SubText(right, 200,
                            "This amount has been charged to your account on " +
                                STMTEL(stmt, stmtel::ChargeDate).DateValue().Display(),
                            true)
                .next;
  double r = p.Print_Header(std::max(left, right) + 3, 10, "Your Resources For Help", false, true,
                            200)
                 .next;
  r = p.Print_SubText(r, 10,
                      "Your service and support contact is : " +
                          STMTEL(stmt, stmtel::Contact).Text())
          .next;
  r = p.Print_SubText(r, 10,
                      "For billing inquiries, please call " + f.billingPhone + " or email " +
                          f.adminEmail)
          .next;
  // The height is measured from the section's top `t`, as every section here returns it.
  return {r - t, 190};
}

// A section beside another starts at that one's width plus the offset.
struct Place {
  // `col` is where the section to the left ends, `offset` the gap after it, and `width` the
  // section's own width.
  double col, offset, width;
  double X() const { return col + offset; }
  // A left section at col 10, offset 0 and width 90 returns 100. A section beside it at col 100
  // with offset 10 then starts at 110 and ends at 200.
  double Returned() const { return offset == 0 ? width + 10 : width + offset; }
};

// The same test as the HTML page: any non-zero Deposits item shows the section.
bool AnyDeposit(const Array& stmt) {
  for (const Value& v : List(STMTEL(stmt, stmtel::Deposits)))
    if (!v.Number().IsZero()) return true;
  return false;
}

// Predicts Batches' height before anything is printed, for the page-break check. It must change
// whenever Batches' layout does: one block uses 21 mm, two use 31.
double BatchesHeight(const Array& stmt, const StmtFacts& f) {
  if (!AnyDeposit(stmt)) return 0;
  return f.funding ? 31 : 21;
}

// With x 10 and width 90, Num sits at 55, Rate at 77.5 and Fees at 100 mm. The rates shown come
// from the facts, not the record.
SectionSizes Batches(PdfCls& p, const Array& stmt, const StmtFacts& f, double t, Place at) {
  if (!AnyDeposit(stmt)) return {0, 0};
  auto pos = [&](int i) { return Item(STMTEL(stmt, stmtel::Deposits), i).Number(); };
  const double x = at.X(), w = at.width;
  double r = p.Print_Header(t + 3, x, "Batches and Deposits", false, true, x + w).next;
  auto block = [&](const std::string& label, const Figure& count, const Decimal& rate,
                   const Figure& fees) {
    const PdfRows head = p.Print_SubHeader(r, x, label);
    p.Print_TableHeader(head.row, x + w / 2, "Num", 0, true);
    p.Print_TableHeader(head.row, x + 3 * w / 4, "Rate", 0, true);
    p.Print_TableHeader(head.row, x + w, "Fees", 0, true);
    const PdfRows line = p.Print_Number(head.next, x + w / 2, Fixed(count, 0));
    p.Print_Number(line.row, x + 3 * w / 4, Fixed(rate, 2));
    p.Print_Number(line.row, x + w, Money(fees));
    r = line.next;
  };
  block("Card Batches:", Plus(pos(1), pos(3)), f.batchFee, pos(6));
  if (f.funding) block("Bank Deposits:", pos(7), f.fundDepFee, pos(8));
  return {r - t, at.Returned()};
}

// Rows a charges section prints: other charges without their zero amounts,
// dealer rows all.
std::vector<const Value*> ChargeRows(const Array& rows, bool dealer) {
  std::vector<const Value*> shown;
  for (const Value& row : rows)
    if (dealer || !Item(row, 2).Number().IsZero()) shown.push_back(&row);
  return shown;
}

// 16 mm for the title and total plus one pitch a row; for example, three rows give 31 mm. An empty
// list gives 0, just as Charges prints nothing for it.
double ChargesHeight(const Array& rows, bool dealer) {
  if (rows.empty()) return 0;
  return 16 + kPitch * static_cast<double>(ChargeRows(rows, dealer).size());
}

SectionSizes Charges(PdfCls& p, const Array& rows, const std::string& title, bool dealer,
                     double t, Place at) {
  if (rows.empty()) return {0, 0};
  const double x = at.X(), w = at.width;
  double r = p.Print_Header(t + 3, x, title, false, true, x + w).next;
  Figure sum = Decimal();
  for (const Value* row : ChargeRows(rows, dealer)) {
    const Decimal amount = Item(*row, 2).Number();
    std::string text = Item(*row, 1).Text();
    // The count is added only above 1, as on the HTML page.
    if (dealer && Item(*row, 3).Number() > Decimal(1))
      text += " (" + Fixed(Item(*row, 3).Number(), 0) + ")";
    const PdfRows line = p.Print_Text(r, x, text);
    p.Print_Number(line.row, x + w, Money(amount));
    r = line.next;
    sum = Plus(sum, amount);
  }
  const PdfRows total = p.Print_TableHeader(r, x, "Total");
  p.Print_Number(total.row, x + w, Money(sum), 0, true);
  return {total.next - t, at.Returned()};
}

// The full width, 10 to 200 mm, with the group titles above the count and value columns.
// Counterparts come first, then the overall row.
SectionSizes Transfers(PdfCls& p, const TBillPlan& plan, const StmtFacts& f, double t) {
  if (plan.Transfers.size() <= 1) return {0, 0};
  double r = p.Print_Header(t + 3, 10, "Transfers", false, true, 200).next;
  const PdfRows groups = p.Print_TableHeader(r, 65, "Outgoing");
  p.Print_TableHeader(groups.row, 125, "Incoming");
  const PdfRows head = p.Print_TableHeader(groups.next, 10, "Organization");
  const std::pair<double, const char*> heads[] = {
      {60, "Count"}, {90, "Value"}, {120, "Count"}, {150, "Value"}, {200, "Net Amount"}};
  for (const auto& [col, text] : heads) p.Print_TableHeader(head.row, col, text, 0, true);
  r = head.next;
  auto line = [&](const BillXferRow& x, bool total, const std::string& name) {
    const PdfRows at = total ? p.Print_TableHeader(r, 10, "Overall Totals") : p.Print_Text(r, 10, name);
    p.Print_Number(at.row, 60, Fixed(x.outCnt, 0), 0, total);
    // Outgoing value is shown negated, so the net column (incoming less outgoing) reads as the sum
    // of the two value columns.
    p.Print_Number(at.row, 90, Money(Minus(Decimal(), x.outAmt)), 0, total);
    p.Print_Number(at.row, 120, Fixed(x.inCnt, 0), 0, total);
    p.Print_Number(at.row, 150, Money(x.inAmt), 0, total);
    p.Print_Number(at.row, 200, Money(Minus(x.inAmt, x.outAmt)), 0, total);
    r = at.next;
  };
  for (size_t i = 1; i < plan.Transfers.size(); ++i) {
    const std::string& id = plan.Transfers[i].merchId;
    line(plan.Transfers[i], false, f.merchName ? f.merchName(id) : id);
  }
  line(plan.Transfers[0], true, "");
  return {r - t, 190};
}

// The net column is emphasised on every line, the other columns only on the total. The total row,
// Daily[0], comes after the sorted days.
SectionSizes DailySales(PdfCls& p, const TBillPlan& plan, double t) {
  if (plan.Daily.size() <= 1) return {0, 0};
  double r = p.Print_Header(t + 3, 10, "Daily Sales Summary", false, true, 200).next;
  const PdfRows head = p.Print_TableHeader(r, 10, "Date");
  const std::pair<double, const char*> heads[] = {
      {60, "# Sales"}, {95, "$ Sales"}, {125, "# Refunds"}, {160, "$ Refunds"}, {200, "Net Amount"}};
  for (const auto& [col, text] : heads) p.Print_TableHeader(head.row, col, text, 0, true);
  r = head.next;
  auto line = [&](const BillDailyRow& d, bool total) {
    const PdfRows at =
        total ? p.Print_TableHeader(r, 10, "Total") : p.Print_Text(r, 10, STMTISODAY(d.date));
    p.Print_Number(at.row, 60, Fixed(d.saleCnt, 0), 0, total);
    p.Print_Number(at.row, 95, Money(d.saleAmt), 0, total);
    p.Print_Number(at.row, 125, Fixed(d.retCnt, 0), 0, total);
    p.Print_Number(at.row, 160, Money(d.retAmt), 0, total);
    p.Print_Number(at.row, 200, Money(Minus(d.saleAmt, d.retAmt)), 0, true);
    r = at.next;
  };
  for (const BillDailyRow* day : STMTDAILYDAYS(plan)) line(*day, false);
  line(plan.Daily[0], true);
  return {r - t, 190};
}

// Reserves a new file name in the folder: created exclusively (mode 0600)
// so no other statement, run or user can have it. "" and *error on failure.
std::string ReserveFile(const std::string& folder, const std::string& prefix, std::string* error) {
  // Up to 100 random names are tried. EEXIST, a name already taken, is the only error retried; any
  // other error stops at once. The file is closed empty and left for PdfCls to write.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = folder + prefix + GETRANDSTRING(8) + ".pdf";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      if (error) *error = "Cannot create the statement file " + path + ": " + std::strerror(errno);
      return "";
    }
  }
  if (error) *error = "No free name for the statement file in " + folder;
  return "";
}

}  // namespace

std::optional<std::string> STMTPDFBASE64(const Array& stmt, TBillPlan* plan, const StmtFacts& f,
                                         std::string* error, std::vector<PdfDrawn>* drawn) {
  // The name prefix keeps only the plan code's letters and digits, so a code "A-1" gives "A1_",
  // followed by today's 8-digit date and "_". A code with none of them, or no plan, gives "STMT".
  std::string code = plan ? ALPHANUMONLY(plan->PlanCode) : "";
  if (code.empty()) code = "STMT";
  std::string path;
  // The clock or the random name can throw; the message goes to *error instead of escaping.
  try {
    path = ReserveFile(f.workFolder,
                       code + "_" + PROGRAMCLOCK().Now().date.Text8() + "_", error);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  // ReserveFile has already set *error.
  if (path.empty()) return std::nullopt;
  PdfCls pdf;
  pdf.RecordDrawn(drawn != nullptr);
  // If the PDF cannot be started, the reserved empty file is removed so nothing is left in the
  // working folder.
  if (!pdf.New(path, UpperAscii(f.companyName + " Statement"), f.companyName, f.companyName)) {
    ::unlink(path.c_str());
    if (error) *error = "The PDF statement could not be started";
    return std::nullopt;
  }
  const std::optional<SectionSizes> head = pdf.Set_HeadSection(
      [&](PdfCls& p, double r, double c) { return Head(p, stmt, f, r, c); });
  // Without a head section, the body starts at a fixed 52 mm.
  const double headHeight = head ? head->Height : 52;
  double y = headHeight;
  // Each section returns its height from the `y` it was given, and these add up to the next
  // section's top.
  y += Summary(pdf, stmt, f, y).Height;
  if (plan) y += plan->StmtPDF(y, stmt, pdf).Height;

  // The batches with the other charges beside them, or the dealer's charges
  // when there are no other charges; the dealer's charges below both
  // otherwise. The dealer's charges are in the total, so a statement without
  // plan billing shows them too.
  const Array& other = List(STMTEL(stmt, stmtel::Other));
  const Array& dealer = List(STMTEL(stmt, stmtel::Dealer));
  const std::string dealerTitle = "Charges From " + f.dealerName;
  const bool dealerBeside = other.empty();
  const double leftH = BatchesHeight(stmt, f);
  // Both heights are predicted before printing, so the pair can be placed before any of it is
  // drawn.
  const double rightH = dealerBeside ? ChargesHeight(dealer, true) : ChargesHeight(other, false);
  // A pair beside each other must start on one page: each is laid out line by
  // line, so a pair across the break would print the right one over the left
  // one's continuation. A pair longer than a page goes one below the other.
  // With nothing in the pair no page is started: only a print breaks one.
  // The pair crosses the break when its last line would, and that line is a
  // pitch above the row below the pair: a pair ending at 274 mm stays.
  const double pairH = std::max(leftH, rightH);
  const double lastLine = pairH - kPitch;  // the pair's top to its last line
  bool stacked = false;
  // A pair whose last line would reach StartNewPage moves to the next page when it fits below the
  // head there. Otherwise it is too long for any page and its two sections are stacked.
  if (pairH > 0 && y + lastLine >= pdf.StartNewPage) {
    if (headHeight + lastLine < pdf.StartNewPage)
      y = pdf.ValidatePageHeight(y, lastLine);
    else
      stacked = true;
  }
  // When no deposits are shown, Batches returns width 0. The beside section then starts at col 0
  // plus 10, which takes over the left column.
  const SectionSizes batches = Batches(pdf, stmt, f, y, {10, 0, 90});
  // When stacked, the right section starts below the batches instead of beside them.
  const double rightTop = stacked ? y + batches.Height : y;
  const Place beside{batches.Width, 10, 90};
  SectionSizes right = dealerBeside ? Charges(pdf, dealer, dealerTitle, true, rightTop, beside)
                                    : Charges(pdf, other, "Other Credits and Charges", false,
                                              rightTop, beside);
  // The pair advances y by the taller of its two sections, or to the right section's bottom when
  // they are stacked.
  y = stacked ? rightTop + right.Height : y + std::max(batches.Height, right.Height);
  // When other charges took the slot beside the batches, the dealer's charges follow at full
  // width, 190 mm from 10.
  if (!dealerBeside) y += Charges(pdf, dealer, dealerTitle, true, y, {10, 0, 190}).Height;
  if (plan) {
    y += Transfers(pdf, *plan, f, y).Height;
    // Nothing follows the daily sales, so its height is not added.
    DailySales(pdf, *plan, y);
  }
  if (drawn) *drawn = pdf.Drawn();
  std::string b64 = pdf.ExportBase64Content();
  // An empty export is treated as a failed write.
  if (b64.empty()) {
    if (error) *error = "The PDF statement could not be written";
    return std::nullopt;
  }
  return b64;
}

std::optional<std::string> PDFSTATEMENT(const Array& stmt, TBillPlan* plan, std::string* error) {
  // The facts come from the database and settings at the time of the call.
  return STMTPDFBASE64(stmt, plan, STMTFACTS(stmt, plan), error);
}

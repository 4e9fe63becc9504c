#pragma once
// The three forms of a merchant's monthly statement, all read from the
// statement record (billing/StmtData.h): the HTML page stored in
// Statements.Statement and mailed, the PDF stored in Statements.StatePDF,
// and the printed page of mailed statements and file copies. Also the
// statement viewer of the Billing menu.
//
// The record may come back from stored array text short or with elements
// of the wrong kind; the writers then show what they can and never fail.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

class Printer;
struct PdfDrawn;
class TBillPlan;
struct BillDailyRow;

// The HTML statement (CR LF lines), byte-exact. Every value from the record
// or the database is HTML-escaped; `plan` (nullptr for a merchant without
// plan billing) writes its own section into the same page.
std::string HTMLSTATEMENT(const Array& stmt, TBillPlan* plan, bool addon = false);

// The PDF statement as base64 text; nullopt (and *error) when it cannot be
// made. The PDF is written to a temporary file in the working folder under
// a new unguessable name (created exclusively) and removed afterwards.
std::optional<std::string> PDFSTATEMENT(const Array& stmt, TBillPlan* plan,
                                        std::string* error = nullptr);

// Prints one statement on the statement printer (INI [Program] "Statement
// Printer"); a file copy is marked "FILE COPY". False when no printer could
// be started (nothing printed).
bool PRINTSTATEMENT(const Array& stmt, bool preview = false, bool fileCopy = false);

// Menu: pick a billing and show every stored statement of it.
void BILLVIEWSTATEMENTS();

// Registers "BILLVIEWSTATEMENTS" with the menu.
void STATEMENTINSTALL();

// ---- What the writers look up -------------------------------------------

// Everything a statement shows beyond the record: company settings and the
// merchant's own values. STMTFACTS reads them; tests and the fuzz target
// hand their own so the writers run without a database.
struct StmtFacts {
  std::string companyName = "Company Name";       // "Company Name"
  std::string billingPhone = "(123)456-7890";     // "Billing Phone"
  std::string adminEmail = "Admin Email";         // "Admin Email"
  std::string pdfAddress = "Address, City, Prov, Postal";       // "Statement Address"
  std::string printAddress = "123 Any Street, Toronto, M1A 1A1";  // "Statement Address"
  std::string taxLabel = "Tax";  // for the charge date and the merchant
  std::string dealerName;
  std::string legalName;
  std::string authSignor;
  bool funding = false;  // a funding merchant: deposits are shown
  Decimal batchFee;      // dollars
  Decimal fundDepFee;
  Decimal minMonthly;    // dollars
  // The total is really collected, so the statement may say it "has been
  // charged" (see STMTCHARGED).
  bool charged = false;
  std::string logoJpg;  // the PDF's logo file ("" for none)
  std::string logoBmp;  // the printed logo file
  // A transfer counterpart's name; empty function: the ID itself.
  std::function<std::string(const std::string&)> merchName;
  // The temporary PDF's folder (ends in "/").
  std::string workFolder;
};

// The facts of the record's merchant as the database and settings hold
// them now. With the plan, its transfer counterparts are cached in one read,
// so naming them costs no statement per row.
StmtFacts STMTFACTS(const Array& stmt, const TBillPlan* plan = nullptr);

// Whether the statement's total is collected: not a preview, and collected
// by the billing report (BILLCOLLECTABLE: above 1.00, a pay type some file
// collects, and for bank payers, EFT and ACH, only with the account complete).
bool STMTCHARGED(const Array& stmt, int payType, bool bankAccountComplete);

// The writers on given facts.
std::string STMTHTMLPAGE(const Array& stmt, TBillPlan* plan, const StmtFacts& facts);
// `drawn` (when given) receives everything put on the pages.
std::optional<std::string> STMTPDFBASE64(const Array& stmt, TBillPlan* plan,
                                         const StmtFacts& facts, std::string* error = nullptr,
                                         std::vector<PdfDrawn>* drawn = nullptr);
// Draws the statement on a printer whose document is started (one page or
// more; the caller ends the document).
void STMTPRINTBODY(Printer& printer, const Array& stmt, bool fileCopy, const StmtFacts& facts);

// "YYYYMMDD" as "YYYY-MM-DD"; any other text unchanged.
std::string STMTISODAY(const std::string& yyyymmdd);
// The daily sales section's days, earliest first (the plan keeps them in the
// order the month's transactions were read, which follows no date); the
// totals row is not among them.
std::vector<const BillDailyRow*> STMTDAILYDAYS(const TBillPlan& plan);

// The working folder the statement files go to (ends in "/"): the program
// folder.
std::string STMTWORKFOLDER();

// The viewer's page of a billing is this head, each stored statement
// followed by "<HR>", then this tail.
std::string STMTBILLRUNHEAD(const std::string& title);
std::string STMTBILLRUNTAIL();
// The window that shows a billing's page ("BillRunView").
inline constexpr const char* STMTVIEWWINDOW = "BillRunView";

// ---- Reading a record that may be damaged ----------------------------------

// A stored record can be short, hold the wrong kinds or absurd numbers; these
// read it without failing: a missing or wrong element reads as 0, "" or an
// empty list, and a figure too large to compute or show prints as stars.
namespace stmtread {

using Figure = std::optional<Decimal>;  // nullopt: too large to compute

inline Decimal Num(const Value& v) { return v.Number(); }
Decimal Num(const Array& stmt, int pos);
// The element's items; empty when it is no list.
const Array& List(const Value& v);
// Line n (1..5) of the name and address element.
std::string AddressLine(const Array& stmt, int n);
// Item `pos` (from 1) of a list element's row.
const Value& Item(const Value& row, int pos);

Figure Plus(const Figure& a, const Figure& b);
Figure Minus(const Figure& a, const Figure& b);
// Thousands-separated with 2 decimals; stars when too large.
std::string Money(const Figure& f);
// Plain with `decimals` places; stars when too large.
std::string Fixed(const Figure& f, int decimals);

}  // namespace stmtread

// The developer tests and the code utilities.
#include "tools/DevTools.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "dealers/DealerFunc.h"
#include "dealers/SalesCost.h"
#include "funding/FundPayout.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Selection.h"
#include "shell/Settings.h"
#include "tools/MakeClass.h"
#include "tools/RunSource.h"

namespace {

// Line end used in the texts shown to the operator and in the hand-built monthly CSV summary.
constexpr const char* kCRLF = "\r\n";
constexpr const char* kTestsTitle = "Utility Functions";
constexpr const char* kCodeTitle = "Code Utilities";

// Shows a stop box. Because it returns void, callers write `return Stop(...)` to end a test right
// after a refusal.
void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

std::string Money(const Decimal& d) {
  return STRT(d, -1, 2);
}

// ---- The tests -------------------------------------------------------------------------

void NetworkInterfaces() {
  // The interfaces array is wrapped in a Value so that XTOC can turn it into the message text.
  OPERATOR().Message(MsgKind::Info, "Network Interfaces", XTOC(Value(DEVNETINTERFACES())));
}

// A fault the program did not foresee: raised where it happens, as a read
// of a variable that does not exist is, so the error handler takes it.
void RaiseRuntimeError() {
  ErrorInfo e;
  e.subSystem = "BASE";
  e.subCode = 1003;
  e.description = "Variable does not exist";
  e.operation = "NOVARIABLE";
  // The record carries the subsystem, code, description and operation of a missing-variable read,
  // so the handler gets it as it would get that fault.
  ERRORRAISE(e);
}

// One heading line, then one figures line such as "Sales [3] $<amount> Refunds [1] $<amount> Auth#
// 5". Each line ends in CR LF.
std::string SalesBlock(const std::string& heading, const SalesFigures& f) {
  return heading + kCRLF + "Sales [" + std::to_string(f.salesCnt) + "] $" + Money(f.salesAmt) +
         " Refunds [" + std::to_string(f.refundCnt) + "] $" + Money(f.refundAmt) + " Auth# " +
         std::to_string(f.authCnt) + kCRLF;
}

void MonthlySales() {
  const ReportPeriod period = SELECTMONTH("Select Month To Report");
  // A period with fewer than three entries counts as cancelled. Entry 0 supplies the month key
  // (its first six characters), and entry 2 supplies the text shown after "Sales for".
  if (period.size() < 3) return;
  const std::string month = XTOC(period[0]).substr(0, 6);
  // Asks for merchant after merchant for the same month, until the selection comes back empty.
  for (;;) {
    // Active and closed (cancelled) merchants.
    const std::string id = MERCHSELECT(Value("AS"));
    if (id.empty()) return;
    // The month is read twice for the same merchant: by transaction date, then with the third
    // argument true, by settlement date.
    OPERATOR().Message(MsgKind::Info, "Monthly Sales",
                       id + " " + MERCHNAME(id) + kCRLF + "Sales for " + XTOC(period[2]) + kCRLF +
                           kCRLF + SalesBlock("Transaction Date", MERCHMONTHLYSALES(id, month)) +
                           kCRLF +
                           SalesBlock("Settlement Date", MERCHMONTHLYSALES(id, month, true)));
  }
}

// The year's months for the active merchants of a dealer whose Visa and
// Mastercard merchant numbers are the same: a file of each month, the
// merchants' totals and a monthly summary, from the figures the residual
// grid is built on (one read per month for all of them).
void RateReview() {
  const int64_t dealer = DEALERPICK();
  if (dealer <= 0) return;
  // The year offered is the first four characters of DTNOW minus one, so the default is the year
  // before the current one.
  const std::string lastYear = DTNOW().substr(0, 4);
  const auto typed = OPERATOR().Input(kTestsTitle, "Rate review of the year",
                                      std::to_string(std::stoi(lastYear) - 1));
  if (!typed) return;
  const std::string year = ALLTRIM(*typed);
  // Only exactly four digits pass. Anything else ends the test with a stop box naming the trimmed
  // text.
  if (year.size() != 4 || !ISALLDIGITS(year)) return Stop(kTestsTitle, "Not a year: " + year);
  std::vector<std::string> merchants;
  for (const Value& v : SQLGETLIST("SELECT MerchID FROM merchant WHERE Dealer=%1 AND Status='A' "
                                   "AND VisaMerch=McrdMerch ORDER BY MerchID",
                                   Value(dealer)))
    merchants.push_back(ALLTRIM(XTOC(v)));

  // Running sums of sales amount, collected amount and sales count. They are kept per merchant
  // across the year and per month.
  struct Totals {
    Decimal sales, collected;
    int64_t count = 0;
  };
  // A std::map so the merchants file comes out ordered by merchant ID.
  std::map<std::string, Totals> byMerchant;
  Array monthly;
  for (int m = 1; m <= 12; ++m) {
    // The month key is the year followed by the two-digit month, so m = 3 appends "03" and m = 11
    // appends "11".
    const std::string month = year + (m < 10 ? "0" : "") + std::to_string(m);
    OPERATOR().Status("Rate review " + month);
    Array lines;
    Totals sum;
    int64_t active = 0;
    for (const auto& [id, f] : MERCHMONTHFIGURES(merchants, month)) {
      // A merchant with no sales count in the month is left out of that month's file, the year
      // totals and the active count.
      if (f.sales.salesCnt == 0) continue;
      lines.push_back(Value(Array{Value(id), Value(f.sales.salesAmt), Value(f.collected)}));
      Totals& t = byMerchant[id];
      t.sales += f.sales.salesAmt;
      t.collected += f.collected;
      t.count += f.sales.salesCnt;
      sum.sales += f.sales.salesAmt;
      sum.collected += f.collected;
      sum.count += f.sales.salesCnt;
      ++active;
    }
    // Each month's rows hold merchant ID, sales amount and collected amount, and go to a file
    // named by the month key.
    WRITEARRAYTOCSV(lines, PROGRAMPATH("RateRev_" + month + ".csv"));
    // Collected as a percentage of sales, rounded to two decimals. For example, collected 250 on
    // sales 10000 gives 2.50. A month with zero sales gives 0 rather than dividing by zero.
    const Decimal mdr =
        sum.sales.IsZero() ? Decimal(0) : (sum.collected * Decimal(100) / sum.sales).Round(2);
    monthly.push_back(Value(Array{Value(month), Value(active), Value(sum.sales),
                                  Value(sum.collected), Value(sum.count), Value(mdr)}));
  }
  // Clears the progress text left by the last month.
  OPERATOR().Status("");
  Array totals;
  for (const auto& [id, t] : byMerchant)
    totals.push_back(Value(Array{Value(id), Value(t.sales), Value(t.collected), Value(t.count)}));
  WRITEARRAYTOCSV(totals, PROGRAMPATH("RateReview_Merchants.csv"));
  // Unlike the two other files, this one gets a header row. Its values are joined with commas
  // through XTOC, without quotes, then the file is written and opened.
  std::string summary = "\"Month\",\"# Merch\",\"Sales\",\"Collected\",\"TxCnt\",\"MDR\"\r\n";
  for (const Value& row : monthly) {
    const Array& r = *row.ArrayPtr();
    for (size_t i = 0; i < r.size(); ++i) summary += (i ? "," : "") + XTOC(r[i]);
    summary += kCRLF;
  }
  FILEWRITETHENOPEN("RateReview_monthly.csv", summary);
}

std::string ReportPage(const std::string& report) {
  // The stylesheet text is placed after the report, inside BODY.
  return "<HTML><HEAD><TITLE>Funding Report</TITLE></HEAD><BODY>" + report + FPGETSTYLESHEET() +
         "</BODY></HTML>";
}

// The payout of one merchant computed as a run would compute it, with the
// settlement number TEST0001; nothing is written to the ledger.
void TestFunding() {
  Date day;
  // A cancelled picker and an empty date both end the test.
  if (!SELECTDATE("Tests Funding Settlement Date", day) || day.IsEmpty()) return;
  std::vector<std::string> ids, lines;
  // Merchants with sales before the chosen date whose settlement number is null or empty.
  for (const Value& v : SQLGETLIST("SELECT DISTINCT MerchID FROM funding WHERE TranType='SALE' AND "
                                   "IFNULL(SettNum,'')='' AND DateTime<%1 ORDER BY MerchID",
                                   DTTOSQL(day.Text8()))) {
    ids.push_back(ALLTRIM(XTOC(v)));
    lines.push_back(ids.back() + " " + MERCHNAME(ids.back()));
  }
  if (ids.empty())
    return OPERATOR().Message(MsgKind::Info, kTestsTitle,
                              "No merchant has unsettled sales before " + day.Display());
  // GETSEL answers 1-based, and 0 or below means cancel. So pick - 1 indexes ids, which stays
  // parallel to lines.
  const int pick = GETSEL(lines, "Test Funding for Merchant");
  if (pick <= 0) return;
  const FundMerchSettle s = FUNDSETTLEPREVIEW(ids[static_cast<size_t>(pick - 1)], "TEST0001", day);
  FILEWRITETHENOPEN("FundTestReport.htm", ReportPage(s.HtmlReport()));
}

// Every name the merchant object answers to, by type; names and kinds only.
void MerchantNames() {
  const auto typed = OPERATOR().Input("Test Default", "Enter Merchant ID", "");
  if (!typed || ALLTRIM(*typed).empty()) return;
  const MerchantRef m = MERCHANT(ALLTRIM(*typed));
  // MERCHANT gives a reference that tests false when the ID is unknown.
  if (!m) return Stop("Test Default", "Merchant not found");
  const MerchantFieldNames n = MERCHFIELDNAMES();
  std::string text = "MerchantCls " + m->MerchID() + kCRLF + kCRLF + "DATA (columns)" + kCRLF;
  // Column and cargo lines show the kind letter, then the name. Derived properties have names
  // only.
  for (const auto& [name, kind] : n.columns)
    text += "  " + std::string(1, kind) + " " + name + kCRLF;
  text += std::string(kCRLF) + "DATA (cargo properties)" + kCRLF;
  for (const auto& [name, kind] : n.cargo) text += "  " + std::string(1, kind) + " " + name + kCRLF;
  text += std::string(kCRLF) + "METHODS (derived properties)" + kCRLF;
  for (const auto& name : n.derived) text += "  " + name + kCRLF;
  VIEWTEXT(text, "Object Data");
}

// A merchant's payout report as its deposit mail, queued to a developer
// (an address the developer gives and confirms) and kept in
// "TestFundingReport.htm".
void DefaultTest() {
  constexpr const char* title = "Test Funding Report";
  const auto sett = OPERATOR().Input(title, "Settlement Number", "TEST0001");
  if (!sett || ALLTRIM(*sett).empty()) return;
  const auto to = OPERATOR().Input(title, "Send the test mails to", "");
  if (!to || ALLTRIM(*to).empty()) return;
  const std::string settNum = ALLTRIM(*sett);
  const std::string address = ALLTRIM(*to);
  // The settlement number and address are asked once. Merchants are then asked one after another
  // until the ID comes back empty or cancelled.
  for (;;) {
    const auto typed = OPERATOR().Input(title, "Enter Merchant ID", "");
    if (!typed || ALLTRIM(*typed).empty()) return;
    const std::string id = ALLTRIM(*typed);
    // An unknown ID gets a stop box and the next prompt, instead of ending the loop.
    if (!MERCHEXIST(id)) {
      Stop(title, "Merchant not found");
      continue;
    }
    // The preview is built with a default Date(), not a picked day. The report is shown before the
    // mail is offered.
    const std::string report = FUNDSETTLEPREVIEW(id, settNum, Date()).HtmlReport();
    OPERATOR().Message(MsgKind::Info, title, report);
    const std::string page = FPDEPOSITMAILBODY(report);
    const std::string subject = "Bank Deposit Report - " + id + " " + settNum;
    // The mail is queued only on OK. The page is written to the file either way, so the file holds
    // the page of the last merchant viewed.
    if (OPERATOR().OkCancel(title, "Queue \"" + subject + "\" to " + address + "?"))
      MAILSEND(address, subject, page, "", true);
    MEMOWRIT(PROGRAMPATH("TestFundingReport.htm"), page);
  }
}

// ---- Form files ---------------------------------------------------------------------------

std::string Trim(const std::string& s) {
  return ALLTRIM(s);
}

// Returns the n-th whitespace-separated word (0-based) in upper case, or "" when the line has
// fewer words. For example, n = 1 of "define window main" gives WINDOW.
std::string UpperWord(const std::string& line, size_t n) {
  std::istringstream in(line);
  std::string w;
  for (size_t i = 0; i <= n && (in >> w); ++i) {
    if (i == n) return UpperAscii(w);
  }
  return "";
}

// Matches only the designer defaults: FONTNAME with Arial in double or single quotes, and FONTSIZE
// 9. Any other value of these keys is kept.
bool DefaultFont(const std::string& key, const std::string& value) {
  return (key == "FONTNAME" && (value == "\"Arial\"" || value == "'Arial'")) ||
         (key == "FONTSIZE" && value == "9");
}

void ConvertFile(const std::string& path) {
  const std::string text = MEMOREAD(path);
  // An empty read is treated as unreadable, so an empty file gets the same stop box.
  if (text.empty()) return Stop(kCodeTitle, "The file " + path + " could not be read");
  // The converted text is only shown, titled with the file name. Nothing is written.
  VIEWTEXT(CODEFMGCONVERT(text), std::filesystem::path(path).filename().string());
}

void ConvertPicked() {
  // The folder of the last pick is kept in INI "Programmer" / "FMG Folder" with a trailing slash.
  // Without one, the program folder is offered.
  const std::string folder = ALLTRIM(SETTLOADINI("Programmer", "FMG Folder", Value("")).Text());
  const auto file =
      OPERATOR().PickFile("Select a FMG Formatted GUI Form to Convert",
                          folder.empty() ? CPROGRAMFOLDER : folder, "Form files (*.fmg)", false);
  if (!file || file->empty()) return;
  SETTSAVEINI("Programmer", "FMG Folder",
              Value(std::filesystem::path(*file).parent_path().string() + "/"));
  ConvertFile(*file);
}

void ConvertFromFolder() {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code form does not throw on a missing or unreadable folder. The loop then sees no
  // entries, and the empty-list stop box follows.
  for (const auto& e : std::filesystem::directory_iterator(CPROGRAMFOLDER, ec)) {
    std::string ext = e.path().extension().string();
    // The extension is compared in lower case, so ".FMG" files are listed too.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (e.is_regular_file() && ext == ".fmg") files.push_back(e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) return Stop(kCodeTitle, "There are no .fmg files in " + CPROGRAMFOLDER);
  const int pick = GETSEL(files, "Select a FMG Form");
  // The path is the folder text followed directly by the name, so it depends on CPROGRAMFOLDER
  // ending in a separator.
  if (pick > 0) ConvertFile(CPROGRAMFOLDER + files[static_cast<size_t>(pick - 1)]);
}

}  // namespace

// Three checks in order, stopping at the first that fails: developer mode, then permission "X",
// then the named-developer test. Only the first and third give their own stop box here.
bool DEVTOOLALLOWED(const std::string& title) {
  if (!DEBUGMODE) {
    Stop(title, "The developer tools run only in developer mode.");
    return false;
  }
  if (!CHECKPERMISSION("X", true)) return false;
  if (!MENUDEVELOPERUSER()) {
    Stop(title,
         "Only the developers named in this computer's settings may use the developer tools.");
    return false;
  }
  return true;
}

// Order matters: TESTSRUN's case numbers are the 1-based positions of these items.
const std::vector<std::string>& TESTSRUNITEMS() {
  static const std::vector<std::string> items = {
      "List the network interfaces",
      "Throw a runtime error",
      "Get Merchant Monthly Sales",
      "Test an auto-generated data class",
      "Generate rate review to csv files",
      "Run a test funding on a merchant",
      "Display all messages in MerchantCls by Type",
      "Default Test",
  };
  return items;
}

void TESTSRUN() {
  if (!DEVTOOLALLOWED(kTestsTitle)) return;
  // One pick runs one test and returns. 0 or any number without a case does nothing.
  switch (GETSEL(TESTSRUNITEMS(), kTestsTitle)) {
    case 1:
      return NetworkInterfaces();
    case 2:
      return RaiseRuntimeError();
    case 3:
      return MonthlySales();
    case 4:
      // Item 4 only shows a placeholder message.
      return OPERATOR().Message(MsgKind::Info, kTestsTitle, "Nothing here");
    case 5:
      return RateReview();
    case 6:
      return TestFunding();
    case 7:
      return MerchantNames();
    case 8:
      return DefaultTest();
    default:
      return;
  }
}

// Produces one {name, address} row per IPv4 or IPv6 address, so an interface name can repeat.
// Entries without an address and other families are skipped. A failing getifaddrs gives an empty
// array.
Array DEVNETINTERFACES() {
  Array out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    // INET6_ADDRSTRLEN is large enough for either address form.
    char text[INET6_ADDRSTRLEN] = "";
    const int family = a->ifa_addr->sa_family;
    if (family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    else if (family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text,
                sizeof text);
    else
      continue;
    out.push_back(Value(Array{Value(std::string(a->ifa_name)), Value(std::string(text))}));
  }
  // The list from getifaddrs is released only after its names and addresses have been copied into
  // Values.
  freeifaddrs(list);
  return out;
}

std::string CODEFMGCONVERT(const std::string& form) {
  std::string out;
  std::istringstream in(form);
  std::string line;
  // The control being read: its kind and name, position and properties.
  std::string kind, name, row = "0", col = "0", props;
  bool inControl = false;
  // A trailing CR is dropped, so CR LF files parse like LF ones. Every output line ends in CR LF.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    const std::string first = UpperWord(t, 0);
    // Any DEFINE other than DEFINE WINDOW opens a control, with its second and third words as kind
    // and name. Position resets to 0, 0. A DEFINE met inside an open control starts the new one
    // and drops the unfinished one.
    if (first == "DEFINE" && UpperWord(t, 1) != "WINDOW") {
      std::istringstream words(t);
      std::string define;
      words >> define >> kind >> name;
      row = col = "0";
      props.clear();
      inControl = true;
      continue;
    }
    if (inControl) {
      // Any line whose first word is END closes the control. For example, BUTTON btnOk with ROW
      // 10, COL 20 and caption 'OK' becomes "    @ 10, 20 BUTTON btnOk CAPTION 'OK'".
      if (first == "END") {
        out += "    @ " + row + ", " + col + " " + UpperAscii(kind) + " " + name + props + "\r\n";
        inControl = false;
        continue;
      }
      const size_t gap = t.find_first_of(" \t");
      // The key is the first word in upper case. The value is the rest, trimmed, and empty when
      // the line has one word.
      const std::string key = UpperAscii(t.substr(0, gap));
      const std::string value = gap == std::string::npos ? "" : Trim(t.substr(gap));
      // Inside a control, blank lines and default font lines are dropped.
      if (key.empty() || DefaultFont(key, value)) continue;
      if (key == "ROW")
        row = value;
      else if (key == "COL")
        col = value;
      else
        props += " " + key + (value.empty() ? "" : " " + value);
      continue;
    }
    // Window definitions and everything outside a control stay as they are,
    // but for the designer's default font.
    const size_t gap = t.find_first_of(" \t");
    // Outside a control, blank lines and default font lines are dropped. Other lines, DEFINE
    // WINDOW included, are kept untrimmed.
    if (!t.empty() && !DefaultFont(first, gap == std::string::npos ? "" : Trim(t.substr(gap))))
      out += line + "\r\n";
  }
  // A control whose block has no end is kept as far as it was read.
  if (inControl)
    out += "    @ " + row + ", " + col + " " + UpperAscii(kind) + " " + name + props + "\r\n";
  return out;
}

void CODEUTILITIES() {
  if (!DEVTOOLALLOWED(kCodeTitle)) return;
  const std::vector<std::string> items = {"Build a data class from a table",
                                          "Convert a FMG form file",
                                          "Convert a FMG form file of this folder"};
  // Unlike TESTSRUN, the picker comes back after each item until it is cancelled. Item 1 only
  // shows a message.
  for (;;) {
    switch (GETSEL(items, kCodeTitle)) {
      case 1:
        OPERATOR().Message(MsgKind::Info, kCodeTitle, "In TableToClass");
        break;
      case 2:
        ConvertPicked();
        break;
      case 3:
        ConvertFromFolder();
        break;
      default:
        return;
    }
  }
}

void DEVTOOLSINSTALL() {
  // Both developer pickers, plus the class generator of MakeClass.h and the script tool of
  // RunSource.h.
  MENUREGISTER("TESTSRUN", [] { TESTSRUN(); });
  MENUREGISTER("CODEUTILITIES", [] { CODEUTILITIES(); });
  MENUREGISTER("MAKEPRGFROMTABLE", [] { MAKEPRGFROMTABLE(); });
  MENUREGISTER("UTILRUNCODE", [] { UTILRUNCODE(); });
}

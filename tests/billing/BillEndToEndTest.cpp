// A month billed end to end as the operator does it: "Current Month" from
// the menu's function, the pre-check question, the run dialog ticked, then
// everything the run leaves behind read back on its own terms: the stored
// statements (HTML byte for byte for two merchants, the PDF through poppler
// and qpdf), the mail queue, the printed statements and report, the bank
// debit files through the test tree's own bank-file reader, and the card
// payment file. Merchants cover every plan type, pay type and delivery
// choice (printed, mailed, electronic with and without an address).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PlanFixture.h"
#include "billing/BillRun.h"
#include "billing/SalesTax.h"
#include "common/FileProc.h"
#include "common/Printer.h"
#include "common/TDecode.h"
#include "support/EftReader.h"
#include "support/TestFiles.h"
#include "demo/BillingGen.h"
#include "funding/Funding.h"
#include "funding/PayFile.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;

namespace {

// Expected outputs live under the billing test data directory.
fs::path DataFile(const std::string& name) {
  return TestDataDir("billing") / name;
}

// Binary mode keeps CRLF line ends and PDF bytes unchanged. A missing file reads as an empty
// string.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One stored monthly statement: the money columns, title, posting time, stored HTML, the PDF as
// stored text, and the parsed StmtData array that STMTEL reads figures from.
struct Stmt {
  Decimal fees, tax, prepaid, total;
  std::string title, dtPosted, html, pdf;
  Array data;
};

// Adds billing to the plan fixture and swaps printing and file opening for recorders, so the run's
// printouts and any files it would open are captured, not produced.
class BillEndToEndTest : public plantest::PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    BILLINGINSTALL();
    // Every printer the code asks for gets its own recording, kept in prints in creation order.
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      auto rec = std::make_shared<PrintRecording>();
      prints.push_back(rec);
      return std::make_unique<RecordingPrinter>(rec);
    });
    // Returning true reports the open as done; the path is only noted.
    SETFILEOPENER([this](const std::string& path) {
      opened.push_back(path);
      return true;
    });
    // The installation key the card fields are sealed under.
    std::ofstream(PROGRAMPATH("CorvantaAdm.secrets"))
        << "[Settings]\nKey=" << std::string(64, 'b') << "\n";
    // Bank origination and company settings that the debit files and statements read. Each save
    // must succeed before the run.
    for (const auto& [k, v] : plantest::Pairs{{"CWB DBOrigID", "cwbdb00001"},
                                              {"CWB ShortName", "CORVANTA PAY"},
                                              {"CWB Transit", "10001"},
                                              {"CWB Account", "44443333"},
                                              {"USB CoID DB", "9876543210"},
                                              {"USB ShortName", "CORVANTA"},
                                              {"Company Name", "Corvanta Inc"}})
      ASSERT_TRUE(SETTSAVE(k, Value(v)));
    SETFUNDINGACTIVE(true);
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    SETFILEOPENER(nullptr);
    PlanFixture::TearDown();
  }

  // The generated month: thirteen merchants, one on each plan, pay types
  // 1 to 6 in turn; delivery set here in turn as well.
  void SeedMonth() {
    BillingGenOptions o;
    o.merchants = 26;
    o.month = "202611";
    o.dealers = 3;
    o.merchPrefix = "E2";
    o.transPerMerchant = 12;
    ASSERT_TRUE(BILLINGGENSEED(o, gen));
    // Only November is billed here; the generator's older statements stay.
    for (size_t i = 0; i < gen.merchants.size(); ++i) {
      const auto& m = gen.merchants[i];
      std::string email, extra;
      int stateType = 1;
      // i % 4 cycles the delivery choice: 0 is mailed (StateType 1), 1 electronic with an address,
      // 2 electronic without one, 3 electronic with an address plus NoBillNotify=Y appended to the
      // cargo. For example, i = 7 gives 7 % 4 = 3.
      switch (i % 4) {
        case 0: break;  // mailed
        case 1: stateType = 2, email = "billing" + std::to_string(i) + "@example.com"; break;
        case 2: stateType = 2; break;  // electronic without an address
        case 3:
          stateType = 2, email = "quiet" + std::to_string(i) + "@example.com";
          extra = "&NoBillNotify=Y";
          break;
      }
      std::string inst, transit, acct;
      // Bank fields follow the pay type: type 1 gets institution, transit and account; type 2 a
      // four-digit institution; types 3 and up a card number in the account field.
      if (m.payType == 1) inst = "004", transit = "12345", acct = "76543" + std::to_string(10 + i);
      if (m.payType == 2) inst = "0910", transit = "00019", acct = "1234567" + std::to_string(i % 10);
      if (m.payType >= 3) transit = "1228", acct = "4111111111111111";
      // MaintFee is 10 where i % 3 == 0, and DepositFee is 25 where i is odd.
      ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
          "UPDATE merchant SET StateType=%1, Email=%2, BankInst=%3, BankTransit=%4, BankAcct=%5, "
          "MaintFee=%6, StateFee=%7, DepositFee=%8, Cargo=CONCAT(Cargo, %9) WHERE MerchID=%10",
          stateType, email, inst, transit, acct, Decimal(i % 3 == 0 ? 10 : 0),
          Decimal::FromParts(150, 2), Decimal(i % 2 ? 25 : 0), extra, m.merchId)))
          << OSERVER->Error();
      kind[m.merchId] = static_cast<int>(i % 4);
      payType[m.merchId] = m.payType;
    }
    // The merchant cache is cleared so the run reads the rows just updated.
    MERCHCACHECLEAR();
  }

  // Reads the month's MS statements keyed by trimmed merchant ID. A second row for the same
  // merchant would replace the first in the map.
  static std::map<std::string, Stmt> Stored() {
    std::map<std::string, Stmt> out;
    for (const Value& v : SQLGETHASHLIST(
             "SELECT MerchID, FeesCharges, Taxes, PrePaid, Total, Title, DTPosted, Statement, "
             "StatePDF, StmtData FROM Statements WHERE Type='MS' AND `Date`='20261101'")) {
      const ValueMap& m = v.Map();
      Stmt s;
      s.fees = m.Get("FeesCharges").Number();
      s.tax = m.Get("Taxes").Number();
      s.prepaid = m.Get("PrePaid").Number();
      s.total = m.Get("Total").Number();
      s.title = m.Get("Title").Text();
      s.dtPosted = m.Get("DTPosted").Text();
      s.html = m.Get("Statement").Text();
      s.pdf = m.Get("StatePDF").Text();
      s.data = STRTOARR(m.Get("StmtData").Text());
      out[ALLTRIM(m.Get("MerchID").Text())] = s;
    }
    return out;
  }
  // Every file under EFTFiles/, by path relative to it.
  static std::map<std::string, std::string> EftFiles() {
    std::map<std::string, std::string> out;
    const fs::path root = fs::path(CPROGRAMFOLDER) / "EFTFiles";
    std::error_code ec;
    // A run that wrote no files gives an empty map, not an error. Errors while walking the tree
    // are held in ec.
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return out;
  }

  BillingGenResult gen;
  std::map<std::string, int> kind;     // 0 mailed, 1 e-mail, 2 no address, 3 NoBillNotify
  std::map<std::string, int> payType;
  std::vector<std::shared_ptr<PrintRecording>> prints;
  std::vector<std::string> opened;
};

TEST_F(BillEndToEndTest, CurrentMonthBilledFromTheMenuLeavesEveryOutputRight) {
  SeedMonth();
  if (HasFatalFailure()) return;

  op->Answer("yes");  // "Billing Pre-Check": go on
  bool dialog = false;
  // Every modal the run raises must be the run dialog. The handler ticks its three boxes, fills
  // the mail subject and message, presses the first button and records that it ran.
  KitWhenModal([&](QWidget* m) {
    ASSERT_EQ(KitModalName(m), "CurrentBill");
    dialog = true;
    EXPECT_EQ(KitGet("CurrentBill", "label_1", "Caption").Text(),
              "Monthly Billing (all Merchants)\r\nfor November 2026");
    KitFill("CurrentBill", "checkbox_1", Value(true));
    KitFill("CurrentBill", "checkbox_2", Value(true));
    KitFill("CurrentBill", "checkbox_3", Value(true));
    KitFill("CurrentBill", "t_header", Value("Your November statement"));
    KitFill("CurrentBill", "t_body", Value("Thank you for your business."));
    KitClick("CurrentBill", "button_1");
  });
  BILLMONTH(true, false, false);
  ASSERT_TRUE(dialog);

  // The pre-check listed the month's transactions without a funding reference.
  bool asked = false;
  for (const auto& s : op->shown)
    if (s.title == "Billing Pre-Check") {
      asked = true;
      // The expected text has no line break between the file name and the question.
      EXPECT_NE(s.text.find(" unfunded transactions\r\ndetails in file UnfundedTrans.csv"
                            "Continue with billing run?"),
                std::string::npos);
    }
  EXPECT_TRUE(asked);
  // The unfunded list must begin with this CRLF-ended CSV header.
  EXPECT_EQ(MEMOREAD(PROGRAMPATH("UnfundedTrans.csv"))
                .rfind("MerchantID,DateTime,TranType,Amount,CardNum,RefNum,TermID\r\n", 0),
            0u);

  // ---- The stored statements ----
  const auto st = Stored();
  std::set<std::string> billable;
  for (const auto& m : gen.merchants)
    if (m.status == "A") billable.insert(m.merchId);
  // At least ten statements are stored, and each must belong to an active merchant.
  ASSERT_GE(st.size(), 10u);
  const SalesTaxSettings tax = SALESTAXSETTINGS();
  for (const auto& [id, s] : st) {
    EXPECT_TRUE(billable.count(id)) << id;
    EXPECT_EQ(s.title, "November 2026") << id;
    EXPECT_EQ(s.dtPosted.substr(0, 10), "2026-12-05") << id;
    // The columns are the record's figures, and they add up.
    EXPECT_EQ(s.fees, STMTEL(s.data, stmtel::Fees).Number()) << id;
    EXPECT_EQ(s.tax, STMTEL(s.data, stmtel::Tax).Number()) << id;
    EXPECT_EQ(s.prepaid, STMTEL(s.data, stmtel::PrePaid).Number()) << id;
    // Total is fees plus tax minus prepaid. Tax is figured on fees less prepaid, at the month's
    // rate for the merchant.
    EXPECT_EQ(s.total, s.fees + s.tax - s.prepaid) << id;
    const SalesTax rate = SALESTAXFORMONTH(Date::FromYMD(2026, 11, 1), tax,
                                           SALESTAXMERCHPROV(id, tax.provider));
    ASSERT_TRUE(rate.ok) << id << " " << rate.error;
    EXPECT_EQ(s.tax, SALESTAXAMOUNT(s.fees - s.prepaid, rate.rate)) << id;
    EXPECT_EQ(STMTEL(s.data, stmtel::Message).Text(), "Thank you for your business.") << id;
    EXPECT_FALSE(s.pdf.empty()) << id;
  }

  // HTML byte for byte for two merchants: a flat-rate merchant whose name
  // holds markup ("Smith & Sons <Hardware>") and a customer-pay merchant.
  for (const std::string id : {"E2000004", "E2000006"}) {
    ASSERT_TRUE(st.count(id)) << id;
    const fs::path want = DataFile("run_" + id + ".htm");
    // The environment variable rewrites the expected file from this run, so the comparison then
    // passes by construction.
    if (std::getenv("CORVANTA_WRITE_EXPECTED")) MEMOWRIT(want.string(), st.at(id).html);
    const std::string expected = ReadBytes(want);
    // On a mismatch the actual HTML is written to the test output directory for comparison.
    if (expected != st.at(id).html)
      MEMOWRIT((TESTOUTPUTDIR() / ("run_" + id + ".actual.htm")).string(), st.at(id).html);
    EXPECT_EQ(st.at(id).html, expected) << id << " differs from " << want;
  }

  // One real PDF kept for a person to look at; read back by poppler and qpdf.
  {
    const std::string id = "E2000004";
    // The PDF column holds base64 text, decoded before checking the %PDF- header.
    const std::string bytes = TDecode::Decode64(st.at(id).pdf);
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    const fs::path kept = TESTOUTPUTDIR() / "billrun_statement.pdf";
    MEMOWRIT(kept.string(), bytes);
    std::printf("statement PDF kept: %s\n", kept.c_str());
    std::string check;
    const auto words = plantest::PdfWords(bytes, TESTOUTPUTDIR().string(), &check);
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    std::set<std::string> texts;
    for (const auto& w : words) texts.insert(w.text);
    EXPECT_TRUE(texts.count(id)) << "merchant ID on the PDF";
    // The total may be printed with or without a dollar sign.
    EXPECT_TRUE(texts.count(st.at(id).total.ToFixed(2)) ||
                texts.count("$" + st.at(id).total.ToFixed(2)))
        << "total " << st.at(id).total.ToFixed(2);
  }

  // ---- Delivery ----
  const Decimal one(1);
  std::set<int> kindsDelivered;
  for (const auto& [id, s] : st)
    if (s.total > one) kindsDelivered.insert(kind.at(id));
  EXPECT_EQ(kindsDelivered.size(), 4u) << "every delivery choice with a collectable total";
  for (const auto& [id, s] : st) {
    const int k = kind.at(id);
    const bool collectable = s.total > one;
    int printed = 0, copies = 0;
    for (const auto& rec : prints)
      if (rec->docName == "Statement " + id) (rec->FindText("FILE COPY") ? copies : printed)++;
    EXPECT_EQ(copies, collectable ? 1 : 0) << id;
    EXPECT_EQ(printed, collectable && k == 0 ? 1 : 0) << id;
    const int64_t mails =
        SQLGETVALUE("SELECT COUNT(*) FROM MailOut WHERE MerchID=%1", Value(), id).Number().ToInt64();
    // Only kind 1 gets a mail; the NoBillNotify kind gets none despite its address. The mail body
    // is the stored HTML.
    EXPECT_EQ(mails, collectable && k == 1 ? 1 : 0) << id;
    if (mails == 1) {
      const MapRef mail = SQLGETHASH("SELECT Subject, Body FROM MailOut WHERE MerchID=%1", id);
      EXPECT_EQ(mail->Get("Subject").Text(), "Your November statement");
      EXPECT_EQ(mail->Get("Body").Text(), s.html);
    }
    const int64_t noAddress =
        SQLGETVALUE("SELECT COUNT(*) FROM ActivityLog WHERE Message=%1", Value(),
                    id + " is set up for electronic delivery but has no e-mail address on file")
            .Number()
            .ToInt64();
    // Kind 2 leaves one activity log line in place of a mail.
    EXPECT_EQ(noAddress, collectable && k == 2 ? 1 : 0) << id;
  }
  // The billing report went to the printer as well.
  bool report = false;
  for (const auto& rec : prints)
    if (rec->docName.rfind("Statement ", 0) != 0 && rec->pages > 0) report = true;
  EXPECT_TRUE(report);

  // ---- Collection: the files hold exactly what was recorded, at the statements' totals ----
  std::map<std::string, Decimal> collected;
  for (const Value& r : SQLGETLIST("SELECT MerchID, Amount FROM BillCollect WHERE Period='20261101'"))
    collected[ALLTRIM(r.Arr()[0].Text())] = r.Arr()[1].Number();
  ASSERT_FALSE(collected.empty());
  // Each collected amount must equal its statement total and be above 1.
  for (const auto& [id, amount] : collected) {
    ASSERT_TRUE(st.count(id)) << id;
    EXPECT_EQ(amount, st.at(id).total) << id;
    EXPECT_GT(amount, one) << id;
  }
  int64_t bankCents = 0, achCents = 0;
  int bankCount = 0, achCount = 0;
  Decimal cardTotal;
  int cardCount = 0;
  for (const auto& [id, amount] : collected) {
    // Amounts are summed as integer cents to match the reader's debitCents; 27.35 becomes 2735.
    const int64_t cents = (amount * Decimal(100)).ToInt64();
    if (payType.at(id) == 1) bankCents += cents, ++bankCount;
    if (payType.at(id) == 2) achCents += cents, ++achCount;
    if (payType.at(id) >= 3) cardTotal = cardTotal + amount, ++cardCount;
  }
  // The month reaches every way of collecting.
  EXPECT_GT(bankCount, 0);
  EXPECT_GT(achCount, 0);
  EXPECT_GT(cardCount, 0);
  const auto files = EftFiles();
  int cpaFiles = 0, achFiles = 0, pmtFiles = 0;
  for (const auto& [path, bytes] : files) {
    // Files are told apart by path: CWB/ holds the CPA-005 debits for pay type 1; USBank or
    // US-prefixed paths hold the NACHA file for pay type 2; CreditCard/CC_*.pmt holds the card
    // payments for types 3 and up.
    if (path.rfind("CWB/", 0) == 0) {
      ++cpaFiles;
      const EftReadFile f = EftRead(EftLayout::Cpa005, bytes);
      EXPECT_TRUE(f.Ok()) << path << ::testing::PrintToString(f.problems);
      EXPECT_EQ(f.debitCount, bankCount) << path;
      EXPECT_EQ(f.debitCents, bankCents) << path;
      EXPECT_EQ(f.creditCount, 0) << path;
    } else if (path.find("USBank") != std::string::npos || path.rfind("US", 0) == 0) {
      ++achFiles;
      const EftReadFile f = EftRead(EftLayout::Nacha, bytes);
      EXPECT_TRUE(f.Ok()) << path << ::testing::PrintToString(f.problems);
      EXPECT_EQ(f.debitCount, achCount) << path;
      EXPECT_EQ(f.debitCents, achCents) << path;
    } else if (path.rfind("CreditCard/CC_", 0) == 0 && path.size() > 4 &&
               path.substr(path.size() - 4) == ".pmt") {
      ++pmtFiles;
      const PayFileContents pay = PAYFILEPARSE(bytes);
      EXPECT_TRUE(pay.complete);
      EXPECT_EQ(static_cast<int>(pay.entries.size()), cardCount);
      Decimal sum;
      for (const auto& e : pay.entries) {
        sum = sum + e.amount;
        EXPECT_EQ(collected.count(e.merchId), 1u) << e.merchId;
      }
      EXPECT_EQ(sum, cardTotal);
      EXPECT_EQ(bytes.find("4111111111111111"), std::string::npos) << "card number in clear";
    }
  }
  // Each way of collecting writes exactly one file when it has merchants, and none otherwise.
  EXPECT_EQ(cpaFiles, bankCount ? 1 : 0) << ::testing::PrintToString(files.size());
  EXPECT_EQ(achFiles, achCount ? 1 : 0);
  EXPECT_EQ(pmtFiles, cardCount ? 1 : 0);

  // The run log closed the run; nothing was opened (the month was stored).
  bool results = false;
  for (const auto& s : op->shown)
    if (s.title == "Billing Results") results = s.text.find(" merchants selected") != std::string::npos;
  EXPECT_TRUE(results);
  EXPECT_TRUE(opened.empty());
}

}  // namespace

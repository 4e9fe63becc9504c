/*
 * Gives report tests a database seeded with two acquirers and two processors, plus helpers that
 * insert merchant and transaction rows from designated-initializer structs. SetUp installs a
 * printer factory whose printers all draw into one shared PrintRecording, so a test can run a
 * report and then inspect what it drew with At, or serialize it with Dump and compare the result
 * against a kept file with ExpectKept. The factory reads defaultPrinter each time it builds a
 * printer, so a test can clear that field before the next report call to make printing fail.
 * TearDown removes the factory and text-measure hooks and clears the acquirer/processor state
 * again, so no test sees another's.
 */
#pragma once
// A company database with acquirers, processors, merchants and transactions
// written row by row as a test names them, the recording printer installed
// as the report printer, and the kept expectations of the printed reports
// (tests/reports/data, rewritten with CORVANTA_WRITE_EXPECTED=1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Printer.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "platform/QtPrinter.h"
#include "support/DbFixture.h"
#include "support/TestFiles.h"

// Rows are written with designated initializers naming only what matters.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct MerchRow {
  std::string id;
  std::string name;
  // "A" is the status STATUSNAME reads as Active.
  std::string status = "A";
  int dealer = 0;
  std::string visaMerch, mcMerch, amexMerch, debitMerch;
  int visaAqu = 0, visaPro = 0, mcAqu = 0, mcPro = 0, amexAqu = 0, amexPro = 0, debitAqu = 0,
      debitPro = 0;
  int hstProv = 0;
  std::string cargo;
  // Written to the Class column.
  std::string klass;
  std::string adrs1, adrs2, adrs3, adrs4, tel, fax, email, contact;
};

struct TranRow {
  std::string merch;
  // SALE on VISA is the default row; tests name type and card only when they differ.
  std::string type = "SALE";
  std::string dateTime;  // "YYYY-MM-DD hh:mm:ss"
  std::string amount;
  std::string card = "VISA";
  bool approved = true;
  bool voided = false;
  std::string pinPad;
  // Fee texts are parsed by Decimal::FromText, like the amount, so they must be decimal text.
  std::string iso = "0", haul = "0";
};

class ReportsFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // When the base fixture skipped or failed there is no usable database, so nothing is seeded.
    if (IsSkipped() || HasFatalFailure()) return;
    // Cleared here and again in TearDown so every test starts from the same acquirer/processor
    // state.
    ACQPROCLEAR();
    // The common database name is spliced into SQL text, so it is quoted as an identifier.
    const std::string common = SQLQUOTEIDENT(COMMONDB);
    Exec("INSERT INTO " + common + ".Acquirer (id,Name) VALUES (1,'Elavon'),(2,'Moneris')");
    Exec("INSERT INTO " + common + ".Processor (id,Name) VALUES (1,'TSYS'),(2,'Global')");
    // Texts measured as the Qt back end draws them, whatever ran before.
    INSTALLQTPRINTMEASURE();
    sink = std::make_shared<PrintRecording>();
    // The lambda captures `this`, so each printer it builds takes the current defaultPrinter and
    // draws into the same `sink`; everything a report prints accumulates in one recording.
    SETPRINTERFACTORY([this] {
      return std::make_unique<RecordingPrinter>(sink, std::vector<std::string>{"Recorder"},
                                                defaultPrinter);
    });
  }
  void TearDown() override {
    SETPRINTERFACTORY(nullptr);
    SETPRINTTEXTMEASURE(nullptr);
    ACQPROCLEAR();
    DbFixture::TearDown();
  }

  // A failing ASSERT here returns only from Exec, not from the calling test, and the failure
  // message shows the SQL.
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << sql; }

  // Placeholders %1 to %27 take the array in order, so a new column must be added at the same
  // position in both the column list and the array.
  void Merchant(const MerchRow& m) {
    Exec(SQLSUBSTITUTEV(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer,VisaMerch,VisaAqu,VisaPro,McrdMerch,"
        "McrdAqu,McrdPro,AmexMerch,AmexAqu,AmexPro,DebitMerch,DebitAqu,DebitPro,HstProv,Cargo,"
        "Class,Adrs1,Adrs2,Adrs3,Adrs4,Tel,Fax,Email,Contact) VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9,"
        "%10,%11,%12,%13,%14,%15,%16,%17,%18,%19,%20,%21,%22,%23,%24,%25,%26,%27)",
        Array{Value(m.id),       Value(m.name),     Value(m.status),   Value(m.dealer),
              Value(m.visaMerch), Value(m.visaAqu), Value(m.visaPro),  Value(m.mcMerch),
              Value(m.mcAqu),     Value(m.mcPro),   Value(m.amexMerch), Value(m.amexAqu),
              Value(m.amexPro),   Value(m.debitMerch), Value(m.debitAqu), Value(m.debitPro),
              Value(m.hstProv),   Value(m.cargo),   Value(m.klass),    Value(m.adrs1),
              Value(m.adrs2),     Value(m.adrs3),   Value(m.adrs4),    Value(m.tel),
              Value(m.fax),       Value(m.email),   Value(m.contact)}));
  }

  void Tran(const TranRow& t) {
    // `transaction` is backquoted because it is a reserved word in MySQL. The two flags are stored
    // as 1 or 0.
    Exec(SQLSUBSTITUTEV(
        "INSERT INTO `transaction` (MerchantID,TranType,DateTime,Amount,CardType,Approved,"
        "Voided,PinPadID,ISOFee,HaulageFee) VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)",
        Array{Value(t.merch), Value(t.type), Value(t.dateTime), Value(Decimal::FromText(t.amount)),
              Value(t.card), Value(t.approved ? 1 : 0), Value(t.voided ? 1 : 0), Value(t.pinPad),
              Value(Decimal::FromText(t.iso)), Value(Decimal::FromText(t.haul))}));
  }

  // Every item drawn, one a line: page, row, column, alignment, font, text.
  static std::string Dump(const PrintRecording& r) {
    // The first line names the document, its orientation and its page count; item lines follow in
    // the order drawn.
    std::string out = "DOC " + r.docName + (r.setup.orientation == PageOrientation::Landscape
                                                ? " landscape"
                                                : " portrait") +
                      " pages " + std::to_string(r.pages) + "\n";
    char buf[96];
    for (const PrintItem& it : r.items) {
      const char a = it.align == PrintAlign::Right ? 'R' : it.align == PrintAlign::Center ? 'C' : 'L';
      switch (it.kind) {
        case PrintItem::Kind::Text:
          // The font name is padded to 10 characters and the text wrapped in bars so leading and
          // trailing spaces show; snprintf cuts anything past the 96-byte buffer.
          std::snprintf(buf, sizeof buf, "%d %7.2f %7.2f %c %-10s ", it.page, it.row, it.col, a,
                        it.fontName.c_str());
          out += buf + ("|" + it.text + "|\n");
          break;
        case PrintItem::Kind::Line:
          std::snprintf(buf, sizeof buf, "%d LINE %.2f %.2f %.2f %.2f\n", it.page, it.row, it.col,
                        it.row2, it.col2);
          out += buf;
          break;
        case PrintItem::Kind::Picture:
          std::snprintf(buf, sizeof buf, "%d PICTURE %.2f %.2f %.2f %.2f ", it.page, it.row,
                        it.col, it.height, it.width);
          // Only the file name is kept, so the dump does not depend on where the picture lies on
          // disk.
          out += buf + std::filesystem::path(it.text).filename().string() + "\n";
          break;
      }
    }
    return out;
  }

  // The kept expectation `name` of tests/reports/data, compared exactly; a
  // difference leaves the actual text in the test output folder.
  static void ExpectKept(const std::string& name, const std::string& actual) {
    const std::filesystem::path want = TestDataDir("reports") / name;
    // With the variable set, the file is rewritten first, so the comparison then passes and the
    // kept file holds the new output.
    if (std::getenv("CORVANTA_WRITE_EXPECTED")) MEMOWRIT(want.string(), actual);
    const std::string expected = ReadFile(want);
    if (expected != actual) MEMOWRIT((TESTOUTPUTDIR() / (name + ".actual")).string(), actual);
    EXPECT_EQ(actual, expected) << name << " differs from " << want;
  }

  // The text drawn at (row, col) on a page, "" when none.
  std::string At(double row, double col, int page = 1) const {
    // Positions are doubles such as 33.5, hence the 0.001 tolerance. The first matching text wins,
    // and an empty text cannot be told apart from no item.
    for (const auto& t : sink->Texts(page))
      if (std::abs(t.row - row) < 0.001 && std::abs(t.col - col) < 0.001) return t.text;
    return "";
  }

  std::shared_ptr<PrintRecording> sink;
  // It matches the single printer name the factory offers; tests set it to "" to make the next
  // report's printing fail.
  std::string defaultPrinter = "Recorder";
};

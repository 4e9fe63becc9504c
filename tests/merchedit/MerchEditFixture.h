/*
 * Sets up a company database for tests of the merchant window: two dealers, an acquirer and a
 * processor list in the common database, and five merchants covering statuses A, N, S and C, with
 * rows for one merchant on each page of the window. Caches are cleared before seeding and after
 * the window closes, so each test reads only the rows it seeded. The helpers read controls from
 * the open window by name, select a merchant in its list, switch pages, and read stored columns
 * straight from the table.
 */
#pragma once
// A small company for the merchant window: two dealers, two acquirers, two
// processors, five merchants of every status, and for "Alpha Arena" a row
// on each page (recurring and one-time charges, a terminal ID, a boarding
// request, a note, two mails, a rented device, a file, transactions and its
// history).
#include <gtest/gtest.h>

#include <QApplication>

#include "common/Globals.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchantCls.h"
#include "merchedit/MerchEdit.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestUser.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

class MerchEditFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // The test user signs in before any data is seeded, and is signed out in TearDown after the
    // window is released.
    SIGNINTESTUSER("TESTER", "BIPU");
    // The acquirer/processor, dealer and merchant caches are cleared so the window reads the rows
    // seeded here and not values cached by an earlier test.
    ACQPROCLEAR();
    DEALERCACHECLEAR();
    MERCHCACHECLEAR();
    // A failed insert in Seed stops SetUp here, so no test runs against partly seeded data.
    ASSERT_NO_FATAL_FAILURE(Seed());
  }
  void TearDown() override {
    // The window is released and the event loop is pumped five times so the release is handled
    // before the caches it may still use are cleared.
    if (kit::Window* w = KitFindWindow(MERCHEDITWINDOW)) w->Release();
    for (int i = 0; i < 5; ++i) KitPump();
    ACQPROCLEAR();
    DEALERCACHECLEAR();
    MERCHCACHECLEAR();
    SIGNOUTTESTUSER();
    DbFixture::TearDown();
  }

  // Any statement the server refuses fails the current test, and the message shows both the
  // server's error and the SQL.
  static void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error() << "\n" << sql; }

  void Seed() {
    Exec("INSERT INTO dealer (id, Name) VALUES (1, 'North Sales'), (2, 'South & Co')");
    // The acquirer and processor lists are the common database's.
    Exec(std::string("INSERT INTO ") + COMMONDB + ".Acquirer (id, Name) VALUES (1, 'Elavon'), (8, 'Zed Bank')");
    Exec(std::string("INSERT INTO ") + COMMONDB + ".Processor (id, Name) VALUES (1, 'Elavon'), "
         "(2, 'Global Payments')");
    // ACT00001 holds funding, reserve and legal-name cargo; APP00001 (status N) holds an AppID;
    // and CAN00001 and CLA00001 are the cancelled-type statuses S and C.
    Exec(
        "INSERT INTO merchant (MerchID,Name,Adrs1,Adrs2,Adrs3,Tel,Email,Contact,Status,Dealer,Plan,"
        "CRTxRate,CRDisc,CRNQLevel,CRNQFee,DBTxRate,DBDisc,DepositFee,StateFee,StateType,MaintFee,"
        "VisaMerch,VisaAqu,McrdMerch,McrdAqu,BankInst,BankTransit,BankAcct,HstProv,Class,Cargo) "
        "VALUES "
        "('ACT00001','Alpha Arena','12 Rink Road','Toronto, ON','M4C 1A1','416-555-0101',"
        "'alpha@arena.example','Ann Alpha','A',1,2,30,2.9,0,0,25,1.5,10,5,2,0,'8000000001',1,"
        "'',0,'0012','12345','1234567',5,'HOCKEY',"
        "'BillPlan=FC&IsFunding=Y&FundingFreq=W&ReservePercent=2.5&FundingAcct=0012123459876543&"
        "LegalName=Alpha Arena Inc'),"
        "('ACT00002','Beta Bakery','5 Elm St','Ottawa, ON','K1A 0B1','613-555-0102','','Bob',"
        "'A',2,2,30,2.9,0,0,30,2.9,0,5,2,0,'8000000002',8,'',0,'','','',0,'','BillPlan=ST'),"
        "('APP00001','Gamma Gym','','','','','gamma@gym.example','','N',1,2,0,0,0,0,0,0,0,0,2,0,"
        "'',0,'',0,'','','',5,'','AppID=77'),"
        "('CAN00001','Delta Diner','','','','','','','S',1,3,0,0,0,0,0,0,0,0,2,0,'',0,'',0,'','',"
        "'',5,'',''),"
        "('CLA00001','Epsilon Eats','','','','','','','C',2,3,0,0,0,0,0,0,0,0,2,0,'8000000005',8,"
        "'',0,'','','',5,'','')");
    Exec(
        "INSERT INTO RecBilling (MerchID,NextBilling,Descrip,Amount,Credit,`Type`,AutoAdd,`Day`,"
        "DlrCost,Fixed,TemplateID) VALUES ('ACT00001','2027-01-01 00:00:01','Terminal rental',"
        "'25.00','N','M','N','0101',20,'N',0)");
    Exec(
        "INSERT INTO posttran (MerchantID,`DateTime`,Description,Amount,Credit,`Type`,DlrCost) "
        "VALUES ('ACT00001','2026-12-01 10:00:00','Paper rolls',12.5,0,'POST',10)");
    Exec("INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES ('ACT00001','T0001',1)");
    Exec(
        "INSERT INTO elavonpapi (MerchID,`DateTime`,Status,BoardingID) VALUES "
        "('ACT00001','2026-12-14 08:05:00','WAIT','BRD-1001')");
    Exec(
        "INSERT INTO Notes (`DateTime`,`Type`,Priority,MerchID,`User`,Description) VALUES "
        "('2026-12-11 09:00:00','NOTE',95,'ACT00001','TESTER','Called about rental')");
    Exec(
        "INSERT INTO MailOut (MerchID,Recip,Subject,Body,Html,Sent,NumErrors,`DateTime`) VALUES "
        "('ACT00001','alpha@arena.example','November statement','x',0,1,0,'2026-12-01 14:05:00'),"
        "('ACT00001','alpha@arena.example','Welcome','x',0,0,2,'2026-12-13 08:00:00')");
    Exec(
        "INSERT INTO Device (Serial,`Type`,Status,Location,LastAction,DTLastAction) VALUES "
        "('SN1001','V400','DEPR','ACT00001','RENT','2026-11-01 09:00:00')");
    Exec(
        "INSERT INTO AttachFile (MerchID,Descrip,FileName,DTAdded,AddedBy,Note,Data) VALUES "
        "('ACT00001','Contract','contract.pdf','2026-11-02 09:00:00','TESTER','signed','@')");
    Exec(
        "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
        "('2024-02-01 10:00:00','ACT00001','TESTER','2024-02-01 10:00:00 TESTER\r\n  STATUS : "
        "OLD=N NEW=A')");
    // Two approved sales of 600 and 400 and a 50 return give ACT00001 some transaction history.
    Exec(
        "INSERT INTO `transaction` (MerchantID,`DateTime`,TranType,Approved,Amount) VALUES "
        "('ACT00001','2026-06-01 10:00:00','SALE',1,600),('ACT00001','2026-07-01 10:00:00','SALE',"
        "1,400),('ACT00001','2026-07-02 10:00:00','RETU',1,50)");
  }

  kit::Window& Win() {
    kit::Window* w = KitFindWindow(MERCHEDITWINDOW);
    EXPECT_NE(w, nullptr);
    return *w;
  }
  Value Get(const std::string& control, const std::string& prop = "Value") {
    return Win().Get(control, prop);
  }
  std::string Text(const std::string& control) { return Get(control).Text(); }
  // Reads the control's Items property, turning each entry into text.
  std::vector<std::string> Items(const std::string& control) {
    std::vector<std::string> out;
    const Value items = Get(control, "Items");
    for (const Value& v : items.Arr()) out.push_back(v.Text());
    return out;
  }
  // Selects the merchant's line as the operator would.
  void Pick(const std::string& id) {
    // A list line is matched when it begins with the merchant ID; the control takes a 1-based
    // position, so index i is filled as i + 1.
    const auto items = Items("l_merchants");
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].rfind(id, 0) == 0) {
        KitFill(MERCHEDITWINDOW, "l_merchants", Value(static_cast<int>(i) + 1));
        return;
      }
    ADD_FAILURE() << id << " is not listed";
  }
  // Switches the window's tab control to the given page number.
  void Page(int page) { KitFill(MERCHEDITWINDOW, "tab_1", Value(page)); }
  std::string Stored(const std::string& id, const std::string& column) {
    // Reads the column straight from the merchant table, without going through the window or the
    // merchant cache, so a test can check what was actually saved.
    return db->Scalar("SELECT " + column + " FROM merchant WHERE MerchID='" + id + "'");
  }
};

// The window's controls are built once and filled for each merchant shown:
// nothing of the merchant shown before may stay behind (a control a page does
// not fill for this merchant, a combo's extra entry for an unlisted code, a
// list's rows, a box's length, what is enabled or visible). Every property
// of every control, with the next merchant shown after another one, must be
// what a window that showed nothing before shows for it.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <map>

#include "common/MiscProc.h"
#include "merchedit/MerchEditFixture.h"
#include "shell/Settings.h"

namespace {

// A: every field filled, a row on every page, a customer-pay plan with the
// user fee locked on, funded with a funding account, a name longer than
// its box. B: blanks, zeros and codes the lists lack (dealer, acquirer,
// split billing, ledger pay type, plan, class). C: exported (status locked),
// "No Billing", a card payer.
const char* const kFull = "MFUL0001";
const char* const kBlank = "MBLK0001";
const char* const kNoBill = "MNOB0001";
const std::string kLongName = "Alpha Full Service Arena and Skating Club of Toronto";

class MerchEditNext : public MerchEditFixture {
 protected:
  void SeedMerchants() {
    Exec(
        "INSERT INTO merchant "
        "(MerchID,Name,Adrs1,Adrs2,Adrs3,Adrs4,Tel,Email,Contact,Status,Dealer,"
        "Plan,CRTxRate,CRDisc,CRNQLevel,CRNQFee,DBTxRate,DBDisc,DBNQLevel,DBNQFee,DepositFee,"
        "ExtraBalFee,StateFee,StateType,MaintFee,CashBack,VisaMerch,VisaAqu,McrdMerch,McrdAqu,"
        "BankInst,BankTransit,BankAcct,HstProv,Class,DailyTxList,Cargo) VALUES "
        "('" +
        std::string(kFull) + "','" + kLongName +
        "','1 Full St','Toronto, ON','M4C 1A1',"
        "'Unit 9','416-555-0111','full@arena.example','Fay Full','A',2,5,30,2.9,10,15,25,1.5,5,"
        "12,10,8,5,2,7,20,'8000000101',1,'5100000101',8,'0012','12345','1234567',5,'HOCKEY','Y',"
        "'BillPlan=UP&AutoUserFee=Y&IsFunding=Y&FundingFreq=M&PrepayMethod=SET&HoldCRPer=1.5&"
        "HoldCRTxn=0.10&FundingAcct=0012123459876543&PayType=1&Lang=F&BillAddOn=1&"
        "IntPartnerID=P-77&BusNo=123456789RT0001&Website=https://full.example&LinkMerch=ACT00001&"
        "LegalName=Full Arena Inc&AuthName=Fay Full&AuthEmail=fay@full.example&AuthDOB=1970-01-01&"
        "ReferOnly=Y&SupressBilling=Y&AllowRefund=Y&AllowVTerm=Y&AllowTransfer=Y&ShowEMDR=Y&"
        "NotDefEmerg=Y&NewCardRef=Y&StopPayReq=Y&StopRozEv=Y&NoBillNotify=Y&MTRCNT=3&MTRAMT=900&"
        "ExpectVol=50&CRRefFee=5&DBRefFee=6&CRRefDisc=1.1&DBRefDisc=1.2&FundDepFee=1.25&"
        "ReservePercent=2&ReserveDays=90&ReserveMinimum=100&ReserveMaximum=5000&DelayDays=2'),"
        "('" +
        std::string(kBlank) +
        "','','','','','','','','','N',9,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,'',"
        "42,'',0,'','','',0,'NOT LISTED','','PayType=7&BillPlan=ZZ&Lang=&FundingFreq='),"
        "('" +
        std::string(kNoBill) +
        "','Card Payer','','','','','','','','X',1,3,0,0,0,0,0,0,0,0,0,0,0,"
        "1,0,0,'',0,'',0,'','gcm1:00bb','gcm1:00aa',3,'','N','PayType=3&IsFunding=N')");
    const std::string a = kFull;
    Exec("INSERT INTO webusers (UserID, Name, Email, MerchID) VALUES ('" + a +
         "','Fay','f@x.example','" + a + "')");
    Exec(
        "INSERT INTO RecBilling (MerchID,NextBilling,Descrip,Amount,Credit,`Type`,AutoAdd,`Day`,"
        "DlrCost,Fixed,TemplateID) VALUES ('" +
        a +
        "','2027-01-01 00:00:01','Rental','25.00','N',"
        "'M','N','0101',20,'N',0)");
    Exec(
        "INSERT INTO posttran (MerchantID,`DateTime`,Description,Amount,Credit,`Type`,DlrCost) "
        "VALUES ('" +
        a + "','2026-12-01 10:00:00','Paper',12.5,0,'POST',10)");
    Exec("INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES ('" + a + "','T0101',1)");
    Exec(
        "INSERT INTO elavonpapi (MerchID,`DateTime`,Status,BoardingID) VALUES "
        "('" +
        a + "','2026-12-14 08:05:00','WAIT','BRD-2001')");
    Exec(
        "INSERT INTO Notes (`DateTime`,`Type`,Priority,MerchID,`User`,Description) VALUES "
        "('2026-12-11 09:00:00','NOTE',95,'" +
        a + "','TESTER','Called')");
    Exec(
        "INSERT INTO MailOut (MerchID,Recip,Subject,Body,Html,Sent,NumErrors,`DateTime`) VALUES "
        "('" +
        a + "','full@arena.example','Welcome','x',0,1,0,'2026-12-01 14:05:00')");
    Exec(
        "INSERT INTO Device (Serial,`Type`,Status,Location,LastAction,DTLastAction) VALUES "
        "('SN2001','V400','DEPR','" +
        a + "','RENT','2026-11-01 09:00:00')");
    Exec(
        "INSERT INTO AttachFile (MerchID,Descrip,FileName,DTAdded,AddedBy,Note,Data) VALUES "
        "('" +
        a + "','Contract','contract.pdf','2026-11-02 09:00:00','TESTER','signed','@')");
    Exec(
        "INSERT INTO MerchAudit (`DateTime`,MerchID,`User`,Description) VALUES "
        "('2024-02-01 10:00:00','" +
        a + "','TESTER','2024-02-01 10:00:00 TESTER')");
    Exec(
        "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ReportingMerchID, "
        "ReportingDb) VALUES ('V0000101','Full',1,'" +
        a + "','" + CDATABASE + "')");
  }

  // Every property of every control of the window, by control and property.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> out;
    kit::Window& w = Win();
    for (const std::string& name : w.ControlNames()) {
      kit::Control& c = w[name];
      auto put = [&](const std::string& prop, const Value& v) {
        out[name + "." + prop] = v.IsArray() ? XTOC(v) : KitDisplayText(v);
      };
      put("Visible", Value(c.Visible()));
      put("Enabled", Value(c.Enabled()));
      switch (c.kind()) {
        case kit::Kind::Label:
        case kit::Kind::Button:
        case kit::Kind::CheckBox:
          put("Caption", c.Get("Caption"));
          if (c.kind() == kit::Kind::CheckBox) put("Value", c.GetValue());
          break;
        case kit::Kind::ComboBox:
          put("Items", c.Get("Items"));
          put("DisplayValue", c.Get("DisplayValue"));
          put("Value", c.GetValue());
          break;
        case kit::Kind::ListBox:
          put("Items", c.Get("Items"));
          put("Value", c.GetValue());
          break;
        default:
          put("Value", c.GetValue());
          break;
      }
      QLineEdit* edit = qobject_cast<QLineEdit*>(c.Widget());
      if (auto* combo = qobject_cast<QComboBox*>(c.Widget())) edit = combo->lineEdit();
      if (edit) put("MaxLength", Value(edit->maxLength()));
    }
    return out;
  }

  // Each page looked at in turn, back to "Info".
  void Browse() {
    for (int p = 1; p <= 11; ++p) Page(p);
    Page(1);
  }

  void Close() {
    Win().Release();
    for (int i = 0; i < 5; ++i) KitPump();
  }

  std::string StoredRows() {
    return db->Scalar(
        "SELECT GROUP_CONCAT(MD5(CONCAT_WS('|',MerchID,Name,Status,Plan,Dealer,Cargo,"
        "VisaAqu,BankAcct)) ORDER BY MerchID) FROM merchant");
  }
};

// The properties that differ between two snapshots, one line each.
std::string Differences(const std::map<std::string, std::string>& want,
                        const std::map<std::string, std::string>& got) {
  std::string out;
  for (const auto& [k, v] : want) {
    auto it = got.find(k);
    if (it == got.end() || it->second != v)
      out += "\n  " + k + ": want [" + v + "] got [" + (it == got.end() ? "-" : it->second) + "]";
  }
  return out;
}

TEST_F(MerchEditNext, EveryControlShowsTheNextMerchantAndNothingOfTheOneBefore) {
  // The window opens on an empty list, so a fresh window shows only the
  // merchant it is pointed at.
  ASSERT_TRUE(SETTSAVE("Default Merch List", Value(Decimal(6))));
  ASSERT_NO_FATAL_FAILURE(SeedMerchants());
  const std::string stored = StoredRows();
  const long long audits = db->Count("SELECT COUNT(*) FROM MerchAudit");
  struct Pair {
    const char* before;
    const char* next;
  };
  for (const Pair& p :
       {Pair{kFull, kBlank}, Pair{kBlank, kFull}, Pair{kFull, kNoBill}, Pair{kNoBill, kFull}}) {
    SCOPED_TRACE(std::string(p.before) + " then " + p.next);
    MERCHEDIT(p.next);
    ASSERT_EQ(MERCHEDSHOWN(), p.next);
    const auto freshShown = Snapshot();
    Browse();
    const auto freshBrowsed = Snapshot();
    Close();

    op->shown.clear();
    MERCHEDIT(p.before);
    ASSERT_EQ(MERCHEDSHOWN(), p.before);
    Browse();
    MERCHEDIT(p.next);
    ASSERT_EQ(MERCHEDSHOWN(), p.next);
    EXPECT_EQ(Differences(freshShown, Snapshot()), "");
    Browse();
    EXPECT_EQ(Differences(freshBrowsed, Snapshot()), "");
    // Leaving it asks nothing and writes nothing.
    MERCHEDIT("ACT00002");
    EXPECT_EQ(MERCHEDSHOWN(), "ACT00002");
    EXPECT_TRUE(op->shown.empty()) << op->shown.front().text;
    Close();
  }
  EXPECT_EQ(StoredRows(), stored);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MerchAudit"), audits);
}

// What B shows after A, control by control, as B holds it.
TEST_F(MerchEditNext, BlanksAndUnlistedCodesAfterAFullMerchant) {
  ASSERT_NO_FATAL_FAILURE(SeedMerchants());
  MERCHEDIT(kFull);
  Browse();
  EXPECT_EQ(Text("t_name"), kLongName);  // whole, though longer than its box
  EXPECT_EQ(Get("b_user", "Caption").Text(), "Reset");
  MERCHEDIT(kBlank);
  for (const char* box :
       {"t_name", "t_adrs1", "t_adrs4", "t_tel", "t_email", "t_contact", "t_IntPartID", "t_busno",
        "t_website", "t_LinkMerch", "t_LegalName", "t_signorName", "t_signorEmail", "t_signorDOB",
        "t_visamerch", "t_mcrdmerch", "t_bankinst", "t_banktransit", "t_bankacct"})
    EXPECT_EQ(Text(box), "") << box;
  EXPECT_EQ(Get("co_dealer").Number(), Decimal(0));
  EXPECT_EQ(Get("CO_Class", "DisplayValue").Text(), "NOT LISTED");
  EXPECT_EQ(Items("co_BillType").back(), "Split billing");
  EXPECT_EQ(Get("co_BillType").Number(), Decimal(5));
  EXPECT_EQ(Items("cb_PayType").back(), "Ledger only");
  EXPECT_EQ(Get("co_BillPlan").Number(), Decimal(0));
  EXPECT_EQ(Get("co_visaaqu").Number(), Decimal(1));
  EXPECT_FALSE(Get("c_Funding").Logical());
  EXPECT_FALSE(Win()["b_FundAcct"].Visible());
  EXPECT_TRUE(Win()["cb_autouser"].Enabled());
  EXPECT_EQ(Get("b_user", "Caption").Text(), "Create");
  Browse();
  for (const char* list : {"list_rec", "list_TID1", "list_Note", "list_Mail", "list_Inv1",
                           "list_Files", "cb_gateTID", "list_papi"})
    EXPECT_TRUE(Items(list).empty()) << list;
  EXPECT_EQ(Items("lb_Users"), std::vector<std::string>{" < add default MerchID login > "});
  EXPECT_EQ(Text("edit_post"), "");
  EXPECT_EQ(Text("eb_gateinfo"), "No gateway terminals found");
  EXPECT_EQ(Text("list_His"), "");
}

// Pages not shown keep their painting off; the page shown paints, however
// it came to be shown (the operator's tab, a program's choice).
TEST_F(MerchEditNext, ThePageShownPaints) {
  MERCHEDIT("ACT00001");
  auto* tabs = qobject_cast<QTabWidget*>(Win()["tab_1"].Widget());
  ASSERT_NE(tabs, nullptr);
  auto paints = [](QWidget* page) {
    if (!page->updatesEnabled()) return false;
    for (QWidget* w : page->findChildren<QWidget*>())
      if (!w->updatesEnabled()) return false;
    return true;
  };
  auto check = [&](int page) {
    SCOPED_TRACE(page);
    for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(paints(tabs->widget(i)), i == page - 1) << i;
  };
  check(1);
  for (int page : {2, 11, 3, 1, 6}) {
    Page(page);
    check(page);
  }
  Win().Set("tab_1", "Value", Value(9));
  check(9);
}

}  // namespace

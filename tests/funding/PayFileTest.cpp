// The credit-card payment file on the real server against the local gateway
// peer: card data sealed at rest (merchant rows, the file), approvals,
// declines, failover before anything was written, a host that never answers,
// a second processing that charges nobody, a processing killed half way and
// resumed without sending anything twice, and a second workstation refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/CardSeal.h"
#include "common/DES.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/Printer.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/FixDb.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "funding/PayFile.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "platform/GatewayClient.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/GatewayPeer.h"
#include "support/TestDecimal.h"

namespace fs = std::filesystem;

namespace {

using Act = GatewayPeer::Act;

const std::string kSealKey = std::string(64, 'c');

// The clear card data of the fixture: never in a file, log, report or box.
struct Card {
  const char* merch;
  const char* name;
  int payType;
  const char* amount;
  const char* number;
  const char* expiry;
};
const Card kCards[] = {
    {"C0000001", "Card Cafe", 5, "25.00", "4111111111111111", "1227"},
    {"C0000002", "US Diner", 6, "40.10", "5555555555554444", "0128"},
    {"C0000003", "Refund Co", 3, "12.34", "", ""},
    {"C0000004", "Declined Deli", 5, "66.60", "4000000000000002", "0329"},
    {"C0000005", "Odd Type", 9, "5.00", "", ""},
};
const char* const kCanCard = "4500600000000061";
const char* const kAmCard = "4012888888881881";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PayFileTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    DESSETKEYS("k3y-test", "seed-999");
    WriteKey(kSealKey);
    rec = std::make_shared<PrintRecording>();
    SETPRINTERFACTORY([this]() -> std::unique_ptr<Printer> {
      return std::make_unique<RecordingPrinter>(rec);
    });
    MERCHCACHECLEAR();
    PAYFILEINSTALL();
    gw = std::make_unique<GatewayPeer>();
    UseGateway(GatewayPeer::kPrimaryHost);
    Setting("CanCCTID", "CADTERM1");
    Setting("AmCCTID", "USDTERM1");
    // The Canadian company card as older versions stored it (DES "%" form,
    // hex-coded); the American one sealed.
    Setting("CanCCNum", BINTOHEX(*DESWRAP(kCanCard, 2)));
    Setting("CanCCExp", BINTOHEX(*DESWRAP("1129", 2)));
    Setting("AmCCNum", *CARDSEAL(kAmCard, "setting:AmCCNum"));
    Setting("AmCCExp", *CARDSEAL("0730", "setting:AmCCExp"));
    dir = CPROGRAMFOLDER + "EFTFiles/CreditCard/";
  }
  void TearDown() override {
    gw.reset();
    killer.reset();
    SETPRINTERFACTORY(nullptr);
    GATEWAYSETSETTINGS({});
    DESCLEARKEYS();
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }

  void WriteKey(const std::string& hex) {
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"), "[Settings]\nKey=" + hex + "\n"));
  }
  void Setting(const std::string& name, const Value& value) {
    ASSERT_TRUE(SETTSAVE(name, value)) << name;
    CACHEFLUSH();
  }
  void UseGateway(const std::string& primary, const char* readSeconds = "5") {
    Setting("GatewayHost", primary);
    Setting("GatewayBackupHost", GatewayPeer::kBackupHost);
    Setting("GatewayPort", Value(gw->Port()));
    Setting("GatewayConnectTimeout", Value(2));
    Setting("GatewayReadTimeout", Value(Decimal::FromText(readSeconds)));
    ASSERT_TRUE(SETTSAVEINI("Program", "GatewayCAFile", Value(gw->CaFile())));
  }
  bool Exec(const std::string& sql) { return OSERVER->Execute(sql); }
  int Count(const std::string& sql) {
    return static_cast<int>(SQLGETVALUE(sql, Value(0)).Number().ToInt64());
  }
  std::string Str(const std::string& sql) { return XTOC(SQLGETVALUE(sql, Value(""))); }

  // Card payers entered in clear by the operator and saved by the merchant
  // object, which seals their card fields.
  void Merchants() {
    for (const Card& c : kCards) {
      TagValue cargo;
      cargo.Set("PayType", Value(std::to_string(c.payType)));
      ASSERT_TRUE(Exec(SQLSUBSTITUTE(
          "INSERT INTO merchant (MerchID, Name, Status, BankInst, Cargo) VALUES (%1,%2,'A','',%3)",
          c.merch, c.name, cargo.GetTVString())));
      MerchantCls m(c.merch, true);
      ASSERT_FALSE(m.Error);
      m.SetBankAcct(c.number);
      m.SetBankTransit(c.expiry);
      ASSERT_TRUE(m.Save()) << c.merch;
    }
    MERCHCACHECLEAR();
  }

  // The payment file as the billing report writes it: the merchants' stored
  // (sealed) card fields.
  std::string WriteFile(const std::string& name = "CC_0042.pmt") {
    std::vector<PayFileEntry> entries;
    for (const Card& c : kCards) {
      MerchantCls m(c.merch, true);
      entries.push_back({c.merch, c.payType, D(c.amount), m.BankInst(), m.BankTransit(), m.BankAcct()});
    }
    std::string error;
    const std::string path = dir + name;
    EXPECT_TRUE(PAYFILEWRITE(path, "MONTHLY SUMMARY - November 2026", entries, &error)) << error;
    return path;
  }

  // The answers of one processing: the confirmation, then nothing more.
  bool Process(const std::string& path) {
    op->Answer("yes");
    return PROCESSPAYFILEPATH(path);
  }

  std::vector<TagValue> Sent(const GatewayPeer::Listener& l, const std::string& type) {
    std::vector<TagValue> out;
    for (const TagValue& r : l.Records())
      if (r.GetValue("TYPE") == type) out.push_back(r);
    return out;
  }

  std::string ReportText() const {
    std::string out;
    for (const PrintItem& i : rec->Texts()) out += i.text + "\n";
    return out;
  }

  // No clear card number anywhere the operator or a file could show it.
  void ExpectNoClearCards(const std::string& what, const std::string& text) {
    for (const Card& c : kCards) {
      if (*c.number) {
        EXPECT_EQ(text.find(c.number), std::string::npos) << c.number << " in " << what;
      }
    }
    for (const char* n : {kCanCard, kAmCard})
      EXPECT_EQ(text.find(n), std::string::npos) << n << " in " << what;
  }
  void ExpectNoClearCardsShown() {
    for (const auto& s : op->shown) ExpectNoClearCards("box " + s.title, s.text);
    ExpectNoClearCards("report", ReportText());
  }

  // The program's connection dies while the gateway handles the request
  // `when` picks: its answer cannot be recorded, and nothing after it goes out.
  void KillConnectionWhen(std::function<bool(const TagValue&)> when) {
    killer = Workstation2();
    ASSERT_FALSE(killer->NetErr());
    const unsigned long victim = victim_ = OSERVER->ThreadId();
    gw->primary.SetHandler([this, when, victim](const TagValue& r) -> std::optional<GatewayPeer::Answer> {
      if (when(r)) killer->Execute("KILL " + std::to_string(victim));
      return std::nullopt;
    });
  }
  // The program started again after it died: a connection of its own, once
  // the server has ended the dead one and let go of its lock.
  void StartAgain() {
    if (victim_ != 0) db->WaitConnectionGone(victim_);
    SQLSETSERVER(Workstation2());
    ASSERT_TRUE(SQLUSECOMPANY());
    CACHEFLUSH();
    gw->primary.SetHandler(nullptr);
    op->shown.clear();
  }

  // Each entry's recorded state, by merchant (each test processes one file).
  std::map<std::string, std::string> States() {
    std::map<std::string, std::string> out;
    for (const Value& v : SQLGETLIST("SELECT MerchID, State FROM CCPayLog WHERE EntryNo>0"))
      out[v.Arr()[0].Text()] = v.Arr()[1].Text();
    return out;
  }

  std::shared_ptr<PrintRecording> rec;
  std::unique_ptr<GatewayPeer> gw;
  std::shared_ptr<TMySQLServer> killer;
  unsigned long victim_ = 0;
  std::string dir;
};

// ---- Card data at rest ----------------------------------------------------------------------

TEST_F(PayFileTest, CardSealOpensOnlyUnderItsKeyAndContext) {
  const std::string ctx = CARDCONTEXT("BankAcct", " c0000001 ");
  EXPECT_EQ(ctx, "card:BankAcct:C0000001");
  const std::optional<std::string> sealed = CARDSEAL("4111111111111111", ctx);
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(CARDISSEALED(*sealed));
  // The whole number: four digits alone turn up in random sealed text now and then.
  EXPECT_EQ(sealed->find("4111111111111111"), std::string::npos);
  EXPECT_NE(*sealed, *CARDSEAL("4111111111111111", ctx));  // a fresh nonce each time
  EXPECT_EQ(CARDUNSEAL(*sealed, ctx), "4111111111111111");

  struct Case {
    const char* name;
    std::string stored;
    std::string context;
    std::optional<std::string> expect;
  };
  std::string damaged = *sealed;
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';
  const std::string desRaw = *DESWRAP("5555555555554444", 1);
  const Case cases[] = {
      {"other merchant", *sealed, CARDCONTEXT("BankAcct", "C0000002"), std::nullopt},
      {"other column", *sealed, CARDCONTEXT("BankTransit", "C0000001"), std::nullopt},
      {"damaged", damaged, ctx, std::nullopt},
      {"cut short", sealed->substr(0, 40), ctx, std::nullopt},
      {"not hex", "gcm1:zz", ctx, std::nullopt},
      {"clear", "4111111111111111", ctx, "4111111111111111"},
      {"clear expiry that looks like a DES tag in hex", "2512", ctx, "2512"},
      {"DES ^ raw", desRaw, ctx, "5555555555554444"},
      {"DES % hex-coded", BINTOHEX(*DESWRAP("1129", 2)), ctx, "1129"},
      {"empty", "", ctx, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CARDUNSEAL(c.stored, c.context), c.expect) << c.name;

  // Another installation's key opens nothing; without a key nothing seals.
  WriteKey(std::string(64, 'd'));
  EXPECT_EQ(CARDUNSEAL(*sealed, ctx), std::nullopt);
  ASSERT_TRUE(fs::remove(PROGRAMPATH("CorvantaAdm.secrets")));
  EXPECT_EQ(CARDSEAL("4111111111111111", ctx), std::nullopt);
  EXPECT_EQ(CARDSEALSTORED("4111111111111111", ctx), std::nullopt);
  EXPECT_EQ(CARDSEAL("", ctx), "");

  for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
           {"4111111111111111", "**1111"}, {"4111 1111 1111 1234", "**1234"}, {"1227", "**"},
           {"", "**"}, {"12345678901", "**"}}) {
    EXPECT_EQ(CARDMASK(in), out) << in;
  }
}

TEST_F(PayFileTest, MerchantSaveSealsCardPayersOnly) {
  Merchants();
  // A bank payer keeps its account as typed.
  ASSERT_TRUE(Exec("INSERT INTO merchant (MerchID, Name, Status, BankAcct, BankTransit, Cargo) "
                   "VALUES ('B0000001','Bank Payer','A','7418529630','00031','PayType=1')"));
  MerchantCls bank("B0000001", true);
  bank.SetName("Bank Payer Two");
  ASSERT_TRUE(bank.Save());
  EXPECT_EQ(Str("SELECT BankAcct FROM merchant WHERE MerchID='B0000001'"), "7418529630");

  for (const Card& c : kCards) {
    if (!*c.number) continue;
    const std::string acct = Str("SELECT BankAcct FROM merchant WHERE MerchID='" + std::string(c.merch) + "'");
    const std::string exp = Str("SELECT BankTransit FROM merchant WHERE MerchID='" + std::string(c.merch) + "'");
    EXPECT_TRUE(CARDISSEALED(acct)) << c.merch;
    EXPECT_TRUE(CARDISSEALED(exp)) << c.merch;
    EXPECT_EQ(CARDUNSEAL(acct, CARDCONTEXT("BankAcct", c.merch)), c.number);
    EXPECT_EQ(CARDUNSEAL(exp, CARDCONTEXT("BankTransit", c.merch)), c.expiry);
  }
  // The audit trail of the change holds no clear card number.
  ExpectNoClearCards("audit", XTOC(SQLGETLIST("SELECT * FROM merchaudit")));

  // Saving again keeps the sealed values (nothing re-sealed, nothing changed).
  const std::string before = Str("SELECT BankAcct FROM merchant WHERE MerchID='C0000001'");
  MerchantCls again("C0000001", true);
  again.SetName("Card Cafe Two");
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(Str("SELECT BankAcct FROM merchant WHERE MerchID='C0000001'"), before);

  // Without the installation key a card typed in clear is not stored at all.
  ASSERT_TRUE(fs::remove(PROGRAMPATH("CorvantaAdm.secrets")));
  MerchantCls typed("C0000002", true);
  typed.SetBankAcct("4242424242424242");
  EXPECT_FALSE(typed.Save());
  EXPECT_TRUE(op->Saw("The card data of merchant C0000002 cannot be stored enciphered.\r\n"
                      "The installation key for card data is missing ([Settings] Key in "
                      "CorvantaAdm.secrets).\r\nYour changes were not saved."));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE BankAcct LIKE '%4242424242424242%'"), 0);
}

TEST_F(PayFileTest, FileRoundTripKeepsCardsSealedAndPrivate) {
  const std::string sealedCard = *CARDSEAL("4111111111111111", CARDCONTEXT("BankAcct", "C0000001"));
  const std::vector<PayFileEntry> entries = {
      {"C0000001", 5, D("25"), "", "1227", sealedCard},
      {"C0000002", 6, D("40.1"), "x", BINTOHEX(*DESWRAP("0128", 1)), *DESWRAP("5555555555554444", 1)},
      {"C0000003", 3, D("12.34"), "", "", ""},
  };
  const std::string path = dir + "CC_0001.pmt";
  std::string error;
  ASSERT_TRUE(PAYFILEWRITE(path, "MONTHLY SUMMARY - November 2026", entries, &error)) << error;
  const std::string bytes = ReadAll(path);
  ExpectNoClearCards("file", bytes);
  EXPECT_EQ(bytes.rfind("MONTHLY SUMMARY - November 2026~A", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << "left behind";

  PayFileContents back;
  ASSERT_TRUE(PAYFILEREAD(path, &back));
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.bad, 0);
  EXPECT_EQ(back.title, "MONTHLY SUMMARY - November 2026");
  ASSERT_EQ(back.entries.size(), 3u);
  const char* clearCards[] = {"4111111111111111", "5555555555554444", ""};
  const char* clearExp[] = {"1227", "0128", ""};
  for (size_t i = 0; i < 3; ++i) {
    const PayFileEntry& e = back.entries[i];
    EXPECT_EQ(e.merchId, entries[i].merchId);
    EXPECT_EQ(e.payType, entries[i].payType);
    EXPECT_EQ(e.amount, entries[i].amount.Round(2));
    EXPECT_EQ(e.inst, entries[i].inst);
    if (*clearCards[i]) {
      EXPECT_TRUE(CARDISSEALED(e.card));
      EXPECT_TRUE(CARDISSEALED(e.expiry));
    }
    EXPECT_EQ(CARDUNSEAL(e.card, CARDCONTEXT("BankAcct", e.merchId)), clearCards[i]);
    EXPECT_EQ(CARDUNSEAL(e.expiry, CARDCONTEXT("BankTransit", e.merchId)), clearExp[i]);
  }
  EXPECT_EQ(back.entries[0].card, sealedCard);  // a sealed value is kept as it is

  // Refused: a "~" in the title, and card data that cannot be sealed. The
  // file written before stays as it was.
  EXPECT_FALSE(PAYFILEWRITE(path, "bad~title", entries, &error));
  ASSERT_TRUE(fs::remove(PROGRAMPATH("CorvantaAdm.secrets")));
  EXPECT_FALSE(PAYFILEWRITE(path, "T", entries, &error));
  EXPECT_NE(error.find("cannot be sealed"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(path), bytes);

  // Reading damaged text never throws and says so.
  for (const std::string& text : {std::string("no tilde at all"), std::string("T~A"),
                                  bytes.substr(0, bytes.size() / 2), std::string("T~A1~N5~")}) {
    PayFileContents c = PAYFILEPARSE(text);
    EXPECT_TRUE(c.entries.empty() || !c.complete || c.bad > 0) << text;
  }
  EXPECT_EQ(PAYFILEPARSE("no tilde at all").title, "No Billing Title");
}

// ---- Processing -----------------------------------------------------------------------------

TEST_F(PayFileTest, ProcessingChargesRefundsDeclinesAndClosesEachBatchOnce) {
  Merchants();
  // The logo the start-up saves in the program folder.
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("PrintLogo.bmp"), "BM"));
  gw->primary.SetHandler([](const TagValue& r) -> std::optional<GatewayPeer::Answer> {
    if (r.GetValue("CARD") == "4000000000000002") return GatewayPeer::Answer{Act::Decline};
    return std::nullopt;
  });
  const std::string path = WriteFile();
  ASSERT_TRUE(Process(path));

  ASSERT_FALSE(op->shown.empty());
  EXPECT_EQ(op->shown[0].title, "Process Billing File");
  EXPECT_EQ(op->shown[0].text,
            "Ready to Process\r\n\r\nCC Refund USD: $0.00 [0]\r\nCC Refund CDN: $12.34 [1]\r\n"
            "CC Charge USD: $40.10 [1]\r\nCC Charge CDN: $91.60 [2]\r\n\r\n"
            "CC Bill Total: $144.04 [4]\r\n\r\nCannot Process: $5.00 [1]");

  // Requests in pay-type order, each once, with a reference no other entry has.
  const auto requests = gw->primary.Records();
  ASSERT_EQ(requests.size(), 7u);
  std::vector<std::string> seen;
  for (const TagValue& r : requests)
    seen.push_back(r.GetValue("TYPE") + " " + r.GetValue("TERMID") + " " + r.GetValue("AMT"));
  EXPECT_EQ(seen, (std::vector<std::string>{"R C0000003 1234", "S CADTERM1 2500", "S CADTERM1 6660",
                                            "S USDTERM1 4010", "D C0000003 ", "D CADTERM1 ",
                                            "D USDTERM1 "}));
  EXPECT_EQ(requests[0].GetValue("CARD"), kCanCard);
  EXPECT_EQ(requests[0].GetValue("EXP"), "1129");
  EXPECT_EQ(requests[1].GetValue("CARD"), "4111111111111111");
  EXPECT_EQ(requests[1].GetValue("EXP"), "1227");
  EXPECT_EQ(requests[1].GetValue("OPERID"), "987");
  std::set<std::string> refs;
  for (size_t i = 0; i < 4; ++i) {
    const std::string ref = requests[i].GetValue("REF");
    EXPECT_EQ(ref.rfind("BILL", 0), 0u) << ref;
    EXPECT_TRUE(refs.insert(ref).second) << ref;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE RefNum='" + ref + "' AND id=" + ref.substr(4)),
              1);
  }
  EXPECT_TRUE(gw->backup.Requests().empty());

  EXPECT_EQ(States(), (std::map<std::string, std::string>{{"C0000001", "APPROVED"},
                                                              {"C0000002", "APPROVED"},
                                                              {"C0000003", "APPROVED"},
                                                              {"C0000004", "DECLINED"}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE EntryNo=0 AND State='APPROVED'"), 3);

  // The report: "APPROVED" only beside what the gateway approved.
  const std::string report = ReportText();
  EXPECT_TRUE(rec->preview);
  EXPECT_TRUE(rec->ended);
  ASSERT_NE(rec->FindText("CREDIT CARD PAYMENT REPORT"), nullptr);
  const std::vector<PrintItem> texts = rec->Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const PrintItem& i) { return i.text == "APPROVED"; }),
            3);
  const PrintItem* declined = rec->FindText("DECLINED");
  ASSERT_NE(declined, nullptr);
  EXPECT_EQ(declined->fontName, "BoldFont");
  EXPECT_NE(rec->FindText("BAD TYPE - 9"), nullptr);
  EXPECT_NE(rec->FindText("CAD MERCH TOTAL 1 txn"), nullptr);
  EXPECT_NE(rec->FindText("$ 25.00"), nullptr);
  // The overall total near the top of the (only) page, beside the column
  // heads; the logo from the program folder, whatever the working folder is.
  const PrintItem* overall = rec->FindText("OVERALL TOTAL $77.44");
  ASSERT_NE(overall, nullptr);
  EXPECT_EQ(overall->page, rec->pages);
  EXPECT_EQ(overall->row, 31.0);
  EXPECT_EQ(overall->fontName, "BoldFont");
  const auto logo = std::find_if(rec->items.begin(), rec->items.end(), [](const PrintItem& i) {
    return i.kind == PrintItem::Kind::Picture;
  });
  ASSERT_NE(logo, rec->items.end());
  EXPECT_EQ(logo->text, PROGRAMPATH("PrintLogo.bmp"));
  EXPECT_NE(rec->FindText("CADTERM1-SETTLED"), nullptr);
  ExpectNoClearCardsShown();

  // The log beside the file, the working log gone; the errors shown.
  EXPECT_FALSE(fs::exists(PROGRAMPATH("PayFileLog.txt")));
  const std::string log = ReadAll(path + ".log");
  EXPECT_EQ(log.rfind("CREDIT CARD LOG FILE\r\nMONTHLY SUMMARY - November 2026\r\n", 0), 0u);
  // Each request's log form: a charge's reply on the next line after "RECV:",
  // a refund's straight after "SEND|", a batch close's after "RECV:".
  EXPECT_NE(log.find("CHARGE **1111 CDN [CADTERM1] SEND|RECV:\r\n    CODE=0000&TEXT=APPROVED"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("REFUND  CDN [C0000003] SEND|CODE=0000&TEXT=APPROVED"), std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\n SETTLE CADTERM1 SEND|RECV:CODE=0000&TEXT=SETTLED"), std::string::npos)
      << log;
  EXPECT_NE(log.find("File Complete - WITH ERRORS"), std::string::npos);
  ExpectNoClearCards("log", log);
  for (const char* exp : {"1227", "0128", "0329", "1129"})
    EXPECT_EQ(log.find(std::string("EXP=") + exp), std::string::npos) << exp;
  EXPECT_TRUE(op->Saw(log));
  EXPECT_EQ(op->shown.back().title, "Process Payments - Errors during processing");

  // The same file again: nobody approved is charged again and no batch is
  // closed twice; the declined charge, which moved no money, goes again on
  // its row and reference, and (approved now) closes its batch.
  const std::string declinedRef = requests[2].GetValue("REF");
  gw->primary.SetHandler(nullptr);
  op->shown.clear();
  ASSERT_TRUE(Process(path));
  const auto retried = gw->primary.Records();
  ASSERT_EQ(retried.size(), 9u);
  EXPECT_EQ(retried[7].GetValue("TYPE") + " " + retried[7].GetValue("TERMID") + " " +
                retried[7].GetValue("AMT") + " " + retried[7].GetValue("REF"),
            "S CADTERM1 6660 " + declinedRef);
  EXPECT_EQ(retried[8].GetValue("TYPE") + " " + retried[8].GetValue("TERMID"), "D CADTERM1");
  EXPECT_NE(op->shown[0].text.find("Processed before, not sent again: 3 of 5"), std::string::npos)
      << op->shown[0].text;
  EXPECT_EQ(States().at("C0000004"), "APPROVED");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE EntryNo>0"), 4);
  const std::string again = ReportText();
  EXPECT_NE(again.find("APPROVED (BILL"), std::string::npos);
  // A copy of the file under another name is the same file.
  fs::copy_file(path, dir + "CC_copy.pmt");
  ASSERT_TRUE(Process(dir + "CC_copy.pmt"));
  EXPECT_EQ(gw->primary.Requests().size(), 9u);
}

// The gateway's port and time limits are number settings: a row stored in the
// number coding reads as that number, and one the client creates is stored
// in that coding, not as "~1443~".
TEST_F(PayFileTest, GatewayNumberSettingsUseTheNumberCoding) {
  struct Case {
    const char* name;
    const char* varValue;  // as stored; nullptr: no row
    std::function<int(const GatewayConfig&)> read;
    int want;
    const char* stored;  // VarValue afterwards
  };
  const Case cases[] = {
      {"GatewayPort", "12345", [](const GatewayConfig& c) { return c.port; }, 12345, "12345"},
      {"GatewayPort", nullptr, [](const GatewayConfig& c) { return c.port; }, 1443, "1443"},
      {"GatewayReadTimeout", "2.5", [](const GatewayConfig& c) { return c.readMs; }, 2500, "2.5"},
      {"GatewayHandshakeTimeout", nullptr, [](const GatewayConfig& c) { return c.handshakeMs; },
       10000, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.varValue ? c.varValue : "(none)"));
    ASSERT_TRUE(Exec(SQLSUBSTITUTE("DELETE FROM Settings WHERE VarName=%1", c.name)));
    if (c.varValue) {
      ASSERT_TRUE(Exec(SQLSUBSTITUTE(
          "INSERT INTO Settings (VarName, VarValue, LastUpdate) VALUES (%1, %2, %3)", c.name,
          c.varValue, DTNOW())));
    }
    CACHEFLUSH(true);
    EXPECT_EQ(c.read(GATEWAYCONFIG()), c.want);
    EXPECT_EQ(Str(SQLSUBSTITUTE("SELECT VarValue FROM Settings WHERE VarName=%1", c.name)),
              c.stored);
  }
}

TEST_F(PayFileTest, PrimaryUnreachableBeforeWritingGoesToTheBackup) {
  Merchants();
  UseGateway(GatewayPeer::kDeadHost);
  const std::string path = WriteFile();
  ASSERT_TRUE(Process(path));
  EXPECT_TRUE(gw->primary.Requests().empty());
  EXPECT_EQ(Sent(gw->backup, "S").size(), 3u);
  EXPECT_EQ(Sent(gw->backup, "R").size(), 1u);
  EXPECT_EQ(States().at("C0000001"), "APPROVED");
}

TEST_F(PayFileTest, HostThatNeverAnswersLeavesTheEntryToVerifyAndItIsNeverSentAgain) {
  Merchants();
  UseGateway(GatewayPeer::kPrimaryHost, "0.5");
  gw->primary.SetHandler([](const TagValue& r) -> std::optional<GatewayPeer::Answer> {
    if (r.GetValue("CARD") == "5555555555554444") return GatewayPeer::Answer{Act::NeverAnswer};
    if (r.GetValue("CARD") == "4111111111111111")
      return GatewayPeer::Answer{Act::Split, "", 3, 150};  // a split approval still counts
    return std::nullopt;
  });
  const std::string path = WriteFile();
  ASSERT_TRUE(Process(path));
  const auto states = States();
  EXPECT_EQ(states.at("C0000002"), "UNKNOWN");
  EXPECT_EQ(states.at("C0000001"), "APPROVED");
  EXPECT_TRUE(gw->backup.Requests().empty());
  EXPECT_TRUE(op->Saw(
      "1 request(s) went to the gateway without an answer.\r\nThey will not be sent again: verify "
      "them with the gateway.\r\n\r\nC0000002 40.10 " +
      Str("SELECT RefNum FROM CCPayLog WHERE MerchID='C0000002'")));
  EXPECT_NE(rec->FindText("UNKNOWN - verify"), nullptr);
  // No batch close for a terminal whose only entry is unknown.
  for (const TagValue& r : Sent(gw->primary, "D")) EXPECT_NE(r.GetValue("TERMID"), "USDTERM1");

  gw->primary.SetHandler(nullptr);
  ASSERT_TRUE(Process(path));
  int sends = 0;
  for (const TagValue& r : gw->primary.Records())
    if (r.GetValue("CARD") == "5555555555554444") ++sends;
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(States().at("C0000002"), "UNKNOWN");
}

// A reply that carries no result code may hide a charge: the entry is left
// to verify, like one never answered, and a second processing leaves it.
TEST_F(PayFileTest, AReplyWithoutAResultCodeIsNeverTakenForADecline) {
  Merchants();
  const std::string path = WriteFile();
  for (const char* reply : {"TEXT=SYSTEM BUSY", "CODE=&TEXT=TRY LATER"}) {
    SCOPED_TRACE(reply);
    ASSERT_TRUE(Exec("DELETE FROM CCPayLog"));
    gw->primary.SetHandler([reply](const TagValue& r) -> std::optional<GatewayPeer::Answer> {
      if (r.GetValue("CARD") == "5555555555554444") return GatewayPeer::Answer{Act::Reply, reply};
      return std::nullopt;
    });
    auto sends = [&] {
      int n = 0;
      for (const TagValue& r : gw->primary.Records()) n += r.GetValue("CARD") == "5555555555554444";
      return n;
    };
    const int before = sends();
    ASSERT_TRUE(Process(path));
    EXPECT_EQ(States().at("C0000002"), "UNKNOWN");
    EXPECT_EQ(States().at("C0000001"), "APPROVED");
    gw->primary.SetHandler(nullptr);
    ASSERT_TRUE(Process(path));
    EXPECT_EQ(sends() - before, 1);
    EXPECT_EQ(States().at("C0000002"), "UNKNOWN");
  }
}

TEST_F(PayFileTest, KilledProcessingResumesWithoutSendingAnythingTwice) {
  Merchants();
  // The program dies while the gateway is charging the first card.
  KillConnectionWhen([](const TagValue& r) { return r.GetValue("CARD") == "4111111111111111"; });
  const std::string path = WriteFile();
  Process(path);
  EXPECT_EQ(Sent(gw->primary, "S").size(), 1u);  // the card being charged, nothing after it
  EXPECT_EQ(Sent(gw->primary, "R").size(), 1u);
  EXPECT_TRUE(Sent(gw->primary, "D").empty());

  StartAgain();
  ASSERT_TRUE(Process(path));
  EXPECT_NE(op->shown[0].text.find("Sent without an answer, to verify: 1"), std::string::npos)
      << op->shown[0].text;
  const auto states = States();
  EXPECT_EQ(states.at("C0000001"), "UNKNOWN");
  EXPECT_EQ(states.at("C0000003"), "APPROVED");
  EXPECT_EQ(states.at("C0000002"), "APPROVED");
  EXPECT_EQ(states.at("C0000004"), "APPROVED");
  std::map<std::string, int> perCard;
  for (const TagValue& r : gw->primary.Records())
    if (r.GetValue("TYPE") != "D") ++perCard[r.GetValue("CARD")];
  EXPECT_EQ(perCard, (std::map<std::string, int>{{"4111111111111111", 1},
                                                 {"5555555555554444", 1},
                                                 {"4000000000000002", 1},
                                                 {kCanCard, 1}}));
  // References never repeat across the two runs of the program.
  std::set<std::string> refs;
  for (const TagValue& r : gw->primary.Records()) {
    if (r.GetValue("TYPE") != "D") {
      EXPECT_TRUE(refs.insert(r.GetValue("REF")).second) << r.GetValue("REF");
    }
  }
  std::set<std::string> closed;
  for (const TagValue& r : Sent(gw->primary, "D")) EXPECT_TRUE(closed.insert(r.GetValue("TERMID")).second);
  EXPECT_EQ(closed, (std::set<std::string>{"C0000003", "CADTERM1", "USDTERM1"}));
}

TEST_F(PayFileTest, LongReportContinuesOnNewPagesAndClosesTheBatchOnce) {
  Merchants();
  // Sixty charges of one merchant (sixty amounts, so sixty entries), its card
  // given in clear: the writer seals it.
  std::vector<PayFileEntry> entries;
  for (int i = 0; i < 60; ++i)
    entries.push_back(PayFileEntry{"C0000001", 5, Decimal::FromParts(100 + i, 2), "", "1227",
                                   "4111111111111111"});
  const std::string path = dir + "CC_0060.pmt";
  std::string error;
  ASSERT_TRUE(PAYFILEWRITE(path, "Sixty", entries, &error)) << error;
  ExpectNoClearCards("file", ReadAll(path));
  ASSERT_TRUE(Process(path));
  EXPECT_EQ(Sent(gw->primary, "S").size(), 60u);
  ASSERT_EQ(Sent(gw->primary, "D").size(), 1u);
  EXPECT_GE(rec->pages, 2);
  const PrintItem* more = rec->FindText("continued next page ..", 1);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->align, PrintAlign::Right);
  const PrintItem* head = rec->FindText("CREDIT CARD PAYMENT REPORT", 2);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->fontName, "ItalFont");
  EXPECT_NE(rec->FindText("CAD MERCH TOTAL 60 txn"), nullptr);
  // On a later page the overall total stands near its top, left of the head.
  const PrintItem* overall = rec->FindText("OVERALL TOTAL $77.70");
  ASSERT_NE(overall, nullptr);
  const PrintItem* typeTotal = rec->FindText("CAD MERCH TOTAL 60 txn");
  ASSERT_NE(typeTotal, nullptr);
  EXPECT_GE(overall->page, 2);
  EXPECT_EQ(overall->page, typeTotal->page);
  EXPECT_LT(overall->row, 20.0);
  const std::string log = ReadAll(path + ".log");
  ASSERT_GE(log.size(), 13u);
  EXPECT_EQ(log.substr(log.size() - 13), "File Complete");
  for (const PrintItem& i : rec->Texts()) EXPECT_LE(i.row, 271.0) << i.text;
}

// The report's merchant names are read together before the first request,
// not one merchant at a time between the requests: a rename made elsewhere
// while the file is processed shows on no line of it.
TEST_F(PayFileTest, MerchantNamesAreReadOnceBeforeTheRequests) {
  Merchants();
  const std::string path = WriteFile();
  killer = Workstation2();
  ASSERT_FALSE(killer->NetErr());
  bool renamed = false;
  gw->primary.SetHandler([this, &renamed](const TagValue&) -> std::optional<GatewayPeer::Answer> {
    if (!renamed) renamed = killer->Execute("UPDATE merchant SET Name=CONCAT('Renamed ', MerchID)");
    return std::nullopt;
  });
  ASSERT_TRUE(Process(path));
  ASSERT_TRUE(renamed);
  for (const Card& c : kCards) {
    if (c.payType < 3 || c.payType > 6) continue;
    EXPECT_NE(rec->FindText(c.name), nullptr) << c.merch;
    EXPECT_EQ(rec->FindText(std::string("Renamed ") + c.merch), nullptr) << c.merch;
  }
}

TEST_F(PayFileTest, SecondWorkstationIsRefusedWhileAFileIsProcessed) {
  Merchants();
  auto ws2 = Workstation2();
  auto held = ws2->Query("SELECT GET_LOCK('corvanta.ccpayfile." + OSERVER->cDBName() + "', 0)");
  const std::string path = WriteFile();
  EXPECT_FALSE(PROCESSPAYFILEPATH(path));
  EXPECT_TRUE(op->Saw("The payment file processing is running on another workstation.\r\nTry again "
                      "when it has finished."));
  EXPECT_TRUE(gw->primary.Requests().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog"), 0);
}

TEST_F(PayFileTest, MenuEntryAsksForTheFileAndWarnsOfAnUnfinishedLog) {
  Merchants();
  const std::string path = WriteFile();
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("PayFileLog.txt"), "CREDIT CARD LOG FILE\r\nold run"));
  op->Answer("ok");    // delete the existing log and continue
  op->Answer(path);    // the file dialog
  op->Answer("no");    // not ready after all
  ASSERT_TRUE(MENUISREGISTERED("PROCESSPAYFILE"));
  PROCESSPAYFILE();
  EXPECT_TRUE(op->Saw("There is an existing payment log file\r\nPlease review before continuing"));
  EXPECT_TRUE(op->Saw("CREDIT CARD LOG FILE\r\nold run"));
  EXPECT_TRUE(op->Saw("Delete the existing log file and continue ?"));
  EXPECT_FALSE(fs::exists(PROGRAMPATH("PayFileLog.txt")));
  EXPECT_TRUE(gw->primary.Requests().empty());

  // An empty file is refused with its path.
  const std::string empty = dir + "CC_0002.pmt";
  std::string error;
  ASSERT_TRUE(PAYFILEWRITE(empty, "Nothing", {}, &error));
  EXPECT_FALSE(PROCESSPAYFILEPATH(empty));
  EXPECT_TRUE(op->Saw("No payment records in file\r\n" + empty));
}

// ---- Known by what moves the money ----------------------------------------------------------

// Copies a text editor, an ASCII transfer, a retyped title or the writer run
// again would make of a processed file: none of them charges anybody again,
// and the confirmation names the entries processed before.
TEST_F(PayFileTest, AlteredCopiesOfAProcessedFileChargeNobody) {
  Merchants();
  const std::string path = WriteFile();
  ASSERT_TRUE(Process(path));
  ASSERT_EQ(gw->primary.Requests().size(), 7u);
  const std::string bytes = ReadAll(path);
  const std::string array = bytes.substr(bytes.find('~'));

  std::vector<std::pair<std::string, std::string>> copies = {
      {dir + "CC_0042 (2).pmt", bytes + "\r\n"},
      {dir + "edited.pmt", "Monthly Summary - Nov 2026" + array},
      {dir + "CC_0042.PMT", bytes + "\n\n"},
  };
  for (const auto& [name, text] : copies) ASSERT_TRUE(MEMOWRIT(name, text)) << name;
  // The writer again: every card field sealed anew, so no byte is the same.
  std::vector<PayFileEntry> again;
  PayFileContents pf;
  ASSERT_TRUE(PAYFILEREAD(path, &pf));
  for (auto it = pf.entries.rbegin(); it != pf.entries.rend(); ++it) again.push_back(*it);
  std::string error;
  ASSERT_TRUE(PAYFILEWRITE(dir + "CC_0043.pmt", "Retyped", again, &error)) << error;
  copies.push_back({dir + "CC_0043.pmt", ""});

  for (const auto& [name, text] : copies) {
    SCOPED_TRACE(name);
    op->shown.clear();
    ASSERT_TRUE(Process(name));
    EXPECT_EQ(gw->primary.Requests().size(), 7u);
    ASSERT_FALSE(op->shown.empty());
    const std::string& ask = op->shown[0].text;
    EXPECT_NE(ask.find("Processed before, not sent again: 4 of 5"), std::string::npos) << ask;
    for (const char* line : {"C0000001 25.00 APPROVED", "C0000002 40.10 APPROVED",
                             "C0000003 12.34 APPROVED", "C0000004 66.60 APPROVED"})
      EXPECT_NE(ask.find(line), std::string::npos) << line << " in " << ask;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE EntryNo>0"), 4);
}

// The collection records say which billing period an entry collects: the
// same merchant and amount in the next month's file is charged; a copy that
// could be either month is refused rather than guessed.
TEST_F(PayFileTest, EachPeriodIsChargedOnceAndAnAmbiguousCopyIsRefused) {
  Merchants();
  MerchantCls m("C0000001", true);
  const std::vector<PayFileEntry> one = {
      {"C0000001", 5, D("25.00"), "", m.BankTransit(), m.BankAcct()}};
  std::string error;
  ASSERT_TRUE(PAYFILEWRITE(dir + "CC_0041.pmt", "MONTHLY SUMMARY - October 2026", one, &error));
  ASSERT_TRUE(PAYFILEWRITE(dir + "CC_0042.pmt", "MONTHLY SUMMARY - November 2026", one, &error));
  ASSERT_TRUE(Exec(SQLSUBSTITUTE(
      "INSERT INTO BillCollect (MerchID, Period, Amount, PayType, FileNum, FileName, Entry) VALUES "
      "('C0000001','20261001',25.00,5,'0041',%1,'C0000001'),"
      "('C0000001','20261101',25.00,5,'0042',%2,'C0000001')",
      dir + "CC_0041.pmt", dir + "CC_0042.pmt")));

  ASSERT_TRUE(Process(dir + "CC_0041.pmt"));
  ASSERT_TRUE(Process(dir + "CC_0042.pmt"));
  EXPECT_EQ(Sent(gw->primary, "S").size(), 2u);
  EXPECT_EQ(Str("SELECT GROUP_CONCAT(Period ORDER BY Period) FROM CCPayLog WHERE EntryNo>0"),
            "20261001,20261101");
  ASSERT_TRUE(Process(dir + "CC_0041.pmt"));
  ASSERT_TRUE(Process(dir + "CC_0042.pmt"));
  EXPECT_EQ(Sent(gw->primary, "S").size(), 2u);

  // Renamed, it could collect either month.
  fs::copy_file(dir + "CC_0041.pmt", dir + "copy.pmt");
  op->shown.clear();
  ASSERT_TRUE(Process(dir + "copy.pmt"));
  EXPECT_EQ(Sent(gw->primary, "S").size(), 2u);
  EXPECT_NE(op->shown[0].text.find("C0000001 25.00 PERIOD UNKNOWN"), std::string::npos)
      << op->shown[0].text;
  EXPECT_NE(rec->FindText("PERIOD UNKNOWN - not sent"), nullptr);
}

// A batch close that went out and got no answer may have settled the batch:
// it is never sent again, by a second processing or by a copy, and is listed
// with the other requests to verify.
TEST_F(PayFileTest, AnUnansweredBatchCloseIsNeverSentAgain) {
  Merchants();
  UseGateway(GatewayPeer::kPrimaryHost, "0.5");
  gw->primary.SetHandler([](const TagValue& r) -> std::optional<GatewayPeer::Answer> {
    if (r.GetValue("TYPE") == "D" && r.GetValue("TERMID") == "CADTERM1")
      return GatewayPeer::Answer{Act::NeverAnswer};
    return std::nullopt;
  });
  const std::string path = WriteFile();
  ASSERT_TRUE(Process(path));
  EXPECT_EQ(Sent(gw->primary, "D").size(), 3u);
  const std::string box =
      "1 request(s) went to the gateway without an answer.\r\nThey will not be sent again: verify "
      "them with the gateway.\r\n\r\nBatch close CADTERM1";
  EXPECT_TRUE(op->Saw(box));

  gw->primary.SetHandler(nullptr);
  fs::copy_file(path, dir + "CC_again.pmt");
  for (const std::string& p : {path, dir + "CC_again.pmt"}) {
    SCOPED_TRACE(p);
    op->shown.clear();
    ASSERT_TRUE(Process(p));
    EXPECT_EQ(Sent(gw->primary, "D").size(), 3u);
    EXPECT_TRUE(op->Saw(box));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE EntryNo=0"), 3);
  EXPECT_EQ(Str("SELECT State FROM CCPayLog WHERE EntryNo=0 AND SettleTerm='CADTERM1'"), "UNKNOWN");
}

// The program dies while the gateway closes a batch: that close is never
// sent again, the batches not yet closed are closed by the next processing.
TEST_F(PayFileTest, KilledDuringTheClosesSendsNoCloseTwice) {
  Merchants();
  KillConnectionWhen([](const TagValue& r) {
    return r.GetValue("TYPE") == "D" && r.GetValue("TERMID") == "CADTERM1";
  });
  const std::string path = WriteFile();
  Process(path);
  std::vector<std::string> closed;
  for (const TagValue& r : Sent(gw->primary, "D")) closed.push_back(r.GetValue("TERMID"));
  EXPECT_EQ(closed, (std::vector<std::string>{"C0000003", "CADTERM1"}));

  StartAgain();
  ASSERT_TRUE(Process(path));
  closed.clear();
  for (const TagValue& r : Sent(gw->primary, "D")) closed.push_back(r.GetValue("TERMID"));
  EXPECT_EQ(closed, (std::vector<std::string>{"C0000003", "CADTERM1", "USDTERM1"}));
  EXPECT_TRUE(op->Saw(
      "1 request(s) went to the gateway without an answer.\r\nThey will not be sent again: verify "
      "them with the gateway.\r\n\r\nBatch close CADTERM1"));
  EXPECT_EQ(Sent(gw->primary, "S").size(), 3u);
}

// Amounts that are no payment: refused by the writer with the merchant
// named, and by the processor, which sends nothing for them.
TEST_F(PayFileTest, NegativeZeroAndSubCentAmountsAreRefusedByName) {
  Merchants();
  MerchantCls m("C0000001", true);
  const char* const odd[] = {"-5.00", "0.00", "0.001", "-0.01", "100000000.00"};
  for (const char* amount : odd) {
    SCOPED_TRACE(amount);
    std::string error;
    EXPECT_FALSE(PAYFILEWRITE(dir + "CC_0050.pmt", "Odd",
                              {{"C0000002", 6, D("40.10"), "", "0128", "5555555555554444"},
                               {"C0000001", 5, D(amount), "", m.BankTransit(), m.BankAcct()}},
                              &error));
    EXPECT_NE(error.find("C0000001"), std::string::npos) << error;
    EXPECT_NE(error.find(amount), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir + "CC_0050.pmt"));
  }

  // A file that holds them anyway (written by another program, or edited).
  Array list;
  auto entry = [&](const char* merch, int type, const char* amount) {
    MerchantCls mc(merch, true);
    list.push_back(Value(Array{Value(merch), Value(type), Value(D(amount)), Value(""),
                               Value(mc.BankTransit()), Value(mc.BankAcct())}));
  };
  for (const char* amount : odd) entry("C0000001", 5, amount);
  entry("C0000003", 3, "-12.34");
  entry("C0000002", 6, "40.10");
  const std::string path = dir + "CC_0051.pmt";
  fs::create_directories(dir);
  ASSERT_TRUE(MEMOWRIT(path, "Odd amounts" + ARRTOSTR(list)));
  ASSERT_TRUE(Process(path)) << testing::PrintToString(op->Texts());
  std::vector<std::string> sent;
  for (const TagValue& r : gw->primary.Records())
    if (r.GetValue("TYPE") != "D") sent.push_back(r.GetValue("TERMID") + " " + r.GetValue("AMT"));
  EXPECT_EQ(sent, std::vector<std::string>{"USDTERM1 4010"});
  for (const char* amount : odd)
    EXPECT_NE(rec->FindText(std::string("BAD AMOUNT - ") + amount), nullptr) << amount;
  EXPECT_NE(rec->FindText("BAD AMOUNT - -12.34"), nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE EntryNo>0"), 1);
  EXPECT_NE(op->shown[0].text.find("C0000001 0.001 BAD AMOUNT"), std::string::npos)
      << op->shown[0].text;
  EXPECT_EQ(op->shown.back().title, "Process Payments - Errors during processing");
}

// The program killed while the card file is being written leaves no work
// file of sealed card data beside the payment files.
TEST_F(PayFileTest, KillWhileTheCardFileIsWrittenLeavesNoWorkFile) {
  Merchants();
  MerchantCls m("C0000001", true);
  fs::create_directories(dir);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PAYFILESETWRITEHOOK([] { ::raise(SIGKILL); });
    std::string error;
    PAYFILEWRITE(dir + "CC_0060.pmt", "Killed",
                 {{"C0000001", 5, D("25.00"), "", m.BankTransit(), m.BankAcct()}}, &error);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A payment log of an older version, which knew a payment by its file's
// bytes and place: after the database check a copy of that file sends only
// what never reached the gateway, and no close that went out goes again.
TEST_F(PayFileTest, OlderPaymentLogKeepsWhatItSentAfterTheCheck) {
  Merchants();
  const std::string path = WriteFile();
  ASSERT_TRUE(Exec("DROP TABLE CCPayLog"));
  ASSERT_TRUE(Exec(
      "CREATE TABLE CCPayLog (`id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT, `FileKey` CHAR(64) "
      "NOT NULL, `FileName` VARCHAR(255) DEFAULT '', `EntryNo` INT NOT NULL DEFAULT 0, "
      "`SettleTerm` VARCHAR(16) NOT NULL DEFAULT '', `MerchID` VARCHAR(8) DEFAULT '', `PayType` "
      "INT DEFAULT 0, `Amount` DECIMAL(10,2) DEFAULT 0.00, `TermID` VARCHAR(16) DEFAULT '', "
      "`State` VARCHAR(10) DEFAULT '', `RefNum` VARCHAR(20) DEFAULT '', `AuthNum` VARCHAR(20) "
      "DEFAULT '', `Reply` VARCHAR(255) DEFAULT '', `UserID` VARCHAR(20) DEFAULT '', `DateTime` "
      "DATETIME, PRIMARY KEY (`id`), UNIQUE KEY `Entry` (`FileKey`, `EntryNo`, `SettleTerm`)) "
      "ENGINE=InnoDB"));
  // What the older version recorded: the file processed, then a copy of it
  // processed again (its refund sent twice), one close unanswered.
  const std::string a(64, 'a'), b(64, 'b');
  ASSERT_TRUE(Exec(SQLSUBSTITUTE(
      "INSERT INTO CCPayLog (FileKey, FileName, EntryNo, SettleTerm, MerchID, PayType, Amount, "
      "TermID, State, RefNum) VALUES "
      "(%1,'CC_0042.pmt',1,'','C0000001',5,25.00,'CADTERM1','APPROVED','BILL1'),"
      "(%1,'CC_0042.pmt',2,'','C0000002',6,40.10,'USDTERM1','UNKNOWN','BILL2'),"
      "(%1,'CC_0042.pmt',3,'','C0000003',3,12.34,'C0000003','APPROVED','BILL3'),"
      "(%1,'CC_0042.pmt',4,'','C0000004',5,66.60,'CADTERM1','FAILED','BILL4'),"
      "(%1,'CC_0042.pmt',0,'CADTERM1','','0',0,'CADTERM1','SENT',''),"
      "(%1,'CC_0042.pmt',0,'C0000003','','0',0,'C0000003','APPROVED',''),"
      "(%2,'copy.pmt',3,'','C0000003',3,12.34,'C0000003','APPROVED','BILL7'),"
      "(%2,'copy.pmt',0,'C0000003','','0',0,'C0000003','APPROVED','')",
      a, b)));
  ASSERT_TRUE(Exec(SQLSUBSTITUTE(
      "INSERT INTO BillCollect (MerchID, Period, Amount, PayType, FileNum, FileName, Entry) VALUES "
      "('C0000001','20261101',25.00,5,'0042',%1,'C0000001')",
      path)));

  PAYFILEUPGRADE();
  EXPECT_TRUE(DBHASINDEX("CCPayLog", "EntryKey"));
  EXPECT_EQ(Str("SELECT EntryKey FROM CCPayLog WHERE RefNum='BILL1'"), "C0000001|20261101|5|25.00");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CCPayLog WHERE EntryKey='C0000003||3|12.34'"), 1);
  PAYFILEUPGRADE();  // done once

  MEMOWRIT(dir + "CC_0042 copy.pmt", ReadAll(path) + "\r\n");
  ASSERT_TRUE(Process(dir + "CC_0042 copy.pmt"));
  std::vector<std::string> sent;
  for (const TagValue& r : gw->primary.Records())
    sent.push_back(r.GetValue("TYPE") + " " + r.GetValue("TERMID") + " " + r.GetValue("AMT"));
  // Only the charge that reached nobody, and the close of its batch.
  EXPECT_EQ(sent, (std::vector<std::string>{"S CADTERM1 6660", "D CADTERM1 "}));
  EXPECT_TRUE(op->Saw(
      "2 request(s) went to the gateway without an answer.\r\nThey will not be sent again: verify "
      "them with the gateway.\r\n\r\nC0000002 40.10 BILL2\r\nBatch close CADTERM1"))
      << testing::PrintToString(op->Texts());
}

TEST(PayFileNames, TypeNamesAndTotals) {
  struct Case {
    int type;
    const char* name;
    const char* total;
  };
  for (const Case& c : {Case{3, "REFUND TO CANADIAN CARD", "CDN CARD REFUND TOTAL"},
                        Case{4, "REFUND TO AMERICAN CARD", "US CARD REFUND TOTAL"},
                        Case{5, "CHARGE USING CAD MID", "CAD MERCH TOTAL"},
                        Case{6, "CHARGE USING USD MID", "USD MERCH TOTAL"},
                        Case{9, "INVALID TYPE - 9", "INVALID TYPE - 9"}}) {
    EXPECT_EQ(PFTYPENAME(c.type), c.name);
    EXPECT_EQ(PFTYPETOTAL(c.type), c.total);
  }
}

}  // namespace

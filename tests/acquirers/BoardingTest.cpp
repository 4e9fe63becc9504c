// The boarding web service against a local HTTPS peer with a test CA: the
// application's body, its start, the status polling, the terminal IDs written
// into the merchant, every error path, and two workstations polling at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "acquirers/Papi.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "merchants/MerchantCls.h"
#include "platform/HttpDownload.h"
#include "shell/BackgroundTasks.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"
#include "support/BoardingPeer.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;
using OJ = nlohmann::ordered_json;

namespace {

constexpr const char* kUser = "papiuser";
constexpr const char* kPass = "Pa55:w\"rd";
constexpr const char* kTemplate = R"({
  "uniqueId": "<<APPID>>",
  "merchant": {"dba": "<<DBANAME>>", "legal": "<<ORGNAME>>", "mcc": "<<MCC>>"},
  "owner": {"first": "<<FIRSTNAME>>", "last": "<<LASTNAME>>", "dob": <<AUTHDOB>>},
  "address": {"line1": "<<ORGADDRESSLINE1>>", "city": "<<ORGCITY>>",
              "province": "<<ORGPROVINCE>>", "postal": "<<ORGPOSTALCODE>>"},
  "bn": "<<BUSINESSNUMBER>>", "category": "<<MCC>>"
})";

// ---- The body, without a database --------------------------------------------------

TEST(PapiBody, TagsAreDistinctInOrderAndAnOpenTagEndsTheScan) {
  EXPECT_EQ(PAPIGETTAGS("<<A>> x <<MCC>> <<a>> <<MCC>> <<B"),
            (std::vector<std::string>{"<<A>>", "<<MCC>>", "<<a>>"}));
  EXPECT_EQ(PAPIGETTAGS("no tags << here"), std::vector<std::string>{});
  EXPECT_EQ(PAPITAGNAME("<< authDob >>"), "AUTHDOB");
}

TEST(PapiBody, DatesOfBirthAreReadWithFourDigitYears) {
  const Date today = Date::FromYMD(2026, 12, 14);
  struct Case {
    const char* typed;
    const char* expect;  // YYYY-MM-DD, "" for refused
  } cases[] = {
      {"1970-05-03", "1970-05-03"}, {"19700503", "1970-05-03"}, {"05/03/1970", "1970-05-03"},
      // Two-digit years: a birth date never lies ahead of today.
      {"05/03/70", "1970-05-03"},   {"05/03/79", "1979-05-03"}, {"12/15/26", "1926-12-15"},
      {"12/14/25", "2025-12-14"},   {"02/30/1970", ""},         {"1970-13-01", ""},
      {"", ""},                     {"May 3 1970", ""},         {"5/3/970", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(PAPIREADDOB(c.typed, today).Sql(), c.expect);
  }
  EXPECT_EQ(PAPIDATEOBJECT(Date::FromYMD(1970, 5, 3)),
            R"({ "year":"1970","month":"MAY","day":"03" })");
  for (int i = 0; i < 50; ++i) {
    Date d = PAPIREADDOB(PAPIRANDOMDOB(today), today);
    ASSERT_FALSE(d.IsEmpty());
    EXPECT_GE(today - d, 10950);
    EXPECT_LE(today - d, 21900);
  }
}

TEST(PapiBody, ValuesAreEscapedInsideTheirStringsAndEveryPlaceIsFilled) {
  const Date today = Date::FromYMD(2026, 12, 14);
  std::vector<std::pair<std::string, std::string>> values = {
      {"<<DBANAME>>", "Joe's \"Best\" \\ Pizza <<AUTHDOB>>\r\n\",\"admin\":\"true"},
      {"<<ORGNAME>>", "Joe Inc"},
      {"<<MCC>>", "5812"},
      {"<<FIRSTNAME>>", "Jo"},
      {"<<LASTNAME>>", "Smith"},
      {"<<AUTHDOB>>", "1970-05-03"},
      {"<<ORGADDRESSLINE1>>", "1 Main"},
      {"<<ORGCITY>>", "Ottawa"},
      {"<<ORGPROVINCE>>", "ON"},
      {"<<ORGPOSTALCODE>>", "K1A 0B1"},
      {"<<BUSINESSNUMBER>>", "123456789"},
  };
  std::string why;
  std::string body = PAPIBUILDREQUEST(kTemplate, values, "QMTPYM000000120261214093000", today, &why);
  ASSERT_FALSE(body.empty()) << why;
  OJ j = OJ::parse(body);
  // One member, not two; a tag inside a value is not filled.
  EXPECT_EQ(j["merchant"]["dba"], values[0].second);
  EXPECT_FALSE(j["merchant"].contains("admin"));
  EXPECT_EQ(j["merchant"]["mcc"], "5812");
  EXPECT_EQ(j["category"], "5812");
  EXPECT_EQ(j["uniqueId"], "QMTPYM000000120261214093000");
  EXPECT_EQ(j["owner"]["dob"], OJ::parse(R"({"year":"1970","month":"MAY","day":"03"})"));

  values[5].second = "31/31/70";
  EXPECT_EQ(PAPIBUILDREQUEST(kTemplate, values, "Q", today, &why), "");
  EXPECT_EQ(why, "<<AUTHDOB>> is not a date: 31/31/70");
  values[5].second = "1970-05-03";
  values.pop_back();
  EXPECT_EQ(PAPIBUILDREQUEST(kTemplate, values, "Q", today, &why), "");
  EXPECT_EQ(why, "<<BUSINESSNUMBER>> has no value");
  EXPECT_EQ(PAPIBUILDREQUEST("{\"a\": <<X>>", {{"<<X>>", "1"}}, "Q", today, &why), "");
  EXPECT_EQ(why, "The filled template is not a JSON document");
}

TEST(PapiBody, RepliesAreReadAsJsonObjectsWithAZeroResponseId) {
  EXPECT_FALSE(PAPIREADJSON(""));
  EXPECT_FALSE(PAPIREADJSON("[1,2]"));
  EXPECT_FALSE(PAPIREADJSON("<html>"));
  EXPECT_FALSE(PAPIREADJSON("{\"a\":1"));
  struct Case {
    const char* body;
    int ok;  // 1 ok, 0 refused, -1 missing
  } cases[] = {{R"({"responseId":0})", 1},   {R"({"responseId":"0"})", 1},
               {R"({"responseId":" 0 "})", 1}, {R"({"responseId":0.0})", 1},
               {R"({"responseId":7})", 0},   {R"({"responseId":"x"})", 0},
               {R"({"responseId":null})", 0}, {R"({"other":0})", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::optional<bool> ok = PAPIRESPONSEOK(*PAPIREADJSON(c.body));
    EXPECT_EQ(ok ? int(*ok) : -1, c.ok);
  }
}

// ---- Against the peer --------------------------------------------------------------

class BoardingTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    CUSER = "OPS";
    savedHttp = HTTPDEFAULTOPTIONS();
    HttpOptions o = savedHttp;
    o.caFile = peer.CaFile();
    HTTPSETDEFAULTOPTIONS(o);
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, 'a') + "\n"));
    db->Exec("INSERT INTO rizuziz.Acquirer (id,Name) VALUES (7,'Elavon')");
    db->Exec("INSERT INTO rizuziz.Processor (id,Name) VALUES (12,'Elavon')");
    ACQPROCLEAR();
    db->Exec(
        "INSERT INTO merchant (MerchID,Name,Status,Contact,Adrs1,Adrs2,Adrs3,HstProv,VisaMerch,"
        "VisaAqu,McrdMerch,McrdAqu,Cargo) VALUES ('M0000001','Joe''s \"Best\" Pizza','N',"
        "'Joe Smith','1 Main St','Ottawa, ON','K1A 0B1',5,'8000000001',3,'9000000001',4,"
        "'AuthName=Josephine Anne Smith&LegalName=Joseph Pizza Holdings Incorporated Canada')");
    SETTSAVE("Elavon PAPI URL", Value(peer.Url() + "/"));
    SETTSAVE("Elavon PAPI UserID", Value(kUser));
    ASSERT_TRUE(PAPISETPASSWORD(kPass));
    SETTSAVE("Elavon PAPI Client ID", Value("CLIENT9"));
    SETTSAVE("Elavon PAPI Sales Rep", Value("REP42"));
    SETTSAVE("Elavon PAPI Timeout", Value(5));
    PAPISAVETEMPLATELIST({"Sports Club"});
    PAPISAVETEMPLATE("Sports Club", kTemplate);
    PAPIRESETAUTOCHECK();
    MAINSETTIDRELOAD([this](const std::string& id) { reloaded.push_back(id); });
  }
  void TearDown() override {
    MAINSETTIDRELOAD(nullptr);
    HTTPSETDEFAULTOPTIONS(savedHttp);
    MERCHCACHECLEAR();
    DbFixture::TearDown();
  }

  // A row as the start leaves it, `age` seconds old.
  Decimal AddRow(const std::string& status, const std::string& boardingId, int age = 60,
                 const std::string& mid = "") {
    ToDoTaskFor(boardingId);
    std::string cargo = "RequestID=QMTPYM000000120261214090000&Note_id=" + STRT(lastTask);
    if (!mid.empty()) cargo += "&ElavonMID=" + mid;
    EXPECT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO elavonpapi (MerchID,`DateTime`,Status,BoardingID,Cargo) "
        "VALUES ('M0000001',%1,%2,%3,%4)",
        DTTOSQL(DTADDDAYS(DTNOW(), Decimal(-age) / Decimal(86400))), status, boardingId, cargo)));
    return SQLLASTAUTOINC();
  }
  void ToDoTaskFor(const std::string& boardingId) {
    db->Exec("INSERT INTO Notes (`DateTime`,Type,Priority,MerchID,User,Description,Cargo) "
             "VALUES (NOW(),'TASK',0,'M0000001','OPS','PAPI Started - " +
             boardingId + "','')");
    lastTask = SQLGETVALUE("SELECT MAX(id) FROM Notes").Number();
  }
  PapiRow Row(const Decimal& id) { return *PAPIREADROW(id); }
  std::string TaskDescription(const PapiRow& r) {
    return SQLGETVALUE("SELECT Description FROM Notes WHERE id=%1", Value(""),
                       r.cargo.Get("Note_id"))
        .Text();
  }
  std::vector<std::string> Comments(const PapiRow& r) {
    std::vector<std::string> out;
    for (const Value& v : SQLGETLIST("SELECT CONCAT(User, ': ', Content) FROM NoteItems "
                                     "WHERE id_Note=%1 ORDER BY id",
                                     r.cargo.Get("Note_id")))
      out.push_back(v.Text());
    return out;
  }
  int Count(const std::string& sql) { return static_cast<int>(SQLGETVALUE(sql).Number().ToInt64()); }
  std::string Merch(const std::string& col) {
    return SQLGETVALUE("SELECT " + col + " FROM merchant WHERE MerchID='M0000001'").Text();
  }
  // Every tag's value, given to the start instead of asked.
  static std::vector<std::pair<std::string, std::string>> Given() {
    return {{"<<DBANAME>>", "Joe"},       {"<<ORGNAME>>", "Joe Inc"}, {"<<MCC>>", "5812"},
            {"<<FIRSTNAME>>", "J"},       {"<<LASTNAME>>", "S"},      {"<<AUTHDOB>>", "1970-05-03"},
            {"<<ORGADDRESSLINE1>>", "1"}, {"<<ORGCITY>>", "O"},       {"<<ORGPROVINCE>>", "ON"},
            {"<<ORGPOSTALCODE>>", "K"},   {"<<BUSINESSNUMBER>>", "123456789"}};
  }
  // The values window as the operator fills it, MCC typed after "Other MCC".
  static std::string Form(const std::string& postal) {
    return "1|Joe's \"Best\" Pizza|Joseph Pizza Holdings Inc|Other MCC|Josephine|Smith|"
           "05/03/70|1 Main St|Ottawa|ON|" + postal + "|123456789";
  }

  BoardingPeer peer{kUser, kPass};
  HttpOptions savedHttp;
  Decimal lastTask;
  std::vector<std::string> reloaded;
};

TEST_F(BoardingTest, TheMerchantGivesTheValuesAndMissingOnesAreInventedOrOffered) {
  MerchantRef m = MERCHANT("M0000001");
  ASSERT_TRUE(m);
  std::vector<PapiInput> in = PAPIBUILDINPUTS(PAPIGETTAGS(kTemplate), m.get(), "QMTPYX");
  auto of = [&](const std::string& tag) {
    for (const PapiInput& i : in)
      if (i.tag == tag) return i;
    ADD_FAILURE() << tag;
    return PapiInput{};
  };
  EXPECT_EQ(of("<<APPID>>").choices, std::vector<std::string>{"QMTPYX"});
  EXPECT_EQ(of("<<FIRSTNAME>>").text, "Josephine");
  EXPECT_EQ(of("<<LASTNAME>>").text, "Smith");
  EXPECT_EQ(of("<<ORGNAME>>").text, "Joseph Pizza Holdings Inc");  // 25 characters
  EXPECT_EQ(of("<<DBANAME>>").text, "Joe's \"Best\" Pizza");
  EXPECT_EQ(of("<<ORGCITY>>").text, "Ottawa");
  EXPECT_EQ(of("<<ORGPROVINCE>>").text, "ON");
  const PapiInput mcc = of("<<MCC>>");
  ASSERT_TRUE(mcc.IsChoice());
  EXPECT_EQ(mcc.choices.back(), "Other MCC");
  EXPECT_EQ(PAPIINPUTVALUE(mcc), "8398");
  const PapiInput bn = of("<<BUSINESSNUMBER>>");
  EXPECT_EQ(bn.text, "834200000");  // "8" + milliseconds of 09:30:00
  EXPECT_EQ(bn.width, 9);
  EXPECT_FALSE(PAPIREADDOB(of("<<AUTHDOB>>").text, Date::FromYMD(2026, 12, 14)).IsEmpty());
}

TEST_F(BoardingTest, AMerchantIsBoardedEndToEnd) {
  peer.OnStatus("B1001", {BoardingPeer::InProgress(), BoardingPeer::Complete("4455667788")});
  peer.OnTids("4455667788", {BoardingPeer::Tids({"VAR11223344", "VAR11223345"})});

  // The first values lack the postal code; the second are refused at the
  // summary; the third are used.
  op->Answer("Sports Club");  // the template
  for (const char* a : {"", "5812", "K1A 0B1", "5812", "no", "K1A 0B1", "5812", "yes"})
    op->Answer(a);
  for (int at : {1, 3, 6}) op->answers[at] = Form(op->answers[at]);
  ASSERT_TRUE(PAPISTARTAPP("M0000001"));
  EXPECT_TRUE(op->Saw("All tags must have a substitution value.<<ORGPOSTALCODE>> is empty"));
  EXPECT_TRUE(op->Saw("PAPI Application has been accepted\r\nBoardingID: B1001"));

  // The request: basic authentication, JSON, the values in place.
  ASSERT_EQ(peer.Calls("/v4/board"), 1);
  HttpsTestServer::Request board = peer.Requests("/v4/board")[0];
  EXPECT_EQ(board.Header("Content-Type"), "application/json");
  OJ sent = peer.Bodies("/v4/board")[0];
  EXPECT_EQ(sent["merchant"]["dba"], "Joe's \"Best\" Pizza");
  EXPECT_EQ(sent["merchant"]["mcc"], "5812");
  EXPECT_EQ(sent["owner"]["dob"]["year"], "1970");
  EXPECT_EQ(sent["uniqueId"], "QMTPYM000000120261214093000");

  Array rows = SQLGETLIST("SELECT id FROM elavonpapi");
  ASSERT_EQ(rows.size(), 1u);
  PapiRow row = Row(rows[0].Number());
  EXPECT_EQ(row.status, "WAIT");
  EXPECT_EQ(row.boardingId, "B1001");
  EXPECT_EQ(row.cargo.Get("RequestID"), "QMTPYM000000120261214093000");
  EXPECT_EQ(TaskDescription(row), "PAPI Started - B1001");
  EXPECT_EQ(SQLGETVALUE("SELECT Type FROM Notes WHERE id=%1", Value(), row.cargo.Get("Note_id"))
                .Text(),
            "TASK");

  // The dispatcher waits 300 seconds after its first call.
  PAPIAUTOCHECKSTATUS();
  clock->Advance(300);
  PAPIAUTOCHECKSTATUS();
  EXPECT_EQ(peer.Calls("/v1/boardstatus"), 0);
  clock->Advance(1);
  PAPIAUTOCHECKSTATUS();
  ASSERT_EQ(peer.Calls("/v1/boardstatus"), 1);
  EXPECT_EQ(peer.Bodies("/v1/boardstatus")[0].dump(),
            R"({"clientId":"CLIENT9","uniqueId":"QMTPYM000000120261214093000","country":"CAN",)"
            R"("boardingId":"B1001","salesRepCode":"REP42"})");
  EXPECT_EQ(Row(row.id).status, "WAIT");
  EXPECT_EQ(Comments(row).back().substr(0, 25), "OPS: Checked PAPI Status\r");

  PAPIAUTOCHECKSTATUS();
  row = Row(row.id);
  EXPECT_EQ(row.status, "COMP");
  EXPECT_EQ(row.cargo.Get("ElavonMID"), "4455667788");
  EXPECT_FALSE(row.cargo.Has("ClaimID"));
  EXPECT_EQ(TaskDescription(row), "PAPI Waiting for TID - MID:4455667788");

  PAPIAUTOCHECKSTATUS();
  row = Row(row.id);
  EXPECT_EQ(row.status, "DONE");
  EXPECT_EQ(row.cargo.Get("ELAVONTID"), "~[\"11223344\",\"11223345\"]");
  EXPECT_EQ(peer.Bodies("/getterminalids")[0].dump(),
            R"({"mid":"4455667788","uniqueId":"QMTPYM000000120261214093000"})");
  EXPECT_EQ(Merch("VisaMerch"), "4455667788");
  EXPECT_EQ(Merch("CAST(VisaAqu AS CHAR)"), "7");
  EXPECT_EQ(Merch("McrdMerch"), "8000000001");
  EXPECT_EQ(Merch("CAST(McrdAqu AS CHAR)"), "3");
  EXPECT_EQ(SQLGETLIST("SELECT CONCAT(TerminalID,'/',id_Proc) FROM TerminalID ORDER BY id"),
            (Array{Value("11223344/12"), Value("11223345/12")}));
  Array audit = SQLGETLIST("SELECT Description FROM MerchAudit WHERE MerchID='M0000001'");
  ASSERT_EQ(audit.size(), 1u);
  const std::string a = audit[0].Text();
  EXPECT_NE(a.find("PAPI Add Elavon MID: 4455667788\r\nPAPI Add Elavon TID: 11223344\r\n"
                   "PAPI Add Elavon TID: 11223345"),
            std::string::npos)
      << a;
  EXPECT_NE(a.find("MCRDMERCH : OLD=9000000001 NEW=8000000001"), std::string::npos) << a;
  EXPECT_EQ(TaskDescription(row), "PAPI Complete - Ready for Gateway Setup");
  EXPECT_NE(Comments(row).back().find("  Added Elavon TID: 11223345"), std::string::npos);
  EXPECT_EQ(reloaded, std::vector<std::string>{"M0000001"});

  // Done is final: another poll calls nothing.
  PAPICHECKSTATUS();
  EXPECT_EQ(peer.Calls("/getterminalids"), 1);
  EXPECT_EQ(peer.Unauthorized(), 0);

  // The credentials were only in the request: not in a task, a log, a row
  // or a file of the program folder; the application's personal data left
  // no file behind either.
  for (const char* sql : {"SELECT GROUP_CONCAT(Content) FROM NoteItems",
                          "SELECT GROUP_CONCAT(Message, Cargo) FROM ActivityLog",
                          "SELECT GROUP_CONCAT(Cargo) FROM elavonpapi",
                          "SELECT GROUP_CONCAT(VarValue, VarData) FROM Settings"})
    EXPECT_EQ(SQLGETVALUE(sql, Value("")).Text().find(kPass), std::string::npos) << sql;
  for (const auto& f : fs::recursive_directory_iterator(CPROGRAMFOLDER)) {
    if (!f.is_regular_file()) continue;
    const std::string text = MEMOREAD(f.path().string());
    EXPECT_EQ(text.find(kPass), std::string::npos) << f.path();
    EXPECT_EQ(text.find("Josephine"), std::string::npos) << f.path();
  }
}

struct StatusCase {
  const char* name;
  BoardingPeer::Answer answer;
  const char* status;
  const char* description;  // "" keeps "PAPI Started - ..."
  const char* comment;      // the start of the last comment
};

TEST_F(BoardingTest, EachStatusReplyMovesTheRequestAsItSays) {
  const StatusCase cases[] = {
      {"empty", BoardingPeer::Empty(), "WAIT", "", "OPS: PAPI request has an empty response"},
      {"not json", BoardingPeer::NotJson(), "ERRO", "PAPI Application ERROR",
       "OPS: PAPI response not ion JSON format\r\n<html>"},
      {"error page", BoardingPeer::ServerError(), "ERRO", "PAPI Application ERROR",
       "OPS: PAPI response not ion JSON format\r\nHTTP 500"},
      {"no status", BoardingPeer::Json(R"({"responseId":0})"), "ERRO", "PAPI Error - Cancelled",
       "PAPI Response Error: PAPI Error: Missing 'responseId'"},
      {"declined", BoardingPeer::Declined(), "PEND", "PAPI Application DECLINED",
       "PAPI: Application declined by Elavon"},
      {"pending", BoardingPeer::Json(R"({"boardingStatus":"PENDING","applicationId":"AWB1"})"),
       "PEND", "PAPI Application DECLINED", "PAPI: Application declined by Elavon"},
      {"not a mid", BoardingPeer::Complete("44556677"), "ERRO", "PAPI Error - Cancelled",
       "PAPI: PAPI Error: 'applicationId' is not an Elavon MID"},
      {"other status", BoardingPeer::Json(R"({"boardingStatus":"REVIEW"})"), "WAIT", "", ""},
      {"slow", BoardingPeer::Slow(1500, BoardingPeer::Complete("4455667788").body), "COMP",
       "PAPI Waiting for TID - MID:4455667788", "PAPI: MID approved by Elavon : 4455667788"},
  };
  int n = 0;
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bid = "S" + std::to_string(++n);
    peer.OnStatus(bid, {c.answer});
    Decimal id = AddRow("WAIT", bid);
    PAPICHECKSTATUS();
    PapiRow r = Row(id);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(TaskDescription(r), *c.description ? c.description : "PAPI Started - " + bid);
    std::vector<std::string> comments = Comments(r);
    if (*c.comment) {
      ASSERT_FALSE(comments.empty());
      EXPECT_EQ(comments.back().substr(0, std::strlen(c.comment)), c.comment);
    } else {
      EXPECT_TRUE(comments.empty());
    }
    // Settle the row so the next case polls only its own.
    db->Exec("UPDATE elavonpapi SET Status='DONE' WHERE id=" + STRT(id));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant WHERE VisaMerch='4455667788'"), 0);
}

TEST_F(BoardingTest, AnOldRequestTimesOutWithoutACallAndAWrongPasswordIsAnError) {
  Decimal old = AddRow("WAIT", "T1", 3601);
  Decimal young = AddRow("WAIT", "T2", 3599);
  peer.OnStatus("T2", {BoardingPeer::InProgress()});
  PAPICHECKSTATUS();
  EXPECT_EQ(Row(old).status, "TIME");
  EXPECT_EQ(TaskDescription(Row(old)), "PAPI Application TIMEOUT");
  EXPECT_EQ(Row(young).status, "WAIT");
  ASSERT_EQ(peer.Calls("/v1/boardstatus"), 1);
  EXPECT_EQ(peer.Bodies("/v1/boardstatus")[0]["boardingId"], "T2");

  ASSERT_TRUE(PAPISETPASSWORD("wrong"));
  PAPICHECKSTATUS();
  EXPECT_EQ(peer.Unauthorized(), 1);
  EXPECT_EQ(Row(young).status, "ERRO");
  EXPECT_NE(Comments(Row(young)).back().find("HTTP 401"), std::string::npos);
}

// A status request that got no answer is asked again at the next poll, as a
// terminal-id request is, with the reason in the task; the hour ends it.
TEST_F(BoardingTest, AServiceThatNeverAnswersIsAskedAgainUntilTheHourEnds) {
  SETTSAVE("Elavon PAPI Timeout", Value(2));
  peer.OnStatus("Q1", {BoardingPeer::Stall(), BoardingPeer::Complete("4455667788")});
  Decimal id = AddRow("WAIT", "Q1");
  PAPICHECKSTATUS();
  PapiRow r = Row(id);
  EXPECT_EQ(r.status, "WAIT");
  EXPECT_EQ(TaskDescription(r), "PAPI Started - Q1");
  const std::string last = Comments(r).back();
  EXPECT_NE(last.find("PAPI request has an empty response\r\nNo answer: "), std::string::npos)
      << last;
  // The next poll gets its answer.
  PAPICHECKSTATUS();
  EXPECT_EQ(Row(id).status, "COMP");
  EXPECT_EQ(peer.Calls("/v1/boardstatus"), 2);

  // A certificate that does not verify is never talked to, poll after poll,
  // until the request is an hour old.
  BoardingPeer other(kUser, kPass, HttpsTestServer::Certificate::OtherCa);
  SETTSAVE("Elavon PAPI URL", Value(other.Url()));
  db->Exec("UPDATE elavonpapi SET Status='DONE' WHERE id=" + STRT(id));
  id = AddRow("WAIT", "C1", 3500);
  PAPICHECKSTATUS();
  EXPECT_EQ(Row(id).status, "WAIT");
  EXPECT_NE(Comments(Row(id)).back().find("No answer: "), std::string::npos);
  db->Exec("UPDATE elavonpapi SET `DateTime`=`DateTime` - INTERVAL 200 SECOND WHERE id=" +
           STRT(id));
  PAPICHECKSTATUS();
  EXPECT_EQ(Row(id).status, "TIME");
  EXPECT_EQ(TaskDescription(Row(id)), "PAPI Application TIMEOUT");
  EXPECT_EQ(other.Requests().size(), 0u);
}

TEST_F(BoardingTest, TerminalIdRepliesThatCannotBeUsedNeverMarkTheRequestDone) {
  struct Case {
    const char* name;
    BoardingPeer::Answer answer;
    const char* status;
    const char* box;  // the stop box shown, "" none
  } cases[] = {
      {"empty", BoardingPeer::Empty(), "COMP", "PAPI Error: No response from Elavon"},
      {"not json", BoardingPeer::NotJson(), "COMP", "PAPI Error: Response is not in JSON format"},
      {"refused", BoardingPeer::Json(R"({"responseId":12,"message":"no"})"), "ERRO", ""},
      {"no id", BoardingPeer::Json(R"({"terminalIdDataMap":{}})"), "ERRO", ""},
      {"bad tid", BoardingPeer::Tids({"VAR1122 3344"}), "ERRO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op->shown.clear();
    peer.OnTids("4455667788", {c.answer});
    Decimal id = AddRow("COMP", "X", 60, "4455667788");
    PAPICHECKSTATUS();
    EXPECT_EQ(Row(id).status, c.status);
    if (*c.box) {
      ASSERT_EQ(op->shown.size(), 1u);
      EXPECT_EQ(op->shown[0].title, "PAPI Response Error");
      EXPECT_EQ(op->shown[0].text.substr(0, std::strlen(c.box)), c.box);
      EXPECT_FALSE(Row(id).cargo.Has("ClaimID"));
    } else {
      EXPECT_TRUE(op->shown.empty());
      EXPECT_EQ(TaskDescription(Row(id)), "PAPI Error - Cancelled");
    }
    db->Exec("UPDATE elavonpapi SET Status='DONE' WHERE id=" + STRT(id));
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TerminalID"), 0);
  EXPECT_EQ(Merch("VisaMerch"), "8000000001");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit"), 0);
}

TEST_F(BoardingTest, AMerchantThatIsGoneEndsTheRequestWithNothingWritten) {
  peer.OnTids("4455667788", {BoardingPeer::Tids({"VAR11223344"})});
  Decimal id = AddRow("COMP", "G1", 60, "4455667788");
  db->Exec("UPDATE elavonpapi SET MerchID='M0000404' WHERE id=" + STRT(id));
  PAPICHECKSTATUS();
  PapiRow r = Row(id);
  EXPECT_EQ(r.status, "ERRO");
  EXPECT_NE(Comments(r).back().find("merchant M0000404 not found"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TerminalID"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit"), 0);
}

TEST_F(BoardingTest, TerminalIdsAreWrittenInOneStatementAndOnlyOnce) {
  auto inserts = [] {
    const Array r = SQLGETLIST("SHOW SESSION STATUS LIKE 'Com_insert'");
    return r.empty() || !r[0].IsArray() ? -1LL
                                         : Decimal::FromText(XTOC(r[0].Arr()[1])).ToInt64();
  };
  PapiRow row;
  row.merchId = "M0000001";
  row.cargo.Set("ElavonMID", Value("4455667788"));
  long long before = inserts();
  ASSERT_TRUE(PAPIUPDATEMERCHANT(row, {"T1"}));
  const long long one = inserts() - before;
  before = inserts();
  ASSERT_TRUE(PAPIUPDATEMERCHANT(row, {"T1", "T2", "T3", "T4"}));
  EXPECT_EQ(inserts() - before, one) << "a statement per terminal ID";
  EXPECT_EQ(SQLGETLIST("SELECT TerminalID FROM TerminalID ORDER BY id"),
            (Array{Value("T1"), Value("T2"), Value("T3"), Value("T4")}));
  const std::string audit =
      SQLGETVALUE("SELECT Description FROM MerchAudit ORDER BY id DESC LIMIT 1").Text();
  EXPECT_EQ(audit.find("PAPI Add Elavon TID: T1"), std::string::npos) << audit;
  EXPECT_NE(audit.find("PAPI Add Elavon TID: T2\r\nPAPI Add Elavon TID: T3"), std::string::npos)
      << audit;
}

TEST_F(BoardingTest, TwoWorkstationsNeverBoardOneApplicationTwice) {
  peer.OnTids("4455667788", {BoardingPeer::Tids({"VAR11223344"})});
  Decimal id = AddRow("COMP", "W1", 60, "4455667788");

  // Another workstation is polling: this one says so and calls nothing.
  auto other = Workstation2();
  other->Query("SELECT GET_LOCK('corvanta.papi." + CDATABASE + "', 0)");
  ASSERT_EQ(SQLGETVALUE("SELECT IS_FREE_LOCK(%1)", Value(), "corvanta.papi." + CDATABASE).Number(),
            Decimal(0));
  PAPICHECKSTATUS();
  EXPECT_TRUE(op->Saw("The PAPI requests are being checked on another workstation"));
  PAPICHECKSTATUS(false);
  EXPECT_EQ(peer.Calls("/getterminalids"), 0);
  other->Query("SELECT RELEASE_LOCK('corvanta.papi." + CDATABASE + "')");

  // While this one waits for the reply, the other takes the row back (as it
  // does with the rows of a workstation that lost its connection) and works
  // it itself: this one's answer is then stored nowhere.
  peer.OnRequest([&](const HttpsTestServer::Request&) {
    other->Execute("UPDATE elavonpapi SET Status='COMP', Cargo=CONCAT(Cargo,'&Other=1') "
                   "WHERE id=" + STRT(id));
  });
  PAPICHECKSTATUS();
  PapiRow r = Row(id);
  EXPECT_EQ(r.status, "COMP");
  EXPECT_TRUE(r.cargo.Has("Other"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TerminalID"), 0);
  EXPECT_EQ(Merch("VisaMerch"), "8000000001");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ActivityLog WHERE Message LIKE '%taken over%'"), 1);

  // A row left claimed by a check that died goes back and is worked once.
  peer.OnRequest(nullptr);
  db->Exec("UPDATE elavonpapi SET Status='WORK', Cargo=CONCAT(Cargo,'&ClaimID=x&ClaimFrom=COMP') "
           "WHERE id=" + STRT(id));
  PAPICHECKSTATUS();
  PAPICHECKSTATUS();
  EXPECT_EQ(Row(id).status, "DONE");
  EXPECT_EQ(peer.Calls("/getterminalids"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TerminalID"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit"), 1);
  EXPECT_EQ(Merch("McrdMerch"), "8000000001");
}

// A start that is not accepted makes no application (no WAIT row, no task).
// One that got no verdict (no reply, or one without a result) stays recorded
// as sent, since the acquirer may have it; a refused one leaves nothing.
TEST_F(BoardingTest, AStartThatIsNotAcceptedRecordsNoApplication) {
  struct Case {
    const char* name;
    BoardingPeer::Answer answer;
    const char* box;
    const char* left;  // the rows left for the merchant
  } cases[] = {
      {"empty", BoardingPeer::Empty(), "PAPI Error: No response from Elavon", "SENT"},
      {"not json", BoardingPeer::NotJson(), "PAPI Error: Response is not in JSON format\r\n<html>",
       "SENT"},
      {"no id", BoardingPeer::Json(R"({"boardingId":"B9"})"), "PAPI Error: Missing 'responseId'",
       "SENT"},
      {"refused", BoardingPeer::Json(R"({"responseId":3,"boardingId":"B9"})"),
       "PAPI Error Response\r\n", ""},
      {"no boarding id", BoardingPeer::Json(R"({"responseId":0})"), "PAPI Error Response\r\n",
       "SENT"},
      {"long boarding id", BoardingPeer::Json(R"({"responseId":0,"boardingId":"B123456789012345678901"})"),
       "PAPI Error Response\r\n", "SENT"},
  };
  const auto values = Given();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op->shown.clear();
    peer.OnBoard({c.answer});
    EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].title, "PAPI Response Error");
    EXPECT_EQ(op->shown[0].text.substr(0, std::strlen(c.box)), c.box);
    EXPECT_EQ(SQLGETVALUE("SELECT IFNULL(GROUP_CONCAT(Status), '') FROM elavonpapi WHERE "
                          "MerchID='M0000001'")
                  .Text(),
              c.left);
    db->Exec("DELETE FROM elavonpapi");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes"), 0);

  // No template to start from: the operator is sent where templates are made.
  const int calls = peer.Calls("/v4/board");
  ASSERT_TRUE(PAPISAVETEMPLATELIST({}));
  EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
  EXPECT_TRUE(op->Saw("No PAPI template is defined (\"Edit PAPI Templates\" in Company Setup)"));
  ASSERT_TRUE(PAPISAVETEMPLATELIST({"Sports Club"}));

  // No address, or a password this workstation cannot open: no call at all.
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                       "[Settings]\nKey=" + std::string(64, 'b') + "\n"));
  op->shown.clear();
  EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
  EXPECT_TRUE(op->Saw("The Elavon PAPI password cannot be read on this workstation"));
  SETTSAVE("Elavon PAPI URL", Value(""));
  EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
  EXPECT_TRUE(op->Saw("Elavon PAPI is not available for this company"));
  EXPECT_EQ(peer.Calls("/v4/board"), calls);
}

TEST_F(BoardingTest, AnAcceptedApplicationWhoseRowCannotBeStoredIsStillShownWithItsBoardingId) {
  db->Exec("CREATE TRIGGER papi_refused BEFORE INSERT ON elavonpapi FOR EACH ROW "
           "IF NEW.Status='WAIT' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF");
  peer.OnBoard({BoardingPeer::Json(R"({"responseId":0,"boardingId":"B77"})")});
  EXPECT_FALSE(PAPISTARTAPP("M0000001", Given(), 1));
  // The acquirer has it: the operator learns its boarding id, which the task keeps.
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Append error adding PAPI request",
                                                    "PAPI Application has been accepted\r\n"
                                                    "BoardingID: B77"}));
  // Its record of the sending stays, so a new start for the merchant asks first.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM elavonpapi WHERE Status='SENT'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM elavonpapi"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Notes WHERE Description='PAPI Started - B77'"), 1);
}

// An application that went out and got no answer may be with the acquirer:
// a new start for the merchant names it and goes only on Yes (No
// preselected); one that cannot be recorded before it goes is not sent.
TEST_F(BoardingTest, AnApplicationThatGotNoAnswerIsNotSentAgainUnlessTheOperatorSaysSo) {
  const auto values = Given();
  peer.OnBoard({BoardingPeer::Empty()});
  EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
  ASSERT_EQ(peer.Calls("/v4/board"), 1);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM elavonpapi WHERE Status='SENT'"), 1);

  op->shown.clear();
  op->Answer("no");
  EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Question);
  const std::string asked = "An application for M0000001 was sent on ";
  EXPECT_EQ(op->shown[0].text.substr(0, asked.size()), asked);
  EXPECT_NE(op->shown[0].text.find(" and no answer came back.\r\nCheck it with Elavon before "
                                   "sending another.\r\n\r\nSend this application anyway?"),
            std::string::npos);
  EXPECT_EQ(peer.Calls("/v4/board"), 1);

  // Yes: it goes; accepted, the merchant has its application and nothing is
  // left unanswered.
  peer.OnBoard({BoardingPeer::Json(R"({"responseId":0,"boardingId":"B55"})")});
  op->Answer("yes");
  EXPECT_TRUE(PAPISTARTAPP("M0000001", values, 1));
  EXPECT_EQ(peer.Calls("/v4/board"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM elavonpapi WHERE Status='SENT'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM elavonpapi WHERE Status='WAIT' AND BoardingID='B55'"), 1);

  // A start that cannot be recorded is not sent.
  db->Exec("CREATE TRIGGER papi_refused BEFORE INSERT ON elavonpapi FOR EACH ROW "
           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'");
  op->shown.clear();
  op->Answer("yes");  // the accepted one (B55) is named first
  EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Question);
  EXPECT_EQ(op->shown[1].text, "Append error adding PAPI request");
  EXPECT_EQ(peer.Calls("/v4/board"), 2);
}

// Two workstations start the same merchant at the same moment. A trigger
// holds every new elavonpapi row at a gate until both starts are under way
// (each waits on a server lock: the gate, or the other's hold on the
// merchant), so a start that looks and then records without a lock lets the
// other look in between. Exactly one application goes out; the other start
// finds it and asks, and the operator says No.
TEST_F(BoardingTest, TwoWorkstationsStartingOneMerchantAtOnceSendOneApplication) {
  db->Exec("CREATE TRIGGER papi_gate BEFORE INSERT ON elavonpapi FOR EACH ROW BEGIN "
           "SET @gate = GET_LOCK('papi_gate', 30); SET @gate = RELEASE_LOCK('papi_gate'); END");
  DbSandbox gate;
  ASSERT_EQ(gate.Scalar("SELECT GET_LOCK('papi_gate', 0)"), "1");
  const auto values = Given();
  op->Answer("no");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other workstation: its own process and connection; the parent's
    // connection object is left alone (never closed from here).
    alarm(60);
    static auto* keep = new std::shared_ptr<TMySQLServer>(OSERVER);
    (void)keep;
    const auto& i = db->Info();
    SQLSETSERVER(TMySQLServer::New(i.host, i.user, i.password, i.port));
    if (!SQLUSECOMPANY()) _exit(3);
    CACHERESET();
    _exit(PAPISTARTAPP("M0000001", values, 1) ? 0 : 1);
  }
  // The gate opens once both starts wait on a lock (or after 20 seconds).
  std::thread opener([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until &&
           gate.Count("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                      "WHERE STATE='User lock'") < 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Scalar("SELECT RELEASE_LOCK('papi_gate')");
  });
  const bool mine = PAPISTARTAPP("M0000001", values, 1);
  opener.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const bool theirs = WEXITSTATUS(status) == 0;

  EXPECT_EQ(peer.Calls("/v4/board"), 1);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM elavonpapi WHERE MerchID='M0000001'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM elavonpapi WHERE Status='WAIT'"), 1);
  // This workstation came second: it named the application the other sent.
  if (!mine) {
    ASSERT_FALSE(op->shown.empty());
    EXPECT_EQ(op->shown[0].kind, MsgKind::Question);
    EXPECT_EQ(op->shown[0].text.rfind("An application for M0000001 was ", 0), 0u)
        << op->shown[0].text;
  }
}

// A merchant whose application the acquirer accepted (and is still being
// followed) is asked about before another goes, as an unanswered one is.
TEST_F(BoardingTest, AnAcceptedApplicationIsNamedBeforeAnotherIsSent) {
  const auto values = Given();
  for (const char* status : {"WAIT", "COMP", "WORK"}) {
    SCOPED_TRACE(status);
    db->Exec("DELETE FROM elavonpapi");
    AddRow(status, "B44", 120, "4455667788");
    const int calls = peer.Calls("/v4/board");
    op->shown.clear();
    op->Answer("no");
    EXPECT_FALSE(PAPISTARTAPP("M0000001", values, 1));
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].kind, MsgKind::Question);
    EXPECT_EQ(op->shown[0].text.rfind("An application for M0000001 was accepted by Elavon on ", 0),
              0u)
        << op->shown[0].text;
    EXPECT_NE(op->shown[0].text.find("BoardingID: B44"), std::string::npos);
    EXPECT_EQ(peer.Calls("/v4/board"), calls);
  }
  // Yes: the new one goes, and the accepted one is still followed.
  peer.OnBoard({BoardingPeer::Json(R"({"responseId":0,"boardingId":"B45"})")});
  op->Answer("yes");
  EXPECT_TRUE(PAPISTARTAPP("M0000001", values, 1));
  EXPECT_EQ(SQLGETVALUE("SELECT GROUP_CONCAT(Status ORDER BY id) FROM elavonpapi").Text(),
            "WORK,WAIT");
  // Finished applications ask nothing.
  db->Exec("UPDATE elavonpapi SET Status='DONE'");
  op->shown.clear();
  EXPECT_TRUE(PAPISTARTAPP("M0000001", values, 1));
  EXPECT_EQ(op->shown.size(), 1u);  // the acceptance only
}

TEST_F(BoardingTest, TheValuesWindowLoopsUntilConfirmedOrCancelled) {
  std::vector<std::pair<std::string, std::string>> values;
  // A picked MCC gives its code; "cancel" at the summary gives up.
  op->Answer("1|Joe|Joe Inc|7997 Membership Clubs|J|S|1970-05-03|1 Main|Ottawa|ON|K1A|123");
  op->Answer("cancel");
  EXPECT_FALSE(PAPIGETVALUES("Sports Club", "M0000001", "QMTPYX", values));
  const std::string summary = op->shown.back().text;
  EXPECT_NE(summary.find("PAPI Application Details\r\n\r\n<<APPID>> = QMTPYX\r\n"),
            std::string::npos);
  // The summary shows the entry picked; the application gets its code.
  EXPECT_NE(summary.find("<<MCC>> = 7997 Membership Clubs\r\n"), std::string::npos);
  EXPECT_EQ(op->shown.back().title, "Check PAPI Data");
  // A date that is none is refused before the summary.
  op->Answer("1|Joe|Joe Inc|7997 Membership Clubs|J|S|someday|1 Main|Ottawa|ON|K1A|123");
  op->Answer("1|Joe|Joe Inc|7997 Membership Clubs|J|S|1970-05-03|1 Main|Ottawa|ON|K1A|123");
  op->Answer("yes");
  ASSERT_TRUE(PAPIGETVALUES("Sports Club", "M0000001", "QMTPYX", values));
  EXPECT_TRUE(op->Saw("<<AUTHDOB>> is not a date (YYYY-MM-DD): someday"));
  ASSERT_EQ(values.size(), 12u);
  EXPECT_EQ(values[0], (std::pair<std::string, std::string>{"<<APPID>>", "QMTPYX"}));
  EXPECT_EQ(values[3], (std::pair<std::string, std::string>{"<<MCC>>", "7997"}));
  // Cancelling the window itself.
  op->Answer("<cancel>");
  EXPECT_FALSE(PAPIGETVALUES("Sports Club", "M0000001", "QMTPYX", values));
}

TEST_F(BoardingTest, TheMenuItemsTheJobAndTheMerchantWindowReachTheService) {
  PAPIINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("PAPICHECKSTATUS"));
  EXPECT_TRUE(MAINBOARDINGAVAILABLE());
  bool registered = false;
  for (const BTJob& j : BTJOBS())
    if (j.name == "PAPIAUTOCHECKSTATUS") registered = j.registered;
  EXPECT_TRUE(registered);
  // The merchant window's start runs the whole start: here the template
  // pick is cancelled.
  op->Answer("<cancel>");
  EXPECT_FALSE(MAINBOARDINGSTART("M0000001"));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "PAPI Templates");
  EXPECT_EQ(peer.Calls("/v4/board"), 0);
  MAINSETBOARDINGSTART(nullptr);
}

// ---- The template manager ----------------------------------------------------------

class PapiTemplateWindowTest : public BoardingTest {};

TEST_F(PapiTemplateWindowTest, EditsAreStoredPerTemplateAndADeletedOneStaysDeleted) {
  SETTDELETE("PAPI Templates");
  SETTDELETE("PAPI Sports_Club");
  const std::string import = CPROGRAMFOLDER + "board.json";
  ASSERT_TRUE(MEMOWRIT(import, R"({"a":"<<X>>","b":"<<Y>>"})"));
  op->Answer("Sports Club");  // "Name of First Template"
  std::string tags;
  KitWhenModal([&](QWidget* w) {
    ASSERT_NE(w, nullptr);
    const char* win = "PAPITemplates";
    EXPECT_EQ(KitGet(win, "e_template", "Value").Text(), "<empty template>");
    KitFill(win, "e_template", Value("{\"one\":\"<<A>>\"}"));
    op->Answer("Golf");
    KitClick(win, "b_add");  // stores "Sports Club" first
    EXPECT_EQ(KitGet(win, "list_templates", "Value").Number(), Decimal(2));
    op->Answer(import);
    KitClick(win, "b_import");
    KitClick(win, "b_tags");
    tags = op->shown.back().text;
    KitFill(win, "list_templates", Value(1));
    EXPECT_EQ(KitGet(win, "e_template", "Value").Text(), "{\"one\":\"<<A>>\"}");
    op->Answer("yes");
    KitClick(win, "b_delete");  // "Sports Club" goes; "Golf" is shown
    EXPECT_EQ(KitGet(win, "e_template", "Value").Text(), R"({"a":"<<X>>","b":"<<Y>>"})");
    KitClick(win, "b_done");
  });
  PAPITEMPLATES();
  EXPECT_EQ(tags, "Tag List:\r\n  <<X>>\r\n  <<Y>>\r\n");
  EXPECT_TRUE(op->Saw("Delete the template Sports Club ?"));
  EXPECT_EQ(PAPILOADTEMPLATES(), std::vector<std::string>{"Golf"});
  EXPECT_EQ(PAPITEMPLATETEXT("Golf"), R"({"a":"<<X>>","b":"<<Y>>"})");
  EXPECT_TRUE(SQLGETVALUE("SELECT VarName FROM Settings WHERE VarName='PAPI Sports_Club'").IsNil());
}

}  // namespace

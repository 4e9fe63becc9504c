// New merchants: the minimal row, automatic IDs from the dealer prefix, the
// "New" button's dialog, and allocation by two workstations at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchAdd.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "support/DbFixture.h"

namespace {

// A scripted operator that also keeps the last form it was shown and can act
// (as another workstation would) when the creation is confirmed.
class RecordingOperator : public ScriptedOperator {
 public:
  std::optional<Array> Form(const FormRequest& request) override {
    forms.push_back(request);
    return ScriptedOperator::Form(request);
  }
  bool YesNo(const std::string& title, const std::string& text, bool defaultNo) override {
    if (onConfirm && title == "Add new merchant") onConfirm(text);
    return ScriptedOperator::YesNo(title, text, defaultNo);
  }
  std::vector<FormRequest> forms;
  std::function<void(const std::string&)> onConfirm;
};

class MerchAdd : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rec = std::make_shared<RecordingOperator>();
    SETOPERATOR(rec);
    MERCHCACHECLEAR();
    DEALERCACHECLEAR();
    Exec(
        "INSERT INTO dealer (id,Name,Cargo) VALUES (1,'Alpha Direct',''),"
        "(2,'Beta Sales','Prefix=BBBB&'),(3,'Zed Group','Prefix=ZZZZ&')");
    Exec(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer) VALUES "
        "('ABCD0001','One','A',2),('ABCD0007','Seven','A',2),('ABCDX001','Foreign','A',2),"
        "('ABCE0050','Next prefix','A',2),('XABCD123','Other','A',2),('ABCD12','Short','A',2),"
        "('BBBB0003','Three','N',2),('ZZZZ9999','Last','A',3),('UNKN0001','UNKNOWN SHOP','A',1)");
  }
  void TearDown() override {
    MERCHCACHECLEAR();
    DEALERCACHECLEAR();
    DbFixture::TearDown();
  }
  void Exec(const std::string& sql) { ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error(); }
  static std::string Row(const std::string& id) {
    return SQLGETVALUE(
               "SELECT CONCAT(Name,'|',Status,'|',Dealer,'|',IFNULL(Cargo,'NULL')) "
               "FROM merchant WHERE MerchID=%1",
               Value(""), id)
        .Text();
  }
  static long Count(const std::string& sql) {
    return static_cast<long>(SQLGETVALUE(sql, Value(0)).Number().ToInt64());
  }
  std::shared_ptr<RecordingOperator> rec;
};

TEST_F(MerchAdd, NextNumberSkipsForeignIdsAndNeverWraps) {
  struct Case {
    const char* prefix;
    const char* next;
  } cases[] = {
      {"ABCD", "ABCD0008"},  // ABCD0001, ABCD0007; ABCDX001 and ABCD12 are not numbered
      {"BBBB", "BBBB0004"}, {"CCCC", "CCCC0001"}, {"ZZZZ", ""},  // 9999 taken: no number is left
      {"AB%_", ""},         {"abcd", ""},         {"ABC", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MERCHNEXTID(c.prefix), c.next) << c.prefix;
  EXPECT_EQ(MERCHNEXTNUMBER("ZZZZ"), 0);
}

TEST_F(MerchAdd, AddWritesTheMinimalRowAndNeverTouchesAnExistingOne) {
  ASSERT_TRUE(MERCHADD("NEWM0001"));
  EXPECT_EQ(Row("NEWM0001"), "New Merchant|N|1|");  // lowest dealer, empty cargo
  ASSERT_TRUE(MERCHADD("NEWM0002", "O'Brien's \\ Bar", "C", 3));
  EXPECT_EQ(Row("NEWM0002"), "O'Brien's \\ Bar|C|3|");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MerchAudit"), 0);  // creation is not audited

  struct Case {
    const char* id;
    MerchAddResult want;
  } refused[] = {
      {"ABCD0001", MerchAddResult::Exists},
      // Its name makes MERCHEXIST say no; the row still exists and is kept.
      {"UNKN0001", MerchAddResult::Exists},
      {"abcd0002", MerchAddResult::BadId},
      {"ABC123", MerchAddResult::BadId},
      {"", MerchAddResult::BadId},
  };
  EXPECT_FALSE(MERCHEXIST("UNKN0001"));
  for (const auto& c : refused) {
    EXPECT_EQ(MERCHADDROW(c.id, "Intruder", "X", 3).result, c.want) << c.id;
    EXPECT_FALSE(MERCHADD(c.id, "Intruder")) << c.id;
  }
  EXPECT_EQ(Row("ABCD0001"), "One|A|2|NULL");
  EXPECT_EQ(Row("UNKN0001"), "UNKNOWN SHOP|A|1|NULL");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM merchant"), 11);
}

// Workstation 2 stores the number this workstation has just computed before
// this one's insert lands: the key refuses the insert, the next number is
// taken, and both merchants are kept.
TEST_F(MerchAdd, ConcurrentAllocationForOnePrefixKeepsBothMerchants) {
  auto ws2 = Workstation2();
  auto watcher = Workstation2();
  ASSERT_TRUE(ws2->Execute("START TRANSACTION"));
  ASSERT_TRUE(ws2->Execute(
      "INSERT INTO merchant (MerchID,Name,Status,Dealer) VALUES ('BBBB0004','Theirs','N',2)"));
  // This workstation's insert of the same key, held up by workstation 2's row.
  const std::string waitSql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" +
                              std::to_string(OSERVER->ThreadId()) +
                              " AND INFO LIKE 'INSERT INTO merchant%BBBB0004%'";
  std::atomic<bool> sawWait{false};
  std::thread other([&] {
    // Commit once this workstation's insert waits on the uncommitted row.
    for (int i = 0; i < 400 && !sawWait; ++i) {
      auto q = watcher->Query(waitSql);
      if (q->LastRec() >= 1 && q->GetRow(1)->FieldGet(1).Number() > Decimal(0))
        sawWait = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ws2->Execute("COMMIT");
  });
  MerchAddOutcome mine = MERCHADDNEXT("BBBB", "Mine", "N", 2);
  other.join();
  EXPECT_TRUE(sawWait);  // this workstation did try BBBB0004
  ASSERT_TRUE(mine.Ok()) << mine.error;
  EXPECT_EQ(mine.merchId, "BBBB0005");
  EXPECT_EQ(Row("BBBB0004"), "Theirs|N|2|NULL");
  EXPECT_EQ(Row("BBBB0005"), "Mine|N|2|");
}

TEST_F(MerchAdd, NewButtonDialogFlows) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    const char* created;                // "" none
    const char* row;                    // the created row
    std::vector<std::string> messages;  // stop boxes, in order
    size_t forms;                       // times the form was shown
  };
  const Case cases[] = {
      {"automatic ID, Class A",
       {"Corner Shop|Beta Sales|Class A|N", "yes"},
       "BBBB0004",
       "Corner Shop|C|2|",
       {},
       1},
      {"typed ID cleaned",
       {"Typed|Alpha Direct|Application|Y", "ab-cd 1234", "yes"},
       "ABCD1234",
       "Typed|N|1|",
       {},
       1},
      {"typed ID too short",
       {"Typed|Alpha Direct|Application|Y", "abc123", "<cancel>"},
       "",
       "",
       {"Invalid  MerchID"},
       2},
      {"typed ID in use",
       {"Typed|Alpha Direct|Application|Y", "abcd0001", "<cancel>"},
       "",
       "",
       {"MerchID ABCD0001 is already used"},
       2},
      {"dealer without prefix",
       {"Shop|Alpha Direct|Application|N"},
       "",
       "",
       {"This dealer is not configured for merchant auto-add"},
       1},
      {"numbers used up",
       {"Shop|Zed Group|Active (PayFac)|N"},
       "",
       "",
       {"No merchant numbers are left for prefix ZZZZ: ZZZZ9999 is already used"},
       1},
      {"not confirmed", {"Shop|Beta Sales|Application|N", "no", "<cancel>"}, "", "", {}, 2},
      {"empty DBA", {"  |Beta Sales|Application|N"}, "", "", {}, 1},
  };
  for (const auto& c : cases) {
    rec->shown.clear();
    rec->forms.clear();
    rec->answers.clear();
    for (const auto& a : c.answers) rec->Answer(a);
    std::string shownNew;
    MerchAddHooks hooks;
    hooks.showNew = [&](const std::string& id) { shownNew = id; };
    EXPECT_EQ(MEADDMERCH(hooks), c.created) << c.what;
    EXPECT_EQ(shownNew, c.created) << c.what;
    if (*c.created) {
      EXPECT_EQ(Row(c.created), c.row) << c.what;
    }
    std::vector<std::string> stops;
    for (const auto& s : rec->shown)
      if (s.kind == MsgKind::Stop) stops.push_back(s.text);
    EXPECT_EQ(stops, c.messages) << c.what;
    EXPECT_EQ(rec->forms.size(), c.forms) << c.what;
    EXPECT_TRUE(rec->answers.empty()) << c.what;
  }
}

TEST_F(MerchAdd, NewButtonConfirmationFormAndHooks) {
  // The window's save of the shown merchant comes first; refused, nothing is asked.
  MerchAddHooks refuse;
  refuse.saveShown = [] { return false; };
  EXPECT_EQ(MEADDMERCH(refuse), "");
  EXPECT_TRUE(rec->shown.empty());

  rec->Answer("Corner Shop|Beta Sales|Active (PayFac)|N");
  rec->Answer("no");
  rec->Answer("<cancel>");
  EXPECT_EQ(MEADDMERCH(), "");
  ASSERT_EQ(rec->forms.size(), 2u);
  const FormRequest& first = rec->forms[0];
  EXPECT_EQ(first.title, "Create New Merchant");
  ASSERT_EQ(first.fields.size(), 4u);
  EXPECT_EQ(first.fields[0].value, Value(""));
  EXPECT_EQ(first.fields[1].value, Value(1));
  ASSERT_EQ(first.fields[1].choices.size(), 3u);
  EXPECT_EQ(first.fields[1].choices[0], Value("Alpha Direct"));
  EXPECT_EQ(first.fields[2].value, Value(1));
  EXPECT_EQ(first.fields[3].value, Value(false));
  // Coming back shows the previous answers.
  const FormRequest& again = rec->forms[1];
  EXPECT_EQ(again.fields[0].value, Value("Corner Shop"));
  EXPECT_EQ(again.fields[1].value, Value(2));
  EXPECT_EQ(again.fields[2].value, Value(2));
  EXPECT_TRUE(
      rec->Saw("Create new merchant\r\n\r\nMerchID : BBBB0004\r\nName: Corner Shop\r\nDealer: Beta "
               "Sales\r\nStatus: Active (PayFac)"));
}

// Another workstation takes the shown number while the operator reads the
// confirmation: the number is computed again and used without asking.
TEST_F(MerchAdd, NewButtonTakesAFreshNumberAfterTheConfirmation) {
  auto ws2 = Workstation2();
  rec->onConfirm = [&](const std::string&) {
    ASSERT_TRUE(ws2->Execute(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer) VALUES ('BBBB0004','Theirs','N',2)"));
  };
  rec->Answer("Mine|Beta Sales|Application|N");
  rec->Answer("yes");
  EXPECT_EQ(MEADDMERCH(), "BBBB0005");
  EXPECT_EQ(Row("BBBB0004"), "Theirs|N|2|NULL");
  EXPECT_EQ(Row("BBBB0005"), "Mine|N|2|");
  EXPECT_EQ(rec->forms.size(), 1u);
}

// A typed ID another workstation stores while the operator reads the
// confirmation: nothing of theirs is touched, the add fails with its message
// and the operator is back at the form.
TEST_F(MerchAdd, TypedIdTakenDuringTheConfirmationFailsTheAdd) {
  auto ws2 = Workstation2();
  rec->onConfirm = [&](const std::string&) {
    ASSERT_TRUE(ws2->Execute(
        "INSERT INTO merchant (MerchID,Name,Status,Dealer) VALUES ('TYPE0001','Theirs','N',2)"));
  };
  rec->Answer("Mine|Alpha Direct|Application|Y");
  rec->Answer("type0001");
  rec->Answer("yes");
  rec->Answer("<cancel>");
  EXPECT_EQ(MEADDMERCH(), "");
  EXPECT_EQ(Row("TYPE0001"), "Theirs|N|2|NULL");
  std::vector<std::string> stops;
  for (const auto& s : rec->shown)
    if (s.kind == MsgKind::Stop) stops.push_back(s.text);
  EXPECT_EQ(stops, std::vector<std::string>{"Merchant could not be added"});
  EXPECT_EQ(rec->forms.size(), 2u);
}

}  // namespace

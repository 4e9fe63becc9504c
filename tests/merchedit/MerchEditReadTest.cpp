// The pages' reads: the Notes page reads its two lists in one statement and
// lists each in its own order (notes newest first, the later of two at the
// same time first; mails by the order they were queued, whatever their
// dates), as each list's own read does when it is reloaded after an
// operation.
#include "merchedit/MerchEditFixture.h"

namespace {

class MerchEditRead : public MerchEditFixture {
 protected:
  // The rows' markers in list order.
  std::vector<std::string> Order(const std::string& list) {
    std::vector<std::string> out;
    for (const std::string& line : Items(list)) {
      std::string mark = line.substr(line.rfind('#'));
      out.push_back(mark.substr(0, mark.find(' ')));
    }
    return out;
  }
};

TEST_F(MerchEditRead, NotesPageListsBothListsEachInItsOwnOrder) {
  Exec(
      "INSERT INTO Notes (id,`DateTime`,`Type`,Priority,MerchID,`User`,Description) VALUES "
      "(11,'2026-12-01 09:00:00','NOTE',95,'ACT00002','TESTER','#n11'),"
      "(12,'2026-12-11 09:00:00','TODO',95,'ACT00002','TESTER','#n12'),"
      "(13,'2026-12-11 09:00:00','NOTE',95,'ACT00002','TESTER','#n13'),"
      "(14,NULL,'NOTE',95,'ACT00002','TESTER','#n14'),"
      "(15,'2026-12-13 10:00:00','NOTE',95,'ACT00001','TESTER','#other')");
  Exec(
      "INSERT INTO MailOut (id,MerchID,Recip,Subject,Body,Html,Sent,NumErrors,`DateTime`) VALUES "
      "(21,'ACT00002','b@x.example','#m21','x',0,1,0,'2026-12-12 08:00:00'),"
      "(22,'ACT00002','b@x.example','#m22','x',0,0,3,'2026-11-01 08:00:00'),"
      "(23,'ACT00002','b@x.example','#m23','x',0,NULL,NULL,NULL),"
      "(24,'ACT00001','a@x.example','#other','x',0,1,0,'2026-12-13 08:00:00')");
  MERCHEDIT("ACT00002");
  Page(6);
  EXPECT_EQ(Order("list_Note"), (std::vector<std::string>{"#n13", "#n12", "#n11", "#n14"}));
  EXPECT_EQ(Order("list_Mail"), (std::vector<std::string>{"#m23", "#m22", "#m21"}));
  const auto mails = Items("list_Mail");
  EXPECT_EQ(mails[0].substr(0, 11), "Waiting... ");
  EXPECT_EQ(mails[1].substr(0, 11), "Mail Errors");
  EXPECT_EQ(mails[2].substr(0, 12), "12/12 08:00 ");
  EXPECT_EQ(Items("list_Note")[1].substr(0, 4), "TODO");
  // The orders of each list's own read (its reload after an operation).
  auto joined = [](const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
  };
  EXPECT_EQ(joined(Order("list_Note")),
            db->Scalar("SELECT GROUP_CONCAT(Description ORDER BY `DateTime` DESC, id DESC) FROM "
                       "Notes WHERE MerchID='ACT00002'"));
  EXPECT_EQ(joined(Order("list_Mail")),
            db->Scalar("SELECT GROUP_CONCAT(Subject ORDER BY id DESC) FROM MailOut WHERE "
                       "MerchID='ACT00002'"));
}

}  // namespace

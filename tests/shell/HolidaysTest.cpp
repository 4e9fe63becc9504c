#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Holidays.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"

namespace {

// Keeps the forms asked, and can act (as another workstation) while the
// operator is looking at one.
class FormOperator : public ScriptedOperator {
 public:
  std::optional<Array> Form(const FormRequest& r) override {
    forms.push_back(r);
    if (duringForm) duringForm();
    return ScriptedOperator::Form(r);
  }
  std::vector<FormRequest> forms;
  std::function<void()> duringForm;
};

class HolidayStore : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    form = std::make_shared<FormOperator>();
    op = form;
    SETOPERATOR(op);
  }
  void Store(Array list) { ASSERT_TRUE(SETTSAVECOMMON(HOLIDAYSETTING, Value(std::move(list)))); }
  // The stored row as it lies in the table, update time included.
  std::vector<std::optional<std::string>> RawRow() {
    auto rows = db->Rows(
        "SELECT VarValue, VarData, LastUpdate FROM `rizuziz`.`Settings` WHERE VarName='Bank "
        "Holidays'");
    return rows.empty() ? std::vector<std::optional<std::string>>{} : rows[0];
  }
  Date D(int y, int m, int d) { return Date::FromYMD(y, m, d); }

  std::shared_ptr<FormOperator> form;
};

TEST_F(HolidayStore, LookupsNeverRewriteTheListAndOldDatesStayHolidays) {
  Store({Value("20200101"), Value("20261225")});
  const auto before = RawRow();
  ASSERT_FALSE(before.empty());
  // Long after both dates: the old rule would have pruned them on this lookup.
  clock->Set("20270301100000");
  EXPECT_FALSE(ISHOLIDAY(D(2027, 3, 1)));
  EXPECT_TRUE(ISBUSINESSDAY());
  EXPECT_TRUE(ISHOLIDAY(D(2020, 1, 1)));
  EXPECT_TRUE(ISHOLIDAY(D(2026, 12, 25)));
  EXPECT_FALSE(ISBUSINESSDAY(D(2026, 12, 25)));
  EXPECT_EQ(ADDONEBUSDAY(D(2026, 12, 24)), D(2026, 12, 28));
  EXPECT_EQ(ADDTWOBUSDAYS(D(2026, 12, 24)), D(2026, 12, 29));
  EXPECT_EQ(RawRow(), before);
  EXPECT_EQ(HOLIDAYSREAD(), (Array{Value("20200101"), Value("20261225")}));
}

TEST_F(HolidayStore, TodayIsTheDefaultDate) {
  Store({Value("20261214")});  // the fixture's today, a Monday
  EXPECT_TRUE(ISHOLIDAY());
  EXPECT_FALSE(ISBUSINESSDAY());
  EXPECT_FALSE(ISFIRSTBUSDOW());
  EXPECT_EQ(ADDONEBUSDAY(), D(2026, 12, 15));
  clock->Set("20261215080000");
  EXPECT_TRUE(ISFIRSTBUSDOW());  // the Tuesday after a Monday holiday
  EXPECT_FALSE(ISFIRSTBUSDOM());
}

TEST_F(HolidayStore, AScopeReadsTheListOnceForAnOperation) {
  Store({Value("20261225")});
  {
    HolidayScope run;
    Store({});  // changed by someone else in the middle of the run
    EXPECT_TRUE(ISHOLIDAY(D(2026, 12, 25)));
    EXPECT_EQ(ADDONEBUSDAY(D(2026, 12, 24)), D(2026, 12, 28));
  }
  EXPECT_FALSE(ISHOLIDAY(D(2026, 12, 25)));
}

TEST_F(HolidayStore, ListShowsEveryEntry) {
  Store({Value("20261225"), Value("20270101")});
  HOLIDAYLIST();
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "Registered Bank Holidays");
  EXPECT_EQ(op->shown[0].text, "HOLIDAY LIST:\r\n\r\n2026-12-25\r\n2027-01-01");
}

TEST_F(HolidayStore, AddOffersTheLastDateAndKeepsTheListSorted) {
  Store({Value("20190101"), Value("20261225")});
  op->Answer("20261126");
  EXPECT_TRUE(HOLIDAYADD());
  ASSERT_EQ(form->forms.size(), 1u);
  EXPECT_EQ(form->forms[0].title, "Add a Bank Holiday");
  ASSERT_EQ(form->forms[0].fields.size(), 1u);
  EXPECT_EQ(form->forms[0].fields[0].label, "Holiday");
  EXPECT_EQ(form->forms[0].fields[0].value, Value(D(2026, 12, 25)));
  // Nothing is pruned: 2019 stays.
  EXPECT_EQ(HOLIDAYSREAD(), (Array{Value("20190101"), Value("20261126"), Value("20261225")}));
  // Committed: another workstation sees it.
  auto other = Workstation2();
  auto q = other->Query("SELECT VarData FROM `rizuziz`.`Settings` WHERE VarName='Bank Holidays'");
  ASSERT_FALSE(q->Eof());
  EXPECT_NE(q->FieldGet(1).Text().find("20261126"), std::string::npos);
}

TEST_F(HolidayStore, AddOnAnEmptyListOffersToday) {
  op->Answer("<cancel>");
  EXPECT_FALSE(HOLIDAYADD());
  ASSERT_EQ(form->forms.size(), 1u);
  EXPECT_EQ(form->forms[0].fields[0].value, Value(D(2026, 12, 14)));
  EXPECT_TRUE(HOLIDAYSREAD().empty());
}

TEST_F(HolidayStore, AddingARegisteredDateStopsAndChangesNothing) {
  Store({Value("20261225")});
  const auto before = RawRow();
  op->Answer("12/25/26");
  EXPECT_FALSE(HOLIDAYADD());
  ASSERT_EQ(op->shown.size(), 2u);  // the form, then the stop box
  EXPECT_EQ(op->shown[1].kind, MsgKind::Stop);
  EXPECT_EQ(op->shown[1].title, "Add Holiday");
  EXPECT_EQ(op->shown[1].text, "2026-12-25 is already registered as a holiday");
  EXPECT_EQ(RawRow(), before);

  op->Answer("not a date");
  EXPECT_FALSE(HOLIDAYADD());
  EXPECT_EQ(RawRow(), before);
}

TEST_F(HolidayStore, AddKeepsADateAnotherWorkstationAddedMeanwhile) {
  Store({Value("20261225")});
  // While this operator looks at the form, another workstation adds a date.
  form->duringForm = [this] { Store({Value("20261126"), Value("20261225")}); };
  op->Answer("20270101");
  EXPECT_TRUE(HOLIDAYADD());
  EXPECT_EQ(HOLIDAYSREAD(), (Array{Value("20261126"), Value("20261225"), Value("20270101")}));

  // The other workstation registered the very date meanwhile: already there.
  form->duringForm = [this] {
    Store({Value("20261126"), Value("20261225"), Value("20270101"), Value("20270118")});
  };
  op->Answer("20270118");
  EXPECT_FALSE(HOLIDAYADD());
  EXPECT_TRUE(op->Saw("2027-01-18 is already registered as a holiday"));
}

}  // namespace

/*
 * Tests the report-period pickers (month, quarter, year, fourteen-day period, date range, single
 * date), SELFIRSTTRAN, which bounds their lists by the earliest transaction, and the SQL
 * conditions built from a period. PickerOperator records every select and form request before
 * passing it to the scripted operator, so tests can check titles, list items and prefilled fields.
 * Answers queued with op->Answer are consumed one per request. Each picker returns a five-value
 * ReportPeriod, or an empty one when the operator cancels. One test swaps in the Qt operator to
 * drive the real two-calendar window.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/Selection.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "ui/KitTest.h"
#include "ui/QtOperator.h"

namespace {

// Keeps a copy of each request and then answers it the scripted way, so the queued answers still
// decide the result.
class PickerOperator : public ScriptedOperator {
 public:
  SelectResult Select(const SelectRequest& r) override {
    selects.push_back(r);
    return ScriptedOperator::Select(r);
  }
  std::optional<Array> Form(const FormRequest& r) override {
    forms.push_back(r);
    return ScriptedOperator::Form(r);
  }
  std::vector<SelectRequest> selects;
  std::vector<FormRequest> forms;
};

class Pickers : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // The picker becomes both the fixture's `op` and the program's operator, so answers queued
    // through `op` reach the code under test.
    picker = std::make_shared<PickerOperator>();
    op = picker;
    SETOPERATOR(op);
  }
  // Adds one transaction for merchant M1 at the given time to the company database's transaction
  // table.
  void Tran(const std::string& dateTime) {
    db->Exec("INSERT INTO `" + db->Company() +
             "`.`transaction` (MerchantID, DateTime) VALUES ('M1', '" + dateTime + "')");
  }
  Date D(int y, int m, int d) { return Date::FromYMD(y, m, d); }
  std::shared_ptr<PickerOperator> picker;
};

// With no transactions the first date is 2005-01-01. With rows it is the earliest one's date, here
// 2006-05-03. Once the earliest (1999-12-31) lies before 2001, the answer falls back to
// 2005-01-01.
TEST_F(Pickers, FirstTransactionDate) {
  EXPECT_EQ(SELFIRSTTRAN(), D(2005, 1, 1));  // no transaction yet
  Tran("2008-02-01 10:00:00");
  Tran("2006-05-03 23:10:00");
  EXPECT_EQ(SELFIRSTTRAN(), D(2006, 5, 3));
  Tran("1999-12-31 10:00:00");  // before 2001
  EXPECT_EQ(SELFIRSTTRAN(), D(2005, 1, 1));

  // Drops the server and points the alias at nothing, so no connection can be made and the date
  // falls back to the fixture's today.
  SQLSETSERVER(nullptr);
  CSERVER = "NO-SUCH-ALIAS";
  EXPECT_EQ(SELFIRSTTRAN(), D(2026, 12, 14));  // no connection: today
}

// On 2026-12-13 the list starts at November 2026, the last whole month, and runs newest first down
// to March 2005, the month of the only transaction. November gives start 20261101, end 20261201,
// its caption, the code MSNOV26 and a fifth value of 2026-12-05.
TEST_F(Pickers, MonthFromTheList) {
  clock->Set("20261213120000");
  Tran("2005-03-15 09:00:00");
  op->Answer("November 2026");
  EXPECT_EQ(SELECTMONTH(),
            (ReportPeriod{Value("20261101"), Value("20261201"), Value("November 2026"),
                          Value("MSNOV26"), Value(D(2026, 12, 5))}));
  ASSERT_EQ(picker->selects.size(), 1u);
  EXPECT_EQ(picker->selects[0].title, "Select the Month to Report");
  EXPECT_EQ(picker->selects[0].items.front(), "November 2026");
  EXPECT_EQ(picker->selects[0].items.back(), "March 2005");

  op->Answer("March 2005");
  // With a caller's argument, the first value is still the picked month's first day.
  EXPECT_EQ(SELECTMONTH("Billing")[0], Value("20050301"));
  op->Answer("<cancel>");
  EXPECT_TRUE(SELECTMONTH().empty());

  // The last-month form asks nothing.
  EXPECT_EQ(SELECTMONTH("", true),
            (ReportPeriod{Value("20261101"), Value("20261201"), Value("November 2026"), Value(""),
                          Value(D(2026, 12, 5))}));
  EXPECT_EQ(picker->selects.size(), 3u);
}

// On 2026-11-20 the quarters run oldest first, from Q3 2005 (the transaction's quarter) to Q3
// 2026, the last one already ended. The picked quarter's code is its start date.
TEST_F(Pickers, QuarterAndYear) {
  clock->Set("20261120120000");
  Tran("2005-08-15 09:00:00");
  op->Answer("Q2 / 2025 (Apr-Jun)");
  EXPECT_EQ(SELECTQUARTER(),
            (ReportPeriod{Value("20250401"), Value("20250701"),
                          Value("Second Quarter 2025 (Apr-Jun)"), Value("20250401"), Value("")}));
  EXPECT_EQ(picker->selects[0].items.front(), "Q3 / 2005 (Jul-Sep)");
  EXPECT_EQ(picker->selects[0].items.back(), "Q3 / 2026 (Jul-Sep)");

  // Years run newest first, from 2025 (the last whole year) down to 2006. Their start and end
  // values are Dates, not text.
  op->Answer("2025");
  EXPECT_EQ(SELECTYEAR(), (ReportPeriod{Value(D(2025, 1, 1)), Value(D(2026, 1, 1)),
                                        Value("Calendar Year 2025"), Value(""), Value("")}));
  EXPECT_EQ(picker->selects[1].items.front(), "2025");
  EXPECT_EQ(picker->selects[1].items.back(),
            "2006");  // the first transaction's year is not offered
  op->Answer("<cancel>");
  EXPECT_TRUE(SELECTYEAR().empty());
}

// On 2005-10-31 the automatic form returns period code PER3 without asking.
TEST_F(Pickers, FourteenDayPeriod) {
  clock->Set("20051031120000");
  EXPECT_EQ(SELECTPERIOD(Value(true))[3], Value("PER3"));
  EXPECT_TRUE(picker->selects.empty());

  // The newest marked line gives the period; its code is its place in the list.
  op->Answer("2|3");
  ReportPeriod p = SELECTPERIOD(Value("A caller's title"));
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0], Value("20051003"));
  EXPECT_EQ(p[2], Value("Period 2 - 10/03/05 to 10/16/05"));
  EXPECT_EQ(p[3], Value("PD2"));
  EXPECT_EQ(picker->selects[0].title, "Select Period for Report");
  EXPECT_TRUE(picker->selects[0].multi);
  EXPECT_EQ(picker->selects[0].items.front(), "Period 3 - 10/17/05 to 10/30/05");

  op->Answer("<cancel>");
  EXPECT_TRUE(SELECTPERIOD().empty());

  // On 2005-10-02 the automatic form finds no period and returns an empty one.
  clock->Set("20051002120000");
  EXPECT_TRUE(SELECTPERIOD(Value(true)).empty());
}

TEST_F(Pickers, DateRangeRefusesAnEndBeforeTheStart) {
  // An answer gives the three fields separated by '|', the first (the read-only caption) left
  // empty. The first answer ends before it starts, so it is refused and the form is asked again.
  op->Answer("|12/05/26|12/01/26");
  op->Answer("|12/01/26|12/01/26");
  // The start gets 000000 and the end 235959, so the last second of the end day is inside the
  // span.
  EXPECT_EQ(SELECTRANGE(), (ReportPeriod{Value("20261201000000"), Value("20261201235959"),
                                         Value("12/01/26 to 12/01/26"), Value(""), Value("")}));
  EXPECT_TRUE(op->Saw("End date must be after start date"));
  ASSERT_EQ(picker->forms.size(), 2u);
  const FormRequest& first = picker->forms[0];
  EXPECT_EQ(first.title, "Select Date Range");
  ASSERT_EQ(first.fields.size(), 3u);
  EXPECT_EQ(first.fields[0].value, Value("^Select Start and End Date"));  // shown read-only
  EXPECT_EQ(first.fields[1].value, Value(D(2026, 11, 13)));               // yesterday minus 30 days
  EXPECT_EQ(first.fields[2].value, Value(D(2026, 12, 13)));               // yesterday
  // Asked again with what the operator entered.
  EXPECT_EQ(picker->forms[1].fields[1].value, Value(D(2026, 12, 5)));

  op->Answer("<cancel>");
  EXPECT_TRUE(SELECTRANGE().empty());
}

// The program's own operator shows the window with two calendars; it keeps
// itself open when the end is before the start.
TEST_F(Pickers, DateRangeWindowWithTwoCalendars) {
  SETOPERATOR(std::make_shared<QtOperator>());
  std::string window, caption, refusal;
  QDate startShown, endShown;
  bool openAfterRefusal = false;
  KitWhenModal([&](QWidget* d) {
    ASSERT_NE(d, nullptr);
    window = d->objectName().toStdString();
    auto* label = d->findChild<QLabel*>("label_1");
    auto* from = d->findChild<QCalendarWidget*>("monthcal_1");
    auto* to = d->findChild<QCalendarWidget*>("monthcal_2");
    auto* done = d->findChild<QPushButton*>("b_done");
    if (!label || !from || !to || !done) {
      KitCloseBox(d);
      FAIL() << "not the date range window";
    }
    caption = label->text().toStdString();
    startShown = from->selectedDate();
    endShown = to->selectedDate();
    // Reversed dates, to see the refusal and the window staying open.
    from->setSelectedDate(QDate(2026, 12, 5));
    to->setSelectedDate(QDate(2026, 12, 1));
    // Answers the refusal box that the first click on done brings up.
    KitWhenModal([&](QWidget* box) {
      refusal = KitBoxText(box);
      KitClickBoxButton(box, "ok");
    });
    done->click();
    openAfterRefusal = d->isVisible();
    // A valid end this time, so the second click closes the window and SELECTRANGE returns.
    to->setSelectedDate(QDate(2026, 12, 6));
    done->click();
  });
  const ReportPeriod got = SELECTRANGE("Funding Deposit Summary");
  // Puts the scripted operator back before the checks, so a failing check leaves later tests with
  // the usual operator.
  SETOPERATOR(op);
  EXPECT_EQ(window, "DateRange");
  EXPECT_EQ(caption, "Funding Deposit Summary");
  EXPECT_EQ(startShown, QDate(2026, 11, 13));  // yesterday minus 30 days
  EXPECT_EQ(endShown, QDate(2026, 12, 13));    // yesterday
  EXPECT_EQ(refusal, "End date must be after start date");
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(got, (ReportPeriod{Value("20261205000000"), Value("20261206235959"),
                               Value("12/05/26 to 12/06/26"), Value(""), Value("")}));
}

// The date is written into the caller's variable only when the form is answered. After a cancel it
// keeps 2026-12-25 and the call returns false.
TEST_F(Pickers, SingleDate) {
  Date d = D(2026, 1, 1);
  op->Answer("20261225");
  EXPECT_TRUE(SELECTDATE("Deposit Date", d));
  EXPECT_EQ(d, D(2026, 12, 25));
  EXPECT_EQ(picker->forms[0].fields[0].label, "Select");
  op->Answer("<cancel>");
  EXPECT_FALSE(SELECTDATE("Deposit Date", d));
  EXPECT_EQ(d, D(2026, 12, 25));
}

// Four rows sit on the edges of 2025. The year and the month of December count only the rows
// inside them. A one-day range keeps 23:59:59, and the wide range takes all four, including
// 2026-01-01 00:00:00.
TEST_F(Pickers, ConditionsSelectExactlyTheSpan) {
  for (const char* t : {"2024-12-31 23:59:59", "2025-01-01 00:00:00", "2025-12-31 23:59:59",
                        "2026-01-01 00:00:00"}) {
    Tran(t);
  }
  auto count = [](const ReportPeriod& p) {
    // The condition comes as text with placeholders plus their values, passed on to SQLGETVALUEV.
    SqlCondition c = SELDATESQL(p);
    return SQLGETVALUEV("SELECT COUNT(*) FROM `transaction` WHERE " + c.text, Value(), c.values)
        .Number()
        .ToInt64();
  };
  EXPECT_EQ(count(SELYEARPERIOD(2025)), 2);
  EXPECT_EQ(count(SELMONTHPERIOD(D(2025, 12, 1))), 1);
  EXPECT_EQ(count(SELRANGEPERIOD(D(2025, 12, 31), D(2025, 12, 31))), 1);  // the last second counts
  EXPECT_EQ(count(SELRANGEPERIOD(D(2024, 12, 31), D(2026, 1, 1))), 4);
}

}  // namespace

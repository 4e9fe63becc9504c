/*
 * Reads the bank holidays from a common setting and answers business-day questions against them,
 * with an empty date meaning today. A HolidayScope reads the calendar once and makes it the active
 * one until it ends, so a run of checks inside it shares one read, while checks outside any scope
 * read the setting again each time. HOLIDAYADD asks for a date and adds it in a transaction that
 * locks the setting's row, so adds from two workstations are merged.
 */
#include "shell/Holidays.h"

#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "ui/Dialogs.h"

namespace {

// The innermost live HolidayScope, or null when none exists; the outer ones are chained through
// each scope's outer_.
HolidayScope*& ActiveScope() {
  static HolidayScope* scope = nullptr;
  return scope;
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

Date OrToday(const Date& d) {
  return d.IsEmpty() ? Today() : d;
}

// The innermost scope's calendar, or one read for this call.
template <typename F>
auto WithCalendar(F&& f) {
  // Without a scope, every call pays for a fresh read of the setting.
  if (HolidayScope* scope = ActiveScope()) return f(scope->Calendar());
  return f(HOLIDAYSLOAD());
}

bool Contains(const Array& list, const Date& d) {
  return HolidayCalendar::FromList(list).Has(d);
}

enum class AddOutcome { Added, Already, Failed };

// Adds the date to the list as it stands now, holding the setting's row for
// the read and the write so that a concurrent add on another workstation is
// merged, not overwritten.
AddOutcome AddLocked(const Date& d) {
  if (!CONNECTSQL()) return AddOutcome::Failed;
  DbTransaction tx;
  if (!tx.Open()) return AddOutcome::Failed;
  SQLGETVALUE(
      "SELECT VarName FROM " + SQLQUOTEIDENT(COMMONDB) + ".`Settings` WHERE VarName=%1 FOR UPDATE",
      Value(), HOLIDAYSETTING);
  const Array list = HOLIDAYSREAD();
  // Checked before the list is used, so a failed read's empty default is never written back in
  // place of the stored dates.
  if (OSERVER->NetErr()) return AddOutcome::Failed;
  if (Contains(list, d)) return AddOutcome::Already;
  if (!SETTSAVECOMMON(HOLIDAYSETTING, Value(HOLIDAYLISTADD(list, d)))) return AddOutcome::Failed;
  return tx.Commit() ? AddOutcome::Added : AddOutcome::Failed;
}

}  // namespace

Array HOLIDAYSREAD() {
  // A missing setting, or one that is not an array, reads as an empty list.
  Value v = SETTLOADCOMMON(HOLIDAYSETTING, Value(Array{}));
  return v.IsArray() ? v.Arr() : Array{};
}

HolidayCalendar HOLIDAYSLOAD() {
  return HolidayCalendar::FromList(HOLIDAYSREAD());
}

// The calendar is fixed at construction, so a holiday added while the scope lives is not seen
// through it. The scope saves the previous active one and the destructor restores it, so scopes
// must end in reverse order of creation.
HolidayScope::HolidayScope() : calendar_(HOLIDAYSLOAD()), outer_(ActiveScope()) {
  ActiveScope() = this;
}

HolidayScope::~HolidayScope() {
  ActiveScope() = outer_;
}

bool ISHOLIDAY(const Date& d) {
  const Date day = OrToday(d);
  return WithCalendar([&](const HolidayCalendar& c) { return ISHOLIDAY(day, c); });
}

bool ISBUSINESSDAY(const Date& d) {
  const Date day = OrToday(d);
  return WithCalendar([&](const HolidayCalendar& c) { return ISBUSINESSDAY(day, c); });
}

bool ISFIRSTBUSDOW(const Date& d) {
  const Date day = OrToday(d);
  return WithCalendar([&](const HolidayCalendar& c) { return ISFIRSTBUSDOW(day, c); });
}

bool ISFIRSTBUSDOM(const Date& d) {
  const Date day = OrToday(d);
  return WithCalendar([&](const HolidayCalendar& c) { return ISFIRSTBUSDOM(day, c); });
}

Date ADDONEBUSDAY(const Date& d) {
  const Date day = OrToday(d);
  return WithCalendar([&](const HolidayCalendar& c) { return ADDONEBUSDAY(day, c); });
}

Date ADDTWOBUSDAYS(const Date& d) {
  const Date day = OrToday(d);
  return WithCalendar([&](const HolidayCalendar& c) { return ADDTWOBUSDAYS(day, c); });
}

void HOLIDAYLIST() {
  OPERATOR().Message(MsgKind::Info, "Registered Bank Holidays", HOLIDAYLISTTEXT(HOLIDAYSREAD()));
}

bool HOLIDAYADD() {
  const Array list = HOLIDAYSREAD();
  Date offered = Today();
  if (!list.empty()) {
    const Value& last = list.back();
    // The last entry may be a date or its 8-character text; one that does not parse leaves today
    // as the offer.
    const Date d = last.IsDate() ? last.DateValue() : Date::FromText8(last.Text());
    if (!d.IsEmpty()) offered = d;
  }
  Array r = INPUTWINDOW("Add a Bank Holiday", {Value("Holiday")}, {Value(offered)}, {Value()}, -1,
                        -1, true, {"Add", "Cancel"});
  // Cancel or an empty date returns false with no message.
  if (INPUTWINCANCELLED(Value(r)) || !r[0].IsDate() || r[0].DateValue().IsEmpty()) return false;
  const Date day = r[0].DateValue();
  switch (AddLocked(day)) {
    case AddOutcome::Added:
      return true;
    case AddOutcome::Already:
      OPERATOR().Message(MsgKind::Stop, "Add Holiday",
                         HOLIDAYDISPLAY(day) + " is already registered as a holiday");
      return false;
    case AddOutcome::Failed:
      OPERATOR().Message(MsgKind::Stop, "Add Holiday",
                         HOLIDAYDISPLAY(day) + " could not be saved as a holiday");
      break;
  }
  return false;
}

void GETJULIANDATE() {
  JulianDateDialog();
}

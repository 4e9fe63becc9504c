#pragma once
// The lines the pages of the "Merchant Maintenance" window list, and the
// dates of a new or edited recurring charge, as plain functions of their
// rows.
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"

// Charges: a one-time charge: date (first 10 characters of its date-time),
// description padded to 29, amount in 8 with 2 decimals, "CR" or two
// blanks, " [" dealer cost "] " right-aligned in 9, type padded to 4.
std::string MEPOSTLINE(const std::string& dateTime, const std::string& descrip,
                       const Decimal& amount, bool credit, const Decimal& dlrCost,
                       const std::string& type);
// MID/TID: the terminal ID padded to 20, a blank, the processor name padded to 24.
std::string METIDLINE(const std::string& tid, const std::string& processor);
// Boarding: status, the time "hh:mm" of a request of today, "DD/MM" of this
// year, else "MM-YY", and the boarding id. `dateTime` and `now` are
// 14-character date-times.
std::string MEPAPILINE(const std::string& status, const std::string& dateTime,
                       const std::string& boardingId, const std::string& now);
// Misc: a web user: "*" for a disabled user or a blank, the ID, a blank, the name.
std::string MEUSERLINE(bool disabled, const std::string& userId, const std::string& name);
inline constexpr const char* MEUSERNONE = " < add default MerchID login > ";
inline constexpr const char* MEUSERADD = " << add a VLR login >> ";
// What a double-click on a web-user line opens: "<<", "<" or the user ID
// (the line from its second character up to the first blank).
std::string MEUSERCODE(const std::string& line);
// Notes: the type, the age right-aligned in 5, a blank, the description.
std::string MENOTELINE(const std::string& type, const std::string& age,
                       const std::string& descrip);
// E-mails: a sent mail's date ("YYYY-MM-DD " beyond 365 days, else
// "DD/MM hh:mm"), "Mail Errors" or "Waiting... " for an unsent one, then a
// blank and the subject padded to 45.
std::string MEMAILLINE(bool sent, int errors, const std::string& dateTime,
                       const std::string& subject, const std::string& now);
// Inventory: "RENT" for DEPR, "OWN " for DEPS, else the status; the type;
// the serial trimmed. The serial of a line is its text after the last blank.
std::string MEDEVICELINE(const std::string& status, const std::string& type,
                         const std::string& serial);
std::string MEDEVICESERIAL(const std::string& line);
// Files: the description trimmed, " [" or " +Note [" when it has a note,
// the file name and "]".
std::string MEFILELINE(const std::string& descrip, bool hasNote, const std::string& fileName);

// The annual volume panel.
struct MEVolume {
  long long salesCount = 0, refundCount = 0, chbkCount = 0;
  Decimal salesAmount, refundAmount, chbkAmount;
  std::string boarded;     // earliest audit date-time, "" none
  std::string firstTran;   // earliest transaction date-time, "" none
  std::string lastTran;    // newest transaction date-time, "" none
};
std::vector<std::string> MEVOLUMELINES(const MEVolume& v, const std::string& now);

// Recurring charges: the date an anniversary MMDD shows this year (29
// February taken as the 28th in a year without it); empty for no date.
Date MERECANNIVERSARY(const std::string& mmdd, int year);
// The next billing of a new charge not billed tonight: a monthly one the
// same day next month (the month's last day when it has no such day), an
// annual one the next date of its MMDD after today. 14 characters.
std::string MERECNEXTBILLING(const std::string& type, const std::string& mmdd, const Date& today);

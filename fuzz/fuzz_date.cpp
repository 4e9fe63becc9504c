// Date text: the 8-character and display forms, and the date-time helpers
// that read stored or typed date and time texts. Input: a text, optionally a
// line break and a second text.
#include <string>

#include "FuzzCheck.h"
#include "common/Date.h"
#include "common/Decimal.h"
#include "common/MiscProc.h"
#include "common/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  const size_t cut = text.find('\n');
  const std::string a(text.substr(0, cut));
  const std::string b(cut == std::string_view::npos ? "" : text.substr(cut + 1));

  Date d8 = Date::FromText8(a);
  if (!d8.IsEmpty()) {
    FUZZ_CHECK(Date::FromText8(d8.Text8()) == d8);
    FUZZ_CHECK(Date::IsValidYMD(d8.Year(), d8.Month(), d8.Day()));
    (void)d8.AddMonths(static_cast<int>(size % 2400) - 1200).Display();
  }
  Date dd = Date::FromDisplay(a);
  if (!dd.IsEmpty()) {
    FUZZ_CHECK(dd.Display().size() == 8);
    if (dd.Year() >= 1980 && dd.Year() <= 2079) FUZZ_CHECK(Date::FromDisplay(dd.Display()) == dd);
  }

  (void)DTCHECK(a);
  (void)DTSHORT(a);
  (void)ISANNIVERSARYDT(a);
  (void)TTOS(a);
  Decimal secs = TIMETOSEC(Value(a));
  FUZZ_CHECK(secs >= Decimal(0) && secs < Decimal(86400));
  (void)DTDIFF(a, b);
  (void)DTDIFFS(a, b);
  // Day counts and seconds as they are typed or stored.
  if (auto n = Decimal::TryFromText(b)) {
    try {
      (void)DTADDDAYS(a, *n);
      (void)SECTOTIME(*n, true, true);
    } catch (const DecimalOverflow&) {
    }
  }
  return 0;
}

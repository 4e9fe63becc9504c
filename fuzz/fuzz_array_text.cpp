// Array text as stored in settings and table columns: reading never
// allocates beyond a fixed multiple of the text nor recurses without bound,
// and what was read writes and reads back the same after one pass. The bank
// holiday setting is such a text: its calendar holds each date once, in order.
#include <algorithm>
#include <functional>

#include "FuzzCheck.h"
#include "common/Holidays.h"
#include "common/MiscProc.h"
#include "common/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  bool complete = false;
  Array first = STRTOARR(text, &complete);
  // A date read from a four-digit year moves into the two-digit window once;
  // after that the text is stable.
  const std::string written = ARRTOSTR(first);
  Array second = STRTOARR(written, &complete);
  FUZZ_CHECK(complete);
  const std::string again = ARRTOSTR(second);
  Array third = STRTOARR(again, &complete);
  FUZZ_CHECK(complete);
  FUZZ_CHECK(Value(third) == Value(second));
  FUZZ_CHECK(ARRTOSTR(third) == again);
  (void)XTOC(Value(first));

  const HolidayCalendar holidays = HolidayCalendar::FromList(first);
  const std::vector<Date>& days = holidays.Days();
  FUZZ_CHECK(std::adjacent_find(days.begin(), days.end(), std::greater_equal<Date>()) == days.end());
  (void)HOLIDAYLISTTEXT(first);
  return 0;
}

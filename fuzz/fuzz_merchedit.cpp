// Text the merchant window reads from outside: the web site's reply to the
// status notification, a typed funding account, the exempt MIDs setting,
// anniversaries and numbers typed into the Billing page's boxes.
#include <string>

#include "FuzzCheck.h"
#include "merchants/MerchEdForm.h"
#include "merchants/MerchEdRules.h"
#include "merchants/MerchEdSave.h"
#include "merchedit/MerchEditLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  // The audit line gets one line of at most 200 characters.
  const std::string msg = MERCHEDNOTIFYMESSAGE(text);
  FUZZ_CHECK(msg.find('\r') == std::string::npos && msg.find('\n') == std::string::npos);
  FUZZ_CHECK(msg.size() <= 200 * 4);
  // A funding account is stored as its digits only, of the payout's shape.
  std::string why;
  if (auto acct = MEFUNDACCTPARSE(text, &why)) {
    FUZZ_CHECK(acct->size() >= 15 && acct->size() <= 21 && (*acct)[0] == '0');
    for (char c : *acct) FUZZ_CHECK(c >= '0' && c <= '9');
    const std::string label = MEFUNDACCTLABEL(*acct);
    FUZZ_CHECK(label.find(acct->substr(9)) == std::string::npos || acct->size() - 9 <= 3);
  } else {
    FUZZ_CHECK(!why.empty());
  }
  for (const std::string& mid : MERCHEDMIDLIST(text)) {
    FUZZ_CHECK(!mid.empty());
    FUZZ_CHECK(MSLETTERSDIGITS(mid) == mid);
  }
  (void)MERECANNIVERSARY(text.substr(0, 4), 2027);
  (void)MERECNEXTBILLING("A", text.substr(0, 4), Date::FromYMD(2026, 3, 10));
  (void)MSNUMTEXT(Decimal::FromText(text), 3);
  MerchEdFormMap f;
  f.SetText("T_CRDisc", text);
  (void)MSBADNUMBERS(f);
  return 0;
}

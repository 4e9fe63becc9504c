// The bulk void file reader: any bytes read without a crash; a line it takes
// for sending has the fixed fields it promises, and its request carries
// exactly those values (a reference can never add or change a tag).
#include "FuzzCheck.h"
#include "acquirers/BatchOp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzText(data, size);
  for (const BatchVoidLine& l : BATCHVOIDREAD(text)) {
    FUZZ_CHECK(l.number >= 1);
    if (!l.error.empty()) continue;
    FUZZ_CHECK(!l.badType);
    FUZZ_CHECK(l.termId.size() == 8 && l.oper.size() == 3);
    FUZZ_CHECK(l.voidType == (l.acqType == "C3" ? "M" : "V"));
    FUZZ_CHECK(l.amount > Decimal(0) && l.amount.Round(2) == l.amount);
    FUZZ_CHECK(l.ref.size() <= 60);
    const TagValue sent(BATCHVOIDREQUEST(l).GetTVString());
    FUZZ_CHECK(sent.Size() == 5);
    FUZZ_CHECK(sent.GetValue("TERMID") == l.termId && sent.GetValue("OPERID") == l.oper);
    FUZZ_CHECK(sent.GetValue("TYPE") == l.voidType && sent.GetValue("REF") == l.ref);
    FUZZ_CHECK(sent.GetValue("AMT") == BATCHCENTS(l.amount));
  }
  return 0;
}

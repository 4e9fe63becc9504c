// The gateway's reply as the client reads it: the reply record, its result
// code and text, the "TEXT=" field, and the masked form kept in logs (no card
// value survives masking).
#include "FuzzCheck.h"
#include "common/CardSeal.h"
#include "platform/GatewayClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  ZedivuvORE g;
  g.oResp = TagValue(text);
  FUZZ_CHECK(g.IsApproved() == (g.ErrorNumber() == "0000"));
  FUZZ_CHECK(g.Approved() == (g.IsApproved() ? 1 : 0));
  if (!g.oResp.Has("TEXT")) FUZZ_CHECK(g.ResultText() == "No response");
  if (!g.oResp.Has("CODE")) FUZZ_CHECK(g.ErrorNumber() == "NONE");
  FUZZ_CHECK(g.GetRespField("FUZZ-ABSENT-TAG", "dflt") == "dflt" || g.oResp.Has("FUZZ-ABSENT-TAG"));

  const std::string field = GETTEXTFIELD(text);
  FUZZ_CHECK(field.find('&') == std::string::npos);
  if (text.find("TEXT=") == std::string::npos) FUZZ_CHECK(field.empty());
  else FUZZ_CHECK(text.find("TEXT=" + field) != std::string::npos);

  const std::string masked = GATEWAYMASKED(g.oResp);
  const TagValue back(masked);
  for (const TagValue::Entry& e : g.oResp.Entries()) {
    if (e.isGroup || e.tag != "CARD" || e.text.size() < 12) continue;
    if (back.IsValue("CARD")) FUZZ_CHECK(back.GetValue("CARD") != e.text || e.text == CARDMASK(e.text));
  }
  return 0;
}

// The boarding service's readers of outside and stored text: the template's
// tags, the filled request (a value can never add members or break the
// document), a typed date of birth, and the service's replies.
#include <algorithm>

#include "FuzzCheck.h"
#include "acquirers/Papi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  const Date today = Date::FromYMD(2026, 12, 14);

  // Tags: each a "<<...>>" of the text, once, in order of first appearance.
  const std::vector<std::string> tags = PAPIGETTAGS(text);
  size_t last = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    const std::string& t = tags[i];
    FUZZ_CHECK(t.size() >= 4 && t.rfind("<<", 0) == 0 && t.compare(t.size() - 2, 2, ">>") == 0);
    const size_t at = text.find(t);
    FUZZ_CHECK(at != std::string::npos && (i == 0 || at > last));
    FUZZ_CHECK(std::count(tags.begin(), tags.end(), t) == 1);
    last = at;
  }

  // The text as a value: the body stays one document with one member.
  std::string why;
  const std::string body =
      PAPIBUILDREQUEST(R"({"name":"<<NAME>>","id":"<<APPID>>"})", {{"<<NAME>>", text}}, "Q1",
                       today, &why);
  FUZZ_CHECK(!body.empty());
  const auto doc = PAPIREADJSON(body);
  FUZZ_CHECK(doc && doc->size() == 2 && (*doc)["id"] == "Q1");

  // The text as a template, every tag given a value.
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& t : tags) values.emplace_back(t, "1970-05-03");
  const std::string filled = PAPIBUILDREQUEST(text, values, "Q1", today, &why);
  if (!filled.empty()) FUZZ_CHECK(nlohmann::ordered_json::accept(filled));

  // The text as a date of birth: a real day or none.
  const Date dob = PAPIREADDOB(text, today);
  if (!dob.IsEmpty()) FUZZ_CHECK(PAPIREADDOB(dob.Sql(), today) == dob);

  // The text as a reply.
  if (const auto reply = PAPIREADJSON(text)) {
    FUZZ_CHECK(reply->is_object());
    const auto ok = PAPIRESPONSEOK(*reply);
    FUZZ_CHECK(ok.has_value() == reply->contains("responseId"));
  }
  return 0;
}

// The boarding service's readers of outside and stored text: the template's
// tags, the filled request (a value can never add members or break the
// document), a typed date of birth, and the service's replies.
#include <algorithm>

#include "FuzzCheck.h"
#include "acquirers/Papi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(FuzzText(data, size));
  const Date today = Date::FromYMD(2026, 12, 14);

  // Tags: the text read once from the left, each "<<" opening a tag that the
  // first ">>" after it closes (a tag's own text may hold "<<"); the tags are
  // the distinct ones in order of first appearance. Parsed here, not found by
  // searching the text: "<<X>>" may also lie inside an earlier, longer tag.
  const std::vector<std::string> tags = PAPIGETTAGS(text);
  std::vector<std::string> seen;
  for (size_t at = 0; at + 1 < text.size();) {
    if (text[at] != '<' || text[at + 1] != '<') {
      ++at;
      continue;
    }
    size_t close = std::string::npos;
    for (size_t i = at + 2; i + 1 < text.size(); ++i)
      if (text[i] == '>' && text[i + 1] == '>') {
        close = i;
        break;
      }
    if (close == std::string::npos) break;
    const std::string tag = text.substr(at, close + 2 - at);
    if (std::find(seen.begin(), seen.end(), tag) == seen.end()) seen.push_back(tag);
    at = close + 2;
  }
  FUZZ_CHECK(tags == seen);

  // The text as a value: the body stays one document with one member.
  std::string why;
  const std::string body = PAPIBUILDREQUEST(R"({"name":"<<NAME>>","id":"<<APPID>>"})",
                                            {{"<<NAME>>", text}}, "Q1", today, &why);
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

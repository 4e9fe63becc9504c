// The workflow diagram from stored step names, result captions and targets:
// whatever the texts and however the results loop, the page holds only the
// diagram's own markup (every text escaped) and stays bounded.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "workflow/WorkflowEditor.h"

namespace {

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Input: the workflow's name on the first line; then one step a line: its
// name, "A" for a system action or "C" for a task that may complete, then
// results separated by tabs: "S<step>:caption", "F<code>:caption",
// "C:caption" or any other text.
TWorkflow Build(std::string_view text) {
  TWorkflow f;
  const auto lines = Split(text, '\n');
  f.SetName(lines.empty() ? "" : lines[0]);
  for (size_t i = 1; i < lines.size() && i <= 60; ++i) {
    const auto fields = Split(lines[i], '\t');
    TWorkStep s;
    s.Setid(Decimal(static_cast<int64_t>(i)));
    s.SetName(fields[0]);
    const std::string kind = fields.size() > 1 ? fields[1] : "";
    if (kind == "A") s.SetType("ACTION");
    if (kind == "C") s.SetComplete(true);
    for (size_t k = 2; k < fields.size() && k < 12; ++k) {
      const std::string& e = fields[k];
      const size_t colon = e.find(':');
      const std::string head = e.substr(0, colon), caption = colon == std::string::npos ? e : e.substr(colon + 1);
      if (!head.empty() && head[0] == 'S')
        s.Exits.push_back(WorkExit::ToStep(static_cast<int>(std::clamp(std::strtol(head.c_str() + 1, nullptr, 10), -1000L, 1000L)), caption));
      else if (!head.empty() && head[0] == 'F')
        s.Exits.push_back(WorkExit::ToFlow(head.substr(1), caption));
      else if (head == "C")
        s.Exits.push_back(WorkExit::ToComplete(caption));
      else
        s.Exits.push_back(WorkExit::Unset(caption));
    }
    f.Steps.push_back(s);
  }
  f.SetFirstStep(Decimal(f.Steps.empty() ? 0 : 1));
  return f;
}

void CheckMarkup(const std::string& html) {
  static const std::set<std::string> tags = {
      "!DOCTYPE", "html", "/html", "head", "/head", "meta", "title", "/title", "style", "body",
      "/body",    "h3",   "/h3",   "div",  "/div",  "ul",   "/ul",   "li",     "/li",    "span",
      "/span",    "hr",   "br",    "b",    "/b"};
  size_t depth = 0, p = 0;
  while ((p = html.find_first_of("<&", p)) != std::string::npos) {
    if (html[p] == '&') {
      bool known = false;
      for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;"})
        known = known || html.compare(p, std::string(e).size(), e) == 0;
      FUZZ_CHECK(known);
      ++p;
      continue;
    }
    size_t end = html.find_first_of(" />", p + 1);
    FUZZ_CHECK(end != std::string::npos);
    if (html[end] == '/' && end == p + 1) end = html.find_first_of(" >", end + 1);
    const std::string tag = html.substr(p + 1, end - p - 1);
    FUZZ_CHECK(tags.count(tag) == 1);
    if (tag == "style") {
      p = html.find("</style>", p);
      FUZZ_CHECK(p != std::string::npos);
      p += 8;
      continue;
    }
    if (tag == "li") ++depth;
    if (tag == "/li") {
      FUZZ_CHECK(depth > 0);
      --depth;
    }
    p = end;
  }
  FUZZ_CHECK(depth == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  TWorkflow f = Build(FuzzText(data, size));
  const std::string html = WFDIAGRAMHTML(f);
  CheckMarkup(html);
  // Bounded: 11 trees of at most 50 steps each, every step with its results.
  FUZZ_CHECK(html.size() < 12 * 51 * 12 * (2 * size + 200) + 10000);
  return 0;
}

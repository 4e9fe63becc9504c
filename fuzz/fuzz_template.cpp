// The template engine over any template text and data: it never crashes or
// loops, a text without markers comes out unchanged, the same template and
// data render the same twice (the parse cache changes nothing), and data
// values come out as text, never parsed as template.
//
// Input: the template, then optionally "\n--\n" and the data as
// "name=value" lines; the last data value is also rendered through the raw,
// escaped and extend markers and through an expression.
#include "FuzzCheck.h"

#include <string>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "shell/TemplateEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input = FuzzText(bytes, size);
  CPROGRAMFOLDER = "/nonexistent-template-fuzz/";
  size_t cut = input.find("\n--\n");
  std::string tpl(input.substr(0, cut));
  std::string_view rest = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 4);

  MapRef data = NewMap();
  std::string last;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    last = std::string(line.substr(eq + 1));
    data->Set(line.substr(0, eq), Value(last));
  }
  MapRef row = NewMap();
  row->Set("Item", Value(last));
  row->Set("Amount", Value(Decimal::FromParts(123456789, 2)));
  data->Set("Rows", Value(Array{Value(row), Value(row)}));
  data->Set("Flag", Value(true));
  data->Set("Inner", Value(row));
  data->Set("Amount", Value(Decimal::FromParts(-5, 1)));
  data->Set("FuzzValue", Value(last));

  TemplateContext ctx;
  ctx.data = Value(data);
  ctx.session = Value(row);
  for (bool debug : {false, true}) {
    TemplateOutcome a = TEMPLATEEXPAND(tpl, ctx, "fuzz", debug);
    TemplateOutcome b = TEMPLATEEXPAND(tpl, ctx, "fuzz", debug);
    FUZZ_CHECK(a.html == b.html);
    FUZZ_CHECK(a.errors == b.errors);
    FUZZ_CHECK(a.errors.empty() == a.errorText.empty());
  }
  if (!tpl.empty() && tpl.find("{{") == std::string::npos && tpl.find("<!--") == std::string::npos)
    FUZZ_CHECK(TEMPLATEEXPAND(tpl, ctx, "fuzz").html == tpl);
  (void)TEMPLATEMODEL(tpl);

  const std::string trimmed = ALLTRIM(last);
  // Raw values cannot open a comment; everything else comes out as given.
  std::string shown;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed.compare(i, 4, "<!--") == 0) {
      shown += "&lt;";
      continue;
    }
    shown += trimmed[i];
  }
  FUZZ_CHECK(TEMPLATEEXPAND("{{: FuzzValue}}", ctx, "v").html == shown);
  FUZZ_CHECK(TEMPLATEEXPAND("{{extend FuzzValue}}", ctx, "v").html == shown);
  FUZZ_CHECK(TEMPLATEEXPAND("<!--extend FuzzValue-->", ctx, "v").html == shown);
  FUZZ_CHECK(TEMPLATEEXPAND("{{= FuzzValue}}", ctx, "v").html == UHTMLENCODE(trimmed));
  FUZZ_CHECK(TEMPLATEEXPAND("[{{loop Rows}}{{: Item}}{{endloop}}]", ctx, "v").html ==
             "[" + shown + shown + "]");
  if (last.find("}}") == std::string::npos)
    (void)TEMPLATEEXPAND("{{exp " + last + "}}", ctx, "x");
  return 0;
}

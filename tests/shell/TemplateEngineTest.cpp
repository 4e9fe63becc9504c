// The template engine: every marker word, the money forms, the codings,
// includes and extends and every error text, as tables of template, data and
// the exact output.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"
#include "shell/TemplateEngine.h"
#include "support/DbFixture.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

class Badge : public TemplateObject {
 public:
  std::string ClassName() const override { return "BADGE"; }
  bool TemplateMember(const std::string& name, Value& out) const override {
    if (UpperAscii(name) == "KIND") {
      out = Value("gold");
      return true;
    }
    return false;
  }
  std::string TemplateText() const override { return "badge<1>"; }
  std::string TemplateHtml() const override { return "<em>badge</em>"; }
};

MapRef Row(std::initializer_list<std::pair<const char*, Value>> items) {
  MapRef m = NewMap();
  for (const auto& [k, v] : items) m->Set(k, v);
  return m;
}

class TemplateEngine : public ::testing::Test {
 protected:
  // SetUp points CPROGRAMFOLDER at a fresh temporary folder, so every include and file marker
  // resolves under its tpl subfolder. It then writes the fixture files, fixes the clock and clears
  // the parse cache. As a result, each test starts with no cached templates and with DATE() on a
  // known day.
  void SetUp() override {
    folder = MakeTempFolder("tpl-engine");
    ASSERT_FALSE(folder.empty());
    // The previous folder is kept so TearDown can put the global back for the rest of the run.
    oldFolder = CPROGRAMFOLDER;
    // The trailing slash is required: expected error texts are built by appending "tpl/..."
    // straight onto CPROGRAMFOLDER.
    CPROGRAMFOLDER = folder.string() + "/";
    fs::create_directories(folder / "tpl" / "parts");
    WriteFile(folder / "tpl" / "part.html", "[{{Name}}]");
    WriteFile(folder / "tpl" / "parts" / "deep.html", "<{{include part}}>");
    // self.html includes itself, and ping.html and pong.html include each other. These give
    // include loops of length one and two for the "includes itself" error cases.
    WriteFile(folder / "tpl" / "self.html", "x{{include self}}");
    WriteFile(folder / "tpl" / "ping.html", "{{include pong}}");
    WriteFile(folder / "tpl" / "pong.html", "{{include ping}}");
    // note.txt holds markup characters, so {{file note.txt}} can show that plain file markers
    // escape what they read.
    WriteFile(folder / "tpl" / "note.txt", "a<b & c");
    WriteFile(folder / "tpl" / "caps.HTML", "C");
    // The explicit length 6 keeps the bytes after the embedded zero, which the literal alone would
    // cut off as a C string.
    WriteFile(folder / "tpl" / "logo.bin", std::string("\x89PNG\0\x01", 6));
    // secret.txt sits one level above tpl. The cases expect each way of reaching it to be refused:
    // ../ names, the link.html symlink made next, and the Ext and Evil data texts.
    WriteFile(folder / "secret.txt", "TOP SECRET");
    fs::create_symlink(folder / "secret.txt", folder / "tpl" / "link.html");
    // A fixed clock makes DATE() in expressions give the same day on every run, so expected dates
    // can be literal text.
    clock = std::make_shared<FixedClock>("20261214093000");
    SETPROGRAMCLOCK(clock);
    // Cached parses from an earlier test would otherwise skew the TEMPLATECACHESIZE counts in
    // ParsedOnceAndRenderedOverNewData.
    TEMPLATECACHECLEAR();

    // The shared data row holds one value of each kind the expected error texts name by letter: C
    // text, A array, L logical, H map, U undefined and D date. It also holds amounts (Decimal,
    // text and bad text), a nested map and an object. Ext carries marker text so the extend cases
    // can show it printed, never parsed.
    data = Row({
        {"Name", Value("O'Brien & <Sons>")},
        {"Html", Value("<b>x</b>")},
        {"Padded", Value("  hi  ")},
        {"Amount", Value(Decimal::FromParts(12345, 1))},  // 1234.5
        {"Big", Value(*Decimal::Parse("1234567.891"))},
        {"Negative", Value(Decimal(-5))},
        {"AmountText", Value("$1,234.56")},
        {"BadAmount", Value("12abc")},
        {"Zero", Value(Decimal(0))},
        {"Empty", Value("")},
        {"Flag", Value(true)},
        {"Off", Value(false)},
        {"When", Value(Date::FromYMD(2026, 12, 14))},
        {"NoDate", Value(Date())},
        {"Nothing", Value()},
        {"Items", Value(Array{Value(Row({{"Item", Value("A")}, {"Price", Value(*Decimal::Parse("1.5"))}})),
                              Value(Row({{"Item", Value("B&B")}, {"Price", Value(Decimal(2))}}))})},
        {"NoItems", Value(Array{})},
        {"Inner", Value(Row({{"City", Value("Laval")}}))},
        {"Badge", Value(ObjectRef(std::make_shared<Badge>()))},
        {"Ext", Value("<i>{{Name}}</i>{{file secret.txt}}<!--#exp 1+1-->{{include part}}")},
    });
    // Session values are read through sess markers and SESS: names. Tag holds markup so escaped
    // and raw session output differ.
    session = Row({{"User", Value("ADMIN001")}, {"Fee", Value(Decimal(3))}, {"Tag", Value("<u>")}});
    // The merchant answers DBANAME and MERCHID in any case and returns false for every other name.
    // The error cases expect that false to become "Merchant data not found".
    auto m = std::make_shared<TemplateMerchant>();
    m->merchId = "M0000001";
    m->field = [](const std::string& name, Value& out) {
      if (UpperAscii(name) == "DBANAME") out = Value("Café <Ltée>");
      else if (UpperAscii(name) == "MERCHID") out = Value("M0000001");
      else return false;
      return true;
    };
    merchant = m;
  }
  // The clock and folder globals are restored before the folder is removed. The error_code
  // overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    SETPROGRAMCLOCK(nullptr);
    CPROGRAMFOLDER = oldFolder;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Expand runs TEMPLATEEXPAND on the fixture data and session under the report name "Test".
  // french picks the money forms, withMerchant=false passes a null merchant for the "No merchant
  // active" case, and debug turns on the red error markers.
  TemplateOutcome Expand(const std::string& tpl, bool french = false, bool withMerchant = true,
                         bool debug = false) {
    TemplateContext ctx;
    ctx.data = Value(data);
    ctx.session = Value(session);
    ctx.merchant = withMerchant ? merchant : nullptr;
    ctx.french = french;
    return TEMPLATEEXPAND(tpl, ctx, "Test", debug);
  }

  fs::path folder;
  std::string oldFolder;
  std::shared_ptr<FixedClock> clock;
  MapRef data, session;
  TemplateMerchantRef merchant;
};

struct Case {
  const char* tpl;
  const char* out;
};

TEST_F(TemplateEngine, EveryMarkerWordGivesItsExactOutput) {
  // The Base64 expectation comes from the raw value, so {{% Name}} must encode the unescaped text,
  // not its HTML form.
  const std::string b64Name = TDecode::Encode64("O'Brien & <Sons>");
  const std::string b64Logo = TDecode::Encode64(std::string("\x89PNG\0\x01", 6));
  // Each pair is a template and its exact output, and each must also give no errors. Unformatted
  // amounts print bare (1234.5, 0), while {{$}} pads to cents with grouping. Dates print
  // month/day/two-digit year, and an empty date prints blanks around the slashes. A plain object
  // prints its escaped TemplateText, and {{object}} prints TemplateHtml unescaped. In the exp DTOC
  // case, adding 18 days to the fixed day rolls both month and year. Division by zero yields 0
  // rather than an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text, no markers", "plain text, no markers"},
      // Values: escaped, raw, money, Base64; both marker forms.
      {"{{Name}}", "O'Brien &amp; &lt;Sons&gt;"},
      {"<!--#= Name-->", "O'Brien &amp; &lt;Sons&gt;"},
      {"{{= Name}}", "O'Brien &amp; &lt;Sons&gt;"},
      {"{{: Html}}", "<b>x</b>"},
      {"{{= Html}}", "&lt;b&gt;x&lt;/b&gt;"},
      {"{{% Name}}", b64Name},
      {"{{$ Amount}}", "$ 1,234.50"},
      {"{{Padded}}|", "hi|"},
      {"{{Name and more}}", "O'Brien &amp; &lt;Sons&gt;"},  // the word alone is the name
      {"{{Zero}}/{{Amount}}", "0/1234.5"},
      {"{{When}}", "12/14/26"},
      {"[{{NoDate}}]", "[  /  /  ]"},
      {"{{Badge}}", "badge&lt;1&gt;"},
      {"{{object Badge}}", "<em>badge</em>"},
      // Session data and the merchant.
      {"{{sess User}}", "ADMIN001"},
      {"{{sess Tag}}{{sess: Tag}}", "&lt;u&gt;<u>"},
      {"{{sess$ Fee}}", "$ 3.00"},
      {"{{= SESS:User}}", "ADMIN001"},
      {"{{merch DBAName}}", "Café &lt;Ltée&gt;"},
      {"{{merch: DBAName}}", "Café <Ltée>"},
      {"{{= MERCH:MerchID}}", "M0000001"},
      // Files inside the template folder.
      {"{{file note.txt}}", "a&lt;b &amp; c"},
      {"{{file% logo.bin}}", b64Logo},
      // Expressions.
      {"{{exp 2 * (3 + 4) - 1}}", "13"},
      {"{{exp UPPER(\"ab\") + LEFT(Name, 3)}}", "ABO'B"},
      {"{{exp DTOS(DATE())}}/{{exp DTOC(DATE() + 18)}}", "20261214/01/01/27"},
      {"{{exp MONEY(Amount * 1000)}}", "$ 1,234,500.00"},
      {"{{exp SUBSTR('abcdef', 2, 3) + STR(7, 3)}}", "bcd  7"},
      {"{{exp 10 / 0}}", "0"},
      // Blocks.
      {"{{if Flag}}Y{{else}}N{{endif}}", "Y"},
      {"{{if Off}}Y{{else}}N{{endif}}", "N"},
      {"<!--#if Off-->Y<!--#else-->N<!--#endhas-->.", "N."},
      {"{{if Flag}}Y{{endif}}{{if Off}}Y{{endif}}!", "Y!"},
      {"{{has Name}}Y{{else}}N{{endhas}}", "Y"},
      {"{{has Empty}}Y{{else}}N{{endhas}}", "N"},
      {"{{has Zero}}Y{{else}}N{{endhas}}", "N"},
      {"{{has NoItems}}Y{{else}}N{{endhas}}", "N"},
      {"{{has Missing}}Y{{else}}N{{endif}}", "N"},
      {"{{loop Items}}[{{Item}}:{{$ Price}}]{{endloop}}", "[A:$ 1.50][B&amp;B:$ 2.00]"},
      {"<!--#loop NoItems-->x<!--#endloop-->-", "-"},
      {"{{with Inner}}{{City}}{{endwith}}", "Laval"},
      {"{{sub Inner}}{{City}}<!--#endwith-->", "Laval"},
      {"{{with Badge}}{{Kind}}{{endwith}}", "gold"},
      {"{{loop Items}}{{has Flag}}{{Item}}{{else}}-{{endhas}}{{endloop}}", "--"},
      // Includes are template; extends are data text, never parsed.
      {"a{{include part}}b", "a[O'Brien &amp; &lt;Sons&gt;]b"},
      {"a<!--include part-->b", "a[O'Brien &amp; &lt;Sons&gt;]b"},
      {"{{include parts/deep}}", "<[O'Brien &amp; &lt;Sons&gt;]>"},
      {"{{include caps.HTML}}", "C"},
      {"{{extend Ext}}", "<i>{{Name}}</i>{{file secret.txt}}&lt;!--#exp 1+1-->{{include part}}"},
      {"<!--extend Ext-->.", "<i>{{Name}}</i>{{file secret.txt}}&lt;!--#exp 1+1-->{{include part}}."},
      // The text after the last marker stays; a stray closer drops the rest.
      {"{{Name}}!", "O'Brien &amp; &lt;Sons&gt;!"},
      {"a{{endif}}b{{Name}}", "a"},
      {"a<!--#endsub-->b", "a"},
  };
  // Every case goes through the same fixture data, session and merchant, with English money and no
  // debug markers.
  for (const auto& [tpl, want] : cases) {
    TemplateOutcome r = Expand(tpl);
    EXPECT_EQ(r.html, want) << tpl;
    EXPECT_TRUE(r.errors.empty()) << tpl << ": " << (r.errors.empty() ? "" : r.errors[0]);
  }
}

// Four rows are read through different paths to the same two fields. These are the lowercase
// strict map, the row with keys amt and WHO, the row without Who, and the row with an extra X
// first.
TEST_F(TemplateEngine, LoopRowsOfEveryShapeGiveTheirOwnFields) {
  // Rows built alike and rows that differ: keys in another order or case, a
  // field missing, an extra field first, a case-sensitive map. A field used
  // twice prints twice; texts escape & < > and the double quote; amounts
  // round to the cent either side of zero.
  MapRef strict = NewMap(false);
  // The strict map stores lowercase keys, yet the expected output shows {{Who}} and {{Amt}} still
  // found in it. Its 0.005 rounds up to $ 0.01.
  strict->Set("amt", Value(*Decimal::Parse("0.005")));
  strict->Set("who", Value("s"));
  // Traced expectations: -1234567.5 becomes "$ -1,234,567.50", and -0.004 rounds to 0.00 with no
  // minus sign, while -0.005 becomes -0.01. 999.999 carries into "$ 1,000.00". The row with only
  // Amt prints empty text for both Who reads.
  data->Set("Rows", Value(Array{
                        Value(Row({{"Who", Value(" a \"q\" & <b> ")}, {"Amt", Value(*Decimal::Parse("-1234567.5"))}})),
                        Value(Row({{"Who", Value("b")}, {"Amt", Value(Decimal(0))}})),
                        Value(Row({{"amt", Value(*Decimal::Parse("0.004"))}, {"WHO", Value("c")}})),
                        Value(Row({{"Amt", Value(*Decimal::Parse("-0.004"))}})),
                        Value(Row({{"X", Value(1)}, {"Who", Value("d")}, {"Amt", Value(*Decimal::Parse("-0.005"))}})),
                        Value(strict),
                        Value(Row({{"Who", Value("e")}, {"Amt", Value(*Decimal::Parse("999.999"))}})),
                    }));
  const std::string tpl = "{{loop Rows}}[{{Who}}|{{$ Amt}}|{{: Who}}|{{$ Amt}}]{{endloop}}";
  TemplateOutcome r = Expand(tpl);
  EXPECT_EQ(r.html,
            "[a &quot;q&quot; &amp; &lt;b&gt;|$ -1,234,567.50|a \"q\" & <b>|$ -1,234,567.50]"
            "[b|$ 0.00|b|$ 0.00][c|$ 0.00|c|$ 0.00][|$ 0.00||$ 0.00][d|$ -0.01|d|$ -0.01]"
            "[s|$ 0.01|s|$ 0.01][e|$ 1,000.00|e|$ 1,000.00]");
  // Only the row lacking Who fails, and it reads Who twice ({{Who}} and {{: Who}}), so the same
  // message is listed twice.
  EXPECT_EQ(r.errors, std::vector<std::string>(2, "Param [Who] not found in Data"));
  // The French forms use a decimal comma, no thousands grouping and a trailing " $"; for example
  // -1234567.5 becomes "-1234567,50 $".
  EXPECT_EQ(Expand(tpl, true).html,
            "[a &quot;q&quot; &amp; &lt;b&gt;|-1234567,50 $|a \"q\" & <b>|-1234567,50 $]"
            "[b|0,00 $|b|0,00 $][c|0,00 $|c|0,00 $][|0,00 $||0,00 $][d|-0,01 $|d|-0,01 $]"
            "[s|0,01 $|s|0,01 $][e|1000,00 $|e|1000,00 $]");
}

TEST_F(TemplateEngine, MoneyFormsEnglishAndFrench) {
  struct M {
    const char* name;
    const char* english;
    const char* french;
  } cases[] = {
      {"Amount", "$ 1,234.50", "1234,50 $"},
      {"Big", "$ 1,234,567.89", "1234567,89 $"},  // past a 999,999.99 picture
      {"Negative", "$ -5.00", "-5,00 $"},
      {"Zero", "$ 0.00", "0,00 $"},
      {"AmountText", "$ 1,234.56", "1234,56 $"},  // the point of a text survives
      {"Empty", "$ 0.00", "0,00 $"},
  };
  // Each named value is expanded twice, once per language. The text "$1,234.56" must parse as an
  // amount with its point kept, and the empty text must count as zero.
  for (const auto& c : cases) {
    EXPECT_EQ(Expand(std::string("{{$ ") + c.name + "}}").html, c.english) << c.name;
    EXPECT_EQ(Expand(std::string("{{$ ") + c.name + "}}", true).html, c.french) << c.name;
  }
  // Half a cent rounds up even on a thirteen-digit integer part: 1000000000000.005 gives .01 with
  // four group separators.
  EXPECT_EQ(TEMPLATEMONEY(*Decimal::Parse("1000000000000.005"), false), "$ 1,000,000,000,000.01");
  // Rounding 999999.995 carries into a new digit, so the result gains a group separator: "$
  // 1,000,000.00".
  EXPECT_EQ(TEMPLATEMONEY(*Decimal::Parse("999999.995"), false), "$ 1,000,000.00");
  // Cents beyond 64 bits, and the smallest amounts either side of zero.
  EXPECT_EQ(TEMPLATEMONEY(*Decimal::Parse("-184467440737095516.16"), false),
            "$ -184,467,440,737,095,516.16");
  // The same magnitude in French, with .155 rounded up to ,16 and no grouping.
  EXPECT_EQ(TEMPLATEMONEY(*Decimal::Parse("184467440737095516.155"), true),
            "184467440737095516,16 $");
  EXPECT_EQ(TEMPLATEMONEY(*Decimal::Parse("-0.005"), false), "$ -0.01");
  // Like -0.004 in the loop test, a negative amount that rounds to zero prints without its sign.
  EXPECT_EQ(TEMPLATEMONEY(*Decimal::Parse("-0.004"), true), "0,00 $");
  // MONEY() inside an expression follows the context's french flag, so 1234.5 takes the French
  // form here.
  EXPECT_EQ(Expand("{{exp MONEY(1234.5)}}", true).html, "1234,50 $");
}

// Each case gives the output left after the fault and the single error text expected. Missing data
// prints nothing and the text around it stays, as in "a{{Nope}}b" giving "ab". The type letter in
// each message matches the kinds listed for the data row.
TEST_F(TemplateEngine, EveryErrorTextAndTheOutputLeft) {
  struct E {
    std::string tpl;
    std::string out;
    std::string error;
  };
  // The "Template not found" message quotes the full path, so the expectation joins the program
  // folder, "tpl/" and the name plus ".html".
  const std::string tplDir = CPROGRAMFOLDER + "tpl/";
  // In the structure faults, the quoted rest after "->" stops at 20 characters: ten digits plus
  // the ten characters of "{{endif x}". Positions count lines and characters: "é<!--#= Name"
  // reports column 2, and a comment marker is quoted in its {{ form. Include loops name the file
  // where the repeat was found ("of pong").
  const std::vector<E> cases = {
      {"a{{Nope}}b", "ab", "Param [Nope] not found in Data"},
      {"{{sess Nope}}", "", "Session data not found {{sess Nope}}"},
      {"{{merch Nope}}", "", "Merchant data not found {{merch Nope}}"},
      {"{{Items}}", "", "Data for Param [Items] has invalid type - A"},
      {"{{Flag}}", "", "Data for Param [Flag] has invalid type - L"},
      {"{{Inner}}", "", "Data for Param [Inner] has invalid type - H"},
      {"a{{Nothing}}b", "ab", "Data for Param [Nothing] has invalid type - U"},
      {"{{: Nothing}}", "", "Data for Param [Nothing] has invalid type - U"},
      {"{{$ Flag}}", "", "Data for Param [Flag] has invalid type - L"},
      {"{{$ BadAmount}}", "", "Data for Param [BadAmount] is not an amount - 12abc"},
      {"{{if Name}}x{{endif}}", "", "Data for if Param [Name] has invalid type - C"},
      {"{{if Nope}}x{{else}}y{{endif}}", "y", "Param [Nope] not found in Data"},
      {"{{has Flag}}x{{endhas}}", "", "Data for has Param [Flag] has invalid type - L"},
      {"{{has When}}x{{endhas}}", "", "Data for has Param [When] has invalid type - D"},
      {"{{loop Name}}x{{endloop}}", "", "Data for loop Param [Name] has invalid type - C"},
      {"{{loop Nope}}x{{endloop}}", "", "Param [Nope] not found in Data"},
      {"{{with Name}}x{{endwith}}", "", "Data for with Param [Name] has invalid type - C"},
      {"{{with Nope}}x{{endwith}}", "", "With Param [Nope] not found in Data"},
      {"{{object Name}}", "", "Data for object Param [Name] has invalid type - C"},
      {"{{object Nope}}", "", "Object Param [Nope] not found in Data"},
      {"{{extend Nope}}", "", "Param [Nope] not found in Data"},
      // An else written with blanks is a data name.
      {"{{if Flag}}Y{{ else }}N{{endif}}", "YN", "Param [] not found in Data"},
      // Structure faults in their exact words; those of the program's own
      // making name their place.
      {"ab\n<!--#include part-->", "ab\n", "Invalid tag [include]"},
      {"x{{if Flag}}abc", "x", "No {{endif/endhas}} tag for {{if Flag}} ->abc"},
      {"{{if Flag}}a{{endloop}}b", "", "No {{endif/endhas}} tag for {{if Flag}} ->a{{endloop}}b"},
      {"{{if Flag}}0123456789{{endif x}}0123456789", "",
       "No {{endif/endhas}} tag for {{if Flag}} ->0123456789{{endif x}"},
      {"{{loop Items}}x", "", "No {{endloop}} tag for {{loop Items}}"},
      {"{{with Inner}}x{{endloop}}", "", "No {{endwith}} tag for {{with Inner}}"},
      {"ab{{Name", "ab{{Name", "No closing tag for {{Name at line 1, column 3"},
      {"é<!--#= Name", "é<!--#= Name", "No closing tag for {{= Name at line 1, column 2"},
      {"{{include nothere}}", "", "Template not found " + tplDir + "nothere.html"},
      {"ok\n {{include ../secret}}", "ok\n ",
       "Template name leaves the template folder ../secret at line 2, column 2"},
      {"{{include link}}", "", "Template name leaves the template folder link at line 1, column 1"},
      {"{{include /etc/passwd}}", "",
       "Template name leaves the template folder /etc/passwd at line 1, column 1"},
      {"{{include self}}", "x", "Template self includes itself {{include self}} at line 1, column 2 of self"},
      {"{{include ping}}", "", "Template ping includes itself {{include ping}} at line 1, column 1 of pong"},
      {"{{file ../secret.txt}}", "", "File [../secret.txt] is outside the template folder at line 1, column 1"},
      {"{{file none.txt}}", "", "File [none.txt] not found at line 1, column 1"},
      {"{{exp SYSTEM(\"ls\")}}", "", "Invalid expression {{exp SYSTEM(\"ls\")}} - unknown function SYSTEM()"},
      {"{{exp Nope + 1}}", "", "Invalid expression {{exp Nope + 1}} - unknown name Nope"},
      {"{{exp 1 +}}", "", "Invalid expression {{exp 1 +}} - missing value"},
      {"{{exp Name * 2}}", "", "Invalid expression {{exp Name * 2}} - * needs a number"},
      {"{{exp REPLICATE('x', 100000)}}", "", "Invalid expression {{exp REPLICATE('x', 100000)}} - REPLICATE out of range"},
  };
  // Each case must give exactly one error, and errorText wraps it as a numbered paragraph under
  // the "Test" report heading.
  for (const auto& c : cases) {
    TemplateOutcome r = Expand(c.tpl);
    EXPECT_EQ(r.html, c.out) << c.tpl;
    ASSERT_EQ(r.errors.size(), 1u) << c.tpl;
    EXPECT_EQ(r.errors[0], c.error) << c.tpl;
    EXPECT_EQ(r.errorText, "<hr><h3>Template Errors : Test</h3><p>(1) " + c.error + "</p><hr>");
  }
  // The false third argument passes a null merchant. Both marker forms then give the same message,
  // and the MERCH: form is quoted as {{merch DBAName}}.
  TemplateOutcome r = Expand("{{merch DBAName}}", false, false);
  EXPECT_EQ(r.errors, std::vector<std::string>{"No merchant active {{merch DBAName}}"});
  r = Expand("{{= MERCH:DBAName}}", false, false);
  EXPECT_EQ(r.errors, std::vector<std::string>{"No merchant active {{merch DBAName}}"});
}

TEST_F(TemplateEngine, ErrorsAreNumberedAndMarkedOnlyInDeveloperMode) {
  // The template holds four errors of four kinds: missing data, missing session data, wrong data
  // type and missing merchant data.
  const std::string tpl = "a{{Nope}}b{{sess Gone}}c{{Flag}}d{{merch Gone}}e";
  TemplateOutcome quiet = Expand(tpl);
  EXPECT_EQ(quiet.html, "abcde");
  TemplateOutcome debug = Expand(tpl, false, true, true);
  // In debug mode only errors 1 and 3, the data errors, leave a red marker where they occurred.
  // The session and merchant errors (2 and 4) leave none, and quiet mode prints no markers at all.
  EXPECT_EQ(debug.html,
            "a<font color=\"red\">{{ERROR 1}}</font>bc<font color=\"red\">{{ERROR 3}}</font>de");
  EXPECT_EQ(debug.errorText,
            "<hr><h3>Template Errors : Test</h3>"
            "<p>(1) Param [Nope] not found in Data</p><hr>"
            "<p>(2) Session data not found {{sess Gone}}</p><hr>"
            "<p>(3) Data for Param [Flag] has invalid type - L</p><hr>"
            "<p>(4) Merchant data not found {{merch Gone}}</p><hr>");
  // A loop over many rows lists 200 errors and counts the rest.
  Array rows(1000, Value(Row({{"Item", Value("x")}})));
  // Traced: 1000 rows each raise one error, giving 200 listed messages plus one summary, so 201
  // entries, with 1000 - 200 = 800 counted.
  data->Set("Rows", Value(rows));
  TemplateOutcome many = Expand("{{loop Rows}}{{Nope}}{{endloop}}");
  ASSERT_EQ(many.errors.size(), 201u);
  EXPECT_EQ(many.errors.back(), "... and 800 more errors");
  // Parse errors leave no marker; errors count from 1 again next time.
  TemplateOutcome parse = Expand("x{{if Flag}}y", false, true, true);
  EXPECT_EQ(parse.html, "x");
  EXPECT_EQ(parse.errors.size(), 1u);
  // Numbering restarts at 1 on a new expansion, showing no error count carries over between calls.
  EXPECT_EQ(Expand("{{Nope}}", false, true, true).html, "<font color=\"red\">{{ERROR 1}}</font>");
}

TEST_F(TemplateEngine, TemplateNameForReports) {
  TemplateContext ctx;
  ctx.data = Value(data);
  // With no name passed, the report name is the template text with its blanks removed. The 50
  // characters are the 26-character prefix, the 19 of "{{Nope}}andmoretext" and the 5 of "</h3>".
  EXPECT_EQ(TEMPLATEEXPAND("{{Nope}} and more text", ctx).errorText.substr(0, 50),
            "<hr><h3>Template Errors : {{Nope}}andmoretext</h3>");
  // For object data with no name given, the report uses the object's ClassName: 26 + 5 + 5 = 36
  // characters.
  ctx.data = Value(ObjectRef(std::make_shared<Badge>()));
  EXPECT_EQ(TEMPLATEEXPAND("{{Nope}}", ctx).errorText.substr(0, 36),
            "<hr><h3>Template Errors : BADGE</h3>");
  // An empty text reads the file template of the name.
  ctx.data = Value(data);
  // An empty text with the name "part" reads tpl/part.html and expands it over the data.
  EXPECT_EQ(TEMPLATEEXPAND("", ctx, "part").html, "[O'Brien &amp; &lt;Sons&gt;]");
  // An empty text and an empty name look for the file ".html" in tpl and report it as not found.
  TemplateOutcome none = TEMPLATEEXPAND("", ctx, "");
  EXPECT_EQ(none.html, "");
  EXPECT_EQ(none.errors, std::vector<std::string>{"Template not found " + CPROGRAMFOLDER + "tpl/.html"});
}

TEST_F(TemplateEngine, DataIsNeverParsedAsTemplate) {
  // Values holding markers stay text wherever they are printed, raw or not.
  data->Set("Evil", Value("{{file ../secret.txt}}<!--#include part-->{{exp 1+1}}"));
  // Four places a value can be printed: raw data, extend in both marker forms, and raw session
  // data repeated inside a loop.
  for (const char* tpl : {"{{: Evil}}", "{{extend Evil}}", "<!--extend Evil-->",
                          "{{loop Items}}{{: SESS:Evil}}{{endloop}}"}) {
    // Session gets the same Evil text each round, so the SESS: case inside the loop has something
    // to print.
    session->Set("Evil", data->Get("Evil"));
    TemplateOutcome r = Expand(tpl);
    // Neither the secret file's text nor the expansion of part may appear, whichever way the value
    // was printed.
    EXPECT_EQ(r.html.find("SECRET"), std::string::npos) << tpl;
    EXPECT_EQ(r.html.find("[O'Brien"), std::string::npos) << tpl;
  }
  // extend escapes only the "<" that opens "<!--", leaving the other braces and markup as written.
  EXPECT_EQ(Expand("{{extend Evil}}").html, "{{file ../secret.txt}}&lt;!--#include part-->{{exp 1+1}}");
  // No value put in raw can open a comment: a mail's override block or hidden markup.
  data->Set("Redirect", Value("<b>x</b><!--MAIL To=thief@evil.test--><!-- -->"));
  for (const char* tpl : {"{{: Redirect}}", "{{extend Redirect}}"})
    EXPECT_EQ(Expand(tpl).html, "<b>x</b>&lt;!--MAIL To=thief@evil.test-->&lt;!-- -->") << tpl;
  // The = form escapes every < and >, so the closing "-->" also becomes "--&gt;".
  EXPECT_EQ(Expand("{{= Evil}}").html, "{{file ../secret.txt}}&lt;!--#include part--&gt;{{exp 1+1}}");
}

TEST_F(TemplateEngine, HashKeysIgnoreCaseEvenInCaseSensitiveMaps) {
  // NewMap(false) builds the case-sensitive map. Even so, the expected output shows both
  // differently cased markers reading the one stored key.
  MapRef strict = NewMap(false);
  strict->Set("CompanyName", Value("Quillmont"));
  TemplateContext ctx;
  ctx.data = Value(strict);
  EXPECT_EQ(TEMPLATEEXPAND("{{companyname}}/{{COMPANYNAME}}", ctx).html, "Quillmont/Quillmont");
}

TEST_F(TemplateEngine, ParsedOnceAndRenderedOverNewData) {
  const std::string tpl = "<p>{{loop Items}}{{Item}};{{endloop}}</p>";
  // The count is taken relative to the start so the check measures only this template's entry.
  size_t before = TEMPLATECACHESIZE();
  EXPECT_EQ(Expand(tpl).html, "<p>A;B&amp;B;</p>");
  // The first expansion parses and caches the template, adding one entry.
  EXPECT_EQ(TEMPLATECACHESIZE(), before + 1);
  data->Set("Items", Value(Array{Value(Row({{"Item", Value("Z")}}))}));
  // New data over the same template text must render fresh rows without adding a cache entry.
  EXPECT_EQ(Expand(tpl).html, "<p>Z;</p>");
  EXPECT_EQ(TEMPLATECACHESIZE(), before + 1);
  // A template with includes is read again, so an edited file shows at once.
  EXPECT_EQ(Expand("{{include part}}").html, "[O'Brien &amp; &lt;Sons&gt;]");
  // part.html is rewritten between two expansions. The second output must show the new text, so
  // templates with includes are not served from an old parse.
  WriteFile(folder / "tpl" / "part.html", "({{Name}})");
  EXPECT_EQ(Expand("{{include part}}").html, "(O'Brien &amp; &lt;Sons&gt;)");
}

TEST_F(TemplateEngine, PiecesOfEveryLengthComeOutWhole) {
  // Markup and values of every length from none to past the short copies,
  // an entity at every place, and a page that outgrows its first guess many
  // times over and then is followed by a small one.
  auto piece = [](size_t n, size_t salt) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + (i * 7 + salt) % 26);
    return s;
  };
  std::string tpl, want;
  for (size_t n = 0; n <= 70; ++n) {
    tpl += piece(n, n) + "{{V" + std::to_string(n) + "}}";
    std::string v = piece(n, n + 3);
    // Every non-empty value gets one entity character at its middle, '&' for odd lengths and '<'
    // for even ones; for n = 3, v[1] becomes '&'.
    if (n > 0) v[n / 2] = n % 2 ? '&' : '<';
    data->Set("V" + std::to_string(n), Value(v));
    // HTMLESCAPE builds the expected text, so the engine's escaping of plain values must match it
    // byte for byte.
    want += piece(n, n) + HTMLESCAPE(v);
  }
  EXPECT_EQ(Expand(tpl).html, want);

  // Each row prints its Item twice, escaped and raw, so escaped and unescaped copies alternate
  // through the page.
  const std::string loop = "<ul>{{loop Rows}}<li>{{Item}}{{: Item}}</li>{{endloop}}</ul>";
  auto rows = [&](size_t count) {
    Array a;
    std::string w = "<ul>";
    for (size_t i = 0; i < count; ++i) {
      // Item lengths cycle from 0 to 44, and every third row (i % 3 == 0) ends in a double quote
      // that only the escaped copy changes.
      std::string item = piece(i % 45, i) + (i % 3 ? "" : "\"");
      a.push_back(Value(Row({{"Item", Value(item)}})));
      w += "<li>" + HTMLESCAPE(item) + item + "</li>";
    }
    data->Set("Rows", Value(a));
    return w + "</ul>";
  };
  // The counts go 3000 rows, then 1, 0 and 40, so a page far larger than the earlier ones is
  // followed by small ones that must come out without leftovers.
  for (size_t count : {size_t(3000), size_t(1), size_t(0), size_t(40)}) {
    const std::string w = rows(count);
    TemplateOutcome r = Expand(loop);
    // The size is compared before the content, so a length mismatch is reported on its own line
    // for each count.
    EXPECT_EQ(r.html.size(), w.size()) << count;
    EXPECT_EQ(r.html, w) << count;
  }
}

TEST_F(TemplateEngine, AFieldWhereTheLastRowHadItIsTakenOnlyWhenItsNameIsTheSame) {
  // The second row holds, where the first held the marker's field, a field
  // whose name is as long and differs in one letter: names of every length,
  // the letter at every place, between rendering pages and within one.
  for (size_t len = 1; len <= 20; ++len) {
    // The name is the first len letters of a to u. Putting 'z' at position at therefore always
    // changes exactly one letter; for len 3 and at 1, "abc" becomes "azc".
    const std::string name = std::string("abcdefghijklmnopqrstu").substr(0, len);
    for (size_t at = 0; at < len; ++at) {
      std::string other = name;
      other[at] = 'z';
      // Rows two and three place the look-alike field before the real one. The expected "1;2;3;"
      // with no errors shows the lookup never takes "azc" for "abc".
      data->Set("Rows", Value(Array{Value(Row({{name.c_str(), Value("1")}})),
                                    Value(Row({{other.c_str(), Value("bad")}, {name.c_str(), Value("2")}})),
                                    Value(Row({{other.c_str(), Value("bad")}, {name.c_str(), Value("3")}}))}));
      TemplateOutcome r = Expand("{{loop Rows}}{{" + name + "}};{{endloop}}");
      EXPECT_EQ(r.html, "1;2;3;") << name << " / " << other;
      EXPECT_TRUE(r.errors.empty()) << name;
    }
  }
}

TEST_F(TemplateEngine, IncludeBombsStop) {
  // Each level includes the next twice: 2^20 copies unless stopped.
  for (int i = 0; i < 20; ++i)
    WriteFile(folder / "tpl" / ("b" + std::to_string(i) + ".html"),
              std::string(4000, 'x') + "{{include b" + std::to_string(i + 1) + "}}{{include b" +
                  std::to_string(i + 1) + "}}");
  // The expansion must report at least one error, for the limit or for the b20.html that does not
  // exist.
  TemplateOutcome r = Expand("{{include b0}}");
  EXPECT_FALSE(r.errors.empty());
  // The output must stay within 17 << 20 = 17,825,792 bytes.
  EXPECT_LE(r.html.size(), size_t(17u << 20));
  // Blocks nested past the limit are reported, not recursed into.
  std::string deep;
  // 5000 unclosed if blocks nested one inside another; the first error must begin with the nesting
  // message, tested as a prefix by rfind at 0.
  for (int i = 0; i < 5000; ++i) deep += "{{if Flag}}";
  r = Expand(deep);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0].rfind("Blocks nested too deep {{if Flag}}", 0), 0u);
}

TEST_F(TemplateEngine, DataModelListsWhatTheTemplateReads) {
  const std::string tpl =
      "Hi {{Name}} {{$ Amount}}{{if Flag}}<b>{{: Html}}</b>{{else}}{{sess User}}{{endif}}"
      "{{loop Items}}{{Item}}{{with Inner}}{{City}}{{endwith}}{{endloop}}"
      "{{has Empty}}x{{endhas}}{{object Badge}}{{loop Open}}";
  // The model lists one CRLF line per marker, with the marker kind padded and "=>" before the
  // name. Children of if and else are indented two spaces, and rows inside a loop are prefixed
  // with "Items[n]=>" and "Inner=>" inside with. {{has}} here is listed as an invalid tag, and
  // structure faults follow the ERRORS heading.
  EXPECT_EQ(TEMPLATEMODEL(tpl),
            "=      =>Name\r\n"
            "$      =>Amount\r\n"
            "if (L) =>Flag then \r\n"
            "  :      =>Html\r\n"
            "else\r\n"
            "  sess   =>User\r\n"
            "loop []=>Items\r\n"
            "Items[n]=>=      =>Item\r\n"
            "Items[n]=>with   =>Inner\r\n"
            "Items[n]=>Inner=>=      =>City\r\n"
            "INVALID TAG has\r\n"
            "object =>Badge\r\n"
            "\r\nERRORS\r\n"
            "No {{endloop}} tag for {{loop Open}}\r\n");
}

TEST_F(TemplateEngine, HtmlAndPathHelpers) {
  // The ampersand of an existing "&amp;" is escaped again, and the single quote is left as it is.
  EXPECT_EQ(UHTMLENCODE("<a href=\"x\">&amp;</a>'"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;'");
  // Backslashes become forward slashes.
  EXPECT_EQ(UOSFILENAME("tpl\\mail/head.html"), "tpl/mail/head.html");
  std::string error;
  // A bare name is read as tpl/<name>.html, and the error pointer is filled only on failure.
  EXPECT_EQ(READTEMPLATEFILE("part", &error), std::optional<std::string>("[{{Name}}]"));
  // Backslashes count as separators here, so two ".." steps leave the template folder; the message
  // quotes the name as given.
  EXPECT_FALSE(READTEMPLATEFILE("parts\\..\\..\\secret.txt", &error));
  EXPECT_EQ(error, "Template name leaves the template folder parts\\..\\..\\secret.txt");
  EXPECT_FALSE(READTEMPLATEFILE("gone", &error));
  EXPECT_EQ(error, "Template not found " + CPROGRAMFOLDER + "tpl/gone.html");
}

// ---- Reporting (the administrator's mail) -------------------------------------------

class TemplateReports : public DbFixture {};

TEST_F(TemplateReports, ErrorsAreMailedOutsideDeveloperModeAndShownInside) {
  // The database fixture may skip or fail in its own setup, so the test stops before touching
  // tables.
  if (IsSkipped() || HasFatalFailure()) return;
  // The administrator address setting is where error mail is sent.
  ASSERT_TRUE(SETTSAVE("Admin Email", Value("admin@corvanta.test")));
  MapRef d = NewMap();
  d->Set("Name", Value("Ann"));
  // Outside developer mode the caller gets the output without markers or error list, and the
  // errors go to the mail table instead.
  EXPECT_EQ(EXPANDTEMPLATE("<html>{{Name}} {{Nope}}</HTML>\r\n", Value(d), "Welcome"),
            "<html>Ann </HTML>\r\n");
  auto rows = db->Rows("SELECT Recip, Subject, Body FROM MailOut");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], "admin@corvanta.test");
  EXPECT_EQ(*rows[0][1], "ERROR - Template Errors : Welcome");
  EXPECT_NE(rows[0][2]->find("<p>(1) Param [Nope] not found in Data</p><hr>"), std::string::npos);

  // A long error list still reaches the administrator whole.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "{{Missing" + std::to_string(i) + "}}";
  // Forty missing names give empty output and one mail; the test checks that the fortieth entry is
  // present in that mail's body.
  EXPECT_EQ(EXPANDTEMPLATE(many, Value(d), "Many"), "");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut WHERE Body LIKE '%(40) Param [Missing39]%'"), 1);

  // In developer mode the numbered list is placed before the closing </HTML> and its CRLF. With no
  // closing tag, as in the "Plain" case, it goes at the end.
  DEBUGMODE = true;
  EXPECT_EQ(EXPANDTEMPLATE("<html>{{Name}} {{Nope}}</HTML>\r\n", Value(d), "Welcome"),
            "<html>Ann <font color=\"red\">{{ERROR 1}}</font><hr><h3>Template Errors : Welcome</h3>"
            "<p>(1) Param [Nope] not found in Data</p><hr></HTML>\r\n");
  EXPECT_EQ(EXPANDTEMPLATE("{{Nope}}", Value(d), "Plain"),
            "<font color=\"red\">{{ERROR 1}}</font><hr><h3>Template Errors : Plain</h3>"
            "<p>(1) Param [Nope] not found in Data</p><hr>");
  // The global is reset so later tests run outside developer mode.
  DEBUGMODE = false;
  // Two mails in all, one for "Welcome" and one for "Many"; the developer-mode expansions send
  // none.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM MailOut"), 2);
}

}  // namespace

/*
 * Tests TagValue, a record whose tags each hold either text or a group of member records, across
 * several forms. The stored text joins tag=value with "&", writes "&" doubled, escapes "[" and "]"
 * with "&", and writes groups as bracketed members. The other forms are the one-entry-per-line
 * edit form, JSON input and decoded maps. Dump gives a picture independent of form so round trips
 * can be compared, and RoundTrips pairs records with their exact stored text for both the text and
 * edit checks. Tag lookups ignore case and surrounding blanks throughout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Json.h"
#include "common/MiscProc.h"
#include "common/TagValueCls.h"

namespace {

// A structural picture of a record, independent of its text forms:
// tag='value' entries joined by ";", groups as tag{member|member}.
std::string Dump(const TagValue& tv) {
  std::string out;
  for (const auto& e : tv.Entries()) {
    if (!out.empty()) out += ";";
    out += e.tag;
    if (e.isGroup) {
      out += "{";
      // Members are dumped recursively, so nested groups show as tag{...} inside a member.
      for (size_t i = 0; i < e.group.size(); ++i) out += (i ? "|" : "") + Dump(e.group[i]);
      out += "}";
    } else {
      out += "='" + e.text + "'";
    }
  }
  return out;
}

TagValue Rec(std::vector<std::pair<std::string, std::string>> pairs) {
  TagValue tv;
  for (auto& [t, v] : pairs) tv.SetValue(t, v);
  return tv;
}

TagValue WithGroup(TagValue tv, const std::string& tag, std::vector<TagValue> members) {
  tv.SetValue(tag, std::move(members));
  return tv;
}

// The record of the documented example: A = 1, B = x&y, flag F, group G.
TagValue Example() {
  return WithGroup(Rec({{"A", "1"}, {"B", "x&y"}, {"F", ""}}), "G",
                   {Rec({{"C", "2"}}), Rec({{"C", "3"}, {"D", "z"}})});
}

TEST(TagValueText, ReadsStoredTexts) {
  struct Case {
    std::string text;
    std::string dump;
  } cases[] = {
      {"A=1&B=x&&y&F&G=[C=2][C=3&D=z]", "A='1';B='x&y';F='';G{C='2'|C='3';D='z'}"},
      {"\"?&A=1&B\"", "A='1';B=''"},  // quoted URL query string
      {"?A=1", "A='1'"},
      {"A=x&&y", "A='x&y'"},
      {"a=1&A=2", "a='2'"},
      {"A=1=2&B==", "A='1=2';B='='"},
      {"A=x[y]", "A='x[y]'"},
      {"G=[A=1&H=[B=2]]", "G{A='1';H{B='2'}}"},
      {"G=[A=x&&y&B=2]&C=3", "G{A='x&y';B='2'};C='3'"},
      {"G=[A=1]xyz[B=2]&C=3", "G{A='1'|xyzB='2'};C='3'"},  // text between members starts the next
      {"G=[]", "G{}"},
      {"G=", "G=''"},
      {"G=[A=1", "G{A='1'}"},              // member left open at the end
      {"G=[A=1]]&C=3", "G{A='1'};C='3'"},  // a stray "]" is dropped
      {"A=[x", "A{x=''}"},                 // old texts: a leading "[" is a group
      {"A=&[x&]", "A='[x]'"},              // escaped brackets
      {"A=x\"", "A='x\"'"},                // a value may end in a quote
      {"\"A=x\"", "A='x'"},
      {"&?REQ&A=1", "?REQ='';A='1'"},   // protected leading "?"
      {" A =1&  &=x&B", "A='1';B=''"},  // tags trimmed, empty tags ignored
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Tags compare without case, so "a=1&A=2" is one entry keeping the first spelling "a". Only
    // the first "=" splits, so "A=1=2" holds "1=2".
    EXPECT_EQ(Dump(TagValue(c.text)), c.dump);
  }
}

struct RoundTrip {
  const char* name;
  TagValue rec;
  std::string text;
  // False for a line break inside a group member, which the edit form does not bring back. The
  // edit round trip skips such cases.
  bool editSurvives = true;
};

std::vector<RoundTrip> RoundTrips() {
  const std::string big = "12345678901234567890";
  return {
      {"example", Example(), "A=1&B=x&&y&F&G=[C=2][C=3&D=z]"},
      {"leading bracket", Rec({{"A", "[x]"}, {"B", "[C=1]"}}), "A=&[x]&B=&[C=1]"},
      {"doubled ampersands", Rec({{"A", "&&"}, {"B", "a&&b&"}}), "A=&&&&&B=a&&&&b&&"},
      {"blanks", Rec({{"A", "two words"}, {"B", "  padded  "}}), "A=two words&B=  padded  "},
      {"line breaks", Rec({{"A", "one\r\ntwo"}, {"B", "lf\nonly"}}), "A=one\r\ntwo&B=lf\nonly"},
      {"quotes", Rec({{"A", "say \"hi\""}, {"B", "\"x\""}}), "A=say \"hi\"&B=\"x\""},
      {"backslashes", Rec({{"P", "C:\\new\\t"}}), "P=C:\\new\\t"},
      {"equals", Rec({{"A", "=x=[y"}}), "A==x=[y"},
      {"first tag ?", Rec({{"?REQ", ""}, {"A", "1"}}), "&?REQ&A=1"},
      {"big integer", Rec({{"N", big}}), "N=" + big},
      {"utf8", Rec({{"NAME", "Café “x”"}}), "NAME=Café “x”"},
      {"brackets in members",
       WithGroup({}, "G", {Rec({{"A", "x]y"}, {"B", "[z"}}), Rec({{"C", "a&b]["}})}),
       "G=[A=x&]y&B=&[z][C=a&&b&]&[]"},
      {"nested groups",
       WithGroup(Rec({{"T", "top"}}), "G",
                 {WithGroup(Rec({{"A", "1"}}), "H", {Rec({{"B", "[2]"}}), Rec({{"E", ""}})}),
                  TagValue()}),
       "T=top&G=[A=1&H=[B=&[2&]][E]][]"},
      {"line break in a member", WithGroup({}, "G", {Rec({{"A", "1\r\n2"}})}), "G=[A=1\r\n2]",
       false},
  };
}

TEST(TagValueText, RoundTripsEveryValue) {
  for (const auto& c : RoundTrips()) {
    SCOPED_TRACE(c.name);
    // The written text must match exactly, and reading it back must equal the record both by Dump
    // and by ==.
    EXPECT_EQ(c.rec.GetTVString(), c.text);
    TagValue back(c.text);
    EXPECT_EQ(Dump(back), Dump(c.rec));
    EXPECT_TRUE(back == c.rec);
  }
}

// A damaged stored text (an unclosed group, a stray bracket) reads as some
// record; that record, changed and written, must read back as itself, or a
// value just saved comes back as another (a "]" inside a member's tag once
// closed the member early and the rest of the group overwrote the title).
TEST(TagValueText, DamagedTextsWriteBackWhatTheyRead) {
  struct Case {
    std::string text;
    bool edit;
  } cases[] = {
      {"Title=T&X=[[]&Title=U", false},
      {"Title=T&X=[[]&Title=U&BankDepositAmount=2", false},
      {"Title=T&A=x&]Title=U", false},
      {"]Title=U&Title=T&G=[a]=1][b]]=2]", false},
      {"Title=T&G=[[x]Title=U]", false},
      {"Title=T\r\nX&Title=U\r\nG]=[Title=V]\r\n[Title=W", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TagValue tv;
    if (c.edit)
      tv.LoadFromEdit(c.text);
    else
      tv.LoadFromString(c.text);
    tv.SetValue("Title", "New");
    const TagValue back(tv.GetTVString());
    EXPECT_EQ(Dump(back), Dump(tv)) << tv.GetTVString();
    EXPECT_EQ(back.GetValue("Title"), "New");
    // Whatever was read, no stored tag may keep "&", "=", "[" or "]", since such a tag would split
    // or close the text differently when written.
    for (const auto& e : tv.Entries())
      EXPECT_EQ(e.tag.find_first_of("&=[]"), std::string::npos) << e.tag;
  }
}

TEST(TagValueText, EmptyGroupReadsBackAsFlag) {
  // An empty group is written as "G=", the same text as an empty value, so it reads back as a set
  // flag rather than a group.
  TagValue tv = WithGroup({}, "G", {});
  EXPECT_TRUE(tv.IsGroup("G"));
  EXPECT_EQ(tv.GetTVString(), "G=");
  TagValue back(tv.GetTVString());
  EXPECT_TRUE(back.IsValue("G"));
  EXPECT_TRUE(back.IsFlagSet("G"));
}

TEST(TagValueText, LoadingKeepsOtherTagsAndReplacesSetOnes) {
  TagValue tv("Keep=1&A=old&G=[X=1][X=2]&Z=9");
  // Loading merges: tags in the new text replace the old entries, untouched tags stay, and new
  // tags are appended at the end.
  tv.LoadFromString("a=new&G=[Y=3]&N=4");
  // Replaced entries keep their place and first spelling; the group is not
  // appended to.
  EXPECT_EQ(Dump(tv), "Keep='1';A='new';G{Y='3'};Z='9';N='4'");
  tv.LoadFromString("G=text");
  EXPECT_EQ(tv.GetValue("G"), "text");
  tv.LoadFromString("Keep=[K=1]");
  EXPECT_EQ(tv.GetTVString(), "Keep=[K=1]&A=new&G=text&Z=9&N=4");
}

TEST(TagValueEdit, WritesOneEntryPerLine) {
  EXPECT_EQ(Example().GetEditString(), "A=1\r\nB=x&y\r\nF\r\nG=[C=2][C=3&D=z]\r\n");
  EXPECT_EQ(TVTOEDITSTRING("A=1&B=x&&y"), "A=1\r\nB=x&y\r\n");
  // In the edit form "&" is written single and EDITTOTVSTRING doubles it again. Every line, the
  // last included, ends with CRLF.
  EXPECT_EQ(EDITTOTVSTRING("A=1\r\nB=x&y\r\n"), "A=1&B=x&&y");
  // Values that would not read back as they are become JSON string literals.
  EXPECT_EQ(Rec({{"A", "[x"}, {"B", "a\r\nb"}, {"C", "\"q\\"}}).GetEditString(),
            "A=\"[x\"\r\nB=\"a\\r\\nb\"\r\nC=\"\\\"q\\\\\"\r\n");
}

TEST(TagValueEdit, RoundTripsEveryValue) {
  for (const auto& c : RoundTrips()) {
    if (!c.editSurvives) continue;
    SCOPED_TRACE(c.name);
    TagValue back;
    back.LoadFromEdit(c.rec.GetEditString());
    EXPECT_EQ(Dump(back), Dump(c.rec));
  }
}

TEST(TagValueEdit, ReadsWhatOperatorsType) {
  struct Case {
    std::string edit;
    std::string dump;
  } cases[] = {
      {"A=hello world\r\nB=x&y\r\nF\r\nG=[C=2][C=3&D=z]\r\n",
       "A='hello world';B='x&y';F='';G{C='2'|C='3';D='z'}"},
      {"A=1\nB=2\rC=3", "A='1';B='2';C='3'"},  // any line break
      {"\r\n  A=1\r\n\r\n   \r\n B \r\n", "A='1';B=''"},
      {"G=[A=1 B=2]", "G{A='1 B=2'}"},  // blanks no longer split
      {"A=\"quoted\"\r\nB=\"not closed\r\nC=\"[x\"", "A='quoted';B='\"not closed';C='[x'"},
      {"A=\"\\u00e9\\ud83d\\ude00\"", "A='é😀'"},
      {"A=b=[c", "A='b=[c'"},
      {"G=[A=1]&X=2", "G{A='1'};X='2'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    TagValue tv;
    tv.LoadFromEdit(c.edit);
    EXPECT_EQ(Dump(tv), c.dump);
  }
}

TEST(TagValueJson, KeepsEveryValueExact) {
  const std::string json = R"({
    "name": "A&B", " lower ": "[x", "amp": "a&&b", "blank": "two words",
    "lines": "one\r\ntwo", "quote": "say \"hi\"", "slash": "C:\\new",
    "int": 5, "neg": -7, "big": 12345678901234567890, "bigger": -123456789012345678901234567890,
    "money": 12.50, "exp": 1.5e3, "tiny": 2E-3, "t": true, "f": false, "nil": null,
    "obj": {"k": "v", "inner": {"q": 1}},
    "list": [{"a": 1}, 2, "x", {"b": [{"c": "d"}]}],
    "scalars": [1, 2], "empty": {}
  })";
  TagValue tv;
  ASSERT_TRUE(tv.LoadFromJSON(json));
  // Keys are trimmed and uppercased. Numbers keep digits beyond 64-bit range, and 12.50 keeps its
  // trailing zero, while exponents are expanded: 1.5e3 gives 1500 and 2E-3 gives 0.002. true and
  // false become T and F, and null becomes an empty value. Objects become groups of one. In an
  // array only objects become members, so an array of scalars leaves an empty value.
  EXPECT_EQ(Dump(tv),
            "NAME='A&B';LOWER='[x';AMP='a&&b';BLANK='two words';LINES='one\r\ntwo';"
            "QUOTE='say \"hi\"';SLASH='C:\\new';INT='5';NEG='-7';BIG='12345678901234567890';"
            "BIGGER='-123456789012345678901234567890';MONEY='12.50';EXP='1500';TINY='0.002';"
            "T='T';F='F';NIL='';OBJ{K='v';INNER{Q='1'}};LIST{A='1'|B{C='d'}};SCALARS='';"
            "EMPTY{}");
  // And the record survives its text and edit forms.
  EXPECT_TRUE(TagValue(tv.GetTVString()) == tv);
  TagValue edited;
  edited.LoadFromEdit(tv.GetEditString());
  EXPECT_TRUE(edited == tv);
}

TEST(TagValueJson, NonObjectsAddNothing) {
  for (const char* text : {"", "[{\"a\":1}]", "5", "\"x\"", "{\"a\":", "{\"a\":1} x", "nul"}) {
    SCOPED_TRACE(text);
    TagValue tv("KEEP=1");
    // Non-object, truncated or trailing-garbage JSON returns false and leaves the earlier entries
    // untouched.
    EXPECT_FALSE(tv.LoadFromJSON(text));
    EXPECT_EQ(tv.GetTVString(), "KEEP=1");
  }
  TagValue tv("KEEP=1");
  // A valid object merges like LoadFromString: "keep" replaces KEEP under its first spelling.
  EXPECT_TRUE(tv.LoadFromJSON("{\"keep\": \"2\"}"));
  EXPECT_EQ(tv.GetTVString(), "KEEP=2");
}

TEST(TagValueJson, DeepNestingIsRefused) {
  std::string json;
  for (int i = 0; i < 1000; ++i) json += "{\"a\":";
  json += "1";
  for (int i = 0; i < 1000; ++i) json += "}";
  TagValue tv;
  // 1000 nested objects are refused as a whole: the call returns false and nothing is left half
  // loaded.
  EXPECT_FALSE(tv.LoadFromJSON(json));
  EXPECT_TRUE(tv.Empty());
}

TEST(TagValueJson, HashToTextKeepsNumbersAndNesting) {
  auto inner = NewMap();
  inner->Set("k", Value("v&w"));
  auto m1 = NewMap();
  m1->Set("a", Value(1));
  auto map = NewMap();
  map->Set(" name ", Value("A&B"));
  map->Set("n", Value(5));
  map->Set("big", Value(*Decimal::Parse("12345678901234567890")));
  map->Set("frac", Value(*Decimal::Parse("-0.125")));
  map->Set("ok", Value(true));
  map->Set("no", Value(false));
  map->Set("nil", Value());
  map->Set("obj", Value(inner));
  map->Set("list", Value(Array{Value(m1), Value(3), Value(m1)}));
  map->Set("strs", Value(Array{Value("x")}));
  // Map keys are trimmed and uppercased in insertion order, and a nil value writes a bare tag.
  // Arrays keep only their maps as members, so the 3 is dropped and m1 appears twice. An array
  // with no maps writes a bare tag.
  EXPECT_EQ(HASHTOTVSTR(Value(map)),
            "NAME=A&&B&N=5&BIG=12345678901234567890&FRAC=-0.125&OK=T&NO=F&NIL&OBJ=[K=v&&w]"
            "&LIST=[A=1][A=1]&STRS");
  EXPECT_EQ(HASHTOTVSTR(Value("not a map")), "");
  // Decoded JSON gives the same text as reading the JSON directly.
  const std::string json = R"({"id": 12345678901234567890, "ref": "x&y", "sub": {"b": true}})";
  auto decoded = JSONPARSE(json);
  ASSERT_TRUE(decoded.has_value());
  TagValue direct;
  ASSERT_TRUE(direct.LoadFromJSON(json));
  // Going through JSONPARSE first must not lose the 20-digit id, so both paths must write the same
  // text.
  EXPECT_EQ(HASHTOTVSTR(*decoded), direct.GetTVString());
  EXPECT_EQ(direct.GetTVString(), "ID=12345678901234567890&REF=x&&y&SUB=[B=T]");
}

TEST(TagValueValues, SetValueStoresTextOrGroupElseError) {
  auto member = std::make_shared<TagValue>("C=1");
  struct Case {
    const char* name;
    Value value;
    bool ok;
    std::string dump;
  } cases[] = {
      {"text", Value("x"), true, "T='x'"},
      {"empty text", Value(""), true, "T=''"},
      {"number", Value(5), false, "T='ERROR'"},
      {"nil", Value(), false, "T='ERROR'"},
      {"date", Value(Date::FromYMD(2024, 1, 2)), false, "T='ERROR'"},
      {"logical", Value(true), false, "T='ERROR'"},
      {"group", Value(Array{Value(ObjectRef(member)), Value(ObjectRef(member))}), true,
       "T{C='1'|C='1'}"},
      {"array of text", Value(Array{Value("x")}), false, "T='ERROR'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagValue tv;
    // Only text or an array of object references is accepted. Any other value returns false and
    // stores the text ERROR under the tag.
    EXPECT_EQ(tv.SetValue("T", c.value), c.ok);
    EXPECT_EQ(Dump(tv), c.dump);
  }
  TagValue tv;
  // A tag that is blank after trimming is refused and adds nothing.
  EXPECT_FALSE(tv.SetValue("   ", "x"));
  EXPECT_TRUE(tv.Empty());
}

TEST(TagValueValues, ReplacingKeepsPlaceAndSpelling) {
  TagValue tv;
  tv.Set("Abc", "1");
  tv.Put("x", "2");
  // Set, Put and SetValue all replace by the trimmed, case-free tag, keeping the entry's place and
  // its first spelling "Abc".
  tv.SetValue(" ABC ", "3");
  EXPECT_EQ(tv.GetTVString(), "Abc=3&x=2");
  tv.AddToGroup("aBc", Rec({{"M", "1"}}));  // text becomes a group of one, in place
  tv.AddToGroup("NEW", Rec({{"N", "2"}}));  // absent: appended
  tv.AddToGroup("new", Rec({{"N", "3"}}));
  EXPECT_EQ(tv.GetTVString(), "Abc=[M=1]&x=2&NEW=[N=2][N=3]");
  EXPECT_EQ(tv.GetGroup("new").size(), 2u);
  // GetGroup gives an empty list both for a text entry and for an absent tag.
  EXPECT_TRUE(tv.GetGroup("x").empty());
  EXPECT_TRUE(tv.GetGroup("absent").empty());
  EXPECT_TRUE(tv.IsGroup("ABC") && !tv.IsValue("ABC") && tv.Has("abc"));
  EXPECT_TRUE(tv.IsValue("X") && !tv.IsGroup("X"));
  tv.Delete("ABC");
  tv.Delete("absent");
  EXPECT_EQ(tv.GetTVString(), "x=2&NEW=[N=2][N=3]");
  EXPECT_FALSE(tv.Has("abc"));
}

TEST(TagValueValues, GetValuePadsAndCutsToNumericDefault) {
  TagValue tv = WithGroup(Rec({{"S", "abc"}, {"L", "abcdef"}, {"U", "héllo"}, {"F", ""}}), "G",
                          {Rec({{"A", "1"}})});
  struct Case {
    const char* tag;
    Value def;
    std::string want;
  } cases[] = {
      {"absent", Value(3), "   "}, {"absent", Value("dflt"), "dflt"}, {"absent", Value(), ""},
      {"absent", Value(true), ""}, {"S", Value(5), "abc  "},          {"L", Value(3), "abc"},
      {"U", Value(2), "hé"},       {"U", Value(6), "héllo "},         {"S", Value("dflt"), "abc"},
      {"s", Value(), "abc"},       {"F", Value("dflt"), ""},          {"G", Value(), "GROUP"},
      {"S", Value(0), ""},         {"absent", Value(-2), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + XTOC(c.def));
    // A numeric default is a width: the value is padded with blanks or cut to that many
    // characters, so "héllo" cut to 2 is "hé". A width of 0 or less gives empty text, and an
    // absent tag gives that many blanks. A text default is used only when the tag is absent, so an
    // empty F stays empty. A group reads as GROUP.
    EXPECT_EQ(tv.GetValue(c.tag, c.def), c.want);
    EXPECT_EQ(tv.Get(c.tag, c.def), c.want);
  }
}

TEST(TagValueValues, FlagsReadAsDefined) {
  TagValue tv = WithGroup(
      Rec({{"F", ""}, {"NO", "No"}, {"YES", "yes"}, {"T", "T"}, {"TL", "true"}, {"ONE", "1"}}), "G",
      {Rec({{"A", "Y"}})});
  struct Case {
    const char* tag;
    bool def;
    bool want;
  } cases[] = {
      {"F", false, true}, {"NO", true, false},      {"YES", false, true},
      {"t", false, true}, {"TL", false, true},      {"ONE", true, false},
      {"G", true, false}, {"absent", false, false}, {"absent", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // An empty value, "T", "true" and "yes" read as set. "No" and "1" read as unset even with a
    // true default, and so does a group. Only an absent tag falls back to the default, which is
    // false when omitted.
    EXPECT_EQ(tv.IsFlagSet(c.tag, c.def), c.want);
    EXPECT_EQ(tv.Flag(c.tag, c.def), c.want);
  }
  EXPECT_FALSE(tv.IsFlagSet("absent"));
}

TEST(TagValueGroups, ReadGroupReportsHowFarItRead) {
  TagValue tv;
  const std::string text = "[A=1][B=x&&y&H=[C=2]]&REST=1";
  // The returned position is just past the "&" that ends the group, so the caller can continue
  // with REST.
  EXPECT_EQ(tv.ReadGroup("G", text), text.find("REST"));
  EXPECT_EQ(Dump(tv), "G{A='1'|B='x&y';H{C='2'}}");
  // ReadGroup itself adds to the group; it runs to the end without "&".
  EXPECT_EQ(tv.ReadGroup("g", "[Z=9]"), 5u);
  EXPECT_EQ(tv.GetGroup("G").size(), 3u);
  EXPECT_EQ(tv.GetGroup("G")[2].GetValue("Z"), "9");
}

TEST(TagValueLoad, LoadFromArrayUsesSetValue) {
  TagValue tv;
  tv.LoadFromArray(Array{Value(Array{Value("A"), Value("1")}), Value(Array{Value("N"), Value(5)}),
                         Value("skipped"), Value(Array{Value("a"), Value("2")})});
  EXPECT_EQ(tv.GetTVString(), "A=2&N=ERROR");
}

TEST(TagValueList, ListsWithIndentAndMasksSecrets) {
  // Each entry starts on a new CRLF line, and tags are padded to the longest tag plus one blank.
  // Members are indented one column past that width, and the closing bracket sits at the width:
  // here 3 and 2.
  EXPECT_EQ(Example().ListValues(),
            "\r\nA 1\r\nB x&y\r\nF \r\nG [\r\n   C 2\r\n  ][\r\n   C 3\r\n   D z\r\n  ]");
  EXPECT_EQ(Rec({{"AB", "1"}, {"C", "2"}}).ListValues(2), "\r\n  AB 1\r\n  C  2");

  TagValue tv = WithGroup(Rec({{"CARD", "4111111111111111"},
                               {"cvv2", "123"},
                               {"Exp", "1226"},
                               {"PIN", "1234"},
                               {"TOKEN", ""},
                               {"NOTE", "paid by 4111111111111111 ok"}}),
                          "G", {Rec({{"Password", "s3cret"}, {"passwd", "x"}, {"AMT", "5"}})});
  // CARD, cvv2, Exp, PIN and the password tags show as asterisks at any depth, and the empty TOKEN
  // shows nothing. A long digit run inside other text is masked except its last four digits.
  EXPECT_EQ(tv.ListValues(),
            "\r\nCARD  ********\r\ncvv2  ********\r\nExp   ********\r\nPIN   ********"
            "\r\nTOKEN \r\nNOTE  paid by ************1111 ok\r\nG     ["
            "\r\n       Password ********\r\n       passwd   ********"
            "\r\n       AMT      5\r\n      ]");
}

}  // namespace

/*
 * Tests the JSON layer. JSONPARSE reads text into Value trees with exact Decimal numbers, and
 * JSONTOVALUE converts an already parsed OJson tree. VALUETOJSON turns a Value back into OJson,
 * and JSONTEXT writes compact text. The round-trip tests join these paths: JSONTEXT output must
 * parse back to an equal Value with the same key order, and JSONTOVALUE(VALUETOJSON(v)) must give
 * v again. Most cases check that numeric digits survive every path, and that values Decimal cannot
 * hold stay as text instead of changing.
 */
#include <gtest/gtest.h>

#include "common/Json.h"

namespace {

// Every literal passed here must parse, since the result is dereferenced without a check.
Decimal D(const char* s) {
  return *Decimal::Parse(s);
}

TEST(JsonParse, NumbersAreReadExactly) {
  struct Case {
    const char* json;
    const char* number;
  } cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-98765432109876543210", "-98765432109876543210"},
      {"18446744073709551615", "18446744073709551615"},
      {"9223372036854775807", "9223372036854775807"},
      {"0.1", "0.1"},
      {"2.675", "2.675"},
      {"-0.000001", "-0.000001"},
      {"12345678901234567.89", "12345678901234567.89"},  // beyond what a double holds
      {"1e3", "1000"},
      {"1.5E-2", "0.015"},
      {"0", "0"},
  };
  for (const auto& c : cases) {
    auto v = JSONPARSE(c.json);
    // ASSERT returns from the whole test on the first failing case, so v is never dereferenced
    // when parsing failed.
    ASSERT_TRUE(v) << c.json;
    ASSERT_TRUE(v->IsNumber()) << c.json;
    EXPECT_EQ(v->Number(), D(c.number)) << c.json;
  }
}

TEST(JsonParse, IntegerTooLongForDecimalStaysWholeAsText) {
  const std::string big = "1234567890123456789012345678901234567890";
  // The number sits inside an array so the element can be read back; the forty-digit integer is
  // expected as its unchanged source text.
  auto v = JSONPARSE("[" + big + "]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Arr()[0], Value(big));
}

// Out-of-range numbers once wrapped (1e39 read as a large negative number);
// now a whole part Decimal cannot hold stays text, and only decimals round.
TEST(JsonParse, NumbersBeyondDecimalNeverWrap) {
  struct Case {
    const char* json;
    Value value;
  } cases[] = {
      {"1e39", Value("1e39")},
      {"-0.5e40", Value("-0.5e40")},
      {"99999999999999999999999999999999999999", Value(D("99999999999999999999999999999999999999"))},
      {"0.12345678901234567891", Value(D("0.123456789012345679"))},
      {"1.2345678901234567e-7", Value(D("0.000000123456789012"))},
      {"1e-30", Value(Decimal())},
  };
  for (const auto& c : cases) {
    // Expected here: fractions round to 18 decimal places, so 0.12345678901234567891 becomes
    // 0.123456789012345679, and 1e-30 rounds to zero.
    auto v = JSONPARSE(std::string("[") + c.json + "]");
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(v->Arr()[0], c.value) << c.json;
  }
  // The tree reader goes through double: too large a double is kept as text.
  Value big = JSONTOVALUE(OJson::parse("[1e300, 2.5]"));
  // 1e300 comes back as the double's own text with a written exponent sign, not as the source text
  // JSONPARSE would keep.
  EXPECT_EQ(big.Arr()[0], Value("1e+300"));
  EXPECT_EQ(big.Arr()[1], Value(D("2.5")));
}

TEST(JsonParse, ObjectsKeepOrderAndIgnoreCase) {
  auto v = JSONPARSE(R"({"Zeta":1,"alpha":{"list":[true,null,"x",[]]},"Mid":"m"})");
  ASSERT_TRUE(v && v->IsMap());
  const ValueMap& m = v->Map();
  // Entries() keeps the order of the text, not alphabetical order, while Get matches keys in any
  // case, as ZETA, ALPHA and List show.
  ASSERT_EQ(m.Size(), 3u);
  EXPECT_EQ(m.Entries()[0].first, "Zeta");
  EXPECT_EQ(m.Entries()[1].first, "alpha");
  EXPECT_EQ(m.Entries()[2].first, "Mid");
  EXPECT_EQ(m.Get("ZETA"), Value(1));
  Value list = m.Get("ALPHA").Map().Get("List");
  EXPECT_EQ(list, Value(Array{true, Value(), "x", Array{}}));
}

TEST(JsonParse, RejectsWhatIsNotJson) {
  for (const char* bad : {"", "{", "[1,]", "{'a':1}", "tru", "1 2", "\"\xC3\x28\"", "{\"a\" 1}"})
    EXPECT_FALSE(JSONPARSE(bad)) << bad;
  auto v = JSONPARSE("  \"caf\\u00e9\"  ");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, Value("café"));
}

TEST(ValueToJson, NumbersKeepTheirDigits) {
  OJson whole = VALUETOJSON(D("12.00"));
  // A Decimal whose decimals are all zero becomes a JSON integer, so 12.00 dumps as 12; a
  // fractional one becomes a float that still dumps as 2.675.
  EXPECT_TRUE(whole.is_number_integer());
  EXPECT_EQ(whole.dump(), "12");
  EXPECT_EQ(VALUETOJSON(D("-9223372036854775808")).dump(), "-9223372036854775808");
  EXPECT_EQ(VALUETOJSON(D("18446744073709551615")).dump(), "18446744073709551615");

  OJson cents = VALUETOJSON(D("2.675"));
  EXPECT_TRUE(cents.is_number_float());
  EXPECT_EQ(cents.dump(), "2.675");
  EXPECT_EQ(VALUETOJSON(D("-0.1")).dump(), "-0.1");

  // Digits a double cannot hold go as their exact text, never changed.
  EXPECT_EQ(VALUETOJSON(D("0.123456789012345678")), OJson("0.123456789012345678"));
  EXPECT_EQ(VALUETOJSON(D("123456789012345678901234")), OJson("123456789012345678901234"));
}

TEST(ValueToJson, OtherKinds) {
  MapRef m = NewMap();
  // Dates are written as YYYYMMDD text, an empty Date as eight blanks and an Object as OBJECT, and
  // keys keep their insertion order b, a, o.
  m->Set("b", Date::FromYMD(2024, 3, 5));
  m->Set("a", Array{Value(), false, "t", Date()});
  m->Set("o", Value(std::make_shared<Object>()));
  EXPECT_EQ(VALUETOJSON(Value(m)).dump(),
            R"({"b":"20240305","a":[null,false,"t","        "],"o":"OBJECT"})");
}

TEST(JsonText, WritesExactCompactText) {
  MapRef m = NewMap();
  m->Set("amount", D("12345678901234567890.123456"));
  m->Set("note", "line\n\"q\" \\");
  m->Set("list", Array{1, D("-0.5"), true, Value()});
  m->Set("empty", NewMap());
  EXPECT_EQ(JSONTEXT(Value(m)), R"({"amount":12345678901234567890.123456,"note":"line\n\"q\" \\",)"
                                R"("list":[1,-0.5,true,null],"empty":{}})");
  // The byte 0xFF cannot appear in UTF-8, so JSONTEXT replaces it instead of copying it raw.
  EXPECT_EQ(JSONTEXT(Value(std::string("bad \xFF byte"))), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(JsonText, RoundTripsThroughParse) {
  MapRef inner = NewMap();
  inner->Set("Rate", D("0.0275"));
  inner->Set("Big", D("-123456789012345678901234.5"));
  MapRef m = NewMap();
  m->Set("Merchant", "Café \"Bleu\"");
  m->Set("Rows", Array{Value(inner), Array{}, "x"});
  m->Set("On", true);
  m->Set("Nothing", Value());
  Value v(m);
  auto back = JSONPARSE(JSONTEXT(v));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_EQ(JSONTEXT(*back), JSONTEXT(v));  // order kept too
}

TEST(JsonToValue, TreesBecomeValues) {
  OJson j =
      OJson::parse(R"({"n":7,"u":18446744073709551615,"f":2.675,"s":"x","a":[1,[]],"z":null})");
  // u is the largest unsigned 64-bit value and must become the same Decimal; f must come out as
  // exactly 2.675, not as its nearest double.
  Value v = JSONTOVALUE(j);
  ASSERT_TRUE(v.IsMap());
  EXPECT_EQ(v.Map().Get("N"), Value(7));
  EXPECT_EQ(v.Map().Get("u"), Value(D("18446744073709551615")));
  EXPECT_EQ(v.Map().Get("f"), Value(D("2.675")));
  EXPECT_EQ(v.Map().Get("a"), Value(Array{1, Array{}}));
  EXPECT_TRUE(v.Map().Get("z").IsNil());
  EXPECT_TRUE(v.Map().Has("z"));
  EXPECT_EQ(JSONTOVALUE(VALUETOJSON(v)), v);
}

}  // namespace

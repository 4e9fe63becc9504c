#include <gtest/gtest.h>

#include <string>

#include "common/DES.h"

namespace {

// Expected cipher bytes below come from the openssl command line, e.g.
//   printf '   5hello0000000' | openssl enc -des-ecb -nopad -K 6162636465303030
//     -provider legacy -provider default | xxd -p   (one command line)

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string Bin(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Test keys only; the real ones come from the installation's configuration.
constexpr const char* kDefaultKey = "K3y!dflt";
constexpr const char* kSeed = "Sd#2nd_k";

class DesTest : public ::testing::Test {
 protected:
  void SetUp() override { DESSETKEYS(kDefaultKey, kSeed); }
  void TearDown() override { DESCLEARKEYS(); }
};

TEST(DesBlock, KnownAnswers) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Hex(CX_DESENCRYPT(Bin(c.plain), Bin(c.key))), c.cipher);
    EXPECT_EQ(Hex(CX_DESDECRYPT(Bin(c.cipher), Bin(c.key))), c.plain);
  }
}

TEST(DesBlock, RefusesWrongBlockSizeAndEmptyKey) {
  EXPECT_EQ(CX_DESENCRYPT("1234567", "key"), "");
  EXPECT_EQ(CX_DESENCRYPT("123456789", "key"), "");
  EXPECT_EQ(CX_DESENCRYPT("12345678", ""), "");
}

TEST_F(DesTest, EnciphersKnownAnswers) {
  struct Case {
    const char* text;
    const char* key;  // nullptr: the default key
    const char* key2;
    const char* cipher;
  } cases[] = {
      // "   5hello" padded with "0" (not zero bytes) to 16; key "abcde" is "abcde000"
      {"hello", "abcde", nullptr, "c9705cbca464dd4cdb1b74a6206fc943"},
      {"", nullptr, nullptr, "dd0e6427af394944"},  // "   00000"
      {"Passw0rd", nullptr, nullptr, "0d796470a1ee051d2ee38d70e95f5b4e"},
      {"card", kDefaultKey, "Sec0nd!!", "3eb3ab1aa918fc3b"},  // first key, then second
      {"card", nullptr, "Sec0nd!!", "3eb3ab1aa918fc3b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::string_view> key, key2;
    if (c.key) key = c.key;
    if (c.key2) key2 = c.key2;
    auto enc = DESENCRYPT(c.text, key, key2);
    ASSERT_TRUE(enc);
    EXPECT_EQ(Hex(*enc), c.cipher);
    EXPECT_EQ(DESDECRYPT(*enc, key, key2), c.text);
  }
}

TEST_F(DesTest, KeyTextIsPaddedCutAndParityIgnored) {
  const auto reference = DESENCRYPT("secret", "abcde000");
  ASSERT_TRUE(reference);
  EXPECT_EQ(DESENCRYPT("secret", "abcde"), reference);
  EXPECT_EQ(DESENCRYPT("secret", "abcde000-ignored"), reference);
  EXPECT_EQ(DESENCRYPT("secret", "`bcde000"), reference);  // differs in the parity bit only
  EXPECT_NE(DESENCRYPT("secret", "abcdf000"), reference);
}

TEST_F(DesTest, RoundTripsEveryLength) {
  // Lengths around block edges: the prefix is 4, blocks are 8.
  for (std::size_t n : {0u, 1u, 4u, 5u, 12u, 13u, 20u, 21u, 100u, 9999u}) {
    SCOPED_TRACE(n);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(i * 37 % 256);  // binary too
    auto enc = DESENCRYPT(text);
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc->size(), (n + 4 + 7) / 8 * 8);
    EXPECT_EQ(DESDECRYPT(*enc), text);
    EXPECT_EQ(DESENCRYPT(text), enc);  // no salt: same bytes each time
  }
}

TEST_F(DesTest, RefusesTextTooLongForThePrefix) {
  EXPECT_FALSE(DESENCRYPT(std::string(10000, 'x')));
  EXPECT_FALSE(DESWRAP(std::string(10000, 'x'), 2));
}

TEST_F(DesTest, WrongKeyOrDamagedBytesFail) {
  const auto enc = DESENCRYPT("4111111111111111");
  ASSERT_TRUE(enc);
  EXPECT_FALSE(DESDECRYPT(*enc, "wrongkey"));
  EXPECT_FALSE(DESDECRYPT(*enc, kDefaultKey, "Sec0nd!!"));

  std::string damaged = *enc;
  damaged.back() ^= 0x01;
  EXPECT_FALSE(DESDECRYPT(damaged));
  EXPECT_FALSE(DESDECRYPT(enc->substr(0, enc->size() - 1)));  // not whole blocks
  EXPECT_FALSE(DESDECRYPT(enc->substr(0, 8)));                // length does not fit
  EXPECT_FALSE(DESDECRYPT(""));
}

TEST_F(DesTest, PrefixAndPaddingAreChecked) {
  // Hand-made plain blocks enciphered one by one under the default key.
  struct Case {
    const char* plain;
    bool ok;
    const char* text;
  } cases[] = {
      {"   1A000", true, "A"},
      {"0001A000", true, "A"},          // leading zeros are still digits
      {"   1A001", false, ""},          // padding is not ours
      {"  99AAAA", false, ""},          // longer than what is there
      {"   1A000AAAAAAAA", false, ""},  // an extra block after the padding
      {" 1 2AAAA", false, ""},          // blanks after digits
      {"    AAAA", false, ""},          // no digit
      {"   -AAAA", false, ""},
      {"   0000000000000", false, ""},  // a whole block of padding too many
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    std::string plain = c.plain, cipher;
    for (std::size_t i = 0; i < plain.size(); i += 8)
      cipher += CX_DESENCRYPT(plain.substr(i, 8), kDefaultKey);
    auto got = DESDECRYPT(cipher);
    EXPECT_EQ(got.has_value(), c.ok);
    if (c.ok && got) {
      EXPECT_EQ(*got, c.text);
    }
  }
}

TEST_F(DesTest, SecondKeyIsDerivedFromTheSeed) {
  // "   8Sd#2nd_k0000" under the default key; its second block is the key.
  const std::string secondKey = Bin("3a116a54f5a1b203");
  auto wrapped = DESWRAP("4111111111111111", 2);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->substr(0, 1), "%");
  EXPECT_EQ(Hex(wrapped->substr(1)), "e910e4a8fb5eceaaa54dece6376c180f4c072b1400a9217a");
  EXPECT_EQ(DESDECRYPT(wrapped->substr(1), secondKey), "4111111111111111");
}

TEST_F(DesTest, WrapAndUnwrap) {
  struct Case {
    int form;
    char tag;  // '\0': no tag, text unchanged
  } cases[] = {{0, '\0'}, {1, '^'}, {2, '%'}, {7, '^'}, {-1, '^'}};
  for (const auto& c : cases) {
    for (const char* text : {"", "0925", "4111111111111111", "^starts with a tag"}) {
      SCOPED_TRACE(testing::Message() << c.form << " " << text);
      auto wrapped = DESWRAP(text, c.form);
      ASSERT_TRUE(wrapped);
      if (c.tag) {
        EXPECT_EQ((*wrapped)[0], c.tag);
        EXPECT_EQ(DESUNWRAP(*wrapped), text);
      } else {
        EXPECT_EQ(*wrapped, text);
      }
    }
  }
  auto caret = DESWRAP("Passw0rd", 1);
  ASSERT_TRUE(caret);
  EXPECT_EQ(Hex(caret->substr(1)), "0d796470a1ee051d2ee38d70e95f5b4e");
}

TEST_F(DesTest, UnwrapPassesPlainTextAndRejectsDamagedTags) {
  EXPECT_EQ(DESUNWRAP("4111111111111111"), "4111111111111111");
  EXPECT_EQ(DESUNWRAP(""), "");
  EXPECT_EQ(DESUNWRAP(" ^not at the start"), " ^not at the start");
  EXPECT_FALSE(DESUNWRAP("^"));
  EXPECT_FALSE(DESUNWRAP("%not enciphered"));

  // "%" and "^" use different keys: swapping the tag must not read back.
  auto pct = DESWRAP("1225", 2);
  ASSERT_TRUE(pct);
  EXPECT_FALSE(DESUNWRAP("^" + pct->substr(1)));
}

TEST(DesKeys, NothingWorksWithoutConfiguredKeys) {
  DESCLEARKEYS();
  EXPECT_FALSE(DESHASKEYS());
  EXPECT_FALSE(DESENCRYPT("x"));
  EXPECT_FALSE(DESDECRYPT(std::string(8, 'x')));
  EXPECT_FALSE(DESWRAP("x", 1));
  EXPECT_FALSE(DESWRAP("x", 2));
  EXPECT_FALSE(DESUNWRAP("^12345678"));
  EXPECT_FALSE(DESUNWRAP("%12345678"));
  EXPECT_EQ(DESWRAP("x", 0), "x");
  EXPECT_EQ(DESUNWRAP("plain"), "plain");
  // A caller's own key still works, but an empty one is never padded into a key.
  EXPECT_TRUE(DESENCRYPT("x", "own key"));
  EXPECT_FALSE(DESENCRYPT("x", ""));
  EXPECT_FALSE(DESENCRYPT("x", "own key", ""));
}

TEST(DesKeys, NoSeedMeansNoSecondKey) {
  DESSETKEYS(kDefaultKey, "");
  EXPECT_TRUE(DESHASKEYS());
  EXPECT_TRUE(DESWRAP("x", 1));
  EXPECT_FALSE(DESWRAP("x", 2));
  EXPECT_FALSE(DESUNWRAP("%12345678"));
  DESCLEARKEYS();
}

}  // namespace

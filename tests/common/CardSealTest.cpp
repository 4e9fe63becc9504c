// The sealing of secrets at rest: the general form under a given key and
// context, and the card fields under the installation key. The fixed texts
// below were enciphered by another AES-GCM implementation, so values stored
// by earlier versions of the program (and by its other readers) keep opening.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/CardSeal.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Value.h"
#include "support/TestFiles.h"

namespace {

const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// "4111111111111111" under kKeyHex with "card:BankAcct:M1001" bound in.
const std::string kCardStored =
    "gcm1:A0A1A2A3A4A5A6A7A8A9AAABD2294D1C74FA338E5354B6E2364BF1EF304584DAA68C0325F61B289A84A2B092";
// "old-secret" under kKeyHex with no context, in lower-case hex.
const std::string kPlainStored =
    "gcm1:a0a1a2a3a4a5a6a7a8a9aaab8974180036ae61cd07113106ae9b1c9dbc18f8d7bacbef6ba86c";

std::string Key() {
  return HEXTOBIN(kKeyHex);
}

TEST(GcmSeal, OpensValuesSealedElsewhereUnderTheirKeyAndContextOnly) {
  EXPECT_EQ(GCMUNSEAL(Key(), kCardStored, "card:BankAcct:M1001"), "4111111111111111");
  EXPECT_EQ(GCMUNSEAL(Key(), LowerAscii(kCardStored), "card:BankAcct:M1001"), "4111111111111111");
  EXPECT_EQ(GCMUNSEAL(Key(), kPlainStored), "old-secret");

  // Another context, another key, no context where one was bound, and the
  // other way round: nothing opens.
  EXPECT_FALSE(GCMUNSEAL(Key(), kCardStored, "card:BankAcct:M1002"));
  EXPECT_FALSE(GCMUNSEAL(Key(), kCardStored, "card:BankTransit:M1001"));
  EXPECT_FALSE(GCMUNSEAL(Key(), kCardStored));
  EXPECT_FALSE(GCMUNSEAL(Key(), kPlainStored, "card:BankAcct:M1001"));
  std::string other = Key();
  other[31] = static_cast<char>(other[31] ^ 1);
  EXPECT_FALSE(GCMUNSEAL(other, kPlainStored));
}

TEST(GcmSeal, RefusesDamagedTextsAndKeysOfAnotherSize) {
  struct Case {
    const char* what;
    std::string stored;
  };
  std::string flipped = kPlainStored;
  flipped[40] = flipped[40] == '0' ? '1' : '0';
  const Case cases[] = {
      {"one cipher digit changed", flipped},
      {"tag cut short", kPlainStored.substr(0, kPlainStored.size() - 2)},
      {"odd digit count", kPlainStored + "0"},
      {"not hex", kPlainStored.substr(0, 20) + "zz" + kPlainStored.substr(22)},
      {"nonce and tag missing", "gcm1:a0a1a2"},
      {"no prefix", kPlainStored.substr(5)},
      {"other prefix", "gcm2:" + kPlainStored.substr(5)},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_FALSE(GCMUNSEAL(Key(), c.stored)) << c.what;
  EXPECT_FALSE(GCMUNSEAL(Key().substr(0, 16), kPlainStored));
  EXPECT_FALSE(GCMSEAL(Key().substr(0, 16), "x"));
  EXPECT_FALSE(GCMSEAL(Key() + "x", "x"));
}

TEST(GcmSeal, SealsWithAFreshNonceAndOpensWhatItSealed) {
  const std::string big(20000, 'p');  // longer than any card field
  for (const std::string& plain : {std::string(), std::string("s"), big}) {
    for (const std::string& context : {std::string(), std::string("card:BankAcct:M1")}) {
      const auto a = GCMSEAL(Key(), plain, context), b = GCMSEAL(Key(), plain, context);
      ASSERT_TRUE(a && b);
      EXPECT_TRUE(CARDISSEALED(*a));
      EXPECT_EQ(a->size(), 5 + 2 * (12 + plain.size() + 16));
      EXPECT_NE(*a, *b);
      EXPECT_EQ(GCMUNSEAL(Key(), *a, context), plain);
      if (!plain.empty()) {
        EXPECT_EQ(a->find(plain), std::string::npos);
      }
    }
  }
}

class CardSealTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(program.Path().empty()); }
  void InstallKey(const std::string& hex) {
    std::ofstream(program.Path() / "CorvantaAdm.secrets") << "[Settings]\r\nKey=" << hex << "\r\n";
  }
  ProgramFolderScope program;
};

TEST_F(CardSealTest, StoredCardFieldsOpenUnderTheInstallationKeyAndTheirMerchant) {
  EXPECT_FALSE(CARDUNSEAL(kCardStored, CARDCONTEXT("BankAcct", "M1001")));  // no key yet
  InstallKey(kKeyHex);
  EXPECT_EQ(CARDUNSEAL(kCardStored, CARDCONTEXT("BankAcct", " m1001 ")), "4111111111111111");
  EXPECT_FALSE(CARDUNSEAL(kCardStored, CARDCONTEXT("BankAcct", "M1002")));
  // Kept as it is when sealed again; a clear value is sealed and opens.
  EXPECT_EQ(CARDSEALSTORED(kCardStored, CARDCONTEXT("BankAcct", "M1001")), kCardStored);
  const auto sealed = CARDSEALSTORED("4111111111111111", CARDCONTEXT("BankAcct", "M1001"));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(GCMUNSEAL(Key(), *sealed, "card:BankAcct:M1001"), "4111111111111111");
  // A card field of absurd length is refused before any work.
  const auto huge = GCMSEAL(Key(), std::string(5000, '4'), "card:BankAcct:M1001");
  ASSERT_TRUE(huge);
  EXPECT_FALSE(CARDUNSEAL(*huge, CARDCONTEXT("BankAcct", "M1001")));
}

}  // namespace

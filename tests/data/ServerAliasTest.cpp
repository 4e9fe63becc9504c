// The server alias table: lookup, protected passwords, the key file and the
// command-line entry. No server needed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Globals.h"
#include "data/ServerAliases.h"
#include "support/TestFiles.h"

namespace {

class ServerAliasTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder.empty()); }
  std::string Read(const char* name) {
    std::ifstream in(folder / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const char* name, const std::string& text) { std::ofstream(folder / name) << text; }
  unsigned Mode(const char* name) {
    // Masking with 0777 keeps only the permission bits, so the tests compare against 0600
    // directly.
    struct stat st {};
    ::stat((folder / name).c_str(), &st);
    return st.st_mode & 0777;
  }

  ProgramFolderScope program;
  // Members start in declaration order, so program exists before folder binds to its path;
  // swapping the two would bind to an unbuilt object.
  const std::filesystem::path& folder = program.Path();
};

TEST_F(ServerAliasTest, SavedAliasIsFoundWithoutCaseAndDefaultMeansOffice) {
  ASSERT_TRUE(SERVERALIASSAVE("office", "db.office.lan", 3307, "prod", "Pa$$ w0rd'\\", false));
  // Port 0 is stored and comes back as 3306 on lookup, as the DEVEL checks below show.
  ASSERT_TRUE(SERVERALIASSAVE("Devel", "dev.lan", 0, "devuser", "d3v", true, 2));
  // Lookup ignores case and surrounding spaces, and both DEFAULT and the empty name resolve to the
  // OFFICE entry.
  for (const char* alias : {"OFFICE", "Office", "DEFAULT", "default", "", "  office "}) {
    auto a = SERVERALIASFIND(alias);
    ASSERT_TRUE(a) << alias;
    EXPECT_EQ(a->host, "db.office.lan");
    EXPECT_EQ(a->port, 3307u);
    EXPECT_EQ(a->user, "prod");
    EXPECT_EQ(a->password, "Pa$$ w0rd'\\");
    EXPECT_FALSE(a->developer);
  }
  auto dev = SERVERALIASFIND("DEVEL");
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->port, 3306u);
  EXPECT_TRUE(dev->developer);
  EXPECT_EQ(dev->password, "d3v");
  EXPECT_FALSE(SERVERALIASFIND("REMOTE"));
  EXPECT_EQ(SERVERALIASERROR(), "");  // simply absent

  // Replacing keeps one section.
  ASSERT_TRUE(SERVERALIASSAVE("OFFICE", "db2", 3306, "prod", "new", false));
  EXPECT_EQ(SERVERALIASFIND("office")->host, "db2");
  auto list = SERVERALIASLIST();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "OFFICE");      // order 0 before 2
  EXPECT_TRUE(list[0].password.empty());  // the list does not decipher
  EXPECT_TRUE(SERVERALIASDELETE("devel"));
  EXPECT_FALSE(SERVERALIASFIND("Devel"));
}

TEST_F(ServerAliasTest, PasswordsAreEncipheredUnderAPrivateInstallationKey) {
  ASSERT_TRUE(SERVERALIASSAVE("OFFICE", "h", 3306, "u", "clear-text-secret", false));
  const std::string servers = Read(SERVERALIASFILE);
  const std::string key = Read(SERVERALIASKEYFILE);
  EXPECT_EQ(servers.find("clear-text-secret"), std::string::npos);
  EXPECT_NE(servers.find("Password=gcm1:"), std::string::npos);
  EXPECT_EQ(Mode(SERVERALIASFILE), 0600u);
  EXPECT_EQ(Mode(SERVERALIASKEYFILE), 0600u);
  EXPECT_EQ(key.size(), 65u);  // 32 bytes in hex and a line end

  // The same password twice gives different texts (fresh nonce); the key stays.
  ASSERT_TRUE(SERVERALIASSAVE("REMOTE", "h", 3306, "u", "clear-text-secret", false));
  // The key file is written once and reused, so only the nonce makes the two ciphertexts differ.
  EXPECT_EQ(Read(SERVERALIASKEYFILE), key);
  const std::string again = Read(SERVERALIASFILE);
  // Cuts out the Password line of one section: the search starts at the section header and ends at
  // the next newline.
  auto cipherOf = [&](const std::string& text, const std::string& section) {
    size_t s = text.find("[" + section + "]");
    size_t p = text.find("Password=", s);
    return text.substr(p, text.find('\n', p) - p);
  };
  EXPECT_NE(cipherOf(again, "OFFICE"), cipherOf(again, "REMOTE"));

  // Another installation's key cannot read it.
  std::filesystem::remove(folder / SERVERALIASKEYFILE);
  // A well-formed but different key, so lookup has to fail with a decipher error rather than
  // return a wrong password.
  Write(SERVERALIASKEYFILE, std::string(64, 'a') + "\n");
  EXPECT_FALSE(SERVERALIASFIND("OFFICE"));
  EXPECT_NE(SERVERALIASERROR().find("cannot be deciphered"), std::string::npos);
}

TEST_F(ServerAliasTest, PasswordsStoredByEarlierVersionsStillOpen) {
  // Enciphered by another AES-GCM implementation, as earlier versions wrote
  // them: no additional data, lower-case hex.
  Write(SERVERALIASKEYFILE, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
  Write(SERVERALIASFILE,
        "[OFFICE]\nHost=h\nUser=u\nPassword=gcm1:a0a1a2a3a4a5a6a7a8a9aaab8974180036ae61cd0711"
        "3106ae9b1c9dbc18f8d7bacbef6ba86c\n");
  auto office = SERVERALIASFIND("office");
  ASSERT_TRUE(office) << SERVERALIASERROR();
  EXPECT_EQ(office->password, "old-secret");

  // A password of any length goes in and comes back (no card-field limit).
  const std::string longPassword(6000, 'k');
  ASSERT_TRUE(SERVERALIASSAVE("REMOTE", "h2", 3306, "u", longPassword, false));
  auto remote = SERVERALIASFIND("REMOTE");
  ASSERT_TRUE(remote) << SERVERALIASERROR();
  EXPECT_EQ(remote->password, longPassword);
  // Saving REMOTE rewrites the file yet leaves the older OFFICE entry readable under the same key.
  EXPECT_EQ(SERVERALIASFIND("OFFICE")->password, "old-secret");
}

TEST_F(ServerAliasTest, DamagedOrClearPasswordsAreRefused) {
  ASSERT_TRUE(SERVERALIASSAVE("OFFICE", "h", 3306, "u", "secret", false));
  std::string text = Read(SERVERALIASFILE);
  // Password=gcm1: is 14 characters, so adding 20 lands on the seventh hex digit after the prefix.
  size_t p = text.find("Password=gcm1:") + 20;
  // The digit always changes, since a 0 becomes 1 and anything else becomes 0; the authenticated
  // cipher must then refuse the text.
  text[p] = text[p] == '0' ? '1' : '0';  // one bit of the enciphered text
  Write(SERVERALIASFILE, text);
  EXPECT_FALSE(SERVERALIASFIND("OFFICE"));
  EXPECT_NE(SERVERALIASERROR().find("cannot be deciphered"), std::string::npos);

  // A password without the gcm1: prefix is refused instead of being used as it stands.
  Write(SERVERALIASFILE, "[OFFICE]\nHost=h\nUser=u\nPassword=plain\n");
  EXPECT_FALSE(SERVERALIASFIND("office"));
  EXPECT_NE(SERVERALIASERROR().find("not stored protected"), std::string::npos);

  std::filesystem::remove(folder / SERVERALIASKEYFILE);
  // With the key file gone this save still succeeds and so creates a new key; removing it again
  // leaves an enciphered password with no key.
  ASSERT_TRUE(SERVERALIASSAVE("OFFICE", "h", 3306, "u", "secret", false));
  std::filesystem::remove(folder / SERVERALIASKEYFILE);
  EXPECT_FALSE(SERVERALIASFIND("office"));
  EXPECT_NE(SERVERALIASERROR().find("missing"), std::string::npos);
}

TEST_F(ServerAliasTest, CommandTakesThePasswordFromStandardInput) {
  std::istringstream in("s3cr3t\n");
  std::ostringstream out, err;
  // The arguments carry name, host, port, user and the developer flag; the password comes only
  // from the stream in.
  EXPECT_EQ(SERVERALIASCOMMAND({"save", "LOCALHOST", "127.0.0.1", "3310", "dev", "--developer"}, in,
                               out, err),
            0)
      << err.str();
  auto a = SERVERALIASFIND("localhost");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->password, "s3cr3t");
  EXPECT_EQ(a->port, 3310u);
  EXPECT_TRUE(a->developer);

  std::istringstream none;
  EXPECT_EQ(SERVERALIASCOMMAND({"list"}, none, out, err), 0);
  // out already served the save above, so this exact text also shows that save wrote nothing to
  // it.
  EXPECT_EQ(out.str(), "LOCALHOST 127.0.0.1:3310 dev developer\n");

  // Usage errors give 2: no arguments, a port that is not a number, an extra sixth argument, and
  // an unknown verb.
  for (std::vector<std::string> bad : {std::vector<std::string>{},
                                       {"save", "X", "h", "port", "u"},
                                       {"save", "X", "h", "1", "u", "password"},
                                       {"frobnicate"}}) {
    // Each case gets a fresh password on input, so a refusal comes from the arguments alone.
    std::istringstream pw("x\n");
    EXPECT_EQ(SERVERALIASCOMMAND(bad, pw, out, err), 2) << ::testing::PrintToString(bad);
  }
  // A well-formed delete of an unknown alias gives 1, apart from the usage errors above.
  EXPECT_EQ(SERVERALIASCOMMAND({"delete", "nosuch"}, none, out, err), 1);
}

}  // namespace

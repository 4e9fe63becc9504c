/*
 * Exercises the program's self-update chain from the formatting of build texts to the restart: the
 * newer-than comparison, signatures under Ed25519 and RSA keys, the in-place file swap and exec
 * restart, the HTTPS fetch, verify and swap path against a local test server, the idle-gated
 * hourly update, and the developer upload that copies a signed build, records its version and runs
 * a configured command. UpdateTest seeds a program file and a key pair whose public half becomes
 * provider.pub. It also writes an INI that points at the test server, publishes a correctly signed
 * build, and advertises 3.2021 against the running 3.2020+2. Each case then breaks or changes one
 * piece. RecordingSwap stands in for the restart, so the swap on disk is real but the test process
 * survives. UploadTest runs as a developer in debug mode, and its upload command is a script that
 * records its working folder and arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "data/TMySQL.h"
#include "platform/ProcessRun.h"
#include "platform/ProgramSwap.h"
#include "platform/Signature.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/Update.h"
#include "shell/UserCls.h"
#include "support/DbFixture.h"
#include "support/HttpsTestServer.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so the NUL and high bytes of the test builds survive; a file
// that does not exist gives an empty string, because the stream fails at once and the iterator
// range is empty.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates and writes in binary mode, so what is read back or verified matches these bytes
// exactly, with no line-ending translation.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A signing failure is recorded with its error text but does not stop the test, and the possibly
// empty signature is still returned so the caller's own expectations show what followed.
std::string Sign(const std::string& data, const TestKeyPair& key) {
  std::string error;
  std::string sig = SIGSIGN(data, key.privateKeyFile, &error);
  EXPECT_FALSE(sig.empty()) << error;
  return sig;
}

// ===========================================================================
// Build text
// ===========================================================================

TEST(BuildText, RevisionWithPlusGetsTheRoundedHoursBetweenTheStamps) {
  // From 10:00:00 to 12:04:00 is 2 hours 4 minutes, which rounds to 2; the hours follow the "+"
  // and the whole text is prefixed with "3.".
  EXPECT_EQ(BUILDTEXT("2020+", "20200301100000", "20200301120400"), "3.2020+2");
  EXPECT_EQ(BUILDTEXT("2020+", "20200301100000", "20200301123000"), "3.2020+3");  // 2.5 -> 3
  // Two whole days give 48: the hours are not wrapped at a day.
  EXPECT_EQ(BUILDTEXT("2020+", "20200301100000", "20200303100000"), "3.2020+48");
  // Without a trailing "+" the stamps play no part and only "3." and the revision remain.
  EXPECT_EQ(BUILDTEXT("2020", "20200301100000", "20200301120400"), "3.2020");
  std::string build = GETBUILD();
  // rfind with position 0 is a starts-with test: the running build must begin with "3." and the
  // current revision, whatever hours follow.
  EXPECT_EQ(build.rfind("3." + GETREVISION(), 0), 0u) << build;
}

// Revisions compare as whole numbers; a decimal comparison would take
// 3.10000 for 3.1 and never update past revision 9999.
TEST(BuildText, PublishedBuildIsNewerByRevisionThenHours) {
  // Each row pairs a published build text with the running one and says whether it counts as
  // newer; rows cover the hours after "+", whole-number revisions, the leading major number, and
  // texts that are empty or no build at all.
  struct Case {
    const char* published;
    const char* running;
    bool newer;
  } const cases[] = {
      {"3.2020+3", "3.2020+2", true},
      {"3.2020+3", "3.2020", false},  // a build without "+" is never older in the hours
      {"3.2020", "3.2020+2", false},
      {"3.2020+", "3.2020+2", false},
      {"3.2021", "3.2020+5", true},
      {"3.2020", "3.2020", false},
      {"3.10000", "3.9999", true},
      {"3.3", "3.2020+2", false},  // revision 3 is older than 2020
      {"4.1", "3.9999", true},
      {"", "3.2020", false},
      {"3.0", "3.2020", false},
      {"new build", "3.2020", false},
      {"3.2021x", "3.2020", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UPDATEISNEWER(c.published, c.running), c.newer)
        << c.published << " against " << c.running;
  }
}

// ===========================================================================
// Signatures
// ===========================================================================

class SignatureTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters with a unique suffix and creates the folder; a null
  // result means no folder, so the assertion stops the test before anything is written under dir.
  void SetUp() override {
    char tmpl[] = "/tmp/sigtest-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Removes every key, signature and program file the test wrote, whether it passed or not.
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(SignatureTest, OnlyTheRightKeyOverTheSameBytesVerifies) {
  // The same checks run once per key type, so both verify paths are exercised, and SCOPED_TRACE
  // names the failing one.
  for (bool rsa : {false, true}) {
    SCOPED_TRACE(rsa ? "RSA" : "Ed25519");
    TestKeyPair key = TestKeyPair::Make(dir, rsa ? "rsa" : "ed", rsa);
    TestKeyPair other = TestKeyPair::Make(dir, rsa ? "rsa2" : "ed2", rsa);
    // The NUL at byte 5 and the 100000 bytes after it make sure signing and verifying use the full
    // length, not a C string that ends at the NUL.
    const std::string data = std::string("build\0bytes", 11) + std::string(100000, 'x');
    const std::string sig = Sign(data, key);

    EXPECT_TRUE(SIGVERIFY(data, sig, key.publicKeyFile).ok);
    std::string tampered = data;
    // Flips one bit far past the NUL; a verifier that read only the leading bytes would wrongly
    // accept this.
    tampered[50000] ^= 1;
    EXPECT_FALSE(SIGVERIFY(tampered, sig, key.publicKeyFile).ok);
    // Right data and signature, but the second pair's public key must refuse them.
    EXPECT_FALSE(SIGVERIFY(data, sig, other.publicKeyFile).ok);
    std::string badSig = sig;
    badSig[0] ^= 1;
    EXPECT_FALSE(SIGVERIFY(data, badSig, key.publicKeyFile).ok);
    // An empty signature is a refusal, not a skipped check that passes.
    EXPECT_FALSE(SIGVERIFY(data, "", key.publicKeyFile).ok);
  }
}

TEST_F(SignatureTest, MissingOrUnusableKeyIsAnErrorNotAPass) {
  TestKeyPair key = TestKeyPair::Make(dir, "ed");
  const std::string sig = Sign("data", key);
  WriteFile(dir + "/junk.pem", "not a key");
  // Four unusable keys: no file named, a path that does not exist, a file that is not a key, and
  // the private key file in place of a public one; each must give ok false with an error text, so
  // a caller can report why.
  for (const std::string& keyFile : {std::string(), dir + "/none.pem", dir + "/junk.pem",
                                     key.privateKeyFile /* not a public key file */}) {
    SignatureResult r = SIGVERIFY("data", sig, keyFile);
    EXPECT_FALSE(r.ok) << keyFile;
    EXPECT_NE(r.error, "");
  }
  // The file variant reads data and signature from disk; a signature file that does not exist must
  // fail just as a bad signature does.
  WriteFile(dir + "/f", "data");
  WriteFile(dir + "/f.sig", sig);
  EXPECT_TRUE(SIGVERIFYFILES(dir + "/f", dir + "/f.sig", key.publicKeyFile).ok);
  EXPECT_FALSE(SIGVERIFYFILES(dir + "/f", dir + "/none.sig", key.publicKeyFile).ok);
}

// ===========================================================================
// Program swap
// ===========================================================================

TEST_F(SignatureTest, SwapRenamesInPlaceKeepsABackupAndTheOldPermissions) {
  // The 0750 mode is not a usual default, so the check after the swap can tell that the old
  // permissions were carried over.
  fs::path program = fs::path(dir) / "corvanta-admin";
  WriteFile(program, "OLD");
  ::chmod(program.c_str(), 0750);
  // A backup from an earlier update already exists; the swap must replace it with the program as
  // it is now.
  WriteFile(program.string() + ".old", "OLDER BACKUP");
  WriteFile(program.string() + ".update", "NEW");
  std::string error;
  // Replace(program, staged, backup, error): afterwards the program holds the staged bytes, the
  // backup holds the previous program, and the staged file is gone.
  ASSERT_TRUE(PROGRAMSWAP().Replace(program, program.string() + ".update",
                                    program.string() + ".old", error))
      << error;
  EXPECT_EQ(ReadFile(program), "NEW");
  EXPECT_EQ(ReadFile(program.string() + ".old"), "OLD");
  EXPECT_FALSE(fs::exists(program.string() + ".update"));
  // Zero-initialised, so if stat fails the mode reads 0 and the check fails instead of reading
  // leftover bytes.
  struct stat st {};
  ::stat(program.c_str(), &st);
  // The 07777 mask also keeps the set-id and sticky bits, so any extra bit in the new mode fails
  // the check.
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // A build outside the program's folder cannot be renamed in one step.
  fs::create_directory(fs::path(dir) / "elsewhere");
  WriteFile(fs::path(dir) / "elsewhere/new", "OTHER");
  // The staged file lies in a subfolder, not beside the program; Replace must return false and
  // leave the program as it was.
  EXPECT_FALSE(
      PROGRAMSWAP().Replace(program, dir + "/elsewhere/new", program.string() + ".old", error));
  EXPECT_EQ(ReadFile(program), "NEW");
  // No staged file: nothing changes.
  EXPECT_FALSE(PROGRAMSWAP().Replace(program, program.string() + ".update",
                                     program.string() + ".old", error));
  // The first swap used up the .update file, so the call above had nothing staged; the program and
  // its backup keep the first swap's content.
  EXPECT_EQ(ReadFile(program), "NEW");
  EXPECT_EQ(ReadFile(program.string() + ".old"), "OLD");
}

// The real restart: shut-down first, then the program file runs in place of
// this process with the arguments given.
TEST_F(SignatureTest, RestartRunsTheShutDownThenExecsTheProgramWithItsArguments) {
  // Forked without a new exec, so the child sees this test's folder.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The previous style is saved just above and restored after the check, so later death tests run
  // with whatever style was configured.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The shut-down hook writes this marker; the shell exits 42 only if the file named by $0, the
  // first argument after the command string, exists, so code 42 proves the hook ran before the
  // exec and the arguments arrived in order.
  const std::string marker = dir + "/shut-down";
  // If Restart returns instead of replacing the child process, _Exit(1) ends the child at once
  // without exit handlers, and code 1 fails the expectation.
  EXPECT_EXIT(
      {
        SETRESTARTPREPARE([&] { WriteFile(marker, "done"); });
        std::string error;
        PROGRAMSWAP().Restart("/bin/sh", {"sh", "-c", "test -f \"$0\" && exit 42", marker}, error);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(42), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ===========================================================================
// Self-update against a local HTTPS update server
// ===========================================================================

// Records restarts instead of replacing the test process; the swap itself is real.
class RecordingSwap : public ProgramSwap {
 public:
  // Records the program and arguments and reports success without replacing the process, so the
  // test can go on to inspect the swapped files; the error text is never set.
  bool Restart(const std::string& program, const std::vector<std::string>& args,
               std::string&) override {
    restarts.push_back({program, args});
    return true;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> restarts;
};

class UpdateTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // The program folder; the UpdateKey setting is resolved relative to it.
    folder = CPROGRAMFOLDER;
    fs::create_directories(folder / "bin");
    program = folder / "bin" / "corvanta-admin";
    // The old build is a small shell script set to 0755 below; ExpectSwappedAndRestarted checks
    // that the new build keeps that mode.
    WriteFile(program, oldBuild);
    ::chmod(program.c_str(), 0755);
    SETPROGRAMFILE(program.string());
    swap = std::make_shared<RecordingSwap>();
    // The recording swap takes the place of the real one until TearDown sets it back to null.
    SETPROGRAMSWAP(swap);
    key = TestKeyPair::Make(folder.string(), "update");
    // The public half is renamed to provider.pub, the relative name Configure writes to the INI,
    // so the update code finds it through the settings alone.
    fs::rename(key.publicKeyFile, folder / "provider.pub");
    // Running 3.2020+2 against the advertised 3.2021: revision 2021 is higher, so an update is due
    // in every test that leaves the setting alone.
    CBUILD = "3.2020+2";
    Configure(server);
    // A correctly signed build is published up front; tests that need a bad publication overwrite
    // it.
    Publish(server, newBuild, Sign(newBuild, key));
    ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.2021")));
  }
  void TearDown() override {
    // The idle check, swap and program file are process-wide, so they are cleared for the next
    // test; this is also why a test that installs no idle check sees none.
    UPDATESETIDLECHECK(nullptr);
    SETPROGRAMSWAP(nullptr);
    SETPROGRAMFILE("");
    DbFixture::TearDown();
  }

  // INI: the update server, its CA file and the provider's key (relative
  // to the program folder).
  void Configure(const HttpsTestServer& s) {
    SETTSAVEINI("Program", "UpdateURL", Value(s.Url("/")));
    SETTSAVEINI("Program", "TLSCAFile", Value(s.CaFile()));
    SETTSAVEINI("Program", "UpdateKey", Value("provider.pub"));
  }
  // The signature is served at the build's path plus ".sig", both under /KVAUpdate/.
  void Publish(HttpsTestServer& s, const std::string& build, const std::string& sig) {
    s.Serve("/KVAUpdate/corvanta-admin", build);
    s.Serve("/KVAUpdate/corvanta-admin.sig", sig);
  }

  // The running program is as it was and nothing waits or restarted.
  void ExpectUntouched() {
    // None of the staging, signature or backup files may exist: a refused build is removed or
    // never written.
    EXPECT_EQ(ReadFile(program), oldBuild);
    EXPECT_FALSE(fs::exists(program.string() + ".update"));
    EXPECT_FALSE(fs::exists(program.string() + ".update.sig"));
    EXPECT_FALSE(fs::exists(program.string() + ".old"));
    EXPECT_TRUE(swap->restarts.empty());
  }
  void ExpectSwappedAndRestarted() {
    // The backup holds the old build and both staging files are gone.
    EXPECT_EQ(ReadFile(program), newBuild);
    EXPECT_EQ(ReadFile(program.string() + ".old"), oldBuild);
    EXPECT_FALSE(fs::exists(program.string() + ".update"));
    EXPECT_FALSE(fs::exists(program.string() + ".update.sig"));
    struct stat st {};
    ::stat(program.c_str(), &st);
    // The mode set in SetUp carries over to the new build.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(swap->restarts.size(), 1u);
    EXPECT_EQ(swap->restarts[0].first, program.string());
    // The restart reruns the registered program file with the same arguments this process was
    // given.
    EXPECT_EQ(swap->restarts[0].second, PROGRAMARGS());
  }

  const std::string oldBuild = "#!/bin/sh\necho old build\n";
  // A text head with NUL and high bytes, then 50000 'n', so the download and the copy must keep
  // binary content and full length.
  const std::string newBuild = std::string("NEW BUILD\0\x01\xff", 13) + std::string(50000, 'n');
  fs::path folder;
  fs::path program;
  // The fixture keeps its own handle to read the recorded restarts after the update code has used
  // the swap.
  std::shared_ptr<RecordingSwap> swap;
  TestKeyPair key;
  HttpsTestServer server;
};

TEST_F(UpdateTest, NewerBuildIsFetchedVerifiedSwappedInAndRestarted) {
  // true means unattended: no question is asked before fetching.
  EXPECT_TRUE(UPDATECHECKHTTP(true)) << UPDATELASTERROR();
  ExpectSwappedAndRestarted();
  // The wait window opens with its text and closes when an empty text is set.
  EXPECT_EQ(op->waits, (std::vector<std::string>{"Program Update - Loading new version", ""}));
  std::vector<std::string> paths;
  for (const auto& r : server.Requests()) paths.push_back(r.target);
  // Each file is requested once, the signature before the build.
  EXPECT_EQ(paths, (std::vector<std::string>{"/KVAUpdate/corvanta-admin.sig",
                                             "/KVAUpdate/corvanta-admin"}));
}

// Advertised and running builds are equal, so nothing is newer.
TEST_F(UpdateTest, NothingToDoWhenThePublishedBuildIsNotNewer) {
  ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.2020+2")));
  // Having nothing to do still counts as success, and not one request reaches the server.
  EXPECT_TRUE(UPDATECHECKHTTP(true));
  ExpectUntouched();
  EXPECT_TRUE(server.Requests().empty());
}

// A build that cannot be fetched or verified is refused, and the running
// program is left exactly as it was.
TEST_F(UpdateTest, RefusedBuildsLeaveTheRunningProgramAlone) {
  // Two more servers whose certificates must be refused: one names another host, one comes from
  // another CA.
  HttpsTestServer wrongName(HttpsTestServer::Certificate::WrongName);
  HttpsTestServer otherCa(HttpsTestServer::Certificate::OtherCa);
  // A second key pair in the program folder that is not the provider's key.
  TestKeyPair otherKey = TestKeyPair::Make(folder.string(), "other");
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } const cases[] = {
      {"signature over other bytes", [&] { Publish(server, newBuild, Sign("other", key)); }},
      {"signed with another key", [&] { Publish(server, newBuild, Sign(newBuild, otherKey)); }},
      {"build changed after signing",
       [&] { Publish(server, newBuild + "virus", Sign(newBuild, key)); }},
      {"no signature published",
       [&] {
         // The signature path is then served as a 404, as if never published.
         Publish(server, newBuild, "");
         server.Serve("/KVAUpdate/corvanta-admin.sig", "", 404);
       }},
      {"build missing", [&] { server.Serve("/KVAUpdate/corvanta-admin", "", 404); }},
      {"certificate for another host",
       [&] {
         Publish(wrongName, newBuild, Sign(newBuild, key));
         // The INI now points at this server, so the fetch goes through its certificate.
         Configure(wrongName);
       }},
      {"certificate from an untrusted CA",
       [&] {
         Publish(otherCa, newBuild, Sign(newBuild, key));
         Configure(otherCa);
       }},
      {"no provider key configured", [&] { SETTSAVEINI("Program", "UpdateKey", Value("")); }},
  };
  // The good configuration and publication are restored first, because the previous case may have
  // changed the INI or what is served; arrange then breaks exactly one thing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(server);
    Publish(server, newBuild, Sign(newBuild, key));
    c.arrange();
    // Every case must fail with an error message, while ExpectUntouched shows nothing was staged,
    // backed up or restarted.
    EXPECT_FALSE(UPDATECHECKHTTP(true));
    EXPECT_NE(UPDATELASTERROR(), "");
    ExpectUntouched();
    EXPECT_EQ(op->waits.back(), "");  // the wait window is closed again
  }
}

TEST_F(UpdateTest, DeveloperModeNeverUpdatesAutomaticallyButTheMenuAsks) {
  DEBUGMODE = true;
  OPMODE = "DEBUG";
  // Unattended, developer mode reports no update although 3.2021 is newer; the check and the
  // hourly run still return true and touch nothing.
  EXPECT_FALSE(UPDATEISAVAILABLE(true));
  EXPECT_TRUE(UPDATECHECKHTTP(true));
  EXPECT_TRUE(UPDATEHOURLY());
  ExpectUntouched();

  // Interactive: the question box is shown, and the answer no gives false.
  op->Answer("no");
  EXPECT_FALSE(UPDATEISAVAILABLE(false));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "CorvantaAdm Update");
  EXPECT_EQ(op->shown[0].text,
            "There is a new version of this program available.\r\nDownload and update now ?");
  // With yes queued, the interactive check goes on to fetch, verify, swap and restart even in
  // developer mode.
  op->Answer("yes");
  EXPECT_TRUE(UPDATECHECKHTTP(false));
  ExpectSwappedAndRestarted();
}

TEST_F(UpdateTest, AnUpToDateProgramCanBeForcedFromTheMenu) {
  // The advertised 3.2020 has no hours, so by the comparison rules it is not newer than the
  // running 3.2020+2.
  ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.2020")));
  // Cancel on the up-to-date box means no update.
  op->Answer("cancel");
  EXPECT_FALSE(UPDATEISAVAILABLE(false));
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].title, "CorvantaAdmin Update");
  EXPECT_EQ(op->shown[0].text, "This program is up-to-date\r\nPress RETRY to force update anyway");
  // Retry forces the update although nothing newer is published.
  op->Answer("retry");
  EXPECT_TRUE(UPDATECHECKHTTP(false));
  ExpectSwappedAndRestarted();
}

TEST_F(UpdateTest, ThePublishedBuildIsReadAnewEachTime) {
  ASSERT_TRUE(SETTSAVECOMMON("VersionCORVANTAADM", Value("3.2020")));
  EXPECT_FALSE(UPDATEISAVAILABLE(true));
  // Published from another workstation.
  auto other = Workstation2();
  // Another connection changes the stored value directly, in its stored form with tildes around
  // the build; the next check must read the table again rather than a kept value.
  ASSERT_TRUE(
      other->Execute(std::string("UPDATE ") + COMMONDB +
                     ".Settings SET VarValue='~3.2022~' WHERE VarName='VersionCORVANTAADM'"));
  EXPECT_TRUE(UPDATEISAVAILABLE(true));
}

// The hour timer never restarts in the middle of work: the verified build
// waits until the program is idle.
TEST_F(UpdateTest, HourlyUpdateWaitsUntilTheProgramIsIdle) {
  bool idle = false;
  // The idle check reads this flag by reference, so flipping it later changes what the update code
  // sees.
  UPDATESETIDLECHECK([&] { return idle; });

  // The hourly run fetches and verifies, but with the program busy it leaves the build staged at
  // .update and marks it pending instead of swapping.
  EXPECT_TRUE(UPDATEHOURLY());
  EXPECT_TRUE(UPDATEPENDING());
  EXPECT_EQ(ReadFile(program), oldBuild);
  EXPECT_EQ(ReadFile(program.string() + ".update"), newBuild);
  EXPECT_TRUE(swap->restarts.empty());
  EXPECT_FALSE(UPDATERESTARTWHENIDLE());
  EXPECT_TRUE(UPDATEHOURLY());  // still busy: not fetched again, not restarted
  // Still only the two requests of the first run: signature and build.
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(swap->restarts.empty());

  idle = true;
  // Now idle, the waiting build is swapped in and the program restarted.
  EXPECT_TRUE(UPDATERESTARTWHENIDLE());
  ExpectSwappedAndRestarted();
  EXPECT_FALSE(UPDATEPENDING());
  EXPECT_FALSE(UPDATERESTARTWHENIDLE());  // nothing waits any more
}

TEST_F(UpdateTest, WithoutAnIdleCheckTheFetchedBuildWaitsForTheNextStart) {
  EXPECT_TRUE(UPDATEHOURLY());
  // With no idle check installed the program is not treated as idle: no restart, and the program
  // file stays the old build.
  EXPECT_FALSE(UPDATERESTARTWHENIDLE());
  EXPECT_TRUE(swap->restarts.empty());
  EXPECT_EQ(ReadFile(program), oldBuild);
}

TEST_F(UpdateTest, AWaitingBuildIsCheckedAgainBeforeTheSwap) {
  bool idle = false;
  UPDATESETIDLECHECK([&] { return idle; });
  ASSERT_TRUE(UPDATEHOURLY());
  // The staged build is changed after it was verified.
  WriteFile(program.string() + ".update", newBuild + "tampered while waiting");
  idle = true;
  // The staged file is verified again before the swap, refused and removed, so nothing is pending
  // afterwards.
  EXPECT_FALSE(UPDATERESTARTWHENIDLE());
  ExpectUntouched();
  EXPECT_FALSE(UPDATEPENDING());
}

TEST_F(UpdateTest, HourlyFetchFailureKeepsTheProgramRunning) {
  // Always idle, so only the bad signature can stop the swap.
  UPDATESETIDLECHECK([] { return true; });
  Publish(server, newBuild, Sign("something else", key));
  // The hourly run returns false, leaves nothing pending and changes nothing.
  EXPECT_FALSE(UPDATEHOURLY());
  EXPECT_FALSE(UPDATEPENDING());
  ExpectUntouched();
}

// The required files of start-up use the same signed download: a refused
// file never replaces the one in place.
TEST_F(UpdateTest, SignedDownloadKeepsAnExistingFileWhenRefused) {
  fs::path target = folder / "MCC.txt";
  WriteFile(target, "current list");
  server.Serve("/KVAUpdate/MCC.txt", "new list");
  server.Serve("/KVAUpdate/MCC.txt.sig", Sign("forged list", key));
  std::string error;
  // The signature is fetched from the file's URL plus ".sig"; the error text must name the
  // signature as the cause.
  EXPECT_FALSE(UPDATEDOWNLOADSIGNED(server.Url("/KVAUpdate/MCC.txt"), target, false, &error));
  EXPECT_NE(error.find("signature"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(target), "current list");

  // With a matching signature the target is replaced, and the downloaded signature is not left
  // beside it.
  server.Serve("/KVAUpdate/MCC.txt.sig", Sign("new list", key));
  EXPECT_TRUE(UPDATEDOWNLOADSIGNED(server.Url("/KVAUpdate/MCC.txt"), target, false, &error))
      << error;
  EXPECT_EQ(ReadFile(target), "new list");
  EXPECT_FALSE(fs::exists(target.string() + ".sig"));
}

}  // namespace

// ===========================================================================
// Publishing a build (developer tools)
// ===========================================================================

namespace {

class UploadTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // DbFixture may skip the test or fail while setting up; SetUp returns before touching any
    // process-wide setting.
    if (IsSkipped() || HasFatalFailure()) return;
    folder = fs::path(CPROGRAMFOLDER);
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "cdn");
    program = folder / "bin" / "corvanta-admin";
    WriteFile(program, build);
    SETPROGRAMFILE(program.string());
    key = TestKeyPair::Make(folder.string(), "provider");
    // The signature sits beside the program as program.sig, the first of the two ways the upload
    // finds one.
    WriteFile(program.string() + ".sig", Sign(build, key));
    // TearDown restores the saved mode and derives DEBUGMODE from it.
    savedMode = OPMODE;
    OPMODE = "DEBUG";
    DEBUGMODE = true;
    CBUILD = "3.2031+4";
    OCURUSER = Developer("X");
    // The INI lists lower-case dev00001 for user ID DEV00001, and the upload still passes, so the
    // list is matched without regard to case.
    SETTSAVEINI("Program", "DeveloperUsers", Value("someone, dev00001"));
    // The command records where it ran and each argument it got.
    recorder = folder / "record.sh";
    // The script writes its working folder, then each argument on its own line, to its own path
    // plus ".out", so Recorded shows exactly how the command was split and where it ran.
    WriteFile(recorder,
              "#!/bin/sh\npwd > \"$0.out\"\nfor a in \"$@\"; do echo \"$a\" >> \"$0.out\"; done\n");
    ::chmod(recorder.c_str(), 0755);
    const auto& i = db->Info();
    // The alias UPLOAD points at the test database; UploadServer names it in lower case.
    ASSERT_TRUE(SERVERALIASSAVE("UPLOAD", i.host, i.port, i.user, i.password, false));
    SETTSAVEINI("Programmer", "UploadFolder", Value((folder / "cdn").string()));
    SETTSAVEINI("Programmer", "UploadServer", Value("upload"));
    // The template fills {message}, {file} and {build}; the last argument carries a quote, a
    // semicolon and a delete command, which must arrive as plain text because no shell reads the
    // command.
    SETTSAVEINI(
        "Programmer", "UploadCommand",
        Value(recorder.string() + " commit -m \"{message}\" {file} \"it's; rm -rf {build}\""));
  }
  void TearDown() override {
    OPMODE = savedMode;
    DEBUGMODE = OPMODE == "DEBUG";
    OCURUSER.reset();
    SETPROGRAMFILE("");
    DbFixture::TearDown();
  }
  // A user with ID DEV00001, no dealer and the given permission letters.
  static TUserRef Developer(const std::string& letters) {
    auto u = std::make_shared<TUser>();
    u->UserID = "DEV00001";
    u->id_Dealer = -1;
    u->PermList = letters;
    return u;
  }
  std::string Published() {
    // The raw stored value, tildes included; empty while no row exists.
    return db->Scalar("SELECT VarValue FROM rizuziz.Settings WHERE VarName='VersionCORVANTAADM'");
  }
  // A missing .out file gives no lines, meaning the command never ran.
  std::vector<std::string> Recorded() {
    std::vector<std::string> lines;
    std::ifstream in(recorder.string() + ".out");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Seven bytes with a NUL and a high byte, then 4000 'b', so the copy must be byte-exact.
  const std::string build = std::string("BUILD\0\xfe", 7) + std::string(4000, 'b');
  fs::path folder, program, recorder;
  TestKeyPair key;
  std::string savedMode;
};

TEST_F(UploadTest, UploadCopiesTheSignedBuildPublishesItAndRunsTheCommand) {
  // The first round uses the signature beside the program. The second removes it, signs with the
  // private key named by UploadSignKey and switches to build 3.2032, so the stored version visibly
  // changes.
  for (bool signNow : {false, true}) {
    SCOPED_TRACE(signNow ? "signed with the upload key" : "signature beside the program");
    if (signNow) {
      fs::remove(program.string() + ".sig");
      SETTSAVEINI("Programmer", "UploadSignKey", Value(key.privateKeyFile));
      CBUILD = "3.2032";
    }
    // OK answers the change-log reminder box.
    op->Answer("ok");
    EXPECT_TRUE(UPDATEPOSTTOCDN()) << ::testing::PrintToString(op->Texts());
    // The build lands in the upload folder under UPDATEREMOTENAME with a signature beside it that
    // verifies against the provider's public key, and no .part file remains.
    const fs::path copied = folder / "cdn" / UPDATEREMOTENAME;
    EXPECT_EQ(ReadFile(copied), build);
    EXPECT_TRUE(SIGVERIFYFILES(copied.string(), copied.string() + ".sig", key.publicKeyFile).ok);
    EXPECT_FALSE(fs::exists(copied.string() + ".part"));
    // Stored between tildes; reading it back through the settings gives the build text alone.
    EXPECT_EQ(Published(), "~" + CBUILD + "~");
    EXPECT_EQ(SETTLOADCOMMON("VersionCORVANTAADM", Value("3.0")).Text(), CBUILD);
    // Arguments arrive whole and unchanged by any shell, in the program folder.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{fs::canonical(folder).string(), "commit", "-m",
                                                    "Deployed program executable " + CBUILD,
                                                    program.string(), "it's; rm -rf " + CBUILD}));
    // Exactly two boxes: the reminder and the result.
    ASSERT_EQ(op->shown.size(), 2u);
    EXPECT_EQ(op->shown[0].title, "Version Upload");
    EXPECT_EQ(op->shown[0].text,
              "Make sure that the Change Log has been updated on the\r\nlive database before "
              "uploading this executable as the new version");
    EXPECT_EQ(op->shown[1].title, "Upload Program Update");
    EXPECT_EQ(op->shown[1].text, "Current version " + CBUILD + " uploaded to CDNand pushed to SVN");
    op->shown.clear();
    fs::remove(recorder.string() + ".out");
  }
}

TEST_F(UploadTest, UploadRefusalsAndFailuresPublishNothingOrSaySo) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* answer;
    // ok is the expected return; copied and published say whether the build reached the upload
    // folder and the version row.
    bool ok;
    bool copied;
    bool published;
    const char* lastText;  // start of the last box
    const char* reason = nullptr;  // the box is exactly lastText; why is on the status bar
  };
  // Refusals publish nothing, a failing or unknown command still leaves the copy and the version
  // but names the failure in the box, and an empty command ends in success.
  const Case cases[] = {
      {"outside developer mode",
       [] {
         OPMODE = "NORMAL";
         DEBUGMODE = false;
       },
       "ok", false, false, false, "This is available in developer mode only"},
      {"without letter X", [] { OCURUSER = Developer("ABS"); }, "ok", false, false, false, ""},
      {"not a developer named in the INI file",
       [] { SETTSAVEINI("Program", "DeveloperUsers", Value("someone")); }, "ok", false, false,
       false, "Only the developers named in this computer's settings may use this."},
      {"cancelled", [] {}, "cancel", false, false, false, "Make sure that the Change Log"},
      {"no signature", [&] { fs::remove(program.string() + ".sig"); }, "ok", false, false, false,
       "Error copying the executable to CDN", "The build has no signature"},
      {"no upload folder", [] { SETTSAVEINI("Programmer", "UploadFolder", Value("")); }, "ok",
       false, false, false, "Error copying the executable to CDN", "No upload folder"},
      {"unclosed quote in the command",
       [] { SETTSAVEINI("Programmer", "UploadCommand", Value("git commit -m \"x")); }, "ok", false,
       false, false, "The upload command (INI [Programmer] UploadCommand) has an unclosed quote"},
      {"the command fails", [] { SETTSAVEINI("Programmer", "UploadCommand", Value("/bin/false")); },
       "ok", false, true, true,
       "Current version 3.2031+4 uploaded to CDN\r\nbut the command /bin/false failed"},
      {"no such command",
       [] { SETTSAVEINI("Programmer", "UploadCommand", Value("no-such-vcs-tool push")); }, "ok",
       false, true, true,
       "Current version 3.2031+4 uploaded to CDN\r\nbut the command no-such-vcs-tool"},
      {"no command configured", [] { SETTSAVEINI("Programmer", "UploadCommand", Value("")); }, "ok",
       true, true, true, "Current version 3.2031+4 uploaded to CDN"},
  };
  // TearDown then SetUp give every case a fresh fixture, since arrange changes the INI, the mode,
  // the user or the signature file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange();
    op->Answer(c.answer);
    EXPECT_EQ(UPDATEPOSTTOCDN(), c.ok);
    EXPECT_EQ(fs::exists(folder / "cdn" / UPDATEREMOTENAME), c.copied);
    // The fixture's build 3.2031+4 is the only version that can have been published here.
    EXPECT_EQ(Published() == "~3.2031+4~", c.published);
    ASSERT_FALSE(op->shown.empty());
    const std::string last = op->shown.back().text;
    // A non-empty lastText is the start of the last box; an empty one stands for the permission
    // refusal, checked by its Stop kind instead of its text.
    if (*c.lastText) {
      EXPECT_EQ(last.rfind(c.lastText, 0), 0u) << last;
    } else {
      EXPECT_EQ(op->shown.back().kind, MsgKind::Stop);  // the permission refusal
    }
    // When the call succeeds or a reason is given, the last box is exactly lastText; the reason is
    // looked for on the status bar and in UPDATELASTERROR instead.
    if (c.ok || c.reason) {
      EXPECT_EQ(last, c.lastText);  // nothing claims a push that did not happen
    }
    if (c.reason) {
      ASSERT_FALSE(op->status.empty());
      EXPECT_NE(op->status.back().find(c.reason), std::string::npos) << op->status.back();
      EXPECT_NE(UPDATELASTERROR().find(c.reason), std::string::npos) << UPDATELASTERROR();
    }
    // The recorder is never the command in these cases, so its .out file must not exist.
    EXPECT_TRUE(Recorded().empty());
  }
}

TEST_F(UploadTest, ChangeVersionUsesASecondConnectionFromTheAliasTable) {
  // The program's own connection, noted so the test can show that the version is written through a
  // second one.
  const unsigned long thread = OSERVER->ThreadId();
  const std::string selected = OSERVER->cDBName();
  // The first call must insert the row.
  EXPECT_EQ(Published(), "");  // no row yet: it is made, not silently missed
  EXPECT_TRUE(UPDATECHANGEVERSION()) << ::testing::PrintToString(op->Texts());
  EXPECT_EQ(Published(), "~3.2031+4~");
  CBUILD = "3.2033";
  // The second call updates that same row, so exactly one row remains.
  EXPECT_TRUE(UPDATECHANGEVERSION());
  EXPECT_EQ(Published(), "~3.2033~");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.Settings WHERE VarName='VersionCORVANTAADM'"),
            1);
  // The program's own connection is untouched.
  EXPECT_EQ(OSERVER->ThreadId(), thread);
  EXPECT_EQ(OSERVER->cDBName(), selected);
  EXPECT_TRUE(op->shown.empty());

  const auto& i = db->Info();
  // A second alias with the right host and user but a wrong password.
  ASSERT_TRUE(SERVERALIASSAVE("WRONG", i.host, i.port, i.user, "not-the-password", false));
  CBUILD = "3.9999";
  struct Case {
    const char* alias;
    const char* reason;  // on the status bar, not in the box
  };
  // Three server names: none at all, an alias that does not exist, and lower-case "wrong", which
  // finds the WRONG alias and is refused by the database.
  for (const Case& c : {Case{"", "No upload server"}, Case{"nowhere", "nowhere is not a valid"},
                        Case{"wrong", "Access denied"}}) {
    SCOPED_TRACE(c.alias);
    op->shown.clear();
    op->status.clear();
    SETTSAVEINI("Programmer", "UploadServer", Value(c.alias));
    EXPECT_FALSE(UPDATECHANGEVERSION());
    ASSERT_EQ(op->shown.size(), 1u);
    EXPECT_EQ(op->shown[0].title, "Version Update");
    EXPECT_EQ(op->shown[0].text, "Error connecting to MySQL");
    ASSERT_FALSE(op->status.empty());
    EXPECT_NE(op->status.back().find(c.reason), std::string::npos) << op->status.back();
    // The password must not appear in the status text.
    EXPECT_EQ(op->status.back().find("not-the-password"), std::string::npos);
    EXPECT_EQ(Published(), "~3.2033~");
  }

  SETTSAVEINI("Programmer", "UploadServer", Value("UPLOAD"));
  // Without letter X, with an empty DeveloperUsers list, and outside developer mode, each call is
  // refused and the stored version stays.
  OCURUSER = Developer("S");
  EXPECT_FALSE(UPDATECHANGEVERSION());
  OCURUSER = Developer("X");
  SETTSAVEINI("Program", "DeveloperUsers", Value(""));
  EXPECT_FALSE(UPDATECHANGEVERSION());
  SETTSAVEINI("Program", "DeveloperUsers", Value("DEV00001"));
  OPMODE = "NORMAL";
  DEBUGMODE = false;
  EXPECT_FALSE(UPDATECHANGEVERSION());
  EXPECT_EQ(Published(), "~3.2033~");
}

TEST(ProcessRun, SplitsCommandLinesAndRunsWithoutAShell) {
  // Whitespace separates arguments and runs of it count once; inside double quotes a doubled quote
  // stands for one quote, and quoted text joins the text touching it, so x"y z" is the single
  // argument xy z.
  EXPECT_EQ(PROCESSSPLITCOMMAND("  git  commit -m \"a \"\"b\"\" c\" x\"y z\"  "),
            (std::vector<std::string>{"git", "commit", "-m", "a \"b\" c", "xy z"}));
  EXPECT_EQ(PROCESSSPLITCOMMAND("")->size(), 0u);
  // An empty quoted pair stays as an empty argument, so the count is 2.
  EXPECT_EQ(PROCESSSPLITCOMMAND("say \"\"")->size(), 2u);  // an empty argument stays
  // An unclosed quote gives no result at all.
  EXPECT_FALSE(PROCESSSPLITCOMMAND("git \"open"));

  // No shell runs, so $HOME and the semicolon reach echo unexpanded.
  ProcessResult echo = PROCESSRUN({"/bin/echo", "$HOME", "a;b"});
  EXPECT_TRUE(echo.Ok()) << echo.error;
  EXPECT_EQ(echo.output, "$HOME a;b\n");
  ProcessResult pwd = PROCESSRUN({"pwd"}, "/tmp");
  EXPECT_EQ(pwd.output, "/tmp\n");
  // Standard error is part of the output; the child started, but exit code 3 is not Ok.
  ProcessResult fail = PROCESSRUN({"sh", "-c", "echo oops >&2; exit 3"});
  EXPECT_TRUE(fail.started);
  EXPECT_EQ(fail.exitCode, 3);
  EXPECT_EQ(fail.output, "oops\n");
  EXPECT_FALSE(fail.Ok());
  // A program that cannot be started is not Ok and carries an error text; an empty argument list
  // is not Ok either.
  ProcessResult missing = PROCESSRUN({"/no/such/program"});
  EXPECT_FALSE(missing.Ok());
  EXPECT_FALSE(missing.error.empty());
  EXPECT_FALSE(PROCESSRUN({}).Ok());
}

TEST(UpdateDevInstall, WiresTheUploadItem) {
  // Registering an empty entry first means the check sees only what UPDATEDEVINSTALL itself
  // registers.
  MENUREGISTER("UPDATEPOSTTOCDN", {});
  UPDATEDEVINSTALL();
  EXPECT_TRUE(MENUISREGISTERED("UPDATEPOSTTOCDN"));
  MENUREGISTER("UPDATEPOSTTOCDN", {});  // other tests see the menu as built
}

}  // namespace

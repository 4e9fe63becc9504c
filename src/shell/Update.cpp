#include "shell/Update.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "platform/ProgramSwap.h"
#include "platform/Signature.h"
#include "shell/Settings.h"

#ifndef CORVANTA_REVISION
#define CORVANTA_REVISION "0"
#endif
#ifndef CORVANTA_REVISION_TIME
#define CORVANTA_REVISION_TIME ""
#endif
#ifndef CORVANTA_BUILD_TIME
#define CORVANTA_BUILD_TIME ""
#endif

namespace fs = std::filesystem;

namespace {

std::string g_lastError;
bool g_pending = false;
std::function<bool()> g_isIdle;

struct BuildNumber {
  uint64_t major = 0;
  uint64_t revision = 0;
  bool hasPlus = false;
  uint64_t hours = 0;
};

// Digits at `pos` as a whole number; nullopt when there are none or too many.
std::optional<uint64_t> Digits(const std::string& s, size_t& pos) {
  size_t start = pos;
  uint64_t n = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    if (pos - start >= 18) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(s[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return n;
}

// "3.2020", "3.2020+2", "3.2020+" (no hours yet); nullopt for anything else.
std::optional<BuildNumber> ParseBuild(const std::string& text) {
  std::string s = ALLTRIM(text);
  BuildNumber b;
  size_t pos = 0;
  auto major = Digits(s, pos);
  if (!major) return std::nullopt;
  b.major = *major;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    auto rev = Digits(s, pos);
    if (!rev) return std::nullopt;
    b.revision = *rev;
  }
  if (pos < s.size() && s[pos] == '+') {
    b.hasPlus = true;
    ++pos;
    if (pos < s.size()) {
      auto h = Digits(s, pos);
      if (!h) return std::nullopt;
      b.hours = *h;
    }
  }
  if (pos != s.size()) return std::nullopt;
  return b;
}

std::string ProgramStaged() {
  return PROGRAMFILE() + ".update";
}

bool IsIdle() {
  return g_isIdle && g_isIdle();
}

bool Fail(const std::string& why) {
  g_lastError = why;
  return false;
}

// Fetches the published build into "<program>.update" with its signature.
bool DownloadBuild() {
  std::string base = SETTLOADINI("Program", "UpdateURL", Value("")).Text();
  if (ALLTRIM(base).empty())
    return Fail("No update server is configured (INI [Program] UpdateURL)");
  std::string program = PROGRAMFILE();
  if (program.empty()) return Fail("The program's own file cannot be found");
  std::string error;
  if (!UPDATEDOWNLOADSIGNED(ALLTRIM(base) + "KVAUpdate/" + UPDATEREMOTENAME, ProgramStaged(), true,
                            &error))
    return Fail(error);
  return true;
}

}  // namespace

// ---- Build text -----------------------------------------------------------------

std::string GETREVISION() {
  return CORVANTA_REVISION;
}

std::string GETBUILD() {
  return BUILDTEXT(GETREVISION(), CORVANTA_REVISION_TIME, CORVANTA_BUILD_TIME);
}

std::string BUILDTEXT(const std::string& revision, const std::string& revisionTime,
                      const std::string& buildTime) {
  std::string build = "3." + revision;
  if (!revision.empty() && revision.back() == '+') {
    Decimal seconds = DTDIFFS(revisionTime, buildTime);
    if (seconds.IsNegative()) seconds = -seconds;
    build += (seconds / Decimal(3600)).Round(0).ToString();
  }
  return build;
}

bool UPDATEISNEWER(const std::string& published, const std::string& running) {
  auto pub = ParseBuild(published);
  if (!pub) return false;
  auto run = ParseBuild(running);
  if (!run) return true;  // a running build without a build text is older than any
  if (pub->major != run->major) return pub->major > run->major;
  if (pub->revision != run->revision) return pub->revision > run->revision;
  if (!run->hasPlus) return false;
  return pub->hours > run->hours;
}

// ---- Update -----------------------------------------------------------------------

bool UPDATEISAVAILABLE(bool automatic) {
  if (automatic && DEBUGMODE) return false;
  std::string published = SETTLOADCOMMON("VersionCORVANTAADM", Value("3.0")).Text();
  bool newer = UPDATEISNEWER(published, CBUILD);
  if (automatic) return newer;
  if (newer)
    return OPERATOR().YesNo(
        "CorvantaAdm Update",
        "There is a new version of this program available.\r\nDownload and update now ?", true);
  // Retry forces the update; the operator's box offers it as OK.
  return OPERATOR().OkCancel("CorvantaAdmin Update",
                             "This program is up-to-date\r\nPress RETRY to force update anyway");
}

bool UPDATECHECKHTTP(bool automatic) {
  g_lastError.clear();
  if (!UPDATEISAVAILABLE(automatic)) return true;
  OPERATOR().Wait("Program Update - Loading new version");
  bool ok = DownloadBuild() && MAINUPDATEPROGRAM();
  OPERATOR().Wait("");
  return ok;
}

bool MAINUPDATEPROGRAM() {
  std::string program = PROGRAMFILE();
  std::string staged = program + ".update";
  std::string signature = staged + ".sig";
  std::error_code ec;
  if (program.empty() || !fs::exists(staged, ec)) return Fail("No new build is waiting");
  // Checked again: the file has waited in a folder since it was fetched.
  SignatureResult check = SIGVERIFYFILES(staged, signature, UPDATEKEYFILE());
  if (!check.ok) {
    fs::remove(staged, ec);
    fs::remove(signature, ec);
    g_pending = false;
    return Fail("The new build was refused: " + check.error);
  }
  std::string error;
  if (!PROGRAMSWAP().Replace(program, staged, program + ".old", error)) return Fail(error);
  fs::remove(signature, ec);
  g_pending = false;
  g_lastError.clear();
  if (!PROGRAMSWAP().Restart(program, PROGRAMARGS(), error)) return Fail(error);
  return true;
}

std::string UPDATELASTERROR() {
  return g_lastError;
}

// ---- Restart only when idle -----------------------------------------------------------

void UPDATESETIDLECHECK(std::function<bool()> isIdle) {
  g_isIdle = std::move(isIdle);
}

bool UPDATEPENDING() {
  return g_pending;
}

bool UPDATEHOURLY() {
  g_lastError.clear();
  std::error_code ec;
  if (g_pending && fs::exists(ProgramStaged(), ec)) {
    UPDATERESTARTWHENIDLE();
    return true;
  }
  g_pending = false;
  if (!UPDATEISAVAILABLE(true)) return true;
  OPERATOR().Wait("Program Update - Loading new version");
  bool ok = DownloadBuild();
  OPERATOR().Wait("");
  if (!ok) return false;
  g_pending = true;
  UPDATERESTARTWHENIDLE();
  return true;
}

bool UPDATERESTARTWHENIDLE() {
  if (!g_pending || !IsIdle()) return false;
  return MAINUPDATEPROGRAM();
}

// ---- Signed files ---------------------------------------------------------------------

HttpOptions UPDATEHTTPOPTIONS() {
  HttpOptions options = HTTPDEFAULTOPTIONS();
  std::string ca = ALLTRIM(SETTLOADINI("Program", "TLSCAFile", Value("")).Text());
  if (!ca.empty()) options.caFile = fs::path(ca).is_absolute() ? ca : PROGRAMPATH(ca);
  return options;
}

std::string UPDATEKEYFILE() {
  std::string key = ALLTRIM(SETTLOADINI("Program", "UpdateKey", Value("")).Text());
  if (key.empty()) return "";
  return fs::path(key).is_absolute() ? key : PROGRAMPATH(key);
}

bool UPDATEDOWNLOADSIGNED(const std::string& url, const std::string& target, bool keepSignature,
                          std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string key = UPDATEKEYFILE();
  if (key.empty()) return fail("No update key is configured (INI [Program] UpdateKey)");
  HttpOptions options = UPDATEHTTPOPTIONS();
  HttpOptions sigOptions = options;
  sigOptions.maxBytes = 64 * 1024;
  HttpResult sig = HTTPGET(url + ".sig", sigOptions);
  if (!sig.ok) return fail("Cannot fetch the signature of " + url + ": " + sig.error);
  HttpResult r = HTTPDOWNLOAD(url, target, options, [&](const std::string& tmp, std::string& why) {
    SignatureResult check = SIGVERIFYFILE(tmp, sig.body, key);
    if (!check.ok) why = "The signature of " + url + " does not check out: " + check.error;
    return check.ok;
  });
  if (!r.ok) return fail(r.error);
  if (keepSignature && !MEMOWRIT(target + ".sig", sig.body)) {
    std::error_code ec;
    fs::remove(target, ec);
    return fail("Cannot store the signature of " + target);
  }
  if (error) error->clear();
  return true;
}

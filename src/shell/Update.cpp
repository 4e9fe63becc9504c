/*
 * Checks for a newer published build, fetches it with its signature into "<program>.update",
 * verifies it again, swaps the program file and restarts. The published build text is the common
 * setting "VersionCORVANTAADM", compared with CBUILD through ParseBuild and UPDATEISNEWER.
 * UPDATECHECKHTTP fetches and swaps in one go. UPDATEHOURLY only stages the build and sets
 * g_pending, and UPDATERESTARTWHENIDLE swaps once the installed idle check allows it. The
 * developer tools copy the running build and a signature to an upload folder, write its build text
 * to the upload server's Settings row, then run a configured command.
 */
#include "shell/Update.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "data/TMySQL.h"
#include "platform/ProcessRun.h"
#include "platform/ProgramSwap.h"
#include "platform/Signature.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Settings.h"

#if __has_include("BuildInfo.h")
#include "BuildInfo.h"
#endif
#ifndef CORVANTA_REVISION
// Without BuildInfo.h the build text is "3.0", the same as the default published text, so
// UPDATEISNEWER("3.0", "3.0") is false and no update is offered.
#define CORVANTA_REVISION "0"
#endif
#ifndef CORVANTA_REVISION_TIME
// The two times are read only when the revision ends with '+'.
#define CORVANTA_REVISION_TIME ""
#endif
#ifndef CORVANTA_BUILD_TIME
#define CORVANTA_BUILD_TIME ""
#endif

namespace fs = std::filesystem;

namespace {

// The reason for the last failure, read by UPDATELASTERROR. It is cleared at the start of
// UPDATECHECKHTTP and UPDATEHOURLY and after a successful swap.
std::string g_lastError;
// Set by UPDATEHOURLY once a downloaded build waits in "<program>.update". MAINUPDATEPROGRAM
// clears it after a swap or a refused signature.
bool g_pending = false;
// Installed through UPDATESETIDLECHECK. While it is unset, IsIdle is false, so a staged build is
// never swapped in by UPDATERESTARTWHENIDLE.
std::function<bool()> g_isIdle;

// A parsed build text: hasPlus marks a '+' suffix and hours holds the number after it, which is 0
// for "3.2020+".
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
    // At most 18 digits are taken, so n stays below 10^18 and n * 10 + digit cannot overflow 64
    // bits. A 19th digit gives nullopt.
    if (pos - start >= 18) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(s[pos] - '0');
    ++pos;
  }
  // No digit at `pos`, for example in "" or ".5", gives nullopt.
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
  // The revision is optional: "3" parses as major 3, revision 0.
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    auto rev = Digits(s, pos);
    if (!rev) return std::nullopt;
    b.revision = *rev;
  }
  if (pos < s.size() && s[pos] == '+') {
    b.hasPlus = true;
    ++pos;
    // A '+' at the end leaves hours at 0. Anything after it must be digits.
    if (pos < s.size()) {
      auto h = Digits(s, pos);
      if (!h) return std::nullopt;
      b.hours = *h;
    }
  }
  // Trailing text such as "3.2020a" or "3.2020+2x" makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  return b;
}

std::string ProgramStaged() {
  return PROGRAMFILE() + ".update";
}

bool IsIdle() {
  // False while no idle check is installed.
  return g_isIdle && g_isIdle();
}

bool Fail(const std::string& why) {
  g_lastError = why;
  return false;
}

// Fetches the published build into "<program>.update" with its signature.
bool DownloadBuild() {
  // The URL is UpdateURL + "KVAUpdate/" + UPDATEREMOTENAME joined as-is, so the setting needs its
  // own trailing slash.
  std::string base = SETTLOADINI("Program", "UpdateURL", Value("")).Text();
  if (ALLTRIM(base).empty())
    return Fail("No update server is configured (INI [Program] UpdateURL)");
  std::string program = PROGRAMFILE();
  if (program.empty()) return Fail("The program's own file cannot be found");
  std::string error;
  // The signature is kept as "<program>.update.sig" so that MAINUPDATEPROGRAM can check the staged
  // file a second time.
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
  // When the revision ends with '+', the hours between revision time and build time are appended.
  // Example: revision "2020+" with times 7000 seconds apart gives 1.94 hours, rounded to
  // "3.2020+2".
  std::string build = "3." + revision;
  if (!revision.empty() && revision.back() == '+') {
    Decimal seconds = DTDIFFS(revisionTime, buildTime);
    // The absolute value makes the order of the two times irrelevant.
    if (seconds.IsNegative()) seconds = -seconds;
    build += (seconds / Decimal(3600)).Round(0).ToString();
  }
  return build;
}

bool UPDATEISNEWER(const std::string& published, const std::string& running) {
  auto pub = ParseBuild(published);
  // A published text that does not parse never counts as newer.
  if (!pub) return false;
  auto run = ParseBuild(running);
  if (!run) return true;  // a running build without a build text is older than any
  // Major, then revision, decide. With both equal, the published build is newer only when the
  // running one has a '+' and fewer hours. "3.2020+5" beats "3.2020+2", but no published text
  // beats a running "3.2020" of the same revision.
  if (pub->major != run->major) return pub->major > run->major;
  if (pub->revision != run->revision) return pub->revision > run->revision;
  if (!run->hasPlus) return false;
  return pub->hours > run->hours;
}

// ---- Update -----------------------------------------------------------------------

bool UPDATEISAVAILABLE(bool automatic) {
  // Automatic checks never report an update in debug mode; manual ones still ask.
  if (automatic && DEBUGMODE) return false;
  std::string published = SETTLOADCOMMON("VersionCORVANTAADM", Value("3.0")).Text();
  bool newer = UPDATEISNEWER(published, CBUILD);
  // Automatic callers get the comparison without a prompt.
  if (automatic) return newer;
  if (newer)
    return OPERATOR().YesNo(
        "CorvantaAdm Update",
        "There is a new version of this program available.\r\nDownload and update now ?", true);
  // Retry forces the update.
  return OPERATOR().RetryCancel("CorvantaAdmin Update",
                                "This program is up-to-date\r\nPress RETRY to force update anyway");
}

bool UPDATECHECKHTTP(bool automatic) {
  g_lastError.clear();
  // No update, or one the operator declined, counts as success.
  if (!UPDATEISAVAILABLE(automatic)) return true;
  OPERATOR().Wait("Program Update - Loading new version");
  // The swap runs only after the download succeeded. The wait message is cleared in both cases.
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
  // A refused build and its signature are deleted and g_pending is cleared, so the next
  // UPDATEHOURLY fetches afresh.
  if (!check.ok) {
    fs::remove(staged, ec);
    fs::remove(signature, ec);
    g_pending = false;
    return Fail("The new build was refused: " + check.error);
  }
  std::string error;
  // The running program is moved to "<program>.old". On failure g_pending stays as it was.
  if (!PROGRAMSWAP().Replace(program, staged, program + ".old", error)) return Fail(error);
  fs::remove(signature, ec);
  g_pending = false;
  g_lastError.clear();
  // A failing restart returns false, although the new program is already in place.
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
  // A build staged in an earlier hour is not fetched again; only the restart is tried. When the
  // flag is set but the file is gone, the flag is reset and the check runs anew.
  if (g_pending && fs::exists(ProgramStaged(), ec)) {
    UPDATERESTARTWHENIDLE();
    return true;
  }
  g_pending = false;
  if (!UPDATEISAVAILABLE(true)) return true;
  OPERATOR().Wait("Program Update - Loading new version");
  bool ok = DownloadBuild();
  OPERATOR().Wait("");
  // A failed download leaves g_pending false, with the reason in g_lastError from DownloadBuild.
  if (!ok) return false;
  // Returns true even while the staged build still waits for an idle moment.
  g_pending = true;
  UPDATERESTARTWHENIDLE();
  return true;
}

bool UPDATERESTARTWHENIDLE() {
  // False when nothing is staged or the program is busy; otherwise the result of the swap.
  if (!g_pending || !IsIdle()) return false;
  return MAINUPDATEPROGRAM();
}

// ---- Signed files ---------------------------------------------------------------------

HttpOptions UPDATEHTTPOPTIONS() {
  HttpOptions options = HTTPDEFAULTOPTIONS();
  std::string ca = ALLTRIM(SETTLOADINI("Program", "TLSCAFile", Value("")).Text());
  // A relative TLSCAFile path is resolved through PROGRAMPATH.
  if (!ca.empty()) options.caFile = fs::path(ca).is_absolute() ? ca : PROGRAMPATH(ca);
  return options;
}

std::string UPDATEKEYFILE() {
  // "" when UpdateKey is unset, which makes UPDATEDOWNLOADSIGNED refuse to download.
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
  // The signature is fetched first, capped at 64 KiB, before the build is downloaded.
  sigOptions.maxBytes = 64 * 1024;
  HttpResult sig = HTTPGET(url + ".sig", sigOptions);
  if (!sig.ok) return fail("Cannot fetch the signature of " + url + ": " + sig.error);
  // The callback verifies the downloaded temporary file against the signature fetched above and
  // gives the reason in `why` when it does not check out.
  HttpResult r = HTTPDOWNLOAD(url, target, options, [&](const std::string& tmp, std::string& why) {
    SignatureResult check = SIGVERIFYFILE(tmp, sig.body, key);
    if (!check.ok) why = "The signature of " + url + " does not check out: " + check.error;
    return check.ok;
  });
  if (!r.ok) return fail(r.error);
  // When the signature cannot be stored, the build is removed too, so no build waits without its
  // signature.
  if (keepSignature && !MEMOWRIT(target + ".sig", sig.body)) {
    std::error_code ec;
    fs::remove(target, ec);
    return fail("Cannot store the signature of " + target);
  }
  if (error) error->clear();
  return true;
}

// ---- Publishing a build ---------------------------------------------------------------

namespace {

std::string ProgrammerIni(const char* key) {
  return ALLTRIM(SETTLOADINI("Programmer", key, Value("")).Text());
}

// Developer mode, letter "X" and a user named in INI [Program]
// "DeveloperUsers", on every path to the tools: a published build goes to
// every workstation.
bool DeveloperToolAllowed(const std::string& title) {
  if (!DEBUGMODE) {
    OPERATOR().Message(MsgKind::Stop, title, "This is available in developer mode only");
    return false;
  }
  if (!CHECKPERMISSION("X", true)) return false;
  if (!MENUDEVELOPERUSER()) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "Only the developers named in this computer's settings may use this.");
    return false;
  }
  return true;
}

// The box says what failed in the words the developer knows; why it failed
// goes to the status bar and UPDATELASTERROR().
bool Refuse(const std::string& title, const std::string& text, const std::string& why) {
  // Also sets g_lastError, so UPDATELASTERROR reports why a developer tool stopped.
  g_lastError = why;
  if (!why.empty()) OPERATOR().Status(title + ": " + why);
  OPERATOR().Message(MsgKind::Stop, title, text);
  return false;
}

void Replace(std::string& s, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // expanded again.
  for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
    s.replace(at, what.size(), with);
}

// Copies to a temporary name and renames, so the update server never hands
// out half a file.
bool CopyInto(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::path part = to;
  part += ".part";
  // overwrite_existing replaces a ".part" left over from an earlier failed copy.
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  // The rename runs only after a complete copy; on any error the ".part" file is removed.
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    error = from.string() + " -> " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The build and its signature in the upload folder: signed now with the
// configured key, else the signature kept beside the program.
bool CopyBuild(const std::string& folder, std::string& error) {
  const std::string program = PROGRAMFILE();
  std::error_code ec;
  if (program.empty() || !fs::is_regular_file(program, ec)) {
    error = "The program's own file cannot be found";
    return false;
  }
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    error = "No upload folder (INI [Programmer] UploadFolder)";
    return false;
  }
  // The uploaded file gets the same remote name that DownloadBuild asks for.
  const fs::path target = fs::path(folder) / UPDATEREMOTENAME;
  fs::path signature = program + ".sig";
  const std::string keyFile = ProgrammerIni("UploadSignKey");
  std::string made;
  // With UploadSignKey set, the program's bytes are signed now. Without it, "<program>.sig" must
  // already exist.
  if (!keyFile.empty()) {
    std::string signError;
    made = SIGSIGN(MEMOREAD(program), keyFile, &signError);
    if (made.empty()) {
      error = "Cannot sign the build: " + signError;
      return false;
    }
  } else if (!fs::is_regular_file(signature, ec)) {
    error = "The build has no signature (" + signature.string() + ")";
    return false;
  }
  // The program is copied before its signature. A fresh signature is written directly; an existing
  // one is copied through CopyInto.
  if (!CopyInto(program, target, error)) return false;
  const std::string targetSig = target.string() + ".sig";
  if (!made.empty()) {
    if (!MEMOWRIT(targetSig, made)) {
      error = "Cannot write " + targetSig;
      return false;
    }
    return true;
  }
  return CopyInto(signature, targetSig, error);
}

}  // namespace

bool UPDATECHANGEVERSION() {
  const char* title = "Version Update";
  if (!DeveloperToolAllowed(title)) return false;
  const std::string alias = ProgrammerIni("UploadServer");
  // An unset alias must not fall back to the default server.
  auto entry = alias.empty() ? std::nullopt : SERVERALIASFIND(alias);
  if (!entry) {
    std::string why =
        alias.empty() ? "No upload server (INI [Programmer] UploadServer)" : SERVERALIASERROR();
    // Used when the alias lookup failed without giving a reason.
    if (why.empty()) why = alias + " is not a valid server name";
    return Refuse(title, "Error connecting to MySQL", why);
  }
  auto conn = TMySQLServer::New(entry->host, entry->user, entry->password, entry->port,
                                TMySQLTls{entry->tls, entry->tlsCa});
  if (conn->NetErr()) return Refuse(title, "Error connecting to MySQL", conn->Error());
  // The version row lives in COMMONDB; the connection is destroyed on every path after it is made.
  if (!conn->SelectDB(COMMONDB)) {
    OPERATOR().Message(MsgKind::Stop, title, "Error selecting RIZuziz db");
    conn->Destroy();
    return false;
  }
  // Insert or update: a database that never had the row gets it, instead of
  // an update that changes nothing and still reads as published.
  auto coded = SETTENCODE(Value(CBUILD));
  const std::string sql = SQLSUBSTITUTE(
      "INSERT INTO Settings (VarName, VarValue, LastUpdate) VALUES (%1, %2, %3)"
      " ON DUPLICATE KEY UPDATE VarValue=VALUES(VarValue), LastUpdate=VALUES(LastUpdate)",
      "VersionCORVANTAADM", coded ? coded->varValue : "~~", DTNOW());
  const bool ok = conn->Execute(sql);
  if (!ok) OPERATOR().Message(MsgKind::Stop, title, "Cannot publish the build\r\n" + conn->Error());
  conn->Destroy();
  return ok;
}

bool UPDATEPOSTTOCDN() {
  const char* title = "Version Upload";
  if (!DeveloperToolAllowed(title)) return false;
  // The command is checked before anything is published.
  const std::string commandLine = ProgrammerIni("UploadCommand");
  auto command = PROCESSSPLITCOMMAND(commandLine);
  if (!command) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "The upload command (INI [Programmer] UploadCommand) has an unclosed quote");
    return false;
  }
  if (!OPERATOR().OkCancel(title,
                           "Make sure that the Change Log has been updated on the\r\nlive "
                           "database before uploading this executable as the new version"))
    return false;
  const std::string folder = ProgrammerIni("UploadFolder");
  std::string error;
  // A failed copy stops before the version is published, so no workstation is told of a build that
  // is not in the folder.
  if (!CopyBuild(folder, error)) return Refuse(title, "Error copying the executable to CDN", error);
  // UPDATECHANGEVERSION checks developer access again and shows its own error messages.
  if (!UPDATECHANGEVERSION()) return false;

  const std::string uploaded = (fs::path(folder) / UPDATEREMOTENAME).string();
  // With an empty UploadCommand the tool only copies and publishes.
  if (!command->empty()) {
    for (std::string& arg : *command) {
      // Placeholders: {message}, {build}, {file} for the program path and {upload} for the copied
      // file. "--msg={message}" becomes "--msg=Deployed program executable " followed by the build
      // text.
      Replace(arg, "{message}", "Deployed program executable " + CBUILD);
      Replace(arg, "{build}", CBUILD);
      Replace(arg, "{file}", PROGRAMFILE());
      Replace(arg, "{upload}", uploaded);
    }
    // The command runs in CPROGRAMFOLDER. If it fails, the build is already copied and published.
    ProcessResult r = PROCESSRUN(*command, CPROGRAMFOLDER);
    if (!r.Ok()) {
      OPERATOR().Message(MsgKind::Stop, "Upload Program Update",
                         "Current version " + CBUILD + " uploaded to CDN\r\nbut the command " +
                             (*command)[0] + " failed: " + r.error + "\r\n" + ALLTRIM(r.output));
      return false;
    }
    OPERATOR().Message(MsgKind::Info, "Upload Program Update",
                       "Current version " + CBUILD + " uploaded to CDN" + "and pushed to SVN");
  } else {
    OPERATOR().Message(MsgKind::Info, "Upload Program Update",
                       "Current version " + CBUILD + " uploaded to CDN");
  }
  return true;
}

void UPDATEDEVINSTALL() {
  // Only the actions listed in MENUACTIONKEYS get a menu entry.
  const std::vector<std::string> keys = MENUACTIONKEYS();
  auto has = [&](const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  if (has("UPDATEPOSTTOCDN")) MENUREGISTER("UPDATEPOSTTOCDN", [] { UPDATEPOSTTOCDN(); });
  if (has("UPDATECHANGEVERSION"))
    MENUREGISTER("UPDATECHANGEVERSION", [] { UPDATECHANGEVERSION(); });
}

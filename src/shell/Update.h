#pragma once
// The build text and the self-update.
//
// Build text: "3." + the source revision; a revision that ends in "+" (a
// build from a changed working tree) gets the whole hours between the two
// time stamps compiled into the program appended: "3.2020+2". The build
// writes CORVANTA_REVISION, CORVANTA_REVISION_TIME and CORVANTA_BUILD_TIME
// into generated/BuildInfo.h (cmake/BuildInfo.cmake).
//
// Self-update: the published build is the common setting "VersionCORVANTAADM".
// A newer build is fetched from INI [Program] UpdateURL + "KVAUpdate/" +
// UPDATEREMOTENAME together with its detached signature (name + ".sig"),
// checked against the provider's public key named by INI [Program]
// "UpdateKey" (a PEM file; a relative name is taken in the program folder),
// stored beside the program file as "<program>.update", and swapped in by
// one rename (the old file kept as "<program>.old"); then the program starts
// anew. A build that cannot be fetched or verified is never swapped in and
// the running program carries on. INI [Program] "TLSCAFile" may name the CA
// file that the update server's certificate is checked against (default:
// the system's store).
//
// Restart only when idle: the hour timer calls UPDATEHOURLY, which fetches a
// newer build but swaps it in only when the installed idle check says that
// no edit window is open and no run is in progress; otherwise the build
// waits, and UPDATERESTARTWHENIDLE (called by the minute timer) swaps it in
// at the first idle tick. Start-up and the menu's "Check for Update" call
// UPDATECHECKHTTP, which restarts at once.
#include <functional>
#include <string>

#include "platform/HttpDownload.h"

// Name of the program file on the update server.
inline constexpr const char* UPDATEREMOTENAME = "corvanta-admin";

// ---- Build text ---------------------------------------------------------------

// The revision text compiled in ("0" when the build had none).
std::string GETREVISION();
// The build text of this program.
std::string GETBUILD();
// The build text of a revision and two 14-character time stamps.
std::string BUILDTEXT(const std::string& revision, const std::string& revisionTime,
                      const std::string& buildTime);

// Whether the published build text is newer than the running one. The
// revisions compare as whole numbers (3.10000 is newer than 3.9999); when
// they are equal, the hours after "+" decide, and a running build without
// "+" is never older. A published text that is not a build text is never
// newer.
bool UPDATEISNEWER(const std::string& published, const std::string& running);

// ---- Update ---------------------------------------------------------------------

// Whether to update now. Automatic: never in developer mode, else whether
// the published build is newer. Manual: the operator decides (and may force
// an update of an up-to-date program).
bool UPDATEISAVAILABLE(bool automatic = true);
// True when nothing had to be done; false when a newer build could not be
// fetched, verified or put in place. When it is put in place the program
// restarts and the call does not return (unless the restart failed: false).
bool UPDATECHECKHTTP(bool automatic = true);
// Swaps in the build waiting in "<program>.update" (checking its signature
// once more) and restarts. False when none waits or it could not be done.
bool MAINUPDATEPROGRAM();
// Why the last fetch or swap failed ("" after a success), or the upload or
// publishing of a build (whose boxes give only the quoted text).
std::string UPDATELASTERROR();

// ---- Restart only when idle -------------------------------------------------------

// The shell installs a function that is true while the program may restart
// without losing work: no modal window or edit open, no run in progress, no
// background job running. Without one the program is never taken as idle
// (a fetched build then waits for the next start).
void UPDATESETIDLECHECK(std::function<bool()> isIdle);
// The hour timer's check: fetches a newer build when one is published and
// restarts into it only when idle. False when a newer build could not be
// fetched (the program carries on).
bool UPDATEHOURLY();
// True while a fetched build waits for an idle moment.
bool UPDATEPENDING();
// Each timer tick: swaps in a waiting build when the program is idle. False
// when nothing was done.
bool UPDATERESTARTWHENIDLE();

// ---- Signed files from the update server ----------------------------------------

// The HTTPS options of the update server (CA file from the INI file).
HttpOptions UPDATEHTTPOPTIONS();
// The provider's public key file (INI [Program] "UpdateKey").
std::string UPDATEKEYFILE();
// Fetches `url` and its signature `url` + ".sig" and stores the file as
// `target` only when the signature checks out against UPDATEKEYFILE(); with
// `keepSignature` the signature is stored as `target` + ".sig". A refused
// file is deleted at once and the target left as it was. Also for the
// required files fetched at start-up.
bool UPDATEDOWNLOADSIGNED(const std::string& url, const std::string& target,
                          bool keepSignature = false, std::string* error = nullptr);

// ---- Publishing a build (developer tools) -----------------------------------------
//
// Both only in developer mode (OPMODE "DEBUG") and for a user holding letter
// "X" who is named in INI [Program] "DeveloperUsers"; refused with a message
// otherwise.
//
// INI [Programmer]:
//   UploadFolder   the update file server's folder the build is copied to
//                  (as UPDATEREMOTENAME and UPDATEREMOTENAME + ".sig")
//   UploadSignKey  the provider's private key (PEM) the build is signed with;
//                  empty: the signature "<program>.sig" beside the program
//                  is copied
//   UploadServer   alias of the server alias table whose common database
//                  gets the published build text
//   UploadCommand  the version-control command run after the upload, in the
//                  program folder, e.g.
//                    git commit -m "Deployed program executable {build}" {file}
//                  split into arguments and run without a shell; {build},
//                  {message} ("Deployed program executable " + build), {file}
//                  (the program file) and {upload} (the uploaded copy) are
//                  replaced within each argument. Empty: none.

// "Upload as Current Version": asks, copies the signed build to the upload
// folder, publishes the build text (UPDATECHANGEVERSION), runs the command.
// True when all of it was done.
bool UPDATEPOSTTOCDN();
// Sets the common setting "VersionCORVANTAADM" to CBUILD on a second
// connection to the server of INI [Programmer] UploadServer. False with a
// message when it cannot.
bool UPDATECHANGEVERSION();
// Wires the developer tools to their menu items. Called once at start-up.
void UPDATEDEVINSTALL();

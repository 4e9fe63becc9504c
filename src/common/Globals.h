#pragma once
// Program-wide values, set once at start-up and at login. The shell's
// LOADSETTINGS fills them from the INI file; tests set them directly.
#include <string>

extern std::string CUSER;           // user ID of the logged-in user
extern std::string CPASWD;          // password of the logged-in user, memory only
extern bool LLOGGEDIN;              // a user is logged in
extern std::string CSERVER;         // server alias; the host once connected
extern std::string CDATABASE;       // company database
extern std::string CFILEDIR;        // daily-file folder, ends in "/"
extern bool LRUNTASKS;              // this workstation runs the background jobs
extern std::string CPROGRAMFOLDER;  // program folder, ends in "/"
extern bool LREMOTEMODE;            // remote user mode
extern std::string OPMODE;          // "NORMAL" or "DEBUG" (or another test mode)
extern bool DEBUGMODE;              // OPMODE == "DEBUG"
extern std::string CBUILD;          // build text, e.g. "3.2020+2"

// Names of the shared databases on the server.
inline constexpr const char* COMMONDB = "rizuziz";
inline constexpr const char* GATEWAYDB = "gateway";
inline constexpr const char* PROGRAMTITLE = "Corvanta Admin";

// The program folder: $CORVANTA_PROGRAM_FOLDER when set, else the user's data
// folder (~/.local/share/corvanta-admin/). Always ends in "/".
std::string DEFAULTPROGRAMFOLDER();
// A path inside the program folder.
std::string PROGRAMPATH(const std::string& name);

/*
 * Holds the program-wide settings with their start values. The program folder is worked out from
 * the environment during static initialization, and PROGRAMPATH joins names directly onto it.
 */
#include "common/Globals.h"

#include <cstdlib>

std::string CUSER;
std::string CPASWD;
bool LLOGGEDIN = false;
std::string CSERVER;
std::string CDATABASE;
std::string CFILEDIR;
bool LRUNTASKS = true;
std::string CPROGRAMFOLDER = DEFAULTPROGRAMFOLDER();
bool LREMOTEMODE = false;
std::string OPMODE = "NORMAL";
bool DEBUGMODE = false;
std::string CBUILD = "2.0";

std::string DEFAULTPROGRAMFOLDER() {
  std::string f;
  if (const char* e = std::getenv("CORVANTA_PROGRAM_FOLDER"); e && *e) {
    f = e;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    f = std::string(x) + "/corvanta-admin";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    f = std::string(h) + "/.local/share/corvanta-admin";
  } else {
    f = ".";
  }
  // Each branch leaves f non-empty, so back() is valid; the trailing slash lets PROGRAMPATH append
  // a name with no separator.
  if (f.back() != '/') f += '/';
  return f;
}

std::string PROGRAMPATH(const std::string& name) { return CPROGRAMFOLDER + name; }

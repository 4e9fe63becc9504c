#pragma once
// The server alias table: which server and account an alias (the INI file's
// Login/Server value) connects to. It lives beside the INI file in
// "CorvantaAdm.servers", one INI-style section per alias:
//
//   [OFFICE]
//   Host=db.office.lan
//   Port=3306
//   User=corvanta
//   Password=gcm1:<hex of nonce, cipher text and tag>
//   Developer=F
//   Order=1
//   TLS=F            ; T: refuse a connection without a verified certificate
//   TLSCA=/path/ca.pem
//
// Passwords are enciphered (AES-256-GCM) under the installation's random key
// in "CorvantaAdm.key" (mode 0600), made on first use. A clear password in
// the file is refused.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct ServerAlias {
  std::string name;  // section name as written
  std::string host;
  unsigned port = 3306;
  std::string user;
  std::string password;  // deciphered; memory only
  bool developer = false;
  int order = 0;
  bool tls = false;
  std::string tlsCa;
};

// File names in the program folder.
inline constexpr const char* SERVERALIASFILE = "CorvantaAdm.servers";
inline constexpr const char* SERVERALIASKEYFILE = "CorvantaAdm.key";

// The entry of an alias, without case; "DEFAULT" and "" mean "OFFICE".
// nullopt when absent or unreadable (SERVERALIASERROR tells why).
std::optional<ServerAlias> SERVERALIASFIND(const std::string& alias);
// All entries by Order, then file order (passwords not deciphered).
std::vector<ServerAlias> SERVERALIASLIST();
// Adds or replaces an alias with its password enciphered.
bool SERVERALIASSAVE(const std::string& alias, const std::string& host, unsigned port,
                     const std::string& user, const std::string& password, bool developer,
                     int order = 0);
bool SERVERALIASDELETE(const std::string& alias);
// Text of the last failure of the functions above.
std::string SERVERALIASERROR();

// Command-line entry for scripts:
//   save ALIAS HOST PORT USER [--developer] [--order N]   (password: first line of `in`)
//   delete ALIAS
//   list
// The password is never taken from the arguments. Returns the exit code.
int SERVERALIASCOMMAND(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err);

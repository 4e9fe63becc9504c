#pragma once
// Configuration: the program-wide values read at start-up, the workstation's
// INI file "CorvantaAdm.ini" in the program folder, and the typed settings
// stored by name in the `Settings` tables of the company database and of the
// common database. Other programs read those tables too, so the stored coding
// of each type is fixed (see SETTENCODE).
#include <optional>
#include <source_location>
#include <string>

#include "common/Value.h"

inline constexpr const char* SETTINIFILENAME = "CorvantaAdm.ini";

// Start-up: puts the program-wide values (Globals.h) to their initial values,
// creates the INI file when missing and reads [Login] and [Program] into them,
// deciphers the remembered password (empty when it does not decipher or no
// DES key is configured), and fixes and creates the daily-file folder.
void LOADSETTINGS();

// ---- Settings tables ----

// The setting `name`, typed like `def`. Company settings are served from the
// process cache (bag "Settings") unless `noCache`; common settings are always
// read from the database. A missing setting is created with the default in
// the table it was looked for in. The query logs of these name `caller` as
// the routine that asked.
Value SETTLOAD(const std::string& name, const Value& def = Value(""), bool noCache = false,
               bool common = false, const std::source_location& caller = std::source_location::current());
// Stores the value (insert or update as one statement, so two workstations
// creating the same setting make one row). A clear text of a secret setting
// is stored sealed (SETTSEALEDFORM). False without a connection, for a secret
// that cannot be sealed here, or on a database error; the last two are shown
// to the operator.
bool SETTSAVE(const std::string& name, const Value& value, bool common = false,
              const std::source_location& caller = std::source_location::current());
Value SETTLOADCOMMON(const std::string& name, const Value& def = Value(""),
                     const std::source_location& caller = std::source_location::current());
bool SETTSAVECOMMON(const std::string& name, const Value& value,
                    const std::source_location& caller = std::source_location::current());
// Deletes the setting's row and this process's cached copy.
bool SETTDELETE(const std::string& name, bool common = false,
                const std::source_location& caller = std::source_location::current());

// The stored form of a value: `varValue` always; `varData` only for long
// texts, arrays, hashes and objects (otherwise the column keeps what it held).
// nullopt for a value that cannot be stored (a code block).
struct SettingsCoded {
  std::string varValue;
  std::optional<std::string> varData;
};
std::optional<SettingsCoded> SETTENCODE(const Value& value);
// Decodes a stored row by the type of the caller's default.
Value SETTDECODE(const std::string& varValue, const std::string& varData, const Value& def);
// True for settings that hold secrets by their name (Password, Passwd,
// Pswd, Key, Secret or Token, without case): never shown, stored sealed
// (shell/SealedSettings.h).
bool SETTISSECRET(const std::string& name);
// The settings table: the company's, or the common database's.
std::string SETTTABLE(bool common);

// ---- INI file ----

// Full path of the INI file: CPROGRAMFOLDER + "CorvantaAdm.ini".
std::string SETTINIPATH();
// One key of the INI file, decoded by the type of the default; the default
// when the key is missing, the file cannot be read or the text does not
// decode to the default's type.
Value SETTLOADINI(const std::string& section, const std::string& key, const Value& def);
// Writes one key; false when the value cannot be coded or the file written.
bool SETTSAVEINI(const std::string& section, const std::string& key, const Value& value);

// INI value coding: text as is; numbers trimmed, whole ones without decimals,
// others with two; logicals "T"/"F"; dates "YYYYMMDD"; arrays "A" + body
// length in 4 characters + items ("C", "N", "L", "D" + text length in 4
// characters + text; nested arrays in their own "A" form). nullopt for what
// does not fit the format (a length beyond 9999, a hash, an object).
std::optional<std::string> SETTINIENCODE(const Value& value);
// nullopt when the text does not decode to the default's type.
std::optional<Value> SETTINIDECODE(const std::string& text, const Value& def);

// The remembered login password as stored in [Login] "Password": upper-case
// hex of the DES-enciphered password under the configured default key.
// Encoding gives nullopt without a key; decoding gives "" for an empty,
// malformed or undecipherable text.
std::optional<std::string> SETTINIPASSWORDENCODE(const std::string& password);
std::string SETTINIPASSWORDDECODE(const std::string& hex);

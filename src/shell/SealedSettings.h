#pragma once
// Settings that hold secrets are stored sealed with AES-256-GCM under the
// installation's settings key (common/CardSeal.h), never in clear. Which
// settings are secrets is a rule by name, so a new one is sealed without
// being listed here: the company's billing cards and the acquirer's
// passwords ("... Pass"), and every name holding Password, Passwd, Pswd, Key
// (ApiKey), Secret or Token, in the company and in the common table alike.
// Each is sealed under its own context, so a value copied into another
// setting does not open.
//
// SETTSAVE seals a clear value of such a setting itself; its readers use
// SETTLOADSEALED (SETTLOAD gives the stored, sealed text). Values older
// versions stored DES-wrapped are read and kept as they are (another program
// may read them); clear ones are read too, and the database check seals them.
#include <optional>
#include <string>
#include <vector>

// The settings sealed by list, in the order the settings dialog shows them.
const std::vector<std::string>& SETTSEALEDNAMES();
// True for a secret setting: one of the list, or a secret by name
// (SETTISSECRET); names compared without case.
bool SETTISSEALED(const std::string& name);
// The context a sealed setting is sealed under ("setting:CanCCNum" for the
// cards, as the payment file reads them; the setting's name for every other
// secret); "" for other settings.
std::string SETTSEALCONTEXT(const std::string& name);

// Stores the clear value sealed (the empty text stays empty). False, storing
// nothing, when the setting is not a secret, no settings key is installed, or
// the database refused the write.
bool SETTSAVESEALED(const std::string& name, const std::string& clear, bool common = false);
// The clear value; nullopt when a value is stored that cannot be opened
// here (no key, a value sealed for another setting, damage).
std::optional<std::string> SETTLOADSEALED(const std::string& name, bool common = false);

// What SETTSAVE stores for a text of a secret setting: a clear text sealed; a
// sealed one, or one an older version DES-wrapped, as it is. nullopt when a
// clear text cannot be sealed (no settings key).
std::optional<std::string> SETTSEALEDFORM(const std::string& name, const std::string& text);

// The database check: seals the clear values of every secret setting of the
// company and the common table (DES-wrapped ones stay as they are). The names
// sealed; none without a settings key.
std::vector<std::string> SETTSEALCLEARVALUES();

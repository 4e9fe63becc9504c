#pragma once
// Company settings that hold secrets (the company's billing cards, the
// acquirer's SFTP and boarding-service passwords) are stored sealed with
// AES-256-GCM under the installation's settings key (common/CardSeal.h),
// never in clear and never with the old DES wrap. Each is sealed under its
// own context, so a value copied into another setting does not open.
// Values older versions stored DES-wrapped or in clear are still read.
#include <optional>
#include <string>
#include <vector>

// The sealed settings, in the order the settings dialog shows them.
const std::vector<std::string>& SETTSEALEDNAMES();
// True for a sealed setting (name compared without case).
bool SETTISSEALED(const std::string& name);
// The context a sealed setting is sealed under ("setting:CanCCNum" for the
// cards, the setting's name for the passwords); "" for other settings.
std::string SETTSEALCONTEXT(const std::string& name);

// Stores the clear value sealed (the empty text stays empty). False, storing
// nothing, when the setting is not a sealed one, no settings key is
// installed, or the database refused the write.
bool SETTSAVESEALED(const std::string& name, const std::string& clear);
// The clear value; nullopt when a value is stored that cannot be opened
// here (no key, a value sealed for another setting, damage).
std::optional<std::string> SETTLOADSEALED(const std::string& name);

#pragma once
// Every setting the program reads under a fixed name, with the default its
// readers give, so "All Settings" can list the ones not stored yet (a
// missing setting is only created when first read) and a message can name
// the window that holds a setting. The fields of the company settings dialog
// and the switches of the background jobs come from their own tables; the
// rest are listed here, and a test scans the sources so that none is
// missing. Settings read under names made at run time (a template's, an
// entity's, a bank file's sequence) are not listed.
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

struct KnownSetting {
  std::string name;
  Value def;            // the default its readers give (what a read creates)
  bool common = false;  // a setting of the common database
};

// The known settings of the company (common = false) or the common table,
// each once, in name order.
std::vector<KnownSetting> SETTKNOWN(bool common);
// One known setting; nullopt when the name is not known (compared without case).
std::optional<KnownSetting> SETTKNOWNFIND(const std::string& name, bool common);

// The window an operator enters a company setting in, as its menu item is
// captioned: "Company Setup" for the fields of the company settings dialog,
// "All Settings" for every other.
std::string SETTWINDOW(const std::string& name);

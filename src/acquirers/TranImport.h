#pragma once
// The transaction imports from other company databases, as far as the
// merchant window shows them: the label of a merchant's import entry.
#include <string>

// " " when the merchant has no entry in the company setting "Data Imports";
// otherwise "Import " + status + " from " + remote merchant + " {" + source +
// "} " + the last date-time copied.
std::string TRANIMPORTLABEL(const std::string& merchId);

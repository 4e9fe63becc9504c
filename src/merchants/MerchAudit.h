#pragma once
// The merchant audit trail: one MerchAudit row per saved change. The rows are
// also the change feed that makes other workstations drop their cached copy.
#include <source_location>
#include <string>

#include "common/Value.h"

// Appends one audit row for the merchant, its text masked (MERCHAUDITMASK:
// card numbers and account values never stored in clear). On failure shows "Cannot add audit
// history" and writes the (masked) statement and error to "SQLError.txt".
// The query logs name `caller` as the routine that asked.
bool MERCHADDAUDIT(const std::string& merchId, const std::string& text,
                   const std::source_location& caller = std::source_location::current());
// The description as stored: "YYYY-MM-DD hh:mm:ss USER" CR LF, two blanks,
// the text without a leading CR LF and leading blanks. `dt` is 14 characters.
std::string MERCHAUDITTEXT(const std::string& dt, const std::string& user, const std::string& text);
// Bank account, transit, institution and funding account values in change
// lines masked to their last 3 characters, card numbers scrubbed: for the
// audit rows and every file or log written from them. Masking a masked text
// changes nothing.
std::string MERCHAUDITMASK(const std::string& text);
// Descriptions of the merchant, newest first; `limit` 0 = all.
Array MERCHAUDITLIST(const std::string& merchId, int limit = 0);
// Writes "<MerchID>_Audit.txt" in the program folder (masked); returns its path, "" on failure.
std::string MERCHAUDITEXPORT(const std::string& merchId, const std::string& name);

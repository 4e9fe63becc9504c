#pragma once
// Creating merchants: the minimal new row, automatic merchant IDs (the
// dealer's 4-character prefix and a 4-digit sequence) and the dialog of the
// Merchant Maintenance window's "New" button.
//
// `merchant.MerchID` is the table's primary key, so two workstations can never
// store the same ID. An automatic ID is computed and inserted in one step;
// when another workstation stored that number first, the key refuses the
// insert and the next free number is taken, so neither merchant is lost.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

enum class MerchAddResult {
  Added,     // the row is stored
  Exists,    // a merchant has that ID (nothing written)
  BadId,     // not 8 upper-case letters and digits (nothing written)
  NoNumber,  // the prefix's 4-digit numbers are used up (nothing written)
  Failed,    // the server refused the insert (error says why)
};

struct MerchAddOutcome {
  MerchAddResult result = MerchAddResult::Failed;
  std::string merchId;  // the new merchant's ID, or the ID last tried
  std::string error;    // the server's text of a failed insert
  bool Ok() const { return result == MerchAddResult::Added; }
};

// 8 upper-case letters and digits.
bool MERCHIDVALID(const std::string& merchId);
// A typed ID as stored: its letters and digits only, in upper case.
std::string MERCHIDNORMALIZE(const std::string& typed);
// True when a row has this ID (read from the database, never the cache).
bool MERCHIDUSED(const std::string& merchId);
// A dealer prefix fit for automatic IDs: 4 upper-case letters and digits.
bool MERCHPREFIXVALID(const std::string& prefix);

// The next number of a prefix: the highest 4-digit number among the IDs that
// begin with the prefix and end in 4 digits, plus 1 (1 when there is none).
// 0 when 9999 is taken: numbers never wrap round onto older merchants.
int MERCHNEXTNUMBER(const std::string& prefix);
// The prefix and the next number in 4 digits; "" when none is left or the
// prefix is not usable.
std::string MERCHNEXTID(const std::string& prefix);

// Inserts the minimal row (ID, name, status, dealer; every other column its
// default, empty cargo, no audit row). Refuses an invalid or existing ID
// without writing; a duplicate caught by the key shows as Exists.
MerchAddOutcome MERCHADDROW(const std::string& merchId, const std::string& name,
                            const std::string& status, int64_t dealer);
// True when the row was inserted. Dealer default: the lowest dealer id.
bool MERCHADD(const std::string& merchId, const std::string& name = "New Merchant",
              const std::string& status = "N", std::optional<int64_t> dealer = std::nullopt);
// Allocates the prefix's next ID and inserts the row, taking the following
// number when another workstation stored that one first.
MerchAddOutcome MERCHADDNEXT(const std::string& prefix, const std::string& name,
                             const std::string& status, int64_t dealer);

// What the Merchant Maintenance window lends the "New" button.
struct MerchAddHooks {
  // Saves the merchant shown in the window; false (refused) stops.
  std::function<bool()> saveShown;
  // Refills the list showing the new merchant selected.
  std::function<void(const std::string& merchId)> showNew;
};
// The "New" button: asks for DBA, dealer, status and an optional typed ID,
// confirms and creates the merchant. The new ID, "" when none was created.
std::string MEADDMERCH(const MerchAddHooks& hooks = {});

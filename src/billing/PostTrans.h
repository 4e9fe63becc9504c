#pragma once
// One-time charges and credits posted to a merchant (table posttran, type
// "POST"), which the next monthly billing puts on the merchant's statement,
// and the preset charges that fill the posting window.
//
// A posting is one database transaction: the posttran row and the merchant's
// audit line, both or neither. Every entry of the window carries a key
// (posttran.PostKey, unique) that stays the same until the entry is posted,
// so pressing "Post" again after a failure whose outcome was unknown cannot
// store the charge twice.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Decimal.h"
#include "common/Value.h"

// ---- Amounts typed by the operator ------------------------------------------

// The amount in a text box: blanks are 0; a number with at most 2 decimals
// whose size is at most `most`. Anything else (letters, a huge exponent, a
// third decimal, too many digits) gives nullopt and the message
// `label` + " must be a number of at most " + most (money form) + " with no
// more than 2 decimals". A negative number is read (the callers refuse it
// with their own message).
std::optional<Decimal> POSTPARSEMONEY(const std::string& text, const std::string& label,
                                      const Decimal& most, std::string* error);

// The largest amount a one-time charge can carry (posttran DECIMAL(10,2)).
inline const Decimal kPostMaxAmount = Decimal::FromParts(9999999999, 2);

// ---- Preset charges ---------------------------------------------------------

struct PostPreset {
  std::string description;
  Decimal amount;
  Decimal dealerCost;
  std::string action;  // the last action chosen in the editor, "" when none
  bool operator==(const PostPreset&) const = default;
};

// The largest amount or dealer cost of a preset (the editor's 9999.99).
inline const Decimal kPresetMaxAmount = Decimal::FromParts(999999, 2);
// A stored list is read up to this many entries.
inline constexpr size_t kPresetMaxEntries = 500;

// The list offered when the setting is empty (dealer cost = amount), sorted
// by description.
std::vector<PostPreset> POSTDEFAULTPRESETS();

struct PresetRead {
  std::vector<PostPreset> presets;  // sorted by description
  int skipped = 0;                  // entries that were not usable
};
// The entries of a stored list value (the setting's array): each an array
// {description, amount[, dealer cost[, action]]}, amounts numbers or number
// texts. An entry that is no such array, has an empty description, or an
// amount that is not a number from 0 to 9999.99 with 2 decimals is skipped
// and counted; an entry without a dealer cost takes its amount. At most
// kPresetMaxEntries are read; descriptions are cut to 30 characters.
PresetRead POSTPRESETSFROMVALUE(const Value& stored);
// The stored form of a list.
Value POSTPRESETSTOVALUE(const std::vector<PostPreset>& presets);
// The setting "Preset Charges" read and checked (POSTPRESETSFROMVALUE).
PresetRead POSTLOADPRESETS();
// A list line: the amount (width 6, two decimals), a blank, the description.
std::string POSTPRESETLINE(const PostPreset& p);

// ---- The window and the menu actions ----------------------------------------

struct PostTranArgs {
  std::string merchId;  // "" offers the drop-down of active merchants
  std::string description;
  Decimal amount;
  std::optional<Decimal> dealerCost;  // unset: the amount
  bool credit = false;
  bool closeAfterPost = false;
};

// The window "Post Transaction" (kit window "PostTran"). Needs the billing
// letter "B": it posts charges and credits, from the menu, the merchant
// editor or the funding ledger alike.
//
// Controls: "cb_merch" (Merchant ID drop-down) and "b_view" ("View Posts"),
// both hidden when a merchant is given; "dp_date" (Effective Date),
// "t_desc" (Description), "t_amt" (Amount), "ch_credit" (Credit),
// "t_dlrcost" (Dealer Cost), "b_presets" ("..."), "b_post" ("Post") and
// "b_exit" ("Exit"). The key of the entry being posted is the "b_post"
// button's cargo.
void POSTTRANSACTIONS(const PostTranArgs& args = {});

// The preset editor of the Maintenance menu (letter "P").
void POSTEDITPRESETS();

// The text of "View Posts": the merchant's rows ("" for every row).
std::string POSTVIEWTEXT(const std::string& merchId);

// Registers "POSTTRANSACTIONS" and "POSTEDITPRESETS" with the menu and opens
// this window for the funding ledger's adjustments and chargeback fees.
void POSTTRANSINSTALL();

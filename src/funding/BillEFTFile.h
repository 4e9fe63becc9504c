#pragma once
// The one entry point of the bank files. Payouts (credits) and collections
// (debits) hand it their EFT items; it completes them, merges the items of
// consolidated bank accounts, gives each item to the one bank that pays it,
// and has that bank's writer write the file. The result says, item by item,
// which file holds it, so only money that is in a bank file is posted.
#include <optional>
#include <string>
#include <vector>

#include "funding/EftBanks.h"
#include "funding/EftCpa005.h"
#include "funding/EftItem.h"

enum class EftBank { National, Desjardins, CWB, RBC, TD, USBank, BMO, Scotiabank };

std::string EFTBANKNAME(EftBank bank);

// The bank that pays an item of this pay type and direction: ACH items go to
// U.S. Bank; Canadian EFT items to the first Canadian bank set up for the
// direction, in the order National Bank, Desjardins, Canadian Western Bank,
// RBC, TD, BMO, Scotiabank. nullopt when none is set up (or the pay type
// moves no money through bank files).
std::optional<EftBank> EFTBANKFOR(int payType, bool isCredit);

enum class EftFate {
  Written,   // in a bank file (or a saved list that becomes one)
  Netted,    // consolidated with others into nothing: no money to move
  Rejected,  // in no file: see the reason
};

struct EftItemOutcome {
  EftFate fate = EftFate::Rejected;
  std::string bank;    // the bank whose file holds it
  std::string path;    // that file
  std::string entry;   // the reference it went out under ("CONS0001" when consolidated)
  Decimal amount;      // the amount as written, in dollars and cents
  std::string reason;  // why it is in no file; account numbers masked
};

struct EftFileOut {
  EftBank bank;
  EftFileResult file;
};

struct EftDispatchResult {
  std::vector<EftFileOut> files;      // the files and lists written, in order
  std::vector<EftItemOutcome> items;  // one per item given, in the same order
  std::vector<std::string> errors;    // files that could not be written
  bool AllWritten() const;            // no item rejected
};

// Writes the bank files of one run. `fileNum` is the 4-digit "EFT File
// Number" drawn by the caller; `description` the settlement number of a
// payout or the billing period of a collection (not text: ""). An item that
// names only its first four elements is completed from the merchant (name,
// billing account, pay type).
EftDispatchResult BILLMAKEEFTFILE(const std::string& fileNum, const Value& description,
                                  const std::vector<EftItem>& items);

// ---- Consolidated accounts (the setting "BankConsolidate") ----

// True when the key (or the account's key) is consolidated; `index` gets its
// position from 1 (0 when not).
bool EFTISCONSOLIDATED(const std::string& key, int* index = nullptr);
bool EFTISCONSOLIDATED(const EftAccount& account, int* index = nullptr);
// Adds the key to the list or removes it. False when the setting could not
// be saved.
bool EFTPOSTCONSOLIDATED(const std::string& key, bool on);

// Wires the Billing menu's bank-file tools (BILLPREPAREBMO, BILLPREPARENBC,
// BILLRENUMBERDJDFILE, BILLRENUMBERMSCUFILE) to their menu items.
void EFTFILESINSTALL();

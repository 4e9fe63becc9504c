#pragma once
// Posting of the acquirer's (Elavon) daily "Core365" files: every stored file
// of every configured entity, line by line, into transactions and their
// reference index, settlement rows, merchant cost rows, chargeback and
// adjustment tasks, and for payment-facilitator entities funding rows with
// one summary row per payment reference.
//
// Each line is posted once. A line's identity (entity, file name, the line's
// text and its occurrence in the file) is stored in `dailypost` in the same
// database transaction as everything the line wrote, so posting a file again,
// or running again a load that stopped half way, writes nothing twice and
// loses nothing. Lines are posted in groups, one database transaction each,
// with multi-row statements where rows do not depend on each other.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/TagValueCls.h"

class Transaction;
class ElLine;

// One entry of the setting "Elavon Entity List".
struct ElEntity {
  std::string number;   // six digits
  bool payFac = false;  // every merchant of the entity is funded by this provider
  bool shared = false;  // MIDs no merchant of this company owns belong to another company
  std::string descrip;
};

// The configured entities, in list order.
std::vector<ElEntity> ELENTITYLIST();
// The setting "Elavon LastID <entity>": id of the last stored file posted (0 none).
int64_t ELLASTID(const std::string& entity);
bool ELSETLASTID(const std::string& entity, int64_t id);

// Menu "Load All New Downloaded Files" and the daily load: every new stored
// file of every entity. False when nothing could run (no entity, another
// workstation posting) or a file stopped its entity.
bool ELAVONLOADCORE365();
// One stored file; false when it could not be read or posted (the entity's
// last id is then not moved).
bool ELPROCESSFILE(int64_t fileId, const ElEntity& entity);
// Menu "Manually Load Elavon File".
void ELAVONMANUALLOAD();
// Menu "Post Single Core365 Entry".
void ELAVONSINGLELINE();

// The merchant of an acquirer merchant ID: a master MID gives its catch-all
// merchant (or "" without `useCatchAll`); otherwise the first merchant whose
// Visa or Mastercard MID it is and whose status is "A" (payment-facilitator
// entity) or "A"/"C". "" when none. Cached in "ElavonMIDLookup".
std::string ELLOOKUPMERCHID(const std::string& mid, bool useCatchAll, bool payFac = false);
// The lookup of many MIDs at once (a group of lines): one statement per 500
// fills the cache ELLOOKUPMERCHID reads. Returns the MIDs no merchant holds
// (master MIDs are never looked up and never returned).
std::set<std::string> ELLOOKUPMERCHIDS(const std::vector<std::string>& mids, bool payFac = false);
// The merchant of the line's gateway reference (ROC_TEXT) that owns the
// line's EXTERNAL_MID and is active or closed; "" when none.
std::string ELGETMERCHIDFROMGATEREF(const TagValue& line);

// MMDDYYYY to YYYYMMDD. Anything that is not such a date is reported
// ("Invalid Elavon Date " + text) and gives the last good date of the process
// (today before the first).
std::string ELFIXDATE(const std::string& mmddyyyy, const ElLine* line = nullptr);
// The acquirer's card plan as the program's card type ("M/C" -> "MCRD" ...).
std::string ELFIXCARDTYPE(const std::string& cardPlan);
// Activity log (type "FILE"), then the error task and mail for the current
// user and the transaction's merchant, with the transaction's and the line's
// lists appended. Sets the transaction's Error.
void ELREPORTERROR(const std::string& subject, const std::string& text, Transaction* tran = nullptr,
                   const ElLine* line = nullptr, const std::string& merchId = "");

// Registers the menu items and hands the poster to the daily load. Called
// once at program start.
void ELCORE365INSTALL();

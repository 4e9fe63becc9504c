#pragma once
// The reference index of transactions (`tranreference`): a reference value of
// a type (GATEREF, CHGBKREF, ACQREF, FUNDREF, CUSTNAME, CUSTEMAIL, PARENT,
// DESCRIP) belongs to one transaction only; a link is one guarded statement
// (insert where no other transaction holds the value) under the index's row
// locks, so two workstations linking the same value at once cannot both win.
// ICCODE is the exception: an interchange code is a property shared by many
// transactions, so it is indexed once per transaction (the emerging-rate
// review reads it per merchant and TranCode range).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Reference values are kept whole; a longer one is refused ("Invalid Reference").
inline constexpr size_t TRANREFMAXLEN = 100;

// Types indexed once per transaction rather than once per value.
bool TRANREFPERTRAN(const std::string& type);

// The highest TranCode linked with the type and value (and the merchant when
// given); 0 when none.
int64_t TRANFINDBYREF(const std::string& type, const std::string& value,
                      const std::string& merchId = "");
// The reference value of the transaction of that type; "" when none.
std::string TRANFINDREFBYTRAN(int64_t tranCode, const std::string& type);
// Links the value to the transaction: true when it is linked to it (now or
// before); false silently when another transaction holds it; false with a
// stop box for an empty type or value ("Invalid Reference"), an unknown
// TranCode ("Invalid TranCode") or a failed insert.
// A caller that has just written the transaction passes its merchant ID, which
// saves reading it back.
bool TRANLINKREF(int64_t tranCode, const std::string& type, const std::string& value,
                 const std::optional<std::string>& merchId = std::nullopt);

// ---- Many at once (daily-file posting) -------------------------------------

// For each value, the highest TranCode linked with the type and that value
// (values not linked are absent). One statement per 500 values.
std::map<std::string, int64_t> TRANFINDBYREFS(const std::string& type,
                                              const std::vector<std::string>& values);

struct TranRefLink {
  int64_t tranCode = 0;
  std::string merchId;  // the transaction's MerchantID
  std::string type;
  std::string value;
};
// Links every entry in one multi-row statement per 500 (inside one database
// transaction). The result has one TranCode per entry: the transaction that
// holds the value afterwards (the entry's own when linked, now or before;
// another one when that one holds it; 0 for an invalid entry or a failed
// statement). Entries are trusted to name existing transactions (the caller
// has just written them); nothing is shown to the operator.
std::vector<int64_t> TRANLINKREFS(const std::vector<TranRefLink>& links);

// Removes every reference of the transaction.
bool TRANUNLINKALL(int64_t tranCode);

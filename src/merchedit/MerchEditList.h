#pragma once
// The merchant list of the "Merchant Maintenance" window as plain functions:
// the status entries and their counts, the one statement that fills the
// list (status entry, one filter, sort, search text as bound values), the
// "+n" count of merchants of other statuses, the extended and field
// searches and the sources of the list's filter menu.
//
// One refresh is one statement: with a search text it reads the merchants
// of every status whose "ID Name" holds the text, each with a mark whether
// it belongs to the list, so the list and the "+n" count come from the same
// rows; without one it reads the listed merchants only.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- Status entries ------------------------------------------------------------

// The status filter's entries in the window's order.
inline constexpr int MESTATUSENTRIES = 6;
const std::array<std::string, MESTATUSENTRIES>& MESTATUSNAMES();
// The letter of an entry (1..5 "A", "C", "N", "S", "X"); "" for 6 (Unknown)
// and anything else.
std::string MESTATUSLETTER(int entry);
// The entry of a status letter: 6 (Unknown) for any other letter.
int MESTATUSENTRY(const std::string& letter);
// The three-letter code of the extended results: "Act", "ClA", "App", "Can",
// "Exp", "Unk".
std::string MESTATUSCODE(const std::string& letter);
// The company setting "Default Merch List" holds a position in the settings
// dialog's order (Active, Class A, Cancelled, Application, Exported,
// Unknown); the window's entry of the same status. 1 for anything else.
int MEDEFAULTENTRY(int settingPosition);
// The merchants of each entry, in entry order (one GROUP BY).
std::array<int, MESTATUSENTRIES> MESTATUSCOUNTS();
// "Active [12]".
std::string MESTATUSCAPTION(int entry, int count);

// ---- The list ------------------------------------------------------------------

// One filter of the list's menu; -1 or "" is none. Filters do not combine:
// the menu sets one and clears the others.
struct MEListFilter {
  int acquirer = -1;
  int64_t dealer = -1;
  int province = -1;
  std::string plan;
  bool Any() const { return acquirer >= 0 || dealer >= 0 || province >= 0 || !plan.empty(); }
};

struct MEListQuery {
  int entry = 1;       // status entry 1..6
  MEListFilter filter;
  bool byName = true;  // else by MerchID
  std::string search;  // as typed
  // The default billing plan: its filter also takes merchants with no plan tag.
  std::string defaultPlan;
};

// The search text as compared: trimmed, upper case.
std::string MESEARCHTEXT(const std::string& typed);
// The statement of a refresh, values in place.
std::string MELISTSQL(const MEListQuery& q);

struct MEListResult {
  std::vector<std::string> lines;  // "ID      Name": the ID padded to 8
  std::vector<std::string> ids;    // parallel to lines
  int others = 0;                  // "+n": matches beyond the listed lines (0 without search)
  bool ok = true;                  // false when the statement failed
};
MEListResult MELISTREAD(const MEListQuery& q);
// A list line and the merchant ID it starts with.
std::string MELISTLINE(const std::string& id, const std::string& name);
std::string MELINEID(const std::string& line);

// ---- Searches --------------------------------------------------------------------

// A line of the extended results: "Act ABC12345 - Name".
std::string MEEXTENDEDLINE(const std::string& status, const std::string& id,
                           const std::string& name);
// Every merchant whose "ID Name" holds the search text, by status and name:
// {line, id}.
std::vector<std::pair<std::string, std::string>> MEEXTENDEDSEARCH(const std::string& search);
// The field search's fields in the order of its drop-down.
const std::vector<std::string>& MEFIELDNAMES();
// Merchants whose field (1 "Acquirer MID", 2 "Email", 3 "Contact Name",
// 4 "Partner ID") holds the text, by status and name: {line, id}.
std::vector<std::pair<std::string, std::string>> MEFIELDSEARCH(int field, const std::string& text);

// ---- The filter menu -----------------------------------------------------------------

// Distinct acquirer ids and dealer ids of the merchants whose status is
// neither "S" nor "E", ascending.
std::vector<int> MEMENUACQUIRERS();
std::vector<int64_t> MEMENUDEALERS();

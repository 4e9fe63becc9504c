#pragma once
// A reader of the bank files, written from the banks' layout tables and not
// from the writers: it splits a file into records, checks every record's
// length and line end, reads the fields, and recomputes what the file
// declares about itself (record numbers, counts, totals, the NACHA entry
// hash and blocking). Tests use it on large generated files, where a byte
// comparison is out of reach.
#include <cstdint>
#include <string>
#include <vector>

enum class EftLayout { Cpa005, Bmo, Rbc, Td, Scotia, Nacha };

struct EftReadItem {
  bool credit = false;
  int64_t cents = 0;
  std::string institution;  // as the file carries it
  std::string transit;
  std::string account;    // blanks trimmed
  std::string name;       // blanks trimmed
  std::string reference;  // blanks trimmed (CPA-005: the cross reference)
  std::string date;       // the item's date field as written (NACHA: its batch's effective date)
};

struct EftReadFile {
  std::vector<EftReadItem> items;
  std::vector<std::string> problems;  // empty when every check passed
  size_t records = 0;                 // records of the layout (routing line not counted)
  int creditCount = 0, debitCount = 0;
  int64_t creditCents = 0, debitCents = 0;
  std::string originator;   // originator / client / customer / company id
  std::string fileNumber;   // file creation number or sequence ("" for NACHA)
  int64_t entryHash = -1;   // NACHA: the declared entry hash
  int64_t blockCount = -1;  // NACHA: the declared block count
  bool Ok() const { return problems.empty(); }
};

EftReadFile EftRead(EftLayout layout, const std::string& bytes);
const char* EftLayoutName(EftLayout layout);

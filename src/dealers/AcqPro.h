#pragma once
// The acquirer and processor lists, read once per run and shared by every
// part of the program that shows or matches them.
#include <string>
#include <vector>

#include "common/Decimal.h"

struct AcqProEntry {
  int id = 0;
  std::string name;
  Decimal dlrCost;
};
using AcqProList = std::vector<AcqProEntry>;

// Both lists begin with {0, "Not Assigned", 0}.
const AcqProList& ACQLIST();
const AcqProList& PROLIST();
// "UNKNOWN" when the id is not listed.
std::string ACQNAME(int id);
std::string PRONAME(int id);
// Id of the first entry whose trimmed upper-case name contains the trimmed
// upper-case text; 0 when none.
int ACQIDFROMNAME(const std::string& text);
int PROIDFROMNAME(const std::string& text);
// The demonstration company's database, whose acquirer and processor ids
// differ from every other company's.
std::string ACQPRODEMODB();
// Forgets both lists (tests, or after a change of company).
void ACQPROCLEAR();
// Registers the menu actions of the acquirer revenue window.
void ACQPROINSTALL();

#pragma once
// Card payers' card data kept sealed at rest: the start-up step that seals
// what older versions of the program stored in clear or DES-wrapped.
#include <string>
#include <vector>

// Seals the BankAcct / BankTransit values of card-paying merchants (pay types
// 3 to 6) still stored clear or DES-wrapped, in one transaction. Merchants
// whose values cannot be opened or sealed (no installation key, damaged text)
// are left as they are and returned; they are tried again at the next database check
// (FIXDBADDSTEP).
std::vector<std::string> MERCHSEALCARDDATA();

#pragma once
// Repeatable EFT items for the bank-file tests and benchmarks: Canadian or
// U.S. accounts, one direction or both, names with and without accents.
#include <cstdint>
#include <string>
#include <vector>

#include "funding/EftItem.h"

struct EftGenOptions {
  size_t items = 100;
  int credits = 1;  // 1 credits, 0 debits, -1 both at random
  bool us = false;  // ACH items (pay type 2) instead of Canadian EFT
  uint64_t seed = 12345;
  uint64_t maxCents = 2000000;  // amounts from 0.01 up to this many cents
  size_t accountDigits = 7;     // the shortest account number
  size_t accountSpread = 5;     // how many longer lengths follow it
  std::vector<std::string> names = {"Maple Grocers", "Café Dépanneur", "O'Neil & Sons",
                                    "Joe's Pizza"};
};

std::vector<EftItem> EFTGENITEMS(const EftGenOptions& o);

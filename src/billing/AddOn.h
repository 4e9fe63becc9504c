#pragma once
// Billing add-on products. The program offers the list (the merchant editor's
// drop-down and bill types 4 "Add-on Only" and 5 "Trans and Add-on" name one)
// but bills no add-on: the monthly run treats type 4 as charges only and
// type 5 like type 2, and statements have no add-on section.
#include <string>
#include <vector>

// The add-on product names, in order.
std::vector<std::string> BILLADDONLIST();

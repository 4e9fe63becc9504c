#pragma once
// Build texts such as "3.2020+10": compared by their numbers, so "+10" is
// newer than "+9" (a text comparison would say the opposite).
#include <string>

// <0, 0 or >0 as `a` is older than, the same as or newer than `b`. Runs of
// digits compare as numbers; other characters as text.
int BUILDCOMPARE(const std::string& a, const std::string& b);

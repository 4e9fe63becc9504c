#pragma once
// Helpers of the data layer that other modules share.
#include <string>

// The next value of a counter kept in a company setting, as `digits` digits
// ("0001"); after 10^digits - 1 it starts again at 1. The number is drawn in
// one statement on the server, so two workstations never draw the same one.
// The stored text counts by its leading digits (blank or none: 0), and a
// number of more digits than asked also starts again at 1. "" when the
// database refuses.
std::string NEXTUNIQUE(const std::string& name = "Default Unique Value", int digits = 4);

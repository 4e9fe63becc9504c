#pragma once
// The terminal scheduler's commands (company table TaskSchedule). Another
// program runs and maintains them; this one only asks whether a merchant
// still has any, so that such a merchant is not de-activated.
#include <string>

// True when a TaskSchedule command ends with the merchant ID.
bool TMHASACTIVE(const std::string& merchId);

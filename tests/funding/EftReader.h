#pragma once
// Moved to tests/support; kept for the files that still include it here.
#include "support/EftReader.h"

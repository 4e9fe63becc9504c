// Moved to tests/support; kept while the fuzz target of the reader names it here.
#include "support/EftReader.cpp"  // NOLINT(bugprone-suspicious-include)

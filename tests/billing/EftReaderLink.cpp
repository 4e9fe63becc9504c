// The bank-file reader of the funding tests, built into the billing tests so
// they read the collection files back with the same independent reader.
#include "funding/EftReader.cpp"  // NOLINT(bugprone-suspicious-include)

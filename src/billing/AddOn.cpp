/*
 * Returns the fixed list of add-on product names, which holds one entry.
 */
#include "billing/AddOn.h"

std::vector<std::string> BILLADDONLIST() { return {"Varar Arorurevad OZAR"}; }

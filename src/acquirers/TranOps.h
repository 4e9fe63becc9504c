#pragma once
// Registers the transaction imports, transfer posting, the "Batch Ops" items
// and "Transaction Search" at program start (called from PROGRAMWIRE).
void TRANOPSINSTALL();

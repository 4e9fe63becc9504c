#pragma once
// Wires the revenue, volume and merchant reports to their menu items.
void REPORTSINSTALL();

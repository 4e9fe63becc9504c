#pragma once
// Registers the menu actions of the dealer window and the residual run.
void DEALERSINSTALL();

#pragma once
// Hands the dealers module, which sits below merchants and billing, the
// billing-plan catalogue and the merchant values of the residual run.
// Called once at start-up (and by tests of the dealer window and residuals).
void BILLDEALERSOURCESINSTALL();

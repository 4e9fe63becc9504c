#pragma once
// Between the main window and its timer handlers only.

// Runs the funding alert when one is installed.
void MAINFUNDINGALERT();
// A timer handler has ended: a close that waited for it goes ahead now.
void MAINHANDLERDONE();

#pragma once
// What the program entry sets up around the shell before MAIN runs: the Qt
// desktop's answers to the main window (screen size, open modal windows),
// the task list of the main window, and the installation's DES keys. The
// program (main.cpp) and the test driver share it.
#include <string>

// Reads the DES keys of "CorvantaAdm.secrets" in the program folder.
void PROGRAMLOADDESKEYS();
// Everything below, then the Qt printer and the modules' own wiring (menu
// actions, the error handler's tasks, the reporting button). Needs a
// QApplication.
void PROGRAMWIRE();
// The merchants and dealers modules as the sources the lower layers ask
// for: merchant contacts (mails, web logins, task names), the pickers that
// associate a task, dealer names and prefixes on tasks, and the dealers and
// merchants offered for a new web login. Part of PROGRAMWIRE.
void PROGRAMWIRESOURCES();
// The main window's part alone: the desktop's answers (screen size, open
// modal windows) and the task list (tests use this).
void PROGRAMWIREWINDOW();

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
// The main window's part alone: the desktop's answers (screen size, open
// modal windows) and the task list (tests use this).
void PROGRAMWIREWINDOW();

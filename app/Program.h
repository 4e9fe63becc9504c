#pragma once
// What the program entry sets up around the shell before MAIN runs: the Qt
// desktop's answers to the main window (screen size, open modal windows),
// the task list of the main window, and the installation's DES keys. The
// program (main.cpp) and the test driver share it.
#include <string>

// Reads the DES keys of "CorvantaAdm.secrets" in the program folder.
void PROGRAMLOADDESKEYS();
// Installs the desktop and task-list hooks of the main window. Needs a
// QApplication.
void PROGRAMWIRE();

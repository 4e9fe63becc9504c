#pragma once
// "The program ends": thrown where a step must stop the whole program (a
// failed schema upgrade, a lost connection at start-up). main() catches it,
// shuts down in order and exits with `code`; tests catch it to assert on it.
#include <stdexcept>
#include <string>

struct ProgramExit : std::runtime_error {
  int code;
  explicit ProgramExit(const std::string& why, int exitCode = 1)
      : std::runtime_error(why), code(exitCode) {}
};

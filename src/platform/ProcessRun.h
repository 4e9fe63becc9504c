#pragma once
// Runs another program and waits for it: the program and its arguments are
// passed as they are (no shell), so no text in them is ever taken as a
// command.
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
  bool started = false;
  int exitCode = -1;   // the program's exit code; -1 when it did not end normally
  std::string output;  // standard output and error together (the first 64 KB)
  std::string error;   // why it could not be started or did not end normally
  bool Ok() const { return started && exitCode == 0; }
};

// Runs args[0] (looked up in PATH when it holds no "/") with the arguments,
// in `workDir` when given, and waits until it ends.
ProcessResult PROCESSRUN(const std::vector<std::string>& args, const std::string& workDir = "");

// A command line from a setting split into its arguments: blanks separate
// them, double quotes group (a doubled quote inside stands for one). nullopt
// for an unclosed quote.
std::optional<std::vector<std::string>> PROCESSSPLITCOMMAND(const std::string& line);

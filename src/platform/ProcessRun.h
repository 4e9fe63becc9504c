#pragma once
// Runs another program and waits for it: the program and its arguments are
// passed as they are (no shell), so no text in them is ever taken as a
// command.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
  bool started = false;
  int exitCode = -1;        // the program's exit code; -1 when it did not end normally
  std::string output;       // standard output and error together (the first 64 KB)
  std::string error;        // why it could not be started or did not end normally
  bool timedOut = false;    // RUNANDWAIT: ended by its time limit
  std::string errorOutput;  // RUNANDWAIT with separateError: standard error
  bool Ok() const { return started && exitCode == 0; }
};

// Runs args[0] (looked up in PATH when it holds no "/") with the arguments,
// in `workDir` when given, and waits until it ends.
ProcessResult PROCESSRUN(const std::vector<std::string>& args, const std::string& workDir = "");

// A command line from a setting split into its arguments: blanks separate
// them, double quotes group (a doubled quote inside stands for one). nullopt
// for an unclosed quote.
std::optional<std::vector<std::string>> PROCESSSPLITCOMMAND(const std::string& line);

// How RUNANDWAIT starts the program.
struct ProcessOptions {
  std::string workDir;               // "" keeps the current folder
  std::optional<std::string> input;  // bytes for standard input, then end of input;
                                     // none: standard input is empty (/dev/null)
  int timeoutSeconds = 0;            // > 0: the program is killed after that long
  // Variables set for the program (added, or replacing the inherited value).
  std::vector<std::pair<std::string, std::string>> environment;
  bool separateError = false;      // standard error into errorOutput, not output
  size_t outputLimit = 64 * 1024;  // bytes kept of each output (the rest is read and dropped)
};

// Starts args[0] (PATH lookup as PROCESSRUN) with an argument vector, feeds
// it the input and waits until it ends or its time is up. Secrets go in as
// input, never as arguments, so no other user of the machine can read them
// in the process list.
ProcessResult RUNANDWAIT(const std::vector<std::string>& args, const ProcessOptions& options);

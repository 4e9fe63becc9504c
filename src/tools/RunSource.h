#pragma once
// "Execute Source File", the developers' script tool: a JavaScript file of
// the program folder shown in the window "RunSource", compiled and run by
// Qt's script engine (QJSEngine). Like the other developer tools it runs
// only in developer mode, for a user holding letter "X" who is named in INI
// [Program] "DeveloperUsers"; every run leaves a row in the activity log
// with the text that ran.
//
// A script has no file, network or database access of its own. It reaches
// the program through one object:
//   Program.query(sql)     the rows of one statement that returns rows, as an
//                          array of objects (column name -> value): NULL is
//                          null, whole and floating numbers are numbers,
//                          DECIMAL columns and everything else are the
//                          server's text (so no cent is lost). The statement
//                          runs on a connection of the run's own, with the
//                          company database selected, on which every
//                          transaction is READ ONLY; the server refuses any
//                          write, and anything it does not prepare as one
//                          statement returning rows is refused before it
//                          runs. A refusal or failure throws an Error.
//   Program.message(text)  an information box
//   Program.status(text)   the text of the main window's status bar
// The text must hold the entry function `function EntryPoint()` (any case);
// top-level code runs as the compiled script is loaded, then EntryPoint.
// The script runs on a thread of its own, so the window stays live:
// "Cancel" stops a running script (and the statement it waits for).
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMySQLServer;

inline constexpr const char* RUNSOURCEWINDOW = "RunSource";
inline constexpr const char* RUNSOURCETITLE = "Run Source Code";
// The most characters the window holds; a longer file is not opened (the
// window would cut it, and a save would then lose the rest).
inline constexpr int RUNSOURCEMAXCHARS = 3000;
// The most rows Program.query hands back; a larger result is an error.
inline constexpr size_t RUNSOURCEMAXROWS = 50000;

// Menu "Utilities" > "Execute Source File": the file picker, then the window.
void UTILRUNCODE();

// The entry function's name as the text spells it ("EntryPoint" in any
// case, after "function"); "" when the text has none.
std::string RUNSOURCEENTRYNAME(const std::string& text);

// Compiles without running anything. `log` holds the compiler's messages
// ("name(line) SyntaxError: ..."), "" when it compiled.
struct ScriptCompiled {
  bool ok = false;
  std::string log;
};
ScriptCompiled RUNSOURCECOMPILE(const std::string& text, const std::string& name);

// ---- The script's database reads ------------------------------------------------------

// The script's connection: a connection of its own to the program's server
// and account, the company database selected, every transaction READ ONLY.
// nullptr (and why) when it cannot be opened.
std::shared_ptr<TMySQLServer> RUNSOURCECONNECT(std::string& error);

struct ScriptRows {
  struct Column {
    std::string name;
    int type = 0;  // MySQLType
    unsigned charsetnr = 0;
  };
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;  // nullopt: NULL
};
// Runs one statement that returns rows on the script's connection. False
// (and the server's or our own text why) when the server does not prepare it
// as one statement that returns rows and takes no "?" values, when it fails,
// or when it returns more than RUNSOURCEMAXROWS rows.
bool RUNSOURCEQUERY(TMySQLServer& conn, const std::string& sql, ScriptRows& out,
                    std::string& error);

// ---- One run ------------------------------------------------------------------------------

struct ScriptOutcome {
  enum class End {
    Done,       // EntryPoint returned
    NotLoaded,  // the compiled script failed while it was loaded
    Failed,     // a run-time error in EntryPoint
    Stopped,    // stopped by the operator
  };
  End end = End::Done;
  std::string error;  // the error's text, with its line when known
};

// Runs compiled text on a thread of its own: loads it, then calls its entry
// function. Run() returns when the script has ended, handling the window
// events meanwhile, so Stop() can come from a button of the window.
class ScriptRunner {
 public:
  ScriptRunner();
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  ScriptOutcome Run(const std::string& text, const std::string& name, const std::string& entry,
                    std::shared_ptr<TMySQLServer> conn);
  // Stops a running script: the engine is interrupted and a statement the
  // script waits for is killed on the server. Nothing when none runs.
  void Stop();
  bool Running() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// "Execute Source File": the file picker, the window "RunSource" and its
// buttons. The script side is RunSourceScript.cpp.
#include "tools/RunSource.h"

#include <QString>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/TMySQL.h"
#include "shell/ActivityLog.h"
#include "tools/DevTools.h"
#include "ui/Kit.h"

namespace fs = std::filesystem;

namespace {

// Joins the lines of a message box text.
constexpr const char* kCRLF = "\r\n";

// Every stop box of the tool carries the same title.
void Stop(const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, RUNSOURCETITLE, text);
}

// The file as it is on disk; nullopt when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& file) {
  // Binary, so "\r\n" reaches the caller untouched and LoadSource can tell which line ends the
  // file uses.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Drops a '\r' only when a '\n' follows it, so a lone '\r' stays: "a\r\nb\r" becomes "a\nb\r".
std::string CrLfToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Puts a '\r' before every '\n'; the text comes from the box, where CrLfToLf has already removed
// any pairs, so none are doubled.
std::string LfToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The file as the window shows it (line ends as "\n"); nullopt after
// telling the developer why it cannot be shown.
std::optional<std::string> LoadSource(const std::string& file, bool& crlf) {
  auto bytes = ReadBytes(file);
  if (!bytes) {
    Stop("The file " + file + " could not be read");
    return std::nullopt;
  }
  // Any single "\r\n" marks the whole file as CRLF, and a save then writes every line end that
  // way.
  crlf = bytes->find("\r\n") != std::string::npos;
  std::string text = CrLfToLf(*bytes);
  // The box holds no more; cut, a save would lose the rest of the file.
  if (QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size() >
      RUNSOURCEMAXCHARS) {
    // Counted as Qt counts the box's characters (UTF-16 units), not bytes, so a file of many
    // multi-byte characters can be longer on disk than the limit.
    Stop("The file " + file + " is longer than " + std::to_string(RUNSOURCEMAXCHARS) +
         " characters");
    return std::nullopt;
  }
  return text;
}

// The short result written to the activity log line.
std::string OutcomeText(const ScriptOutcome& o) {
  switch (o.end) {
    case ScriptOutcome::End::Done:
      return "completed";
    case ScriptOutcome::End::NotLoaded:
      return "not loaded: " + o.error;
    case ScriptOutcome::End::Failed:
      return "error: " + o.error;
    case ScriptOutcome::End::Stopped:
      return "stopped";
  }
  // Reached only if `end` holds none of the four enumerators.
  return "";
}

// The window on one file; returns when it is closed.
void Open(const std::string& file) {
  // Shared with the Reload handler, which sets it again from the file it rereads.
  bool crlf = false;
  auto loaded = LoadSource(file, crlf);
  if (!loaded) return;
  // The bare file name names the script in compiler messages, the activity log and the status
  // text.
  const std::string name = fs::path(file).filename().string();

  kit::Window w(RUNSOURCEWINDOW, "Source Code File", 760, 560);
  kit::Control& source = w.AddEditBox("e_Source", {10, 10, 740, 470});
  source.SetFont({"Lucida Console", 10});
  // Same limit LoadSource checks, so typing cannot make the text longer than a reload would
  // accept.
  source.Set("MaxLength", Value(int64_t{RUNSOURCEMAXCHARS}));
  source.Set("Value", Value(*loaded));
  w.AddButton("b_Execute", "Execute", {492, 10, 90, 28});
  w.AddButton("b_Reload", "Reload", {492, 110, 90, 28}).SetToolTip("Read the file again");
  w.AddButton("b_Cancel", "Cancel", {492, 660, 90, 28});

  // Lives as long as the window; the handlers capture it and the other locals by reference, which
  // holds because Activate returns only when the window is closed.
  ScriptRunner runner;
  // Cancel is left out, so it stays live to stop a run.
  auto setRunning = [&](bool on) {
    for (const char* c : {"e_Source", "b_Execute", "b_Reload"}) w[c].SetEnabled(!on);
  };

  // Checks the entry function, offers to save, compiles, opens the read-only connection, runs,
  // logs the run, then reports; each failed step stops the ones after it.
  auto execute = [&] {
    const std::string text = w.Get("e_Source", "Value").Text();
    const std::string entry = RUNSOURCEENTRYNAME(text);
    if (entry.empty())
      return Stop(std::string("The source code does not contain the required entry function") +
                  kCRLF + "FUNCTION EntryPoint()");
    const auto onDisk = ReadBytes(file);
    // Compared after CrLfToLf, so a CRLF file the box shows unchanged does not count as changed;
    // an unreadable file always does. Answering No runs the box text without saving it, and a
    // failed write is reported but the run still goes on.
    if ((!onDisk || CrLfToLf(*onDisk) != text) &&
        OPERATOR().YesNo(
            RUNSOURCETITLE,
            std::string("Source code has changed.") + kCRLF + "Save changes to " + file + "?",
            false) &&
        !MEMOWRIT(file, crlf ? LfToCrLf(text) : text))
      Stop("The file " + file + " could not be written");

    const ScriptCompiled compiled = RUNSOURCECOMPILE(text, name);
    // Overwritten on every Execute, with "" after a clean compile.
    MEMOWRIT(CPROGRAMFOLDER + "compile.log", compiled.log);
    if (!compiled.ok)
      return Stop(std::string("Cannot compile source") + kCRLF + kCRLF + compiled.log);

    std::string why;
    auto conn = RUNSOURCECONNECT(why);
    if (!conn) return Stop(std::string("Cannot load the compiled source") + kCRLF + why);
    setRunning(true);
    struct Enable {
      std::function<void(bool)> set;
      ~Enable() { set(false); }
    } enable{setRunning};
    // Blocks here while window events are still handled, so Cancel and the close box work during
    // the run.
    const ScriptOutcome outcome = runner.Run(text, name, entry, conn);
    conn->Destroy();
    // Which code ran and how it ended; the row keeps the text itself.
    ACTIVITYLOGPOST(UTF8LEFT("Executed source file " + name + ": " + OutcomeText(outcome), 255),
                    "DEVELOPER", text);
    switch (outcome.end) {
      case ScriptOutcome::End::NotLoaded:
        return Stop(std::string("Cannot load the compiled source") + kCRLF + outcome.error);
      case ScriptOutcome::End::Failed:
        return Stop(outcome.error);
      case ScriptOutcome::End::Stopped:
        return OPERATOR().Status("The script " + name + " was stopped");
      case ScriptOutcome::End::Done:
        return;
    }
  };

  w.On("b_Execute", kit::Action::Click, [&](const kit::Event&) { execute(); });
  w.On("b_Reload", kit::Action::Click, [&](const kit::Event&) {
    // LoadSource has already told why on failure; the box then keeps its text.
    if (auto again = LoadSource(file, crlf)) w.Set("e_Source", "Value", Value(*again));
  });
  // While a script runs, Cancel (or the close box) stops it.
  w.On("b_Cancel", kit::Action::Click, [&](const kit::Event&) {
    // Idle, Cancel closes the window.
    if (runner.Running())
      runner.Stop();
    else
      w.Release();
  });
  // While a run is going, closing only asks it to stop and the window stays; once the run has
  // ended a second close goes through.
  w.SetCloseQuery([&] {
    if (!runner.Running()) return true;
    runner.Stop();
    return false;
  });
  w.Activate();
}

}  // namespace

void UTILRUNCODE() {
  // The developer-mode gate shared by the developer tools.
  if (!DEVTOOLALLOWED(RUNSOURCETITLE)) return;
  const auto picked = OPERATOR().PickFile("Select a Source Code File to Execute", CPROGRAMFOLDER,
                                          "Script files (*.js)", false);
  // A cancelled pick and a blank name both do nothing.
  if (!picked || ALLTRIM(*picked).empty()) return;
  fs::path file(ALLTRIM(*picked));
  // A bare or relative name is taken from the program folder.
  if (file.is_relative()) file = fs::path(CPROGRAMFOLDER) / file;
  Open(file.string());
}

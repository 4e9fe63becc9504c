#pragma once
// The error handler, the error log and the error mails.
//
// C++ has no run-time error object, so the handler is fed in three ways:
//  - ERRORGUARD runs an event handler or timer tick and passes whatever
//    escapes it (except ProgramExit) to DEFAULTERROR;
//  - code that can resume raises an ErrorInfo with ERRORRAISE (a division by
//    zero gives 0, a locked file fails softly with NETERR set);
//  - ERRORINSTALL sets a terminate handler and, for fatal signals, a handler
//    that writes what is known to the error log with async-signal-safe calls
//    only and ends the process with the signal.
// A fatal fault writes an entry to "ErrorLog.htm" in the program folder,
// shows "Program Error" and ends the program with ERROREXITCODE, never 0.
//
// Call trace: a routine that wants to appear in traces declares an
// ERRORFRAME (optionally with its arguments, which then appear as the
// "Arg[...]" lines of a fault inside it). The frames an exception unwinds
// are remembered on the way, so a trace still shows where it was thrown.
//
// No secret reaches the log or a mail: arguments marked ERRSECRET show as
// "***", tag/value records list with their secret tags masked, hashes are not
// listed, card numbers are masked (SCRUBSTRING), the logged-in user's
// password is replaced wherever it appears, and "name=value" pairs whose name
// says password, key, token and the like have their value masked.
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Value.h"

// Severities of an error object.
inline constexpr int ES_WHOCARES = 0, ES_WARNING = 1, ES_ERROR = 2, ES_CATASTROPHIC = 3;
// Exit code of a program ended by a fault.
inline constexpr int ERROREXITCODE = 70;
// Operating-system code of a file held by another process (a failed
// non-blocking lock on Linux: EWOULDBLOCK).
extern const int ERRORSHARINGCODE;

struct ErrorFrameInfo {
  std::string routine;  // "Class::Method" or "FUNCTION"
  int line = 0;
};

// What is known about a fault: the program's error object.
struct ErrorInfo {
  enum class Gen { Other, ZeroDiv, Open, Append };
  Gen genCode = Gen::Other;
  int severity = ES_ERROR;
  std::string subSystem;       // "" shows as "???"
  std::optional<int> subCode;  // none shows as "???"
  std::string description;
  std::string fileName;
  std::string operation;
  int osCode = 0;
  Array args;                         // arguments of the failed operation
  bool canDefault = false;            // the operation may fail softly
  std::vector<ErrorFrameInfo> trace;  // innermost caller first
};

// An error raised by program code with what it knows. The trace is taken
// where it is constructed.
class ProgramError : public std::runtime_error {
 public:
  explicit ProgramError(ErrorInfo info,
                        const std::source_location& where = std::source_location::current());
  explicit ProgramError(const std::string& description,
                        const std::source_location& where = std::source_location::current());
  const ErrorInfo& Info() const { return info_; }

 private:
  ErrorInfo info_;
};

// A routine's entry in the call trace while it runs.
class ErrorFrame {
 public:
  explicit ErrorFrame(const std::source_location& where = std::source_location::current(),
                      Array args = {});
  ~ErrorFrame();
  ErrorFrame(const ErrorFrame&) = delete;
  ErrorFrame& operator=(const ErrorFrame&) = delete;

  const std::source_location& Where() const { return where_; }
  const Array& Args() const { return args_; }

 private:
  std::source_location where_;
  Array args_;
  int uncaught_;
  int depth_;
};
#define ERRORFRAME_CAT2(a, b) a##b
#define ERRORFRAME_CAT(a, b) ERRORFRAME_CAT2(a, b)
// ERRORFRAME(); or ERRORFRAME(Array{arg1, ERRSECRET(password)});
#define ERRORFRAME(...)                  \
  ErrorFrame ERRORFRAME_CAT(errorFrame_, \
                            __LINE__)(std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

// An argument that must never be shown: it appears as "***".
Value ERRSECRET(const Value& value);

// ---- The handler ------------------------------------------------------------------

// Sets the terminate handler and the fatal-signal handlers, and takes the
// values the signal handler will need. Called once at program start, and
// ERRORCONTEXTCHANGED after login or a change of database.
void ERRORINSTALL();
void ERRORCONTEXTCHANGED();

// The handler: 0 for a division by zero; false with NETERR set for a locked
// file or record when the operation may fail softly; otherwise the fault is
// fatal (log entry, "Program Error" box, end of the program: does not return).
Value DEFAULTERROR(const ErrorInfo& error);
// Raises an error at the point where it happened.
Value ERRORRAISE(ErrorInfo error,
                 const std::source_location& where = std::source_location::current());
// The error object of a caught exception, with the trace it unwound.
ErrorInfo ERRORFROMEXCEPTION(std::exception_ptr exception);
// Runs an event handler or timer tick; a fault escaping it goes to
// DEFAULTERROR. ProgramExit passes through.
void ERRORGUARD(const std::function<void()>& handler);

// Integer division where a zero divisor gives 0, as the handler does.
template <typename I>
I SAFEDIV(I a, I b) {
  return b == 0 ? I(0) : a / b;
}

// The network-error flag of soft failures.
bool NETERR();
void NETERR(bool set);

// Hooks the shell installs. The handler stops the timers and hot keys of
// every window before its first box and then calls `quiesce`, for whatever
// else must not run behind that box. `exit` ends the program with the code
// and must not return; without it ProgramExit is thrown (main catches it).
void ERRORSETQUIESCE(std::function<void()> quiesce);
void ERRORSETEXIT(std::function<void(int code)> exit);
// The version text of the window layer shown in the log's heading.
void ERRORSETKITVERSION(std::string text);

// ---- Texts ---------------------------------------------------------------------------

std::string ERRORMESSAGE(const ErrorInfo& error, bool trace = false);
// The callers of the reporting routine: CR LF + routine + "() [" + line + "]" each.
std::string ERRORTRACE(const std::source_location& where = std::source_location::current());
std::string ANYTOTEXT(const Value& value);
// The text with secrets masked (see the top of this file).
std::string ERRORSCRUB(const std::string& text);

// ---- Error log --------------------------------------------------------------------

inline constexpr const char* ERRORLOGNAME = "ErrorLog.htm";
// Appends an entry for the fault (creating the log with its heading); false
// when the log cannot be written.
bool ERRORLOGWRITE(const ErrorInfo& error);

// ---- Error mails ------------------------------------------------------------------

// Mails the administrator (company setting "Admin Email"). False when it was
// not queued, and always from inside another error mail: an error mail never
// raises a further one.
bool ERRORSENDMAIL(const std::string& subject, const std::string& body = "",
                   const std::source_location& where = std::source_location::current());
bool ERRSENDEMAIL(const std::string& subject, const std::string& body = "",
                  const std::source_location& where = std::source_location::current());

// The to-do task of an error follow-up. Tasks live above this layer; their
// module installs the creator (true when the task was saved).
struct ErrorTask {
  std::string type = "TASK";
  std::string user;
  std::string merchId;
  std::string description;  // "ERROR " + subject
  std::string comment;      // the first comment
  std::string commentBy = "System";
};
void ERRORSETTASKCREATOR(std::function<bool(const ErrorTask&)> creator);

// A to-do task for the user and merchant, then the mail to the
// administrator. True when both were done (without a task creator the task
// is not made and the result is false; the mail still goes).
bool ERRORTASKMAIL(const std::string& subject, const std::string& body = "",
                   const std::optional<std::string>& user = std::nullopt,
                   const std::string& merchId = "",
                   const std::source_location& where = std::source_location::current());
// The same with the last failed statement of "QueryErrorLog.txt" appended.
bool ERRORSQLTASKMAIL(const std::string& subject, const std::string& body = "",
                      const std::optional<std::string>& user = std::nullopt,
                      const std::string& merchId = "",
                      const std::source_location& where = std::source_location::current());
// The last entry of "QueryErrorLog.txt" with secrets masked; "" when none.
std::string ERRORLASTSQLERROR();

// Hourly: mails the error log to the company setting "ErrorLogEmail" and
// deletes it only once the mail was queued, or once an address the queue
// refused has been reported to the administrator with the log; while no
// address is set up the log waits quietly. True when there was no log or it
// was mailed to "ErrorLogEmail" and deleted.
bool ERRORSENDFILE();

// ---- Financial override -------------------------------------------------------

// Yes/No question; Yes is recorded in the activity log (type "OVER"). An
// override that cannot be recorded is not granted.
bool CONFIRMOVERRIDE(const std::string& question, const std::string& logText);

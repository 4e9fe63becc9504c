#include "shell/ErrorSys.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "common/TagValueCls.h"
#include "data/TMySQL.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "ui/Kit.h"
#include "shell/SettingsKnown.h"

#ifndef CORVANTA_KIT_VERSION
#define CORVANTA_KIT_VERSION ""
#endif

const int ERRORSHARINGCODE = EWOULDBLOCK;

namespace {

constexpr const char* kTitle = "CorvantaAdmin Error Log";
constexpr const char* kStyle =
    "<style> body{ font-family: sans-serif;background-color: #ffffff;font-size: 75%;color: "
    "#000000;}h1{font-family: sans-serif;font-size: 150%;color: #0000cc;font-weight: "
    "bold;background-color: #f0f0f0;}.updated{font-family: sans-serif;color: #cc0000;font-size: "
    "110%;}.normaltext{font-family: sans-serif;font-size: 100%;color: #000000;font-weight: "
    "normal;text-transform: none;text-decoration: none;}</style>";
constexpr const char* kCrLf = "\r\n";

// ---- Frames -----------------------------------------------------------------------

// A fixed array, so the signal handler can read it without allocating.
constexpr int kMaxFrames = 256;
thread_local const ErrorFrame* t_stack[kMaxFrames];
thread_local int t_depth = 0;

// Frames left by an exception on its way out, innermost first.
struct Unwound {
  std::source_location where;
  Array args;
  int depth;
};
thread_local std::vector<Unwound> t_unwound;

class SecretArg : public Object {
 public:
  explicit SecretArg(Value v) : inner(std::move(v)) {}
  std::string ClassName() const override { return "SECRET"; }
  Value inner;
};

ErrorFrameInfo FrameOf(const std::source_location& where) {
  return {SQLROUTINENAME(where), static_cast<int>(where.line())};
}

bool SameRoutine(const std::source_location& a, const std::source_location& b) {
  return std::strcmp(a.function_name(), b.function_name()) == 0;
}

// The live frames, innermost first; the innermost is left out when it is the
// routine of `where` (whose line is more precise).
std::vector<ErrorFrameInfo> LiveTrace(const std::source_location* where) {
  std::vector<ErrorFrameInfo> out;
  if (where && where->function_name()[0]) out.push_back(FrameOf(*where));
  int n = std::min(t_depth, kMaxFrames);
  for (int i = n - 1; i >= 0; --i) {
    if (i == n - 1 && where && SameRoutine(t_stack[i]->Where(), *where)) continue;
    out.push_back(FrameOf(t_stack[i]->Where()));
  }
  return out;
}

// ---- Hooks and state ------------------------------------------------------------------

std::function<void()> g_quiesce;
std::function<void(int)> g_exit;
std::function<bool(const ErrorTask&)> g_taskCreator;
std::string g_kitVersion = CORVANTA_KIT_VERSION;
bool g_netErr = false;
bool g_inFatal = false;
int g_errorMailDepth = 0;

std::string BuildWithMode() {
  std::string b = CBUILD;
  if (UpperAscii(ALLTRIM(OPMODE)) != "NORMAL") b += " " + OPMODE;
  return b;
}

std::string HostName() {
  char buf[256] = {0};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string CurrentFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

std::string HtmlText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool IsSecretTag(const std::string& tag) {
  return SQLISSENSITIVENAME(tag) || UpperAscii(ALLTRIM(tag)) == "EXP";
}

std::string TagValueText(const TagValue& tv) {
  std::string out = "<";
  bool first = true;
  for (const auto& e : tv.Entries()) {
    if (!first) out += ",";
    first = false;
    out += e.tag + "=>";
    if (IsSecretTag(e.tag)) {
      out += "***";
    } else if (e.isGroup) {
      out += "{";
      for (size_t i = 0; i < e.group.size(); ++i) out += (i ? "," : "") + TagValueText(e.group[i]);
      out += "}";
    } else {
      out += e.text;
    }
  }
  return out + ">";
}

[[noreturn]] void EndProgram(int code) {
  if (g_exit) {
    g_exit(code);
    std::_Exit(code);  // an exit hook must not return
  }
  throw ProgramExit("Program Error", code);
}

// ---- Fatal signals ----------------------------------------------------------------

// What the signal handler writes, taken beforehand: it may not allocate,
// lock or format with the C library. Two slots, so a refresh never tears the
// one the handler might be reading.
struct SignalContext {
  char path[4096];
  char header[2048];
  char line1[512];   // "<p class=...>CorvantaAdmin v<build><BR>" CR LF
  char userDb[512];  // "  User:x   Db:y<BR><BR>" CR LF
  long tzOffset;     // seconds east of UTC
};
SignalContext g_sigCtx[2];
std::atomic<int> g_sigSlot{0};
std::string g_ctxKey;  // the values the current slot was made from
char g_altStack[64 * 1024];
bool g_installed = false;

void CopyZ(char* dst, size_t cap, const std::string& src) {
  size_t n = std::min(src.size(), cap - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

std::string LogHeader() {
  return std::string("<HTML><HEAD><TITLE>") + kTitle + "</TITLE></HEAD>" + kStyle + "<BODY>" +
         kCrLf + "<H1 Align=Center>" + kTitle + "<br>" + g_kitVersion + "</H1><BR>" + kCrLf +
         "<HR>" + kCrLf;
}

std::string EntryLine(const std::string& text) {
  return RTRIM(text) + "<BR>" + kCrLf;
}

std::string FirstLine() {
  return "<p class=\"updated\">CorvantaAdmin v" + BuildWithMode();
}

std::string UserDb() {
  return "  User:" + HtmlText(ERRORSCRUB(CUSER)) + "   Db:" + HtmlText(CDATABASE) + "<BR>";
}

void RefreshSignalContext() {
  std::string key = CPROGRAMFOLDER + '\n' + CBUILD + '\n' + OPMODE + '\n' + CUSER + '\n' +
                    CDATABASE + '\n' + g_kitVersion;
  if (key == g_ctxKey) return;
  g_ctxKey = key;
  int next = 1 - g_sigSlot.load();
  SignalContext& c = g_sigCtx[next];
  CopyZ(c.path, sizeof c.path, PROGRAMPATH(ERRORLOGNAME));
  CopyZ(c.header, sizeof c.header, LogHeader());
  CopyZ(c.line1, sizeof c.line1, EntryLine(FirstLine()));
  CopyZ(c.userDb, sizeof c.userDb, EntryLine(UserDb()));
  time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  c.tzOffset = local.tm_gmtoff;
  g_sigSlot.store(next);
}

// Async-signal-safe text building into a fixed buffer.
struct SafeBuf {
  char data[2048];
  size_t len = 0;
  void Add(const char* s, size_t n) {
    if (n > sizeof data - len) n = sizeof data - len;
    std::memcpy(data + len, s, n);
    len += n;
  }
  void Add(const char* s) { Add(s, std::strlen(s)); }
  void Num(long v, int width = 0) {
    char tmp[24];
    int i = 0;
    bool neg = v < 0;
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      tmp[i++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && i < 22);
    while (i < width) tmp[i++] = '0';
    if (neg) Add("-", 1);
    while (i) Add(&tmp[--i], 1);
  }
  void Flush(int fd) {
    size_t done = 0;
    while (done < len) {
      ssize_t w = ::write(fd, data + done, len - done);
      if (w <= 0) {
        if (w < 0 && errno == EINTR) continue;
        break;
      }
      done += static_cast<size_t>(w);
    }
    len = 0;
  }
};

// The routine's name in a compiler's function signature, without allocating.
void AddRoutineName(SafeBuf& b, const char* f) {
  size_t open = 0, n = std::strlen(f);
  int depth = 0;
  for (open = 0; open < n; ++open) {
    if (f[open] == '<')
      ++depth;
    else if (f[open] == '>' && depth > 0)
      --depth;
    else if (f[open] == '(' && depth == 0)
      break;
  }
  size_t start = 0;
  depth = 0;
  for (size_t i = 0; i < open; ++i) {
    if (f[i] == '<')
      ++depth;
    else if (f[i] == '>' && depth > 0)
      --depth;
    else if (f[i] == ' ' && depth == 0)
      start = i + 1;
  }
  static const char kAnon[] = "{anonymous}::";
  const size_t anonLen = sizeof kAnon - 1;
  for (size_t i = start; i < open; ++i) {
    if (open - i >= anonLen && std::memcmp(f + i, kAnon, anonLen) == 0) {
      i += anonLen - 1;
      continue;
    }
    if (f[i] == '<')
      b.Add("&lt;", 4);
    else if (f[i] == '>')
      b.Add("&gt;", 4);
    else
      b.Add(f + i, 1);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGFPE:
      return "Arithmetic exception";
    case SIGILL:
      return "Illegal instruction";
    case SIGABRT:
      return "Aborted";
    default:
      return "Fatal signal";
  }
}

void OnFatalSignal(int sig, siginfo_t*, void*) {
  static volatile sig_atomic_t entered = 0;
  if (!entered) {
    entered = 1;
    const SignalContext& c = g_sigCtx[g_sigSlot.load()];
    int fd = ::open(c.path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      SafeBuf b;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_size == 0) {
        b.Add(c.header);
        b.Flush(fd);
      }
      b.Add(c.line1);
      // Local time from the clock and the offset taken beforehand.
      timespec ts{};
      ::clock_gettime(CLOCK_REALTIME, &ts);
      long t = static_cast<long>(ts.tv_sec) + c.tzOffset;
      long days = t / 86400, secs = t % 86400;
      if (secs < 0) {
        secs += 86400;
        --days;
      }
      long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
      long doe = z - era * 146097;
      long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1;
      long m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
      b.Num(y, 4), b.Add("-"), b.Num(m, 2), b.Add("-"), b.Num(d, 2), b.Add(" ");
      b.Num(secs / 3600, 2), b.Add(":"), b.Num(secs / 60 % 60, 2), b.Add(":"), b.Num(secs % 60, 2);
      b.Add(c.userDb);
      b.Add("Error SIGNAL/"), b.Num(sig), b.Add("  "), b.Add(SignalName(sig));
      b.Add("</p><BR>\r\n");
      b.Flush(fd);
      int n = t_depth < kMaxFrames ? t_depth : kMaxFrames;
      for (int i = n - 1; i >= 0; --i) {
        b.Add("Called from ");
        AddRoutineName(b, t_stack[i]->Where().function_name());
        b.Add("("), b.Num(static_cast<long>(t_stack[i]->Where().line())), b.Add(")<BR>\r\n");
        b.Flush(fd);
      }
      // The machine-level trace, for the developer.
      void* frames[64];
      int count = ::backtrace(frames, 64);
      b.Add("<pre>\r\n");
      b.Flush(fd);
      ::backtrace_symbols_fd(frames, count, fd);
      b.Add("</pre><HR>\r\n</BODY></HTML>");
      b.Flush(fd);
      ::close(fd);
    }
  }
  // End with the signal itself: the exit status says what happened. It is
  // blocked while its handler runs, so unblock it for the default action.
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void OnTerminate() {
  static bool entered = false;
  if (!entered) {
    entered = true;
    ErrorInfo e;
    if (auto ex = std::current_exception()) {
      e = ERRORFROMEXCEPTION(ex);
    } else {
      e.subSystem = "C++";
      e.description = "Program terminated";
      e.trace = LiveTrace(nullptr);
    }
    ERRORLOGWRITE(e);
    try {
      KitStopTimersAndHotKeys();
      OPERATOR().Message(MsgKind::Stop, "Program Error", ERRORSCRUB(ERRORMESSAGE(e)));
    } catch (...) {
    }
  }
  std::_Exit(ERROREXITCODE);
}

}  // namespace

// ---- Error objects and frames ---------------------------------------------------------

ProgramError::ProgramError(ErrorInfo info, const std::source_location& where)
    : std::runtime_error(info.description), info_(std::move(info)) {
  if (info_.trace.empty()) info_.trace = LiveTrace(&where);
}

ProgramError::ProgramError(const std::string& description, const std::source_location& where)
    : std::runtime_error(description) {
  info_.subSystem = "CORVANTA";
  info_.description = description;
  info_.trace = LiveTrace(&where);
}

ErrorFrame::ErrorFrame(const std::source_location& where, Array args)
    : where_(where),
      args_(std::move(args)),
      uncaught_(std::uncaught_exceptions()),
      depth_(t_depth) {
  if (t_depth < kMaxFrames) t_stack[t_depth] = this;
  ++t_depth;
}

ErrorFrame::~ErrorFrame() {
  --t_depth;
  if (std::uncaught_exceptions() > uncaught_) {
    // Unwinding goes outwards; a frame as deep as the last one recorded
    // belongs to a newer exception.
    if (!t_unwound.empty() && depth_ >= t_unwound.back().depth) t_unwound.clear();
    try {
      t_unwound.push_back({where_, args_, depth_});
    } catch (...) {
    }
  }
}

Value ERRSECRET(const Value& value) {
  return Value(ObjectRef(std::make_shared<SecretArg>(value)));
}

// ---- The handler ----------------------------------------------------------------------

void ERRORINSTALL() {
  RefreshSignalContext();
  if (g_installed) return;
  g_installed = true;
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now, not inside a signal handler
  std::set_terminate(OnTerminate);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  ::sigaltstack(&ss, nullptr);  // a stack overflow still gets its entry
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

void ERRORCONTEXTCHANGED() {
  RefreshSignalContext();
}

Value DEFAULTERROR(const ErrorInfo& error) {
  if (error.genCode == ErrorInfo::Gen::ZeroDiv) return Value(0);
  if (error.canDefault &&
      ((error.genCode == ErrorInfo::Gen::Open && error.osCode == ERRORSHARINGCODE) ||
       error.genCode == ErrorInfo::Gen::Append)) {
    NETERR(true);
    return Value(false);
  }
  // A fault while the box of an earlier one is up ends the program at once.
  if (g_inFatal) EndProgram(ERROREXITCODE);
  g_inFatal = true;
  struct Reset {
    ~Reset() { g_inFatal = false; }
  } reset;
  // Timers and hot keys stop before any box: a box pumps messages, and
  // nothing else may run once the program is ending.
  KitStopTimersAndHotKeys();
  if (g_quiesce) g_quiesce();
  if (!ERRORLOGWRITE(error))
    OPERATOR().Message(MsgKind::Stop, "Error",
                       std::string("Can`t open errorlog file ") + PROGRAMPATH(ERRORLOGNAME));
  OPERATOR().Message(MsgKind::Stop, "Program Error", ERRORSCRUB(ERRORMESSAGE(error)));
  EndProgram(ERROREXITCODE);
}

Value ERRORRAISE(ErrorInfo error, const std::source_location& where) {
  if (error.trace.empty()) error.trace = LiveTrace(&where);
  if (error.args.empty()) {
    int n = std::min(t_depth, kMaxFrames);
    for (int i = n - 1; i >= 0 && error.args.empty(); --i) error.args = t_stack[i]->Args();
  }
  return DEFAULTERROR(error);
}

ErrorInfo ERRORFROMEXCEPTION(std::exception_ptr exception) {
  ErrorInfo e;
  // The frames this exception unwound that are not live any more.
  std::vector<Unwound> unwound;
  for (auto& u : t_unwound)
    if (u.depth >= t_depth) unwound.push_back(u);
  t_unwound.clear();
  try {
    if (exception) std::rethrow_exception(exception);
    e.subSystem = "C++";
    e.description = "Unknown fault";
  } catch (const ProgramError& pe) {
    e = pe.Info();
  } catch (const std::exception& ex) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(ex).name(), nullptr, nullptr, &status);
    e.subSystem = (status == 0 && name) ? name : typeid(ex).name();
    std::free(name);
    e.description = ex.what();
  } catch (...) {
    e.subSystem = "C++";
    e.description = "Unknown exception";
  }
  if (e.trace.empty()) {
    for (const auto& u : unwound) e.trace.push_back(FrameOf(u.where));
    auto live = LiveTrace(nullptr);
    e.trace.insert(e.trace.end(), live.begin(), live.end());
  }
  if (e.args.empty()) {
    for (const auto& u : unwound) {
      if (!u.args.empty()) {
        e.args = u.args;
        break;
      }
    }
  }
  return e;
}

void ERRORGUARD(const std::function<void()>& handler) {
  RefreshSignalContext();
  try {
    handler();
  } catch (const ProgramExit&) {
    throw;
  } catch (...) {
    DEFAULTERROR(ERRORFROMEXCEPTION(std::current_exception()));
  }
}

bool NETERR() {
  return g_netErr;
}
void NETERR(bool set) {
  g_netErr = set;
}

void ERRORSETQUIESCE(std::function<void()> quiesce) {
  g_quiesce = std::move(quiesce);
}
void ERRORSETEXIT(std::function<void(int)> exit) {
  g_exit = std::move(exit);
}
void ERRORSETKITVERSION(std::string text) {
  g_kitVersion = std::move(text);
  if (g_installed) RefreshSignalContext();
}

// ---- Texts ----------------------------------------------------------------------------

std::string ERRORMESSAGE(const ErrorInfo& error, bool trace) {
  std::string m = error.severity > ES_WARNING ? "Error" : "Warning";
  m += " " + (error.subSystem.empty() ? std::string("???") : error.subSystem);
  m += error.subCode ? "/" + std::to_string(*error.subCode) : std::string("/???");
  if (!error.description.empty()) m += "  " + error.description;
  if (!error.fileName.empty())
    m += ": " + error.fileName;
  else if (!error.operation.empty())
    m += ": " + error.operation;
  if (error.osCode != 0) m += " (DOS Error " + std::to_string(error.osCode) + ")";
  if (trace) {
    for (const auto& f : error.trace)
      m += std::string(kCrLf) + f.routine + "() [" + std::to_string(f.line) + "]";
  }
  return m;
}

std::string ERRORTRACE(const std::source_location& where) {
  std::string out;
  for (const auto& f : LiveTrace(&where))
    out += std::string(kCrLf) + f.routine + "() [" + std::to_string(f.line) + "]";
  return out;
}

std::string ANYTOTEXT(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      return v.Text();
    case Value::Kind::Number:
      return STRT(v.Number());
    case Value::Kind::Logical:
      return v.Logical() ? ".T." : ".F.";
    case Value::Kind::Date:
      return v.DateValue().Display();
    case Value::Kind::Nil:
      return "NIL";
    case Value::Kind::Array: {
      std::string out = "{";
      const Array& a = v.Arr();
      for (size_t i = 0; i < a.size(); ++i) out += (i ? "," : "") + ANYTOTEXT(a[i]);
      return out + "}";
    }
    case Value::Kind::Object: {
      const ObjectRef& o = v.ObjectPtr();
      if (dynamic_cast<const SecretArg*>(o.get())) return "***";
      if (auto* tv = dynamic_cast<const TagValue*>(o.get())) return TagValueText(*tv);
      return "<>";  // other objects do not list their members
    }
    default:
      return std::string("Unknown type:") + v.Letter();
  }
}

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9');
}

// The end of a value starting at `at`: "***", a quoted text with its closing
// quote, or a run up to a blank or one of "&,;". npos when there is none.
size_t ValueEnd(const std::string& s, size_t at) {
  const size_t n = s.size();
  if (at >= n) return std::string::npos;
  if (s.compare(at, 3, "***") == 0) return at + 3;
  if (s[at] == '"' || s[at] == '\'') {
    size_t close = s.find(s[at], at + 1);
    if (close != std::string::npos) return close + 1;
  }
  size_t e = at;
  while (e < n && !IsSpace(s[e]) && s[e] != '&' && s[e] != ',' && s[e] != ';') ++e;
  return e > at ? e : std::string::npos;
}

struct PairMatch {
  size_t valueStart;  // name, blanks and separator come before it
  size_t valueEnd;
};

// After a name ending at `at`: blanks, "=>", "=" or ":", blanks and a value.
// "=>" is tried before "=", as "pass=>" alone still masks its ">".
std::optional<PairMatch> PairAfterName(const std::string& s, size_t at) {
  const size_t n = s.size();
  size_t j = at;
  while (j < n && IsSpace(s[j])) ++j;
  if (j >= n) return std::nullopt;
  size_t seps[2];
  int count = 0;
  if (s.compare(j, 2, "=>") == 0) seps[count++] = j + 2;
  if (s[j] == '=' || s[j] == ':') seps[count++] = j + 1;
  for (int i = 0; i < count; ++i) {
    size_t m = seps[i];
    while (m < n && IsSpace(s[m])) ++m;
    size_t end = ValueEnd(s, m);
    if (end != std::string::npos) return PairMatch{m, end};
  }
  return std::nullopt;
}

// "YYYY-MM-DD hh:mm:ss " at `at`.
bool StartsWithLogTime(const std::string& s, size_t at) {
  static constexpr char kShape[] = "9999-99-99 99:99:99 ";
  constexpr size_t len = sizeof kShape - 1;
  if (at > s.size() || s.size() - at < len) return false;
  for (size_t i = 0; i < len; ++i) {
    char c = s[at + i];
    if (kShape[i] == '9' ? !(c >= '0' && c <= '9') : c != kShape[i]) return false;
  }
  return true;
}

}  // namespace

std::string ERRORSCRUB(const std::string& text) {
  std::string s = text;
  // The logged-in user's password, wherever it appears.
  if (CPASWD.size() >= 3) {
    for (size_t p = s.find(CPASWD); p != std::string::npos; p = s.find(CPASWD, p + 3))
      s.replace(p, CPASWD.size(), "***");
  }
  // name=value, name: value and name=>value pairs (how ANYTOTEXT lists
  // members) whose name says it is a secret; a value already masked stays
  // "***". A name is the run of letters, digits and "_" from its first letter
  // or "_". Pairs are read left to right and never overlap, so the value of a
  // harmless name ("x=password=1") is not looked into. Hand-written: this
  // runs for every line the daily posting reports.
  std::string out;
  size_t last = 0;
  const size_t n = s.size();
  size_t p = 0;
  while (p < n) {
    if (!IsNameStart(s[p])) {
      ++p;
      continue;
    }
    size_t nameEnd = p;
    while (nameEnd < n && IsNameChar(s[nameEnd])) ++nameEnd;
    auto pair = PairAfterName(s, nameEnd);
    if (!pair) {
      p = nameEnd;  // a later start inside the same name has the same tail
      continue;
    }
    if (IsSecretTag(s.substr(p, nameEnd - p))) {
      out.append(s, last, pair->valueStart - last);
      out += "***";
      last = pair->valueEnd;
    }
    p = pair->valueEnd;
  }
  out.append(s, last, std::string::npos);
  return SCRUBSTRING(out);
}

// ---- Error log ------------------------------------------------------------------------

bool ERRORLOGWRITE(const ErrorInfo& error) {
  std::string path = PROGRAMPATH(ERRORLOGNAME);
  std::error_code ec;
  bool fresh = !std::filesystem::exists(path, ec);
  std::string entry = fresh ? LogHeader() : std::string();
  std::string now = DTNOW();
  std::string when = now.substr(0, 4) + "-" + now.substr(4, 2) + "-" + now.substr(6, 2) + " " +
                     now.substr(8, 2) + ":" + now.substr(10, 2) + ":" + now.substr(12, 2);
  entry += EntryLine(FirstLine());
  entry += EntryLine(when + UserDb());
  entry += EntryLine(HtmlText(ERRORSCRUB(ERRORMESSAGE(error))) + "</p>");
  for (size_t i = 0; i < error.args.size(); ++i) {
    const Value& a = error.args[i];
    const auto* secret =
        a.IsObject() ? dynamic_cast<const SecretArg*>(a.ObjectPtr().get()) : nullptr;
    char letter = secret ? secret->inner.Letter() : a.Letter();
    entry += EntryLine("Arg[" + std::to_string(i + 1) + ":" + letter + "]" +
                       HtmlText(ERRORSCRUB(ANYTOTEXT(a))));
  }
  for (const auto& f : error.trace)
    entry += EntryLine("Called from " + HtmlText(f.routine) + "(" + std::to_string(f.line) + ")");
  entry += std::string("<HR>") + kCrLf + "</BODY></HTML>";
  return ADDTOFILE(path, entry);
}

// ---- Error mails ----------------------------------------------------------------------

namespace {

struct ErrorMailScope {
  ErrorMailScope() { ++g_errorMailDepth; }
  ~ErrorMailScope() { --g_errorMailDepth; }
};

bool QueueAdminMail(const std::string& subject, const std::string& body) {
  // No administrator address set up: the error stays in its task and the
  // log; the operator is not shown an empty address.
  const std::string to = ALLTRIM(SETTLOAD("Admin Email", Value("")).Text());
  if (to.empty()) return false;
  if (!MAILCHECKADRS(to, true)) {
    OPERATOR().Message(MsgKind::Exclamation, "Error Mail",
                       "The setting \"Admin Email\" (" + to +
                           ") is not a valid e-mail address: correct it in " +
                           SETTWINDOW("Admin Email"));
    return false;
  }
  MailOptions options;
  options.errorMail = true;
  return MAILSEND(to, "ERROR - " + ERRORSCRUB(subject), ERRORSCRUB(body), "", false, options);
}

}  // namespace

bool ERRORSENDMAIL(const std::string& subject, const std::string& body,
                   const std::source_location& where) {
  if (g_errorMailDepth > 0) return false;  // never an error mail from an error mail
  ErrorMailScope scope;
  std::string text = body + kCrLf + kCrLf + "Computer Name : " + HostName() + kCrLf;
  if (!CUSER.empty()) text += "Current User  : " + CUSER + kCrLf;
  text += "Program Version: " + BuildWithMode() + kCrLf;
  text += std::string(kCrLf) + "Program Trace: " + ERRORTRACE(where);
  return QueueAdminMail(subject, text);
}

bool ERRSENDEMAIL(const std::string& subject, const std::string& body,
                  const std::source_location& where) {
  return ERRORSENDMAIL(subject, body, where);
}

void ERRORSETTASKCREATOR(std::function<bool(const ErrorTask&)> creator) {
  g_taskCreator = std::move(creator);
}

bool ERRORTASKMAIL(const std::string& subject, const std::string& body,
                   const std::optional<std::string>& user, const std::string& merchId,
                   const std::source_location& where) {
  if (g_errorMailDepth > 0) return false;
  ErrorMailScope scope;
  bool task = false;
  if (g_taskCreator) {
    ErrorTask t;
    t.user = user.value_or(CUSER);
    t.merchId = merchId;
    t.description = "ERROR " + ERRORSCRUB(subject);
    t.comment = ERRORSCRUB(body);
    task = g_taskCreator(t);
  }
  bool mail = QueueAdminMail(subject, body + kCrLf + ERRORTRACE(where));
  return task && mail;
}

bool ERRORSQLTASKMAIL(const std::string& subject, const std::string& body,
                      const std::optional<std::string>& user, const std::string& merchId,
                      const std::source_location& where) {
  return ERRORTASKMAIL(subject, body + "\r\nSQL Error Log:\r\n" + ERRORLASTSQLERROR(), user,
                       merchId, where);
}

std::string ERRORLASTSQLERROR() {
  std::ifstream in(PROGRAMPATH("QueryErrorLog.txt"), std::ios::binary);
  if (!in) return "";
  // Only the tail is read: the log grows without end.
  constexpr std::streamoff kTail = 64 * 1024;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(size > kTail ? size - kTail : 0);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An entry starts a line with its time, "YYYY-MM-DD hh:mm:ss "; a statement
  // may itself hold line breaks.
  size_t last = std::string::npos;
  for (size_t at = 0; at < tail.size();) {
    if (StartsWithLogTime(tail, at)) last = at;
    size_t eol = tail.find('\n', at);
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  if (last == std::string::npos) return "";
  std::string entry = tail.substr(last);
  while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
  return ERRORSCRUB(entry);
}

bool ERRORSENDFILE() {
  std::string path = PROGRAMPATH(ERRORLOGNAME);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  // No support address set up: the log waits for one. Refusing the empty
  // address would put up a box and mail the whole log to the administrator
  // every hour on every workstation that has a log, the minute timer
  // stopped while the box is up.
  const std::string to = SETTLOAD("ErrorLogEmail", Value("")).Text();
  if (ALLTRIM(to).empty()) return false;
  std::string log = MEMOREAD(path);
  std::string body = "Computer Name : " + HostName() + kCrLf +
                     "Current Folder: " + CurrentFolder() + kCrLf + kCrLf + log;
  // A support address that the queue refuses sends the log to the
  // administrator in its error report; the log is done with then, or every
  // hour would report it again.
  bool reported = false;
  MailOptions options;
  options.refusalReported = &reported;
  bool queued = MAILSEND(to, "CorvantaAdm Error Log", body, "", true, options);
  if (!queued && !reported) return false;  // kept for the next hour
  return std::filesystem::remove(path, ec) && !ec && queued;
}

// ---- Financial override -------------------------------------------------------------

bool CONFIRMOVERRIDE(const std::string& question, const std::string& logText) {
  std::string title = "Financial Override - " + CUSER;
  if (!OPERATOR().YesNo(title, question, true)) return false;
  if (!ACTIVITYLOGPOST(logText, "OVER")) {
    OPERATOR().Message(MsgKind::Stop, title,
                       "The override could not be recorded in the activity log and is not "
                       "granted.");
    return false;
  }
  return true;
}

/*
 * Builds and runs curl as a child process, and on top of that makes HTTPS web-service calls.
 * CURLCONFIGDATA and CURLCONFIGLINE turn an option and a value into one quoted config line.
 * CURLRUN joins those lines, feeds them to curl on standard input and runs the argument vector
 * from RunArgs through RUNANDWAIT. HTTPAPIREQUEST checks the URL and values, builds the config and
 * arguments, calls CURLRUN, and splits curl's output into body and status; in DEBUG mode it also
 * writes owner-only copies. The program name is shared state behind a mutex and is read again for
 * each run.
 */
#include "platform/CurlCall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "platform/HttpDownload.h"
#include "platform/ProcessRun.h"

namespace fs = std::filesystem;

namespace {

// Given to curl as both HOME and CURL_HOME by CURLRUN.
constexpr const char* kNoHome = "/nonexistent/corvanta-curl";

// Guards the string that Program() returns; CURLSETPROGRAM and CURLPROGRAM both lock it, so a
// change made while a run is being built is never half-read.
std::mutex programMutex;
std::string& Program() {
  static std::string program;
  return program;
}

// Largest reply body HTTPAPIREQUEST accepts: 32 MiB.
constexpr size_t kReplyLimit = 32 * 1024 * 1024;

// The string is built with an explicit length of 3 so that it holds the NUL byte; a literal alone
// would stop at that NUL and search only for CR and LF.
bool HasLineBreak(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Writes a file only its owner can read; false on any failure.
bool WritePrivate(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW refuses a symbolic link planted at the path. The mode 0600 applies only to a file
  // this call creates, so the fchmod below also narrows a file that already existed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  size_t done = 0;
  bool ok = true;
  // write may store fewer bytes than asked, so the loop carries on from `done` until every byte is
  // out; EINTR retries the same chunk.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  // A failing close also counts as failure, because buffered data may not have reached the file.
  return ::close(fd) == 0 && ok;
}

// The config lines as the ".cmd" file shows them: user and header values
// masked, the other options as they are.
std::string RedactedConfig(const std::vector<std::string>& config) {
  std::string out;
  for (const std::string& line : config) {
    std::string option = line.substr(0, line.find(' '));
    if (option == "user") {
      out += "user = ***\r\n";
    } else if (option == "data-raw") {
      out += "data-raw = (the request body, not kept)\r\n";
    } else if (option == "header") {
      // The header name is taken between the opening quote and the first colon after it. For
      // example, header = "Authorization: Bearer x" gives "Authorization: ***"; with no quote or
      // no colon the name is left empty.
      size_t q = line.find('"');
      size_t colon = line.find(':', q == std::string::npos ? 0 : q);
      std::string name = q == std::string::npos || colon == std::string::npos
                             ? std::string()
                             : line.substr(q + 1, colon - q - 1);
      out += "header = " + name + ": ***\r\n";
    } else {
      out += line + "\r\n";
    }
  }
  return out;
}

}  // namespace

// An empty `program` makes CURLPROGRAM fall back to "curl".
void CURLSETPROGRAM(const std::string& program) {
  std::lock_guard<std::mutex> lock(programMutex);
  Program() = program;
}

std::string CURLPROGRAM() {
  std::lock_guard<std::mutex> lock(programMutex);
  return Program().empty() ? std::string("curl") : Program();
}

// Escapes backslash, quote, CR, LF, TAB and VT, so line breaks travel inside one config line. For
// example, a value of a"b\n becomes option = "a\"b\n" with both escapes written out. Any NUL gives
// "", because a config line cannot carry it.
std::string CURLCONFIGDATA(const std::string& option, const std::string& value) {
  if (value.find('\0') != std::string::npos) return "";
  std::string out = option + " = \"";
  out.reserve(out.size() + value.size() + 16);
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string CURLCONFIGLINE(const std::string& option, const std::string& value) {
  // Rejects CR, LF and NUL instead of escaping them; an empty result is the signal that CURLRUN
  // and HTTPAPIREQUEST check for.
  return HasLineBreak(value) ? std::string() : CURLCONFIGDATA(option, value);
}

std::string CURLCOMMANDTEXT(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    // Empty arguments and those with a blank, tab or quote are wrapped in quotes, with inner
    // quotes doubled: say "hi" becomes "say ""hi""".
    if (a.empty() || a.find_first_of(" \t\"") != std::string::npos) {
      std::string q;
      for (char c : a) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += "\"" + q + "\"";
    } else {
      out += a;
    }
  }
  return out;
}

namespace {

std::vector<std::string> RunArgs(const CurlRunRequest& request) {
  // "-q" must come first to keep ~/.curlrc out; "-K -" reads the config
  // lines from standard input.
  std::vector<std::string> args{CURLPROGRAM(), "-q", "-K", "-"};
  // A zero or negative timeout adds no --max-time, so curl then has no overall limit of its own.
  if (request.timeoutSeconds > 0) {
    args.push_back("--max-time");
    args.push_back(std::to_string(request.timeoutSeconds));
  }
  args.insert(args.end(), request.args.begin(), request.args.end());
  return args;
}

}  // namespace

std::string CURLRUNTEXT(const CurlRunRequest& request) {
  return CURLCOMMANDTEXT(RunArgs(request));
}

// Stops before starting curl if any config line is empty, which is how CURLCONFIGLINE marks a
// value it refused. The command text is filled in first, so it is present even on that early
// return.
CurlRunResult CURLRUN(const CurlRunRequest& request) {
  CurlRunResult r;
  const std::vector<std::string> args = RunArgs(request);
  r.command = CURLCOMMANDTEXT(args);

  std::string config;
  for (const std::string& line : request.config) {
    if (line.empty()) {
      r.errors = "A value for curl holds a line break";
      return r;
    }
    config += line + "\n";
  }
  ProcessOptions options;
  options.workDir = request.workDir;
  options.input = config;
  options.separateError = true;
  options.outputLimit = request.outputLimit;
  // A home that does not exist: no file of the user's (.curlrc, .netrc,
  // .ssh) takes part, and nothing is made that a kill could leave behind.
  options.environment = {{"HOME", kNoHome}, {"CURL_HOME", kNoHome}};
  // The process limit is 30 s past curl's own --max-time, so curl normally stops itself and
  // reports its own error. For example, 120 gives a kill after 150 s.
  if (request.timeoutSeconds > 0) options.timeoutSeconds = request.timeoutSeconds + 30;
  ProcessResult p = RUNANDWAIT(args, options);
  // `ran` is false when the process never started, was killed for the time-out or has no exit
  // code; in those cases the runner's own error is added below curl's messages.
  r.ran = p.started && !p.timedOut && p.exitCode >= 0;
  r.exitCode = p.exitCode;
  r.output = std::move(p.output);
  r.errors = std::move(p.errorOutput);
  if (!p.started || p.timedOut || p.exitCode < 0) {
    if (!r.errors.empty() && r.errors.back() != '\n') r.errors += "\n";
    r.errors += p.error;
  }
  return r;
}

// ---- Web-service calls ----------------------------------------------------------

std::string HTTPAPICONTENTTYPE(const std::string& body, const std::string& contentType) {
  // Looks only at the first byte: a body of " {" (leading blank) is sent as text/plain.
  if (!contentType.empty()) return contentType;
  if (body.empty()) return "";
  return body[0] == '{' ? "application/json" : "text/plain";
}

HttpApiResult HTTPAPIREQUEST(const std::string& url, const std::string& body,
                             const std::string& contentType, const std::string& user,
                             const std::string& password, const std::vector<std::string>& headers,
                             int timeoutSeconds) {
  HttpApiResult r;
  // The DEBUG files are named by the second the call starts (whole seconds
  // since midnight: a call at 01:15:00.6 is HttpGet_04500).
  const std::string debugBase = "HttpGet_" + STZ(Decimal(PROGRAMCLOCK().Now().seconds), 5);
  // Refuses any other scheme, and any blank, tab, CR, LF or NUL in the URL, before a process is
  // started.
  if (!StartsWithNoCase(url, "https://") ||
      url.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) {
    r.error = "Only https addresses are called";
    return r;
  }
  const std::string type = HTTPAPICONTENTTYPE(body, contentType);
  std::vector<std::string> config;
  if (!user.empty()) {
    // curl splits "user:password" at the first colon, so a colon in the name would move part of it
    // into the password.
    if (user.find(':') != std::string::npos) {
      r.error = "A user name for basic authentication cannot hold \":\"";
      return r;
    }
    config.push_back(CURLCONFIGLINE("user", user + ":" + password));
  }
  if (!type.empty()) config.push_back(CURLCONFIGLINE("header", "Content-Type: " + type));
  for (const std::string& h : headers) config.push_back(CURLCONFIGLINE("header", h));
  // CURLCONFIGLINE returns "" for a value with CR, LF or NUL; any such line fails the whole call
  // before curl runs.
  if (std::any_of(config.begin(), config.end(), [](const std::string& l) { return l.empty(); })) {
    r.error = "A header line or credential holds a line break";
    return r;
  }

  CurlRunRequest run;
  // Zero or a negative value means 120 s. The connect limit is at most 20 s and never longer than
  // the whole call: a 5 s call also gets 5 s to connect.
  run.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 120;
  // The 16 extra bytes leave room for the status line that -w adds after the body.
  run.outputLimit = kReplyLimit + 16;
  const int connect = std::min(20, run.timeoutSeconds);
  run.args = {"-sS", "--proto", "=https", "--connect-timeout", std::to_string(connect)};
  const std::string caFile = HTTPDEFAULTOPTIONS().caFile;
  if (!caFile.empty()) {
    run.args.push_back("--cacert");
    run.args.push_back(caFile);
  }
  if (!body.empty()) {
    // With the credentials on curl's standard input, never in a file; sent as
    // it is ("data-raw" reads no "@file" and drops no line break).
    const std::string data = CURLCONFIGDATA("data-raw", body);
    if (data.empty()) {
      r.error = "A request body cannot hold a NUL byte";
      return r;
    }
    config.push_back(data);
  }
  // The reply on standard output, then a line with the status.
  run.args.insert(run.args.end(), {"-w", "\n%{http_code}", "--url", url});
  run.config = config;

  CurlRunResult c = CURLRUN(run);
  // -w puts "\n" and the status after the body, so the last newline splits them even when the body
  // holds newlines of its own. For example, output {"ok":1}\n200 gives status 200 and body
  // {"ok":1}. When curl gets no answer it prints 000, so the status is 0 and `ran` stays false.
  const size_t end = c.output.rfind('\n');
  if (end != std::string::npos) {
    r.status = std::strtol(c.output.c_str() + end + 1, nullptr, 10);
    r.body = c.output.substr(0, end);
  }
  r.ran = r.status > 0;
  // Output that reaches the limit is taken as a reply over kReplyLimit; it is dropped and not
  // returned truncated.
  if (c.output.size() >= run.outputLimit) {
    r.ran = false;
    r.body.clear();
    r.error = "The reply is larger than " + std::to_string(kReplyLimit) + " bytes";
  } else if (!r.ran) {
    r.error = ALLTRIM(c.errors.empty() ? std::string("curl gave no answer") : c.errors);
  }

  // In DEBUG mode the reply and the command stay, owner-only, for the
  // developer; the request body (personal data of a boarding) never does.
  if (DEBUGMODE) {
    const std::string folder = PROGRAMPATH("HttpDebug/");
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    const std::string base = folder + debugBase;
    WritePrivate(base + ".recv", r.body);
    WritePrivate(base + ".cmd", c.command + "\r\n" + RedactedConfig(config));
  }
  return r;
}

// Looks in `folder` and in its HttpDebug subfolder and deletes files named HttpGet_*.send. A
// folder that is missing or unreadable is skipped through the error code, and a file that cannot
// be removed is not counted. Returns how many files were deleted.
int HTTPREMOVELEFTOVERS(const std::string& folder) {
  int removed = 0;
  for (const std::string& dir : {folder, folder + "HttpDebug/"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("HttpGet_", 0) != 0 || e.path().extension() != ".send") continue;
      std::error_code rm;
      if (fs::remove(e.path(), rm)) ++removed;
    }
  }
  return removed;
}

std::string HTTPAPICALL(const std::string& url, const std::string& body,
                        const std::string& contentType, const std::string& user,
                        const std::string& password, const std::vector<std::string>& headers,
                        bool insecure) {
  // Calls with the default time-out; the status and the error text are dropped, so a failed call
  // and an empty reply both give "".
  return HTTPAPIREQUEST(url, body, contentType, user, password, headers).body;
}

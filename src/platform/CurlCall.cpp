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

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "platform/HttpDownload.h"
#include "platform/ProcessRun.h"

namespace fs = std::filesystem;

namespace {

std::mutex programMutex;
std::string& Program() {
  static std::string program;
  return program;
}

// A new folder only this user can enter, removed with the object.
struct PrivateFolder {
  std::string path;  // ends in "/"; "" when it could not be made
  explicit PrivateFolder(const std::string& prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) path = tmpl + "/";
  }
  ~PrivateFolder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
};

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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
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
    } else if (option == "header") {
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

void CURLSETPROGRAM(const std::string& program) {
  std::lock_guard<std::mutex> lock(programMutex);
  Program() = program;
}

std::string CURLPROGRAM() {
  std::lock_guard<std::mutex> lock(programMutex);
  return Program().empty() ? std::string("curl") : Program();
}

std::string CURLCONFIGLINE(const std::string& option, const std::string& value) {
  if (HasLineBreak(value)) return "";
  std::string out = option + " = \"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string CURLCOMMANDTEXT(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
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
  PrivateFolder home("corvanta-curl-");
  if (home.path.empty()) {
    r.errors = std::string("Cannot make a private folder: ") + std::strerror(errno);
    return r;
  }
  ProcessOptions options;
  options.workDir = request.workDir;
  options.input = config;
  options.separateError = true;
  options.environment = {{"HOME", home.path}, {"CURL_HOME", home.path}};
  if (request.timeoutSeconds > 0) options.timeoutSeconds = request.timeoutSeconds + 30;
  ProcessResult p = RUNANDWAIT(args, options);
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
  if (!contentType.empty()) return contentType;
  if (body.empty()) return "";
  return body[0] == '{' ? "application/json" : "text/plain";
}

HttpApiResult HTTPAPIREQUEST(const std::string& url, const std::string& body,
                             const std::string& contentType, const std::string& user,
                             const std::string& password, const std::vector<std::string>& headers,
                             int timeoutSeconds) {
  HttpApiResult r;
  if (!StartsWithNoCase(url, "https://") ||
      url.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) {
    r.error = "Only https addresses are called";
    return r;
  }
  const std::string type = HTTPAPICONTENTTYPE(body, contentType);
  std::vector<std::string> config;
  if (!user.empty()) {
    if (user.find(':') != std::string::npos) {
      r.error = "A user name for basic authentication cannot hold \":\"";
      return r;
    }
    config.push_back(CURLCONFIGLINE("user", user + ":" + password));
  }
  if (!type.empty()) config.push_back(CURLCONFIGLINE("header", "Content-Type: " + type));
  for (const std::string& h : headers) config.push_back(CURLCONFIGLINE("header", h));
  if (std::any_of(config.begin(), config.end(), [](const std::string& l) { return l.empty(); })) {
    r.error = "A header line or credential holds a line break";
    return r;
  }

  // Work files: a private folder removed after the call. The request body
  // (names, dates of birth, addresses of a boarding) never outlives the call;
  // in DEBUG mode the reply and the command stay, owner-only, in a folder of
  // the program folder for the developer.
  const std::string base = "HttpGet_" + STZ(TIMETOSEC(), 5);
  PrivateFolder temp("corvanta-http-");
  std::string folder = temp.path;
  if (DEBUGMODE && !folder.empty()) {
    folder = PROGRAMPATH("HttpDebug/");
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
  }
  if (folder.empty()) {
    r.error = "Cannot make a private folder for the call";
    return r;
  }
  const std::string sendFile = temp.path + base + ".send";
  const std::string recvFile = folder + base + ".recv";
  std::error_code ec;
  // Made before curl writes to it, so the reply is never readable by others.
  if (!WritePrivate(recvFile, "")) {
    r.error = "Cannot make the reply file";
    return r;
  }

  CurlRunRequest run;
  run.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 120;
  const int connect = std::min(20, run.timeoutSeconds);
  run.args = {"-sS", "--proto", "=https", "--connect-timeout", std::to_string(connect)};
  const std::string caFile = HTTPDEFAULTOPTIONS().caFile;
  if (!caFile.empty()) {
    run.args.push_back("--cacert");
    run.args.push_back(caFile);
  }
  if (!body.empty()) {
    if (!WritePrivate(sendFile, body)) {
      r.error = "Cannot write the request body";
      return r;
    }
    // --data-binary sends the file as it is; -d would drop its line breaks.
    run.args.push_back("--data-binary");
    run.args.push_back("@" + sendFile);
  }
  run.args.insert(run.args.end(), {"-o", recvFile, "-w", "%{http_code}", "--url", url});
  run.config = config;

  CurlRunResult c = CURLRUN(run);
  long status = std::strtol(c.output.c_str(), nullptr, 10);
  r.body = MEMOREAD(recvFile);
  r.status = status;
  r.ran = status > 0;
  if (!r.ran) r.error = ALLTRIM(c.errors.empty() ? std::string("curl gave no answer") : c.errors);

  fs::remove(sendFile, ec);
  if (DEBUGMODE)
    WritePrivate(folder + base + ".cmd", c.command + "\r\n" + RedactedConfig(config));
  else
    fs::remove(recvFile, ec);
  return r;
}

std::string HTTPAPICALL(const std::string& url, const std::string& body,
                        const std::string& contentType, const std::string& user,
                        const std::string& password, const std::vector<std::string>& headers,
                        bool insecure) {
  return HTTPAPIREQUEST(url, body, contentType, user, password, headers).body;
}

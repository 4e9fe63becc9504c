#pragma once
// The curl program: the web-service calls (HTTPAPICALL) and the SFTP
// transfers of the acquirer's daily files both run it and wait for it.
//
// curl always runs with an argument vector, never through a shell, and with
// "-q" first so no ~/.curlrc of the workstation's user changes what it does;
// its HOME is a private empty folder, so no ~/.netrc or ~/.ssh of the user
// takes part either. Credentials and header lines never go on its command
// line (which every user of the machine can read in the process list) nor
// into a file: they reach curl as config lines on its standard input
// ("-K -").
#include <string>
#include <utility>
#include <vector>

// The program to run: "curl" from PATH unless set; "" puts that back.
void CURLSETPROGRAM(const std::string& program);
std::string CURLPROGRAM();

struct CurlRunRequest {
  std::vector<std::string> args;    // options and URL, after "-q" and "-K -"
  std::vector<std::string> config;  // config lines for standard input (CURLCONFIGLINE)
  int timeoutSeconds = 600;         // curl's --max-time; it is stopped soon after
  std::string workDir;              // "" keeps the current folder
};

struct CurlRunResult {
  bool ran = false;  // curl started and ended by itself
  int exitCode = -1;
  std::string output;   // standard output
  std::string errors;   // standard error: curl's own messages
  std::string command;  // the command as text for reports; it holds no secret
  bool Ok() const { return ran && exitCode == 0; }
};

CurlRunResult CURLRUN(const CurlRunRequest& request);
// The command CURLRUN runs for the request, as text (CurlRunResult::command).
std::string CURLRUNTEXT(const CurlRunRequest& request);

// One config line: the option with its value in double quotes, escaped the
// way curl reads quoted config values. Empty when the value holds a line
// break or NUL, which no config line can carry.
std::string CURLCONFIGLINE(const std::string& option, const std::string& value);

// The command line as text: program and arguments, those with blanks or
// quotes in double quotes.
std::string CURLCOMMANDTEXT(const std::vector<std::string>& args);

// ---- Web-service calls ----------------------------------------------------------

struct HttpApiResult {
  bool ran = false;   // curl ran and received an answer
  long status = 0;    // HTTP status; 0 without an answer
  std::string body;   // the reply body ("" when none)
  std::string error;  // why there was no answer ("" when there was one)
};

// The call with its status. Only https URLs; the server's certificate and
// name are always verified (the trusted authorities are those of
// HTTPDEFAULTOPTIONS().caFile when set, else the system's). A body makes a
// POST and is sent byte for byte; without a body it is a GET. A header line
// holding CR, LF or NUL fails the call before anything is sent. The call
// gives up after `timeoutSeconds` (0: two minutes).
HttpApiResult HTTPAPIREQUEST(const std::string& url, const std::string& body = "",
                             const std::string& contentType = "", const std::string& user = "",
                             const std::string& password = "",
                             const std::vector<std::string>& headers = {},
                             int timeoutSeconds = 0);

// The program's call: the reply body, "" when there is none. `insecure` is
// accepted for the callers that pass it and changes nothing: the
// certificate is checked all the same.
std::string HTTPAPICALL(const std::string& url, const std::string& body = "",
                        const std::string& contentType = "", const std::string& user = "",
                        const std::string& password = "",
                        const std::vector<std::string>& headers = {}, bool insecure = false);

// The content type a call sends: the given one; with a body and none given,
// "application/json" when the body begins with "{", else "text/plain";
// without either, none.
std::string HTTPAPICONTENTTYPE(const std::string& body, const std::string& contentType);

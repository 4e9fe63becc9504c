#pragma once
// Synchronous HTTPS GET over libcurl. The caller waits until the transfer has
// ended; no event loop runs meanwhile, so no timer handler can run in the
// middle of a download.
//
// TLS always verifies the server's certificate and host name; only the set
// of trusted authorities can be changed (a CA file, for test servers). Only
// https URLs are fetched and redirects are not followed: anything but status
// 200 is a failure.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Value.h"

struct HttpOptions {
  // Request headers {name, value}; a name or value holding CR, LF or NUL is
  // refused (the call fails before any request is sent).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string caFile;              // PEM file of trusted authorities; "" = the system store
  long connectTimeout = 20;        // seconds to connect, TLS handshake included
  long totalTimeout = 600;         // seconds for the whole transfer
  int64_t maxBytes = 512LL << 20;  // a longer body fails the call
};

struct HttpResult {
  bool ok = false;    // status 200 and the body fully received (and stored)
  long status = 0;    // HTTP status, 0 when no answer was read
  std::string error;  // why it failed ("" when ok)
  std::string body;   // HTTPGET only
};

// Options used when a call passes none: HTTPDOWNLOADFILE and the program's
// own downloads. The CA file is set from configuration at start-up.
HttpOptions HTTPDEFAULTOPTIONS();
void HTTPSETDEFAULTOPTIONS(HttpOptions options);

// Fetches the body into memory.
HttpResult HTTPGET(const std::string& url, const HttpOptions& options = HTTPDEFAULTOPTIONS());

// Checks a fully downloaded file before it takes the target's name; false
// (with a reason) refuses it.
using DownloadCheck = std::function<bool(const std::string& tempPath, std::string& why)>;

// Downloads into a private temporary file in the target's folder. Only when
// the status is 200, the whole body was written and flushed to disk, and
// `check` (when given) accepts the file, is it renamed over the target in one
// step. In every other case the temporary file is removed and the target is
// left exactly as it was (or absent).
HttpResult HTTPDOWNLOAD(const std::string& url, const std::string& target,
                        const HttpOptions& options = HTTPDEFAULTOPTIONS(),
                        const DownloadCheck& check = {});

// The program's download call: headers as an array of {name, value} pairs
// (other elements are ignored). True when the file was stored.
bool HTTPDOWNLOADFILE(const std::string& url, const std::string& target, const Array& headers = {});

/*
 * Fetches HTTPS resources with libcurl's easy interface, into a string or into a file. A Sink
 * carries the destination, the byte cap and the status. OnHeader records the status from the
 * status line, so OnData keeps only the body of a 200 answer. Transfer sets the options, runs the
 * transfer and reduces the outcome to one error text. HTTPDOWNLOAD writes into a hidden temporary
 * file beside the target, flushes and optionally checks it, then renames it over the target; the
 * process-wide default options sit behind a mutex.
 */
#include "platform/HttpDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

// Guards the static behind Defaults; HTTPDEFAULTOPTIONS hands out a copy under the lock, so a
// caller never sees a half-assigned value.
std::mutex defaultsMutex;
HttpOptions& Defaults() {
  static HttpOptions options;
  return options;
}

// curl_global_init must run before any easy handle exists; call_once makes that happen exactly
// once, even when first calls race.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The length 3 puts the NUL into the set; a plain literal would end at the NUL. A CR or LF in a
// header would end its line and start another header.
bool HasControl(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Where the body goes: a file descriptor or a string, with a size cap.
struct Sink {
  int fd = -1;
  std::string* text = nullptr;
  int64_t written = 0;
  int64_t maxBytes = 0;
  bool tooLong = false;
  int writeErrno = 0;
  long status = 0;  // the body of a non-200 answer is not stored
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // Returning n lets curl finish without an error; the non-200 status is then reported by
  // Transfer.
  if (sink->status != 200) return n;  // discarded: error pages are not kept
  // The whole chunk is refused before anything is stored. With maxBytes 100, written 90 and a
  // chunk of 20: 110 > 100, so tooLong is set and nothing is appended.
  if (sink->maxBytes > 0 && sink->written + static_cast<int64_t>(n) > sink->maxBytes) {
    sink->tooLong = true;
    return 0;  // aborts the transfer
  }
  if (sink->text) {
    sink->text->append(data, n);
  } else {
    size_t done = 0;
    // write may take only part of the chunk, so it loops until all n bytes are out and retries
    // after EINTR.
    while (done < n) {
      ssize_t w = ::write(sink->fd, data + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        sink->writeErrno = errno;
        return 0;
      }
      done += static_cast<size_t>(w);
    }
  }
  sink->written += static_cast<int64_t>(n);
  return n;
}

// The status line is read before the body, so the sink knows whether to keep it.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::string line(data, size * count);
  // For "HTTP/1.1 404 Not Found" the number after the first space gives 404. A later status line,
  // such as the final one after an interim 1xx answer, overwrites it.
  if (line.rfind("HTTP/", 0) == 0) {
    auto sp = line.find(' ');
    if (sp != std::string::npos) sink->status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
  }
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpResult Transfer(const std::string& url, const HttpOptions& options, Sink& sink) {
  HttpResult result;
  GlobalInit();
  // Compares the lowercased first 8 characters. A shorter URL yields a shorter substring and is
  // refused.
  if (LowerAscii(url.substr(0, 8)) != "https://") {
    result.error = "Only https addresses are fetched: " + url;
    return result;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : options.headers) {
    if (name.empty() || HasControl(name) || HasControl(value) ||
        name.find(':') != std::string::npos) {
      result.error = "Invalid request header: " + name;
      return result;
    }
    curl_slist* l = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!l) {
      result.error = "Out of memory";
      return result;
    }
    // curl_slist_append returns the head of the list, which equals the old head once the list is
    // non-empty. Releasing first keeps reset from freeing the list it is given. On a NULL return
    // the old list stays owned and is freed.
    headers.release();
    headers.reset(l);
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "The HTTP client cannot be started";
    return result;
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connectTimeout);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.totalTimeout);
  // Without this, timeouts could rely on signals, which cannot be used with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Rejects early when the server announces a larger length; OnData still enforces the cap while
  // the data streams.
  if (options.maxBytes > 0)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  sink.maxBytes = options.maxBytes;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);

  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  // The order matters: OnData's return of 0 also turns rc into a write error, so the cap and write
  // failures are checked before rc.
  if (sink.tooLong || rc == CURLE_FILESIZE_EXCEEDED) {
    result.error = "The answer is longer than " + std::to_string(options.maxBytes) + " bytes";
  } else if (sink.writeErrno) {
    result.error =
        std::string("Cannot write the downloaded file: ") + std::strerror(sink.writeErrno);
  } else if (rc != CURLE_OK) {
    result.error = *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  } else if (result.status != 200) {
    result.error = "The server answered with status " + std::to_string(result.status);
  } else {
    result.ok = true;
  }
  return result;
}

void SyncFolder(const std::filesystem::path& folder) {
  // Syncing the folder makes the rename itself durable. An empty folder means the current one, and
  // an open failure is ignored.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

HttpOptions HTTPDEFAULTOPTIONS() {
  std::lock_guard lock(defaultsMutex);
  return Defaults();
}

void HTTPSETDEFAULTOPTIONS(HttpOptions options) {
  std::lock_guard lock(defaultsMutex);
  Defaults() = std::move(options);
}

HttpResult HTTPGET(const std::string& url, const HttpOptions& options) {
  std::string body;
  Sink sink;
  sink.text = &body;
  HttpResult r = Transfer(url, options, sink);
  // On failure the body stays empty.
  if (r.ok) r.body = std::move(body);
  return r;
}

HttpResult HTTPDOWNLOAD(const std::string& url, const std::string& target,
                        const HttpOptions& options, const DownloadCheck& check) {
  namespace fs = std::filesystem;
  HttpResult result;
  fs::path targetPath(target);
  fs::path folder = targetPath.parent_path();
  std::string name = targetPath.filename().string();
  if (name.empty()) {
    result.error = "No target file name";
    return result;
  }
  // Hidden name in the same folder, so the final rename stays on one file system.
  std::string tmpl =
      (folder.empty() ? std::string() : folder.string() + "/") + "." + name + ".download-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    result.error = "Cannot create a file in " + (folder.empty() ? "." : folder.string()) + ": " +
                   std::strerror(errno);
    return result;
  }
  std::string tempPath(buf.data());
  // Removes the temporary file on every early return; keep is set only after the rename has
  // succeeded.
  struct Cleanup {
    std::string path;
    bool keep = false;
    ~Cleanup() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{tempPath};

  Sink sink;
  sink.fd = fd;
  result = Transfer(url, options, sink);
  // The data is flushed to disk before the rename exposes it under the target's name.
  if (result.ok && ::fsync(fd) != 0) {
    result.ok = false;
    result.error = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
  }
  // A close error counts only when nothing failed earlier, so the first error is kept.
  if (::close(fd) != 0 && result.ok) {
    result.ok = false;
    result.error = std::string("Cannot write the downloaded file: ") + std::strerror(errno);
  }
  if (!result.ok) return result;
  if (check) {
    std::string why;
    if (!check(tempPath, why)) {
      result.ok = false;
      result.error = why.empty() ? "The downloaded file was refused" : why;
      return result;
    }
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    result.ok = false;
    result.error = "Cannot store " + target + ": " + std::strerror(errno);
    return result;
  }
  cleanup.keep = true;
  SyncFolder(folder);
  return result;
}

bool HTTPDOWNLOADFILE(const std::string& url, const std::string& target, const Array& headers) {
  HttpOptions options = HTTPDEFAULTOPTIONS();
  for (const Value& h : headers) {
    // Elements that are not arrays of at least two are skipped, and extra elements are ignored. An
    // invalid header makes Transfer fail, so the call returns false.
    if (!h.IsArray() || h.Arr().size() < 2) continue;
    const Array& pair = h.Arr();
    options.headers.emplace_back(pair[0].Text(), pair[1].Text());
  }
  return HTTPDOWNLOAD(url, target, options).ok;
}

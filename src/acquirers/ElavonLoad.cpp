/*
 * Moves daily files from the acquirer's SFTP gateway into the database and serves them back to the
 * posting. ELLOADFROMFTP runs curl to list the gateway's inbox. ELDOWNLOADLISTED fetches each
 * listed name that passes ELSAFENAME into the local inbox through a hidden part file. ELUNZIPINBOX
 * moves plain files, and unpacks archives through a staging folder, into the Core365 folder.
 * ELCOPYTODATABASE then stores each file there as one DailyFiles row under a server-wide named
 * lock and moves it to Done. The steps share the three local folders and the list and error files
 * in the program folder, so a run keeps that order, and DAILYFILELIST, DAILYFILEINFO and
 * DAILYFILEREAD read the stored rows back.
 */
#include "acquirers/ElavonLoad.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "acquirers/LoadOptions.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "platform/CurlCall.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "shell/IniFile.h"
#include "shell/SealedSettings.h"
#include "shell/SettingsKnown.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace {

// Line separator of the reports, of the joined error texts and of ElSftpConfig::error, which
// RunCurl splits again on it.
constexpr const char* kCrLf = "\r\n";
constexpr const char* kListFile = "FTPList.txt";
constexpr const char* kErrFile = "FTPErr.txt";
constexpr const char* kPartFile = ".download.part";  // no listed name can begin with "."
// Time limits in seconds: connecting, fetching the listing, and fetching one file.
constexpr int kConnectSeconds = 30;
constexpr int kListSeconds = 300;
constexpr int kFileSeconds = 1800;
constexpr int64_t kSmallestStored = 600;  // bytes; a file must be larger to be stored
constexpr int kStoreLockSeconds = 120;
// Name of the server lock (MySQL GET_LOCK) that ELCOPYTODATABASE takes, so workstations store
// files one at a time.
constexpr const char* kStoreLock = "rizuziz.DailyFiles";
constexpr const char* kTable = "`rizuziz`.`DailyFiles`";

// Joins the lines with `sep` between them and none at the ends; an empty list gives "".
std::string Join(const std::vector<std::string>& lines, const std::string& sep) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += sep;
    out += l;
  }
  return out;
}

// Only `s` is lower-cased, so `tail` must already be lower case, as ".done" and ".zip" are.
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

// Checks only the byte structure: a lead byte 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx gives a
// length of 1 to 4, and each following byte must be 10xxxxxx. Lead bytes 0xC0 and 0xC1 are
// refused, and so is a sequence cut short by the end of the text.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Positions of the characters (UTF-8 code points) of a text.
std::vector<size_t> CharStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// Hex of the SHA-256 of the bytes, or "" when OpenSSL fails. DAILYFILESTORE lower-cases both sides
// before comparing it with the server's SHA2().
std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr)) return "";
  return BINTOHEX(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Errors are ignored: a folder that cannot be made shows up later, when a rename or write into it
// fails.
void EnsureFolders() {
  std::error_code ec;
  // The Done folder lies inside the Core365 folder; FilesIn keeps only regular files, so it is
  // never taken for a daily file.
  for (const auto& f : {ELINBOXFOLDER(), ELCORE365FOLDER(), ELDONEFOLDER()})
    fs::create_directories(f, ec);
}

// The regular files of a folder whose names do not begin with ".", by name.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The part file and the ".unzip-" staging folders begin with "." and so are never listed. The
  // sort makes files be stored in name order.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string n = e.path().filename().string();
    std::error_code ec2;
    if (!n.empty() && n[0] != '.' && e.is_regular_file(ec2)) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads in binary. A short read is caught by the caller, which compares the size with the file's
  // size.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The error task and mail of a download problem, for the "Daily Files User",
// else for the user who ran it.
void Report(const std::string& subject, const std::string& body) {
  // A blank setting passes nullopt rather than "".
  const std::string user = ALLTRIM(SETTLOAD("Daily Files User", Value("")).Text());
  ERRORTASKMAIL(subject, body, user.empty() ? std::nullopt : std::optional<std::string>(user));
}

// The error file's curl lines when there are any, else the trimmed text given (curl's own error
// output).
std::string ErrLines(const std::string& fallback) {
  std::string lines = ELREADERR();
  return lines.empty() ? ALLTRIM(fallback) : lines;
}

// The options every SFTP run of curl gets: the host key pinned, never
// accepted unseen; credentials only as config lines.
CurlRunRequest SftpRequest(const ElSftpConfig& c, int seconds) {
  CurlRunRequest r;
  r.timeoutSeconds = seconds;
  // "--proto =sftp" refuses any other scheme, and "--hostpubsha256" holds curl to the fingerprint
  // checked in ELSFTPCONFIG.
  r.args = {"-sS",
            "--proto",
            "=sftp",
            "--connect-timeout",
            std::to_string(kConnectSeconds),
            "--hostpubsha256",
            c.hostKey};
  // A key file is passed only when set; password and key may both be given.
  if (!c.identityFile.empty()) {
    r.args.push_back("--key");
    r.args.push_back(c.identityFile);
  }
  // User and password travel as a curl config line rather than as arguments.
  r.config = {CURLCONFIGLINE("user", c.user + ":" + c.password)};
  return r;
}

// Writes to the hidden part file in the inbox; ELDOWNLOADLISTED renames it to the real name only
// after a good run.
CurlRunRequest DownloadRequest(const ElSftpConfig& c, const std::string& name) {
  CurlRunRequest r = SftpRequest(c, kFileSeconds);
  r.args.insert(r.args.end(),
                {"-o", ELINBOXFOLDER() + kPartFile, "--url", ELSFTPURL(c, c.inbox + name)});
  return r;
}

// curl's run, or the command it would have been when the settings are
// incomplete; its errors go to the error file either way.
CurlRunResult RunCurl(const ElSftpConfig& c, const CurlRunRequest& request,
                      const std::string& errFile) {
  CurlRunResult r;
  // With bad settings curl is not run, but the command text is still built so that the report can
  // show it.
  if (c.Ok()) {
    r = CURLRUN(request);
  } else {
    r.command = CURLRUNTEXT(request);
    // One line per missing or wrong setting, each as a curl line, since the
    // report keeps only the lines of the error file that begin with "curl".
    for (size_t start = 0; start <= c.error.size();) {
      size_t end = c.error.find(kCrLf, start);
      if (end == std::string::npos) end = c.error.size();
      r.errors += "curl: not run: " + c.error.substr(start, end - start) + "\n";
      start = end + 2;
    }
  }
  // The error file is written on both paths, so ELREADERR and ErrLines see the errors of this run
  // only.
  MEMOWRIT(errFile, r.errors);
  return r;
}

// A rename: the source is gone once it succeeds. Failure is returned, not reported.
bool MoveTo(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

// An archive with no entries: only the end-of-directory record (22 bytes and
// its comment). minizip takes a record at the file's first byte for none
// found and refuses such an archive as damaged.
bool EmptyArchive(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  // The record is 22 bytes plus a comment of at most 0xFFFF bytes, so any other size cannot be an
  // empty archive.
  if (ec || size < 22 || size > 22 + 0xFFFF) return false;
  std::ifstream in(path, std::ios::binary);
  std::string head(22, '\0');
  if (!in.read(head.data(), 22)) return false;
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at]) |
                                 static_cast<unsigned char>(head[at + 1]) << 8);
  };
  // Bytes 8 and 10 count the entries (on this disk and in all) and must be 0. Bytes 20–21 give the
  // comment length, which must fill the rest of the file exactly.
  return head.compare(0, 4, "PK\x05\x06") == 0 && u16(8) == 0 && u16(10) == 0 &&
         u16(20) == size - 22;
}

// ---- The SFTP password at rest ----
// AES-256-GCM under the installation's settings key, which lives with the
// DES keys in "CorvantaAdm.secrets" ([Settings] Key, 64 hex digits), never in
// the database that every user's program reads. The setting's name is bound
// into the tag, so the value cannot be moved to another setting.
constexpr const char* kPassSetting = "Elavon FTP Pass";

// Accepts "name", "name:port", or a bracketed address with ":port". Example: "gw:2022" gives host
// "gw" and port 2022, and "[::1]:2222" gives host "[::1]" and port 2222. A colon with no digits
// after it is refused. Without a port, c.port keeps its value.
bool ParseHost(const std::string& text, ElSftpConfig& c) {
  std::string t = ALLTRIM(text);
  std::string host = t, port;
  if (!t.empty() && t[0] == '[') {
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    host = t.substr(0, close + 1);
    std::string rest = t.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
    std::string inner = host.substr(1, host.size() - 2);
    // Inside the brackets only hex digits, ':' and '.' are allowed, so no spaces or option-like
    // text reach the URL.
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char ch) {
          return std::isxdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.';
        }))
      return false;
  } else {
    size_t colon = t.find(':');
    if (colon != std::string::npos) {
      host = t.substr(0, colon);
      port = t.substr(colon + 1);
    }
    // A leading '-' is refused so the host can never read as a command option. Only letters,
    // digits, '-' and '.' may follow.
    if (host.empty() || host[0] == '-' || host[0] == '.' ||
        !std::all_of(host.begin(), host.end(), [](char ch) {
          return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.';
        }))
      return false;
  }
  if (!port.empty() || t.find(':') != std::string::npos) {
    // At most five digits, checked before std::stoi, so the conversion cannot overflow. The range
    // check then bounds the port to 1–65535.
    if (port.empty() || port.size() > 5 || !ISALLDIGITS(port)) return false;
    int p = std::stoi(port);
    if (p < 1 || p > 65535) return false;
    c.port = p;
  }
  c.host = host;
  return true;
}

}  // namespace

// ---- Folders ---------------------------------------------------------------------------

std::string ELINBOXFOLDER() {
  // The inbox takes downloads and archives, Core365 the files waiting to be stored, and Done the
  // files already handled.
  return PROGRAMPATH("Elavon/Inbox/");
}
std::string ELCORE365FOLDER() {
  return PROGRAMPATH("Elavon/Core365/");
}
std::string ELDONEFOLDER() {
  return PROGRAMPATH("Elavon/Core365/Done/");
}

// ---- Names -----------------------------------------------------------------------------

std::optional<std::string> ELSAFENAME(std::string_view name, bool inArchive, std::string* why) {
  // Every refusal returns nullopt and, when asked, the reason, which the reports show after the
  // name.
  auto refuse = [&](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (name.empty()) return refuse("empty name");
  // Control bytes are checked first, so later messages and ELSHOWNAME never meet them here.
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return refuse("control character in the name");
  if (!ValidUtf8(name)) return refuse("name is not UTF-8");
  if (name.find('\\') != std::string_view::npos) return refuse("backslash in the name");
  if (name[0] == '/') return refuse("absolute path");
  // A letter followed by ':' would read as a drive on other systems and is refused.
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return refuse("drive in the name");
  std::vector<std::string_view> parts;
  // Splits on every '/'. Example: "a/b/c.csv" gives "a", "b" and "c.csv". An archive entry keeps
  // only "c.csv"; the same name from a listing is refused.
  for (size_t start = 0;;) {
    size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // ".." is refused wherever it stands, even where the base would be unaffected.
  for (std::string_view part : parts)
    if (part == "..") return refuse("\"..\" in the name");
  if (!inArchive && parts.size() > 1) return refuse("path separator in the name");
  std::string_view base = parts.back();
  // A trailing '/' leaves an empty base.
  if (base.empty()) return refuse("a folder, not a file");
  // Keeps names clear of the hidden part file and the staging folders, which begin with ".".
  if (base[0] == '.') return refuse("name begins with \".\"");
  if (base.size() > 255) return refuse("name longer than 255 bytes");
  return std::string(base);
}

// Replaces control bytes with '?' so that a refused name can be shown in a report or mail.
std::string ELSHOWNAME(std::string_view name) {
  std::string out;
  for (char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

// The last 8 characters of the name, counted in UTF-8 characters; a name of 8 or fewer is returned
// whole. Example: a 12-character ASCII name gives characters 5 to 12. The result is stored as the
// row's Date.
std::string ELFILEDATE(const std::string& name) {
  std::vector<size_t> starts = CharStarts(name);
  return starts.size() <= 8 ? name : name.substr(starts[starts.size() - 8]);
}

// Six characters starting at the sixth after the last dot. Example: "X.ABCDEFGHIJKLM" has its dot
// at character 1, so the result starts at character 7 and is "FGHIJK". Shorter tails give fewer
// characters, or "" when the start lies past the end.
std::string ELFILEISOCODE(const std::string& name) {
  std::vector<size_t> starts = CharStarts(name);
  size_t dot = name.rfind('.');
  // The character index of the sixth character after the dot (the sixth of
  // the name when it has no dot).
  size_t first = 5;
  if (dot != std::string::npos)
    first = static_cast<size_t>(std::find(starts.begin(), starts.end(), dot) - starts.begin()) + 6;
  if (first >= starts.size()) return "";
  size_t last = std::min(first + 6, starts.size());
  size_t end = last < starts.size() ? starts[last] : name.size();
  return name.substr(starts[first], end - starts[first]);
}

// ---- Archives --------------------------------------------------------------------------

ElUnzipResult ELUNZIP(const std::string& archive, const std::string& folder,
                      const ElUnzipLimits& limits) {
  ElUnzipResult r;
  // Closes the archive on every return path below.
  struct Zip {
    unzFile z;
    ~Zip() {
      if (z) unzClose(z);
    }
  } zip{unzOpen64(archive.c_str())};
  if (!zip.z) {
    // Nothing to unpack is no fault.
    r.ok = EmptyArchive(archive);
    if (!r.ok) r.error = "not a ZIP archive, or a damaged one";
    return r;
  }
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Entries go first into a private folder made by mkdtemp. Its destructor removes it and
  // everything left in it, so a failed archive leaves nothing in the target folder.
  std::string stagingName = dir + ".unzip-XXXXXX";
  if (!::mkdtemp(stagingName.data())) {
    r.error = std::string("cannot make a work folder: ") + std::strerror(errno);
    return r;
  }
  struct Staging {
    std::string path;
    ~Staging() {
      std::error_code e;
      fs::remove_all(path, e);
    }
  } staging{stagingName + "/"};

  std::vector<char> buf(1 << 16);
  uint64_t unpacked = 0;
  size_t entries = 0;
  int rc = unzGoToFirstFile(zip.z);
  while (rc == UNZ_OK) {
    // Every entry counts, folders and refused names included, and the limit is checked before the
    // entry is read.
    if (++entries > limits.maxEntries) {
      r.files.clear();
      r.error = "the archive holds more than " + std::to_string(limits.maxEntries) + " entries";
      return r;
    }
    unz_file_info64 info{};
    std::vector<char> nameBuf(65536);
    if (unzGetCurrentFileInfo64(zip.z, &info, nameBuf.data(), nameBuf.size(), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      r.error = "the list of entries is damaged";
      return r;
    }
    // Entry names shorter than the buffer take their length from the directory. The length field
    // is 16 bits, so 65536 bytes always hold it.
    std::string entry(nameBuf.data(), std::min<size_t>(info.size_filename, nameBuf.size()));
    // Folder entries are skipped without a report, since only their files are kept, under their
    // base names.
    bool folderEntry = !entry.empty() && entry.back() == '/';
    std::string why;
    std::optional<std::string> base = folderEntry ? std::nullopt : ELSAFENAME(entry, true, &why);
    if (!folderEntry && !base) {
      r.refused.push_back(ELSHOWNAME(entry) + " (" + why + ")");
    } else if (base && std::find(r.files.begin(), r.files.end(), *base) != r.files.end()) {
      r.refused.push_back(ELSHOWNAME(entry) + " (another entry has the same name)");
    } else if (base) {
      if (unzOpenCurrentFile(zip.z) != UNZ_OK) {
        r.error = "entry " + ELSHOWNAME(entry) + " cannot be read (damaged or enciphered)";
        return r;
      }
      const std::string out = staging.path + *base;
      // O_EXCL fails if the file exists, so an entry never overwrites another in the staging
      // folder.
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      bool ok = fd >= 0;
      bool tooLarge = false;
      // unzReadCurrentFile returns the bytes read, 0 at the end of the entry, or a negative error
      // code.
      for (int n; ok && (n = unzReadCurrentFile(zip.z, buf.data(), buf.size())) != 0;) {
        if (n < 0) {
          ok = false;
          break;
        }
        // Counted as read, whatever the archive's directory claims.
        unpacked += static_cast<uint64_t>(n);
        if (unpacked > limits.maxBytes) {
          ok = false;
          tooLarge = true;
          break;
        }
        // Writes until the whole chunk is on disk. A call cut short by a signal (EINTR) is
        // retried; any other write error ends the entry.
        for (int done = 0; ok && done < n;) {
          ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) ok = false;
          done += static_cast<int>(std::max<ssize_t>(w, 0));
        }
      }
      if (fd >= 0 && ::close(fd) != 0) ok = false;
      // The check sum is compared when the entry is closed.
      int closed = unzCloseCurrentFile(zip.z);
      // Checked before the read result, so an archive over the byte limit is reported as too large
      // and not as damaged.
      if (tooLarge) {
        r.files.clear();
        r.error = "the archive unpacks to more than " + std::to_string(limits.maxBytes) + " bytes";
        return r;
      }
      if (!ok || closed != UNZ_OK) {
        r.error = "entry " + ELSHOWNAME(entry) +
                  (closed == UNZ_CRCERROR ? " is damaged (check sum)" : " cannot be unpacked");
        return r;
      }
      r.files.push_back(*base);
    }
    rc = unzGoToNextFile(zip.z);
  }
  // Stopping on anything other than the end of the list means the directory could not be walked.
  if (rc != UNZ_END_OF_LIST_OF_FILE) {
    r.files.clear();
    r.error = "the list of entries is damaged";
    return r;
  }
  // Only after every entry unpacked cleanly are the files renamed into the folder, in archive
  // order.
  for (const std::string& f : r.files) {
    if (!MoveTo(staging.path + f, dir + f)) {
      r.error = "cannot move " + f + " into " + dir;
      return r;
    }
  }
  r.ok = true;
  return r;
}

// ---- The gateway -----------------------------------------------------------------------

ElSftpConfig ELSFTPCONFIG() {
  ElSftpConfig c;
  std::vector<std::string> errors;
  // In the operator's words: what is wrong, and in which window it is mended.
  auto enter = [](const char* setting) { return ": enter it in " + SETTWINDOW(setting); };
  auto correct = [](const char* setting) { return ": correct it in " + SETTWINDOW(setting); };
  std::string hostText = ALLTRIM(SETTLOAD("Elavon SFTP Host", Value("")).Text());
  if (hostText.empty())
    errors.push_back("The setting \"Elavon SFTP Host\" is empty" + enter("Elavon SFTP Host"));
  else if (!ParseHost(hostText, c))
    errors.push_back("The setting \"Elavon SFTP Host\" is not a host name with an optional port" +
                     correct("Elavon SFTP Host"));

  std::string key = ALLTRIM(SETTLOAD("Elavon SFTP Host SHA256", Value("")).Text());
  // Accepts the form curl and ssh-keygen print ("SHA256:" followed by base64). Trailing '='
  // padding is dropped, since the 32-byte digest is 43 base64 characters without it.
  if (key.rfind("SHA256:", 0) == 0) key.erase(0, 7);
  while (!key.empty() && key.back() == '=') key.pop_back();
  bool keyOk = key.size() == 43 && std::all_of(key.begin(), key.end(), [](char ch) {
                 return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/';
               });
  if (key.empty())
    errors.push_back("The setting \"Elavon SFTP Host SHA256\" is empty" +
                     enter("Elavon SFTP Host SHA256") +
                     " (the SHA-256 fingerprint of the gateway's host key)");
  else if (!keyOk)
    errors.push_back(
        "The setting \"Elavon SFTP Host SHA256\" does not hold the SHA-256 fingerprint of the "
        "gateway's host key" +
        correct("Elavon SFTP Host SHA256"));
  else
    c.hostKey = key;

  c.user = ALLTRIM(SETTLOAD("Elavon FTP UserID", Value("")).Text());
  if (c.user.empty())
    errors.push_back("The setting \"Elavon FTP UserID\" is empty" + enter("Elavon FTP UserID"));
  else if (c.user.find(':') != std::string::npos ||
           std::any_of(c.user.begin(), c.user.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
    errors.push_back("The setting \"Elavon FTP UserID\" is not a user name" +
                     correct("Elavon FTP UserID"));
  c.password = ELFTPPASSWORD();
  // The NUL must be part of the set, so the string is built with an explicit length of 3.
  if (c.password.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    errors.push_back("The setting \"Elavon FTP Pass\" cannot be used" +
                     correct("Elavon FTP Pass"));
  c.identityFile = ALLTRIM(SETTLOAD("Elavon SFTP Identity File", Value("")).Text());
  // At least one way to sign in is needed: a password or an identity file.
  if (c.password.empty() && c.identityFile.empty())
    errors.push_back(
        "The settings \"Elavon FTP Pass\" and \"Elavon SFTP Identity File\" are both empty: "
        "enter the password in " + SETTWINDOW("Elavon FTP Pass") + " or the identity file in " +
        SETTWINDOW("Elavon SFTP Identity File"));

  c.inbox = ALLTRIM(SETTLOAD("Elavon SFTP Inbox", Value("/Inbox/")).Text());
  // The folder must be absolute on the gateway. A missing trailing '/' is added, so "c.inbox +
  // name" forms a path.
  if (c.inbox.empty() || c.inbox[0] != '/' ||
      std::any_of(c.inbox.begin(), c.inbox.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
    errors.push_back("The setting \"Elavon SFTP Inbox\" is not a folder of the gateway" +
                     correct("Elavon SFTP Inbox"));
  else if (c.inbox.back() != '/')
    c.inbox += '/';
  // An empty `error` means every setting passed the checks above.
  c.error = Join(errors, kCrLf);
  return c;
}

// Percent-encodes every byte except letters, digits, '-', '.', '_', '~' and '/'. Example: "/In
// box/" becomes "/In%20box/". The port is always written, whether or not it was set.
std::string ELSFTPURL(const ElSftpConfig& config, const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char ch : path) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/') {
      encoded += static_cast<char>(ch);
    } else {
      encoded += '%';
      encoded += hex[ch >> 4];
      encoded += hex[ch & 15];
    }
  }
  return "sftp://" + config.host + ":" + std::to_string(config.port) + encoded;
}

bool ELSETFTPPASSWORD(const std::string& password) {
  // The value goes through the sealed-settings store under kPassSetting; the result tells whether
  // it was saved.
  return SETTSAVESEALED(kPassSetting, password);
}

std::string ELFTPPASSWORD() {
  // Older versions stored it DES-wrapped (hex-coded or not) or in clear;
  // those are read so that the value can be stored again sealed.
  return SETTLOADSEALED(kPassSetting).value_or("");
}

// ---- Download --------------------------------------------------------------------------

std::string ELREADERR() {
  // The file's own lines, whole: curl's messages are often longer than a
  // memo display's 80 characters, and a wrapped tail would not begin with
  // "curl".
  const std::string text = MEMOREAD(PROGRAMPATH(kErrFile));
  // Keeps the trimmed lines that begin with "curl" in any case, each ending in CRLF; other lines
  // are dropped.
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string t = ALLTRIM(text.substr(start, end - start));
    if (t.size() >= 4 && Lower(t.substr(0, 4)) == "curl") out += t + kCrLf;
    // On CRLF, the '\n' left after the split makes an empty line that the length test skips.
    start = end + 1;
  }
  return out;
}

// One name per line; a trailing '\r' is removed and ".", ".." and blank lines are skipped.
ElListing ELREADLISTING(std::string_view listing) {
  ElListing out;
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == "." || line == "..") continue;
    std::string why;
    std::optional<std::string> safe = ELSAFENAME(line, false, &why);
    // A name is wanted only when ELSAFENAME returns it unchanged, so the file is saved under
    // exactly the name the gateway listed.
    if (safe && *safe == line)
      out.wanted.push_back(*safe);
    else
      out.refused.push_back({ELSHOWNAME(line), why});
  }
  return out;
}

std::vector<std::string> ELDOWNLOADLISTED(const std::string& listing) {
  EnsureFolders();
  const ElListing names = ELREADLISTING(listing);
  const std::vector<std::string>& wanted = names.wanted;
  std::vector<std::string> report, refused;
  // Each refused name is reported once in a mail and also listed in the run's report.
  for (const auto& [shown, why] : names.refused) {
    refused.push_back(shown + " (" + why + ")");
    report.push_back(shown + " refused");
  }
  if (!refused.empty())
    Report("Elavon File Name Refused",
           std::string("The Elavon FTP listed names that cannot be used as file names") + kCrLf +
               Join(refused, kCrLf) + kCrLf + "These files have been skipped");

  ElSftpConfig c = ELSFTPCONFIG();
  const std::string inbox = ELINBOXFOLDER();
  const std::string part = inbox + kPartFile;
  const std::string errFile = PROGRAMPATH(kErrFile);
  int i = 0;
  for (const std::string& name : wanted) {
    ++i;
    CurlRunRequest request = DownloadRequest(c, name);
    std::error_code ec;
    // A name already in the inbox is not fetched again. Its archive is renamed to ".done" once
    // handled, so only a file still waiting blocks the name.
    if (fs::exists(inbox + name, ec)) {
      Report("Elavon File Load Duplicate",
             std::string("A file exisits in the Elavon FTP that has already been downloaded") +
                 kCrLf + "File: " + name + kCrLf + "This file has been skipped" + kCrLf +
                 "cUrl: " + CURLRUNTEXT(request));
      report.push_back(name + " duplicate");
      continue;
    }
    OPERATOR().Status("Downloading file " + std::to_string(i) + " of " +
                      std::to_string(wanted.size()) + " " + name);
    // Both are cleared first, so that neither curl's errors nor a part file from an earlier file
    // is taken for this one's.
    fs::remove(errFile, ec);
    fs::remove(part, ec);
    const CurlRunResult r = RunCurl(c, request, errFile);
    bool ok = r.Ok();
    // curl writes no file for an empty one.
    if (ok && !fs::exists(part, ec)) ok = MEMOWRIT(part, "");
    // The rename happens only after curl succeeded, so a file under its real name is never half
    // downloaded.
    if (ok) ok = MoveTo(part, inbox + name);
    if (!ok) {
      fs::remove(part, ec);
      Report("Elavon File Load Failed", std::string("Attempt to download file failed") + kCrLf +
                                            "File: " + name + kCrLf + "cUrl: " + r.command + kCrLf +
                                            "Err: " + ErrLines(r.errors));
      report.push_back(name + " failed");
    } else {
      report.push_back(name + " downloaded");
    }
  }
  return report;
}

// Returns how many archives unpacked cleanly. Plain files moved and archives that failed are not
// counted; each outcome goes to `report` when one is given.
int ELUNZIPINBOX(std::vector<std::string>* report) {
  EnsureFolders();
  std::vector<std::string> zips, plain;
  for (const std::string& n : FilesIn(ELINBOXFOLDER())) {
    // Archives already handled keep their ".done" name in the inbox and are skipped.
    if (EndsWithNoCase(n, ".done")) continue;
    (EndsWithNoCase(n, ".zip") ? zips : plain).push_back(n);
  }
  // A file delivered as it is, not zipped, is a daily file too: it goes to
  // "Core365" to be stored, or it would lie in the inbox for ever.
  for (const std::string& name : plain) {
    std::error_code ec;
    fs::rename(ELINBOXFOLDER() + name, ELCORE365FOLDER() + name, ec);
    if (ec) {
      // Left in the inbox: the next run tries again.
      Report("Elavon File Move Failed", std::string("The file could not be moved") + kCrLf +
                                            "File: " + name + kCrLf + "Err: " + ec.message());
      if (report) report->push_back(name + " could not be moved: " + ec.message());
      continue;
    }
    if (report) report->push_back(name + " taken as it is");
  }
  if (zips.empty()) return 0;
  OPERATOR().Status("Unzipping " + std::to_string(zips.size()) + " files retrieved from FTP");
  int unpacked = 0;
  for (const std::string& name : zips) {
    const std::string path = ELINBOXFOLDER() + name;
    ElUnzipResult r = ELUNZIP(path, ELCORE365FOLDER());
    if (r.ok) {
      ++unpacked;
      if (report) report->push_back(name + " unpacked: " + Join(r.files, ", "));
    } else {
      Report("Elavon File Unzip Failed", std::string("The file could not be unpacked") + kCrLf +
                                             "File: " + name + kCrLf + "Err: " + r.error);
      if (report) report->push_back(name + " could not be unpacked: " + r.error);
    }
    if (!r.refused.empty())
      Report("Elavon File Name Refused",
             std::string("The archive holds entries whose names cannot be used as file names") +
                 kCrLf + "File: " + name + kCrLf + Join(r.refused, kCrLf) + kCrLf +
                 "These entries have been skipped");
    // Unpacked or not, the archive no longer blocks its name: a damaged
    // download is fetched again on the next run.
    MoveTo(path, path + ".done");
  }
  return unpacked;
}

// Lists the gateway inbox into the list file, fetches the listed files, unpacks the inbox and
// writes one activity log entry. Returns the number of archives unpacked, or 0 when the listing
// could not be fetched.
int ELLOADFROMFTP() {
  OPERATOR().Status("Downloading Elavon Files");
  EnsureFolders();
  const std::string listFile = PROGRAMPATH(kListFile);
  const std::string errFile = PROGRAMPATH(kErrFile);
  std::error_code ec;
  fs::remove(listFile, ec);
  fs::remove(errFile, ec);

  ElSftpConfig c = ELSFTPCONFIG();
  CurlRunRequest request = SftpRequest(c, kListSeconds);
  // "-l" asks for names only, one per line, which is what ELREADLISTING expects.
  request.args.insert(request.args.end(), {"-l", "-o", listFile, "--url", ELSFTPURL(c, c.inbox)});
  const CurlRunResult r = RunCurl(c, request, errFile);
  // A run that succeeded but wrote no list file also counts as a failure, and the file is removed
  // so no stale list remains.
  if (!r.Ok() || !fs::exists(listFile, ec)) {
    fs::remove(listFile, ec);
    Report("Elavon File List Not Retrieved",
           "Cmd: " + r.command + kCrLf + "Err: " + ErrLines(r.errors));
    OPERATOR().Status("");
    return 0;
  }
  std::vector<std::string> report = ELDOWNLOADLISTED(MEMOREAD(listFile));
  int unpacked = ELUNZIPINBOX(&report);
  ACTIVITYLOGPOST("Elavon Inbox retrieved " + std::to_string(unpacked) + " files", "FILE",
                  Join(report, kCrLf));
  OPERATOR().Status("");
  return unpacked;
}

// ---- Storage ---------------------------------------------------------------------------

ServerNamedLock::ServerNamedLock(std::string name, int waitSeconds) : name_(std::move(name)) {
  OSERVER->Error();
  // MySQL's GET_LOCK returns 1 once the lock is held, 0 after waiting `waitSeconds`, and NULL on
  // error. Only 1 with no network error counts as held.
  Value got = SQLGETVALUE("SELECT GET_LOCK(%1, %2)", Value(), name_, Decimal(waitSeconds));
  held_ = !OSERVER->NetErr() && got.IsNumber() && got.Number() == Decimal(1);
}

ServerNamedLock::~ServerNamedLock() {
  // Released only when this object took it, so a lock held by another session is never released
  // here.
  if (held_) SQLGETVALUE("SELECT RELEASE_LOCK(%1)", Value(), name_);
}

DailyFileStoreResult DAILYFILESTORE(const std::string& source, const std::string& name,
                                    std::string_view data) {
  DailyFileStoreResult r;
  OSERVER->Error();
  // The whole file and its escaped pieces must fit the server's packet size, so that size is read
  // first. Without it nothing is stored.
  Decimal packet = SQLGETVALUE("SELECT @@max_allowed_packet", Value(Decimal())).Number();
  if (OSERVER->NetErr() || packet <= Decimal()) {
    r.error = OSERVER->Error();
    if (r.error.empty()) r.error = "The server's packet size cannot be read";
    return r;
  }
  const int64_t limit = packet.ToInt64();
  // A row larger than the packet could be stored in pieces but never read back.
  if (static_cast<int64_t>(data.size()) > limit - 1024) {
    r.code = DailyFileStore::TooLarge;
    r.error = "The file has " + std::to_string(data.size()) +
              " bytes; the database server takes rows up to max_allowed_packet (" +
              std::to_string(limit) + " bytes)";
    return r;
  }

  // The first row with this Source and Name. Its size and hash are computed on the server, so the
  // stored data is not fetched.
  MapRef existing = SQLGETHASH(std::string("SELECT id, LENGTH(Data) AS size, SHA2(Data, 256) AS "
                                           "hash FROM ") +
                                   kTable + " WHERE Source=%1 AND Name=%2 ORDER BY id LIMIT 1",
                               source, name);
  if (OSERVER->NetErr()) {
    r.error = OSERVER->Error();
    return r;
  }
  if (existing && !existing->Empty()) {
    r.id = existing->Get("id").Number();
    // Same length and same SHA-256 gives AlreadyStored; otherwise the row is OtherContent. Either
    // way the existing id is returned and nothing is written.
    bool same = existing->Get("size").Number() == Decimal(static_cast<int64_t>(data.size())) &&
                Lower(existing->Get("hash").Text()) == Lower(Sha256Hex(data));
    r.code = same ? DailyFileStore::AlreadyStored : DailyFileStore::OtherContent;
    return r;
  }

  // Pieces of at most 8 MB keep each statement well inside the packet (an
  // escaped byte may take two).
  const size_t piece = static_cast<size_t>(
      std::max<int64_t>(64 * 1024, std::min<int64_t>(8 << 20, (limit - 64 * 1024) / 2)));
  auto literal = [&](std::string_view bytes) {
    return "_binary'" + SQLESCAPE(bytes, OSERVER.get()) + "'";
  };
  // Any failed step rolls back the transaction and returns Failed with id 0, so a partly written
  // row never stays.
  auto fail = [&] {
    r.error = OSERVER->Error();
    OSERVER->Execute("ROLLBACK");
    r.code = DailyFileStore::Failed;
    r.id = Decimal();
    return r;
  };
  if (!OSERVER->Execute("START TRANSACTION")) return fail();
  // The row is created with the first piece, with Date and ISOCode taken from the name by
  // ELFILEDATE and ELFILEISOCODE.
  std::string insert =
      SQLSUBSTITUTE(std::string("INSERT INTO ") + kTable +
                        " (Source, `Date`, Name, ISOCode, Data) VALUES (%1, %2, %3, %4, ",
                    source, ELFILEDATE(name), name, ELFILEISOCODE(name)) +
      literal(data.substr(0, std::min(piece, data.size()))) + ")";
  if (!OSERVER->Execute(insert)) return fail();
  r.id = SQLLASTAUTOINC();
  if (r.id <= Decimal()) return fail();
  // The remaining pieces are appended in order. Example: 20 MB with 8 MB pieces is inserted as 8
  // MB, then grown by 8 MB and by 4 MB.
  for (size_t at = piece; at < data.size(); at += piece) {
    std::string append = std::string("UPDATE ") + kTable + " SET Data=CONCAT(Data, " +
                         literal(data.substr(at, std::min(piece, data.size() - at))) +
                         ") WHERE id=" + r.id.ToString();
    if (!OSERVER->Execute(append)) return fail();
  }
  if (!OSERVER->Execute("COMMIT")) return fail();
  r.code = DailyFileStore::Stored;
  return r;
}

// Stores each file of the Core365 folder in name order and returns how many rows were newly
// written. Files already stored with the same content are only moved to Done.
int ELCOPYTODATABASE() {
  EnsureFolders();
  std::vector<std::string> files = FilesIn(ELCORE365FOLDER());
  if (files.empty()) return 0;
  // Workstations store one at a time, so a name is never stored twice.
  ServerNamedLock lock(kStoreLock, kStoreLockSeconds);
  // The lock could not be had within kStoreLockSeconds: the files stay for a later run and the
  // wait is logged with their names.
  if (!lock.Held()) {
    ACTIVITYLOGPOST("Elavon files wait: another workstation is storing daily files", "FILE",
                    Join(files, kCrLf));
    return 0;
  }
  int stored = 0;
  for (const std::string& name : files) {
    const std::string path = ELCORE365FOLDER() + name;
    const std::string done = ELDONEFOLDER() + name;
    std::error_code ec;
    // A file of kSmallestStored bytes or fewer is moved to Done without being stored. A size that
    // cannot be read falls through to the read, which reports it.
    int64_t size = static_cast<int64_t>(fs::file_size(path, ec));
    if (!ec && size <= kSmallestStored) {
      MoveTo(path, done);
      continue;
    }
    OPERATOR().Status("Copying to database " + name);
    std::string data;
    DailyFileStoreResult r;
    // A size that differs from the one read just before means the file changed while being read,
    // and it is not stored.
    if (ec || !ReadWhole(path, data) || static_cast<int64_t>(data.size()) != size) {
      r.error = "The file cannot be read";
    } else {
      r = DAILYFILESTORE(ELSOURCE, name, data);
    }
    if (r.code == DailyFileStore::Failed || r.code == DailyFileStore::TooLarge) {
      // The rest waits for the next run, so the files keep their order.
      Report("Error appending Elavon Core365 file to database",
             "FileName: " + name + kCrLf + r.error);
      OPERATOR().Message(
          MsgKind::Stop, "Elavon Copy to Database",
          std::string("Error appending Elavon Core365 file to database") + kCrLf + name);
      break;
    }
    // The file is not stored, but it still goes to Done, so it no longer blocks the folder.
    if (r.code == DailyFileStore::OtherContent)
      Report("Elavon File Already Stored",
             std::string("A file of this name is already stored with other content") + kCrLf +
                 "FileName: " + name + kCrLf + "Stored id: " + r.id.ToString() + kCrLf +
                 "This file has not been stored; it is kept in Elavon\\Core365\\Done");
    if (r.code == DailyFileStore::Stored) ++stored;
    MoveTo(path, done);
  }
  OPERATOR().Status("");
  return stored;
}

// Fetching comes first so that newly downloaded files are stored in the same run.
void ELAVONDOWNLOAD() {
  ELLOADFROMFTP();
  ELCOPYTODATABASE();
}

namespace {

// A menu item's run may not start inside another load of this program.
bool MayStart(const std::string& caption) {
  // LOADOPBUSY is set while a run below holds its LoadOpBusyScope.
  if (!LOADOPBUSY()) return true;
  OPERATOR().Message(MsgKind::Exclamation, caption,
                     "Elavon files are already being loaded on this workstation");
  return false;
}

}  // namespace

void ELAVONDOWNLOADMENU() {
  if (!MayStart("Download Elavon Inbox")) return;
  // Held until the function returns, so a second start from the menu meanwhile is turned away by
  // MayStart.
  LoadOpBusyScope busy;
  // The operator is told at once, in one box, which settings keep the
  // download from running; the task of it is his. Files already waiting
  // are stored all the same.
  const ElSftpConfig c = ELSFTPCONFIG();
  // Checked here as well as in RunCurl, so the operator sees every settings problem in one box
  // instead of only in a mailed task.
  if (c.Ok()) {
    ELLOADFROMFTP();
  } else {
    OPERATOR().Message(MsgKind::Exclamation, "Download Elavon Inbox",
                       "The Elavon inbox cannot be downloaded:" + std::string(kCrLf) + c.error);
    // The task goes to the current user, CUSER, rather than to the daily files user.
    ERRORTASKMAIL("Elavon File List Not Retrieved", c.error, CUSER);
  }
  ELCOPYTODATABASE();
}

void ELAVONLOADAUTO() {
  if (!MayStart("Load New Elavon Files")) return;
  LoadOpBusyScope busy;
  ELAVONLOADRUN();
}

void ELAVONLOADRUN() {
  // Downloading is off unless the setting is true; the poster runs either way, on files already
  // stored.
  if (SETTLOAD("Elavon Load Inbox", Value(false)).Logical()) ELAVONDOWNLOAD();
  LOADRUNPOSTER();
}

// ---- What the posting reads ------------------------------------------------------------

namespace {

DailyFileInfo InfoOf(const Value& row) {
  DailyFileInfo f;
  const Array& a = *row.ArrayPtr();
  // A row with fewer than six columns gives default values, id included.
  if (a.size() < 6) return f;
  f.id = a[0].Number();
  f.source = a[1].Text();
  f.date = a[2].Text();
  f.name = a[3].Text();
  f.isoCode = a[4].Text();
  f.size = a[5].Number().ToInt64();
  return f;
}

}  // namespace

std::vector<DailyFileInfo> DAILYFILELIST(const std::string& isoCode, const Decimal& afterId,
                                         const std::string& source) {
  std::vector<DailyFileInfo> out;
  // The size comes from LENGTH(Data), so the list never fetches the file contents. A row with no
  // data reads as 0 through IFNULL.
  Array rows = SQLGETLIST(std::string("SELECT id, Source, `Date`, Name, ISOCode, "
                                      "IFNULL(LENGTH(Data), 0) FROM ") +
                              kTable + " WHERE Source=%1 AND ISOCode=%2 AND id>%3 ORDER BY id",
                          source, isoCode, afterId);
  for (const Value& row : rows) out.push_back(InfoOf(row));
  return out;
}

std::optional<DailyFileInfo> DAILYFILEINFO(const Decimal& id) {
  Array rows = SQLGETLIST(std::string("SELECT id, Source, `Date`, Name, ISOCode, "
                                      "IFNULL(LENGTH(Data), 0) FROM ") +
                              kTable + " WHERE id=%1",
                          id);
  // No row with the id gives nullopt.
  if (rows.empty()) return std::nullopt;
  return InfoOf(rows[0]);
}

bool DAILYFILEREAD(const Decimal& id, const std::function<void(std::string_view)>& sink) {
  OSERVER->Error();
  bool found = false;
  // Streams the query's result; only the first row's first column is handed to `sink`.
  const bool ok = OSERVER->Scan(
      SQLSUBSTITUTE(std::string("SELECT Data FROM ") + kTable + " WHERE id=%1", id),
      [](const TMySQLFieldList&) {},
      [&](const TMySQLRowView& row) {
        if (found || row.count == 0) return;
        found = true;
        sink(row.Text(0));
      },
      true);
  // False when the scan fails, no row came back, or the connection reported an error, even if
  // `sink` was already called.
  return ok && found && !OSERVER->NetErr();
}

std::optional<std::string> DAILYFILEDATA(const Decimal& id) {
  std::optional<std::string> data;
  // The bytes are copied into a string the caller owns; a failed read gives nullopt.
  if (!DAILYFILEREAD(id, [&](std::string_view bytes) { data = std::string(bytes); })) return std::nullopt;
  return data;
}

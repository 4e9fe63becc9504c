/*
 * Reads and writes whole files, appends to logs, wraps text into lines, writes CSV, opens
 * documents in a viewer and reads delimited files row by row. Whole-file writes go to a hidden
 * temporary file that is synced and then renamed over the target. FILEWRITETHENOPEN writes into a
 * fresh private folder under TMPDIR and passes the path to the opener set by SETFILEOPENER, or to
 * xdg-open when none is set. One function-local OpenState, guarded by its mutex, holds that opener
 * and the folders to remove at cleanup or exit. TCSVFile::New must come first: it opens the file
 * and takes the first row as headers, then each ReadNextRow reads, cleans and keeps one more row.
 */
#include "common/FileProc.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/Globals.h"
#include "common/MiscProc.h"

// The process environment, passed to posix_spawnp so xdg-open sees the same variables as this
// program.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Loops because write may accept only part of the buffer; an EINTR retries, and any other error
// stops with false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Owns one descriptor and closes it on destruction. It is not copyable, so two owners never close
// the same number.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // An explicit Close reports an error that only shows at close; fd_ becomes -1 first, so the
  // destructor does not close a second time.
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// A debug-only write is skipped unless OPMODE is "DEBUG", and a skipped write reports success.
bool SkipWrite(bool debugOnly) {
  return debugOnly && OPMODE != "DEBUG";
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Byte offset just past the first `n` characters of a UTF-8 text (its size
// when it has fewer).
size_t OffsetOfChar(std::string_view s, size_t n) {
  // Only lead bytes are counted. For "héllo" and n = 2: 'h' makes 1, the lead byte of 'é' makes 2,
  // its continuation byte is skipped, and at 'l' the count equals n, so the result is 3.
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(s[i]))) continue;
    if (chars == n) return i;
    ++chars;
  }
  return s.size();
}

std::string RTrimBlanks(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// Only spaces are trimmed; tabs and other blanks stay.
std::string_view TrimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Splits a text at CR LF, LF and CR; a final line break adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string_view::npos) {
      lines.push_back(text.substr(i));
      break;
    }
    lines.push_back(text.substr(i, j - i));
    // A CR directly followed by LF is one break. "a\r\n\nb" gives "a", "" and "b".
    i = j + ((text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string CsvCell(const Value& v) {
  std::string s = XTOC(v);
  // Only a cell holding a comma, quote, CR or LF is quoted, with inner quotes doubled: a"b becomes
  // "a""b".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string CsvLine(const Value& row) {
  std::string line;
  if (const auto& a = row.ArrayPtr()) {
    for (const auto& v : *a) line += CsvCell(v) + ",";
    // Drops the comma after the last cell; an empty array leaves just the line end.
    if (!line.empty()) line.pop_back();
  } else {
    line = CsvCell(row);
  }
  return line + "\r\n";
}

// ---- opening files in their program ----

}  // namespace

bool XDGOPEN(const std::string& path) {
  std::string prog = "xdg-open";
  std::string arg = path;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // True means only that xdg-open was started, not that a viewer accepted the file.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open may wait for the viewer; reap it without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

namespace {

// Its destructor runs at static destruction, so temp folders still listed at exit are removed
// then.
struct OpenState {
  std::mutex mu;
  FileOpener opener;
  std::vector<std::string> folders;
  ~OpenState() {
    std::error_code ec;
    for (const auto& f : folders) fs::remove_all(f, ec);
  }
};

OpenState& Opening() {
  static OpenState state;
  return state;
}

// The last part of a name from outside, without folders or control bytes.
std::string SafeBaseName(const std::string& name) {
  std::string base = name;
  // Cuts at the last slash or backslash, so "../x/a.txt" and "x\\a.txt" both reduce to "a.txt".
  const size_t cut = base.find_last_of("/\\");
  if (cut != std::string::npos) base.erase(0, cut + 1);
  std::string clean;
  for (unsigned char c : base)
    if (c >= 32 && c != 127) clean += static_cast<char>(c);
  // Keeps the last 200 bytes, so the extension at the end survives.
  if (clean.size() > 200) clean.erase(0, clean.size() - 200);
  if (clean.empty() || clean == "." || clean == "..") clean = "document.txt";
  return clean;
}

// ---- delimited files ----

}  // namespace

bool UTF8VALID(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    // Lead bytes C0, C1 and F5 to FF fall to the else branch, so two-byte overlong forms are
    // refused there.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The n continuation bytes must all be inside s: a lone "\xC3" at the end gives 0 + 1 >= 1 and
    // fails.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (!IsContinuation(d)) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, code points above U+10FFFF and UTF-16
    // surrogates.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

namespace {

// Callers pass only a byte or a kCp1252High entry, all below 0x10000, so three bytes are enough.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One field as UTF-8 without control characters, trimmed of blanks.
std::string CleanField(std::string_view raw, bool utf8) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    // Control bytes go before trimming, so a field such as " x\r" still trims to "x".
    if (c < 32 || c == 127) continue;
    if (c < 128) {
      out += static_cast<char>(c);
    } else if (utf8) {
      // C1 controls (U+0080..U+009F) are dropped like the others.
      if (c == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) <= 0x9F) {
        ++i;
        continue;
      }
      out += static_cast<char>(c);
    } else if (c < 0xA0) {
      if (const uint16_t cp = kCp1252High[c - 0x80]) AppendUtf8(out, cp);
    } else {
      AppendUtf8(out, c);
    }
  }
  return std::string(TrimBlanks(out));
}

std::vector<std::string> SplitRow(std::string_view line, char sep) {
  // Chosen once for the whole line: one invalid byte makes every field of the row read as
  // Windows-1252.
  const bool utf8 = UTF8VALID(line);
  std::vector<std::string> row;
  size_t i = 0;
  for (;;) {
    // Every separator byte ends a field and quotes have no meaning. An empty line gives one empty
    // field.
    const size_t j = line.find(sep, i);
    if (j == std::string_view::npos) {
      row.push_back(CleanField(line.substr(i), utf8));
      break;
    }
    row.push_back(CleanField(line.substr(i, j - i), utf8));
    i = j + 1;
  }
  return row;
}

}  // namespace

std::string FILESAFENAME(const std::string& name) { return SafeBaseName(name); }

// ---------------------------------------------------------------------------

bool MEMOWRIT(const std::string& file, std::string_view text, bool debugOnly) {
  if (SkipWrite(debugOnly)) return true;
  if (file.empty()) return false;
  const fs::path target(file);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string base = target.filename().string();
  if (base.size() > 200) base.resize(200);

  // A file written anew keeps the permissions of the one it replaces.
  struct stat st {};
  // Replacing only a regular file; otherwise the new file gets 0666 less the umask.
  const bool replacing = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);

  std::string tmp;
  int fd = -1;
  // A new random name is tried when the name is taken (EEXIST), up to 20 times; any other open
  // error ends the write.
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    tmp = (dir / ("." + base + "." + GETRANDSTRING(10) + ".tmp")).string();
    // While replacing, the temp file stays 0600 until fchmod gives it the old mode.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  FileDescriptor out(fd);
  // Syncing before the rename means the target never names a half-written file.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  if (ok && replacing) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  ok = out.Close() && ok;
  if (ok) ok = ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::string MEMOREAD(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as "", the same as an empty file.
  if (!in) return "";
  std::string out;
  char buf[65536];
  // The last read fills only part of buf and fails, but gcount still holds the bytes it got.
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    out.append(buf, static_cast<size_t>(in.gcount()));
  return out;
}

bool ADDTOFILE(const std::string& file, std::string_view text, bool debugOnly) {
  if (SkipWrite(debugOnly)) return true;
  if (file.empty()) return false;
  // A file made here is 0600. O_APPEND puts every write at the current end.
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), text);
  return fd.Close() && ok;
}

Array FILEINTOARRAY(const std::string& file) {
  constexpr size_t kWidth = 80;
  Array out;
  const std::string text = MEMOREAD(file);
  for (std::string_view line : SplitLines(text)) {
    while (OffsetOfChar(line, kWidth) < line.size()) {
      // Wrap at the last blank that still lets the line fit (a blank right
      // after the 80th character counts), else cut at 80.
      const size_t fit = OffsetOfChar(line, kWidth);
      // The search covers 81 characters, so with 80 x's, a blank and "yy" the break falls at that
      // blank and "yy" goes on the next line.
      const size_t blank = line.substr(0, OffsetOfChar(line, kWidth + 1)).find_last_of(' ');
      // A blank at offset 0 would give an empty piece, so the line is cut at 80 instead.
      if (blank != std::string_view::npos && blank > 0) {
        out.emplace_back(RTrimBlanks(line.substr(0, blank)));
        line.remove_prefix(blank + 1);
      } else {
        out.emplace_back(RTrimBlanks(line.substr(0, fit)));
        line.remove_prefix(fit);
      }
    }
    out.emplace_back(RTrimBlanks(line));
  }
  return out;
}

bool WRITEARRAYTOCSV(const Array& rows, const std::string& file,
                     const std::optional<Array>& headers) {
  std::string text;
  if (headers) text += CsvLine(Value(*headers));
  for (const auto& row : rows) text += CsvLine(row);
  // The whole text is built first and then written through MEMOWRIT, so the file is replaced at
  // once.
  return MEMOWRIT(file, text);
}

FileOpener SETFILEOPENER(FileOpener opener) {
  auto& st = Opening();
  std::lock_guard lock(st.mu);
  // Returns the previous opener so a caller can put it back. An empty opener restores xdg-open
  // (see FILEWRITETHENOPEN).
  std::swap(st.opener, opener);
  return opener;
}

namespace {

std::string TempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = (tmpdir && *tmpdir ? std::string(tmpdir) : std::string("/tmp"));
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Folders are this prefix, the pid, '-' and six mkdtemp characters; FILEOPENREMOVESTALE parses
// that shape.
constexpr std::string_view kOpenPrefix = "corvanta-";

}  // namespace

bool FILEWRITETHENOPEN(const std::string& name, std::string_view text, std::string* written) {
  // The folder names the process that made it, so a later start can tell
  // the folders of a killed program from those of one still running.
  std::string pattern =
      TempFolder() + std::string(kOpenPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;  // made 0700

  auto& st = Opening();
  FileOpener opener;
  {
    std::lock_guard lock(st.mu);
    // Listed before the file is written, so a folder whose write fails is still removed at
    // cleanup.
    st.folders.push_back(pattern);
    // The opener is copied under the lock and called after it is released, so a slow viewer does
    // not block SETFILEOPENER.
    opener = st.opener;
  }
  const std::string path = pattern + "/" + SafeBaseName(name);
  FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), text);
  if (!fd.Close() || !ok) return false;
  if (written) *written = path;
  return opener ? opener(path) : XDGOPEN(path);
}

void FILEOPENREMOVESTALE() {
  const uid_t me = ::getuid();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(TempFolder(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kOpenPrefix, 0) != 0) continue;
    const size_t dash = name.find('-', kOpenPrefix.size());
    const std::string pid = name.substr(kOpenPrefix.size(), dash - kOpenPrefix.size());
    // The pid part must be 1 to 9 digits, so std::stol below cannot fail.
    if (dash == std::string::npos || pid.empty() || pid.size() > 9 || !ISALLDIGITS(pid)) continue;
    struct stat st {};
    // lstat skips a symlink with a matching name, and folders of other users are left alone.
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    // Only the folders of a process that is gone: another copy of the
    // program may still have its files open in a viewer.
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
    std::error_code rm;
    fs::remove_all(e.path(), rm);
  }
}

void FILEOPENCLEANUP() {
  auto& st = Opening();
  std::lock_guard lock(st.mu);
  std::error_code ec;
  for (const auto& f : st.folders) fs::remove_all(f, ec);
  st.folders.clear();
}

// ---------------------------------------------------------------------------

TCSVFile& TCSVFile::New(const std::string& file, const std::string& separator, bool noHeader) {
  // Everything is reset, so one object can read several files in turn.
  if (file_.is_open()) file_.close();
  file_.clear();
  buf_.clear();
  pos_ = 0;
  line_ = 0;
  aHeaders.clear();
  aData.clear();
  aLineNo.clear();
  aRow.clear();
  nRowNum = 0;
  nLineNo = 0;
  cFileName = file;
  // Only the first character of the separator counts; an empty one means a comma.
  cSeparator = separator.empty() ? std::string(",") : separator.substr(0, 1);

  std::error_code ec;
  // A missing or non-regular file leaves the file closed, so ReadNextRow gives false at once.
  if (file.empty() || !fs::is_regular_file(file, ec)) return *this;
  file_.open(file, std::ios::binary);
  if (!file_.is_open()) return *this;
  if (!noHeader && ReadNextRow()) {
    aHeaders = std::move(aRow);
    aRow.clear();
    aData.clear();
    aLineNo.clear();
    // The header row moves out of the data, so the first data row is row 1 while its line number
    // stays 2.
    nRowNum = 0;
    nLineNo = 0;
  }
  return *this;
}

bool TCSVFile::NextLine(std::string& line) {
  constexpr size_t kBlock = 64 * 1024;
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ >= buf_.size()) {
      buf_.resize(kBlock);
      file_.read(buf_.data(), static_cast<std::streamsize>(kBlock));
      buf_.resize(static_cast<size_t>(file_.gcount()));
      pos_ = 0;
      if (buf_.empty()) {
        // A last line of nothing but control bytes (a CR, a DOS end mark) is no row.
        return any && std::any_of(line.begin(), line.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 32; });
      }
    }
    any = true;
    const char* start = buf_.data() + pos_;
    const size_t avail = buf_.size() - pos_;
    // Lines end at LF only; a CR stays in the line until CleanField drops it.
    if (const void* nl = std::memchr(start, '\n', avail)) {
      const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - start);
      line.append(start, n);
      pos_ += n + 1;
      return true;
    }
    line.append(start, avail);
    pos_ = buf_.size();
  }
}

bool TCSVFile::ReadNextRow() {
  if (!file_.is_open()) return false;
  std::string raw;
  // At end of file the file is closed, so every later call gives false.
  if (!NextLine(raw)) {
    file_.close();
    return false;
  }
  ++line_;
  if (line_ == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);  // UTF-8 mark
  aRow = SplitRow(raw, cSeparator.empty() ? ',' : cSeparator[0]);
  aData.push_back(aRow);
  aLineNo.push_back(line_);
  nRowNum = static_cast<int>(aData.size());
  nLineNo = line_;
  return true;
}

std::string TCSVFile::Get(std::string_view header) const {
  const std::string want = UpperAscii(TrimBlanks(header));
  // Searches from the right, so with a repeated header the last such column wins. Matching ignores
  // ASCII case and spaces at either end.
  for (size_t i = aHeaders.size(); i-- > 0;) {
    // A row shorter than the headers gives "" for the missing columns.
    if (UpperAscii(TrimBlanks(aHeaders[i])) == want) return i < aRow.size() ? aRow[i] : "";
  }
  return "";
}

TagValue TCSVFile::GetRowAsTV() const {
  TagValue tv;
  for (size_t i = 0; i < aHeaders.size(); ++i) {
    // A column with a blank header is left out.
    if (TrimBlanks(aHeaders[i]).empty()) continue;
    tv.SetValue(aHeaders[i], i < aRow.size() ? aRow[i] : std::string());
  }
  return tv;
}

std::string TCSVFile::ListRow() const {
  return GetRowAsTV().ListValues();
}

void TCSVFile::AddRow(std::vector<std::string> row) {
  aData.push_back(std::move(row));
  // Line number 0 marks a row that was added, not read from the file; aRow stays as it was.
  aLineNo.push_back(0);
  nRowNum = static_cast<int>(aData.size());
}

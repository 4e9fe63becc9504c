/*
 * Keeps the profile as a vector of Line records, each holding its raw text and its own line end,
 * so Text() rebuilds the file byte for byte. Parse splits the text into lines, and ParseLine marks
 * each one as a section header, a key or other. FindSection, SectionEnd and FindKey scan that
 * vector from the top and compare names without regard to ASCII case. Set either rewrites a key
 * line's text or inserts a new line, taking its line end from the ones the file already uses. Load
 * and Save move the whole vector to and from disk, and error_ is reset at the start of each file
 * operation and holds errno after a failure.
 */
#include "shell/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr std::string_view kBlanks = " \t";
// The UTF-8 byte order mark. ParseLine skips it at the start of a line, so a file that begins with
// one still has its first header or key recognised.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  // Returns a view into the same buffer. "  a b " gives "a b" (b=2, e=4, substr(2,3)), and a line
  // of blanks alone gives an empty view.
  return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Only ASCII a–z are folded. Bytes of any other letter must match exactly.
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The length 3 makes the embedded NUL part of the set; a view built from the bare literal would
  // stop at that NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Writes all of `data` to fd, retrying short writes.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take fewer bytes than offered. The loop drops what was written and retries. On
    // failure errno is left as write set it, and Save reads it from there.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // "a.ini" gives ".", "/a.ini" gives "/", and "/etc/x/a.ini" gives "/etc/x".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

IniFile::Line IniFile::ParseLine(std::string text, std::string eol) {
  Line line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  std::string_view t = Trim(line.text);
  // The line's text keeps the mark unchanged; only the classification looks past it.
  if (t.starts_with(kBom)) t = Trim(t.substr(kBom.size()));
  // Blank lines and comment lines stay Kind::Other and are written back untouched.
  if (t.empty() || t[0] == ';' || t[0] == '#') return line;
  if (t[0] == '[') {
    size_t close = t.find(']');
    if (close != std::string_view::npos) {
      line.kind = Line::Kind::Section;
      // "[ Main ] x" is named "Main", and anything after ']' is ignored. A '[' line with no ']'
      // stays Other, so its following lines still belong to the section before it.
      line.name = std::string(Trim(t.substr(1, close - 1)));
    }
    return line;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;  // not a key line: kept, never matched
  std::string_view key = Trim(t.substr(0, eq));
  // A line such as "=value" has no name, so it is kept as Other.
  if (key.empty()) return line;
  line.kind = Line::Kind::Key;
  line.name = std::string(key);
  return line;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  size_t pos = 0;
  // Empty text gives no lines. A final "\n" ends the loop without adding an empty line, so "a\n"
  // becomes one line with eol "\n", and Text() gives back "a\n".
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A last line may end in a CR alone: a line end, not part of a value
      // (a key set after it would otherwise turn it into CR LF and change
      // the value on the next read).
      std::string_view last = text.substr(pos);
      const bool cr = last.back() == '\r';
      if (cr) last.remove_suffix(1);
      lines_.push_back(ParseLine(std::string(last), cr ? "\r" : ""));
      break;
    }
    size_t end = nl;
    std::string eol = "\n";
    // Only a CR directly before the LF is taken as part of the line end. A CR anywhere else stays
    // in the text.
    if (end > pos && text[end - 1] == '\r') {
      --end;
      eol = "\r\n";
    }
    lines_.push_back(ParseLine(std::string(text.substr(pos, end - pos)), eol));
    pos = nl + 1;
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

bool IniFile::Load() {
  error_ = 0;
  lines_.clear();
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // lines_ was cleared above, so a missing file loads as an empty profile.
    if (errno == ENOENT) return true;
    error_ = errno;
    return false;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  Parse(data);
  return true;
}

bool IniFile::CreateIfMissing() {
  error_ = 0;
  // O_EXCL tests for the file and creates it in one step, so an existing file is never truncated.
  // EEXIST therefore counts as success.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return true;
  error_ = errno;
  return false;
}

bool IniFile::Save() {
  error_ = 0;
  // mkstemp fills in the X's in tmp itself. The temporary file sits in the target's directory, so
  // the rename stays within one filesystem.
  std::string tmp = path_ + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  // Keep the file's permissions; a new file is the user's alone (it holds the
  // enciphered password).
  struct stat st;
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  mode_t mode = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  // The steps short-circuit, so error_ takes the errno of the first one that failed. The fsync
  // before the rename means the name never points at unflushed data.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, Text()) && ::fsync(fd) == 0;
  if (!ok) error_ = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error_ = errno;
  }
  if (ok && ::rename(tmp.c_str(), path_.c_str()) != 0) {
    ok = false;
    error_ = errno;
  }
  // On any failure the temporary file is unlinked, and the original file has not been touched.
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened or synced does not fail the save.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

int IniFile::FindSection(std::string_view section) const {
  std::string_view want = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    // The first matching header wins. Keys under a later header with the same name are never found
    // by Get, Set or Remove.
    if (lines_[i].kind == Line::Kind::Section && SameName(lines_[i].name, want)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

size_t IniFile::SectionEnd(int header) const {
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines_.size() && lines_[i].kind != Line::Kind::Section) ++i;
  return i;
}

int IniFile::FindKey(std::string_view section, std::string_view key) const {
  int header = FindSection(section);
  if (header < 0) return -1;
  std::string_view want = Trim(key);
  size_t end = SectionEnd(header);
  // The first matching key in the section wins. Later duplicates are kept in the text but are
  // never read or changed.
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Line::Kind::Key && SameName(lines_[i].name, want)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  int i = FindKey(section, key);
  if (i < 0) return std::nullopt;
  std::string_view t = lines_[i].text;
  // The value starts after the first '=', so "key = a=b " reads as "a=b".
  return std::string(Trim(t.substr(t.find('=') + 1)));
}

std::string IniFile::Get(std::string_view section, std::string_view key,
                         std::string_view def) const {
  auto v = Get(section, key);
  return v ? *v : std::string(def);
}

std::string IniFile::NewLineEnd() const {
  for (const auto& l : lines_) {
    // A lone CR or a missing line end (both possible only on the last line) is skipped. A CR LF
    // file therefore gets "\r\n" on new lines, and a file with no full line end gets "\n".
    if (!l.eol.empty() && l.eol != "\r") return l.eol;
  }
  return "\n";
}

void IniFile::EndLine(Line& line, const std::string& eol) {
  // A lone CR before a following line would read back as a CR inside one merged line, so it
  // becomes CR LF. A missing line end gets the file's own.
  if (line.eol.empty()) line.eol = eol;
  if (line.eol == "\r") line.eol = "\r\n";
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view sec = Trim(section);
  std::string_view k = Trim(key);
  // Names and values that would read back as other lines are refused, so no
  // value can add keys or sections of its own.
  if (sec.empty() || k.empty() || HasLineBreakOrNul(sec) || HasLineBreakOrNul(k) ||
      HasLineBreakOrNul(value) || sec.find(']') != std::string_view::npos ||
      k.find('=') != std::string_view::npos || k[0] == '[' || k[0] == ';' || k[0] == '#' ||
      k.starts_with(kBom)) {
    return false;
  }
  // The value is trimmed because blanks at its ends would be lost on the next read anyway.
  std::string_view v = Trim(value);
  int i = FindKey(sec, k);
  if (i >= 0) {
    Line& l = lines_[i];
    // The key keeps the spelling already in the file, whatever case the caller used. Blanks around
    // the '=' are not kept.
    l.text = l.name + "=" + std::string(v);
    return true;
  }
  const std::string eol = NewLineEnd();
  Line entry{std::string(k) + "=" + std::string(v), eol, Line::Kind::Key, std::string(k)};
  int header = FindSection(sec);
  size_t at;
  if (header < 0) {
    // A new section goes at the end of the file. The old last line gets a line end first, so the
    // header starts a line of its own.
    if (!lines_.empty()) EndLine(lines_.back(), eol);
    lines_.push_back({"[" + std::string(sec) + "]", eol, Line::Kind::Section, std::string(sec)});
    at = lines_.size();
  } else {
    // After the section's last key, so comments and blank lines that close the
    // section stay where they are.
    at = static_cast<size_t>(header) + 1;
    size_t end = SectionEnd(header);
    for (size_t j = at; j < end; ++j) {
      // Example: header at 2, keys at 3 and 4, a comment at 5, a blank line at 6 and the next
      // header at 7 give at=5. In a section with no keys, the new key goes right after the header.
      if (lines_[j].kind == Line::Kind::Key) at = j + 1;
    }
  }
  // Here at is always at least 1. This gives the line before the insertion a line end when it was
  // the unterminated last line.
  if (at > 0) EndLine(lines_[at - 1], eol);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return true;
}

bool IniFile::Remove(std::string_view section, std::string_view key) {
  int i = FindKey(section, key);
  if (i < 0) return false;
  // Only the first match is erased, so a later duplicate in that section becomes the one Get
  // reads.
  lines_.erase(lines_.begin() + i);
  return true;
}

bool IniFile::HasSection(std::string_view section) const {
  return FindSection(section) >= 0;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  for (const auto& l : lines_) {
    if (l.kind != Line::Kind::Section) continue;
    bool seen = false;
    // Duplicates are dropped without regard to case, and the first spelling met is kept.
    for (const auto& s : out) seen = seen || SameName(s, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  int header = FindSection(section);
  if (header < 0) return out;
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind != Line::Kind::Key) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || SameName(s, lines_[i].name);
    // As with Sections: each key appears once, spelled as it first appears.
    if (!seen) out.push_back(lines_[i].name);
  }
  return out;
}

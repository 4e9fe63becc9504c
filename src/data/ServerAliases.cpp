/*
 * Keeps the server alias table: an INI-style text file of sections in the program folder, with
 * each section's password sealed under a random key kept in a second file. ReadFile parses the
 * whole file into sections of key/value items, and FromSection turns one section into a
 * ServerAlias. SERVERALIASFIND also unseals the password with the key from LoadKey.
 * SERVERALIASSAVE and SERVERALIASDELETE read every section, change the list in memory and write it
 * all back through WritePrivate, so each write replaces the file with the fixed header and drops
 * hand-written comment lines. gError holds the last failure text; FIND, SAVE and DELETE clear it
 * first.
 */
#include "data/ServerAliases.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>

#include "common/CardSeal.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Value.h"

namespace {

// One text for the whole process. It keeps the last failure until the next FIND, SAVE or DELETE
// clears it, so SERVERALIASERROR must be read right after the call that failed.
std::string gError;

// The key length in bytes. The key file stores it as 64 hex digits followed by a line end.
constexpr size_t kKeyLen = 32;

// Lower-case hex, high half of each byte first: the byte 0xA5 gives "a5".
std::string ToHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += d[p[i] >> 4];
    out += d[p[i] & 15];
  }
  return out;
}

// Either case is accepted: "0A" and "0a" both give the byte 10. An odd length or any other
// character returns false, possibly leaving `out` partly filled.
bool FromHex(std::string_view h, std::string& out) {
  if (h.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < h.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(h[i + k])));
      int x = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (x < 0) return false;
      v = v * 16 + x;
    }
    out += static_cast<char>(v);
  }
  return true;
}

// True only when the last read() returned 0 (end of file). A read error returns false even though
// part of the file may already be in `out`.
bool ReadAll(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

// Writes a file readable by this user alone: a temporary file, then renamed.
bool WritePrivate(const std::string& path, const std::string& text) {
  // The process id in the temporary name keeps two processes saving at once from writing the same
  // temporary file. The rename then swaps the whole file in one step, so a reader sees either the
  // old text or the new text.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  // The fchmod repeats 0600 because the create mode is reduced by the umask, and because a
  // leftover temporary file opened with O_TRUNC keeps its old mode.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Flushed before the rename, so the name never points at text that has not reached the disk. The
  // && order still runs fsync and close after a short write.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the existing table stays as it was.
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The installation's key; made on first use when `create` is set.
bool LoadKey(std::string& key, bool create) {
  // Trailing whitespace, such as the line end this function writes, is trimmed before decoding.
  // Any other length or character is reported as damaged rather than replaced, because a new key
  // could not open passwords already sealed under the old one.
  const std::string path = PROGRAMPATH(SERVERALIASKEYFILE);
  std::string text;
  if (ReadAll(path, text)) {
    struct stat st {};
    // An existing key file that group or others could read is tightened to 0600 on every load.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077)) ::chmod(path.c_str(), 0600);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (FromHex(text, key) && key.size() == kKeyLen) return true;
    gError = std::string(SERVERALIASKEYFILE) + " is damaged";
    return false;
  }
  if (!create) {
    gError = std::string(SERVERALIASKEYFILE) + " is missing";
    return false;
  }
  // The new key comes from OpenSSL's RAND_bytes. Any return other than 1 is a failure, and no file
  // is made.
  unsigned char k[kKeyLen];
  if (RAND_bytes(k, kKeyLen) != 1) {
    gError = "No random source for the key";
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes creation fail when the file exists. On EEXIST the call repeats with create false
  // and reads the key the other process wrote, so two processes creating at once end up with one
  // key.
  if (fd < 0) {
    // Another process made it meanwhile: use theirs.
    if (errno == EEXIST) return LoadKey(key, false);
    gError = "Cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string hex = ToHex(k, kKeyLen) + "\n";
  bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // A failed write removes the partial file, so the next call makes a fresh key instead of finding
  // a damaged one.
  if (!ok) {
    ::unlink(path.c_str());
    gError = "Cannot write " + path;
    return false;
  }
  // `key` receives the raw 32 bytes, not their hex text.
  key.assign(reinterpret_cast<char*>(k), kKeyLen);
  return true;
}

// The items keep file order. Get compares keys without ASCII case and returns the first match, or
// "" when there is none, so a missing key and an empty value read the same.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> items;
  std::string Get(const std::string& key) const {
    for (auto& [k, v] : items)
      if (UpperAscii(k) == UpperAscii(key)) return v;
    return {};
  }
};

// A missing or unreadable file gives no sections. Items before the first header and lines with
// neither form are dropped. Sections with the same name are all kept, in file order.
std::vector<Section> ReadFile() {
  std::vector<Section> out;
  std::string text;
  if (!ReadAll(PROGRAMPATH(SERVERALIASFILE), text)) return out;
  size_t p = 0;
  // The test uses <= so that a last line without a line end is still read; p then becomes
  // size()+1, which ends the loop.
  while (p <= text.size()) {
    size_t e = text.find('\n', p);
    std::string line = ALLTRIM(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
    // Strips the carriage return that CR LF line ends leave, then trims again.
    if (!line.empty() && line.back() == '\r') line = ALLTRIM(line.substr(0, line.size() - 1));
    p = e == std::string::npos ? text.size() + 1 : e + 1;
    // Lines beginning with ';' or '#' are comments.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      out.push_back({ALLTRIM(line.substr(1, line.size() - 2)), {}});
    } else if (size_t eq = line.find('='); eq != std::string::npos && !out.empty()) {
      out.back().items.emplace_back(ALLTRIM(line.substr(0, eq)), ALLTRIM(line.substr(eq + 1)));
    }
  }
  return out;
}

// "  default " and "" both become "OFFICE", and " office " becomes "OFFICE". Only SERVERALIASFIND
// normalises names this way.
std::string Normal(const std::string& alias) {
  std::string a = UpperAscii(ALLTRIM(alias));
  return a.empty() || a == "DEFAULT" ? "OFFICE" : a;
}

// Only the first character counts: "Yes", "true" and "1" are true; "F", "no" and "" are false.
bool Truth(const std::string& v) {
  return !v.empty() && std::strchr("TtYy1", v[0]) != nullptr;
}

ServerAlias FromSection(const Section& s) {
  ServerAlias a;
  a.name = s.name;
  a.host = s.Get("Host");
  std::string port = s.Get("Port");
  // A missing port, a port that is not a number ("abc" gives 0 from atoi) or 0 becomes 3306.
  a.port = port.empty() ? 3306 : static_cast<unsigned>(std::atoi(port.c_str()));
  if (a.port == 0) a.port = 3306;
  a.user = s.Get("User");
  a.developer = Truth(s.Get("Developer"));
  // A missing or non-numeric Order gives 0.
  a.order = std::atoi(s.Get("Order").c_str());
  a.tls = Truth(s.Get("TLS"));
  a.tlsCa = s.Get("TLSCA");
  return a;
}

// Every write begins with this header. Comments and blank lines of the old file are not kept, and
// sections and items are written in list order.
std::string WriteText(const std::vector<Section>& sections) {
  std::string out =
      "; Server aliases of this installation. Passwords are enciphered under the key in\n"
      "; " +
      std::string(SERVERALIASKEYFILE) + "; write them with the program's server-alias command.\n";
  for (const auto& s : sections) {
    out += "\n[" + s.name + "]\n";
    for (const auto& [k, v] : s.items) out += k + "=" + v + "\n";
  }
  return out;
}

// Applied to the upper-cased, trimmed name. Inner blanks or brackets are refused, so the name can
// always be written back as a section header.
bool ValidName(const std::string& alias) {
  if (alias.empty()) return false;
  for (char c : alias)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

}  // namespace

std::string SERVERALIASERROR() {
  return gError;
}

// The first section whose name matches wins. If no section matches, the result is nullopt with
// gError left empty, which tells an absent alias apart from a broken entry. Without a Password
// item the alias comes back with an empty password and the key file is never read. The host is
// checked only after the password.
std::optional<ServerAlias> SERVERALIASFIND(const std::string& alias) {
  gError.clear();
  const std::string want = Normal(alias);
  for (const auto& s : ReadFile()) {
    if (UpperAscii(s.name) != want) continue;
    ServerAlias a = FromSection(s);
    std::string stored = s.Get("Password");
    // A stored password must carry the seal form. A clear password is refused, never passed on.
    if (!stored.empty()) {
      std::string key;
      if (!CARDISSEALED(stored)) {
        gError = "The password of server " + a.name + " is not stored protected";
        return std::nullopt;
      }
      // The key is never created here (create is false), so sealed passwords without a key file
      // fail as "missing".
      if (!LoadKey(key, false)) return std::nullopt;
      std::optional<std::string> plain = GCMUNSEAL(key, stored);
      if (!plain) {
        gError = "The password of server " + a.name + " cannot be deciphered";
        return std::nullopt;
      }
      a.password = std::move(*plain);
    }
    if (a.host.empty()) {
      gError = "Server " + a.name + " has no host";
      return std::nullopt;
    }
    return a;
  }
  return std::nullopt;
}

// stable_sort keeps file order among equal Order values: Orders 2,0,1,0 come out as the first 0,
// the second 0, then 1, then 2. Passwords stay empty and gError is not cleared.
std::vector<ServerAlias> SERVERALIASLIST() {
  std::vector<ServerAlias> out;
  for (const auto& s : ReadFile()) out.push_back(FromSection(s));
  std::stable_sort(out.begin(), out.end(),
                   [](const ServerAlias& a, const ServerAlias& b) { return a.order < b.order; });
  return out;
}

bool SERVERALIASSAVE(const std::string& alias, const std::string& host, unsigned port,
                     const std::string& user, const std::string& password, bool developer,
                     int order) {
  gError.clear();
  const std::string name = UpperAscii(ALLTRIM(alias));
  if (!ValidName(name)) {
    gError = "A server alias is letters, digits, '_', '-' and '.'";
    return false;
  }
  // Host and user must each be one line, because each item is written as a single key=value line
  // and a line break would start another item or section.
  if (ALLTRIM(host).empty() || host.find_first_of("\r\n") != std::string::npos ||
      user.find_first_of("\r\n") != std::string::npos) {
    gError = "A server needs a host on one line";
    return false;
  }
  std::string key;
  // The key file is created on the first save, before the table is read.
  if (!LoadKey(key, true)) return false;
  // A GCMSEAL failure becomes "" and is caught just below. An empty password is stored as an empty
  // Password item.
  std::string cipher = password.empty() ? "" : GCMSEAL(key, password).value_or("");
  if (!password.empty() && cipher.empty()) {
    gError = "The password could not be enciphered";
    return false;
  }
  auto sections = ReadFile();
  auto it = std::find_if(sections.begin(), sections.end(),
                         [&](const Section& s) { return UpperAscii(s.name) == name; });
  // Replacing a section keeps its position in the file and its name as written.
  Section fresh{it == sections.end() ? name : it->name, {}};
  fresh.items = {{"Host", ALLTRIM(host)},
                 {"Port", std::to_string(port ? port : 3306)},
                 {"User", user},
                 {"Password", cipher},
                 {"Developer", developer ? "T" : "F"},
                 {"Order", std::to_string(order)}};
  // From a replaced section only TLS and TLSCA are carried over. Any other hand-written item of
  // that section is dropped.
  if (it != sections.end()) {
    // TLS settings written by hand stay.
    for (const char* k : {"TLS", "TLSCA"})
      if (std::string v = it->Get(k); !v.empty()) fresh.items.emplace_back(k, v);
    *it = std::move(fresh);
  } else {
    sections.push_back(std::move(fresh));
  }
  if (!WritePrivate(PROGRAMPATH(SERVERALIASFILE), WriteText(sections))) {
    gError = "Cannot write " + PROGRAMPATH(SERVERALIASFILE);
    return false;
  }
  return true;
}

// The name is trimmed and upper-cased but not passed through Normal, so "" or "DEFAULT" does not
// mean OFFICE here. Every section with that name is removed.
bool SERVERALIASDELETE(const std::string& alias) {
  gError.clear();
  const std::string name = UpperAscii(ALLTRIM(alias));
  auto sections = ReadFile();
  auto it = std::remove_if(sections.begin(), sections.end(),
                           [&](const Section& s) { return UpperAscii(s.name) == name; });
  if (it == sections.end()) {
    gError = "No server alias " + alias;
    return false;
  }
  sections.erase(it, sections.end());
  if (!WritePrivate(PROGRAMPATH(SERVERALIASFILE), WriteText(sections))) {
    gError = "Cannot write " + PROGRAMPATH(SERVERALIASFILE);
    return false;
  }
  return true;
}

// Exit codes: 0 on success, 1 when the save or delete failed (the reason goes to `err`), and 2 for
// a usage or port error.
int SERVERALIASCOMMAND(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err) {
  const std::string usage =
      "usage: save ALIAS HOST PORT USER [--developer] [--order N]  (password on standard "
      "input)\n       delete ALIAS\n       list\n";
  if (args.empty()) {
    err << usage;
    return 2;
  }
  const std::string cmd = LowerAscii(args[0]);
  if (cmd == "list" && args.size() == 1) {
    for (const auto& a : SERVERALIASLIST())
      out << a.name << " " << a.host << ":" << a.port << " " << a.user
          << (a.developer ? " developer" : "") << "\n";
    return 0;
  }
  if (cmd == "delete" && args.size() == 2) {
    if (SERVERALIASDELETE(args[1])) return 0;
    err << SERVERALIASERROR() << "\n";
    return 1;
  }
  if (cmd == "save" && args.size() >= 5) {
    bool developer = false;
    int order = 0;
    // Options start after the fifth argument. "--order" without a value after it, or any unknown
    // word, is a usage error.
    for (size_t i = 5; i < args.size(); ++i) {
      if (args[i] == "--developer") {
        developer = true;
      } else if (args[i] == "--order" && i + 1 < args.size()) {
        order = std::atoi(args[++i].c_str());
      } else {
        err << usage;
        return 2;
      }
    }
    const std::string& port = args[3];
    // At most five digits, so the std::stoul below cannot throw. A port of 0 is turned into 3306
    // by SERVERALIASSAVE.
    if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit) || port.size() > 5) {
      err << "The port must be a number\n";
      return 2;
    }
    std::string password;
    // Only the first line of `in` is the password, with a CR removed. An empty line or end of
    // input saves the alias with no password.
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (SERVERALIASSAVE(args[1], args[2], static_cast<unsigned>(std::stoul(port)), args[4],
                        password, developer, order))
      return 0;
    err << SERVERALIASERROR() << "\n";
    return 1;
  }
  err << usage;
  return 2;
}

#pragma once
// A reader and writer of the Windows profile format ("[Section]" lines and
// "key=value" lines) that changes only the keys it is told to: comments, blank
// lines, unknown and malformed lines and the line ends of the file are written
// back as they were read. Section and key names are compared without case;
// blanks around names and values are not part of them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  // Reads the file. A missing file is an empty profile (true); a file that
  // exists but cannot be read gives false with Error() set to the errno.
  bool Load();
  // Rewrites the file atomically: a temporary file beside it is written,
  // flushed and renamed over it, so a crash leaves the old or the new file.
  bool Save();
  // Creates the file empty when it does not exist (existing files untouched).
  bool CreateIfMissing();

  // Parses text as the file's contents (Load without the file).
  void Parse(std::string_view text);
  // The profile as it would be written.
  std::string Text() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string Get(std::string_view section, std::string_view key, std::string_view def) const;
  // Sets a key, adding the section and key when absent. A value holding a line
  // break or a NUL byte cannot be stored in this format and is refused (false).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes a key; false when there was none.
  bool Remove(std::string_view section, std::string_view key);

  bool HasSection(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

  const std::string& Path() const { return path_; }
  int Error() const { return error_; }

 private:
  struct Line {
    std::string text;  // the line as read, without its line end
    std::string eol;   // "\r\n", "\n"; for the last line also "\r" or "" (none)
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string name;  // section name or key, trimmed
  };
  // Index of the section's header line, -1 when absent. Keys before any
  // section header belong to no section and are never matched.
  int FindSection(std::string_view section) const;
  // End (exclusive) of the section that starts at header line `header`.
  size_t SectionEnd(int header) const;
  int FindKey(std::string_view section, std::string_view key) const;
  std::string NewLineEnd() const;
  // Gives a line that ends the file a line end before another follows it.
  static void EndLine(Line& line, const std::string& eol);
  static Line ParseLine(std::string text, std::string eol);

  std::string path_;
  std::vector<Line> lines_;
  int error_ = 0;
};

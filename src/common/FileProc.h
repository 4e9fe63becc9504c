#pragma once
// The whole-file writer, the appender of logs, a reader of text lines, the
// comma-separated writer, "show this text in its program", and TCSVFile, the
// reader of delimited files with a header row (the acquirer's daily files).
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/TagValueCls.h"
#include "common/Value.h"

// Writes the file anew with exactly these bytes. The text goes to a temporary
// file in the same folder, is flushed to disk and then renamed over the
// target, so readers see the old file or the new one, never a part. False on
// any failure; an existing file is then left as it was. With `debugOnly` and
// an operation mode other than "DEBUG" nothing is written and the result is
// true.
bool MEMOWRIT(const std::string& file, std::string_view text, bool debugOnly = false);
// The whole file; "" when it cannot be read.
std::string MEMOREAD(const std::string& file);
// Appends the bytes, creating the file (mode 0600: logs may hold customer
// data) when missing. `debugOnly` as for MEMOWRIT.
bool ADDTOFILE(const std::string& file, std::string_view text, bool debugOnly = false);
// The file's lines, wrapped at 80 characters as a memo display shows them,
// trailing blanks removed. Line ends may be CR LF, LF or CR.
Array FILEINTOARRAY(const std::string& file);
// Writes rows of values (XTOC text) separated by "," with CR LF line ends,
// after an optional header line. A cell holding a comma, a double quote or a
// line break is put in double quotes with its quotes doubled, so it stays one
// column. Result of MEMOWRIT.
bool WRITEARRAYTOCSV(const Array& rows, const std::string& file,
                     const std::optional<Array>& headers = std::nullopt);

// Opens a file in the program associated with its type; true when started.
// Opens a file or an address with the desktop's program (xdg-open, started
// with an argument vector, no shell); false when it cannot be started.
bool XDGOPEN(const std::string& pathOrUrl);

using FileOpener = std::function<bool(const std::string& path)>;
// Replaces the opener (tests record instead of opening); an empty function
// restores the default (xdg-open). Returns the previous one.
FileOpener SETFILEOPENER(FileOpener opener);
// Writes the text to a file of that name (reduced to a safe base name) in a
// new private folder under the temporary folder and opens it. The folders
// are removed when the program ends (the opened program may still be reading
// before that) or by FILEOPENCLEANUP. `written`, when given, gets the file's
// path once it is written, so a caller can say where it is when no program
// opened it.
bool FILEWRITETHENOPEN(const std::string& name, std::string_view text,
                       std::string* written = nullptr);
// The safe base name FILEWRITETHENOPEN uses: the last part of the name, no
// control characters, at most 200 bytes, never empty, "." or "..".
std::string FILESAFENAME(const std::string& name);
void FILEOPENCLEANUP();
// Removes the folders of FILEWRITETHENOPEN that a killed program left in the
// temporary folder (the start-up calls it); those of a running one stay.
void FILEOPENREMOVESTALE();

// Whether a text is well-formed UTF-8: no overlong forms, surrogates or
// code points beyond U+10FFFF (what the server's utf8mb4 columns take).
bool UTF8VALID(std::string_view s);

// Reader of delimited files: one row per line, fields split at the separator
// (no quoting), trimmed of blanks. A line that is valid UTF-8 is kept as
// UTF-8; any other line is read as Windows-1252 and converted to UTF-8.
// Control characters (CR, tabs unless they separate, others) are dropped.
class TCSVFile : public Object {
 public:
  std::vector<std::string> aHeaders;            // the first row
  std::vector<std::vector<std::string>> aData;  // rows read or added, in order
  std::vector<int> aLineNo;                     // file line of each row of aData (0: added)
  std::vector<std::string> aRow;                // the current row
  int nRowNum = 0;                              // rows in aData
  int nLineNo = 0;                              // file line of the current row
  std::string cFileName;
  std::string cSeparator = ",";

  TCSVFile() = default;
  explicit TCSVFile(const std::string& file, const std::string& separator = ",",
                    bool noHeader = false) {
    New(file, separator, noHeader);
  }
  std::string ClassName() const override { return "TCSVFILE"; }

  // Opens the file when it exists and, unless `noHeader`, reads the header.
  TCSVFile& New(const std::string& file = "", const std::string& separator = ",",
                bool noHeader = false);
  bool IsOpen() const { return file_.is_open(); }
  // The next row into aRow (appended to aData); false at the end of the file,
  // which is then closed.
  bool ReadNextRow();
  // The current row's field under the header (without case; of repeated
  // headers the later column); "" when none.
  std::string Get(std::string_view header) const;
  // The current row as a record: one tag per non-empty header, "" for
  // missing fields, the later of repeated headers.
  TagValue GetRowAsTV() const;
  std::string ListRow() const;
  void AddRow(std::vector<std::string> row);
  // Delimited files are written with WRITEARRAYTOCSV; this writes nothing
  // and says so.
  bool WriteFile(const std::string& file) { return false; }

 private:
  bool NextLine(std::string& line);

  std::ifstream file_;
  std::string buf_;
  size_t pos_ = 0;
  int line_ = 0;
};

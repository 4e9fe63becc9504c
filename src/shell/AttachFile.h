#pragma once
// File attachments: whole files kept in the company table `AttachFile`
// (contracts, forms, statements from merchants) so every workstation can
// open them. An attachment is referred to elsewhere by its file code, "AF"
// followed by its id in 8 digits.
//
// `Data` holds "@" followed by the Base64 text of the file; a value without
// "@" is the raw file (older rows). Bytes come back exactly as attached.
#include <cstdint>
#include <optional>
#include <string>

#include "common/Decimal.h"

inline constexpr std::int64_t AFQUICKMAXBYTES = 5242880;   // 5 MB, quick attach
inline constexpr std::int64_t AFMAXBYTES = 10485760;       // 10 MB, attach with details
inline constexpr const char* AFINFOWINDOWNAME = "AttachFile";

class TAttachFile {
 public:
  Decimal id;  // 0 until stored
  std::string MerchID;
  std::string Descrip;
  std::string DTAdded;  // 14-character date-time; now when empty at save
  std::string AddedBy;
  std::string Note;
  std::string Data;  // as stored: "@" + Base64, or raw bytes
  std::string FileName;
  std::string ErrorText;  // the server's text after a failed load or save

  // "AF" + the id in 8 digits.
  std::string FileCode() const;
  // The file's bytes.
  std::string FileData() const;
  // Stores the bytes as "@" + Base64.
  void SetFileData(const std::string& bytes);
  // By id ("42") or file code ("AF00000042"); false when there is no row.
  bool Load(const std::string& idOrCode);
  // Inserts the row in one statement (a refused insert leaves no row) or
  // updates it. False, with ErrorText, when the server refused it.
  bool Save();
  bool Open() const;
};

// The id of a file code ("AF00000042" -> 42), or of a plain number; 0 when
// the text is neither.
Decimal AFCODETOID(const std::string& code);

// Reads a file of at most `limit` bytes. The size is checked before any
// byte is read, and the read stops past the limit, so a file that grows in
// between is refused too. nullopt when it is too large (`tooLarge` set) or
// cannot be read.
std::optional<std::string> AFREADFILE(const std::string& path, std::int64_t limit,
                                      bool* tooLarge = nullptr);

// Quick attach (workflow tasks): pick a file, store it, return its file
// code ("" when cancelled, refused or failed). The stored name goes to
// `storedName` when given.
std::string QUICKATTACHFILE(const std::string& prompt = "Select a file to attach",
                            const std::string& merchId = "", std::string* storedName = nullptr);
// Attach with a description and notes (merchant editor). True when stored.
bool ATTACHFILE(const std::string& merchId = "", const std::string& descrip = "",
                const std::string& note = "", const std::string& filters = "All Files (*)");

// The details dialog "AttachFile".
struct AttachInfo {
  std::string fileName;
  std::string descrip;
  std::string added;  // 14-character date-time
  std::string by;
  std::string note;
};
std::optional<AttachInfo> AFEDITINFO(const AttachInfo& info);

// The stored file name of a path: its base name, an extension asked for
// when it has none (or one shorter than 2 or longer than 5 characters with
// the dot), the name cut to 40 when name and extension pass 60.
std::string AFFIXNAME(const std::string& path);

// Opens an attachment with the desktop's program: its bytes go to a file
// named after the stored name (reduced to a safe base name, ".pdf" added
// when it has no dot) in a private temporary folder. False when there is
// no such attachment or it could not be written or started.
bool AFOPENFILE(const std::string& idOrCode);
// Saves an attachment to a file the operator picks. True when written.
bool AFSAVEFILE(const std::string& idOrCode);

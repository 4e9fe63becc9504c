#pragma once
// The acquirer's (Elavon's) daily files: fetching every file of the inbox of
// its SFTP file gateway with the curl program, unpacking the ZIP archives,
// and storing every unpacked file whole as a row of the common table
// `DailyFiles`, where the posting finds it.
//
// A file goes: gateway inbox -> "Elavon/Inbox/" (an archive gets ".done"
// once unpacked) -> "Elavon/Core365/" -> a `DailyFiles` row ->
// "Elavon/Core365/Done/".
//
// Names that come from outside (the gateway's listing, the entries of an
// archive) are used only as plain base names inside the intended folder: a
// name with a path separator, "..", an absolute path, a control character
// or a leading "." is refused and reported, never followed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Decimal.h"

inline constexpr const char* ELSOURCE = "ELAVON365";

// The work folders under the program folder (each ends in "/").
std::string ELINBOXFOLDER();
std::string ELCORE365FOLDER();
std::string ELDONEFOLDER();

// ---- Entry points (Tasks menu, scheduler) ----------------------------------------

// "Load New Elavon Files": ELAVONLOADRUN, refused with a box while a load of
// this program is running (LOADOPBUSY).
void ELAVONLOADAUTO();
// The download when "Elavon Load Inbox" is on, then the posting of every
// entity (the poster registered with LOADSETPOSTER); the daily load's step.
void ELAVONLOADRUN();
// The download of the daily load: ELLOADFROMFTP then ELCOPYTODATABASE.
void ELAVONDOWNLOAD();
// The menu item "Download Elavon Inbox": the same, but settings that keep
// the download from running are named in one box and their task is the
// operator's; waiting files are stored all the same. Refused with a box
// while a load of this program is running.
void ELAVONDOWNLOADMENU();
// Lists, downloads and unpacks; the number of archives unpacked.
int ELLOADFROMFTP();
// The names of the gateway's listing ("FTPList.txt": one name a line, LF or
// CR LF; blank lines, "." and ".." skipped): the plain names that may be
// fetched as they stand, in the listing's order, and the others as shown in
// a report (control characters as "?") with why they are refused.
struct ElListing {
  std::vector<std::string> wanted;
  struct Refused {
    std::string shown, why;
  };
  std::vector<Refused> refused;
};
ElListing ELREADLISTING(std::string_view listing);
// Downloads the names of a listing (one name a line) into the inbox: the
// download list, one line per name ("<name> downloaded", "<name> failed",
// ...). The listing is what the gateway sent: every name is checked.
std::vector<std::string> ELDOWNLOADLISTED(const std::string& listing);
// Unpacks every archive waiting in the inbox (each then gets the suffix
// ".done"); the number unpacked. A file delivered as it is (not an archive)
// moves to "Core365" to be stored. Lines for the download list are appended
// to `report`.
int ELUNZIPINBOX(std::vector<std::string>* report = nullptr);
// Stores the unpacked files; the number of rows stored.
int ELCOPYTODATABASE();
// The lines of "FTPErr.txt" that begin with "curl" (without case, after
// trimming), each trimmed and ended with CR LF.
std::string ELREADERR();

// ---- Names -------------------------------------------------------------------------

// The plain base name to use for an outside name, or nullopt (with the
// reason in `why`) when it must be refused. With `inArchive` a name in
// folders ("daily/F.txt") gives its last part; otherwise (a listing) only a
// plain name passes. Refused always: empty, "." or "..", ".." as a part, a
// leading "/" or drive ("C:"), a backslash, control characters, text that is
// not UTF-8, a leading "." of the base name, more than 255 bytes.
std::optional<std::string> ELSAFENAME(std::string_view name, bool inArchive,
                                      std::string* why = nullptr);
// The name made printable for a report (control characters as "?").
std::string ELSHOWNAME(std::string_view name);

// The stored date: the last 8 characters of the file name.
std::string ELFILEDATE(const std::string& name);
// The entity: the 6 characters that begin at the sixth character after the
// last "." of the name (from the sixth character when it has none).
std::string ELFILEISOCODE(const std::string& name);

// ---- Archives ----------------------------------------------------------------------

struct ElUnzipResult {
  bool ok = false;                   // the archive was read to its end without a fault
  std::vector<std::string> files;    // base names written into the folder
  std::vector<std::string> refused;  // "<entry> (<why>)" of entries not written
  std::string error;                 // why it could not be unpacked ("" when ok)
};
// What one archive may unpack to. A daily file can never be larger than a
// `DailyFiles` row (the server's packet, at most 1 GB); an archive that
// unpacks to more than this is refused whole rather than fill the disk.
struct ElUnzipLimits {
  uint64_t maxBytes = uint64_t{4} << 30;  // all entries together
  size_t maxEntries = 10000;              // entries of any kind
};
// Unpacks the archive into the folder. Entries are first written to a
// private folder beside them; only when the whole archive read without a
// fault and within the limits do they take their names in `folder`
// (replacing files of the same name), so a damaged archive leaves nothing
// behind.
ElUnzipResult ELUNZIP(const std::string& archive, const std::string& folder,
                      const ElUnzipLimits& limits = {});

// ---- The gateway -------------------------------------------------------------------

// Company settings: "Elavon SFTP Host" (host name, "host:port" or
// "[v6address]:port"; no built-in host), "Elavon SFTP Host SHA256" (the
// SHA-256 fingerprint of the gateway's host key as ssh-keygen -l shows it,
// with or without "SHA256:"; no connection is made without it),
// "Elavon FTP UserID", "Elavon FTP Pass" (stored enciphered, ELSETFTPPASSWORD),
// "Elavon SFTP Identity File" (a private key file on the workstation, for
// key authentication; optional), "Elavon SFTP Inbox" (the folder listed,
// default "/Inbox/").
struct ElSftpConfig {
  std::string host;  // host name or [v6 address]
  int port = 22;
  std::string hostKey;  // fingerprint, base64 without padding
  std::string user;
  std::string password;  // deciphered
  std::string identityFile;
  std::string inbox;  // begins and ends with "/"
  std::string error;  // what is missing or wrong; "" when usable
  bool Ok() const { return error.empty(); }
};
ElSftpConfig ELSFTPCONFIG();
// "sftp://host:port" + the path, percent-encoded.
std::string ELSFTPURL(const ElSftpConfig& config, const std::string& path);
// Stores the SFTP password enciphered (AES-256-GCM, "gcm1:" and hex) under
// the installation's settings key ("CorvantaAdm.secrets" [Settings] Key, 64
// hex digits); false, storing nothing, when no key is configured.
bool ELSETFTPPASSWORD(const std::string& password);
// The deciphered password ("" when none or undecipherable). Values older
// versions stored DES-wrapped or in clear are still read, so they can be
// stored again with ELSETFTPPASSWORD.
std::string ELFTPPASSWORD();

// ---- Storage -----------------------------------------------------------------------

enum class DailyFileStore {
  Stored,         // a new row
  AlreadyStored,  // a row of that source and name with the same bytes exists
  OtherContent,   // a row of that source and name holds other bytes; not stored
  TooLarge,       // larger than the server can hand back (max_allowed_packet)
  Failed,         // the database refused it; nothing was stored
};
struct DailyFileStoreResult {
  DailyFileStore code = DailyFileStore::Failed;
  Decimal id;         // the new or existing row
  std::string error;  // for TooLarge and Failed
};
// Stores one file whole, bytes unchanged, in one transaction: a file of a
// name already stored is never stored twice. Callers that may run on two
// workstations at once hold the named lock "rizuziz.DailyFiles" around it, as
// ELCOPYTODATABASE does.
DailyFileStoreResult DAILYFILESTORE(const std::string& source, const std::string& name,
                                    std::string_view data);

// A named lock on the database server (GET_LOCK), held by the program's
// connection until the object goes. Runs of different workstations that
// must not overlap take the same name.
class ServerNamedLock {
 public:
  ServerNamedLock(std::string name, int waitSeconds);
  ~ServerNamedLock();
  ServerNamedLock(const ServerNamedLock&) = delete;
  ServerNamedLock& operator=(const ServerNamedLock&) = delete;
  bool Held() const { return held_; }

 private:
  std::string name_;
  bool held_ = false;
};

// ---- What the posting reads --------------------------------------------------------

struct DailyFileInfo {
  Decimal id;
  std::string source;
  std::string date;
  std::string name;
  std::string isoCode;
  int64_t size = 0;  // bytes
};
// The stored files of the entity with an id above `afterId`, oldest first.
std::vector<DailyFileInfo> DAILYFILELIST(const std::string& isoCode, const Decimal& afterId,
                                         const std::string& source = ELSOURCE);
// One stored file's row, without its data; nullopt when there is none.
std::optional<DailyFileInfo> DAILYFILEINFO(const Decimal& id);
// One stored file's bytes exactly as delivered; nullopt when there is no
// such row or it could not be read.
std::optional<std::string> DAILYFILEDATA(const Decimal& id);
// The same bytes handed to `sink` straight from the client library's buffer
// (a file is megabytes: no copy of them is made); false when there is no
// such row or it could not be read.
bool DAILYFILEREAD(const Decimal& id, const std::function<void(std::string_view)>& sink);

/*
 * Stores whole files as rows of the AttachFile table and writes them back out to be opened or
 * saved. Attaching runs: pick a file through OPERATOR, remember its folder in the INI file, check
 * the size, read the bytes with AFREADFILE, then fill a TAttachFile and call Save. The detailed
 * attach also runs AFFIXNAME and the AFEDITINFO dialog first. Opening and saving run the other
 * way: Load the row, then FileData turns it back into bytes. The only state shared between calls
 * is the two INI keys AttachReadDir and AttachSaveDir, which hold the last folders used.
 */
#include "shell/AttachFile.h"

#include <QStandardPaths>
#include <filesystem>
#include <fstream>

#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/Settings.h"
#include "ui/Kit.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIniSection = "Program";

std::string DocumentsFolder() {
  std::string d =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  // An empty result from Qt falls back to the program folder, so callers always get a folder.
  if (d.empty()) d = CPROGRAMFOLDER;
  return d;
}

// The folder of an INI key. The INI file is read each time, so a folder
// chosen on this workstation is the next default however the program runs.
std::string IniFolder(const char* key) {
  std::string f = SETTLOADINI(kIniSection, key, Value(DocumentsFolder())).Text();
  // A key that is stored but empty also falls back to the documents folder.
  return f.empty() ? DocumentsFolder() : f;
}

void RememberFolder(const char* key, const std::string& file) {
  std::string folder = fs::path(file).parent_path().string();
  // Writes only when the folder changed, so picking again from the same folder leaves the INI file
  // alone. A bare file name with no folder writes nothing.
  if (folder.empty() || folder == IniFolder(key)) return;
  SETTSAVEINI(kIniSection, key, Value(folder));
}

std::string BaseName(const std::string& path) {
  return fs::path(path).filename().string();
}

std::string LowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The stored name's last-dot extension without the dot ("" when none).
std::string Extension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  // "scan.tar.gz" gives "gz", ".pdf" gives "pdf", "README" gives "".
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string Clip(const std::string& text, size_t chars) {
  return UTF8LEFT(text, chars);
}

}  // namespace

// ---- The record ---------------------------------------------------------------------

std::string TAttachFile::FileCode() const {
  return "AF" + STZ(id, 8);
}

std::string TAttachFile::FileData() const {
  // A leading "@" marks Base64 text after it. Anything else is an older raw row and is returned as
  // stored.
  if (!Data.empty() && Data[0] == '@') return TDecode::Decode64(std::string_view(Data).substr(1));
  return Data;
}

void TAttachFile::SetFileData(const std::string& bytes) {
  Data = "@" + TDecode::Encode64(bytes);
}

Decimal AFCODETOID(const std::string& code) {
  std::string t = ALLTRIM(code);
  // The prefix is stripped only when digits could follow it. "AF" alone stays "AF", fails the
  // digit test and gives 0.
  if (t.size() > 2 && (t[0] == 'A' || t[0] == 'a') && (t[1] == 'F' || t[1] == 'f')) t = t.substr(2);
  // Empty text, non-digits and more than 18 digits all give a zero id.
  if (t.empty() || !ISALLDIGITS(t) || t.size() > 18) return Decimal();
  return Decimal::FromText(t);
}

bool TAttachFile::Load(const std::string& idOrCode) {
  Decimal key = AFCODETOID(idOrCode);
  // A zero key returns false without setting ErrorText, unlike a missing row.
  if (key.IsZero()) return false;
  MapRef row = SQLGETHASH(
      "SELECT id, MerchID, Descrip, FileName, DTAdded, AddedBy, Note, Data FROM AttachFile "
      "WHERE id = %1",
      key);
  if (!row || row->Empty()) {
    ErrorText = "Attachment not found";
    return false;
  }
  id = row->Get("id").Number();
  MerchID = ALLTRIM(row->Get("MerchID").Text());
  Descrip = ALLTRIM(row->Get("Descrip").Text());
  FileName = ALLTRIM(row->Get("FileName").Text());
  DTAdded = SQLTODT(row->Get("DTAdded").Text());
  AddedBy = ALLTRIM(row->Get("AddedBy").Text());
  Note = row->Get("Note").Text();
  Data = row->Get("Data").Text();
  return true;
}

bool TAttachFile::Save() {
  // Filled before either statement, so both the insert and the update write a time.
  if (DTAdded.empty()) DTAdded = DTNOW();
  // The columns' lengths: strict mode refuses longer text.
  const std::string merch = Clip(MerchID, 8), descrip = Clip(Descrip, 40),
                    name = Clip(FileName, 255), by = Clip(AddedBy, 20);
  bool ok;
  if (id.IsZero()) {
    // One statement: either the row with all its bytes exists or none.
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO AttachFile (MerchID, Descrip, FileName, DTAdded, AddedBy, Note, Data, "
        "Cargo) VALUES (%1, %2, %3, %4, %5, %6, %7, '')",
        merch, descrip, name, DTTOSQL(DTAdded), by, Note, Data));
    // The id is taken only after a successful insert. On failure it stays zero, so a later Save
    // inserts again rather than updating.
    if (ok) id = SQLLASTAUTOINC();
  } else {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE AttachFile SET MerchID = %1, Descrip = %2, FileName = %3, DTAdded = %4, "
        "AddedBy = %5, Note = %6, Data = %7 WHERE id = %8",
        merch, descrip, name, DTTOSQL(DTAdded), by, Note,
        // Raw bytes of an older row are written back in the "@" form, which
        // survives any character-set handling.
        (!Data.empty() && Data[0] == '@') ? Data : "@" + TDecode::Encode64(Data), id));
  }
  // A successful save clears any earlier error text.
  ErrorText = ok ? "" : OSERVER->Error();
  return ok;
}

bool TAttachFile::Open() const {
  // Goes through the id, so the row is read again from the server. Unsaved changes to this object
  // are not what opens.
  return AFOPENFILE(STRT(id));
}

// ---- Reading a file ------------------------------------------------------------------

std::optional<std::string> AFREADFILE(const std::string& path, std::int64_t limit,
                                      bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::error_code ec;
  // A directory or missing path returns nullopt with tooLarge left false.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  if (static_cast<std::uintmax_t>(limit) < size) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // Trimmed to what was actually read, which covers a file that shrank after its size was taken.
  bytes.resize(static_cast<size_t>(in.gcount()));
  // A file that grew since its size was read is read only up to the limit.
  char extra[4096];
  // Reads whatever the file gained since its size was taken. With limit 10, size 8, grown to 12: 8
  // bytes come first, then 4 more, and 12 > 10 sets tooLarge.
  while (in.read(extra, sizeof extra) || in.gcount() > 0) {
    if (static_cast<std::int64_t>(bytes.size() + in.gcount()) > limit) {
      if (tooLarge) *tooLarge = true;
      return std::nullopt;
    }
    bytes.append(extra, static_cast<size_t>(in.gcount()));
  }
  return bytes;
}

// ---- The stored name -----------------------------------------------------------------

std::string AFFIXNAME(const std::string& path) {
  std::string base = BaseName(path);
  std::string name = base, ext;
  size_t dot = base.find_last_of('.');
  // dot > 0: a name like ".profile" counts as having no extension.
  if (dot != std::string::npos && dot > 0) {
    ext = base.substr(dot);
    name = base.substr(0, dot);
  }
  // The extension here includes its dot, so 1 to 4 letters are accepted. "notes.backup" has
  // ".backup" (7), so the whole base becomes the name and a type is asked for.
  if (ext.size() < 2 || ext.size() > 5) {
    if (!ext.empty()) name = base;  // a dot inside the name, not an extension
    while (!name.empty() && name.back() == '.') name.pop_back();
    auto answer = OPERATOR().Input("Missing File Extension", "Add file type PDF,DOCX etc.", "PDF");
    std::string type = answer ? ALLTRIM(*answer) : "";
    // A cancelled or blank answer gives PDF. An answer typed as ".docx" keeps its own dot.
    if (type.empty()) type = "PDF";
    ext = type[0] == '.' ? type : "." + type;
  }
  // Characters, not bytes: an accented name is as long as it reads.
  auto chars = [](const std::string& t) {
    size_t n = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx).
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
  };
  // A 58-character name plus ".pdf" is 62, so the name is cut to 40 and the result is 44
  // characters with the extension kept.
  if (chars(name) + chars(ext) > 60) {
    name = UTF8LEFT(name, 40);
    OPERATOR().Message(MsgKind::Exclamation, "File name too long",
                       "Filename has been shortened to\r\n" + name + ext);
  }
  // The name is kept as the operator's file had it ("50%.pdf" stays so);
  // whatever it holds, files written from it are reduced to a safe base name.
  return FILESAFENAME(name + ext);
}

// ---- Attaching -----------------------------------------------------------------------

std::string QUICKATTACHFILE(const std::string& prompt, const std::string& merchId,
                            std::string* storedName) {
  std::string folder = IniFolder("AttachReadDir");
  auto file = OPERATOR().PickFile(prompt, folder, "All Files (*)", false);
  if (!file || file->empty()) return "";
  RememberFolder("AttachReadDir", *file);
  bool tooLarge = false;
  // There is no size check before reading here; AFREADFILE's 5 MB limit does the refusing. The
  // stored name skips AFFIXNAME, so no extension prompt appears.
  auto bytes = AFREADFILE(*file, AFQUICKMAXBYTES, &tooLarge);
  if (tooLarge) {
    OPERATOR().Message(MsgKind::Stop, "File size too large", "Max file size is 5 Mbytes");
    return "";
  }
  if (!bytes) {
    OPERATOR().Message(MsgKind::Stop, "Attach file", "Cannot read the file " + *file);
    return "";
  }
  TAttachFile af;
  af.MerchID = merchId;
  af.DTAdded = DTNOW();
  af.AddedBy = CUSER;
  af.FileName = FILESAFENAME(BaseName(*file));
  af.SetFileData(*bytes);
  if (!af.Save()) {
    OPERATOR().Message(MsgKind::Stop, "Attach file", "Cannot save the file data");
    return "";
  }
  if (storedName) *storedName = af.FileName;
  return af.FileCode();
}

bool ATTACHFILE(const std::string& merchId, const std::string& descrip, const std::string& note,
                const std::string& filters) {
  std::string folder = IniFolder("AttachReadDir");
  auto file = OPERATOR().PickFile("Select the File to Attach", folder,
                                  filters.empty() ? "All Files (*)" : filters, false);
  if (!file || file->empty()) return false;
  RememberFolder("AttachReadDir", *file);
  // The size first: a file above the limit is never read.
  std::error_code ec;
  auto size = fs::file_size(*file, ec);
  // If the size cannot be read, this check is skipped and AFREADFILE still enforces the limit.
  if (!ec && size > static_cast<std::uintmax_t>(AFMAXBYTES)) {
    OPERATOR().Message(MsgKind::Stop, "File size too large", "Max file size is 10 Mbytes");
    return false;
  }
  // The name is fixed before the dialog, so the dialog shows the name that will be stored.
  std::string name = AFFIXNAME(*file);
  auto info = AFEDITINFO({name, descrip, DTNOW(), CUSER, note});
  // A cancelled dialog ends here, before any byte is read.
  if (!info) return false;
  bool tooLarge = false;
  // The read comes after the dialog, so a file that grew while the dialog was open is still
  // refused.
  auto bytes = AFREADFILE(*file, AFMAXBYTES, &tooLarge);
  if (tooLarge) {
    OPERATOR().Message(MsgKind::Stop, "File size too large", "Max file size is 10 Mbytes");
    return false;
  }
  if (!bytes) {
    OPERATOR().Message(MsgKind::Stop, "Attach file", "Cannot read the file " + *file);
    return false;
  }
  TAttachFile af;
  af.MerchID = merchId;
  af.FileName = name;
  af.Descrip = info->descrip;
  af.DTAdded = info->added;
  af.AddedBy = info->by;
  af.Note = info->note;
  af.SetFileData(*bytes);
  if (!af.Save()) {
    OPERATOR().Message(MsgKind::Stop, "Attach file", "Error attaching file\r\n" + af.ErrorText);
    return false;
  }
  OPERATOR().Message(MsgKind::Info, "Attach file", "File has been saved");
  return true;
}

std::optional<AttachInfo> AFEDITINFO(const AttachInfo& info) {
  // Activate blocks until a handler calls Release.
  kit::Window w(AFINFOWINDOWNAME, "File Attachment", 432, 470);
  w.AddLabel("l_filename", "Filename: " + info.fileName, {10, 10, 410, 22});
  w.AddLabel("l_descrip", "Short Description", {40, 10, 200, 20});
  // The column holds 40 characters.
  w.AddTextBox("t_descrip", {62, 10, 410, 22}, kit::TextOptions{.maxLength = 40})
      .SetValue(Value(Clip(info.descrip, 40)));
  w.AddLabel("l_added", "Added: " + DTTOSQL(info.added) + " by " + info.by, {92, 10, 410, 20});
  w.AddLabel("l_notes", "Notes", {118, 10, 200, 20});
  w.AddEditBox("e_notes", {140, 10, 410, 270}).SetValue(Value(info.note));
  w.AddButton("b_ok", "Ok", {424, 210, 100, 30});
  w.AddButton("b_cancel", "Cancel", {424, 320, 100, 30});
  // Only Ok sets this. Cancel or any other close returns nullopt.
  bool ok = false;
  w.On("b_ok", kit::Action::Click, [&](const kit::Event&) {
    ok = true;
    w.Release();
  });
  w.On("b_cancel", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.Activate();
  if (!ok) return std::nullopt;
  // Starts from the input, so fileName, added and by pass through unchanged. Only the description
  // and notes are edited.
  AttachInfo out = info;
  out.descrip = ALLTRIM(w["t_descrip"].GetValue().Text());
  out.note = w["e_notes"].GetValue().Text();
  return out;
}

// ---- Opening and saving ---------------------------------------------------------------

bool AFOPENFILE(const std::string& idOrCode) {
  TAttachFile af;
  if (!af.Load(idOrCode)) {
    OPERATOR().Message(MsgKind::Stop, "Open attached file", "Attachment not found");
    return false;
  }
  // The stored name is data: only its safe base name is used, in a private
  // folder of its own, so it cannot reach any other file.
  std::string name = FILESAFENAME(af.FileName.empty() ? af.FileCode() : af.FileName);
  // A name with no dot gets ".pdf" so the desktop has a type to open it with.
  if (name.find('.') == std::string::npos) name += ".pdf";
  // The bytes are written and started only after a successful Load.
  if (!FILEWRITETHENOPEN(name, af.FileData())) {
    OPERATOR().Message(MsgKind::Stop, "Open attached file", "Cannot open the file " + name);
    return false;
  }
  return true;
}

bool AFSAVEFILE(const std::string& idOrCode) {
  TAttachFile af;
  if (!af.Load(idOrCode)) {
    OPERATOR().Message(MsgKind::Stop, "Save attached file", "Attachment not found");
    return false;
  }
  std::string folder = IniFolder("AttachSaveDir");
  std::string name = FILESAFENAME(af.FileName.empty() ? af.FileCode() : af.FileName);
  std::string ext = Extension(name);
  // A stored name without an extension is offered as PDF.
  if (ext.empty()) ext = "PDF";
  // "scan.Tif" gives "Tif files (*.tif *.Tif);;All Files (*)".
  std::string filter = ext + " files (*." + LowerAscii(ext) + " *." + ext + ");;All Files (*)";
  auto file = OPERATOR().PickFile("Save attached file as ...",
                                  (fs::path(folder) / name).string(), filter, true);
  if (!file || file->empty()) return false;
  // The folder is remembered even if the operator then declines to replace the file.
  RememberFolder("AttachSaveDir", *file);
  std::error_code ec;
  // An error while checking existence counts as "does not exist", so no replace prompt appears.
  if (fs::exists(*file, ec) &&
      !OPERATOR().OkCancel("Save attachment as ..",
                           "The selected filename already exists.\r\nReplace it with this file?"))
    return false;
  if (!MEMOWRIT(*file, af.FileData())) {
    OPERATOR().Message(MsgKind::Stop, "Save attached file", "Cannot write the file " + *file);
    return false;
  }
  return true;
}

/*
 * Stores template versions in the common database's templates table, one row per type, name and
 * dealer, and maps named actions to templates in its templatemap table; it also expands those
 * templates and runs the operator's maintenance menus. APPLYTEMPLATE splits "Type|Name", takes the
 * dealer and language from its `who` argument, makes the data carry IsFrench, fetches the dealer's
 * or the default version through TEMPLATETEXT and hands it to EXPANDTEMPLATE. Maintenance nests
 * menus, from TEMPLATEMAINT to TMPICKTEMPLATE to TMPICKVERSION to TMEDITVERSION; the three picking
 * menus re-read their lists on every pass, so saves and deletes show at once. Dealer 0 is the
 * default version, 1 is Test/Staging and higher numbers are dealers. Saving or deleting a version
 * clears the parsed-template cache.
 */
#include "shell/TemplateStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "shell/Settings.h"

namespace fs = std::filesystem;

namespace {

const std::string kTemplates = std::string(COMMONDB) + ".templates";
// Rows with an empty Company are action definitions (Class, Action); rows whose Company is the
// current database are that company's mappings of an action to a template Type and Name.
const std::string kMap = std::string(COMMONDB) + ".templatemap";
constexpr const char* kMaint = "Template Maintenance";
// Column sizes of the two tables: longer entries are refused, never cut.
constexpr size_t kTypeMax = 10, kNameMax = 40, kActionMax = 20, kClassMax = 20;

// One mutex guards both hooks. Readers copy a hook under the lock and call the copy after
// releasing it, so a hook can run while another one is being installed.
std::mutex gHookMutex;
TemplateDealerSource gDealerSource;
std::function<void()> gMappingHook;

// The members the record is built with, each with the initial value it starts from.
const MemberTable& TemplateMembers() {
  static const MemberTable members = {
      {"id", Value(Decimal(0))},   {"Type", Value("")},     {"Name", Value("")},
      {"Dealer", Value(Decimal(0))}, {"Template", Value("")},
  };
  return members;
}

// Drops blanks everywhere, not only at the ends: "MAIL X" becomes "MAILX".
std::string NoBlanks(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ' && c != '\t') r += c;
  return r;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so the column limits are
// checked in characters: "Café" is 5 bytes but 4 characters.
size_t Chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// An installed dealer source takes precedence; otherwise the dealer table is read, ordered by name
// and then id.
std::vector<std::pair<int, std::string>> Dealers() {
  TemplateDealerSource source;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    source = gDealerSource;
  }
  // The source is called only after the lock has been released, so a source may itself install
  // hooks without deadlocking.
  if (source) return source();
  std::vector<std::pair<int, std::string>> r;
  for (const Value& row : SQLGETHASHLIST("SELECT id, Name FROM dealer ORDER BY Name, id"))
    r.emplace_back(int(row.Map().Get("id").Number().ToInt64()), row.Map().Get("Name").Text());
  return r;
}

// False when there is no server object or the statement fails; most callers go on regardless.
bool Exec(const std::string& statement) {
  return OSERVER && OSERVER->Execute(statement);
}

// Ascending by dealer, so a default version (0) comes first and Test/Staging (1) second.
// SQL_NO_CACHE makes a version that was just saved show up.
std::vector<int> VersionDealers(const std::string& type, const std::string& name) {
  std::vector<int> r;
  for (const Value& v :
       SQLGETLIST("SELECT SQL_NO_CACHE Dealer FROM " + kTemplates +
                      " WHERE Type = %1 AND Name = %2 ORDER BY Dealer",
                  type, name))
    r.push_back(int(v.Number().ToInt64()));
  return r;
}

// The type list in its value-text form ("{MAIL,USER}"), or "All Types".
std::string TypesText(const std::vector<std::string>& types) {
  if (types.empty()) return "All Types";
  Array list;
  for (const auto& t : types) list.push_back(Value(t));
  return XTOC(Value(list));
}

// The "Template Types" common setting; entries that are not text or are empty are skipped, and a
// missing setting gives an empty list.
std::vector<std::string> TemplateTypes() {
  std::vector<std::string> r;
  Value v = SETTLOADCOMMON("Template Types", Value(Array{}));
  if (v.IsArray())
    for (const Value& t : v.Arr())
      if (t.IsText() && !t.Text().empty()) r.push_back(t.Text());
  return r;
}

// Binary mode keeps the bytes unchanged for base64 encoding. Only a failed open or a hard read
// error gives false; reaching end of file does not.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

}  // namespace

// ---- Record ----------------------------------------------------------------------------------

TemplateCls::TemplateCls() : CargoTable(kTemplates, "id", TemplateMembers()) {}

// Picks the lowest id among matching rows. False when no row exists, or when Load fails or leaves
// Error set.
bool TemplateCls::Find(const std::string& type, const std::string& name, int dealer) {
  Value id = SQLGETVALUE("SELECT SQL_NO_CACHE id FROM " + kTemplates +
                             " WHERE Type = %1 AND Name = %2 AND Dealer = %3 ORDER BY id LIMIT 1",
                         Value(), type, name, dealer);
  if (!id.IsNumber()) return false;
  return Load(id) && !Error;
}

std::string TemplateCls::VersionName() const {
  return TMVERSIONNAME(int(Dealer().ToInt64()));
}

namespace {

// The version names of a list of versions: the dealers are read once, and
// only when a dealer's own version is among them.
std::vector<std::string> VersionNames(const std::vector<int>& dealers) {
  // Stays empty when only 0 and 1 are asked for, so no dealer query runs. A dealer missing from
  // the list prints as "Dealer n": 7 gives "Dealer 7".
  std::vector<std::pair<int, std::string>> known;
  if (std::any_of(dealers.begin(), dealers.end(), [](int d) { return d > 1; })) known = Dealers();
  std::vector<std::string> names;
  names.reserve(dealers.size());
  for (int dealer : dealers) {
    if (dealer == 0) {
      names.push_back("All Dealers");
    } else if (dealer == 1) {
      names.push_back("Test/Staging");
    } else {
      auto it = std::find_if(known.begin(), known.end(),
                             [&](const auto& d) { return d.first == dealer; });
      names.push_back(it != known.end() ? it->second : "Dealer " + std::to_string(dealer));
    }
  }
  return names;
}

}  // namespace

std::string TMVERSIONNAME(int dealer) {
  // Through the list form, so the dealers are read only for a dealer number above 1.
  return VersionNames({dealer}).front();
}

void TEMPLATESETDEALERSOURCE(TemplateDealerSource source) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gDealerSource = std::move(source);
}

void TEMPLATESETMAPPINGHOOK(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gMappingHook = std::move(hook);
}

// ---- Expanding ---------------------------------------------------------------------------------

std::optional<std::string> TEMPLATETEXT(const std::string& type, const std::string& name,
                                        int dealer) {
  // The dealer's own version beats the default; no other dealer's is used.
  Array rows = SQLGETLIST("SELECT Template FROM " + kTemplates +
                              " WHERE Type = %1 AND Name = %2 AND (Dealer = 0 OR Dealer = %3) "
                              "ORDER BY Dealer DESC, id LIMIT 1",
                          type, name, dealer);
  // No row gives nullopt. A row whose Template is not text gives "". For dealer 5 with rows for
  // dealers 0 and 5, Dealer DESC picks 5; with only dealer 0's row it picks 0.
  if (rows.empty()) return std::nullopt;
  return rows.front().IsText() ? rows.front().Text() : std::string();
}

std::string APPLYTEMPLATE(const std::string& typeAndName, const Value& data, const std::string& who,
                          std::optional<bool> french, const Value& session) {
  // Only the first bar splits: "MAIL|Reset" gives type MAIL and name Reset, while "Reset" gives an
  // empty type and the whole string as the name.
  size_t bar = typeAndName.find('|');
  std::string type = bar == std::string::npos ? "" : typeAndName.substr(0, bar);
  std::string name = bar == std::string::npos ? typeAndName : typeAndName.substr(bar + 1);

  TemplateMerchantRef merchant;
  int dealer = 0;
  bool isFrench = false;
  // "DLR" in any case followed by digits selects that dealer directly, with no merchant and
  // English: "dlr12" gives dealer 12. A bare "DLR" fails the length test and is looked up as a
  // merchant id.
  if (who.size() > 3 && UpperAscii(who.substr(0, 3)) == "DLR" && ISALLDIGITS(who.substr(3))) {
    dealer = int(Decimal::FromText(who.substr(3)).ToInt64());
  } else if (!ALLTRIM(who).empty()) {
    merchant = TEMPLATEMERCHANT(who);
    // An unknown merchant leaves dealer 0 (the default version) and English.
    if (merchant) {
      dealer = merchant->dealer;
      isFrench = merchant->french;
    }
  }
  // An explicit language argument overrides the merchant's language.
  if (french) isFrench = *french;

  Value d = data;
  // Nil data becomes a fresh hash so that IsFrench can be written into it.
  if (d.IsNil()) d = Value(NewMap());
  if (d.IsMap()) {
    // A logical IsFrench already in the data beats both the merchant and the argument. A
    // non-logical one is kept as it is and leaves isFrench alone. Otherwise the chosen language is
    // written in so that the template can test it.
    if (const Value* f = d.Map().Find("IsFrench")) isFrench = f->IsLogical() ? f->Logical() : isFrench;
    else d.Map().Set("IsFrench", Value(isFrench));
  } else if (d.IsObject()) {
    // Only TemplateObjects are consulted. TemplateSetMember may refuse, and other objects are
    // passed on untouched.
    if (auto* o = dynamic_cast<TemplateObject*>(d.ObjectPtr().get())) {
      Value f;
      if (o->TemplateMember("IsFrench", f) && f.IsLogical()) isFrench = f.Logical();
      else o->TemplateSetMember("IsFrench", Value(isFrench));
    }
  }
  // A type and name with no stored version expands an empty text, which EXPANDTEMPLATE takes as
  // the file template of that name.
  std::string text = TEMPLATETEXT(type, name, dealer).value_or("");
  // The session is passed only when it is a hash or an object; anything else becomes nil.
  return EXPANDTEMPLATE(text, d, name, isFrench, session.IsMap() || session.IsObject() ? session : Value(),
                        merchant);
}

// ---- Actions ------------------------------------------------------------------------------------

std::string MAPPEDTEMPLATENAME(const std::string& action) {
  // The current company's mapping with the lowest id. A mapping not yet given a template yields
  // "|", which is not empty.
  MapRef row = SQLGETHASH("SELECT SQL_NO_CACHE Type, Name FROM " + kMap +
                              " WHERE Company = %1 AND Action = %2 ORDER BY id LIMIT 1",
                          CDATABASE, action);
  // No mapping for this company gives "", which ACTIONTEMPLATEEXPAND uses to skip expansion.
  if (!row || row->Empty()) return "";
  return ALLTRIM(row->Get("Type").Text()) + "|" + ALLTRIM(row->Get("Name").Text());
}

std::vector<std::string> GETACTIONLIST(const std::string& cls, bool thisCompany) {
  // thisCompany lists the actions the current company has mapped; otherwise it lists the
  // definitions (the rows with an empty Company).
  Array rows = thisCompany
                   ? SQLGETLIST("SELECT DISTINCT Action FROM " + kMap +
                                    " WHERE Company = %1 AND Class = %2 ORDER BY Action",
                                CDATABASE, cls)
                   : SQLGETLIST("SELECT DISTINCT Action FROM " + kMap +
                                    " WHERE Company = '' AND Class = %1 ORDER BY Action",
                                cls);
  std::vector<std::string> r;
  for (const Value& v : rows) r.push_back(v.Text());
  return r;
}

std::string ACTIONTEMPLATEEXPAND(const std::string& action, const Value& data,
                                 const std::string& who) {
  std::string mapped = MAPPEDTEMPLATENAME(action);
  // Unmapped actions produce no output and no expansion.
  if (mapped.empty()) return "";
  return APPLYTEMPLATE(mapped, data, who);
}

std::pair<std::string, bool> TEMPLATEMIMETYPE(const std::string& fileName) {
  // The extension is lowercased, so "A.HTML" matches ".html". The flag returned with the type says
  // whether the bytes are stored base64-encoded.
  std::string ext = LowerAscii(fs::path(fileName).extension().string());
  if (ext == ".htm" || ext == ".html" || ext == ".tpl") return {"text/html", false};
  if (ext == ".txt") return {"text/plain", false};
  if (ext == ".jpg" || ext == ".jpeg") return {"image/jpeg", true};
  if (ext == ".gif") return {"image/gif", true};
  if (ext == ".png") return {"image/png", true};
  // Files with no extension or an unknown one are kept as base64 binary data.
  return {"application/octet-stream", true};
}

// ---- Picking a template --------------------------------------------------------------------------

std::string PICKTEMPLATE(const std::vector<std::string>& types, const std::string& title) {
  const std::string typesText = TypesText(types);
  std::string sql = "SELECT DISTINCT Type, Name FROM " + kTemplates;
  // An empty type list lists every template, and the title then reads "All Types".
  if (!types.empty()) {
    Array list;
    for (const auto& t : types) list.push_back(Value(t));
    sql += " WHERE Type IN " + SQLWRAP(Value(list));
  }
  sql += " ORDER BY Type, Name";
  Array rows = SQLGETHASHLIST(sql);
  if (rows.empty()) {
    OPERATOR().Message(MsgKind::Stop, "Select Template", "No templates found\r\n" + typesText);
    return "";
  }
  std::vector<std::string> items;
  for (const Value& r : rows)
    items.push_back(r.Map().Get("Type").Text() + " - " + r.Map().Get("Name").Text());
  // GETSEL is 1-based, and zero or less means cancelled. Row n maps to rows[n-1], and the result
  // is the "Type|Name" form that APPLYTEMPLATE splits.
  int n = GETSEL(items, title.empty() ? "Select a Template" + typesText : title);
  if (n <= 0 || n > int(rows.size())) return "";
  const ValueMap& m = rows[n - 1].Map();
  return m.Get("Type").Text() + "|" + m.Get("Name").Text();
}

// ---- Template maintenance -------------------------------------------------------------------------

void TEMPLATEMAINT() {
  for (;;) {
    std::vector<std::string> types = TemplateTypes();
    // Entry 1 is always the add entry, so choice n opens types[n-2]: choice 2 opens the first
    // type.
    std::vector<std::string> items = {"< add a template type  >"};
    items.insert(items.end(), types.begin(), types.end());
    int n = GETSEL(items, "Select Template Type");
    if (n <= 0) return;
    if (n > 1) {
      TMPICKTEMPLATE(types[n - 2]);
      continue;
    }
    auto answer = OPERATOR().Input("Add a template type", "Type", "");
    if (!answer) continue;
    // Types are stored uppercase without blanks: " mail x" becomes "MAILX".
    std::string type = UpperAscii(NoBlanks(*answer));
    if (type.empty()) continue;
    if (Chars(type) > kTypeMax) {
      OPERATOR().Message(MsgKind::Stop, "Add a template type",
                         "A template type has at most " + std::to_string(kTypeMax) + " characters");
      continue;
    }
    // Appended to the list as it is stored now: a type another workstation
    // added while this one was choosing must not be written away.
    types = TemplateTypes();
    // A type that already exists is not added again, and no message is shown.
    if (std::find(types.begin(), types.end(), type) != types.end()) continue;
    types.push_back(type);
    SETTSAVECOMMON("Template Types", Value(Array(types.begin(), types.end())));
  }
}

void TMPICKTEMPLATE(const std::string& type) {
  for (;;) {
    std::vector<std::string> names;
    for (const Value& v : SQLGETLIST("SELECT SQL_NO_CACHE DISTINCT Name FROM " + kTemplates +
                                         " WHERE Type = %1 ORDER BY Name",
                                     type))
      names.push_back(v.Text());
    // As in TEMPLATEMAINT, choice 1 adds and choice n opens names[n-2].
    std::vector<std::string> items = {"< add a " + type + " template >"};
    items.insert(items.end(), names.begin(), names.end());
    int n = GETSEL(items, "Select Template");
    if (n <= 0) return;
    if (n > 1) {
      TMPICKVERSION(type, names[n - 2]);
      continue;
    }
    auto answer = OPERATOR().Input("Add a new template", "Template Name", "");
    if (!answer) continue;
    std::string name = ALLTRIM(*answer);
    if (name.empty()) continue;
    if (Chars(name) > kNameMax) {
      OPERATOR().Message(MsgKind::Stop, kMaint,
                         "A template name has at most " + std::to_string(kNameMax) + " characters");
      continue;
    }
    // The name is compared case-insensitively, for ASCII letters only, with this type's names;
    // "Reset" blocks "RESET".
    bool exists = std::any_of(names.begin(), names.end(),
                              [&](const std::string& s) { return UpperAscii(s) == UpperAscii(name); });
    if (exists) {
      OPERATOR().Message(MsgKind::Stop, kMaint, "Template " + name + " already exists");
      continue;
    }
    // Nothing is stored yet: TMPICKVERSION requires the default version first, and the name exists
    // only once that version is saved.
    TMPICKVERSION(type, name);
  }
}

void TMPICKVERSION(const std::string& type, const std::string& name) {
  for (;;) {
    std::vector<int> dealers = VersionDealers(type, name);
    auto has = [&](int d) { return std::find(dealers.begin(), dealers.end(), d) != dealers.end(); };
    // With no default version the only offer is to create one; cancelling leaves the menu.
    if (!has(0)) {
      // Without a default version nothing else may be added first.
      int n = GETSEL(std::vector<std::string>{"<add the Default version>"},
                     "Select Template Version");
      if (n != 1) return;
      TMEDITVERSION(type, name, 0, true);
      continue;
    }
    std::vector<std::string> items;
    // Parallel to items, so choice n runs target[n-1].
    std::vector<int> target;  // -1 add test, -2 add dealer, else a dealer
    if (!has(1)) {
      items.push_back("<add Test/Staging version>");
      target.push_back(-1);
    }
    items.push_back("<add a Dealer version>");
    target.push_back(-2);
    // Computed once for every dealer, but only used for dealers above 1, which get their dealer
    // names.
    const std::vector<std::string> versionNames = VersionNames(dealers);
    for (size_t i = 0; i < dealers.size(); ++i) {
      const int d = dealers[i];
      items.push_back(d == 0   ? "Default - All Dealers"
                      : d == 1 ? "Test/Staging Version"
                               : versionNames[i]);
      target.push_back(d);
    }
    int n = GETSEL(items, "Select Template Version");
    if (n <= 0 || n > int(items.size())) return;
    int t = target[n - 1];
    if (t == -1) {
      TMEDITVERSION(type, name, 1, true);
    } else if (t == -2) {
      // Lists Test/Staging when it is missing, then each dealer above 1 that has no version yet;
      // choice c maps to ids[c-1].
      std::vector<std::string> choices;
      std::vector<int> ids;
      if (!has(1)) {
        choices.push_back("Test/Staging");
        ids.push_back(1);
      }
      for (const auto& [id, dname] : Dealers())
        if (id > 1 && !has(id)) {
          choices.push_back(dname);
          ids.push_back(id);
        }
      int c = GETSEL(choices, "Add a custom Dealer version");
      if (c > 0 && c <= int(ids.size())) TMEDITVERSION(type, name, ids[c - 1], true);
    } else {
      TMEDITVERSION(type, name, t, false);
    }
  }
}

namespace {

// What a version's form is editing, before it is saved.
struct VersionDraft {
  // The file name is kept for SaveToFile's default path. The text holds base64 for binary MIME
  // types.
  std::string text, mime, fileName;
  std::string folder;  // where files are picked and saved
};

// What the form does after an action.
enum class AfterAction { Ask, Save };

// The actions a version offers: a new one is made from something, a stored
// one can be changed, deleted, saved or looked at.
std::vector<std::string> VersionActions(const TemplateCls& t, bool isNew) {
  // A new version must first get content; a stored one starts with "Leave alone".
  if (isNew) return {"Upload a File", "Edit Manually", "Copy from Another"};
  std::vector<std::string> actions = {"Leave alone", "Upload a File"};
  const std::string mime = t.MIMEType();
  // Only empty or text MIME types can be edited, since the other types are stored as base64.
  if (mime.empty() || mime.find("text") != std::string::npos) actions.push_back("Edit Text");
  actions.insert(actions.end(), {"Delete Template", "Save to file", "View Data Model"});
  return actions;
}

AfterAction UploadFile(VersionDraft& d) {
  auto file = OPERATOR().PickFile(
      "Select the file containg the template data", d.folder,
      "HTML Template (*.html *.htm *.tpl);;Image File (*.jpg *.jpeg *.png *.gif);;"
      "Text File (*.txt);;All files (*)",
      false);
  if (!file) return AfterAction::Ask;
  std::string bytes;
  if (!ReadFile(*file, bytes)) {
    OPERATOR().Message(MsgKind::Stop, kMaint, "Cannot read " + *file);
    return AfterAction::Ask;
  }
  // The folder of the picked file is remembered in the ini file and opens the next file dialog.
  d.folder = fs::path(*file).parent_path().string() + "/";
  SETTSAVEINI("Program", "Template Folder", Value(d.folder));
  auto [type, base64] = TEMPLATEMIMETYPE(*file);
  d.mime = type;
  // Binary types are base64-encoded so they can be stored as template text: a .png file becomes
  // image/png with encoded bytes.
  d.text = base64 ? TDecode::Encode64(bytes) : bytes;
  d.fileName = fs::path(*file).filename().string();
  return AfterAction::Save;
}

AfterAction EditTextOf(VersionDraft& d, const std::string& caption) {
  std::string edited = EDITTEXT(d.text, caption);
  // An empty result counts as cancelled, so a text cannot be emptied this way.
  if (edited.empty()) return AfterAction::Ask;
  d.text = edited;
  // Editing always marks the version as text/html, whatever its type was before.
  d.mime = "text/html";
  return AfterAction::Save;
}

AfterAction CopyFromAnother(VersionDraft& d) {
  Array rows = SQLGETHASHLIST("SELECT SQL_NO_CACHE id, Type, Name, Dealer FROM " + kTemplates +
                              " ORDER BY Type, Name, Dealer");
  if (rows.empty()) {
    OPERATOR().Message(MsgKind::Stop, kMaint, "No templates available to copy from");
    return AfterAction::Ask;
  }
  std::vector<int> rowDealers;
  // Dealers of every row are collected so that VersionNames reads the dealer list at most once.
  for (const Value& r : rows) rowDealers.push_back(int(r.Map().Get("Dealer").Number().ToInt64()));
  const std::vector<std::string> versionNames = VersionNames(rowDealers);
  std::vector<std::string> items;
  for (size_t i = 0; i < rows.size(); ++i)
    items.push_back(rows[i].Map().Get("Type").Text() + " - " + rows[i].Map().Get("Name").Text() +
                    " : " + versionNames[i]);
  int c = GETSEL(items, "Select template to copy from");
  if (c <= 0 || c > int(rows.size())) return AfterAction::Ask;
  TemplateCls from;
  if (!from.Load(rows[c - 1].Map().Get("id")) || from.Error) {
    OPERATOR().Message(MsgKind::Stop, kMaint, "Template not found");
    return AfterAction::Ask;
  }
  // Copies the content, MIME type and file name only; the version being edited keeps its own type,
  // name and dealer.
  d.text = from.Template();
  d.mime = from.MIMEType();
  d.fileName = from.FileName();
  return AfterAction::Save;
}

void SaveToFile(const VersionDraft& d) {
  auto file = OPERATOR().PickFile("Save the template data to a file", d.folder + d.fileName,
                                  "All Files (*)", true);
  if (!file) return;
  // Text MIME types are written as stored; any other type, empty included, is base64-decoded
  // first.
  std::string bytes = d.mime.find("text") != std::string::npos ? d.text : TDecode::Decode64(d.text);
  if (!MEMOWRIT(*file, bytes)) OPERATOR().Message(MsgKind::Stop, kMaint, "Cannot write " + *file);
}

// Saves the draft when it has data, changed something (or is new) and the
// operator agrees; true when saved.
bool SaveVersion(TemplateCls& t, const VersionDraft& d, bool isNew, const std::string& origText,
                 const std::string& origMime, const std::string& name,
                 const std::string& version) {
  if (d.text.empty()) {
    OPERATOR().Message(MsgKind::Stop, kMaint, "Cannot save a template with no data");
    return false;
  }
  // A stored version whose text and MIME type are unchanged is not saved, even when the file name
  // differs.
  if (!isNew && d.text == origText && d.mime == origMime) return false;
  if (!OPERATOR().YesNo(kMaint, "Save the changes to template " + name + " for" + version + "?",
                        true))
    return false;
  t.SetTemplate(d.text);
  t.SetMIMEType(d.mime);
  t.SetFileName(d.fileName);
  if (!t.Save() || t.Error) {
    OPERATOR().Message(MsgKind::Stop, kMaint, "Cannot save template " + name + "\r\n" + t.ErrorText);
    return false;
  }
  // Cleared so that the next expansion parses the new text instead of a cached tree.
  TEMPLATECACHECLEAR();
  return true;
}

}  // namespace

void TMEDITVERSION(const std::string& type, const std::string& name, int dealer, bool isNew) {
  TemplateCls t;
  const std::string version = TMVERSIONNAME(dealer);
  if (isNew) {
    t.New();
    t.SetType(type);
    t.SetName(name);
    t.SetDealer(Decimal(dealer));
  } else if (!t.Find(type, name, dealer)) {
    OPERATOR().Message(MsgKind::Stop, kMaint, "Template " + name + " for " + version + " not found");
    return;
  }
  const std::vector<std::string> actions = VersionActions(t, isNew);
  VersionDraft d;
  // Defaults to the program folder until a file has been uploaded.
  d.folder = SETTLOADINI("Program", "Template Folder", Value(CPROGRAMFOLDER)).Text();
  // The stored text and MIME type, kept to detect changes when saving.
  const std::string origText = t.Template(), origMime = t.MIMEType();
  d.text = origText;
  d.mime = origMime;
  d.fileName = t.FileName();

  Array labels{Value("Type"), Value("Name"), Value("Dealer"), Value("Template"), Value("MIMEType")};
  Array actionList;
  for (const auto& a : actions) actionList.push_back(Value(a));
  // The Template field is a choice among the actions and MIMEType is 30 wide; the first three
  // fields take no format.
  Array formats{Value(), Value(), Value(), Value(actionList), Value(30)};
  const std::string title = std::string(isNew ? "Add" : "Edit") + " template version";

  for (;;) {
    // Rebuilt on every pass, so the MIME field shows the draft's current type and the action list
    // starts back at choice 1.
    Array values{Value("^" + type), Value("^" + name), Value("^" + version), Value(Decimal(1)),
                 Value(d.mime)};
    Array result = INPUTWINDOW(title, labels, values, formats);
    // Cancelling the form leaves without saving the draft.
    if (INPUTWINCANCELLED(Value(result)) || result.size() < 5) return;
    int pos = int(result[3].Number().ToInt64());
    // An out-of-range choice shows the form again.
    if (pos < 1 || pos > int(actions.size())) continue;
    const std::string& action = actions[pos - 1];

    AfterAction next = AfterAction::Save;
    if (action == "Upload a File") {
      next = UploadFile(d);
    } else if (action == "Edit Manually" || action == "Edit Text") {
      next = EditTextOf(d, "Template: " + name + " for " + version);
    } else if (action == "Delete Template") {
      if (OPERATOR().YesNo(kMaint, "Delete template " + name + " ?\r\nVersion: " + version, true)) {
        t.Delete();
        TEMPLATECACHECLEAR();
      }
      // Leaves whether the delete was confirmed or not.
      return;
    } else if (action == "Copy from Another") {
      next = CopyFromAnother(d);
    } else if (action == "Save to file") {
      SaveToFile(d);
      next = AfterAction::Ask;
    } else if (action == "View Data Model") {
      VIEWTEXT(TEMPLATEMODEL(d.text), "Data Model: " + t.Tag());
      next = AfterAction::Ask;
    } else {  // Leave alone: the MIME type typed in the form
      // Falls through to saving, which stores the version only if the typed MIME type differs from
      // the stored one.
      d.mime = ALLTRIM(result[4].Text());
    }
    // A successful save ends editing; a refused or unchanged save shows the form again.
    if (next == AfterAction::Save && SaveVersion(t, d, isNew, origText, origMime, name, version))
      return;
  }
}

// ---- Actions and the mapping ------------------------------------------------------------------------

namespace {

// The form of one action; false when cancelled or refused.
bool ActionForm(const std::string& title, std::string& action, std::string& cls) {
  std::vector<std::string> classes;
  for (const Value& v : SQLGETLIST("SELECT SQL_NO_CACHE DISTINCT Class FROM " + kMap +
                                   " WHERE Class <> '' ORDER BY Class"))
    classes.push_back(v.Text());
  classes.push_back("< add a class >");
  // Preselects the current class, 1-based, among the existing classes, never the final add entry;
  // an unknown class preselects choice 1.
  int at = 1;
  for (size_t i = 0; i + 1 < classes.size(); ++i)
    if (classes[i] == cls) at = int(i) + 1;
  Array choices;
  for (const auto& c : classes) choices.push_back(Value(c));
  Array result = INPUTWINDOW(title, Array{Value("Name"), Value("Class")},
                             Array{Value(action), Value(Decimal(at))},
                             Array{Value(int(kActionMax)), Value(choices)});
  if (INPUTWINCANCELLED(Value(result)) || result.size() < 2) return false;
  std::string name = ALLTRIM(result[0].Text());
  if (name.empty()) {
    OPERATOR().Message(MsgKind::Stop, "Add an Action", "Action name cannot be empty");
    return false;
  }
  if (Chars(name) > kActionMax) {
    OPERATOR().Message(MsgKind::Stop, "Add an Action",
                       "An action name has at most " + std::to_string(kActionMax) + " characters");
    return false;
  }
  int pos = int(result[1].Number().ToInt64());
  if (pos < 1 || pos > int(classes.size())) return false;
  std::string chosen = classes[pos - 1];
  // The last choice asks for a new class, with its blanks removed. Classes picked from the list
  // are not length-checked.
  if (pos == int(classes.size())) {
    auto answer = OPERATOR().Input("Add a new class", "Class", "");
    if (!answer) return false;
    chosen = NoBlanks(*answer);
    if (chosen.empty()) return false;
    if (Chars(chosen) > kClassMax) {
      OPERATOR().Message(MsgKind::Stop, "Add a new class",
                         "A class has at most " + std::to_string(kClassMax) + " characters");
      return false;
    }
  }
  // action and cls change only on success, so a cancel leaves the caller's values intact.
  action = name;
  cls = chosen;
  return true;
}

}  // namespace

void ACTIONMAINT() {
  for (;;) {
    Array defs = SQLGETHASHLIST("SELECT SQL_NO_CACHE id, Class, Action FROM " + kMap +
                                " WHERE Company = '' ORDER BY Class, Action");
    std::vector<std::string> items;
    for (const Value& d : defs)
      items.push_back(d.Map().Get("Class").Text() + " " + d.Map().Get("Action").Text());
    int n = GETSEL(items, "Add/Edit Actions", std::nullopt, "New", {"Edit", "Done"});
    // 0 leaves. A row number edits that definition, and any other result adds a new one.
    if (n == 0) return;
    if (n > 0 && n <= int(defs.size())) {
      const ValueMap& d = defs[n - 1].Map();
      std::string oldAction = d.Get("Action").Text(), oldClass = d.Get("Class").Text();
      std::string action = oldAction, cls = oldClass;
      if (!ActionForm("Edit Action", action, cls)) continue;
      // The companies' mappings follow the definition they were made from.
      Exec(SQLSUBSTITUTE("UPDATE " + kMap +
                             " SET Action = %1, Class = %2 WHERE Action = %3 AND "
                             "(Company = '' AND id = %4 OR Company <> '' AND IFNULL(Class, '') = %5)",
                         action, cls, oldAction, d.Get("id"), oldClass));
      continue;
    }
    // New
    std::string action, cls;
    if (!ActionForm("Add an Action", action, cls)) continue;
    // Duplicates are looked for case-insensitively, among definitions only.
    Value dup = SQLGETVALUE("SELECT SQL_NO_CACHE COUNT(*) FROM " + kMap +
                                " WHERE Company = '' AND UPPER(Class) = UPPER(%1) AND "
                                "UPPER(Action) = UPPER(%2)",
                            Value(), cls, action);
    if (dup.Number() > Decimal(0)) {
      OPERATOR().Message(MsgKind::Stop, "Add an Action", "Duplicate action");
      continue;
    }
    // A new definition maps no template; companies map it in TEMPLATEMAPPING.
    Exec(SQLSUBSTITUTE("INSERT INTO " + kMap +
                           " (Company, Class, Action, Type, Name) VALUES ('', %1, %2, '', '')",
                       cls, action));
  }
}

void TEMPLATEMAPPING() {
  auto changeMap = [](const Value& id, const std::string& action) {
    // A cancelled pick returns "" with no bar, and the mapping is left unchanged.
    std::string chosen = PICKTEMPLATE({}, "Map a Template to <" + action + ">");
    size_t bar = chosen.find('|');
    if (bar == std::string::npos) return;
    Exec(SQLSUBSTITUTE("UPDATE " + kMap + " SET Type = %1, Name = %2 WHERE id = %3",
                       chosen.substr(0, bar), chosen.substr(bar + 1), id));
  };
  auto addMap = [&]() -> bool {
    // Lists definitions whose action this company has not mapped yet, compared by action alone,
    // whatever the class.
    Array defs = SQLGETHASHLIST(
        "SELECT SQL_NO_CACHE d.Class, d.Action FROM " + kMap +
            " d WHERE d.Company = '' AND NOT EXISTS (SELECT 1 FROM " + kMap +
            " m WHERE m.Company = %1 AND m.Action = d.Action) ORDER BY d.Class, d.Action",
        CDATABASE);
    std::vector<std::string> items;
    for (const Value& d : defs)
      items.push_back(d.Map().Get("Class").Text() + " " + d.Map().Get("Action").Text());
    int n = GETSEL(items, "Select an Action to Map");
    if (n <= 0 || n > int(defs.size())) return false;
    const ValueMap& d = defs[n - 1].Map();
    if (!Exec(SQLSUBSTITUTE("INSERT INTO " + kMap +
                                " (Company, Class, Action, Type, Name) VALUES (%1, %2, %3, '', '')",
                            CDATABASE, d.Get("Class"), d.Get("Action"))))
      return false;
    // The new row's id is passed on to the template pick; if that pick is cancelled, the mapping
    // stays and shows as "<no template mapped>".
    changeMap(Value(SQLLASTAUTOINC()), d.Get("Action").Text());
    return true;
  };
  for (;;) {
    Array maps = SQLGETHASHLIST("SELECT SQL_NO_CACHE id, Class, Action, Type, Name FROM " + kMap +
                                    " WHERE Company = %1 ORDER BY Class, Action",
                                CDATABASE);
    // With no mappings yet the operator goes straight to adding one; cancelling that leaves the
    // menu.
    if (maps.empty()) {
      if (!addMap()) break;
      continue;
    }
    std::vector<std::string> items;
    for (const Value& m : maps) {
      const ValueMap& r = m.Map();
      std::string type = r.Get("Type").Text(), name = r.Get("Name").Text();
      items.push_back(r.Get("Class").Text() + " " + r.Get("Action").Text() + "->" +
                      (type.empty() && name.empty() ? "<no template mapped>" : type + " | " + name));
    }
    int n = GETSEL(items, "Edit Mapped Actions to Templates", std::nullopt, "Add Map",
                   {"Change", "Done"});
    if (n == 0) break;
    if (n > 0 && n <= int(maps.size())) {
      changeMap(maps[n - 1].Map().Get("id"), maps[n - 1].Map().Get("Action").Text());
      continue;
    }
    // Any result other than 0 or a row number adds a mapping.
    addMap();
  }
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gMappingHook;
  }
  // Run once, on leaving the menu, outside the lock.
  if (hook) hook();
}

/*
 * Implements the `webusers` login class and a per-process cache of users. Load reads one row
 * through SQLGETHASH and LoadRow turns it into members, hashing a clear-text password and dropping
 * an expired reset token. Save inserts or updates the row, then drops the user's cache entry so
 * the next USER call reloads it. ISUSER and USER share one cache of loaded users plus a set of IDs
 * already found missing; USERCACHECLEAR empties only the first, USERCACHERESET both. Name, e-mail,
 * language and permission answers combine the row with company settings and the merchant contact
 * from MAILMERCHANTCONTACT.
 */
#include "shell/UserCls.h"

#include <map>
#include <set>

#include "common/DES.h"
#include "common/MiscProc.h"
#include "common/TDecode.h"
#include "data/SQLFunc.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"

TUserRef OCURUSER;

namespace {

// Stamps compare as 14-character text, which orders them in time; anything earlier, such as the
// 20010101000001 written on insert, reads as never logged in.
constexpr const char* kNeverLoggedIn = "20100101000001";

// Cargo tags that the web portal writes; a save here must not undo them.
constexpr const char* kPortalTags[] = {"LastPWDChangeDate", "LastLoginDate"};

// Loaded users keyed by the exact ID text passed in, and IDs whose lookup found no row, so
// repeated checks of an unknown ID skip the database until Save or USERCACHERESET clears them.
struct UserCache {
  std::map<std::string, TUserRef> users;
  std::set<std::string> missing;
};

UserCache& Cache() {
  static UserCache c;
  return c;
}

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// WHERE fragment matching UserType; "A" and "D" also require an empty MerchID, and any other type
// text, "M" included, selects the rows with id_Dealer 0.
std::string TypeWhere(const std::string& type) {
  if (type == "A") return "MerchID = '' AND id_Dealer < 0";
  if (type == "D") return "MerchID = '' AND id_Dealer > 0";
  return "id_Dealer = 0";
}

}  // namespace

// Both parts are trimmed but only the ID is upper-cased, so "ab " with "pw" and "AB" with " pw"
// give the same digest while the password keeps its case.
std::string USERPASSHASH(const std::string& userId, const std::string& password) {
  return MD5HEX(UpperAscii(ALLTRIM(userId)) + ALLTRIM(password));
}

TUser::TUser(const std::string& userId) {
  if (!userId.empty()) Load(userId);
}

std::string TUser::UserType() const {
  if (id_Dealer < 0) return "A";
  if (id_Dealer > 0) return "D";
  return "M";
}

bool TUser::IsMerchantPrimary() const {
  return id_Dealer == 0 && !MerchID.empty() && ALLTRIM(UserID) == ALLTRIM(MerchID);
}

std::string TUser::Email() const {
  if (IsMerchantPrimary())
    if (auto m = MAILMERCHANTCONTACT(MerchID)) return m->email;
  return xEmail;
}

std::string TUser::Name() const {
  if (IsMerchantPrimary())
    if (auto m = MAILMERCHANTCONTACT(MerchID)) return m->name;
  return xName;
}

std::string TUser::LastLoginString() const {
  if (LastLogin < kNeverLoggedIn) return "Never logged in";
  return DTTOSQL(LastLogin);
}

// Enciphers the id as text followed by the reset token; a failed or empty encipherment yields ""
// rather than a link without a key part.
std::string TUser::ResetLink() const {
  auto bytes = DESENCRYPT(STRT(id) + PWRToken());
  if (!bytes || bytes->empty()) return {};
  return SETTLOAD("Website URL", Value("")).Text() + "PWRESET/" + UpperAscii(BINTOHEX(*bytes));
}

std::string TUser::Lang() const {
  std::string l = Cargo.GetValue("PREFLANG");
  if (!l.empty()) return l;
  // Takes the first letter of the merchant contact's language, upper-cased; an empty contact
  // language falls through to the company setting.
  if (UserType() == "M")
    if (auto m = MAILMERCHANTCONTACT(MerchID); m && !m->lang.empty())
      return UpperAscii(m->lang.substr(0, 1));
  return UpperAscii(SETTLOAD("LANG", Value("E")).Text().substr(0, 1));
}

void TUser::SetLang(const std::string& v) {
  Cargo.SetValue("PREFLANG", UpperAscii(ALLTRIM(v).substr(0, 1)));
}

bool TUser::UpdatePrefLang(const std::string& lang) {
  // Any text other than "fr" maps to "E"; an unchanged value returns true without touching the
  // database.
  std::string code = lang == "fr" ? "F" : "E";
  if (Cargo.GetValue("PREFLANG") == code) return true;
  Cargo.SetValue("PREFLANG", code);
  return Save();
}

bool TUser::CheckPassword(const std::string& password) const {
  // An empty hash, from an empty Password column, never matches, not even an empty password.
  return !PassHash.empty() && USERPASSHASH(UserID, password) == PassHash;
}

void TUser::UpdatePassword(const std::string& password) {
  PassHash = USERPASSHASH(UserID, password);
}

// Example: an administrator asking "a" or "7" is granted by type alone; asking "U" needs "U" in
// PermList or the user's ID in the AllRightsUsers array. Input of other lengths is refused.
bool TUser::HasPerm(const std::string& letter) const {
  if (letter.size() != 1) return false;
  char c = letter[0];
  if (PermList.find(c) != std::string::npos) return true;
  if (UserType() == "A" && (IsLower(c) || IsDigit(c))) return true;
  Value all = SETTLOADCOMMON("AllRightsUsers", Value(Array{}));
  return all.IsArray() && !UserID.empty() && ISINARRAY(Value(UserID), all);
}

void TUser::SetPerm(const std::string& letter) {
  // Input of other lengths is ignored, and a letter already held is not appended twice.
  if (letter.size() == 1 && PermList.find(letter[0]) == std::string::npos) PermList += letter;
}

void TUser::RemovePerm(const std::string& letter) {
  if (letter.size() != 1) return;
  size_t p = PermList.find(letter[0]);
  if (p != std::string::npos) PermList.erase(p, 1);
}

// IDs compare trimmed and without case; e-mail and name go through Email() and Name(), so a
// merchant's primary login compares the merchant contact's values.
bool TUser::IsEqual(const TUser& o) const {
  return id == o.id && UpperAscii(ALLTRIM(UserID)) == UpperAscii(ALLTRIM(o.UserID)) &&
         PassHash == o.PassHash && UserType() == o.UserType() &&
         ALLTRIM(Email()) == ALLTRIM(o.Email()) && ALLTRIM(Name()) == ALLTRIM(o.Name()) &&
         MerchID == o.MerchID && id_Dealer == o.id_Dealer && PermList == o.PermList &&
         Disabled == o.Disabled && Restricted() == o.Restricted();
}

bool TUser::Load(const std::string& userId) {
  // No matching row returns false and leaves every member as it was.
  MapRef row = SQLGETHASH("SELECT * FROM webusers WHERE UserID = %1", userId);
  if (!row || row->Empty()) return false;
  LoadRow(*row);
  return true;
}

void TUser::LoadRow(const ValueMap& row) {
  id = row.Get("id").Number();
  UserID = ALLTRIM(row.Get("UserID").Text());
  std::string stored = row.Get("Password").Text();
  // An empty column is no password at all: it must never match.
  legacyPassword_ = !stored.empty() && stored[0] != '@';
  // A value with "@" keeps the 32 digits after it; one without is clear text and is hashed here.
  if (stored.empty())
    PassHash.clear();
  else
    PassHash = legacyPassword_ ? USERPASSHASH(UserID, stored) : stored.substr(1);
  xName = row.Get("Name").Text();
  xEmail = row.Get("Email").Text();
  MerchID = ALLTRIM(row.Get("MerchID").Text());
  id_Dealer = static_cast<int>(row.Get("id_Dealer").Number().ToInt64());
  PermList = ALLTRIM(row.Get("Permissions").Text());
  Disabled = row.Get("Disabled").Logical();
  LastLogin = SQLTODT(row.Get("LastLogin").Text());
  DTCreated = SQLTODT(row.Get("Created").Text());
  Cargo = TagValue(row.Get("Cargo").Text());
  // A token whose expiry has passed is dropped from Cargo in memory only; the row keeps it until
  // the next Save.
  if (InPasswordReset() && DTNOW() > PWRExpiry()) {
    Cargo.Delete("PWRToken");
    Cargo.Delete("PWRExpiry");
  }
}

bool TUser::Save() {
  bool ok;
  // A zero id means the row was never stored, so it is inserted, with LastLogin written as the
  // never-logged-in stamp.
  if (id.IsZero()) {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO webusers (UserID, Password, Name, Email, MerchID, id_Dealer, Permissions, "
        "Disabled, Cargo, Created, LastLogin) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, "
        "%11)",
        UserID, "@" + PassHash, Name(), Email(), MerchID, id_Dealer, PermList, Disabled,
        Cargo.GetTVString(), DTTOSQL(DTNOW()), DTTOSQL("20010101000001")));
    if (ok) {
      // The new row's id is the connection's last auto-increment value.
      id = SQLLASTAUTOINC();
      DTCreated = DTNOW();
    }
  } else {
    // The portal keeps its own tags in the same column; take them as stored
    // now so that this save does not wind them back.
    MapRef current = SQLGETHASH("SELECT Cargo FROM webusers WHERE id = %1", id);
    if (current && !current->Empty()) {
      TagValue stored(current->Get("Cargo").Text());
      for (const char* tag : kPortalTags) {
        if (stored.Has(tag))
          Cargo.SetValue(tag, stored.GetValue(tag));
        else
          Cargo.Delete(tag);
      }
    }
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE webusers SET UserID = %1, Password = %2, Name = %3, Email = %4, MerchID = %5, "
        "id_Dealer = %6, Permissions = %7, Disabled = %8, Cargo = %9 WHERE id = %10",
        UserID, "@" + PassHash, Name(), Email(), MerchID, id_Dealer, PermList, Disabled,
        Cargo.GetTVString(), id));
  }
  // After a successful write the password is in "@" form, so the legacy flag clears.
  if (ok) legacyPassword_ = false;
  // The entry is dropped even when the write failed, so the next USER call reloads from the row.
  USERCACHECLEAR(UserID);
  // A user stored by this process exists, whatever an earlier look said.
  if (ok) Cache().missing.erase(UserID);
  return ok;
}

// ---- Cache -----------------------------------------------------------------------------

bool ISUSER(const std::string& userId) {
  // A found user is cached under the exact text given; a differently cased or padded ID is a
  // separate entry.
  UserCache& c = Cache();
  if (c.users.count(userId)) return true;
  if (c.missing.count(userId)) return false;
  auto u = std::make_shared<TUser>();
  if (!u->Load(userId)) {
    c.missing.insert(userId);
    return false;
  }
  c.users[userId] = u;
  return true;
}

// Refresh drops only the loaded entry; an ID in the missing set still returns nullptr without a
// query.
TUserRef USER(const std::string& userId, bool refresh) {
  if (refresh) USERCACHECLEAR(userId);
  if (!ISUSER(userId)) return nullptr;
  return Cache().users[userId];
}

void USERCACHECLEAR(const std::string& userId) {
  // An empty ID clears all loaded users but keeps the missing set.
  if (userId.empty())
    Cache().users.clear();
  else
    Cache().users.erase(userId);
}

void USERCACHERESET() {
  Cache().users.clear();
  Cache().missing.clear();
}

std::vector<std::string> USERLIST(const std::string& type) {
  std::vector<std::string> out;
  // A NULL Disabled counts as enabled.
  for (const auto& v : SQLGETLIST("SELECT UserID FROM webusers WHERE " + TypeWhere(type) +
                                  " AND NOT IFNULL(Disabled, 0) ORDER BY UserID"))
    out.push_back(ALLTRIM(v.Text()));
  return out;
}

std::vector<std::pair<std::string, std::string>> USERLISTNAMES(const std::string& type) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& v : SQLGETLIST("SELECT UserID, Name FROM webusers WHERE " + TypeWhere(type) +
                                  " AND NOT IFNULL(Disabled, 0) ORDER BY Name")) {
    // Each row arrives as a two-element array: UserID, then Name.
    const Array& row = v.Arr();
    out.emplace_back(ALLTRIM(row[0].Text()), ALLTRIM(row[1].Text()));
  }
  return out;
}

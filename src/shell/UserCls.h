#pragma once
// The logins of table `webusers`: administrative users of this program
// (id_Dealer negative), dealer logins (the dealer's id) and merchant logins
// (id_Dealer 0) of the reporting web portal, which reads the same rows.
//
// Stored password: "@" + the MD5 hex digest of the user ID trimmed and
// upper-cased followed by the password trimmed. The portal verifies that
// form, so it stays; a clear-text password of an old row (no "@") is hashed
// when read and written back in "@" form at the next save.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/TagValueCls.h"
#include "common/Value.h"

class TUser : public Object {
 public:
  Decimal id;            // row id; 0 = not yet stored
  std::string UserID;    // login ID
  std::string PassHash;  // the 32 hex digits, without "@"
  std::string MerchID;   // merchant of a merchant login
  int id_Dealer = -1;    // negative: administrator, positive: dealer, 0: merchant
  std::string PermList;  // permission letters
  bool Disabled = false;
  std::string LastLogin = "20010101000001";  // written by the portal
  std::string DTCreated;
  std::string xEmail;  // stored e-mail
  std::string xName;   // stored name
  int Index = 0;       // position in the user tree
  TagValue Cargo;

  // Loads the user when an ID is given.
  explicit TUser(const std::string& userId = "");
  std::string ClassName() const override { return "TUSER"; }

  // "A" administrator, "D" dealer login, "M" merchant login.
  std::string UserType() const;
  // A merchant's primary login shows the merchant's own e-mail and name;
  // every other login its stored ones. Setting sets the stored ones.
  std::string Email() const;
  void SetEmail(const std::string& v) { xEmail = v; }
  std::string Name() const;
  void SetName(const std::string& v) { xName = v; }
  bool IsMerchantPrimary() const;

  // "Never logged in" before 2010, else 'YYYY-MM-DD hh:mm:ss'.
  std::string LastLoginString() const;

  bool ForcedPWD() const { return Cargo.IsFlagSet("ForcedPWD"); }
  void SetForcedPWD(bool v) { Cargo.SetValue("ForcedPWD", v ? "Y" : "N"); }
  bool Restricted() const { return Cargo.IsFlagSet("RESTRICTED"); }
  void SetRestricted(bool v) { Cargo.SetValue("RESTRICTED", v ? "Y" : "N"); }
  bool PWRRestrict() const { return Cargo.IsFlagSet("PWRRestrict"); }
  void SetPWRRestrict(bool v) { Cargo.SetValue("PWRRestrict", v ? "Y" : "N"); }
  bool InPasswordReset() const { return !PWRToken().empty(); }
  std::string PWRToken() const { return Cargo.GetValue("PWRToken"); }
  void SetPWRToken(const std::string& v) { Cargo.SetValue("PWRToken", v); }
  std::string PWRExpiry() const { return Cargo.GetValue("PWRExpiry"); }
  void SetPWRExpiry(const std::string& v) { Cargo.SetValue("PWRExpiry", v); }
  std::string LastPWDChangeDate() const { return Cargo.GetValue("LastPWDChangeDate"); }
  std::string LastLoginDate() const { return Cargo.GetValue("LastLoginDate"); }

  // Company setting "Website URL" + "PWRESET/" + upper-case hex of the DES
  // encipherment of the id and the token; "" when no DES key is configured.
  std::string ResetLink() const;

  // "E" or "F": cargo "PREFLANG", else the merchant's language for a
  // merchant login, else company setting "LANG".
  std::string Lang() const;
  void SetLang(const std::string& v);
  std::string PreferedLanguage() const { return Lang() == "F" ? "fr" : "en"; }
  void SetPreferedLanguage(const std::string& v) { UpdatePrefLang(v); }
  std::string GetPrefLang() const { return PreferedLanguage(); }
  bool IsFrench() const { return Lang() == "F"; }
  // Stores "E" or "F" in "PREFLANG" and saves, only when it changes.
  bool UpdatePrefLang(const std::string& lang);

  bool CheckPassword(const std::string& password) const;
  void UpdatePassword(const std::string& password);
  void SetPassword(const std::string& password) { UpdatePassword(password); }
  // True when the stored row held a clear-text password (until saved).
  bool LegacyPassword() const { return legacyPassword_; }

  // The letter rule: own letters; administrators hold every portal letter
  // (lower case and digits); users listed in the common setting
  // "AllRightsUsers" hold every letter.
  bool HasPerm(const std::string& letter) const;
  // Appends the letter when missing.
  void SetPerm(const std::string& letter);
  void RemovePerm(const std::string& letter);

  bool IsEqual(const TUser& other) const;

  bool Load(const std::string& userId);
  // Fills the members from a `webusers` row (lower-cased or exact names).
  void LoadRow(const ValueMap& row);
  // Inserts (id 0) or updates the row; drops the user's cache entry.
  bool Save();

 private:
  bool legacyPassword_ = false;
};
using TUserRef = std::shared_ptr<TUser>;

// The logged-in user of this program; nullptr before login.
extern TUserRef OCURUSER;

// "@"-less hash of a login: MD5 hex of upper(trim(id)) + trim(password).
std::string USERPASSHASH(const std::string& userId, const std::string& password);

// ---- The per-process user cache -------------------------------------------------

// Cached -> true; known missing -> false; else loads and caches it.
bool ISUSER(const std::string& userId);
// The cached user or nullptr; refresh drops the cached entry first.
TUserRef USER(const std::string& userId, bool refresh = false);
// Drops one entry, or every entry when empty (the missing list stays).
void USERCACHECLEAR(const std::string& userId = "");
// Forgets everything, the missing list too (tests, a new login).
void USERCACHERESET();
// Enabled users of a type ("A", "D" or "M"), ordered by user ID, or by name
// for USERLISTNAMES, whose entries are {user ID, name}.
std::vector<std::string> USERLIST(const std::string& type = "A");
std::vector<std::pair<std::string, std::string>> USERLISTNAMES(const std::string& type = "A");

#pragma once
// Permission letters: every right is one character. Administrators hold
// upper-case letters, dealer logins digits, merchant logins lower-case
// letters. Their labels live in `rizuziz`.`PermCodes`, shared with the web
// portal, and are read once per process.
#include <string>
#include <vector>

struct PermCode {
  std::string Code;
  std::string Label;
  std::string Descrip;
};

// Whether the logged-in user (OCURUSER) may proceed. "A|B" style lists:
// a leading "|" (or nothing) asks for any of the letters, a leading "&" for
// all of them. With showMessage the refusal is shown to the operator.
bool CHECKPERMISSION(const std::string& letters, bool showMessage = false);

// The letter's label, or "<undefined permission>".
std::string PERMLABEL(const std::string& letter);
// The letters of a user type ("A", "D", "M"); "" for any other type.
std::string GETPERMLIST(const std::string& userType = "A");
// The loaded labels whose code lies in the type's range, in list order.
std::vector<PermCode> GETPERMCODES(const std::string& userType);

// The label editor of a user type (letter "S").
void PERMEDITOR(const std::string& userType);
// Stores one label (insert or update; letter "S"); the loaded list changes
// only when the database took it.
bool PESAVECODE(const std::string& letter, const std::string& label, const std::string& descrip);

// Forgets the loaded labels (tests; a restart does the same).
void PERMCODESRESET();

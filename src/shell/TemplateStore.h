#pragma once
// Stored message templates (common table `templates`, a default version and
// per-dealer versions), the actions that send mail and their per-company
// mapping to templates (`templatemap`), and the maintenance windows of
// letter "H".
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Value.h"
#include "data/DataAccess.h"
#include "shell/TemplateEngine.h"

// ---- Expanding a stored template ----------------------------------------------

// Expands the stored template "type|name" with the data. `who` is a merchant
// ID (its dealer's version, its language), "DLR" + a dealer id, or "". The
// French flag: the data's "IsFrench" when it has one, else `french`, else the
// merchant's language; it is written into the data when absent. A dealer's
// own version beats the default version (dealer 0).
std::string APPLYTEMPLATE(const std::string& typeAndName, const Value& data = Value(),
                          const std::string& who = "",
                          std::optional<bool> french = std::nullopt,
                          const Value& session = Value());
// The stored text for a dealer (its version, else the default); nullopt
// when neither exists.
std::optional<std::string> TEMPLATETEXT(const std::string& type, const std::string& name,
                                        int dealer);

// ---- Record of one version ------------------------------------------------------

class TemplateCls : public CargoTable {
 public:
  TemplateCls();
  std::string ClassName() const override { return "TEMPLATECLS"; }
  CT_NUMBER(id)
  CT_TEXT(Type)
  CT_TEXT(Name)
  CT_NUMBER(Dealer)
  CT_TEXT(Template)
  CARGO_TEXT(FileName, "FileName", "")
  CARGO_TEXT(MIMEType, "MIMEType", "")
  std::string DataModel;  // memory only

  // Loads the row with exactly that type, name and dealer.
  bool Find(const std::string& type, const std::string& name, int dealer = 0);
  std::string VersionName() const;
  std::string Tag() const { return Type() + "|" + Name(); }
};

// "All Dealers" (0), "Test/Staging" (1), else the dealer's name.
std::string TMVERSIONNAME(int dealer);

// The dealers a version can be made for, {id, name} ordered by name. The
// dealers module installs the source; without it the `dealer` table is read.
using TemplateDealerSource = std::function<std::vector<std::pair<int, std::string>>()>;
void TEMPLATESETDEALERSOURCE(TemplateDealerSource source);

// ---- Actions ----------------------------------------------------------------------

// "Type|Name" of the first mapping of the action for this company (CDATABASE);
// "" when it has none ("|" while the mapping has no template yet).
std::string MAPPEDTEMPLATENAME(const std::string& action);
// The action names of a class ordered by name: every defined action, or
// only those mapped for this company.
std::vector<std::string> GETACTIONLIST(const std::string& cls = "Email", bool thisCompany = false);
// The mail an action sends for a merchant (or "DLR" + dealer, or ""): the
// mapped template expanded; "" when the action has no template.
std::string ACTIONTEMPLATEEXPAND(const std::string& action, const Value& data,
                                 const std::string& who = "");

// Runs after the mapping window (the workflow module refreshes its action
// list there).
void TEMPLATESETMAPPINGHOOK(std::function<void()> hook);

// ---- Windows ------------------------------------------------------------------------

// "type|name" of a chosen template, "" when none. No types: all types.
std::string PICKTEMPLATE(const std::vector<std::string>& types = {}, const std::string& title = "");
void TEMPLATEMAINT();
void TMPICKTEMPLATE(const std::string& type);
void TMPICKVERSION(const std::string& type, const std::string& name);
void TMEDITVERSION(const std::string& type, const std::string& name, int dealer, bool isNew);
void ACTIONMAINT();
void TEMPLATEMAPPING();

// The MIME type a file of that name is stored with and whether its bytes
// are kept as Base64.
std::pair<std::string, bool> TEMPLATEMIMETYPE(const std::string& fileName);

// Menu entries and the password-mail expander.
void TEMPLATEINSTALL();

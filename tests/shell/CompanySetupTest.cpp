// "Company Settings" and "All Company Settings": each coding of the field
// table, the dialog driven as the operator does, secrets sealed and never put
// into a box, and the all-settings window that cannot damage what it shows.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstdio>
#include <algorithm>
#include <set>

#include "acquirers/ElavonLoad.h"
#include "common/CardSeal.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "shell/CompanySetup.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/QtApp.h"
#include "support/TestUser.h"
#include "ui/KitTest.h"
#include "ui/PropertyGrid.h"

namespace {

// Looks up a field of the setup table by its control name and throws when none matches, so a
// misspelt name fails the test loudly instead of dereferencing null.
const SetupField& F(const std::string& control) {
  const SetupField* f = SETUPFIELD(control);
  if (!f) throw std::runtime_error("no field " + control);
  return *f;
}

TEST(SetupFields, TheTableHoldsEveryFieldOnceWithItsCoding) {
  std::set<std::string> controls, settings;
  for (const SetupField& f : SETUPFIELDS()) {
    // insert().second is false on a repeat, so each control name and each setting name must occur
    // only once in the table.
    EXPECT_TRUE(controls.insert(f.control).second) << f.control;
    EXPECT_TRUE(settings.insert(f.setting).second) << f.setting;
    // Every field sits on one of the dialog's five tabs, numbered 1 to 5.
    EXPECT_GE(f.tab, 1);
    EXPECT_LE(f.tab, 5);
  }
  EXPECT_EQ(SETUPFIELDS().size(), 73u);
  // Each name in the sealed-settings list must belong to a field coded Sealed; because setting
  // names are unique, the one matching field decides found.
  for (const std::string& sealed : SETTSEALEDNAMES()) {
    bool found = false;
    for (const SetupField& f : SETUPFIELDS())
      if (f.setting == sealed) found = f.coding == SetupCoding::Sealed;
    EXPECT_TRUE(found) << sealed;
  }
  EXPECT_TRUE(F("t_PAPIPassword").password);
  // The province list holds 14 entries, which is why a stored 14 is accepted below and 15 is
  // refused.
  EXPECT_EQ(F("co_HomeProvince").items.size(), 14u);
  EXPECT_EQ(F("co_HomeProvince").items.back(), "Yukon");
}

TEST(SetupFields, EachCodingStoresWhatItSays) {
  // Each case gives what the operator types into a control, what SETUPCODE should store (nil when
  // it refuses) and whether the value was cut to fit. For example, "12" in the institution box is
  // padded to "0012". "1-2" keeps its digits and becomes "00012". "123-4567-89" keeps nine digits
  // and is padded with three spaces to twelve.
  struct Case {
    const char* control;
    Value typed;
    Value stored;  // nil: refused
    bool cut;
  } cases[] = {
      {"t_CompanyName", Value("  Corvanta  "), Value("Corvanta"), false},
      {"t_TaxID", Value(" 12 34 "), Value(" 12 34 "), false},
      {"t_BankInst", Value("12"), Value("0012"), false},
      {"t_BankTransit", Value("1-2"), Value("00012"), false},
      {"t_BankAccount", Value("123-4567-89"), Value("123456789   "), false},
      {"t_BankAccount", Value("123456789012"), Value("123456789012"), false},
      // More digits than the setting keeps would pay from another account.
      {"t_BankAccount", Value("1234567890123"), Value(), false},
      {"t_RBCCreditID", Value("ABCDEFGHIJKLMNO"), Value("ABCDEFGHIJ"), true},
      {"t_RBCDebitID", Value(" PAP1 "), Value("PAP1      "), false},
      {"t_USBShortName", Value("Corvanta Payments Canada"), Value("Corvanta Paymen"), true},
      {"t_ScotiaTransit", Value(" 123 "), Value("00123"), false},
      {"t_ScotiaAccount", Value(" 1234567890123 "), Value("123456789012"), true},
      {"t_NBCAccount", Value(" 0042 "), Value(" 0042 "), false},
      {"co_HomeProvince", Value(14), Value(14), false},
      {"co_HomeProvince", Value(15), Value(), false},
      {"co_DefaultMerchList", Value(0), Value(), false},
      {"ck_AssumeEmerg", Value(true), Value(true), false},
      {"t_PAPIPassword", Value(" s3cret "), Value("s3cret"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + XTOC(c.typed));
    std::string why;
    // On refusal SETUPCODE returns nothing and fills why; the reason must not be empty, so the
    // dialog always has a message to show.
    std::optional<SetupStored> s = SETUPCODE(F(c.control), c.typed, &why);
    if (c.stored.IsNil()) {
      EXPECT_FALSE(s);
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->value, c.stored);
    // cut is set only when a value was shortened, as the ID cut from 15 letters to 10 or the short
    // name cut to 15 characters; padding or trimming spaces is not cutting.
    EXPECT_EQ(s->cut, c.cut);
  }
  // The card number's mask keeps only its last four digits behind two stars, and the expiry
  // becomes one star per character. A password shows eight stars whatever its length, except that
  // an empty stored value shows as empty. A value not read at all (nullopt) still shows eight
  // stars.
  EXPECT_EQ(SETUPSEALEDMASK(F("t_CanCCNum"), std::string("4111111111111111")), "**1111");
  EXPECT_EQ(SETUPSEALEDMASK(F("t_CanCCExp"), std::string("1229")), "****");
  EXPECT_EQ(SETUPSEALEDMASK(F("t_PAPIPassword"), std::string("x")), "********");
  EXPECT_EQ(SETUPSEALEDMASK(F("t_PAPIPassword"), std::string("")), "");
  EXPECT_EQ(SETUPSEALEDMASK(F("t_PAPIPassword"), std::nullopt), "********");
}

TEST(SetupFields, TheDefaultMerchantListNamesAStatusByItsPosition) {
  const char* letters[] = {"U", "A", "C", "S", "N", "X", "U", "U"};
  // Positions 1 to 5 map to A, C, S, N and X; positions 0, 6 and 7 fall back to U.
  for (int p = 0; p <= 7; ++p) EXPECT_EQ(SETUPMERCHLISTLETTER(p), letters[p]) << p;
  EXPECT_EQ(SETUPMERCHLISTNAMES()[2], "Cancelled");
}

// Fixture that signs in an ADMIN test user holding letter S and writes a settings key file before
// each test, so sealing works unless a test removes that file.
class CompanySetupTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // A failed or skipped database setup leaves nothing to sign in against.
    if (HasFatalFailure() || IsSkipped()) return;
    SIGNINTESTUSER("ADMIN", "S");
    InstallKey('a');
  }
  void TearDown() override {
    SIGNOUTTESTUSER();
    DbFixture::TearDown();
  }
  // Writes the secrets file with a [Settings] section whose Key is 64 copies of c; the ASSERT
  // stops SetUp when the file cannot be written.
  void InstallKey(char c) {
    ASSERT_TRUE(MEMOWRIT(PROGRAMPATH("CorvantaAdm.secrets"),
                         "[Settings]\nKey=" + std::string(64, c) + "\n"));
  }
  // Reads the raw VarValue of a setting with its stored markers, giving an empty text when no row
  // has that name; texts come back wrapped in tildes, flags as T or F and numbers bare.
  std::string Stored(const std::string& name) {
    return SQLGETVALUE("SELECT VarValue FROM Settings WHERE VarName=%1", Value(""), name).Text();
  }
  // Window name by which the Kit helpers address the Company Settings dialog.
  static constexpr const char* kWin = "Setup";
};

TEST_F(CompanySetupTest, OpeningAFreshCompanyCreatesTheKeysWithTheirShownValues) {
  // The returned map is keyed by control name and holds shown values, while the table holds stored
  // forms: the province as a bare 5, a flag as F, text inside tildes.
  std::map<std::string, Value> values = SETUPREAD();
  EXPECT_EQ(values["t_AdminEmail"], Value("Admin Email"));
  EXPECT_EQ(values["co_HomeProvince"], Value(5));
  EXPECT_EQ(values["co_DefaultMerchList"], Value(1));
  EXPECT_EQ(values["t_CanCCNum"], Value(""));
  EXPECT_EQ(Stored("Admin Email"), "~Admin Email~");
  EXPECT_EQ(Stored("Statement Address"), "~Address, City, Prov, Postal~");
  EXPECT_EQ(Stored("ISO Prov"), "5");
  EXPECT_EQ(Stored("Website Show ClassA"), "F");
}

TEST_F(CompanySetupTest, TheDialogSavesEveryTabAndSealsTheSecrets) {
  // An older version's clear value (the settings store itself seals what it is given).
  db->Exec("INSERT INTO Settings (VarName, VarValue, VarData) VALUES "
           "('Elavon FTP Pass', '~oldsecret~', '')");
  // A template of type EmailWrap for the picker behind b_Change; picking "EmailWrap - Blue" stores
  // "EmailWrap|Blue".
  db->Exec("INSERT INTO rizuziz.templates (Type, Name, Dealer, Template, Cargo) VALUES "
           "('EmailWrap','Blue',0,'<html>{{Body}}</html>','')");
  bool papiOpened = false;
  // Replaces the PAPI templates action with a flag setter, so b_EditPAPI can be checked without
  // opening its window; it is cleared with nullptr once the dialog is done.
  SETUPSETPAPITEMPLATES([&] { papiOpened = true; });
  std::string shownFtp;
  // The callback runs once the modal dialog is up, and SETUP returns only after the dialog closes,
  // so all typing and clicking happens inside it.
  KitWhenModal([&](QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Read before any typing: the older stored password shows as the eight-star mask, not as its
    // text.
    shownFtp = KitGet(kWin, "t_SFTPPassword", "Value").Text();
    KitFill(kWin, "t_CompanyName", Value("  Corvanta Payments "));
    KitFill(kWin, "co_HomeProvince", Value(13));
    KitFill(kWin, "co_DefaultMerchList", Value(3));
    KitFill(kWin, "ck_ShowCustomer", Value(true));
    // Queues the answer that the picker opened by b_Change will receive.
    op->Answer("EmailWrap - Blue");
    KitClick(kWin, "b_Change");
    KitFill(kWin, "t_BankInst", Value("12"));
    KitFill(kWin, "t_BankAccount", Value("1234567890123"));
    KitFill(kWin, "t_CanCCNum", Value("4111111111111111"));
    KitFill(kWin, "t_CanCCExp", Value("1229"));
    KitFill(kWin, "t_RBCCreditID", Value("ABCDEFGHIJKLMNO"));
    KitFill(kWin, "t_PAPIPassword", Value("papi-pass"));
    KitClick(kWin, "b_EditPAPI");
    KitClick(kWin, "b_Done");  // refused: the account has 13 digits
    // A refused Done keeps the window open with what was typed, so the next fill only corrects the
    // account.
    EXPECT_TRUE(KitFindWindow(kWin));
    // Dashes are dropped; nine digits remain and are padded with three spaces to the twelve the
    // setting keeps.
    KitFill(kWin, "t_BankAccount", Value("123-456-789"));
    KitClick(kWin, "b_Done");
  });
  SETUP();
  SETUPSETPAPITEMPLATES(nullptr);
  EXPECT_EQ(shownFtp, "********");
  EXPECT_TRUE(papiOpened);
  // The refusal names the digit count and the limit, and nothing from the first Done reached the
  // table.
  EXPECT_TRUE(op->Saw("The Account Number has 13 digits; at most 12 are kept\r\nNothing was saved."));
  // After the accepted Done the operator is told which values were cut, with label, setting name
  // and kept length.
  EXPECT_TRUE(op->Saw("These values were cut to the length their setting keeps:\r\n"
                      "  PDS ID (Push) (RBCCreditID): 10 characters\r\n"));

  // Leading and trailing spaces were trimmed before storing.
  EXPECT_EQ(Stored("Company Name"), "~Corvanta Payments~");
  EXPECT_EQ(Stored("ISO Prov"), "13");
  EXPECT_EQ(Stored("Default Merch List"), "3");
  EXPECT_EQ(Stored("Website Show Customer"), "T");
  EXPECT_EQ(Stored("EmailWrapper"), "~EmailWrap|Blue~");
  EXPECT_EQ(Stored("Bank Inst"), "~0012~");
  EXPECT_EQ(Stored("Bank Account"), "~123456789   ~");
  EXPECT_EQ(Stored("RBCCreditID"), "~ABCDEFGHIJ~");
  // Sealed for the readers that use them, never in clear or DES-wrapped.
  const std::string card = Stored("CanCCNum");
  // rfind(prefix, 0) == 0 tests a prefix: the stored text starts with the tilde and the gcm1
  // marker.
  EXPECT_EQ(card.rfind("~gcm1:", 0), 0u) << card;
  // Strips the outer tildes and unseals with the setting's context string; the clear card number
  // comes back.
  EXPECT_EQ(CARDUNSEAL(card.substr(1, card.size() - 2), "setting:CanCCNum"),
            std::string("4111111111111111"));
  EXPECT_EQ(SETTLOADSEALED("CanCCExp"), std::string("1229"));
  EXPECT_EQ(SETTLOADSEALED("Elavon PAPI Pass"), std::string("papi-pass"));
  // The clear password text appears nowhere in its stored form.
  EXPECT_EQ(Stored("Elavon PAPI Pass").find("papi-pass"), std::string::npos);
  // The SFTP box was left as shown: the older value is kept, now sealed.
  EXPECT_EQ(Stored("Elavon FTP Pass").rfind("~gcm1:", 0), 0u) << Stored("Elavon FTP Pass");
  EXPECT_EQ(Stored("Elavon FTP Pass").find("oldsecret"), std::string::npos);
  // The FTP password's reader unseals it and gets the older clear value back.
  EXPECT_EQ(ELFTPPASSWORD(), "oldsecret");

  // Opened again: masks only; Done without a change writes the same sealed texts.
  std::string shownCard, shownPapi;
  KitWhenModal([&](QWidget*) {
    shownCard = KitGet(kWin, "t_CanCCNum", "Value").Text();
    shownPapi = KitGet(kWin, "t_PAPIPassword", "Value").Text();
    // Typing over the mask replaces that secret; the other masked boxes are left as shown and keep
    // their sealed values.
    KitFill(kWin, "t_SFTPPassword", Value("new-sftp"));
    KitClick(kWin, "b_Done");
  });
  SETUP();
  EXPECT_EQ(shownCard, "**1111");
  EXPECT_EQ(shownPapi, "********");
  EXPECT_EQ(Stored("CanCCNum"), card);
  // The new password reaches its reader and is stored sealed again.
  EXPECT_EQ(ELFTPPASSWORD(), "new-sftp");
  EXPECT_EQ(Stored("Elavon FTP Pass").rfind("~gcm1:", 0), 0u);
}

TEST_F(CompanySetupTest, WithoutASettingsKeyASecretIsRefusedAndNothingIsSaved) {
  // Removing the secrets file leaves this workstation with no settings key.
  std::remove(PROGRAMPATH("CorvantaAdm.secrets").c_str());
  std::map<std::string, Value> controls = SETUPREAD();
  std::map<std::string, std::string> masks;
  // Each sealed control is given the mask it showed, which is how SETUPSAVE tells that a box was
  // left untouched.
  for (const SetupField& f : SETUPFIELDS())
    if (f.coding == SetupCoding::Sealed) masks[f.control] = controls[f.control].Text();
  controls["t_CompanyName"] = Value("Changed");
  controls["t_AmCCNum"] = Value("4111111111111111");
  // One secret typed without a key refuses the whole save, so the company name typed with it is
  // not stored either.
  EXPECT_FALSE(SETUPSAVE(controls, masks));
  EXPECT_TRUE(op->Saw("Card numbers and passwords cannot be stored: no settings key is installed "
                      "on this workstation\r\nNothing was saved."));
  EXPECT_EQ(Stored("Company Name"), "~Company Name~");
  // The card number keeps its empty text form.
  EXPECT_EQ(Stored("AmCCNum"), "~~");
  // Clearing a secret needs no key; an older clear value left as shown
  // cannot be sealed without one and stays as it was.
  db->Exec("REPLACE INTO Settings (VarName, VarValue, VarData) VALUES "
           "('AmCCExp', '~0101~', ''), ('CanCCExp', '~0202~', '')");
  // The rows were written straight to the table, so the cache is reset before reading them back.
  CACHERESET();
  controls = SETUPREAD();
  for (const SetupField& f : SETUPFIELDS())
    if (f.coding == SetupCoding::Sealed) masks[f.control] = controls[f.control].Text();
  // Emptying the box is a change, and it stores "~~" without sealing anything.
  controls["t_AmCCExp"] = Value("");
  EXPECT_TRUE(SETUPSAVE(controls, masks));
  EXPECT_EQ(Stored("AmCCExp"), "~~");
  EXPECT_EQ(Stored("CanCCExp"), "~0202~");
}

// The letter is asked where a setting is stored, not only by the menu that
// opens the window.
TEST_F(CompanySetupTest, WithoutLetterSNeitherWindowStoresAnything) {
  // Stored with the ADMIN user's rights, so the check can see whether the clerk's edits land.
  SETTSAVE("Admin Email", Value("admin@example.com"));
  SETTSAVE("Company Name", Value("Corvanta"));
  // The clerk holds letters A and U but not S.
  SIGNINTESTUSER("CLERK001", "AU");
  bool stillOpen = false;
  KitWhenModal([&](QWidget*) {
    KitFill(kWin, "t_CompanyName", Value("Taken Over"));
    KitFill(kWin, "t_AdminEmail", Value("me@elsewhere.test"));
    KitClick(kWin, "b_Done");
    // Recorded before Cancel closes the window.
    stillOpen = KitFindWindow(kWin) != nullptr;
    KitClick(kWin, "b_Cancel");
  });
  SETUP();
  KitWhenModal([&](QWidget*) {
    // The all-settings window is a property grid; setting a row editor's text and emitting
    // editingFinished is how a value is typed into a row.
    auto& pg = static_cast<kit::PropertyGrid&>(*KitFindControl("SettEdit", "pg_Settings"));
    auto* mail = static_cast<QLineEdit*>(pg.Editor("Admin Email"));
    mail->setText("me@elsewhere.test");
    emit mail->editingFinished();
    KitClick("SettEdit", "b_Done");
  });
  SETTEDITOR();
  EXPECT_TRUE(stillOpen) << "the refused dialog stays open with what was typed";
  EXPECT_EQ(Stored("Company Name"), "~Corvanta~");
  EXPECT_EQ(Stored("Admin Email"), "~admin@example.com~");
  int refusals = 0;
  // Counts boxes whose title and text start as the refusal for letter S; one per window gives 2.
  for (const auto& s : op->shown)
    refusals += s.title == "User Access Control" &&
                s.text.rfind("You do not have the required permission\r\n\r\nS - ", 0) == 0;
  EXPECT_EQ(refusals, 2);
}

// ---- All Company Settings ----------------------------------------------------------

TEST(SettEditRows, EachStoredFormGetsItsPropertyAndNothingIsStoredBackInAnotherForm) {
  // Each case is a stored VarName, VarValue and VarData; expect is the editable value, nil when
  // the row must be read-only, in which case display is what the row shows.
  struct Case {
    const char* name;
    const char* value;
    const char* data;
    Value expect;  // nil: read-only
    const char* display;
  } cases[] = {
      {"Company Name", "~Corvanta~", "", Value("Corvanta"), ""},
      {"Empty Text", "~~", "", Value(""), ""},
      {"Flag", "T", "", Value(true), ""},
      {"Other Flag", " N ", "", Value(false), ""},
      {"Blank", "", "", Value(false), ""},
      {"Pair", "TF", "", Value(false), ""},
      {"Yes No", " YN ", "", Value(false), ""},
      {"All Letters", "TFYN", "", Value(false), ""},
      {"Not Part", "TY", "", Value(), "TY"},
      {"Rate", "0.13", "", Value(Decimal::FromText("0.13")), ""},
      {"Count", "42", "", Value(Decimal(42)), ""},
      {"Holidays", "{Array}", "A00130C00040101", Value(), "Array of Values"},
      {"Long", "LONGCHAR300", "first line\r\nsecond", Value(), "first line"},
      {"Hash", "{Hash}", R"({"a":1})", Value(), "Hash of Values"},
      {"Other Program", "plain text", "", Value(), "plain text"},
      {"Elavon PAPI Pass", "~gcm1:00ff~", "", Value(), "********"},
      {"CanCCNum", "~~", "", Value(), ""},
      {"Partner Api Key", "~k-123~", "", Value(), "********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SETTEDITORROW builds one grid row from the stored columns without touching the database.
    SettEditRow r = SETTEDITORROW(c.name, c.value, c.data);
    EXPECT_EQ(r.name, c.name);
    // Arrays, hashes, long texts, unmarked text, the "TY" mix and secrets are the rows expected to
    // be read-only; a secret shows eight stars, or nothing when its stored text is empty.
    EXPECT_EQ(r.readOnly, c.expect.IsNil());
    if (c.expect.IsNil())
      EXPECT_EQ(r.display, c.display);
    else
      EXPECT_EQ(r.value, c.expect);
  }
  // A whole number stored bare is marked integer.
  EXPECT_TRUE(SETTEDITORROW("Count", "42", "").integer);
  // Writing a clear value into a sealed setting through the window is refused.
  EXPECT_FALSE(SECHANGEVALUE("Elavon PAPI Pass", Value("clear")));
}

TEST_F(CompanySetupTest, TheSettingsWindowStoresAChangeAtOnce) {
  SETTSAVE("Admin Email", Value("admin@example.com"));
  SETTSAVE("Fund Weekly", Value(false));
  SETTSAVE("Last File", Value(Decimal(41)));
  SETTSAVE("Holidays", Value(Array{Value("0101")}));
  // Seals and stores the password through the sealed-settings path; its stored text is kept to
  // show that the window leaves it alone.
  ASSERT_TRUE(SETTSAVESEALED("Elavon PAPI Pass", "papi-pass"));
  const std::string sealed = Stored("Elavon PAPI Pass");
  KitWhenModal([&](QWidget*) {
    auto& pg = static_cast<kit::PropertyGrid&>(*KitFindControl("SettEdit", "pg_Settings"));
    auto* mail = static_cast<QLineEdit*>(pg.Editor("Admin Email"));
    mail->setText("ops@example.com");
    // Each editingFinished stores its row at once, before Done.
    emit mail->editingFinished();
    auto* last = static_cast<QLineEdit*>(pg.Editor("Last File"));
    last->setText("42");
    emit last->editingFinished();
    // Activating an array row only shows its values in a box; the row has no editor.
    pg.Activate("Holidays");
    // The secret row has no line editor to type into.
    EXPECT_EQ(qobject_cast<QLineEdit*>(pg.Editor("Elavon PAPI Pass")), nullptr);
    KitClick("SettEdit", "b_Done");
  });
  SETTEDITOR();
  EXPECT_EQ(Stored("Admin Email"), "~ops@example.com~");
  // Stored as a bare number, not wrapped in tildes.
  EXPECT_EQ(Stored("Last File"), "42");
  EXPECT_EQ(Stored("Elavon PAPI Pass"), sealed);
  ASSERT_FALSE(op->shown.empty());
  // The last box shown comes from the array row, and its text starts with the setting's name and a
  // blank line.
  EXPECT_EQ(op->shown.back().title, "Array of Values in Setting");
  EXPECT_EQ(op->shown.back().text.rfind("Holidays\r\n\r\n", 0), 0u);
}

// Every setting the program reads is reachable from the window, stored or
// not: one never stored is listed with the default its readers give and is
// stored when changed; common settings have their own category; a secret is
// entered in a masked box and stored sealed, never shown.
TEST_F(CompanySetupTest, TheSettingsWindowListsSettingsNotStoredYetAndTheCommonOnes) {
  SETTSAVE("Admin Email", Value("admin@example.com"));
  // Builds the company rows without writing anything, as the counts further down check.
  const std::vector<SettEditRow> company = SETTEDITORROWS();
  auto row = [](const std::vector<SettEditRow>& rows, const std::string& name) {
    for (const SettEditRow& r : rows)
      if (r.name == name) return r;
    ADD_FAILURE() << "no row " << name;
    return SettEditRow{};
  };
  // These settings have no row yet; each is listed as absent with an empty value.
  for (const char* name : {"Elavon SFTP Host", "Elavon SFTP Host SHA256", "Elavon SFTP Identity File"}) {
    const SettEditRow r = row(company, name);
    EXPECT_TRUE(r.absent) << name;
    EXPECT_EQ(r.value, Value("")) << name;
  }
  EXPECT_FALSE(row(company, "Admin Email").absent);
  EXPECT_EQ(row(company, "Admin Email").value, Value("admin@example.com"));
  // A setting never stored carries the default its readers use, here 1443, and is marked integer.
  EXPECT_EQ(row(company, "GatewayPort").value, Value(1443));
  EXPECT_TRUE(row(company, "GatewayPort").integer);
  // Rows are sorted by name without regard to case.
  EXPECT_TRUE(std::is_sorted(company.begin(), company.end(), [](const auto& a, const auto& b) {
    return UpperAscii(a.name) < UpperAscii(b.name);
  }));
  // Passing true gives the rows of the common settings shared by every company, where secrets and
  // absent settings are flagged as well.
  const std::vector<SettEditRow> common = SETTEDITORROWS(true);
  EXPECT_TRUE(row(common, "HCRApiKey").secret);
  EXPECT_TRUE(row(common, "HCRApiKey").common);
  EXPECT_TRUE(row(common, "KreezeeWebhookURL").absent);
  // Listing writes nothing.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM Settings"), 1);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.Settings"), 0);

  KitWhenModal([&](QWidget*) {
    auto& pg = static_cast<kit::PropertyGrid&>(*KitFindControl("SettEdit", "pg_Settings"));
    EXPECT_EQ(pg.Categories(), (std::vector<std::string>{"All Settings From Database",
                                                         "Common Settings (every company)"}));
    auto edit = [&](const char* name, const char* text) {
      // HasProperty is checked first, so a missing row fails the assert instead of reaching
      // Editor.
      auto* box = qobject_cast<QLineEdit*>(pg.HasProperty(name) ? pg.Editor(name) : nullptr);
      ASSERT_NE(box, nullptr) << name;
      box->setText(text);
      emit box->editingFinished();
    };
    // Storing an absent row creates it in the company's table.
    edit("Elavon SFTP Host", "sftp.example.com:2222");
    edit("GatewayPort", "1444");
    // A common setting is stored in the common schema's table, not in the company's.
    edit("HCRWebhookURL", "https://hcr.example.com/v1/quillmont/onboarding-callback");
    if (pg.HasProperty("HCRApiKey")) {
      EXPECT_EQ(qobject_cast<QLineEdit*>(pg.Editor("HCRApiKey")), nullptr);
      // The secret is entered through a prompt opened by activating the row, not through a line
      // editor, and afterwards the row shows only the mask.
      op->Answer("hcr-key-7788");
      pg.Activate("HCRApiKey");
      EXPECT_EQ(pg.PropertyValue("HCRApiKey"), Value("********"));
      op->Answer("<cancel>");
      pg.Activate("HCRApiKey");  // cancelled: kept
    }
    KitClick("SettEdit", "b_Done");
  });
  SETTEDITOR();
  EXPECT_EQ(Stored("Elavon SFTP Host"), "~sftp.example.com:2222~");
  EXPECT_EQ(Stored("GatewayPort"), "1444");
  EXPECT_EQ(SQLGETVALUE("SELECT VarValue FROM rizuziz.Settings WHERE VarName='HCRWebhookURL'").Text(),
            "~https://hcr.example.com/v1/quillmont/onboarding-callback~");
  const std::string key =
      SQLGETVALUE("SELECT VarValue FROM rizuziz.Settings WHERE VarName='HCRApiKey'").Text();
  EXPECT_EQ(key.rfind("~gcm1:", 0), 0u) << key;
  // The common key unseals to exactly what was typed.
  EXPECT_EQ(SETTLOADSEALED("HCRApiKey", true), std::optional<std::string>("hcr-key-7788"));
  EXPECT_FALSE(SECHANGEVALUE("HCRApiKey", Value("clear"), true));
  // Entered where the download's messages send the operator.
  EXPECT_EQ(ELSFTPCONFIG().error.find("\"Elavon SFTP Host\""), std::string::npos);
}

}  // namespace

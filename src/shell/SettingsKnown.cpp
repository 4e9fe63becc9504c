/*
 * Builds the list of settings the program reads, so a table can show settings that are not stored
 * yet and a message can name the window that holds a setting. All merges three sources into one
 * map keyed by trimmed upper-case name: the company dialog's fields, the background jobs'
 * switches, then the fixed list. Entries of the fixed list are kept only when their common flag
 * matches the table asked for. The first source to name a setting decides its default. SETTKNOWN
 * and SETTKNOWNFIND both rebuild that map on every call.
 */
#include "shell/SettingsKnown.h"

#include <algorithm>
#include <map>

#include "common/MiscProc.h"
#include "shell/BackgroundTasks.h"
#include "shell/CompanySetup.h"

namespace {

// Makes an array value of texts, for defaults that start as a list of choices.
Value List(std::initializer_list<const char*> items) {
  Array a;
  for (const char* s : items) a.push_back(Value(s));
  return Value(std::move(a));
}

// Parses the default from its text, so a rate such as "0.09" is held as that exact decimal.
Value Number(const char* text) { return Value(Decimal::FromText(text)); }

// Read under these names outside the company settings dialog and the job
// switches. Where readers differ, the default of the reader that creates
// it in practice (or the first one) is given.
std::vector<KnownSetting> Listed() {
  // Defaults shared by many entries: the empty text, false, and an empty array. An entry with a
  // third value of true belongs to the common table.
  const Value text(""), no(false), list = Value(Array{});
  return {
      {"Active Status", Value("ACN")},
      {"AutoDailyFileTime", Value("05:00")},
      {"Bank Holidays", list, true},
      {"BankConsolidate", list},
      {"Bill Check Class A", Value(true)},
      {"Bill Default Plan", text},
      {"Bill Own Acquirer", Value(8)},
      {"Bill Types", Value("A")},
      {"Bill Use Posted", no},
      {"CTPay Auto Load", no},
      {"CTPay CatchAll Merch", Value("not set")},
      {"CTPay ISO Fee", Number("0.09")},
      {"CTPay MultiMerchMID List", list},
      {"Chargeback Fee", Value("50.00")},
      {"Check Open Batch Daily", no},
      {"Daily Files User", text},
      {"Data Import Sources", list},
      {"Data Imports", list},
      {"Db update Version", Value("0")},
      {"DefChargebackWF", Value("NONE")},
      {"DefOnboardWF", Value("NONE")},
      {"DefWFCustPay", Value("NONE")},
      {"DEFWFStaleTask", Value("NONE")},
      {"Device Types", List({"S300", "SP30", "i3070", "i3050"})},
      {"EFT OrigID", text},
      {"EFT Short Name", text},
      {"Elavon Auto Load", no},
      {"Elavon Entity List", list},
      {"Elavon Load Inbox", no},
      {"Elavon Master MIDs", list},
      {"Elavon PAPI Client ID", text},
      {"Elavon PAPI Sales Rep", text},
      {"Elavon PAPI Timeout", Value(60)},
      {"Elavon SFTP Host", text},
      {"Elavon SFTP Host SHA256", text},
      {"Elavon SFTP Identity File", text},
      {"Elavon SFTP Inbox", Value("/Inbox/")},
      {"Email Templates", list},
      {"ErrorLogEmail", text},
      {"Everlink Assume MFC", Value(true)},
      {"Everlink Auto Load", no},
      {"Everlink ISO Fee", Number("0.09")},
      {"Everlink TID List", list},
      {"FundWeekSunday", no},
      {"FundWeekly", no},
      {"Funding SettNum", Value("10000")},
      {"FundingRunLastMerch", Value("DONE")},
      {"GW Cache Stamp", text},
      {"GW Setting Templates", list},
      {"GWRespTriggers", list, true},
      {"GatewayBackupHost", text},
      {"GatewayCAFile", text},
      {"GatewayConnectTimeout", Value(10)},
      {"GatewayHandshakeTimeout", Value(10)},
      {"GatewayHost", text},
      {"GatewayPort", Value(1443)},
      {"GatewayReadTimeout", Value(30)},
      {"GatewayTestHost", text},
      {"AllRightsUsers", list, true},
      {"HCRApiKey", text, true},
      {"HCRWebhookURL", text, true},
      {"Held Refunds Email", text},
      {"Kreezee US Database", Value("zizodidirira")},
      {"KreezeeDevWebhookURL", text, true},
      {"KreezeeWebhookURL", text, true},
      {"LANG", Value("E")},
      {"LastAutoDaily", Value("20140101")},
      {"LastAutoHourly", Value("20160101000001")},
      {"LastFundLoadDaily", Value("20140101")},
      {"LastFundingEmail", Value("20000101")},
      {"LastFundingRun", Value("20000101")},
      {"Maker Database", Value("wexlingham")},
      {"NextDailyMerchantTouchPointRun", text},
      {"PAPI Templates", list},
      {"Post Gateway Transfers", no},
      {"Preset Charges", list},
      {"Region", Value("Canada")},
      {"Sales Review User", text},
      {"Sales Tax Rates", text},
      {"Service Depots", List({"TASQ", "MSC", "TechTrex"})},
      {"Shared Acquirer MIDs", list},
      {"SportNinjaDevWebhookURL", text, true},
      {"SportNinjaWebhookURL", text, true},
      {"SpordleTestApiKey", text, true},
      {"SpordleTestWebhookURL", text, true},
      {"Stock Rooms", List({"Stockroom", "Ship/Recv"})},
      {"TP Days CheckinFirst Email", Value(30)},
      {"TP Days CheckinSecond Email", Value(45)},
      {"TP Days CheckinThird Email", Value(90)},
      {"TP Days FirstTxn Email", Value(1)},
      {"TP Days FirstYearCheckin Email", Value(330)},
      {"TP Days NoActivityFirst Email", Value(14)},
      {"TP Days NoActivitySecond Email", Value(30)},
      {"TP Days NoActivityThird Email", Value(180)},
      {"TP Days NoLoginFirst Email", Value(7)},
      {"TP Days NoLoginSecond Email", Value(120)},
      {"Template Types", list, true},
      {"VersionCORVANTAADM", Value("3.0"), true},
      {"Web Logo File", Value("smlogo.bmp")},
      {"Web Restrict Days", Value(14)},
      {"Yearly Reviews", list},
  };
}

// Trims and upper-cases the name, so "  Region " and "REGION" land on the same map key.
std::string Key(const std::string& name) { return UpperAscii(ALLTRIM(name)); }

// Every known setting of one table by name; the dialog's fields first, so
// what the dialog shows when missing is the default listed.
std::map<std::string, KnownSetting> All(bool common) {
  std::map<std::string, KnownSetting> all;
  if (!common) {
    // emplace never replaces an entry, so the default shown in the dialog wins over any later
    // source that uses the same name. The dialog and job sources apply only to the company table.
    for (const SetupField& f : SETUPFIELDS()) all.emplace(Key(f.setting), KnownSetting{f.setting, f.shown});
    // Only jobs that name a setting are added, each with false as its default switch state.
    for (const BTJob& j : BTJOBS())
      if (!j.setting.empty()) all.emplace(Key(j.setting), KnownSetting{j.setting, Value(false)});
  }
  // Entries of the other table are skipped, and names already added by the dialog or the jobs are
  // ignored.
  for (KnownSetting& s : Listed())
    if (s.common == common) all.emplace(Key(s.name), std::move(s));
  return all;
}

}  // namespace

std::vector<KnownSetting> SETTKNOWN(bool common) {
  std::vector<KnownSetting> out;
  // The map iterates in key order, so the result is sorted by upper-cased name, with one entry per
  // name.
  for (auto& [key, s] : All(common)) out.push_back(std::move(s));
  return out;
}

std::optional<KnownSetting> SETTKNOWNFIND(const std::string& name, bool common) {
  // Builds the whole merged map for a single look-up, and the name is matched through the same
  // Key.
  std::map<std::string, KnownSetting> all = All(common);
  auto it = all.find(Key(name));
  if (it == all.end()) return std::nullopt;
  return std::move(it->second);
}

std::string SETTWINDOW(const std::string& name) {
  // Only the company dialog's fields are checked, and the common flag plays no part. Any other
  // name, including one that is not known at all, gets "All Settings".
  for (const SetupField& f : SETUPFIELDS())
    if (Key(f.setting) == Key(name)) return "Company Setup";
  return "All Settings";
}

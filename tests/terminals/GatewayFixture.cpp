/*
 * Lays gateway rows straight into the test database so each test starts from a known state. SetUp
 * runs the base database fixture first and stops there if it failed or was skipped. Otherwise it
 * sets the current user, drops the gateway caches and adds two ISO rows: ISO1 reports to the
 * fixture's own company database and ISO2 to a database named othercompany. Each Add helper is one
 * INSERT through OSERVER, with SQLSUBSTITUTE filling the %n places, wrapped in ASSERT_TRUE so a
 * refused row records a fatal failure. The ISO, terminal and profile helpers drop the gateway
 * caches first, and TearDown drops them again before the base fixture tears down.
 */
#include "GatewayFixture.h"

#include "common/Globals.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "terminals/GatewayTerm.h"

void GatewayFixture::SetUp() {
  DbFixture::SetUp();
  // A base set-up that failed or was skipped leaves no database to fill, so nothing more is laid.
  if (HasFatalFailure() || IsSkipped()) return;
  // Rows that the tests save take this user as creator or modifier, and the save tests expect it.
  CUSER = "TESTER";
  GATEWAYCACHEDROP();
  AddIso("ISO1", "First ISO", Company());
  // ISO2's reporting database exists only in tests that call AddCompany with that name.
  AddIso("ISO2", "Another ISO", "othercompany");
}

void GatewayFixture::TearDown() {
  // The caches are dropped before the base tear-down so that no cached terminal or profile from
  // this test reaches the next one.
  GATEWAYCACHEDROP();
  DbFixture::TearDown();
}

std::string GatewayFixture::Company() const { return db->Company(); }

void GatewayFixture::AddIso(const std::string& iso, const std::string& name,
                            const std::string& repDb) {
  GATEWAYCACHEDROP();  // rows laid before the code under test reads them
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO gateway.ISO (ISO, Name, ReportingDb) VALUES (%1, %2, %3)", iso, name, repDb)));
}

void GatewayFixture::AddTerminal(const GatewayTermRow& r) {
  GATEWAYCACHEDROP();  // rows laid before the code under test reads them
  // The values fill %1 to %11 in order, so autoSettle goes into the Password column. An empty
  // repDb becomes Company() only when a merchant ID is given, so a terminal without a merchant
  // keeps an empty ReportingDb.
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO gateway.TermInfo (TerminalID, MerchantName, Active, ISO, ReportingMerchID, "
      "ReportingDb, Handler, HandlerData, PTLastBatch, Password, Settings, Created, CreatedBy) "
      "VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, '2026-01-02 03:04:05', 'MAKER')",
      r.tid, r.name, Value(r.active ? 1 : 0), r.iso, r.repMerchId,
      r.repDb.empty() && !r.repMerchId.empty() ? Company() : r.repDb, r.handler, r.handlerData,
      r.ptLastBatch, r.autoSettle, r.settings)));
}

void GatewayFixture::AddTerminal(const std::string& tid, const std::string& settings,
                                 bool active) {
  // The other fields keep their struct defaults: ISO1, no merchant and no handler.
  GatewayTermRow r;
  r.tid = tid;
  r.settings = settings;
  r.active = active;
  AddTerminal(r);
}

void GatewayFixture::AddProfile(const std::string& name, const std::string& data) {
  GATEWAYCACHEDROP();  // rows laid before the code under test reads them
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO gateway.placeholders (Name, Data, History) VALUES (%1, %2, '')", name, data)));
}

void GatewayFixture::AddHandler(const std::string& name, const std::string& type,
                                const std::string& module, const std::string& dataPattern,
                                const std::string& settings, const std::string& description) {
  // Unlike the ISO, terminal and profile helpers, this helper and each insert helper below it lay
  // their row without dropping the gateway caches.
  ASSERT_TRUE(OSERVER->Execute(
      SQLSUBSTITUTE("INSERT INTO gateway.HandlerList (Name, Module, Type, DataPattern, "
                    "Description, Settings) VALUES (%1, %2, %3, %4, %5, %6)",
                    name, module, type, dataPattern, description, settings)));
}

void GatewayFixture::AddModule(const std::string& name, const std::string& description) {
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO gateway.Modules (ModName, Description) VALUES (%1, %2)", name, description)));
}

void GatewayFixture::AddLog(const std::string& tid, const std::string& sqlDateTime) {
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
      "INSERT INTO gateway.GatewayLog (DateTime, TermID) VALUES (%1, %2)", sqlDateTime, tid)));
}

void GatewayFixture::AddCapture(const std::string& tid, const std::string& tranType) {
  ASSERT_TRUE(OSERVER->Execute(
      SQLSUBSTITUTE("INSERT INTO gateway.TermCap (TerminalID, Oper, TranType, Amount, DateTime) "
                    "VALUES (%1, '001', %2, 10, '2026-12-14 08:00:00')",
                    tid, tranType)));
}

void GatewayFixture::AddMerchant(const std::string& id, const std::string& status,
                                 const std::string& name, const std::string& dbName) {
  // The %n places carry values, so the database name is quoted as an identifier and joined into
  // the statement text instead.
  const std::string target = dbName.empty() ? Company() : dbName;
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE("INSERT INTO " + SQLQUOTEIDENT(target) +
                                                 ".merchant (MerchID, Name, Status) VALUES "
                                                 "(%1, %2, %3)",
                                             id, name, status)));
}

void GatewayFixture::AddCompany(const std::string& dbName) {
  db->FreshDatabase(dbName, "company.sql");
}

std::string GatewayFixture::Stored(const std::string& tid, const std::string& column) {
  // The column and the TID are pasted into the statement as they are, so callers pass plain names.
  // The result comes back as text, for example "0" for an inactive terminal's Active column.
  return db->Scalar("SELECT `" + column + "` FROM gateway.TermInfo WHERE TerminalID='" + tid +
                    "'");
}

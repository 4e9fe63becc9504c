#pragma once
// A database fixture with the gateway tables filled as the gateway server
// and its other programs would leave them: ISO rows, terminals, profiles,
// handlers, modules, log and capture rows, and merchants in company
// databases. Each helper writes one row with plain SQL, so a test reads as
// the state it starts from.
#include <string>

#include "support/DbFixture.h"

struct GatewayTermRow {
  std::string tid;
  std::string settings;
  bool active = true;
  std::string iso = "ISO1";
  std::string repMerchId;
  std::string repDb;  // "" for the fixture's company database
  std::string handler;
  std::string name = "Test Shop";
  std::string ptLastBatch = "000";
  std::string autoSettle;
  std::string handlerData;
};

class GatewayFixture : public DbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The company database of the fixture (reporting database of ISO1).
  std::string Company() const;
  void AddIso(const std::string& iso, const std::string& name, const std::string& repDb);
  void AddTerminal(const GatewayTermRow& row);
  // Shorthand: an active terminal of ISO1 with these settings.
  void AddTerminal(const std::string& tid, const std::string& settings, bool active = true);
  void AddProfile(const std::string& name, const std::string& data);
  void AddHandler(const std::string& name, const std::string& type = "M",
                  const std::string& module = "", const std::string& dataPattern = "",
                  const std::string& settings = "", const std::string& description = "");
  void AddModule(const std::string& name, const std::string& description);
  void AddLog(const std::string& tid, const std::string& sqlDateTime);
  void AddCapture(const std::string& tid, const std::string& tranType);
  // A merchant in a company database ("" for the fixture's own).
  void AddMerchant(const std::string& id, const std::string& status, const std::string& name,
                   const std::string& db = "");
  // A second company database laid from db/company.sql.
  void AddCompany(const std::string& db);

  // One stored column of a terminal, read through the sandbox connection.
  std::string Stored(const std::string& tid, const std::string& column);
};

/*
 * Prepares each database test: REQUIRE_DB() may skip or fail first, then a sandbox lays fresh
 * databases and the program's globals, operator, clock and caches are pointed at them before its
 * own connection opens. TearDown undoes these in the reverse order.
 */
#include "support/DbFixture.h"

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"

void DbFixture::SetUp() {
  REQUIRE_DB();
  db = std::make_unique<DbSandbox>("corvanta_test");
  db->Fresh();
  CPROGRAMFOLDER = db->TempProgramFolder().string() + "/";
  CDATABASE = db->Company();
  OPMODE = "NORMAL";
  DEBUGMODE = false;
  LREMOTEMODE = false;
  op = std::make_shared<ScriptedOperator>();
  SETOPERATOR(op);
  clock = std::make_shared<FixedClock>("20261214093000");
  SETPROGRAMCLOCK(clock);
  // Caches are reset before the connection opens, so no object loaded by an earlier test is seen
  // under the fresh databases.
  CACHERESET();
  const auto& i = db->Info();
  auto server = TMySQLServer::New(i.host, i.user, i.password, i.port);
  ASSERT_FALSE(server->NetErr()) << server->Error();
  SQLSETSERVER(server);
  ASSERT_TRUE(SQLUSECOMPANY());
}

void DbFixture::TearDown() {
  SQLSETSERVER(nullptr);
  // Merchant and dealer objects too, as a login to another company drops
  // them: the next test's company reuses their IDs.
  CACHECLEAR();
  CACHERESET();
  SETPROGRAMCLOCK(nullptr);
  SETOPERATOR(nullptr);
  db.reset();
}

long long DbFixture::Selects() {
  const Array r = SQLGETLIST("SHOW SESSION STATUS LIKE 'Com_select'");
  // Row 0 of SHOW STATUS is [name, value]; the value at index 1 is read as a whole number. -1
  // means the server returned no usable row.
  return r.empty() || !r[0].IsArray() ? -1 : Decimal::FromText(XTOC(r[0].Arr()[1])).ToInt64();
}

std::shared_ptr<TMySQLServer> DbFixture::Workstation2() {
  const auto& i = db->Info();
  auto s = TMySQLServer::New(i.host, i.user, i.password, i.port);
  // Selects the sandbox's company database so the second connection sees the same tables as the
  // program's.
  s->SelectDB(db->Company());
  return s;
}

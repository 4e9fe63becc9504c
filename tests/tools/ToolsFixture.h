#pragma once
// Fixtures of the merchant tools: fresh company databases on the private
// server, a signed-in user with the tools' letters, and rows made for any
// table from the server's own description of it, so a table added to the
// schema later is covered without touching the tests.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/DbFixture.h"
#include "support/TestUser.h"

// A scripted operator that keeps the lists it was shown.
class PickOperator : public ScriptedOperator {
 public:
  SelectResult Select(const SelectRequest& request) override {
    selects.push_back(request);
    return ScriptedOperator::Select(request);
  }
  std::vector<SelectRequest> selects;
};

class ToolsFixture : public DbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Inserts one row into `database`.`table`: the given values, and for
  // every other column that takes a value a filler unique to this row
  // (numbers 0, texts "f<n>", dates 2026-01-01). Returns the generated id
  // (0 when the table has none).
  long long MakeRow(const std::string& database, const std::string& table,
                    const std::map<std::string, std::string>& values);
  // Rows of `database`.`table` where `column` = value (and the extra
  // condition when given).
  long long CountWhere(const std::string& database, const std::string& table,
                       const std::string& column, const std::string& value,
                       const std::string& extra = "");
  // Every table of a schema file, lower case.
  static std::vector<std::string> SchemaTables(const std::string& file);
  std::string Q(const std::string& text) const;  // a quoted literal
  // A further company database named `name`, which may hold any character
  // (the sandbox makes plain names only): the test company's tables, empty.
  // Dropped again in TearDown.
  void CompanyNamed(const std::string& name);
  std::vector<std::string> namedCompanies_;

  // "title: first line" of each box shown that is not a question answered.
  std::vector<std::string> Boxes(MsgKind kind) const;

  std::shared_ptr<PickOperator> pop;
  int filler_ = 0;
};

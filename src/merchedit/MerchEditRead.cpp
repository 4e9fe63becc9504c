// The window's reads of the shown merchant and of its pages' rows.
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchedit/MerchEditPrivate.h"

// One Scan reads the row and an EXISTS flag together: the field callback maps columns to merchant
// members once, and the row callback loads from that map.
std::optional<MEStoredMerchant> MEREADMERCHANT(const std::string& merchId,
                                               const std::source_location& caller) {
  std::optional<MEStoredMerchant> out;
  MerchantCls blank;
  TMySQLFieldList fields;
  std::vector<int> members;
  size_t login = 0;
  const bool ok = OSERVER->Scan(
      SQLSUBSTITUTE("SELECT m.*, EXISTS(SELECT 1 FROM webusers w WHERE w.UserID=%1) AS MEHasLogin "
                    "FROM merchant m WHERE m.MerchID=%1",
                    merchId),
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = blank.ColumnMembers(fields);
        // EXISTS is appended after m.*, so it is the last field; marking it -1 keeps LoadColumns
        // from putting it in any member.
        login = fields.size() - 1;  // the last column: not the merchant's
        members[login] = -1;
      },
      [&](const TMySQLRowView& row) {
        // Only the first row is taken.
        if (out) return;
        out.emplace(MEStoredMerchant{blank, row.Text(login) == "1"});
        out->merchant.LoadColumns(fields, members, row);
      },
      false, caller);
  // A failed statement gives nullopt, as does a missing row, since out then stays empty.
  if (!ok) return std::nullopt;
  return out;
}

std::vector<Array> MEROWS(const std::string& statement, const std::source_location& caller) {
  std::vector<Array> rows;
  TMySQLFieldList fields;
  OSERVER->Scan(
      statement, [&](const TMySQLFieldList& f) { fields = f; },
      [&](const TMySQLRowView& row) {
        Array values;
        values.reserve(row.count);
        for (size_t i = 0; i < row.count; ++i)
          values.push_back(MYSQLCONVERT(fields[i], row.Optional(i)));
        rows.push_back(std::move(values));
      },
      false, caller);
  return rows;
}

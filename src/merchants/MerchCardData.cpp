/*
 * Enciphers the bank account and transit values that card-paying merchants still hold in clear,
 * and returns the IDs it could not seal. Candidates are merchants with a non-empty BankAcct or
 * BankTransit lacking the "gcm1:" mark. They are loaded into the cache together, and only pay
 * types 3 to 6 are sealed. The sealed values are written in one transaction. Every candidate whose
 * seal or write failed is reported to the operator.
 */
#include "merchants/MerchCardData.h"

#include <array>

#include "common/CardSeal.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchantCls.h"

std::vector<std::string> MERCHSEALCARDDATA() {
  // Only merchants with an unsealed value are candidates; their pay type is
  // in the cargo, so they are read into the cache in a few statements.
  const Array ids = SQLGETLIST(
      "SELECT MerchID FROM merchant WHERE (BankAcct<>'' AND BankAcct NOT LIKE 'gcm1:%') OR "
      "(BankTransit<>'' AND BankTransit NOT LIKE 'gcm1:%') ORDER BY MerchID");
  std::vector<std::string> candidates;
  for (const Value& v : ids) candidates.push_back(ALLTRIM(XTOC(v)));
  if (candidates.empty()) return {};
  MERCHCACHELOAD(candidates);

  std::vector<std::string> left;
  std::vector<std::array<std::string, 3>> sealed;  // id, account, expiry
  for (const std::string& id : candidates) {
    MerchantRef m = MERCHANT(id);
    if (!m) continue;
    const Decimal type = m->PayType();
    // Merchants outside pay types 3 to 6 are skipped: they are neither sealed nor reported.
    if (type < Decimal(3) || type > Decimal(6)) continue;
    std::array<std::string, 3> out{id, m->GetText("BankAcct"), m->GetText("BankTransit")};
    bool ok = true;
    // Index 1 is the account and index 2 the transit. Empty or already sealed values are kept as
    // they are, and each seal's context names the field and the merchant.
    for (int i : {1, 2}) {
      if (out[i].empty() || CARDISSEALED(out[i])) continue;
      auto s = CARDSEALSTORED(out[i], CARDCONTEXT(i == 1 ? "BankAcct" : "BankTransit", id));
      if (!s) {
        ok = false;
        break;
      }
      out[i] = *s;
    }
    (ok ? (void)sealed.push_back(out) : left.push_back(id));
  }
  if (!sealed.empty()) {
    // A failed update or commit rolls back every statement, and each sealed merchant then joins
    // `left`.
    DbTransaction tx;
    bool done = tx.Open();
    for (const auto& m : sealed) {
      if (!done) break;
      done = OSERVER->Execute(SQLSUBSTITUTE(
          "UPDATE merchant SET BankAcct=%1, BankTransit=%2 WHERE MerchID=%3", m[1], m[2], m[0]));
    }
    if (done) done = tx.Commit();
    if (!done) {
      tx.Rollback();
      for (const auto& m : sealed) left.push_back(m[0]);
    }
    // The cache entry is dropped for each sealed merchant, written or not.
    for (const auto& m : sealed) MERCHCACHECLEAR(m[0]);
  }
  if (!left.empty()) {
    std::string list;
    for (const auto& id : left) list += "\r\n" + id;
    OPERATOR().Message(MsgKind::Exclamation, "Update Database",
                       "The card details of these card-paying merchants could not be enciphered "
                       "(is the installation key in place?):" +
                           list + "\r\nThey are left as they are and tried again at the next database check.");
  }
  return left;
}

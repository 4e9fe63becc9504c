/*
 * Reads the one-time charges (posttran) and dealer charges (DlrCharge) that a monthly statement
 * bills, and tags them with the period's InStmt mark once the statement is stored. Reading works
 * for one merchant or in IN-list pieces for many, and turns each row into an OtherCharge or
 * DealerChargeItem that carries a snapshot of its stored values. Dealer items are then grouped
 * into lines by folded description. BILLSTOREWITHCHARGES runs the caller's store step and
 * BILLCHARGESTAG in one database transaction; the tag step locks every row that was read, refuses
 * the batch if any row changed or vanished, and tags only the untagged ones. GETOTHERCHARGES and
 * GETDEALERCHARGES read and tag one merchant's charges of one kind, with one retry.
 */
#include "billing/BillCharges.h"

#include <algorithm>
#include <set>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"

namespace {

// IN lists are sent in pieces so one statement stays well inside the
// server's packet limit on runs over every merchant.
constexpr size_t kInChunk = 1000;

// NULL becomes a \x01 marker, so a snapshot tells a NULL column apart from an empty one.
std::string Raw(const TMySQLRowView& r, size_t i) {
  return r.IsNull(i) ? std::string("\x01") : std::string(r.Text(i));
}

// The stored values a charge was billed with, compared again when tagging.
std::string Snapshot(const TMySQLRowView& r, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) {
    s += Raw(r, i);
    s += '\x1f';
  }
  return s;
}

Decimal Num(std::string_view text) { return Decimal::FromText(text); }

// A value whose number is non-zero counts as set.
bool Flag(std::string_view text) {
  Decimal d = Decimal::FromText(text);
  return !d.IsZero();
}

std::string UpperAsciiTrim(std::string_view s) {
  std::string t = ALLTRIM(s);
  for (auto& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

std::string FoldKey(std::string_view s) {
  // Dealer lines group the way the server's collation compares: case and
  // trailing blanks do not count.
  std::string t = RTRIM(s);
  for (auto& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// The ids are quoted through SQLWRAP because merchant ids are text.
std::string InList(const std::vector<std::string>& ids, size_t from, size_t to) {
  Array a;
  for (size_t i = from; i < to; ++i) a.push_back(Value(ids[i]));
  return SQLWRAP(Value(a));
}

// Ids are numbers and are written as they stand, separated by commas.
std::string IdList(const std::vector<int64_t>& ids, size_t from, size_t to) {
  std::string s = "(";
  for (size_t i = from; i < to; ++i) {
    if (i > from) s += ",";
    s += std::to_string(ids[i]);
  }
  return s + ")";
}

// posttran columns: 0 PostCode, 1 MerchantID, 2 DateTime, 3 Description,
// 4 Amount, 5 Credit, 6 DlrCost, 7 InStmt
constexpr const char* kOtherCols =
    "SELECT PostCode, MerchantID, DateTime, Description, Amount, Credit, DlrCost, InStmt "
    "FROM posttran ";
// DlrCharge columns: 0 id, 1 MerchID, 2 Date, 3 Descrip, 4 Amount, 5 Credit, 6 InStmt
constexpr const char* kDealerCols =
    "SELECT id, MerchID, `Date`, Descrip, Amount, Credit, InStmt FROM DlrCharge ";

// A credit row's amount is negated, so Amount 25 with Credit 1 reads as -25. The snapshot covers
// MerchantID through DlrCost, and wasTagged records whether InStmt already held this period's tag.
OtherCharge OtherFromRow(const TMySQLRowView& r, const std::string& tag) {
  OtherCharge c;
  c.postCode = static_cast<int64_t>(Num(r.Text(0)).ToInt64());
  c.merchId = RTRIM(r.Text(1));
  c.description = UpperAsciiTrim(r.Text(3));
  bool credit = Flag(r.Text(5));
  c.amount = credit ? -Num(r.Text(4)) : Num(r.Text(4));
  c.dlrCost = Num(r.Text(6));
  c.snapshot = Snapshot(r, 1, 7);
  c.wasTagged = !r.IsNull(7) && RTRIM(r.Text(7)) == tag;
  return c;
}

// This works like the one-time case, but the description is kept unfolded and the snapshot covers
// MerchID through Credit.
DealerChargeItem DealerFromRow(const TMySQLRowView& r, const std::string& tag) {
  DealerChargeItem d;
  d.id = static_cast<int64_t>(Num(r.Text(0)).ToInt64());
  d.merchId = RTRIM(r.Text(1));
  d.description = std::string(r.Text(3));
  bool credit = Flag(r.Text(5));
  d.amount = credit ? -Num(r.Text(4)) : Num(r.Text(4));
  d.snapshot = Snapshot(r, 1, 6);
  d.wasTagged = !r.IsNull(6) && RTRIM(r.Text(6)) == tag;
  return d;
}

void GroupDealer(StmtCharges& s) {
  // Rows arrive ordered by description; equal keys are neighbours after a
  // stable sort on the folded key.
  std::stable_sort(s.dealerItems.begin(), s.dealerItems.end(),
                   [](const DealerChargeItem& a, const DealerChargeItem& b) {
                     return FoldKey(a.description) < FoldKey(b.description);
                   });
  s.dealer.clear();
  std::string key;
  for (const auto& item : s.dealerItems) {
    std::string k = FoldKey(item.description);
    if (s.dealer.empty() || k != key) {
      // Each line takes its first item's description without trailing blanks, so "Fee" and "FEE "
      // fall into one line named after whichever came first.
      s.dealer.push_back({RTRIM(item.description), Decimal(0), 0});
      key = k;
    }
    s.dealer.back().sum = s.dealer.back().sum + item.amount;
    s.dealer.back().count++;
  }
}

// Column metadata is ignored; on failure the server's error text goes to *error when a pointer is
// given.
bool ScanRows(const std::string& sql, const std::function<void(const TMySQLRowView&)>& each,
              std::string* error) {
  bool ok = OSERVER->Scan(sql, [](const TMySQLFieldList&) {}, each);
  if (!ok && error) {
    *error = SQLERRORTEXT();
  }
  return ok;
}

// Selects one-time charges dated before the period's end that are untagged or already carry this
// period's tag; rows tagged for another statement are left out.
std::string OtherWhere(const BillPeriod& p) {
  return SQLSUBSTITUTE("DateTime < %1 AND (InStmt IS NULL OR InStmt = '' OR InStmt = %2)",
                       p.end.Sql(), p.Tag());
}

// Dealer charges already tagged for this period are read whatever their date. Untagged ones must
// be dated before the end, compared as 8-character date text.
std::string DealerWhere(const BillPeriod& p) {
  return SQLSUBSTITUTE(
      "(InStmt = %1 OR ((InStmt IS NULL OR InStmt = '') AND `Date` < %2))", p.Tag(),
      p.end.Text8());
}

}  // namespace

// Builds a half-open month: any day gives a start on that month's first and an end on the next
// month's first, and the reads compare with < end.
BillPeriod BillPeriod::Month(const Date& anyDay) {
  BillPeriod p;
  p.start = anyDay.FirstOfMonth();
  p.end = p.start.AddMonths(1);
  return p;
}

Decimal StmtCharges::OtherTotal() const {
  Decimal t;
  for (const auto& c : other) t = t + c.amount;
  return t;
}

Decimal StmtCharges::DealerTotal() const {
  Decimal t;
  for (const auto& d : dealer) t = t + d.sum;
  return t;
}

// An unknown merchant gets a shared empty StmtCharges, and nothing is added to the map.
const StmtCharges& ChargeSet::For(const std::string& merchId) const {
  static const StmtCharges none;
  auto it = byMerchant.find(merchId);
  return it == byMerchant.end() ? none : it->second;
}

// Stops at the first failing read with ok false and the error set; dealer lines are grouped only
// after both reads succeed.
ChargeRead BILLCHARGESREAD(const BillPeriod& period, const std::string& merchId) {
  ChargeRead out;
  out.charges.merchId = merchId;
  const std::string tag = period.Tag();
  std::string sql = std::string(kOtherCols) + SQLSUBSTITUTE("WHERE MerchantID = %1 AND ", merchId) +
                    OtherWhere(period) + " ORDER BY DateTime, PostCode";
  out.ok = ScanRows(sql, [&](const TMySQLRowView& r) {
    out.charges.other.push_back(OtherFromRow(r, tag));
  }, &out.error);
  if (!out.ok) return out;
  sql = std::string(kDealerCols) + SQLSUBSTITUTE("WHERE MerchID = %1 AND ", merchId) +
        DealerWhere(period) + " ORDER BY Descrip, id";
  out.ok = ScanRows(sql, [&](const TMySQLRowView& r) {
    out.charges.dealerItems.push_back(DealerFromRow(r, tag));
  }, &out.error);
  if (!out.ok) return out;
  GroupDealer(out.charges);
  return out;
}

ChargeSet BILLCHARGESREADSET(const BillPeriod& period, const std::vector<std::string>& merchIds) {
  ChargeSet out;
  const std::string tag = period.Tag();
  auto slot = [&](const std::string& id) -> StmtCharges& {
    StmtCharges& s = out.byMerchant[id];
    s.merchId = id;
    return s;
  };
  // All merchants: one statement per table. A list: one per table and
  // piece of the list.
  std::vector<std::string> pieces;
  // An empty list means every merchant, read as one piece with no IN clause. Otherwise, for
  // example, 2500 ids give pieces of 1000, 1000 and 500.
  if (merchIds.empty()) {
    pieces.push_back("");
  } else {
    for (size_t i = 0; i < merchIds.size(); i += kInChunk)
      pieces.push_back(InList(merchIds, i, std::min(merchIds.size(), i + kInChunk)));
  }
  for (const auto& in : pieces) {
    std::string sql = std::string(kOtherCols) + "WHERE " +
                      (in.empty() ? "" : "MerchantID IN " + in + " AND ") + OtherWhere(period) +
                      " ORDER BY MerchantID, DateTime, PostCode";
    if (!ScanRows(sql, [&](const TMySQLRowView& r) {
          OtherCharge c = OtherFromRow(r, tag);
          slot(c.merchId).other.push_back(std::move(c));
        }, &out.error)) {
      // A failing piece returns with ok false and the error set, and rows from earlier pieces stay
      // in byMerchant.
      out.ok = false;
      return out;
    }
    sql = std::string(kDealerCols) + "WHERE " + (in.empty() ? "" : "MerchID IN " + in + " AND ") +
          DealerWhere(period) + " ORDER BY MerchID, Descrip, id";
    if (!ScanRows(sql, [&](const TMySQLRowView& r) {
          DealerChargeItem d = DealerFromRow(r, tag);
          slot(d.merchId).dealerItems.push_back(std::move(d));
        }, &out.error)) {
      out.ok = false;
      return out;
    }
  }
  // Grouping waits until every piece has been read, because one merchant's rows may span pieces.
  for (auto& [id, s] : out.byMerchant) GroupDealer(s);
  return out;
}

// When called from BILLSTOREWITHCHARGES, that function's transaction holds the FOR UPDATE locks
// until commit or rollback.
TagOutcome BILLCHARGESTAG(const BillPeriod& period, const std::vector<const StmtCharges*>& stmts) {
  TagOutcome out;
  const std::string tag = period.Tag();
  std::map<int64_t, const OtherCharge*> others;
  std::map<int64_t, const DealerChargeItem*> dealers;
  for (const StmtCharges* s : stmts) {
    if (!s) continue;
    // The maps are keyed by id, so a charge listed in two statements is checked and tagged once.
    for (const auto& c : s->other) others[c.postCode] = &c;
    for (const auto& d : s->dealerItems) dealers[d.id] = &d;
  }
  std::vector<int64_t> otherIds, dealerIds, otherNew, dealerNew;
  for (const auto& [id, c] : others) {
    otherIds.push_back(id);
    if (!c->wasTagged) otherNew.push_back(id);
  }
  for (const auto& [id, d] : dealers) {
    dealerIds.push_back(id);
    if (!d->wasTagged) dealerNew.push_back(id);
  }

  // Lock the rows and check they still are what the statement billed.
  std::set<int64_t> seen;
  // Rows already tagged for this period are checked as well, but only the untagged ones are
  // updated later.
  for (size_t i = 0; i < otherIds.size(); i += kInChunk) {
    std::string sql = std::string(kOtherCols) + "WHERE PostCode IN " +
                      IdList(otherIds, i, std::min(otherIds.size(), i + kInChunk)) + " FOR UPDATE";
    bool ok = ScanRows(sql, [&](const TMySQLRowView& r) {
      int64_t id = static_cast<int64_t>(Num(r.Text(0)).ToInt64());
      auto it = others.find(id);
      if (it == others.end()) return;
      seen.insert(id);
      const OtherCharge& c = *it->second;
      std::string inStmt = r.IsNull(7) ? std::string() : RTRIM(r.Text(7));
      // A row that was read untagged must still be untagged, and a row read as tagged must still
      // carry this period's tag; either way its other stored values must match.
      bool tagOk = c.wasTagged ? inStmt == tag : inStmt.empty();
      if (!tagOk || Snapshot(r, 1, 7) != c.snapshot) out.changedPostCodes.push_back(id);
    }, &out.error);
    if (!ok) return out;
  }
  for (int64_t id : otherIds)
    if (!seen.count(id)) out.changedPostCodes.push_back(id);  // deleted meanwhile
  seen.clear();
  for (size_t i = 0; i < dealerIds.size(); i += kInChunk) {
    std::string sql = std::string(kDealerCols) + "WHERE id IN " +
                      IdList(dealerIds, i, std::min(dealerIds.size(), i + kInChunk)) +
                      " FOR UPDATE";
    bool ok = ScanRows(sql, [&](const TMySQLRowView& r) {
      int64_t id = static_cast<int64_t>(Num(r.Text(0)).ToInt64());
      auto it = dealers.find(id);
      if (it == dealers.end()) return;
      seen.insert(id);
      const DealerChargeItem& d = *it->second;
      std::string inStmt = r.IsNull(6) ? std::string() : RTRIM(r.Text(6));
      bool tagOk = d.wasTagged ? inStmt == tag : inStmt.empty();
      if (!tagOk || Snapshot(r, 1, 6) != d.snapshot) out.changedDealerIds.push_back(id);
    }, &out.error);
    if (!ok) return out;
  }
  for (int64_t id : dealerIds)
    if (!seen.count(id)) out.changedDealerIds.push_back(id);
  std::sort(out.changedPostCodes.begin(), out.changedPostCodes.end());
  std::sort(out.changedDealerIds.begin(), out.changedDealerIds.end());
  // Any change refuses the whole batch before a single row is tagged, and the error gives the
  // counts.
  if (!out.changedPostCodes.empty() || !out.changedDealerIds.empty()) {
    out.error = "Charges changed since they were read (" +
                std::to_string(out.changedPostCodes.size()) + " one-time, " +
                std::to_string(out.changedDealerIds.size()) + " dealer)";
    return out;
  }

  // Each piece's UPDATE must hit exactly the rows asked for. Because of the empty-InStmt guard, a
  // row tagged in the meantime counts as missed and fails the batch.
  auto tagAll = [&](const char* table, const char* key, const std::vector<int64_t>& ids) {
    for (size_t i = 0; i < ids.size(); i += kInChunk) {
      size_t to = std::min(ids.size(), i + kInChunk);
      std::string sql = SQLSUBSTITUTE(std::string("UPDATE ") + table + " SET InStmt = %1 WHERE " +
                                          key + " IN " + IdList(ids, i, to) +
                                          " AND (InStmt IS NULL OR InStmt = '')",
                                      tag);
      if (!SQLEXEC(sql, &out.error)) return false;
      if (OSERVER->AffectedRows() != to - i) {
        out.error = std::string("Not every charge of ") + table + " could be tagged";
        return false;
      }
      out.tagged += static_cast<int>(to - i);
    }
    return true;
  };
  if (!tagAll("posttran", "PostCode", otherNew)) return out;
  if (!tagAll("DlrCharge", "id", dealerNew)) return out;
  out.ok = true;
  return out;
}

TagOutcome BILLSTOREWITHCHARGES(const BillPeriod& period,
                                const std::vector<const StmtCharges*>& stmts,
                                const std::function<bool(std::string* error)>& store) {
  TagOutcome out;
  DbTransaction tx;  // rolled back on every way out but the commit
  if (!tx.Open()) {
    out.error = tx.Error();
    return out;
  }
  std::string err;
  // A null store goes straight to tagging; a failure that gives no text gets a generic message.
  if (store && !store(&err)) {
    out.error = err.empty() ? "The statement could not be stored" : err;
    return out;
  }
  out = BILLCHARGESTAG(period, stmts);
  if (out.ok && !tx.Commit()) {
    out.ok = false;
    out.error = tx.Error();
  }
  // On any failure tagged is reset to 0, because the rollback took the updates back.
  if (!out.ok) out.tagged = 0;
  return out;
}

namespace {

// Reads and tags one merchant's charges of one kind in a transaction of its
// own, reading once more when a row changed in between.
StmtCharges ReadAndTag(const BillPeriod& period, const std::string& merchId, bool other,
                       bool tag, const char* what) {
  // There are at most two reads: a failed tag leads to one fresh read, and a second failure shows
  // a message and returns an empty set.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ChargeRead r = BILLCHARGESREAD(period, merchId);
    if (!r.ok) {
      OPERATOR().Message(MsgKind::Stop, "Billing", "Cannot read charges for " + merchId + ": " + r.error);
      return {};
    }
    StmtCharges s = std::move(r.charges);
    // Only the requested kind is kept, so the tag step locks and tags only those rows.
    if (other) {
      s.dealerItems.clear();
      s.dealer.clear();
    } else {
      s.other.clear();
    }
    // Without tagging, the charges are returned as read and no transaction is opened.
    if (!tag) return s;
    TagOutcome t = BILLSTOREWITHCHARGES(period, {&s}, nullptr);
    if (t.ok) return s;
  }
  OPERATOR().Message(MsgKind::Stop, "Billing",
                     std::string("Update error when tagging ") + what + " for " + merchId);
  return {};
}

}  // namespace

std::vector<OtherCharge> GETOTHERCHARGES(const BillPeriod& period, const std::string& merchId,
                                         bool tag) {
  return ReadAndTag(period, merchId, true, tag, "one-time charge").other;
}

std::vector<DealerChargeLine> GETDEALERCHARGES(const BillPeriod& period,
                                               const std::string& merchId, bool tag) {
  return ReadAndTag(period, merchId, false, tag, "dealer charge").dealer;
}

// The tables the Dealer Maintenance window reads and writes: dealer charges,
// pricing models, workflows, the dealer's merchants and notes, and the
// dealer record saved over what the window showed.
#include <algorithm>
#include <map>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Value.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerEdit.h"
#include "dealers/DealerFunc.h"
#include "dealers/DealerSources.h"
#include "workflow/ToDoTaskCls.h"

namespace {

// A cell as text: text is trimmed on the right only, a number becomes its decimal text, and null
// or any other kind becomes "". Callers that need both sides trimmed add ALLTRIM.
std::string Text(const Value& v) {
  if (v.IsText()) return RTRIM(v.Text());
  if (v.IsNumber()) return v.Number().ToString();
  return {};
}

// A cell as a number: text is parsed with Decimal::FromText, and null or any other kind gives a
// default-constructed Decimal.
Decimal Num(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) return Decimal::FromText(v.Text());
  return Decimal();
}

// A logical cell is taken as it is; anything else is true when its number is nonzero, so a Credit
// stored as 1 or 0 reads as true or false.
bool Flag(const Value& v) {
  if (v.IsLogical()) return v.Logical();
  return !Num(v).IsZero();
}

// A non-array value, or an array value with a null pointer, gives one shared empty array, so each
// caller's size check skips that row instead of dereferencing.
const Array& Row(const Value& v) {
  static const Array empty;
  return v.IsArray() && v.ArrayPtr() ? *v.ArrayPtr() : empty;
}

// A recurring charge is stored with the Date "RECUR" and a one-time charge with an empty Date; the
// window never writes a posting date.
std::string DateOf(const DealerChargeInput& in) {
  return in.recurring ? "RECUR" : "";
}

// The description is trimmed and cut to DLRCHARGEDESCRIPCHARS (30) with UTF8LEFT, the same way for
// insert and update.
std::string Descrip(const DealerChargeInput& in) {
  return UTF8LEFT(ALLTRIM(in.descrip), DLRCHARGEDESCRIPCHARS);
}

// A charge is changed only while no statement has billed it: the same
// statement that writes refuses a row tagged meanwhile.
constexpr const char* kPendingOnly = " AND (InStmt IS NULL OR InStmt='') AND (`Date`='' OR "
                                     "`Date` IS NULL OR `Date`='RECUR')";

// First checks that the row still exists, so a charge deleted elsewhere reports Missing with the
// lookup statement as its text. Then it runs the write. If no row was affected, the WHERE
// conditions left the row out, and that is reported as Billed.
DlrChargeWrite ChargeWrite(int64_t id, const std::string& stmt, std::string* error) {
  const std::string find = SQLSUBSTITUTE("SELECT id FROM DlrCharge WHERE id=%1", Decimal(id));
  if (SQLGETLIST(find).empty()) {
    if (error) *error = find;
    return DlrChargeWrite::Missing;
  }
  std::string failure;
  if (!SQLEXEC(stmt, &failure)) {
    if (error) *error = failure;
    return DlrChargeWrite::Failed;
  }
  // Read right after SQLEXEC so that the count belongs to this statement.
  return OSERVER->AffectedRows() > 0 ? DlrChargeWrite::Done : DlrChargeWrite::Billed;
}

}  // namespace

// ---- Dealer charges -----------------------------------------------------------------

std::vector<DealerChargeRow> DLRCHARGES(int64_t dealerId) {
  // Rows come in id order; DLRSPLITCHARGES does the sorting the pages show. Rows with fewer than 7
  // cells are skipped.
  std::vector<DealerChargeRow> out;
  for (const Value& v :
       SQLGETLIST("SELECT id,`Date`,MerchID,Descrip,Amount,Credit,InStmt FROM DlrCharge "
                  "WHERE id_Dealer=%1 ORDER BY id",
                  Decimal(dealerId))) {
    const Array& r = Row(v);
    if (r.size() < 7) continue;
    DealerChargeRow c;
    c.id = Num(r[0]).ToInt64();
    // Date, MerchID and InStmt are trimmed on both sides because pending checks compare them
    // exactly with "" and "RECUR". Descrip keeps its leading blanks.
    c.date = ALLTRIM(Text(r[1]));
    c.merchId = ALLTRIM(Text(r[2]));
    c.descrip = Text(r[3]);
    c.amount = Num(r[4]);
    c.credit = Flag(r[5]);
    c.inStmt = ALLTRIM(Text(r[6]));
    out.push_back(std::move(c));
  }
  return out;
}

// A new charge always gets InStmt '' so it starts pending. Credit is stored as 1 or 0 beside an
// amount that stays positive.
bool DLRCHARGEINSERT(int64_t dealerId, const DealerChargeInput& in, std::string* error) {
  return SQLEXEC(SQLSUBSTITUTE("INSERT INTO DlrCharge (`Date`,id_Dealer,MerchID,Descrip,Amount,"
                               "Credit,InStmt) VALUES (%1,%2,%3,%4,%5,%6,'')",
                               DateOf(in), Decimal(dealerId), in.merchId, Descrip(in), in.amount,
                               Decimal(in.credit ? 1 : 0)),
                 error);
}

DlrChargeWrite DLRCHARGEUPDATE(int64_t id, const DealerChargeInput& in, std::string* error,
                               const DealerChargeRow* was) {
  // With `was`, each column must still equal what the form showed. IFNULL lets a NULL in the table
  // match the "" or 0 that the read produced, and Descrip is compared after ALLTRIM.
  std::string asShown;
  if (was)
    asShown = SQLSUBSTITUTE(
        " AND IFNULL(`Date`,'')=%1 AND IFNULL(MerchID,'')=%2 AND IFNULL(Descrip,'')=%3 AND "
        "IFNULL(Amount,0)=%4 AND IFNULL(Credit,0)=%5",
        was->date, was->merchId, ALLTRIM(was->descrip), was->amount, Decimal(was->credit ? 1 : 0));
  // The UPDATE changes the row only when the id matches, kPendingOnly holds and, if `was` was
  // given, the as-shown terms hold too.
  const DlrChargeWrite r = ChargeWrite(
      id,
      SQLSUBSTITUTE("UPDATE DlrCharge SET `Date`=%1,MerchID=%2,Descrip=%3,Amount=%4,Credit=%5 "
                    "WHERE id=%6",
                    DateOf(in), in.merchId, Descrip(in), in.amount, Decimal(in.credit ? 1 : 0),
                    Decimal(id)) +
          kPendingOnly + asShown,
      error);
  // Not billed, yet not as the form showed it: edited on another workstation.
  if (r == DlrChargeWrite::Billed && was &&
      !SQLGETLIST(SQLSUBSTITUTE("SELECT id FROM DlrCharge WHERE id=%1", Decimal(id)) + kPendingOnly)
           .empty())
    return DlrChargeWrite::Changed;
  // Otherwise this returns what ChargeWrite found. Without `was` no second read is made, so any
  // result of zero rows stays Billed.
  return r;
}

// The delete uses the same pending guard, so a billed or posted charge reports Billed and stays in
// the table.
DlrChargeWrite DLRCHARGEDELETE(int64_t id, std::string* error) {
  return ChargeWrite(id, SQLSUBSTITUTE("DELETE FROM DlrCharge WHERE id=%1", Decimal(id)) + kPendingOnly,
                     error);
}

// Only merchants with Status A or C are listed, ordered by status so that A comes before C.
std::vector<std::pair<std::string, std::string>> DLRCHARGEMERCHANTS(int64_t dealerId) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Value& v : SQLGETLIST("SELECT MerchID,Name FROM merchant WHERE Dealer=%1 AND "
                                   "Status IN ('A','C') ORDER BY Status,MerchID",
                                   Decimal(dealerId))) {
    const Array& r = Row(v);
    if (r.size() >= 2) out.emplace_back(ALLTRIM(Text(r[0])), ALLTRIM(Text(r[1])));
  }
  return out;
}

// ---- Pricing models ---------------------------------------------------------------------

std::vector<DealerPricingModel> DLRMODELS(int64_t dealerId) {
  // Maps a plan code to its description, used as the default description when a model's Cargo
  // lacks one. A code that is not in the list gets "" through operator[].
  std::map<std::string, std::string> descrips;
  for (const DealerBillPlan& p : DEALERBILLPLANS()) descrips[p.code] = p.descrip;
  std::vector<DealerPricingModel> out;
  for (const Value& v : SQLGETLIST(
           "SELECT id,Name,BillingPlan,RegCode,MonthlyFee,PerTxnRateAmount,PerTxnRatePercent,"
           "MinPerTxnRatePercent,MCC,WorkFlow,NonProOnly,`Disable`,Cargo FROM dlrpricingmodel "
           "WHERE id_Dealer=%1 ORDER BY Name,id",
           Decimal(dealerId))) {
    const Array& r = Row(v);
    if (r.size() < 13) continue;
    DealerPricingModel m;
    m.id = Num(r[0]).ToInt64();
    m.dealerId = dealerId;
    m.name = ALLTRIM(Text(r[1]));
    m.billingPlan = ALLTRIM(Text(r[2]));
    m.regCode = ALLTRIM(Text(r[3]));
    m.monthlyFee = Num(r[4]);
    m.perTxnAmount = Num(r[5]);
    m.perTxnPercent = Num(r[6]);
    m.minPerTxnPercent = Num(r[7]);
    m.mcc = ALLTRIM(Text(r[8]));
    m.workflow = ALLTRIM(Text(r[9]));
    // Only "Y" sets these flags, and Text already trimmed trailing blanks; "N", blank and NULL all
    // read as false.
    m.nonProOnly = Text(r[10]) == "Y";
    m.disabled = Text(r[11]) == "Y";
    // Cargo is kept as stored, untrimmed, because DLRMODELSAVE compares it byte for byte (CAST AS
    // BINARY) when checking the row against what the form showed.
    m.cargo = r[12].IsText() ? r[12].Text() : std::string();
    DLRMODELFROMCARGO(m, descrips[m.billingPlan]);
    out.push_back(std::move(m));
  }
  return out;
}

bool DLRMODELSAVE(DealerPricingModel& m, std::string* error, bool* missing,
                  const DealerPricingModel* was) {
  // Cleared first so it is false on every return except the one for a row that is gone.
  if (missing) *missing = false;
  const std::string cargo = DLRMODELCARGO(m);
  // Indexed by bool: false gives "N" and true gives "Y".
  const std::string yn[] = {"N", "Y"};
  // An id of 0 means the model has not been inserted yet. It gets a fresh 10-character random
  // RegCode, and the insert writes every column, WorkFlow and Disable included.
  if (m.id == 0) {
    m.regCode = GETRANDSTRING(10);
    if (!SQLEXEC(SQLSUBSTITUTE("INSERT INTO dlrpricingmodel (id_Dealer,Name,BillingPlan,RegCode,"
                               "MonthlyFee,PerTxnRateAmount,PerTxnRatePercent,MinPerTxnRatePercent,"
                               "MCC,WorkFlow,NonProOnly,`Disable`,Cargo) VALUES "
                               "(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13)",
                               Decimal(m.dealerId), ALLTRIM(m.name), m.billingPlan, m.regCode,
                               m.monthlyFee, m.perTxnAmount, m.perTxnPercent, m.minPerTxnPercent,
                               ALLTRIM(m.mcc), m.workflow, yn[m.nonProOnly], yn[m.disabled], cargo),
                 error))
      return false;
    // Taking the new id means the next save of `m` is an update. Recording the cargo keeps `m`
    // equal to the row for a later as-shown check.
    m.id = SQLLASTAUTOINC().ToInt64();
    m.cargo = cargo;
    return true;
  }
  // An UPDATE of a row that is gone changes nothing and fails nothing.
  const std::string find = SQLSUBSTITUTE("SELECT id FROM dlrpricingmodel WHERE id=%1", Decimal(m.id));
  if (SQLGETLIST(find).empty()) {
    if (error) *error = find;
    if (missing) *missing = true;
    return false;
  }
  // Only while the row holds what the form showed: another workstation's
  // edit made meanwhile is reported, never overwritten.
  std::string asShown;
  // Compares exactly the columns this UPDATE writes. WorkFlow and Disable have their own writers
  // and are not compared, so changing them does not make a later save look changed. NonProOnly is
  // compared as a boolean expression against 1 or 0.
  if (was)
    asShown = SQLSUBSTITUTE(
        " AND TRIM(IFNULL(Name,''))=%1 AND TRIM(IFNULL(BillingPlan,''))=%2 AND "
        "IFNULL(MonthlyFee,0)=%3 AND IFNULL(PerTxnRateAmount,0)=%4 AND "
        "IFNULL(PerTxnRatePercent,0)=%5 AND IFNULL(MinPerTxnRatePercent,0)=%6 AND "
        "TRIM(IFNULL(MCC,''))=%7 AND (IFNULL(NonProOnly,'')='Y')=%8 AND "
        "CAST(IFNULL(Cargo,'') AS BINARY)=CAST(%9 AS BINARY)",
        ALLTRIM(was->name), ALLTRIM(was->billingPlan), was->monthlyFee, was->perTxnAmount,
        was->perTxnPercent, was->minPerTxnPercent, ALLTRIM(was->mcc),
        Decimal(was->nonProOnly ? 1 : 0), was->cargo);
  // RegCode, WorkFlow, Disable and id_Dealer are left as stored.
  if (!SQLEXEC(SQLSUBSTITUTE("UPDATE dlrpricingmodel SET Name=%1,BillingPlan=%2,MonthlyFee=%3,"
                             "PerTxnRateAmount=%4,PerTxnRatePercent=%5,MinPerTxnRatePercent=%6,"
                             "MCC=%7,NonProOnly=%8,Cargo=%9 WHERE id=%10",
                             ALLTRIM(m.name), m.billingPlan, m.monthlyFee, m.perTxnAmount,
                             m.perTxnPercent, m.minPerTxnPercent, ALLTRIM(m.mcc),
                             yn[m.nonProOnly], cargo, Decimal(m.id)) +
                   asShown,
               error))
    return false;
  // The connection counts the rows found, so 0 is a row no longer as shown.
  if (was && OSERVER->AffectedRows() == 0) {
    if (error)
      *error = "The pricing model was changed on another workstation meanwhile; nothing was saved";
    return false;
  }
  // Updates the kept Cargo text so that a following save with `was` set to this model matches the
  // row.
  m.cargo = cargo;
  return true;
}

// Writes only the Disable column, with no existence or as-shown check. Because Disable is not part
// of the model's as-shown comparison, a save after this still passes.
bool DLRMODELSETDISABLED(int64_t id, bool disabled, std::string* error) {
  return SQLEXEC(SQLSUBSTITUTE("UPDATE dlrpricingmodel SET `Disable`=%1 WHERE id=%2",
                               std::string(disabled ? "Y" : "N"), Decimal(id)),
                 error);
}

// Sets the code on all of the dealer's models in one statement.
bool DLRMODELSSETWORKFLOW(int64_t dealerId, const std::string& code, std::string* error) {
  return SQLEXEC(SQLSUBSTITUTE("UPDATE dlrpricingmodel SET WorkFlow=%1 WHERE id_Dealer=%2", code,
                               Decimal(dealerId)),
                 error);
}

// ---- Lists ----------------------------------------------------------------------------

DealerWorkflows DLRWORKFLOWS() {
  // The default entry comes first with the code "", and a short row is skipped from both lists, so
  // entries[i] and codes[i] always describe the same workflow.
  DealerWorkflows w;
  w.entries.push_back(DLRDEFAULTWORKFLOW);
  w.codes.push_back("");
  for (const Value& v :
       SQLGETLIST("SELECT Code,Name FROM rizuziz.workflows WHERE NOT IFNULL(Disabled,0) "
                  "ORDER BY Name,Code")) {
    const Array& r = Row(v);
    if (r.size() < 2) continue;
    const std::string code = ALLTRIM(Text(r[0]));
    w.entries.push_back(code + " - " + ALLTRIM(Text(r[1])));
    w.codes.push_back(code);
  }
  return w;
}

DealerMerchantList DLRMERCHANTS(int64_t dealerId) {
  DealerMerchantList out;
  // Only A and C rows are counted separately; N rows count toward the total alone. Example:
  // statuses A, A, C, N give "4 Merchants [ 2 Active, 1 Class A ]".
  int active = 0, classA = 0;
  for (const Value& v : SQLGETLIST("SELECT Status,MerchID,Name FROM merchant WHERE Dealer=%1 AND "
                                   "Status IN ('A','C','N') ORDER BY Name,MerchID",
                                   Decimal(dealerId))) {
    const Array& r = Row(v);
    if (r.size() < 3) continue;
    const std::string status = ALLTRIM(Text(r[0]));
    active += status == "A";
    classA += status == "C";
    out.lines.push_back(status + "] " + ALLTRIM(Text(r[1])) + " - " + ALLTRIM(Text(r[2])));
  }
  out.label = std::to_string(out.lines.size()) + " Merchants [ " + std::to_string(active) +
              " Active, " + std::to_string(classA) + " Class A ]";
  return out;
}

// Notes are found by MerchID equal to `asMerch`.
std::vector<DealerNoteLine> DLRNOTES(const std::string& asMerch) {
  std::vector<DealerNoteLine> out;
  // One read; the age is worked out as the to-do task would from its date.
  for (const Value& v : SQLGETLIST(
           "SELECT id,Type,DATE_FORMAT(`DateTime`,'%Y%m%d%H%i%s'),Description FROM Notes "
           "WHERE MerchID=%1 ORDER BY `DateTime` DESC,id DESC",
           asMerch)) {
    const Array& r = Row(v);
    if (r.size() < 4) continue;
    ToDoTask t;
    t.Type = ALLTRIM(Text(r[1]));
    // The date is formatted as YYYYMMDDHHMMSS, 14 characters. A NULL DateTime gives "", which
    // fails the size check and leaves the age blank.
    t.Date = Text(r[2]);
    const std::string age = t.Date.size() == 14 ? t.Age() : std::string();
    std::string line = t.Type;
    // The age is right-aligned in 5 and a longer age is kept whole. Example: type "T", age "12"
    // and "Call back" give "T   12 Call back".
    line += std::string(age.size() < 5 ? 5 - age.size() : 0, ' ') + age + " " + Text(r[3]);
    out.push_back({Num(r[0]), std::move(line)});
  }
  return out;
}

// ---- The dealer record ---------------------------------------------------------------------

namespace {

// A field of the record by name: a column's value text, or a Cargo tag's
// text ("\x01" when the tag is absent).
std::string FieldOf(const DealerCls& d, const std::string& field, bool column) {
  // Columns are compared as their XTOC text, so values of any type compare as strings.
  if (column) return XTOC(d.Get(field));
  // "\x01" keeps an absent tag distinct from a tag that holds "".
  return d.Cargo.Has(field) ? d.Cargo.GetValue(field) : std::string("\x01");
}

// Copies one field from `from` into `d`. A tag that is absent in `from` is deleted in `d`, so
// removing a tag carries over too.
void SetField(DealerCls& d, const std::string& field, bool column, const DealerCls& from) {
  if (column) {
    d.Set(field, from.Get(field));
  } else if (from.Cargo.Has(field)) {
    d.Cargo.SetValue(field, Value(from.Cargo.GetValue(field)));
  } else {
    d.Cargo.Delete(field);
  }
}

}  // namespace

DlrSave DLRSAVECHANGES(DealerCls& mine, const DealerCls& baseline, const DealerCls& shown, bool force,
                       std::vector<std::string>* conflicts, std::string* error) {
  // A new record has nothing stored to merge with, so it is saved directly.
  if (mine.IsNew) {
    if (mine.Save()) return DlrSave::Saved;
    if (error) *error = mine.ErrorText;
    return DlrSave::Failed;
  }
  // The fields the operator changed: columns, then Cargo tags.
  std::vector<std::pair<std::string, bool>> changed;
  // Changes are measured against `baseline` rather than `shown`, so a value that filling the
  // controls merely reformatted does not count as an edit. id is never among them.
  for (const std::string& c : DealerCls::Columns())
    if (c != "id" && FieldOf(mine, c, true) != FieldOf(baseline, c, true)) changed.emplace_back(c, true);
  std::vector<std::string> tags;
  // Tags are taken from both records and deduplicated, so a tag the operator added or removed is
  // compared as well.
  for (const DealerCls* d : {static_cast<const DealerCls*>(&mine), &baseline})
    for (const auto& e : d->Cargo.Entries()) tags.emplace_back(e.tag);
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  for (const std::string& t : tags)
    if (FieldOf(mine, t, false) != FieldOf(baseline, t, false)) changed.emplace_back(t, false);
  if (changed.empty()) return DlrSave::Unchanged;

  DbTransaction tx;
  if (!tx.Open()) {
    if (error) *error = tx.Error();
    return DlrSave::Failed;
  }
  // The row is locked while it is merged and written, so a save on another
  // workstation comes before or after this one, never between.
  SQLGETLIST("SELECT id FROM dealer WHERE id=%1 FOR UPDATE", mine.id());
  DealerCls stored;
  // Re-reads the dealer inside the transaction, after the lock, to get what is stored now.
  if (!stored.New(Value(mine.id())) || stored.Error) {
    if (error) *error = stored.ErrorText.empty() ? SQLERRORTEXT() : stored.ErrorText;
    return DlrSave::Failed;
  }
  std::vector<std::string> clashes;
  // A field clashes when the stored value differs both from what was shown (someone else changed
  // it) and from the operator's value. Example: shown "5", mine "6", stored "7" is a clash; stored
  // "6" is not.
  for (const auto& [field, column] : changed) {
    const std::string theirs = FieldOf(stored, field, column);
    if (theirs != FieldOf(shown, field, column) && theirs != FieldOf(mine, field, column))
      clashes.push_back(field);
  }
  if (!clashes.empty() && !force) {
    if (conflicts) *conflicts = clashes;
    return DlrSave::Conflict;
  }
  // Only the operator's changed fields are copied onto the fresh row; every other field keeps what
  // is stored now.
  for (const auto& [field, column] : changed) SetField(stored, field, column, mine);
  if (!stored.Save() || !tx.Commit()) {
    if (error) *error = stored.Error ? stored.ErrorText : tx.Error();
    // Clears this dealer's cache entry after a failed write.
    DEALERCACHECLEAR(mine.id().ToInt64());
    return DlrSave::Failed;
  }
  // `mine` becomes the merged record, which includes fields that other workstations saved.
  mine = stored;
  return DlrSave::Saved;
}

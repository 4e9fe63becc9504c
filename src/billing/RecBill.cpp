/*
 * Reads and writes RecBilling rows through RecBill objects, and runs the window that edits or
 * picks templates. Loading copies a row's columns into the object and keeps a text snapshot of the
 * stored values. Saving locks the stored row, compares it with that snapshot, writes only when
 * they match, then reads the row back to refresh fields and snapshot. RECBILLSAVETEMPLATE puts a
 * template's save and, for a fixed template, the rewrite of its linked merchant rows in one
 * transaction. RecBillWindow keeps the templates in list order and saves the one being edited
 * before moving to another or closing.
 */
#include "billing/RecBill.h"

#include <cstdio>

#include "billing/PostTrans.h"
#include "common/Clock.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kTitle = "Edit Recurring Billing Templates";
// Used by ReadRow and RECBILLLOAD alike, so LoadRow always finds id and every column it reads.
constexpr const char* kColumns =
    "id, MerchID, NextBilling, Descrip, Amount, Credit, `Type`, AutoAdd, `Day`, DlrCost, Fixed, "
    "TemplateID";

// Only text starting with Y or y is true; nil, numbers and empty text read as false.
bool Flag(const Value& v) {
  return v.IsText() && !v.Text().empty() && (v.Text()[0] == 'Y' || v.Text()[0] == 'y');
}
std::string YN(bool b) { return b ? "Y" : "N"; }
std::string Money(const Decimal& d) { return d.ToFixed(2); }

// The values a row is written with, in the order of kWriteColumns.
constexpr const char* kWriteColumns =
    "MerchID, NextBilling, Descrip, Amount, Credit, `Type`, AutoAdd, `Day`, DlrCost, Fixed, "
    "TemplateID";
// The order must match kWriteColumns and the placeholders %1 to %11 in SaveRow and RECBILLINSERT.
// A template is stored with TemplateID 0, although LoadRow gives it its own id in memory.
Array WriteValues(const RecBill& b) {
  return {Value(b.MerchID),     Value(DTTOSQL(b.NextBilling)), Value(ALLTRIM(b.Desc)),
          Value(Money(b.Amount)), Value(YN(b.Credit)),       Value(b.Type),
          Value(YN(b.AutoAdd)), Value(b.Day),                Value(b.DlrCost),
          Value(YN(b.Fixed)),   Value(b.IsTemplate() ? int64_t(0) : b.TemplateID)};
}

// The stored values of a row as one text, to tell whether it changed.
std::string RowSnapshot(const ValueMap& row) {
  // Covers the columns WriteValues writes, not id. A nil value is marked with \x01 so it differs
  // from empty text, and the \x1f after each value keeps "AB","C" apart from "A","BC".
  std::string s;
  for (const char* col : {"MerchID", "NextBilling", "Descrip", "Amount", "Credit", "Type",
                          "AutoAdd", "Day", "DlrCost", "Fixed", "TemplateID"}) {
    const Value v = row.Get(col);
    if (v.IsNil())
      s += "\x01";
    else if (v.IsNumber())
      s += v.Number().ToString();
    else
      s += v.Text();
    s += '\x1f';
  }
  return s;
}

// With lock set the SELECT adds FOR UPDATE, holding the row until the enclosing transaction ends,
// as Save and RECBILLSAVETEMPLATE need. A network error and a missing row both give nullopt, with
// the reason in error when it is not null; only the first row returned is used.
std::optional<ValueMap> ReadRow(int64_t rowId, bool lock, std::string* error) {
  Array rows = SQLGETHASHLIST(std::string("SELECT ") + kColumns +
                                  " FROM RecBilling WHERE id=%1" + (lock ? " FOR UPDATE" : ""),
                              rowId);
  if (OSERVER->NetErr()) {
    if (error) *error = OSERVER->Error();
    return std::nullopt;
  }
  if (rows.empty()) {
    if (error) *error = "The record no longer exists";
    return std::nullopt;
  }
  return rows[0].Map();
}

// MMDD of a date.
std::string DayOf(const Date& d) {
  // An empty date gives "0101", the same as a new RecBill's Day.
  if (d.IsEmpty()) return "0101";
  char buf[8];
  // The % 100 keeps each part to two digits so the text fits buf; 5 March gives "0305".
  std::snprintf(buf, sizeof buf, "%02d%02d", d.Month() % 100, d.Day() % 100);
  return buf;
}

// The day MMDD in the given year (a day the year lacks: the month's last).
Date DayInYear(const std::string& day, int year) {
  // Short or non-digit text gives 1 January and a month outside 1..12 gives January. For "0229" in
  // 2023: m=2, d=29, DaysInMonth is 28, so the date is 28 February.
  int m = 1, d = 1;
  if (day.size() >= 4 && ISALLDIGITS(day.substr(0, 4))) {
    m = std::stoi(day.substr(0, 2));
    d = std::stoi(day.substr(2, 2));
  }
  if (m < 1 || m > 12) m = 1;
  if (d < 1) d = 1;
  d = std::min(d, Date::DaysInMonth(year, m));
  return Date::FromYMD(year, m, d);
}

}  // namespace

// ---- RecBill ----------------------------------------------------------------

std::string RecBill::DisplayStr() const {
  std::string s = ALLTRIM(Desc);
  const std::string cr = Credit ? "CR" : "";
  if (Fixed)
    s += " [$" + Money(Amount) + cr + " Fixed]";
  else
    s += " $" + Money(Amount) + cr;
  if (Type == "M") {
    s += " Monthly";
  } else {
    std::string d = Day;
    // Padding Day to four characters keeps the substr calls in range: "12" shows as "12/  ".
    d.resize(4, ' ');
    s += " On " + d.substr(0, 2) + "/" + d.substr(2, 2);
  }
  if (AutoAdd) s += " AUTO";
  s += " Dlr $" + Money(DlrCost);
  // Templates have no billing date of their own, so only merchant rows show it.
  if (!IsTemplate()) s += " Next:" + Date::FromText8(NextBilling).Display();
  return s;
}

bool RecBill::Load(int64_t rowId) {
  std::optional<ValueMap> row = ReadRow(rowId, false, nullptr);
  if (!row) return false;
  LoadRow(*row);
  return true;
}

void RecBill::LoadRow(const ValueMap& row) {
  id = row.Get("id").Number().ToInt64();
  MerchID = row.Get("MerchID").Text();
  const Value next = row.Get("NextBilling");
  // A nil NextBilling becomes an empty string.
  NextBilling = next.IsText() ? SQLTODT(next.Text()) : std::string();
  Desc = row.Get("Descrip").Text();
  // A stored amount that is no number, or none that fits, reads as 0.
  Amount = Decimal::TryFromText(ALLTRIM(row.Get("Amount").Text())).value_or(Decimal(0));
  Credit = Flag(row.Get("Credit"));
  Type = row.Get("Type").Text();
  AutoAdd = Flag(row.Get("AutoAdd"));
  Day = row.Get("Day").Text();
  DlrCost = row.Get("DlrCost").Number();
  Fixed = Flag(row.Get("Fixed"));
  // Must follow the MerchID line, since IsTemplate reads it. A template's TemplateID is its own
  // id.
  TemplateID = IsTemplate() ? id : row.Get("TemplateID").Number().ToInt64();
  NewRec = false;
  // The snapshot is what SaveRow later compares the locked row against.
  snapshot_ = RowSnapshot(row);
}

bool RecBill::SaveRow(std::string* error) {
  // Built once for both the INSERT and the UPDATE.
  const std::string values = SQLSUBSTITUTEV(
      "MerchID=%1, NextBilling=%2, Descrip=%3, Amount=%4, Credit=%5, `Type`=%6, AutoAdd=%7, "
      "`Day`=%8, DlrCost=%9, Fixed=%10, TemplateID=%11",
      WriteValues(*this));
  // An id of 0 is treated as new even when NewRec is false.
  if (NewRec || id == 0) {
    if (!OSERVER->Execute("INSERT INTO RecBilling SET " + values)) {
      *error = OSERVER->Error();
      return false;
    }
    // Takes the auto-increment id of the row just inserted on this connection.
    id = SQLLASTAUTOINC().ToInt64();
  } else {
    // Locks the row so no other workstation can change it between the comparison and the UPDATE; a
    // deleted row fails here with "The record no longer exists".
    std::optional<ValueMap> row = ReadRow(id, true, error);
    if (!row) return false;
    // Any difference from the values read at load or last save, even one that matches what this
    // save writes, refuses the save.
    if (RowSnapshot(*row) != snapshot_) {
      *error = "It was changed on another workstation since it was read";
      return false;
    }
    if (!OSERVER->Execute("UPDATE RecBilling SET " + values + SQLSUBSTITUTE(" WHERE id=%1", id))) {
      *error = OSERVER->Error();
      return false;
    }
  }
  // Reading back makes the fields and snapshot match the stored form (trimmed description,
  // two-decimal amount), so the next save compares against what is really stored.
  std::optional<ValueMap> row = ReadRow(id, false, error);
  if (!row) return false;
  const int item = ItemNum;
  LoadRow(*row);
  ItemNum = item;
  return true;
}

bool RecBill::Save() {
  // Inside a caller's transaction it neither starts, commits nor rolls back, leaving that to the
  // caller.
  const bool own = !OSERVER->InTransaction();
  // Kept so a failure puts back id, NewRec, TemplateID and snapshot; if an INSERT gave id 42 but
  // COMMIT failed, the object returns to id 0 and a retry inserts again.
  const SavedState before = Keep();
  std::string error;
  bool ok = !own || OSERVER->Execute("START TRANSACTION");
  if (!ok) error = OSERVER->Error();
  ok = ok && SaveRow(&error);
  if (ok && own && !OSERVER->Execute("COMMIT")) {
    ok = false;
    error = OSERVER->Error();
  }
  if (ok) return true;
  // Only a transaction this call opened is rolled back; a caller's one stays open.
  if (own) OSERVER->Execute("ROLLBACK");
  Restore(before);
  OPERATOR().Message(MsgKind::Stop, kTitle,
                     std::string(before.newRec || before.id == 0 ? "Error appending the new record"
                                                             : "Error updating the record") +
                         "\r\n" + error);
  return false;
}

// ItemNum is each row's 1-based position in the result.
std::vector<RecBill> RECBILLLOAD(const std::string& merchId) {
  std::vector<RecBill> out;
  Array rows = SQLGETHASHLIST(
      std::string("SELECT ") + kColumns + " FROM RecBilling WHERE MerchID=%1 ORDER BY id", merchId);
  for (const Value& r : rows) {
    RecBill b;
    b.LoadRow(r.Map());
    b.ItemNum = static_cast<int>(out.size()) + 1;
    out.push_back(std::move(b));
  }
  return out;
}

// The new row keeps id 0 and NewRec true, so saving it inserts. TemplateID is the link
// RECBILLLINKEDCOUNT and the fixed-template update look for.
RecBill RECBILLFROMTEMPLATE(const RecBill& tmpl, const std::string& merchId,
                            const std::string& nextBilling) {
  RecBill r;
  r.Desc = tmpl.Desc;
  r.Type = tmpl.Type;
  r.Amount = tmpl.Amount;
  r.Credit = tmpl.Credit;
  r.Fixed = tmpl.Fixed;
  r.Day = tmpl.Day;
  r.AutoAdd = tmpl.AutoAdd;
  r.DlrCost = tmpl.DlrCost;
  r.MerchID = merchId;
  r.NextBilling = nextBilling;
  r.TemplateID = tmpl.id;
  return r;
}

bool RECBILLINSERT(const std::vector<RecBill>& rows, std::string* error) {
  // An empty list succeeds without a query.
  if (rows.empty()) return true;
  std::string values;
  // All rows go in one multi-row INSERT, so the server takes all of them or none. The objects are
  // const and get no ids back.
  for (const RecBill& b : rows)
    values += (values.empty() ? "(" : ",(") +
              SQLSUBSTITUTEV("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11", WriteValues(b)) + ")";
  if (OSERVER->Execute(std::string("INSERT INTO RecBilling (") + kWriteColumns + ") VALUES " +
                       values))
    return true;
  if (error) *error = OSERVER->Error();
  return false;
}

// Templates are the rows whose MerchID is kRecBillTemplateId.
std::vector<RecBill> RECBILLTEMPLATES() { return RECBILLLOAD(kRecBillTemplateId); }

int RECBILLLINKEDCOUNT(int64_t templateId) {
  // MerchID<>template id keeps the template's own row out of the count.
  return static_cast<int>(
      SQLGETVALUE("SELECT COUNT(*) FROM RecBilling WHERE TemplateID=%1 AND MerchID<>%2", Value(0),
                  templateId, kRecBillTemplateId)
          .Number()
          .ToInt64());
}

bool RECBILLSAVETEMPLATE(RecBill& tmpl, std::string* error, int* linked) {
  if (linked) *linked = 0;
  // Taken before SaveRow, which clears NewRec, so the linked update below runs only for a template
  // already stored.
  const bool wasNew = tmpl.NewRec || tmpl.id == 0;
  const RecBill::SavedState before = tmpl.Keep();
  // Forces the row to be stored as a template whatever MerchID it held.
  tmpl.MerchID = kRecBillTemplateId;
  DbTransaction tx;
  // Every failure rolls back the whole transaction and restores the object, so neither the
  // template nor any linked row changes.
  auto fail = [&](std::string why) {
    tx.Rollback();
    tmpl.Restore(before);
    *error = std::move(why);
    return false;
  };
  if (!tx.Open()) return fail(tx.Error());
  if (!tmpl.SaveRow(error)) return fail(*error);
  // A new template cannot have linked rows yet, so only a stored fixed one rewrites them.
  if (tmpl.Fixed && !wasNew) {
    // Every linked merchant row at once; their next billing date stays.
    if (!OSERVER->Execute(SQLSUBSTITUTE(
            "UPDATE RecBilling SET Descrip=%1, Amount=%2, DlrCost=%3, Fixed=%4, Credit=%5, "
            "AutoAdd=%6, `Type`=%7, `Day`=%8 WHERE TemplateID=%9 AND MerchID<>%10",
            ALLTRIM(tmpl.Desc), Money(tmpl.Amount), tmpl.DlrCost, YN(tmpl.Fixed),
            YN(tmpl.Credit), YN(tmpl.AutoAdd), tmpl.Type, tmpl.Day, tmpl.id,
            kRecBillTemplateId)))
      return fail(OSERVER->Error());
    if (linked) *linked = static_cast<int>(OSERVER->AffectedRows());
  }
  if (!tx.Commit()) return fail(tx.Error());
  return true;
}

// ---- The window -------------------------------------------------------------

namespace {

// In pick mode it only lists templates and returns the chosen one; otherwise it edits them.
// current_ is the 1-based position in items_ of the template in the controls, 0 when they hold a
// new unsaved one.
class RecBillWindow {
 public:
  explicit RecBillWindow(bool pick)
      : pick_(pick), w_("RecBill", "Recurring Billing Templates", 480, 510) {
    w_.SetFont({"Arial", 10});
    w_.SetBackColor({212, 253, 255});  // the program's dialog colour
    // Loaded before the list box is created, which is filled from Lines().
    items_ = RECBILLTEMPLATES();
    auto& list = w_.AddListBox("list_1", {10, 10, 455, 200});
    list.SetFont({"Lucida Console", 10});
    w_.Set("list_1", "Items", Value(Lines()));
    w_.AddLabel("label_1", "Description", {222, 10, 110, 22});
    w_.AddTextBox("text_desc", {220, 130, 330, 24}, {.maxLength = 50})
        .SetToolTip("The description that will appear on the merchant statement");
    w_.AddLabel("label_2", "Amount", {254, 10, 110, 22});
    w_.AddTextBox("text_amt", {252, 130, 90, 24}, {.maxLength = 10})
        .SetToolTip("The amount to be applied");
    w_.AddCheckBox("check_credit", "Credit", {252, 240, 90, 24})
        .SetToolTip("Credit the merchant account instead of charging it");
    w_.AddCheckBox("check_fixed", "Fixed", {252, 340, 90, 24})
        .SetToolTip(
            "Always the same amount for all merchants, also when amount changes here it is "
            "changed for all merchants.");
    w_.AddLabel("label_4", "Dealer Cost", {286, 10, 110, 22});
    w_.AddTextBox("text_dlrcost", {284, 130, 90, 24}, {.maxLength = 10})
        .SetToolTip("The amount to be charged against the dealer commission");
    w_.AddCheckBox("check_auto", "Auto Add to New Merchants", {318, 130, 250, 24})
        .SetToolTip("Add this template to each new merchant when they are created");
    w_.AddRadioGroup("radio_type", {352, 130, 220, 24}, {"Monthly", "Annualy"})
        .SetToolTip("Should this charge be applied every month or annually");
    w_.AddLabel("label_3", "Day of Year", {388, 10, 110, 22});
    w_.AddDatePicker("datepicker_1", {386, 130, 150, 24}, Today());
    w_.AddButton("button_1", "Done", {440, 130, 100, 30});
    w_.AddButton("button_2", pick_ ? "Cancel" : "Add New", {440, 260, 100, 30});

    // Pick mode hides the edit controls; Done and a double-click take the selection, and Cancel
    // closes with taken_ empty.
    if (pick_) {
      for (const char* c : {"label_1", "text_desc", "label_2", "text_amt", "check_credit",
                            "check_fixed", "label_4", "text_dlrcost", "check_auto", "radio_type",
                            "label_3", "datepicker_1"})
        w_[c].SetVisible(false);
      w_.On("list_1", kit::Action::DblClick, [this](const kit::Event&) { Take(); });
      w_.On("button_1", kit::Action::Click, [this](const kit::Event&) { Take(); });
      w_.On("button_2", kit::Action::Click, [this](const kit::Event&) { w_.Release(); });
      return;
    }
    // Edit mode starts with empty controls and no current template.
    ClearControls();
    w_.On("list_1", kit::Action::Change, [this](const kit::Event&) { Select(); });
    w_.On("list_1", kit::Action::DblClick, [this](const kit::Event&) { Select(); });
    for (const char* box : {"text_amt", "text_dlrcost"})
      w_.On(box, kit::Action::LostFocus, [this](const kit::Event&) { FormatAmounts(); });
    w_.On("radio_type", kit::Action::Change, [this](const kit::Event&) { ShowDay(); });
    w_.On("button_1", kit::Action::Click, [this](const kit::Event&) {
      if (SaveCurrent()) w_.Release();
    });
    w_.On("button_2", kit::Action::Click, [this](const kit::Event&) { AddNew(); });
    // Returns true, so the window closes even when the save is refused.
    w_.SetCloseQuery([this] {
      SaveCurrent();
      return true;
    });
  }

  void Run() { w_.Activate(); }
  std::optional<RecBill> Taken() const { return taken_; }

 private:
  static Date Today() { return PROGRAMCLOCK().Now().date; }
  Array Lines() const {
    Array a;
    for (const auto& t : items_) a.push_back(Value(t.DisplayStr()));
    return a;
  }
  int Selected() const {
    // The list's Value is 1-based; anything outside 1..size gives 0, no selection.
    int s = static_cast<int>(w_.Get("list_1", "Value").Number().ToInt64());
    return s >= 1 && s <= static_cast<int>(items_.size()) ? s : 0;
  }
  void ShowDay() {
    // Value 2 is the second choice, "Annualy"; only then is the day of year shown.
    bool annual = w_.Get("radio_type", "Value").Number() == Decimal(2);
    w_["label_3"].SetVisible(annual);
    w_["datepicker_1"].SetVisible(annual);
  }
  // Text that does not parse is left as typed; errors are reported by SaveCurrent. A parsed amount
  // is right-aligned to seven characters: 5 gives "5.00", shown as "   5.00".
  void FormatAmounts() {
    for (const char* box : {"text_amt", "text_dlrcost"}) {
      std::optional<Decimal> d =
          POSTPARSEMONEY(w_.Get(box, "Value").Text(), "", kRecBillMaxAmount, nullptr);
      if (d) {
        std::string t = Money(*d);
        if (t.size() < 7) t.insert(0, 7 - t.size(), ' ');
        w_.Set(box, "Value", Value(t));
      }
    }
  }
  void ClearControls() {
    w_.Set("text_desc", "Value", Value(""));
    w_.Set("text_amt", "Value", Value("   0.00"));
    w_.Set("text_dlrcost", "Value", Value("   0.00"));
    for (const char* c : {"check_credit", "check_fixed", "check_auto"})
      w_.Set(c, "Value", Value(false));
    // Value 1, "Monthly", matches a new RecBill's Type "M".
    w_.Set("radio_type", "Value", Value(1));
    w_.Set("datepicker_1", "Value", Value(Today()));
    ShowDay();
  }
  void Fill(const RecBill& t) {
    w_.Set("text_desc", "Value", Value(t.Desc));
    w_.Set("text_amt", "Value", Value(Money(t.Amount)));
    w_.Set("text_dlrcost", "Value", Value(Money(t.DlrCost)));
    FormatAmounts();
    w_.Set("check_credit", "Value", Value(t.Credit));
    w_.Set("check_fixed", "Value", Value(t.Fixed));
    w_.Set("check_auto", "Value", Value(t.AutoAdd));
    w_.Set("radio_type", "Value", Value(t.Type == "M" ? 1 : 2));
    w_.Set("datepicker_1", "Value", Value(DayInYear(t.Day, Today().Year())));
    // Read back from the picker as it shows the date, so SaveCurrent can tell whether the operator
    // moved it.
    shownDay_ = DayOf(w_.Get("datepicker_1", "Value").DateValue());
    ShowDay();
  }
  void ShowList() {
    w_.Set("list_1", "Items", Value(Lines()));
    // Selects the current line again after the items are replaced.
    w_.Set("list_1", "Value", Value(current_));
  }

  // The operator chose another line.
  void Select() {
    // Setting the list's Value below can raise Change again; the flag stops that call from saving
    // a second time.
    if (inSelect_) return;
    inSelect_ = true;
    const int sel = Selected();
    // Choosing the line already edited, or no line, does nothing.
    if (sel != current_ && sel > 0) {
      if (!SaveCurrent()) {
        // A refused save puts the selection back on the line whose values the controls still hold.
        w_.Set("list_1", "Value", Value(current_));
      } else {
        // Saving showed the saved line as selected; the line chosen is the
        // one now edited.
        current_ = sel;
        Fill(items_[current_ - 1]);
        w_.Set("list_1", "Value", Value(current_));
      }
    }
    inSelect_ = false;
  }

  // A value that cannot be saved is an error to mend, not a question.
  bool Refuse(const std::string& text) {
    OPERATOR().Message(MsgKind::Stop, kTitle, text);
    return false;
  }

  // Saves what the controls hold into the current template; true when there
  // was nothing to save or it was saved.
  bool SaveCurrent() {
    const std::string desc = ALLTRIM(w_.Get("text_desc", "Value").Text());
    if (desc.empty()) {
      // Blank controls with no current template, as after Add New, mean there is nothing to save.
      if (current_ == 0) return true;
      return Refuse("The Description must not be blank");
    }
    std::string err;
    std::optional<Decimal> amount =
        POSTPARSEMONEY(w_.Get("text_amt", "Value").Text(), "The Amount", kRecBillMaxAmount, &err);
    // The dealer cost is parsed only when the amount parsed, so err holds the first failure.
    std::optional<Decimal> cost = amount ? POSTPARSEMONEY(w_.Get("text_dlrcost", "Value").Text(),
                                                          "The Dealer Cost", kRecBillMaxAmount, &err)
                                         : std::nullopt;
    if (!amount || !cost) return Refuse(err);
    if (amount->IsNegative() || cost->IsNegative())
      return Refuse("The Amount and Dealer Cost cannot be negative");
    if (amount->IsZero() && cost->IsZero())
      return Refuse("The Amount and Dealer Cost cannot both be zero");

    // A new template gets its list line and becomes current before it is saved; if the save fails
    // it stays in items_ as a new entry that the next save retries.
    if (current_ == 0) {
      RecBill t;
      t.ItemNum = static_cast<int>(items_.size()) + 1;
      items_.push_back(t);
      current_ = static_cast<int>(items_.size());
      w_.Set("list_1", "AddItem", Value(""));
      w_.Set("list_1", "Value", Value(current_));
    }
    // Edited as a copy, so items_ keeps the stored values when saving fails.
    RecBill edit = items_[current_ - 1];
    const bool fixedBefore = !edit.NewRec && edit.Fixed;
    const bool fixed = w_.Get("check_fixed", "Value").Logical();
    const std::string type = w_.Get("radio_type", "Value").Number() == Decimal(2) ? "A" : "M";
    // The day changes only when the operator moved the picker: a stored day
    // the current year lacks (0229) or cannot show stays as it is.
    std::string day = DayOf(w_.Get("datepicker_1", "Value").DateValue());
    // For a stored day "0229" shown in 2023 as 28 February, shownDay_ is "0228"; an unmoved picker
    // gives "0228" too, so Day stays "0229".
    if (!edit.NewRec && day == shownDay_) day = edit.Day;
    const bool credit = w_.Get("check_credit", "Value").Logical();
    const bool autoAdd = w_.Get("check_auto", "Value").Logical();
    // A stored template with no change is not written, so no conflict check or linked update runs.
    if (!edit.NewRec && ALLTRIM(edit.Desc) == desc && edit.Amount == *amount &&
        edit.DlrCost == *cost && edit.Credit == credit && edit.AutoAdd == autoAdd &&
        edit.Fixed == fixed && edit.Type == type && edit.Day == day)
      return true;
    // The checkbox is set back so the controls show what is stored.
    if (fixedBefore && !fixed) {
      OPERATOR().Message(MsgKind::Stop, kTitle, "Fixed template cannot be changed to non-fixed");
      w_.Set("check_fixed", "Value", Value(true));
      return false;
    }
    if (fixed && !edit.NewRec) {
      // Counted before the save's transaction; the confirmation is asked only when linked rows
      // exist.
      const int count = RECBILLLINKEDCOUNT(edit.id);
      if (count > 0 &&
          !OPERATOR().OkCancel(kTitle, "There are " + std::to_string(count) +
                                           " merchants that have a recurring billing\r\n"
                                           "linked to this template.\r\n\r\n"
                                           "The changes will be applied to all of these linked "
                                           "merchants."))
        return false;
    }
    edit.Desc = desc;
    edit.Amount = *amount;
    edit.DlrCost = *cost;
    edit.Fixed = fixed;
    edit.Credit = credit;
    edit.AutoAdd = autoAdd;
    edit.Type = type;
    edit.Day = day;
    std::string error;
    if (!RECBILLSAVETEMPLATE(edit, &error)) {
      const bool wasNew = edit.NewRec;
      OPERATOR().Message(MsgKind::Stop, kTitle,
                         std::string(wasNew ? "Error appending the new record"
                                            : "Error updating the record") +
                             "\r\n" + error);
      // Changed elsewhere: show the template as it is stored now, so the
      // operator edits what is there.
      if (!wasNew) {
        RecBill fresh;
        // If the row is gone, Load fails and items_ keeps the copy it had.
        if (fresh.Load(edit.id)) {
          fresh.ItemNum = edit.ItemNum;
          items_[current_ - 1] = fresh;
          ShowList();
          Fill(fresh);
        }
      }
      return false;
    }
    // The saved copy carries the id and snapshot the next save compares against.
    items_[current_ - 1] = edit;
    ShowList();
    return true;
  }

  void AddNew() {
    // When the save is refused the current template stays in the controls.
    if (!SaveCurrent()) return;
    // With current_ at 0 the next SaveCurrent appends a new template.
    current_ = 0;
    w_.Set("list_1", "Value", Value(0));
    ClearControls();
    w_.SetFocus("text_desc");
  }

  void Take() {
    const int sel = Selected();
    // With no line selected taken_ stays empty, as with Cancel.
    if (sel > 0) taken_ = items_[sel - 1];
    w_.Release();
  }

  bool pick_;
  kit::Window w_;
  std::vector<RecBill> items_;
  int current_ = 0;
  std::string shownDay_;  // the picker's day as Fill set it
  bool inSelect_ = false;
  std::optional<RecBill> taken_;
};

}  // namespace

void RECBILLMAINT() {
  // Without permission "P" the window does not open.
  if (!CHECKPERMISSION("P", true)) return;
  RecBillWindow w(false);
  w.Run();
}

// Opens the list without a permission check and returns a copy of the template taken.
std::optional<RecBill> RECBILLPICK() {
  RecBillWindow w(true);
  w.Run();
  return w.Taken();
}

void RECBILLINSTALL() { MENUREGISTER("RECBILLMAINT", [] { RECBILLMAINT(); }); }

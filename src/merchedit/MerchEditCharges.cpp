// The Charges, MID/TID and Boarding pages of the "Merchant Maintenance"
// window. Their changes are written at once, each in one transaction with
// its audit line: a change the server refused leaves no line, and a line
// that cannot be written takes the change back.
#include <functional>

#include "billing/PostTrans.h"
#include "billing/RecBill.h"
#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "merchants/MerchAudit.h"
#include "merchedit/MerchEditLines.h"
#include "merchedit/MerchEditPrivate.h"
#include "shell/ErrorSys.h"
#include "shell/WindowHooks.h"

namespace {

// Title used for recurring-billing refusals.
const char* const kRecTitle = "Recurring billing";
const char* const kCorvanta = "Corvanta Admin";

// Today's date from the program clock, used for anniversaries and next-billing dates.
Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// The write and its audit line, both or neither. False when either failed
// (the write reports its own failure; a failed commit is reported here).
bool WriteWithAudit(const std::string& merchId, const std::function<bool()>& write,
                    const std::function<std::string()>& auditText) {
  // The transaction spans both the write and MERCHADDAUDIT, so neither is committed unless both
  // succeed.
  DbTransaction tx;
  // When no transaction can be opened, nothing is attempted and the operator sees the reason.
  if (!tx.Open()) {
    OPERATOR().Message(MsgKind::Stop, kCorvanta, "No change was made:\r\n" + tx.Error());
    return false;
  }
  if (!write()) return false;
  // A failed audit line returns before Commit, so the write is not committed either.
  if (!MERCHADDAUDIT(merchId, auditText())) return false;
  if (!tx.Commit()) {
    OPERATOR().Message(MsgKind::Stop, kCorvanta, "No change was made:\r\n" + tx.Error());
    return false;
  }
  return true;
}

// Takes a number as it is, or parses trimmed text; any other kind of value is parsed as empty
// text.
Decimal NumberOf(const Value& v) {
  return v.IsNumber() ? v.Number() : Decimal::FromText(ALLTRIM(v.IsText() ? v.Text() : ""));
}

Date DateOfValue(const Value& v) {
  if (v.IsDate()) return v.DateValue();
  // Keeps only the digits of the text before reading it as an eight-digit date.
  return Date::FromText8(NUMONLY(v.IsText() ? v.Text() : ""));
}

std::string Money2(const Decimal& d) {
  return d.ToFixed(2);
}

// The amounts of a charge: the message refusing them, "" when they may be used.
std::string AmountRule(const Decimal& amount, const Decimal& dlrCost) {
  // Negative values are checked first, then both zero, then the cap. For example, amount 0 with
  // dealer cost 5 passes.
  if (amount.IsNegative() || dlrCost.IsNegative()) return "Amount and Dealer Cost cannot be negative";
  if (amount.IsZero() && dlrCost.IsZero()) return "Amount and Dealer Cost cannot both be zero";
  if (amount > kRecBillMaxAmount || dlrCost > kRecBillMaxAmount)
    return "Amount and Dealer Cost cannot be more than " + STRC(kRecBillMaxAmount);
  return "";
}

// A dealer cost of 0: taken as the amount, or kept by the operator's
// financial override. False when neither.
bool DealerCostRule(MEContext& c, RecBill& b) {
  // A nonzero dealer cost passes without any question.
  if (!b.DlrCost.IsZero()) return true;
  if (OPERATOR().YesNo("Edit Recurring Payment",
                       "No Dealer Cost has been assigned for this recurring payment\r\n"
                       "Automatically change it to $" + Money2(b.Amount) + " ?",
                       false)) {
    // Yes copies the amount, so an amount of 25.00 gets a dealer cost of 25.00.
    b.DlrCost = b.Amount;
    return true;
  }
  // No falls to the financial override, whose answer decides; the message names the amount, the
  // merchant and the dealer.
  return CONFIRMOVERRIDE("Confirm recurring payment with no Dealer Cost",
                         "Recurring $" + Money2(b.Amount) + " without DlrCost " + c.Merch() +
                             " Dlr:" + c.session.edit.DealerName());
}

// "From Template" ("T") and "Add Custom" ("C").
void MERECADD(MEContext& c, const std::string& how) {
  // A merchant must be shown, because the charge and its audit line are tied to c.Merch().
  if (!c.shown) return;
  RecBill b;
  if (how == "T") {
    auto tmpl = RECBILLPICK();
    if (!tmpl) return;
    // A template charge skips the amount checks below and goes straight to the dealer-cost rule.
    b = RECBILLFROMTEMPLATE(*tmpl, c.Merch(), "");
  } else {
    const Array got = INPUTWINDOW(
        "Add Custom Billing",
        {Value("Description"), Value("Amount"), Value("Credit"), Value("Type"),
         Value("Anniversary"), Value("Dealer Cost")},
        {Value(std::string()), Value(Decimal(0)), Value(false), Value(1), Value(Today()),
         Value(Decimal(0))},
        {Value(Decimal(50)), Value("99999.99"), Value(), Value(Array{Value("Monthly"), Value("Annual")}),
         Value(), Value("99999.99")});
    // Fewer than six answers, or a cancelled window, abandons the add.
    if (got.size() < 6 || INPUTWINCANCELLED(Value(got))) return;
    b.Desc = ALLTRIM(got[0].IsText() ? got[0].Text() : "");
    // A blank description also abandons the add, without a message.
    if (b.Desc.empty()) return;
    b.Amount = NumberOf(got[1]);
    b.Credit = got[2].Logical();
    // The type may come back as a number (1 Monthly, 2 Annual) or as a choice read by FORMCHOICE;
    // only 2 gives "A", anything else gives "M".
    b.Type = (got[3].IsNumber() ? got[3].Number() == Decimal(2) : FORMCHOICE(got[3], {"Monthly", "Annual"}) == 2)
                 ? "A"
                 : "M";
    const Date anniv = DateOfValue(got[4]);
    // A blank anniversary uses today. Text8 is YYYYMMDD, so substr(4, 4) keeps MMDD.
    b.Day = (anniv.IsEmpty() ? Today() : anniv).Text8().substr(4, 4);
    b.DlrCost = NumberOf(got[5]);
    // The same rule as editing a charge and the templates: no negative
    // amounts, not both zero.
    if (const std::string why = AmountRule(b.Amount, b.DlrCost); !why.empty()) {
      OPERATOR().Message(MsgKind::Stop, kRecTitle, why);
      return;
    }
  }
  if (!DealerCostRule(c, b)) return;
  // The question defaults to No, which leaves the first billing at the next scheduled interval.
  const bool tonight = OPERATOR().YesNo(
      kCorvanta,
      "Would you like to process this charge tonight for the first time?\r\n\r\n"
      "Selecting NO will process the charge for the first time\r\nat the next scheduled interval",
      false);
  // Tonight means tomorrow's eight-digit date followed by "000001"; otherwise MERECNEXTBILLING
  // computes it from the type, the day and today.
  b.NextBilling = tonight ? Today().AddDays(1).Text8() + "000001"
                          : MERECNEXTBILLING(b.Type, b.Day, Today());
  b.MerchID = c.Merch();
  b.NewRec = true;
  // Marks the charge as new with id 0 before Save.
  b.id = 0;
  // On failure the list is not reloaded and no row is selected.
  if (!WriteWithAudit(c.Merch(), [&] { return b.Save(); },
                      [&] { return "  NEW RECBILL: " + b.DisplayStr(); }))
    return;
  MERECBILLLOAD(c);
  // Selects the row whose id equals b.id; list values are 1-based, so index i becomes i + 1.
  for (size_t i = 0; i < c.recRows.size(); ++i)
    if (c.recRows[i].id == b.id) c.W().Set("list_rec", "Value", Value(static_cast<int>(i) + 1));
}

// "Edit".
void MERECEDIT(MEContext& c) {
  // The selection is 1-based, and 0 means no row is selected.
  const int row = MESELECTEDROW(c, "list_rec", c.recRows.size());
  if (!row) {
    OPERATOR().Message(MsgKind::Info, kCorvanta, "Please select a billing first");
    return;
  }
  RecBill b;
  // When the charge cannot be loaded, the edit stops without a message.
  if (!b.Load(c.recRows[row - 1].id)) return;
  // The old display text is captured before any field changes; the audit line adds the new text
  // after "NEW=" on success.
  const std::string before = "  EDIT RecBill OLD=" + b.DisplayStr() + "\r\n  NEW=";
  // The stored MMDD is placed in the current year for display and compared again at 658 to see
  // whether the operator changed it.
  const Date shownAnniv = MERECANNIVERSARY(b.Day, Today().Year());
  // Only the date part of NextBilling is shown; the time digits after the first eight are not.
  const Date next = Date::FromText8(b.NextBilling.substr(0, 8));
  const Array got = INPUTWINDOW(
      "Edit Recurring Billing",
      {Value("Description"), Value("Amount"), Value("Credit"), Value("Type"), Value("Anniversary"),
       Value("Next Billing"), Value("Dealer Cost")},
      {Value(b.Desc), Value(b.Amount), Value(b.Credit), Value(b.Type == "A" ? 2 : 1),
       Value(shownAnniv), Value(next), Value(b.DlrCost)},
      {Value(Decimal(50)), Value("99999.99"), Value(), Value(Array{Value("Monthly"), Value("Annual")}),
       Value(), Value(), Value("99999.99")});
  // The edit window has seven answers, one more than the add window, for the next-billing date.
  if (got.size() < 7 || INPUTWINCANCELLED(Value(got))) return;
  const std::string desc = ALLTRIM(got[0].IsText() ? got[0].Text() : "");
  if (desc.empty()) return;
  const Decimal amount = NumberOf(got[1]), dlrCost = NumberOf(got[6]);
  if (const std::string why = AmountRule(amount, dlrCost); !why.empty()) {
    OPERATOR().Message(MsgKind::Stop, kRecTitle, why);
    return;
  }
  // Refused before the override is asked: an override is logged only for
  // an edit that can happen.
  if (b.Fixed && amount != b.Amount) {
    OPERATOR().Message(MsgKind::Stop, kRecTitle,
                       "The amount of a fixed recurring payment cannot be changed");
    return;
  }
  b.Desc = desc;
  b.Amount = amount;
  b.DlrCost = dlrCost;
  b.Credit = got[2].Logical();
  b.Type = (got[3].IsNumber() ? got[3].Number() == Decimal(2) : FORMCHOICE(got[3], {"Monthly", "Annual"}) == 2) ? "A" : "M";
  // The stored MMDD stays unless the operator picked another date (29
  // February shows as the 28th in a year without it).
  const Date anniv = DateOfValue(got[4]);
  if (!anniv.IsEmpty() && anniv != shownAnniv) b.Day = anniv.Text8().substr(4, 4);
  const Date nextBilling = DateOfValue(got[5]);
  // A blank next-billing date keeps the stored value; a picked date gets the same "000001" time
  // suffix as a new charge.
  if (!nextBilling.IsEmpty()) b.NextBilling = nextBilling.Text8() + "000001";
  // The dealer-cost rule runs last, after all fields are set, so a Yes copies the edited amount.
  if (!DealerCostRule(c, b)) return;
  if (!WriteWithAudit(c.Merch(), [&] { return b.Save(); },
                      [&] { return before + b.DisplayStr(); }))
    return;
  MERECBILLLOAD(c);
  // Reselects the same position after the reload, which assumes the edited charge keeps its place
  // in the list.
  c.W().Set("list_rec", "Value", Value(row));
}

// "Delete": no question, as the page always did.
void MERECDELETE(MEContext& c) {
  const int row = MESELECTEDROW(c, "list_rec", c.recRows.size());
  if (!row) {
    OPERATOR().Message(MsgKind::Info, kCorvanta, "Please select a billing first");
    return;
  }
  // The list text is read before the delete, because the reload at the end replaces the items.
  const std::string line = c.W().Get("list_rec", "Items").Arr()[row - 1].Text();
  const int64_t id = c.recRows[row - 1].id;
  WriteWithAudit(
      c.Merch(),
      [&] {
        std::string error;
        // The MerchID condition limits the delete to this merchant's row. Exactly one affected row
        // is required, so a row already gone counts as a failure.
        if (SQLEXEC(SQLSUBSTITUTE("DELETE FROM RecBilling WHERE id=%1 AND MerchID=%2",
                                  static_cast<long long>(id), c.Merch()),
                    &error) &&
            OSERVER->AffectedRows() == 1)
          return true;
        OPERATOR().Message(MsgKind::Stop, kRecTitle,
                           "The recurring billing was not deleted" +
                               (error.empty() ? std::string(": it no longer exists.")
                                              : "\r\n" + error));
        return false;
      },
      [&] { return "  DELETED " + line; });
  // Reloads whether or not the delete went through, so the list shows what the server holds.
  MERECBILLLOAD(c);
}

// "Add".
void MEADDTID(MEContext& c) {
  if (!c.shown) return;
  // The terminal ID is trimmed, and a blank one is refused before any processor check.
  const std::string tid = ALLTRIM(c.W().Get("text_TID1", "Value").Text());
  if (tid.empty()) {
    OPERATOR().Message(MsgKind::Stop, "CorvantaAdm", "Cannot add an empty terminal ID");
    return;
  }
  // The combo position indexes processorIds from 1, and 0 means no processor is chosen.
  const int pos = static_cast<int>(c.W().Get("combo_TID1", "Value").Number().ToInt64());
  if (pos < 1 || pos > static_cast<int>(c.processorIds.size())) {
    OPERATOR().Message(MsgKind::Stop, "CorvantaAdm",
                       "You must specify the processor that issued the terminal ID");
    return;
  }
  const int proc = c.processorIds[pos - 1];
  const bool ok = WriteWithAudit(
      c.Merch(),
      [&] {
        std::string error;
        // The insert's failure shows the server's error; the audit line names the processor by
        // PRONAME.
        if (SQLEXEC(SQLSUBSTITUTE("INSERT INTO TerminalID (MerchID, TerminalID, id_Proc) VALUES "
                                  "(%1, %2, %3)",
                                  c.Merch(), tid, proc),
                    &error))
          return true;
        OPERATOR().Message(MsgKind::Stop, "CorvantaAdm",
                           "The terminal ID was not added\r\n" + error);
        return false;
      },
      [&] { return "ADD Terminal TID:" + tid + " Proc:" + PRONAME(proc); });
  // Reloads only on success, which also clears the entry boxes.
  if (ok) METERMIDLOAD(c);
}

// "Delete TID", by the row's id.
void MEDELETETID(MEContext& c) {
  const int row = MESELECTEDROW(c, "list_TID1", c.tidRows.size());
  if (!row) return;
  // Works on a copy of the row, so its key and id stay usable after the list changes.
  const MERow r = c.tidRows[row - 1];
  const auto sep = r.key.find('\t');
  // The key is the trimmed TID, a tab and the processor name, as METERMIDLOAD builds it. Without a
  // tab, the whole key is the TID and the processor is "".
  const std::string tid = r.key.substr(0, sep), proc = sep == std::string::npos ? "" : r.key.substr(sep + 1);
  // The question shows the line's first 24 characters, as the list shows them.
  const std::string line = c.W().Get("list_TID1", "Items").Arr()[row - 1].Text();
  // The question defaults to No, and No leaves the terminal ID.
  if (!OPERATOR().YesNo("CorvantaAdm",
                        "Do you want to delete terminal ID\r\n" + ALLTRIM(line.substr(0, 24)),
                        false))
    return;
  WriteWithAudit(
      c.Merch(),
      [&] {
        std::string error;
        // Deletes by row id, so two equal TIDs under different processors are told apart; exactly
        // one affected row is required, as for recurring charges.
        if (SQLEXEC(SQLSUBSTITUTE("DELETE FROM TerminalID WHERE id=%1 AND MerchID=%2",
                                  static_cast<long long>(r.id), c.Merch()),
                    &error) &&
            OSERVER->AffectedRows() == 1)
          return true;
        OPERATOR().Message(MsgKind::Stop, "CorvantaAdm",
                           "The terminal ID was not deleted" +
                               (error.empty() ? std::string(": it no longer exists.")
                                              : "\r\n" + error));
        return false;
      },
      [&] { return "DELETE Terminal TID:" + tid + " Proc:" + proc; });
  // Reloads either way, so a row already gone also disappears from the list.
  METERMIDLOAD(c);
}

// "Post Charge/Credit": the one-time charge window, then the box.
void MEPOSTADD(MEContext& c) {
  if (!c.shown) return;
  PostTranArgs args;
  args.merchId = c.Merch();
  // Opens the one-time posting window for this merchant and then reloads the postings box,
  // whatever the window did.
  POSTTRANSACTIONS(args);
  MEPOSTLOAD(c);
}

void MESTARTPAPI(MEContext& c) {
  if (!c.shown) return;
  // Starts boarding for the shown merchant, then reloads the boarding list.
  MAINBOARDINGSTART(c.Merch());
  MELOADPAPI(c);
}

}  // namespace

// Builds one charge for each AutoAdd template, due at its next scheduled interval from today, and
// inserts them all through RECBILLINSERT.
bool MERECAUTOADD(const std::string& merchId, std::string* error) {
  std::vector<RecBill> rows;
  for (const RecBill& t : RECBILLTEMPLATES()) {
    // As "From Template" makes it when the charge is not billed tonight. No
    // audit line: a new merchant's start date is its first audited change.
    if (t.AutoAdd)
      rows.push_back(RECBILLFROMTEMPLATE(t, merchId, MERECNEXTBILLING(t.Type, t.Day, Today())));
  }
  // A network error left by reading the templates stops before any insert, giving the server's
  // error text when error is non-null.
  if (OSERVER->NetErr()) {
    if (error) *error = OSERVER->Error();
    return false;
  }
  return RECBILLINSERT(rows, error);
}

void MEBUILDCHARGES(MEContext& c) {
  kit::Window& w = c.W();
  w.AddLabel("l_rec", "Recurring Charges/Credits", {5, 10, 300, 20});
  w.AddListBox("list_rec", {25, 10, 530, 175});
  w.AddButton("b_recedit", "Edit", {25, 548, 114, 26}).SetToolTip("Edit selected recurring charge");
  w.AddButton("b_recdel", "Delete", {55, 548, 114, 26}).SetToolTip("Delete selected recurring charge");
  w.AddButton("b_rectmpl", "From Template", {85, 548, 114, 26})
      .SetToolTip("Add a recurring charge based on an existing template");
  w.AddButton("b_reccustom", "Add Custom", {115, 548, 114, 26})
      .SetToolTip("Create a custom recurring charge for this merchant");
  w.AddLabel("l_post", "One Time Charges/Credits", {208, 10, 300, 20});
  // The postings box uses a fixed-width font so that MEPOSTLINE's columns line up.
  w.AddEditBox("edit_post", {228, 10, 530, 220}, true).SetFont({"Lucida Console", 9});
  w.AddButton("b_postadd", "Post Charge/Credit", {228, 548, 114, 40})
      .SetToolTip("Post a one-time charge/credit to this account");
  w["b_postadd"].SetFont({"Arial", 9});
  w.On("b_recedit", kit::Action::Click, [&c](const kit::Event&) { MERECEDIT(c); });
  w.On("list_rec", kit::Action::DblClick, [&c](const kit::Event&) { MERECEDIT(c); });
  w.On("b_recdel", kit::Action::Click, [&c](const kit::Event&) { MERECDELETE(c); });
  w.On("b_rectmpl", kit::Action::Click, [&c](const kit::Event&) { MERECADD(c, "T"); });
  w.On("b_reccustom", kit::Action::Click, [&c](const kit::Event&) { MERECADD(c, "C"); });
  w.On("b_postadd", kit::Action::Click, [&c](const kit::Event&) { MEPOSTADD(c); });
}

void MEBUILDMIDTID(MEContext& c) {
  kit::Window& w = c.W();
  w.AddLabel("l_mids", "Merchant number(s)", {8, 80, 160, 20});
  w.AddLabel("l_acq", "Acquirer", {8, 235, 160, 20});
  w.AddLabel("l_primary", "Primary", {34, 10, 70, 20});
  w.AddTextBox("t_visamerch", {31, 80, 150, 24}, {.maxLength = 20});
  w.AddComboBox("co_visaaqu", {31, 235, 163, 24});
  w.AddLabel("l_secondary", "Secondary", {62, 10, 70, 20});
  w.AddTextBox("t_mcrdmerch", {59, 80, 150, 24}, {.maxLength = 20});
  w.AddComboBox("co_mcrdaqu", {59, 235, 163, 24});
  w.AddLabel("l_expvol", "Expected Volume ($K)", {92, 10, 140, 20});
  w.AddTextBox("t_ExpVol", {89, 150, 90, 24}, {.maxLength = 12})
      .SetToolTip("Anticipated annual sales divided by 1000");
  w.AddButton("b_StartPAPI", "Start PAPI App", {89, 235, 130, 26});
  w.AddLabel("l_tid", "TID", {126, 10, 30, 20});
  w.AddTextBox("text_TID1", {123, 40, 160, 24}, {.maxLength = 24})
      .SetToolTip("Terminal ID to add to this merchant");
  w.AddComboBox("combo_TID1", {123, 204, 146, 24})
      .SetToolTip("Select the processor that issued this terminal ID");
  w.AddButton("b_addtid", "Add", {123, 354, 44, 26})
      .SetToolTip("Add this terminal ID to the merchant");
  // The terminal list is fixed-width so that METIDLINE's columns line up.
  auto& list = w.AddListBox("list_TID1", {152, 10, 388, 255});
  list.SetFont({"Consolas", 9});
  list.SetToolTip("List of terminal IDs associated with this merchant");
  w.AddButton("b_deltid", "Delete TID", {412, 10, 100, 26}).SetToolTip("Delete the selected terminal ID");
  // The panel's lines run to 35 characters of its fixed-width face: it
  // takes the page's right edge, the numbers and terminal IDs the rest.
  w.AddButton("b_QuickVol", "Show Annual Volume", {5, 405, 258, 26});
  // Creates seven volume labels 20 pixels apart from 35; MEQUICKVOL fills at most this many.
  for (int i = 1; i <= 7; ++i)
    w.AddLabel("l_vol" + std::to_string(i), "", {35 + (i - 1) * 20, 404, 263, 20})
        .SetFont({"Lucida Console", 9});
  w.On("b_addtid", kit::Action::Click, [&c](const kit::Event&) { MEADDTID(c); });
  w.On("b_deltid", kit::Action::Click, [&c](const kit::Event&) { MEDELETETID(c); });
  w.On("b_StartPAPI", kit::Action::Click, [&c](const kit::Event&) { MESTARTPAPI(c); });
  w.On("b_QuickVol", kit::Action::Click, [&c](const kit::Event&) { MEQUICKVOL(c, false); });
}

void MEBUILDBOARDING(MEContext& c) {
  kit::Window& w = c.W();
  w.AddLabel("l_papi", "Elavon PAPI", {8, 10, 200, 20});
  w.AddButton("b_newpapi", "New PAPI App", {5, 545, 115, 26});
  w.AddListBox("list_papi", {35, 10, 650, 415}).SetFont({"Consolas", 9});
  w.On("b_newpapi", kit::Action::Click, [&c](const kit::Event&) { MESTARTPAPI(c); });
}

void MEMIDTIDSHOW(MEContext& c) {
  const MerchantCls& m = c.session.edit;
  // "Start PAPI App" shows when the primary merchant number is blank or the status is anything but
  // "A".
  c.W()["b_StartPAPI"].SetVisible(ALLTRIM(m.VisaMerch()).empty() || ALLTRIM(m.Status()) != "A");
  // Clears the volume panel on show; the figures are computed only when "Show Annual Volume" is
  // clicked.
  MEQUICKVOL(c, true);
}

// ---- Loaders ---------------------------------------------------------------------------------

void MERECBILLLOAD(MEContext& c) {
  Array lines;
  // recRows is rebuilt in list order, so a selected row n maps to recRows[n - 1]; only the id is
  // kept.
  c.recRows.clear();
  for (const RecBill& b : RECBILLLOAD(c.Merch())) {
    lines.push_back(Value(b.DisplayStr()));
    c.recRows.push_back({b.id, "", {}});
  }
  c.W().Set("list_rec", "Items", Value(lines));
}

void MEPOSTLOAD(MEContext& c) {
  std::string text;
  for (const Array& a :
       MEROWS(SQLSUBSTITUTE("SELECT `DateTime`, Description, Amount, Credit, IFNULL(DlrCost,0), "
                            "`Type` FROM posttran "
                            "WHERE MerchantID=%1 ORDER BY `DateTime` DESC, PostCode DESC",
                            c.Merch()))) {
    // Each line shows the date and time, description, amount, credit flag, dealer cost (0 when
    // null) and type, newest first.
    text += MEPOSTLINE(a[0].Text(), a[1].Text(), a[2].Number(), a[3].Logical(), a[4].Number(),
                       a[5].Text()) +
            "\r\n";
  }
  c.W().Set("edit_post", "Value", Value(text));
}

void METERMIDLOAD(MEContext& c) {
  Array lines;
  c.tidRows.clear();
  // Rows are ordered by processor, then TID, then id; a null processor is read as 0.
  for (const Array& a : MEROWS(SQLSUBSTITUTE(
           "SELECT id, TerminalID, IFNULL(id_Proc,0) FROM TerminalID WHERE MerchID=%1 "
           "ORDER BY id_Proc, TerminalID, id",
           c.Merch()))) {
    const std::string proc = PRONAME(static_cast<int>(a[2].Number().ToInt64()));
    lines.push_back(Value(METIDLINE(a[1].Text(), proc)));
    // The key holds the trimmed TID and the processor name, split again by MEDELETETID for its
    // audit line.
    c.tidRows.push_back({a[0].Number().ToInt64(), ALLTRIM(a[1].Text()) + "\t" + proc, {}});
  }
  kit::Window& w = c.W();
  w.Set("list_TID1", "Items", Value(lines));
  w.Set("text_TID1", "Value", Value(std::string()));
  // Clears the entry box and processor choice after each load, so an added ID is not left ready to
  // add again.
  w.Set("combo_TID1", "Value", Value(0));
}

void MELOADPAPI(MEContext& c) {
  Array lines;
  // The time is read once, so every line is compared with the same moment.
  const std::string now = DTNOW();
  for (const Array& a : MEROWS(
           SQLSUBSTITUTE("SELECT Status, `DateTime`, BoardingID FROM elavonpapi WHERE MerchID=%1 "
                         "ORDER BY `DateTime` DESC, id DESC",
                         c.Merch()))) {
    lines.push_back(Value(MEPAPILINE(a[0].Text(), a[1].Text(), a[2].Text(), now)));
  }
  c.W().Set("list_papi", "Items", Value(lines));
}

void MEQUICKVOL(MEContext& c, bool clearOnly) {
  kit::Window& w = c.W();
  // Blanks all seven labels first, so stale figures never remain, even when nothing is computed.
  for (int i = 1; i <= 7; ++i) w.Set("l_vol" + std::to_string(i), "Caption", Value(std::string()));
  if (clearOnly || !c.shown) return;
  // Shows a placeholder while the queries run.
  w.Set("l_vol1", "Caption", Value("    Calculating ... "));
  KitPump();
  // Counts approved transactions from 365 days back to now.
  const std::string since = DTTOSQL(DTADDDAYS(DTNOW(), Decimal(-365)));
  MEVolume v;
  for (const Value& r : SQLGETLIST(
           "SELECT TranType, COUNT(*), IFNULL(SUM(Amount),0) FROM `transaction` WHERE "
           "MerchantID=%1 AND Approved=1 AND `DateTime`>=%2 GROUP BY TranType",
           c.Merch(), since)) {
    const Array& a = r.Arr();
    const std::string type = ALLTRIM(a[0].Text());
    const long long n = a[1].Number().ToInt64();
    const Decimal amt = a[2].Number();
    // Sales types add to the sales totals, and VOID subtracts from them. For example, 10 SALE and
    // 2 VOID give a sales count of 8.
    if (type == "SALE" || type == "PURC" || type == "PRCO" || type == "POST") {
      v.salesCount += n;
      v.salesAmount += amt;
    } else if (type == "VOID") {
      v.salesCount -= n;
      v.salesAmount -= amt;
    } else if (type == "RETU" || type == "RETN") {
      v.refundCount += n;
      v.refundAmount += amt;
    } else if (type == "RVOD") {
      v.refundCount -= n;
      v.refundAmount -= amt;
    }
  }
  const Value chbk = SQLGETVALUE(
      "SELECT COUNT(*), IFNULL(SUM(ABS(Amount)),0) FROM funding WHERE MerchID=%1 AND "
      "TranType='CHBK' AND `DateTime`>=%2",
      Value(), c.Merch(), since);
  // Chargeback figures are taken only when the query returns two values; otherwise they stay as
  // MEVolume began.
  if (chbk.IsArray() && chbk.Arr().size() == 2) {
    v.chbkCount = chbk.Arr()[0].Number().ToInt64();
    v.chbkAmount = chbk.Arr()[1].Number();
  }
  const Value span = SQLGETVALUE(
      "SELECT IFNULL(MIN(`DateTime`),''), IFNULL(MAX(`DateTime`),'') FROM `transaction` WHERE "
      "MerchantID=%1",
      Value(), c.Merch());
  // The first and last transaction dates cover the merchant's whole history, with no one-year
  // limit.
  if (span.IsArray() && span.Arr().size() == 2) {
    v.firstTran = XTOC(span.Arr()[0]);
    v.lastTran = XTOC(span.Arr()[1]);
  }
  // The earliest audit line counts as the boarding date; with no audit line, the default is "".
  v.boarded = XTOC(SQLGETVALUE("SELECT IFNULL(MIN(`DateTime`),'') FROM MerchAudit WHERE MerchID=%1",
                               Value(""), c.Merch()));
  const auto lines = MEVOLUMELINES(v, DTNOW());
  // At most seven lines are shown, one per label; any further lines are dropped.
  for (size_t i = 0; i < lines.size() && i < 7; ++i)
    w.Set("l_vol" + std::to_string(i + 1), "Caption", Value(lines[i]));
}

/*
 * Runs the gateway terminal ID screens: a list of one ISO's active or disabled TIDs, an edit
 * window for one TerminalInfo record, and a flow that proposes and checks a new TID. The list
 * shows a description of the selected TID. The new-TID flow opens the same editor once a TID is
 * accepted. The edit window reads its controls into a GatewayEditInput, and GATEEDITAPPLY checks
 * it and writes it into a copy of the record. Only a copy that passes and saves replaces the
 * caller's record. Combo and list boxes use 1-based positions with 0 for none, mapped back into
 * the vectors the controls were filled from.
 */
#include "terminals/TermList.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "terminals/GatewayHandlers.h"
#include "terminals/Placeholders.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kEditWin = "GWEdit";
constexpr const char* kListWin = "GWList";

// The ISO codes in the ISO table's own order, by its key (the code, without
// case); the shared list is ordered by name for the pickers that show names.
std::vector<std::string> IsoCodes() {
  std::vector<std::string> codes;
  for (const GatewayIso& i : GATEWAYISOLIST()) codes.push_back(i.iso);
  // A stable sort keeps codes that differ only in case in their original relative order.
  std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    return UpperAscii(a) < UpperAscii(b);
  });
  return codes;
}

// The TID has a row; nullopt when the gateway cannot be read (reported).
std::optional<bool> TidExists(const std::string& tid) {
  // A network error and an empty result both count as unreadable.
  auto q = OSERVER->Query(
      SQLSUBSTITUTE("SELECT COUNT(*) FROM gateway.TermInfo WHERE TerminalID=%1", tid));
  if (q->NetErr() || q->LastRec() < 1) {
    OPERATOR().Message(MsgKind::Stop, PROGRAMTITLE, "Could not access Gateway database");
    return std::nullopt;
  }
  q->GetRow(1);
  // The count is read as a decimal from its text; any positive count means the TID is taken.
  return Decimal::FromText(XTOC(q->FieldGet(1))) > Decimal(0);
}

std::string MerchantNameIn(const std::string& db, const std::string& merchId) {
  // The database name is quoted as an identifier; no matching merchant gives "".
  Array rows = SQLGETLIST(
      SqlText("SELECT Name FROM " + SQLQUOTEIDENT(db) + ".merchant WHERE MerchID=%1"), merchId);
  return rows.empty() ? std::string() : ALLTRIM(XTOC(rows[0]));
}

// Appends more on a new line: box "A=1" with more "B=2" gives "A=1\r\nB=2". A box that is empty or
// already ends in a line break gets no extra break, and an empty more returns box unchanged.
std::string AppendEdit(const std::string& box, const std::string& more) {
  if (more.empty()) return box;
  std::string out = box;
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + more;
}

struct EditWindow {
  // The caller's record, written only when a save succeeds.
  TerminalInfo* t = nullptr;
  // When set, the reporting merchant and database cannot be changed.
  bool lock = true;
  bool saved = false;
  std::unique_ptr<kit::Window> w;
  std::vector<std::string> isos;
  std::vector<std::string> handlers;

  // Maps a combo's 1-based value to its item; 0 or any out-of-range value gives "".
  std::string Selected(const char* combo, const std::vector<std::string>& items) const {
    int i = static_cast<int>(w->Get(combo, "Value").Number().ToInt64());
    return i >= 1 && i <= static_cast<int>(items.size()) ? items[static_cast<size_t>(i - 1)]
                                                         : std::string();
  }

  void GATEEDITFIND() {
    // The merchants come from the database of the ISO selected now, not the one last saved.
    const std::string db = GWDBFROMISO(Selected("co_database", isos));
    if (db.empty()) {
      OPERATOR().Message(MsgKind::Exclamation, "Gateway Terminal ID Edit",
                         "Invalid database - cannot list merchants");
      return;
    }
    // The merchant picker's lines for the letters "AC": ID, name and status.
    std::vector<std::string> ids, lines;
    for (const Value& r :
         SQLGETLIST(SqlText("SELECT MerchID, Name, Status FROM " + SQLQUOTEIDENT(db) +
                            ".merchant WHERE BINARY Status IN ('A','C') ORDER BY MerchID"))) {
      ids.push_back(ALLTRIM(XTOC(r.Arr()[0])));
      lines.push_back(ids.back() + " - " + ALLTRIM(XTOC(r.Arr()[1])) + " [" +
                      ALLTRIM(XTOC(r.Arr()[2])) + "]");
    }
    int choice = GETSEL(lines, "Select the merchant");
    if (choice < 1 || choice > static_cast<int>(ids.size())) return;
    const std::string& id = ids[static_cast<size_t>(choice - 1)];
    w->Set("t_repmid", "Value", Value(id));
    // The name is cut to 30 characters, the DBA box's limit; report types default to "E" only when
    // blank.
    w->Set("t_dba", "Value", Value(UTF8LEFT(MerchantNameIn(db, id), 30)));
    if (ALLTRIM(w->Get("t_reptypes", "Value").Text()).empty()) {
      w->Set("t_reptypes", "Value", Value("E"));
    }
  }

  void GATEEDITTEMPLATE() {
    const std::string handler = Selected("co_handler", handlers);
    if (handler.empty()) {
      OPERATOR().Message(MsgKind::Exclamation, "No Handler Selected",
                         "Select the Default Handler first");
      return;
    }
    // Existing handler data needs confirmation because it is replaced, while the settings box is
    // only appended to.
    if (!ALLTRIM(w->Get("e_handlerdata", "Value").Text()).empty() &&
        !OPERATOR().OkCancel("Replace existing data",
                             "This will delete existing handler data and\r\nreplace it with the "
                             "data template")) {
      return;
    }
    MapRef row = SQLGETHASH(
        "SELECT DataPattern, Settings FROM gateway.HandlerList WHERE Name=%1", handler);
    // A missing handler row leaves both boxes unchanged.
    if (!row || row->Empty()) return;
    w->Set("e_handlerdata", "Value", Value(GWTEMPLATESPLIT(XTOC(row->Get("DataPattern")))));
    w->Set("e_settings", "Value",
           Value(AppendEdit(w->Get("e_settings", "Value").Text(),
                            GWTEMPLATESPLIT(XTOC(row->Get("Settings"))))));
  }

  void GESETTPASSWORD() {
    TagValue tv;
    // Settings are parsed from the box as typed, so the new password joins any unsaved edits. An
    // existing PASSWORD is replaced only after confirmation.
    tv.LoadFromEdit(w->Get("e_settings", "Value").Text());
    if (tv.Has("PASSWORD") &&
        !OPERATOR().OkCancel("Add password to TermID", "Replace the existing password ?")) {
      return;
    }
    tv.SetValue("PASSWORD", Value(GETRANDSTRING(8)));
    w->Set("e_settings", "Value", Value(tv.GetEditString()));
  }

  void GESETTADDTEMPLATE() {
    std::string tpl = GATEWAYGETTEMPLATE();
    // An empty result, from a cancel or no templates, leaves the box unchanged.
    if (tpl.empty()) return;
    w->Set("e_settings", "Value",
           Value(AppendEdit(w->Get("e_settings", "Value").Text(), TVTOEDITSTRING(tpl))));
  }

  void GATEEDITSAVE() {
    GatewayEditInput in;
    // co_active holds 1 for Active and 2 for Disabled.
    in.active = w->Get("co_active", "Value").Number() == Decimal(1);
    in.reportMid = w->Get("t_repmid", "Value").Text();
    in.iso = Selected("co_database", isos);
    in.dbaName = w->Get("t_dba", "Value").Text();
    in.reportTypes = w->Get("t_reptypes", "Value").Text();
    in.passThru = w->Get("cb_passthru", "Value").Logical();
    in.lastOperId = w->Get("t_lastoper", "Value").Text();
    in.overrideTid = w->Get("t_override", "Value").Text();
    in.handler = Selected("co_handler", handlers);
    in.handlerDataEdit = w->Get("e_handlerdata", "Value").Text();
    in.settingsEdit = w->Get("e_settings", "Value").Text();
    // The changes go into a copy because GATEEDITAPPLY may already have changed fields when a
    // check fails. A failed save must not leave the caller's record half changed either.
    TerminalInfo edited = *t;
    GatewayEditOutcome out = GATEEDITAPPLY(edited, in);
    if (!out.ok) {
      OPERATOR().Message(MsgKind::Exclamation, out.title, out.message);
      return;
    }
    if (!edited.Save()) {
      OPERATOR().Message(MsgKind::Stop, "Gateway Terminal ID Edit", "Error saving the changes");
      return;
    }
    *t = edited;
    saved = true;
    w->Release();
  }

  // The last-operator and override boxes apply only with PassThru on.
  void PassThruBoxes() {
    const bool on = w->Get("cb_passthru", "Value").Logical();
    (*w)["t_lastoper"].SetEnabled(on);
    (*w)["t_override"].SetEnabled(on);
  }

  void Build() {
    w = std::make_unique<kit::Window>(kEditWin, "Gateway Terminal ID Edit", 720, 560);
    kit::Window& win = *w;
    // The combos are filled from these vectors, so Selected indexes the same lists.
    isos = IsoCodes();
    handlers = GWHANDLERNAMES();
    win.AddLabel("l_tid", t->TerminalID, {10, 10, 200, 30}).SetFont({"", 16, true});
    win.AddComboBox("co_active", {10, 230, 110, 24}, {"Active", "Disabled"})
        .SetToolTip("Status of this terminal ID");
    kit::TextOptions mid;
    mid.maxLength = 8;
    mid.readOnly = true;
    win.AddLabel("l_repmid", "Report MID", {50, 10, 100, 20});
    win.AddTextBox("t_repmid", {50, 110, 90, 24}, mid)
        .SetToolTip("The reporting Merchant ID for this terminal");
    win.AddButton("b_change", "Change", {50, 205, 70, 24})
        .SetToolTip("Select from list of merchants in this database");
    win.AddLabel("l_database", "Database", {50, 290, 70, 20});
    win.AddComboBox("co_database", {50, 360, 140, 24}, isos)
        .SetToolTip("Reporting database for this TID");
    kit::TextOptions dba;
    dba.maxLength = 30;
    win.AddLabel("l_dba", "DBA Name", {80, 10, 100, 20});
    win.AddTextBox("t_dba", {80, 110, 250, 24}, dba)
        .SetToolTip("The merchant DBA name for this terminal");
    kit::TextOptions types;
    types.maxLength = 5;
    win.AddLabel("l_reptypes", "Report Types", {80, 370, 90, 20});
    win.AddTextBox("t_reptypes", {80, 460, 60, 24}, types)
        .SetToolTip("Transaction types to push to reporting");
    win.AddCheckBox("cb_passthru", "PassThru", {110, 10, 90, 24}).SetToolTip("Not Supported");
    kit::TextOptions oper;
    oper.maxLength = 3;
    win.AddLabel("l_lastoper", "Last OperID", {110, 110, 80, 20});
    win.AddTextBox("t_lastoper", {110, 190, 40, 24}, oper)
        .SetToolTip(
            "Last OperID to go PassThru, all tran with higher OperID will go to DefHandler "
            "blank for all to PassThru");
    kit::TextOptions ovr;
    ovr.maxLength = 30;
    win.AddLabel("l_override", "Override TID", {110, 240, 90, 20});
    win.AddTextBox("t_override", {110, 330, 200, 24}, ovr);
    win.AddLabel("l_handler", "Credit Handler", {140, 10, 100, 20});
    win.AddComboBox("co_handler", {140, 110, 200, 24}, handlers)
        .SetToolTip("Select the default handler for all transactions");
    win.AddButton("b_template", "Get Template", {140, 320, 100, 24})
        .SetToolTip("Load the data template for this handler into the data area");
    kit::Control& hd = win.AddEditBox("e_handlerdata", {170, 10, 330, 330});
    hd.SetFont({"Courier New", 9});
    hd.SetToolTip("Enter any handler data one element per line ELNAME=DATA");
    win.AddTab("tb_settings", {170, 350, 360, 330}, {"TermID Settings"});
    win.SetPage("tb_settings", 1);
    win.AddButton("b_edittemplates", "Edit Templates ..", {5, 5, 110, 24});
    win.AddButton("b_genpass", "Generate Password", {5, 120, 125, 24});
    win.AddButton("b_addtemplate", "Add from Template", {35, 5, 115, 24});
    win.AddEditBox("e_settings", {65, 5, 340, 230}).SetFont({"Courier New", 9});
    win.SetPage("");
    win.AddButton("b_save", "Save && Exit", {515, 480, 110, 28});
    win.AddButton("b_cancel", "Cancel", {515, 600, 100, 28});

    // Fill from the record.
    win.Set("co_active", "Value", Value(t->Active ? 1 : 2));
    win.Set("t_repmid", "Value", Value(t->RepMerchID));
    // The stored ISO is matched without case. If none matches, the position stays 0, so the combo
    // shows nothing and a save gets an empty ISO with no reporting database.
    int isoPos = 0;
    for (size_t i = 0; i < isos.size(); ++i) {
      if (STRSAMEC(isos[i], t->ISO)) isoPos = static_cast<int>(i) + 1;
    }
    win.Set("co_database", "Value", Value(isoPos));
    win.Set("t_dba", "Value", Value(t->MerchName));
    win.Set("t_reptypes", "Value", Value(t->RepTypes));
    win.Set("cb_passthru", "Value", Value(t->PassThru));
    win.Set("t_lastoper", "Value", Value(GWLASTOPERSHOWN(t->PTLastBatch)));
    win.Set("t_override", "Value", Value(t->OverrideTID));
    int handlerPos = 0;
    for (size_t i = 0; i < handlers.size(); ++i) {
      // Handler names are compared trimmed and without case.
      if (STRSAMEC(ALLTRIM(handlers[i]), ALLTRIM(t->Handler))) handlerPos = static_cast<int>(i) + 1;
    }
    win.Set("co_handler", "Value", Value(handlerPos));
    win.Set("e_handlerdata", "Value", Value(TVTOEDITSTRING(t->HandlerData)));
    win.Set("e_settings", "Value", Value(t->Settings.GetEditString()));
    // The lock covers both the merchant picker and the database combo.
    win["b_change"].SetEnabled(!lock);
    win["co_database"].SetEnabled(!lock);
    // Run once after filling, so the two PassThru boxes match the loaded flag before any change
    // event.
    PassThruBoxes();

    win.On("cb_passthru", kit::Action::Change, [this](const kit::Event&) { PassThruBoxes(); });
    win.On("b_change", kit::Action::Click, [this](const kit::Event&) { GATEEDITFIND(); });
    win.On("b_template", kit::Action::Click, [this](const kit::Event&) { GATEEDITTEMPLATE(); });
    win.On("b_genpass", kit::Action::Click, [this](const kit::Event&) { GESETTPASSWORD(); });
    win.On("b_addtemplate", kit::Action::Click, [this](const kit::Event&) { GESETTADDTEMPLATE(); });
    // Opens the template editor; it does not alter the settings box here.
    win.On("b_edittemplates", kit::Action::Click, [](const kit::Event&) { GATEWAYTEMPLATES(); });
    win.On("b_save", kit::Action::Click, [this](const kit::Event&) { GATEEDITSAVE(); });
    win.On("b_cancel", kit::Action::Click, [this](const kit::Event&) { w->Release(); });
  }
};

struct ListWindow {
  std::unique_ptr<kit::Window> w;
  std::vector<std::string> isos;
  std::vector<std::string> lines;

  // The TID is the first 8 characters of the list line, which Read builds as TerminalID, "-",
  // merchant name; GWNEWTIDERROR requires 8 characters for new TIDs.
  std::string SelectedTid() const {
    int i = static_cast<int>(w->Get("lb_tids", "Value").Number().ToInt64());
    if (i < 1 || i > static_cast<int>(lines.size())) return "";
    return ALLTRIM(lines[static_cast<size_t>(i - 1)].substr(0, 8));
  }

  void Read() {
    int i = static_cast<int>(w->Get("co_iso", "Value").Number().ToInt64());
    const std::string iso =
        i >= 1 && i <= static_cast<int>(isos.size()) ? isos[static_cast<size_t>(i - 1)] : "";
    // Status position 2 (Disabled) lists Active=0 rows; any other value lists Active=1.
    const int active = w->Get("co_status", "Value").Number() == Decimal(2) ? 0 : 1;
    lines.clear();
    for (const Value& v : SQLGETLIST(
             "SELECT CONCAT(TerminalID, '-', IFNULL(MerchantName,'')) FROM gateway.TermInfo "
             "WHERE ISO=%1 AND Active=%2 ORDER BY TerminalID",
             iso, active)) {
      lines.push_back(XTOC(v));
    }
    w->Set("lb_tids", "Items", Value(GWTEXTARRAY(lines)));
    // The description is cleared because the new list has no matching selection.
    w->Set("e_desc", "Value", Value(""));
  }

  void Describe() {
    const std::string tid = SelectedTid();
    if (tid.empty()) return;
    // The record is read fresh from the gateway for each description.
    TerminalInfo t{Value(tid)};
    w->Set("e_desc", "Value", Value(t.TermInfoString()));
  }

  void Edit() {
    const std::string tid = SelectedTid();
    if (tid.empty()) return;
    // The editor opens unlocked; afterwards the description is reread so saved changes show.
    GATEWAYEDIT(tid, false);
    Describe();
  }
};

}  // namespace

std::string GWLASTOPERSHOWN(const std::string& ptLastBatch) {
  // A stored "000" appears as a blank box.
  const std::string t = ALLTRIM(ptLastBatch);
  return t == "000" ? std::string() : t;
}

std::string GWNEWTIDERROR(const std::string& answer, std::string& tid) {
  // tid receives the filtered text even when refused, so GATEWAYNEW can offer it again; only its
  // length is checked here.
  tid = ALPHANUMONLY(answer);
  if (tid.size() != 8) {
    return "The Terminal ID must be 8 characters long\r\nand must contain only letters or digits";
  }
  return "";
}

// Fields are written in order as they are read. When a check fails, out.ok stays false but the
// earlier fields are already changed, so GATEEDITSAVE passes a copy.
GatewayEditOutcome GATEEDITAPPLY(TerminalInfo& t, const GatewayEditInput& in) {
  GatewayEditOutcome out;
  t.ISO = in.iso;
  // With no ISO there is no reporting database.
  t.RepDb = in.iso.empty() ? std::string() : GWDBFROMISO(in.iso);
  t.Active = in.active;
  t.MerchName = ALLTRIM(in.dbaName);
  t.RepMerchID = ALPHANUMONLY(in.reportMid);
  // A blank MID is allowed. A non-blank one must be 8 characters and is checked against the
  // merchant table only for active terminals.
  if (!t.RepMerchID.empty()) {
    if (t.RepMerchID.size() != 8) {
      out.title = "Gateway Terminal ID Edit";
      out.message = "Reporting MerchID must be 8 characters long or blank";
      return out;
    }
    if (t.Active && !t.ValidateMID()) {
      out.title = "Invalid Merchant ID";
      out.message = "Merchant ID " + t.RepMerchID + " [" + t.RepDb + "]" +
                    "\r\ndoes not exist or is inactive";
      return out;
    }
  }
  t.RepTypes = UpperAscii(ALLTRIM(in.reportTypes));
  t.PassThru = in.passThru;
  long oper = 0;
  // Leading digits are read up to the first non-digit: "12x" gives 12, while "x12" and blank give
  // 0.
  for (char c : ALLTRIM(in.lastOperId)) {
    if (c < '0' || c > '9') break;
    oper = oper * 10 + (c - '0');
  }
  t.PTLastBatch = STZ(Decimal(oper), 3);
  t.OverrideTID = UpperAscii(ALLTRIM(in.overrideTid));
  t.Handler = in.handler;
  t.HandlerData = EDITTOTVSTRING(in.handlerDataEdit);
  TagValue settings;
  settings.LoadFromEdit(in.settingsEdit);
  t.Settings = settings;
  // FullSettings is reset so nothing is kept from the old settings.
  t.FullSettings = TagValue();
  // The auto-settle value is set only when the flag is newly on, kept when it was already on, and
  // cleared when it is off.
  if (settings.IsFlagSet("AUTOSETTLE")) {
    if (t.AutoSettle.empty()) t.AutoSettle = DTNOW().substr(0, 8);
  } else {
    t.AutoSettle.clear();
  }
  out.ok = true;
  return out;
}

// Runs the edit window on the given record; returns true only when the record was checked and
// saved.
bool GATEWAYEDIT(TerminalInfo& terminal, bool lock) {
  EditWindow e;
  e.t = &terminal;
  e.lock = lock;
  e.Build();
  e.w->Activate();
  return e.saved;
}

bool GATEWAYEDIT(const std::string& tid, bool lock) {
  TerminalInfo t{Value(tid)};
  // A TID that cannot be loaded is reported with the record's error text, and no window opens.
  if (t.Error) {
    OPERATOR().Message(MsgKind::Stop, "Gateway Terminal ID Edit", "Terminal ID " + tid +
                                                                      "\r\n" + t.ErrorText);
    return false;
  }
  return GATEWAYEDIT(t, lock);
}

bool GATEWAYNEW(const std::string& tid, const std::string& merchId) {
  std::string db, merch, name;
  if (!merchId.empty()) {
    // A given merchant must have status A, C or N in the company database. Without one,
    // GATEWAYPICKREPORTING lets the operator choose, or cancel.
    const std::string status = GATEWAYMERCHSTATUS(CDATABASE, merchId);
    if (status != "A" && status != "C" && status != "N") {
      OPERATOR().Message(MsgKind::Stop, "Create Gateway TermID",
                         "This merchant is not active, cannot add gateway TID");
      return false;
    }
    db = CDATABASE;
    merch = merchId;
    name = MerchantNameIn(db, merchId);
  } else if (!GATEWAYPICKREPORTING(db, merch, name)) {
    return false;
  }

  std::string proposal = tid;
  if (proposal.empty()) {
    // The merchant ID is proposed as the TID unless a TID with that value exists. With no
    // merchant, or when that TID is taken, eight blanks are proposed; a failed gateway read stops
    // here.
    std::optional<bool> taken = merch.empty() ? std::optional<bool>(true) : TidExists(merch);
    if (!taken) return false;
    proposal = *taken ? std::string(8, ' ') : merch;
  }
  std::string newTid;
  for (;;) {
    auto answer = OPERATOR().Input("Create Gateway TermID",
                                   "New TermID for " + merch + "/" + db, proposal);
    // A cancel or a blank answer abandons the new TID.
    if (!answer || ALLTRIM(*answer).empty()) return false;
    std::string error = GWNEWTIDERROR(*answer, newTid);
    // The filtered answer becomes the next proposal, so a refused entry is offered again in its
    // cleaned form.
    proposal = newTid;
    if (!error.empty()) {
      OPERATOR().Message(MsgKind::Exclamation, "Create Gateway TermID", error);
      continue;
    }
    std::optional<bool> exists = TidExists(newTid);
    if (!exists) return false;
    if (*exists) {
      OPERATOR().Message(MsgKind::Exclamation, "Create Gateway TermID",
                         "The TermID " + newTid + " already exists on the gateway");
      continue;
    }
    break;
  }
  // The new record starts inactive, with report types "E" and the merchant name cut to 30
  // characters. It opens locked so the chosen merchant and database stay fixed, and it is stored
  // only if saved in the edit window.
  TerminalInfo t;
  t.TerminalID = newTid;
  t.ISO = GWISOFROMDB(db);
  t.RepDb = db;
  t.RepMerchID = merch;
  t.MerchName = UTF8LEFT(name, 30);
  t.RepTypes = "E";
  t.Active = false;
  return GATEWAYEDIT(t, true);
}

void GATEWAYLIST() {
  ListWindow l;
  l.isos = IsoCodes();
  l.w = std::make_unique<kit::Window>(kListWin, "Transaction Gateway Terminal ID List", 720, 480);
  kit::Window& w = *l.w;
  w.AddComboBox("co_iso", {10, 10, 140, 24}, l.isos)
      .SetToolTip("Choose the ISO and display their terminal IDs");
  w.AddComboBox("co_status", {10, 160, 110, 24}, {"Active", "Disabled"})
      .SetToolTip("Show only ACTIVE or DISABLED terminals for this ISO");
  kit::Control& list = w.AddListBox("lb_tids", {45, 10, 300, 370});
  list.SetFont({"Courier New", 9});
  list.SetToolTip("List of terminal IDs for the selected ISO ");
  kit::Control& desc = w.AddEditBox("e_desc", {10, 320, 390, 410}, true);
  desc.SetFont({"Courier New", 9});
  w.AddButton("b_edit", "Edit Term ID", {430, 10, 100, 28})
      .SetToolTip("Edit the configuration for this terminal ID");
  w.AddButton("b_new", "New TermID", {430, 120, 100, 28});
  w.AddButton("b_done", "Done", {430, 600, 100, 28}).SetToolTip("Close this window");
  // The ISO whose reporting database is the company's.
  const std::string mine = GWISOFROMDB(CDATABASE);
  // Defaults to the first ISO, or to the company's when found; 0 when there are none.
  int pos = l.isos.empty() ? 0 : 1;
  for (size_t i = 0; i < l.isos.size(); ++i) {
    if (STRSAMEC(l.isos[i], mine)) pos = static_cast<int>(i) + 1;
  }
  w.Set("co_iso", "Value", Value(pos));
  w.Set("co_status", "Value", Value(1));
  w.On("co_iso", kit::Action::Change, [&l](const kit::Event&) { l.Read(); });
  w.On("co_status", kit::Action::Change, [&l](const kit::Event&) { l.Read(); });
  w.On("lb_tids", kit::Action::Change, [&l](const kit::Event&) { l.Describe(); });
  w.On("lb_tids", kit::Action::DblClick, [&l](const kit::Event&) { l.Edit(); });
  w.On("b_edit", kit::Action::Click, [&l](const kit::Event&) { l.Edit(); });
  w.On("b_new", kit::Action::Click, [&l](const kit::Event&) {
    // The list is reread after a new TID is created or abandoned.
    GATEWAYNEW();
    l.Read();
  });
  w.On("b_done", kit::Action::Click, [&l](const kit::Event&) { l.w->Release(); });
  // The list is filled before the window is shown.
  l.Read();
  w.Activate();
}

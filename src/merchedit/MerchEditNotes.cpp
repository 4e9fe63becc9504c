// The Notes, Inventory, Files and Gateway pages of the "Merchant
// Maintenance" window: lists of other subsystems' records for the shown
// merchant, and their operations.
#include <algorithm>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "merchedit/MerchEditLines.h"
#include "merchedit/MerchEditPrivate.h"
#include "shell/AttachFile.h"
#include "shell/MailProc.h"
#include "shell/TemplateStore.h"
#include "terminals/GatewayTerm.h"
#include "terminals/Inventory.h"
#include "terminals/PartnerPush.h"
#include "terminals/TermList.h"
#include "workflow/TaskMgr.h"
#include "workflow/ToDoTaskCls.h"

namespace {

// Used as the title of every message box shown by the mail actions.
const char* const kMailTitle = "Merchant Email Service";

// ---- Notes ---------------------------------------------------------------------------------

void MENOTEADD(MEContext& c) {
  // Nothing happens without a shown merchant. After the task manager returns, the notes list is
  // always reloaded so a new note appears.
  if (!c.shown) return;
  TASKMANAGER(Decimal(), c.Merch());
  MENOTELOAD(c);
}

void MENOTESHOW(MEContext& c) {
  // The code treats 0 as no selection and row-1 as the index into noteRows, which FillNotes fills
  // in the list's order.
  const int row = MESELECTEDROW(c, "list_Note", c.noteRows.size());
  if (!row) return;
  // The note is opened by its stored id. The list reloads afterwards whatever happened, so edits
  // and deletions show.
  TASKMANAGER(Decimal(c.noteRows[row - 1].id));
  MENOTELOAD(c);
}

void MEMAILSHOW(MEContext& c) {
  const int row = MESELECTEDROW(c, "list_Mail", c.mailRows.size());
  if (!row) return;
  // The mail list is reloaded only when MAILVIEWBYID returns true.
  if (MAILVIEWBYID(Decimal(c.mailRows[row - 1].id), c.Merch())) MEMAILLOAD(c);
}

// ---- Inventory -----------------------------------------------------------------------------

std::string SelectedSerial(MEContext& c) {
  // deviceRows keys hold the trimmed serials from MEINVLOAD; with nothing selected the result is
  // empty.
  const int row = MESELECTEDROW(c, "list_Inv1", c.deviceRows.size());
  return row ? c.deviceRows[row - 1].key : std::string();
}

// "De-Activate".
void MEINVDEACTIVATE(MEContext& c) {
  const std::string serial = SelectedSerial(c);
  if (serial.empty()) return;
  const Device d = GETDEVICE(serial);
  // A serial without a device record ends silently, before any question is asked.
  if (d.Status == INV_NONE) return;
  const char* title = "De-activate Device";
  std::string question;
  // Only owned, rented and swap devices may be deactivated. The rented and swap questions remind
  // the operator of the charges to raise.
  if (d.Status == INV_DEPS) {
    question = "De-activate this device that is OWNED by the merchant?";
  } else if (d.Status == INV_DEPR) {
    question =
        "De-activate this device that is RENTED by the merchant?\r\n\r\nDon't forget to:\r\n"
        "CHARGE MERCHANT FOR NON-RETURN OF RENTAL DEVICE\r\nREMOVE MONTHLY RENTAL RECURRING "
        "CHARGES";
  } else if (d.Status == INV_SWAP) {
    question =
        "De-activate this SWAP device that was not returned by the merchant?\r\n\r\n"
        "Don't forget to:\r\nCHARGE MERCHANT FOR NON-RETURN OF SWAP DEVICE";
  } else {
    OPERATOR().Message(MsgKind::Stop, title, "Cannot de-activate this device");
    return;
  }
  // Answering no stops before INVDEACTIVATE, so nothing changes.
  if (!OPERATOR().YesNo(title, question, false)) return;
  // The list is reloaded so the deactivated device leaves it.
  INVDEACTIVATE(serial, c.Merch());
  MEINVLOAD(c);
}

// "Cancel Swap".
void MEINVUNSWAP(MEContext& c) {
  const std::string serial = SelectedSerial(c);
  if (serial.empty()) return;
  const Device d = GETDEVICE(serial);
  const char* title = "Cancel Service Swap";
  // The status is checked on the record read just now, not on the line's text, which may be stale.
  if (d.Status != INV_SWAP) {
    OPERATOR().Message(MsgKind::Stop, title, "Only a SWAP device can be un-swapped");
    return;
  }
  if (!OPERATOR().YesNo(title, "Cancel the service swap of this device?", false)) return;
  // The whole device record is passed, then the list is reloaded so its new status shows.
  INVSWAPCANCEL(d);
  MEINVLOAD(c);
}

// "Device History" and double-click ("DEVICE"), "Merch History" ("MERCH").
void MEHISTORY(MEContext& c, const std::string& what) {
  // "MERCH" needs a shown merchant. Any other value is treated as device history for the selected
  // serial.
  if (what == "MERCH") {
    if (c.shown) INVLOCHISTORY(c.Merch());
    return;
  }
  const std::string serial = SelectedSerial(c);
  if (!serial.empty()) INVDEVHISTORY(serial);
}

// ---- Files -----------------------------------------------------------------------------------

// "NEW", "OPEN", "SAVE", "INFO".
void MEFILEBUTTON(MEContext& c, const std::string& what) {
  // All four actions require a shown merchant, including opening a file already listed.
  if (!c.shown) return;
  if (what == "NEW") {
    // The list is reloaded only when the attach succeeded.
    if (ATTACHFILE(c.Merch())) MEFILESLOAD(c);
    return;
  }
  const int row = MESELECTEDROW(c, "list_Files", c.fileRows.size());
  if (!row) return;
  const MERow& f = c.fileRows[row - 1];
  // Open, save and info address the file by its AttachFile id, given as text.
  const std::string id = std::to_string(f.id);
  if (what == "OPEN") {
    AFOPENFILE(id);
  } else if (what == "SAVE") {
    AFSAVEFILE(id);
  } else if (what == "INFO") {
    // MEFSHOWINFO: the row's description and note edited in place.
    // extra: description, file name, date added, added by, note.
    auto edited = AFEDITINFO({f.extra[1], f.extra[0], f.extra[2], f.extra[3], f.extra[4]});
    // Cancelling the edit writes nothing.
    if (!edited) return;
    // The description is cut to 40 by UTF8LEFT, while the note is stored whole. On failure the
    // server's error is shown and the list is left as it was.
    if (!OSERVER->Execute(SQLSUBSTITUTE("UPDATE AttachFile SET Descrip=%1, Note=%2 WHERE id=%3",
                                        UTF8LEFT(edited->descrip, 40), edited->note,
                                        static_cast<long long>(f.id)))) {
      OPERATOR().Message(MsgKind::Stop, "Attach File",
                         "The file's information was not saved\r\n" + OSERVER->Error());
      return;
    }
    // The list order (DTAdded, then id, both descending) does not change when the info is edited,
    // so reselecting the same position keeps the edited file selected.
    MEFILESLOAD(c);
    c.W().Set("list_Files", "Value", Value(row));
  }
}

// ---- Gateway ---------------------------------------------------------------------------------

// The selected terminal read afresh, never from the process's terminal
// cache: the box must show the row as it stands (the gateway logs
// transactions all day, another workstation may have changed the password),
// and a push must send the credentials stored now.
TerminalRef SelectedTerminal(MEContext& c) {
  // The selection indexes gateTids, which MELOADGATEWAY keeps in the list's order.
  const int row = MESELECTEDROW(c, "cb_gateTID", c.gateTids.size());
  if (!row) return nullptr;
  auto t = std::make_shared<TerminalInfo>(Value(c.gateTids[row - 1]));
  // A terminal whose read set Error is treated like no selection by every caller.
  return t->Error ? nullptr : t;
}

// A selection in the list or the combo: the list entry's details.
void MECHANGEGATETID(MEContext& c) {
  kit::Window& w = c.W();
  TerminalRef t = SelectedTerminal(c);
  // With no usable terminal, a prompt is shown, editing is disabled and the push button is hidden.
  if (!t) {
    w.Set("eb_gateinfo", "Value", Value("Select from the terminal list"));
    w["b_gateedit"].SetEnabled(false);
    w["b_pushtermid"].SetVisible(false);
    return;
  }
  w["b_gateedit"].SetEnabled(true);
  w.Set("eb_gateinfo", "Value", Value(t->TermInfoString()));
  // The push button appears only for terminals that GATECANPUSH accepts.
  w["b_pushtermid"].SetVisible(GATECANPUSH(*t));
}

void MEEDITGATEWAY(MEContext& c) {
  TerminalRef t = SelectedTerminal(c);
  if (!t) return;
  // The terminal is reread afterwards, so the box shows what the edit saved.
  GATEWAYEDIT(t->TerminalID);
  MECHANGEGATETID(c);
}

void MEADDGATEWAY(MEContext& c) {
  if (!c.shown) return;
  // The whole gateway page is reloaded, so the new terminal joins both boxes and the first entry
  // is reselected.
  GATEWAYNEW("", c.Merch());
  MELOADGATEWAY(c);
}

void MEPUSHCREDENTIALS(MEContext& c) {
  TerminalRef t = SelectedTerminal(c);
  if (!t) return;
  // The check is repeated on the freshly read terminal, because the button's visibility was set
  // when the terminal was selected.
  if (!GATECANPUSH(*t)) {
    OPERATOR().Message(MsgKind::Stop, "Push Credentials",
                       "Pushing credentials is not supported for this platform");
    return;
  }
  GATEPUSHTERMID(*t);
}

}  // namespace

// ---- Builders --------------------------------------------------------------------------------

void MEBUILDNOTES(MEContext& c) {
  // Each list has an add and a show button, and double-clicking a line does the same as its show
  // button.
  kit::Window& w = c.W();
  auto& notes = w.AddListBox("list_Note", {5, 10, 540, 200});
  notes.SetFont({"Consolas", 10});
  notes.SetToolTip("Notes and Tasks for this merchant");
  w.AddButton("b_noteadd", "Add Note/Task", {5, 552, 110, 26}).SetToolTip("Add a Note, ToDo or Reminder");
  w.AddButton("b_noteshow", "Show/Edit", {35, 552, 110, 26}).SetToolTip("Display or edit the selected note");
  auto& mails = w.AddListBox("list_Mail", {215, 10, 540, 200});
  mails.SetFont({"Consolas", 10});
  mails.SetToolTip("Emails sent to this merchant");
  w.AddButton("b_mailnew", "New Email", {215, 552, 110, 26}).SetToolTip("Compose an email to the merchant");
  w.AddButton("b_mailview", "View Email", {245, 552, 110, 26}).SetToolTip("Display the selected email");
  w.AddLabel("l_mailhint", "Double-Click to open email", {420, 10, 300, 20});
  // Every handler captures the context by reference, so the MEContext must outlive the window's
  // handlers.
  w.On("b_noteadd", kit::Action::Click, [&c](const kit::Event&) { MENOTEADD(c); });
  w.On("b_noteshow", kit::Action::Click, [&c](const kit::Event&) { MENOTESHOW(c); });
  w.On("list_Note", kit::Action::DblClick, [&c](const kit::Event&) { MENOTESHOW(c); });
  w.On("b_mailnew", kit::Action::Click, [&c](const kit::Event&) { MEMAILADD(c); });
  w.On("b_mailview", kit::Action::Click, [&c](const kit::Event&) { MEMAILSHOW(c); });
  w.On("list_Mail", kit::Action::DblClick, [&c](const kit::Event&) { MEMAILSHOW(c); });
}

void MEBUILDINVENTORY(MEContext& c) {
  kit::Window& w = c.W();
  w.AddLabel("l_inv", "Devices currently at merchant location", {5, 10, 400, 22})
      .SetFont({"Arial", 11});
  auto& list = w.AddListBox("list_Inv1", {30, 10, 520, 405});
  list.SetFont({"Consolas", 10});
  list.SetToolTip("List of devices associated with this merchant");
  w.AddButton("b_invunswap", "Cancel Swap", {30, 540, 120, 26})
      .SetToolTip("Cancel this pending swap and return the other device to stock");
  w.AddButton("b_invdeact", "De-Activate", {60, 540, 120, 26})
      .SetToolTip("De-activate this device and remove from inventory");
  w.AddButton("b_invmerch", "Merch History", {90, 540, 120, 26})
      .SetToolTip("Display inventory history for this merchant");
  w.AddButton("b_invdev", "Device History", {120, 540, 120, 26})
      .SetToolTip("Display history for the selected device");
  // Double-clicking a device and "Device History" both show the selected device's history.
  w.On("list_Inv1", kit::Action::DblClick, [&c](const kit::Event&) { MEHISTORY(c, "DEVICE"); });
  w.On("b_invdev", kit::Action::Click, [&c](const kit::Event&) { MEHISTORY(c, "DEVICE"); });
  w.On("b_invmerch", kit::Action::Click, [&c](const kit::Event&) { MEHISTORY(c, "MERCH"); });
  w.On("b_invdeact", kit::Action::Click, [&c](const kit::Event&) { MEINVDEACTIVATE(c); });
  w.On("b_invunswap", kit::Action::Click, [&c](const kit::Event&) { MEINVUNSWAP(c); });
}

void MEBUILDFILES(MEContext& c) {
  kit::Window& w = c.W();
  w.AddListBox("list_Files", {5, 10, 520, 435}).SetToolTip("List of files attached to this merchant");
  w.AddButton("b_fileattach", "Attach a File", {5, 540, 120, 26})
      .SetToolTip("Attach a new file to this merchant");
  w.AddButton("b_fileopen", "Open", {35, 540, 120, 26}).SetToolTip("Open the selected file");
  w.AddButton("b_filesave", "Save As ..", {65, 540, 120, 26}).SetToolTip("Save a copy of the selected file");
  w.AddButton("b_fileinfo", "Show Info", {95, 540, 120, 26})
      .SetToolTip("View or edit the info for the selected file");
  // Double-clicking a file opens it, like "Open".
  w.On("b_fileattach", kit::Action::Click, [&c](const kit::Event&) { MEFILEBUTTON(c, "NEW"); });
  w.On("b_fileopen", kit::Action::Click, [&c](const kit::Event&) { MEFILEBUTTON(c, "OPEN"); });
  w.On("list_Files", kit::Action::DblClick, [&c](const kit::Event&) { MEFILEBUTTON(c, "OPEN"); });
  w.On("b_filesave", kit::Action::Click, [&c](const kit::Event&) { MEFILEBUTTON(c, "SAVE"); });
  w.On("b_fileinfo", kit::Action::Click, [&c](const kit::Event&) { MEFILEBUTTON(c, "INFO"); });
}

void MEBUILDGATEWAY(MEContext& c) {
  kit::Window& w = c.W();
  w.AddEditBox("eb_gateinfo", {5, 10, 440, 440}, true).SetFont({"Lucida Console", 10});
  w.AddListBox("cb_gateTID", {5, 455, 205, 250}).SetToolTip("List of terminals on gateway for this merchant");
  w.AddButton("b_gateedit", "Edit Terminal", {262, 455, 205, 26})
      .SetToolTip("Edit the gateway record for merchant");
  w.AddButton("b_gateadd", "Add Terminal", {292, 455, 205, 26})
      .SetToolTip("Create a new gateway record for merchant");
  w.AddLabel("l_webtid", "Vellichor TermID", {330, 455, 205, 20});
  w.AddComboBox("cb_webTID", {350, 455, 205, 24}).SetToolTip("TerminalID used for Vellichor");
  w.AddButton("b_pushtermid", "Push TermID", {385, 455, 205, 26})
      .SetToolTip("Send merchant terminal information to a Partner");
  // Selecting in the list refreshes the details box and the button states.
  w.On("cb_gateTID", kit::Action::Change, [&c](const kit::Event&) { MECHANGEGATETID(c); });
  // The combo's own choice is neither stored nor followed: the details are
  // always those of the list's entry, which "Edit Terminal" and "Push
  // TermID" act on.
  w.On("cb_webTID", kit::Action::Change, [&c](const kit::Event&) { MECHANGEGATETID(c); });
  w.On("b_gateedit", kit::Action::Click, [&c](const kit::Event&) { MEEDITGATEWAY(c); });
  w.On("b_gateadd", kit::Action::Click, [&c](const kit::Event&) { MEADDGATEWAY(c); });
  w.On("b_pushtermid", kit::Action::Click, [&c](const kit::Event&) { MEPUSHCREDENTIALS(c); });
}

// ---- Loaders ---------------------------------------------------------------------------------

namespace {

// Notes come newest first, and equal date-times are ordered by id, descending.
const char* const kNotesRead =
    "SELECT id, `Type`, `DateTime`, Description FROM Notes WHERE MerchID=%1 "
    "ORDER BY `DateTime` DESC, id DESC";
// Mails come by id only, newest id first.
const char* const kMailsRead =
    "SELECT id, Sent, NumErrors, `DateTime`, Subject FROM MailOut WHERE MerchID=%1 "
    "ORDER BY id DESC";
// Both lists in one statement, for the page shown: the rows of each read
// above after the list they belong to ("N" or "M"), put in order here.
const char* const kNotesAndMailsRead =
    "SELECT 'N' AS List, id, `Type`, NULL AS Sent, NULL AS NumErrors, `DateTime`, Description "
    "FROM Notes WHERE MerchID=%1 "
    "UNION ALL SELECT 'M', id, NULL, Sent, NumErrors, `DateTime`, Subject FROM MailOut "
    "WHERE MerchID=%1";

// Notes rows: id, type, date-time, description.
void FillNotes(MEContext& c, const std::vector<Array>& rows) {
  // Lines and noteRows are built side by side, so a selected line's position finds its row.
  Array lines;
  c.noteRows.clear();
  for (const Array& a : rows) {
    ToDoTask t;
    t.Type = ALLTRIM(a[1].Text());
    t.Date = NUMONLY(a[2].Text()).substr(0, 14);
    lines.push_back(Value(MENOTELINE(t.Type, t.Age(), a[3].Text())));
    // Only the note's id is kept; the key and extras stay empty.
    c.noteRows.push_back({a[0].Number().ToInt64(), "", {}});
  }
  c.W().Set("list_Note", "Items", Value(lines));
}

// Mail rows: id, sent, errors, date-time, subject.
void FillMails(MEContext& c, const std::vector<Array>& rows) {
  Array lines;
  c.mailRows.clear();
  // One "now" serves every line, so all dates on the list are judged against the same moment.
  const std::string now = DTNOW();
  for (const Array& a : rows) {
    lines.push_back(Value(MEMAILLINE(a[1].Logical(), static_cast<int>(a[2].Number().ToInt64()),
                                     a[3].Text(), a[4].Text(), now)));
    c.mailRows.push_back({a[0].Number().ToInt64(), "", {}});
  }
  c.W().Set("list_Mail", "Items", Value(lines));
}

}  // namespace

void MENOTELOAD(MEContext& c) {
  // This reloads only the notes list, after a note action, with kNotesRead's order.
  FillNotes(c, MEROWS(SQLSUBSTITUTE(kNotesRead, c.Merch())));
}

void MEMAILLOAD(MEContext& c) {
  FillMails(c, MEROWS(SQLSUBSTITUTE(kMailsRead, c.Merch())));
}

// Used when the page is shown: one statement reads both lists, and its rows are split by tag and
// rearranged into the column layout of the single readers.
void MENOTESPAGELOAD(MEContext& c) {
  std::vector<Array> notes, mails;
  for (Array& a : MEROWS(SQLSUBSTITUTE(kNotesAndMailsRead, c.Merch()))) {
    if (a[0].Text() == "N")
      notes.push_back({a[1], a[2], a[5], a[6]});
    else
      mails.push_back({a[1], a[3], a[4], a[5], a[6]});
  }
  auto id = [](const Array& a) { return a[0].Number(); };
  // This reproduces kNotesRead's order: the date-time compared as text, descending, then id,
  // descending.
  std::sort(notes.begin(), notes.end(), [&](const Array& x, const Array& y) {
    return x[2].Text() != y[2].Text() ? x[2].Text() > y[2].Text() : id(x) > id(y);
  });
  // Mails are sorted by id descending, like kMailsRead.
  std::sort(mails.begin(), mails.end(),
            [&](const Array& x, const Array& y) { return id(x) > id(y); });
  FillNotes(c, notes);
  FillMails(c, mails);
}

void MEINVLOAD(MEContext& c) {
  Array lines;
  c.deviceRows.clear();
  for (const Value& r : INVMERCHLIST(c.Merch())) {
    const Array& a = r.Arr();
    // INVMERCHLIST rows hold the serial, the type and the status in that order; the line shows
    // them as status, type, serial.
    lines.push_back(Value(MEDEVICELINE(a[2].Text(), a[1].Text(), a[0].Text())));
    // The key holds the trimmed serial that SelectedSerial returns; the id is unused here.
    c.deviceRows.push_back({0, ALLTRIM(a[0].Text()), {}});
  }
  c.W().Set("list_Inv1", "Items", Value(lines));
  // The first device is selected when there is one, otherwise nothing is selected.
  c.W().Set("list_Inv1", "Value", Value(lines.empty() ? 0 : 1));
}

void MEFILESLOAD(MEContext& c) {
  Array lines;
  c.fileRows.clear();
  for (const Array& a : MEROWS(SQLSUBSTITUTE(
           "SELECT id, Descrip, FileName, `DTAdded`, AddedBy, IFNULL(Note,'') FROM AttachFile "
           "WHERE MerchID=%1 ORDER BY `DTAdded` DESC, id DESC",
           c.Merch()))) {
    // The key holds the trimmed file name. The date keeps its digits only, cut to 14, and the note
    // is kept untrimmed.
    MERow f{a[0].Number().ToInt64(), ALLTRIM(a[2].Text()),
            {ALLTRIM(a[1].Text()), ALLTRIM(a[2].Text()), NUMONLY(a[3].Text()).substr(0, 14),
             ALLTRIM(a[4].Text()), a[5].Text()}};
    // A note made only of blanks does not count as a note on the line.
    lines.push_back(Value(MEFILELINE(f.extra[0], !ALLTRIM(f.extra[4]).empty(), f.extra[1])));
    c.fileRows.push_back(std::move(f));
  }
  c.W().Set("list_Files", "Items", Value(lines));
}

void MELOADGATEWAY(MEContext& c) {
  kit::Window& w = c.W();
  // gateTids is replaced, and both boxes get the same items, so a position in either box means the
  // same terminal.
  c.gateTids = GATEWAYLOOKUPMID(c.Merch());
  Array items;
  for (const auto& t : c.gateTids) items.push_back(Value(t));
  w.Set("cb_gateTID", "Items", Value(items));
  w.Set("cb_webTID", "Items", Value(items));
  // With no terminals, the list is disabled, editing is disabled and the push button is hidden;
  // the combo box is left as it was.
  if (c.gateTids.empty()) {
    w["cb_gateTID"].SetEnabled(false);
    w.Set("eb_gateinfo", "Value", Value("No gateway terminals found"));
    w["b_gateedit"].SetEnabled(false);
    w["b_pushtermid"].SetVisible(false);
    return;
  }
  w["cb_gateTID"].SetEnabled(true);
  // The first entry is selected in both boxes, and the details are then shown by a direct call.
  w.Set("cb_gateTID", "Value", Value(1));
  w.Set("cb_webTID", "Value", Value(1));
  MECHANGEGATETID(c);
}

// "Send Mail" and "New Email" (MEMAILADD).
void MEMAILADD(MEContext& c) {
  if (!c.shown) return;
  // Nothing is sent when no "MERCHMAIL" template actions exist.
  const std::vector<std::string> actions = GETACTIONLIST("MERCHMAIL", true);
  if (actions.empty()) {
    OPERATOR().Message(MsgKind::Stop, kMailTitle, "No mapped templates have been found");
    return;
  }
  const int pick = GETSEL(actions, "Select Email Template");
  // A pick outside 1..count, such as a cancelled choice, ends here.
  if (pick < 1 || pick > static_cast<int>(actions.size())) return;
  const std::string action = actions[pick - 1];
  const std::string mapped = MAPPEDTEMPLATENAME(action);
  // A mapped name that is empty or only "|" counts as a template that cannot load.
  if (mapped.empty() || mapped == "|") {
    OPERATOR().Message(MsgKind::Stop, kMailTitle, "Cannot load email template " + action);
    return;
  }
  // The template is expanded for this merchant before the operator is asked, so the proposed
  // subject comes from the expanded mail.
  const std::string html = ACTIONTEMPLATEEXPAND(action, Value(), c.Merch());
  // The template carries its subject in its mail block ("Subject"; "SUB" in older ones).
  const TagValue data = MAILEXTRACTDATA(html);
  const std::string subject = data.Has("Subject") ? data.GetValue("Subject") : data.GetValue("SUB");
  // The whole address the e-mail box holds (120), never a cut one.
  Array values = {Value(ALLTRIM(c.session.edit.Email())), Value(subject)};
  // The address field takes 120 characters and the subject 60; cancelling sends nothing.
  if (!INPUTMULTILINE("Send merchant email from template", {Value("Send to"), Value("Subject")},
                      values, {Value(Decimal(120)), Value(Decimal(60))}))
    return;
  // Fields that come back as non-text are turned into text with XTOC.
  const std::string to = ALLTRIM(values[0].IsText() ? values[0].Text() : XTOC(values[0]));
  const std::string subj = values[1].IsText() ? values[1].Text() : XTOC(values[1]);
  MailOptions opts;
  opts.ignoreOverride = true;  // the operator's address and subject hold
  // Only a successful send reloads the mail list and reports the mail as queued for the address
  // actually used.
  if (!MAILSEND(to, subj, html, c.Merch(), true, opts)) {
    OPERATOR().Message(MsgKind::Stop, kMailTitle, "Cannot send email using template " + action);
    return;
  }
  MEMAILLOAD(c);
  OPERATOR().Message(MsgKind::Info, kMailTitle, action + "\r\nemail queued for\r\n" + to);
}

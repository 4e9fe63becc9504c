// The Info, Misc and History pages of the "Merchant Maintenance" window.
#include "acquirers/TranImport.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchEdRules.h"
#include "merchants/Province.h"
#include "merchedit/MerchEditLines.h"
#include "merchedit/MerchEditPrivate.h"
#include "shell/MailProc.h"
#include "shell/Permission.h"
#include "shell/UserCls.h"
#include "shell/UserLogin.h"
#include "shell/UserMaint.h"
#include "shell/WebReporting.h"

namespace {

using kit::Rect;

kit::Control& Label(kit::Window& w, const std::string& name, const std::string& caption,
                    const Rect& r) {
  // Returns the new control so callers can chain SetFont onto it.
  return w.AddLabel(name, caption, r);
}

kit::Control& Box(kit::Window& w, const std::string& name, const Rect& r, int maxLength,
                  const std::string& tip = "") {
  auto& c = w.AddTextBox(name, r, {.maxLength = maxLength});
  // An empty tip leaves the box with no tooltip.
  if (!tip.empty()) c.SetToolTip(tip);
  return c;
}

std::vector<std::string> ProvinceNames() {
  std::vector<std::string> n;
  // Province names are kept in the order PROVINCELIST returns them.
  for (const auto& p : PROVINCELIST()) n.push_back(p.name);
  return n;
}

// The status combo's rules (MECHANGEACTIVE), run when the operator picks a
// status. Not when a merchant is shown: a merchant stored in a status the
// rules would refuse now (cancelled with a device, class A still billed) is
// shown as stored and left unchanged; the save's rules speak when the
// operator changes its status.
void StatusRules(MEContext& c) {
  MerchEdForm& f = *c.form;
  const int entry = f.Pos("co_status");
  const bool active = entry == MSSTATUSPOS("A");
  // Devices are only counted when the new status is not Active. Tasks are only checked when there
  // are no live devices, so MECHANGEACTIVE gets tasks=false whenever devices were found.
  const bool devices = !active && c.facts.LiveDevices(c.Merch());
  const bool tasks = !active && !devices && c.facts.ScheduledTasks(c.Merch());
  const MEStatusRule r = MECHANGEACTIVE(entry, f.Pos("co_BillType"), devices, tasks);
  // A non-empty title means the change is refused: the operator sees the message and the combo is
  // put back to r.entry.
  if (!r.title.empty()) {
    OPERATOR().Message(MsgKind::Stop, r.title, r.text);
    f.SetPos("co_status", r.entry);
  }
  // The bill type is forced to the entry for code 3, and the billing page is refreshed so it
  // matches.
  if (r.noBilling) {
    f.SetPos("co_BillType", MSBILLTYPEPOS(3));
    MEBILLINGREFRESH(c);
  }
}

bool UserExists(const std::string& id) {
  return SQLGETVALUE("SELECT COUNT(*) FROM webusers WHERE UserID=%1", Value(0), id).Number() >
         Decimal(0);
}

// "Create"/"Reset" (MERCHEDUSER).
void WebLogin(MEContext& c) {
  // Does nothing until a merchant is shown.
  if (!c.shown) return;
  // Making or resetting a login is user maintenance: its letter is asked
  // before anything is stored, or a login would be made that nobody may
  // send its password link.
  if (!CHECKPERMISSION("U", true)) return;
  const std::string email = ALLTRIM(c.form->Text("t_email"));
  if (email.empty()) {
    OPERATOR().Message(MsgKind::Stop, "Create Web User",
                       "The merchant must have a valid email address to have a web login");
    return;
  }
  // An address that MAILCHECKADRS rejects stops the login here, with nothing stored.
  if (!MAILCHECKADRS(email, true)) return;
  // A changed email is saved to the merchant first, so the login is made with the stored address.
  // A failed save stops the login.
  if (email != ALLTRIM(c.session.base.Email()) && !c.Save()) return;
  const std::string id = c.Merch();
  // An existing login only gets its password reset, and then the mail list is reloaded.
  if (UserExists(id)) {
    USERRESETPASSWORD(id);
    MEMAILLOAD(c);
    return;
  }
  // The new login uses the merchant ID as its UserID, with dealer 0.
  TUser u;
  u.UserID = id;
  u.SetName(ALLTRIM(c.form->Text("t_name")));
  u.SetEmail(email);
  u.id_Dealer = 0;
  u.MerchID = id;
  if (!u.Save()) {
    OPERATOR().Message(MsgKind::Stop, "Create Web User", "Error creating web user");
    return;
  }
  USERCACHECLEAR(id);
  // The caption becomes Reset, so a second click goes to the password-reset path above.
  c.W().Set("b_user", "Caption", Value("Reset"));
  USERRESETPASSWORD(id, true, false);
  MEMAILLOAD(c);
}

// Double-click on the web-user list (MEUSERDBLCLICK).
void UserDoubleClick(MEContext& c) {
  // The list position is 1-based. Row 1 is the head line that MELOADUSERS puts first.
  const int row = static_cast<int>(c.W().Get("lb_Users", "Value").Number().ToInt64());
  const Array lines = c.W().Get("lb_Users", "Items").Arr();
  // Zero or an out-of-range position, such as a double-click on an empty area, is ignored.
  if (row < 1 || row > static_cast<int>(lines.size())) return;
  const std::string code = MEUSERCODE(lines[row - 1].Text());
  // "<<" adds a new user for this merchant and "<" runs the web-login action. Any other non-empty
  // code is taken as a UserID to edit.
  if (code == "<<") {
    TUserRef user;
    USERADDNEW(user, Value(c.Merch()));
  } else if (code == "<") {
    WebLogin(c);
  } else if (!code.empty()) {
    USEREDIT(code);
  }
  // The list is reloaded after every branch, so adds, edits and resets show at once.
  MELOADUSERS(c);
}

}  // namespace

void MEBUILDINFO(MEContext& c) {
  kit::Window& w = c.W();
  Label(w, "l_merchid", "", {5, 10, 200, 24}).SetFont({"Arial", 12, true});
  Label(w, "l_import", "", {8, 215, 440, 20});
  Label(w, "label_1", "DBA", {38, 10, 95, 20});
  Box(w, "t_name", {35, 118, 285, 24}, 40);
  Label(w, "label_2", "Address", {66, 10, 95, 20});
  // The four address boxes step by 26 in their first coordinate: 63, 89, 115 and 141.
  for (int i = 1; i <= 4; ++i) Box(w, "t_adrs" + std::to_string(i), {63 + (i - 1) * 26, 118, 285, 24}, 40);
  Label(w, "label_3", "Telephone", {172, 10, 95, 20});
  Box(w, "t_tel", {169, 118, 150, 24}, 20);
  Label(w, "l_busno", "Business Number", {200, 10, 108, 20});
  Box(w, "t_busno", {197, 118, 150, 24}, 20);
  Label(w, "label_5", "Email Address", {228, 10, 95, 20});
  Box(w, "t_email", {225, 118, 285, 24}, 120);
  Label(w, "label_xx", "Contact Name", {256, 10, 95, 20});
  Box(w, "t_contact", {253, 118, 285, 24}, 60);
  Label(w, "l_website", "Website Addres", {284, 10, 95, 20});
  Box(w, "t_website", {281, 118, 285, 24}, 100);
  Label(w, "l_IntPartID", "Partner Ref/ID", {312, 10, 95, 20});
  Box(w, "t_IntPartID", {309, 118, 150, 24}, 40);

  // A dealer's name takes up to 60 characters: the partner has a row of its
  // own under the merchant's, as wide as the longest name needs.
  Label(w, "label_dlr", "Partner", {340, 10, 95, 20});
  w.AddComboBox("co_dealer", {337, 118, 420, 24});
  w.AddCheckBox("cb_referonly", "Refer", {337, 548, 52, 24})
      .SetToolTip("This is a referral only merchant so lower residual");
  w["cb_referonly"].SetFont({"Arial", 8});
  Label(w, "label_ref", "Only", {341, 600, 40, 20}).SetFont({"Arial", 8});
  Label(w, "label_class", "Sport", {38, 415, 65, 20});
  w.AddComboBox("CO_Class", {35, 480, 175, 24}, {}, true);
  Label(w, "label_stat", "Status", {66, 415, 65, 20});
  w.AddComboBox("co_status", {63, 480, 175, 24},
                {"Unknown", "Active", "Class A", "Cancelled", "Application", "Exported"});
  w.AddCheckBox("cb_dailytxlist", "Unused", {91, 480, 175, 24});
  Label(w, "l_prov", "Province of Merchant", {122, 415, 240, 20});
  w.AddComboBox("co_HSTProv", {142, 415, 240, 24}, ProvinceNames())
      .SetToolTip("Merchant home province for GST/HST calculations");
  Label(w, "l_lang", "Language", {176, 415, 65, 20});
  w.AddComboBox("co_lang", {173, 480, 175, 24}, {"English", "French", "Spanish"})
      .SetToolTip("Preferred language for merchant and customers");
  w.AddButton("b_webrep", "Reporting", {219, 415, 78, 40})
      .SetToolTip("Go to web reporting for this merchant");
  w.AddButton("b_sendmail", "Send Mail", {219, 496, 78, 40})
      .SetToolTip("Compose an email to this merchant");
  w.AddButton("b_user", "Create", {219, 577, 78, 40})
      .SetToolTip("Create a VLR login using MerchID or reset the password");

  // The handlers capture `c` by reference, so the context must outlive the window.
  w.On("co_status", kit::Action::Change, [&c](const kit::Event&) { StatusRules(c); });
  w.On("b_webrep", kit::Action::Click, [&c](const kit::Event&) {
    // Reporting opens only once a merchant is shown.
    if (c.shown) WEBREPORTING(c.Merch());
  });
  w.On("b_sendmail", kit::Action::Click, [&c](const kit::Event&) { MEMAILADD(c); });
  w.On("b_user", kit::Action::Click, [&c](const kit::Event&) { WebLogin(c); });
}

void MEBUILDMISC(MEContext& c) {
  kit::Window& w = c.W();
  auto check = [&](const char* name, const char* caption, int row, const char* tip) {
    auto& b = w.AddCheckBox(name, caption, {row, 10, 360, 24});
    // An empty tip leaves the check box with no tooltip.
    if (*tip) b.SetToolTip(tip);
  };
  check("cb_allowrefund", "Allow Refunds from Website", 10, "Allow refunds from the reporting website");
  check("cb_allowvterm", "Virtual Terminal on Website", 35,
        "Allow using the virtual terminal in the reporting website");
  check("cb_allowTransfer", "Allow Send/Recv Transfers", 60,
        "Allow merchant to send or receive transfers");
  check("cb_NewCardRef", "Allow New Card Refunds", 85,
        "Allow refunds on new cards and manual transactions");
  Label(w, "l_RefundLimit", "Limit #/$", {113, 10, 110, 20});
  // The count box takes at most 3 characters, and the amount box next to it at most 5.
  Box(w, "t_ManRefCnt", {110, 122, 45, 24}, 3, "Number of new card refunds allowed");
  Box(w, "t_ManRefAmt", {110, 172, 70, 24}, 5, "Overall value of new card refunds allowed");
  Label(w, "l_LinkMerch", "Linked Accounts", {141, 10, 110, 20});
  Box(w, "t_LinkMerch", {138, 122, 250, 24}, 0,
      "Other merchants linked to this profile comma separated");
  Label(w, "l_LegalName", "Legal Name", {169, 10, 110, 20});
  Box(w, "t_LegalName", {166, 122, 250, 24}, 0, "Only if different than DBA Name");
  check("cb_AllowPayReq", "Cannot send Payment Requests", 195, "");
  check("cb_AllowRozEv", "Cannot create/edit RozEv", 220, "");
  check("cb_NoBillNotify", "Surpress billing and funding notifications", 245, "");
  Label(w, "l_signorName", "Auth Signor Name", {278, 10, 110, 20});
  Box(w, "t_signorName", {275, 122, 250, 24}, 60);
  Label(w, "l_signorEmail", "Auth Signor Email", {306, 10, 110, 20});
  Box(w, "t_signorEmail", {303, 122, 250, 24}, 60);
  Label(w, "l_signorDOB", "Auth Signor DOB", {334, 10, 110, 20});
  Box(w, "t_signorDOB", {331, 122, 250, 24}, 60);
  Label(w, "L_Users", "Web Users", {10, 390, 260, 20});
  w.AddListBox("lb_Users", {30, 390, 265, 330});
  w.On("lb_Users", kit::Action::DblClick, [&c](const kit::Event&) { UserDoubleClick(c); });
}

void MEBUILDHISTORY(MEContext& c) {
  kit::Window& w = c.W();
  Label(w, "l_history", "History of changes to this merchant profile", {5, 10, 400, 20});
  auto& box = w.AddEditBox("list_His", {28, 10, 645, 390}, true);
  box.SetFont({"Consolas", 9});
  box.SetToolTip("List of changes to the merchant profile");
  w.AddButton("b_fullhist", "Full History", {425, 10, 120, 28})
      .SetToolTip("Display the full history for this merchant");
  // The button asks MEAUDIT for the exported full history, not the short list.
  w.On("b_fullhist", kit::Action::Click, [&c](const kit::Event&) { MEAUDIT(c, true); });
}

void MEINFOSHOW(MEContext& c, std::optional<bool> hasLogin) {
  kit::Window& w = c.W();
  const std::string id = c.Merch();
  // A caller that already knows whether a login exists passes hasLogin, which skips the webusers
  // query.
  w.Set("b_user", "Caption", Value((hasLogin ? *hasLogin : UserExists(id)) ? "Reset" : "Create"));
  w.Set("l_import", "Caption", Value(TRANIMPORTLABEL(id)));
  // The status combo is locked when the stored status is "X".
  w["co_status"].SetEnabled(ALLTRIM(c.session.base.Status()) != "X");
}

// ---- Loaders ---------------------------------------------------------------------------------

void MELOADUSERS(MEContext& c) {
  Array lines;
  // Users are listed by most recent login first, then by UserID.
  const std::vector<Array> rows = MEROWS(SQLSUBSTITUTE(
      "SELECT UserID, Name, Disabled FROM webusers WHERE MerchID=%1 ORDER BY LastLogin DESC, "
      "UserID",
      c.Merch()));
  // With no users there is one MEUSERNONE line. Otherwise an MEUSERADD head line comes before one
  // line per user, with columns 2, 0 and 1 giving Disabled, UserID and Name.
  if (rows.empty()) {
    lines.push_back(Value(MEUSERNONE));
  } else {
    lines.push_back(Value(MEUSERADD));
    for (const Array& a : rows)
      lines.push_back(Value(MEUSERLINE(a[2].Logical(), a[0].Text(), a[1].Text())));
  }
  c.W().Set("lb_Users", "Items", Value(lines));
}

void MEAUDIT(MEContext& c, bool full) {
  if (!c.shown) return;
  if (full) {
    // The full history goes to a file and is opened outside the program. An empty path or a failed
    // open both give the same message.
    const std::string path = MERCHAUDITEXPORT(c.Merch(), ALLTRIM(c.session.base.Name()));
    if (path.empty() || !XDGOPEN(path))
      OPERATOR().Message(MsgKind::Stop, "Full History",
                         "The history of merchant " + c.Merch() + " could not be opened.");
    return;
  }
  std::string text;
  // Each entry that MERCHAUDITLIST returns (called with 20) is masked and followed by a blank line
  // made of CRLF pairs.
  for (const Value& d : MERCHAUDITLIST(c.Merch(), 20))
    text += MERCHAUDITMASK(d.Text()) + "\r\n\r\n";
  c.W().Set("list_His", "Value", Value(text));
}

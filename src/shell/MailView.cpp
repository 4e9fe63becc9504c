/*
 * Provides the window layer for the mail queue and for page templates. MAILVIEWWINDOW shows one
 * stored mail and offers Re-send or Remove depending on whether it was sent; MAILVIEWINSTALL
 * registers it as the viewer that MAILVIEWBYID uses and registers the template editor as a menu
 * item. Templates are HTML pages kept as [name, html] pairs in the "Email Templates" setting, and
 * MAILAPPLYTEMPLATE fills their "<---...--->" placeholders with a message, a logo and merchant
 * data. MAILTEMPLATE loads the list, lets the operator add, edit, delete, preview and test
 * templates, and saves the list when its window is released.
 */
#include "shell/MailView.h"

#include <array>

#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "ui/HtmlView.h"
#include "ui/Kit.h"

namespace {

// Every template must contain this. MAILTEMPLATEEDIT refuses HTML without it, and MAILTEMPLATEADD
// starts a new template as this text alone.
constexpr const char* kMessagePlaceholder = "<---message--->";
constexpr const char* kSettingName = "Email Templates";

std::string LogoBytes() {
  return MEMOREAD(PROGRAMPATH(MAILLOGOFILE));
}

// Names the logo by its file name only. It shows where a registered image has that name, as in the
// preview and in the mail viewer, which both call AddImage.
std::string LocalLogoTag() {
  return std::string("<img src=\"") + MAILLOGOFILE + "\">";
}

// Puts the picture inside the page itself as base64 data, so the page does not depend on a file
// beside it.
std::string EmbeddedLogoTag() {
  const std::string bytes = LogoBytes();
  if (bytes.empty()) return "";  // a broken picture helps nobody
  return "<img src=\"data:image/png;base64," + TDecode::Encode64(bytes) + "\" alt=\"img\" />";
}

// Kept for the life of the process. An empty value means the next test asks for an address.
std::string& TestAddress() {
  static std::string address;
  return address;
}

}  // namespace

// ---- The viewer -----------------------------------------------------------------------

bool MAILVIEWWINDOW(const MailRecord& mail, const std::string& merchId) {
  // Layout rectangles here are read as top, left, width and height; for example, the three labels
  // step down through tops 10, 36 and 64.
  kit::Window w(MAILVIEWWINDOWNAME, "View Email", 816, 730);
  w.AddLabel("l_To", MAILVIEWHEADER(mail, merchId), {10, 10, 790, 22});
  w.AddLabel("l_Subject", mail.subject, {36, 10, 790, 22}).SetFont(kit::Font{"", 0, true, false});
  const kit::Rect body{64, 10, 790, 610};
  if (mail.html) {
    kit::HtmlView& view = w.AddHtmlView("h_Body", body);
    // A mail that shows the local logo tag finds it as the program has it.
    if (std::string logo = LogoBytes(); !logo.empty()) view.AddImage(MAILLOGOFILE, logo);
    view.SetHtml(mail.body);
  } else {
    w.AddEditBox("e_Body", body, true).SetValue(Value(mail.body));
  }
  // Both buttons share one place and only one is visible. A sent mail can be re-sent, while an
  // unsent one is still queued and can be removed.
  w.AddButton("b_Resend", "Re-send", {684, 10, 110, 30}).SetVisible(mail.sent);
  w.AddButton("b_Remove", "Remove", {684, 10, 110, 30}).SetVisible(!mail.sent);
  w.AddButton("b_Close", "Close", {684, 696, 104, 30});

  // Captured by reference and returned after Activate, so a re-send or a removal is reported to
  // the caller of MAILVIEWBYID.
  bool changed = false;
  w.On("b_Resend", kit::Action::Click, [&](const kit::Event&) {
    if (!MAILRESEND(mail, merchId)) return;
    changed = true;
    // A re-send that fails or is cancelled leaves the button enabled.
    w["b_Resend"].SetEnabled(false);  // one copy per press of the viewer
  });
  w.On("b_Remove", kit::Action::Click, [&](const kit::Event&) {
    if (MAILREMOVE(mail.id)) {
      changed = true;
      // The row no longer exists, so the window closes.
      w.Release();
      return;
    }
    // Nothing deleted: the mail service took the mail meanwhile (a database
    // error has been shown already).
    auto now = MAILREAD(mail.id);
    if (now && now->sent) {
      OPERATOR().Message(MsgKind::Exclamation, "View Email",
                         "This email has been sent in the meantime and was not removed");
      w.Release();
    } else if (!now) {
      // When the mail is still unsent, the window stays open so the operator can try again.
      w.Release();  // removed by another workstation
    }
  });
  w.On("b_Close", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.Activate();
  return changed;
}

// ---- Filling a page template -------------------------------------------------------------

std::string MAILAPPLYTEMPLATE(const std::string& message, const std::string& page,
                              const std::string& merchId, bool localLogo, bool sample) {
  std::string msg, logo, id, name, contact, dealer;
  // Used for the template preview: fixed sample values and the local logo tag.
  if (sample) {
    msg = "[The text of the message is inserted here]";
    logo = LocalLogoTag();
    id = "MER00001";
    name = "Merchant DBA Name";
    contact = "Mr. Merchant Contact";
    dealer = "Your Dealer's Name";
  } else {
    msg = message;
    // The local tag depends on a registered image; the embedded tag carries the picture with the
    // mail.
    logo = localLogo ? LocalLogoTag() : EmbeddedLogoTag();
    if (ALLTRIM(merchId).empty()) {
      // No merchant: its placeholders stay as written, so a test mail shows
      // where the merchant's values would go.
      id = "<---MerchID--->";
      name = "<---MerchName--->";
      contact = "<---MerchContact--->";
      dealer = "<---DealerName--->";
    } else {
      // When no contact is found, name, contact and dealer stay empty, and those placeholders
      // disappear from the page.
      id = HTMLESCAPE(merchId);
      // Merchant data is text, not markup: it can neither change the page
      // nor carry an override block into the mail.
      if (auto m = MAILMERCHANTCONTACT(merchId)) {
        name = HTMLESCAPE(m->name);
        contact = HTMLESCAPE(m->contact);
        dealer = HTMLESCAPE(m->dealerName);
      }
    }
  }
  // No placeholder is a prefix of another, so the order of this table does not change the result.
  const std::array<std::pair<std::string_view, const std::string*>, 6> fills = {{
      {kMessagePlaceholder, &msg},
      {"<---logo--->", &logo},
      {"<---MerchID--->", &id},
      {"<---MerchName--->", &name},
      {"<---MerchContact--->", &contact},
      {"<---DealerName--->", &dealer},
  }};
  // One pass over the page: a filled value is never scanned again.
  std::string out;
  out.reserve(page.size() + msg.size() + logo.size());
  size_t p = 0;
  while (p < page.size()) {
    // Example: "<----message--->" fails at its first "<" and copies it, then matches
    // "<---message--->" one character later, giving "<" followed by the message.
    size_t at = page.find("<---", p);
    if (at == std::string::npos) {
      out.append(page, p, std::string::npos);
      break;
    }
    out.append(page, p, at - p);
    p = at;
    bool filled = false;
    for (const auto& [placeholder, value] : fills) {
      if (page.compare(p, placeholder.size(), placeholder) == 0) {
        out += *value;
        p += placeholder.size();
        filled = true;
        break;
      }
    }
    // Unknown text is copied one character at a time, so a placeholder that starts inside it can
    // still match.
    if (!filled) out += page[p++];
  }
  return out;
}

// ---- The list of page templates ------------------------------------------------------------

MailTemplates MAILTEMPLATELOAD() {
  MailTemplates list;
  Value stored = SETTLOAD(kSettingName, Value(NewArray()), true);
  if (stored.IsArray()) {
    for (const Value& item : stored.Arr()) {
      // Entries that are not arrays of at least two items are skipped. Items that are not text are
      // converted with XTOC.
      if (!item.IsArray() || item.Arr().size() < 2) continue;
      const Array& pair = item.Arr();
      list.push_back({pair[0].IsText() ? pair[0].Text() : XTOC(pair[0]),
                      pair[1].IsText() ? pair[1].Text() : XTOC(pair[1])});
    }
  }
  // Used when nothing usable is stored. The result is never empty, which the editor's indexing
  // relies on.
  if (list.empty()) list.push_back({"Default Template", "<---message---><br><---logo--->"});
  return list;
}

bool MAILTEMPLATESAVE(const MailTemplates& list) {
  ArrayRef items = NewArray();
  // Each template is stored as a two-item array [name, html], the shape MAILTEMPLATELOAD reads
  // back.
  for (const auto& t : list) items->push_back(Value(NewArray({Value(t.name), Value(t.html)})));
  return SETTSAVE(kSettingName, Value(items));
}

bool MAILTEMPLATEADD(MailTemplates& list, int& index) {
  auto answer = OPERATOR().Input("New Email Template", "Template Name", "");
  if (!answer || ALLTRIM(*answer).empty()) return false;
  // Names are not checked for duplicates. index points at the new entry so the editor shows it.
  list.push_back({ALLTRIM(*answer), kMessagePlaceholder});
  index = static_cast<int>(list.size()) - 1;
  return true;
}

bool MAILTEMPLATEEDIT(MailTemplates& list, int index) {
  if (index < 0 || index >= static_cast<int>(list.size())) return false;
  MailTemplate& t = list[index];
  std::string text = t.html;
  for (;;) {
    std::string edited = EDITTEXT(text, "Email Template - " + t.name);
    // A blank result leaves the template unchanged.
    if (ALLTRIM(edited).empty()) return false;
    if (edited.find(kMessagePlaceholder) != std::string::npos) {
      // Unchanged HTML returns false, so the editor does not refresh.
      if (edited == t.html) return false;
      t.html = edited;
      return true;
    }
    OPERATOR().Message(MsgKind::Exclamation, "Email Template",
                       "Template HTML is missing the message placeholder\r\n<---message--->");
    text = edited;  // back to the editor with the operator's work
  }
}

bool MAILTEMPLATEDELETE(MailTemplates& list, int index) {
  // Index 0 is excluded, so the first template can never be deleted.
  if (index <= 0 || index >= static_cast<int>(list.size())) return false;
  if (!OPERATOR().YesNo("Email Templates", "Delete the Email Template\r\n" + list[index].name,
                        true))
    return false;
  list.erase(list.begin() + index);
  return true;
}

bool MAILTEMPLATESENDTEST(const MailTemplate& tpl) {
  std::string& address = TestAddress();
  // The address is asked for only once per process, and "Admin Email" is offered as the default.
  if (address.empty()) {
    auto answer = OPERATOR().Input("Email Template Test", "Sent to email",
                                   XTOC(SETTLOAD("Admin Email", Value(""))));
    if (!answer || ALLTRIM(*answer).empty()) return false;
    // A refused address is not kept, so the next test asks again.
    if (!MAILCHECKADRS(*answer)) return false;
    address = ALLTRIM(*answer);
    OPERATOR().Message(MsgKind::Info, "Email Templates",
                       "Test emails may take up to 10 minutes to arrive");
  }
  // Sent as HTML with no merchant ID on the row, filled with a fixed sample message.
  return MAILSEND(address, "Template Test - " + tpl.name,
                  MAILAPPLYTEMPLATE("This is the message content", tpl.html), "", true);
}

void MAILTEMPLATERESETTESTADDRESS() {
  TestAddress().clear();
}

std::string MAILTEMPLATEHELPTEXT() {
  return "Email Templates have placeholders that are substituted when the email is created\r\n"
         "\r\n"
         "<---message---> becomes the message that is changed for each email\r\n"
         "<---logo---> inserts the company logo for this database\r\n"
         "<---MerchID---> inserts the MerchID\r\n"
         "<---MerchName---> inserts the merchant's DBA name\r\n"
         "<---MerchContact---> inserts the contact name for the merchant\r\n"
         "<---DealerName---> inserts the merchant's dealer's name\r\n";
}

// ---- The template editor window ---------------------------------------------------------------

void MAILTEMPLATE() {
  MailTemplates list = MAILTEMPLATELOAD();
  int index = 0;

  kit::Window w(MAILTEMPLWINDOWNAME, "Email Templates", 800, 600);
  w.AddComboBox("co_Template", {10, 10, 300, 26});
  w.AddButton("b_Add", "Add Template", {10, 320, 120, 28});
  w.AddButton("b_Help", "Help", {10, 450, 80, 28});
  kit::HtmlView& view = w.AddHtmlView("h_Preview", {46, 10, 780, 494});
  if (std::string logo = LogoBytes(); !logo.empty()) view.AddImage(MAILLOGOFILE, logo);
  w.AddButton("b_Edit", "Edit HTML", {554, 10, 120, 30});
  w.AddButton("b_Test", "Send Test", {554, 140, 120, 30});
  w.AddButton("b_Delete", "Delete Template", {554, 270, 140, 30});
  w.AddButton("b_Done", "Done", {554, 680, 110, 30});

  auto refresh = [&] {
    // Pulls the selection back to the first template when the combo box reports an index out of
    // range.
    if (index < 0 || index >= static_cast<int>(list.size())) index = 0;
    ArrayRef names = NewArray();
    for (const auto& t : list) names->push_back(Value(t.name));
    w.Set("co_Template", "Items", Value(names));
    // The combo box counts from 1, and the Change handler subtracts 1 again.
    w.Set("co_Template", "Value", Value(Decimal(index + 1)));
    // The preview uses sample values and the local logo tag, which resolves through the image
    // added when the window was built.
    view.SetHtml(MAILAPPLYTEMPLATE("", list[index].html, "", true, true));
    w["b_Delete"].SetEnabled(index > 0);  // the first template always stays
  };

  w.On("co_Template", kit::Action::Change, [&](const kit::Event& e) {
    index = static_cast<int>(e.value.Number().ToInt64()) - 1;
    refresh();
  });
  w.On("b_Add", kit::Action::Click, [&](const kit::Event&) {
    if (MAILTEMPLATEADD(list, index)) refresh();
  });
  w.On("b_Help", kit::Action::Click,
       [](const kit::Event&) { VIEWTEXT(MAILTEMPLATEHELPTEXT(), "Email Templates Help"); });
  w.On("b_Edit", kit::Action::Click, [&](const kit::Event&) {
    if (MAILTEMPLATEEDIT(list, index)) refresh();
  });
  w.On("b_Test", kit::Action::Click, [&](const kit::Event&) { MAILTEMPLATESENDTEST(list[index]); });
  w.On("b_Delete", kit::Action::Click, [&](const kit::Event&) {
    if (MAILTEMPLATEDELETE(list, index)) {
      // The deleted index was at least 1, so selecting the template before it stays in range.
      --index;
      refresh();
    }
  });
  w.On("b_Done", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  // Saved however the window closes: "Done" or the close box.
  w.On("", kit::Action::Release, [&](const kit::Event&) { MAILTEMPLATESAVE(list); });
  refresh();
  w.Activate();
}

void MAILVIEWINSTALL() {
  // From now on MAILVIEWBYID opens this window instead of the plain text view.
  MAILSETVIEWER(MAILVIEWWINDOW);
  MENUREGISTER("MAILTEMPLATE", MAILTEMPLATE);
}

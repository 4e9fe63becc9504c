#pragma once
// The windows of the e-mail queue: the viewer of one queued mail (with
// re-send and removal), the editor of the older page templates for e-mails,
// and the filling of such a page.
#include <string>
#include <utility>
#include <vector>

#include "shell/MailProc.h"

inline constexpr const char* MAILVIEWWINDOWNAME = "MailView";
inline constexpr const char* MAILTEMPLWINDOWNAME = "MailTempl";

// Registers the viewer with MAILVIEWBYID and the "Old Email Templates" menu
// action. Called once at start-up.
void MAILVIEWINSTALL();

// The modal viewer "MailView": true when the mail was queued again or removed.
bool MAILVIEWWINDOW(const MailRecord& mail, const std::string& merchId);

// ---- Page templates ----------------------------------------------------------------

// The local picture of the company logo, as the program folder holds it.
inline constexpr const char* MAILLOGOFILE = "MailLogo.jpg";

// Fills the placeholders of a page: "<---message--->", "<---logo--->",
// "<---MerchID--->", "<---MerchName--->", "<---MerchContact--->" and
// "<---DealerName--->". The page is scanned once, so text brought in by a
// value is never taken for a placeholder. Merchant values are HTML-escaped;
// without a merchant the merchant placeholders are left as they are. The logo is
// the local image tag, or the logo file embedded as a "data:image/png"
// address, the form mails have always carried (readers go by the picture's
// bytes); "" when the program folder has no logo.
std::string MAILAPPLYTEMPLATE(const std::string& message,
                              const std::string& page = "<---message--->",
                              const std::string& merchId = "", bool localLogo = false,
                              bool sample = false);

struct MailTemplate {
  std::string name;
  std::string html;
  friend bool operator==(const MailTemplate&, const MailTemplate&) = default;
};
using MailTemplates = std::vector<MailTemplate>;

// Company setting "Email Templates" read past the cache; the default list
// when it is empty.
MailTemplates MAILTEMPLATELOAD();
bool MAILTEMPLATESAVE(const MailTemplates& list);

// The editor's actions on the list; `index` from 0. Each returns whether the
// list changed (or, for the test, whether a mail was queued).
// "Add Template": asks a name, appends {name, "<---message--->"}, sets index.
bool MAILTEMPLATEADD(MailTemplates& list, int& index);
// "Edit HTML": edits until the HTML holds the message placeholder or is
// left empty (no change).
bool MAILTEMPLATEEDIT(MailTemplates& list, int index);
// "Delete Template": never the first one; asks first.
bool MAILTEMPLATEDELETE(MailTemplates& list, int index);
// "Send Test": the address is asked once per process.
bool MAILTEMPLATESENDTEST(const MailTemplate& tpl);
void MAILTEMPLATERESETTESTADDRESS();  // tests
// "Help": the list of placeholders.
std::string MAILTEMPLATEHELPTEXT();

// Menu "Old Email Templates": the modal editor "MailTempl". The list is
// saved when the window closes.
void MAILTEMPLATE();

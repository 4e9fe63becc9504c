/*
 * Carries out workflow actions and keeps the default workflow assigned to each event. Action names
 * come from the action list of kActionClass and are cached, upper-cased, in state shared through
 * A(). The table is built on first use and rebuilt once when a name misses. WFACTIONHANDLER sends
 * a templated email for actions of kind "EMAIL", filling error on failure and, except for a failed
 * send, reporting it through ERRORSENDMAIL. WORKFLOWDEFAULTS shows the events in a loop; each pick
 * chooses a workflow and saves it to that event's setting.
 */
#include "workflow/SysActions.h"

#include <map>
#include <memory>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"
#include "shell/MailProc.h"
#include "shell/Settings.h"
#include "shell/TemplateStore.h"
#include "workflow/TaskEngine.h"
#include "workflow/Tasks.h"

namespace {

constexpr const char* kActionClass = "WFEMAIL";
constexpr const char* kErrorSubject = "Workflow Action Error";

// Shared by every function here through A(), a function-local static. dealerEmail, when set,
// replaces the database lookup.
struct ActionState {
  std::map<std::string, std::string> table;  // upper-cased action -> kind
  std::vector<std::string> names;            // as the mapping spells them
  std::function<std::string(int)> dealerEmail;
};
ActionState& A() {
  static ActionState s;
  return s;
}

// Rebuilt from scratch: names are trimmed, blanks skipped, and every action is mapped to "EMAIL".
// A name repeated in another case keeps only its first spelling, so "Welcome" then "WELCOME" gives
// one entry.
void Build() {
  A().table.clear();
  A().names.clear();
  for (const auto& name : GETACTIONLIST(kActionClass, false)) {
    const std::string n = ALLTRIM(name);
    if (n.empty()) continue;
    if (A().table.emplace(UpperAscii(n), "EMAIL").second) A().names.push_back(n);
  }
}

// The task as a template reads it: its columns, its Cargo attributes and
// the derived texts a message wants (the merchant or dealer, the history).
class TaskTemplateData : public TemplateObject {
 public:
  explicit TaskTemplateData(TWorkTask& task) : task_(task) {}
  std::string ClassName() const override { return "TWORKTASK"; }
  // Lookup order: values set by the template, then the task's members, then the derived names,
  // then Cargo; false when nothing matches. extra_ and the derived names ignore case and
  // surrounding spaces; members and Cargo use the name as given.
  bool TemplateMember(const std::string& name, Value& out) const override {
    const std::string key = UpperAscii(ALLTRIM(name));
    if (auto it = extra_.find(key); it != extra_.end()) {
      out = it->second;
      return true;
    }
    if (task_.HasMember(name)) {
      out = task_.Get(name);
      return true;
    }
    if (key == "FLOWCODE") out = Value(task_.FlowCode());
    else if (key == "DLRMERCHNAME") out = Value(task_.DlrMerchName());
    else if (key == "DLRMERCHTAG") out = Value(task_.DlrMerchTag());
    else if (key == "ID_DEALER") out = Value(Decimal(task_.id_Dealer()));
    else if (key == "STEPAGE") out = Value(Decimal(task_.StepAge()));
    else if (key == "HISTORY") out = Value(task_.History());
    else if (task_.Cargo.Has(name)) out = Value(task_.Cargo.GetValue(name));
    else return false;
    return true;
  }
  bool TemplateSetMember(const std::string& name, const Value& v) override {
    // Values a template sets go only into extra_; the task itself is never changed.
    extra_[UpperAscii(ALLTRIM(name))] = v;
    return true;
  }
  std::string TemplateText() const override { return task_.Description(); }

 private:
  TWorkTask& task_;
  std::map<std::string, Value> extra_;
};

std::string DealerEmail(int dealer) {
  // The source installed by WFSETDEALEREMAILSOURCE wins; otherwise the dealer's row is read, with
  // "" as the fallback, then trimmed.
  if (A().dealerEmail) return A().dealerEmail(dealer);
  return ALLTRIM(
      SQLGETVALUE("SELECT Email FROM dealer WHERE id = %1", Value(""), Decimal(dealer)).Text());
}

bool SendEmail(const std::string& action, TWorkTask& task, std::string& error) {
  const std::string mapped = MAPPEDTEMPLATENAME(action);
  // Dealer tasks use "DLR" plus the id, such as "DLR42"; other tasks use the trimmed merchant id.
  const std::string who =
      task.HasDealer() ? "DLR" + std::to_string(task.id_Dealer()) : ALLTRIM(task.MerchID());
  std::string html;
  // An empty mapped name or "|" means no template, and both end in the no-template error.
  if (!mapped.empty() && mapped != "|") {
    auto data = std::make_shared<TaskTemplateData>(task);
    html = APPLYTEMPLATE(mapped, Value(ObjectRef(data)), who);
  }
  if (ALLTRIM(html).empty()) {
    error = "No template found for workflow action: " + action;
    ERRORSENDMAIL(kErrorSubject, error);
    return false;
  }
  std::string address;
  // A merchant task uses its contact's email and a dealer task the dealer's; with neither, the
  // address stays "".
  if (task.HasMerch()) {
    if (auto m = MAILMERCHANTCONTACT(ALLTRIM(task.MerchID()))) address = ALLTRIM(m->email);
  } else if (task.HasDealer()) {
    address = DealerEmail(task.id_Dealer());
  }
  // The address the queue will use (the template's override block may name
  // another) is checked quietly first: the scan runs unattended, so nothing
  // may wait for someone to close a box.
  std::string to = address;
  if (const std::string other = MAILEXTRACTDATA(html).Get("To"); !other.empty()) to = other;
  if (!MAILCHECKADRS(to, true) ||
      !MAILSEND(address, WFMAILSUBJECT, html, ALLTRIM(task.MerchID()), true)) {
    // This failure sets error without sending an error mail.
    error = "Cannot send workflow email to: " + ALLTRIM(to);
    return false;
  }
  return true;
}

std::string PadRight(const std::string& s, size_t width) {
  // Longer texts are kept whole; "Stale-dated Task" (16 characters) gets 9 spaces to reach 25.
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

std::vector<std::string> WFACTIONLIST() {
  if (A().table.empty()) Build();
  // WFNOACTION always comes first, ahead of the mapped names.
  std::vector<std::string> out{WFNOACTION};
  out.insert(out.end(), A().names.begin(), A().names.end());
  return out;
}

void WFREFRESHMAPPING() { Build(); }

void WFSETDEALEREMAILSOURCE(std::function<std::string(int)> source) {
  A().dealerEmail = std::move(source);
}

bool WFACTIONHANDLER(const std::string& action, TWorkTask& task, std::string& error) {
  error.clear();
  const std::string name = ALLTRIM(action);
  // WFNOACTION succeeds without building or consulting the table.
  if (name == WFNOACTION) return true;
  if (A().table.empty()) Build();
  auto it = A().table.find(UpperAscii(name));
  if (it == A().table.end()) {
    // Mapped since the table was built (on another workstation, say).
    Build();
    it = A().table.find(UpperAscii(name));
  }
  if (it == A().table.end()) {
    error = "No handler mapped for workflow action: " + name;
    ERRORSENDMAIL(kErrorSubject, error);
    return false;
  }
  // Only kind "EMAIL" has a handler.
  if (it->second == "EMAIL") return SendEmail(name, task, error);
  error = "Unknown workflow action handler: " + it->second;
  ERRORSENDMAIL(kErrorSubject, error);
  return false;
}

// ---- Default workflows -----------------------------------------------------------------

const std::vector<WorkflowDefault>& WORKFLOWDEFAULTLIST() {
  // Each entry pairs the event caption shown with the setting key that stores its workflow code.
  static const std::vector<WorkflowDefault> list = {
      {"New Onboarding App", "DefOnboardWF"},
      {"Chargeback in Core365", "DefChargebackWF"},
      {"VLR CustPay Opt-in", "DefWFCustPay"},
      {"Stale-dated Task", "DEFWFStaleTask"},
  };
  return list;
}

std::string WORKFLOWDEFAULTLINE(const WorkflowDefault& d) {
  // A missing setting reads as "NONE"; the code is trimmed and upper-cased before the comparison.
  const std::string code = UpperAscii(ALLTRIM(SETTLOAD(d.setting, Value("NONE")).Text()));
  std::string line = PadRight(d.event, 25);
  if (code.empty() || code == "NONE") return line + " <<no workflow assigned>>";
  return line + " " + code + " " + WORKFLOWNAME(code);
}

void WORKFLOWDEFAULTS() {
  const auto& list = WORKFLOWDEFAULTLIST();
  for (;;) {
    std::vector<std::string> lines;
    for (const auto& d : list) lines.push_back(WORKFLOWDEFAULTLINE(d));
    const int pos = GETSEL(lines, "Default Work Flows");
    // GETSEL positions start at 1; any position outside the list ends the dialog.
    if (pos < 1 || pos > static_cast<int>(list.size())) return;
    const WorkflowDefault& d = list[pos - 1];
    const std::string code = PICKWORKFLOW(std::string("Default workflow for: ") + d.event);
    // An empty pick goes back to the list without saving; after a save the lines are rebuilt, so
    // the new assignment shows.
    if (code.empty()) continue;
    SETTSAVE(d.setting, Value(code));
  }
}

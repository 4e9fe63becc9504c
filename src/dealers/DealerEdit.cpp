// The "Dealer Maintenance" window: its layout, the switch-and-save protocol
// and the handlers of its pages. Decisions are in DealerEditRules.cpp, the
// tables in DealerEditData.cpp.
#include "dealers/DealerEdit.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "dealers/DealerFunc.h"
#include "dealers/DealerSources.h"
#include "shell/WebReporting.h"
#include "ui/Kit.h"
#include "workflow/TaskMgr.h"

namespace {

// Titles of the window and of the messages raised from its charge and pricing-model handlers.
constexpr const char* kTitle = "Dealer Maintenance";
constexpr const char* kChargeTitle = "Dealer Charges";
constexpr const char* kModelTitle = "Pricing Models";
// A fixed-width font for the list boxes, whose lines are built as plain text.
const kit::Font kListFont{"DejaVu Sans Mono", 9};

// A dealer in the combo. An id of 0 is a dealer named by the operator but not yet stored.
struct Entry {
  int64_t id = 0;
  std::string name;
};

// One box of the Residual page that must hold a number.
struct NumberBox {
  const char* control;
  const char* caption;
};
// The positions in this table are shared with the numbers[] array in ReadBack and the tiers[]
// array in Fill. Positions 0 to 5 are Tier2Amt, Tier2Per, Tier3Amt, Tier3Per, Tier4Amt and
// Tier4Per, and position 6 is BR_FPUplift. Reordering one without the others stores values in the
// wrong fields.
constexpr NumberBox kTierBoxes[] = {
    {"t_tier2amt", "Tier 2 $M/m"}, {"t_tier2per", "Tier 2 %"}, {"t_tier3amt", "Tier 3 $M/m"},
    {"t_tier3per", "Tier 3 %"},    {"t_tier4amt", "Tier 4 $M/m"}, {"t_tier4per", "Tier 4 %"},
    {"t_fpuplift", "For Profit"}};

struct PlanBoxes {
  const char* prefix;  // t_ca1..t_ca4
  const char* caption;
};
// Rows 0 to 2 go with CA_Rev, RS_Rev and BR_Rev, in the same order as texts[] in ReadBack and
// plans[] in Fill.
constexpr PlanBoxes kPlans[] = {{"t_ca", "Class A"}, {"t_rs", "Rev Share"}, {"t_br", "Flat Rate"}};

// The form answers read back to the kinds of the fields; nullopt when cancelled.
std::optional<Array> AskForm(FormRequest& request,
                             const std::function<std::string(const Array&)>& check) {
  // Asks until `check` returns an empty problem or the operator cancels. Each answer is converted
  // to its field's kind by FORMVALUE, and a missing answer is read as an empty Value. `check` may
  // fill caller state, and the last call is made with the accepted values.
  for (;;) {
    std::optional<Array> answer = OPERATOR().Form(request);
    if (!answer) return std::nullopt;
    Array values;
    for (size_t i = 0; i < request.fields.size(); ++i)
      values.push_back(FORMVALUE(request.fields[i], i < answer->size() ? (*answer)[i] : Value()));
    const std::string problem = check(values);
    if (problem.empty()) return values;
    OPERATOR().Message(MsgKind::Exclamation, request.title, problem);
    // The window comes back with what the operator entered.
    for (size_t i = 0; i < request.fields.size(); ++i) request.fields[i].value = values[i];
  }
}

// Numbers are rendered with ToString. Logical and empty values give "".
std::string TextOf(const Value& v) {
  if (v.IsText()) return v.Text();
  if (v.IsNumber()) return v.Number().ToString();
  return {};
}

Decimal NumberOf(const Value& v) {
  // Text is parsed with Decimal::FromText, so a box left as text still yields a number.
  return v.IsNumber() ? v.Number() : Decimal::FromText(TextOf(v));
}

// Combo and list positions count from 1. A non-number, meaning nothing chosen, gives 0, which
// every caller treats as no choice.
int PositionOf(const Value& v) {
  return v.IsNumber() ? static_cast<int>(v.Number().ToInt64()) : 0;
}

Array Texts(const std::vector<std::string>& items) {
  Array a;
  for (const auto& s : items) a.push_back(Value(s));
  return a;
}

// A number within a box's picture: not negative, at most `whole` digits
// before the point and `decimals` after it.
bool FitsPicture(const Decimal& n, int whole, int decimals) {
  // For example, with whole 2 and decimals 2, 12.345 fails because rounding changes it, 123.4
  // fails on its integer digits, and 12.34 passes.
  return !n.IsNegative() && n.Round(decimals) == n && n.IntegerDigits() <= whole;
}

// Edits one dealer at a time out of list_. Every switch, and Done, first saves the shown dealer
// through SaveShown, and a failed save keeps that dealer shown.
class DealerWindow {
 public:
  explicit DealerWindow(std::vector<Entry> list) : list_(std::move(list)) {}

  void Run() {
    Build();
    Bind();
    w_.Activate();
  }

 private:
  kit::Window w_{DEALEREDITWINDOW, kTitle, 640, 560};
  std::vector<Entry> list_;
  // shownIndex_ is also the value the dealer combo is set back to when a switch fails.
  int shownIndex_ = 0;  // position in list_ from 1; 0 before the first dealer
  // Null until the first SwitchTo succeeds. Done checks for null so that it can close without
  // saving.
  std::unique_ptr<DealerCls> shown_;
  DealerCls shownAs_;  // the stored row as it was shown
  // The record as the controls showed it before any edit: read back from the
  // controls just after filling them, so that only what the operator changed
  // is written, over what another workstation may have stored meanwhile.
  DealerCls baseline_;
  bool conflictShown_ = false;  // a conflict was reported: the next save stores ours
  // Both are rebuilt by ListCharges. The positions in list_charges index pending_.
  std::vector<DealerChargeRow> pending_, history_;
  std::vector<DealerPricingModel> models_;
  std::vector<DealerNoteLine> notes_;
  DealerWorkflows workflows_;
  // The workflow code last applied, so WorkflowPicked acts only when the choice really changes.
  std::string workflowShown_;
  // The billing plans offered in the pricing-model form; a model stores the plan's code.
  std::vector<DealerBillPlan> plans_;

  // ---- Layout ----------------------------------------------------------------------

  void Label(const std::string& name, const std::string& caption, const kit::Rect& r) {
    w_.AddLabel(name, caption, r);
  }
  kit::Control& Text(const std::string& name, const kit::Rect& r, int maxLength,
                     const std::string& mask = "") {
    kit::TextOptions o;
    o.maxLength = maxLength;
    o.mask = mask;
    return w_.AddTextBox(name, r, o);
  }

  // Rects read {top, left, width, height}. Each page is built after SetPage selects its tab.
  // SetPage("") returns to the window itself, so Done sits below the tabs.
  void Build() {
    std::vector<std::string> names;
    for (const auto& e : list_) names.push_back(e.name);
    // A dealer's name takes up to 60 characters: the combo shows it whole.
    w_.AddComboBox("co_dealer", {10, 10, 440, 26}, names);
    w_.AddButton("b_newdealer", "New Dealer", {8, 460, 110, 30});
    w_.AddTab("tab_dealer", {45, 10, 620, 450},
              {"Info", "Notes", "Settings", "Onboarding", "Residual", "Merchants", "Charges",
               "History"});
    BuildInfo();
    BuildNotes();
    BuildSettings();
    BuildOnboarding();
    BuildResidual();
    BuildLists();
    w_.SetPage("");
    w_.AddButton("b_done", "Done", {510, 530, 100, 32});
  }

  void BuildInfo() {
    w_.SetPage("tab_dealer", 1);
    // The longest name takes two lines above the first box.
    auto& name = w_.AddLabel("l_dealername", "", {4, 10, 596, 44});
    name.SetFont({"", 13, true});
    name.Set("WordWrap", Value(true));
    Label("l_service", "Service", {52, 10, 80, 18});
    Label("l_contact", "Contact", {68, 10, 80, 18});
    Text("t_servicecontact", {55, 100, 400, 24}, 50);
    Label("l_address", "Address", {92, 10, 80, 20});
    for (int i = 1; i <= 4; ++i)
      Text("t_adrs" + std::to_string(i), {90 + (i - 1) * 28, 100, 400, 24}, 60);
    // The position in this combo is the stored HSTProv value. Fill and ReadBack both use it as is.
    w_.AddComboBox("co_hstprov", {205, 100, 220, 26}, DLRPROVINCES())
        .SetToolTip("Dealer home province for GST/HST calculations");
    Label("l_tel", "Telephone", {242, 10, 80, 20});
    Text("t_tel", {240, 100, 160, 24}, 18);
    Label("l_fax", "Fax", {242, 280, 40, 20});
    Text("t_fax", {240, 320, 160, 24}, 18);
    Label("l_email", "Email", {272, 10, 80, 20});
    Text("t_email", {270, 100, 400, 24}, 120);
    w_.AddLabel("l_planname", "", {310, 100, 400, 22}).SetFont({"", 0, true});
    w_.AddButton("b_reporting", "Reporting", {345, 100, 120, 32});
  }

  void BuildNotes() {
    w_.SetPage("tab_dealer", 2);
    Label("l_tasksnotes", "Tasks and Notes", {15, 10, 200, 20});
    w_.AddButton("b_addnote", "Add Note", {10, 360, 110, 30});
    w_.AddButton("b_addtask", "Add Task", {10, 480, 110, 30});
    w_.AddListBox("list_notes", {50, 10, 590, 350}).SetFont(kListFont);
  }

  void BuildSettings() {
    w_.SetPage("tab_dealer", 3);
    w_.AddCheckBox("ck_custpayoptin", "CustomerPay Opt-In", {20, 10, 300, 24})
        .SetToolTip("Display CustPay Opt-In button to merchants in Vellichor");
    w_.AddCheckBox("ck_disppaysched", "Display Payment Schedules", {50, 10, 300, 24})
        .SetToolTip("Display Payment Schedule tile on merchants VLR dashboard");
  }

  void BuildOnboarding() {
    w_.SetPage("tab_dealer", 4);
    Label("l_prefix", "Merchant Prefix ", {12, 10, 110, 20});
    Text("t_prefix", {10, 125, 60, 24}, 4);
    Label("l_platcode", "Platform Code ", {12, 220, 100, 20});
    Text("t_platcode", {10, 325, 50, 24}, 3);
    w_.AddCheckBox("ck_enablereg", "Enable Rapid Onboarding", {42, 10, 300, 24})
        .SetToolTip("Allow Dealer to send merchant applications from Vellichor");
    w_.AddCheckBox("ck_frenchonapp", "Use bilingual application forms", {67, 10, 300, 24})
        .SetToolTip("Show French on merchant application forms");
    w_.AddCheckBox("ck_showoffer", "Display Offer/Model Code", {92, 10, 300, 24})
        .SetToolTip("Display the OfferID to the dealer in VLR for all offers and pricing models");
    w_.AddCheckBox("ck_transferdef", "Default Transfers to ON", {117, 10, 300, 24})
        .SetToolTip("Set the Allow Transfer flag to ON for new merchants onboarded by this dealer");
    Label("l_custpay", "CustomerPay Rate", {150, 10, 115, 20});
    Text("t_custpayper", {148, 125, 60, 24}, 0, "99.99").SetToolTip("Default CustPay fee in percent");
    Label("l_custpayper", "%", {150, 190, 20, 20});
    Text("t_custpaycpt", {148, 215, 70, 24}, 0, "999.99").SetToolTip("Default CustPay fee in cents");
    Label("l_custpaycpt", "cents/txn", {150, 290, 80, 20});
    Label("l_workflow", "Onboarding Workflow", {182, 10, 130, 20});
    w_.AddComboBox("co_workflow", {180, 145, 320, 26});
    Label("l_models", "Available Pricing Models", {215, 10, 200, 20});
    w_.AddButton("b_addmodel", "Add a Model", {210, 480, 110, 30});
    w_.AddListBox("list_models", {245, 10, 460, 160})
        .SetToolTip("List of pricing templates for this dealer");
    w_["list_models"].SetFont(kListFont);
    w_.AddButton("b_editmodel", "Edit", {245, 480, 110, 30});
    w_.AddButton("b_disablemodel", "Disable", {280, 480, 110, 30});
    w_.AddButton("b_defaultmodel", "Make Default", {315, 480, 110, 30});
  }

  // Adds the boxes prefix1 to prefix4 on one row, and unit labels named "l" plus the prefix
  // without its "t" for boxes 2 to 4. For example, "t_ca" gives t_ca1..t_ca4 and l_ca2..l_ca4.
  // `first` is never placed, and box 1's label is added by the caller.
  void Units(const std::string& prefix, int row, const char* first) {
    const char* captions[] = {first, "bps", "cpt", "$/M/m"};
    const int cols[] = {125, 225, 325, 425};
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i + 1);
      Text(prefix + n, {row, cols[i], 50, 24}, 10);
      if (i > 0) Label("l" + prefix.substr(1) + n, captions[i], {row + 2, cols[i] + 55, 45, 20});
    }
  }

  void BuildResidual() {
    w_.SetPage("tab_dealer", 5);
    Label("l_payoutplan", "Payout Plan", {12, 10, 100, 20});
    w_.AddComboBox("co_plan", {10, 110, 170, 26});
    w_.AddLabel("l_plandesc", "", {40, 110, 500, 20});
    w_.AddCheckBox("ck_inclcancel", "Include cancelled merchants", {70, 10, 260, 24})
        .SetToolTip("Residals paid even after merchant cancelled");
    // Class A split and admin fees (CA_Rev).
    Label("l_clasplit", "Class A - Split", {102, 10, 110, 20});
    Units("t_ca", 100, "");
    Label("l_ca1", "% paid to dealer", {102, 180, 110, 20});
    w_.AddCheckBox("ck_clafollow", "Same as Rev Share", {100, 300, 170, 24})
        .SetToolTip("Use the same % split as for Rev Share");
    Label("l_caadmin", "Admin Fees", {129, 10, 110, 20});
    // MoveBoxes looks up the controls by name, so it must follow the Units call that created them.
    MoveBoxes("t_ca", 127);
    // Rev share (RS_Rev) and its tiers.
    Label("l_rssplit", "Rev Share - Split", {162, 10, 110, 20});
    Units("t_rs", 160, "");
    Label("l_rs1", "% paid to dealer", {162, 180, 110, 20});
    w_.AddCheckBox("ck_tiered", "Tiered", {160, 300, 100, 24})
        .SetToolTip("Use tiered revenue share percentage for this dealer");
    Label("l_rsadmin", "Admin Fees", {189, 10, 110, 20});
    MoveBoxes("t_rs", 187);
    for (int t = 2; t <= 4; ++t) {
      const std::string n = std::to_string(t);
      // Tiers 2, 3 and 4 sit side by side at columns 10, 210 and 410.
      const int col = 10 + (t - 2) * 200;
      Label("l_tier" + n, "Tier " + n, {224, col, 45, 20});
      Text("t_tier" + n + "amt", {222, col + 45, 45, 24}, 4)
          .SetToolTip("Monthly sales  in $million per month required to activate this tier");
      Label("l_tier" + n + "amt", "$M/m", {224, col + 93, 38, 20});
      Text("t_tier" + n + "per", {222, col + 133, 32, 24}, 2)
          .SetToolTip("Percentage revenue share paid to dealer at this tier");
      Label("l_tier" + n + "per", "%", {224, col + 168, 15, 20});
    }
    // Flat-rate merchants of a buy-rate dealer (BR_Rev, BR_FPUplift).
    Label("l_brsplit", "Flat Rate - Split", {259, 10, 110, 20});
    Units("t_br", 257, "");
    Label("l_br1", "% paid to dealer (over buy rate)", {259, 180, 220, 20});
    Label("l_buyrate", "Buy Rate", {286, 10, 110, 20});
    MoveBoxes("t_br", 284);
    Label("l_forprofit", "For Profit", {313, 10, 110, 20});
    Text("t_fpuplift", {311, 125, 50, 24}, 10);
    Label("l_fpuplift", "bps added to buy rate", {313, 180, 180, 20});
    // The collection fee on dealer charges.
    Label("l_dlrchrg", "Dlr Chrg Fees ", {349, 10, 110, 20});
    Text("t_chrgperc", {347, 125, 60, 24}, 0, "999.99");
    Label("l_chrgperc", "%fee", {349, 190, 40, 20});
    Text("t_chrgitem", {347, 235, 60, 24}, 0, "999.99");
    Label("l_chrgitem", "$per", {349, 300, 40, 20});
    Text("t_chrgmin", {347, 345, 70, 24}, 0, "9999.99");
    Label("l_chrgmin", "$min/merch", {349, 420, 80, 20});
  }

  // Boxes 2 to 4 of a plan (the admin fees or buy rate) sit on the row below
  // the split; their unit labels move with them.
  void MoveBoxes(const std::string& prefix, int row) {
    // Box n+1 moves to column cols[n-1]. For example, t_ca2 goes to column 125 and t_ca4 to 325,
    // so the fees line up under the split box.
    const int cols[] = {125, 225, 325, 425};
    for (int i = 1; i < 4; ++i) {
      const std::string n = std::to_string(i + 1);
      w_[prefix + n].SetGeometry({row, cols[i - 1], 50, 24});
      w_["l" + prefix.substr(1) + n].SetGeometry({row + 2, cols[i - 1] + 55, 45, 20});
    }
  }

  void BuildLists() {
    w_.SetPage("tab_dealer", 6);
    Label("l_merchtotal", "", {12, 10, 590, 20});
    w_.AddListBox("list_merchants", {40, 10, 590, 360}).SetFont(kListFont);
    w_.SetPage("tab_dealer", 7);
    w_.AddListBox("list_charges", {10, 10, 590, 340})
        .SetToolTip("List of pending charges for this dealer - posted charges not shown");
    w_["list_charges"].SetFont(kListFont);
    w_.AddButton("b_addcharge", "Add Charge", {360, 10, 110, 30});
    w_.AddButton("b_editcharge", "Edit", {360, 130, 110, 30});
    w_.AddButton("b_delcharge", "Delete", {360, 250, 110, 30});
    w_.SetPage("tab_dealer", 8);
    w_.AddListBox("list_history", {10, 10, 590, 380})
        .SetToolTip("List of posted charges for this dealer");
    w_["list_history"].SetFont(kListFont);
  }

  void Bind() {
    using kit::Action;
    // Wraps handlers that do not need the event.
    auto on = [this](const std::string& c, Action a, std::function<void()> f) {
      w_.On(c, a, [f = std::move(f)](const kit::Event&) { f(); });
    };
    // Init fills the plan and workflow lists before SwitchTo(1), because Fill chooses positions in
    // both.
    w_.On("", Action::Init, [this](const kit::Event&) { Init(); });
    on("co_dealer", Action::Change, [this] { DealerPicked(); });
    on("b_newdealer", Action::Click, [this] { NewDealer(); });
    on("b_done", Action::Click, [this] {
      // Closes only when no dealer is shown or the shown one saved. On a wrong box, a conflict or
      // a failed save, the window stays open.
      if (!shown_ || SaveShown()) w_.Release();
    });
    on("co_plan", Action::Change, [this] { ShowPlan(); });
    on("ck_tiered", Action::Change, [this] { ShowPlan(); });
    on("ck_clafollow", Action::Change, [this] { ShowPlan(); });
    on("ck_enablereg", Action::Change, [this] { ShowOnboarding(); });
    on("co_workflow", Action::Change, [this] { WorkflowPicked(); });
    on("list_models", Action::Change, [this] { ShowModelButtons(); });
    on("list_models", Action::DblClick, [this] { EditModel(false); });
    on("b_addmodel", Action::Click, [this] { EditModel(true); });
    on("b_editmodel", Action::Click, [this] { EditModel(false); });
    on("b_disablemodel", Action::Click, [this] { DisableModel(); });
    on("b_defaultmodel", Action::Click, [this] { MakeDefault(); });
    on("list_charges", Action::Change, [this] { ShowChargeButtons(); });
    on("b_addcharge", Action::Click, [this] { EditCharge(true); });
    on("b_editcharge", Action::Click, [this] { EditCharge(false); });
    on("b_delcharge", Action::Click, [this] { DeleteCharge(); });
    on("list_notes", Action::DblClick, [this] { OpenNote(); });
    on("b_addnote", Action::Click, [this] { AddNote("NOTE"); });
    on("b_addtask", Action::Click, [this] { AddNote("TASK"); });
    on("b_reporting", Action::Click, [this] { Reporting(); });
  }

  void Init() {
    plans_ = DEALERBILLPLANS();
    std::vector<std::string> planNames;
    for (const auto& p : DealerCls::ResidPlans()) planNames.push_back(p.name);
    w_.Set("co_plan", "Items", Value(Texts(planNames)));
    workflows_ = DLRWORKFLOWS();
    w_.Set("co_workflow", "Items", Value(Texts(workflows_.entries)));
    // DEALEREDIT never opens the window with an empty list, so entry 1 exists.
    w_.Set("co_dealer", "Value", Value(1));
    SwitchTo(1);
  }

  // ---- Switching and saving ----------------------------------------------------------------

  int64_t ShownId() const { return shown_ && !shown_->IsNew ? shown_->id().ToInt64() : 0; }

  // Charges, models, notes and the portal need a stored dealer; otherwise
  // the operator is told (false).
  bool Stored(const std::string& title, const std::string& text) const {
    if (ShownId() != 0) return true;
    OPERATOR().Message(MsgKind::Exclamation, title, text);
    return false;
  }

  void DealerPicked() {
    const int pick = PositionOf(w_.Get("co_dealer", "Value"));
    // Picking the shown dealer again or nothing does nothing. If the switch fails, for example
    // because the shown dealer cannot be saved, the combo goes back to it.
    if (pick == shownIndex_ || pick < 1) return;
    if (!SwitchTo(pick)) w_.Set("co_dealer", "Value", Value(shownIndex_));
  }

  void NewDealer() {
    const auto name = OPERATOR().Input("New Dealer", "Enter the new dealer name", "");
    if (!name) return;
    // The name is trimmed and cut to 60 characters, the length the combo shows. A blank name adds
    // nothing.
    const std::string trimmed = UTF8LEFT(ALLTRIM(*name), 60);
    if (trimmed.empty()) return;
    list_.push_back({0, trimmed});
    std::vector<std::string> names;
    for (const auto& e : list_) names.push_back(e.name);
    w_.Set("co_dealer", "Items", Value(Texts(names)));
    w_.Set("co_dealer", "Value", Value(static_cast<int>(list_.size())));
    // The new entry (id 0) is shown at once. If the shown dealer cannot be saved first, the entry
    // and its combo item are taken back out.
    if (!SwitchTo(static_cast<int>(list_.size()))) {
      list_.pop_back();
      names.pop_back();
      w_.Set("co_dealer", "Items", Value(Texts(names)));
      w_.Set("co_dealer", "Value", Value(shownIndex_));
    }
  }

  bool SwitchTo(int index) {
    // Saves the shown dealer before anything else. A failed load afterwards still leaves that
    // dealer shown, since `d` replaces shown_ only on success.
    if (shown_ && !SaveShown()) return false;
    const Entry& e = list_[static_cast<size_t>(index - 1)];
    auto d = std::make_unique<DealerCls>();
    if (e.id == 0) {
      d->New();
      d->SetName(e.name);
    } else if (!d->New(Value(Decimal(e.id))) || d->Error) {
      OPERATOR().Message(MsgKind::Stop, kTitle, "Cannot load the dealer " + e.name);
      return false;
    }
    // Copies the record as loaded before Fill, and clears the conflict flag, which belongs to the
    // previous dealer.
    shownAs_ = *d;
    conflictShown_ = false;
    shown_ = std::move(d);
    shownIndex_ = index;
    Fill();
    return true;
  }

  // Reads the controls back and saves what the operator changed; false (and
  // the dealer stays shown) when a box is wrong, the save failed, or another
  // workstation changed a field the operator changed too (reported once:
  // leaving again stores the operator's values).
  bool SaveShown() {
    DealerCls& d = *shown_;
    std::string problem;
    // A box that is not a number stops the save before anything is compared or written.
    if (!ReadBack(d, &problem)) {
      OPERATOR().Message(MsgKind::Exclamation, kTitle, problem);
      return false;
    }
    std::string error;
    std::vector<std::string> clashes;
    // Compares the controls' values (d) with what was shown (baseline_) and with the stored row as
    // loaded (shownAs_).
    const DlrSave saved = DLRSAVECHANGES(d, baseline_, shownAs_, conflictShown_, &clashes, &error);
    if (saved == DlrSave::Conflict) {
      std::string fields;
      // The clashing field names are joined with ", " for the message.
      for (const auto& f : clashes) fields += (fields.empty() ? "" : ", ") + f;
      OPERATOR().Message(MsgKind::Exclamation, kTitle,
                         "The dealer " + d.Name() + " was changed on another workstation since it was shown (" +
                             fields + ").\r\nNothing was saved; save again to store your values.");
      conflictShown_ = true;
      return false;
    }
    if (saved == DlrSave::Failed) {
      OPERATOR().Message(MsgKind::Stop, kTitle, "Cannot save the dealer " + d.Name() + "\r\n" + error);
      return false;
    }
    // Any other result returns true without resetting the baselines.
    if (saved == DlrSave::Saved) {
      // A new dealer receives its id here, so a later switch back loads it instead of making it
      // again. The saved record becomes both the stored state and the shown state for the next
      // save.
      list_[static_cast<size_t>(shownIndex_ - 1)].id = d.id().ToInt64();
      shownAs_ = d;
      baseline_ = d;
      conflictShown_ = false;
    }
    return true;
  }

  std::string Box(const std::string& control) const { return TextOf(w_.Get(control, "Value")); }
  bool Checked(const std::string& control) const { return w_.Get(control, "Value").Logical(); }
  Decimal Number(const std::string& control) const { return NumberOf(w_.Get(control, "Value")); }

  // Writes every control's value into d. Returns false on the first plan or tier box that is not a
  // number, and names that box. The contact, address, province, telephone and plan type fields are
  // set before the checks, so a failure leaves them changed in d.
  bool ReadBack(DealerCls& d, std::string* problem) {
    d.SetServiceContact(Box("t_servicecontact"));
    for (int i = 1; i <= 4; ++i) d.Set("Adrs" + std::to_string(i), Value(Box("t_adrs" + std::to_string(i))));
    d.SetHSTProv(Decimal(PositionOf(w_.Get("co_hstprov", "Value"))));
    d.SetTel(Box("t_tel"));
    d.SetFax(Box("t_fax"));
    d.SetEmail(Box("t_email"));
    // No plan chosen (position 0) is stored as plan 1, NONE.
    const int plan = std::max(1, PositionOf(w_.Get("co_plan", "Value")));
    d.SetResidType(DealerCls::ResidPlans()[static_cast<size_t>(plan - 1)].code);
    d.SetInclCancel(Checked("ck_inclcancel"));
    std::string texts[3];
    for (int p = 0; p < 3; ++p) {
      std::array<std::string, 4> boxes;
      for (int i = 0; i < 4; ++i) boxes[static_cast<size_t>(i)] = Box(kPlans[p].prefix + std::to_string(i + 1));
      int bad = 0;
      // DLRPLANTEXT joins the four boxes into a plan string. On failure, `bad` is the position,
      // from 1, of the offending box. For example, "abc" in t_rs3 gives the message Rev Share:
      // "abc" is not a number.
      auto text = DLRPLANTEXT(boxes, &bad);
      if (!text) {
        *problem = kPlans[p].caption + std::string(": \"") + ALLTRIM(boxes[static_cast<size_t>(bad - 1)]) +
                   "\" is not a number";
        return false;
      }
      texts[p] = *text;
    }
    Decimal numbers[std::size(kTierBoxes)];
    for (size_t i = 0; i < std::size(kTierBoxes); ++i) {
      const std::string text = ALLTRIM(Box(kTierBoxes[i].control));
      // An empty tier box counts as 0 rather than as an error.
      auto n = text.empty() ? std::optional<Decimal>(Decimal()) : Decimal::Parse(text);
      if (!n) {
        *problem = kTierBoxes[i].caption + std::string(": \"") + text + "\" is not a number";
        return false;
      }
      numbers[i] = *n;
    }
    // The plan strings and tier numbers are set only after all ten boxes have parsed, so none of
    // them is half written.
    d.SetCA_Rev(texts[0]);
    d.SetRS_Rev(texts[1]);
    d.SetBR_Rev(texts[2]);
    d.SetClA_Follow(Checked("ck_clafollow"));
    d.SetTiered(Checked("ck_tiered"));
    d.SetTier2Amt(numbers[0]);
    d.SetTier2Per(numbers[1]);
    d.SetTier3Amt(numbers[2]);
    d.SetTier3Per(numbers[3]);
    d.SetTier4Amt(numbers[4]);
    d.SetTier4Per(numbers[5]);
    d.SetBR_FPUplift(numbers[6]);
    // The fee and CustPay boxes are read with NumberOf and are not checked here.
    d.SetChrgPerc(Number("t_chrgperc"));
    d.SetChrgItem(Number("t_chrgitem"));
    d.SetChrgMin(Number("t_chrgmin"));
    // 4 and 3 match the maxLength of the prefix and platform-code boxes.
    d.SetPrefix(DLRCODEFROMBOX(Box("t_prefix"), 4));
    d.SetPlatCode(DLRCODEFROMBOX(Box("t_platcode"), 3));
    d.SetEnableRegistration(Checked("ck_enablereg"));
    d.SetFrenchOnApp(Checked("ck_frenchonapp"));
    d.SetShowOfferCode(Checked("ck_showoffer"));
    d.SetTransferDefault(Checked("ck_transferdef"));
    d.SetCustPayPer(Number("t_custpayper"));
    d.SetCustPayCpt(Number("t_custpaycpt"));
    d.SetOnboardWF(SelectedWorkflow());
    d.SetCustPayOptIn(Checked("ck_custpayoptin"));
    d.SetDispPaySched(Checked("ck_disppaysched"));
    return true;
  }

  // ---- Filling the pages -----------------------------------------------------------------------

  void Fill() {
    // Sets every control from the shown record. Its order matters: the workflow combo must be set
    // before SelectedWorkflow, and the plan combo and the two plan checkboxes before ShowPlan,
    // since both read the controls.
    const DealerCls& d = *shown_;
    w_.Set("l_dealername", "Caption", Value(d.Name()));
    w_.Set("t_servicecontact", "Value", Value(d.ServiceContact()));
    for (int i = 1; i <= 4; ++i)
      w_.Set("t_adrs" + std::to_string(i), "Value", d.Get("Adrs" + std::to_string(i)));
    const int64_t prov = d.HSTProv().ToInt64();
    w_.Set("co_hstprov", "Value",
           Value(prov >= 1 && prov <= static_cast<int64_t>(DLRPROVINCES().size()) ? static_cast<int>(prov) : 0));
    w_.Set("t_tel", "Value", Value(d.Tel()));
    w_.Set("t_fax", "Value", Value(d.Fax()));
    w_.Set("t_email", "Value", Value(d.Email()));
    ListNotes();
    w_.Set("ck_custpayoptin", "Value", Value(d.CustPayOptIn()));
    w_.Set("ck_disppaysched", "Value", Value(d.DispPaySched()));
    w_.Set("t_prefix", "Value", Value(d.Prefix()));
    w_.Set("t_platcode", "Value", Value(d.PlatCode()));
    w_.Set("ck_enablereg", "Value", Value(d.EnableRegistration()));
    w_.Set("ck_frenchonapp", "Value", Value(d.FrenchOnApp()));
    w_.Set("ck_showoffer", "Value", Value(d.ShowOfferCode()));
    w_.Set("ck_transferdef", "Value", Value(d.TransferDefault()));
    w_.Set("t_custpayper", "Value", Value(d.CustPayPer()));
    w_.Set("t_custpaycpt", "Value", Value(d.CustPayCpt()));
    // The stored code is matched against the first four characters of each workflow entry. An
    // empty code or no match leaves position 1.
    int wf = 1;
    for (size_t i = 0; i < workflows_.entries.size(); ++i)
      if (!d.OnboardWF().empty() && UTF8LEFT(workflows_.entries[i], 4) == d.OnboardWF())
        wf = static_cast<int>(i) + 1;
    w_.Set("co_workflow", "Value", Value(wf));
    workflowShown_ = SelectedWorkflow();
    ListModels();
    ShowOnboarding();
    w_.Set("co_plan", "Value", Value(d.ResidTypeIndex()));
    const std::string plans[3] = {d.CA_Rev(), d.RS_Rev(), d.BR_Rev()};
    for (int p = 0; p < 3; ++p) {
      // DLRPLANBOXES splits a stored plan string into the four box texts. ReadBack joins them back
      // with DLRPLANTEXT.
      const auto boxes = DLRPLANBOXES(plans[p]);
      for (int i = 0; i < 4; ++i)
        w_.Set(kPlans[p].prefix + std::to_string(i + 1), "Value", Value(boxes[static_cast<size_t>(i)]));
    }
    w_.Set("ck_clafollow", "Value", Value(d.ClA_Follow()));
    w_.Set("ck_tiered", "Value", Value(d.Tiered()));
    const Decimal tiers[] = {d.Tier2Amt(), d.Tier2Per(), d.Tier3Amt(), d.Tier3Per(),
                             d.Tier4Amt(), d.Tier4Per(), d.BR_FPUplift()};
    for (size_t i = 0; i < std::size(kTierBoxes); ++i)
      w_.Set(kTierBoxes[i].control, "Value", Value(STRT(tiers[i])));
    w_.Set("t_chrgperc", "Value", Value(d.ChrgPerc()));
    w_.Set("t_chrgitem", "Value", Value(d.ChrgItem()));
    w_.Set("t_chrgmin", "Value", Value(d.ChrgMin()));
    w_.Set("ck_inclcancel", "Value", Value(d.InclCancel()));
    ShowPlan();
    // The merchant count label and list are rebuilt for each dealer; a new dealer is asked for
    // with id 0.
    const DealerMerchantList merchants = DLRMERCHANTS(ShownId());
    w_.Set("l_merchtotal", "Caption", Value(merchants.label));
    w_.Set("list_merchants", "Items", Value(Texts(merchants.lines)));
    ListCharges();
    // The baseline is read back from the controls just filled, not copied from the record. Any
    // change the controls make to a value when showing it then does not count as an operator edit.
    baseline_ = d;
    std::string ignored;
    ReadBack(baseline_, &ignored);
  }

  void ShowPlan() {
    // Position 0 is shown as plan 1, as in ReadBack. DLRRESIDUALVIEW decides which groups of the
    // Residual page are visible from the plan and the Tiered and Same-as-Rev-Share checkboxes.
    // This runs again whenever one of those three controls changes.
    const int plan = std::max(1, PositionOf(w_.Get("co_plan", "Value")));
    const auto& info = DealerCls::ResidPlans()[static_cast<size_t>(plan - 1)];
    w_.Set("l_planname", "Caption", Value(std::string(info.name)));
    w_.Set("l_plandesc", "Caption", Value(std::string(info.description)));
    const DealerResidualView v = DLRRESIDUALVIEW(plan, Checked("ck_tiered"), Checked("ck_clafollow"));
    auto show = [this](std::initializer_list<std::string> names, bool on) {
      for (const auto& n : names) w_[n].SetVisible(on);
    };
    show({"ck_inclcancel"}, v.inclCancel);
    show({"l_clasplit", "l_caadmin", "t_ca2", "t_ca3", "t_ca4", "l_ca2", "l_ca3", "l_ca4"}, v.classA);
    show({"t_ca1", "l_ca1"}, v.classASplit);
    show({"ck_clafollow"}, v.follow);
    show({"l_rssplit", "t_rs1", "l_rs1", "ck_tiered", "l_rsadmin", "t_rs2", "t_rs3", "t_rs4", "l_rs2",
          "l_rs3", "l_rs4"},
         v.revShare);
    for (int t = 2; t <= 4; ++t) {
      const std::string n = std::to_string(t);
      show({"l_tier" + n, "t_tier" + n + "amt", "l_tier" + n + "amt", "t_tier" + n + "per",
            "l_tier" + n + "per"},
           v.tiers);
    }
    show({"l_brsplit", "t_br1", "l_br1", "l_buyrate", "t_br2", "t_br3", "t_br4", "l_br2", "l_br3", "l_br4",
          "l_forprofit", "t_fpuplift", "l_fpuplift"},
         v.flatRate);
    show({"l_dlrchrg", "t_chrgperc", "l_chrgperc", "t_chrgitem", "l_chrgitem", "t_chrgmin", "l_chrgmin"},
         v.chargeFees);
  }

  void ShowOnboarding() {
    // The portal options and model list are shown only while rapid onboarding is on. Their values
    // are still read and saved when hidden.
    const bool on = Checked("ck_enablereg");
    for (const char* n : {"ck_frenchonapp", "ck_showoffer", "l_custpay", "t_custpayper", "l_custpayper",
                          "t_custpaycpt", "l_custpaycpt", "l_workflow", "co_workflow", "l_models",
                          "b_addmodel", "list_models", "ck_transferdef"})
      w_[n].SetVisible(on);
    ShowModelButtons();
  }

  // ---- Onboarding: workflow and pricing models --------------------------------------------

  std::string SelectedWorkflow() const {
    // A position outside the list gives "". Otherwise the code is taken from the chosen entry by
    // DLRWORKFLOWCODE.
    const int pos = PositionOf(w_.Get("co_workflow", "Value"));
    if (pos < 1 || pos > static_cast<int>(workflows_.codes.size())) return "";
    return DLRWORKFLOWCODE(workflows_.entries[static_cast<size_t>(pos - 1)]);
  }

  void WorkflowPicked() {
    const std::string code = SelectedWorkflow();
    if (code == workflowShown_) return;
    workflowShown_ = code;
    // For a stored dealer, the workflow is written to its pricing models at once, without waiting
    // for the dealer to be saved. The workflow itself is saved with the dealer.
    if (ShownId() == 0) return;  // a new dealer has no models yet
    std::string error;
    if (!DLRMODELSSETWORKFLOW(ShownId(), code, &error))
      OPERATOR().Message(MsgKind::Stop, kModelTitle, "Cannot update the pricing models\r\n" + error);
    ListModels();
  }

  void ListModels() {
    models_ = DLRMODELS(ShownId());
    std::vector<std::string> lines;
    // The default model's id, which DLRMODELLINE uses to mark the default line.
    const int64_t def = shown_->DefPModel().ToInt64();
    for (const auto& m : models_) lines.push_back(DLRMODELLINE(m, def));
    w_.Set("list_models", "Items", Value(Texts(lines)));
    ShowModelButtons();
  }

  // The line chosen in a list, nullptr when none.
  template <typename T>
  const T* Selected(const std::string& list, const std::vector<T>& items) const {
    // The list's Items are built from the same vector in the same order, so position n, counted
    // from 1, is items[n-1]. Positions outside the vector give nullptr.
    const int pos = PositionOf(w_.Get(list, "Value"));
    return pos >= 1 && pos <= static_cast<int>(items.size()) ? &items[static_cast<size_t>(pos - 1)] : nullptr;
  }

  const DealerPricingModel* SelectedModel() const { return Selected("list_models", models_); }

  void ShowModelButtons() {
    const bool on = Checked("ck_enablereg");
    // The buttons' visibility also depends on the onboarding checkbox, so all three are hidden
    // while it is off, whatever DLRMODELBUTTONS allows.
    const DealerModelButtons b = DLRMODELBUTTONS(SelectedModel(), shown_ ? shown_->DefPModel().ToInt64() : 0);
    w_["b_editmodel"].SetVisible(on && b.edit);
    w_["b_disablemodel"].SetVisible(on && b.disable);
    w_["b_disablemodel"].SetEnabled(b.disableEnabled);
    w_.Set("b_disablemodel", "Caption", Value(b.disableCaption));
    w_["b_defaultmodel"].SetVisible(on && b.makeDefault);
  }

  void EditModel(bool adding) {
    if (!Stored(kModelTitle, "Please save the new dealer record\r\nbefore adding pricing models")) return;
    const DealerPricingModel* selected = SelectedModel();
    if (!adding && !selected) return;
    // The form edits a copy. The stored model changes only through DLRMODELSAVE.
    DealerPricingModel m = adding ? DealerPricingModel{} : *selected;
    m.dealerId = ShownId();
    Array planNames;
    int planPos = 1;
    for (size_t i = 0; i < plans_.size(); ++i) {
      planNames.push_back(Value(plans_[i].name));
      // An edited model whose billing plan is no longer listed opens with plan 1 chosen. Its code
      // is kept unless the operator picks another plan.
      if (!adding && plans_[i].code == m.billingPlan) planPos = static_cast<int>(i) + 1;
    }
    // A new model takes the workflow now chosen, a zero bank deposit and the first billing plan.
    if (adding) {
      m.workflow = SelectedWorkflow();
      m.bankDeposit = Decimal();
      m.billingPlan = plans_.empty() ? std::string() : plans_[0].code;
    }
    // The three lists give each field's caption, its starting value and its input form (a length,
    // a picture or a list of choices), in the same order that `read` expects.
    InputWindowBuild build = INPUTWINDOWREQUEST(
        std::string(adding ? "Add" : "Edit") + " Pricing Model",
        {Value("Name"), Value("Billing Plan"), Value("Min Base Rate %"), Value("Base Rate %"),
         Value("Cents / txn"), Value("Cents / Ref"), Value("Monthly Fee"), Value("MCC Code"),
         Value("Non-Profit"), Value("Title"), Value("Descrip"), Value("Bank Deposit"),
         Value("Only on Activity")},
        {Value(m.name), Value(planPos), Value(m.minPerTxnPercent), Value(m.perTxnPercent),
         Value(m.perTxnAmount), Value(m.perRefund), Value(m.monthlyFee), Value(m.mcc),
         Value(m.nonProOnly), Value(m.title), Value(m.descrip), Value(m.bankDeposit),
         Value(m.billOnActivity)},
        {Value(20), Value(planNames), Value("99.99"), Value("99.99"), Value("999"), Value("999"),
         Value("999.99"), Value(4), Value(), Value(30), Value(200), Value("999.99"), Value()});
    auto read = [&](const Array& v) {
      m.name = ALLTRIM(TextOf(v[0]));
      const int pos = PositionOf(v[1]);
      // A position outside the plan list keeps m.billingPlan as it was.
      if (pos >= 1 && pos <= static_cast<int>(plans_.size())) m.billingPlan = plans_[static_cast<size_t>(pos - 1)].code;
      m.minPerTxnPercent = NumberOf(v[2]);
      m.perTxnPercent = NumberOf(v[3]);
      m.perTxnAmount = NumberOf(v[4]);
      m.perRefund = NumberOf(v[5]);
      m.monthlyFee = NumberOf(v[6]);
      m.mcc = ALLTRIM(TextOf(v[7]));
      m.nonProOnly = v[8].Logical();
      m.title = TextOf(v[9]);
      m.descrip = TextOf(v[10]);
      m.bankDeposit = NumberOf(v[11]);
      m.billOnActivity = v[12].Logical();
    };
    auto answer = AskForm(build.request, [&](const Array& v) {
      read(v);
      std::string problem = DLRMODELCHECK(m);
      if (!problem.empty()) return problem;
      struct Pic {
        const Decimal& n;
        int whole, decimals;
        const char* label;
      };
      // Checks the numbers against the form's pictures after DLRMODELCHECK. For example, a Base
      // Rate of 123.5 fails with whole 2, and Cents / txn 12.5 fails with decimals 0.
      for (const Pic& p : {Pic{m.minPerTxnPercent, 2, 2, "Min Base Rate %"},
                           Pic{m.perTxnPercent, 2, 2, "Base Rate %"}, Pic{m.perTxnAmount, 3, 0, "Cents / txn"},
                           Pic{m.perRefund, 3, 0, "Cents / Ref"}, Pic{m.monthlyFee, 3, 2, "Monthly Fee"},
                           Pic{m.bankDeposit, 3, 2, "Bank Deposit"}})
        if (!FitsPicture(p.n, p.whole, p.decimals))
          return std::string("Please enter a value that fits ") + p.label;
      return std::string();
    });
    if (!answer) return;
    std::string error;
    bool missing = false;
    // `missing` tells a record that has disappeared apart from other failures. The list is
    // reloaded either way.
    if (!DLRMODELSAVE(m, &error, &missing))
      OPERATOR().Message(MsgKind::Stop, build.request.title,
                         std::string(missing  ? "Cannot locate previous record"
                                     : adding ? "Cannot append new record"
                                              : "Cannot update edited record") +
                             "\r\n" + error);
    ListModels();
  }

  void DisableModel() {
    const DealerPricingModel* m = SelectedModel();
    // The default model cannot be disabled or enabled.
    if (!m || m->id == shown_->DefPModel().ToInt64()) return;
    const bool disable = !m->disabled;
    // The question defaults to No. The change is written at once, not with the dealer.
    if (!OPERATOR().YesNo(kModelTitle, std::string(disable ? "Disable" : "Enable") + " this template ?",
                          false))
      return;
    std::string error;
    if (!DLRMODELSETDISABLED(m->id, disable, &error))
      OPERATOR().Message(MsgKind::Stop, kModelTitle, "Cannot update edited record\r\n" + error);
    ListModels();
  }

  void MakeDefault() {
    const DealerPricingModel* m = SelectedModel();
    if (!m) return;
    const int pos = PositionOf(w_.Get("list_models", "Value"));
    shown_->SetDefPModel(Decimal(m->id));  // stored with the dealer
    // Relisting moves the default mark. It replaces the Items, so the same position is chosen
    // again before the buttons are redrawn.
    ListModels();
    w_.Set("list_models", "Value", Value(pos));
    ShowModelButtons();
  }

  // ---- Charges ------------------------------------------------------------------------------

  void ListCharges() {
    // DLRSPLITCHARGES sorts the dealer's charges into pending (editable) and posted (history). A
    // new dealer is asked for with id 0.
    DLRSPLITCHARGES(DLRCHARGES(ShownId()), pending_, history_);
    std::vector<std::string> lines, past;
    for (const auto& c : pending_) lines.push_back(DLRCHARGELINE(c));
    for (const auto& c : history_) past.push_back(DLRHISTORYLINE(c));
    w_.Set("list_charges", "Items", Value(Texts(lines)));
    w_.Set("list_history", "Items", Value(Texts(past)));
    ShowChargeButtons();
  }

  const DealerChargeRow* SelectedCharge() const { return Selected("list_charges", pending_); }

  void ShowChargeButtons() {
    const bool on = SelectedCharge() != nullptr;
    w_["b_editcharge"].SetEnabled(on);
    w_["b_delcharge"].SetEnabled(on);
  }

  void EditCharge(bool adding) {
    if (!Stored(kChargeTitle, "Please save the new dealer record\r\nbefore adding charges")) return;
    const DealerChargeRow* selected = SelectedCharge();
    if (!adding && !selected) return;
    const DealerChargeRow row = adding ? DealerChargeRow{} : *selected;
    // merchIds runs parallel to the choice list, and position 1, "No Merchant", maps to "".
    std::vector<std::string> merchIds = {""};
    Array merchants = {Value("No Merchant")};
    for (const auto& [id, name] : DLRCHARGEMERCHANTS(ShownId())) {
      merchIds.push_back(id);
      merchants.emplace_back(id + " - " + name);
    }
    int merchPos = 1;
    // Starts at 1 so that an empty merchId never matches the "No Merchant" slot; an empty merchId
    // stays at position 1.
    for (size_t i = 1; i < merchIds.size(); ++i)
      if (merchIds[i] == row.merchId) merchPos = static_cast<int>(i) + 1;
    if (merchPos == 1 && !row.merchId.empty()) {
      // A merchant that is no longer active stays on its charge.
      merchIds.push_back(row.merchId);
      merchants.emplace_back(row.merchId);
      merchPos = static_cast<int>(merchIds.size());
    }
    const std::string title = std::string(adding ? "Add" : "Edit") + " Dealer Charge";
    InputWindowBuild build = INPUTWINDOWREQUEST(
        title, {Value("Descrip"), Value("Amount"), Value("Credit"), Value("Type"), Value("Merchant")},
        {Value(ALLTRIM(row.descrip)), Value(row.amount), Value(row.credit),
         Value(row.date == "RECUR" ? 2 : 1), Value(merchPos)},
        {Value(DLRCHARGEDESCRIPCHARS), Value("99999.99"), Value(),
         Value(Array{Value("One-Time"), Value("Recurring")}), Value(merchants)});
    DealerChargeInput in;
    auto answer = AskForm(build.request, [&](const Array& v) {
      in.descrip = ALLTRIM(TextOf(v[0]));
      in.amount = NumberOf(v[1]);
      in.credit = v[2].Logical();
      in.recurring = PositionOf(v[3]) == 2;
      const int pos = PositionOf(v[4]);
      // A position outside the list stores no merchant.
      in.merchId = pos >= 1 && pos <= static_cast<int>(merchIds.size()) ? merchIds[static_cast<size_t>(pos - 1)] : "";
      // DLRCHARGECHECK returns the problem text, and AskForm shows it and asks again.
      return DLRCHARGECHECK(in);
    });
    if (!answer) return;
    std::string error;
    if (adding) {
      if (!DLRCHARGEINSERT(ShownId(), in, &error))
        OPERATOR().Message(MsgKind::Stop, title, "Cannot append new record\r\n" + error);
    } else {
      // An update can find the charge gone or already billed, and ChargeOutcome reports each case.
      ChargeOutcome(title, DLRCHARGEUPDATE(row.id, in, &error), "Cannot update edited record", error);
    }
    ListCharges();
  }

  void ChargeOutcome(const std::string& title, DlrChargeWrite r, const std::string& failed,
                     const std::string& error) {
    // Success shows nothing. Billed gets its own warning, with no error text appended.
    if (r == DlrChargeWrite::Missing)
      OPERATOR().Message(MsgKind::Stop, title, "Cannot locate previous record\r\n" + error);
    else if (r == DlrChargeWrite::Billed)
      OPERATOR().Message(MsgKind::Exclamation, title,
                         "This charge has been billed on a statement meanwhile and can no longer be "
                         "changed");
    else if (r == DlrChargeWrite::Failed)
      OPERATOR().Message(MsgKind::Stop, title, failed + "\r\n" + error);
  }

  void DeleteCharge() {
    const DealerChargeRow* c = SelectedCharge();
    if (!c) return;
    // The question defaults to No.
    if (!OPERATOR().YesNo(kChargeTitle, DLRCHARGEDELETEQUESTION(*c), false)) return;
    std::string error;
    ChargeOutcome(kChargeTitle, DLRCHARGEDELETE(c->id, &error), "Cannot delete the charge", error);
    ListCharges();
  }

  // ---- Notes and the portal ---------------------------------------------------------------

  void ListNotes() {
    // Notes are stored under the dealer's "DLR" merchant form. A new dealer shows none.
    notes_ = ShownId() ? DLRNOTES(shown_->AsMerch()) : std::vector<DealerNoteLine>{};
    std::vector<std::string> lines;
    for (const auto& n : notes_) lines.push_back(n.line);
    w_.Set("list_notes", "Items", Value(Texts(lines)));
  }

  void OpenNote() {
    const DealerNoteLine* note = Selected("list_notes", notes_);
    if (!note) return;
    // The list is reloaded after the task manager returns, so changes made there show at once.
    TASKMANAGER(note->id);
    ListNotes();
  }

  void AddNote(const std::string& type) {
    if (!Stored("Add Note", "Dealer must be saved first")) return;
    // `type` is "NOTE" or "TASK", and the dealer id is passed as the last argument.
    TASKMANAGER(Decimal(), "", type, "", "", static_cast<int>(ShownId()));
    ListNotes();
  }

  void Reporting() {
    if (!Stored("Reporting", "Dealer must be saved first")) return;
    WEBREPORTING("", static_cast<int>(ShownId()));
  }
};

}  // namespace

void DEALEREDIT() {
  std::vector<Entry> list;
  // Each DEALERLIST row is an array whose element 0 is the id and element 1 the name.
  for (const Value& d : DEALERLIST())
    list.push_back({d.Arr()[0].Number().ToInt64(), d.Arr()[1].Text()});
  // With no dealers stored, the first one must be named before the window opens. A cancel or a
  // blank name opens nothing.
  if (list.empty()) {
    const auto name = OPERATOR().Input("New Dealer", "Enter the new dealer name", "");
    const std::string trimmed = name ? UTF8LEFT(ALLTRIM(*name), 60) : std::string();
    if (trimmed.empty()) return;
    list.push_back({0, trimmed});
  }
  DealerWindow win(std::move(list));
  win.Run();
}

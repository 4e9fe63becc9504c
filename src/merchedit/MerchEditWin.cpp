// The frame of the "Merchant Maintenance" window: the left column with the
// list, its search, status filter, sort and filter menu, the tab control,
// and leaving and showing merchants.
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "billing/BillPlan.h"
#include "dealers/AcqPro.h"
#include "dealers/DealerFunc.h"
#include "merchants/MerchAdd.h"
#include "merchants/MerchFunc.h"
#include "merchants/Province.h"
#include "merchedit/MerchEdit.h"
#include "merchedit/MerchEditPrivate.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/WindowHooks.h"
#include "workflow/TaskMgr.h"

namespace {

std::unique_ptr<MEContext>& Slot() {
  static std::unique_ptr<MEContext> c;
  return c;
}

bool gOpen = false;

// Menu captions take "&" as the mnemonic mark.
std::string MenuText(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '&') out += '&';
    out += ch;
  }
  return out;
}

Array Texts(const std::vector<std::string>& v) {
  Array a;
  a.reserve(v.size());
  for (const auto& s : v) a.push_back(Value(s));
  return a;
}

void LoadClasses(MEContext& c) {
  std::vector<std::string> classes;
  for (const Value& v : SQLGETLIST(
           "SELECT DISTINCT TRIM(Class) FROM merchant WHERE Status='A' AND TRIM(Class)<>'' "
           "ORDER BY 1"))
    classes.push_back(v.Text());
  c.session.lists.classes = classes;
  const std::string typed = c.W().Get("CO_Class", "DisplayValue").Text();
  c.W().Set("CO_Class", "Items", Texts(classes));
  c.W().Set("CO_Class", "DisplayValue", Value(typed));
}

// The lists every page's combos take, read once per opening.
void LoadFixedLists(MEContext& c) {
  kit::Window& w = c.W();
  MerchEdLists& l = c.session.lists;
  l = {};
  c.dealerNames.clear();
  for (const Value& d : DEALERLIST()) {
    l.dealerIds.push_back(d.Arr()[0].Number().ToInt64());
    c.dealerNames.push_back(d.Arr()[1].Text());
  }
  w.Set("co_dealer", "Items", Texts(c.dealerNames));
  LoadClasses(c);
  c.acquirerNames.clear();
  for (const auto& a : ACQLIST()) {
    l.acquirerIds.push_back(a.id);
    c.acquirerNames.push_back(a.name);
  }
  w.Set("co_visaaqu", "Items", Texts(c.acquirerNames));
  w.Set("co_mcrdaqu", "Items", Texts(c.acquirerNames));
  std::vector<AcqProEntry> pros;
  for (const auto& p : PROLIST())
    if (p.id > 0) pros.push_back(p);
  std::sort(pros.begin(), pros.end(),
            [](const AcqProEntry& a, const AcqProEntry& b) { return a.name < b.name; });
  c.processorIds.clear();
  std::vector<std::string> proNames;
  for (const auto& p : pros) {
    c.processorIds.push_back(p.id);
    proNames.push_back(p.name);
  }
  w.Set("combo_TID1", "Items", Texts(proNames));
  c.planNames.clear();
  for (const auto& p : LOADBPLIST()) {
    l.planCodes.push_back(p.code);
    c.planNames.push_back(p.name);
  }
  w.Set("co_BillPlan", "Items", Texts(c.planNames));
}

MEListFilter Only(int acquirer, int64_t dealer, int province, const std::string& plan) {
  MEListFilter f;
  f.acquirer = acquirer;
  f.dealer = dealer;
  f.province = province;
  f.plan = plan;
  return f;
}

void SetFilter(MEContext& c, const MEListFilter& f) {
  c.filter = f;
  MERCHEDSHOWALL(c);
}

// The list's filter menu and the status counts (MERCHEDSHOWALL "SETUP").
void BuildFilterMenu(MEContext& c) {
  kit::Menu menu = c.W()["l_merchants"].ContextMenu();
  kit::Menu acq = menu.Popup("Acquirer filters");
  for (int id : MEMENUACQUIRERS())
    acq.Item(MenuText(ACQNAME(id) + " merchants"), [&c, id] { SetFilter(c, Only(id, -1, -1, "")); });
  kit::Menu dlr = menu.Popup("Dealer filters");
  for (int64_t id : MEMENUDEALERS())
    dlr.Item(MenuText(DEALERNAME(id)), [&c, id] { SetFilter(c, Only(-1, id, -1, "")); });
  kit::Menu prov = menu.Popup("Province filters");
  prov.Item("<no province set>", [&c] { SetFilter(c, Only(-1, -1, 0, "")); });
  for (const auto& p : PROVINCELIST())
    prov.Item(MenuText(p.name), [&c, code = p.code] { SetFilter(c, Only(-1, -1, code, "")); });
  kit::Menu plan = menu.Popup("Billing Plan");
  for (const auto& p : LOADBPLIST())
    plan.Item(MenuText(p.name), [&c, code = p.code] { SetFilter(c, Only(-1, -1, -1, code)); });
  menu.Separator();
  menu.Item("Remove filters", [&c] { SetFilter(c, {}); });
}

void FillCounts(MEContext& c) {
  const auto counts = MESTATUSCOUNTS();
  Array items;
  for (int e = 1; e <= MESTATUSENTRIES; ++e) items.push_back(Value(MESTATUSCAPTION(e, counts[e - 1])));
  c.W().Set("cb_showall", "Items", items);
}

// Shows a merchant the operator picked from a search or a call named: the
// one shown is left first (its save must pass), then the list, its search
// text cleared, points at the named one. Naming the merchant already shown
// clears the search and lists it again, without a save.
void PointAt(MEContext& c, const std::string& id) {
  if (id.empty()) return;
  if (id != c.sel.Shown() && c.shown && !c.Save()) return;
  c.sel.pointing = true;
  MERCHEDSHOWALL(c, id);
  c.sel.pointing = false;
}

void PickFrom(MEContext& c, const std::vector<std::pair<std::string, std::string>>& rows,
              const std::string& title) {
  std::vector<std::string> lines;
  for (const auto& r : rows) lines.push_back(r.first);
  const int pick = GETSEL(lines, title);
  if (pick >= 1 && pick <= static_cast<int>(rows.size())) PointAt(c, rows[pick - 1].second);
}

// "+n" (MESHOWOTHERS).
void ShowOthers(MEContext& c) {
  const std::string search = c.W().Get("t_search", "Value").Text();
  if (MESEARCHTEXT(search).empty()) return;
  PickFrom(c, MEEXTENDEDSEARCH(search), "Extended Search Results");
}

// "more.." and "Filter" (MESEARCHMORE).
void SearchMore(MEContext& c) {
  Array fields = Texts(MEFIELDNAMES());
  const Array got = INPUTWINDOW("Search Merchants", {Value("Search"), Value("Containing")},
                                {Value(1), Value(std::string())}, {Value(fields), Value(Decimal(20))});
  if (got.size() < 2 || INPUTWINCANCELLED(Value(got))) return;
  const std::string text = ALLTRIM(got[1].IsText() ? got[1].Text() : XTOC(got[1]));
  if (text.empty()) return;
  const int field = got[0].IsNumber() ? static_cast<int>(got[0].Number().ToInt64())
                                      : FORMCHOICE(got[0], MEFIELDNAMES());
  const auto rows = MEFIELDSEARCH(field, text);
  PickFrom(c, rows, std::to_string(rows.size()) + " found matching '" + text + "'");
}

void NewMerchant(MEContext& c) {
  MerchAddHooks hooks;
  hooks.saveShown = [&c] { return !c.shown || c.Save(); };
  hooks.showNew = [&c](const std::string& id) {
    std::string error;
    if (!MERECAUTOADD(id, &error))
      OPERATOR().Message(MsgKind::Stop, "Add Merchant",
                         "The recurring billing templates marked \"Auto Add to New Merchants\" "
                         "could not be added to " +
                             id + "\r\n" + error);
    FillCounts(c);
    c.sel.pointing = true;
    MERCHEDSHOWALL(c, id);
    c.sel.pointing = false;
  };
  MEADDMERCH(hooks);
}

void ListChanged(MEContext& c) {
  const int row = static_cast<int>(c.W().Get("l_merchants", "Value").Number().ToInt64());
  c.sel.Changed(row >= 1 && row <= static_cast<int>(c.listIds.size()) ? c.listIds[row - 1] : "");
}

void BuildLeftColumn(MEContext& c) {
  kit::Window& w = c.W();
  w.AddLabel("lSearch", "Search", {8, 5, 48, 20});
  w.AddTextBox("t_search", {5, 56, 146, 24}, {.maxLength = 40})
      .SetToolTip("Type part of a merchant ID or name");
  w.AddButton("but_others", "+", {5, 204, 32, 24}).SetVisible(false);
  w["but_others"].SetToolTip("Merchants of other statuses that match the search");
  w.AddComboBox("cb_showall", {33, 5, 150, 24});
  w.AddButton("but_advance", "more..", {33, 158, 42, 24});
  w.AddButton("but_filter", "Filter", {33, 202, 35, 24});
  w.AddButton("button_1", "New", {61, 5, 60, 24});
  w.AddLabel("lOrder", "Sort", {64, 76, 30, 20});
  w.AddComboBox("cb_order", {61, 107, 130, 24}, {"by MID", "by Name"});
  auto& list = w.AddListBox("l_merchants", {90, 5, 232, 372});
  list.SetFont({"Lucida Console", 10});
  list.SetToolTip("Right-Click for filters");
  w.AddButton("button_2", "Exit", {468, 5, 232, 26});

  w.On("t_search", kit::Action::Change, [&c](const kit::Event&) { MERCHEDSHOWALL(c); });
  w.On("but_others", kit::Action::Click, [&c](const kit::Event&) { ShowOthers(c); });
  w.On("but_advance", kit::Action::Click, [&c](const kit::Event&) { SearchMore(c); });
  w.On("but_filter", kit::Action::Click, [&c](const kit::Event&) { SearchMore(c); });
  w.On("cb_showall", kit::Action::Change, [&c](const kit::Event&) { MERCHEDSHOWALL(c); });
  w.On("cb_order", kit::Action::Change, [&c](const kit::Event&) { MERCHEDSHOWALL(c); });
  w.On("button_1", kit::Action::Click, [&c](const kit::Event&) { NewMerchant(c); });
  w.On("l_merchants", kit::Action::Change, [&c](const kit::Event&) { ListChanged(c); });
  w.On("button_2", kit::Action::Click, [](const kit::Event&) { MERCHEDEXIT(); });
}

// Qt turns painting off and on again over every widget of the tab control
// each time the page changes: all eleven pages, a few hundred widgets. A
// page not shown keeps painting off on its own, which that walk passes by,
// so a change walks only the page left and the page shown. The pages' own
// stack says first that the page changed, before the window loads it.
void PaintShownPageOnly(QTabWidget& tabs) {
  auto* stack =
      tabs.count() ? qobject_cast<QStackedWidget*>(tabs.widget(0)->parentWidget()) : nullptr;
  if (!stack) return;
  for (int i = 0; i < stack->count(); ++i)
    stack->widget(i)->setUpdatesEnabled(i == stack->currentIndex());
  QObject::connect(stack, &QStackedWidget::currentChanged, stack,
                   [stack, shown = stack->currentIndex()](int now) mutable {
                     if (QWidget* page = stack->widget(now)) page->setUpdatesEnabled(true);
                     if (QWidget* left = stack->widget(shown); left && shown != now)
                       left->setUpdatesEnabled(false);
                     shown = now;
                   });
}

void OnRelease(MEContext& c) {
  // Closed another way than "Exit" (the program ends): edits still go
  // through the save rather than vanish.
  if (!c.exiting && c.shown && !MERCHEDUNSAVED(c.session, *c.form).empty()) c.Save();
  gOpen = false;
  QTimer::singleShot(0, [] {
    if (!gOpen) Slot().reset();
  });
}

}  // namespace

// ---- The context ------------------------------------------------------------------------

MEContext::MEContext() {
  win = std::make_unique<kit::Window>(MERCHEDITWINDOW, "Merchant Maintenance", 920, 520,
                                      kit::WindowType::Child);
  form = std::make_unique<MEKitForm>(*win);
  kit::Window& w = *win;
  w.SetFont({"Arial", 10});
  w.SetBackColor({212, 253, 255});  // the program's dialog colour
  w.SetHelpTopic("MerchEdit");
  // No system menu and no minimise, maximise or close box: "Exit" closes it.
  if (QWidget* top = w.Widget())
    top->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  BuildLeftColumn(*this);
  w.AddTab("tab_1", {5, 242, 672, 490},
           {"Info", "Billing", "Charges", "MID/TID", "Misc", "Notes", "Inventory", "Files",
            "Gateway", "Boarding", "History"});
  using Builder = void (*)(MEContext&);
  const Builder builders[] = {MEBUILDINFO,  MEBUILDBILLING,   MEBUILDCHARGES, MEBUILDMIDTID,
                              MEBUILDMISC,  MEBUILDNOTES,     MEBUILDINVENTORY, MEBUILDFILES,
                              MEBUILDGATEWAY, MEBUILDBOARDING, MEBUILDHISTORY};
  for (int p = 0; p < MEPAGECOUNT; ++p) {
    w.SetPage("tab_1", p + 1);
    builders[p](*this);
  }
  w.SetPage("");
  // Every list of the window holds one line of text per row in one font:
  // measuring the first line lays out the whole list, however long.
  for (const auto& name : w.ControlNames())
    if (auto* lw = qobject_cast<QListWidget*>(w[name].Widget())) lw->setUniformItemSizes(true);
  // Eleven pages in 672 pixels: compact tabs, all in view at once.
  if (auto* tabs = qobject_cast<QTabWidget*>(w["tab_1"].Widget())) {
    tabs->tabBar()->setStyleSheet("QTabBar::tab { padding: 4px 5px; }");
    tabs->setUsesScrollButtons(false);
    PaintShownPageOnly(*tabs);
  }
  w.On("tab_1", kit::Action::Change, [this](const kit::Event&) { MECHANGETAB(*this); });
  w.On("", kit::Action::Release, [this](const kit::Event&) { OnRelease(*this); });
  // Escape (or a close the desktop offers anyway) goes through the save like
  // "Exit": a refused save keeps the window.
  w.SetCloseQuery([this] {
    exiting = true;
    if (Save()) return true;
    exiting = false;
    return false;
  });
}

MEContext::~MEContext() = default;

MEContext* MECTX() {
  return gOpen ? Slot().get() : nullptr;
}

int MESELECTEDROW(MEContext& c, const char* list, size_t count) {
  const int row = static_cast<int>(c.W().Get(list, "Value").Number().ToInt64());
  return row >= 1 && row <= static_cast<int>(count) ? row : 0;
}

bool MEContext::Save() {
  if (!shown) return true;
  const bool cons = W().Get("cb_BankCons", "Value").Logical();
  const MerchEdSaveResult r = MERCHEDSAVE(session, *form, facts, cons);
  if (r == MerchEdSaveResult::Refused) {
    MEREFILL(*this);
    return false;
  }
  if (r == MerchEdSaveResult::Saved) {
    const std::string cls = ALLTRIM(session.edit.Class());
    const auto& classes = session.lists.classes;
    if (!cls.empty() && std::none_of(classes.begin(), classes.end(),
                                     [&](const std::string& k) { return STRSAME(k, cls); }))
      LoadClasses(*this);
  }
  return true;
}

void MEContext::Reselect(const std::string& merchId) {
  auto it = std::find(listIds.begin(), listIds.end(), merchId);
  W().Set("l_merchants", "Value", Value(it == listIds.end() ? 0 : int(it - listIds.begin()) + 1));
}

bool MEContext::Show(const std::string& merchId) {
  std::optional<MEStoredMerchant> stored = MEREADMERCHANT(merchId);
  if (!stored) {
    OPERATOR().Message(MsgKind::Stop, "Merchant Maintenance",
                       "Merchant " + merchId + " cannot be read: it may have been renamed or "
                       "deleted on another workstation.");
    shown = false;
    return false;
  }
  session.Begin(merchId, stored->merchant);
  MSSHOW(session.edit, *form, session.lists, &session.shown);
  MEINFOSHOW(*this, stored->hasLogin);
  MEBILLINGAFTERSHOW(*this);
  MEMIDTIDSHOW(*this);
  shown = true;
  // The other pages are loaded when shown; until then they hold nothing of
  // the merchant shown before.
  const int page = static_cast<int>(W().Get("tab_1", "Value").Number().ToInt64());
  for (int p = 1; p <= MEPAGECOUNT; ++p)
    if (p != page) MEPAGECLEAR(*this, p);
  MECHANGETAB(*this);
  return true;
}

void MEREFILL(MEContext& c) {
  MSSHOW(c.session.edit, *c.form, c.session.lists, &c.session.shown);
  MEINFOSHOW(c);
  MEBILLINGAFTERSHOW(c);
  MEMIDTIDSHOW(c);
}

// ---- The list -----------------------------------------------------------------------------

void MERCHEDSHOWALL(MEContext& c, const std::string& selectId) {
  if (c.sel.refresh) return;
  kit::Window& w = c.W();
  {
    c.sel.refresh = true;
    struct Done {
      MESelection& s;
      ~Done() { s.refresh = false; }
    } done{c.sel};
    int entry = static_cast<int>(w.Get("cb_showall", "Value").Number().ToInt64());
    if (entry < 1) {
      entry = 1;
      w.Set("cb_showall", "Value", Value(entry));
    }
    if (!selectId.empty()) {
      w.Set("t_search", "Value", Value(std::string()));
      entry = MESTATUSENTRY(MERCHSTATUS(selectId));
      w.Set("cb_showall", "Value", Value(entry));
    }
    MEListQuery q;
    q.entry = entry;
    q.filter = c.filter;
    q.byName = w.Get("cb_order", "Value").Number() != Decimal(1);
    q.search = w.Get("t_search", "Value").Text();
    q.defaultPlan = MERCHBILLPLANDEFAULT();
    MEListResult r = MELISTREAD(q);
    w.Set("l_merchants", "Items", Texts(r.lines));
    c.listIds = std::move(r.ids);
    // Only a named merchant is looked for; any other refresh (search text,
    // status entry, sort, filter) starts again at the first line.
    auto it = selectId.empty() ? c.listIds.end()
                               : std::find(c.listIds.begin(), c.listIds.end(), selectId);
    const int row = it != c.listIds.end() ? int(it - c.listIds.begin()) + 1
                                          : (c.listIds.empty() ? 0 : 1);
    w.Set("l_merchants", "Value", Value(row));
    w["but_others"].SetVisible(r.others > 0);
    w.Set("but_others", "Caption", Value("+" + std::to_string(r.others)));
  }
  ListChanged(c);
}

void MECHANGETAB(MEContext& c) {
  if (!c.shown) return;
  switch (static_cast<int>(c.W().Get("tab_1", "Value").Number().ToInt64())) {
    case kPageCharges:
      MERECBILLLOAD(c);
      MEPOSTLOAD(c);
      break;
    case kPageMidTid:
      METERMIDLOAD(c);
      break;
    case kPageMisc:
      MELOADUSERS(c);
      break;
    case kPageNotes:
      MENOTESPAGELOAD(c);
      break;
    case kPageInventory:
      MEINVLOAD(c);
      break;
    case kPageFiles:
      MEFILESLOAD(c);
      break;
    case kPageGateway:
      MELOADGATEWAY(c);
      break;
    case kPageBoarding:
      MELOADPAPI(c);
      break;
    case kPageHistory:
      MEAUDIT(c);
      break;
    default:
      break;  // Info and Billing are filled with the merchant
  }
}

namespace {

void EmptyList(kit::Window& w, const char* list, std::vector<MERow>* rows = nullptr) {
  if (rows) rows->clear();
  if (!w.Get(list, "ItemCount").Number().IsZero()) w.Set(list, "Items", Value(Array{}));
}

void EmptyBox(kit::Window& w, const char* box) {
  if (!w.Get(box, "Value").Text().empty()) w.Set(box, "Value", Value(std::string()));
}

}  // namespace

void MEPAGECLEAR(MEContext& c, int page) {
  kit::Window& w = c.W();
  switch (page) {
    case kPageCharges:
      EmptyList(w, "list_rec", &c.recRows);
      EmptyBox(w, "edit_post");
      break;
    case kPageMidTid:
      EmptyList(w, "list_TID1", &c.tidRows);
      EmptyBox(w, "text_TID1");
      w.Set("combo_TID1", "Value", Value(0));
      break;
    case kPageMisc:
      EmptyList(w, "lb_Users");
      break;
    case kPageNotes:
      EmptyList(w, "list_Note", &c.noteRows);
      EmptyList(w, "list_Mail", &c.mailRows);
      break;
    case kPageInventory:
      EmptyList(w, "list_Inv1", &c.deviceRows);
      break;
    case kPageFiles:
      EmptyList(w, "list_Files", &c.fileRows);
      break;
    case kPageGateway:
      c.gateTids.clear();
      EmptyList(w, "cb_gateTID");
      if (!w.Get("cb_webTID", "ItemCount").Number().IsZero())
        w.Set("cb_webTID", "Items", Value(Array{}));
      EmptyBox(w, "eb_gateinfo");
      w["cb_gateTID"].SetEnabled(true);
      w["b_gateedit"].SetEnabled(true);
      w["b_pushtermid"].SetVisible(true);
      break;
    case kPageBoarding:
      EmptyList(w, "list_papi");
      break;
    case kPageHistory:
      EmptyBox(w, "list_His");
      break;
    default:
      break;  // Info and Billing hold the merchant's own fields
  }
}

// ---- Entry points ----------------------------------------------------------------------------

void MERCHEDIT(const std::string& merchId) {
  if (Slot() && !gOpen) Slot().reset();  // released, not yet dropped
  const bool fresh = !Slot();
  if (fresh) {
    // The window goes before the application object does, however the
    // program ends.
    static const bool routine = [] {
      qAddPostRoutine([] {
        gOpen = false;
        Slot().reset();
      });
      return true;
    }();
    (void)routine;
    Slot() = std::make_unique<MEContext>();
    gOpen = true;
    MEContext& c = *Slot();
    LoadFixedLists(c);
    BuildFilterMenu(c);
    FillCounts(c);
    c.W().Set("cb_order", "Value", Value(2));
    const int setting =
        static_cast<int>(SETTLOAD("Default Merch List", Value(Decimal(1))).Number().ToInt64());
    c.W().Set("cb_showall", "Value", Value(MEDEFAULTENTRY(setting)));
    c.W()["but_others"].SetVisible(false);
    MERCHEDSHOWALL(c);
  }
  MEContext& c = *Slot();
  const std::string id = ALLTRIM(merchId);
  if (!id.empty() && ISMERCHANT(id))
    PointAt(c, id);
  else if (!fresh)
    MERCHEDSHOWALL(c);
  if (fresh)
    c.W().Activate();
  else
    c.W().Restore();
  CACHEFLUSH();
}

bool MERCHEDEXIT() {
  MEContext* c = MECTX();
  if (!c) return true;
  c->exiting = true;
  if (!c->Save()) {
    c->exiting = false;
    return false;
  }
  c->W().Release();
  return true;
}

std::string MERCHEDSHOWN() {
  MEContext* c = MECTX();
  return c && c->shown ? c->Merch() : std::string();
}

void MERCHEDTIDRELOAD(const std::string& merchId) {
  MEContext* c = MECTX();
  if (!c || !c->shown || !STRSAME(ALLTRIM(merchId), c->Merch())) return;
  // The boarding service also wrote the merchant numbers: without edits
  // pending the controls show the stored row again (with edits, the save
  // keeps the service's values in the fields the operator left alone).
  if (MERCHEDUNSAVED(c->session, *c->form).empty() && c->session.Begin(c->Merch())) MEREFILL(*c);
  METERMIDLOAD(*c);
  MELOADPAPI(*c);
}

void MERCHEDINSTALL() {
  MENUREGISTER("MERCHEDIT", [] { MERCHEDIT(); });
  MAINSETOPENMERCHANT([](const std::string& id) { MERCHEDIT(id); });
  MAINSETTIDRELOAD([](const std::string& id) { MERCHEDTIDRELOAD(id); });
  TASKMGRSETMERCHANTOPENER([](const std::string& id) { MAINOPENMERCHANT(id); });
}

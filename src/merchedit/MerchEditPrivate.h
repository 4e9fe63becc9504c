#pragma once
// What the files of the "Merchant Maintenance" window share: its context
// while it is open, the form over its controls, the database's facts for the
// save rules, and the pages' builders and loaders.
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Decimal.h"
#include "merchants/MerchEdSave.h"
#include "merchedit/MerchEditList.h"
#include "merchedit/MerchEditState.h"
#include "ui/Kit.h"

// The tab pages in order.
enum MEPage {
  kPageInfo = 1,
  kPageBilling,
  kPageCharges,
  kPageMidTid,
  kPageMisc,
  kPageNotes,
  kPageInventory,
  kPageFiles,
  kPageGateway,
  kPageBoarding,
  kPageHistory,
};
inline constexpr int MEPAGECOUNT = 11;

// The form over the window's controls (names as the binding table gives
// them). A box never cuts a value it is given: its length limit grows to
// the value shown (and is its own again for a shorter one), so a save
// stores what was stored.
class MEKitForm : public MerchEdForm {
 public:
  explicit MEKitForm(kit::Window& w) : w_(w) {}
  std::string Text(const std::string& c) const override;
  void SetText(const std::string& c, const std::string& t) override;
  int Pos(const std::string& c) const override;
  void SetPos(const std::string& c, int p) override;
  bool Checked(const std::string& c) const override;
  void SetChecked(const std::string& c, bool on) override;
  void SetItems(const std::string& c, const std::vector<std::string>& items) override;
  bool Visible(const std::string& c) const override;
  void SetVisible(const std::string& c, bool on) override;
  void SetEnabled(const std::string& c, bool on) override;
  void SetCaption(const std::string& c, const std::string& t) override;

 private:
  // The control by the name the caller spells it (the window's own lookup
  // compares without case, for each of the hundreds of reads of a show).
  kit::Control* Find(const std::string& c) const;
  void FitLength(kit::Control& ctl, const std::string& text);
  kit::Window& w_;
  mutable std::unordered_map<std::string, kit::Control*> found_;
  std::unordered_map<const kit::Control*, int> ownLimits_;
};

// The database's answers to the save rules.
class MEDbFacts : public MerchEdFacts {
 public:
  bool LiveDevices(const std::string& merchId) override;
  bool ScheduledTasks(const std::string& merchId) override;
  bool RecurringCharges(const std::string& merchId) override;
  bool MidTaken(const std::string& merchId, const std::string& mid) override;
  std::string PlanType(const std::string& code) override;
  bool ValidEmail(const std::string& address) override;
  void Consolidate(const MerchantCls& m, bool on) override;
  void NotifyStatus(const MerchantCls& m, const std::string& newStatus) override;
};

// A line of a page list with the record it stands for.
struct MERow {
  int64_t id = 0;
  std::string key;                 // serial, file name, TID ... as the page needs
  std::vector<std::string> extra;  // more of the row where the page needs it
};

struct MEContext : MESelection::Host {
  MEContext();
  ~MEContext() override;

  std::unique_ptr<kit::Window> win;
  std::unique_ptr<MEKitForm> form;
  MESelection sel{*this};
  MEDbFacts facts;
  MerchEdSession session;
  bool shown = false;     // a merchant is in the controls
  bool exiting = false;   // "Exit" is closing the window

  // The list.
  std::vector<std::string> listIds;
  MEListFilter filter;

  // The fixed lists.
  std::vector<std::string> dealerNames;
  std::vector<std::string> acquirerNames;
  std::vector<int> processorIds;
  std::vector<std::string> planNames;

  // The pages' rows, parallel to their lines.
  std::vector<MERow> recRows, tidRows, noteRows, mailRows, deviceRows, fileRows;
  std::vector<std::string> gateTids;

  // MESelection::Host
  bool Save() override;
  void Reselect(const std::string& merchId) override;
  bool Show(const std::string& merchId) override;

  kit::Window& W() { return *win; }
  const std::string& Merch() const { return session.MerchID(); }
};

// The open window's context, nullptr when it is closed.
MEContext* MECTX();
// The selected line of a page list (from 1), 0 when none or past its rows.
int MESELECTEDROW(MEContext& c, const char* list, size_t count);

// ---- Reads (MerchEditRead.cpp) ------------------------------------------------------------

// The merchant's row as stored now, and whether a web login carries its ID
// (the Info page's "Create"/"Reset"), in one statement. Nullopt when no row
// has the ID or the read failed.
struct MEStoredMerchant {
  MerchantCls merchant;
  bool hasLogin = false;
};
std::optional<MEStoredMerchant> MEREADMERCHANT(
    const std::string& merchId,
    const std::source_location& caller = std::source_location::current());
// A page's rows, each as the array of its values as every read converts
// them (SQLGETLIST), straight from the client library's buffer. A failed
// statement is logged and gives no rows, as any read.
std::vector<Array> MEROWS(const std::string& statement,
                          const std::source_location& caller = std::source_location::current());

// ---- The frame (MerchEditWin.cpp) ------------------------------------------------------

// Fills the list (MERCHEDSHOWALL); `selectId` points it at a merchant.
void MERCHEDSHOWALL(MEContext& c, const std::string& selectId = "");
// The page now shown, loaded for the shown merchant (MECHANGETAB).
void MECHANGETAB(MEContext& c);
// A page as built, before any merchant's rows are loaded into it: its lists
// empty, its boxes blank, the controls its loader switches on again.
void MEPAGECLEAR(MEContext& c, int page);
// The form refilled from the working copy (after a refused save).
void MEREFILL(MEContext& c);
// The Billing page's rules for the form as it stands.
void MEBILLINGREFRESH(MEContext& c);
std::string MEPLANTYPE(MEContext& c);

// ---- The pages ---------------------------------------------------------------------------

// Builders: controls of each page, with their events.
void MEBUILDINFO(MEContext& c);
void MEBUILDMISC(MEContext& c);
void MEBUILDHISTORY(MEContext& c);
void MEBUILDBILLING(MEContext& c);
void MEBUILDCHARGES(MEContext& c);
void MEBUILDMIDTID(MEContext& c);
void MEBUILDBOARDING(MEContext& c);
void MEBUILDNOTES(MEContext& c);
void MEBUILDINVENTORY(MEContext& c);
void MEBUILDFILES(MEContext& c);
void MEBUILDGATEWAY(MEContext& c);

// What showing a merchant adds to the bound controls (`hasLogin` as read
// with the merchant, else read now).
void MEINFOSHOW(MEContext& c, std::optional<bool> hasLogin = std::nullopt);
void MEMIDTIDSHOW(MEContext& c);
void MEBILLINGAFTERSHOW(MEContext& c);

// Loaders of the pages (also after their own operations).
void MELOADUSERS(MEContext& c);
void MEAUDIT(MEContext& c, bool full = false);
void MERECBILLLOAD(MEContext& c);
// A merchant just created gets a row of every recurring billing template
// marked "Auto Add to New Merchants", first billed at the next scheduled
// interval, in one statement. False (with the server's text) when the rows
// could not be written; nothing is then written.
bool MERECAUTOADD(const std::string& merchId, std::string* error);
void MEPOSTLOAD(MEContext& c);
void METERMIDLOAD(MEContext& c);
void MELOADPAPI(MEContext& c);
void MENOTELOAD(MEContext& c);
void MEMAILLOAD(MEContext& c);
// Both lists of the Notes page, read together.
void MENOTESPAGELOAD(MEContext& c);
void MEINVLOAD(MEContext& c);
void MEFILESLOAD(MEContext& c);
void MELOADGATEWAY(MEContext& c);
// The volume panel cleared (when a merchant is shown) or calculated.
void MEQUICKVOL(MEContext& c, bool clearOnly);
// The template e-mail ("Send Mail", "New Email").
void MEMAILADD(MEContext& c);

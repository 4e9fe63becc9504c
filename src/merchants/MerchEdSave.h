#pragma once
// The save of the "Merchant Maintenance" window (MERCHEDSAVE): the controls
// copied into the merchant, the rules in their fixed order with their exact
// messages, then the confirmed, audited write.
//
// The window edits a working copy of the merchant, never the shared cached
// object: a refused save leaves nothing of its values in MERCHANT(), and a
// save that fails writes nothing (the audit line and the row go in one
// transaction). The copy remembers the values it was shown with, so a save
// after another workstation (or the boarding service) changed the same
// merchant keeps their changes in the fields the operator did not touch and
// reports the fields both changed instead of overwriting them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "merchants/MerchEdForm.h"
#include "merchants/MerchantCls.h"

// What the rules ask of the rest of the program (the window passes the
// database's answers; tests pass their own).
class MerchEdFacts {
 public:
  virtual ~MerchEdFacts() = default;
  // Devices of the merchant in the inventory not de-activated, destroyed or exported.
  virtual bool LiveDevices(const std::string& merchId) = 0;
  // A scheduled-task command ending with the merchant ID.
  virtual bool ScheduledTasks(const std::string& merchId) = 0;
  virtual bool RecurringCharges(const std::string& merchId) = 0;
  // Another merchant (any status) holds the acquirer MID, which is not one
  // of the company setting "Shared Acquirer MIDs".
  virtual bool MidTaken(const std::string& merchId, const std::string& mid) = 0;
  // The type of a billing-plan code ("CUSTPAY", ...).
  virtual std::string PlanType(const std::string& code) = 0;
  virtual bool ValidEmail(const std::string& address) = 0;
  // After a write: the consolidation mark of the billing account (Part of
  // the bank files), and the web site's status notification.
  virtual void Consolidate(const MerchantCls& m, bool on) {}
  virtual void NotifyStatus(const MerchantCls& m, const std::string& newStatus) {}
};

// The merchant being edited: the copy shown in the controls and the values
// it was shown with.
struct MerchEdSession {
  MerchantCls edit;
  MerchantCls base;
  MerchEdLists lists;
  MerchEdShown shown;        // what the controls gave back when shown (MSSHOW)
  bool consolidate = false;  // "Consolidate this account" as shown
  // Starts editing the merchant as stored now (read afresh); false when it
  // cannot be read.
  bool Begin(const std::string& merchId);
  // The same with the row as the caller read it just now.
  void Begin(const std::string& merchId, const MerchantCls& stored);
  const std::string& MerchID() const { return id_; }

 private:
  std::string id_;
};

enum class MerchEdSaveResult {
  Saved,      // written (or nothing to write)
  Reverted,   // the operator dropped the changes
  ReadOnly,   // cancelled or exported: changes dropped, nothing written
  Refused,    // a rule failed, a conflict was found or the write failed
};
inline bool MERCHEDMAYLEAVE(MerchEdSaveResult r) {
  return r != MerchEdSaveResult::Refused;
}

// MERCHEDSAVE on the session: the form's values, the rules, the write. A
// merchant left as it was shown passes without a check or a write.
MerchEdSaveResult MERCHEDSAVE(MerchEdSession& s, const MerchEdForm& form, MerchEdFacts& facts,
                              bool consolidateChecked = false);
// The fields the form holds that differ from the values shown (nothing is
// written); empty when there are no unsaved edits.
std::vector<std::string> MERCHEDUNSAVED(const MerchEdSession& s, const MerchEdForm& form);

// Takes the stored row's changes made since `base` into `edit` where the
// operator left the field as shown; the fields changed on both sides and
// now different go to `conflicts` ("FIELD : theirs=... yours=..."). False
// when the row is gone.
bool MERCHEDMERGE(MerchantCls& edit, MerchantCls& base, std::vector<std::string>* conflicts);

// The bank account of rule 9 ("EFT - Canadian"): the stop message, "" when
// the account passes; the institution and transit are then stored as the
// digits that were checked, a 3-digit institution as "0" and its digits.
std::string MERCHEDBANKRULE(MerchantCls& m);
// The exempt MIDs of the setting "Shared Acquirer MIDs" (a list, or a text
// separated by commas, semicolons or blanks), letters and digits only.
std::vector<std::string> MERCHEDSHAREDMIDS();
// The merchant numbers of such a text, letters and digits only.
std::vector<std::string> MERCHEDMIDLIST(const std::string& text);

// The web site's status notification (step 13): GET "Website URL" +
// "appnotify/" + ID; the audit lines and the administrator's mail.
// `call` makes the request and gives the reply body ("" none).
void MERCHEDNOTIFY(const std::string& merchId, const std::string& newStatus,
                   const std::function<std::string(const std::string& url)>& call);
// The reply's "message" as it goes into the audit line: one line of at most
// 200 characters ("No response" when there is none).
std::string MERCHEDNOTIFYMESSAGE(const std::string& reply);

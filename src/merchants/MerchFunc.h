#pragma once
// One-value merchant helpers for every subsystem. Each takes the merchant ID
// first and answers with a fixed fallback when there is no such merchant.
// Most read the shared cached object (MERCHANT()), so they see edits the
// Merchant Maintenance window has made to it; the database readers query the
// tables directly. Merchant IDs always reach SQL as statement values.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/TagValueCls.h"
#include "common/Value.h"
#include "merchants/MerchantCls.h"
#include "merchants/Province.h"

// ---- Through the merchant object ---------------------------------------------

// The object's field (column, alias, cargo property, derived property or
// stored cargo tag) when the merchant exists and has it, else `fallback`.
Value MERCHVALUE(const std::string& field, const std::string& merchId,
                 const Value& fallback = Value());
// Name, or "UNKNOWN ID-" + ID.
std::string MERCHNAME(const std::string& merchId);
// False also for a merchant whose name begins with "UNKNOWN".
bool MERCHEXIST(const std::string& merchId);
// The status letter; "X" for an unknown merchant.
std::string MERCHSTATUS(const std::string& merchId);
// Status "A"; with `anyActive` a letter of the company setting "Active Status"
// (default "ACN").
bool MERCHACTIVE(const std::string& merchId, bool anyActive = false);
std::string MERCHEMAIL(const std::string& merchId);
// 1 mailed, 2 electronic; 0 for an unknown merchant.
int MERCHSTATETYPE(const std::string& merchId);
// Payment method (cargo PayType, default 1); 1 for an unknown merchant.
int MERCHPAYTYPE(const std::string& merchId);
// Dealer id; 0 for an unknown merchant.
int64_t MERCHDEALER(const std::string& merchId);
bool MERCHBATCHHAULAGE(const std::string& merchId);
bool MERCHREFUNDHAULAGE(const std::string& merchId);
// {Surcharge / 100, SurCBSplit / 100}; {0, 0} for an unknown merchant.
std::pair<Decimal, Decimal> MERCHUSERFEE(const std::string& merchId);
// Minimum monthly fee in dollars (CashBack); 0 for an unknown merchant.
Decimal MERCHMINMONTHLY(const std::string& merchId);
std::string MERCHCLASS(const std::string& merchId);
// HstProv; when that is 0, and for an unknown merchant, the company setting
// "ISO Prov" (default 5, Ontario).
int MERCHHSTPROV(const std::string& merchId);

// ---- The cargo record ----------------------------------------------------------

// The cached merchant's own cargo record (changing it changes the cached
// merchant); a new empty record for an unknown merchant.
std::shared_ptr<TagValue> MERCHCARGO(const std::string& merchId);
// The flag readers use the record's flag test (present and empty, or Y.../T...).
// Status "A" and the flag "IsFunding".
bool MERCHISFUNDING(const std::string& merchId);
bool MERCHSHOWEMDR(const std::string& merchId);
// The tag "GarLinID", "" when absent or the merchant is unknown.
std::string MERCHGARLINID(const std::string& merchId);

// The card billing plan. An unknown merchant gets the default plan of new
// merchants (MERCHBILLPLANDEFAULT), as a merchant that never chose one.
std::string MERCHBILLPLAN(const std::string& merchId);
// The flag "SupressBilling" or bill type 3 (No Billing); false for an
// unknown merchant (nothing to bill, so nothing to suppress).
bool MERCHSUPRESSBILLING(const std::string& merchId);

// ---- Address and bank accounts -------------------------------------------------

// {street, city, province name, postal code, province code} of the cached
// object; all empty for an unknown merchant.
MerchAddress MERCHADDRESS2(const std::string& merchId);

// A bank account in the order the helpers have always returned it: transit
// first, then institution, then account.
struct MerchBankAcct {
  std::string transit, institution, account;
  bool operator==(const MerchBankAcct&) const = default;
};
// The billing account; all empty for an unknown merchant.
MerchBankAcct MERCHBANKACCT(const std::string& merchId);
// The cargo FundingAcct (IIIITTTTTAAA..., institution 4, transit 5, account
// the rest) when it holds 16 characters or more, else the billing account.
MerchBankAcct MERCHFUNDINGACCT(const std::string& merchId);

// ---- Lists ------------------------------------------------------------------------

// Merchant IDs (with names: "ID - name", plus " [S]" with the status letter
// when the filter has more than one letter), by Name or by MerchID.
// Filter: logical true "A", false "S"; a text in upper case; anything else
// "A". "" takes every merchant, "U" those whose letter is none of A, C, S, N
// (so also X), any other text those whose letter it contains.
std::vector<std::string> MERCHLIST(bool withName = false, const Value& filter = Value(),
                                   bool byName = false);
// The ID picked from MERCHLIST with names in "Select the merchant"; "" when
// cancelled.
std::string MERCHSELECT(const Value& filter = Value("A"));
// The five characters the company's merchant IDs start with (those of the
// lowest active ID), offered where an ID is typed; "" when none is active.
std::string MERCHIDPREFIX();

// ---- Database readers -------------------------------------------------------------

// Date of the earliest MerchAudit row; empty when none.
Date MERCHSTARTDATE(const std::string& merchId);
// Date of the newest transaction row of any type; empty when none.
Date MERCHLASTTRAN(const std::string& merchId);
// Approved sales (PURC, SALE, PRCO) after midnight of the day today -
// daysBack - 7 and before midnight of the day today - daysBack, divided by 7
// and rounded to cents; 0 when none.
Decimal MERCHAVGDAILY(const std::string& merchId, int daysBack = 0);
// The three above for every merchant in one grouped read each, keyed by the
// upper-case ID; merchants without rows are left out.
std::map<std::string, Date> MERCHSTARTDATEALL();
std::map<std::string, Date> MERCHLASTTRANALL();
std::map<std::string, Decimal> MERCHAVGDAILYALL(int daysBack = 0);

// The six brands' {merchant number, acquirer id, processor id} as 18 values
// (Visa, Mastercard, Amex, Discover, JCB, debit); {"", 0, 0} six times for an
// unknown merchant. Cached in the bag "MerchProcInfo" under the trimmed ID.
Array MERCHPROCINFO(const std::string& merchId);
// Six rows {brand code, merchant number, acquirer name, processor name} for
// VISA, MCRD, AMEX, DISC, JCB, DEBIT; empty for an unknown merchant. Cached in
// the bag "MerchProcMatrix".
Array MERCHPROCMATRIX(const std::string& merchId);
// Reads the brand values of the given merchants not read yet in one statement
// per 1,000, for a run about to ask MERCHPROCINFO/MERCHPROCMATRIX of them.
void MERCHPROCLOAD(const std::vector<std::string>& merchIds);
// True when `number` is the merchant number of one of the six brands. An
// empty number belongs to nobody (brands without a number hold ""). The
// first ask reads every merchant's numbers with one statement (a run asks
// of thousands of merchants); they are read again, all at once, after the
// process cache let anything go (a save, another workstation's change at the
// flush, a clear). A merchant made since is read alone.
bool MERCHOWNSMID(const std::string& merchId, const std::string& number);

// ---- The editor's record save --------------------------------------------------

// The record step of the editor's save: Save (with confirmation) and, only
// when that save wrote a changed status, the activity row
// "STATUS CHANGE: <ID> was Changed from <old> to <new>" (type AUTO). A save
// that was refused, reverted or failed leaves no row. With `base` (the row
// the editor's copy was merged with) the save is SaveMerged.
bool MERCHEDSAVERECORD(MerchantCls& merchant, bool confirm = true, MerchantCls* base = nullptr);

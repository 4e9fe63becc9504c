#pragma once
// The controls of the "Merchant Maintenance" window as the merchant's save
// sees them, and the binding table between them and the merchant record:
// how each control is filled when a merchant is shown (MSSHOW) and how the
// save copies it back (MSCOLLECTEDITS).
//
// The window implements MerchEdForm over its real controls; tests use
// MerchEdFormMap. Controls are named as the window names them, compared
// without case.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/Decimal.h"

class MerchantCls;

class MerchEdForm {
 public:
  virtual ~MerchEdForm() = default;
  // A text box's text, an editable combo's text.
  virtual std::string Text(const std::string& control) const = 0;
  virtual void SetText(const std::string& control, const std::string& text) = 0;
  // A combo's position from 1 (0 none).
  virtual int Pos(const std::string& control) const = 0;
  virtual void SetPos(const std::string& control, int pos) = 0;
  virtual bool Checked(const std::string& control) const = 0;
  virtual void SetChecked(const std::string& control, bool on) = 0;
  virtual void SetItems(const std::string& control, const std::vector<std::string>& items) = 0;
  // Looks of a control (the billing and status rules set them).
  virtual bool Visible(const std::string& control) const = 0;
  virtual void SetVisible(const std::string& control, bool on) = 0;
  virtual void SetEnabled(const std::string& control, bool on) = 0;
  virtual void SetCaption(const std::string& control, const std::string& caption) = 0;
};

// A form in memory: every control any binding or rule touches, by name.
class MerchEdFormMap : public MerchEdForm {
 public:
  struct Control {
    std::string text;
    int pos = 0;
    bool checked = false;
    bool visible = true;
    bool enabled = true;
    std::string caption;
    std::vector<std::string> items;
  };
  std::string Text(const std::string& c) const override { return Find(c).text; }
  void SetText(const std::string& c, const std::string& t) override { At(c).text = t; }
  int Pos(const std::string& c) const override { return Find(c).pos; }
  void SetPos(const std::string& c, int p) override { At(c).pos = p; }
  bool Checked(const std::string& c) const override { return Find(c).checked; }
  void SetChecked(const std::string& c, bool on) override { At(c).checked = on; }
  void SetItems(const std::string& c, const std::vector<std::string>& i) override { At(c).items = i; }
  bool Visible(const std::string& c) const override { return Find(c).visible; }
  void SetVisible(const std::string& c, bool on) override { At(c).visible = on; }
  void SetEnabled(const std::string& c, bool on) override { At(c).enabled = on; }
  void SetCaption(const std::string& c, const std::string& t) override { At(c).caption = t; }
  const Control& Find(const std::string& c) const;
  Control& At(const std::string& c);
  bool Has(const std::string& c) const;

 private:
  std::map<std::string, Control> controls_;  // upper-case names
};

// What every bound control gave back right after the merchant was shown
// (MSSHOW), by upper-case control name. A control that still gives the same
// leaves its field as stored: a code its list lacks, a text the box altered,
// a number with more decimals than the box shows, a flag in another spelling.
// So a merchant left untouched changes nothing, and only what the operator
// changed is converted.
struct MerchEdShown {
  std::map<std::string, std::string> texts;
  std::map<std::string, int> positions;
  std::map<std::string, bool> checks;
};

// The lists behind the window's combos.
struct MerchEdLists {
  std::vector<int64_t> dealerIds;      // co_dealer, in list order
  std::vector<std::string> classes;    // CO_Class
  std::vector<std::string> planCodes;  // co_BillPlan
  std::vector<int> acquirerIds;        // co_VisaAqu, co_McrdAqu (first: 0 "Not Assigned")
};

// ---- Conversions of the binding ------------------------------------------------------

// A number as its box shows it: trimmed decimal text with at least `decimals`
// places, more when the value has them (a stored 2.5 reserve is not shown
// as "3", which the next save would store).
std::string MSNUMTEXT(const Decimal& n, int decimals);
// The status combo: position of the letter in "ACSNX" plus 1 (1 "Unknown"
// for any other letter) and back.
int MSSTATUSPOS(const std::string& letter);
std::string MSSTATUSLETTER(int pos);
// The bill-type combo: positions 1-4 are codes 2-5 (MEBILLTYPECTRL). A code
// the combo does not offer is position 0 here; a merchant stored with one
// gets a fifth entry naming it (MSBILLTYPEITEMS), so it is shown and kept.
int MSBILLTYPEPOS(int code);
const std::vector<std::string>& MSBILLTYPENAMES();
std::vector<std::string> MSBILLTYPEITEMS(int storedCode);
// The code a position stores: 2-5 for positions 1-4, else the stored code.
int MSBILLTYPECODE(int pos, int storedCode);
// The bill type the Billing page's rules lay the controls out for: the code
// at positions 1-4, and "Transactions" (2) for a code the combo does not
// offer (billing rates those by their plan, as transactions).
int MSBILLTYPESHOWN(int pos);
// The payment-method combo: "EFT - Canadian", "ACH - USA", "CC Refund-Canada",
// "CC Refund-USA" (codes 1-4), and for a merchant stored with a code the
// list does not offer (5, 6, 7, or any other) a fifth entry naming it, so
// the code is shown and kept.
std::vector<std::string> MSPAYTYPEITEMS(int storedCode);
int MSPAYTYPEPOS(int code);
int MSPAYTYPECODE(int pos, int storedCode);
// Card payers (5 and 6 as well as 3 and 4) keep sealed card data in the bank
// fields: those are never shown nor copied back.
bool MSISCARDPAYER(int payType);
// The letters and digits of a text.
std::string MSLETTERSDIGITS(const std::string& text);

// ---- The binding table ---------------------------------------------------------------

// Fills every bound control from the record; with `shown`, notes what each
// control gives back.
void MSSHOW(const MerchantCls& m, MerchEdForm& form, const MerchEdLists& lists,
            MerchEdShown* shown = nullptr);
// Copies the bound controls into the record (MSCOLLECTEDITS): with `shown`,
// only those the operator changed since; without, every one. Cargo tags are
// written only where the value changes, so a tag is never added with its
// default value.
void MSCOLLECTEDITS(MerchantCls& m, const MerchEdForm& form, const MerchEdLists& lists,
                    const MerchEdShown* shown = nullptr);
// The merchant numbers the window does not show (American Express, Discover,
// JCB, debit) reduced to their letters and digits, as the save stores them.
void MSTIDYMERCHNUMBERS(MerchantCls& m);
// The number boxes whose text is no number, by the caption of their row
// ("Tx Rate c", ...): the save refuses them rather than storing 0.
std::vector<std::string> MSBADNUMBERS(const MerchEdForm& form);
// The acquirer id at a position of the acquirer list (MEGETAQU): position 1
// for a position below 1.
int MEGETAQU(const MerchEdLists& lists, int pos);

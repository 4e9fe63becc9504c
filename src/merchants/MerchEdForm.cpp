/*
 * Binds the Merchant Maintenance controls to a MerchantCls record in both directions. MSSHOW fills
 * each control through Filler, which notes in a MerchEdShown what the control gives back. It walks
 * the text, check and number binding tables, then the combos handled one by one. MSCOLLECTEDITS
 * walks the same tables and combos through Left. It copies back only the controls whose value now
 * differs from the note, so fields nobody touched keep their stored value. A field resolves to a
 * column when MerchantDataCls names one, and otherwise to a cargo property that is written only on
 * change.
 */
#include "merchants/MerchEdForm.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "common/MiscProc.h"
#include "merchants/MerchantCls.h"

namespace {

// Every control-name key goes through this, which makes names compare without case. Bytes pass as
// unsigned char so toupper never receives a negative value.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int IntOf(const Decimal& d) {
  return static_cast<int>(d.ToInt64());
}

// A cargo property written only when its value changes, so a tag is never
// added with the value it reads as anyway.
void SetProp(MerchantCls& m, const std::string& name, const Value& v) {
  // Only values of the same kind are compared. A different kind, or a kind none of the three tests
  // covers, always falls through to the write.
  const Value now = m.CargoProperty(name);
  if (now.kind() == v.kind()) {
    if (v.IsNumber() && now.Number() == v.Number()) return;
    if (v.IsLogical() && now.Logical() == v.Logical()) return;
    if (v.IsText() && now.Text() == v.Text()) return;
  }
  m.SetCargoProperty(name, v);
}

// Reads the trimmed text with FromText; MSBADNUMBERS checks the same boxes with the strict Parse.
Decimal NumOf(const MerchEdForm& f, const std::string& c) {
  return Decimal::FromText(ALLTRIM(f.Text(c)));
}

// Number boxes: control, record field (column or cargo property), the
// decimals shown, and the caption the operator reads beside the box.
struct NumBinding {
  const char* control;
  const char* field;
  int decimals;
  const char* caption;
};
const std::vector<NumBinding>& NumBindings() {
  // Static, so the table is built once and each field literal keeps one address, which ColumnOf
  // uses as its key.
  static const std::vector<NumBinding> t = {
      {"T_CRTxRate", "CRTxRate", 3, "Tx Rate c"},
      {"T_CRDisc", "CRDisc", 3, "MDR %"},
      {"T_CRNQFee", "CRNQFee", 3, "N/Q Fee c"},
      {"T_DBTxRate", "DBTxRate", 3, "Tx Rate c"},
      {"T_DBDisc", "DBDisc", 3, "MDR %"},
      {"T_DBNQFee", "DBNQFee", 3, "N/Q Fee c"},
      {"T_CRNQLevel", "CRNQLevel", 2, "N/Q Level $"},
      {"T_DBNQLevel", "DBNQLevel", 2, "N/Q Level $"},
      {"T_CRRefFee", "CRRefFee", 3, "Refund c"},
      {"T_DBRefFee", "DBRefFee", 3, "Refund c"},
      {"T_CRRefDisc", "CRRefDisc", 3, "Refund %"},
      {"T_DBRefDisc", "DBRefDisc", 3, "Refund %"},
      {"T_DepositFee", "DepositFee", 2, "Settle Fee c"},
      {"T_ExtraBalFee", "ExtraBalFee", 2, "Extra Auth c"},
      {"T_StateFee", "StateFee", 2, "Statement"},
      {"T_MaintFee", "MaintFee", 2, "Maint Fee $"},
      {"T_MinMonth", "CashBack", 2, "Min Monthly $"},
      {"T_FundDepFee", "FundDepFee", 2, "Fee"},
      {"T_FundResDays", "ReserveDays", 0, "% of last ... days"},
      {"T_FundResPer", "ReservePercent", 0, "Reserve %"},
      {"T_FundDelayDays", "DelayDays", 0, "Hold Funds"},
      {"T_FundResMin", "ReserveMinimum", 2, "Reserve Min"},
      {"T_FundResMax", "ReserveMaximum", 2, "Reserve Max"},
      {"t_ExpVol", "ExpectVol", 0, "Expected Volume ($K)"},
      {"t_ManRefCnt", "MTRCNT", 0, "Limit #"},
      {"t_ManRefAmt", "MTRAMT", 0, "Limit $"},
  };
  return t;
}
// Shown with the hold boxes (stored only with "Set Amount").
const NumBinding kHoldPer{"T_FundHoldCRPer", "HoldCRPer", 3, "% +"};
const NumBinding kHoldTxn{"T_FundHoldCRTxn", "HoldCRTxn", 2, "$/txn"};

struct TextBinding {
  const char* control;
  const char* field;
};
// Text fields are copied as the box holds them, with no trimming in either direction.
const std::vector<TextBinding>& TextBindings() {
  static const std::vector<TextBinding> t = {
      {"T_Name", "Name"},           {"T_Adrs1", "Adrs1"},           {"T_Adrs2", "Adrs2"},
      {"T_Adrs3", "Adrs3"},         {"T_Adrs4", "Adrs4"},           {"T_Tel", "Tel"},
      {"T_Email", "Email"},         {"T_Contact", "Contact"},       {"t_IntPartID", "IntPartnerID"},
      {"t_BusNo", "BusNo"},         {"t_Website", "Website"},       {"t_LinkMerch", "LinkMerch"},
      {"t_LegalName", "LegalName"}, {"t_SignorName", "AuthName"},   {"t_SignorEmail", "AuthEmail"},
      {"t_SignorDOB", "AuthDOB"},
  };
  return t;
}

struct CheckBinding {
  const char* control;
  const char* field;
};
const std::vector<CheckBinding>& CheckBindings() {
  // Each box stores its checked state as the field's logical value, unconverted.
  static const std::vector<CheckBinding> t = {
      {"CB_ReferOnly", "ReferOnly"},         {"C_Surpress", "SupressBilling"},
      {"cb_autouser", "AutoUserFee"},        {"C_Funding", "IsFunding"},
      {"CB_AllowRefund", "AllowRefund"},     {"CB_AllowVTerm", "AllowVTerm"},
      {"CB_AllowTransfer", "AllowTransfer"}, {"CB_ShowEMDR", "ShowEMDR"},
      {"CB_NotDefEmerg", "NotDefEmerg"},     {"CB_NewCardRef", "NewCardRef"},
      {"CB_AllowPayReq", "StopPayReq"},      {"CB_AllowRozEv", "StopRozEv"},
      {"CB_NoBillNotify", "NoBillNotify"},
  };
  return t;
}

// The column a binding's field is, "" for a cargo property; found once per
// field of the binding tables, which every show and save walk.
const std::string& ColumnOf(const char* field) {
  // Keyed by pointer, so a lookup is a pointer compare on the tables' literals. An empty result,
  // meaning a cargo field, is cached as well and is never looked up again.
  static std::unordered_map<const char*, std::string> columns;
  auto it = columns.find(field);
  if (it == columns.end()) it = columns.emplace(field, MerchantDataCls::ColumnName(field)).first;
  return it->second;
}

Value FieldOf(const MerchantCls& m, const char* field) {
  const std::string& column = ColumnOf(field);
  // A field with a column reads the record's column value; any other reads the cargo property of
  // the same name.
  return !column.empty() ? m.Get(column) : m.CargoProperty(field);
}

void StoreField(MerchantCls& m, const char* field, const Value& v) {
  // A column is always set. A cargo property goes through SetProp, so an unchanged value adds no
  // tag.
  const std::string& column = ColumnOf(field);
  if (!column.empty())
    m.Set(column, v);
  else
    SetProp(m, field, v);
}

template <class T>
int PosIn(const std::vector<T>& list, const T& v) {
  auto it = std::find(list.begin(), list.end(), v);
  // Gives a 1-based position of the first match and 0 when absent, the combos' "no entry".
  // Example: a match at index 2 gives 3.
  return it == list.end() ? 0 : static_cast<int>(it - list.begin()) + 1;
}

// Fills controls, noting what each gives back once filled.
class Filler {
 public:
  // Each value is read back right after it is set, so the note holds what the control actually
  // kept. A combo may refuse a position and a box may alter text, and Left compares against that
  // kept value.
  Filler(MerchEdForm& f, MerchEdShown* shown) : f_(f), shown_(shown) {}
  void Text(const std::string& c, const std::string& t) {
    f_.SetText(c, t);
    if (shown_) shown_->texts[Upper(c)] = f_.Text(c);
  }
  void Pos(const std::string& c, int p) {
    f_.SetPos(c, p);
    if (shown_) shown_->positions[Upper(c)] = f_.Pos(c);
  }
  void Check(const std::string& c, bool on) {
    f_.SetChecked(c, on);
    if (shown_) shown_->checks[Upper(c)] = f_.Checked(c);
  }

 private:
  MerchEdForm& f_;
  MerchEdShown* shown_;
};

// Tells the controls that still give back what they were shown with. With
// nothing noted every control counts as changed.
class Left {
 public:
  Left(const MerchEdForm& f, const MerchEdShown* shown) : f_(f), shown_(shown) {}
  bool Text(const std::string& c) const { return Same(shown_ ? &shown_->texts : nullptr, c, f_.Text(c)); }
  bool Pos(const std::string& c) const { return Same(shown_ ? &shown_->positions : nullptr, c, f_.Pos(c)); }
  bool Check(const std::string& c) const {
    return Same(shown_ ? &shown_->checks : nullptr, c, f_.Checked(c));
  }

 private:
  template <class T>
  static bool Same(const std::map<std::string, T>* m, const std::string& c, const T& now) {
    // With nothing noted, or no note for this control, the control counts as changed and is copied
    // back.
    if (!m) return false;
    auto it = m->find(Upper(c));
    return it != m->end() && it->second == now;
  }
  const MerchEdForm& f_;
  const MerchEdShown* shown_;
};

}  // namespace

// ---- MerchEdFormMap ----------------------------------------------------------------

const MerchEdFormMap::Control& MerchEdFormMap::Find(const std::string& c) const {
  // Reading an unknown control yields a default Control (empty, position 0, unchecked, visible)
  // without adding it; only At creates entries.
  static const Control none;
  auto it = controls_.find(Upper(c));
  return it == controls_.end() ? none : it->second;
}

MerchEdFormMap::Control& MerchEdFormMap::At(const std::string& c) {
  return controls_[Upper(c)];
}

bool MerchEdFormMap::Has(const std::string& c) const {
  return controls_.count(Upper(c)) > 0;
}

// ---- Conversions ---------------------------------------------------------------------

std::string MSNUMTEXT(const Decimal& n, int decimals) {
  // Uses the wider of the box's decimals and the value's own scale after Normalized, so places the
  // value carries are not rounded away.
  const int own = n.Normalized().Scale();
  return n.ToFixed(std::max(decimals, own));
}

int MSSTATUSPOS(const std::string& letter) {
  // Position 1 is "Unknown", so index i in "ACSNX" maps to i + 2: "C" gives 3. Blank, multi-letter
  // or unlisted text gives 1, and case is ignored.
  static const std::string letters = "ACSNX";
  const std::string l = ALLTRIM(letter);
  if (l.size() != 1) return 1;
  size_t p = letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(l[0]))));
  return p == std::string::npos ? 1 : static_cast<int>(p) + 2;
}

std::string MSSTATUSLETTER(int pos) {
  // Reverses MSSTATUSPOS with "U" at position 1: position 3 gives "C", and any position outside 1
  // to 6 gives "U".
  static const std::string letters = "UACSNX";
  if (pos < 1 || pos > 6) return "U";
  return letters.substr(pos - 1, 1);
}

int MSBILLTYPEPOS(int code) {
  // Example: code 4 is position 3, while codes 0, 1 or 6 give 0.
  return code >= 2 && code <= 5 ? code - 1 : 0;
}

int MSBILLTYPECODE(int pos, int storedCode) {
  // A position outside 1 to 4 (the appended fifth entry, or none) keeps storedCode, so a code-1
  // merchant survives a save.
  return pos >= 1 && pos <= 4 ? pos + 1 : storedCode;
}

int MSBILLTYPESHOWN(int pos) {
  return pos >= 1 && pos <= 4 ? pos + 1 : 2;
}

const std::vector<std::string>& MSBILLTYPENAMES() {
  static const std::vector<std::string> n = {"Transactions", "No Billing", "Add-on Only",
                                             "Trans and Add-on"};
  return n;
}

std::vector<std::string> MSBILLTYPEITEMS(int storedCode) {
  std::vector<std::string> items = MSBILLTYPENAMES();
  // Code 1 gets its own name; any other code outside 2 to 5 is named with its number, e.g. 9
  // appends "Unknown (9)" as the fifth entry.
  if (MSBILLTYPEPOS(storedCode) == 0)
    items.push_back(storedCode == 1 ? std::string("Split billing")
                                    : "Unknown (" + std::to_string(storedCode) + ")");
  return items;
}

std::vector<std::string> MSPAYTYPEITEMS(int storedCode) {
  std::vector<std::string> items = {"EFT - Canadian", "ACH - USA", "CC Refund-Canada",
                                    "CC Refund-USA"};
  // Codes 1 to 4 append nothing. Codes 5, 6 and 7 get their own names, and any other code gets
  // "Unknown (n)", always as the fifth entry.
  if (storedCode == 5)
    items.push_back("CC Charge - Canada");
  else if (storedCode == 6)
    items.push_back("CC Charge - USA");
  else if (storedCode == 7)
    items.push_back("Ledger only");
  else if (storedCode < 1 || storedCode > 4)
    items.push_back("Unknown (" + std::to_string(storedCode) + ")");
  return items;
}

int MSPAYTYPEPOS(int code) {
  // Every code outside 1 to 4 sits on the fifth entry that MSPAYTYPEITEMS appended.
  return code >= 1 && code <= 4 ? code : 5;
}

int MSPAYTYPECODE(int pos, int storedCode) {
  // Position 5 maps back to the stored code, so a 5, 6 or 7 payer keeps its code.
  return pos >= 1 && pos <= 4 ? pos : storedCode;
}

bool MSISCARDPAYER(int payType) {
  return payType >= 3 && payType <= 6;
}

std::string MSLETTERSDIGITS(const std::string& text) {
  std::string out;
  // Example: " 4 12-34/5" gives "412345".
  for (unsigned char c : text)
    if (std::isalnum(c)) out += static_cast<char>(c);
  return out;
}

int MEGETAQU(const MerchEdLists& lists, int pos) {
  // Example: with ids {0, 7, 9}, position 3 gives 9, position 0 gives 0 (the first entry), and
  // position 4 gives 0.
  if (pos < 1) pos = 1;
  if (pos > static_cast<int>(lists.acquirerIds.size())) return 0;
  return lists.acquirerIds[pos - 1];
}

// ---- The binding ---------------------------------------------------------------------

void MSSHOW(const MerchantCls& m, MerchEdForm& form, const MerchEdLists& l, MerchEdShown* shown) {
  // Clears the earlier notes first, so notes from a previously shown merchant never mark a control
  // of this one as left.
  if (shown) *shown = {};
  Filler f(form, shown);
  // The merchant id is only a caption and is never collected, so it is set directly without a
  // note.
  form.SetCaption("L_MerchID", m.MerchID());
  for (const auto& b : TextBindings()) f.Text(b.control, FieldOf(m, b.field).Text());
  for (const auto& b : CheckBindings()) f.Check(b.control, FieldOf(m, b.field).Logical());
  for (const auto& b : NumBindings()) f.Text(b.control, MSNUMTEXT(FieldOf(m, b.field).Number(), b.decimals));

  f.Pos("CO_Dealer", PosIn(l.dealerIds, static_cast<int64_t>(m.Dealer().ToInt64())));
  std::string cls = ALLTRIM(m.Class());
  // The last list entry that matches the trimmed class sets the position. An empty class never
  // matches and leaves 0.
  int clsPos = 0;
  for (size_t i = 0; i < l.classes.size(); ++i)
    if (STRSAME(ALLTRIM(l.classes[i]), cls) && !cls.empty()) clsPos = static_cast<int>(i) + 1;
  // The position is set without a note; CO_Class is noted by its text. A class missing from the
  // list still shows in the editable combo and is compared by text on save.
  form.SetPos("CO_Class", clsPos);
  f.Text("CO_Class", cls);
  f.Pos("co_Status", MSSTATUSPOS(m.Status()));
  f.Check("CB_DailyTxList", ALLTRIM(m.DailyTxList()) == "Y");
  f.Pos("CO_HSTProv", IntOf(m.HstProv()));
  // The first letter of the trimmed language maps through "EFS" to positions 1 to 3, e.g. "S"
  // gives 3. An empty or unlisted language shows 1.
  const size_t lang = std::string("EFS").find(ALLTRIM(m.Lang()).substr(0, 1));
  f.Pos("co_Lang", lang == std::string::npos || m.Lang().empty() ? 1 : static_cast<int>(lang) + 1);

  const int billType = IntOf(m.Plan());
  // Items are set before the position so that a stored code outside 2 to 5 can select the fifth
  // entry just appended.
  form.SetItems("CO_BillType", MSBILLTYPEITEMS(billType));
  const int billPos = MSBILLTYPEPOS(billType);
  f.Pos("CO_BillType", billPos ? billPos : 5);
  f.Pos("CO_StateType", IntOf(m.StateType()));
  f.Pos("co_BillPlan", PosIn(l.planCodes, ALLTRIM(m.BillPlan())));
  f.Pos("co_AddOn", IntOf(m.BillAddOn()));
  const int pay = IntOf(m.PayType());
  // The items go in before the position for the same reason: a code outside 1 to 4 selects the
  // appended fifth entry.
  form.SetItems("CB_PayType", MSPAYTYPEITEMS(pay));
  f.Pos("CB_PayType", MSPAYTYPEPOS(pay));
  // A card payer's bank fields hold its sealed card data: never shown.
  const bool card = MSISCARDPAYER(pay);
  f.Text("T_BankInst", card ? "" : m.BankInst());
  f.Text("T_BankTransit", card ? "" : m.BankTransit());
  f.Text("T_BankAcct", card ? "" : m.BankAcct());

  // Frequencies "D", "W" and "M" map to positions 1 to 3; an empty or other letter shows no
  // selection (0).
  const size_t freq = std::string("DWM").find(ALLTRIM(m.FundingFreq()).substr(0, 1));
  f.Pos("CB_FundFreq", freq == std::string::npos || m.FundingFreq().empty()
                           ? 0
                           : static_cast<int>(freq) + 1);
  // A stored method "NONE" with non-zero holds ticks Set Amount so the amounts show. If left
  // untouched, MSCOLLECTEDITS keeps the method as stored.
  const bool holdNone = ALLTRIM(m.PrepayMethod()) == "NONE" &&
                        (!m.HoldCRPer().IsZero() || !m.HoldCRTxn().IsZero());
  f.Check("cb_SetPrepay", m.IsSetFee() || holdNone);
  f.Check("cb_CalcPrepay", m.IsCalcFee());
  // The hold amounts are shown and noted whatever the method, so the save can tell whether they
  // were edited.
  f.Text(kHoldPer.control, MSNUMTEXT(m.HoldCRPer(), kHoldPer.decimals));
  f.Text(kHoldTxn.control, MSNUMTEXT(m.HoldCRTxn(), kHoldTxn.decimals));

  f.Text("t_VisaMerch", m.VisaMerch());
  f.Text("t_McrdMerch", m.McrdMerch());
  // An acquirer missing from the list shows at position 1; the acquirer lambda in MSCOLLECTEDITS
  // then keeps its stored id.
  const int visaPos = PosIn(l.acquirerIds, IntOf(m.VisaAqu()));
  const int mcrdPos = PosIn(l.acquirerIds, IntOf(m.McrdAqu()));
  f.Pos("co_VisaAqu", visaPos ? visaPos : 1);
  f.Pos("co_McrdAqu", mcrdPos ? mcrdPos : 1);
}

void MSCOLLECTEDITS(MerchantCls& m, const MerchEdForm& f, const MerchEdLists& l,
                    const MerchEdShown* shown) {
  // A control left as shown leaves its field as stored.
  const Left left(f, shown);
  for (const auto& b : TextBindings())
    if (!left.Text(b.control)) StoreField(m, b.field, Value(f.Text(b.control)));
  for (const auto& b : CheckBindings())
    if (!left.Check(b.control)) StoreField(m, b.field, Value(f.Checked(b.control)));
  // Read before the number loop, which can itself write MTRCNT or MTRAMT, so this test sees what
  // was stored beforehand.
  const bool refundLimits = m.Cargo.Has("MTRCNT") || m.Cargo.Has("MTRAMT");
  for (const auto& b : NumBindings())
    if (!left.Text(b.control)) StoreField(m, b.field, Value(NumOf(f, b.control)));
  // The new-card refund limits are read as a pair: once either differs from
  // its default or either is stored, both are stored.
  if ((!left.Text("t_ManRefCnt") || !left.Text("t_ManRefAmt")) &&
      (refundLimits || ALLTRIM(f.Text("t_ManRefCnt")) != "1" ||
       ALLTRIM(f.Text("t_ManRefAmt")) != "2500")) {
    // Written with SetCargoProperty rather than SetProp, so both tags are added even where one
    // reads the same. Example: left at 1 and 2500 with neither stored, nothing is written;
    // changing only the count to 2 stores both.
    m.SetCargoProperty("MTRCNT", Value(NumOf(f, "t_ManRefCnt")));
    m.SetCargoProperty("MTRAMT", Value(NumOf(f, "t_ManRefAmt")));
  }

  // A dealer the list lacks shows no entry; left so, the stored id stays
  // rather than becoming 0.
  if (!left.Pos("CO_Dealer")) {
    // Example with ids {4, 8}: position 2 stores 8. Position 0 stores 0 only when the stored
    // dealer was in the list; an unlisted dealer keeps its id.
    const int dealerPos = f.Pos("CO_Dealer");
    if (dealerPos >= 1 && dealerPos <= static_cast<int>(l.dealerIds.size()))
      m.SetDealer(Decimal(l.dealerIds[dealerPos - 1]));
    else if (PosIn(l.dealerIds, static_cast<int64_t>(m.Dealer().ToInt64())) > 0)
      m.SetDealer(Decimal(0));
  }
  // The class is taken as typed, so one outside the list is stored as well.
  if (!left.Text("CO_Class")) m.SetClass(UTF8LEFT(ALLTRIM(f.Text("CO_Class")), 20));
  if (!left.Pos("co_Status")) m.SetStatus(MSSTATUSLETTER(f.Pos("co_Status")));
  if (!left.Check("CB_DailyTxList")) m.SetDailyTxList(f.Checked("CB_DailyTxList") ? "Y" : "N");
  if (!left.Pos("CO_HSTProv")) m.SetHstProv(Decimal(f.Pos("CO_HSTProv")));
  if (!left.Pos("co_Lang")) {
    // Clamped, so a position of 0 stores "E" and anything past 3 stores "S".
    const int lang = std::clamp(f.Pos("co_Lang"), 1, 3);
    SetProp(m, "Lang", Value(std::string(1, "EFS"[lang - 1])));
  }

  if (!left.Pos("CO_BillType"))
    m.SetPlan(Decimal(MSBILLTYPECODE(f.Pos("CO_BillType"), IntOf(m.Plan()))));
  if (!left.Pos("CO_StateType")) m.SetStateType(Decimal(f.Pos("CO_StateType")));
  const int planPos = f.Pos("co_BillPlan");
  // A position outside the plan list leaves BillPlan as stored, even when the combo was changed.
  if (!left.Pos("co_BillPlan") && planPos >= 1 && planPos <= static_cast<int>(l.planCodes.size()))
    SetProp(m, "BillPlan", Value(l.planCodes[planPos - 1]));
  // Position 0 (no entry) never stores.
  if (!left.Pos("co_AddOn") && f.Pos("co_AddOn") >= 1)
    SetProp(m, "BillAddOn", Value(Decimal(f.Pos("co_AddOn"))));

  const int storedPay = IntOf(m.PayType());
  // The card test uses the new code when the combo changed, so switching to a card payer stops the
  // bank boxes from being copied in that same save.
  const int pay = left.Pos("CB_PayType") ? storedPay : MSPAYTYPECODE(f.Pos("CB_PayType"), storedPay);
  if (!left.Pos("CB_PayType")) SetProp(m, "PayType", Value(Decimal(pay)));
  if (!MSISCARDPAYER(pay)) {
    if (!left.Text("T_BankInst")) m.SetBankInst(f.Text("T_BankInst"));
    if (!left.Text("T_BankTransit")) m.SetBankTransit(f.Text("T_BankTransit"));
    if (!left.Text("T_BankAcct")) m.SetBankAcct(f.Text("T_BankAcct"));
  }

  const int freq = f.Pos("CB_FundFreq");
  // Only positions 1 to 3 store a letter of "DWM"; no selection keeps the stored frequency.
  if (!left.Pos("CB_FundFreq") && freq >= 1 && freq <= 3)
    SetProp(m, "FundingFreq", Value(std::string(1, "DWM"[freq - 1])));
  // The prepaid withholding is one setting: left whole, it stays as stored
  // (a method "NONE", or holds kept without a method).
  const bool prepayLeft = left.Check("cb_SetPrepay") && left.Check("cb_CalcPrepay") &&
                          left.Text(kHoldPer.control) && left.Text(kHoldTxn.control);
  if (prepayLeft) {
    // as stored
  } else if (f.Checked("cb_SetPrepay")) {
    SetProp(m, "PrepayMethod", Value(std::string("SET")));
    SetProp(m, "HoldCRPer", Value(NumOf(f, kHoldPer.control)));
    SetProp(m, "HoldCRTxn", Value(NumOf(f, kHoldTxn.control)));
  } else if (f.Checked("cb_CalcPrepay")) {
    // CALC leaves the hold amounts as stored.
    SetProp(m, "PrepayMethod", Value(std::string("CALC")));
  } else {
    // Neither box ticked clears the method and zeroes both holds.
    SetProp(m, "PrepayMethod", Value(std::string()));
    SetProp(m, "HoldCRPer", Value(Decimal(0)));
    SetProp(m, "HoldCRTxn", Value(Decimal(0)));
  }

  // Merchant numbers keep only letters and digits, e.g. "12 34-5" stores "12345".
  if (!left.Text("t_VisaMerch")) m.SetVisaMerch(MSLETTERSDIGITS(f.Text("t_VisaMerch")));
  if (!left.Text("t_McrdMerch")) m.SetMcrdMerch(MSLETTERSDIGITS(f.Text("t_McrdMerch")));
  // An acquirer the list does not hold is shown as "Not Assigned"; left
  // there, the stored id stays rather than becoming 0.
  auto acquirer = [&](const char* control, const Decimal& stored) {
    const int pos = f.Pos(control);
    // Example with ids {0, 7}: a stored 9 shown at 1 and left there returns 9. Choosing 2 returns
    // 7, and choosing 1 for a stored 7 returns 0.
    if (left.Pos(control) || (pos <= 1 && PosIn(l.acquirerIds, IntOf(stored)) == 0)) return stored;
    return Decimal(MEGETAQU(l, pos));
  };
  m.SetVisaAqu(acquirer("co_VisaAqu", m.VisaAqu()));
  m.SetMcrdAqu(acquirer("co_McrdAqu", m.McrdAqu()));
}

void MSTIDYMERCHNUMBERS(MerchantCls& m) {
  // Applies the cleaning the save gives the Visa and Mastercard boxes to the numbers no control
  // holds.
  m.SetAmexMerch(MSLETTERSDIGITS(m.AmexMerch()));
  m.SetDiscMerch(MSLETTERSDIGITS(m.DiscMerch()));
  m.SetJcbMerch(MSLETTERSDIGITS(m.JcbMerch()));
  m.SetDebitMerch(MSLETTERSDIGITS(m.DebitMerch()));
}

std::vector<std::string> MSBADNUMBERS(const MerchEdForm& f) {
  std::vector<std::string> bad;
  auto check = [&](const NumBinding& b) {
    const std::string t = ALLTRIM(f.Text(b.control));
    // Strictly a number: "2,90" would otherwise be read as 2.
    if (!t.empty() && !Decimal::Parse(t)) bad.push_back(b.caption);
  };
  for (const auto& b : NumBindings()) check(b);
  // The hold boxes count only with Set Amount ticked, the only case in which MSCOLLECTEDITS reads
  // them.
  if (f.Checked("cb_SetPrepay")) {
    check(kHoldPer);
    check(kHoldTxn);
  }
  return bad;
}

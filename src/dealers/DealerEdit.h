#pragma once
// The "Dealer Maintenance" window (DEALEREDIT, menu letter "D"): the dealer
// combo with "New Dealer" and "Done", and eight pages (Info, Notes,
// Settings, Onboarding, Residual, Merchants, Charges, History). The dealer
// record is saved when the operator switches dealers or presses "Done";
// charges, pricing models and the models' workflow are written at once.
//
// The window's decisions are the plain functions below (list lines, what
// the operator's boxes are stored as, which Residual controls show, the
// checks of the two input windows); DealerEditData.cpp holds the tables the
// window reads and writes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Decimal.h"
#include "dealers/DealerCls.h"

// ---- Dealer charges -----------------------------------------------------------------

struct DealerChargeRow {
  int64_t id = 0;
  std::string date;    // "" one-time, "RECUR" recurring, YYYYMMDD posted
  std::string merchId;  // "" for no merchant
  std::string descrip;
  Decimal amount;  // positive; a credit is flagged, never negative
  bool credit = false;
  std::string inStmt;  // YYYYMM01 of the statement that billed it, "" while not billed
};

// Pending charges are those a statement has not billed yet and that carry no
// posting date: only they may be edited or deleted. A charge the billing run
// tagged is history, whatever its Date says.
bool DLRCHARGEPENDING(const DealerChargeRow& c);
// "Charges": Date padded to 6, Descrip padded to 24, the amount in 8 with 2
// decimals, "CR " or 3 blanks, MerchID.
std::string DLRCHARGELINE(const DealerChargeRow& c);
// "History": the month and year it was posted ("03/24", from Date, else from
// the statement month), a blank, then the line above without its Date.
std::string DLRHISTORYLINE(const DealerChargeRow& c);
// Pending rows by Date then Descrip; the others by posting date, newest
// first, then Descrip.
void DLRSPLITCHARGES(const std::vector<DealerChargeRow>& all, std::vector<DealerChargeRow>& pending,
                     std::vector<DealerChargeRow>& history);

// What the "Add/Edit Dealer Charge" window gives.
struct DealerChargeInput {
  std::string descrip;
  Decimal amount;
  bool credit = false;
  bool recurring = false;
  std::string merchId;  // "" for "No Merchant"
};
inline constexpr int DLRCHARGEDESCRIPCHARS = 30;
// The message that keeps the window open, "" when the input may be stored.
std::string DLRCHARGECHECK(const DealerChargeInput& in);
// "Delete this charge ?" with the charge.
std::string DLRCHARGEDELETEQUESTION(const DealerChargeRow& c);

// ---- Pricing models ---------------------------------------------------------------------

struct DealerPricingModel {
  int64_t id = 0;  // 0 until inserted
  int64_t dealerId = 0;
  std::string name = "New Pricing Model";
  std::string billingPlan;  // plan code
  std::string regCode;
  Decimal monthlyFee = Decimal(10);
  Decimal perTxnAmount = Decimal(25);  // cents
  Decimal perTxnPercent = Decimal::FromParts(29, 1);
  Decimal minPerTxnPercent = Decimal::FromParts(29, 1);
  std::string mcc = "8398";
  std::string workflow;
  bool nonProOnly = false;
  bool disabled = false;
  // Kept in Cargo; other tags of a stored model are kept as they were.
  Decimal perRefund = Decimal(25);  // cents
  std::string title = "Customer facing title";
  std::string descrip = "Customer facing description";  // line breaks as CR LF here
  Decimal bankDeposit;  // dollars
  bool billOnActivity = false;
  std::string cargo;  // the stored Cargo text the tags above were read from
};

// ("[Dis]", "[Def]" or nothing) + name padded to 20, "NP" or 2 blanks, the
// plan right-aligned in 3, the minimum and base rates in 6 with 2 decimals and
// "%", cents per transaction in 5 with 1 decimal and "c", "$" and the monthly
// fee right-aligned in 7 with 2 decimals, a blank and the workflow.
std::string DLRMODELLINE(const DealerPricingModel& m, int64_t defaultModel);
// The message that keeps the window open, "" when the model may be stored.
std::string DLRMODELCHECK(const DealerPricingModel& m);
// The model's Cargo text: its stored tags with the five of this window
// replaced. Numbers are right-aligned decimal text ten wide, flags Y/N, the
// description's line breaks "~".
std::string DLRMODELCARGO(const DealerPricingModel& m);
// The five Cargo values of a stored model into `m` (defaults for missing tags:
// no refund fee, the name as title, `planDescrip` as description, a deposit of
// 1.00, not billed on activity).
void DLRMODELFROMCARGO(DealerPricingModel& m, const std::string& planDescrip);

// Which buttons of the model list show for the selected line.
struct DealerModelButtons {
  bool edit = false;
  bool disable = false;         // shown
  bool disableEnabled = false;  // the default model cannot be disabled
  std::string disableCaption = "Disable";
  bool makeDefault = false;
};
DealerModelButtons DLRMODELBUTTONS(const DealerPricingModel* selected, int64_t defaultModel);

// ---- Reading the boxes back ---------------------------------------------------------------

// The letters and digits of the box in upper case when exactly `count` of
// them, else "" (merchant prefix 4, platform code 3).
std::string DLRCODEFROMBOX(const std::string& box, size_t count);
// A plan string from its four boxes: the trimmed texts joined by "|". An
// empty box is kept (it reads as 0); nullopt, with the box's position from 1
// in *bad, when a box holds something that is not a number.
std::optional<std::string> DLRPLANTEXT(const std::array<std::string, 4>& boxes, int* bad = nullptr);
// The four numbers of a plan string as the boxes show them (trimmed decimal
// text; a missing piece shows 0).
std::array<std::string, 4> DLRPLANBOXES(const std::string& planText);

// ---- What the Residual page shows ------------------------------------------------------

struct DealerResidualView {
  bool inclCancel = false;
  bool classA = false;       // Class A split label, admin fees
  bool classASplit = false;  // the Class A split box itself
  bool follow = false;       // "Same as Rev Share"
  bool revShare = false;     // rev-share split and admin fees, "Tiered"
  bool tiers = false;
  bool chargeFees = false;
  bool flatRate = false;  // flat-rate split, buy rate, for-profit uplift
};
DealerResidualView DLRRESIDUALVIEW(int planIndex, bool tiered, bool follow);

// ---- Lists ----------------------------------------------------------------------------

// status + "] " + ID + " - " + name; the label "n Merchants [ a Active, c Class A ]".
struct DealerMerchantList {
  std::vector<std::string> lines;
  std::string label;
};
// The workflow entries: "    <<default onboard workflow>>" then "Code - Name"
// of the enabled workflows by name; codes in parallel ("" for the first).
struct DealerWorkflows {
  std::vector<std::string> entries;
  std::vector<std::string> codes;
};
inline constexpr const char* DLRDEFAULTWORKFLOW = "    <<default onboard workflow>>";
// The code of an entry: its first 4 characters, blanks counting as none.
std::string DLRWORKFLOWCODE(const std::string& entry);

// The province names of the combo, code n at position n.
const std::vector<std::string>& DLRPROVINCES();

// ---- The tables the window reads and writes (DealerEditData.cpp) --------------------------

std::vector<DealerChargeRow> DLRCHARGES(int64_t dealerId);
// Error texts are the server's.
bool DLRCHARGEINSERT(int64_t dealerId, const DealerChargeInput& in, std::string* error);
enum class DlrChargeWrite { Done, Missing, Billed, Failed, Changed };
// Only a charge still pending is changed; *error holds the statement
// (Missing) or the server's text (Failed). Given the row as the form showed
// it (`was`), only while the charge still holds it: another workstation's
// edit made meanwhile is Changed, never overwritten.
DlrChargeWrite DLRCHARGEUPDATE(int64_t id, const DealerChargeInput& in, std::string* error,
                               const DealerChargeRow* was = nullptr);
DlrChargeWrite DLRCHARGEDELETE(int64_t id, std::string* error);

// The merchants a charge may be billed to: the dealer's active and Class A
// merchants as {ID, name}, by status then ID.
std::vector<std::pair<std::string, std::string>> DLRCHARGEMERCHANTS(int64_t dealerId);

std::vector<DealerPricingModel> DLRMODELS(int64_t dealerId);
// Inserts (with a new RegCode) or updates the model. A model whose row is
// gone sets *missing and gives the statement that looked for it in *error;
// other errors are the server's. Given the model as the form showed it
// (`was`), an update is made only while the row still holds it.
bool DLRMODELSAVE(DealerPricingModel& m, std::string* error, bool* missing = nullptr,
                  const DealerPricingModel* was = nullptr);
bool DLRMODELSETDISABLED(int64_t id, bool disabled, std::string* error);
// Every model of the dealer gets the workflow code.
bool DLRMODELSSETWORKFLOW(int64_t dealerId, const std::string& code, std::string* error);

DealerWorkflows DLRWORKFLOWS();
DealerMerchantList DLRMERCHANTS(int64_t dealerId);
// The dealer's notes and tasks, newest first: type, age right-aligned in 5,
// a blank, description.
struct DealerNoteLine {
  Decimal id;
  std::string line;
};
std::vector<DealerNoteLine> DLRNOTES(const std::string& asMerch);

// Saving the operator's changes over what is stored now: `shown` is the
// record as it was read, `baseline` the controls read back right after they
// were filled, `mine` the controls read back now. A field the operator left
// alone takes what another workstation stored meanwhile; a field both
// changed to different values is a conflict, named in *conflicts, and
// nothing is written unless `force`. On success `mine` holds what was saved.
enum class DlrSave { Saved, Unchanged, Conflict, Failed };
DlrSave DLRSAVECHANGES(DealerCls& mine, const DealerCls& baseline, const DealerCls& shown, bool force,
                       std::vector<std::string>* conflicts, std::string* error);

// ---- The window ---------------------------------------------------------------------------

inline constexpr const char* DEALEREDITWINDOW = "DealerEdit";
void DEALEREDIT();

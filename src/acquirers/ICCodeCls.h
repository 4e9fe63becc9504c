#pragma once
// Interchange (charge type) codes of the acquirers, one row of the common
// table `iccostcodes` per source and code: description, card brand, the
// classification flags the billing plans read, and a dated cost table in
// basis points and cents per transaction. Also the Billing menu's list,
// editor and the import of a pasted interchange table.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Date.h"
#include "common/Decimal.h"
#include "common/Value.h"

struct ICCostEntry {
  Date date;      // effective date
  Decimal bps;    // basis points (decimals allowed)
  Decimal cents;  // cents per transaction
};

// The twelve flag letters in their positions.
inline constexpr const char* ICFLAGLETTERS = "PUBFDGCEVSRT";

class ICCodeCls : public Object {
 public:
  std::string ClassName() const override { return "ICCODECLS"; }

  int64_t id = 0;
  std::string Source;
  std::string Code = "00000";
  std::string Descrip;
  std::string Short;
  std::string Brand = "Visa";
  std::string Flags;
  std::string StopDate;  // YYYYMMDD, "" when not stopped
  std::vector<ICCostEntry> CostTable;
  std::string Comments;  // newest line first
  std::string Cargo;
  bool Error = false;
  std::string ErrorMsg;

  // One text per entry, newest first: "1.650% 10.0c eff 03/01/26".
  std::vector<std::string> CostList() const;
  // Position (from 1) of the last entry dated strictly before the date
  // (default today); 0 when none.
  int CostEntry(const Date& date = Date()) const;
  int CostIndex(const Date& date = Date()) const { return CostEntry(date); }
  // Refuses a stopped code, a date before the last entry's and an unchanged cost.
  bool AddCostEntry(const Date& date, const Decimal& bps, const Decimal& cents);
  void AddComment(const std::string& text);
  Decimal CostBPS(const Date& date = Date()) const;
  Decimal BPS() const { return CostBPS(); }
  Decimal CostCPT(const Date& date = Date()) const;
  Decimal CPT() const { return CostCPT(); }
  // The cost in effect today: " 1.650% + $0.1000".
  std::string CostLabel() const;
  // StopDate set and the date (default today) after it.
  bool IsStopped(const Date& date = Date()) const;

  bool HasFlag(char letter) const;
  bool IsPremium() const { return HasFlag('P'); }
  bool IsUltra() const { return HasFlag('U'); }
  bool IsBusiness() const { return HasFlag('B'); }
  bool IsForeign() const { return HasFlag('F'); }
  bool IsDebit() const { return HasFlag('D'); }
  bool IsPrepaid() const { return HasFlag('G'); }
  bool IsStdCNP() const { return HasFlag('C'); }
  bool IsEmerging() const { return HasFlag('E'); }
  bool IsEverday() const { return HasFlag('V'); }
  bool IsSupermarket() const { return HasFlag('S'); }
  bool IsRecurring() const { return HasFlag('R'); }
  bool IsTiered() const { return HasFlag('T'); }
  bool IsUnknown() const { return HasFlag('X'); }

  bool IsVisa() const { return BrandIs('V'); }
  bool IsMasterCard() const { return BrandIs('M'); }
  bool IsAmex() const { return BrandIs('A'); }
  bool IsDiscover() const { return BrandIs('D'); }
  bool IsInterac() const { return BrandIs('I'); }
  bool IsOtherBrand() const { return BrandIs('O'); }

  void ClearError();
  // Back to a new, empty code.
  void New();
  bool Load(const std::string& code, const std::string& source = "Elavon");
  // Takes every column of a row of `iccostcodes` as read.
  void FromRow(const ValueMap& row);
  bool Save();
  // The editor on this object; true when it was saved.
  bool Edit(bool noCancel = false);

 private:
  bool BrandIs(char c) const;
  // The row as this object was read or last saved: per written column (but
  // CostLabel) its text as the server holds it and as this object would
  // write it. A save writes only the columns changed since, and only while
  // the server still holds them as read, so a cached object never puts back
  // what another workstation changed meanwhile.
  struct Loaded {
    std::vector<std::string> raw, form;
  };
  std::optional<Loaded> loaded_;
};

using ICCodeRef = std::shared_ptr<ICCodeCls>;

// The brands offered.
const std::vector<std::string>& ICBRANDS();
// "Elavon" codes are five characters, zero-padded on the left.
std::string ICNORMCODE(const std::string& code, const std::string& source);
// The twelve-position flag text of a set of letters ("P..F........").
std::string ICFLAGSTEXT(const std::string& letters);
// True when a cost entry dated `date` would change nothing: the table holds
// entries and the cost in effect from that date on is the same. An entry
// already dated that day counts, so a table loaded twice for one date adds
// its entry once.
bool ICSAMECOST(const ICCodeCls& c, const Date& date, const Decimal& bps, const Decimal& cents);

// The cached or loaded code; when not found an empty object with Error and
// ErrorMsg "Invalid ICCode <code>".
ICCodeRef ICCODE(const std::string& code, const std::string& source = "Elavon");
// From the cache "ICCodeObject", else loaded and cached when found.
bool GETICCODE(const std::string& code, const std::string& source, ICCodeRef& out);

// ---- Windows ----------------------------------------------------------------

// The code list lines (brand letter, short name, code, cost label, flags),
// in the list's order, with the codes they show.
struct ICCodeListLine {
  std::string text;
  std::string code;
};
std::vector<ICCodeListLine> ICCODELISTLINES();
// "View/Edit Interchange Codes": pick, edit, repeat until nothing is picked.
void INTERCHANGECODES();
// The editor (modal); without an object a new code. True when saved.
bool ICCODEEDIT(ICCodeRef code = nullptr, bool noCancel = false);
// "Import Interchange Table".
void ICLOADTABLE();

// ---- The import, without its window -----------------------------------------

// The rows of a pasted table: rows end at LF, fields split on "," or TAB and
// trimmed, characters below 32 and above 175 dropped, empty lines skipped.
std::vector<std::vector<std::string>> ICPARSETABLE(const std::string& text);

struct ICImportResult {
  int added = 0, updated = 0, unchanged = 0, errors = 0;
  std::string errorList;  // one line per row in error
};
// Loads the rows for the brand and effective date. `editor` is the modal
// editor opened for a new code or a changed description (tests pass their
// own); it returns whether the code was saved.
ICImportResult ICIMPORTROWS(const std::vector<std::vector<std::string>>& rows,
                            const std::string& brand, const Date& effective,
                            const std::function<bool(ICCodeRef, bool noCancel)>& editor);

// Registers the Billing menu's interchange items.
void ICCODEINSTALL();

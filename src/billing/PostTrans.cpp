/*
 * Posts one-time charges and credits to merchants and keeps the list of preset charges that can
 * fill the posting form. The posting window checks what was typed, asks for a merchant when none
 * is given and asks the operator to confirm. StoreEntry then writes the posttran row and the audit
 * line together, keyed by a random PostKey that stays in the Post button's cargo until a post
 * succeeds. Presets live in one setting as an array: POSTPRESETSFROMVALUE and POSTPRESETSTOVALUE
 * convert between that array and PostPreset lists. The editor merges its changes onto the list as
 * stored now, once, when it is closed.
 */
#include "billing/PostTrans.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/DealerFunc.h"
#include "funding/Funding.h"
#include "merchants/MerchAudit.h"
#include "merchants/MerchFunc.h"
#include "shell/ErrorSys.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kCaption = "Post Transaction";
constexpr const char* kPresetSetting = "Preset Charges";
constexpr size_t kDescChars = 30;

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx). For
// example, "café" is 5 bytes but 4 characters, so padding and the 30-character limit work in
// characters rather than bytes.
size_t Utf8Len(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
// Pads to a width in characters and never cuts: PadLeft("12.50", 6) gives " 12.50", and a
// 9-character amount comes back unchanged and wider than the column.
std::string PadLeft(const std::string& s, size_t width) {
  size_t n = Utf8Len(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}
std::string PadRight(const std::string& s, size_t width) {
  size_t n = Utf8Len(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}
// Converts byte by byte; the cast to unsigned char keeps bytes above 127 from reaching toupper as
// negative values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Money(const Decimal& d) { return d.ToFixed(2); }

// A description longer than the box's 30 characters is refused by the
// field's name, never cut: nothing typed or pasted is lost without a word.
std::optional<std::string> DescriptionTooLong(const std::string& text) {
  // The limit applies to trimmed text, so surrounding blanks do not count. For example, 31
  // characters gives "... at most 30 characters (31 entered)".
  const size_t n = Utf8Len(text);
  if (n <= kDescChars) return std::nullopt;
  return "Description may hold at most " + std::to_string(kDescChars) + " characters (" +
         std::to_string(n) + " entered)";
}

// Text shown back in a message: long input is cut so a pasted page stays readable.
std::string Shown(const std::string& text) {
  // For example, a 40-character paste is shown as its first 24 characters followed by "...".
  std::string t = ALLTRIM(text);
  return Utf8Len(t) > 24 ? UTF8LEFT(t, 24) + "..." : t;
}

void SortPresets(std::vector<PostPreset>& list) {
  // The comparison is case-insensitive, and stable_sort keeps entries whose upper-cased
  // descriptions are equal in the order they already had.
  std::stable_sort(list.begin(), list.end(), [](const PostPreset& a, const PostPreset& b) {
    return Upper(a.description) < Upper(b.description);
  });
}

// An amount of a stored preset: a number, or a number's text, from 0 to the
// editor's most with 2 decimals.
std::optional<Decimal> PresetAmount(const Value& v) {
  // Any value that is neither a number nor text leaves d empty, so it is refused below.
  std::optional<Decimal> d;
  if (v.IsNumber()) {
    d = v.Number();
  } else if (v.IsText()) {
    std::string t = ALLTRIM(v.Text());
    // A blank text reads as 0 rather than failing, so a preset stored with an empty amount stays
    // usable.
    if (t.empty()) return Decimal(0);
    d = Decimal::Parse(t);
  }
  // An amount with more than 2 decimals is refused, not rounded: 12.345 rounds to 12.35, which
  // differs from the input, so nullopt is returned.
  if (!d || d->IsNegative() || *d > kPresetMaxAmount || d->Round(2) != *d) return std::nullopt;
  return d->Round(2);
}

// The column that gives each posting its identity, when this database has it.
bool HasPostKey() {
  // The answer is cached per database name, so switching databases asks again. Only answers that
  // were actually read get cached.
  static std::map<std::string, bool> known;
  const std::string db = OSERVER->cDBName();
  auto it = known.find(db);
  if (it != known.end()) return it->second;
  auto q = OSERVER->Query("SHOW COLUMNS FROM posttran LIKE 'PostKey'");
  // On a failed query the column is taken as absent and nothing is cached; that post is then
  // stored without a key.
  if (!q || q->NetErr()) {
    if (q) q->Error();
    return false;  // asked again next time
  }
  bool has = q->LastRec() > 0;
  known[db] = has;
  return has;
}

std::string NewPostKey() { return GETRANDSTRING(32); }

struct Entry {
  std::string merchId;
  Date date;
  std::string description;
  Decimal amount;
  Decimal dealerCost;
  bool credit = false;
  std::string key;
};

enum class Stored { Posted, AlreadyPosted, Failed };

// The posttran row and the audit line, in one transaction.
Stored StoreEntry(const Entry& e, std::string* error) {
  const bool keyed = HasPostKey();
  DbTransaction tx;
  auto fail = [&](std::string why) {
    tx.Rollback();
    *error = std::move(why);
    return Stored::Failed;
  };
  if (!tx.Open()) return fail(tx.Error());
  // The PostKey column and the %7 placeholder are added together, only when the column exists;
  // e.key is passed either way and is unused when there is no %7.
  std::string sql = SQLSUBSTITUTE(
      "INSERT INTO posttran (MerchantID, `DateTime`, Description, Amount, DlrCost, Credit, "
      "`Type`" +
          std::string(keyed ? ", PostKey" : "") + ") VALUES (%1, %2, %3, %4, %5, %6, 'POST'" +
          (keyed ? ", %7" : "") + ")",
      e.merchId, e.date.Sql(), ALLTRIM(e.description), e.amount, e.dealerCost, e.credit, e.key);
  if (!OSERVER->Execute(sql)) {
    std::string why = OSERVER->Error();
    tx.Rollback();
    // A duplicate-key error counts as already posted only if a row with this key can actually be
    // found. Any other error, or a failed lookup, is reported as Failed. The transaction is
    // already rolled back at this point, so fail() is not used.
    if (keyed && why.find("Duplicate entry") != std::string::npos &&
        SQLGETVALUE("SELECT COUNT(*) FROM posttran WHERE PostKey=%1", Value(0), e.key)
                .Number() > Decimal(0))
      return Stored::AlreadyPosted;
    *error = why;
    return Stored::Failed;
  }
  std::string audit = "POST Date:" + e.date.Display() + " " + ALLTRIM(e.description) + " $" +
                      Money(e.amount) + (e.credit ? " CREDIT [" : " [") + Money(e.dealerCost) +
                      "]";
  // A failed audit line rolls back the inserted row as well, so a posting is never left without
  // its audit line.
  if (!MERCHADDAUDIT(e.merchId, audit)) return fail("The audit line could not be written");
  if (!tx.Commit()) return fail(tx.Error());
  return Stored::Posted;
}

}  // namespace

std::optional<Decimal> POSTPARSEMONEY(const std::string& text, const std::string& label,
                                      const Decimal& most, std::string* error) {
  std::string t = ALLTRIM(text);
  // A blank text reads as 0. A negative number passes when its absolute value is within most, so
  // "-5" gives -5.00 and the callers decide about the sign.
  std::optional<Decimal> d = t.empty() ? std::optional<Decimal>(Decimal(0)) : Decimal::Parse(t);
  // "1.005" fails the decimal check, and "1e20" fails the size check against most.
  if (d && d->Abs() <= most && d->Round(2) == *d) return d->Round(2);
  if (error)
    *error = label + " must be a number of at most " + STRC(most) +
             " with no more than 2 decimals" + (t.empty() ? "" : ": " + Shown(t));
  return std::nullopt;
}

// ---- Presets ----------------------------------------------------------------

std::vector<PostPreset> POSTDEFAULTPRESETS() {
  static const std::pair<const char*, int> kDefaults[] = {
      {"Credit Account Setup", 715}, {"Debit Account Setup", 75},
      {"PinPad Key Injection", 50},  {"NSF Payment Rebilled", 0},
      {"NSF Charge First Time", 25}, {"NSF Charge Repeated", 50},
      {"Shipping-Ground", 20},       {"Shipping-Express", 50},
      {"PINPad Service Swap", 150},  {"PINPad Not Returned", 300},
      {"PINPad Cable", 50},          {"Reconnect Charge", 250},
      {"Credit Account Change", 50}, {"Debit Account Change", 50},
      {"Bank Account Change", 50},   {"Billing Adjustment", 0}};
  std::vector<PostPreset> list;
  // In each default preset the dealer cost equals the amount and the action is blank.
  for (const auto& [d, a] : kDefaults) list.push_back({d, Decimal(a), Decimal(a), ""});
  SortPresets(list);
  return list;
}

PresetRead POSTPRESETSFROMVALUE(const Value& stored) {
  PresetRead out;
  if (!stored.IsArray()) {
    // Nil or an empty text means nothing is stored and is not counted. Any other non-array value
    // counts as one skipped entry.
    out.skipped = stored.IsNil() || (stored.IsText() && stored.Text().empty()) ? 0 : 1;
    return out;
  }
  const Array& items = stored.Arr();
  for (size_t i = 0; i < items.size(); ++i) {
    // Once the limit is reached, every remaining item counts as skipped: 510 good items give 500
    // presets and 10 skipped.
    if (out.presets.size() >= kPresetMaxEntries) {
      out.skipped += static_cast<int>(items.size() - i);
      break;
    }
    const Value& item = items[i];
    if (!item.IsArray() || item.Arr().size() < 2 || !item.Arr()[0].IsText()) {
      ++out.skipped;
      continue;
    }
    const Array& e = item.Arr();
    PostPreset p;
    p.description = ALLTRIM(UTF8LEFT(ALLTRIM(e[0].Text()), kDescChars));  // no blank left at the cut
    std::optional<Decimal> amount = PresetAmount(e[1]);
    std::optional<Decimal> cost = amount;
    // A missing, nil or blank dealer cost takes the amount. A dealer cost that is present but
    // invalid skips the whole entry.
    if (e.size() > 2 && !e[2].IsNil() && !(e[2].IsText() && ALLTRIM(e[2].Text()).empty()))
      cost = PresetAmount(e[2]);
    if (p.description.empty() || !amount || !cost) {
      ++out.skipped;
      continue;
    }
    p.amount = *amount;
    p.dealerCost = *cost;
    // An action that is not text is dropped; a text action is cut to 10 characters.
    if (e.size() > 3 && e[3].IsText()) p.action = UTF8LEFT(e[3].Text(), 10);
    out.presets.push_back(std::move(p));
  }
  SortPresets(out.presets);
  return out;
}

Value POSTPRESETSTOVALUE(const std::vector<PostPreset>& presets) {
  Array list;
  for (const auto& p : presets) {
    // Always writes four elements, which POSTPRESETSFROMVALUE reads back unchanged.
    list.push_back(
        Value(Array{Value(p.description), Value(p.amount), Value(p.dealerCost), Value(p.action)}));
  }
  return Value(std::move(list));
}

PresetRead POSTLOADPRESETS() {
  return POSTPRESETSFROMVALUE(SETTLOAD(kPresetSetting, Value(Array{}), true));
}

std::string POSTPRESETLINE(const PostPreset& p) {
  // For example, an amount of 50 gives " 50.00 PinPad Cable", while 715 gives "715.00 ...", which
  // fills the width exactly.
  return PadLeft(Money(p.amount), 6) + " " + p.description;
}

// ---- View Posts -------------------------------------------------------------

std::string POSTVIEWTEXT(const std::string& merchId) {
  std::string sql =
      "SELECT MerchantID, DATE_FORMAT(`DateTime`, '%Y-%m-%d') AS Dt, Description, Amount, Credit "
      "FROM posttran";
  // With no merchant, every row is listed, grouped by merchant. PostCode breaks ties between rows
  // with the same date and time.
  Array rows = merchId.empty()
                   ? SQLGETHASHLIST(sql + " ORDER BY MerchantID, `DateTime`, PostCode")
                   : SQLGETHASHLIST(sql + " WHERE MerchantID=%1 ORDER BY `DateTime`, PostCode",
                                    merchId);
  std::string text =
      "Merch ID     Date         Description        Amount\r\n"
      "--------  ----------  --------------------  --------\r\n";
  for (const Value& r : rows) {
    const ValueMap& m = r.Map();
    Decimal amount = m.Get("Amount").Number();
    // Credits are shown as negative amounts, so the list reads as money owed.
    if (m.Get("Credit").Logical()) amount = -amount;
    // A NULL date comes back as non-text and is shown as a blank column.
    std::string date = m.Get("Dt").IsText() ? m.Get("Dt").Text() : std::string();
    text += PadRight(m.Get("MerchantID").Text(), 8) + "  " + PadRight(date, 10) + "  " +
            PadRight(UTF8LEFT(m.Get("Description").Text(), 20), 20) + "  " +
            PadLeft(Money(amount), 8) + "\r\n";
  }
  return text;
}

// ---- The window -------------------------------------------------------------

namespace {

class PostWindow {
 public:
  explicit PostWindow(const PostTranArgs& a)
      : args_(a), w_("PostTran", "Corvanta Administration - Post Transaction", 470, 300) {
    w_.SetBackColor({240, 240, 240});
    merchants_ = MERCHLIST(false, Value("A"));
    w_.AddLabel("l_merch", "Merchant ID", {12, 10, 100, 22});
    w_.AddComboBox("cb_merch", {10, 120, 120, 24}, merchants_);
    // Combo values are 1-based positions into merchants_, so 0 selects nothing.
    w_.Set("cb_merch", "Value", Value(0));  // none chosen: Post asks
    w_.AddButton("b_view", "View Posts", {10, 340, 110, 26});
    w_.AddLabel("l_date", "Effective Date", {46, 10, 100, 22});
    w_.AddDatePicker("dp_date", {44, 120, 120, 24}, PROGRAMCLOCK().Now().date);
    w_.AddLabel("l_desc", "Description", {80, 10, 100, 22});
    // No length limit in the box: a paste that would not fit is refused on
    // "Post" with the field's name rather than cut where nobody sees it.
    w_.AddTextBox("t_desc", {78, 120, 260, 24});
    w_.AddButton("b_presets", "...", {78, 390, 30, 24}).SetToolTip("Preset charges");
    w_.AddLabel("l_amt", "Amount", {114, 10, 100, 22});
    w_.AddTextBox("t_amt", {112, 120, 100, 24});
    w_.AddCheckBox("ch_credit", "Credit", {112, 240, 100, 24});
    w_.AddLabel("l_dlrcost", "Dealer Cost", {148, 10, 100, 22});
    w_.AddTextBox("t_dlrcost", {146, 120, 100, 24});
    w_.AddButton("b_post", "Post", {220, 120, 100, 30});
    w_.AddButton("b_exit", "Exit", {220, 250, 100, 30});
    // With a merchant given, the merchant choice and View Posts are hidden, and the fields start
    // from the caller's values. A missing dealer cost shows the amount.
    if (!args_.merchId.empty()) {
      w_["l_merch"].SetVisible(false);
      w_["cb_merch"].SetVisible(false);
      w_["b_view"].SetVisible(false);
      w_.Set("t_desc", "Value", Value(args_.description));
      w_.Set("t_amt", "Value", Value(Money(args_.amount)));
      w_.Set("t_dlrcost", "Value", Value(Money(args_.dealerCost.value_or(args_.amount))));
      w_.Set("ch_credit", "Value", Value(args_.credit));
    } else {
      Clear();
    }
    // A key exists before the first press of Post and is replaced only after a post succeeds or is
    // found already posted.
    NewKey();

    // Every change to a valid, positive amount overwrites the dealer cost with that amount. A
    // zero, negative or unreadable amount leaves the dealer cost as it is. No message is shown
    // while typing, since error is null.
    w_.On("t_amt", kit::Action::Change, [this](const kit::Event& e) {
      std::optional<Decimal> d = POSTPARSEMONEY(e.value.Text(), "Amount", kPostMaxAmount, nullptr);
      if (d && *d > Decimal(0)) w_.Set("t_dlrcost", "Value", Value(Money(*d)));
    });
    w_.On("b_presets", kit::Action::Click, [this](const kit::Event&) { Presets(); });
    w_.On("b_view", kit::Action::Click, [this](const kit::Event&) {
      OPERATOR().ShowText("Post Transaction List", POSTVIEWTEXT(SelectedMerchant()), false);
    });
    w_.On("b_post", kit::Action::Click, [this](const kit::Event&) {
      // A second press while this one asks its questions is ignored.
      if (posting_) return;
      posting_ = true;
      // The button stays disabled while Post shows its dialogs, and is enabled again only if the
      // window stays open.
      w_["b_post"].SetEnabled(false);
      bool close = Post();
      posting_ = false;
      if (close) {
        // Returns right after Release so nothing else touches the released window.
        w_.Release();
        return;
      }
      w_["b_post"].SetEnabled(true);
    });
    w_.On("b_exit", kit::Action::Click, [this](const kit::Event&) { w_.Release(); });
  }

  void Run() { w_.Activate(); }

 private:
  std::string SelectedMerchant() const {
    // Maps the 1-based combo position to the merchant ID; 0 or any out-of-range position gives "",
    // which makes Post ask for an ID.
    int pos = static_cast<int>(w_.Get("cb_merch", "Value").Number().ToInt64());
    return pos >= 1 && pos <= static_cast<int>(merchants_.size()) ? merchants_[pos - 1]
                                                                    : std::string();
  }
  void NewKey() { w_["b_post"].cargo = Value(NewPostKey()); }
  void Clear() {
    w_.Set("t_desc", "Value", Value(""));
    w_.Set("t_amt", "Value", Value("0"));
    w_.Set("ch_credit", "Value", Value(false));
    w_.Set("t_dlrcost", "Value", Value("0"));
  }
  void Stop(const std::string& text, const std::string& caption = kCaption) {
    OPERATOR().Message(MsgKind::Stop, caption, text);
  }

  void Presets() {
    PresetRead read = POSTLOADPRESETS();
    std::vector<PostPreset> list = read.presets;
    // When the stored list is empty, the defaults are only offered here; they are not saved.
    if (list.empty()) {
      if (!OPERATOR().YesNo(kCaption, "Use default list of preset charges?", false)) return;
      list = POSTDEFAULTPRESETS();
    }
    SelectRequest req;
    req.title = kPresetSetting;
    for (const auto& p : list) req.items.push_back(POSTPRESETLINE(p));
    SelectResult r = OPERATOR().Select(req);
    // A choice outside 1..size, such as a cancelled selection, changes nothing.
    if (r.choice < 1 || r.choice > static_cast<int>(list.size())) return;
    const PostPreset& p = list[r.choice - 1];
    w_.Set("t_desc", "Value", Value(p.description));
    w_.Set("t_amt", "Value", Value(Money(p.amount)));
    w_.Set("t_dlrcost", "Value", Value(Money(p.dealerCost)));
  }

  // One press of "Post"; true when the window is to close.
  bool Post() {
    Entry e;
    e.description = ALLTRIM(w_.Get("t_desc", "Value").Text());
    e.credit = w_.Get("ch_credit", "Value").Logical();
    e.date = w_.Get("dp_date", "Value").DateValue();
    std::string amtError, costError;
    std::optional<Decimal> amount =
        POSTPARSEMONEY(w_.Get("t_amt", "Value").Text(), "Amount", kPostMaxAmount, &amtError);
    std::optional<Decimal> cost = POSTPARSEMONEY(w_.Get("t_dlrcost", "Value").Text(),
                                                 "Dealer Cost", kPostMaxAmount, &costError);
    // Valid amounts are written back in money form (for example "7.5" becomes "7.50") even when a
    // later check stops the post.
    if (amount) w_.Set("t_amt", "Value", Value(Money(*amount)));
    if (cost) w_.Set("t_dlrcost", "Value", Value(Money(*cost)));
    if (e.description.empty()) {
      Stop("The description must be entered");
      return false;
    }
    if (auto tooLong = DescriptionTooLong(e.description)) {
      Stop(*tooLong);
      return false;
    }
    // Reports the Amount error first when both fields are unreadable.
    if (!amount || !cost) {
      Stop(!amount ? amtError : costError);
      return false;
    }
    if (amount->IsNegative() || cost->IsNegative()) {
      Stop("Neither Amount or Dealer Cost may be negative");
      return false;
    }
    // Only both zero is refused; an amount of 0 with a dealer cost of 5.00 is accepted.
    if (amount->IsZero() && cost->IsZero()) {
      Stop("Both Amount and Dealer Cost cannot be zero");
      return false;
    }
    if (e.date.IsEmpty()) {
      Stop("The effective date must be entered");
      return false;
    }
    e.amount = *amount;
    e.dealerCost = *cost;

    // Only a typed ID is checked for existence; a chosen or passed ID is used as it stands.
    e.merchId = args_.merchId.empty() ? SelectedMerchant() : args_.merchId;
    if (e.merchId.empty()) {
      std::optional<std::string> typed =
          OPERATOR().Input(kCaption, "Enter the merchant ID for this post", MERCHIDPREFIX());
      if (!typed) return false;
      // A typed ID is trimmed and upper-cased, so " ab12 " becomes "AB12". An empty answer ends
      // the post quietly.
      e.merchId = Upper(ALLTRIM(*typed));
      if (e.merchId.empty()) return false;
      // A charge for an ID that is no merchant would never be billed.
      if (!MERCHEXIST(e.merchId)) {
        Stop("There is no merchant " + Shown(e.merchId) + "\r\nPost cancelled");
        return false;
      }
    }

    // A zero dealer cost must either be replaced by the amount (25.00 gives a dealer cost of
    // 25.00) or be allowed through CONFIRMOVERRIDE; refusing both ends the post.
    if (e.dealerCost.IsZero()) {
      if (OPERATOR().YesNo("Post One-Time Charge",
                           "No Dealer Cost has been assigned for this one-time charge\r\n"
                           "Automatically change it to $" +
                               PadLeft(Money(e.amount), 7) + " ?",
                           false)) {
        e.dealerCost = e.amount;
        w_.Set("t_dlrcost", "Value", Value(Money(e.dealerCost)));
      } else if (!CONFIRMOVERRIDE("Confirm recurring payment with no Dealer Cost",
                                  "Post Charge $" + Money(e.amount) + " without DlrCost " +
                                      e.merchId + " Dlr:" + DEALERNAME(MERCHDEALER(e.merchId)))) {
        return false;
      }
    }

    std::string confirm = "Post the following transaction :\r\n\r\nMerchant ID : " + e.merchId +
                          "\r\nEffective Date : " + e.date.Display() + "\r\n" + e.description +
                          " $" + Money(e.amount) + (e.credit ? " CREDIT" : "") +
                          "\r\nDealer Cost $" + Money(e.dealerCost);
    // The final question defaults to Yes. No row is written before it is answered.
    if (!OPERATOR().YesNo(kCaption, confirm, true)) return false;

    if (!SQLCONNECTED() || !RESETSQL()) {
      Stop("Cannot connect to database!\r\nPost cancelled", "Database Error");
      return false;
    }
    // The key comes from the button's cargo, so a repeated press after a failure reuses the same
    // key.
    e.key = w_["b_post"].cargo.Text();
    std::string error;
    switch (StoreEntry(e, &error)) {
      case Stored::Failed:
        // The entry stays as typed, with its key, so pressing Post again
        // cannot store it twice.
        Stop("The transaction was not posted\r\n" + error);
        return false;
      // A post that was already stored counts as done: the form is cleared and a new key made,
      // just as after a success.
      case Stored::AlreadyPosted:
        OPERATOR().Message(MsgKind::Info, kCaption,
                           "This transaction had already been posted; it was not posted again");
        break;
      case Stored::Posted:
        break;
    }
    Clear();
    NewKey();
    return args_.closeAfterPost;
  }

  PostTranArgs args_;
  kit::Window w_;
  std::vector<std::string> merchants_;
  bool posting_ = false;
};

}  // namespace

void POSTTRANSACTIONS(const PostTranArgs& args) {
  if (!CHECKPERMISSION("B", true)) return;
  PostWindow w(args);
  w.Run();
}

// ---- The preset editor ------------------------------------------------------

namespace {

// Stores what the editor changed (`edited` against the list it started from,
// `started`) onto the list as stored now, under the setting's row lock: an
// entry another workstation added, changed or removed meanwhile stays as it
// made it. A list left as it was is not written at all.
void SavePresetEdits(const std::vector<PostPreset>& started, const std::vector<PostPreset>& edited) {
  if (edited == started) return;
  // Removes one matching element of a for each element of b, so duplicates are counted: {A,A,B}
  // minus {A} gives {A,B}.
  auto minus = [](std::vector<PostPreset> a, const std::vector<PostPreset>& b) {
    for (const PostPreset& p : b)
      if (auto it = std::find(a.begin(), a.end(), p); it != a.end()) a.erase(it);
    return a;
  };
  // An edited entry appears as the old version removed and the new version added: started {A,B}
  // with edited {A,C} gives removed {B} and added {C}.
  const std::vector<PostPreset> removed = minus(started, edited), added = minus(edited, started);
  DbTransaction tx;
  // When no transaction can be opened, the edits are dropped without a message.
  if (!tx.Open()) return;
  // Locks the setting's row so another workstation saving at the same moment waits until this
  // commit.
  SQLGETVALUE("SELECT VarName FROM Settings WHERE VarName=%1 FOR UPDATE", Value(), kPresetSetting);
  // Reloads the current stored list inside the lock and removes only entries this session removed.
  // Entries added elsewhere stay.
  std::vector<PostPreset> list = minus(POSTLOADPRESETS().presets, removed);
  // An added entry already in the stored list is not added a second time.
  for (const PostPreset& p : added)
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  SortPresets(list);
  if (SETTSAVE(kPresetSetting, POSTPRESETSTOVALUE(list))) tx.Commit();
}

}  // namespace

void POSTEDITPRESETS() {
  if (!CHECKPERMISSION("P", true)) return;
  PresetRead read = POSTLOADPRESETS();
  const std::vector<PostPreset> started = read.presets;
  std::vector<PostPreset> list = read.presets;
  // Unreadable entries are reported but never shown.
  if (read.skipped > 0)
    OPERATOR().Message(MsgKind::Exclamation, "Edit Preset Charges",
                       std::to_string(read.skipped) +
                           " stored preset charges could not be read and were left out");
  // Defaults are offered only when nothing at all was stored, so a list whose entries all failed
  // to read does not lead to this offer.
  if (list.empty() && read.skipped == 0) {
    if (OPERATOR().YesNo("Edit Preset Charges", "Create default list of preset charges?", false))
      list = POSTDEFAULTPRESETS();
  }
  const std::vector<std::string> actions = {"Add/Edit", "Delete"};
  while (true) {
    SelectRequest req;
    req.title = "Edit Preset Charges";
    req.items.push_back("Add a new preset charge ...");
    for (const auto& p : list) req.items.push_back(POSTPRESETLINE(p));
    SelectResult r = OPERATOR().Select(req);
    // Any choice outside the list, including a cancel, is the only way out and the only place the
    // edits are saved.
    if (r.choice < 1 || r.choice > static_cast<int>(req.items.size())) {
      SavePresetEdits(started, list);
      return;
    }
    const bool adding = r.choice == 1;
    // Item 1 is "Add a new preset charge ...", so preset i is at choice i+1, which is list index
    // choice-2.
    PostPreset current = adding ? PostPreset{} : list[r.choice - 2];
    Array choices;
    for (const auto& a : actions) choices.push_back(Value(a));
    // Preselects the preset's last action. New presets and presets with no action start on
    // "Add/Edit".
    int actionPos = current.action == "Delete" ? 2 : 1;
    InputWindowBuild build = INPUTWINDOWREQUEST(
        "Edit Preset Charge",
        {Value("Description"), Value("Amount"), Value("Dealer Cost"), Value("Action")},
        {Value(current.description), Value(current.amount), Value(current.dealerCost),
         Value(actionPos)},
        {Value(static_cast<int>(kDescChars)), Value("9999.99"), Value("9999.99"),
         Value(choices)});
    std::optional<Array> answer = OPERATOR().Form(build.request);
    // An answer with fewer than four fields counts as cancelled, and the menu is shown again.
    if (!answer || answer->size() < 4) {
      OPERATOR().Message(MsgKind::Info, "Edit Preset Charge", "Cancelled");
      continue;
    }
    const int action = FORMCHOICE((*answer)[3], actions);
    // Delete on a new entry just discards the form.
    if (action == 2) {
      if (!adding) list.erase(list.begin() + (r.choice - 2));
      continue;
    }
    if (action != 1) {
      OPERATOR().Message(MsgKind::Info, "Edit Preset Charge", "Cancelled");
      continue;
    }
    // The form gives numbers; a typed or scripted text is read strictly.
    auto number = [](const Value& v, const char* label, std::string* err) -> std::optional<Decimal> {
      if (v.IsNumber()) {
        // Going through text means a number with a third decimal is refused, not rounded.
        return POSTPARSEMONEY(v.Number().ToString(), label, kPresetMaxAmount, err);
      }
      return POSTPARSEMONEY(v.Text(), label, kPresetMaxAmount, err);
    };
    PostPreset p;
    p.description = ALLTRIM((*answer)[0].Text());
    if (auto tooLong = DescriptionTooLong(p.description)) {
      OPERATOR().Message(MsgKind::Stop, "Edit Preset Charge", *tooLong);
      continue;
    }
    std::string err;
    std::optional<Decimal> amount = number((*answer)[1], "Amount", &err);
    // The dealer cost is read only when the amount is valid, so err holds the first failure.
    std::optional<Decimal> cost = amount ? number((*answer)[2], "Dealer Cost", &err) : std::nullopt;
    if (p.description.empty()) {
      OPERATOR().Message(MsgKind::Stop, "Edit Preset Charge", "The description must be entered");
      continue;
    }
    if (!amount || !cost) {
      OPERATOR().Message(MsgKind::Stop, "Edit Preset Charge", err);
      continue;
    }
    if (amount->IsNegative() || cost->IsNegative()) {
      OPERATOR().Message(MsgKind::Stop, "Edit Preset Charge",
                         "Neither Amount or Dealer Cost may be negative");
      continue;
    }
    p.amount = *amount;
    p.dealerCost = *cost;
    // The stored action becomes "Add/Edit", so the editor preselects it next time.
    p.action = actions[0];
    if (adding)
      list.push_back(std::move(p));
    else
      list[r.choice - 2] = std::move(p);
    // The list is sorted again after each change; indexes are taken from the menu rebuilt on the
    // next pass.
    SortPresets(list);
  }
}

void POSTTRANSINSTALL() {
  MENUREGISTER("POSTTRANSACTIONS", [] { POSTTRANSACTIONS(); });
  MENUREGISTER("POSTEDITPRESETS", [] { POSTEDITPRESETS(); });
  FUNDSETONETIMECHARGE([](const FundOneTimeCharge& c) {
    // Maps each field of the funding ledger's charge to the window's arguments in order, so its
    // own merchant and closeAfterPost setting decide how the window behaves.
    POSTTRANSACTIONS({c.merchId, c.description, c.amount, c.dealerCost, c.credit,
                      c.closeAfterPost});
  });
}

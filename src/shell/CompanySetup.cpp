// "Company Settings": the dialog over the field table of CompanySetupFields.
#include "shell/CompanySetup.h"

#include <algorithm>
#include <cctype>

#include "common/CardSeal.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/FixDb.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"
#include "shell/TemplateStore.h"

namespace {

// The window's name: SETUP, SETUPDONE, SETUPCANCEL and EMAILWRAP all find the open dialog through
// KitFindWindow by it, and SETUP also uses it as the help topic and the window's cargo.
constexpr const char* kWindow = "Setup";
constexpr const char* kTitle = "Company Settings";
constexpr kit::Color kDialogColor{212, 253, 255};

// The routine behind "Edit PAPI Templates", empty until SETUPSETPAPITEMPLATES installs one; while
// empty the button only tells the operator the templates are not available.
std::function<void()>& PapiTemplates() {
  static std::function<void()> f;
  return f;
}

// The masks the open dialog showed in its sealed boxes.
std::map<std::string, std::string>& ShownMasks() {
  // SETUP fills this just before the window opens and clears it once Activate returns, so it holds
  // masks only while the dialog is up; SETUPDONE hands it to SETUPSAVE to tell a box left as shown
  // from one that was typed into.
  static std::map<std::string, std::string> m;
  return m;
}

// Counts UTF-8 characters: every byte except a continuation byte (top bits 10) starts one.
// Example: "café" is five bytes, the é taking two, and counts as 4.
size_t Chars(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Gives exactly n characters: UTF8LEFT cuts first, blanks fill the rest, and `cut` says whether
// the input was longer. Example with n 4: "AB" gives "AB  " with cut false, "ABCDE" gives "ABCD"
// with cut true.
std::string PadRight(const std::string& s, size_t n, bool& cut) {
  cut = Chars(s) > n;
  std::string t = UTF8LEFT(s, n);
  return t + std::string(n - Chars(t), ' ');
}

// Like PadRight, but the fill goes on the left: with '0' and n 5, "123" becomes "00123".
std::string PadLeft(const std::string& s, size_t n, char with, bool& cut) {
  cut = Chars(s) > n;
  std::string t = UTF8LEFT(s, n);
  return std::string(n - Chars(t), with) + t;
}

// Keeps only ASCII digits, in order: "12-34 5" gives "12345", and a text without digits gives "".
std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  return d;
}

// A card-number field is one whose setting ends in "CCNum" with something before it, such as
// "CanCCNum" or "AmCCNum"; only these get CARDMASK instead of plain asterisks.
bool IsCardNumber(const SetupField& f) {
  return f.setting.size() > 5 && f.setting.compare(f.setting.size() - 5, 5, "CCNum") == 0;
}

// tab is the page of "tab_1" (from 1); rect is {row, column, width, height} on that page, the same
// order Row uses in CompanySetupFields.
struct Frame {
  int tab;
  const char* name;
  const char* caption;
  kit::Rect rect;
};

// The frames of the two tabs that have them.
const std::vector<Frame>& Frames() {
  // Tab 3 is Bank Account, tab 4 EFT/ACH. These tops and columns must match the frameTop and
  // column given to InFrame in CompanySetupFields (10 and 130 on tab 3; 6, 104, 202, 324 and 6,
  // 104, 202, 300 on tab 4), or the boxes fall outside their frames.
  static const std::vector<Frame> frames = {
      {3, "fr_BankAccount", "Bank Account", {10, 10, 640, 110}},
      {3, "fr_CCBilling", "Credit Card Billing", {130, 10, 640, 124}},
      {4, "fr_CWB", "CW Bank EFT Account", {6, 8, 318, 94}},
      {4, "fr_RBC", "RBC ACH Account", {104, 8, 318, 94}},
      {4, "fr_NBC", "National Bank EFT Account", {202, 8, 318, 118}},
      {4, "fr_USB", "US Bank ACH Account", {324, 8, 318, 94}},
      {4, "fr_Scotia", "Scotia EFT Account", {6, 334, 318, 94}},
      {4, "fr_BMO", "BMO EFT Account", {104, 334, 318, 94}},
      {4, "fr_DJD", "Desjardins EFT Account", {202, 334, 318, 94}},
      {4, "fr_MSCU", "MainstreetCU EFT", {300, 334, 318, 94}},
  };
  return frames;
}

// Each field is added after switching to its own page; labels get generated names "l_1", "l_2"… in
// table order. The coding picks the control: Logical a check box captioned items[0], Position a
// combo box of items, and every other coding a text box with the field's max length, password
// mask, and read-only only for ReadOnly.
void Build(kit::Window& w) {
  w.SetBackColor(kDialogColor);
  w.AddTab("tab_1", {8, 8, 664, 472},
           {"Company Info", "Website", "Bank Account", "EFT/ACH", "Elavon"});
  for (const Frame& fr : Frames()) {
    w.SetPage("tab_1", fr.tab);
    w.AddFrame(fr.name, fr.caption, fr.rect);
  }
  // Row 150 is the Credit Card Billing frame's top (130) plus 20, that frame's row 0; columns 150
  // and 400 are the Canada and USA card columns, which is why the card rows start at frame row 1.
  w.SetPage("tab_1", 3);
  w.AddLabel("l_Canada", "Canada", {150, 150, 90, 20});
  w.AddLabel("l_USA", "USA", {150, 400, 90, 20});
  int labels = 0;
  for (const SetupField& f : SETUPFIELDS()) {
    w.SetPage("tab_1", f.tab);
    if (!f.label.empty())
      w.AddLabel("l_" + std::to_string(++labels), f.label,
                 {f.rect.row + 3, f.labelCol, f.labelWidth, 20});
    kit::Control* c = nullptr;
    if (f.coding == SetupCoding::Logical) {
      c = &w.AddCheckBox(f.control, f.items.empty() ? "" : f.items[0], f.rect);
    } else if (f.coding == SetupCoding::Position) {
      c = &w.AddComboBox(f.control, f.rect, f.items);
    } else {
      kit::TextOptions o;
      o.maxLength = f.max;
      o.password = f.password;
      o.readOnly = f.coding == SetupCoding::ReadOnly;
      c = &w.AddTextBox(f.control, f.rect, o);
    }
    if (!f.tip.empty()) c->SetToolTip(f.tip);
  }
  // "Change" sits on row 9 of Website, just right of the read-only "Email Wrapper" box (column
  // 160, width 380), and fills it through EMAILWRAP.
  w.SetPage("tab_1", 2);
  w.AddButton("b_Change", "Change", {16 + 32 * 9, 550, 80, 24});
  // Row 3 of the Elavon tab, which the field table leaves free for this button.
  w.SetPage("tab_1", 5);
  w.AddButton("b_EditPAPI", "Edit PAPI Templates", {16 + 32 * 3, 160, 180, 26});
  // An empty page puts Done and Cancel outside the tab, so they show whichever page is open.
  w.SetPage("");
  w.AddButton("b_Done", "Done", {492, 480, 90, 28});
  w.AddButton("b_Cancel", "Cancel", {492, 584, 80, 28});
}

// One entry per field, keyed by control name; SETUPSAVE skips any field whose control is absent
// from the map.
std::map<std::string, Value> ControlsOf(const kit::Window& w) {
  std::map<std::string, Value> values;
  for (const SetupField& f : SETUPFIELDS()) values[f.control] = w.Get(f.control, "Value");
  return values;
}

}  // namespace

// ---- Values ------------------------------------------------------------------------

std::string SETUPSEALEDMASK(const SetupField& f, const std::optional<std::string>& clear) {
  // A value that opened to "" shows an empty box; nullopt, a value that cannot be opened here,
  // falls through to asterisks. The asterisk count depends only on max, capped at 8: max 30 gives
  // 8, max 4 gives 4, max 0 gives 8, so the mask never tells the stored length.
  if (clear && clear->empty()) return "";
  const size_t stars = static_cast<size_t>(std::min(f.max > 0 ? f.max : 8, 8));
  if (clear && IsCardNumber(f)) return CARDMASK(*clear);
  return std::string(stars, '*');
}

// Position: a non-number or a number outside 1..items.size() shows as 0, nothing chosen; with the
// 14 provinces, a stored 15 shows 0. Logical: anything but a true logical shows unchecked. Other
// codings show text, XTOC converting non-text values.
Value SETUPSHOWN(const SetupField& f, const Value& stored) {
  switch (f.coding) {
    case SetupCoding::Position: {
      int at = stored.IsNumber() ? static_cast<int>(stored.Number().ToInt64()) : 0;
      return Value(at >= 1 && at <= static_cast<int>(f.items.size()) ? at : 0);
    }
    case SetupCoding::Logical:
      return Value(stored.IsLogical() && stored.Logical());
    default:
      return Value(stored.IsText() ? stored.Text() : XTOC(stored));
  }
}

// `text` is the control's value as text for every text coding; `n` is the coding's length, and the
// padding helpers set out.cut.
std::optional<SetupStored> SETUPCODE(const SetupField& f, const Value& control,
                                     std::string* error) {
  SetupStored out;
  const std::string text = control.IsText() ? control.Text() : XTOC(control);
  const size_t n = static_cast<size_t>(f.n);
  switch (f.coding) {
    case SetupCoding::Trimmed:
    case SetupCoding::Sealed:
    case SetupCoding::ReadOnly:
      out.value = Value(ALLTRIM(text));
      break;
    case SetupCoding::AsTyped:
      out.value = Value(text);
      break;
    case SetupCoding::PadRight:
      // Example with n 10: "  ABC " is trimmed to "ABC" and stored as "ABC" plus seven blanks.
      out.value = Value(PadRight(ALLTRIM(text), n, out.cut));
      break;
    case SetupCoding::PadLeft0:
      out.value = Value(PadLeft(ALLTRIM(text), n, '0', out.cut));
      break;
    case SetupCoding::Left:
      // Cuts without padding: with n 12, a 15-character account keeps its first 12 and is named
      // afterwards as cut.
      out.cut = Chars(ALLTRIM(text)) > n;
      out.value = Value(UTF8LEFT(ALLTRIM(text), n));
      break;
    // Example with n 5: typed "12-34" stores "01234". More digits than n are cut to n and reported
    // as cut, unlike DigitsPadRight below, which refuses.
    case SetupCoding::DigitsPadLeft0:
      out.value = Value(PadLeft(Digits(text), n, '0', out.cut));
      break;
    case SetupCoding::DigitsPadRight: {
      // The company's own account number goes into its bank files: cutting
      // it would pay from (or into) another account.
      const std::string d = Digits(text);
      // Example: Account Number has n 12; 13 digits refuse the whole save with this message, while
      // 10 digits are stored followed by two blanks.
      if (d.size() > n) {
        if (error)
          *error = "The " + f.label + " has " + std::to_string(d.size()) +
                   " digits; at most " + std::to_string(n) + " are kept";
        return std::nullopt;
      }
      out.value = Value(PadRight(d, n, out.cut));
      break;
    }
    // 0, nothing chosen, is refused, so a drop-down that showed 0 for a bad stored value must be
    // chosen before the dialog saves.
    case SetupCoding::Position: {
      int at = control.IsNumber() ? static_cast<int>(control.Number().ToInt64()) : 0;
      if (at < 1 || at > static_cast<int>(f.items.size())) {
        if (error) *error = "Choose a " + f.label;
        return std::nullopt;
      }
      out.value = Value(at);
      break;
    }
    case SetupCoding::Logical:
      out.value = Value(control.IsLogical() && control.Logical());
      break;
  }
  return out;
}

// Sealed fields are opened only to build their mask; every other field goes through SETTLOAD with
// the field's shown value as its default.
std::map<std::string, Value> SETUPREAD() {
  std::map<std::string, Value> values;
  for (const SetupField& f : SETUPFIELDS()) {
    if (f.coding == SetupCoding::Sealed)
      values[f.control] = Value(SETUPSEALEDMASK(f, SETTLOADSEALED(f.setting)));
    else
      values[f.control] = SETUPSHOWN(f, SETTLOAD(f.setting, f.shown));
  }
  return values;
}

// Two passes: the first codes every field and queues writes, cuts and problems; any problem shows
// them all and writes nothing, so one refused field leaves every setting as it was. The second
// writes in table order and keeps going past a failed write, listing the failures at the end.
bool SETUPSAVE(const std::map<std::string, Value>& controls,
               const std::map<std::string, std::string>& shownMasks) {
  // The letter guards the storing itself, not only the menu item that
  // opens the dialog.
  if (!CHECKPERMISSION("S", true)) return false;
  struct Write {
    const SetupField* f;
    Value value;
  };
  std::vector<Write> writes;
  std::vector<std::string> cut, problems;
  bool sealing = false;
  for (const SetupField& f : SETUPFIELDS()) {
    auto it = controls.find(f.control);
    if (it == controls.end()) continue;
    if (f.coding == SetupCoding::Sealed) {
      auto mask = shownMasks.find(f.control);
      const std::string typed = it->second.IsText() ? it->second.Text() : "";
      // Typing exactly the mask text counts as leaving the box unchanged.
      if (mask != shownMasks.end() && typed == mask->second) {
        // Left as shown: kept. A value an older version stored in clear or
        // DES-wrapped is stored again sealed, as every field is saved here;
        // without a settings key (or when it cannot be opened) it stays.
        const std::string stored = ALLTRIM(SETTLOAD(f.setting, Value("")).Text());
        // Only a stored value that is not yet sealed and that this workstation holds a key for is
        // re-stored; an empty, already sealed or unopenable value is left alone.
        if (stored.empty() || CARDISSEALED(stored) || !CARDSEALKEY()) continue;
        std::optional<std::string> clear = SETTLOADSEALED(f.setting);
        // Queued as a Sealed write, so the write loop below stores it with SETTSAVESEALED.
        if (clear && !clear->empty()) writes.push_back({&f, Value(*clear)});
        continue;
      }
      // Only a non-blank typed secret needs the key; a box emptied on purpose stores "" without
      // one.
      sealing = sealing || !ALLTRIM(typed).empty();
    }
    std::string why;
    std::optional<SetupStored> coded = SETUPCODE(f, it->second, &why);
    if (!coded) {
      problems.push_back(why);
      continue;
    }
    if (coded->cut)
      cut.push_back((f.label.empty() ? f.setting : f.label) + " (" + f.setting + "): " +
                    std::to_string(f.n) + " characters");
    writes.push_back({&f, coded->value});
  }
  // Checked after the loop, so a missing key is reported together with every other problem.
  if (sealing && !CARDSEALKEY())
    problems.push_back(
        "Card numbers and passwords cannot be stored: no settings key is installed on this "
        "workstation");
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += p + "\r\n";
    OPERATOR().Message(MsgKind::Exclamation, kTitle, text + "Nothing was saved.");
    return false;
  }
  std::vector<std::string> failed;
  for (const Write& w : writes) {
    // Sealed writes store the clear text through SETTSAVESEALED; the others store the coded value
    // with its type.
    bool ok = w.f->coding == SetupCoding::Sealed ? SETTSAVESEALED(w.f->setting, w.value.Text())
                                                 : SETTSAVE(w.f->setting, w.value);
    if (!ok) failed.push_back(w.f->setting);
  }
  if (!failed.empty()) {
    std::string text = "These settings could not be saved:\r\n";
    for (const std::string& s : failed) text += "  " + s + "\r\n";
    OPERATOR().Message(MsgKind::Stop, kTitle, text);
    return false;
  }
  // Only informative: shown after a complete save, and the result stays true.
  if (!cut.empty()) {
    std::string text = "These values were cut to the length their setting keeps:\r\n";
    for (const std::string& c : cut) text += "  " + c + "\r\n";
    OPERATOR().Message(MsgKind::Info, kTitle, text);
  }
  return true;
}

// ---- The dialog --------------------------------------------------------------------

void SETUPSETPAPITEMPLATES(std::function<void()> open) { PapiTemplates() = std::move(open); }

// On false the dialog stays open with what was typed, so the operator can correct it and press
// Done again.
bool SETUPDONE() {
  kit::Window* w = KitFindWindow(kWindow);
  if (!w) return false;
  if (!SETUPSAVE(ControlsOf(*w), ShownMasks())) return false;
  w->Release();
  return true;
}

void SETUPCANCEL() {
  if (kit::Window* w = KitFindWindow(kWindow)) w->Release();
}

// Only templates of group "EmailWrap" are offered; an empty pick (nothing chosen) leaves the box
// as it was. The choice is stored only when Done saves.
void EMAILWRAP() {
  kit::Window* w = KitFindWindow(kWindow);
  if (!w) return;
  const std::string chosen = PICKTEMPLATE({"EmailWrap"});
  if (!chosen.empty()) w->Set("t_EmailWrapper", "Value", Value(chosen));
}

// One dialog at a time: a second call restores the open window.
void SETUP() {
  if (kit::Window* open = KitFindWindow(kWindow)) {
    open->Restore();
    return;
  }
  const std::map<std::string, Value> values = SETUPREAD();
  // The masks are taken from the same values put into the boxes, so SETUPSAVE compares against
  // exactly what was shown.
  ShownMasks().clear();
  for (const SetupField& f : SETUPFIELDS())
    if (f.coding == SetupCoding::Sealed) ShownMasks()[f.control] = values.at(f.control).Text();

  kit::Window w(kWindow, kTitle, 680, 540, kit::WindowType::Modal);
  w.SetHelpTopic(kWindow);
  w.cargo = Value(kWindow);
  Build(w);
  for (const auto& [control, value] : values) w.Set(control, "Value", value);
  // Opens on page 1, Company Info.
  w.Set("tab_1", "Value", Value(1));
  w.On("b_Done", kit::Action::Click, [](const kit::Event&) { SETUPDONE(); });
  w.On("b_Cancel", kit::Action::Click, [](const kit::Event&) { SETUPCANCEL(); });
  w.On("b_Change", kit::Action::Click, [](const kit::Event&) { EMAILWRAP(); });
  w.On("b_EditPAPI", kit::Action::Click, [](const kit::Event&) {
    // Called through a copy, so the routine may install a replacement with SETUPSETPAPITEMPLATES
    // while it runs.
    if (PapiTemplates()) {
      auto open = PapiTemplates();
      open();
    } else {
      OPERATOR().Message(MsgKind::Info, kTitle, "The PAPI templates are not available");
    }
  });
  w.Activate();
  ShownMasks().clear();
}

// The menu items are registered on each call; the static lambda runs once, so the database-check
// step is added only once however often this runs.
void COMPANYSETUPINSTALL() {
  MENUREGISTER("SETUP", [] { SETUP(); });
  MENUREGISTER("SETTEDITOR", [] { SETTEDITOR(); });
  // Secrets older versions stored in clear are sealed by the database check.
  static const bool sealing = [] {
    FIXDBADDSTEP([] { SETTSEALCLEARVALUES(); });
    return true;
  }();
  (void)sealing;
}

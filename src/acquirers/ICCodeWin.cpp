// The Billing menu's interchange windows: the code list, the editor and the
// import of a pasted interchange table.
#include <algorithm>

#include "acquirers/ICCodeCls.h"
#include "common/Clock.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "ui/Kit.h"

namespace {

// One check box per flag: the letter kept in the code's flags text, the box caption and its
// tooltip.
struct FlagBox {
  char letter;
  const char* caption;
  const char* tip;
};
// Card type column, then acceptance/merchant column.
const FlagBox kFlags[12] = {
    {'P', "Premium (P)", "Visa Infinite and MC World"},
    {'U', "Ultra Prem (U)", "Infinite Privilege and World Elite, Muse"},
    {'B', "Business (B)", "Business Corporate and Purchasing"},
    {'F', "Foreign (F)", "Any foriegn issued card"},
    {'D', "Debit (D)", "Visa and MC Debit cards"},
    {'G', "Prepaid/Gift (G)", "Prepaid and Gift cards"},
    {'C', "Std/CNP/eComm (C)",
     "all Standard (typed), eComm or other card not present but NOT Electronic"},
    {'E', "Emerging/Charity (E)", "all Emerging, Charity and equivalent"},
    {'V', "Everyday/Restaurant (V)", "Everyday and Restaurant"},
    {'S', "Supermarket/Gas (S)", "Supermarkey and Service/Gas Station"},
    {'R', "Recurring (R)", "Recurring payments"},
    {'T', "Tiered/Other Special (T)", "Tier 1, Tier 2, Utilitiy, Performance"},
};

// Name of a flag's check box; 'P' gives "ch_P". The editor creates the boxes and reads them back
// on Done by this same name, so both sides must use it.
std::string FlagControl(char letter) {
  return std::string("ch_") + letter;
}

// Text the paste box shows until the operator first focuses it; reset shows it again with a note
// added.
constexpr const char* kPastePrompt = "-- paste the interchange table data here --";

// Date part of the program clock's current time: the default start date of a new cost block and
// the import's default effective date.
Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// Brands offered by the import. The combo box value is a 1-based index into this list, and Load
// falls back to the first entry when the value is out of range.
std::vector<std::string> ImportBrands() {
  return {"Visa", "MasterCard", "Amex", "Discover"};
}

// Wraps each text as a Value so the list can be given to a control's Items.
Array Texts(const std::vector<std::string>& v) {
  Array a;
  for (const auto& s : v) a.push_back(Value(s));
  return a;
}

}  // namespace

// ---- Editor --------------------------------------------------------------------------

bool ICCODEEDIT(ICCodeRef code, bool noCancel) {
  // A null reference edits a new, empty code, and a blank source becomes "Elavon", so the
  // read-only source box never shows blank.
  if (!code) code = std::make_shared<ICCodeCls>();
  if (ALLTRIM(code->Source).empty()) code->Source = "Elavon";
  ICCodeCls& c = *code;
  // An id of 0 marks a code not yet stored; only then is the Code box editable and read back on
  // Done.
  const bool isNew = c.id == 0;

  kit::Window w("ICCodeEdit", "Edit - " + c.Short, 320, 460, kit::WindowType::Modal);
  // Labels up to "Interchange Cost", the boxes after them.
  constexpr int kBox = 114, kBoxWidth = 194;
  // A label sits 3 pixels below its box's row so the texts line up, and ends 8 pixels short of the
  // box column.
  auto label = [&](const std::string& name, const std::string& caption, int row) {
    w.AddLabel(name, caption, {row + 3, 6, kBox - 8, 20});
  };
  label("l_Source", "Acquirer Source", 8);
  w.AddTextBox("t_Source", {8, kBox, kBoxWidth, 22}, {.readOnly = true}).SetValue(Value(c.Source));
  label("l_Code", "Code", 34);
  w.AddTextBox("t_Code", {34, kBox, 80, 22}, {.maxLength = 10, .readOnly = !isNew})
      .SetValue(Value(c.Code));
  label("l_Descrip", "Description", 60);
  w.AddTextBox("t_Descrip", {60, kBox, kBoxWidth, 22}, {.maxLength = 40}).SetValue(Value(c.Descrip));
  label("l_Short", "Short Desc", 86);
  w.AddTextBox("t_Short", {86, kBox, kBoxWidth, 22}, {.maxLength = 20}).SetValue(Value(c.Short));
  label("l_Brand", "Card Brand", 112);
  auto& brand = w.AddComboBox("co_Brand", {112, kBox, kBoxWidth, 22}, ICBRANDS());
  {
    // Combo value is 1-based, with 0 for no selection. Matching uses only the first letter,
    // ignoring case, and the loop keeps the last brand that matches, so a blank stored brand
    // leaves 0.
    int pick = 0;
    const std::string b = UpperAscii(ALLTRIM(c.Brand));
    for (size_t i = 0; i < ICBRANDS().size(); ++i)
      if (!b.empty() && UpperAscii(ICBRANDS()[i]).front() == b.front())
        pick = static_cast<int>(i) + 1;
    brand.SetValue(Value(pick));
  }
  label("l_Cost", "Interchange Cost", 138);
  auto& cost = w.AddComboBox("co_Cost", {138, kBox, kBoxWidth - 50, 22});
  w.AddButton("b_Add", "Add", {138, 262, 46, 22});
  // Reloads the cost list from CostList and selects the 1-based line select; 0 selects nothing.
  auto fillCosts = [&](int select) {
    cost.Set("Items", Texts(c.CostList()));
    cost.SetValue(Value(select));
  };
  // The entry in effect today, counted in the newest-first list.
  const int inEffect = c.CostEntry();
  // Maps CostEntry onto a list line: with three cost entries, CostEntry 1 selects 3 - 1 + 1 = 3
  // and CostEntry 3 selects 1. A result of 0 selects the first line, or nothing when the table is
  // empty.
  fillCosts(inEffect == 0 ? (c.CostTable.empty() ? 0 : 1)
                          : static_cast<int>(c.CostTable.size()) - inEffect + 1);

  // The acceptance captions are the longer ones ("Everyday/Restaurant (V)"):
  // their column takes the room the card types leave.
  constexpr int kCardWidth = 124, kAcceptCol = 8 + kCardWidth + 2, kRight = 316;
  w.AddFrame("f_Card", "Card Type", {168, 8, kCardWidth, 160});
  w.AddFrame("f_Accept", "Acceptance/Merchant", {168, kAcceptCol, kRight - kAcceptCol, 160});
  // The first six flags go in the card-type column and the other six in the acceptance column; row
  // is 188 + (i % 6) * 22, so i = 7 ('E') sits at 210 in the right column.
  for (int i = 0; i < 12; ++i) {
    const bool card = i < 6;
    const int col = card ? 12 : kAcceptCol + 3;
    const int width = card ? kCardWidth - 6 : kRight - col - 3;
    const int row = 188 + (i % 6) * 22;
    auto& box = w.AddCheckBox(FlagControl(kFlags[i].letter), kFlags[i].caption,
                              {row, col, width, 20});
    box.SetToolTip(kFlags[i].tip);
    // Each box starts checked when the stored flags contain its letter.
    box.SetValue(Value(c.HasFlag(kFlags[i].letter)));
  }
  label("l_Comments", "Comments", 332);
  auto& comments = w.AddEditBox("e_Comments", {350, 8, 304, 66});
  comments.SetValue(Value(c.Comments));
  w.AddButton("b_Cancel", "Cancel", {426, 140, 80, 26}).SetEnabled(!noCancel);
  w.AddButton("b_Done", "Done", {426, 228, 80, 26});

  // Set only by a successful save and returned to the caller once the modal window closes.
  bool saved = false;
  // The form returns nothing on cancel; an answer with fewer than three values also adds nothing.
  w.On("b_Add", kit::Action::Click, [&](const kit::Event&) {
    const char* title = "Add Interchange Cost Block";
    FormRequest req;
    req.title = title;
    req.fields = {{"StartDate", Value(Today()), "", {}},
                  {"Basis Pts", Value(Decimal()), "999.99", {}},
                  {"Cents per", Value(Decimal()), "99.99", {}}};
    auto got = OPERATOR().Form(req);
    if (!got || got->size() < 3) return;
    // A field may come back as a date or as text, and text is read in display format.
    const Date date =
        (*got)[0].IsDate() ? (*got)[0].DateValue() : Date::FromDisplay(XTOC((*got)[0]));
    auto num = [](const Value& v) {
      return v.IsNumber() ? v.Number() : Decimal::FromText(XTOC(v));
    };
    const Decimal bps = num((*got)[1]), cents = num((*got)[2]);
    // A block equal to the cost already in effect on that date is refused before anything is
    // added.
    if (ICSAMECOST(c, date, bps, cents)) {
      OPERATOR().Message(
          MsgKind::Stop, title,
          "This cost block is the same as the existing cost on the effective date\r\n"
          "and will not be added");
      return;
    }
    // The comment quotes the first line of the rebuilt list, the same line that is then selected;
    // the comments box is refilled because AddComment changed Comments. Nothing is stored until
    // Done saves.
    if (c.AddCostEntry(date, bps, cents)) {
      c.AddComment("Added IC Rate " + c.CostList().front());
      fillCosts(1);
      comments.SetValue(Value(c.Comments));
    }
  });
  // Closes without saving, so saved stays false.
  w.On("b_Cancel", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.On("b_Done", kit::Action::Click, [&](const kit::Event&) {
    // Read back even though the box is read-only, so Save receives the trimmed source.
    c.Source = ALLTRIM(w["t_Source"].GetValue().Text());
    if (isNew) c.Code = ALLTRIM(w["t_Code"].GetValue().Text());
    c.Descrip = ALLTRIM(w["t_Descrip"].GetValue().Text());
    c.Short = ALLTRIM(w["t_Short"].GetValue().Text());
    // The brand changes only for a selection within the list; 0 keeps the stored brand.
    const int b = static_cast<int>(brand.GetValue().Number().ToInt64());
    if (b >= 1 && b <= static_cast<int>(ICBRANDS().size())) c.Brand = ICBRANDS()[b - 1];
    // Letters are collected in kFlags order and formatted by ICFLAGSTEXT, so they can be compared
    // with the stored flags text.
    std::string letters;
    for (const auto& f : kFlags)
      if (w[FlagControl(f.letter)].GetValue().Logical()) letters += f.letter;
    const std::string flags = ICFLAGSTEXT(letters);
    // A refused save leaves flags and history as stored, so that the next
    // "Done" compares with what is stored and notes the change once.
    const std::string oldFlags = c.Flags, oldComments = c.Comments;
    // The history keeps both the old and the new flags text, so it must be written before Flags is
    // overwritten.
    if (flags != c.Flags) c.AddComment("Flags changed from " + c.Flags + " to " + flags);
    c.Flags = flags;
    // On failure the window stays open with the operator's edits, and ErrorMsg explains why.
    if (c.Save()) {
      saved = true;
      w.Release();
    } else {
      c.Flags = oldFlags;
      c.Comments = oldComments;
      OPERATOR().Message(MsgKind::Stop, "Interchange Code", c.ErrorMsg);
    }
  });
  // With noCancel the close box is refused as well, so the window only closes through a successful
  // Done.
  if (noCancel) w.SetCloseQuery([] { return false; });
  w.Activate();
  return saved;
}

// ---- Code list ---------------------------------------------------------------------

void INTERCHANGECODES() {
  // The list is rebuilt on every pass, so an edit shows as soon as the operator returns to it.
  for (;;) {
    const auto lines = ICCODELISTLINES();
    SelectRequest req;
    req.title = "Interchange Codes (Elavon)";
    for (const auto& l : lines) req.items.push_back(l.text);
    const SelectResult pick = OPERATOR().Select(req);
    // choice is 1-based; a cancel or anything outside the list ends the loop.
    if (pick.choice <= 0 || pick.choice > static_cast<int>(lines.size())) return;
    // The costs feed billing: changing them takes the billing letter.
    if (!CHECKPERMISSION("B", true)) continue;
    auto code = std::make_shared<ICCodeCls>();
    // A code that fails to load is reported, and the operator goes back to the list.
    if (!code->Load(lines[pick.choice - 1].code, "Elavon")) {
      OPERATOR().Message(MsgKind::Stop, "Cannot load Interchange Code", code->ErrorMsg);
      continue;
    }
    // The result is not used: the next pass rebuilds the list from what is stored.
    ICCODEEDIT(code);
  }
}

// ---- Table import --------------------------------------------------------------------

void ICLOADTABLE() {
  kit::Window w("ICLoadTable", "Load Interchange Table", 460, 460, kit::WindowType::Modal);
  w.AddLabel("l_Acquirer", "Acquirer", {10, 10, 90, 20});
  w.AddTextBox("t_Acquirer", {8, 100, 120, 22}, {.readOnly = true}).SetValue(Value("Elavon"));
  w.AddLabel("l_Brand", "Card Brand", {36, 10, 90, 20});
  w.AddComboBox("co_Brand", {34, 100, 120, 22}, ImportBrands()).SetValue(Value(1));
  w.AddLabel("l_Date", "Effective Date", {62, 10, 90, 20});
  w.AddDatePicker("dp_Date", {60, 100, 120, 22}, Today());
  w.AddLabel("l_Count", "", {10, 240, 200, 20});
  auto& load = w.AddButton("b_Load", "Load", {34, 240, 90, 26});
  auto& clear = w.AddButton("b_Clear", "Clear", {34, 340, 90, 26});
  auto& data = w.AddEditBox("e_Data", {96, 10, 440, 310});
  w.AddButton("b_Close", "Close", {416, 360, 90, 26});

  // Parsed rows of the pasted text. Every change of the box replaces them, reset clears them, and
  // Load imports them.
  std::vector<std::vector<std::string>> rows;
  // True while the box shows the prompt; the first focus then empties the box, so the paste does
  // not land inside the prompt text.
  bool emptyOnFocus = true;
  // Clears the rows and the count, and hides Load and Clear until new text is parsed, so there is
  // nothing to load from an empty box.
  auto reset = [&] {
    rows.clear();
    w.Set("l_Count", "Value", Value(""));
    load.SetVisible(false);
    clear.SetVisible(false);
    data.SetValue(Value(std::string(kPastePrompt) +
                        "\r\n\r\nNote: you MUST edit the flags and save each new entry"));
    emptyOnFocus = true;
  };
  reset();
  // The first showing has only the prompt, without the note that reset adds.
  data.SetValue(Value(kPastePrompt));
  w.On("e_Data", kit::Action::GotFocus, [&](const kit::Event&) {
    if (!emptyOnFocus) return;
    emptyOnFocus = false;
    data.SetValue(Value(""));
  });
  // Each change parses the whole text again; e.g. 12 parsed rows show "12 entries found". Load and
  // Clear appear even when 0 rows were found.
  w.On("e_Data", kit::Action::Change, [&](const kit::Event& e) {
    emptyOnFocus = false;
    rows = ICPARSETABLE(e.value.Text());
    w.Set("l_Count", "Value", Value(std::to_string(rows.size()) + " entries found"));
    load.SetVisible(true);
    clear.SetVisible(true);
  });
  w.On("b_Clear", kit::Action::Click, [&](const kit::Event&) { reset(); });
  w.On("b_Close", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.On("b_Load", kit::Action::Click, [&](const kit::Event&) {
    // A selection outside the brand list falls back to the first brand.
    const int b = static_cast<int>(w["co_Brand"].GetValue().Number().ToInt64());
    const auto brands = ImportBrands();
    const std::string brandName =
        b >= 1 && b <= static_cast<int>(brands.size()) ? brands[b - 1] : brands[0];
    const Date eff = w["dp_Date"].GetValue().DateValue();
    // Nothing is imported unless the operator answers yes to the count, brand and date shown.
    if (!OPERATOR().YesNo("Load Interchange Table",
                          "Load " + std::to_string(rows.size()) +
                              " Interchange Codes\r\n\r\nElavon - " + brandName +
                              "\r\nEffective Date " + eff.Display(),
                          false))
      return;
    // The import receives the editor as a callback; when and with which noCancel it opens a code
    // is decided inside ICIMPORTROWS.
    const ICImportResult r = ICIMPORTROWS(
        rows, brandName, eff, [](ICCodeRef c, bool noCancel) { return ICCODEEDIT(c, noCancel); });
    OPERATOR().Message(MsgKind::Info, "Load Interchange Table",
                       std::to_string(r.added) + " - new entries added\r\n" +
                           std::to_string(r.updated) + " - IC rate updated\r\n" +
                           std::to_string(r.unchanged) + " - no changes needed\r\n" +
                           std::to_string(r.errors) + " - entries with errors");
    if (!r.errorList.empty())
      OPERATOR().ShowText("List of Entries with Errors", r.errorList, false);
    // After a load the window goes back to its empty state, so a second click cannot import the
    // same rows again.
    reset();
  });
  w.Activate();
}

// The code list opens without a check because INTERCHANGECODES checks the billing letter when a
// code is picked.
void ICCODEINSTALL() {
  MENUREGISTER("INTERCHANGECODES", [] { INTERCHANGECODES(); });
  // Adding codes and importing tables change what billing charges.
  MENUREGISTER("ICCODEEDIT", [] {
    if (CHECKPERMISSION("B", true)) ICCODEEDIT();
  });
  MENUREGISTER("ICLOADTABLE", [] {
    if (CHECKPERMISSION("B", true)) ICLOADTABLE();
  });
}

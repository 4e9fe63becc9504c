// The shared dialogs and the operator's boxes, each opened with the longest
// texts the program gives it: every caption shows whole (KitCutCaptions
// over the dialog's widgets). Their pictures stay in test-output/windows.
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/GetSel.h"
#include "common/Operator.h"
#include "support/TestFiles.h"
#include "ui/Dialogs.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"
#include "ui/QtOperator.h"

namespace dialogcaptions {

std::string Picture(const std::string& name) {
  const std::filesystem::path dir = TESTOUTPUTDIR() / "windows";
  std::filesystem::create_directories(dir);
  return (dir / (name + ".png")).string();
}

// Opens a dialog through `open` and, once it is up, takes its cut captions
// and misplaced controls and its picture, then closes it.
std::vector<std::string> CutWhileUp(const std::string& picture, const std::function<void()>& open) {
  std::vector<std::string> cut;
  bool seen = false;
  KitWhenModal([&](QWidget* modal) {
    if (!modal) return;
    seen = true;
    cut = KitCutCaptions(modal);
    // The operator's boxes lay themselves out; the dialogs here are placed.
    if (!qobject_cast<QMessageBox*>(modal) && !qobject_cast<QInputDialog*>(modal)) {
      for (const std::string& m : KitMisplaced(modal)) cut.push_back(m);
    }
    KitScreenshot(modal, Picture(picture));
    KitCloseBox(modal);
  });
  open();
  EXPECT_TRUE(seen) << picture << " never came up";
  return cut;
}

FormField Field(const std::string& label, Value value, const std::string& format = "",
                Array choices = {}) {
  return FormField{label, std::move(value), format, std::move(choices)};
}

std::vector<std::string> Lines(int n, const std::string& text) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(text + " " + std::to_string(i));
  return out;
}

struct Case {
  std::string name;
  std::function<void()> open;
};

std::vector<Case> Cases(QtOperator& op) {
  // The longest labels, choices and captions the program's callers give.
  FormRequest form;
  form.title = "Send merchant email from template";
  form.fields = {
      Field("Override MerchID", Value("^NSMS0001"), "8"),
      Field("Only on Activity", Value(true)),
      Field("Min Base Rate %", Value(Decimal::FromParts(29125, 4)), "99.9999"),
      Field("Merchant Status", Value(5), "",
            Array{Value("Active"), Value("Class A"), Value("Application"), Value("Cancelled"),
                  Value("Active (PayFac)")}),
      Field("Effective Date", Value(Date::FromYMD(2026, 12, 31))),
      Field("Person's Name", Value("Margaret-Anne Fitzgerald-Whitcombe"), "32"),
      Field("Old Password", Value(""), "PASSWORD"),
      Field("Comments", Value("Tournament weekend\r\nand the reserve"), "200"),
      Field("Billing Plan", Value(3), "",
            Array{Value("NFP Flat Domestic"), Value("NFP Flat Consumer"),
                  Value("NFP Flat Cons+Assmt"), Value("Debit/Credit N/Q($)")}),
  };
  SelectRequest single;
  single.title = "Select the target step or workflow";
  single.items = Lines(25, "Merchant onboarding - send the welcome kit and the agreement");
  single.extraButton = "Add/Edit Actions";
  single.buttons = {"Add Map", "Done"};
  SelectRequest multi;
  multi.title = "Select Period for Report";
  multi.items = Lines(30, "Period 123 - 11/30/26 to 12/13/26");
  multi.multi = true;
  PickListRequest pick;
  pick.title = "Unlinked Everlink Merchants";
  pick.caption = "Please select from the list below";
  pick.items = Lines(12, "NSMS0001-Riverside Soccer and Hockey Association");
  pick.action = [](int) {};
  DateRangeRequest range;
  range.caption = "Select Start and End Date";
  range.from = Date::FromYMD(2026, 11, 1);
  range.to = Date::FromYMD(2026, 11, 30);
  ListEditRequest arr;
  arr.caption = "Create/edit a list of strings";
  arr.items = Lines(5, "Line");
  ListEditRequest ordered;
  ordered.ordered = true;
  ordered.title = "Ordered List Manager";
  ordered.caption = "Add, delete and reorder items";
  ordered.items = Lines(5, "Item");
  const std::string path =
      "/home/operator/.local/share/CorvantaAdmin/Statements/2026-11/"
      "Riverside_Soccer_and_Hockey_Association_NSMS0001_statement_November_2026.htm";
  const std::string longText =
      "The recurring billing templates marked \"Auto Add to New Merchants\" could not be added "
      "to NSMS0001\r\nLock wait timeout exceeded; try restarting transaction\r\n" +
      path;
  return {
      {"GetSel", [single] { SelectDialog(single); }},
      {"GetSel-multi", [multi] { SelectDialog(multi); }},
      {"InputWindow", [form] { FormDialog(form); }},
      {"ViewText",
       [] {
         TextDialog("History of changes to this merchant profile - full history", "text", false);
       }},
      {"ViewText-editor", [] { TextDialog("Edit the merchant's note", "text", true); }},
      {"PickList", [pick] { PickListDialog(pick); }},
      {"DateRange", [range] { DateRangeDialog(range); }},
      {"ArrEdit", [arr] { ListEditDialog(arr); }},
      {"OL", [ordered] { ListEditDialog(ordered); }},
      {"GetJulian", [] { JulianDateDialog(); }},
      {"Message", [&op, longText] { op.Message(MsgKind::Stop, "Add Merchant", longText); }},
      {"Message-path",
       [&op, path] { op.Message(MsgKind::Stop, "Cannot open", "Cannot open " + path); }},
      {"YesNo",
       [&op] {
         op.YesNo("Edit Recurring Payment",
                  "No Dealer Cost has been assigned for this recurring payment\r\n"
                  "Automatically change it to $12345.67 ?",
                  false);
       }},
      {"YesNoCancel",
       [&op] {
         op.YesNoCancel("Re-Run Old Billing",
                        "Overwrite the existing merchant statements on file with the results of "
                        "this billing run? (NO if not sure)");
       }},
      {"Input",
       [&op] {
         op.Input("Set Funding Bank Account", "Format IIIITTTTTAAAAAAAAAAAA",
                  "0002123451234567890  ");
       }},
  };
}

// Every dialog here, with the longest texts of its callers.
TEST(DialogCaptions, EveryDialogShowsItsCaptionsWhole) {
  QtOperator op;
  for (const Case& c : Cases(op)) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutWhileUp(c.name, c.open), std::vector<std::string>{});
  }
}

// The check itself sees a box's own text and a dialog's label: a caption
// made too narrow is named.
TEST(DialogCaptions, TheCheckNamesACutCaptionOfAPlainDialog) {
  QWidget top;
  top.resize(300, 100);
  QLabel l("A caption much wider than its label", &top);  // goes before `top`
  l.setObjectName("l_cut");
  l.setGeometry(10, 10, 60, 20);
  top.show();
  const auto cut = KitCutCaptions(&top);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].substr(0, cut[0].find(':')), "l_cut");
  l.setGeometry(10, 10, 280, 20);
  EXPECT_EQ(KitCutCaptions(&top), std::vector<std::string>{});

  // A message box's text is Qt's own label, but the operator reads it.
  QMessageBox box(QMessageBox::Information, "Billing", "Overwrite the existing statements?");
  box.show();
  EXPECT_EQ(KitCutCaptions(&box), std::vector<std::string>{});
  auto* text = box.findChild<QLabel*>("qt_msgbox_label");
  ASSERT_NE(text, nullptr);
  text->setWordWrap(false);
  text->resize(40, text->height());
  EXPECT_EQ(KitCutCaptions(&box).size(), 1u);
}

// A tab page not in view keeps the size Qt made it with until it is shown:
// its captions are measured against the width the tab control gives it.
TEST(DialogCaptions, APageNotShownIsMeasuredAtTheWidthItWillHave) {
  kit::Window w("Pages", "Pages", 500, 300, kit::WindowType::Child);
  w.AddTab("tab_1", {10, 10, 480, 250}, {"One", "Two"});
  w.SetPage("tab_1", 2);
  w.AddLabel("l_inside", "Within the page", {10, 330, 130, 20});
  w.AddLabel("l_past", "Past the page's edge", {40, 400, 150, 20});
  w.SetPage("");
  w.Activate();
  std::vector<std::string> named;
  for (const auto& line : KitCutCaptions(w)) named.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(named, std::vector<std::string>{"l_past"});
  w.Release();
}

// Controls out of place: past the window's edge or a page's, and two
// controls on the same pixels; a label over a control's margin and the
// controls inside a frame are in place.
TEST(DialogCaptions, MisplacedControlsAreNamed) {
  kit::Window w("Placed", "Placed", 400, 300, kit::WindowType::Child);
  w.AddEditBox("e_text", {10, 10, 380, 200}, true);
  w.AddButton("b_over", "Yes", {130, 300, 80, 28});   // on the text (row and column swapped)
  w.AddButton("b_past", "Cancel", {260, 350, 80, 28});  // past the right edge
  w.AddLabel("l_note", "Note", {205, 10, 100, 20});    // over the box's margin
  w.AddFrame("fr_bank", "Bank", {230, 10, 200, 60});
  w.AddTextBox("t_inst", {250, 20, 60, 24});
  w.Activate();
  EXPECT_EQ(KitMisplaced(w), (std::vector<std::string>{"b_past: reaches past its window or page",
                                                       "e_text: on top of b_over"}));
  w["b_over"].SetGeometry({215, 300, 80, 28});
  w["b_past"].SetGeometry({260, 300, 80, 28});
  EXPECT_EQ(KitMisplaced(w), std::vector<std::string>{});
  w.Release();
}

}  // namespace dialogcaptions

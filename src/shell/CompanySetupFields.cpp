// The fields of "Company Settings", tab by tab in the order they are saved.
#include "shell/CompanySetup.h"

#include <algorithm>

namespace {

using C = SetupCoding;

// A text box of a tab without frames: one row every 32 pixels.
SetupField Row(int tab, int row, const char* label, const char* control, int max,
               const char* setting, Value shown, C coding, int width, const char* tip = "",
               int n = 0) {
  // Shared by every helper below: the label's column 12 and width 136 come from SetupField's
  // defaults. rect is {16 + 32*row, 160, width, 24}; for example, row 0 is at 16 and row 5 at 176,
  // all boxes at column 160.
  SetupField f;
  f.tab = tab;
  f.label = label;
  f.control = control;
  f.max = max;
  f.setting = setting;
  f.shown = std::move(shown);
  f.coding = coding;
  f.n = n;
  f.tip = tip;
  f.rect = {16 + 32 * row, 160, width, 24};
  return f;
}

// A check box has no label of its own: its caption travels in items[0]. It moves to column 12,
// where labels start, is 480 wide, and shows unchecked (Value(false)) when the setting is missing.
SetupField Check(int tab, int row, const char* caption, const char* control, const char* setting,
                 const char* tip) {
  SetupField f = Row(tab, row, "", control, 0, setting, Value(false), C::Logical, 480, tip);
  f.rect.col = 12;
  f.items = {caption};
  return f;
}

// `shown` is a position from 1 in `items`, shown and stored as a number by the Position coding.
SetupField Drop(int tab, int row, const char* label, const char* control, const char* setting,
                int shown, std::vector<std::string> items, int width, const char* tip = "") {
  SetupField f = Row(tab, row, label, control, 0, setting, Value(shown), C::Position, width, tip);
  f.items = std::move(items);
  return f;
}

// A box inside a frame: `row` within the frame at `top`, `col` on the page;
// the row's label (when given) at the frame's left.
SetupField InFrame(int tab, int frameTop, int frameCol, int row, int col, const char* label,
                   const char* control, int max, const char* setting, C coding, int width,
                   int n = 0) {
  // The frame's rows are 24 apart, starting 20 below its top, with 22-high boxes: frameTop 130 and
  // row 1 give 174. The label width fills the gap up to the box, at least 90; for example, col 150
  // and frameCol 10 give labelCol 18 and width 130, while kCtlA (112) and frameCol 8 give 16 and
  // 94.
  SetupField f = Row(tab, 0, label, control, max, setting, Value(""), coding, width, "", n);
  f.rect = {frameTop + 20 + 24 * row, col, width, 22};
  f.labelCol = frameCol + 8;
  // The label may take the whole room up to its box ("Account Number").
  f.labelWidth = std::max(90, col - f.labelCol - 2);
  return f;
}

// The EFT/ACH tab: two columns of bank frames.
constexpr int kColA = 8, kColB = 334;
// Controls of a frame start here (after its labels, "Customer Num" the widest).
constexpr int kCtlA = kColA + 104, kCtlB = kColB + 104;

// The order here is both the save order and the order Build in CompanySetup adds controls and
// numbers labels. Control names must not repeat: ControlsOf keys by control, and SETUPFIELD
// returns the first match.
std::vector<SetupField> Build() {
  std::vector<SetupField> t;
  // ---- Company Info
  t.push_back(Row(1, 0, "Company Name", "t_CompanyName", 30, "Company Name", Value("Company Name"),
                  C::Trimmed, 260, "Company name that appears on statements"));
  // The Company Info defaults are the setting's own name, so a missing setting shows (and
  // SETUPREAD stores) a placeholder such as "Billing Phone".
  t.push_back(Row(1, 1, "Address", "t_Address", 60, "Statement Address",
                  Value("Address, City, Prov, Postal"), C::Trimmed, 460));
  t.push_back(Row(1, 2, "Billing Phone", "t_BillingPhone", 50, "Billing Phone",
                  Value("Billing Phone"), C::Trimmed, 380));
  t.push_back(Row(1, 3, "Admin Email", "t_AdminEmail", 50, "Admin Email", Value("Admin Email"),
                  C::Trimmed, 380));
  t.push_back(Row(1, 4, "Email Name", "t_EmailName", 60, "eMail Name", Value("eMail Name"),
                  C::Trimmed, 460));
  t.push_back(Row(1, 5, "Return Address", "t_ReturnAddress", 60, "eMail Return Address",
                  Value("eMail Return Address"), C::Trimmed, 460));
  // Every province code (13 and 14 too), so a stored code is shown as itself.
  t.push_back(Drop(1, 6, "Home Province", "co_HomeProvince", "ISO Prov", 5,
                   {"British Columbia", "Alberta", "Saskatchewan", "Manitoba", "Ontario", "Quebec",
                    "New Brunswick", "Nova Scotia", "Prince Edward I", "Newfoundland", "Nunavuit",
                    "Outside Canada", "NW Territories", "Yukon"},
                   200));
  // Row 7 holds two boxes: Tax ID at the usual column 160, and its "show on statements" companion
  // moved to column 474, with its label at 340.
  t.push_back(Row(1, 7, "Tax ID", "t_TaxID", 20, "Tax ID", Value(""), C::AsTyped, 170));
  // AsTyped keeps leading and trailing blanks of both Tax ID texts.
  SetupField disp = Row(1, 7, "show on statements", "t_TaxIDDisp", 20, "Tax ID Disp", Value(""),
                        C::AsTyped, 170);
  disp.rect.col = 474;
  disp.labelCol = 340;
  disp.labelWidth = 130;
  t.push_back(disp);

  // ---- Website
  t.push_back(Drop(2, 0, "Default Merch List", "co_DefaultMerchList", "Default Merch List", 1,
                   SETUPMERCHLISTNAMES(), 160,
                   "List of merchants displayed when first opening merchant screen"));
  // Rows 1 to 4 of Website are check boxes; each is unchecked when its setting is missing.
  t.push_back(Check(2, 1, "Show Class A Merchants on Website", "ck_ShowClassA",
                    "Website Show ClassA",
                    "Include the Class A merchants on the merchant reporting website"));
  t.push_back(Check(2, 2, "Show Application Merchants on Website", "ck_ShowApplication",
                    "Website Show Application",
                    "Include the Application status merchants on the reporting website"));
  t.push_back(Check(2, 3, "Show Customer Info on Website", "ck_ShowCustomer",
                    "Website Show Customer",
                    "Include the customer name and email on the reporting website"));
  t.push_back(Check(2, 4, "Enable Dealer Charges", "ck_DealerCharges", "Website Dealer Charges",
                    "Allow dealers to add charges to merchant statements"));
  // These Website texts default to "" and are stored trimmed.
  t.push_back(Row(2, 5, "Website Name", "t_WebsiteName", 60, "Website Name", Value(""),
                  C::Trimmed, 460));
  t.push_back(Row(2, 6, "Website URL", "t_WebsiteURL", 80, "Website URL", Value(""), C::Trimmed,
                  480));
  t.push_back(Row(2, 7, "RozEv URL", "t_RozEvURL", 80, "RozEv URL", Value(""), C::Trimmed, 480));
  t.push_back(Row(2, 8, "Landing Page", "t_LandingPage", 80, "Customer Landing URL", Value(""),
                  C::Trimmed, 480));
  // max 0 with ReadOnly: the operator cannot type here; only "Change" (EMAILWRAP) fills it, and
  // the save still stores it trimmed.
  t.push_back(Row(2, 9, "Email Wrapper", "t_EmailWrapper", 0, "EmailWrapper", Value(""),
                  C::ReadOnly, 380,
                  "Change the wrapper used for sending all emails <EmailWrap> templates only"));

  // ---- Bank Account
  t.push_back(InFrame(3, 10, 10, 0, 150, "Institution", "t_BankInst", 4, "Bank Inst",
                      C::DigitsPadLeft0, 60, 4));
  // The transit is kept as 5 digits, zero-filled on the left: "123" becomes "00123".
  t.push_back(InFrame(3, 10, 10, 1, 150, "Transit Number", "t_BankTransit", 5, "Bank Transit",
                      C::DigitsPadLeft0, 70, 5));
  // The box takes 20 characters but only 12 digits are kept, so separators may be typed; Digits
  // drops them before the length check.
  t.push_back(InFrame(3, 10, 10, 2, 150, "Account Number", "t_BankAccount", 20, "Bank Account",
                      C::DigitsPadRight, 200, 12));
  // Builds the card rows twice: usa 0 puts the Canada column at 150 with prefix "Can", usa 1 the
  // USA column at 400 with "Am". Only the Canada rows carry labels, which sit at the frame's left
  // and serve both columns.
  for (int usa = 0; usa <= 1; ++usa) {
    const int col = usa ? 400 : 150;
    const std::string p = usa ? "Am" : "Can";
    auto at = [&](int row, const char* label, const std::string& what, int max, C coding,
                  int width) {
      // Row 0 of the frame holds the "Canada" and "USA" headings.
      SetupField f = InFrame(3, 130, 10, row + 1, col, usa ? "" : label, "", max, "", coding,
                             width);
      // The control and the setting come from prefix and suffix: "t_CanCCNum" edits "CanCCNum".
      // The "CCNum" ending is what IsCardNumber looks for.
      f.control = "t_" + p + what;
      f.setting = p + what;
      return f;
    };
    t.push_back(at(0, "Charge TID", "CCTID", 8, C::AsTyped, 90));
    // The card number and its expiry are stored sealed and never shown; their boxes show a mask.
    t.push_back(at(1, "Refund Card", "CCNum", 16, C::Sealed, 180));
    t.push_back(at(2, "mmYY", "CCExp", 4, C::Sealed, 60));
  }

  // ---- EFT/ACH
  auto eft = [&](int top, bool colB, int row, int offset, const char* label, const char* control,
                 int max, const char* setting, C coding, int width, int n = 0) {
    // colB chooses the frame column and its control start; `offset` puts a second, unlabelled box
    // on the same row: 96 after an ID box, 62 after a 5-character transit.
    t.push_back(InFrame(4, top, colB ? kColB : kColA, row, (colB ? kCtlB : kCtlA) + offset, label,
                        control, max, setting, coding, width, n));
  };
  // The CWB frame at top 6 in column A; the originator IDs are blank-filled on the right to 10.
  eft(6, false, 0, 0, "Orig ID CR/DB", "t_CWBCROrigID", 10, "CWB CROrigID", C::PadRight, 90, 10);
  eft(6, false, 0, 96, "", "t_CWBDBOrigID", 10, "CWB DBOrigID", C::PadRight, 90, 10);
  eft(6, false, 1, 0, "Short Name", "t_CWBShortName", 20, "CWB ShortName", C::Trimmed, 186);
  eft(6, false, 2, 0, "Transit/Acct", "t_CWBTransit", 5, "CWB Transit", C::Trimmed, 56);
  eft(6, false, 2, 62, "", "t_CWBAccount", 12, "CWB Account", C::Trimmed, 124);
  eft(104, false, 0, 0, "PAP ID (Pull)", "t_RBCDebitID", 10, "RBCDebitID", C::PadRight, 90, 10);
  // The box takes 15 characters but PadRight keeps 10, so a longer ID is cut and named after the
  // save.
  eft(104, false, 1, 0, "PDS ID (Push)", "t_RBCCreditID", 15, "RBCCreditID", C::PadRight, 126, 10);
  eft(104, false, 2, 0, "Short Name", "t_RBCShortName", 15, "RBCShortName", C::PadRight, 126, 15);
  // The NBC texts have no length coding: they are only trimmed.
  eft(202, false, 0, 0, "CR User/File", "t_NBCCustNumCR", 10, "NBC CustNumCR", C::Trimmed, 90);
  eft(202, false, 0, 96, "", "t_NBCFilenameCR", 16, "NBC FilenameCR", C::Trimmed, 110);
  eft(202, false, 1, 0, "DB User/File", "t_NBCCustNumDB", 10, "NBC CustNumDB", C::Trimmed, 90);
  eft(202, false, 1, 96, "", "t_NBCFilenameDB", 16, "NBC FilenameDB", C::Trimmed, 110);
  eft(202, false, 2, 0, "Short Name", "t_NBCShortName", 20, "NBC ShortName", C::Trimmed, 186);
  // NBC transit and account are stored exactly as typed, blanks included.
  eft(202, false, 3, 0, "Transit/Acct", "t_NBCTransit", 5, "NBC Transit", C::AsTyped, 56);
  eft(202, false, 3, 62, "", "t_NBCAccount", 12, "NBC Account", C::AsTyped, 124);
  eft(324, false, 0, 0, "Co ID CR/DB", "t_USBCoIDCR", 10, "USB CoID CR", C::PadRight, 90, 10);
  eft(324, false, 0, 96, "", "t_USBCoIDDB", 10, "USB CoID DB", C::PadRight, 90, 10);
  // The box takes 23 characters, but only 15 are kept.
  eft(324, false, 1, 0, "Short Name", "t_USBShortName", 23, "USB ShortName", C::PadRight, 186, 15);
  eft(324, false, 2, 0, "File Prefix", "t_USBFilePrefix", 20, "USB FilePrefix", C::Trimmed, 186);
  eft(6, true, 0, 0, "Customer Num", "t_ScotiaCustNum", 10, "ScotiaCustNum", C::PadRight, 90, 10);
  eft(6, true, 1, 0, "Short Name", "t_ScotiaShortName", 15, "ScotiaShortName", C::PadRight, 126,
      15);
  // Scotia's transit is zero-filled on the left to 5; its account is cut to 12 but never padded.
  eft(6, true, 2, 0, "Transit/Acct", "t_ScotiaTransit", 5, "ScotiaTransit", C::PadLeft0, 56, 5);
  eft(6, true, 2, 62, "", "t_ScotiaAccount", 12, "ScotiaAccount", C::Left, 124, 12);
  eft(104, true, 0, 0, "Originator ID", "t_BMOOrigID", 10, "BMO OrigID", C::PadRight, 90, 10);
  eft(104, true, 1, 0, "Short Name", "t_BMOShortName", 15, "BMO ShortName", C::PadRight, 126, 15);
  // BMO follows the Scotia codings: the transit is zero-filled to 5, the account cut to 12.
  eft(104, true, 2, 0, "Transit/Acct", "t_BMOTransit", 5, "BMO Transit", C::PadLeft0, 56, 5);
  eft(104, true, 2, 62, "", "t_BMOAccount", 12, "BMO Account", C::Left, 124, 12);
  // The Desjardins frame at top 202 in column B; its IDs are only trimmed, and its transit and
  // account are kept as typed.
  eft(202, true, 0, 0, "Orig ID CR/DB", "t_DJDCustNumCR", 10, "DJD CustNumCR", C::Trimmed, 90);
  eft(202, true, 0, 96, "", "t_DJDCustNumDB", 10, "DJD CustNumDB", C::Trimmed, 90);
  eft(202, true, 1, 0, "Short Name", "t_DJDShortName", 20, "DJD ShortName", C::Trimmed, 186);
  eft(202, true, 2, 0, "Transit/Acct", "t_DJDTransit", 5, "DJD Transit", C::AsTyped, 56);
  eft(202, true, 2, 62, "", "t_DJDAccount", 12, "DJD Account", C::AsTyped, 124);
  // The MainstreetCU frame at top 300, matching fr_MSCU's row in Frames.
  eft(300, true, 0, 0, "Originator ID", "t_MSCUOrigID", 10, "MSCU OrigID", C::PadRight, 90, 10);
  eft(300, true, 1, 0, "Short Name", "t_MSCUShortName", 15, "MSCU ShortName", C::PadRight, 126,
      15);
  eft(300, true, 2, 0, "Transit/Acct", "t_MSCUTransit", 5, "MSCU Transit", C::PadLeft0, 56, 5);
  eft(300, true, 2, 62, "", "t_MSCUAccount", 12, "MSCU Account", C::Left, 124, 12);

  // ---- Elavon (row 3 is the button "Edit PAPI Templates")
  t.push_back(Row(5, 0, "Master MID", "t_MasterMID", 12, "Elavon Master MID", Value(""),
                  C::Trimmed, 120, "Master MID of PayFac"));
  // At most 8 characters can be typed, and the prefix is stored trimmed.
  t.push_back(Row(5, 1, "PayFac Prefix", "t_PayFacPrefix", 8, "Elavon Prefix", Value(""),
                  C::Trimmed, 90, "Prefix as shown on customer statement"));
  // With an empty tip, Build sets no tooltip for this box.
  t.push_back(Check(5, 2, "Check all incoming transactions are Emerging interchange",
                    "ck_AssumeEmerg", "Elavon Assume Emerg", ""));
  t.push_back(Row(5, 4, "PAPI Endpoint", "t_PAPIEndpoint", 60, "Elavon PAPI URL", Value(""),
                  C::Trimmed, 460, "API endpoint (URL) for PAPI calls"));
  t.push_back(Row(5, 5, "PAPI UserID", "t_PAPIUserID", 30, "Elavon PAPI UserID", Value(""),
                  C::Trimmed, 260, "Enter your Elavon PAPI UserID"));
  // `password` masks the typing; Sealed stores it sealed and shows only asterisks afterwards, at
  // most 8 of them.
  SetupField papiPass = Row(5, 6, "PAPI Password", "t_PAPIPassword", 30, "Elavon PAPI Pass",
                            Value(""), C::Sealed, 260, "Enter your Elavon PAPI Password");
  papiPass.password = true;
  t.push_back(papiPass);
  t.push_back(Row(5, 7, "SFTP UserID", "t_SFTPUserID", 20, "Elavon FTP UserID", Value(""),
                  C::Trimmed, 180, "Enter your Elavon SFTP UserID"));
  SetupField ftpPass = Row(5, 8, "SFTP Password", "t_SFTPPassword", 20, "Elavon FTP Pass",
                           Value(""), C::Sealed, 180, "Enter your Elavon SFTP Password");
  ftpPass.password = true;
  t.push_back(ftpPass);
  t.push_back(Row(5, 9, "SFTP Directory", "t_SFTPDirectory", 50, "Elavon FTP Dir", Value(""),
                  C::Trimmed, 380, "Directory for incoming files"));
  return t;
}

}  // namespace

// Positions 1 to 6 of the drop-down; the table shows position 1, Active, when the setting is
// missing.
const std::vector<std::string>& SETUPMERCHLISTNAMES() {
  static const std::vector<std::string> names = {"Active",      "Class A",  "Cancelled",
                                                 "Application", "Exported", "Unknown"};
  return names;
}

std::string SETUPMERCHLISTLETTER(int position) {
  // In the same order as the names, so position 2 (Class A) gives "C"; position 6, Unknown, and
  // any other position give "U".
  static const char* letters[] = {"A", "C", "S", "N", "X"};
  return position >= 1 && position <= 5 ? letters[position - 1] : "U";
}

const std::vector<SetupField>& SETUPFIELDS() {
  // Built once on first use and kept for the process, so pointers from SETUPFIELD and the field
  // pointers SETUPSAVE queues stay valid.
  static const std::vector<SetupField> fields = Build();
  return fields;
}

// A linear search in table order; nullptr when no field has that control.
const SetupField* SETUPFIELD(const std::string& control) {
  for (const SetupField& f : SETUPFIELDS())
    if (f.control == control) return &f;
  return nullptr;
}

#include "funding/Funding.h"

#include <optional>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/Holidays.h"
#include "shell/MailProc.h"
#include "shell/Main.h"
#include "shell/Settings.h"
#include "workflow/Tasks.h"

namespace {

const char* const kCRLF = "\r\n";

// The balance left by the last row whose balance this process computed, so
// rows of one merchant saved one after another need no sum each. Keyed by
// the company database too: a switch of company must not carry it over.
struct Remembered {
  std::string db;
  unsigned long connection = 0;  // a new connection may see other rows
  std::string merchId;
  Decimal balance;
  bool valid = false;
};
Remembered& Memo() {
  static Remembered m;
  return m;
}

std::function<void(const FundOneTimeCharge&)>& OneTimeCharge() {
  static std::function<void(const FundOneTimeCharge&)> f;
  return f;
}
std::function<Decimal(const std::string&, const Decimal&, const std::string&)>& CalcTxnFee() {
  static std::function<Decimal(const std::string&, const Decimal&, const std::string&)> f;
  return f;
}

Decimal Cents(const Decimal& d) {
  return d.Round(2);
}

// A numeric cargo value read as text: empty or not a number is 0.
Decimal CargoNumber(const MerchantCls& m, const char* tag) {
  return Decimal::FromText(m.Cargo.GetValue(tag));
}

std::string SqlDateTime(const std::string& dt) {
  const std::string t = SQLTODT(dt);
  if (t.size() < 8) return "0000-00-00 00:00:00";
  return DTTOSQL(t);
}

std::string TextOf(const ValueMap& row, const char* col) {
  const Value v = row.Get(col);
  if (v.IsText()) return RTRIM(v.Text());
  if (v.IsNil()) return "";
  return XTOC(v);
}
Decimal NumberOf(const ValueMap& row, const char* col) {
  const Value v = row.Get(col);
  return v.IsNumber() ? v.Number() : Decimal::FromText(v.Text());
}
std::string DateTimeOf(const ValueMap& row, const char* col) {
  const std::string t = SQLTODT(TextOf(row, col));
  return t == "00000000000000" ? std::string() : t;
}

Date Today() {
  return PROGRAMCLOCK().Now().date;
}

// A date kept in a setting as "YYYYMMDD" (or as a date value).
Date SettingDate(const std::string& name, const std::string& def) {
  const Value v = SETTLOAD(name, Value(def), true);
  if (v.IsDate()) return v.DateValue();
  const Date d = Date::FromText8(ALLTRIM(v.Text()));
  return d.IsEmpty() ? Date::FromText8(def) : d;
}

void Stop(const std::string& title, const std::string& text) {
  OPERATOR().Message(MsgKind::Stop, title, text);
}

// The text shown and stored for a typed card number: all but the last four
// characters masked.
std::string MaskCard(const std::string& typed) {
  const std::string t = ALLTRIM(typed);
  if (t.size() <= 4) return t;
  return std::string(t.size() - 4, '*') + t.substr(t.size() - 4);
}

}  // namespace

bool FUNDISBALANCEKIND(const std::string& tranType) {
  return tranType == "SALE" || tranType == "RETU" || tranType == "VOID" || tranType == "RVOD" ||
         tranType == "CHBK";
}

// ---- TFundLoad ----------------------------------------------------------------

TFundLoad TFundLoad::New() {
  TFundLoad row;
  row.MakeFundRef();
  return row;
}

std::shared_ptr<MerchantCls> TFundLoad::Merch() const {
  const std::string id = ALLTRIM(MerchID);
  return id.empty() ? nullptr : MERCHANT(id);
}

std::string TFundLoad::MakeFundRef() {
  for (;;) {
    std::string ref = GETRANDSTRING(20);
    const Value hit = SQLGETVALUE("SELECT id FROM funding WHERE FundRef=%1 LIMIT 1", Value(), ref);
    if (hit.IsNil()) {
      FundRef = ref;
      return FundRef;
    }
  }
}

void TFundLoad::CalcWitholding() {
  Amount = Cents(Amount);
  if (TranType == "SALE" || TranType == "RETU") {
    Decimal fees;
    const auto m = Merch();
    if (UserFee > Decimal(0)) {
      fees = UserFee;  // the cardholder already paid it
    } else if (m && m->IsPrepay()) {
      if (TranType == "RETU") {
        // CRRefFee in cents, CRRefDisc in percent; a return is negative.
        fees = CargoNumber(*m, "CRRefFee") / Decimal(100) +
               Amount * CargoNumber(*m, "CRRefDisc") / Decimal(100);
      } else if (m->IsSetFee()) {
        fees = CargoNumber(*m, "HoldCRTxn") + Amount * CargoNumber(*m, "HoldCRPer") / Decimal(100);
      } else if (CalcTxnFee()) {
        fees = CalcTxnFee()(ALLTRIM(MerchID), Amount, ICCode);
      } else {
        ACTIVITYLOGPOST("Funding fee calculator not available - " + MerchID + " fees withheld 0",
                        "ERROR");
      }
    }
    if (Platform > Decimal(0) && TranType == "SALE") fees += Platform;
    Fees = Cents(fees);
  } else {
    Fees = Cents(Fees);
  }
  // What the row adds to the merchant's balance, for every kind.
  Total = Amount - Fees;
}

bool TFundLoad::CheckDuplicate() const {
  return !SQLGETVALUE(
              "SELECT id FROM funding WHERE MerchID=%1 AND DateTime=%2 AND FileName=%3 AND "
              "RefNum=%4 LIMIT 1",
              Value(), MerchID, SqlDateTime(DateTime), FileName, RefNum)
              .IsNil();
}

bool TFundLoad::PostedOnce() const {
  return !SQLGETVALUE(
              "SELECT id FROM funding WHERE MerchID=%1 AND DateTime=%2 AND FileName=%3 AND "
              "RefNum=%4 AND SettNum=%5 LIMIT 1",
              Value(), MerchID, SqlDateTime(DateTime), FileName, RefNum, SettNum)
              .IsNil();
}

int64_t TFundLoad::SearchDupFundingId() const {
  const Value v = SQLGETVALUE(
      "SELECT id FROM funding WHERE MerchID=%1 AND FileName=%2 AND RefNum=%3 ORDER BY id LIMIT 1",
      Value(), MerchID, FileName, RefNum);
  return v.IsNumber() ? v.Number().ToInt64() : 0;
}

std::string TFundLoad::Save(bool report) {
  LastError.clear();
  if (TranType == "PURC" || TranType == "PRCO") TranType = "SALE";
  const bool keepsBalance = FUNDISBALANCEKIND(TranType);
  if (keepsBalance) {
    const auto m = Merch();
    if (!m || !m->IsFunding())
      ACTIVITYLOGPOST("Funding transaction posted to unfunded merchant - " + MerchID, "ERROR");
    Remembered& memo = Memo();
    if (memo.valid && memo.db == CDATABASE && memo.connection == OSERVER->ThreadId() &&
        memo.merchId == MerchID) {
      StartBal = memo.balance;
    } else {
      StartBal = FUNDBALANCE(MerchID);
      memo = {CDATABASE, OSERVER->ThreadId(), MerchID, StartBal, true};
    }
    CalcWitholding();
    Balance = StartBal + Total;
  } else {
    CalcWitholding();
  }
  SourceFee = Cents(SourceFee);
  SourceHST = Cents(SourceHST);

  // A row already settled is found here; an unsettled one racing in from
  // another workstation is refused by the PostOnce key below.
  if (CheckDuplicate()) return "D";

  action_ = SQLSUBSTITUTE(
      "INSERT INTO funding (DateTime, PostDate, FileName, MerchID, TermID, TranType, "
      "CardType, CardNum, RefNum, AuthNum, SettNum, Amount, Fees, Total, Balance, Source, "
      "SourceFee, SourceHST, SourceMID, SourceTID, Cargo, FundRef) VALUES (%1, %2, %3, %4, %5, "
      "%6, %7, %8, %9, %10, %11, %12, %13, %14, %15, %16, %17, %18, %19, %20, %21, %22)",
      SqlDateTime(DateTime), SqlDateTime(PostDate), FileName, MerchID, TermID, TranType, CardType,
      CardNum, RefNum, AuthNum, SettNum, Amount, Fees, Total, Balance, Source, SourceFee, SourceHST,
      SourceMID, SourceTID, Cargo, FundRef);
  if (!OSERVER->Execute(action_)) {
    LastError = OSERVER->Error();
    // Refused by the PostOnce key: the other workstation's row is in.
    if (LastError.find("Duplicate entry") != std::string::npos && PostedOnce()) {
      LastError.clear();
      return "D";
    }
    if (LastError.empty()) LastError = "Append failed";
    if (report) ReportSaveError();
    return "E";
  }
  id = SQLLASTAUTOINC().ToInt64();
  if (keepsBalance) Memo() = {CDATABASE, OSERVER->ThreadId(), MerchID, Balance, true};
  return "A";
}

void TFundLoad::ReportSaveError() const {
  ADDTOFILE(PROGRAMPATH("SQLERROR.txt"), std::string(kCRLF) + action_ + kCRLF + LastError + kCRLF +
                                             action_ + kCRLF + "Merch:" + MerchID);
  ACTIVITYLOGPOST("SQL APPEND ERROR : " + action_ + " added to SQLError.txt", "ERROR");
}

bool TFundLoad::Load(const ValueMap& row) {
  id = NumberOf(row, "id").ToInt64();
  MerchID = TextOf(row, "MerchID");
  DateTime = DateTimeOf(row, "DateTime");
  PostDate = DateTimeOf(row, "PostDate");
  FileName = TextOf(row, "FileName");
  TermID = TextOf(row, "TermID");
  TranType = TextOf(row, "TranType");
  CardType = TextOf(row, "CardType");
  CardNum = TextOf(row, "CardNum");
  RefNum = TextOf(row, "RefNum");
  AuthNum = TextOf(row, "AuthNum");
  Amount = NumberOf(row, "Amount");
  Fees = NumberOf(row, "Fees");
  Total = NumberOf(row, "Total");
  Balance = NumberOf(row, "Balance");
  SettNum = TextOf(row, "SettNum");
  Source = TextOf(row, "Source");
  SourceFee = NumberOf(row, "SourceFee");
  SourceHST = NumberOf(row, "SourceHST");
  SourceMID = TextOf(row, "SourceMID");
  SourceTID = TextOf(row, "SourceTID");
  const Value cargo = row.Get("Cargo");
  Cargo = cargo.IsText() ? cargo.Text() : "";
  FundRef = TextOf(row, "FundRef");
  return true;
}

bool TFundLoad::Load(int64_t rowId) {
  const MapRef row = SQLGETHASH("SELECT * FROM funding WHERE id=%1", Value(rowId));
  if (!row || row->Empty()) {
    Stop("Load Funding Record", "Funding record not found");
    return false;
  }
  return Load(*row);
}

bool TFundLoad::Update(bool report) {
  LastError.clear();
  if (id == 0) {
    Stop("Update Funding Record", "Cannot update a new record");
    return false;
  }
  if (SQLGETVALUE("SELECT id FROM funding WHERE id=%1", Value(), Value(id)).IsNil()) {
    Stop("Update Funding Record", "Funding record not found");
    return false;
  }
  action_ = SQLSUBSTITUTE(
      "UPDATE funding SET DateTime=%1, PostDate=%2, FileName=%3, MerchID=%4, TermID=%5, "
      "TranType=%6, CardType=%7, CardNum=%8, RefNum=%9, AuthNum=%10, SettNum=%11, Amount=%12, "
      "Fees=%13, Total=%14, Balance=%15, Source=%16, SourceFee=%17, SourceHST=%18, SourceMID=%19, "
      "SourceTID=%20, Cargo=%21, FundRef=%22 WHERE id=%23",
      SqlDateTime(DateTime), SqlDateTime(PostDate), FileName, MerchID, TermID, TranType, CardType,
      CardNum, RefNum, AuthNum, SettNum, Cents(Amount), Cents(Fees), Cents(Total), Cents(Balance),
      Source, Cents(SourceFee), Cents(SourceHST), SourceMID, SourceTID, Cargo, FundRef, Value(id));
  if (!OSERVER->Execute(action_)) {
    LastError = OSERVER->Error();
    if (report) ACTIVITYLOGPOST("SQL UPDATE ERROR : " + LastError, "ERROR");
    return false;
  }
  return true;
}

// ---- Profile and balance ---------------------------------------------------------

FundingProfile FundingProfile::New(const std::string& merchId) {
  FundingProfile p;
  const auto m = MERCHANT(ALLTRIM(merchId));
  if (!m) return p;
  p.IsFunded = m->IsFunding();
  p.IsCustPay = ALLTRIM(m->Cargo.GetValue("BillPlan")) == "CP";
  p.Freq = m->Cargo.Has("FundingFreq") ? m->Cargo.GetValue("FundingFreq") : "W";
  p.CRPercent = CargoNumber(*m, "HoldCRPer");
  p.CRTran = CargoNumber(*m, "HoldCRTxn");
  p.DBPercent = CargoNumber(*m, "HoldDBPer");
  p.DBTran = CargoNumber(*m, "HoldDBTxn");
  p.ResPercent = CargoNumber(*m, "ReservePercent");
  p.ResDays = CargoNumber(*m, "ReserveDays");
  p.ResMin = CargoNumber(*m, "ReserveMinimum");
  p.ResMax = CargoNumber(*m, "ReserveMaximum");
  p.DelayDays = CargoNumber(*m, "DelayDays");
  p.SettFee = CargoNumber(*m, "SettFee");
  return p;
}

Decimal FUNDBALANCE(const std::string& merchId) {
  // The last settlement posted, as the payout takes it: a changed delay can
  // give a later settlement an earlier cut-off date.
  const MapRef last = SQLGETHASH(
      "SELECT Balance FROM funding WHERE MerchID=%1 AND TranType='SETT' ORDER BY id DESC LIMIT 1",
      merchId);
  Decimal balance = last && !last->Empty() ? NumberOf(*last, "Balance") : Decimal(0);
  // Rows a payout took carry its SettNum and are inside its Balance; what is
  // owed beyond it is the net of every row not yet taken (pending rows have
  // no fees yet, so their net is their amount).
  const Value open = SQLGETVALUE(
      "SELECT SUM(IFNULL(Amount,0) - IFNULL(Fees,0)) FROM funding WHERE MerchID=%1 "
      "AND TranType<>'SETT' AND IFNULL(SettNum,'')='' AND DateTime > '2015-12-31 00:00:01'",
      Value(), merchId);
  if (open.IsNumber())
    balance += open.Number();
  else if (open.IsText())
    balance += Decimal::FromText(open.Text());
  return balance;
}

void FUNDBALANCEFORGET() {
  Memo() = Remembered{};
}

// ---- Operator actions ------------------------------------------------------------

namespace {

const char* const kAdjustTitle = "Adjust Funding Account Balance";

std::string Yesterday120001() {
  return Today().AddDays(-1).Text8() + "120001";
}

void SaveResultBox(const std::string& what, const std::string& code) {
  std::string why;
  if (code == "D")
    why = "DUPLICATE TRANSACTION";
  else if (code == "E")
    why = "APPEND ERROR";
  else
    why = "Unknown code: " + code;
  Stop(kAdjustTitle, what + " not added" + kCRLF + why);
}

}  // namespace

void FUNDPOSTADJUST(const std::string& merchId) {
  if (FUNDINGCHECKALERT()) {
    Stop("Funding Adjustment", "Cannot post adjustments until funding has been done.");
    return;
  }
  const Array got = INPUTWINDOW("Add Funding Adjustment", {Value("Description"), Value("Amount")},
                                {Value(std::string()), Value(Decimal(0))},
                                {Value(Decimal(30)), Value("999999.99")});
  if (got.size() < 2 || INPUTWINCANCELLED(Value(got))) return;
  const std::string descrip = ALLTRIM(got[0].Text());
  const Decimal amount =
      Cents(got[1].IsNumber() ? got[1].Number() : Decimal::FromText(got[1].Text()));
  if (descrip.empty() || amount.IsZero()) return;
  if (!OPERATOR().YesNo(kAdjustTitle,
                        "Post adjustment of $" + STRT(amount, 12, 2) + kCRLF +
                            "Reason: " + descrip + kCRLF + "to account " + merchId,
                        false))
    return;

  TFundLoad row = TFundLoad::New();
  row.MerchID = merchId;
  row.DateTime = Yesterday120001();
  row.PostDate = DTNOW();
  row.TranType = "AJMT";
  row.CardType = "DEBIT";
  row.RefNum = descrip;
  row.Amount = amount;
  row.Total = amount;
  row.Source = CUSER;
  const std::string code = row.Save();
  if (code != "A") {
    SaveResultBox("Adjustment", code);
    return;
  }
  if (OPERATOR().YesNo("Funding Adjustment", "Add a offset charge to the merchant account?",
                       false) &&
      OneTimeCharge()) {
    OneTimeCharge()({merchId, descrip, amount.Abs(), amount.Abs(), amount.IsNegative(), false});
  }
  OPERATOR().Message(MsgKind::Exclamation, kAdjustTitle,
                     std::string("Adjustment has been added") + kCRLF + kCRLF +
                         "Make sure to run a second funding report today" + kCRLF +
                         "after all adjustments are done");
}

void FUNDPOSTCHARGEBACK(const std::string& merchId) {
  const Array got =
      INPUTWINDOW("Add Chargeback", {Value("Case Num"), Value("Amount"), Value("Card Num")},
                  {Value(std::string()), Value(Decimal(0)), Value(std::string())},
                  {Value(Decimal(30)), Value("999999.99"), Value(Decimal(30))});
  if (got.size() < 3 || INPUTWINCANCELLED(Value(got))) return;
  const std::string caseNum = ALLTRIM(got[0].Text());
  const Decimal amount =
      Cents(got[1].IsNumber() ? got[1].Number() : Decimal::FromText(got[1].Text()));
  const std::string typed = ALLTRIM(got[2].Text());
  // The card number is never shown or stored in clear.
  const std::string masked = MaskCard(typed);
  const std::string text = "Post chargeback of $" + STRT(amount, 12, 2) + kCRLF +
                           "Case Num: " + caseNum + kCRLF + "Card Num: " + masked;
  if (!OPERATOR().YesNo(kAdjustTitle, text + kCRLF + "to account " + merchId, false)) return;

  TFundLoad row = TFundLoad::New();
  row.MerchID = merchId;
  row.DateTime = Yesterday120001();
  row.PostDate = DTNOW();
  row.TranType = "CHBK";
  row.CardType = typed.starts_with("4") ? "VISA" : typed.starts_with("5") ? "MCRD" : "CREDIT";
  row.CardNum = masked;
  row.FileName = "CHBK_" + caseNum;
  row.RefNum = caseNum;
  row.Amount = -amount;
  row.Total = -amount;
  row.Source = "ELAVON";

  // The chargeback and its own funding file go in together or not at all.
  std::string code = "E";
  if (OSERVER->Execute("START TRANSACTION")) {
    code = row.Save(false);
    if (code == "A") {
      TFundLoad file = row;
      file.id = 0;
      file.MerchID = "";
      file.TranType = "FUND";
      file.Balance = Decimal(0);
      const std::string fileCode = file.Save(false);
      if (fileCode != "A") {
        code = fileCode;
        row.LastError = file.LastError;
        OSERVER->Execute("ROLLBACK");
        FUNDBALANCEFORGET();
        if (code == "E") file.ReportSaveError();
      } else if (!OSERVER->Execute("COMMIT")) {
        code = "E";
        FUNDBALANCEFORGET();
      }
    } else {
      OSERVER->Execute("ROLLBACK");
      if (code == "E") row.ReportSaveError();
    }
  } else {
    row.LastError = OSERVER->Error();
  }
  if (code != "A") {
    SaveResultBox("Chargeback", code);
    return;
  }

  const Decimal fee = Decimal::FromText(SETTLOAD("Chargeback Fee", Value("50.00")).Text());
  if (OneTimeCharge()) OneTimeCharge()({merchId, "Chargeback Fee", fee, fee, false, true});
  ToDoTask task = STARTTODOTASK(merchId, "NOTE", "Chargeback Posted to Account", text);
  if (task.Type != "CANCEL") task.Save();
}

// ---- The funding-due alert ---------------------------------------------------------

bool ISFUNDINGACTIVE() {
  return SETTLOADINI("Program", "AutoDailyFunding", Value(false)).Logical();
}

void SETFUNDINGACTIVE(bool on) {
  SETTSAVEINI("Program", "AutoDailyFunding", Value(on));
}

namespace {

bool ShowAlert(bool due) {
  MAINSYSTEMALERT(due ? "Funding DUE" : "");
  return due;
}

// Any active funded merchant whose frequency letter is among the codes.
bool AnyMerchantDue(const std::string& codes) {
  const Array ids = SQLGETLIST(
      "SELECT MerchID FROM merchant WHERE Status='A' AND Cargo LIKE '%IsFunding%' ORDER BY "
      "MerchID");
  for (const Value& v : ids) {
    const auto m = MERCHANT(ALLTRIM(v.Text()));
    if (!m || !m->IsFunding()) continue;
    const std::string freq = ALLTRIM(m->CargoProperty("FundingFreq").Text());
    if (freq.size() == 1 && codes.find(freq) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool FUNDINGCHECKALERT() {
  const std::string now = DTNOW();
  const std::string time = now.substr(8, 6);
  if (time < "120000") return ShowAlert(false);
  HolidayScope holidays;
  const Date today = Today();
  if (!ISBUSINESSDAY(today)) return ShowAlert(false);
  const Date lastRun = SettingDate("LastFundingRun", "20000101");
  if (today <= lastRun) return ShowAlert(false);

  bool due = false;
  if (SETTLOAD("FundWeekly", Value(false), true).Logical()) {
    const bool tuesday = today.DayOfWeek() == 3;
    due = (tuesday && lastRun < today.AddDays(-1)) || (today - lastRun > 7);
  } else {
    std::string codes = "D";
    if (ISFIRSTBUSDOW(today)) codes += "W";
    if (ISFIRSTBUSDOM(today)) codes += "M";
    due = AnyMerchantDue(codes);
  }

  if (due && time > "140000" && today > SettingDate("LastFundingEmail", "20000101")) {
    MAILSEND(SETTLOAD("Admin Email", Value("")).Text(), "Funding Not Run Yet",
             "Please run the funding (" + CDATABASE + ")");
    SETTSAVE("LastFundingEmail", Value(today.Text8()));
  }
  return ShowAlert(due);
}

// ---- Seams -------------------------------------------------------------------------

void FUNDSETONETIMECHARGE(std::function<void(const FundOneTimeCharge&)> open) {
  OneTimeCharge() = std::move(open);
}

void FUNDSETCALCTXNFEE(
    std::function<Decimal(const std::string&, const Decimal&, const std::string&)> calc) {
  CalcTxnFee() = std::move(calc);
}

void FUNDINGINSTALL() {
  MAINSETFUNDINGALERT([] { FUNDINGCHECKALERT(); });
}

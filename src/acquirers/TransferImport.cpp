/*
 * Posts transfers that the gateway captured between two merchants into the funding ledger and the
 * transaction table. POSTTRANSFERS holds a named database lock and walks this company's transfers
 * still marked "N" in id order; it loads each one into a Transfer and calls Post. Post opens a
 * DbTransaction kept in tx_, locks the transfer row, and then runs PostSide for the sender and
 * then for the receiver. Each side saves a TFundLoad row and a Transaction and, for a plain
 * reversal, voids that side's original. Notes gathered in notes_ reach the activity log only after
 * the commit, and any failure rolls back through ReversePost and marks the row "E".
 */
#include "acquirers/TransferImport.h"

#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TDecode.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "funding/Funding.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kCRLF = "\r\n";

// These are the stored columns of gateway.transfers with their defaults; Captured starts at "N",
// the state that POSTTRANSFERS looks for.
const MemberTable& Members() {
  static const MemberTable t = {
      {"id", Value(Decimal())},    {"DateTime", Value("")}, {"RepDb", Value("")},
      {"SendTID", Value("")},      {"RecvTID", Value("")},  {"Type", Value("")},
      {"Amount", Value(Decimal())}, {"RefNum", Value("")},   {"Captured", Value("N")},
  };
  return t;
}

// The 14-character date-time of a DATETIME read back as SQL text.
std::string Dt14(const std::string& text) {
  std::string d;
  for (char c : text)
    if (c >= '0' && c <= '9') d += c;
  // Keeps the first 14 digits, so text shaped like YYYY-MM-DD hh:mm:ss becomes YYYYMMDDhhmmss;
  // text with fewer digits goes to DTCHECK unchanged.
  return d.size() >= 14 ? d.substr(0, 14) : DTCHECK(text);
}

std::string LockName() {
  std::string name = "corvanta.transfers." + CDATABASE;
  // The database is part of the name, so each company posts under its own lock. Past 64
  // characters, the MySQL limit for named locks, the database part is replaced by its MD5 hex.
  return name.size() <= 64 ? name : "corvanta.transfers." + MD5HEX(CDATABASE);
}

}  // namespace

Transfer::Transfer() : CargoTable("gateway.transfers", "id", Members()) {
  // A newly built transfer starts stamped with the current time.
  SetDateTime(DTNOW());
}

Transfer::~Transfer() = default;

std::string Transfer::Inv() const {
  std::string v = Cargo.GetValue("Inv");
  // An empty "Inv" falls back to "Invoice", so either cargo key supplies the sender's invoice.
  return v.empty() ? Cargo.GetValue("Invoice") : v;
}

bool Transfer::IsReversal() const {
  // Only a type of "R", after trimming and upper-casing, is a reversal; every other value posts as
  // a plain transfer.
  return UpperAscii(ALLTRIM(Type())) == "R";
}
bool Transfer::IsSplit() const {
  // A GateRef that is blank or only whitespace does not make a split.
  return !ALLTRIM(GateRef()).empty();
}
std::string Transfer::RecvInvoice() const {
  const std::string v = RecvInv();
  return v.empty() ? Inv() : v;
}
std::string Transfer::SendCardType() const {
  // Split and reversal choose the card type together; for example, a split reversal is SPLITRTN on
  // the sender and REVSPLIT on the receiver.
  if (IsSplit()) return IsReversal() ? "SPLITRTN" : "SPLIT";
  return IsReversal() ? "XFERRTN" : "XFEROUT";
}
std::string Transfer::RecvCardType() const {
  if (IsSplit()) return IsReversal() ? "REVSPLIT" : "SPLITIN";
  return IsReversal() ? "REVXFER" : "XFERIN";
}

bool Transfer::PostSender() {
  return PostSide(true);
}
bool Transfer::PostReceiver() {
  return PostSide(false);
}

// One side: its funding row, its transaction and, for a plain reversal, the
// voiding of that side's original transfer.
bool Transfer::PostSide(bool sender) {
  const char* who = sender ? "Sender" : "Receiver";
  const std::string merch = sender ? SendMID() : RecvMID();
  const std::string other = sender ? RecvMID() : SendMID();
  const std::string cardType = sender ? SendCardType() : RecvCardType();
  // The date-time is cut to 14 digits once, so the funding row and the transaction carry the same
  // stamp.
  const std::string dt = Dt14(DateTime());
  // The sender pays a transfer and gets a reversal back; the receiver the other way.
  const Decimal amount = (sender == IsReversal()) ? Amount() : -Amount();

  // With Amount 100, a transfer books -100 to the sender and +100 to the receiver, and a reversal
  // books +100 and -100. The funding row and the transaction both use this signed amount.
  TFundLoad f = TFundLoad::New();
  f.MerchID = merch;
  f.DateTime = dt;
  // The funding post date is two days after the transfer's own date-time.
  f.PostDate = DTADDDAYS(dt, Decimal(2));
  f.TermID = sender ? SendTID() : RecvTID();
  f.TranType = "XFER";
  f.CardType = cardType;
  // On each side, the card number and the source name the other merchant.
  f.CardNum = other;
  f.RefNum = RefNum();
  f.Amount = amount;
  f.Total = amount;
  f.FileName = "XFER";
  f.Source = other;
  // Only a result of "A" counts as saved. Anything else fails this side and, through Post, the
  // whole transfer, and the ledger's own error text is appended when it gave one.
  if (f.Save(false) != "A") {
    ErrorMsg = std::string("Error posting ") + who + " Funding";
    if (!f.LastError.empty()) ErrorMsg += kCRLF + f.LastError;
    return false;
  }
  (sender ? SendFundRef : RecvFundRef) = f.FundRef;

  Transaction t;
  t.SetMerchID(merch);
  t.SetTermID(f.TermID);
  t.SetOper("000");
  t.SetRefNum(RefNum());
  t.SetDateTime(dt);
  t.SetPostDate(DTNOW());
  t.SetTranType(IsReversal() ? "XREV" : "XFER");
  t.SetCardType(cardType);
  t.SetCardNum(other);
  t.SetApproved(true);
  t.SetAmount(amount);
  t.SetResponseStr("Transferred");
  t.SetInvoice(sender ? Inv() : RecvInvoice());
  // The LoadKey is built from the transfer id plus S or R, so the two sides of one transfer carry
  // different keys.
  t.SetLoadKey("XFER:" + STRT(id()) + (sender ? ":S" : ":R"));
  t.SetFundRef(f.FundRef);
  if (!CustName().empty()) t.SetCustName(CustName());
  if (!CustEmail().empty()) t.SetCustEmail(CustEmail());
  // Both sides carry the message as their description; the receiver also
  // keeps it (even when empty) as XFERMSG.
  if (!MSG().empty()) t.SetDescrip(MSG());
  if (sender) {
    // Only the sender side of a split gets a parent: the transaction found by GateRef for the
    // sending merchant. The parent stays unset when the lookup returns 0.
    if (IsSplit())
      if (const int64_t parent = TRANFINDBYREF("GATEREF", GateRef(), merch); parent != 0)
        t.SetParent(parent);
  } else {
    t.Cargo.SetValue("XFERMSG", Value(MSG()));
  }
  if (!t.Save()) {
    ErrorMsg = std::string("Error posting ") + who + " Transaction";
    return false;
  }
  (sender ? SendTranCode : RecvTranCode) = t.TranCode();

  // Splits never void anything here; only a plain reversal looks up its original.
  if (IsReversal() && !IsSplit()) {
    // The newest transfer of this side with the reference is the one reversed.
    const Value found = SQLGETVALUE(
        "SELECT TranCode, Voided FROM `transaction` WHERE MerchantID=%1 AND TranType='XFER' AND "
        "RefNum=%2 ORDER BY `DateTime` DESC, TranCode DESC LIMIT 1 FOR UPDATE",
        Value(), merch, RefNum());
    // A result that is not an array is treated as no row; a found row holds TranCode at 0 and
    // Voided at 1.
    const Array original = found.IsArray() ? found.Arr() : Array{};
    // The network error is checked before an empty result is trusted, so a failed read is not
    // taken for a missing original.
    if (OSERVER->NetErr()) {
      ErrorMsg = std::string("Error reading the original transfer - ") + who + kCRLF + OSERVER->Error();
      return false;
    }
    if (original.empty()) {
      // A missing original does not stop the posting, and the note is logged only if the whole
      // transfer commits.
      notes_.emplace_back(std::string("Original not found- Tran Reversal ") + who, t.ListInfo());
    } else if (original[1].Logical()) {
      ErrorMsg = std::string("Original already reversed- Tran Reversal ") + who;
      return false;
    } else if (!SQLEXEC(SQLSUBSTITUTE("UPDATE `transaction` SET Voided=1 WHERE TranCode=%1",
                                      original[0]))) {
      ErrorMsg = std::string("Error voiding the original transfer - ") + who;
      return false;
    }
  }
  return true;
}

// Rolls back the open database transaction, if there is one, which takes back every funding row,
// transaction and void written so far. It then calls FUNDBALANCEFORGET and clears the per-posting
// codes, refs and notes.
void Transfer::ReversePost() {
  if (tx_) tx_->Rollback();
  tx_.reset();
  FUNDBALANCEFORGET();
  SendTranCode = RecvTranCode = 0;
  SendFundRef.clear();
  RecvFundRef.clear();
  notes_.clear();
}

bool Transfer::Post() {
  ErrorMsg.clear();
  notes_.clear();
  tx_ = std::make_unique<DbTransaction>();
  // When the transaction cannot open, nothing has been written, and tx_ is dropped so that no
  // rollback is attempted later.
  if (!tx_->Open()) {
    ErrorMsg = "Cannot start the posting" + std::string(kCRLF) + tx_->Error();
    tx_.reset();
    return false;
  }
  // The row stays locked to the end: a transfer another workstation took
  // first is no longer "N" and is left to it.
  const Value state = SQLGETVALUE(
      "SELECT Captured FROM gateway.transfers WHERE id=%1 FOR UPDATE", Value(), id());
  // A missing row or any state other than "N" ends quietly, with no error message, no "E" mark and
  // no mail.
  if (state.IsNil() || ALLTRIM(state.Text()) != "N") {
    ReversePost();
    return false;
  }
  // The gateway signals a reversal by its type, never by the sign: a transfer
  // of no money, of a negative amount or without both merchants moves nothing
  // and is reported as failed.
  bool ok = Amount() > Decimal(0) && !ALLTRIM(SendMID()).empty() && !ALLTRIM(RecvMID()).empty();
  if (!ok)
    ErrorMsg = "Transfer refused: its amount must be above zero and both merchants must be named";
  // Short-circuiting means the receiver is never posted once the sender fails, and the sender's
  // ErrorMsg stays the one reported.
  ok = ok && PostSender() && PostReceiver();
  if (ok) {
    ok = SQLEXEC(SQLSUBSTITUTE("UPDATE gateway.transfers SET Captured='Y' WHERE id=%1", id()));
    if (!ok) ErrorMsg = "Error marking the transfer posted";
  }
  // The commit is the last step that can fail; Captured is set in memory and the notes are logged
  // only after it succeeds.
  if (ok && !tx_->Commit()) {
    ok = false;
    ErrorMsg = "Error committing the transfer" + std::string(kCRLF) + tx_->Error();
  }
  if (ok) {
    tx_.reset();
    SetCaptured("Y");
    for (const auto& [message, data] : notes_) ACTIVITYLOGPOST(message, "ERROR", data);
    notes_.clear();
    return true;
  }
  // The reason is kept across ReversePost, so the mail reports the first failure.
  const std::string why = ErrorMsg;
  ReversePost();
  ErrorMsg = why;
  // The "E" mark is written after the rollback and only while the row is still "N", so it never
  // overwrites a transfer that another workstation posted in the meantime.
  if (SQLEXEC(SQLSUBSTITUTE(
          "UPDATE gateway.transfers SET Captured='E' WHERE id=%1 AND Captured='N'", id())))
    SetCaptured("E");
  // The mail carries the reason followed by every stored value of the transfer, and the sending
  // merchant is passed along with it.
  ERRORTASKMAIL("Post Transfer Error", ErrorMsg + kCRLF + kCRLF + ListValues(), std::nullopt,
                SendMID());
  return false;
}

int POSTTRANSFERS() {
  // With a timeout of 0, if another workstation already holds the lock, this call posts nothing
  // and returns 0.
  DbNamedLock lock(LockName(), 0);
  if (!lock.Held()) return 0;
  int n = 0;
  Decimal last;
  for (;;) {
    const Value next = SQLGETVALUE(
        "SELECT MIN(id) FROM gateway.transfers WHERE id>%1 AND RepDb=%2 AND Captured='N'", Value(),
        last, CDATABASE);
    // Each query asks for the smallest id above the last one, so a transfer that failed is never
    // fetched again. The loop ends when MIN finds no row.
    if (!next.IsNumber() || next.Number() <= last) break;
    last = next.Number();
    ++n;
    OPERATOR().Wait("Posting Transfers ... " + std::to_string(n));
    Transfer t;
    // A transfer that cannot be loaded is still counted in n.
    if (t.Load(Value(last))) t.Post();
    KitPump();
  }
  if (n > 0) OPERATOR().Wait("");
  OPERATOR().Status("");
  return n;
}

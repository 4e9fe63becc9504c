// Deleting stored transactions: one by TranCode, or a merchant's batch of the
// last week one by one. A funded transaction is never deleted.
#include <memory>

#include "acquirers/BatchOp.h"
#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/TagValueCls.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "merchants/MerchFunc.h"
#include "shell/Permission.h"
#include "ui/Kit.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kRemove = "Remove Transactions";
constexpr const char* kFundedText = "This transaction has been funded\r\nit cannot be deleted.";

// Yes, No or Cancel ("Remove this transaction ?"): 1, 0 or -1.
int AskRemove(const std::string& text) {
  // Returns 1 for Yes, 0 for No and -1 for Cancel; BODELETEBATCH reads these as remove, skip and
  // stop.
  kit::Window w("RemoveTran", kRemove, 520, 420, kit::WindowType::Modal);
  w.AddEditBox("e_text", {10, 10, 500, 330}, true);
  w.Set("e_text", "Value", Value(text));
  // Below the text, side by side (a rectangle is row, column, width, height).
  w.AddButton("b_yes", "Yes", {350, 130, 80, 28});
  w.AddButton("b_no", "No", {350, 220, 80, 28});
  w.AddButton("b_cancel", "Cancel", {350, 310, 80, 28});
  // Starts at -1, so if the window closes without any button being clicked, the result is the same
  // as Cancel.
  int answer = -1;
  // The click handler copies `value` because `on`'s parameter ends when `on` returns. It holds
  // `answer` and `w` by reference; both are locals of AskRemove.
  auto on = [&](const char* button, int value) {
    w.On(button, kit::Action::Click, [&, value](const kit::Event&) {
      answer = value;
      w.Release();
    });
  };
  on("b_yes", 1);
  on("b_no", 0);
  on("b_cancel", -1);
  // Focus starts on No rather than Yes.
  w.On("", kit::Action::Init, [&](const kit::Event&) { w.SetFocus("b_no"); });
  w.Activate();
  return answer;
}

}  // namespace

// Returns true only when the delete is committed. `funded` is cleared first, so a caller can tell
// a funded refusal from any other failure.
bool BATCHDELETETRAN(int64_t tranCode, bool* funded) {
  if (funded) *funded = false;
  if (!CHECKPERMISSION("T", true)) return false;
  DbTransaction tx;
  if (!tx.Open()) return false;
  // Read under lock: a funding link made meanwhile keeps the row.
  const Value cargo = SQLGETVALUE("SELECT Cargo FROM `transaction` WHERE TranCode=%1 FOR UPDATE",
                                  Value(), Value(tranCode));
  // A network error or a nil Cargo ends here with false, and nothing is deleted.
  if (OSERVER->NetErr() || cargo.IsNil()) return false;
  // A transaction counts as funded if its Cargo has a non-empty FUNDREF tag or a FUNDREF reference
  // exists for its TranCode. Either one blocks the delete.
  const bool linked = !TagValue(cargo.Text()).GetValue("FUNDREF").empty() ||
                      !TRANFINDREFBYTRAN(tranCode, "FUNDREF").empty();
  if (linked) {
    if (funded) *funded = true;
    return false;
  }
  auto t = std::make_shared<Transaction>();
  // The delete runs inside the open DbTransaction, and the result of Commit is the function's
  // result.
  if (!t->LoadTran(tranCode) || !t->Delete()) return false;
  return tx.Commit();
}

void BODELETETRAN() {
  if (!CHECKPERMISSION("T", true)) return;
  Operator& op = OPERATOR();
  const auto in = op.Input("Delete Transaction", "Enter TranCode", "");
  if (!in) return;
  const std::string text = ALLTRIM(*in);
  if (!ISALLDIGITS(text)) return;
  const int64_t code = Decimal::FromText(text).ToInt64();
  // Text of all zeros, such as "000", gives 0 and is dropped here.
  if (code <= 0) return;
  auto t = Transaction::New(code);
  if (!t) return;
  // This early check lets the operator see the funded message before confirming. BATCHDELETETRAN
  // checks again under lock, so a funding made after this point is still refused with the same
  // text.
  if (t->IsFunded()) {
    op.Message(MsgKind::Stop, "Delete Transaction", kFundedText);
    return;
  }
  if (!op.YesNo("Delete Transaction",
                std::string("Delete this transaction ?") + kCRLF + kCRLF + t->ListInfo(), true))
    return;
  bool funded = false;
  if (BATCHDELETETRAN(code, &funded)) {
    op.Message(MsgKind::Info, "Delete Transaction", "Transaction deleted");
  } else if (funded) {
    op.Message(MsgKind::Stop, "Delete Transaction", kFundedText);
  } else {
    op.Message(MsgKind::Stop, "Delete Transaction", "Transaction NOT deleted");
  }
}

void BODELETEBATCH() {
  if (!CHECKPERMISSION("T", true)) return;
  Operator& op = OPERATOR();
  const auto merchIn = op.Input(kRemove, "Enter Merchant ID", "");
  if (!merchIn) return;
  const std::string merch = ALLTRIM(*merchIn);
  if (merch.empty()) return;
  if (!MERCHACTIVE(merch, true)) {
    op.Message(MsgKind::Stop, kRemove, "Invalid MerchID or MerchID not Active");
    return;
  }
  const auto batchIn = op.Input(kRemove, "Enter Batch Number", "");
  if (!batchIn) return;
  const std::string batch = ALLTRIM(*batchIn);
  if (batch.empty()) return;
  // The batch is compared as text after trimming: " 001 " is refused, but "1" or "01" goes on.
  if (batch == "001") {
    op.Message(MsgKind::Stop, kRemove, "Cannot remove batch 001");
    return;
  }
  // Covers the last seven days from now, with Oper holding the batch number. Rows come in TranCode
  // order, so the prompts go from lowest code to highest.
  const Array codes = SQLGETLIST(
      "SELECT TranCode FROM `transaction` WHERE MerchantID=%1 AND Oper=%2 AND `DateTime`>=%3 "
      "ORDER BY TranCode",
      merch, batch, DTTOSQL(DTADDDAYS(DTNOW(), Decimal(-7))));
  if (codes.empty()) {
    op.Message(MsgKind::Info, kRemove, "No transactions found");
    return;
  }
  const size_t n = codes.size();
  size_t removed = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t code = codes[i].Number().ToInt64();
    auto t = std::make_shared<Transaction>();
    if (!t->LoadTran(code)) continue;  // gone meanwhile
    // For example, the third of five rows with one already removed reads "Transaction 3 of 5 (1
    // removed)". Rows skipped by the `continue` above still count toward n.
    std::string text = "Transaction " + std::to_string(i + 1) + " of " + std::to_string(n);
    if (removed > 0) text += " (" + std::to_string(removed) + " removed)";
    text += std::string(kCRLF) + t->ListInfo() + kCRLF + kCRLF + "Remove this transaction ?";
    const int answer = AskRemove(text);
    // Cancel stops the loop, but the summary below still shows. No skips only this transaction.
    if (answer < 0) break;
    if (answer == 0) continue;
    bool funded = false;
    if (BATCHDELETETRAN(code, &funded))
      ++removed;
    else if (funded)
      op.Message(MsgKind::Stop, kRemove, kFundedText);
    else
      op.Message(MsgKind::Stop, kRemove, "Transaction NOT deleted");
  }
  // The "of" count is every code listed, including rows skipped or never offered after a Cancel.
  op.Message(MsgKind::Info, kRemove,
             std::to_string(removed) + " of " + std::to_string(n) + " transactions removed");
}

#pragma once
// Money transfers between two merchants that the payment gateway captured
// (gateway table `transfers`): each becomes a funding row and an XFER (or, for
// a reversal, XREV) transaction on the sending and on the receiving side.
//
// Posted once, wholly or not at all: both sides, the voiding of a reversed
// original and the mark `Captured` "Y" are one database transaction, taken
// on the transfer's row locked while it is still "N", so two workstations
// cannot both post it. A failure takes back everything the posting wrote
// (the originals stay unvoided) and marks the transfer "E", which is not
// retried. The funding rows are refused a second time by the ledger's
// posted-once key and the transactions by their LoadKey ("XFER:" id ":S" /
// ":R"); a reversal whose original is already voided is refused, so a
// transfer is never reversed twice.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/DataAccess.h"

class DbTransaction;

class Transfer : public CargoTable {
 public:
  Transfer();
  ~Transfer() override;
  std::string ClassName() const override { return "TRANSFER"; }

  CT_NUMBER(id)
  CT_TEXT(DateTime)
  CT_TEXT(RepDb)
  CT_TEXT(SendTID)
  CT_TEXT(RecvTID)
  CT_TEXT(Type)
  CT_NUMBER(Amount)
  CT_TEXT(RefNum)
  CT_TEXT(Captured)

  // Not stored: what the posting found and wrote.
  std::string ErrorMsg;
  int64_t SendTranCode = 0;
  std::string SendFundRef;
  int64_t RecvTranCode = 0;
  std::string RecvFundRef;

  CARGO_TEXT(SendMID, "SendMID", "")
  CARGO_TEXT(RecvMID, "RecvMID", "")
  CARGO_TEXT(MSG, "MSG", "")
  CARGO_TEXT(GateRef, "GateRef", "")
  CARGO_TEXT(RecvInv, "RecvInv", "")
  CARGO_TEXT(CustName, "CustName", "")
  CARGO_TEXT(CustEmail, "CustEmail", "")
  // "Inv", also read as "Invoice".
  std::string Inv() const;

  bool IsReversal() const;
  bool IsSplit() const;
  std::string RecvInvoice() const;
  // XFEROUT, XFERRTN, SPLIT, SPLITRTN / XFERIN, REVXFER, SPLITIN, REVSPLIT.
  std::string SendCardType() const;
  std::string RecvCardType() const;

  // Posts both sides and marks the transfer "Y"; on failure takes the
  // postings back, marks it "E" and raises "Post Transfer Error". False also
  // when the transfer is no longer new (another workstation took it).
  bool Post();
  // One side each, inside the posting's database transaction.
  bool PostSender();
  bool PostReceiver();
  // Takes back what this posting wrote (the open database transaction).
  void ReversePost();

 private:
  bool PostSide(bool sender);
  std::unique_ptr<DbTransaction> tx_;
  // Activity-log lines (message, data) written once the posting is committed.
  std::vector<std::pair<std::string, std::string>> notes_;
};

// Posts every new transfer of this company ("Posting Transfers ... n" in the
// wait window). The number of transfers handled.
int POSTTRANSFERS();

/*
 * Implements the gateway batch operations in three parts: parsing rules for amounts, cents, return
 * references and bulk-void lines; a journal in the gatewayreq table; and the operator dialogs for
 * balance, close, completion, void and return. BATCHSENDREQUEST is the one send path. For types C,
 * V, M and R it first calls Record, which writes the row as SENT or refuses the request. It then
 * sends through the raw sender or ZedivuvORE, and RecordOutcome stores the result. The three money
 * dialogs share RunMoneyDialog, driven by a MoneyDialog description, and the terminal and batch
 * typed are kept in BATCHREMEMBERED as the next dialog's defaults.
 */
#include "acquirers/BatchOp.h"

#include <algorithm>
#include <functional>

#include "acquirers/TFileLoad.h"
#include "common/CardSeal.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "merchants/MerchFunc.h"
#include "platform/GatewayClient.h"
#include "shell/Permission.h"
#include "shell/Settings.h"

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kMidPlaceholder = "QMxx9999";
constexpr const char* kUnknownNote =
    "The request went out and no answer came back: the gateway may have acted on it.\r\n"
    "Check it with the gateway before sending it again.";
// The dialogs' picture 9999.99.
const Decimal kDialogMost = Decimal::FromParts(999999, 2);

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte "é" counts as
// 1 and a 3-character batch may take more than 3 bytes.
size_t CharLen(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The journalled types are completion, the two voids and return; balance "B" and close "D" never
// get a journal row.
bool Moves(const std::string& type) {
  return type == "C" || type == "V" || type == "M" || type == "R";
}

// The form's amount (a number from the masked box, or text) as text.
std::string AmountText(const Value& v) {
  // A number from the masked box is formatted with Decimal::ToString, so BATCHPARSEAMOUNT checks
  // the same kind of text as when the value arrives as typed text.
  return v.IsNumber() ? v.Number().ToString() : ALLTRIM(XTOC(v));
}

std::string Money(const Decimal& d) {
  return "$" + d.ToFixed(2);
}

// ---- The journal ----------------------------------------------------------------

struct Journal {
  // 0 means no row was written and the request must not go; `why` then says why.
  int64_t id = 0;
  std::string why;  // refusal
};

// A null row gives an empty time, which the refusal messages then show as blank.
std::string StateWhen(const MapRef& row) {
  return row ? ALLTRIM(row->Get("DateTime").Text()) : std::string();
}

// Records the request as SENT before it goes out; id 0 and `why` when it must
// not go.
Journal Record(const TagValue& req, const std::string& key) {
  Journal j;
  const std::string type = UpperAscii(ALLTRIM(req.GetValue("TYPE")));
  // AMT carries whole cents, so "1250" is journalled as 12.50.
  const Decimal amount = Decimal::FromText(req.GetValue("AMT")) / Decimal(100);
  std::string error;
  // When the insert fails, the row already under this key is looked up below; the database error
  // is kept for the message in case no such row exists.
  if (SQLEXEC(SQLSUBSTITUTE("INSERT INTO gatewayreq (ReqKey, Kind, TermID, Oper, Amount, RefNum, "
                            "State, UserID, `DateTime`) VALUES (%1,%2,%3,%4,%5,%6,'SENT',%7,%8)",
                            key, type, UTF8LEFT(req.GetValue("TERMID"), 8),
                            UTF8LEFT(req.GetValue("OPERID"), 3), amount,
                            UTF8LEFT(req.GetValue("REF"), 60), UTF8LEFT(CUSER, 20),
                            DTTOSQL(DTNOW())),
              &error)) {
    j.id = SQLLASTAUTOINC().ToInt64();
    // A non-positive id counts as not recorded, so nothing goes out without a row that
    // RecordOutcome can update.
    if (j.id <= 0) j.why = "The request could not be recorded, so it was not sent.";
    return j;
  }
  const MapRef row =
      SQLGETHASH("SELECT id, State, `DateTime` FROM gatewayreq WHERE ReqKey=%1", key);
  // No row under the key means the insert failed for another reason, so the database error is
  // appended to the refusal.
  if (!row || row->Empty()) {
    j.why = "The request could not be recorded, so it was not sent." + std::string(kCRLF) + error;
    return j;
  }
  const std::string state = ALLTRIM(row->Get("State").Text());
  const int64_t id = row->Get("id").Number().ToInt64();
  if (state == "DECLINED" || state == "FAILED") {
    // Nothing of it was taken by the gateway: it may go again.
    if (SQLEXEC(SQLSUBSTITUTE("UPDATE gatewayreq SET State='SENT', UserID=%2, `DateTime`=%3 "
                              "WHERE id=%1 AND State=%4",
                              id, UTF8LEFT(CUSER, 20), DTTOSQL(DTNOW()), state)) &&
        OSERVER->AffectedRows() == 1) {
      j.id = id;
      return j;
    }
    j.why = "The request is being sent from another workstation; it was not sent again.";
    return j;
  }
  // Every other state (APPROVED, SENT, UNKNOWN or anything else) refuses; only the wording differs
  // between approved and the rest.
  if (state == "APPROVED")
    j.why = "This request was approved on " + StateWhen(row) + "; it is not sent again.";
  else
    j.why = "This request was sent on " + StateWhen(row) + " and no answer came back." + kCRLF +
            "Check it with the gateway; it is not sent again.";
  return j;
}

// A return carries a reference made afresh for each one typed, so a return
// typed again after no answer came back is a new request to the journal. An
// unanswered return of the same amount on the same terminal is named, and
// this one goes only when the operator says so.
bool ReturnMayGo(const TagValue& req) {
  const Decimal amount = Decimal::FromText(req.GetValue("AMT")) / Decimal(100);
  // Its own key is excluded, so an identical return typed again is refused by Record rather than
  // asked about here. The newest unanswered match is the one named.
  const MapRef row = SQLGETHASH(
      "SELECT `DateTime`, RefNum FROM gatewayreq WHERE Kind='R' AND TermID=%1 AND Amount=%2 "
      "AND State IN ('SENT','UNKNOWN') AND ReqKey<>%3 ORDER BY id DESC LIMIT 1",
      UTF8LEFT(req.GetValue("TERMID"), 8), amount, BATCHREQUESTKEY(req));
  // With no unanswered return of this amount on this terminal, the return goes without asking.
  if (!row || row->Empty()) return true;
  return OPERATOR().YesNo(
      "Return Funds Transaction",
      "A return of " + Money(amount) + " on " + ALLTRIM(req.GetValue("TERMID")) + " (Ref " +
          ALLTRIM(row->Get("RefNum").Text()) + ") was sent on " + StateWhen(row) +
          " and no answer came back." + kCRLF + "Check it with the gateway before sending another." +
          kCRLF + kCRLF + "Send this return anyway?",
      true);
}

void RecordOutcome(int64_t id, const BatchSend& r, bool reached) {
  // Approved comes first, then unknown, then reached. For example, a raw "ERR" reply that was
  // never written (reached false, unknown false) becomes FAILED, which Record lets go again.
  const char* state = r.approved ? "APPROVED" : r.unknown ? "UNKNOWN" : reached ? "DECLINED" : "FAILED";
  // A failed update leaves the row SENT, which refuses the request later as
  // unanswered: never a second send.
  SQLEXEC(SQLSUBSTITUTE("UPDATE gatewayreq SET State=%2, Reply=%3, `DateTime`=%4 WHERE id=%1", id,
                        std::string(state), UTF8LEFT(r.reply, 255), DTTOSQL(DTNOW())));
}

// ---- Dialog helpers ----------------------------------------------------------------

// The merchant (terminal) ID and batch of a dialog: 8 letters or digits, 3
// characters. "" when fine, else the message.
std::string CheckTermBatch(const std::string& term, const std::string& batch) {
  // The terminal is checked as 8 ASCII bytes, while the batch is checked as 3 code points of any
  // kind.
  if (term.size() != 8 || !std::all_of(term.begin(), term.end(), IsAsciiAlnum))
    return "Merchant ID must be 8 letters or digits";
  if (CharLen(batch) != 3) return "Batch Num must be 3 characters";
  return "";
}

// Shows the outcome of a dialog's request.
void ShowOutcome(const std::string& caption, const BatchSend& r) {
  // A refusal shows only the reason, because nothing went out; an unanswered failure adds the note
  // about checking with the gateway.
  if (r.refused) {
    OPERATOR().Message(MsgKind::Stop, caption, r.why);
  } else if (r.approved) {
    OPERATOR().Message(MsgKind::Info, caption, std::string("APPROVED") + kCRLF + kCRLF + r.reply);
  } else {
    OPERATOR().Message(MsgKind::Stop, caption,
                       std::string("NOT APPROVED") + kCRLF + kCRLF + r.reply +
                           (r.unknown ? std::string(kCRLF) + kCRLF + kUnknownNote : ""));
  }
}

// BATCHCLOSE and BATCHRETURN use these values as their defaults.
void Remember(const std::string& term, const std::string& batch) {
  BATCHREMEMBERED() = {term, batch};
}

}  // namespace

// ---- Rules ------------------------------------------------------------------------------

std::optional<Decimal> BATCHPARSEAMOUNT(std::string_view text, const Decimal& most,
                                        std::string* why) {
  const std::string t = ALLTRIM(text);
  auto fail = [&](const std::string& w) -> std::optional<Decimal> {
    if (why) *why = w;
    return std::nullopt;
  };
  const std::string form =
      "Amount must be a number more than 0.00 with no more than 2 decimals";
  // Only digits and points pass, so signs, exponents, commas and inner spaces are refused before
  // Decimal::Parse sees the text; outer spaces were removed by ALLTRIM.
  int points = 0, digits = 0;
  for (char c : t) {
    if (c == '.') ++points;
    else if (c >= '0' && c <= '9') ++digits;
    else return fail(form);
  }
  // This catches "." alone and "1.2.3".
  if (digits == 0 || points > 1) return fail(form);
  const auto d = Decimal::Parse(t);
  // Rounding to 2 places must leave the value unchanged: "12.500" passes as 12.50, while "12.505"
  // fails.
  if (!d || *d <= Decimal(0) || d->Round(2) != *d) return fail(form);
  // The limit is compared before rounding, and the message shows it through STRC.
  if (*d > most) return fail("Amount must be at most " + STRC(most));
  return d->Round(2);
}

std::string BATCHCENTS(const Decimal& amount) {
  // Parsed amounts have at most 2 decimals, so for them the rounding changes nothing: 12.5 times
  // 100 gives "1250".
  return (amount * Decimal(100)).Round(0).ToString();
}

std::string BATCHRETURNREF(const std::string& dateTime) {
  // The checked date-time is read as YYYYMMDD, then hours, minutes and seconds at offsets 8, 10
  // and 12.
  const std::string dt = DTCHECK(dateTime);
  const Date day = Date::FromText8(dt.substr(0, 8));
  // For example, 13:05:09 gives 13*3600+5*60+9 = 47109; on the 32nd day of the year that makes
  // "ADM" + "032" + "47109". The largest second count, 86399, still fits in 5 digits.
  const int seconds = std::atoi(dt.substr(8, 2).c_str()) * 3600 +
                      std::atoi(dt.substr(10, 2).c_str()) * 60 + std::atoi(dt.substr(12, 2).c_str());
  return "ADM" + STZ(Decimal(day.DayOfYear()), 3) + STZ(Decimal(seconds), 5);
}

BatchVoidLine BATCHVOIDLINE(std::string_view line, int number) {
  BatchVoidLine l;
  l.number = number;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  l.text = std::string(line);
  // A start past the end gives "" and substr clips a short field, so a short line yields short
  // fields instead of throwing.
  auto field = [&](size_t at, size_t n) {
    return at < l.text.size() ? l.text.substr(at, n) : std::string();
  };
  l.termId = field(0, 8);
  l.oper = field(8, 3);
  // The type is uppercased, so "c3" is accepted as C3.
  l.acqType = UpperAscii(field(11, 2));
  const std::string amountField = field(13, 12);
  l.ref = ALLTRIM(field(25, std::string::npos));
  // An unknown type is checked first and flagged, so the file reader can report it with its own
  // wording.
  if (l.acqType != "C1" && l.acqType != "C3" && l.acqType != "C7") {
    l.badType = true;
    l.error = "Invalid TranType " + l.acqType;
    return l;
  }
  l.voidType = l.acqType == "C3" ? "M" : "V";
  // 26 is the 25 bytes of fixed fields plus at least one reference character.
  if (l.text.size() < 26) {
    l.error = "the line is shorter than 26 characters";
  } else if (!std::all_of(l.termId.begin(), l.termId.end(), IsAsciiAlnum)) {
    l.error = "the terminal ID must be 8 letters or digits";
  } else if (!ISALLDIGITS(l.oper)) {
    l.error = "the batch number must be 3 digits";
  } else if (auto a = BATCHPARSEAMOUNT(amountField, Decimal::FromParts(99999999999, 2), nullptr)) {
    l.amount = *a;
    // The reference is limited to 60 printable ASCII bytes.
    if (l.ref.size() > 60 || !std::all_of(l.ref.begin(), l.ref.end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        }))
      l.error = "the reference number must be at most 60 plain characters";
  } else {
    l.error = "the amount must be more than 0.00 with no more than 2 decimals";
  }
  return l;
}

std::vector<BatchVoidLine> BATCHVOIDREAD(std::string_view text) {
  std::vector<BatchVoidLine> out;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Moves past the newline; when the last line has none, `at` becomes size+1 and the loop ends.
    at = end + 1;
    // Blank lines are counted too, so a reported number matches the line in the file.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    // A line holding only spaces or tabs is skipped, though its number is still used up.
    if (ALLTRIM(line).empty()) continue;
    out.push_back(BATCHVOIDLINE(line, number));
  }
  return out;
}

TagValue BATCHVOIDREQUEST(const BatchVoidLine& line) {
  TagValue r;
  r.SetValue("TERMID", Value(line.termId));
  r.SetValue("OPERID", Value(line.oper));
  r.SetValue("TYPE", Value(line.voidType));
  // AMT goes out as whole cents, as BATCHCENTS makes them.
  r.SetValue("AMT", Value(BATCHCENTS(line.amount)));
  r.SetValue("REF", Value(line.ref));
  return r;
}

// ---- Sending ----------------------------------------------------------------------------

std::string BATCHREQUESTKEY(const TagValue& req) {
  // Each tag is trimmed and uppercased, so padding or case differences give the same key.
  auto v = [&](const char* tag) { return UpperAscii(ALLTRIM(req.GetValue(tag))); };
  // Of the card only its last four go in: the key is stored, the card never.
  std::string card = v("CARD");
  if (card.size() > 4) card = card.substr(card.size() - 4);
  // The fields go in a fixed order; requests that differ in any of them, including the card's last
  // four, get different keys.
  return TFILELOADKEY({"GWREQ", v("TYPE"), v("TERMID"), v("OPERID"), v("AMT"), v("REF"), v("AUTH"),
                       card});
}

BatchSend BATCHSENDREQUEST(const TagValue& request, bool raw) {
  BatchSend r;
  const std::string type = UpperAscii(ALLTRIM(request.GetValue("TYPE")));
  Journal j;
  // The return check comes before Record, so a return the operator declines leaves no journal row.
  if (type == "R" && !ReturnMayGo(request)) {
    r.refused = true;
    r.why = "The return was not sent.";
    return r;
  }
  if (Moves(type)) {
    j = Record(request, BATCHREQUESTKEY(request));
    if (j.id == 0) {
      r.refused = true;
      r.why = j.why;
      return r;
    }
  }
  // Only a result code is a decline. A reply without one came from a gateway
  // that read the request, so what it did with it is as unknown as when no
  // reply came at all.
  auto fromReply = [&r](const TagValue& reply) {
    // Only the exact code "0000" approves.
    r.approved = reply.GetValue("CODE") == "0000";
    // The OR keeps an unknown already set by ZedivuvORE; a reply with no code is added as unknown.
    r.unknown = r.unknown || ALLTRIM(reply.GetValue("CODE")).empty();
    r.reply = GATEWAYMASKED(reply);
  };
  // Stays true unless the sender shows the request never reached the gateway, which makes a
  // non-approved outcome FAILED instead of DECLINED.
  bool reached = true;
  if (raw) {
    // The raw sender: no box per request in a test mode, and a failure is
    // kept as the text it came back as.
    bool written = false;
    const std::string text = GATEWAYRAWTRAN(request, &written);
    // A raw reply starting with "ERR" is a failure. If the request was written, the outcome is
    // unknown; otherwise it never reached the gateway.
    if (text.rfind("ERR", 0) == 0) {
      r.unknown = written;
      reached = written;
      r.reply = r.resultText = text;
    } else {
      const TagValue reply(text);
      fromReply(reply);
      // "No response" stands in when the parsed reply has no TEXT tag.
      r.resultText = reply.Has("TEXT") ? reply.GetValue("TEXT") : std::string("No response");
    }
  } else {
    // The request is put in oReq and SSLConnection is called; ResultUnknown, oResp, ResultText and
    // ErrorNumber are read only afterwards.
    ZedivuvORE g;
    g.oReq = request;
    g.SSLConnection();
    r.unknown = g.ResultUnknown();
    fromReply(g.oResp);
    r.resultText = g.ResultText();
    // Only kGwCodeFailed counts as not reached; every other error number is treated as a decline.
    reached = g.ErrorNumber() != kGwCodeFailed;
  }
  // j.id is nonzero only for journalled types, so balance and close outcomes are not stored.
  if (j.id != 0) RecordOutcome(j.id, r, reached);
  return r;
}

BatchRemembered& BATCHREMEMBERED() {
  // One instance per process, empty until a dialog remembers values.
  static BatchRemembered r;
  return r;
}

// ---- Balance and close -----------------------------------------------------------------

void BATCHCLOSE(bool close) {
  // Only the close needs the "Q" permission; a balance needs none.
  if (close && !CHECKPERMISSION("Q", true)) return;
  const std::string title = close ? "Batch Close" : "Batch Balance";
  std::string term = BATCHREMEMBERED().termId, batch = BATCHREMEMBERED().batch;
  bool force = false, disable = false;
  Operator& op = OPERATOR();
  // The form comes back with the typed values until they pass or the operator cancels.
  for (;;) {
    const Array r = INPUTWINDOW(
        title, {Value("Terminal ID"), Value("Batch Num"), Value("Force All Txn"), Value("Disable TID")},
        {Value(term), Value(batch), Value(force), Value(disable)},
        {Value(8), Value(3), Value(), Value()}, -1, -1, true, {"Send", "Cancel"});
    // A short answer array is handled as a cancel.
    if (INPUTWINCANCELLED(Value(r)) || r.size() < 4) return;
    term = ALLTRIM(XTOC(r[0]));
    batch = ALLTRIM(XTOC(r[1]));
    force = r[2].Logical();
    disable = r[3].Logical();
    if (CharLen(term) != 8 || CharLen(batch) != 3) {
      op.Message(MsgKind::Stop, title,
                 "Terminal ID must be 8 characters and Batch Number must be 3 characters");
      continue;
    }
    // Disabling the TermID is allowed only with a forced close.
    if (disable && !force) {
      op.Message(MsgKind::Stop, "Batch Close",
                 "You have selected to disable the TermID " + term + kCRLF +
                     "but not to force close all transactions.");
      continue;
    }
    break;
  }
  // Values are remembered once they are valid, before anything is sent.
  Remember(term, batch);
  auto request = [&](const char* type) {
    TagValue req;
    req.SetValue("TERMID", Value(term));
    req.SetValue("OPERID", Value(batch));
    req.SetValue("TYPE", Value(std::string(type)));
    // FORCECLOSE goes on both the balance and the close request when it is ticked.
    if (force) req.SetValue("FORCECLOSE", Value("Y"));
    return BATCHSENDREQUEST(req);
  };
  // A close always starts with a balance request; the close "D" goes only after an approved
  // balance and the operator's yes.
  const BatchSend balance = request("B");
  const std::string unknown = balance.unknown ? std::string(kCRLF) + kCRLF + kUnknownNote : "";
  if (!balance.approved) {
    op.Message(MsgKind::Stop, title,
               std::string(close ? "Batch Close" : "Balance Request") + " not approved" + kCRLF +
                   balance.resultText + unknown);
    return;
  }
  if (!close) {
    op.Message(MsgKind::Info, "Batch Balance",
               std::string("Batch Balance Successful") + kCRLF + balance.resultText);
    return;
  }
  // The question defaults to no, so the close is not sent by accident.
  if (!op.YesNo("Batch Close",
                std::string("Batch balance reported") + kCRLF + balance.resultText + kCRLF +
                    "Continue with batch close " + (disable ? "and disable the TermID?" : "?"),
                false))
    return;
  const BatchSend closed = request("D");
  if (!closed.approved) {
    op.Message(MsgKind::Stop, "Batch Close",
               std::string("Batch close not approved") + kCRLF + closed.resultText +
                   (closed.unknown ? std::string(kCRLF) + kCRLF + kUnknownNote : ""));
    return;
  }
  op.Message(MsgKind::Info, "Corvanta Administration",
             std::string("Batch close approved") + kCRLF + closed.resultText +
                 (force ? std::string(kCRLF) + "(All transcations settled)" : ""));
  // Disabling is confirmed a second time even when it was ticked on the form.
  if (!disable || !op.YesNo("Batch Close", "Disable the TermID " + term + " ?", false)) return;
  // Exactly one row must change; any other count, such as no matching terminal, is reported as a
  // failure.
  if (!SQLEXEC(SQLSUBSTITUTE("UPDATE gateway.TermInfo SET Active=0 WHERE TerminalID=%1", term)) ||
      OSERVER->AffectedRows() != 1) {
    op.Message(MsgKind::Stop, "Batch Close", "TermID " + term + " could not be disabled");
    return;
  }
  // Other workstations drop their cached terminals on the new stamp.
  SETTSAVE("GW Cache Stamp", Value(DTNOW() + "-" + GETRANDSTRING(8)));
  op.Message(MsgKind::Info, "Batch Close", "TermID " + term + " has been disabled");
}

// ---- Completion, void and return ---------------------------------------------------

namespace {

// One of the three money dialogs: the merchant ID and batch come first, the
// amount at `amountAt`; `lines` gives the confirmation's lines after the
// amount and `request` the request from the answers and the cents.
struct MoneyDialog {
  std::string title, caption, question;
  Array labels, values, formats;
  // The index of the amount in the answers; the return dialog moves it to 4.
  size_t amountAt = 2;
  std::function<std::string(const Array&)> lines;
  std::function<TagValue(const Array&, const std::string& cents)> request;
};

// A missing index gives "" instead of reading past the answers.
std::string Field(const Array& r, size_t i) {
  return i < r.size() ? ALLTRIM(XTOC(r[i])) : std::string();
}

// `d` is taken by value because its `values` are overwritten with each set of answers.
void RunMoneyDialog(MoneyDialog d) {
  if (!CHECKPERMISSION("T", true)) return;
  for (;;) {
    const Array r = INPUTWINDOW(d.title, d.labels, d.values, d.formats);
    if (INPUTWINCANCELLED(Value(r)) || r.size() < d.labels.size()) return;
    d.values = r;  // a refusal shows the form again as typed
    const std::string term = Field(r, 0), batch = Field(r, 1);
    std::string why = CheckTermBatch(term, batch);
    std::optional<Decimal> amount;
    // The amount is parsed only when the terminal and batch pass, so only one message is shown at
    // a time; kDialogMost matches the "9999.99" picture.
    if (why.empty()) amount = BATCHPARSEAMOUNT(AmountText(r[d.amountAt]), kDialogMost, &why);
    if (!why.empty()) {
      OPERATOR().Message(MsgKind::Stop, d.caption, why);
      continue;
    }
    // Declining leaves nothing sent and nothing remembered.
    if (!OPERATOR().YesNo("Corvanta Admin",
                          d.question + kCRLF + kCRLF + "Merchant ID : " + term + kCRLF +
                              "Batch : " + batch + kCRLF + "Amount : " + Money(*amount) + kCRLF +
                              d.lines(r),
                          false))
      return;
    Remember(term, batch);
    // The request gets the amount as whole cents for AMT.
    ShowOutcome(d.caption, BATCHSENDREQUEST(d.request(r, BATCHCENTS(*amount))));
    // Exactly one send per dialog, whatever its outcome.
    return;
  }
}

// A request's leading tags: type, terminal, batch.
TagValue Request(const char* type, const Array& r) {
  TagValue req;
  req.SetValue("TYPE", Value(std::string(type)));
  req.SetValue("TERMID", Value(Field(r, 0)));
  req.SetValue("OPERID", Value(Field(r, 1)));
  return req;
}

}  // namespace

void BATCHCOMPL() {
  MoneyDialog d;
  d.title = "Pre-Auth Completion Transaction";
  d.caption = "Corvanta - Pre-Auth Completion";
  d.question = "Complete the following transaction ?";
  d.labels = {Value("Merchant ID"), Value("Batch Num"), Value("Amount"), Value("Ref Num")};
  // Starts from MERCHIDPREFIX, not the remembered ID.
  d.values = {Value(MERCHIDPREFIX()), Value(""), Value(Decimal()), Value("")};
  d.formats = {Value(8), Value(3), Value("9999.99"), Value(20)};
  d.lines = [](const Array& r) { return "Ref Num : " + Field(r, 3); };
  d.request = [](const Array& r, const std::string& cents) {
    TagValue req = Request("C", r);
    req.SetValue("AMT", Value(cents));
    req.SetValue("REF", Value(Field(r, 3)));
    // Fixed CARD "0" and EXP "0000"; the "0" is also the card part of the journal key.
    req.SetValue("CARD", Value("0"));
    req.SetValue("EXP", Value("0000"));
    return req;
  };
  RunMoneyDialog(std::move(d));
}

void BATCHVOID() {
  MoneyDialog d;
  d.title = "Void Transaction";
  d.caption = "Corvanta - Credit Void";
  d.question = "Void the following transaction ?";
  d.labels = {Value("Merchant ID"), Value("Batch Num"), Value("Amount"), Value("Auth Num"),
              Value("Ref Num")};
  // Starts from kMidPlaceholder and batch "001" instead of the remembered values.
  d.values = {Value(kMidPlaceholder), Value("001"), Value(Decimal()), Value(""), Value("")};
  d.formats = {Value(8), Value(3), Value("9999.99"), Value(8), Value(60)};
  d.lines = [](const Array& r) {
    return "Auth Num : " + Field(r, 3) + kCRLF + "Ref Num : " + Field(r, 4);
  };
  d.request = [](const Array& r, const std::string& cents) {
    TagValue req = Request("V", r);
    req.SetValue("AMT", Value(cents));
    req.SetValue("AUTH", Value(Field(r, 3)));
    req.SetValue("REF", Value(Field(r, 4)));
    req.SetValue("CARD", Value("0"));
    req.SetValue("EXP", Value("0000"));
    return req;
  };
  RunMoneyDialog(std::move(d));
}

void BATCHRETURN() {
  MoneyDialog d;
  d.title = "Return Funds Transaction";
  d.caption = "Corvanta - Return";
  d.question = "Process RETURN Transaction ?";
  d.labels = {Value("Merchant ID"), Value("Batch Num"), Value("Card/Token"),
              Value("Expiry MM/YY"), Value("Amount"), Value("RefNum")};
  // Each opening computes a new reference from now. Typing the same return again therefore gives a
  // new journal key, which is why ReturnMayGo exists.
  d.values = {Value(BATCHREMEMBERED().termId), Value(BATCHREMEMBERED().batch), Value(""),
              Value(""), Value(Decimal()), Value(BATCHRETURNREF(DTNOW()))};
  d.formats = {Value(8), Value(3), Value(20), Value(4), Value("9999.99"), Value(20)};
  d.amountAt = 4;
  // The card is shown masked, as everywhere on screen.
  d.lines = [](const Array& r) {
    return "Card : " + CARDMASK(Field(r, 2)) + kCRLF + "Expiry : " + Field(r, 3);
  };
  d.request = [](const Array& r, const std::string& cents) {
    TagValue req = Request("R", r);
    req.SetValue("CARD", Value(Field(r, 2)));
    // EXP is left out when nothing was typed, unlike completion and void.
    if (!Field(r, 3).empty()) req.SetValue("EXP", Value(Field(r, 3)));
    req.SetValue("AMT", Value(cents));
    req.SetValue("REF", Value(Field(r, 5)));
    return req;
  };
  RunMoneyDialog(std::move(d));
}

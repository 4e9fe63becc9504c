// The entity loop, the manual entry points, the merchant look-ups and the
// small converters of the daily-file posting. The posting of one file is in
// ElavonCore365Post.cpp, the funding of payment-facilitator lines in
// ElavonCore365Fund.cpp.
#include "acquirers/ElavonCore365.h"

#include <set>

#include <algorithm>

#include "acquirers/ElavonCore365Run.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/TranReference.h"
#include "acquirers/TransactionCls.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "merchants/MerchantCls.h"
#include "shell/ActivityLog.h"
#include "shell/ErrorSys.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"

namespace {

// ELLOOKUPMERCHID and ELLOOKUPMERCHIDS share this cache. A payment-facilitator answer is kept
// under the MID plus "|PF". ELAVONLOADCORE365 clears the cache before its entities run.
constexpr const char* kMidCache = "ElavonMIDLookup";
constexpr const char* kLoadCaption = "Elavon Load Core365 Files";
// The list is kept in the daily file options.
constexpr const char* kNoEntities =
    "There are no entities configured for Elavon Core365\r\nAdd them in Daily File Options.";

// A number goes through STRT, so an entry kept as a number compares like one kept as text. Both
// are trimmed, so 123456 and " 123456 " both give "123456".
std::string EntryText(const Value& v) {
  return ALLTRIM(v.IsNumber() ? STRT(v.Number()) : XTOC(v));
}

// A logical entry is used as it is. Any other entry is true only when its trimmed text starts with
// Y, y, T, t or 1, so "Yes" and "1" are true and "", "N" and "0" are false.
bool EntryFlag(const Value& v) {
  if (v.IsLogical()) return v.Logical();
  const std::string f = EntryText(v);
  return !f.empty() && std::string("YyTt1").find(f[0]) != std::string::npos;
}

// The process's last good date of ELFIXDATE.
std::string& LastGoodDate() {
  // This static lasts for the whole process, so the fallback date carries from one file and entity
  // to the next until ELSETLASTGOODDATE replaces it.
  static std::string date;
  return date;
}

// The stored files of an entity as the pickers show them, newest date first.
struct StoredFile {
  int64_t id = 0;
  std::string label;
};
std::vector<StoredFile> StoredFiles(const std::string& entity) {
  // Each label reads "date [size] name". The query sorts newest date first, then highest id, so
  // the pickers show the same order.
  std::vector<StoredFile> out;
  const Array rows = SQLGETLIST(std::string("SELECT id,Date,LENGTH(Data),Name FROM ") + COMMONDB +
                                    ".DailyFiles WHERE Source='ELAVON365' AND ISOCode=%1 "
                                    "ORDER BY Date DESC,id DESC",
                                entity);
  for (const Value& r : rows) {
    // Rows that are not arrays or have fewer than four columns are skipped, so the list never
    // holds a half-built label.
    if (!r.IsArray() || r.Arr().size() < 4) continue;
    const Array& a = r.Arr();
    const Decimal size = a[2].Number() / Decimal(400);
    out.push_back({a[0].Number().ToInt64(), ALLTRIM(XTOC(a[1])) + " [" + ALLTRIM(STRT(size, 6)) +
                                                "] " + ALLTRIM(XTOC(a[3]))});
  }
  return out;
}

// The operator picks one of the entity's stored files; 0 when none.
int64_t PickStoredFile(const std::string& entity, const std::string& title) {
  const auto files = StoredFiles(entity);
  SelectRequest req;
  req.title = title;
  for (const auto& f : files) req.items.push_back(f.label);
  // With no stored files there is nothing to pick, so the operator is never shown an empty list.
  if (req.items.empty()) return 0;
  const SelectResult r = OPERATOR().Select(req);
  // The choice is 1-based: choice 1 gives the newest file's id. Cancelling or any value outside
  // 1..count gives 0.
  if (r.choice < 1 || static_cast<size_t>(r.choice) > files.size()) return 0;
  return files[static_cast<size_t>(r.choice) - 1].id;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------

std::vector<ElEntity> ELENTITYLIST() {
  std::vector<ElEntity> out;
  const Value list = SETTLOAD("Elavon Entity List", Value(Array{}));
  if (!list.IsArray()) return out;
  for (const Value& e : list.Arr()) {
    // Entries that are not arrays, are empty, or have a blank number are dropped. Missing columns
    // leave the flags false and the description empty.
    if (!e.IsArray() || e.Arr().empty()) continue;
    const Array& a = e.Arr();
    ElEntity ent;
    ent.number = EntryText(a[0]);
    if (ent.number.empty()) continue;
    ent.payFac = a.size() > 1 && EntryFlag(a[1]);
    // A payment facilitator funds every merchant of its entity, so it is never shared.
    ent.shared = !ent.payFac && a.size() > 2 && EntryFlag(a[2]);
    ent.descrip = a.size() > 3 ? EntryText(a[3]) : "";
    out.push_back(std::move(ent));
  }
  return out;
}

int64_t ELLASTID(const std::string& entity) {
  // When the setting is missing this gives 0, and ELAVONLOADCORE365 takes 0 as "no starting file
  // set".
  return SETTLOAD("Elavon LastID " + entity, Value(0), true).Number().ToInt64();
}

bool ELSETLASTID(const std::string& entity, int64_t id) {
  return SETTSAVE("Elavon LastID " + entity, Value(id));
}

// ---- Merchant look-ups -----------------------------------------------------------------

std::string ELLOOKUPMERCHID(const std::string& midIn, bool useCatchAll, bool payFac) {
  const std::string mid = ALLTRIM(midIn);
  // No MID belongs to nobody: merchants without a Visa number must not match.
  if (mid.empty()) return "";
  // A master MID never reaches the merchant table. The first master entry that matches decides:
  // with useCatchAll and a second column it gives that column's merchant, otherwise "".
  const Value masters = SETTLOAD("Elavon Master MIDs", Value(Array{}));
  if (masters.IsArray()) {
    for (const Value& e : masters.Arr()) {
      if (!e.IsArray() || e.Arr().empty() || EntryText(e.Arr()[0]) != mid) continue;
      return useCatchAll && e.Arr().size() > 1 ? EntryText(e.Arr()[1]) : "";
    }
  }
  // The status rule differs for payment facilitators, so their answers are
  // kept apart.
  const std::string key = payFac ? mid + "|PF" : mid;
  Value cached;
  // A match is cached only when a merchant is found. A MID with no merchant is therefore queried
  // again on each call.
  if (CACHEHAS(kMidCache, key, &cached)) return cached.Text();
  const Array rows =
      SQLGETLIST("SELECT MerchID,Status FROM merchant WHERE VisaMerch=%1 OR McrdMerch=%1", mid);
  for (const Value& r : rows) {
    if (!r.IsArray() || r.Arr().size() < 2) continue;
    const std::string status = ALLTRIM(XTOC(r.Arr()[1]));
    // Status "A" is always accepted and "C" only for a non-facilitator entity. The query has no
    // ORDER BY, so the first accepted row returned wins.
    if (status == "A" || (!payFac && status == "C")) {
      const std::string merch = ALLTRIM(XTOC(r.Arr()[0]));
      CACHESET(kMidCache, key, Value(merch));
      return merch;
    }
  }
  return "";
}

std::set<std::string> ELLOOKUPMERCHIDS(const std::vector<std::string>& mids, bool payFac) {
  std::set<std::string> none;
  const Value masters = SETTLOAD("Elavon Master MIDs", Value(Array{}));
  auto isMaster = [&](const std::string& mid) {
    if (!masters.IsArray()) return false;
    for (const Value& e : masters.Arr())
      if (e.IsArray() && !e.Arr().empty() && EntryText(e.Arr()[0]) == mid) return true;
    return false;
  };
  Array ask;
  std::set<std::string> asked;
  for (const std::string& raw : mids) {
    const std::string mid = ALLTRIM(raw);
    // Trimmed-blank, master and repeated MIDs are skipped, and so are MIDs already cached. None of
    // these is queried or returned in `none`.
    if (mid.empty() || isMaster(mid) || !asked.insert(mid).second) continue;
    if (CACHEHAS(kMidCache, payFac ? mid + "|PF" : mid)) continue;
    ask.emplace_back(mid);
  }
  std::set<std::string> found;
  // Each part becomes one statement with at most 500 MIDs. The same list fills both IN clauses.
  for (const Array& part : SQLINPARTS(ask, 500)) {
    const Array rows = SQLGETLIST(
        "SELECT MerchID,Status,VisaMerch,McrdMerch FROM merchant WHERE VisaMerch IN %1 OR "
        "McrdMerch IN %1 ORDER BY MerchID",
        Value(part));
    // On a network error the result is empty. Whatever earlier parts cached stays cached.
    if (OSERVER->NetErr()) return {};
    std::set<std::string> inPart;
    // A merchant row carries both its Visa and Mastercard numbers. Only the numbers that were
    // asked in this part are matched and cached.
    for (const Value& v : part) inPart.insert(v.Text());
    // The same rule as one MID at a time: the first merchant holding the
    // number with an acceptable status.
    for (const Value& r : rows) {
      if (!r.IsArray() || r.Arr().size() < 4) continue;
      const std::string status = ALLTRIM(XTOC(r.Arr()[1]));
      if (!(status == "A" || (!payFac && status == "C"))) continue;
      const std::string merch = ALLTRIM(XTOC(r.Arr()[0]));
      // These columns are VisaMerch and McrdMerch. found.insert keeps the first accepted merchant
      // for each MID, and rows come in MerchID order. For example, MID 111 held by "M2" (status A)
      // and "M1" (status C) goes to "M1" for a non-facilitator entity and to "M2" for a
      // facilitator.
      for (size_t c : {size_t(2), size_t(3)}) {
        const std::string mid = ALLTRIM(XTOC(r.Arr()[c]));
        if (!inPart.count(mid) || !found.insert(mid).second) continue;
        CACHESET(kMidCache, payFac ? mid + "|PF" : mid, Value(merch));
      }
    }
    // A MID of this part that no accepted row held is returned as having no merchant.
    for (const std::string& mid : inPart)
      if (!found.count(mid)) none.insert(mid);
  }
  return none;
}

std::string ELMERCHFROMGATEROWS(const std::vector<std::string>& merchants,
                                const std::string& midIn) {
  const std::string mid = ALLTRIM(midIn);
  if (mid.empty()) return "";
  // The list's order decides the match. Ids that MERCHANT cannot load are skipped, and both "A"
  // and "C" count whatever the entity.
  for (const auto& id : merchants) {
    MerchantRef m = MERCHANT(ALLTRIM(id));
    if (!m) continue;
    if (ALLTRIM(m->VisaMerch()) != mid && ALLTRIM(m->McrdMerch()) != mid) continue;
    const std::string status = ALLTRIM(m->Status());
    if (status == "A" || status == "C") return m->MerchID();
  }
  return "";
}

std::string ELGETMERCHIDFROMGATEREF(const TagValue& line) {
  const std::string roc = ALLTRIM(line.GetValue("ROC_TEXT"));
  if (roc.empty()) return "";
  std::vector<std::string> merchants;
  // Reference rows are read highest TranCode first, so that merchant is tried first.
  for (const Value& v :
       SQLGETLIST("SELECT MerchID FROM tranreference WHERE RefType='GATEREF' AND RefValue=%1 "
                  "ORDER BY TranCode DESC",
                  roc))
    merchants.push_back(XTOC(v));
  return ELMERCHFROMGATEROWS(merchants, line.GetValue("EXTERNAL_MID"));
}

// ---- Converters and reports ------------------------------------------------------------

std::string ELFIXDATE(const std::string& text, const ElLine* line) {
  return ELFIXDATEEX(text, line, true, nullptr);
}

std::string ELFIXDATEEX(const std::string& textIn, const ElLine* line, bool report, bool* good) {
  const std::string text = ALLTRIM(textIn);
  if (good) *good = false;
  // Only exactly eight digits, read as MMDDYYYY, can be a date. Seven digits, letters or
  // separators fall through to the fallback.
  if (text.size() == 8 && ISALLDIGITS(text)) {
    // For example, "03152026" gives "20260315".
    const std::string ymd = text.substr(4, 4) + text.substr(0, 2) + text.substr(2, 2);
    // Eight digits that are no calendar day (13/45/2026) are as bad as seven.
    if (!Date::FromText8(ymd).IsEmpty()) {
      LastGoodDate() = ymd;
      if (good) *good = true;
      return ymd;
    }
  }
  // With report false a caller can test a date without logging it; `good` still tells the result.
  if (report) ELREPORTERROR("Invalid Elavon Date " + text, "", nullptr, line);
  // Before any good date in this process, today's date is returned. It is not stored as the last
  // good date.
  if (LastGoodDate().empty()) return PROGRAMCLOCK().Now().date.Text8();
  return LastGoodDate();
}

std::string ELLASTGOODDATE() {
  return LastGoodDate();
}

void ELSETLASTGOODDATE(const std::string& yyyymmdd) {
  LastGoodDate() = yyyymmdd;
}

std::string ELFIXCARDTYPE(const std::string& plan) {
  if (plan == "M/C" || plan == "MCDE") return "MCRD";
  if (plan == "AEXP") return "AMEX";
  if (plan == "VIDE") return "VISA";
  if (plan == "INTC" || plan == "INTF") return "DEBIT";
  // Plans not listed pass through unchanged, so "VISA" stays "VISA".
  return plan;
}

void ELREPORTERROR(const std::string& subject, const std::string& text, Transaction* tran,
                   const ElLine* line, const std::string& merchId) {
  // The activity log gets only the subject and text. The mail body below adds the transaction's
  // and the line's lists.
  ACTIVITYLOGPOST(subject, "FILE", text);
  std::string body = text;
  std::string merch = merchId;
  if (tran) {
    tran->Error = true;
    body += "\r\n\r\n" + tran->ListInfo();
    // A merchant passed by the caller takes precedence over the transaction's own merchant.
    if (merch.empty()) merch = tran->MerchID();
  }
  if (line) body += "\r\n\r\nLine " + std::to_string(line->lineNo) + "\r\n" + line->List();
  ERRORTASKMAIL(subject, body, std::nullopt, merch);
}

// ---- Entry points --------------------------------------------------------------------------

bool ELAVONLOADCORE365() {
  // The minute timer must not start a daily load inside this one.
  LoadOpBusyScope busy;
  OPERATOR().Status("Processing Elavon Core365 files");
  const auto entities = ELENTITYLIST();
  if (entities.empty()) {
    OPERATOR().Message(MsgKind::Stop, kLoadCaption, kNoEntities);
    OPERATOR().Status("");
    return false;
  }
  // When posting cannot begin, the function stops before touching any entity or the cache.
  if (!ELPOSTBEGIN(kLoadCaption)) {
    OPERATOR().Status("");
    return false;
  }
  // Cleared so that each load reads merchant statuses fresh and not from an earlier run.
  CACHEREMOVE(kMidCache);
  bool ok = true;
  for (const auto& e : entities) {
    int64_t last = ELLASTID(e.number);
    if (last == 0) {
      if (!OPERATOR().OkCancel("AutoLoad Core365 Files",
                               "There is no last file loaded set for this entity\r\n" + e.number +
                                   " - " + e.descrip + "\r\n\r\nSet a the starting file now?"))
        continue;
      const int64_t chosen = PickStoredFile(e.number, "Set Auto-Load Starting File");
      // Declining or picking nothing skips only this entity; the others still load.
      if (chosen == 0) continue;
      // Stored at once, so that the chosen file is processed first, and a
      // run that stops on it starts there again without asking.
      last = chosen - 1;
      ELSETLASTID(e.number, last);
    }
    // Only files newer than the last id are read, in ascending id order, so they post oldest
    // first.
    const Array ids = SQLGETLIST(std::string("SELECT id FROM ") + COMMONDB +
                                     ".DailyFiles WHERE id>%1 AND Source='ELAVON365' AND "
                                     "ISOCode=%2 ORDER BY id",
                                 Value(last), e.number);
    for (const Value& id : ids) {
      // A failed file stops the rest of its entity's files, because they would post out of order.
      // Later entities still run, but the load reports false.
      if (!ELPROCESSFILEGUARDED(id.Number().ToInt64(), e)) {
        ok = false;
        break;
      }
    }
  }
  // Reached on every path after a successful ELPOSTBEGIN, so posting is always ended.
  ELPOSTEND();
  OPERATOR().Status("");
  return ok;
}

void ELAVONMANUALLOAD() {
  LoadOpBusyScope busy;
  const auto entities = ELENTITYLIST();
  if (entities.empty()) {
    OPERATOR().Message(MsgKind::Stop, kLoadCaption, kNoEntities);
    return;
  }
  ElEntity entity = entities.front();
  // With a single entity there is no picker.
  if (entities.size() > 1) {
    SelectRequest req;
    req.title = "Select the Entity to view files";
    for (const auto& e : entities)
      req.items.push_back(e.number + " " +
                          (e.payFac   ? "PF"
                           : e.shared ? "SH"
                                      : "  ") +
                          " " + e.descrip);
    const SelectResult r = OPERATOR().Select(req);
    if (r.choice < 1 || static_cast<size_t>(r.choice) > entities.size()) return;
    entity = entities[static_cast<size_t>(r.choice) - 1];
  }
  const int64_t id = PickStoredFile(entity.number, "Select File to Load");
  if (id == 0) return;
  if (!ELPOSTBEGIN("Manually Load Elavon File")) return;
  // The file's id becomes the entity's last id when it is done, also when it
  // is older than the last id.
  ELPROCESSFILEGUARDED(id, entity);
  ELPOSTEND();
}

void ELAVONSINGLELINE() {
  OPERATOR().Message(MsgKind::Exclamation, "Post Core365 Entry",
                     "Posting a single Core365 entry will not update PayFac fundingfor the "
                     "merchant. Only use for non-PayFac trasnactions.");
  FormRequest form;
  form.title = "Core365 Data Entry";
  for (const char* f : {"ROC_TEXT", "CHARGE_TYPE", "TRN_REF_NUM", "TRN_ARN"})
    form.fields.push_back({f, Value(""), "30", {}});
  const auto answer = OPERATOR().Form(form);
  // A cancelled form, or fewer than four answers, posts nothing.
  if (!answer || answer->size() < 4) return;
  auto field = [&](size_t i) { return ALLTRIM(XTOC((*answer)[i])); };
  const std::string roc = field(0), charge = field(1), refNum = field(2), arn = field(3);
  constexpr const char* caption = "Post Single Entry";
  // A blank ARN skips this check. A non-blank ARN already indexed as CHGBKREF on any transaction
  // stops the post.
  if (!arn.empty() && TRANFINDBYREF("CHGBKREF", arn) != 0) {
    OPERATOR().Message(MsgKind::Stop, caption,
                       "Stopped because this TRN_ARN has already been posted");
    return;
  }
  // A blank ROC_TEXT is never looked up, so it always stops with the no-match message.
  const int64_t code = roc.empty() ? 0 : TRANFINDBYREF("GATEREF", roc);
  if (code == 0) {
    OPERATOR().Message(MsgKind::Stop, caption,
                       "ROC_TEXT does not match any transaction. Post stopped");
    return;
  }
  TransactionRef tran = Transaction::New(code);
  if (!tran) return;
  if (!OPERATOR().YesNo(caption, "Link to this transaction?\r\n\r\n" + tran->ListInfo(), false))
    return;
  // Posting begins only after the operator confirms, so a refusal leaves nothing to end.
  if (!ELPOSTBEGIN(caption)) return;
  // A blank charge type keeps the code the transaction has: an empty ICCODE
  // would wipe it, and Save would stop on linking an empty reference.
  if (!charge.empty()) tran->SetICCode(charge);
  // The reference number and ARN are set even when blank, unlike the charge type.
  tran->SetAcquirerRef(refNum);
  tran->SetChgbkRef(arn);
  tran->Save();
  ELPOSTEND();
}

void ELCORE365INSTALL() {
  MENUREGISTER("ELAVONLOADCORE365", [] { ELAVONLOADCORE365(); });
  MENUREGISTER("ELAVONMANUALLOAD", [] { ELAVONMANUALLOAD(); });
  MENUREGISTER("ELAVONSINGLELINE", [] { ELAVONSINGLELINE(); });
  // The daily load gets the full multi-entity loader, not the manual or single-entry paths.
  LOADSETPOSTER([] { ELAVONLOADCORE365(); });
}

#include "workflow/ToDoTaskCls.h"

#include <algorithm>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "shell/ActivityLog.h"
#include "shell/MailProc.h"

namespace {

struct Sources {
  ToDoDealerSource dealer;
  std::function<void()> refresh;
  int holds = 0;
  bool refreshDue = false;
};

Sources& S() {
  static Sources s;
  return s;
}

void Refresh() {
  if (S().holds > 0) {
    S().refreshDue = true;
    return;
  }
  if (S().refresh) S().refresh();
}

}  // namespace

void TODOSETDEALERSOURCE(ToDoDealerSource source) {
  S().dealer = std::move(source);
}

std::string TODODEALERNAME(int dealer) {
  // Without the dealer module the number still tells which dealer it is.
  return S().dealer.name ? S().dealer.name(dealer) : std::to_string(dealer);
}

std::string TODODEALERPREFIX(int dealer) {
  return S().dealer.prefix ? S().dealer.prefix(dealer) : std::to_string(dealer);
}

void TODOSETREFRESHHOOK(std::function<void()> hook) {
  S().refresh = std::move(hook);
}

ToDoRefreshHold::ToDoRefreshHold() {
  ++S().holds;
}

ToDoRefreshHold::~ToDoRefreshHold() {
  if (--S().holds > 0 || !S().refreshDue) return;
  S().refreshDue = false;
  if (S().refresh) S().refresh();
}

int TODOAGEDAYS(const std::string& dateTime) {
  return static_cast<int>(DTDIFF(dateTime).Floor().ToInt64());
}

std::string ToDoTask::DlrMerchName() const {
  if (id_Dealer > 0) return "DLR - " + TODODEALERNAME(id_Dealer);
  auto m = MAILMERCHANTCONTACT(MerchID);
  return MerchID + " - " + (m ? m->name : std::string());
}

std::string ToDoTask::DlrMerchTag() const {
  if (id_Dealer > 0) return "DLR " + TODODEALERPREFIX(id_Dealer);
  return MerchID;
}

std::string ToDoTask::StoredMerchID() const {
  if (id_Dealer > 0) return "DLR" + STZ(Decimal(id_Dealer), 5);
  return MerchID;
}

int ToDoTask::Priority() const {
  if (Type == "COMP") return 99;
  if (Type == "NOTE") return 95;
  return 0;
}

void ToDoTask::AddComment(const std::string& text) {
  AddComment(text, CUSER, DTNOW());
}

void ToDoTask::AddComment(const std::string& text, const std::string& user,
                          const std::string& dateTime) {
  Comment c;
  c.Text = text;
  c.User = user;
  c.Date = dateTime;
  Comments.push_back(std::move(c));
}

bool ToDoTask::Load(const Decimal& id) {
  MapRef row =
      SQLGETHASH("SELECT Type, User, DateTime, MerchID, Description FROM Notes WHERE id = %1", id);
  if (!row || row->Empty()) return false;
  ID = id;
  Type = ALLTRIM(row->Get("Type").Text());
  User = ALLTRIM(row->Get("User").Text());
  Date = SQLTODT(row->Get("DateTime").Text());
  std::string merch = ALLTRIM(row->Get("MerchID").Text());
  if (merch.rfind("DLR", 0) == 0) {
    id_Dealer = static_cast<int>(Decimal::FromText(merch.substr(3)).ToInt64());
    MerchID.clear();
  } else {
    id_Dealer = 0;
    MerchID = merch;
  }
  Descrip = row->Get("Description").Text();
  Comments.clear();
  for (const auto& v :
       SQLGETHASHLIST("SELECT id, Content, User, DateTime FROM NoteItems WHERE id_Note = %1 "
                      "ORDER BY DateTime, id",
                      id)) {
    const ValueMap& m = v.Map();
    Comment c;
    c.Text = m.Get("Content").Text();
    c.User = ALLTRIM(m.Get("User").Text());
    c.Date = SQLTODT(m.Get("DateTime").Text());
    c.ID = m.Get("id").Number();
    Comments.push_back(std::move(c));
  }
  return true;
}

bool ToDoTask::Save() {
  if (Date.empty()) Date = DTNOW();
  const std::string merch = StoredMerchID();
  bool ok;
  if (ID.IsZero()) {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO Notes (DateTime, Type, Priority, MerchID, User, Description, Cargo) "
        "VALUES (%1, %2, %3, %4, %5, %6, '')",
        DTTOSQL(Date), Type, Priority(), merch, User, Descrip));
    if (!ok) return false;
    ID = SQLLASTAUTOINC();
    ACTIVITYLOGPOST("Start " + Type + " " + merch + "-" + Descrip, "NOTE", STRT(ID));
  } else {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE Notes SET DateTime = %1, Type = %2, Priority = %3, MerchID = %4, User = %5, "
        "Description = %6 WHERE id = %7",
        DTTOSQL(Date), Type, Priority(), merch, User, Descrip, ID));
    if (!ok) return false;
  }
  for (auto& c : Comments) {
    if (!c.ID.IsZero()) continue;
    if (!OSERVER->Execute(SQLSUBSTITUTE(
            "INSERT INTO NoteItems (id_Note, id_Step, DateTime, Type, User, Content, Cargo) "
            "VALUES (%1, 0, %2, 'COMM', %3, %4, '')",
            ID, DTTOSQL(c.Date.empty() ? DTNOW() : c.Date), c.User, c.Text))) {
      ok = false;
      break;
    }
    // Stored now: a second save must not append it again.
    c.ID = SQLLASTAUTOINC();
  }
  Refresh();
  return ok;
}

std::string ToDoTask::FullText() const {
  std::vector<const Comment*> order;
  for (const auto& c : Comments) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const Comment* a, const Comment* b) { return a->Date < b->Date; });
  std::string out;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const Comment& c = **it;
    out += DTTOSQL(c.Date) + " by " + c.User + "\r\n" + "  " + c.Text;
    if (c.Text.size() < 2 || c.Text.compare(c.Text.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    out += "\r\n";
  }
  return out;
}

std::string ToDoTask::Age() const {
  int days = TODOAGEDAYS(Date);
  if (days > 365) return std::to_string(days / 365) + "yr";
  return std::to_string(days);
}

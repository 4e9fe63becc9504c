#include "acquirers/TranReference.h"

#include <algorithm>
#include <set>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"

namespace {

constexpr const char* kCaption = "Link Transaction Reference";
constexpr size_t kChunk = 500;

std::string NormType(const std::string& type) {
  return UpperAscii(ALLTRIM(type));
}

// How the server compares reference values (case and trailing blanks ignored).
std::string NormValue(const std::string& value) {
  return UpperAscii(RTRIM(value));
}

bool ValidValue(const std::string& value) {
  return !ALLTRIM(value).empty() && value.size() <= TRANREFMAXLEN;
}

// The rows are inserted only while no transaction holds the value (for the
// per-transaction types: while this transaction does not hold it). One
// statement, so the check and the insert cannot be split by another
// workstation: InnoDB locks the range the check reads until the insert is done.
// The two kinds get their own statement so that each check reads one index
// entry range: a value by its RefValue, a per-transaction value by its
// TranCode (an interchange code is shared by a great many transactions, and
// reading them all would slow every link down as the table grows).
std::string GuardedInsert(const std::string& rows, bool perTran) {
  return "INSERT INTO tranreference (MerchID,TranCode,RefType,RefValue,RefData) "
         "WITH t(m,c,ty,v) AS (VALUES " +
         rows +
         ") SELECT t.m,t.c,t.ty,t.v,'' FROM t WHERE NOT EXISTS (SELECT 1 FROM tranreference r "
         "WHERE " +
         (perTran ? "r.TranCode=t.c AND r.RefType=t.ty AND r.RefValue=t.v)"
                  : "r.RefValue=t.v AND r.RefType=t.ty)");
}

std::string GuardedRow(int64_t tranCode, const std::string& merchId, const std::string& type,
                       const std::string& value, bool first) {
  return SQLSUBSTITUTE(first ? "(%1,%2,%3,%4)" : ",(%1,%2,%3,%4)", merchId, Value(tranCode), type,
                       value);
}

int64_t HolderOf(int64_t tranCode, const std::string& type, const std::string& value) {
  if (TRANREFPERTRAN(type)) {
    Value found = SQLGETVALUE(
        "SELECT TranCode FROM tranreference WHERE RefType=%1 AND RefValue=%2 AND TranCode=%3 "
        "LIMIT 1",
        Value(0), type, value, Value(tranCode));
    return found.Number().ToInt64();
  }
  return TRANFINDBYREF(type, value);
}

}  // namespace

bool TRANREFPERTRAN(const std::string& type) {
  return NormType(type) == "ICCODE";
}

int64_t TRANFINDBYREF(const std::string& type, const std::string& value,
                      const std::string& merchId) {
  const std::string t = NormType(type);
  if (t.empty() || ALLTRIM(value).empty()) return 0;
  Value found = merchId.empty()
                    ? SQLGETVALUE(
                          "SELECT TranCode FROM tranreference WHERE RefType=%1 AND RefValue=%2 "
                          "ORDER BY TranCode DESC LIMIT 1",
                          Value(0), t, value)
                    : SQLGETVALUE(
                          "SELECT TranCode FROM tranreference WHERE RefType=%1 AND RefValue=%2 "
                          "AND MerchID=%3 ORDER BY TranCode DESC LIMIT 1",
                          Value(0), t, value, merchId);
  return found.Number().ToInt64();
}

std::string TRANFINDREFBYTRAN(int64_t tranCode, const std::string& type) {
  if (tranCode == 0) return "";
  Value found = SQLGETVALUE(
      "SELECT RefValue FROM tranreference WHERE TranCode=%1 AND RefType=%2 ORDER BY id DESC "
      "LIMIT 1",
      Value(""), Value(tranCode), NormType(type));
  return found.IsText() ? found.Text() : "";
}

bool TRANLINKREF(int64_t tranCode, const std::string& type, const std::string& value,
                 const std::optional<std::string>& merchId) {
  const std::string t = NormType(type);
  if (t.empty() || !ValidValue(value)) {
    OPERATOR().Message(MsgKind::Stop, kCaption, "Invalid Reference");
    return false;
  }
  const int64_t holder = HolderOf(tranCode, t, value);
  if (holder == tranCode) return true;  // already linked (or nothing to link yet)
  if (holder != 0 && !TRANREFPERTRAN(t)) return false;
  if (tranCode == 0) return true;
  std::string merch;
  if (merchId) {
    merch = *merchId;
  } else {
    MapRef row =
        SQLGETHASH("SELECT MerchantID FROM `transaction` WHERE TranCode=%1", Value(tranCode));
    if (!row || row->Empty()) {
      OPERATOR().Message(MsgKind::Stop, kCaption, "Invalid TranCode");
      return false;
    }
    merch = row->Get("MerchantID").Text();
  }
  const std::string stmt =
      GuardedInsert(GuardedRow(tranCode, merch, t, value, true), TRANREFPERTRAN(t));
  // A workstation linking the same value at the same moment makes the server
  // roll one of the two statements back; the retry's guard then sees the
  // other's row.
  if (!OSERVER->Execute(stmt)) {
    OSERVER->Error();
    if (!OSERVER->Execute(stmt)) {
      OSERVER->Error();
      OPERATOR().Message(MsgKind::Stop, kCaption, "Append error linking reference");
      ERRORSQLTASKMAIL("Append error linking reference", "", std::nullopt, merch);
      return false;
    }
  }
  return HolderOf(tranCode, t, value) == tranCode;
}

std::map<std::string, int64_t> TRANFINDBYREFS(const std::string& type,
                                              const std::vector<std::string>& values) {
  std::map<std::string, int64_t> out;
  const std::string t = NormType(type);
  // The server answers with its own spelling of a value; map it back to the
  // callers' spellings.
  std::map<std::string, std::vector<std::string>> asked;
  std::vector<std::string> unique;
  for (const auto& v : values) {
    if (!ValidValue(v)) continue;
    auto& spellings = asked[NormValue(v)];
    if (spellings.empty()) unique.push_back(v);
    if (std::find(spellings.begin(), spellings.end(), v) == spellings.end()) spellings.push_back(v);
  }
  for (size_t start = 0; start < unique.size(); start += kChunk) {
    Array chunk;
    for (size_t i = start; i < std::min(unique.size(), start + kChunk); ++i)
      chunk.push_back(Value(unique[i]));
    Array rows = SQLGETLIST(
        "SELECT RefValue,MAX(TranCode) FROM tranreference WHERE RefType=%1 AND RefValue IN %2 "
        "GROUP BY RefValue",
        t, Value(chunk));
    for (const Value& r : rows) {
      if (!r.IsArray() || r.Arr().size() < 2) continue;
      const int64_t code = r.Arr()[1].Number().ToInt64();
      auto it = asked.find(NormValue(r.Arr()[0].Text()));
      if (it == asked.end()) continue;
      for (const auto& spelling : it->second) out[spelling] = std::max(out[spelling], code);
    }
  }
  return out;
}

std::vector<int64_t> TRANLINKREFS(const std::vector<TranRefLink>& links) {
  std::vector<int64_t> result(links.size(), 0);
  // An entry repeating an earlier one of this call (same type and value, and
  // for the per-transaction types the same transaction) takes its answer.
  std::vector<size_t> repeatOf(links.size(), links.size());
  std::map<std::string, size_t> firstOf;
  std::map<std::string, std::vector<size_t>> byType;  // first entries, by type
  for (size_t i = 0; i < links.size(); ++i) {
    const std::string t = NormType(links[i].type);
    if (t.empty() || !ValidValue(links[i].value) || links[i].tranCode <= 0) continue;
    std::string key = t + '\x1f' + NormValue(links[i].value);
    if (TRANREFPERTRAN(t)) key += '\x1f' + std::to_string(links[i].tranCode);
    auto [it, isNew] = firstOf.emplace(key, i);
    if (isNew)
      byType[t].push_back(i);
    else
      repeatOf[i] = it->second;
  }

  struct Pending {
    size_t index;
    std::string type;
  };
  std::vector<Pending> toInsert;
  for (const auto& [type, entries] : byType) {
    if (TRANREFPERTRAN(type)) {
      for (size_t start = 0; start < entries.size(); start += kChunk) {
        const size_t end = std::min(entries.size(), start + kChunk);
        // By TranCode: the value alone is shared by a great many rows.
        Array codes;
        for (size_t k = start; k < end; ++k) codes.push_back(Value(links[entries[k]].tranCode));
        std::set<std::pair<int64_t, std::string>> have;
        for (const Value& r :
             SQLGETLIST("SELECT TranCode,RefValue FROM tranreference WHERE TranCode IN %1 AND "
                        "RefType=%2",
                        Value(codes), type))
          if (r.IsArray() && r.Arr().size() >= 2)
            have.emplace(r.Arr()[0].Number().ToInt64(), NormValue(r.Arr()[1].Text()));
        for (size_t k = start; k < end; ++k) {
          const TranRefLink& l = links[entries[k]];
          if (have.count({l.tranCode, NormValue(l.value)}))
            result[entries[k]] = l.tranCode;
          else
            toInsert.push_back({entries[k], type});
        }
      }
      continue;
    }
    std::vector<std::string> values;
    for (size_t i : entries) values.push_back(links[i].value);
    const auto holders = TRANFINDBYREFS(type, values);
    for (size_t i : entries) {
      auto h = holders.find(links[i].value);
      if (h != holders.end())
        result[i] = h->second;
      else
        toInsert.push_back({i, type});
    }
  }

  // One statement per kind of guard (see GuardedInsert).
  std::vector<Pending> perTran, single;
  for (Pending& p : toInsert) (TRANREFPERTRAN(p.type) ? perTran : single).push_back(std::move(p));
  for (const std::vector<Pending>* group : {&perTran, &single}) {
    const bool isPerTran = group == &perTran;
    for (size_t start = 0; start < group->size(); start += kChunk) {
      const size_t end = std::min(group->size(), start + kChunk);
      std::string rows;
      for (size_t k = start; k < end; ++k) {
        const TranRefLink& l = links[(*group)[k].index];
        rows += GuardedRow(l.tranCode, l.merchId, (*group)[k].type, l.value, k == start);
      }
      // A workstation linking some of these at the same moment makes the
      // server roll one statement back; the retry's guard skips what the
      // other linked.
      const std::string stmt = GuardedInsert(rows, isPerTran);
      bool done = OSERVER->Execute(stmt);
      if (!done) {
        OSERVER->Error();
        done = OSERVER->Execute(stmt);
        if (!done) OSERVER->Error();
      }
      if (!done) continue;  // these stay 0
      if (isPerTran) {
        for (size_t k = start; k < end; ++k)
          result[(*group)[k].index] = links[(*group)[k].index].tranCode;
        continue;
      }
      std::map<std::string, std::vector<std::string>> valuesByType;
      for (size_t k = start; k < end; ++k)
        valuesByType[(*group)[k].type].push_back(links[(*group)[k].index].value);
      std::map<std::string, std::map<std::string, int64_t>> holders;
      for (const auto& [type, values] : valuesByType) holders[type] = TRANFINDBYREFS(type, values);
      for (size_t k = start; k < end; ++k) {
        const auto& h = holders[(*group)[k].type];
        auto it = h.find(links[(*group)[k].index].value);
        result[(*group)[k].index] = it == h.end() ? 0 : it->second;
      }
    }
  }

  for (size_t i = 0; i < links.size(); ++i)
    if (repeatOf[i] < links.size()) result[i] = result[repeatOf[i]];
  return result;
}

bool TRANUNLINKALL(int64_t tranCode) {
  return OSERVER->Execute(
      SQLSUBSTITUTE("DELETE FROM tranreference WHERE TranCode=%1", Value(tranCode)));
}

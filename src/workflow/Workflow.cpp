/*
 * Stores workflows and their steps as rows of two tables. TWorkflow loads a workflow by code or
 * id, reads all its steps in one scan, puts them in an order where steps tend to come before their
 * targets, and saves them in one transaction with display positions. Each TWorkStep keeps its
 * results (WorkExit: to a step id, to another workflow's code, or completing the task) and its
 * checklist in cargo, read by ReadLists after a load and written by WriteLists before a save. New
 * step ids are given out above both the loaded steps and the stored record. Inserting and deleting
 * a step rewire the other steps' exits on copies inside a transaction, and Check reports broken
 * targets and steps that cannot finish.
 */
#include "workflow/Workflow.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "common/MiscProc.h"
#include "common/TagValueCls.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"

namespace {

const char* kSteps = "rizuziz.worksteps";
const char* kFlows = "rizuziz.workflows";

const MemberTable& StepMembers() {
  static const MemberTable m = {
      {"recno", Value(Decimal(0))}, {"id", Value(Decimal(0))}, {"FlowCode", Value("")},
      {"Disp", Value(Decimal(0))},  {"Name", Value("")},       {"Descrip", Value("")},
      {"Notes", Value("")},
  };
  return m;
}

const MemberTable& FlowMembers() {
  static const MemberTable m = {
      {"id", Value(Decimal(0))},
      {"Code", Value("")},
      {"Name", Value("")},
      {"Disabled", Value(false)},
  };
  return m;
}

// Codes are stored and compared trimmed and upper-cased, so " abcd" and "ABCD" name the same
// workflow.
std::string CodeOf(const std::string& code) { return UpperAscii(ALLTRIM(code)); }

// Step names by code + step id in 10 digits.
std::unordered_map<std::string, std::string>& NameCache() {
  // The cache lives for the whole process; WORKFLOWCACHECLEAR empties it, and Save and Delete drop
  // single steps from it.
  static std::unordered_map<std::string, std::string> c;
  return c;
}
std::string NameKey(int stepId, const std::string& code) {
  return CodeOf(code) + STZ(Decimal(stepId), 10);
}

// The highest step id the workflow has given out as stored now: another
// workstation editing the same workflow may have added (or added and
// deleted) steps since this one loaded it, and a second step under the
// same id would take that step's tasks and exits.
int StoredLastStepId(const std::string& code, const Decimal& flowId) {
  const Value most = SQLGETVALUE("SELECT MAX(id) FROM rizuziz.worksteps WHERE FlowCode = %1",
                                 Value(0), CodeOf(code));
  // With no step rows the MAX is not a number, so the count starts from 0.
  int out = most.IsNumber() ? static_cast<int>(most.Number().ToInt64()) : 0;
  // A workflow with id zero has no stored row. Otherwise its recorded LastStepId also counts, so
  // with a stored maximum of 7 and a LastStepId of 9 the answer is 9.
  if (!flowId.IsZero()) {
    const Value cargo =
        SQLGETVALUE("SELECT Cargo FROM rizuziz.workflows WHERE id = %1", Value(""), flowId);
    const Decimal last = Decimal::FromText(TagValue(NOTNIL(cargo)).GetValue("LastStepId"));
    out = std::max(out, static_cast<int>(last.ToInt64()));
  }
  return out;
}

}  // namespace

// ---- Exits -------------------------------------------------------------------------

Value WorkExit::Target() const {
  // FromValue reads the target back by type: a number for a step exit, text for any other.
  if (IsStep()) return Value(Decimal(step));
  return Value(code);
}

bool WorkExit::SameTarget(const WorkExit& o) const {
  // The types must match. Step exits compare by id and all other exits by normalised code, so any
  // two completing exits are the same target.
  if (type != o.type) return false;
  return IsStep() ? step == o.step : CodeOf(code) == CodeOf(o.code);
}

Value WorkExit::ToValue() const {
  MapRef m = NewMap(false);
  m->Set("caption", Value(caption));
  m->Set("descrip", Value(descrip));
  m->Set("type", Value(type));
  m->Set("target", Target());
  m->Set("escape", Value(escape));
  return Value(m);
}

WorkExit WorkExit::FromValue(const Value& v) {
  WorkExit e;
  // A bare number is read as a step exit and bare text as a workflow exit, both without a caption;
  // UpgradeExits fills the caption in later.
  if (v.IsNumber()) {
    e.type = "STEP";
    e.step = static_cast<int>(v.Number().ToInt64());
    return e;
  }
  if (v.IsText()) {
    e.type = "FLOW";
    e.code = CodeOf(v.Text());
    return e;
  }
  // Any other value gives an exit with no type.
  if (!v.IsMap()) return e;
  const ValueMap& m = v.Map();
  e.caption = m.Get("caption").Text();
  e.descrip = m.Get("descrip").Text();
  e.type = CodeOf(m.Get("type").Text());
  e.escape = m.Get("escape").Logical();
  Value t = m.Get("target");
  if (e.type == "STEP") {
    // A step target stored as text, such as "12", is parsed as a number.
    e.step = static_cast<int>((t.IsNumber() ? t.Number() : Decimal::FromText(t.Text())).ToInt64());
  } else {
    e.code = t.IsNumber() ? STRT(t.Number()) : CodeOf(t.Text());
  }
  return e;
}

WorkExit WorkExit::ToStep(int stepId, const std::string& caption, const std::string& descrip) {
  WorkExit e;
  e.type = "STEP";
  e.step = stepId;
  e.caption = caption;
  e.descrip = descrip;
  return e;
}

WorkExit WorkExit::ToFlow(const std::string& code, const std::string& caption,
                          const std::string& descrip) {
  WorkExit e;
  e.type = "FLOW";
  e.code = CodeOf(code);
  e.caption = caption;
  e.descrip = descrip;
  return e;
}

WorkExit WorkExit::ToComplete(const std::string& caption, const std::string& descrip) {
  WorkExit e;
  e.type = "COMP";
  e.code = "COMPLETE";
  e.caption = caption;
  e.descrip = descrip;
  return e;
}

// Has a caption but no type or target; Check reports it as a result without a target.
WorkExit WorkExit::Unset(const std::string& caption) {
  WorkExit e;
  e.caption = caption;
  return e;
}

// ---- Steps ------------------------------------------------------------------------

TWorkStep::TWorkStep() : CargoTable(kSteps, "recno", StepMembers()) { AutoInc = true; }

TWorkStep::TWorkStep(int recno) : TWorkStep() { LoadStep(recno); }

TWorkStep::TWorkStep(int stepId, const std::string& flowCode) : TWorkStep() {
  LoadStep(stepId, flowCode);
}

// The step type is compared trimmed and upper-cased.
bool TWorkStep::IsUserTask() const { return UpperAscii(ALLTRIM(Type())) == "TASK"; }
bool TWorkStep::IsSystemAction() const { return UpperAscii(ALLTRIM(Type())) == "ACTION"; }

bool TWorkStep::LoadStep(int recno) {
  // The lists are cleared first, so a failed load keeps none of the previous step's exits.
  Exits.clear();
  Checklist.clear();
  if (!CargoTable::Load(Value(Decimal(recno)))) return false;
  ReadLists();
  return true;
}

bool TWorkStep::LoadStep(int stepId, const std::string& flowCode) {
  // When several rows share a flow code and id, the lowest recno is used, as in LoadFlows and
  // WORKSTEPNAME.
  Value recno = SQLGETVALUE(
      "SELECT recno FROM rizuziz.worksteps WHERE FlowCode = %1 AND id = %2 ORDER BY recno LIMIT 1",
      Value(), CodeOf(flowCode), Decimal(stepId));
  // Not found: the step is left with no lists, flagged as an error and marked as new.
  if (!recno.IsNumber()) {
    Exits.clear();
    Checklist.clear();
    Error = true;
    IsNew = true;
    ErrorText = "Not found";
    return false;
  }
  return LoadStep(static_cast<int>(recno.Number().ToInt64()));
}

std::optional<std::map<std::pair<std::string, int>, TWorkStep>> TWorkStep::LoadFlows(
    const std::vector<std::string>& codes) {
  // Steps are keyed by (code, id). The result is empty when no codes are given and nullopt when
  // the scan fails. The first callback maps the columns to members once, and the second builds
  // each row.
  std::map<std::pair<std::string, int>, TWorkStep> out;
  if (codes.empty()) return out;
  std::string in;
  for (const auto& c : codes) in += (in.empty() ? "" : ", ") + SQLSUBSTITUTE("%1", CodeOf(c));
  TWorkStep proto;
  TMySQLFieldList fields;
  std::vector<int> members;
  bool ok = OSERVER->Scan(
      "SELECT * FROM rizuziz.worksteps WHERE FlowCode IN (" + in + ") ORDER BY recno",
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = proto.ColumnMembers(f);
      },
      [&](const TMySQLRowView& row) {
        TWorkStep s;
        s.LoadColumns(fields, members, row);
        auto key = std::make_pair(CodeOf(s.FlowCode()), s.StepId());
        // Rows arrive in recno order, so the lowest recno of a duplicated id is kept, and
        // ReadLists runs only for the rows kept.
        if (out.count(key)) return;  // a later recno of the same id
        s.ReadLists();
        out.emplace(std::move(key), std::move(s));
      });
  if (!ok) return std::nullopt;
  return out;
}

void TWorkStep::ReadLists() {
  Exits.clear();
  // Cargo that is missing, or is not an array, gives empty lists.
  Value ex = CargoData("Exits", Value(Array()));
  if (ex.IsArray())
    for (const auto& v : ex.Arr()) Exits.push_back(WorkExit::FromValue(v));
  Checklist.clear();
  Value cl = CargoData("Checklist", Value(Array()));
  if (cl.IsArray())
    for (const auto& v : cl.Arr()) Checklist.push_back(v.IsText() ? v.Text() : XTOC(v));
  UpgradeExits();
}

void TWorkStep::WriteLists() {
  Array ex;
  for (const auto& e : Exits) ex.push_back(e.ToValue());
  CargoData("Exits", Value(ex), Value(Array()));
  Array cl(Checklist.begin(), Checklist.end());
  CargoData("Checklist", Value(cl), Value(Array()));
}

bool TWorkStep::Save() {
  WriteLists();
  // The code is normalised before the row is written, so lookups by CodeOf match it.
  SetFlowCode(CodeOf(FlowCode()));
  bool ok = CargoTable::Save();
  // A step row without a step id (saved so, or written by another program)
  // carries its recno as its id, so it can be found and linked by id.
  if (ok && StepId() == 0 && !recno().IsZero()) {
    ok = OSERVER->Execute(SQLSUBSTITUTE(
        "UPDATE rizuziz.worksteps SET id = recno WHERE recno = %1 AND id = 0", recno()));
    if (ok) Setid(recno());
  }
  // The name cache lives as long as the process; a step renamed or deleted
  // here is forgotten so the editor and the task windows show it as stored.
  NameCache().erase(NameKey(StepId(), FlowCode()));
  return ok;
}

bool TWorkStep::Delete() {
  // The cached name is dropped before the delete, whether or not the delete succeeds.
  NameCache().erase(NameKey(StepId(), FlowCode()));
  return CargoTable::Delete();
}

void TWorkStep::AddExits(const WorkExit& exit) {
  Exits.push_back(exit);
  UpgradeExits();
}

void TWorkStep::AddExits(const std::vector<WorkExit>& exits) {
  // Adds only exits whose target the step does not already have, so a repeated target in the list
  // is added once. The single-exit overload adds even a duplicate.
  for (const auto& e : exits)
    if (FindExits(e).empty()) Exits.push_back(e);
  UpgradeExits();
}

// Positions count from 1, matching ExitActionName(int) and the result buttons.
std::vector<int> TWorkStep::FindExits(const WorkExit& target) const {
  std::vector<int> out;
  for (size_t i = 0; i < Exits.size(); ++i)
    if (Exits[i].SameTarget(target)) out.push_back(static_cast<int>(i) + 1);
  return out;
}

void TWorkStep::UpgradeExits() {
  for (auto& e : Exits) {
    // Only exits without a caption are named. Completing and unset exits keep an empty caption.
    if (!e.caption.empty()) continue;
    if (e.IsStep()) {
      std::string name = WORKSTEPNAME(e.step, FlowCode());
      e.caption = name;
      e.descrip = "Go to step - " + name;
    } else if (e.IsFlow()) {
      std::string name = WORKFLOWNAME(e.code);
      e.caption = name;
      e.descrip = "Start workflow - " + name;
    }
  }
}

std::string TWorkStep::ExitActionName(const WorkExit& e) const {
  if (e.IsStep()) return WORKSTEPNAME(e.step, FlowCode());
  // A workflow exit shows as "CODE=Name".
  if (e.IsFlow()) return e.code + "=" + WORKFLOWNAME(e.code);
  if (e.IsComplete()) return "Complete the task";
  return "<< target error >>";
}

std::string TWorkStep::ExitActionName(int position) const {
  if (position < 1 || position > static_cast<int>(Exits.size())) return "<< target error >>";
  return ExitActionName(Exits[position - 1]);
}

// ---- Workflows ----------------------------------------------------------------------

TWorkflow::TWorkflow() : CargoTable(kFlows, "id", FlowMembers()) {}

TWorkflow::TWorkflow(const Value& codeOrId) : TWorkflow() {
  if (!codeOrId.IsNil()) Load(codeOrId);
}

TWorkStep* TWorkflow::CurStep() {
  // CurStepPtr counts from 1; 0 or any out-of-range value means no current step.
  if (CurStepPtr < 1 || CurStepPtr > static_cast<int>(Steps.size())) return nullptr;
  return &Steps[CurStepPtr - 1];
}

std::vector<std::string> TWorkflow::StepNameList() const {
  std::vector<std::string> out;
  for (const auto& s : Steps) out.push_back(s.Name());
  return out;
}

std::string TWorkflow::StepNameFromId(int stepId) const {
  int i = StepIndexFromId(stepId);
  return i ? Steps[i - 1].Name() : std::string();
}

// Gives the position, from 1, of the first step with that id in the current order, or 0 when none
// has it.
int TWorkflow::StepIndexFromId(int stepId) const {
  for (size_t i = 0; i < Steps.size(); ++i)
    if (Steps[i].StepId() == stepId) return static_cast<int>(i) + 1;
  return 0;
}

int TWorkflow::MaxStepId() const {
  int m = 0;
  for (const auto& s : Steps) m = std::max(m, s.StepId());
  return m;
}

int TWorkflow::NextStepId() const {
  // With steps up to id 5 and a LastStepId of 8, the next id is 9.
  return std::max(MaxStepId(), static_cast<int>(LastStepId().ToInt64())) + 1;
}

bool TWorkflow::Load(const Value& codeOrId) {
  // Everything is reset first, so a failed load leaves nothing from the previous workflow.
  Cargo = TagValue();
  CurStepPtr = 0;
  Steps.clear();
  Value key = codeOrId;
  // Text is taken as a code, and the lowest id wins when codes repeat; a number goes straight to
  // the load as an id.
  if (codeOrId.IsText()) {
    key = SQLGETVALUE("SELECT id FROM rizuziz.workflows WHERE Code = %1 ORDER BY id LIMIT 1",
                      Value(), CodeOf(codeOrId.Text()));
    if (!key.IsNumber()) {
      Error = true;
      IsNew = true;
      ErrorText = "Not found";
      return false;
    }
  }
  if (!CargoTable::Load(key)) return false;
  SetCode(CodeOf(Code()));
  // The steps in one read, in their display order.
  TWorkStep proto;
  TMySQLFieldList fields;
  std::vector<int> members;
  bool ok = OSERVER->Scan(
      SQLSUBSTITUTE("SELECT * FROM rizuziz.worksteps WHERE FlowCode = %1 ORDER BY Disp, recno",
                    Code()),
      [&](const TMySQLFieldList& f) {
        fields = f;
        members = proto.ColumnMembers(f);
      },
      [&](const TMySQLRowView& row) {
        Steps.emplace_back();
        Steps.back().LoadColumns(fields, members, row);
      });
  if (!ok) {
    Steps.clear();
    Error = true;
    ErrorText = "Read failed";
    return false;
  }
  // The lists are read once all rows are in; OrderSteps needs every step's exits.
  for (auto& s : Steps) s.ReadLists();
  OrderSteps();
  return true;
}

// A step tends to come before the steps it exits to. Steps loop often
// (A -> B -> A), so this is no ordering a sort could take: it is a
// topological order that takes, each time, the first step in the loaded
// (Disp) order that no unplaced step exits to, and when every unplaced step
// is inside a loop, simply the first unplaced one.
void TWorkflow::OrderSteps() {
  const size_t n = Steps.size();
  if (n < 2) return;
  // Edges are counted once per pair, so two exits to the same step add 1 to its incoming count.
  // Exits to the step itself, or to a step not in this workflow, are ignored.
  std::vector<std::set<size_t>> to(n);
  std::vector<int> incoming(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (const auto& e : Steps[i].Exits) {
      if (!e.IsStep()) continue;
      int k = StepIndexFromId(e.step);
      if (k == 0 || static_cast<size_t>(k - 1) == i) continue;
      if (to[i].insert(static_cast<size_t>(k - 1)).second) ++incoming[k - 1];
    }
  std::vector<bool> placed(n, false);
  std::vector<size_t> order;
  order.reserve(n);
  // Take Disp order A, B, C with exits A→B, B→A and C→A, giving incoming counts A 2, B 1, C 0. C
  // is picked first, dropping A to 1. No unplaced step then has zero incoming, so A is taken,
  // which drops B to 0. The final order is C, A, B.
  while (order.size() < n) {
    size_t pick = n;
    for (size_t i = 0; i < n && pick == n; ++i)
      if (!placed[i] && incoming[i] == 0) pick = i;
    for (size_t i = 0; i < n && pick == n; ++i)
      if (!placed[i]) pick = i;
    placed[pick] = true;
    order.push_back(pick);
    for (size_t k : to[pick])
      if (!placed[k]) --incoming[k];
  }
  std::vector<TWorkStep> sorted;
  sorted.reserve(n);
  for (size_t i : order) sorted.push_back(std::move(Steps[i]));
  Steps = std::move(sorted);
}

bool TWorkflow::Save() {
  SetCode(CodeOf(Code()));
  DbTransaction txn;
  bool ok = txn.Open();
  for (size_t i = 0; i < Steps.size(); ++i) {
    Steps[i].SetFlowCode(Code());
    // Display positions run from 2 in the current order, so the next load (ordered by Disp)
    // returns the steps as they stand now. A failed step save lets the rest still be tried, but
    // then the commit is skipped.
    Steps[i].SetDisp(Decimal(static_cast<int64_t>(i) + 2));
    if (!Steps[i].Save()) ok = false;
  }
  // When the first step names no loaded step, it becomes the first in the current order, or 0 with
  // no steps.
  if (StepIndexFromId(static_cast<int>(FirstStep().ToInt64())) == 0)
    SetFirstStep(Decimal(Steps.empty() ? 0 : Steps.front().StepId()));
  // LastStepId only grows here.
  if (MaxStepId() > LastStepId().ToInt64()) SetLastStepId(Decimal(MaxStepId()));
  if (!CargoTable::Save()) ok = false;
  if (ok) ok = txn.Commit();
  if (!ok) {
    // Rolled back: rows written in this save are not there.
    Error = true;
  }
  return ok;
}

bool TWorkflow::AddStep(TWorkStep step) {
  // With loaded steps up to id 5, a stored maximum of 7 and a LastStepId of 6, the new step gets
  // id 8.
  const int newId = std::max(NextStepId(), StoredLastStepId(Code(), id()) + 1);
  step.SetFlowCode(CodeOf(Code()));
  step.Setid(Decimal(newId));
  // A cleared recno with IsNew set makes the save write a new row under AutoInc.
  step.Setrecno(Decimal(0));
  step.IsNew = true;
  step.SetDisp(Decimal(static_cast<int64_t>(Steps.size()) + 2));
  if (!step.Save()) return false;
  SetLastStepId(Decimal(newId));
  Steps.push_back(std::move(step));
  // A workflow not yet saved keeps its new LastStepId in memory until its own Save writes it.
  if (!IsNew) CargoTable::Save();
  return true;
}

bool TWorkflow::InsertStep(TWorkStep step) {
  if (Steps.empty()) return AddStep(std::move(step));
  // The new step takes the current step's position, and the current step moves down one.
  CurStepPtr = std::clamp(CurStepPtr, 1, static_cast<int>(Steps.size()));
  const TWorkStep& old = Steps[CurStepPtr - 1];
  const int oldId = old.StepId();
  const int newId = std::max(NextStepId(), StoredLastStepId(Code(), id()) + 1);
  const std::string oldName = old.Name();

  DbTransaction txn;
  if (!txn.Open()) return false;
  step.SetFlowCode(CodeOf(Code()));
  step.Setid(Decimal(newId));
  step.Setrecno(Decimal(0));
  step.IsNew = true;
  // The new step's only exit leads to the old step, and every exit that led to the old step now
  // leads to the new one. So A→B with N inserted before B becomes A→N→B; an exit from B to itself
  // becomes B→N.
  step.Exits = {WorkExit::ToStep(oldId, oldName, "Go to step - " + oldName)};
  if (!step.Save()) return false;
  // Rewired on copies: nothing in memory changes unless the database took it
  // all (a later save would otherwise store exits to a step that is not there).
  std::vector<TWorkStep> steps = Steps;
  for (auto& s : steps) {
    bool changed = false;
    for (auto& e : s.Exits)
      if (e.IsStep() && e.step == oldId) {
        e.step = newId;
        changed = true;
      }
    // Steps not yet saved are changed only on the copies.
    if (changed && !s.IsNew && !s.Save()) return false;
  }
  const Decimal lastStepId = LastStepId();
  SetLastStepId(Decimal(newId));
  // When the workflow row or the commit fails, the in-memory LastStepId returns to its old value.
  if ((!IsNew && !CargoTable::Save()) || !txn.Commit()) {
    SetLastStepId(lastStepId);
    return false;
  }
  Steps = std::move(steps);
  // CurStepPtr is unchanged, so it now points at the inserted step.
  Steps.insert(Steps.begin() + (CurStepPtr - 1), std::move(step));
  return true;
}

bool TWorkflow::DeleteStep(int position) {
  if (position < 1 || position > static_cast<int>(Steps.size())) return false;
  const TWorkStep& victim = Steps[position - 1];
  const int vid = victim.StepId();
  std::vector<WorkExit> handed;
  for (const auto& e : victim.Exits)
    if (!(e.IsStep() && e.step == vid)) handed.push_back(e);

  // Work on copies: nothing in memory changes unless the database took it all.
  std::vector<TWorkStep> rest;
  for (size_t i = 0; i < Steps.size(); ++i)
    if (static_cast<int>(i) != position - 1) rest.push_back(Steps[i]);

  DbTransaction txn;
  if (!txn.Open()) return false;
  TWorkStep gone = victim;
  if (!gone.Delete()) return false;
  for (auto& s : rest) {
    bool changed = false;
    // For a system action, each exit to the deleted step becomes the first handed exit under the
    // old caption, or an unset exit when nothing is handed.
    if (s.IsSystemAction()) {
      // Success and failure are positions: an exit is replaced where it stands.
      for (auto& e : s.Exits) {
        if (!(e.IsStep() && e.step == vid)) continue;
        const std::string caption = e.caption;
        e = handed.empty() ? WorkExit::Unset(caption) : handed.front();
        e.caption = caption;
        changed = true;
      }
    } else {
      // For a task step, each exit to the deleted step is replaced, in its place, by the handed
      // exits the step lacks. A with [B, C], when B is deleted with exits [C, D], ends with [D,
      // C].
      std::vector<WorkExit> exits;
      for (const auto& e : s.Exits) {
        if (!(e.IsStep() && e.step == vid)) {
          exits.push_back(e);
          continue;
        }
        changed = true;
        for (const auto& h : handed) {
          bool present = std::any_of(exits.begin(), exits.end(),
                                     [&](const WorkExit& x) { return x.SameTarget(h); }) ||
                         std::any_of(s.Exits.begin(), s.Exits.end(),
                                     [&](const WorkExit& x) { return x.SameTarget(h); });
          if (!present) exits.push_back(h);
        }
      }
      if (changed) s.Exits = std::move(exits);
    }
    // An escalation to the deleted step is cleared.
    if (s.EscStep().ToInt64() == vid) {
      s.SetEscStep(Decimal(0));
      changed = true;
    }
    if (changed && !s.IsNew && !s.Save()) return false;
  }
  if (FirstStep().ToInt64() == vid) SetFirstStep(Decimal(rest.empty() ? 0 : rest.front().StepId()));
  // The deleted id is recorded, so it is not given out again.
  if (vid > LastStepId().ToInt64()) SetLastStepId(Decimal(vid));
  if (!IsNew && !CargoTable::Save()) return false;
  if (!txn.Commit()) return false;
  Steps = std::move(rest);
  // The current position is kept within the shorter list, and becomes 0 when no steps remain.
  CurStepPtr = std::min(CurStepPtr, static_cast<int>(Steps.size()));
  return true;
}

Decimal TWorkflow::Copy(const std::string& newCode, const std::string& newName) {
  TWorkflow copy;
  // The copy is reloaded from the stored rows, so unsaved changes in memory are not copied. Step
  // ids are kept, so exits between steps still match, and Save moves every step to the new code.
  // Any failure gives a default Decimal.
  if (!copy.Load(id())) return Decimal();
  copy.Setid(Decimal(0));
  copy.SetCode(CodeOf(newCode));
  copy.SetName(newName);
  copy.IsNew = true;
  for (auto& s : copy.Steps) {
    s.IsNew = true;
    s.Setrecno(Decimal(0));
  }
  if (!copy.Save()) return Decimal();
  return copy.id();
}

std::vector<std::string> TWorkflow::Check() const {
  std::vector<std::string> out;
  const size_t n = Steps.size();
  // The first step is checked only when the workflow has steps.
  if (n > 0 && StepIndexFromId(static_cast<int>(FirstStep().ToInt64())) == 0)
    out.push_back("The first step " + STRT(FirstStep()) + " does not exist");
  for (const auto& s : Steps) {
    const std::string name = ALLTRIM(s.Name());
    for (const auto& e : s.Exits) {
      if (e.IsStep() && StepIndexFromId(e.step) == 0)
        out.push_back("Step " + name + " exits to step " + std::to_string(e.step) +
                      ", which does not exist");
      else if (e.IsFlow()) {
        // Runs one query per workflow exit, counting enabled workflows with that code.
        Value ok = SQLGETVALUE(
            "SELECT COUNT(*) FROM rizuziz.workflows WHERE Code = %1 AND NOT IFNULL(Disabled, 0)",
            Value(0), e.code);
        if (ok.Number().IsZero())
          out.push_back("Step " + name + " starts workflow " + e.code +
                        ", which does not exist or is disabled");
      } else if (!e.IsStep() && !e.IsComplete()) {
        out.push_back("Step " + name + " has a result without a target");
      }
    }
    int esc = static_cast<int>(s.EscStep().ToInt64());
    if (esc != 0 && StepIndexFromId(esc) == 0)
      out.push_back("Step " + name + " escalates to step " + std::to_string(esc) +
                    ", which does not exist");
    // A system action with fewer than two exits is reported.
    if (s.IsSystemAction() && s.Exits.size() < 2)
      out.push_back("System action " + name + " needs both a success and a failure result");
  }
  // Steps that can finish: a result completes the task or starts another
  // workflow, the step allows completing, or a result leads to such a step.
  std::vector<bool> finishes(n, false);
  // Repeats until a pass marks nothing new. With A→B in order A, B and B allowing completion, pass
  // 1 marks only B, pass 2 marks A, and pass 3 ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < n; ++i) {
      if (finishes[i]) continue;
      const auto& s = Steps[i];
      // Only a user task's own completion flag counts.
      bool f = s.IsUserTask() && s.Complete();
      for (const auto& e : s.Exits) {
        if (e.IsComplete() || e.IsFlow()) f = true;
        if (e.IsStep()) {
          int k = StepIndexFromId(e.step);
          if (k && finishes[k - 1]) f = true;
        }
      }
      if (f) finishes[i] = grew = true;
    }
  }
  // Reach among the steps that cannot finish: a loop is a group of such
  // steps that reach each other.
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (size_t i = 0; i < n; ++i)
    for (const auto& e : Steps[i].Exits)
      if (e.IsStep())
        if (int k = StepIndexFromId(e.step)) reach[i][k - 1] = true;
  // Closes the reach table over chains of exits, so reach[i][j] holds when j can be reached from i
  // in one or more exits, and reach[i][i] means i lies on a loop.
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      if (reach[i][k])
        for (size_t j = 0; j < n; ++j)
          if (reach[k][j]) reach[i][j] = true;
  std::vector<bool> reported(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (finishes[i] || reported[i]) continue;
    // A step that cannot finish and lies on no loop is reported only when it is a user task
    // without results.
    if (!reach[i][i]) {
      if (Steps[i].IsUserTask() && Steps[i].Exits.empty())
        out.push_back("Step " + ALLTRIM(Steps[i].Name()) +
                      " has no result and cannot complete the task");
      continue;
    }
    std::string names;
    for (size_t j = 0; j < n; ++j)
      if (!finishes[j] && reach[i][j] && reach[j][i]) {
        reported[j] = true;
        names += (names.empty() ? "" : ", ") + ALLTRIM(Steps[j].Name());
      }
    out.push_back("Steps " + names + " loop without an exit");
  }
  return out;
}

// ---- Look-ups -----------------------------------------------------------------------

std::string WORKFLOWNAME(const std::string& code) {
  Value name = SQLGETVALUE("SELECT Name FROM rizuziz.workflows WHERE Code = %1 ORDER BY id LIMIT 1",
                           Value(), CodeOf(code));
  // An unknown code gives "Invalid code " followed by the code as passed in.
  if (!name.IsText()) return "Invalid code " + code;
  return ALLTRIM(name.Text());
}

std::string WORKSTEPNAME(int stepId, const std::string& flowCode) {
  const std::string key = NameKey(stepId, flowCode);
  auto& cache = NameCache();
  // Only names that were found are cached, so an unknown step is looked up each time.
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  Value name = SQLGETVALUE(
      "SELECT Name FROM rizuziz.worksteps WHERE FlowCode = %1 AND id = %2 ORDER BY recno LIMIT 1",
      Value(), CodeOf(flowCode), Decimal(stepId));
  if (!name.IsText()) return "Unknown Step";
  return cache[key] = ALLTRIM(name.Text());
}

std::string WORKSTEPPRIORITY(int priority) {
  switch (priority) {
    case 0: return "Normal";
    case -1: return "Immediate";
    case 1: return "Waiting";
    case 99: return "Completed";
    default: return "Unknown";
  }
}

void WORKFLOWCACHECLEAR() { NameCache().clear(); }

std::string WORKFLOWCODEERROR(const std::string& code) {
  const std::string c = CodeOf(code);
  // After trimming and upper-casing, the code must be exactly 4 letters or digits.
  if (c.size() != 4 || !ISALPHANUMONLY(c))
    return "Invalid code\r\nMust be 4 characters no punctuation or spaces";
  if (c == "NOTE" || c == "TASK" || c == "TODO") return "Code cannot be TASK, TODO or NOTE";
  // The task list gives these types their own meaning (completed to-dos,
  // reminders and its alert rows): a workflow under one would be opened as
  // the wrong thing, or completed as a to-do and lost.
  if (c == "COMP" || c == "RMDR" || c == "SWAP" || c == "LINK" || c == "RENT")
    return "Code " + c + " is used by the task list";
  // Every stored workflow counts here, disabled ones included.
  Value used = SQLGETVALUE("SELECT COUNT(*) FROM rizuziz.workflows WHERE Code = %1", Value(0), c);
  if (!used.Number().IsZero()) return "Code " + c + " has already been used";
  return "";
}

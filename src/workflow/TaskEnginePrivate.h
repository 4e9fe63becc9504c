#pragma once
// Between the task engine (TaskEngine.cpp) and its background scan
// (TaskScan.cpp) only: the writes of a group the scan works, and the
// engine's hooks.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Decimal.h"
#include "workflow/Workflow.h"

namespace taskengine {

// The writes of a group of due tasks the scan works in one transaction: the
// rows were locked by one read, each task is worked in memory as alone, and
// what it writes is kept here, in the order written, and sent as one
// statement per kind of change at the end. A unit of work that fails takes
// back what it kept (its mark), as a rollback would.
struct ScanBatch {
  std::vector<std::string> items;  // "(...)" rows of NoteItems
  struct Save {
    Decimal id;
    std::string values;  // the new columns
    std::string oType, oDateTime, oUser, oCargo;  // the row as it was read
    Decimal oPriority;
  };
  std::vector<Save> saves;
  struct Mail {
    std::string to, subject, body;
  };
  std::vector<Mail> mails;
  std::set<std::string> flows;  // the workflows whose steps are in `steps`
  std::map<std::pair<std::string, int>, TWorkStep> steps;
  struct Mark {
    size_t items = 0, saves = 0, mails = 0;
  };
  Mark Now() const { return {items.size(), saves.size(), mails.size()}; }
  void Back(const Mark& m) {
    items.resize(m.items);
    saves.resize(m.saves);
    mails.resize(m.mails);
  }
};

struct EngineState {
  std::function<void()> refresh;
  std::function<void(const Decimal&)> scanHook;
  bool inScan = false;
  ScanBatch* batch = nullptr;
};
// The engine's state, one for the process.
EngineState& E();
// Refreshes the main window's task list, unless a scan is running (the scan
// refreshes it once at its end).
void Refresh();

}  // namespace taskengine

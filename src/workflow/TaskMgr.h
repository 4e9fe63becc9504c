#pragma once
// The to-do window "TaskMgr" ("TODO Task and Note Manager"): one note or
// to-do with its description, assignee (a user, "<group>" or anybody),
// merchant or dealer, due date, type, comment history and new comments.
#include <functional>
#include <string>

#include "common/Decimal.h"

inline constexpr const char* TASKMGRWINDOWNAME = "TaskMgr";
// The workflow task window; only one task window is open at a time.
inline constexpr const char* WORKTASKWINDOWNAME = "WTMgr";

// Opens the window on a stored note or to-do; id 0 creates a new one
// through the creation dialogs (what is given is not asked). The id of a
// workflow task opens the workflow task window instead. The task is
// saved when the window closes. False when nothing was shown (another task
// window is open, the dialogs were cancelled, no such task).
bool TASKMANAGER(const Decimal& id = Decimal(), const std::string& merchId = "",
                 const std::string& type = "", const std::string& descrip = "",
                 const std::string& comment = "", int dealer = 0);

// "GoTo Merchant" opens the merchant editor, which the merchant module
// registers here; without it the button tells the operator.
using TaskMerchantOpener = std::function<void(const std::string& merchId)>;
void TASKMGRSETMERCHANTOPENER(TaskMerchantOpener opener);

// Resolves task assignees ("<group>") through the user groups. Called once
// at start-up.
void TASKMGRINSTALL();

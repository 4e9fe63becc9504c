// The workflow module's registrations: its menu items, its background job
// and the refresh of its action list after the action mapping changed.
#include "shell/BackgroundTasks.h"
#include "shell/MainMenu.h"
#include "shell/TemplateStore.h"
#include "workflow/SysActions.h"
#include "workflow/TaskEngine.h"
#include "workflow/WorkflowEditor.h"

void WORKFLOWINSTALL() {
  MENUREGISTER("WORKFLOWDEFAULTS", [] { WORKFLOWDEFAULTS(); });
  MENUREGISTER("WORKFLOWEDITOR", [] { WORKFLOWEDITOR(); });
  BTREGISTERJOB("WORKTASKSCAN", [] { WORKTASKSCAN(); });
  TEMPLATESETMAPPINGHOOK([] { WFREFRESHMAPPING(); });
}

#pragma once
// The system actions a workflow step can name, and the default workflows of
// the events that other programs turn into queued tasks.
//
// The only kind of action is an e-mail: the template mapped to the action
// for this company, expanded for the task's merchant or dealer and queued to
// the merchant's (or the dealer's) address.
#include <functional>
#include <string>
#include <vector>

class TWorkTask;

inline constexpr const char* WFNOACTION = "< do nothing >";
inline constexpr const char* WFMAILSUBJECT = "Message from Quillmont";

// "< do nothing >" followed by the action names (the editor's action list).
std::vector<std::string> WFACTIONLIST();
// Performs the action for the task. False with `error` set when it failed.
bool WFACTIONHANDLER(const std::string& action, TWorkTask& task, std::string& error);
// Rebuilds the action table (the action mapping changed).
void WFREFRESHMAPPING();

// The dealer's e-mail address; the dealers module installs the source,
// without it the `dealer` table is read.
void WFSETDEALEREMAILSOURCE(std::function<std::string(int dealer)> source);

// The default workflows: {event, company setting}.
struct WorkflowDefault {
  const char* event;
  const char* setting;
};
const std::vector<WorkflowDefault>& WORKFLOWDEFAULTLIST();
// The list line of an event: the event in 25 characters, then
// " <<no workflow assigned>>" or " " + code + " " + workflow name.
std::string WORKFLOWDEFAULTLINE(const WorkflowDefault& d);
// Menu "Default Workflows": the list, repeated until cancelled; a chosen
// event's workflow is picked and saved in its setting.
void WORKFLOWDEFAULTS();

// Menu and job registrations of the workflow module.
void WORKFLOWINSTALL();

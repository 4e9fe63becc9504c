#pragma once
// Gateway handlers (gateway.HandlerList): the window that lists, creates,
// edits and deletes them; the response error triggers the gateway server
// reads (common setting "GWRespTriggers"); and the open-batch checks over
// the captured transactions of gateway.TermCap.
#include <string>
#include <vector>

// The window "Gateway Handlers and Templates" for handlers of a type ("M"
// transaction, "W" web service).
void GATEWAYHANDEDIT(const std::string& type = "M");
// Edits "GWRespTriggers" in the list editor; Done stores the list.
void GATEWAYTRIGGERS();
// The TID has captured rows of type C1, C3, C5 or C7 (an open batch); true
// as well when the captured rows cannot be read.
bool GATEWAYOPENBATCH(const std::string& tid);
// A TID reporting to the merchant in that database has an open batch (true
// when that cannot be read).
bool GATEWAYMERCHOPENBATCH(const std::string& merchId, const std::string& db);

// ---- The window's rules, as plain functions ----

// The message refusing a typed handler name, "" when it may be created; the
// cleaned name (trimmed, upper case) goes to `name`. A name already stored
// is refused with its description.
std::string GWHANDLERNAMEERROR(const std::string& typed, std::string& name);
// A template as stored: its lines joined with "&", trimmed (a value cannot
// hold "&": it is not doubled).
std::string GWTEMPLATEJOIN(const std::string& edit);
// A stored template shown one TAG=value a line.
std::string GWTEMPLATESPLIT(const std::string& stored);
// Number of TermInfo rows that use the handler, disabled terminals included.
long GWHANDLERUSERS(const std::string& name);
// Handler names of the type, by name.
std::vector<std::string> GWHANDLERNAMES(const std::string& type = "");

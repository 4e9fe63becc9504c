#pragma once
// The editors of the material terminal settings are made from: the settings
// profiles (gateway.placeholders rows named "#" + 1 to 9 letters or digits)
// and the settings templates (company setting "GW Setting Templates", a list
// of {description, tag/value text} copied once into a terminal's settings).
#include <string>

// The modal window "Gateway Settings Placeholder Tags".
void GATEWAYPLACEHOLD();
// The modal window "Gateway Settings Templates".
void GATEWAYTEMPLATES();
// Lets the operator pick a template; its tag/value text, "" when there is
// none or the operator cancels.
std::string GATEWAYGETTEMPLATE();

// ---- The windows' rules, as plain functions ----

// The message refusing a typed profile name, "" when it may be created; the
// name with its "#" (trimmed, upper case, other "#" removed) goes to `name`.
std::string GWPLACEHOLDERNAMEERROR(const std::string& typed, std::string& name);
// Active terminals whose settings name the profile: the name followed by
// "&", or ending the settings.
long GWPLACEHOLDERUSERS(const std::string& name);
// A profile's data in edit form (a first "?" requirement kept).
std::string GWPLACEHOLDEREDIT(const std::string& data);
// The data the edit form stores (trimmed tag/value text).
std::string GWPLACEHOLDERDATA(const std::string& edit);
// The history entry put in front of the old history on a save.
std::string GWPLACEHOLDERHISTORY(const std::string& typed, const std::string& oldHistory);

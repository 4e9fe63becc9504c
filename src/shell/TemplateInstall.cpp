// Plugs the template store into the menu and the shell's password mails.
#include "common/MiscProc.h"
#include "shell/MainMenu.h"
#include "shell/TemplateStore.h"
#include "shell/UserLogin.h"

void TEMPLATEINSTALL() {
  MENUREGISTER("TEMPLATEMAINT", [] { TEMPLATEMAINT(); });
  MENUREGISTER("ACTIONMAINT", [] { ACTIONMAINT(); });
  MENUREGISTER("TEMPLATEMAPPING", [] { TEMPLATEMAPPING(); });
  // The reset and new-user mails: the action's mapped template for the
  // user's merchant (none for administrators). The data is copied so the
  // French flag written into it stays with this expansion.
  USERSETTEMPLATEEXPANDER(
      [](const std::string& action, const ValueMap& data, const std::string& merchId) {
        MapRef copy = NewMap();
        for (const auto& [k, v] : data) copy->Set(k, v);
        return ACTIONTEMPLATEEXPAND(action, Value(copy), ALLTRIM(merchId));
      });
}

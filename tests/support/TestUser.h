#pragma once
// The signed-in user of tests that open windows and menus: who the program
// takes as the current user and which permission letters it holds.
#include <memory>
#include <string>

#include "common/Globals.h"
#include "shell/UserCls.h"

inline void SIGNINTESTUSER(const std::string& userId, const std::string& permissions) {
  auto user = std::make_shared<TUser>();
  user->UserID = userId;
  user->PermList = permissions;
  OCURUSER = user;
  CUSER = userId;
}

// Nobody signed in (the user name stays for the logs of what follows).
inline void SIGNOUTTESTUSER() {
  OCURUSER.reset();
}

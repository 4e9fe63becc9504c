#pragma once
// The signed-in user of tests that open windows and menus (who the program
// takes as the current user and which permission letters it holds), and
// what the program last refused that user.
#include <memory>
#include <string>

#include "common/Globals.h"
#include "common/Operator.h"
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

// "title: text" of the last Stop box the operator was shown; "" when none.
inline std::string LASTSTOPBOX(const ScriptedOperator& op) {
  for (auto it = op.shown.rbegin(); it != op.shown.rend(); ++it)
    if (it->kind == MsgKind::Stop) return it->title + ": " + it->text;
  return "";
}

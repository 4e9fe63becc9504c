// The user maintenance windows: the "Users" tree of every login and the
// single-user dialog, sharing one set of user controls.
#include "shell/UserMaint.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "shell/MailProc.h"
#include "shell/MainMenu.h"
#include "shell/Permission.h"
#include "shell/UserLogin.h"
#include "shell/WebReporting.h"
#include "ui/Kit.h"
#include "ui/KitIcon.h"

namespace {

std::function<std::string(int)>& DealerNames() {
  static std::function<std::string(int)> names;
  return names;
}

std::string DealerName(int dealer) {
  if (DealerNames()) {
    std::string n = DealerNames()(dealer);
    if (!n.empty()) return n;
  }
  return "Dealer " + std::to_string(dealer);
}

int IntOf(const Value& v) {
  return v.IsNumber() ? static_cast<int>(v.Number().ToInt64()) : 0;
}

// Every operator may look at the logins; changing one (its letters, name,
// e-mail, state, password, or adding one) needs the user-maintenance letter.
constexpr const char* kMaintainLetter = "U";
bool MayChange(bool say) {
  return CHECKPERMISSION(kMaintainLetter, say);
}

// An administrative user holding a letter the operator could not grant
// outranks him. Such a user's e-mail is where his password reset goes, so it stays as stored:
// otherwise an operator could point it at himself and take over the login.
bool Outranks(const TUser& u) {
  if (u.UserType() != "A") return false;  // the reporting site's logins
  for (const auto& code : GETPERMCODES(u.UserType()))
    if (u.HasPerm(code.Code) && !USERCANGRANTPERM(code.Code, false)) return true;
  return false;
}

// KV_WORLD, the reporting button's globe.
const std::string& WorldIcon() {
  static const std::string globe =
      KitIconBmp({"", "       ######       ", "     ##..##..##     ", "    #...#..#...#    ",
                  "   #...#....#...#   ", "   ##############   ", "  #...#......#...#  ",
                  "  #..#........#..#  ", "  ################  ", "  #..#........#..#  ",
                  "  #..#........#..#  ", "  ################  ", "  #..#........#..#  ",
                  "  #...#......#...#  ", "   ##############   ", "   #...#....#...#   ",
                  "    #...#..#...#    ", "     ##..##..##     ", "       ######       "},
                 {{'#', kit::Color{20, 70, 170}}, {'.', kit::Color{170, 210, 250}}});
  return globe;
}

// The user controls of both windows. They sit from column `col` on; the
// shown user is saved by Save() and reloaded after every change.
class UserControls {
 public:
  UserControls(kit::Window& w, int col) : w_(w) {
    w.AddLabel("l_useridcap", "User ID", {10, col, 70, 20});
    w.AddTextBox("t_userid", {8, col + 75, 150, 22}, kit::TextOptions{.readOnly = true});
    w.AddLabel("l_status", "", {10, col + 235, 90, 20}).SetFont(kit::Font{"", 0, true, false});
    w.AddLabel("l_namecap", "Name", {38, col, 70, 20});
    w.AddTextBox("t_name", {36, col + 75, 240, 22}, kit::TextOptions{.maxLength = 50});
    w.AddLabel("l_emailcap", "Email", {66, col, 70, 20});
    w.AddTextBox("t_email", {64, col + 75, 240, 22}, kit::TextOptions{.maxLength = 60});
    w.AddLabel("l_access", "", {94, col, 315, 20});
    auto& reset = w.AddButton("b_reset", "Reset Password", {120, col, 100, 24});
    reset.SetToolTip("Send password reset email to the user");
    auto& restrict = w.AddButton("b_restrict", "Restrict User", {120, col + 105, 100, 24});
    restrict.SetToolTip("Restrictions on activity for a time period");
    auto& disable = w.AddButton("b_disable", "Disable User", {120, col + 210, 100, 24});
    disable.SetToolTip("User will not be able to log in");
    w.AddLabel("l_permscap", "Perms", {150, col, 70, 20});
    w.AddListBox("l_perms", {170, col, 315, 130}, {}, false, true);
    auto& web = w.AddButton("b_web", "", {306, col, 30, 30});
    web.SetToolTip("Log into reporting masquerading as this user");
    web.Set("Cargo", Value("KV_WORLD"));
    KitButtonIcon(w, "b_web", WorldIcon());
    w.AddLabel("l_login", "Login", {312, col + 36, 280, 20});

    w.On("l_perms", kit::Action::Change, [this](const kit::Event&) { PermClick(); });
    for (const char* b : {"b_reset", "b_restrict", "b_disable", "b_web"})
      w.On(b, kit::Action::Click, [this, b](const kit::Event&) { Button(b); });
    Show(false);
  }

  const TUserRef& User() const { return user_; }

  void Show(bool on) {
    for (const char* c : {"l_useridcap", "t_userid", "l_status", "l_namecap", "t_name",
                          "l_emailcap", "t_email", "l_access", "b_reset", "b_restrict",
                          "b_disable", "l_permscap", "l_perms", "b_web", "l_login"})
      w_[c].SetVisible(on);
    if (on && user_) w_["b_web"].SetVisible(user_->UserType() != "A");
  }

  // USERLOADCTRLS: shows a user (nullptr hides the controls).
  void Load(TUserRef user) {
    user_ = std::move(user);
    if (!user_) {
      Show(false);
      return;
    }
    const TUser& u = *user_;
    w_["t_userid"].SetValue(Value(u.UserID));
    w_["t_name"].SetValue(Value(u.Name()));
    w_["t_email"].SetValue(Value(u.Email()));
    // A merchant's primary login shows the merchant's own name and e-mail.
    const bool change = MayChange(false);
    bool editable = !u.IsMerchantPrimary() && change;
    w_["t_name"].SetEnabled(editable);
    w_["t_email"].SetEnabled(editable && !Outranks(u));
    for (const char* c : {"l_perms", "b_reset", "b_restrict", "b_disable"})
      w_[c].SetEnabled(change);
    std::string type = u.UserType();
    w_["l_access"].SetValue(Value(type == "A"   ? std::string("Administrative Access")
                                  : type == "D" ? "DEALER " + DealerName(u.id_Dealer)
                                                : u.MerchID));
    w_["l_status"].SetValue(Value(u.Disabled ? "DISABLED" : u.Restricted() ? "RESTRICTED" : ""));
    w_["b_reset"].SetValue(Value(u.InPasswordReset() ? "Resend Reset" : "Reset Password"));
    w_["b_restrict"].SetValue(Value(u.Restricted() ? "Remove Restrict" : "Restrict User"));
    w_["b_disable"].SetValue(Value(u.Disabled ? "Enable User" : "Disable User"));

    letters_.clear();
    Array items, ticked;
    for (const auto& code : GETPERMCODES(type)) {
      letters_.push_back(code.Code);
      items.push_back(Value(code.Code + "-" + code.Label));
      if (u.HasPerm(code.Code)) ticked.push_back(Value(static_cast<int>(letters_.size())));
    }
    w_["l_perms"].Set("Items", Value(items));
    w_["l_perms"].Set("Checked", Value(ticked));
    loaded_ = Ticked();
    shown_ = loaded_;
    w_["l_login"].SetValue(Value("Last login: " + u.LastLoginString()));
    Show(true);
  }

  // USERSAVE: the row as stored now, with the name, the e-mail and the
  // letters the operator changed. What he did not touch keeps what the row
  // holds, so a grant, a name or an address changed meanwhile on another
  // workstation is not taken back. False when nothing is shown or the save
  // failed.
  bool Save() {
    if (!user_ || !MayChange(false)) return false;
    auto fresh = std::make_shared<TUser>();
    if (!fresh->Load(user_->UserID)) return false;
    if (!fresh->IsMerchantPrimary()) {
      const std::string name = ALLTRIM(w_["t_name"].GetValue().Text());
      if (name != ALLTRIM(user_->Name())) fresh->SetName(name);
      const std::string email = ALLTRIM(w_["t_email"].GetValue().Text());
      if (email != ALLTRIM(user_->Email()) && email != ALLTRIM(fresh->Email())) {
        if (Outranks(*fresh))
          OPERATOR().Message(MsgKind::Stop, "Permission Required",
                             "You cannot change the e-mail of a user who holds a permission you "
                             "do not have");
        else
          fresh->SetEmail(email);
      }
    }
    std::set<int> now = Ticked();
    for (size_t i = 0; i < letters_.size(); ++i) {
      int pos = static_cast<int>(i) + 1;
      bool was = loaded_.count(pos) > 0, is = now.count(pos) > 0;
      if (was == is) continue;
      if (is)
        fresh->SetPerm(letters_[i]);
      else
        fresh->RemovePerm(letters_[i]);
    }
    if (!fresh->Save()) {
      OPERATOR().Message(MsgKind::Stop, "Users", "Cannot save the user\r\n" + OSERVER->Error());
      return false;
    }
    Load(fresh);
    return true;
  }

  // USERPERMCLICK: each letter switched must pass the granting rule, or
  // its tick goes back.
  void PermClick() {
    if (!MayChange(true)) {
      SetTicked(shown_);
      return;
    }
    std::set<int> now = Ticked();
    std::set<int> allowed = shown_;
    for (size_t i = 0; i < letters_.size(); ++i) {
      int pos = static_cast<int>(i) + 1;
      bool was = shown_.count(pos) > 0, is = now.count(pos) > 0;
      if (was == is) continue;
      if (!USERCANGRANTPERM(letters_[i], true)) continue;
      if (is)
        allowed.insert(pos);
      else
        allowed.erase(pos);
    }
    shown_ = allowed;
    if (allowed != now) SetTicked(allowed);
  }

  // USERBUTTON.
  void Button(const std::string& b) {
    if (!user_) return;
    if (b == "b_web") {
      WEBREPORTING("", -1, user_);
      return;
    }
    if (!MayChange(true) || !Save()) return;
    TUserRef u = user_;
    if (b == "b_reset") {
      USERRESETPASSWORD(u->UserID);
      auto fresh = std::make_shared<TUser>();
      if (fresh->Load(u->UserID)) Load(fresh);
      return;
    }
    if (b == "b_restrict") u->SetRestricted(!u->Restricted());
    if (b == "b_disable") u->Disabled = !u->Disabled;
    if (!u->Save()) {
      OPERATOR().Message(MsgKind::Stop, "Users", "Cannot save the user\r\n" + OSERVER->Error());
      return;
    }
    Load(u);
  }

 private:
  void SetTicked(const std::set<int>& lines) {
    Array a;
    for (int p : lines) a.push_back(Value(p));
    w_["l_perms"].Set("Checked", Value(a));
  }
  std::set<int> Ticked() const {
    std::set<int> s;
    const Value checked = w_["l_perms"].Get("Checked");
    for (const auto& v : checked.Arr()) s.insert(IntOf(v));
    return s;
  }

  kit::Window& w_;
  TUserRef user_;
  std::vector<std::string> letters_;  // the letter of each permission line
  std::set<int> loaded_;              // lines ticked when the user was shown
  std::set<int> shown_;               // lines ticked as the guard let them be
};

Value LeafId(const std::string& userId) {
  return Value("U:" + userId);
}

// USERLOADTREE: every login under its kind, dealer or merchant.
void LoadTree(kit::Window& w, bool showDisabled) {
  w.TreeClear("tv_users");
  w.TreeAdd("tv_users", Value(), Value("A"), "Administrative Users");
  w.TreeAdd("tv_users", Value(), Value("D"), "Dealers");
  w.TreeAdd("tv_users", Value(), Value("M"), "Merchants");
  w.TreeAdd("tv_users", Value(), Value("O"), "Other");
  const bool admins = CHECKPERMISSION("U");
  std::string sql = "SELECT UserID, Name, Email, MerchID, id_Dealer FROM webusers";
  if (!showDisabled) sql += " WHERE NOT IFNULL(Disabled, 0)";
  sql += " ORDER BY MerchID, id_Dealer DESC, UserID";
  std::set<int> dealerNodes;
  std::map<std::string, bool> merchNodes;  // merchant ID -> exists
  const Array users = SQLGETHASHLIST(sql);
  // The names of the logins' merchants, read together (one statement per
  // thousand merchants); a merchant not found does not exist.
  std::map<std::string, std::string> merchNames;  // upper-case merchant ID -> name
  {
    Array ids;
    std::set<std::string> seen;
    for (const auto& v : users) {
      const std::string id = ALLTRIM(v.Map().Get("MerchID").Text());
      if (!id.empty() && seen.insert(UpperAscii(id)).second) ids.push_back(Value(id));
    }
    for (const Array& part : SQLINPARTS(ids, 1000))
      for (const Value& r : SQLGETLIST("SELECT MerchID, Name FROM merchant WHERE MerchID IN %1",
                                       Value(part)))
        if (r.IsArray() && r.Arr().size() >= 2)
          merchNames[UpperAscii(ALLTRIM(r.Arr()[0].Text()))] = r.Arr()[1].Text();
  }
  for (const auto& v : users) {
    const ValueMap& row = v.Map();
    TUser u;
    u.UserID = ALLTRIM(row.Get("UserID").Text());
    u.xName = row.Get("Name").Text();
    u.xEmail = row.Get("Email").Text();
    u.MerchID = ALLTRIM(row.Get("MerchID").Text());
    u.id_Dealer = static_cast<int>(row.Get("id_Dealer").Number().ToInt64());
    const std::string type = u.UserType();
    Value parent;
    if (type == "A") {
      if (!admins) continue;
      parent = Value("A");
    } else if (type == "D") {
      parent = Value("D" + std::to_string(u.id_Dealer));
      if (dealerNodes.insert(u.id_Dealer).second)
        w.TreeAdd("tv_users", Value("D"), parent, DealerName(u.id_Dealer));
    } else {
      auto it = merchNodes.find(u.MerchID);
      if (it == merchNodes.end()) {
        auto m = u.MerchID.empty() ? merchNames.end() : merchNames.find(UpperAscii(u.MerchID));
        it = merchNodes.emplace(u.MerchID, m != merchNames.end()).first;
        if (m != merchNames.end())
          w.TreeAdd("tv_users", Value("M"), Value("M" + u.MerchID), u.MerchID + " " + m->second);
      }
      // Logins of a merchant that no longer exists are not shown.
      if (!it->second) continue;
      parent = Value("M" + u.MerchID);
    }
    // A merchant's primary login shows the merchant's name, as read above:
    // the user object would read each merchant once more.
    const std::string name = u.IsMerchantPrimary() ? merchNames[UpperAscii(u.MerchID)] : u.Name();
    w.TreeAdd("tv_users", parent, LeafId(u.UserID), name + " (" + u.UserID + ")");
  }
  w.TreeExpandAll("tv_users");
}

std::string LeafUser(const Value& id) {
  if (!id.IsText()) return "";
  const std::string& t = id.Text();
  return t.rfind("U:", 0) == 0 ? t.substr(2) : "";
}

}  // namespace

void USERMAINTSETDEALERNAMES(std::function<std::string(int)> names) {
  DealerNames() = std::move(names);
}

void USERSEDIT() {
  kit::Window w(USERSWINDOWNAME, "User Maintenace", 620, 384);
  w.SetBackColor({212, 253, 255});  // the program's dialog colour
  w.AddTreeView("tv_users", {10, 10, 260, 300});
  UserControls ctl(w, 290);
  w.AddButton("b_add", "Add User", {320, 10, 90, 28}).SetEnabled(MayChange(false));
  w.AddButton("b_done", "Done", {320, 500, 90, 28});
  w.AddCheckBox("cb_disabled", "Show Disabled Users", {324, 110, 160, 22});

  auto select = [&](const std::string& userId) {
    ctl.Save();
    if (userId.empty()) {
      ctl.Load(nullptr);
      return;
    }
    auto u = std::make_shared<TUser>();
    ctl.Load(u->Load(userId) ? u : nullptr);
  };
  LoadTree(w, false);
  w.On("tv_users", kit::Action::Change,
       [&](const kit::Event& e) { select(LeafUser(e.value)); });
  w.On("cb_disabled", kit::Action::Change, [&](const kit::Event&) {
    ctl.Save();
    ctl.Load(nullptr);
    LoadTree(w, w["cb_disabled"].GetValue().Logical());
  });
  w.On("b_add", kit::Action::Click, [&](const kit::Event&) {
    if (!MayChange(true)) return;
    ctl.Save();
    TUserRef created;
    if (!USERADDNEW(created) || !created) return;
    LoadTree(w, w["cb_disabled"].GetValue().Logical());
    w["tv_users"].SetValue(LeafId(created->UserID));
    auto u = std::make_shared<TUser>();
    ctl.Load(u->Load(created->UserID) ? u : nullptr);
  });
  w.On("b_done", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.On("", kit::Action::Release, [&](const kit::Event&) { ctl.Save(); });
  w.Activate();
}

bool USEREDIT(const std::string& userId) {
  auto u = std::make_shared<TUser>();
  if (ALLTRIM(userId).empty() || !u->Load(ALLTRIM(userId))) {
    OPERATOR().Message(MsgKind::Exclamation, "Edit User",
                       " The UserID " + userId + " is not registered");
    return false;
  }
  kit::Window w(USERSWINDOWNAME, "Edit User", 340, 384);
  UserControls ctl(w, 10);
  w.AddButton("b_cancel", "Cancel", {340, 120, 90, 28});
  w.AddButton("b_save", "Save", {340, 230, 90, 28});
  ctl.Load(u);
  w.On("b_cancel", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.On("b_save", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  // Whichever way it closes, the shown values are kept.
  w.On("", kit::Action::Release, [&](const kit::Event&) { ctl.Save(); });
  w.Activate();
  return true;
}

void USERMAINTINSTALL() {
  MENUREGISTER("USERSEDIT", [] { USERSEDIT(); });
  MENUREGISTER("USERGROUPSEDIT", [] { USERGROUPSEDIT(); });
}

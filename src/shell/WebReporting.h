#pragma once
// Opening the reporting web portal for a login: a `WebSession` row with a
// fresh random session ID, then "Website URL" + "SESSION/" + ID in the
// desktop's browser. The ID is a bearer credential in the browser's history,
// so every opening makes a new one (the user's older ID stops working) and
// it expires after a few minutes.
#include <functional>
#include <memory>
#include <string>

class TUser;

inline constexpr int WEBSESSIONIDLENGTH = 12;
inline constexpr int WEBSESSIONMINUTES = 20;

// Starts the browser on an address; true when it was started.
using BrowserOpener = std::function<bool(const std::string& url)>;
// Replaces the opener (tests record instead of opening); an empty function
// restores the default (xdg-open with the address as its only argument, no
// shell). Returns the previous one.
BrowserOpener WEBREPORTINGSETOPENER(BrowserOpener opener);

// Without a user: the logged-in user with the given merchant ID and dealer
// id. With a user: that login's merchant and dealer (an operator acting as
// that login, which the activity log records). False when no session was
// made or the browser could not be started; the operator is told why.
bool WEBREPORTING(const std::string& merchId = "", int dealerId = -1,
                  const std::shared_ptr<TUser>& user = nullptr);

// Wires the main window's "Reporting" button. Called once at start-up.
void WEBREPORTINGINSTALL();

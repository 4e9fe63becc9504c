#pragma once
// Calls that cross the library order: a module low in the order (workflow,
// acquirers) reaches a window or service that lives above it through a
// function the upper module registers at install time.
//
// - The merchant window registers how to open it on a merchant (the task
//   list, the task manager and the import lists show a merchant through it)
//   and its MID/TID page refresh, which the boarding service calls after it
//   has written terminal IDs.
// - The acquirer module registers the boarding service's start, which the
//   merchant window's Boarding and MID/TID pages call, and the transaction
//   import's merchant label, which the merchant window shows.
#include <functional>
#include <string>

// Opens (or brings forward) the merchant window on this merchant; "" opens it
// on the list alone. Says so to the operator when no window is installed.
void MAINSETOPENMERCHANT(std::function<void(const std::string& merchId)> open);
void MAINOPENMERCHANT(const std::string& merchId);

// Starts a boarding application for the merchant (the operator is asked for
// what the application needs). False when it was not started: no service is
// installed, the operator cancelled, or the request failed (each says so).
void MAINSETBOARDINGSTART(std::function<bool(const std::string& merchId)> start);
bool MAINBOARDINGSTART(const std::string& merchId);
bool MAINBOARDINGAVAILABLE();

// Refreshes the MID/TID page of an open merchant window when it shows this
// merchant; nothing when no window is installed or another merchant is shown.
void MAINSETTIDRELOAD(std::function<void(const std::string& merchId)> reload);
void MAINTIDRELOAD(const std::string& merchId);

// The transaction import's label of a merchant (" " when it has no import
// entry, or no import is installed).
void MAINSETIMPORTLABEL(std::function<std::string(const std::string& merchId)> label);
std::string MAINIMPORTLABEL(const std::string& merchId);

#pragma once
// Gateway reports: the orphan terminal report (active terminals that report to
// no usable merchant) and the newest gateway activity of a terminal.
//
// The check reads the active terminals in one statement and the merchants'
// statuses in one statement per reporting database, never one per terminal;
// the verdict of a terminal is a plain function of what was read.
#include <string>
#include <vector>

#include "common/Printer.h"
#include "common/Value.h"

// {DateTime} of the newest GatewayLog row of the TID ('YYYY-MM-DD hh:mm:ss'),
// or an empty list.
Array GATEWAYLASTTRAN(const std::string& tid);

struct OrphanTerminal {
  std::string tid, iso, merchId, db;
  std::string verdict = "OK";
  std::string lastActivity;  // filled for the printed rows
};

// The first verdict that matches: "No Merchant ID", "No Database", "MID is on
// TEST host", "Database Invalid", then by the merchant's status letter ("X"
// for a missing merchant): A, C and N "OK", X "MID does not exist", any other
// "MID is not active". `dbUsable` tells whether the database can be read.
std::string GATEWAYORPHANVERDICT(const std::string& merchId, const std::string& db, bool dbUsable,
                                 const std::string& status);

// Every active terminal with its verdict, ordered by ReportingDb then
// ReportingMerchID. False when the gateway database cannot be read.
bool GATEWAYORPHANCHECK(std::vector<OrphanTerminal>& terminals);

// Draws the rows that are not "OK" on a started document; `now` is the
// 14-character date-time printed under the title.
void GATEWAYORPHANDRAW(Printer& p, const std::vector<OrphanTerminal>& terminals,
                       const std::string& now);

// The menu item: checks, then says there is nothing to report or prints on
// the system's default printer with preview.
void GATEWAYORPHANS();

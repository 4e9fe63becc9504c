#pragma once
// The demo month of `scripts/run`: a small, realistic month in the demo
// company made by the program's generators (src/demo) and run through the
// program's own functions, so every window of a first start has something
// to show: dealers and merchants on every billing plan and pay type, two
// years of their past (approvals and terminal IDs in the audit trail, card
// activity, chargebacks, the acquirer's residuals, a cancelled merchant),
// a month of the acquirer's daily files posted by the daily load day by
// day, the funding ledger and one payout run with its bank files, one
// billing run with stored statements, gateway terminals with profiles,
// devices in several statuses, message templates, users and a group, a
// workflow with open tasks, the banks' holidays and the update notes.
//
// The month is made so that the program has nothing to object to: every
// record passes the save rules of its window, every transaction is rated
// without a question, and no error task is opened. A box or an error task
// in the demo means a fault.
//
// Only into an empty company database: a company that holds a merchant is
// refused, so the demo month never lands in a company in use.
#include <ostream>
#include <string>
#include <vector>

struct DemoMonthOptions {
  std::string company;         // the demo's company database (the connection's CDATABASE)
  std::string user = "ADMIN";  // who ran it: tasks, logs and audit lines
  // The last business day on or before this day is the demo's "today"
  // (YYYYMMDD; empty: the real today).
  std::string today;
  int merchants = 32;       // the billing generator's merchants (all plans, all pay types)
  int payFacMerchants = 8;  // the payment facilitator's funded merchants
  int days = 30;            // daily files, one a day up to "today"
  long linesPerDay = 90;    // lines of the own entity's daily file
};

struct DemoMonthResult {
  bool ok = false;
  std::string error;  // why it stopped
  std::string today;  // the demo's day, YYYYMMDD
  std::string month;  // the billed month, YYYYMM
  long merchants = 0, dailyFiles = 0, transactions = 0, fundingRows = 0;
  long statements = 0, terminals = 0, devices = 0, openTasks = 0;
  std::string settlement;  // the payout run's settlement number
  // The stop and warning boxes the program showed while the month was made
  // ("title: text"): none, when the demo's data passes the program's rules.
  std::vector<std::string> notes;
  double seconds = 0;
};

// Writes the demo month into the company database of the program's open
// connection (CDATABASE, which must equal options.company) and the common
// and gateway databases of that server. Needs the program wired
// (PROGRAMWIRE) with a QApplication; answers its own questions and prints
// into PDF files in the program folder's "DemoPrints"; at the end the
// program's printer and preview are installed again and the operator and
// clock are the default ones. Progress and anything the program said go to
// `log`.
DemoMonthResult DEMOMONTHSEED(const DemoMonthOptions& options, std::ostream& log);

#pragma once
// The three forms of a merchant's monthly statement, all read from the
// statement record (billing/StmtData.h): the HTML page stored in
// Statements.Statement and mailed, the PDF stored in Statements.StatePDF,
// and the printed page of mailed statements and file copies. Also the
// statement viewer of the Billing menu.
//
// The record may come back from stored array text short or with elements
// of the wrong kind; the writers then show what they can and never fail.
#include <optional>
#include <string>

#include "common/Value.h"

class TBillPlan;

// The HTML statement (CR LF lines), byte-exact. Every value from the record
// or the database is HTML-escaped; `plan` (nullptr for a merchant without
// plan billing) writes its own section into the same page.
std::string HTMLSTATEMENT(const Array& stmt, TBillPlan* plan, bool addon = false);

// The PDF statement as base64 text; nullopt (and *error) when it cannot be
// made. The PDF is written to a temporary file in the working folder under
// a new unguessable name (created exclusively) and removed afterwards.
std::optional<std::string> PDFSTATEMENT(const Array& stmt, TBillPlan* plan,
                                        std::string* error = nullptr);

// Prints one statement on the statement printer (INI [Program] "Statement
// Printer"); a file copy is marked "FILE COPY". False when no printer could
// be started (nothing printed).
bool PRINTSTATEMENT(const Array& stmt, bool preview = false, bool fileCopy = false);

// Menu: pick a billing and show every stored statement of it.
void BILLVIEWSTATEMENTS();

// Registers "BILLVIEWSTATEMENTS" with the menu.
void STATEMENTINSTALL();

// ---- Pieces the writers share (also used by tests) ----

// The working folder the statement files go to (ends in "/"): the program
// folder.
std::string STMTWORKFOLDER();

// The "This amount has been charged ..." note is shown only when the total
// is really collected: above 0.
bool STMTCHARGED(const Array& stmt);

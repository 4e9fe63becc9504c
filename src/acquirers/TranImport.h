#pragma once
// The hourly import of transactions from other company databases on the same
// server: each entry of the company setting "Data Imports" copies the new
// transactions of one merchant of a source database (setting "Data Import
// Sources") into this database under a local merchant ID.
//
// Copied once: every copied row carries its source in `LoadKey` ("IMP:",
// the source database and its TranCode), which the table keeps unique, and an
// entry's rows and its watermark (the last TranCode and date-time in "Data
// Imports") are written in one database transaction. A run that stops half
// way leaves each entry wholly copied or untouched, and a rerun (even from a
// watermark set back) copies nothing twice and misses nothing.
//
// Rows are read in TranCode order (a DateTime order would leave rows below the
// highest TranCode copied behind for good), through a second connection of
// the same account, so the company database stays selected on the program's
// own; a source's database is selected only when the server lists it to that
// account. Reference tags that name rows of the source database (FUNDREF,
// PARENT) are dropped from the copied cargo. One run per company at a time (server
// lock "corvanta.tranimport." + company).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

// Rows copied per entry and run at most.
inline constexpr int TRANIMPORTBATCH = 1000;

struct TranImportEntry {
  std::string local;         // local merchant ID
  std::string remote;        // merchant ID in the source database
  std::string status;        // "ACTIVE" or "Disabled"
  std::string lastDateTime;  // "<no tran loaded>" before the first copy
  std::string source;        // source name
  int64_t lastCode = 0;      // last TranCode copied
};

struct TranImportSource {
  std::string name;      // upper case
  std::string database;  // the source's company database
};

// An entry from one stored element {local, remote, status, last date-time,
// source, last TranCode}; nullopt for an element that is not one.
std::optional<TranImportEntry> TRANIMPORTENTRY(const Value& element);
// The settings as stored now (never from the settings cache).
std::vector<TranImportEntry> TRANIMPORTENTRIES();
std::vector<TranImportSource> TRANIMPORTSOURCES();

// The identity of a copied row: "IMP:" + database (lower case) + ":" + TranCode.
std::string TRANIMPORTKEY(const std::string& database, int64_t tranCode);
// The copied cargo: the text without FUNDREF and PARENT (unchanged when it
// has neither).
std::string TRANIMPORTCARGO(const std::string& cargo);

struct TranImportTotals {
  int entries = 0;      // active entries handled
  int64_t read = 0;     // rows read from the sources
  int64_t copied = 0;   // rows written here
  int failed = 0;       // entries whose copy failed or whose source was unusable
  bool ran = false;     // false when another workstation held the lock
};
// The hourly import (TRANIMPORTEXECUTE of the scheduler).
TranImportTotals TRANIMPORTEXECUTE();

// The merchant window's label: " " without an entry, else "Import " status
// " from " remote " {" source "} " last date-time.
std::string TRANIMPORTLABEL(const std::string& merchId);

// Active merchants with a TerminalID row of the processor "Everlink" and no
// import entry as local merchant. With `pick`: the pick list "Unlinked
// Everlink Merchants" (merchant ID "-" name); the chosen one opens in the
// merchant window.
std::vector<std::string> TRANIMPUNLINKED(bool pick = false);

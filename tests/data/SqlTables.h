/*
 * Gives each data-layer test five small InnoDB tables, four of them filled, and puts the global
 * CSERVER back afterwards. SetUp runs the base fixture first and only then executes the statements
 * in order, tables before their rows; TearDown restores the saved server before the base tears
 * down. The static helpers read a file whole, test existence and return permission bits, and the
 * two log readers load the query and error logs from the program folder.
 */
#pragma once
// Small tables of the data-layer tests: one of every column kind the row
// conversion knows, and tables whose keys cannot or can only partly name a row.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/Globals.h"
#include "support/DbFixture.h"

class SqlTablesFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // A skipped or failed base setup leaves no usable db, so nothing is created.
    if (IsSkipped() || HasFatalFailure()) return;
    // Saved so tests that repoint CSERVER do not leak the change into later tests.
    savedServer = CSERVER;
    for (const char* ddl :
         {"CREATE TABLE people ("
          " id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
          " Name VARCHAR(20) NULL,"
          " Code CHAR(4) NOT NULL DEFAULT '',"
          " Amount DECIMAL(12,2) NOT NULL DEFAULT 0,"
          " Qty INT NULL,"
          " Active TINYINT(1) NOT NULL DEFAULT 0,"
          " Level TINYINT NOT NULL DEFAULT 0,"
          " Born DATE NULL,"
          " Seen DATETIME NULL,"
          " Notes TEXT NULL,"
          " Password VARCHAR(64) NULL,"
          " Cipher VARBINARY(32) NULL,"
          " Bit1 BIT(1) NULL"
          ") ENGINE=InnoDB",
          // A nullable unique column and a non-unique index: no row can be named.
          "CREATE TABLE sched (id INT NULL, MerchID CHAR(8) NOT NULL, Amount DECIMAL(10,2),"
          " UNIQUE KEY (id), KEY (MerchID)) ENGINE=InnoDB",
          "CREATE TABLE pairs (a INT NOT NULL, b INT NOT NULL, v VARCHAR(10),"
          " PRIMARY KEY (a,b)) ENGINE=InnoDB",
          "CREATE TABLE ukey (code CHAR(6) NOT NULL, v VARCHAR(10), UNIQUE KEY (code))"
          " ENGINE=InnoDB",
          "CREATE TABLE apikeys (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
          " ApiKey VARCHAR(40) NOT NULL, UNIQUE KEY (ApiKey)) ENGINE=InnoDB",
          "INSERT INTO people (Name,Code,Amount,Qty,Active,Level,Born,Seen,Notes,Password,Bit1)"
          " VALUES ('Ann','A1',12.50,NULL,1,5,'2024-05-01','2024-05-01 13:45:00','n','pw1',b'1'),"
          " (NULL,'B2',0,7,0,0,NULL,NULL,NULL,NULL,b'0'),"
          " ('Cid','C3',-3.25,3,0,2,'1975-06-01',NULL,'',NULL,NULL)",
          "INSERT INTO sched VALUES (NULL,'M1',1),(NULL,'M1',2),(5,'M2',3)",
          "INSERT INTO pairs VALUES (1,1,'x'),(1,2,'y')",
          "INSERT INTO ukey VALUES ('K1','a'),('K2','b')"}) {
      // The people rows cover nulls, a negative amount and both bit values; sched holds two rows
      // with a null id and the same MerchID, which no key can tell apart.
      db->Exec(ddl);
    }
  }
  void TearDown() override {
    CSERVER = savedServer;
    DbFixture::TearDown();
  }

  static std::string ReadFile(const std::string& path) {
    // A missing file gives an empty string, since copying from an unopened stream yields nothing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string QueryLog() const { return ReadFile(PROGRAMPATH("QueryLog.txt")); }
  std::string ErrorLog() const { return ReadFile(PROGRAMPATH("QueryErrorLog.txt")); }

  std::string savedServer;
};

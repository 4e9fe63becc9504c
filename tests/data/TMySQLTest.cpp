// The connection, query, table and row objects against the private server.
#include <gtest/gtest.h>

#include <set>

#include "common/Globals.h"
#include "common/MiscProc.h"
#include "data/DataAccess.h"
#include "data/DbTransaction.h"
#include "data/SQLFunc.h"
#include "data/SqlTables.h"
#include "data/TMySQL.h"

namespace {

using TMySQLTest = SqlTablesFixture;

// Runs a statement on the shared connection and hands back the table object. EXPECT is used
// instead of ASSERT because gtest's ASSERT macros need a function that returns void. If the
// statement fails or is not read as a single table, the failure is still recorded and the dynamic
// cast returns null.
std::shared_ptr<TMySQLTable> Table(const std::string& stmt) {
  auto q = OSERVER->Query(stmt);
  EXPECT_FALSE(q->NetErr()) << stmt;
  EXPECT_NE(q->AsTable(), nullptr) << stmt;
  return std::dynamic_pointer_cast<TMySQLTable>(q);
}

// ---- Result classification ----------------------------------------------------

TEST_F(TMySQLTest, ChoosesTableObjectOnlyForSelectOfOneTable) {
  // Each statement is paired with the name cTable must report. An empty name means AsTable must
  // return null. The cases show that keywords are matched in any case, a mixed-case table name is
  // reported in lower case, surrounding blanks and CRLF separators are accepted, and a
  // schema-qualified name is kept whole.
  struct Case {
    const char* statement;
    const char* table;  // "" for a plain query object
  } cases[] = {
      {"SELECT * FROM people WHERE id=1", "people"},
      {"  select * from People where id=1  ", "people"},
      {"SELECT * FROM people LIMIT 1", "people"},
      {"SELECT p.* FROM people p JOIN pairs x ON x.a=p.id", ""},
      {"SELECT * FROM people , pairs WHERE 1=0", ""},
      {"SELECT * FROM people,pairs WHERE 1=0", "people,pairs"},  // cannot write rows
      {"SHOW TABLES", ""},
      {"DESCRIBE people", ""},
      {"SELECT *  FROM people", ""},  // two blanks end the word scan
      {"SELECT *\r\nFROM people\r\nWHERE id=1", "people"},
      {"SELECT id FROM corvanta_test.people", "corvanta_test.people"},
  };
  for (const auto& c : cases) {
    auto q = OSERVER->Query(c.statement);
    auto* t = q->AsTable();
    // Testing the first character of the expected name picks the branch: the empty string sends
    // the case to the null check.
    if (*c.table) {
      ASSERT_NE(t, nullptr) << c.statement;
      EXPECT_EQ(t->cTable(), c.table) << c.statement;
    } else {
      EXPECT_EQ(t, nullptr) << c.statement;
    }
  }
}

// An UPDATE brings back no result set, so the object has no rows, LastRec is 0 and GetRow has no
// row to return. The separate db helper confirms the statement still reached the server.
TEST_F(TMySQLTest, StatementWithoutResultLeavesEmptyObject) {
  auto q = OSERVER->Query("UPDATE people SET Qty=1 WHERE id=2");
  EXPECT_FALSE(q->NetErr());
  EXPECT_FALSE(q->HasResult());
  EXPECT_EQ(q->LastRec(), 0);
  EXPECT_EQ(q->GetRow(), nullptr);
  EXPECT_EQ(db->Scalar("SELECT Qty FROM people WHERE id=2"), "1");
}

// ---- Column kinds and reading rows ---------------------------------------------

TEST_F(TMySQLTest, ConvertsColumnsByType) {
  // The fixture table has three rows and thirteen columns. After the query the cursor stands on
  // row 1, so the FieldGet calls below read that row. Column names are matched without regard to
  // case (amount, Amount, NAME).
  auto q = OSERVER->Query("SELECT * FROM people ORDER BY id");
  ASSERT_EQ(q->LastRec(), 3);
  ASSERT_EQ(q->FCount(), 13);
  EXPECT_EQ(q->RecNo(), 1);
  EXPECT_FALSE(q->Eof());

  // Row 1: every kind with a value.
  EXPECT_EQ(q->FieldGet("amount"), Value(Decimal::Parse("12.50").value()));
  EXPECT_EQ(q->FieldGet("Amount").Number().Scale(), 2);  // as many decimals as the text
  EXPECT_EQ(q->FieldGet("Active"), Value(true));
  // The TINYINT column is read as a logical, so a stored nonzero number comes back as true rather
  // than as the number.
  EXPECT_EQ(q->FieldGet("Level"), Value(true));  // TINYINT 5 is a logical
  EXPECT_EQ(q->FieldGet("Born"), Value(Date::FromYMD(2024, 5, 1)));
  // A DATE column becomes a Date value, but a DATETIME column comes back as its text.
  EXPECT_EQ(q->FieldGet("Seen"), Value("2024-05-01 13:45:00"));
  EXPECT_EQ(q->FieldGet("Bit1"), Value(true));
  EXPECT_EQ(q->FieldGet("Qty"), Value(0));  // NULL INT

  // FieldType takes positions from 1 to FCount. The letters follow SELECT * column order, as
  // listed by the INSERT in the append test. For example, Born (DATE) gives D, Seen (DATETIME)
  // gives C and Notes (TEXT) gives M.
  std::string types;
  for (int i = 1; i <= q->FCount(); ++i) types += q->FieldType(i);
  EXPECT_EQ(types, "NCCNNLLDCMCCL");

  // Row 2: NULLs.
  auto row = q->GetRow(2);
  // GetRow(2) also moves the query's cursor to row 2, so the q->FieldGet calls that follow read
  // the second row, not the first.
  ASSERT_NE(row, nullptr);
  int name = q->FieldPos("NAME");
  // FieldPos is 1-based while aRow is a 0-based array, hence name - 1.
  EXPECT_TRUE(row->aRow()[name - 1].IsNil());   // NULL VARCHAR in aRow
  EXPECT_EQ(row->FieldGet("Name"), Value(""));  // ... but "" through FieldGet
  EXPECT_EQ(q->FieldGet(name), Value(""));
  EXPECT_TRUE(q->FieldGet("Notes").IsNil());      // NULL TEXT stays no value
  EXPECT_EQ(q->FieldGet("Born"), Value(Date()));  // NULL DATE
  EXPECT_EQ(q->FieldGet("Bit1"), Value(false));   // b'0' is a zero byte
  EXPECT_EQ(q->FieldGet("Qty"), Value(7));

  // Outside the columns.
  EXPECT_EQ(q->FieldName(0), "");
  // Position 14 is one past the thirteen columns. It gives an empty name and the type letter U.
  // Position 0 below the range also gives an empty name.
  EXPECT_EQ(q->FieldName(14), "");
  EXPECT_EQ(q->FieldType(14), "U");
  EXPECT_TRUE(q->FieldGet(99).IsNil());
  EXPECT_TRUE(q->FieldGet("nosuch").IsNil());
  EXPECT_EQ(q->FieldPos("nosuch"), 0);
}

// Any position outside 1..3, whether 4, 0 or -1, leaves the cursor at LastRec+1 with Eof set. It
// returns a row of blank values chosen by column kind: 0, "", false, an empty Date, and "" for the
// TEXT column, even though a NULL TEXT read from a real row stays nil.
TEST_F(TMySQLTest, ReadingPastTheEndGivesBlankValues) {
  auto q = OSERVER->Query("SELECT id, Name, Active, Born, Notes FROM people ORDER BY id");
  auto last = q->GetRow(3);
  EXPECT_EQ(last->FieldGet("Name"), Value("Cid"));
  for (long n : {4L, 0L, -1L}) {
    auto row = q->GetRow(n);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(q->Eof()) << n;
    EXPECT_EQ(q->RecNo(), 4) << n;
    EXPECT_EQ(row->aRow(), (Array{Value(0), Value(""), Value(false), Value(Date()), Value("")}));
  }
  // Asking for a row inside the range again clears Eof and reads real data.
  auto again = q->GetRow(1);
  EXPECT_FALSE(q->Eof());
  EXPECT_EQ(again->FieldGet("id"), Value(1));
}

// Each GetRow call builds a separate row. A FieldPut on one row is not seen by a row fetched
// later, and the later row still carries the table name needed for writing.
TEST_F(TMySQLTest, RowsShareNothingWithLaterRows) {
  auto t = Table("SELECT * FROM people ORDER BY id");
  auto first = t->GetRow(1);
  first->FieldPut("Name", Value("Changed"));
  auto second = t->GetRow(1);
  EXPECT_EQ(second->FieldGet("Name"), Value("Ann"));
  EXPECT_EQ(second->cTable(), "people");
}

// Refresh runs the statement again. The cursor stood on row 2, but only one row is left, so RecNo
// is cut back to 1.
TEST_F(TMySQLTest, RefreshSeesNewRowsAndKeepsPosition) {
  auto q = OSERVER->Query("SELECT id FROM people ORDER BY id");
  q->GetRow(2);
  db->Exec("DELETE FROM people WHERE id>=2");
  ASSERT_TRUE(q->Refresh());
  EXPECT_EQ(q->LastRec(), 1);
  EXPECT_EQ(q->RecNo(), 1);  // cut to the new row count
  EXPECT_EQ(q->FieldGet("id"), Value(1));
}

// ---- FieldPut -----------------------------------------------------------------------

TEST_F(TMySQLTest, FieldPutStoresOnlyValuesOfTheColumnsKind) {
  // Each case gives a column a value of one kind and says whether FieldPut must keep it. Text goes
  // only into text columns, a Decimal only into DECIMAL, and a Date only into DATE. Neither a
  // number nor text is turned into the other kind.
  auto t = Table("SELECT * FROM people WHERE id=1");
  auto row = t->GetRow();
  struct Case {
    const char* column;
    Value value;
    bool stored;
  } cases[] = {
      {"Amount", Value("12.50"), false},  // text into DECIMAL
      {"Name", Value(5), false},          // number into VARCHAR
      {"Active", Value(1), false},        // number into a logical
      {"Born", Value("20240501"), false},
      {"Amount", Value(Decimal::Parse("7.25").value()), true},
      {"Born", Value(Date::FromYMD(2023, 1, 2)), true},
      {"Notes", Value("memo"), true},  // TEXT and VARCHAR both take text
  };
  for (const auto& c : cases) {
    // A fresh row per case keeps a stored value from one case out of the next case's before-value.
    auto fresh = t->GetRow(1);
    Value before = fresh->FieldGet(c.column);
    Value back = fresh->FieldPut(c.column, c.value);
    if (c.stored) {
      EXPECT_EQ(back, c.value) << c.column;
      EXPECT_EQ(fresh->FieldGet(c.column), c.value) << c.column;
      EXPECT_EQ(fresh->PutError(), "") << c.column;
    } else {
      // On a refused value, FieldPut returns nil, keeps the old value, marks nothing dirty and
      // records a PutError naming the column.
      EXPECT_TRUE(back.IsNil()) << c.column;
      EXPECT_EQ(fresh->FieldGet(c.column), before) << c.column;
      EXPECT_FALSE(fresh->AnyDirty()) << c.column;
      EXPECT_NE(fresh->PutError().find(c.column), std::string::npos) << fresh->PutError();
    }
  }
  // A column holding NULL takes a value of any kind.
  auto row2 = Table("SELECT * FROM people WHERE id=2")->GetRow();
  // Index 1 of the 0-based aRow is Name, which is NULL in row 2. A NULL column has no kind to
  // compare against, so FieldPut accepts any value there.
  ASSERT_TRUE(row2->aRow()[1].IsNil());
  EXPECT_EQ(row2->FieldPut("Name", Value("Bea")), Value("Bea"));
  // No value changes nothing and is no error.
  EXPECT_TRUE(row->FieldPut("Name", Value()).IsNil());
  EXPECT_EQ(row->FieldGet("Name"), Value("Ann"));
  EXPECT_EQ(row->PutError(), "");
  // A position outside the columns stores nothing.
  EXPECT_TRUE(row->FieldPut(99, Value("x")).IsNil());
}

// A refused FieldPut leaves an error pending on the row. Update then sends nothing at all, not
// even the accepted Name change. It sets NetErr and logs the column name.
TEST_F(TMySQLTest, WrongKindFailsTheSaveUntilTheColumnGetsAGoodValue) {
  auto t = Table("SELECT * FROM people WHERE id=1");
  auto row = t->GetRow();
  row->FieldPut("Name", Value("Anna"));
  row->FieldPut("Amount", Value("12.50"));
  EXPECT_FALSE(t->Update(row));
  EXPECT_TRUE(t->NetErr());
  // Reading Error() returns the message and clears NetErr, as the next check shows.
  std::string err = t->Error();
  EXPECT_NE(err.find("Amount"), std::string::npos) << err;
  EXPECT_FALSE(t->NetErr());
  EXPECT_EQ(db->Scalar("SELECT Name FROM people WHERE id=1"), "Ann");  // nothing sent
  EXPECT_NE(ErrorLog().find("Amount"), std::string::npos);

  // The same for a new row.
  auto blank = t->GetBlankRow();
  // Qty is numeric, so the text "3" is refused. Append of the blank row then fails and the
  // fixture's three rows stay three.
  blank->FieldPut("Qty", Value("3"));
  EXPECT_FALSE(t->Append(blank));
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM people"), 3);

  // Putting a value of the right kind mends it.
  row->FieldPut("Amount", Value(Decimal::Parse("13.75").value()));
  EXPECT_TRUE(t->Update(row)) << t->Error();
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Name,'/',Amount) FROM people WHERE id=1"), "Anna/13.75");
}

TEST_F(TMySQLTest, FieldPutTrimsAndCutsTextToTheColumnLengthInCharacters) {
  auto t = Table("SELECT * FROM people WHERE id=1");
  auto row = t->GetRow();
  // FieldLen reports the declared length in characters, 20 and 4, even though the server may give
  // a byte length for a utf8mb4 column.
  EXPECT_EQ(row->FieldLen(row->FieldPos("Name")), 20u);  // characters, not utf8mb4 bytes
  EXPECT_EQ(row->FieldLen(row->FieldPos("Code")), 4u);

  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  std::string accents;
  // This builds 25 two-byte characters, 50 bytes in all. Cutting at 20 characters keeps 40 bytes,
  // so no character is split in half.
  for (int i = 0; i < 25; ++i) accents += "\xC3\xA9";  // é, two bytes each
  struct Case {
    const char* column;
    std::string put, stored;
  } cases[] = {
      {"Name", "Bob   ", "Bob"},
      {"Name", thirty, thirty.substr(0, 20)},
      {"Name", accents, accents.substr(0, 40)},  // 20 characters of 2 bytes
      {"Code", "XYZW12", "XYZW"},
      {"Notes", std::string(300, 'n') + "  ", std::string(300, 'n')},  // TEXT is not cut
  };
  for (const auto& c : cases) {
    // Each case writes a fresh row of id 1 and reads the stored value back through a separate
    // connection. This proves the cut value, not the original, is what reached the server.
    auto r = t->GetRow(1);
    EXPECT_EQ(r->FieldPut(c.column, Value(c.put)), Value(c.stored)) << c.column;
    ASSERT_TRUE(t->Update(r)) << t->Error();
    EXPECT_EQ(db->Scalar(std::string("SELECT ") + c.column + " FROM people WHERE id=1"), c.stored)
        << c.column;
  }
}

TEST_F(TMySQLTest, BinaryColumnKeepsEveryByte) {
  auto t = Table("SELECT * FROM people WHERE id=1");
  auto row = t->GetRow();
  // The explicit length of 11 keeps the embedded zero byte, which a plain C-string constructor
  // would stop at.
  const std::string bytes("\x00\xFF\x27\x5C\x80\x1A ab \x20",
                          11);  // NUL, 0xFF, ' \ , trailing blank
  // FieldPut returns the bytes unchanged, so this column is neither trimmed nor cut. HEX on the
  // server then confirms that all eleven bytes arrived and came back intact.
  EXPECT_EQ(row->FieldPut("Cipher", Value(bytes)), Value(bytes));
  ASSERT_TRUE(t->Update(row)) << t->Error();
  auto back = OSERVER->Query("SELECT Cipher FROM people WHERE id=1");
  EXPECT_EQ(back->FieldGet(1), Value(bytes));
  EXPECT_EQ(db->Scalar("SELECT HEX(Cipher) FROM people WHERE id=1"),
            "00FF275C801A20616220"
            "20");
}

// ---- Update ---------------------------------------------------------------------------

TEST_F(TMySQLTest, UpdateSendsChangedColumnsFoundByTheKey) {
  auto t = Table("SELECT * FROM people WHERE id=1");
  auto row = t->GetRow();
  // The quote and backslash in this value test escaping. In ActionQuery each one is preceded by a
  // backslash.
  row->FieldPut("Name", Value("O'Neil\\"));
  row->FieldPut("Amount", Value(Decimal::Parse("99.5").value()));
  row->FieldPut("Active", Value(false));
  row->FieldPut("Born", Value(Date::FromYMD(2020, 2, 29)));
  // Putting the value the column already holds does not mark it dirty, so Code is left out of the
  // SET list.
  row->FieldPut("Code", Value("A1"));  // unchanged: not sent
  ASSERT_TRUE(t->Update(row)) << t->Error();
  // Only dirty columns are listed, in column order. The Decimal goes unquoted with its own
  // decimals, the logical as 0, and the date quoted as YYYY-MM-DD. The WHERE comes from the
  // primary key. The server stores 99.5 as 99.50 in the two-decimal column.
  EXPECT_EQ(t->ActionQuery(),
            "UPDATE people SET Name='O\\'Neil\\\\',Amount=99.5,Active=0,Born='2020-02-29'"
            " WHERE id=1");
  EXPECT_FALSE(row->AnyDirty());
  EXPECT_EQ(db->Scalar("SELECT CONCAT_WS('|',Name,Amount,Active,Born) FROM people WHERE id=1"),
            "O'Neil\\|99.50|0|2020-02-29");

  // Nothing changed: nothing sent.
  const std::string before = t->ActionQuery();
  // After a successful Update no column is dirty, so a second Update sends nothing and ActionQuery
  // keeps the earlier statement.
  EXPECT_TRUE(t->Update(row));
  EXPECT_EQ(t->ActionQuery(), before);
}

TEST_F(TMySQLTest, UpdateOfTheKeyUsesTheOldKeyValue) {
  auto t = Table("SELECT * FROM ukey WHERE code='K1'");
  auto row = t->GetRow();
  row->FieldPut("code", Value("K9"));
  ASSERT_TRUE(t->Update(row)) << t->Error();
  // SET carries the new key while WHERE uses the value as it was read. The count of 2 shows K9 now
  // exists and the other key row is untouched.
  EXPECT_EQ(t->ActionQuery(), "UPDATE ukey SET code='K9' WHERE code='K1'");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM ukey WHERE code IN ('K9','K2')"), 2);
}

// SERIAL is NOT NULL and UNIQUE: in a table that declares no primary key the
// server reports it as the key, so its rows are still written one by one.
TEST_F(TMySQLTest, ASerialColumnWithoutADeclaredKeyNamesItsRow) {
  // Two equal values in v mean only the id can single out a row. The UPDATE must name id=2, and
  // the GROUP_CONCAT shows only that row changed.
  db->Exec("CREATE TABLE serialonly (id SERIAL, v VARCHAR(10), KEY (v)) ENGINE=InnoDB");
  db->Exec("INSERT INTO serialonly (v) VALUES ('a'),('a')");
  auto t = Table("SELECT * FROM serialonly WHERE id=2");
  auto row = t->GetRow();
  row->FieldPut("v", Value("b"));
  ASSERT_TRUE(t->Update(row)) << t->Error();
  EXPECT_EQ(t->ActionQuery(), "UPDATE serialonly SET v='b' WHERE id=2");
  EXPECT_EQ(db->Scalar("SELECT GROUP_CONCAT(v ORDER BY id) FROM serialonly"), "a,b");
}

// Each case is an Update that must be refused before anything is written. FieldPut itself accepts
// the value. Update then fails with NetErr and an error text, and the check query shows the
// table's data unchanged.
TEST_F(TMySQLTest, UpdateIsRefusedWithoutAKeyThatNamesOneRow) {
  struct Case {
    const char* statement;
    const char* column;
    Value value;
    const char* check;  // must stay unchanged
    const char* expected;
  } cases[] = {
      // Nullable unique id and a non-unique index on MerchID: no usable key.
      {"SELECT * FROM sched WHERE MerchID='M1'", "Amount", Value(9),
       "SELECT GROUP_CONCAT(Amount ORDER BY Amount) FROM sched", "1.00,2.00,3.00"},
      // Part of a two-column primary key.
      {"SELECT a, v FROM pairs WHERE a=1 AND b=1", "v", Value("z"),
       "SELECT GROUP_CONCAT(v ORDER BY b) FROM pairs", "x,y"},
      // Two tables written against each other: would be a multi-table UPDATE.
      {"SELECT * FROM people,pairs WHERE id=1 AND b=1", "v", Value("z"),
       "SELECT GROUP_CONCAT(v ORDER BY b) FROM pairs", "x,y"},
  };
  for (const auto& c : cases) {
    auto t = Table(c.statement);
    auto row = t->GetRow();
    ASSERT_EQ(row->FieldPut(c.column, c.value), c.value);
    EXPECT_FALSE(t->Update(row)) << c.statement;
    EXPECT_TRUE(t->NetErr());
    EXPECT_NE(t->Error(), "");
    EXPECT_EQ(db->Scalar(c.check), c.expected) << c.statement;
  }
  // With the whole primary key the row can be written.
  auto t = Table("SELECT * FROM pairs WHERE a=1 AND b=2");
  auto row = t->GetRow();
  row->FieldPut("v", Value("w"));
  ASSERT_TRUE(t->Update(row)) << t->Error();
  EXPECT_EQ(t->ActionQuery(), "UPDATE pairs SET v='w' WHERE a=1 AND b=2");
}

TEST_F(TMySQLTest, UpdateChecksThatExactlyOneRowWasFound) {
  auto t = Table("SELECT * FROM people WHERE id=1");

  // Another workstation already wrote the same value: the row is found, so it counts.
  auto same = t->GetRow();
  db->Exec("UPDATE people SET Name='Bob' WHERE id=1");
  same->FieldPut("Name", Value("Bob"));
  // The row is still found by its key even though its value already matches, so Update counts it
  // as written and succeeds.
  EXPECT_TRUE(t->Update(same)) << t->Error();

  // Another workstation deleted the row.
  auto gone = t->GetRow();
  // With the row gone, no row matches the key, so Update fails. The row stays dirty, and the error
  // log holds the statement followed by " - " and the server's text.
  db->Exec("DELETE FROM people WHERE id=1");
  gone->FieldPut("Name", Value("Zed"));
  EXPECT_FALSE(t->Update(gone));
  EXPECT_TRUE(t->NetErr());
  EXPECT_TRUE(gone->AnyDirty());  // the change is still there to retry or show
  EXPECT_NE(ErrorLog().find("UPDATE people SET Name='Zed' WHERE id=1 - "), std::string::npos)
      << ErrorLog();
}

TEST_F(TMySQLTest, RowOfAnotherTableOrQueryIsNotWritten) {
  auto people = Table("SELECT * FROM people WHERE id=1");
  auto pairs = Table("SELECT * FROM pairs WHERE a=1 AND b=1");
  auto row = pairs->GetRow();
  row->FieldPut("v", Value("q"));
  // The row belongs to pairs, not people, so the people table refuses both Update and Append.
  EXPECT_FALSE(people->Update(row));
  EXPECT_TRUE(people->NetErr());
  EXPECT_FALSE(people->Append(row));

  // A joined query is not a table object. Its rows name no single table, so the people table will
  // not write them either. The final checks show neither table changed.
  auto join = OSERVER->Query("SELECT p.* FROM people p JOIN pairs x ON x.a=p.id");
  ASSERT_EQ(join->AsTable(), nullptr);
  auto joined = join->GetRow(1);
  joined->FieldPut("Name", Value("Lost"));
  EXPECT_FALSE(people->Update(joined));
  EXPECT_EQ(db->Scalar("SELECT v FROM pairs WHERE a=1 AND b=1"), "x");
  EXPECT_EQ(db->Scalar("SELECT Name FROM people WHERE id=1"), "Ann");
}

TEST_F(TMySQLTest, KeyConditionUsesIsNullForANullKeyValue) {
  // Here the field list is built by hand, with no server involved. code is copied from id, so both
  // carry the primary key and NOT NULL flags, and the WHERE must join both columns with AND.
  TMySQLField id;
  id.name = "id";
  id.type = MySQLType::Long;
  id.flags = MySQLFlag::PriKey | MySQLFlag::NotNull;
  TMySQLField code = id;
  code.name = "code";
  code.type = MySQLType::VarString;
  auto fields = std::make_shared<TMySQLFieldList>(TMySQLFieldList{id, code});
  TMySQLRow row(Array{Value(), Value("a'b")}, fields, "t");
  // A nil key value becomes IS NULL rather than =NULL. The quote in the text value is escaped with
  // a backslash.
  EXPECT_EQ(row.MakePrimaryKeyWhere(), " WHERE id IS NULL AND code='a\\'b'");

  TMySQLField plain = code;
  // A column flagged only as part of a non-unique index gives no key. MakePrimaryKeyWhere returns
  // an empty string, which is the case Update refuses.
  plain.flags = MySQLFlag::MultipleKey;
  TMySQLRow noKey(Array{Value("x")}, std::make_shared<TMySQLFieldList>(TMySQLFieldList{plain}),
                  "t");
  EXPECT_EQ(noKey.MakePrimaryKeyWhere(), "");
}

// ---- Append -----------------------------------------------------------------------------

TEST_F(TMySQLTest, AppendOfABlankRowWritesEveryColumnAndTheServerAssignsTheId) {
  auto t = Table("SELECT * FROM people LIMIT 1");
  // A blank row already knows its table but has nothing dirty. Append still writes every column,
  // filling each unchanged column with its blank value.
  auto row = t->GetBlankRow();
  EXPECT_EQ(row->cTable(), "people");
  EXPECT_FALSE(row->AnyDirty());
  row->FieldPut("Name", Value("Dora"));
  ASSERT_TRUE(t->Append(row)) << t->Error();
  // Columns appear in table order. id is sent as 0 so the server assigns the next auto-increment
  // value, since the session sql_mode shown later does not include NO_AUTO_VALUE_ON_ZERO. Dates go
  // as zero dates and logicals as 0.
  EXPECT_EQ(t->ActionQuery(),
            "INSERT INTO people (id,Name,Code,Amount,Qty,Active,Level,Born,Seen,Notes,Password,"
            "Cipher,Bit1) VALUES (0,'Dora','',0,0,0,0,'0000-00-00','0000-00-00 00:00:00','','','',"
            "0)");
  // The fixture holds ids 1 to 3, so the first append gets 4 and the next one gets 5.
  Decimal id = SQLLASTAUTOINC();
  EXPECT_EQ(id, Decimal(4));
  EXPECT_EQ(db->Scalar("SELECT Name FROM people WHERE id=4"), "Dora");
  EXPECT_FALSE(row->AnyDirty());

  auto second = t->GetBlankRow();
  second->FieldPut("Name", Value("Eve"));
  ASSERT_TRUE(t->Append(second));
  EXPECT_EQ(SQLLASTAUTOINC(), Decimal(5));
}

TEST_F(TMySQLTest, RefusedAppendKeepsItsStatementAndError) {
  // A row with this key is inserted first, so the append below repeats it. The server refuses it
  // with a "Duplicate entry" message.
  db->Exec("INSERT INTO apikeys (ApiKey) VALUES ('dup')");
  auto t = Table("SELECT * FROM apikeys LIMIT 1");
  auto row = t->GetBlankRow();
  row->FieldPut("ApiKey", Value("dup"));
  EXPECT_FALSE(t->Append(row));
  EXPECT_TRUE(t->NetErr());
  // ActionQuery keeps the refused statement, and Error() returns the server's text and clears
  // NetErr.
  EXPECT_EQ(t->ActionQuery(), "INSERT INTO apikeys (id,ApiKey) VALUES (0,'dup')");
  EXPECT_NE(t->Error().find("Duplicate entry"), std::string::npos);
  EXPECT_FALSE(t->NetErr());
}

TEST_F(TMySQLTest, AppendOnARefusedSelectWritesNoRowOfDefaults) {
  // The unknown column makes the SELECT fail, yet the object is still a table because it names one
  // table. It just knows no columns.
  auto q = OSERVER->Query("SELECT nosuch FROM people LIMIT 1");
  ASSERT_TRUE(q->NetErr());
  auto* t = q->AsTable();
  ASSERT_NE(t, nullptr);
  auto row = t->GetBlankRow();
  // With no columns there is nowhere to store Name, so FieldPut returns nil. Append of the row,
  // passed by reference here, then fails instead of inserting a row of defaults.
  EXPECT_TRUE(row->FieldPut("Name", Value("Dora")).IsNil());  // no columns to take it
  EXPECT_FALSE(t->Append(*row));
  EXPECT_TRUE(t->NetErr());
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM people"), "3");
}

// ---- Scan ----------------------------------------------------------------------------------

TEST_F(TMySQLTest, ScanHandsOverEveryRowAsSentStoredOrStreamed) {
  // Scan is run both with the result stored whole and with it streamed. The header callback
  // receives the field list, and the row callback gets one view per row, indexed from 0, with
  // IsNull telling a NULL apart from empty text.
  for (bool stream : {false, true}) {
    std::vector<std::string> seen;
    std::vector<std::string> columns;
    ASSERT_TRUE(OSERVER->Scan(
        "SELECT Name, Qty FROM people ORDER BY id",
        [&](const TMySQLFieldList& f) {
          for (const auto& c : f) columns.push_back(c.name);
        },
        [&](const TMySQLRowView& r) {
          seen.push_back(std::string(r.Text(0)) + "|" + (r.IsNull(1) ? "NULL" : std::string(r.Text(1))));
        },
        stream));
    EXPECT_EQ(columns, (std::vector<std::string>{"Name", "Qty"}));
    ASSERT_EQ(seen.size(), 3u) << stream;
    // The connection is free again at once.
    EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM people").Number(), Decimal(3));
  }
  // The error log is removed first, so the find below can only match this run's entry.
  std::filesystem::remove(PROGRAMPATH("QueryErrorLog.txt"));
  long rows = 0;
  // A null header callback is accepted. On failure the row callback is never called, the
  // connection's NetErr is set, and the statement is logged with " - " before the server text.
  EXPECT_FALSE(OSERVER->Scan("SELECT NoSuch FROM people", nullptr,
                             [&](const TMySQLRowView&) { ++rows; }, true));
  EXPECT_EQ(rows, 0);
  EXPECT_TRUE(OSERVER->NetErr());
  EXPECT_NE(OSERVER->Error().find("NoSuch"), std::string::npos);
  EXPECT_NE(ErrorLog().find("SELECT NoSuch FROM people - "), std::string::npos);
}

// ---- Connection -------------------------------------------------------------------------

TEST_F(TMySQLTest, SessionIsUtf8mb4AndStrict) {
  // Every session runs with strict mode and utf8mb4 for both connection and results. This is why
  // too-long or out-of-range values below are refused rather than cut.
  auto q = OSERVER->Query(
      "SELECT @@SESSION.sql_mode, @@character_set_connection, @@character_set_results");
  EXPECT_EQ(q->aRow(), (Array{Value("STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION"), Value("utf8mb4"),
                              Value("utf8mb4")}));
}

// The server never cuts or clamps a value: too long or out of range is
// refused, and the row keeps what it had. Zero dates (the stored "never")
// are still taken.
TEST_F(TMySQLTest, ValuesTooLargeForTheirColumnAreRefusedNotClamped) {
  const struct {
    const char* sql;
    bool ok;
  } cases[] = {
      {"INSERT INTO people (Name, Amount) VALUES ('Big', 99999999999999999999.99)", false},
      {"INSERT INTO people (Name, Amount) VALUES ('Ok', 9999999999.99)", true},
      {"INSERT INTO people (Name, Code) VALUES ('Long', 'ABCDE')", false},
      {"INSERT INTO people (Name) VALUES ('123456789012345678901')", false},
      {"INSERT INTO people (Name, Born, Seen) VALUES ('Never', '0000-00-00', '0000-00-00 00:00:00')",
       true},
  };
  // Execute returns whether the server accepted the statement. Only the in-range amount and the
  // zero-date row may be stored.
  for (const auto& c : cases) EXPECT_EQ(OSERVER->Execute(c.sql), c.ok) << c.sql;
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM people WHERE Name IN ('Big','Long')"), 0);
  EXPECT_EQ(db->Scalar("SELECT Amount FROM people WHERE Name='Ok'"), "9999999999.99");
  // A row written back through the row object is cut by the row (a design
  // rule), not by the server.
  auto t = Table("SELECT * FROM people LIMIT 1");
  // A blank row given 30 characters is cut to 20 by FieldPut before sending. The append therefore
  // succeeds where a direct INSERT of 21 characters was refused.
  auto row = t->GetBlankRow();
  row->FieldPut("Name", Value(std::string(30, 'x')));
  ASSERT_TRUE(t->Append(row)) << t->Error();
  EXPECT_EQ(db->Scalar("SELECT Name FROM people WHERE Name LIKE 'xxx%'"), std::string(20, 'x'));
}

TEST_F(TMySQLTest, ReconnectKeepsALiveConnectionAndRenewsAKilledOne) {
  // Workstation2 opens a second connection already set to the test database, so killing its thread
  // leaves the fixture's own connection alive.
  auto s = Workstation2();
  ASSERT_EQ(s->cDBName(), db->Company());
  unsigned long thread = s->ThreadId();
  // Reconnect on a live connection keeps the same server thread and database.
  EXPECT_TRUE(s->Reconnect());
  EXPECT_EQ(s->ThreadId(), thread);
  EXPECT_EQ(s->cDBName(), db->Company());

  db->KillConnection(thread);
  // No automatic reconnect: the statement fails.
  EXPECT_FALSE(s->Execute("DO 1"));
  EXPECT_TRUE(s->NetErr());
  // After the kill, Reconnect opens a new thread. It does not select the database again, so
  // cDBName is empty and DATABASE() is NULL, but the session settings are applied again.
  EXPECT_TRUE(s->Reconnect());
  EXPECT_FALSE(s->NetErr());
  EXPECT_NE(s->ThreadId(), thread);
  EXPECT_EQ(s->cDBName(), "");
  auto q = s->Query("SELECT DATABASE(), @@SESSION.sql_mode, @@character_set_connection");
  EXPECT_EQ(q->aRow(), (Array{Value(), Value("STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION"),
                              Value("utf8mb4")}));
}

TEST_F(TMySQLTest, FailuresSetFlagsAndErrorClearsThem) {
  auto s = Workstation2();
  // A failed SelectDB leaves no database selected. Error() returns the text and clears the flag.
  EXPECT_FALSE(s->SelectDB("no_such_db"));
  EXPECT_TRUE(s->NetErr());
  EXPECT_EQ(s->cDBName(), "");
  EXPECT_NE(s->Error().find("no_such_db"), std::string::npos);
  EXPECT_FALSE(s->NetErr());

  // A failed query sets both its own flag and the connection's flag. The query's Error() clears
  // only the query's flag.
  auto q = s->Query("SELECT nosuch FROM people");
  EXPECT_TRUE(q->NetErr());
  EXPECT_TRUE(s->NetErr());
  EXPECT_EQ(q->LastRec(), 0);
  EXPECT_NE(q->Error().find("nosuch"), std::string::npos);
  EXPECT_FALSE(q->NetErr());
  // A later good statement leaves the connection's flag as it was.
  s->Query("SELECT 1");
  EXPECT_TRUE(s->NetErr());
  EXPECT_TRUE(s->Execute("DO 1"));
  EXPECT_FALSE(s->NetErr());

  // An unconnected server refuses everything: Execute gives the fixed message, Query returns an
  // object already flagged, and Reconnect fails.
  auto none = TMySQLServer::Unconnected();
  EXPECT_FALSE(none->Execute("DO 1"));
  EXPECT_EQ(none->Error(), "No connection to server");
  EXPECT_TRUE(none->Query("SELECT 1")->NetErr());
  EXPECT_FALSE(none->Reconnect());
}

TEST_F(TMySQLTest, ListsDatabasesAndTables) {
  auto dbs = OSERVER->ListDBs();
  // Only membership is checked, so other databases or tables on the server do not matter.
  for (const char* want : {"corvanta_test", "rizuziz", "gateway"})
    EXPECT_NE(std::find(dbs.begin(), dbs.end(), want), dbs.end()) << want;
  auto tables = OSERVER->ListTables();
  for (const char* want : {"people", "sched", "pairs"})
    EXPECT_NE(std::find(tables.begin(), tables.end(), want), tables.end()) << want;
}

TEST_F(TMySQLTest, TlsRequiredRefusesAServerWithoutIt) {
  const auto& i = db->Info();
  // Requiring TLS against a server that does not offer it leaves the object unconnected with
  // NetErr set, instead of falling back to a plain connection.
  auto s = TMySQLServer::New(i.host, i.user, i.password, i.port, TMySQLTls{true, ""});
  EXPECT_TRUE(s->NetErr());
  EXPECT_FALSE(s->IsConnected());
}

// ---- Logs ---------------------------------------------------------------------------------

TEST_F(TMySQLTest, QueryLogOnlyInDebugModeWithCallerNamesAndLines) {
  // Outside DEBUG mode a successful statement writes no query log file at all.
  OSERVER->Query("SELECT 1");
  EXPECT_FALSE(Exists(PROGRAMPATH("QueryLog.txt")));

  OPMODE = "DEBUG";
  const std::source_location outer = std::source_location::current();
  // source_location::current() written as an argument reports the line where it appears. The next
  // line is therefore the line the log must name for the sender.
  const int line = __LINE__ + 1;
  OSERVER->Query("SELECT 2", std::source_location::current(), outer);
  const int line2 = __LINE__ + 1;
  OSERVER->Execute("DO 3");
  const std::string routine =
      "TMySQLTest_QueryLogOnlyInDebugModeWithCallerNamesAndLines_Test::TestBody";
  const std::string log = QueryLog();
  // rfind with position 0 tests that the log starts with this text. Each entry holds a time stamp,
  // the statement, then the sending routine with its line and the asking routine with its line,
  // separated by CRLF.
  EXPECT_EQ(log.rfind("2026-12-14 09:30:00 SELECT 2 " + routine + "(" + std::to_string(line) +
                          ") " + routine + "(" + std::to_string(outer.line()) + ")\r\n" +
                          "2026-12-14 09:30:00 DO 3 TMySQLServer::Execute(",
                      0),
            0u)
      << log;
  // Sent straight: the connection's operation sent it, this routine asked.
  EXPECT_TRUE(log.ends_with(") " + routine + "(" + std::to_string(line2) + ")\r\n")) << log;
  // The query log is created readable and writable by its owner only.
  EXPECT_EQ(Mode(PROGRAMPATH("QueryLog.txt")), 0600u);
}

// A read and a record operation name two routines: the data-layer routine
// that sent the statement and the routine that asked for it.
int ReadsFromAHelper() {
  SQLGETVALUE("SELECT 7");
  DataAccess row;
  row.New("people");
  // The returned value is the line of row.New. The SQLGETVALUE call sits two lines above it, which
  // is why the test looks for newLine - 2.
  return __LINE__ - 1;
}

TEST_F(TMySQLTest, QueryLogNamesTheRoutineThatAskedForTheRead) {
  OPMODE = "DEBUG";
  std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
  const int newLine = ReadsFromAHelper();
  const std::string log = QueryLog();
  const std::string helper = "ReadsFromAHelper";
  // Returns the log line that begins at the first match of the statement, or an empty string if
  // the statement is absent.
  auto lineOf = [&](const std::string& stmt) {
    size_t at = log.find(stmt);
    return at == std::string::npos ? std::string() : log.substr(at, log.find("\r\n", at) - at);
  };
  const std::string read = lineOf("SELECT 7 ");
  // The read names the sending data-layer routine first, followed by this helper with the line of
  // its call.
  EXPECT_EQ(read.rfind("SELECT 7 SQLGETVALUEV(", 0), 0u) << log;
  EXPECT_NE(read.find(") " + helper + "(" + std::to_string(newLine - 2) + ")"), std::string::npos)
      << read;
  const std::string describe = lineOf("SELECT * FROM ");
  EXPECT_NE(describe.find(" DataAccess::New("), std::string::npos) << log;
  EXPECT_NE(describe.find(") " + helper + "(" + std::to_string(newLine) + ")"), std::string::npos)
      << describe;
  // " (0)" is what an entry with an unknown caller line would end with. None may appear.
  EXPECT_EQ(log.find(" (0)"), std::string::npos) << log;
}

// Whatever entry point a module calls, each log line ends with the routine
// that asked and its line, never with an unknown " (0)".
int AsksThroughEveryEntryPoint(std::vector<int>& lines) {
  // Each push_back records the line of the statement just below it. Every log entry must name one
  // of these lines as the asking line inside this routine.
  lines.push_back(__LINE__ + 1);
  OSERVER->Execute("DO 11");
  lines.push_back(__LINE__ + 1);
  OSERVER->Query("SELECT 12");
  lines.push_back(__LINE__ + 1);
  SQLEXEC("DO 13");
  {
    lines.push_back(__LINE__ + 1);
    DbTransaction tx;
    lines.push_back(__LINE__ + 1);
    tx.Commit();
  }
  {
    lines.push_back(__LINE__ + 1);
    // The transaction goes out of scope without a commit, so its destructor rolls back. That
    // rollback's entry must still point at the constructing line.
    DbTransaction tx;  // left without a commit: its rollback names this routine too
  }
  {
    lines.push_back(__LINE__ + 1);
    DbNamedLock lock("corvanta.test.log");
  }
  lines.push_back(__LINE__ + 1);
  // The last statement is refused, so the error log also gets an entry to check.
  OSERVER->Execute("SELECT nosuchcolumn FROM people");
  return static_cast<int>(lines.size());
}

TEST_F(TMySQLTest, EveryLogLineNamesTheRoutineThatAsked) {
  OPMODE = "DEBUG";
  std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
  std::filesystem::remove(PROGRAMPATH("QueryErrorLog.txt"));
  std::vector<int> lines;
  AsksThroughEveryEntryPoint(lines);
  OPMODE = "NORMAL";
  std::set<int> asked(lines.begin(), lines.end());
  for (const std::string& log : {QueryLog(), ErrorLog()}) {
    ASSERT_FALSE(log.empty());
    size_t at = 0;
    int n = 0;
    // The loop splits the log on CRLF and examines each complete line. Text after the last CRLF is
    // not checked.
    for (size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2, ++n) {
      const std::string line = log.substr(at, end - at);
      EXPECT_FALSE(line.ends_with(" (0)")) << line;
      const size_t open = line.rfind(" AsksThroughEveryEntryPoint(");
      ASSERT_NE(open, std::string::npos) << line;
      // 28 is the length of " AsksThroughEveryEntryPoint(", so atoi starts at the line number and
      // stops at the closing parenthesis.
      EXPECT_TRUE(asked.count(std::atoi(line.c_str() + open + 28))) << line;
    }
    EXPECT_GT(n, 0);
  }
}

TEST_F(TMySQLTest, RefusedStatementIsLoggedInEveryMode) {
  for (const char* mode : {"NORMAL", "DEBUG"}) {
    // A refused statement goes to the error log in every mode. The query log is written only in
    // DEBUG, which the last check of each pass compares.
    OPMODE = mode;
    std::filesystem::remove(PROGRAMPATH("QueryErrorLog.txt"));
    std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
    const int line = __LINE__ + 1;
    EXPECT_FALSE(OSERVER->Execute("INSERT INTO nosuch VALUES (1)"));
    const std::string err = ErrorLog();
    // Each error entry holds the statement, " - ", the server's message, then the sending routine
    // and this test body with its line.
    EXPECT_EQ(err.rfind("2026-12-14 09:30:00 INSERT INTO nosuch VALUES (1) - Table "
                        "'corvanta_test.nosuch' doesn't exist ",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find(" TMySQLServer::Execute("), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(") TMySQLTest_RefusedStatementIsLoggedInEveryMode_Test::TestBody(" +
                              std::to_string(line) + ")\r\n"))
        << err;
    EXPECT_EQ(Mode(PROGRAMPATH("QueryErrorLog.txt")), 0600u);
    EXPECT_EQ(QueryLog().empty(), std::string(mode) == "NORMAL");
  }
}

TEST_F(TMySQLTest, HugeStatementsAreCutInTheLogs) {
  OPMODE = "DEBUG";
  std::filesystem::remove(PROGRAMPATH("QueryErrorLog.txt"));
  std::filesystem::remove(PROGRAMPATH("QueryLog.txt"));
  // The statement is 3,000,000 x characters plus the 28 characters of the INSERT prefix and the 2
  // closing ones, 3,000,030 in all. Both logs must stay under 3000 bytes and report that full
  // length.
  const std::string data(3'000'000, 'x');
  EXPECT_FALSE(OSERVER->Execute("INSERT INTO nosuch VALUES ('" + data + "')"));
  for (const std::string& log : {ErrorLog(), QueryLog()}) {
    EXPECT_LT(log.size(), 3000u);
    EXPECT_NE(log.find("... (3000030 characters)"), std::string::npos) << log.substr(0, 200);
  }
}

TEST_F(TMySQLTest, LogsNeverHoldSecretsInClear) {
  OPMODE = "DEBUG";
  // The row sets a sensitive column and puts card and PIN text in Notes. The logs must mask these
  // values, and so must the Error() text after the duplicate key.
  auto t = Table("SELECT * FROM people LIMIT 1");
  auto row = t->GetBlankRow();
  row->FieldPut("Name", Value("Finn"));
  row->FieldPut("Password", Value("s3cret-pass"));
  row->FieldPut("Notes", Value("card 4111111111111111 PIN=9876&X=1"));
  ASSERT_TRUE(t->Append(row)) << t->Error();
  auto upd = Table("SELECT * FROM people WHERE id=1");
  auto r1 = upd->GetRow();
  r1->FieldPut("Password", Value("n3w-secret"));
  ASSERT_TRUE(upd->Update(r1));
  // A refused statement whose error text repeats the value.
  db->Exec("INSERT INTO apikeys (ApiKey) VALUES ('sk_live_12345')");
  EXPECT_FALSE(OSERVER->Execute("INSERT INTO apikeys (ApiKey) VALUES ('sk_live_12345')"));
  std::string shown = OSERVER->Error();

  const std::string logs = QueryLog() + ErrorLog();
  for (const char* secret :
       {"s3cret-pass", "n3w-secret", "4111111111111111", "9876", "sk_live_12345"}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret << "\n" << logs;
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
  }
  EXPECT_NE(logs.find("'Finn'"), std::string::npos);
  // A card number is masked to its last four digits behind asterisks. A sensitive column's value
  // becomes '***'.
  EXPECT_NE(logs.find("************1111"), std::string::npos);
  EXPECT_NE(logs.find("SET Password='***' WHERE id=1"), std::string::npos) << logs;
  EXPECT_NE(ErrorLog().find("Duplicate entry"), std::string::npos);
  // The server still got the real values.
  EXPECT_EQ(db->Scalar("SELECT Password FROM people WHERE id=1"), "n3w-secret");
}

// SQLREDACT replaces with '***' the values tied to sensitive names: SET and WHERE comparisons,
// matching INSERT positions across several value rows (numbers become quoted too), IN lists,
// function arguments, IDENTIFIED BY, key=value pairs inside text, escaped JSON keys and audit
// OLD/NEW text. Statements with no sensitive name come back unchanged.
TEST(SqlRedact, ReplacesValuesOfSensitiveNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"UPDATE webusers SET Password='x1',Name='Al' WHERE id=3",
       "UPDATE webusers SET Password='***',Name='Al' WHERE id=3"},
      {"SELECT * FROM webusers WHERE UserID='al' AND PassHash = 'abc' LIMIT 1",
       "SELECT * FROM webusers WHERE UserID='al' AND PassHash = '***' LIMIT 1"},
      {"INSERT INTO m (id,BankAcct,Name,`CardNo`) VALUES (0,'123456789','Bo',4111),(1,'9','C',2)",
       "INSERT INTO m (id,BankAcct,Name,`CardNo`) VALUES (0,'***','Bo','***'),(1,'***','C','***')"},
      {"UPDATE t SET ApiToken=AES_ENCRYPT('tok','k3y') WHERE id=1",
       "UPDATE t SET ApiToken=AES_ENCRYPT('***','***') WHERE id=1"},
      {"SELECT SHA2('plain',256)", "SELECT SHA2('***','***')"},
      {"CREATE USER 'u'@'h' IDENTIFIED BY 'pw'", "CREATE USER 'u'@'h' IDENTIFIED BY '***'"},
      {"UPDATE merchant SET Cargo='A=1&GWPASSWORD=p&&w&B=2' WHERE MerchID='X'",
       "UPDATE merchant SET Cargo='A=1&GWPASSWORD=***&B=2' WHERE MerchID='X'"},
      {"UPDATE s SET VarData='{\\\"apiKey\\\":\\\"zz9\\\",\\\"n\\\":1}'",
       "UPDATE s SET VarData='{\\\"apiKey\\\":\\\"***\\\",\\\"n\\\":1}'"},
      {"SELECT * FROM merchant WHERE Name LIKE 'Bob%' AND id IN (1,2)",
       "SELECT * FROM merchant WHERE Name LIKE 'Bob%' AND id IN (1,2)"},
      {"SELECT x FROM t WHERE PIN IN ('1','2') OR Code='a'",
       "SELECT x FROM t WHERE PIN IN ('***','***') OR Code='a'"},
      // A setting whose name is a secret hides its value; others do not.
      {"INSERT INTO Settings (VarName,VarValue,VarData) VALUES ('FTP Password','~s3cr3t~','') "
       "ON DUPLICATE KEY UPDATE VarValue='~s3cr3t~'",
       "INSERT INTO Settings (VarName,VarValue,VarData) VALUES ('FTP Password','***','***') "
       "ON DUPLICATE KEY UPDATE VarValue='***'"},
      {"UPDATE Settings SET VarValue='~5~' WHERE VarName='Fee'",
       "UPDATE Settings SET VarValue='~5~' WHERE VarName='Fee'"},
      // Bank and funding accounts, every form on one line.
      {"UPDATE merchant SET Name='Al',BankInst='0731',BankTransit='46019',BankAcct='5550181' "
       "WHERE BankAcct='5550181' AND MerchID='M1'",
       "UPDATE merchant SET Name='Al',BankInst='***',BankTransit='***',BankAcct='***' "
       "WHERE BankAcct='***' AND MerchID='M1'"},
      {"INSERT INTO merchant (MerchID,BankInst,BankTransit,BankAcct) VALUES "
       "('M1','0731','46019','5550181'),('M2','0002','11111','777')",
       "INSERT INTO merchant (MerchID,BankInst,BankTransit,BankAcct) VALUES "
       "('M1','***','***','***'),('M2','***','***','***')"},
      {"UPDATE merchant SET Cargo='IsFunding=Y&FundingAcct=08390271644123456&PayType=1' "
       "WHERE MerchID='M1'",
       "UPDATE merchant SET Cargo='IsFunding=Y&FundingAcct=***&PayType=1' WHERE MerchID='M1'"},
      {"INSERT INTO MerchAudit (MerchID,Description) VALUES ('M1','2026-12-14 BOB\\r\\n  "
       "BANKINST : OLD=0001 NEW=0731\\r\\nFundingAcct : OLD= NEW=0839027\\r\\nNAME : OLD=a NEW=b')",
       "INSERT INTO MerchAudit (MerchID,Description) VALUES ('M1','2026-12-14 BOB\\r\\n  "
       "BANKINST : ***\\r\\nFundingAcct : ***\\r\\nNAME : OLD=a NEW=b')"},
      {"INSERT INTO funding (MerchID,CardNum,Amount) VALUES ('M1','4111111111111111',5),('M2','9',6)",
       "INSERT INTO funding (MerchID,CardNum,Amount) VALUES ('M1','***',5),('M2','***',6)"},
      {"SELECT Amount FROM funding WHERE InStmt='X'", "SELECT Amount FROM funding WHERE InStmt='X'"},
  };
  // Each input must come out exactly as given. The failure message shows the input that produced a
  // mismatch.
  for (const auto& c : cases) EXPECT_EQ(SQLREDACT(c.in), c.out) << c.in;
}

}  // namespace

// Statement text, the four reads, switching databases and the program's
// connection, against the private server.
#include <gtest/gtest.h>
#include <mysql.h>

#include <fstream>

#include "common/Globals.h"
#include "common/FileProc.h"
#include "common/MiscProc.h"
#include "data/SQLFunc.h"
#include "data/ServerAliases.h"
#include "data/SqlTables.h"

namespace {

// Builds the values 1 to n in order, so a template's %10 has a value to name only when n is at
// least 10.
Array Numbers(int n) {
  Array a;
  for (int i = 1; i <= n; ++i) a.push_back(Value(i));
  return a;
}

// ---- Statement text (no server needed) --------------------------------------------

TEST(SqlSubstitute, PlaceholdersAreNumberedByTheValuesGiven) {
  // Traced: with one value, "%10" is read as %1 followed by a literal 0, giving 70; with ten
  // values it names the tenth. In "%11%1" with ten values, %11 names nothing, so %1 is taken, then
  // "1", then %1 again, giving 111. Inserted text is not scanned again, so "%2XYZ" inside a value
  // stays as it is; %0, %3 with two values and a bare % are left as written.
  struct Case {
    const char* tmpl;
    Array values;
    const char* out;
  } cases[] = {
      {"id=%1 OR id=%10", {Value(7)}, "id=7 OR id=70"},
      {"id=%1 OR id=%10", Numbers(10), "id=1 OR id=10"},
      {"%11%1", Numbers(10), "111"},  // %11 names no value: %1, "1", %1
      {"x LIKE %1 OR x LIKE %2",
       {Value("%2XYZ&%"), Value("%2XYZ")},
       "x LIKE '%2XYZ&%' OR x LIKE '%2XYZ'"},
      {"a=%1 AND b=%1", {Value("q")}, "a='q' AND b='q'"},
      {"100% of %3 and %0 and %", {Value(1), Value(2)}, "100% of %3 and %0 and %"},
      {"%2", {Value(1), Value(true)}, "true"},  // a value no placeholder names is ignored
      {"IN %1", {Value(Array{Value(1), Value("a"), Value(true)})}, "IN (1,'a',true)"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLSUBSTITUTEV(c.tmpl, c.values), c.out) << c.tmpl;
  // The variadic form wraps each argument as the array form does: the text is quoted and the
  // number written bare.
  EXPECT_EQ(SQLSUBSTITUTE("%1-%2", "a", 5), "'a'-5");
}

// Seven values are cut into parts no longer than the size asked for, and the parts joined again
// must give back the same values in the same order.
TEST(SqlInParts, EveryValueOnceInOrderAndNoPartTooLong) {
  Array values;
  for (int i = 0; i < 7; ++i) values.push_back(Value(i));
  // Traced: size 3 gives 3, 3 and 1; a size of 7 or more gives one part of all seven; size 1 gives
  // seven parts of one, and size 0 gives the same seven parts rather than an empty or endless
  // split.
  struct Case {
    size_t size;
    std::vector<size_t> lengths;
  } cases[] = {{3, {3, 3, 1}}, {7, {7}}, {10, {7}}, {1, {1, 1, 1, 1, 1, 1, 1}}, {0, {1, 1, 1, 1, 1, 1, 1}}};
  for (const Case& c : cases) {
    Array joined;
    std::vector<size_t> lengths;
    // Each part's length is recorded and the parts are appended in turn, so a lost, repeated or
    // reordered value shows in the joined comparison.
    for (const Array& part : SQLINPARTS(values, c.size)) {
      lengths.push_back(part.size());
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(lengths, c.lengths) << c.size;
    EXPECT_EQ(joined, values) << c.size;
  }
  // An empty input yields no part at all, so a caller looping over the parts writes no empty "IN
  // ()".
  EXPECT_TRUE(SQLINPARTS(Array{}, 500).empty());
}

// Logicals become true or false, and nil becomes NULL. Arrays go in parentheses, nested ones
// included. Decimals lose a trailing zero (12.50 gives 12.5). Dates are quoted as YYYYMMDD, with
// the empty date as eight spaces. A map becomes its JSON text, quoted and escaped.
TEST(SqlWrap, LiteralOfEveryKind) {
  auto map = NewMap();
  map->Set("a", Value(1));
  // The text with the NUL is built with an explicit length of 7, since a char pointer alone would
  // end at the NUL; its bytes become \0, \r, \n, \Z and an escaped double quote, while trailing
  // spaces are kept.
  struct Case {
    Value v;
    const char* out;
  } cases[] = {
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(), "NULL"},
      {Value(Array{}), "()"},
      {Value(Array{Value(1), Value(Array{Value("x"), Value()})}), "(1,('x',NULL))"},
      {Value(Decimal::Parse("12.50").value()), "12.5"},
      {Value(-3), "-3"},
      {Value(Date::FromYMD(2024, 5, 1)), "'20240501'"},
      {Value(Date()), "'        '"},
      {Value("O'Brien"), "'O\\'Brien'"},
      {Value("ends\\"), "'ends\\\\'"},
      {Value("two  "), "'two  '"},
      {Value(std::string("a\0b\r\n\x1A\"", 7)), "'a\\0b\\r\\n\\Z\\\"'"},
      {Value(map), "'{\\\"a\\\":1}'"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLWRAP(c.v), c.out) << XTOC(c.v);
}

// A writer that appends its fields itself writes a text as a row of one
// field does: the LOAD DATA escapes (backslash, tab, line ends, NUL) and
// every other byte as it is.
TEST(SqlLoadText, EveryByteAsTheRowWriterWritesIt) {
  // The lambda runs at once, appending to an empty string; the length 11 keeps the NUL and the f
  // after it. A backslash doubles, and tab, line feed, carriage return and NUL become
  // two-character escapes.
  EXPECT_EQ([] {
    std::string out;
    SQLLOADTEXT(out, std::string("a\\b\tc\nd\re\0f", 11));
    return out;
  }(),
            "a\\\\b\\tc\\nd\\re\\0f");
  // Each of the 256 bytes is placed between x and y; a one-field row must equal the field text
  // plus the row's line feed, so both writers escape every byte alike.
  for (int b = 0; b < 256; ++b) {
    const std::string t = "x" + std::string(1, static_cast<char>(b)) + "y";
    std::string row, field;
    SQLLOADROW(row, {Value(t)});
    SQLLOADTEXT(field, t);
    EXPECT_EQ(field + "\n", row) << "byte " << b;
  }
}

// Accepted forms: fourteen digits, text already in SQL form, eight digits read as midnight, and
// twelve digits without seconds.
TEST(SqlDates, DateTextsAndSqlTexts) {
  struct DtCase {
    const char* in;
    const char* sql;
  } dts[] = {
      {"20240501134500", "2024-05-01 13:45:00"},
      {"2024-05-01 13:45:00", "2024-05-01 13:45:00"},
      {"20240501", "2024-05-01 00:00:00"},  // a date alone is midnight
      {"202405011345", "2024-05-01 13:45:00"},
  };
  for (const auto& c : dts) EXPECT_EQ(DTTOSQL(c.in), c.sql) << c.in;
  // The reverse drops the separators and keeps the digits in the order written: "05/01/24" gives
  // 050124, not a reordered date.
  EXPECT_EQ(SQLTODT("2024-05-01 13:45:00"), "20240501134500");
  EXPECT_EQ(SQLTODT("05/01/24"), "050124");

  // Impossible dates such as 29 February 2023, the zero date, empty text and words all give the
  // empty Date; a time after the date is ignored and slashes are accepted.
  struct DateCase {
    const char* in;
    Date out;
  } dates[] = {
      {"1975-06-01", Date::FromYMD(1975, 6, 1)},  // a 4-digit year as written
      {"2024-05-01 13:00:00", Date::FromYMD(2024, 5, 1)},
      {"20991231", Date::FromYMD(2099, 12, 31)},
      {"2024/02/29", Date::FromYMD(2024, 2, 29)},
      {"2023-02-29", Date()},
      {"0000-00-00", Date()},
      {"", Date()},
      {"yesterday", Date()},
  };
  for (const auto& c : dates) EXPECT_EQ(SQLTODATE(c.in), c.out) << c.in;
  EXPECT_EQ(DATETOSQL(Date::FromYMD(2024, 5, 1)), "2024-05-01");
}

// ---- Against the server --------------------------------------------------------------

using SqlFuncTest = SqlTablesFixture;

// Each text is written as a substituted literal, then read back as a value and matched in a WHERE
// comparison. The local escaping must therefore give exactly what the server unescapes.
TEST_F(SqlFuncTest, TextValuesReachTheServerUnchanged) {
  db->Exec("CREATE TABLE texts (id INT PRIMARY KEY, t VARCHAR(100))");
  // The texts cover quotes, a trailing backslash, a NUL (hence the length 6), line breaks, Ctrl-Z,
  // text that looks like a placeholder, trailing spaces, UTF-8, and text that would end the
  // statement if left unescaped.
  const std::vector<std::string> texts = {"O'Brien",
                                          "ends with\\",
                                          "quote\" and ''double''",
                                          std::string("nul\0in", 6),
                                          "line\r\nbreak",
                                          "ctrl-z\x1A",
                                          "%2XYZ&%",
                                          "trailing  ",
                                          "Zo\xC3\xAB \xE2\x9C\x93",
                                          "\\'; DROP TABLE people; --"};
  for (size_t i = 0; i < texts.size(); ++i) {
    const Value v(texts[i]);
    // The local escaping equals the client library's on the live connection.
    EXPECT_EQ(SQLESCAPE(texts[i], nullptr), SQLESCAPE(texts[i], OSERVER.get())) << i;
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE("INSERT INTO texts VALUES (%1,%2)", int(i), v)))
        << OSERVER->Error();
    EXPECT_EQ(SQLGETVALUE("SELECT t FROM texts WHERE id=%1", Value(), int(i)), v) << i;
    // Counting by equality shows that the literal compares equal on the server, not only that the
    // read-back value matches.
    EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM texts WHERE t=%1", Value(), v), Value(1)) << i;
  }
  // The people table still holds its three rows, so the last text was stored as plain data.
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM people"), 3);
}

// Every byte, alone and inside a word, is escaped as the client library
// escapes it on the live connection (bytes it leaves alone included).
TEST_F(SqlFuncTest, EveryByteIsEscapedAsTheClientLibraryEscapesIt) {
  // The buffer is twice the input plus one, the size mysql_real_escape_string needs. Its error
  // return of (unsigned long)-1 is turned into the text "(refused)", so it is never used as a
  // length.
  auto library = [](const std::string& t) {
    std::string out(t.size() * 2 + 1, '\0');
    const unsigned long n =
        mysql_real_escape_string(OSERVER->Handle(), out.data(), t.data(), t.size());
    return n == static_cast<unsigned long>(-1) ? std::string("(refused)") : out.substr(0, n);
  };
  ASSERT_NE(OSERVER->Handle(), nullptr);
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& t : {byte, "ab" + byte + "cd", byte + byte})
      EXPECT_EQ(SQLESCAPE(t, OSERVER.get()), library(t)) << "byte " << b;
  }
  // Also while the connection sends a load on another thread (escaped
  // without its handle then), compared once the load is in.
  ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
  // Twenty thousand rows keep the load busy long enough for the escaping below to run while it is
  // in flight.
  std::string rows;
  for (int i = 0; i < 20000; ++i) SQLLOADROW(rows, {Value("E" + std::to_string(i)), Value("v")});
  OSERVER->StartLoadRows("ukey", "code,v", rows, 20000);
  // Each text puts the byte before a two-byte UTF-8 letter, so the connection's character set
  // bears on the result.
  auto text = [](int b) { return "a" + std::string(1, static_cast<char>(b)) + "\xC3\xAB"; };
  std::vector<std::string> during;
  for (int b = 0; b < 256; ++b) during.push_back(SQLESCAPE(text(b), OSERVER.get()));
  EXPECT_EQ(OSERVER->AwaitLoad(), TMySQLServer::LoadResult::Loaded);
  ASSERT_TRUE(OSERVER->Execute("ROLLBACK"));
  // The library is called only after the load, when the handle is free again.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(during[b], library(text(b))) << "byte " << b;
}

// The bulk writer: texts of every kind arrive exactly as given, as with an
// INSERT; nil, logicals, numbers and dates too.
TEST_F(SqlFuncTest, BulkRowsReachTheServerUnchanged) {
  // Every column but the key accepts NULL, so the row of nils can be checked.
  db->Exec("CREATE TABLE bulk (id INT PRIMARY KEY, t VARCHAR(100) NULL, n DECIMAL(12,2) NULL, "
           "b TINYINT(1) NULL, d DATETIME NULL)");
  // The two characters backslash and N would be read as NULL by LOAD DATA if left unescaped. The
  // empty text must stay distinct from NULL.
  const std::vector<std::string> texts = {"tab\there", "line\nend", "cr\rlf", "back\\slash\\",
                                          std::string("nul\0in", 6), "\\N", "Zo\xC3\xAB \xE2\x9C\x93",
                                          "", "O'Brien; DROP TABLE people"};
  std::string text;
  // Each row carries its index, a text, a negative decimal, a logical that alternates true and
  // false, and a datetime text.
  for (size_t i = 0; i < texts.size(); ++i)
    SQLLOADROW(text, {Value(int(i)), Value(texts[i]), Value(Decimal::Parse("-1234567.89").value()),
                      Value(i % 2 == 0), Value("2026-12-14 09:30:00")});
  SQLLOADROW(text, {Value(99), Value(), Value(), Value(), Value()});
  bool usedInsert = false;
  // The count is the nine texts plus the nil row. The fallback sets a flag and returns a statement
  // that inserts nothing, so using it would also fail the reads below.
  ASSERT_TRUE(SQLBULKINSERT("bulk", "id,t,n,b,d", text, texts.size() + 1, [&] {
    usedInsert = true;
    return std::string("SELECT 1");
  })) << OSERVER->Error();
  EXPECT_FALSE(usedInsert);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(SQLGETVALUE("SELECT t FROM bulk WHERE id=%1", Value(), int(i)), Value(texts[i])) << i;
    // The decimal keeps its two places, the logical lands as 1 or 0, and the datetime text is
    // stored unchanged.
    EXPECT_EQ(db->Scalar("SELECT CONCAT(n,'|',b,'|',d) FROM bulk WHERE id=" + std::to_string(i)),
              std::string("-1234567.89|") + (i % 2 == 0 ? "1" : "0") + "|2026-12-14 09:30:00");
  }
  EXPECT_EQ(db->Scalar("SELECT CONCAT_WS('|', t IS NULL, n IS NULL, b IS NULL, d IS NULL) FROM bulk "
                       "WHERE id=99"),
            "1|1|1|1");
}

// What the server would only half take (a repeated key, a value it would
// cut) is taken back whole, inside a transaction and without one, and the
// plain statement then refuses and reports it; earlier work of the
// transaction stays.
TEST_F(SqlFuncTest, BulkRowsTheServerWouldAlterAreNeverHalfWritten) {
  // Strict mode makes an over-long value an error instead of a cut value with a warning.
  ASSERT_TRUE(OSERVER->Execute("SET SESSION sql_mode='STRICT_ALL_TABLES'"));
  // Returns a callable that builds the INSERT for the given values, passed as the fallback
  // statement.
  auto insert = [](const std::string& values) {
    return [values] { return "INSERT INTO ukey (code, v) VALUES " + values; };
  };
  std::string repeated;
  SQLLOADROW(repeated, {Value("A1"), Value("one")});
  SQLLOADROW(repeated, {Value("A1"), Value("two")});
  // B1 is inserted first inside the transaction, to show that the failed bulk write does not take
  // it back.
  ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
  ASSERT_TRUE(OSERVER->Execute("INSERT INTO ukey (code, v) VALUES ('B1','kept')"));
  EXPECT_FALSE(SQLBULKINSERT("ukey", "code,v", repeated, 2, insert("('A1','one'),('A1','two')")));
  EXPECT_NE(OSERVER->Error().find("Duplicate"), std::string::npos);
  ASSERT_TRUE(OSERVER->Execute("COMMIT"));
  auto ours = [&] {
    return db->Scalar("SELECT IFNULL(GROUP_CONCAT(code ORDER BY code),'') FROM ukey WHERE code IN "
                      "('A1','B1','C1','C2')");
  };
  // After the commit only B1 is there: neither A1 row was kept.
  EXPECT_EQ(ours(), "B1");

  std::string tooLong;
  SQLLOADROW(tooLong, {Value("C1"), Value("fits")});
  SQLLOADROW(tooLong, {Value("C2"), Value("far too long for ten")});
  // This write runs with no transaction open, and none may be left open after it.
  EXPECT_FALSE(OSERVER->InTransaction());
  EXPECT_FALSE(SQLBULKINSERT("ukey", "code,v", tooLong, 2,
                             insert("('C1','fits'),('C2','far too long for ten')")));
  OSERVER->Error();
  EXPECT_FALSE(OSERVER->InTransaction());
  // C1 fitted but is not kept either, because C2 made the write fail as a whole.
  EXPECT_EQ(ours(), "B1");
}

// Rows sent ahead (SQLBulkLoad) end as SQLBULKINSERT ends them, and the
// statements asked before Finish run after the rows, in order.
TEST_F(SqlFuncTest, BulkRowsSentAheadEndAsTheWholeWriteDoes) {
  ASSERT_TRUE(OSERVER->Execute("SET SESSION sql_mode='STRICT_ALL_TABLES'"));
  auto rows = [](std::initializer_list<const char*> codes) {
    std::string text;
    for (const char* c : codes) SQLLOADROW(text, {Value(c), Value("v")});
    return text;
  };
  // Read through the writing connection, so rows not yet committed are seen.
  auto ours = [] {  // read on the connection that writes, inside its transaction
    return SQLGETVALUE("SELECT IFNULL(GROUP_CONCAT(code ORDER BY code),'') FROM ukey WHERE code "
                       "LIKE 'S%'")
        .Text();
  };
  // Traced: S1 and S2 are seen before Finish and then committed. With the repeated S3, one S3 is
  // seen, Finish fails, and the fallback runs and reports the duplicate; the rollback leaves
  // S0,S1,S2. The missing table shows nothing and fails without the fallback. With no transaction
  // nothing is sent ahead; Finish sends S6 and it stays.
  struct Case {
    const char* what;
    bool inTransaction;
    const char* table;
    std::string text;
    uint64_t count;
    bool written;       // Finish's answer
    const char* error;  // part of the error when not
    const char* seenBeforeFinish;
    const char* after;  // our rows once the transaction ends
  } cases[] = {
      {"rows taken", true, "ukey", rows({"S1", "S2"}), 2, true, "", "S0,S1,S2", "S0,S1,S2"},
      {"a key repeated", true, "ukey", rows({"S3", "S3"}), 2, false, "Duplicate", "S0,S1,S2,S3",
       "S0,S1,S2"},
      {"no such table", true, "nosuch", rows({"S4", "S5"}), 2, false, "doesn't exist", "S0,S1,S2",
       "S0,S1,S2"},
      {"no transaction: sent by Finish", false, "ukey", rows({"S6"}), 1, true, "", "S0,S1,S2",
       "S0,S1,S2,S6"},
  };
  // S0 is inserted outside any transaction, so it outlives every rollback below.
  ASSERT_TRUE(OSERVER->Execute("INSERT INTO ukey (code, v) VALUES ('S0','v')"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.inTransaction) {
      ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
    }
    bool usedInsert = false;
    // Rows are sent ahead only when a transaction is open, as Loading shows.
    SQLBulkLoad load(c.table, "code,v", c.text, c.count, true);
    EXPECT_EQ(OSERVER->Loading(), c.inTransaction);
    EXPECT_EQ(ours(), c.seenBeforeFinish);
    const bool written = load.Finish([&] {
      usedInsert = true;
      return "INSERT INTO " + std::string(c.table) + " (code, v) VALUES ('S3','v'),('S3','v')";
    });
    EXPECT_EQ(written, c.written);
    // Only the repeated key calls for the fallback statement.
    EXPECT_EQ(usedInsert, std::string(c.what) == "a key repeated");
    if (!written) {
      EXPECT_TRUE(OSERVER->NetErr());
      EXPECT_NE(OSERVER->Error().find(c.error), std::string::npos);
    }
    if (c.inTransaction) {
      ASSERT_TRUE(OSERVER->Execute(c.written ? "COMMIT" : "ROLLBACK"));
    }
    EXPECT_EQ(ours(), c.after);
  }
  // A failed load leaves its statement in the error log.
  EXPECT_NE(ErrorLog().find("LOAD DATA LOCAL INFILE 'rows' INTO TABLE nosuch"), std::string::npos)
      << ErrorLog();

  // Dropped unfinished: waited for, and the connection goes on.
  ASSERT_TRUE(OSERVER->Execute("START TRANSACTION"));
  { SQLBulkLoad dropped("ukey", "code,v", rows({"S7"}), 1, true); }
  // Once the dropped load's scope has ended, the connection is no longer loading and S7 has
  // arrived inside the transaction.
  EXPECT_FALSE(OSERVER->Loading());
  EXPECT_EQ(ours(), "S0,S1,S2,S6,S7");
  ASSERT_TRUE(OSERVER->Execute("ROLLBACK"));
  // The rollback removes S7, while S6, written without a transaction, stays.
  EXPECT_EQ(ours(), "S0,S1,S2,S6");
}

// The connection sends only the text a bulk write armed: a statement that
// makes the server ask for a file of this computer gets nothing.
TEST_F(SqlFuncTest, NoLocalFileIsEverSentToTheServer) {
  db->Exec("CREATE TABLE stolen (line TEXT)");
  const std::string secret = CPROGRAMFOLDER + "secret.txt";
  MEMOWRIT(secret, "password=hunter2\n");
  // The server's request for a local file gets nothing, so the statement fails.
  EXPECT_FALSE(OSERVER->Execute("LOAD DATA LOCAL INFILE '" + secret + "' INTO TABLE stolen"));
  OSERVER->Error();
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM stolen"), 0);
}

// Traced: the pattern "50%" matches "50% off" and "500 off". Escaped and given a trailing
// wildcard, it matches only "50% off". Escaped "5_" matches "5_x" but not "59x".
TEST_F(SqlFuncTest, LikeEscapeMatchesTheTextItself) {
  db->Exec("INSERT INTO people (Name) VALUES ('50% off'),('500 off'),('5_x'),('59x')");
  auto count = [](const std::string& pattern) {
    return SQLGETVALUE("SELECT COUNT(*) FROM people WHERE Name LIKE %1", Value(), pattern);
  };
  EXPECT_EQ(count("50%"), Value(2));
  EXPECT_EQ(count(SQLLIKEESCAPE("50%") + "%"), Value(1));
  EXPECT_EQ(count(SQLLIKEESCAPE("5_") + "%"), Value(1));
}

// The result is the first column of the first row. With no row the default is returned, and with
// no default given it is nil.
TEST_F(SqlFuncTest, GetValueReturnsValueRowOrDefault) {
  EXPECT_EQ(SQLGETVALUE("SELECT Name FROM people WHERE id=%1", Value("none"), 1), Value("Ann"));
  EXPECT_EQ(SQLGETVALUE("SELECT Name FROM people WHERE id=%1", Value("none"), 99), Value("none"));
  EXPECT_TRUE(SQLGETVALUE("SELECT Name FROM people WHERE id=99").IsNil());
  // A NULL VARCHAR read this way is nil, unlike the hash reads below, which give empty text.
  EXPECT_TRUE(SQLGETVALUE("SELECT Name FROM people WHERE id=2").IsNil());  // NULL VARCHAR
  // Two columns give an array of both values, the DATE column read as a Date.
  EXPECT_EQ(SQLGETVALUE("SELECT id, Born FROM people WHERE Code=%1", Value(), "C3"),
            Value(Array{Value(3), Value(Date::FromYMD(1975, 6, 1))}));
  EXPECT_FALSE(OSERVER->NetErr());

  // A refused statement gives the default, sets the flag and leaves a log line.
  const int line = __LINE__ + 1;
  EXPECT_EQ(SQLGETVALUE("SELECT nosuch FROM people", Value(-1)), Value(-1));
  EXPECT_TRUE(OSERVER->NetErr());
  // The log line is the statement, a dash and the server's text.
  EXPECT_NE(ErrorLog().find("SELECT nosuch FROM people - Unknown column 'nosuch'"),
            std::string::npos)
      << ErrorLog();
  // The line names the caller of the read, not the read itself.
  EXPECT_NE(ErrorLog().find("TestBody(" + std::to_string(line) + ")"), std::string::npos)
      << ErrorLog();
}

// Lookups ignore case, so FULLNAME and ID find the lower-cased entries; no row gives an empty map.
TEST_F(SqlFuncTest, GetHashAndListsReadRowsByName) {
  auto h = SQLGETHASH("SELECT id, Name AS FullName, Notes FROM people WHERE id=%1", 2);
  ASSERT_EQ(h->Size(), 3u);
  EXPECT_EQ(h->Entries()[1].first, "fullname");  // lower-cased names
  EXPECT_EQ(h->Get("FULLNAME"), Value(""));      // NULL text through field access
  EXPECT_TRUE(h->Get("notes").IsNil());          // NULL TEXT stays no value
  EXPECT_EQ(h->Get("ID"), Value(2));
  EXPECT_TRUE(SQLGETHASH("SELECT * FROM people WHERE id=99")->Empty());

  // One column gives a flat list with nil for a NULL. Two columns give one array per row. No rows
  // give an empty list.
  EXPECT_EQ(SQLGETLIST("SELECT Name FROM people ORDER BY id"),
            (Array{Value("Ann"), Value(), Value("Cid")}));
  EXPECT_EQ(SQLGETLIST("SELECT id, Code FROM people WHERE id<%1 ORDER BY id", 3),
            (Array{Value(Array{Value(1), Value("A1")}), Value(Array{Value(2), Value("B2")})}));
  EXPECT_TRUE(SQLGETLIST("SELECT id FROM people WHERE id>9").empty());

  // Unlike SQLGETHASH, names are not lower-cased, yet lookups still ignore case, and the NULL name
  // of the second row reads as empty text.
  auto rows = SQLGETHASHLIST("SELECT id, Name FROM people ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Map().Entries()[1].first, "Name");  // as the server gives it
  EXPECT_EQ(rows[0].Map().Get("name"), Value("Ann"));
  EXPECT_EQ(rows[1].Map().Get("NAME"), Value(""));
  EXPECT_TRUE(SQLGETHASHLIST("SELECT id FROM people WHERE id>9").empty());
}

TEST_F(SqlFuncTest, LastAutoIncIsTheIdOfThisConnectionsInsert) {
  // A fresh connection has made no insert yet, so the id is 0.
  EXPECT_EQ(SQLLASTAUTOINC(), Decimal(0));
  ASSERT_TRUE(OSERVER->Execute("INSERT INTO people (Name) VALUES ('Gus')"));
  // Another workstation's insert does not change ours.
  db->Exec("INSERT INTO people (Name) VALUES ('Hal')");
  // After the three existing rows, our insert took id 4.
  EXPECT_EQ(SQLLASTAUTOINC(), Decimal(4));
}

TEST_F(SqlFuncTest, DateTextsAreAcceptedByTheServer) {
  // The date text becomes midnight in the DATETIME column. The Date, quoted as eight digits, is
  // taken by the DATE column.
  ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE("UPDATE people SET Seen=%1, Born=%2 WHERE id=2",
                                             DTTOSQL("20240501"), Date::FromYMD(2023, 12, 31))));
  EXPECT_EQ(db->Scalar("SELECT CONCAT(Seen,'/',Born) FROM people WHERE id=2"),
            "2024-05-01 00:00:00/2023-12-31");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM people WHERE Seen='2024-05-01 00:00:00'"), 1);
}

// ---- Database switching -----------------------------------------------------------

std::string SelectedDb() {
  // IFNULL turns "no database selected" into "(none)" instead of nil.
  return SQLGETVALUE("SELECT IFNULL(DATABASE(),'(none)')").Text();
}

// Each switch selects the database on the server and also records its name on the connection.
TEST_F(SqlFuncTest, SwitchesBetweenCompanyCommonAndGateway) {
  EXPECT_TRUE(SQLUSECOMMON());
  EXPECT_EQ(SelectedDb(), "rizuziz");
  EXPECT_TRUE(SQLUSEGATEWAY());
  EXPECT_EQ(SelectedDb(), "gateway");
  EXPECT_EQ(OSERVER->cDBName(), "gateway");
  EXPECT_TRUE(SQLUSECOMPANY());
  EXPECT_EQ(SelectedDb(), db->Company());
}

TEST_F(SqlFuncTest, FailedSwitchLeavesNoDatabaseSelected) {
  // Each case pairs a switch with a step that makes it fail: a company name that does not exist,
  // or the common database dropped.
  struct Case {
    std::function<bool()> use;
    std::function<void()> breakIt;
  } cases[] = {
      {[] { return SQLUSECOMPANY(); }, [] { CDATABASE = "no_such_company"; }},
      {[] { return SQLUSECOMMON(); }, [this] { db->Exec("DROP DATABASE rizuziz"); }},
  };
  for (auto& c : cases) {
    // Another database is selected first, so a failed switch that kept it would show.
    ASSERT_TRUE(SQLUSEGATEWAY());  // some other database is selected before
    c.breakIt();
    EXPECT_FALSE(c.use());
    EXPECT_TRUE(OSERVER->NetErr());
    EXPECT_EQ(OSERVER->cDBName(), "");
    // A statement without a database name fails instead of running elsewhere.
    EXPECT_FALSE(OSERVER->Execute("UPDATE terminfo SET id=id"));
    EXPECT_NE(OSERVER->Error().find("No database selected"), std::string::npos);
    EXPECT_EQ(SelectedDb(), "(none)");
    // The company name is restored so that the next case and the closing switch can succeed.
    CDATABASE = db->Company();
  }
  EXPECT_TRUE(SQLUSECOMPANY());
  EXPECT_EQ(SelectedDb(), db->Company());
}

// ---- The program's connection --------------------------------------------------------

class ConnectTest : public SqlTablesFixture {
 protected:
  // Saves two aliases, one with the real account and one whose password is wrong. The connection
  // is then dropped, so CONNECTSQL has to make its own.
  void SetUp() override {
    SqlTablesFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto& i = db->Info();
    ASSERT_TRUE(SERVERALIASSAVE("OFFICE", i.host, i.port, i.user, i.password, false));
    ASSERT_TRUE(SERVERALIASSAVE("Dev", i.host, i.port, i.devUser, "wrong-password", true));
    SQLSETSERVER(nullptr);
  }
};

TEST_F(ConnectTest, ConnectsThroughTheAliasAndOnlyOnce) {
  // DEFAULT, the empty name and the lower-case alias all reach the saved alias; on success CSERVER
  // is replaced by the host.
  for (const char* alias : {"DEFAULT", "", "office"}) {
    CSERVER = alias;
    // Cleared each round, so the two status lines are exactly those of this connect.
    op->status.clear();
    ASSERT_TRUE(CONNECTSQL()) << alias << " " << ::testing::PrintToString(op->Texts());
    EXPECT_TRUE(SQLCONNECTED());
    EXPECT_EQ(CSERVER, db->Info().host);
    EXPECT_EQ(op->status, (std::vector<std::string>{
                              "Connecting to " + db->Info().host,
                              "Connected to - " + db->Info().host + "/" + db->Company()}));
    EXPECT_EQ(OSERVER->cDBName(), "");  // no database named when connecting
    unsigned long thread = OSERVER->ThreadId();
    // With the alias file gone, a connect that read it again would fail. The same server thread
    // shows the live connection is reused.
    std::filesystem::remove(PROGRAMPATH(SERVERALIASFILE));  // not read again
    EXPECT_TRUE(CONNECTSQL());
    EXPECT_EQ(OSERVER->ThreadId(), thread);
    // After the disconnect the status line is blank and statements fail with a fixed text.
    DISCONNECTSQL();
    EXPECT_FALSE(SQLCONNECTED());
    EXPECT_EQ(op->status.back(), "");
    EXPECT_FALSE(OSERVER->Execute("DO 1"));
    EXPECT_EQ(OSERVER->Error(), "No connection to server");
    const auto& i = db->Info();
    // The file removed above is written again for the next round.
    ASSERT_TRUE(SERVERALIASSAVE("OFFICE", i.host, i.port, i.user, i.password, false));
  }
  EXPECT_TRUE(op->shown.empty());
}

TEST_F(ConnectTest, UnknownAliasAndWrongPasswordAreStopBoxes) {
  CSERVER = "Nowhere";
  EXPECT_FALSE(CONNECTSQL());
  EXPECT_FALSE(SQLCONNECTED());
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Stop);
  EXPECT_EQ(op->shown[0].text,
            "Incorrect configuration in .ini file\r\nNowhere is not a valid server name");

  // A password written in clear by hand is refused, and the box says why.
  std::ofstream(PROGRAMPATH(SERVERALIASFILE), std::ios::app)
      << "[Clear]\nHost=h\nUser=u\nPassword=plain\n";
  // The lower-case name finds the section written as Clear, and its plain password is refused
  // before any connect.
  CSERVER = "clear";
  EXPECT_FALSE(CONNECTSQL());
  ASSERT_EQ(op->shown.size(), 2u);
  EXPECT_EQ(op->shown[1].text,
            "Incorrect configuration in .ini file\r\nThe password of server Clear is not stored "
            "protected");

  // The wrong password gets a stop box. Its text starts with the server's refusal and never
  // contains the password.
  CSERVER = "DEV";
  EXPECT_FALSE(CONNECTSQL());
  EXPECT_FALSE(SQLCONNECTED());
  ASSERT_EQ(op->shown.size(), 3u);
  EXPECT_EQ(op->shown[2].kind, MsgKind::Stop);
  EXPECT_EQ(op->shown[2].title, "Database Connect Error");
  EXPECT_EQ(op->shown[2].text.rfind(
                "Database Connect Error : Access denied for user '" + db->Info().devUser + "'", 0),
            0u)
      << op->shown[2].text;
  EXPECT_EQ(op->shown[2].text.find("wrong-password"), std::string::npos);
  // The alias is kept, so that the next attempt can find it again.
  EXPECT_EQ(CSERVER, "DEV");
  // With the right password saved under the kept alias, the next attempt connects.
  const auto& i = db->Info();
  ASSERT_TRUE(SERVERALIASSAVE("DEV", i.host, i.port, i.devUser, i.devPassword, true));
  EXPECT_TRUE(CONNECTSQL());
}

TEST_F(ConnectTest, ResetAfterTheServerDroppedTheConnection) {
  CSERVER = "OFFICE";
  ASSERT_TRUE(CONNECTSQL());
  ASSERT_TRUE(SQLUSECOMPANY());
  unsigned long thread = OSERVER->ThreadId();
  EXPECT_TRUE(RESETSQL());  // alive: nothing changes
  EXPECT_EQ(OSERVER->ThreadId(), thread);

  // After the server kills the connection, a read gives the default. The reset then makes a new
  // connection and selects the company database again.
  db->KillConnection(thread);
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM people", Value(-1)), Value(-1));
  EXPECT_TRUE(RESETSQL());
  EXPECT_NE(OSERVER->ThreadId(), thread);
  EXPECT_EQ(SelectedDb(), db->Company());
  EXPECT_EQ(SQLGETVALUE("SELECT COUNT(*) FROM people", Value(-1)), Value(3));
  EXPECT_TRUE(op->shown.empty());  // RESETSQL shows nothing
}

// With no error pending, ERRORSQL is false. After the failed query it is true and shows one
// exclamation box with the server's text after "MySQL ERROR : ".
TEST_F(ConnectTest, ErrorSqlShowsTheServersText) {
  CSERVER = "OFFICE";
  ASSERT_TRUE(CONNECTSQL());
  ASSERT_TRUE(SQLUSECOMPANY());
  EXPECT_FALSE(ERRORSQL(OSERVER));
  auto q = OSERVER->Query("SELECT * FROM nosuch");
  EXPECT_TRUE(ERRORSQL(q));
  // Afterwards the query's flag reads false. ERRORSQL on the connection is true while the
  // connection's own flag reads false.
  EXPECT_FALSE(q->NetErr());
  ASSERT_EQ(op->shown.size(), 1u);
  EXPECT_EQ(op->shown[0].kind, MsgKind::Exclamation);
  EXPECT_EQ(op->shown[0].title, "Corvanta Admin");
  EXPECT_EQ(op->shown[0].text, "MySQL ERROR : Table '" + db->Company() + ".nosuch' doesn't exist");
  EXPECT_TRUE(ERRORSQL(OSERVER));
  EXPECT_FALSE(OSERVER->NetErr());
}

}  // namespace

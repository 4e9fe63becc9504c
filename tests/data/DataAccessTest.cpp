/*
 * Tests the record layer against a test database: typed records built on CargoTable, the
 * DataAccess row, and the Cargo tag store that holds values that have no column of their own.
 * CargoData writes a value as text in a form chosen by the kind of its default, and reads it back
 * through that same default. A test must therefore pass the same default both ways. The record
 * tests cover insert, load, update and delete, and the ways each can fail, checking IsNew, Error
 * and the rows left in the table.
 */
#include <gtest/gtest.h>

#include "common/Json.h"
#include "data/DataAccess.h"
#include "data/SQLFunc.h"
#include "support/DbFixture.h"

namespace {

// A record over the common database's templates table.
class TTemplate : public CargoTable {
 public:
  // The constructor gives the table, the key column, and each column with a default. Set with a
  // value of another kind than the default is refused, as WrongKindIsRefusedNotDropped shows for
  // Dealer.
  TTemplate()
      : CargoTable("rizuziz.templates", "id",
                   {{"id", Value(0)}, {"Type", Value("")}, {"Name", Value("")}, {"Dealer", Value(0)},
                    {"Template", Value("")}}) {}
  CT_NUMBER(id)
  CT_TEXT(Name)
  CT_NUMBER(Dealer)
  CARGO_NUMBER(PayType, "PAYTYPE", 0)
  CARGO_LOGICAL(Active, "ACTIVE", false)
};

// def is the default used both to store and to read back; stored is the text expected under the
// tag.
struct CargoCase {
  const char* name;
  Value value;
  Value def;
  const char* stored;
};

TEST(CargoData, CodingFollowsTheDefaultsKind) {
  const CargoCase cases[] = {
      {"number", Value(7), Value(0), "7"},
      {"decimal", Value(Decimal::FromText("12.50")), Value(0), "12.5"},
      {"logical", Value(true), Value(false), "Y"},
      {"date", Value(Date::FromYMD(2024, 3, 5)), Value(Date()), "20240305"},
      {"array", Value(Array{Value(1), Value(2)}), Value(Array{}), "~[1,2]"},
      {"text", Value("[URGENT] call & see"), Value(""), "[URGENT] call & see"},
  };
  // For example, Decimal 12.50 with a numeric default is stored as "12.5" and must read back equal
  // to 12.50.
  for (const auto& c : cases) {
    WithCargo w;
    w.CargoData("TAG", c.value, c.def);
    EXPECT_EQ(w.Cargo.GetValue("TAG"), c.stored) << c.name;
    // Through the one-line text form and back, as it goes to the Cargo column.
    WithCargo back;
    // Text holding brackets and an ampersand has to survive this one-line form unchanged.
    back.Cargo = TagValue(w.Cargo.GetTVString());
    EXPECT_EQ(back.CargoData("TAG", c.def), c.value) << c.name;
  }
}

TEST(CargoData, ReadingLogicalsAndAbsentTags) {
  const std::pair<const char*, bool> logicals[] = {{"1", true},  {"yes", true}, {"True", true},
                                                   {"No", false}, {"", false},   {"0", false}};
  // 1, yes and True read as true; No, empty text and 0 read as false.
  for (auto [text, want] : logicals) {
    WithCargo w;
    w.Cargo.SetValue("FLAG", Value(text));
    EXPECT_EQ(w.CargoData("FLAG", Value(false)).Logical(), want) << text;
  }
  WithCargo w;
  // An absent tag gives back the default passed; a nil default gives empty text.
  EXPECT_EQ(w.CargoData("PayType", Value(0)), Value(0));
  EXPECT_EQ(w.CargoData("Missing", Value()), Value(""));
  w.Cargo.SetValue("N", Value("abc"));
  // Text that is not a number, read with a numeric default, falls back to that default.
  EXPECT_EQ(w.CargoData("N", Value(0)), Value(0));
}

class RecordTest : public DbFixture {};

// Saving a new record inserts it, clears IsNew and fills id from the server. A second record
// loaded with New by that id sees both column and Cargo values, and its Save updates in place,
// leaving one row.
TEST_F(RecordTest, NewRecordSaveLoadAndUpdate) {
  TTemplate t;
  t.SetName("Welcome");
  t.Set("Type", Value("EMAIL"));
  t.SetPayType(Decimal(7));
  t.SetActive(true);
  ASSERT_TRUE(t.Save()) << t.ErrorText;
  EXPECT_FALSE(t.IsNew);
  ASSERT_GT(t.id(), Decimal(0));

  TTemplate u;
  ASSERT_TRUE(u.New(Value(t.id())));
  EXPECT_EQ(u.Name(), "Welcome");
  EXPECT_EQ(u.PayType(), Decimal(7));
  EXPECT_TRUE(u.Active());

  u.SetDealer(Decimal(12));
  ASSERT_TRUE(u.Save()) << u.ErrorText;
  EXPECT_EQ(db->Scalar("SELECT Dealer FROM rizuziz.templates WHERE id=" + t.id().ToString()), "12");
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 1);
}

TEST_F(RecordTest, LoadOfMissingRowAndNullCargo) {
  TTemplate t;
  // A missing key sets Error and leaves the record new.
  EXPECT_FALSE(t.Load(Value(999)));
  EXPECT_TRUE(t.Error);
  EXPECT_TRUE(t.IsNew);

  db->Exec("INSERT INTO rizuziz.templates (Type, Name, Cargo) VALUES ('X','Y',NULL)");
  TTemplate u;
  EXPECT_TRUE(u.Load(Value(1)));
  EXPECT_TRUE(u.Cargo.Empty());
}

TEST_F(RecordTest, WrongKindIsRefusedNotDropped) {
  TTemplate t;
  EXPECT_FALSE(t.Set("Dealer", Value("twelve")));
  EXPECT_NE(t.ErrorText.find("Dealer"), std::string::npos);
  EXPECT_FALSE(t.Set("NoSuchColumn", Value("x")));
}

// The insert fails on the duplicate key 5, yet the record keeps that key and stays new.
TEST_F(RecordTest, FailedInsertKeepsKeyAndNewFlag) {
  db->Exec("INSERT INTO rizuziz.templates (id, Type, Name) VALUES (5,'X','taken')");
  TTemplate t;
  t.Set("id", Value(5));
  t.SetName("clash");
  EXPECT_FALSE(t.Save());
  EXPECT_TRUE(t.Error);
  EXPECT_TRUE(t.IsNew);
  EXPECT_EQ(t.id(), Decimal(5));
}

// Once a second connection deletes the row, the update fails with Error set and the row is not
// inserted again.
TEST_F(RecordTest, SaveOfARowDeletedElsewhereFailsAndWritesNothing) {
  TTemplate t;
  t.SetName("gone soon");
  ASSERT_TRUE(t.Save());
  Workstation2()->Execute("DELETE FROM rizuziz.templates");
  t.SetName("changed");
  EXPECT_FALSE(t.Save());
  EXPECT_TRUE(t.Error);
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 0);
}

TEST_F(RecordTest, DeleteAndListValues) {
  TTemplate fresh;
  EXPECT_TRUE(fresh.Delete());  // nothing to delete
  TTemplate t;
  t.SetName("bye");
  ASSERT_TRUE(t.Save());
  // ListValues starts with a FIELDS: block of upper-cased, padded names and CRLF line ends,
  // followed by a CARGO: block.
  std::string list = t.ListValues();
  EXPECT_EQ(list.rfind("FIELDS:\r\n", 0), 0u);
  EXPECT_NE(list.find(" NAME                bye\r\n"), std::string::npos);
  EXPECT_NE(list.find("CARGO:\r\n"), std::string::npos);
  EXPECT_TRUE(t.Delete());
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 0);
}

// A name that is not a column goes to Cargo. GetData matches names in any case, gives Cargo values
// back as text (3 becomes "3") and returns nil for unknown names.
TEST_F(RecordTest, DataAccessRowRoundTripAndNoDoubleInsert) {
  DataAccess row;
  ASSERT_TRUE(row.New("templates", "rizuziz"));
  EXPECT_TRUE(row.HasCargo);
  row.NewRow();
  row.SetData("Name", Value("placeholder"));
  row.SetData("Type", Value("P"));
  row.SetData("History", Value(3));  // not a column: goes to Cargo
  ASSERT_TRUE(row.SaveRow());
  EXPECT_FALSE(row.IsNew);
  Value id = row.IndexValue;
  ASSERT_TRUE(id.IsNumber());
  row.SetData("Name", Value("renamed"));
  // IndexValue holds the key from the insert, so this SaveRow is an update.
  ASSERT_TRUE(row.SaveRow());  // updates the row it inserted
  EXPECT_EQ(db->Count("SELECT COUNT(*) FROM rizuziz.templates"), 1);

  DataAccess again;
  ASSERT_TRUE(again.New("templates", "rizuziz"));
  ASSERT_TRUE(again.GetRow(id));
  EXPECT_EQ(again.GetData("name"), Value("renamed"));
  EXPECT_EQ(again.GetData("HISTORY"), Value("3"));
  EXPECT_TRUE(again.GetData("Nothing").IsNil());
  EXPECT_TRUE(again.DeleteRow());
  EXPECT_FALSE(again.GetRow(id));
  EXPECT_TRUE(again.IsNew);
}

}  // namespace

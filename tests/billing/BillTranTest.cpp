// The rating's reading of a transaction row (BillTran) against the
// Transaction object's: the plain number and cargo forms read without the
// general readers, and whole rows of every column kind, NULLs and odd texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "acquirers/TransactionCls.h"
#include "billing/BillTran.h"
#include "common/TagValueCls.h"
#include "data/TMySQL.h"
#include "support/DbFixture.h"

namespace {

TEST(BillTranPlainForms, NumbersReadAsDecimalParseReadsThem) {
  struct Case {
    const char* text;
    bool plain;  // read by the plain reader (else left to the general one)
  } cases[] = {
      {"12.50", true},  {"10.00", true},   {"100", true},         {"0.00", true},
      {"0", true},      {"-0.00", true},   {"-3.10", true},       {"-120.00", true},
      {"000.10", true}, {"0.05", true},    {"7.0", true},         {"1000000.00", true},
      {"123456789012345678", true},        {"12345678901234567.8", true},
      {"1234567890123456789", false},      {"1e2", false},        {" 1", false},
      {"1 ", false},    {"+1", false},     {"5.", false},         {".5", false},
      {"", false},      {"-", false},      {"1.2.3", false},      {"1,5", false},
  };
  for (const auto& c : cases) {
    Decimal plain;
    EXPECT_EQ(BILLTRANPLAINNUMBER(c.text, plain), c.plain) << c.text;
    if (!c.plain) continue;
    const auto general = Decimal::Parse(c.text);
    ASSERT_TRUE(general.has_value()) << c.text;
    EXPECT_TRUE(plain.Mantissa() == general->Mantissa()) << c.text;
    EXPECT_EQ(plain.Scale(), general->Scale()) << c.text;
  }
}

TEST(BillTranPlainForms, CargoReadsAsTheRecordReadsIt) {
  struct Case {
    const char* text;
    bool plain;
  } cases[] = {
      {"ICCODE=90001&FUNDREF=FR1", true},
      {"", true},
      {"iccode = 00301&fundRef", true},               // tag trimmed and without case; a flag
      {" ICCODE =a=b&ACQISO= E1 &ICCODE=z", true},    // the last of a tag wins
      {"ICCODE=1&", true},
      {"=v&ICCODE=&X", true},
      {"BIN=411111&TOKEN=t", true},                   // none of the three tags
      {"\tFUNDREF\r=F9", true},
      {"&ICCODE=1", false},                           // a leading "&" is dropped by the record
      {"ICCODE=a&&b&FUNDREF=F", false},               // "&&" is an "&" inside the value
      {"ICCODE=[A=1][A=2]&FUNDREF=F", false},         // a group
      {"FUNDREF=&[x&]", false},                       // escaped brackets
      {"\"ICCODE=5\"", false},                        // a quoted text
      {"?iccode=7&fundref", false},                   // a URL query string
  };
  const std::array<const char*, 3> tags = {"ICCODE", "FUNDREF", "ACQISO"};
  for (const auto& c : cases) {
    std::array<std::string_view, 3> values{};
    EXPECT_EQ(BILLTRANPLAINCARGO(c.text, values), c.plain) << c.text;
    if (!c.plain) continue;
    const TagValue record(c.text);
    for (size_t i = 0; i < tags.size(); ++i) {
      EXPECT_EQ(std::string(values[i]), record.GetValue(tags[i])) << c.text << " " << tags[i];
      EXPECT_EQ(values[i].data() != nullptr, record.Has(tags[i])) << c.text << " " << tags[i];
    }
  }
}

class BillTranRows : public DbFixture {};

// Every value the rating reads, the same from the row as from the object.
void ExpectSameTran(const BillTran& b, const Transaction& t, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(b.MerchID(), t.MerchID());
  EXPECT_EQ(b.Oper(), t.Oper());
  EXPECT_EQ(b.DateTime(), t.DateTime());
  EXPECT_EQ(b.TranType(), t.TranType());
  EXPECT_EQ(b.CardType(), t.CardType());
  EXPECT_EQ(b.CardNum(), t.CardNum());
  EXPECT_EQ(b.EntryMethod(), t.EntryMethod());
  EXPECT_EQ(b.Approved(), t.Approved());
  EXPECT_EQ(b.Voided(), t.Voided());
  const std::vector<std::pair<Decimal, Decimal>> numbers = {
      {b.Amount(), t.Amount()},     {b.UserFee(), t.UserFee()},
      {b.ISOFee(), t.ISOFee()},     {b.HaulageFee(), t.HaulageFee()},
      {b.BillAmount(), t.BillAmount()}};
  for (const auto& [mine, its] : numbers) {
    EXPECT_EQ(mine.ToString(), its.ToString());
    EXPECT_EQ(mine.Scale(), its.Scale());
  }
  EXPECT_EQ(b.TranCode(), t.TranCode());
  EXPECT_EQ(b.Acquirer(), t.id_acquirer().ToInt64());
  EXPECT_EQ(b.ICCode(), t.ICCode());
  EXPECT_EQ(b.FundRef(), t.FundRef());
  EXPECT_EQ(b.AcqISO(), t.AcqISO());
  EXPECT_EQ(b.IsFinancial(), t.IsFinancial());
  EXPECT_EQ(b.IsPayable(), t.IsPayable());
  EXPECT_EQ(b.IsBatch(), t.IsBatch());
  EXPECT_EQ(b.IsFunded(), t.IsFunded());
  EXPECT_EQ(b.IsDebitCard(), t.IsDebitCard());
  EXPECT_EQ(b.IsPayFac(), t.IsPayFac());
  EXPECT_EQ(b.ListInfo(), t.ListInfo());
}

TEST_F(BillTranRows, RowsReadAsTheTransactionObjectReadsThem) {
  ASSERT_TRUE(OSERVER->Execute(
      "INSERT INTO `transaction` (MerchantID, Oper, DateTime, TranType, Approved, Voided, "
      "CardType, CardNum, Amount, UserFee, ISOFee, HaulageFee, EntryMethod, id_aquirer, Cargo) "
      "VALUES "
      "('B1', '001', '2026-11-03 10:00:00', 'SALE', 1, 0, 'VISA', '4111', 12.50, 0, 0.25, 0.05, "
      "'T', 8, 'ICCODE=90001&FUNDREF=FR1'),"
      "('B1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      "('B1', '', '2026-11-30 23:59:59', 'sAle', 5, 0, ' debit', '', -10.00, 0.10, 100.00, 0, "
      "'C', 3, 'ICCODE=[A=1][A=2]&FUNDREF=x&&y&acqiso= E1 '),"
      "('B1', 'X', '2026-11-04 00:00:00', ' RET', 1, 1, 'INTERAC', '', 7.00, 0, 0, 0, '', 0, "
      "'\"ICCODE=5\"'),"
      "('B1', 'Y', '2026-11-05 12:00:00', 'XFER', 1, 0, 'FUND', 'M2', -25.00, 0, 0, 0, '', 8, "
      "'?iccode= 00301 &fundref')"))
      << OSERVER->Error();
  // Each row read twice: through the row (BillTranReader) and through an
  // object loaded from the same row, which is also copied into a BillTran
  // (From). The second statement gives a logical column as text, which the
  // reader leaves to the object to convert.
  const char* statements[] = {
      "SELECT * FROM `transaction` WHERE MerchantID='B1' ORDER BY TranCode",
      "SELECT TranCode, MerchantID, Oper, DateTime, TranType, CAST(Approved AS CHAR) AS Approved, "
      "Voided, CardType, CardNum, EntryMethod, Amount, UserFee, ISOFee, HaulageFee, id_aquirer, "
      "Cargo FROM `transaction` WHERE MerchantID='B1' ORDER BY TranCode",
  };
  for (const char* sql : statements) {
    BillTranReader reader;
    BillTran fromRow, fromObject;
    const Transaction layout;
    TMySQLFieldList fields;
    std::vector<int> members;
    int rows = 0;
    ASSERT_TRUE(OSERVER->Scan(
        sql,
        [&](const TMySQLFieldList& f) {
          reader.Head(f);
          fields = f;
          members = layout.ColumnMembers(f);
        },
        [&](const TMySQLRowView& row) {
          Transaction object;
          object.LoadColumns(fields, members, row);
          reader.Read(row, fromRow);
          ++rows;
          ExpectSameTran(fromRow, object, "row " + std::to_string(rows) + " of " + sql);
          fromObject.From(object);
          ExpectSameTran(fromObject, object, "copy of row " + std::to_string(rows));
        }))
        << OSERVER->Error();
    EXPECT_EQ(rows, 5) << sql;
  }
}

}  // namespace

#include "dealers/AcqRevenue.h"

#include <cctype>

#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"

namespace {

Decimal NumberOf(const Value& v) {
  if (v.IsNumber()) return v.Number();
  if (v.IsText()) {
    std::string t;
    for (char c : v.Text())
      if (c != '$' && c != ',' && c != ' ') t += c;
    return Decimal::Parse(t).value_or(Decimal());
  }
  return Decimal();
}

std::string TextOf(const Value& v) {
  if (v.IsText()) return v.Text();
  if (v.IsNumber()) return v.Number().ToString();
  return {};
}

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

}  // namespace

std::vector<AcqRevRow> ACQREVROWS(int acqId, const std::string& date8) {
  std::vector<AcqRevRow> rows;
  for (const Value& v :
       SQLGETLIST("SELECT MerchID,VisaMerch,Name FROM merchant WHERE Status IN ('A','C') AND "
                  "(VisaAqu=%1 OR McrdAqu=%1) ORDER BY VisaMerch,MerchID",
                  acqId)) {
    if (!v.IsArray() || v.ArrayPtr()->size() < 3) continue;
    const Array& r = *v.ArrayPtr();
    rows.push_back({TextOf(r[0]), TextOf(r[1]), TextOf(r[2]), Decimal(), Decimal(), 0});
  }
  if (rows.empty()) return rows;
  for (const Value& v :
       SQLGETLIST("SELECT id,MerchID,Residual,Sales FROM AcqRevenue WHERE id_Acq=%1 AND Date=%2 "
                  "ORDER BY id",
                  acqId, date8)) {
    if (!v.IsArray() || v.ArrayPtr()->size() < 4) continue;
    const Array& r = *v.ArrayPtr();
    const std::string merch = TextOf(r[1]);
    for (auto& row : rows) {
      // Only the first stored row of a merchant is shown and kept.
      if (row.merchID == merch && row.id == 0) {
        row.id = NumberOf(r[0]).ToInt64();
        row.residual = NumberOf(r[2]);
        row.sales = NumberOf(r[3]);
        break;
      }
    }
  }
  return rows;
}

std::string ACQREVTOTALTEXT(const std::vector<AcqRevRow>& rows) {
  int count = 0;
  Decimal sum;
  for (const auto& r : rows) {
    if (!r.residual.IsZero()) ++count;
    sum = sum + r.residual;
  }
  return "Total [" + std::to_string(count) + "] $" + STRC(sum);
}

AcqRevAction ACQREVACTION(const AcqRevRow& row) {
  if (row.id == 0) return row.residual.IsZero() ? AcqRevAction::None : AcqRevAction::Insert;
  if (row.residual.IsZero() && row.sales.IsZero()) return AcqRevAction::Delete;
  return AcqRevAction::Update;
}

int ACQREVSTORE(const std::vector<AcqRevRow>& rows, int acqId, const std::string& date8) {
  int failures = 0;
  for (const auto& row : rows) {
    const AcqRevAction action = ACQREVACTION(row);
    if (action == AcqRevAction::None) continue;
    std::string stmt;
    std::string failure;
    switch (action) {
      case AcqRevAction::Insert:
        stmt = SQLSUBSTITUTE(
            "INSERT INTO AcqRevenue (Date,MerchID,id_Acq,Residual,Sales) VALUES (%1,%2,%3,%4,%5)",
            date8, row.merchID, acqId, row.residual, row.sales);
        failure = "Append error " + row.merchID + "\n" + stmt;
        break;
      case AcqRevAction::Delete:
        stmt = SQLSUBSTITUTE("DELETE FROM AcqRevenue WHERE id=%1", Value(row.id));
        failure = "Delete 0 record error " + row.merchID;
        break;
      default:
        stmt = SQLSUBSTITUTE("UPDATE AcqRevenue SET Residual=%1,Sales=%2 WHERE id=%3", row.residual,
                             row.sales, Value(row.id));
        failure = "Update error " + row.merchID + "\n" + stmt;
        break;
    }
    if (!OSERVER || !OSERVER->Execute(stmt)) {
      ++failures;
      OPERATOR().Message(MsgKind::Stop, "Post Acquirer Revenue", failure);
    }
  }
  return failures;
}

std::string ACQREVMONTH(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() != 6) return {};
  int month = 0, year = 0;
  if (text.find('/') != std::string::npos || text.find('-') == std::string::npos) {
    month = std::stoi(digits.substr(0, 2));
    year = std::stoi(digits.substr(2));
    if (month < 1 || month > 12) {  // "YYYYMM"
      year = std::stoi(digits.substr(0, 4));
      month = std::stoi(digits.substr(4));
    }
  } else {
    year = std::stoi(digits.substr(0, 4));
    month = std::stoi(digits.substr(4));
  }
  if (month < 1 || month > 12 || year < 1900) return {};
  return STZ(Decimal(year), 4) + STZ(Decimal(month), 2) + "01";
}

void ACQREVENUE() {
  const std::string today = PROGRAMCLOCK().Now().date.Text8();
  const auto answer = OPERATOR().Input("Acquirer Revenue for Month", "Month (MM/YYYY)",
                                       today.substr(4, 2) + "/" + today.substr(0, 4));
  if (!answer) return;
  const std::string date8 = ACQREVMONTH(*answer);
  if (date8.empty()) {
    OPERATOR().Message(MsgKind::Exclamation, "Acquirer Revenue for Month",
                       "Invalid month " + *answer);
    return;
  }
  const std::string caption =
      std::string(kMonths[std::stoi(date8.substr(4, 2)) - 1]) + " " + date8.substr(0, 4);

  const AcqProList& acqs = ACQLIST();
  std::vector<std::string> names;
  for (const auto& a : acqs) names.push_back(a.name);
  const int pick = GETSEL(names, "Select Acquirer");
  if (pick <= 0 || pick > static_cast<int>(acqs.size())) return;
  const AcqProEntry acq = acqs[pick - 1];

  std::vector<AcqRevRow> rows = ACQREVROWS(acq.id, date8);
  if (rows.empty()) {
    OPERATOR().Message(MsgKind::Info, "Post Acquirer Revenue",
                       "There are no active merchants using " + acq.name);
    return;
  }

  // Two editable money fields per merchant.
  Array labels, values, formats;
  for (const auto& r : rows) {
    const std::string head = r.merchID + " " + r.mid + " " + r.name;
    labels.push_back(Value(head + " Residual"));
    values.push_back(Value(r.residual));
    formats.push_back(Value("999999.99"));
    labels.push_back(Value(head + " Gross Sales"));
    values.push_back(Value(r.sales));
    formats.push_back(Value("999999.99"));
  }
  const Array result = INPUTWINDOW("Acquirer Revenue " + acq.name + " " + caption, labels, values,
                                   formats, -1, -1, true, {"Update", "Cancel"});
  if (result.empty() || INPUTWINCANCELLED(Value(result)) || result.size() < rows.size() * 2 ||
      result[0].IsNil())
    return;
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].residual = NumberOf(result[i * 2]).Round(2);
    rows[i].sales = NumberOf(result[i * 2 + 1]).Round(2);
  }
  OPERATOR().Status(ACQREVTOTALTEXT(rows));
  ACQREVSTORE(rows, acq.id, date8);
}

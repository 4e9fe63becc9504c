#include "dealers/AcqRevenue.h"

#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "dealers/AcqPro.h"
#include "shell/Selection.h"
#include "ui/Kit.h"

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

}  // namespace

std::vector<AcqRevRow> ACQREVROWS(int acqId, const std::string& date8) {
  std::vector<AcqRevRow> rows;
  // Status letters compare exactly: a lower-case "c" is not Class A.
  for (const Value& v :
       SQLGETLIST("SELECT MerchID,VisaMerch,Name FROM merchant WHERE BINARY Status IN ('A','C') "
                  "AND (VisaAqu=%1 OR McrdAqu=%1) ORDER BY VisaMerch,MerchID",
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

namespace {

// Inserts the merchant's row of the month unless one is stored by now (typed
// in on another workstation while this window was open): the window keeps
// one row per merchant, acquirer and month. False when the statement failed.
bool InsertOnce(const AcqRevRow& row, int acqId, const std::string& date8, std::string& stmt) {
  stmt = SQLSUBSTITUTE(
      "INSERT INTO AcqRevenue (Date,MerchID,id_Acq,Residual,Sales) SELECT %1,%2,%3,%4,%5 FROM DUAL "
      "WHERE NOT EXISTS (SELECT 1 FROM AcqRevenue WHERE Date=%1 AND MerchID=%2 AND id_Acq=%3)",
      date8, row.merchID, acqId, row.residual, row.sales);
  if (!OSERVER->Execute(stmt)) return false;
  if (OSERVER->AffectedRows() > 0) return true;
  // Stored meanwhile: the values typed here replace it, as an update would.
  stmt = SQLSUBSTITUTE(
      "UPDATE AcqRevenue SET Residual=%4,Sales=%5 WHERE Date=%1 AND MerchID=%2 AND id_Acq=%3",
      date8, row.merchID, acqId, row.residual, row.sales);
  return OSERVER->Execute(stmt);
}

}  // namespace

int ACQREVSTORE(const std::vector<AcqRevRow>& rows, int acqId, const std::string& date8,
                const std::vector<AcqRevRow>* shown) {
  int failures = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const AcqRevRow& row = rows[i];
    if (shown && i < shown->size()) {
      const AcqRevRow& was = (*shown)[i];
      if (was.merchID == row.merchID && was.residual == row.residual && was.sales == row.sales)
        continue;
    }
    const AcqRevAction action = ACQREVACTION(row);
    if (action == AcqRevAction::None) continue;
    std::string stmt;
    std::string failure;
    bool ok = OSERVER != nullptr;
    switch (action) {
      case AcqRevAction::Insert:
        ok = ok && InsertOnce(row, acqId, date8, stmt);
        failure = "Append error " + row.merchID + "\n" + stmt;
        break;
      case AcqRevAction::Delete:
        stmt = SQLSUBSTITUTE("DELETE FROM AcqRevenue WHERE id=%1", Value(row.id));
        ok = ok && OSERVER->Execute(stmt);
        failure = "Delete 0 record error " + row.merchID;
        break;
      default:
        stmt = SQLSUBSTITUTE("UPDATE AcqRevenue SET Residual=%1,Sales=%2 WHERE id=%3", row.residual,
                             row.sales, Value(row.id));
        ok = ok && OSERVER->Execute(stmt);
        // A row deleted on another workstation since the window read it is
        // stored anew, as a row the window had not found would be.
        if (ok && OSERVER->AffectedRows() == 0 && !row.residual.IsZero())
          ok = InsertOnce(row, acqId, date8, stmt);
        failure = "Update error " + row.merchID + "\n" + stmt;
        break;
    }
    if (!ok) {
      ++failures;
      OPERATOR().Message(MsgKind::Stop, "Post Acquirer Revenue", failure);
    }
  }
  return failures;
}

namespace {

// The grid's columns: only the two money columns are edited in place.
constexpr int kResidualCol = 4;
constexpr int kSalesCol = 5;
const char* const kMoneyMask = "$ 999,999.99";

// Residual and sales of every row as the grid holds them.
void ReadGrid(const kit::Grid& grid, std::vector<AcqRevRow>& rows) {
  for (size_t i = 0; i < rows.size() && static_cast<int>(i) < grid.RowCount(); ++i) {
    const int r = static_cast<int>(i) + 1;
    rows[i].residual = grid.Cell(r, kResidualCol).Number().Round(2);
    rows[i].sales = grid.Cell(r, kSalesCol).Number().Round(2);
  }
}

}  // namespace

void ACQREVENUE() {
  const ReportPeriod month = SELECTMONTH("Acquirer Revenue for Month");
  if (month.size() < 3) return;
  const std::string date8 = month[0].Text();
  const std::string caption = month[2].Text();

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

  kit::Window w("AcqRevenue", "Acquirer Revenue " + acq.name + " " + caption, 570, 470);
  kit::Grid& grid = w.AddGrid("grid_rev", {10, 10, 550, 360},
                              {{"MerchID", 70},
                               {"MID", 90},
                               {"Merchant", 200},
                               {"Residual", 75, true, true, kMoneyMask},
                               {"Gross Sales", 80, true, true, kMoneyMask}});
  // The column widths are those of the window's design; a compact font lets
  // a full "$ 999,999.99" and a merchant ID show in them uncut.
  grid.SetFont({"Arial", 8});
  for (const auto& r : rows) {
    grid.AddRow({Value(r.merchID), Value(r.mid), Value(r.name), Value(r.residual), Value(r.sales)});
  }
  // The rows as the grid gives them back untouched: only rows changed since
  // are stored.
  std::vector<AcqRevRow> shown = rows;
  ReadGrid(grid, shown);
  w.AddLabel("l_total", "TOTAL [0] $0.00", {378, 10, 350, 22});
  w.AddButton("b_cancel", "Cancel", {410, 350, 100, 30});
  w.AddButton("b_update", "Update", {410, 460, 100, 30});

  w.On("grid_rev", kit::Action::Edit, [&](const kit::Event&) {
    std::vector<AcqRevRow> now = rows;
    ReadGrid(grid, now);
    w.Set("l_total", "Caption", Value(ACQREVTOTALTEXT(now)));
  });
  w.On("b_cancel", kit::Action::Click, [&](const kit::Event&) { w.Release(); });
  w.On("b_update", kit::Action::Click, [&](const kit::Event&) {
    // One press stores once, however fast the second one comes.
    w["b_update"].SetEnabled(false);
    ReadGrid(grid, rows);
    ACQREVSTORE(rows, acq.id, date8, &shown);
    w.Release();
  });
  w.Activate();
}

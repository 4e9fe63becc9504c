#pragma once
// Small hand-made months for the billing-plan tests: merchants with their
// rate columns and cargo, interchange codes, transactions and funding rows
// written straight into the fixture's databases, and a reader of a PDF's
// words and positions through pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "acquirers/ICCodeCls.h"
#include "billing/BillPlan.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/TagValueCls.h"
#include "data/DataCache.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "merchants/MerchantCls.h"
#include "shell/Settings.h"
#include "support/DbFixture.h"
#include "support/TestDecimal.h"

// Rows are written with designated initializers naming only what differs
// from the defaults; every member of Tx has a default, so the warning about
// members left out says nothing here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace plantest {

// One right-hand cell of a statement section as the plans write it.
inline std::string Td(const std::string& attrs, const std::string& content) {
  return "          <TD " + attrs + ">" + content + "</td>\r\n";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One transaction row. Defaults: an approved Visa sale of our own acquirer,
// already funded, on 3 November 2026.
struct Tx {
  std::string type = "SALE";
  std::string card = "VISA";
  std::string amount = "0";
  std::string dt = "2026-11-03 10:00:00";
  bool approved = true;
  bool voided = false;
  std::string ic;  // interchange code, "" for none
  std::string userFee = "0";
  std::string isoFee = "0";    // platform fee
  std::string haulage = "0";  // platform charge
  std::string entry;
  std::string cardNum;  // the counterpart of a transfer
  std::string oper;
  int acquirer = 8;
  bool funded = true;
  std::string acqIso;  // the acquirer entity
  std::string postDate;  // "" = the date-time
};

class PlanFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    CACHECLEAR();
    MERCHCACHECLEAR();
    CUSER = "tester";
    SETTSAVE("Admin Email", Value("admin@example.com"));
  }
  void TearDown() override {
    MERCHCACHECLEAR();
    CACHECLEAR();
    DbFixture::TearDown();
  }

  // A merchant with these column values and cargo tags.
  void AddMerchant(const std::string& id, const Pairs& cols, const Pairs& cargo = {}) {
    TagValue tv;
    for (const auto& [k, v] : cargo) tv.Set(k, Value(v));
    std::string names = "MerchID, Name, Status, Cargo";
    std::string values = SQLWRAP(Value(id)) + ", " + SQLWRAP(Value("Shop " + id)) + ", 'A', " +
                         SQLWRAP(Value(tv.GetTVString()));
    for (const auto& [k, v] : cols) {
      names += ", `" + k + "`";
      values += ", " + SQLWRAP(Value(v));
    }
    ASSERT_TRUE(OSERVER->Execute("INSERT INTO merchant (" + names + ") VALUES (" + values + ")"))
        << OSERVER->Error();
    MERCHCACHECLEAR();
  }

  // A stored "Elavon" interchange code with these flag letters and brand.
  static void AddICCode(const std::string& code, const std::string& flags,
                        const std::string& brand = "Visa") {
    ICCodeCls c;
    c.Source = "Elavon";
    c.Code = code;
    c.Descrip = "Code " + code;
    c.Short = "S" + code;
    c.Brand = brand;
    c.Flags = ICFLAGSTEXT(flags);
    c.CostTable.push_back({Date::FromYMD(2026, 1, 1), Decimal(150), Decimal(10)});
    EXPECT_TRUE(c.Save()) << c.ErrorMsg;
  }

  // The rows in one statement.
  static void AddTx(const std::string& merch, const std::vector<Tx>& rows) {
    if (rows.empty()) return;
    std::string sql =
        "INSERT INTO `transaction` (MerchantID, DateTime, PostDate, TranType, Approved, Voided, "
        "CardType, CardNum, Amount, UserFee, ISOFee, HaulageFee, EntryMethod, id_aquirer, Oper, "
        "Cargo) VALUES ";
    static int ref = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Tx& t = rows[i];
      TagValue tv;
      if (!t.ic.empty()) tv.Set("ICCODE", Value(t.ic));
      if (t.funded) tv.Set("FUNDREF", Value("F" + std::to_string(++ref)));
      if (!t.acqIso.empty()) tv.Set("ACQISO", Value(t.acqIso));
      sql += std::string(i ? ", " : "") + "(" +
             SQLSUBSTITUTEV("%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15, %16",
                            Array{Value(merch), Value(t.dt),
                                  Value(t.postDate.empty() ? t.dt : t.postDate), Value(t.type),
                                  Value(t.approved ? 1 : 0), Value(t.voided ? 1 : 0),
                                  Value(t.card), Value(t.cardNum), Value(D(t.amount.c_str())),
                                  Value(D(t.userFee.c_str())), Value(D(t.isoFee.c_str())),
                                  Value(D(t.haulage.c_str())), Value(t.entry),
                                  Value(t.acquirer), Value(t.oper), Value(tv.GetTVString())}) +
             ")";
    }
    ASSERT_TRUE(OSERVER->Execute(sql)) << OSERVER->Error();
  }

  // A funding-ledger row with these fees.
  static void AddFunding(const std::string& merch, const std::string& dt, const std::string& type,
                         const char* fees, const std::string& ref) {
    ASSERT_TRUE(OSERVER->Execute(SQLSUBSTITUTE(
        "INSERT INTO funding (MerchID, DateTime, FileName, TranType, RefNum, Amount, Fees, Total) "
        "VALUES (%1, %2, 'F1', %3, %4, 0, %5, 0)",
        merch, dt, type, ref, D(fees))))
        << OSERVER->Error();
  }

  static BillPeriod November() {
    return {Date::FromYMD(2026, 11, 1), Date::FromYMD(2026, 12, 1)};
  }

  // The merchant's calculator with November rated.
  static BillPlanRef Rated(const std::string& merch) {
    BillPlanRef p = BILLPLANMERCH(merch);
    if (!p) return p;
    p->Dates = November();
    EXPECT_TRUE(p->CalcMonthly());
    return p;
  }
};

// ---- PDF read back -------------------------------------------------------------

struct PdfWord {
  std::string text;
  double xMin, yMin, xMax, yMax;  // points from the top-left corner
};

inline double Mm(double pt) {
  return pt * 25.4 / 72.0;
}

// Writes the bytes, checks the file with qpdf and reads its words with
// pdftotext -bbox.
inline std::vector<PdfWord> PdfWords(const std::string& bytes, const std::string& folder,
                                     std::string* qpdfOut = nullptr) {
  const std::string pdf = folder + "/section.pdf";
  const std::string html = folder + "/section.html";
  {
    std::ofstream f(pdf, std::ios::binary);
    f << bytes;
  }
  auto run = [](const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      const int rc = pclose(p);
      if (rc != 0) out += "\nexit " + std::to_string(rc);
    }
    return out;
  };
  if (qpdfOut) *qpdfOut = run("qpdf --check '" + pdf + "' 2>&1");
  run("pdftotext -bbox '" + pdf + "' '" + html + "' 2>&1");
  std::ifstream in(html);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<PdfWord> words;
  static const std::regex re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    std::string w = m[5].str();
    for (const auto& [ent, ch] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                  {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                  {"&amp;", "&"}})
      for (size_t at = w.find(ent); at != std::string::npos; at = w.find(ent, at + ch.size()))
        w.replace(at, ent.size(), ch);
    words.push_back({w, std::stod(m[1].str()), std::stod(m[2].str()),
                     std::stod(m[3].str()), std::stod(m[4].str())});
  }
  return words;
}

// The first word with this text at or below `fromRowMm` (mm from the top).
inline const PdfWord* FindWord(const std::vector<PdfWord>& words, const std::string& text,
                               double fromRowMm = 0) {
  for (const auto& w : words)
    if (w.text == text && Mm(w.yMax) >= fromRowMm) return &w;
  return nullptr;
}

// A plan's section printed at row 40 of a new PDF in `folder` (made when
// missing), with the words read back; the file must pass qpdf's check.
struct PrintedSection {
  SectionSizes size;
  std::vector<PdfWord> words;
};

inline void PrintSection(TBillPlan& plan, const std::string& folder, PrintedSection& out) {
  std::filesystem::create_directories(folder);
  PdfCls pdf;
  ASSERT_TRUE(pdf.New(folder + "/work.pdf", "Section"));
  out.size = plan.StmtPDF(40, Array{}, pdf);
  std::string check;
  out.words = PdfWords(pdf.ExportBytes(), folder, &check);
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
}

}  // namespace plantest

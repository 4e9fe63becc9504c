// Every merchant and dealer of the demo month in its real window: shown and
// left as it was, page by page, it asks nothing and writes nothing; changed,
// it passes every save rule of its window and asks only to confirm the
// change. The demo's records are what the windows' own rules accept.
#include <gtest/gtest.h>

#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "DemoFixture.h"
#include "data/SQLFunc.h"
#include "dealers/DealerEdit.h"
#include "merchedit/MerchEdit.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace {

class DemoWindowsTest : public DemoFixture {
 protected:
  void TearDown() override {
    if (kit::Window* w = KitFindWindow(MERCHEDITWINDOW)) w->Release();
    for (int i = 0; i < 5; ++i) KitPump();
    DemoFixture::TearDown();
  }
  // The table's rows as the server checksums them: any write changes it.
  static std::string Checksum(const std::string& table) {
    const Array rows = SQLGETLIST("CHECKSUM TABLE " + table);
    return rows.empty() ? "" : rows[0].Arr()[1].Number().ToString();
  }
  static std::vector<std::string> Items(const std::string& window, const std::string& control) {
    std::vector<std::string> out;
    for (const Value& v : KitGet(window, control, "Items").Arr()) out.push_back(v.Text());
    return out;
  }
  std::string Told() const {
    std::string text;
    for (const auto& s : op->shown) text += s.title + ": " + s.text + "\n";
    return text;
  }
  // Shows every merchant of every status entry in turn, as the operator
  // picks them from the list, and runs `each` on the one shown.
  void EveryMerchant(
      const std::function<void(const std::string& id, const std::string& status)>& each) {
    MERCHEDIT();
    ASSERT_NE(KitFindWindow(MERCHEDITWINDOW), nullptr);
    const size_t statuses = Items(MERCHEDITWINDOW, "cb_showall").size();
    for (size_t s = 1; s <= statuses; ++s) {
      KitFill(MERCHEDITWINDOW, "cb_showall", Value(static_cast<int>(s)));
      const size_t lines = Items(MERCHEDITWINDOW, "l_merchants").size();
      for (size_t i = 1; i <= lines; ++i) {
        KitFill(MERCHEDITWINDOW, "l_merchants", Value(static_cast<int>(i)));
        const std::string id = MERCHEDSHOWN();
        each(
            id,
            ALLTRIM(
                SQLGETVALUE("SELECT Status FROM merchant WHERE MerchID=%1", Value(""), id).Text()));
      }
    }
  }
};

TEST_F(DemoWindowsTest, EveryMerchantIsShownAndLeftWithoutAQuestion) {
  const std::string merchants = Checksum("merchant"), audit = Checksum("MerchAudit");
  std::set<std::string> seen;
  op->shown.clear();
  EveryMerchant([&](const std::string& id, const std::string& status) {
    SCOPED_TRACE(id);
    seen.insert(id);
    for (int page = 1; page <= 11; ++page) KitFill(MERCHEDITWINDOW, "tab_1", Value(page));
    // The acquirer of the merchants it acquires is named on the MID/TID page.
    if (status != "N") {
      EXPECT_EQ(KitGet(MERCHEDITWINDOW, "co_visaaqu", "DisplayValue").Text(), "Elavon");
    }
    // Leaving the one shown before asked nothing.
    EXPECT_EQ(Told(), "");
    op->shown.clear();
  });
  EXPECT_TRUE(MERCHEDEXIT());
  EXPECT_EQ(Told(), "");
  EXPECT_EQ(static_cast<long>(seen.size()), Count("SELECT COUNT(*) FROM merchant"));
  EXPECT_EQ(Checksum("merchant"), merchants);
  EXPECT_EQ(Checksum("MerchAudit"), audit);
}

TEST_F(DemoWindowsTest, EveryMerchantPassesTheSaveRulesOfItsWindow) {
  // A change to each editable merchant is saved on leaving it: every rule
  // passes, and the confirmation lists that one change alone.
  std::string changed;  // the merchant changed and not yet left
  int saved = 0;
  auto left = [&] {
    if (changed.empty()) return;
    SCOPED_TRACE(changed);
    ASSERT_EQ(op->shown.size(), 1u) << Told();
    const auto& box = op->shown[0];
    EXPECT_EQ(box.title, "Merchant Profile Update");
    EXPECT_NE(box.text.find("CONTACT : OLD="), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find(" : OLD="), box.text.rfind(" : OLD=")) << box.text;
    EXPECT_EQ(
        SQLGETVALUE("SELECT Contact FROM merchant WHERE MerchID=%1", Value(""), changed).Text(),
        "Checked " + changed);
    ++saved;
    changed.clear();
  };
  op->shown.clear();
  EveryMerchant([&](const std::string& id, const std::string& status) {
    left();
    op->shown.clear();
    op->answers.clear();
    // Cancelled profiles are read-only.
    if (status == "S" || status == "X") return;
    KitFill(MERCHEDITWINDOW, "t_contact", Value("Checked " + id));
    op->Answer("ok");
    changed = id;
  });
  EXPECT_TRUE(MERCHEDEXIT());
  left();
  EXPECT_EQ(saved, Count("SELECT COUNT(*) FROM merchant WHERE Status NOT IN ('S','X')"));
}

TEST_F(DemoWindowsTest, EveryDealerIsShownLeftAndSavedWithoutAQuestion) {
  const std::string dealers = Checksum("dealer");
  auto drive = [&](const std::function<void(int)>& each) {
    bool opened = false;
    KitWhenModal([&](QWidget* m) {
      ASSERT_EQ(KitModalName(m), DEALEREDITWINDOW);
      opened = true;
      const size_t names = Items(DEALEREDITWINDOW, "co_dealer").size();
      EXPECT_EQ(static_cast<long>(names), Count("SELECT COUNT(*) FROM dealer"));
      for (size_t i = 1; i <= names; ++i) {
        KitFill(DEALEREDITWINDOW, "co_dealer", Value(static_cast<int>(i)));
        for (int page = 1; page <= 8; ++page) KitFill(DEALEREDITWINDOW, "tab_dealer", Value(page));
        each(static_cast<int>(i));
      }
      KitClick(DEALEREDITWINDOW, "b_done");
      if (kit::Window* w = KitFindWindow(DEALEREDITWINDOW); w && w->IsActive()) w->Release();
    });
    DEALEREDIT();
    EXPECT_TRUE(opened);
  };
  op->shown.clear();
  drive([](int) {});
  EXPECT_EQ(Told(), "");
  EXPECT_EQ(Checksum("dealer"), dealers);
  // Changed, each is stored when the operator moves on, without a word.
  drive([](int i) {
    KitFill(DEALEREDITWINDOW, "t_fax", Value("416-555-02" + std::to_string(10 + i)));
  });
  EXPECT_EQ(Told(), "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM dealer WHERE Fax LIKE '416-555-02%'"),
            Count("SELECT COUNT(*) FROM dealer"));
}

}  // namespace

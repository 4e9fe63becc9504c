// The property grid's typed editors and the HTML view that loads nothing.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QFontMetrics>
#include <QValidator>

#include "ui/HtmlView.h"
#include "ui/PropertyGrid.h"

using kit::Action;

namespace {

// The all-settings window: one category, a property per setting.
struct Settings : ::testing::Test {
  // The window is declared before pg because pg's initializer adds the grid to it; members are
  // built in declaration order, so swapping the two would use the window before it exists.
  kit::Window w{"SettEdit", "All Company Settings", 634, 568};
  kit::PropertyGrid& pg = w.AddPropertyGrid("pg_1", {10, 10, 600, 480});
  // Each Change event from the grid appends the property name and its new value here, in the order
  // raised, so tests can check what an operator edit saves and that program sets save nothing.
  std::vector<std::pair<std::string, Value>> saved;
  void SetUp() override {
    const std::string cat = "All Settings From Database";
    // The starting value picks each editor: a boolean gets a check box, a number or text a line
    // edit, and the array a button showing its display text, as EditorsFollowTheValueKind checks.
    pg.AddProperty(cat, "FundWeekly", Value(false));
    pg.AddProperty(cat, "HST Rate", Value(Decimal::FromText("0.13")));
    // With integer set, this number's editor refuses "1.5" but takes "-3", while HST Rate, a plain
    // Decimal, takes "0.125".
    pg.AddProperty(cat, "Last File", Value(Decimal(41)), {.integer = true});
    pg.AddProperty(cat, "Admin Email", Value("admin@example.com"));
    pg.AddProperty(cat, "Holidays", Value(Array{Value("0101")}), {.display = "Array of Values"});
    // e.item holds the name as written in AddProperty, so saved[0] reads "FundWeekly" even though
    // lookups elsewhere use other cases.
    w.On("pg_1", Action::Change, [&](const kit::Event& e) { saved.emplace_back(e.item, e.value); });
  }
  // The cast is unchecked, so Line is only for properties whose editor is a line edit, not
  // FundWeekly or Holidays.
  QLineEdit* Line(const std::string& name) { return static_cast<QLineEdit*>(pg.Editor(name)); }
  // setText alone does not raise editingFinished, so Type emits it as the operator leaving the box
  // would; that signal is what makes the grid compare and report the value.
  void Type(const std::string& name, const char* text) {
    Line(name)->setText(text);
    emit Line(name)->editingFinished();
  }
};

TEST_F(Settings, EditorsFollowTheValueKind) {
  // Editor lookups ignore case: "fundweekly" and "holidays" find the properties added as
  // "FundWeekly" and "Holidays".
  EXPECT_NE(qobject_cast<QCheckBox*>(pg.Editor("fundweekly")), nullptr);
  EXPECT_NE(qobject_cast<QLineEdit*>(pg.Editor("HST Rate")), nullptr);
  auto* ro = qobject_cast<QPushButton*>(pg.Editor("Holidays"));
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(ro->text(), QString("Array of Values"));
  EXPECT_EQ(Line("HST Rate")->text(), QString("0.13"));
  EXPECT_EQ(pg.Categories(), std::vector<std::string>{"All Settings From Database"});
  // A duplicate name is refused even in another category and written in another case.
  EXPECT_THROW(pg.AddProperty("x", "HST RATE", Value(1)), std::logic_error);
}

TEST_F(Settings, OperatorEditsComeBackTypedAndExact) {
  static_cast<QCheckBox*>(pg.Editor("FundWeekly"))->click();
  Type("HST Rate", "0.15");
  Type("Last File", "42");
  Type("Admin Email", "ops@example.com");
  Type("Admin Email", "ops@example.com");  // unchanged: not saved again
  // Four saves for five edits: the second identical Admin Email finds the value already stored.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0], (std::pair<std::string, Value>{"FundWeekly", Value(true)}));
  EXPECT_EQ(saved[1].first, "HST Rate");
  ASSERT_TRUE(saved[1].second.IsNumber());
  EXPECT_EQ(saved[1].second.Number(), Decimal::FromText("0.15"));  // exact, no binary float
  EXPECT_EQ(saved[2].second, Value(Decimal(42)));
  EXPECT_EQ(saved[3].second, Value("ops@example.com"));
  Value all = pg.GetValue();
  // GetValue gives a map of all properties; the lowercase key "hst rate" finds the value of "HST
  // Rate".
  EXPECT_EQ(all.Map().Get("hst rate"), Value(Decimal::FromText("0.15")));
}

TEST_F(Settings, NumberEditorsRefuseWhatIsNoNumberOfTheirKind) {
  struct Case {
    const char* prop;
    const char* typed;
    bool ok;
  } cases[] = {{"Last File", "12", true},  {"Last File", "1.5", false},
               {"Last File", "-3", true},  {"HST Rate", "0.125", true},
               {"HST Rate", "1e5", false}, {"HST Rate", "abc", false}};
  // Each text goes straight to the validator; only Invalid counts as refused, so a partly typed
  // number that Qt rates Intermediate still passes.
  for (auto& c : cases) {
    QString t = c.typed;
    int pos = 0;
    EXPECT_EQ(Line(c.prop)->validator()->validate(t, pos) != QValidator::Invalid, c.ok)
        << c.prop << " " << c.typed;
  }
  Type("HST Rate", "");  // emptied: zero
  EXPECT_EQ(pg.PropertyValue("HST Rate"), Value(Decimal()));
}

TEST_F(Settings, ReadOnlyCellsAreActivatedNotEdited) {
  std::vector<std::string> activated;
  // e.value.Arr().size() is 1 here because Holidays holds a one-element array.
  w.On("pg_1", Action::Click, [&](const kit::Event& e) {
    activated.push_back(e.item + ":" + std::to_string(e.value.Arr().size()));
  });
  static_cast<QPushButton*>(pg.Editor("holidays"))->click();
  // Activate on a read-only cell raises the same Click as pressing its button, so two identical
  // entries are expected.
  pg.Activate("Holidays");
  pg.Activate("HST Rate");  // an edited cell is not activated
  EXPECT_EQ(activated, (std::vector<std::string>{"Holidays:1", "Holidays:1"}));
  // Neither the button nor Activate changes a value, so no Change reached saved.
  EXPECT_TRUE(saved.empty());
  pg.SetPropertyValue("FundWeekly", Value(true));  // the program's set: no save
  EXPECT_TRUE(static_cast<QCheckBox*>(pg.Editor("FundWeekly"))->isChecked());
  EXPECT_TRUE(saved.empty());
}

TEST_F(Settings, EveryRowIsAsTallAsATextRow) {
  // A secret with nothing stored shows an empty read-only cell: it must not
  // shrink its row, or the names above and below crowd onto it.
  pg.AddProperty("All Settings From Database", "AmCCNum", Value(""), {.readOnly = true});
  // The grid is a QTreeWidget: categories are top-level items and properties their children.
  auto* tree = qobject_cast<QTreeWidget*>(pg.Widget());
  ASSERT_NE(tree, nullptr);
  w.Widget()->show();
  tree->doItemsLayout();
  QTreeWidgetItem* cat = tree->topLevelItem(0);
  ASSERT_NE(cat, nullptr);
  // child(3) is Admin Email, the fourth property added in SetUp, whose editor holds text; its
  // height is the measure every row must match, including AmCCNum added last.
  const int textRow = tree->visualItemRect(cat->child(3)).height();  // "Admin Email"
  EXPECT_GE(textRow, QFontMetrics(tree->font()).height());
  for (int i = 0; i < cat->childCount(); ++i)
    EXPECT_EQ(tree->visualItemRect(cat->child(i)).height(), textRow) << cat->child(i)->text(0).toStdString();
}

TEST(HtmlView, ShowsHtmlButFetchesNothingAndOpensNoLink) {
  kit::Window w("MailView", "Mail", 600, 400, kit::WindowType::Child);
  auto& v = w.AddHtmlView("html_1", {0, 0, 580, 380});
  std::vector<std::string> links;
  w.On("html_1", Action::Click, [&](const kit::Event& e) { links.push_back(e.item); });
  // A small PNG as a data address is shown; the rest is refused.
  QImage img(2, 2, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  const std::string png = "data:image/png;base64," + bytes.toBase64().toStdString();
  QVariant shown =
      v.Browser()->loadResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(png)));
  ASSERT_TRUE(shown.canConvert<QImage>());
  EXPECT_EQ(shown.value<QImage>().size(), QSize(2, 2));
  // A file address yields an invalid QVariant and is counted, giving one refusal so far.
  EXPECT_FALSE(v.Browser()
                   ->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname"))
                   .isValid());
  EXPECT_EQ(v.Browser()->RefusedLoads(), 1);
  v.SetHtml(
      "<p>Dear <b>merchant</b></p><img src=\"http://tracker.example/p.gif\">"
      "<img src=\"file:///etc/passwd\"><img src=\"" +
      png +
      "\">"
      "<link rel=\"stylesheet\" href=\"https://cdn.example/x.css\">"
      "<a href=\"https://phish.example/reset\">reset</a>");
  w.Activate(false);
  v.Browser()->grab();                        // lays the document out, which asks for its images
  // The check is a lower bound, so it does not depend on whether the stylesheet link is also asked
  // for.
  EXPECT_GE(v.Browser()->RefusedLoads(), 3);  // and the tracker and the file of the mail
  EXPECT_NE(v.PlainText().find("Dear merchant"), std::string::npos);
  auto before = v.Browser()->source();
  // Emitting anchorClicked stands in for a click: the address reaches the Click handler as e.item,
  // and the unchanged source shows the link was not followed.
  emit v.Browser()->anchorClicked(QUrl("https://phish.example/reset"));
  EXPECT_EQ(links, std::vector<std::string>{"https://phish.example/reset"});
  EXPECT_EQ(v.Browser()->source(), before);
  EXPECT_NE(v.PlainText().find("Dear merchant"), std::string::npos);
  w.Release();
}

}  // namespace

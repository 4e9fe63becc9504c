/*
 * Edits named properties grouped under category rows of a two-column tree, each with an editor
 * widget chosen by TypeOf from its value's kind. AddProperty builds the Prop, its row and its
 * editor, and wires the editor's signal to Commit, which stores the new value and fires Change.
 * ShowValue writes the stored value back into the editor inside a QuietScope, and every handler
 * checks Quiet(), so a change made by code never comes back as a Change event. SetPropertyValue
 * converts a value to the editor's kind before storing and showing it. GetValue and SetValue carry
 * all properties as one map.
 */
#include "ui/PropertyGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVariant>
#include <algorithm>

#include "ui/KitPrivate.h"

using namespace kitimpl;

namespace kit {

// Each Prop sits behind a unique_ptr in props_, so its address stays put when the vector grows;
// the editor lambdas hold a reference to it. item is the name row under its category, and editor
// is the widget placed in column 1 of that row.
struct PropertyGrid::Prop {
  enum Type { Logical, Number, DateType, Text, Other };
  std::string name, category;
  Value value;
  PropOptions opt;
  Type type = Other;
  QTreeWidgetItem* item = nullptr;
  QWidget* editor = nullptr;
};

namespace {
// readOnly wins over the value's kind, so a read-only logical gets the clickable cell and not a
// check box; any kind other than the four editable ones also lands on Other.
PropertyGrid::Prop::Type TypeOf(const Value& v, const PropOptions& opt) {
  using P = PropertyGrid::Prop;
  if (opt.readOnly) return P::Other;
  switch (v.kind()) {
    case Value::Kind::Logical:
      return P::Logical;
    case Value::Kind::Number:
      return P::Number;
    case Value::Kind::Date:
      return P::DateType;
    case Value::Kind::Text:
      return P::Text;
    default:
      return P::Other;
  }
}

// Whole-number properties show the value cut by Trunc(0), so 7.9 shows as 7.
std::string NumberText(const Decimal& d, bool integer) {
  return integer ? d.Trunc(0).ToString() : d.ToString();
}
}  // namespace

// The widget passed in is cast to QTreeWidget without a check. The name column starts 220 pixels
// wide and can be dragged; the value column takes the rest.
PropertyGrid::PropertyGrid(Window& w, const std::string& name, QWidget* widget)
    : Control(w, name, Kind::PropertyGrid, widget), tree_(static_cast<QTreeWidget*>(widget)) {
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({"Property", "Value"});
  tree_->setRootIsDecorated(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  tree_->header()->setStretchLastSection(true);
  tree_->setColumnWidth(0, 220);
}

PropertyGrid::~PropertyGrid() = default;

// Linear scan comparing upper-cased ASCII, so "Width" and "WIDTH" are the same property; nullptr
// when absent.
PropertyGrid::Prop* PropertyGrid::FindProp(const std::string& name) const {
  std::string key = UpperAscii(name);
  for (auto& p : props_)
    if (UpperAscii(p->name) == key) return p.get();
  return nullptr;
}

void PropertyGrid::AddProperty(const std::string& category, const std::string& name, const Value& v,
                               const PropOptions& opt) {
  // Duplicates are refused before anything is built, using the same case-blind match as FindProp.
  if (FindProp(name)) throw std::logic_error("Property already defined: " + name);
  // Quiet for the whole build, so the editor setup and the closing ShowValue fire no Change.
  QuietScope q(*this);
  // The category's row, made at its first use.
  QTreeWidgetItem* cat = nullptr;
  // Categories match exactly, case included, unlike property names.
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    if (S(tree_->topLevelItem(i)->text(0)) == category) cat = tree_->topLevelItem(i);
  // A new category row is bold, spans both columns, can't be selected and starts expanded.
  if (!cat) {
    cat = new QTreeWidgetItem(tree_, QStringList{Q(category)});
    QFont f = cat->font(0);
    f.setBold(true);
    cat->setFont(0, f);
    cat->setFirstColumnSpanned(true);
    cat->setFlags(Qt::ItemIsEnabled);
    cat->setExpanded(true);
  }
  auto p = std::make_unique<Prop>();
  // ref keeps the Prop's address after p is moved into props_.
  Prop& ref = *p;
  p->name = name;
  p->category = category;
  p->value = v;
  p->opt = opt;
  p->type = TypeOf(v, opt);
  p->item = new QTreeWidgetItem(cat, QStringList{Q(name)});
  p->item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);

  QWidget* editor = nullptr;
  switch (p->type) {
    case Prop::Logical: {
      auto* c = new QCheckBox;
      // toggled also fires for setChecked from ShowValue; the Quiet check drops those.
      QObject::connect(c, &QCheckBox::toggled, c, [this, &ref](bool on) {
        if (!Quiet()) Guard([&] { Commit(ref, Value(on)); });
      });
      editor = c;
      break;
    }
    case Prop::Number: {
      auto* e = new QLineEdit;
      // Exact decimals typed as text: no binary floating point on the way.
      QString re = opt.integer ? "-?[0-9]{0,18}" : "-?[0-9]{0,18}(\\.[0-9]{0,8})?";
      e->setValidator(new QRegularExpressionValidator(QRegularExpression(re), e));
      e->setAlignment(Qt::AlignRight);
      QObject::connect(e, &QLineEdit::editingFinished, e, [this, &ref, e] {
        if (Quiet()) return;
        // Text that passes the validator but not Decimal::Parse, such as "" or "-", becomes the
        // default Decimal. The editor then shows the normalised text, and an unchanged value fires
        // nothing.
        Decimal d = Decimal::Parse(S(e->text())).value_or(Decimal());
        if (ref.opt.integer) d = d.Trunc(0);
        e->setText(Q(NumberText(d, ref.opt.integer)));
        if (ref.value.IsNumber() && ref.value.Number() == d) return;
        Guard([&] { Commit(ref, Value(d)); });
      });
      editor = e;
      break;
    }
    case Prop::DateType: {
      auto* d = new DateEdit(nullptr);
      d->onChange = [this, &ref, d] {
        if (!Quiet()) Commit(ref, Value(d->date()));
      };
      editor = d;
      break;
    }
    case Prop::Text: {
      // A non-empty choices list gives a drop-down holding only those entries; each index change
      // commits the entry's text.
      if (!opt.choices.empty()) {
        auto* c = new QComboBox;
        for (auto& s : opt.choices) c->addItem(Q(s));
        QObject::connect(c, &QComboBox::currentIndexChanged, c, [this, &ref, c](int) {
          if (!Quiet()) Guard([&] { Commit(ref, Value(S(c->currentText()))); });
        });
        editor = c;
      } else {
        auto* e = new QLineEdit;
        QObject::connect(e, &QLineEdit::editingFinished, e, [this, &ref, e] {
          // Leaving the field without changing its text fires no Change.
          if (Quiet() || (ref.value.IsText() && ref.value.Text() == S(e->text()))) return;
          Guard([&] { Commit(ref, Value(S(e->text()))); });
        });
        editor = e;
      }
      break;
    }
    case Prop::Other: {
      // Shown, not edited; activating it is the owner's business.
      auto* b = new QPushButton;
      b->setFlat(true);
      b->setStyleSheet("text-align: left; padding-left: 2px;");
      // A click fires Click with the stored value and commits nothing.
      QObject::connect(b, &QPushButton::clicked, b, [this, &ref] {
        Guard([&] { FireValue(Action::Click, ref.value, ref.name); });
      });
      editor = b;
      break;
    }
  }
  editor->setObjectName(Q(name));
  // Every row as tall as a row with a text box: a check box, or a read-only
  // cell with nothing to show (a secret not stored), would shrink its row
  // and crowd the names above and below it.
  QVariant rowHeight = tree_->property("corvantaRowHeight");
  // The height is measured once per grid and cached as a dynamic property on the tree for later
  // properties.
  if (!rowHeight.isValid()) {
    QLineEdit probe;
    probe.setFont(tree_->font());
    rowHeight = probe.sizeHint().height();
    tree_->setProperty("corvantaRowHeight", rowHeight);
  }
  // An editor whose own minimum is taller keeps that height.
  editor->setMinimumHeight(std::max(rowHeight.toInt(), editor->minimumSizeHint().height()));
  p->editor = editor;
  props_.push_back(std::move(p));
  tree_->setItemWidget(ref.item, 1, editor);
  ShowValue(ref);
}

// Every write happens inside a QuietScope, so the signals it triggers are dropped by the handlers.
// Each cast follows p.type, the same type AddProperty used to build the editor.
void PropertyGrid::ShowValue(Prop& p) {
  QuietScope q(*this);
  switch (p.type) {
    case Prop::Logical:
      static_cast<QCheckBox*>(p.editor)->setChecked(p.value.Logical());
      break;
    case Prop::Number:
      static_cast<QLineEdit*>(p.editor)->setText(Q(NumberText(p.value.Number(), p.opt.integer)));
      break;
    case Prop::DateType:
      static_cast<DateEdit*>(p.editor)->setDate(p.value.DateValue());
      break;
    case Prop::Text:
      // For a text not among the choices, findText gives -1, which leaves the drop-down with no
      // selection.
      if (auto* c = qobject_cast<QComboBox*>(p.editor))
        c->setCurrentIndex(c->findText(Q(p.value.Text())));
      else
        static_cast<QLineEdit*>(p.editor)->setText(Q(p.value.Text()));
      break;
    case Prop::Other:
      static_cast<QPushButton*>(p.editor)->setText(
          Q(p.opt.display.empty() ? KitDisplayText(p.value) : p.opt.display));
      break;
  }
}

// The value is stored before the event fires, so a Change handler that reads PropertyValue sees
// the new value.
void PropertyGrid::Commit(Prop& p, const Value& v) {
  p.value = v;
  FireValue(Action::Change, v, p.name);
}

bool PropertyGrid::HasProperty(const std::string& name) const {
  return FindProp(name) != nullptr;
}

Value PropertyGrid::PropertyValue(const std::string& name) const {
  auto* p = FindProp(name);
  return p ? p->value : Value();
}

void PropertyGrid::SetPropertyValue(const std::string& name, const Value& v) {
  auto* p = FindProp(name);
  if (!p) throw std::out_of_range("No property " + name);
  // A value of another kind than the editor takes is converted to its kind.
  switch (p->type) {
    case Prop::Logical:
      p->value = Value(v.Logical());
      break;
    case Prop::Number:
      // A Text of "12.50" becomes 12.50, and text that doesn't parse becomes the default Decimal.
      // Integer properties store the number untruncated; only its shown text is cut.
      p->value =
          Value(v.IsNumber() ? v.Number() : Decimal::Parse(KitDisplayText(v)).value_or(Decimal()));
      break;
    case Prop::DateType:
      p->value = Value(v.DateValue());
      break;
    case Prop::Text:
      p->value = Value(KitDisplayText(v));
      break;
    case Prop::Other:
      p->value = v;
      break;
  }
  ShowValue(*p);
}

std::vector<std::string> PropertyGrid::PropertyNames() const {
  std::vector<std::string> r;
  for (auto& p : props_) r.push_back(p->name);
  return r;
}

std::vector<std::string> PropertyGrid::Categories() const {
  std::vector<std::string> r;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    r.push_back(S(tree_->topLevelItem(i)->text(0)));
  return r;
}

// Runs under QuietScope; categories come back only as later AddProperty calls use them.
void PropertyGrid::Clear() {
  QuietScope q(*this);
  tree_->clear();
  props_.clear();
}

QWidget* PropertyGrid::Editor(const std::string& name) const {
  auto* p = FindProp(name);
  return p ? p->editor : nullptr;
}

// Only a read-only cell fires Click; an editable property does nothing, and an unknown name
// throws.
void PropertyGrid::Activate(const std::string& name) {
  auto* p = FindProp(name);
  if (!p) throw std::out_of_range("No property " + name);
  if (p->type == Prop::Other) FireValue(Action::Click, p->value, p->name);
}

Value PropertyGrid::GetValue() const {
  auto m = NewMap(true);
  for (auto& p : props_) m->Set(p->name, p->value);
  return Value(m);
}

// Anything but a map is ignored, and keys with no property are skipped. Each value is converted as
// in SetPropertyValue, without Change events.
void PropertyGrid::SetValue(const Value& v) {
  if (!v.IsMap()) return;
  for (auto& [k, val] : v.Map())
    if (HasProperty(k)) SetPropertyValue(k, val);
}

}  // namespace kit

#pragma once
// The property grid: named properties in categories, each with an editor
// chosen by its value's kind: a check box for logicals, a line edit taking
// exact decimals (or whole numbers) for numbers, a date picker for dates, a
// line edit (a drop-down when choices are given) for texts, and a read-only
// cell for anything else (arrays, maps, nil), which the operator can
// activate. Property names are compared without case.
//
// Events: Action::Change when the operator changed a property (item = its
// name, value = its new value); Action::Click when a read-only cell is
// activated (item = its name).
#include <string>
#include <vector>

#include "ui/Kit.h"

class QTreeWidget;

namespace kit {

struct PropOptions {
  bool readOnly = false;
  bool integer = false;                // numbers: whole numbers only
  std::vector<std::string> choices{};  // texts: a drop-down of these
  std::string display{};               // read-only cells: the text shown ("" = the value's text)
};

class PropertyGrid : public Control {
 public:
  // Adds a property under the category (created at its first use).
  void AddProperty(const std::string& category, const std::string& name, const Value& v,
                   const PropOptions& opt = {});
  bool HasProperty(const std::string& name) const;
  Value PropertyValue(const std::string& name) const;  // nil when missing
  // Sets a property's value and editor (no Change event).
  void SetPropertyValue(const std::string& name, const Value& v);
  std::vector<std::string> PropertyNames() const;  // in order of definition
  std::vector<std::string> Categories() const;
  void Clear();
  // The editor widget of a property (tests fill it like the operator).
  QWidget* Editor(const std::string& name) const;
  // Activates a read-only cell as the operator's click does.
  void Activate(const std::string& name);

  // Value: a map of property name -> value, in order.
  Value GetValue() const override;
  // A map: sets each named property that exists.
  void SetValue(const Value& v) override;

  PropertyGrid(Window& w, const std::string& name, QWidget* widget);  // by AddPropertyGrid
  ~PropertyGrid() override;
  struct Prop;

 private:
  Prop* FindProp(const std::string& name) const;
  void Commit(Prop& p, const Value& v);
  void ShowValue(Prop& p);
  QTreeWidget* tree_;
  std::vector<std::unique_ptr<Prop>> props_;
};

}  // namespace kit

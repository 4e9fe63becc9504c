#pragma once
// Inside the window layer: the control kinds, the date picker widget and
// the guard that keeps exceptions from crossing Qt. Not for other layers.
#include <QDate>
#include <QObject>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "ui/Kit.h"

class QCalendarWidget;
class QTableView;
class QCheckBox;
class QComboBox;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kitimpl {

QString Q(const std::string& s);
std::string S(const QString& s);
QDate ToQDate(Date d);
Date FromQDate(const QDate& d);
// "mm/dd/yyyy", blank for the empty date.
std::string PickerText(Date d);
// "mm/dd/yy", "mm/dd/yyyy", "m/d/yy"...; nullopt when it is no date.
std::optional<Date> ParsePickerText(const std::string& text);
// A caption with Windows' label rules: "&&" shows one '&', a single '&' marks
// the mnemonic and is not shown.
QString LabelText(const std::string& caption);
// Caption without mnemonic marks, for comparing.
std::string PlainCaption(const QString& caption);

// Runs a handler that Qt called; an exception is kept (see KitRethrowPending)
// and ends the running loops, since it must not cross Qt's frames.
void Guard(const std::function<void()>& fn);
bool HasPending();

// Mouse clicks and focus changes of any widget, as callbacks.
class EventTap : public QObject {
 public:
  EventTap(QObject* parent, std::function<void()> click, std::function<void(bool)> focus);
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  std::function<void()> click_;
  std::function<void(bool)> focus_;
};

// A date picker that can be empty: a line edit (blank = empty date) and a
// button opening a calendar.
class DateEdit : public QWidget {
 public:
  explicit DateEdit(QWidget* parent);
  ~DateEdit() override;
  Date date() const { return date_; }
  void setDate(Date d);  // no onChange
  QLineEdit* edit() const { return edit_; }
  QCalendarWidget* calendar() const { return cal_; }
  // Opens the calendar pop-up.
  void popup();
  std::function<void()> onChange;

 private:
  void commitText();
  void choose(const QDate& d);
  QLineEdit* edit_;
  QToolButton* button_;
  QCalendarWidget* cal_;
  Date date_;
};

// The width a grid's columns can take without scrolling sideways: its own
// width less its frame, its row header and room for the vertical scroll bar
// (a grid fills with rows).
int GridColumnRoom(const QTableView* table);

}  // namespace kitimpl

namespace kit {

class LabelCtl : public Control {
 public:
  LabelCtl(Window& w, const std::string& name, QLabel* l, const std::string& caption);
  Value GetValue() const override { return Value(caption_); }
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;

 private:
  QLabel* l_;
  std::string caption_;
};

class ButtonCtl : public Control {
 public:
  ButtonCtl(Window& w, const std::string& name, QPushButton* b);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;
  QPushButton* button() const { return b_; }

 private:
  QPushButton* b_;
};

class TextCtl : public Control {
 public:
  TextCtl(Window& w, const std::string& name, QLineEdit* e, const TextOptions& opt);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;
  bool Numeric() const { return numeric_; }

 private:
  QLineEdit* e_;
  TextOptions opt_;
  bool numeric_ = false;
  int decimals_ = 0;
};

class EditCtl : public Control {
 public:
  EditCtl(Window& w, const std::string& name, QPlainTextEdit* e, bool readOnly);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;

 private:
  QPlainTextEdit* e_;
  int maxLength_ = 0;  // characters; 0 for no limit
};

class CheckCtl : public Control {
 public:
  CheckCtl(Window& w, const std::string& name, QCheckBox* c);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;

 private:
  QCheckBox* c_;
};

class ComboCtl : public Control {
 public:
  ComboCtl(Window& w, const std::string& name, QComboBox* c);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;

 private:
  QComboBox* c_;
};

class RadioCtl : public Control {
 public:
  RadioCtl(Window& w, const std::string& name, QWidget* box, const std::vector<std::string>& items,
           bool horizontal);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;

 private:
  QButtonGroup* group_;
};

class ListCtl : public Control {
 public:
  ListCtl(Window& w, const std::string& name, QListWidget* l, bool multi, bool checks);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;
  void SetItems(const Array& items);

 private:
  Array Checked() const;
  void SetChecked(const Value& v);
  QListWidget* l_;
  bool multi_, checks_;
};

class TabCtl : public Control {
 public:
  TabCtl(Window& w, const std::string& name, QTabWidget* t);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  QWidget* Page(int page) const;  // from 1; nullptr when none

 private:
  QTabWidget* t_;
};

class DateCtl : public Control {
 public:
  DateCtl(Window& w, const std::string& name, kitimpl::DateEdit* d);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  kitimpl::DateEdit* picker() const { return d_; }

 private:
  kitimpl::DateEdit* d_;
};

class CalendarCtl : public Control {
 public:
  CalendarCtl(Window& w, const std::string& name, QCalendarWidget* c);
  Value GetValue() const override;
  void SetValue(const Value& v) override;

 private:
  QCalendarWidget* c_;
};

class TreeCtl : public Control {
 public:
  TreeCtl(Window& w, const std::string& name, QTreeWidget* t);
  Value GetValue() const override;
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Add(const Value& parentId, const Value& id, const std::string& caption);
  void Clear();
  void ExpandAll();

 private:
  QTreeWidgetItem* FindItem(const Value& id) const;
  QTreeWidget* t_;
  std::vector<std::pair<Value, QTreeWidgetItem*>> items_;
};

class ImageCtl : public Control {
 public:
  ImageCtl(Window& w, const std::string& name, QLabel* l);
  Value GetValue() const override { return Value(file_); }
  void SetValue(const Value& v) override;
  Value Get(const std::string& p) const override;
  void Set(const std::string& p, const Value& v) override;
  bool FromData(const std::string& bytes);
  bool Save(const std::string& file, const std::string& format) const;

 private:
  QLabel* l_;
  std::string file_;
};

class FrameCtl : public Control {
 public:
  FrameCtl(Window& w, const std::string& name, QGroupBox* g);
  Value GetValue() const override;
  void SetValue(const Value& v) override;

 private:
  QGroupBox* g_;
};

}  // namespace kit

// The plain control kinds and the date picker that can be empty.
#include <QBuffer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <stdexcept>

#include "ui/KitPrivate.h"

using namespace kitimpl;

namespace {
// Upper-cases ASCII letters so property and item names compare without regard to case, e.g.
// "Caption" and "caption" both become "CAPTION".
std::string Key(const std::string& s) {
  return UpperAscii(s);
}
// Reads a value's Decimal as a whole number and narrows it to int for Qt's index, position and
// length calls.
int Int(const Value& v) {
  return static_cast<int>(v.Number().ToInt64());
}
// Wraps each string as a text Value, keeping list order, so item lists come back as an Array.
Array Texts(const QStringList& l) {
  Array a;
  for (auto& s : l) a.push_back(Value(S(s)));
  return a;
}
}  // namespace

// ---- Date picker --------------------------------------------------------------

namespace kitimpl {

// Builds the picker from a line edit, a "..." button and a calendar that is hidden until asked
// for. The validator only limits typing to digits, slashes and spaces, at most ten. Whether that
// text is a date is checked later, in commitText.
DateEdit::DateEdit(QWidget* parent) : QWidget(parent) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(1);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("date");
  edit_->setMaxLength(10);
  edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9/ ]{0,10}"), edit_));
  button_ = new QToolButton(this);
  button_->setObjectName("calendar");
  button_->setText("...");
  // The button takes no focus, so clicking it does not pull focus off the edit and commit a
  // half-typed text.
  button_->setFocusPolicy(Qt::NoFocus);
  lay->addWidget(edit_, 1);
  lay->addWidget(button_);
  // Qt::Popup makes the calendar a top-level popup that closes when the user clicks outside it.
  // Being a child, it is still deleted with the picker.
  cal_ = new QCalendarWidget(this);
  cal_->setWindowFlags(Qt::Popup);
  cal_->setObjectName("popup");
  cal_->hide();
  // editingFinished comes on Enter or on focus loss, so a typed date is checked and taken at
  // either moment.
  QObject::connect(edit_, &QLineEdit::editingFinished, this, [this] { commitText(); });
  QObject::connect(button_, &QToolButton::clicked, this, [this] { popup(); });
  // Both a single click and Enter or a double click on a day pick that day.
  QObject::connect(cal_, &QCalendarWidget::clicked, this, [this](QDate d) { choose(d); });
  QObject::connect(cal_, &QCalendarWidget::activated, this, [this](QDate d) { choose(d); });
  // Focus given to the picker goes to the edit, so the program's focus calls land where typing
  // happens.
  setFocusProxy(edit_);
}

DateEdit::~DateEdit() = default;

// Stores the date and rewrites the text from it. It never calls onChange: the callers decide
// whether a change happened.
void DateEdit::setDate(Date d) {
  date_ = d;
  edit_->setText(Q(PickerText(d)));
}

void DateEdit::popup() {
  // Opens on the held date, or on today when the picker is empty, so the user still sees a
  // sensible month.
  cal_->setSelectedDate(date_.IsEmpty() ? QDate::currentDate() : ToQDate(date_));
  // Maps the widget's bottom-left corner to screen coordinates, because a popup window is placed
  // in global coordinates.
  cal_->move(mapToGlobal(QPoint(0, height())));
  cal_->show();
  cal_->setFocus();
}

// Hides the popup before storing, then compares with the old date before setDate overwrites it.
// Picking the day already held fires nothing.
void DateEdit::choose(const QDate& d) {
  cal_->hide();
  Date nd = FromQDate(d);
  bool changed = nd != date_;
  setDate(nd);
  if (changed && onChange) Guard(onChange);
}

void DateEdit::commitText() {
  std::string t = S(edit_->text());
  // Empty text and text of only spaces both count as blank. Blank text clears the date rather than
  // being rejected.
  bool blank = t.find_first_not_of(' ') == std::string::npos;
  Date nd;
  if (!blank) {
    auto parsed = ParsePickerText(t);
    if (!parsed) {
      setDate(date_);  // not a date: the last good one stays
      return;
    }
    nd = *parsed;
  }
  // onChange runs only when the date really differs. Retyping the same date, or blanking an empty
  // picker, fires nothing.
  bool changed = nd != date_;
  setDate(nd);
  if (changed && onChange) Guard(onChange);
}

}  // namespace kitimpl

namespace kit {

// ---- Label --------------------------------------------------------------------

LabelCtl::LabelCtl(Window& w, const std::string& name, QLabel* l, const std::string& caption)
    : Control(w, name, Kind::Label, l), l_(l) {
  // Going through SetValue keeps caption_ and the label's text built by one path from the start.
  SetValue(Value(caption));
}

void LabelCtl::SetValue(const Value& v) {
  // caption_ keeps the display text as given, while the label shows what LabelText makes of it.
  caption_ = KitDisplayText(v);
  l_->setText(LabelText(caption_));
}

Value LabelCtl::Get(const std::string& p) const {
  if (Key(p) == "CAPTION") return GetValue();
  return Control::Get(p);
}

void LabelCtl::Set(const std::string& p, const Value& v) {
  std::string k = Key(p);
  if (k == "CAPTION") return SetValue(v);
  // A wrapping label is aligned to the top so its lines start there. A one-line label is centred
  // vertically.
  if (k == "WORDWRAP") {
    l_->setWordWrap(v.Logical());
    l_->setAlignment(v.Logical() ? (Qt::AlignLeft | Qt::AlignTop)
                                 : (Qt::AlignLeft | Qt::AlignVCenter));
    return;
  }
  if (k == "ALIGNMENT") {
    // Only "CENTER" and "RIGHT", in any case, change alignment. Any other text gives left
    // alignment.
    std::string a = Key(v.Text());
    l_->setAlignment(a == "CENTER"  ? Qt::AlignCenter
                     : a == "RIGHT" ? (Qt::AlignRight | Qt::AlignVCenter)
                                    : (Qt::AlignLeft | Qt::AlignVCenter));
    return;
  }
  Control::Set(p, v);
}

// ---- Button -------------------------------------------------------------------

ButtonCtl::ButtonCtl(Window& w, const std::string& name, QPushButton* b)
    : Control(w, name, Kind::Button, b), b_(b) {
  // The button sets no QuietScope, so every click fires Click, run inside Guard.
  QObject::connect(b, &QPushButton::clicked, b, [this] { Guard([this] { Fire(Action::Click); }); });
}

Value ButtonCtl::GetValue() const {
  return Value(S(b_->text()));
}
void ButtonCtl::SetValue(const Value& v) {
  b_->setText(Q(KitDisplayText(v)));
}

Value ButtonCtl::Get(const std::string& p) const {
  if (Key(p) == "CAPTION") return GetValue();
  return Control::Get(p);
}

void ButtonCtl::Set(const std::string& p, const Value& v) {
  std::string k = Key(p);
  if (k == "CAPTION") return SetValue(v);
  if (k == "DEFAULT") {
    // Both flags follow the one logical, so the button is made or unmade the dialog's Enter button
    // as a whole.
    b_->setDefault(v.Logical());
    b_->setAutoDefault(v.Logical());
    return;
  }
  Control::Set(p, v);
}

// ---- Text box -----------------------------------------------------------------

namespace {
// "9999.99" -> digits before and after the point; false when not numeric.
bool NumericMask(const std::string& mask, int& whole, int& decimals) {
  // Example: "9,999.99" gives whole 4 and decimals 2 and returns true. "99.9.9" fails at the
  // second point, a comma after the point fails, and "." alone has no digits, so it returns false.
  whole = decimals = 0;
  if (mask.empty()) return false;
  bool point = false;
  for (char ch : mask) {
    if (ch == '9') {
      (point ? decimals : whole)++;
    } else if (ch == '.' && !point) {
      point = true;
    } else if (ch == ',' && !point) {
      // thousands separators in a mask are layout only
    } else {
      return false;
    }
  }
  return whole + decimals > 0;
}

// Each typed character is checked against the mask character at its place:
// '9' digit, 'A' letter, 'N' letter or digit, 'X' and '!' anything, other
// characters stand for themselves. A text shorter than the mask is still
// being typed.
class MaskValidator : public QValidator {
 public:
  MaskValidator(std::string mask, QObject* parent) : QValidator(parent), mask_(std::move(mask)) {}
  // Example with mask "99-AA": "12-" is Intermediate, "12-ab" is Acceptable, and "1a" or any six
  // characters is Invalid.
  State validate(QString& input, int&) const override {
    if (input.size() > static_cast<qsizetype>(mask_.size())) return Invalid;
    for (qsizetype i = 0; i < input.size(); ++i) {
      QChar c = input[i];
      // The mask is read byte by byte at the input's character index, so each typed character
      // meets the mask character at the same place.
      char m = mask_[static_cast<size_t>(i)];
      bool ok = m == '9'               ? c.isDigit()
                : m == 'A'             ? c.isLetter()
                : m == 'N'             ? c.isLetterOrNumber()
                : m == 'X' || m == '!' ? true
                                       : c == QChar(m);
      if (!ok) return Invalid;
    }
    return input.size() == static_cast<qsizetype>(mask_.size()) ? Acceptable : Intermediate;
  }

 private:
  std::string mask_;
};

}  // namespace

namespace {
// Selects the whole text once the focus has settled (after the click or the
// program's SetFocus that brought it), so typing replaces it.
class SelectOnFocus : public QObject {
 public:
  explicit SelectOnFocus(QLineEdit* e) : QObject(e), e_(e) {}
  // The selection is put off with a zero-delay timer so it runs after the focus event and the
  // mouse press. Done at once, the click would place the cursor and undo it.
  bool eventFilter(QObject* o, QEvent* ev) override {
    if (ev->type() == QEvent::FocusIn)
      QTimer::singleShot(0, e_, [e = e_] {
        // If focus has already moved on by the time the timer runs, the text is left unselected.
        if (e->hasFocus()) e->selectAll();
      });
    // Returning the base result lets the focus event go on to the line edit as usual.
    return QObject::eventFilter(o, ev);
  }

 private:
  QLineEdit* e_;
};
}  // namespace

// Password boxes always select their whole text on focus, as do boxes whose options ask for it.
// The filter's parent is the edit, so it is deleted with the edit.
TextCtl::TextCtl(Window& w, const std::string& name, QLineEdit* e, const TextOptions& opt)
    : Control(w, name, Kind::TextBox, e), e_(e), opt_(opt) {
  if (opt.password || opt.selectOnFocus) e->installEventFilter(new SelectOnFocus(e));
  int whole = 0;
  numeric_ = NumericMask(opt.mask, whole, decimals_);
  if (numeric_) {
    // Example: mask "999.99" with negatives allowed gives "-?[0-9]{0,3}(\.[0-9]{0,2})?", which
    // accepts "-12.5" and rejects "1234".
    QString re = QString(opt.negative ? "-?" : "") + "[0-9]{0," + QString::number(whole) + "}";
    if (decimals_ > 0) re += "(\\.[0-9]{0," + QString::number(decimals_) + "})?";
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(re), e));
    e->setAlignment(Qt::AlignRight);
  } else if (!opt.mask.empty()) {
    e->setValidator(new MaskValidator(opt.mask, e));
    // A '!' anywhere in the mask upper-cases the whole text, not only that place. The validator
    // itself lets any character through there.
    if (opt.mask.find('!') != std::string::npos) opt_.upper = true;
  }
  if (opt.maxLength > 0) e->setMaxLength(opt.maxLength);
  if (opt.password) e->setEchoMode(QLineEdit::Password);
  e->setReadOnly(opt.readOnly);
  // The upper-case rewrite runs under QuietScope, so the nested textChanged that setText raises
  // fires nothing. The cursor is put back because setText moves it to the end. The outer call then
  // fires Change once.
  QObject::connect(e, &QLineEdit::textChanged, e, [this](const QString& t) {
    if (opt_.upper && t != t.toUpper()) {
      int pos = e_->cursorPosition();
      QuietScope q(*this);
      e_->setText(t.toUpper());
      e_->setCursorPosition(pos);
    }
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
  QObject::connect(e, &QLineEdit::returnPressed, e,
                   [this] { Guard([this] { Fire(Action::Enter); }); });
}

Value TextCtl::GetValue() const {
  std::string t = S(e_->text());
  if (!numeric_) return Value(t);
  // Text that Decimal::Parse rejects gives a default-constructed Decimal, not an error.
  auto d = Decimal::Parse(t);
  return Value(d ? *d : Decimal());
}

void TextCtl::SetValue(const Value& v) {
  // Values set by the program fire no Change: the nested textChanged sees Quiet.
  QuietScope q(*this);
  std::string t;
  if (numeric_) {
    Decimal d = v.IsNumber() ? v.Number() : Decimal::Parse(KitDisplayText(v)).value_or(Decimal());
    // Example with decimals_ 2: 3.5 shows as ToFixed(2). With no decimals the value is rounded to
    // a whole number first.
    t = decimals_ > 0 ? d.ToFixed(decimals_) : d.Round(0).ToString();
  } else {
    t = KitDisplayText(v);
    if (opt_.upper) t = UpperAscii(t);
  }
  // A value longer than the box allows is cut, as typing would be.
  QString qt = Q(t);
  if (opt_.maxLength > 0) qt.truncate(opt_.maxLength);
  // Laying the text out is most of showing a record's field. A box that
  // already holds the text and has nothing to undo is left as it is, with
  // the cursor where a new text would put it; one the operator typed in is
  // set anew, so the record shown starts without the last one's edits.
  if (e_->text() == qt && !e_->isUndoAvailable() && !e_->isRedoAvailable()) {
    e_->deselect();
    e_->setCursorPosition(static_cast<int>(qt.size()));
    return;
  }
  // Under the QuietScope, so no Change fires. Upper-casing was already done above, so the
  // textChanged handler has nothing to rewrite.
  e_->setText(qt);
}

Value TextCtl::Get(const std::string& p) const {
  std::string k = Key(p);
  if (k == "READONLY") return Value(e_->isReadOnly());
  // DISPLAYVALUE is the raw text as shown, while the value of a numeric box is its parsed Decimal.
  if (k == "DISPLAYVALUE") return Value(S(e_->text()));
  return Control::Get(p);
}

void TextCtl::Set(const std::string& p, const Value& v) {
  std::string k = Key(p);
  if (k == "READONLY") return e_->setReadOnly(v.Logical());
  if (k == "MAXLENGTH") {
    // opt_.maxLength also drives SetValue's truncation. Zero or less lifts the limit, and the edit
    // goes back to 32767, Qt's default for a line edit.
    opt_.maxLength = Int(v);
    e_->setMaxLength(opt_.maxLength > 0 ? opt_.maxLength : 32767);
    return;
  }
  Control::Set(p, v);
}

// ---- Edit box -----------------------------------------------------------------

EditCtl::EditCtl(Window& w, const std::string& name, QPlainTextEdit* e, bool readOnly)
    : Control(w, name, Kind::EditBox, e), e_(e) {
  e->setReadOnly(readOnly);
  // The cut is done under QuietScope, so the textChanged raised by setPlainText fires nothing. One
  // Change then fires for the edit as a whole.
  QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] {
    // Text typed or pasted beyond the box's limit is cut, as a one-line box does.
    if (maxLength_ > 0 && e_->toPlainText().size() > maxLength_) {
      QuietScope q(*this);
      e_->setPlainText(e_->toPlainText().left(maxLength_));
      e_->moveCursor(QTextCursor::End);
    }
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
}

Value EditCtl::GetValue() const {
  return Value(S(e_->toPlainText()));
}
void EditCtl::SetValue(const Value& v) {
  // Program-set text fires no Change, including the textChanged raised by setPlainText or
  // insertText below.
  QuietScope q(*this);
  QString t = Q(KitDisplayText(v));
  // Example: with maxLength_ 4, "abcdefgh" is shown as "abcd". A limit of zero or less keeps the
  // whole text.
  if (maxLength_ > 0) t.truncate(maxLength_);
  // As a one-line box: the same text with nothing to undo is not laid out
  // again; the box goes back to its start as a new text would.
  QTextDocument* doc = e_->document();
  if (!doc->isUndoAvailable() && !doc->isRedoAvailable() && e_->toPlainText() == t) {
    e_->moveCursor(QTextCursor::Start);
    return;
  }
  if (e_->isReadOnly()) {
    // A box that only shows text gets it in one edit of its document, without
    // the editor's full reset (the document cleared and formatted anew, its
    // signals wired again) that costs more than the text. Nothing to undo is
    // kept; the box shows its start.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    all.insertText(t);
    // The document's undo setting is put back afterwards, so a box later made writable records
    // edits as before.
    doc->setUndoRedoEnabled(undo);
    e_->moveCursor(QTextCursor::Start);
    return;
  }
  e_->setPlainText(t);
}
Value EditCtl::Get(const std::string& p) const {
  const std::string k = Key(p);
  if (k == "READONLY") return Value(e_->isReadOnly());
  if (k == "MAXLENGTH") return Value(int64_t(maxLength_));
  return Control::Get(p);
}
void EditCtl::Set(const std::string& p, const Value& v) {
  const std::string k = Key(p);
  if (k == "READONLY") return e_->setReadOnly(v.Logical());
  if (k == "MAXLENGTH") {
    maxLength_ = Int(v);
    // Lowering the limit cuts the held text at once by sending it through SetValue, which
    // truncates without firing Change. For example, a ten-character text with MAXLENGTH 4 keeps
    // its first four characters.
    if (maxLength_ > 0 && e_->toPlainText().size() > maxLength_) SetValue(GetValue());
    return;
  }
  Control::Set(p, v);
}

// ---- Check box ----------------------------------------------------------------

CheckCtl::CheckCtl(Window& w, const std::string& name, QCheckBox* c)
    : Control(w, name, Kind::CheckBox, c), c_(c) {
  // toggled comes for both user and program changes, so the Quiet check is what keeps SetValue
  // silent. clicked comes only from the user and always fires Click.
  QObject::connect(c, &QCheckBox::toggled, c, [this](bool) {
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
  QObject::connect(c, &QCheckBox::clicked, c, [this] { Guard([this] { Fire(Action::Click); }); });
}

Value CheckCtl::GetValue() const {
  return Value(c_->isChecked());
}
void CheckCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  c_->setChecked(v.Logical());
}
Value CheckCtl::Get(const std::string& p) const {
  if (Key(p) == "CAPTION") return Value(S(c_->text()));
  if (Key(p) == "CHECKED") return GetValue();
  return Control::Get(p);
}
void CheckCtl::Set(const std::string& p, const Value& v) {
  if (Key(p) == "CAPTION") return c_->setText(Q(KitDisplayText(v)));
  if (Key(p) == "CHECKED") {
    // A checked state set by the program fires no Change.
    QuietScope q(*this);
    return SetValue(v);
  }
  Control::Set(p, v);
}

// ---- Combo box ----------------------------------------------------------------

ComboCtl::ComboCtl(Window& w, const std::string& name, QComboBox* c)
    : Control(w, name, Kind::ComboBox, c), c_(c) {
  // Selection changes made by the user fire Change. Those made through SetValue or the item
  // setters run under QuietScope and fire nothing.
  QObject::connect(c, &QComboBox::currentIndexChanged, c, [this](int) {
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
}

Value ComboCtl::GetValue() const {
  // Positions are 1-based, so no selection (index -1) reads as 0.
  return Value(c_->currentIndex() + 1);
}

void ComboCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  if (v.IsText()) {
    // A text selects the item that reads so (case ignored); none clears.
    int found = -1;
    // Items are matched in order, case ignored, and the first match wins among duplicates.
    // Example: with items "Red" and "Blue", the text "blue" selects index 1, read back as 2.
    for (int i = 0; i < c_->count(); ++i)
      if (Key(S(c_->itemText(i))) == Key(v.Text())) {
        found = i;
        break;
      }
    c_->setCurrentIndex(found);
    // An editable box with no match still shows the given text, with no item selected.
    if (found < 0 && c_->isEditable()) c_->setEditText(Q(v.Text()));
    return;
  }
  int i = Int(v);
  // Example: 2 selects the second item. 0, a negative number or one past the count clears the
  // selection.
  c_->setCurrentIndex(i >= 1 && i <= c_->count() ? i - 1 : -1);
}

Value ComboCtl::Get(const std::string& p) const {
  std::string k = Key(p);
  if (k == "ITEMS") {
    QStringList l;
    for (int i = 0; i < c_->count(); ++i) l << c_->itemText(i);
    return Value(Texts(l));
  }
  if (k == "ITEMCOUNT") return Value(c_->count());
  if (k == "DISPLAYVALUE") return Value(S(c_->currentText()));
  return Control::Get(p);
}

void ComboCtl::Set(const std::string& p, const Value& v) {
  std::string k = Key(p);
  if (k == "ITEMS") {
    QuietScope q(*this);
    QStringList items;
    // A value that is not an array gives an empty list.
    if (v.IsArray())
      for (auto& i : v.Arr()) items.push_back(Q(KitDisplayText(i)));
    // A record shown after another mostly offers the same items: only a
    // list that differs is built again.
    bool same = items.size() == c_->count();
    for (int i = 0; same && i < c_->count(); ++i) same = c_->itemText(i) == items[i];
    if (!same) {
      c_->clear();
      c_->addItems(items);
    }
    // The selection is cleared even when the list was kept, so each new record starts with nothing
    // chosen and fires no Change.
    c_->setCurrentIndex(-1);
    return;
  }
  if (k == "DISPLAYVALUE") {
    QuietScope q(*this);
    // An editable box takes the text as typed. Otherwise the text must match an item, and no match
    // clears the selection.
    if (c_->isEditable())
      c_->setEditText(Q(v.Text()));
    else
      SetValue(Value(v.Text()));
    return;
  }
  if (k == "ADDITEM") {
    QuietScope q(*this);
    // Appends one item under QuietScope, without rebuilding the list.
    c_->addItem(Q(KitDisplayText(v)));
    return;
  }
  Control::Set(p, v);
}

// ---- List box -----------------------------------------------------------------

ListCtl::ListCtl(Window& w, const std::string& name, QListWidget* l, bool multi, bool checks)
    : Control(w, name, Kind::ListBox, l), l_(l), multi_(multi), checks_(checks) {
  // A multi-select list without check boxes allows extended selection. With check boxes the value
  // comes from check states, so selection stays single.
  l->setSelectionMode(multi && !checks ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
  // A plain list reports Change on selection, a check list on item changes. Each list listens to
  // only one of the two signals.
  QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this] {
    if (!Quiet() && !checks_) Guard([this] { Fire(Action::Change); });
  });
  QObject::connect(l, &QListWidget::itemChanged, l, [this](QListWidgetItem*) {
    if (!Quiet() && checks_) Guard([this] { Fire(Action::Change); });
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, l,
                   [this](QListWidgetItem*) { Guard([this] { Fire(Action::DblClick); }); });
  QObject::connect(l, &QListWidget::itemClicked, l,
                   [this](QListWidgetItem*) { Guard([this] { Fire(Action::Click); }); });
}

void ListCtl::SetItems(const Array& items) {
  QuietScope q(*this);
  // Clearing and refilling run under QuietScope, so rebuilding the list fires no Change.
  l_->clear();
  if (!checks_) {
    // One insert for the whole list: tens of thousands of lines fill at once.
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    // Text values go in as they are, other values through KitDisplayText.
    for (auto& i : items) texts.push_back(Q(i.IsText() ? i.Text() : KitDisplayText(i)));
    l_->addItems(texts);
    return;
  }
  // A check list needs one item at a time, to set the check flag and start each box unchecked.
  for (auto& i : items) {
    auto* item = new QListWidgetItem(Q(KitDisplayText(i)), l_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

// Returns the 1-based positions of checked items in list order. For example, the first and third
// checked gives [1, 3].
Array ListCtl::Checked() const {
  Array a;
  for (int i = 0; i < l_->count(); ++i)
    if (l_->item(i)->checkState() == Qt::Checked) a.push_back(Value(i + 1));
  return a;
}

void ListCtl::SetChecked(const Value& v) {
  QuietScope q(*this);
  // Every box is cleared first, so the value replaces the old checks. A value that is not an array
  // leaves none checked.
  for (int i = 0; i < l_->count(); ++i) l_->item(i)->setCheckState(Qt::Unchecked);
  if (!v.IsArray()) return;
  for (auto& p : v.Arr()) {
    int i = Int(p);
    // Positions outside 1..count are skipped.
    if (i >= 1 && i <= l_->count()) l_->item(i - 1)->setCheckState(Qt::Checked);
  }
}

// The value has three shapes: the checked positions for a check list, the selected positions for a
// multi-select list, or a single 1-based row where 0 means none.
Value ListCtl::GetValue() const {
  if (checks_) return Value(Checked());
  if (multi_) {
    Array a;
    for (int i = 0; i < l_->count(); ++i)
      if (l_->item(i)->isSelected()) a.push_back(Value(i + 1));
    return Value(a);
  }
  return Value(l_->currentRow() + 1);
}

void ListCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  if (checks_) return SetChecked(v);
  if (multi_) {
    l_->clearSelection();
    if (v.IsArray())
      for (auto& p : v.Arr()) {
        int i = Int(p);
        if (i >= 1 && i <= l_->count()) l_->item(i - 1)->setSelected(true);
      }
    return;
  }
  int i = Int(v);
  if (i >= 1 && i <= l_->count()) {
    l_->setCurrentRow(i - 1);
  } else {
    // The current row and the selection are both cleared, so nothing shows as picked when the
    // position is out of range.
    l_->setCurrentRow(-1);
    l_->clearSelection();
  }
}

Value ListCtl::Get(const std::string& p) const {
  std::string k = Key(p);
  if (k == "ITEMS") {
    Array a;
    for (int i = 0; i < l_->count(); ++i) a.push_back(Value(S(l_->item(i)->text())));
    return Value(a);
  }
  if (k == "ITEMCOUNT") return Value(l_->count());
  if (k == "CHECKED") return Value(Checked());
  if (k == "DISPLAYVALUE") {
    auto* item = l_->currentItem();
    // DISPLAYVALUE is the text of the current item, or empty when there is none.
    return Value(item ? S(item->text()) : "");
  }
  return Control::Get(p);
}

void ListCtl::Set(const std::string& p, const Value& v) {
  std::string k = Key(p);
  if (k == "ITEMS") return SetItems(v.IsArray() ? v.Arr() : Array{});
  if (k == "CHECKED") return SetChecked(v);
  if (k == "ADDITEM") {
    // SetItems replaces the whole list, so the existing texts are read back and the new value is
    // added last. The checks are saved first and put back after, because SetItems starts every box
    // unchecked. A plain list's selection is not carried over.
    Array a = Get("Items").Arr();
    Array checked = checks_ ? Checked() : Array{};
    a.push_back(v);
    SetItems(a);
    if (checks_) SetChecked(Value(checked));
    return;
  }
  Control::Set(p, v);
}

// ---- Tab ----------------------------------------------------------------------

TabCtl::TabCtl(Window& w, const std::string& name, QTabWidget* t)
    : Control(w, name, Kind::Tab, t), t_(t) {
  // Tab switches fire Change unless they come from SetValue.
  QObject::connect(t, &QTabWidget::currentChanged, t, [this](int) {
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
}

Value TabCtl::GetValue() const {
  return Value(t_->currentIndex() + 1);
}
void TabCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  int i = Int(v);
  // A page number outside 1..count leaves the current tab unchanged.
  if (i >= 1 && i <= t_->count()) t_->setCurrentIndex(i - 1);
}
Value TabCtl::Get(const std::string& p) const {
  if (Key(p) == "ITEMCOUNT") return Value(t_->count());
  if (Key(p) == "CAPTION") return Value(S(t_->tabText(t_->currentIndex())));
  return Control::Get(p);
}
QWidget* TabCtl::Page(int page) const {
  // Pages are numbered from 1. Any other number gives nullptr.
  return page >= 1 && page <= t_->count() ? t_->widget(page - 1) : nullptr;
}

// ---- Date picker and month calendar -------------------------------------------------

DateCtl::DateCtl(Window& w, const std::string& name, DateEdit* d)
    : Control(w, name, Kind::DatePicker, d), d_(d) {
  // DateEdit calls onChange only for user changes that alter the date, and already inside Guard,
  // so only the Quiet check is added here.
  d->onChange = [this] {
    if (!Quiet()) Fire(Action::Change);
  };
}

Value DateCtl::GetValue() const {
  return Value(d_->date());
}
void DateCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  // Setting a date never calls onChange, so the QuietScope here is extra cover. Text is read as
  // picker text first and as FromText8 otherwise. Any other kind of value empties the picker.
  if (v.IsDate())
    d_->setDate(v.DateValue());
  else if (v.IsText())
    d_->setDate(ParsePickerText(v.Text()).value_or(Date::FromText8(v.Text())));
  else
    d_->setDate(Date());
}
Value DateCtl::Get(const std::string& p) const {
  // DISPLAYVALUE is the edit's text as it stands, which may be typed but not yet committed.
  if (Key(p) == "DISPLAYVALUE") return Value(S(d_->edit()->text()));
  return Control::Get(p);
}

CalendarCtl::CalendarCtl(Window& w, const std::string& name, QCalendarWidget* c)
    : Control(w, name, Kind::MonthCalendar, c), c_(c) {
  QObject::connect(c, &QCalendarWidget::selectionChanged, c, [this] {
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
}
Value CalendarCtl::GetValue() const {
  return Value(FromQDate(c_->selectedDate()));
}
void CalendarCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  // Empty dates and values that are not dates leave the selection as it is, because the calendar
  // always has a selected day.
  if (v.IsDate() && !v.DateValue().IsEmpty()) c_->setSelectedDate(ToQDate(v.DateValue()));
}

// ---- Tree view ----------------------------------------------------------------

TreeCtl::TreeCtl(Window& w, const std::string& name, QTreeWidget* t)
    : Control(w, name, Kind::TreeView, t), t_(t) {
  // One column with no header makes the tree a plain outline of captions.
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  QObject::connect(t, &QTreeWidget::currentItemChanged, t, [this] {
    if (!Quiet()) Guard([this] { Fire(Action::Change); });
  });
  QObject::connect(t, &QTreeWidget::itemDoubleClicked, t,
                   [this] { Guard([this] { Fire(Action::DblClick); }); });
}

QTreeWidgetItem* TreeCtl::FindItem(const Value& id) const {
  // A linear search through items_ in the order they were added. With duplicate ids the first one
  // added wins, and no match gives nullptr.
  for (auto& [v, item] : items_)
    if (v == id) return item;
  return nullptr;
}

void TreeCtl::Add(const Value& parentId, const Value& id, const std::string& caption) {
  QuietScope q(*this);
  // A nil parent id adds a top-level item. A parent id that is not found throws instead of falling
  // back to the top level.
  QTreeWidgetItem* parent = parentId.IsNil() ? nullptr : FindItem(parentId);
  if (!parentId.IsNil() && !parent)
    throw std::out_of_range("No tree item " + KitDisplayText(parentId));
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(t_);
  item->setText(0, Q(caption));
  // Ids are not checked for duplicates. The id-to-item pairs kept here are what GetValue, SetValue
  // and ITEMCOUNT read.
  items_.emplace_back(id, item);
}

void TreeCtl::Clear() {
  QuietScope q(*this);
  // The pairs are dropped together with the widget's items, since the pointers they hold die in
  // t_->clear().
  items_.clear();
  t_->clear();
}

void TreeCtl::ExpandAll() {
  t_->expandAll();
}

Value TreeCtl::GetValue() const {
  auto* cur = t_->currentItem();
  // Reverse lookup from the current item to its id. It gives a nil Value when nothing is current.
  for (auto& [v, item] : items_)
    if (item == cur) return v;
  return Value();
}

void TreeCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  // An unknown id makes FindItem return nullptr, which leaves no current item. The change fires
  // nothing.
  t_->setCurrentItem(FindItem(v));
}

Value TreeCtl::Get(const std::string& p) const {
  std::string k = Key(p);
  // Counts items at every level, not only the top ones.
  if (k == "ITEMCOUNT") return Value(static_cast<int>(items_.size()));
  if (k == "DISPLAYVALUE") {
    auto* cur = t_->currentItem();
    return Value(cur ? S(cur->text(0)) : "");
  }
  return Control::Get(p);
}

// ---- Image --------------------------------------------------------------------

ImageCtl::ImageCtl(Window& w, const std::string& name, QLabel* l)
    : Control(w, name, Kind::Image, l), l_(l) {
  // The picture is stretched to the label's size, not shown at its own size.
  l->setScaledContents(true);
}

void ImageCtl::SetValue(const Value& v) {
  file_ = v.Text();
  QPixmap p;
  // Empty text leaves p null. A file that does not load also leaves p null. Either way the label
  // is cleared.
  if (!file_.empty()) p.load(Q(file_));
  l_->setPixmap(p);
}

Value ImageCtl::Get(const std::string& p) const {
  if (Key(p) == "PICTURE") return GetValue();
  return Control::Get(p);
}

void ImageCtl::Set(const std::string& p, const Value& v) {
  if (Key(p) == "PICTURE") return SetValue(v);
  Control::Set(p, v);
}

bool ImageCtl::FromData(const std::string& bytes) {
  QPixmap p;
  // Qt works out the format from the bytes. On failure the picture and file_ stay as they were.
  if (!p.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                      static_cast<uint>(bytes.size())))
    return false;
  // The picture no longer comes from a file, so the stored file name is dropped.
  file_.clear();
  l_->setPixmap(p);
  return true;
}

bool ImageCtl::Save(const std::string& file, const std::string& format) const {
  QPixmap p = l_->pixmap();
  if (p.isNull()) return false;
  // With no format given, nullptr lets Qt choose the format from the file's suffix. A given format
  // is upper-cased first.
  return p.save(Q(file), format.empty() ? nullptr : UpperAscii(format).c_str());
}

// ---- Frame --------------------------------------------------------------------

FrameCtl::FrameCtl(Window& w, const std::string& name, QGroupBox* g)
    : Control(w, name, Kind::Frame, g), g_(g) {}
Value FrameCtl::GetValue() const {
  // A frame's value is its group-box title.
  return Value(S(g_->title()));
}
void FrameCtl::SetValue(const Value& v) {
  g_->setTitle(Q(KitDisplayText(v)));
}

// ---- Radio group -------------------------------------------------------------

RadioCtl::RadioCtl(Window& w, const std::string& name, QWidget* box,
                   const std::vector<std::string>& items, bool horizontal)
    : Control(w, name, Kind::RadioGroup, box), group_(new QButtonGroup(box)) {
  // Buttons get ids 1, 2, … in item order, so a button's id is its position. The stretch keeps
  // them packed at the start of the box.
  QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(horizontal ? 10 : 2);
  int id = 1;
  for (const auto& i : items) {
    auto* b = new QRadioButton(Q(i), box);
    group_->addButton(b, id++);
    layout->addWidget(b);
  }
  layout->addStretch(1);
  group_->setExclusive(true);
  // idToggled comes for the button turned off as well as the one turned on. Reacting only to "on"
  // fires one Change per switch.
  QObject::connect(group_, &QButtonGroup::idToggled, box, [this](int, bool on) {
    if (on && !Quiet()) Guard([this] { Fire(Action::Change); });
  });
}

Value RadioCtl::GetValue() const {
  const int id = group_->checkedId();
  // No button checked gives -1 from checkedId, which reads as 0.
  return Value(id < 0 ? 0 : id);
}

void RadioCtl::SetValue(const Value& v) {
  QuietScope q(*this);
  const int pos = Int(v);
  // Positions double as button ids. 0 or an out-of-range number finds no button and falls through
  // to clearing.
  if (QAbstractButton* b = group_->button(pos)) {
    b->setChecked(true);
    return;
  }
  // None chosen: an exclusive group cannot be cleared while one is ticked.
  group_->setExclusive(false);
  for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
  // Exclusivity is restored so the user's clicks still switch one button at a time.
  group_->setExclusive(true);
}

Value RadioCtl::Get(const std::string& p) const {
  const std::string k = Key(p);
  if (k == "ITEMS") {
    QStringList l;
    for (QAbstractButton* b : group_->buttons()) l << b->text();
    return Value(Texts(l));
  }
  // The count of buttons, which matches the number of items given to the constructor.
  if (k == "ITEMCOUNT") return Value(static_cast<int>(group_->buttons().size()));
  return Control::Get(p);
}

}  // namespace kit

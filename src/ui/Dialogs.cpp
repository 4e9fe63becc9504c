/*
 * Builds the program's modal Qt dialogs: choosing one or several items, a form generated from
 * field requests, a text viewer and editor, a resizable pick list, a date range, editable and
 * ordered lists, and a day-of-year display, along with the window placement and F1 help they
 * share. Each public function below makes its dialog on the stack, runs exec(), and turns what the
 * dialog recorded into its return value, so cancel and the close box get the empty result that
 * function defines. The dialogs derive from BaseDialog, which creates and owns their controls at
 * fixed pixel positions and places the window through FixWindow. Handlers that call program code
 * run inside kitimpl::Guard, so their exceptions do not cross Qt's frames.
 */
#include "ui/Dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTextCursor>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/Holidays.h"
#include "common/MiscProc.h"
#include "ui/Kit.h"
#include "ui/KitPrivate.h"

namespace {

// A caller's button caption, or the dialog's own when none was given.
std::string Caption(const std::vector<std::string>& captions, size_t i, const char* fallback) {
  // An empty caption falls back too: with captions {"", "Back"}, button 0 reads "Select" and
  // button 1 reads "Back".
  return i < captions.size() && !captions[i].empty() ? captions[i] : std::string(fallback);
}

// Background of most dialogs; the calendar dialogs use the colour below.
const QColor kDialogColour(212, 253, 255);
const QColor kCalendarColour(212, 208, 251);
// How many characters typing may bring the editable text window to.
constexpr int kTextLimit = 64000;

std::function<void(const std::string&)>& HelpHandler() {
  // Function-local static, so it exists before the first call; empty until DialogsSetHelpHandler
  // sets it.
  static std::function<void(const std::string&)> handler;
  return handler;
}

// F1 in the window opens its help topic (no placement).
void BindHelpKey(QWidget* window, const std::string& helpTopic) {
  // Owned by the window (Qt deletes children with their parent).
  auto f1 = std::make_unique<QShortcut>(QKeySequence(Qt::Key_F1), window);
  f1->setObjectName("help_f1");
  // Fires whichever control of the window has the focus.
  f1->setContext(Qt::WindowShortcut);
  // The topic is copied into the lambda, which outlives this call.
  QObject::connect(f1.get(), &QShortcut::activated, [helpTopic] {
    kitimpl::Guard([&helpTopic] {
      // Without a handler of its own, F1 goes where the window layer sends it.
      if (HelpHandler()) {
        HelpHandler()(helpTopic);
      } else {
        KitShowHelp(helpTopic);
      }
    });
  });
  // The window now owns the shortcut through its Qt parent; the unique_ptr only covered the steps
  // above.
  f1.release();
}

QString Q(const std::string& s) {
  // fromStdString and toStdString both read and write UTF-8.
  return QString::fromStdString(s);
}
std::string S(const QString& s) {
  return s.toStdString();
}

QDate ToQDate(const Date& d) {
  // An empty Date becomes a null QDate, and FromQDate turns an invalid QDate back into an empty
  // Date, so emptiness survives the round trip.
  return d.IsEmpty() ? QDate() : QDate(d.Year(), d.Month(), d.Day());
}
Date FromQDate(const QDate& d) {
  return d.isValid() ? Date::FromYMD(d.year(), d.month(), d.day()) : Date();
}

QFont MonoFont(int points) {
  QFont f;
  // The first family installed is used; the style hint picks some monospace font when none is.
  f.setFamilies({"Lucida Console", "Liberation Mono", "DejaVu Sans Mono"});
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(points);
  return f;
}

QFont SansFont(int points, bool bold = false) {
  QFont f;
  f.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
  f.setPointSize(points);
  f.setBold(bold);
  return f;
}

// Enter (Return or the keypad's) on a control runs `fn` and goes no further,
// so a list or a search box decides what Enter means there.
class EnterKey : public QObject {
 public:
  // Its parent (the dialog) owns the filter, not the control it filters.
  EnterKey(std::function<void()> fn, QObject* parent) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
          (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        kitimpl::Guard(fn_);
        // Consumed, so no default button of the dialog fires as well.
        return true;
      }
    }
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> fn_;
};

// Base of the dialogs here: owns its controls (all direct children, so each
// is deleted once, last made first), paints the dialog colour.
class BaseDialog : public QDialog {
 public:
  BaseDialog(const char* name, const std::string& title, int width, int height,
             const QColor& colour = kDialogColour) {
    setObjectName(name);
    setWindowTitle(Q(title));
    setFixedSize(width, height);
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    setAutoFillBackground(true);
  }
  ~BaseDialog() override {
    while (!owned_.empty()) owned_.pop_back();
  }

 protected:
  template <typename T, typename... A>
  T* Make(const char* name, A&&... args) {
    // The dialog is always the last constructor argument, its parent: Make<QLabel>("x", text)
    // builds QLabel(text, this). A null name leaves objectName unset.
    auto w = std::make_unique<T>(std::forward<A>(args)..., this);
    T* raw = w.get();
    if (name) raw->setObjectName(name);
    owned_.push_back(std::move(w));
    return raw;
  }
  QLabel* Label(const char* name, const std::string& text, int x, int y, int w, int h,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    QLabel* l = Make<QLabel>(name, Q(text));
    l->setGeometry(x, y, w, h);
    l->setAlignment(align);
    return l;
  }
  QPushButton* Button(const char* name, const std::string& caption, int x, int y, int w = 100,
                      int h = 30) {
    QPushButton* b = Make<QPushButton>(name, Q(caption));
    b->setGeometry(x, y, w, h);
    // Enter belongs to the control that has the focus, not to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  }
  // Enter on the control runs `fn` (Escape cancels every dialog here, as
  // QDialog does).
  void OnEnter(QWidget* control, std::function<void()> fn) {
    // Make<EnterKey>(nullptr, fn) builds EnterKey(fn, this), so the dialog owns the filter.
    control->installEventFilter(Make<EnterKey>(nullptr, std::move(fn)));
  }
  // A calendar takes its keys in the table view inside it.
  void OnEnter(QCalendarWidget* calendar, std::function<void()> fn) {
    // Falls back to the calendar itself when it holds no item view.
    QWidget* view = calendar->findChild<QAbstractItemView*>();
    OnEnter(view ? view : static_cast<QWidget*>(calendar), std::move(fn));
  }
  // The button Enter presses where the control with the focus has no use
  // for it (a line, a drop-down, a date, a check box).
  static void DefaultButton(QPushButton* b) {
    // Only FormWindow, TextWindow and the code that calls this make a default button; the Button
    // helper clears both flags.
    b->setAutoDefault(true);
    b->setDefault(true);
  }
  // A month calendar without week numbers: in its width the column they
  // take leaves the days too little room for their names ("W...").
  QCalendarWidget* MonthCalendar(const char* name, int x, int y, int w, int h) {
    auto* c = Make<QCalendarWidget>(name);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    c->setGeometry(x, y, w, h);
    return c;
  }
  // Lifts the fixed size: the operator may resize the window.
  void Resizable() {
    // Bounded at 200 by 200; no upper bound.
    setMinimumSize(200, 200);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // Placement and F1; the help topic (the window's Cargo) defaults to the
  // window's name.
  void Place(const std::string& topic) {
    // FIXWINDOWHELPTOPIC picks the topic from the caller's one and the window name; FixWindow then
    // centres the window and binds F1.
    FixWindow(this, FIXWINDOWHELPTOPIC(topic, S(objectName())));
  }

 private:
  std::vector<std::unique_ptr<QObject>> owned_;
};

// ---- One of many / several of many ----------------------------------------

class GetSelDialog : public BaseDialog {
 public:
  explicit GetSelDialog(const SelectRequest& r)
      : BaseDialog("GetSel", r.title, 492, 430), request_(r) {
    Label("label_1", r.title, 20, 8, 450, 26, Qt::AlignCenter)->setFont(SansFont(12));
    if (r.multi) {
      BuildMulti();
    } else {
      BuildSingle();
    }
    // With no help topic of its own the dialog uses its title as the topic.
    Place(r.helpTopic.empty() ? r.title : r.helpTopic);
  }

  SelectResult Result() const { return result_; }

 private:
  void BuildSingle() {
    // An explicit `search` in the request wins; otherwise the box appears only above
    // GETSELSEARCHMIN items (with a minimum of 20, 21 items show it and 20 do not).
    const bool search =
        request_.search.value_or(static_cast<int>(request_.items.size()) > GETSELSEARCHMIN);
    QLabel* searchLabel = Label("label_search", "Search", 20, 40, 60, 24);
    search_ = Make<QLineEdit>("t_search");
    search_->setGeometry(80, 40, 220, 24);
    search_->setMaxLength(30);
    searchLabel->setVisible(search);
    search_->setVisible(search);
    // Disabled as well as hidden, so a hidden box cannot take the focus or any text.
    search_->setEnabled(search);

    list_ = Make<QListWidget>("list_2");
    list_->setGeometry(20, 72, 450, 296);
    list_->setFont(MonoFont(10));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    QPushButton* b1 = Button("button_1", Caption(request_.buttons, 0, "Select"), 370, 382);
    QPushButton* b2 = Button("button_2", Caption(request_.buttons, 1, "Cancel"), 260, 382);
    QPushButton* b3 = Button("button_3", request_.extraButton, 20, 382, 130);
    // No caption for the extra button leaves it hidden.
    b3->setVisible(!request_.extraButton.empty());

    // An empty search lists every item; map_ then holds positions 1 to n.
    Fill(std::string());
    // Only when the dialog opens may a line start chosen.
    if (request_.initial >= 1) {
      auto it = std::find(map_.begin(), map_.end(), request_.initial);
      if (it != map_.end()) list_->setCurrentRow(static_cast<int>(it - map_.begin()));
    }

    // Each change of search text refills the list, so the line chosen before is lost.
    QObject::connect(search_, &QLineEdit::textChanged,
                     [this](const QString& text) { Fill(S(text)); });
    // Enter takes the line the keyboard is on (the chosen one, or the one
    // the arrow keys moved to), from the list and from the search box; with
    // none it does nothing.
    auto enter = [this] {
      // Uses the current line whether or not it is selected, unlike Select and double-click, which
      // go through ChosenPosition and need a selected line.
      const int row = list_->currentRow();
      if (row < 0 || row >= static_cast<int>(map_.size())) return;
      result_ = SelectResult{};
      result_.choice = map_[row];
      accept();
    };
    OnEnter(search_, enter);
    OnEnter(list_, enter);
    QObject::connect(list_, &QListWidget::itemDoubleClicked,
                     [this](QListWidgetItem*) { Choose(); });
    QObject::connect(b1, &QPushButton::clicked, [this] { Choose(); });
    QObject::connect(b2, &QPushButton::clicked, [this] { reject(); });
    QObject::connect(b3, &QPushButton::clicked, [this] {
      // -1 marks the extra button; `chosen` carries the highlighted item's position when there is
      // one.
      result_.choice = -1;
      if (int pos = ChosenPosition(); pos > 0) result_.chosen = {pos};
      accept();
    });
    // When the box is shown, typing goes straight into the search.
    if (search) search_->setFocus();
  }

  void BuildMulti() {
    list_ = Make<QListWidget>("list_1");
    list_->setGeometry(20, 38, 450, 320);
    list_->setFont(MonoFont(10));
    // A click (or ctrl-click) toggles a line; its box shows the mark.
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    Label("label_2", "Ctrl-Click to select multiple items", 20, 362, 300, 20);
    for (size_t i = 0; i < request_.items.size(); ++i) {
      auto item = std::make_unique<QListWidgetItem>(Q(request_.items[i]));
      // The box is drawn, not clicked: the selection is the one mark.
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
      // `preselected` holds 1-based positions, hence i + 1.
      const bool on = std::find(request_.preselected.begin(), request_.preselected.end(),
                                static_cast<int>(i) + 1) != request_.preselected.end();
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      list_->addItem(item.release());  // the list owns its items
      // Done before the handlers below are connected, so the check state is set directly rather
      // than mirrored.
      list_->item(static_cast<int>(i))->setSelected(on);
    }
    QObject::connect(list_, &QListWidget::itemChanged, [this](QListWidgetItem* item) {
      // setSelected fires itemSelectionChanged, whose handler sets check states, which fire
      // itemChanged again; syncing_ breaks that loop in both directions.
      if (syncing_) return;
      syncing_ = true;
      item->setSelected(item->checkState() == Qt::Checked);
      syncing_ = false;
    });
    QObject::connect(list_, &QListWidget::itemSelectionChanged, [this] {
      if (syncing_) return;
      syncing_ = true;
      // Every line's box is set again, as one change of selection can touch several lines.
      for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* it = list_->item(i);
        it->setCheckState(it->isSelected() ? Qt::Checked : Qt::Unchecked);
      }
      syncing_ = false;
    });
    QPushButton* b1 = Button("button_1", Caption(request_.buttons, 0, "Select"), 370, 388);
    QPushButton* b2 = Button("button_2", Caption(request_.buttons, 1, "Cancel"), 260, 388);
    QObject::connect(b1, &QPushButton::clicked, [this] {
      result_ = SelectResult{};
      for (int i = 0; i < list_->count(); ++i) {
        // The list holds the items in their own order, so line i is item position i + 1 and
        // `chosen` comes out ascending.
        if (list_->item(i)->checkState() == Qt::Checked) result_.chosen.push_back(i + 1);
      }
      // `choice` is the first marked position, or 0 when none is.
      result_.choice = result_.chosen.empty() ? 0 : result_.chosen.front();
      accept();
    });
    QObject::connect(b2, &QPushButton::clicked, [this] { reject(); });
    // Enter in the list acts as Select.
    OnEnter(list_, [b1] { b1->click(); });
  }

  // Refills the list for a search text; the chosen line is forgotten.
  void Fill(const std::string& search) {
    // GETSELFILTER returns the 1-based positions of the matching items.
    map_ = GETSELFILTER(request_.items, search);
    QStringList lines;
    lines.reserve(static_cast<int>(map_.size()));
    for (int pos : map_) lines << Q(request_.items[pos - 1]);
    // Repainting is off while the lines are replaced.
    list_->setUpdatesEnabled(false);
    list_->clear();
    list_->addItems(lines);
    list_->setUpdatesEnabled(true);
    list_->setCurrentRow(-1);
    // A blank search (spaces included) leaves no line chosen; a non-blank one with matches puts
    // the keyboard on the first match.
    if (!ALLTRIM(search).empty() && !map_.empty()) list_->setCurrentRow(0);
  }

  int ChosenPosition() const {
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(map_.size())) return 0;
    // A current line that is not selected gives 0, as does no line at all.
    if (!list_->item(row)->isSelected()) return 0;
    return map_[row];
  }

  void Choose() {
    result_ = SelectResult{};
    // `choice` is 0 when nothing is chosen, yet the dialog is still accepted.
    result_.choice = ChosenPosition();
    accept();
  }

  SelectRequest request_;
  SelectResult result_;
  std::vector<int> map_;  // list line -> item position
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  bool syncing_ = false;
};

// ---- Generated form -------------------------------------------------------

// "9999.99" -> digits before and after the point, with a leading "-": a
// "9" of a number's mask takes a sign as well as a digit, so an amount the
// caller takes as signed (a funding adjustment) can be typed negative. The
// callers that want no negative refuse it with their own message.
QRegularExpression MaskPattern(const std::string& mask) {
  const size_t dot = mask.find('.');
  const int whole = static_cast<int>(dot == std::string::npos ? mask.size() : dot);
  const int frac = dot == std::string::npos ? 0 : static_cast<int>(mask.size() - dot - 1);
  // "9999.99" gives ^-?\d{0,4}(\.\d{0,2})?$. "999" has no point, so frac is 0 and the group
  // becomes (\.\d{0,0})?, which still lets a bare trailing "." through.
  return QRegularExpression(QString("^-?\\d{0,%1}(\\.\\d{0,%2})?$").arg(whole).arg(frac));
}

// "9999.99" gives 2 and a mask without a point gives 0; the field's starting text shows that many
// decimals.
int MaskDecimals(const std::string& mask) {
  const size_t dot = mask.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(mask.size() - dot - 1);
}

// Keeps a multi-line box within its limit.
void LimitPlainText(QPlainTextEdit* box, int limit) {
  // Also catches a paste that overshoots: with a limit of 10, pasting to 14 characters with the
  // cursor at 14 keeps 10 and puts the cursor at 10. The setPlainText below fires this handler
  // again, which returns at once since the text now fits.
  QObject::connect(box, &QPlainTextEdit::textChanged, [box, limit] {
    const QString text = box->toPlainText();
    if (text.size() <= limit) return;
    QTextCursor c = box->textCursor();
    const int at = std::min(c.position(), limit);
    box->setPlainText(text.left(limit));
    c = box->textCursor();
    c.setPosition(at);
    box->setTextCursor(c);
  });
}

class FormWindow : public BaseDialog {
 public:
  explicit FormWindow(const FormRequest& r)
      : BaseDialog("InputWindow", r.title, 380, FORMLAYOUT(r).height), request_(r) {
    const FormLayout layout = FORMLAYOUT(r);
    // Rows follow the field order, so controls_ and kinds_ line up index for index with
    // request_.fields, which Read relies on.
    for (size_t i = 0; i < r.fields.size(); ++i) AddRow(static_cast<int>(i), layout.rows[i]);
    QPushButton* b1 =
        Button("BUTTON_1", Caption(r.buttons, 0, "OK"), FORMBUTTON1COLUMN, layout.buttonTop);
    QPushButton* b2 =
        Button("BUTTON_2", Caption(r.buttons, 1, "Cancel"), FORMBUTTON2COLUMN, layout.buttonTop);
    QObject::connect(b1, &QPushButton::clicked, [this] {
      // Values are read only on OK; values_ stays empty otherwise.
      values_ = Read();
      accept();
    });
    QObject::connect(b2, &QPushButton::clicked, [this] {
      // Tells the second button apart from Escape and the close box, which FormDialog treats
      // differently.
      secondButton_ = true;
      reject();
    });
    // Enter on a line, drop-down, date or check box presses OK; action buttons set autoDefault, so
    // Enter on one presses that button.
    DefaultButton(b1);
    for (QWidget* c : controls_) {
      // The first field that can take the focus gets it; read-only fields have NoFocus and are
      // skipped.
      if (c->isEnabled() && c->focusPolicy() != Qt::NoFocus) {
        c->setFocus();
        break;
      }
    }
    // A caller's row or column means its own placement with F1 only; otherwise `centre` centres
    // the form, and with neither the window stays where Qt puts it.
    if (r.row >= 0 || r.col >= 0) {
      BindHelpKey(this, FIXWINDOWHELPTOPIC(r.helpTopic, S(objectName())));
      PlaceAtRowColumn();
    } else if (r.centre) {
      Place(r.helpTopic);
    } else {
      BindHelpKey(this, FIXWINDOWHELPTOPIC(r.helpTopic, S(objectName())));
    }
  }

  const Array& Values() const { return values_; }
  bool SecondButton() const { return secondButton_; }

 protected:
  // The frame's size is known once the window is shown.
  void showEvent(QShowEvent* e) override {
    BaseDialog::showEvent(e);
    // Done again here because the constructor's call measured the window before it had a frame.
    if (request_.row >= 0 || request_.col >= 0) PlaceAtRowColumn();
  }

 private:
  // A form the caller placed stays there, moved up to keep its bottom on
  // the screen.
  void PlaceAtRowColumn() {
    // Negative coordinates count as 0.
    const int row = std::max(request_.row, 0), col = std::max(request_.col, 0);
    QScreen* screen = QGuiApplication::screenAt(QPoint(col, row));
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without any screen the area is a large square at the origin, so the position is not held
    // back.
    WindowRect area{0, 0, 1 << 20, 1 << 20};
    if (screen) {
      const QRect g = screen->availableGeometry();
      area = {g.x(), g.y(), g.width(), g.height()};
    }
    const QSize size = frameGeometry().size();
    const WindowRect at = INPUTWINDOWRECT(row, col, size.width(), size.height(), area);
    move(at.x, at.y);
  }

  // A label wider than its column ("Override MerchID") takes room to its
  // left, its right edge staying by the controls; one wider than the form
  // allows wraps onto two lines in the row's height.
  static void FitLabel(QLabel* l) {
    // geometry().right() is the last pixel column, hence + 1 for the edge.
    const int right = l->geometry().right() + 1;
    const int need = l->sizeHint().width();
    // Example with x 10 and width 100 (edge 110): a label needing 90 stays, one needing 105 moves
    // to x 5 at width 105, and one needing 140 (over 108) wraps from x 2 to the edge, 30 high and
    // 4 pixels higher up.
    if (need <= l->width()) return;
    constexpr int kEdge = 2;
    if (right - kEdge >= need) {
      l->setGeometry(right - need, l->y(), need, l->height());
      return;
    }
    l->setWordWrap(true);
    l->setGeometry(kEdge, l->y() - 4, right - kEdge, 30);
  }

  void AddRow(int i, const FormRowLayout& row) {
    const FormField& f = request_.fields[i];
    // Control names are 1-based: the first field gives "Label_1" and "Control_1".
    const std::string n = std::to_string(i + 1);
    const std::string labelName = "Label_" + n;
    const std::string controlName = "Control_" + n;
    // A button row has no label; its label text is the button's caption.
    if (row.control != FormControl::Button) {
      FitLabel(Label(labelName.c_str(), f.label, FORMLABELCOLUMN, row.top, FORMLABELWIDTH, 22,
                     Qt::AlignRight | Qt::AlignVCenter));
    }
    QWidget* w = nullptr;
    const Value& v = f.value;
    switch (row.control) {
      case FormControl::Button: {
        QPushButton* b =
            Button(controlName.c_str(), f.label, FORMCONTROLCOLUMN, row.top, row.width, row.height);
        // Enter on the focused action button presses it, not the form's OK.
        b->setAutoDefault(true);
        FormAction* action = FORMACTIONOF(v);
        QObject::connect(b, &QPushButton::clicked, [action] {
          // An exception must not cross Qt's frames: the layer keeps it and
          // the caller of the dialog gets it back (KitRethrowPending).
          if (action && action->run) kitimpl::Guard(action->run);
        });
        w = b;
        break;
      }
      case FormControl::CheckBox: {
        auto* c = Make<QCheckBox>(controlName.c_str());
        c->setChecked(v.Logical());
        w = c;
        break;
      }
      case FormControl::DatePicker: {
        auto* d = Make<QDateEdit>(controlName.c_str());
        d->setCalendarPopup(true);
        d->setDisplayFormat("MM/dd/yyyy");
        // The earliest date stands for the empty date.
        d->setMinimumDate(QDate(1752, 9, 14));
        // Shown whenever the date equals the minimum.
        d->setSpecialValueText("  /  /    ");
        d->setDate(v.DateValue().IsEmpty() ? d->minimumDate() : ToQDate(v.DateValue()));
        w = d;
        break;
      }
      case FormControl::DropDown: {
        auto* c = Make<QComboBox>(controlName.c_str());
        c->setFont(SansFont(10));
        for (const Value& choice : f.choices) c->addItem(Q(GETSELITEMTEXT(choice)));
        const int64_t pos = v.Number().ToInt64();
        // `v` is a 1-based choice; 0 or one past the list leaves nothing shown (3 with two choices
        // gives -1), and Read then returns 0.
        c->setCurrentIndex(pos >= 1 && pos <= c->count() ? static_cast<int>(pos) - 1 : -1);
        w = c;
        break;
      }
      case FormControl::MaskedNumber: {
        auto* e = Make<QLineEdit>(controlName.c_str());
        // Owned by the dialog, like every other control made here.
        e->setValidator(Make<QRegularExpressionValidator>(nullptr, MaskPattern(f.format)));
        e->setMaxLength(row.maxLength);
        // 12.5 with mask "9999.99" shows "12.50".
        e->setText(Q(v.Number().ToFixed(MaskDecimals(f.format))));
        e->setAlignment(Qt::AlignRight);
        w = e;
        break;
      }
      case FormControl::DigitsOnly: {
        auto* e = Make<QLineEdit>(controlName.c_str());
        // Digits only, no sign or point; a maxLength of 0 means no length limit.
        const QString pattern =
            row.maxLength > 0 ? QString("^\\d{0,%1}$").arg(row.maxLength) : QString("^\\d*$");
        e->setValidator(Make<QRegularExpressionValidator>(nullptr, QRegularExpression(pattern)));
        if (row.maxLength > 0) e->setMaxLength(row.maxLength);
        // The fraction is cut off: 12.9 shows "12".
        e->setText(Q(v.Number().Trunc().ToString()));
        e->setAlignment(Qt::AlignRight);
        w = e;
        break;
      }
      case FormControl::ReadOnly: {
        auto* e = Make<QLineEdit>(controlName.c_str());
        std::string text = v.IsText() ? v.Text() : std::string();
        // A single leading '^' is not shown.
        if (!text.empty() && text[0] == '^') text.erase(0, 1);
        e->setText(Q(text));
        e->setReadOnly(true);
        // Out of the tab order and of the first-focus search above.
        e->setFocusPolicy(Qt::NoFocus);
        w = e;
        break;
      }
      case FormControl::TextBox:
      case FormControl::Password: {
        auto* e = Make<QLineEdit>(controlName.c_str());
        if (row.maxLength > 0) e->setMaxLength(row.maxLength);
        e->setText(Q(v.Text()));
        if (row.control == FormControl::Password) e->setEchoMode(QLineEdit::Password);
        w = e;
        break;
      }
      case FormControl::MultiLine: {
        auto* e = Make<QPlainTextEdit>(controlName.c_str());
        e->setPlainText(Q(v.Text()));
        // The multi-line box has no maxLength of its own, so the limit is kept through its change
        // signal.
        if (row.maxLength > 0) LimitPlainText(e, row.maxLength);
        w = e;
        break;
      }
    }
    int width = row.width;
    // A drop-down is as wide as its longest entry needs, within the form.
    if (row.control == FormControl::DropDown)
      width = std::clamp(w->sizeHint().width(), row.width, this->width() - FORMCONTROLCOLUMN - 10);
    // Button rows were placed by Button already, at their own size.
    if (row.control != FormControl::Button)
      w->setGeometry(FORMCONTROLCOLUMN, row.top, width, row.height);
    controls_.push_back(w);
    kinds_.push_back(row.control);
  }

  Array Read() const {
    Array out;
    for (size_t i = 0; i < controls_.size(); ++i) {
      QWidget* w = controls_[i];
      const Value& initial = request_.fields[i].value;
      switch (kinds_[i]) {
        case FormControl::Button:
          // A button row still takes its slot, as an empty Value, so the indexes match the fields.
          out.push_back(Value());
          break;
        case FormControl::CheckBox:
          out.push_back(Value(static_cast<QCheckBox*>(w)->isChecked()));
          break;
        case FormControl::DatePicker: {
          auto* d = static_cast<QDateEdit*>(w);
          out.push_back(Value(d->date() == d->minimumDate() ? Date() : FromQDate(d->date())));
          break;
        }
        case FormControl::DropDown:
          // 1-based; 0 when nothing is chosen.
          out.push_back(Value(static_cast<QComboBox*>(w)->currentIndex() + 1));
          break;
        case FormControl::MaskedNumber:
        case FormControl::DigitsOnly:
          out.push_back(Value(Decimal::FromText(S(static_cast<QLineEdit*>(w)->text()))));
          break;
        case FormControl::ReadOnly:
          // A text field returns what it shows (without any leading '^'); any other value comes
          // back exactly as passed in.
          out.push_back(initial.IsText() ? Value(S(static_cast<QLineEdit*>(w)->text())) : initial);
          break;
        case FormControl::TextBox:
        case FormControl::Password:
          out.push_back(Value(S(static_cast<QLineEdit*>(w)->text())));
          break;
        case FormControl::MultiLine:
          out.push_back(Value(S(static_cast<QPlainTextEdit*>(w)->toPlainText())));
          break;
      }
    }
    return out;
  }

  FormRequest request_;
  std::vector<QWidget*> controls_;
  std::vector<FormControl> kinds_;
  Array values_;
  bool secondButton_ = false;
};

// ---- Text editor and viewer -----------------------------------------------

class TextWindow : public BaseDialog {
 public:
  TextWindow(const std::string& caption, const std::string& text, bool editable, bool noSave)
      : BaseDialog("ViewText", editable ? "Text Editor" : "Text Viewer", 653, 523) {
    QLabel* l = Label("label_1", caption, 15, 8, 620, 26, Qt::AlignCenter);
    l->setFont(SansFont(12, true));
    box_ = Make<QPlainTextEdit>("textbox");
    box_->setGeometry(15, 40, 620, 394);
    box_->setFont(MonoFont(9));
    box_->setPlainText(Q(text));
    box_->setReadOnly(!editable);
    if (editable) {
      // A text longer than the limit is kept whole: only typing is limited.
      LimitPlainText(box_, std::max(kTextLimit, static_cast<int>(box_->toPlainText().size())));
      QPushButton* done = Button("b_done", "Done", 535, 450);
      QPushButton* cancel = Button("b_cancel", "Cancel", 425, 450);
      QObject::connect(done, &QPushButton::clicked, [this] {
        // Set only by Done; TextDialog tells Done, Cancel and the close box apart by this and
        // cancelled_.
        edited_ = S(box_->toPlainText());
        accept();
      });
      QObject::connect(cancel, &QPushButton::clicked, [this] {
        cancelled_ = true;
        reject();
      });
    } else {
      QPushButton* done = Button("b_done", "Done", 535, 450);
      QObject::connect(done, &QPushButton::clicked, [this] { accept(); });
      // In the viewer, Enter presses Done.
      DefaultButton(done);
      // A text that must not leave the program gets no button at all.
      if (!noSave) {
        QPushButton* save = Button("b_saveas", "Save As ..", 15, 450);
        save->setToolTip("Save as a text file");
        QObject::connect(save, &QPushButton::clicked,
                         [this] { kitimpl::Guard([this] { SaveAs(); }); });
      }
    }
    // No topic given, so the help topic falls back to the window name.
    Place(std::string());
  }

  const std::optional<std::string>& Edited() const { return edited_; }
  bool Cancelled() const { return cancelled_; }

 private:
  void SaveAs() {
    auto chosen =
        OPERATOR().PickFile("Save as a text file", CPROGRAMFOLDER, "Text Files (*.txt)", true);
    if (!chosen || chosen->empty()) return;
    // VIEWTEXTSAVENAME settles the final file name from the one picked.
    const std::string file = VIEWTEXTSAVENAME(*chosen);
    if (!MEMOWRIT(file, S(box_->toPlainText()))) {
      // The window stays open after a failed write.
      OPERATOR().Message(MsgKind::Stop, "Save as a text file", "Could not write " + file);
    }
  }

  QPlainTextEdit* box_ = nullptr;
  std::optional<std::string> edited_;
  bool cancelled_ = false;
};

// ---- Pick list ------------------------------------------------------------

class PickListWindow : public BaseDialog {
 public:
  explicit PickListWindow(const PickListRequest& r)
      : BaseDialog("PickList", r.title, 370, 470), request_(r) {
    // Called before any control exists, which the check in Layout allows for.
    Resizable();
    caption_ = Label("label_1", r.caption, 20, 8, 325, 26, Qt::AlignCenter);
    caption_->setFont(SansFont(12));
    list_ = Make<QListWidget>("list_1");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setToolTip("Double-click to select or for special action");
    QStringList lines;
    for (const std::string& item : r.items) lines << Q(item);
    list_->addItems(lines);
    // The list opens on its first line.
    if (list_->count() > 0) list_->setCurrentRow(0);
    select_ = Button("b_select", "Select", 240, 400);
    select_->setToolTip("Choose the highlighted item");
    cancel_ = Button("b_cancel", "Cancel", 130, 400);
    cancel_->setToolTip("Cancel the selection");
    // Puts the controls where the resize handler would for this size.
    Layout(width(), height());
    // With no current line this takes 0, and the dialog still closes accepted.
    QObject::connect(select_, &QPushButton::clicked, [this] { Take(list_->currentRow() + 1); });
    OnEnter(list_, [this] {
      // Enter with no current line does nothing.
      if (list_->currentRow() >= 0) Take(list_->currentRow() + 1);
    });
    QObject::connect(cancel_, &QPushButton::clicked, [this] { reject(); });
    QObject::connect(list_, &QListWidget::itemDoubleClicked, [this](QListWidgetItem* item) {
      // 1-based, like the result of Take.
      const int pos = list_->row(item) + 1;
      if (!request_.action) {
        Take(pos);
        return;
      }
      // The caller's action works on the line; the list stays for the next.
      kitimpl::Guard([this, pos] { request_.action(pos); });
    });
    Place(r.helpTopic);
  }

  int Taken() const { return taken_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    BaseDialog::resizeEvent(e);
    Layout(e->size().width(), e->size().height());
  }

 private:
  // The caption and list follow the window's size; the buttons stay at its foot.
  void Layout(int w, int h) {
    // Skips a resize that arrives before the controls exist.
    if (!list_) return;
    caption_->setGeometry(20, 8, std::max(0, w - 45), 26);
    // At the opening 370 by 470 the list is 335 by 335 at (15, 40), Select sits at (240, 400) and
    // Cancel at (130, 400), as the constructor made them.
    list_->setGeometry(15, 40, std::max(0, w - 35), std::max(0, h - 135));
    select_->move(w - 130, h - 70);
    cancel_->move(w - 240, h - 70);
  }

  void Take(int pos) {
    // A position outside 1 to the item count becomes 0, and the dialog closes all the same.
    taken_ = pos >= 1 && pos <= static_cast<int>(request_.items.size()) ? pos : 0;
    accept();
  }

  PickListRequest request_;
  QLabel* caption_ = nullptr;
  QListWidget* list_ = nullptr;
  QPushButton* select_ = nullptr;
  QPushButton* cancel_ = nullptr;
  int taken_ = 0;
};

// ---- Date range -----------------------------------------------------------

class DateRangeWindow : public BaseDialog {
 public:
  explicit DateRangeWindow(const DateRangeRequest& r)
      : BaseDialog("DateRange", "Select Date Range", 528, 332, kCalendarColour) {
    Label("label_1", r.caption, 10, 8, 508, 30, Qt::AlignCenter)->setFont(SansFont(14));
    from_ = MonthCalendar("monthcal_1", 12, 48, 246, 220);
    from_->setSelectedDate(ToQDate(r.from));
    to_ = MonthCalendar("monthcal_2", 270, 48, 246, 220);
    to_->setSelectedDate(ToQDate(r.to));
    QPushButton* cancel = Button("b_cancel", "Cancel", 300, 285, 100, 30);
    QPushButton* done = Button("b_done", "Done", 416, 285, 100, 30);
    QObject::connect(cancel, &QPushButton::clicked, [this] { reject(); });
    // Done calls OPERATOR() for its message box, so it runs inside Guard.
    QObject::connect(done, &QPushButton::clicked, [this] { kitimpl::Guard([this] { Done(); }); });
    // Enter in either calendar acts as Done.
    OnEnter(from_, [done] { done->click(); });
    OnEnter(to_, [done] { done->click(); });
    Place(std::string());
  }

  const std::optional<std::pair<Date, Date>>& Range() const { return range_; }

 private:
  void Done() {
    const Date from = FromQDate(from_->selectedDate());
    const Date to = FromQDate(to_->selectedDate());
    // The same day for both is a range of one day.
    if (to < from) {
      // The window stays open for the dates to be fixed; a start of the 5th and an end of the 4th
      // is refused.
      OPERATOR().Message(MsgKind::Stop, "Select Date Range", "End date must be after start date");
      return;
    }
    range_ = std::make_pair(from, to);
    accept();
  }

  QCalendarWidget* from_ = nullptr;
  QCalendarWidget* to_ = nullptr;
  std::optional<std::pair<Date, Date>> range_;
};

// ---- Editable and ordered lists -------------------------------------------

// "ArrEdit" (add, edit, delete; "Done" or "Cancel") and "OL" (add, delete,
// up, down; "Done"). The add and edit texts and the delete question go
// through the operator, as the kit's own boxes do.
class ListWindow : public BaseDialog {
 public:
  explicit ListWindow(const ListEditRequest& r)
      : BaseDialog(r.ordered ? "OL" : "ArrEdit", r.ordered ? r.title : r.caption,
                   r.ordered ? 370 : 486, r.ordered ? 400 : 420),
        request_(r) {
    if (r.ordered) {
      BuildOrdered();
    } else {
      BuildEditable();
    }
    // Both kinds load the lines after their controls are built.
    for (const std::string& item : r.items) list_->addItem(Q(item));
    // An ordered list opens on its first line; an editable one opens with none, so Edit and Delete
    // start hidden.
    if (r.ordered && list_->count() > 0) list_->setCurrentRow(0);
    Refresh();
    // Each move of the current line shows or hides the buttons again.
    QObject::connect(list_, &QListWidget::currentRowChanged, [this](int) { Refresh(); });
    Place(r.helpTopic);
  }

  std::vector<std::string> Lines() const {
    // The lines in list order, including edits, moves and deletions.
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i) out.push_back(S(list_->item(i)->text()));
    return out;
  }
  bool Done() const { return done_; }

 private:
  void BuildEditable() {
    Label("label_1", request_.caption, 20, 8, 446, 26, Qt::AlignCenter)->setFont(SansFont(12));
    QPushButton* add = Button("b_add", "Add", 20, 42);
    edit_ = Button("b_edit", "Edit", 130, 42);
    del_ = Button("b_delete", "Delete", 240, 42);
    list_ = Make<QListWidget>("l_arr");
    list_->setGeometry(20, 78, 446, 288);
    list_->setFont(MonoFont(10));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    QPushButton* done = Button("b_done", "Done", 366, 378);
    QPushButton* cancel = Button("b_cancel", "Cancel", 256, 378);
    On(add, [this] {
      auto text = OPERATOR().Input("Add", "", "");
      // Blank or all-space text is refused; other text is kept as typed, spaces included.
      if (text && !ALLTRIM(*text).empty()) list_->addItem(Q(*text));
    });
    On(edit_, [this] { EditChosen(); });
    QObject::connect(list_, &QListWidget::itemDoubleClicked,
                     [this](QListWidgetItem*) { kitimpl::Guard([this] { EditChosen(); }); });
    On(del_, [this] {
      const int row = list_->currentRow();
      if (row < 0) return;
      // The question defaults to No.
      if (OPERATOR().YesNo(PROGRAMTITLE, "Delete " + S(list_->item(row)->text()), false)) {
        // takeItem leaves the item unowned, so it is deleted here.
        delete list_->takeItem(row);
      }
    });
    On(done, [this] {
      // Only Done sets done_; Cancel and the close box give nullopt.
      done_ = true;
      accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, [this] { reject(); });
  }

  void EditChosen() {
    const int row = list_->currentRow();
    if (row < 0) return;
    auto text = OPERATOR().Input("Edit", "", S(list_->item(row)->text()));
    // A blank answer, or a cancelled box, leaves the line as it was.
    if (text && !ALLTRIM(*text).empty()) list_->item(row)->setText(Q(*text));
  }

  void BuildOrdered() {
    Label("l_caption", request_.caption, 15, 8, 340, 26, Qt::AlignCenter)->setFont(SansFont(12));
    list_ = Make<QListWidget>("l_items");
    list_->setGeometry(15, 40, 280, 270);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    add_ = Button("b_add", "+", 305, 40, 50, 28);
    del_ = Button("b_del", "-", 305, 75, 50, 28);
    up_ = Button("b_up", "^", 305, 110, 50, 28);
    down_ = Button("b_down", "v", 305, 145, 50, 28);
    QPushButton* done = Button("b_done", "Done", 255, 350);
    On(add_, [this] {
      // Checked again although Refresh hides the button when no line may be added.
      if (!CanAdd()) return;
      auto text = OPERATOR().Input(request_.title, "Add a new line", "");
      if (!text || ALLTRIM(*text).empty()) return;
      list_->addItem(Q(*text));
      // The new line becomes the current one.
      list_->setCurrentRow(list_->count() - 1);
    });
    On(del_, [this] {
      const int row = list_->currentRow();
      if (request_.fixed || row < 0) return;
      delete list_->takeItem(row);
      // The line after the deleted one takes its place, or the last line: deleting row 1 of 2
      // leaves row 0 current, and emptying the list leaves -1.
      list_->setCurrentRow(std::min(row, list_->count() - 1));
    });
    On(up_, [this] { Swap(-1); });
    On(down_, [this] { Swap(1); });
    // There is no cancel: closing the window keeps the list as it stands.
    On(done, [this] { accept(); });
    // Set while building, so ListEditDialog always returns the lines of an ordered list.
    done_ = true;
  }

  bool CanAdd() const {
    // A `most` of 0 or less sets no limit; with `most` 3 and three lines, nothing more can be
    // added.
    return !request_.fixed && (request_.most <= 0 || list_->count() < request_.most);
  }

  // Swaps the chosen line's text with its neighbour; the choice stays put.
  void Swap(int by) {
    const int row = list_->currentRow();
    const int other = row + by;
    // At the first or last line, or with no line chosen, nothing moves.
    if (row < 0 || other < 0 || other >= list_->count()) return;
    QString a = list_->item(row)->text();
    list_->item(row)->setText(list_->item(other)->text());
    list_->item(other)->setText(a);
  }

  // Which buttons apply to the list as it stands and its chosen line.
  void Refresh() {
    const int row = list_->currentRow();
    const int count = list_->count();
    if (!request_.ordered) {
      // An editable list shows Edit and Delete only while a line is chosen.
      edit_->setVisible(row >= 0);
      del_->setVisible(row >= 0);
      return;
    }
    add_->setVisible(CanAdd());
    del_->setVisible(!request_.fixed && count > 0);
    up_->setVisible(row > 0);
    // With three lines and row 2 current, Up shows and Down hides.
    down_->setVisible(row >= 0 && row < count - 1);
  }

  // A click handler that keeps exceptions out of Qt and refreshes the buttons.
  void On(QPushButton* b, std::function<void()> fn) {
    QObject::connect(b, &QPushButton::clicked, [this, fn = std::move(fn)] {
      // Guard catches the handler's exception, so the buttons are refreshed even after a failure.
      kitimpl::Guard(fn);
      Refresh();
    });
  }

  ListEditRequest request_;
  QListWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* del_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  bool done_ = false;
};

// ---- Day of the year ------------------------------------------------------

class JulianWindow : public BaseDialog {
 public:
  JulianWindow() : BaseDialog("GetJulian", "Display Julian Date", 388, 245, kCalendarColour) {
    QCalendarWidget* cal = MonthCalendar("monthcal_1", 10, 10, 250, 190);
    QLabel* label = Label("label_1", "", 268, 60, 112, 60, Qt::AlignCenter);
    label->setFont(SansFont(30));
    QPushButton* done = Button("b_done", "Done", 280, 205, 90, 30);
    // JULIANDAYTEXT gives the text shown for the chosen date.
    auto show = [cal, label] { label->setText(Q(JULIANDAYTEXT(FromQDate(cal->selectedDate())))); };
    QObject::connect(cal, &QCalendarWidget::selectionChanged, show);
    QObject::connect(done, &QPushButton::clicked, [this] { accept(); });
    // Sets today through the program clock.
    cal->setSelectedDate(ToQDate(PROGRAMCLOCK().Now().date));
    // Called once more because setting a date the calendar already holds emits no
    // selectionChanged.
    show();
    Place(std::string());
  }
};

// The main window the dialogs centre over: the program's main window, else
// the active or first visible QMainWindow.
QWidget* MainWindow(QWidget* except) {
  // `except` keeps the window being placed from being centred over itself.
  if (QWidget* m = KitMainWidget(); m && m != except && m->isVisible()) return m;
  if (QWidget* a = QApplication::activeWindow();
      a && a != except && qobject_cast<QMainWindow*>(a)) {
    return a;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != except && w->isVisible() && qobject_cast<QMainWindow*>(w)) return w;
  }
  // With no main window, FixWindow centres on the primary screen.
  return nullptr;
}

}  // namespace

void DialogsSetHelpHandler(std::function<void(const std::string&)> handler) {
  // An empty handler sends F1 back to KitShowHelp.
  HelpHandler() = std::move(handler);
}

void FixWindow(QWidget* window, const std::string& helpTopic) {
  // Stays as WindowRect's default when there is neither a main window nor a screen.
  WindowRect main;
  if (QWidget* m = MainWindow(window)) {
    const QRect g = m->frameGeometry();
    main = {g.x(), g.y(), g.width(), g.height()};
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->availableGeometry();
    main = {g.x(), g.y(), g.width(), g.height()};
  }
  // The size including the frame, as the window now stands.
  const QSize size = window->frameGeometry().size();
  const WindowRect r = FIXWINDOWRECT(main, size.width(), size.height());
  window->move(r.x, r.y);
  BindHelpKey(window, helpTopic);
}

SelectResult SelectDialog(const SelectRequest& request) {
  GetSelDialog dialog(request);
  // Cancel or the close box give a default SelectResult.
  if (dialog.exec() != QDialog::Accepted) return SelectResult{};
  return dialog.Result();
}

std::optional<Array> FormDialog(const FormRequest& request) {
  FormWindow dialog(request);
  if (dialog.exec() == QDialog::Accepted) return dialog.Values();
  // With closeIsEmpty, the close box or Escape give an empty array, while the second button still
  // gives nullopt.
  if (request.closeIsEmpty && !dialog.SecondButton()) return Array{};
  return std::nullopt;
}

std::optional<std::string> TextDialog(const std::string& title, const std::string& text,
                                      bool editable, bool noSave) {
  TextWindow dialog(title, text, editable, noSave);
  dialog.exec();
  // The viewer returns the text it was given, whatever button closed it.
  if (!editable) return text;
  if (dialog.Edited()) return dialog.Edited();
  // Only "Cancel" gives nothing; the close box leaves the text as it was.
  if (dialog.Cancelled()) return std::nullopt;
  return text;
}

int PickListDialog(const PickListRequest& request) {
  PickListWindow dialog(request);
  // Cancel or the close box give 0, the same as no valid line.
  if (dialog.exec() != QDialog::Accepted) return 0;
  return dialog.Taken();
}

std::optional<std::pair<Date, Date>> DateRangeDialog(const DateRangeRequest& request) {
  DateRangeWindow dialog(request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Only Done with a valid range accepts, so an accepted dialog always holds a range.
  return dialog.Range();
}

std::optional<std::vector<std::string>> ListEditDialog(const ListEditRequest& request) {
  ListWindow dialog(request);
  dialog.exec();
  // An editable list counts only if closed through Done; an ordered one always counts.
  if (!dialog.Done()) return std::nullopt;
  return dialog.Lines();
}

void JulianDateDialog() {
  JulianWindow dialog;
  // Shows the window only; nothing is returned.
  dialog.exec();
}

// The grid control: columns, rows of values, colours per cell, and the
// cells the operator edits in place (through a number picture where the
// column has one).
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>
#include <stdexcept>

#include "common/MiscProc.h"
#include "ui/Kit.h"
#include "ui/KitPrivate.h"

using namespace kitimpl;

namespace kitimpl {
// Width left for the columns: the table's width less the frame on both sides, less the row header
// when it shows, and less one scroll bar's width whenever the vertical bar is not forced off. The
// bar's room is kept even while no bar is visible, because only the policy is checked.
int GridColumnRoom(const QTableView* t) {
  int room = t->width() - 2 * t->frameWidth();
  if (!t->verticalHeader()->isHidden()) room -= t->verticalHeader()->width();
  if (t->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
    room -= t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t);
  return room;
}
}  // namespace kitimpl

// ---- Number pictures --------------------------------------------------------------------

namespace {

// Parsed form of a number mask. ReadPicture fills it, and KitMaskNumber, KitMaskParse and
// EditPattern read it.
struct Picture {
  std::string lead;     // what stands before the first digit place ("$ ")
  std::string whole;    // the places before the point ("999,999")
  int wholeDigits = 0;  // '9' places in `whole`
  int decimals = 0;     // '9' places after the point
  bool point = false;
  bool grouped = false;  // has a thousands separator
};

// Example: "$ 999,999.99" gives lead "$ ", whole "999,999", six whole digits, grouped, a point and
// two decimals. Only the unbroken run of '9' right after the point counts as decimals. With no '9'
// or ',' the whole mask is lead, and the point search starts past its end, so no point is found.
Picture ReadPicture(const std::string& mask) {
  Picture p;
  const size_t first = mask.find_first_of("9,");
  p.lead = mask.substr(0, first == std::string::npos ? mask.size() : first);
  const size_t dot = mask.find('.', p.lead.size());
  p.whole = first == std::string::npos
                ? std::string()
                : mask.substr(first, (dot == std::string::npos ? mask.size() : dot) - first);
  // The whole part keeps every character between the first place and the point, and KitMaskNumber
  // copies the ones that are not places.
  p.wholeDigits = static_cast<int>(std::count(p.whole.begin(), p.whole.end(), '9'));
  p.grouped = p.whole.find(',') != std::string::npos;
  if (dot != std::string::npos) {
    p.point = true;
    for (size_t i = dot + 1; i < mask.size() && mask[i] == '9'; ++i) ++p.decimals;
  }
  return p;
}

// Puts a comma before each digit that has a multiple of three digits to its right. For "1234567"
// (n=7), commas come before i=1 and i=4, giving "1,234,567".
std::string Grouped(const std::string& digits) {
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Digits typed into a picture cell: an optional minus, the places before
// the point and the places after it.
QRegularExpression EditPattern(const Picture& p) {
  // At least one whole place is allowed even when the picture has none. For six whole places and
  // two decimals this gives ^-?\d{0,6}(\.\d{0,2})?$, which also lets through the partial inputs
  // "-", "." and "-.". KitMaskParse turns those into a default Decimal.
  QString pattern = QString("^-?\\d{0,%1}").arg(std::max(1, p.wholeDigits));
  if (p.decimals > 0) pattern += QString("(\\.\\d{0,%1})?").arg(p.decimals);
  return QRegularExpression(pattern + "$");
}

}  // namespace

// Fills the whole places right to left from the rounded absolute value. For "999,999.99" and
// -1234.5: text "1234.50", whole "1234", tail ".50". Four digits plus the sign fit six places, so
// the digits land in the last five slots with the comma. The minus takes the next free '9', and
// the first place stays blank, giving " -1,234.50".
std::string KitMaskNumber(const std::string& mask, const Decimal& n) {
  const Picture p = ReadPicture(mask);
  std::string text = n.Round(p.decimals).Abs().ToFixed(p.decimals);
  // The sign comes from the same rounded value whose digits are shown.
  const bool negative = n.Round(p.decimals).IsNegative();
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  const std::string tail = p.point ? "." + frac : std::string();
  // Too wide for its places (a sign needs a free place too): shown in full
  // rather than cut, so no digit is ever hidden.
  if (static_cast<int>(whole.size()) + (negative ? 1 : 0) > p.wholeDigits) {
    // Example: mask "999" with -123 needs four places, so it comes back as "-123" with no padding.
    return p.lead + (negative ? "-" : "") + (p.grouped ? Grouped(whole) : whole) + tail;
  }
  // Places that get no digit or sign stay spaces, so a fitting number always keeps the picture's
  // width.
  std::string out(p.whole.size(), ' ');
  int next = static_cast<int>(whole.size()) - 1;  // the digit placed next, right to left
  // Records that the one minus has been placed, so later free places to its left stay blank.
  int signAt = -1;
  for (int i = static_cast<int>(p.whole.size()) - 1; i >= 0; --i) {
    const char c = p.whole[i];
    if (c == '9') {
      if (next >= 0) {
        out[i] = whole[next--];
      } else if (negative && signAt < 0) {
        out[i] = '-';
        signAt = i;
      }
    } else if (c == ',') {
      // A separator shows only with digits on its left.
      if (next >= 0) out[i] = ',';
    } else {
      // Any other character in the whole part is copied as it stands.
      out[i] = c;
    }
  }
  return p.lead + out + tail;
}

// Digits, '.' and '-' are kept. Spaces, commas and any character that occurs in the mask are
// dropped wherever they stand, so "$1,2" reads as 12. The rest is then checked against the
// picture's decimals and whole places.
std::optional<Decimal> KitMaskParse(const std::string& mask, const std::string& text) {
  const Picture p = ReadPicture(mask);
  std::string plain;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
      plain += c;
    } else if (c != ' ' && c != ',' && mask.find(c) == std::string::npos) {
      return std::nullopt;  // only the picture's own characters may stand around the digits
    }
  }
  // These are the partial inputs EditPattern admits; they commit as the default Decimal rather
  // than failing.
  if (plain.empty() || plain == "-" || plain == "." || plain == "-.") return Decimal();
  auto n = Decimal::Parse(plain);
  if (!n) return std::nullopt;
  // Rejects more decimals than the picture has: with two decimals, "1.234" rounds to 1.23, which
  // differs from 1.234, so it fails.
  if (n->Round(p.decimals) != *n) return std::nullopt;
  // The integer part may not exceed the whole places, with at least one allowed.
  if (n->Abs().IntegerDigits() > std::max(1, p.wholeDigits)) return std::nullopt;
  return n;
}

namespace kit {

// ---- Grid -------------------------------------------------------------------------------

namespace {
// Every Grid's widget is expected to be a QTableWidget; the cast does not check this.
QTableWidget* Table(QWidget* w) {
  return static_cast<QTableWidget*>(w);
}
// Property names go through UpperAscii before being compared with the upper-case names in Get and
// Set.
std::string Key(const std::string& name) {
  return UpperAscii(name);
}
}  // namespace

// The in-place editor of a grid's editable cells: a line edit that takes
// only what the column's picture allows, handed back to the grid on commit.
class GridEditor : public QStyledItemDelegate {
 public:
  GridEditor(Grid* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}

  // Grid columns are 1-based and Qt's are 0-based, hence the +1. Without a mask the editor is a
  // plain line edit with no validator. The validator is parented to the editor, so it goes when
  // the editor goes.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* e = new QLineEdit(parent);
    e->setObjectName("grid_editor");
    const std::string mask = grid_->ColumnMask(index.column() + 1);
    if (!mask.empty()) {
      e->setValidator(new QRegularExpressionValidator(EditPattern(ReadPicture(mask)), e));
      e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return e;
  }
  // EditText gives the plain form of the value, which the validator admits. Selecting all lets the
  // first key typed replace it.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* e = static_cast<QLineEdit*>(editor);
    e->setText(Q(grid_->EditText(index.row() + 1, index.column() + 1)));
    e->selectAll();
  }
  // The Qt model is not written. The text goes through Grid::CommitEdit, which re-renders the cell
  // through SetRow. Row and column are copied before the Guard call.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (grid_->Dead()) return;
    const std::string text = S(static_cast<QLineEdit*>(editor)->text());
    const int row = index.row() + 1;
    const int col = index.column() + 1;
    Guard([&] { grid_->CommitEdit(row, col, text); });
  }

 private:
  Grid* grid_;
};

// Rows are selected whole and one at a time. Editing stays off until SetColumns sees an editable
// column. Qt's 0-based signals become 1-based events, and a header click fires with row 0. Change
// is skipped while Quiet(), so moves made by the grid's own QuietScope methods fire nothing.
Grid::Grid(Window& w, const std::string& name, QWidget* widget)
    : Control(w, name, Kind::Grid, widget) {
  auto* t = Table(widget);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->setVisible(false);
  t->verticalHeader()->setDefaultSectionSize(20);
  t->horizontalHeader()->setHighlightSections(false);
  t->horizontalHeader()->setSectionsClickable(true);
  t->setWordWrap(false);
  QObject::connect(t, &QTableWidget::currentCellChanged, t, [this](int row, int col, int, int) {
    if (!Quiet()) Guard([&] { Fire(Action::Change, row + 1, col + 1); });
  });
  QObject::connect(t, &QTableWidget::cellDoubleClicked, t, [this](int row, int col) {
    Guard([&] { Fire(Action::DblClick, row + 1, col + 1); });
  });
  QObject::connect(t->horizontalHeader(), &QHeaderView::sectionClicked, t,
                   [this](int col) { Guard([&] { Fire(Action::HeaderClick, 0, col + 1); }); });
}

// Replaces the column definitions, rebuilds captions and widths from them, and re-renders every
// stored row so flags, pictures and alignment follow the new columns. The editor delegate is
// installed once and stays. When no column is editable, only the edit triggers are turned off.
void Grid::SetColumns(const std::vector<GridColumn>& cols) {
  QuietScope q(*this);
  auto* t = Table(Widget());
  cols_ = cols;
  const bool editing = std::any_of(cols.begin(), cols.end(), [](auto& c) { return c.editable; });
  if (editing && !editor_) {
    editor_ = new GridEditor(this, t);  // the table owns it
    t->setItemDelegate(editor_);
  }
  t->setEditTriggers(editing
                         ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed
                         : QAbstractItemView::NoEditTriggers);
  t->setColumnCount(static_cast<int>(cols.size()));
  QStringList captions;
  for (auto& c : cols) captions << kitimpl::Q(c.caption);
  t->setHorizontalHeaderLabels(captions);
  // A width of zero or less hides that column through SetColumnWidth.
  SetColumnWidths([&] {
    std::vector<int> w;
    for (auto& c : cols) w.push_back(c.width);
    return w;
  }());
  // SetRow creates any table items the new column count lacks.
  for (int r = 0; r < RowCount(); ++r) SetRow(r + 1, rows_[r]);
}

int Grid::ColumnCount() const {
  return static_cast<int>(cols_.size());
}

// A hidden column reports 0, the same rule SetColumnWidth uses to hide one.
int Grid::ColumnWidth(int col) const {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  auto* t = Table(Widget());
  return t->isColumnHidden(col - 1) ? 0 : t->columnWidth(col - 1);
}

// A width of zero or less hides the column and leaves its Qt width as it was; the given width is
// stored in cols_ either way.
void Grid::SetColumnWidth(int col, int width) {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  auto* t = Table(Widget());
  cols_[col - 1].width = width;
  t->setColumnHidden(col - 1, width <= 0);
  if (width > 0) t->setColumnWidth(col - 1, width);
}

// Gives the column whatever room the other columns leave, hidden ones counting 0, but never less
// than least. With 500 room and others at 120 and 80, it gets 300; with least 350, it gets 350.
void Grid::FitColumn(int col, int least) {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  int room = GridColumnRoom(Table(Widget()));
  for (int c = 1; c <= ColumnCount(); ++c)
    if (c != col) room -= ColumnWidth(c);
  SetColumnWidth(col, std::max(least, room));
}

std::vector<int> Grid::ColumnWidths() const {
  std::vector<int> r;
  for (int c = 1; c <= ColumnCount(); ++c) r.push_back(ColumnWidth(c));
  return r;
}

// Widths beyond the column count are ignored; columns with no width given keep theirs.
void Grid::SetColumnWidths(const std::vector<int>& widths) {
  for (size_t i = 0; i < widths.size() && static_cast<int>(i) < ColumnCount(); ++i)
    SetColumnWidth(static_cast<int>(i) + 1, widths[i]);
}

std::string Grid::ColumnCaption(int col) const {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  return cols_[col - 1].caption;
}

// The header item may not exist yet, in which case one is created.
void Grid::SetColumnCaption(int col, const std::string& caption) {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  cols_[col - 1].caption = caption;
  auto* t = Table(Widget());
  if (auto* head = t->horizontalHeaderItem(col - 1))
    head->setText(kitimpl::Q(caption));
  else
    t->setHorizontalHeaderItem(col - 1, new QTableWidgetItem(kitimpl::Q(caption)));
}

// The value is stored before the table row is inserted, so SetRow's range check accepts the new
// row. The new 1-based row number is returned.
int Grid::AddRow(const Array& row) {
  QuietScope q(*this);
  auto* t = Table(Widget());
  rows_.push_back(row);
  int n = static_cast<int>(rows_.size());
  t->insertRow(n - 1);
  SetRow(n, row);
  return n;
}

// Missing values show as nil, and extra values are stored but not shown. In a picture column,
// numbers and nil go through the picture via v.Number(). Cells align right for a rightAlign
// column, a number or a picture. The row is repainted after rendering.
void Grid::SetRow(int row, const Array& values) {
  if (row < 1 || row > RowCount()) throw std::out_of_range("No grid row " + std::to_string(row));
  QuietScope q(*this);
  rows_[row - 1] = values;
  auto* t = Table(Widget());
  for (int c = 0; c < ColumnCount(); ++c) {
    Value v = c < static_cast<int>(values.size()) ? values[c] : Value();
    auto* item = t->item(row - 1, c);
    if (!item) {
      item = new QTableWidgetItem;
      t->setItem(row - 1, c, item);
    }
    const GridColumn& col = cols_[c];
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled |
                   (col.editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
    const bool picture = !col.mask.empty() && (v.IsNumber() || v.IsNil());
    item->setText(kitimpl::Q(picture ? KitMaskNumber(col.mask, v.Number()) : KitDisplayText(v)));
    bool right = col.rightAlign || v.IsNumber() || picture;
    item->setTextAlignment(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
  }
  Paint(row);
}

// Returns the stored values, which may be shorter or longer than the column count.
Array Grid::Row(int row) const {
  if (row < 1 || row > RowCount()) throw std::out_of_range("No grid row " + std::to_string(row));
  return rows_[row - 1];
}

// Quiet, so losing the current row fires no Change.
void Grid::DeleteRow(int row) {
  if (row < 1 || row > RowCount()) throw std::out_of_range("No grid row " + std::to_string(row));
  QuietScope q(*this);
  rows_.erase(rows_.begin() + (row - 1));
  Table(Widget())->removeRow(row - 1);
}

void Grid::DeleteAllItems() {
  QuietScope q(*this);
  rows_.clear();
  Table(Widget())->setRowCount(0);
}

int Grid::RowCount() const {
  return static_cast<int>(rows_.size());
}

// A column beyond the stored values reads as nil.
Value Grid::Cell(int row, int col) const {
  if (row < 1 || row > RowCount()) throw std::out_of_range("No grid row " + std::to_string(row));
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  auto& r = rows_[row - 1];
  return col <= static_cast<int>(r.size()) ? r[col - 1] : Value();
}

// Pads the row to the column count so the column exists. SetRow then re-renders and repaints the
// whole row, and Row throws for a bad row.
void Grid::SetCell(int row, int col, const Value& v) {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  Array r = Row(row);
  if (static_cast<int>(r.size()) < ColumnCount()) r.resize(ColumnCount());
  r[col - 1] = v;
  SetRow(row, r);
}

// Returns the rendered text, picture included. There is no range check, and a missing item gives
// an empty string.
std::string Grid::CellText(int row, int col) const {
  auto* item = Table(Widget())->item(row - 1, col - 1);
  return item ? kitimpl::S(item->text()) : "";
}

// 0 means there is no current row.
int Grid::CurrentRow() const {
  int r = Table(Widget())->currentRow();
  return r < 0 || r >= RowCount() ? 0 : r + 1;
}

// A row out of range clears the current cell and the selection. Otherwise the current column is
// kept, moved right past hidden columns, and falls back to column 0 when none to its right is
// visible.
void Grid::SetCurrentRow(int row) {
  QuietScope q(*this);
  auto* t = Table(Widget());
  if (row < 1 || row > RowCount()) {
    t->setCurrentCell(-1, -1);
    t->clearSelection();
    return;
  }
  int col = std::max(0, t->currentColumn());
  while (col < ColumnCount() && t->isColumnHidden(col)) ++col;
  if (col >= ColumnCount()) col = 0;
  t->setCurrentCell(row - 1, col);
  t->scrollToItem(t->item(row - 1, col));
}

std::string Grid::ColumnMask(int col) const {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  return cols_[col - 1].mask;
}

bool Grid::ColumnEditable(int col) const {
  if (col < 1 || col > ColumnCount()) throw std::out_of_range("No grid column");
  return cols_[col - 1].editable;
}

// A picture number comes back as bare fixed digits with the picture's decimals: 1234.5 with two
// decimals gives "1234.50", without lead, grouping or padding, so the validator accepts it.
std::string Grid::EditText(int row, int col) const {
  const Value v = Cell(row, col);
  const std::string mask = ColumnMask(col);
  if (!mask.empty() && (v.IsNumber() || v.IsNil()))
    return v.Number().ToFixed(ReadPicture(mask).decimals);
  return v.IsText() ? v.Text() : KitDisplayText(v);
}

// The new value's kind is chosen in order: a mask parses through the picture, a cell that held a
// number must parse as one (empty counts as 0), and anything else is kept as text. On false the
// cell is left unchanged. After SetCell has re-rendered, an Edit event carries the new value.
bool Grid::CommitEdit(int row, int col, const std::string& text) {
  if (!ColumnEditable(col)) return false;
  const Value old = Cell(row, col);
  const std::string mask = ColumnMask(col);
  Value v;
  if (!mask.empty()) {
    // The editor lets only fitting digits through; anything else keeps the cell.
    auto n = KitMaskParse(mask, text);
    if (!n) return false;
    v = Value(*n);
  } else if (old.IsNumber()) {
    auto n = Decimal::Parse(text.empty() ? "0" : text);
    if (!n) return false;
    v = Value(*n);
  } else {
    v = Value(text);
  }
  SetCell(row, col, v);
  if (!Dead()) window().FireEvent(Name(), Action::Edit, row, col, v);
  return true;
}

// Repaints every row at once with the new callback.
void Grid::SetColorCallback(std::function<CellColors(int, int, const Array&)> cb) {
  colors_ = std::move(cb);
  Refresh();
}

void Grid::Refresh() {
  for (int r = 1; r <= RowCount(); ++r) Paint(r);
}

// The callback gets the 1-based row and column and the stored row for each cell. A colour it
// leaves unset clears that role so the style's default shows, and with no callback every cell is
// cleared. The row must be in range, since rows_ is indexed unchecked.
void Grid::Paint(int row) {
  auto* t = Table(Widget());
  for (int c = 1; c <= ColumnCount(); ++c) {
    auto* item = t->item(row - 1, c - 1);
    if (!item) continue;
    CellColors cc;
    if (colors_) cc = colors_(row, c, rows_[row - 1]);
    if (cc.fore)
      item->setForeground(QColor(cc.fore->r, cc.fore->g, cc.fore->b));
    else
      item->setData(Qt::ForegroundRole, QVariant());
    if (cc.back)
      item->setBackground(QColor(cc.back->r, cc.back->g, cc.back->b));
    else
      item->setData(Qt::BackgroundRole, QVariant());
  }
}

// The value is the current row number, 0 for none.
Value Grid::GetValue() const {
  return Value(CurrentRow());
}
// A number outside the rows clears the current row.
void Grid::SetValue(const Value& v) {
  SetCurrentRow(static_cast<int>(v.Number().ToInt64()));
}

// ITEMS gives every stored row as an array inside an array.
Value Grid::Get(const std::string& property) const {
  std::string p = Key(property);
  if (p == "ITEMS") {
    Array a;
    for (auto& r : rows_) a.push_back(Value(r));
    return Value(a);
  }
  if (p == "ITEMCOUNT") return Value(RowCount());
  return Control::Get(property);
}

// ITEMS replaces all rows. A non-array element becomes a one-cell row, and a non-array value only
// clears the grid.
void Grid::Set(const std::string& property, const Value& v) {
  std::string p = Key(property);
  if (p == "ITEMS") {
    DeleteAllItems();
    if (v.IsArray())
      for (auto& r : v.Arr()) AddRow(r.IsArray() ? r.Arr() : Array{r});
    return;
  }
  Control::Set(property, v);
}

}  // namespace kit

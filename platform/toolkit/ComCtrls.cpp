#include "ComCtrls.h"

#include <malloc.h>

#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <limits>

#include "Exception.h"
#include "QtColor.h"
#include "QtText.h"

namespace {

using Clock = std::chrono::steady_clock;

// One update of the view per frame at most. After an update that took longer than a third of a
// frame, the next one waits three times as long as it took: the view never takes more than a
// quarter of the thread's time from the lines coming in.
constexpr std::chrono::milliseconds kViewUpdateInterval{16};
constexpr int kViewUpdateWaitPerCost = 3;
// While the model turns over the whole view between two updates.
constexpr std::chrono::milliseconds kTurnedOverInterval{100};
// An update on the timer takes new lines up to this many characters (a few milliseconds of the
// view's work); the rest follows at the next one. A flood of long lines would otherwise make one
// update lay out the whole log at once.
constexpr std::size_t kViewPortionChars = 256 * 1024;
constexpr std::size_t kWholeView = std::numeric_limits<std::size_t>::max();

// A full log of long lines keeps megabytes of text in a few large buffers (its document's text
// grows by doubling and is copied whole when the document compacts it), allocated and freed again
// as the log scrolls on. By default the C library raises its threshold for giving a block a mapping
// of its own to the size of the largest such block freed, so the next large buffers come from the
// heap, whose freed space stays resident and is seldom reused whole. A fixed threshold of 1 MiB
// keeps the document's buffers in mappings that go back to the system when freed, while the text
// of a portion (half a megabyte) still comes from the heap, whose pages are already there: a lower
// threshold cost a tenth more CPU in a flood, faulting fresh pages in. The heap keeps up to twice
// that free at its top, as the library's own adjustment would, rather than shrink and regrow
// hundreds of times in a flood.
constexpr int kOwnMappingFromBytes = 1024 * 1024;
constexpr int kHeapTopKeptBytes = 2 * kOwnMappingFromBytes;

}  // namespace

void TuneMemoryForTheLog() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFromBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapTopKeptBytes);
#endif
}

// --- TRichEditStrings ---------------------------------------------------------------------------

std::int32_t TRichEditStrings::Add(const std::string& S) {
  TakeWaiting();
  lines_.PushBack(S);
  owner_->LineAdded();
  return Count() - 1;
}

void TRichEditStrings::AddKeepingLast(std::string_view Line, std::int32_t MaxCount) {
  const std::size_t end = Line.size();
  AddKeepingLast(Line, std::span<const std::size_t>(&end, 1), MaxCount);
}

// The first line that waits, a line with another MaxCount, and a line that fills what may wait.
void TRichEditStrings::WaitOrTake(std::string_view Line, std::int32_t MaxCount) {
  MaxCount = std::max(MaxCount, 1);
  if (!waitingEnds_.empty() && MaxCount != waitingMaxCount_) {
    TakeWaiting();
  }
  if (waitingEnds_.empty()) {
    // The view takes the lines at its next update.
    owner_->ScheduleUpdate();
  }
  waitingMaxCount_ = MaxCount;
  waitingText_.append(Line);
  waitingEnds_.push_back(waitingText_.size());
  if (waitingEnds_.size() >= kMaxWaitingLines || waitingText_.size() >= kMaxWaitingChars) {
    TakeWaiting();
  }
}

void TRichEditStrings::AddKeepingLast(std::span<const std::string> Lines, std::int32_t MaxCount) {
  for (const std::string& line : Lines) {
    AddKeepingLast(line, MaxCount);
  }
}

void TRichEditStrings::AddKeepingLast(std::string_view Text, std::span<const std::size_t> Ends,
                                      std::int32_t MaxCount) {
  if (Ends.empty()) {
    return;
  }
  if (JoinWaiting(Ends.size(), Ends.back(), MaxCount)) {
    // As line by line, where no line would make the waiting lines taken.
    const std::size_t base = waitingText_.size();
    waitingText_.append(Text.substr(0, Ends.back()));
    for (const std::size_t end : Ends) {
      waitingEnds_.push_back(base + end);
    }
    return;
  }
  std::size_t start = 0;
  for (const std::size_t end : Ends) {
    WaitOrTake(Text.substr(start, end - start), MaxCount);
    start = end;
  }
}

void TRichEditStrings::TakeWaitingLines() const {
  std::string text;
  std::vector<std::size_t> ends;
  text.swap(waitingText_);
  ends.swap(waitingEnds_);
  const auto before = static_cast<std::int32_t>(lines_.size());
  const auto added = static_cast<std::int32_t>(ends.size());
  // A log that is not full yet grows to MaxCount; one that is (or more) keeps its size. Of the
  // lines added, those before the last `kept` would be deleted again before the end.
  const std::int32_t after =
      before >= waitingMaxCount_ ? before : std::min(before + added, waitingMaxCount_);
  const std::int32_t kept = std::min(added, after);
  const std::int32_t deleted = before - (after - kept);
  const std::string_view all(text);
  for (std::int32_t i = added - kept; i < added; ++i) {
    const std::size_t start = i == 0 ? 0 : ends[static_cast<std::size_t>(i) - 1];
    const std::string_view line = all.substr(start, ends[static_cast<std::size_t>(i)] - start);
    if (!lines_.empty() && lines_.size() >= static_cast<std::size_t>(waitingMaxCount_)) {
      lines_.RollOver(line);
    } else {
      lines_.PushBack(line);
    }
  }
  // The buffers serve the next lines that wait.
  text.clear();
  ends.clear();
  waitingText_.swap(text);
  waitingEnds_.swap(ends);
  owner_->LinesRolled(deleted, kept);
}

void TRichEditStrings::Delete(std::int32_t Index) {
  TakeWaiting();
  CheckIndex(Index);
  // The owner looks at where the line stood before it goes.
  owner_->LineDeleted(Index);
  if (Index == 0) {
    lines_.PopFront();
  } else {
    lines_.Erase(static_cast<std::size_t>(Index));
  }
}

const std::string& TRichEditStrings::Strings(std::int32_t Index) const {
  TakeWaiting();
  CheckIndex(Index);
  return lines_[static_cast<std::size_t>(Index)];
}

std::string TRichEditStrings::Text() const {
  TakeWaiting();
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i];
    text += "\r\n";
  }
  return text;
}

void TRichEditStrings::Clear() {
  TakeWaiting();
  while (!lines_.empty()) {
    Delete(0);
  }
  lines_.Clear();
}

void TRichEditStrings::CheckIndex(std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) {
    throw Exception("Line index " + std::to_string(Index) + " out of range");
  }
}

// --- TRichEdit ----------------------------------------------------------------------------------

struct TRichEdit::Impl {
  QTimer updateTimer;
  bool updateScheduled = false;
};

namespace {

QPlainTextEdit* AsEdit(QWidget* Widget) {
  return static_cast<QPlainTextEdit*>(Widget);
}

// The end of the model lines from From that one update shows: at least one line, and no more
// characters than Budget after that.
std::size_t PortionEnd(const TLineRing& Lines, std::size_t From, std::size_t Budget) {
  std::size_t end = From;
  std::size_t chars = 0;
  while (end < Lines.size() && (end == From || Lines[end].size() < Budget - chars)) {
    chars += Lines[end].size() + 1;
    ++end;
  }
  return end;
}

// The view's text of model lines: each followed by a line end, and no line end inside one. The
// text is allocated once, and a line's line ends are blanked where it landed.
QString ViewText(const TLineRing& Lines, std::size_t From, std::size_t To) {
  std::size_t bytes = 0;
  for (std::size_t i = From; i < To; ++i) {
    bytes += Lines[i].size() + 1;
  }
  QString text;
  text.reserve(static_cast<qsizetype>(bytes));  // UTF-8 is never shorter than UTF-16
  for (std::size_t i = From; i < To; ++i) {
    const qsizetype start = text.size();
    text.append(ToQString(Lines[i]));
    std::replace_if(text.begin() + start, text.end(), BreaksALine, QChar(u' '));
    text.append(QChar(u'\n'));
  }
  return text;
}

// The lines the view shows. The empty block after the last line end is no line; a last block
// that the operator typed into is one.
int ViewLineCount(const QTextDocument& Document) {
  const int blocks = Document.blockCount();
  return Document.lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

}  // namespace

TRichEdit::TRichEdit(TComponent* AOwner)
    : TWinControl(AOwner, new QPlainTextEdit()), lines_(this), d_(std::make_unique<Impl>()) {
  SetTabStop(true);
  QPlainTextEdit* edit = AsEdit(Widget());
  edit->setUndoRedoEnabled(false);
  edit->setTabChangesFocus(true);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  ApplyScrollBars();
  d_->updateTimer.setSingleShot(true);
  d_->updateTimer.setInterval(kViewUpdateInterval);
  QObject::connect(&d_->updateTimer, &QTimer::timeout, &d_->updateTimer,
                   [this] { DispatchGuarded([this] { UpdateViewWithin(kViewPortionChars); }); });
}

TRichEdit::~TRichEdit() = default;

void TRichEdit::SetScrollBars(TScrollStyle Value) {
  scrollBars_ = Value;
  ApplyScrollBars();
}

void TRichEdit::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  if (QPlainTextEdit* edit = AsEdit(Widget())) {
    edit->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  }
}

void TRichEdit::SetReadOnly(bool Value) {
  readOnly_ = Value;
  if (QPlainTextEdit* edit = AsEdit(Widget())) {
    edit->setReadOnly(Value);
  }
}

void TRichEdit::AddContextMenuItem(const std::string& Caption, TNotifyEvent OnClick) {
  QPlainTextEdit* edit = AsEdit(Widget());
  if (edit != nullptr && menuItems_.empty()) {
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QWidget::customContextMenuRequested, edit, [this](const QPoint& At) {
      DispatchGuarded([this, At] { ShowContextMenu(At); });
    });
  }
  menuItems_.push_back({Caption, std::move(OnClick)});
}

// The standard menu (its Copy, Paste and the others act by themselves) and our entries below it.
// An entry's handler runs after the menu has gone, so a dialog it opens is not nested in the menu.
void TRichEdit::ShowContextMenu(const QPoint& Position) {
  QPlainTextEdit* edit = AsEdit(Widget());
  if (edit == nullptr) {
    return;
  }
  const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu(Position));
  menu->addSeparator();
  std::vector<QAction*> actions;
  for (const TMenuItem& item : menuItems_) {
    actions.push_back(menu->addAction(ToQString(item.caption)));
  }
  // The position is in the viewport's coordinates, as for every scroll area.
  const QAction* chosen = menu->exec(edit->viewport()->mapToGlobal(Position));
  const auto item = std::find(actions.begin(), actions.end(), chosen);
  if (item != actions.end()) {
    RaiseEvent(menuItems_[static_cast<std::size_t>(item - actions.begin())].onClick, this);
  }
}

void TRichEdit::ApplyScrollBars() {
  QPlainTextEdit* edit = AsEdit(Widget());
  if (edit == nullptr) {
    return;
  }
  const bool horizontal = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
  const bool vertical = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
  edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TRichEdit::LineAdded() {
  ++pendingAdded_;
  ScheduleUpdate();
}

void TRichEdit::LineDeleted(std::int32_t Index) {
  const std::int32_t shown = lines_.Count() - pendingAdded_;
  if (Index >= shown) {
    // Added and deleted between two updates: the view never needs to see it.
    --pendingAdded_;
  } else if (Index > 0) {
    pendingRebuild_ = true;
  }
  // The first line of the view leaves it by the trimming of the view's top at the next update.
  ScheduleUpdate();
}

void TRichEdit::LinesRolled(std::int32_t DeletedFromTop, std::int32_t Added) {
  // The view's lines leave by the trimming of its top at the next update; lines deleted beyond
  // those were added since the last update and never need to be seen.
  const std::int32_t shown = lines_.Count() + DeletedFromTop - Added - pendingAdded_;
  pendingAdded_ -= std::max(0, DeletedFromTop - shown);
  pendingAdded_ += Added;
  if (DeletedFromTop > 0 || Added > 0) {
    ScheduleUpdate();
  }
}

void TRichEdit::ScheduleUpdate() {
  // Not restarted by later changes: a steady stream of lines still shows once a frame.
  if (!d_->updateScheduled) {
    d_->updateScheduled = true;
    d_->updateTimer.start();
  }
}

void TRichEdit::UpdateView() {
  UpdateViewWithin(kWholeView);
}

void TRichEdit::UpdateViewWithin(std::size_t Budget) {
  d_->updateTimer.stop();
  d_->updateScheduled = false;
  const Clock::time_point started = Clock::now();
  UpdateViewNow(Budget);
  const auto cost = std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - started);
  std::chrono::milliseconds interval = std::max(kViewUpdateInterval, cost * kViewUpdateWaitPerCost);
  if (viewTurnedOver_) {
    interval = std::max(interval, kTurnedOverInterval);
  }
  d_->updateTimer.setInterval(interval);
  if (pendingAdded_ > 0) {
    ScheduleUpdate();
  }
}

void TRichEdit::UpdateViewNow(std::size_t Budget) {
  lines_.TakeWaiting();
  QPlainTextEdit* edit = AsEdit(Widget());
  if (edit == nullptr) {
    pendingAdded_ = 0;
    pendingRebuild_ = false;
    return;
  }
  QTextDocument& document = *edit->document();
  const int modelLines = lines_.Count();
  const int viewLines = ViewLineCount(document);
  const int trim = viewLines + pendingAdded_ - modelLines;
  viewTurnedOver_ = viewLines > 0 && trim >= viewLines;
  if (pendingRebuild_ || (trim > 0 && trim >= viewLines)) {
    RebuildView(Budget);
    return;
  }
  if (trim <= 0 && pendingAdded_ == 0) {
    return;
  }

  QScrollBar& bar = *edit->verticalScrollBar();
  const bool follow = bar.value() >= bar.maximum();
  // Where the operator reads: the top line in view, held by a cursor that the edit moves along.
  const QTextBlock topBlock = document.findBlockByLineNumber(bar.value());
  const int topOffset = bar.value() - topBlock.firstLineNumber();
  const QTextCursor topAnchor(topBlock);

  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  if (trim > 0) {
    // Selected by position: moving the cursor block by block would lay out every block it passes.
    cursor.setPosition(document.findBlockByNumber(trim).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  if (pendingAdded_ > 0) {
    cursor.movePosition(QTextCursor::End);
    const auto from = static_cast<std::size_t>(modelLines - pendingAdded_);
    const std::size_t to = PortionEnd(lines_.lines_, from, Budget);
    pendingAdded_ = modelLines - static_cast<std::int32_t>(to);
    QString text = ViewText(lines_.lines_, from, to);
    if (document.lastBlock().length() > 1) {
      // The operator typed after the last line end: that text stays a line of its own.
      text.prepend(QChar('\n'));
    }
    cursor.insertText(text);
  }
  cursor.endEditBlock();

  if (follow) {
    QTextCursor end = edit->textCursor();
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    bar.setValue(bar.maximum());
  } else {
    bar.setValue(topAnchor.block().firstLineNumber() + topOffset);
  }
}

void TRichEdit::RebuildView(std::size_t Budget) {
  const std::size_t to = PortionEnd(lines_.lines_, 0, Budget);
  pendingAdded_ = lines_.Count() - static_cast<std::int32_t>(to);
  pendingRebuild_ = false;
  QPlainTextEdit* edit = AsEdit(Widget());
  QScrollBar& bar = *edit->verticalScrollBar();
  const bool follow = bar.value() >= bar.maximum();
  const int value = bar.value();
  edit->setPlainText(ViewText(lines_.lines_, 0, to));
  if (follow) {
    edit->moveCursor(QTextCursor::End);
    bar.setValue(bar.maximum());
  } else {
    bar.setValue(value);
  }
}

// --- TListView ----------------------------------------------------------------------------------

namespace {

QTreeWidget* AsTree(QWidget* Widget) {
  return static_cast<QTreeWidget*>(Widget);
}

// A cell's colour, or none: the view's own.
QVariant CellBrush(TColor Color) {
  return Color == clDefault ? QVariant() : QVariant(QBrush(ToQColor(Color)));
}

// A row's font: one that sets only the weight (the delegate takes the rest from the view's), or
// none.
QVariant RowFont(bool Bold) {
  static const QFont bold = [] {
    QFont font;
    font.setBold(true);
    return font;
  }();
  return Bold ? QVariant(bold) : QVariant();
}

QVariant RowHint(const std::string& Hint) {
  return Hint.empty() ? QVariant() : QVariant(ToQString(Hint));
}

// One property of a row as a whole: the same data in each of its cells.
void SetRowData(QTreeWidget* Tree, std::int32_t Row, std::size_t Columns, int Role,
                const QVariant& Value) {
  if (Tree == nullptr) {
    return;
  }
  QTreeWidgetItem* item = Tree->topLevelItem(Row);
  for (std::size_t column = 0; column < Columns; ++column) {
    item->setData(static_cast<int>(column), Role, Value);
  }
}

}  // namespace

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner, new QTreeWidget()) {
  SetTabStop(true);
  QTreeWidget* tree = AsTree(Widget());
  // A flat list of rows in the order added, all one line high.
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setSortingEnabled(false);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setColumnCount(0);
  tree->header()->setStretchLastSection(true);
  tree->header()->setSectionsMovable(false);
}

void TListView::AddColumn(const std::string& Caption, std::int32_t Width) {
  ++columnCount_;
  for (TRow& row : rows_) {
    row.texts.resize(columnCount_);
  }
  QTreeWidget* tree = AsTree(Widget());
  if (tree == nullptr) {
    return;
  }
  const int column = static_cast<int>(columnCount_ - 1);
  tree->setColumnCount(column + 1);
  tree->headerItem()->setText(column, OneLineText(Caption));
  tree->header()->resizeSection(column, std::max(Width, 0));
  // The rows' colours, weight and tips reach the new column too.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    ShowRow(row);
  }
}

void TListView::Clear() {
  rows_.clear();
  if (QTreeWidget* tree = AsTree(Widget())) {
    tree->clear();
  }
}

std::int32_t TListView::AddItem(const std::vector<std::string>& Texts) {
  TRow row;
  row.texts.assign(Texts.begin(), Texts.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(Texts.size(), columnCount_)));
  row.texts.resize(columnCount_);
  rows_.push_back(std::move(row));
  if (QTreeWidget* tree = AsTree(Widget())) {
    tree->addTopLevelItem(new QTreeWidgetItem());
  }
  ShowRow(rows_.size() - 1);
  return Count() - 1;
}

const std::string& TListView::ItemText(std::int32_t Row, std::int32_t Column) const {
  CheckRow(Row);
  CheckColumn(Column);
  return rows_[static_cast<std::size_t>(Row)].texts[static_cast<std::size_t>(Column)];
}

void TListView::SetItemText(std::int32_t Row, std::int32_t Column, const std::string& Text) {
  CheckRow(Row);
  CheckColumn(Column);
  rows_[static_cast<std::size_t>(Row)].texts[static_cast<std::size_t>(Column)] = Text;
  if (QTreeWidget* tree = AsTree(Widget())) {
    tree->topLevelItem(Row)->setText(Column, OneLineText(Text));
  }
}

TColor TListView::ItemColor(std::int32_t Row) const {
  CheckRow(Row);
  return rows_[static_cast<std::size_t>(Row)].color;
}

void TListView::SetItemColor(std::int32_t Row, TColor Background) {
  CheckRow(Row);
  rows_[static_cast<std::size_t>(Row)].color = Background;
  SetRowData(AsTree(Widget()), Row, columnCount_, Qt::BackgroundRole, CellBrush(Background));
}

void TListView::SetItemFontColor(std::int32_t Row, TColor Color) {
  CheckRow(Row);
  rows_[static_cast<std::size_t>(Row)].fontColor = Color;
  SetRowData(AsTree(Widget()), Row, columnCount_, Qt::ForegroundRole, CellBrush(Color));
}

void TListView::SetItemBold(std::int32_t Row, bool Bold) {
  CheckRow(Row);
  rows_[static_cast<std::size_t>(Row)].bold = Bold;
  SetRowData(AsTree(Widget()), Row, columnCount_, Qt::FontRole, RowFont(Bold));
}

const std::string& TListView::ItemHint(std::int32_t Row) const {
  CheckRow(Row);
  return rows_[static_cast<std::size_t>(Row)].hint;
}

void TListView::SetItemHint(std::int32_t Row, const std::string& Hint) {
  CheckRow(Row);
  rows_[static_cast<std::size_t>(Row)].hint = Hint;
  SetRowData(AsTree(Widget()), Row, columnCount_, Qt::ToolTipRole, RowHint(Hint));
}

void TListView::MakeVisible(std::int32_t Row) {
  CheckRow(Row);
  if (QTreeWidget* tree = AsTree(Widget())) {
    tree->scrollToItem(tree->topLevelItem(Row), QAbstractItemView::EnsureVisible);
  }
}

void TListView::ShowRow(std::size_t Row) {
  QTreeWidget* tree = AsTree(Widget());
  if (tree == nullptr) {
    return;
  }
  const TRow& row = rows_[Row];
  const auto index = static_cast<std::int32_t>(Row);
  QTreeWidgetItem* item = tree->topLevelItem(index);
  for (std::size_t column = 0; column < columnCount_; ++column) {
    item->setText(static_cast<int>(column), OneLineText(row.texts[column]));
  }
  SetRowData(tree, index, columnCount_, Qt::FontRole, RowFont(row.bold));
  SetRowData(tree, index, columnCount_, Qt::BackgroundRole, CellBrush(row.color));
  SetRowData(tree, index, columnCount_, Qt::ForegroundRole, CellBrush(row.fontColor));
  SetRowData(tree, index, columnCount_, Qt::ToolTipRole, RowHint(row.hint));
}

void TListView::CheckRow(std::int32_t Row) const {
  if (Row < 0 || Row >= Count()) {
    throw Exception("List row " + std::to_string(Row) + " out of range");
  }
}

void TListView::CheckColumn(std::int32_t Column) const {
  if (Column < 0 || Column >= ColumnCount()) {
    throw Exception("List column " + std::to_string(Column) + " out of range");
  }
}

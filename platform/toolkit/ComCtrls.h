#pragma once
// The multi-line text control that a window uses as a log (TRichEdit), and a list of rows in
// columns (TListView).
//
// The lines live in a model (Lines): Count, Add and Delete act on it at once and exactly, however
// fast lines come. The view on screen is brought up to date at most once a frame (16 ms), less
// often while one update takes more than a third of that (a flood of long lines), ten times a
// second while every line in view is gone by the next update (a flood: lines that go by faster
// than that are not read, and laying them out would take the thread from the lines coming in), and
// incrementally: the lines deleted since the last update leave its top and the new ones are
// appended at its end in one edit. When more lines were added than the view would keep, it is
// rebuilt from the model instead. Appending line by line to the view would cost far more than the
// lines themselves when a host floods the log. An update on the timer takes the new lines in
// portions of a quarter of a megabyte of text, one portion a frame, so a flood of long lines never
// holds up the thread for a whole log's layout; UpdateView takes them all.
//
// Scrolling. The view follows the newest line (the insertion point moves after it, as Add
// promises) while it is scrolled to the bottom. Once the operator has scrolled up to read, updates
// leave the insertion point alone and keep the top line in view where it is, until that line
// itself is deleted; scrolling back to the bottom follows again.
//
// The operator's edits. The control is editable unless ReadOnly. The model is what the program
// added and has not deleted, and only the program changes it; the operator's typing changes only
// the view. Each update removes from the view's top as many lines as make its line count equal
// the model's once the new lines are at its end, so an edit stays in view until it scrolls out at
// the top (an edit that split or joined lines moves that moment by as many lines). An update that
// would remove every line in view rebuilds the view from the model, which drops any edit. The
// view has no undo: the program's own appends would fill an undo history without end.
//
// Texts are byte strings in the system's encoding (UTF-8). A CR or LF inside a line shows as a
// blank in the view (the model keeps it), as does any other character that the view would take
// as a line end, so one model line is always one line of the view.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"
#include "Controls.h"
#include "LineRing.h"

enum TScrollStyle { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

class QPoint;
class TRichEdit;

// The lines of a TRichEdit.
class TRichEditStrings {
 public:
  TRichEditStrings(const TRichEditStrings&) = delete;
  TRichEditStrings& operator=(const TRichEditStrings&) = delete;

  // The number of lines; the empty line after the last line end does not count.
  std::int32_t Count() const {
    TakeWaiting();
    return static_cast<std::int32_t>(lines_.size());
  }
  // Appends S as the new last line (followed by a line end) and returns its index. An empty S
  // appends an empty line.
  std::int32_t Add(const std::string& S);
  // Ends exactly as if the first line were deleted when Count() is at least MaxCount (and not 0)
  // and Line then added; a MaxCount below 1 counts as 1. Lines that this would add and delete
  // again before anything looks at the lines never enter, so a flood of lines costs what the lines
  // that stay cost, and a full log that scrolls on allocates nothing.
  void AddKeepingLast(std::string_view Line, std::int32_t MaxCount);
  // AddKeepingLast for each of Lines in turn.
  void AddKeepingLast(std::span<const std::string> Lines, std::int32_t MaxCount);
  // AddKeepingLast for each line of Text in turn, line I ending where Ends[I] says (the first
  // starting at 0). The lines of a block go into the waiting lines in one copy.
  void AddKeepingLast(std::string_view Text, std::span<const std::size_t> Ends,
                      std::int32_t MaxCount);
  // Removes the line at Index, with its line end. Raises Exception for an index outside
  // 0 .. Count() - 1.
  void Delete(std::int32_t Index);
  // The line at Index. Raises Exception for an index outside 0 .. Count() - 1.
  const std::string& Strings(std::int32_t Index) const;
  // Every line followed by CR LF.
  std::string Text() const;
  // Removes every line.
  void Clear();

 private:
  friend class TRichEdit;
  explicit TRichEditStrings(TRichEdit* Owner) : owner_(Owner) {}
  void CheckIndex(std::int32_t Index) const;
  // Lines given to AddKeepingLast wait, back to back in waitingText_ and each ending where
  // waitingEnds_ says, until anything reads or changes the lines (the view's update among them)
  // or many wait; then only those that stay enter lines_. The lines are state computed lazily,
  // so the const readers take the waiting lines too.
  void TakeWaiting() const {
    if (!waitingEnds_.empty()) {
      TakeWaitingLines();
    }
  }
  void TakeWaitingLines() const;
  // Lines and Chars more can join the lines that wait with MaxCount without any being taken.
  bool JoinWaiting(std::size_t Lines, std::size_t Chars, std::int32_t MaxCount) const {
    return !waitingEnds_.empty() && MaxCount == waitingMaxCount_ &&
           waitingEnds_.size() + Lines < kMaxWaitingLines &&
           waitingText_.size() + Chars < kMaxWaitingChars;
  }
  void WaitOrTake(std::string_view Line, std::int32_t MaxCount);

  // Lines given to AddKeepingLast wait for the model up to this many, or this many characters.
  static constexpr std::size_t kMaxWaitingLines = 8192;
  static constexpr std::size_t kMaxWaitingChars = 256 * 1024;

  TRichEdit* owner_;
  mutable TLineRing lines_;
  mutable std::string waitingText_;
  mutable std::vector<std::size_t> waitingEnds_;
  std::int32_t waitingMaxCount_ = 1;
};

// Sets the C library's memory policy for a log that holds megabytes of long lines: large blocks
// in mappings of their own that go back to the system when freed (ComCtrls.cpp says why). It is
// process-wide, so start-up calls it once, before the window that holds a log is made.
void TuneMemoryForTheLog();

// A tab stop; Tab moves the focus on rather than typing a tab character.
class TRichEdit : public TWinControl {
 public:
  explicit TRichEdit(TComponent* AOwner);
  ~TRichEdit() override;

  TRichEditStrings& Lines() { return lines_; }
  const TRichEditStrings& Lines() const { return lines_; }

  // The scroll bars the control may show; each appears only when its content needs it. Default
  // ssNone.
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  // Long lines wrap at the control's width (default); off, they run on and scroll sideways.
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);
  // Off by default: the operator may type into the log.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);

  // Brings the view up to date at once rather than at the next frame.
  void UpdateView();

  // Adds an entry to the operator's context menu, after the standard editing ones (entries come
  // in the order added). Choosing it raises OnClick with the control as Sender, once the menu has
  // closed.
  void AddContextMenuItem(const std::string& Caption, TNotifyEvent OnClick);

 private:
  friend class TRichEditStrings;
  struct Impl;

  // Bookkeeping of the model's changes since the view's last update.
  void LineAdded();
  void LineDeleted(std::int32_t Index);
  void LinesRolled(std::int32_t DeletedFromTop, std::int32_t Added);
  void ScheduleUpdate();
  void UpdateViewWithin(std::size_t Budget);
  void UpdateViewNow(std::size_t Budget);
  void RebuildView(std::size_t Budget);
  void ApplyScrollBars();
  void ShowContextMenu(const QPoint& Position);

  struct TMenuItem {
    std::string caption;
    TNotifyEvent onClick;
  };
  std::vector<TMenuItem> menuItems_;
  TRichEditStrings lines_;
  std::unique_ptr<Impl> d_;
  // Lines at the model's end that the view does not show yet.
  std::int32_t pendingAdded_ = 0;
  // A deletion the view cannot follow by trimming its top: the next update rebuilds it.
  bool pendingRebuild_ = false;
  // The last update found every line of the view gone from the model.
  bool viewTurnedOver_ = false;
  TScrollStyle scrollBars_ = ssNone;
  bool wordWrap_ = true;
  bool readOnly_ = false;
};

// A list of rows in columns under a header, one row selected at a time; a tab stop. The operator
// selects and scrolls but edits nothing, and the rows stay in the order added.
//
// Texts are byte strings in the system's encoding (UTF-8). A CR or LF inside a text shows as a
// blank (the text itself keeps it), so every row is one line high. Rows and columns count from 0;
// a row or column outside the list raises Exception.
class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* AOwner);

  // Adds a column at the right, Width pixels wide. The last column takes whatever width the
  // view has left, so the rows reach its right edge.
  void AddColumn(const std::string& Caption, std::int32_t Width);
  std::int32_t ColumnCount() const { return static_cast<std::int32_t>(columnCount_); }

  // Removes every row; the columns stay.
  void Clear();
  // Appends a row and returns its index. Texts go into the columns in order; a column without a
  // text is empty, and texts beyond the last column are not kept.
  std::int32_t AddItem(const std::vector<std::string>& Texts);
  std::int32_t Count() const { return static_cast<std::int32_t>(rows_.size()); }

  const std::string& ItemText(std::int32_t Row, std::int32_t Column) const;
  void SetItemText(std::int32_t Row, std::int32_t Column, const std::string& Text);

  // The row's background; clDefault (a new row's) is the view's own.
  TColor ItemColor(std::int32_t Row) const;
  void SetItemColor(std::int32_t Row, TColor Background);
  // The colour of the row's texts; clDefault (a new row's) is the view's own.
  void SetItemFontColor(std::int32_t Row, TColor Color);
  // The row's texts in bold, in the view's font otherwise.
  void SetItemBold(std::int32_t Row, bool Bold);
  // The tip shown while the mouse rests on any cell of the row; empty (a new row's) shows none.
  const std::string& ItemHint(std::int32_t Row) const;
  void SetItemHint(std::int32_t Row, const std::string& Hint);

  // Scrolls the view, as little as it takes, until the row is in view.
  void MakeVisible(std::int32_t Row);

 private:
  struct TRow {
    std::vector<std::string> texts;  // one for each column
    std::string hint;
    TColor color = clDefault;
    TColor fontColor = clDefault;
    bool bold = false;
  };
  void CheckRow(std::int32_t Row) const;
  void CheckColumn(std::int32_t Column) const;
  // Gives the row's cells on screen what the row holds.
  void ShowRow(std::size_t Row);

  std::vector<TRow> rows_;
  std::size_t columnCount_ = 0;
};

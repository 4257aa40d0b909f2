#include "VtScreen.h"

#include <algorithm>
#include <cstring>

#include "ByteScan.h"

// --- TVtScreen ----------------------------------------------------------------------------------

TVtScreen::TVtScreen(int Rows, int Cols) {
  SetSize(Rows, Cols);
}

void TVtScreen::SetSize(int Rows, int Cols) {
  CatchUp();
  Rows = std::clamp(Rows, 1, kMaxRows);
  Cols = std::clamp(Cols, 1, kMaxCols);
  std::vector<TVtCell> cells(static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Cols));
  std::vector<int> written(static_cast<std::size_t>(Rows), 0);
  const int keepRows = std::min(rows_, Rows);
  const int keepCols = std::min(cols_, Cols);
  for (int r = 0; r < keepRows; ++r) {
    const TVtCell* from = Row(r);
    std::copy(from, from + keepCols, cells.begin() + static_cast<std::ptrdiff_t>(r) * Cols);
    written[static_cast<std::size_t>(r)] = std::min(Written(r), keepCols);
  }
  cells_.swap(cells);
  written_.swap(written);
  blankRow_.assign(static_cast<std::size_t>(Cols), TVtCell{});
  rows_ = Rows;
  cols_ = Cols;
  ResetRowMap();
  top_ = 0;
  bottom_ = rows_ - 1;
  MoveTo(row_, col_);
  dirtyTop_ = kMaxRows;
  dirtyBottom_ = -1;
  MarkAllDirty();
}

void TVtScreen::SetBackRows(int Value) {
  CatchUp();
  backRows_ = std::clamp(Value, 0, kMaxBackRows);
  while (static_cast<int>(back_.size()) > backRows_) {
    back_.pop_front();
  }
}

void TVtScreen::Clear() {
  CatchUp();
  std::fill(cells_.begin(), cells_.end(), TVtCell{});
  std::fill(written_.begin(), written_.end(), 0);
  ResetRowMap();
  row_ = 0;
  col_ = 0;
  pendingWrap_ = false;
  autoWrap_ = true;
  cursorVisible_ = true;
  top_ = 0;
  bottom_ = rows_ - 1;
  pen_ = TVtCell{};
  saved_ = TSaved{};
  state_ = TState::Ground;
  MarkAllDirty();
}

const TVtCell* TVtScreen::Row(int Row) {
  CatchUp();
  return &cells_[FirstCell(Row)];
}

TVtCell* TVtScreen::CellsToWrite(int Row, int To) {
  int& written = Written(Row);
  written = std::max(written, To);
  return &cells_[FirstCell(Row)];
}

void TVtScreen::ResetRowMap() {
  // Room for this many whole-screen scrolls before the window goes back to the front.
  constexpr std::size_t kScrollsBetweenMoves = 1024;
  rowMap_.assign(static_cast<std::size_t>(rows_) + kScrollsBetweenMoves, 0);
  mapStart_ = 0;
  for (int r = 0; r < rows_; ++r) {
    rowMap_[static_cast<std::size_t>(r)] = r;
  }
}

std::string TVtScreen::Line(int Row) {
  CatchUp();
  std::string text;
  if (Row >= 0 && Row < rows_) {
    const TVtCell* cells = this->Row(Row);
    for (int c = 0; c < cols_; ++c) {
      text.push_back(static_cast<char>(cells[c].Ch));
    }
  } else if (Row < 0 && -Row <= BackLineCount()) {
    for (const TVtCell& cell : back_[back_.size() - static_cast<std::size_t>(-Row)]) {
      text.push_back(static_cast<char>(cell.Ch));
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TVtScreen::TakeDirty(int& Top, int& Bottom) {
  CatchUp();
  Top = std::max(dirtyTop_, 0);
  Bottom = std::min(dirtyBottom_, rows_ - 1);
  dirtyTop_ = kMaxRows;
  dirtyBottom_ = -1;
}

// Copied from a row of blanks: one block move, where filling would store cell by cell (and, a
// cell being four separate bytes, byte by byte). Every line that scrolls in is blanked.
void TVtScreen::BlankCells(TVtCell* First, int Count) {
  std::copy_n(blankRow_.data(), Count, First);
}

void TVtScreen::MarkDirty(int Top, int Bottom) {
  dirtyTop_ = std::min(dirtyTop_, Top);
  dirtyBottom_ = std::max(dirtyBottom_, Bottom);
}

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

inline bool IsPrintable(unsigned char Byte) {
  return Byte >= kFirstPrintable && Byte != kDelete;
}

// A C0 control or DEL, the bytes that end a run of text.
constexpr auto kEndsText = [](unsigned char Byte) { return !IsPrintable(Byte); };
constexpr auto kMayEndText = [](std::uint64_t Word) {
  return bytescan::AnyBelow(Word, kFirstPrintable) || bytescan::AnyEqual(Word, kDelete);
};

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;

// What a flood of lines is made of: text, carriage returns and line feeds.
constexpr auto kEndsBurstOfLines = [](unsigned char Byte) {
  return !IsPrintable(Byte) && Byte != kLineFeed && Byte != kCarriageReturn;
};
constexpr auto kMayEndBurstOfLines = [](std::uint64_t Word) {
  using namespace bytescan;
  const std::uint64_t lineEnds = EqualMask(Word, kLineFeed) | EqualMask(Word, kCarriageReturn);
  return ((BelowMask(Word, kFirstPrintable) & ~lineEnds) | EqualMask(Word, kDelete)) != 0;
};

// The end of the burst of lines that starts at First.
const unsigned char* BurstOfLinesEnd(const unsigned char* First, const unsigned char* Last) {
  return bytescan::FindFirst(First, Last, kMayEndBurstOfLines, kEndsBurstOfLines);
}

// The last Byte in [First, Last), or nullptr.
const unsigned char* FindLast(const unsigned char* First, const unsigned char* Last,
                              unsigned char Byte) {
  return static_cast<const unsigned char*>(
      memrchr(First, Byte, static_cast<std::size_t>(Last - First)));
}
}  // namespace

void TVtScreen::Write(const char* Data, std::int32_t Len) {
  if (Data == nullptr || Len <= 0) {
    return;
  }
  waiting_.append(Data, static_cast<std::size_t>(Len));
  if (waiting_.size() >= kMaxWaitingBytes) {
    InterpretWaiting();
  }
}

void TVtScreen::InterpretWaiting() {
  // Interpret reads the screen's own state only, never through the readers that catch up.
  std::string bytes;
  bytes.swap(waiting_);
  const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
  Interpret(first, first + bytes.size());
  // The buffer is kept for the next bytes.
  bytes.clear();
  waiting_.swap(bytes);
}

void TVtScreen::Interpret(const unsigned char* Next, const unsigned char* End) {
  const unsigned char* next = Next;
  const unsigned char* const end = End;
  const unsigned char* lookedAhead = next;  // the bursts of lines before here were looked at
  while (next < end) {
    if (next >= lookedAhead && LinesScrollOffUnseen()) {
      lookedAhead = BurstOfLinesEnd(next, end);
      next = SkipScrolledOff(next, lookedAhead);
      if (next == end) {
        return;
      }
    }
    if (state_ != TState::Ground || !IsPrintable(*next)) {
      Write(*next++);
      continue;
    }
    // Plain text, the bulk of what hosts send, goes in as runs rather than byte by byte.
    const unsigned char* runEnd = bytescan::FindFirst(next, end, kMayEndText, kEndsText);
    PrintRun(next, static_cast<std::int32_t>(runEnd - next));
    next = runEnd;
  }
}

void TVtScreen::Write(unsigned char Byte) {
  CatchUp();
  if (InEscapeSequence()) {
    // ECMA-48: C0 controls act even inside a sequence; ESC starts over, CAN and SUB abandon it.
    if (Byte < kFirstPrintable) {
      Control(Byte);
      return;
    }
    // A byte of 0x80 and up belongs to no sequence: the sequence ends and the byte is text.
    if (Byte > kDelete) {
      state_ = TState::Ground;
      Print(Byte);
      return;
    }
  }
  switch (state_) {
    case TState::Ground:
      if (IsPrintable(Byte)) {
        Print(Byte);
      } else {
        Control(Byte);
      }
      return;

    case TState::Escape:
      if (Byte <= 0x2F) {
        state_ = TState::EscIntermediate;
        seqLen_ = 1;
      } else if (Byte < kDelete) {
        EscapeFinal(Byte);
      }
      return;

    case TState::EscIntermediate:
      // ESC, intermediates, final: character-set designations and the like; nothing to show.
      if (Byte <= 0x2F) {
        if (++seqLen_ > kMaxSequence) {
          state_ = TState::Ground;
        }
      } else if (Byte < kDelete) {
        state_ = TState::Ground;
      }
      return;

    case TState::Csi:
      CsiByte(Byte);
      return;

    case TState::CsiIgnore:
      if (Byte >= 0x40 && Byte <= 0x7E) {
        state_ = TState::Ground;
      }
      return;

    case TState::String:
      // An operating-system command or device control string ends with BEL or ESC \ (ST).
      if (Byte == 0x07 || Byte == 0x18 || Byte == 0x1A) {
        state_ = TState::Ground;
      } else if (Byte == 0x1B) {
        state_ = TState::StringEscape;
      } else if (++seqLen_ > kMaxString) {
        // A string that never ends must not swallow the rest of the session.
        state_ = TState::Ground;
      }
      return;

    case TState::StringEscape:
      if (Byte == '\\') {
        state_ = TState::Ground;
      } else {
        // Any other ESC x ends the string and is a sequence of its own.
        state_ = TState::Escape;
        Write(Byte);
      }
      return;
  }
}

// At the bottom of a scroll region that is the whole screen every line feed scrolls, and with no
// scroll-back kept what leaves the top is gone.
bool TVtScreen::LinesScrollOffUnseen() const {
  return state_ == TState::Ground && row_ == bottom_ && top_ == 0 && bottom_ == rows_ - 1 &&
         backRows_ == 0 && !autoLF_;
}

// A burst of text and line ends [From, BurstEnd) that feeds a screenful of lines or more leaves
// nothing of what came before its last screenful of line feeds: those would scroll every row
// written before them off the top. The screen is blanked at once and the cursor put in the column
// those lines leave it in, rather than printing and scrolling line by line what nobody sees.
// Blanking the screen costs about what a screenful of lines does, so fewer lines are left to be
// printed. Returns where the lines that stay begin.
const unsigned char* TVtScreen::SkipScrolledOff(const unsigned char* From,
                                                const unsigned char* BurstEnd) {
  const unsigned char* lineFeed = BurstEnd;
  const unsigned char* lastScreenful = nullptr;  // the line feed the last screenful follows
  for (int count = 1; count <= 2 * rows_; ++count) {
    lineFeed = FindLast(From, lineFeed, kLineFeed);
    if (lineFeed == nullptr) {
      return count == 1 ? SkipTextScrolledOff(From, BurstEnd) : From;
    }
    if (count == rows_) {
      lastScreenful = lineFeed;
    }
  }
  col_ = ColumnAfterLineFeed(From, lastScreenful);
  pendingWrap_ = false;
  EraseRows(0, rows_);
  return lastScreenful + 1;
}

// Text with no line end that wraps at the bottom of the screen: only its last screenful of rows
// stays. It first fills the rest of the cursor's row (nothing of it when the cursor waits to
// wrap), then a row at a time; the rows it leaves are skipped once two screenfuls or more come.
const unsigned char* TVtScreen::SkipTextScrolledOff(const unsigned char* From,
                                                    const unsigned char* BurstEnd) {
  const std::ptrdiff_t length = BurstEnd - From;
  if (!autoWrap_ ||
      std::memchr(From, kCarriageReturn, static_cast<std::size_t>(length)) != nullptr) {
    return From;
  }
  const std::ptrdiff_t onCursorRow = pendingWrap_ ? 0 : cols_ - col_;
  const std::ptrdiff_t newRows = (length - onCursorRow + cols_ - 1) / cols_;
  const std::ptrdiff_t scrolledOff = newRows - rows_;
  if (scrolledOff < rows_) {
    return From;
  }
  EraseRows(0, rows_);
  // Where a full row leaves the cursor: on the last column, to wrap before the next character.
  col_ = cols_ - 1;
  pendingWrap_ = true;
  return From + onCursorRow + scrolledOff * cols_;
}

// The cursor's column right after the line feed at LineFeed, in a burst of lines that starts at
// From. A carriage return sets it; a line feed keeps it, so it may be carried from lines before.
int TVtScreen::ColumnAfterLineFeed(const unsigned char* From, const unsigned char* LineFeed) const {
  if (autoCR_) {
    return 0;
  }
  // Back to the last carriage return, or to the burst's start, where the column is known.
  TColumn column{col_, pendingWrap_};
  const unsigned char* known = From;
  for (const unsigned char* lineEnd = LineFeed;;) {
    const unsigned char* previous = FindLast(From, lineEnd, kLineFeed);
    const unsigned char* lineStart = previous == nullptr ? From : previous + 1;
    if (const unsigned char* carriageReturn = FindLast(lineStart, lineEnd, kCarriageReturn)) {
      column = TColumn{0, false};
      known = carriageReturn + 1;
      break;
    }
    if (previous == nullptr) {
      break;
    }
    lineEnd = previous;
  }
  // Then on, text and line feeds only.
  for (const unsigned char* text = known;;) {
    const auto* lineEnd = static_cast<const unsigned char*>(
        std::memchr(text, kLineFeed, static_cast<std::size_t>(LineFeed - text) + 1));
    column = ColumnAfterText(column, lineEnd - text);
    column.PendingWrap = false;
    if (lineEnd == LineFeed) {
      return column.Col;
    }
    text = lineEnd + 1;
  }
}

// Where Count printed characters leave the cursor, as PrintRun would.
TVtScreen::TColumn TVtScreen::ColumnAfterText(TColumn Start, std::ptrdiff_t Count) const {
  if (Count == 0) {
    return Start;
  }
  const std::ptrdiff_t col = Start.PendingWrap ? 0 : Start.Col;
  if (col + Count < cols_) {
    return TColumn{static_cast<int>(col + Count), false};
  }
  if (!autoWrap_) {
    return TColumn{cols_ - 1, false};
  }
  // The first row fills up to the last column; every further character wraps onto a new row.
  const std::ptrdiff_t onLaterRows = (col + Count - cols_) % cols_;
  if (onLaterRows == 0) {
    return TColumn{cols_ - 1, true};
  }
  return TColumn{static_cast<int>(onLaterRows), false};
}

bool TVtScreen::InEscapeSequence() const {
  return state_ == TState::Escape || state_ == TState::EscIntermediate || state_ == TState::Csi ||
         state_ == TState::CsiIgnore;
}

void TVtScreen::Print(unsigned char Byte) {
  if (pendingWrap_) {
    col_ = 0;
    LineFeed();
  }
  TVtCell& cell = CellsToWrite(row_, col_ + 1)[col_];
  cell = pen_;
  cell.Ch = Byte;
  MarkDirty(row_);
  if (col_ + 1 < cols_) {
    ++col_;
  } else if (autoWrap_) {
    // VT100 deferred wrap: the cursor stays on the last column until the next character.
    pendingWrap_ = true;
  }
}

// Prints Count bytes as Print does one by one, a row's worth at a time.
void TVtScreen::PrintRun(const unsigned char* Bytes, std::int32_t Count) {
  while (Count > 0) {
    if (pendingWrap_) {
      col_ = 0;
      LineFeed();
    }
    const int take = std::min(Count, cols_ - col_);
    const TVtCell pen = pen_;
    TVtCell* cells = CellsToWrite(row_, col_ + take);
    std::transform(Bytes, Bytes + take, cells + col_, [pen](unsigned char Byte) {
      TVtCell cell = pen;
      cell.Ch = Byte;
      return cell;
    });
    MarkDirty(row_);
    Bytes += take;
    Count -= take;
    if (col_ + take < cols_) {
      col_ += take;
    } else {
      // As Print: the cursor stays on the last column, and wraps before the next character.
      col_ = cols_ - 1;
      pendingWrap_ = autoWrap_;
    }
  }
}

void TVtScreen::Control(unsigned char Byte) {
  switch (Byte) {
    case 0x07:  // BEL: the control makes no sound of its own.
      return;
    case 0x08:  // BS: one column left, never past the margin.
      pendingWrap_ = false;
      if (col_ > 0) {
        --col_;
      }
      return;
    case 0x09:  // HT: next tab stop, every 8 columns, or the last column.
      pendingWrap_ = false;
      col_ = std::min((col_ / 8 + 1) * 8, cols_ - 1);
      return;
    case 0x0A:  // LF, and VT and FF, which VT100 treats as LF.
    case 0x0B:
    case 0x0C:
      LineFeed();
      if (autoCR_) {
        col_ = 0;
      }
      return;
    case 0x0D:  // CR
      col_ = 0;
      pendingWrap_ = false;
      if (autoLF_) {
        LineFeed();
      }
      return;
    case 0x18:  // CAN and SUB abandon a sequence.
    case 0x1A:
      state_ = TState::Ground;
      return;
    case 0x1B:
      state_ = TState::Escape;
      return;
    default:  // Other controls (NUL, SO, SI, ...) do nothing on this screen.
      return;
  }
}

void TVtScreen::EscapeFinal(unsigned char Byte) {
  state_ = TState::Ground;
  switch (Byte) {
    case '[':
      state_ = TState::Csi;
      seqLen_ = 0;
      paramCount_ = 0;
      std::fill(std::begin(params_), std::end(params_), 0);
      privateMarker_ = 0;
      intermediate_ = false;
      return;
    case ']':  // OSC
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
      state_ = TState::String;
      seqLen_ = 0;
      return;
    case '7':  // DECSC
      SaveCursor();
      return;
    case '8':  // DECRC
      RestoreCursor();
      return;
    case 'D':  // IND
      LineFeed();
      return;
    case 'E':  // NEL
      col_ = 0;
      LineFeed();
      return;
    case 'M':  // RI
      ReverseLineFeed();
      return;
    case 'c':  // RIS
      Clear();
      return;
    default:  // keypad modes and the rest change nothing on the screen
      return;
  }
}

void TVtScreen::CsiByte(unsigned char Byte) {
  if (++seqLen_ > kMaxSequence) {
    state_ = TState::CsiIgnore;
    Write(Byte);
    return;
  }
  if (Byte >= '0' && Byte <= '9') {
    if (intermediate_) {
      state_ = TState::CsiIgnore;
      return;
    }
    if (paramCount_ == 0) {
      paramCount_ = 1;
    }
    if (paramCount_ <= kMaxParams) {
      int& value = params_[paramCount_ - 1];
      value = std::min(value * 10 + (Byte - '0'), kMaxParamValue);
    }
  } else if (Byte == ';' || Byte == ':') {
    if (paramCount_ == 0) {
      paramCount_ = 1;
    }
    paramCount_ = std::min(paramCount_ + 1, kMaxParams + 1);
  } else if (Byte >= 0x3C && Byte <= 0x3F) {
    // A private marker belongs right after ESC [; anywhere else the sequence is malformed.
    if (seqLen_ == 1) {
      privateMarker_ = Byte;
    } else {
      state_ = TState::CsiIgnore;
    }
  } else if (Byte <= 0x2F) {
    intermediate_ = true;
  } else if (Byte <= 0x7E) {
    state_ = TState::Ground;
    CsiDispatch(Byte);
  }
}

int TVtScreen::Param(int Index, int Default) const {
  if (Index >= std::min(paramCount_, kMaxParams)) {
    return Default;
  }
  return params_[Index] == 0 ? Default : params_[Index];
}

void TVtScreen::CsiDispatch(unsigned char Final) {
  if (intermediate_) {
    return;  // none of the sequences with intermediates changes what is shown
  }
  if (privateMarker_ == '?') {
    // DECSET / DECRST: auto-wrap (7) and cursor visibility (25); other modes change nothing here.
    if (Final == 'h' || Final == 'l') {
      const bool set = Final == 'h';
      for (int i = 0; i < std::min(paramCount_, kMaxParams); ++i) {
        if (params_[i] == 7) {
          autoWrap_ = set;
          pendingWrap_ = pendingWrap_ && set;
        } else if (params_[i] == 25) {
          cursorVisible_ = set;
          MarkDirty(row_);
        }
      }
    }
    return;
  }
  if (privateMarker_ != 0) {
    return;
  }
  const int n = Param(0, 1);
  switch (Final) {
    case 'A': {  // CUU: stops at the top margin when the cursor is inside the scroll region
      const int limit = row_ >= top_ ? top_ : 0;
      MoveTo(std::max(row_ - n, limit), col_);
      return;
    }
    case 'B': {  // CUD: stops at the bottom margin likewise
      const int limit = row_ <= bottom_ ? bottom_ : rows_ - 1;
      MoveTo(std::min(row_ + n, limit), col_);
      return;
    }
    case 'C':  // CUF
    case 'a':  // HPR
      MoveTo(row_, col_ + n);
      return;
    case 'D':  // CUB
      MoveTo(row_, col_ - n);
      return;
    case 'E':  // CNL
      MoveTo(row_ + n, 0);
      return;
    case 'F':  // CPL
      MoveTo(row_ - n, 0);
      return;
    case 'G':  // CHA
    case '`':  // HPA
      MoveTo(row_, n - 1);
      return;
    case 'd':  // VPA
      MoveTo(n - 1, col_);
      return;
    case 'e':  // VPR
      MoveTo(row_ + n, col_);
      return;
    case 'H':  // CUP
    case 'f':  // HVP
      MoveTo(Param(0, 1) - 1, Param(1, 1) - 1);
      return;
    case 'J':  // ED
      switch (Param(0, 0)) {
        case 0:
          EraseCells(row_, col_, cols_);
          EraseRows(row_ + 1, rows_);
          return;
        case 1:
          EraseRows(0, row_);
          EraseCells(row_, 0, col_ + 1);
          return;
        case 2:
          EraseRows(0, rows_);
          return;
        case 3:
          EraseRows(0, rows_);
          back_.clear();
          return;
        default:
          return;
      }
    case 'K':  // EL
      switch (Param(0, 0)) {
        case 0:
          EraseCells(row_, col_, cols_);
          return;
        case 1:
          EraseCells(row_, 0, col_ + 1);
          return;
        case 2:
          EraseCells(row_, 0, cols_);
          return;
        default:
          return;
      }
    case 'L':  // IL: only inside the scroll region
      if (row_ >= top_ && row_ <= bottom_) {
        ScrollDown(row_, bottom_, n);
        MoveTo(row_, 0);
      }
      return;
    case 'M':  // DL
      if (row_ >= top_ && row_ <= bottom_) {
        ScrollUp(row_, bottom_, n);
        MoveTo(row_, 0);
      }
      return;
    case '@':  // ICH
      InsertChars(n);
      return;
    case 'P':  // DCH
      DeleteChars(n);
      return;
    case 'X':  // ECH
      EraseCells(row_, col_, col_ + n);
      return;
    case 'S':  // SU
      ScrollUp(top_, bottom_, n);
      return;
    case 'T':  // SD
      ScrollDown(top_, bottom_, n);
      return;
    case 'm':  // SGR
      Sgr();
      return;
    case 'r': {  // DECSTBM: a region of at least two lines; the cursor goes home
      const int top = std::clamp(Param(0, 1) - 1, 0, rows_ - 1);
      const int bottom = std::clamp(Param(1, rows_) - 1, 0, rows_ - 1);
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        MoveTo(0, 0);
      }
      return;
    }
    case 's':  // save cursor (ANSI.SYS form)
      SaveCursor();
      return;
    case 'u':
      RestoreCursor();
      return;
    default:  // reports, tab stops, modes: nothing to show
      return;
  }
}

void TVtScreen::Sgr() {
  const int count = std::min(paramCount_, kMaxParams);
  if (count == 0) {
    pen_ = TVtCell{};
    return;
  }
  for (int i = 0; i < count; ++i) {
    const int p = params_[i];
    if (p == 0) {
      pen_ = TVtCell{};
    } else if (p == 1) {
      pen_.Attr |= TVtCell::kBold;
    } else if (p == 4) {
      pen_.Attr |= TVtCell::kUnderline;
    } else if (p == 7) {
      pen_.Attr |= TVtCell::kReverse;
    } else if (p == 22) {
      pen_.Attr &= static_cast<std::uint8_t>(~TVtCell::kBold);
    } else if (p == 24) {
      pen_.Attr &= static_cast<std::uint8_t>(~TVtCell::kUnderline);
    } else if (p == 27) {
      pen_.Attr &= static_cast<std::uint8_t>(~TVtCell::kReverse);
    } else if (p >= 30 && p <= 37) {
      pen_.Fg = static_cast<std::uint8_t>(p - 30);
    } else if (p == 39) {
      pen_.Fg = TVtCell::kDefaultColor;
    } else if (p >= 40 && p <= 47) {
      pen_.Bg = static_cast<std::uint8_t>(p - 40);
    } else if (p == 49) {
      pen_.Bg = TVtCell::kDefaultColor;
    } else if (p >= 90 && p <= 97) {
      pen_.Fg = static_cast<std::uint8_t>(p - 90);
      pen_.Attr |= TVtCell::kBold;
    } else if (p >= 100 && p <= 107) {
      pen_.Bg = static_cast<std::uint8_t>(p - 100);
    } else if (p == 38 || p == 48) {
      // Extended colours (5;n or 2;r;g;b) are not shown; skip their arguments.
      const int kind = i + 1 < count ? params_[i + 1] : 0;
      i += kind == 5 ? 2 : kind == 2 ? 4 : 0;
    }
  }
}

void TVtScreen::MoveTo(int Row, int Col) {
  row_ = std::clamp(Row, 0, rows_ - 1);
  col_ = std::clamp(Col, 0, cols_ - 1);
  pendingWrap_ = false;
}

void TVtScreen::LineFeed() {
  pendingWrap_ = false;
  if (row_ == bottom_) {
    if (top_ == 0 && backRows_ > 0) {
      const TVtCell* leaving = Row(0);
      back_.emplace_back(leaving, leaving + cols_);
      if (static_cast<int>(back_.size()) > backRows_) {
        back_.pop_front();
      }
    }
    ScrollUp(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void TVtScreen::ReverseLineFeed() {
  pendingWrap_ = false;
  if (row_ == top_) {
    ScrollDown(top_, bottom_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

void TVtScreen::ScrollUp(int Top, int Bottom, int Count) {
  Count = std::min(Count, Bottom - Top + 1);
  if (Count <= 0) {
    return;
  }
  if (Top == 0 && Bottom == rows_ - 1) {
    ScrollWholeScreenUp(Count);
  } else {
    const auto first = rowMap_.begin() + static_cast<std::ptrdiff_t>(mapStart_) + Top;
    std::rotate(first, first + Count, first + (Bottom - Top + 1));
  }
  EraseRows(Bottom - Count + 1, Bottom + 1);
  MarkDirty(Top, Bottom);
}

// The top row's storage goes to the end of the window, which then starts one entry on.
void TVtScreen::ScrollWholeScreenUp(int Count) {
  const auto rows = static_cast<std::size_t>(rows_);
  for (int i = 0; i < Count; ++i) {
    if (mapStart_ + rows == rowMap_.size()) {
      std::copy(rowMap_.begin() + static_cast<std::ptrdiff_t>(mapStart_), rowMap_.end(),
                rowMap_.begin());
      mapStart_ = 0;
    }
    rowMap_[mapStart_ + rows] = rowMap_[mapStart_];
    ++mapStart_;
  }
}

void TVtScreen::ScrollDown(int Top, int Bottom, int Count) {
  Count = std::min(Count, Bottom - Top + 1);
  if (Count <= 0) {
    return;
  }
  const auto first = rowMap_.begin() + static_cast<std::ptrdiff_t>(mapStart_) + Top;
  const auto last = first + (Bottom - Top + 1);
  std::rotate(first, last - Count, last);
  EraseRows(Top, Top + Count);
  MarkDirty(Top, Bottom);
}

void TVtScreen::EraseCells(int Row, int From, int To) {
  From = std::clamp(From, 0, cols_);
  To = std::clamp(To, 0, cols_);
  if (From >= To) {
    return;
  }
  // Cells past the written ones are blank already.
  int& written = Written(Row);
  if (From < written) {
    BlankCells(&cells_[FirstCell(Row) + static_cast<std::size_t>(From)],
               std::min(To, written) - From);
    if (To >= written) {
      written = From;
    }
  }
  MarkDirty(Row);
}

void TVtScreen::EraseRows(int From, int To) {
  for (int r = std::max(From, 0); r < std::min(To, rows_); ++r) {
    EraseCells(r, 0, cols_);
  }
}

void TVtScreen::InsertChars(int Count) {
  Count = std::min(Count, cols_ - col_);
  // What was written moves Count columns right.
  TVtCell* cells = CellsToWrite(row_, std::min(Written(row_) + Count, cols_));
  std::copy_backward(cells + col_, cells + cols_ - Count, cells + cols_);
  BlankCells(cells + col_, Count);
  pendingWrap_ = false;
  MarkDirty(row_);
}

void TVtScreen::DeleteChars(int Count) {
  Count = std::min(Count, cols_ - col_);
  TVtCell* cells = CellsToWrite(row_, 0);
  std::copy(cells + col_ + Count, cells + cols_, cells + col_);
  BlankCells(cells + cols_ - Count, Count);
  pendingWrap_ = false;
  MarkDirty(row_);
}

void TVtScreen::SaveCursor() {
  saved_ = TSaved{row_, col_, pen_};
}

void TVtScreen::RestoreCursor() {
  MoveTo(saved_.Row, saved_.Col);
  pen_ = saved_.Pen;
}

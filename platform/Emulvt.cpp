#include "Emulvt.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <span>
#include <string_view>

#include "Charset.h"

// --- TVtScreen ----------------------------------------------------------------------------------

TVtScreen::TVtScreen(int Rows, int Cols) {
  SetSize(Rows, Cols);
}

void TVtScreen::SetSize(int Rows, int Cols) {
  Rows = std::clamp(Rows, 1, kMaxRows);
  Cols = std::clamp(Cols, 1, kMaxCols);
  std::vector<TVtCell> cells(static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Cols));
  const int keepRows = std::min(rows_, Rows);
  const int keepCols = std::min(cols_, Cols);
  for (int r = 0; r < keepRows; ++r) {
    const TVtCell* from = Row(r);
    std::copy(from, from + keepCols, cells.begin() + static_cast<std::ptrdiff_t>(r) * Cols);
  }
  cells_.swap(cells);
  rows_ = Rows;
  cols_ = Cols;
  rowMap_.resize(static_cast<std::size_t>(rows_));
  for (int r = 0; r < rows_; ++r) {
    rowMap_[static_cast<std::size_t>(r)] = r;
  }
  top_ = 0;
  bottom_ = rows_ - 1;
  MoveTo(row_, col_);
  dirtyTop_ = kMaxRows;
  dirtyBottom_ = -1;
  MarkAllDirty();
}

void TVtScreen::SetBackRows(int Value) {
  backRows_ = std::clamp(Value, 0, kMaxBackRows);
  while (static_cast<int>(back_.size()) > backRows_) {
    back_.pop_front();
  }
}

void TVtScreen::Clear() {
  std::fill(cells_.begin(), cells_.end(), TVtCell{});
  for (int r = 0; r < rows_; ++r) {
    rowMap_[static_cast<std::size_t>(r)] = r;
  }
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

const TVtCell* TVtScreen::Row(int Row) const {
  return &cells_[static_cast<std::size_t>(rowMap_[static_cast<std::size_t>(Row)]) *
                 static_cast<std::size_t>(cols_)];
}

std::string TVtScreen::Line(int Row) const {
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
  Top = std::max(dirtyTop_, 0);
  Bottom = std::min(dirtyBottom_, rows_ - 1);
  dirtyTop_ = kMaxRows;
  dirtyBottom_ = -1;
}

TVtCell TVtScreen::Blank() const {
  return TVtCell{};
}

void TVtScreen::MarkDirty(int Top, int Bottom) {
  dirtyTop_ = std::min(dirtyTop_, Top);
  dirtyBottom_ = std::max(dirtyBottom_, Bottom);
}

namespace {
inline bool IsPrintable(unsigned char Byte) {
  return Byte >= 0x20 && Byte != 0x7F;
}
}  // namespace

void TVtScreen::Write(const char* Data, std::int32_t Len) {
  if (Data == nullptr) {
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(Data);
  std::int32_t i = 0;
  while (i < Len) {
    if (state_ != TState::Ground || !IsPrintable(bytes[i])) {
      Write(bytes[i++]);
      continue;
    }
    // Plain text, the bulk of what hosts send, goes in as runs rather than byte by byte.
    std::int32_t end = i;
    while (end < Len && IsPrintable(bytes[end])) {
      ++end;
    }
    PrintRun(bytes + i, end - i);
    i = end;
  }
}

void TVtScreen::Write(unsigned char Byte) {
  switch (state_) {
    case TState::Ground:
      if (Byte >= 0x20 && Byte != 0x7F) {
        Print(Byte);
      } else {
        Control(Byte);
      }
      return;

    case TState::Escape:
      // ECMA-48: C0 controls act even inside a sequence; ESC starts over, CAN and SUB abandon it.
      if (Byte < 0x20) {
        Control(Byte);
      } else if (Byte <= 0x2F) {
        state_ = TState::EscIntermediate;
        seqLen_ = 1;
      } else if (Byte < 0x7F) {
        EscapeFinal(Byte);
      } else if (Byte > 0x7F) {
        // Not part of any sequence: the sequence ends and the byte is text.
        state_ = TState::Ground;
        Print(Byte);
      }
      return;

    case TState::EscIntermediate:
      // ESC, intermediates, final: character-set designations and the like; nothing to show.
      if (Byte < 0x20) {
        Control(Byte);
      } else if (Byte <= 0x2F) {
        if (++seqLen_ > kMaxSequence) {
          state_ = TState::Ground;
        }
      } else if (Byte < 0x7F) {
        state_ = TState::Ground;
      } else if (Byte > 0x7F) {
        state_ = TState::Ground;
        Print(Byte);
      }
      return;

    case TState::Csi:
      CsiByte(Byte);
      return;

    case TState::CsiIgnore:
      if (Byte < 0x20) {
        Control(Byte);
      } else if (Byte >= 0x40 && Byte <= 0x7E) {
        state_ = TState::Ground;
      } else if (Byte > 0x7F) {
        state_ = TState::Ground;
        Print(Byte);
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

void TVtScreen::Print(unsigned char Byte) {
  if (pendingWrap_) {
    col_ = 0;
    LineFeed();
  }
  TVtCell& cell = At(row_, col_);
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
    TVtCell* cells = &At(row_, col_);
    for (int k = 0; k < take; ++k) {
      cells[k] = pen_;
      cells[k].Ch = Bytes[k];
    }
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
  if (Byte < 0x20) {
    Control(Byte);
    return;
  }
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
  } else if (Byte > 0x7F) {
    state_ = TState::Ground;
    Print(Byte);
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
  auto first = rowMap_.begin() + Top;
  std::rotate(first, first + Count, rowMap_.begin() + Bottom + 1);
  EraseRows(Bottom - Count + 1, Bottom + 1);
  MarkDirty(Top, Bottom);
}

void TVtScreen::ScrollDown(int Top, int Bottom, int Count) {
  Count = std::min(Count, Bottom - Top + 1);
  if (Count <= 0) {
    return;
  }
  auto last = rowMap_.begin() + Bottom + 1;
  std::rotate(rowMap_.begin() + Top, last - Count, last);
  EraseRows(Top, Top + Count);
  MarkDirty(Top, Bottom);
}

void TVtScreen::EraseCells(int Row, int From, int To) {
  From = std::clamp(From, 0, cols_);
  To = std::clamp(To, 0, cols_);
  if (From >= To) {
    return;
  }
  TVtCell* cells = &At(Row, 0);
  std::fill(cells + From, cells + To, Blank());
  MarkDirty(Row);
}

void TVtScreen::EraseRows(int From, int To) {
  for (int r = std::max(From, 0); r < std::min(To, rows_); ++r) {
    EraseCells(r, 0, cols_);
  }
}

void TVtScreen::InsertChars(int Count) {
  Count = std::min(Count, cols_ - col_);
  TVtCell* cells = &At(row_, 0);
  std::copy_backward(cells + col_, cells + cols_ - Count, cells + cols_);
  std::fill(cells + col_, cells + col_ + Count, Blank());
  pendingWrap_ = false;
  MarkDirty(row_);
}

void TVtScreen::DeleteChars(int Count) {
  Count = std::min(Count, cols_ - col_);
  TVtCell* cells = &At(row_, 0);
  std::copy(cells + col_ + Count, cells + cols_, cells + col_);
  std::fill(cells + cols_ - Count, cells + cols_, Blank());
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

// --- Function-key tables ------------------------------------------------------------------------

namespace {

enum : unsigned { kNoMods = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

struct TFuncKey {
  int Key;  // Qt::Key
  unsigned Mods;
  std::string_view Seq;
};

// VT100 and its successors: cursor keys ESC [ A..D, PF1-PF4 as ESC O P..S, the editing keys and
// F5 and up in the VT220 ESC [ n ~ form.
constexpr TFuncKey kVt100Keys[] = {
    {Qt::Key_Up, kNoMods, "\033[A"},      {Qt::Key_Down, kNoMods, "\033[B"},
    {Qt::Key_Right, kNoMods, "\033[C"},   {Qt::Key_Left, kNoMods, "\033[D"},
    {Qt::Key_Home, kNoMods, "\033[1~"},   {Qt::Key_Insert, kNoMods, "\033[2~"},
    {Qt::Key_Delete, kNoMods, "\033[3~"}, {Qt::Key_End, kNoMods, "\033[4~"},
    {Qt::Key_PageUp, kNoMods, "\033[5~"}, {Qt::Key_PageDown, kNoMods, "\033[6~"},
    {Qt::Key_Backtab, kShift, "\033[Z"},  {Qt::Key_F1, kNoMods, "\033OP"},
    {Qt::Key_F2, kNoMods, "\033OQ"},      {Qt::Key_F3, kNoMods, "\033OR"},
    {Qt::Key_F4, kNoMods, "\033OS"},      {Qt::Key_F5, kNoMods, "\033[15~"},
    {Qt::Key_F6, kNoMods, "\033[17~"},    {Qt::Key_F7, kNoMods, "\033[18~"},
    {Qt::Key_F8, kNoMods, "\033[19~"},    {Qt::Key_F9, kNoMods, "\033[20~"},
    {Qt::Key_F10, kNoMods, "\033[21~"},   {Qt::Key_F11, kNoMods, "\033[23~"},
    {Qt::Key_F12, kNoMods, "\033[24~"},
};

// SCO console: F1-F12 as ESC [ M..X, shifted ESC [ Y..j; Delete is DEL.
constexpr TFuncKey kScoKeys[] = {
    {Qt::Key_Up, kNoMods, "\033[A"},     {Qt::Key_Down, kNoMods, "\033[B"},
    {Qt::Key_Right, kNoMods, "\033[C"},  {Qt::Key_Left, kNoMods, "\033[D"},
    {Qt::Key_Home, kNoMods, "\033[H"},   {Qt::Key_End, kNoMods, "\033[F"},
    {Qt::Key_PageUp, kNoMods, "\033[I"}, {Qt::Key_PageDown, kNoMods, "\033[G"},
    {Qt::Key_Insert, kNoMods, "\033[L"}, {Qt::Key_Delete, kNoMods, "\177"},
    {Qt::Key_Backtab, kShift, "\033[Z"}, {Qt::Key_F1, kNoMods, "\033[M"},
    {Qt::Key_F2, kNoMods, "\033[N"},     {Qt::Key_F3, kNoMods, "\033[O"},
    {Qt::Key_F4, kNoMods, "\033[P"},     {Qt::Key_F5, kNoMods, "\033[Q"},
    {Qt::Key_F6, kNoMods, "\033[R"},     {Qt::Key_F7, kNoMods, "\033[S"},
    {Qt::Key_F8, kNoMods, "\033[T"},     {Qt::Key_F9, kNoMods, "\033[U"},
    {Qt::Key_F10, kNoMods, "\033[V"},    {Qt::Key_F11, kNoMods, "\033[W"},
    {Qt::Key_F12, kNoMods, "\033[X"},    {Qt::Key_F1, kShift, "\033[Y"},
    {Qt::Key_F2, kShift, "\033[Z"},      {Qt::Key_F3, kShift, "\033[a"},
    {Qt::Key_F4, kShift, "\033[b"},      {Qt::Key_F5, kShift, "\033[c"},
    {Qt::Key_F6, kShift, "\033[d"},      {Qt::Key_F7, kShift, "\033[e"},
    {Qt::Key_F8, kShift, "\033[f"},      {Qt::Key_F9, kShift, "\033[g"},
    {Qt::Key_F10, kShift, "\033[h"},     {Qt::Key_F11, kShift, "\033[i"},
    {Qt::Key_F12, kShift, "\033[j"},
};

// A11, the PC console of the ANSI family: F1-F12 as ESC O P..Z then ESC O A, editing keys in the
// ESC [ letter form, Delete as DEL.
constexpr TFuncKey kA11Keys[] = {
    {Qt::Key_Up, kNoMods, "\033[A"},     {Qt::Key_Down, kNoMods, "\033[B"},
    {Qt::Key_Right, kNoMods, "\033[C"},  {Qt::Key_Left, kNoMods, "\033[D"},
    {Qt::Key_Home, kNoMods, "\033[H"},   {Qt::Key_End, kNoMods, "\033[Y"},
    {Qt::Key_PageUp, kNoMods, "\033[V"}, {Qt::Key_PageDown, kNoMods, "\033[U"},
    {Qt::Key_Insert, kNoMods, "\033[@"}, {Qt::Key_Delete, kNoMods, "\177"},
    {Qt::Key_Backtab, kShift, "\033[Z"}, {Qt::Key_F1, kNoMods, "\033OP"},
    {Qt::Key_F2, kNoMods, "\033OQ"},     {Qt::Key_F3, kNoMods, "\033OR"},
    {Qt::Key_F4, kNoMods, "\033OS"},     {Qt::Key_F5, kNoMods, "\033OT"},
    {Qt::Key_F6, kNoMods, "\033OU"},     {Qt::Key_F7, kNoMods, "\033OV"},
    {Qt::Key_F8, kNoMods, "\033OW"},     {Qt::Key_F9, kNoMods, "\033OX"},
    {Qt::Key_F10, kNoMods, "\033OY"},    {Qt::Key_F11, kNoMods, "\033OZ"},
    {Qt::Key_F12, kNoMods, "\033OA"},
};

std::span<const TFuncKey> FuncKeyTable(std::int32_t FKeys) {
  switch (FKeys) {
    case 0:
      return kScoKeys;
    case 2:
      return kA11Keys;
    default:
      return kVt100Keys;
  }
}

unsigned ModsOf(const QKeyEvent& Event) {
  const Qt::KeyboardModifiers mods = Event.modifiers();
  unsigned result = kNoMods;
  result |= mods.testFlag(Qt::ShiftModifier) ? kShift : 0u;
  result |= mods.testFlag(Qt::ControlModifier) ? kCtrl : 0u;
  result |= mods.testFlag(Qt::AltModifier) || mods.testFlag(Qt::MetaModifier) ? kAlt : 0u;
  return result;
}

// The screen's colours by ANSI number (the VGA text palette).
const QColor kColors[8] = {
    QColor(0, 0, 0),   QColor(170, 0, 0),   QColor(0, 170, 0),   QColor(170, 85, 0),
    QColor(0, 0, 170), QColor(170, 0, 170), QColor(0, 170, 170), QColor(229, 229, 229),
};

}  // namespace

// --- TCustomEmulVT ------------------------------------------------------------------------------

struct TCustomEmulVT::Impl {
  QFont font;
  QFont boldFont;
  int cellWidth = 8;
  int cellHeight = 16;
  int baseline = 12;  // from the top of a cell
  int paintedCursorRow = 0;
  int paintedCursorCol = 0;
};

TCustomEmulVT::TCustomEmulVT(TComponent* AOwner)
    : TWinControl(AOwner), screen_(25, 80), d_(std::make_unique<Impl>()) {
  if (QWidget* w = Widget()) {
    // Paint covers every pixel of the widget.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
  }
  FontChanged();
}

TCustomEmulVT::~TCustomEmulVT() = default;

void TCustomEmulVT::Clear() {
  screen_.Clear();
  ScheduleUpdate();
}

void TCustomEmulVT::WriteStr(const std::string& Str) {
  for (char c : Str) {
    screen_.Write(static_cast<unsigned char>(c));
  }
  ScheduleUpdate();
}

void TCustomEmulVT::WriteChar(char Ch) {
  screen_.Write(static_cast<unsigned char>(Ch));
  ScheduleUpdate();
}

void TCustomEmulVT::WriteBuffer(const char* Buffer, std::int32_t Len) {
  screen_.Write(Buffer, Len);
  ScheduleUpdate();
}

void TCustomEmulVT::ScheduleUpdate() {
  if (!autoRepaint_ || updatePosted_) {
    return;
  }
  QWidget* w = Widget();
  // A hidden widget is painted whole when it is shown; until then there is nothing to draw.
  if (w == nullptr || !w->isVisible()) {
    return;
  }
  // One posted call per turn of the event loop, however many bytes arrive before it runs.
  updatePosted_ = true;
  QMetaObject::invokeMethod(
      w,
      [this] {
        DispatchGuarded([this] {
          updatePosted_ = false;
          UpdateScreen();
        });
      },
      Qt::QueuedConnection);
}

void TCustomEmulVT::UpdateScreen() {
  int top = 0;
  int bottom = -1;
  screen_.TakeDirty(top, bottom);
  QWidget* w = Widget();
  if (w == nullptr) {
    return;
  }
  // The cursor's old and new places need drawing too.
  if (d_->paintedCursorRow != CursorRow() || d_->paintedCursorCol != CursorCol()) {
    for (int row : {d_->paintedCursorRow, static_cast<int>(CursorRow())}) {
      top = std::min(top, row);
      bottom = std::max(bottom, row);
    }
  }
  if (top > bottom) {
    return;
  }
  const int origin = borderStyle_ == bsSingle ? 1 : 0;
  w->update(0, origin + top * d_->cellHeight, w->width(), (bottom - top + 1) * d_->cellHeight);
}

void TCustomEmulVT::SetRows(std::int32_t Value) {
  screen_.SetSize(Value, screen_.Cols());
  RedrawAll();
}

void TCustomEmulVT::SetCols(std::int32_t Value) {
  screen_.SetSize(screen_.Rows(), Value);
  RedrawAll();
}

void TCustomEmulVT::SetBackRows(std::int32_t Value) {
  screen_.SetBackRows(Value);
}

void TCustomEmulVT::SetAutoLF(bool Value) {
  autoLF_ = Value;
  screen_.SetAutoLF(Value);
}

void TCustomEmulVT::SetAutoCR(bool Value) {
  autoCR_ = Value;
  screen_.SetAutoCR(Value);
}

void TCustomEmulVT::SetMonoChrome(bool Value) {
  monoChrome_ = Value;
  RedrawAll();
}

void TCustomEmulVT::SetLineHeight(std::int32_t Value) {
  lineHeight_ = Value;
  Relayout();
}

void TCustomEmulVT::SetCharWidth(std::int32_t Value) {
  charWidth_ = Value;
  Relayout();
}

void TCustomEmulVT::SetBackColor(TBackColors Value) {
  backColor_ = Value;
  RedrawAll();
}

void TCustomEmulVT::SetOptions(TScreenOptions Value) {
  options_ = Value;
  RedrawAll();
}

void TCustomEmulVT::SetBorderStyle(TBorderStyle Value) {
  borderStyle_ = Value;
  Relayout();
}

void TCustomEmulVT::FontChanged() {
  // The screen needs a fixed-pitch font. A named font that the desktop lacks, or that is not
  // fixed-pitch, gives way to the desktop's fixed font at the same size.
  QFont font = ToQFont(Font());
  if (Font().Name.empty() || !QFontInfo(font).fixedPitch()) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pixelSize() > 0) {
      fixed.setPixelSize(font.pixelSize());
    }
    fixed.setBold(Font().Bold);
    font = fixed;
  }
  d_->font = font;
  d_->boldFont = font;
  d_->boldFont.setBold(true);
  Relayout();
}

void TCustomEmulVT::Relayout() {
  const QFontMetrics metrics(d_->font);
  d_->cellWidth = charWidth_ > 0 ? charWidth_ : std::max(1, metrics.horizontalAdvance(QChar('M')));
  d_->cellHeight = lineHeight_ > 0 ? lineHeight_ : std::max(1, metrics.height());
  // Centre the glyphs in a cell that is taller than the font.
  d_->baseline = std::max(0, (d_->cellHeight - metrics.height()) / 2) + metrics.ascent();
  RedrawAll();
}

void TCustomEmulVT::RedrawAll() {
  screen_.MarkAllDirty();
  Invalidate();
}

void TCustomEmulVT::KeyPress(char& Key) {
  if (xlat_) {
    Key = static_cast<char>(Cp1252ToCp437(static_cast<unsigned char>(Key)));
  }
  if (Key != 0 && OnKeyPress) {
    OnKeyPress(this, Key);
  }
}

void TCustomEmulVT::DoKeyBuffer(const char* Buffer, std::int32_t Len) {
  if (OnKeyBuffer) {
    OnKeyBuffer(this, Buffer, Len);
  }
}

bool TCustomEmulVT::HandleEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Paint:
      Paint(static_cast<const QPaintEvent&>(*Event));
      return true;
    case QEvent::KeyPress:
      if (RouteKey(static_cast<const QKeyEvent&>(*Event))) {
        Event->accept();
        return true;
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // The cursor is drawn differently with and without the focus.
      Invalidate();
      break;
    default:
      break;
  }
  return TWinControl::HandleEvent(Event);
}

bool TCustomEmulVT::RouteKey(const QKeyEvent& Event) {
  const unsigned mods = ModsOf(Event);
  for (const TFuncKey& key : FuncKeyTable(fKeys_)) {
    if (key.Key == Event.key() && key.Mods == mods) {
      DoKeyBuffer(key.Seq.data(), static_cast<std::int32_t>(key.Seq.size()));
      return true;
    }
  }
  // Ctrl with @ A..Z [ \ ] ^ _ types the control character of that column, whatever text the
  // platform attached to the event. NUL cannot be typed: a key of 0 means "nothing".
  if ((mods & (kCtrl | kAlt)) == kCtrl && Event.key() > Qt::Key_At &&
      Event.key() <= Qt::Key_Underscore) {
    char key = static_cast<char>(Event.key() & 0x1F);
    KeyPress(key);
    return true;
  }
  // Alt (without Ctrl, which would make it AltGr) is for the window's accelerators, not text.
  if ((mods & (kCtrl | kAlt)) == kAlt) {
    return false;
  }
  bool typed = false;
  for (char32_t code : Event.text().toUcs4()) {
    const int byte = UnicodeToCp1252(code);
    if (byte > 0) {
      char key = static_cast<char>(byte);
      KeyPress(key);
      typed = true;
    }
  }
  return typed;
}

void TCustomEmulVT::Paint(const QPaintEvent& Event) {
  QWidget* w = Widget();
  QPainter painter(w);
  const QRect area = Event.rect();
  const bool lightBack = backColor_ == vtsWhite || backColor_ == vtsYellow ||
                         backColor_ == vtsCyan || backColor_ == vtsGreen;
  QColor background = Qt::black;
  QColor foreground = kColors[vtsWhite];
  if ((options_ & vtoBackColor) != 0) {
    background = backColor_ == vtsWhite ? QColor(Qt::white) : kColors[backColor_];
    foreground = lightBack ? QColor(Qt::black) : kColors[vtsWhite];
  }
  painter.fillRect(area, background);

  const int origin = borderStyle_ == bsSingle ? 1 : 0;
  const int cw = d_->cellWidth;
  const int ch = d_->cellHeight;
  const int firstRow = std::max(0, (area.top() - origin) / ch);
  const int lastRow = std::min(screen_.Rows() - 1, (area.bottom() - origin) / ch);
  const bool focused = w->hasFocus();
  bool bold = false;
  painter.setFont(d_->font);
  for (int r = firstRow; r <= lastRow; ++r) {
    const TVtCell* cells = screen_.Row(r);
    const int y = origin + r * ch;
    for (int c = 0; c < screen_.Cols(); ++c) {
      const int x = origin + c * cw;
      if (x > area.right()) {
        break;
      }
      if (x + cw <= area.left()) {
        continue;
      }
      const TVtCell& cell = cells[c];
      QColor fg = !monoChrome_ && cell.Fg != TVtCell::kDefaultColor ? kColors[cell.Fg] : foreground;
      QColor bg = !monoChrome_ && cell.Bg != TVtCell::kDefaultColor ? kColors[cell.Bg] : background;
      const bool cursorHere =
          screen_.CursorVisible() && r == screen_.CursorRow() && c == screen_.CursorCol();
      if (((cell.Attr & TVtCell::kReverse) != 0) != (cursorHere && focused)) {
        std::swap(fg, bg);
      }
      if (bg != background) {
        painter.fillRect(x, y, cw, ch, bg);
      }
      if (cell.Ch != ' ') {
        const bool cellBold = (cell.Attr & TVtCell::kBold) != 0;
        if (cellBold != bold) {
          bold = cellBold;
          painter.setFont(bold ? d_->boldFont : d_->font);
        }
        painter.setPen(fg);
        painter.drawText(x, y + d_->baseline, QString(QChar(Cp437ToUnicode(cell.Ch))));
      }
      if ((cell.Attr & TVtCell::kUnderline) != 0) {
        painter.fillRect(x, y + ch - 1, cw, 1, fg);
      }
      if (cursorHere && !focused) {
        painter.setPen(foreground);
        painter.drawRect(x, y, cw - 1, ch - 1);
      }
    }
  }
  if (borderStyle_ == bsSingle) {
    painter.setPen(foreground);
    painter.drawRect(w->rect().adjusted(0, 0, -1, -1));
  }
  d_->paintedCursorRow = screen_.CursorRow();
  d_->paintedCursorCol = screen_.CursorCol();
}

#pragma once
// TVtScreen: a character-cell terminal screen that interprets what a host sends (control
// characters and the common VT100 escape sequences). It is free of any toolkit, so it can be
// driven, measured and fuzzed on its own; the terminal control paints it.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// One character cell: the byte (PC OEM set) and how it is drawn.
struct TVtCell {
  static constexpr std::uint8_t kBold = 0x01;
  static constexpr std::uint8_t kUnderline = 0x02;
  static constexpr std::uint8_t kReverse = 0x04;
  static constexpr std::uint8_t kDefaultColor = 0xFF;

  unsigned char Ch = ' ';
  std::uint8_t Attr = 0;
  std::uint8_t Fg = kDefaultColor;  // 0..7, or the screen's default
  std::uint8_t Bg = kDefaultColor;

  bool operator==(const TVtCell&) const = default;
};

class TVtScreen {
 public:
  // Screen sizes are kept between these bounds, whatever the owner asks for.
  static constexpr int kMaxRows = 500;
  static constexpr int kMaxCols = 1000;
  static constexpr int kMaxBackRows = 10000;
  // Blocks written wait to be interpreted until something looks at the screen or changes its
  // settings, or until this many bytes wait: a flood of lines at the bottom of a screen nobody
  // looks at meanwhile then scrolls off in bulk rather than a block at a time.
  static constexpr std::size_t kMaxWaitingBytes = 64 * 1024;

  TVtScreen(int Rows, int Cols);

  // Keeps the top-left part of the old contents; the cursor is clamped into the new size.
  void SetSize(int Rows, int Cols);
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  // Lines scrolled off the top of the screen are kept up to this many (0: none).
  void SetBackRows(int Value);
  int BackRows() const { return backRows_; }
  // AutoLF: a carriage return also feeds a line. AutoCR: a line feed also returns the carriage.
  bool AutoLF() const { return autoLF_; }
  void SetAutoLF(bool Value) {
    CatchUp();
    autoLF_ = Value;
  }
  bool AutoCR() const { return autoCR_; }
  void SetAutoCR(bool Value) {
    CatchUp();
    autoCR_ = Value;
  }

  // Blanks the screen, homes the cursor and forgets any half-read escape sequence and all
  // attributes. The scroll-back lines stay.
  void Clear();

  // Each byte as if the host had sent it.
  void Write(const char* Data, std::int32_t Len);
  void Write(unsigned char Byte);

  int CursorRow() {
    CatchUp();
    return row_;
  }
  int CursorCol() {
    CatchUp();
    return col_;
  }
  bool CursorVisible() {
    CatchUp();
    return cursorVisible_;
  }

  // The cells of screen row Row (0 at the top, Rows() - 1 at the bottom).
  const TVtCell* Row(int Row);
  int BackLineCount() {
    CatchUp();
    return static_cast<int>(back_.size());
  }

  // The text of a line with trailing blanks removed. Rows 0 to Rows() - 1 are the screen; -1 is
  // the newest scroll-back line, -BackLineCount() the oldest. Any other row gives "".
  std::string Line(int Row);

  // The rows changed since the last TakeDirty, as [Top, Bottom]; Top > Bottom when none.
  void TakeDirty(int& Top, int& Bottom);
  void MarkAllDirty() { MarkDirty(0, rows_ - 1); }
  // Blocks were written that have not been interpreted yet.
  bool HasWaitingBytes() const { return !waiting_.empty(); }

 private:
  // Interprets the bytes that wait. Everything that reads or changes the screen's state calls it
  // first, so what waits is never seen; that is why the readers of the cells and the cursor are
  // not const.
  void CatchUp() {
    if (!waiting_.empty()) {
      InterpretWaiting();
    }
  }
  void InterpretWaiting();
  void Interpret(const unsigned char* Next, const unsigned char* End);

  // Where the parser stands inside a control sequence.
  enum class TState {
    Ground,           // plain text
    Escape,           // after ESC
    EscIntermediate,  // ESC, then bytes 0x20..0x2F: waits for the final byte
    Csi,              // ESC [ and parameters
    CsiIgnore,        // a CSI sequence too long or malformed: skipped up to its final byte
    String,           // ESC ] / ESC P / ESC X / ESC ^ / ESC _: skipped up to BEL or ESC \ .
    StringEscape,     // ESC seen inside a string
  };

  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 9999;
  static constexpr int kMaxSequence = 64;  // bytes in one CSI sequence
  static constexpr int kMaxString = 512;   // bytes in one string sequence

  int StorageRow(int Row) const { return rowMap_[mapStart_ + static_cast<std::size_t>(Row)]; }
  std::size_t FirstCell(int Row) const {
    return static_cast<std::size_t>(StorageRow(Row)) * static_cast<std::size_t>(cols_);
  }
  int& Written(int Row) { return written_[static_cast<std::size_t>(StorageRow(Row))]; }
  // The cells of screen row Row, to be written up to column To (and possibly blanks beyond).
  TVtCell* CellsToWrite(int Row, int To);
  void BlankCells(TVtCell* First, int Count);
  void ResetRowMap();
  void MarkDirty(int Top, int Bottom);
  void MarkDirty(int Row) { MarkDirty(Row, Row); }

  // Lines that scroll off unseen: a burst of text and line ends at the bottom of the screen.
  bool LinesScrollOffUnseen() const;
  const unsigned char* SkipScrolledOff(const unsigned char* From, const unsigned char* BurstEnd);
  const unsigned char* SkipTextScrolledOff(const unsigned char* From,
                                           const unsigned char* BurstEnd);
  int ColumnAfterLineFeed(const unsigned char* From, const unsigned char* LineFeed) const;
  struct TColumn {
    int Col;
    bool PendingWrap;
  };
  TColumn ColumnAfterText(TColumn Start, std::ptrdiff_t Count) const;

  // Escape and control sequences, where C0 controls and 8-bit bytes keep their own meaning.
  bool InEscapeSequence() const;
  void Print(unsigned char Byte);
  void PrintRun(const unsigned char* Bytes, std::int32_t Count);
  void Control(unsigned char Byte);  // a C0 control character
  void EscapeFinal(unsigned char Byte);
  void CsiByte(unsigned char Byte);
  void CsiDispatch(unsigned char Final);
  void Sgr();
  int Param(int Index, int Default) const;

  void MoveTo(int Row, int Col);
  void LineFeed();
  void ReverseLineFeed();
  void ScrollUp(int Top, int Bottom, int Count);
  void ScrollWholeScreenUp(int Count);
  void ScrollDown(int Top, int Bottom, int Count);
  void EraseCells(int Row, int From, int To);  // [From, To)
  void EraseRows(int From, int To);            // [From, To)
  void InsertChars(int Count);
  void DeleteChars(int Count);
  void SaveCursor();
  void RestoreCursor();
  void Reset();

  int rows_ = 0;
  int cols_ = 0;
  std::vector<TVtCell> cells_;  // storage rows of cols_ cells each
  // Screen row -> storage row (rowMap_[mapStart_ + row]), so scrolling moves no cells. A scroll of
  // the whole screen, which every line end of a flood makes, moves the window on by one entry
  // rather than every entry by one; the window goes back to the front when it reaches the end.
  std::vector<int> rowMap_;
  std::size_t mapStart_ = 0;
  // Storage row -> the columns that may hold something other than a blank: every cell from there
  // on is blank, so blanking a row copies only what was written to it.
  std::vector<int> written_;
  std::vector<TVtCell> blankRow_;  // cols_ blank cells
  std::deque<std::vector<TVtCell>> back_;
  int backRows_ = 0;
  bool autoLF_ = false;
  bool autoCR_ = false;

  int row_ = 0;
  int col_ = 0;
  bool pendingWrap_ = false;  // the last column was written; the next printable wraps first
  bool autoWrap_ = true;
  bool cursorVisible_ = true;
  int top_ = 0;  // scroll region, inclusive
  int bottom_ = 0;
  TVtCell pen_;  // attributes given to printed characters

  struct TSaved {
    int Row = 0;
    int Col = 0;
    TVtCell Pen;
  } saved_;

  TState state_ = TState::Ground;
  int seqLen_ = 0;
  int params_[kMaxParams] = {};
  int paramCount_ = 0;
  bool paramStarted_ = false;
  unsigned char privateMarker_ = 0;  // '?', '>', '=' or '<' right after ESC [
  bool intermediate_ = false;

  std::string waiting_;  // bytes written and not interpreted yet

  int dirtyTop_ = 0;
  int dirtyBottom_ = -1;
};

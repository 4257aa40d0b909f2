#pragma once
// The terminal emulation control: a character-cell screen that interprets what a host sends
// (control characters and the common VT100 escape sequences) and hands on what the operator types
// (a character through KeyPress, a function key's byte sequence through DoKeyBuffer).
//
// TVtScreen is the screen itself, free of any toolkit so that it can be driven and measured on
// its own. TCustomEmulVT puts it in a control: it owns the settings, paints the cells and routes
// the keys. Writing only changes cells and marks rows dirty; the drawing happens when the widget
// paints, so a hidden control costs the receive path next to nothing.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

class QKeyEvent;
class QPaintEvent;

// Colours of the screen, in the order of the ANSI colour numbers.
enum TBackColors {
  vtsBlack = 0,
  vtsRed = 1,
  vtsGreen = 2,
  vtsYellow = 3,
  vtsBlue = 4,
  vtsMagenta = 5,
  vtsCyan = 6,
  vtsWhite = 7
};

// Screen options, a set of flags.
using TScreenOptions = std::uint32_t;
// The screen's background is BackColor; without it the screen is black.
inline constexpr TScreenOptions vtoBackColor = 0x01;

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

  TVtScreen(int Rows, int Cols);

  // Keeps the top-left part of the old contents; the cursor is clamped into the new size.
  void SetSize(int Rows, int Cols);
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  // Lines scrolled off the top of the screen are kept up to this many (0: none).
  void SetBackRows(int Value);
  int BackRows() const { return backRows_; }
  // AutoLF: a carriage return also feeds a line. AutoCR: a line feed also returns the carriage.
  void SetAutoLF(bool Value) { autoLF_ = Value; }
  void SetAutoCR(bool Value) { autoCR_ = Value; }

  // Blanks the screen, homes the cursor and forgets any half-read escape sequence and all
  // attributes. The scroll-back lines stay.
  void Clear();

  // Each byte as if the host had sent it.
  void Write(const char* Data, std::int32_t Len);
  void Write(unsigned char Byte);

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  bool CursorVisible() const { return cursorVisible_; }

  // The cells of screen row Row (0 at the top, Rows() - 1 at the bottom).
  const TVtCell* Row(int Row) const;
  int BackLineCount() const { return static_cast<int>(back_.size()); }

  // The text of a line with trailing blanks removed. Rows 0 to Rows() - 1 are the screen; -1 is
  // the newest scroll-back line, -BackLineCount() the oldest. Any other row gives "".
  std::string Line(int Row) const;

  // The rows changed since the last TakeDirty, as [Top, Bottom]; Top > Bottom when none.
  bool Dirty() const { return dirtyTop_ <= dirtyBottom_; }
  void TakeDirty(int& Top, int& Bottom);
  void MarkAllDirty() { MarkDirty(0, rows_ - 1); }

 private:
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

  TVtCell& At(int Row, int Col) { return cells_[rowMap_[Row] * cols_ + Col]; }
  TVtCell Blank() const;
  void MarkDirty(int Top, int Bottom);
  void MarkDirty(int Row) { MarkDirty(Row, Row); }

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
  std::vector<int> rowMap_;     // screen row -> storage row, so scrolling moves no cells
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

  int dirtyTop_ = 0;
  int dirtyBottom_ = -1;
};

// Sender, and the typed character, which the handler may change or set to 0 (not sent).
using TKeyPressEvent = std::function<void(TComponent* Sender, char& Key)>;
// Sender and a function key's byte sequence.
using TKeyBufferEvent =
    std::function<void(TComponent* Sender, const char* Buffer, std::int32_t Len)>;

class TCustomEmulVT : public TWinControl {
 public:
  explicit TCustomEmulVT(TComponent* AOwner);
  ~TCustomEmulVT() override;

  // Empties the screen and homes the cursor.
  void Clear();
  // The bytes as if the host had sent them. Never raises.
  void WriteStr(const std::string& Str);
  void WriteChar(char Ch);
  void WriteBuffer(const char* Buffer, std::int32_t Len);
  // Asks for the changed part of the screen to be drawn at the next paint.
  void UpdateScreen();

  // Screen size in character cells; 1 to TVtScreen::kMaxRows / kMaxCols.
  std::int32_t Rows() const { return screen_.Rows(); }
  void SetRows(std::int32_t Value);
  std::int32_t Cols() const { return screen_.Cols(); }
  void SetCols(std::int32_t Value);
  std::int32_t BackRows() const { return screen_.BackRows(); }
  void SetBackRows(std::int32_t Value);
  bool AutoLF() const { return autoLF_; }
  void SetAutoLF(bool Value);
  bool AutoCR() const { return autoCR_; }
  void SetAutoCR(bool Value);
  // Typed characters are translated from the Windows-1252 set to the PC OEM set.
  bool Xlat() const { return xlat_; }
  void SetXlat(bool Value) { xlat_ = Value; }
  // Host colours are ignored; bold, underline and reverse still show.
  bool MonoChrome() const { return monoChrome_; }
  void SetMonoChrome(bool Value);
  // Accepted and kept; this control writes no log.
  bool Log() const { return log_; }
  void SetLog(bool Value) { log_ = Value; }
  // Row and column pitch in pixels; 0 or less takes them from the font.
  std::int32_t LineHeight() const { return lineHeight_; }
  void SetLineHeight(std::int32_t Value);
  std::int32_t CharWidth() const { return charWidth_; }
  void SetCharWidth(std::int32_t Value);
  // The function-key table: 0 "SCO", 2 "A11", 1 or any other value "VT100".
  std::int32_t FKeys() const { return fKeys_; }
  void SetFKeys(std::int32_t Value) { fKeys_ = Value; }
  TBackColors BackColor() const { return backColor_; }
  void SetBackColor(TBackColors Value);
  TScreenOptions Options() const { return options_; }
  void SetOptions(TScreenOptions Value);
  // When true, writing schedules the redraw of what changed; when false only UpdateScreen does.
  bool AutoRepaint() const { return autoRepaint_; }
  void SetAutoRepaint(bool Value) { autoRepaint_ = Value; }
  // The control's own echo of typed keys. Accepted and kept, but it never echoes: the session
  // component that derives from this control does its own.
  bool LocalEcho() const { return localEcho_; }
  void SetLocalEcho(bool Value) { localEcho_ = Value; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);

  // Read-back of the screen (see TVtScreen::Line for the rows and trimming).
  std::string ScreenLine(std::int32_t Row) const { return screen_.Line(Row); }
  std::int32_t CursorRow() const { return screen_.CursorRow(); }
  std::int32_t CursorCol() const { return screen_.CursorCol(); }
  const TVtScreen& Screen() const { return screen_; }

  TKeyPressEvent OnKeyPress;
  TKeyBufferEvent OnKeyBuffer;

 protected:
  // A typed character: translated when Xlat is on (a character without a PC OEM byte becomes 0),
  // then handed to OnKeyPress unless it is 0. A key left at 0 is not sent.
  virtual void KeyPress(char& Key);
  // A function key's byte sequence from the FKeys table; raises OnKeyBuffer.
  virtual void DoKeyBuffer(const char* Buffer, std::int32_t Len);

  bool HandleEvent(QEvent* Event) override;
  void FontChanged() override;

 private:
  struct Impl;

  bool RouteKey(const QKeyEvent& Event);
  void Paint(const QPaintEvent& Event);
  void ScheduleUpdate();
  void Relayout();  // after a change of font, pitch or border
  void RedrawAll();

  TVtScreen screen_;
  std::unique_ptr<Impl> d_;
  bool autoLF_ = false;
  bool autoCR_ = false;
  bool xlat_ = false;
  bool monoChrome_ = false;
  bool log_ = false;
  std::int32_t lineHeight_ = 0;
  std::int32_t charWidth_ = 0;
  std::int32_t fKeys_ = 1;
  TBackColors backColor_ = vtsBlack;
  TScreenOptions options_ = 0;
  bool autoRepaint_ = true;
  bool localEcho_ = false;
  TBorderStyle borderStyle_ = bsSingle;
  bool updatePosted_ = false;
};

// The control with its settings published; the class the window definition names.
class TEmulVT : public TCustomEmulVT {
 public:
  using TCustomEmulVT::TCustomEmulVT;
};

#pragma once
// platform/terminal: the terminal control, a control of the window toolkit on Qt Widgets. Start
// here for the control; VtScreen.h is the screen it paints (no toolkit in it), Charset.h the
// character set the cells are drawn in.
//
// The terminal emulation control: a character-cell screen that interprets what a host sends
// (control characters and the common VT100 escape sequences) and hands on what the operator types
// (a character through KeyPress, a function key's byte sequence through DoKeyBuffer).
//
// TVtScreen is the screen itself, free of any toolkit so that it can be driven and measured on
// its own. TCustomEmulVT puts it in a control: it owns the settings, paints the cells and routes
// the keys. Writing only changes cells and marks rows dirty; the drawing happens when the widget
// paints, so a hidden control costs the receive path next to nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Controls.h"
#include "VtScreen.h"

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
  bool AutoLF() const { return screen_.AutoLF(); }
  void SetAutoLF(bool Value) { screen_.SetAutoLF(Value); }
  bool AutoCR() const { return screen_.AutoCR(); }
  void SetAutoCR(bool Value) { screen_.SetAutoCR(Value); }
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

  // The screen interprets what was written when it is first read, so even the const readers
  // may bring it up to date.
  mutable TVtScreen screen_;
  std::unique_ptr<Impl> d_;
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

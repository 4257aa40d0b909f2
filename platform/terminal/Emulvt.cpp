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
  // The rows asked to be drawn at the next paint, [top, bottom]; top > bottom when none.
  int askedTop = 0;
  int askedBottom = -1;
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
  WriteBuffer(Str.data(), static_cast<std::int32_t>(Str.size()));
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
  QWidget* w = Widget();
  if (w == nullptr) {
    return;
  }
  int top = 0;
  int bottom = -1;
  if (screen_.HasWaitingBytes()) {
    // What the screen was written and has not interpreted yet may change any row and move the
    // cursor: the whole screen is asked for, and the paint interprets it. A flood then scrolls
    // off in bulk, at most once a frame, and not at all while nothing of the screen shows.
    bottom = screen_.Rows() - 1;
  } else {
    screen_.TakeDirty(top, bottom);
    // The cursor's old and new places need drawing too.
    if (d_->paintedCursorRow != CursorRow() || d_->paintedCursorCol != CursorCol()) {
      for (int row : {d_->paintedCursorRow, static_cast<int>(CursorRow())}) {
        top = std::min(top, row);
        bottom = std::max(bottom, row);
      }
    }
  }
  // Rows already asked for are drawn at the next paint anyway: a flood asks for the same rows with
  // every block it writes.
  if (top > bottom || (top >= d_->askedTop && bottom <= d_->askedBottom)) {
    return;
  }
  d_->askedTop = std::min(top, d_->askedTop > d_->askedBottom ? top : d_->askedTop);
  d_->askedBottom = std::max(bottom, d_->askedBottom);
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
  if (Key != 0) {
    RaiseEvent(OnKeyPress, this, Key);
  }
}

void TCustomEmulVT::DoKeyBuffer(const char* Buffer, std::int32_t Len) {
  RaiseEvent(OnKeyBuffer, this, Buffer, Len);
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
  d_->askedTop = 0;
  d_->askedBottom = -1;
}

// The terminal control on real widgets: what host bytes do to the screen, where typed keys go,
// and that writing never paints on the spot.

#include "Emulvt.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"

using namespace std::string_literals;

namespace {

constexpr char kEsc = '\033';

std::vector<std::string> ScreenLines(const TCustomEmulVT& Vt) {
  std::vector<std::string> lines;
  for (int r = 0; r < Vt.Rows(); ++r) {
    lines.push_back(Vt.ScreenLine(r));
  }
  return lines;
}

// --- Host bytes -> screen ---------------------------------------------------------------------

struct TScreenCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Lines;  // the whole 4 x 10 screen, trailing blanks trimmed
  int Row;
  int Col;
  bool AutoCR = false;
  bool AutoLF = false;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const TScreenCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

const std::vector<TScreenCase>& ScreenCases() {
  static const std::vector<TScreenCase> cases = {
      {"PlainText", "abc", {"abc", "", "", ""}, 0, 3},
      {"CrLf", "ab\r\ncd", {"ab", "cd", "", ""}, 1, 2},
      {"LfKeepsColumn", "ab\ncd", {"ab", "  cd", "", ""}, 1, 4},
      {"LfWithAutoCR", "ab\ncd", {"ab", "cd", "", ""}, 1, 2, true, false},
      {"CrWithAutoLF", "ab\rcd", {"ab", "cd", "", ""}, 1, 2, false, true},
      {"CrOverwrites", "abc\rX", {"Xbc", "", "", ""}, 0, 1},
      {"BackspaceStopsAtMargin", "ab\b\b\bX", {"Xb", "", "", ""}, 0, 1},
      {"TabToNextStop", "a\tb", {"a       b", "", "", ""}, 0, 9},
      {"TabStopsAtLastColumn", "a\t\t\tb", {"a        b", "", "", ""}, 0, 9},
      {"BellAndNulAndDelNotShown",
       "a\a\0\x7f"s
       "b",
       {"ab", "", "", ""},
       0,
       2},
      {"WrapAtCols", "0123456789AB", {"0123456789", "AB", "", ""}, 1, 2},
      // The last column holds the cursor until the next character: CR LF then adds no blank line.
      {"FullLineThenCrLf", "0123456789\r\nX", {"0123456789", "X", "", ""}, 1, 1},
      {"ScrollAtBottom", "1\r\n2\r\n3\r\n4\r\n5", {"2", "3", "4", "5"}, 3, 1},
      // Two screenfuls of lines and more at the bottom: only the last screenful is shown, and the
      // cursor stands where the lines that scrolled off left it.
      {"LinesScrollOff",
       "\033[4Ha\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj",
       {"g", "h", "i", "j"},
       3,
       1},
      {"LfKeepsColumnOfLinesScrolledOff",
       "\033[4Ha\nb\nc\nd\ne\nf\ng\nh\ni\nj",
       {"      g", "       h", "        i", "         j"},
       3,
       9},
      {"CrSetsColumnOfLinesScrolledOff",
       "\033[4Habc\rX\n1\n2\n3\n4\n5\n6\n7\n8",
       {"     5", "      6", "       7", "        8"},
       3,
       9},
      {"WrapSetsColumnOfLinesScrolledOff",
       "\033[4H0123456789AB\nC\nD\nE\nF\nG\nH\nI\nJ",
       {"      G", "       H", "        I", "         J"},
       3,
       9},
      // Text with no line end wraps at the bottom of the screen: only its last rows stay.
      {"TextWrapsOff",
       "\033[4HABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"
       "ABCDEFGHIJKLMNOPQ",
       {"IJKLMNOPQR", "STUVWXYZAB", "CDEFGHIJKL", "MNOPQ"},
       3,
       5},
      {"TextWrapsOffFromMidRow",
       "\033[4;4HABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"
       "ABCDEFGHIJKLMNOPQ",
       {"FGHIJKLMNO", "PQRSTUVWXY", "ZABCDEFGHI", "JKLMNOPQ"},
       3,
       8},
      {"OemBytesShown", "\x82\xDB\xFF", {"\x82\xDB\xFF", "", "", ""}, 0, 3},
      {"CursorPosition", "\033[2;3HX", {"", "  X", "", ""}, 1, 3},
      {"CursorPositionHome", "abc\033[HX", {"Xbc", "", "", ""}, 0, 1},
      {"CursorPositionClamped", "\033[99;99HX", {"", "", "", "         X"}, 3, 9},
      {"CursorMovesClamped",
       "\033[3;5H\033[99A\033[99DX\033[99B\033[99CY",
       {"X", "", "", "         Y"},
       3,
       9},
      {"CursorMovesRelative",
       "\033[2;2H\033[B\033[2C*\033[2A\033[3D#",
       {" #", "", "   *", ""},
       0,
       2},
      {"EraseDisplayAll", "ab\r\ncd\033[2J", {"", "", "", ""}, 1, 2},
      {"EraseDisplayToEnd", "abcd\r\nefgh\033[1;3H\033[J", {"ab", "", "", ""}, 0, 2},
      {"EraseDisplayToCursor", "abcd\r\nefgh\033[2;2H\033[1J", {"", "  gh", "", ""}, 1, 1},
      {"EraseLineToEnd", "abcdef\033[1;3H\033[K", {"ab", "", "", ""}, 0, 2},
      {"EraseLineToCursor", "abcdef\033[1;3H\033[1K", {"   def", "", "", ""}, 0, 2},
      {"EraseLineAll", "abcdef\033[2K", {"", "", "", ""}, 0, 6},
      {"AttributesNotShown", "\033[1;4;31;42mred\033[0m!", {"red!", "", "", ""}, 0, 4},
      {"SaveRestoreCursor", "ab\0337\r\ncd\0338X", {"abX", "cd", "", ""}, 0, 3},
      {"ScrollRegion", "\033[2;3r\033[3;1HA\nB\nC", {"", " B", "  C", ""}, 2, 3},
      {"UnknownSequencesSkipped",
       "a\033[5nb\033[?1049hc\033(Bd\033=e",
       {"abcde", "", "", ""},
       0,
       5},
      {"TitleStringSkipped", "\033]0;title\aok\033]2;x\033\\!", {"ok!", "", "", ""}, 0, 3},
      {"CancelAbandonsSequence", "\033[12\x18X", {"X", "", "", ""}, 0, 1},
      {"ControlInsideSequenceActs", "ab\033[\r1CX", {"aX", "", "", ""}, 0, 2},
      // A byte of 0x80 and up ends any escape or control sequence and is shown as text.
      {"EightBitByteEndsSequence",
       "\033[12\xDBX\033(\xDBY\033\xDBZ",
       {"\xDBX\xDBY\xDBZ", "", "", ""},
       0,
       6},
      {"OverlongSequenceDropped",
       "\033[" + std::string(300, '1') + "Hok",
       {"ok", "", "", ""},
       0,
       2},
      // A string that never ends is given up after 512 bytes; the rest is text again.
      {"OverlongStringGivenUp", "\033]" + std::string(519, 'x'), {"xxxxxx", "", "", ""}, 0, 6},
  };
  return cases;
}

class EmulvtScreen : public ::testing::TestWithParam<TScreenCase> {
 protected:
  static std::unique_ptr<TEmulVT> MakeVt(const TScreenCase& Case) {
    auto vt = std::make_unique<TEmulVT>(nullptr);
    vt->SetRows(4);
    vt->SetCols(10);
    vt->SetAutoCR(Case.AutoCR);
    vt->SetAutoLF(Case.AutoLF);
    return vt;
  }
};

TEST_P(EmulvtScreen, WholeAndByteByByte) {
  const TScreenCase& c = GetParam();

  auto whole = MakeVt(c);
  whole->WriteBuffer(c.Input.data(), static_cast<std::int32_t>(c.Input.size()));
  EXPECT_EQ(ScreenLines(*whole), c.Lines);
  EXPECT_EQ(whole->CursorRow(), c.Row);
  EXPECT_EQ(whole->CursorCol(), c.Col);

  // The session writes received bytes one at a time; a sequence split anywhere acts the same.
  auto bytes = MakeVt(c);
  for (char ch : c.Input) {
    bytes->WriteChar(ch);
  }
  EXPECT_EQ(ScreenLines(*bytes), c.Lines);
  EXPECT_EQ(bytes->CursorRow(), c.Row);
  EXPECT_EQ(bytes->CursorCol(), c.Col);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmulvtScreen, ::testing::ValuesIn(ScreenCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EmulvtScreenState, ClearEmptiesScreenAndForgetsHalfSequence) {
  TEmulVT vt(nullptr);
  vt.WriteStr("hello\r\nworld\033[1;");
  vt.Clear();
  vt.WriteStr("5Hx");
  EXPECT_EQ(vt.ScreenLine(0), "5Hx");
  EXPECT_EQ(vt.ScreenLine(1), "");
  EXPECT_EQ(vt.CursorCol(), 3);
}

TEST(EmulvtScreenState, BackRowsKeepsLinesScrolledOff) {
  TEmulVT vt(nullptr);
  vt.SetRows(2);
  vt.SetBackRows(2);
  vt.WriteStr("1\r\n2\r\n3\r\n4\r\n5");
  EXPECT_EQ(ScreenLines(vt), (std::vector<std::string>{"4", "5"}));
  EXPECT_EQ(vt.ScreenLine(-1), "3");
  EXPECT_EQ(vt.ScreenLine(-2), "2");
  EXPECT_EQ(vt.ScreenLine(-3), "");  // only BackRows lines are kept
}

TEST(EmulvtScreenState, ResizeKeepsTopLeftAndClampsCursor) {
  TEmulVT vt(nullptr);
  vt.WriteStr("abcdef\033[20;70H");
  vt.SetRows(3);
  vt.SetCols(4);
  EXPECT_EQ(ScreenLines(vt), (std::vector<std::string>{"abcd", "", ""}));
  EXPECT_EQ(vt.CursorRow(), 2);
  EXPECT_EQ(vt.CursorCol(), 3);
  vt.SetRows(0);  // sizes stay at least one cell
  EXPECT_EQ(vt.Rows(), 1);
}

// Text is scanned for control bytes a word at a time: every byte value, at every position of a
// word, must act exactly as when it is written on its own.
TEST(EmulvtScreenState, EveryByteAtEveryPositionOfARun) {
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 16; ++at) {
      std::string text(24, 'a');
      text[at] = static_cast<char>(value);
      TEmulVT whole(nullptr);
      TEmulVT bytes(nullptr);
      whole.WriteStr(text);
      for (char ch : text) {
        bytes.WriteChar(ch);
      }
      ASSERT_EQ(ScreenLines(whole), ScreenLines(bytes)) << "byte " << value << " at " << at;
      ASSERT_EQ(whole.CursorRow(), bytes.CursorRow()) << "byte " << value << " at " << at;
      ASSERT_EQ(whole.CursorCol(), bytes.CursorCol()) << "byte " << value << " at " << at;
    }
  }
}

// Random bytes, weighted towards the ones that start and continue sequences, must never put the
// cursor off the screen or take the control down.
TEST(EmulvtScreenState, RandomBytesStayInBounds) {
  TEmulVT vt(nullptr);
  vt.SetBackRows(50);
  const std::string alphabet =
      "\033\033\033[[[;;??0123456789HJKmrABCDfsu78c\r\n\b\t\x18 ]\a\\\x82xy";
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int block = 0; block < 200; ++block) {
    std::string data;
    for (int i = 0; i < 1000; ++i) {
      data.push_back(i % 7 == 0 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)]);
    }
    vt.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    ASSERT_GE(vt.CursorRow(), 0);
    ASSERT_LT(vt.CursorRow(), vt.Rows());
    ASSERT_GE(vt.CursorCol(), 0);
    ASSERT_LT(vt.CursorCol(), vt.Cols());
  }
  vt.WriteBuffer(nullptr, 5);
  vt.WriteBuffer("x", -1);
}

// --- The control on a shown form ----------------------------------------------------------------

// Records what reaches the two key entry points that the session component overrides.
class TKeyProbe : public TEmulVT {
 public:
  using TEmulVT::TEmulVT;

  std::string Typed;  // each key that KeyPress left non-zero
  std::vector<std::string> Sequences;

 protected:
  void KeyPress(char& Key) override {
    TEmulVT::KeyPress(Key);
    if (Key != 0) {
      Typed.push_back(Key);
    }
  }
  void DoKeyBuffer(const char* Buffer, std::int32_t Len) override {
    Sequences.emplace_back(Buffer, static_cast<std::size_t>(Len));
    TEmulVT::DoKeyBuffer(Buffer, Len);
  }
};

class EmulvtOnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(100, 100, 300, 200);
    vt_ = new TKeyProbe(form_.get());
    vt_->SetParent(form_.get());
    vt_->SetBounds(10, 10, 200, 150);
    vt_->SetRows(4);
    vt_->SetCols(10);
    form_->Show();
    form_->SetActiveControl(vt_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*vt_)->window()));
    ASSERT_TRUE(vt_->Focused());
  }

  // Keys go to whatever holds the focus, as the operator's typing would.
  void Type(int Key, Qt::KeyboardModifiers Mods, const QString& Text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_EQ(target, WidgetOf(*vt_));
    QTest::sendKeyEvent(QTest::Press, target, static_cast<Qt::Key>(Key), Text, Mods);
  }

  std::unique_ptr<TForm> form_;
  TKeyProbe* vt_ = nullptr;  // owned by the form
};

// --- Typed characters -> KeyPress -----------------------------------------------------------

struct TKeyCase {
  const char* Name;
  int Key;
  Qt::KeyboardModifiers Mods;
  char16_t Text;  // the character the platform attaches; 0 for none
  bool Xlat;
  std::string Expected;  // what KeyPress hands on; empty: nothing is sent
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const TKeyCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

const std::vector<TKeyCase>& KeyCases() {
  static const std::vector<TKeyCase> cases = {
      {"Letter", Qt::Key_A, Qt::NoModifier, u'a', true, "a"},
      {"LetterRaw", Qt::Key_A, Qt::NoModifier, u'a', false, "a"},
      {"EAcuteToOem", Qt::Key_unknown, Qt::NoModifier, u'\u00E9', true, "\x82"},
      {"EAcuteRaw", Qt::Key_unknown, Qt::NoModifier, u'\u00E9', false, "\xE9"},
      {"PoundToOem", Qt::Key_unknown, Qt::NoModifier, u'\u00A3', true, "\x9C"},
      {"EuroBecomesSpace", Qt::Key_unknown, Qt::NoModifier, u'\u20AC', true, " "},
      {"EuroRaw", Qt::Key_unknown, Qt::NoModifier, u'\u20AC', false, "\x80"},
      {"CurrencySignHasNoOemByte", Qt::Key_unknown, Qt::NoModifier, u'\u00A4', true, ""},
      {"CurrencySignRaw", Qt::Key_unknown, Qt::NoModifier, u'\u00A4', false, "\xA4"},
      {"CyrillicHasNoAnsiByte", Qt::Key_unknown, Qt::NoModifier, u'\u0416', false, ""},
      {"Enter", Qt::Key_Return, Qt::NoModifier, u'\r', true, "\r"},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, u'\b', true, "\b"},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, u'\t', true, "\t"},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, u'\033', true, "\033"},
      // Test tools attach the plain letter to Ctrl+C; the control types ETX all the same.
      {"CtrlC", Qt::Key_C, Qt::ControlModifier, u'c', true, "\x03"},
      {"CtrlBracketIsEscape", Qt::Key_BracketLeft, Qt::ControlModifier, u'[', true, "\033"},
      {"AltLetterIsNotText", Qt::Key_X, Qt::AltModifier, u'x', true, ""},
      {"ShiftAloneTypesNothing", Qt::Key_Shift, Qt::ShiftModifier, 0, true, ""},
  };
  return cases;
}

class EmulvtTypedKeys : public EmulvtOnForm, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(EmulvtTypedKeys, ReachKeyPress) {
  const TKeyCase& c = GetParam();
  vt_->SetXlat(c.Xlat);
  Type(c.Key, c.Mods, c.Text == 0 ? QString() : QString(QChar(c.Text)));
  EXPECT_EQ(vt_->Typed, c.Expected);
  EXPECT_TRUE(vt_->Sequences.empty());
  EXPECT_TRUE(vt_->Focused());  // Tab included: it is typed, not a focus move
}

INSTANTIATE_TEST_SUITE_P(Cases, EmulvtTypedKeys, ::testing::ValuesIn(KeyCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(EmulvtOnForm, OnKeyPressSeesTranslatedKeyAndMayChangeOrDropIt) {
  vt_->SetXlat(true);
  std::string seen;
  vt_->OnKeyPress = [&](TComponent* Sender, char& Key) {
    EXPECT_EQ(Sender, vt_);
    seen.push_back(Key);
    if (Key == 'a') {
      Key = 'b';
    } else if (Key == 'z') {
      Key = 0;
    }
  };
  Type(Qt::Key_A, Qt::NoModifier, "a");
  Type(Qt::Key_Z, Qt::NoModifier, "z");
  Type(Qt::Key_unknown, Qt::NoModifier, QString(QChar(u'\u00FC')));  // u umlaut, OEM 0x81
  Type(Qt::Key_unknown, Qt::NoModifier, QString(QChar(u'\u00A4')));  // no OEM byte: no event
  EXPECT_EQ(seen, "az\x81");
  EXPECT_EQ(vt_->Typed, "b\x81");
}

TEST_F(EmulvtOnForm, TypedKeysAreNotEchoed) {
  vt_->SetLocalEcho(true);  // the control's own echo stays off whatever it is set to
  Type(Qt::Key_A, Qt::NoModifier, "a");
  Type(Qt::Key_F1, Qt::NoModifier, QString());
  EXPECT_EQ(vt_->ScreenLine(0), "");
  EXPECT_EQ(vt_->Typed, "a");
}

// --- Function keys -> DoKeyBuffer -------------------------------------------------------------

struct TFKeyCase {
  const char* Name;
  std::int32_t FKeys;
  int Key;
  Qt::KeyboardModifiers Mods;
  std::string Expected;
};

// Failure messages name the case rather than dumping its bytes.
void PrintTo(const TFKeyCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

const std::vector<TFKeyCase>& FKeyCases() {
  static const std::vector<TFKeyCase> cases = {
      {"Vt100Up", 1, Qt::Key_Up, Qt::NoModifier, "\033[A"},
      {"Vt100Left", 1, Qt::Key_Left, Qt::NoModifier, "\033[D"},
      {"Vt100F1", 1, Qt::Key_F1, Qt::NoModifier, "\033OP"},
      {"Vt100F10", 1, Qt::Key_F10, Qt::NoModifier, "\033[21~"},
      {"Vt100Delete", 1, Qt::Key_Delete, Qt::NoModifier, "\033[3~"},
      {"Vt100Backtab", 1, Qt::Key_Backtab, Qt::ShiftModifier, "\033[Z"},
      {"ScoF1", 0, Qt::Key_F1, Qt::NoModifier, "\033[M"},
      {"ScoShiftF1", 0, Qt::Key_F1, Qt::ShiftModifier, "\033[Y"},
      {"ScoPageUp", 0, Qt::Key_PageUp, Qt::NoModifier, "\033[I"},
      {"ScoDelete", 0, Qt::Key_Delete, Qt::NoModifier, "\177"},
      {"A11F12", 2, Qt::Key_F12, Qt::NoModifier, "\033OA"},
      {"A11End", 2, Qt::Key_End, Qt::NoModifier, "\033[Y"},
      {"A11Down", 2, Qt::Key_Down, Qt::NoModifier, "\033[B"},
      {"OtherValueIsVt100", 7, Qt::Key_F1, Qt::NoModifier, "\033OP"},
  };
  return cases;
}

class EmulvtFunctionKeys : public EmulvtOnForm, public ::testing::WithParamInterface<TFKeyCase> {};

TEST_P(EmulvtFunctionKeys, ReachDoKeyBufferUntranslated) {
  const TFKeyCase& c = GetParam();
  vt_->SetFKeys(c.FKeys);
  vt_->SetXlat(true);
  std::string raised;
  vt_->OnKeyBuffer = [&](TComponent* Sender, const char* Buffer, std::int32_t Len) {
    EXPECT_EQ(Sender, vt_);
    raised.assign(Buffer, static_cast<std::size_t>(Len));
  };
  // Some platforms attach a character to these keys (DEL to Delete); the table comes first.
  Type(c.Key, c.Mods, c.Key == Qt::Key_Delete ? QString(QChar(0x7F)) : QString());
  EXPECT_EQ(vt_->Sequences, std::vector<std::string>{c.Expected});
  EXPECT_EQ(raised, c.Expected);
  EXPECT_EQ(vt_->Typed, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EmulvtFunctionKeys, ::testing::ValuesIn(FKeyCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Settings and painting ----------------------------------------------------------------------

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) {
      ++Paints;
    }
    return false;
  }
};

TEST_F(EmulvtOnForm, WritingPaintsLaterNeverOnTheSpot) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*vt_)->window()));
  TPaintCounter counter;
  WidgetOf(*vt_)->installEventFilter(&counter);
  ProcessEventsFor(50);
  counter.Paints = 0;

  for (int i = 0; i < 1000; ++i) {
    vt_->WriteStr("line\r\n");
  }
  EXPECT_EQ(counter.Paints, 0);
  EXPECT_TRUE(WaitUntil([&] { return counter.Paints > 0; }, 2000));

  // Without AutoRepaint only UpdateScreen asks for the drawing.
  vt_->SetAutoRepaint(false);
  ProcessEventsFor(50);
  counter.Paints = 0;
  vt_->WriteStr("more\r\n");
  ProcessEventsFor(100);
  EXPECT_EQ(counter.Paints, 0);
  vt_->UpdateScreen();
  EXPECT_EQ(counter.Paints, 0);
  EXPECT_TRUE(WaitUntil([&] { return counter.Paints > 0; }, 2000));
}

TEST_F(EmulvtOnForm, PaintsCellsInPitchOnBackColor) {
  vt_->SetBorderStyle(bsNone);
  vt_->SetOptions(vtoBackColor);
  vt_->SetBackColor(vtsWhite);
  vt_->SetLineHeight(16);
  vt_->SetCharWidth(20);
  vt_->SetFont(TFont{"Terminal", -16, false, DEFAULT_CHARSET});
  vt_->WriteStr("\033[2;3H\xDB");  // OEM full block in row 1, column 2
  const QImage image = WidgetOf(*vt_)->grab().toImage();
  const auto darkness = [&](int X, int Y) { return 255 - qGray(image.pixel(X, Y)); };
  EXPECT_GT(darkness(2 * 20 + 4, 1 * 16 + 8), 128);  // inside the block
  EXPECT_LT(darkness(5 * 20 + 10, 3 * 16 + 8), 16);  // blank cell: white back colour
  EXPECT_LT(darkness(2 * 20 + 4, 3 * 16 + 8), 16);   // same column, blank row
}

TEST(EmulvtSettings, AcceptsTheWindowDefinition) {
  TEmulVT vt(nullptr);
  vt.SetTag(0);
  vt.SetBorderStyle(bsSingle);
  vt.SetAutoRepaint(true);
  vt.SetLocalEcho(false);
  vt.SetAutoLF(false);
  vt.SetAutoCR(false);
  vt.SetXlat(true);
  vt.SetMonoChrome(false);
  vt.SetLog(false);
  vt.SetRows(25);
  vt.SetCols(80);
  vt.SetBackRows(0);
  vt.SetBackColor(vtsWhite);
  vt.SetOptions(vtoBackColor);
  vt.SetLineHeight(16);
  vt.SetCharWidth(20);
  vt.SetFKeys(1);
  vt.SetFont(TFont{"Terminal", -16, false, DEFAULT_CHARSET});
  vt.SetBounds(152, 128, 33, 33);
  vt.SetTabOrder(0);
  vt.SetTabStop(false);

  EXPECT_EQ(vt.Rows(), 25);
  EXPECT_EQ(vt.Cols(), 80);
  EXPECT_TRUE(vt.Xlat());
  EXPECT_EQ(vt.BackColor(), vtsWhite);
  EXPECT_EQ(vt.Options(), vtoBackColor);
  EXPECT_EQ(vt.LineHeight(), 16);
  EXPECT_EQ(vt.CharWidth(), 20);
  EXPECT_EQ(vt.FKeys(), 1);
  EXPECT_EQ(vt.BorderStyle(), bsSingle);
  EXPECT_EQ(vt.Font().Height, -16);
  EXPECT_EQ(vt.Width(), 33);
  // A screen much larger than the control is fine: text beyond the last column wraps, not
  // beyond the 80 columns.
  vt.WriteStr(std::string(81, 'x'));
  EXPECT_EQ(vt.ScreenLine(0), std::string(80, 'x'));
  EXPECT_EQ(vt.ScreenLine(1), "x");
}

}  // namespace

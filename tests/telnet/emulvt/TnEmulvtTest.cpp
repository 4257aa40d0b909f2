// The telnet session component on a real form (offscreen platform), against a scripted host on
// loopback: the session messages and beeps, the order in which the owner and the screen see data,
// and what typed keys put on the wire.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Beep.h"
#include "TnEmulvt.h"
#include "support/ControlProbe.h"
#include "support/EventLoopWait.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"

namespace {

// Gives the tests the control's widget, to send it key events.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBeepHook([this](unsigned Type) {
      EXPECT_EQ(Type, MB_ICONINFORMATION);
      log.push_back("beep");
    });
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(100, 100, 400, 300);
    vt = new TTnEmulVT(form.get());
    vt->SetParent(form.get());
    vt->SetBounds(10, 10, 300, 200);
    vt->SetXlat(true);  // as the test window has it
    vt->OnSessionConnected = [this](TComponent* Sender) {
      EXPECT_EQ(Sender, vt);
      log.push_back("connected, Error " + std::to_string(vt->Error()));
    };
    vt->OnSessionClosed = [this](TComponent* Sender) {
      EXPECT_EQ(Sender, vt);
      log.push_back("closed, Error " + std::to_string(vt->Error()));
    };
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(WidgetOf(*form)));
  }

  void TearDown() override {
    form.reset();
    SetBeepHook(nullptr);
  }

  void ConnectTo(std::uint16_t Port) {
    vt->SetHostName("127.0.0.1");
    vt->SetPort(std::to_string(Port));
    vt->Connect();
  }

  void ConnectToHost() {
    ConnectTo(host.Port());
    ASSERT_TRUE(WaitUntil([&] { return vt->IsConnected() && host.Connected(); }));
  }

  // The screen's lines up to the last one that holds text.
  std::vector<std::string> Screen() const {
    std::vector<std::string> lines;
    for (std::int32_t row = 0; row < vt->Rows(); ++row) {
      lines.push_back(vt->ScreenLine(row));
    }
    while (!lines.empty() && lines.back().empty()) {
      lines.pop_back();
    }
    return lines;
  }

  ScriptedHost host;
  std::unique_ptr<TForm> form;
  TTnEmulVT* vt = nullptr;       // owned by the form
  std::vector<std::string> log;  // session events and beeps, in order
};

using Lines = std::vector<std::string>;
using Log = std::vector<std::string>;

// ---- Session messages and beeps ----

TEST_F(SessionFixture, ConnectWritesConnectingThenConnectedWithoutBeep) {
  ConnectToHost();
  ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));
  EXPECT_EQ(Screen(), (Lines{"Connecting to '127.0.0.1'", "Connected"}));
  EXPECT_EQ(log, (Log{"connected, Error 0"}));
  EXPECT_EQ(form->ActiveControl(), vt);  // typed keys now go to the host
  EXPECT_TRUE(vt->Focused());
}

TEST_F(SessionFixture, RefusedConnectShowsFailureThenCloseWithTwoBeeps) {
  const RefusingPort refusing;
  ConnectTo(refusing.Port());
  ASSERT_TRUE(WaitUntil([&] { return log.size() >= 4; }));
  EXPECT_EQ(log, (Log{"beep", "connected, Error 10061", "beep", "closed, Error 0"}));
  EXPECT_EQ(Screen(), (Lines{"Connecting to '127.0.0.1'", "Connection failed: Connection refused",
                             "", "*** Server has closed ***"}));
  EXPECT_EQ(vt->Error(), 0);
}

TEST_F(SessionFixture, ConnectAgainWhileConnectedClosesTheOldSessionFirst) {
  ConnectToHost();
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
  log.clear();
  vt->Connect();
  // The close report of the old session comes inside Connect, on the freshly cleared screen.
  EXPECT_EQ(log, (Log{"beep", "closed, Error 0"}));
  EXPECT_EQ(Screen(), (Lines{"", "*** Server has closed ***", "Connecting to '127.0.0.1'"}));
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log.back(), "connected, Error 0");
}

TEST_F(SessionFixture, HostClosingShowsServerClosedAndBeeps) {
  ConnectToHost();
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
  host.CloseGracefully();
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (Log{"connected, Error 0", "beep", "closed, Error 0"}));
  EXPECT_EQ(Screen(),
            (Lines{"Connecting to '127.0.0.1'", "Connected", "", "*** Server has closed ***"}));
  EXPECT_FALSE(vt->IsConnected());
}

TEST_F(SessionFixture, ConnectWithEmptyHostNameDoesNothing) {
  vt->WriteStr("kept");
  form->SetActiveControl(nullptr);
  vt->SetHostName("");
  vt->Connect();
  ProcessEventsFor(50);
  EXPECT_EQ(Screen(), (Lines{"kept"}));
  EXPECT_EQ(host.ConnectionCount(), 0);
  EXPECT_NE(form->ActiveControl(), vt);
  EXPECT_TRUE(log.empty());
}

TEST_F(SessionFixture, UnresolvableHostRaisesOutOfConnectWithoutConnectingMessage) {
  vt->WriteStr("old");
  vt->SetHostName("no.such.host.invalid");
  try {
    vt->Connect();
    FAIL() << "Connect did not raise";
  } catch (const ESocketException& Error) {
    EXPECT_EQ(Error.Message(),
              "connect: WSocketResolveHost: Cannot convert host address 'no.such.host.invalid', "
              "Error #11001");
  }
  EXPECT_TRUE(Screen().empty());  // cleared, and no connecting message
}

// ---- Received data ----

TEST_F(SessionFixture, OwnerSeesEachBlockWholeBeforeTheScreen) {
  ConnectToHost();
  std::vector<std::string> blocks;
  vt->OnDataAvailable = [&](TTnEmulVT* Sender, const char* Buffer, std::int32_t& Len) {
    EXPECT_EQ(Sender, vt);
    blocks.emplace_back(Buffer, static_cast<std::size_t>(Len));
    EXPECT_EQ(vt->ScreenLine(2).find("AB"), std::string::npos) << "the screen saw it first";
    Len = 0;  // changes nothing for the component
  };
  // A zero byte and an escaped 255 reach the owner and the screen: the length decides.
  host.Send(std::string("A\0B\xFF\xFF", 5));
  ASSERT_TRUE(WaitUntil([&] { return !blocks.empty(); }));
  EXPECT_EQ(blocks, (std::vector<std::string>{std::string("A\0B\xFF", 4)}));
  ProcessEventsFor(20);
  EXPECT_EQ(vt->ScreenLine(2), "AB\xFF");  // the screen shows no cell for a NUL
}

// ---- Keys ----

struct TTypedKey {
  const char* name;
  int key;
  char16_t text;  // the character the keyboard produces
  bool upperLock;
  bool localEcho;
  std::string sent;  // what the host receives
};

class TypedKeyTest : public SessionFixture, public ::testing::WithParamInterface<TTypedKey> {};

TEST_P(TypedKeyTest, ReachesTheHostAsExpected) {
  const TTypedKey& row = GetParam();
  ConnectToHost();
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
  vt->SetUpperLock(row.upperLock);
  vt->SetLocalEcho(row.localEcho);
  ASSERT_EQ(QApplication::focusWidget(), WidgetOf(*vt));
  QTest::sendKeyEvent(QTest::Click, WidgetOf(*vt), static_cast<Qt::Key>(row.key),
                      QString(QChar(row.text)), Qt::NoModifier);
  EXPECT_EQ(ReceivedAtLeast(host, row.sent.size()), row.sent);
  // The echo, when on, is the byte that was sent, on the line after "Connected".
  EXPECT_EQ(vt->ScreenLine(2), row.localEcho ? row.sent : "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedKeyTest,
    ::testing::Values(
        TTypedKey{"Letter", Qt::Key_Q, u'q', false, false, "q"},
        TTypedKey{"UpperLockLetter", Qt::Key_Q, u'q', true, false, "Q"},
        TTypedKey{"UpperLockLeavesDigits", Qt::Key_1, u'1', true, false, "1"},
        // é is 0xE9 in Windows-1252 and 0x82 in the PC OEM set; upper-casing comes after the
        // translation and leaves it alone.
        TTypedKey{"AccentedIsTranslated", Qt::Key_unknown, u'\u00e9', false, false, "\x82"},
        TTypedKey{"UpperLockLeavesAccented", Qt::Key_unknown, u'\u00e9', true, false, "\x82"},
        // The euro sign is 0x80 in Windows-1252, in the range that translation turns into a blank.
        TTypedKey{"EuroBecomesBlank", Qt::Key_unknown, u'\u20ac', false, false, " "},
        TTypedKey{"WithoutWindowsByteNotSent", Qt::Key_unknown, u'\u4e2d', false, false, ""},
        TTypedKey{"EchoedWhenLocalEcho", Qt::Key_X, u'x', false, true, "x"}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(SessionFixture, FunctionKeysFollowTheChosenTable) {
  ConnectToHost();
  ASSERT_TRUE(WaitUntil([&] { return log.size() == 1; }));
  const struct {
    std::int32_t fKeys;
    std::string f1;
  } tables[] = {{0, "\033[M"}, {1, "\033OP"}, {2, "\033OP"}, {7, "\033OP"}};
  std::string expected;
  for (const auto& table : tables) {
    vt->SetFKeys(table.fKeys);
    vt->SetUpperLock(true);  // applies to typed characters only
    QTest::keyClick(WidgetOf(*vt), Qt::Key_F1);
    QTest::keyClick(WidgetOf(*vt), Qt::Key_Up);
    expected += table.f1 + "\033[A";
  }
  EXPECT_EQ(ReceivedAtLeast(host, expected.size()), expected);
}

// A key typed while the connection is still being set up must not cost the connection.
TEST_F(SessionFixture, TypingWhileConnectingKeepsTheConnection) {
  ConnectTo(host.Port());
  ASSERT_FALSE(vt->IsConnected());  // the connect completes in the event loop, not before
  QTest::keyClick(WidgetOf(*vt), Qt::Key_A, Qt::NoModifier);
  QTest::keyClick(WidgetOf(*vt), Qt::Key_F1, Qt::NoModifier);
  ASSERT_TRUE(WaitUntil([&] { return vt->IsConnected() && host.Connected(); }));
  EXPECT_EQ(log, (Log{"connected, Error 0"}));
  QTest::keyClick(WidgetOf(*vt), Qt::Key_B, Qt::NoModifier);
  EXPECT_EQ(ReceivedAtLeast(host, 1), "b");
}

TEST_F(SessionFixture, TypingWithoutSessionOnlyEchoes) {
  vt->SetLocalEcho(true);
  form->SetActiveControl(vt);
  QTest::keyClick(WidgetOf(*vt), Qt::Key_Z, Qt::NoModifier);
  EXPECT_EQ(vt->ScreenLine(0), "z");
}

// ---- Requests to the host ----

TEST_F(SessionFixture, RequestLocalEchoAndLocation) {
  ConnectToHost();
  vt->OnSendLoc = [this](TComponent* Sender) {
    EXPECT_EQ(Sender, vt);
    vt->SetLocation("BENCH-3");
  };
  TComponent* endOfRecordSender = nullptr;
  vt->SetOnEndOfRecord([&](TComponent* Sender) { endOfRecordSender = Sender; });
  vt->RequestLocalEcho(true);
  vt->RequestLocalEcho(false);
  host.Send("\xFF\xFD\x17\xFF\xEF");  // DO SEND-LOCATION, then an end-of-record mark
  const std::string expected =
      std::string("\xFF\xFE\x01\xFF\xFD\x01\xFF\xFB\x17\xFF\xFA\x17") + "BENCH-3" + "\xFF\xF0";
  EXPECT_EQ(ReceivedAtLeast(host, expected.size()), expected);
  EXPECT_EQ(vt->Location(), "BENCH-3");
  ASSERT_NE(endOfRecordSender, nullptr);
  EXPECT_NE(endOfRecordSender, vt);  // the engine's own event passes the engine
}

}  // namespace

// The telnet engine against a scripted host on loopback: the socket's part of the protocol (replies
// reach the host, commands split between notifications), delivery in blocks, connecting and
// closing, and handlers that end the session. The protocol itself is in TnProtocolTest.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TelnetText.h"
#include "TnCnx.h"
#include "TnParser.h"
#include "TraceRecorder.h"
#include "support/EventLoopWait.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"

namespace {

// Everything the engine did that a test can observe, apart from the bytes the host receives.
struct TObserved {
  std::vector<std::string> events;  // events and trace messages, in order
  std::string data;                 // all delivered data bytes
  std::vector<std::string> blocks;  // the blocks, each with the byte that follows it
};

// An engine connected to a scripted host, with every event recorded.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<TTnCnx>(nullptr);
    engine->OnDataAvailable = [this](TTnCnx* Sender, const char* Buffer, std::int32_t Len) {
      EXPECT_EQ(Sender, engine.get());
      seen.data.append(Buffer, static_cast<std::size_t>(Len));
      seen.blocks.emplace_back(Buffer, static_cast<std::size_t>(Len) + 1);
    };
    engine->OnSessionConnected = [this](TTnCnx*, std::uint16_t Error) {
      seen.events.push_back("connected " + std::to_string(Error));
    };
    engine->OnSessionClosed = [this](TTnCnx*, std::uint16_t Error) {
      seen.events.push_back("closed " + std::to_string(Error));
    };
    engine->OnDisplay = [this](TTnCnx*, const std::string& Str) {
      seen.events.push_back("display " + Str);
    };
    engine->OnLocalEcho = [this](TComponent*) {
      seen.events.push_back(std::string("local echo ") + (engine->LocalEcho() ? "on" : "off"));
    };
    engine->OnSendLoc = [this](TComponent*) { seen.events.push_back("send loc"); };
    engine->OnTermType = [this](TComponent*) { seen.events.push_back("term type"); };
    engine->OnEndOfRecord = [this](TComponent*) { seen.events.push_back("end of record"); };
  }

  void TearDown() override { engine.reset(); }

  void ConnectToHost() {
    engine->SetHost("127.0.0.1");
    engine->SetPort(std::to_string(host.Port()));
    engine->Connect();
    ASSERT_TRUE(WaitUntil([&] { return engine->IsConnected() && host.Connected(); }));
    seen = {};
  }

  ScriptedHost host;
  TObserved seen;
  TraceRecorder trace{
      [this](const TraceRecorder::TLine& Line) { seen.events.push_back("trace " + Line.message); }};
  std::unique_ptr<TTnCnx> engine;
};

// ---- Delivery ----

TEST_F(EngineFixture, EachReceiveDeliversOneBlockEndedByAZeroByte) {
  ConnectToHost();
  const std::string text = Tn("'one' 0 'two' IAC WILL SGA");
  engine->ProcessReceived(text.data(), static_cast<std::int32_t>(text.size()));
  ASSERT_EQ(seen.blocks.size(), 1u);
  EXPECT_EQ(seen.blocks[0], std::string("one\0two\0", 8));

  seen = {};
  const std::string commandsOnly = Tn("IAC WILL SGA IAC DO TTYPE");
  engine->ProcessReceived(commandsOnly.data(), static_cast<std::int32_t>(commandsOnly.size()));
  EXPECT_TRUE(seen.blocks.empty());
}

TEST_F(EngineFixture, AFullReceiveBufferIsDeliveredAtOnce) {
  const std::string data(5000, 'x');
  engine->ProcessReceived(data.data(), static_cast<std::int32_t>(data.size()));
  ASSERT_EQ(seen.blocks.size(), 3u);
  EXPECT_EQ(seen.blocks[0].size(), 2050u);
  EXPECT_EQ(seen.blocks[1].size(), 2050u);
  EXPECT_EQ(seen.blocks[2].size(), 903u);
  EXPECT_EQ(seen.data, data);
}

TEST_F(EngineFixture, HandlerChangingLocationAndTermTypeChangesWhatIsSent) {
  ConnectToHost();
  engine->OnSendLoc = [this](TComponent*) { engine->SetLocation("LAB-7"); };
  engine->OnTermType = [this](TComponent*) { engine->SetTermType(std::string("X\xFF", 2)); };
  const std::string input = Tn("IAC DO SNDLOC IAC SB TTYPE SEND IAC SE");
  engine->ProcessReceived(input.data(), static_cast<std::int32_t>(input.size()));
  // A 255 in the texts is not doubled.
  const std::string expected =
      Tn("IAC WILL SNDLOC IAC SB SNDLOC 'LAB-7' IAC SE IAC SB TTYPE IS 'X' 255 IAC SE");
  EXPECT_EQ(ReceivedAtLeast(host, expected.size()), expected);
}

// ---- Parser limits ----

// A host that opens a sub-negotiation and never ends it must not make the parser hold its bytes
// without bound; the sub-negotiation still ends at the first SE and is still understood.
TEST(TnParserTest, SubNegotiationBytesAreCapped) {
  struct TSink : TTnParser::TSink {
    std::vector<std::string> subs;
    std::string data;
    void Data(const char* Bytes, std::int32_t Len) override { data.append(Bytes, Len); }
    void EndOfRecord() override {}
    void NegociateOption(std::uint8_t, std::uint8_t) override {}
    void NegociateSubOption(const std::string& Collected) override { subs.push_back(Collected); }
    void Trace(std::string_view) override {}
  } sink;
  TTnParser parser;
  const std::string open = Tn("IAC SB TTYPE SEND");
  parser.Parse(open.data(), static_cast<std::int32_t>(open.size()), sink);
  const std::string flood(1 << 20, 'z');
  for (int i = 0; i < 8; ++i) {
    parser.Parse(flood.data(), static_cast<std::int32_t>(flood.size()), sink);
  }
  const std::string end = Tn("IAC SE 'after'");
  parser.Parse(end.data(), static_cast<std::int32_t>(end.size()), sink);
  ASSERT_EQ(sink.subs.size(), 1u);
  EXPECT_EQ(sink.subs[0].size(), TTnParser::kMaxSubNegotiation);
  EXPECT_EQ(sink.subs[0].substr(0, 2), Tn("TTYPE SEND"));
  EXPECT_EQ(sink.data, "after");
}

// A sink that resets the parser from its trace call ends the parse there: the bare byte or the
// end-of-record mark whose trace it was goes no further.
TEST(TnParserTest, ResetFromATraceEndsTheParse) {
  struct TSink : TTnParser::TSink {
    TTnParser parser;
    std::vector<std::string> calls;
    void Data(const char* Bytes, std::int32_t Len) override {
      calls.push_back("data " + std::string(Bytes, static_cast<std::size_t>(Len)));
    }
    void EndOfRecord() override { calls.push_back("end of record"); }
    void NegociateOption(std::uint8_t, std::uint8_t) override {}
    void NegociateSubOption(const std::string&) override {}
    void Trace(std::string_view Message) override {
      calls.push_back("trace " + std::string(Message));
      parser.Reset();
    }
  };
  for (const std::string& input : {Tn("'a' IP 'b'"), Tn("'a' IAC EOR 'b'")}) {
    TSink sink;
    sink.parser.Parse(input.data(), static_cast<std::int32_t>(input.size()), sink);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0], "data a");
    EXPECT_EQ(sink.calls[1].substr(0, 11), "trace TNCH_");
  }
}

// ---- Over the socket ----

// Commands split between two socket notifications are handled as one.
TEST_F(EngineFixture, CommandSplitAcrossNotifications) {
  ConnectToHost();
  const std::vector<std::pair<std::string, std::string>> halves = {
      {Tn("'a' IAC"), Tn("WILL ECHO")},
      {Tn("'b' IAC WILL"), Tn("SGA")},
      {Tn("'c' IAC SB TTYPE"), Tn("SEND IAC SE")},
  };
  std::string expectedReplies;
  std::string expectedData;
  for (const auto& [first, second] : halves) {
    expectedData += first[0];
    host.Send(first);
    ASSERT_TRUE(WaitUntil([&] { return seen.data == expectedData; }));
    host.Send(second);
  }
  expectedReplies = Tn("IAC DO ECHO IAC DO SGA IAC SB TTYPE IS 'VT100' IAC SE");
  EXPECT_EQ(ReceivedAtLeast(host, expectedReplies.size()), expectedReplies);
}

TEST_F(EngineFixture, SendStrSendsBytesUnchanged) {
  ConnectToHost();
  const std::string text = Tn("'AT' 255 13 10 0 'Z'");
  EXPECT_EQ(engine->SendStr(text), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(engine->SendStr(""), 0);
  EXPECT_EQ(ReceivedAtLeast(host, text.size()), text);
}

TEST_F(EngineFixture, ConnectIsAsynchronousAndReportsTheOutcome) {
  engine->SetHost("127.0.0.1");
  engine->SetPort(std::to_string(host.Port()));
  engine->Connect();
  EXPECT_FALSE(engine->IsConnected());
  ASSERT_TRUE(WaitUntil([&] { return engine->IsConnected(); }));
  EXPECT_EQ(seen.events, std::vector<std::string>{"connected 0"});
}

TEST_F(EngineFixture, ConnectWhileConnectedClosesFirst) {
  ConnectToHost();
  engine->Connect();
  EXPECT_EQ(seen.events, std::vector<std::string>{"closed 0"});
  EXPECT_TRUE(WaitUntil([&] { return engine->IsConnected() && host.ConnectionCount() == 2; }));
}

TEST_F(EngineFixture, HostClosingIsDisplayedThenReported) {
  ConnectToHost();
  host.Send("bye\r\n");
  host.CloseGracefully();
  ASSERT_TRUE(WaitUntil([&] { return !seen.events.empty() && seen.events.back() == "closed 0"; }));
  EXPECT_EQ(seen.events,
            (std::vector<std::string>{"display \r\n**** Remote has closed ****\r\n", "closed 0"}));
  EXPECT_EQ(seen.data, "bye\r\n");
  EXPECT_FALSE(engine->IsConnected());
}

TEST_F(EngineFixture, RefusedConnectReportsErrorThenClose) {
  const RefusingPort refusing;
  engine->SetHost("127.0.0.1");
  engine->SetPort(refusing.PortText());
  engine->Connect();
  ASSERT_TRUE(WaitUntil([&] { return seen.events.size() >= 2; }));
  EXPECT_EQ(seen.events, (std::vector<std::string>{"connected 10061", "closed 0"}));
}

// What the engine sent: its negotiation commands (IAC verb option), sub-negotiations left out.
std::vector<std::string> NegotiationCommands(const std::string& Sent) {
  std::vector<std::string> commands;
  for (std::size_t at = 0; at + 2 < Sent.size(); ++at) {
    const auto verb = static_cast<unsigned char>(Sent[at + 1]);
    if (Sent[at] == Tn("IAC")[0] && verb >= 251 && verb <= 254) {
      commands.push_back(Sent.substr(at, 3));
      at += 2;
    }
  }
  return commands;
}

// A careless host, as small embedded servers are: it acknowledges every negotiation command it
// gets (DO with WILL, WILL with DO, DONT with WONT, WONT with DONT). The engine answers only the
// first of each repeated request, so the exchange dies out after a few commands and the engine
// goes quiet, where two parties acknowledging each other would go on for as long as the session.
TEST_F(EngineFixture, ExchangeWithAHostAcknowledgingEverythingDiesOut) {
  host.SetOnConnect(
      Tn("IAC DO SNDLOC IAC WILL ECHO IAC DO TTYPE IAC WILL SGA IAC DO NAWS "
         "IAC WONT ECHO IAC WILL BINARY IAC DONT TTYPE"));
  ConnectToHost();
  std::size_t acknowledged = 0;
  // Quiet for 500 ms: the engine has nothing more to say.
  while (
      WaitUntil([&] { return NegotiationCommands(host.Received()).size() > acknowledged; }, 500)) {
    const std::vector<std::string> commands = NegotiationCommands(host.Received());
    ASSERT_LT(commands.size(), 40u) << "the exchange does not end";
    std::string acknowledgements;
    for (; acknowledged < commands.size(); ++acknowledged) {
      static const std::map<std::string, std::string> kAcknowledgement = {{Tn("DO"), Tn("WILL")},
                                                                          {Tn("WILL"), Tn("DO")},
                                                                          {Tn("DONT"), Tn("WONT")},
                                                                          {Tn("WONT"), Tn("DONT")}};
      const std::string& command = commands[acknowledged];
      acknowledgements += Tn("IAC") + kAcknowledgement.at(command.substr(1, 1)) + command[2];
    }
    host.Send(acknowledgements);
  }
  // Each of the host's requests is answered once and each acknowledgement repeats a request, so
  // the engine says little more than one command per request. How the commands fall into rounds
  // depends on the machine's load; their number does not.
  EXPECT_LE(acknowledged, 12u);
  EXPECT_TRUE(engine->IsConnected());
}

// A session that ended inside a command must not make the next session lose its first bytes.
TEST_F(EngineFixture, NewConnectionStartsInPlainData) {
  ConnectToHost();
  const std::string cut = Tn("'x' IAC SB");
  engine->ProcessReceived(cut.data(), static_cast<std::int32_t>(cut.size()));
  engine->Connect();
  ASSERT_TRUE(WaitUntil([&] { return engine->IsConnected() && host.ConnectionCount() == 2; }));
  seen = {};
  host.Send("login: ");
  ASSERT_TRUE(WaitUntil([&] { return seen.data == "login: "; }));
}

// A handler that closes or reconnects in the middle of a notification ends the old session there:
// the data parsed before that point is delivered, nothing after it is parsed, so no negotiation
// reply of the old session reaches the new connection (a send while that one is still connecting
// would fail and drop it), and no command cut off in the old bytes swallows the new session's
// first byte.
TEST_F(EngineFixture, HandlerEndingTheSessionStopsTheParseOfItsBytes) {
  // Reconnecting first: the host has seen a single connection when it is counted.
  for (const bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect ? "reconnect" : "close");
    ConnectToHost();
    const int connections = host.ConnectionCount();
    engine->OnLocalEcho = [this, reconnect](TComponent*) {
      reconnect ? engine->Connect() : engine->Close();
    };
    const std::string input = Tn("'ab' IAC WILL ECHO IAC WILL SGA 'cd' IAC");
    EXPECT_NO_THROW(engine->ProcessReceived(input.data(), static_cast<std::int32_t>(input.size())));
    EXPECT_EQ(seen.data, "ab");
    if (reconnect) {
      ASSERT_TRUE(WaitUntil(
          [&] { return engine->IsConnected() && host.ConnectionCount() == connections + 1; }));
      seen = {};
      host.Send("login: ");
      ASSERT_TRUE(WaitUntil([&] { return seen.data == "login: "; }));
    } else {
      EXPECT_FALSE(engine->IsConnected());
    }
    engine->OnLocalEcho = nullptr;
  }
}

// The same for a session that ends in a delivery made in the middle of a long run of data: the
// rest of the run is not delivered.
TEST_F(EngineFixture, HandlerEndingTheSessionInADeliveryEndsTheRun) {
  ConnectToHost();
  const TTnCnx::TTnDataAvailable record = engine->OnDataAvailable;
  engine->OnDataAvailable = [this, record](TTnCnx* Sender, const char* Buffer, std::int32_t Len) {
    record(Sender, Buffer, Len);
    engine->Close();
  };
  const std::string data(5000, 'x');
  engine->ProcessReceived(data.data(), static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(seen.blocks.size(), 1u);
}

// A handler may clear or replace the event it runs in: it still runs to its end, and its captures
// live until it returns.
TEST_F(EngineFixture, HandlerMayClearItsOwnEvent) {
  static std::vector<std::string> order;
  order.clear();
  struct TCapture {
    ~TCapture() { order.push_back("capture freed"); }
  };
  engine->OnLocalEcho = [this, capture = std::make_shared<TCapture>()](TComponent*) {
    engine->OnLocalEcho = nullptr;
    order.push_back("handler ends");
  };
  const std::string input = Tn("IAC WONT ECHO");
  engine->ProcessReceived(input.data(), static_cast<std::int32_t>(input.size()));
  EXPECT_EQ(order, (std::vector<std::string>{"handler ends", "capture freed"}));
}

}  // namespace

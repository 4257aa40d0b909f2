// The telnet engine against a scripted host on loopback: what the host receives in answer to each
// command, which events fire, which data is delivered and which trace lines are written.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "System.h"
#include "TnCnx.h"
#include "TnParser.h"
#include "support/EventLoopWait.h"
#include "support/RefusingPort.h"
#include "support/ScriptedHost.h"

namespace {

std::string Bytes(std::initializer_list<int> Values) {
  std::string bytes;
  for (int value : Values) {
    bytes += static_cast<char>(value);
  }
  return bytes;
}

const std::string IAC = Bytes({255});

// Everything the engine did that a test can observe, apart from the bytes the host receives.
struct TObserved {
  std::vector<std::string> events;  // events and trace messages, in order
  std::string data;                 // all delivered data bytes
  std::vector<std::string> blocks;  // the blocks, each with the byte that follows it
  std::vector<std::string> traceWrites;
};

// An engine connected to a scripted host, with every event recorded.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDebugOutputSink([this](const std::string& Text) {
      seen.traceWrites.push_back(Text);
      // Every second write is the message; the first of each pair is the counter.
      if (seen.traceWrites.size() % 2 == 0) {
        seen.events.push_back("trace " + Text);
      }
    });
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

  void TearDown() override {
    engine.reset();
    SetDebugOutputSink(nullptr);
  }

  void ConnectToHost() {
    engine->SetHost("127.0.0.1");
    engine->SetPort(std::to_string(host.Port()));
    engine->Connect();
    ASSERT_TRUE(WaitUntil([&] { return engine->IsConnected() && host.Connected(); }));
    seen = {};
  }

  ScriptedHost host;
  std::unique_ptr<TTnCnx> engine;
  TObserved seen;
};

// ---- The negotiation table and the parser, as transcripts ----

struct TTranscript {
  const char* name;
  std::string input;
  std::string replies;              // bytes the host receives, in order
  std::vector<std::string> events;  // events and trace messages, in order
  std::string data;                 // delivered data
};

std::vector<TTranscript> Transcripts() {
  const std::string VT100 = "VT100";
  return {
      {"TerminalTypeSend",
       IAC + Bytes({253, 24}) + IAC + Bytes({250, 24, 1}) + IAC + Bytes({240}),
       Bytes({255, 251, 24}) + Bytes({255, 250, 24, 0}) + "VT100" + Bytes({255, 240}),
       {"term type"},
       ""},
      {"DoSendLocation",
       IAC + Bytes({253, 23}),
       Bytes({255, 251, 23}) + Bytes({255, 250, 23}) + "TNCNX" + Bytes({255, 240}),
       {"send loc"},
       ""},
      {"WillEcho", IAC + Bytes({251, 1}), Bytes({255, 253, 1}), {"local echo off"}, ""},
      {"WontEcho", IAC + Bytes({252, 1}), "", {"local echo on"}, ""},
      {"DoEcho", IAC + Bytes({253, 1}), "", {"local echo off"}, ""},
      {"DontEcho", IAC + Bytes({254, 1}), "", {"local echo off"}, ""},
      {"WillBinary", IAC + Bytes({251, 0}), Bytes({255, 253, 0}), {}, ""},
      {"BinaryOthers",
       IAC + Bytes({252, 0}) + IAC + Bytes({253, 0}) + IAC + Bytes({254, 0}),
       "",
       {},
       ""},
      {"WillSuppressGoAhead", IAC + Bytes({251, 3}), Bytes({255, 253, 3}), {}, ""},
      {"SuppressGoAheadOthers",
       IAC + Bytes({252, 3}) + IAC + Bytes({253, 3}) + IAC + Bytes({254, 3}),
       "",
       {},
       ""},
      {"DoTerminalTypeAndEndOfRecord",
       IAC + Bytes({253, 24}) + IAC + Bytes({253, 25}),
       Bytes({255, 251, 24, 255, 251, 25}),
       {},
       ""},
      {"KnownOptionsOnlyOnDo",
       IAC + Bytes({251, 23}) + IAC + Bytes({251, 24}) + IAC + Bytes({252, 25}) + IAC +
           Bytes({254, 24}),
       "",
       {},
       ""},
      {"UnknownOption",
       IAC + Bytes({251, 31}) + IAC + Bytes({253, 31}) + IAC + Bytes({254, 31}) + IAC +
           Bytes({252, 31}),
       Bytes({255, 254, 31, 255, 252, 31, 255, 252, 31, 255, 252, 31}),
       {},
       ""},
      {"RepeatedRequestSameReply",
       IAC + Bytes({251, 3}) + IAC + Bytes({251, 3}),
       Bytes({255, 253, 3, 255, 253, 3}),
       {},
       ""},
      {"EscapedIac", "a" + IAC + IAC + "b", "", {}, "a" + Bytes({255}) + "b"},
      {"BareCommandsStayInData",
       "a" + Bytes({244, 245, 246, 247, 248}) + "b",
       "",
       {"trace TNCH_IP\r\n", "trace TNCH_AO\r\n", "trace TNCH_AYT\r\n", "trace TNCH_EC\r\n",
        "trace TNCH_EL\r\n"},
       "a" + Bytes({244, 245, 246, 247, 248}) + "b"},
      {"CommandsAfterIacAreDropped",
       "x" + IAC + Bytes({244}) + IAC + Bytes({241}) + "y",
       "",
       {"trace Unknown F4 '" + Bytes({244}) + "'\r\n",
        "trace Unknown F1 '" + Bytes({241}) + "'\r\n"},
       "xy"},
      {"UnknownCommandZero", IAC + Bytes({0}) + "z", "", {"trace Unknown 00 '"}, "z"},
      {"EndOfRecord", "r" + IAC + Bytes({239}), "", {"trace TNCH_EOR\r\n", "end of record"}, "r"},
      {"EmptySubNegotiations", IAC + Bytes({250, 240}) + IAC + Bytes({250, 255, 240}), "", {}, ""},
      {"TerminalTypeIsIgnored",
       IAC + Bytes({250, 24, 0}) + "xterm" + IAC + Bytes({240}),
       "",
       {},
       ""},
      {"SeEndsSubNegotiationWithoutIac",
       IAC + Bytes({250, 24, 240}) + "x" + IAC + Bytes({251, 3}),
       Bytes({255, 253, 3}),
       {},
       "x"},
      {"ZeroBytesInData", std::string("a\0b\0", 4), "", {}, std::string("a\0b\0", 4)},
      {"NegotiationBetweenData",
       "ab" + IAC + Bytes({251, 1}) + "cd",
       Bytes({255, 253, 1}),
       {"local echo off"},
       "abcd"},
  };
}

class TranscriptTest : public EngineFixture, public ::testing::WithParamInterface<TTranscript> {};

// Each transcript is fed whole, then split in two at every position: the host must receive the
// same replies and the engine must raise the same events and deliver the same data every time.
TEST_P(TranscriptTest, SameResultWholeAndSplitAtEveryPosition) {
  const TTranscript& row = GetParam();
  ConnectToHost();
  const auto len = static_cast<std::int32_t>(row.input.size());
  for (std::int32_t split = 0; split < len; ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    seen = {};
    if (split == 0) {
      engine->ProcessReceived(row.input.data(), len);
    } else {
      engine->ProcessReceived(row.input.data(), split);
      engine->ProcessReceived(row.input.data() + split, len - split);
    }
    EXPECT_EQ(seen.events, row.events);
    EXPECT_EQ(seen.data, row.data);
  }
  std::string allReplies;
  for (std::int32_t i = 0; i < len; ++i) {
    allReplies += row.replies;
  }
  EXPECT_EQ(ReceivedAtLeast(host, allReplies.size()), allReplies);
}

INSTANTIATE_TEST_SUITE_P(Engine, TranscriptTest, ::testing::ValuesIn(Transcripts()),
                         [](const auto& Info) { return std::string(Info.param.name); });

// ---- Delivery ----

TEST_F(EngineFixture, EachReceiveDeliversOneBlockEndedByAZeroByte) {
  ConnectToHost();
  const std::string text = std::string("one\0two", 7) + IAC + Bytes({251, 3});
  engine->ProcessReceived(text.data(), static_cast<std::int32_t>(text.size()));
  ASSERT_EQ(seen.blocks.size(), 1u);
  EXPECT_EQ(seen.blocks[0], std::string("one\0two\0", 8));

  seen = {};
  const std::string commandsOnly = IAC + Bytes({251, 3}) + IAC + Bytes({253, 24});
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
  const std::string input = IAC + Bytes({253, 23}) + IAC + Bytes({250, 24, 1}) + IAC + Bytes({240});
  engine->ProcessReceived(input.data(), static_cast<std::int32_t>(input.size()));
  // A 255 in the texts is not doubled.
  const std::string expected = Bytes({255, 251, 23, 255, 250, 23}) + "LAB-7" + Bytes({255, 240}) +
                               Bytes({255, 250, 24, 0}) + "X" + Bytes({255}) + Bytes({255, 240});
  EXPECT_EQ(ReceivedAtLeast(host, expected.size()), expected);
}

// ---- The trace ----

TEST_F(EngineFixture, TraceCounterIsUppercaseHexOfAtLeastFourDigitsAndKeepsCounting) {
  // 0x10001 bare IP bytes write as many trace lines, each as a counter write and a message write.
  const std::string many(0x10001, static_cast<char>(244));
  engine->ProcessReceived(many.data(), static_cast<std::int32_t>(many.size()));
  ASSERT_EQ(seen.traceWrites.size(), 2u * many.size());
  const std::regex counter("[0-9A-F]{4,} ");
  unsigned previous = 0;
  for (std::size_t i = 0; i < seen.traceWrites.size(); i += 2) {
    const std::string& write = seen.traceWrites[i];
    ASSERT_TRUE(std::regex_match(write, counter)) << write;
    const auto value = static_cast<unsigned>(std::stoul(write, nullptr, 16));
    if (i > 0) {
      ASSERT_EQ(value, previous + 1);
    }
    previous = value;
    ASSERT_EQ(seen.traceWrites[i + 1], "TNCH_IP\r\n");
  }
  EXPECT_GE(previous, 0x10000u);
  EXPECT_EQ(seen.traceWrites[seen.traceWrites.size() - 2].size(), 6u);  // five digits and a blank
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
    void Trace(const std::string&) override {}
  } sink;
  TTnParser parser;
  const std::string open = IAC + Bytes({250, 24, 1});
  parser.Parse(open.data(), static_cast<std::int32_t>(open.size()), sink);
  const std::string flood(1 << 20, 'z');
  for (int i = 0; i < 8; ++i) {
    parser.Parse(flood.data(), static_cast<std::int32_t>(flood.size()), sink);
  }
  const std::string end = IAC + Bytes({240}) + "after";
  parser.Parse(end.data(), static_cast<std::int32_t>(end.size()), sink);
  ASSERT_EQ(sink.subs.size(), 1u);
  EXPECT_EQ(sink.subs[0].size(), TTnParser::kMaxSubNegotiation);
  EXPECT_EQ(sink.subs[0].substr(0, 2), Bytes({24, 1}));
  EXPECT_EQ(sink.data, "after");
}

// ---- Over the socket ----

// Commands split between two socket notifications are handled as one.
TEST_F(EngineFixture, CommandSplitAcrossNotifications) {
  ConnectToHost();
  const std::vector<std::pair<std::string, std::string>> halves = {
      {"a" + IAC, Bytes({251, 1})},
      {"b" + IAC + Bytes({251}), Bytes({3})},
      {"c" + IAC + Bytes({250, 24}), Bytes({1}) + IAC + Bytes({240})},
  };
  std::string expectedReplies;
  std::string expectedData;
  for (const auto& [first, second] : halves) {
    expectedData += first[0];
    host.Send(first);
    ASSERT_TRUE(WaitUntil([&] { return seen.data == expectedData; }));
    host.Send(second);
  }
  expectedReplies =
      Bytes({255, 253, 1, 255, 253, 3, 255, 250, 24, 0}) + "VT100" + Bytes({255, 240});
  EXPECT_EQ(ReceivedAtLeast(host, expectedReplies.size()), expectedReplies);
}

TEST_F(EngineFixture, SendStrSendsBytesUnchanged) {
  ConnectToHost();
  const std::string text = "AT" + IAC + "\r\n" + std::string(1, '\0') + "Z";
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

// A session that ended inside a command must not make the next session lose its first bytes.
TEST_F(EngineFixture, NewConnectionStartsInPlainData) {
  ConnectToHost();
  const std::string cut = "x" + IAC + Bytes({250});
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
    const std::string input = "ab" + IAC + Bytes({251, 1}) + IAC + Bytes({251, 3}) + "cd" + IAC;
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
  const std::string input = IAC + Bytes({252, 1});
  engine->ProcessReceived(input.data(), static_cast<std::int32_t>(input.size()));
  EXPECT_EQ(order, (std::vector<std::string>{"handler ends", "capture freed"}));
}

}  // namespace

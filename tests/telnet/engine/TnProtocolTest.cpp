// The telnet protocol without a socket, as transcripts: for the bytes a host sends, the replies
// that go back (each one send), the events and trace lines in the order they happen, and the data
// that is handed on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TelnetText.h"
#include "TnProtocol.h"
#include "TraceRecorder.h"

namespace {

// One session of the protocol with everything it does recorded.
struct TRecordedSession {
  std::vector<std::string> steps;  // replies, events and trace lines, in order
  std::string data;
  TraceRecorder trace{
      [this](const TraceRecorder::TLine& Line) { steps.push_back("trace " + Line.message); }};
  TTnProtocol protocol;

  TRecordedSession() {
    protocol.OnSend = [this](const std::string& Message) { steps.push_back("reply " + Message); };
    protocol.OnData = [this](const char* Bytes, std::int32_t Len) {
      data.append(Bytes, static_cast<std::size_t>(Len));
    };
    protocol.OnLocalEcho = [this] {
      steps.push_back(protocol.LocalEcho() ? "local echo on" : "local echo off");
    };
    protocol.OnSendLoc = [this] { steps.push_back("send loc"); };
    protocol.OnTermType = [this] { steps.push_back("term type"); };
    protocol.OnEndOfRecord = [this] { steps.push_back("end of record"); };
  }

  // One read from the host; the owner writes the trace after each.
  void Receive(const std::string& Bytes) {
    protocol.Receive(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    protocol.FlushTrace();
  }
};

std::string Reply(const std::string& Words) {
  return "reply " + Tn(Words);
}

struct TTranscript {
  const char* name;
  std::string input;
  std::vector<std::string> steps;
  std::string data;
};

std::vector<TTranscript> Transcripts() {
  return {
      {"TerminalTypeSend",
       Tn("IAC DO TTYPE IAC SB TTYPE SEND IAC SE"),
       {Reply("IAC WILL TTYPE"), "term type", Reply("IAC SB TTYPE IS 'VT100' IAC SE")},
       ""},
      {"DoSendLocation",
       Tn("IAC DO SNDLOC"),
       {Reply("IAC WILL SNDLOC"), "send loc", Reply("IAC SB SNDLOC 'TNCNX' IAC SE")},
       ""},
      {"WillEcho", Tn("IAC WILL ECHO"), {Reply("IAC DO ECHO"), "local echo off"}, ""},
      {"WontEcho", Tn("IAC WONT ECHO"), {"local echo on"}, ""},
      {"DoEcho", Tn("IAC DO ECHO"), {"local echo off"}, ""},
      {"DontEcho", Tn("IAC DONT ECHO"), {"local echo off"}, ""},
      {"WillBinary", Tn("IAC WILL BINARY"), {Reply("IAC DO BINARY")}, ""},
      {"BinaryOthers", Tn("IAC WONT BINARY IAC DO BINARY IAC DONT BINARY"), {}, ""},
      {"WillSuppressGoAhead", Tn("IAC WILL SGA"), {Reply("IAC DO SGA")}, ""},
      {"SuppressGoAheadOthers", Tn("IAC WONT SGA IAC DO SGA IAC DONT SGA"), {}, ""},
      {"DoTerminalTypeAndEndOfRecord",
       Tn("IAC DO TTYPE IAC DO END-OF-RECORD"),
       {Reply("IAC WILL TTYPE"), Reply("IAC WILL END-OF-RECORD")},
       ""},
      {"KnownOptionsOnlyOnDo",
       Tn("IAC WILL SNDLOC IAC WILL TTYPE IAC WONT END-OF-RECORD IAC DONT TTYPE"),
       {},
       ""},
      {"UnknownOption",
       Tn("IAC WILL NAWS IAC DO NAWS IAC DONT NAWS IAC WONT NAWS"),
       {Reply("IAC DONT NAWS"), Reply("IAC WONT NAWS"), Reply("IAC WONT NAWS"),
        Reply("IAC WONT NAWS")},
       ""},
      // Within a session, a request repeating the previous one for its option is not answered
      // and changes nothing; any other request is answered as the table says.
      {"RepeatedRequestGetsNoReply",
       Tn("IAC WILL SGA IAC WILL SGA IAC DO NAWS IAC DO NAWS IAC DO NAWS"),
       {Reply("IAC DO SGA"), Reply("IAC WONT NAWS")},
       ""},
      {"RepeatedEchoRequestsHaveNoEffect",
       Tn("IAC WONT ECHO IAC WONT ECHO IAC DO ECHO IAC DO ECHO"),
       {"local echo on", "local echo on"},
       ""},
      {"RepeatedDoSendLocationSendsTheLocationOnce",
       Tn("IAC DO SNDLOC IAC DO SNDLOC"),
       {Reply("IAC WILL SNDLOC"), "send loc", Reply("IAC SB SNDLOC 'TNCNX' IAC SE")},
       ""},
      {"AlternatingRequestsAreEachAnswered",
       Tn("IAC WILL ECHO IAC WONT ECHO IAC WILL ECHO"),
       {Reply("IAC DO ECHO"), "local echo off", "local echo on", Reply("IAC DO ECHO"),
        "local echo off"},
       ""},
      {"RepeatsAreTrackedPerOption",
       Tn("IAC WILL NAWS IAC WILL SGA IAC WILL NAWS IAC DO SGA IAC WILL SGA"),
       {Reply("IAC DONT NAWS"), Reply("IAC DO SGA"), Reply("IAC DO SGA")},
       ""},
      {"SubNegotiationsAreAnsweredEveryTime",
       Tn("IAC SB TTYPE SEND IAC SE IAC SB TTYPE SEND IAC SE"),
       {"term type", Reply("IAC SB TTYPE IS 'VT100' IAC SE"), "term type",
        Reply("IAC SB TTYPE IS 'VT100' IAC SE")},
       ""},
      {"EscapedIac", Tn("'a' IAC IAC 'b'"), {}, Tn("'a' 255 'b'")},
      {"BareCommandsStayInData",
       Tn("'a' IP AO AYT EC EL 'b'"),
       {"trace TNCH_IP\r\n", "trace TNCH_AO\r\n", "trace TNCH_AYT\r\n", "trace TNCH_EC\r\n",
        "trace TNCH_EL\r\n"},
       Tn("'a' 244 245 246 247 248 'b'")},
      {"CommandsAfterIacAreDropped",
       Tn("'x' IAC IP IAC NOP 'y'"),
       {"trace Unknown F4 '" + Tn("IP") + "'\r\n", "trace Unknown F1 '" + Tn("NOP") + "'\r\n"},
       "xy"},
      {"UnknownCommandZero", Tn("IAC 0 'z'"), {"trace Unknown 00 '"}, "z"},
      {"EndOfRecord", Tn("'r' IAC EOR"), {"trace TNCH_EOR\r\n", "end of record"}, "r"},
      {"EmptySubNegotiations", Tn("IAC SB SE IAC SB IAC SE"), {}, ""},
      {"TerminalTypeIsIgnored", Tn("IAC SB TTYPE IS 'xterm' IAC SE"), {}, ""},
      {"SeEndsSubNegotiationWithoutIac",
       Tn("IAC SB TTYPE SE 'x' IAC WILL SGA"),
       {Reply("IAC DO SGA")},
       "x"},
      {"ZeroBytesInData", Tn("'a' 0 'b' 0"), {}, Tn("'a' 0 'b' 0")},
      {"NegotiationBetweenData",
       Tn("'ab' IAC WILL ECHO 'cd'"),
       {Reply("IAC DO ECHO"), "local echo off"},
       "abcd"},
  };
}

// The ways a transcript's bytes can arrive: whole, in two reads split at every position, and one
// byte per read.
std::vector<std::vector<std::string>> Deliveries(const std::string& Input) {
  std::vector<std::vector<std::string>> deliveries = {{Input}};
  for (std::size_t split = 1; split < Input.size(); ++split) {
    deliveries.push_back({Input.substr(0, split), Input.substr(split)});
  }
  std::vector<std::string> bytes;
  for (const char byte : Input) {
    bytes.emplace_back(1, byte);
  }
  deliveries.push_back(bytes);
  return deliveries;
}

class TranscriptTest : public ::testing::TestWithParam<TTranscript> {};

TEST_P(TranscriptTest, SameRepliesEventsAndDataHoweverTheBytesArrive) {
  const TTranscript& row = GetParam();
  for (const auto& reads : Deliveries(row.input)) {
    SCOPED_TRACE("first read of " + std::to_string(reads[0].size()) + " bytes, " +
                 std::to_string(reads.size()) + " reads");
    TRecordedSession session;
    for (const std::string& read : reads) {
      session.Receive(read);
    }
    EXPECT_EQ(session.steps, row.steps);
    EXPECT_EQ(session.data, row.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Protocol, TranscriptTest, ::testing::ValuesIn(Transcripts()),
                         [](const auto& Info) { return std::string(Info.param.name); });

// A session that ends inside an event stops the read that raised it, and the next session starts
// in plain data with nothing of the old one remembered.
TEST(TnProtocolTest, EndingTheSessionInAnEventStopsTheRead) {
  TRecordedSession session;
  session.protocol.OnLocalEcho = [&session] {
    session.steps.push_back("local echo");
    session.protocol.EndSession();
  };
  session.Receive(Tn("'ab' IAC WILL ECHO IAC WILL SGA 'cd' IAC SB"));
  EXPECT_EQ(session.steps, (std::vector<std::string>{Reply("IAC DO ECHO"), "local echo"}));
  EXPECT_EQ(session.data, "ab");
  session.Receive("login: ");
  EXPECT_EQ(session.data, "ablogin: ");
}

// A new session answers every request once more.
TEST(TnProtocolTest, NewSessionAnswersRequestsAgain) {
  TRecordedSession session;
  session.Receive(Tn("IAC WILL SGA"));
  session.protocol.EndSession();
  session.Receive(Tn("IAC WILL SGA IAC WILL SGA"));
  EXPECT_EQ(session.steps, (std::vector<std::string>{Reply("IAC DO SGA"), Reply("IAC DO SGA")}));
}

}  // namespace

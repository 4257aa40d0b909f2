// The engine's receive path (parse, answer, trace, buffer, deliver) on four inputs, measured side
// by side with libtelnet's telnet_recv on the same bytes, fed in the 2048-byte reads the socket
// makes.
//
// The engine is connected to a scripted host that discards what it gets, so its negotiation
// replies really go out through the socket; libtelnet's only reach a callback. Both answer only
// the first of a repeated request. The engine's trace goes to a sink that drops it: formatting
// and gathering the lines count, the write to standard error does not.

#include <benchmark/benchmark.h>
#include <libtelnet.h>

#include <QCoreApplication>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "System.h"
#include "TnCnx.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedHost.h"

namespace {

constexpr std::size_t kInputSize = 4 << 20;
constexpr std::int32_t kReadSize = 2048;

std::string PlainText() {
  std::string text;
  const std::string line =
      "ATI3 OK 0123456789 The quick brown fox jumps over the lazy dog. Modem ready.\r\n";
  while (text.size() < kInputSize) {
    text += line.substr(0, 78) + "\r\n";
  }
  return text;
}

// 64-byte blocks of text, each ending in Special.
std::string TextEndingBlocksIn(const std::vector<std::string>& Specials) {
  std::string text;
  std::size_t next = 0;
  while (text.size() < kInputSize) {
    const std::string& special = Specials[next++ % Specials.size()];
    text += std::string(64 - special.size(), 'x');
    text += special;
  }
  return text;
}

// Every 64 bytes an escaped IAC, and no bare command byte.
std::string TextWithEscapedIac() {
  return TextEndingBlocksIn({"\xff\xff"});
}

// Every 64 bytes one of the bare command bytes IP..EL, which the engine traces.
std::string TextWithBareCommandBytes() {
  return TextEndingBlocksIn({"\xf4", "\xf5", "\xf6", "\xf7", "\xf8"});
}

// Nothing but negotiation: offers and requests for known and unknown options.
std::string NegotiationStorm() {
  std::string text;
  const std::string commands = std::string(
      "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f"
      "\xff\xfc\x01\xff\xfe\x05\xff\xfb\x2a\xff\xfd\x00",
      24);
  while (text.size() < kInputSize) {
    text += commands;
  }
  return text;
}

const std::string& Input(int Which) {
  static const std::string inputs[] = {PlainText(), TextWithEscapedIac(),
                                       TextWithBareCommandBytes(), NegotiationStorm()};
  return inputs[Which];
}

const char* const kInputNames[] = {"plain_text", "text_with_iac_iac", "text_with_bare_commands",
                                   "negotiation_storm"};

// One engine connected to a discarding host, shared by every engine benchmark.
struct TConnectedEngine {
  ScriptedHost host;
  TTnCnx engine{nullptr};
  std::uint64_t delivered = 0;

  TConnectedEngine() {
    host.SetDiscardReceived(true);
    engine.OnDataAvailable = [this](TTnCnx*, const char*, std::int32_t Len) {
      delivered += static_cast<std::uint64_t>(Len);
    };
    engine.SetHost("127.0.0.1");
    engine.SetPort(std::to_string(host.Port()));
    engine.Connect();
    WaitUntil([this] { return engine.IsConnected(); }, 5000);
  }
};

TConnectedEngine& Engine() {
  static TConnectedEngine engine;
  return engine;
}

void BM_Engine(benchmark::State& State) {
  const std::string& input = Input(static_cast<int>(State.range(0)));
  TConnectedEngine& connected = Engine();
  if (!connected.engine.IsConnected()) {
    State.SkipWithError("the engine could not connect to the scripted host");
    return;
  }
  for (auto _ : State) {
    for (std::size_t at = 0; at < input.size(); at += kReadSize) {
      const auto len =
          static_cast<std::int32_t>(std::min<std::size_t>(kReadSize, input.size() - at));
      connected.engine.ProcessReceived(input.data() + at, len);
    }
    // Let the socket drain queued replies between rounds, as the event loop would.
    QCoreApplication::processEvents();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * input.size()));
  State.SetLabel(kInputNames[State.range(0)]);
}

struct TLibtelnetCounts {
  std::uint64_t data = 0;
  std::uint64_t sent = 0;
};

void LibtelnetEvent(telnet_t*, telnet_event_t* Event, void* UserData) {
  auto* counts = static_cast<TLibtelnetCounts*>(UserData);
  switch (Event->type) {
    case TELNET_EV_DATA:
      counts->data += Event->data.size;
      break;
    case TELNET_EV_SEND:
      counts->sent += Event->data.size;
      break;
    default:
      break;
  }
}

void BM_Libtelnet(benchmark::State& State) {
  const std::string& input = Input(static_cast<int>(State.range(0)));
  // The same policy as the engine where libtelnet can express it.
  static const telnet_telopt_t options[] = {{0, TELNET_WONT, TELNET_DO},
                                            {1, TELNET_WONT, TELNET_DO},
                                            {3, TELNET_WONT, TELNET_DO},
                                            {23, TELNET_WILL, TELNET_DONT},
                                            {24, TELNET_WILL, TELNET_DONT},
                                            {25, TELNET_WILL, TELNET_DONT},
                                            {-1, 0, 0}};
  TLibtelnetCounts counts;
  telnet_t* telnet = telnet_init(options, LibtelnetEvent, 0, &counts);
  for (auto _ : State) {
    for (std::size_t at = 0; at < input.size(); at += kReadSize) {
      telnet_recv(telnet, input.data() + at, std::min<std::size_t>(kReadSize, input.size() - at));
    }
  }
  telnet_free(telnet);
  benchmark::DoNotOptimize(counts);
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * input.size()));
  State.SetLabel(kInputNames[State.range(0)]);
}

BENCHMARK(BM_Engine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libtelnet)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The trace of the bare command bytes is not what is measured.
  SetDebugOutputSink([](const std::string&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

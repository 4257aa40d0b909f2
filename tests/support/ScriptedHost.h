#pragma once
// ScriptedHost: the far end of a TCP connection for tests and benchmarks, played from a script.
//
// It runs on its own thread with its own poll() loop, so it keeps serving while the code under
// test runs (or blocks) in the Qt event loop of the test thread. Every member may be called from
// any thread at any time; accessors return copies.
//
// Connections are accepted one after another; a new one replaces the current one (which is
// closed). Script actions run in the order they were given, against the current connection, or
// against the next one to be accepted when there is none: data queued before a close is sent
// before that close. What a connection sends is recorded per connection.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedHost {
 public:
  using Clock = std::chrono::steady_clock;

  // One piece of received data, as the system handed it to the host. Its time is when it
  // reached the host's socket, stamped by the kernel: a host thread that reads late on a busy
  // machine does not shift it.
  struct Chunk {
    std::string bytes;
    Clock::time_point time;
  };

  // Listens on Address (an IPv4 or IPv6 literal such as "127.0.0.1" or "::1") at Port; port 0
  // takes an ephemeral port. Check Listening(): binding may fail (no IPv6, port taken).
  explicit ScriptedHost(const std::string& Address = "127.0.0.1", std::uint16_t Port = 0);
  ~ScriptedHost();

  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  // Why the host is not listening.
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const { return port_; }

  // ---- Script ----
  // Bytes sent right after each accept, before any other action.
  void SetOnConnect(std::string Bytes);
  // Sends Bytes (of any size; large payloads go out in large slices without copies).
  void Send(std::string Bytes);
  // Shuts down the sending direction and closes: the client sees the end of the stream.
  void CloseGracefully();
  // Closes with SO_LINGER 0: the client sees a reset.
  void Reset();
  // Counts received bytes without recording them (for floods).
  void SetDiscardReceived(bool Discard);
  // A host that has stopped reading: what the client sends stays in a small receive buffer
  // (for connections accepted from now on), so the client's sends soon find no room.
  void StopReading();

  // ---- Observations of the current (or last) connection ----
  std::string Received() const;
  std::vector<Chunk> Chunks() const;
  // Bytes received, counted also while discarding.
  std::uint64_t ReceivedBytes() const;
  // Bytes handed to the system so far, and bytes of Send still waiting to go out.
  std::uint64_t SentBytes() const;
  std::uint64_t UnsentBytes() const;
  int ConnectionCount() const;
  // When the host's thread accepted the current (or last) connection: a moment after the client
  // connected, never before.
  Clock::time_point AcceptedAt() const;
  // A connection is open on the host's side.
  bool Connected() const;
  // The client closed or reset the current (or last) connection.
  bool PeerClosed() const;
  // The client reset the current connection (rather than only ending its stream). Asks the
  // system, so it holds as soon as the reset has arrived.
  bool PeerReset() const;

 private:
  enum class ActionKind { kSend, kCloseGracefully, kReset };
  struct Action {
    ActionKind kind;
    std::string bytes;
  };

  void Listen(const std::string& Address, std::uint16_t Port);
  void Post(Action A);
  void Wake() const;
  void Run();
  void AcceptConnection();
  void RunActions();
  void ReadInput();
  void WriteOutput();
  void CloseConnection(bool Abortive);
  void DropOutput();

  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  std::string error_;

  mutable std::mutex mutex_;
  bool stop_ = false;
  std::string onConnect_;
  std::vector<Action> actions_;
  bool discard_ = false;
  bool reading_ = true;

  // The current connection.
  int connFd_ = -1;
  bool peerEof_ = false;
  bool peerClosed_ = false;
  std::string output_;
  std::size_t outputHead_ = 0;
  std::string received_;
  std::vector<Chunk> chunks_;
  std::uint64_t receivedBytes_ = 0;
  std::uint64_t sentBytes_ = 0;
  int connectionCount_ = 0;
  Clock::time_point acceptedAt_;

  std::thread thread_;
};

#pragma once
// TelnetPeer: a real Debian telnet server running in a private network namespace, for tests that
// talk to a genuine peer instead of a scripted one.
//
// Start() creates a namespace of its own, brings its loopback up and starts the chosen server on
// port 23 inside it. Enter() moves the calling thread into that namespace, so sockets created on
// that thread afterwards reach the server at 127.0.0.1 port 23 (the "telnet" service); Leave()
// moves it back. The destructor leaves, stops every process in the namespace, deletes the
// namespace and removes the temporary files, also when a test has failed half-way. Namespaces and
// files are named after the test process's PID, so Start() also removes those left behind by a
// test process that died without cleaning up.
//
// The server's shell runs with a small fixed environment and prints kPrompt as its prompt.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Process.h"

class TelnetPeer {
 public:
  enum class Kind {
    kBusybox,    // busybox telnetd in the foreground
    kInetutils,  // inetutils telnetd started per connection by inetutils-inetd
  };

  enum class Outcome {
    kReady,        // the server accepts connections
    kUnavailable,  // this machine cannot run the peer (Reason() says why): skip the test
    kFailed,       // the machine could, but the peer did not come up (Reason() says why)
  };

  // The prompt of the peer's shell.
  static constexpr std::string_view kPrompt = "ttu-peer> ";
  // The text of the busybox server's login banner (its issue file).
  static constexpr std::string_view kIssue = "ttu-peer issue\n";

  explicit TelnetPeer(Kind kind);
  ~TelnetPeer();

  TelnetPeer(const TelnetPeer&) = delete;
  TelnetPeer& operator=(const TelnetPeer&) = delete;

  // Creates the namespace, starts the server and waits (up to 10 s) until port 23 accepts.
  Outcome Start();
  // Why Start(), Enter() or Leave() did not succeed.
  const std::string& Reason() const { return reason_; }

  // Moves the calling thread (only that thread) into the peer's namespace and back; call both on
  // the same thread. Only sockets created while inside live in the namespace; they stay there
  // after Leave().
  bool Enter();
  bool Leave();
  bool Entered() const { return entered_; }

  // The peer's temporary folder: its scripts, configuration and logs. It goes with the peer, so a
  // test keeps its own files here too, and they go however the test ends.
  const std::string& Folder() const { return dir_; }

  // busybox only: one more busybox telnetd in the namespace, listening on address:port alone,
  // with the peer's shell and banner, for tests that want more hosts than 127.0.0.1 port 23.
  // Waits (up to 10 s) until it accepts; false when it did not (Reason() says why). It writes to
  // the server's log and is stopped with the peer.
  bool StartAnotherServer(const std::string& address, std::uint16_t port);

  Kind PeerKind() const { return kind_; }
  const std::string& NamespaceName() const { return name_; }
  // The process started for the server (busybox telnetd or inetutils-inetd), or -1.
  pid_t ServerPid() const { return server_.Pid(); }

  // Starts another program inside the namespace (through "ip netns exec"), for tests that run a
  // client or a display server next to the peer. It leads a session and process group of its own,
  // reads /dev/null and appends stdout and stderr to logPath. Its environment is the fixture's
  // PATH, HOME (the fixture's temporary directory) and LC_ALL=C, each replaced by an entry of env
  // ("NAME=value") of the same name, plus the other entries of env. The process it returns has
  // no PID when the program could not be started (Reason() says why); it stops the program's
  // group and reaps it when it goes, and whatever still runs in the namespace when the fixture
  // goes is killed.
  TProcess SpawnInNamespace(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, const std::string& logPath);

  static std::string KindName(Kind kind);

 private:
  Outcome Fail(Outcome outcome, std::string reason);
  bool MakeTempDir();
  bool WriteFile(const std::string& name, std::string_view text, bool executable);
  int RunTool(const std::string& argv0, const char* const* args, std::string* output);
  std::vector<std::string> BusyboxServerArgv(const std::string& listenOption,
                                             const std::string& listenValue) const;
  bool SpawnServer();
  Outcome WaitUntilAccepting(TProcess& server, const std::string& address, std::uint16_t port);
  int SocketInNamespace();
  void StopServer();
  void KillRemainingInNamespace();
  void SweepLeftovers();
  void DeleteNamespace();
  std::string Log() const;

  Kind kind_;
  std::string name_;
  std::string ip_;   // full path of the ip tool
  std::string dir_;  // temporary directory for scripts, configuration and logs
  int nsFd_ = -1;
  int homeFd_ = -1;  // the calling thread's own namespace while entered
  bool created_ = false;
  bool entered_ = false;
  TProcess server_;
  std::vector<TProcess> moreServers_;  // StartAnotherServer()'s
  std::string reason_;
};

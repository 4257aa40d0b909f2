#pragma once
// NetNamespace: a private network namespace for one test, with files of its own in
// /etc/netns/NAME (a hosts file, a resolver configuration), which "ip netns exec" puts in place of
// /etc's for the programs it starts there. Its loopback is up, so 127.0.0.0/8 and ::1 reach only
// what the test starts inside.
//
// The calling thread can step inside to make sockets there (they stay inside afterwards); programs
// run inside through Command(). The destructor deletes the namespace and its folder in /etc/netns,
// also when the test failed half-way. Needs root and the ip tool: Ready() says whether the
// namespace came up, Reason() why not.

#include <functional>
#include <map>
#include <string>
#include <vector>

class NetNamespace {
 public:
  // Tag goes into the name, with the test process's PID; EtcFiles maps a file name in /etc
  // ("hosts") to its text.
  NetNamespace(const std::string& Tag, const std::map<std::string, std::string>& EtcFiles);
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Name() const { return name_; }

  // Runs Body with the calling thread inside the namespace; false (and Body not run) when the
  // thread could not step in. The thread is back home when it returns.
  bool Inside(const std::function<void()>& Body);

  // The command line that runs Argv inside the namespace.
  std::vector<std::string> Command(const std::vector<std::string>& Argv) const;

 private:
  int Ip(const std::vector<std::string>& Args) const;
  bool Fail(const std::string& Reason);

  std::string name_;
  std::string ip_;  // the ip tool's full path
  bool created_ = false;
  bool ready_ = false;
  std::string reason_;
};

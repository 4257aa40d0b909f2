#pragma once
// The kernel's receive stamp of a read (SO_TIMESTAMPNS, through recvmsg): when the bytes reached
// the socket, which on loopback is while the sender's send() runs. A reader that is scheduled
// late on a busy machine does not move it. Headers alone, for the test hosts and bench_hosts.

#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <optional>

// How long ago the kernel stamped the bytes the read of Message took (its last segment), or
// nothing when Message carries no stamp. The stamp is on the real-time clock: its age is what
// carries over to a steady one.
inline std::optional<std::chrono::nanoseconds> KernelStampAge(msghdr& Message) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&Message); header != nullptr;
       header = CMSG_NXTHDR(&Message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) {
      continue;
    }
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
    timespec real{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    return std::chrono::seconds(real.tv_sec - stamp.tv_sec) +
           std::chrono::nanoseconds(real.tv_nsec - stamp.tv_nsec);
  }
  return std::nullopt;
}

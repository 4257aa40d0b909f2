#pragma once
// Writes to a descriptor that is shared with whoever started the program (standard output and
// error), without ever waiting for its reader and without changing the descriptor's mode for the
// others who share it: a socket gets a non-blocking send; a pipe or a terminal is written through a
// non-blocking descriptor of our own for the same file when one can be opened, else a write of at
// most PIPE_BUF bytes only when poll says it can take one now; a regular file, or a device other
// than a terminal (/dev/null), a plain write.

#include <sys/types.h>

#include <cstddef>
#include <string_view>

struct TWriteTarget {
  int fd = -1;
  bool socket = false;
  bool regularFile = false;    // a write to it never waits for a reader
  bool ownDescriptor = false;  // fd is a non-blocking descriptor of our own: close it when done
};

// How to write to Fd. With OwnDescriptor, a pipe or terminal gets a non-blocking descriptor of its
// own (close it with CloseWriteTarget), which takes as much as the reader has room for in one
// write.
TWriteTarget WriteTargetOf(int Fd, bool OwnDescriptor = false);
void CloseWriteTarget(TWriteTarget& Target);

// Writes what the reader can take of Text now. Returns the bytes written (0: it can take none
// now), or -1 with errno set when the write failed; a reader that has gone away is EPIPE, without
// SIGPIPE.
ssize_t WriteNow(const TWriteTarget& Target, std::string_view Text);

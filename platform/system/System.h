#pragma once
// platform/system: the system stand-ins, on Qt Core and POSIX only, so that batch mode and the
// engine run with no window system. Here are the event loop (EventLoop.h) and the guard on every
// entry from Qt's event dispatch (DispatchGuard.h), the application object of a run without a
// window (ConsoleApplication.h), the command line, regular expressions, local time, text and
// output files, a file replaced whole (ReplacingFile.h), termination signals, and the small
// shared pieces: components with owners (Component.h), the error class (Exception.h), byte scans,
// control bytes and valid UTF-8 (TextEncoding.h). Start with this header and EventLoop.h.
// Nothing here may use the socket, the toolkit or the terminal control.
//
// This header: stand-ins for the few operating-system calls the program relies on.

#include <cstdint>
#include <functional>
#include <string>

// Writes one string of the diagnostic trace. By default it goes to standard error, without ever
// blocking: what the reader cannot take at once is dropped. A test can route it elsewhere; an
// empty sink restores the default.
void OutputDebugString(const std::string& Text);
void SetDebugOutputSink(std::function<void(const std::string& Text)> Sink);

// Milliseconds from a monotonic clock, as an unsigned 32-bit count that wraps. Differences taken
// as unsigned 32-bit values stay correct across the wrap.
std::uint32_t GetTickCount();

// Makes sure descriptors 0, 1 and 2 are open, on /dev/null where one was closed, before the
// program opens anything else: a socket or file that took one of those numbers would receive
// what is meant for standard output or standard error.
void OpenClosedStandardStreams();

// What Path opens, or makes when nothing is there yet, as a text that two paths share exactly when
// they are one file: an existing file by its device and inode (so also through symbolic and hard
// links), a file still to be made by the folder it would be made in, resolved as far as that
// exists, and its name there (a link that leads nowhere makes its target). With FollowLink false
// a symbolic link at Path is taken as it stands, as a file opened with O_NOFOLLOW takes it.
std::string FileIdentity(const std::string& Path, bool FollowLink = true);

// Raises the soft limit of open descriptors to the hard limit, as far as the system allows, and
// returns the soft limit that holds afterwards.
std::uint64_t RaiseOpenFileLimit();

// Standard error goes to a terminal (a person watches it); and standard output.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();

// Makes the folder at Path and the folders above it that are missing. False when it cannot, with
// the system's reason in Error.
bool MakeFolder(const std::string& Path, std::string& Error);

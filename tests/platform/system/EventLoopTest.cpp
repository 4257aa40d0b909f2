// The actions posted to the event loop: in order, each once, after the events already waiting,
// also when one of them handles events itself.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "EventLoop.h"
#include "System.h"

namespace {

// Handles events until Done holds, for at most a second.
template <typename F>
void HandleEventsUntil(F Done) {
  const std::uint32_t start = GetTickCount();
  while (!Done() && GetTickCount() - start < 1000) {
    HandleEventsFor(10);
  }
}

TEST(EventLoopTest, PostedActionsRunInOrderAndWhatTheyPostComesAfter) {
  std::string ran;
  PostToEventLoop([&] {
    ran += 'a';
    PostToEventLoop([&] { ran += 'c'; });
  });
  PostToEventLoop([&] { ran += 'b'; });
  HandleEventsUntil([&] { return ran.size() == 3; });
  EXPECT_EQ(ran, "abc");
}

// RUN pressed from the event loop (--run, Enter) plays its run in its own waits: what was posted
// after it must not wait for the whole run.
TEST(EventLoopTest, ActionsAfterOneThatHandlesEventsRunInsideItsWait) {
  std::string ran;
  PostToEventLoop([&] {
    ran += '(';
    HandleEventsUntil([&] { return ran.find('b') != std::string::npos; });
    ran += ')';
  });
  PostToEventLoop([&] { ran += 'b'; });
  HandleEventsUntil([&] { return ran.size() == 3; });
  EXPECT_EQ(ran, "(b)");
}

}  // namespace

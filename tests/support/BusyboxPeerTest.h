#pragma once
// BusyboxPeerTest: the fixture of every test against busybox telnetd in a network namespace of
// its own (TelnetPeer). SetUp starts the peer, or skips the test where this machine cannot run it.
// The test's own files go into the peer's folder. The fixture owns all of it: when it goes, also
// after a failed assertion, every server it started and every process still running in the
// namespace are killed, and the namespace and the folder are removed.
//
// A fixture that adds its own SetUp calls BusyboxPeerTest::SetUp() and returns when the test has
// been skipped or has failed there (IsSkipped(), HasFatalFailure()).

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TelnetPeer.h"

class BusyboxPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TelnetPeer::Outcome outcome = peer.Start();
    if (outcome == TelnetPeer::Outcome::kUnavailable) {
      GTEST_SKIP() << peer.Reason();
    }
    ASSERT_EQ(outcome, TelnetPeer::Outcome::kReady) << peer.Reason();
  }

  // A path in the peer's folder.
  std::string PathOf(const std::string& Name) const { return peer.Folder() + "/" + Name; }

  // Writes a file of the test into the peer's folder and returns its path.
  std::string WriteFile(const std::string& Name, const std::string& Text) const {
    const std::string path = PathOf(Name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Text;
    out.flush();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
  }

  TelnetPeer peer{TelnetPeer::Kind::kBusybox};
};

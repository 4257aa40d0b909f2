#pragma once
// A JUnit report as libxml2 reads it, the parser under many CI tools: its command-line reader
// with none of the options that lift its limits (--huge), so a text node past 10 MB is refused.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/Process.h"

// Fails the test, with xmllint's words, when xmllint does not read the report at Path.
inline void ExpectXmllintReads(const std::string& Path) {
  const std::string xmllint = FindProgram("xmllint");
  ASSERT_FALSE(xmllint.empty()) << "xmllint is missing (Debian's libxml2-utils)";
  const std::string said = Path + ".xmllint.txt";
  TLaunch launch;
  launch.Argv = {xmllint, "--noout", Path};
  launch.OutputPath = said;
  EXPECT_EQ(RunToExit(launch), 0) << "xmllint does not read " << Path << ":\n"
                                  << ReadFileText(said);
  std::remove(said.c_str());
}

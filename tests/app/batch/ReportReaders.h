#pragma once
// A JUnit report as libxml2 reads it, the parser under many CI tools: its command-line reader
// with none of the options that lift its limits (--huge), so a text node past 10 MB is refused.
// And as Debian's junitparser reads it, the way CI tools take it case by case (junit_dump.py).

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

#ifdef TTU_JUNIT_DUMP_SCRIPT
// What junitparser reads in the report at Path, one line per suite, property, case, result and
// output (see junit_dump.py); Debian's python, where the package is installed.
inline std::string JUnitDump(const std::string& Path) {
  const std::string output = Path + ".dump.txt";
  TLaunch launch;
  launch.Argv = {FindProgram("python3"), TTU_JUNIT_DUMP_SCRIPT, Path};
  launch.OutputPath = output;
  EXPECT_EQ(RunToExit(launch), 0) << ReadFileText(output);
  const std::string dump = ReadFileText(output);
  std::remove(output.c_str());
  return dump;
}
#endif

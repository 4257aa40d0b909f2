// What --host and a hosts-file line may be, checked before a run starts: a host before the port, a
// port after the ':', and a port the socket could connect to (a number, or a service the system's
// database knows: /etc/services, from Debian's netbase, which the build installs).

#include <gtest/gtest.h>

#include <string>

#include "HostText.h"

namespace {

struct THostRuleCase {
  const char* name;
  std::string text;
  std::string commandLine;  // CommandLineHostProblem: empty when the text is sound
  std::string hostsFile;    // HostsFileLineProblem
};

class HostTextRulesTest : public ::testing::TestWithParam<THostRuleCase> {};

TEST_P(HostTextRulesTest, SayWhatIsWrong) {
  EXPECT_EQ(CommandLineHostProblem(GetParam().text), GetParam().commandLine);
  EXPECT_EQ(HostsFileLineProblem(GetParam().text), GetParam().hostsFile);
}

const std::string kExpected = ": a service name or a number from 1 to 65535 expected.";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostTextRulesTest,
    ::testing::Values(
        THostRuleCase{"KnownService", "modem.lan:telnet", "", ""},
        THostRuleCase{"Number", "[::1]:2323", "", ""},
        THostRuleCase{"Ipv6EndingInColons", "fe80::", "", ""},
        THostRuleCase{"UnknownService", "modem.lan:nosuchservice",
                      "Invalid port 'nosuchservice' in --host" + kExpected,
                      "invalid port 'nosuchservice'" + kExpected},
        // Not a number (that starts with a digit), and no service of that name.
        THostRuleCase{"SignedNumber", "modem.lan:+2401",
                      "Invalid port '+2401' in --host" + kExpected,
                      "invalid port '+2401'" + kExpected},
        THostRuleCase{"BlankInBrackets", "[ ]:23", "No host given in --host.", "no host given"},
        THostRuleCase{"PortAlone", ":23", "No host given in --host.", "no host given"},
        THostRuleCase{"BracketsWithoutPort",
                      "[::1]:", "No port after the ':' of '[::1]:' in --host.",
                      "no port after the ':' of '[::1]:'"},
        THostRuleCase{"NameWithoutPort",
                      "modem.lan:", "No port after the ':' of 'modem.lan:' in --host.",
                      "no port after the ':' of 'modem.lan:'"}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace

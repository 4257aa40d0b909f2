// The host text of Modem IP, --host and the hosts file: which texts name a port, which stay whole,
// and the file names made from them.

#include <gtest/gtest.h>

#include <string>

#include "HostText.h"

namespace {

struct THostPortCase {
  const char* name;
  std::string text;
  std::string host;
  std::string port;
};

class HostPortTest : public ::testing::TestWithParam<THostPortCase> {};

TEST_P(HostPortTest, Splits) {
  const THostPort target = SplitHostPort(GetParam().text);
  EXPECT_EQ(target.Host, GetParam().host);
  EXPECT_EQ(target.Port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostPortTest,
    ::testing::Values(
        // Texts that connect today stay whole.
        THostPortCase{"DottedAddress", "192.168.1.1", "192.168.1.1", ""},
        THostPortCase{"Name", "modem.lan", "modem.lan", ""},
        THostPortCase{"Ipv6", "fe80::1%eth0", "fe80::1%eth0", ""},
        THostPortCase{"Ipv6Loopback", "::1", "::1", ""},
        THostPortCase{"Ipv4MappedIpv6", "::ffff:10.0.0.7", "::ffff:10.0.0.7", ""},
        THostPortCase{"Empty", "", "", ""},
        // Texts that could only fail the lookup now name a port.
        THostPortCase{"AddressAndPort", "10.0.0.7:2323", "10.0.0.7", "2323"},
        THostPortCase{"NameAndService", "modem.lan:telnet", "modem.lan", "telnet"},
        THostPortCase{"BracketedIpv6AndPort", "[fe80::1%eth0]:23", "fe80::1%eth0", "23"},
        THostPortCase{"BracketedIpv6Alone", "[::1]", "::1", ""},
        // Anything else stays whole, and fails as it always did.
        THostPortCase{"EmptyPort", "10.0.0.7:", "10.0.0.7:", ""},
        THostPortCase{"EmptyHost", ":23", ":23", ""},
        THostPortCase{"EmptyBrackets", "[]:23", "[]:23", ""},
        THostPortCase{"TextAfterBracket", "[::1]x23", "[::1]x23", ""},
        THostPortCase{"BracketWithEmptyPort", "[::1]:", "[::1]:", ""}),
    [](const auto& Info) { return std::string(Info.param.name); });

struct TFileNameCase {
  const char* name;
  std::string text;
  std::string file;
};

class SafeFileNameTest : public ::testing::TestWithParam<TFileNameCase> {};

TEST_P(SafeFileNameTest, KeepsItsPromise) {
  const std::string file = SafeFileName(GetParam().text);
  EXPECT_EQ(file, GetParam().file);
  EXPECT_LE(file.size(), 100u);
  EXPECT_NE(file.front(), '.');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileNameTest,
    ::testing::Values(TFileNameCase{"AddressAndPort", "10.0.0.7:2323", "10.0.0.7_2323"},
                      TFileNameCase{"Ipv6", "[fe80::1%eth0]:23", "_fe80__1_eth0__23"},
                      TFileNameCase{"Empty", "", "_"}, TFileNameCase{"LeadingDot", "..", "_.."},
                      TFileNameCase{"Long", std::string(150, 'a'), std::string(100, 'a')},
                      // The '_' in front takes one of the 100 bytes.
                      TFileNameCase{"LongWithLeadingDot", "." + std::string(149, 'a'),
                                    "_." + std::string(98, 'a')}),
    [](const auto& Info) { return std::string(Info.param.name); });

}  // namespace

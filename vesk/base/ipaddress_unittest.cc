/*
 * Checks the address type through its public functions: construction, parsing, comparison,
 * classification, truncation and reading getaddrinfo records. Most inputs are literals turned into
 * addresses by the Ip helper. Classification and truncation are driven by tables whose rows are
 * traced by their text, so a failure names the row. The ordering test instead compares every pair
 * of one ascending list.
 */
#include "vesk/base/ipaddress.h"
#include "vesk/base/common_testutil.h"

#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

using testing_util::Ip;

TEST(IPAddressTest, ConstructionAndAccessors) {
  IPAddress none;
  EXPECT_EQ(kAfUnspec, none.family());
  EXPECT_EQ("", none.ToString());
  EXPECT_EQ(0u, none.HostOrderV4());

  IPAddress v4(0x7F000001u);
  EXPECT_EQ(kAfInet, v4.family());
  EXPECT_EQ("127.0.0.1", v4.ToString());
  EXPECT_EQ(0x7F000001u, v4.HostOrderV4());
  // The raw bytes are compared with memcmp, so the check holds on hosts of either byte order.
  const in_addr a = v4.ipv4_address();
  const uint8_t expected[4] = {127, 0, 0, 1};  // network order
  EXPECT_EQ(0, memcmp(&a.s_addr, expected, 4));
  EXPECT_EQ(v4, IPAddress(a));

  IPAddress v6 = Ip("2001:db8::1");
  EXPECT_EQ(kAfInet6, v6.family());
  // Pins the number itself, because other code compares and prints it; the check above would still
  // pass if the constant changed.
  EXPECT_EQ(23, v6.family());
  EXPECT_EQ(0u, v6.HostOrderV4());
  const in6_addr b = v6.ipv6_address();
  EXPECT_EQ(0x20, b.s6_addr[0]);
  EXPECT_EQ(0x01, b.s6_addr[15]);
  // Extracting the system structure and building from it again must lose nothing.
  EXPECT_EQ(v6, IPAddress(b));

  std::ostringstream os;
  os << v6 << " " << v4;
  EXPECT_EQ("2001:db8::1 127.0.0.1", os.str());
}

TEST(IPAddressTest, FromStringKeepsOnlyLiterals) {
  // Starts from a real address so that the check after the failed parse can show it was cleared.
  IPAddress ip(0x01020304u);
  EXPECT_FALSE(IPFromString("server", &ip));
  EXPECT_TRUE(IPIsUnspec(ip));  // a failed parse leaves no stale address
  EXPECT_FALSE(IPFromString("", &ip));
  // One part too many, and below a group of five hexadecimal digits: a literal that merely starts
  // well is refused.
  EXPECT_FALSE(IPFromString("1.2.3.4.5", &ip));
  EXPECT_FALSE(IPFromString("12345::", &ip));
  EXPECT_FALSE(IPFromString("1.2.3.4", nullptr));
  EXPECT_TRUE(IPFromString("10.1.2.3", &ip));
  EXPECT_EQ(0x0A010203u, ip.HostOrderV4());
  // A mapped literal stays IPv6 and is not reduced to the IPv4 address inside it.
  EXPECT_TRUE(IPFromString("::ffff:10.1.2.3", &ip));
  EXPECT_EQ(kAfInet6, ip.family());
  EXPECT_EQ("::ffff:10.1.2.3", ip.ToString());
}

TEST(IPAddressTest, Equality) {
  EXPECT_EQ(IPAddress(), IPAddress());
  EXPECT_EQ(Ip("1.2.3.4"), IPAddress(0x01020304u));
  EXPECT_NE(Ip("1.2.3.4"), Ip("1.2.3.5"));
  EXPECT_NE(Ip("1.2.3.4"), Ip("::ffff:1.2.3.4"));
  // An all-zero address has a family and so differs from no address at all, as the next two lines
  // also show for IPv6.
  EXPECT_NE(Ip("0.0.0.0"), IPAddress());
  EXPECT_NE(Ip("::"), IPAddress());
  EXPECT_NE(Ip("::"), Ip("0.0.0.0"));
  // Different spellings of one address parse to the same bytes.
  EXPECT_EQ(Ip("2001:db8::1"), Ip("2001:0db8:0:0:0:0:0:0001"));
}

TEST(IPAddressTest, OrdersUnspecifiedThenIpv4ThenIpv6) {
  // Ascending.
  const std::vector<IPAddress> sorted = {
      IPAddress(),         Ip("0.0.0.0"),    Ip("0.255.255.255"),
      Ip("1.0.0.0"),       Ip("9.9.9.9"),    Ip("10.0.0.0"),
      Ip("255.255.255.255"), Ip("::"),       Ip("::1"),
      Ip("::ffff:0.0.0.0"), Ip("2001:db8::"), Ip("fe80::"),
      Ip("ffff::"),
  };
  for (size_t i = 0; i < sorted.size(); ++i) {
    // An element must not be less than itself, as sorted containers require of operator<.
    EXPECT_FALSE(sorted[i] < sorted[i]) << sorted[i];
    // Each pair is tested in both directions, so an operator that answers true both ways is caught
    // too.
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      EXPECT_TRUE(sorted[i] < sorted[j]) << i << " " << j;
      EXPECT_FALSE(sorted[j] < sorted[i]) << i << " " << j;
      EXPECT_TRUE(sorted[j] > sorted[i]) << i << " " << j;
    }
  }
}

TEST(IPAddressTest, ClassificationAndPrecedence) {
  struct Case {
    const char* text;  // null: the unspecified address
    // The flags in a row follow this order, with the precedence last. A row may set several: ::1
    // is loopback, private and compat, yet its precedence is 60 because loopback is ranked first.
    bool any, loopback, priv, ula, site_local, mapped, six_to_four, teredo,
        compat, six_bone;
    int precedence;
  } cases[] = {
      {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"0.0.0.0", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30},
      {"127.0.0.1", 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"127.0.0.2", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"10.255.0.1", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"172.16.0.1", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"172.31.255.255", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"172.32.0.1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30},
      {"172.15.255.255", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30},
      {"192.168.3.4", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"192.169.0.1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30},
      {"169.254.1.1", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 30},
      {"8.8.8.8", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30},
      {"::", 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
      {"::1", 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 60},
      {"::2", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
      {"::1.2.3.4", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
      {"fe80::1", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 40},
      {"fe81::1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40},
      {"fc00::1", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 50},
      {"fdff::1", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 50},
      {"fe00::1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40},
      {"fec0::1", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
      {"feff::1", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
      {"::ffff:1.2.3.4", 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 30},
      {"2002:102:304::1", 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 20},
      {"2001:0:4136:e378::1", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 10},
      {"2001:1::1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40},
      {"3ffe:831f::1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
      {"2001:db8::1", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unspecified)");
    // A null text can't go through the parser, so the default constructor supplies the unspecified
    // address.
    const IPAddress ip = c.text ? Ip(c.text) : IPAddress();
    EXPECT_EQ(c.text == nullptr, IPIsUnspec(ip));
    EXPECT_EQ(c.any, IPIsAny(ip));
    EXPECT_EQ(c.loopback, IPIsLoopback(ip));
    EXPECT_EQ(c.priv, IPIsPrivate(ip));
    EXPECT_EQ(c.ula, IPIsULA(ip));
    EXPECT_EQ(c.site_local, IPIsSiteLocal(ip));
    EXPECT_EQ(c.mapped, IPIsV4Mapped(ip));
    EXPECT_EQ(c.six_to_four, IPIs6To4(ip));
    EXPECT_EQ(c.teredo, IPIsTeredo(ip));
    EXPECT_EQ(c.compat, IPIsV4Compatibility(ip));
    EXPECT_EQ(c.six_bone, IPIs6Bone(ip));
    EXPECT_EQ(c.precedence, IPAddressPrecedence(ip));
  }
}

TEST(IPAddressTest, TruncateKeepsThePrefix) {
  struct Case {
    const char* ip;
    int length;
    const char* expected;  // null: unspecified
  } cases[] = {
      {"192.168.5.77", 16, "192.168.0.0"},
      {"192.168.5.77", 20, "192.168.0.0"},
      {"192.168.5.77", 21, "192.168.0.0"},
      {"192.168.5.77", 22, "192.168.4.0"},
      {"192.168.5.77", 31, "192.168.5.76"},
      {"192.168.5.77", 32, "192.168.5.77"},
      {"192.168.5.77", 40, "192.168.5.77"},
      {"192.168.5.77", 1, "128.0.0.0"},
      {"192.168.5.77", 0, "0.0.0.0"},
      {"192.168.5.77", -1, nullptr},
      {"2001:db8:1234:5678::1", 48, "2001:db8:1234::"},
      {"2001:db8:1234:5678::1", 32, "2001:db8::"},
      {"2001:db8:1234:5678::1", 64, "2001:db8:1234:5678::"},
      {"2001:db8:1234:5678::1", 36, "2001:db8:1000::"},
      {"2001:db8:1234:5678::1", 127, "2001:db8:1234:5678::"},
      {"2001:db8:1234:5678::1", 128, "2001:db8:1234:5678::1"},
      {"2001:db8:1234:5678::1", 200, "2001:db8:1234:5678::1"},
      {"2001:db8:1234:5678::1", 0, "::"},
      {"2001:db8:1234:5678::1", -5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + "/" + std::to_string(c.length));
    const IPAddress truncated = TruncateIP(Ip(c.ip), c.length);
    if (c.expected) {
      EXPECT_EQ(Ip(c.expected), truncated);
    } else {
      EXPECT_TRUE(IPIsUnspec(truncated));
    }
  }
  // With no family there is no width to cut, so the result is unspecified again.
  EXPECT_TRUE(IPIsUnspec(TruncateIP(IPAddress(), 8)));
}

// The records are built by hand, so the test needs no resolver. Each one points at a local socket
// structure that must outlive the call.
TEST(IPAddressTest, FromAddrInfo) {
  sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  // Written byte by byte because sin_addr holds network order.
  const uint8_t v4[4] = {192, 0, 2, 7};
  memcpy(&sin.sin_addr, v4, 4);
  addrinfo info = {};
  info.ai_family = AF_INET;
  info.ai_addr = reinterpret_cast<sockaddr*>(&sin);
  info.ai_addrlen = sizeof(sin);
  IPAddress out;
  ASSERT_TRUE(IPFromAddrInfo(&info, &out));
  EXPECT_EQ("192.0.2.7", out.ToString());

  sockaddr_in6 sin6 = {};
  sin6.sin6_family = AF_INET6;
  sin6.sin6_addr.s6_addr[0] = 0xfe;
  sin6.sin6_addr.s6_addr[1] = 0x80;
  sin6.sin6_addr.s6_addr[15] = 9;
  addrinfo info6 = {};
  // This is the host's AF_INET6, as a resolver would report it; the result is expected to carry
  // kAfInet6 instead.
  info6.ai_family = AF_INET6;
  info6.ai_addr = reinterpret_cast<sockaddr*>(&sin6);
  info6.ai_addrlen = sizeof(sin6);
  ASSERT_TRUE(IPFromAddrInfo(&info6, &out));
  EXPECT_EQ(kAfInet6, out.family());
  EXPECT_EQ("fe80::9", out.ToString());

  sockaddr_un sun = {};
  // The record is complete and has an address, so only its family can cause the refusal.
  sun.sun_family = AF_UNIX;
  addrinfo other = {};
  other.ai_family = AF_UNIX;
  other.ai_addr = reinterpret_cast<sockaddr*>(&sun);
  other.ai_addrlen = sizeof(sun);
  EXPECT_FALSE(IPFromAddrInfo(&other, &out));
  addrinfo no_addr = {};
  // The family is acceptable here, which leaves the null ai_addr as the reason to fail.
  no_addr.ai_family = AF_INET;
  EXPECT_FALSE(IPFromAddrInfo(&no_addr, &out));
  EXPECT_FALSE(IPFromAddrInfo(nullptr, &out));
  EXPECT_FALSE(IPFromAddrInfo(&info, nullptr));
}

}  // namespace
}  // namespace vesk_base

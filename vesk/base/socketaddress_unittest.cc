/*
 * Exercises the address type as a value: built from text, integers, IPs or system records, then
 * read back, copied, compared, ordered and converted. Most tests walk a table of inputs with
 * expected results, and SCOPED_TRACE names the failing row where one is used. Each test builds its
 * own addresses, so there is no shared state and order does not matter. A thread through all of
 * them is how the host name, the IP and the literal flag must agree after each change.
 */
#include "vesk/base/socketaddress.h"
#include "vesk/base/common_testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/un.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_base {
namespace {

using testing_util::Ip;

TEST(SocketAddressTest, FromTextTellsLiteralsFromHostNames) {
  struct Case {
    const char* host;
    int port;
    bool literal;
    bool unresolved;
    const char* ip;  // ToString of the IP
    const char* text;
  } cases[] = {
      {"192.168.1.5", 80, true, false, "192.168.1.5", "192.168.1.5:80"},
      {"server", 80, false, true, "", "server:80"},
      {"2001:db8::1", 443, true, false, "2001:db8::1", "[2001:db8::1]:443"},
      {"2001:DB8:0::1", 443, true, false, "2001:db8::1", "[2001:db8::1]:443"},
      {"0.0.0.0", 0, true, false, "0.0.0.0", "0.0.0.0:0"},
      {"1.2.3.4 ", 1, false, true, "", "1.2.3.4 :1"},  // not a literal
      {"", 0, false, false, "", ":0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    SocketAddress addr(c.host, c.port);
    // The host name stays exactly as typed even for a literal. "2001:DB8:0::1" is kept here, while
    // the text form below is rebuilt from the parsed IP and gives "[2001:db8::1]:443".
    EXPECT_EQ(c.host, addr.hostname());
    EXPECT_EQ(c.literal, addr.literal());
    EXPECT_EQ(c.unresolved, addr.IsUnresolvedIP());
    EXPECT_EQ(c.ip, addr.ipaddr().ToString());
    EXPECT_EQ(c.port, addr.port());
    EXPECT_EQ(c.text, addr.ToString());
    std::ostringstream os;
    os << addr;
    EXPECT_EQ(c.text, os.str());
  }
}

// An address is nil only when all of it is empty: a port alone or a host name alone already makes
// it non-nil.
TEST(SocketAddressTest, EmptyAddress) {
  SocketAddress empty;
  EXPECT_TRUE(empty.IsNil());
  EXPECT_EQ(":0", empty.ToString());
  EXPECT_FALSE(empty.IsUnresolvedIP());
  EXPECT_FALSE(empty.IsAnyIP());
  EXPECT_EQ(kAfUnspec, empty.family());
  EXPECT_FALSE(SocketAddress("", 1).IsNil());
  EXPECT_FALSE(SocketAddress("h", 0).IsNil());

  SocketAddress addr("server", 80);
  addr.Clear();
  EXPECT_TRUE(addr.IsNil());
  EXPECT_FALSE(addr.literal());
}

TEST(SocketAddressTest, SetIPKeepsThePortAndClearsTheRest) {
  SocketAddress addr("10.0.0.1", 3478);
  // This picks the text overload. The name is no literal, so the old IP has to go; otherwise the
  // address would name one host and point at another.
  addr.SetIP("stun.example.org");
  EXPECT_EQ(3478, addr.port());
  EXPECT_TRUE(addr.IsUnresolvedIP());
  EXPECT_TRUE(IPIsUnspec(addr.ipaddr()));  // the old IP is gone
  EXPECT_EQ("stun.example.org:3478", addr.ToString());

  // The IPAddress overload drops the name. The literal flag describes the name, so it falls to
  // false although the IP is known.
  addr.SetIP(Ip("192.0.2.1"));
  EXPECT_EQ("", addr.hostname());
  EXPECT_FALSE(addr.literal());
  EXPECT_EQ(3478, addr.port());
  // Host order puts the first octet on top: 192 is C0, then 00, 02 and 01.
  EXPECT_EQ(0xC0000201u, addr.ip());
  EXPECT_EQ("192.0.2.1:3478", addr.ToString());

  // 70000 - 65536 = 4464, so an oversized port wraps instead of being rejected or clamped.
  addr.SetPort(70000);  // low 16 bits
  EXPECT_EQ(70000 & 0xFFFF, addr.port());
  addr.SetPort(-1);
  EXPECT_EQ(65535, addr.port());

  SocketAddress from_int(0x7F000001u, 5);
  EXPECT_EQ("127.0.0.1:5", from_int.ToString());
  EXPECT_EQ(0u, SocketAddress(Ip("::1"), 5).ip());
  EXPECT_EQ("[::1]:5", SocketAddress(Ip("::1"), 5).ToString());
}

TEST(SocketAddressTest, CopyKeepsEveryField) {
  // There is no public setter for the scope id, so a system record supplies one. The zero-filled
  // record with three address bytes set gives fe80::1.
  sockaddr_storage ss = {};
  sockaddr_in6* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(9);
  sin6->sin6_addr.s6_addr[0] = 0xfe;
  sin6->sin6_addr.s6_addr[1] = 0x80;
  sin6->sin6_addr.s6_addr[15] = 1;
  sin6->sin6_scope_id = 3;
  SocketAddress scoped;
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(ss, &scoped));

  const SocketAddress named("server", 80);
  // One original has an IP and a scope id but no name, the other a name but no IP, so a dropped
  // name, IP, port or scope id shows up in one of them.
  for (const SocketAddress& original : {scoped, named}) {
    SocketAddress copy(original);
    SocketAddress assigned;
    assigned = original;
    for (const SocketAddress* a : {&copy, &assigned}) {
      EXPECT_EQ(original.hostname(), a->hostname());
      EXPECT_EQ(original.ipaddr(), a->ipaddr());
      EXPECT_EQ(original.port(), a->port());
      EXPECT_EQ(original.scope_id(), a->scope_id());
      EXPECT_EQ(original.literal(), a->literal());
    }
  }
}

TEST(SocketAddressTest, HostNamesCountOnlyForTheAnyAddress) {
  SocketAddress literal("1.2.3.4", 5);
  SocketAddress plain(Ip("1.2.3.4"), 5);
  EXPECT_EQ(literal, plain);  // host names differ, IPs are equal
  // Neither side may be less when the two are equal, or a map would keep them as two keys.
  EXPECT_FALSE(literal < plain);
  EXPECT_FALSE(plain < literal);
  EXPECT_NE(literal, SocketAddress("1.2.3.4", 6));

  SocketAddress any_named("0.0.0.0", 5);
  SocketAddress any_plain(Ip("0.0.0.0"), 5);
  EXPECT_NE(any_named, any_plain);
  EXPECT_TRUE(any_plain < any_named);  // "" before "0.0.0.0"
  EXPECT_FALSE(any_named < any_plain);
  // EqualIPs() ignores the ports, 5 and 9, but still compares the names of any addresses.
  EXPECT_TRUE(any_named.EqualIPs(SocketAddress("0.0.0.0", 9)));
  EXPECT_FALSE(any_named.EqualIPs(any_plain));

  // Both texts parse to the same all-zero IPv6 address, so only the names "::" and "0::0" separate
  // them.
  SocketAddress v6_any_named("::", 5);
  SocketAddress v6_any_long("0::0", 5);
  EXPECT_NE(v6_any_named, v6_any_long);
  EXPECT_TRUE(v6_any_long < v6_any_named);  // byte-wise: '0' before ':'
  EXPECT_FALSE(v6_any_named < v6_any_long);
}

TEST(SocketAddressTest, OrdersByIpThenHostThenPort) {
  const std::vector<SocketAddress> sorted = {
      SocketAddress(),
      SocketAddress("server", 1),
      SocketAddress(Ip("0.0.0.0"), 9),
      SocketAddress("0.0.0.0", 1),
      SocketAddress("0.0.0.0", 2),
      SocketAddress("10.0.0.1", 1),
      SocketAddress("10.0.0.1", 2),
      SocketAddress("255.255.255.255", 0),
      SocketAddress("::", 0),
      SocketAddress("2001:db8::1", 0),
  };
  // Compares all 45 pairs in both directions, not just neighbours, so an ordering that is not
  // transitive or not strict fails as well.
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_FALSE(sorted[i] < sorted[i]) << sorted[i];
    for (size_t j = i + 1; j < sorted.size(); ++j) {
      EXPECT_TRUE(sorted[i] < sorted[j]) << sorted[i] << " " << sorted[j];
      EXPECT_FALSE(sorted[j] < sorted[i]) << sorted[i] << " " << sorted[j];
    }
  }
  // Usable as a map key: equal addresses share one entry.
  std::map<SocketAddress, int> ports;
  ports[SocketAddress("10.0.0.1", 80)] = 1;
  // Equal to the key above despite the missing host name, so this overwrites 1 with 2 and adds no
  // entry. Port 81 then makes the second one.
  ports[SocketAddress(Ip("10.0.0.1"), 80)] = 2;
  ports[SocketAddress("10.0.0.1", 81)] = 3;
  EXPECT_EQ(2u, ports.size());
  EXPECT_EQ(2, ports[SocketAddress("10.0.0.1", 80)]);
}

TEST(SocketAddressTest, Queries) {
  EXPECT_TRUE(SocketAddress("0.0.0.0", 1).IsAnyIP());
  EXPECT_TRUE(SocketAddress("::", 1).IsAnyIP());
  EXPECT_FALSE(SocketAddress("server", 1).IsAnyIP());
  EXPECT_TRUE(SocketAddress("192.168.0.1", 1).IsPrivateIP());
  EXPECT_FALSE(SocketAddress("192.0.2.1", 1).IsPrivateIP());
  EXPECT_EQ(kAfInet6, SocketAddress("::1", 1).family());
  EXPECT_EQ("65535", SocketAddress("::1", 65535).PortAsString());
  EXPECT_EQ("server", SocketAddress("server", 1).HostAsURIString());
  EXPECT_EQ("[::1]", SocketAddress("::1", 1).HostAsURIString());
  // The top byte is printed first, whatever the byte order of the machine.
  EXPECT_EQ("1.2.3.4", SocketAddress::IPToString(0x01020304u));
  EXPECT_EQ("255.0.0.254", SocketAddress::IPToString(0xFF0000FEu));
}

TEST(SocketAddressTest, SockAddrRoundTrips) {
  struct Case {
    const char* host;
    int port;
    size_t length;
  } cases[] = {
      {"192.0.2.33", 3478, sizeof(sockaddr_in)},
      {"0.0.0.0", 0, sizeof(sockaddr_in)},
      {"2001:db8::8:800:200c:417a", 65535, sizeof(sockaddr_in6)},
      {"::ffff:1.2.3.4", 1, sizeof(sockaddr_in6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    SocketAddress addr(c.host, c.port);
    sockaddr_storage ss;
    // A non-zero fill makes bytes that the conversion leaves untouched visible; a zeroed buffer
    // would hide them.
    memset(&ss, 0xAB, sizeof(ss));
    const size_t length = addr.ToSockAddrStorage(&ss);
    ASSERT_EQ(c.length, length);
    // Everything past the record is cleared.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ss);
    for (size_t i = length; i < sizeof(ss); ++i) ASSERT_EQ(0, raw[i]) << i;

    if (length == sizeof(sockaddr_in)) {
      const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(&ss);
      EXPECT_EQ(AF_INET, sin->sin_family);
      // Ports are in network order in the record: 3478 is 0x0D96 and is stored as 0D 96.
      EXPECT_EQ(c.port, ntohs(sin->sin_port));
      EXPECT_EQ(0, memcmp(&sin->sin_addr, addr.ipaddr().bytes(), 4));
    } else {
      const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(&ss);
      // The system's own IPv6 family value, not the address's 23.
      EXPECT_EQ(AF_INET6, sin6->sin6_family);
      EXPECT_EQ(c.port, ntohs(sin6->sin6_port));
      EXPECT_EQ(0u, sin6->sin6_flowinfo);
      EXPECT_EQ(0u, sin6->sin6_scope_id);
      EXPECT_EQ(0, memcmp(&sin6->sin6_addr, addr.ipaddr().bytes(), 16));
    }

    // Starts with a name and a port so that leftovers of the old value would be noticed.
    SocketAddress back("stale", 1);
    ASSERT_TRUE(SocketAddressFromSockAddrStorage(ss, &back));
    EXPECT_EQ(addr.ipaddr(), back.ipaddr());
    EXPECT_EQ(addr.port(), back.port());
    EXPECT_EQ("", back.hostname());
    EXPECT_FALSE(back.literal());
  }
}

TEST(SocketAddressTest, SockAddrKeepsTheScopeId) {
  sockaddr_storage ss = {};
  sockaddr_in6* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(5000);
  sin6->sin6_addr.s6_addr[0] = 0xfe;
  sin6->sin6_addr.s6_addr[1] = 0x80;
  sin6->sin6_addr.s6_addr[15] = 0x42;
  sin6->sin6_scope_id = 7;
  SocketAddress addr;
  ASSERT_TRUE(SocketAddressFromSockAddrStorage(ss, &addr));
  // The text form leaves the scope id out, so it cannot be used to restore a scoped address.
  EXPECT_EQ("[fe80::42]:5000", addr.ToString());
  EXPECT_EQ(7, addr.scope_id());

  // Needs no initialization, since the conversion clears the record before filling it.
  sockaddr_storage again;
  ASSERT_EQ(sizeof(sockaddr_in6), addr.ToSockAddrStorage(&again));
  EXPECT_EQ(7u, reinterpret_cast<sockaddr_in6*>(&again)->sin6_scope_id);

  // Setting a new IP starts without a scope.
  addr.SetIP(Ip("fe80::43"));
  EXPECT_EQ(0, addr.scope_id());
}

TEST(SocketAddressTest, SockAddrRejectsWhatItCannotHold) {
  sockaddr_storage ss;
  memset(&ss, 0xAB, sizeof(ss));
  // A name without an IP, an empty address and a null target all give length 0, which tells the
  // caller that there is no record to pass on.
  EXPECT_EQ(0u, SocketAddress("server", 80).ToSockAddrStorage(&ss));
  EXPECT_EQ(0u, SocketAddress().ToSockAddrStorage(&ss));
  EXPECT_EQ(0u, SocketAddress("1.2.3.4", 80).ToSockAddrStorage(nullptr));

  sockaddr_storage unix_ss = {};
  unix_ss.ss_family = AF_UNIX;
  // A failed read must leave the target as it was, hence the check for "kept:1".
  SocketAddress out("kept", 1);
  EXPECT_FALSE(SocketAddressFromSockAddrStorage(unix_ss, &out));
  EXPECT_EQ("kept:1", out.ToString());
  sockaddr_storage v4 = {};
  // The family is valid here, so only the null target can cause the failure.
  v4.ss_family = AF_INET;
  EXPECT_FALSE(SocketAddressFromSockAddrStorage(v4, nullptr));
}

}  // namespace
}  // namespace vesk_base

/*
 * Tests adapter building on hand-made chains, on the real system, through the source hook and from
 * fixture text. Record turns address text into socket records, and Text and Describe turn results
 * back into strings, so whole adapter lists compare at once and failures read easily. The hook and
 * the environment variable apply to the whole process, and the tests that set them reset them at
 * the end, since the system test expects neither to be in force.
 */
#include "platform/netadapters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace platform {
namespace {

// A colon selects IPv6, as in the fixture parser. Text that does not parse fails the running test
// but still returns a record, with the family set. The scope id is used for IPv6 only.
sockaddr_storage Record(const std::string& text, uint32_t scope_id = 0) {
  sockaddr_storage out{};
  if (text.find(':') == std::string::npos) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &sin.sin_addr), 1) << text;
    std::memcpy(&out, &sin, sizeof(sin));
  } else {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_scope_id = scope_id;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &sin6.sin6_addr), 1) << text;
    std::memcpy(&out, &sin6, sizeof(sin6));
  }
  return out;
}

std::string Text(const sockaddr_storage& record) {
  // The IPv6 text length is the larger one, so the buffer fits both families.
  char buf[INET6_ADDRSTRLEN] = {0};
  if (record.ss_family == AF_INET) {
    const auto& sin = reinterpret_cast<const sockaddr_in&>(record);
    inet_ntop(AF_INET, &sin.sin_addr, buf, sizeof(buf));
    return buf;
  }
  if (record.ss_family == AF_INET6) {
    const auto& sin6 = reinterpret_cast<const sockaddr_in6&>(record);
    inet_ntop(AF_INET6, &sin6.sin6_addr, buf, sizeof(buf));
    std::string text = buf;
    if (sin6.sin6_scope_id) text += "%" + std::to_string(sin6.sin6_scope_id);
    return text;
  }
  return "family " + std::to_string(record.ss_family);
}

// One line per adapter: "name up|down [lo] addr,addr | prefix/len,...".
std::string Describe(const NetworkAdapter& a) {
  std::string s =
      a.description + (a.up ? " up" : " down") + (a.loopback ? " lo" : "");
  for (const sockaddr_storage& r : a.unicast_addresses) s += " " + Text(r);
  s += " |";
  for (const AdapterPrefix& p : a.prefixes)
    s += " " + Text(p.address) + "/" + std::to_string(p.length);
  return s;
}

std::vector<std::string> Describe(const std::vector<NetworkAdapter>& list) {
  std::vector<std::string> out;
  for (const NetworkAdapter& a : list) out.push_back(Describe(a));
  return out;
}

// A hand-made getifaddrs chain; the records live as long as the builder.
class IfAddrsChain {
 public:
  // |address| empty gives a record without an address (as for a link-layer
  // record); |netmask| empty a record without a mask.
  void Add(const char* name, unsigned flags, const std::string& address = "",
           const std::string& netmask = "") {
    nodes_.emplace_back();
    ifaddrs& node = nodes_.back();
    // Clears every pointer, so a record has no address, mask or successor until one is set.
    node = ifaddrs{};
    // The cast is needed because ifa_name is not const; the code under test just reads it. A null
    // name passes through as a nameless record.
    node.ifa_name = const_cast<char*>(name);
    node.ifa_flags = flags;
    if (!address.empty()) {
      storage_.push_back(Record(address));
      node.ifa_addr = reinterpret_cast<sockaddr*>(&storage_.back());
    }
    if (!netmask.empty()) {
      storage_.push_back(Record(netmask));
      node.ifa_netmask = reinterpret_cast<sockaddr*>(&storage_.back());
    }
  }
  // Gives a record that has an address of the wanted family and otherwise zero bytes, so it
  // reaches the family test instead of stopping at the null address test.
  void AddFamily(const char* name, unsigned flags, int family) {
    Add(name, flags);
    storage_.emplace_back();
    storage_.back().ss_family = static_cast<sa_family_t>(family);
    nodes_.back().ifa_addr = reinterpret_cast<sockaddr*>(&storage_.back());
  }
  // Links the nodes at the time of the call, so call it after the last Add. The last node keeps
  // its null successor, and writing i + 1 < size() avoids the underflow that size() - 1 would have
  // on an empty chain.
  const ifaddrs* head() {
    for (size_t i = 0; i + 1 < nodes_.size(); ++i)
      nodes_[i].ifa_next = &nodes_[i + 1];
    return nodes_.empty() ? nullptr : &nodes_.front();
  }

 private:
  std::deque<ifaddrs> nodes_;  // stable addresses
  // Nodes point into this, so growth must not move the elements; adding at the end of a deque
  // leaves them in place, where a vector could reallocate.
  std::deque<sockaddr_storage> storage_;
};

// Both flags are required for an adapter to count as up; the cases below leave out one at a time.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

TEST(NetAdaptersTest, BuildsAdaptersFromChain) {
  IfAddrsChain chain;
  // The link-layer record comes first, so eth0 is created by an entry that contributes no address.
  chain.AddFamily("eth0", kUp, AF_PACKET);
  chain.Add("eth0", kUp, "10.0.0.5", "255.0.0.0");
  chain.Add("lo", kUp | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0");
  chain.Add("eth0", kUp, "10.0.0.6", "255.0.0.0");  // same prefix: no repeat
  // The mask ends in 252, which keeps 6 bits of the last byte: 77 becomes 76 and the length is 24
  // + 6 = 30.
  chain.Add("eth0", kUp, "192.168.1.77", "255.255.255.252");
  chain.Add("eth0", kUp, "fe80::1:2", "ffff:ffff:ffff:ffff::");
  chain.Add("dummy0", IFF_UP, "172.16.5.4", "255.255.0.0");  // no link
  chain.Add("tun0", kUp, "10.8.0.2");                        // no netmask
  chain.Add("wlan0", IFF_RUNNING);                           // not up
  chain.Add(nullptr, kUp, "1.2.3.4", "255.0.0.0");           // nameless

  std::vector<NetworkAdapter> adapters;
  adapters.emplace_back();  // replaced, not appended to
  // tun0 and wlan0 are not in the index: they follow in chain order.
  AdaptersFromIfAddrs(chain.head(), {"lo", "ghost", "dummy0", "eth0"},
                      &adapters);
  // The index order wins over the chain order for the first three, and "ghost", which has no
  // record, leaves no trace.
  EXPECT_EQ(Describe(adapters),
            (std::vector<std::string>{
                "lo up lo 127.0.0.1 | 127.0.0.0/8",
                "dummy0 down 172.16.5.4 | 172.16.0.0/16",
                "eth0 up 10.0.0.5 10.0.0.6 192.168.1.77 fe80::1:2 | "
                "10.0.0.0/8 192.168.1.76/30 fe80::/64",
                "tun0 up 10.8.0.2 |",
                "wlan0 down |",
            }));

  // An empty chain still clears the earlier result, and index names alone create no adapters.
  AdaptersFromIfAddrs(nullptr, {"lo"}, &adapters);
  EXPECT_TRUE(adapters.empty());
}

TEST(NetAdaptersTest, PrefixLengthFromNetmask) {
  struct Case {
    std::string mask;
    int family;
    int expected;
  } cases[] = {
      {"0.0.0.0", AF_INET, 0},
      {"255.0.0.0", AF_INET, 8},
      {"255.255.240.0", AF_INET, 20},
      {"255.255.255.255", AF_INET, 32},
      {"255.0.255.0", AF_INET, 8},  // not contiguous: the leading run
      {"ffff:ffff:ffff:ffff::", AF_INET6, 64},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", AF_INET6, 128},
      {"ffff:fe00::", AF_INET6, 23},
      {"255.0.0.0", AF_UNIX, -1},
  };
  // The AF_UNIX case holds a valid IPv4 mask, so its -1 comes from the family argument. For
  // ffff:fe00:: the count is 16 + 7 = 23.
  for (const Case& c : cases) {
    sockaddr_storage mask = Record(c.mask);
    EXPECT_EQ(
        PrefixLengthFromNetmask(reinterpret_cast<sockaddr*>(&mask), c.family),
        c.expected)
        << c.mask;
  }
  EXPECT_EQ(PrefixLengthFromNetmask(nullptr, AF_INET), -1);
}

TEST(NetAdaptersTest, SystemListsLoopbackInIndexOrder) {
  std::vector<NetworkAdapter> adapters;
  ASSERT_TRUE(GetNetworkAdapters(&adapters));
  EXPECT_FALSE(GetNetworkAdapters(nullptr));

  std::vector<std::string> index;
  struct if_nameindex* names = if_nameindex();
  ASSERT_NE(names, nullptr);
  // The array ends with an entry whose index is 0.
  for (struct if_nameindex* n = names; n->if_index != 0; ++n)
    index.push_back(n->if_name);
  if_freenameindex(names);

  std::vector<std::string> listed;
  // Points into adapters, which must therefore stay unchanged until the last check.
  const NetworkAdapter* lo = nullptr;
  for (const NetworkAdapter& a : adapters) {
    std::printf("  %s\n", Describe(a).c_str());
    listed.push_back(a.description);
    if (a.loopback) lo = &a;
  }
  // Compares names and order exactly, so each indexed interface must also appear in the address
  // chain.
  EXPECT_EQ(listed, index);
  ASSERT_NE(lo, nullptr);
  bool has_127 = false;
  for (const sockaddr_storage& r : lo->unicast_addresses)
    has_127 = has_127 || Text(r) == "127.0.0.1";
  EXPECT_TRUE(has_127) << Describe(*lo);
  bool has_prefix = false;
  for (const AdapterPrefix& p : lo->prefixes)
    has_prefix =
        has_prefix || (Text(p.address) == "127.0.0.0" && p.length == 8);
  EXPECT_TRUE(has_prefix) << Describe(*lo);
}

TEST(NetAdaptersTest, SourceHookReplacesSystem) {
  int calls = 0;
  bool fail = false;
  // Captures the two locals by reference, so the hook has to be removed before they go out of
  // scope. It appends to the list, which lets the size check below show that the caller's entries
  // were cleared first.
  SetNetworkAdapterSourceForTesting([&](std::vector<NetworkAdapter>* out) {
    ++calls;
    NetworkAdapter a;
    a.description = "fake0";
    out->push_back(a);
    return !fail;
  });
  std::vector<NetworkAdapter> adapters(3);
  ASSERT_TRUE(GetNetworkAdapters(&adapters));
  ASSERT_EQ(adapters.size(), 1u);  // the caller's old entries are gone
  EXPECT_EQ(adapters[0].description, "fake0");
  fail = true;
  // The function's own false reaches the caller, and the call still counts, which makes two.
  EXPECT_FALSE(GetNetworkAdapters(&adapters));
  EXPECT_EQ(calls, 2);

  // A null function is an empty std::function, so the lookup goes on to the next source; calls
  // staying at 2 proves the hook is no longer used.
  SetNetworkAdapterSourceForTesting(nullptr);
  ASSERT_TRUE(GetNetworkAdapters(&adapters));
  EXPECT_EQ(calls, 2);
  bool fake_seen = false;
  for (const NetworkAdapter& a : adapters)
    fake_seen = fake_seen || a.description == "fake0";
  EXPECT_FALSE(fake_seen);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(AdapterFixtureTest, ParsesAdaptersAndRefusesBadLines) {
  std::vector<NetworkAdapter> adapters;
  std::string error;
  // The comment and the blank line yield no adapters, and the two prefixes of vtest0 differ in
  // family, so both are kept.
  ASSERT_TRUE(ParseAdapterFixture(
      "# test adapters\n\nvtest0 127.0.0.1/8 ::1/128\nvtest1 127.0.0.2/8\n",
      &adapters, &error));
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].description, "vtest0");
  EXPECT_TRUE(adapters[0].up);
  EXPECT_FALSE(adapters[0].loopback);
  ASSERT_EQ(adapters[0].unicast_addresses.size(), 2u);
  ASSERT_EQ(adapters[0].prefixes.size(), 2u);
  EXPECT_EQ(adapters[0].prefixes[0].length, 8);
  EXPECT_EQ(adapters[0].prefixes[1].length, 128);
  EXPECT_EQ(adapters[1].unicast_addresses[0].ss_family, AF_INET);

  // In order: no slash, a length over 32, a length over 128, an incomplete IPv4 address, a sign in
  // the length, and an empty length.
  for (const char* bad : {"x 127.0.0.1", "x 127.0.0.1/33", "x ::1/129",
                          "x 1.2.3/8", "x 127.0.0.1/-1", "x 127.0.0.1/"}) {
    EXPECT_FALSE(ParseAdapterFixture(bad, &adapters, &error)) << bad;
    EXPECT_TRUE(adapters.empty());
    EXPECT_NE(error.find("line 1"), std::string::npos);
  }
  std::string many;
  // The <= makes 65 lines, one above the limit. Repeating the name does not help, as each fixture
  // line becomes an adapter of its own.
  for (size_t i = 0; i <= kMaxFixtureAdapters; ++i) many += "a 10.0.0.1/8\n";
  EXPECT_FALSE(ParseAdapterFixture(many, &adapters, &error));
}

TEST(AdapterFixtureTest, EnvironmentNamesTheFixture) {
  char path[] = "/tmp/vesk_adaptersXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "vtest0 127.0.0.1/8\n";
  // The size less one leaves the terminating NUL out of the file.
  ASSERT_EQ(write(fd, text, sizeof(text) - 1),
            static_cast<ssize_t>(sizeof(text) - 1));
  close(fd);
  setenv(kTestAdaptersVariable, path, 1);
  std::vector<NetworkAdapter> adapters;
  EXPECT_TRUE(GetNetworkAdapters(&adapters));
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].description, "vtest0");
  // A path that cannot be opened must give false, not the system's list.
  setenv(kTestAdaptersVariable, "/nonexistent/adapters", 1);
  EXPECT_FALSE(GetNetworkAdapters(&adapters));
  // Left set, the variable would redirect later GetNetworkAdapters calls in this process.
  unsetenv(kTestAdaptersVariable);
  unlink(path);
}

}  // namespace
}  // namespace platform

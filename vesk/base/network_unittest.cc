/*
 * Table-driven checks of Network and its two free functions: the key and text forms, the rule for
 * hidden networks, and how replacing the addresses reports a change. IP and IPs turn text into
 * addresses, so the tables can hold plain strings.
 */
#include "vesk/base/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk_base {
namespace {

// Empty text skips parsing and yields a default address, which the tables use for "no prefix". A
// bad text is reported, but the test goes on.
IPAddress IP(const std::string& text) {
  IPAddress ip;
  EXPECT_TRUE(text.empty() || IPFromString(text, &ip)) << text;
  return ip;
}

std::vector<IPAddress> IPs(const std::vector<std::string>& texts) {
  std::vector<IPAddress> out;
  for (const std::string& t : texts) out.push_back(IP(t));
  return out;
}

// The text form cuts the description at its first blank, so "Intel(R) PRO/1000 MT" leaves
// "Intel(R)" and " lead" leaves nothing. The key uses the name instead.
TEST(NetworkTest, KeyAndText) {
  struct Case {
    std::string name, description, prefix;
    int length;
    std::string key, text;
  } cases[] = {
      {"0", "eth0", "10.0.0.0", 8, "0%10.0.0.0/8", "Net[eth0:10.0.0.0/8]"},
      {"12", "Intel(R) PRO/1000 MT", "192.168.1.0", 24, "12%192.168.1.0/24",
       "Net[Intel(R):192.168.1.0/24]"},
      {"1", "wlan0", "fe80::", 64, "1%fe80::/64", "Net[wlan0:fe80::/64]"},
      // No matching prefix: the unspecified address prints empty.
      {"3", " lead", "", 0, "3%/0", "Net[:/0]"},
  };
  for (const Case& c : cases) {
    Network net(c.name, c.description, IP(c.prefix), c.length);
    EXPECT_EQ(NetworkKey(net.name(), net.prefix(), net.prefix_length()), c.key);
    EXPECT_EQ(net.ToString(), c.text);
  }
}

TEST(NetworkTest, HiddenNetworks) {
  struct Case {
    std::string description, prefix;
    int length;
    bool hidden;
  } cases[] = {
      {"Virtual Ethernet Adapter for VMnet8", "192.168.1.0", 24, true},
      {"VMnet1", "fe80::", 64, true},
      {"Adapter for vMnet8", "192.168.1.0", 24, false},  // case-sensitive
      // The same networks by their interface names on this platform.
      {"vmnet8", "192.168.1.0", 24, true},
      {"vmnet1", "fe80::", 64, true},
      {"vmnet12:0", "172.16.5.0", 24, true},
      {"vmnet", "192.168.1.0", 24, false},
      {"vmnetx", "192.168.1.0", 24, false},
      {"vmnet8x", "192.168.1.0", 24, false},
      {"myvmnet8", "192.168.1.0", 24, false},
      {"VMNET8", "192.168.1.0", 24, false},
      {"eth0", "0.1.2.0", 24, true},
      {"eth0", "0.255.255.255", 32, true},
      {"eth0", "1.0.0.0", 8, false},
      {"eth0", "0.0.0.0", 0, true},
      {"eth0", "::", 0, false},  // only the IPv4 block
      {"eth0", "", 0, false},
  };
  for (const Case& c : cases) {
    // The interface name goes in as the description, the field the rule examines; the name "0"
    // plays no part.
    Network net("0", c.description, IP(c.prefix), c.length);
    EXPECT_EQ(IsHiddenNetwork(net), c.hidden)
        << c.description << " " << c.prefix;
  }
}

// Order does not count as a change, but the number of addresses does, and so does an address found
// in only one list.
TEST(NetworkTest, SetIPsReportsChanges) {
  struct Case {
    std::vector<std::string> before, after;
    bool changed;
  } cases[] = {
      {{"10.0.0.1", "10.0.0.2"}, {"10.0.0.2", "10.0.0.1"}, false},
      {{"10.0.0.1"}, {"10.0.0.1", "10.0.0.2"}, true},
      {{"10.0.0.1", "10.0.0.2"}, {"10.0.0.1"}, true},
      {{"10.0.0.1", "10.0.0.2"}, {"10.0.0.1", "10.0.0.3"}, true},
      {{}, {}, false},
      // Same count and every new one among the old: a repeat must not hide
      // the removal of 10.0.0.2.
      {{"10.0.0.1", "10.0.0.2"}, {"10.0.0.1", "10.0.0.1"}, true},
  };
  for (const Case& c : cases) {
    Network net("0", "eth0", IP("10.0.0.0"), 8);
    for (const IPAddress& ip : IPs(c.before)) net.AddIP(ip);
    // Must be false before the call, since SetIPs compares the lists only while no change has been
    // noted.
    bool changed = false;
    net.SetIPs(IPs(c.after), &changed);
    EXPECT_EQ(changed, c.changed) << testing::PrintToString(c.after);
    // The new list is stored as given, with its order and repeats, whether or not a change was
    // reported.
    EXPECT_EQ(net.GetIPs(), IPs(c.after));
    // An earlier change is never cleared.
    changed = true;
    net.SetIPs(IPs(c.after), &changed);
    EXPECT_TRUE(changed);
  }
  Network net("0", "eth0", IP("10.0.0.0"), 8);
  // Without a flag the comparison is skipped, but the addresses are still replaced.
  net.SetIPs(IPs({"10.0.0.7"}), nullptr);
  EXPECT_EQ(net.GetIPs(), IPs({"10.0.0.7"}));
}

}  // namespace
}  // namespace vesk_base

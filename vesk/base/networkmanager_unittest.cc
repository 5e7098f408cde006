/*
 * Feeds the network managers adapter lists made in memory and compares the networks, signals and
 * log lines that come out. Adapter() turns address text into platform records, the fixture serves
 * them through the platform's source hook, and Describe() turns networks back into text, so an
 * expected result reads as one string. The merge tests skip the adapters and hand networks from
 * Net() straight to the merging manager, which takes ownership. The tests of repeated updates use
 * a fake clock and this thread's own queue, so an update happens when Run() or Advance() handles
 * its message, not when it is posted.
 */
#include "vesk/base/networkmanager.h"
#include "vesk/base/common_testutil.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/netadapters.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

using testing_util::Ip;

sockaddr_storage Record(const std::string& text, uint32_t scope_id = 0) {
  const IPAddress ip = Ip(text);
  // Zeroed first, because the copy of a sockaddr_in fills just the front of the larger storage.
  sockaddr_storage out{};
  if (ip.family() == kAfInet) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = ip.ipv4_address();
    // Copied through a typed local, as AddressFromRecord reads it back. The family field comes
    // along at the place where ss_family is read. A scope id passed with an IPv4 address is
    // dropped, since sockaddr_in has no field for it.
    std::memcpy(&out, &sin, sizeof(sin));
  } else {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_addr = ip.ipv6_address();
    sin6.sin6_scope_id = scope_id;
    std::memcpy(&out, &sin6, sizeof(sin6));
  }
  return out;
}

// |addresses| are "ip" or "ip%scope"; |prefixes| "ip/length".
platform::NetworkAdapter Adapter(const std::string& description,
                                 const std::vector<std::string>& addresses,
                                 const std::vector<std::string>& prefixes,
                                 bool up = true, bool loopback = false) {
  platform::NetworkAdapter a;
  a.description = description;
  a.up = up;
  a.loopback = loopback;
  for (const std::string& text : addresses) {
    const size_t pct = text.find('%');
    a.unicast_addresses.push_back(
        pct == std::string::npos
            ? Record(text)
            : Record(text.substr(0, pct), std::stoul(text.substr(pct + 1))));
  }
  for (const std::string& text : prefixes) {
    const size_t slash = text.find('/');
    platform::AdapterPrefix p;
    p.address = Record(text.substr(0, slash));
    p.length = std::stoi(text.substr(slash + 1));
    a.prefixes.push_back(p);
  }
  return a;
}

// One address per family, each with its own prefix, so this one adapter yields two networks when
// ignored networks are included.
platform::NetworkAdapter Loopback() {
  return Adapter("lo", {"127.0.0.1", "::1"}, {"127.0.0.0/8", "::1/128"}, true,
                 true);
}

// "key description ip,ip [ignored] [scope N]"
std::string Describe(const Network& n) {
  std::string s = NetworkKey(n.name(), n.prefix(), n.prefix_length()) + " " +
                  n.description() + " ";
  for (size_t i = 0; i < n.GetIPs().size(); ++i)
    s += (i ? "," : "") + n.GetIPs()[i].ToString();
  if (n.ignored()) s += " ignored";
  if (n.scope_id()) s += " scope " + std::to_string(n.scope_id());
  return s;
}

std::vector<std::string> Describe(const NetworkManager::NetworkList& list) {
  std::vector<std::string> out;
  for (const Network* n : list) out.push_back(Describe(*n));
  return out;
}

// Makes the protected enumeration callable, without merging. The networks it hands out belong to
// the test, which must delete them.
class TestNetworkManager : public BasicNetworkManager {
 public:
  using BasicNetworkManager::EnumerateAdapters;
};

// Merging alone, without adapters or a thread. The watch methods are pure virtual in the base and
// are given empty bodies so that the class can be instantiated.
class TestMergingManager : public MergingNetworkManager {
 public:
  void StartWatching() override {}
  void StopWatching() override {}
  // Takes ownership of the networks in |list|; a pointer the manager does not keep is deleted by
  // the time this returns.
  bool Merge(const NetworkList& list) {
    bool changed = false;
    MergeIntoKnownNetworks(list, &changed);
    return changed;
  }
  // The vector is a copy, but the networks in it stay owned by the manager and die with it.
  NetworkList List() const {
    NetworkList list;
    GetNetworkList(&list);
    return list;
  }
};

// The caller owns the result until it passes it to Merge. Name "0" gets the description "eth0", so
// both show up in Describe().
Network* Net(const std::string& name, const std::string& prefix, int length,
             const std::vector<std::string>& ips) {
  Network* n = new Network(name, "eth" + name, Ip(prefix), length);
  for (const std::string& ip : ips) n->AddIP(Ip(ip));
  return n;
}

// Serves |adapters_| (or a failure) as the machine's adapters and counts the
// enumerations and signals.
class NetworkManagerTest : public testing::Test, public sig::has_slots<> {
 protected:
  void SetUp() override {
    // The first call makes the thread manager, which adopts the calling
    // thread: this one, not a helper thread of a test.
    ASSERT_NE(Thread::Current(), nullptr);
    // The hook captures this fixture, so TearDown has to remove it before the fixture is gone.
    platform::SetNetworkAdapterSourceForTesting(
        [this](std::vector<platform::NetworkAdapter>* out) {
          // Counted before the failure check: failed enumerations are included in the number.
          ++enumerations_;
          if (fail_) return false;
          *out = adapters_;
          return true;
        });
  }
  void TearDown() override {
    platform::SetNetworkAdapterSourceForTesting(nullptr);
    platform::ClearFakeClock();
  }

  void Watch(BasicNetworkManager* m) {
    // Connects the counters only; the test still has to call StartWatching itself.
    m->SignalNetworkListChanged.connect(this, &NetworkManagerTest::OnChanged);
    m->SignalEnumerationFailed.connect(this, &NetworkManagerTest::OnFailed);
  }
  void OnChanged() {
    ++changes_;
    if (stop_in_slot_) {
      // Runs inside the signal, so the manager is still in the middle of UpdateNetworks when its
      // watch count drops. The pointer is cleared afterwards so that later signals are just
      // counted.
      stop_in_slot_->StopWatching();
      stop_in_slot_ = nullptr;
    }
  }
  void OnFailed() { ++failures_; }

  // Runs whatever is due on this thread now.
  static void Run() { Thread::Current()->ProcessMessages(0); }
  static void Advance(int ms) {
    // The clock moves first, then the messages that became due are handled. Tests step 2000 ms at
    // a time because each update posts the next one from its own time: a single jump of 4000 ms
    // would not stand for two updates.
    platform::AdvanceFakeClockMs(ms);
    Run();
  }

  std::vector<platform::NetworkAdapter> adapters_;
  bool fail_ = false;
  int enumerations_ = 0;
  int changes_ = 0;
  int failures_ = 0;
  // Not owned. While set, the next change signal stops this manager's watch once; null means the
  // slot only counts.
  BasicNetworkManager* stop_in_slot_ = nullptr;
};

TEST_F(NetworkManagerTest, EnumeratesAdapters) {
  using platform::NetworkAdapter;
  // One enumeration: the adapters and flags that go in, and the Describe() strings expected in the
  // order the networks were made.
  struct Case {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    bool ipv6;
    bool include_ignored;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"addresses of one prefix make one network",
       {Adapter("eth0", {"10.0.0.5", "10.0.0.6"}, {"10.0.0.0/8"})},
       true,
       false,
       {"0%10.0.0.0/8 eth0 10.0.0.5,10.0.0.6"}},
      {"only adapters that are up count for the name",
       {Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"}, false),
        Adapter("eth1", {"192.168.1.2"}, {"192.168.1.0/24"}),
        Adapter("eth2", {"172.16.0.9"}, {"172.16.0.0/12"})},
       true,
       false,
       {"0%192.168.1.0/24 eth1 192.168.1.2",
        "1%172.16.0.0/12 eth2 172.16.0.9"}},
      {"the longest matching prefix wins; others of the family are skipped",
       {Adapter("eth0", {"10.1.2.3"},
                {"10.0.0.0/8", "10.1.2.0/24", "10.2.0.0/16", "10.1.0.0/16",
                 "10.1.2.0/40", "::/0"})},
       true,
       false,
       {"0%10.1.2.0/24 eth0 10.1.2.3"}},
      {"no matching prefix gives the unspecified prefix of length 0",
       {Adapter("tun0", {"10.8.0.2"}, {"192.168.0.0/16"})},
       true,
       false,
       {"0%/0 tun0 10.8.0.2"}},
      {"two prefixes on one adapter, networks in the order made",
       {Adapter("eth0", {"192.168.0.7", "10.0.0.5", "10.0.0.9"},
                {"10.0.0.0/8", "192.168.0.0/24"})},
       true,
       false,
       {"0%192.168.0.0/24 eth0 192.168.0.7",
        "0%10.0.0.0/8 eth0 10.0.0.5,10.0.0.9"}},
      {"IPv6 networks carry the scope id of their first address",
       {Adapter("eth0", {"10.0.0.5", "fe80::1%4", "2001:db8::5", "fe80::2%4"},
                {"10.0.0.0/8", "fe80::/64", "2001:db8::/32"})},
       true,
       false,
       {"0%10.0.0.0/8 eth0 10.0.0.5",
        "0%fe80::/64 eth0 fe80::1,fe80::2 scope 4",
        "0%2001:db8::/32 eth0 2001:db8::5"}},
      {"IPv6 addresses are skipped while IPv6 is off",
       {Adapter("eth0", {"fe80::1%4", "10.0.0.5"},
                {"10.0.0.0/8", "fe80::/64"})},
       false,
       false,
       {"0%10.0.0.0/8 eth0 10.0.0.5"}},
      {"loopback is left out, but still counts for the names",
       {Loopback(), Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})},
       true,
       false,
       {"1%10.0.0.0/8 eth0 10.0.0.5"}},
      {"ignored networks on request",
       {Loopback(), Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})},
       true,
       true,
       {"0%127.0.0.0/8 lo 127.0.0.1 ignored", "0%::1/128 lo ::1 ignored",
        "1%10.0.0.0/8 eth0 10.0.0.5"}},
      {"virtual machine host adapters and 0.x networks are hidden",
       {Adapter("Virtual Network Adapter VMnet8", {"192.168.56.1"},
                {"192.168.56.0/24"}),
        Adapter("vmnet8", {"192.168.57.1"}, {"192.168.57.0/24"}),
        Adapter("Adapter vMnet2", {"192.168.58.1"}, {"192.168.58.0/24"}),
        Adapter("odd0", {"0.1.2.3", "0.1.2.4"}, {"0.0.0.0/8"})},
       true,
       false,
       {"2%192.168.58.0/24 Adapter vMnet2 192.168.58.1"}},
      {"hidden networks listed with their addresses on request",
       {Adapter("odd0", {"0.1.2.3", "0.1.2.4"}, {"0.0.0.0/8"})},
       true,
       true,
       {"0%0.0.0.0/8 odd0 0.1.2.3,0.1.2.4 ignored"}},
      {"records of other families are skipped",
       {[] {
         platform::NetworkAdapter a =
             Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"});
         sockaddr_storage other{};
         other.ss_family = AF_UNIX;
         // Placed in front of the good address, so the case fails if the enumeration stops at an
         // unknown family instead of moving on.
         a.unicast_addresses.insert(a.unicast_addresses.begin(), other);
         return a;
       }()},
       true,
       false,
       {"0%10.0.0.0/8 eth0 10.0.0.5"}},
      {"no adapters", {}, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adapters_ = c.adapters;
    // A new manager per case, so the IPv6 switch of one case cannot carry over to the next.
    TestNetworkManager m;
    EXPECT_TRUE(m.ipv6_enabled());
    m.set_ipv6_enabled(c.ipv6);
    NetworkManager::NetworkList list;
    ASSERT_TRUE(m.EnumerateAdapters(c.include_ignored, &list));
    // A non-fatal check, so the loop below still frees the networks after a mismatch.
    EXPECT_EQ(Describe(list), c.expected);
    for (Network* n : list) delete n;
  }

  fail_ = true;
  TestNetworkManager m;
  NetworkManager::NetworkList list;
  // The adapter source fails before a network is made, so the list stays empty and there is
  // nothing to delete.
  EXPECT_FALSE(m.EnumerateAdapters(true, &list));
  EXPECT_TRUE(list.empty());
}

TEST(MergingNetworkManagerTest, KeepsOneObjectPerKey) {
  TestMergingManager m;
  Network* a = Net("0", "10.0.0.0", 8, {"10.0.0.5"});
  Network* b = Net("1", "192.168.0.0", 24, {"192.168.0.2"});
  EXPECT_TRUE(m.Merge({b, a}));
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{a, b}));

  // Same networks as new objects: nothing changed, the known objects stay
  // (the new ones are deleted: the leak checker sees any that are not).
  EXPECT_FALSE(m.Merge({Net("0", "10.0.0.0", 8, {"10.0.0.5"}),
                        Net("1", "192.168.0.0", 24, {"192.168.0.2"})}));
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{a, b}));

  // A new address on a known network.
  EXPECT_TRUE(m.Merge({Net("0", "10.0.0.0", 8, {"10.0.0.5", "10.0.0.6"}),
                       Net("1", "192.168.0.0", 24, {"192.168.0.2"})}));
  // The list has the same size and the same keys; the change is reported by SetIPs on the known
  // object.
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{a, b}));
  EXPECT_EQ(Describe(*a), "0%10.0.0.0/8 eth0 10.0.0.5,10.0.0.6");

  // An address replaced by another one.
  EXPECT_TRUE(m.Merge({Net("0", "10.0.0.0", 8, {"10.0.0.5", "10.0.0.7"}),
                       Net("1", "192.168.0.0", 24, {"192.168.0.2"})}));
  // Two addresses before and after, so comparing counts alone would miss this change.
  EXPECT_EQ(Describe(*a), "0%10.0.0.0/8 eth0 10.0.0.5,10.0.0.7");

  // A network that goes away stays owned and comes back as the same object.
  EXPECT_TRUE(m.Merge({Net("1", "192.168.0.0", 24, {"192.168.0.2"})}));
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{b}));
  // Reads through the old pointer on purpose: the manager's map still owns the unlisted network.
  EXPECT_EQ(a->name(), "0");
  EXPECT_TRUE(m.Merge({Net("0", "10.0.0.0", 8, {"10.0.0.5"}),
                       Net("1", "192.168.0.0", 24, {"192.168.0.2"})}));
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{a, b}));

  // The same count but a network swapped for a new one.
  Network* c = Net("1", "172.16.0.0", 12, {"172.16.0.1"});
  // Two networks before and after, so the sizes agree; the change is noticed because the key of
  // |c| is not in the map yet.
  EXPECT_TRUE(m.Merge({Net("0", "10.0.0.0", 8, {"10.0.0.5"}), c}));
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{a, c}));

  EXPECT_TRUE(m.Merge({}));
  EXPECT_TRUE(m.List().empty());
  // Starts out non-empty to show that GetNetworkList replaces the contents and does not append.
  NetworkManager::NetworkList out{a};
  m.GetNetworkList(&out);
  EXPECT_TRUE(out.empty());
  m.GetNetworkList(nullptr);
}

TEST(MergingNetworkManagerTest, ListIsInKeyTextOrder) {
  TestMergingManager m;
  // Key texts: "1%10.0.0.0/8" < "10%10.0.0.0/8" < "2%10.0.0.0/16" <
  // "2%10.0.0.0/8" < "2%9.0.0.0/8".
  m.Merge({Net("2", "10.0.0.0", 8, {"10.0.0.1"}),
           Net("10", "10.0.0.0", 8, {"10.0.0.2"}),
           Net("2", "9.0.0.0", 8, {"9.0.0.1"}),
           Net("1", "10.0.0.0", 8, {"10.0.0.3"}),
           Net("2", "10.0.0.0", 16, {"10.0.0.4"})});
  // Plain character order decides: '%' sorts before '0', which puts "1%" ahead of "10%", and '1'
  // before '8', which puts "/16" ahead of "/8". The order comes from the map of groups, not from
  // the sort before it, which would place length 8 ahead of 16.
  EXPECT_EQ(Describe(m.List()),
            (std::vector<std::string>{
                "1%10.0.0.0/8 eth1 10.0.0.3", "10%10.0.0.0/8 eth10 10.0.0.2",
                "2%10.0.0.0/16 eth2 10.0.0.4", "2%10.0.0.0/8 eth2 10.0.0.1",
                "2%9.0.0.0/8 eth2 9.0.0.1"}));

  // Enough networks of mixed names and lengths for the sort to leave its
  // small-range path; every one must survive, in key order.
  NetworkManager::NetworkList many;
  for (int i = 0; i < 60; ++i) {
    const int length = 8 + (i * 7) % 17;
    const std::string prefix =
        TruncateIP(Ip("10." + std::to_string(i) + ".77.1"), length).ToString();
    many.push_back(Net(std::to_string(i % 3), prefix, length,
                       {"10." + std::to_string(i) + ".77.1"}));
  }
  // Collected before the merge, which deletes objects that share a key and would leave dangling
  // pointers in |many|.
  std::vector<std::string> keys;
  for (const Network* n : many)
    keys.push_back(NetworkKey(n->name(), n->prefix(), n->prefix_length()));
  std::sort(keys.begin(), keys.end());
  // Some keys repeat: i = 0 and i = 51 both give name "0", length 8 and prefix 10.0.0.0. The merge
  // joins such networks, so the expected list holds each key once.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  m.Merge(many);
  std::vector<std::string> listed;
  for (const Network* n : m.List())
    listed.push_back(NetworkKey(n->name(), n->prefix(), n->prefix_length()));
  EXPECT_EQ(listed, keys);
}

TEST(MergingNetworkManagerTest, NetworksOfOneKeyAreJoined) {
  TestMergingManager m;
  Network* first = Net("0", "10.0.0.0", 8, {"10.0.0.5"});
  EXPECT_TRUE(m.Merge({first, Net("1", "192.168.0.0", 24, {"192.168.0.2"}),
                       Net("0", "10.0.0.0", 8, {"10.0.0.6", "10.0.0.7"})}));
  ASSERT_EQ(m.List().size(), 2u);
  // The sort is stable, so of two networks with one key the one listed first becomes the kept
  // object and its addresses come first.
  EXPECT_EQ(m.List()[0], first);
  EXPECT_EQ(Describe(*first), "0%10.0.0.0/8 eth0 10.0.0.5,10.0.0.6,10.0.0.7");

  // Known objects handed back in, one twice: kept, never deleted.
  Network* second = m.List()[1];
  EXPECT_TRUE(m.Merge({second, first, second}));
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{first, second}));
  // Addresses are gathered once per listing and not deduplicated, so a network listed twice
  // carries its address twice.
  EXPECT_EQ(Describe(*second), "1%192.168.0.0/24 eth1 192.168.0.2,192.168.0.2");
  EXPECT_EQ(Describe(*first), "0%10.0.0.0/8 eth0 10.0.0.5,10.0.0.6,10.0.0.7");

  // A new object listed twice is kept once.
  Network* twice = Net("2", "172.16.0.0", 12, {"172.16.0.1"});
  EXPECT_TRUE(m.Merge({first, twice, twice}));
  // Both entries are the same pointer, so neither counts as a surplus object to delete. |second|
  // is no longer listed but remains owned.
  EXPECT_EQ(m.List(), (NetworkManager::NetworkList{first, twice}));
}

TEST_F(NetworkManagerTest, UpdatesWhileWatched) {
  // Set before watching starts, so that the delays of the posted updates are measured on the fake
  // clock.
  platform::SetFakeClockMs(100000);
  adapters_ = {Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})};
  BasicNetworkManager m;
  Watch(&m);
  m.StartWatching();
  EXPECT_EQ(enumerations_, 0);  // runs from the queue
  Run();
  EXPECT_EQ(enumerations_, 1);
  EXPECT_EQ(changes_, 1);
  NetworkManager::NetworkList list;
  m.GetNetworkList(&list);
  ASSERT_EQ(Describe(list),
            (std::vector<std::string>{"0%10.0.0.0/8 eth0 10.0.0.5"}));
  // Remembered to check later that a changed address updates this object and does not replace it.
  Network* eth0 = list[0];

  // Every 2000 ms; an unchanged machine signals only once.
  Advance(1999);
  EXPECT_EQ(enumerations_, 1);
  Advance(1);
  EXPECT_EQ(enumerations_, 2);
  EXPECT_EQ(changes_, 1);

  // A new address signals again; the network object stays the same.
  adapters_[0] = Adapter("eth0", {"10.0.0.5", "10.0.0.6"}, {"10.0.0.0/8"});
  Advance(2000);
  EXPECT_EQ(changes_, 2);
  m.GetNetworkList(&list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], eth0);
  EXPECT_EQ(eth0->GetIPs().size(), 2u);

  // An address removed, then a new network.
  adapters_[0] = Adapter("eth0", {"10.0.0.6"}, {"10.0.0.0/8"});
  Advance(2000);
  EXPECT_EQ(changes_, 3);
  adapters_.push_back(Adapter("eth1", {"192.168.1.3"}, {"192.168.1.0/24"}));
  Advance(2000);
  EXPECT_EQ(changes_, 4);
  m.GetNetworkList(&list);
  EXPECT_EQ(Describe(list),
            (std::vector<std::string>{"0%10.0.0.0/8 eth0 10.0.0.6",
                                      "1%192.168.1.0/24 eth1 192.168.1.3"}));

  // A failed enumeration keeps the list and the next update still comes.
  fail_ = true;
  Advance(2000);
  // A failed enumeration skips the merge altogether: the failure signal fires, the change signal
  // does not, and both networks stay listed.
  EXPECT_EQ(failures_, 1);
  EXPECT_EQ(changes_, 4);
  m.GetNetworkList(&list);
  EXPECT_EQ(list.size(), 2u);
  fail_ = false;
  adapters_.pop_back();
  Advance(2000);
  EXPECT_EQ(failures_, 1);
  // The list shrinks from two networks to one, which counts as a change.
  EXPECT_EQ(changes_, 5);

  // Stopping ends the updates.
  const int before = enumerations_;
  // The next update is already in the queue at this point; stopping the last watch removes it.
  m.StopWatching();
  Advance(2000);
  Advance(2000);
  EXPECT_EQ(enumerations_, before);
}

TEST_F(NetworkManagerTest, WatchersAreCounted) {
  platform::SetFakeClockMs(100000);
  adapters_ = {Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})};
  BasicNetworkManager m;
  Watch(&m);

  // Two watchers before the first update: one enumeration, one signal.
  m.StartWatching();
  // Posts nothing: an update is already queued for the first watcher, and no first update has been
  // sent that could be repeated.
  m.StartWatching();
  Run();
  EXPECT_EQ(enumerations_, 1);
  EXPECT_EQ(changes_, 1);

  // A late watcher hears of the networks without a new enumeration.
  m.StartWatching();
  Run();
  EXPECT_EQ(enumerations_, 1);
  // The signal is shared, so the repeat meant for the late watcher reaches the slots of earlier
  // ones as well.
  EXPECT_EQ(changes_, 2);

  // Updates go on until the last watcher leaves.
  m.StopWatching();
  m.StopWatching();
  Advance(2000);
  // Two of three watchers have left, so the count is 1 and the loop goes on.
  EXPECT_EQ(enumerations_, 2);
  m.StopWatching();
  m.StopWatching();  // more stops than starts: nothing
  Advance(2000);
  EXPECT_EQ(enumerations_, 2);

  // Watching again starts over: the unchanged list is signalled once more,
  // and a single update loop runs.
  m.StartWatching();
  Run();
  EXPECT_EQ(enumerations_, 3);
  EXPECT_EQ(changes_, 3);
  Advance(2000);
  Advance(2000);
  // One update per step: 3 + 1 + 1 = 5. A second loop left over from the earlier watch would make
  // it 7.
  EXPECT_EQ(enumerations_, 5);
  m.StopWatching();
}

TEST_F(NetworkManagerTest, SlotThatStopsWatchingEndsTheLoop) {
  platform::SetFakeClockMs(100000);
  adapters_ = {Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})};
  BasicNetworkManager m;
  Watch(&m);
  stop_in_slot_ = &m;
  m.StartWatching();
  Run();
  // The slot has stopped the watch during this signal. UpdateNetworks then sees a count of 0 and
  // posts no further update.
  EXPECT_EQ(changes_, 1);

  // Watching again at once: the first update comes again, and one update
  // loop runs, not two.
  m.StartWatching();
  Run();
  EXPECT_EQ(enumerations_, 2);
  // The adapters are unchanged, so this signal depends on the stop inside the slot having reset
  // the first-update flag. Setting that flag after the signal would overwrite the reset and lose
  // it.
  EXPECT_EQ(changes_, 2);
  Advance(2000);
  Advance(2000);
  // 2 + 1 + 1 = 4; with a second loop running it would be 6.
  EXPECT_EQ(enumerations_, 4);
  m.StopWatching();
  Advance(2000);
  EXPECT_EQ(enumerations_, 4);
}

TEST_F(NetworkManagerTest, StartWithoutMessageQueueIsRefused) {
  adapters_ = {Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})};
  BasicNetworkManager m;
  Watch(&m);
  // A bare std::thread has no Thread object of its own, so StartWatching finds no current one
  // there and returns without counting a watcher.
  std::thread plain([&m] { m.StartWatching(); });
  plain.join();
  Run();
  EXPECT_EQ(enumerations_, 0);
  // The count is still 0, so this returns before it uses the manager's thread pointer, which was
  // never set.
  m.StopWatching();
  EXPECT_EQ(changes_, 0);
}

class NetworkLogTest : public NetworkManagerTest {
 protected:
  void SetUp() override {
    NetworkManagerTest::SetUp();
    LogMessage::AddLogToStream(&log_stream_, LS_INFO);
  }
  void TearDown() override {
    // Detached before the members are destroyed, as the logger was given a pointer to the stream.
    LogMessage::RemoveLogToStream(&log_stream_);
    NetworkManagerTest::TearDown();
  }
  // The messages of the lines logged since the last call, from the first
  // one holding |marker| on (without the "Info(file:line): " lead).
  std::vector<std::string> Take(const std::string& marker) {
    std::vector<std::string> out;
    std::istringstream lines(log_);
    std::string line;
    bool on = false;
    while (std::getline(lines, line)) {
      // "Info(a.cc:5): text" is cut three characters after the match, leaving "text". A line
      // without such a lead is kept whole.
      const size_t lead = line.find("): ");
      const std::string message =
          lead == std::string::npos ? line : line.substr(lead + 3);
      // Stays on once the marker was seen, so the lines after it are taken whether or not they
      // hold it.
      on = on || message.find(marker) != std::string::npos;
      if (on) out.push_back(message);
    }
    log_.clear();
    return out;
  }

  std::string log_;
  // Built on |log_| and therefore declared after it, since members are initialised in order of
  // declaration.
  StringStream log_stream_{log_};
};

TEST_F(NetworkLogTest, LogsAFreshEnumeration) {
  adapters_ = {Loopback(),
               Adapter("vmnet1", {"192.168.100.1"}, {"192.168.100.0/24"}),
               Adapter("eth0", {"10.0.0.5"}, {"10.0.0.0/8"})};
  BasicNetworkManager m;
  m.LogNetworks(true);
  // Four networks from three adapters, as loopback gives one per family. They are logged in the
  // order made, not in key order.
  EXPECT_EQ(
      Take("NetworkManager detected"),
      (std::vector<std::string>{
          "NetworkManager detected 4 networks:",
          "Net[lo:127.0.0.0/8]: lo, Ignored", "Net[lo:::1/128]: lo, Ignored",
          "Net[vmnet1:192.168.100.0/24]: vmnet1, Ignored",
          "Net[eth0:10.0.0.0/8]: eth0"}));
  m.LogNetworks(false);
  EXPECT_EQ(Take("NetworkManager detected"),
            (std::vector<std::string>{"NetworkManager detected 1 networks:",
                                      "Net[eth0:10.0.0.0/8]: eth0"}));
  // The logged enumeration is not merged into the list.
  NetworkManager::NetworkList list;
  m.GetNetworkList(&list);
  EXPECT_TRUE(list.empty());

  fail_ = true;
  m.LogNetworks(true);
  // The last Take emptied |log_|, so a "detected" found here could only come from the failed call.
  EXPECT_EQ(log_.find("detected"), std::string::npos) << log_;
  EXPECT_NE(log_.find("NetworkManager could not enumerate the networks"),
            std::string::npos)
      << log_;
}

// The machine's own adapters: loopback is found and ignored.
TEST_F(NetworkLogTest, ListsThisMachine) {
  // Drops the fixture's hook so that the real adapters are read. The result depends on the
  // machine, which must have a loopback adapter described as "lo".
  platform::SetNetworkAdapterSourceForTesting(nullptr);
  BasicNetworkManager m;
  m.LogNetworks(true);
  const std::vector<std::string> all = Take("NetworkManager detected");
  for (const std::string& line : all) std::printf("  %s\n", line.c_str());
  ASSERT_FALSE(all.empty());
  EXPECT_NE(
      std::find(all.begin(), all.end(), "Net[lo:127.0.0.0/8]: lo, Ignored"),
      all.end());

  m.LogNetworks(false);
  for (const std::string& line : Take("NetworkManager detected"))
    EXPECT_EQ(line.find("Net[lo:"), std::string::npos) << line;

  Watch(&m);
  m.StartWatching();
  Run();
  // Exactly one of the two signals comes from the first update: a change even if the list is
  // empty, or a failure.
  EXPECT_EQ(changes_ + failures_, 1);
  NetworkManager::NetworkList list;
  m.GetNetworkList(&list);
  for (const Network* n : list) {
    EXPECT_FALSE(n->ignored());
    EXPECT_NE(n->description(), "lo");
    // Index 0 exists because a network is made for an address and gets it at once.
    EXPECT_FALSE(IPIsLoopback(n->GetIPs()[0])) << n->ToString();
  }
  // Takes the update waiting 2000 ms ahead off the queue before |m| goes out of scope.
  m.StopWatching();
}

}  // namespace
}  // namespace vesk_base

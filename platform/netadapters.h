// The machine's network adapters and their unicast IP addresses.
#ifndef PLATFORM_NETADAPTERS_H_
#define PLATFORM_NETADAPTERS_H_

#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

struct ifaddrs;

namespace platform {

// One entry of an adapter's prefix list: a network address (sockaddr_in or
// sockaddr_in6, host bits cleared) and its length in bits.
struct AdapterPrefix {
  sockaddr_storage address;
  int length = 0;
};

struct NetworkAdapter {
  // Text for people; on this system the interface name ("eth0").
  std::string description;
  // Administratively up and with a working link (IFF_UP and IFF_RUNNING).
  bool up = false;
  // A software loopback interface (IFF_LOOPBACK).
  bool loopback = false;
  // sockaddr_in / sockaddr_in6 records; IPv6 ones carry their scope id.
  std::vector<sockaddr_storage> unicast_addresses;
  // Each address masked by its netmask, without repeats, in address order.
  std::vector<AdapterPrefix> prefixes;
};

// Fills |adapters| (replacing its contents) in interface-index order. False
// when the system cannot list its interfaces or |adapters| is null.
bool GetNetworkAdapters(std::vector<NetworkAdapter>* adapters);

// Builds adapter records from a getifaddrs chain. |index_order| holds the
// interface names in interface-index order; interfaces missing from it
// follow in the order the chain first names them. Entries without a name,
// and addresses other than IPv4 and IPv6, are skipped.
void AdaptersFromIfAddrs(const ifaddrs* list,
                         const std::vector<std::string>& index_order,
                         std::vector<NetworkAdapter>* adapters);

// Number of leading one bits of an IPv4 or IPv6 netmask; -1 for another
// family or a null record.
int PrefixLengthFromNetmask(const sockaddr* netmask, int family);

// Test hook: while set, GetNetworkAdapters() returns what |source| gives
// instead of asking the system. An empty function restores the system.
// Process-wide; set it only while no enumeration runs on another thread.
// Without a test source, the environment variable VESK_TEST_ADAPTERS (set
// only by tests and demos) may name a fixture file of adapters that
// GetNetworkAdapters() then reports in place of the system's: one adapter a
// line, its name and then its addresses with their prefix lengths, e.g.
//   vtest0 127.0.0.1/8 ::1/128
// Blank lines and lines starting with '#' are skipped. The adapters are up
// and of an ordinary type (not loopback), so the network manager lists them.
constexpr const char kTestAdaptersVariable[] = "VESK_TEST_ADAPTERS";
constexpr size_t kMaxFixtureAdapters = 64;
constexpr size_t kMaxFixtureAddresses = 16;
constexpr size_t kMaxAdapterFixtureBytes = 64 * 1024;

// Parses fixture text into |adapters| (replacing its contents). False, with
// |*error| naming the line, for a malformed line or too many entries.
bool ParseAdapterFixture(const std::string& text,
                         std::vector<NetworkAdapter>* adapters,
                         std::string* error);

using NetworkAdapterSource =
    std::function<bool(std::vector<NetworkAdapter>* adapters)>;
void SetNetworkAdapterSourceForTesting(NetworkAdapterSource source);

}  // namespace platform

#endif  // PLATFORM_NETADAPTERS_H_

/*
 * Produces the adapter list from the first source that is set: a test function, a fixture file
 * named by the environment, or getifaddrs. The system chain and the fixture text end in the same
 * records, each address being kept whole and also masked to a network prefix that an adapter holds
 * once. Chain records are first grouped by interface name and then put in index order. The mutex
 * guards the test function alone.
 */
#include "platform/netadapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace platform {
namespace {

std::mutex g_source_mutex;
NetworkAdapterSource g_source;  // guarded by g_source_mutex

int LeadingOnes(const uint8_t* bytes, size_t size) {
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    for (int b = 7; b >= 0; --b) {
      if (!(bytes[i] & (1u << b))) return bits;
      ++bits;
    }
  }
  return bits;
}

// Clears every bit of |bytes| past the first |length|.
void KeepLeadingBits(uint8_t* bytes, size_t size, int length) {
  for (size_t i = 0; i < size; ++i) {
    // The number of bits of this byte to keep. With length 30 the bytes get 30, 22, 14 and 6: the
    // first three stay, and the last is masked with 0xFC, turning 77 into 76.
    const int keep = length - static_cast<int>(i) * 8;
    if (keep >= 8) continue;
    // The zero case comes first because a negative keep would shift by more than 8, and far enough
    // down an IPv6 address by more than an int holds.
    bytes[i] =
        keep <= 0 ? 0 : static_cast<uint8_t>(bytes[i] & (0xFF << (8 - keep)));
  }
}

// Compares plain address bytes, which is enough because both callers have already cleared the host
// bits. A family other than AF_INET is read as IPv6, so just these two may be passed in.
bool SamePrefix(const AdapterPrefix& a, const AdapterPrefix& b) {
  if (a.length != b.length || a.address.ss_family != b.address.ss_family)
    return false;
  if (a.address.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.address);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.address);
    return x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  const auto& x = reinterpret_cast<const sockaddr_in6&>(a.address);
  const auto& y = reinterpret_cast<const sockaddr_in6&>(b.address);
  return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
}

// The address of |entry| masked by its netmask; false without a usable mask.
bool PrefixOf(const ifaddrs* entry, int family, AdapterPrefix* prefix) {
  const int length = PrefixLengthFromNetmask(entry->ifa_netmask, family);
  if (length < 0) return false;
  // The address structures are shorter than sockaddr_storage, and AdapterPrefix does not
  // initialise its address, so the rest is zeroed here.
  std::memset(&prefix->address, 0, sizeof(prefix->address));
  prefix->length = length;
  if (family == AF_INET) {
    sockaddr_in sin;
    std::memcpy(&sin, entry->ifa_addr, sizeof(sin));
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_addr = sin.sin_addr;
    KeepLeadingBits(reinterpret_cast<uint8_t*>(&out.sin_addr), 4, length);
    std::memcpy(&prefix->address, &out, sizeof(out));
  } else {
    sockaddr_in6 sin6;
    std::memcpy(&sin6, entry->ifa_addr, sizeof(sin6));
    // Built afresh so that port, flow label and scope id are zero in the prefix; the scope id
    // remains in the unicast record.
    sockaddr_in6 out{};
    out.sin6_family = AF_INET6;
    out.sin6_addr = sin6.sin6_addr;
    KeepLeadingBits(out.sin6_addr.s6_addr, 16, length);
    std::memcpy(&prefix->address, &out, sizeof(out));
  }
  return true;
}

bool SystemAdapters(std::vector<NetworkAdapter>* adapters) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::vector<std::string> order;
  if (struct if_nameindex* names = if_nameindex()) {
    for (struct if_nameindex* n = names; n->if_index != 0 && n->if_name; ++n)
      order.emplace_back(n->if_name);
    if_freenameindex(names);
  }
  // Without the index the chain's own order still lists every interface.
  AdaptersFromIfAddrs(list, order, adapters);
  // The adapters hold copies of names and addresses, so nothing points into the list once it is
  // freed.
  freeifaddrs(list);
  return true;
}

// One "address/length" word of a fixture line.
bool FixtureAddress(const std::string& word, NetworkAdapter* adapter) {
  const size_t slash = word.find('/');
  if (slash == std::string::npos || slash + 1 >= word.size()) return false;
  const std::string ip = word.substr(0, slash);
  const std::string bits = word.substr(slash + 1);
  // Digits alone rule out a sign, and three of them keep atoi at 999 or less, so the range checks
  // below need an upper bound only.
  if (bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int length = std::atoi(bits.c_str());
  sockaddr_storage address{};
  AdapterPrefix prefix;
  if (ip.find(':') == std::string::npos) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (length > 32 || inet_pton(AF_INET, ip.c_str(), &sin.sin_addr) != 1)
      return false;
    std::memcpy(&address, &sin, sizeof(sin));
    KeepLeadingBits(reinterpret_cast<uint8_t*>(&sin.sin_addr), 4, length);
    std::memcpy(&prefix.address, &sin, sizeof(sin));
  } else {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    if (length > 128 || inet_pton(AF_INET6, ip.c_str(), &sin6.sin6_addr) != 1)
      return false;
    std::memcpy(&address, &sin6, sizeof(sin6));
    KeepLeadingBits(sin6.sin6_addr.s6_addr, 16, length);
    std::memcpy(&prefix.address, &sin6, sizeof(sin6));
  }
  prefix.length = length;
  adapter->unicast_addresses.push_back(address);
  bool known = false;
  for (const AdapterPrefix& p : adapter->prefixes)
    known = known || SamePrefix(p, prefix);
  if (!known) adapter->prefixes.push_back(prefix);
  return true;
}

bool FixtureAdapters(const std::string& path,
                     std::vector<NetworkAdapter>* adapters) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Asks for one byte more than the limit, so a file of exactly 65536 bytes passes while a longer
  // one fills the buffer and is refused.
  std::string text(kMaxAdapterFixtureBytes + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxAdapterFixtureBytes) return false;
  std::string error;
  return ParseAdapterFixture(text, adapters, &error);
}

}  // namespace

bool ParseAdapterFixture(const std::string& text,
                         std::vector<NetworkAdapter>* adapters,
                         std::string* error) {
  if (!adapters) return false;
  adapters->clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // Empties the list on failure, so adapters parsed from earlier lines are not left behind. The
  // number counts blank and comment lines too.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    adapters->clear();
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string name;
    if (!(words >> name) || name[0] == '#') continue;
    // Tested before the adapter is added: 64 are accepted and the next one fails. The address
    // limit below works alike.
    if (adapters->size() == kMaxFixtureAdapters) return fail("too many adapters");
    NetworkAdapter adapter;
    adapter.description = name;
    adapter.up = true;
    std::string word;
    while (words >> word) {
      if (adapter.unicast_addresses.size() == kMaxFixtureAddresses)
        return fail("too many addresses");
      if (!FixtureAddress(word, &adapter)) return fail("bad address " + word);
    }
    adapters->push_back(std::move(adapter));
  }
  return true;
}

int PrefixLengthFromNetmask(const sockaddr* netmask, int family) {
  if (!netmask) return -1;
  // The caller's family picks the layout; the family stored in the mask itself is not read.
  if (family == AF_INET) {
    sockaddr_in sin;
    std::memcpy(&sin, netmask, sizeof(sin));
    return LeadingOnes(reinterpret_cast<const uint8_t*>(&sin.sin_addr), 4);
  }
  if (family == AF_INET6) {
    sockaddr_in6 sin6;
    std::memcpy(&sin6, netmask, sizeof(sin6));
    return LeadingOnes(sin6.sin6_addr.s6_addr, 16);
  }
  return -1;
}

void AdaptersFromIfAddrs(const ifaddrs* list,
                         const std::vector<std::string>& index_order,
                         std::vector<NetworkAdapter>* adapters) {
  if (!adapters) return;
  adapters->clear();
  // Adapters by name, in the order the chain first names them.
  std::vector<std::pair<std::string, NetworkAdapter>> seen;
  // The returned pointer leads into seen and may dangle after the next emplace_back, so it is
  // looked up anew for each record.
  auto find = [&seen](const std::string& name) -> NetworkAdapter* {
    for (auto& entry : seen)
      if (entry.first == name) return &entry.second;
    return nullptr;
  };

  for (const ifaddrs* e = list; e; e = e->ifa_next) {
    if (!e->ifa_name) continue;
    NetworkAdapter* adapter = find(e->ifa_name);
    if (!adapter) {
      seen.emplace_back(e->ifa_name, NetworkAdapter());
      adapter = &seen.back().second;
      adapter->description = e->ifa_name;
    }
    // Every record of an interface carries the interface's flags.
    adapter->up = (e->ifa_flags & IFF_UP) && (e->ifa_flags & IFF_RUNNING);
    adapter->loopback = (e->ifa_flags & IFF_LOOPBACK) != 0;

    // Skipped only after the entry and its flags are set, so an interface without an IP address is
    // still listed.
    if (!e->ifa_addr) continue;
    const int family = e->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    sockaddr_storage address{};
    std::memcpy(&address, e->ifa_addr,
                family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    adapter->unicast_addresses.push_back(address);

    AdapterPrefix prefix;
    // Without a usable mask the address stays listed, just with no prefix.
    if (!PrefixOf(e, family, &prefix)) continue;
    bool known = false;
    for (const AdapterPrefix& p : adapter->prefixes)
      known = known || SamePrefix(p, prefix);
    if (!known) adapter->prefixes.push_back(prefix);
  }

  // Moved-out entries stay in seen, so this marks them as spent. Index names that the chain lacks
  // are passed over.
  std::vector<bool> taken(seen.size(), false);
  for (const std::string& name : index_order) {
    for (size_t i = 0; i < seen.size(); ++i) {
      if (!taken[i] && seen[i].first == name) {
        taken[i] = true;
        adapters->push_back(std::move(seen[i].second));
        break;
      }
    }
  }
  for (size_t i = 0; i < seen.size(); ++i)
    if (!taken[i]) adapters->push_back(std::move(seen[i].second));
}

bool GetNetworkAdapters(std::vector<NetworkAdapter>* adapters) {
  if (!adapters) return false;
  NetworkAdapterSource source;
  {
    std::lock_guard<std::mutex> lock(g_source_mutex);
    // Copied so that the function runs outside the lock; a source that itself replaced the hook
    // would otherwise block on this mutex.
    source = g_source;
  }
  if (source) {
    adapters->clear();
    return source(adapters);
  }
  const char* fixture = std::getenv(kTestAdaptersVariable);
  // An empty variable counts as unset. A fixture that cannot be read or parsed fails the call
  // rather than falling back to the system.
  if (fixture && *fixture) return FixtureAdapters(fixture, adapters);
  return SystemAdapters(adapters);
}

void SetNetworkAdapterSourceForTesting(NetworkAdapterSource source) {
  std::lock_guard<std::mutex> lock(g_source_mutex);
  g_source = std::move(source);
}

}  // namespace platform

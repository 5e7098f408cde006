#include "vesk/base/networkmanager.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/netadapters.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

// A strict weak order (name, then prefix length, then prefix), as sorting
// needs; networks of one key compare equal and keep their list order.
// Ordering by name alone whenever the prefix lengths differ is no such
// order (two networks of one name would each sort before the other), and a
// sort given one may run past the end of the list.
bool CompareNetworks(const Network* a, const Network* b) {
  if (a->name() != b->name()) return a->name() < b->name();
  if (a->prefix_length() != b->prefix_length())
    return a->prefix_length() < b->prefix_length();
  return a->prefix() < b->prefix();
}

// The IP address of a sockaddr_in / sockaddr_in6 record; false for other
// families. |scope_id| gets the IPv6 scope id, 0 for IPv4.
bool AddressFromRecord(const sockaddr_storage& record, IPAddress* ip,
                       int* scope_id) {
  if (record.ss_family == AF_INET) {
    sockaddr_in sin;
    std::memcpy(&sin, &record, sizeof(sin));
    *ip = IPAddress(sin.sin_addr);
    *scope_id = 0;
    return true;
  }
  if (record.ss_family == AF_INET6) {
    sockaddr_in6 sin6;
    std::memcpy(&sin6, &record, sizeof(sin6));
    *ip = IPAddress(sin6.sin6_addr);
    *scope_id = static_cast<int>(sin6.sin6_scope_id);
    return true;
  }
  return false;
}

int FamilyBits(const IPAddress& ip) {
  return ip.family() == kAfInet ? 32 : ip.family() == kAfInet6 ? 128 : 0;
}

// The longest prefix of |prefixes| that |ip| lies in; unspecified and 0
// when none does.
void LongestPrefix(const IPAddress& ip,
                   const std::vector<platform::AdapterPrefix>& prefixes,
                   IPAddress* prefix, int* length) {
  *prefix = IPAddress();
  *length = 0;
  int best = -1;
  for (const platform::AdapterPrefix& p : prefixes) {
    IPAddress address;
    int unused_scope = 0;
    if (!AddressFromRecord(p.address, &address, &unused_scope)) continue;
    if (address.family() != ip.family()) continue;
    if (p.length < 0 || p.length > FamilyBits(ip) || p.length <= best) continue;
    if (TruncateIP(ip, p.length) != address) continue;
    best = p.length;
    *prefix = address;
    *length = p.length;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// MergingNetworkManager

void MergingNetworkManager::GetNetworkList(NetworkList* networks) const {
  if (networks) *networks = networks_;
}

void MergingNetworkManager::MergeIntoKnownNetworks(
    const NetworkList& new_networks, bool* changed) {
  bool list_changed = networks_.size() != new_networks.size();

  NetworkList sorted;
  for (Network* network : new_networks)
    if (network) sorted.push_back(network);
  std::stable_sort(sorted.begin(), sorted.end(), CompareNetworks);

  struct Group {
    Network* representative;
    std::vector<IPAddress> ips;
  };
  std::map<std::string, Group> groups;  // key text order
  std::set<Network*> doomed;
  for (Network* network : sorted) {
    const std::string key = NetworkKey(network->name(), network->prefix(),
                                       network->prefix_length());
    auto it = groups.try_emplace(key, Group{network, {}}).first;
    const std::vector<IPAddress>& ips = network->GetIPs();
    it->second.ips.insert(it->second.ips.end(), ips.begin(), ips.end());
    if (network != it->second.representative) doomed.insert(network);
  }

  NetworkList merged;
  for (auto& [key, group] : groups) {
    auto known = networks_map_.find(key);
    Network* kept;
    if (known == networks_map_.end()) {
      kept = group.representative;
      // With the addresses of the key's other networks, which are deleted
      // below: those would be lost with them otherwise.
      kept->SetIPs(group.ips, nullptr);
      networks_map_[key].reset(kept);
      list_changed = true;
    } else {
      kept = known->second.get();
      kept->SetIPs(group.ips, &list_changed);
      if (group.representative != kept) doomed.insert(group.representative);
    }
    merged.push_back(kept);
  }
  // A network can be listed twice, or be a known object handed back: delete
  // each one once, and never one that is kept.
  for (Network* kept : merged) doomed.erase(kept);
  for (Network* network : doomed) delete network;

  networks_ = merged;
  if (changed) *changed = list_changed;
}

// ---------------------------------------------------------------------------
// BasicNetworkManager

void BasicNetworkManager::StartWatching() {
  Thread* current = Thread::Current();
  if (!current) {
    // The design takes the current thread as it is; a thread without a
    // message queue has nowhere to post the updates, so it is refused.
    LOG_F(LS_ERROR) << "no message queue on this thread; not watching";
    return;
  }
  thread_ = current;
  if (watch_count_ == 0) {
    thread_->Post(this, kUpdateNetworksMessage);
  } else if (sent_first_update_) {
    // A new watcher hears of the known networks at once.
    thread_->Post(this, kSignalNetworksMessage);
  }
  ++watch_count_;
}

void BasicNetworkManager::StopWatching() {
  if (watch_count_ == 0) return;
  if (--watch_count_ == 0) {
    thread_->Clear(this);
    sent_first_update_ = false;
  }
}

bool BasicNetworkManager::EnumerateAdapters(bool include_ignored,
                                            NetworkList* networks) {
  std::vector<platform::NetworkAdapter> adapters;
  if (!networks || !platform::GetNetworkAdapters(&adapters)) return false;

  std::map<std::string, Network*> handed_out;
  int ordinal = 0;
  for (const platform::NetworkAdapter& adapter : adapters) {
    if (!adapter.up) continue;
    const std::string name = std::to_string(ordinal++);
    for (const sockaddr_storage& record : adapter.unicast_addresses) {
      IPAddress ip;
      int scope_id = 0;
      if (!AddressFromRecord(record, &ip, &scope_id)) continue;
      if (ip.family() == kAfInet6 && !ipv6_enabled()) continue;
      IPAddress prefix;
      int prefix_length = 0;
      LongestPrefix(ip, adapter.prefixes, &prefix, &prefix_length);

      const std::string key = NetworkKey(name, prefix, prefix_length);
      auto found = handed_out.find(key);
      if (found != handed_out.end()) {
        found->second->AddIP(ip);
        continue;
      }
      auto network = std::make_unique<Network>(name, adapter.description,
                                               prefix, prefix_length);
      network->set_scope_id(scope_id);
      network->AddIP(ip);
      network->set_ignored(adapter.loopback || IsHiddenNetwork(*network));
      if (network->ignored() && !include_ignored) continue;
      handed_out[key] = network.get();
      networks->push_back(network.release());
    }
  }
  return true;
}

void BasicNetworkManager::LogNetworks(bool include_ignored) {
  NetworkList networks;
  if (!EnumerateAdapters(include_ignored, &networks)) {
    // The design gives the log no failure of its own, so it would report
    // "detected 0 networks", which reads as a machine without networks. The
    // failure is named in its place.
    LOG(LS_WARNING) << "NetworkManager could not enumerate the networks";
    return;
  }
  LOG(LS_INFO) << "NetworkManager detected " << networks.size() << " networks:";
  for (Network* network : networks) {
    if (!network->ignored() || include_ignored) {
      LOG(LS_INFO) << network->ToString() << ": " << network->description()
                   << (network->ignored() ? ", Ignored" : "");
    }
  }
  for (Network* network : networks) delete network;
}

void BasicNetworkManager::OnMessage(Message* msg) {
  switch (msg->id) {
    case kUpdateNetworksMessage:
      UpdateNetworks();
      break;
    case kSignalNetworksMessage:
      SignalNetworkListChanged();
      break;
    default:
      break;
  }
}

void BasicNetworkManager::UpdateNetworks() {
  if (watch_count_ == 0) return;
  NetworkList networks;
  if (!EnumerateAdapters(false, &networks)) {
    SignalEnumerationFailed();
  } else {
    bool changed = false;
    MergeIntoKnownNetworks(networks, &changed);
    if (changed || !sent_first_update_) {
      // Set before emitting: a slot that stops and restarts watching must
      // still get its first update.
      sent_first_update_ = true;
      SignalNetworkListChanged();
    }
  }
  // The design posts the next update in every case. A slot may have stopped
  // the watch; its Clear has already run, so a post now would start a second
  // update loop on the next StartWatching.
  if (watch_count_ > 0)
    thread_->PostDelayed(kUpdateIntervalMs, this, kUpdateNetworksMessage);
}

}  // namespace vesk_base

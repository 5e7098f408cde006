#include "vesk/base/network.h"

#include <algorithm>

namespace vesk_base {
namespace {

bool Contains(const std::vector<IPAddress>& ips, const IPAddress& ip) {
  return std::find(ips.begin(), ips.end(), ip) != ips.end();
}

}  // namespace

Network::Network(const std::string& name, const std::string& description,
                 const IPAddress& prefix, int prefix_length)
    : name_(name),
      description_(description),
      prefix_(prefix),
      prefix_length_(prefix_length) {}

void Network::SetIPs(const std::vector<IPAddress>& ips, bool* changed) {
  if (changed && !*changed) {
    bool differ = ips.size() != ips_.size();
    // Both directions, so that repeated addresses cannot hide a removed one.
    for (size_t i = 0; !differ && i < ips.size(); ++i)
      differ = !Contains(ips_, ips[i]) || !Contains(ips, ips_[i]);
    if (differ) *changed = true;
  }
  ips_ = ips;
}

std::string Network::ToString() const {
  return "Net[" + description_.substr(0, description_.find(' ')) + ":" +
         prefix_.ToString() + "/" + std::to_string(prefix_length_) + "]";
}

std::string NetworkKey(const std::string& name, const IPAddress& prefix,
                       int prefix_length) {
  return name + "%" + prefix.ToString() + "/" + std::to_string(prefix_length);
}

bool IsHiddenNetwork(const Network& network) {
  if (network.description().find("VMnet") != std::string::npos) return true;
  const IPAddress& prefix = network.prefix();
  return prefix.family() == kAfInet && prefix.HostOrderV4() < 0x01000000u;
}

}  // namespace vesk_base

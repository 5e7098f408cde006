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
    // The design only asks whether every new address was among the old
    // ones. Both directions are tested, so that a repeated address cannot
    // hide a removed one (10.0.0.1 twice in place of 10.0.0.1 and 10.0.0.2).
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

namespace {

// "vmnet" and a number, with or without an address label after ":" (vmnet8,
// vmnet1:0): the name this platform gives the host side of a virtual
// machine's host-only and NAT networks.
bool IsVirtualMachineHostInterface(const std::string& name) {
  const std::string stem = "vmnet";
  if (name.compare(0, stem.size(), stem) != 0) return false;
  size_t i = stem.size();
  const size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  return i > digits && (i == name.size() || name[i] == ':');
}

}  // namespace

bool IsHiddenNetwork(const Network& network) {
  // An adapter description holding "VMnet" marks such a network where the
  // system describes adapters in words. Here a network's description is its
  // interface name, which that rule never matches, so the same networks are
  // also recognised by the interface name they get on this platform.
  const std::string& description = network.description();
  if (description.find("VMnet") != std::string::npos) return true;
  if (IsVirtualMachineHostInterface(description)) return true;
  const IPAddress& prefix = network.prefix();
  return prefix.family() == kAfInet && prefix.HostOrderV4() < 0x01000000u;
}

}  // namespace vesk_base

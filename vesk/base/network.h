// One local network: the addresses of one adapter that share a prefix.
#ifndef VESK_BASE_NETWORK_H_
#define VESK_BASE_NETWORK_H_

#include <string>
#include <vector>

#include "vesk/base/ipaddress.h"

namespace vesk_base {

class Network {
 public:
  // |name| is the adapter's ordinal among the adapters that were up.
  Network(const std::string& name, const std::string& description,
          const IPAddress& prefix, int prefix_length);

  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const IPAddress& prefix() const { return prefix_; }
  int prefix_length() const { return prefix_length_; }

  // The unicast addresses of this network, in the order found.
  const std::vector<IPAddress>& GetIPs() const { return ips_; }
  void AddIP(const IPAddress& ip) { ips_.push_back(ip); }
  // Takes |ips| as the addresses. Sets |*changed| (never clears it) when they
  // differ from the old ones: another count, or an address of either list
  // missing from the other. |changed| may be null.
  void SetIPs(const std::vector<IPAddress>& ips, bool* changed);

  // The IPv6 scope id of the first address; 0 for IPv4.
  int scope_id() const { return scope_id_; }
  void set_scope_id(int id) { scope_id_ = id; }

  // An ignored network is not to be used.
  bool ignored() const { return ignored_; }
  void set_ignored(bool ignored) { ignored_ = ignored; }

  // "Net[" description up to its first blank ":" prefix "/" length "]".
  std::string ToString() const;

 private:
  std::string name_;
  std::string description_;
  IPAddress prefix_;
  int prefix_length_;
  std::vector<IPAddress> ips_;
  int scope_id_ = 0;
  bool ignored_ = false;
};

// Identifies a network across enumerations: name "%" prefix "/" length.
std::string NetworkKey(const std::string& name, const IPAddress& prefix,
                       int prefix_length);

// Networks that must not be used: host-side adapters of virtual machines
// (a description containing "VMnet", or an interface named vmnet and a
// number, as vmnet8) and IPv4 prefixes in 0.0.0.0/8.
bool IsHiddenNetwork(const Network& network);

}  // namespace vesk_base

#endif  // VESK_BASE_NETWORK_H_

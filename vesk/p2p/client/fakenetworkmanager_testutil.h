// Test support: a network manager that reports the networks a test gives it.

#ifndef VESK_P2P_CLIENT_FAKENETWORKMANAGER_TESTUTIL_H_
#define VESK_P2P_CLIENT_FAKENETWORKMANAGER_TESTUTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "vesk/base/ipaddress.h"
#include "vesk/base/network.h"
#include "vesk/base/networkmanager.h"

namespace p2p {

// Keeps a list of networks set by the test and signals a change on every StartWatching, even with
// an empty list, and on additions while at least one watch is open. It owns the networks; callers
// of GetNetworkList get bare pointers.
class FakeNetworkManager : public vesk_base::NetworkManager {
 public:
  void AddNetwork(const std::string& name, const std::string& ip,
                  int prefix_length) {
    vesk_base::IPAddress address;
    vesk_base::IPFromString(ip, &address);
    networks_.push_back(std::make_unique<vesk_base::Network>(
        name, name, address, prefix_length));
    networks_.back()->AddIP(address);
    // Networks added before anyone watches stay silent; the signal from StartWatching covers them.
    if (watching_ > 0) SignalNetworkListChanged();
  }
  // Destroys the networks without a signal, so pointers handed out earlier must no longer be used.
  void Clear() { networks_.clear(); }
  void StartWatching() override {
    ++watching_;
    SignalNetworkListChanged();
  }
  void StopWatching() override { --watching_; }
  void GetNetworkList(NetworkList* networks) const override {
    networks->clear();
    for (const auto& n : networks_) networks->push_back(n.get());
  }

 private:
  std::vector<std::unique_ptr<vesk_base::Network>> networks_;
  int watching_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_FAKENETWORKMANAGER_TESTUTIL_H_

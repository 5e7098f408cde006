// The local networks the peer-to-peer transport can open ports on.
#ifndef VESK_BASE_NETWORKMANAGER_H_
#define VESK_BASE_NETWORKMANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/network.h"
#include "vesk/base/signals.h"

namespace vesk_base {

class Thread;

class NetworkManager {
 public:
  using NetworkList = std::vector<Network*>;

  NetworkManager() = default;
  virtual ~NetworkManager() = default;
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Watchers are counted; the networks are kept up to date while any
  // watches. Called on the watching thread.
  virtual void StartWatching() = 0;
  virtual void StopWatching() = 0;
  // Replaces |networks| with the current list. The manager keeps owning the
  // networks until it is destroyed.
  virtual void GetNetworkList(NetworkList* networks) const = 0;
  // Logs a fresh enumeration of the networks.
  virtual void LogNetworks(bool include_ignored) { (void)include_ignored; }

  sig::signal0<> SignalNetworkListChanged;
  sig::signal0<> SignalEnumerationFailed;
};

// Keeps one stable Network object per network key across enumerations.
class MergingNetworkManager : public NetworkManager {
 public:
  MergingNetworkManager() = default;
  ~MergingNetworkManager() override = default;

  void GetNetworkList(NetworkList* networks) const override;

  // Whether enumerations take IPv6 addresses (true at construction).
  bool ipv6_enabled() const { return ipv6_enabled_; }
  void set_ipv6_enabled(bool enabled) { ipv6_enabled_ = enabled; }

 protected:
  // Takes ownership of every network of |new_networks| and makes the current
  // list from them, in key order: a known key keeps its object, which takes
  // the new addresses. Sets |*changed| when the set of networks or the
  // addresses of one of them changed, else clears it.
  void MergeIntoKnownNetworks(const NetworkList& new_networks, bool* changed);

 private:
  NetworkList networks_;
  // Every network ever kept, by key; also those no longer listed.
  std::map<std::string, std::unique_ptr<Network>> networks_map_;
  bool ipv6_enabled_ = true;
};

// Enumerates the machine's adapters every 2 seconds while watched.
class BasicNetworkManager : public MergingNetworkManager,
                            public MessageHandler {
 public:
  static constexpr uint32_t kUpdateNetworksMessage = 1;
  static constexpr uint32_t kSignalNetworksMessage = 2;
  static constexpr int kUpdateIntervalMs = 2000;

  BasicNetworkManager() = default;
  ~BasicNetworkManager() override = default;

  void StartWatching() override;
  void StopWatching() override;
  // One info line with the count, then one per network (ignored ones only
  // when asked, marked ", Ignored").
  void LogNetworks(bool include_ignored) override;

  void OnMessage(Message* msg) override;

 protected:
  // Appends the networks of a fresh enumeration to |networks|; the caller
  // owns them. False when the adapters cannot be listed.
  bool EnumerateAdapters(bool include_ignored, NetworkList* networks);

 private:
  void UpdateNetworks();

  Thread* thread_ = nullptr;
  bool sent_first_update_ = false;
  int watch_count_ = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_NETWORKMANAGER_H_

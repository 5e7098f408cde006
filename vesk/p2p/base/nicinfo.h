// Results of a connectivity check: one record per network interface and
// proxy, each with the outcome of six kinds of connection attempt.

#ifndef VESK_P2P_BASE_NICINFO_H_
#define VESK_P2P_BASE_NICINFO_H_

#include <cstdint>
#include <map>
#include <string>

#include "vesk/base/ipaddress.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/socketaddress.h"

namespace p2p {

// One connection attempt.
struct ConnectInfo {
  bool done = false;
  uint32_t start_time_ms = 0;  // millisecond clock when the attempt began
  int rtt = -1;                // ms from start to answer; -1 for none
  int error = 0;
};

// Key of an interface record, ordered by the interface's address and, for
// equal addresses, by the proxy's.
struct NicId {
  NicId() = default;
  NicId(const vesk_base::IPAddress& ip,
        const vesk_base::SocketAddress& proxy_address)
      : ip(ip), proxy_address(proxy_address) {}

  bool operator<(const NicId& other) const {
    if (ip < other.ip) return true;
    if (other.ip < ip) return false;
    return proxy_address < other.proxy_address;
  }

  vesk_base::IPAddress ip;
  vesk_base::SocketAddress proxy_address;
};

struct NicInfo {
  vesk_base::IPAddress ip;
  vesk_base::ProxyInfo proxy_info;
  vesk_base::SocketAddress external_address;
  vesk_base::SocketAddress stun_server_address;
  vesk_base::SocketAddress media_server_address;
  ConnectInfo stun;
  ConnectInfo http;
  ConnectInfo https;
  ConnectInfo udp;
  ConnectInfo tcp;
  ConnectInfo ssltcp;
  std::string text1;  // kept empty by the checker
  std::string text2;
};

typedef std::map<NicId, NicInfo> NicMap;

}  // namespace p2p

#endif  // VESK_P2P_BASE_NICINFO_H_

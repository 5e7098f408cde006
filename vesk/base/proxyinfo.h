// How to reach the network: directly or through a proxy, with credentials.

#ifndef VESK_BASE_PROXYINFO_H_
#define VESK_BASE_PROXYINFO_H_

#include <string>

#include "vesk/base/cryptstring.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {

enum ProxyType {
  PROXY_TYPE_NONE = 0,
  PROXY_TYPE_HTTPS = 1,
  PROXY_TYPE_SOCKS5 = 2,
  PROXY_TYPE_UNKNOWN = 3,
};

// "none", "https", "socks5", "unknown"; "unknown" for any other value too.
const char* ProxyToString(ProxyType proxy);

struct ProxyInfo {
  ProxyType type = PROXY_TYPE_NONE;
  SocketAddress address;
  std::string autoconfig_url;
  bool autodetect = false;
  std::string bypass_list;
  std::string username;
  CryptString password;
};

}  // namespace vesk_base

#endif  // VESK_BASE_PROXYINFO_H_

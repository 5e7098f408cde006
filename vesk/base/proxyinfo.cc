/*
 * Maps proxy types to static lowercase names; values outside the enum fall past the switch to
 * "unknown".
 */
#include "vesk/base/proxyinfo.h"

namespace vesk_base {

const char* ProxyToString(ProxyType proxy) {
  switch (proxy) {
    case PROXY_TYPE_NONE:
      return "none";
    case PROXY_TYPE_HTTPS:
      return "https";
    case PROXY_TYPE_SOCKS5:
      return "socks5";
    case PROXY_TYPE_UNKNOWN:
      break;
  }
  return "unknown";
}

}  // namespace vesk_base

/*
 * Keeps an endpoint as an optional host text, an IP address, a port and an IPv6 scope id, and
 * converts it to text and to and from the system's sockaddr form. Both SetIP() overloads replace
 * the host text, the literal flag, the address and the scope together, so that none is left over
 * from an earlier host; the port is set on its own. Comparison, text output and sockaddr filling
 * read that state, and no name is resolved here.
 */
#include "vesk/base/socketaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <sstream>

#include "vesk/base/winsockinitializer.h"

namespace vesk_base {

namespace {

// Every program that handles socket addresses uses sockets; referring to the
// start-up object here keeps it linked into every such program.
[[maybe_unused]] const WinsockInitializer& g_socket_startup =
    WinsockInitializer::Instance();

}  // namespace

SocketAddress::SocketAddress() { Clear(); }

SocketAddress::SocketAddress(const std::string& hostname, int port) {
  Clear();
  SetIP(hostname);
  SetPort(port);
}

SocketAddress::SocketAddress(uint32_t ip_as_host_order_integer, int port) {
  Clear();
  SetIP(IPAddress(ip_as_host_order_integer));
  SetPort(port);
}

SocketAddress::SocketAddress(const IPAddress& ip, int port) {
  Clear();
  SetIP(ip);
  SetPort(port);
}

SocketAddress::SocketAddress(const SocketAddress& other) = default;

SocketAddress& SocketAddress::operator=(const SocketAddress& other) = default;

void SocketAddress::Clear() {
  hostname_.clear();
  literal_ = false;
  ip_ = IPAddress();
  port_ = 0;
  scope_id_ = 0;
}

bool SocketAddress::IsNil() const {
  return hostname_.empty() && IPIsUnspec(ip_) && port_ == 0;
}

void SocketAddress::SetIP(const std::string& hostname) {
  hostname_ = hostname;
  literal_ = IPFromString(hostname, &ip_);
  // A host name that is no IP literal drops any earlier address, so IsUnresolvedIP() can recognise
  // it.
  if (!literal_) ip_ = IPAddress();
  scope_id_ = 0;
}

void SocketAddress::SetIP(const IPAddress& ip) {
  hostname_.clear();
  literal_ = false;
  ip_ = ip;
  scope_id_ = 0;
}

// Keeps the low 16 bits without a range check: 65536 becomes 0 and -1 becomes 65535.
void SocketAddress::SetPort(int port) { port_ = static_cast<uint16_t>(port); }

uint32_t SocketAddress::ip() const { return ip_.HostOrderV4(); }

bool SocketAddress::IsUnresolvedIP() const {
  return IPIsUnspec(ip_) && !literal_ && !hostname_.empty();
}

bool SocketAddress::IsAnyIP() const { return IPIsAny(ip_); }

bool SocketAddress::IsPrivateIP() const { return IPIsPrivate(ip_); }

std::string SocketAddress::HostAsURIString() const {
  // A name is returned as given, but a literal is printed from the parsed address, so its spelling
  // may differ from the input. The brackets below keep an IPv6 address apart from the port that
  // ToString() appends, as in [::1]:80.
  if (!literal_ && !hostname_.empty()) return hostname_;
  if (ip_.family() == kAfInet6) return "[" + ip_.ToString() + "]";
  return ip_.ToString();
}

std::string SocketAddress::PortAsString() const { return std::to_string(port_); }

std::string SocketAddress::ToString() const {
  return HostAsURIString() + ":" + PortAsString();
}

std::string SocketAddress::IPToString(uint32_t ip_as_host_order_integer) {
  std::ostringstream ost;
  // Highest byte first: 0x7F000001 gives 127.0.0.1.
  ost << ((ip_as_host_order_integer >> 24) & 0xFF) << '.'
      << ((ip_as_host_order_integer >> 16) & 0xFF) << '.'
      << ((ip_as_host_order_integer >> 8) & 0xFF) << '.'
      << (ip_as_host_order_integer & 0xFF);
  return ost.str();
}

bool SocketAddress::EqualIPs(const SocketAddress& other) const {
  // The scope id takes no part, so addresses that differ only in scope are equal here and in
  // operator<.
  if (ip_ != other.ip_) return false;
  // Any-address entries are told apart by the host they were made from.
  if (IPIsAny(ip_)) return hostname_ == other.hostname_;
  return true;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  return EqualIPs(other) && port_ == other.port_;
}

bool SocketAddress::operator<(const SocketAddress& other) const {
  if (ip_ < other.ip_) return true;
  if (other.ip_ < ip_) return false;
  // Both addresses are equal by now, so testing one is enough. The host text has to order
  // any-addresses because operator== separates them by it; without this, unequal addresses could
  // collide as keys of an ordered container.
  if (IPIsAny(other.ip_)) {
    const int c = hostname_.compare(other.hostname_);
    if (c != 0) return c < 0;
  }
  return port_ < other.port_;
}

size_t SocketAddress::ToSockAddrStorage(sockaddr_storage* saddr) const {
  if (!saddr) return 0;
  memset(saddr, 0, sizeof(*saddr));
  if (ip_.family() == kAfInet) {
    sockaddr_in* sin = reinterpret_cast<sockaddr_in*>(saddr);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port_);
    sin->sin_addr = ip_.ipv4_address();
    return sizeof(sockaddr_in);
  }
  if (ip_.family() == kAfInet6) {
    sockaddr_in6* sin6 = reinterpret_cast<sockaddr_in6*>(saddr);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port_);
    sin6->sin6_flowinfo = 0;
    sin6->sin6_addr = ip_.ipv6_address();
    sin6->sin6_scope_id = static_cast<uint32_t>(scope_id_);
    return sizeof(sockaddr_in6);
  }
  // Neither family: length 0, with the storage already zeroed.
  return 0;
}

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr) {
  return os << addr.ToString();
}

bool SocketAddressFromSockAddrStorage(const sockaddr_storage& saddr,
                                      SocketAddress* out) {
  if (!out) return false;
  if (saddr.ss_family == AF_INET) {
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(&saddr);
    out->SetIP(IPAddress(sin->sin_addr));
    out->SetPort(ntohs(sin->sin_port));
    return true;
  }
  if (saddr.ss_family == AF_INET6) {
    const sockaddr_in6* sin6 = reinterpret_cast<const sockaddr_in6*>(&saddr);
    out->SetIP(IPAddress(sin6->sin6_addr));
    out->SetPort(ntohs(sin6->sin6_port));
    // Has to follow SetIP(), which resets the scope to 0.
    out->scope_id_ = static_cast<int>(sin6->sin6_scope_id);
    return true;
  }
  // Another family leaves |*out| untouched.
  return false;
}

}  // namespace vesk_base

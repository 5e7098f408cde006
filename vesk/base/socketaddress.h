#ifndef VESK_BASE_SOCKETADDRESS_H_
#define VESK_BASE_SOCKETADDRESS_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <ostream>
#include <string>

#include "vesk/base/ipaddress.h"

namespace vesk_base {

// A host name and/or an IP address with a port.
class SocketAddress {
 public:
  SocketAddress();
  // |hostname| is a host name or the text of an IP address.
  SocketAddress(const std::string& hostname, int port);
  SocketAddress(uint32_t ip_as_host_order_integer, int port);
  SocketAddress(const IPAddress& ip, int port);
  SocketAddress(const SocketAddress& other);
  SocketAddress& operator=(const SocketAddress& other);

  // Empty host name, unspecified IP, port 0, scope id 0, not literal.
  void Clear();
  bool IsNil() const;

  // Host name = |hostname|; the IP is parsed from it when it is a literal,
  // otherwise unspecified. The port is kept.
  void SetIP(const std::string& hostname);
  // Clears the host name; the port is kept.
  void SetIP(const IPAddress& ip);
  // Keeps the low 16 bits.
  void SetPort(int port);

  const std::string& hostname() const { return hostname_; }
  const IPAddress& ipaddr() const { return ip_; }
  int family() const { return ip_.family(); }
  // The IP as a host-order value; 0 when it is not IPv4.
  uint32_t ip() const;
  uint16_t port() const { return port_; }
  int scope_id() const { return scope_id_; }
  bool literal() const { return literal_; }

  bool IsUnresolvedIP() const;
  bool IsAnyIP() const;
  bool IsPrivateIP() const;

  // The host name when it is not a literal, else the IP ("[..]" for IPv6).
  std::string HostAsURIString() const;
  std::string PortAsString() const;
  // HostAsURIString() ":" port, e.g. "10.0.0.1:3478", "[2001:db8::1]:443".
  std::string ToString() const;

  // Dotted decimal form of a host-order IPv4 value.
  static std::string IPToString(uint32_t ip_as_host_order_integer);

  // Equal IPs and, when the IP is the any address, equal host names.
  bool EqualIPs(const SocketAddress& other) const;
  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const;

  // Fills |saddr| (cleared first) for the system's socket calls and returns
  // the record's length: 16 for IPv4, 28 for IPv6, 0 when the IP is
  // unspecified (nothing usable).
  size_t ToSockAddrStorage(sockaddr_storage* saddr) const;

 private:
  friend bool SocketAddressFromSockAddrStorage(const sockaddr_storage& saddr,
                                               SocketAddress* out);

  std::string hostname_;
  IPAddress ip_;
  uint16_t port_;
  int scope_id_;
  bool literal_;
};

std::ostream& operator<<(std::ostream& os, const SocketAddress& addr);

// Reads an IPv4 or IPv6 record from the system into |out| (host name empty).
// False when |out| is null or the family is neither.
bool SocketAddressFromSockAddrStorage(const sockaddr_storage& saddr,
                                      SocketAddress* out);

}  // namespace vesk_base

#endif  // VESK_BASE_SOCKETADDRESS_H_

#ifndef VESK_BASE_IPADDRESS_H_
#define VESK_BASE_IPADDRESS_H_

#include <netinet/in.h>
#include <stdint.h>

#include <ostream>
#include <string>

struct addrinfo;

namespace vesk_base {

// Address families as the system carries them everywhere (printed in logs and
// compared by other code). IPv6 is 23; the host's own AF_INET6 value is used
// only where a record is handed to or taken from the operating system.
constexpr int kAfUnspec = 0;
constexpr int kAfInet = 2;
constexpr int kAfInet6 = 23;

// An IPv4 or IPv6 address, or none (family kAfUnspec). A plain value type.
class IPAddress {
 public:
  IPAddress();
  explicit IPAddress(const in_addr& ip4);
  // |ip_in_host_byte_order| 0x7F000001 is 127.0.0.1.
  explicit IPAddress(uint32_t ip_in_host_byte_order);
  explicit IPAddress(const in6_addr& ip6);
  IPAddress(const IPAddress& other) = default;
  IPAddress& operator=(const IPAddress& other) = default;

  int family() const { return family_; }
  in_addr ipv4_address() const;
  in6_addr ipv6_address() const;
  // The IPv4 address in host order; 0 for other families.
  uint32_t HostOrderV4() const;

  // Dotted or IPv6 text; empty for an unspecified address.
  std::string ToString() const;

  bool operator==(const IPAddress& other) const;
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  // unspecified < IPv4 < IPv6; within a family by value.
  bool operator<(const IPAddress& other) const;
  bool operator>(const IPAddress& other) const { return other < *this; }

  // The 16 address bytes (IPv4: the first 4, network order).
  const uint8_t* bytes() const { return bytes_; }

 private:
  int family_;
  uint8_t bytes_[16];
};

std::ostream& operator<<(std::ostream& os, const IPAddress& ip);

// Parses an IPv4, then an IPv6 literal. On failure |out| becomes unspecified
// and the result is false; false as well when |out| is null.
bool IPFromString(const std::string& str, IPAddress* out);
// Takes the address of one getaddrinfo result (IPv4 or IPv6 only).
bool IPFromAddrInfo(const struct addrinfo* info, IPAddress* out);

bool IPIsUnspec(const IPAddress& ip);
bool IPIsAny(const IPAddress& ip);
bool IPIsLoopback(const IPAddress& ip);
bool IPIsPrivate(const IPAddress& ip);
bool IPIsULA(const IPAddress& ip);
bool IPIsSiteLocal(const IPAddress& ip);
bool IPIsV4Mapped(const IPAddress& ip);
bool IPIs6To4(const IPAddress& ip);
bool IPIsTeredo(const IPAddress& ip);
bool IPIsV4Compatibility(const IPAddress& ip);
bool IPIs6Bone(const IPAddress& ip);

// Address-selection precedence (used as the ICE local preference).
int IPAddressPrecedence(const IPAddress& ip);

// Keeps the first |length| bits of |ip| (the network prefix).
IPAddress TruncateIP(const IPAddress& ip, int length);

}  // namespace vesk_base

#endif  // VESK_BASE_IPADDRESS_H_

/*
 * Stores an IPv4 or IPv6 address as a family tag plus 16 bytes in network order, and converts,
 * compares, classifies and masks it. Text and getaddrinfo records enter through the two parsing
 * functions, which end in one of the constructors. The classification predicates then test leading
 * bytes or the host-order IPv4 value, and IPAddressPrecedence ranks an address by running them in
 * a fixed order. The stored family is this code's own constant, so an IPv6 address carries 23
 * whatever the host's AF_INET6 is.
 */
#include "vesk/base/ipaddress.h"

#include <netdb.h>
#include <string.h>
#include <sys/socket.h>

#include "vesk/base/win32.h"

namespace vesk_base {

namespace {

// Room for any text the conversions produce.
constexpr size_t kAddressTextSize = 65;

// The family test comes first because an IPv4 address also has 16 stored bytes, zeros after the
// fourth, which could match an IPv6 prefix by accident.
bool HasPrefix(const IPAddress& ip, const uint8_t* prefix, size_t bytes) {
  return ip.family() == kAfInet6 && memcmp(ip.bytes(), prefix, bytes) == 0;
}

}  // namespace

IPAddress::IPAddress() : family_(kAfUnspec) { memset(bytes_, 0, sizeof(bytes_)); }

// s_addr is already in network order, so its four bytes are copied as they lie. The other twelve
// are zeroed because bytes() exposes all 16.
IPAddress::IPAddress(const in_addr& ip4) : family_(kAfInet) {
  memset(bytes_, 0, sizeof(bytes_));
  memcpy(bytes_, &ip4.s_addr, 4);
}

// Shifting out the most significant byte first gives network order on any host: 0x7F000001 is
// stored as 127, 0, 0, 1.
IPAddress::IPAddress(uint32_t ip_in_host_byte_order) : family_(kAfInet) {
  memset(bytes_, 0, sizeof(bytes_));
  bytes_[0] = static_cast<uint8_t>(ip_in_host_byte_order >> 24);
  bytes_[1] = static_cast<uint8_t>(ip_in_host_byte_order >> 16);
  bytes_[2] = static_cast<uint8_t>(ip_in_host_byte_order >> 8);
  bytes_[3] = static_cast<uint8_t>(ip_in_host_byte_order);
}

IPAddress::IPAddress(const in6_addr& ip6) : family_(kAfInet6) {
  memcpy(bytes_, ip6.s6_addr, sizeof(bytes_));
}

in_addr IPAddress::ipv4_address() const {
  in_addr a;
  memcpy(&a.s_addr, bytes_, 4);
  return a;
}

in6_addr IPAddress::ipv6_address() const {
  in6_addr a;
  memcpy(a.s6_addr, bytes_, sizeof(bytes_));
  return a;
}

// Rebuilds the number by shifts, so the result doesn't depend on the host's byte order. The casts
// matter: a plain uint8_t promotes to int, and a first byte of 128 or more would be shifted into
// the sign bit.
uint32_t IPAddress::HostOrderV4() const {
  if (family_ != kAfInet) return 0;
  return (static_cast<uint32_t>(bytes_[0]) << 24) |
         (static_cast<uint32_t>(bytes_[1]) << 16) |
         (static_cast<uint32_t>(bytes_[2]) << 8) | bytes_[3];
}

std::string IPAddress::ToString() const {
  if (family_ != kAfInet && family_ != kAfInet6) return std::string();
  char buf[kAddressTextSize] = {0};
  // A conversion that fails gives the same empty string as an unspecified address.
  if (!win32_inet_ntop(family_, bytes_, buf, sizeof(buf))) return std::string();
  return buf;
}

bool IPAddress::operator==(const IPAddress& other) const {
  if (family_ != other.family_) return false;
  if (family_ == kAfUnspec) return true;
  if (family_ == kAfInet) return memcmp(bytes_, other.bytes_, 4) == 0;
  if (family_ == kAfInet6) return memcmp(bytes_, other.bytes_, 16) == 0;
  return false;
}

bool IPAddress::operator<(const IPAddress& other) const {
  if (family_ != other.family_) {
    if (family_ == kAfUnspec) return true;
    if (family_ == kAfInet && other.family_ == kAfInet6) return true;
    return false;
  }
  if (family_ == kAfInet) return HostOrderV4() < other.HostOrderV4();
  // The bytes are stored most significant first, so memcmp gives numeric order.
  if (family_ == kAfInet6) return memcmp(bytes_, other.bytes_, 16) < 0;
  return false;
}

std::ostream& operator<<(std::ostream& os, const IPAddress& ip) {
  return os << ip.ToString();
}

bool IPFromString(const std::string& str, IPAddress* out) {
  if (!out) return false;
  in_addr v4;
  // Only a positive result counts as a parse; zero and negative results both go on to the IPv6
  // attempt.
  if (win32_inet_pton(kAfInet, str.c_str(), &v4) > 0) {
    *out = IPAddress(v4);
    return true;
  }
  in6_addr v6;
  if (win32_inet_pton(kAfInet6, str.c_str(), &v6) > 0) {
    *out = IPAddress(v6);
    return true;
  }
  *out = IPAddress();
  return false;
}

// Unlike IPFromString, a failure here leaves |out| untouched. Only the address is taken; port and
// IPv6 scope are dropped.
bool IPFromAddrInfo(const struct addrinfo* info, IPAddress* out) {
  if (!info || !info->ai_addr || !out) return false;
  // The record comes from the operating system, so it is matched against the host's AF_ values and
  // not against kAfInet6.
  if (info->ai_family == AF_INET) {
    // The length is checked before the cast, so no field is read beyond the record.
    if (info->ai_addrlen < sizeof(sockaddr_in)) return false;
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
    *out = IPAddress(sin->sin_addr);
    return true;
  }
  if (info->ai_family == AF_INET6) {
    if (info->ai_addrlen < sizeof(sockaddr_in6)) return false;
    const sockaddr_in6* sin6 =
        reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
    *out = IPAddress(sin6->sin6_addr);
    return true;
  }
  return false;
}

bool IPIsUnspec(const IPAddress& ip) { return ip.family() == kAfUnspec; }

bool IPIsAny(const IPAddress& ip) {
  static const uint8_t kZero[16] = {0};
  if (ip.family() == kAfInet) return memcmp(ip.bytes(), kZero, 4) == 0;
  if (ip.family() == kAfInet6) return memcmp(ip.bytes(), kZero, 16) == 0;
  return false;
}

bool IPIsLoopback(const IPAddress& ip) {
  static const uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 1};
  if (ip.family() == kAfInet) return ip.HostOrderV4() == 0x7F000001;
  if (ip.family() == kAfInet6) return memcmp(ip.bytes(), kV6Loopback, 16) == 0;
  return false;
}

bool IPIsPrivate(const IPAddress& ip) {
  if (ip.family() == kAfInet) {
    const uint32_t v = ip.HostOrderV4();
    return (v >> 24) == 127 || (v >> 24) == 10 || (v >> 20) == 0xAC1 ||
           (v >> 16) == 0xC0A8 || (v >> 16) == 0xA9FE;
  }
  if (ip.family() == kAfInet6) {
    const uint8_t* b = ip.bytes();
    return (b[0] == 0xFE && b[1] == 0x80) || IPIsLoopback(ip);
  }
  return false;
}

bool IPIsULA(const IPAddress& ip) {
  // The mask ignores the lowest bit of the first byte, so both FC and FD match.
  return ip.family() == kAfInet6 && (ip.bytes()[0] & 0xFE) == 0xFC;
}

bool IPIsSiteLocal(const IPAddress& ip) {
  // The top two bits of the second byte must be set, which covers fec0 to feff and leaves out
  // fe80.
  return ip.family() == kAfInet6 && ip.bytes()[0] == 0xFE &&
         (ip.bytes()[1] & 0xC0) == 0xC0;
}

bool IPIsV4Mapped(const IPAddress& ip) {
  static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return HasPrefix(ip, kPrefix, sizeof(kPrefix));
}

bool IPIs6To4(const IPAddress& ip) {
  static const uint8_t kPrefix[2] = {0x20, 0x02};
  return HasPrefix(ip, kPrefix, sizeof(kPrefix));
}

bool IPIsTeredo(const IPAddress& ip) {
  // All four bytes count: 2001:0:4136:e378::1 matches, 2001:1::1 does not.
  static const uint8_t kPrefix[4] = {0x20, 0x01, 0x00, 0x00};
  return HasPrefix(ip, kPrefix, sizeof(kPrefix));
}

bool IPIsV4Compatibility(const IPAddress& ip) {
  // Twelve zero bytes also begin :: and ::1, so both match here.
  static const uint8_t kPrefix[12] = {0};
  return HasPrefix(ip, kPrefix, sizeof(kPrefix));
}

bool IPIs6Bone(const IPAddress& ip) {
  static const uint8_t kPrefix[2] = {0x3F, 0xFE};
  return HasPrefix(ip, kPrefix, sizeof(kPrefix));
}

// The first match wins, so the order matters. ::1 also passes IPIsV4Compatibility and would get 1
// instead of 60 if loopback were not tested first.
int IPAddressPrecedence(const IPAddress& ip) {
  if (ip.family() == kAfInet) return 30;
  if (ip.family() != kAfInet6) return 0;
  if (IPIsLoopback(ip)) return 60;
  if (IPIsULA(ip)) return 50;
  if (IPIsV4Mapped(ip)) return 30;
  if (IPIs6To4(ip)) return 20;
  if (IPIsTeredo(ip)) return 10;
  if (IPIsV4Compatibility(ip)) return 1;
  if (IPIsSiteLocal(ip) || IPIs6Bone(ip)) return 1;
  return 40;
}

IPAddress TruncateIP(const IPAddress& ip, int length) {
  if (length < 0) return IPAddress();
  int total_bits;
  if (ip.family() == kAfInet) {
    total_bits = 32;
  } else if (ip.family() == kAfInet6) {
    total_bits = 128;
  } else {
    return IPAddress();
  }
  // Besides saving work, this keeps the byte index below within the address.
  if (length >= total_bits) return ip;

  uint8_t bytes[16];
  memcpy(bytes, ip.bytes(), sizeof(bytes));
  const int whole = length / 8;
  const int rest = length % 8;
  int i = whole;
  if (rest != 0) {
    bytes[i] &= static_cast<uint8_t>(0xFF << (8 - rest));
    ++i;
  }
  for (; i < total_bits / 8; ++i) bytes[i] = 0;

  if (ip.family() == kAfInet) {
    in_addr v4;
    memcpy(&v4.s_addr, bytes, 4);
    return IPAddress(v4);
  }
  in6_addr v6;
  memcpy(v6.s6_addr, bytes, 16);
  return IPAddress(v6);
}

}  // namespace vesk_base

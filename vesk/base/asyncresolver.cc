/*
 * Looks up a host name through the platform's resolver in DoWork, keeps the error and the address
 * list in the object, and lets OnWorkDone put the first address into addr_.
 */
#include "vesk/base/asyncresolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include "platform/resolver.h"

namespace vesk_base {

AsyncResolver::AsyncResolver() : error_(0) {}

AsyncResolver::~AsyncResolver() {}

void AsyncResolver::DoWork() {
  error_ = ResolveHostname(addr_.hostname(), addr_.family(), &addresses_);
}

void AsyncResolver::OnWorkDone() {
  // An empty list, after a failed lookup or when the family filter dropped every entry, leaves
  // addr_ with its host name.
  if (!addresses_.empty()) addr_.SetIP(addresses_[0]);
}

int ResolveHostname(const std::string& hostname, int family,
                    std::vector<IPAddress>* addresses) {
  if (!addresses) return -1;
  addresses->clear();
  struct addrinfo* result = nullptr;
  // IPv4 only, and only when the host has an IPv4 address configured.
  const int error = platform::GetAddressInfo(hostname.c_str(), AF_INET,
                                             AI_ADDRCONFIG, &result);
  if (error != 0) return error;
  for (const struct addrinfo* cursor = result; cursor;
       cursor = cursor->ai_next) {
    IPAddress ip;
    if (!IPFromAddrInfo(cursor, &ip)) continue;
    if (family != kAfUnspec && ip.family() != family) continue;
    addresses->push_back(ip);
  }
  platform::FreeAddressInfo(result);
  return 0;
}

}  // namespace vesk_base

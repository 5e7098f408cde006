// Host name lookup through the system resolver.
#ifndef PLATFORM_RESOLVER_H_
#define PLATFORM_RESOLVER_H_

#include <netdb.h>

namespace platform {

// getaddrinfo for |host| without a service, with hints of |family| (a host
// AF_* value) and |flags| (AI_* values). Returns 0 and the result list in
// |*result| (free it with FreeAddressInfo), or the project's error value for
// the lookup failure (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY,
// WSANO_DATA, or a mapped errno value) with |*result| null.
int GetAddressInfo(const char* host, int family, int flags,
                   struct addrinfo** result);
void FreeAddressInfo(struct addrinfo* info);

// The project's error value for a getaddrinfo result (0 stays 0).
int ErrorFromAddrInfoError(int gai_error, int errno_value);

}  // namespace platform

#endif  // PLATFORM_RESOLVER_H_

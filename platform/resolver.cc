/*
 * Looks up a host's addresses with getaddrinfo and translates its failures into the project's
 * error values. A successful lookup hands the list to the caller, who gives it back through
 * FreeAddressInfo.
 */
#include "platform/resolver.h"

#include <string.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {

int ErrorFromAddrInfoError(int gai_error, int errno_value) {
  switch (gai_error) {
    case 0:
      return 0;
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
#ifdef EAI_NODATA
    // Not every C library defines this code and the next, hence the guards.
    case EAI_NODATA:
      return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return WSANO_DATA;
#endif
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_FAMILY:
      return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
      return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS:
      return WSAEINVAL;
    case EAI_SYSTEM:
      // EAI_SYSTEM leaves the real cause in errno; a zero there names none, so the general failure
      // is returned.
      if (errno_value != 0) return ErrorFromErrno(errno_value);
      return WSANO_RECOVERY;
    default:
      return WSANO_RECOVERY;
  }
}

int GetAddressInfo(const char* host, int family, int flags,
                   struct addrinfo** result) {
  if (!result) return WSAEINVAL;
  *result = nullptr;
  // getaddrinfo needs a host or a service, and no service is passed below.
  if (!host) return WSAHOST_NOT_FOUND;
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  hints.ai_flags = flags;
  // One entry per address: without a socket type the system repeats every
  // address once for each type it supports.
  hints.ai_socktype = SOCK_STREAM;
  // Cleared so that a value left by an earlier call cannot pass for the cause of this failure.
  errno = 0;
  const int rv = getaddrinfo(host, nullptr, &hints, result);
  if (rv != 0) {
    const int error = ErrorFromAddrInfoError(rv, errno);
    *result = nullptr;
    return error;
  }
  return 0;
}

void FreeAddressInfo(struct addrinfo* info) {
  if (info) freeaddrinfo(info);
}

}  // namespace platform

#ifndef PLATFORM_ICMP_H_
#define PLATFORM_ICMP_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

namespace platform {

enum class IcmpResult {
  kFailed,    // nothing sent or an unexpected error (see the error code)
  kTooLarge,  // the packet needs fragmentation, which was forbidden
  kTimedOut,  // no answer within the time-out
  kAnswered,  // an answer to the request arrived
};

// One ICMP echo endpoint for one family (AF_INET or AF_INET6, host values):
// an ICMP datagram socket where the system permits it, else a raw socket
// (needs the privilege), else invalid.
class IcmpSocket {
 public:
  explicit IcmpSocket(int host_family);
  ~IcmpSocket();
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  // The project error value of the failed open.
  int open_error() const { return open_error_; }
  bool raw() const { return raw_; }

  // Sends one echo request with the payload to dest and waits up to
  // timeout_ms for the answer. TTL (hop limit) as given; allow_fragments
  // false sets the don't-fragment rule. On kFailed, *error (when given) holds
  // the project error value.
  IcmpResult Echo(const sockaddr_storage& dest, socklen_t dest_len,
                  const void* payload, size_t size, int timeout_ms, int ttl,
                  bool allow_fragments, int* error);

  // Closes the socket; 0, or -1 with the error in LastSocketError().
  int Close();

 private:
  int family_;
  int fd_;
  bool raw_;
  int open_error_;
  uint16_t id_;
  uint16_t sequence_;
};

}  // namespace platform

#endif  // PLATFORM_ICMP_H_

#ifndef VESK_BASE_WINPING_H_
#define VESK_BASE_WINPING_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "vesk/base/ipaddress.h"

namespace platform {
class IcmpSocket;
}

namespace vesk_base {

// Sends one ICMP echo request to an IPv4 or IPv6 address and classifies the
// answer. Used to find the largest packet that reaches a peer unfragmented.
class WinPing {
 public:
  enum PingResult {
    PING_FAIL = 0,
    PING_TOO_LARGE = 1,
    PING_TIMEOUT = 2,
    PING_SUCCESS = 3,
  };

  WinPing();
  ~WinPing();
  WinPing(const WinPing&) = delete;
  WinPing& operator=(const WinPing&) = delete;

  bool IsValid() const { return valid_; }

  PingResult Ping(const IPAddress& ip, uint32_t data_size, uint32_t timeout_millis,
                  uint8_t ttl, bool allow_fragments);

  // Reply buffer size for a payload of data_size bytes: IPv4 n + 28 (at
  // least 36), IPv6 n + 52, other families 0.
  static uint32_t ReplySize(uint32_t data_size, int family);

  // The current buffer sizes (they only grow).
  uint32_t data_size() const { return dlen_; }
  uint32_t reply_size() const { return rlen_; }

 private:
  std::unique_ptr<platform::IcmpSocket> icmp_;
  std::unique_ptr<platform::IcmpSocket> icmp6_;
  std::unique_ptr<char[]> data_;
  uint32_t dlen_;
  std::unique_ptr<char[]> reply_;
  uint32_t rlen_;
  bool valid_;
};

class SocketAddress;

// The socket MTU estimate shared by the socket kinds: pings |remote| with the
// don't-fragment flag at the classic path-MTU plateaus (largest first, the
// IP and ICMP headers of the address's own family deducted) and stores the
// first plateau that is not too large in |*mtu|. Returns 0, or -1 with
// |*error| set: not connected (an unspecified or any address), EINVAL when
// pinging is not possible or fails.
int EstimateMTUByPing(const SocketAddress& remote, uint16_t* mtu, int* error);

}  // namespace vesk_base

#endif  // VESK_BASE_WINPING_H_

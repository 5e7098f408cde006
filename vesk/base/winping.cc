/*
 * Sends ICMP echoes through one socket per address family and turns the outcome into a PingResult;
 * the MTU estimate is built on top by pinging with ever smaller payloads. The constructor opens
 * the sockets and sets valid_, and Ping refuses to work without it. Payload and reply buffers are
 * kept between calls and replaced when a larger one is needed, so calls on one object must not
 * overlap.
 */
#include "vesk/base/winping.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "platform/errors.h"
#include "platform/icmp.h"
#include "vesk/base/logging.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/win32.h"

namespace vesk_base {

uint32_t WinPing::ReplySize(uint32_t data_size, int family) {
  if (family == kAfInet) {
    // An echo reply record plus the payload and room for an ICMP error.
    uint32_t size = data_size + 28;
    // The floor covers payloads up to 8 bytes: 8 + 28 = 36, while 9 gives 37.
    return size < 36 ? 36 : size;
  }
  if (family == kAfInet6) return data_size + 52;
  return 0;
}

WinPing::WinPing() : dlen_(0), rlen_(0), valid_(false) {
  // The ICMP service needs no library on this system; opening the
  // endpoints is what can fail.
  icmp_ = std::make_unique<platform::IcmpSocket>(AF_INET);
  if (!icmp_->IsValid()) {
    LOG(LS_ERROR) << "IcmpCreateFile: " << icmp_->open_error();
    return;
  }
  // IPv6 is optional: when its socket fails to open, the object stays valid for IPv4 and pings to
  // IPv6 addresses return PING_FAIL.
  if (HasIPv6Enabled()) {
    icmp6_ = std::make_unique<platform::IcmpSocket>(AF_INET6);
    if (!icmp6_->IsValid()) {
      LOG(LS_ERROR) << "Icmp6CreateFile: " << icmp6_->open_error();
    }
  }
  rlen_ = ReplySize(dlen_, kAfInet);
  reply_ = std::make_unique<char[]>(rlen_);
  valid_ = true;
}

WinPing::~WinPing() {
  if (icmp_ && icmp_->IsValid() && icmp_->Close() != 0) {
    LOG(LS_WARNING) << "IcmpCloseHandle: " << platform::LastSocketError();
  }
  if (icmp6_ && icmp6_->IsValid() && icmp6_->Close() != 0) {
    LOG(LS_WARNING) << "Icmp6CloseHandle: " << platform::LastSocketError();
  }
}

WinPing::PingResult WinPing::Ping(const IPAddress& ip, uint32_t data_size,
                                  uint32_t timeout_millis, uint8_t ttl,
                                  bool allow_fragments) {
  if (!valid_) return PING_FAIL;

  if (data_size > dlen_) {
    data_ = std::make_unique<char[]>(data_size);
    // dlen_ is the capacity; a smaller later payload sends just the first data_size bytes of the
    // same filler.
    memset(data_.get(), 'z', data_size);
    dlen_ = data_size;
  }
  const uint32_t reply_size = ReplySize(data_size, ip.family());
  if (reply_size > rlen_) {
    reply_ = std::make_unique<char[]>(reply_size);
    rlen_ = reply_size;
  }

  platform::IcmpSocket* icmp = nullptr;
  if (ip.family() == kAfInet) icmp = icmp_.get();
  if (ip.family() == kAfInet6) icmp = icmp6_.get();

  // These presets stand when the address is of neither family or its socket is not open, so such a
  // call ends in the log line and PING_FAIL.
  int error = WSAEINVAL;
  platform::IcmpResult result = platform::IcmpResult::kFailed;
  if (icmp && icmp->IsValid()) {
    sockaddr_storage dest;
    size_t dest_len = SocketAddress(ip, 0).ToSockAddrStorage(&dest);
    // Time-outs beyond INT_MAX ms are as good as forever.
    int timeout = timeout_millis > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout_millis);
    result = icmp->Echo(dest, static_cast<socklen_t>(dest_len), data_.get(), data_size,
                        timeout, ttl, allow_fragments, &error);
  }

  switch (result) {
    case platform::IcmpResult::kAnswered:
      return PING_SUCCESS;
    case platform::IcmpResult::kTooLarge:
      return PING_TOO_LARGE;
    case platform::IcmpResult::kTimedOut:
      return PING_TIMEOUT;
    case platform::IcmpResult::kFailed:
      break;
  }
  LOG(LS_ERROR) << "IcmpSendEcho(" << ip.ToString() << ", " << data_size << "): " << error;
  return PING_FAIL;
}

namespace {

// Path MTU plateaus, largest first; the search stops after 296 (the
// smaller plateaus are never tried).
constexpr uint16_t kPacketMaximums[] = {65535, 32000, 17914, 8166, 4352,
                                        2002,  1492,  1006,  508,  296};

// ICMP header plus the IP header of the family.
constexpr int kIcmpHeaderSize = 8;
constexpr int kIpv4HeaderSize = 20;
constexpr int kIpv6HeaderSize = 40;

}  // namespace

int EstimateMTUByPing(const SocketAddress& remote, uint16_t* mtu, int* error) {
  // An unconnected socket has no remote address at all (unspecified).
  if (remote.IsAnyIP() || IPIsUnspec(remote.ipaddr())) {
    *error = WSAENOTCONN;
    return -1;
  }
  WinPing ping;
  if (!ping.IsValid()) {
    *error = EINVAL;
    return -1;
  }
  // Plateaus count whole packets, but Ping takes the payload alone: 1492 becomes 1464 for IPv4 and
  // 1444 for IPv6. The smallest, 296 - 48 = 248, keeps the subtraction positive.
  const int header_size =
      kIcmpHeaderSize +
      (remote.family() == kAfInet6 ? kIpv6HeaderSize : kIpv4HeaderSize);
  for (uint16_t plateau : kPacketMaximums) {
    WinPing::PingResult result =
        ping.Ping(remote.ipaddr(), plateau - header_size, 0, 1, false);
    if (result == WinPing::PING_FAIL) {
      *error = EINVAL;
      return -1;
    }
    // A time-out counts as a fit: with a wait of 0 ms no echo reply is needed, and only
    // PING_TOO_LARGE moves on to the next plateau.
    if (result != WinPing::PING_TOO_LARGE) {
      *mtu = plateau;
      return 0;
    }
  }
  return -1;
}

}  // namespace vesk_base

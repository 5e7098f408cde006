/*
 * Sends an ICMP echo request over IPv4 or IPv6 and waits for what comes back. The constructor
 * opens a datagram ICMP socket, or a raw one when that fails, and raw_ steers the rest: a datagram
 * socket reports ICMP errors through its error queue, while a raw one delivers them as ordinary
 * messages that Echo has to take apart. Echo recognises its request by the sequence number, on raw
 * sockets by id_ as well, and drops unrelated messages while it waits. Once the socket failed to
 * open or was closed, Echo gives WSAEINVAL.
 */
#include "platform/icmp.h"

#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"

namespace platform {

namespace {

constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kIpv6HeaderSize = 40;

// Echo and error message types of both protocol versions.
constexpr uint8_t kEchoRequest4 = 8;
constexpr uint8_t kEchoReply4 = 0;
constexpr uint8_t kUnreachable4 = 3;
constexpr uint8_t kFragNeededCode4 = 4;
constexpr uint8_t kTimeExceeded4 = 11;
constexpr uint8_t kParamProblem4 = 12;
constexpr uint8_t kEchoRequest6 = 128;
constexpr uint8_t kEchoReply6 = 129;
constexpr uint8_t kUnreachable6 = 1;
constexpr uint8_t kPacketTooBig6 = 2;
constexpr uint8_t kTimeExceeded6 = 3;
constexpr uint8_t kParamProblem6 = 4;

// Adds up big-endian 16-bit words, folds the carries back into the low 16 bits and inverts the
// result; an odd last byte counts as the high half of a word. The bytes 08 00 00 00 00 01 00 02
// add up to 0x0803 and give 0xF7FC.
uint16_t Checksum(const uint8_t* data, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (len & 1) sum += data[len - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void Write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The counter gives sockets opened in a row by one process different ids. Only the low 16 bits are
// kept: process 5000 with counter 2 gives 155002, stored as 23930.
uint16_t NextId() {
  static std::atomic<uint16_t> counter{0};
  return static_cast<uint16_t>(::getpid() * 31 + counter.fetch_add(1));
}

}  // namespace

IcmpSocket::IcmpSocket(int host_family)
    : family_(host_family),
      fd_(-1),
      raw_(false),
      open_error_(0),
      id_(NextId()),
      sequence_(0) {
  const int proto =
      family_ == AF_INET6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
  // Linux grants datagram ICMP sockets to the groups in ping_group_range, whereas a raw one needs
  // CAP_NET_RAW. When both fail, open_error_ tells of the raw attempt.
  fd_ = ::socket(family_, SOCK_DGRAM | SOCK_CLOEXEC, proto);
  if (fd_ < 0) {
    fd_ = ::socket(family_, SOCK_RAW | SOCK_CLOEXEC, proto);
    raw_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    open_error_ = ErrorFromErrno(errno);
    return;
  }
  if (!raw_) {
    // Datagram sockets learn of ICMP errors through the error queue.
    int on = 1;
    if (family_ == AF_INET6) {
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
    } else {
      ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
    }
  }
}

IcmpSocket::~IcmpSocket() { Close(); }

int IcmpSocket::Close() {
  // The destructor calls this too; after an explicit Close it finds -1 and leaves the last socket
  // error alone.
  if (fd_ < 0) return 0;
  int result = ::close(fd_);
  SetLastSocketError(result < 0 ? ErrorFromErrno(errno) : 0);
  fd_ = -1;
  return result;
}

IcmpResult IcmpSocket::Echo(const sockaddr_storage& dest, socklen_t dest_len,
                            const void* payload, size_t size, int timeout_ms,
                            int ttl, bool allow_fragments, int* error) {
  int unused_error;
  if (!error) error = &unused_error;
  *error = 0;
  if (fd_ < 0) {
    *error = WSAEINVAL;
    return IcmpResult::kFailed;
  }
  const bool v6 = family_ == AF_INET6;
  if (dest.ss_family != family_) {
    *error = WSAEAFNOSUPPORT;
    return IcmpResult::kFailed;
  }

  // With DO the packet may not be fragmented, and a send above the known path MTU fails with
  // EMSGSIZE, reported below as kTooLarge. The IPv6 option takes the same values.
  int pmtu = allow_fragments ? IP_PMTUDISC_DONT : IP_PMTUDISC_DO;
  int dontfrag = allow_fragments ? 0 : 1;
  int rc;
  if (v6) {
    rc = ::setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof(ttl));
    if (rc == 0) rc = ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &pmtu, sizeof(pmtu));
    if (rc == 0) rc = ::setsockopt(fd_, IPPROTO_IPV6, IPV6_DONTFRAG, &dontfrag, sizeof(dontfrag));
  } else {
    rc = ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
    if (rc == 0) rc = ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu));
  }
  if (rc < 0) {
    *error = ErrorFromErrno(errno);
    return IcmpResult::kFailed;
  }

  // A new number for each request keeps a late reply to an earlier, timed-out one from matching.
  const uint16_t sequence = ++sequence_;
  // Zero-filled, so the code byte is 0 and the checksum field adds nothing while Checksum runs.
  // The checksum covers the whole packet and therefore has to be written last.
  std::vector<uint8_t> packet(kIcmpHeaderSize + size);
  packet[0] = v6 ? kEchoRequest6 : kEchoRequest4;
  Write16(&packet[4], id_);
  Write16(&packet[6], sequence);
  if (size) memcpy(&packet[kIcmpHeaderSize], payload, size);
  // The system fills the checksum of ICMPv6 (and of datagram ICMP sockets).
  if (!v6) Write16(&packet[2], Checksum(packet.data(), packet.size()));

  ssize_t sent = ::sendto(fd_, packet.data(), packet.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&dest), dest_len);
  if (sent < 0) {
    if (errno == EMSGSIZE) return IcmpResult::kTooLarge;
    *error = ErrorFromErrno(errno);
    return IcmpResult::kFailed;
  }

  // Datagram sockets get their own identifier from the system, which also
  // filters replies by it; raw sockets see every ICMP message.
  auto ours = [&](const uint8_t* icmp, size_t len, bool check_id) {
    return len >= kIcmpHeaderSize && Read16(icmp + 6) == sequence &&
           (!check_id || Read16(icmp + 4) == id_);
  };

  std::vector<uint8_t> buffer(65536 + 512);
  // One deadline for the whole wait: unrelated messages and interrupted polls do not extend it.
  // With a timeout of 0 or less, what has already arrived is still looked at.
  const int64_t deadline = RealMonotonicMillis() + (timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    int64_t left = deadline - RealMonotonicMillis();
    pollfd pfd = {fd_, POLLIN, 0};
    int n = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = ErrorFromErrno(errno);
      return IcmpResult::kFailed;
    }
    if (n == 0) return IcmpResult::kTimedOut;

    // poll reports POLLERR without being asked for it.
    if (pfd.revents & POLLERR) {
      // An ICMP error about a request of ours (datagram sockets).
      char control[512];
      iovec iov = {buffer.data(), buffer.size()};
      msghdr msg = {};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof(control);
      // The data returned is the request that failed, from its ICMP header on, and the error
      // itself comes as a control message. The id is not compared because the system put its own
      // in.
      ssize_t got = ::recvmsg(fd_, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (got >= 0 && ours(buffer.data(), static_cast<size_t>(got), false)) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
          if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
              (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            sock_extended_err ee;
            memcpy(&ee, CMSG_DATA(c), sizeof(ee));
            if (ee.ee_errno == EMSGSIZE) return IcmpResult::kTooLarge;
          }
        }
        // Other errors, such as time exceeded, count as an answer too, so kAnswered does not mean
        // that the destination itself replied.
        return IcmpResult::kAnswered;
      }
      continue;
    }
    if (!(pfd.revents & POLLIN)) continue;

    ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      *error = ErrorFromErrno(errno);
      return IcmpResult::kFailed;
    }
    const uint8_t* icmp = buffer.data();
    size_t len = static_cast<size_t>(got);
    if (raw_ && !v6) {
      // Raw IPv4 sockets deliver the IP header too.
      if (len < 20) continue;
      // The low four bits give the header length in 32-bit words: 0x45 means 5 * 4 = 20 bytes, and
      // IP options make it longer.
      size_t ihl = (icmp[0] & 0x0F) * 4u;
      if (len < ihl + kIcmpHeaderSize) continue;
      icmp += ihl;
      len -= ihl;
    }
    const uint8_t type = icmp[0];
    if (type == (v6 ? kEchoReply6 : kEchoReply4)) {
      if (ours(icmp, len, raw_)) return IcmpResult::kAnswered;
      continue;
    }
    // A datagram socket gets its errors from the queue above, so only raw sockets go on.
    if (!raw_) continue;
    // An error message quoting our request: the quoted IP header follows the
    // 8-byte ICMP header, then the start of our echo request.
    const bool error_type =
        v6 ? (type == kUnreachable6 || type == kPacketTooBig6 ||
              type == kTimeExceeded6 || type == kParamProblem6)
           : (type == kUnreachable4 || type == kTimeExceeded4 || type == kParamProblem4);
    // The 20 bytes are required before inner[0] is read for the quoted header's length.
    if (!error_type || len < kIcmpHeaderSize + 20) continue;
    const uint8_t* inner = icmp + kIcmpHeaderSize;
    size_t inner_len = len - kIcmpHeaderSize;
    size_t inner_ip = v6 ? kIpv6HeaderSize : (inner[0] & 0x0F) * 4u;
    // Eight quoted bytes after the IP header are enough, as they hold the type, id and sequence.
    // With a 20-byte IPv4 header that makes 28.
    if (inner_len < inner_ip + kIcmpHeaderSize) continue;
    const uint8_t* quoted = inner + inner_ip;
    // A raw socket also sees errors about other programs' requests, so here the id must match as
    // well.
    if (quoted[0] != (v6 ? kEchoRequest6 : kEchoRequest4) ||
        !ours(quoted, inner_len - inner_ip, true)) {
      continue;
    }
    // Both messages say that the packet was too big for a link on the way and could not be
    // fragmented there.
    if (v6 ? type == kPacketTooBig6 : (type == kUnreachable4 && icmp[1] == kFragNeededCode4)) {
      return IcmpResult::kTooLarge;
    }
    return IcmpResult::kAnswered;
  }
}

}  // namespace platform

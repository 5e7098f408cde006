/*
 * Carries RTP and RTCP over pairs of UDP sockets, with optional source sockets that take over
 * sending from the receive sockets. Outgoing packets go to a destination address built in advance
 * from the stored IP text and ports. Incoming ones pass from the static socket callbacks through
 * the address and port filters to the registered receiver. One lock guards sockets and settings, a
 * second the filters and the last sender, and a third the receiver pointer. TOS and PCP marking on
 * one side and QoS on the other exclude each other, and marking needs sockets to exist first. IPv6
 * has to be chosen before sockets are made, since it decides their family.
 */
#include "morva/udp_transport/udptransportimpl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "morva/system/trace.h"
#include "morva/udp_transport/trafficcontrol.h"
#include "morva/udp_transport/udpsocketmanager.h"

namespace morva {

namespace {

void CopyIpText(char* out, const char* in, size_t size) {
  std::snprintf(out, size, "%s", in != nullptr ? in : "");
}

bool IsMulticastV4(const char* ip) {
  in_addr a;
  if (inet_pton(AF_INET, ip, &a) != 1) return false;
  const uint32_t host = ntohl(a.s_addr);
  return host >= 0xE0000000u && host <= 0xEFFFFFFFu;
}

// Treats anything but AF_INET6 as IPv4, so the caller must have checked the family first, as
// IPAddress does. The result is in host order.
uint16_t PortOf(const SocketAddress& a) {
  return a.ss_family == AF_INET6
             ? ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port)
             : ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

bool IsIpV4Valid(const char* ip, size_t len) {
  if (len < 1 || len > 15) return false;
  int dots = 0;
  size_t partStart = 0;
  // Runs one step past the last character, so the final part is checked at i == len just as the
  // others are at their dots. The i == len test comes first and keeps ip[len] from being read.
  for (size_t i = 0; i <= len; ++i) {
    if (i == len || ip[i] == '.') {
      if (i < len) {
        ++dots;
        if (i - partStart > 3) return false;
      }
      // A part is read as a number up to its first non-digit.
      int value = 0;
      for (size_t k = partStart; k < i && ip[k] >= '0' && ip[k] <= '9'; ++k)
        value = value * 10 + (ip[k] - '0');
      if (value > 255) return false;
      partStart = i + 1;
    }
  }
  return dots == 3;
}

}  // namespace

// The manager is obtained before the transport, which uses it to make its sockets. Each transport
// made here should be given to Destroy, which also returns the manager.
UdpTransportImpl* UdpTransport::Create(int32_t id, uint8_t& numSocketThreads) {
  UdpSocketManager* manager = UdpSocketManager::Create(id, numSocketThreads);
  return new UdpTransportImpl(id, new UdpSocketWrapperFactory(), manager);
}

void UdpTransport::Destroy(UdpTransportImpl* transport) {
  if (transport == nullptr) return;
  // Deleting the transport closes its sockets, so this must come before the manager they were made
  // with is returned. A null transport skips both steps.
  delete transport;
  UdpSocketManager::Return();
}

// Checks the form of the text by scanning it and does not convert it. For IPv6 it counts colons,
// double colons and dots, and hands a dotted tail to the IPv4 check.
bool UdpTransport::IsIpAddressValid(const char* ipadr, bool ipV6) {
  if (ipadr == nullptr) return false;
  // Stops looking for the end after 64 characters; such a length is over the limit of both
  // families.
  const size_t len = strnlen(ipadr, 64);
  if (!ipV6) return IsIpV4Valid(ipadr, len);
  // Eight groups of four digits and seven colons make 39 characters, the longest form allowed.
  if (len < 1 || len > 39) return false;
  int colons = 0;
  int dots = 0;
  int doubleColons = 0;
  size_t lastColon = 0;
  size_t sinceColon = 0;
  bool seenColon = false;
  for (size_t i = 0; i < len; ++i) {
    const char c = ipadr[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
    if (c == ':') {
      if (dots > 0) return false;  // no colon after a dot
      // Counts places where two colons touch. "1::2::3" counts two and is refused below, because
      // with two gaps the number of missing groups is ambiguous.
      if (i > 0 && ipadr[i - 1] == ':') ++doubleColons;
      ++colons;
      lastColon = i;
      seenColon = true;
      sinceColon = 0;
    } else {
      if (c == '.') ++dots;
      // A group may have four digits, so "12345::1" fails at its fifth character. A dot has
      // already been counted when it gets here, so the limit does not apply to the dotted tail.
      if (++sinceColon > 4 && dots == 0) return false;
    }
  }
  if (!seenColon || colons < 2 || colons > 7 || doubleColons > 1) return false;
  if (dots == 0) return len - lastColon - 1 <= 4;
  if (dots != 3) return false;
  const char* v4 = ipadr + lastColon + 1;
  const size_t v4len = len - lastColon - 1;
  return v4len == 0 || IsIpV4Valid(v4, v4len);
}

uint32_t UdpTransport::InetAddrIPV4(const char* ip) {
  return ip != nullptr ? inet_addr(ip) : INADDR_NONE;
}

int32_t UdpTransport::InetPresentationToNumeric(int32_t af, const char* src,
                                                void* dst) {
  // Families 23 and 2 are translated to the platform's own constants, and other values are passed
  // on as they are. Success is 0 and failure -1, not the 1, 0 and -1 of inet_pton.
  const int family = af == 23 ? AF_INET6 : af == 2 ? AF_INET : af;
  return src != nullptr && dst != nullptr && inet_pton(family, src, dst) == 1
             ? 0
             : -1;
}

// Resolves the machine's own host name and takes the first IPv4 address found, in host order. On
// failure localIP is left as it was.
int32_t UdpTransport::LocalHostAddress(uint32_t& localIP) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  // The buffer starts zeroed and gethostname is told of one byte less, so the name stays
  // terminated even if it is cut.
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0 ||
      getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) {
    Trace::Add(kTraceWarning, kTraceTransport, -1,
               "gethostbyname failed, error:%d", errno);
    return -1;
  }
  localIP = ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(result);
  return 0;
}

// Writes 16 raw bytes in network order. The hints limit the lookup to AF_INET6, which is what
// makes the cast to sockaddr_in6 in the loop valid.
int32_t UdpTransport::LocalHostAddressIPV6(uint8_t ipAddress[16]) {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) {
    Trace::Add(kTraceWarning, kTraceTransport, -1, "gethostname failed");
    return -1;
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET6;
  addrinfo* result = nullptr;
  const int r = getaddrinfo(host, nullptr, &hints, &result);
  if (r != 0) {
    Trace::Add(kTraceWarning, kTraceTransport, -1,
               "getaddrinfo failed, error:%d", r);
    return -1;
  }
  bool found = false;
  for (addrinfo* a = result; a != nullptr && !found; a = a->ai_next) {
    const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr;
    // A loopback address is taken only when it is the last entry. With ::1 followed by fe80::1 the
    // second is copied; with ::1 alone, that one is.
    if (IN6_IS_ADDR_LOOPBACK(&v6) && a->ai_next != nullptr) continue;
    std::memcpy(ipAddress, &v6, 16);
    found = true;
  }
  freeaddrinfo(result);
  if (!found) {
    Trace::Add(kTraceWarning, kTraceTransport, -1,
               "getaddrinfo failed to find address");
    return -1;
  }
  return 0;
}

// Converts a socket address to text and a port in host order. On input size is the capacity of ip,
// and on success it becomes the text length without the terminator. On failure ip, size and port
// are left unchanged.
int32_t UdpTransport::IPAddress(const SocketAddress& address, char* ip,
                                uint32_t& size, uint16_t& port) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw =
      address.ss_family == AF_INET6
          ? static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)
          : static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  // The family is tested before inet_ntop runs. Up to this point raw has only been formed as a
  // pointer and not read.
  if ((address.ss_family != AF_INET && address.ss_family != AF_INET6) ||
      inet_ntop(address.ss_family, raw, text, sizeof(text)) == nullptr ||
      text[0] == '\0' || ip == nullptr || size == 0) {
    return -1;
  }
  std::snprintf(ip, size, "%s", text);
  // Measured on the output buffer, so if the text was cut to fit, the length reported is that of
  // the cut text.
  size = static_cast<uint32_t>(strlen(ip));
  port = PortOf(address);
  return 0;
}

// Makes no sockets; that waits for InitializeReceiveSockets, InitializeSourcePorts or the first
// send. The manager may be null, in which case the two initializers return -1.
UdpTransportImpl::UdpTransportImpl(int32_t id,
                                   UdpSocketWrapperFactory* factory,
                                   UdpSocketManager* manager)
    : id_(id),
      socketCreator_(factory),
      crit_(CriticalSectionWrapper::CreateCriticalSection()),
      critFilter_(CriticalSectionWrapper::CreateCriticalSection()),
      critPacketCallback_(CriticalSectionWrapper::CreateCriticalSection()),
      mgr_(manager),
      cachLock_(RWLockWrapper::CreateRWLock()) {
  Trace::Add(kTraceMemory, kTraceTransport, id_, "%s created",
             "morva::UdpTransportImpl::UdpTransportImpl");
}

// The receive sockets call back with a pointer to this object, so they have to be closed before
// its members are destroyed.
UdpTransportImpl::~UdpTransportImpl() {
  CloseSendSockets();
  CloseReceiveSockets();
  Trace::Add(kTraceMemory, kTraceTransport, id_, "%s deleted",
             "morva::UdpTransportImpl::~UdpTransportImpl");
}

int32_t UdpTransportImpl::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped lock(crit_.get());
  id_ = id;
  if (mgr_ != nullptr) mgr_->ChangeUniqueId(id);
  for (UdpSocketWrapper* s : {ptrRtpSocket_, ptrRtcpSocket_, ptrSendRtpSocket_,
                              ptrSendRtcpSocket_}) {
    if (s != nullptr) s->ChangeUniqueId(id);
  }
  return 0;
}

// Holds the code of the last failure that recorded one. Success does not clear it, and some
// failures return -1 without setting it, so it means something only right after a failed call.
UdpTransport::ErrorCode UdpTransportImpl::LastError() const {
  return lastError_;
}

// Called with crit_ held, except from the destructor. The pointers are cleared because a closed
// socket must not be used again.
void UdpTransportImpl::CloseSendSockets() {
  if (ptrSendRtpSocket_ != nullptr) ptrSendRtpSocket_->CloseBlocking();
  if (ptrSendRtcpSocket_ != nullptr) ptrSendRtcpSocket_->CloseBlocking();
  ptrSendRtpSocket_ = ptrSendRtcpSocket_ = nullptr;
}

void UdpTransportImpl::CloseReceiveSockets() {
  if (ptrRtpSocket_ != nullptr) ptrRtpSocket_->CloseBlocking();
  if (ptrRtcpSocket_ != nullptr) ptrRtcpSocket_->CloseBlocking();
  ptrRtpSocket_ = ptrRtcpSocket_ = nullptr;
  // Without this reset StartReceiving would return early for the next pair of sockets and they
  // would never be started.
  receiving_ = false;
}

// Source sockets take precedence over receive sockets for sending, marking and QoS. The caller
// must hold crit_, as for the other methods whose names end in Locked.
UdpSocketWrapper* UdpTransportImpl::RtpSocketLocked() const {
  return ptrSendRtpSocket_ != nullptr ? ptrSendRtpSocket_ : ptrRtpSocket_;
}

UdpSocketWrapper* UdpTransportImpl::RtcpSocketLocked() const {
  return ptrSendRtcpSocket_ != nullptr ? ptrSendRtcpSocket_ : ptrRtcpSocket_;
}

// The lock is released on return, so the pointer is good only until a later call closes or
// replaces the sockets.
UdpSocketWrapper* UdpTransportImpl::RtpSocket() const {
  CriticalSectionScoped lock(crit_.get());
  return RtpSocketLocked();
}

UdpSocketWrapper* UdpTransportImpl::RtcpSocket() const {
  CriticalSectionScoped lock(crit_.get());
  return RtcpSocketLocked();
}

// Chooses the address family from ipV6Enabled_, the same flag the sockets are created with, so
// address and socket match.
void UdpTransportImpl::BuildSockaddrIn(uint16_t port, const char* ip,
                                       SocketAddress& out) const {
  // Clears the whole storage, so fields not set below, such as the IPv6 scope, are zero and not
  // leftovers.
  std::memset(&out, 0, sizeof(out));
  if (ipV6Enabled_) {
    sockaddr_in6& a = reinterpret_cast<sockaddr_in6&>(out);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, ip, &a.sin6_addr);
  } else {
    sockaddr_in& a = reinterpret_cast<sockaddr_in&>(out);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip);
  }
}

// The built address is what SendOfKind sends to, so this must run again whenever destIP_ or
// destPort_ changes. The RTCP version below follows the same rule.
void UdpTransportImpl::BuildRemoteRTPAddr() {
  BuildSockaddrIn(destPort_, destIP_, remoteRTPAddr_);
}

void UdpTransportImpl::BuildRemoteRTCPAddr() {
  BuildSockaddrIn(destPortRTCP_, destIP_, remoteRTCPAddr_);
}

// Fetches the pair in use and requires both sockets to exist with a valid handle; otherwise it
// records kSocketInvalid. The caller must hold crit_.
bool UdpTransportImpl::ValidSocketsLocked(UdpSocketWrapper*& rtp,
                                          UdpSocketWrapper*& rtcp) {
  rtp = RtpSocketLocked();
  rtcp = RtcpSocketLocked();
  if (rtp == nullptr || !rtp->ValidHandle() || rtcp == nullptr ||
      !rtcp->ValidHandle()) {
    lastError_ = kSocketInvalid;
    return false;
  }
  return true;
}

bool UdpTransportImpl::SetMulticastTtl() {
  UdpSocketWrapper* rtp = nullptr;
  UdpSocketWrapper* rtcp = nullptr;
  if (!ValidSocketsLocked(rtp, rtcp)) return false;
  // The system default for multicast is 1, which would keep packets on the local network.
  const int ttl = 64;
  if (!rtp->SetSockopt(IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl))) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "setsockopt for multicast error on RTP socket");
    if (ptrRtpSocket_ != nullptr) ptrRtpSocket_->CloseBlocking();
    ptrRtpSocket_ = nullptr;
    lastError_ = kMulticastAddressInvalid;
    return false;
  }
  if (!rtcp->SetSockopt(IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl))) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "setsockopt for multicast error on RTCP socket");
    if (ptrRtpSocket_ != nullptr) ptrRtpSocket_->CloseBlocking();
    ptrRtpSocket_ = nullptr;
    lastError_ = kMulticastAddressInvalid;
    return false;
  }
  return true;
}

// Stores the destination and builds both remote addresses. A null address keeps the stored one and
// changes only the ports. An RTCP port of 0 means the RTP port plus one, so 5004 gives 5005.
int32_t UdpTransportImpl::SetSendDestination(const char* ipaddr,
                                             uint16_t rtpPort,
                                             uint16_t rtcpPort) {
  bool multicast = false;
  {
    CriticalSectionScoped lock(crit_.get());
    destPort_ = rtpPort;
    destPortRTCP_ = rtcpPort == 0 ? static_cast<uint16_t>(rtpPort + 1) : rtcpPort;
    const char* ip = ipaddr != nullptr ? ipaddr : destIP_;
    if (!IsIpAddressValid(ip, ipV6Enabled_)) {
      // Ports of 0 mark the destination as unset, which makes SendOfKind and SetQoSStatus refuse
      // until a valid one is given.
      destPort_ = destPortRTCP_ = 0;
      lastError_ = kIpAddressInvalid;
      return -1;
    }
    if (ipaddr != nullptr) CopyIpText(destIP_, ipaddr, ipV6Enabled_ ? 64 : 16);
    BuildRemoteRTPAddr();
    BuildRemoteRTCPAddr();
    multicast = !ipV6Enabled_ && IsMulticastV4(destIP_);
  }
  if (ipV6Enabled_ && qos_) {
    Trace::Add(kTraceWarning, kTraceTransport, id_,
               "QOS is enabled but will be ignored since IPv6 is enabled");
  }
  // A multicast destination needs a valid socket pair already in place, since the TTL is a socket
  // option. Without one the call returns -1 with kSocketInvalid, although the destination has been
  // stored.
  if (multicast) {
    CriticalSectionScoped lock(crit_.get());
    if (!SetMulticastTtl()) return -1;
  }
  return 0;
}

// Reports the result by return value and leaves it to the caller to store it in lastError_. A null
// socket is accepted and gives kSocketInvalid, so callers can pass on the result of CreateSocket
// unchecked.
UdpTransport::ErrorCode UdpTransportImpl::BindSocket(UdpSocketWrapper* socket,
                                                     uint16_t port,
                                                     const char* ip,
                                                     SocketAddress& bound) {
  if (socket == nullptr) return kSocketInvalid;
  if (!socket->ValidHandle()) return kIpAddressInvalid;
  // The address is built before the bind, so bound is filled in even if binding then fails.
  BuildSockaddrIn(port, ip, bound);
  if (!socket->Bind(bound)) {
    Trace::Add(kTraceWarning, kTraceTransport, id_, "Failed to bind to port:%d ",
               port);
    return kFailedToBindPort;
  }
  return kNoSocketError;
}

UdpTransport::ErrorCode UdpTransportImpl::BindLocalRTPSocket() {
  return BindSocket(ptrRtpSocket_, localPort_, localIP_, localRTPAddr_);
}

UdpTransport::ErrorCode UdpTransportImpl::BindLocalRTCPSocket() {
  return BindSocket(ptrRtcpSocket_, localPortRTCP_, localIP_, localRTCPAddr_);
}

// Replaces the receive pair: it stores the receiver, closes the old sockets, settles ports and
// addresses, then creates and binds the new ones. It does not start reception; StartReceiving does
// that.
int32_t UdpTransportImpl::InitializeReceiveSockets(
    UdpTransportData* packetCallback, uint16_t portnr, const char* ip,
    const char* multicastIpAddr, uint16_t rtcpPort) {
  {
    // The same lock is held while a packet is being delivered, so the receiver cannot be swapped
    // in the middle of a callback.
    CriticalSectionScoped lock(critPacketCallback_.get());
    packetCallback_ = packetCallback;
    if (packetCallback == nullptr) {
      Trace::Add(kTraceStateInfo, kTraceTransport, id_,
                 "Closing down receive sockets");
      return 0;
    }
  }
  CriticalSectionScoped lock(crit_.get());
  // The old pair goes before the arguments are checked, so a call that then fails on a bad port or
  // address leaves no receive sockets.
  CloseReceiveSockets();
  // Port 0 takes the destination port, which lets both directions share one number if
  // SetSendDestination was called before.
  localPort_ = portnr != 0 ? portnr : destPort_;
  if (localPort_ == 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "InitializeReceiveSockets port 0 not allowed");
    lastError_ = kPortInvalid;
    return -1;
  }
  if (rtcpPort != 0) {
    localPortRTCP_ = rtcpPort;
  } else {
    localPortRTCP_ = static_cast<uint16_t>(localPort_ + 1);
    Trace::Add(kTraceStateInfo, kTraceTransport, id_,
               "InitializeReceiveSockets RTCP port not configured using RTP "
               "port+1=%d",
               localPortRTCP_);
  }
  if (ip != nullptr) {
    if (!IsIpAddressValid(ip, ipV6Enabled_)) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "InitializeReceiveSockets invalid IP address");
      lastError_ = kIpAddressInvalid;
      return -1;
    }
    CopyIpText(localIP_, ip, sizeof(localIP_));
  } else {
    CopyIpText(localIP_,
               ipV6Enabled_ ? "0000:0000:0000:0000:0000:0000:0000:0000"
                            : "0.0.0.0",
               sizeof(localIP_));
  }
  localMulticastIP_[0] = '\0';
  // The multicast group is used for IPv4 only; with IPv6 enabled the argument is ignored and the
  // stored text stays empty.
  if (multicastIpAddr != nullptr && !ipV6Enabled_) {
    if (!IsIpAddressValid(multicastIpAddr, false)) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "InitializeReceiveSockets invalid IP address");
      lastError_ = kIpAddressInvalid;
      return -1;
    }
    CopyIpText(localMulticastIP_, multicastIpAddr, sizeof(localMulticastIP_));
  }
  if (mgr_ == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "InitializeReceiveSockets no socket manager");
    return -1;
  }
  // New sockets carry no marking, so the recorded state has to match. A stale tos_ would make
  // SetTOSValue refuse the other method and SetQoSStatus refuse altogether.
  useSetSockOpt_ = false;
  tos_ = 0;
  pcp_ = 0;
  // Passing this and a static callback is what routes incoming packets back to this object.
  ptrRtpSocket_ = socketCreator_->CreateSocket(
      id_, mgr_, this, IncomingRTPCallback, ipV6Enabled_, false);
  ptrRtcpSocket_ = socketCreator_->CreateSocket(
      id_, mgr_, this, IncomingRTCPCallback, ipV6Enabled_, false);
  ErrorCode error = BindLocalRTPSocket();
  if (error != kNoSocketError) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "InitializeReceiveSockets faild to bind RTP socket");
    lastError_ = error;
    // Closes both sockets, so a failed bind does not leave half a pair behind.
    CloseReceiveSockets();
    return -1;
  }
  error = BindLocalRTCPSocket();
  if (error != kNoSocketError) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "InitializeReceiveSockets faild to bind RTCP socket");
    lastError_ = error;
    CloseReceiveSockets();
    return -1;
  }
  // Only the RTP socket joins the group. INADDR_ANY leaves the choice of interface to the system,
  // and a failed join is logged but does not fail the call.
  if (localMulticastIP_[0] != '\0') {
    ip_mreq mreq = {};
    mreq.imr_multiaddr.s_addr = inet_addr(localMulticastIP_);
    mreq.imr_interface.s_addr = INADDR_ANY;
    if (ptrRtpSocket_->SetSockopt(IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq,
                                  sizeof(mreq))) {
      Trace::Add(kTraceDebugInfo, kTraceTransport, id_,
                 "multicast group successfully joined");
    } else {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "setsockopt() for multicast failed, not closing socket");
    }
  }
  return 0;
}

// Source sockets bind to the any-address, so only the port is fixed. The built address is not
// needed afterwards and goes into a local.
UdpTransport::ErrorCode UdpTransportImpl::BindRTPSendSocket() {
  SocketAddress any;
  return BindSocket(ptrSendRtpSocket_, srcPort_,
                    ipV6Enabled_ ? "::" : "0.0.0.0", any);
}

UdpTransport::ErrorCode UdpTransportImpl::BindRTCPSendSocket() {
  SocketAddress any;
  return BindSocket(ptrSendRtcpSocket_, srcPortRTCP_,
                    ipV6Enabled_ ? "::" : "0.0.0.0", any);
}

// Creates a separate pair for sending from chosen ports. From then on these are preferred over the
// receive sockets. An RTCP port of 0 means the RTP port plus one.
int32_t UdpTransportImpl::InitializeSourcePorts(uint16_t rtpPort,
                                                uint16_t rtcpPort) {
  if (rtpPort == 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "InitializeSourcePorts port 0 not allowed");
    lastError_ = kPortInvalid;
    return -1;
  }
  CriticalSectionScoped lock(crit_.get());
  CloseSendSockets();
  if (mgr_ == nullptr) return -1;
  srcPort_ = rtpPort;
  srcPortRTCP_ = rtcpPort == 0 ? static_cast<uint16_t>(rtpPort + 1) : rtcpPort;
  // As with new receive sockets, the new pair starts without marking, so the recorded values are
  // reset.
  useSetSockOpt_ = false;
  tos_ = 0;
  pcp_ = 0;
  // There is no callback, since these sockets are only sent from.
  ptrSendRtpSocket_ = socketCreator_->CreateSocket(id_, mgr_, nullptr, nullptr,
                                                     ipV6Enabled_, false);
  ptrSendRtcpSocket_ = socketCreator_->CreateSocket(
      id_, mgr_, nullptr, nullptr, ipV6Enabled_, false);
  ErrorCode error = BindRTPSendSocket();
  // The RTCP socket is bound only if the RTP one succeeded, so the first error is the one
  // reported.
  if (error == kNoSocketError) error = BindRTCPSendSocket();
  if (error != kNoSocketError) {
    lastError_ = error;
    return -1;
  }
  return 0;
}

// Without source sockets the receive sockets do the sending, so their ports are reported instead.
int32_t UdpTransportImpl::GetSourcePorts(uint16_t& rtpPort,
                                         uint16_t& rtcpPort) const {
  CriticalSectionScoped lock(crit_.get());
  rtpPort = srcPort_ != 0 ? srcPort_ : localPort_;
  rtcpPort = srcPortRTCP_ != 0 ? srcPortRTCP_ : localPortRTCP_;
  return 0;
}

int32_t UdpTransportImpl::GetReceiveSocketInfo(char ipAddr[64],
                                               uint16_t& rtpPort,
                                               uint16_t& rtcpPort,
                                               char multicastIpAddr[64]) const {
  CriticalSectionScoped lock(crit_.get());
  // An IPv4 caller's buffer is written to at most 16 bytes, an IPv6 one to at most 64.
  const size_t size = ipV6Enabled_ ? 64 : 16;
  if (ipAddr != nullptr) CopyIpText(ipAddr, localIP_, size);
  if (multicastIpAddr != nullptr)
    CopyIpText(multicastIpAddr, localMulticastIP_, size);
  rtpPort = localPort_;
  rtcpPort = localPortRTCP_;
  return 0;
}

int32_t UdpTransportImpl::GetSendSocketInfo(char ipAddr[64], uint16_t& rtpPort,
                                            uint16_t& rtcpPort) const {
  CriticalSectionScoped lock(crit_.get());
  if (ipAddr != nullptr) CopyIpText(ipAddr, destIP_, ipV6Enabled_ ? 64 : 16);
  rtpPort = destPort_;
  rtcpPort = destPortRTCP_;
  return 0;
}

// Reads the sender of the last packet under critFilter_, the lock IncomingFunction writes it
// under. The address is empty before the first packet and after an RTP packet was dropped by the
// port filter.
int32_t UdpTransportImpl::GetRemoteSocketInfo(char ipAddr[64],
                                              uint16_t& rtpPort,
                                              uint16_t& rtcpPort) const {
  CriticalSectionScoped lock(critFilter_.get());
  if (ipAddr != nullptr) CopyIpText(ipAddr, fromIP_, ipV6Enabled_ ? 64 : 16);
  rtpPort = fromPort_;
  rtcpPort = fromPortRTCP_;
  return 0;
}

// Switches QoS signalling on or off for the pair in use. Switching on needs IPv4, no TOS or PCP
// marking, a send destination and both sockets. The RTP request decides the outcome.
int32_t UdpTransportImpl::SetQoSStatus(bool enable, int32_t serviceType,
                                       uint32_t maxBitrate,
                                       int32_t overrideDSCP, bool audio) {
  if (enable) {
    const char* refusal = nullptr;
    if (ipV6Enabled_) {
      refusal = "QOS is enabled but will be ignored since IPv6 is enabled";
    } else if (tos_ != 0) {
      refusal = "TOS already enabled, can't use TOS and QoS at the same time";
    } else if (pcp_ != 0) {
      refusal = "PCP already enabled, can't use PCP and QoS at the same time";
    }
    if (refusal != nullptr) {
      Trace::Add(kTraceError, kTraceTransport, id_, "%s", refusal);
      lastError_ = kQosError;
      return -1;
    }
    if (destPort_ == 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "QOS is enabled but not started since we have not yet "
                 "configured the send destination");
      return -1;
    }
    // Once QoS runs without an override DSCP, one cannot be added; QoS has to be switched off
    // first.
    if (qos_ && overrideDSCP_ == 0 && overrideDSCP != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "QOS is already enabled and overrideDSCP differs, not "
                 "allowed");
      return -1;
    }
  } else if (!qos_) {
    // Switching off what is not on succeeds at once, even when no sockets exist.
    return 0;
  }
  CriticalSectionScoped lock(crit_.get());
  UdpSocketWrapper* rtp = RtpSocketLocked();
  UdpSocketWrapper* rtcp = RtcpSocketLocked();
  if (rtp == nullptr || !rtp->ValidHandle()) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "QOS is enabled but not started since we have not yet created "
               "the RTP socket");
    return -1;
  }
  if (rtcp == nullptr || !rtcp->ValidHandle()) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "QOS is enabled but not started since we have not yet created "
               "the RTCP socket");
    return -1;
  }
  if (!enable) {
    // Service type 0 with -1 for each figure asks for nothing specific. If this fails QoS stays
    // recorded as on, whereas a failure on the RTCP socket only sets lastError_.
    if (!rtp->SetQos(0, -1, -1, -1, -1, -1, remoteRTPAddr_, overrideDSCP_)) {
      lastError_ = kQosError;
      return -1;
    }
    if (!rtcp->SetQos(0, -1, -1, -1, -1, -1, remoteRTCPAddr_, overrideDSCP_)) {
      lastError_ = kQosError;
    }
    qos_ = false;
    return 0;
  }
  int32_t rate, bucket, peak;
  if (audio) {
    if (maxBitrate != 0) {
      Trace::Add(kTraceStateInfo, kTraceTransport, id_,
                 "Enable QOS for audio with max bitrate:%d", maxBitrate);
      // A maximum of 64 gives a rate of 64 * 125 = 8000, a bucket of 64 * 8 = 512 and a peak of
      // 8000.
      rate = static_cast<int32_t>(maxBitrate * 125);
      bucket = static_cast<int32_t>(maxBitrate * 8);
      peak = static_cast<int32_t>(maxBitrate * 125);
    } else {
      Trace::Add(kTraceStateInfo, kTraceTransport, id_,
                 "Enable QOS for audio with default max bitrate");
      rate = 30000;
      bucket = 2000;
      peak = 30000;
    }
  } else if (maxBitrate != 0) {
    Trace::Add(kTraceStateInfo, kTraceTransport, id_,
               "Enable QOS for video with max bitrate:%d", maxBitrate);
    // A maximum of 1000 gives a rate of 250000, a bucket of 31000 and a peak of 125000.
    rate = static_cast<int32_t>(maxBitrate * 250);
    bucket = static_cast<int32_t>(maxBitrate * 31);
    peak = static_cast<int32_t>(maxBitrate * 125);
  } else {
    Trace::Add(kTraceStateInfo, kTraceTransport, id_,
               "Enable QOS for video with default max bitrate");
    rate = 1280000;
    bucket = 32000;
    peak = 256000;
  }
  if (!rtp->SetQos(serviceType, rate, bucket, peak, 12, 1500, remoteRTPAddr_,
                   overrideDSCP)) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "QOS failed on the RTP socket");
    lastError_ = kQosError;
    return -1;
  }
  const bool rtcpOk =
      audio ? rtcp->SetQos(serviceType, 200, 200, 400, 12, 1500,
                           remoteRTCPAddr_, overrideDSCP)
            : rtcp->SetQos(serviceType, 5000, 100, 10000, 12, 1500,
                           remoteRTCPAddr_, overrideDSCP_);
  // A failure here is recorded but does not fail the call, so 0 can come back with lastError_ set
  // to kQosError.
  if (!rtcpOk) {
    Trace::Add(kTraceWarning, kTraceTransport, id_,
               "QOS failed on the RTCP socket");
    lastError_ = kQosError;
  }
  // Recorded only after the RTP socket accepted the request. A failed first attempt therefore
  // leaves qos_ off and does not block TOS or PCP.
  serviceType_ = serviceType;
  qos_ = true;
  maxBitrate_ = maxBitrate;
  overrideDSCP_ = overrideDSCP;
  return 0;
}

int32_t UdpTransportImpl::GetQoSStatus(bool& enabled, int32_t& serviceType,
                                       int32_t& overrideDSCP) const {
  CriticalSectionScoped lock(crit_.get());
  enabled = qos_;
  serviceType = serviceType_;
  overrideDSCP = overrideDSCP_;
  return 0;
}

// Marks both sockets with a DSCP from 0 to 63, either by the IP_TOS socket option or through the
// socket's own SetTOS. A value of 0 switches marking off. The method used is remembered, since the
// same one has to undo it.
int32_t UdpTransportImpl::SetTOSValue(int32_t DSCP, bool useSetSockOpt) {
  if (qos_) {
    Trace::Add(kTraceError, kTraceTransport, id_, "QoS already enabled");
    lastError_ = kQosError;
    return -1;
  }
  // A negative DSCP is refused as one above 63 is: shifted into the
  // type-of-service byte it would set bits no DSCP has.
  if (DSCP < 0 || DSCP > 63) {
    Trace::Add(kTraceError, kTraceTransport, id_, "Invalid DSCP");
    lastError_ = kTosInvalid;
    return -1;
  }
  // With 46 set by one method, asking for the other is refused, even with the value 0.
  // SetTOSValue(0) by the first method must come before the change.
  if (tos_ != 0 && useSetSockOpt != useSetSockOpt_) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Can't switch SetSockOpt method without disabling TOS first");
    lastError_ = kTosInvalid;
    return -1;
  }
  CriticalSectionScoped lock(crit_.get());
  UdpSocketWrapper* rtp = nullptr;
  UdpSocketWrapper* rtcp = nullptr;
  if (!ValidSocketsLocked(rtp, rtcp)) return -1;
  if (useSetSockOpt) {
    // A system of version 5.1 lets only sockets without QoS signalling set
    // their type-of-service byte.
    if (!useSetSockOpt_ && TrafficControl::OsMajorVersion() == 5 &&
        TrafficControl::OsMinorVersion() == 1) {
      // Reached only on the first change to the socket option. Afterwards useSetSockOpt_ is true
      // and the sockets already lack QoS signalling, so they are not replaced again.
      const ErrorCode error = RemakeSocketsWithoutQos();
      if (error != kNoSocketError) {
        lastError_ = error;
        return -1;
      }
      // The remake closed the sockets that rtp and rtcp pointed to, so both must be fetched again
      // before use.
      if (!ValidSocketsLocked(rtp, rtcp)) return -1;
    }
    Trace::Add(kTraceDebug, kTraceTransport, id_, "Setting TOS using SetSockopt");
    // The DSCP is the upper six bits of the byte: 46 becomes 184, or 0xB8.
    const int tos = DSCP << 2;
    if (!rtp->SetSockopt(IPPROTO_IP, IP_TOS, &tos, sizeof(tos))) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "Could not SetSockopt tos value on RTP socket");
      lastError_ = kTosInvalid;
      return -1;
    }
    if (!rtcp->SetSockopt(IPPROTO_IP, IP_TOS, &tos, sizeof(tos))) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "Could not sSetSockopt tos value on RTCP socket");
      lastError_ = kTosInvalid;
      return -1;
    }
  } else {
    Trace::Add(kTraceDebug, kTraceTransport, id_,
               "Setting TOS NOT using SetSockopt");
    // Takes the plain DSCP, not the shifted byte that the socket option needs.
    if (rtp->SetTOS(DSCP) != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "Could not set tos value on RTP socket");
      lastError_ = kTosError;
      return -1;
    }
    if (rtcp->SetTOS(DSCP) != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 "Could not set tos value on RTCP socket");
      lastError_ = kTosError;
      return -1;
    }
  }
  // Stored only when both sockets accepted the value, so after a failed first attempt the other
  // method can still be tried.
  useSetSockOpt_ = useSetSockOpt;
  tos_ = DSCP;
  return 0;
}

// Closes the pairs that exist and creates them again with QoS signalling disabled, on the same
// ports and addresses. A receive pair that was running is started again. The caller must hold
// crit_ and drop any socket pointers it kept.
UdpTransport::ErrorCode UdpTransportImpl::RemakeSocketsWithoutQos() {
  if (ptrSendRtpSocket_ != nullptr) {
    CloseSendSockets();
    ptrSendRtpSocket_ = socketCreator_->CreateSocket(id_, mgr_, nullptr,
                                                     nullptr, ipV6Enabled_,
                                                     true);
    ptrSendRtcpSocket_ = socketCreator_->CreateSocket(id_, mgr_, nullptr,
                                                      nullptr, ipV6Enabled_,
                                                      true);
    ErrorCode error = BindRTPSendSocket();
    if (error == kNoSocketError) error = BindRTCPSendSocket();
    if (error != kNoSocketError) return error;
  }
  if (ptrRtpSocket_ != nullptr || ptrRtcpSocket_ != nullptr) {
    // Both values must be read before the sockets are closed, because closing clears receiving_
    // and the socket pointers.
    const bool wasReceiving = receiving_;
    const uint32_t buffers =
        ptrRtpSocket_ != nullptr
            ? static_cast<uint32_t>(ptrRtpSocket_->ReceiveBuffers())
            : 0;
    if (ptrRtpSocket_ != nullptr) ptrRtpSocket_->StopReceiving();
    if (ptrRtcpSocket_ != nullptr) ptrRtcpSocket_->StopReceiving();
    CloseReceiveSockets();
    ptrRtpSocket_ = socketCreator_->CreateSocket(
        id_, mgr_, this, IncomingRTPCallback, ipV6Enabled_, true);
    ptrRtcpSocket_ = socketCreator_->CreateSocket(
        id_, mgr_, this, IncomingRTCPCallback, ipV6Enabled_, true);
    ErrorCode error = BindLocalRTPSocket();
    if (error == kNoSocketError) error = BindLocalRTCPSocket();
    if (error != kNoSocketError) {
      CloseReceiveSockets();
      return error;
    }
    if (wasReceiving) {
      // The RTP socket gets its old number of buffers back, for example 5 if it was started with
      // 5. The RTCP socket uses the default, as in StartReceiving.
      ptrRtpSocket_->StartReceiving(buffers);
      ptrRtcpSocket_->StartReceiving();
      receiving_ = true;
    }
  }
  return kNoSocketError;
}

int32_t UdpTransportImpl::GetTOSValue(int32_t& DSCP,
                                      bool& useSetSockOpt) const {
  CriticalSectionScoped lock(crit_.get());
  DSCP = tos_;
  useSetSockOpt = useSetSockOpt_;
  return 0;
}

// Sets the priority of both sockets, from 0 to 7, with 0 switching it off. It may be combined with
// TOS but not with QoS.
int32_t UdpTransportImpl::SetPCPValue(int32_t PCP) {
  if (qos_) {
    Trace::Add(kTraceError, kTraceTransport, id_, "QoS already enabled");
    lastError_ = kQosError;
    return -1;
  }
  if (PCP < 0 || PCP > 7) {
    Trace::Add(kTraceError, kTraceTransport, id_, "Invalid PCP");
    lastError_ = kPcpError;
    return -1;
  }
  CriticalSectionScoped lock(crit_.get());
  UdpSocketWrapper* rtp = nullptr;
  UdpSocketWrapper* rtcp = nullptr;
  if (!ValidSocketsLocked(rtp, rtcp)) return -1;
  if (rtp->SetPCP(PCP) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Could not set PCP value on RTP socket");
    lastError_ = kPcpError;
    return -1;
  }
  if (rtcp->SetPCP(PCP) != 0) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Could not set PCP value on RTCP socket");
    lastError_ = kPcpError;
    return -1;
  }
  // Stored only after both sockets accepted it. A value other than 0 makes SetQoSStatus refuse to
  // switch on.
  pcp_ = PCP;
  return 0;
}

int32_t UdpTransportImpl::GetPCPValue(int32_t& PCP) const {
  CriticalSectionScoped lock(crit_.get());
  PCP = pcp_;
  return 0;
}

// Must be called before sockets are made, because their family cannot change later. Calling it
// again once IPv6 is on succeeds, even with sockets open.
int32_t UdpTransportImpl::EnableIPv6() {
  CriticalSectionScoped lock(crit_.get());
  if (!ipV6Enabled_ && (ptrSendRtpSocket_ != nullptr || ptrRtpSocket_ != nullptr)) {
    lastError_ = kIpVersion6Error;
    return -1;
  }
  ipV6Enabled_ = true;
  return 0;
}

bool UdpTransportImpl::IpV6Enabled() const {
  Trace::Add(kTraceStream, kTraceTransport, id_, "%s",
             "morva::UdpTransportImpl::IpV6Enabled");
  return ipV6Enabled_;
}

// Limits incoming packets to one sender address, or lifts the limit for null. The text must be of
// the family in use.
int32_t UdpTransportImpl::SetIPFilter(const char* filterIPAddress) {
  if (filterIPAddress == nullptr) {
    CriticalSectionScoped lock(critFilter_.get());
    // Zeroing sets the family to 0, which FilterIP and FilterIPAddress read as no filter.
    std::memset(&filterIPAddress_, 0, sizeof(filterIPAddress_));
    Trace::Add(kTraceDebug, kTraceTransport, id_, "Filter IP reset");
    return 0;
  }
  CriticalSectionScoped lock(critFilter_.get());
  // Parsed into a local first, so text that cannot be read leaves the filter in force unchanged.
  SocketAddress parsed = {};
  bool ok;
  if (ipV6Enabled_) {
    sockaddr_in6& a = reinterpret_cast<sockaddr_in6&>(parsed);
    a.sin6_family = AF_INET6;
    ok = inet_pton(AF_INET6, filterIPAddress, &a.sin6_addr) == 1;
  } else {
    sockaddr_in& a = reinterpret_cast<sockaddr_in&>(parsed);
    a.sin_family = AF_INET;
    ok = inet_pton(AF_INET, filterIPAddress, &a.sin_addr) == 1;
  }
  if (!ok) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               ipV6Enabled_ ? "Failed to set filter IP for IPv6"
                            : "Failed to set filter IP for IPv4");
    lastError_ = kFilterError;
    return -1;
  }
  filterIPAddress_ = parsed;
  Trace::Add(kTraceDebug, kTraceTransport, id_, "Filter IP set");
  return 0;
}

// Writes the filter address as text and returns -1 when none is set. The buffer must hold 64
// bytes.
int32_t UdpTransportImpl::FilterIP(char filterIPAddress[64]) const {
  if (filterIPAddress == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_, "FilterIP: Invalid argument");
    return -1;
  }
  CriticalSectionScoped lock(critFilter_.get());
  if (filterIPAddress_.ss_family == 0) {
    Trace::Add(kTraceError, kTraceTransport, id_, "No Filter configured");
    return -1;
  }
  uint32_t size = 64;
  // Required by IPAddress but not used, since the stored filter has no port.
  uint16_t port = 0;
  return IPAddress(filterIPAddress_, filterIPAddress, size, port);
}

// A port of 0 lets packets from any port through. RTP and RTCP are filtered separately, and the
// change applies from the next packet on.
int32_t UdpTransportImpl::SetPortFilter(uint16_t rtpFilterPort,
                                        uint16_t rtcpFilterPort) {
  CriticalSectionScoped lock(critFilter_.get());
  rtpFilterPort_ = rtpFilterPort;
  rtcpFilterPort_ = rtcpFilterPort;
  return 0;
}

int32_t UdpTransportImpl::GetPortFilter(uint16_t& rtpFilterPort,
                                        uint16_t& rtcpFilterPort) const {
  CriticalSectionScoped lock(critFilter_.get());
  rtpFilterPort = rtpFilterPort_;
  rtcpFilterPort = rtcpFilterPort_;
  return 0;
}

// Starts the receive pair. The buffer count applies to the RTP socket only, while RTCP uses its
// default. A repeated call returns 0 without changing the number of buffers.
int32_t UdpTransportImpl::StartReceiving(uint32_t numberOfSocketBuffers) {
  CriticalSectionScoped lock(crit_.get());
  if (receiving_) return 0;
  if (ptrRtpSocket_ == nullptr && ptrRtcpSocket_ == nullptr) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Failed to StartReceiving, no socket initialized");
    lastError_ = kStartReceiveError;
    return -1;
  }
  if (ptrRtpSocket_ != nullptr &&
      !ptrRtpSocket_->StartReceiving(numberOfSocketBuffers)) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Failed to start receive on RTP socket");
    lastError_ = kStartReceiveError;
    return -1;
  }
  if (ptrRtcpSocket_ != nullptr && !ptrRtcpSocket_->StartReceiving()) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Failed to start receive on RTCP socket");
    lastError_ = kStartReceiveError;
    return -1;
  }
  receiving_ = true;
  return 0;
}

int32_t UdpTransportImpl::StopReceiving() {
  CriticalSectionScoped lock(crit_.get());
  // Cleared before the sockets are asked to stop, so even after a failed stop a later
  // StartReceiving tries again instead of returning early.
  receiving_ = false;
  if (ptrRtpSocket_ != nullptr && !ptrRtpSocket_->StopReceiving()) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Failed to stop receiving on RTP socket");
    lastError_ = kStopReceiveError;
    return -1;
  }
  if (ptrRtcpSocket_ != nullptr && !ptrRtcpSocket_->StopReceiving()) {
    Trace::Add(kTraceError, kTraceTransport, id_,
               "Failed to stop receiving on RTCP socket");
    lastError_ = kStopReceiveError;
    return -1;
  }
  return 0;
}

bool UdpTransportImpl::IsReceiving() const { return receiving_; }

bool UdpTransportImpl::SendSocketsReady() const {
  CriticalSectionScoped lock(crit_.get());
  // A destination port alone is enough, because SendOfKind makes a socket when none exists.
  return ptrSendRtpSocket_ != nullptr || destPort_ != 0;
}

bool UdpTransportImpl::SourcePortsReady() const {
  CriticalSectionScoped lock(crit_.get());
  return ptrSendRtpSocket_ != nullptr;
}

bool UdpTransportImpl::ReceiveSocketsReady() const {
  CriticalSectionScoped lock(crit_.get());
  return ptrRtpSocket_ != nullptr;
}

// Sends to the stored destination, or to one that differs in port, address or both. Unlike
// SendOfKind it makes no socket and returns -1 when there is none.
int32_t UdpTransportImpl::SendRawPacket(const void* data, uint32_t length,
                                        bool isRTCP, uint16_t portnr,
                                        const char* ip) {
  CriticalSectionScoped lock(crit_.get());
  UdpSocketWrapper* socket = isRTCP ? RtcpSocketLocked() : RtpSocketLocked();
  if (socket == nullptr) return -1;
  SocketAddress to;
  if (portnr == 0 && ip == nullptr) {
    to = isRTCP ? remoteRTCPAddr_ : remoteRTPAddr_;
  } else {
    // Whichever half is missing comes from the stored destination: port 6000 with a null address
    // sends to destIP_ on port 6000.
    BuildSockaddrIn(portnr != 0 ? portnr : (isRTCP ? destPortRTCP_ : destPort_),
                    ip != nullptr ? ip : destIP_, to);
  }
  return socket->SendTo(static_cast<const int8_t*>(data),
                        static_cast<int32_t>(length), to);
}

// Sends to an address the caller has built and does not look at the stored destination. The
// address family has to match the socket's.
int32_t UdpTransportImpl::SendRTPPacketTo(const int8_t* data, uint32_t length,
                                          const SocketAddress& to) {
  CriticalSectionScoped lock(crit_.get());
  UdpSocketWrapper* socket = RtpSocketLocked();
  return socket != nullptr
             ? socket->SendTo(data, static_cast<int32_t>(length), to)
             : -1;
}

int32_t UdpTransportImpl::SendRTCPPacketTo(const int8_t* data, uint32_t length,
                                           const SocketAddress& to) {
  CriticalSectionScoped lock(crit_.get());
  UdpSocketWrapper* socket = RtcpSocketLocked();
  return socket != nullptr
             ? socket->SendTo(data, static_cast<int32_t>(length), to)
             : -1;
}

int32_t UdpTransportImpl::SendRTPPacketTo(const int8_t* data, uint32_t length,
                                          uint16_t port) {
  SocketAddress to;
  {
    // The lock covers the read of destIP_ and ends with this block, before the overload below
    // takes it again.
    CriticalSectionScoped lock(crit_.get());
    BuildSockaddrIn(port, destIP_, to);
  }
  return SendRTPPacketTo(data, length, to);
}

int32_t UdpTransportImpl::SendRTCPPacketTo(const int8_t* data, uint32_t length,
                                           uint16_t port) {
  SocketAddress to;
  {
    CriticalSectionScoped lock(crit_.get());
    BuildSockaddrIn(port, destIP_, to);
  }
  return SendRTCPPacketTo(data, length, to);
}

int32_t UdpTransportImpl::SetSendIPAddress(const char* ipaddr) {
  if (!IsIpAddressValid(ipaddr, ipV6Enabled_)) return kIpAddressInvalid;
  CriticalSectionScoped lock(crit_.get());
  CopyIpText(destIP_, ipaddr, sizeof(destIP_));
  // The sending address is built in advance, so the new text has no effect until both remote
  // addresses are rebuilt.
  BuildRemoteRTPAddr();
  BuildRemoteRTCPAddr();
  return 0;
}

// Changes the ports and keeps the address. An RTCP port of 0 again means the RTP port plus one.
int32_t UdpTransportImpl::SetSendPorts(uint16_t rtpPort, uint16_t rtcpPort) {
  CriticalSectionScoped lock(crit_.get());
  destPort_ = rtpPort;
  destPortRTCP_ = rtcpPort == 0 ? static_cast<uint16_t>(rtpPort + 1) : rtcpPort;
  BuildRemoteRTPAddr();
  BuildRemoteRTCPAddr();
  return 0;
}

// The first argument is ignored; a transport has a single destination for each kind of packet.
int UdpTransportImpl::SendPacket(int, const void* data, int length) {
  Trace::Add(kTraceStream, kTraceTransport, id_, "%s",
             "morva::UdpTransportImpl::SendPacket");
  return SendOfKind(false, data, length);
}

int UdpTransportImpl::SendRTCPPacket(int, const void* data, int length) {
  return SendOfKind(true, data, length);
}

// Shared path of SendPacket and SendRTCPPacket. It checks the destination, makes and binds a
// socket if there is none of this kind, and sends from the source socket if it exists, otherwise
// from the receive socket. The result is that of SendTo, or -1 if it gets no further.
int UdpTransportImpl::SendOfKind(bool rtcp, const void* data, int length) {
  CriticalSectionScoped lock(crit_.get());
  if (destIP_[0] == '\0' || (rtcp ? destPortRTCP_ : destPort_) == 0) return -1;
  // A reference to the member, so the assignment below stores the new socket in the transport.
  UdpSocketWrapper*& receiveSocket = rtcp ? ptrRtcpSocket_ : ptrRtpSocket_;
  if ((rtcp ? ptrSendRtcpSocket_ : ptrSendRtpSocket_) == nullptr &&
      receiveSocket == nullptr) {
    Trace::Add(kTraceStateInfo, kTraceTransport, id_,
               rtcp ? "Creating RTCP socket since no receive or source socket "
                      "is configured"
                    : "Creating RTP socket since no receive or source socket "
                      "is configured");
    // Made with the receive callback and kept as a receive socket, so a later StartReceiving can
    // read replies on it. It does not start receiving here.
    receiveSocket = socketCreator_->CreateSocket(
        id_, mgr_, this, rtcp ? IncomingRTCPCallback : IncomingRTPCallback,
        ipV6Enabled_, false);
    CopyIpText(localIP_, ipV6Enabled_ ? "::" : "0.0.0.0", sizeof(localIP_));
    // The local port takes the destination's number: with destination 5004 the socket binds to
    // 5004. If the peer runs on the same host that port may be taken, and InitializeSourcePorts
    // avoids the clash.
    if (rtcp) {
      localPortRTCP_ = destPortRTCP_;
    } else {
      localPort_ = destPort_;
    }
    const ErrorCode error =
        rtcp ? BindLocalRTCPSocket() : BindLocalRTPSocket();
    // A failed CreateSocket also ends up here, since BindSocket reports a null socket as
    // kSocketInvalid. The socket used below is therefore not null.
    if (error != kNoSocketError) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 rtcp ? "SendRTCPPacket() failed to bind RTCP socket"
                      : "SendPacket() failed to bind RTP socket");
      lastError_ = error;
      CloseReceiveSockets();
      return -1;
    }
  }
  UdpSocketWrapper* socket = rtcp ? RtcpSocketLocked() : RtpSocketLocked();
  return socket->SendTo(static_cast<const int8_t*>(data), length,
                        rtcp ? remoteRTCPAddr_ : remoteRTPAddr_);
}

// Remembers the last sender's text and port, because a stream tends to come from one address and
// converting it for each packet would be wasteful. A hit needs only the shared lock; a miss
// converts and stores under the exclusive one.
int32_t UdpTransportImpl::CachedIPAddress(const SocketAddress& address,
                                          char* ip, uint32_t& size,
                                          uint16_t& sourcePort) {
  cachLock_->AcquireLockShared();
  // Compares the whole storage. A difference in unused bytes only causes another conversion, not a
  // wrong answer.
  const bool same =
      std::memcmp(&address, &previousAddress_, sizeof(address)) == 0;
  if (same && ip != nullptr && size > 0) {
    std::snprintf(ip, size, "%s", previousIP_);
    size = static_cast<uint32_t>(strlen(ip));
    sourcePort = previousSourcePort_;
  }
  cachLock_->ReleaseLockShared();
  if (same) return 0;
  // The shared lock has to be released first, and another thread may change the cache in between.
  // That does no harm, since everything below is worked out afresh from address.
  cachLock_->AcquireLockExclusive();
  uint32_t textSize = sizeof(previousIP_);
  uint16_t port = 0;
  char text[64];
  const int32_t r = IPAddress(address, text, textSize, port);
  // The cache is replaced only after a successful conversion, so a failure leaves the previous
  // entry whole.
  if (r == 0) {
    previousAddress_ = address;
    std::memcpy(previousIP_, text, sizeof(text));
    previousIPSize_ = textSize;
    previousSourcePort_ = port;
    if (ip != nullptr && size > 0) {
      std::snprintf(ip, size, "%s", text);
      size = static_cast<uint32_t>(strlen(ip));
    }
    sourcePort = port;
  }
  cachLock_->ReleaseLockExclusive();
  return r;
}

// Returns true to let the packet through, which is also the answer when no filter is set. The
// caller must hold critFilter_.
bool UdpTransportImpl::FilterIPAddress(const SocketAddress* from) {
  if (filterIPAddress_.ss_family == 0 ||
      from->ss_family != filterIPAddress_.ss_family) {
    return true;
  }
  if (from->ss_family == AF_INET) {
    const uint32_t want =
        reinterpret_cast<const sockaddr_in&>(filterIPAddress_).sin_addr.s_addr;
    return want == 0 ||
           want == reinterpret_cast<const sockaddr_in*>(from)->sin_addr.s_addr;
  }
  if (from->ss_family == AF_INET6) {
    uint32_t want[4], got[4];
    std::memcpy(want,
                &reinterpret_cast<const sockaddr_in6&>(filterIPAddress_).sin6_addr,
                16);
    std::memcpy(got, &reinterpret_cast<const sockaddr_in6*>(from)->sin6_addr,
                16);
    for (int i = 0; i < 4; ++i) {
      if (want[i] != 0 && want[i] != got[i]) return false;
    }
    return true;
  }
  Trace::Add(kTraceError, kTraceTransport, id_,
             "UdpTransportImpl::FilterIPAddress() unknown address family");
  return false;
}

// The socket passes back the pointer given to CreateSocket, which is this transport. Calls without
// an object or with an empty packet end here, so the code behind can rely on both.
void UdpTransportImpl::IncomingRTPCallback(CallbackObj obj,
                                           const int8_t* packet, int32_t length,
                                           const SocketAddress* from) {
  if (obj != nullptr && packet != nullptr && length > 0)
    static_cast<UdpTransportImpl*>(obj)->IncomingRTPFunction(packet, length,
                                                             from);
}

void UdpTransportImpl::IncomingRTCPCallback(CallbackObj obj,
                                            const int8_t* packet,
                                            int32_t length,
                                            const SocketAddress* from) {
  if (obj != nullptr && packet != nullptr && length > 0)
    static_cast<UdpTransportImpl*>(obj)->IncomingRTCPFunction(packet, length,
                                                              from);
}

void UdpTransportImpl::IncomingRTPFunction(const int8_t* packet, int32_t length,
                                           const SocketAddress* from) {
  IncomingFunction(false, packet, length, from);
}

void UdpTransportImpl::IncomingRTCPFunction(const int8_t* packet,
                                            int32_t length,
                                            const SocketAddress* from) {
  IncomingFunction(true, packet, length, from);
}

// Takes a packet through the address filter, the sender lookup and the port filter, then on to the
// receiver. A blocked packet returns early and does not update the stored sender port.
void UdpTransportImpl::IncomingFunction(bool rtcp, const int8_t* packet,
                                        int32_t length,
                                        const SocketAddress* from) {
  char ip[64] = {};
  uint16_t port = 0;
  {
    // Covers the filters and the stored sender, and is released before the receiver is called, so
    // a receiver can ask for the sender's details without this lock being held.
    CriticalSectionScoped lock(critFilter_.get());
    if (!FilterIPAddress(from)) {
      Trace::Add(kTraceStream, kTraceTransport, id_,
                 rtcp ? "Incoming RTCP packet blocked by IP filter"
                      : "Incoming RTP packet blocked by IP filter");
      return;
    }
    // RTP senders go through the cache; RTCP is rare enough to convert.
    uint32_t size = sizeof(ip);
    const int32_t known = rtcp ? IPAddress(*from, ip, size, port)
                               : CachedIPAddress(*from, ip, size, port);
    // A failed lookup does not drop the packet by itself. It goes on with an empty address and
    // port 0, which a port filter, if set, will then refuse.
    if (known != 0) {
      Trace::Add(kTraceError, kTraceTransport, id_,
                 rtcp ? "UdpTransportImpl::IncomingRTCPFunction - Cannot get "
                        "sender information"
                      : "UdpTransportImpl::IncomingRTPFunction - Cannot get "
                        "sender information");
    } else {
      CopyIpText(fromIP_, ip, sizeof(fromIP_));
    }
    const uint16_t filterPort = rtcp ? rtcpFilterPort_ : rtpFilterPort_;
    if (filterPort != 0 && port != filterPort) {
      // Undoes the copy made just above, so GetRemoteSocketInfo does not name a sender whose RTP
      // was refused. A blocked RTCP packet leaves the address in place.
      if (!rtcp) fromIP_[0] = '\0';
      Trace::Add(kTraceStream, kTraceTransport, id_,
                 rtcp ? "Incoming RTCP packet blocked by filter incoming from "
                        "port:%d allowed port:%d"
                      : "Incoming RTP packet blocked by filter incoming from "
                        "port:%d allowed port:%d",
                 port, filterPort);
      return;
    }
    (rtcp ? fromPortRTCP_ : fromPort_) = port;
  }
  // Held during the callback, so InitializeReceiveSockets on another thread waits until the
  // delivery is over before it changes the receiver.
  CriticalSectionScoped lock(critPacketCallback_.get());
  // Without a receiver the packet is dropped, though its sender has already been recorded.
  if (packetCallback_ == nullptr) return;
  Trace::Add(kTraceStream, kTraceTransport, id_,
             rtcp ? "Incoming RTCP packet from ip:%s port:%d"
                  : "Incoming RTP packet from ip:%s port:%d",
             ip, port);
  if (rtcp) {
    packetCallback_->IncomingRTCPPacket(packet, length, ip, port);
  } else {
    packetCallback_->IncomingRTPPacket(packet, length, ip, port);
  }
}

}  // namespace morva

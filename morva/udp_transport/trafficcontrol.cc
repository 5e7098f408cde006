#include "morva/udp_transport/trafficcontrol.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <atomic>
#include <cstring>

#include "morva/system/trace.h"

namespace morva {

namespace {

std::atomic<bool> gTcLibraryMissing{false};
std::atomic<bool> gTcNotInstalled{false};
std::atomic<int> gTcOsMajor{6};

// True when an interface carries the IPv4 address of |local|.
bool TcInterfaceOwns(const sockaddr_storage& local) {
  if (local.ss_family != AF_INET) return false;
  const in_addr want = reinterpret_cast<const sockaddr_in&>(local).sin_addr;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr ==
            want.s_addr;
  }
  freeifaddrs(list);
  return found;
}

// Writes the marks of |flow| on the socket (all zero clears them).
bool TcApply(int fd, int family, int32_t dscp, int32_t pcp) {
  const int tos = dscp << 2;
  const bool tosOk =
      family == AF_INET6
          ? setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof(tos)) == 0
          : setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) == 0;
  const int priority = pcp;
  return tosOk &&
         setsockopt(fd, SOL_SOCKET, SO_PRIORITY, &priority, sizeof(priority)) ==
             0;
}

}  // namespace

void TrafficControl::SetLibraryMissingForTest(bool missing) {
  gTcLibraryMissing = missing;
}
void TrafficControl::SetNotInstalledForTest(bool notInstalled) {
  gTcNotInstalled = notInstalled;
}
int TrafficControl::OsMajorVersion() { return gTcOsMajor; }
void TrafficControl::SetOsMajorVersionForTest(int major) { gTcOsMajor = major; }

int32_t TrafficControl::SetFlow(int32_t id, int fd,
                                const sockaddr_storage& local, int32_t dscp,
                                int32_t pcp, int32_t& lastPcp, Flow& flow,
                                const FlowSpec* send,
                                const FlowSpec* receive) {
  if (pcp == lastPcp || pcp == -1) {
    if (dscp == -1) return 0;
    pcp = -1;
  }
  if (gTcLibraryMissing) {
    Trace::Add(kTraceWarning, kTraceTransport, id,
               "TrafficControlWindows - No QOS support, LoadLibrary returned "
               "NULL, last error: %d\n",
               126);
    return -1;
  }
  // The old flow goes first.
  const bool hadFlow = flow.active;
  if (hadFlow) {
    TcApply(fd, local.ss_family, 0, 0);
    flow.active = false;
  }
  if (dscp == 0 && lastPcp == -2 && pcp == -1) return 0;
  if (gTcNotInstalled) {
    Trace::Add(kTraceError, kTraceTransport, id,
               "QOS faild since QOS is not installed on the interface");
    return -1;
  }
  if (!TcInterfaceOwns(local)) {
    Trace::Add(kTraceError, kTraceTransport, id,
               "QOS faild since address is not found");
    return -1;
  }
  Flow next = flow;
  if (!hadFlow && !next.hasPcp) {
    next = Flow();
    next.hasPcp = pcp != -1 || lastPcp != -2;
  } else if (pcp != -1) {
    next.hasPcp = true;
  }
  if (dscp >= 0) {
    FlowSpec s;
    if (send != nullptr && dscp != 0) {
      s = *send;
      s.peakBandwidth = -2;
    } else {
      s.tokenRate = dscp != 0 ? 1280000 : -1;
      s.peakBandwidth = dscp != 0 ? -2 : -1;
      s.serviceType = 1;
    }
    FlowSpec r;
    if (receive != nullptr && dscp != 0) {
      r = *receive;
      r.tokenRate = -1;
    } else {
      r = s;
      r.peakBandwidth = -1;
      r.serviceType = dscp != 0 ? 2 : 1;
    }
    next.sending = s;
    next.receiving = r;
    next.dscp = dscp;
  }
  if (pcp != -1) next.pcp = pcp;
  if (!TcApply(fd, local.ss_family, next.dscp, next.hasPcp ? next.pcp : 0)) {
    return -1;
  }
  next.active = true;
  flow = next;
  if (pcp != -1) lastPcp = pcp;
  return 0;
}

}  // namespace morva

/*
 * Gives nine traffic-control calls a body built on socket options and hands them out by name from
 * a static table. A caller registers a client, lists and opens an interface, adds a flow for a
 * socket and then a filter on that flow. TcAddFlow only parses and checks the marks; the socket
 * changes when TcAddFilter calls TcMark and changes back in TcDeleteFilter. Handles are heap
 * objects that the caller gives back through the matching call, a filter before its flow.
 * Process-wide switches let tests make lookups or the interface list fail.
 */
#include "morva/udp_transport/trafficcontrol.h"

#include <ifaddrs.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace morva {

namespace {

// Checked only when the library is loaded or a function is looked up: pointers handed out earlier
// keep working after it is set.
std::atomic<bool> gTcLibraryMissing{false};
std::atomic<bool> gTcNotInstalled{false};
std::atomic<int> gTcOsMajor{6};
std::atomic<int> gTcOsMinor{0};
// Raised by TcRegisterClient and lowered by TcDeregisterClient, so a test can check that the two
// are paired.
std::atomic<int32_t> gTcClients{0};
// Guards gTcMissingFunction: a std::string, unlike the atomics above, cannot be read while another
// thread assigns it.
std::mutex gTcMissingLock;
std::string gTcMissingFunction;

// Holds its own copy of the handler table, so the caller's table need not outlive the
// registration.
struct TcClient {
  TciClientFuncList handlers;
};

struct TcInterface {
  char name[16];
};

// The descriptor is borrowed and is not closed with the flow. |hasTrafficClass| tells a priority
// of 0 that was asked for from no priority object at all.
struct TcFlow {
  int fd;
  uint32_t dscp;
  bool hasTrafficClass;
  uint32_t trafficClass;
};

// Points at the flow without owning it. TcDeleteFilter reads the flow again, so the flow must
// outlive its filter.
struct TcFilter {
  TcFlow* flow;
};

uint32_t TcRegisterClient(uint32_t version, void*,
                          const TciClientFuncList* handlers,
                          void** clientHandle) {
  if (version != kTcCurrentVersion || handlers == nullptr ||
      clientHandle == nullptr) {
    return kTcErrorInvalidParameter;
  }
  *clientHandle = new TcClient{*handlers};
  ++gTcClients;
  return 0;
}

uint32_t TcDeregisterClient(void* clientHandle) {
  if (clientHandle == nullptr) return kTcErrorInvalidParameter;
  delete static_cast<TcClient*>(clientHandle);
  --gTcClients;
  return 0;
}

// Meant to be called twice: first with a null or short buffer to learn the size, then with one
// large enough. With two IPv4 addresses the first call stores 56 (two records of 28 bytes) and
// returns kTcErrorInsufficientBuffer; the second fills both records and returns 0.
uint32_t TcEnumerateInterfaces(void* clientHandle, uint32_t* bufferSize,
                               TcIfcDescriptor* buffer) {
  if (clientHandle == nullptr || bufferSize == nullptr) {
    return kTcErrorInvalidParameter;
  }
  if (gTcNotInstalled) {
    // No interface has traffic control: an empty list.
    *bufferSize = 0;
    return 0;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return static_cast<uint32_t>(errno);
  uint32_t needed = 0;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs gives a null address for an interface that has none. An interface with two IPv4
    // addresses is counted, and later listed, twice.
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET) {
      needed += sizeof(TcIfcDescriptor);
    }
  }
  if (buffer == nullptr || *bufferSize < needed) {
    freeifaddrs(list);
    *bufferSize = needed;
    return kTcErrorInsufficientBuffer;
  }
  TcIfcDescriptor* out = buffer;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // The same test as in the counting pass, over the same list, so |out| cannot run past the
    // |needed| bytes checked above.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    // Clears the padding and the rest of the name field as well, so no old buffer content is left
    // in the record.
    std::memset(out, 0, sizeof(*out));
    out->Length = sizeof(TcIfcDescriptor);
    std::snprintf(out->InterfaceName, sizeof(out->InterfaceName), "%s",
                  i->ifa_name);
    out->AddressType = kTcAddressTypeIp;
    // Stays in network byte order, as the socket address has it.
    out->Address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    ++out;
  }
  freeifaddrs(list);
  *bufferSize = needed;
  return 0;
}

uint32_t TcOpenInterfaceW(const char* name, void* clientHandle, void*,
                          void** ifcHandle) {
  if (name == nullptr || clientHandle == nullptr || ifcHandle == nullptr) {
    return kTcErrorInvalidParameter;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return static_cast<uint32_t>(errno);
  bool found = false;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // Compares at most 15 characters, the longest name a 16-byte field holds with its terminator.
    found = std::strncmp(i->ifa_name, name, 15) == 0;
  }
  // Freed before the result is looked at, so that both outcomes release the list.
  freeifaddrs(list);
  if (!found) return kTcErrorNotFound;
  TcInterface* ifc = new TcInterface();
  std::snprintf(ifc->name, sizeof(ifc->name), "%s", name);
  *ifcHandle = ifc;
  return 0;
}

uint32_t TcCloseInterface(void* ifcHandle) {
  if (ifcHandle == nullptr) return kTcErrorInvalidParameter;
  delete static_cast<TcInterface*>(ifcHandle);
  return 0;
}

// Builds a flow from the record without touching the socket. |clFlowCtx| carries the descriptor
// number itself in the pointer value and is not dereferenced.
uint32_t TcAddFlow(void* ifcHandle, void* clFlowCtx, uint32_t,
                   const TcGenFlow* flow, void** flowHandle) {
  if (ifcHandle == nullptr || flow == nullptr || flowHandle == nullptr) {
    return kTcErrorInvalidParameter;
  }
  TcFlow* out = new TcFlow{static_cast<int>(reinterpret_cast<intptr_t>(
                               clFlowCtx)),
                           0, false, 0};
  // The objects behind the record: a DS class and maybe a traffic class.
  const uint8_t* at = reinterpret_cast<const uint8_t*>(flow->TcObjects);
  uint32_t left = flow->TcObjectsLength;
  // Steps from object to object by each one's own length. Two objects of 12 bytes take |left| from
  // 24 to 12 to 0; a tail shorter than a header ends the loop and is ignored.
  while (left >= sizeof(TcObjectHeader)) {
    TcObjectHeader header;
    // Copied out because an object's length need not be a multiple of four, which can leave the
    // next header unaligned.
    std::memcpy(&header, at, sizeof(header));
    // A length of 0 would keep the loop on the same object for ever, and one above |left| would
    // read past the end of the record.
    if (header.ObjectLength < sizeof(header) || header.ObjectLength > left) {
      delete out;
      return kTcErrorInvalidParameter;
    }
    uint32_t value = 0;
    // An object that is only a header counts as the value 0.
    if (header.ObjectLength >= sizeof(header) + sizeof(value)) {
      std::memcpy(&value, at + sizeof(header), sizeof(value));
    }
    // Objects of other types are skipped. When a type occurs twice, the later object wins.
    if (header.ObjectType == kQosObjectDsClass) {
      out->dscp = value;
    } else if (header.ObjectType == kQosObjectTrafficClass) {
      out->hasTrafficClass = true;
      out->trafficClass = value;
    }
    at += header.ObjectLength;
    left -= header.ObjectLength;
  }
  // A DSCP has six bits and an 802.1p priority three, hence the limits 63 and 7.
  if (out->dscp > 63 || out->trafficClass > 7) {
    delete out;
    return kTcErrorInvalidParameter;
  }
  *flowHandle = out;
  return 0;
}

// Leaves the socket's marks as they are; clearing them is the filter's part.
uint32_t TcDeleteFlow(void* flowHandle) {
  if (flowHandle == nullptr) return kTcErrorInvalidParameter;
  delete static_cast<TcFlow*>(flowHandle);
  return 0;
}

// Writes the marks on the flow's socket (zeros clear them).
uint32_t TcMark(const TcFlow& flow, uint32_t dscp, bool priority,
                uint32_t trafficClass) {
  // The address is read only for its family, which decides between the IPv6 and the IPv4 option
  // below.
  sockaddr_storage local = {};
  socklen_t length = sizeof(local);
  if (getsockname(flow.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return static_cast<uint32_t>(errno);
  }
  // The DSCP fills the upper six bits of the byte: 46 becomes 184 (0xB8). The two low bits, used
  // for congestion notification, are written as 0.
  const int tos = static_cast<int>(dscp << 2);
  const int r =
      local.ss_family == AF_INET6
          ? setsockopt(flow.fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof(tos))
          : setsockopt(flow.fd, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  if (r != 0) return static_cast<uint32_t>(errno);
  const int value = static_cast<int>(trafficClass);
  // Must follow the type-of-service option, because on Linux setting IP_TOS also changes the
  // socket's priority. Priority 7 needs the CAP_NET_ADMIN capability there; a refusal comes back
  // as the errno value.
  if (priority &&
      setsockopt(flow.fd, SOL_SOCKET, SO_PRIORITY, &value, sizeof(value)) != 0) {
    return static_cast<uint32_t>(errno);
  }
  return 0;
}

// Checks that the filter describes the flow's own socket and then puts the flow's marks on it. It
// gives no handle unless the marking succeeded.
uint32_t TcAddFilter(void* flowHandle, const TcGenFilter* filter,
                     void** filterHandle) {
  if (flowHandle == nullptr || filter == nullptr || filterHandle == nullptr ||
      filter->AddressType != kNdisProtocolIdTcpIp ||
      filter->PatternSize != sizeof(TcIpPattern) ||
      filter->Pattern == nullptr || filter->Mask == nullptr) {
    return kTcErrorInvalidParameter;
  }
  TcFlow* flow = static_cast<TcFlow*>(flowHandle);
  TcIpPattern pattern, mask;
  // The record holds untyped pointers, so the bytes are copied rather than read in place.
  std::memcpy(&pattern, filter->Pattern, sizeof(pattern));
  std::memcpy(&mask, filter->Mask, sizeof(mask));
  // The filter must match the flow's socket: UDP from its address and port.
  sockaddr_in local = {};
  socklen_t length = sizeof(local);
  int type = 0;
  socklen_t typeLength = sizeof(type);
  if (getsockname(flow->fd, reinterpret_cast<sockaddr*>(&local), &length) !=
          0 ||
      getsockopt(flow->fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) {
    return kTcErrorInvalidParameter;
  }
  // XOR leaves the bits that differ and the mask keeps those that count. Pattern port 5000 against
  // local port 5001 gives 1: with mask 0xFFFF that is a mismatch, with mask 0 the port is ignored.
  // Addresses are compared in network order, but the pattern's port is in host order, hence ntohs.
  const bool matches =
      local.sin_family == AF_INET && type == SOCK_DGRAM &&
      ((pattern.ProtocolId ^ IPPROTO_UDP) & mask.ProtocolId) == 0 &&
      ((pattern.SrcAddr.s_addr ^ local.sin_addr.s_addr) &
       mask.SrcAddr.s_addr) == 0 &&
      ((pattern.tcSrcPort ^ ntohs(local.sin_port)) & mask.tcSrcPort) == 0;
  if (!matches) return kTcErrorInvalidParameter;
  // Done before the filter is allocated, so a failure leaves nothing to free.
  const uint32_t r =
      TcMark(*flow, flow->dscp, flow->hasTrafficClass, flow->trafficClass);
  if (r != 0) return r;
  *filterHandle = new TcFilter{flow};
  return 0;
}

uint32_t TcDeleteFilter(void* filterHandle) {
  if (filterHandle == nullptr) return kTcErrorInvalidParameter;
  TcFilter* filter = static_cast<TcFilter*>(filterHandle);
  // Uses the flow, which must still exist. The priority is reset only if the flow had set one. The
  // result is not checked: the filter is deleted even when the socket can no longer be changed.
  TcMark(*filter->flow, 0, filter->flow->hasTrafficClass, 0);
  delete filter;
  return 0;
}

}  // namespace

bool TrafficControl::LoadLibrary() { return !gTcLibraryMissing; }

// Gives null for a null or unknown name, for the one function a test has hidden, and for every
// name while the library is missing.
void* TrafficControl::GetProcAddress(const char* name) {
  if (name == nullptr || gTcLibraryMissing) return nullptr;
  {
    std::lock_guard<std::mutex> lock(gTcMissingLock);
    if (gTcMissingFunction == name) return nullptr;
  }
  struct Entry {
    const char* name;
    void* function;
  };
  // The caller must cast each pointer back to the matching function type of the header before
  // calling it; a changed signature here has to be changed there too.
  static const Entry kTable[] = {
      {"TcRegisterClient", reinterpret_cast<void*>(&TcRegisterClient)},
      {"TcDeregisterClient", reinterpret_cast<void*>(&TcDeregisterClient)},
      {"TcEnumerateInterfaces",
       reinterpret_cast<void*>(&TcEnumerateInterfaces)},
      {"TcOpenInterfaceW", reinterpret_cast<void*>(&TcOpenInterfaceW)},
      {"TcCloseInterface", reinterpret_cast<void*>(&TcCloseInterface)},
      {"TcAddFlow", reinterpret_cast<void*>(&TcAddFlow)},
      {"TcDeleteFlow", reinterpret_cast<void*>(&TcDeleteFlow)},
      {"TcAddFilter", reinterpret_cast<void*>(&TcAddFilter)},
      {"TcDeleteFilter", reinterpret_cast<void*>(&TcDeleteFilter)},
  };
  for (const Entry& e : kTable) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

void TrafficControl::SetLibraryMissingForTest(bool missing) {
  gTcLibraryMissing = missing;
}

void TrafficControl::SetNotInstalledForTest(bool notInstalled) {
  gTcNotInstalled = notInstalled;
}

void TrafficControl::SetFunctionMissingForTest(const char* name) {
  std::lock_guard<std::mutex> lock(gTcMissingLock);
  // A std::string cannot be assigned a null pointer, so null is replaced first.
  gTcMissingFunction = name != nullptr ? name : "";
}

int32_t TrafficControl::RegisteredClientsForTest() { return gTcClients; }

int TrafficControl::OsMajorVersion() { return gTcOsMajor; }

int TrafficControl::OsMinorVersion() { return gTcOsMinor; }

void TrafficControl::SetOsVersionForTest(int major, int minor) {
  gTcOsMajor = major;
  gTcOsMinor = minor;
}

}  // namespace morva

// The traffic-control library of this platform: marks a socket's packets
// with a DSCP (the IP type-of-service or IPv6 traffic-class byte) and an
// 802.1p priority (the socket priority). Its nine functions are looked up
// by name, as from a library loaded at run time; the records they take are
// the generic flow, the filter and the interface list below. Switches let
// tests take the failure paths of a missing library and of interfaces
// without traffic control.
#ifndef MORVA_UDP_TRANSPORT_TRAFFICCONTROL_H_
#define MORVA_UDP_TRANSPORT_TRAFFICCONTROL_H_

#include <netinet/in.h>

#include <cstdint>

namespace morva {

constexpr uint32_t kQosNotSpecified = 0xFFFFFFFF;
constexpr uint32_t kPositiveInfinityRate = 0xFFFFFFFE;
constexpr uint32_t kServiceTypeBestEffort = 1;
constexpr uint32_t kServiceTypeControlledLoad = 2;
constexpr uint32_t kQosObjectDsClass = 4001;
constexpr uint32_t kQosObjectTrafficClass = 4002;
constexpr uint16_t kNdisProtocolIdTcpIp = 2;
constexpr uint16_t kTcAddressTypeIp = 2;
constexpr uint32_t kTcErrorInsufficientBuffer = 122;
constexpr uint32_t kTcErrorInvalidParameter = 87;
constexpr uint32_t kTcErrorNotFound = 1168;
constexpr uint32_t kTcCurrentVersion = 2;

struct TcFlowSpec {
  uint32_t TokenRate;
  uint32_t TokenBucketSize;
  uint32_t PeakBandwidth;
  uint32_t Latency;
  uint32_t DelayVariation;
  uint32_t ServiceType;
  uint32_t MaxSduSize;
  uint32_t MinimumPolicedSize;
};

struct TcObjectHeader {
  uint32_t ObjectType;
  uint32_t ObjectLength;  // with this header
};

struct TcDsClass {
  TcObjectHeader ObjectHdr;
  uint32_t DSField;
};

struct TcTrafficClass {
  TcObjectHeader ObjectHdr;
  uint32_t TrafficClass;
};

// Followed in memory by TcObjectsLength bytes of objects, starting at
// TcObjects.
struct TcGenFlow {
  TcFlowSpec SendingFlowspec;
  TcFlowSpec ReceivingFlowspec;
  uint32_t TcObjectsLength;
  TcObjectHeader TcObjects[1];
};

struct TcIpPattern {
  uint32_t Reserved1;
  uint32_t Reserved2;
  in_addr SrcAddr;
  in_addr DstAddr;
  uint16_t tcSrcPort;  // host order
  uint16_t tcDstPort;
  uint8_t ProtocolId;
  uint8_t Reserved3[3];
};

struct TcGenFilter {
  uint16_t AddressType;
  uint32_t PatternSize;
  const void* Pattern;
  const void* Mask;
};

// One IPv4 address of an interface; the list is walked by Length.
struct TcIfcDescriptor {
  uint32_t Length;
  char InterfaceName[16];
  uint16_t AddressType;
  in_addr Address;
};

struct TciClientFuncList {
  void (*ClNotifyHandler)(void* clRegCtx, void* clIfcCtx, uint32_t event,
                          void* subCode, uint32_t bufSize, void* buffer);
};

using TcRegisterClientFn = uint32_t (*)(uint32_t version, void* clRegCtx,
                                        const TciClientFuncList* handlers,
                                        void** clientHandle);
using TcDeregisterClientFn = uint32_t (*)(void* clientHandle);
using TcEnumerateInterfacesFn = uint32_t (*)(void* clientHandle,
                                             uint32_t* bufferSize,
                                             TcIfcDescriptor* buffer);
using TcOpenInterfaceWFn = uint32_t (*)(const char* name, void* clientHandle,
                                        void* clIfcCtx, void** ifcHandle);
using TcCloseInterfaceFn = uint32_t (*)(void* ifcHandle);
// |clFlowCtx| is the socket (its descriptor) whose packets the flow marks.
using TcAddFlowFn = uint32_t (*)(void* ifcHandle, void* clFlowCtx,
                                 uint32_t flags, const TcGenFlow* flow,
                                 void** flowHandle);
using TcDeleteFlowFn = uint32_t (*)(void* flowHandle);
using TcAddFilterFn = uint32_t (*)(void* flowHandle, const TcGenFilter* filter,
                                   void** filterHandle);
using TcDeleteFilterFn = uint32_t (*)(void* filterHandle);

class TrafficControl {
 public:
  // False while the library is missing.
  static bool LoadLibrary();
  // A function of the library by name, or null.
  static void* GetProcAddress(const char* name);

  static void SetLibraryMissingForTest(bool missing);
  static void SetNotInstalledForTest(bool notInstalled);
  // Lets the lookup of one function fail (null: none fails).
  static void SetFunctionMissingForTest(const char* name);
  // How many clients are registered now.
  static int32_t RegisteredClientsForTest();

  // The system's version as the transport sees it (6.0 unless set).
  static int OsMajorVersion();
  static int OsMinorVersion();
  static void SetOsVersionForTest(int major, int minor = 0);
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_TRAFFICCONTROL_H_

// The engines' own UDP transport: RTP and RTCP sockets of one channel, the
// packet receiver that gets what arrives, and address helpers.
#ifndef MORVA_UDP_TRANSPORT_UDPTRANSPORT_H_
#define MORVA_UDP_TRANSPORT_UDPTRANSPORT_H_

#include <cstdint>

#include "morva/rtp_rtcp/transport.h"
#include "morva/udp_transport/udpsocketwrapper.h"

namespace morva {

class UdpTransportData {
 public:
  virtual ~UdpTransportData() = default;
  virtual void IncomingRTPPacket(const int8_t* packet, int32_t length,
                                 const char* fromIP, uint16_t fromPort) = 0;
  virtual void IncomingRTCPPacket(const int8_t* packet, int32_t length,
                                  const char* fromIP, uint16_t fromPort) = 0;
};

class UdpTransportImpl;

class UdpTransport : public Transport {
 public:
  enum ErrorCode {
    kNoSocketError = 0,
    kFailedToBindPort = 1,
    kIpAddressInvalid = 2,
    kSocketInvalid = 4,
    kPortInvalid = 5,
    kTosInvalid = 6,
    kMulticastAddressInvalid = 7,
    kQosError = 8,
    kSocketAlreadyInitialized = 10,
    kIpVersion6Error = 10,
    kFilterError = 11,
    kStartReceiveError = 12,
    kStopReceiveError = 13,
    kCannotFindLocalIp = 14,
    kTosError = 16,
    kNotInitialized = 17,
    kPcpError = 18,
  };

  static UdpTransportImpl* Create(int32_t id, uint8_t& numSocketThreads);
  static void Destroy(UdpTransportImpl* transport);

  static int32_t LocalHostAddress(uint32_t& localIP);
  static int32_t LocalHostAddressIPV6(uint8_t ipAddress[16]);
  static uint32_t InetAddrIPV4(const char* ip);
  static int32_t InetPresentationToNumeric(int32_t af, const char* src,
                                           void* dst);
  static bool IsIpAddressValid(const char* ipaddr, bool ipV6);
  // The IP text (at most |size| - 1 characters) and port of |address|.
  static int32_t IPAddress(const SocketAddress& address, char* ip,
                           uint32_t& size, uint16_t& port);
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPTRANSPORT_H_

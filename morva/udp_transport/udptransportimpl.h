// The UDP transport of one engine channel over the shared socket manager.
#ifndef MORVA_UDP_TRANSPORT_UDPTRANSPORTIMPL_H_
#define MORVA_UDP_TRANSPORT_UDPTRANSPORTIMPL_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/udp_transport/udptransport.h"
#include "morva/udp_transport/udpsocketwrapperfactory.h"

namespace morva {

// A forward declaration is enough here because the class handles the manager only through a
// pointer; code that calls into it needs the full type.
class UdpSocketManager;

// Objects cannot be copied or moved: the unique_ptr members rule out copying, and the declared
// destructor suppresses an implicit move. That matters because the four socket pointers are raw,
// and a copy would leave two transports holding the same sockets.
class UdpTransportImpl : public UdpTransport {
 public:
  // Takes |factory|; |manager| is a reference on the shared manager.
  UdpTransportImpl(int32_t id, UdpSocketWrapperFactory* factory,
                   UdpSocketManager* manager);
  // The unique_ptr members free themselves after the body has run, but the raw pointers (manager,
  // sockets, packet callback) get no cleanup from the language, so whatever is due for them has to
  // happen explicitly.
  ~UdpTransportImpl() override;

  int32_t ChangeUniqueId(int32_t id);
  // Process() does nothing and reports success, so this 100 only paces a caller that polls by it;
  // changing it does not alter how packets move.
  int32_t TimeUntilNextProcess() { return 100; }
  int32_t Process() { return 0; }

  // An omitted rtcpPort arrives as 0, which the callee cannot tell from an explicit 0.
  int32_t SetSendDestination(const char* ipAddr, uint16_t rtpPort,
                             uint16_t rtcpPort = 0);
  // The RTCP port comes last, so a caller that sets it must also spell out both addresses, as in
  // (callback, 5000, nullptr, nullptr, 5001).
  int32_t InitializeReceiveSockets(UdpTransportData* packetCallback,
                                   uint16_t rtpPort, const char* ipAddr = nullptr,
                                   const char* multicastIpAddr = nullptr,
                                   uint16_t rtcpPort = 0);
  int32_t InitializeSourcePorts(uint16_t rtpPort, uint16_t rtcpPort = 0);
  int32_t GetSourcePorts(uint16_t& rtpPort, uint16_t& rtcpPort) const;
  // The [64] in a parameter is not enforced: the compiler sees a plain char*. Callers must supply
  // 64 bytes themselves, the size of the address fields below.
  int32_t GetReceiveSocketInfo(char ipAddr[64], uint16_t& rtpPort,
                               uint16_t& rtcpPort, char multicastIpAddr[64]) const;
  int32_t GetSendSocketInfo(char ipAddr[64], uint16_t& rtpPort,
                            uint16_t& rtcpPort) const;
  int32_t GetRemoteSocketInfo(char ipAddr[64], uint16_t& rtpPort,
                              uint16_t& rtcpPort) const;
  int32_t SetQoSStatus(bool enable, int32_t serviceType, uint32_t maxBitrate,
                       int32_t overrideDSCP, bool audio);
  int32_t GetQoSStatus(bool& enabled, int32_t& serviceType,
                       int32_t& overrideDSCP) const;
  int32_t SetTOSValue(int32_t DSCP, bool useSetSockOpt = false);
  int32_t GetTOSValue(int32_t& DSCP, bool& useSetSockOpt) const;
  int32_t SetPCPValue(int32_t PCP);
  int32_t GetPCPValue(int32_t& PCP) const;
  int32_t EnableIPv6();
  bool IpV6Enabled() const;
  int32_t SetIPFilter(const char* filterIPAddress);
  int32_t FilterIP(char filterIPAddress[64]) const;
  int32_t SetPortFilter(uint16_t rtpFilterPort, uint16_t rtcpFilterPort);
  int32_t GetPortFilter(uint16_t& rtpFilterPort, uint16_t& rtcpFilterPort) const;
  int32_t StartReceiving(uint32_t numberOfSocketBuffers);
  int32_t StopReceiving();
  bool IsReceiving() const;
  bool SendSocketsReady() const;
  bool SourcePortsReady() const;
  bool ReceiveSocketsReady() const;
  // An address can be given only together with a port, since ip follows portnr in the defaults.
  int32_t SendRawPacket(const void* data, uint32_t length, bool isRTCP,
                        uint16_t portnr = 0, const char* ip = nullptr);
  int32_t SendRTPPacketTo(const int8_t* data, uint32_t length,
                          const SocketAddress& to);
  int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length,
                           const SocketAddress& to);
  // The type of the third argument picks the overload. A wider integer converts silently to 16
  // bits, so 70000 would arrive as port 4464.
  int32_t SendRTPPacketTo(const int8_t* data, uint32_t length, uint16_t port);
  int32_t SendRTCPPacketTo(const int8_t* data, uint32_t length, uint16_t port);
  int32_t SetSendIPAddress(const char* ipaddr);
  int32_t SetSendPorts(uint16_t rtpPort, uint16_t rtcpPort = 0);
  ErrorCode LastError() const;
  int32_t CachedIPAddress(const SocketAddress& address, char* ip,
                          uint32_t& size, uint16_t& sourcePort);

  // Transport.
  int SendPacket(int channel, const void* data, int length) override;
  int SendRTCPPacket(int channel, const void* data, int length) override;

  // The sockets in use, for the owner's diagnostics and tests.
  UdpSocketWrapper* RtpSocket() const;
  UdpSocketWrapper* RtcpSocket() const;

 private:
  // Static, so it has a plain function's signature and no this pointer; the transport it serves
  // has to be recovered from obj. The object must therefore outlive any callback still in flight.
  static void IncomingRTPCallback(CallbackObj obj, const int8_t* packet,
                                  int32_t length, const SocketAddress* from);
  static void IncomingRTCPCallback(CallbackObj obj, const int8_t* packet,
                                   int32_t length, const SocketAddress* from);
  void IncomingRTPFunction(const int8_t* packet, int32_t length,
                           const SocketAddress* from);
  void IncomingRTCPFunction(const int8_t* packet, int32_t length,
                            const SocketAddress* from);
  // Takes the same arguments as the two functions above plus a flag for the stream, so one body
  // can serve both.
  void IncomingFunction(bool rtcp, const int8_t* packet, int32_t length,
                        const SocketAddress* from);
  // length is signed here but unsigned in the SendRTPPacketTo family, where a negative value would
  // turn huge: -1 becomes 4294967295.
  int SendOfKind(bool rtcp, const void* data, int length);
  ErrorCode BindSocket(UdpSocketWrapper* socket, uint16_t port, const char* ip,
                       SocketAddress& bound);
  bool FilterIPAddress(const SocketAddress* from);
  void CloseSendSockets();
  void CloseReceiveSockets();
  // With no parameters and no return value, this and its RTCP twin can work only through members
  // and cannot report a failure to the caller directly.
  void BuildRemoteRTPAddr();
  void BuildRemoteRTCPAddr();
  // Being const, it hands its result back through out and leaves the transport's own address
  // fields alone.
  void BuildSockaddrIn(uint16_t port, const char* ip, SocketAddress& out) const;
  // The four binders return the same type as lastError_, so a result can be stored there without
  // translation.
  ErrorCode BindLocalRTPSocket();
  ErrorCode BindLocalRTCPSocket();
  ErrorCode BindRTPSendSocket();
  ErrorCode BindRTCPSendSocket();
  // Makes the sockets in use again without QoS signalling, bound as before
  // and receiving again when they did.
  ErrorCode RemakeSocketsWithoutQos();
  UdpSocketWrapper* RtpSocketLocked() const;
  UdpSocketWrapper* RtcpSocketLocked() const;
  bool SetMulticastTtl();
  // The RTP and RTCP sockets in use (source, else receive), both valid.
  bool ValidSocketsLocked(UdpSocketWrapper*& rtp, UdpSocketWrapper*& rtcp);

  int32_t id_;
  // Members are destroyed in reverse order of declaration, so the locks below go before the
  // factory. Nothing the factory's destructor does may rely on them.
  std::unique_ptr<UdpSocketWrapperFactory> socketCreator_;
  // Const getters can still enter these locks, because the constness of a unique_ptr does not
  // extend to the object it points to.
  std::unique_ptr<CriticalSectionWrapper> crit_;
  std::unique_ptr<CriticalSectionWrapper> critFilter_;
  std::unique_ptr<CriticalSectionWrapper> critPacketCallback_;
  // A raw pointer, so the reference taken by the constructor is not given back automatically.
  UdpSocketManager* mgr_;
  ErrorCode lastError_ = kNoSocketError;

  uint16_t destPort_ = 0, destPortRTCP_ = 0;
  uint16_t localPort_ = 0, localPortRTCP_ = 0;
  uint16_t srcPort_ = 0, srcPortRTCP_ = 0;
  uint16_t fromPort_ = 0, fromPortRTCP_ = 0;
  // 64 bytes leave room for the longest textual IPv6 address, 45 characters plus the terminator.
  // The initialisers make each string empty until it is set.
  char fromIP_[64] = {};
  char destIP_[64] = {};
  char localIP_[64] = {};
  char localMulticastIP_[64] = {};

  // All four start null, so code reached before the sockets are made has to allow for that.
  UdpSocketWrapper* ptrRtpSocket_ = nullptr;
  UdpSocketWrapper* ptrRtcpSocket_ = nullptr;
  UdpSocketWrapper* ptrSendRtpSocket_ = nullptr;
  UdpSocketWrapper* ptrSendRtcpSocket_ = nullptr;

  SocketAddress remoteRTPAddr_ = {};
  SocketAddress remoteRTCPAddr_ = {};
  SocketAddress localRTPAddr_ = {};
  SocketAddress localRTCPAddr_ = {};

  int32_t tos_ = 0;
  bool receiving_ = false;
  bool useSetSockOpt_ = false;
  bool qos_ = false;
  int32_t pcp_ = 0;
  bool ipV6Enabled_ = false;
  int32_t serviceType_ = 0;
  int32_t overrideDSCP_ = 0;
  uint32_t maxBitrate_ = 0;

  // A reader-writer lock, unlike the critical sections above, lets several readers in at once
  // while a writer gets exclusive access.
  std::unique_ptr<RWLockWrapper> cachLock_;
  SocketAddress previousAddress_ = {};
  char previousIP_[64] = {};
  uint32_t previousIPSize_ = 0;
  uint16_t previousSourcePort_ = 0;

  SocketAddress filterIPAddress_ = {};
  uint16_t rtpFilterPort_ = 0;
  uint16_t rtcpFilterPort_ = 0;

  // Not owned: holding this pointer does not keep the receiver alive, and it is null until one is
  // set.
  UdpTransportData* packetCallback_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPTRANSPORTIMPL_H_

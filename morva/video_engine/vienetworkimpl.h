// The network interface inside the engine object.
#ifndef MORVA_VIDEO_ENGINE_VIENETWORKIMPL_H_
#define MORVA_VIDEO_ENGINE_VIENETWORKIMPL_H_

#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/vierefcount.h"

namespace morva {

// Declarations suffice here: the types appear below only as pointers and references, so users of
// this header need not include their headers.
class ViEChannel;
class ViEChannelManagerScoped;
class ViESharedData;

// Calls about one channel name it by its integer id. The int methods give 0 or -1, and after a -1
// the reason is read with ViEBase::LastError(). Default arguments belong to the static type:
// SetSendGQoS(channel, true, 1) compiles through a ViENetwork pointer, while a call through this
// class must pass overrideDSCP too, as no defaults are repeated here.
class ViENetworkImpl : public ViENetwork {
 public:
  // A ViESharedData pointer does not turn into an interface by implicit conversion.
  explicit ViENetworkImpl(ViESharedData* sharedData);
  ~ViENetworkImpl() override;

  int Release() override;
  int SetLocalReceiver(const int videoChannel, const unsigned short rtpPort,
                       const unsigned short rtcpPort,
                       const char* ipAddress) override;
  // ipAddress comes without a size, so its room is up to the caller; GetSourceInfo() takes
  // ipAddressLength for that.
  int GetLocalReceiver(const int videoChannel, unsigned short& rtpPort,
                       unsigned short& rtcpPort, char* ipAddress) override;
  int SetSendDestination(const int videoChannel, const char* ipAddress,
                         const unsigned short rtpPort,
                         const unsigned short rtcpPort,
                         const unsigned short sourceRtpPort,
                         const unsigned short sourceRtcpPort) override;
  int GetSendDestination(const int videoChannel, char* ipAddress,
                         unsigned short& rtpPort, unsigned short& rtcpPort,
                         unsigned short& sourceRtpPort,
                         unsigned short& sourceRtcpPort) override;
  // Refused with 12503 while the channel is sending, and so is the deregistration. To swap a
  // transport, call StopSend(), DeregisterSendTransport() and RegisterSendTransport() in that
  // order.
  int RegisterSendTransport(const int videoChannel,
                            Transport& transport) override;
  int DeregisterSendTransport(const int videoChannel) override;
  int ReceivedRTPPacket(const int videoChannel, const void* data,
                        const int length) override;
  int ReceivedRTCPPacket(const int videoChannel, const void* data,
                         const int length) override;
  int GetSourceInfo(const int videoChannel, unsigned short& rtpPort,
                    unsigned short& rtcpPort, char* ipAddress,
                    unsigned int ipAddressLength) override;
  // The 64 in the parameter is not enforced, since an array parameter is a plain pointer. Null is
  // refused with 12505, and a call before ViEBase::Init() with 12000.
  int GetLocalIP(char ipAddress[64], bool ipv6) override;
  int EnableIPv6(int videoChannel) override;
  // False has two meanings: IPv6 is off, or the call failed. For an unknown channel the result is
  // false and LastError() is 12500.
  bool IsIPv6Enabled(int videoChannel) override;
  int SetSourceFilter(const int videoChannel, const unsigned short rtpPort,
                      const unsigned short rtcpPort,
                      const char* ipAddress) override;
  int GetSourceFilter(const int videoChannel, unsigned short& rtpPort,
                      unsigned short& rtcpPort, char* ipAddress) override;
  int SetSendToS(const int videoChannel, const int DSCP,
                 const bool useSetSockOpt) override;
  int GetSendToS(const int videoChannel, int& DSCP,
                 bool& useSetSockOpt) override;
  int SetSendGQoS(const int videoChannel, const bool enable,
                  const int serviceType, const int overrideDSCP) override;
  int GetSendGQoS(const int videoChannel, bool& enabled, int& serviceType,
                  int& overrideDSCP) override;
  int SetMTU(int videoChannel, unsigned int mtu) override;
  int SetPacketTimeoutNotification(const int videoChannel, bool enable,
                                   int timeoutSeconds) override;
  // A channel takes one observer. Registering again, even with the same object, gives 12509.
  // Without an observer, DeregisterObserver() and switching on SetPeriodicDeadOrAliveStatus() give
  // 12510.
  int RegisterObserver(const int videoChannel,
                       ViENetworkObserver& observer) override;
  int DeregisterObserver(const int videoChannel) override;
  int SetPeriodicDeadOrAliveStatus(const int videoChannel, const bool enable,
                                   const unsigned int sampleTimeSeconds) override;
  int SendUDPPacket(const int videoChannel, const void* data,
                    const unsigned int length, int& transmittedBytes,
                    bool useRtcpSocket) override;

  // Returns the counter itself, not a copy, so what a caller does to it changes refCount_.
  ViERefCount& RefCount() { return refCount_; }

 private:
  // The channel, or null with 12500 and the line ("%s Channel doesn't
  // exist" with |named|, else "Channel doesn't exist").
  ViEChannel* ChannelOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function,
                             bool named = false);

  // A plain pointer: the object behind it must stay alive for as long as this interface uses it.
  ViESharedData* sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIENETWORKIMPL_H_

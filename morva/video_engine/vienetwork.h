// The network interface of the engine: a channel's own UDP sockets or the
// application's transport, and the network observer.
#ifndef MORVA_VIDEO_ENGINE_VIENETWORK_H_
#define MORVA_VIDEO_ENGINE_VIENETWORK_H_

#include "morva/rtp_rtcp/transport.h"
#include "morva/video_engine/vienetworkobserver.h"

namespace morva {

class VideoEngine;

// Calls name a channel by its id. Failing calls return -1, mostly with one of the codes below as
// the last error. The default arguments belong to this declaration and apply to calls made through
// this type.
class ViENetwork {
 public:
  static ViENetwork* GetInterface(VideoEngine* videoEngine);

  // Gives up one reference to the interface; the destructor is protected, so this is the way for
  // an application to let go of it.
  virtual int Release() = 0;
  // Refused with kViENetworkAlreadyReceiving while the channel receives, so ports have to be set
  // before receiving starts.
  virtual int SetLocalReceiver(const int videoChannel,
                               const unsigned short rtpPort,
                               const unsigned short rtcpPort = 0,
                               const char* ipAddress = nullptr) = 0;
  virtual int GetLocalReceiver(const int videoChannel, unsigned short& rtpPort,
                               unsigned short& rtcpPort, char* ipAddress) = 0;
  // Refused with kViENetworkAlreadySending while the channel sends.
  virtual int SetSendDestination(const int videoChannel, const char* ipAddress,
                                 const unsigned short rtpPort,
                                 const unsigned short rtcpPort = 0,
                                 const unsigned short sourceRtpPort = 0,
                                 const unsigned short sourceRtcpPort = 0) = 0;
  virtual int GetSendDestination(const int videoChannel, char* ipAddress,
                                 unsigned short& rtpPort,
                                 unsigned short& rtcpPort,
                                 unsigned short& sourceRtpPort,
                                 unsigned short& sourceRtcpPort) = 0;
  // Subject to the same rule as the destination: neither registering nor deregistering a transport
  // is possible while the channel sends.
  virtual int RegisterSendTransport(const int videoChannel,
                                    Transport& transport) = 0;
  virtual int DeregisterSendTransport(const int videoChannel) = 0;
  // The way in for packets that the application received itself. The result is the channel's own
  // and may come without a new last error.
  virtual int ReceivedRTPPacket(const int videoChannel, const void* data,
                                const int length) = 0;
  virtual int ReceivedRTCPPacket(const int videoChannel, const void* data,
                                 const int length) = 0;
  virtual int GetSourceInfo(const int videoChannel, unsigned short& rtpPort,
                            unsigned short& rtcpPort, char* ipAddress,
                            unsigned int ipAddressLength) = 0;
  // The buffer must have room for all 64 bytes, since the whole array is filled on success however
  // short the address is.
  virtual int GetLocalIP(char ipAddress[64], bool ipv6 = false) = 0;
  virtual int EnableIPv6(int videoChannel) = 0;
  // Returns false for an unknown channel as well as for one without IPv6; the former also sets
  // kViENetworkInvalidChannelId.
  virtual bool IsIPv6Enabled(int videoChannel) = 0;
  virtual int SetSourceFilter(const int videoChannel,
                              const unsigned short rtpPort,
                              const unsigned short rtcpPort = 0,
                              const char* ipAddress = nullptr) = 0;
  virtual int GetSourceFilter(const int videoChannel, unsigned short& rtpPort,
                              unsigned short& rtcpPort, char* ipAddress) = 0;
  virtual int SetSendToS(const int videoChannel, const int DSCP,
                         const bool useSetSockOpt = false) = 0;
  virtual int GetSendToS(const int videoChannel, int& DSCP,
                         bool& useSetSockOpt) = 0;
  // The implementation refuses this with kViENetworkNotSupported, whatever the arguments, once the
  // engine is initialized.
  virtual int SetSendGQoS(const int videoChannel, const bool enable,
                          const int serviceType,
                          const int overrideDSCP = 0) = 0;
  virtual int GetSendGQoS(const int videoChannel, bool& enabled,
                          int& serviceType, int& overrideDSCP) = 0;
  // Values above 65535 are refused, because the channel takes the size as 16 bits.
  virtual int SetMTU(int videoChannel, unsigned int mtu) = 0;
  virtual int SetPacketTimeoutNotification(const int videoChannel, bool enable,
                                           int timeoutSeconds) = 0;
  virtual int RegisterObserver(const int videoChannel,
                               ViENetworkObserver& observer) = 0;
  // Fails with kViENetworkObserverNotRegistered when the channel has no observer.
  virtual int DeregisterObserver(const int videoChannel) = 0;
  // Needs an observer registered first, for switching off as well as on.
  virtual int SetPeriodicDeadOrAliveStatus(
      const int videoChannel, const bool enable,
      const unsigned int sampleTimeSeconds = 2) = 0;
  // transmittedBytes is written only when the call succeeds.
  virtual int SendUDPPacket(const int videoChannel, const void* data,
                            const unsigned int length, int& transmittedBytes,
                            bool useRtcpSocket = false) = 0;

 protected:
  // Construction and destruction are left to derived classes, so an application can neither create
  // the interface nor delete it through this pointer.
  ViENetwork() = default;
  virtual ~ViENetwork() = default;
};

// The codes left as the engine's last error when a call of this interface fails. They are fixed
// numbers from 12500 to 12511, so new ones should not shift those that applications may already
// compare with.
enum ViENetworkError {
  kViENetworkInvalidChannelId = 12500,
  kViENetworkAlreadyReceiving = 12501,
  kViENetworkLocalReceiverNotSet = 12502,
  kViENetworkAlreadySending = 12503,
  kViENetworkDestinationNotSet = 12504,
  kViENetworkInvalidArgument = 12505,
  kViENetworkSendCodecNotSet = 12506,
  kViENetworkServiceTypeNotSupported = 12507,
  kViENetworkNotSupported = 12508,
  kViENetworkObserverAlreadyRegistered = 12509,
  kViENetworkObserverNotRegistered = 12510,
  kViENetworkUnknownError = 12511,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIENETWORK_H_

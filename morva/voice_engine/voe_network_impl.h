// The engine's part behind the network interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_NETWORK_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_NETWORK_IMPL_H_

#include "morva/voice_engine/voe_network.h"

namespace morva {

namespace voe {
// Declared by name alone, since this header holds just a pointer to it; code that uses its members
// needs the full definition.
class SharedData;
}  // namespace voe

// Stays abstract as far as Release is concerned, so it is made as a base of the engine object and
// not on its own. Its methods all reach the engine through the one shared pointer.
class VoENetworkImpl : public VoENetwork {
 public:
  int SetExternalTransport(int channel, Transport& transport) override;
  int DeRegisterExternalTransport(int channel) override;
  int ReceivedRTPPacket(int channel, const void* data, unsigned int length) override;
  int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) override;
  // The 64 in the array parameter is not enforced by the compiler: what arrives is a plain
  // pointer, so the caller must supply that much room. A null buffer is refused with
  // VE_BAD_ARGUMENT.
  int GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override;
  int GetLocalIP(char ipAddr[64], bool ipv6) override;
  int EnableIPv6(int channel) override;
  // A failed call also gives false, so the last error is what tells it from IPv6 being off.
  bool IPv6IsEnabled(int channel) override;
  int SetSourceFilter(int channel, int rtpPort, int rtcpPort, const char ipAddr[64]) override;
  int GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) override;
  int SetSendTOS(int channel, int DSCP, int priority, bool useSetSockopt) override;
  int GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) override;
  int SetSendGQOS(int channel, bool enable, int serviceType, int overrideDSCP) override;
  int GetSendGQOS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) override;
  int SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds) override;
  int GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) override;
  int RegisterDeadOrAliveObserver(int channel, ConnectionObserver& observer) override;
  int DeRegisterDeadOrAliveObserver(int channel) override;
  int SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds) override;
  int GetPeriodicDeadOrAliveStatus(int channel, bool& enabled, int& sampleTimeSeconds) override;
  int SendUDPPacket(int channel, const void* data, unsigned int length, int& transmittedBytes,
                    bool useRtcpSocket) override;

 protected:
  // Protected like the destructor, which keeps holders of the interface from creating or deleting
  // the part directly.
  explicit VoENetworkImpl(voe::SharedData* shared);
  ~VoENetworkImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_NETWORK_IMPL_H_

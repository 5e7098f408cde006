// The network interface of the voice engine and the observer of a
// channel's periodic dead-or-alive verdicts.
#ifndef MORVA_VOICE_ENGINE_VOE_NETWORK_H_
#define MORVA_VOICE_ENGINE_VOE_NETWORK_H_

#include <cstdint>

#include "morva/rtp_rtcp/transport.h"

namespace morva {

class VoiceEngine;

class ConnectionObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int channel, bool alive) = 0;

 protected:
  virtual ~ConnectionObserver() {}
};

class VoENetwork {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoENetwork* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  virtual int SetExternalTransport(int channel, Transport& transport) = 0;
  virtual int DeRegisterExternalTransport(int channel) = 0;
  // Packets the application received for a channel on an external transport.
  virtual int ReceivedRTPPacket(int channel, const void* data, unsigned int length) = 0;
  virtual int ReceivedRTCPPacket(int channel, const void* data, unsigned int length) = 0;
  virtual int GetSourceInfo(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) = 0;
  // The host's own address: dotted IPv4, or eight groups of four hex digits.
  virtual int GetLocalIP(char ipAddr[64], bool ipv6 = false) = 0;
  virtual int EnableIPv6(int channel) = 0;
  virtual bool IPv6IsEnabled(int channel) = 0;
  virtual int SetSourceFilter(int channel, int rtpPort, int rtcpPort = 0,
                              const char ipAddr[64] = nullptr) = 0;
  virtual int GetSourceFilter(int channel, int& rtpPort, int& rtcpPort, char ipAddr[64]) = 0;
  virtual int SetSendTOS(int channel, int DSCP, int priority = -1, bool useSetSockopt = false) = 0;
  virtual int GetSendTOS(int channel, int& DSCP, int& priority, bool& useSetSockopt) = 0;
  virtual int SetSendGQOS(int channel, bool enable, int serviceType, int overrideDSCP = 0) = 0;
  virtual int GetSendGQOS(int channel, bool& enabled, int& serviceType, int& overrideDSCP) = 0;
  virtual int SetPacketTimeoutNotification(int channel, bool enable, int timeoutSeconds = 2) = 0;
  virtual int GetPacketTimeoutNotification(int channel, bool& enabled, int& timeoutSeconds) = 0;
  virtual int RegisterDeadOrAliveObserver(int channel, ConnectionObserver& observer) = 0;
  virtual int DeRegisterDeadOrAliveObserver(int channel) = 0;
  virtual int SetPeriodicDeadOrAliveStatus(int channel, bool enable, int sampleTimeSeconds = 2) = 0;
  virtual int GetPeriodicDeadOrAliveStatus(int channel, bool& enabled, int& sampleTimeSeconds) = 0;
  virtual int SendUDPPacket(int channel, const void* data, unsigned int length,
                            int& transmittedBytes, bool useRtcpSocket = false) = 0;

 protected:
  virtual ~VoENetwork() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_NETWORK_H_

// The RTP/RTCP interface of the voice engine, the observers of a channel's
// remote SSRC and CSRC changes and of received RTCP APP packets, and the
// records of a channel's statistics.
#ifndef MORVA_VOICE_ENGINE_VOE_RTP_RTCP_H_
#define MORVA_VOICE_ENGINE_VOE_RTP_RTCP_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

class RTPObserver {
 public:
  virtual void OnIncomingCSRCChanged(int channel, unsigned int CSRC, bool added) = 0;
  virtual void OnIncomingSSRCChanged(int channel, unsigned int SSRC) = 0;

 protected:
  virtual ~RTPObserver() {}
};

class RTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int channel, unsigned char subType, unsigned int name,
                                         const unsigned char* data,
                                         unsigned short dataLengthInBytes) = 0;

 protected:
  virtual ~RTCPObserver() {}
};

// A channel's RTP statistics with the round-trip time and the data
// counters; the fraction lost is the 8-bit RTCP value.
struct RTCPStatistics {
  unsigned short fractionLost = 0;
  unsigned int cumulativeLost = 0;
  unsigned int extendedMax = 0;
  unsigned int jitterSamples = 0;
  int rttMs = 0;
  int bytesSent = 0;
  int packetsSent = 0;
  int bytesReceived = 0;
  int packetsReceived = 0;
};

// -1 for a value that was not measured.
struct MetricSummary {
  int minimum = -1;
  int maximum = -1;
  int average = -1;
};

class VoERTP_RTCP {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoERTP_RTCP* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

 protected:
  virtual ~VoERTP_RTCP() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_RTP_RTCP_H_

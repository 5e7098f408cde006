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

  virtual int RegisterRTPObserver(int channel, RTPObserver& observer) = 0;
  virtual int DeRegisterRTPObserver(int channel) = 0;
  virtual int RegisterRTCPObserver(int channel, RTCPObserver& observer) = 0;
  virtual int DeRegisterRTCPObserver(int channel) = 0;
  virtual int SetLocalSSRC(int channel, unsigned int ssrc) = 0;
  virtual int GetLocalSSRC(int channel, unsigned int& ssrc) = 0;
  virtual int GetRemoteSSRC(int channel, unsigned int& ssrc) = 0;
  // |ID| is the header extension's id, 1..14.
  virtual int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID = 1) = 0;
  virtual int GetRTPAudioLevelIndicationStatus(int channel, bool& enabled, unsigned char& ID) = 0;
  // The received stream's CSRCs; their number.
  virtual int GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) = 0;
  virtual int SetRTCPStatus(int channel, bool enable) = 0;
  virtual int GetRTCPStatus(int channel, bool& enabled) = 0;
  virtual int SetRTCP_CNAME(int channel, const char cName[256]) = 0;
  virtual int GetRTCP_CNAME(int channel, char cName[256]) = 0;
  virtual int GetRemoteRTCP_CNAME(int channel, char cName[256]) = 0;
  virtual int GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                                unsigned int& timestamp, unsigned int& playoutTimestamp,
                                unsigned int* jitter = nullptr,
                                unsigned short* fractionLost = nullptr) = 0;
  virtual int GetRTPStatistics(int channel, unsigned int& averageJitterMs,
                               unsigned int& maxJitterMs, unsigned int& discardedPackets) = 0;
  virtual int GetRTCPStatistics(int channel, RTCPStatistics& stats) = 0;
  virtual int SendApplicationDefinedRTCPPacket(int channel, unsigned char subType,
                                               unsigned int name, const char* data,
                                               unsigned short dataLengthInBytes) = 0;
  virtual int SetFECStatus(int channel, bool enable, int redPayloadtype = -1) = 0;
  virtual int GetFECStatus(int channel, bool& enabled, int& redPayloadtype) = 0;
  // |direction| 0: incoming packets, 1: outgoing.
  virtual int StartRTPDump(int channel, const char fileNameUTF8[1024], int direction = 0) = 0;
  virtual int StopRTPDump(int channel, int direction = 0) = 0;
  virtual int RTPDumpIsActive(int channel, int direction = 0) = 0;
  virtual int InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                                   const char* payloadData, unsigned short payloadSize) = 0;

 protected:
  virtual ~VoERTP_RTCP() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_RTP_RTCP_H_

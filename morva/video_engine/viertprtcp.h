// The RTP/RTCP interface of the engine: SSRCs, RTCP mode and names,
// application packets, NACK and FEC, key-frame requests, REMB and TMMBR,
// statistics, RTP dumps and the RTP and RTCP observers.
#ifndef MORVA_VIDEO_ENGINE_VIERTPRTCP_H_
#define MORVA_VIDEO_ENGINE_VIERTPRTCP_H_

#include <cstdint>

#include "morva/video_engine/viertpobserver.h"

namespace morva {

class VideoEngine;

// Fixed underlying types: any int an application passes is a value.
enum ViERTCPMode : int { kRtcpNone = 0, kRtcpCompound_RFC4585 = 1,
                   kRtcpNonCompound_RFC5506 = 2 };
// The fixed type lets values outside this list arrive. The implementation has cases for the two
// RTCP methods only, and everything else takes its default branch.
enum ViEKeyFrameRequestMethod : int { kViEKeyFrameRequestNone = 0,
                                kViEKeyFrameRequestPliRtcp = 1,
                                kViEKeyFrameRequestFirRtp = 2,
                                kViEKeyFrameRequestFirRtcp = 3 };
enum RTPDirections : int { kRtpIncoming = 0, kRtpOutgoing = 1 };

// Calls answer 0 or -1 unless noted, and the reason for a -1 is usually left as the last error.
// Applications cannot delete the object, since the destructor is protected; they end their use of
// it with Release().
class ViERTP_RTCP {
 public:
  static ViERTP_RTCP* GetInterface(VideoEngine* videoEngine);

  virtual int Release() = 0;
  // The defaults belong to this declaration, so a call made through this type without them passes
  // usage 0 and simulcast index 0.
  virtual int SetLocalSSRC(const int videoChannel, const unsigned int SSRC,
                           const int usage = 0,
                           const unsigned char simulcastIdx = 0) = 0;
  virtual int GetLocalSSRC(const int videoChannel, unsigned int& SSRC) const = 0;
  // Const although it changes the channel: only the interface object itself stays unchanged.
  virtual int SetRemoteSSRCType(const int videoChannel, const int usage,
                                const unsigned int SSRC) const = 0;
  // If the channel does not exist, |SSRC| keeps the caller's value.
  virtual int GetRemoteSSRC(const int videoChannel,
                            unsigned int& SSRC) const = 0;
  // An RTP header counts its CSRCs in four bits, hence at most 15. The parameter is really a plain
  // pointer, so the compiler does not check that the caller's array has that many elements.
  virtual int GetRemoteCSRCs(const int videoChannel,
                             unsigned int CSRCs[15]) const = 0;
  // Refused with kViERtpRtcpAlreadySending once the channel sends, so set it before sending
  // starts.
  virtual int SetStartSequenceNumber(const int videoChannel,
                                     unsigned short sequenceNumber) = 0;
  // A mode outside the enum turns RTCP off.
  virtual int SetRTCPStatus(const int videoChannel,
                            const ViERTCPMode rtcpMode) = 0;
  virtual int GetRTCPStatus(const int videoChannel,
                            ViERTCPMode& rtcpMode) const = 0;
  // Refused while the channel is sending. RTCP stores the length of a name in one byte, so 255
  // characters and a terminating null fill the 256 bytes.
  virtual int SetRTCPCName(const int videoChannel,
                           const char rtcpCName[256]) = 0;
  virtual int GetRTCPCName(const int videoChannel,
                           char rtcpCName[256]) const = 0;
  virtual int GetRemoteRTCPCName(const int videoChannel,
                                 char rtcpCName[256]) const = 0;
  // Needs a channel that is sending and has RTCP switched on; each missing condition has its own
  // error code.
  virtual int SendApplicationDefinedRTCPPacket(
      const int videoChannel, const unsigned char subType, unsigned int name,
      const char* data, unsigned short dataLengthInBytes) = 0;
  // This and the two FEC setters also need an encoder for the channel, because its protection is
  // updated after the channel has changed.
  virtual int SetNACKStatus(const int videoChannel, const bool enable) = 0;
  virtual int SetFECStatus(const int videoChannel, const bool enable,
                           const unsigned char payloadTypeRED,
                           const unsigned char payloadTypeFEC) = 0;
  virtual int SetHybridNACKFECStatus(const int videoChannel, const bool enable,
                                     const unsigned char payloadTypeRED,
                                     const unsigned char payloadTypeFEC) = 0;
  virtual int SetKeyFrameRequestMethod(
      const int videoChannel, const ViEKeyFrameRequestMethod method) = 0;
  virtual int SetTMMBRStatus(const int videoChannel, const bool enable) = 0;
  // 0, or -1 when the channel is in no group (no last error).
  virtual int SetRembStatus(int videoChannel, bool sender, bool receiver) = 0;
  virtual int GetReceivedRTCPStatistics(
      const int videoChannel, unsigned short& fractionLost,
      unsigned int& cumulativeLost, unsigned int& extendedMax,
      unsigned int& jitter, int& rttMs) const = 0;
  virtual int GetSentRTCPStatistics(const int videoChannel,
                                    unsigned short& fractionLost,
                                    unsigned int& cumulativeLost,
                                    unsigned int& extendedMax,
                                    unsigned int& jitter, int& rttMs) const = 0;
  // The counters are 32 bits wide on common platforms: a byte count can reach 4294967295, which a
  // stream of 8 Mbit/s sends in about 71 minutes.
  virtual int GetRTPStatistics(const int videoChannel,
                               unsigned int& bytesSent,
                               unsigned int& packetsSent,
                               unsigned int& bytesReceived,
                               unsigned int& packetsReceived) const = 0;
  virtual int GetBandwidthUsage(const int videoChannel,
                                unsigned int& totalBitrateSent,
                                unsigned int& videoBitrateSent,
                                unsigned int& fecBitrateSent,
                                unsigned int& nackBitrateSent) const = 0;
  // Asks the channel's encoder, not the channel. |estimatedBandwidth| may be null, and then the
  // value is dropped.
  virtual int GetEstimatedSendBandwidth(
      const int videoChannel, unsigned int* estimatedBandwidth) const = 0;
  virtual int GetEstimatedReceiveBandwidth(
      const int videoChannel, unsigned int* estimatedBandwidth) const = 0;
  virtual int StartRTPDump(const int videoChannel, const char fileNameUTF8[1024],
                           RTPDirections direction) = 0;
  virtual int StopRTPDump(const int videoChannel, RTPDirections direction) = 0;
  // The channel is given the observer's address, so keep the object alive until it has been
  // deregistered.
  virtual int RegisterRTPObserver(const int videoChannel,
                                  ViERTPObserver& observer) = 0;
  virtual int DeregisterRTPObserver(const int videoChannel) = 0;
  virtual int RegisterRTCPObserver(const int videoChannel,
                                   ViERTCPObserver& observer) = 0;
  virtual int DeregisterRTCPObserver(const int videoChannel) = 0;

 protected:
  ViERTP_RTCP() = default;
  virtual ~ViERTP_RTCP() = default;
};

// Stored as the last error beside a result of -1. The calls do not reset it on success, so read it
// only after a failure.
enum ViERTP_RTCPError {
  kViERtpRtcpInvalidChannelId = 12600,
  kViERtpRtcpAlreadySending = 12601,
  kViERtpRtcpNotSending = 12602,
  kViERtpRtcpRtcpDisabled = 12603,
  kViERtpRtcpObserverAlreadyRegistered = 12604,
  kViERtpRtcpObserverNotRegistered = 12605,
  kViERtpRtcpUnknownError = 12606,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERTPRTCP_H_

// The RTP/RTCP interface inside the engine object.
#ifndef MORVA_VIDEO_ENGINE_VIERTPRTCPIMPL_H_
#define MORVA_VIDEO_ENGINE_VIERTPRTCPIMPL_H_

#include "morva/video_engine/vierefcount.h"
#include "morva/video_engine/viertprtcp.h"

namespace morva {

// The three classes appear below only as pointers and references, so these declarations are enough
// and the header need not include their definitions.
class ViEChannel;
class ViEChannelManagerScoped;
class ViESharedData;

// Calls name a channel by its id and report failure as -1, with the reason left as the engine's
// last error: the tests get 12600 for a channel that doesn't exist. The private templates carry
// the shared steps, so that a method supplies its own work as a callable. SetRembStatus is an
// exception to the error rule.
class ViERTP_RTCPImpl : public ViERTP_RTCP {
 public:
  explicit ViERTP_RTCPImpl(ViESharedData* sharedData);
  ~ViERTP_RTCPImpl() override;

  // Gives back one reference to the interface. The tests take one with GetInterface and expect 0
  // here, the count that remains.
  int Release() override;
  // No defaults are declared here for usage and simulcastIdx. Calls through ViERTP_RTCP may omit
  // them, as the tests do, but a call on this type must pass all four arguments.
  int SetLocalSSRC(const int videoChannel, const unsigned int SSRC,
                           const int usage,
                           const unsigned char simulcastIdx) override;
  int GetLocalSSRC(const int videoChannel, unsigned int& SSRC) const override;
  // Its API-call line quotes the channel and the SSRC but not the usage.
  int SetRemoteSSRCType(const int videoChannel, const int usage,
                                const unsigned int SSRC) const override;
  int GetRemoteSSRC(const int videoChannel,
                            unsigned int& SSRC) const override;
  // An array parameter is only a pointer, so the compiler doesn't enforce the 15: the caller must
  // provide that many entries, the most an RTP header can list.
  int GetRemoteCSRCs(const int videoChannel,
                             unsigned int CSRCs[15]) const override;
  int SetStartSequenceNumber(const int videoChannel,
                                     unsigned short sequenceNumber) override;
  // A mode outside the enum is accepted and turns RTCP off: after a 7, GetRTCPStatus gives
  // kRtcpNone.
  int SetRTCPStatus(const int videoChannel,
                            const ViERTCPMode rtcpMode) override;
  int GetRTCPStatus(const int videoChannel,
                            ViERTCPMode& rtcpMode) const override;
  // Must come before sending starts: on a sending channel it fails with 12601 and the earlier name
  // stays.
  int SetRTCPCName(const int videoChannel,
                           const char rtcpCName[256]) override;
  int GetRTCPCName(const int videoChannel,
                           char rtcpCName[256]) const override;
  int GetRemoteRTCPCName(const int videoChannel,
                                 char rtcpCName[256]) const override;
  // Needs a channel that sends, else 12602, and RTCP switched on, else 12603. When both are
  // missing, 12602 is the one reported.
  int SendApplicationDefinedRTCPPacket(
      const int videoChannel, const unsigned char subType, unsigned int name,
      const char* data, unsigned short dataLengthInBytes) override;
  int SetNACKStatus(const int videoChannel, const bool enable) override;
  int SetFECStatus(const int videoChannel, const bool enable,
                           const unsigned char payloadTypeRED,
                           const unsigned char payloadTypeFEC) override;
  int SetHybridNACKFECStatus(const int videoChannel, const bool enable,
                                     const unsigned char payloadTypeRED,
                                     const unsigned char payloadTypeFEC) override;
  // A method the RTP module has no counterpart for is passed on as its value 1, the same as for
  // kViEKeyFrameRequestNone, and the call still returns 0.
  int SetKeyFrameRequestMethod(
      const int videoChannel, const ViEKeyFrameRequestMethod method) override;
  int SetTMMBRStatus(const int videoChannel, const bool enable) override;
  // Returns 0 or -1 and leaves the last error alone, so a caller has to look at the result itself.
  int SetRembStatus(int videoChannel, bool sender, bool receiver) override;
  int GetReceivedRTCPStatistics(
      const int videoChannel, unsigned short& fractionLost,
      unsigned int& cumulativeLost, unsigned int& extendedMax,
      unsigned int& jitter, int& rttMs) const override;
  int GetSentRTCPStatistics(const int videoChannel,
                                    unsigned short& fractionLost,
                                    unsigned int& cumulativeLost,
                                    unsigned int& extendedMax,
                                    unsigned int& jitter, int& rttMs) const override;
  int GetRTPStatistics(const int videoChannel,
                               unsigned int& bytesSent,
                               unsigned int& packetsSent,
                               unsigned int& bytesReceived,
                               unsigned int& packetsReceived) const override;
  int GetBandwidthUsage(const int videoChannel,
                                unsigned int& totalBitrateSent,
                                unsigned int& videoBitrateSent,
                                unsigned int& fecBitrateSent,
                                unsigned int& nackBitrateSent) const override;
  int GetEstimatedSendBandwidth(
      const int videoChannel, unsigned int* estimatedBandwidth) const override;
  int GetEstimatedReceiveBandwidth(
      const int videoChannel, unsigned int* estimatedBandwidth) const override;
  int StartRTPDump(const int videoChannel, const char fileNameUTF8[1024],
                           RTPDirections direction) override;
  int StopRTPDump(const int videoChannel, RTPDirections direction) override;
  // A channel takes one observer at a time. A second registration fails with 12604, even for the
  // same object.
  int RegisterRTPObserver(const int videoChannel,
                                  ViERTPObserver& observer) override;
  // Fails with 12605 when no observer is registered.
  int DeregisterRTPObserver(const int videoChannel) override;
  int RegisterRTCPObserver(const int videoChannel,
                                   ViERTCPObserver& observer) override;
  int DeregisterRTCPObserver(const int videoChannel) override;

  // Hands out the counter itself and not a copy, so that a change made by the caller counts for
  // this object.
  ViERefCount& RefCount() { return refCount_; }

 private:
  // The channel, or null with 12600 and its line.
  ViEChannel* ChannelOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function) const;
  // The API-call line of a call whose only argument is the channel.
  void ApiCall(const char* function, int videoChannel) const;
  // The API-call line of the FEC and hybrid settings.
  void ProtectionApiCall(const char* function, int videoChannel, bool enable,
                         unsigned char payloadTypeRED,
                         unsigned char payloadTypeFEC) const;
  // The API-call line, then OnChannel.
  template <class Work>
  int WithChannel(const char* function, int videoChannel, Work work,
                  int failure = kViERtpRtcpUnknownError) const;
  // Looks up the channel and runs |work| on it; |failure| when it fails.
  template <class Work>
  int OnChannel(const char* function, int videoChannel, Work work,
                int failure = kViERtpRtcpUnknownError) const;
  // As OnChannel with 12601 while the channel sends (SSRC-bound settings).
  template <class Work>
  int UnlessSending(const char* function, int videoChannel, Work work);
  // NACK, FEC and hybrid: the channel's setting, then the encoder's
  // protection.
  template <class Work>
  int SetProtection(const char* function, int videoChannel, Work work);

  // A plain pointer: the shared state has to outlive its use here. Its SetLastError is const, and
  // even through this pointer the const getters can record an error.
  ViESharedData* sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERTPRTCPIMPL_H_

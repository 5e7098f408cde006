// The RTP/RTCP module as the engines see it: one per voice channel, video
// channel or simulcast stream, made by CreateRtpRtcp and driven by the
// engine's process thread. Operations return 0 for success and -1 for
// failure unless they return the value asked for.
#ifndef MORVA_RTP_RTCP_RTPRTCP_H_
#define MORVA_RTP_RTCP_RTPRTCP_H_

#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/bandwidthtypes.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtcpreceiver.h"
#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/rtp_rtcp/rtcpwriter.h"
#include "morva/rtp_rtcp/rtpaudiofeedback.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtpreceiverobservers.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/module.h"

namespace morva {

// This header names these types only through pointers, so declarations are enough and its users
// need not pull in their definitions.
class RtpClock;
class TmmbrSet;

// The video part of a frame to send.
struct RtpModuleVideoHeader {
  uint8_t simulcastIdx = 0;
  // Starts false, so a caller that fills in vp8 has to set this too for the two to agree.
  bool hasVp8 = false;
  RtpVideoHeaderVp8 vp8;
};

// The values are explicit and skip 1, so code that stores or casts the number must not assume a
// dense range.
enum RtpNackMethod { kNackOff = 0, kNackRtcp = 2 };
// No member has the value 0, so a zero-initialised variable names no method and needs an explicit
// starting value.
enum RtpKeyFrameRequestMethod {
  kKeyFrameReqFirRtp = 1,
  kKeyFrameReqPliRtcp = 2,
  kKeyFrameReqFirRtcp = 3,
};

// An abstract interface apart from the factory. The payload registration calls are overloaded for
// video and audio codecs, and a class that overrides just one overload hides the other from calls
// made through that class.
class RtpRtcp : public Module {
 public:
  // None of the callbacks is owned by the module.
  struct Configuration {
    // The defaults describe a video module without callbacks, clock or transport. The pointers
    // start null, so an implementation has to test those it was not given before it uses them.
    int32_t id = 0;
    bool audio = false;
    RtpClock* clock = nullptr;  // none: the module makes and owns one
    RtpRtcp* defaultModule = nullptr;
    RtpData* incomingData = nullptr;
    RtpFeedback* incomingMessages = nullptr;
    Transport* outgoingTransport = nullptr;
    RtcpFeedback* rtcpFeedback = nullptr;
    RtcpIntraFrameObserver* intraFrameCallback = nullptr;
    RtcpBandwidthObserver* bandwidthCallback = nullptr;
    RtpAudioFeedback* audioMessages = nullptr;
    RtpTelephoneEventObserver* telephoneEvents = nullptr;
    RtcpReceiveBitrateObserver* remoteBitrateObserver = nullptr;
  };

  // A new module; deleted through its destructor, after it was taken out
  // of its process thread and, for a default module, after its children.
  static RtpRtcp* CreateRtpRtcp(const Configuration& configuration);

  // The override proves that Module has a virtual destructor, so deleting through a Module pointer
  // or an RtpRtcp pointer both reach the concrete class.
  ~RtpRtcp() override = default;

  // Receive side.
  virtual int32_t SetPacketTimeout(uint32_t rtpTimeoutMs,
                                   uint32_t rtcpTimeoutMs) = 0;
  virtual int32_t SetPeriodicDeadOrAliveStatus(bool enable,
                                               uint8_t sampleTimeSeconds) = 0;
  // The setting comes back through the two references; the return value says only whether the call
  // worked.
  virtual int32_t PeriodicDeadOrAliveStatus(bool& enable,
                                            uint8_t& sampleTimeSeconds) = 0;
  virtual int32_t RegisterReceivePayload(const VideoCodec& codec) = 0;
  virtual int32_t RegisterReceivePayload(const CodecInst& codec) = 0;
  // The answer goes through the pointer because the return value carries the status. An RTP
  // payload type has 7 bits, so 0 to 127 fit in int8_t and negative values stay free for "none".
  virtual int32_t ReceivePayloadType(const VideoCodec& codec,
                                     int8_t* payloadType) const = 0;
  virtual int32_t ReceivePayloadType(const CodecInst& codec,
                                     int8_t* payloadType) const = 0;
  virtual int32_t DeRegisterReceivePayload(int8_t payloadType) = 0;
  virtual int32_t RegisterReceiveHeaderExtension(RtpExtensionType type,
                                                 uint8_t id) = 0;
  virtual int32_t DeregisterReceiveHeaderExtension(RtpExtensionType type) = 0;
  virtual uint32_t RemoteTimestamp() const = 0;
  // Unlike RemoteTimestamp, this keeps the status apart from the value. A timestamp of 0 is legal
  // in RTP, so a zero from RemoteTimestamp cannot be read as a failure.
  virtual int32_t EstimatedRemoteTimeStamp(uint32_t& timestamp) const = 0;
  virtual uint32_t RemoteSSRC() const = 0;
  // The bound in the parameter is not checked by the compiler: the function receives a plain
  // pointer. Callers must supply room for 15 entries, the most that the 4-bit count of an RTP
  // header can announce.
  virtual int32_t RemoteCSRCs(uint32_t csrcs[15]) const = 0;
  virtual int32_t SSRCFilter(uint32_t& allowedSsrc) const = 0;
  virtual int32_t SetSSRCFilter(bool enable, uint32_t allowedSsrc) = 0;
  virtual int32_t SetRetransmitStreamReceive(bool enable, uint32_t ssrc) = 0;
  virtual int32_t RetransmitStreamReceive(bool* enable,
                                          uint32_t* ssrc) const = 0;
  // The length has 16 bits. A caller that keeps sizes in a wider type must check before the call,
  // because 65536 would arrive as 0.
  virtual int32_t IncomingPacket(const uint8_t* packet, uint16_t length) = 0;

  // Sizes.
  virtual int32_t SetMaxTransferUnit(uint16_t mtu) = 0;
  virtual int32_t SetTransportOverhead(bool tcp, bool ipv6,
                                       uint8_t authenticationOverhead) = 0;
  virtual uint16_t MaxPayloadLength() const = 0;
  // Smaller than MaxPayloadLength by what is added around the media. RTPSender subtracts the RTP
  // header and, for video, the parity overhead and 2 bytes for retransmission wrapping.
  virtual uint16_t MaxDataPayloadLength() const = 0;

  // Send side.
  virtual int32_t RegisterSendPayload(const VideoCodec& codec) = 0;
  virtual int32_t RegisterSendPayload(const CodecInst& codec) = 0;
  virtual int32_t DeRegisterSendPayload(int8_t payloadType) = 0;
  virtual int32_t RegisterSendHeaderExtension(RtpExtensionType type,
                                              uint8_t id) = 0;
  virtual int32_t DeregisterSendHeaderExtension(RtpExtensionType type) = 0;
  virtual int32_t SetSendSmoothing(bool enable) = 0;
  virtual bool SendSmoothing() const = 0;
  virtual uint32_t StartTimestamp() const = 0;
  // In RTPSender a start timestamp set with force is kept when sending starts, instead of being
  // replaced by one taken from the clock.
  virtual int32_t SetStartTimestamp(uint32_t timestamp) = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual int32_t SetSequenceNumber(uint16_t sequenceNumber) = 0;
  virtual uint32_t SSRC() const = 0;
  virtual int32_t SetSSRC(uint32_t ssrc) = 0;
  virtual int32_t CSRCs(uint32_t csrcs[15]) const = 0;
  // RTPSender refuses more than 15 entries. Storing the list does not put it into packets there:
  // inclusion is a separate switch.
  virtual int32_t SetCSRCs(const uint32_t* csrcs, uint8_t count) = 0;
  virtual int32_t SetCSRCInclusion(bool include) = 0;
  virtual int32_t SetRetransmitStreamSend(bool enable, bool ssrcGiven,
                                          uint32_t ssrc) = 0;
  virtual int32_t RetransmitStreamSend(bool* enable, uint32_t* ssrc) const = 0;
  // Not the same as SetSendingMediaStatus. In RTPSender, turning this off renews an SSRC that was
  // not forced, and starting takes a new start timestamp, while the media status merely lets
  // frames through or drops them.
  virtual int32_t SetSendingStatus(bool sending) = 0;
  virtual bool Sending() const = 0;
  virtual int32_t SetSendingMediaStatus(bool sending) = 0;
  virtual bool IsSendingMedia() const = 0;
  virtual void SentBitrates(uint32_t* total, uint32_t* video, uint32_t* fec,
                            uint32_t* nack) const = 0;
  virtual int32_t ReceiveBandwidthEstimate(uint32_t* bitsPerSecond) const = 0;
  // The default arguments come from the static type of the pointer, so an override that declares
  // different defaults would behave differently when called directly. RTPSender returns 0 for a
  // frame dropped because media sending is off, so 0 does not prove that a packet went out.
  virtual int32_t SendOutgoingData(
      FrameType frameType, int8_t payloadType, uint32_t timestamp,
      const uint8_t* payload, uint32_t size,
      const RTPFragmentationHeader* fragmentation = nullptr,
      const RtpModuleVideoHeader* videoHeader = nullptr) = 0;

  // RTCP.
  virtual RtcpMethod RTCP() const = 0;
  virtual int32_t SetRTCPStatus(RtcpMethod method) = 0;
  virtual int32_t SetCNAME(const char* cname) = 0;
  // As with CSRCs, the bound is not enforced, so the caller must provide a buffer of 256
  // characters, including the terminating zero.
  virtual int32_t CNAME(char cname[256]) const = 0;
  virtual int32_t RemoteCNAME(uint32_t ssrc, char cname[256]) const = 0;
  virtual int32_t RemoteNTP(uint32_t* receivedNtpSeconds,
                            uint32_t* receivedNtpFraction,
                            uint32_t* rtcpArrivalSeconds,
                            uint32_t* rtcpArrivalFraction) const = 0;
  virtual int32_t AddMixedCNAME(uint32_t ssrc, const char* cname) = 0;
  virtual int32_t RemoveMixedCNAME(uint32_t ssrc) = 0;
  virtual int32_t RTT(uint32_t remoteSsrc, uint16_t* rtt, uint16_t* avgRtt,
                      uint16_t* minRtt, uint16_t* maxRtt) const = 0;
  virtual int32_t ResetRTT(uint32_t remoteSsrc) = 0;
  virtual int32_t SendRTCP(uint32_t packetTypeFlags) = 0;
  virtual int32_t SendRTCPPictureSelection(uint64_t pictureId) = 0;
  virtual int32_t SendRTCPSliceLossIndication(uint8_t pictureId) = 0;
  virtual int32_t ResetStatisticsRTP() = 0;
  virtual int32_t StatisticsRTP(RtpReceiveStatistics* stats) = 0;
  virtual int32_t ResetReceiveDataCountersRTP() = 0;
  virtual int32_t ResetSendDataCountersRTP() = 0;
  virtual int32_t DataCountersRTP(uint32_t* bytesSent, uint32_t* packetsSent,
                                  uint32_t* bytesReceived,
                                  uint32_t* packetsReceived) const = 0;
  virtual int32_t RemoteRTCPStat(
      std::vector<RtcpReportBlockInfo>* blocks) const = 0;
  // SenderInfo is nested in RTCPReceiver, and a nested type cannot be declared ahead from outside.
  // That is why this header needs the full rtcpreceiver.h.
  virtual int32_t RemoteRTCPStat(RTCPReceiver::SenderInfo* info) const = 0;
  virtual int32_t AddRTCPReportBlock(uint32_t ssrc,
                                     const RtcpReportBlock* block) = 0;
  virtual int32_t RemoveRTCPReportBlock(uint32_t ssrc) = 0;
  virtual int32_t SetRTCPApplicationSpecificData(uint8_t subtype, uint32_t name,
                                                 const uint8_t* data,
                                                 uint16_t length) = 0;
  virtual int32_t SetRTCPVoIPMetrics(const RtcpVoipMetrics* metrics) = 0;
  virtual bool REMB() const = 0;
  virtual int32_t SetREMBStatus(bool enable) = 0;
  virtual int32_t SetREMBData(uint32_t bitrate, uint8_t count,
                              const uint32_t* ssrcs) = 0;
  virtual bool IJ() const = 0;
  virtual int32_t SetIJStatus(bool enable) = 0;
  virtual bool TMMBR() const = 0;
  virtual int32_t SetTMMBRStatus(bool enable) = 0;

  // NACK.
  virtual RtpNackMethod NACK() const = 0;
  virtual int32_t SetNACKStatus(RtpNackMethod method) = 0;
  // The settings have 8 bits and the result 32, so -1 for failure cannot be mistaken for a stored
  // setting between 0 and 255.
  virtual int32_t SelectiveRetransmissions() const = 0;
  virtual int32_t SetSelectiveRetransmissions(uint8_t settings) = 0;
  virtual int32_t SendNACK(const uint16_t* nackList, uint16_t size) = 0;
  virtual int32_t SetStorePacketsStatus(bool enable,
                                        uint16_t numberToStore) = 0;

  // Audio.
  virtual int32_t SetAudioPacketSize(uint16_t packetSizeSamples) = 0;
  // In RTPReceiverVoice the end-of-tone flag has an effect only while reporting is enabled.
  // Forwarding to the decoder is decided separately from reporting.
  virtual int32_t SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                          bool detectEndOfTone) = 0;
  virtual bool TelephoneEvent() const = 0;
  virtual bool TelephoneEventForwardToDecoder() const = 0;
  // RTPSender sets the event to -1 and returns false when it was built for video.
  virtual bool SendTelephoneEventActive(int8_t& telephoneEvent) const = 0;
  virtual int32_t SendTelephoneEventOutband(uint8_t key, uint16_t timeMs,
                                            uint8_t level) = 0;
  virtual int32_t SetSendREDPayloadType(int8_t payloadType) = 0;
  virtual int32_t SendREDPayloadType(int8_t& payloadType) const = 0;
  virtual int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id) = 0;
  virtual int32_t GetRTPAudioLevelIndicationStatus(bool& enable,
                                                   uint8_t& id) const = 0;
  virtual int32_t SetAudioLevel(uint8_t levelDBov) = 0;

  // Video.
  virtual int32_t SetCameraDelay(int32_t delayMs) = 0;
  // In bits per second, but RTPSender keeps whole kbit/s: 1999 becomes 1 and 999 becomes 0. A
  // stored 0 turns off its NACK bitrate limit rather than blocking resends.
  virtual int32_t SetTargetSendBitrate(uint32_t bitrate) = 0;
  virtual int32_t SetGenericFECStatus(bool enable, uint8_t redPayloadType,
                                      uint8_t fecPayloadType) = 0;
  virtual int32_t GenericFECStatus(bool& enable, uint8_t& redPayloadType,
                                   uint8_t& fecPayloadType) = 0;
  // Takes separate settings for delta frames and key frames, so callers must keep the order of
  // these two pointers of the same type.
  virtual int32_t SetFecProtection(const FecProtectionParams* deltaParams,
                                   const FecProtectionParams* keyParams) = 0;
  virtual int32_t SetKeyFrameRequestMethod(RtpKeyFrameRequestMethod method) = 0;
  virtual int32_t RequestKeyFrame() = 0;

  // Counters and state.
  virtual int8_t CurrentSendPayloadType() const = 0;
  virtual uint32_t PacketCountSent() const = 0;
  virtual uint32_t CurrentSendFrequencyHz() const = 0;
  // RTPSender counts payload bytes without RTP headers and leaves resent packets out, although its
  // packet count includes them.
  virtual uint32_t ByteCountSent() const = 0;
  virtual int32_t ReportBlockStatistics(uint8_t* fractionLost,
                                        uint32_t* cumulativeLost,
                                        uint32_t* extendedHighestSequenceNumber,
                                        uint32_t* jitter,
                                        uint32_t* transmissionOffsetJitter) = 0;
  virtual RtpVideoCodecTypes ReceiveVideoCodecType() const = 0;
  virtual RtpVideoCodecTypes SendVideoCodecType() const = 0;
  virtual int32_t LastReceivedNtp(uint32_t& rtcpArrivalSeconds,
                                  uint32_t& rtcpArrivalFraction,
                                  uint32_t& remoteSr) = 0;
  virtual int32_t BoundingSet(bool& owner, TmmbrSet* set) = 0;
  virtual int32_t SetRemoteSSRC(uint32_t ssrc) = 0;
  virtual uint32_t SendTimeOfReport(uint32_t compactNtp) = 0;
  virtual int32_t UpdateOveruseState(const RateControlSample& input) = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPRTCP_H_

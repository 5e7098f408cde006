// The video engine's entry to video coding for one channel: raw frames in,
// encoded frames to a packetiser on the send side; RTP payloads in, decoded
// frames out on the receive side, with retransmission and key-frame
// requests. Its process duties run on the engine's process thread.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGMODULE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGMODULE_H_

#include <cstdint>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/module.h"
#include "morva/video_modules/video_coding/codecspecificinfo.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"
#include "morva/video_modules/video_coding/videocontentmetrics.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// Results are those of videocodingdefines.h.
class VideoCodingModule : public Module {
 public:
  // A module on the engine's clock, or null when memory runs out.
  static VideoCodingModule* Create(int32_t id);

  // The default codecs: list index 0 VP8, 1 I420.
  static uint8_t NumberOfCodecs();
  // Static, so default settings can be fetched before any module exists, then adjusted and handed
  // to RegisterSendCodec or RegisterReceiveCodec.
  static int32_t Codec(uint8_t listId, VideoCodec* codec);
  // Selects by type, which keeps callers independent of the list order.
  static int32_t CodecByType(VideoCodecType codecType, VideoCodec* codec);

  // Send side.
  virtual int32_t InitializeSender() = 0;
  virtual int32_t RegisterSendCodec(const VideoCodec* sendCodec,
                                    uint32_t numberOfCores,
                                    uint32_t maxPayloadSize) = 0;
  virtual VideoCodecType SendCodec() const = 0;
  // Fills the caller's structure and returns a result code, whereas the overload above has only
  // the type to return.
  virtual int32_t SendCodec(VideoCodec* currentSendCodec) const = 0;
  // The default for |internalSource| is taken from the static type of the call, so an override
  // that declares another default does not change calls made through this interface.
  virtual int32_t RegisterExternalEncoder(VideoEncoder* externalEncoder,
                                          uint8_t payloadType,
                                          bool internalSource = false) = 0;
  virtual int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) = 0;
  // The value goes through the reference because the return value carries the result code; check
  // that first.
  virtual int32_t Bitrate(uint32_t& bitrate) const = 0;
  virtual int32_t FrameRate(uint32_t& frameRate) const = 0;
  // kbit/s, fraction lost on 0..255, ms.
  virtual int32_t SetChannelParameters(uint32_t availableBandWidth,
                                       uint8_t lossRate, uint32_t rtt) = 0;
  virtual int32_t SetReceiveChannelParameters(uint32_t rtt) = 0;
  // The callback's destructor is protected, so it cannot be deleted through this pointer.
  // Ownership stays with the caller, who must keep it alive while the module can still call it.
  // The same holds for the other callbacks registered here.
  virtual int32_t RegisterTransportCallback(
      VCMPacketizationCallback* transport) = 0;
  // These statistics are in kbit/s, while the rates a protection callback answers with are in
  // bit/s: 500 here corresponds to 500000 there.
  virtual int32_t RegisterSendStatisticsCallback(
      VCMSendStatisticsCallback* sendStats) = 0;
  virtual int32_t RegisterQMCallback(
      VCMQMSettingsCallback* videoQMSettings) = 0;
  virtual int32_t RegisterProtectionCallback(
      VCMProtectionCallback* protection) = 0;
  // Some modes name one side only: kProtectionNack covers both, kProtectionNackSender and
  // kProtectionNackReceiver one each.
  virtual int32_t SetVideoProtection(VCMVideoProtection videoProtection,
                                     bool enable) = 0;
  virtual int32_t AddVideoFrame(
      const VideoFrame& videoFrame,
      const VideoContentMetrics* contentMetrics = nullptr,
      const CodecSpecificInfo* codecSpecificInfo = nullptr) = 0;
  virtual int32_t IntraFrameRequest() = 0;
  virtual int32_t EnableFrameDropper(bool enable) = 0;
  virtual int32_t SentFrameCount(VCMFrameCount& frameCount) const = 0;

  // Receive side.
  virtual int32_t InitializeReceiver() = 0;
  virtual int32_t RegisterReceiveCodec(const VideoCodec* receiveCodec,
                                       int32_t numberOfCores,
                                       bool requireKeyFrame = false) = 0;
  virtual int32_t RegisterExternalDecoder(VideoDecoder* externalDecoder,
                                          uint8_t payloadType,
                                          bool internalRenderTiming) = 0;
  // A callback that does not override ReceivedDecodedReferenceFrame answers -1 to it, so reference
  // selection needs that override as well as FrameToRender.
  virtual int32_t RegisterReceiveCallback(
      VCMReceiveCallback* receiveCallback) = 0;
  virtual int32_t RegisterReceiveStatisticsCallback(
      VCMReceiveStatisticsCallback* receiveStats) = 0;
  virtual int32_t RegisterFrameTypeCallback(
      VCMFrameTypeCallback* frameTypeCallback) = 0;
  // The stored record is passed by const reference, so a callback that keeps a frame has to copy
  // it. The same record type goes back in through DecodeFromStorage.
  virtual int32_t RegisterFrameStorageCallback(
      VCMFrameStorageCallback* frameStorageCallback) = 0;
  // The callback gets 16-bit sequence numbers, which wrap from 65535 to 0, so a smaller number
  // need not be an older packet.
  virtual int32_t RegisterPacketRequestCallback(
      VCMPacketRequestCallback* callback) = 0;
  // Not every result other than success is negative: kVcmFrameNotReady is 3 and kVcmFlushIndicator
  // 4, so testing for values below 0 alone would miss them.
  virtual int32_t Decode(uint16_t maxWaitTimeMs = 200) = 0;
  // Result 1 has two meanings, a missing callback or a dual decoder that caught up, so it should
  // not be read as a plain failure.
  virtual int32_t DecodeDualFrame(uint16_t maxWaitTimeMs = 200) = 0;
  virtual int32_t DecodeFromStorage(
      const EncodedVideoData& frameFromStorage) = 0;
  virtual int32_t ResetDecoder() = 0;
  virtual VideoCodecType ReceiveCodec() const = 0;
  virtual int32_t ReceiveCodec(VideoCodec* currentReceiveCodec) const = 0;
  virtual int32_t IncomingPacket(const uint8_t* incomingPayload,
                                 uint32_t payloadLength,
                                 const RtpHeaderInfo& rtpInfo) = 0;
  virtual int32_t SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs) = 0;
  virtual int32_t SetRenderDelay(uint32_t timeMs) = 0;
  virtual int32_t Delay() const = 0;
  virtual int32_t ReceivedFrameCount(VCMFrameCount& frameCount) const = 0;
  // Unsigned and returned directly, so unlike ReceivedFrameCount it has no way to report an error.
  virtual uint32_t DiscardedPackets() const = 0;

  // Options.
  virtual int32_t SetSenderNackMode(int mode) = 0;
  virtual int32_t SetSenderReferenceSelection(bool enable) = 0;
  virtual int32_t SetSenderFEC(bool enable) = 0;
  virtual int32_t SetSenderKeyFramePeriod(uint32_t periodMs) = 0;
  // Sets both choices in one call, so changing the robustness mode means restating the
  // decode-error mode too.
  virtual int32_t SetReceiverRobustnessMode(
      VCMReceiverRobustness robustnessMode, VCMDecodeErrors errorMode) = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGMODULE_H_

// The video coding module: a primary and a dual receiver with their
// timings and decoders on the receive side, the encoder with the media
// optimisation on the send side, the codec database between them, and the
// four process duties (receive and send statistics, retransmission and
// key-frame requests).
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGMODULEIMPL_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGMODULEIMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/tracecallback.h"
#include "morva/video_modules/video_coding/vcmclock.h"
#include "morva/video_modules/video_coding/vcmcodecdatabase.h"
#include "morva/video_modules/video_coding/vcmdecodedframecallback.h"
#include "morva/video_modules/video_coding/vcmencodedframecallback.h"
#include "morva/video_modules/video_coding/vcmframebuffer.h"
#include "morva/video_modules/video_coding/vcmgenericdecoder.h"
#include "morva/video_modules/video_coding/vcmgenericencoder.h"
#include "morva/video_modules/video_coding/vcmmediaoptimization.h"
#include "morva/video_modules/video_coding/vcmprocesstimer.h"
#include "morva/video_modules/video_coding/vcmreceiver.h"
#include "morva/video_modules/video_coding/vcmtiming.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {

class VideoCodingModuleImpl : public VideoCodingModule {
 public:
  // |clock| is deleted with the module when |ownsClock| is set.
  VideoCodingModuleImpl(int32_t id, VCMClock* clock, bool ownsClock);
  ~VideoCodingModuleImpl() override;

  VideoCodingModuleImpl(const VideoCodingModuleImpl&) = delete;
  VideoCodingModuleImpl& operator=(const VideoCodingModuleImpl&) = delete;

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t InitializeSender() override;
  int32_t RegisterSendCodec(const VideoCodec* sendCodec, uint32_t numberOfCores,
                            uint32_t maxPayloadSize) override;
  VideoCodecType SendCodec() const override;
  int32_t SendCodec(VideoCodec* currentSendCodec) const override;
  int32_t RegisterExternalEncoder(VideoEncoder* externalEncoder,
                                  uint8_t payloadType,
                                  bool internalSource) override;
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) override;
  int32_t Bitrate(uint32_t& bitrate) const override;
  int32_t FrameRate(uint32_t& frameRate) const override;
  int32_t SetChannelParameters(uint32_t availableBandWidth, uint8_t lossRate,
                               uint32_t rtt) override;
  int32_t SetReceiveChannelParameters(uint32_t rtt) override;
  int32_t RegisterTransportCallback(
      VCMPacketizationCallback* transport) override;
  int32_t RegisterSendStatisticsCallback(
      VCMSendStatisticsCallback* sendStats) override;
  int32_t RegisterQMCallback(VCMQMSettingsCallback* videoQMSettings) override;
  int32_t RegisterProtectionCallback(
      VCMProtectionCallback* protection) override;
  int32_t SetVideoProtection(VCMVideoProtection videoProtection,
                             bool enable) override;
  int32_t AddVideoFrame(const VideoFrame& videoFrame,
                        const VideoContentMetrics* contentMetrics,
                        const CodecSpecificInfo* codecSpecificInfo) override;
  int32_t IntraFrameRequest() override;
  int32_t EnableFrameDropper(bool enable) override;
  int32_t SentFrameCount(VCMFrameCount& frameCount) const override;

  int32_t InitializeReceiver() override;
  int32_t RegisterReceiveCodec(const VideoCodec* receiveCodec,
                               int32_t numberOfCores,
                               bool requireKeyFrame) override;
  int32_t RegisterExternalDecoder(VideoDecoder* externalDecoder,
                                  uint8_t payloadType,
                                  bool internalRenderTiming) override;
  int32_t RegisterReceiveCallback(VCMReceiveCallback* receiveCallback) override;
  int32_t RegisterReceiveStatisticsCallback(
      VCMReceiveStatisticsCallback* receiveStats) override;
  int32_t RegisterFrameTypeCallback(
      VCMFrameTypeCallback* frameTypeCallback) override;
  int32_t RegisterFrameStorageCallback(
      VCMFrameStorageCallback* frameStorageCallback) override;
  int32_t RegisterPacketRequestCallback(
      VCMPacketRequestCallback* callback) override;
  int32_t Decode(uint16_t maxWaitTimeMs) override;
  int32_t DecodeDualFrame(uint16_t maxWaitTimeMs) override;
  int32_t DecodeFromStorage(const EncodedVideoData& frameFromStorage) override;
  int32_t ResetDecoder() override;
  VideoCodecType ReceiveCodec() const override;
  int32_t ReceiveCodec(VideoCodec* currentReceiveCodec) const override;
  int32_t IncomingPacket(const uint8_t* incomingPayload, uint32_t payloadLength,
                         const RtpHeaderInfo& rtpInfo) override;
  int32_t SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs) override;
  int32_t SetRenderDelay(uint32_t timeMs) override;
  int32_t Delay() const override;
  int32_t ReceivedFrameCount(VCMFrameCount& frameCount) const override;
  uint32_t DiscardedPackets() const override;

  int32_t SetSenderNackMode(int mode) override;
  int32_t SetSenderReferenceSelection(bool enable) override;
  int32_t SetSenderFEC(bool enable) override;
  int32_t SetSenderKeyFramePeriod(uint32_t periodMs) override;
  int32_t SetReceiverRobustnessMode(VCMReceiverRobustness robustnessMode,
                                    VCMDecodeErrors errorMode) override;

  // What the protection and robustness settings came to.
  struct ProtectionState {
    VCMNackMode receiverNack = kNoNack;
    VCMNackMode dualReceiverNack = kNoNack;
    VCMKeyRequestMode keyRequestMode = kKeyOnError;
    VCMProtectionMethodEnum senderMethod = kNone;
  };
  ProtectionState Protection() const;

 private:
  int32_t Decode(const VCMEncodedFrame& frame);
  int32_t RequestKeyFrame();
  // Whether a key-frame request of the receive side may go out now: at most
  // once per round-trip time plus a frame interval while no frame decodes.
  // |trace| becomes |level| for the first of such a spell, whose reason the
  // caller traces at it, and the stream level for the others.
  bool KeyRequestDue(TraceLevel level, TraceLevel* trace);
  // After a flush of a jitter buffer.
  void AskForFlushedKeyFrame();
  // A frame decoded: a spell of asking ends, traced with its count.
  void NoteDecoded();
  int64_t KeyRequestSpacingMs() const;
  int32_t RequestSliceLossIndication(uint64_t pictureId) const;
  int32_t NackList(uint16_t* nackList, uint16_t& size);
  int32_t TraceId() const { return id_.load() << 16; }

  std::atomic<int32_t> id_;
  std::unique_ptr<VCMClock> ownedClock_;  // destroyed last
  VCMClock* clock_;
  std::unique_ptr<CriticalSectionWrapper> receiveCritSect_;
  bool receiverInited_;
  VCMTiming timing_;
  VCMTiming dualTiming_;
  VCMReceiver receiver_;
  VCMReceiver dualReceiver_;
  VCMDecodedFrameCallback decodedFrameCallback_;
  VCMDecodedFrameCallback dualDecodedFrameCallback_;
  std::atomic<VCMFrameTypeCallback*> frameTypeCallback_;
  std::atomic<VCMFrameStorageCallback*> frameStorageCallback_;
  std::atomic<VCMReceiveStatisticsCallback*> receiveStatsCallback_;
  std::atomic<VCMPacketRequestCallback*> packetRequestCallback_;
  VCMGenericDecoder* decoder_;      // owned by the codec database
  VCMGenericDecoder* dualDecoder_;  // owned here
  VCMFrameBuffer frameFromFile_;
  VCMKeyRequestMode keyRequestMode_;
  std::atomic<bool> scheduleKeyRequest_;
  // The spell of key-frame requests of KeyRequestDue: the requests sent
  // since the last frame decoded and the time of the last one.
  std::unique_ptr<CriticalSectionWrapper> keyRequestCritSect_;
  int keyRequestsAsked_ = 0;
  int64_t lastKeyRequestMs_ = 0;
  std::atomic<uint32_t> rttMs_{0};
  std::atomic<uint32_t> receiveFrameRate_{0};

  std::unique_ptr<CriticalSectionWrapper> sendCritSect_;
  VCMGenericEncoder* encoder_;  // owned by the codec database
  VCMEncodedFrameCallback encodedFrameCallback_;
  FrameType nextFrameType_;
  VCMMediaOptimization mediaOpt_;
  std::atomic<VCMSendStatisticsCallback*> sendStatsCallback_;
  VCMCodecDatabase codecDataBase_;
  VCMProcessTimer receiveStatsTimer_;
  VCMProcessTimer sendStatsTimer_;
  VCMProcessTimer retransmissionTimer_;
  VCMProcessTimer keyRequestTimer_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODINGMODULEIMPL_H_

// The sending half of a video channel: raw frames from a frame provider are
// filtered, preprocessed, encoded and handed to the channel's default RTP/RTCP
// module; RTCP feedback and the group's bitrate controller steer the encoder.
#ifndef MORVA_VIDEO_ENGINE_VIEENCODER_H_
#define MORVA_VIDEO_ENGINE_VIEENCODER_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/bitratecontroller.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_engine/viefilerecorder.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

struct CodecSpecificInfo;
class ProcessThread;
class RtpRtcp;
class VideoCodingModule;
class VideoEncoder;
class VideoProcessingModule;
class ViEEffectFilter;
class ViEEncoderObserver;

// Owns its coding, processing and RTP modules, while the process thread, bitrate controller,
// observer and effect filter belong to others. Calls come from the application, capture, RTCP and
// module threads, so state shared between them is guarded by the lock named at each member.
class ViEEncoder : public RtcpIntraFrameObserver,
                   public VCMPacketizationCallback,
                   public VCMProtectionCallback,
                   public VCMSendStatisticsCallback,
                   public ViEFrameCallback {
 public:
  // The process thread is kept by reference and must outlive the encoder. The bitrate controller
  // may be null: the rate then stays as set by SetEncoder, and EstimatedSendBandwidth fails.
  ViEEncoder(int32_t engineId, int32_t channelId, uint32_t numberOfCores,
             ProcessThread& moduleProcessThread,
             BitrateController* bitrateController);
  // Defined in the source file because the unique_ptr members hold types that are only declared
  // here, and deleting them needs the full types.
  ~ViEEncoder() override;

  // To be called once, before the other methods; after false the encoder should only be destroyed.
  bool Init();

  void Pause();
  void Restart();

  int32_t SetEncoder(const VideoCodec& videoCodec);
  int32_t GetEncoder(VideoCodec& videoCodec);
  // The encoder object stays the caller's and must live until DeRegisterExternalEncoder has been
  // called for the same payload type.
  int32_t RegisterExternalEncoder(VideoEncoder* encoder, uint8_t plType);
  int32_t DeRegisterExternalEncoder(uint8_t plType);
  int32_t GetCodecConfigParameters(unsigned char configParameters[128],
                                   unsigned char& configParametersSize);
  int32_t ScaleInputImage(bool enable);
  // The encoder keeps ownership, so the pointer is valid only as long as the encoder lives.
  RtpRtcp* SendRtpRtcpModule();
  int32_t SendKeyFrame();
  int32_t SendCodecStatistics(uint32_t& numKeyFrames,
                              uint32_t& numDeltaFrames);
  int32_t EstimatedSendBandwidth(uint32_t* availableBandwidth) const;
  int CodecTargetBitrate(uint32_t* bitrate) const;
  int32_t UpdateProtectionMethod();
  int32_t RegisterCodecObserver(ViEEncoderObserver* observer);
  int32_t RegisterEffectFilter(ViEEffectFilter* effectFilter);
  ViEFileRecorder& GetOutgoingFileRecorder();

  // From the bitrate controller: bit/s, 0..255, ms.
  void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLost,
                        uint32_t roundTripTimeMs);

  // RtcpIntraFrameObserver.
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override;
  void OnReceivedSliceLossIndication(uint32_t ssrc, uint8_t pictureId) override;
  void OnReceivedReferencePictureSelection(uint32_t ssrc,
                                           uint64_t pictureId) override;

  // VCMPacketizationCallback.
  int32_t SendData(FrameType frameType, uint8_t payloadType,
                   uint32_t timeStamp, const uint8_t* payloadData,
                   uint32_t payloadSize,
                   const RTPFragmentationHeader* fragmentation,
                   const RtpModuleVideoHeader* videoHeader) override;

  // VCMProtectionCallback.
  int32_t ProtectionRequest(const FecProtectionParams* deltaParams,
                            const FecProtectionParams* keyParams,
                            uint32_t* sentVideoRateBps,
                            uint32_t* sentNackRateBps,
                            uint32_t* sentFecRateBps) override;

  // VCMSendStatisticsCallback.
  int32_t SendStatistics(uint32_t bitRate, uint32_t frameRate) override;

  // ViEFrameCallback.
  void DeliverFrame(int id, VideoFrame& videoFrame, int numCsrcs = 0,
                    const uint32_t csrc[] = nullptr) override;
  void DelayChanged(int id, int frameDelay) override;
  int GetPreferedFrameSettings(int& width, int& height,
                               int& frameRate) override;
  // Nothing to clean up, since the encoder keeps no pointer to its frame provider.
  void ProviderDestroyed(int /*id*/) override {}

  int32_t EngineId() const { return engineId_; }
  int32_t ChannelId() const { return channelId_; }

 private:
  class QMVideoSettingsCallback;
  class ViEBitrateObserver;

  int32_t Id() const;
  // The picture-loss feedback for the next VP8 frame, taken under its lock.
  void TakeVp8Feedback(CodecSpecificInfo* info);

  int32_t engineId_;
  int32_t channelId_;
  uint32_t numberOfCores_;
  std::unique_ptr<VideoCodingModule> vcm_;
  std::unique_ptr<VideoProcessingModule> vpm_;
  std::unique_ptr<RtpRtcp> defaultRtpRtcp_;
  // Guards codecObserver_ and effectFilter_, and is held while they are called, so they should
  // return quickly.
  std::unique_ptr<CriticalSectionWrapper> callbackCritsect_;
  // Guards paused_ and the key-frame request times and count. It is held only briefly, never while
  // a frame is encoded or sent.
  std::unique_ptr<CriticalSectionWrapper> dataCritsect_;
  std::unique_ptr<ViEBitrateObserver> bitrateObserver_;
  // Not owned, and may be null.
  BitrateController* bitrateController_;
  bool paused_ = false;
  // When the last request was honoured, in ms; 0 before the first.
  int64_t timeLastIntraRequestMs_ = 0;
  // The requests ignored since the last spell of them was told of, and the
  // time of the last one.
  int intraRequestsIgnored_ = 0;
  int64_t timeLastIgnoredIntraRequestMs_ = 0;
  // The protection last applied, kept by UpdateProtectionMethod to notice a change.
  bool fecEnabled_ = false;
  bool nackEnabled_ = false;
  ViEEncoderObserver* codecObserver_ = nullptr;
  ViEEffectFilter* effectFilter_ = nullptr;
  ProcessThread& moduleProcessThread_;
  // Written on the RTCP thread, read on the capture thread.
  std::unique_ptr<CriticalSectionWrapper> pictureLossCritsect_;
  // True from the arrival of a report until the next VP8 frame takes it; the id beside it has no
  // meaning while this is false.
  bool hasReceivedSLI_ = false;
  uint8_t pictureIdSLI_ = 0;
  bool hasReceivedRPSI_ = false;
  uint64_t pictureIdRPSI_ = 0;
  ViEFileRecorder fileRecorder_;
  // Used by vcm_ through a raw pointer, so it must not be freed before it.
  std::unique_ptr<QMVideoSettingsCallback> qmCallback_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEENCODER_H_

// The send side's rate decisions: the incoming frame rate and sent bit
// rate, the encoder's target after what retransmissions and FEC cost, the
// frame dropper and the quality-mode selection.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMMEDIAOPTIMIZATION_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMMEDIAOPTIMIZATION_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/video_coding/framedropper.h"
#include "morva/video_modules/video_coding/vcmclock.h"
#include "morva/video_modules/video_coding/vcmcontentmetricsprocessing.h"
#include "morva/video_modules/video_coding/vcmlossprotectionlogic.h"
#include "morva/video_modules/video_coding/vcmqmresolution.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"
#include "morva/video_modules/video_coding/videocontentmetrics.h"

namespace morva {

// Owns the dropper, the protection logic and the quality-mode helpers, but only borrows the clock
// and both callbacks, which must stay valid while they are in use. It takes no lock, so calls from
// several threads must be serialised outside.
class VCMMediaOptimization {
 public:
  // At most 88 arrivals are counted; at 60 per second they reach back about 1.5 s instead of the
  // full window, and the rate is still right because it is divided by that span.
  static constexpr int kFrameCountHistorySize = 90;
  // Above 60 frames per second the samples cover less than a second, which the division by their
  // real span makes up for.
  static constexpr int kBitrateMaxFrameSamples = 60;

  VCMMediaOptimization(int32_t id, VCMClock* clock);
  ~VCMMediaOptimization();

  VCMMediaOptimization(const VCMMediaOptimization&) = delete;
  VCMMediaOptimization& operator=(const VCMMediaOptimization&) = delete;

  int32_t Reset();
  // The result of the quality mode's initialisation.
  int32_t SetEncodingData(VideoCodecType sendCodecType, int32_t maxBitRate,
                          uint32_t frameRate, uint32_t bitRate, uint16_t width,
                          uint16_t height, int numTemporalLayers);
  // The encoder's target (kbit/s) from the offered rate, the fraction lost
  // (0..255) and the round trip.
  uint32_t SetTargetRates(uint32_t bitRate, uint8_t fractionLost,
                          uint32_t roundTripTimeMs);
  // One method is selected at a time; enabling another replaces it.
  void EnableProtectionMethod(bool enable, VCMProtectionMethodEnum method);
  VCMProtectionMethodEnum ProtectionMethod() const;
  void EnableFrameDropper(bool enable);
  int32_t RegisterProtectionCallback(VCMProtectionCallback* protectionCallback);
  int32_t RegisterVideoQMCallback(VCMQMSettingsCallback* videoQMSettings);
  // In bytes; zero or less turns off the packet counts per frame.
  void SetMaxPayloadSize(int32_t maxPayloadSize);

  // Call once for each frame that comes in, before DropFrame, which uses the measured rate.
  void UpdateIncomingFrameRate();
  // True: drop this frame.
  bool DropFrame();
  // Null disables the quality mode.
  void UpdateContentData(const VideoContentMetrics* contentMetrics);
  // Call once per encoded frame with its size in bytes.
  int32_t UpdateWithEncodedData(uint32_t encodedLength,
                                FrameType encodedFrameType);

  uint32_t InputFrameRate();
  float SentFrameRate();
  // kbit/s.
  float SentBitRate();
  int32_t SentFrameCount(VCMFrameCount& frameCount) const;
  uint32_t TargetBitRate() const { return targetBitRate_; }
  const FrameDropper& Dropper() const { return *frameDropper_; }

 private:
  void UpdateSentBitrate(int64_t encodedLength, int64_t nowMs);
  void ProcessIncomingFrameRate(int64_t nowMs);
  int32_t UpdateProtectionCallback(VCMProtectionMethod* selectedMethod,
                                   uint32_t* videoRateBps,
                                   uint32_t* nackOverheadRateBps,
                                   uint32_t* fecOverheadRateBps);
  bool CheckStatusForQMChange();
  int32_t SelectQuality();
  bool QMUpdate(const VCMResolutionScale* qm);

  // A size of -1 marks a slot that has not been filled.
  struct EncodedFrameSample {
    int64_t sizeBytes = -1;
    int64_t timeCompleteMs = -1;
  };

  int32_t id_;
  // Not owned.
  VCMClock* clock_;
  int32_t maxBitRate_;
  VideoCodecType sendCodecType_;
  uint16_t codecWidth_;
  uint16_t codecHeight_;
  float userFrameRate_;
  std::unique_ptr<FrameDropper> frameDropper_;
  std::unique_ptr<VCMLossProtectionLogic> lossProtLogic_;
  uint8_t fractionLost_;
  uint32_t maxPayloadSize_;
  uint32_t targetBitRate_;
  float incomingFrameRate_;
  // Arrival times in ms, newest first; -1 marks an empty slot.
  int64_t incomingFrameTimes_[kFrameCountHistorySize];
  // True only between registering a quality callback and a call without content metrics.
  bool enableQm_;
  VCMProtectionCallback* videoProtectionCallback_;
  VCMQMSettingsCallback* videoQMSettingsCallback_;
  // Newest sample at the lowest filled index, oldest in the last slot.
  EncodedFrameSample encodedFrameSamples_[kBitrateMaxFrameSamples];
  float avgSentBitRateBps_;
  uint32_t keyFrameCnt_;
  uint32_t deltaFrameCnt_;
  std::unique_ptr<VCMContentMetricsProcessing> content_;
  std::unique_ptr<VCMQmResolution> qmResolution_;
  // Time of the last completed quality decision, even one without a change.
  int64_t lastQMUpdateTime_;
  // Time of the last SetEncodingData.
  int64_t lastChangeTime_;
  int numLayers_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMMEDIAOPTIMIZATION_H_

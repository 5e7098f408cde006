// The quality-mode selection: from the content class and about a second's
// rate statistics, whether to reduce (3/4 or 1/2 per side, 2/3 or 1/2 of
// the frame rate) or restore the picture size or frame rate.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMQMRESOLUTION_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMQMRESOLUTION_H_

#include <cstdint>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/video_modules/video_coding/vcmqmmethod.h"

namespace morva {

// What the selection decided.
struct VCMResolutionScale {
  uint16_t codecWidth = 640;
  uint16_t codecHeight = 480;
  float frameRate = 30.0f;
  float spatialWidthFact = 1.0f;
  float spatialHeightFact = 1.0f;
  float temporalFact = 1.0f;
  bool changeResolutionSpatial = false;
  bool changeResolutionTemporal = false;
};

enum VCMQmSpatialAction : uint8_t {
  kQmNoChangeSpatial = 0,
  kQmThreeQuartersSpatial = 1,  // per side
  kQmOneHalfSpatial = 2,        // per side
};

enum VCMQmTemporalAction : uint8_t {
  kQmNoChangeTemporal = 0,
  kQmTwoThirdsTemporal = 1,
  kQmOneHalfTemporal = 2,
};

enum VCMQmEncoderState : uint8_t {
  kQmStableEncoding = 0,
  kQmStressedEncoding = 1,
  kQmEasyEncoding = 2,
};

struct VCMQmAction {
  uint8_t spatial = kQmNoChangeSpatial;
  uint8_t temporal = kQmNoChangeTemporal;
};

class VCMQmResolution : public VCMQmMethod {
 public:
  static constexpr int kDownActionHistorySize = 10;

  VCMQmResolution();
  ~VCMQmResolution() override;

  // kVcmParameterError for a frame rate or size of 0.
  int32_t Initialize(float bitRate, float userFrameRate, uint16_t width,
                     uint16_t height, int numLayers);
  // Clears statistics, state and history; stays initialised.
  void Reset();
  void ResetRates();
  void UpdateEncodedSize(uint32_t encodedSizeBytes, FrameType frameType);
  // kbit/s, frames per second, fraction lost on 0..255.
  void UpdateRates(float targetBitRate, float encoderSentRate,
                   float incomingFrameRate, uint8_t packetLoss);
  // The decision, valid until the next call; kVcmUninitialized before
  // Initialize.
  int32_t SelectResolution(VCMResolutionScale** qm);
  void UpdateCodecParameters(float frameRate, uint16_t width, uint16_t height);

  // kbit/s below which the current size would go down, scaled.
  float GetTransitionRate(float facWidth, float facHeight, float facTemp,
                          float scaleFac) const;

  float AvgTargetRate() const { return avgTargetRate_; }
  VCMQmEncoderState EncoderState() const { return encoderState_; }
  const VCMQmAction& DownActionHistory(int index) const {
    return downActionHistory_[index];
  }

 private:
  void SetDefaultAction();
  void ResetAverages();
  void ComputeRatesForSelection();
  void ComputeEncoderState();
  bool GoingUpResolution();
  bool GoingDownResolution();
  bool ConditionForGoingUp(float facWidth, float facHeight, float facTemp,
                           float scaleFac) const;
  void AdjustAction();
  void ConvertSpatialFractionalToWhole();
  void CheckForEvenFrameSize();
  void ConstrainAmountOfDownSampling();
  void InsertLatestDownAction();
  void RemoveLastDownAction();
  void UpdateCodecResolution();

  VCMResolutionScale qm_;
  float targetBitRate_;
  float incomingFrameRate_;
  float perFrameBandwidth_;
  float bufferLevel_;
  float sumTargetRate_;
  float sumIncomingFrameRate_;
  float sumRateMM_;
  float sumRateMMSgn_;
  float sumPacketLoss_;
  uint32_t frameCnt_;
  uint32_t updateRateCnt_;
  uint32_t lowBufferCnt_;
  float stateDecFactorSpatial_;
  float stateDecFactorTemporal_;
  float avgTargetRate_;
  float avgIncomingFrameRate_;
  float avgRatioBufferLow_;
  float avgRateMisMatch_;
  float avgRateMisMatchSgn_;
  float avgPacketLoss_;
  VCMQmEncoderState encoderState_;
  VCMQmAction action_;
  VCMQmAction downActionHistory_[kDownActionHistorySize];
  int numLayers_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMQMRESOLUTION_H_

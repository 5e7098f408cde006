/*
 * Decides when the picture size or frame rate should step down or back up. UpdateEncodedSize and
 * UpdateRates gather sums between selections; SelectResolution averages them, judges the encoder's
 * state, tries to undo the latest step down and only failing that considers a new one. The steps
 * taken live on in downActionHistory_ and in the two accumulated reduction factors, which must
 * change together. The result goes to qm_, so the caller has to report the size in use through
 * UpdateCodecParameters. A selection with metrics does not clear the sums; ResetRates does.
 */
#include "morva/video_modules/video_coding/vcmqmresolution.h"

#include <cmath>

#include "morva/video_modules/video_coding/vcmnumeric.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

namespace {

// kbit/s below which down-sampling is allowed, by image type.
constexpr float kQmMaxRate[kQmNumImageTypes] = {50,  100,  175,  250, 350,
                                                500, 1000, 1500, 2000};
// By frame-rate level.
constexpr float kQmFrameRateFac[4] = {0.5f, 0.7f, 0.85f, 1.0f};
// By content class.
constexpr float kQmScaleTransRate[9] = {0.5f,  0.5f, 0.5f, 0.5f, 0.35f,
                                        0.35f, 0.5f, 0.5f, 0.35f};
// Action codes by rate class and content class. Spatial: 1 none, 2 three
// quarters, 4 one half per side. Temporal: 1 none, 2 one half, 3 two thirds.
constexpr uint8_t kQmSpatialCodes[3][9] = {{1, 1, 1, 4, 1, 4, 4, 1, 2},
                                           {1, 1, 1, 4, 1, 2, 2, 1, 2},
                                           {1, 1, 1, 2, 1, 2, 2, 1, 2}};
constexpr uint8_t kQmTemporalCodes[3][9] = {{3, 2, 2, 1, 3, 1, 1, 2, 1},
                                            {3, 2, 3, 1, 3, 1, 1, 3, 1},
                                            {1, 3, 3, 1, 3, 1, 1, 3, 1}};
// By action.
constexpr float kQmFactorSpatial[3] = {1.0f, 4.0f / 3.0f, 2.0f};
constexpr float kQmFactorTemporal[3] = {1.0f, 1.5f, 2.0f};

// Going up needs a quarter more than the rate at which the restored size would go down again,
// which keeps the choice from swinging back and forth.
constexpr float kQmTransRateScaleUp = 1.25f;
// Spatial limits count area, not sides: one half per side is a factor of 4.
constexpr float kQmMaxSpatialDown = 8.0f;
constexpr float kQmMaxTemporalDown = 4.0f;
constexpr float kQmMaxTotalDown = 12.0f;
constexpr float kQmMinFrameRate = 8.0f;
constexpr uint32_t kQmMinPixels = 176 * 144;

// The table codes are not the action values, and the two tables differ: code 2 means three
// quarters here but one half in the temporal table.
uint8_t QmSpatialAction(uint8_t code) {
  return code == 4 ? kQmOneHalfSpatial
                   : (code == 2 ? kQmThreeQuartersSpatial : kQmNoChangeSpatial);
}

uint8_t QmTemporalAction(uint8_t code) {
  return code == 2 ? kQmOneHalfTemporal
                   : (code == 3 ? kQmTwoThirdsTemporal : kQmNoChangeTemporal);
}

}  // namespace

VCMQmResolution::VCMQmResolution() { Reset(); }

VCMQmResolution::~VCMQmResolution() = default;

void VCMQmResolution::Reset() {
  targetBitRate_ = 0.0f;
  incomingFrameRate_ = 0.0f;
  bufferLevel_ = 0.0f;
  perFrameBandwidth_ = 0.0f;
  // The target rate is already 0 here, so the ResetRates call below also leaves the buffer level
  // at 0.
  ResetAverages();
  encoderState_ = kQmStableEncoding;
  numLayers_ = 1;
  ResetRates();
  stateDecFactorSpatial_ = 1.0f;
  stateDecFactorTemporal_ = 1.0f;
  action_ = VCMQmAction();
  for (VCMQmAction& a : downActionHistory_) a = VCMQmAction();
  ResetQM();
}

void VCMQmResolution::ResetAverages() {
  avgTargetRate_ = 0.0f;
  avgIncomingFrameRate_ = 0.0f;
  avgRatioBufferLow_ = 0.0f;
  avgRateMisMatch_ = 0.0f;
  avgRateMisMatchSgn_ = 0.0f;
  avgPacketLoss_ = 0.0f;
}

void VCMQmResolution::ResetRates() {
  sumTargetRate_ = 0.0f;
  sumIncomingFrameRate_ = 0.0f;
  sumRateMM_ = 0.0f;
  sumRateMMSgn_ = 0.0f;
  sumPacketLoss_ = 0.0f;
  frameCnt_ = 0;
  updateRateCnt_ = 0;
  lowBufferCnt_ = 0;
  // The buffer restarts at its optimal level, half a second of the target rate.
  bufferLevel_ = 0.5f * targetBitRate_;
}

int32_t VCMQmResolution::Initialize(float bitRate, float userFrameRate,
                                    uint16_t width, uint16_t height,
                                    int numLayers) {
  // Written as a negated comparison so that NaN is refused too. A refusal comes before Reset and
  // leaves the earlier state as it was.
  if (!(userFrameRate > 0.0f) || width == 0 || height == 0) {
    return kVcmParameterError;
  }
  // Must precede the assignments: it zeroes the rates and puts the image type back to 5.
  Reset();
  targetBitRate_ = bitRate;
  incomingFrameRate_ = userFrameRate;
  frameRate_ = userFrameRate;
  width_ = width;
  height_ = height;
  imageType_ = GetImageType(width, height);
  nativeWidth_ = width;
  nativeHeight_ = height;
  nativeFrameRate_ = userFrameRate;
  numLayers_ = numLayers < 1 ? 1 : numLayers;
  // Set again because Reset computed it from a target of 0. At 500 kbit/s and 25 frames per second
  // the level is 250 kbit and the budget of a frame 20 kbit.
  bufferLevel_ = 0.5f * targetBitRate_;
  perFrameBandwidth_ = targetBitRate_ / userFrameRate;
  initialized_ = true;
  return kVcmOk;
}

// Thresholds and steps start from this size, so it has to follow what the encoder really uses. The
// native size and rate stay those of Initialize.
void VCMQmResolution::UpdateCodecParameters(float frameRate, uint16_t width,
                                            uint16_t height) {
  width_ = width;
  height_ = height;
  frameRate_ = frameRate;
  imageType_ = GetImageType(width, height);
}

void VCMQmResolution::UpdateEncodedSize(uint32_t encodedSizeBytes,
                                        FrameType /*frameType*/) {
  frameCnt_++;
  // A leaky bucket in kbit: each frame earns its budget and pays its size. With a budget of 20, a
  // frame of 3000 bytes costs 24 and lowers the level by 4.
  bufferLevel_ += perFrameBandwidth_ -
                  8.0f * static_cast<float>(encodedSizeBytes) / 1000.0f;
  // Below a tenth of the optimal level (half a second of the target).
  if (bufferLevel_ <= 0.05f * targetBitRate_) lowBufferCnt_++;
}

void VCMQmResolution::UpdateRates(float targetBitRate, float encoderSentRate,
                                  float incomingFrameRate, uint8_t packetLoss) {
  // The old target is summed and compared before it is overwritten below, because the encoder's
  // sent rate was produced under it. With an old target of 500 and 800 sent, the mismatch grows by
  // 0.6 and the sign sum by -1.
  sumTargetRate_ += targetBitRate_;
  updateRateCnt_++;
  sumPacketLoss_ += static_cast<float>(packetLoss) / 255.0f;
  const float diff = targetBitRate_ - encoderSentRate;
  if (targetBitRate_ > 0.0f) sumRateMM_ += std::fabs(diff) / targetBitRate_;
  sumRateMMSgn_ += diff > 0.0f ? 1.0f : (diff < 0.0f ? -1.0f : 0.0f);
  targetBitRate_ = targetBitRate;
  incomingFrameRate_ = incomingFrameRate;
  sumIncomingFrameRate_ += incomingFrameRate_;
  // A frame rate of 0 gives no budget instead of a division by zero.
  perFrameBandwidth_ =
      incomingFrameRate_ > 0.0f ? targetBitRate_ / incomingFrameRate_ : 0.0f;
}

// Describes "no change", so a selection that finds nothing to do returns the current size and rate
// with both flags false.
void VCMQmResolution::SetDefaultAction() {
  qm_.codecWidth = width_;
  qm_.codecHeight = height_;
  qm_.frameRate = frameRate_;
  qm_.spatialWidthFact = 1.0f;
  qm_.spatialHeightFact = 1.0f;
  qm_.temporalFact = 1.0f;
  qm_.changeResolutionSpatial = false;
  qm_.changeResolutionTemporal = false;
  action_ = VCMQmAction();
}

void VCMQmResolution::ComputeRatesForSelection() {
  // Clearing first leaves the averages at 0 where a count is 0 and the division is skipped.
  ResetAverages();
  if (frameCnt_ > 0) {
    avgRatioBufferLow_ =
        static_cast<float>(lowBufferCnt_) / static_cast<float>(frameCnt_);
  }
  if (updateRateCnt_ > 0) {
    const float count = static_cast<float>(updateRateCnt_);
    avgRateMisMatch_ = sumRateMM_ / count;
    avgRateMisMatchSgn_ = sumRateMMSgn_ / count;
    avgTargetRate_ = sumTargetRate_ / count;
    avgIncomingFrameRate_ = sumIncomingFrameRate_ / count;
    avgPacketLoss_ = sumPacketLoss_ / count;
  }
  // The current rates weigh in.
  avgTargetRate_ = 0.3f * targetBitRate_ + 0.7f * avgTargetRate_;
  avgIncomingFrameRate_ =
      0.3f * incomingFrameRate_ + 0.7f * avgIncomingFrameRate_;
  // Judges the rate of the lowest temporal layer, taking each further layer to double it: 30
  // frames per second in three layers is 7.5, the low level. The average itself stays that of the
  // whole stream.
  frameRateLevel_ = FrameRateLevel(
      avgIncomingFrameRate_ /
      static_cast<float>(std::pow(2.0f, static_cast<float>(numLayers_ - 1))));
}

// The sign average tells a steady deviation from a wavering one: of ten updates, nine overshoots
// and one undershoot give -0.8 and pass, eight and two give -0.6 and do not.
void VCMQmResolution::ComputeEncoderState() {
  encoderState_ = kQmStableEncoding;
  // A buffer often low, or a steady overshoot.
  if (avgRatioBufferLow_ > 0.5f ||
      (avgRateMisMatch_ > 0.5f && avgRateMisMatchSgn_ < -0.75f)) {
    encoderState_ = kQmStressedEncoding;
  }
  // A steady undershoot.
  if (avgRateMisMatch_ > 0.5f && avgRateMisMatchSgn_ > 0.75f) {
    // Tested last, so a steady undershoot outweighs a buffer that was often low.
    encoderState_ = kQmEasyEncoding;
  }
}

int32_t VCMQmResolution::SelectResolution(VCMResolutionScale** qm) {
  if (!initialized_) return kVcmUninitialized;
  if (contentMetrics_ == nullptr) {
    Reset();
    *qm = &qm_;
    return kVcmOk;
  }
  // The order matters: the transition rates used below need the content class and the averages,
  // and the encoder state is read from the averages.
  ComputeContentClass();
  ComputeRatesForSelection();
  ComputeEncoderState();
  SetDefaultAction();
  *qm = &qm_;
  if (downActionHistory_[0].spatial != kQmNoChangeSpatial ||
      downActionHistory_[0].temporal != kQmNoChangeTemporal) {
    // One selection goes either up or down. A step that was undone ends it here, and a failed
    // attempt leaves qm_ at the default.
    if (GoingUpResolution()) return kVcmOk;
  }
  // Both factors multiply: an area cut to a quarter and a halved frame rate make 8, which still
  // allows a further attempt.
  if (stateDecFactorSpatial_ * stateDecFactorTemporal_ < kQmMaxTotalDown) {
    GoingDownResolution();
  }
  return kVcmOk;
}

// Factors above 1 ask about the larger size or higher rate before a step down, factors of 1 about
// the present one. For 640 x 480 at 30 frames per second in content class 0 it is 0.5 * 1.0 * 500
// = 250 kbit/s; with the scale of 1.25 for going up, 312.5.
float VCMQmResolution::GetTransitionRate(float facWidth, float facHeight,
                                         float facTemp, float scaleFac) const {
  const VCMQmImageType imageType =
      GetImageType(VcmTruncate<uint16_t>(width_ * facWidth),
                   VcmTruncate<uint16_t>(height_ * facHeight));
  VCMQmFrameRateLevel frameRateLevel =
      FrameRateLevel(facTemp * avgIncomingFrameRate_);
  // Undoing the last temporal step goes back to the native frame rate.
  if (downActionHistory_[1].temporal == kQmNoChangeTemporal && facTemp > 1.0f) {
    // An empty entry 1 means that at most one temporal step is on record.
    frameRateLevel = FrameRateLevel(nativeFrameRate_);
  }
  return scaleFac * kQmScaleTransRate[contentClass_] *
         kQmFrameRateFac[frameRateLevel] * kQmMaxRate[imageType];
}

// An easy encoder goes up whatever the rate, a stressed one never does, and a stable one has to
// exceed the transition rate of the restored state.
bool VCMQmResolution::ConditionForGoingUp(float facWidth, float facHeight,
                                          float facTemp, float scaleFac) const {
  const float transitionRateUp =
      GetTransitionRate(facWidth, facHeight, facTemp, scaleFac);
  return (avgTargetRate_ > transitionRateUp &&
          encoderState_ == kQmStableEncoding) ||
         encoderState_ == kQmEasyEncoding;
}

bool VCMQmResolution::GoingUpResolution() {
  // A reference into the history: RemoveLastDownAction shifts other values under it, so the
  // factors and action_ are taken before that call.
  const VCMQmAction& last = downActionHistory_[0];
  const float facWidth = kQmFactorSpatial[last.spatial];
  const float facHeight = kQmFactorSpatial[last.spatial];
  const float facTemp = kQmFactorTemporal[last.temporal];
  if (last.spatial != kQmNoChangeSpatial &&
      last.temporal != kQmNoChangeTemporal &&
      ConditionForGoingUp(facWidth, facHeight, facTemp, kQmTransRateScaleUp)) {
    action_ = last;
  } else {
    // Undoing both at once was not possible or needs too much rate, so each dimension is tried
    // alone.
    bool upSpatial = false;
    bool upTemporal = false;
    if (last.spatial != kQmNoChangeSpatial) {
      upSpatial =
          ConditionForGoingUp(facWidth, facHeight, 1.0f, kQmTransRateScaleUp);
    }
    if (last.temporal != kQmNoChangeTemporal) {
      upTemporal =
          ConditionForGoingUp(1.0f, 1.0f, facTemp, kQmTransRateScaleUp);
    }
    if (upSpatial && upTemporal) {
      // Undo the dimension that went down the most.
      if (stateDecFactorTemporal_ < stateDecFactorSpatial_) {
        upTemporal = false;
      } else {
        // Equal factors end up here too, so a tie restores the frame rate.
        upSpatial = false;
      }
    }
    if (!upSpatial && !upTemporal) return false;
    action_.spatial =
        upSpatial ? last.spatial : static_cast<uint8_t>(kQmNoChangeSpatial);
    action_.temporal =
        upTemporal ? last.temporal : static_cast<uint8_t>(kQmNoChangeTemporal);
  }
  // Reciprocals, because UpdateCodecResolution divides by them: 320 / 0.5 gives 640.
  qm_.spatialWidthFact = 1.0f / kQmFactorSpatial[action_.spatial];
  qm_.spatialHeightFact = 1.0f / kQmFactorSpatial[action_.spatial];
  qm_.temporalFact = 1.0f / kQmFactorTemporal[action_.temporal];
  // Has to come before UpdateCodecResolution, which takes an empty latest temporal entry as the
  // sign to return to the native frame rate.
  RemoveLastDownAction();
  UpdateCodecResolution();
  return true;
}

// Picks a step from the tables, then lets the helpers revise it in a fixed order. The factors in
// qm_ are set only after the action is final in kind, and the limits are applied before the
// history records anything.
bool VCMQmResolution::GoingDownResolution() {
  const float transitionRate = GetTransitionRate(1.0f, 1.0f, 1.0f, 1.0f);
  const float maxRate =
      kQmFrameRateFac[frameRateLevel_] * kQmMaxRate[imageType_];
  // A stressed encoder may go down at rates above the transition rate, up to the full limit of its
  // image type and frame-rate level.
  if (!(avgTargetRate_ < transitionRate ||
        (encoderState_ == kQmStressedEncoding && avgTargetRate_ < maxRate))) {
    return false;
  }
  // With a transition rate of 250, an average of 180 is class 0 (below 187.5) and 220 is class 1.
  // Class 2 is left for a stressed encoder at or above the transition rate.
  int rateClass = 2;
  if (avgTargetRate_ < 0.75f * transitionRate) {
    rateClass = 0;
  } else if (avgTargetRate_ < transitionRate) {
    rateClass = 1;
  }
  action_.spatial = QmSpatialAction(kQmSpatialCodes[rateClass][contentClass_]);
  action_.temporal =
      QmTemporalAction(kQmTemporalCodes[rateClass][contentClass_]);
  AdjustAction();
  ConvertSpatialFractionalToWhole();
  CheckForEvenFrameSize();
  if (action_.spatial == kQmNoChangeSpatial &&
      action_.temporal == kQmNoChangeTemporal) {
    return false;
  }
  qm_.spatialWidthFact = kQmFactorSpatial[action_.spatial];
  qm_.spatialHeightFact = kQmFactorSpatial[action_.spatial];
  qm_.temporalFact = kQmFactorTemporal[action_.temporal];
  ConstrainAmountOfDownSampling();
  InsertLatestDownAction();
  UpdateCodecResolution();
  return true;
}

// The rules run in sequence and a later one may override an earlier one. The layer rule is last so
// that no temporal step survives when there are more than two layers.
void VCMQmResolution::AdjustAction() {
  // Medium texture, motion not high, a high frame rate: halve the rate
  // rather than the size.
  if (spatial_.level == kQmDefault && motion_.level != kQmHigh &&
      frameRateLevel_ == kQmFrameRateHigh) {
    action_.spatial = kQmNoChangeSpatial;
    action_.temporal = kQmOneHalfTemporal;
  }
  // Low motion and texture at a low frame rate: the size goes instead.
  if (motion_.level == kQmLow && spatial_.level == kQmLow &&
      frameRateLevel_ == kQmFrameRateLow &&
      action_.temporal != kQmNoChangeTemporal) {
    action_.spatial = kQmThreeQuartersSpatial;
    action_.temporal = kQmNoChangeTemporal;
  }
  // No second halving of the size in a row while the rate allows it.
  if (action_.spatial == kQmOneHalfSpatial &&
      downActionHistory_[0].spatial == kQmOneHalfSpatial &&
      downActionHistory_[0].temporal == kQmNoChangeTemporal &&
      frameRateLevel_ != kQmFrameRateLow) {
    // Two halvings would cut the area to a sixteenth, so the frame rate is halved instead.
    action_.spatial = kQmNoChangeSpatial;
    action_.temporal = kQmOneHalfTemporal;
  }
  // Temporal layers keep the frame rate.
  if (numLayers_ > 2) {
    // The dropped temporal step is replaced by a size step, whatever size step was chosen before.
    if (action_.temporal != kQmNoChangeTemporal) {
      action_.spatial = kQmThreeQuartersSpatial;
    }
    action_.temporal = kQmNoChangeTemporal;
  }
}

void VCMQmResolution::ConvertSpatialFractionalToWhole() {
  if (action_.spatial != kQmThreeQuartersSpatial) return;
  // Entry 0 is the latest, so this finds the most recent 3/4 step, which need not be the latest
  // step.
  int found = -1;
  for (int i = 0; i < kDownActionHistorySize; ++i) {
    if (downActionHistory_[i].spatial == kQmThreeQuartersSpatial) {
      found = i;
      break;
    }
  }
  if (found < 0) return;
  // Two 3/4 steps make one 1/2 step from the size before the first.
  stateDecFactorSpatial_ /= kQmFactorSpatial[kQmThreeQuartersSpatial] *
                            kQmFactorSpatial[kQmThreeQuartersSpatial];
  // Takes back the earlier step so that the half counts from the larger size: 480 x 360 becomes
  // 640 x 480 again and then goes to 320 x 240. The factor and the history drop that step too, and
  // a later step up returns to 640 x 480 in one go.
  width_ =
      VcmTruncate<uint16_t>(width_ * kQmFactorSpatial[kQmThreeQuartersSpatial]);
  height_ = VcmTruncate<uint16_t>(height_ *
                                  kQmFactorSpatial[kQmThreeQuartersSpatial]);
  for (int i = found; i < kDownActionHistorySize - 1; ++i) {
    downActionHistory_[i].spatial = downActionHistory_[i + 1].spatial;
  }
  action_.spatial = kQmOneHalfSpatial;
}

// 320 x 180 at three quarters would be 240 x 135; the odd height turns the step into one half, 160
// x 90. At 640 x 360 both sides stay even and the step is kept.
void VCMQmResolution::CheckForEvenFrameSize() {
  if (action_.spatial != kQmThreeQuartersSpatial) return;
  if ((3 * width_ / 4) % 2 != 0 || (3 * height_ / 4) % 2 != 0) {
    action_.spatial = kQmOneHalfSpatial;
  }
}

void VCMQmResolution::ConstrainAmountOfDownSampling() {
  // After one halving the area factor is 4: another would make 16 and is dropped, while three
  // quarters makes about 7.1 and passes.
  const float spatialFact = qm_.spatialWidthFact * qm_.spatialHeightFact;
  if (action_.spatial != kQmNoChangeSpatial &&
      (uint32_t{width_} * height_ <= kQmMinPixels ||
       stateDecFactorSpatial_ * spatialFact > kQmMaxSpatialDown)) {
    action_.spatial = kQmNoChangeSpatial;
    // The factors must return to 1 along with the action, since UpdateCodecResolution multiplies
    // them into the accumulated ones without looking at the action.
    qm_.spatialWidthFact = 1.0f;
    qm_.spatialHeightFact = 1.0f;
  }
  if (action_.temporal != kQmNoChangeTemporal &&
      (avgIncomingFrameRate_ <= kQmMinFrameRate ||
       stateDecFactorTemporal_ * qm_.temporalFact >= kQmMaxTemporalDown)) {
    // The temporal limit itself is already refused: a second halving reaches 4 and is dropped,
    // while two thirds after a halving makes 3 and passes.
    action_.temporal = kQmNoChangeTemporal;
    qm_.temporalFact = 1.0f;
  }
}

// The spatial and temporal columns shift independently, so an entry pairs the latest step of each
// kind even if they came from different selections. That is why going up may undo both together. A
// step pushed beyond the tenth entry is forgotten.
void VCMQmResolution::InsertLatestDownAction() {
  if (action_.spatial != kQmNoChangeSpatial) {
    // Runs from the old end, so that no entry is overwritten before it is copied.
    for (int i = kDownActionHistorySize - 1; i > 0; --i) {
      downActionHistory_[i].spatial = downActionHistory_[i - 1].spatial;
    }
    downActionHistory_[0].spatial = action_.spatial;
  }
  if (action_.temporal != kQmNoChangeTemporal) {
    for (int i = kDownActionHistorySize - 1; i > 0; --i) {
      downActionHistory_[i].temporal = downActionHistory_[i - 1].temporal;
    }
    downActionHistory_[0].temporal = action_.temporal;
  }
}

// Drops the latest entry only in the columns that action_ names, so action_ must already hold the
// steps being undone. The freed oldest entry becomes "no change".
void VCMQmResolution::RemoveLastDownAction() {
  if (action_.spatial != kQmNoChangeSpatial) {
    for (int i = 0; i < kDownActionHistorySize - 1; ++i) {
      downActionHistory_[i].spatial = downActionHistory_[i + 1].spatial;
    }
    downActionHistory_[kDownActionHistorySize - 1].spatial = kQmNoChangeSpatial;
  }
  if (action_.temporal != kQmNoChangeTemporal) {
    for (int i = 0; i < kDownActionHistorySize - 1; ++i) {
      downActionHistory_[i].temporal = downActionHistory_[i + 1].temporal;
    }
    downActionHistory_[kDownActionHistorySize - 1].temporal =
        kQmNoChangeTemporal;
  }
}

// Serves both directions, by factors above 1 going down and below 1 going up. The history must
// already be up to date: a step down has put its temporal entry there, so an empty one can only
// follow a step up.
void VCMQmResolution::UpdateCodecResolution() {
  if (action_.spatial != kQmNoChangeSpatial) {
    qm_.changeResolutionSpatial = true;
    // The added half rounds to the nearest pixel before the truncation.
    qm_.codecWidth =
        VcmTruncate<uint16_t>(width_ / qm_.spatialWidthFact + 0.5f);
    qm_.codecHeight =
        VcmTruncate<uint16_t>(height_ / qm_.spatialHeightFact + 0.5f);
  }
  if (action_.temporal != kQmNoChangeTemporal) {
    qm_.changeResolutionTemporal = true;
    qm_.frameRate = avgIncomingFrameRate_ / qm_.temporalFact + 0.5f;
    // Back up from the last temporal step: the native rate, which the
    // averaged incoming rate scaled up may fall short of.
    if (downActionHistory_[0].temporal == kQmNoChangeTemporal) {
      qm_.frameRate = nativeFrameRate_;
    }
  }
  // A halved size multiplies the area factor by 4 and its undoing by 0.25, so the factor returns
  // to 1 once each step is undone.
  stateDecFactorSpatial_ *= qm_.spatialWidthFact * qm_.spatialHeightFact;
  stateDecFactorTemporal_ *= qm_.temporalFact;
}

}  // namespace morva

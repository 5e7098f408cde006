/*
 * Turns the offered rate, loss and round trip into the encoder's target, and decides which frames
 * to drop and when to lower the resolution or frame rate. UpdateIncomingFrameRate times each
 * incoming frame and DropFrame judges it; UpdateWithEncodedData then feeds the encoded size to the
 * dropper, the loss protection and the sent-rate history. SetTargetRates draws on all of these: it
 * refreshes the protection method, takes its measured overhead off the rate and, with the quality
 * mode on, may run SelectQuality. Reset clears the measurements and the codec size, so a new
 * stream needs SetEncodingData again.
 */
#include "morva/video_modules/video_coding/vcmmediaoptimization.h"

#include <algorithm>

#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/vcmnumeric.h"

namespace morva {

namespace {
// Arrivals older than this do not count towards the incoming rate.
constexpr int64_t kMediaOptFrameHistoryWinMs = 2000;
// A sample must be younger than this to count in the sent bit rate.
constexpr int64_t kMediaOptBitrateWinMs = 1000;
// The wait applies twice: since the last quality decision and since the last SetEncodingData.
constexpr int64_t kMediaOptQmMinIntervalMs = 10000;
}  // namespace

// The clock is read during construction, so it must not be null, and it must outlive this object,
// which keeps only the pointer.
VCMMediaOptimization::VCMMediaOptimization(int32_t id, VCMClock* clock)
    : id_(id),
      clock_(clock),
      maxBitRate_(0),
      sendCodecType_(kVideoCodecUnknown),
      codecWidth_(0),
      codecHeight_(0),
      userFrameRate_(0.0f),
      frameDropper_(std::make_unique<FrameDropper>(id << 16)),
      lossProtLogic_(std::make_unique<VCMLossProtectionLogic>(
          clock->MillisecondTimestamp())),
      fractionLost_(0),
      maxPayloadSize_(1460),
      targetBitRate_(0),
      incomingFrameRate_(0.0f),
      enableQm_(false),
      videoProtectionCallback_(nullptr),
      videoQMSettingsCallback_(nullptr),
      avgSentBitRateBps_(0.0f),
      keyFrameCnt_(0),
      deltaFrameCnt_(0),
      content_(std::make_unique<VCMContentMetricsProcessing>()),
      qmResolution_(std::make_unique<VCMQmResolution>()),
      lastQMUpdateTime_(0),
      lastChangeTime_(0),
      numLayers_(1) {
  // The array has no default values; ProcessIncomingFrameRate takes anything not above 0 as an
  // empty slot.
  std::fill(std::begin(incomingFrameTimes_), std::end(incomingFrameTimes_), -1);
}

VCMMediaOptimization::~VCMMediaOptimization() = default;

// The registered callbacks and the quality-mode switch survive a reset. The protection method does
// not: the logic goes back to kNone, so EnableProtectionMethod has to be called again.
int32_t VCMMediaOptimization::Reset() {
  std::fill(std::begin(incomingFrameTimes_), std::end(incomingFrameTimes_), -1);
  incomingFrameRate_ = 0.0f;
  frameDropper_->Reset();
  frameDropper_->SetRates(0, 0);
  lossProtLogic_->Reset(clock_->MillisecondTimestamp());
  content_->Reset();
  qmResolution_->Reset();
  lossProtLogic_->UpdateFrameRate(incomingFrameRate_);
  targetBitRate_ = 0;
  codecWidth_ = 0;
  codecHeight_ = 0;
  keyFrameCnt_ = 0;
  deltaFrameCnt_ = 0;
  lastQMUpdateTime_ = 0;
  lastChangeTime_ = 0;
  for (EncodedFrameSample& sample : encodedFrameSamples_) {
    sample = EncodedFrameSample();
  }
  avgSentBitRateBps_ = 0.0f;
  numLayers_ = 1;
  return kVcmOk;
}

int32_t VCMMediaOptimization::SetEncodingData(
    VideoCodecType sendCodecType, int32_t maxBitRate, uint32_t frameRate,
    uint32_t bitRate, uint16_t width, uint16_t height, int numTemporalLayers) {
  // Restarts the quality mode's wait, so new settings run for ten seconds before they can be
  // changed.
  lastChangeTime_ = clock_->MillisecondTimestamp();
  content_->Reset();
  content_->UpdateFrameRate(frameRate);
  maxBitRate_ = maxBitRate;
  sendCodecType_ = sendCodecType;
  targetBitRate_ = bitRate;
  lossProtLogic_->UpdateBitRate(static_cast<float>(bitRate));
  lossProtLogic_->UpdateFrameRate(static_cast<float>(frameRate));
  lossProtLogic_->UpdateFrameSize(width, height);
  lossProtLogic_->UpdateNumLayers(numTemporalLayers);
  frameDropper_->Reset();
  frameDropper_->SetRates(static_cast<float>(bitRate),
                          static_cast<float>(frameRate));
  userFrameRate_ = static_cast<float>(frameRate);
  codecWidth_ = width;
  codecHeight_ = height;
  // The quality mode gets at least one layer, even when the caller passes 0 for no layering.
  numLayers_ = numTemporalLayers <= 1 ? 1 : numTemporalLayers;
  return qmResolution_->Initialize(static_cast<float>(bitRate), userFrameRate_,
                                   codecWidth_, codecHeight_, numLayers_);
}

// The order matters: rate, round trip, frame rate and filtered loss go in first, then UpdateMethod
// works from them, and only then are the factors requested. With 1000 kbit/s offered and 800000
// bit/s of video and 250000 of FEC reported, the overhead is 250/1050 of 1000, rounded to 238, and
// the target is 762.
uint32_t VCMMediaOptimization::SetTargetRates(uint32_t bitRate,
                                              uint8_t fractionLost,
                                              uint32_t roundTripTimeMs) {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  lossProtLogic_->UpdateBitRate(static_cast<float>(bitRate));
  lossProtLogic_->UpdateRtt(roundTripTimeMs);
  float sentFrameRate = SentFrameRate();
  // An input with no measured frames gives 0; the floor of one per second keeps that out of the
  // per-frame calculations.
  if (sentFrameRate < 1.0f) sentFrameRate = 1.0f;
  lossProtLogic_->UpdateFrameRate(sentFrameRate);
  fractionLost_ = fractionLost;
  // The largest loss of the last seconds.
  const uint8_t lossPr255 =
      lossProtLogic_->FilteredLoss(nowMs, kMaxFilter, fractionLost);
  // The filter works on 0..255 while the logic takes a fraction, so 51 becomes 0.2.
  lossProtLogic_->UpdateFilteredLossPr(static_cast<float>(lossPr255) / 255.0f);

  uint32_t protectionOverheadKbps = 0;
  float sentVideoRateKbps = 0.0f;
  if (VCMProtectionMethod* method = lossProtLogic_->SelectedMethod()) {
    lossProtLogic_->UpdateMethod();
    uint32_t sentVideoRateBps = 0;
    uint32_t sentNackRateBps = 0;
    uint32_t sentFecRateBps = 0;
    UpdateProtectionCallback(method, &sentVideoRateBps, &sentNackRateBps,
                             &sentFecRateBps);
    // Summed in 64 bits, since three 32-bit rates could wrap. A total of 0, as when no callback is
    // registered, leaves the overhead at 0 and avoids dividing by it.
    const uint64_t sentTotal =
        uint64_t{sentVideoRateBps} + sentNackRateBps + sentFecRateBps;
    if (sentTotal > 0) {
      // What retransmissions and FEC took of what was sent.
      protectionOverheadKbps = VcmTruncate<uint32_t>(
          static_cast<double>(uint64_t{sentNackRateBps} + sentFecRateBps) *
              bitRate / static_cast<double>(sentTotal) +
          0.5);
    }
    // Video keeps at least half of the offered rate. With 100000 bit/s of video against 500000 of
    // overhead the share would be 833 of 1000, but only 500 is taken.
    protectionOverheadKbps = std::min(protectionOverheadKbps, bitRate / 2);
    sentVideoRateKbps = static_cast<float>(sentVideoRateBps) / 1000.0f;
  }
  targetBitRate_ = bitRate - protectionOverheadKbps;
  frameDropper_->SetRates(static_cast<float>(targetBitRate_), 0);

  if (enableQm_) {
    qmResolution_->UpdateRates(static_cast<float>(targetBitRate_),
                               sentVideoRateKbps, incomingFrameRate_,
                               fractionLost_);
    if (CheckStatusForQMChange()) SelectQuality();
    // Done on every call, decision or not, so the short-term averages cover just the time between
    // two calls.
    content_->ResetShortTermAvgData();
  }
  return targetBitRate_;
}

// Passes the method's delta and key frame factors to the callback, which reports back what was
// really sent. Without a callback the three rates keep the caller's values.
int32_t VCMMediaOptimization::UpdateProtectionCallback(
    VCMProtectionMethod* selectedMethod, uint32_t* videoRateBps,
    uint32_t* nackOverheadRateBps, uint32_t* fecOverheadRateBps) {
  if (videoProtectionCallback_ == nullptr) return kVcmOk;
  FecProtectionParams deltaFecParams;
  FecProtectionParams keyFecParams;
  // The count has to fit the 8-bit field below, and at least one frame is always named.
  const int maxFramesFec = std::clamp(selectedMethod->MaxFramesFec(), 1, 255);
  deltaFecParams.fecRate = selectedMethod->RequiredProtectionFactorD();
  deltaFecParams.useUepProtection = selectedMethod->RequiredUepProtectionD();
  deltaFecParams.maxFecFrames = static_cast<uint8_t>(maxFramesFec);
  keyFecParams.fecRate = selectedMethod->RequiredProtectionFactorK();
  keyFecParams.useUepProtection = selectedMethod->RequiredUepProtectionK();
  keyFecParams.maxFecFrames = static_cast<uint8_t>(maxFramesFec);
  return videoProtectionCallback_->ProtectionRequest(
      &deltaFecParams, &keyFecParams, videoRateBps, nackOverheadRateBps,
      fecOverheadRateBps);
}

void VCMMediaOptimization::EnableProtectionMethod(
    bool enable, VCMProtectionMethodEnum method) {
  if (enable) {
    // SetMethod returns false for a method already selected, which then is not recalculated here.
    if (lossProtLogic_->SetMethod(method)) lossProtLogic_->UpdateMethod();
  } else {
    // Removing a type other than the selected one changes nothing.
    lossProtLogic_->RemoveMethod(method);
  }
}

VCMProtectionMethodEnum VCMMediaOptimization::ProtectionMethod() const {
  return lossProtLogic_->SelectedType();
}

void VCMMediaOptimization::EnableFrameDropper(bool enable) {
  frameDropper_->Enable(enable);
}

int32_t VCMMediaOptimization::RegisterProtectionCallback(
    VCMProtectionCallback* protectionCallback) {
  videoProtectionCallback_ = protectionCallback;
  return kVcmOk;
}

int32_t VCMMediaOptimization::RegisterVideoQMCallback(
    VCMQMSettingsCallback* videoQMSettings) {
  videoQMSettingsCallback_ = videoQMSettings;
  // Having a callback is what switches the quality mode on. After UpdateContentData(nullptr) has
  // switched it off, only a new registration brings it back.
  enableQm_ = videoQMSettings != nullptr;
  return kVcmOk;
}

void VCMMediaOptimization::SetMaxPayloadSize(int32_t maxPayloadSize) {
  maxPayloadSize_ =
      maxPayloadSize > 0 ? static_cast<uint32_t>(maxPayloadSize) : 0;
  // Capped before the cast to 16 bits, where 70000 would otherwise wrap to 4464.
  lossProtLogic_->UpdateMaxPayloadSize(
      static_cast<uint16_t>(std::min<uint32_t>(maxPayloadSize_, 0xFFFF)));
}

void VCMMediaOptimization::UpdateIncomingFrameRate() {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  if (incomingFrameTimes_[0] != 0) {
    // Moves from the oldest end down, so no time is overwritten before it has been copied; the
    // oldest one falls out.
    for (int i = kFrameCountHistorySize - 2; i >= 0; --i) {
      incomingFrameTimes_[i + 1] = incomingFrameTimes_[i];
    }
  }
  incomingFrameTimes_[0] = nowMs;
  ProcessIncomingFrameRate(nowMs);
}

// Counts the arrivals behind slot 0 that are still in the window and divides by the time back to
// the oldest of them. Thirty arrivals reaching back 1023 ms give 29.3 per second. If there are
// none, the previous rate is kept.
void VCMMediaOptimization::ProcessIncomingFrameRate(int64_t nowMs) {
  int num = 1;
  int frames = 0;
  for (; num < kFrameCountHistorySize - 1; ++num) {
    if (incomingFrameTimes_[num] <= 0 ||
        nowMs - incomingFrameTimes_[num] > kMediaOptFrameHistoryWinMs) {
      break;
    }
    frames++;
  }
  if (num > 1) {
    const int64_t diff = nowMs - incomingFrameTimes_[num - 1];
    // Stands when all counted arrivals carry the present time, where the division is impossible.
    incomingFrameRate_ = 1.0f;
    if (diff > 0) {
      incomingFrameRate_ =
          static_cast<float>(frames) * 1000.0f / static_cast<float>(diff);
    }
  }
}

uint32_t VCMMediaOptimization::InputFrameRate() {
  // Measured again at the time of asking, so the rate sinks while no new frames arrive.
  ProcessIncomingFrameRate(clock_->MillisecondTimestamp());
  return VcmTruncate<uint32_t>(incomingFrameRate_ + 0.5f);
}

float VCMMediaOptimization::SentFrameRate() {
  if (frameDropper_ == nullptr) return static_cast<float>(kVcmCodecError);
  return frameDropper_->ActualFrameRate(InputFrameRate());
}

float VCMMediaOptimization::SentBitRate() {
  // A length of 0 stores no sample and only ages the average up to now.
  UpdateSentBitrate(0, clock_->MillisecondTimestamp());
  return avgSentBitRateBps_ / 1000.0f;
}

int32_t VCMMediaOptimization::SentFrameCount(VCMFrameCount& frameCount) const {
  frameCount.numDeltaFrames = deltaFrameCnt_;
  frameCount.numKeyFrames = keyFrameCnt_;
  return kVcmOk;
}

bool VCMMediaOptimization::DropFrame() {
  // Each call leaks once, so this is to be asked once per incoming frame.
  frameDropper_->Leak(InputFrameRate());
  return frameDropper_->DropFrame();
}

void VCMMediaOptimization::UpdateContentData(
    const VideoContentMetrics* contentMetrics) {
  if (contentMetrics == nullptr) {
    // No metrics, no quality mode.
    enableQm_ = false;
    qmResolution_->Reset();
  } else {
    content_->UpdateContentData(contentMetrics);
  }
}

// Samples fill the array from its last slot down to slot 0. The rate is the bytes of the last
// second over the time since the oldest of them: 30 frames of 1000 bytes reaching back 990 ms give
// about 242400 bit/s.
void VCMMediaOptimization::UpdateSentBitrate(int64_t encodedLength,
                                             int64_t nowMs) {
  // The newest sample has the lowest filled index; walk from the oldest.
  int emptyIndex = -1;
  int64_t sumBytes = 0;
  int64_t oldestMs = -1;
  for (int i = kBitrateMaxFrameSamples - 1; i >= 0; --i) {
    const EncodedFrameSample& sample = encodedFrameSamples_[i];
    // Slots below an empty one are empty too, so the walk can stop, and the new sample goes here.
    if (sample.sizeBytes == -1) {
      emptyIndex = i;
      break;
    }
    if (nowMs - sample.timeCompleteMs < kMediaOptBitrateWinMs) {
      sumBytes += sample.sizeBytes;
      if (oldestMs == -1) oldestMs = sample.timeCompleteMs;
    }
  }
  if (encodedLength > 0) {
    if (emptyIndex < 0) {
      // Full: the oldest goes.
      for (int i = kBitrateMaxFrameSamples - 2; i >= 0; --i) {
        encodedFrameSamples_[i + 1] = encodedFrameSamples_[i];
      }
      emptyIndex = 0;
    }
    encodedFrameSamples_[emptyIndex].sizeBytes = encodedLength;
    encodedFrameSamples_[emptyIndex].timeCompleteMs = nowMs;
  }
  if (oldestMs >= 0) {
    const int64_t bytes = sumBytes + (encodedLength > 0 ? encodedLength : 0);
    // Bytes per millisecond times 8000 is bits per second. The divisor is at least 1, as the
    // oldest sample may carry the present time.
    avgSentBitRateBps_ =
        static_cast<float>(bytes) * 8000.0f /
        static_cast<float>(std::max<int64_t>(1, nowMs - oldestMs));
  } else {
    // With no earlier sample in the window, the frame counts as if spread over one second.
    avgSentBitRateBps_ =
        encodedLength > 0 ? static_cast<float>(encodedLength * 8) : 0.0f;
  }
}

int32_t VCMMediaOptimization::UpdateWithEncodedData(
    uint32_t encodedLength, FrameType encodedFrameType) {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  UpdateSentBitrate(encodedLength, nowMs);
  if (encodedLength == 0) return kVcmOk;
  // Golden frames are treated as key frames, in the counts as well as in the protection logic.
  const bool deltaFrame = encodedFrameType != kVideoFrameKey &&
                          encodedFrameType != kVideoFrameGolden;
  frameDropper_->Fill(encodedLength, deltaFrame);
  // A payload size of 0 would make the packet count a division by zero.
  if (maxPayloadSize_ > 0) {
    const float packets =
        static_cast<float>(encodedLength) / static_cast<float>(maxPayloadSize_);
    if (deltaFrame) {
      lossProtLogic_->UpdatePacketsPerFrame(packets, nowMs);
    } else {
      lossProtLogic_->UpdatePacketsPerFrameKey(packets, nowMs);
    }
    if (enableQm_) {
      qmResolution_->UpdateEncodedSize(encodedLength, encodedFrameType);
    }
  }
  if (!deltaFrame) {
    lossProtLogic_->UpdateKeyFrameSize(static_cast<float>(encodedLength));
    keyFrameCnt_++;
  } else {
    deltaFrameCnt_++;
  }
  return kVcmOk;
}

bool VCMMediaOptimization::CheckStatusForQMChange() {
  const int64_t nowMs = clock_->MillisecondTimestamp();
  return nowMs - lastQMUpdateTime_ >= kMediaOptQmMinIntervalMs &&
         nowMs - lastChangeTime_ >= kMediaOptQmMinIntervalMs;
}

int32_t VCMMediaOptimization::SelectQuality() {
  qmResolution_->ResetQM();
  qmResolution_->UpdateContent(content_->LongTermAvgData());
  VCMResolutionScale* qm = nullptr;
  const int32_t ret = qmResolution_->SelectResolution(&qm);
  // An early return leaves the averages and the time of the last decision alone, so the next
  // SetTargetRates tries again.
  if (ret < 0) return ret;
  QMUpdate(qm);
  qmResolution_->ResetRates();
  // Set even if the decision was to change nothing, so the next one is again ten seconds away.
  lastQMUpdateTime_ = clock_->MillisecondTimestamp();
  content_->Reset();
  return kVcmOk;
}

bool VCMMediaOptimization::QMUpdate(const VCMResolutionScale* qm) {
  if (!qm->changeResolutionSpatial && !qm->changeResolutionTemporal) {
    return false;
  }
  if (qm->changeResolutionTemporal) {
    // The new rate holds until two frames have arrived after the change. Without clearing the
    // history, arrivals at the old pace would pull the measurement back.
    incomingFrameRate_ = qm->frameRate;
    std::fill(std::begin(incomingFrameTimes_), std::end(incomingFrameTimes_),
              -1);
  }
  if (qm->changeResolutionSpatial) {
    codecWidth_ = qm->codecWidth;
    codecHeight_ = qm->codecHeight;
  }
  Trace::Add(kTraceDebug, kTraceVideoCoding, id_ << 16,
             "Resolution change from QM select: W = %d, H = %d, FR = %f",
             qm->codecWidth, qm->codecHeight, qm->frameRate);
  const uint32_t frameRate = VcmTruncate<uint32_t>(qm->frameRate);
  if (videoQMSettingsCallback_ != nullptr) {
    videoQMSettingsCallback_->SetVideoQMSettings(frameRate, codecWidth_,
                                                 codecHeight_);
  }
  content_->UpdateFrameRate(frameRate);
  qmResolution_->UpdateCodecParameters(qm->frameRate, codecWidth_,
                                       codecHeight_);
  return true;
}

}  // namespace morva

/*
 * Records the mean and time stamp of each accepted frame, looks for a beat in the means that 100
 * Hz or 120 Hz light could cause, and remaps the luminance in place when it finds one.
 * ProcessFrame first lets PreDetection update the buffers and set the frame rate and window that
 * DetectFlicker then reads; only a result of 1 leads on to the quantiles. Those enter a history
 * whose extremes set the targets of a 256-entry map. This state carries over between frames, so
 * one object must see one stream in order, with Reset before another.
 */
#include "morva/video_modules/video_processing/vpmdeflickering.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "morva/audio_processing/spl/signal_processing_library.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// Probabilities of the inner quantiles, Q11.
constexpr uint16_t kVpmProbUW16[VPMDeflickering::kNumQuants - 2] = {
    102, 205, 410, 614, 819, 1024, 1229, 1434, 1638, 1843, 1946, 1987};
// Q15 weights of the maximum for the lower quantiles.
constexpr uint16_t kVpmWeightUW16[VPMDeflickering::kNumQuants - 5] = {
    16384, 18432, 20480, 22528, 24576, 26624, 28672, 30720, 32768};
constexpr int32_t kVpmTicksQ4 = 90000 * 16;  // 90 kHz in Q4
// Means within 10 grey levels of the average count as neither above nor below it.
constexpr int32_t kVpmDeadZone = 10 * 16;  // Q4
constexpr int32_t kVpmMinFrequency = 32;  // 2 Hz, Q4
constexpr int32_t kVpmFrequencyTolerance = 39;
constexpr int32_t kVpmFlicker100Hz = 100 * 16;
constexpr int32_t kVpmFlicker120Hz = 120 * 16;
// 122.5 Hz, one step past 1920 + 39, so no higher alias could still match 120 Hz.
constexpr int32_t kVpmMaxFrequency = 1960;
constexpr uint32_t kVpmMaxSampledPixels = (1u << 21) - 1;
constexpr int kVpmRowStep = 8;

}  // namespace

VPMDeflickering::VPMDeflickering() : id_(0) { Reset(); }

void VPMDeflickering::Reset() {
  meanBufferLength_ = 0;
  frameRate_ = 0;
  std::memset(meanBuffer_, 0, sizeof(meanBuffer_));
  std::memset(timestampBuffer_, 0, sizeof(timestampBuffer_));
  // The quantiles of a uniform picture.
  uint8_t uniform[kNumQuants];
  uniform[0] = 0;
  for (int i = 0; i < kNumQuants - 2; ++i) {
    // Rounds the Q11 share of 255: 1024 gives (261120 + 1024) >> 11 = 128.
    uniform[i + 1] = static_cast<uint8_t>((kVpmProbUW16[i] * 255 + 1024) >> 11);
  }
  uniform[kNumQuants - 1] = 255;
  for (auto& frame : quantHist_) std::memcpy(frame, uniform, kNumQuants);
}

// The unsigned subtraction keeps the span right when the 32-bit time stamp wraps. With 32 stamps
// 3000 ticks apart the rate is 31 * 1440000 / 93000 = 480, or 30 frames per second. While the
// oldest requested slot is empty, the two newest stamps decide.
int32_t VPMDeflickering::FrameRateOver(int frames) const {
  // Equal time stamps (a repeated frame) give no rate.
  if (frames > 1 && timestampBuffer_[frames - 1] != 0) {
    const uint32_t span = timestampBuffer_[0] - timestampBuffer_[frames - 1];
    return span == 0 ? 0
                     : static_cast<int32_t>(int64_t{frames - 1} * kVpmTicksQ4 /
                                            span);
  }
  if (timestampBuffer_[1] != 0) {
    const uint32_t span = timestampBuffer_[0] - timestampBuffer_[1];
    return span == 0 ? 0 : static_cast<int32_t>(kVpmTicksQ4 / span);
  }
  return 0;
}

bool VPMDeflickering::PreDetection(uint32_t timestamp,
                                   const FrameStats& stats) {
  const int32_t mean =
      static_cast<int32_t>((uint64_t{stats.sum} << 4) / stats.numPixels);
  std::memmove(meanBuffer_ + 1, meanBuffer_,
               (kMeanBufferLength - 1) * sizeof(meanBuffer_[0]));
  meanBuffer_[0] = mean;
  std::memmove(timestampBuffer_ + 1, timestampBuffer_,
               (kMeanBufferLength - 1) * sizeof(timestampBuffer_[0]));
  timestampBuffer_[0] = timestamp;

  frameRate_ = FrameRateOver(kMeanBufferLength);
  // One second of frames: a rate of 480 gives 960 / 32 = 30. From 32 frames per second on the
  // window no longer fits and detection is skipped, though means are still recorded.
  int32_t length = frameRate_ == 0 ? 1 : 2 * frameRate_ / 32;
  if (length >= kMeanBufferLength) {
    meanBufferLength_ = 0;
    return false;
  }
  meanBufferLength_ = length;
  // Measured again over the window alone, to match the means that DetectFlicker examines.
  frameRate_ = FrameRateOver(length);
  return true;
}

int VPMDeflickering::DetectFlicker() const {
  if (meanBufferLength_ < 2) return 2;
  int64_t sum = 0;
  for (int i = 0; i < meanBufferLength_; ++i) sum += meanBuffer_[i];
  const int32_t bufferMean = static_cast<int32_t>(
      (sum + meanBufferLength_ / 2) / meanBufferLength_);
  auto state = [&](int i) {
    return (meanBuffer_[i] >= bufferMean + kVpmDeadZone ? 1 : 0) -
           (meanBuffer_[i] <= bufferMean - kVpmDeadZone ? 1 : 0);
  };
  // Zero crossings from the newest mean on; while the newest lie inside
  // the dead zone, the first state outside it counts too.
  int crossings = 0;
  int last = state(0);
  for (int i = 1; i < meanBufferLength_; ++i) {
    const int s = state(i);
    if (last == 0) last = -s;
    if (s != 0 && s + last == 0) {
      crossings++;
      last = s;
    }
  }
  const uint32_t span =
      timestampBuffer_[0] - timestampBuffer_[meanBufferLength_ - 1];
  if (span == 0 || frameRate_ <= 0) return 2;
  // Two crossings make one period, hence half the ticks. Twenty crossings in 87000 ticks give 165,
  // about 10 Hz, which is how 100 Hz light looks at 30 frames per second.
  const int32_t estimate =
      static_cast<int32_t>(int64_t{crossings} * (kVpmTicksQ4 / 2) / span);
  if (estimate <= kVpmMinFrequency) return 2;
  // Its aliases around multiples of the frame rate.
  int32_t alias = estimate;
  // The two steps alternate and together add one frame rate, so the loop ends because frameRate_
  // is above 0. From 165 at a rate of 480 the values are 315, 645, 795, 1125, 1275 and 1605, and
  // the last lies within 39 of 1600.
  bool addFrameRateShare = true;
  while (true) {
    if (std::abs(alias - kVpmFlicker100Hz) <= kVpmFrequencyTolerance ||
        std::abs(alias - kVpmFlicker120Hz) <= kVpmFrequencyTolerance) {
      return 1;
    }
    if (alias >= kVpmMaxFrequency) return 0;
    alias += addFrameRateShare ? frameRate_ - 2 * estimate : 2 * estimate;
    addFrameRateShare = !addFrameRateShare;
  }
}

int32_t VPMDeflickering::ProcessFrame(uint8_t* frame, uint32_t width,
                                      uint32_t height, uint32_t timestamp,
                                      FrameStats* stats) {
  if (frame == nullptr) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Null frame pointer");
    return -1;
  }
  if (width == 0 || height < 2) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Invalid frame size");
    return -1;
  }
  if (stats == nullptr || !VideoProcessingModule::ValidFrameStats(*stats)) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Invalid frame stats");
    return -1;
  }
  if (!PreDetection(timestamp, *stats)) return 0;
  if (DetectFlicker() != 1) return 0;

  // Every eighth row counts, starting with the first: 480 rows give 60.
  const uint32_t rows = (height - 1) / kVpmRowStep + 1;
  const uint64_t count = uint64_t{rows} * width;
  if (count > kVpmMaxSampledPixels) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_,
               "Subsampled number of pixels too large");
    return -1;
  }
  std::vector<uint8_t> sorted(static_cast<size_t>(count));
  for (uint32_t r = 0; r < rows; ++r) {
    std::memcpy(sorted.data() + size_t{r} * width,
                frame + size_t{r} * kVpmRowStep * width, width);
  }
  std::sort(sorted.begin(), sorted.end());
  uint8_t quants[kNumQuants];
  quants[0] = 0;
  for (int i = 0; i < kNumQuants - 2; ++i) {
    // The Q11 shares are below 2048, so the index stays below count.
    quants[i + 1] = sorted[static_cast<size_t>((count * kVpmProbUW16[i]) >> 11)];
  }
  quants[kNumQuants - 1] = 255;

  std::memmove(quantHist_[1], quantHist_[0],
               (kFrameHistorySize - 1) * sizeof(quantHist_[0]));
  std::memcpy(quantHist_[0], quants, kNumQuants);
  // Half a second of frames, at least the current one: 25 frames per second (400) give 13, and 30
  // give 16, cut to the 15 kept.
  const int memory =
      std::clamp((frameRate_ + 32) >> 5, 1, int{kFrameHistorySize});
  uint32_t target[kNumQuants];  // Q7
  for (int q = 0; q < kNumQuants; ++q) {
    uint32_t lo = 255;
    uint32_t hi = 0;
    for (int f = 0; f < memory; ++f) {
      lo = std::min<uint32_t>(lo, quantHist_[f][q]);
      hi = std::max<uint32_t>(hi, quantHist_[f][q]);
    }
    if (q < kNumQuants - 5) {
      const uint32_t w = kVpmWeightUW16[q];
      // Q15 weights shifted down by 8 leave Q7. For quantile 1 with lo 40 and hi 60 this is (18432
      // * 60 + 14336 * 40) >> 8 = 6560, or 51.25.
      target[q] = (w * hi + (32768 - w) * lo) >> 8;
    } else {
      target[q] = hi << 7;
    }
  }

  // Between successive quantiles the map rises linearly to the targets.
  uint8_t map[256];
  for (int i = 1; i < kNumQuants; ++i) {
    const uint32_t from = quants[i - 1];
    const uint32_t to = quants[i];
    // Neither the quantiles nor the weights fall as the index grows, so the targets do not fall
    // either and this unsigned difference cannot wrap.
    const uint32_t rise = target[i] - target[i - 1];
    const uint32_t step =
        to == from ? 0
                   : MorvaSpl_DivU32U16(rise, static_cast<uint16_t>(to - from));
    // Neighbouring segments share an end value, and the later one overwrites it. As the quantiles
    // run from 0 to 255, every map entry is set.
    for (uint32_t v = from, level = target[i - 1]; v <= to; ++v, level += step) {
      map[v] = static_cast<uint8_t>(std::min<uint32_t>((level + 64) >> 7, 255));
    }
  }
  const uint64_t pixels = uint64_t{width} * height;
  for (uint64_t i = 0; i < pixels; ++i) frame[i] = map[frame[i]];
  // The stats were taken before the mapping and no longer describe the pixels.
  VideoProcessingModule::ClearFrameStats(stats);
  return 0;
}

}  // namespace morva

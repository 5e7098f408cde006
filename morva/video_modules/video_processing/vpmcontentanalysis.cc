/*
 * Measures how much a frame differs from the one before it and how badly its pixels are predicted
 * by their neighbours. ComputeContentMetrics sets itself up again when the size changes, runs the
 * spatial sums, runs the temporal sums from the second frame on, and then keeps the luminance for
 * the next call. The constructor picks plain or SSE2 sums, which must agree exactly. The metrics
 * returned belong to the analyser: the next successful call overwrites them, and Release or a new
 * size frees them.
 */
#include "morva/video_modules/video_processing/vpmcontentanalysis.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "morva/video_modules/common_video/conversions.h"
#include "platform/sysinfo.h"

namespace morva {

namespace {

// Keeps the neighbours one row or column away inside the plane.
constexpr uint32_t kVpmBorder = 8;
// Sides must exceed this, so the subtraction of two borders can't wrap and at least 16 columns
// remain: 33 - 16 = 17, rounded down to 16.
constexpr uint32_t kVpmMinSide = 32;

bool VpmCpuHasSse2() {
  // CPUID leaf 1 reports SSE2 in bit 26 of EDX.
  platform::CpuIdRegisters regs;
  return platform::CpuId(1, &regs) && (regs.edx & (1u << 26)) != 0;
}

}  // namespace

VpmSpatialSums VpmSpatialSumsC(const VpmAnalysisArea& area) {
  VpmSpatialSums sums;
  const uint32_t w = area.width;
  // Rounded down to a multiple of 16 to cover the same columns as the SSE2 version: a width of 641
  // gives 625, then 624.
  const uint32_t columns = (w - 2 * kVpmBorder) & ~15u;
  for (uint32_t row = kVpmBorder; row < area.height - kVpmBorder;
       row += area.rowSkip) {
    const uint8_t* line = area.current + size_t{row} * w;
    const uint8_t* lineAbove = line - w;
    const uint8_t* lineBelow = line + w;
    for (uint32_t col = kVpmBorder; col < kVpmBorder + columns; ++col) {
      const int c = line[col];
      const int above = lineAbove[col];
      const int below = lineBelow[col];
      const int left = line[col - 1];
      const int right = line[col + 1];
      sums.full += static_cast<uint32_t>(std::abs(4 * c - above - below - left - right));
      sums.horizontal += static_cast<uint32_t>(std::abs(2 * c - left - right));
      sums.vertical += static_cast<uint32_t>(std::abs(2 * c - above - below));
      sums.luma += static_cast<uint32_t>(c);
    }
  }
  return sums;
}

VpmTemporalSums VpmTemporalSumsC(const VpmAnalysisArea& area) {
  VpmTemporalSums sums;
  const uint32_t w = area.width;
  const uint32_t columns = (w - 2 * kVpmBorder) & ~15u;
  for (uint32_t row = kVpmBorder; row < area.height - kVpmBorder;
       row += area.rowSkip) {
    const uint8_t* line = area.current + size_t{row} * w;
    const uint8_t* before = area.previous + size_t{row} * w;
    for (uint32_t col = kVpmBorder; col < kVpmBorder + columns; ++col) {
      const uint32_t c = line[col];
      sums.difference += static_cast<uint32_t>(std::abs(int(c) - int(before[col])));
      sums.luma += c;
      sums.squares += c * c;
      sums.count++;
    }
  }
  return sums;
}

VPMContentAnalysis::VPMContentAnalysis(bool runtimeCpuDetection)
    : spatial_(VpmSpatialSumsC),
      temporal_(VpmTemporalSumsC),
      width_(0),
      height_(0),
      rowSkip_(1),
      motionMagnitude_(0),
      spatialPredErr_(0),
      spatialPredErrH_(0),
      spatialPredErrV_(0),
      firstFrame_(true),
      initialized_(false) {
  if (runtimeCpuDetection && VpmCpuHasSse2()) {
    spatial_ = VpmSpatialSumsSSE2;
    temporal_ = VpmTemporalSumsSSE2;
  }
}

VPMContentAnalysis::~VPMContentAnalysis() = default;

void VPMContentAnalysis::Release() {
  metrics_.reset();
  previous_.clear();
  // clear() alone keeps the capacity; this asks for the memory to be given back.
  previous_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
  // A first frame publishes the stored value without computing one, so it has to be zero here.
  motionMagnitude_ = 0;
  firstFrame_ = true;
  initialized_ = false;
}

int32_t VPMContentAnalysis::Initialize(uint32_t width, uint32_t height) {
  Release();
  width_ = width;
  height_ = height;
  rowSkip_ = 1;
  // Both sides must reach the limit: 1920x1079 falls through to a skip of 2. The skip is set
  // before the size check, so RowSkip() is current for refused frames too.
  if (width >= 1920 && height >= 1080) {
    rowSkip_ = 4;
  } else if (width >= 704 && height >= 576) {
    rowSkip_ = 2;
  }
  // initialized_ is still false here, so the next frame tries again.
  if (width <= kVpmMinSide || height <= kVpmMinSide) return -3;
  metrics_ = std::make_unique<VideoContentMetrics>();
  previous_.assign(size_t{width} * height, 0);
  initialized_ = true;
  return 0;
}

VideoContentMetrics* VPMContentAnalysis::ComputeContentMetrics(
    const VideoFrame* frame) {
  if (frame == nullptr || frame->Buffer() == nullptr ||
      frame->Length() < uint64_t{frame->Width()} * frame->Height()) {
    return nullptr;
  }
  if (frame->Width() != width_ || frame->Height() != height_ || !initialized_) {
    if (Initialize(frame->Width(), frame->Height()) != 0) return nullptr;
  }
  VpmAnalysisArea area{frame->Buffer(), previous_.data(), width_, height_,
                       rowSkip_};
  const VpmSpatialSums s = spatial_(area);
  // An all-black frame predicts perfectly.
  if (s.luma == 0) {
    spatialPredErr_ = spatialPredErrH_ = spatialPredErrV_ = 0;
  } else {
    const float luma = static_cast<float>(s.luma);
    // The full sum holds |4c - neighbours| and the others |2c - neighbours|, hence the division by
    // 4 and by 2. With c = 100 and all neighbours 90, a pixel adds 40 and 20; both come to 10, or
    // 0.1 of the luminance.
    spatialPredErr_ = static_cast<float>(s.full >> 2) / luma;
    spatialPredErrH_ = static_cast<float>(s.horizontal >> 1) / luma;
    spatialPredErrV_ = static_cast<float>(s.vertical >> 1) / luma;
  }
  if (!firstFrame_) {
    const VpmTemporalSums t = temporal_(area);
    // Cleared first, so a repeated or flat frame gives 0 and not the last frame's value.
    motionMagnitude_ = 0;
    if (t.difference != 0 && t.count != 0) {
      const float count = static_cast<float>(t.count);
      const float mean = static_cast<float>(t.luma) / count;
      // The variance, as the mean of squares less the squared mean. Motion is the mean difference
      // over its root: 10 with a variance of 400 gives 10 / 20 = 0.5.
      const float contrast = static_cast<float>(t.squares) / count - mean * mean;
      if (contrast > 0) {
        motionMagnitude_ =
            (static_cast<float>(t.difference) / count) / std::sqrt(contrast);
      }
    }
  }
  // Has to follow the temporal sums, or the frame would be compared with itself. The size copied
  // is width times height, which the length check at the top guarantees.
  std::memcpy(previous_.data(), frame->Buffer(), previous_.size());
  firstFrame_ = false;
  metrics_->motion_magnitude = motionMagnitude_;
  metrics_->spatial_pred_err = spatialPredErr_;
  metrics_->spatial_pred_err_h = spatialPredErrH_;
  metrics_->spatial_pred_err_v = spatialPredErrV_;
  return metrics_.get();
}

}  // namespace morva

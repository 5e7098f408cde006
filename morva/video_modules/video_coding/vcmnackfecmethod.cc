/*
 * Sets how much FEC goes along with retransmissions. UpdateParameters starts from the base class's
 * factors, drops the delta factor at short round trips and both factors when frames are too small,
 * and converts what is left. It also sets how many frames one FEC block may span.
 */
#include "morva/video_modules/video_coding/vcmnackfecmethod.h"

#include <algorithm>
#include <cmath>

#include "morva/video_modules/video_coding/vcmnumeric.h"

namespace morva {

namespace {
constexpr int kNackFecMaxFramesFec = 6;
constexpr uint32_t kNackFecMinRttForFecOffMs = 200;
}  // namespace

VCMNackFecMethod::VCMNackFecMethod(int lowRttNackThresholdMs,
                                   int highRttNackThresholdMs)
    : VCMFecMethod(kNackFec),
      lowRttNackMs_(lowRttNackThresholdMs),
      highRttNackMs_(highRttNackThresholdMs),
      maxFramesFec_(1) {}

int VCMNackFecMethod::ComputeMaxFramesFec(
    const VCMProtectionParameters* parameters) const {
  if (parameters->numLayers > 2) return 1;
  // A block may span about two round trips of base-layer frames.
  const float baseLayerFrameRate =
      parameters->frameRate /
      static_cast<float>(std::pow(2.0, std::max(parameters->numLayers, 1) - 1));
  // At 30 frames per second and a 100 ms round trip, one layer gives 6 frames and two layers give
  // 3.
  const int frames = VcmTruncate<int>(
      2.0 * baseLayerFrameRate * parameters->rtt / 1000.0 + 0.5);
  return std::clamp(frames, 1, kNackFecMaxFramesFec);
}

bool VCMNackFecMethod::BitRateTooLowForFec(
    const VCMProtectionParameters* parameters) const {
  // The bytes a frame is expected to have, against a floor by picture size.
  const int64_t bytesPerFrame = int64_t{BitsPerFrame(parameters)} * 1000 / 8;
  // Widened first, as two 16-bit sizes would multiply as signed int and could overflow.
  const uint32_t pixels =
      uint32_t{parameters->codecWidth} * parameters->codecHeight;
  int64_t floorBytes = 1000;
  if (pixels <= 352 * 288) {
    floorBytes = 400;
  } else if (pixels <= 640 * 480) {
    floorBytes = 700;
  }
  return bytesPerFrame < floorBytes && parameters->numLayers < 3 &&
         parameters->rtt < kNackFecMinRttForFecOffMs;
}

bool VCMNackFecMethod::UpdateParameters(
    const VCMProtectionParameters* parameters) {
  ProtectionFactor(parameters);
  // A limit of -1 drops delta FEC at any round trip.
  if (lowRttNackMs_ == -1 ||
      parameters->rtt < static_cast<uint32_t>(std::max(lowRttNackMs_, 0))) {
    // Retransmissions alone are quick enough for delta frames.
    protectionFactorD_ = 0;
  }
  maxFramesFec_ = ComputeMaxFramesFec(parameters);
  if (BitRateTooLowForFec(parameters)) {
    protectionFactorK_ = 0;
    protectionFactorD_ = 0;
  }
  // Conversion comes last, so it works on the factors left after both cut-offs.
  protectionFactorK_ = ConvertFECRate(protectionFactorK_);
  protectionFactorD_ = ConvertFECRate(protectionFactorD_);
  return true;
}

}  // namespace morva

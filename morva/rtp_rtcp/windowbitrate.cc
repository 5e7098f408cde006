/*
 * Keeps timed byte counts with their running sum and divides that sum by the age of the oldest one
 * kept.
 */
#include "morva/rtp_rtcp/windowbitrate.h"

namespace morva {

void WindowBitrate::Init() {
  samples_.clear();
  bytes_ = 0;
}

void WindowBitrate::Update(uint32_t bytes, int64_t nowMs) {
  samples_.push_back({bytes, nowMs});
  bytes_ += bytes;
  EraseOld(nowMs);
}

void WindowBitrate::EraseOld(int64_t nowMs) {
  // A sample exactly 2000 ms old still counts.
  while (!samples_.empty() && nowMs - samples_.front().timeMs > 2000) {
    bytes_ -= samples_.front().bytes;
    samples_.pop_front();
  }
}

uint32_t WindowBitrate::BitRate(int64_t nowMs) {
  EraseOld(nowMs);
  const int64_t oldest = samples_.empty() ? nowMs : samples_.front().timeMs;
  int64_t window = nowMs - oldest;
  // With no time elapsed a full second is assumed, which avoids dividing by zero: 500 bytes give
  // 4000 bit/s.
  if (window == 0) window = 1000;
  const float rate =
      static_cast<float>(bytes_) * 8.0f * 1000.0f / static_cast<float>(window) +
      0.5f;
  return static_cast<uint32_t>(rate);
}

}  // namespace morva

// For tests and tools: a module clock that moves only when told to.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTCLOCK_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTCLOCK_H_

#include <atomic>
#include <cstdint>

#include "morva/video_modules/video_coding/vcmclock.h"

namespace morva {

class VCMTestClock : public VCMClock {
 public:
  explicit VCMTestClock(int64_t startMs = 1000000) : nowMs_(startMs) {}

  int64_t MillisecondTimestamp() override { return nowMs_.load(); }
  int64_t MicrosecondTimestamp() override { return nowMs_.load() * 1000; }

  void AdvanceTimeMs(int64_t ms) { nowMs_ += ms; }
  void SetTimeMs(int64_t ms) { nowMs_ = ms; }

 private:
  std::atomic<int64_t> nowMs_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTCLOCK_H_

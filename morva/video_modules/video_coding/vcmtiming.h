// When a received frame is rendered and how long the receiver may still wait
// before decoding it: the RTP-to-local time mapping, a playout delay that
// moves smoothly towards its target, and the decode-time allowance.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMING_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMING_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_coding/vcmclock.h"
#include "morva/video_modules/video_coding/vcmcodectimer.h"
#include "morva/video_modules/video_coding/vcmtimestampextrapolator.h"

namespace morva {

class VCMTiming {
 public:
  // Without |masterTiming| the timing is a master with an extrapolator of
  // its own; with one it shares the master's.
  VCMTiming(VCMClock* clock, int32_t vcmId = 0, int32_t timingId = 0,
            VCMTiming* masterTiming = nullptr);
  ~VCMTiming();

  VCMTiming(const VCMTiming&) = delete;
  VCMTiming& operator=(const VCMTiming&) = delete;

  // Starts afresh: render delay 10 ms, no minimum, required or current
  // delay. A negative |nowMs| takes the clock's time.
  void Reset(int64_t nowMs = -1);
  void ResetDecodeTime();

  void SetRenderDelay(uint32_t renderDelayMs);
  void SetMinimumTotalDelay(uint32_t minTotalDelayMs);
  // The jitter delay the receiver asks for.
  void SetRequiredDelay(uint32_t requiredDelayMs);

  // Moves the current delay towards the target by at most a tenth of the
  // media time since the previous frame.
  void UpdateCurrentDelay(uint32_t frameTimestamp);
  // A frame decoded late: the current delay grows by the lateness, up to the
  // target.
  void UpdateCurrentDelay(int64_t renderTimeMs, int64_t actualDecodeTimeMs);

  int32_t StopDecodeTimer(uint32_t timeStamp, int64_t startTimeMs,
                          int64_t nowMs);
  void IncomingTimestamp(uint32_t timeStamp, int64_t lastPacketTimeMs);

  // -1 when the time stamp lies more than 2 s ahead of now.
  int64_t RenderTimeMs(uint32_t frameTimestamp, int64_t nowMs) const;
  uint32_t MaxWaitingTime(int64_t renderTimeMs, int64_t nowMs) const;
  uint32_t TargetVideoDelay() const;

 private:
  int64_t RenderTimeMsInternal(uint32_t frameTimestamp, int64_t nowMs) const;
  int32_t MaxDecodeTimeMs() const;
  uint32_t TargetDelayInternal() const;
  int32_t TraceId() const { return (vcmId_ << 16) + timingId_; }

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t vcmId_;
  int32_t timingId_;
  VCMClock* clock_;
  bool master_;
  VCMTimestampExtrapolator* tsExtrapolator_;  // owned by the master
  VCMCodecTimer codecTimer_;
  uint32_t renderDelayMs_;
  uint32_t minTotalDelayMs_;
  uint32_t requiredDelayMs_;
  uint32_t currentDelayMs_;
  uint32_t prevFrameTimestamp_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMING_H_

// Maps RTP time stamps (90 kHz) to local milliseconds with a recursive
// least-squares line and a change detector that restarts the offset.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMESTAMPEXTRAPOLATOR_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMESTAMPEXTRAPOLATOR_H_

#include <cstdint>
#include <memory>

#include "morva/system/rwlockwrapper.h"
#include "morva/video_modules/video_coding/vcmclock.h"

namespace morva {

class VCMTimestampExtrapolator {
 public:
  VCMTimestampExtrapolator(VCMClock* clock, int32_t vcmId = 0, int32_t id = 0);
  ~VCMTimestampExtrapolator();

  // A negative |nowMs| takes the clock's time.
  void Reset(int64_t nowMs = -1);
  void Update(int64_t tMs, uint32_t ts90khz, bool trace = true);
  // The local time of |timestamp90khz|, -1 before the first update.
  int64_t ExtrapolateLocalTime(uint32_t timestamp90khz) const;

  // The two-sided change detector alone: true on an alarm, which clears
  // both accumulators.
  bool DelayChangeDetection(double error, bool trace);

 private:
  void ResetLocked(int64_t nowMs);
  void CheckForWrapArounds(uint32_t ts90khz);

  std::unique_ptr<RWLockWrapper> rwLock_;
  int32_t vcmId_;
  int32_t id_;
  VCMClock* clock_;
  double w_[2];
  double P_[2][2];
  int64_t startMs_;
  int64_t prevMs_;
  uint32_t firstTimestamp_;
  int32_t wrapArounds_;
  uint32_t prevTs90khz_;
  const double lambda_;
  bool firstAfterReset_;
  uint32_t packetCount_;
  const uint32_t startUpFilterDelayInPackets_;
  double detectorAccumulatorPos_;
  double detectorAccumulatorNeg_;
  const double alarmThreshold_;
  const double accDrift_;
  const double accMaxError_;
  const double P11_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMTIMESTAMPEXTRAPOLATOR_H_

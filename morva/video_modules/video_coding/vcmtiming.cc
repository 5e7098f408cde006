/*
 * Decides when a received frame is rendered and how long decoding may wait. Packet arrivals train
 * the extrapolator, which turns an RTP time stamp into local time; the current delay is added to
 * give the render time. That delay heads for a target made of the required delay, the decode-time
 * allowance and the render delay, either in small steps per frame or by the lateness of a decode.
 * Public methods take the lock, and the private helpers rely on their caller holding it.
 */
#include "morva/video_modules/video_coding/vcmtiming.h"

#include "morva/system/trace.h"

namespace morva {

namespace {
// Used by both the constructor and Reset, so a new timing and a reset one start with the same
// value.
constexpr uint32_t kTimingDefaultRenderDelayMs = 10;
constexpr int64_t kTimingMaxEarlyMs = 2000;
}  // namespace

// A timing given a master copies only the pointer to its extrapolator, so the master has to
// outlive it.
VCMTiming::VCMTiming(VCMClock* clock, int32_t vcmId, int32_t timingId,
                     VCMTiming* masterTiming)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      vcmId_(vcmId),
      timingId_(timingId),
      clock_(clock),
      master_(masterTiming == nullptr),
      tsExtrapolator_(masterTiming == nullptr
                          ? new VCMTimestampExtrapolator(clock, vcmId, timingId)
                          : masterTiming->tsExtrapolator_),
      renderDelayMs_(kTimingDefaultRenderDelayMs),
      minTotalDelayMs_(0),
      requiredDelayMs_(0),
      currentDelayMs_(0),
      prevFrameTimestamp_(0) {}

VCMTiming::~VCMTiming() {
  if (master_) delete tsExtrapolator_;
}

void VCMTiming::Reset(int64_t nowMs) {
  CriticalSectionScoped lock(critSect_.get());
  // With a shared extrapolator this clears the time mapping for the master and the others too,
  // while the delays below belong to this timing alone. A |nowMs| of 0 counts as a real time.
  tsExtrapolator_->Reset(nowMs >= 0 ? nowMs : clock_->MillisecondTimestamp());
  codecTimer_.Reset();
  renderDelayMs_ = kTimingDefaultRenderDelayMs;
  minTotalDelayMs_ = 0;
  requiredDelayMs_ = 0;
  currentDelayMs_ = 0;
  prevFrameTimestamp_ = 0;
}

// The first decode time measured after this is ignored again, as it is after construction, so the
// allowance starts from 0.
void VCMTiming::ResetDecodeTime() {
  // Under the lock: the network path reads the allowance at the same time.
  CriticalSectionScoped lock(critSect_.get());
  codecTimer_.Reset();
}

// MaxWaitingTime uses the new value at once; render times follow only as UpdateCurrentDelay moves
// the current delay.
void VCMTiming::SetRenderDelay(uint32_t renderDelayMs) {
  CriticalSectionScoped lock(critSect_.get());
  renderDelayMs_ = renderDelayMs;
}

void VCMTiming::SetMinimumTotalDelay(uint32_t minTotalDelayMs) {
  CriticalSectionScoped lock(critSect_.get());
  minTotalDelayMs_ = minTotalDelayMs;
}

void VCMTiming::SetRequiredDelay(uint32_t requiredDelayMs) {
  CriticalSectionScoped lock(critSect_.get());
  if (requiredDelayMs != requiredDelayMs_) {
    if (master_) {
      Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
                 "Desired jitter buffer level: %u ms", requiredDelayMs);
    }
    requiredDelayMs_ = requiredDelayMs;
  }
}

void VCMTiming::UpdateCurrentDelay(uint32_t frameTimestamp) {
  CriticalSectionScoped lock(critSect_.get());
  uint32_t targetDelayMs = TargetDelayInternal();
  if (targetDelayMs < minTotalDelayMs_) targetDelayMs = minTotalDelayMs_;
  // 0 means no delay has been set yet, so the first frame jumps straight to the target instead of
  // creeping up from nothing.
  if (currentDelayMs_ == 0) {
    currentDelayMs_ = targetDelayMs;
  } else if (targetDelayMs != currentDelayMs_) {
    // Widened before subtracting, since a target below the current delay would wrap in unsigned
    // arithmetic.
    int64_t delayDiffMs = static_cast<int64_t>(targetDelayMs) - currentDelayMs_;
    int64_t mediaTicks;
    // The 32-bit time stamp wrapped between the frames. From 0xFFFFF000 to 0x1000 this gives 8192
    // ticks, which allow a change of 9 ms.
    if (frameTimestamp < 0x0000FFFF && prevFrameTimestamp_ > 0xFFFF0000) {
      mediaTicks = static_cast<int64_t>(frameTimestamp) + (int64_t{1} << 32) -
                   prevFrameTimestamp_;
    } else {
      mediaTicks = static_cast<int64_t>(frameTimestamp) - prevFrameTimestamp_;
    }
    // A tenth of the media time that passed.
    const int64_t maxChangeMs = mediaTicks * 100 / 90000;
    // Reordered frames and steps under 900 ticks end here without storing the time stamp. Short
    // steps therefore add up: two of 450 ticks allow 1 ms at the second.
    if (maxChangeMs <= 0) return;
    if (delayDiffMs < -maxChangeMs) {
      delayDiffMs = -maxChangeMs;
    } else if (delayDiffMs > maxChangeMs) {
      delayDiffMs = maxChangeMs;
    }
    // The step is never larger than the distance to the target, so the sum cannot drop below 0.
    currentDelayMs_ = static_cast<uint32_t>(currentDelayMs_ + delayDiffMs);
  }
  prevFrameTimestamp_ = frameTimestamp;
}

void VCMTiming::UpdateCurrentDelay(int64_t renderTimeMs,
                                   int64_t actualDecodeTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  uint32_t targetDelayMs = TargetDelayInternal();
  if (targetDelayMs < minTotalDelayMs_) targetDelayMs = minTotalDelayMs_;
  // Lateness against the latest decode start that still meets the render time. With render time
  // 1000, no decode allowance and 10 ms render delay, the limit is 990, so a decode at 1030 is 40
  // ms late.
  const int64_t delayedMs =
      actualDecodeTimeMs -
      (renderTimeMs - MaxDecodeTimeMs() - static_cast<int64_t>(renderDelayMs_));
  if (delayedMs < 0) return;
  if (currentDelayMs_ + delayedMs <= targetDelayMs) {
    currentDelayMs_ = static_cast<uint32_t>(currentDelayMs_ + delayedMs);
  } else {
    // Also lowers a current delay that already exceeds the target, in one step and without the
    // per-frame limit.
    currentDelayMs_ = targetDelayMs;
  }
}

int32_t VCMTiming::StopDecodeTimer(uint32_t timeStamp, int64_t startTimeMs,
                                   int64_t nowMs) {
  CriticalSectionScoped lock(critSect_.get());
  // Read before the timer takes in this frame, so the trace shows the allowance the frame was
  // decoded under.
  const int32_t maxDecTimeMs = MaxDecodeTimeMs();
  const int32_t timeDiffMs = codecTimer_.StopTimer(startTimeMs, nowMs);
  // Happens when the clock ran backwards, for example a start 50 ms after |nowMs|. It is only
  // traced; the method still returns 0.
  if (timeDiffMs < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(),
               "Codec timer error: %d", timeDiffMs);
  }
  if (master_) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "Frame decoded: timeStamp=%u decTime=%d maxDecTime=%u, at %u",
               timeStamp, timeDiffMs, static_cast<uint32_t>(maxDecTimeMs),
               static_cast<uint32_t>(nowMs));
  }
  return 0;
}

void VCMTiming::IncomingTimestamp(uint32_t timeStamp,
                                  int64_t lastPacketTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  tsExtrapolator_->Update(lastPacketTimeMs, timeStamp, master_);
}

int64_t VCMTiming::RenderTimeMs(uint32_t frameTimestamp, int64_t nowMs) const {
  CriticalSectionScoped lock(critSect_.get());
  return RenderTimeMsInternal(frameTimestamp, nowMs);
}

int64_t VCMTiming::RenderTimeMsInternal(uint32_t frameTimestamp,
                                        int64_t nowMs) const {
  int64_t estimatedCompleteTimeMs =
      tsExtrapolator_->ExtrapolateLocalTime(frameTimestamp);
  // Measured before the current delay is added: 2000 ms ahead passes, 2001 ms is refused. No state
  // changes here, so the caller has only the -1 to act on.
  if (estimatedCompleteTimeMs - nowMs > kTimingMaxEarlyMs) {
    if (master_) {
      Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
                 "Timestamp arrived 2 seconds early, reset statistics");
    }
    return -1;
  }
  if (master_) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "ExtrapolateLocalTime(%u)=%u ms", frameTimestamp,
               static_cast<uint32_t>(estimatedCompleteTimeMs));
  }
  // Without any arrival the extrapolator answers -1, which passes the check above; the frame is
  // then timed from now.
  if (estimatedCompleteTimeMs == -1) estimatedCompleteTimeMs = nowMs;
  // Render delay and decode allowance are already part of the target the current delay follows, so
  // adding them here would count them twice.
  const int64_t renderTimeMs = estimatedCompleteTimeMs + currentDelayMs_;
  if (master_) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "Render frame %u at %u. Render delay %u, required delay %u, max "
               "decode time %u, min total delay %u",
               frameTimestamp, static_cast<uint32_t>(renderTimeMs),
               renderDelayMs_, requiredDelayMs_,
               static_cast<uint32_t>(MaxDecodeTimeMs()), minTotalDelayMs_);
  }
  return renderTimeMs;
}

// Asks for the key-frame allowance whatever the frame at hand.
int32_t VCMTiming::MaxDecodeTimeMs() const {
  const int32_t decodeTimeMs = codecTimer_.RequiredDecodeTimeMs(kKeyFrame);
  if (decodeTimeMs < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(),
               "Negative maximum decode time: %d", decodeTimeMs);
    return -1;
  }
  return decodeTimeMs;
}

// For a frame due in 1000 ms, with 25 ms to decode and 10 ms to render, 965 ms remain. One due in
// 20 ms gets 0, as the negative rest would wrap when made unsigned.
uint32_t VCMTiming::MaxWaitingTime(int64_t renderTimeMs, int64_t nowMs) const {
  CriticalSectionScoped lock(critSect_.get());
  const int64_t maxWaitTimeMs = renderTimeMs - nowMs - MaxDecodeTimeMs() -
                                static_cast<int64_t>(renderDelayMs_);
  if (maxWaitTimeMs < 0) return 0;
  return static_cast<uint32_t>(maxWaitTimeMs);
}

uint32_t VCMTiming::TargetVideoDelay() const {
  CriticalSectionScoped lock(critSect_.get());
  return TargetDelayInternal();
}

// Leaves out the minimum total delay, which both UpdateCurrentDelay methods apply themselves;
// TargetVideoDelay can thus report less than the delay being aimed for.
uint32_t VCMTiming::TargetDelayInternal() const {
  const int64_t target = static_cast<int64_t>(requiredDelayMs_) +
                         MaxDecodeTimeMs() + renderDelayMs_;
  return target < 0 ? 0 : static_cast<uint32_t>(target);
}

}  // namespace morva

/*
 * Turns a frame rate into a delay and posts a delayed message carrying the stream's SSRC and last
 * time stamp.
 */
#include "vesk/session/phone/blackframe.h"

#include "vesk/base/thread.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

int BlackFrameDelayMs(int frame_rate) {
  const int64_t interval = VideoFormat::FpsToInterval(frame_rate);
  // Multiplying before dividing cuts the fraction only once: 2000 * 33,333,333 / 1,000,000,000
  // gives 66.
  return static_cast<int>(2000 * interval / VideoFormat::kNumNanosecsPerSec);
}

void QueueBlackFrame(vesk_base::MessageHandler* handler, uint32_t ssrc, int64_t time_stamp,
                     int frame_rate) {
  if (time_stamp == 0 || handler == nullptr) return;
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  if (thread == nullptr) return;
  thread->PostDelayed(BlackFrameDelayMs(frame_rate), handler, 0,
                      new BlackFrameData(ssrc, time_stamp));
}

}  // namespace phone

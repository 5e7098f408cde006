/*
 * Works out how long a black frame waits and posts it to the current thread's queue as a delayed
 * message.
 */
#include "vesk/session/phone/videoblackframe.h"

#include "vesk/base/thread.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

int VideoBlackFrameDelayMs(int framerate) {
  const int64_t interval = VideoFormat::FpsToInterval(framerate);
  // Multiplying before dividing keeps the fraction of a second: an interval of 33333333 ns gives
  // 66 ms, not 0.
  return static_cast<int>(interval * 2000 / VideoFormat::kNumNanosecsPerSec);
}

bool QueueVideoBlackFrame(vesk_base::MessageHandler* handler, uint32_t ssrc, int64_t time_stamp,
                          int framerate) {
  if (time_stamp == 0) return false;
  vesk_base::Thread* thread = vesk_base::ThreadManager::Instance()->CurrentThread();
  if (thread == nullptr) return false;
  thread->PostDelayed(VideoBlackFrameDelayMs(framerate), handler, kVideoBlackFrameMessage,
                      new VideoBlackFrameData(ssrc, time_stamp));
  return true;
}

}  // namespace phone

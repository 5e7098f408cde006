// The black frame a video channel sends when a stream's capturer goes away
// and no other frame follows: a delayed message of two frame intervals to
// the channel on the calling thread, which the channel answers by sending a
// black picture of the last frame's size with the last time stamp.

#ifndef VESK_SESSION_PHONE_BLACKFRAME_H_
#define VESK_SESSION_PHONE_BLACKFRAME_H_

#include <cstdint>

#include "vesk/base/messagehandler.h"

namespace phone {

// The message's data.
struct BlackFrameData : public vesk_base::MessageData {
  BlackFrameData(uint32_t ssrc, int64_t time_stamp) : ssrc(ssrc), time_stamp(time_stamp) {}
  uint32_t ssrc;
  int64_t time_stamp;
};

// Milliseconds of two frame intervals at |frame_rate| (66 at 30).
int BlackFrameDelayMs(int frame_rate);

// Posts message id 0 with (ssrc, time stamp) to |handler| on the calling
// thread's queue after BlackFrameDelayMs; nothing when |time_stamp| is 0
// (no frame was ever sent) or the thread has no queue.
void QueueBlackFrame(vesk_base::MessageHandler* handler, uint32_t ssrc, int64_t time_stamp,
                     int frame_rate);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_BLACKFRAME_H_

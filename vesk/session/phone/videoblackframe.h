// The black frame a video channel sends after its source changed, so that
// the far end does not keep showing the last picture: queued for two frame
// intervals, sent only when no newer frame went out meanwhile.
#ifndef VESK_SESSION_PHONE_VIDEOBLACKFRAME_H_
#define VESK_SESSION_PHONE_VIDEOBLACKFRAME_H_

#include <cstdint>

#include "vesk/base/messagehandler.h"

namespace phone {

// The payload of a queued black frame: the stream and the time stamp of the
// last frame sent when it was queued.
struct VideoBlackFrameData : public vesk_base::MessageData {
  VideoBlackFrameData(uint32_t ssrc, int64_t time_stamp) : ssrc(ssrc), time_stamp(time_stamp) {}
  uint32_t ssrc;
  int64_t time_stamp;
};

// The message id of a queued black frame.
constexpr uint32_t kVideoBlackFrameMessage = 0;

// Two frame intervals at |framerate|, in ms (a rate of 0 counts as the
// shortest interval).
int VideoBlackFrameDelayMs(int framerate);

// Posts the black frame for |ssrc| to |handler| on the calling thread's
// queue; nothing for a time stamp of 0 (nothing was sent yet). False when
// nothing was queued.
bool QueueVideoBlackFrame(vesk_base::MessageHandler* handler, uint32_t ssrc, int64_t time_stamp,
                          int framerate);

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOBLACKFRAME_H_

// A processor of outgoing video, outside the media engines: the engine
// hands it every captured frame before the frame is shown and sent.
#ifndef VESK_SESSION_PHONE_VIDEOPROCESSOR_H_
#define VESK_SESSION_PHONE_VIDEOPROCESSOR_H_

#include <cstdint>

#include "vesk/base/signals.h"

namespace phone {

class VideoFrame;

// The identifier under which the engines hand over the local video stream.
constexpr uint32_t kLocalVideoSsrc = 0xFFFFFFFF;

class VideoProcessor : public sig::has_slots<> {
 public:
  // May change the frame's picture, and may set |*drop_frame|, which makes
  // the engine neither show nor send the frame. Runs on the engine's capture
  // thread.
  virtual void OnFrame(uint32_t ssrc, VideoFrame* frame, bool* drop_frame) = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOPROCESSOR_H_

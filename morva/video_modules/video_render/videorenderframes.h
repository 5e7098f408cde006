// The frame queue of one render stream: incoming frames in arrival order,
// buffers kept for reuse, and the choice of the frame due now.
#ifndef MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERFRAMES_H_
#define MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERFRAMES_H_

#include <cstdint>

#include "morva/system/listwrapper.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// A frame is due this long before its render time.
constexpr int64_t KRenderDelayMs = 10;
constexpr int64_t KOldRenderTimestampMS = 500;
constexpr int64_t KFutureRenderTimestampMS = 10000;
constexpr uint32_t KMaxNumberOfFrames = 300;
constexpr uint32_t KEventMaxWaitTimeMs = 200;

class VideoRenderFrames {
 public:
  VideoRenderFrames();
  ~VideoRenderFrames();

  // Takes |newFrame|'s contents (by swapping); the number of queued frames,
  // or -1 for a frame too old, too far ahead, or beyond the buffer limit.
  int32_t AddFrame(VideoFrame* newFrame);
  // The newest due frame (the older due ones go to the free list), or null.
  VideoFrame* TakeDueFrame();
  // Clears |oldFrame| and keeps it for reuse.
  int32_t ReturnFrame(VideoFrame* oldFrame);
  int32_t ReleaseAllFrames();
  // Milliseconds until the head frame is due; 200 with an empty queue.
  uint32_t TimeToNextFrameRelease();

 private:
  ListWrapper _incomingFrames;
  ListWrapper _emptyFrames;
  int64_t _renderDelayMs;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERFRAMES_H_

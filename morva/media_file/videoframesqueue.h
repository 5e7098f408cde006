// The raw video frames waiting for the AVI recorder's thread, in arrival
// order, with the frames already written kept for reuse.
#ifndef MORVA_MEDIA_FILE_VIDEOFRAMESQUEUE_H_
#define MORVA_MEDIA_FILE_VIDEOFRAMESQUEUE_H_

#include <cstdint>
#include <list>

#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

class VideoFramesQueue {
 public:
  // Frames are allocated while both lists together hold at most this many.
  static constexpr int kMaxNumberOfFrames = 300;
  // A frame is due this long before its render time.
  static constexpr int64_t kRenderDelayMs = 10;

  VideoFramesQueue();
  ~VideoFramesQueue();
  VideoFramesQueue(const VideoFramesQueue&) = delete;
  VideoFramesQueue& operator=(const VideoFramesQueue&) = delete;

  // Queues a copy of |newFrame|; -1 beyond the limit or without memory.
  int32_t AddFrame(const VideoFrame& newFrame);
  // The newest frame that is due; the older due ones go back for reuse. The
  // frame returned stays queued until a newer one is due. Null for none.
  VideoFrame* FrameToRecord();

 private:
  int32_t ReturnFrame(VideoFrame* frame);

  std::list<VideoFrame*> incomingFrames_;
  std::list<VideoFrame*> emptyFrames_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_VIDEOFRAMESQUEUE_H_

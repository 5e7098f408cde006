/*
 * Moves frames between two lists that own them: AddFrame copies into a recycled or new frame and
 * queues it, and FrameToRecord hands out the newest due one and recycles those before it. The
 * queue is walked from the front, so a front frame not yet due holds back the ones behind it.
 * There is no lock, so callers must serialise the calls.
 */
#include "morva/media_file/videoframesqueue.h"

#include <iterator>
#include <new>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"

namespace morva {

VideoFramesQueue::VideoFramesQueue() = default;

VideoFramesQueue::~VideoFramesQueue() {
  for (VideoFrame* frame : incomingFrames_)
    delete frame;
  for (VideoFrame* frame : emptyFrames_)
    delete frame;
}

int32_t VideoFramesQueue::AddFrame(const VideoFrame& newFrame) {
  VideoFrame* ptrFrameToAdd = nullptr;
  if (!emptyFrames_.empty()) {
    ptrFrameToAdd = emptyFrames_.front();
    emptyFrames_.pop_front();
  }
  if (ptrFrameToAdd == nullptr) {
    const int count =
        static_cast<int>(emptyFrames_.size() + incomingFrames_.size());
    // With 300 frames one more is still allowed, so 301 can exist; beyond that, frames must be
    // recycled first.
    if (count > kMaxNumberOfFrames) {
      Trace::Add(kTraceWarning, kTraceVideoRenderer, -1,
                 "%s: too many frames, limit: %d", __FUNCTION__,
                 kMaxNumberOfFrames);
      return -1;
    }
    Trace::Add(kTraceMemory, kTraceVideoRenderer, -1,
               "%s: allocating buffer %d", "morva::VideoFramesQueue::AddFrame",
               count);
    ptrFrameToAdd = new (std::nothrow) VideoFrame();
    if (ptrFrameToAdd == nullptr) {
      Trace::Add(kTraceError, kTraceVideoRenderer, -1,
                 "%s: could not create new frame for", __FUNCTION__);
      return -1;
    }
  }
  if (ptrFrameToAdd->CopyFrame(newFrame) != 0) {
    // Back to the spare list, or the frame would leak.
    emptyFrames_.push_back(ptrFrameToAdd);
    return -1;
  }
  incomingFrames_.push_back(ptrFrameToAdd);
  return 0;
}

VideoFrame* VideoFramesQueue::FrameToRecord() {
  const int64_t due = TickTime::Now() + kRenderDelayMs;
  while (!incomingFrames_.empty() &&
         incomingFrames_.front()->RenderTimeMs() <= due) {
    auto next = std::next(incomingFrames_.begin());
    if (next == incomingFrames_.end() || (*next)->RenderTimeMs() > due)
      return incomingFrames_.front();
    // A newer frame is due: the older one has had its turn.
    ReturnFrame(incomingFrames_.front());
    incomingFrames_.pop_front();
  }
  return nullptr;
}

// Does not unlink the frame: the caller must pop it from incomingFrames_, or it would stay in both
// lists and be deleted twice.
int32_t VideoFramesQueue::ReturnFrame(VideoFrame* ptrOldFrame) {
  ptrOldFrame->SetTimeStamp(0);
  ptrOldFrame->SetWidth(0);
  ptrOldFrame->SetHeight(0);
  ptrOldFrame->SetRenderTime(0);
  ptrOldFrame->SetLength(0);
  emptyFrames_.push_back(ptrOldFrame);
  return 0;
}

}  // namespace morva

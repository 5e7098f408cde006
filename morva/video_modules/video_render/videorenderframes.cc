/*
 * Holds the frames of one stream until their render time and recycles their buffers. AddFrame
 * swaps a frame into the incoming list, TakeDueFrame hands out the newest one that is due, and
 * ReturnFrame puts it on the empty list for the next AddFrame. A frame handed out is in neither
 * list, so the holder must return it or it will not be deleted with the rest. No method takes a
 * lock, so callers on several threads must serialise their calls.
 */
#include "morva/video_modules/video_render/videorenderframes.h"

#include <initializer_list>
#include <new>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"

namespace morva {

namespace {
const char kRenderFramesAddFrame[] = "morva::VideoRenderFrames::AddFrame";

void RenderFramesClear(VideoFrame* frame) {
  frame->SetLength(0);
  frame->SetTimeStamp(0);
  frame->SetWidth(0);
  frame->SetHeight(0);
  frame->SetRenderTime(0);
}
}  // namespace

VideoRenderFrames::VideoRenderFrames() : _renderDelayMs(KRenderDelayMs) {}

VideoRenderFrames::~VideoRenderFrames() { ReleaseAllFrames(); }

int32_t VideoRenderFrames::AddFrame(VideoFrame* newFrame) {
  const int64_t timeNow = TickTime::Now();
  // With the clock at 100000, a render time of 99500 still passes and 99499 is refused; on the far
  // side 110000 passes and 110001 is refused.
  if (newFrame->RenderTimeMs() + KOldRenderTimestampMS < timeNow) {
    Trace::Add(kTraceWarning, kTraceVideoRenderer, -1, "%s: too old frame.",
               kRenderFramesAddFrame);
    return -1;
  }
  if (newFrame->RenderTimeMs() > timeNow + KFutureRenderTimestampMS) {
    Trace::Add(kTraceWarning, kTraceVideoRenderer, -1,
               "%s: frame too long into the future.", kRenderFramesAddFrame);
    return -1;
  }

  VideoFrame* ptrFrameToAdd = nullptr;
  if (!_emptyFrames.Empty()) {
    ListItem* item = _emptyFrames.First();
    ptrFrameToAdd = static_cast<VideoFrame*>(item->GetItem());
    _emptyFrames.Erase(item);
  }
  if (!ptrFrameToAdd) {
    // Reached when no empty frame could be reused, so the count is in effect the queued frames;
    // one held by a TakeDueFrame caller is not included.
    const uint32_t frames =
        _emptyFrames.GetSize() + _incomingFrames.GetSize();
    if (frames > KMaxNumberOfFrames) {
      Trace::Add(kTraceWarning, kTraceVideoRenderer, -1,
                 "%s: too many frames, limit: %d", kRenderFramesAddFrame,
                 static_cast<int>(KMaxNumberOfFrames));
      return -1;
    }
    Trace::Add(kTraceMemory, kTraceVideoRenderer, -1,
               "%s: allocating buffer %d", kRenderFramesAddFrame,
               static_cast<int>(frames));
    ptrFrameToAdd = new (std::nothrow) VideoFrame();
    if (!ptrFrameToAdd) {
      Trace::Add(kTraceError, kTraceVideoRenderer, -1,
                 "%s: could not create new frame for", kRenderFramesAddFrame);
      return -1;
    }
  }
  if (newFrame->Length() > 0)
    ptrFrameToAdd->VerifyAndAllocate(newFrame->Length());
  ptrFrameToAdd->SwapFrame(*newFrame);
  _incomingFrames.PushBack(ptrFrameToAdd);
  return static_cast<int32_t>(_incomingFrames.GetSize());
}

VideoFrame* VideoRenderFrames::TakeDueFrame() {
  VideoFrame* ptrRenderFrame = nullptr;
  while (!_incomingFrames.Empty()) {
    ListItem* item = _incomingFrames.First();
    VideoFrame* oldestFrameInList = static_cast<VideoFrame*>(item->GetItem());
    // With the clock at 1000 and the delay at 10, heads of 990, 1005 and 1011 give 1005: 990 is
    // recycled, and 1011 exceeds 1010 and ends the loop.
    if (oldestFrameInList->RenderTimeMs() > TickTime::Now() + _renderDelayMs)
      break;  // the head is not due: nothing behind it goes first
    // Due: an older due frame is dropped in its favour.
    if (ptrRenderFrame) {
      RenderFramesClear(ptrRenderFrame);
      // Pushed to the front, where AddFrame looks first, so this buffer is the next to be reused.
      _emptyFrames.PushFront(ptrRenderFrame);
    }
    ptrRenderFrame = oldestFrameInList;
    _incomingFrames.Erase(item);
  }
  return ptrRenderFrame;
}

int32_t VideoRenderFrames::ReturnFrame(VideoFrame* oldFrame) {
  oldFrame->SetWidth(0);
  oldFrame->SetHeight(0);
  oldFrame->SetRenderTime(0);
  oldFrame->SetLength(0);
  _emptyFrames.PushBack(oldFrame);
  return 0;
}

int32_t VideoRenderFrames::ReleaseAllFrames() {
  for (ListWrapper* list : {&_incomingFrames, &_emptyFrames}) {
    // Each frame is deleted before its list item is erased, since the item holds the pointer.
    while (!list->Empty()) {
      ListItem* item = list->First();
      delete static_cast<VideoFrame*>(item->GetItem());
      list->Erase(item);
    }
  }
  return 0;
}

uint32_t VideoRenderFrames::TimeToNextFrameRelease() {
  if (_incomingFrames.Empty())
    return KEventMaxWaitTimeMs;
  const VideoFrame* head =
      static_cast<VideoFrame*>(_incomingFrames.First()->GetItem());
  // Worked out in signed arithmetic so that an overdue head gives 0 and not a huge unsigned wait.
  // A head at 1050 with the clock at 1000 gives 40.
  const int64_t timeToRelease = head->RenderTimeMs() - _renderDelayMs -
                                TickTime::Now();
  return timeToRelease < 0 ? 0 : static_cast<uint32_t>(timeToRelease);
}

}  // namespace morva

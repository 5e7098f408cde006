/*
 * Matches each decoded picture with the record kept for its frame and hands it to the user's
 * callback. Map must store the record under the frame's time stamp before Decoded looks for it;
 * Pop drops a record without delivering a picture. One critical section guards the map, the
 * callback pointer and the last picture id, and it stays held while the user's callback runs.
 */
#include "morva/video_modules/video_coding/vcmdecodedframecallback.h"

#include "morva/system/trace.h"

namespace morva {

VCMDecodedFrameCallback::VCMDecodedFrameCallback(VCMTiming& timing,
                                                 VCMClock* clock)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      clock_(clock),
      receiveCallback_(nullptr),
      timing_(timing),
      timestampMap_(10),
      lastReceivedPictureId_(0) {}

VCMDecodedFrameCallback::~VCMDecodedFrameCallback() = default;

// Waits for a picture being delivered on another thread, so once this returns the former callback
// is no longer called.
void VCMDecodedFrameCallback::SetUserReceiveCallback(
    VCMReceiveCallback* receiveCallback) {
  CriticalSectionScoped lock(critSect_.get());
  receiveCallback_ = receiveCallback;
}

int32_t VCMDecodedFrameCallback::Decoded(RawImage& decodedImage) {
  CriticalSectionScoped lock(critSect_.get());
  // The record leaves the map here, so a second picture with the same time stamp gets -1 unless
  // the frame was mapped again.
  VCMFrameInformation* frameInfo = static_cast<VCMFrameInformation*>(
      timestampMap_.Pop(decodedImage.timeStamp));
  if (frameInfo == nullptr) return -1;
  // Comes before the check for a callback, so the timing learns the decode time even when nobody
  // takes the picture.
  timing_.StopDecodeTimer(decodedImage.timeStamp, frameInfo->decodeStartTimeMs,
                          clock_->MillisecondTimestamp());
  if (receiveCallback_ != nullptr) {
    frame_.Swap(decodedImage.buffer, decodedImage.length, decodedImage.size);
    frame_.SetWidth(decodedImage.width);
    frame_.SetHeight(decodedImage.height);
    frame_.SetTimeStamp(decodedImage.timeStamp);
    frame_.SetRenderTime(frameInfo->renderTimeMs);
    const int32_t callbackReturn = receiveCallback_->FrameToRender(frame_);
    // An error from the callback is only traced: the decoding itself succeeded, so the decoder
    // still gets 0.
    if (callbackReturn < 0) {
      Trace::Add(kTraceDebug, kTraceVideoCoding, -1,
                 "Render callback returned error: %d", callbackReturn);
    }
  }
  return 0;
}

int32_t VCMDecodedFrameCallback::ReceivedDecodedReferenceFrame(
    uint64_t pictureId) {
  CriticalSectionScoped lock(critSect_.get());
  if (receiveCallback_ == nullptr) return -1;
  return receiveCallback_->ReceivedDecodedReferenceFrame(pictureId);
}

int32_t VCMDecodedFrameCallback::ReceivedDecodedFrame(uint64_t pictureId) {
  CriticalSectionScoped lock(critSect_.get());
  lastReceivedPictureId_ = pictureId;
  return 0;
}

uint64_t VCMDecodedFrameCallback::LastReceivedPictureId() const {
  CriticalSectionScoped lock(critSect_.get());
  return lastReceivedPictureId_;
}

// The record stays the caller's: neither Decoded nor Pop deletes it, and it must stay valid while
// it is mapped.
int32_t VCMDecodedFrameCallback::Map(uint32_t timestamp,
                                     VCMFrameInformation* frameInfo) {
  CriticalSectionScoped lock(critSect_.get());
  return timestampMap_.Add(timestamp, frameInfo);
}

int32_t VCMDecodedFrameCallback::Pop(uint32_t timestamp) {
  CriticalSectionScoped lock(critSect_.get());
  return timestampMap_.Pop(timestamp) == nullptr ? -1 : 0;
}

}  // namespace morva

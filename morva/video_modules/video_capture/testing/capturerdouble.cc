/*
 * Plays the capturer's part on two threads. The caller's thread swaps a frame into pending_; Run,
 * on the object's own thread, swaps it on into working_ and gives it to deliver_. hasPending_
 * marks the single waiting frame and, like quit_, is guarded by mu_. Delay, frame rate and alarm
 * skip this handover and are handled on the caller's thread.
 */
#include "morva/video_modules/video_capture/testing/capturerdouble.h"

#include <chrono>

#include "morva/system/trace.h"

namespace morva {
namespace capturetest {

// thread_ is declared last, so the fields Run uses are built before the thread starts.
CapturerDouble::CapturerDouble(std::function<void(VideoFrame&)> deliver)
    : deliver_(std::move(deliver)), thread_([this] { Run(); }) {}

CapturerDouble::~CapturerDouble() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void CapturerDouble::OnIncomingCapturedFrame(const int32_t id,
                                             VideoFrame& videoFrame,
                                             VideoCodecType) {
  std::unique_lock<std::mutex> lock(mu_);
  // Waits up to 500 ms for Run to take the previous frame. After that the new frame replaces it,
  // and the old contents go back to the caller in the swap.
  if (hasPending_ &&
      !cv_.wait_for(lock, std::chrono::milliseconds(500),
                    [this] { return !hasPending_ || quit_; })) {
    Trace::Add(kTraceWarning, kTraceVideo, id,
               "%s(capture_id: %d) Last encoded frame not yet delivered.",
               "OnIncomingCapturedFrame", static_cast<int>(id));
  }
  pending_.SwapFrame(videoFrame);
  hasPending_ = true;
  cv_.notify_all();
}

void CapturerDouble::OnCaptureDelayChanged(const int32_t, const int32_t delay) {
  captureDelay_ = delay;
}

void CapturerDouble::OnCaptureFrameRate(const int32_t id,
                                        const uint32_t frameRate) {
  Trace::Add(kTraceStream, kTraceVideo, id, "OnCaptureFrameRate %d",
             static_cast<int>(frameRate));
  if (onFrameRate)
    onFrameRate(frameRate);
}

void CapturerDouble::OnNoPictureAlarm(const int32_t id,
                                      const VideoCaptureAlarm alarm) {
  Trace::Add(kTraceStream, kTraceVideo, id, "OnNoPictureAlarm %d",
             static_cast<int>(alarm));
  if (onAlarm)
    onAlarm(alarm == Raised);
}

void CapturerDouble::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return hasPending_ || quit_; });
    // quit_ is tested first, so a frame still pending at destruction is dropped.
    if (quit_)
      return;
    working_.SwapFrame(pending_);
    hasPending_ = false;
    cv_.notify_all();
    // Deliver without the lock, so that the next frame can become pending meanwhile.
    lock.unlock();
    deliver_(working_);
    lock.lock();
  }
}

}  // namespace capturetest
}  // namespace morva

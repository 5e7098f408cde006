/*
 * Passes frames and delay changes from one source to a list of registered callbacks, and combines
 * their format wishes into one. The list, the current delay and the spare frame are guarded by one
 * lock, which is held while frames are delivered. The callbacks are not owned: each should
 * deregister before it dies, and those left when the provider is destroyed are told so.
 */
#include "morva/video_engine/vieframeproviderbase.h"

#include <algorithm>

#include "morva/system/trace.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

ViEFrameProviderBase::ViEFrameProviderBase(int id, int engineId)
    : id_(id),
      engineId_(engineId),
      providerCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

ViEFrameProviderBase::~ViEFrameProviderBase() {
  if (!frameCallbacks_.empty()) {
    Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(engineId_, id_),
               "FrameCallbacks still exist when Provider deleted %d",
               static_cast<int>(frameCallbacks_.size()));
  }
  // A callback must not deregister itself from this call, as that would change the list during the
  // walk.
  for (ViEFrameCallback* callback : frameCallbacks_)
    callback->ProviderDestroyed(id_);
}

int ViEFrameProviderBase::RegisterFrameCallback(int /*observerId*/,
                                                ViEFrameCallback* callback) {
  if (callback == nullptr)
    return -1;
  int delay = 0;
  {
    CriticalSectionScoped cs(providerCritsect_.get());
    // A callback listed twice would get each frame twice, so the second registration is refused.
    if (std::find(frameCallbacks_.begin(), frameCallbacks_.end(), callback) !=
        frameCallbacks_.end()) {
      Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(engineId_, id_),
                 "%s 0x%p already registered",
                 "morva::ViEFrameProviderBase::RegisterFrameCallback",
                 static_cast<void*>(callback));
      return -1;
    }
    frameCallbacks_.push_back(callback);
    // The delay is copied under the lock and reported after it is released, so the new callback
    // can call back into this class without holding the lock. It learns the current delay at once
    // instead of at the next change.
    delay = frameDelay_;
  }
  callback->DelayChanged(id_, delay);
  FrameCallbackChanged();
  return 0;
}

int ViEFrameProviderBase::DeregisterFrameCallback(
    const ViEFrameCallback* callback) {
  // DeliverFrame holds the same lock, so once this returns no delivery on another thread still
  // uses the callback.
  CriticalSectionScoped cs(providerCritsect_.get());
  auto it = std::find(frameCallbacks_.begin(), frameCallbacks_.end(), callback);
  if (it == frameCallbacks_.end()) {
    Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(engineId_, id_),
               "%s 0x%p not found",
               "morva::ViEFrameProviderBase::DeregisterFrameCallback",
               static_cast<const void*>(callback));
    return -1;
  }
  frameCallbacks_.erase(it);
  Trace::Add(kTraceDebugInfo, kTraceVideo, ViETraceId(engineId_, id_),
             "%s 0x%p deregistered",
             "morva::ViEFrameProviderBase::DeregisterFrameCallback",
             static_cast<const void*>(callback));
  // Runs with the lock held, unlike in registration, so it must not wait for a thread that needs
  // the lock.
  FrameCallbackChanged();
  return 0;
}

bool ViEFrameProviderBase::IsFrameCallbackRegistered(
    const ViEFrameCallback* callback) {
  CriticalSectionScoped cs(providerCritsect_.get());
  return std::find(frameCallbacks_.begin(), frameCallbacks_.end(), callback) !=
         frameCallbacks_.end();
}

int ViEFrameProviderBase::NumberOfRegisteredFrameCallbacks() {
  CriticalSectionScoped cs(providerCritsect_.get());
  return static_cast<int>(frameCallbacks_.size());
}

void ViEFrameProviderBase::DeliverFrame(VideoFrame& videoFrame, int numCsrcs,
                                        const uint32_t csrc[]) {
  CriticalSectionScoped cs(providerCritsect_.get());
  if (frameCallbacks_.empty())
    return;
  // A single receiver gets the caller's own frame, which saves a copy but means the caller may
  // find it changed or swapped afterwards.
  if (frameCallbacks_.size() == 1) {
    frameCallbacks_.front()->DeliverFrame(id_, videoFrame, numCsrcs, csrc);
    return;
  }
  // Created at the first delivery to two or more callbacks, then reused for later frames.
  if (!extraFrame_)
    extraFrame_ = std::make_unique<VideoFrame>();
  for (ViEFrameCallback* callback : frameCallbacks_) {
    // Copied anew for each callback, since the one before may have changed or swapped the spare
    // frame. The caller's frame stays as it was.
    extraFrame_->CopyFrame(videoFrame);
    callback->DeliverFrame(id_, *extraFrame_, numCsrcs, csrc);
  }
}

void ViEFrameProviderBase::SetFrameDelay(int frameDelay) {
  CriticalSectionScoped cs(providerCritsect_.get());
  // Stored as well as sent out, so that callbacks registered later can be told of it.
  frameDelay_ = frameDelay;
  for (ViEFrameCallback* callback : frameCallbacks_)
    callback->DelayChanged(id_, frameDelay);
}

int ViEFrameProviderBase::FrameDelay() {
  CriticalSectionScoped cs(providerCritsect_.get());
  return frameDelay_;
}

// Takes the largest width, height and rate separately. Wishes of 640x360 at 15 and 480x480 at 30
// give 640x480 at 30, which no callback asked for. Without any wish all three results are 0, and
// the return value is still 0.
int ViEFrameProviderBase::GetBestFormat(int& bestWidth, int& bestHeight,
                                        int& bestFrameRate) {
  int largestWidth = 0;
  int largestHeight = 0;
  int highestFrameRate = 0;
  CriticalSectionScoped cs(providerCritsect_.get());
  for (ViEFrameCallback* callback : frameCallbacks_) {
    int preferedWidth = 0;
    int preferedHeight = 0;
    int preferedFrameRate = 0;
    // A callback without a wish returns something other than 0 and is passed over.
    if (callback->GetPreferedFrameSettings(preferedWidth, preferedHeight,
                                           preferedFrameRate) == 0) {
      largestWidth = std::max(largestWidth, preferedWidth);
      largestHeight = std::max(largestHeight, preferedHeight);
      highestFrameRate = std::max(highestFrameRate, preferedFrameRate);
    }
  }
  bestWidth = largestWidth;
  bestHeight = largestHeight;
  bestFrameRate = highestFrameRate;
  return 0;
}

}  // namespace morva

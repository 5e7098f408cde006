// A source of frames (a capturer, a channel's decoder) and the callbacks it
// hands them to: one callback gets the frame itself, several get a copy each.
#ifndef MORVA_VIDEO_ENGINE_VIEFRAMEPROVIDERBASE_H_
#define MORVA_VIDEO_ENGINE_VIEFRAMEPROVIDERBASE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/vieframecallback.h"

namespace morva {

class VideoFrame;

class ViEFrameProviderBase {
 public:
  ViEFrameProviderBase(int id, int engineId);
  virtual ~ViEFrameProviderBase();

  int Id() const { return id_; }

  // 0, or -1 for a callback already registered.
  virtual int RegisterFrameCallback(int observerId, ViEFrameCallback* callback);
  // 0, or -1 for an unknown callback.
  virtual int DeregisterFrameCallback(const ViEFrameCallback* callback);
  virtual bool IsFrameCallbackRegistered(const ViEFrameCallback* callback);
  // Told whenever the list of callbacks changed.
  virtual int FrameCallbackChanged() = 0;

  int NumberOfRegisteredFrameCallbacks();

 protected:
  void DeliverFrame(VideoFrame& videoFrame, int numCsrcs = 0,
                    const uint32_t csrc[] = nullptr);
  void SetFrameDelay(int frameDelay);
  int FrameDelay();
  // The largest width, height and frame rate that the callbacks prefer,
  // each on its own; 0 for each when none has a wish.
  int GetBestFormat(int& bestWidth, int& bestHeight, int& bestFrameRate);

  const int id_;
  const int engineId_;
  std::vector<ViEFrameCallback*> frameCallbacks_;
  std::unique_ptr<CriticalSectionWrapper> providerCritsect_;

 private:
  std::unique_ptr<VideoFrame> extraFrame_;
  int frameDelay_ = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEFRAMEPROVIDERBASE_H_

// Dark and bright warnings from a frame's statistics, given when three
// frames in a row were judged so.
#ifndef MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMBRIGHTNESSDETECTION_H_
#define MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMBRIGHTNESSDETECTION_H_

#include <cstdint>

#include "morva/video_modules/video_processing/videoprocessingmodule.h"

namespace morva {

class VPMBrightnessDetection {
 public:
  VPMBrightnessDetection();
  void ChangeUniqueId(int32_t id) { id_ = id; }
  void Reset();
  // A BrightnessWarning, or -3 for no frame, a zero size or invalid stats.
  int32_t ProcessFrame(const uint8_t* frame, uint32_t width, uint32_t height,
                       const FrameStats& stats);

 private:
  int32_t id_;
  uint32_t frameCntBright_;
  uint32_t frameCntDark_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_PROCESSING_VPMBRIGHTNESSDETECTION_H_

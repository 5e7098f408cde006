// A render stream's external callback at its render module: converts each
// I420 frame to the application's raw format and hands it to its
// ExternalRenderer, telling it first of every size change.
#ifndef MORVA_VIDEO_ENGINE_VIEEXTERNALRENDERERIMPL_H_
#define MORVA_VIDEO_ENGINE_VIEEXTERNALRENDERERIMPL_H_

#include <cstdint>

#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_coding/videoframe.h"
#include "morva/video_modules/video_render/videorender.h"

namespace morva {

class ExternalRenderer;

class ViEExternalRendererImpl : public VideoRenderCallback {
 public:
  ViEExternalRendererImpl() = default;
  ~ViEExternalRendererImpl() override = default;

  int SetViEExternalRenderer(ExternalRenderer* externalRenderer,
                             RawVideoType videoInputFormat);

  // -1 for a format without a size or a conversion.
  int32_t RenderFrame(const uint32_t streamId, VideoFrame& videoFrame) override;

 private:
  ExternalRenderer* externalRenderer_ = nullptr;
  RawVideoType externalRendererFormat_ = kVideoUnknown;
  uint32_t externalRendererWidth_ = 0;
  uint32_t externalRendererHeight_ = 0;
  VideoFrame convertedFrame_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEEXTERNALRENDERERIMPL_H_

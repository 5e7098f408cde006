// One render stream: a frame callback at its provider (a channel or a
// capturer) that hands each frame to its render module, which shows it in
// a window or passes it to the stream's external renderer.
#ifndef MORVA_VIDEO_ENGINE_VIERENDERER_H_
#define MORVA_VIDEO_ENGINE_VIERENDERER_H_

#include <cstdint>
#include <memory>

#include "morva/video_engine/vieexternalrendererimpl.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

class ExternalRenderer;
class VideoRender;
class VideoRenderCallback;
class ViERenderManager;

class ViERenderer : public ViEFrameCallback {
 public:
  // Null when the module gives no render callback for the stream.
  static ViERenderer* CreateViERenderer(const int32_t renderId,
                                        const int32_t engineId,
                                        VideoRender& renderModule,
                                        ViERenderManager& renderManager,
                                        const uint32_t zOrder,
                                        const float left, const float top,
                                        const float right, const float bottom);
  ~ViERenderer() override;

  int32_t StartRender();
  int32_t StopRender();
  int32_t GetLastRenderedFrame(const int32_t renderId, VideoFrame& frame);
  int32_t ConfigureRenderer(const unsigned int zOrder, const float left,
                            const float top, const float right,
                            const float bottom);
  int32_t EnableMirroring(const int32_t renderId, bool enable,
                          bool mirrorXAxis, bool mirrorYAxis);
  int32_t SetExternalRenderer(const int32_t renderId,
                              RawVideoType videoInputFormat,
                              ExternalRenderer* externalRenderer);
  VideoRender& RenderModule() { return renderModule_; }

  // ViEFrameCallback.
  void DeliverFrame(int id, VideoFrame& videoFrame, int numCsrcs = 0,
                    const uint32_t csrc[] = nullptr) override;
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int id) override;

 private:
  ViERenderer(const int32_t renderId, const int32_t engineId,
              VideoRender& renderModule, ViERenderManager& renderManager);
  int32_t Init(const uint32_t zOrder, const float left, const float top,
               const float right, const float bottom);

  const int32_t renderId_;
  [[maybe_unused]] const int32_t engineId_;
  VideoRender& renderModule_;
  ViERenderManager& renderManager_;
  VideoRenderCallback* renderCallback_ = nullptr;
  std::unique_ptr<ViEExternalRendererImpl> incomingExternalCallback_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERENDERER_H_

// The render interface inside the engine object.
#ifndef MORVA_VIDEO_ENGINE_VIERENDERIMPL_H_
#define MORVA_VIDEO_ENGINE_VIERENDERIMPL_H_

#include "morva/video_engine/vierefcount.h"
#include "morva/video_engine/vierender.h"

namespace morva {

class ViEFrameProviderBase;
class ViERenderer;
class ViESharedData;

class ViERenderImpl : public ViERender {
 public:
  explicit ViERenderImpl(ViESharedData* sharedData);
  ~ViERenderImpl() override;

  int Release() override;
  int RegisterVideoRenderModule(VideoRender& renderModule) override;
  int DeRegisterVideoRenderModule(VideoRender& renderModule) override;
  int AddRenderer(const int renderId, RawVideoType videoInputFormat,
                  ExternalRenderer* renderer) override;
  int AddRenderer(const int renderId, void* window, const unsigned int zOrder,
                  const float left, const float top, const float right,
                  const float bottom) override;
  int RemoveRenderer(const int renderId) override;
  int StartRender(const int renderId) override;
  int StopRender(const int renderId) override;
  int ConfigureRender(int renderId, const unsigned int zOrder,
                      const float left, const float top, const float right,
                      const float bottom) override;
  int MirrorRenderStream(const int renderId, const bool enable,
                         const bool mirrorXAxis,
                         const bool mirrorYAxis) override;

  ViERefCount& RefCount() { return refCount_; }

 private:
  // Steps shared by both forms of AddRenderer: the engine initialised, no
  // stream for the id yet, and its frame provider there; then the stream is
  // made by |makeStream| and registered at the provider.
  template <class MakeStream>
  int AddStream(const char* function, const int renderId,
                MakeStream makeStream);

  ViESharedData* sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERENDERIMPL_H_

/*
 * Connects one render stream to its render module: creation adds the stream there and keeps the
 * callback it returns, and each delivered frame is passed to that callback. Control calls are
 * forwarded to the module, and destruction removes the stream again. An external renderer is
 * attached through an adapter object that this class owns.
 */
#include "morva/video_engine/vierenderer.h"

#include "morva/video_engine/vierendermanager.h"
#include "morva/video_modules/video_render/videorender.h"

namespace morva {

ViERenderer* ViERenderer::CreateViERenderer(
    const int32_t renderId, const int32_t engineId, VideoRender& renderModule,
    ViERenderManager& renderManager, const uint32_t zOrder, const float left,
    const float top, const float right, const float bottom) {
  ViERenderer* renderer =
      new ViERenderer(renderId, engineId, renderModule, renderManager);
  // A constructor cannot return an error, so adding the stream is a separate step. On failure the
  // callback is null, and the destructor then leaves the module alone.
  if (renderer->Init(zOrder, left, top, right, bottom) != 0) {
    delete renderer;
    return nullptr;
  }
  return renderer;
}

// Module and manager are held by reference and must outlive the renderer.
ViERenderer::ViERenderer(const int32_t renderId, const int32_t engineId,
                         VideoRender& renderModule,
                         ViERenderManager& renderManager)
    : renderId_(renderId),
      engineId_(engineId),
      renderModule_(renderModule),
      renderManager_(renderManager),
      incomingExternalCallback_(new ViEExternalRendererImpl()) {}

ViERenderer::~ViERenderer() {
  // Only a stream that was really added is deleted from the module.
  if (renderCallback_)
    renderModule_.DeleteIncomingRenderStream(renderId_);
}

int32_t ViERenderer::Init(const uint32_t zOrder, const float left,
                          const float top, const float right,
                          const float bottom) {
  renderCallback_ = renderModule_.AddIncomingRenderStream(
      static_cast<uint32_t>(renderId_), zOrder, left, top, right, bottom);
  return renderCallback_ ? 0 : -1;
}

int32_t ViERenderer::StartRender() {
  return renderModule_.StartRender(renderId_);
}

int32_t ViERenderer::StopRender() { return renderModule_.StopRender(renderId_); }

int32_t ViERenderer::GetLastRenderedFrame(const int32_t renderId,
                                          VideoFrame& frame) {
  return renderModule_.GetLastRenderedFrame(renderId, frame);
}

int32_t ViERenderer::ConfigureRenderer(const unsigned int zOrder,
                                       const float left, const float top,
                                       const float right, const float bottom) {
  return renderModule_.ConfigureRenderer(renderId_, zOrder, left, top, right,
                                         bottom);
}

int32_t ViERenderer::EnableMirroring(const int32_t renderId, bool enable,
                                     bool mirrorXAxis, bool mirrorYAxis) {
  return renderModule_.MirrorRenderStream(renderId, enable, mirrorXAxis,
                                          mirrorYAxis);
}

int32_t ViERenderer::SetExternalRenderer(const int32_t renderId,
                                         RawVideoType videoInputFormat,
                                         ExternalRenderer* externalRenderer) {
  // The adapter gets its renderer and format first; if it refuses them, it is not registered with
  // the module.
  if (incomingExternalCallback_->SetViEExternalRenderer(
          externalRenderer, videoInputFormat) != 0)
    return -1;
  return renderModule_.AddExternalRenderCallback(
      static_cast<uint32_t>(renderId), incomingExternalCallback_.get());
}

void ViERenderer::DeliverFrame(int, VideoFrame& videoFrame, int,
                               const uint32_t*) {
  // The callback is not checked here because CreateViERenderer, which alone calls the private
  // constructor, returns no object without one.
  renderCallback_->RenderFrame(static_cast<uint32_t>(renderId_), videoFrame);
}

// The provider's id is ignored; the manager is given the stream's own render id.
void ViERenderer::ProviderDestroyed(int) {
  renderManager_.RemoveRenderStream(renderId_);
}

}  // namespace morva

// What a render module's platform back end offers.
#ifndef MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERBACKEND_H_
#define MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERBACKEND_H_

#include <cstdint>

#include "morva/video_modules/video_render/videorender.h"

namespace morva {

// The interface ModuleVideoRenderImpl drives once it has chosen a platform. Apart from Init,
// RenderType and destruction, which belong to the module's own construction and teardown, the
// module makes its calls with its lock held, so one module never enters an implementation from two
// threads at once.
class VideoRenderBackend {
 public:
  // Virtual because the module deletes its back end through this base type.
  virtual ~VideoRenderBackend() {}
  virtual int32_t Init() = 0;
  virtual int32_t ChangeUniqueId(const int32_t id) = 0;
  virtual int32_t ChangeWindow(void* window) = 0;
  // The callback returned here becomes the render target of the module's IncomingVideoStream; null
  // tells the module to give up on adding the stream.
  virtual VideoRenderCallback* AddIncomingRenderStream(
      const uint32_t streamId, const uint32_t zOrder, const float left,
      const float top, const float right, const float bottom) = 0;
  // Called for a normal removal and also to undo an add whose stream refused the callback.
  virtual int32_t DeleteIncomingRenderStream(const uint32_t streamId) = 0;
  virtual int32_t GetIncomingRenderStreamProperties(
      const uint32_t streamId, uint32_t& zOrder, float& left, float& top,
      float& right, float& bottom) const = 0;
  // Takes no stream id: the module calls it after each successful stream start, so an
  // implementation has to accept repeated calls.
  virtual int32_t StartRender() = 0;
  virtual int32_t StopRender() = 0;
  // The module's destructor deletes the back end only when this answers kRenderExternal.
  virtual VideoRenderType RenderType() = 0;
  virtual RawVideoType PerferedVideoType() = 0;
  virtual bool FullScreen() = 0;
  virtual int32_t GetGraphicsMemory(uint64_t& totalMemory,
                                    uint64_t& availableMemory) const = 0;
  virtual int32_t GetScreenResolution(uint32_t& screenWidth,
                                      uint32_t& screenHeight) const = 0;
  virtual uint32_t RenderFrameRate(const uint32_t streamId) = 0;
  virtual int32_t SetStreamCropping(const uint32_t streamId, const float left,
                                    const float top, const float right,
                                    const float bottom) = 0;
  virtual int32_t ConfigureRenderer(const uint32_t streamId,
                                    const unsigned int zOrder, const float left,
                                    const float top, const float right,
                                    const float bottom) = 0;
  virtual int32_t SetTransparentBackground(const bool enable) = 0;
  virtual int32_t SetText(const uint8_t textId, const uint8_t* text,
                          const int32_t textLength, const uint32_t textColorRef,
                          const uint32_t backgroundColorRef, const float left,
                          const float top, const float right,
                          const float bottom) = 0;
  virtual int32_t SetBitmap(const void* bitMap, const uint8_t pictureId,
                            const void* colorKey, const float left,
                            const float top, const float right,
                            const float bottom) = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERBACKEND_H_

// The render module interface: incoming streams whose decoded frames are
// held until their render time and then handed to the stream's callbacks.
#ifndef MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDER_H_
#define MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDER_H_

#include <cstdint>

#include "morva/system/module.h"
#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// The values are numbered explicitly, and two of them, 0 and 7, lead to the same back end. Asking
// for a type without one, such as kRenderWindows, still yields a module object, but adding a
// stream to it gives null and starting one gives -1.
enum VideoRenderType {
  kRenderExternal = 0,  // the passive back end: frames leave by callbacks
  kRenderWindows = 1,
  kRenderCocoa = 2,
  kRenderCarbon = 3,
  kRenderiPhone = 4,
  kRenderAndroid = 5,
  kRenderX11 = 6,
  kRenderDefault = 7,  // treated as external
};

// The sink for frames, used in both directions: the module returns one for the caller to push
// decoded frames into, and the caller registers its own to receive them when they are due.
class VideoRenderCallback {
 public:
  // The frame is passed by non-const reference, so an implementation may change it or take its
  // contents. IncomingVideoStream swaps them out, so a caller should refill the frame before using
  // it again.
  virtual int32_t RenderFrame(const uint32_t streamId,
                              VideoFrame& videoFrame) = 0;

 protected:
  // Protected, so nobody can delete a sink through this interface; whoever owns the concrete
  // object destroys it.
  virtual ~VideoRenderCallback() {}
};

// Streams are addressed by id in nearly every call. The usual order is to add a stream, attach its
// callbacks, start it, push frames into the callback that adding returned, then stop and delete
// it.
class VideoRender : public Module {
 public:
  // Render type 7 is 0; only 0 has a back end. Null when memory runs out.
  static VideoRender* CreateVideoRender(const int32_t id, void* window,
                                        const bool fullscreen,
                                        const VideoRenderType videoRenderType =
                                            kRenderDefault);
  // Counterpart of CreateVideoRender; objects made there are released here.
  static void DestroyVideoRender(VideoRender* module);

  ~VideoRender() override {}

  virtual void* Window() = 0;
  virtual int32_t ChangeWindow(void* window) = 0;

  // Returns the sink for this stream's decoded frames, or null when the id is already in use or
  // the module has no back end.
  virtual VideoRenderCallback* AddIncomingRenderStream(
      const uint32_t streamId, const uint32_t zOrder, const float left,
      const float top, const float right, const float bottom) = 0;
  // Gives -1 for an id that is not present, so a second delete of the same stream fails.
  virtual int32_t DeleteIncomingRenderStream(const uint32_t streamId) = 0;
  // The callback is kept as a plain pointer and called from the stream's thread, so it must
  // outlive the stream or its use.
  virtual int32_t AddExternalRenderCallback(
      const uint32_t streamId, VideoRenderCallback* renderObject) = 0;
  virtual int32_t GetIncomingRenderStreamProperties(
      const uint32_t streamId, uint32_t& zOrder, float& left, float& top,
      float& right, float& bottom) const = 0;
  // An unknown stream also reads as 0, the same as a stream that receives nothing.
  virtual uint32_t GetIncomingFrameRate(const uint32_t streamId) = 0;
  virtual uint32_t GetNumIncomingRenderStreams() const = 0;
  virtual bool HasIncomingRenderStream(const uint32_t streamId) const = 0;
  virtual int32_t RegisterRawFrameCallback(
      const uint32_t streamId, VideoRenderCallback* callbackObj) = 0;
  // Copies out the picture as delivered: with mirroring on, it is the mirrored one.
  virtual int32_t GetLastRenderedFrame(const uint32_t streamId,
                                       VideoFrame& frame) const = 0;
  // Until this succeeds, the stream's sink refuses frames with -1.
  virtual int32_t StartRender(const uint32_t streamId) = 0;
  virtual int32_t StopRender(const uint32_t streamId) = 0;
  virtual int32_t ResetRender() = 0;
  virtual RawVideoType PreferredVideoType() const = 0;
  virtual bool IsFullScreen() = 0;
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
  virtual int32_t FullScreenRender(void* window, const bool enable) = 0;
  virtual int32_t SetBitmap(const void* bitMap, const uint8_t pictureId,
                            const void* colorKey, const float left,
                            const float top, const float right,
                            const float bottom) = 0;
  virtual int32_t SetText(const uint8_t textId, const uint8_t* text,
                          const int32_t textLength, const uint32_t textColorRef,
                          const uint32_t backgroundColorRef, const float left,
                          const float top, const float right,
                          const float bottom) = 0;
  virtual int32_t SetStartImage(const uint32_t streamId,
                                const VideoFrame& videoFrame) = 0;
  // The timeout is in milliseconds since the last real frame. With 2000, nothing is shown after
  // 1000 ms of silence and the image appears at 2001 ms.
  virtual int32_t SetTimeoutImage(const uint32_t streamId,
                                  const VideoFrame& videoFrame,
                                  const uint32_t timeout) = 0;
  // renderId is the stream id, though declared int. An unknown stream is traced but still returns
  // 0, so the result does not prove that mirroring took effect.
  virtual int32_t MirrorRenderStream(const int renderId, const bool enable,
                                     const bool mirrorXAxis,
                                     const bool mirrorYAxis) = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDER_H_

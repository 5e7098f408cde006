// The render module: its streams by id over the platform back end (here
// only the passive one).
#ifndef MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERIMPL_H_
#define MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERIMPL_H_

#include <cstdint>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/mapwrapper.h"
#include "morva/video_modules/video_render/videorender.h"
#include "morva/video_modules/video_render/videorenderbackend.h"

namespace morva {

// A forward declaration is enough because only pointers appear in this header; the .cc includes
// the full type, which it needs to delete streams.
class IncomingVideoStream;

// One module owns a lock, a map of streams and at most one back end, all released by its
// destructor. Create it through VideoRender::CreateVideoRender, which settles the default type
// before the constructor sees it.
class ModuleVideoRenderImpl : public VideoRender {
 public:
  ModuleVideoRenderImpl(const int32_t id, const VideoRenderType videoRenderType,
                        void* window, const bool fullscreen);
  ~ModuleVideoRenderImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  // The module has no periodic work: the interval is a constant 50 and Process does nothing, so
  // skipping or delaying these calls changes nothing here.
  int32_t TimeUntilNextProcess() override { return 50; }
  int32_t Process() override { return 0; }

  void* Window() override;
  // Not supported: the argument is ignored and the answer is -1, so _ptrWindow keeps the value
  // from construction. The back end's own ChangeWindow is not reached.
  int32_t ChangeWindow(void*) override { return -1; }
  VideoRenderCallback* AddIncomingRenderStream(const uint32_t streamId,
                                               const uint32_t zOrder,
                                               const float left,
                                               const float top,
                                               const float right,
                                               const float bottom) override;
  int32_t DeleteIncomingRenderStream(const uint32_t streamId) override;
  int32_t AddExternalRenderCallback(const uint32_t streamId,
                                    VideoRenderCallback* renderObject) override;
  int32_t GetIncomingRenderStreamProperties(const uint32_t streamId,
                                            uint32_t& zOrder, float& left,
                                            float& top, float& right,
                                            float& bottom) const override;
  uint32_t GetIncomingFrameRate(const uint32_t streamId) override;
  uint32_t GetNumIncomingRenderStreams() const override;
  bool HasIncomingRenderStream(const uint32_t streamId) const override;
  // Not supported for any stream; the callback is neither stored nor called.
  int32_t RegisterRawFrameCallback(const uint32_t,
                                   VideoRenderCallback*) override {
    return -1;
  }
  int32_t GetLastRenderedFrame(const uint32_t streamId,
                               VideoFrame& frame) const override;
  int32_t StartRender(const uint32_t streamId) override;
  int32_t StopRender(const uint32_t streamId) override;
  int32_t ResetRender() override;
  RawVideoType PreferredVideoType() const override;
  bool IsFullScreen() override;
  int32_t GetScreenResolution(uint32_t& screenWidth,
                              uint32_t& screenHeight) const override;
  uint32_t RenderFrameRate(const uint32_t streamId) override;
  int32_t SetStreamCropping(const uint32_t streamId, const float left,
                            const float top, const float right,
                            const float bottom) override;
  int32_t ConfigureRenderer(const uint32_t streamId, const unsigned int zOrder,
                            const float left, const float top,
                            const float right, const float bottom) override;
  int32_t SetTransparentBackground(const bool enable) override;
  // Refused as well, so full screen can be chosen only at construction.
  int32_t FullScreenRender(void*, const bool) override { return -1; }
  int32_t SetBitmap(const void* bitMap, const uint8_t pictureId,
                    const void* colorKey, const float left, const float top,
                    const float right, const float bottom) override;
  int32_t SetText(const uint8_t textId, const uint8_t* text,
                  const int32_t textLength, const uint32_t textColorRef,
                  const uint32_t backgroundColorRef, const float left,
                  const float top, const float right,
                  const float bottom) override;
  int32_t SetStartImage(const uint32_t streamId,
                        const VideoFrame& videoFrame) override;
  int32_t SetTimeoutImage(const uint32_t streamId, const VideoFrame& videoFrame,
                          const uint32_t timeout) override;
  int32_t MirrorRenderStream(const int renderId, const bool enable,
                             const bool mirrorXAxis,
                             const bool mirrorYAxis) override;

 private:
  // True, with the trace of |op|, when there is no back end.
  bool NoRenderer(const char* op) const;
  // The stream |streamId|, or null with the trace of |op|.
  IncomingVideoStream* FindStream(int streamId, const char* op) const;

  // Used in the traces and given to each new stream; ChangeUniqueId replaces it under the lock.
  int32_t _id;
  // Guards the id, the map and the use of the back end. It is locked in const methods too, which
  // works because a reference member does not make its target const.
  CriticalSectionWrapper& _moduleCrit;
  // Handed to the back end at construction and returned by Window; the module never deletes it.
  void* _ptrWindow;
  // The type after kRenderDefault has been replaced; it decides in the constructor whether a back
  // end is made.
  VideoRenderType _renderType;
  bool _fullScreen;
  // Null when the type has no back end here. It is set during construction only, so a check made
  // under the lock holds for the rest of the call.
  VideoRenderBackend* _ptrRenderer;
  // Maps the stream id, as an int, to an IncomingVideoStream the module owns. Erasing an item does
  // not delete its stream, so each removal deletes the stream itself first.
  MapWrapper& _streamRenderMap;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_RENDER_VIDEORENDERIMPL_H_

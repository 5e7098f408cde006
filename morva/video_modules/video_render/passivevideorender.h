// The back end that draws nothing: frames leave the render module only
// through its external callbacks.
#ifndef MORVA_VIDEO_MODULES_VIDEO_RENDER_PASSIVEVIDEORENDER_H_
#define MORVA_VIDEO_MODULES_VIDEO_RENDER_PASSIVEVIDEORENDER_H_

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_render/videorenderbackend.h"

namespace morva {

// Plays two roles at once: the back end that is driven through VideoRenderBackend, and the
// VideoRenderCallback it returns for each added stream. Because the sink is the back end itself, a
// pointer from AddIncomingRenderStream is valid only as long as this object lives.
class PassiveVideoRender : public VideoRenderBackend,
                           public VideoRenderCallback {
 public:
  PassiveVideoRender(const int32_t id, const VideoRenderType videoRenderType,
                     void* window, const bool fullscreen);
  ~PassiveVideoRender() override;

  // Reports success without reading the frame or taking _critSect, so delivery never waits for a
  // control call that holds the lock. The frame is left unchanged for the caller.
  int32_t RenderFrame(const uint32_t, VideoFrame&) override { return 0; }

  int32_t Init() override;
  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t ChangeWindow(void* window) override;
  VideoRenderCallback* AddIncomingRenderStream(const uint32_t, const uint32_t,
                                               const float, const float,
                                               const float,
                                               const float) override;
  int32_t DeleteIncomingRenderStream(const uint32_t) override;
  // The outputs are always written, as order 0 and an empty rectangle at the origin, whichever
  // stream is asked for.
  int32_t GetIncomingRenderStreamProperties(const uint32_t, uint32_t& zOrder,
                                            float& left, float& top,
                                            float& right,
                                            float& bottom) const override;
  int32_t StartRender() override;
  int32_t StopRender() override;
  VideoRenderType RenderType() override;
  // The spelling has to match the base class method, or override no longer compiles.
  RawVideoType PerferedVideoType() override;
  bool FullScreen() override;
  int32_t GetGraphicsMemory(uint64_t& totalMemory,
                            uint64_t& availableMemory) const override;
  int32_t GetScreenResolution(uint32_t& screenWidth,
                              uint32_t& screenHeight) const override;
  uint32_t RenderFrameRate(const uint32_t) override;
  int32_t SetStreamCropping(const uint32_t, const float, const float,
                            const float, const float) override;
  int32_t ConfigureRenderer(const uint32_t, const unsigned int, const float,
                            const float, const float, const float) override;
  int32_t SetTransparentBackground(const bool) override;
  int32_t SetText(const uint8_t, const uint8_t*, const int32_t, const uint32_t,
                  const uint32_t, const float, const float, const float,
                  const float) override;
  int32_t SetBitmap(const void*, const uint8_t, const void*, const float,
                    const float, const float, const float) override;

 private:
  // Written by the constructor and ChangeUniqueId; no other method reads it.
  int32_t _id;
  // Owned despite being a reference: created in the constructor, deleted in the destructor. It
  // guards the three other fields.
  CriticalSectionWrapper& _critSect;
  // Not owned, and may be null.
  void* _ptrWindow;
  // Fixed at construction; no method changes it afterwards.
  bool _fullscreen;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_RENDER_PASSIVEVIDEORENDER_H_

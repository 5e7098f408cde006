// The render module the video engine adapter gives the engine: it draws
// nothing itself and hands every frame of a started stream to the stream's
// external callback.
#ifndef VESK_SESSION_PHONE_MORVAPASSTHROUGHRENDER_H_
#define VESK_SESSION_PHONE_MORVAPASSTHROUGHRENDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "morva/video_modules/video_render/videorender.h"

namespace phone {

// One incoming stream of the module.
class MorvaPassthroughStream : public morva::VideoRenderCallback {
 public:
  explicit MorvaPassthroughStream(uint32_t stream_id) : stream_id_(stream_id) {}
  ~MorvaPassthroughStream() override = default;

  // To the callback while started; 0.
  int32_t RenderFrame(const uint32_t stream_id, morva::VideoFrame& frame) override;

  void SetCallback(morva::VideoRenderCallback* callback);
  void SetStarted(bool started);
  // Needs no lock, since the id is const for the stream's lifetime.
  uint32_t stream_id() const { return stream_id_; }

 private:
  const uint32_t stream_id_;
  std::mutex mutex_;
  // A raw pointer that the defaulted destructor does not delete, so the object behind it must
  // outlive its use here.
  morva::VideoRenderCallback* callback_ = nullptr;
  // A new stream is stopped: frames go nowhere until SetStarted(true).
  bool started_ = false;
};

// A sink without a screen. Handling streams is its real work; the drawing, cropping, text, bitmap
// and mirroring calls are refused inline with -1 and leave no state behind.
class MorvaPassthroughRender : public morva::VideoRender {
 public:
  MorvaPassthroughRender() = default;
  ~MorvaPassthroughRender() override;

  int32_t ChangeUniqueId(const int32_t) override { return 0; }
  int32_t TimeUntilNextProcess() override { return 0; }
  int32_t Process() override { return 0; }

  void* Window() override;
  int32_t ChangeWindow(void* window) override;
  // A MorvaPassthroughStream is itself a VideoRenderCallback, so it can serve as the sink returned
  // here. |z_order| and the four edges describe a place on a screen, which this module does not
  // have.
  morva::VideoRenderCallback* AddIncomingRenderStream(const uint32_t stream_id,
                                                      const uint32_t z_order, const float left,
                                                      const float top, const float right,
                                                      const float bottom) override;
  int32_t DeleteIncomingRenderStream(const uint32_t stream_id) override;
  int32_t AddExternalRenderCallback(const uint32_t stream_id,
                                    morva::VideoRenderCallback* render_object) override;
  // Fails without writing the five output references, so a caller must check the result before
  // reading them.
  int32_t GetIncomingRenderStreamProperties(const uint32_t, uint32_t&, float&, float&, float&,
                                            float&) const override {
    return -1;
  }
  // A constant, not a measurement: 0 says nothing about whether frames are flowing.
  uint32_t GetIncomingFrameRate(const uint32_t) override { return 0; }
  uint32_t GetNumIncomingRenderStreams() const override;
  bool HasIncomingRenderStream(const uint32_t stream_id) const override;
  // Refused, and the callback is not kept; AddExternalRenderCallback is the way to receive frames.
  int32_t RegisterRawFrameCallback(const uint32_t, morva::VideoRenderCallback*) override {
    return -1;
  }
  // Frames are passed on and not stored, so there is no last one to give; the output frame is left
  // as it was.
  int32_t GetLastRenderedFrame(const uint32_t, morva::VideoFrame&) const override { return -1; }
  int32_t StartRender(const uint32_t stream_id) override;
  int32_t StopRender(const uint32_t stream_id) override;
  // Reports success but leaves |streams_| untouched, so streams, their callbacks and their started
  // flags survive a reset.
  int32_t ResetRender() override { return 0; }
  morva::RawVideoType PreferredVideoType() const override { return morva::kVideoI420; }
  bool IsFullScreen() override { return false; }
  int32_t GetScreenResolution(uint32_t&, uint32_t&) const override { return -1; }
  uint32_t RenderFrameRate(const uint32_t) override { return 0; }
  int32_t SetStreamCropping(const uint32_t, const float, const float, const float,
                            const float) override {
    return -1;
  }
  int32_t ConfigureRenderer(const uint32_t, const unsigned int, const float, const float,
                            const float, const float) override {
    return -1;
  }
  int32_t SetTransparentBackground(const bool) override { return -1; }
  int32_t FullScreenRender(void*, const bool) override { return -1; }
  int32_t SetBitmap(const void*, const uint8_t, const void*, const float, const float,
                    const float, const float) override {
    return -1;
  }
  int32_t SetText(const uint8_t, const uint8_t*, const int32_t, const uint32_t, const uint32_t,
                  const float, const float, const float, const float) override {
    return -1;
  }
  int32_t SetStartImage(const uint32_t, const morva::VideoFrame&) override { return -1; }
  int32_t SetTimeoutImage(const uint32_t, const morva::VideoFrame&, const uint32_t) override {
    return -1;
  }
  int32_t MirrorRenderStream(const int, const bool, const bool, const bool) override {
    return -1;
  }

 private:
  // Under |mutex_|; null (with the error line) for an unknown id.
  MorvaPassthroughStream* FindStream(const char* operation, uint32_t stream_id);

  // Mutable so that the const queries about the streams can lock it.
  mutable std::mutex mutex_;
  void* window_ = nullptr;
  // Keyed by stream id, so an id has at most one stream. The map owns the streams: erasing an
  // entry destroys its stream, and pointers obtained from FindStream die with it, while other
  // entries stay where they are.
  std::map<uint32_t, std::unique_ptr<MorvaPassthroughStream>> streams_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVAPASSTHROUGHRENDER_H_

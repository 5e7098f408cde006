// Where a receive stream's decoded frames leave the video engine: the
// adapter wraps each frame, without copying, in a MorvaVideoFrame, marks it
// and hands it to the stream's renderer; the decoder and encoder observers
// keep the rates the engine reports for the statistics.
#ifndef VESK_SESSION_PHONE_MORVARENDERADAPTER_H_
#define VESK_SESSION_PHONE_MORVARENDERADAPTER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "morva/video_engine/externalrenderer.h"
#include "morva/video_engine/viecodec.h"
#include "vesk/base/ratetracker.h"

namespace phone {

class VideoFrame;
class VideoRenderer;

class MorvaRenderAdapter : public morva::ExternalRenderer {
 public:
  MorvaRenderAdapter() = default;
  ~MorvaRenderAdapter() override = default;
  MorvaRenderAdapter(const MorvaRenderAdapter&) = delete;
  MorvaRenderAdapter& operator=(const MorvaRenderAdapter&) = delete;

  // Tells a new renderer the size announced so far.
  void SetRenderer(VideoRenderer* renderer);
  VideoRenderer* renderer();

  // On the engine's decoding thread.
  int FrameSizeChange(unsigned int width, unsigned int height,
                      unsigned int number_of_streams) override;
  // -1 (and dropped) when the renderer refuses the frame or the buffer is
  // smaller than the announced size.
  int DeliverFrame(unsigned char* buffer, int buffer_size, uint32_t time_stamp,
                   int64_t render_time) override;

  int width();
  int height();
  // Frames delivered per second.
  int framerate();

  // Darkens an 8x8 square near the bottom-left corner of the luma; false
  // for frames under 16x16.
  static bool AddWatermark(VideoFrame* frame);

 private:
  std::mutex mutex_;
  VideoRenderer* renderer_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  vesk_base::RateTracker frame_rate_tracker_;
};

// The rates the engine reports for one receiving engine channel.
class MorvaDecoderObserver : public morva::ViEDecoderObserver {
 public:
  explicit MorvaDecoderObserver(int channel) : channel_(channel) {}
  void IncomingCodecChanged(const int, const morva::VideoCodec&) override {}
  void IncomingRate(const int, const unsigned int framerate,
                    const unsigned int bitrate) override {
    framerate_ = framerate;
    bitrate_ = bitrate;
  }
  void RequestNewKeyFrame(const int) override { ++firs_requested_; }

  int channel() const { return channel_; }
  unsigned int framerate() const { return framerate_.load(); }
  unsigned int bitrate() const { return bitrate_.load(); }
  int firs_requested() const { return firs_requested_.load(); }

 private:
  const int channel_;
  std::atomic<unsigned int> framerate_{0};
  std::atomic<unsigned int> bitrate_{0};
  std::atomic<int> firs_requested_{0};
};

// The rates the engine reports for one sending engine channel, and the key
// frames asked of it.
class MorvaEncoderObserver : public morva::ViEEncoderObserver {
 public:
  explicit MorvaEncoderObserver(int channel) : channel_(channel) {}
  void OutgoingRate(const int, const unsigned int framerate,
                    const unsigned int bitrate) override {
    framerate_ = framerate;
    bitrate_ = bitrate;
  }
  void KeyFrameRequested(const int) override { ++key_frame_requests_; }

  int channel() const { return channel_; }
  unsigned int framerate() const { return framerate_.load(); }
  unsigned int bitrate() const { return bitrate_.load(); }
  // The peer's key-frame requests that reached the channel's encoder.
  int key_frame_requests() const { return key_frame_requests_.load(); }

 private:
  const int channel_;
  std::atomic<unsigned int> framerate_{0};
  std::atomic<unsigned int> bitrate_{0};
  std::atomic<int> key_frame_requests_{0};
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MORVARENDERADAPTER_H_

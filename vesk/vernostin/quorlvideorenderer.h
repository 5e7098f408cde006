// Shows one stream of decoded video in a texture of the browser's 3D plugin.
//
// Per texture the renderer opens a private pipe pair to the plugin, agrees on
// the message format the plugin's version understands, shares a ring of
// frame buffers with it, and for every frame converts the picture into a free
// buffer as 32-bit ARGB and asks the plugin to update the texture from it.
// Frames are dropped while it negotiates, while every buffer waits for the
// plugin, or after a failed set-up. Frames are shown at the size of the
// first one (halved until they fit the texture), and at each new size the
// stream announces from then on but a lower resolution of the same picture. A plugin that falls behind on reading
// (its end of the pipe has no room) is not waited for: the converted frame
// stays pending in its buffer, each newer frame replaces it, and it is sent
// when there is room (the newest frame wins). A spell of dropped frames gives
// one line when it starts and one with the count once a frame goes through
// again after a second without drops. A pipe that fails otherwise (the plugin
// closed its end) fails the renderer, with one line. Frame rates are logged
// every ten seconds on the creating thread.

#ifndef VESK_VERNOSTIN_QUORLVIDEORENDERER_H_
#define VESK_VERNOSTIN_QUORLVIDEORENDERER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "vesk/base/criticalsection.h"
#include "vesk/base/messagehandler.h"
#include "vesk/session/phone/videorenderer.h"

namespace vesk_base {
class Thread;
}
namespace phone {
class VideoFrame;
}

namespace ostin {

// Texture sides a page may ask for.
inline constexpr int kMaxTextureSide = 4096;

class QuorlVideoRenderer : public phone::VideoRenderer, public vesk_base::MessageHandler {
 public:
  enum State {
    STATE_NEW = 0,
    STATE_PAIR_MADE = 1,
    STATE_HELLO_SENT = 2,
    STATE_MAX_FPS_ACCEPTED = 3,
    STATE_BUFFERS_MADE = 4,
    STATE_MAX_FPS_SENT = 5,
    STATE_HELLO_ACCEPTED = 6,
    STATE_REGISTRATION_SENT = 7,
    STATE_READY = 8,
    STATE_FAILED = 9,
  };

  // Message ids of the plugin's protocol.
  static constexpr uint32_t kHello = 1;
  static constexpr uint32_t kUpdateTexture = 3;
  static constexpr uint32_t kRegisterSharedMemory = 4;
  static constexpr uint32_t kUpdateTextureWithSize = 6;
  static constexpr uint32_t kSetMaxFps = 9;
  static constexpr uint32_t kUpdateTextureWithTimes = 10;
  static constexpr uint32_t kStatsMessage = 1;
  static constexpr int kStatsIntervalMs = 10000;

  // |listening_pipe| is the factory's and is not used for sending.
  QuorlVideoRenderer(int listening_pipe, const std::string& channel_address, int texture_id,
                     int texture_width, int texture_height, int buffer_count,
                     const std::string& version);
  ~QuorlVideoRenderer() override;

  // A new size of the stream's frames: once a first frame fixed the size,
  // the frames from now on are fitted to this one, unless it is the size
  // shown at a lower resolution (the same proportions, not larger), to which
  // they stay stretched.
  bool SetSize(int width, int height, int reserved) override;
  bool RenderFrame(const phone::VideoFrame* frame) override;
  virtual bool IsReady() const { return ready_; }
  virtual int frame_width() const { return frame_width_; }
  virtual int frame_height() const { return frame_height_; }
  virtual int pixel_width() const { return pixel_width_; }
  virtual int pixel_height() const { return pixel_height_; }

  // Runs the set-up steps from the current state; false once failed.
  bool Initialize();

  void OnMessage(vesk_base::Message* msg) override;

  int state() const { return state_; }
  uint32_t buffer_size() const { return buffer_size_; }
  uint64_t total_size() const { return total_size_; }
  bool flag_a() const { return flag_a_; }
  bool flag_b() const { return flag_b_; }
  bool flag_c() const { return flag_c_; }
  int in_flight() const { return in_flight_; }
  // Whether a converted frame waits for room on the pipe.
  bool frame_pending() const { return pending_; }
  // Our end of the private pipe (-1 before it is made).
  int own_end() const { return own_end_; }
  // A spell of drops ends once a frame goes through this long after the last
  // drop.
  static constexpr int64_t kCaughtUpAfterMs = 1000;

 private:
  enum StepResult { STEP_DONE, STEP_PENDING, STEP_FAILED };

  // |quiet_pending| leaves a would-block unlogged (the caller reports it).
  StepResult SendStep(bool by_name, const void* data, size_t len, int handle,
                      const char* name, bool quiet_pending = false);
  StepResult ReceiveStep(uint32_t* word, const char* name);
  StepResult RunState();
  void UnmapAndClose();
  // The frame to convert: |frame| itself or the cached scaled copy; null when
  // it cannot be fitted.
  const phone::VideoFrame* FitFrame(const phone::VideoFrame* frame);
  // The size a frame of |w| x |h| is shown at when nothing fixed it: as it
  // is when it fits the texture, else halved until it does.
  void FittedSize(uint64_t w, uint64_t h, uint64_t* tw, uint64_t* th) const;
  bool TakeBuffer(int* index);
  void GiveBufferBack();
  // The texture update record of a frame converted at |offset|.
  std::string TextureUpdate(const phone::VideoFrame* incoming, const phone::VideoFrame* fitted,
                            uint64_t offset, size_t converted) const;
  // Converts |frame| (a new buffer, or the pending one) and sends it, or
  // sends the pending frame again when |frame| is null; true when sent.
  bool DeliverFrame(const phone::VideoFrame* frame);
  // A spell of drops starts or goes on; |dropped| counts a frame.
  void NoteBehind(bool dropped);
  void NoteSent();

  int state_ = STATE_NEW;
  int listening_pipe_;
  std::string channel_address_;
  int texture_id_;
  int texture_width_;
  int texture_height_;
  int own_end_ = -1;
  int peer_end_ = -1;
  uint32_t shared_memory_id_ = 0xFFFFFFFF;
  uint8_t* view_ = nullptr;
  int mapping_ = -1;
  uint32_t buffer_size_ = 0;
  uint64_t total_size_ = 0;
  int buffer_count_;
  int ring_count_ = 0;
  int in_flight_ = 0;
  int last_index_ = -1;
  bool size_fixed_ = false;
  int frame_width_ = 0;
  int frame_height_ = 0;
  bool ready_ = false;
  int pixel_width_ = 1;
  int pixel_height_ = 1;
  std::unique_ptr<phone::VideoFrame> scaled_frame_;
  vesk_base::CriticalSection stats_lock_;
  int offered_ = 0;
  int rendered_ = 0;
  int queue_sum_ = 0;
  bool flag_a_ = false;
  bool flag_b_ = false;
  bool flag_c_ = false;
  bool failure_logged_ = false;
  // The frame in buffer |last_index_| that waits for room on the pipe (its
  // buffer counts in |in_flight_|, no reply is due for it).
  bool pending_ = false;
  std::string pending_record_;
  bool dropping_ = false;
  int dropped_ = 0;
  int64_t last_drop_ms_ = 0;
  vesk_base::Thread* timer_thread_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_QUORLVIDEORENDERER_H_

// The conference mixer's frames: a free list under a small lock held only
// to take or give back an entry, with counters of the frames made and of
// those handed out. The pool grows when more frames are out than it holds
// and never keeps more than half of the frames it has made.
#ifndef MORVA_VOICE_ENGINE_FRAME_POOL_H_
#define MORVA_VOICE_ENGINE_FRAME_POOL_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "morva/audio_processing/audio_frame.h"

namespace morva {

class FramePool {
 public:
  FramePool() = default;
  // Deletes the listed frames; frames still out must not come back.
  ~FramePool();

  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A listed frame, or a new one; -1 (null) when none can be made.
  int32_t PopMemory(AudioFrame*& frame);
  // Takes back a frame of this pool and nulls |frame|: it is listed again,
  // or deleted when at least half of the frames made would be free. -1 for
  // null, or when more came back than were out (the frame is deleted).
  int32_t PushMemory(AudioFrame*& frame);
  // Deletes every listed frame; their number.
  int32_t Empty();

  int32_t frames_created() const { return created_.load(std::memory_order_relaxed); }
  int32_t frames_outstanding() const { return outstanding_.load(std::memory_order_relaxed); }

 private:
  struct Entry : AudioFrame {
    Entry* next = nullptr;
  };

  std::mutex lock_;
  Entry* head_ = nullptr;
  std::atomic<int32_t> created_{0};
  std::atomic<int32_t> outstanding_{0};
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_FRAME_POOL_H_

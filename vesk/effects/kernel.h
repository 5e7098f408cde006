// The unit of work of an effect: a kernel runs on each 10 ms audio frame or
// on each video image of the streams its effect joins.
#ifndef VESK_EFFECTS_KERNEL_H_
#define VESK_EFFECTS_KERNEL_H_

#include <cstdint>
#include <string>

#include "vesk/session/phone/voiceprocessor.h"

namespace vesk_effects {

class EffectImage;

// Every kernel id starts with this, followed by a lower-case word.
constexpr char kKernelIdPrefix[] = "com.orvane.effects.kernels.";

// One 10 ms block of a voice stream as the voice engine hands it to its
// processors.
using AudioFrame = phone::AudioFrame;

class Kernel {
 public:
  Kernel() = default;
  virtual ~Kernel() = default;
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The kernel id.
  virtual std::string GetName() const = 0;
  // |frame_count|: the stream's frame counter for this frame. The frame and
  // the image are never null.
  virtual void ProcessAudio(uint32_t /*frame_count*/, AudioFrame* /*frame*/) {}
  virtual void ProcessVideo(uint32_t /*frame_count*/, EffectImage* /*image*/) {}
  virtual bool IsAudioKernel() const { return false; }
  virtual bool IsVideoKernel() const { return true; }
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_KERNEL_H_

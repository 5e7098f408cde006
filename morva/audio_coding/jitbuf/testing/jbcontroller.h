// A playout controller in memory of its own, set up the way an instance
// sets up its controller half: reset, a packet buffer sized for the decoder
// types as the front sizes it (eight times the need of one network), and
// initialised at a sampling frequency.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBCONTROLLER_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBCONTROLLER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"

namespace jitbuf_testing {

class JbController {
 public:
  JbController(const std::vector<int16_t>& decoder_types, int frequency);

  MorvaJitBuf_McuInst* mcu() { return mcu_.get(); }
  int slots() const { return slots_; }
  int bytes() const { return static_cast<int>(memory_.size() * sizeof(int32_t)); }

 private:
  std::unique_ptr<MorvaJitBuf_McuInst> mcu_;
  std::vector<int32_t> memory_;  // the packet buffer's, 4-byte aligned
  int slots_ = 0;
};

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBCONTROLLER_H_

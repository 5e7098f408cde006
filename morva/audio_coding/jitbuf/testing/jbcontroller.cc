/*
 * The constructor sizes one allocation from the decoder types, hands it to the packet buffer as
 * 16-bit words and then initialises the controller over it.
 */
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"

#include "morva/audio_coding/jitbuf/packet_buffer.h"

namespace jitbuf_testing {

namespace {

constexpr int kJbFrontNetworkFactor = 8;

}  // namespace

JbController::JbController(const std::vector<int16_t>& decoder_types, int frequency)
    : mcu_(std::make_unique<MorvaJitBuf_McuInst>()) {
  *mcu_ = MorvaJitBuf_McuInst();
  MorvaJitBuf_McuReset(mcu_.get());
  int bytes = 0;
  MorvaJitBuf_GetDefaultCodecSettings(decoder_types.data(), static_cast<int>(decoder_types.size()),
                                      &bytes, &slots_);
  bytes *= kJbFrontNetworkFactor;
  slots_ *= kJbFrontNetworkFactor;
  // Rounds up to whole 32-bit words, so 10 bytes take 3. The packet buffer gets a raw pointer into
  // memory_, which must therefore not be resized afterwards.
  memory_.assign(static_cast<size_t>(bytes + 3) / 4, 0);
  MorvaJitBuf_PacketBufferInit(&mcu_->packet_buffer, slots_, reinterpret_cast<int16_t*>(memory_.data()),
                               bytes / 2);
  MorvaJitBuf_McuInit(mcu_.get(), frequency);
}

}  // namespace jitbuf_testing

// The tones a channel is to put into its send signal, one after another: a
// bounded first-in first-out queue of up to 20 tones.
#ifndef MORVA_VOICE_ENGINE_DTMF_INBAND_QUEUE_H_
#define MORVA_VOICE_ENGINE_DTMF_INBAND_QUEUE_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class DtmfInbandQueue {
 public:
  static constexpr int kDtmfInbandMax = 20;

  explicit DtmfInbandQueue(int32_t id);
  virtual ~DtmfInbandQueue();

  DtmfInbandQueue(const DtmfInbandQueue&) = delete;
  DtmfInbandQueue& operator=(const DtmfInbandQueue&) = delete;

  // Appends a tone; -1 with a warning when 20 are queued.
  int AddDtmf(uint8_t dtmf_key, uint16_t len_ms, uint8_t level);
  // The oldest event code and its length and attenuation, or -1 (outputs
  // untouched) when the queue is empty.
  int8_t NextDtmf(uint16_t* len_ms, uint8_t* level);
  // Whether any tone is queued; read without the lock.
  bool PendingDtmf() const { return count_.load(std::memory_order_relaxed) > 0; }

 private:
  const int32_t id_;
  std::unique_ptr<CriticalSectionWrapper> lock_;
  std::atomic<uint8_t> count_{0};
  uint8_t keys_[kDtmfInbandMax] = {};
  uint16_t lengths_[kDtmfInbandMax] = {};
  uint8_t levels_[kDtmfInbandMax] = {};
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_DTMF_INBAND_QUEUE_H_

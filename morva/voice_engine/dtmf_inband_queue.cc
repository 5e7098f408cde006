/*
 * Holds the waiting tones in three parallel arrays, where one index describes one tone and slot 0
 * is the oldest. AddDtmf writes behind the last tone; NextDtmf takes slot 0 and moves the rest
 * down, both under the lock. The count is atomic because PendingDtmf reads it without the lock.
 */
#include "morva/voice_engine/dtmf_inband_queue.h"

#include "morva/system/trace.h"

namespace morva {

DtmfInbandQueue::DtmfInbandQueue(int32_t id)
    : id_(id), lock_(CriticalSectionWrapper::CreateCriticalSection()) {}

DtmfInbandQueue::~DtmfInbandQueue() = default;

int DtmfInbandQueue::AddDtmf(uint8_t dtmf_key, uint16_t len_ms, uint8_t level) {
  CriticalSectionScoped lock(lock_.get());
  const uint8_t count = count_.load(std::memory_order_relaxed);
  if (count >= kDtmfInbandMax) {
    Trace::Add(kTraceWarning, kTraceVoice, id_,
               "DtmfInbandQueue::AddDtmf() unable to add Dtmf tone");
    return -1;
  }
  keys_[count] = dtmf_key;
  lengths_[count] = len_ms;
  levels_[count] = level;
  count_.store(static_cast<uint8_t>(count + 1), std::memory_order_relaxed);
  return 0;
}

int8_t DtmfInbandQueue::NextDtmf(uint16_t* len_ms, uint8_t* level) {
  CriticalSectionScoped lock(lock_.get());
  const uint8_t count = count_.load(std::memory_order_relaxed);
  if (count == 0) return -1;
  const int8_t key = static_cast<int8_t>(keys_[0]);
  if (len_ms != nullptr) *len_ms = lengths_[0];
  if (level != nullptr) *level = levels_[0];
  // With three tones queued, slots 1 and 2 move to 0 and 1; the old slot 2 then lies beyond the
  // count.
  for (int i = 1; i < count; ++i) {
    keys_[i - 1] = keys_[i];
    lengths_[i - 1] = lengths_[i];
    levels_[i - 1] = levels_[i];
  }
  count_.store(static_cast<uint8_t>(count - 1), std::memory_order_relaxed);
  return key;
}

}  // namespace morva

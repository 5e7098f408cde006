/*
 * Keeps telephone events in three parallel arrays with the oldest at index 0; nextEmptyIndex_ is
 * both the count and the next slot to fill. AddDTMF appends and NextDTMF takes from the front,
 * both under one lock, so an event's three values stay together.
 */
#include "morva/rtp_rtcp/dtmfqueue.h"

#include <cstring>

namespace morva {

DtmfQueue::DtmfQueue()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

DtmfQueue::~DtmfQueue() = default;

int32_t DtmfQueue::AddDTMF(uint8_t key, uint16_t lengthMs, uint8_t level) {
  CriticalSectionScoped lock(critsect_.get());
  if (nextEmptyIndex_ >= kMaxQueue) return -1;
  keys_[nextEmptyIndex_] = key;
  lengths_[nextEmptyIndex_] = lengthMs;
  levels_[nextEmptyIndex_] = level;
  ++nextEmptyIndex_;
  return 0;
}

int8_t DtmfQueue::NextDTMF(uint8_t* key, uint16_t* lengthMs, uint8_t* level) {
  CriticalSectionScoped lock(critsect_.get());
  if (nextEmptyIndex_ == 0) return -1;
  *key = keys_[0];
  *lengthMs = lengths_[0];
  *level = levels_[0];
  const size_t rest = nextEmptyIndex_ - 1u;
  // The ranges overlap, hence memmove; with a single event rest is 0 and nothing moves.
  std::memmove(keys_, keys_ + 1, rest * sizeof(keys_[0]));
  std::memmove(lengths_, lengths_ + 1, rest * sizeof(lengths_[0]));
  std::memmove(levels_, levels_ + 1, rest * sizeof(levels_[0]));
  --nextEmptyIndex_;
  return 0;
}

bool DtmfQueue::PendingDTMF() const {
  CriticalSectionScoped lock(critsect_.get());
  return nextEmptyIndex_ > 0;
}

void DtmfQueue::ResetDTMF() {
  CriticalSectionScoped lock(critsect_.get());
  nextEmptyIndex_ = 0;
}

}  // namespace morva

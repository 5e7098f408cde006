/*
 * Holds entries in a vector that grows but does not shrink, with length_ marking the used part, so
 * allocated size and length can differ.
 */
#include "morva/rtp_rtcp/tmmbrset.h"

#include <utility>

namespace morva {

void TmmbrSet::VerifyAndAllocateSet(uint32_t n) {
  if (data_.size() < n) data_.resize(n);
  // Also clears slots past n left from a larger use.
  for (Entry& e : data_) e = Entry();
  length_ = 0;
}

void TmmbrSet::VerifyAndAllocateSetKeepingData(uint32_t n) {
  if (data_.size() < n) data_.resize(n);
}

void TmmbrSet::SetEntry(uint32_t i, uint32_t bitrateKbit,
                        uint32_t packetOverhead, uint32_t ssrc) {
  // An index past the allocated size grows the set rather than being
  // written past its end.
  if (i >= data_.size()) data_.resize(i + 1);
  data_[i] = {bitrateKbit, packetOverhead, ssrc};
  if (i >= length_) length_ = i + 1;
}

void TmmbrSet::AddEntry(uint32_t bitrateKbit, uint32_t packetOverhead,
                        uint32_t ssrc) {
  SetEntry(length_, bitrateKbit, packetOverhead, ssrc);
}

void TmmbrSet::RemoveEntry(uint32_t i) {
  if (i >= length_) return;
  for (uint32_t k = i; k + 1 < length_; ++k) data_[k] = data_[k + 1];
  // Zeroed because readers may scan the whole allocated size.
  data_[length_ - 1] = Entry();
  --length_;
}

void TmmbrSet::SwapEntries(uint32_t i, uint32_t j) {
  // Both indexes must be below the allocated size.
  std::swap(data_[i], data_[j]);
}

}  // namespace morva

// Sharing a media type's target bit rate among its enabled sources: each
// source's share follows its encoder's maximum bit rate weighted by how much
// of its previous target it used; sources are then lifted to their
// encoder's minimum where the total allows (the lift borrowed from the
// others), unused bits are lent to sources below their maximum, and a
// source that still cannot reach its minimum gets 0 and is paused.
//
// Products of rates and percentages are computed in 64 bits (a target of a
// few tens of Mbit/s times a percentage passes 2^32); the results saturate
// to 32 bits.
#ifndef DEZ_SESSION_DEZBITRATEALLOCATION_H_
#define DEZ_SESSION_DEZBITRATEALLOCATION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dez {

// One source of the allocation: the inputs, then the results.
struct DezBitRateShare {
  uint32_t source_id = 0;
  const char* media_name = "";
  uint32_t max_br = 0;  // the encoder's maximum, 0xFFFFFFFF without encoder
  uint32_t min = 0;     // the encoder's lower limit
  uint32_t act_br = 0;  // sent over the last second
  uint32_t targ_br = 0;  // the previous target
  bool active = false;
  // Results.
  uint32_t util = 100;  // percent
  uint32_t alloc = 0;
};

// Saturates a 64-bit figure to 32 bits.
inline uint32_t DezSaturate32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Shares |a| (> 0) among |shares| in their order; logs the rounds under
// "DezClientBitRateDebug". |settle|, when given, is called for each source
// (its index and share) as soon as the last round has fixed its allocation,
// before the next source's last round. False (logged under
// "DezClientBitRate") when the maxima add up to 0: no allocation is made
// then.
bool DezBitRateAllocate(
    uint32_t media_type, uint32_t a, std::vector<DezBitRateShare>* shares,
    const std::function<void(size_t, const DezBitRateShare&)>& settle = nullptr);

}  // namespace dez

#endif  // DEZ_SESSION_DEZBITRATEALLOCATION_H_

// The millisecond clock of ports, connections and STUN transactions: the
// base library's clock unless a test puts its own in place.

#ifndef VESK_P2P_BASE_P2PTIME_H_
#define VESK_P2P_BASE_P2PTIME_H_

#include <cstdint>

namespace p2p {

uint32_t P2PTime();

// Test hook: |source| replaces the clock; null restores the base clock.
void SetP2PTimeSourceForTesting(uint32_t (*source)());

}  // namespace p2p

#endif  // VESK_P2P_BASE_P2PTIME_H_

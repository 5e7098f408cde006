/*
 * Reads the time through an atomic function pointer that tests can replace, and falls back to the
 * base library's clock while it is null.
 */
#include "vesk/p2p/base/p2ptime.h"

#include <atomic>

#include "vesk/base/timeutils.h"

namespace p2p {

namespace {
std::atomic<uint32_t (*)()> g_p2p_time_source{nullptr};
}  // namespace

uint32_t P2PTime() {
  // Loaded once, so that the null test and the call use the same pointer even if it is replaced in
  // between.
  uint32_t (*source)() = g_p2p_time_source.load(std::memory_order_acquire);
  return source ? source() : vesk_base::Time();
}

void SetP2PTimeSourceForTesting(uint32_t (*source)()) {
  g_p2p_time_source.store(source, std::memory_order_release);
}

}  // namespace p2p

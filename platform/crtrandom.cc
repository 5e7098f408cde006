/*
 * Steps one mutex-guarded 32-bit state by a linear congruential formula that wraps modulo 2^32,
 * and returns bits 16 to 30 of each new state.
 */
#include "platform/crtrandom.h"

#include <mutex>

namespace platform {

namespace {
std::mutex g_crt_random_mutex;
uint32_t g_crt_random_state = 1;
}  // namespace

void CrtSeedRandom(uint32_t seed) {
  std::lock_guard<std::mutex> lock(g_crt_random_mutex);
  g_crt_random_state = seed;
}

int CrtRandom() {
  std::lock_guard<std::mutex> lock(g_crt_random_mutex);
  g_crt_random_state = g_crt_random_state * 1103515245u + 12345u;
  return static_cast<int>((g_crt_random_state / 65536u) % 32768u);
}

}  // namespace platform

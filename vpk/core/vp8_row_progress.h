#ifndef VPK_VP8_ROW_PROGRESS_H_
#define VPK_VP8_ROW_PROGRESS_H_

// The progress counters by which a row thread follows the row above it.
// A waiter spins briefly and then sleeps on the counter, so that on a busy
// machine it does not hold a core while the thread it waits for is held up.
// The writer wakes sleepers only at the values they wait for, and a wake
// costs no system call while nobody sleeps.
#include <atomic>
#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "vpk/core/vp8_alignment.h"

// A row's progress counter on a cache line of its own: the threads on
// neighbouring rows publish theirs at every macroblock, and counters that
// shared a line would pass it between their cores each time.
struct alignas(kVp8CacheLine) vp8_row_counter {
  std::atomic<int> done{-1};
};

// A waiter pauses a few rounds, then yields its core for up to about 100 µs
// (a few rows' worth of macroblocks: the row above is usually done by then)
// or the time its caller gives, and only then sleeps.
inline constexpr int kVp8RowPauses = 64;
inline constexpr std::chrono::microseconds kVp8RowYieldTime{100};

// Returns once |progress| is at least |needed|.
inline void vp8_row_progress_wait(
    const std::atomic<int>& progress, int needed,
    std::chrono::steady_clock::duration yield_time = kVp8RowYieldTime) {
  int seen = progress.load(std::memory_order_acquire);
  for (int i = 0; seen < needed && i < kVp8RowPauses; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
    seen = progress.load(std::memory_order_acquire);
  }
  if (seen >= needed) {
    return;
  }
  const auto yield_until = std::chrono::steady_clock::now() + yield_time;
  while (seen < needed && std::chrono::steady_clock::now() < yield_until) {
    std::this_thread::yield();
    seen = progress.load(std::memory_order_acquire);
  }
  while (seen < needed) {
    progress.wait(seen, std::memory_order_acquire);
    seen = progress.load(std::memory_order_acquire);
  }
}

// Sets |progress| to |value|; with |wake|, wakes whoever sleeps on it. Every
// value a waiter may need must be published with |wake|.
inline void vp8_row_progress_publish(std::atomic<int>& progress, int value, bool wake) {
  if (!wake) {
    progress.store(value, std::memory_order_release);
    return;
  }
  // Sequentially consistent, so that the check for sleepers in the wake is
  // not ordered before the store that a sleeper has to see.
  progress.store(value, std::memory_order_seq_cst);
  progress.notify_all();
}

#endif  // VPK_VP8_ROW_PROGRESS_H_

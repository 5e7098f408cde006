#include "vpk/core/vp8_row_progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A waiter that has given up spinning and sleeps (after the default time
// of yielding or after the longer one its caller gives) is woken by the one
// publication with a wake, and sees the value (a lost wake hangs the test).
TEST(Vp8RowProgressTest, SleepingWaiterWakesAtThePublishedValue) {
  for (const std::chrono::steady_clock::duration yield_time :
       {std::chrono::steady_clock::duration(kVp8RowYieldTime),
        std::chrono::steady_clock::duration(std::chrono::milliseconds(30))}) {
    std::atomic<int> progress{-1};
    std::atomic<int> seen{-2};
    std::thread waiter([&] {
      vp8_row_progress_wait(progress, 8, yield_time);
      seen.store(progress.load());
    });
    std::this_thread::sleep_for(yield_time + std::chrono::milliseconds(20));
    for (int col = 0; col < 8; ++col) vp8_row_progress_publish(progress, col, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.load(), -2);
    vp8_row_progress_publish(progress, 8, true);
    waiter.join();
    EXPECT_EQ(seen.load(), 8);
    vp8_row_progress_wait(progress, 3);  // already reached: returns at once
  }
}

// Rows on four threads, each waiting for the row above as the decoder does
// (|sync| columns ahead, waking only at multiples of |sync| and the last
// column): every cell reads the finished cells above it, frame after frame.
TEST(Vp8RowProgressTest, RowPipelineReadsFinishedRowsAbove) {
  constexpr int kRows = 12, kCols = 41, kSync = 8, kThreads = 4, kFrames = 300;
  std::vector<std::atomic<int>> progress(kRows);
  std::vector<int> cells(kRows * kCols);
  for (int frame = 0; frame < kFrames; ++frame) {
    for (auto& p : progress) p.store(-1, std::memory_order_relaxed);
    auto rows = [&](int first) {
      for (int row = first; row < kRows; row += kThreads) {
        for (int col = 0; col < kCols; ++col) {
          if (row > 0 && col % kSync == 0) {
            vp8_row_progress_wait(progress[row - 1], std::min(col + kSync, kCols - 1));
          }
          const int above = row > 0 ? cells[(row - 1) * kCols + std::min(col + 1, kCols - 1)] : 0;
          cells[row * kCols + col] = above + 1 + frame;
          vp8_row_progress_publish(progress[row], col, col % kSync == 0 || col == kCols - 1);
        }
      }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < kThreads; ++t) threads.emplace_back(rows, t);
    rows(0);
    for (auto& t : threads) t.join();
    for (int row = 0; row < kRows; ++row) {
      ASSERT_EQ(cells[row * kCols + kCols - 1], (row + 1) * (1 + frame)) << frame << " " << row;
      ASSERT_EQ(cells[row * kCols], (row + 1) * (1 + frame)) << frame << " " << row;
    }
  }
}

}  // namespace
